/*
 * Encodes generated tones with the audio encoder and judges the result by decoding it again with
 * FFmpeg and measuring the tones. EncodeAll feeds blocks of the encoder's own frame size and then
 * drains it, Decode turns the collected units into float channels, and Frequency identifies a
 * channel by its pitch. The generated channels differ in frequency, so a wrong channel offset
 * shows as a wrong pitch. Error codes, packet framing and time stamps are checked directly on the
 * encoder's output.
 */
#include "omek/codec/AudioEncoder.h"
#include "omek/codec/tests/MediaProbe.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace avstreamcodec;

// The defaults describe a stereo stream at 48000 Hz with 32-bit input, which matches the generated
// samples. The bit rate is fixed, so a test that needs another sets it afterwards.
AudioEncoderParams Params(int kind, int rate = 48000, int channels = 2, int type = SAMPLE_S32)
{
    AudioEncoderParams p;
    p.codecKind = kind;
    p.sampleType = type;
    p.sampleRate = rate;
    p.channels = channels;
    p.bitRate = 128;
    return p;
}

// One encoded packet, copied out of the shared output buffer because the next call overwrites that
// buffer. Time stamp and duration count sample frames.
struct Unit {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;
    int duration = 0;
};

// Encodes `frames` sample frames in access units of the encoder's size (the
// last one shorter when frames is not a multiple) and drains.
std::vector<Unit> EncodeAll(AudioEncoder& encoder, const std::vector<std::int32_t>& samples, int inputChannels,
                            int offset)
{
    std::vector<Unit> units;
    // The samples are interleaved, so dividing by the channel count of the input, not of the
    // encoder, gives sample frames.
    const int total = static_cast<int>(samples.size()) / inputChannels;
    const int size = encoder.GetFrameSize();
    std::vector<std::uint8_t> out(1 << 16);
    for (int first = 0; first < total; first += size) {
        int written = 0, encoded = 0, duration = 0, flags = 0;
        std::int64_t pts = 0, dts = 0;
        EXPECT_TRUE(encoder.EncodeSamplesExt(offset, inputChannels, std::min(size, total - first),
                                             samples.data() + static_cast<size_t>(first) * inputChannels,
                                             static_cast<int>(out.size()), out.data(), &written, &encoded, &pts, &dts,
                                             &duration, &flags))
            << encoder.GetErrorString();
        // A successful call may write nothing while the encoder still holds blocks back; such a
        // call yields no unit.
        if (written > 0)
            units.push_back({{out.begin(), out.begin() + written}, pts, duration});
    }
    int written = 0, encoded = 0, duration = 0, flags = 0;
    std::int64_t pts = 0, dts = 0;
    // The encoder has to be drained after the last block, or the units it kept back would be lost.
    while (encoder.EncodeDelayed(static_cast<int>(out.size()), out.data(), &written, &encoded, &pts, &dts, &duration,
                                 &flags))
        units.push_back({{out.begin(), out.begin() + written}, pts, duration});
    // EncodeDelayed returns false both when it is empty and when it fails; the last error tells
    // which ended the loop.
    EXPECT_EQ(encoder.GetLastError(), ERR_SUCCESS);
    return units;
}

// Decodes the units (one packet each) into planar float channels.
std::vector<std::vector<float>> Decode(AVCodecID id, const std::vector<Unit>& units, const AVCodecContext* source)
{
    std::vector<std::vector<float>> channels;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // Raw AAC packets do not carry their configuration, so the decoder needs it from the encoder's
    // context before it is opened. Formats that describe themselves in each packet pass null.
    if (source && source->extradata_size > 0) {
        // FFmpeg requires zeroed padding behind the extradata and frees the block with the
        // context, so it has to come from its own allocator.
        c->extradata = static_cast<std::uint8_t*>(av_mallocz(source->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(c->extradata, source->extradata, static_cast<size_t>(source->extradata_size));
        c->extradata_size = source->extradata_size;
        c->sample_rate = source->sample_rate;
        av_channel_layout_copy(&c->ch_layout, &source->ch_layout);
    }
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            const int n = frame->ch_layout.nb_channels;
            // The count comes from the decoded frame, as the decoder may learn it only from the
            // stream. Resizing to the same count keeps the samples gathered so far.
            channels.resize(static_cast<size_t>(n));
            for (int ch = 0; ch < n; ++ch) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    float v = 0.0f;
                    // Planar formats have one plane for each channel, while S16 interleaves them
                    // in plane 0: with two channels, sample 3 of channel 1 is at index 7. The
                    // 16-bit values are scaled to the range of the float ones.
                    switch (frame->format) {
                    case AV_SAMPLE_FMT_FLTP:
                        v = reinterpret_cast<const float*>(frame->extended_data[ch])[i];
                        break;
                    case AV_SAMPLE_FMT_S16P:
                        v = reinterpret_cast<const std::int16_t*>(frame->extended_data[ch])[i] / 32768.0f;
                        break;
                    case AV_SAMPLE_FMT_S16:
                        v = reinterpret_cast<const std::int16_t*>(frame->data[0])[i * n + ch] / 32768.0f;
                        break;
                    default:
                        // The failure is recorded without leaving the loop, and the sample stays
                        // 0.
                        ADD_FAILURE() << "sample format " << frame->format;
                    }
                    channels[static_cast<size_t>(ch)].push_back(v);
                }
            }
            av_frame_unref(frame);
        }
    };
    for (const Unit& unit : units) {
        // av_new_packet adds the padding that decoders may read beyond the data, which the unit's
        // vector does not have.
        av_new_packet(packet, static_cast<int>(unit.data.size()));
        std::memcpy(packet->data, unit.data.data(), unit.data.size());
        if (avcodec_send_packet(c, packet) == 0)
            receive();
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, and the receive after it collects the frames
    // it still held.
    avcodec_send_packet(c, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return channels;
}

// The frequency of a tone from its zero crossings in [skip, end).
double Frequency(const std::vector<float>& samples, int rate, size_t skip, size_t end = 0)
{
    // An end of 0, or one past the signal, means the whole signal. The end has to lie above skip,
    // since the difference below is unsigned and is the divisor.
    if (end == 0 || end > samples.size())
        end = samples.size();
    int crossings = 0;
    // Starts one after skip because each step looks at the sample before it.
    for (size_t i = skip + 1; i < end; ++i) {
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
    }
    // A period has two crossings. 64 crossings in 3072 samples at 48000 Hz give 32 * 48000 / 3072
    // = 500 Hz.
    return crossings / 2.0 * rate / static_cast<double>(end - skip);
}

// Each refused call has to leave its own error code, and a refused Init also logs a message.
TEST(AudioEncoder, InitAndEncodeErrors)
{
    struct Row {
        AudioEncoderParams params;
        int error;
    };
    // The rows cover a zero rate, no channels, a sample type that is refused, codec numbers
    // outside the known ones, and a rate that AC-3 does not have.
    const Row rows[] = {
        {Params(AUDIO_CODEC_AAC, 0), ERR_AV_PARAMETERS},
        {Params(AUDIO_CODEC_AAC, 48000, 0), ERR_AV_PARAMETERS},
        {Params(AUDIO_CODEC_MPEG, 48000, 2, 2), ERR_SAMPLE_FORMAT},
        {Params(5), ERR_UNKNOWN_CODEC},
        {Params(-1), ERR_UNKNOWN_CODEC},
        {Params(AUDIO_CODEC_AC3, 22050), ERR_SAMPLE_DATA_FORMAT},
    };
    for (const Row& r : rows) {
        // A fresh capture in each turn makes sure the message comes from this row and not from an
        // earlier one.
        QemLog::Capture capture;
        AudioEncoder encoder(1);
        EXPECT_FALSE(encoder.Init(r.params)) << r.params.codecKind << " " << r.params.sampleRate;
        EXPECT_EQ(encoder.GetLastError(), r.error);
        EXPECT_TRUE(capture.HasPart("vrel/omek/ffavstream_codec: avstreamcodec::AudioEncoder::Init - "));
    }
    // Params sets a bit rate of 128, so the zero needs its own case.
    AudioEncoderParams zeroRate = Params(AUDIO_CODEC_AAC);
    zeroRate.bitRate = 0;
    AudioEncoder encoder(1);
    EXPECT_FALSE(encoder.Init(zeroRate));
    EXPECT_EQ(encoder.GetLastError(), ERR_AV_PARAMETERS);
    EXPECT_STREQ(encoder.GetErrorString(), "Invalid AV parameters.");

    // Encoding before Init, with bad arguments, and with channels beyond the
    // input's sample frames.
    const auto samples = codectest::ToneSamples(1152, 8, 48000);
    std::vector<std::uint8_t> out(8192);
    int written = 0;
    AudioEncoder idle(1);
    // The outputs after the written size may be null. No Init has run, so the call has to fail
    // before it looks for a codec.
    EXPECT_FALSE(idle.EncodeSamplesExt(0, 2, 1152, samples.data(), 8192, out.data(), &written, nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
    EXPECT_EQ(idle.GetLastError(), ERR_NOT_STARTED);
    AudioEncoder mp2(1);
    ASSERT_TRUE(mp2.Init(Params(AUDIO_CODEC_MPEG)));
    EXPECT_FALSE(mp2.EncodeSamplesExt(0, 8, 0, samples.data(), 8192, out.data(), &written, nullptr, nullptr, nullptr,
                                      nullptr, nullptr));
    EXPECT_EQ(mp2.GetLastError(), ERR_AV_PARAMETERS);
    // Offset 7 with the encoder's two channels would need channels 7 and 8, but the input has only
    // 0 to 7.
    EXPECT_FALSE(mp2.EncodeSamplesExt(7, 8, 1152, samples.data(), 8192, out.data(), &written, nullptr, nullptr,
                                      nullptr, nullptr, nullptr));
    EXPECT_EQ(mp2.GetLastError(), ERR_AV_PARAMETERS);
    // A packet larger than the caller's buffer: error 21.
    EXPECT_FALSE(mp2.EncodeSamplesExt(0, 8, 1152, samples.data(), 10, out.data(), &written, nullptr, nullptr, nullptr,
                                      nullptr, nullptr));
    // The refused calls before this one do not disturb the encoder: the valid block is encoded and
    // only its delivery into 10 bytes fails. The size is then reported as 0, so no partial packet
    // is handed out.
    EXPECT_EQ(mp2.GetLastError(), ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(written, 0);
}

// A short last block has to be filled up to the full frame size, so that units, durations and time
// stamps stay regular.
TEST(AudioEncoder, AacCompletesAShortBlockWithSilence)
{
    AudioEncoder encoder(2);
    ASSERT_TRUE(encoder.Init(Params(AUDIO_CODEC_AAC)));
    EXPECT_EQ(encoder.GetFrameSize(), 1024);
    // The encoder converts: the input is 32-bit integer, but FFmpeg's AAC encoder works on planar
    // float.
    EXPECT_EQ(encoder.GetSampleFormat(), AV_SAMPLE_FMT_FLTP);
    // Five full blocks and a short one of 1000 sample frames.
    const auto samples = codectest::ToneSamples(5 * 1024 + 1000, 2, 48000);
    std::vector<std::uint8_t> out(8192);
    // The values of -1 prove that the call itself sets both sizes to 0 when it has no packet.
    int written = -1, encoded = -1, duration = 0, flags = 0;
    std::int64_t pts = 0, dts = 0;
    // The encoder keeps its first block back: no packet yet.
    ASSERT_TRUE(encoder.EncodeSamplesExt(0, 2, 1024, samples.data(), 8192, out.data(), &written, &encoded, &pts, &dts,
                                         &duration, &flags));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(encoded, 0);
    std::vector<Unit> units;
    // Block 0 went in above, so this loop starts at 1 and block 5 is the short one. Each call
    // delivers a packet, which belongs to sound fed earlier because of the block held back.
    for (int block = 1; block <= 5; ++block) {
        const int frames = block < 5 ? 1024 : 1000;
        ASSERT_TRUE(encoder.EncodeSamplesExt(0, 2, frames, samples.data() + block * 1024 * 2, 8192, out.data(),
                                             &written, &encoded, &pts, &dts, &duration, &flags));
        ASSERT_GT(written, 0);
        EXPECT_EQ(encoded, 1024);
        units.push_back({{out.begin(), out.begin() + written}, pts, duration});
    }
    while (encoder.EncodeDelayed(8192, out.data(), &written, &encoded, &pts, &dts, &duration, &flags))
        units.push_back({{out.begin(), out.begin() + written}, pts, duration});
    EXPECT_EQ(encoder.GetLastError(), ERR_SUCCESS);
    // Every unit covers 1024 sample frames, the short block included; the
    // time stamps step by the frame size.
    ASSERT_GE(units.size(), 6u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].duration, 1024);
        if (i > 0) {
            EXPECT_EQ(units[i].pts - units[i - 1].pts, 1024);
        }
    }
    // Raw AAC: no ADTS header.
    EXPECT_FALSE(units[0].data[0] == 0xFF && (units[0].data[1] & 0xF0) == 0xF0);
    // The encoder has to be alive here, since the decoder takes the stream's configuration from
    // its context.
    const auto decoded = Decode(AV_CODEC_ID_AAC, units, encoder.GetContext());
    ASSERT_EQ(decoded.size(), 2u);
    // The second channel carries 500 Hz. The range leaves out the start-up of the codec and ends
    // before the short block. One crossing more or less over 3072 samples shifts the result by
    // about 7.8 Hz, hence the tolerance of 10.
    EXPECT_NEAR(Frequency(decoded[1], 48000, 2048, 5 * 1024), 500.0, 10.0);
    // The decoded sound ends with the silence that completed the short
    // block (after the encoder's own delay of one block).
    ASSERT_GE(decoded[1].size(), 7u * 1024);
    float tail = 0.0f;
    // Block 5 begins at 5 * 1024 in the input and at 6 * 1024 after the delay. Its 1000 real
    // samples end at 7144, and 8 more are skipped for the edge, so 7152 to 7167 have to be quiet.
    for (size_t i = 6 * 1024 + 1000 + 8; i < 7 * 1024; ++i)
        tail = std::max(tail, std::fabs(decoded[1][i]));
    // The codec is lossy and spreads some of the tone into the silence, so the limit is small but
    // not zero.
    EXPECT_LT(tail, 0.02f);
}

TEST(AudioEncoder, AdtsAndLatmFraming)
{
    // Both kinds wrap the same AAC in a header that states its length, so each unit can be checked
    // byte by byte.
    for (int kind : {AUDIO_CODEC_AAC_ADTS, AUDIO_CODEC_AAC_LATM}) {
        AudioEncoder encoder(1);
        ASSERT_TRUE(encoder.Init(Params(kind, 44100, 2))) << encoder.GetErrorString();
        const auto units = EncodeAll(encoder, codectest::ToneSamples(8 * 1024, 2, 44100), 2, 0);
        ASSERT_GE(units.size(), 8u);
        for (const Unit& unit : units) {
            const auto& d = unit.data;
            ASSERT_GE(d.size(), 7u);
            if (kind == AUDIO_CODEC_AAC_ADTS) {
                // Sync word, AAC LC, 44100 Hz (index 4), 2 channels, and the
                // frame length of the header is the unit's size.
                EXPECT_EQ(d[0], 0xFF);
                // The mask keeps the last four sync bits and the two layer bits, which have to be
                // 0. It ignores the MPEG version and the checksum bit, so 0xF1 and 0xF9 both pass.
                EXPECT_EQ(d[1] & 0xF6, 0xF0);
                // The header stores the object type less one, and AAC LC is type 2.
                EXPECT_EQ((d[2] >> 6) & 3, 1);
                EXPECT_EQ((d[2] >> 2) & 0xF, 4);
                // The three bits of the channel count lie across two bytes, one in the third and
                // two in the fourth.
                EXPECT_EQ(((d[2] & 1) << 2) | (d[3] >> 6), 2);
                // The 13 bits of the length are spread as 2, 8 and 3 over three bytes. A length of
                // 371 is stored as 0, 46 and 3, since 46 * 8 + 3 = 371. It includes the header.
                const size_t length = ((d[3] & 3u) << 11) | (static_cast<size_t>(d[4]) << 3) | (d[5] >> 5);
                EXPECT_EQ(length, d.size());
            } else {
                // LOAS sync word 0x2B7 and the length of what follows.
                EXPECT_EQ((d[0] << 3) | (d[1] >> 5), 0x2B7);
                // Unlike the ADTS length, this one leaves out the three bytes that hold the sync
                // word and the length itself.
                const size_t length = ((d[1] & 0x1Fu) << 8) | d[2];
                EXPECT_EQ(length + 3, d.size());
            }
        }
        if (kind == AUDIO_CODEC_AAC_ADTS) {
            // The ADTS header repeats rate and channels in each unit, so the decoder needs no
            // configuration from the encoder.
            const auto decoded = Decode(AV_CODEC_ID_AAC, units, nullptr);
            ASSERT_EQ(decoded.size(), 2u);
            EXPECT_NEAR(Frequency(decoded[0], 44100, 2048), 250.0, 10.0);
        }
    }
    // A buffer too small for the framed packet: error 21.
    AudioEncoder encoder(1);
    ASSERT_TRUE(encoder.Init(Params(AUDIO_CODEC_AAC_ADTS)));
    const auto samples = codectest::ToneSamples(1024 * 4, 2, 48000);
    std::vector<std::uint8_t> out(16);
    int written = 0;
    bool failed = false;
    // The first call may succeed without a packet because the encoder holds a block back, so
    // blocks are fed until one has to be delivered. 2048 is 1024 sample frames of two channels.
    for (int block = 0; block < 4 && !failed; ++block)
        failed = !encoder.EncodeSamplesExt(0, 2, 1024, samples.data() + block * 2048, 16, out.data(), &written,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(encoder.GetLastError(), ERR_BUFFER_OVERFLOW);
}

// The offset selects a run of adjacent channels in the wider input, starting from 0 and as long as
// the encoder's channel count.
TEST(AudioEncoder, ChannelsTakenOutOfAWiderBuffer)
{
    // Channels 3 and 4 (counting from 1) of an 8-channel buffer: the tones of
    // 750 and 1000 Hz. MPEG audio Layer II, asked for 32-bit samples, works in
    // 16 bits.
    AudioEncoder encoder(1);
    ASSERT_TRUE(encoder.Init(Params(AUDIO_CODEC_MPEG, 48000, 2, SAMPLE_S32)));
    // The requested sample type describes the input only; the format the encoder works in follows
    // from the codec.
    EXPECT_EQ(encoder.GetSampleFormat(), AV_SAMPLE_FMT_S16);
    EXPECT_EQ(encoder.GetFrameSize(), 1152);
    const auto units = EncodeAll(encoder, codectest::ToneSamples(1152 * 10, 8, 48000), 8, 2);
    const auto decoded = Decode(AV_CODEC_ID_MP2, units, nullptr);
    ASSERT_EQ(decoded.size(), 2u);
    // The first unit's worth of samples is skipped to leave out the start of the decoded sound.
    EXPECT_NEAR(Frequency(decoded[0], 48000, 1152), 750.0, 15.0);
    EXPECT_NEAR(Frequency(decoded[1], 48000, 1152), 1000.0, 15.0);

    // AC-3 at 48000 Hz: 1536 sample frames per unit, 5.1 from six channels.
    AudioEncoder ac3(1);
    ASSERT_TRUE(ac3.Init(Params(AUDIO_CODEC_AC3, 48000, 6)));
    EXPECT_EQ(ac3.GetFrameSize(), 1536);
    // Offset 2 and six channels reach exactly the end of the 8-channel input, the last position
    // that is still allowed.
    const auto ac3Units = EncodeAll(ac3, codectest::ToneSamples(1536 * 4, 8, 48000), 8, 2);
    const auto ac3Decoded = Decode(AV_CODEC_ID_AC3, ac3Units, nullptr);
    EXPECT_EQ(ac3Decoded.size(), 6u);
}

}  // namespace
