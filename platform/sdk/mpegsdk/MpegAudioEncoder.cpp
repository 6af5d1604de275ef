// The MPEG audio and PCM encoders of the SDK layer over libavcodec (mp2,
// pcm_dvd, s302m).
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_audio_enc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

using mpegsdk::Report;

// One libavcodec audio encoder with its input queue and its output.
struct AudioCore {
    mpeg_get_rc_t getRc = nullptr;
    const char* name = "";            // for the error texts
    AVCodecID codecId = AV_CODEC_ID_NONE;
    AVSampleFormat format = AV_SAMPLE_FMT_S16;
    int frequency = 0;
    int channels = 0;                 // channels the caller hands over
    int codedChannels = 0;            // channels the codec codes (302M: even)
    int inBytes = 2;                  // bytes of one input sample
    int bitsPerRaw = 0;
    std::int64_t bitRate = 0;
    int rateNum = 0, rateDen = 0;     // video frame rate of the PCM frame size
    std::int64_t startTime27 = 0;     // 27 MHz
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bufstream_tt* output = nullptr;
    std::vector<std::uint8_t> queue;  // samples in the codec's format, interleaved
    // Selects the length of the next PCM frame in NextFrameSamples, so it must advance by exactly
    // one per frame.
    std::int64_t framesSent = 0;      // frames handed to the codec
    // Also the time stamp of the next frame, as the codec's time base is one sample.
    std::int64_t samplesSent = 0;
    // Set by the first Done on an open codec; later calls then return at once.
    bool done = false;

    // Bytes of one sample across all coded channels: 302M with five input channels codes six, so
    // 16-bit samples take 12 bytes.
    int SampleBytes() const { return av_get_bytes_per_sample(format) * codedChannels; }

    // Samples of the next codec frame.
    int NextFrameSamples() const
    {
        // A codec with a fixed frame size decides the length itself; the video rate matters only
        // for the others.
        if (context && context->frame_size > 0 &&
            !(context->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
            return context->frame_size;
        // Without a video rate a frame lasts 1/25 second, 1920 samples at 48 kHz.
        if (rateNum <= 0)
            return frequency / 25;
        // The length is the difference of two running totals, each rounded down, so rounding never
        // adds up. At 48 kHz and 30000/1001 the totals 1601, 3203, 4804, 6406 and 8008 give frames
        // of 1601, 1602, 1601, 1602 and 1602 samples.
        const std::int64_t k = framesSent;
        const std::int64_t a = (k + 1) * frequency * rateDen / rateNum;
        const std::int64_t b = k * frequency * rateDen / rateNum;
        return static_cast<int>(std::max<std::int64_t>(1, a - b));
    }

    // The FFmpeg calls accept null and reset the pointers, so this works after a partial Open and
    // when repeated. A null context then tells Put and Done that no codec is open.
    void Free()
    {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Each failure ends in a null context, so a context that is set means an opened codec. The
    // Init functions and Put rely on that, and a failed Init can be tried again.
    bool Open()
    {
        const AVCodec* codec = avcodec_find_encoder(codecId);
        if (!codec) {
            Report(getRc, "%s: no encoder for this audio type in this FFmpeg", name);
            return false;
        }
        context = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!context || !frame || !packet) {
            Report(getRc, "%s: out of memory", name);
            Free();
            return false;
        }
        context->sample_fmt = format;
        context->sample_rate = frequency;
        av_channel_layout_default(&context->ch_layout, codedChannels);
        // Time stamps count samples, which Drain relies on when it converts them to 27 MHz.
        context->time_base = AVRational{1, frequency};
        context->bit_rate = bitRate;
        if (bitsPerRaw)
            context->bits_per_raw_sample = bitsPerRaw;
        // avcodec_open2 refuses encoders that FFmpeg marks experimental unless this is set.
        context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        const int rc = avcodec_open2(context, codec, nullptr);
        if (rc < 0) {
            char text[128];
            av_strerror(rc, text, sizeof text);
            Report(getRc, "%s: the codec refused the settings (%s)", name, text);
            Free();
            return false;
        }
        return true;
    }

    // Hands every packet the codec has ready to the output. EAGAIN means it wants more input and
    // EOF that a flush is complete; both end the loop as success.
    int Drain()
    {
        for (;;) {
            const int rc = avcodec_receive_packet(context, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return MPEG_OK;
            if (rc < 0) {
                Report(getRc, "%s: the codec failed", name);
                return MPEG_ERR_FAILED;
            }
            const std::int64_t pts = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts;
            mpeg_au_info info{};
            info.length = static_cast<std::uint32_t>(packet->size);
            // Converted from the absolute sample number, so truncation does not build up: sample
            // 1152 at 48 kHz lies 648000 ticks after the start time.
            info.dts = info.pts = startTime27 + pts * 27000000 / frequency;
            const std::uint32_t n = static_cast<std::uint32_t>(packet->size);
            const bool copied = output->copybytes(output, packet->data, n) == n;
            // The packet's data must stay valid until copybytes has returned; info holds only
            // numbers and can be passed on afterwards.
            av_packet_unref(packet);
            // The bytes go out before the record describing them. auxinfo is optional, but a
            // negative result from it fails the frame just as a short copy does.
            if (!copied || (output->auxinfo &&
                            output->auxinfo(output, 0, MPEG_AUX_ACCESS_UNIT, &info, sizeof info) < 0)) {
                Report(getRc, "%s: the output refused an audio frame", name);
                return MPEG_ERR_OUTPUT;
            }
        }
    }

    // The caller must supply samples * SampleBytes() bytes, interleaved in the codec's format.
    int SendFrame(const std::uint8_t* data, int samples)
    {
        // The codec may still hold a reference to the previous buffer, so each frame gets a new
        // one. The unref also resets the fields, which is why format, rate and layout are set each
        // time.
        av_frame_unref(frame);
        frame->format = format;
        frame->sample_rate = frequency;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        frame->nb_samples = samples;
        if (av_frame_get_buffer(frame, 0) < 0) {
            Report(getRc, "%s: out of memory", name);
            return MPEG_ERR_MEMORY;
        }
        // Both sample formats in use are packed, so all channels lie in data[0].
        std::memcpy(frame->data[0], data, static_cast<std::size_t>(samples) * SampleBytes());
        frame->pts = samplesSent;
        samplesSent += samples;
        ++framesSent;
        if (avcodec_send_frame(context, frame) < 0) {
            Report(getRc, "%s: the codec refused a frame", name);
            return MPEG_ERR_FAILED;
        }
        // Emptying the codec after each frame leaves it ready to accept the next.
        return Drain();
    }

    // Appends count input bytes converted to the codec's format.
    int Put(const std::uint8_t* bytes, std::uint32_t count)
    {
        if (!context || !output) {
            Report(getRc, "%s: PutBytes before Init", name);
            return MPEG_ERR_PARAMETERS;
        }
        // A null pointer is accepted together with a count of 0.
        if (!bytes && count)
            return MPEG_ERR_PARAMETERS;
        const int frameIn = inBytes * channels;
        // Only whole sample frames are taken, so callers should split their data at those bounds:
        // of 10 bytes of 16-bit stereo, 8 are used.
        const std::size_t samples = count / static_cast<std::uint32_t>(frameIn);
        const int outSample = av_get_bytes_per_sample(format);
        const std::size_t base = queue.size();
        // The zero fill matters when codedChannels exceeds channels: the loop below never writes
        // the added 302M channel, which stays silent.
        queue.resize(base + samples * SampleBytes(), 0);
        std::uint8_t* q = queue.data() + base;
        for (std::size_t s = 0; s < samples; ++s) {
            for (int c = 0; c < channels; ++c) {
                const std::uint8_t* p = bytes + (s * channels + c) * inBytes;
                std::uint8_t* d = q + (s * codedChannels + c) * outSample;
                if (outSample == 2) {
                    d[0] = p[0];
                    d[1] = p[1];
                } else {
                    // 3 bytes, significant bits at the top, into 32 bits
                    d[0] = 0;
                    d[1] = p[0];
                    d[2] = p[1];
                    d[3] = p[2];
                }
            }
        }
        // Frames are consumed by moving this offset, and the queue is shortened once at the end
        // instead of after every frame.
        std::size_t used = 0;
        for (;;) {
            const int n = NextFrameSamples();
            const std::size_t bytesOfFrame = static_cast<std::size_t>(n) * SampleBytes();
            if (queue.size() - used < bytesOfFrame)
                break;
            const int rc = SendFrame(queue.data() + used, n);
            if (rc != MPEG_OK) {
                // Frames already sent leave the queue on failure too, so they are not coded twice.
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(used));
                return rc;
            }
            used += bytesOfFrame;
        }
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(used));
        return MPEG_OK;
    }

    // Succeeds without doing anything when no codec was opened or the stream is already finished.
    int Done(int abort)
    {
        if (done || !context)
            return MPEG_OK;
        done = true;
        int rc = MPEG_OK;
        // An abort drops the queued samples and whatever the codec still holds; nothing more
        // reaches the output.
        if (!abort) {
            if (!queue.empty()) {
                // The last frame holds what is left. Only a codec of whole
                // frames (MPEG audio) gets it padded with silence; PCM ends
                // with the last sample written, 24-bit DVD LPCM with the
                // sample pair it stores.
                const int n = NextFrameSamples();
                const unsigned caps = static_cast<unsigned>(context->codec->capabilities);
                const bool whole = context->frame_size > 0 && !(caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
                                   !(caps & AV_CODEC_CAP_SMALL_LAST_FRAME);
                // With 500 samples left, layer II sends its full 1152, the last 652 of them
                // silent, while a PCM codec sends 500.
                int samples = whole ? n : static_cast<int>(queue.size() / SampleBytes());
                // Seven samples become eight here, and the resize below supplies the eighth as
                // zeros.
                if (!whole && codecId == AV_CODEC_ID_PCM_DVD && format == AV_SAMPLE_FMT_S32 && samples % 2)
                    ++samples;
                const std::size_t want = static_cast<std::size_t>(samples) * SampleBytes();
                if (queue.size() < want)
                    queue.resize(want, 0);
                if (samples > 0)
                    rc = SendFrame(queue.data(), samples);
            }
            queue.clear();
            // A null frame tells the codec that the input has ended; Drain then collects what it
            // held back, up to EOF.
            if (rc == MPEG_OK && avcodec_send_frame(context, nullptr) >= 0)
                rc = Drain();
        }
        return rc;
    }
};

// Converts a start time in ticks of clock to 27 MHz: 90000 at a 90 kHz clock gives 27000000. A
// clock of zero or less counts as 27 MHz already.
std::int64_t Start27(std::int64_t start, std::int64_t clock)
{
    if (clock <= 0 || clock == 27000000)
        return start;
    return start * 27000000 / clock;
}

// Indexed by bitrate_index, so 10 gives 192. Entry 0 is no usable rate, and mpegOutAudioNew admits
// 1 to 14 only.
const int kLayer2Kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

}  // namespace

// The handle behind the mpegOutAudio calls. New fills the core, Init opens the codec, PutBytes may
// follow any number of times, Done flushes and Free releases.
struct mpegaenc_s {
    mpeg_a_settings settings{};
    AudioCore core;
};

// The PCM counterpart, with the same order of calls and the same core.
struct pcmaenc_s {
    pcm_a_settings settings{};
    AudioCore core;
};

extern "C" {

void mpegOutAudioDefaults(mpeg_a_settings* s, int audio_type)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    s->audio_layer = audio_type == MPEG_AUDIO_LAYER1 ? 1 : 2;
    s->audio_mode = MPEG_AUDIO_STEREO;
    s->bitrate_index = s->audio_layer == 1 ? 12 : 10;  // 384 and 192 kbit/s
    s->clock = 27000000;
}

// Checks and records the settings without touching FFmpeg; an encoder that is absent or refuses
// them shows up only in mpegOutAudioInit.
mpegaenc_tt* mpegOutAudioNew(mpeg_get_rc_t get_rc, const mpeg_a_settings* s, int, int, int frequency)
{
    if (!s) {
        Report(get_rc, "mpegOutAudioNew: no settings");
        return nullptr;
    }
    if (frequency != 32000 && frequency != 44100 && frequency != 48000) {
        Report(get_rc, "mpegOutAudioNew: sample rate %d is not an MPEG-1 audio rate", frequency);
        return nullptr;
    }
    if (s->audio_layer != 2) {
        Report(get_rc, "mpegOutAudioNew: layer %d has no encoder here (layer II only)", s->audio_layer);
        return nullptr;
    }
    if (s->bitrate_index < 1 || s->bitrate_index > 14) {
        Report(get_rc, "mpegOutAudioNew: bit rate index %d outside 1..14", s->bitrate_index);
        return nullptr;
    }
    auto* e = new (std::nothrow) mpegaenc_s;
    if (!e) {
        Report(get_rc, "mpegOutAudioNew: out of memory");
        return nullptr;
    }
    e->settings = *s;
    AudioCore& c = e->core;
    c.getRc = get_rc;
    c.name = "mpegOutAudio";
    c.codecId = AV_CODEC_ID_MP2;
    c.format = AV_SAMPLE_FMT_S16;
    c.frequency = frequency;
    // Every mode other than mono is coded as two channels.
    c.channels = c.codedChannels = s->audio_mode == MPEG_AUDIO_MONO ? 1 : 2;
    c.inBytes = 2;
    c.bitRate = std::int64_t(kLayer2Kbps[s->bitrate_index]) * 1000;
    c.startTime27 = Start27(s->start_time, s->clock);
    return e;
}

// The output is kept by pointer and must stay valid through the last PutBytes or Done. copybytes
// is required, auxinfo is not.
int mpegOutAudioInit(mpegaenc_tt* e, bufstream_tt* output)
{
    if (!e || !output || !output->copybytes)
        return MPEG_ERR_PARAMETERS;
    // A second Init would overwrite the pointers to the open codec and leak it.
    if (e->core.context)
        return MPEG_ERR_FAILED;
    e->core.output = output;
    // Every failure of Open comes back as this one code; the reported text tells them apart.
    return e->core.Open() ? MPEG_OK : MPEG_ERR_SETTINGS;
}

int mpegOutAudioPutBytes(mpegaenc_tt* e, const std::uint8_t* bytes, std::uint32_t count)
{
    return e ? e->core.Put(bytes, count) : MPEG_ERR_PARAMETERS;
}

int mpegOutAudioDone(mpegaenc_tt* e, int abort)
{
    return e ? e->core.Done(abort) : MPEG_ERR_PARAMETERS;
}

// Frees without flushing, so samples still queued are lost unless Done ran before.
void mpegOutAudioFree(mpegaenc_tt* e)
{
    if (!e)
        return;
    e->core.Free();
    delete e;
}

void pcmOutAudioDefaults(pcm_a_settings* s, int type)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    s->pcm_type = type == PCM_DEFAULTS_AES3 ? PCM_TYPE_AES3 : PCM_TYPE_LPCM;
    s->channels = 2;
    s->sample_size = 0;
    s->channel_layout = 1;
    s->clock = 27000000;
}

// Like mpegOutAudioNew it only validates and records; the codec is opened by pcmOutAudioInit.
pcmaenc_tt* pcmOutAudioNew(mpeg_get_rc_t get_rc, const pcm_a_settings* s, int, int, int frame_rate_code,
                           int frequency)
{
    if (!s) {
        Report(get_rc, "pcmOutAudioNew: no settings");
        return nullptr;
    }
    const bool aes3 = s->pcm_type == PCM_TYPE_AES3;
    if (!aes3 && s->pcm_type != PCM_TYPE_LPCM) {
        Report(get_rc, "pcmOutAudioNew: PCM type %d unknown", s->pcm_type);
        return nullptr;
    }
    if (s->channels < 1 || s->channels > 8) {
        Report(get_rc, "pcmOutAudioNew: %d channels outside 1..8", s->channels);
        return nullptr;
    }
    if (s->sample_size < 0 || s->sample_size > 2) {
        Report(get_rc, "pcmOutAudioNew: sample size code %d outside 0..2", s->sample_size);
        return nullptr;
    }
    // AES3 is limited to 48 kHz, while LPCM also takes 96 kHz.
    if (aes3 ? frequency != 48000 : (frequency != 48000 && frequency != 96000)) {
        Report(get_rc, "pcmOutAudioNew: sample rate %d is not supported for this PCM type", frequency);
        return nullptr;
    }
    auto* e = new (std::nothrow) pcmaenc_s;
    if (!e) {
        Report(get_rc, "pcmOutAudioNew: out of memory");
        return nullptr;
    }
    e->settings = *s;
    AudioCore& c = e->core;
    c.getRc = get_rc;
    c.name = "pcmOutAudio";
    c.frequency = frequency;
    c.channels = s->channels;
    // 20-bit and 24-bit samples both arrive in three bytes and go to the codec as 32-bit ones.
    c.inBytes = s->sample_size == 0 ? 2 : 3;
    c.format = s->sample_size == 0 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    static const int bits[3] = {16, 20, 24};
    if (aes3) {
        c.codecId = AV_CODEC_ID_S302M;
        // Rounds up to an even count: 5 channels become 6, and 2 stay 2.
        c.codedChannels = (s->channels + 1) / 2 * 2;  // 302M carries channel pairs
        c.bitsPerRaw = bits[s->sample_size];
    } else {
        c.codecId = AV_CODEC_ID_PCM_DVD;
        c.codedChannels = s->channels;
        c.bitsPerRaw = s->sample_size == 0 ? 16 : 24;  // DVD LPCM stores 20-bit samples in 24
    }
    // A rate of 0 is what NextFrameSamples tests for before falling back to 1/25 second.
    if (!mpegsdk::FrameRateOfCode(frame_rate_code, &c.rateNum, &c.rateDen))
        c.rateNum = c.rateDen = 0;
    c.startTime27 = Start27(s->start_time, s->clock);
    return e;
}

// The same contract as mpegOutAudioInit: the output is not copied, and an open encoder is refused.
int pcmOutAudioInit(pcmaenc_tt* e, bufstream_tt* output)
{
    if (!e || !output || !output->copybytes)
        return MPEG_ERR_PARAMETERS;
    if (e->core.context)
        return MPEG_ERR_FAILED;
    e->core.output = output;
    return e->core.Open() ? MPEG_OK : MPEG_ERR_SETTINGS;
}

int pcmOutAudioPutBytes(pcmaenc_tt* e, const std::uint8_t* bytes, std::uint32_t count)
{
    return e ? e->core.Put(bytes, count) : MPEG_ERR_PARAMETERS;
}

// With abort at 0 this sends the last, usually shorter frame, so it has to come after the final
// PutBytes.
int pcmOutAudioDone(pcmaenc_tt* e, int abort)
{
    return e ? e->core.Done(abort) : MPEG_ERR_PARAMETERS;
}

void pcmOutAudioFree(pcmaenc_tt* e)
{
    if (!e)
        return;
    e->core.Free();
    delete e;
}

}  // extern "C"
