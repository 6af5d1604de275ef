// The DV stream libraries: facts of one DIF frame (raster, rate, DIF frame
// size, DV family, audio) and its audio, taken out of and put into the audio
// DIF blocks. Every call returns 0 on success, an error code otherwise.
//
// A DIF frame is read as DIF sequences of 150 blocks of 80 bytes; its first
// block is the header block of sequence 0. The family comes from the
// header's DSF and APT and the video source pack's STYPE; the audio from the
// audio source pack (48, 44.1 or 32 kHz; 16-bit linear samples, big-endian
// in the blocks, shuffled as the DV standard puts them). Each DIF channel
// carries one pair of audio channels: its FSC bit and FSP bit name the pair.
// 12-bit non-linear audio (32 kHz) is read too, expanded to 16 bits: a DIF
// channel then carries two pairs, one in each half of its DIF sequences.
// A DVCPRO HD 720p DIF frame holds two pictures (two 720p frames back to
// back); the first carries pairs 1 and 2, the second pairs 3 and 4.
#pragma once

#include <cstdint>

extern "C" {

enum {
    DV_OK = 0,
    DV_ERR_PARAMETER = 1,
    DV_ERR_NOT_DIF = 2,
    DV_ERR_UNKNOWN_FAMILY = 3,
    DV_ERR_NO_AUDIO = 4,
    DV_ERR_AUDIO_FORMAT = 5,
    DV_ERR_SHORT_FRAME = 6,
    DV_ERR_BUFFER = 7,
};

// Video types.
enum {
    DV_TYPE_DV25 = 1,
    DV_TYPE_DVCPRO25 = 2,
    DV_TYPE_DVCPRO50 = 3,
    DV_TYPE_DVCPROHD_1080 = 4,
    DV_TYPE_DVCPROHD_720 = 5,
};

#define DV_MIN_DIF_FRAME 120000

typedef struct dv_video_info_ex {
    std::int32_t size;  // 72
    std::int32_t width;  // 720 (486 lines for 525/60), 1920 or 1280
    std::int32_t height;
    std::int32_t dsf;  // 1: 625/50 system
    std::int32_t stype;
    std::int32_t apt;
    std::int32_t rate_num;  // pictures per second
    std::int32_t difseq_count;  // DIF sequences per DIF channel
    std::int32_t dif_channels;  // DIF channels per picture
    std::int32_t pictures;  // pictures per DIF frame
    std::int32_t rate_den;
    std::int32_t reserved1[3];
    std::int32_t field_type;  // 1 progressive, 2 interlaced
    std::int32_t frame_size;  // bytes of a DIF frame
    std::int32_t reserved2;
    std::int32_t video_type;  // DV_TYPE_*
} dv_video_info_ex;

typedef struct dv_audio_info_ex {
    std::int32_t size;  // 316
    std::int32_t mode;  // 4 for multiplexing
    std::int32_t channels;
    std::int32_t sample_rate;
    std::int32_t bits;
    std::int32_t frame_bytes;  // bytes of one sample frame: (bits + 7) / 8 x channels
    std::int32_t samples;  // samples per channel in the frame last read
    std::int32_t min_samples;  // the fewest samples a DIF frame holds at this rate
    std::int32_t locked;
    std::int32_t reserved1[34];
    std::int32_t demux_flag;  // +172: set before each demultiplexing call
    std::int32_t reserved2[16];
    std::int32_t mux_interleaved;  // +240: 1, interleaved samples
    std::int32_t mux_big_endian;  // +244: 0, samples in host order
    std::int32_t mux_frame_bytes;  // +248: bytes of one input sample frame
    std::int32_t reserved3[16];
} dv_audio_info_ex;

static_assert(sizeof(dv_video_info_ex) == 72, "the DV video information record is 72 bytes");
static_assert(sizeof(dv_audio_info_ex) == 316, "the DV audio information record is 316 bytes");

// The facts of the DIF frame at data (at least its first DIF sequence; the
// audio needs the whole frame). audio may be null; audioPresent receives
// whether the frame carries an audio source pack.
int DVGetInfoEx(const std::uint8_t* data, int size, dv_video_info_ex* video, dv_audio_info_ex* audio,
                int* audioPresent);
// Completes the audio record from the frame's audio source pack.
int dv_getaudioinfo(const std::uint8_t* data, int size, dv_audio_info_ex* audio);
// The frame's audio as interleaved 16-bit host-order samples of the audio
// record's channels; *samples receives the samples per channel. A sample
// that the frame marks as an error (0x8000) becomes 0. out holds outSize
// bytes.
int dv_demuxaudio(const std::uint8_t* frame, int size, std::uint8_t* out, int outSize, int* samples,
                  dv_audio_info_ex* audio, int reserved);
// Writes count interleaved 16-bit host-order values (channels x samples) of
// the audio record's channels into the frame's audio blocks, with the audio
// source and control packs; pairs without input channels carry silence.
int dv_muxaudio(std::uint8_t* frame, int size, const std::int16_t* samples, int count, const dv_audio_info_ex* audio,
                const dv_video_info_ex* video);

}  // extern "C"
