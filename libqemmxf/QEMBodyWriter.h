// The body writer and generic-container writer of the library's MXF
// writers. Over the layer's writers they add: streams selected by body SID
// from outside, a partition write that can close the partition behind its
// essence, the repeated index (each body partition's index segment in its
// partition and all of them again in the footer), clip-wrapped essence
// written across many calls while the recording runs, and a switch for the
// random index pack behind the footer.
#pragma once

#include "platform/mxflib/BodyWriter.h"

namespace mxflib {

// Index type bit of the repeated index.
constexpr UInt32 StreamIndexRepeated = 0x400;

class QEMGCWriter : public GCWriter {
public:
    QEMGCWriter(const MXFFilePtr& file, UInt32 bodySid, UInt8 numberBase);
    ~QEMGCWriter() override;

    // Writes what the clip-wrapped source has now as the one element of
    // the stream: its key and length the first time, then the data in
    // pieces of at most 32 MiB. With fast clip wrap the length is a
    // placeholder filled in when the source has ended; without, it is the
    // source's total size. The element ends (ClipDone) only when the
    // source reports the end of its data: a source with nothing in one
    // call simply has nothing yet. The pieces written.
    int FlushClip(EssenceSource* source, const IndexManagerPtr& index, bool fastClipWrap);

    bool ClipKLPending = true;
    bool ClipDone = false;
    Int64 ClipLengthPos = 0;
    UInt32 ClipLengthSize = 0;

private:
    bool FinishClip(const IndexManagerPtr& index);
    Position mClipValueStart = 0;
    Position mLastIndexed = -1;
};

class QEMBodyWriter : public BodyWriter {
public:
    explicit QEMBodyWriter(const MXFFilePtr& file);
    ~QEMBodyWriter() override;

    // Adds a body stream (false when one of that body SID is there); the
    // limit is the edit units to write of it (0: no limit).
    bool QEMAddStream(const BodyStreamPtr& stream, Length stopAfter = 0);
    // Makes the stream of that body SID the current one.
    bool QEMSetStream(UInt32 bodySid);
    // Writes essence of the current stream: count edit units (0: what the
    // sources have), starting a partition where needed; with endAfter the
    // partition is closed behind the essence. The edit units written; 0
    // when nothing could be written. A CBR index after the header or
    // before the essence goes into a partition of its own ahead of the
    // first essence; with the CBR index after each essence partition, each
    // new partition is preceded by the index partition of the one before.
    // With maxPartitionSize (bytes, 0: no limit) the partition ends with
    // the edit unit that reaches it. For a stream with the sprinkled-
    // isolated index, (0, any, true) writes the index segment of the
    // essence since the last one into a partition of its own. Once a
    // stream with an isolated index has ended, the next call writes its
    // last index segment into a partition of its own. After each call the
    // next stream that has been written before takes the turn (a stream
    // never written waits for QEMSetStream), so the only stream of a file
    // stays current and two written streams alternate.
    Length QEMWritePartition(Length count, Length maxPartitionSize, bool endAfter);
    // Writes the isolated index partitions still owed, the footer
    // partition with the footer index types of every stream (full, sparse:
    // one entry per body partition, sprinkled, CBR, repeated), then
    // (unless switched off) the random index pack.
    bool WriteFooter(bool writeMetadata = false, bool isComplete = true);
    // Lets the current stream derive its state from its index type again.
    void ResetCurrentStream();
    // Clip-wrapped essence gets a placeholder length that is patched at
    // its end (this writer's own switch).
    void SetFastClipWrap(bool value) { mFastClipWrap = value; }
    bool GetFastClipWrap() const { return mFastClipWrap; }
    // The element's track number of a source of a stream added (0: none).
    UInt32 GetTrackNumber(UInt32 bodySid, const EssenceSource* source) const;

    DataChunkPtr RepeatedIndexData;
    UInt32 FooterIndexFlags = 0;
    bool WriteRIPInFooter = true;

private:
    bool ContinuesPartition(const BodyStreamPtr& stream, bool withIndex) const;
    void StartBodyPartition();
    // The stream's index segment since its last one (CBR: of its edit-unit
    // size, over that range with cbrRange, else over the whole stream).
    DataChunkPtr MakeBodyIndex(const BodyStreamPtr& stream, bool advanceSprinkled, bool cbrRange);
    void AddRepeated(const BodyStreamPtr& stream, const DataChunkPtr& chunk);
    Length WriteEssence(StreamInfo& info, Length count, Length maxPartitionSize, bool endAfter);
    // Writes the stream's index segment into a partition of its own; false
    // when there was none.
    bool WriteIndexPartition(const BodyStreamPtr& stream, bool advanceSprinkled, bool cbrRange);
    bool mFastClipWrap = false;
};

} // namespace mxflib
