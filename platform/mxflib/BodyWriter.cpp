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
    mKag = kag ? kag : 1;
    mForceBer4 = forceBER4;
}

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

int GCWriter::GetElementID(const EssenceSource* source) const
{
    if (!source)
        return -1;
    for (std::size_t i = 0; i < mElements.size(); ++i)
        if (mElements[i].Source == source)
            return static_cast<int>(i);
    return -1;
}

UInt32 GCWriter::GetTrackNumber(int id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= mElements.size())
        return 0;
    const Element& e = mElements[static_cast<std::size_t>(id)];
    UInt32 count = 0;
    for (const Element& other : mElements)
        if (other.ItemType == e.ItemType)
            ++count;
    return (UInt32(e.ItemType) << 24) | ((count & 0xFF) << 16) | (UInt32(e.ElementType) << 8) | e.Number;
}

UL GCWriter::GetElementKey(int id) const
{
    const UInt32 number = GetTrackNumber(id);
    UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    const UInt8 item = static_cast<UInt8>(number >> 24);
    if (item == 0x04 || item == 0x14) {
        key[4] = 0x02;
        key[5] = 0x05;
    }
    for (int b = 0; b < 4; ++b)
        key[12 + b] = static_cast<UInt8>(number >> (8 * (3 - b)));
    return UL(key);
}

void GCWriter::AddEssenceData(int id, const DataChunkPtr& data)
{
    if (id >= 0 && data)
        mBuffered[id] = data;
}

int GCWriter::WriteOrder(UInt8 itemType)
{
    switch (itemType) {
    case 0x04:
    case 0x14:
        return 0;
    case 0x05:
    case 0x15:
        return 1;
    case 0x06:
    case 0x16:
        return 2;
    case 0x07:
    case 0x17:
        return 3;
    default:
        return 4;
    }
}

bool GCWriter::AlignToKag()
{
    if (mKag <= 1 || !mFile)
        return true;
    const Position before = mFile->Tell();
    if (!mFile->Align(mKag))
        return false;
    mStreamOffset += mFile->Tell() - before;
    return true;
}

bool GCWriter::WriteCounted(const UInt8* data, std::size_t size)
{
    if (!size)
        return true;
    if (!mFile || mFile->Write(data, size) != size) {
        MxflibError("GCWriter::Write", "the essence could not be written");
        return false;
    }
    mStreamOffset += static_cast<Position>(size);
    return true;
}

bool GCWriter::WriteKL(const UL& key, UInt64 length, UInt32* lengthSize)
{
    UInt8 ber[9];
    const UInt32 used = MakeBER(ber, sizeof ber, length, mForceBer4 ? 4 : 0);
    if (!used)
        return false;
    if (lengthSize)
        *lengthSize = used;
    return WriteCounted(key.GetValue(), 16) && WriteCounted(ber, used);
}

bool GCWriter::Flush()
{
    std::vector<int> order;
    for (const auto& b : mBuffered)
        order.push_back(b.first);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return WriteOrder(mElements[static_cast<std::size_t>(a)].ItemType) <
               WriteOrder(mElements[static_cast<std::size_t>(b)].ItemType);
    });
    bool ok = true;
    for (int id : order) {
        const DataChunkPtr& data = mBuffered[id];
        ok = ok && AlignToKag() && WriteKL(GetElementKey(id), data->Size) && WriteCounted(data->Data, data->Size);
    }
    mBuffered.clear();
    ok = ok && AlignToKag();
    ++mCpCount;
    return ok;
}

// -- BodyWriter

BodyWriter::BodyWriter(const MXFFilePtr& file) : mFile(file) {}

BodyWriter::~BodyWriter() = default;

BodyWriter::StreamInfo* BodyWriter::Current()
{
    return mCurrentStream < mStreams.size() ? &mStreams[mCurrentStream] : nullptr;
}

void BodyWriter::SetNextStream()
{
    if (mStreams.empty())
        return;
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

void BodyWriter::SetTemplateKey(UInt8 kind, UInt8 status)
{
    if (!mBasePartition || !mBasePartition->Object)
        return;
    UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00};
    mBasePartition->ChangeType(UL(key));
}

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
            stream->LeaveStart();
            const BodyStream::StateType state = stream->GetState();
            if ((state == BodyStream::BodyStreamBodyWithIndex || state == BodyStream::BodyStreamBodyNoIndex) &&
                stream->GetNextState() != BodyStream::BodyStreamPostBodyIndex)
                SetNextStream();
        }
    }
    if (mPendingPartition)
        WritePendingPartition();
    mPartitionOpen = false;
}

namespace {

// A copy of a partition pack, so that every partition written keeps its
// own values.
PartitionPtr CopyPack(const PartitionPtr& partition)
{
    DataChunk bytes;
    if (!partition->Object->WriteObject(bytes, nullptr, 4) || bytes.Size < 20)
        return PartitionPtr();
    MDObjectPtr copy(new (std::nothrow) MDObject(partition->Object->GetType()));
    if (!copy || !copy->ReadPack(bytes.Data + 20, bytes.Size - 20))
        return PartitionPtr();
    copy->ChangeType(partition->Object->Key());
    PartitionPtr out(new (std::nothrow) Partition(copy));
    if (out) {
        out->AllMetadata = partition->AllMetadata;
        out->TopLevelMetadata = partition->TopLevelMetadata;
    }
    return out;
}

} // namespace

bool BodyWriter::WritePendingPartition()
{
    if (!mPendingPartition)
        return true;
    bool ok = mFile && mBasePartition && mBasePartition->Object;
    if (ok) {
        const bool asked = mPendingHeader || mPendingMetadata;
        bool metadata = asked;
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
        const UInt32 filler = mMinPartitionFiller + (metadata ? mMetadataReserve : 0);
        mPartitionStart = mFile->Tell();
        ok = pack && mFile->WritePartition(pack, metadata, index, filler, mMinPartitionSize);
        if (!ok)
            MxflibError("BodyWriter::WritePendingPartition", "the partition pack could not be written");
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

DataChunkPtr SystemSource::GetEssenceData(std::size_t, std::size_t)
{
    if (!mPending || mEnd)
        return DataChunkPtr();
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
