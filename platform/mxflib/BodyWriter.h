// The write side of essence: a generic-container writer lays out the
// content packages and KLV elements of one body stream, a body writer cuts
// the essence of its body streams into partitions with their partition
// packs and index table segments, and a system source supplies the system
// item of each content package.
#pragma once

#include "platform/mxflib/Essence.h"
#include "platform/mxflib/MXFFile.h"

#include <map>
#include <memory>
#include <vector>

namespace mxflib {

// The generic container of one body stream (SMPTE ST 379): elements of
// item types (system 0x04/0x14, picture 0x05/0x15, sound 0x06/0x16, data
// 0x07/0x17) with keys 06 0E 2B 34 01 02 01 01 0D 01 03 01 ii cc tt nn
// (system items 06 0E 2B 34 02 05 ...), ii the item type, cc the count of
// elements of that item type, tt the element type, nn the element number.
class GCWriter {
public:
    // numberBase: the number of the first element of an item type.
    GCWriter(const MXFFilePtr& file, UInt32 bodySid = 0, UInt8 numberBase = 0);
    virtual ~GCWriter();
    GCWriter(const GCWriter&) = delete;
    GCWriter& operator=(const GCWriter&) = delete;

    void SetKAG(UInt32 kag, bool forceBER4 = false);
    UInt32 GetKAG() const { return mKag; }
    bool GetForceBER4() const { return mForceBer4; }
    UInt32 GetBodySID() const { return mBodySid; }
    const MXFFilePtr& GetFile() const { return mFile; }

    // Registers the element of a source; its ID (the same ID for a source
    // registered twice).
    int AddEssenceElement(EssenceSource* source, UInt8 itemType, UInt8 elementType);
    // Registers the element of a source under a fixed key, taken as it is
    // (not numbered); its track number is the key's last four bytes and it
    // sorts by the item type in key byte 12.
    int AddFixedKeyElement(EssenceSource* source, const UL& key);
    // Sorts an element as a content-package-compatible item of that item
    // type (0x04 to 0x07): after the items of the types before it, ahead of
    // the generic container items of its own type.
    void SetWriteOrder(int id, UInt8 itemType);
    // The ID of a source's element, -1 for none.
    int GetElementID(const EssenceSource* source) const;
    // Key bytes 12..15 of an element (0 for an unknown ID).
    UInt32 GetTrackNumber(int id) const;
    UL GetElementKey(int id) const;

    // Buffers an element's data for the content package being built.
    void AddEssenceData(int id, const DataChunkPtr& data);
    // Writes the buffered elements in write order (system items, picture,
    // sound, data; elements of one item type in the order registered),
    // each aligned to the KAG, and ends the content package.
    virtual bool Flush();
    // Bytes of the essence container written so far.
    Position GetStreamOffset() const { return mStreamOffset; }
    // Content packages written.
    Position GetContentPackageCount() const { return mCpCount; }
    // Where the elements of the last content package written lie.
    const ContentPackageLayout& GetLastLayout() const { return mLastLayout; }
    // Where the elements would lie in a content package of the data the
    // sources have now (elements of sources without data left out).
    ContentPackageLayout PredictLayout();

protected:
    struct Element {
        EssenceSource* Source = nullptr;
        UInt8 ItemType = 0;
        UInt8 ElementType = 0;
        UInt8 Number = 0;
        bool Fixed = false;
        UInt8 Key[16] = {};
        int Order = -1;
    };
    // Writes fill to the KAG and counts it into the stream offset.
    bool AlignToKag();
    bool WriteCounted(const UInt8* data, std::size_t size);
    static int WriteOrder(UInt8 itemType);
    // Element IDs in the order they are written.
    std::vector<int> SortedIDs(std::vector<int> ids) const;

    MXFFilePtr mFile;
    UInt32 mBodySid;
    UInt8 mNumberBase;
    UInt32 mKag = 1;
    bool mForceBer4 = false;
    std::vector<Element> mElements;
    std::map<int, DataChunkPtr> mBuffered;
    Position mStreamOffset = 0;
    Position mCpCount = 0;
    ContentPackageLayout mLastLayout;
    // The bytes of the content package being written (kept for the next).
    DataChunk mPackage;
};

class BodyWriter;

// Decides, for each body partition written, whether it carries a copy of
// the header metadata.
class PartitionHandler {
public:
    virtual ~PartitionHandler() = default;
    // True: the partition about to be written (of that body SID and index
    // SID) includes the metadata of the partition template.
    virtual bool HandlePartition(BodyWriter* caller, UInt32 bodySid, UInt32 indexSid) = 0;
};

using PartitionHandlerPtr = SmartPtr<PartitionHandler>;

// The partitions of a file's body. Partition packs are made from a
// template; a partition may be pending (its pack not yet written, so that
// an index segment can still join it).
class BodyWriter {
public:
    enum WriterState { BodyStateStart = 0, BodyStateHeader, BodyStateBody, BodyStateFooter, BodyStateDone };

    explicit BodyWriter(const MXFFilePtr& file);
    virtual ~BodyWriter();
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    void SetKAG(UInt32 kag) { mKag = kag ? kag : 1; }
    UInt32 GetKAG() const { return mKag; }
    void SetForceBER4(bool value) { mForceBer4 = value; }
    bool GetForceBER4() const { return mForceBer4; }
    // The pack the next partitions are made from.
    void SetPartition(const PartitionPtr& partition) { mBasePartition = partition; }
    const PartitionPtr& GetPartition() const { return mBasePartition; }
    // At least this many fill bytes follow the metadata of the next
    // partition written.
    void SetMinPartitionFiller(UInt32 bytes) { mMinPartitionFiller = bytes; }
    // The next partition written has at least this many bytes (its pack,
    // metadata and index with their fill).
    void SetMinPartitionSize(UInt32 bytes) { mMinPartitionSize = bytes; }
    // Asked for every body partition whether it carries metadata.
    void SetPartitionHandler(const PartitionHandlerPtr& handler) { mPartitionHandler = handler; }
    // Bytes reserved behind the metadata of every partition that carries
    // metadata.
    void SetMetadataReserve(UInt32 bytes) { mMetadataReserve = bytes; }
    void SetIndexSharesWithMetadata(bool value) { mIndexSharesWithMetadata = value; }
    void SetEssenceSharesWithMetadata(bool value) { mEssenceSharesWithMetadata = value; }
    WriterState GetState() const { return mState; }
    const MXFFilePtr& GetFile() const { return mFile; }

    // Writes the header partition from the template (with its metadata);
    // after it the body can be written. False in any state but the start.
    bool WriteHeader(bool isClosed, bool isComplete);
    // Ends the present partition: the next essence starts a new one. A
    // pending partition pack is written.
    void EndPartition();
    // The next partition pack written gets the generic stream partition
    // key (SMPTE ST 410): it carries the payload of a generic stream.
    void SetNextPartitionGeneric() { mPendingGeneric = true; }

protected:
    struct StreamInfo {
        bool Active = true;
        BodyStreamPtr Stream;
        Length StopAfter = 0;
        Length Written = 0;
    };

    // Writes the pending partition pack with its index data.
    bool WritePendingPartition();
    // The template's key with kind and status bytes (13, 14).
    void SetTemplateKey(UInt8 kind, UInt8 status);
    // Moves the current stream to the next active one (wrapping round) that
    // has been started and still has body to write (not waiting for its
    // footer index, not done); without such a one the current
    // stream stays current.
    void SetNextStream();
    StreamInfo* Current();

    MXFFilePtr mFile;
    WriterState mState = BodyStateStart;
    std::vector<StreamInfo> mStreams;
    std::size_t mCurrentStream = 0;
    UInt32 mKag = 1;
    bool mForceBer4 = false;
    PartitionPtr mBasePartition;
    PartitionHandlerPtr mPartitionHandler;
    UInt32 mMinPartitionSize = 0;
    UInt32 mMinPartitionFiller = 0;
    UInt32 mMetadataReserve = 0;
    bool mIndexSharesWithMetadata = false;
    bool mEssenceSharesWithMetadata = false;
    UInt32 mCurrentBodySid = 0;
    bool mPartitionDone = false;
    bool mPendingPartition = false;
    bool mPendingHeader = false;
    bool mPendingFooter = false;
    bool mPendingMetadata = false;
    bool mPendingGeneric = false;
    DataChunkPtr mPendingIndexData;
    // Body SID of the essence in the present partition (0: none yet).
    UInt32 mPartitionBodySid = 0;
    // The present partition carries metadata.
    bool mPartitionHasMetadata = false;
    // A partition has been written and not ended, and the body SID of its
    // pack.
    bool mPartitionOpen = false;
    UInt32 mOpenPackBodySid = 0;
    // File position of the last partition pack written.
    Position mPartitionStart = 0;
};

// The system item of a content package: a system metadata pack (SMPTE ST
// 385) with the edit unit's timecode.
//
// Made with a label it writes the full system item: a content-package
// compatible system metadata pack (bitmap, content package rate, continuity
// count, the label, the timecode as user date-time stamp) and, when it
// holds a UMID, a package metadata set with it; the timecode counts on by
// one frame per content package unless it is replaced. Without a label it
// writes only the timecode in a pack of the generic container's system
// item.
class SystemSource : public EssenceSource, public std::enable_shared_from_this<SystemSource> {
public:
    explicit SystemSource(Rational editRate = Rational(25, 1)) : mEditRate(editRate) {}
    SystemSource(Rational editRate, const UL& label, bool dropFrame);
    // The essence kinds the body stream holds (bitmap bits 0x08, 0x04, 0x02).
    void SetEssenceKinds(bool picture, bool sound, bool data);
    // The basic UMID (32 bytes) of the package metadata set.
    void SetUMID(const UInt8* umid32);
    bool HasUMID() const { return mHasUmid; }
    // Adds the system elements to the stream as its last sub-streams and
    // registers them with its generic-container writer under their keys.
    bool AddToStream(const BodyStreamPtr& stream);

    // The packed BCD timecode of the next content package.
    void SetTimecode(UInt32 bcd)
    {
        mTimecode = bcd;
        mPending = true;
        mTimecodeGiven = true;
    }
    UInt32 GetTimecode() const { return mTimecode; }

    std::size_t GetEssenceDataSize() override { return mPending || mFull ? 57 : 0; }
    DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    bool EndOfItem() override { return true; }
    bool EndOfData() override { return mEnd; }
    void SetEndOfData(bool value) { mEnd = value; }
    UInt8 GetGCEssenceType() override { return mFull ? 0x04 : 0x14; }
    UInt8 GetGCElementType() override { return 0x01; }
    Rational GetEditRate() override { return mEditRate; }
    Position GetCurrentPosition() override { return mPosition; }

private:
    DataChunkPtr FullPack();
    Rational mEditRate;
    UInt32 mTimecode = 0;
    bool mPending = false;
    bool mEnd = false;
    Position mPosition = 0;
    bool mFull = false;
    bool mTimecodeGiven = false;
    bool mDropFrame = false;
    UInt8 mLabel[16] = {};
    UInt8 mKinds = 0;
    bool mHasUmid = false;
    UInt8 mUmid[32] = {};
    EssenceSourcePtr mPackageSource;
};

} // namespace mxflib
