// ARRIRAW frames: files the test writes in both header layouts open with
// their facts; big-endian D20/D21 headers; the uncooked frame is the whole
// file block; processing version 5 counts as 4; camera type 3 and short
// files are refused; cooked decoding equals the media library's demosaic.

#include "omek/image/OmekArriRaw.h"
#include "omek/pixel/OmekBayer.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/arriraw/ArriRawSdk.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The defaults describe a file that opens: version 3, little-endian, 16 x 8 samples of 16 bits. A
// test changes just the fields it is about. Versions below 3 select the other header layout and
// packed 12-bit samples.
struct AriLayout {
    int version = 3;
    bool bigEndian = false;
    int width = 16;
    int height = 8;
    // Written in the version 3 layout alone, as are cameraType and infoSize; changing them has no
    // effect on an older header.
    int dataType = 4;
    int cameraType = 2;
    float processing = 3;
    // 56 is the smallest value the header check accepts.
    std::uint32_t infoSize = 56;
    int truncate = 0;  // bytes cut off the end
};

std::uint16_t Sample(int x, int y)
{
    // The cast wraps large frames modulo 65536: in row 0, x = 68 gives 65200 and x = 69 gives 564.
    // Frames of 16 x 8 stay below that, with a largest value of 21700.
    return static_cast<std::uint16_t>(4000 + 600 * y + 900 * x);
}

std::vector<unsigned char> Ari(const AriLayout& l)
{
    std::vector<unsigned char> b(4096, 0);
    // Byte order applies to header words alone. For 0x10203040 a big-endian header gets the bytes
    // 10 20 30 40, a little-endian one 40 30 20 10. The sample bytes further down are the same for
    // both.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<unsigned char>(l.bigEndian ? v >> (24 - 8 * k) : v >> (8 * k));
    };
    // The float goes through its bit pattern so that it follows the header's byte order like any
    // other word.
    auto putFloat = [&](std::size_t at, float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(at, u);
    };
    put32(0, 0x49525241);
    put32(12, static_cast<std::uint32_t>(l.version));
    std::vector<unsigned char> data;
    // The two layouts keep the same facts at different offsets: width is at 16 here but at 20 in
    // version 3, where 16 holds the information size. The frame rate here is in whole frames, 25,
    // against thousandths in version 3.
    if (l.version < 3) {
        put32(8, 4096);
        put32(16, static_cast<std::uint32_t>(l.width));
        put32(20, static_cast<std::uint32_t>(l.height));
        put32(64, 25);
        put32(68, 0x10203040);
        put32(72, 800);
        put32(76, 5600);
        putFloat(92, l.processing);
        // Packed 12-bit samples, two in three bytes.
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; x += 2) {
                // Two samples lose their low four bits and share three bytes. In row 0 the first
                // pair is 4000 and 4900, which become 0x0FA and 0x132 and are stored as FA 20 13.
                // The loop takes x + 1 as well, so the width must be even.
                const unsigned a = Sample(x, y) >> 4, c = Sample(x + 1, y) >> 4;
                data.push_back(static_cast<unsigned char>(a));
                data.push_back(static_cast<unsigned char>((a >> 8) | (c & 0x0F) << 4));
                data.push_back(static_cast<unsigned char>(c >> 4));
            }
    } else {
        put32(16, l.infoSize);
        put32(20, static_cast<std::uint32_t>(l.width));
        put32(24, static_cast<std::uint32_t>(l.height));
        put32(28, static_cast<std::uint32_t>(l.dataType));
        put32(68, 4096);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) {
                data.push_back(static_cast<unsigned char>(Sample(x, y)));
                data.push_back(static_cast<unsigned char>(Sample(x, y) >> 8));
            }
        // The size is known once the samples are built, so this word is written after the loop;
        // the default frame gives 16 * 8 * 2 = 256.
        put32(72, static_cast<std::uint32_t>(data.size()));
        putFloat(196, 2.0f);
        put32(356, static_cast<std::uint32_t>(l.cameraType));
        put32(360, 800);
        put32(364, 5600);
        putFloat(384, l.processing);
        // Thousandths of a frame per second, which the clip reports as 23.976.
        put32(420, 23976);
        put32(424, 0x01020304);
        put32(436, 0x55);
        // Eight characters are copied without a terminator; the zeros the header was filled with
        // end the string.
        std::memcpy(b.data() + 1272, "A001R1AB", 8);
    }
    // The samples follow the 4096 header bytes directly, which is the data offset both layouts
    // store. Truncation therefore removes sample bytes first and leaves the header whole.
    b.insert(b.end(), data.begin(), data.end());
    b.resize(b.size() - static_cast<std::size_t>(l.truncate));
    return b;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// Joins the captured log texts, one per line, so that a failed assertion shows why a clip was
// refused.
std::string Dump(const QemLog::Capture& log)
{
    std::string out;
    for (const std::string& t : log.OmekTexts())
        out += t + "\n";
    return out;
}

// Keeps the ARRIRAW format registered for the length of one test, and gives that test its own
// directory and a frame buffer of 1 MiB.
class ArriRawClip : public ::testing::Test {
protected:
    ArriRawClip() { OmekFormatRegistry::Register(OmekArriRawFormat()); }
    ~ArriRawClip() override { OmekFormatRegistry::Unregister(OmekArriRawFormat()); }

    // Writes the layout to a new file and opens it. The serial number gives every call its own
    // file name, so clips opened earlier in a test keep their files. Null means that either the
    // creation or the opening failed, and the log tells which check refused.
    std::unique_ptr<OmekIo> Open(const AriLayout& l, const char* options)
    {
        path = dir.File("A001C001_" + std::to_string(++serial) + ".ari");
        Write(path, Ari(l));
        std::unique_ptr<OmekIo> clip(OmekIo::New("arriraw"));
        if (!clip || !clip->OpenSequence(path.c_str(), options, false))
            return nullptr;
        return clip;
    }

    qemtest::TempDir dir;
    std::string path;
    int serial = 0;
    QemCore::Blob buffer{1 << 20};
};

}  // namespace

TEST_F(ArriRawClip, BigEndianD21HeaderAndTheUncookedFileBlock)
{
    AriLayout l;
    l.version = 1;
    l.bigEndian = true;
    QemLog::Capture log;
    const std::unique_ptr<OmekIo> clip = Open(l, "cooked=0");
    ASSERT_NE(clip, nullptr) << Dump(log);
    EXPECT_STREQ(clip->GetTypeKey(), "ARRIRAW");
    EXPECT_EQ(clip->mX, 16);
    EXPECT_EQ(clip->mY, 8);
    EXPECT_EQ(clip->mPixel, 139);
    EXPECT_EQ(clip->mDataOffset, 4096);
    EXPECT_DOUBLE_EQ(clip->mFrameRate, 25);
    EXPECT_EQ(clip->mTimeCode, 0x10203040);
    std::string subformat;
    ASSERT_TRUE(clip->GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "ARRIRAW V1 (D20/D21 3.0)");

    // Uncooked: the whole file from the buffer's start, the bytes skipped
    // for the alignment included.
    int ho = -1, hs = -1, dof = -1, ds = 0;
    ASSERT_TRUE(clip->OpenFrame(0));
    ASSERT_TRUE(clip->GetFrame(buffer.data + 100, buffer.allocated - 100, &ho, &hs, &dof, &ds)) << Dump(log);
    const std::vector<unsigned char> file = Ari(l);
    EXPECT_EQ(ho, 0);
    EXPECT_EQ(hs, 0);
    EXPECT_EQ(dof, 0);
    // The call gets a buffer 100 bytes past the start, and the file must begin at the next
    // multiple of 4096. That skips 3996 bytes. With 4096 header bytes and 192 bytes of samples,
    // the reported size is 3996 + 4288 = 8284.
    const int lead = 4096 - 100 % 4096;
    ASSERT_EQ(ds, lead + static_cast<int>(file.size()));
    EXPECT_EQ(0, std::memcmp(buffer.data + 100 + lead, file.data(), file.size()));
}

TEST_F(ArriRawClip, AlexaFramesDecodeLikeTheLibraryDemosaic)
{
    AriLayout l;
    // The file says 5, but the clip must report 4, both in the property and in the subformat text.
    l.processing = 5;
    QemLog::Capture log;
    const std::unique_ptr<OmekIo> clip = Open(l, "");
    ASSERT_NE(clip, nullptr) << Dump(log);
    EXPECT_EQ(clip->mPixel, 160);
    EXPECT_EQ(clip->mAspectX, 2);
    EXPECT_DOUBLE_EQ(clip->mFrameRate, 23.976);
    EXPECT_STREQ(clip->mReelName, "A001R1AB");
    double processing = 0;
    ASSERT_TRUE(clip->GetProperty("ArriRawProcessingVersion", &processing));
    EXPECT_EQ(processing, 4);
    std::string subformat;
    ASSERT_TRUE(clip->GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "ARRIRAW V3 (ALEXA 4.0)");
    int camera = 0;
    ASSERT_TRUE(clip->GetProperty("ArriRawCamType", &camera));
    EXPECT_EQ(camera, 2);

    // 16-bit data: the mosaic is delivered as GRBG Bayer samples.
    int ho = 0, hs = 0, dof = 0, ds = 0;
    ASSERT_TRUE(clip->OpenFrame(0));
    ASSERT_TRUE(clip->GetFrame(buffer.data, buffer.allocated, &ho, &hs, &dof, &ds)) << Dump(log);
    ASSERT_EQ(ds, 16 * 2 * 8);
    // The samples are looked up through the returned data offset, since the header may precede
    // them in the buffer. Checking the first and the last of the 128 samples catches a shifted or
    // shortened frame.
    const auto* samples = reinterpret_cast<const std::uint16_t*>(buffer.data + dof);
    EXPECT_EQ(samples[0], Sample(0, 0));
    EXPECT_EQ(samples[16 * 7 + 15], Sample(15, 7));

    // Packed 12-bit data cooked into 16-bit RGB equals the library's
    // demosaic of the same mosaic; the larger frame is unpacked, copied into
    // RGB and handed out in bands on several threads.
    for (const auto& size : {std::pair<int, int>{16, 8}, {768, 512}}) {
        const int w = size.first, h = size.second;
        // Version 2 selects packed 12-bit data, so the frame has to be unpacked before it can be
        // demosaiced.
        AriLayout packed;
        packed.version = 2;
        packed.processing = 5;
        packed.width = w;
        packed.height = h;
        const std::unique_ptr<OmekIo> cooked = Open(packed, "cooked=1");
        ASSERT_NE(cooked, nullptr) << Dump(log);
        EXPECT_EQ(cooked->mPixel, 25);
        // The shared buffer is too small for the large frame. Cooked RGB takes 6 bytes a pixel, so
        // 8 bytes a pixel plus 4096 leaves room beyond the result.
        QemCore::Blob frame(4096 + w * h * 8);
        ASSERT_TRUE(cooked->OpenFrame(0));
        ASSERT_TRUE(cooked->GetFrame(frame.data, frame.allocated, &ho, &hs, &dof, &ds)) << Dump(log);
        ASSERT_EQ(ds, w * h * 6);
        EXPECT_TRUE(log.HasPart("OmekArriRaw::GetFrame - processing version downgraded"));
        std::vector<std::uint16_t> mosaic;
        // The reference mosaic must lose the same low four bits as the packed file: 4900, or
        // 0x1324, becomes 0x1320. Full 16-bit samples would give a different demosaic.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mosaic.push_back(static_cast<std::uint16_t>((Sample(x, y) >> 4) << 4));
        std::vector<std::uint16_t> rgba(static_cast<std::size_t>(w) * h * 4);
        // Processing version 4: the demosaicer's debayering.
        ASSERT_TRUE(OmekBayer::ImportBayer16Le(reinterpret_cast<char*>(rgba.data()),
                                               static_cast<int>(rgba.size() * 2),
                                               reinterpret_cast<const char*>(mosaic.data()),
                                               static_cast<int>(mosaic.size() * 2), 2 * w, w, h, false, 1, 1,
                                               nullptr, 1, 1, 1, 0));
        const auto* rgb = reinterpret_cast<const std::uint16_t*>(frame.data);
        // The reference has four components a pixel and the clip three, hence the two strides; the
        // fourth component is not compared.
        for (int k = 0; k < w * h; ++k)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[3 * k + c], rgba[4 * k + c]) << w << "x" << h << " " << k << "," << c;
    }
}

// Packed 12-bit samples, two in every three bytes (the even one in the low
// 12 bits), scaled to 16 bits: frames of even and odd sample counts.
TEST(ArriRawMosaic, PackedSamplesUnpackToSixteenBits)
{
    // The large sizes unpack in bands on several threads.
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 3}, {5, 1}, {16, 8}, {7, 5}, {1023, 257}, {512, 512}}) {
        ArriRaw::RawImageMetadata m;
        // Header version 3 with data type 1 selects packed samples here, although the files
        // written above use packing for older versions.
        m.headerVersion = 3;
        m.dataType = 1;
        m.width = size.first;
        m.height = size.second;
        // An odd offset puts the samples at an unaligned address, so the unpacker cannot rely on
        // aligned reads.
        m.dataOffset = 5;
        const std::size_t pixels = static_cast<std::size_t>(m.width) * m.height;
        std::vector<unsigned> samples(pixels);
        // An odd sample count still occupies a whole last group: 3 x 3 samples take 5 groups, 15
        // bytes, plus the offset. The 0xEE fill leaves nonzero bits beside the last sample, which
        // would show if they leaked into it.
        std::vector<unsigned char> bytes(m.dataOffset + (pixels + 1) / 2 * 3, 0xEE);
        for (std::size_t k = 0; k < pixels; ++k) {
            // The multiplication scatters the values, so neighbouring samples differ and a swapped
            // pair or nibble is noticed. Sample 1 is 0xEF3: its low digit goes to the upper half
            // of the middle byte, 0xEF to the third byte, and it unpacks to 0xEF30.
            samples[k] = (k * 2654435761u >> 7) & 0xFFF;
            unsigned char* g = bytes.data() + m.dataOffset + k / 2 * 3;
            if (k % 2 == 0) {
                g[0] = static_cast<unsigned char>(samples[k]);
                // Both samples of a group share the middle byte, so each branch keeps the other's
                // half.
                g[1] = static_cast<unsigned char>((g[1] & 0xF0) | samples[k] >> 8);
            } else {
                g[1] = static_cast<unsigned char>((g[1] & 0x0F) | (samples[k] & 0x0F) << 4);
                g[2] = static_cast<unsigned char>(samples[k] >> 4);
            }
        }
        // The result must not depend on the thread count, even when there are more threads than
        // samples, as with 1 x 1 on 3 or 8.
        for (int threads : {1, 3, 8}) {
            std::vector<std::uint16_t> mosaic;
            ASSERT_FALSE(ArriRaw::UnpackMosaic(mosaic, m, bytes.data(), bytes.size(), threads).isError());
            ASSERT_EQ(mosaic.size(), pixels);
            for (std::size_t k = 0; k < pixels; ++k)
                ASSERT_EQ(mosaic[k], samples[k] << 4)
                    << size.first << "x" << size.second << " sample " << k << " on " << threads << " threads";
            // One missing byte is an error even for odd counts, where that byte carries no sample
            // bits. A 1 x 1 frame needs all three bytes of its group.
            EXPECT_TRUE(ArriRaw::UnpackMosaic(mosaic, m, bytes.data(), bytes.size() - 1, threads).isError());
        }
    }
}

// The kit reads the header through the I/O layer: a header the disk
// refuses is a failed read, not a header of zeros.
TEST_F(ArriRawClip, ARefusedHeaderReadFailsTheHeader)
{
    const std::string file = dir.File("refused.ari");
    Write(file, Ari(AriLayout()));
    ArriRaw::RawImageMetadata metadata;
    ArriRaw::ArriRawImageReader reader;
    // The first read succeeds, which shows that the file itself is good; the failure below then
    // comes from the fault set up after it.
    EXPECT_FALSE(reader.read(metadata, file.c_str()).isError());
    qemtest::TransferFault fault(file, 100, false);
    const ArriRaw::ErrorValue error = reader.read(metadata, file.c_str());
    EXPECT_TRUE(error.isError());
    EXPECT_EQ(error.getErrorCode(), 11);
    EXPECT_EQ(fault.Failed(), 1);
}

TEST_F(ArriRawClip, Refusals)
{
    // Each case makes its change to the default layout and names the log text and the error bits
    // that must result.
    struct Case {
        const char* name;
        std::function<void(AriLayout&)> change;
        const char* message;
        std::uint32_t set, clear;
    };
    // The short file loses 10 of its 4288 bytes. The check wants 4096 + (16 / 8) * 3 * 4 * 8 =
    // 4288 and finds 4278.
    const Case cases[] = {
        {"camera type 3", [](AriLayout& l) { l.cameraType = 3; },
         "OmekArriRaw::AnalyzeHeader - unsupported camera type 3", 0x10, 0},
        {"short D21 file", [](AriLayout& l) { l.version = 1; l.truncate = 10; },
         "OmekArriRaw::AnalyzeHeader - file_size < mDataOffset + (mX / 8) * 3 * 4 * mY", 0x20, 0},
        {"header version 0", [](AriLayout& l) { l.version = 0; }, "OmekArriRaw::AnalyzeHeader - unsupported pixel type",
         0x10, 0},
        {"data type 3", [](AriLayout& l) { l.dataType = 3; }, "OmekArriRaw::AnalyzeHeader - unsupported pixel type",
         0x10, 0},
        {"small information", [](AriLayout& l) { l.infoSize = 40; },
         "OmekArriRaw::AnalyzeHeader - p_v3->imageDataInfo.Valid < 56", 0x20, 0},
    };
    for (const Case& c : cases) {
        AriLayout l;
        c.change(l);
        // A new capture for each case keeps a message from an earlier one from satisfying the
        // check.
        QemLog::Capture log;
        // Open is not used here because it returns null on failure, and the error bits have to be
        // read from the refused clip.
        std::unique_ptr<OmekIo> clip(OmekIo::New("arriraw"));
        const std::string file = dir.File(std::string("bad") + std::to_string(++serial) + ".ari");
        Write(file, Ari(l));
        EXPECT_FALSE(clip->OpenSequence(file.c_str(), "", false)) << c.name;
        EXPECT_TRUE(log.HasPart(c.message)) << c.name << "\n" << Dump(log);
        // The expected bits must all be set; further bits are allowed.
        EXPECT_EQ(clip->mErrorBits.bits & c.set, c.set) << c.name;
    }
    QemLog::Capture log;
    std::vector<unsigned char> other = Ari(AriLayout());
    // Changing the first byte spoils the magic word and leaves the rest of the header valid, so
    // the refusal comes from that check.
    other[0] = 'X';
    const std::string file = dir.File("other.ari");
    Write(file, other);
    std::unique_ptr<OmekIo> clip(OmekIo::New("arriraw"));
    EXPECT_FALSE(clip->OpenSequence(file.c_str(), "", false));
    EXPECT_TRUE(log.HasPart("OmekArriRaw::AnalyzeHeader - Get32( &pHeader[ 0 ] ) != OmekArriRaw::Magic"));
    EXPECT_EQ(clip->mErrorBits.bits & 4u, 0u);

    // Too small a buffer fails without reading.
    const std::unique_ptr<OmekIo> good = Open(AriLayout(), "");
    ASSERT_NE(good, nullptr);
    // The size starts at 5 so that the zero expected below must have been written by the failing
    // call. The frame needs 4096 + 256 bytes and is offered 100.
    int a = 0, b = 0, d = 0, e = 5;
    ASSERT_TRUE(good->OpenFrame(0));
    EXPECT_FALSE(good->GetFrame(buffer.data, 100, &a, &b, &d, &e));
    EXPECT_EQ(e, 0);
    EXPECT_TRUE(log.HasPart("OmekArriRaw::GetFrame - allocated < mDataOffset + mDataSize!"));
}

TEST_F(ArriRawClip, SettingsLines)
{
    // The settings are static and outlive a clip, so they are reset before the test and again at
    // its end to keep them from other tests.
    OmekArriRaw::ResetSettings();
    QemLog::Capture log;
    EXPECT_TRUE(OmekArriRaw::ConfigLine("alexacolortransferlut=/luts/alexa.cube"));
    // Twelve numbers are needed: nine for the matrix, then three offsets, so 0.5 is read back as
    // offset[0]. The line with three numbers is refused.
    EXPECT_TRUE(OmekArriRaw::ConfigLine("colortemperaturematrix 1 0 0 0 1 0 0 0 1 0.5 0.25 0"));
    EXPECT_FALSE(OmekArriRaw::ConfigLine("colortemperaturematrix 1 2 3"));
    EXPECT_FALSE(OmekArriRaw::ConfigLine("somethingelse=1"));
    EXPECT_TRUE(log.HasPart("OmekArriRaw::ConfigLine - unsupported configuration"));
    // The path set by the line above is found under index 2, while index 1 stays empty.
    EXPECT_EQ(OmekArriRaw::TransferLutPath(2), "/luts/alexa.cube");
    EXPECT_EQ(OmekArriRaw::TransferLutPath(1), "");
    EXPECT_DOUBLE_EQ(OmekArriRaw::ColorTemperatureMatrix(1).offset[0], 0.5);
    OmekArriRaw::ResetSettings();
}
