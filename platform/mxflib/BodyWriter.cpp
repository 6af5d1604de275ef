/*
 * Builds the essence of an MXF file and the partitions around it. GCWriter holds registered
 * elements and one buffered chunk for an element; Flush sorts the chunks into a content package
 * and writes it. BodyWriter picks the stream that writes next and turns a set of pending flags
 * into one partition pack, made from a template. SystemSource is an essence source that registers
 * itself with a stream's GCWriter under a fixed key and makes system item values. Elements have to
 * be registered before data is added for them, since their ids are positions in GCWriter's list.
 */
#include "platform/mxflib/BodyWriter.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <new>

namespace mxflib {

// -- GCWriter

GCWriter::GCWriter(const MXFFilePtr& file, UInt32 bodySid, UInt8 numberBase)
    : mFile(file), mBodySid(bodySid), mNumberBase(numberBase)
{
}

GCWriter::~GCWriter() = default;

void GCWriter::SetKAG(UInt32 kag, bool forceBER4)
{
    // A grid of 1 means no alignment: the code below inserts fill for values above 1.
    mKag = kag ? kag : 1;
    mForceBer4 = forceBER4;
}

// Registering a source twice gives back its first id. The element number is the base plus the
// elements of the same item type already there, fixed-key ones included: with base 1, the second
// element of a type gets 2. A null source matches nothing, so it adds a new element on each call.
int GCWriter::AddEssenceElement(EssenceSource* source, UInt8 itemType, UInt8 elementType)
{
    const int existing = GetElementID(source);
    if (existing >= 0)
        return existing;
    Element e;
    e.Source = source;
    e.ItemType = itemType;
    e.ElementType = elementType;
    UInt8 number = mNumberBase;
    for (const Element& other : mElements)
        if (other.ItemType == itemType)
            ++number;
    e.Number = number;
    mElements.push_back(e);
    return static_cast<int>(mElements.size()) - 1;
}

int GCWriter::AddFixedKeyElement(EssenceSource* source, const UL& key)
{
    const int existing = GetElementID(source);
    if (existing >= 0)
        return existing;
    Element e;
    e.Source = source;
    e.Fixed = true;
    for (int i = 0; i < 16; ++i)
        e.Key[i] = key.GetValue()[i];
    // Taken from the key so that the element sorts and is counted with generated ones of its item
    // type; the key itself is written unchanged.
    e.ItemType = e.Key[12];
    e.ElementType = e.Key[14];
    e.Number = e.Key[15];
    mElements.push_back(e);
    return static_cast<int>(mElements.size()) - 1;
}

// Overrides the place an element gets from its own item type. Masking to the low four bits drops
// the 0x10 flag, so 0x17 ranks as 0x07, which is 6. An unknown id is ignored.
void GCWriter::SetWriteOrder(int id, UInt8 itemType)
{
    if (id >= 0 && static_cast<std::size_t>(id) < mElements.size())
        mElements[static_cast<std::size_t>(id)].Order = WriteOrder(static_cast<UInt8>(itemType & 0x0F));
}

int GCWriter::GetElementID(const EssenceSource* source) const
{
    if (!source)
        return -1;
    for (std::size_t i = 0; i < mElements.size(); ++i)
        if (mElements[i].Source == source)
            return static_cast<int>(i);
    return -1;
}

// Packs item type, element count, element type and number into four bytes: the first of two
// elements of item type 0x16, with element type 0x01 and number 1, gives 0x16020101. The count
// covers the elements registered so far, so adding another of the type changes the track numbers
// already handed out; take them after the last registration.
UInt32 GCWriter::GetTrackNumber(int id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= mElements.size())
        return 0;
    const Element& e = mElements[static_cast<std::size_t>(id)];
    if (e.Fixed)
        return (UInt32(e.Key[12]) << 24) | (UInt32(e.Key[13]) << 16) | (UInt32(e.Key[14]) << 8) | e.Key[15];
    UInt32 count = 0;
    for (const Element& other : mElements)
        if (other.ItemType == e.ItemType)
            ++count;
    return (UInt32(e.ItemType) << 24) | ((count & 0xFF) << 16) | (UInt32(e.ElementType) << 8) | e.Number;
}

UL GCWriter::GetElementKey(int id) const
{
    if (id >= 0 && static_cast<std::size_t>(id) < mElements.size() && mElements[static_cast<std::size_t>(id)].Fixed)
        return UL(mElements[static_cast<std::size_t>(id)].Key);
    const UInt32 number = GetTrackNumber(id);
    UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    const UInt8 item = static_cast<UInt8>(number >> 24);
    // System items, which WriteOrder puts first, carry 02 05 in bytes 4 and 5 instead of 01 02.
    if (item == 0x04 || item == 0x14) {
        key[4] = 0x02;
        key[5] = 0x05;
    }
    // The track number, high byte first, is the end of the key, so key and track number agree as
    // long as no element is added between the two calls.
    for (int b = 0; b < 4; ++b)
        key[12 + b] = static_cast<UInt8>(number >> (8 * (3 - b)));
    return UL(key);
}

void GCWriter::AddEssenceData(int id, const DataChunkPtr& data)
{
    // One chunk is kept for an id: a second one before Flush replaces the first. The id has to be
    // one that an Add call returned, as Flush looks its element up by it.
    if (id >= 0 && data)
        mBuffered[id] = data;
}

// Item types in content-package order (system, picture, sound, data); of
// one type the content-package-compatible items come first.
int GCWriter::WriteOrder(UInt8 itemType)
{
    // The ranks run from 0 to 7: 0x05 gives 2, 0x15 gives 3 and 0x16 gives 5. Other types get 9
    // and so follow the data items.
    const UInt8 kind = itemType & 0x0F;
    if (kind < 0x04 || kind > 0x07 || (itemType & 0xE0) != 0)
        return 9;
    return 2 * (kind - 0x04) + ((itemType & 0x10) ? 1 : 0);
}

bool GCWriter::AlignToKag()
{
    if (mKag <= 1 || !mFile)
        return true;
    const Position before = mFile->Tell();
    if (!mFile->Align(mKag))
        return false;
    // Fill counts as part of the stream, so its size is read off the file position and added to
    // the offset.
    mStreamOffset += mFile->Tell() - before;
    return true;
}

bool GCWriter::WriteCounted(const UInt8* data, std::size_t size)
{
    if (!size)
        return true;
    // A short write is a failure too, and the offset then stays where it was.
    if (!mFile || mFile->Write(data, size) != size) {
        MxflibError("GCWriter::Write", "the essence could not be written");
        return false;
    }
    mStreamOffset += static_cast<Position>(size);
    return true;
}

// An order set through SetWriteOrder wins over the one of the item type. The sort is stable, so
// elements of equal rank stay in the order the ids came in.
std::vector<int> GCWriter::SortedIDs(std::vector<int> ids) const
{
    auto rank = [this](int id) {
        const Element& e = mElements[static_cast<std::size_t>(id)];
        return e.Order >= 0 ? e.Order : WriteOrder(e.ItemType);
    };
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return rank(a) < rank(b); });
    return ids;
}

// Computes where the next content package would place its elements, without writing anything.
// Offsets count from a package start taken to be on the grid, and each points at the element's
// key, behind any fill. Elements with no source or with no data are left out.
ContentPackageLayout GCWriter::PredictLayout()
{
    std::vector<int> ids;
    for (std::size_t i = 0; i < mElements.size(); ++i)
        if (mElements[i].Source && mElements[i].Source->GetEssenceDataSize() > 0)
            ids.push_back(static_cast<int>(i));
    ContentPackageLayout layout;
    UInt64 at = 0;
    for (int id : SortedIDs(ids)) {
        if (mKag > 1) {
            UInt64 gap = (mKag - at % mKag) % mKag;
            // A fill item needs at least 17 bytes, a 16-byte key and one length byte, so a smaller
            // gap grows by whole grid steps. With a grid of 512 and at 500, the gap of 12 becomes
            // 524 and the element starts at 1024.
            while (gap && gap < 17)
                gap += mKag;
            at += gap;
        }
        const UInt64 size = mElements[static_cast<std::size_t>(id)].Source->GetEssenceDataSize();
        UInt8 ber[9];
        const UInt32 berSize = MakeBER(ber, sizeof ber, size, mForceBer4 ? 4 : 0);
        layout.push_back(ElementPlace{id, static_cast<UInt32>(at)});
        at += 16 + berSize + size;
    }
    return layout;
}

// Writes the buffered chunks as one content package and records where each element went. The
// buffer is emptied and the package counted on failure too, so a failed package is not tried again
// by the next call.
bool GCWriter::Flush()
{
    std::vector<int> ids;
    for (const auto& b : mBuffered)
        ids.push_back(b.first);
    const Position start = mStreamOffset;
    mLastLayout.clear();
    // The content package is laid out in memory, fill, keys, lengths and
    // values as the file takes them, and goes to the file in one write.
    const Position at = mFile ? mFile->Tell() : -1;
    // With no file, or no position from it, ok starts false; the tests below then stop before they
    // touch mFile.
    bool ok = at >= 0;
    mPackage.Clear();
    auto align = [&] {
        const std::size_t before = mPackage.Size;
        // Alignment goes by the position in the file, so the package's start is added to the bytes
        // laid out so far; the stream offset would not do, as partition packs also take up room in
        // the file.
        ok = ok && mFile->AppendAlignment(mPackage, at + static_cast<Position>(before), mKag);
        mStreamOffset += static_cast<Position>(mPackage.Size - before);
    };
    for (int id : SortedIDs(ids)) {
        const DataChunkPtr& data = mBuffered[id];
        if (mKag > 1)
            align();
        // Recorded after the fill, so the offset points at the element's key.
        mLastLayout.push_back(ElementPlace{id, static_cast<UInt32>(mStreamOffset - start)});
        UInt8 ber[9];
        const UInt32 used = MakeBER(ber, sizeof ber, data->Size, mForceBer4 ? 4 : 0);
        ok = ok && used && mPackage.Append(16, GetElementKey(id).GetValue()) && mPackage.Append(used, ber) &&
             mPackage.Append(data->Size, data->Data);
        mStreamOffset += static_cast<Position>(16 + used + data->Size);
    }
    mBuffered.clear();
    // Fill after the last element leaves the file on the grid for whatever is written next.
    if (mKag > 1)
        align();
    if (ok && mPackage.Size && mFile->Write(mPackage.Data, mPackage.Size) != mPackage.Size)
        ok = false;
    if (!ok)
        MxflibError("GCWriter::Write", "the essence could not be written");
    ++mCpCount;
    return ok;
}

// -- BodyWriter

BodyWriter::BodyWriter(const MXFFilePtr& file) : mFile(file) {}

BodyWriter::~BodyWriter() = default;

BodyWriter::StreamInfo* BodyWriter::Current()
{
    // Null while there are no streams, so callers have to test the result.
    return mCurrentStream < mStreams.size() ? &mStreams[mCurrentStream] : nullptr;
}

void BodyWriter::SetNextStream()
{
    if (mStreams.empty())
        return;
    // Starts behind the current stream and tries that one last: of three streams with 1 current,
    // the order is 2, 0, 1. When none qualifies, the current stream and its body SID stay as they
    // are.
    for (std::size_t step = 1; step <= mStreams.size(); ++step) {
        const std::size_t next = (mCurrentStream + step) % mStreams.size();
        const StreamInfo& info = mStreams[next];
        if (!info.Active || !info.Stream)
            continue;
        // A stream that nothing has started yet waits to be selected by its
        // body SID (a generic stream written in one piece at the end); a
        // stream waiting for its footer index or done has nothing left to
        // write in the body.
        const BodyStream::StateType state = info.Stream->GetState();
        if (state != BodyStream::BodyStreamStart && state != BodyStream::BodyStreamFootIndex &&
            state != BodyStream::BodyStreamDone) {
            mCurrentStream = next;
            mCurrentBodySid = mStreams[next].Stream->GetBodySID();
            return;
        }
    }
}

// Byte 13 of the key holds the kind of partition and byte 14 its status. The change stays in the
// template, so partitions made from it later keep the key until it is set again.
void BodyWriter::SetTemplateKey(UInt8 kind, UInt8 status)
{
    if (!mBasePartition || !mBasePartition->Object)
        return;
    UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00};
    mBasePartition->ChangeType(UL(key));
}

// Works once, from the start state. It queues a header with metadata and writes it at once; the
// state moves on to the body after the write succeeded, and stays at the start otherwise.
bool BodyWriter::WriteHeader(bool isClosed, bool isComplete)
{
    if (mState != BodyStateStart || !mFile || !mBasePartition || !mBasePartition->Object) {
        MxflibError("BodyWriter::WriteHeader", "no file, no partition template or the header was written");
        return false;
    }
    // 01 open incomplete, 02 closed incomplete, 03 open complete, 04 closed complete.
    const UInt8 status = isClosed ? (isComplete ? 0x04 : 0x02) : (isComplete ? 0x03 : 0x01);
    SetTemplateKey(0x02, status);
    mPendingPartition = true;
    mPendingHeader = true;
    mPendingMetadata = true;
    if (!WritePendingPartition())
        return false;
    mState = BodyStateBody;
    return true;
}

void BodyWriter::EndPartition()
{
    mPartitionDone = true;
    if (StreamInfo* info = Current()) {
        BodyStreamPtr stream = info->Stream;
        if (stream) {
            // Comes before GetState, so that the state tested below is the one the stream has
            // after leaving its start.
            stream->LeaveStart();
            const BodyStream::StateType state = stream->GetState();
            // A stream in its body gives way to the next one, unless its next state is the index
            // after the body: then it stays current to write that.
            if ((state == BodyStream::BodyStreamBodyWithIndex || state == BodyStream::BodyStreamBodyNoIndex) &&
                stream->GetNextState() != BodyStream::BodyStreamPostBodyIndex)
                SetNextStream();
        }
    }
    // Written after the stream switch, because the partition handler is given mCurrentBodySid,
    // which SetNextStream may just have changed.
    if (mPendingPartition)
        WritePendingPartition();
    // Cleared last, since WritePendingPartition sets it when it writes a pack.
    mPartitionOpen = false;
}

namespace {

// A copy of a partition pack, so that every partition written keeps its
// own values.
PartitionPtr CopyPack(const PartitionPtr& partition)
{
    DataChunk bytes;
    // The pack is written out with a 4-byte length, so its value starts at byte 20, behind the
    // 16-byte key; ReadPack below gets the value alone. A null result makes the partition write
    // fail.
    if (!partition->Object->WriteObject(bytes, nullptr, 4) || bytes.Size < 20)
        return PartitionPtr();
    MDObjectPtr copy(new (std::nothrow) MDObject(partition->Object->GetType()));
    if (!copy || !copy->ReadPack(bytes.Data + 20, bytes.Size - 20))
        return PartitionPtr();
    // Gives the copy the template's present key, with the kind and status bytes that were set on
    // it.
    copy->ChangeType(partition->Object->Key());
    PartitionPtr out(new (std::nothrow) Partition(copy));
    if (out) {
        out->AllMetadata = partition->AllMetadata;
        out->TopLevelMetadata = partition->TopLevelMetadata;
    }
    return out;
}

} // namespace

// Writes the queued partition, if there is one; with nothing queued it succeeds at once. The
// pending flags, index data and minimum sizes hold for one partition and are reset on failure too,
// so a later call does not repeat a failed one.
bool BodyWriter::WritePendingPartition()
{
    if (!mPendingPartition)
        return true;
    bool ok = mFile && mBasePartition && mBasePartition->Object;
    if (ok) {
        const bool asked = mPendingHeader || mPendingMetadata;
        bool metadata = asked;
        // For a body partition the handler's answer replaces the queued metadata request; header
        // and footer go by the request alone.
        if (!mPendingHeader && !mPendingFooter && mPartitionHandler)
            metadata = mPartitionHandler->HandlePartition(this, mCurrentBodySid, mBasePartition->GetUInt(IndexSID_UL));
        if (mPendingGeneric) {
            static const UInt8 generic[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x11, 0x00};
            mBasePartition->ChangeType(UL(generic));
        }
        // Header and footer packs are written as they are, so that the
        // writer can rewrite them later; body packs as copies.
        PartitionPtr pack = (mPendingHeader || mPendingFooter) ? mBasePartition : CopyPack(mBasePartition);
        DataChunkPtr index = mPendingIndexData && mPendingIndexData->Size ? mPendingIndexData : DataChunkPtr();
        // The metadata reserve is added to the filler just when metadata is written with the pack.
        const UInt32 filler = mMinPartitionFiller + (metadata ? mMetadataReserve : 0);
        mPartitionStart = mFile->Tell();
        ok = pack && mFile->WritePartition(pack, metadata, index, filler, mMinPartitionSize);
        if (!ok)
            MxflibError("BodyWriter::WritePendingPartition", "the partition pack could not be written");
        // Reset after the write, so that the pack in the file names its index and a later
        // partition without one does not.
        if (index)
            mBasePartition->SetUInt(IndexSID_UL, 0);
        // Essence keeps away from a header's metadata (unless it may share);
        // a body partition that the handler gave metadata goes on with it.
        mPartitionHasMetadata = asked;
        mPartitionOpen = true;
        mOpenPackBodySid = pack ? pack->GetUInt(BodySID_UL) : 0;
    }
    mPendingIndexData.reset();
    mPendingPartition = mPendingHeader = mPendingFooter = mPendingMetadata = mPendingGeneric = false;
    mPartitionDone = false;
    mPartitionBodySid = 0;
    mMinPartitionFiller = 0;
    mMinPartitionSize = 0;
    return ok;
}

// -- SystemSource

namespace {

// The package metadata set of a system item: the material package UMID.
class SystemPackageSource : public EssenceSource {
public:
    // Copies 32 bytes from umid behind a 3-byte head whose last two bytes, 00 20, are the length
    // 32; together that fills the 35 bytes of mValue.
    SystemPackageSource(Rational rate, const UInt8* umid) : mRate(rate)
    {
        mValue[0] = 0x83;
        mValue[1] = 0x00;
        mValue[2] = 0x20;
        for (int i = 0; i < 32; ++i)
            mValue[3 + i] = umid[i];
    }
    std::size_t GetEssenceDataSize() override { return sizeof mValue; }
    DataChunkPtr GetEssenceData(std::size_t, std::size_t) override
    {
        if (mEnd)
            return DataChunkPtr();
        ++mPosition;
        return DataChunkPtr(new (std::nothrow) DataChunk(sizeof mValue, mValue));
    }
    bool EndOfItem() override { return true; }
    bool EndOfData() override { return mEnd; }
    UInt8 GetGCEssenceType() override { return 0x04; }
    UInt8 GetGCElementType() override { return 0x02; }
    Rational GetEditRate() override { return mRate; }
    Position GetCurrentPosition() override { return mPosition; }

private:
    Rational mRate;
    UInt8 mValue[35];
    bool mEnd = false;
    Position mPosition = 0;
};

// Byte 12 is 04 in both keys, so WriteOrder ranks both elements 0, ahead of picture, sound and
// data.
const UInt8 kSystemPackKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
const UInt8 kPackageSetKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01};

int Bcd(UInt8 b)
{
    // Takes the two decimal digits from the two halves of the byte: 0x25 gives 25.
    return (b >> 4) * 10 + (b & 0x0F);
}

UInt8 ToBcd(int v)
{
    return static_cast<UInt8>(((v / 10) << 4) | (v % 10));
}

// The packed BCD timecode (0xHHMMSSFF, flags kept) one frame on.
UInt32 NextTimecode(UInt32 tc, int base, bool dropFrame)
{
    int f = Bcd(tc & 0x3F), s = Bcd((tc >> 8) & 0x7F), m = Bcd((tc >> 16) & 0x7F), h = Bcd((tc >> 24) & 0x3F);
    const UInt32 flags = tc & 0xC080C0C0u;
    if (++f >= base) {
        f = 0;
        if (++s >= 60) {
            s = 0;
            if (++m >= 60) {
                m = 0;
                if (++h >= 24)
                    h = 0;
            }
            // Drop-frame counting skips frames 0 and 1 of each minute but
            // every tenth.
            if (dropFrame && m % 10 != 0)
                f = 2;
        }
    }
    return flags | (UInt32(ToBcd(h)) << 24) | (UInt32(ToBcd(m)) << 16) | (UInt32(ToBcd(s)) << 8) | ToBcd(f);
}

} // namespace

// A source made this way builds full packs and counts the timecode on by itself, rather than
// waiting for a timecode to be given for each package.
SystemSource::SystemSource(Rational editRate, const UL& label, bool dropFrame)
    : mEditRate(editRate), mFull(true), mDropFrame(dropFrame)
{
    for (int i = 0; i < 16; ++i)
        mLabel[i] = label.GetValue()[i];
}

void SystemSource::SetEssenceKinds(bool picture, bool sound, bool data)
{
    // These bits go into the first byte of the full pack: picture and sound give 0x0C, and the
    // byte becomes 0x4C, or 0x5C once a timecode was given.
    mKinds = static_cast<UInt8>((picture ? 0x08 : 0) | (sound ? 0x04 : 0) | (data ? 0x02 : 0));
}

// Has to come before AddToStream, which adds the package set when a UMID is there and copies it; a
// later change does not reach that copy. Null leaves the source as it was.
void SystemSource::SetUMID(const UInt8* umid32)
{
    if (!umid32)
        return;
    for (int i = 0; i < 32; ++i)
        mUmid[i] = umid32[i];
    mHasUmid = true;
}

// The source must already be owned by a shared pointer, as shared_from_this requires. GCWriter
// gets plain pointers, so the sources have to live as long as it uses them. The system pack is
// registered before the package set; as their ranks are equal, PredictLayout keeps them in that
// order.
bool SystemSource::AddToStream(const BodyStreamPtr& stream)
{
    if (!stream || !stream->GetGCWriter())
        return false;
    stream->AddSubStream(shared_from_this());
    stream->GetGCWriter()->AddFixedKeyElement(this, UL(kSystemPackKey));
    if (mHasUmid) {
        mPackageSource.reset(new (std::nothrow) SystemPackageSource(mEditRate, mUmid));
        if (!mPackageSource)
            return false;
        stream->AddSubStream(mPackageSource);
        stream->GetGCWriter()->AddFixedKeyElement(mPackageSource.get(), UL(kPackageSetKey));
    }
    return true;
}

DataChunkPtr SystemSource::FullPack()
{
    DataChunkPtr data(new (std::nothrow) DataChunk(57));
    if (!data || data->Size != 57)
        return DataChunkPtr();
    UInt8* p = data->Data;
    // Bytes that are not set below go out as zero.
    for (int i = 0; i < 57; ++i)
        p[i] = 0;
    p[0] = static_cast<UInt8>(0x40 | (mTimecodeGiven ? 0x10 : 0) | mKinds);
    const Int32 den = mEditRate.Denominator > 0 ? mEditRate.Denominator : 1;
    // Rounds a fractional rate to the nearest whole one: 30000/1001 is about 29.97 and gives 30.
    const int rate = den == 1 ? mEditRate.Numerator
                              : static_cast<int>(static_cast<double>(mEditRate.Numerator) / den + 0.5);
    static const int kRates[12] = {24, 25, 30, 48, 50, 60, 72, 75, 90, 96, 100, 120};
    int code = 0;
    for (int i = 0; i < 12; ++i)
        if (kRates[i] == rate)
            code = i + 1;
    // The rate's place in the table, counted from 1, sits above a bit for the 1001 denominator:
    // 25/1 gives 4 and 30000/1001 gives 7. A rate not in the table has code 0.
    p[1] = static_cast<UInt8>((code << 1) | (den == 1001 ? 1 : 0));
    // The low 16 bits of the position, high byte first; after 65535 the count starts again at 0.
    const UInt16 count = static_cast<UInt16>(mPosition);
    p[5] = static_cast<UInt8>(count >> 8);
    p[6] = static_cast<UInt8>(count);
    for (int i = 0; i < 16; ++i)
        p[7 + i] = mLabel[i];
    p[40] = 0x81;
    p[41] = static_cast<UInt8>(mTimecode);
    p[42] = static_cast<UInt8>(mTimecode >> 8);
    p[43] = static_cast<UInt8>(mTimecode >> 16);
    p[44] = static_cast<UInt8>(mTimecode >> 24);
    int base = rate > 30 ? rate / 2 : rate;
    if (base < 1)
        base = 1;
    // Stepped after the pack took its value, so the first pack carries the timecode as given.
    mTimecode = NextTimecode(mTimecode, base, mDropFrame);
    mPending = false;
    ++mPosition;
    return data;
}

DataChunkPtr SystemSource::GetEssenceData(std::size_t, std::size_t)
{
    if (mFull)
        return mEnd ? DataChunkPtr() : FullPack();
    // Without a new timecode, or after the end, there is no system item for this package.
    if (!mPending || mEnd)
        return DataChunkPtr();
    // One given timecode makes one pack; a second call before the next timecode returns null.
    mPending = false;
    DataChunkPtr data(new (std::nothrow) DataChunk(57));
    if (!data || data->Size != 57)
        return DataChunkPtr();
    UInt8* p = data->Data;
    p[0] = 0x02; // user date/time stamp present
    p[1] = 0;    // content package rate: left to the reader
    p[2] = 0;
    // The user date/time stamp: SMPTE 12M timecode.
    p[40] = 0x81;
    p[41] = static_cast<UInt8>(mTimecode);
    p[42] = static_cast<UInt8>(mTimecode >> 8);
    p[43] = static_cast<UInt8>(mTimecode >> 16);
    p[44] = static_cast<UInt8>(mTimecode >> 24);
    ++mPosition;
    return data;
}

} // namespace mxflib
