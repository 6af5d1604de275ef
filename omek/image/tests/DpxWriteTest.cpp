// Writing DPX files: the header fields, the settings that change them, the
// extension header in the user data and pictures that come back as written.

#include "omek/image/OmekDpx.h"
#include "omek/io/OmekConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "qemcore/Trigraph.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

using imagetest::Bytes;

namespace {

class DpxWriteTest : public ::testing::Test {
protected:
    imagetest::Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture log;

    // The 8192 header bytes of a clip created with options (no frame file).
    Bytes Header(OmekDpx& clip, const std::string& options, int x = 64, int y = 32)
    {
        EXPECT_TRUE(clip.CreateSequence(dir.File("seq%04d.dpx").c_str(), 0, 1, x, y, options.c_str()));
        return Export(clip);
    }
    Bytes Export(OmekDpx& clip)
    {
        Bytes out(8192, clip.mLittleEndian);
        int filled = 0;
        EXPECT_TRUE(clip.ExportHeader(reinterpret_cast<char*>(out.data.data()), 8192, &filled));
        EXPECT_EQ(filled, 8192);
        return out;
    }
    static std::string Field(const Bytes& b, int offset, int size)
    {
        const char* p = b.Data() + offset;
        return std::string(p, strnlen(p, static_cast<std::size_t>(size)));
    }
};

// The 8-bit samples of two internal images are the same.
void ExpectSame8(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i] >> 8, b[i] >> 8) << i;
}

// An extension header of 100 bytes in this machine's order.
std::vector<std::uint32_t> Extension()
{
    std::vector<std::uint32_t> words(25, 0);
    words[0] = 0xFEEDF00Du;
    words[1] = 0x08000101u;  // two numbers
    words[2] = 0x01020304u;
    words[3] = 0x0A0B0C0Du;
    words[4] = 0x0C000181u;  // twelve bytes of text
    std::memcpy(&words[5], "frame 000042", 12);
    return words;
}

}  // namespace

TEST_F(DpxWriteTest, PixelTypesChooseByteOrderVersionAndElement)
{
    struct Expect {
        int pixel;
        bool littleEndian;
        const char* version;
        int descriptor, bits, packing;
    } cases[] = {
        { 64, true, "V2.0", 100, 8, 0 },  { 2, false, "V1.0", 50, 10, 1 }, { 27, true, "V1.0", 50, 10, 1 },
        { 76, true, "V2.0", 50, 12, 0 },  { 9, false, "V1.0", 50, 16, 0 }, { 40, false, "V1.0", 101, 10, 1 },
        { 57, false, "V2.0", 6, 10, 1 },  { 67, false, "V2.0", 102, 8, 1 },
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.pixel);
        OmekDpx clip;
        const Bytes h = Header(clip, "pixel=" + std::to_string(e.pixel));
        EXPECT_EQ(std::string(h.Data(), 4), e.littleEndian ? "XPDS" : "SDPX");
        EXPECT_EQ(Field(h, 8, 8), e.version);
        EXPECT_EQ(h.data[800], e.descriptor);
        EXPECT_EQ(h.data[803], e.bits);
        EXPECT_EQ(h.data[804 + (e.littleEndian ? 0 : 1)], e.packing);
        EXPECT_EQ(h.Get32(4), 8192u);
        EXPECT_EQ(h.Get32(16), 8192u + static_cast<std::uint32_t>(clip.mDataSize));
        EXPECT_EQ(h.Get32(772), 64u);
        EXPECT_EQ(h.data[851], '$');
        EXPECT_EQ(clip.mExtensionHeaderOffset, 2080);
    }
    OmekDpx refused;
    EXPECT_FALSE(refused.CreateSequence(dir.File("bad.dpx").c_str(), 0, 1, 64, 32, "pixel=5"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::CreateHeader - unsupported mPixel"));
}

TEST_F(DpxWriteTest, LongTextsAreShortenedAtTheFront)
{
    OmekDpx clip;
    std::string project(250, 'p');
    project[196] = 'X';
    const std::string name = dir.Path() + "/" + std::string(120 - dir.Path().size() - 1 - 4, 'n') + ".dpx";
    ASSERT_EQ(name.size(), 120u);
    ASSERT_TRUE(clip.CreateSequence(name.c_str(), 0, 1, 8, 2, ("project=" + project + ",slate=take 4").c_str()));
    ASSERT_TRUE(clip.CreateFrame(0, 8, 2));
    const Bytes h = Export(clip);
    EXPECT_EQ(Field(h, 260, 200), std::string(196, 'p') + "...");
    EXPECT_EQ(Field(h, 36, 100), "..." + name.substr(name.size() - 96));
    EXPECT_EQ(Field(h, 1764, 100), "take 4");
    EXPECT_EQ(Field(h, 160, 100), "QEM Moravent");
    EXPECT_EQ(Field(h, 1556, 32), "QEM Moravent");
    clip.CloseFrame();
}

// Typed names in the header's text fields, at the offsets of the DPX
// layout: each field holds whole characters and zeros behind them; a text
// longer than its field keeps the characters that fit (the project and
// slate their first ones and "...", the file name its last ones behind
// "...", the device name and the reel their first 31 bytes).
TEST_F(DpxWriteTest, TypedNamesFillTheTextFieldsWithWholeCharacters)
{
    const auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    const auto shortened = [](const std::string& text, std::size_t size) {
        return text.size() < size ? text : qemtest::WholeCharacters(text, size - 4) + "...";
    };
    int index = 0;
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        std::string reel = typed.text;  // the plain option stands between double quotes: it holds none
        reel.erase(std::remove(reel.begin(), reel.end(), '"'), reel.end());
        const std::string project = repeated(typed.text, 10), slate = repeated(typed.text, 4);
        std::string projectOption, slateOption, deviceOption;
        ASSERT_TRUE(QemCore::ToTrigraph(projectOption, project));
        ASSERT_TRUE(QemCore::ToTrigraph(slateOption, slate));
        ASSERT_TRUE(QemCore::ToTrigraph(deviceOption, typed.text));
        const std::string prefix = dir.File(std::to_string(++index) + " " + qemtest::WholeCharacters(typed.text, 200));
        OmekDpx clip;
        ASSERT_TRUE(clip.CreateSequence((prefix + "%04d.dpx").c_str(), 0, 1, 8, 2,
                                        ("reel=\"" + reel + "\",project=" + projectOption + ",slate=" + slateOption +
                                         ",inputdevicename=" + deviceOption)
                                            .c_str()));
        ASSERT_TRUE(clip.CreateFrame(0, 8, 2));
        const Bytes h = Export(clip);
        clip.CloseFrame();
        const std::string path = prefix + "0000.dpx";
        const std::vector<std::size_t> starts = qemtest::Utf8CharacterStarts(path);
        const std::size_t pathFrom = *std::lower_bound(starts.begin(), starts.end(),
                                                       path.size() > 96 ? path.size() - 96 : 0);
        struct Expected {
            int offset, size;
            std::string text;
        } const fields[] = {
            {36, 100, path.size() <= 99 ? path : "..." + path.substr(pathFrom)},
            {260, 200, shortened(project, 200)},
            {1556, 32, qemtest::WholeCharacters(typed.text, 31)},
            {1764, 100, shortened(slate, 100)},
            {1972, 76, qemtest::WholeCharacters(reel, 31)},
        };
        for (const Expected& f : fields) {
            SCOPED_TRACE(f.offset);
            EXPECT_EQ(std::string(h.Data() + f.offset, static_cast<std::size_t>(f.size)),
                      f.text + std::string(static_cast<std::size_t>(f.size) - f.text.size(), '\0'));
        }
    }
}

TEST_F(DpxWriteTest, ConfigurationAndMetadataTagsFillTheirFields)
{
    const std::string config = "[DPX-FILEFORMAT]\nmodel=Studio 7\ninputdevicename=reelname\n";
    ASSERT_TRUE(OmekConfigRead(config.data(), config.size()));
    OmekDpx clip;
    const Bytes h = Header(clip, "reel=A001,inputdevicename=Telecine,extmeta=TagDPXCopyright\\075me\\134054 2026");
    EXPECT_EQ(Field(h, 160, 100), "QEM Studio 7");
    EXPECT_EQ(Field(h, 1556, 32), "A001");
    EXPECT_EQ(Field(h, 1972, 76), "A001");
    EXPECT_EQ(Field(h, 460, 200), "me, 2026");

    EXPECT_FALSE(OmekDpx::ConfigLine("inputdevicename=device"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::ConfigLine - invalid inputdevicename setting"));
    OmekDpx other;
    const Bytes o = Header(other, "reel=A001,inputdevicename=Telecine");
    EXPECT_EQ(Field(o, 1556, 32), "Telecine");
    OmekConfigResetSettings();
    EXPECT_STREQ(OmekDpx::ModelText(), "QEM Moravent");
}

TEST_F(DpxWriteTest, TelevisionFieldsAndTimeOfCreation)
{
    qemtest::ScopedEnv tz("TZ", std::string("UTC"));
    tzset();
    OmekDpx clip;
    ASSERT_TRUE(clip.CreateSequence(dir.File("tv.dpx").c_str(), 0, 1, 16, 16, "fps=25,fields=2,fullrange=0"));
    clip.mTimeCode = static_cast<int>(0xFF102030u);
    clip.mUserBits = 5;
    ASSERT_TRUE(clip.CreateHeader());
    const Bytes h = Export(clip);
    tzset();
    EXPECT_EQ(h.Get32(1920), 0x3F102030u);
    EXPECT_EQ(h.Get32(1924), 5u);
    EXPECT_EQ(h.data[1928], 1);
    float rate;
    const std::uint32_t bits = h.Get32(1940);
    std::memcpy(&rate, &bits, 4);
    EXPECT_EQ(rate, 25.0f);
    EXPECT_EQ(h.Get32(784), 64u);  // legal range of 10 bits
    EXPECT_EQ(h.Get32(792), 940u);
    const std::string created = Field(h, 136, 24);
    ASSERT_EQ(created.size(), 21u);
    EXPECT_EQ(created.back(), 'Z');
}

TEST_F(DpxWriteTest, TheExtensionHeaderTravelsInTheFilesByteOrder)
{
    const int w = 16, h = 8;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    std::vector<std::uint32_t> extension = Extension();
    QemCore::Blob temp;
    OmekDpx writer;
    const std::string name = dir.File("ext.dpx");
    ASSERT_TRUE(writer.SaveImage(name.c_str(), "pixel=10", 0, reinterpret_cast<const char*>(extension.data()), 100,
                                 reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
    const std::string file = qemtest::ReadFile(name);
    ASSERT_GE(file.size(), 8192u + w * h * 3);
    Bytes b(0, false);
    b.data.assign(file.begin(), file.begin() + 8192);
    EXPECT_EQ(b.Get32(32), 132u);
    EXPECT_EQ(std::string(b.Data() + 2048), "QEM Moravent metadata");
    EXPECT_EQ(b.Get32(2080), 0xFEEDF00Du);   // big-endian, as the file
    EXPECT_EQ(b.Get32(2088), 0x01020304u);
    EXPECT_EQ(std::string(b.Data() + 2100, 12), "frame 000042");
    for (int i = 2180; i < 8192; ++i)
        ASSERT_EQ(b.data[static_cast<std::size_t>(i)], 0) << i;

    // Read back on this little-endian machine: the block in its own order,
    // the picture as written.
    OmekDpx reader;
    std::vector<std::uint16_t> back(static_cast<std::size_t>(w) * h * 4);
    std::vector<char> ext(6112);
    int extFilled = 0, x = 0, y = 0;
    ASSERT_TRUE(reader.LoadImage(name.c_str(), nullptr, 0, ext.data(), static_cast<int>(ext.size()), &extFilled,
                                 reinterpret_cast<char*>(back.data()), static_cast<int>(back.size() * 2), &x, &y,
                                 temp));
    EXPECT_EQ(x, w);
    EXPECT_EQ(y, h);
    EXPECT_EQ(reader.mPixel, 10);
    ASSERT_EQ(extFilled, 100);
    EXPECT_EQ(std::memcmp(ext.data(), extension.data(), 100), 0);
    ExpectSame8(back, picture);
}

TEST_F(DpxWriteTest, WithoutABlockTheUserDataAreEmpty)
{
    const int w = 8, h = 4;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    QemCore::Blob temp;
    OmekDpx writer;
    const std::string name = dir.File("plain.dpx");
    ASSERT_TRUE(writer.SaveImage(name.c_str(), "pixel=11", 0, nullptr, 0,
                                 reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
    const std::string file = qemtest::ReadFile(name);
    EXPECT_EQ(file.size(), 12288u);  // the frame file in whole pages
    Bytes b(0, false);
    b.data.assign(file.begin(), file.begin() + 8192);
    EXPECT_EQ(b.Get32(16), 8192u + w * h * 4);
    EXPECT_EQ(file.substr(32, 4), std::string(4, '\0'));
    EXPECT_EQ(file.substr(2048, 8192 - 2048), std::string(8192 - 2048, '\0'));

    OmekDpx reader;
    std::vector<std::uint16_t> back(static_cast<std::size_t>(w) * h * 4);
    int x = 0, y = 0, extFilled = -1;
    ASSERT_TRUE(reader.LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &extFilled, reinterpret_cast<char*>(back.data()),
                                 static_cast<int>(back.size() * 2), &x, &y, temp));
    EXPECT_EQ(reader.mPixel, 11);
    EXPECT_EQ(reader.mExtensionHeaderOffset, -1);
    ExpectSame8(back, picture);
}

TEST_F(DpxWriteTest, AFileShorterThanItsHeaderPromisesIsRefusedBeforeAnythingIsRead)
{
    Bytes b = imagetest::DpxHeader(false, 4000, 3000);  // 48 MB of pixels promised
    const std::string name = dir.File("short.dpx");
    ASSERT_TRUE(qemtest::WriteFile(name, std::string(b.Data(), 8192) + std::string(4096, '\0')));
    OmekDpx clip;
    EXPECT_FALSE(clip.OpenSequence(name.c_str(), "", false));
    EXPECT_STREQ(clip.mpErrorMessage, "invalid header (image data beyond the end of the file)");
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::AnalyzeHeader - mDataOffset + mDataSize > file length"));
}
