// DNxHD and DV codec wrappers: encode a moving pattern, decode it back,
// check the coded sizes against the frame-size tables and let libavformat
// read what was written; the parallel DNxHD encoder's order and failure.
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/codec/ParallelDnxhdEnc.h"
#include "omek/codec/tests/MediaProbe.h"

#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/dnxhd/AvidHDCodecSDK.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The search covers the whole list the capture returns, so a match shows that the text was logged
// at some point under this capture, not which call logged it.
bool HasText(const QemLog::Capture& capture, const std::string& text)
{
    for (const std::string& t : capture.OmekTexts())
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

// Smooth moving luma with a vertical ripple (so a line shift shows) and
// chroma that changes across the picture; the samples are 10-bit.
int Luma10(int x, int y, int n) { return static_cast<int>(480 + 300 * std::sin(x / 37.0 + n * 0.5) * std::cos(y / 4.0)); }
// Chroma does not depend on n, so between two frames of the pattern the luma alone moves. The
// values run from 312 to 712, and the luma from 180 to 780, so they fit in ten bits and still fit
// in a byte after the shift by two.
int Cb10(int x, int y) { return 512 + static_cast<int>(200 * std::sin(x / 90.0 + y / 70.0)); }
int Cr10(int x, int y) { return 512 + static_cast<int>(200 * std::cos(x / 60.0 - y / 80.0)); }

// Lines are tight, two bytes a pixel. The width must be even, because each step of x writes a
// four-byte group for two pixels and an odd width would run past the line.
std::vector<std::uint8_t> Uyvy(int width, int height, int n)
{
    std::vector<std::uint8_t> p(static_cast<size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            // Pixel pairs start at (y * width + x) * 2: with width 1280, y 1 and x 2 the group
            // begins at byte 2564.
            std::uint8_t* o = &p[(static_cast<size_t>(y) * width + x) * 2];
            // The shift by two drops the low bits of the 10-bit value. Both chroma bytes are taken
            // at the even pixel and serve the pair, while each pixel keeps its own luma.
            o[0] = static_cast<std::uint8_t>(Cb10(x, y) >> 2);
            o[1] = static_cast<std::uint8_t>(Luma10(x, y, n) >> 2);
            o[2] = static_cast<std::uint8_t>(Cr10(x, y) >> 2);
            o[3] = static_cast<std::uint8_t>(Luma10(x + 1, y, n) >> 2);
        }
    return p;
}

// The same picture as V210 lines of pitch bytes (the samples Cb Y Cr Y ...
// three to a little-endian word).
std::vector<std::uint8_t> V210(int width, int height, int n, int pitch)
{
    // The zero fill is needed because the samples are ORed into their words below; it also leaves
    // the padding at the end of each line at zero.
    std::vector<std::uint8_t> p(static_cast<size_t>(pitch) * height, 0);
    for (int y = 0; y < height; ++y) {
        // The pitch must be a multiple of four, since each line is addressed as 32-bit words.
        std::uint32_t* words = reinterpret_cast<std::uint32_t*>(&p[static_cast<size_t>(y) * pitch]);
        // k counts samples, two to a pixel: odd k is luma, and even k alternates between Cb and
        // Cr. For k = 5, x is 2, the sample is luma, and it goes into word 1 shifted left by 20
        // bits.
        for (int k = 0; k < 2 * width; ++k) {
            const int x = k / 2;
            const int v = k % 2 ? Luma10(x, y, n) : (k % 4 == 0 ? Cb10(x, y) : Cr10(x, y));
            words[k / 3] |= static_cast<std::uint32_t>(v) << (10 * (k % 3));
        }
    }
    return p;
}

// PSNR of the luma of two UYVY pictures over lines [from, to).
double UyvyLumaPsnr(const std::vector<std::uint8_t>& a, const std::uint8_t* b, int width, int from, int to,
                    int pitchB = 0)
{
    // A pitch of 0 stands for tight lines in b; the lines of a are taken as tight in either case.
    if (!pitchB)
        pitchB = 2 * width;
    double sum = 0;
    long count = 0;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < width; ++x) {
            // The + 1 picks the luma byte out of each Cb Y or Cr Y pair, so chroma errors do not
            // count in this figure.
            const double d = a[(static_cast<size_t>(y) * width + x) * 2 + 1] - b[static_cast<size_t>(y) * pitchB + 2 * x + 1];
            sum += d * d;
            ++count;
        }
    // The range must hold at least one line, or this divides zero by zero.
    const double mse = sum / count;
    // Identical pictures would divide by zero, so they get 99, which is above the limits the tests
    // ask for. A mean square error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Both pictures must have the same pitch. The line padding is not read, so it may differ, and the
// peak is 1023 because the samples are compared at their full ten bits.
double V210LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height,
                    int pitch)
{
    double sum = 0;
    long count = 0;
    for (int y = 0; y < height; ++y) {
        const auto* wa = reinterpret_cast<const std::uint32_t*>(&a[static_cast<size_t>(y) * pitch]);
        const auto* wb = reinterpret_cast<const std::uint32_t*>(&b[static_cast<size_t>(y) * pitch]);
        // Starting at 1 and stepping by 2 visits the luma samples, which sit at the odd positions
        // in V210().
        for (int k = 1; k < 2 * width; k += 2) {
            const int va = (wa[k / 3] >> (10 * (k % 3))) & 0x3FF;
            const int vb = (wb[k / 3] >> (10 * (k % 3))) & 0x3FF;
            sum += double(va - vb) * (va - vb);
            ++count;
        }
    }
    const double mse = sum / count;
    return mse == 0 ? 99 : 10 * std::log10(1023.0 * 1023.0 / mse);
}

// The frames go into the file back to back with no header or index, so a reader has to find the
// frame borders in the coded data itself. A failed open ends this helper, but the calling test
// goes on to its own checks.
void WriteFile(const std::string& path, const std::vector<std::vector<std::uint8_t>>& frames)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const auto& frame : frames)
        std::fwrite(frame.data(), 1, frame.size(), f);
    std::fclose(f);
}

// ---------------------------------------------------------------- DNxHD

struct DnxCase {
    int pixelType;
    int width, height;
    int uncompressed;  // bytes of one uncompressed frame
    int compressed;    // VC-3 frame size of the compression id
    int compressionId;
};

// The 8-bit sizes are width * 2 * height, as in 1920 * 2 * 1080 = 4147200. The 10-bit ones follow
// the V210 pitch, which is padded to 128 bytes: 1280 pixels need 3414 bytes, padded to 3456, and
// 3456 * 720 = 2488320. Type 105 stands twice because it takes two input widths for one compressed
// size.
const DnxCase kDnxCases[] = {
    {96, 1920, 1080, 5529600, 917504, 1235},  {97, 1920, 1080, 4147200, 606208, 1237},
    {98, 1920, 1080, 4147200, 917504, 1238},  {99, 1280, 720, 2488320, 458752, 1250},
    {100, 1280, 720, 1843200, 458752, 1251},  {101, 1280, 720, 1843200, 303104, 1252},
    {102, 1920, 1080, 5529600, 917504, 1241}, {103, 1920, 1080, 4147200, 606208, 1242},
    {104, 1920, 1080, 4147200, 917504, 1243}, {105, 1920, 1080, 4147200, 606208, 1244},
    {105, 1440, 1080, 3110400, 606208, 1244}, {106, 1920, 1080, 4147200, 188416, 1253},
};

// Each table row goes through the size queries, then two encodes and decodes, and last the file
// probe, so a wrong size shows up before any buffer is built on it.
TEST(Dnxhd, EveryPixelTypeEncodesAndDecodesWithItsFrameSizes)
{
    qemtest::TempDir dir;
    for (const DnxCase& c : kDnxCases) {
        SCOPED_TRACE("pixel type " + std::to_string(c.pixelType) + " width " + std::to_string(c.width));
        EXPECT_EQ(dnxhdCompressionIdForPixelType(c.pixelType), c.compressionId);
        // A new object for each row keeps the raster and set-up of the previous row from hiding a
        // fault in this one.
        OmekDnxhd codec;
        ASSERT_TRUE(codec.IsValid());
        codec.SetDimensions(c.width, c.height);
        EXPECT_EQ(codec.GetUncompressedFrameSize(c.pixelType), c.uncompressed);
        ASSERT_EQ(codec.GetCompressedFrameSize(c.pixelType), c.compressed);

        // These three types take V210 input; the others in the table take 8-bit UYVY.
        const bool tenBit = c.pixelType == 96 || c.pixelType == 99 || c.pixelType == 102;
        const int pitch = OmekDnxhd::GetLinePitchDNxHD(c.pixelType, c.width);
        std::vector<std::vector<std::uint8_t>> coded;
        std::vector<std::uint8_t> out(c.uncompressed);
        for (int n = 0; n < 2; ++n) {
            const std::vector<std::uint8_t> in =
                tenBit ? V210(c.width, c.height, n, pitch) : Uyvy(c.width, c.height, n);
            // This ties three sources together: the generated picture, the pitch the codec reports
            // and the size in the table. If they disagreed, the decoder output buffer would have
            // the wrong length.
            ASSERT_EQ(static_cast<int>(in.size()), c.uncompressed);
            std::vector<std::uint8_t> frame(c.compressed);
            int written = 0;
            ASSERT_TRUE(codec.EncodeImage(c.pixelType, frame.data(), c.compressed, written, in.data(),
                                          static_cast<int>(in.size())));
            // The frame size is fixed for a compression id, so the codec must fill it exactly and
            // not merely stay below it.
            EXPECT_EQ(written, c.compressed);
            // The compression id stands in the frame header at byte 40.
            EXPECT_EQ((frame[40] << 24) | (frame[41] << 16) | (frame[42] << 8) | frame[43], c.compressionId);
            int decoded = 0;
            ASSERT_TRUE(codec.DecodeImage(c.pixelType, out.data(), static_cast<int>(out.size()), decoded,
                                          frame.data(), written));
            EXPECT_EQ(decoded, c.uncompressed);
            const double psnr = tenBit ? V210LumaPsnr(in, out, c.width, c.height, pitch)
                                       : UyvyLumaPsnr(in, out.data(), c.width, 0, c.height);
            // Type 106 has a lower bar because its frame is 188416 bytes, less than a third of the
            // 606208 that type 97 has for the same raster.
            EXPECT_GT(psnr, c.pixelType == 106 ? 30.0 : 38.0);
            coded.push_back(frame);
        }
        // The two rows of type 105 share this name. That works because the file is opened for
        // overwriting and each row probes its file before the next one writes.
        const std::string path = dir.File("clip" + std::to_string(c.pixelType) + ".dnxhd");
        WriteFile(path, coded);
        const codectest::ProbedFile probed = codectest::ProbeFile(path);
        ASSERT_TRUE(probed.opened);
        ASSERT_EQ(probed.streams.size(), 1u);
        EXPECT_EQ(probed.streams[0].codec, "dnxhd");
        EXPECT_EQ(probed.streams[0].profile, "DNXHD");
        // Type 105 is coded 1440 wide whether the input is 1920 or 1440, so the width in the
        // stream differs from the width of the input in one of its rows.
        EXPECT_EQ(probed.streams[0].width, c.pixelType == 105 ? 1440 : c.width);
        EXPECT_EQ(probed.streams[0].height, c.height);
        EXPECT_EQ(probed.streams[0].packets, 2);
    }
}

// The capture stays open through the whole test and the messages add up, so each expected text is
// one that belongs to a particular failure.
TEST(Dnxhd, SetUpAndArgumentFailuresAreLogged)
{
    EXPECT_EQ(OmekDnxhd::GetLinePitchDNxHD(97, 1920), 3840);
    EXPECT_EQ(OmekDnxhd::GetLinePitchDNxHD(97, 0), -1);
    EXPECT_EQ(OmekDnxhd::GetLinePitchDNxHD(3, 1920), -1);
    EXPECT_EQ(dnxhdCompressionIdForPixelType(3), 0);

    QemLog::Capture capture;
    OmekDnxhd codec;
    // Without SetDimensions() there is no raster to compute from, and both size queries answer -1.
    EXPECT_EQ(codec.GetUncompressedFrameSize(97), -1);
    EXPECT_EQ(codec.GetCompressedFrameSize(97), -1);
    codec.SetDimensions(1280, 720);
    EXPECT_EQ(codec.GetCompressedFrameSize(3), -1);
    // The output of 1048576 bytes is more than the 606208 that type 97 needs, so the encode below
    // fails because 1280x720 is not its raster and not for lack of room.
    std::vector<std::uint8_t> in(1920 * 1080 * 2), out(1 << 20);
    int written = 0;
    EXPECT_FALSE(codec.EncodeImage(97, out.data(), static_cast<int>(out.size()), written, in.data(),
                                   static_cast<int>(in.size())));
    EXPECT_TRUE(HasText(capture, "vrel/omek/omek_dnxhd: OmekDnxhd::InitEncoder(): ERROR - Mismatching format and "
                                 "image dimensions detected!"));
    EXPECT_TRUE(HasText(capture, "OmekDnxhd::EncodeImage(): ERROR - InitEncoder() failed"));
    EXPECT_TRUE(HasText(capture, "( mX <= 0 || mY <= 0 )! Image dimensions have to be set"));

    // Set up at the right raster, a short input is the codec's error.
    codec.SetDimensions(1920, 1080);
    // The buffer is full size; it is the stated length of 100 that is short, so the codec must
    // judge by the length it is given.
    EXPECT_FALSE(codec.EncodeImage(97, out.data(), static_cast<int>(out.size()), written, in.data(), 100));
    EXPECT_TRUE(HasText(capture, "AvidHDCodecSDK::EncodeFrame() failed! Returned value: 5. Error string: buffer too small."));
    // A null output is caught by the argument check of the wrapper, which has its own message,
    // unlike the short input above that gets as far as the codec.
    EXPECT_FALSE(codec.EncodeImage(97, nullptr, 10, written, in.data(), 100));
    EXPECT_TRUE(HasText(capture, "(!pOut || allocated <= 0 || !pIn || bytes <= 0)"));

    // Garbage does not decode.
    std::vector<std::uint8_t> junk(1000, 0x55);
    EXPECT_FALSE(codec.DecodeImage(97, out.data(), static_cast<int>(out.size()), written, junk.data(),
                                   static_cast<int>(junk.size())));
    EXPECT_TRUE(HasText(capture, "OmekDnxhd::DecodeImage(): ERROR - DecodeImage() failed"));

    // The 4:4:4 type is decoded only: encoding fails with the reason.
    OmekDnxhd dnx444;
    dnx444.SetDimensions(1920, 1080);
    EXPECT_GT(dnx444.GetCompressedFrameSize(185), 0);
    // Type 185 has four 16-bit components, so a picture takes 8 bytes a pixel. With a full-size
    // input the length cannot be the reason for the failure.
    std::vector<std::uint8_t> big(1920 * 1080 * 8);
    EXPECT_FALSE(dnx444.EncodeImage(185, out.data(), static_cast<int>(out.size()), written, big.data(),
                                    static_cast<int>(big.size())));
    EXPECT_TRUE(HasText(capture, "not supported by this codec"));
}

// DNx444: a frame ffmpeg coded with its DNxHR 4:4:4 profile decodes to
// 16-bit A R G B pixels whose top ten bits are ffmpeg's own decode.
TEST(Dnxhd, Dnx444DecodesLikeFfmpeg)
{
    qemtest::TempDir dir;
    const std::string coded = dir.File("f.dnx"), decoded = dir.File("f.gbrp");
    // A duration of 0.04 s at 25 frames a second makes exactly one frame. The test needs an ffmpeg
    // command on the path and fails here without one.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.04 -c:v dnxhd "
                           "-profile:v dnxhr_444 -pix_fmt gbrp10le -f rawvideo '" + coded + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f dnxhd -i '" + coded + "' -f rawvideo -pix_fmt gbrp10le '" + decoded +
                           "'")
                              .c_str()),
              0);
    const std::string frame = qemtest::ReadFile(coded), reference = qemtest::ReadFile(decoded);
    // The reference is planar with each 10-bit sample in two bytes, so a plane is 4147200 bytes
    // and the file holds three of them.
    const std::size_t plane = 1920 * 1080 * 2;
    ASSERT_EQ(reference.size(), 3 * plane);
    OmekDnxhd codec;
    codec.SetDimensions(1920, 1080);
    // The 64 extra bytes are filled with a marker, and the decoder is told the larger size; the
    // loop at the end checks that it still wrote no more than the frame.
    std::vector<std::uint8_t> out(1920 * 1080 * 8 + 64, 0xA5);
    int written = 0;
    ASSERT_TRUE(codec.DecodeImage(185, out.data(), static_cast<int>(out.size()), written,
                                  reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<int>(frame.size())));
    auto sample = [&](std::size_t planeIndex, std::size_t pixel) {
        const std::size_t at = planeIndex * plane + 2 * pixel;
        return static_cast<unsigned>(static_cast<std::uint8_t>(reference[at]) |
                                     (static_cast<std::uint8_t>(reference[at + 1]) << 8));
    };
    auto ours = [&](std::size_t pixel, int component) {
        const std::uint8_t* p = out.data() + 8 * pixel + 2 * component;
        return static_cast<unsigned>(p[0] | (p[1] << 8));
    };
    // Differing pixels are counted and checked once, so a wrong picture gives one failure instead
    // of up to two million.
    int differing = 0;
    for (std::size_t i = 0; i < 1920 * 1080; ++i) {
        // ffmpeg's planes are G, B, R; ours A R G B
        differing += ours(i, 0) != 0xFFFF || ours(i, 1) >> 6 != sample(2, i) || ours(i, 2) >> 6 != sample(0, i) ||
                     ours(i, 3) >> 6 != sample(1, i);
    }
    EXPECT_EQ(differing, 0);
    for (std::size_t i = 1920 * 1080 * 8; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5);
}

// The 4:4:4 packing, vectorised and shared by the decode threads, gives the
// bytes of its definition: every 10-bit sample v of ffmpeg's R'G'B' decode
// as (v << 6) | (v >> 4), alpha 0xFFFF, little-endian A R G B; frames coded
// as Y'CbCr or R'G'B', on one thread or several, at the tight pitch (the
// lines 16-byte aligned) and at a wider one whose gaps stay as they were,
// frame after frame through one codec.
TEST(Dnxhd, Dnx444PackingIsExactOnEveryThreadCountAndPitch)
{
    qemtest::TempDir dir;
    const int w = 1920, h = 1080;
    // This test drives the SDK object directly, without OmekDnxhd to start the library, so it
    // starts the library here and cleans it up at the end.
    ASSERT_EQ(InitializeAvidOptimizedDNxHDCodec(), DNXHD_OK);
    for (const char* format : {"gbrp10le", "yuv444p10le"}) {
        const std::string coded = dir.File(std::string(format) + ".dnx"), decoded = dir.File(std::string(format) + ".gbrp");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.04 -c:v dnxhd "
                               "-profile:v dnxhr_444 -pix_fmt " + std::string(format) + " -f rawvideo '" + coded + "'")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f dnxhd -i '" + coded + "' -f rawvideo -pix_fmt gbrp10le '" +
                               decoded + "'")
                                  .c_str()),
                  0);
        const std::string frame = qemtest::ReadFile(coded), reference = qemtest::ReadFile(decoded);
        ASSERT_EQ(reference.size(), std::size_t(w) * h * 6);
        const auto sample = [&](int plane, std::size_t pixel) {
            const std::size_t at = (std::size_t(plane) * w * h + pixel) * 2;
            return unsigned(std::uint8_t(reference[at])) | unsigned(std::uint8_t(reference[at + 1])) << 8;
        };
        for (int threads : {1, 7}) {
            // The tight pitch is 15360, a multiple of 16. The wider one adds 24 bytes, so every
            // second line starts 8 bytes off a 16-byte border and the unaligned case is covered
            // too.
            for (int pitch : {8 * w, 8 * w + 24}) {
                SCOPED_TRACE(std::string(format) + " threads " + std::to_string(threads) + " pitch " +
                             std::to_string(pitch));
                AvidHDCodecSDK* codec = CreateAvidOptimizedDNxHDCodec();
                ASSERT_NE(codec, nullptr);
                std::int32_t record[kDnxhdDataTypeCount] = {2, 4, 4, 1, 64, 16, 1, 64, 1, 1, 1, 16, 1};
                ASSERT_EQ(codec->SetCompressionID(1256), DNXHD_OK);
                ASSERT_EQ(codec->SetInputOutputDataTypes(record, 2), DNXHD_OK);
                ASSERT_EQ(codec->SetNumThreadsForDecode(threads), DNXHD_OK);
                ASSERT_EQ(codec->SetRowBytesForDecode(pitch), DNXHD_OK);
                // 16-byte aligned lines at the tight pitch (the streamed path).
                std::vector<std::uint8_t> storage(std::size_t(pitch) * h + 64, 0xA5);
                // Moves the start up to the next 16-byte border: an address that is 5 past one
                // moves by 11, and one already on a border by (16 - 0) % 16 = 0. The 64 spare
                // bytes in storage leave room for the shift.
                std::uint8_t* out = storage.data() + (16 - reinterpret_cast<std::uintptr_t>(storage.data()) % 16) % 16;
                // Three frames through one codec: the set-up of the first
                // must hold for the later ones.
                for (int n = 0; n < 3; ++n) {
                    SCOPED_TRACE(n);
                    // Refilling before each frame stops correct pixels left by the previous frame
                    // from passing as output of this one, and it resets the gaps to the marker.
                    std::fill(out, out + std::size_t(pitch) * h, 0xA5);
                    ASSERT_EQ(codec->DecodeFrame(frame.data(), out, int(frame.size()), pitch * h), DNXHD_OK);
                    std::size_t wrong = 0, gaps = 0;
                    for (int y = 0; y < h; ++y) {
                        const std::uint8_t* line = out + std::size_t(y) * pitch;
                        for (int x = 0; x < w; ++x) {
                            const std::size_t i = std::size_t(y) * w + x;
                            // The reference planes are stored G, B, R, so plane 2 comes first to
                            // give the order A, R, G, B.
                            const unsigned widen[4] = {0xFFFF, sample(2, i), sample(0, i), sample(1, i)};
                            for (int c = 0; c < 4; ++c) {
                                // Repeating the top bits at the bottom stretches ten bits over the
                                // full 16-bit range: 1023 gives 65472 | 63 = 65535, and 512 gives
                                // 32768 | 32 = 32800. Alpha is already 16 bits wide and is not
                                // widened.
                                const unsigned v = c == 0 ? widen[0] : ((widen[c] << 6) | (widen[c] >> 4)) & 0xFFFF;
                                const std::uint8_t* p = line + 8 * x + 2 * c;
                                wrong += p[0] != (v & 0xFF) || p[1] != (v >> 8);
                            }
                        }
                        // At the tight pitch this loop has nothing to visit; at the wider one it
                        // checks the 24 bytes after each line.
                        for (int g = 8 * w; g < pitch; ++g)
                            gaps += line[g] != 0xA5;
                    }
                    EXPECT_EQ(wrong, 0u);
                    EXPECT_EQ(gaps, 0u);
                }
                // Each codec is deleted before the next is made, and all of them before the
                // library is cleaned up below.
                DeleteAvidOptimizedDNxHDCodec(codec);
            }
        }
    }
    FinalAvidOptimizedDNxHDCleanUp();
}

// The library is shared by the live OmekDnxhd objects: the first one starts it and the last one to
// go cleans it up. The test relies on no other such object being alive when it begins.
TEST(Dnxhd, LastObjectCleansTheLibraryUp)
{
    // The count runs on across the process, so earlier tests may have raised it; the checks
    // compare against this starting value.
    const int starts = AvidOptimizedDNxHDCodecStartCount();
    {
        OmekDnxhd a, b;
        EXPECT_TRUE(AvidOptimizedDNxHDCodecStarted());
        // Two objects raise the count by one, because the second finds the library already
        // started.
        EXPECT_EQ(AvidOptimizedDNxHDCodecStartCount(), starts + 1);
        EXPECT_NE(a.ObjectId(), b.ObjectId());
    }
    EXPECT_FALSE(AvidOptimizedDNxHDCodecStarted());
    // An object made after the clean-up must start the library again, which brings the count to
    // starts + 2.
    OmekDnxhd c;
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(AvidOptimizedDNxHDCodecStartCount(), starts + 2);
}

// Receives the coded frames in the order of delivery, which lets the tests compare position n with
// picture n.
struct Collector : DNxHDEncCallbackIf {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> frames;
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        // The lock keeps appends apart whichever thread delivers a frame. The tests read the
        // vector without it, so they must do so after Finish().
        std::lock_guard<std::mutex> guard(lock);
        // The bytes are copied, so the stored frame does not depend on how long the encoder keeps
        // its buffer.
        frames.emplace_back(data, data + size);
    }
};

TEST(ParallelDnxhd, FramesArriveOnceAndInOrder)
{
    const int width = 1280, height = 720, type = 101;
    const int frameBytes = width * height * 2;
    // One worker gives the plain sequence; with three, frames can be finished out of turn and the
    // encoder has to restore the order.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        Collector collector;
        ParallelDnxhdEnc encoder;
        ASSERT_TRUE(encoder.Init(width, height, frameBytes, workers, type, &collector));
        EXPECT_EQ(encoder.CompressedFrameSize(), 303104);
        const int frames = 14;
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int n = 0; n < frames; ++n) {
            pictures.push_back(Uyvy(width, height, n));
            // This buffer is gone at the end of the iteration, so PutFrame() must have taken what
            // it needs before it returns.
            std::vector<std::uint8_t> larger = pictures.back();
            larger.resize(larger.size() + 4096, 0xEE);  // more than a frame: only a frame is taken
            ASSERT_TRUE(encoder.PutFrame(larger.data(), static_cast<int>(larger.size())));
        }
        // Finish() has to come before the collected frames are read, since until then some may
        // still be in work.
        EXPECT_TRUE(encoder.Finish());
        ASSERT_EQ(collector.frames.size(), static_cast<size_t>(frames));
        OmekDnxhd decoder;
        decoder.SetDimensions(width, height);
        std::vector<std::uint8_t> out(frameBytes);
        for (int n = 0; n < frames; ++n) {
            ASSERT_EQ(collector.frames[n].size(), 303104u);
            int written = 0;
            ASSERT_TRUE(decoder.DecodeImage(type, out.data(), frameBytes, written, collector.frames[n].data(),
                                            static_cast<int>(collector.frames[n].size())));
            // Each delivered frame is the picture put at its place.
            EXPECT_GT(UyvyLumaPsnr(pictures[n], out.data(), width, 0, height), 35.0) << n;
            if (n > 0) {
                // The luma moves with n, so the picture before must match clearly worse. A frame
                // delivered twice or one place late would fail one of the two limits.
                EXPECT_LT(UyvyLumaPsnr(pictures[n - 1], out.data(), width, 0, height), 30.0) << n;
            }
        }
    }
}

TEST(ParallelDnxhd, FailedFramesEndTheEncodeWithAnError)
{
    QemLog::Capture capture;
    Collector collector;
    ParallelDnxhdEnc encoder;
    // An input frame size below the picture makes every encode fail; far
    // more frames than buffers go in, and nothing may hang.
    ASSERT_TRUE(encoder.Init(1280, 720, 1000, 2, 101, &collector));
    std::vector<std::uint8_t> picture(1000, 16);
    int accepted = 0;
    for (int n = 0; n < 30; ++n)
        accepted += encoder.PutFrame(picture.data(), 1000) ? 1 : 0;
    // How many frames are accepted depends on when the first failure is noticed, so the test asks
    // for at least one and not for an exact number.
    EXPECT_GE(accepted, 1);
    EXPECT_FALSE(encoder.Finish());
    EXPECT_TRUE(collector.frames.empty());
    EXPECT_TRUE(HasText(capture, "OmekDnxhd::Run - OmekDnxhd EncodeFrame() Error: failed to encode the frame!"));
    EXPECT_TRUE(HasText(capture, "ParallelDnxhdEnc::Finish - a frame failed to encode"));
    // Once the encode has ended in failure, further frames are refused.
    EXPECT_FALSE(encoder.PutFrame(picture.data(), 1000));
}

TEST(ParallelDnxhd, InitFailures)
{
    QemLog::Capture capture;
    Collector collector;
    {
        ParallelDnxhdEnc encoder;
        // Zero workers are refused, as nothing would take the frames.
        EXPECT_FALSE(encoder.Init(1280, 720, 100, 0, 101, &collector));
    }
    {
        ParallelDnxhdEnc encoder;
        EXPECT_FALSE(encoder.Init(1280, 720, 100, 2, 3, &collector));
        EXPECT_TRUE(HasText(capture, "ParallelDnxhdEnc::Init - OmekDnxhd GetCompressedFrameSize() failed!"));
    }
    {
        ParallelDnxhdEnc encoder;
        // Type 101 belongs to 1280x720, so its frame size can be looked up but the encoder set-up
        // fails on the raster, a later step than in the case above.
        EXPECT_FALSE(encoder.Init(1920, 1080, 100, 2, 101, &collector));
        EXPECT_TRUE(HasText(capture, "ParallelDnxhdEnc::Init - OmekDnxhd InitEncoder() failed!"));
        // A failed Init() leaves the object in a state where PutFrame() answers false.
        EXPECT_FALSE(encoder.PutFrame(reinterpret_cast<const std::uint8_t*>("x"), 1));
    }
}

// ---------------------------------------------------------------- DV

struct DvCase {
    int pixelType;
    int width, height;
    double rate;
    int size;
    int probedWidth;  // the coded raster libavformat reports
    // The exact rate as a fraction, where the rate above is the rounded decimal passed to the
    // encoder: 30000 / 1001 is about 29.97.
    int rateNum, rateDen;
};

// The sizes are whole multiples of 12000 bytes, the length of one DV sequence: 12 of them at 25
// frames a second give 144000 and 10 at 29.97 give 120000. The HD rows are coded narrower than
// their input, and 1920 becomes 1440 or 1280 depending on the rate.
const DvCase kDvCases[] = {
    {133, 720, 576, 25.0, 144000, 720, 25, 1},
    {133, 720, 480, 29.97, 120000, 720, 30000, 1001},
    {187, 720, 486, 29.97, 120000, 720, 30000, 1001},
    {129, 720, 576, 25.0, 144000, 720, 25, 1},
    {128, 720, 576, 25.0, 288000, 720, 25, 1},
    {188, 720, 480, 29.97, 240000, 720, 30000, 1001},
    {127, 1920, 1080, 25.0, 576000, 1440, 25, 1},
    {127, 1920, 1080, 29.97, 480000, 1280, 30000, 1001},
    {127, 1280, 720, 59.94, 240000, 960, 60000, 1001},
    {127, 1280, 720, 50.0, 288000, 960, 50, 1},
};

TEST(Dv, PalNtscAndHdEncodeAndDecodeLeavingTheInputAlone)
{
    qemtest::TempDir dir;
    for (const DvCase& c : kDvCases) {
        SCOPED_TRACE("pixel type " + std::to_string(c.pixelType) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        mcdv::Encoder encoder;
        mcdv::Decoder decoder;
        ASSERT_TRUE(encoder.Open());
        ASSERT_TRUE(decoder.Open());
        ASSERT_EQ(mcdv::Encoder::GetCompressedSize(c.pixelType, c.rate, c.width, c.height), c.size);
        std::vector<std::vector<std::uint8_t>> coded;
        for (int n = 0; n < 3; ++n) {
            const std::vector<std::uint8_t> picture = Uyvy(c.width, c.height, n);
            // The encoder works on this copy, so comparing it with the untouched picture
            // afterwards shows any write into the input.
            std::vector<std::uint8_t> in = picture;
            std::vector<std::uint8_t> frame(c.size + 1000);
            ASSERT_TRUE(encoder.EncodeImage(in.data(), 2 * c.width, frame.data(), static_cast<int>(frame.size()),
                                            c.width, c.height, c.pixelType, c.rate, n, false));
            EXPECT_EQ(in, picture) << "the caller's picture changed";
            // The buffer was made 1000 bytes too long on purpose. Cutting it back keeps those
            // bytes out of the file, where they would break the spacing of the frames.
            frame.resize(c.size);
            std::vector<std::uint8_t> out(picture.size(), 0);
            ASSERT_TRUE(decoder.DecodeImage(frame.data(), c.size, out.data(), c.width, c.height, 2 * c.width));
            if (c.height == 576) {
                // Lines 0..574 come back in place, the last line is black.
                const double inPlace = UyvyLumaPsnr(picture, out.data(), c.width, 0, 575);
                // Compares picture line y with decoded line y + 1. The range stops at 574 so that
                // the last decoded line read is 574 and the black one stays out.
                const double oneOff = UyvyLumaPsnr(picture, out.data() + 2 * c.width, c.width, 0, 574);
                EXPECT_GT(inPlace, 30.0);
                // The vertical ripple makes a shifted picture score worse. A margin of 6 dB means
                // about a quarter of the squared error, so a decode that is one line off cannot
                // pass.
                EXPECT_GT(inPlace, oneOff + 6.0);
                // In UYVY the second byte is luma and the first is chroma, so 16 and 128 together
                // are video black.
                EXPECT_EQ(out[2 * c.width * 575 + 1], 16);
                EXPECT_EQ(out[2 * c.width * 575], 128);
            } else if (c.height == 486) {
                EXPECT_GT(UyvyLumaPsnr(picture, out.data(), c.width, 2, 482), 30.0);
            } else {
                EXPECT_GT(UyvyLumaPsnr(picture, out.data(), c.width, 0, c.height), 30.0);
            }
            coded.push_back(frame);
        }
        // The name uses the row index, found by pointer difference, because pixel types repeat in
        // the table and would give the same name twice.
        const std::string path = dir.File("clip" + std::to_string(&c - kDvCases) + ".dv");
        WriteFile(path, coded);
        const codectest::ProbedFile probed = codectest::ProbeFile(path);
        ASSERT_TRUE(probed.opened);
        EXPECT_EQ(probed.format, "dv");
        ASSERT_EQ(probed.streams.size(), 1u);
        EXPECT_EQ(probed.streams[0].codec, "dvvideo");
        EXPECT_EQ(probed.streams[0].width, c.probedWidth);
        EXPECT_EQ(probed.streams[0].height, c.height == 486 ? 480 : c.height);
        EXPECT_EQ(probed.streams[0].rateNum, c.rateNum);
        EXPECT_EQ(probed.streams[0].rateDen, c.rateDen);
        EXPECT_EQ(probed.streams[0].packets, 3);
    }
}

TEST(Dv, SizesSubsamplingAndFailures)
{
    QemLog::Capture capture;
    EXPECT_EQ(mcdv::Encoder::GetCompressedSize(133, 29.97, 720, 480), 120000);
    EXPECT_EQ(mcdv::Encoder::GetCompressedSize(127, 59.94, 1280, 720), 240000);
    // A rate of 23.976 gives the same size at 1920x1080 as 29.97 does in the table.
    EXPECT_EQ(mcdv::Encoder::GetCompressedSize(127, 23.976, 1920, 1080), 480000);
    // An exact 30.0 is not accepted in place of 29.97, and the failure value here is 0, not -1 as
    // in the DNxHD size queries.
    EXPECT_EQ(mcdv::Encoder::GetCompressedSize(128, 30.0, 720, 480), 0);
    EXPECT_TRUE(HasText(capture, "vrel/omek/mc_dv_codecs: mcdv::Encoder::GetCompressedSize - Unsupported frame rate! Return 0!"));
    EXPECT_EQ(mcdv::Encoder::GetCompressedSize(3, 25.0, 720, 576), 0);
    EXPECT_TRUE(HasText(capture, "mcdv::Encoder::GetCompressedSize - Unsupported pixel type! Return 0!"));

    EXPECT_EQ(dvChromaSubsampling(133, 29.97), 411);
    EXPECT_EQ(dvChromaSubsampling(133, 25.0), 420);
    // At a rate that is neither 25 nor 29.97, type 133 falls back to the general sampling of the
    // pixel type.
    EXPECT_EQ(dvChromaSubsampling(133, 24.0), OmekIo::GetSampling(133));
    EXPECT_EQ(dvChromaSubsampling(127, 25.0), 422);
    // Types 133 and 129 have the same frame size at 25 frames a second but differ in subsampling,
    // so the size alone does not tell them apart.
    EXPECT_EQ(dvChromaSubsampling(129, 25.0), 411);

    // The buffers are shared by all the calls below: the input holds the largest raster, and
    // 600000 bytes is more than the largest frame, 576000.
    std::vector<std::uint8_t> in(1920 * 1080 * 2), out(600000);
    mcdv::Encoder encoder;
    EXPECT_FALSE(encoder.EncodeImage(in.data(), 1440, out.data(), 600000, 720, 576, 133, 25.0, 0, false));
    EXPECT_TRUE(HasText(capture, "mcdv::Encoder::EncodeImage - !mpEncoder"));
    ASSERT_TRUE(encoder.Open());
    EXPECT_FALSE(encoder.EncodeImage(in.data(), 1440, out.data(), 600000, 720, 576, 3, 25.0, 0, false));
    EXPECT_TRUE(HasText(capture, "mcdv::Encoder::EncodeImage - Unsupported pixel type!"));
    // The raster check works both ways: type 133 is refused at 1280x720, and type 127 at 720x576.
    EXPECT_FALSE(encoder.EncodeImage(in.data(), 2560, out.data(), 600000, 1280, 720, 133, 25.0, 0, false));
    EXPECT_FALSE(encoder.EncodeImage(in.data(), 1440, out.data(), 600000, 720, 576, 127, 25.0, 0, false));
    EXPECT_TRUE(HasText(capture, "mcdv::Encoder::EncodeImage - Pixel type does not match video raster!"));
    // An output too small for the frame is the codec's failure.
    EXPECT_FALSE(encoder.EncodeImage(in.data(), 1440, out.data(), 1000, 720, 576, 133, 25.0, 0, false));
    EXPECT_TRUE(HasText(capture, "mcdv::Encoder::EncodeImage - !no_error"));

    mcdv::Decoder decoder;
    EXPECT_FALSE(decoder.DecodeImage(out.data(), 144000, in.data(), 720, 576, 1440));
    EXPECT_TRUE(HasText(capture, "mcdv::Decoder::DecodeImage - !mpDecoder"));
    ASSERT_TRUE(decoder.Open());
    std::vector<std::uint8_t> junk(144000, 0);
    // The stated length of 100 is far below a 144000-byte frame, so an opened decoder has to
    // report the failure itself.
    EXPECT_FALSE(decoder.DecodeImage(junk.data(), 100, in.data(), 720, 576, 1440));
    EXPECT_TRUE(HasText(capture, "mcdv::Decoder::DecodeImage - !no_error"));
}

TEST(Dv, WidescreenAndThe720PairFlagEncode)
{
    mcdv::Encoder encoder;
    ASSERT_TRUE(encoder.Open());
    const std::vector<std::uint8_t> picture = Uyvy(1280, 720, 0);
    std::vector<std::uint8_t> frame(300000);
    // Four frames in a row at 59.94, numbered 0 to 3, cover both even and odd positions.
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(encoder.EncodeImage(picture.data(), 2560, frame.data(), 300000, 1280, 720, 127, 59.94, n, false));
    const std::vector<std::uint8_t> sd = Uyvy(720, 576, 0);
    std::vector<std::uint8_t> normal(144000), wide(144000);
    ASSERT_TRUE(encoder.EncodeImage(sd.data(), 1440, normal.data(), 144000, 720, 576, 133, 25.0, 0, false));
    // The arguments match the call above except for the last one and the output buffer. Both
    // buffers are exactly one frame long, so the comparison below takes in the whole frame and no
    // unused bytes.
    ASSERT_TRUE(encoder.EncodeImage(sd.data(), 1440, wide.data(), 144000, 720, 576, 133, 25.0, 0, true));
    EXPECT_NE(normal, wide);  // the aspect ratio is coded in the frame
}

}  // namespace
