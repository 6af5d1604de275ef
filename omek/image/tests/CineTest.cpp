// Phantom CINE clips: files the test writes (file header, bitmap header,
// setup, tagged blocks, offset table, images with annotations) open with
// the facts of their headers, which ffprobe reads too; refusals; the raw
// pipeline's steps against their formulas; the cooking of the RGBA image.

#include "omek/image/OmekCine.h"
#include "omek/io/QemRawDarkMetadata.h"
#include "omek/pixel/Dve.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Layout {
    int type = 0x4943;
    int compression = 2;
    int version = 1;
    int width = 8;
    int height = 4;
    int bitCount = 16;
    int biCompression = 256;
    int coloursImportant = 0;
    int setupBytes = 10128;     // bytes of setup written
    int setupLength = 10128;    // the setup's own length field
    int software = 702;
    int camera = 130;
    int cfa = 3;
    int realBits = 12;
    int gamma = 0;
    int contrast = 0;
    int frameRate = 1000;
    int black = 0;
    int white = 4095;
    float wbRed = 1, wbBlue = 1;
    int wbFlag = 0;
    int frames = 3;
    int annotation = 0;  // bytes of annotation besides the 8-byte head
    int timeCodeEntries = -1;  // -1: no time-code block; else entries in it
    std::int32_t imageCount = -1;  // -1: frames
    std::vector<std::pair<int, float>> setupFloats;  // further setup fields
    // Fills frame f's image bytes (stored size bytes).
    std::function<void(int f, std::vector<unsigned char>& image)> fill;
};

void Put16(std::vector<unsigned char>& b, std::size_t at, int v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void Put32(std::vector<unsigned char>& b, std::size_t at, std::int64_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

void PutFloat(std::vector<unsigned char>& b, std::size_t at, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(b, at, u);
}

int StoredSize(const Layout& l)
{
    if (l.biCompression == 256 && l.coloursImportant == 1024)
        return l.width * l.height * 5 / 4;
    return l.width * l.height * l.bitCount / 8;
}

std::vector<unsigned char> Cine(const Layout& l)
{
    std::vector<unsigned char> b(84);
    const int stored = StoredSize(l);
    Put16(b, 0, l.type);
    Put16(b, 2, 44);
    Put16(b, 4, l.compression);
    Put16(b, 6, l.version);
    Put32(b, 12, l.frames);
    Put32(b, 20, l.imageCount >= 0 ? l.imageCount : l.frames);
    Put32(b, 24, 44);
    Put32(b, 28, 84);
    // Bitmap information header.
    Put32(b, 44, 40);
    Put32(b, 48, l.width);
    Put32(b, 52, l.height);
    Put16(b, 56, 1);
    Put16(b, 58, l.bitCount);
    Put32(b, 60, l.biCompression);
    Put32(b, 64, stored);
    Put32(b, 80, l.coloursImportant);
    // Setup.
    const std::size_t s = b.size();
    b.resize(s + static_cast<std::size_t>(l.setupBytes));
    Put16(b, s + 140, 0x5453);  // "ST", the setup's mark
    Put16(b, s + 142, l.setupLength);
    Put32(b, s + 768, l.frameRate);
    Put32(b, s + 792, l.camera);
    Put32(b, s + 800, l.software);
    Put32(b, s + 808, l.cfa);
    Put32(b, s + 816, l.contrast);
    Put32(b, s + 820, l.gamma);
    PutFloat(b, s + 852, l.wbRed);
    PutFloat(b, s + 856, l.wbBlue);
    PutFloat(b, s + 888, 1);
    PutFloat(b, s + 892, 1);
    Put32(b, s + 896, l.realBits);
    if (l.setupBytes >= 5740) {
        Put32(b, s + 5724, l.wbFlag);
        Put32(b, s + 5732, l.black);
        Put32(b, s + 5736, l.white);
    }
    for (const auto& f : l.setupFloats)
        PutFloat(b, s + static_cast<std::size_t>(f.first), f.second);
    if (l.timeCodeEntries >= 0) {
        const std::size_t t = b.size();
        b.resize(t + 8 + 8 * static_cast<std::size_t>(l.timeCodeEntries));
        Put32(b, t, 8 + 8 * l.timeCodeEntries);
        Put16(b, t + 4, 1007);
        for (int k = 0; k < l.timeCodeEntries; ++k) {
            Put32(b, t + 8 + 8 * k, 0x10000000 + k);
            Put32(b, t + 12 + 8 * k, 0x55);
        }
    }
    Put32(b, 32, static_cast<std::int64_t>(b.size()));
    const std::size_t table = b.size();
    b.resize(table + 8 * static_cast<std::size_t>(l.frames));
    for (int f = 0; f < l.frames; ++f) {
        const std::size_t at = b.size();
        Put32(b, table + 8 * f, static_cast<std::int64_t>(at));
        b.resize(at + 8 + l.annotation);
        Put32(b, at, 8 + l.annotation);
        for (int k = 0; k < l.annotation; ++k)
            b[at + 4 + k] = 'a';
        Put32(b, at + 4 + l.annotation, stored);
        std::vector<unsigned char> image(static_cast<std::size_t>(stored), 0);
        if (l.fill)
            l.fill(f, image);
        b.insert(b.end(), image.begin(), image.end());
    }
    return b;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// 16-bit samples of a flat picture with one sample set apart.
std::function<void(int, std::vector<unsigned char>&)> Flat(int value, int spot = -1, int spotValue = 0)
{
    return [=](int, std::vector<unsigned char>& image) {
        for (std::size_t k = 0; k + 1 < image.size(); k += 2) {
            const int v = static_cast<int>(k / 2) == spot ? spotValue : value;
            image[k] = static_cast<unsigned char>(v);
            image[k + 1] = static_cast<unsigned char>(v >> 8);
        }
    };
}

std::string Dump(const QemLog::Capture& log)
{
    std::string out;
    for (const std::string& t : log.OmekTexts())
        out += t + "\n";
    return out;
}

class CineClip : public ::testing::Test {
protected:
    CineClip() { OmekFormatRegistry::Register(OmekCineFormat()); }
    ~CineClip() override { OmekFormatRegistry::Unregister(OmekCineFormat()); }

    std::unique_ptr<OmekIo> Open(const Layout& l, const char* options = "count=-1")
    {
        path = dir.File("clip" + std::to_string(++serial) + ".cine");
        Write(path, Cine(l));
        std::unique_ptr<OmekIo> clip(OmekIo::New("phantomcine"));
        if (!clip || !clip->OpenSequence(path.c_str(), options, false))
            return nullptr;
        return clip;
    }

    // Frame f's delivered 16-bit samples.
    std::vector<std::uint16_t> Frame(OmekIo& clip, int f, bool* ok = nullptr)
    {
        int ho = 0, hs = 0, dof = 0, ds = 0;
        bool done = clip.OpenFrame(f) && clip.GetFrame(buffer.data, buffer.allocated, &ho, &hs, &dof, &ds);
        if (ok)
            *ok = done;
        if (!done)
            return {};
        std::vector<std::uint16_t> out(static_cast<std::size_t>(ds / 2));
        std::memcpy(out.data(), buffer.data + dof, out.size() * 2);
        return out;
    }

    qemtest::TempDir dir;
    std::string path;
    int serial = 0;
    QemCore::Blob buffer{1 << 20};
};

}  // namespace

TEST_F(CineClip, OpensWithItsHeaderFactsAndFfprobeAgrees)
{
    Layout l;
    l.compression = 0;
    l.bitCount = 24;
    l.biCompression = 0;
    l.width = 16;
    l.height = 8;
    l.frames = 5;
    l.timeCodeEntries = 5;
    l.fill = [](int f, std::vector<unsigned char>& image) {
        for (std::size_t k = 0; k < image.size(); ++k)
            image[k] = static_cast<unsigned char>(f * 40 + k);
    };
    QemLog::Capture log;
    const std::unique_ptr<OmekIo> clip = Open(l);
    ASSERT_NE(clip, nullptr) << Dump(log);
    EXPECT_STREQ(clip->GetTypeKey(), "PHANTOMCINE");
    EXPECT_EQ(clip->mVideo.mTotalFrames, 5);
    EXPECT_EQ(clip->mClipCount, 5);
    EXPECT_EQ(clip->mX, 16);
    EXPECT_EQ(clip->mY, 8);
    EXPECT_EQ(clip->mPixel, 1);
    EXPECT_TRUE(clip->IsBottomUp());
    EXPECT_DOUBLE_EQ(clip->mFrameRate, 1000);
    std::string subformat;
    ASSERT_TRUE(clip->GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "V702 (Phantom v640)");
    EXPECT_TRUE(log.Has("vrel/omek/omek_cine: OmekCine::AnalyzeHeader - tagged information blocks found"));

    // 24-bit frames are delivered as stored, with each frame's time code.
    const std::vector<unsigned char> file = Cine(l);
    for (int f = 0; f < 5; ++f) {
        int ho = 0, hs = 0, dof = 0, ds = 0;
        ASSERT_TRUE(clip->OpenFrame(f));
        ASSERT_TRUE(clip->GetFrame(buffer.data + 100, buffer.allocated - 100, &ho, &hs, &dof, &ds)) << Dump(log);
        ASSERT_EQ(ds, 16 * 8 * 3);
        EXPECT_EQ(static_cast<unsigned char>(buffer.data[100 + dof]), static_cast<unsigned char>(f * 40));
        int tc = 0, ub = 0;
        ASSERT_TRUE(clip->GetTimeCode(&tc, &ub));
        EXPECT_EQ(tc, 0x10000000 + f);
    }

    const std::string probe = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=width,height,nb_read_frames -of default=nw=1 " + path + " 2>&1");
    EXPECT_NE(probe.find("width=16"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=8"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=5"), std::string::npos) << probe;
}

TEST_F(CineClip, RefusesWhatItCannotRead)
{
    struct Case {
        const char* name;
        std::function<void(Layout&)> change;
        const char* message;
        std::uint32_t setBits, clearBits;
    };
    const Case cases[] = {
        {"not CI", [](Layout& l) { l.type = 0x4142; }, "OmekCine::AnalyzeHeader - mHeader.mType != magic", 0, 4},
        {"compression 1", [](Layout& l) { l.compression = 1; }, "OmekCine::AnalyzeHeader - unsupported", 0x10, 0},
        {"CFA 1", [](Layout& l) { l.cfa = 1; }, "OmekCine::AnalyzeHeader - unsupported CFA 1", 0x10, 0},
        {"CFA 2", [](Layout& l) { l.cfa = 2; }, "OmekCine::AnalyzeHeader - unsupported CFA 2", 0x10, 0},
        {"bitmap compression 1", [](Layout& l) { l.biCompression = 1; },
         "OmekCine::AnalyzeHeader - invalid mBitmapInfoHeader.mBiCompression 1", 0x10, 0},
        {"short setup", [](Layout& l) { l.setupBytes = l.setupLength = 5000; },
         "OmekCine::AnalyzeHeader - local_filled < base_setup_size", 0x1, 0},
        {"offset table beyond the file", [](Layout& l) { l.imageCount = 100000000; },
         "OmekCine::AnalyzeHeader - local_filled < wanted", 0x20, 0},
    };
    for (const Case& c : cases) {
        Layout l;
        c.change(l);
        QemLog::Capture log;
        const std::string file = dir.File(std::string("bad") + std::to_string(++serial) + ".cine");
        Write(file, Cine(l));
        std::unique_ptr<OmekIo> clip(OmekIo::New("phantomcine"));
        ASSERT_NE(clip, nullptr);
        EXPECT_FALSE(clip->OpenSequence(file.c_str(), "count=-1", false)) << c.name;
        EXPECT_TRUE(log.HasPart(c.message)) << c.name << "\n" << Dump(log);
        if (c.setBits) {
            EXPECT_EQ(clip->mErrorBits.bits & c.setBits, c.setBits) << c.name;
        }
        if (c.clearBits) {
            EXPECT_EQ(clip->mErrorBits.bits & c.clearBits, 0u) << c.name;
        }
    }
}

TEST_F(CineClip, PublishesNamesGammaAndTimeCodes)
{
    struct Case {
        int camera, gamma, timeCodes, setupLength;
        const char* subformat;
        double gammaValue;
        bool hasTimeCode;
    };
    const Case cases[] = {
        {135, 34, 3, 10128, "V702 (Phantom Flex)", 2.2222222222222223, true},
        {9999, 100, 2, 10128, "V702 (Unknown)", 10.0, false},  // block shorter than 3 x 8 + 8
        // A setup length above 10128: only 10128 bytes are setup, the
        // time-code block right behind them is found.
        {130, 0, 3, 12000, "V702 (Phantom v640)", 1.0, true},
    };
    for (const Case& c : cases) {
        Layout l;
        l.camera = c.camera;
        l.gamma = c.gamma;
        l.timeCodeEntries = c.timeCodes;
        l.setupLength = c.setupLength;
        QemLog::Capture log;
        const std::unique_ptr<OmekIo> clip = Open(l);
        ASSERT_NE(clip, nullptr) << Dump(log);
        std::string subformat;
        ASSERT_TRUE(clip->GetProperty("VideoSubformat", subformat));
        EXPECT_EQ(subformat, c.subformat);
        double gamma = 0;
        ASSERT_TRUE(clip->GetProperty("PhantomCineGammaFloatingPoint", &gamma));
        EXPECT_EQ(gamma, c.gammaValue);
        EXPECT_EQ(static_cast<OmekCine&>(*clip).TimeCodes().size(), c.hasTimeCode ? 6u : 0u) << c.subformat;
        if (!c.hasTimeCode) {
            EXPECT_TRUE(log.HasPart("mHeader.mImageCount * 8 > block_size - 8"));
        }
    }

    // A clip start beyond the image count leaves a clip of length 0.
    Layout l;
    const std::unique_ptr<OmekIo> late = Open(l, "start=7,count=-1");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->mClipCount, 0);
}

TEST_F(CineClip, Ph16RawClipsCarryTheirColourParameters)
{
    Layout l;
    l.camera = 4001;
    l.software = 741;
    l.setupFloats = {{6012, 1}, {6016, 1}, {6024, 1}, {6052, 1}, {7288, 5600}, {7240, 1}, {7244, 1},
                     {7248, 1}, {10120, 1}};
    QemLog::Capture log;
    const std::unique_ptr<OmekIo> clip = Open(l);
    ASSERT_NE(clip, nullptr) << Dump(log);
    int ph16 = 0;
    EXPECT_TRUE(clip->GetProperty("PhantomCineIsPh16", &ph16));
    EXPECT_EQ(ph16, 1);
    EXPECT_FALSE(clip->FindProperty("PhantomCineGamma", &ph16));
    const std::shared_ptr<QemRaw::DarkMetadata> dark = clip->GetDarkMetadata();
    ASSERT_NE(dark, nullptr);
    EXPECT_TRUE(dark->IsValid());
    std::string subformat;
    ASSERT_TRUE(clip->GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "V741 (Phantom Flex4K)");
    bool ok = false;
    Frame(*clip, 0, &ok);
    EXPECT_TRUE(ok) << Dump(log);

    // Gains of 0 are out of range for the processing: the clip is refused.
    l.setupFloats = {};
    EXPECT_EQ(Open(l), nullptr);
    EXPECT_TRUE(log.HasPart("OmekCine::AnalyzeHeader - ParseColorProcessingParameters() failed"));
}

TEST_F(CineClip, RawPipelineFollowsItsFormulas)
{
    // The linearisation of packed 10-bit codes: its anchor rows, monotonic.
    const int anchors[][2] = {{0, 2}, {1, 5}, {2, 6}, {16, 19}, {64, 64}, {128, 125}, {256, 290},
                              {512, 998}, {768, 2267}, {1000, 3947}, {1015, 4095}, {1023, 4095}};
    for (const auto& a : anchors)
        EXPECT_EQ(OmekCine::Linearize10(a[0]), a[1]) << a[0];
    for (int c = 1; c < 1024; ++c)
        ASSERT_GE(OmekCine::Linearize10(c), OmekCine::Linearize10(c - 1));
    EXPECT_GE(OmekCine::RawThreads(), 1);

    struct Case {
        const char* name;
        std::function<void(Layout&)> change;
        // Expected sample at (x, y) of an 8 x 4 picture.
        std::function<int(int x, int y)> expected;
    };
    // A flat 12-bit picture of 1000 with a hot sample of 4000 at (3, 1),
    // shifted up by 4 bits into the filter. Columns 1 to 4 of the inner
    // rows are sharpened (centre 2, four neighbours -0.25), the rest is
    // border; sharpening a flat picture keeps it.
    const int hot = 1 * 8 + 3;
    auto sharpenedHot = [](int x, int y) {
        if (x == 3 && y == 1)
            return 65535;  // 2 x 64000 - 16000, limited
        if (((x == 2 || x == 4) && y == 1) || (x == 3 && y == 2))
            return 4000;  // 2 x 16000 - 3 x 4000 - 16000
        return 16000;
    };
    const float gain = static_cast<float>(1 + 10 * 0.09);
    const int scaled = static_cast<int>(std::floor(1000 * (4095 / 3000.0) + 0.5)) << 4;
    const Case cases[] = {
        {"version 650: no clipping, no white balance",
         [&](Layout& l) {
             l.software = 650;
             l.white = 3000;
             l.wbRed = 2;
             l.wbFlag = 1;
             l.fill = Flat(1000, hot, 4000);
         },
         sharpenedHot},
        {"white level 4095 skips clipping",
         [&](Layout& l) {
             l.white = 4095;
             l.fill = Flat(1000, hot, 4000);
         },
         sharpenedHot},
        // Clipping gives the hot sample its row's last value of the same
        // parity (1000); the levels scale every sample by 4095 / 3000; the
        // contrast gain multiplies everything.
        {"hot sample clipped, levels scaled, contrast gain",
         [&](Layout& l) {
             l.white = 3000;
             l.contrast = 10;
             l.fill = Flat(1000, hot, 4000);
         },
         [&](int, int) { return static_cast<int>(gain * scaled); }},
        {"packed 10-bit data unpacks to 12-bit",
         [&](Layout& l) {
             l.software = 650;
             l.coloursImportant = 1024;
             l.fill = [](int, std::vector<unsigned char>& image) {
                 // Code 512 everywhere.
                 const unsigned char group[5] = {0x80, 0x20, 0x08, 0x02, 0x00};
                 for (std::size_t k = 0; k < image.size(); ++k)
                     image[k] = group[k % 5];
             };
         },
         [&](int, int) { return 998 << 4; }},
    };
    for (const Case& c : cases) {
        Layout l;
        c.change(l);
        QemLog::Capture log;
        const std::unique_ptr<OmekIo> clip = Open(l);
        ASSERT_NE(clip, nullptr) << c.name << Dump(log);
        EXPECT_EQ(clip->mPixel, 140);
        bool ok = false;
        const std::vector<std::uint16_t> out = Frame(*clip, 1, &ok);
        ASSERT_TRUE(ok) << c.name << Dump(log);
        ASSERT_EQ(out.size(), 32u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_NEAR(out[static_cast<std::size_t>(y * 8 + x)], c.expected(x, y), 1)
                    << c.name << " at " << x << "," << y;
        if (std::string(c.name).rfind("white level 4095", 0) == 0) {
            EXPECT_TRUE(log.Has("vrel/omek/omek_cine: OmekCine::FixBadPixels - nothing to do"));
        }
    }
}

// The white balance of raw samples against its formula: per colour site,
// (sample - black) x gain x (2^bits - 1) / (white - black), limited and
// rounded, over sample sizes, colour layouts, row orders, levels and
// thread counts, every sample value of the picture's range present.
TEST_F(CineClip, WhiteBalanceFollowsItsFormulaOverEverySampleValue)
{
    struct Case {
        int cfa, bits, white, black;
        const char* options;
    } const cases[] = {
        {3, 12, 4000, 64, "count=-1"},   {4, 12, 3500, 0, "count=-1"},   {3, 10, 1000, 16, "count=-1,bottomup=1"},
        {4, 16, 60000, 256, "count=-1"}, {3, 8, 250, 10, "count=-1"},    {4, 8, 200, 0, "count=-1,bottomup=1"},
    };
    for (const Case& c : cases) {
        Layout l;
        l.width = 258;
        l.height = 257;
        l.cfa = c.cfa;
        l.realBits = c.bits;
        l.bitCount = c.bits == 8 ? 8 : 16;
        l.white = c.white;
        l.black = c.black;
        l.wbFlag = 1;
        l.wbRed = 1.37f;
        l.wbBlue = 0.81f;
        l.frames = 1;
        std::unique_ptr<OmekIo> io = Open(l, c.options);
        ASSERT_NE(io, nullptr) << c.cfa << " " << c.bits;
        auto* clip = dynamic_cast<OmekCine*>(io.get());
        ASSERT_NE(clip, nullptr);
        const double maximum = std::ldexp(1.0, c.bits) - 1;
        const double scale = maximum / (c.white - c.black);
        const double gains[3] = {1.37f * scale, scale, 0.81f * scale};
        const int w = l.width, h = l.height, values = c.bits == 8 ? 256 : 65536;
        std::vector<std::uint16_t> samples(std::size_t(w) * h);
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = std::uint16_t((k * 40503u) % unsigned(values));
        std::vector<std::uint16_t> want(samples.size());
        for (int stored = 0; stored < h; ++stored) {
            const int r = clip->IsBottomUp() ? h - 1 - stored : stored;
            for (int x = 0; x < w; ++x) {
                const bool even = (r & 1) == 0, left = (x & 1) == 0;
                const int colour = c.cfa == 4 ? (even ? (left ? 0 : 1) : (left ? 1 : 2))
                                              : (even ? (left ? 1 : 2) : (left ? 0 : 1));
                const std::size_t k = std::size_t(stored) * w + x;
                const double v = std::min(std::max((samples[k] - double(c.black)) * gains[colour], 0.0), maximum);
                want[k] = std::uint16_t(std::floor(v + 0.5));
            }
        }
        for (int threads : {1, 5}) {
            if (c.bits == 8) {
                std::vector<std::uint8_t> narrow(samples.begin(), samples.end());
                ASSERT_TRUE(clip->WhiteBalance(narrow.data(), w, threads, 8, c.white, c.black));
                ASSERT_TRUE(std::equal(narrow.begin(), narrow.end(), want.begin())) << c.cfa << " " << threads;
            } else {
                std::vector<std::uint16_t> wide = samples;
                ASSERT_TRUE(clip->WhiteBalance(wide.data(), 2 * w, threads, c.bits, c.white, c.black));
                ASSERT_EQ(wide, want) << c.cfa << " bits " << c.bits << " threads " << threads;
            }
        }
    }
}

// Clipping of hot samples against its rule: a sample above white takes the
// last value of its row's same column parity (black before the first), over
// widths, sample sizes and thread counts, hot samples alone and in runs.
TEST_F(CineClip, HotSampleClippingFollowsItsRuleOverWidths)
{
    for (int bits : {8, 12})
        for (int width : {2, 30, 32, 258}) {
            Layout l;
            l.width = width;
            l.height = 67;
            l.realBits = bits;
            l.bitCount = bits == 8 ? 8 : 16;
            l.frames = 1;
            std::unique_ptr<OmekIo> io = Open(l);
            ASSERT_NE(io, nullptr) << bits << " " << width;
            auto* clip = dynamic_cast<OmekCine*>(io.get());
            ASSERT_NE(clip, nullptr);
            const int white = bits == 8 ? 200 : 3000, black = 7, top = bits == 8 ? 255 : 4095;
            std::vector<std::uint16_t> samples(std::size_t(width) * l.height);
            std::uint32_t state = unsigned(width * 13 + bits);
            for (std::size_t k = 0; k < samples.size(); ++k) {
                state = state * 1664525u + 1013904223u;
                // Mostly in range; now and then a hot sample or a run of them.
                const bool hot = (state >> 24) < 6 || ((k / 40) % 17 == 3 && (k % 40) < 5);
                samples[k] = std::uint16_t(hot ? white + 1 + (state >> 8) % (top - white) : (state >> 8) % (white + 1));
            }
            std::vector<std::uint16_t> want = samples;
            for (int y = 0; y < l.height; ++y) {
                unsigned last[2] = {unsigned(black), unsigned(black)};
                for (int x = 0; x < width; ++x) {
                    std::uint16_t& v = want[std::size_t(y) * width + x];
                    if (v > white)
                        v = std::uint16_t(last[x & 1]);
                    last[x & 1] = v;
                }
            }
            for (int threads : {1, 4}) {
                if (bits == 8) {
                    std::vector<std::uint8_t> narrow(samples.begin(), samples.end());
                    ASSERT_TRUE(clip->FixBadPixels(reinterpret_cast<char*>(narrow.data()), int(narrow.size()), 8,
                                                   white, black, threads));
                    ASSERT_TRUE(std::equal(narrow.begin(), narrow.end(), want.begin())) << width << " " << threads;
                } else {
                    std::vector<std::uint16_t> wide = samples;
                    ASSERT_TRUE(clip->FixBadPixels(reinterpret_cast<char*>(wide.data()), int(wide.size() * 2), bits,
                                                   white, black, threads));
                    ASSERT_EQ(wide, want) << width << " " << threads;
                }
            }
        }
}

// A frame of several megabytes is read in pieces while its rows are clipped
// and balanced: it equals the steps run over the whole picture at once.
TEST_F(CineClip, LargeRawFramesEqualTheirStepsOverTheWholePicture)
{
    for (int bits : {12, 8}) {
        Layout l;
        l.width = bits == 8 ? 2896 : 1448;
        l.height = 1451;
        l.realBits = bits;
        l.bitCount = bits == 8 ? 8 : 16;
        l.white = bits == 8 ? 240 : 3000;
        l.black = 16;
        l.wbFlag = 1;
        l.wbRed = 1.3f;
        l.wbBlue = 0.8f;
        l.frames = 2;
        const int w = l.width, h = l.height, top = bits == 8 ? 255 : 4095;
        std::vector<std::uint16_t> samples(std::size_t(w) * h);
        std::uint32_t state = 99;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            state = state * 1664525u + 1013904223u;
            samples[k] = std::uint16_t((state >> 24) < 3 ? top : (k % w) * top / w / 2 + (state >> 12) % (top / 3));
        }
        l.fill = [&](int, std::vector<unsigned char>& image) {
            for (std::size_t k = 0; k < samples.size(); ++k) {
                if (bits == 8) {
                    image[k] = static_cast<unsigned char>(samples[k]);
                } else {
                    image[2 * k] = static_cast<unsigned char>(samples[k]);
                    image[2 * k + 1] = static_cast<unsigned char>(samples[k] >> 8);
                }
            }
        };
        QemLog::Capture log;
        std::unique_ptr<OmekIo> io = Open(l, "count=-1");
        ASSERT_NE(io, nullptr) << Dump(log);
        auto* clip = dynamic_cast<OmekCine*>(io.get());
        ASSERT_NE(clip, nullptr);
        QemCore::Blob frame(w * h * 2 + 65536);
        int ho = 0, hs = 0, dof = 0, ds = 0;
        ASSERT_TRUE(clip->OpenFrame(1));
        ASSERT_TRUE(clip->GetFrame(frame.data, frame.allocated, &ho, &hs, &dof, &ds)) << Dump(log);
        ASSERT_EQ(ds, w * h * 2);

        // The same steps over the whole picture: clipping, white balance,
        // the 3 x 3 sharpening filter of 16-bit samples.
        std::vector<std::uint16_t> wide(samples.size());
        if (bits == 8) {
            std::vector<std::uint8_t> narrow(samples.begin(), samples.end());
            ASSERT_TRUE(clip->FixBadPixels(reinterpret_cast<char*>(narrow.data()), int(narrow.size()), 8, l.white,
                                           l.black, 3));
            ASSERT_TRUE(clip->WhiteBalance(narrow.data(), w, 3, 8, l.white, l.black));
            std::copy(narrow.begin(), narrow.end(), wide.begin());
        } else {
            wide = samples;
            ASSERT_TRUE(clip->FixBadPixels(reinterpret_cast<char*>(wide.data()), int(wide.size() * 2), bits, l.white,
                                           l.black, 3));
            ASSERT_TRUE(clip->WhiteBalance(wide.data(), 2 * w, 3, bits, l.white, l.black));
        }
        const float sharpen[9] = {0, -0.25f, 0, -0.25f, 2, -0.25f, 0, -0.25f, 0};
        std::vector<std::uint16_t> want(samples.size());
        ASSERT_TRUE(QemCore::Dve::FilterRaw3x3(want.data(), wide.data(), int(wide.size() * 2), w, h, 2 * w,
                                               bits == 8 ? 8 : 16 - bits, sharpen, 3, 1.0f));
        ASSERT_EQ(0, std::memcmp(frame.data + dof, want.data(), want.size() * 2)) << "bits " << bits;
    }
}

// The pieces of a large frame are overlapped reads of the I/O layer (on its
// I/O threads, not a thread of the clip's): a piece the disk refuses fails
// its frame with the reason logged, and the frame before it reads whole.
TEST_F(CineClip, ARefusedPieceOfALargeFrameFailsThatFrame)
{
    Layout l;
    l.width = 1448;
    l.height = 1451;
    l.realBits = 12;
    l.bitCount = 16;
    l.frames = 2;
    l.fill = Flat(1000);
    QemLog::Capture log;
    std::unique_ptr<OmekIo> clip = Open(l, "count=-1");
    ASSERT_NE(clip, nullptr) << Dump(log);
    QemCore::Blob frame(l.width * l.height * 2 + 65536);
    int ho = 0, hs = 0, dof = 0, ds = 0;
    const std::int64_t size = static_cast<std::int64_t>(qemtest::ReadFile(path).size());
    // In the last quarter of the last frame: its third piece.
    qemtest::TransferFault fault(path, size - StoredSize(l) / 8, false);
    ASSERT_TRUE(clip->OpenFrame(0));
    ASSERT_TRUE(clip->GetFrame(frame.data, frame.allocated, &ho, &hs, &dof, &ds)) << Dump(log);
    ASSERT_EQ(ds, l.width * l.height * 2);
    EXPECT_EQ(fault.Failed(), 0);
    ASSERT_TRUE(clip->OpenFrame(1));
    EXPECT_FALSE(clip->GetFrame(frame.data, frame.allocated, &ho, &hs, &dof, &ds));
    EXPECT_TRUE(log.HasPart("OmekCine::GetFrame - Read() failed")) << Dump(log);
    EXPECT_TRUE(log.HasPart("Input/output error"));
    EXPECT_EQ(fault.Failed(), 1);
    EXPECT_EQ(fault.FailedElsewhere(), 1);
}

TEST_F(CineClip, FramesWithLongAnnotationsAndSixteenBitRgb)
{
    // An annotation of 5000 bytes pushes the image beyond the first read:
    // it is read again from its own aligned position.
    Layout l;
    l.annotation = 5000;
    l.software = 650;
    l.fill = Flat(777);
    QemLog::Capture log;
    std::unique_ptr<OmekIo> clip = Open(l);
    ASSERT_NE(clip, nullptr) << Dump(log);
    bool ok = false;
    const std::vector<std::uint16_t> out = Frame(*clip, 2, &ok);
    ASSERT_TRUE(ok) << Dump(log);
    EXPECT_EQ(out[0], 777 << 4);
    EXPECT_EQ(out[9], 777 << 4);
    EXPECT_TRUE(log.HasPart("mBitmapInfoHeader.mBiSizeImage + offset + annotation_size > read"));

    // 48-bit frames: components reversed, limited to the real bit depth and
    // shifted up to 16 bits.
    Layout rgb;
    rgb.compression = 0;
    rgb.bitCount = 48;
    rgb.realBits = 12;
    rgb.width = 4;
    rgb.height = 2;
    rgb.fill = [](int, std::vector<unsigned char>& image) {
        const int values[3] = {100, 5000, 4095};
        for (std::size_t k = 0; k + 1 < image.size(); k += 2) {
            const int v = values[(k / 2) % 3];
            image[k] = static_cast<unsigned char>(v);
            image[k + 1] = static_cast<unsigned char>(v >> 8);
        }
    };
    clip = Open(rgb);
    ASSERT_NE(clip, nullptr) << Dump(log);
    EXPECT_EQ(clip->mPixel, 25);
    const std::vector<std::uint16_t> px = Frame(*clip, 0, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(px.size(), 4u * 2 * 3);
    EXPECT_EQ(px[0], 4095 << 4);
    EXPECT_EQ(px[1], 4095 << 4);
    EXPECT_EQ(px[2], 100 << 4);

    // Too small a buffer fails and reads nothing.
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(clip->OpenFrame(0));
    EXPECT_FALSE(clip->GetFrame(buffer.data, 10, &a, &b, &c, &d));
    EXPECT_TRUE(log.Has("vrel/omek/omek_cine: OmekCine::GetFrame - allocated < mDataSize!"));
    EXPECT_EQ(d, 0);
}

TEST_F(CineClip, CookImageAppliesMatrixAndGammaCurve)
{
    Layout l;
    l.gamma = 34;
    const std::unique_ptr<OmekIo> clip = Open(l);
    ASSERT_NE(clip, nullptr);
    std::vector<std::uint16_t> rgba = {0, 1000, 30000, 65535, 65535, 12345, 1, 0};
    QemCore::Blob scratch;
    ASSERT_TRUE(clip->CookImage(reinterpret_cast<char*>(rgba.data()), 16, 2, 1, scratch));
    const double g = 2.2222222222222223, k = (g - 1.25) / 10;
    EXPECT_NEAR(k, 0.0972222222222222, 1e-15);
    const std::uint16_t in[8] = {0, 1000, 30000, 65535, 65535, 12345, 1, 0};
    for (int i = 0; i < 8; ++i) {
        const double v = (std::pow(in[i] / 65535.0, 1 / g) * (1 + k) - k) * 65535;
        EXPECT_EQ(rgba[static_cast<std::size_t>(i)],
                  static_cast<int>(std::floor(std::min(std::max(v, 0.0), 65535.0) + 0.5))) << i;
    }
    QemLog::Capture log;
    EXPECT_FALSE(clip->CookImage(reinterpret_cast<char*>(rgba.data()), 15, 2, 1, scratch));
    EXPECT_TRUE(log.HasPart("OmekCine::CookImage - filled < width * 4 * 2 * height"));
}
