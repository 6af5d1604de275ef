// QemQuickTime::Native::Reader reads QuickTime movies without the SDK: Init
// parses the movie, turns every video, sound, timecode and caption track
// into an output, creates the decoders compressed video needs and resolves
// media kept in other files (only with qt_enable_reference_movies, and only
// inside the movie's folder tree). GetSamples maps timeline samples through
// the edit list and the time-to-sample table (EditListHandler) onto runs of
// physical samples and reads them with 4096-byte aligned unbuffered I/O,
// straight into the caller's buffer when a run lies in one chunk and fits
// (the data then starts at the returned data offset).
//
// Past the end of a track, sound is padded with silence and timecode is
// extrapolated from the first timecode sample; timecode samples are
// delivered as BCD timecode words, caption samples as their payload.
//
// The reader also serves the long-GOP MPEG-2 decoder as its frame reader.
// One caller at a time.
#pragma once

#include "omek/io/FrameReaderI.h"
#include "omek/quicktime/QTReadAhead.h"
#include "omek/quicktime/QTReader.h"
#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"

#include <cstdint>
#include <memory>

namespace QemQuickTime {
namespace Native {

class Reader;

// Maps timeline samples onto physical samples of one track. Short-lived:
// one per GetSamples call; keeps no state.
class EditListHandler {
public:
    struct EditHit {
        std::int32_t mIndex = 0;
        std::int32_t mStart = 0;
        EditListEntry mEntry;
    };
    struct SttsHit {
        std::int32_t mIndex = 0;
        std::int32_t mStart = 0;
        std::int64_t mSamplesBefore = 0;
        std::uint32_t mSampleCount = 0;
        std::uint32_t mSampleDuration = 0;
    };

    EditListHandler(FileData* fileData, Reader* reader) : mpFileData(fileData), mpReader(reader) {}

    double TimelineSampleOffsetToMovieTime(std::int32_t id, std::int64_t sample);
    ReturnCode FindMovieTimeInElst(EditHit* hit, std::int32_t id, double movieTime);
    std::int32_t MovieTimeToMediaTime(EditHit* hit, std::int32_t id, double movieTime);
    ReturnCode FindMediaTimeInStts(SttsHit* hit, std::int32_t id, std::int32_t mediaTime);
    std::int64_t MediaTimeToPhysicalSampleOffset(SttsHit* hit, std::int32_t id, std::int32_t mediaTime);
    ReturnCode LookUp(std::int64_t* physical, std::int32_t* run, bool* oneByOne, std::int32_t id,
                      std::int64_t sampleOffset, std::int32_t samples);
    ReturnCode GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                          std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset, std::int32_t samples);
    // All audio outputs of a range at once: the whole request must be one
    // run of rate 1 of the track id (the first audio output).
    ReturnCode GetBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                              std::int32_t samples);

private:
    // The edit list of a track; a track without one reads as one edit of
    // rate 1 over the whole media (the atom is optional).
    const EditListEntry* Edits(std::int32_t id, std::int32_t* count);
    // Of a sound track: how many of the timeline samples n .. n + count - 1,
    // from n on, have no stored sound behind them (they lie past the last
    // edit, in an empty edit, or past the last stored sample of a media
    // edit); 0 when sample n has.
    std::int32_t SilentRun(std::int32_t id, std::int64_t n, std::int32_t count);
    // The media time the track's time-to-sample table covers.
    std::int64_t StoredMediaTime(std::int32_t id) const;

    FileData* mpFileData;
    Reader* mpReader;
    EditListEntry mWholeTrack;
};

class Reader : public QemQuickTime::Reader, public QemCore::UnbufferedIo, public Omek::FrameReaderI {
public:
    Reader();
    ~Reader() override;

    ReturnCode Init(const char* path, const char* options) override;
    ReturnCode GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                          std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                          std::int32_t samples) override;
    ReturnCode GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                          std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset, std::int32_t samples,
                          const Control* control) override;
    ReturnCode GetCodeStreamTimeCode(std::uint32_t* timeCode, std::int32_t id, std::int64_t sample,
                                     std::int32_t argument) override;
    int GetPixelType(const SampleDescription& description) override;

    // Bulk audio: whether a range of timeline samples can be read for all
    // audio outputs with one aligned read per chunk group (0 yes, 13 no),
    // and the read itself into interleaved 32-bit samples (the channels of
    // the first audio output first). The aligned region last read stays in
    // the bulk scratch, so a repeated range reads nothing from the file.
    ReturnCode IsBulkReadingAvailable(std::uint32_t majorType, std::int64_t sampleOffset,
                                      std::int32_t samples) override;
    ReturnCode GetBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::uint32_t majorType, std::int64_t sampleOffset,
                              std::int32_t samples) override;
    ReturnCode GetBulkSamplesInternal(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                      std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                                      std::int32_t samples);
    ReturnCode ReadBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                               std::int32_t* framesRead, std::int32_t allocated, std::int64_t sampleOffset,
                               std::int32_t samples);
    // Bytes read from the file into the bulk scratch so far (tests).
    std::int64_t BulkBytesRead() const { return mBulkBytesRead; }

    static ReturnCode IsFormatSupported(const SampleDescription& description);
    static bool IsSupportedMultiEssenceFormat(std::uint32_t mediaType, const SampleDescription& description,
                                              const SampleDescription& first);
    ReturnCode CreateDecoder(std::int32_t id, std::int32_t index);
    ReturnCode CreateAggregateMediaProperties(std::int32_t id);

    ReturnCode GetSamplesInternal(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                  std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                                  std::int32_t samples);
    ReturnCode ReadSamples(std::uint8_t* target, std::int32_t* filled, std::int32_t* dataOffset,
                           std::int32_t* samplesFilled, std::int32_t allocated, std::int32_t id,
                           std::int64_t sampleOffset, std::int32_t samples);
    ReturnCode TimeCodeSampleToBcd(std::uint32_t* out, std::int32_t allocated, std::int32_t frame, std::int32_t id,
                                   const SampleDescription& description);
    ReturnCode ExtrapolateTimeCode(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                   std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset);

    // Frame reader of the long-GOP MPEG-2 decoder: coded picture frame (from
    // 0) at the buffer start; 0 on failure.
    int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) override;
    std::int64_t GetFrameCount() override;

    FileData* GetFileData() const { return mpFileData.get(); }
    // The reads started ahead of the callers and served from them (tests,
    // benchmarks).
    const ReadAhead& GetReadAhead() const { return mReadAhead; }

private:
    ReturnCode InitTrack(std::int32_t id, const char* path);
    // One pass of ReadSamples that reads for itself: data bytes from skip
    // bytes into the chunk at chunk, straight into the caller's buffer when
    // the request lies in one chunk and fits (the data then starts at the
    // data offset), else through the read scratch; bytes: those delivered.
    ReturnCode ReadRegion(std::uint8_t* target, std::int32_t* filled, std::int32_t* dataOffset,
                          std::int32_t allocated, std::int32_t id, std::int64_t chunk, std::int64_t skip,
                          std::int64_t data, bool spansChunks, std::int64_t* bytes);
    // Starts reading the samples of track id from sample on, ahead of reads
    // that follow one another (requestBytes: the latest request's size).
    void ReadAheadFrom(std::int32_t id, std::int64_t sample, std::int64_t requestBytes);

    // One group of bulk audio: per audio output its chunk's offset and the
    // frames before sample frame s in it; the frames of the group from s
    // (at most the count asked for) and the region of their bytes.
    struct BulkGroup {
        std::int64_t chunk[mConstMaxOutputCount + 1] = {};
        std::int32_t before[mConstMaxOutputCount + 1] = {};
        std::int32_t frames = 0;
        std::int64_t start = 0, end = 0;
    };
    // log: failures are logged (the reads' own lookups) or only returned
    // (the lookups of reads ahead).
    ReturnCode FindBulkGroup(BulkGroup* group, std::int64_t s, std::int32_t count, bool log);
    void ReadBulkAheadFrom(std::int64_t s, std::int32_t count);

    std::unique_ptr<Parser> mpParser;
    std::unique_ptr<FileData> mpFileData;
    QemCore::Blob mReadScratch;
    QemCore::Blob mSampleScratch;
    QemCore::Blob mSampleSizeScratch;
    std::int32_t mVideoOutputId = 0;
    std::int32_t mAudioOutputIds[mConstMaxOutputCount + 1] = {};
    std::int32_t mAudioOutputCount = 0;
    QemCore::Blob mBulkScratch;
    std::int64_t mBulkScratchOrigin = -1;
    std::int64_t mBulkScratchLength = 0;
    std::int64_t mBulkBytesRead = 0;
    std::shared_ptr<QemCore::UnbufferedIo> mIo[mConstMaxOutputCount + 1];
    // Per track: the first sample of the latest read and the one after it.
    std::int64_t mFirstRead[mConstMaxOutputCount + 1] = {};
    std::int64_t mNextRead[mConstMaxOutputCount + 1] = {};
    std::int64_t mBulkNext = 0;  // the sample after the latest bulk read
    // Last: its reads in flight end before anything they fill goes.
    ReadAhead mReadAhead;
};

}  // namespace Native
}  // namespace QemQuickTime
