// Our own Avid Media Toolkit layer: fifteen plain C calls over OP-Atom MXF
// clips that an AAF file of this layer describes. Every call returns 0 for
// success and an error code otherwise; GetAmtErrorString gives the code's
// text. Track 0 is the video track, tracks 1..N the audio tracks (one
// channel each); where a call takes a kind, 0 means video and 1 audio.
// Durations and sample indexes count edit units (video frames); one audio
// sample is the samples of one video frame of one channel. A sample pointer
// stays owned by the session and is valid until the next call on it.
//
// The AAF file of a clip is the AAF object model in its KLV encoding,
// written and read through our AAF layer: a master mob with one timeline
// slot a track (V1, A1..An) whose source clip references a file source mob,
// whose descriptor's network locator names the track's OP-Atom file (by
// full path, or relative to the AAF's folder; a full path that is gone is
// looked for beside the AAF), and the clip's media properties text as the
// master mob's user comment "MediaProperties". The OP-Atom files are read frame-wrapped (one
// element an edit unit) or clip-wrapped with a constant edit-unit byte count
// in their index table, as ffmpeg writes them. Paths arrive with '\'
// separators and are read with '/'.
//
// Interplay clips are AAF files of this layer below the Interplay folder
// (AmtSetInterplayFolder): "interplay://<group>/<path>" is the file
// <folder>/<group>/<path>.AAF.
//
// Clips are written as OP-Atom files, one a track, through the MXF kit
// layer's OP-Atom files; CloseAmtFile finishes them.
#pragma once

#include <cstdint>
#include <string>

struct AmtSession {
    void* amt_instance = nullptr;
    const char* media_properties = nullptr;
};

enum AmtError {
    AMT_OK = 0,
    AMT_ERR_ARGUMENT = 1,
    AMT_ERR_NO_SESSION = 2,
    AMT_ERR_OPEN = 3,
    AMT_ERR_FORMAT = 4,
    AMT_ERR_TRACK = 5,
    AMT_ERR_RANGE = 6,
    AMT_ERR_IO = 7,
    AMT_ERR_NOT_AVAILABLE = 8,
    AMT_ERR_INJECTED = 9,
    AMT_ERR_BUSY = 10,
};

int LoadAmtPlugins();
int OpenAafClip(AmtSession* session, const char* path, int a, int b, int c, int d);
int OpenInterplayClip(AmtSession* session, int reserved, const char* webServiceUrl, const char* databasePath,
                      const char* user, const char* password);
int OpenAmtTrack(AmtSession* session, int kind, int index);
int GetAmtTrackDuration(AmtSession* session, int kind, std::int64_t* duration);
int ReadAmtTrackSample(AmtSession* session, int track, std::int64_t sample, const unsigned char** data,
                       std::int32_t* size);
int CloseAmtTrack(AmtSession* session, int track);
int CloseAmtFile(AmtSession* session);
const char* GetAmtErrorString(int code);

// Two identifiers for a new local clip.
int CreateMobIDs(std::uint32_t* first, std::uint32_t* second);
// A local clip: path is the media's start without extension; its track
// files are path + ".V01.mxf" and path + ".Ann.mxf", and closing the clip
// writes path + ".AAF" and its properties sidecar path + ".XML".
int CreateAmtFile(AmtSession* session, const char* path, const char* destinationProperties,
                  const char* sourceProperties, std::uint32_t first, std::uint32_t second);
// A shared-storage or Interplay clip: its track files go into mediaFolder,
// named like the last component of aafFolder (the clip's AAF folder); its
// growing AAF is taken with GetUpdatedAaf, and closing the clip writes the
// final AAF and the properties sidecar into aafFolder, made when missing.
int CreateAmtInterplayClip(AmtSession* session, const char* aafFolder, const char* destinationProperties,
                           const char* sourceProperties, int a, int b, int c, int d, int e, int f,
                           const char* mediaFolder, int g);
// One track of the clip being written (kind 0 video with index 0, kind 1
// audio with index 1..N); its OP-Atom file is written through the MXF kit
// layer (platform/sdk/vivev), which needs the MXF dictionary loaded.
int CreateAmtTrack(AmtSession* session, int kind, int index);
// Appends one edit unit to a track; the data is copied.
int WriteAmtTrackSample(AmtSession* session, int track, const unsigned char* data, std::int32_t size);
// The AAF of the clip being written (track files by full path), owned by
// the session and valid until the next call on it.
int GetUpdatedAaf(AmtSession* session, std::int32_t* size, unsigned char** data, int reserved);

namespace amt {

// The folder below which Interplay clips live (empty: none).
void AmtSetInterplayFolder(const char* folder);

// Test control: the next call of the named function (e.g. "OpenAmtTrack")
// fails with code; count calls are failed, -1 every one. An empty name
// clears every injection.
void AmtInjectFailure(const char* call, int code, int count = 1);

// How often ReadAmtTrackSample, OpenAmtTrack and CloseAmtTrack were called
// since the last reset (test observation).
struct AmtCallCounts {
    int reads = 0;
    int opens = 0;
    int closes = 0;
};
AmtCallCounts AmtCalls();
void AmtResetCalls();

// One track of a clip's AAF.
struct AafTrack {
    int kind = 0;   // 0 video, 1 audio
    int index = 0;  // 0 for video, 1..N for audio
    const char* file = nullptr;
};
// The bytes of a clip's AAF with these tracks, of length 0 (empty when a
// track has no file).
std::string AafText(const char* properties, const AafTrack* tracks, int count);
// Writes such an AAF; true on success.
bool WriteAaf(const char* path, const char* properties, const AafTrack* tracks, int count);

}  // namespace amt
