// The close of a kit file: what still waits goes to the file, the flush
// thread ends, essence that could not go in fails the file, and behind the
// essence come the footer partition with the index table, the random
// index pack and, over the header's reserved room, the final metadata.
#include "platform/sdk/vivev/MxfTkFile.h"

#include "platform/mxflib/ULMap.h"
#include "platform/sdk/vivev/MxfTkKit.h"

#include <cstdio>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

namespace {

const char* const kCloseEntry = "I_mxf_file::close";

}  // namespace

// What still waits for the rest of its package goes as it is; the flush
// thread writes what is queued and ends.
void KitFile::StopWriting()
{
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        Assemble(true);
        mClosed = true;
        mStop = true;
        mQueueChanged.notify_all();
    }
    if (mThread.joinable())
        mThread.join();
    if (mMaterial)
        mMaterial->Attach(nullptr);
}

// Essence that came after its edit unit had gone without it, or that has
// no picture to go with, is not in the file: the file fails.
void KitFile::FailLostEssence()
{
    if (!mHeaderWritten)
        return;
    for (std::size_t i = 0; i < mStreams.size(); ++i) {
        if (mStreams[i].late <= 0)
            continue;
        char text[256];
        std::snprintf(text, sizeof text,
                      "%lld %s of stream %zu came after their edit units had been written without them and are "
                      "not in the file",
                      static_cast<long long>(mStreams[i].late), mStreams[i].sound ? "bytes" : "ANC elements", i);
        Error(__LINE__, kCloseEntry, text);
        mFailed = true;
    }
    if (mLeftOut > 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%lld ANC elements have no picture to go with and are not in the file",
                      static_cast<long long>(mLeftOut));
        Error(__LINE__, kCloseEntry, text);
        mFailed = true;
    }
}

// The length of the clip-wrapped element, now that it is known.
bool KitFile::WriteClipLength()
{
    if (mClipLengthAt <= 0 || mStreams.empty())
        return true;
    if (mFile->Seek(mClipLengthAt) && mFile->WriteBER(mxflib::UInt64(mStreams[0].bytes), 9) && mFile->SeekEnd())
        return true;
    Error(__LINE__, kCloseEntry, "the length of the clip-wrapped essence cannot be written");
    return false;
}

// The footer partition with the index table, and the random index pack.
bool KitFile::WriteFooter(const mxflib::PartitionPtr& footer)
{
    mxflib::DataChunkPtr index;
    if (footer) {
        index = IndexSegment(mIndexedUnits);
        if (index)
            footer->SetUInt(mxflib::IndexSID_UL, 2);
    }
    if (!footer || !mFile->WritePartition(footer, true, index) || !mFile->WriteRIP()) {
        Error(__LINE__, kCloseEntry, "the footer cannot be written");
        return false;
    }
    return true;
}

// The body partition pack gets the labels of the essence written, and the
// header the final metadata, closed and complete, in the room kept for it.
bool KitFile::WriteFinalHeader(const mxflib::PartitionPtr& footer)
{
    bool ok = true;
    if (!RelabelBody()) {
        Error(__LINE__, kCloseEntry, "the body partition pack cannot be given the essence container labels");
        ok = false;
    }
    if (mIdentificationAt > 0)
        PlaceIdentification();
    mxflib::PartitionPtr header = BuildPartition("ClosedCompleteHeaderPartition", true);
    if (header) {
        header->SetInt64(mxflib::ThisPartition_UL, 0);
        header->SetInt64(mxflib::FooterPartition_UL, footer->GetInt64(mxflib::ThisPartition_UL));
        header->SetInt64(mxflib::HeaderByteCount_UL, mHeader->GetInt64(mxflib::HeaderByteCount_UL));
    }
    if (!header || !mFile->ReWritePartition(header)) {
        Error(__LINE__, kCloseEntry, "the final header metadata does not fit the header partition");
        ok = false;
    }
    return ok;
}

bool KitFile::close()
{
    if (mClosed)
        return !mFailed;
    StopWriting();
    FailLostEssence();
    if (!mHeaderWritten) {
        // Essence taken for a file that was never flushed is lost: say so.
        if (!mQueue.empty()) {
            Error(__LINE__, kCloseEntry, "essence was written to a file that was never flushed");
            PackagesQueued(-static_cast<int>(mQueue.size()));
            mQueue.clear();
            mFailed = true;
        }
        return !mFailed;
    }
    // No essence came: the header goes in now, with what the streams said.
    if (mHeaderPending) {
        mHeaderPending = false;
        if (!WriteHeader())
            mFailed = true;
    }
    std::lock_guard<std::mutex> guard(mFileLock);
    if (!mFile || !mHeader) {
        mFailed = true;
        return false;
    }
    bool ok = !mFailed;
    ok = WriteClipLength() && ok;
    const mxflib::PartitionPtr footer = BuildPartition("CompleteFooterPartition", true);
    if (WriteFooter(footer))
        ok = WriteFinalHeader(footer) && ok;
    else
        ok = false;
    if (!mFile->Close()) {
        Error(__LINE__, kCloseEntry, "the file cannot be closed");
        ok = false;
    }
    mFailed = !ok;
    return ok;
}

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
