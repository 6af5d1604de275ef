// The MPEG-2 encoder and decoder wrappers, the media muxer and the SDK
// common definitions, end to end through the SDK layer and read back by
// ffprobe.
#include "McMpegTestSupport.h"

#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/McSdkCommon.h"
#include "omek/codec/MediaMuxer.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/StubClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace mctest;

// The ffprobe tests spell these figures out as text, such as "width=720" and "nb_read_frames=50",
// so a change here has to be carried into those strings too. One UYVY picture of this size is 720
// * 480 * 2 = 691200 bytes.
const int kW = 720, kH = 480, kCount = 50;

// Encoded on the first call and kept for the rest of the run, because several tests read the same
// 50 pictures. The const reference keeps one test from altering what the next one decodes.
const CodedStream& Stream170()
{
    static const CodedStream stream = EncodeWithLayer(170, kW, kH, kCount, 29.97);
    return stream;
}

// ----- tables

TEST(McMpegTables, VideoTypes)
{
    // Every preset row with the widths around it; width 0 stands for any.
    struct Row {
        // Two different results stand for no match: -1 where the pixel value has rows but none for
        // this width (126 at 720), and 0 where the pixel value has no rows at all (170 or 3).
        int pixel, width, type;
    } rows[] = {
        {122, 720, 0x10003},   {189, 0, 0x10003},     {123, 720, 0x10002},   {124, 1, 0x10001},
        {125, 720, 0x10000},   {126, 1280, 0x10116},  {126, 1440, 0x10115},  {126, 1920, 0x10115},
        {126, 720, -1},        {136, 1440, 0x10101},  {136, 1920, 0x10101},  {136, 1280, -1},
        {137, 1280, 0x10117},  {137, 1440, 0x10113},  {137, 1920, 0x10100},  {137, 1919, -1},
        {138, 1280, 0x10114},  {138, 1440, 0x10102},  {138, 1920, 0x10102},  {138, 720, -1},
        {166, 1920, 0x10110},  {166, 1280, 0x10112},  {166, 1440, -1},       {167, 1440, 0x10111},
        {167, 0, 0x10111},     {186, 1440, 0x1031},   {186, 720, 0x1031},    {204, 1920, 31},
        {204, 1280, -1},       {170, 720, 0},         {169, 1920, 0},        {0, 1920, 0},
        {3, 1920, 0},          {-1, 1920, 0},         {205, 1920, 0},
    };
    // EXPECT carries on after a failure, so one run reports every wrong row; the streamed pixel
    // and width tell which row it was.
    for (const Row& r : rows)
        EXPECT_EQ(mcmpegVideoType(r.pixel, r.width), r.type) << r.pixel << " " << r.width;
}

// The offset is not added as it stands. 12 with offset 2 gives 21, a gain of 9, while
// ConfigurationLines sees 20 with the same offset give 25, a gain of 5: the step shrinks towards
// the top. The result stays within 0 to 31, and a level of 40 comes back as 31 even with offset 0.
TEST(McMpegTables, PerformanceLevels)
{
    EXPECT_EQ(mcmpeg::AdjustPerfLevel(12, 2), 21);
    EXPECT_EQ(mcmpeg::AdjustPerfLevel(12, -2), 6);
    EXPECT_EQ(mcmpeg::AdjustPerfLevel(40, 0), 31);
    EXPECT_EQ(mcmpeg::AdjustPerfLevel(12, -9), 0);
    EXPECT_EQ(mcmpeg::AdjustPerfLevel(12, 9), 31);
}

TEST(McMpegTables, FrameRateCodes)
{
    // Both edges of every range; a rate that is no number falls to 30.
    const double below24 = std::nextafter(24.0, 0.0), below245 = std::nextafter(24.5, 0.0);
    // nextafter yields the largest double below the edge, so no value lies untested between the
    // two sides: below24 still gets code 1 while 24 itself gets code 2.
    struct Row {
        double rate;
        int code;
        double exact;
        bool pal;
    } rows[] = {{-1, 1, 24000.0 / 1001, false},         {23.5, 1, 24000.0 / 1001, false},
                {23.976, 1, 24000.0 / 1001, false},     {below24, 1, 24000.0 / 1001, false},
                {24, 2, 24, false},                     {below245, 2, 24, false},
                {24.5, 3, 25, true},                    {25, 3, 25, true},
                {28.999, 3, 25, true},                  {29, 4, 30000.0 / 1001, false},
                {29.97, 4, 30000.0 / 1001, false},      {29.999, 4, 30000.0 / 1001, false},
                {30, 5, 30, false},                     {49.999, 5, 30, false},
                {50, 6, 50, true},                      {58.999, 6, 50, true},
                {59, 7, 60000.0 / 1001, false},         {59.94, 7, 60000.0 / 1001, false},
                {59.999, 7, 60000.0 / 1001, false},     {60, 8, 60, false},
                {1000, 8, 60, false},                   {std::nan(""), 5, 30, false}};
    for (const Row& r : rows) {
        // Set back for each row, so a call that left an output unwritten would show 0 here and not
        // the matching value of the row before.
        int code = 0;
        double exact = 0;
        // The return value is the PAL flag, true just for the ranges that end up at 25 and 50
        // (codes 3 and 6); the code and the exact rate come back through the reference arguments.
        EXPECT_EQ(mcmpegFrameRate(r.rate, exact, code), r.pal) << r.rate;
        EXPECT_EQ(code, r.code) << r.rate;
        EXPECT_DOUBLE_EQ(exact, r.exact) << r.rate;
    }
}

TEST(McMpegTables, OutputStreamSizeCallbacks)
{
    // New takes the address of the callback, so it has to be a named object. Declared before the
    // stream, it is also destroyed after it.
    const mcmpeg::OutputCallback sink = [](const std::uint8_t*, int) {};
    std::unique_ptr<mcmpeg::EncoderOutputStream> stream(mcmpeg::EncoderOutputStream::New(&sink, nullptr, 0));
    ASSERT_NE(stream, nullptr);
    bufstream_tt* bs = stream->Record();
    // An empty staging buffer offers 4194304 bytes (4 MiB). chunksize reports 1048576 (1 MiB) and,
    // as the check after the first copy shows, does not shrink as the buffer fills.
    EXPECT_EQ(bs->usable_bytes(bs), 4194304u);
    EXPECT_EQ(bs->chunksize(bs), 1048576u);
    std::vector<std::uint8_t> bytes(1000, 0x5A);
    EXPECT_EQ(bs->copybytes(bs, bytes.data(), 1000), 1000u);
    EXPECT_EQ(bs->usable_bytes(bs), 4194304u - 1000u);
    EXPECT_EQ(bs->chunksize(bs), 1048576u);
    // A request beyond what is left is refused and nothing is taken.
    QemLog::Capture log;
    // After the 1000 bytes there is room for 4194304 - 1000 = 4193304. This vector has 4193305,
    // one byte too many, which is also the figure the log line must name.
    std::vector<std::uint8_t> big(4194304 - 999);
    EXPECT_EQ(bs->copybytes(bs, big.data(), static_cast<std::uint32_t>(big.size())), 0u);
    EXPECT_TRUE(log.HasPart("mcmpeg::EncoderOutputStream::copyBytes - 4193305 bytes exceed the staging buffer"));
    EXPECT_EQ(bs->usable_bytes(bs), 4194304u - 1000u);
    // Exactly the remaining room is still accepted, so the limit is inclusive and the refused call
    // before it has cost no space.
    EXPECT_EQ(bs->copybytes(bs, big.data(), 4194304u - 1000u), 4194304u - 1000u);
    EXPECT_EQ(bs->usable_bytes(bs), 0u);
}

// The SDK settings are a binary record, so the place of each field is part of the interface. Odd
// offsets such as 821 and 869 leave no alignment padding: the record is packed, and a field added
// or resized in the middle moves those behind it. The last field ends the record, 873 + 4 = 877.
TEST(McMpegTables, SettingsRecordOffsets)
{
    EXPECT_EQ(sizeof(mpeg_v_settings), 877u);
    EXPECT_EQ(offsetof(mpeg_v_settings, N), 12u);
    EXPECT_EQ(offsetof(mpeg_v_settings, M), 16u);
    EXPECT_EQ(offsetof(mpeg_v_settings, closed_gop_interval), 28u);
    EXPECT_EQ(offsetof(mpeg_v_settings, flags), 40u);
    EXPECT_EQ(offsetof(mpeg_v_settings, frame_rate), 56u);
    EXPECT_EQ(offsetof(mpeg_v_settings, bit_rate_mode), 88u);
    EXPECT_EQ(offsetof(mpeg_v_settings, chroma_format), 116u);
    EXPECT_EQ(offsetof(mpeg_v_settings, intra_vlc_mode), 396u);
    EXPECT_EQ(offsetof(mpeg_v_settings, top_field_first), 440u);
    EXPECT_EQ(offsetof(mpeg_v_settings, progressive), 508u);
    EXPECT_EQ(offsetof(mpeg_v_settings, vbr), 544u);
    EXPECT_EQ(offsetof(mpeg_v_settings, motion_search_quality), 812u);
    EXPECT_EQ(offsetof(mpeg_v_settings, avg_bit_rate_2), 821u);
    EXPECT_EQ(offsetof(mpeg_v_settings, min_bit_rate), 829u);
    EXPECT_EQ(offsetof(mpeg_v_settings, horizontal_size), 869u);
    EXPECT_EQ(offsetof(mpeg_v_settings, vertical_size), 873u);
    // The two time stamps fill the end of the record: dts at 16, pts at 24, and 24 + 8 = 32.
    EXPECT_EQ(sizeof(mpeg_au_info), 32u);
    EXPECT_EQ(offsetof(mpeg_au_info, dts), 16u);
    EXPECT_EQ(offsetof(mpeg_au_info, pts), 24u);
}

TEST(McMpegTables, AspectRatioCodesAndTypeFamilies)
{
    // With 720x576 the picture is 1.25 times as wide as high. Times the pixel ratio that makes
    // 1.25 * 16/15 = 1.333 (4:3, code 2) and 1.25 * 64/45 = 1.778 (16:9, code 3); a ratio of 1.0
    // gives code 1, square pixels.
    EXPECT_EQ(McSdkAspectRatioCode(2, 1.0, 720, 576), 1);
    EXPECT_EQ(McSdkAspectRatioCode(2, 16.0 / 15.0, 720, 576), 2);
    EXPECT_EQ(McSdkAspectRatioCode(2, 64.0 / 45.0, 720, 576), 3);
    // Type 44 belongs to neither MPEG family, as the last two checks show, so the ratio that gave
    // 2 above gives 1 here.
    EXPECT_EQ(McSdkAspectRatioCode(44, 16.0 / 15.0, 720, 576), 1);
    // A width of 0 leaves no picture shape to work from and falls back to code 1.
    EXPECT_EQ(McSdkAspectRatioCode(2, 1.0, 0, 576), 1);
    EXPECT_EQ(McSdkAspectRatioCode(0, 1.0, 352, 288), 9);  // r = 10000 falls in the 9815 step
    EXPECT_EQ(McSdkAspectRatioCode(0, 2.0, 352, 288), 1);
    // Type 0 uses a finer table, looked up with 10000 divided by the ratio. Writing the ratio as
    // 10000 / n therefore aims at the entry n: 12015 is code 14 and 6735 is code 2. The ratio 2.0
    // above gives 5000, which has no entry and falls back to 1.
    EXPECT_EQ(McSdkAspectRatioCode(0, 10000.0 / 12015.0, 352, 288), 14);
    EXPECT_EQ(McSdkAspectRatioCode(0, 10000.0 / 6735.0, 352, 288), 2);
    EXPECT_TRUE(McSdkIsMpeg1Type(17));
    EXPECT_FALSE(McSdkIsMpeg2Type(17));
    EXPECT_TRUE(McSdkIsMpeg2Type(50));
    EXPECT_FALSE(McSdkIsMpeg2Type(44));
    EXPECT_FALSE(McSdkIsMpeg1Type(44));
}

// ----- encoder Open: the settings it gives the SDK

struct OpenCase {
    // The first five values are what the test passes to Open; N, M, the field order and the coded
    // height are what Open must have made of them. A fields value of 2 means interlaced, 1
    // progressive.
    int pixel, width, height, fields;
    double rate;
    int N, M, topFieldFirst, codedHeight;
};

TEST(McMpegEncoder, OpenSettings)
{
    const OpenCase cases[] = {
        {137, 1440, 1080, 2, 29.97, 15, 3, 1, 1080},  // XDCAM HD at 29.97: N 15
        {137, 1440, 1080, 2, 25.0, 12, 3, 1, 1080},   // at 25: N 12
        {169, 1920, 1080, 2, 29.97, 18, 3, 1, 1080},
        {170, 720, 486, 2, 29.97, 14, 2, 1, 480},     // 486 lines coded as 480
        {137, 1920, 1080, 1, 25.0, 12, 3, 0, 1080},   // progressive: field order 0
    };
    for (const OpenCase& c : cases) {
        // Each row gets its own encoder, so nothing an earlier Open has set can make a later row
        // pass.
        mcmpeg::Encoder encoder;
        VideoEncodeParams p;
        p.mPixel = c.pixel;
        p.mWidth = c.width;
        p.mHeight = c.height;
        p.mFields = c.fields;
        p.mFrameRate = c.rate;
        // ASSERT leaves the whole test on failure, which is wanted here: the settings read below
        // mean nothing when Open has failed.
        ASSERT_TRUE(encoder.Open(p, false, false, 1)) << c.pixel;
        EXPECT_EQ(encoder.Settings().N, c.N) << c.pixel;
        EXPECT_EQ(encoder.Settings().M, c.M) << c.pixel;
        EXPECT_EQ(encoder.Settings().top_field_first, c.topFieldFirst) << c.pixel;
        EXPECT_EQ(encoder.CodedHeight(), c.codedHeight) << c.pixel;
    }
    // Pixel value 126 has no preset for a width of 720 (the -1 row in VideoTypes), so Open must
    // refuse it and not pick a stream type of its own.
    mcmpeg::Encoder encoder;
    VideoEncodeParams p;
    p.mPixel = 126;
    p.mWidth = 720;
    p.mHeight = 576;
    EXPECT_FALSE(encoder.Open(p, false, false, 1));
}

TEST(McMpegEncoder, CropOf486LinesAndItsLimits)
{
    QemLog::Capture capture;
    VideoEncodeParams p;
    p.mPixel = 170;
    p.mWidth = 720;
    p.mHeight = 576;
    mcmpeg::Encoder encoder;
    // The line crop is defined for 486 lines alone, so asking for it with 576 must fail before
    // anything is set up. The same encoder object is used again below, so a refused Open must
    // leave it fit for another try.
    EXPECT_FALSE(encoder.Open(p, true, false, 1));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Encoder::Open - parameters.mHeight != 486 && "
                            "do486To480LineCrop"));
    p.mHeight = 486;
    p.mFrameRate = 29.97;
    // The second pass opens the same encoder again with no close in between, so Open must also
    // replace a session that is still running.
    for (bool changeOrder : {false, true}) {
        ASSERT_TRUE(encoder.Open(p, true, changeOrder, 1));
        EXPECT_EQ(encoder.CodedHeight(), 480);
        std::vector<std::uint8_t> out(4 << 20);
        const int limit = (changeOrder ? 483 : 482) * 1440;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(limit), 128);
        // Starts at -1, so that the 0 checked below proves the refused call did set the count.
        int written = -1;
        // One byte below the limit is refused and the limit itself accepted, which pins the
        // boundary down to the byte.
        EXPECT_FALSE(encoder.EncodeImage(out.data(), static_cast<int>(out.size()), &written, in.data(), limit - 1));
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(encoder.EncodeImage(out.data(), static_cast<int>(out.size()), &written, in.data(), limit));
    }
}

TEST(McMpegEncoder, BufferModeAndRefusals)
{
    mcmpeg::Encoder encoder;
    // Mode 2 sends the coded bytes to a callback, so it is refused without one. The mode is chosen
    // before Open; FlushInCallbackModeReportsTheSdkResult shows the order that works.
    EXPECT_FALSE(encoder.SetOutputCallback(2, nullptr));
    VideoEncodeParams p;
    p.mPixel = 170;
    p.mWidth = kW;
    p.mHeight = kH;
    p.mFrameRate = 29.97;
    ASSERT_TRUE(encoder.Open(p, false, false, 1));
    EXPECT_FALSE(encoder.SetOutputCallback(0, nullptr));  // refused while open
    std::vector<std::uint8_t> out(4 << 20);
    int total = 0;
    for (int n = 0; n < 10; ++n) {
        auto picture = MovingPicture(kW, kH, n);
        int written = 0;
        ASSERT_TRUE(encoder.EncodeImage(out.data(), static_cast<int>(out.size()), &written, picture.data(),
                                        static_cast<int>(picture.size())));
        // Just the sum is checked later. The encoder may hold a picture back until the ones it
        // refers to are coded, so a single call is free to succeed with nothing written.
        total += written;
    }
    int written = 0;
    // Flush hands over what the encoder still holds, so the last pictures are lost to a caller who
    // leaves it out. It ends the session: the next call fails, and coding goes on only after
    // another Open.
    EXPECT_TRUE(encoder.Flush(out.data(), static_cast<int>(out.size()), &written));
    EXPECT_GT(written, 0);
    EXPECT_GT(total, 0);
    EXPECT_FALSE(encoder.Flush(out.data(), static_cast<int>(out.size()), &written));  // second flush

    // A coded picture larger than the caller's buffer is refused and logged.
    QemLog::Capture capture;
    ASSERT_TRUE(encoder.Open(p, false, false, 1));
    auto picture = MovingPicture(kW, kH, 0);
    bool refused = false;
    // Sixteen bytes are too few for any coded picture, but the first one need not leave the
    // encoder on the first call. Up to four pictures are therefore offered until one comes out and
    // meets the small buffer.
    for (int n = 0; n < 4 && !refused; ++n) {
        std::uint8_t tiny[16];
        refused = !encoder.EncodeImage(tiny, sizeof tiny, &written, picture.data(), static_cast<int>(picture.size()));
        if (refused)
            EXPECT_EQ(written, 0);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(capture.HasPart("does not fit the caller's buffer"));

    // An image shorter than a picture is refused, not coded from the bytes
    // behind it.
    ASSERT_TRUE(encoder.Open(p, false, false, 1));
    // Two bytes less than 691200 is a single UYVY sample pair short, so the check has to be exact
    // and not rounded to lines. The log must name the full size, which is why the expected text is
    // built from picture.size().
    EXPECT_FALSE(encoder.EncodeImage(out.data(), static_cast<int>(out.size()), &written, picture.data(),
                                     static_cast<int>(picture.size()) - 2));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(capture.HasPart("is shorter than the " + std::to_string(picture.size()) + " bytes of a"));
    // A refused image does not end the session: the same encoder takes the full picture right
    // after it.
    EXPECT_TRUE(encoder.EncodeImage(out.data(), static_cast<int>(out.size()), &written, picture.data(),
                                    static_cast<int>(picture.size())));
}

TEST(McMpegEncoder, FlushInCallbackModeReportsTheSdkResult)
{
    int chunks = 0;
    mcmpeg::Encoder encoder;
    // Counts the calls that carry bytes. The lambda holds chunks by reference, so chunks is
    // declared before the encoder and outlives it.
    ASSERT_TRUE(encoder.SetOutputCallback(2, [&chunks](const std::uint8_t*, int n) { chunks += n > 0; }));
    VideoEncodeParams p;
    p.mPixel = 170;
    p.mWidth = kW;
    p.mHeight = kH;
    p.mFrameRate = 29.97;
    ASSERT_TRUE(encoder.Open(p, false, false, 1));
    std::vector<std::uint8_t> out(1 << 20);
    int written = 0;
    for (int n = 0; n < 5; ++n) {
        auto picture = MovingPicture(kW, kH, n);
        ASSERT_TRUE(encoder.EncodeImage(out.data(), static_cast<int>(out.size()), &written, picture.data(),
                                        static_cast<int>(picture.size())));
    }
    // In this mode the return value cannot depend on a byte count, since written stays 0 even when
    // all went well. The five pictures must by now have made five calls with bytes, one for each.
    EXPECT_TRUE(encoder.Flush(out.data(), static_cast<int>(out.size()), &written));
    EXPECT_EQ(written, 0);  // the bytes went to the callback
    EXPECT_EQ(chunks, 5);
}

TEST(McMpegEncoder, ConfigurationLines)
{
    QemLog::Capture capture;
    // The settings are shared by the whole process and not kept in an encoder, so the test starts
    // from the defaults whatever ran before it.
    mcmpeg::ResetEncoderSettings();
    EXPECT_TRUE(mcmpeg::Encoder::ConfigLine("encoder_perf_level=20"));
    EXPECT_TRUE(mcmpeg::Encoder::ConfigLine("encoder_perf_offline=1"));
    EXPECT_TRUE(mcmpeg::Encoder::ConfigLine("encoder_motion_search_quality=7"));
    EXPECT_TRUE(mcmpeg::Encoder::ConfigLine("encoder_prefiltering=2"));
    // An unknown key and a null line are both refused, each with its own log text, and leave the
    // values set above as they are.
    EXPECT_FALSE(mcmpeg::Encoder::ConfigLine("encoder_speed=2"));
    EXPECT_FALSE(mcmpeg::Encoder::ConfigLine(nullptr));
    EXPECT_EQ(mcmpeg::GetEncoderSettings().perfLevel, 20);
    EXPECT_TRUE(mcmpeg::GetEncoderSettings().perfOffline);
    EXPECT_EQ(mcmpeg::GetEncoderSettings().motionSearchQuality, 7);
    EXPECT_EQ(mcmpeg::GetEncoderSettings().prefiltering, 2);
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Encoder::ConfigLine - unsupported configuration"));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Encoder::ConfigLine - !pLine"));
    // The size of 877 is odd, so the type itself has an alignment of 1; alignas puts the record on
    // an 8-byte boundary.
    alignas(8) mpeg_v_settings s;
    // The defaults have to come first, as they fill the record that the next call then adjusts
    // from the shared settings.
    mpegOutVideoDefaults(&s, 2, 1);
    mcmpeg::SetXdcamHdGopSettings(&s, 137, 1440, 1080, 2);
    EXPECT_EQ(s.performance_level, 25);  // 20 moved up by offset 2
    EXPECT_EQ(s.motion_search_quality, 7);
    EXPECT_EQ(s.prefilter, 2);
    // Gives the defaults back to the tests that follow. The checks above are all EXPECT, which
    // goes on after a failure, so this line is reached even when one of them fails.
    mcmpeg::ResetEncoderSettings();
}

// ----- round trip and interoperation

TEST(McMpegCodec, RoundTripThroughTheWrappers)
{
    // The pictures arrive here in coding order and leave the decoder in display order, so the
    // source to compare with is chosen by counting the outputs.
    const CodedStream& stream = Stream170();
    ASSERT_EQ(stream.pictures.size(), static_cast<std::size_t>(kCount));
    mcmpeg::Decoder decoder;
    ASSERT_TRUE(decoder.Open(0, kW, kH));
    std::vector<std::uint8_t> out(kW * kH * 2);
    int decoded = 0;
    // Starts above any limit used here. If nothing is decoded it stays at 99 and the PSNR check
    // passes, so the count of decoded pictures has to be checked as well.
    double worst = 99;
    // A call may succeed without a picture, which is no error while the decoder waits for more
    // data. For each picture that does come out, the counter redraws the source of the same
    // number, so a lost or swapped picture is compared with the wrong source and pulls the PSNR
    // down.
    auto check = [&](int written) {
        if (written <= 0)
            return;
        auto source = MovingPicture(kW, kH, decoded);
        worst = std::min(worst, LumaPsnr(source.data(), out.data(), kW, kH));
        ++decoded;
    };
    for (const auto& picture : stream.pictures) {
        int written = 0;
        ASSERT_TRUE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, picture.data(),
                                        static_cast<int>(picture.size())));
        check(written);
    }
    // the end of the stream lets the held pictures out, one a call
    for (int n = 0; n < 4 && decoded < kCount; ++n) {
        // A null buffer of length 0 marks the end of the stream. The bound of 4 keeps the loop
        // finite if the decoder goes on succeeding without a picture.
        int written = 0;
        if (!decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, nullptr, 0))
            break;
        check(written);
    }
    EXPECT_EQ(decoded, kCount);
    // The limit applies to the worst picture and not to the mean, so a single damaged one cannot
    // hide among 49 good ones.
    EXPECT_GT(worst, 30.0);
}

TEST(McMpegCodec, ElementaryStreamReadByFfprobe)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.m2v");
    const auto bytes = Stream170().Joined();
    // The stream object is a temporary: it is closed at the end of this statement, so the file is
    // complete before ffprobe opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::string facts = Probe(path, "stream=codec_name,width,height,nb_read_frames,profile,r_frame_rate");
    EXPECT_NE(facts.find("codec_name=mpeg2video"), std::string::npos) << facts;
    EXPECT_NE(facts.find("width=720"), std::string::npos) << facts;
    EXPECT_NE(facts.find("height=480"), std::string::npos) << facts;
    EXPECT_NE(facts.find("profile=Main"), std::string::npos) << facts;
    // The rate was given as 29.97 but the stream holds frame rate code 4, which is exactly
    // 30000/1001 (see FrameRateCodes).
    EXPECT_NE(facts.find("r_frame_rate=30000/1001"), std::string::npos) << facts;
    EXPECT_NE(facts.find("nb_read_frames=50"), std::string::npos) << facts;
}

TEST(McMpegCodec, IntraFourTwoTwoStreamReadByFfprobe)
{
    const CodedStream stream = EncodeWithLayer(204, 1920, 1080, 3, 25.0);
    ASSERT_EQ(stream.pictures.size(), 3u);
    qemtest::TempDir dir;
    const std::string path = dir.File("intra.m2v");
    const auto bytes = stream.Joined();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::string facts = Probe(path, "stream=codec_name,width,height,pix_fmt,profile,nb_read_frames");
    EXPECT_NE(facts.find("pix_fmt=yuv422p"), std::string::npos) << facts;
    EXPECT_NE(facts.find("profile=4:2:2"), std::string::npos) << facts;
    EXPECT_NE(facts.find("width=1920"), std::string::npos) << facts;
    EXPECT_NE(facts.find("nb_read_frames=3"), std::string::npos) << facts;
    for (const auto& picture : stream.pictures) {
        int type = 0, reference = -1;
        bool sequence = false, gop = false;
        GopTimeCode tc{};
        ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(picture.size()), picture.data(), &type, &reference,
                                        &sequence, &gop, &tc));
        EXPECT_EQ(type, 1);  // intra only
    }
}

// Muxes 30 coded pictures with EncoderFFmuxer into a container.
void MuxFile(const std::string& path, int type, bool withAudio)
{
    // The order matters: the streams are added before the header that lists them, and the header
    // comes before the first packet. An ASSERT in this helper leaves the helper and not the test
    // that called it, so the test then fails on what ffprobe finds in the file.
    avstreamcodec::MediaMuxer muxer;
    ASSERT_TRUE(muxer.Init(path.c_str(), type, 0));
    // Returns the stream's index, negative on failure. The encoder gets this index below and hands
    // its packets to the muxer under it, so both must be set up with the same size and rate.
    const int video = muxer.AddMpeg2VideoStream(kW, kH, 25.0, 8000, 4, 3);
    ASSERT_GE(video, 0);
    if (withAudio) {
        // The audio stream is announced but gets no packets. That is enough for the check of its
        // identifier, which is in the stream tables.
        avstreamcodec::AudioEncoderParams audio;
        audio.codecKind = 4;
        audio.sampleRate = 48000;
        audio.channels = 2;
        EXPECT_GE(muxer.AddAudioStream(audio), 0);
    }
    ASSERT_TRUE(muxer.WriteHeader());
    mcmpeg::EncoderFFmuxer encoder;
    ASSERT_TRUE(encoder.Init(kW, kH, 25.0, 8000, 10, true, true, 0, video, 0, &muxer, false));
    for (int n = 0; n < 30; ++n) {
        auto picture = MovingPicture(kW, kH, n);
        ASSERT_TRUE(encoder.PutFrame(picture.data(), nullptr, 0));
    }
    // Must come before Close: the pictures still held by the encoder go through the muxer as
    // packets, and without them ffprobe would count fewer than 30.
    EXPECT_TRUE(encoder.Flush());
    muxer.Close();
}

TEST(McMpegCodec, ProgramAndTransportStreamsReadByFfprobe)
{
    qemtest::TempDir dir;
    struct Case {
        int type;
        const char* name;
    } cases[] = {{avstreamcodec::MediaMuxer::MUX_MPEG, "clip.mpg"}, {avstreamcodec::MediaMuxer::MUX_MPEGTS, "clip.ts"},
                 {avstreamcodec::MediaMuxer::MUX_M2TS, "clip.m2ts"}};
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        // The program stream is written without audio; the two transport formats have it, as their
        // stream identifiers are compared below.
        MuxFile(path, c.type, c.type != avstreamcodec::MediaMuxer::MUX_MPEG);
        const std::string facts = Probe(path, "stream=codec_name,width,height,nb_read_frames,id");
        EXPECT_NE(facts.find("codec_name=mpeg2video"), std::string::npos) << c.name << facts;
        EXPECT_NE(facts.find("width=720"), std::string::npos) << c.name << facts;
        EXPECT_NE(facts.find("nb_read_frames=30"), std::string::npos) << c.name << facts;
        // The transport formats number the video 0x1e1. The program stream has no such packet
        // identifiers, so it is left out.
        if (c.type != avstreamcodec::MediaMuxer::MUX_MPEG)
            EXPECT_NE(facts.find("id=0x1e1"), std::string::npos) << c.name << facts;
    }
    // The audio stream of the transport stream has the next identifier.
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=id -of "
                                "default=noprint_wrappers=1 '" + dir.File("clip.ts") + "'";
    std::string audio;
    // If the command cannot be started the string stays empty, and the search below fails and does
    // not pass unnoticed.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, pipe))
            audio += line;
        pclose(pipe);
    }
    EXPECT_NE(audio.find("id=0x1e2"), std::string::npos) << audio;
    // M2TS: 192-byte packets, a 4-byte time code before each sync byte.
    const std::string m2ts = qemtest::ReadFile(dir.File("clip.m2ts"));
    // Without this check an empty file would pass, since 0 % 192 is 0 and the loop over the
    // packets would not run.
    ASSERT_GT(m2ts.size(), 192u);
    EXPECT_EQ(m2ts.size() % 192, 0u);
    // The first sync byte is at 4, behind the time code, then at 196, 388 and so on. ASSERT stops
    // at the first wrong one, as a shifted file would otherwise report every packet.
    for (std::size_t at = 4; at < m2ts.size(); at += 192)
        ASSERT_EQ(static_cast<unsigned char>(m2ts[at]), 0x47) << at;
}

// EncoderFFmuxer gives rates below 23 and from 70 on no frame rate code but
// the exact rate: the stream carries it as a code with the frame rate
// extension, which ffprobe reads back. (At standard definition, rates from
// 70 on exceed the main level.)
TEST(McMpegCodec, RatesWithoutAFrameRateCode)
{
    qemtest::TempDir dir;
    struct Case {
        double rate;
        const char* probed;
    } cases[] = {{15.0, "r_frame_rate=15/1"}, {10.0, "r_frame_rate=10/1"}};
    for (const Case& c : cases) {
        const std::string path = dir.File("rate.ts");
        {
            // This block ends the life of the encoder and the muxer before ffprobe reads the file.
            // The encoder holds a pointer to the muxer, so it is declared after it and destroyed
            // first. Both cases write the same path, which works because each file is probed
            // before the next is written.
            avstreamcodec::MediaMuxer muxer;
            ASSERT_TRUE(muxer.Init(path.c_str(), avstreamcodec::MediaMuxer::MUX_MPEGTS, 0));
            const int video = muxer.AddMpeg2VideoStream(kW, kH, c.rate, 8000, 4, 3);
            ASSERT_GE(video, 0);
            ASSERT_TRUE(muxer.WriteHeader());
            mcmpeg::EncoderFFmuxer encoder;
            ASSERT_TRUE(encoder.Init(kW, kH, c.rate, 8000, 10, true, false, 0, video, 0, &muxer, false)) << c.rate;
            // 0 means that no code was chosen and the exact rate counts. The extension multiplies
            // a coded rate by a small fraction, so 15 can be made as 30 * 1/2 and 10 as 30 * 1/3.
            EXPECT_EQ(encoder.Settings().frame_rate_code, 0);
            for (int n = 0; n < 20; ++n) {
                auto picture = MovingPicture(kW, kH, n);
                ASSERT_TRUE(encoder.PutFrame(picture.data(), nullptr, 0));
            }
            EXPECT_TRUE(encoder.Flush());
            muxer.Close();
        }
        const std::string facts = Probe(path, "stream=codec_name,r_frame_rate,nb_read_frames");
        EXPECT_NE(facts.find(c.probed), std::string::npos) << c.rate << facts;
        EXPECT_NE(facts.find("nb_read_frames=20"), std::string::npos) << c.rate << facts;
    }
    // A rate no code and extension make is refused by the settings check.
    avstreamcodec::MediaMuxer muxer;
    // The refusal must come from the encoder's Init, so the header is not written and no picture
    // is put in.
    ASSERT_TRUE(muxer.Init(dir.File("odd.ts").c_str(), avstreamcodec::MediaMuxer::MUX_MPEGTS, 0));
    const int video = muxer.AddMpeg2VideoStream(kW, kH, 17.3, 8000, 4, 3);
    mcmpeg::EncoderFFmuxer encoder;
    EXPECT_FALSE(encoder.Init(kW, kH, 17.3, 8000, 10, true, false, 0, video, 0, &muxer, false));
}

// The closed GOP interval k closes GOPs 0, k, 2k, ... (0 the first only);
// a closed GOP has no B pictures in front of its I picture, an open one
// has, the GOPs keep their count (72 pictures in 6 GOPs and the start of a
// seventh) and ffprobe decodes every picture.
TEST(McMpegCodec, ClosedGopInterval)
{
    // 0x7FFFFFFF is a valid interval longer than the stream, so like 0 it closes the first GOP
    // alone; it also shows that a very large value does no harm to the counting.
    for (int interval : {1, 2, 3, 0x7FFFFFFF, 0}) {
        const CodedStream stream = EncodeWithSdk(352, 288, 72, 12, 3, interval);
        ASSERT_EQ(stream.pictures.size(), 72u) << interval;
        struct Gop {
            bool closed = false;
            std::vector<int> types;  // in coding order
        };
        std::vector<Gop> gops;
        for (const auto& picture : stream.pictures) {
            const std::uint8_t gopStart[4] = {0, 0, 1, 0xB8};
            // The start code 00 00 01 B8 opens a GOP header, and a picture that has one in front
            // starts another entry. Pictures without it join the GOP begun last.
            auto at = std::search(picture.begin(), picture.end(), gopStart, gopStart + 4);
            if (at != picture.end()) {
                // The flag read next is in the eighth byte of the header, so that many bytes must
                // be there.
                ASSERT_GE(picture.end() - at, 8);
                gops.emplace_back();
                // After the 4 bytes of the start code come 25 bits of time code: bytes 4 to 6 and
                // the top bit of byte 7. The closed GOP flag is the bit after that, 0x40.
                gops.back().closed = (at[7] & 0x40) != 0;
            }
            // The first picture must have brought a GOP header, or back() below would be called on
            // an empty vector.
            ASSERT_FALSE(gops.empty());
            int type = 0, reference = 0;
            bool sequence = false, gop = false;
            GopTimeCode tc{};
            ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(picture.size()), picture.data(), &type, &reference,
                                            &sequence, &gop, &tc));
            gops.back().types.push_back(type);
        }
        ASSERT_EQ(gops.size(), 7u) << interval;
        qemtest::TempDir dir;
        const std::string path = dir.File("gops.m2v");
        {
            // The block closes the file, so all of it is on disk when ffprobe counts the pictures.
            std::ofstream out(path, std::ios::binary);
            for (const auto& picture : stream.pictures)
                out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        }
        EXPECT_NE(Probe(path, "stream=nb_read_frames").find("nb_read_frames=72"), std::string::npos) << interval;
        for (std::size_t g = 0; g < gops.size(); ++g) {
            // With interval 2 the GOPs 0, 2, 4 and 6 must be closed. Interval 0 is handled apart,
            // as it cannot be used as a divisor.
            const bool wanted = interval >= 1 ? g % static_cast<std::size_t>(interval) == 0 : g == 0;
            EXPECT_EQ(gops[g].closed, wanted) << interval << " GOP " << g;
            // Makes sure that types[1], read below, exists.
            ASSERT_GE(gops[g].types.size(), 2u) << interval << " GOP " << g;
            EXPECT_EQ(gops[g].types[0], 1) << interval << " GOP " << g;
            if (g > 0 && g + 1 < gops.size())
                EXPECT_EQ(gops[g].types[1] == 3, !wanted) << interval << " GOP " << g;  // leading B pictures
        }
    }
}

TEST(McMpegCodec, UserDataRidesWithItsPicture)
{
    avstreamcodec::MediaMuxer muxer;
    qemtest::TempDir dir;
    ASSERT_TRUE(muxer.Init(dir.File("ud.mpg").c_str(), avstreamcodec::MediaMuxer::MUX_MPEG, 0));
    const int video = muxer.AddMpeg2VideoStream(kW, kH, 25.0, 8000, 4, 3);
    ASSERT_TRUE(muxer.WriteHeader());
    mcmpeg::EncoderFFmuxer encoder;
    QemLog::Capture capture;
    // A null muxer is refused at Init, since PutFrame would have nowhere to send a packet. The
    // same encoder must then accept a valid Init.
    EXPECT_FALSE(encoder.Init(kW, kH, 25.0, 8000, 10, true, true, 0, video, 0, nullptr, false));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::EncoderFFmuxer::Init - !pMuxer"));
    ASSERT_TRUE(encoder.Init(kW, kH, 25.0, 8000, 10, true, true, 0, video, 0, &muxer, false));
    // 40 pictures with user data: the ring of 16 entries is reused as the
    // encoder takes the data.
    for (int n = 0; n < 40; ++n) {
        auto picture = MovingPicture(kW, kH, n);
        // The array lives for one turn of the loop, while the encoder may still hold the picture
        // after it. PutFrame must therefore not depend on this memory once it has returned. Byte 8
        // carries the picture number.
        const std::uint8_t data[] = {'G', 'A', '9', '4', 3, static_cast<std::uint8_t>(0xC0 | 1), 0xFF, 0xFC,
                                     static_cast<std::uint8_t>(n), 0x80, 0xFF};
        ASSERT_TRUE(encoder.PutFrame(picture.data(), data, sizeof data)) << n;
    }
    EXPECT_TRUE(encoder.Flush());
    // A null picture is refused without a crash, also after Flush; the log text covers both causes
    // in one condition.
    EXPECT_FALSE(encoder.PutFrame(nullptr, nullptr, 0));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::EncoderFFmuxer::PutFrame - !pIn || !mpEnc"));
}

TEST(McMpegCodec, SdkUserDataLandsInEveryPicture)
{
    alignas(8) mpeg_v_settings s;
    mpegOutVideoDefaults(&s, MPEG_MPEG2, 1);
    s.horizontal_size = 352;
    s.vertical_size = 288;
    Collector collector;
    mpegvenc_tt* e = mpegOutVideoNew(nullptr, &s, 0, 1, 0, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mpegOutVideoInit(e, &collector.record, 0, nullptr), 0);
    // Both vectors have their full size from the start and do not grow. The encoder gets pointers
    // to the records and their bytes and may use them after PutFrame has returned, so the elements
    // must not move until mpegOutVideoDone.
    std::vector<std::vector<std::uint8_t>> payloads(12);
    std::vector<mpeg_user_data> uds(12);
    for (int n = 0; n < 12; ++n) {
        // The number in byte 8 starts at 1, so a record left at zero cannot pass for the first
        // picture's data.
        payloads[n] = {'G', 'A', '9', '4', 3, 0xC1, 0xFF, 0xFC, static_cast<std::uint8_t>(n + 1), 0x80, 0xFF};
        uds[n] = mpeg_user_data{0, 0, static_cast<std::uint32_t>(payloads[n].size()), payloads[n].data()};
        // The flag MPEG_PUT_USER_DATA makes the encoder look at this list, in which the pointer to
        // the record comes first. The 704 in the call below is the line pitch, 352 * 2 bytes.
        void* extra[2] = {&uds[n], nullptr};
        auto picture = MovingPicture(352, 288, n);
        ASSERT_EQ(mpegOutVideoPutFrame(e, picture.data(), 704, 352, 288, MPEG_FOURCC_UYVY, MPEG_PUT_USER_DATA, extra),
                  0);
    }
    // Lets out the pictures still held. The collector and the taken flags are complete only after
    // this call, so both are checked below it.
    ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
    mpegOutVideoFree(e);
    // The encoder marks the caller's own records. They belong to this test, so they can still be
    // read after the encoder has been freed.
    for (const auto& ud : uds)
        EXPECT_TRUE(ud.flags & MPEG_UD_TAKEN);
    std::vector<int> seen;
    for (const auto& picture : collector.stream.pictures) {
        OmekMpegUserData record{};
        ASSERT_TRUE(Mpeg2VideoScanner::CollectUserData(static_cast<int>(picture.size()), picture.data(), &record));
        ASSERT_EQ(record.captionLength, 11);
        seen.push_back(record.caption[8]);
    }
    // Pictures arrive in coding order, where a P picture precedes the B pictures shown before it.
    // Sorting takes that order out, and the checks then find each of 1 to 12 exactly once.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 12u);
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(seen[n], n + 1);
}

TEST(McMpegCodec, FfmpegWrittenStreamDecodesThroughTheWrapper)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("ff.m2v");
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 20 -c:v mpeg2video "
                                "-g 12 -bf 2 -f mpeg2video '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = qemtest::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    mcmpeg::Decoder decoder;
    ASSERT_TRUE(decoder.Open(0, 352, 288));
    std::vector<std::uint8_t> out(352 * 288 * 2);
    int pictures = 0;
    int written = 0;
    // the whole stream in one buffer, stopping after each picture
    decoder.stop_after_picture_ = true;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int remaining = static_cast<int>(bytes.size());
    // Each call is given the part not read so far: with 1000 bytes in all and 300 remaining it
    // starts at byte 700. The loop ends because the decoder stores what it has left over in
    // remaining_bytes_ and that shrinks towards 0.
    while (remaining > 0) {
        ASSERT_TRUE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written,
                                        data + bytes.size() - remaining, remaining));
        pictures += written > 0;
        remaining = decoder.remaining_bytes_;
    }
    // Drains the pictures still held after the last byte. A true result stands for one picture,
    // and false ends the loop once none is left.
    while (decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, nullptr, 0))
        ++pictures;
    EXPECT_EQ(pictures, 20);
}

TEST(McMpegDecoder, LazyRetrievalAndRefusals)
{
    QemLog::Capture capture;
    mcmpeg::Decoder decoder;
    EXPECT_FALSE(decoder.Open(0, 0, 480));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Decoder - Open(): 0 == width || 0 == height"));
    std::vector<std::uint8_t> out(kW * kH * 2), again(kW * kH * 2);
    int written = 0;
    EXPECT_FALSE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, out.data(), 10));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Decoder - DecodeImage(): !IsOpen()"));
    ASSERT_TRUE(decoder.Open(0, kW, kH));
    // 100 bytes cannot hold a picture of 691200, so the call is refused before anything is
    // decoded.
    EXPECT_FALSE(decoder.DecodeImage(out.data(), 100, &written, out.data(), 10));
    // A null input is valid with length 0, as the end of the stream; with a length of 5 it is a
    // caller's error.
    EXPECT_FALSE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, nullptr, 5));
    EXPECT_FALSE(decoder.LazyGetImage(out.data(), static_cast<int>(out.size()), &written));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Decoder - LazyGetImage(): is_lazy_get_frame_enabled_ is false!"));
    // 0x7FFFFFFF stands for no picture so far. A real temporal reference has 10 bits, so the two
    // cannot be confused.
    EXPECT_EQ(decoder.GetTemporalReference(), 0x7FFFFFFF);
    EXPECT_EQ(mcmpeg::Decoder::compute_line_factor(MPEG_FOURCC('Y', 'V', '1', '2')), 0);

    // In lazy mode DecodeImage gets no output buffer and just marks a picture as pending;
    // LazyGetImage then fetches it. The flags are set after Open and before the first data.
    decoder.is_lazy_get_frame_enabled_ = true;
    decoder.fetch_pic_params_ = true;
    decoder.stop_after_picture_ = true;
    EXPECT_FALSE(decoder.LazyGetImage(out.data(), static_cast<int>(out.size()), &written));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Decoder - LazyGetImage(): no frame was decoded!"));
    const CodedStream& stream = Stream170();
    std::size_t next = 0;
    // How many coded pictures it takes until one can be shown depends on their order, so the loop
    // feeds until the flag is set. The check on next keeps it inside the stream if that does not
    // happen.
    while (!decoder.picture_pending_ && next < stream.pictures.size()) {
        const auto& p = stream.pictures[next++];
        ASSERT_TRUE(decoder.DecodeImage(nullptr, 0, &written, p.data(), static_cast<int>(p.size())));
    }
    ASSERT_TRUE(decoder.picture_pending_);
    EXPECT_EQ(decoder.GetTemporalReference(), 0);
    ASSERT_TRUE(decoder.LazyGetImage(out.data(), static_cast<int>(out.size()), &written));
    // Fetching does not use the picture up: a second call must give the same bytes.
    ASSERT_TRUE(decoder.LazyGetImage(again.data(), static_cast<int>(again.size()), &written));
    EXPECT_EQ(out, again);  // twice the same picture
    EXPECT_EQ(written, kW * kH * 2);
    auto source = MovingPicture(kW, kH, 0);
    EXPECT_GT(LumaPsnr(source.data(), out.data(), kW, kH), 30.0);
}

TEST(McMpegDecoder, EndOfStreamReturnsTheLastPicture)
{
    // The last parameter is the closed GOP interval, so true arrives as 1 and every GOP is closed.
    const CodedStream stream = EncodeWithSdk(352, 288, 1, 12, 3, true);
    ASSERT_EQ(stream.pictures.size(), 1u);
    mcmpeg::Decoder decoder;
    ASSERT_TRUE(decoder.Open(0, 352, 288));
    std::vector<std::uint8_t> out(352 * 288 * 2);
    int written = 0;
    ASSERT_TRUE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, stream.pictures[0].data(),
                                    static_cast<int>(stream.pictures[0].size())));
    EXPECT_EQ(written, 0);  // the picture is still in the parser
    // A parser knows that a picture is complete when the next start code follows. With a single
    // picture there is none, so it takes the end of the stream to let it out.
    ASSERT_TRUE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, nullptr, 0));
    EXPECT_EQ(written, 352 * 288 * 2);
    QemLog::Capture capture;
    // The end of the stream gives out each picture once. With nothing left the call fails and
    // logs, which is how a draining loop finds its end.
    EXPECT_FALSE(decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, nullptr, 0));
    EXPECT_TRUE(capture.Has("vrel/omek/mc_mpeg_codecs: mcmpeg::Decoder - DecodeImage(): no frame decodeed during flushing! ERROR!"));
}

// ----- error printer: the text stays with the clip whose thread caused it

TEST(McSdkCommon, ErrorTextsStayWithTheirClip)
{
    StubClip<> first, second;
    std::thread a([&first] {
        McSdkSetCurrentClip(&first);
        McSdkErrorPrintf("first clip: %d", 1);
    });
    // Joining at once fixes the order of the messages. The threads are there to make errors come
    // from different threads, not at the same time.
    a.join();
    McSdkSetCurrentClip(&second);  // the clip made last
    std::thread b([&first] {
        // The current clip is now the second one, but the scope names the first for this thread,
        // so the text must not end up in the second.
        McSdkErrorScope scope(&first);
        McSdkErrorPrintf("first clip again");
    });
    b.join();
    ASSERT_NE(first.mpErrorMessage, nullptr);
    // The scope's message reached the first clip after this one and has not replaced it: a clip
    // keeps its first error.
    EXPECT_STREQ(first.mpErrorMessage, "first clip: 1");
    EXPECT_EQ(second.mpErrorMessage, nullptr);
    McSdkErrorPrintf("second clip");
    ASSERT_NE(second.mpErrorMessage, nullptr);
    EXPECT_STREQ(second.mpErrorMessage, "second clip");
    EXPECT_STREQ(first.mpErrorMessage, "first clip: 1");
    char last[64];
    // The last error is kept apart from the clips and follows every message, so it holds the
    // newest text and not the first.
    McSdkLastError(last, sizeof last);
    EXPECT_STREQ(last, "second clip");
    // Clearing takes the text from the clip again, which the null check below confirms. After both
    // calls no clip is current.
    McSdkClearCurrentClip(&first);
    McSdkClearCurrentClip(&second);
    EXPECT_EQ(first.mpErrorMessage, nullptr);
    EXPECT_EQ(McSdkCurrentClip(), nullptr);
    McSdkErrorPrintf("no clip");  // logged only
    EXPECT_EQ(second.mpErrorMessage, nullptr);
    // Resources are looked up by name, and a name that is not known gives null and no error.
    EXPECT_EQ(McSdkGetResource("other"), nullptr);
    EXPECT_NE(McSdkGetResource("malloc"), nullptr);
}

}  // namespace

namespace {

using namespace mctest;

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// Splits an elementary stream into access units: each begins with the
// headers before its picture start code.
std::vector<std::vector<std::uint8_t>> AccessUnits(const std::string& bytes)
{
    // Cuts at the first header that follows a slice, so that sequence, GOP and picture headers
    // stay with the picture behind them. For the codes B3 B8 00 01 02 00 01 the cut falls in front
    // of the second 00.
    std::vector<std::vector<std::uint8_t>> units;
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t start = 0;
    // True once the current unit has a slice. Without it the B8 and 00 that follow a B3 would each
    // begin a unit of their own.
    bool slices = false;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const int c = d[i + 3];
        // Codes 1 to 0xAF are slices; 0 is a picture, 0xB3 a sequence and 0xB8 a GOP header.
        // Others, such as extensions, neither cut nor set the flag and stay in the unit they are
        // found in.
        if (c >= 1 && c <= 0xAF) {
            slices = true;
        } else if (slices && (c == 0 || c == 0xB3 || c == 0xB8)) {
            units.emplace_back(d + start, d + i);
            start = i;
            slices = false;
        }
    }
    // The last unit has no header behind it and is added here. Empty input thus gives one empty
    // unit and not an empty list.
    units.emplace_back(d + start, d + n);
    return units;
}

// The scanner agrees with ffprobe on a stream ffmpeg wrote: the number of I,
// P and B pictures and the GOP headers; and it reads the first GOP's time
// code that ffmpeg was told to write.
TEST(Mpeg2VideoScannerInterop, AgreesWithFfprobe)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("tc.m2v");
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 24 -c:v mpeg2video "
                           "-g 12 -bf 2 -timecode 10:11:12:13 -f mpeg2video '" + path + "'").c_str()),
              0);
    const auto units = AccessUnits(qemtest::ReadFile(path));
    ASSERT_EQ(units.size(), 24u);
    int counts[4] = {0, 0, 0, 0}, gops = 0, sequences = 0;
    GopTimeCode first{};
    for (const auto& unit : units) {
        int type = 0, reference = 0;
        bool sequence = false, gop = false;
        GopTimeCode tc{};
        ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(unit.size()), unit.data(), &type, &reference, &sequence,
                                        &gop, &tc));
        // The type is the index into counts, so it is checked before it is used. Entry 0 stays
        // unused.
        ASSERT_GE(type, 1);
        ASSERT_LE(type, 3);
        ++counts[type];
        // The counter rises with each GOP header, but its old value is 0 just once, so first keeps
        // the time code of the first GOP.
        if (gop && gops++ == 0)
            first = tc;
        sequences += sequence;
    }
    // Prints one letter for each picture; p=0 leaves the section name out, so counting I, P and B
    // in the text counts the pictures.
    const std::string types = Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" +
                                  path + "'");
    EXPECT_EQ(counts[1], static_cast<int>(std::count(types.begin(), types.end(), 'I')));
    EXPECT_EQ(counts[2], static_cast<int>(std::count(types.begin(), types.end(), 'P')));
    EXPECT_EQ(counts[3], static_cast<int>(std::count(types.begin(), types.end(), 'B')));
    EXPECT_EQ(gops, counts[1]);  // ffmpeg opens a GOP with every I picture
    EXPECT_GE(sequences, 1);
    // the time code ffmpeg was told to write (ffprobe does not show GOP time codes)
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", first.hours, first.minutes, first.seconds, first.pictures);
    EXPECT_EQ(std::string(text), "10:11:12:13");
}

}  // namespace

namespace {

using namespace mctest;

// WriteMpegPacket stamps the stream's first picture with its temporal
// reference: an I picture with temporal reference 2 (two leading B pictures
// follow it) is presented 2 frame units after the stream's start.
TEST(MediaMuxer, FirstPictureIsStampedWithItsTemporalReference)
{
    // With M = 1 there are no B pictures, so coding order is display order and the first picture
    // has temporal reference 0. The test then writes a 2 into it, as if two B pictures were shown
    // before it.
    auto units = EncodeWithSdk(352, 288, 3, 12, 1, true);
    ASSERT_EQ(units.pictures.size(), 3u);
    auto& first = units.pictures[0];
    int type = 0, reference = 0;
    bool sequence = false, gop = false;
    GopTimeCode tc{};
    ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(first.size()), first.data(), &type, &reference, &sequence, &gop, &tc));
    ASSERT_EQ(reference, 0);
    for (std::size_t i = 0; i + 5 < first.size(); ++i)  // temporal reference 2 in the picture header
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && first[i + 3] == 0) {
            first[i + 4] = 0;
            // The temporal reference is the 10 bits after the start code: all of byte 4 and the
            // top two bits of byte 5. The value 2 is 00000000 10, so byte 4 becomes 0 and byte 5
            // gets 0x80. The mask 0x3F keeps the picture type and what follows it.
            first[i + 5] = static_cast<std::uint8_t>((first[i + 5] & 0x3F) | 0x80);
            // Just the first picture header is changed; going on could hit other bytes.
            break;
        }
    qemtest::TempDir dir;
    const std::string path = dir.File("first.mp4");
    {
        avstreamcodec::MediaMuxer muxer;
        ASSERT_TRUE(muxer.Init(path.c_str(), avstreamcodec::MediaMuxer::MUX_MP4, 0));
        const int video = muxer.AddMpeg2VideoStream(352, 288, 25.0, 4000, 4, 3);
        ASSERT_GE(video, 0);
        ASSERT_TRUE(muxer.WriteHeader());
        // Times are in units of a 27 MHz clock, so one picture at 25 per second lasts 1080000
        // units. The start of 1000 frames is 40 seconds, none of which may show up in the file.
        const std::int64_t frame = 27000000 / 25;
        const std::int64_t base = 1000 * frame;  // any start: the first packet fixes the offset
        for (std::size_t i = 0; i < units.pictures.size(); ++i)
            ASSERT_TRUE(muxer.WriteMpegPacket(video, base + static_cast<std::int64_t>(i) * frame,
                                              base + static_cast<std::int64_t>(i) * frame + (i == 0 ? 2 * frame : frame),
                                              i == 0, static_cast<int>(units.pictures[i].size()),
                                              units.pictures[i].data()));
        muxer.Close();
    }
    std::string pts;
    // Reads one line, which is the time of the first packet.
    if (FILE* pipe = popen(("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'").c_str(), "r")) {
        char line[64];
        if (std::fgets(line, sizeof line, pipe))
            pts = line;
        pclose(pipe);
    }
    // 2 / 25 is 0.08 seconds. If ffprobe printed nothing, atof would return 0 for the empty text
    // and the check would fail.
    EXPECT_NEAR(std::atof(pts.c_str()), 2 / 25.0, 1e-6) << pts;  // 2 frame units
}

}  // namespace
