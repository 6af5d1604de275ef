/*
 * Writes the essence, index segments and footer of an MXF file, one partition at a time, for
 * several streams that take turns. Streams are registered first, then each QEMWritePartition call
 * serves the current one, and WriteFooter adds the index data still owed and closes the writer.
 * Partitions are prepared before they are written: the code fills mBasePartition and
 * mPendingIndexData and sets mPendingPartition, and WritePendingPartition puts them into the file
 * once essence or another partition has to follow. The essence itself goes through a QEMGCWriter,
 * as content packages or as one clip element written in pieces.
 */
#include "libqemmxf/QEMBodyWriter.h"

#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/ULMap.h"

#include <new>

namespace mxflib {

namespace {

constexpr const char* kSource = "vrel/mxflib/qembodywriter";
// Index types whose CBR segments are written in or between body partitions.
constexpr UInt32 kCbrBodyIndexTypes = BodyStream::StreamIndexCBRHeader | BodyStream::StreamIndexCBRHeaderIsolated |
                                      BodyStream::StreamIndexCBRBody | BodyStream::StreamIndexCBRIsolated |
                                      BodyStream::StreamIndexCBRPreIsolated;
// The most bytes asked of a clip source at once, 32 MiB, so a long clip never has to be in memory
// as a whole.
constexpr std::size_t kMaxClipPiece = 0x2000000;
// The index types WriteFooter deals with; it masks a stream's types with this set and leaves out
// those already recorded as written.
constexpr UInt32 kFooterIndexTypes = BodyStream::StreamIndexFullFooter | BodyStream::StreamIndexSparseFooter |
                                     BodyStream::StreamIndexSprinkled | BodyStream::StreamIndexSprinkledIsolated |
                                     BodyStream::StreamIndexCBRFooter | StreamIndexRepeated;

} // namespace

// -- QEMGCWriter

QEMGCWriter::QEMGCWriter(const MXFFilePtr& file, UInt32 bodySid, UInt8 numberBase)
    : GCWriter(file, bodySid, numberBase)
{
}

QEMGCWriter::~QEMGCWriter() = default;

// Writes what the source can deliver now. The first call puts the key and length ahead of the
// value, later calls only append to it. The result counts the pieces written by this call, not
// bytes, and 0 can mean a failure as well as no data.
int QEMGCWriter::FlushClip(EssenceSource* source, const IndexManagerPtr& index, bool fastClipWrap)
{
    if (!source || !mFile || ClipDone)
        return 0;
    if (ClipKLPending) {
        int id = GetElementID(source);
        if (id < 0)
            id = AddEssenceElement(source, source->GetGCEssenceType(), source->GetGCElementType());
        // The alignment has to come before the key, so that the element itself starts on the KAG
        // boundary.
        if (!AlignToKag() || !WriteCounted(GetElementKey(id).GetValue(), 16))
            return 0;
        UInt8 ber[9];
        UInt32 used;
        if (fastClipWrap) {
            // An 8-byte length, so that a clip of any size can be patched in.
            ClipLengthPos = mFile->Tell();
            used = MakeBER(ber, sizeof ber, 0x00FFFFFFFFFFFFFFull, 9);
        } else {
            // This way needs the total size before any data is read. The length is final, so the
            // index gets its byte count here and not in FinishClip.
            const UInt64 total = source->GetEssenceDataSize();
            used = MakeBER(ber, sizeof ber, total, mForceBer4 ? 4 : 0);
            if (index)
                index->AddByteCount(static_cast<Length>(total));
        }
        if (!used || !WriteCounted(ber, used))
            return 0;
        ClipLengthSize = used;
        ClipKLPending = false;
        // The stream offset of the first value byte, the base for value-relative index offsets:
        // with the value starting at 25, a piece at 1025 is indexed as 1000.
        mClipValueStart = mStreamOffset;
    }
    int pieces = 0;
    int empties = 0;
    for (;;) {
        DataChunkPtr data = source->GetEssenceData(0, kMaxClipPiece);
        // Null and empty differ: null ends the loop at once, an empty chunk only leads to another
        // try. The empty tries are counted over the whole call, and a piece in between does not
        // reset the count.
        if (!data)
            break;
        if (!data->Size) {
            // Nothing available yet: ask again, but never spin forever.
            if (++empties > 1000)
                break;
            continue;
        }
        const Position position = source->GetCurrentPosition();
        // Several pieces can belong to one position, and mLastIndexed keeps all but the first from
        // being offered. The offer comes before the write, while mStreamOffset still points at the
        // start of the piece.
        if (index && position != mLastIndexed) {
            index->OfferOffset(position, index->GetValueRelativeIndexing() ? mStreamOffset - mClipValueStart
                                                                           : mStreamOffset);
            mLastIndexed = position;
        }
        if (!WriteCounted(data->Data, data->Size))
            return pieces;
        ++pieces;
    }
    // Only the end of the input ends the element: a call in which the
    // source had nothing yet leaves it open for later data.
    if (!pieces && source->EndOfData() && !FinishClip(index))
        return 0;
    // A call that wrote pieces does not finish the clip even if the source is now at its end. It
    // takes one more call, which finds no data, to close the element and set ClipDone.
    return pieces;
}

// Closes the clip element. The whole clip counts as a single content package, whatever the number
// of pieces.
bool QEMGCWriter::FinishClip(const IndexManagerPtr& index)
{
    ClipDone = true;
    ++mCpCount;
    // Only a 9-byte length whose position was noted is patched; a length written from the known
    // size is already right.
    if (ClipLengthPos && ClipLengthSize == 9) {
        const Position end = mFile->Tell();
        // What lies between the length field and the end of the file is the value: with the field
        // at 116 and the end at 1125, 1125 - 116 - 9 = 1000 bytes.
        const UInt64 length = static_cast<UInt64>(end - ClipLengthPos - ClipLengthSize);
        UInt8 ber[9];
        // The last seek returns to the end of the file; without it the alignment fill below would
        // overwrite the start of the value.
        if (!MakeBER(ber, sizeof ber, length, 9) || !mFile->Seek(ClipLengthPos) || mFile->Write(ber, 9) != 9 ||
            !mFile->Seek(end))
            return false;
        if (index)
            index->AddByteCount(static_cast<Length>(length));
    }
    return AlignToKag();
}

// -- QEMBodyWriter

QEMBodyWriter::QEMBodyWriter(const MXFFilePtr& file) : BodyWriter(file) {}

QEMBodyWriter::~QEMBodyWriter() = default;

// Registers a stream and gives it a content package writer and an index manager if it has none. A
// null stream or a BodySID already in use is refused before anything changes, since the lookups
// here go by BodySID and stop at the first match.
bool QEMBodyWriter::QEMAddStream(const BodyStreamPtr& stream, Length stopAfter)
{
    if (!stream)
        return false;
    for (const StreamInfo& info : mStreams)
        if (info.Stream && info.Stream->GetBodySID() == stream->GetBodySID())
            return false;
    StreamInfo info;
    info.Stream = stream;
    // The most content packages to write for this stream over all calls, 0 for no limit.
    // WriteEssence checks it for frame-wise streams only, not for clips.
    info.StopAfter = stopAfter;
    stream->SetKAG(mKag);
    // A writer set beforehand is kept, but WriteEssence writes nothing through one that is not a
    // QEMGCWriter.
    if (!stream->GetGCWriter()) {
        const UInt8 base = Feature_Enabled(FeatureMXFWriter) ? 0 : 1;
        GCWriterPtr writer(new (std::nothrow) QEMGCWriter(mFile, stream->GetBodySID(), base));
        if (!writer)
            return false;
        stream->SetGCWriter(writer);
    }
    // Every source, system items included, has its element in the
    // content packages.
    for (const EssenceSourcePtr& source : stream->GetSources())
        stream->GetGCWriter()->AddEssenceElement(source.get(), source->GetGCEssenceType(),
                                                 source->GetGCElementType());
    if (!stream->GetIndexManager()) {
        EssenceSourcePtr main = stream->GetSource();
        IndexManagerPtr manager = std::make_shared<IndexManager>(stream->GetBodySID(), stream->GetIndexSID(),
                                                                 main ? main->GetEditRate() : Rational());
        // Essence of a constant edit-unit size gets a CBR index.
        if (main && stream->GetSources().size() == 1)
            manager->SetEditUnitByteCount(main->GetBytesPerEditUnit(mKag));
        stream->SetIndexManager(manager);
    }
    mStreams.push_back(info);
    return true;
}

bool QEMBodyWriter::QEMSetStream(UInt32 bodySid)
{
    for (std::size_t i = 0; i < mStreams.size(); ++i) {
        if (!mStreams[i].Stream) {
            QemMxf::LogError(kSource, __LINE__, "mxflib::QEMBodyWriter::QEMSetStream", "!(*CurrentStream)->Stream");
            continue;
        }
        if (mStreams[i].Stream->GetBodySID() == bodySid) {
            // Index and BodySID have to change together, because QEMWritePartition does nothing
            // when they disagree. An unknown BodySID leaves the earlier choice in place.
            mCurrentStream = i;
            mCurrentBodySid = bodySid;
            return true;
        }
    }
    return false;
}

UInt32 QEMBodyWriter::GetTrackNumber(UInt32 bodySid, const EssenceSource* source) const
{
    for (const StreamInfo& info : mStreams)
        if (info.Stream && info.Stream->GetBodySID() == bodySid && info.Stream->GetGCWriter())
            return info.Stream->GetGCWriter()->GetTrackNumber(info.Stream->GetGCWriter()->GetElementID(source));
    return 0;
}

void QEMBodyWriter::ResetCurrentStream()
{
    if (StreamInfo* info = Current())
        if (info->Stream)
            info->Stream->SetState(BodyStream::BodyStreamStart);
}

// Tells whether the stream's essence may go into the partition that is pending or open. On false,
// QEMWritePartition starts a new one.
bool QEMBodyWriter::ContinuesPartition(const BodyStreamPtr& stream, bool withIndex) const
{
    if (mPartitionDone || (!mPendingPartition && !mPartitionOpen))
        return false;
    // Sharing with metadata is allowed if essence may do so, or if this stream carries an index
    // and indexes may do so. Otherwise a pending partition is judged by what it is going to hold
    // and an open one by what it already holds.
    const bool shares = mEssenceSharesWithMetadata || (withIndex && mIndexSharesWithMetadata);
    if (!shares) {
        if (mPendingPartition && (mPendingHeader || mPendingMetadata))
            return false;
        if (!mPendingPartition && mPartitionHasMetadata)
            return false;
    }
    const UInt32 sid = stream->GetBodySID();
    if (mPartitionBodySid == sid)
        return true;
    // Another stream's essence is in there already, and a partition holds essence of one BodySID
    // only: stream 2 cannot join a partition begun by stream 1.
    if (mPartitionBodySid != 0)
        return false;
    // A partition without essence yet: a pending one takes any stream, a
    // written one the stream its pack names.
    return mPendingPartition || mOpenPackBodySid == sid;
}

// Writes nothing yet. It only marks a fresh partition as pending; WriteEssence enters the owning
// BodySID when essence arrives.
void QEMBodyWriter::StartBodyPartition()
{
    SetTemplateKey(0x03, 0x04);
    mPendingPartition = true;
    mPartitionDone = false;
    mPartitionBodySid = 0;
}

// Builds the stream's next index segment as bytes, or returns null when there is nothing to write.
// advanceSprinkled moves the stream's mark past the covered units so that the next segment starts
// there; cbrRange limits a CBR segment to the units since that mark.
DataChunkPtr QEMBodyWriter::MakeBodyIndex(const BodyStreamPtr& stream, bool advanceSprinkled, bool cbrRange)
{
    const IndexManagerPtr& manager = stream->GetIndexManager();
    if (!manager)
        return DataChunkPtr();
    if (manager->IsCBR() && stream->GetWrapType() != WrappingOption::Clip && stream->GetGCWriter() &&
        stream->GetGCWriter()->GetContentPackageCount() == 0)
    {
        // A CBR segment ahead of the essence: the layout of the first
        // content package, which the sources hold by now, laid out as the
        // essence will be.
        stream->GetGCWriter()->SetKAG(stream->GetKAG() ? stream->GetKAG() : mKag,
                                      mForceBer4 || stream->GetForceBER4());
        manager->SetCbrLayout(stream->GetGCWriter()->PredictLayout());
    }
    IndexTablePtr table = manager->MakeIndex();
    if (manager->IsCBR()) {
        if (!(stream->GetIndexType() & kCbrBodyIndexTypes))
            return DataChunkPtr();
        if (cbrRange) {
            // The edit units written since the last segment. A clip-wrapped
            // element is one content package once it has ended; its segment
            // covers the whole stream.
            const Position first = stream->GetNextSprinkled();
            // The range is first up to but not including last. With the mark at 50 and 75 packages
            // written, the segment gets StartPosition 50 and Duration 25, and the mark moves to 75
            // if asked.
            const Position last = stream->GetGCWriter() ? stream->GetGCWriter()->GetContentPackageCount() : first;
            if (last <= first)
                return DataChunkPtr();
            if (stream->GetWrapType() != WrappingOption::Clip) {
                table->StartPosition = first;
                table->Duration = last - first;
            }
            if (advanceSprinkled)
                stream->SetNextSprinkled(last);
        }
    } else {
        // Without a constant size the segment lists the entries from the mark to the newest. The
        // mark moves only if some were added, so entries that did not make it into a segment stay
        // due.
        const Position last = manager->GetEntryCount();
        const int added = manager->AddEntriesToIndex(table, stream->GetNextSprinkled(), last);
        if (advanceSprinkled && added > 0)
            stream->SetNextSprinkled(last);
        if (!added)
            return DataChunkPtr();
    }
    DataChunkPtr chunk(new (std::nothrow) DataChunk());
    if (!chunk || !table->WriteIndex(*chunk) || !chunk->Size)
        return DataChunkPtr();
    return chunk;
}

// Collects a copy of a segment already placed in the body, so that WriteFooter can write all of
// them again together.
void QEMBodyWriter::AddRepeated(const BodyStreamPtr& stream, const DataChunkPtr& chunk)
{
    if (!chunk || !(stream->GetIndexType() & StreamIndexRepeated))
        return;
    if (!RepeatedIndexData)
        RepeatedIndexData.reset(new DataChunk());
    RepeatedIndexData->Append(*chunk);
}

// Serves the current stream once. The result is the number of content packages or clip pieces
// written, or 1 for a partition that holds only an index. 0 does not mean that the stream has
// ended: it may have had no data yet, or only its turn was passed on.
Length QEMBodyWriter::QEMWritePartition(Length count, Length maxPartitionSize, bool endAfter)
{
    if (mState == BodyStateStart || mState == BodyStateFooter || mState == BodyStateDone || !mCurrentBodySid)
        return 0;
    StreamInfo* info = Current();
    if (!info || !info->Stream || info->Stream->GetBodySID() != mCurrentBodySid)
        return 0;
    BodyStreamPtr stream = info->Stream;
    stream->LeaveStart();
    // The index partitions ahead of the essence, then the essence.
    for (;;) {
        const BodyStream::StateType state = stream->GetState();
        if (state == BodyStream::BodyStreamHeadIndex || state == BodyStream::BodyStreamPreBodyIndex) {
            // The result is ignored on purpose of the flow: with no segment to write the stream
            // still advances, or this loop would never reach the essence.
            WriteIndexPartition(stream, true, false);
            stream->Advance();
            continue;
        }
        if (state == BodyStream::BodyStreamPostBodyIndex) {
            // After the end of the stream: the index of its last essence.
            const bool written = WriteIndexPartition(stream, !(stream->GetIndexType() & BodyStream::StreamIndexSprinkled),
                                                     true);
            stream->Advance();
            SetNextStream();
            return written ? 1 : 0;
        }
        if (state != BodyStream::BodyStreamBodyWithIndex && state != BodyStream::BodyStreamBodyNoIndex) {
            // Foot index or done: the footer writes the rest; another
            // stream takes the turn.
            SetNextStream();
            return 0;
        }
        break;
    }
    const bool withIndex = stream->GetState() == BodyStream::BodyStreamBodyWithIndex;
    // A count of 0 normally means no limit, but together with endAfter it asks a stream with
    // isolated sprinkled segments for its index partition alone, without essence.
    if (count == 0 && endAfter && (stream->GetIndexType() & BodyStream::StreamIndexSprinkledIsolated)) {
        const bool written = WriteIndexPartition(stream, true, true);
        SetNextStream();
        return written ? 1 : 0;
    }
    if (!ContinuesPartition(stream, withIndex)) {
        // A pending partition that cannot take this essence, such as a header whose metadata must
        // stay apart, has to reach the file first, or the new one would replace it.
        if (mPendingPartition)
            WritePendingPartition();
        mPartitionOpen = false;
        // A CBR index of the essence partition just ended goes into a
        // partition of its own ahead of the next one.
        if (withIndex && (stream->GetIndexType() & BodyStream::StreamIndexCBRIsolated) &&
            stream->GetIndexManager() && stream->GetIndexManager()->IsCBR())
            WriteIndexPartition(stream, true, true);
        StartBodyPartition();
        // Notes the number of the first edit unit in the new partition; the sparse footer index
        // later makes one segment from each of these.
        if (stream->GetGCWriter())
            stream->AddSparseEntry(stream->GetGCWriter()->GetContentPackageCount());
    }
    if (mPendingPartition && mBasePartition) {
        mBasePartition->SetUInt(BodySID_UL, mCurrentBodySid);
        mBasePartition->SetUInt64(BodyOffset_UL,
                                  static_cast<UInt64>(stream->GetGCWriter()->GetStreamOffset()));
        // mBasePartition is reused, so an IndexSID from an earlier partition is cleared here and
        // set again only when a segment was really made.
        mBasePartition->SetUInt(IndexSID_UL, 0);
        // Sprinkled, repeated and CBR body segments ride in the next body
        // partition; isolated ones get partitions of their own.
        if (withIndex && (stream->GetIndexType() & (BodyStream::StreamIndexSprinkled | StreamIndexRepeated |
                                                    BodyStream::StreamIndexCBRBody))) {
            DataChunkPtr chunk = MakeBodyIndex(
                stream, (stream->GetIndexType() & (BodyStream::StreamIndexSprinkled | StreamIndexRepeated)) != 0,
                false);
            if (chunk) {
                mBasePartition->SetUInt(IndexSID_UL, stream->GetIndexSID());
                AddRepeated(stream, chunk);
                mPendingIndexData = chunk;
            }
        }
    }
    const Length written = WriteEssence(*info, count, maxPartitionSize, endAfter);
    // Streams take turns, one call each; a stream whose input has just
    // ended keeps the turn for the index after its essence.
    if (stream->GetState() != BodyStream::BodyStreamPostBodyIndex)
        SetNextStream();
    return written;
}

bool QEMBodyWriter::WriteIndexPartition(const BodyStreamPtr& stream, bool advanceSprinkled, bool cbrRange)
{
    // An index segment in a body partition of its own, without essence.
    if (mPendingPartition)
        WritePendingPartition();
    mPartitionOpen = false;
    // False from here on means that no index was written, though a partition that was pending
    // before has gone out by then.
    DataChunkPtr chunk = MakeBodyIndex(stream, advanceSprinkled, cbrRange);
    if (!chunk || !mBasePartition)
        return false;
    SetTemplateKey(0x03, 0x04);
    mBasePartition->SetUInt(BodySID_UL, 0);
    mBasePartition->SetUInt64(BodyOffset_UL, 0);
    mBasePartition->SetUInt(IndexSID_UL, stream->GetIndexSID());
    AddRepeated(stream, chunk);
    mPendingIndexData = chunk;
    mPendingPartition = true;
    mPendingGeneric = false;
    if (!WritePendingPartition())
        return false;
    // Closes the partition, so that ContinuesPartition refuses it and following essence gets one
    // of its own.
    mPartitionDone = true;
    mPartitionOpen = false;
    return true;
}

// Writes essence of one stream into the current partition, first writing out the partition if it
// is still pending. For a clip the count and the partition size play no part, and FlushClip
// decides how much is written.
Length QEMBodyWriter::WriteEssence(StreamInfo& info, Length count, Length maxPartitionSize, bool endAfter)
{
    BodyStreamPtr stream = info.Stream;
    QEMGCWriter* gc = dynamic_cast<QEMGCWriter*>(stream->GetGCWriter().get());
    if (!gc)
        return 0;
    gc->SetKAG(stream->GetKAG() ? stream->GetKAG() : mKag, mForceBer4 || stream->GetForceBER4());
    if (!stream->GetIndexManager())
        stream->SetIndexManager(std::make_shared<IndexManager>(stream->GetBodySID(), stream->GetIndexSID()));
    const IndexManagerPtr& index = stream->GetIndexManager();
    Length written = 0;
    if (stream->GetWrapType() == WrappingOption::Clip) {
        if (gc->ClipKLPending && mPendingPartition && !WritePendingPartition())
            return 0;
        mPartitionBodySid = mCurrentBodySid;
        written = gc->FlushClip(stream->GetSource().get(), index, mFastClipWrap);
        if (gc->ClipDone) {
            // Ending the stream and advancing its state is what lets the next call, or the footer,
            // write the index after the essence.
            stream->SetEndOfStream(true);
            stream->Advance();
        }
    } else {
        const std::vector<EssenceSourcePtr>& sources = stream->GetSources();
        while (!sources.empty() && (count == 0 || written < count)) {
            if (info.StopAfter && info.Written >= info.StopAfter)
                break;
            std::vector<DataChunkPtr> data(sources.size());
            for (std::size_t i = 0; i < sources.size(); ++i)
                data[i] = sources[i]->GetEssenceData();
            // The first source decides. Without its data no content package is made: if it is at
            // its end the stream ends, otherwise this call just stops and a later one can go on.
            if (!data[0]) {
                if (sources[0]->EndOfData()) {
                    stream->SetEndOfStream(true);
                    stream->Advance();
                }
                break;
            }
            // Done only once data is at hand, so a call without essence does not leave an empty
            // partition behind.
            if (mPendingPartition && !WritePendingPartition())
                break;
            mPartitionBodySid = mCurrentBodySid;
            // The count before Flush is the zero-based number of the package about to be written.
            // Its offset is offered now, while the stream offset still points at its start; its
            // layout is known only after Flush.
            const Position unit = gc->GetContentPackageCount();
            index->OfferOffset(unit, gc->GetStreamOffset());
            for (std::size_t i = 0; i < sources.size(); ++i)
                gc->AddEssenceData(gc->GetElementID(sources[i].get()), data[i]);
            if (!gc->Flush())
                break;
            // The element offsets give the index segments their delta
            // entries.
            index->OfferLayout(unit, gc->GetLastLayout());
            ++written;
            ++info.Written;
            // A full partition: the next essence starts a new one.
            if (maxPartitionSize > 0 && mFile->Tell() - mPartitionStart >= maxPartitionSize) {
                // The size is checked after whole packages, so a partition can pass the limit:
                // with a limit of 1000 and packages ending 400, 800 and 1200 bytes after its
                // start, it closes after the third.
                mPartitionDone = true;
                break;
            }
        }
    }
    if (endAfter)
        mPartitionDone = true;
    return written;
}

// Writes the index segments still owed, then the footer partition with or without metadata. It
// works once: the state goes from body to footer to done, and a further call returns false.
bool QEMBodyWriter::WriteFooter(bool writeMetadata, bool isComplete)
{
    if (writeMetadata && !mBasePartition)
        return false;
    if (mState == BodyStateBody)
        mState = BodyStateFooter;
    if (mState != BodyStateFooter || !mBasePartition)
        return false;
    if (mPendingPartition)
        WritePendingPartition();
    mPartitionOpen = false;
    // Isolated index segments still owed: of a stream that has ended, and
    // the CBR segment of the last essence partition.
    for (StreamInfo& info : mStreams) {
        const BodyStreamPtr& stream = info.Stream;
        if (!stream)
            continue;
        const BodyStream::StateType state = stream->GetState();
        if (state == BodyStream::BodyStreamPostBodyIndex) {
            // A sprinkled stream keeps its mark here, so its segment in the footer pass below
            // starts from the same unit again.
            WriteIndexPartition(stream, !(stream->GetIndexType() & BodyStream::StreamIndexSprinkled), true);
            stream->Advance();
        } else if (state == BodyStream::BodyStreamBodyWithIndex &&
                   (stream->GetIndexType() & BodyStream::StreamIndexCBRIsolated) && stream->GetIndexManager() &&
                   stream->GetIndexManager()->IsCBR()) {
            WriteIndexPartition(stream, true, true);
        }
    }
    SetTemplateKey(0x03, 0x04);
    mBasePartition->SetUInt(BodySID_UL, 0);
    mBasePartition->SetUInt64(BodyOffset_UL, 0);
    mBasePartition->SetUInt(IndexSID_UL, 0);
    for (StreamInfo& info : mStreams) {
        const BodyStreamPtr& stream = info.Stream;
        if (!stream)
            continue;
        // What remains are the footer types this stream asks for and has not had written. If none
        // remain, its footer bits are cleared and it adds no segment.
        UInt32 types = stream->GetIndexType() & kFooterIndexTypes & ~stream->GetFooterIndexWritten();
        const IndexManagerPtr& manager = stream->GetIndexManager();
        if (!types || !manager) {
            stream->SetIndexType(stream->GetIndexType() & ~kFooterIndexTypes);
            continue;
        }
        IndexTablePtr table = manager->MakeIndex();
        // A sparse index: one segment per body partition, of its first
        // edit unit.
        std::vector<IndexTablePtr> sparse;
        if (manager->IsCBR()) {
            types &= BodyStream::StreamIndexCBRFooter;
            // The index may hold fewer entries than there are packages, so the larger count gives
            // the duration: 0 entries and 250 packages make 250.
            const Position units = std::max<Position>(manager->GetEntryCount(),
                                                      stream->GetGCWriter() ? stream->GetGCWriter()->GetContentPackageCount() : 0);
            table->Duration = types ? units : 0;
        } else if (types & (BodyStream::StreamIndexSprinkled | BodyStream::StreamIndexSprinkledIsolated |
                            StreamIndexRepeated)) {
            // Only the entries after the mark are due, as the earlier ones went into body
            // segments: with the mark at 100 and 120 entries, 20 are added. The full index below
            // starts at 0 instead.
            manager->AddEntriesToIndex(table, stream->GetNextSprinkled(), manager->GetEntryCount());
            stream->SetNextSprinkled(manager->GetEntryCount());
        } else if (types & BodyStream::StreamIndexFullFooter) {
            manager->AddEntriesToIndex(table, 0, manager->GetEntryCount());
        } else if (types & BodyStream::StreamIndexSparseFooter) {
            for (Position unit : stream->GetSparseList()) {
                IndexTablePtr one = manager->MakeIndex();
                if (manager->AddEntriesToIndex(one, unit, unit + 1))
                    sparse.push_back(one);
            }
        }
        // The partition prepared for the stream before this one goes out now, ahead of this
        // stream's segment. The last one prepared stays pending and can become the footer itself.
        if (mPendingPartition)
            WritePendingPartition();
        DataChunkPtr chunk(new DataChunk());
        bool made = types && table->WriteIndex(*chunk);
        for (const IndexTablePtr& one : sparse)
            made = made && one->WriteIndex(*chunk);
        if (made && chunk->Size) {
            mBasePartition->SetUInt(IndexSID_UL, stream->GetIndexSID());
            if (types & StreamIndexRepeated) {
                if (!RepeatedIndexData)
                    RepeatedIndexData.reset(new DataChunk());
                RepeatedIndexData->Append(*chunk);
            } else {
                mPendingIndexData = chunk;
            }
        }
        mPendingPartition = true;
        stream->SetFooterIndexWritten(stream->GetFooterIndexWritten() | types);
    }
    // Where index and metadata must not share, the last segment gets its partition here, before
    // the pending one is turned into the footer.
    if (!mIndexSharesWithMetadata && writeMetadata && mPendingIndexData)
        WritePendingPartition();
    SetTemplateKey(0x04, isComplete ? 0x04 : 0x02);
    mBasePartition->SetUInt(BodySID_UL, 0);
    mBasePartition->SetUInt64(BodyOffset_UL, 0);
    if (FooterIndexFlags & StreamIndexRepeated) {
        mPendingIndexData = RepeatedIndexData;
        // The footer names an IndexSID only if repeated segments exist. When none is set yet, it
        // comes from a stream with repeated indexing, the last such one in the list.
        if (!RepeatedIndexData || !RepeatedIndexData->Size)
            mBasePartition->SetUInt(IndexSID_UL, 0);
        else if (!mBasePartition->GetUInt(IndexSID_UL))
            for (const StreamInfo& info : mStreams)
                if (info.Stream && (info.Stream->GetIndexType() & StreamIndexRepeated))
                    mBasePartition->SetUInt(IndexSID_UL, info.Stream->GetIndexSID());
    } else if (!mPendingIndexData) {
        mBasePartition->SetUInt(IndexSID_UL, 0);
    }
    mPendingPartition = true;
    mPendingFooter = true;
    mPendingMetadata = writeMetadata;
    mPartitionDone = true;
    const bool ok = WritePendingPartition();
    // Set whether or not the write worked, so a failed footer cannot be tried again.
    mState = BodyStateDone;
    if (!ok)
        return false;
    // The random index pack lists the file's partitions, so it can only follow once the footer is
    // in place.
    return !WriteRIPInFooter || mFile->WriteRIP();
}

} // namespace mxflib
