// The encoder adapter and the writer factory with its timing calculations.
#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTNativeMovieWriter.h"
#include "omek/quicktime/QTUtilities.h"
#include "omek/quicktime/QTWriter.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using QemQuickTime::Encoder;
using QemQuickTime::FourCC;
using QemQuickTime::ReturnCode;
using QemQuickTime::Writer;

namespace {

std::uint32_t Code(const char* text) { return FourCC(*reinterpret_cast<const char(*)[5]>(text)); }

// Collects what an asynchronous encoder delivers.
class Collector : public Writer {
public:
    std::int32_t GetInputCount() override { return 0; }
    ReturnCode AddInput(Input, std::int32_t*) override { return 0; }
    ReturnCode ClearInputList() override { return 0; }
    ReturnCode Init(const char*, const char*) override { return 0; }
    ReturnCode AddSamples(std::int32_t, std::int64_t, std::int32_t, const void*, std::int32_t) override { return 0; }
    ReturnCode PreviewSamples(std::int32_t, std::int64_t, std::int32_t, void*, std::int32_t, std::int32_t*) override
    {
        return 0;
    }
    ReturnCode GetInputProperty(std::int32_t, InputProperty, std::int32_t*) override { return 0; }
    ReturnCode GetNumberOfExpectedAudioSamples(std::int32_t, std::int64_t, std::int32_t*) override { return 0; }
    ReturnCode Finish() override { return 0; }
    void EncoderCallback(const void* data, std::int32_t size) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const char* p = static_cast<const char*>(data);
        mFrames.emplace_back(p, p + size);
    }
    std::mutex mMutex;
    std::vector<std::vector<char>> mFrames;
};

Writer::Input VideoInput(const char* codec, int pixel, std::uint32_t w, std::uint32_t h, std::uint32_t timeScale,
                         std::uint32_t duration, std::uint32_t fields)
{
    Writer::Input in;
    in.mMediaType = QemQuickTime::MajorTypeVideo;
    in.mMediaSubType = Code(codec);
    in.mVendor = Code("qem ");
    in.mTimeScale = timeScale;
    in.mMediaSampleDuration = duration;
    in.mWidth = w;
    in.mHeight = h;
    in.mDepth = pixel == 173 ? 32 : 24;
    in.mFields = fields;
    in.mSourcePixelType = pixel;
    in.mRowBytes = OmekIo::GetLinePitch(pixel, int(w));
    in.mMediaSampleSize = in.mRowBytes * std::int32_t(h);
    return in;
}

TEST(QTEncoder, OpeningByCodecAndRaster)
{
    Collector writer;
    struct Case {
        const char* codec;
        int pixel;
        std::uint32_t w, h, ts, d;
        ReturnCode rc;
        const char* log;        // logged on failure
        int codedW, codedH;     // 0: the input raster
    } cases[] = {
        {"ai1p", 143, 1280, 720, 50, 1, 1, "QemQuickTime::Encoder::InitAvcIntra - avcintra_format == -1", 0, 0},
        {"ai1q", 143, 1280, 720, 50, 1, 0, nullptr, 0, 0},
        {"ai52", 142, 1280, 720, 25, 1, 1,
         "QemQuickTime::Encoder::InitAvcIntra - rInput.mWidth != 1920 || rInput.mHeight != 1080", 0, 0},
        {"ai5q", 142, 1280, 720, 25, 1, 0, nullptr, 960, 720},
        {"xdv2", 138, 1920, 1080, 30000, 1001, 0, nullptr, 1440, 1080},
        {"xd5c", 126, 1920, 1080, 25, 1, 0, nullptr, 1920, 1080},
        {"dvh5", 127, 1920, 1080, 25, 1, 0, nullptr, 1440, 1080},
        {"dvcp", 133, 720, 576, 25, 0, 1, "QemQuickTime::Encoder::InitDv - !rInput.mMediaSampleDuration", 0, 0},
        {"rle ", 173, 1920, 1080, 25, 1, 0, nullptr, 0, 0},
        {"apch", 148, 1920, 1080, 25, 1, 13, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        QemLog::Capture log;
        Encoder encoder;
        Writer::Input in = VideoInput(c.codec, c.pixel, c.w, c.h, c.ts, c.d, 1);
        EXPECT_EQ(encoder.Open(in, &writer), c.rc) << c.codec;
        if (c.log)
            EXPECT_TRUE(log.HasPart(c.log)) << c.codec;
        if (c.codedW) {
            EXPECT_EQ(in.mCodedWidth, c.codedW) << c.codec;
            EXPECT_EQ(in.mCodedHeight, c.codedH) << c.codec;
        } else if (c.rc == 0)
            EXPECT_EQ(in.mCodedWidth, 0) << c.codec;
    }
    // An asynchronous codec needs the writer.
    Encoder lone;
    Writer::Input in = VideoInput("xd5c", 126, 1920, 1080, 25, 1, 2);
    EXPECT_EQ(lone.Open(in, nullptr), 14);
    // 'rle ' opens but is not offered to writers; its frame sizes.
    EXPECT_EQ(Encoder::IsFormatSupported(Code("rle ")), 13);
    EXPECT_EQ(Encoder::IsFormatSupported(Code("AVdn")), 0);
    Encoder rle;
    Writer::Input anim = VideoInput("rle ", 173, 1920, 1080, 25, 1, 1);
    ASSERT_EQ(rle.Open(anim, &writer), 0);
    std::int32_t target = 0, largest = 0;
    ASSERT_EQ(rle.GetCompressedFrameSize(&target, &largest, anim), 0);
    EXPECT_EQ(target, 8294400);
    EXPECT_EQ(largest, 10368000);
}

TEST(QTEncoder, MpegFramesFromACopyWithTheirRaster)
{
    // XDCAM HD 35 from 1920 wide frames: coded 1440 wide, pixel aspect 4:3,
    // and the caller's frame stays as it was.
    Collector writer;
    Encoder encoder;
    Writer::Input in = VideoInput("xdv2", 138, 1920, 1080, 30000, 1001, 2);
    ASSERT_EQ(encoder.Open(in, &writer), 0);
    EXPECT_EQ(in.mCodedAspectX, 4);
    EXPECT_EQ(in.mCodedAspectY, 3);
    std::vector<char> frame(std::size_t(in.mRowBytes) * 1080);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = char(i % 2 ? 16 + (i / 2) % 200 : 128);
    const std::vector<char> before = frame;
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(encoder.EncodeVideoAsynchronous(frame.data(), int(frame.size()), in), 0);
    EXPECT_TRUE(frame == before);
    ASSERT_EQ(encoder.Flush(in), 0);
    ASSERT_FALSE(writer.mFrames.empty());
    const auto* b = reinterpret_cast<const std::uint8_t*>(writer.mFrames[0].data());
    ASSERT_EQ(std::vector<std::uint8_t>(b, b + 4), (std::vector<std::uint8_t>{0, 0, 1, 0xB3}));
    EXPECT_EQ((b[4] << 4) | (b[5] >> 4), 1440);
    EXPECT_EQ(((b[5] & 15) << 8) | b[6], 1080);
    // A frame shorter than the raster is refused.
    EXPECT_EQ(encoder.EncodeVideoAsynchronous(frame.data(), int(frame.size()) - 1, in), 2);

    // IMX 'mx5n' at 576 lines gets 32 black lines on top: 608 coded lines.
    Collector imxWriter;
    Encoder imx;
    Writer::Input imxIn = VideoInput("mx5n", 122, 720, 576, 25, 1, 2);
    ASSERT_EQ(imx.Open(imxIn, &imxWriter), 0);
    std::vector<char> pal(std::size_t(imxIn.mRowBytes) * 576, char(200));
    ASSERT_EQ(imx.EncodeVideoAsynchronous(pal.data(), int(pal.size()), imxIn), 0);
    ASSERT_EQ(imx.Flush(imxIn), 0);
    ASSERT_FALSE(imxWriter.mFrames.empty());
    const auto* s = reinterpret_cast<const std::uint8_t*>(imxWriter.mFrames[0].data());
    EXPECT_EQ(((s[5] & 15) << 8) | s[6], 608);
}

TEST(QTEncoder, SynchronousCodecsAndFrameProperties)
{
    Collector writer;
    // DNxHD: a frame shorter than the codec's input fails with 1.
    Encoder dnx;
    Writer::Input in = VideoInput("AVdn", 104, 1920, 1080, 25, 1, 2);
    ASSERT_EQ(dnx.Open(in, &writer), 0);
    std::int32_t target = 0, largest = 0;
    ASSERT_EQ(dnx.GetCompressedFrameSize(&target, &largest, in), 0);
    std::vector<char> out(std::size_t(largest) + 4096);
    std::vector<char> frame(std::size_t(in.mMediaSampleSize), char(100));
    std::int32_t encoded = 0, offset = 0;
    EXPECT_EQ(dnx.EncodeVideo(out.data(), &encoded, &offset, int(out.size()), frame.data(), 4096, in), 1);
    ASSERT_EQ(dnx.EncodeVideo(out.data(), &encoded, &offset, int(out.size()), frame.data(), int(frame.size()), in),
              0);
    EXPECT_EQ(encoded, target);
    ASSERT_EQ(dnx.FillMetadata(in), 0);
    EXPECT_TRUE(in.mAres.mValid);
    EXPECT_EQ(in.mAres.mValues[2], 540u);  // lines per field
    // An asynchronous codec refuses the synchronous call, and the reverse.
    Encoder xd;
    Writer::Input mpeg = VideoInput("xd5c", 126, 1920, 1080, 25, 1, 2);
    ASSERT_EQ(xd.Open(mpeg, &writer), 0);
    EXPECT_EQ(xd.EncodeVideo(out.data(), &encoded, &offset, int(out.size()), frame.data(), int(frame.size()), mpeg),
              2);
    EXPECT_EQ(dnx.EncodeVideoAsynchronous(frame.data(), int(frame.size()), in), 2);

    // Picture type, GOP flags and temporal reference of a long-GOP frame:
    // sequence header, an open GOP with the broken-link bit, a B picture
    // with temporal reference 5.
    const std::uint8_t gop[] = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x35, 0xFF, 0xFF, 0xE0, 0x18,
                                0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x20,
                                0, 0, 1, 0x00, 0x01, 0x58, 0xFF, 0xFF};
    std::int32_t type = 0, flags = 0, temporal = 0;
    EXPECT_EQ(xd.GetEncodedFrameProperties(&type, &flags, &temporal, gop, int(sizeof gop), Code("xd5c")), 0);
    EXPECT_EQ(flags, 6);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(temporal, 5);
    // Without a GOP header after the sequence header: 4.
    const std::uint8_t noGop[] = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x35, 0, 0, 1, 0x00, 0x01, 0x58, 0, 0};
    EXPECT_EQ(xd.GetEncodedFrameProperties(&type, &flags, &temporal, noGop, int(sizeof noGop), Code("xd5c")), 4);
    EXPECT_EQ(xd.GetEncodedFrameProperties(&type, &flags, &temporal, gop, int(sizeof gop), Code("AVdn")), 13);
}

TEST(QTWriterFactory, ChoiceAndTiming)
{
    struct Case {
        const char *video, *audio;
        bool preferNative;
        ReturnCode rc;
        Writer::Type type;
    } cases[] = {
        {"AVdn", "sowt", true, 0, Writer::TypeNative},
        {nullptr, "sowt", true, 0, Writer::TypeNative},
        {"v210", "lpcm", true, 13, Writer::TypeNone},   // the two essences would need two writers
        {"AVdn", "sowt", false, 13, Writer::TypeNone},  // neither is for the SDK here
        {"v210", "in24", false, 0, Writer::TypeSdk},    // the SDK writer takes both
        {"apch", nullptr, true, 13, Writer::TypeNone},
    };
    for (const Case& c : cases) {
        Writer::Formats f;
        if (c.video) {
            f.mVideoCodec = Code(c.video);
            f.mVideoVendor = Code("qem ");
        }
        if (c.audio) {
            f.mAudioFormat = Code(c.audio);
            f.mAudioVendor = Code("qem ");
        }
        std::unique_ptr<Writer> writer;
        Writer::Type type = Writer::TypeSdk;
        EXPECT_EQ(Writer::CreateWriter(f, &writer, &type, c.preferNative), c.rc) << (c.video ? c.video : c.audio);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(writer != nullptr, c.rc == 0);
    }
    struct Rate {
        double rate;
        std::uint32_t ts, d;
    } rates[] = {{29.97, 30000, 1001}, {25, 25, 1}, {12.5, 12500, 1000}, {59.94, 60000, 1001},
                 {23.976, 24000, 1001}, {24, 24, 1}};
    for (const Rate& r : rates) {
        std::uint32_t ts = 0, d = 0;
        EXPECT_EQ(Writer::CalculateVideoInputTimeScale(r.rate, &ts, &d), 0);
        EXPECT_EQ(ts, r.ts) << r.rate;
        EXPECT_EQ(d, r.d) << r.rate;
    }
    // 2,147,483,647 / 30000 / 3600 is 19 hours: 19:00:00:00 in frames.
    std::int32_t frames = 0;
    ASSERT_EQ(Writer::CalculateVideoDurationLimit(&frames, 30000, 1001, false, 0x24000000), 0);
    EXPECT_EQ(frames, 19 * 3600 * 30);
    ASSERT_EQ(Writer::CalculateVideoDurationLimit(&frames, 25, 1, false, 0x12000000), 0);
    EXPECT_EQ(frames, 12 * 3600 * 25);
    EXPECT_EQ(Writer::CalculateVideoDurationLimit(&frames, 0, 1, false, 0x12000000), 2);
    // The installed-codec list holds the compressors of the run time that the
    // codec tables let it encode (not ProRes, which the tables leave to the
    // native writer); the temporal filter keeps H.264 and MPEG-4 and drops
    // the intra-only Photo JPEG. Foreign records are refused.
    std::vector<std::uint8_t> caps(QemQuickTime::Sdk::FormatCapsSize, 0xEE);
    const std::uint32_t head[4] = {0x61636F64u, 1, std::uint32_t(caps.size()), 1};
    std::memcpy(caps.data(), head, sizeof head);
    auto entries = [&caps] {
        std::uint32_t count = 0;
        std::memcpy(&count, caps.data() + QemQuickTime::Sdk::FormatCapsCountOffset, 4);
        std::map<std::string, std::string> out;  // type -> name
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint8_t* e = caps.data() + QemQuickTime::Sdk::FormatCapsEntriesOffset + 276 * k;
            std::uint32_t type = 0, vendor = 0, version = 0;
            std::memcpy(&type, e, 4);
            std::memcpy(&vendor, e + 4, 4);
            std::memcpy(&version, e + 272, 4);
            EXPECT_EQ(vendor, 0x6170706Cu);  // 'appl'
            EXPECT_NE(version, 0u);
            EXPECT_EQ(e[263], (type == 0x61766331u || type == 0x6D703476u) ? 1 : 0);
            const char t[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
            out[t] = reinterpret_cast<const char*>(e + 8);
        }
        return out;
    };
    ASSERT_EQ(QemQuickTime::Sdk::GetListOfInstalledCodecs(caps.data(), false, false), 0);
    auto all = entries();
    EXPECT_EQ(all["avc1"], "H.264");
    EXPECT_EQ(all["mp4v"], "MPEG-4 Video");
    EXPECT_EQ(all["jpeg"], "Photo - JPEG");
    EXPECT_FALSE(all.count("apcn"));
    std::uint32_t levels[6] = {};
    std::memcpy(levels, caps.data() + QemQuickTime::Sdk::FormatCapsQualityOffset, sizeof levels);
    EXPECT_EQ(levels[4], 1023u);
    ASSERT_EQ(QemQuickTime::Sdk::GetListOfInstalledCodecs(caps.data(), true, true), 0);
    auto temporal = entries();
    EXPECT_TRUE(temporal.count("avc1"));
    EXPECT_TRUE(temporal.count("mp4v"));
    EXPECT_FALSE(temporal.count("jpeg"));
    EXPECT_LT(temporal.size(), all.size());
    caps[12] = 2;
    EXPECT_EQ(QemQuickTime::Sdk::GetListOfInstalledCodecs(caps.data(), true, false), 2);
    EXPECT_EQ(QemQuickTime::Sdk::GetListOfInstalledCodecs(nullptr, true, false), 2);
    EXPECT_EQ(Writer::SidecarName("clip.MOV"), "clip.ref.mov");
    EXPECT_EQ(Writer::SidecarName("clip"), "clip.ref.mov");
    EXPECT_EQ(Writer::SidecarName("clip.mp4"), "");
}

// The module offers the run time's codec list as its format-caps record,
// built once for the process.
TEST(QTWriterFactory, FormatCapsRecordListsTheInstalledCodecs)
{
    OmekQT clip;
    ASSERT_EQ(clip.GetFormatCaps(), QemQuickTime::Sdk::FormatCapsSize);
    const unsigned char* record = OmekQT::FormatCapsRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, OmekQT::FormatCapsRecord());
    std::uint32_t head[4] = {};
    std::memcpy(head, record, sizeof head);
    EXPECT_EQ(head[0], 0x61636F64u);
    EXPECT_EQ(head[2], std::uint32_t(QemQuickTime::Sdk::FormatCapsSize));
    std::uint32_t count = 0;
    std::memcpy(&count, record + QemQuickTime::Sdk::FormatCapsCountOffset, 4);
    bool h264 = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t type = 0;
        std::memcpy(&type, record + QemQuickTime::Sdk::FormatCapsEntriesOffset + 276 * k, 4);
        h264 = h264 || type == 0x61766331u;  // 'avc1'
    }
    EXPECT_TRUE(h264);
}

}  // namespace
