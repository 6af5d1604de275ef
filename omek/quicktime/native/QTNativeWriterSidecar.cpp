// The native movie writer: the sidecar reference movie, written behind the clip by a thread of its own.
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

// Creates the sidecar file and later fills it from a background thread while the client goes on
// appending to the clip. InitSidecar has to succeed first, because the update steps check that
// mSidecar is open. SidecarUpdateControl decides whether an update is due; WriteSidecar then
// copies the tables under mWriteLock and hands the copy to a thread running RunWriteSidecar.
// mSidecarUpdateInProgress keeps updates from overlapping: it is set before the thread starts and
// cleared as the thread's last step. WaitForSidecar joins the thread.
ReturnCode Writer::InitSidecar(const char* movieFileName)
{
    if (!movieFileName) {
        Error(OMEK_QT_SOURCE "Writer::InitSidecar - !pFileName", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    mSidecarName = SidecarName(movieFileName);
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::InitSidecar - sidecar: %s", mSidecarName.c_str());
    if (mSidecarName.empty()) {
        Error(OMEK_QT_SOURCE "Writer::InitSidecar - sidecar.empty()", __LINE__);
        return ReturnCodeUnsupported;
    }
    if (!mSidecar.Create(mSidecarName.c_str(), false)) {
        Error(OMEK_QT_SOURCE "Writer::InitSidecar - UnbufferedIo::Create() failed", __LINE__);
        return ReturnCodeIoFailed;
    }
    return ReturnCodeOk;
}

// The three outputs are cleared before any check, so an error return still leaves them defined;
// the pointers must not be null. ReturnCodeOk with *pUpdate false means that nothing is due.
ReturnCode Writer::SidecarUpdateControl(bool* pUpdate, bool* pIncremental, std::int32_t* pCount, std::int32_t id)
{
    *pUpdate = false;
    *pIncremental = false;
    *pCount = 0;
    if (!mSidecar.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::SidecarUpdateControl - mSidecar.IsOpen() failed", __LINE__);
        return ReturnCodeWrongState;
    }
    if (mFinalSidecarDuration <= 0) {
        Error(OMEK_QT_SOURCE "Writer::SidecarUpdateControl - mFinalSidecarDuration <= 0 ", __LINE__);
        return ReturnCodeWrongState;
    }
    // One track alone paces the updates: the first video track, or the first audio track when
    // there is no video.
    const std::int32_t reference = mVideoIds.mCount > 0 ? mVideoIds.First() : mAudioIds.First();
    if (id != reference || mSidecarUpdateInProgress.load())
        return ReturnCodeOk;
    WriterInput* in = nullptr;
    const ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::FileMetadataUpdateControl - FindInput() failed", rc);
        return ReturnCodeNotFound;
    }
    // Samples per second, divided as double to keep the fraction: 30000 / 1001 gives about 29.97,
    // so the threshold below is about 89.9 and the 90th sample passes it. At exactly 25 per
    // second, 75 samples are not enough and 76 are.
    const double rate = double(in->mTimeScale) / in->mMediaSampleDuration;
    if (mSidecarFullWritten == 0 && in->mMediaSampleWritten > 3 * rate) {
        *pUpdate = true;
        *pCount = mFinalSidecarDuration;
    }
    return ReturnCodeOk;
}

// The caller holds mWriteLock, so the tables cannot change during the copy. A failed allocation
// returns null, and the shared_ptr frees what was already copied.
std::shared_ptr<FileData> Writer::SnapshotTables(std::int32_t reservedFrames) const
{
    std::shared_ptr<FileData> s(new (std::nothrow) FileData());
    if (!s)
        return s;
    s->mMoov.mMvhd = mFileData.mMoov.mMvhd;
    s->mSampleDataOffset = mFileData.mSampleDataOffset;
    s->mSampleDataSize = mFileData.mSampleDataSize;
    s->mMetaDataSize = mFileData.mMetaDataSize;
    s->mSampleDataAtomOffset = mFileData.mSampleDataAtomOffset;
    s->mMetaDataAtomOffset = mFileData.mMetaDataAtomOffset;
    for (const WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        s->mPhysicalChunkCount[id] = mFileData.mPhysicalChunkCount[id];
        s->mHighestChunkIndex[id] = mFileData.mHighestChunkIndex[id];
        s->mBlackDataOffset[id] = mFileData.mBlackDataOffset[id];
        // The highest index counts from zero, hence the + 1; an index of -1 gives 0 chunks and
        // skips the copy.
        const std::int32_t chunks = mFileData.mHighestChunkIndex[id] + 1;
        if (mFileData.mpChunkIndex[id] && chunks > 0) {
            s->mpChunkIndex[id].reset(new (std::nothrow) std::int64_t[std::size_t(chunks)]);
            if (!s->mpChunkIndex[id])
                return nullptr;
            std::copy_n(mFileData.mpChunkIndex[id].get(), chunks, s->mpChunkIndex[id].get());
            s->mChunkIndexSize[id] = chunks * 8;
        }
        const auto& stsc = mFileData.mStbl[id].mStsc;
        // Leaves spare, zeroed entries beyond those in use: with 5 entries and 1800 reserved
        // frames, room is 1802.
        const std::int32_t room = std::max(stsc.mEntries, reservedFrames) + 2;
        s->mStbl[id].mStsc.mpData.reset(new (std::nothrow) StscEntry[std::size_t(room)]());
        if (!s->mStbl[id].mStsc.mpData)
            return nullptr;
        if (stsc.mEntries > 0)
            std::copy_n(stsc.mpData.get(), stsc.mEntries, s->mStbl[id].mStsc.mpData.get());
        s->mStbl[id].mStsc.mEntries = stsc.mEntries;
        s->mStbl[id].mStsc.mAllocated = room;
        // The table size is in bytes, four per sample. Taking the smaller count keeps the copy
        // inside the source table: 100 samples written but 320 bytes held copies 80.
        const std::int32_t sizes = std::min(in.mMediaSampleWritten, mFileData.mSampleSizeBytes[id] / 4);
        if (mFileData.mpSampleSize[id] && sizes > 0) {
            s->mpSampleSize[id].reset(new (std::nothrow) std::int32_t[std::size_t(sizes)]);
            if (!s->mpSampleSize[id])
                return nullptr;
            std::copy_n(mFileData.mpSampleSize[id].get(), sizes, s->mpSampleSize[id].get());
            s->mSampleSizeBytes[id] = sizes * 4;
        }
    }
    return s;
}

// ReturnCodeOk means that the update was started or skipped, not that it was written; a failure in
// the thread is only logged. Calls must not overlap, as the flag is tested and set in separate
// steps.
ReturnCode Writer::WriteSidecar(bool incremental, std::int32_t count, std::int32_t duration)
{
    if (!mSidecar.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::WriteSidecar - !mSidecar.IsOpen()", __LINE__);
        return ReturnCodeWrongState;
    }
    if (mSidecarUpdateInProgress.load()) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSidecar - mSidecarUpdateInProgress - update omitted", 0);
        return ReturnCodeOk;
    }
    // A finished thread stays joinable until joined, and assigning a new std::thread over a
    // joinable one terminates the process.
    if (mSidecarThread.joinable())
        mSidecarThread.join();
    // From here each failing return must clear the flag again, or all later updates would be
    // skipped.
    mSidecarUpdateInProgress = true;
    std::int32_t longest = 0;
    ReturnCode rc = FindLongestTrack(&longest);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSidecar - FindLongestTrack() failed", rc);
        mSidecarUpdateInProgress = false;
        return rc;
    }
    std::shared_ptr<FileData> snapshot;
    AtomizerState state;
    {
        // The thread works on a copy of the tables as they stand now; the
        // client's thread goes on appending to its own.
        std::lock_guard<std::recursive_mutex> lock(mWriteLock);
        snapshot = SnapshotTables(count);
        // Taken under the same lock as the snapshot, so both describe the same moment.
        state = MakeAtomizerState();
    }
    if (!snapshot) {
        Error(OMEK_QT_SOURCE "Writer::WriteSidecar - !p_thread", __LINE__);
        mSidecarUpdateInProgress = false;
        return ReturnCodeOutOfMemory;
    }
    state.mpFileData = snapshot.get();
    try {
        // std::thread copies its arguments, so the thread's own shared_ptr keeps the tables alive
        // behind the raw pointer in state. The writer is passed as a bare this and must outlive
        // the thread.
        mSidecarThread = std::thread(&Writer::RunWriteSidecar, this, incremental, count, duration, snapshot, state);
    } catch (...) {
        Error(OMEK_QT_SOURCE "Writer::WriteSidecar - !p_thread", __LINE__);
        mSidecarUpdateInProgress = false;
        return ReturnCodeOutOfMemory;
    }
    return ReturnCodeOk;
}

// Thread body. The incremental flag is only logged; count and duration are what reach
// WriteFileMetadata.
void Writer::RunWriteSidecar(bool incremental, std::int32_t count, std::int32_t duration,
                             std::shared_ptr<FileData> snapshot, AtomizerState state)
{
    const std::int64_t start = OmekLog::Counter();
    Trace(OMEK_QT_SOURCE "Writer::RunWriteSidecar - issuing sidecar update...", 0);
    Trace(OMEK_QT_SOURCE "Writer::RunWriteSidecar - incremental", incremental ? 1 : 0);
    if (mSidecar.IsOpen()) {
        QemCore::Blob blob;
        std::int64_t offset = 0;
        const ReturnCode rc = WriteFileMetadata(blob, offset, mSidecar, state, count, duration);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::RunWriteSidecar - WriteFileMetadata() failed", rc);
    } else
        Error(OMEK_QT_SOURCE "Writer::RunWriteSidecar - !mSidecar.IsOpen()", __LINE__);
    // Gives up this thread's share of the tables; state.mpFileData must not be used after this.
    snapshot.reset();
    GlobalOmekLog.Stamp(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::RunWriteSidecar - sidecar update done", start);
    mSidecarUpdateInProgress = false;
}

// Joins even when the flag is already clear, since a finished thread still needs it. Does nothing
// if no thread was started or it was already joined.
void Writer::WaitForSidecar()
{
    if (mSidecarUpdateInProgress.load())
        Trace(OMEK_QT_SOURCE "Writer::Finish - waiting for sidecar update to finish...", 0);
    if (mSidecarThread.joinable()) {
        mSidecarThread.join();
        Trace(OMEK_QT_SOURCE "Writer::Finish - done waiting for sidecar update.", 0);
    }
}

}  // namespace Native
}  // namespace QemQuickTime
