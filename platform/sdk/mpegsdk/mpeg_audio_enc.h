// The audio encoders of the MPEG codec SDK layer: MPEG audio (Layer II) and
// PCM (LPCM and AES3 after SMPTE 302M).
//
// Use: fill the settings with the defaults call, change what the stream
// needs, create the encoder with the New call, bind its output with Init,
// hand it samples with PutBytes, end it with Done and free it with Free.
//
// Input: interleaved little-endian PCM. MPEG audio takes 16-bit samples;
// PCM takes samples of the settings' sample size (16 bits in 2 bytes, 20 and
// 24 bits in 3 bytes, the significant bits at the top).
//
// Output: every coded audio frame is written into the output bufstream
// (copybytes) followed by the notice MPEG_AUX_ACCESS_UNIT with its
// mpeg_au_info record (picture type 0, DTS = PTS in 27 MHz units from the
// settings' start time). MPEG audio frames are the codec's (1152 samples);
// LPCM frames are those of DVD-Video (a 3-byte LPCM header and big-endian
// samples, the codec's frame size); AES3 frames are SMPTE 302M packets of one
// video frame's samples at the frame-rate code given to New (1920 at 48 kHz
// without one). Done(0) codes the samples still held, padding the last
// frame with silence.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_bufstream.h"
#include "platform/sdk/mpegsdk/mpeg_sdk.h"

#include <cstdint>

extern "C" {

// Audio type codes (MPEG audio: the layer).
enum { MPEG_AUDIO_LAYER1 = 1, MPEG_AUDIO_LAYER2 = 2 };
// Channel modes of MPEG audio.
enum { MPEG_AUDIO_STEREO = 0, MPEG_AUDIO_JOINT_STEREO = 1, MPEG_AUDIO_DUAL = 2, MPEG_AUDIO_MONO = 3 };

#pragma pack(push, 1)
// MPEG audio settings (64 bytes).
struct mpeg_a_settings {
    std::int32_t audio_layer;     // 0: 1 or 2
    std::int32_t audio_mode;      // 4: MPEG_AUDIO_*
    std::int32_t bitrate_index;   // 8: 1..14 (the layer's bit rate table)
    std::int32_t emphasis;        // 12: kept for presets
    std::int64_t start_time;      // 16: time stamp of the first sample, clock units
    std::int64_t clock;           // 24: clock of start_time (27000000 when 0)
    std::uint8_t reserved[32];    // 32
};
#pragma pack(pop)
static_assert(sizeof(mpeg_a_settings) == 64, "the MPEG audio settings record is 64 bytes");

// PCM types: LPCM of DVD-Video program streams, AES3 after SMPTE 302M.
enum { PCM_TYPE_LPCM = 4, PCM_TYPE_AES3 = 10 };
// Defaults selectors of pcmOutAudioDefaults.
enum { PCM_DEFAULTS_LPCM = 4, PCM_DEFAULTS_AES3 = 5 };

#pragma pack(push, 1)
// PCM settings (64 bytes).
struct pcm_a_settings {
    std::int32_t pcm_type;         // 0: PCM_TYPE_*
    std::int32_t channels;         // 4: 1..8
    std::int32_t sample_size;      // 8: 0 16 bits, 1 20 bits, 2 24 bits
    std::int32_t channel_layout;   // 12: channels - 1
    std::int64_t start_time;       // 16: as for MPEG audio
    std::int64_t clock;            // 24
    std::uint8_t reserved[32];     // 32
};
#pragma pack(pop)
static_assert(sizeof(pcm_a_settings) == 64, "the PCM settings record is 64 bytes");

typedef struct mpegaenc_s mpegaenc_tt;
typedef struct pcmaenc_s pcmaenc_tt;

// MPEG audio: defaults for a layer (stereo, 192 kbit/s for layer II).
void mpegOutAudioDefaults(mpeg_a_settings* settings, int audio_type);
// A new encoder for 32000, 44100 or 48000 Hz, or null (the reason through
// the error printer). Layer I has no encoder in this layer.
mpegaenc_tt* mpegOutAudioNew(mpeg_get_rc_t get_rc, const mpeg_a_settings* settings, int options, int cpu,
                             int frequency);
int mpegOutAudioInit(mpegaenc_tt* instance, bufstream_tt* output);
// bytes of interleaved 16-bit samples (a whole number of sample frames).
int mpegOutAudioPutBytes(mpegaenc_tt* instance, const std::uint8_t* bytes, std::uint32_t count);
int mpegOutAudioDone(mpegaenc_tt* instance, int abort);
void mpegOutAudioFree(mpegaenc_tt* instance);

// PCM: defaults for PCM_DEFAULTS_LPCM or PCM_DEFAULTS_AES3 (2 channels, 16 bits).
void pcmOutAudioDefaults(pcm_a_settings* settings, int type);
// A new encoder, or null. frame_rate_code (1..8, 0 none) sets the samples of
// one output frame; AES3 takes 48000 Hz only, LPCM 48000 and 96000 Hz.
pcmaenc_tt* pcmOutAudioNew(mpeg_get_rc_t get_rc, const pcm_a_settings* settings, int options, int cpu,
                           int frame_rate_code, int frequency);
int pcmOutAudioInit(pcmaenc_tt* instance, bufstream_tt* output);
int pcmOutAudioPutBytes(pcmaenc_tt* instance, const std::uint8_t* bytes, std::uint32_t count);
int pcmOutAudioDone(pcmaenc_tt* instance, int abort);
void pcmOutAudioFree(pcmaenc_tt* instance);

}  // extern "C"
