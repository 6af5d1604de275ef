/*
 * Drives the encoder through its interface and compares the files it writes, read back with a
 * probe, with what went in; refusals are checked by their return codes. A successful run has a
 * fixed order: Open, the parameter records, InitMediaEncoder, the puts, FinishEncoding, Close, and
 * only then the probe. H264() and Sound() build valid records, which a test may then alter in
 * single fields. EncodeClip() feeds pictures and sound side by side for the tests that need
 * nothing special, while the others put their data themselves. Tests share only these helpers and
 * the picture size, as each one writes into a temporary directory of its own.
 */
#include "omek/codec/MediaEncoder.h"
#include "omek/codec/tests/MediaProbe.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace mediacodecs;

// Both sides are even, as 4:2:0 pictures need: a picture is 176 * 144 * 3 / 2 = 38016 bytes.
const int kWidth = 176, kHeight = 144;

// A valid H.264 record. Input pixel kind 5 goes with the pictures of Yuv420pPicture(), so a test
// that changes the kind or the size must also change what it puts.
MediaVideoParams H264(int profile = 2)
{
    MediaVideoParams v;
    v.codecKind = 0;
    v.profile = profile;
    v.rateControl = 5;  // crf 22
    v.speedPreset = 0;
    v.inputPixelKind = 5;
    v.width = kWidth;
    v.height = kHeight;
    v.frameRate = 25.0;
    return v;
}

// A valid sound record. The probes below show the kinds as 0 for AAC, 1 for AC-3, 2 for MPEG layer
// II and 3 for 24-bit PCM. Sample type 1 belongs to the 32-bit PutAudioFrame() and type 0 to
// PutAudioFrame16(). The bit rate counts for one stream, not for all channels together.
MediaAudioParams Sound(int kind, int channels, int perStream, int rate = 48000)
{
    MediaAudioParams a;
    a.codecKind = kind;
    a.sampleType = 1;
    a.sampleRate = rate;
    a.channels = channels;
    a.channelsPerStream = perStream;
    a.bitRatePerStream = 128;
    return a;
}

// Closes before deleting, also when a failed ASSERT leaves the test early. Tests that call Close()
// themselves before probing cause a second call here, so Close() has to bear being repeated.
struct Closer {
    void operator()(MediaEncoderIf* e) const
    {
        if (e) {
            e->Close();
            delete e;
        }
    }
};
using Encoder = std::unique_ptr<MediaEncoderIf, Closer>;

// Puts `frames` pictures and the sound that goes with them (rate / 25 sample
// frames a picture, in pieces of an odd size), then finishes.
int EncodeClip(MediaEncoderIf& encoder, int frames, int rate, int channels, int extraSamples = 0)
{
    // 1920 sample frames at 48000 Hz; the rate has to be a multiple of 25 or the sound falls
    // behind the pictures.
    const int perFrame = rate / 25;
    const int total = frames * perFrame + extraSamples;
    // The tone is made in one go and cut up later, so it runs on unbroken across the pieces. With
    // 0 channels it stays empty and the loop below puts no sound.
    const auto sound = channels > 0 ? codectest::ToneSamples(total, channels, rate) : std::vector<std::int32_t>();
    int given = 0;
    for (int n = 0; n < frames; ++n) {
        const auto picture = codectest::Yuv420pPicture(kWidth, kHeight, n);
        // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions returning void.
        EXPECT_EQ(encoder.PutVideoFrame(static_cast<int>(picture.size()), picture.data()), ENC_OK) << n;
        // Sound is brought level with the pictures after each one; pictures put far ahead of it
        // would fill the video queue, as QueueLimitAndFailedPuts shows. The extra samples go with
        // the last picture.
        const int want = (n + 1) * perFrame + (n + 1 == frames ? extraSamples : 0);
        while (channels > 0 && given < want) {
            // 1920 sample frames go in as 777, 777 and 366, so the pieces never match the 1024,
            // 1152 or 1536 samples of a codec frame and the encoder has to regroup them.
            const int piece = std::min(want - given, 777);
            EXPECT_EQ(encoder.PutAudioFrame(piece, sound.data() + static_cast<size_t>(given) * channels), ENC_OK);
            given += piece;
        }
    }
    // Starts at -1 so that a count which was never filled in cannot pass for 0 pictures.
    int written = -1;
    EXPECT_EQ(encoder.FinishEncoding(&written), ENC_OK);
    return written;
}

TEST(MediaEncoder, InitCodes)
{
    struct Row {
        const char* what;
        MediaVideoParams video;
        MediaAudioParams audio;
        int code;
    };
    // The records are valid except for the one field changed, so the code expected in the row can
    // come only from that field.
    MediaVideoParams badPixel = H264();
    badPixel.inputPixelKind = 17;
    MediaVideoParams defaultProfile = H264();
    defaultProfile.profile = 10;
    MediaAudioParams badType = Sound(0, 2, 2);
    badType.sampleType = 2;
    // A default-built record stands for a medium that is not wanted: the sound rows leave the
    // video at its default and still get as far as the audio checks.
    const Row rows[] = {
        {"neither video nor audio", MediaVideoParams(), MediaAudioParams(), ENC_NOTHING},
        {"the record's default profile", defaultProfile, MediaAudioParams(), ENC_PROFILE},
        {"pixel kind 17", badPixel, MediaAudioParams(), ENC_PROFILE},
        {"no channels per stream", MediaVideoParams(), Sound(0, 2, 0), ENC_AUDIO_PARAMETERS},
        {"AC-3 at 22050 Hz", MediaVideoParams(), Sound(1, 2, 2, 22050), ENC_AUDIO_PARAMETERS},
        {"sample type 2", MediaVideoParams(), badType, ENC_SAMPLE_FORMAT},
    };
    qemtest::TempDir dir;
    for (const Row& r : rows) {
        // A new capture for each row, so that the message of an earlier row cannot satisfy the
        // check of a later one.
        QemLog::Capture capture;
        Encoder encoder(MediaEncoderIf::Open(dir.File("x.mp4").c_str(), MediaEncoderIf::CONTAINER_MP4));
        ASSERT_TRUE(encoder);
        encoder->SetVideoParameters(r.video);
        encoder->SetAudioParameters(r.audio);
        EXPECT_EQ(encoder->InitMediaEncoder(), r.code) << r.what;
        EXPECT_TRUE(capture.HasPart("vrel/omek/ffmedia_encoder: mediacodecs::MediaEncoder::InitMediaEncoder - "))
            << r.what;
    }
    // Without a path there is no object at all, unlike the rows above, where opening succeeds and
    // InitMediaEncoder() reports the error.
    EXPECT_EQ(MediaEncoderIf::Open(nullptr, 0), nullptr);
}

TEST(MediaEncoder, Mp4WithH264AndAac)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.mp4");
    Encoder encoder(MediaEncoderIf::Open(path.c_str(), MediaEncoderIf::CONTAINER_MP4));
    ASSERT_TRUE(encoder);
    encoder->SetVideoParameters(H264(2));
    encoder->SetAudioParameters(Sound(0, 2, 2));
    ASSERT_EQ(encoder->InitMediaEncoder(), ENC_OK);
    EXPECT_EQ(EncodeClip(*encoder, 20, 48000, 2), 20);
    encoder->Close();

    // The tests that check sample counts or the hash pass true here; those that check only packets
    // and stream properties leave it out.
    const auto probed = codectest::ProbeFile(path, true);
    ASSERT_TRUE(probed.opened);
    ASSERT_EQ(probed.streams.size(), 2u);
    const auto& v = probed.streams[0];
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.width, kWidth);
    EXPECT_EQ(v.height, kHeight);
    EXPECT_EQ(v.rateNum, 25);
    EXPECT_EQ(v.rateDen, 1);
    EXPECT_EQ(v.packets, 20);
    EXPECT_EQ(v.pixelFormat, "yuv420p");
    const auto& a = probed.streams[1];
    EXPECT_EQ(a.codec, "aac");
    EXPECT_EQ(a.profile, "LC");
    EXPECT_EQ(a.layout, "stereo");
    EXPECT_EQ(a.sampleRate, 48000);
    // 0.8 s of sound after the encoder's start delay filled with silence.
    EXPECT_GE(a.samples, 20 * 1920);
    // 38400 samples went in. AAC works in frames of 1024, so the start delay and the filled-up
    // last frame may add to that, here up to three frames.
    EXPECT_LE(a.samples, 20 * 1920 + 3 * 1024);
}

TEST(MediaEncoder, TransportStreamSplitsChannelsIntoStreams)
{
    struct Row {
        int kind, channels, perStream;
        std::vector<std::string> layouts;
    };
    // Channels are dealt out in order, perStream at a time, and the last stream takes what is
    // left: 8 by 2 gives four pairs, 5 by 2 gives 2 + 2 + 1.
    const Row rows[] = {
        {1, 8, 2, {"stereo", "stereo", "stereo", "stereo"}},
        {2, 5, 2, {"stereo", "stereo", "mono"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.channels);
        qemtest::TempDir dir;
        const std::string path = dir.File("clip.ts");
        Encoder encoder(MediaEncoderIf::Open(path.c_str(), MediaEncoderIf::CONTAINER_MPEGTS));
        ASSERT_TRUE(encoder);
        MediaVideoParams video = H264(8);  // high 4:4:4 from 4:2:0 pictures: x264 takes them as they are
        video.rateControl = 11;
        encoder->SetVideoParameters(video);
        encoder->SetAudioParameters(Sound(r.kind, r.channels, r.perStream));
        ASSERT_EQ(encoder->InitMediaEncoder(), ENC_OK);
        EXPECT_EQ(EncodeClip(*encoder, 10, 48000, r.channels), 10);
        encoder->Close();
        const auto probed = codectest::ProbeFile(path);
        ASSERT_TRUE(probed.opened);
        EXPECT_EQ(probed.format, "mpegts");
        ASSERT_EQ(probed.streams.size(), 1 + r.layouts.size());
        EXPECT_EQ(probed.streams[0].codec, "h264");
        EXPECT_EQ(probed.streams[0].packets, 10);
        for (size_t i = 0; i < r.layouts.size(); ++i) {
            const auto& a = probed.streams[i + 1];
            EXPECT_EQ(a.codec, r.kind == 1 ? "ac3" : "mp2");
            EXPECT_EQ(a.layout, r.layouts[i]) << i;
            // A lower bound from whole codec frames: 19200 samples make at least 12 AC-3 frames of
            // 1536 or 16 layer II frames of 1152. A filled-up last frame may add to it.
            EXPECT_GE(a.packets, 10 * 1920 / (r.kind == 1 ? 1536 : 1152)) << i;
        }
    }
}

TEST(MediaEncoder, BlurayPresetWritesM2ts)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.m2ts");
    Encoder encoder(MediaEncoderIf::Open(path.c_str(), MediaEncoderIf::CONTAINER_MPEGTS));
    ASSERT_TRUE(encoder);
    MediaVideoParams video = H264(2);
    video.videoPreset = 10;
    encoder->SetVideoParameters(video);
    // No sound record was set, so the file must hold the video stream alone; EncodeClip() gets 0
    // channels to match.
    ASSERT_EQ(encoder->InitMediaEncoder(), ENC_OK);
    EXPECT_EQ(EncodeClip(*encoder, 5, 48000, 0), 5);
    encoder->Close();
    const std::string bytes = qemtest::ReadFile(path);
    // An empty file would pass both the remainder check and the loop below.
    ASSERT_GT(bytes.size(), 0u);
    ASSERT_EQ(bytes.size() % 192, 0u);
    // An M2TS packet is a 4-byte prefix followed by a 188-byte transport packet, so the sync byte
    // 0x47 stands at offset 4 of every 192 bytes.
    for (size_t at = 0; at < bytes.size(); at += 192)
        ASSERT_EQ(static_cast<unsigned char>(bytes[at + 4]), 0x47) << at;
    const auto probed = codectest::ProbeFile(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    EXPECT_EQ(probed.streams[0].packets, 5);
}

TEST(MediaEncoder, AviWithV210AndPcmKeepsEverySample)
{
    // 24-bit PCM: a short last block of 100 sample frames stays short, and
    // sound given long before the pictures is never overwritten in the ring.
    struct Row {
        const char* what;
        bool soundFirst;
    };
    for (const Row r : {Row{"interleaved", false}, Row{"twenty seconds of sound first", true}}) {
        SCOPED_TRACE(r.what);
        qemtest::TempDir dir;
        const std::string path = dir.File("clip.avi");
        Encoder encoder(MediaEncoderIf::Open(path.c_str(), MediaEncoderIf::CONTAINER_AVI));
        ASSERT_TRUE(encoder);
        // Profile, rate control and speed preset stay at their defaults: InitMediaEncoder() has to
        // accept uncompressed v210 without them.
        MediaVideoParams video;
        video.codecKind = 3;
        video.inputPixelKind = 2;
        video.width = kWidth;
        video.height = kHeight;
        video.frameRate = 25.0;
        encoder->SetVideoParameters(video);
        const int rate = 8000;
        encoder->SetAudioParameters(Sound(3, 2, 2, rate));
        ASSERT_EQ(encoder->InitMediaEncoder(), ENC_OK);
        const int frames = 6;
        // 160100 sample frames with the sound first, otherwise 6 * 320 + 100 = 2020.
        const int samples = r.soundFirst ? 20 * rate + 100 : frames * rate / 25 + 100;
        // A tone repeats itself: the first channel also counts the sample
        // frames, so that every frame of the clip is unlike every other.
        auto sound = codectest::ToneSamples(samples, 2, rate);
        // The shift keeps the count clear of the low 8 bits that 24-bit PCM drops. The largest
        // value, 160099 << 8, still fits in 32 bits.
        for (int f = 0; f < samples; ++f)
            sound[static_cast<size_t>(f) * 2] = f << 8;
        int given = 0;
        // Puts sound up to a total position, not by an amount. When the sound is already past upTo
        // the loop does nothing, so the calls between the pictures have no effect in the
        // sound-first row. A failed ASSERT leaves only the lambda, not the test.
        auto putSound = [&](int upTo) {
            for (; given < upTo; given += std::min(1000, upTo - given))
                ASSERT_EQ(encoder->PutAudioFrame(std::min(1000, upTo - given), sound.data() + given * 2), ENC_OK);
        };
        if (r.soundFirst)
            putSound(samples);
        std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        for (int n = 0; n < frames; ++n) {
            ASSERT_EQ(encoder->PutVideoFrame(static_cast<int>(picture.size()), picture.data()), ENC_OK) << n;
            putSound((n + 1) * rate / 25);
        }
        // In the interleaved row this puts the last 100 sample frames; in the other row nothing is
        // left.
        putSound(samples);
        int written = 0;
        ASSERT_EQ(encoder->FinishEncoding(&written), ENC_OK);
        EXPECT_EQ(written, frames);
        encoder->Close();
        const auto probed = codectest::ProbeFile(path, true);
        ASSERT_TRUE(probed.opened);
        EXPECT_EQ(probed.format, "avi");
        ASSERT_EQ(probed.streams.size(), 2u);
        EXPECT_EQ(probed.streams[0].codec, "v210");
        EXPECT_EQ(probed.streams[0].packets, frames);
        EXPECT_EQ(probed.streams[1].codec, "pcm_s24le");
        EXPECT_EQ(probed.streams[1].samples, samples);
        // Every sample as it was given, in 24 bits.
        std::vector<std::int32_t> expected(sound);
        // The tone in the second channel uses the low 8 bits too, which the file cannot hold, so
        // they are cleared before hashing.
        for (auto& v : expected)
            v &= ~0xFF;
        // The hash depends on order as well as value, so a lost, repeated or swapped sample shows
        // even when the count is right.
        EXPECT_EQ(probed.streams[1].hash,
                  codectest::Fnv(codectest::kFnvStart, expected.data(), expected.size() * sizeof(std::int32_t)));
    }
}

TEST(MediaEncoder, QueueLimitAndFailedPuts)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.avi");
    QemLog::Capture capture;
    Encoder encoder(MediaEncoderIf::Open(path.c_str(), MediaEncoderIf::CONTAINER_AVI));
    ASSERT_TRUE(encoder);
    MediaVideoParams v210;
    v210.codecKind = 3;
    v210.inputPixelKind = 5;
    v210.width = kWidth;
    v210.height = kHeight;
    encoder->SetVideoParameters(v210);
    // The record announces sound that is never put before the queue fills; this is what makes the
    // pictures wait.
    encoder->SetAudioParameters(Sound(3, 2, 2));
    ASSERT_EQ(encoder->InitMediaEncoder(), ENC_OK);
    // Without sound the video runs ahead: after the first picture every
    // picture waits in the queue of four, and a fifth waiting one is refused.
    const auto picture = codectest::Yuv420pPicture(kWidth, kHeight, 0);
    int code = ENC_OK, put = 0;
    for (; put < 10 && code == ENC_OK; ++put)
        code = encoder->PutVideoFrame(static_cast<int>(picture.size()), picture.data());
    EXPECT_EQ(code, ENC_QUEUE_FULL);
    // One picture taken, four waiting and the refused sixth: the loop counts the failing call too.
    EXPECT_EQ(put, 6);
    EXPECT_TRUE(capture.HasPart("mediacodecs::MediaEncoder::PutVideoFrame - video queue full"));
    // The encode stopped: FinishEncoding does nothing, puts are refused.
    int written = -1;
    EXPECT_EQ(encoder->FinishEncoding(&written), ENC_OK);
    EXPECT_EQ(encoder->PutVideoFrame(static_cast<int>(picture.size()), picture.data()), ENC_VIDEO);
    const auto samples = codectest::ToneSamples(1024, 2, 48000);
    EXPECT_EQ(encoder->PutAudioFrame(1024, samples.data()), ENC_AUDIO);

    // Samples of the other type than the record's are refused; a picture
    // shorter than its raster too.
    Encoder other(MediaEncoderIf::Open(dir.File("b.ts").c_str(), MediaEncoderIf::CONTAINER_MPEGTS));
    other->SetVideoParameters(H264(2));
    other->SetAudioParameters(Sound(2, 2, 2));
    ASSERT_EQ(other->InitMediaEncoder(), ENC_OK);
    const std::vector<std::int16_t> shorts(2048, 0);
    // Type 1 from Sound() means 32-bit samples. The buffer itself is big enough, 1024 sample
    // frames of 2 channels, so only the type can be the reason for the refusal.
    EXPECT_EQ(other->PutAudioFrame16(1024, shorts.data()), ENC_SAMPLE_FORMAT);
    Encoder third(MediaEncoderIf::Open(dir.File("c.ts").c_str(), MediaEncoderIf::CONTAINER_MPEGTS));
    third->SetVideoParameters(H264(2));
    ASSERT_EQ(third->InitMediaEncoder(), ENC_OK);
    // One byte missing is enough for the refusal.
    EXPECT_EQ(third->PutVideoFrame(static_cast<int>(picture.size()) - 1, picture.data()), ENC_VIDEO);
}

TEST(MediaEncoder, SoundOnlyIn16Bits)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("sound.ts");
    Encoder encoder(MediaEncoderIf::Open(path.c_str(), MediaEncoderIf::CONTAINER_MPEGTS));
    ASSERT_TRUE(encoder);
    MediaAudioParams audio = Sound(2, 2, 2);
    audio.sampleType = 0;
    encoder->SetAudioParameters(audio);
    ASSERT_EQ(encoder->InitMediaEncoder(), ENC_OK);
    const auto tone = codectest::ToneSamples(10 * 1152 + 100, 2, 48000);
    std::vector<std::int16_t> samples(tone.size());
    // Keeps the upper half of each 32-bit sample, which is its 16-bit value.
    for (size_t i = 0; i < tone.size(); ++i)
        samples[i] = static_cast<std::int16_t>(tone[i] >> 16);
    // 11620 sample frames go in as five pieces of 2000 and one of 1620; the offset is doubled
    // because the two channels are interleaved.
    for (int given = 0; given < 10 * 1152 + 100; given += 2000)
        ASSERT_EQ(encoder->PutAudioFrame16(std::min(2000, 10 * 1152 + 100 - given), samples.data() + given * 2), ENC_OK);
    int written = -1;
    ASSERT_EQ(encoder->FinishEncoding(&written), ENC_OK);
    // The count is of pictures, so a clip of sound alone gives 0.
    EXPECT_EQ(written, 0);
    encoder->Close();
    const auto probed = codectest::ProbeFile(path, true);
    ASSERT_EQ(probed.streams.size(), 1u);
    // One stream type serves every MPEG audio layer: without pictures the
    // demuxer may name the layer by the type alone.
    EXPECT_TRUE(probed.streams[0].codec == "mp2" || probed.streams[0].codec == "mp3") << probed.streams[0].codec;
    // The 100 sample frames left at the end fill one more frame with silence.
    EXPECT_EQ(probed.streams[0].packets, 11);
    // 11 * 1152 = 12672 samples for the 11620 put in: the file holds whole frames only.
    EXPECT_EQ(probed.streams[0].samples, 11 * 1152);
}

}  // namespace
