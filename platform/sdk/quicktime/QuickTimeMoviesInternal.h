// Records behind the opaque references of QuickTimeMovies.h, shared by the
// reading and the writing half of the layer. Not for callers.
#pragma once

#include "platform/sdk/quicktime/QuickTimeMovies.h"
#include "platform/ffio/LayerAvio.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;
struct AVCodecParameters;
struct AVPacket;

namespace QtLayer {

// The first edits of a 'trak' and the movie header, as the atom walk finds
// them (times of the edit list in movie units, media time in media units).
struct EditInfo {
    bool present = false;
    std::int32_t editCount = 0;
    TimeValue64 emptyDuration = 0;      // movie units before the first media edit
    TimeValue64 firstDuration = 0;      // movie units of the first media edit
    TimeValue64 mediaTime = 0;          // media time the first media edit starts at
    std::int32_t rate = 0x10000;
    TimeValue64 trackDuration = -1;     // 'tkhd' duration, movie units
    // Every entry of the 'elst', in order (media time -1: an empty edit).
    struct Entry {
        TimeValue64 duration = 0;       // movie units
        TimeValue64 mediaTime = 0;      // media units
        std::int32_t rate = 0x10000;
    };
    std::vector<Entry> entries;
};
struct MovieHeaderInfo {
    bool present = false;
    TimeScale timeScale = 0;
    TimeValue64 duration = 0;
    std::vector<EditInfo> tracks;       // in 'trak' order
};
// Walks the atoms of a movie file image ('moov', 'mvhd', 'trak', 'tkhd',
// 'edts', 'elst'); false when no movie header was found. Bounded by the
// bytes given; never reads outside them.
bool ParseMovieHeader(const std::uint8_t* data, std::size_t size, MovieHeaderInfo* info);

// Whether an H.264 sample (NAL units with length fields of lengthSize
// bytes, or with start codes when 0) opens an open group of pictures: an I
// picture with a recovery point and no IDR slice. Never reads outside the
// bytes given.
bool IsOpenGopH264Sample(const std::uint8_t* data, std::size_t size, int lengthSize);

// Makes the stored samples of every sound track follow one another: where a
// sample's decode time lies past the end of the frames the one before it
// holds, it and every later sample are moved back by the gap (the durations
// of the samples before the gaps become what they hold). For a fragmented
// movie, whose fragments carry no edit list: ffmpeg writes a track's start
// delay (the pictures' composition delay) into its first sound sample's
// duration, or as a jump of the decode time after the movie atom's samples,
// and decodes the stored samples back to back. A track whose codec gives no
// frame count per sample (neither a fixed frame size nor PCM), whose media
// time scale is not its sample rate, or whose samples are not in time order
// with their display times their decode times, is left as it is. The number
// of gaps closed.
std::int64_t CloseSoundGaps(Movie movie);

// Keeps FFmpeg's own diagnostics off the standard error: the layer reports
// through its results and the media library's log.
void QuietFfmpeg();

// Frees what writing left in the movie (an unfinished storage, held
// samples, stream parameters); the file is closed as it stands.
void ReleaseWriting(QTMovieRecord* movie);

}  // namespace QtLayer

struct QTSampleEntry {
    std::int64_t pos = -1;
    std::int32_t size = 0;
    TimeValue64 dts = 0;
    TimeValue64 pts = 0;
    TimeValue64 duration = 0;
    std::uint32_t flags = 0;
};

struct QTTrackRecord {
    QTMovieRecord* movie = nullptr;
    int streamIndex = -1;
    OSType type = 0;
    OSType format = 0;
    TimeScale timeScale = 0;
    std::int64_t unit = 1;               // media units per stream time-base tick
    std::vector<QTSampleEntry> samples;  // decode order
    TimeValue64 mediaDuration = 0;
    TimeValue64 displayStart = 0;
    TimeValue64 displayEnd = 0;
    bool displayOffsets = false;
    bool enabled = true;
    std::vector<std::uint8_t> description;
    QtLayer::EditInfo edit;
    std::string sourceName;              // timecode source (reel) name
    // timecode definition
    std::uint32_t tcFlags = 0;
    std::int32_t tcTimeScale = 0, tcFrameDuration = 0;
    std::uint8_t tcFrames = 0;
    // writing
    OSType kind = 0;                     // the media kind given to NewTrackMedia
    std::int32_t width = 0, height = 0;
    bool hasMedia = false;
    bool disposed = false;
    bool editing = false;
    bool described = false;              // the first sample gave the stream's parameters
    AVCodecParameters* parameters = nullptr;
    AVStream* stream = nullptr;
    TimeValue64 nextTime = 0;            // decode time of the next sample
    TimeValue64 priming = 0;             // sound: encoder frames before the first real one
    std::string trackName;
    AVPacket* pendingCounter = nullptr;
    bool viaVideo = false;
    OSType vendor = 0;                   // of the sample description               // timecode: written by the muxer from the video's start timecode  // timecode: the sample that continuous counts extend
};

struct QTMovieRecord {
    // The files of reading and writing, through the media I/O layer.
    qemffio::LayerAvio input;
    qemffio::LayerAvio outputFile;
    AVFormatContext* format = nullptr;
    std::string path;
    TimeScale timeScale = 600;
    TimeValue64 duration = 0;
    std::vector<std::unique_ptr<QTTrackRecord>> tracks;
    // writing
    AVFormatContext* output = nullptr;
    bool headerWritten = false;
    std::vector<AVPacket*> held;         // samples waiting for the header
    std::int64_t heldBytes = 0;
};
