// DNG clips: files the test writes (one raw IFD with a 2 x 2 colour filter,
// a default crop and the TimeCodes, FrameRate and ReelName tags) open with
// their facts; the uncooked mosaic is delivered with its values at the crop
// origin, the demosaiced and the rendered images as 16-bit RGB; the tags
// the module reads itself, with bad offsets ignored; refusals.

#include "omek/image/OmekDng.h"
#include "omek/io/QemRawDarkMetadata.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Tag {
    std::uint16_t type;
    std::uint32_t count;
    std::vector<unsigned char> data;  // the values, little-endian
    std::int64_t offsetOverride = -1;  // an offset that points elsewhere
};

void Append32(std::vector<unsigned char>& v, std::uint32_t x)
{
    for (int k = 0; k < 4; ++k)
        v.push_back(static_cast<unsigned char>(x >> (8 * k)));
}

void Append16(std::vector<unsigned char>& v, std::uint16_t x)
{
    v.push_back(static_cast<unsigned char>(x));
    v.push_back(static_cast<unsigned char>(x >> 8));
}

Tag Longs(std::vector<std::uint32_t> values)
{
    Tag t{4, static_cast<std::uint32_t>(values.size()), {}};
    for (std::uint32_t v : values)
        Append32(t.data, v);
    return t;
}

Tag Shorts(std::vector<std::uint16_t> values)
{
    Tag t{3, static_cast<std::uint32_t>(values.size()), {}};
    for (std::uint16_t v : values)
        Append16(t.data, v);
    return t;
}

Tag Bytes(std::vector<unsigned char> values, std::uint16_t type = 1)
{
    return Tag{type, static_cast<std::uint32_t>(values.size()), values};
}

Tag Text(const std::string& text, bool terminated = true)
{
    std::vector<unsigned char> v(text.begin(), text.end());
    if (terminated)
        v.push_back(0);
    return Bytes(v, 2);
}

Tag Rationals(std::uint16_t type, std::vector<std::pair<std::int32_t, std::int32_t>> values)
{
    Tag t{type, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto& v : values) {
        Append32(t.data, static_cast<std::uint32_t>(v.first));
        Append32(t.data, static_cast<std::uint32_t>(v.second));
    }
    return t;
}

struct DngLayout {
    int width = 32;  // the decoder takes pictures of 22 x 22 and more
    int height = 24;
    unsigned char pattern[4] = {1, 0, 2, 1};  // green, red / blue, green
    std::function<std::uint16_t(int x, int y)> sample = [](int x, int y) {
        return static_cast<std::uint16_t>(1000 * (y + 1) + 10 * x);
    };
    std::map<std::uint16_t, Tag> extra;
    bool dngVersion = true;
};

std::vector<unsigned char> Dng(const DngLayout& l)
{
    std::map<std::uint16_t, Tag> tags = {
        {254, Longs({0})},
        {256, Longs({static_cast<std::uint32_t>(l.width)})},
        {257, Longs({static_cast<std::uint32_t>(l.height)})},
        {258, Shorts({16})},
        {259, Shorts({1})},
        {262, Shorts({32803})},
        {271, Text("Qem")},
        {272, Text("Test Camera")},
        {273, Longs({0})},  // patched below
        {277, Shorts({1})},
        {278, Longs({static_cast<std::uint32_t>(l.height)})},
        {279, Longs({static_cast<std::uint32_t>(l.width * l.height * 2)})},
        {284, Shorts({1})},
        {33421, Shorts({2, 2})},
        {33422, Bytes({l.pattern[0], l.pattern[1], l.pattern[2], l.pattern[3]})},
        {50708, Text("Qem Test Camera")},
        {50717, Longs({65535})},
        {50719, Longs({2, 2})},
        {50720, Longs({28, 20})},
        {50721, Rationals(10, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}})},
        {50728, Rationals(5, {{1, 1}, {1, 1}, {1, 1}})},
    };
    if (l.dngVersion)
        tags[50706] = Bytes({1, 4, 0, 0});
    for (const auto& e : l.extra)
        tags[e.first] = e.second;

    std::vector<unsigned char> file = {'I', 'I', 42, 0};
    Append32(file, 8);
    const std::size_t ifd = 8;
    const std::size_t ifdBytes = 2 + 12 * tags.size() + 4;
    std::vector<unsigned char> data;  // values that do not fit an entry
    std::vector<unsigned char> entries;
    Append16(entries, static_cast<std::uint16_t>(tags.size()));
    std::size_t stripEntry = 0;
    for (const auto& [tag, t] : tags) {
        Append16(entries, tag);
        Append16(entries, t.type);
        Append32(entries, t.count);
        if (tag == 273)
            stripEntry = entries.size();
        if (t.offsetOverride >= 0) {
            Append32(entries, static_cast<std::uint32_t>(t.offsetOverride));
        } else if (t.data.size() <= 4) {
            std::vector<unsigned char> inline4 = t.data;
            inline4.resize(4, 0);
            entries.insert(entries.end(), inline4.begin(), inline4.end());
        } else {
            Append32(entries, static_cast<std::uint32_t>(ifd + ifdBytes + data.size()));
            data.insert(data.end(), t.data.begin(), t.data.end());
            if (data.size() % 2)
                data.push_back(0);
        }
    }
    Append32(entries, 0);
    file.insert(file.end(), entries.begin(), entries.end());
    file.insert(file.end(), data.begin(), data.end());
    const std::uint32_t strip = static_cast<std::uint32_t>(file.size());
    for (int k = 0; k < 4; ++k)
        file[ifd + stripEntry + k] = static_cast<unsigned char>(strip >> (8 * k));
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            Append16(file, l.sample(x, y));
    return file;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

std::string Dump(const QemLog::Capture& log)
{
    std::string out;
    for (const std::string& t : log.OmekTexts())
        out += t + "\n";
    return out;
}

class DngClip : public ::testing::Test {
protected:
    DngClip() { OmekFormatRegistry::Register(OmekDngFormat()); }
    ~DngClip() override { OmekFormatRegistry::Unregister(OmekDngFormat()); }

    std::unique_ptr<OmekIo> Open(const DngLayout& l, const char* options = "")
    {
        const std::string path = dir.File("frame" + std::to_string(++serial) + ".dng");
        Write(path, Dng(l));
        std::unique_ptr<OmekIo> clip(OmekIo::New("dng"));
        if (!clip || !clip->OpenSequence(path.c_str(), options, false))
            return nullptr;
        return clip;
    }

    bool Read(OmekIo& clip, int* dataOffset, int* dataSize)
    {
        int ho = 0, hs = 0;
        return clip.OpenFrame(0) && clip.GetFrame(buffer.data, buffer.allocated, &ho, &hs, dataOffset, dataSize);
    }

    qemtest::TempDir dir;
    int serial = 0;
    QemCore::Blob buffer{1 << 20};
};

}  // namespace

TEST_F(DngClip, UncookedMosaicIsDeliveredWithItsValuesAtTheCropOrigin)
{
    QemLog::Capture log;
    DngLayout l;
    const std::unique_ptr<OmekIo> clip = Open(l, "cooked=0");
    ASSERT_NE(clip, nullptr) << Dump(log);
    EXPECT_STREQ(clip->GetTypeKey(), "DNG");
    EXPECT_EQ(clip->mX, 28);
    EXPECT_EQ(clip->mY, 20);
    EXPECT_EQ(clip->GetX(), 32);
    EXPECT_EQ(clip->GetY(), 24);
    int raw = 0;
    ASSERT_TRUE(clip->GetProperty("IsRaw", &raw));
    EXPECT_EQ(raw, 1);
    std::string subformat;
    ASSERT_TRUE(clip->GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "Qem Test Camera");

    int offset = 0, size = 0;
    ASSERT_TRUE(Read(*clip, &offset, &size)) << Dump(log);
    EXPECT_EQ(clip->mPixel, 160);
    EXPECT_EQ(offset, (2 * 32 + 2) * 2);
    EXPECT_EQ(clip->mLinePitch, 64);
    EXPECT_EQ(size, 20 * 64);
    const auto* samples = reinterpret_cast<const std::uint16_t*>(buffer.data);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(samples[y * 32 + x], l.sample(x, y)) << x << "," << y;

    // The whole file is the clip's dark metadata.
    const auto dark = std::dynamic_pointer_cast<QemRaw::DarkMetadataBlob>(clip->GetDarkMetadata());
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->Length(), static_cast<int>(Dng(l).size()));
}

TEST_F(DngClip, PatternsCookedAndDemosaicedDelivery)
{
    struct Case {
        unsigned char pattern[4];
        const char* options;
        int pixel;
        int offset;
    };
    const Case cases[] = {
        {{1, 0, 2, 1}, "cooked=0", 160, 132},
        {{0, 1, 1, 2}, "cooked=0", 161, 132},
        {{1, 2, 0, 1}, "cooked=0", 162, 132},
        {{2, 1, 1, 0}, "cooked=0", 163, 132},
        {{1, 0, 2, 1}, "cooked=0,debayer=1", 25, 132 * 3},
        {{1, 0, 2, 1}, "cooked=1", 25, 0},
    };
    for (const Case& c : cases) {
        DngLayout l;
        std::memcpy(l.pattern, c.pattern, 4);
        l.sample = [](int, int) { return static_cast<std::uint16_t>(30000); };
        QemLog::Capture log;
        const std::unique_ptr<OmekIo> clip = Open(l, c.options);
        ASSERT_NE(clip, nullptr) << c.options << Dump(log);
        int offset = -1, size = 0;
        ASSERT_TRUE(Read(*clip, &offset, &size)) << c.options << Dump(log);
        EXPECT_EQ(clip->mPixel, c.pixel) << c.options;
        EXPECT_EQ(offset, c.offset) << c.options;
        EXPECT_EQ(size, clip->mY * clip->mLinePitch) << c.options;
        if (c.pixel == 25) {
            // A grey picture stays grey: three equal, non-zero components.
            const auto* p = reinterpret_cast<const std::uint16_t*>(buffer.data + offset);
            EXPECT_GT(p[0], 0) << c.options;
            EXPECT_NEAR(p[0], p[1], p[0] / 50 + 2) << c.options;
            EXPECT_NEAR(p[1], p[2], p[1] / 50 + 2) << c.options;
        }
    }
}

TEST_F(DngClip, TimeCodesFrameRateAndReelNameTags)
{
    struct Case {
        const char* name;
        std::map<std::uint16_t, Tag> tags;
        double frameRate;
        const char* reel;
        int timeCode;
        const char* message;
    };
    Tag farTimeCode = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    farTimeCode.offsetOverride = 1 << 20;
    const Case cases[] = {
        {"rate 24000/1001, reel of 3",
         {{51044, Rationals(10, {{24000, 1001}})}, {51081, Text("AB", true)}},
         24000.0 / 1001, "AB", -1, nullptr},
        {"denominator 0, reel of 40",
         {{51044, Rationals(10, {{25, 0}})}, {51081, Text(std::string(39, 'R'), true)}},
         25, "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR", -1, nullptr},
        {"time code",
         {{51043, Bytes({0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44})}},
         -1, "", 0x01020304, nullptr},
        {"time code beyond the data ignored, the walk goes on",
         {{51043, farTimeCode}, {51081, Text("REEL", false)}},
         -1, "REEL", -1, "invalid tag data offset encountered for time code - ignored"},
    };
    for (const Case& c : cases) {
        DngLayout l;
        l.extra = c.tags;
        QemLog::Capture log;
        const std::unique_ptr<OmekIo> clip = Open(l);
        ASSERT_NE(clip, nullptr) << c.name << Dump(log);
        if (c.frameRate > 0) {
            EXPECT_DOUBLE_EQ(clip->mFrameRate, c.frameRate) << c.name;
        }
        EXPECT_STREQ(clip->mReelName, c.reel) << c.name;
        if (c.timeCode != -1) {
            EXPECT_EQ(clip->mTimeCode, c.timeCode) << c.name;
            EXPECT_EQ(clip->mUserBits, 0x11223344) << c.name;
        }
        if (c.message) {
            EXPECT_TRUE(log.HasPart(c.message)) << c.name;
        }
    }
}

// A typed reel in the ReelName tag (ASCII type, terminated): the clip's
// 31-byte reel keeps the tag's first whole characters.
TEST_F(DngClip, TypedReelNamesAreCutWhereACharacterEnds)
{
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        DngLayout l;
        l.extra = {{51081, Text(typed.text)}};
        QemLog::Capture log;
        const std::unique_ptr<OmekIo> clip = Open(l);
        ASSERT_NE(clip, nullptr) << Dump(log);
        EXPECT_EQ(std::string(clip->mReelName), qemtest::WholeCharacters(typed.text, 31));
    }
}

TEST_F(DngClip, RefusalsAndSmallBuffers)
{
    QemLog::Capture log;
    DngLayout notDng;
    notDng.dngVersion = false;
    const std::string path = dir.File("plain.dng");
    Write(path, Dng(notDng));
    std::unique_ptr<OmekIo> clip(OmekIo::New("dng"));
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->OpenSequence(path.c_str(), "", false));
    EXPECT_TRUE(log.HasPart("OmekDng::AnalyzeHeader - !info.IsValidDNG()"));
    EXPECT_EQ(clip->mErrorBits.bits & 4u, 0u);

    const std::string text = dir.File("text.dng");
    Write(text, std::vector<unsigned char>(300, 'x'));
    clip.reset(OmekIo::New("dng"));
    EXPECT_FALSE(clip->OpenSequence(text.c_str(), "", false));
    EXPECT_TRUE(log.HasPart("OmekDng::AnalyzeHeader - exception catched"));
    EXPECT_NE(clip->mErrorBits.bits & 1u, 0u);

    const std::unique_ptr<OmekIo> good = Open(DngLayout(), "cooked=0");
    ASSERT_NE(good, nullptr);
    int a = 0, b = 0, c = 0, d = 7;
    ASSERT_TRUE(good->OpenFrame(0));
    EXPECT_FALSE(good->GetFrame(buffer.data, 100, &a, &b, &c, &d));
    EXPECT_EQ(d, 0);
    EXPECT_TRUE(log.HasPart("OmekDng::GetFrame - allocated < GetDataX() * GetDataY() * 3 * 2"));
}
