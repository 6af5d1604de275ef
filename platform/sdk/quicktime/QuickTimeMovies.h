// The QuickTime 7 movie toolbox as the QuickTime library calls it: movies,
// tracks, media and their sample tables, sample descriptions as handles,
// time conversion, decompression sessions with pixel buffers, movie audio
// extraction and timecode media; on the writing side movie storage, new
// tracks and media, media samples, compression sessions and the sound
// converter.
//
// This layer stands in for the QuickTime run time over FFmpeg 5.1
// (libavformat, libavcodec, libswscale, libswresample). It has the shape the
// library expects and no more: opaque references, 16-bit result codes,
// times in media units. Media are the stored samples (edit lists are not
// applied; a track shows its whole media from track time 0). Sample numbers
// count from 1 in decode order.
//
// Every failure is logged through GlobalOmekLog before the call returns.
// One reference is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

typedef std::int16_t OSErr;
typedef std::uint32_t OSType;
typedef std::int64_t TimeValue64;
typedef std::int32_t TimeScale;

// Result codes of the run time.
constexpr OSErr noErr = 0;
constexpr OSErr qtReadErr = -19;               // the file could not be read
constexpr OSErr qtNotOpenErr = -18;            // the reference is not open
constexpr OSErr paramErr = -50;
constexpr OSErr qtAllocErr = -108;             // out of memory
constexpr OSErr qtDictionaryErr = -114;        // no dictionary could be made
constexpr OSErr qtNoSizeErr = -2027;           // size query: no buffer given, the size is reported
constexpr OSErr qtNoMediaErr = -2008;          // no media, or the media is closed
constexpr OSErr qtNoTrackErr = -2009;          // no track
constexpr OSErr qtBadMovieErr = -2010;         // not a movie this run time reads
constexpr OSErr qtBadTimeErr = -2037;          // a time or sample outside the media
constexpr OSErr qtBadDescriptionErr = -2041;   // a sample description the call cannot take
constexpr OSErr qtNoDescriptionErr = -2054;    // no sample description
constexpr OSErr qtNoDescriptionCountErr = -2055;
constexpr OSErr qtNotInitializedErr = -2095;   // writing before the storage exists
constexpr OSErr qtNoImageDescriptionErr = -2106;
constexpr OSErr qtStringErr = -4960;           // a path that is no valid text
constexpr OSErr qtCodecErr = -8961;            // no codec for the type
constexpr OSErr qtCodecFailedErr = -8969;      // the codec refused the data

// Handles: resizable byte blocks the run time and the caller exchange.
typedef std::vector<std::uint8_t>* Handle;
Handle NewHandle(std::int64_t bytes);
Handle NewHandleClear(std::int64_t bytes);
void DisposeHandle(Handle handle);
std::int64_t GetHandleSize(Handle handle);

struct QTMovieRecord;
struct QTTrackRecord;
typedef QTMovieRecord* Movie;
typedef QTTrackRecord* Track;
typedef QTTrackRecord* Media;  // a track has one media; both name the same record

// ---------------------------------------------------------------------------
// Opening and reading movies

// Property records of NewMovieFromProperties: ('dloc', 'cfwp' or 'cfpp',
// path text) names the file; ('mins', 'aurn'), ('mprp', 'actv') and
// ('mprp', 'intn') are accepted as set.
struct QTNewMoviePropertyElement {
    OSType propClass = 0;
    OSType propID = 0;
    std::uint32_t propValueSize = 0;
    const void* propValueAddress = nullptr;
    OSErr propStatus = 0;
};
OSErr NewMovieFromProperties(int count, QTNewMoviePropertyElement* properties, Movie* movie);
OSErr DisposeMovie(Movie movie);
// The error of the last call that reported none.
OSErr GetMoviesError();

std::int32_t GetMovieTrackCount(Movie movie);
Track GetMovieIndTrack(Movie movie, std::int32_t index);  // 1-based; null when none
TimeValue64 GetMovieDuration(Movie movie);
TimeScale GetMovieTimeScale(Movie movie);
OSErr SetMovieTimeScale(Movie movie, TimeScale scale);
OSErr SetMovieActive(Movie movie, bool active);
OSErr SetTrackEnabled(Track track, bool enabled);
TimeValue64 GetTrackDuration(Track track);  // in movie units
Media GetTrackMedia(Track track);
// The media's kind: 'vide', 'soun', 'tmcd', 'clcp' or 'data'.
OSErr GetMediaHandlerDescription(Media media, OSType* mediaType);
TimeScale GetMediaTimeScale(Media media);
TimeValue64 GetMediaDuration(Media media);         // decode duration
TimeValue64 GetMediaDisplayDuration(Media media);  // last display end - display start
TimeValue64 GetMediaDisplayStartTime(Media media);
std::int64_t GetMediaSampleCount(Media media);     // sound: frames
bool MediaHasDisplayOffsets(Media media);
std::int32_t GetMediaSampleDescriptionCount(Media media);
// Description index (1..count) into the handle: a QuickTime 'stsd' entry
// (size, format, reserved, data reference index, then the kind's fields;
// video entries end with their extensions and a zero terminator).
OSErr GetMediaSampleDescription(Media media, std::int32_t index, Handle description);

// Sample and time conversion (times in media units, samples from 1).
OSErr SampleNumToMediaDecodeTime(Media media, std::int64_t sample, TimeValue64* time, TimeValue64* duration);
OSErr SampleNumToMediaDisplayTime(Media media, std::int64_t sample, TimeValue64* time, TimeValue64* duration);
OSErr MediaDecodeTimeToSampleNum(Media media, TimeValue64 time, std::int64_t* sample, TimeValue64* sampleTime,
                                 TimeValue64* duration);
OSErr MediaDisplayTimeToSampleNum(Media media, TimeValue64 time, std::int64_t* sample, TimeValue64* sampleTime,
                                  TimeValue64* duration);

// Flags of the interesting-time searches.
enum : std::int32_t {
    nextTimeMediaSample = 1,
    nextTimeEdgeOK = 0x4000,
    nextTimeSyncSample = 8,
    nextTimePartialSyncSample = 0x20,
};
// The next sample start at or after (rate > 0) or at or before (rate < 0)
// the time with the flags' kind; -1 when none.
OSErr GetMediaNextInterestingDecodeTime(Media media, std::int32_t flags, TimeValue64 time, double rate,
                                        TimeValue64* found, TimeValue64* duration);
OSErr GetMediaNextInterestingDisplayTime(Media media, std::int32_t flags, TimeValue64 time, double rate,
                                         TimeValue64* found, TimeValue64* duration);

// Sample flags. H.264 samples that open a group of pictures which refers
// to the previous group (an I frame with a recovery point, no IDR slice) are
// partial sync samples: not sync, but decoding can start at the partial
// sync sample before them.
enum : std::uint32_t {
    mediaSampleNotSync = 1,
    mediaSamplePartialSync = 0x10000,
    mediaSampleDroppable = 0x08000000,
};
// Reads the sample that decodes at the time. Without a buffer (or with one
// too small) the size is reported with qtNoSizeErr.
OSErr GetMediaSample2(Media media, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* bytes,
                      TimeValue64 decodeTime, std::int32_t* descriptionIndex, std::uint32_t* flags);

// Timecode media: the timecode shown at the media time (hours, minutes,
// seconds, frames) and the source name of the timecode description.
struct TimeCodeRecord {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool negative = false;
};
OSErr TCGetTimeCodeAtTime(Media media, TimeValue64 time, TimeCodeRecord* record);
OSErr TCGetSourceName(Media media, char* name, std::int32_t capacity);

// ---------------------------------------------------------------------------
// Decompression sessions

// A frame delivered by a session: base address, row pitch and data size.
struct QTPixelBuffer {
    std::uint8_t* baseAddress = nullptr;
    std::int32_t bytesPerRow = 0;
    std::int32_t dataSize = 0;
    std::int32_t width = 0, height = 0;
    OSType pixelFormat = 0;
};
typedef QTPixelBuffer* CVPixelBufferRef;
OSErr CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer);
OSErr CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer);

enum : std::uint32_t {
    kICMDecompressionTracking_EmittingFrame = 4,
    kICMFrameTime_Immediately = 16,   // emit the frame as soon as it is decoded
    kICMFrameTime_DoNotDisplay = 32,  // decode only
};
// Session options ('icdo' properties) and frame times.
struct ICMDecompressionOptions {
    std::int32_t accuracy = 0;
    std::int32_t decompressor = 0;
};
OSErr ICMDecompressionSessionOptionsSetProperty(ICMDecompressionOptions* options, OSType propClass, OSType id,
                                               std::int32_t value);
OSErr ICMDecompressionSessionOptionsGetProperty(ICMDecompressionOptions* options, OSType propClass, OSType id,
                                               std::int32_t* value);
struct ICMFrameTime {
    TimeValue64 value = 0;
    TimeScale scale = 0;
    TimeValue64 duration = 0;
    std::int32_t rate = 0x10000;
    std::int32_t recordSize = 56;
    std::int64_t frameNumber = 0;
    std::uint32_t flags = 0;
};
typedef void (*ICMDecompressionTrackingCallback)(void* reference, OSErr result, std::uint32_t flags,
                                                 CVPixelBufferRef pixelBuffer, void* sourceFrameReference);
struct QTDecompressionSession;
typedef QTDecompressionSession* ICMDecompressionSessionRef;
// A session decoding frames of the image description into pixelFormat.
OSErr ICMDecompressionSessionCreate(Handle imageDescription, const ICMDecompressionOptions* options,
                                    OSType pixelFormat, std::int32_t width, std::int32_t height,
                                    ICMDecompressionTrackingCallback callback, void* reference,
                                    ICMDecompressionSessionRef* session);
void ICMDecompressionSessionRelease(ICMDecompressionSessionRef session);
// Decodes one sample; frames go to the callback at their display time
// (ICMDecompressionSessionSetNonScheduledDisplayTime) or at once when the
// frame time says so. A frame number at or below the last one decoded since
// the last flush is taken as decoded already.
OSErr ICMDecompressionSessionDecodeFrame(ICMDecompressionSessionRef session, const std::uint8_t* data,
                                         std::int32_t bytes, const ICMFrameTime* frameTime,
                                         void* sourceFrameReference);
// Emits the frame shown at the time, when it has been decoded.
OSErr ICMDecompressionSessionSetNonScheduledDisplayTime(ICMDecompressionSessionRef session, TimeValue64 time,
                                                         TimeScale scale);
// The memory the next frames are delivered into when it takes a whole frame
// at the tight pitch (null: the session's own); the pixel buffer handed to
// the callback then points into it, which spares the caller a copy.
OSErr ICMDecompressionSessionSetDestination(ICMDecompressionSessionRef session, std::uint8_t* buffer,
                                            std::int32_t capacity);
// Drops every frame and starts the decoder afresh (a new start point).
OSErr ICMDecompressionSessionFlush(ICMDecompressionSessionRef session);
// Decodes what the decoder still holds (end of the media), keeps the frames
// for emission and starts the decoder afresh.
OSErr ICMDecompressionSessionDrain(ICMDecompressionSessionRef session);

// The pixel formats of pixel buffers: '2vuy', 'yuvs', 'BGRA', 'RGBA',
// 'ARGB' (32) and 'raw ' (24) are delivered.
bool QTIsPixelFormatSupported(OSType pixelFormat);

// ---------------------------------------------------------------------------
// Movie audio extraction

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    OSType mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};
enum : std::uint32_t {
    kAudioFormatFlagIsFloat = 1,
    kAudioFormatFlagIsBigEndian = 2,
    kAudioFormatFlagIsSignedInteger = 4,
    kAudioFormatFlagIsPacked = 8,
    kQTMovieAudioExtractionComplete = 1,
};
struct QTAudioExtraction;
typedef QTAudioExtraction* MovieAudioExtractionRef;
// Extracts the first enabled sound track of the movie.
OSErr MovieAudioExtractionBegin(Movie movie, std::uint32_t flags, MovieAudioExtractionRef* session);
OSErr MovieAudioExtractionEnd(MovieAudioExtractionRef session);
OSErr MovieAudioExtractionGetFormat(MovieAudioExtractionRef session, AudioStreamBasicDescription* format);
// Integer formats of 8, 16, 24 or 32 bits, little-endian, interleaved.
OSErr MovieAudioExtractionSetFormat(MovieAudioExtractionRef session, const AudioStreamBasicDescription& format);
OSErr MovieAudioExtractionSetDiscrete(MovieAudioExtractionRef session, bool discrete);
OSErr MovieAudioExtractionSetTime(MovieAudioExtractionRef session, TimeValue64 value, TimeScale scale);
// Fills up to *frames frames; *frames becomes the frames delivered, flags
// get kQTMovieAudioExtractionComplete at the end of the sound.
OSErr MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, std::uint32_t* frames, std::uint8_t* buffer,
                                     std::uint32_t capacity, std::uint32_t* flags);
