// AVC-Intra: the parallel encoder's order, block and sizes, decoding back
// within a PSNR bound, libavformat reading the coded stream, the decoder's
// set-up, the format tables and the codec's settings section.
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/AvcIntraConfig.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/FormatConverters.h"
#include "omek/codec/tests/MediaProbe.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/avcintra/AVCIntraCodec.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace avcintra;

// The text is matched as a substring of each captured message, so a test can quote just the method
// and reason and leave out the module prefix in front.
bool HasText(const QemLog::Capture& capture, const std::string& text)
{
    for (const std::string& t : capture.OmekTexts())
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

// A 10-bit 4:2:2 picture whose content depends strongly on n (a bar that
// moves a tenth of the width a frame over a smooth ripple).
struct Planar {
    int width, height;
    // One 16-bit word holds one 10-bit sample in its low bits. The chroma planes have half the
    // width and the full height, so w is expected to be even.
    std::vector<std::uint16_t> y, cb, cr;
    Planar(int w, int h, int n) : width(w), height(h), y(w * h), cb(w / 2 * h), cr(w / 2 * h)
    {
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                // x * 10 / w numbers the tenths of the line from 0 to 9. With w = 1280 and n = 3
                // the bar covers x = 384 to 511. The position repeats after ten pictures, but
                // neighbouring pictures always differ.
                const bool bar = ((x * 10 / w) == n % 10);
                // The ripple stays between 150 and 450 and the bar is 900, so all values fit in 10
                // bits and the bar stands at least 450 above what it covers.
                y[r * w + x] = static_cast<std::uint16_t>(bar ? 900 : 300 + 150 * std::sin(x / 40.0 + r / 30.0));
                if (x % 2 == 0) {
                    cb[r * (w / 2) + x / 2] = static_cast<std::uint16_t>(512 + 150 * std::sin(x / 80.0));
                    cr[r * (w / 2) + x / 2] = static_cast<std::uint16_t>(512 + 150 * std::cos(r / 60.0));
                }
            }
    }
    std::vector<std::uint8_t> Pack(bool v210) const
    {
        const std::uint8_t* planes[3] = {reinterpret_cast<const std::uint8_t*>(y.data()),
                                         reinterpret_cast<const std::uint8_t*>(cb.data()),
                                         reinterpret_cast<const std::uint8_t*>(cr.data())};
        // Strides are in bytes: a luma line is width samples of two bytes, a chroma line width / 2
        // samples of two bytes, which is width again.
        const int strides[3] = {width * 2, width, width};
        std::vector<std::uint8_t> out;
        if (v210) {
            out.resize(static_cast<size_t>(avstreamcodec::V210LinePitch(width)) * height);
            avstreamcodec::PackV210(width, height, planes, strides, out.data());
        } else {
            // The 16-bit layout takes four words for two pixels, so four bytes a pixel with no
            // padding at the line end. LumaPsnr relies on this when it computes offsets.
            out.resize(static_cast<size_t>(width) * height * 4);
            avstreamcodec::PackUyvy16(width, height, planes, strides, out.data());
        }
        return out;
    }
};

// Luma PSNR (10-bit) of a 16-bit 4:2:2 picture against the source.
double LumaPsnr(const Planar& source, const std::vector<std::uint8_t>& uyvy16)
{
    double sum = 0;
    for (int r = 0; r < source.height; ++r)
        for (int x = 0; x < source.width; ++x) {
            // A pixel pair takes 8 bytes, with its luma words at bytes 2 and 6. For x = 5 in row 0
            // the pair starts at 4 * 4 = 16, and the odd pixel adds 6, giving byte 22.
            const size_t word = (static_cast<size_t>(r) * source.width + (x & ~1)) * 4 + (x & 1 ? 6 : 2);
            // The word is little-endian with the 10-bit sample in its upper bits: 900 is stored as
            // 57600, bytes 0x00 0xE1, and the shift by 6 brings back 900.
            const int v = (uyvy16[word] | uyvy16[word + 1] << 8) >> 6;
            const double d = v - source.y[r * source.width + x];
            sum += d * d;
        }
    const double mse = sum / (source.width * source.height);
    // Identical pictures have no error to divide by, so they get a fixed 99. As a scale, 33 dB is
    // a mean squared error of about 525, or some 23 code values.
    return mse == 0 ? 99.0 : 10 * std::log10(1023.0 * 1023.0 / mse);
}

// The mutex covers deliveries from the encoder's threads. The tests read frames without it, so
// they must do so only after Close has returned.
struct Collector : AVCIntraEncCallbackIf {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> frames;  // [0] is the parameter-set block
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // The bytes are copied here, so the collected frames do not depend on the encoder's buffer
        // after the callback returns.
        frames.emplace_back(data, data + size);
    }
};

// Codes `count` pictures of the format and returns the callback's frames.
std::vector<std::vector<std::uint8_t>> Encode(int formatIndex, int inputFormatIndex, int threads, bool fullWidth,
                                              const std::vector<std::vector<std::uint8_t>>& pictures,
                                              std::uint32_t first = 0)
{
    Collector collector;
    AVCIntraEncoderIf* encoder = AVCIntraEncoderIf::Open();
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so this helper records the failure and returns an empty list itself.
    EXPECT_NE(encoder, nullptr);
    if (!encoder)
        return {};
    if (!encoder->Init(formatIndex, inputFormatIndex, first, threads, &collector, nullptr, fullWidth)) {
        ADD_FAILURE() << "Init failed";
        // Close is due even after a failed Init; it ends the use of every encoder that Open
        // returned.
        encoder->Close();
        return {};
    }
    for (const auto& p : pictures) {
        // This buffer is gone at the end of each round, so PutFrame must be done with the caller's
        // bytes when it returns.
        std::vector<std::uint8_t> larger = p;
        larger.resize(p.size() + 1000, 0xEE);  // more than a frame: only a frame is taken
        EXPECT_TRUE(encoder->PutFrame(static_cast<int>(larger.size()), larger.data()));
    }
    // Close comes before the read of collector.frames because pictures may still be in work after
    // the last PutFrame. It also has to come before the collector goes out of scope.
    encoder->Close();
    return collector.frames;
}

TEST(AvcIntraTables, FormatCodesAndInputSizes)
{
    EXPECT_EQ(FormatCode(0), 263);
    EXPECT_EQ(FormatCode(14), 1);
    EXPECT_EQ(FormatCode(35), 279);
    // Valid indices run from 0 to 35; the values just outside on both sides give code 0 instead of
    // a read past the table.
    EXPECT_EQ(FormatCode(36), 0);
    EXPECT_EQ(FormatCode(-1), 0);
    // Input 2 is v210 and input 1 is 16-bit here, while the encoder's Init takes 0 for v210 and 1
    // for 16-bit. Code 1 shows the full flag: 1920 samples are 5120 bytes a line, times 1080 is
    // 5529600; at the coded 1440 samples it is 3840 bytes a line and 4147200.
    struct Case {
        int code, input;
        bool full;
        int bytes;
    } cases[] = {
        {1, 2, true, 5529600},   {1, 2, false, 4147200}, {259, 1, true, 8294400}, {267, 1, false, 6220800},
        {8, 2, true, 2488320},   {258, 2, false, 1843200}, {9, 1, false, 2764800}, {33, 2, false, 5529600},
        {279, 1, true, 8294400}, {40, 2, false, 2488320}, {274, 1, true, 3686400}, {5, 2, true, 0},
        {1, 0, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UncompressedFrameSize(c.code, c.input, c.full), c.bytes) << c.code << " " << c.input;
}

TEST(AvcIntraEncoder, FramesArriveInOrderAndDecodeBack)
{
    // Class 50 720p59.94 (format index 19): coded 960 wide, given full
    // width as v210; many more frames than threads, so workers finish out
    // of order.
    const int width = 1280, height = 720, frames = 12;
    std::vector<Planar> sources;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int n = 0; n < frames; ++n) {
        sources.emplace_back(width, height, n);
        pictures.push_back(sources.back().Pack(true));
    }
    // Numbering starts at 100, so the ordered delivery is tested with a first frame number other
    // than 0.
    const auto coded = Encode(19, 0, 4, true, pictures, 100);
    ASSERT_EQ(coded.size(), static_cast<size_t>(frames + 1));
    ASSERT_EQ(coded[0].size(), 512u);
    const int frameSize = GetCompressedFrameSize(142, 720, 59.94);
    // The decoder's set-up needs the parameter sets, so the block is joined to the first frame.
    // The size given to Init is still that of the frame alone, without the 512 bytes.
    std::vector<std::uint8_t> first = coded[0];
    first.insert(first.end(), coded[1].begin(), coded[1].end());

    AVCIntraDecoderIf* decoder = AVCIntraDecoderIf::Open();
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->Init(4, 1, frameSize, first.data(), true));
    EXPECT_EQ(decoder->GetFormat(), 19);
    int w = 0, h = 0, lineWidth = 0, codedSize = 0, outSize = 0;
    decoder->GetPictureInfo(w, h, lineWidth);
    decoder->GetSizes(codedSize, outSize);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(lineWidth, 1280);
    EXPECT_EQ(codedSize, frameSize);
    EXPECT_EQ(outSize, 1280 * 4 * 720);
    std::vector<std::uint8_t> out(static_cast<size_t>(outSize));
    for (int n = 0; n < frames; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(coded[n + 1].size(), static_cast<size_t>(frameSize));
        // The first frame with its block in front, the others without.
        ASSERT_TRUE(decoder->DecodeFrame(n == 0 ? first.data() : coded[n + 1].data(), out.data()));
        EXPECT_GT(LumaPsnr(sources[n], out), 33.0);
        if (n > 0) {
            // The bar covers a different tenth in the previous picture, so a fifth of the samples
            // are off by 450 or more and the PSNR falls to about 14 dB. A swapped or repeated
            // frame would therefore fail here.
            EXPECT_LT(LumaPsnr(sources[n - 1], out), 25.0);
        }
    }
    decoder->Close();

    // libavformat reads the stream: block, then frames.
    qemtest::TempDir dir;
    const std::string path = dir.File("class50.h264");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const auto& c : coded)
        std::fwrite(c.data(), 1, c.size(), f);
    // The file must be closed before the probe opens it, or the last bytes could still sit in the
    // C stream's buffer.
    std::fclose(f);
    const codectest::ProbedFile probed = codectest::ProbeFile(path);
    ASSERT_TRUE(probed.opened);
    ASSERT_EQ(probed.streams.size(), 1u);
    EXPECT_EQ(probed.streams[0].codec, "h264");
    EXPECT_EQ(probed.streams[0].profile, "High 10 Intra");
    // The stream itself carries the coded width of 960; the 1280 reported above comes from the
    // decoder's widening.
    EXPECT_EQ(probed.streams[0].width, 960);
    EXPECT_EQ(probed.streams[0].height, 720);
}

TEST(AvcIntraEncoder, Class100From16BitInputToV210)
{
    // Class 100 1080i50 (format index 3), one thread, 16-bit input, v210
    // output; the parameter-set block of GetParameterSet is the one the
    // encoder delivers.
    const int width = 1920, height = 1080;
    Planar source(width, height, 3);
    const auto coded = Encode(3, 1, 1, false, {source.Pack(false)});
    ASSERT_EQ(coded.size(), 2u);
    EXPECT_EQ(coded[1].size(), static_cast<size_t>(GetCompressedFrameSize(143, 1080, 25.0)));
    std::vector<std::uint8_t> block(600);
    // The block is 512 bytes, so 511 is the largest room that must be refused. A larger buffer is
    // accepted, and just its front part is compared.
    EXPECT_FALSE(GetParameterSet(3, block.data(), 511));
    ASSERT_TRUE(GetParameterSet(3, block.data(), 600));
    EXPECT_TRUE(std::equal(coded[0].begin(), coded[0].end(), block.begin()));

    std::vector<std::uint8_t> first = coded[0];
    first.insert(first.end(), coded[1].begin(), coded[1].end());
    AVCIntraDecoderIf* decoder = AVCIntraDecoderIf::Open();
    ASSERT_TRUE(decoder->Init(2, 0, static_cast<int>(coded[1].size()), first.data(), true));
    EXPECT_EQ(decoder->GetFormat(), 3);
    int codedSize = 0, outSize = 0;
    decoder->GetSizes(codedSize, outSize);
    // v210 packs 6 pixels into 16 bytes, so 1920 pixels take 320 * 16 = 5120 bytes a line.
    EXPECT_EQ(outSize, 5120 * 1080);
    std::vector<std::uint8_t> v210(static_cast<size_t>(outSize));
    ASSERT_TRUE(decoder->DecodeFrame(first.data(), v210.data()));
    decoder->Close();
    // Back to planar, then to 16-bit for the comparison.
    std::vector<std::uint16_t> y(width * height), cb(width / 2 * height), cr(width / 2 * height);
    std::uint8_t* planes[3] = {reinterpret_cast<std::uint8_t*>(y.data()), reinterpret_cast<std::uint8_t*>(cb.data()),
                               reinterpret_cast<std::uint8_t*>(cr.data())};
    const int strides[3] = {width * 2, width, width};
    avstreamcodec::UnpackV210ToYuv422p10(width, height, v210.data(), planes, strides);
    // LumaPsnr reads only the 16-bit layout. This picture's generated content is replaced by the
    // decoded planes so that Pack can convert them.
    Planar decoded(width, height, 0);
    decoded.y = y;
    decoded.cb = cb;
    decoded.cr = cr;
    EXPECT_GT(LumaPsnr(source, decoded.Pack(false)), 38.0);
}

TEST(AvcIntraDecoder, SetUpRefusals)
{
    std::vector<std::uint8_t> junk(2000, 0x55);
    AVCIntraDecoderIf* decoder = AVCIntraDecoderIf::Open();
    EXPECT_FALSE(decoder->Init(4, 0, 575, junk.data(), false));
    // Here the size is ample but the data is not: a run of 0x55 holds no start code, so no
    // parameter set can be found.
    EXPECT_FALSE(decoder->Init(4, 0, 2000, junk.data(), false));
    // After a failed Init the call has to return false without writing a picture, as the output
    // buffer is only 2000 bytes long.
    EXPECT_FALSE(decoder->DecodeFrame(junk.data(), junk.data()));
    decoder->Close();

    // A class-100 720p stream decoded to v210 reports 1296-sample lines; its
    // stream type ignores the filter flag.
    std::vector<std::uint8_t> block(512);
    ASSERT_TRUE(GetParameterSet(9, block.data(), 512));
    int type = 0;
    // This function returns 0 for success, unlike the bool methods around it.
    ASSERT_EQ(AVCIntraGetStype(block.data(), &type), 0);
    EXPECT_EQ(type, 40);
    // Zeros stand where the coded frame would be, which shows that Init needs only the parameter
    // sets.
    block.resize(1000, 0);
    decoder = AVCIntraDecoderIf::Open();
    ASSERT_TRUE(decoder->Init(1, 0, 1000, block.data(), true));
    int w = 0, h = 0, lineWidth = 0;
    decoder->GetPictureInfo(w, h, lineWidth);
    // v210 lines are padded to whole groups of 48 pixels: 1280 needs 27 groups, and 27 * 48 =
    // 1296.
    EXPECT_EQ(lineWidth, 1296);
    EXPECT_EQ(decoder->GetFormat(), 9);
    decoder->Close();

    // A High 4:2:2 Intra sequence parameter set whose scaling list gives a
    // delta far outside -128 to 127 is no parameter set: refused (its sum
    // overflowed an int).
    const std::uint8_t badScaling[] = {
        0x00, 0x00, 0x01, 0x67, 0x6e, 0x10, 0x28, 0xa6, 0xd4, 0x88, 0x21, 0xaa, 0xb1, 0x9c, 0xfa, 0x4d, 0x8c, 0x19, 0x3f,
        0xff, 0xff, 0x01, 0x67, 0x00, 0xff, 0x00, 0x0e, 0x00, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0xff, 0xff, 0xff,
        0x06, 0x9c, 0xb1, 0x9c, 0xfa, 0xff, 0xff, 0x3f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x06, 0x9c, 0xfa, 0x8c};
    // The call takes no length, so the short sequence is padded with zeros to the size of a full
    // block.
    std::vector<std::uint8_t> bad(512, 0);
    std::copy(std::begin(badScaling), std::end(badScaling), bad.begin());
    type = 0;
    EXPECT_NE(AVCIntraGetStype(bad.data(), &type), 0) << "type " << type;
}

TEST(AvcIntraEncoder, InitFailuresAndAnEmptyEncode)
{
    QemLog::Capture capture;
    Collector collector;
    AVCIntraEncoderIf* encoder = AVCIntraEncoderIf::Open();
    EXPECT_FALSE(encoder->Init(9, 0, 0, 2, nullptr, false));
    EXPECT_TRUE(HasText(capture, "vrel/omek/ps_avc_intra_encoder: avcintra::EncoderScheduler::Init - Callback "
                                 "function pointer is null!"));
    EXPECT_FALSE(encoder->PutFrame(4, reinterpret_cast<const std::uint8_t*>("abcd")));
    encoder->Close();

    // 720p25 is not a class-200 raster x264 codes.
    encoder = AVCIntraEncoderIf::Open();
    EXPECT_FALSE(encoder->Init(26, 0, 0, 2, &collector, false));
    EXPECT_TRUE(HasText(capture, "avcintra::EncoderScheduler::Init - Failed to create AVCIntraEncoder!"));
    encoder->Close();
    // A failed Init must not deliver a parameter-set block. The empty collector is also what lets
    // the next part count from zero.
    EXPECT_TRUE(collector.frames.empty());

    // Close after Init without frames joins the threads; only the block came.
    encoder = AVCIntraEncoderIf::Open();
    ASSERT_TRUE(encoder->Init(9, 0, 0, 3, &collector, false));
    // Index 0 is v210: 1296 samples make 3456 bytes a line, times 720 lines.
    EXPECT_EQ(encoder->GetInputFrameSize(), 2488320);
    encoder->Close();
    ASSERT_EQ(collector.frames.size(), 1u);
    EXPECT_EQ(collector.frames[0].size(), 512u);
}

TEST(AvcIntraConfig, ThreadSettings)
{
    QemLog::Capture capture;
    // The settings are shared by the whole process, so the test resets them before it starts and
    // again at its end, to keep its values from other tests.
    ResetSettings();
    OmekConfigContext context;
    EXPECT_FALSE(ConfigSection(&context, "[AVCINTRA-CODE]"));
    ASSERT_TRUE(ConfigSection(&context, "[AVCINTRA-CODEC]"));
    EXPECT_TRUE(ConfigLine("encoder_threads=3"));
    EXPECT_TRUE(ConfigLine("decoder_threads=5"));
    EXPECT_FALSE(ConfigLine("threads=2"));
    // A null line is refused with a log text of its own, apart from the one for an unknown key.
    EXPECT_FALSE(ConfigLine(nullptr));
    EXPECT_EQ(GetSettings().encoderThreads, 3);
    EXPECT_EQ(GetSettings().decoderThreads, 5);
    EXPECT_TRUE(HasText(capture, "vrel/omek/ps_avc_intra_encoder: `anonymous-namespace'::ConfigLine - unsupported "
                                 "configuration"));
    EXPECT_TRUE(HasText(capture, "`anonymous-namespace'::ConfigLine - !pLine"));
    ResetSettings();
    EXPECT_EQ(GetSettings().encoderThreads, 0);
}

}  // namespace
