// The import library of the MPEG codec SDK layer: opens MPEG-1/2 video and
// audio elementary streams, program streams and transport streams, reports
// their facts, and delivers decoded pictures by frame number and decoded
// audio samples by sample number.
//
// Use: create an instance with mpegInNew, set its settings (video decoding,
// audio stream selection, the picture output record), open a file with
// mpegInOpen, then seek and step through pictures (mpegInSeekFrame,
// mpegInNextFrame) or samples (mpegInSeekSample64, mpegInGetNextSample);
// mpegInClose and mpegInFree end it. mpegInOpen with a null name reopens the
// file opened before (a file that is still growing shows its new frames).
//
// Video (video_decode 1): opening indexes every coded picture of the first
// MPEG-1/2 video stream (one pass over the file), so that num_frames is
// exact and a seek decodes from the nearest I picture that makes the wanted
// picture whole (the one before for the leading pictures of an open GOP).
// Frame numbers are display order. A delivered picture is written into the
// output record (frame_tt of mpeg_video_dec.h: its size, UYVY or BGR3, stride
// and plane) at the coded size, and the picture facts (type, position within
// its GOP, GOP time code) describe that picture.
//
// Audio (video_decode 0): one audio stream is decoded, the one named by the
// selections (audio_select[kind] = stream number within the kind, from 1),
// else the first one in kind order. Samples leave interleaved, little-endian,
// 16-bit in 2 bytes (bits_per_sample 16) or 24-bit in the top of 4 bytes
// (bits_per_sample 24). MPEG audio is decoded in floating point, so that the
// samples after a seek are bit for bit those of an in-order decoding.
//
// Threads: an instance is used by one thread at a time; its decoder may run
// libavcodec's own threads.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_sdk.h"
#include "platform/sdk/mpegsdk/mpeg_video_dec.h"

#include <cstdint>

extern "C" {

// Stream types (mpegin_info::stream_type).
enum { MPEGIN_ES = 0, MPEGIN_SYSTEM = 1, MPEGIN_PS = 2, MPEGIN_TS = 3, MPEGIN_OTHER = 4 };
// Audio kinds (indexes of audio_select and audio_streams).
enum { MPEGIN_KIND_MPEG = 0, MPEGIN_KIND_PCM = 1, MPEGIN_KIND_AC3 = 2 };
// Audio type codes (mpegin_info::audio_type): the MPEG audio layer, or these.
enum {
    MPEGIN_AUDIO_LAYER1 = 1,
    MPEGIN_AUDIO_LAYER2 = 2,
    MPEGIN_AUDIO_LAYER3 = 3,
    MPEGIN_AUDIO_LPCM = 4,
    MPEGIN_AUDIO_AC3 = 5,
    MPEGIN_AUDIO_AES3 = 10,
};

// The instance: settings the caller writes before mpegInOpen, then the facts
// the library reports.
struct mpegin_info {
    std::int32_t reserved0;
    // Settings.
    std::int32_t max_pcm_streams;     // PCM streams that may be selected (8 when 0)
    std::int32_t video_decode;        // 1 open the video, 0 the audio
    std::int32_t audio_select[3];     // stream number within each kind, 0 none
    frame_tt* output;                 // where pictures are written (null: facts only)
    // 1: the file is still being written, so a last picture that no start
    // code follows may be cut off by the file's end: it is not handed out
    // (until a reopen finds the next start code after it). Read at every
    // access; 0 takes the end of the file as the end of the stream, unless
    // the end cuts a packet (end_cut).
    std::int32_t growing;
    // Stream facts.
    std::int32_t stream_type;         // MPEGIN_*
    std::int32_t video_avail;
    std::int32_t video_streams;
    std::int32_t video_type;          // 0 MPEG-1, 2 MPEG-2, 19 HDV 1440x1080 in a transport stream
    std::int64_t num_frames;
    std::int32_t width, height;       // coded size
    std::int32_t mpeg2;
    std::int32_t aspect_ratio;        // aspect_ratio_information (MPEG-1: pel aspect code)
    double frame_rate;
    std::int32_t top_field_first;
    std::int32_t progressive_sequence;
    std::int32_t progressive_frame;   // of the first picture
    std::int32_t chroma_format;       // 1 4:2:0, 2 4:2:2, 3 4:4:4
    // The current picture.
    std::int32_t picture_type;        // 1 I, 2 P, 3 B
    std::int32_t gop_position;        // display position within its GOP (temporal reference)
    std::int32_t tc_hours, tc_minutes, tc_seconds, tc_frames, tc_drop;  // its GOP time code
    // Audio facts (of the stream the instance decodes).
    std::int32_t frequency;
    std::int32_t bits_per_sample;     // 16 or 24
    std::int32_t bytes_per_sample_frame;
    std::int32_t channels;
    std::int64_t total_samples;
    std::int32_t audio_type;          // MPEGIN_AUDIO_*
    std::int32_t audio_streams[3];    // streams of each kind
    std::int32_t other_audio_streams; // audio streams of other kinds (not decoded)
    // Presentation time, in 90 kHz units, of the first picture shown (video)
    // or of the first sample (audio); -1 when the stream carries none.
    std::int64_t start_time;
    // Video: 1 when the file's end cuts a pack or packet of the program
    // stream (the file is still being written): the last picture that no
    // start code follows is not handed out, as with growing, until a
    // reopen finds the file grown.
    std::int32_t end_cut;
    // Video: the pictures at the end of the stream (in display order) that
    // the file's end may have cut off: none follows the start code of the
    // next, or one shown before them is not in the file yet.
    std::int32_t open_pictures;
    // Audio: 1 when the stream's end lies on a place the disk refused (no
    // packet of it behind that place could be read): total_samples is then
    // what the stream says it holds, a raw elementary stream's header (its
    // constant bit rate over the file's bytes) where it says more than the
    // samples before the place, else those samples. Video: 1 when no group
    // of pictures started the index again behind the last refused place:
    // num_frames counts the pictures seen, and the stream may hold more.
    std::int32_t end_refused;
    void* internal;
};

typedef struct mpegin_info mpegin_tt;

// User data of the current picture (query MPEGIN_USER_DATA): count blocks.
#pragma pack(push, 4)
struct mpegin_user_block {
    std::int32_t size;
    const std::uint8_t* data;
};
struct mpegin_user_data {
    std::int32_t count;
    const mpegin_user_block* blocks;  // valid until the next picture
};
#pragma pack(pop)
static_assert(sizeof(mpegin_user_data) == 12, "the user-data record is 12 bytes");
#define MPEGIN_USER_DATA 0x101B2u

// A new instance, or null. memory must be null.
mpegin_tt* mpegInNew(mpeg_get_rc_t get_rc, void* memory);
// 0 success, 1 failure (the reason through the error printer). A null name
// reopens the file opened before.
int mpegInOpen(mpegin_tt* instance, const char16_t* file_name);
// Decodes picture frame (display order); 0 success.
int mpegInSeekFrame(mpegin_tt* instance, std::int64_t frame);
// The I picture a seek to frame decodes from (display order): the last one
// shown at or before frame; -1 when there is none.
std::int64_t mpegInKeyFrame(mpegin_tt* instance, std::int64_t frame);
// The coded bytes of picture index (decoding order) into buffer: *length
// receives its byte count (also when the buffer is too small, which fails
// with MPEG_ERR_PARAMETERS) and *display its display number. Reading the
// next index continues without a seek. 0 success.
int mpegInGetCodedPicture(mpegin_tt* instance, std::int64_t index, std::uint8_t* buffer, int size, int* length,
                          std::int64_t* display);
// Decodes the picture after the last one delivered; 0 success.
int mpegInNextFrame(mpegin_tt* instance);
// Positions the audio at sample; the position, negative on failure.
std::int64_t mpegInSeekSample64(mpegin_tt* instance, int reserved, std::int64_t sample);
// Up to count sample frames into buffer; the count delivered (fewer at the
// end of the stream), -1 on error, also when a read the disk refused keeps
// back samples of the count (none of them is handed out as silence).
int mpegInGetNextSample(mpegin_tt* instance, std::uint8_t* buffer, int count);
// Queries of the current picture; 0 success.
int mpegInGetInfo(mpegin_tt* instance, int reserved, std::uint32_t id, void* record);
void mpegInClose(mpegin_tt* instance);
void mpegInFree(mpegin_tt* instance);

}  // extern "C"
