// The writing half of the QuickTime run-time layer: movie storage, new
// tracks and media, media samples, compression sessions with their options
// and pixel buffer pools, the installed compressors, and the sound converter
// (PCM unchanged, or to AAC). Over libavformat's movie muxers and libavcodec
// encoders (libx264 for 'avc1', the ProRes encoder for 'apc*'/'ap4h', MPEG-4
// Part 2, Photo JPEG and CineForm).
//
// Storage is written when the movie is added to it (AddMovieResource); the
// header goes out with the first sample, so every track must exist by then.
// Tracks whose media stay empty are left out of the file.
#pragma once

#include "platform/sdk/quicktime/QuickTimeMovies.h"

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Storage, tracks and media

// Storage for a new movie at the path; the file kind follows the extension
// (".mp4"/".m4v" MP4, ".avi" AVI, else QuickTime movie).
OSErr CreateMovieStorage(const char* path, OSType creator, std::int32_t flags, Movie* movie);
// Writes the movie (its header when no sample did, then its index) and
// closes the storage; the result says whether the file is complete.
OSErr AddMovieResource(Movie movie);
Track NewMovieTrack(Movie movie, std::int32_t width, std::int32_t height, std::int16_t volume);
Media NewTrackMedia(Track track, OSType mediaType, TimeScale scale);
OSErr DisposeMovieTrack(Track track);
OSErr BeginMediaEdits(Media media);
OSErr EndMediaEdits(Media media);
// The whole media shown from track time 0 (the file's edit).
OSErr InsertMediaIntoTrack(Track track, TimeValue64 trackStart, TimeValue64 mediaTime, TimeValue64 mediaDuration,
                           std::int32_t rate);
// Sets the track's name (the 'name' user data).
OSErr SetTrackName(Track track, const char* name);
// The timecode source (reel) name of a timecode media.
OSErr TCSetSourceName(Media media, const char* name);
// Appends samples: data of count samples of decodeDuration each (sound:
// count frames in one packet), with the description of the media's kind.
OSErr AddMediaSample2(Media media, const std::uint8_t* data, std::int32_t bytes, TimeValue64 decodeDuration,
                      TimeValue64 displayOffset, Handle description, std::int32_t count, std::uint32_t flags,
                      TimeValue64* sampleTime);

// ---------------------------------------------------------------------------
// Installed compressors

struct CodecNameSpec {
    std::int32_t component = 0;
    OSType cType = 0;
    char typeName[64] = {};
};
// The compressors this run time offers, in a fixed order.
OSErr GetCodecNameList(std::vector<CodecNameSpec>* list);
// The 72-byte codec description (big-endian words): version and revision
// at 0, vendor at 4, decompression flags at 8, compression flags at 12
// (0x20 takes 32-bit input, 0x400 compresses temporally), format flags at
// 16, the compression level byte at 20 (1: no compression), the name as a
// Pascal string at 40.
OSErr GetCodecInfo(std::uint8_t info[72], OSType cType, std::int32_t component);
// The compressor component for (type 'imco', subtype, manufacturer); 0 when
// none.
std::int32_t FindNextComponent(OSType type, OSType subType, OSType manufacturer);
// The version of a compressor component.
OSErr GetComponentVersion(std::int32_t component, std::int32_t* version);
// The subtype of a component.
OSErr GetComponentInfo(std::int32_t component, OSType* subType);

// ---------------------------------------------------------------------------
// Compression sessions

struct QTCompressionOptions;
typedef QTCompressionOptions* ICMCompressionSessionOptionsRef;
OSErr ICMCompressionSessionOptionsCreate(ICMCompressionSessionOptionsRef* options);
void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options);
// Properties of class 'icso': 'b ok', 'p ok', 'need' (1 byte), 'qual',
// 'aver', 'kyfr', 'deep', 'imco' (4 bytes), 'cost' (a Handle), 'fiel'
// (2 bytes), 'pasp' (8), 'clap' (32).
OSErr ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef options, OSType propClass, OSType id,
                                              std::uint32_t size, const void* value);
OSErr ICMCompressionSessionOptionsGetProperty(ICMCompressionSessionOptionsRef options, OSType propClass, OSType id,
                                              std::uint32_t size, void* value, std::uint32_t* used);

struct QTPixelBufferPool;
typedef QTPixelBufferPool* CVPixelBufferPoolRef;
// A pixel buffer of the pool (pitch rounded up to 64 bytes); released with
// CVPixelBufferRelease.
OSErr CVPixelBufferPoolCreatePixelBuffer(CVPixelBufferPoolRef pool, CVPixelBufferRef* buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);

struct QTEncodedFrame {
    const std::uint8_t* data = nullptr;
    std::int32_t bytes = 0;
    TimeValue64 decodeTime = 0;
    TimeValue64 displayTime = 0;
    TimeValue64 duration = 0;
    bool sync = false;
};
typedef const QTEncodedFrame* ICMEncodedFrameRef;
struct QTCompressionSession;
typedef QTCompressionSession* ICMCompressionSessionRef;
typedef OSErr (*ICMEncodedFrameOutputCallback)(void* reference, ICMCompressionSessionRef session, OSErr error,
                                               ICMEncodedFrameRef frame);

// A session encoding frames of pixelFormat into codecType at the time scale.
OSErr ICMCompressionSessionCreate(std::int32_t width, std::int32_t height, OSType codecType, TimeScale scale,
                                  ICMCompressionSessionOptionsRef options, OSType pixelFormat,
                                  ICMEncodedFrameOutputCallback callback, void* reference,
                                  ICMCompressionSessionRef* session);
void ICMCompressionSessionRelease(ICMCompressionSessionRef session);
CVPixelBufferPoolRef ICMCompressionSessionGetPixelBufferPool(ICMCompressionSessionRef session);
OSErr ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef session, CVPixelBufferRef buffer,
                                       TimeValue64 displayTime, TimeValue64 displayDuration,
                                       std::uint32_t validTimeFlags);
// Encodes what the session still holds; the frames go to the callback.
OSErr ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef session);
// The image description of the encoded frames (with the codec's
// configuration as an extension).
OSErr ICMCompressionSessionGetImageDescription(ICMCompressionSessionRef session, Handle* description);
OSErr AddMediaSampleFromEncodedFrame(Media media, ICMEncodedFrameRef frame, TimeValue64* sampleTime);
// Gives the media its sample description before its first sample (the
// description of a compression session's frames).
OSErr QTSetMediaSampleDescription(Media media, Handle description);

// ---------------------------------------------------------------------------
// The sound converter

struct QTComponent;
typedef QTComponent* ComponentInstance;
struct AudioBuffer {
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};
struct AudioBufferList {
    std::uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};
struct AudioStreamPacketDescription {
    std::int64_t mStartOffset = 0;
    std::uint32_t mVariableFramesInPacket = 0;
    std::uint32_t mDataByteSize = 0;
};
// Opens the default component of the type and subtype: 'scdi'/'audi' the
// sound converter, 'scdi'/'imag' the standard image compression.
OSErr OpenADefaultComponent(OSType type, OSType subType, ComponentInstance* instance);
OSErr CloseComponent(ComponentInstance instance);

// Standard image compression. Its settings are saved as an atom container:
// a 12-byte container header, then atoms of a 20-byte header (size, type,
// id, 2 reserved bytes, child count, 4 reserved bytes) and their data, all
// big-endian; a 'sean' root with the settings as children is optional. The
// leaves read are 'sptl' (codec type, codec component, 16-bit depth, spatial
// quality), 'tprl' (temporal quality, 16.16 frame rate, key frame rate) and
// 'drat' (data rate in bytes per second, ...); others are passed over. The
// compressor is found again from the codec type.
// 'pref': the 32-bit preference flags.
OSErr SCSetInfo(ComponentInstance instance, OSType infoType, const void* info);
OSErr SCSetSettingsFromAtomContainer(ComponentInstance instance, Handle settings);
// Compression session options of the loaded settings: 'imco', 'qual',
// 'aver', 'kyfr', 'deep', 'need', and 'b ok'/'p ok' unless every frame is a
// key frame.
OSErr SCCopyCompressionSessionOptions(ComponentInstance instance, ICMCompressionSessionOptionsRef* options);
// Class 'scda': 'isbd', 'osbd' (AudioStreamBasicDescription), 'icly',
// 'clay' (32-byte layouts), 'osdh' (a sound description Handle, get), 'fexf'
// (1 byte, get: packet descriptions needed), 'xops' (4 bytes, get: largest
// packet).
OSErr QTSetComponentProperty(ComponentInstance instance, OSType propClass, OSType id, std::uint32_t size,
                             const void* value);
OSErr QTGetComponentProperty(ComponentInstance instance, OSType propClass, OSType id, std::uint32_t size, void* value,
                             std::uint32_t* used);
// Pulls source packets of the input format through the callback; it
// answers noErr with data, an error when none is left for now, or noErr
// with no packets at the end of the sound (the converter then completes its
// last packet and hands out everything it holds).
typedef OSErr (*SCAudioInputDataProc)(ComponentInstance instance, std::uint32_t* packets, AudioBufferList* data,
                                      AudioStreamPacketDescription** descriptions, void* reference);
// Fills the buffer with up to *packets packets of the output format; *packets
// becomes the packets produced and the buffer size the bytes.
OSErr SCAudioFillBuffer(ComponentInstance instance, SCAudioInputDataProc proc, void* reference,
                        std::uint32_t* packets, AudioBufferList* output, AudioStreamPacketDescription* descriptions);
OSErr SCAudioReset(ComponentInstance instance);
