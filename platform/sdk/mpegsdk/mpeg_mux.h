// The program and transport stream multiplexer of the MPEG codec SDK layer.
//
// Use: fill the settings with mpegOutMuxDefaults, create the multiplexer with
// mpegOutMuxNew, bind its output with mpegOutMuxInitStream, optionally check
// the settings, add one input per elementary stream with mpegOutMuxAddStream,
// then let the encoders write; end with mpegOutMP2MuxDone and free it.
//
// Inputs: the input side of a bufstream whose writer (an encoder) sends the
// notice MPEG_AUX_ACCESS_UNIT after each access unit. The multiplexer takes
// over the input record's auxinfo operation: on each notice it takes the
// unit's bytes with one copybytes call on the input record (so whatever the
// caller installed there sees exactly one unit per call) and queues it with
// the notice's time stamps. Other notices go to the auxinfo the record had.
// Units and notices are taken on the writer's thread; the bufstream is never
// touched from another thread.
//
// Thread: each multiplexer has one thread that writes the queued units
// through the output bufstream (copybytes): a transport stream's
// interleaved by decoding time, a program stream's as they come (its muxer
// schedules the packs itself). The thread takes the queued units once
// 256 KiB are queued or the first of them has waited 100 ms (a thread still
// writing takes what came meanwhile), so the output follows the writers in
// batches, within 100 ms at a slow rate; Done writes the rest. The queue
// holds at most 64 MiB of units; a writer that fills it waits until the
// thread has written some. Done (abort 0)
// writes every unit still queued and ends a program stream with its end
// code (00 00 01 B9, which libavformat leaves out); units of a non-video
// stream whose presentation time lies at or after the end time set with
// mpegOutMuxSetEndTime are dropped.
//
// Output by type: MPEG-1 video types give an MPEG-1 system stream, MPEG-2
// video types an MPEG-2 program stream (LPCM in private stream 1), the
// transport stream type (MPEG_MUX_TS, also chosen by the HDV switch) an
// MPEG-2 transport stream whose PIDs are the stream numbers.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_bufstream.h"
#include "platform/sdk/mpegsdk/mpeg_sdk.h"

#include <cstdint>

extern "C" {

// The transport stream type of mpegOutMuxDefaults (the AES3 302M case).
#define MPEG_MUX_TS 5
// The failure code of mpegOutMuxInitStream and mpegOutMuxAddStream.
#define MPEG_MUX_ERROR 16

#pragma pack(push, 1)
// Multiplexer settings (64 bytes).
struct mpeg_m_settings {
    std::int32_t mux_type;      // 0: a video type, or MPEG_MUX_TS
    std::int32_t hdv;           // 4: 1: HDV transport stream
    std::int32_t mux_rate;      // 8: bits per second, 0 the muxer's choice
    std::uint8_t reserved[52];  // 12
};
#pragma pack(pop)
static_assert(sizeof(mpeg_m_settings) == 64, "the multiplexer settings record is 64 bytes");

// Kinds of elementary streams.
enum { MUX_STREAM_VIDEO = 1, MUX_STREAM_MPEG_AUDIO = 2, MUX_STREAM_LPCM = 3, MUX_STREAM_AES3 = 4 };

#pragma pack(push, 1)
// One elementary stream (161 bytes).
struct mux_stream_settings {
    std::int32_t stream_number;    // 0: PID in a transport stream (481 video, 482.. audio)
    std::int32_t kind;             // 4: MUX_STREAM_*
    std::int32_t buffer_size;      // 8: bytes
    std::int32_t buffer_size_2;    // 12: bytes (PCM)
    std::int32_t bit_rate;         // 16: bits per second (PCM)
    std::int32_t frame_rate_code;  // 20: AES3
    std::int32_t channels;         // 24: audio
    std::int32_t frequency;        // 28: audio
    std::int32_t bits;             // 32: audio sample bits
    std::int32_t mpeg1;            // 36: video: 1 MPEG-1
    std::uint8_t reserved[121];    // 40
};
#pragma pack(pop)
static_assert(sizeof(mux_stream_settings) == 161, "the stream record is 161 bytes");

typedef struct mpegmux_s mpegmux_tt;

void mpegOutMuxDefaults(mpeg_m_settings* settings, int type);
// 0 when the settings can be multiplexed.
int mpegOutMuxChkSettings(mpeg_get_rc_t get_rc, const mpeg_m_settings* settings, int options, void* reserved);
mpegmux_tt* mpegOutMuxNew(mpeg_get_rc_t get_rc, const mpeg_m_settings* settings);
// record: 80 bytes, kept for presets (may be zero). 0 or MPEG_MUX_ERROR.
int mpegOutMuxInitStream(mpegmux_tt* mux, void* record, bufstream_tt* output);
// 0 or MPEG_MUX_ERROR. Streams are added before the first unit arrives.
int mpegOutMuxAddStream(mpegmux_tt* mux, mux_stream_settings* stream, bufstream_tt* input);
// Units of non-video streams presented at or after end_time (27 MHz) are
// dropped at Done.
int mpegOutMuxSetEndTime(mpegmux_tt* mux, std::int64_t end_time);
// Writes what is queued (abort 0) or drops it (abort 1), ends the stream and
// stops the thread. 0 on success.
int mpegOutMP2MuxDone(mpegmux_tt* mux, int abort);
void mpegOutMuxFree(mpegmux_tt* mux);

}  // extern "C"
