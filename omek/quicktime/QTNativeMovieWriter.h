// QemQuickTime::Native::Writer writes a QuickTime movie itself, with
// unbuffered page-aligned I/O. Each track's samples gather in a chunk buffer;
// a complete chunk is written in one aligned write and recorded in the
// track's tables. Two layouts exist:
//  - append: chunks follow each other in the order they complete, all audio
//    tracks of one chunk group written together from one shared buffer;
//  - slot (modification, sidecar): the sample data is a row of interleave
//    groups with one fixed slot per track, so that a chunk can be rewritten
//    in place and the place of chunks not yet written is known in advance.
// Finish writes the movie atom (in the reserved area in front when every
// track announced its sample count and the atom fits, else behind the sample
// data) and the size of the sample data atom. For ProRes video a sidecar
// reference movie (".ref.mov") describes the clip while it is still being
// written; a thread of its own writes it from a snapshot of the tables.
#pragma once

#include "omek/quicktime/QTNativeAtomizer.h"
#include "omek/quicktime/QTWriter.h"
#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OmekCallback;

namespace QemQuickTime {
namespace Native {

class Writer : public QemQuickTime::Writer {
public:
    Writer();
    ~Writer() override;

    std::int32_t GetInputCount() override;
    ReturnCode AddInput(Input input, std::int32_t* pId) override;
    ReturnCode ClearInputList() override;
    ReturnCode Init(const char* fileName, const char* options) override;
    ReturnCode AddSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, const void* pBuffer,
                          std::int32_t bytes) override;
    ReturnCode PreviewSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, void* pBuffer,
                              std::int32_t allocated, std::int32_t* pResult) override;
    ReturnCode GetInputProperty(std::int32_t id, InputProperty property, std::int32_t* pValue) override;
    ReturnCode GetNumberOfExpectedAudioSamples(std::int32_t id, std::int64_t sampleOffset,
                                               std::int32_t* pSamples) override;
    ReturnCode Finish() override;
    bool IsChunkDue(std::uint32_t mediaType) override;
    void EncoderCallback(const void* pBuffer, std::int32_t size) override;
    bool SetBypassCodecContext(bool bypass, const OmekWrapContext* context) override;
    bool SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target) override;

    // 0 for the formats the native writer writes: '2vuy', 'v210', 'RGBA',
    // 'sowt', 'in24', 'in32', and the formats of the encoder adapter.
    static ReturnCode IsFormatSupported(std::uint32_t fourCC);

    // Puts an encoder in place of the built-in adapter (before Init).
    void SetEncoder(std::unique_ptr<Encoder> encoder);
    // What an atom builder copies of the writer now.
    AtomizerState MakeAtomizerState() const;
    const FileData& GetFileData() const { return mFileData; }
    const AtomLocationTable& GetAtomLocations() const { return mAtomLocations; }
    // True while a sidecar update runs.
    bool IsSidecarUpdateInProgress() const { return mSidecarUpdateInProgress.load(); }
    // The most samples an encoder is given to catch up in Finish, in steps
    // of 50 ms (10 by default).
    std::int32_t mEncoderWaitSteps = 10;

private:
    friend class Atomizer;

    ReturnCode ValidateInput(const WriterInput& input);
    ReturnCode FindInput(std::int32_t id, WriterInput** ppInput);
    ReturnCode FindInputByType(std::uint32_t mediaType, WriterInput** ppInput);
    ReturnCode InitChunks();
    ReturnCode InitVideoChunk(WriterInput& input, std::int32_t& groupOffset);
    // Opens the encoder of a compressed video track and sets its chunking
    // from the encoder's frame sizes; *pBytes: the chunk's size.
    ReturnCode InitEncodedVideoChunking(WriterInput& input, std::int64_t* pBytes);
    ReturnCode InitAudioChunk(WriterInput& input, std::int32_t& groupOffset);
    // A timecode or caption track without its own chunking takes the chunking
    // of the track it follows (withLimit: also its samples-per-chunk limit),
    // else one sample a chunk; FindInput's code when that track is missing.
    ReturnCode FollowChunking(WriterInput& input, bool withLimit);
    ReturnCode InitTimeCodeChunk(WriterInput& input, std::int32_t& groupOffset);
    // A track of unknown length puts the movie's sample tables at the end;
    // else its tables join the estimate (one table entry per chunk of
    // samplesPerChunk samples).
    void EstimateSampleTables(const WriterInput& input, std::int64_t samplesPerChunk);
    ReturnCode InitClosedCaptionChunk(WriterInput& input, std::int32_t& groupOffset);
    ReturnCode AllocateChunk(WriterInput& input, std::int32_t bytes, std::int32_t& groupOffset, const char* text);
    ReturnCode InitChunkIndices();
    ReturnCode InitFile(const char* fileName);
    ReturnCode WriteFreeSpaceHeader(QemCore::Blob& blob, std::int64_t& fileOffset, std::int64_t size,
                                    QemCore::UnbufferedIo& io);
    ReturnCode MakeBlack(void* pBuffer, std::int32_t allocated, std::uint32_t fourCC);

    // The stages of AddSamples: the checks of a delivery against its input,
    // the sample taken into the track's chunk by its media type (*pDone: the
    // delivery ends there, as when the video goes to the encode target), and
    // the sidecar's update after it.
    ReturnCode CheckDelivery(const WriterInput& input, std::int64_t sampleOffset, std::int32_t samples);
    ReturnCode DeliverSample(WriterInput& input, std::int64_t sampleOffset, std::int32_t samples, const void* pBuffer,
                             std::int32_t* pBytes, std::unique_lock<std::recursive_mutex>& guard, bool* pSkipWrite,
                             bool* pDone);
    ReturnCode DeliverSound(WriterInput& input, const void* pBuffer, std::int32_t bytes, bool* pSkipWrite);
    ReturnCode DeliverTimeCode(WriterInput& input, std::int64_t sampleOffset, const void* pBuffer,
                               std::int32_t* pBytes, bool* pSkipWrite);
    ReturnCode DeliverUncompressedVideo(WriterInput& input, std::int32_t samples, const void* pBuffer,
                                        std::int32_t bytes, bool* pDone);
    ReturnCode DeliverEncodedVideo(WriterInput& input, std::int64_t sampleOffset, const void* pBuffer,
                                   std::int32_t bytes, bool* pSkipWrite, bool* pDone);
    void UpdateSidecarAfterDelivery(const WriterInput& input);
    // Copies a sample into the track's chunk buffer (refused when larger).
    ReturnCode CopyIntoChunk(std::int32_t id, const void* pBuffer, std::int32_t bytes);
    ReturnCode AddVideoSampleToChunk(WriterInput& input, std::int64_t sampleOffset, const void* sample,
                                     std::int32_t bytes, bool* pSkipWrite);
    ReturnCode AddTimeCodeSampleToChunk(WriterInput& input, std::int64_t sampleOffset, const void* sample,
                                        std::int32_t bytes, bool* pSkipWrite);
    ReturnCode AddClosedCaptionSampleToChunk(WriterInput& input, std::int64_t sampleOffset, const void* sample,
                                             std::int32_t bytes, bool* pSkipWrite);
    ReturnCode CreateTimeCodeSampleFromBcdTimeCode(std::int32_t id, std::uint32_t bcd, std::int32_t* pSample);
    ReturnCode WriteCachedChunk(WriterInput& input, std::int64_t sampleOffset, std::int32_t samples,
                                std::int32_t bytes);
    ReturnCode WriteSamples(WriterInput& input, std::int64_t sampleOffset, std::int32_t samples,
                            const void* pBuffer, std::int32_t bytes);
    ReturnCode WriteBytes(WriterInput& input, const void* pBuffer, std::int32_t bytes, std::int64_t position,
                          std::int32_t* pWritten);
    ReturnCode ReadBytes(WriterInput& input, void* pBuffer, std::int32_t bytes, std::int64_t position,
                         std::int32_t* pRead);
    ReturnCode ResetChunk(WriterInput& input);
    ReturnCode UpdateMetadata(WriterInput& input, std::int32_t bytesWritten, std::int32_t samples);
    ReturnCode UpdateVideoSampleMetadata(WriterInput& input, std::int64_t sampleOffset, const void* pSample,
                                         std::int32_t bytes);
    ReturnCode GetChunkIndexFromSampleOffset(WriterInput& input, std::int64_t sampleOffset,
                                             std::int32_t* pChunkIndex);
    ReturnCode GetNextFileOffset(WriterInput& input, std::int64_t* pOffset);
    ReturnCode GetFileOffsetFromSampleOffset(WriterInput& input, std::int64_t sampleOffset, std::int64_t* pOffset,
                                             bool* pModified);
    ReturnCode PrimeAudioDiskStorage(WriterInput& input, std::int64_t videoSampleOffset);
    ReturnCode GetNumberOfAudioSamplesForChunk(WriterInput& input, std::int32_t chunkIndex, std::int32_t* pSamples);
    ReturnCode IsDataAvailable(WriterInput& input, std::int64_t sampleOffset, bool* pAvailable,
                               std::int64_t* pFileOffset);
    // Erases the movie atom of a reopened file before a write would
    // overwrite it (a file whose movie atom lies behind its sample data).
    // False (logged) when the old movie atom that a chunk would overwrite
    // cannot be read or moved; the file is then left as it was.
    bool EraseOldMovieAtomBefore(std::int64_t position, std::int32_t bytes);

    ReturnCode WriteSampleDataHeader(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io);
    ReturnCode UpdateAtomSize(QemCore::Blob& blob, std::int64_t offset, std::uint32_t type, bool wide,
                              std::int64_t size, QemCore::UnbufferedIo& io);
    ReturnCode WriteFileMetadata(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io,
                                 const AtomizerState& state, std::int32_t reservedFramesA,
                                 std::int32_t reservedFramesB);
    ReturnCode WriteTrackMetadata(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io,
                                  std::int32_t id, Atomizer& atomizer, std::int64_t moovStart, bool sidecar);
    // The bytes WriteFileMetadata would write for the state (-1 on failure).
    std::int64_t MovieAtomSize(const AtomizerState& state);
    ReturnCode UpdateFileDuration(const std::string& fileName, std::int64_t fileOffset, bool isSidecar);
    ReturnCode FindLongestTrack(std::int32_t* pId);

    // The stages of Finish: each track's last chunks (an asynchronous
    // encoder drained first; *pResult takes a frame it lost), where the
    // sample data ends, where the movie atom goes (true: behind the sample
    // data), the movie atom with the free space around it, and the size of
    // the sample data atom.
    ReturnCode FlushTracks(ReturnCode* pResult);
    ReturnCode DrainEncoder(WriterInput& in, ReturnCode* pResult);
    ReturnCode WriteLastChunks(WriterInput& in);
    ReturnCode SampleDataEnd(std::int64_t* pEnd);
    bool PlaceMovieAtom(const AtomizerState& state, std::int64_t end);
    ReturnCode WriteClosingMetadata();
    ReturnCode CloseSampleDataAtom(QemCore::Blob& blob, bool atEnd);

    ReturnCode InitSidecar(const char* movieFileName);
    ReturnCode SidecarUpdateControl(bool* pUpdate, bool* pIncremental, std::int32_t* pCount, std::int32_t id);
    ReturnCode WriteSidecar(bool incremental, std::int32_t count, std::int32_t duration);
    void RunWriteSidecar(bool incremental, std::int32_t count, std::int32_t duration,
                         std::shared_ptr<FileData> snapshot, AtomizerState state);
    // A copy of the tables the sidecar movie is built from.
    std::shared_ptr<FileData> SnapshotTables(std::int32_t reservedFrames) const;
    void WaitForSidecar();
    bool SlotLayout() const { return mModify || mWriteForcedCbr; }

    bool mInitialized = false;
    bool mMetaDataAtEnd = false;
    bool mDirty = false;
    bool mFinishTried = false;  // Finish ran: a writer that failed to finish does not try again as it goes
    bool mModifying = false;
    bool mBulkAudio = true;
    bool mWriteForcedCbr = false;
    std::int32_t mInstance = 0;
    std::int32_t mLongestTrackId = 0;
    struct IdList {
        std::int32_t mCount = 0;
        std::int32_t mIds[QEM_QUICKTIME_TRACK_LIMIT] = {};
        void Add(std::int32_t id)
        {
            if (mCount < QEM_QUICKTIME_TRACK_LIMIT)
                mIds[mCount++] = id;
        }
        std::int32_t First() const { return mCount > 0 ? mIds[0] : 0; }
    } mVideoIds, mAudioIds, mTimeCodeIds, mCaptionIds;
    std::int32_t mNextInputId = 1;
    std::int32_t mInterleaveGroupSize = 0;
    std::int32_t mChunkSize[TrackSlots] = {};
    std::int32_t mChunkGroupOffset[TrackSlots] = {};
    struct ChunkBuffer {
        std::uint8_t* p = nullptr;
        std::size_t bytes = 0;
    } mChunk[TrackSlots];
    std::int32_t mChunkCachedSamples[TrackSlots] = {};
    std::int32_t mChunkCachedBytes[TrackSlots] = {};
    std::int64_t mChunkFirstSampleOffset[TrackSlots] = {};
    std::int32_t mChunkCachedSamplesLimit[TrackSlots] = {};
    ChunkBuffer mBulkAudioBuffer;
    std::int32_t mBulkAudioSize = 0;
    std::int32_t mBulkAudioBytes[TrackSlots] = {};
    std::int32_t mBulkAudioFill = 0;
    std::int32_t mBulkAudioDeliveries = 0;
    std::int64_t mMetaDataEstimate = 0;
    const std::int32_t mMetaDataReserve = 102400;
    const std::int32_t mSampleDataHeaderSize = 4096;
    const std::int32_t mChunkOffsetEntrySize = 8;
    FileData mFileData;
    Parser mParser;
    QemCore::Blob mScratch;
    struct {
        std::int32_t mBytes = 0;
        std::int64_t mSampleOffset = 0;
    } mPending;
    std::unique_ptr<Encoder> mEncoder;
    std::recursive_mutex mWriteLock;
    QemCore::Blob mEncoderCallbackHeaderCache;
    std::shared_ptr<OmekCallback> mEncodeVideoTo;
    std::int64_t mDebugLastFileOffset = -1;
    AtomLocationTable mAtomLocations;
    QemCore::UnbufferedIo mMovie;
    QemCore::UnbufferedIo mSidecar;
    std::string mFileName;
    std::vector<WriterInput> mInputs;
    // The first failure of an asynchronous encoder's delivery, reported by
    // the next AddSamples or Finish.
    ReturnCode mEncoderFailure = ReturnCodeOk;
    // The movie atom of a reopened file, kept until the new one is written
    // or a chunk write reaches it.
    std::int64_t mOldMoovOffset = -1;
    std::int32_t mOldMoovSize = 0;
    bool mModifyRefused = false;  // a chunk could not keep the old movie atom: nothing more is written
    bool mWriteFailed = false;    // a write of the movie file failed: its movie atom is not written

    std::atomic<bool> mSidecarUpdateInProgress{false};
    std::int32_t mSidecarFullWritten = 0;
    std::int32_t mSidecarFullCount = 0;
    std::thread mSidecarThread;
    std::string mSidecarName;
};

// Page-aligned memory of the writer's chunk buffers, and the copy that moves
// sample data into them.
void Sse2CopyMemory(void* destination, const void* source, std::size_t bytes);

}  // namespace Native
}  // namespace QemQuickTime
