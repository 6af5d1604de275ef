// Still images through a clip: save and load of the internal image, and the
// 8-bit RGBA picture fitted into a box (thumbnails), over a small test
// format that stores 8-bit BGR frames behind a 16-byte header.

#include "omek/io/OmekStillCodecs.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using omektest::kSource;

class RawBgrClip : public OmekIo {
public:
    const char* GetTypeKey() override { return "RAWBGR"; }
    bool AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*) override
    {
        if (!header || filled < 16 || std::memcmp(header, "RAWB", 4) != 0)
            return false;
        std::memcpy(&mX, header + 4, 4);
        std::memcpy(&mY, header + 8, 4);
        std::memcpy(&mPixel, header + 12, 4);
        mDataOffset = 16;
        mDataSize = GetLinePitch(mPixel, mX) * mY;
        return true;
    }
    bool ExportHeader(char* out, int allocated, int* filled) override
    {
        if (failExport || allocated < 16)
            return false;
        std::memcpy(out, "RAWB", 4);
        std::memcpy(out + 4, &mX, 4);
        std::memcpy(out + 8, &mY, 4);
        std::memcpy(out + 12, &mPixel, 4);
        *filled = 16;
        return true;
    }
    bool CreateHeader() override
    {
        if (mPixel == 0)
            mPixel = 1;  // 8 bit BGR
        mDataOffset = 16;
        mDataSize = GetLinePitch(mPixel, mX) * mY;
        return true;
    }
    bool failExport = false;
};

// An internal image whose components are 8-bit values, so 8-bit BGR keeps
// them exactly.
std::vector<std::uint16_t> Picture(int w, int h)
{
    std::vector<std::uint16_t> im(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &im[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint16_t>(((x * 3 + y) & 255) << 8);
            p[1] = static_cast<std::uint16_t>(((x ^ y) & 255) << 8);
            p[2] = static_cast<std::uint16_t>(((y * 5) & 255) << 8);
            p[3] = 65535;
        }
    return im;
}

class Still : public testing::Test {
protected:
    // Writes a still of w x h through SaveImage.
    std::string Save(int w, int h, int pixel = 1)
    {
        const std::string name = dir.File("still.raw");
        const std::vector<std::uint16_t> image = Picture(w, h);
        RawBgrClip writer;
        writer.mPixel = pixel;
        QemCore::Blob temp;
        const std::string options = "pixel=" + std::to_string(pixel);
        EXPECT_TRUE(writer.SaveImage(name.c_str(), options.c_str(), 0, nullptr, 0,
                                     reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size() * 2),
                                     w, h, temp));
        EXPECT_FALSE(writer.IsOpen());
        return name;
    }
    qemtest::TempDir dir;
};

TEST_F(Still, SaveThenLoadGivesTheImageBack)
{
    const std::string name = Save(64, 36);
    RawBgrClip reader;
    std::vector<std::uint16_t> back(64 * 36 * 4, 7);
    int x = 0, y = 0, extFilled = -1;
    QemCore::Blob temp;
    ASSERT_TRUE(reader.LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &extFilled, reinterpret_cast<char*>(back.data()),
                                 static_cast<int>(back.size() * 2), &x, &y, temp));
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 36);
    EXPECT_EQ(extFilled, 0);
    EXPECT_EQ(back, Picture(64, 36));
    EXPECT_FALSE(reader.IsOpen());

    // Too small an output, an odd address.
    QemLog::Capture capture;
    EXPECT_FALSE(reader.LoadImage(nullptr, nullptr, 0, nullptr, 0, &extFilled, reinterpret_cast<char*>(back.data()),
                                  100, &x, &y, temp));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LoadImage - allocated < 2 * 4 * mX * mY"));
    EXPECT_FALSE(reader.LoadImage(nullptr, nullptr, 0, nullptr, 0, &extFilled,
                                  reinterpret_cast<char*>(back.data()) + 1, 100, &x, &y, temp));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LoadImage - reinterpret_cast<Huge>(pRgba) & 1"));
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(Still, SaveRefusalsLeaveNoFrameOpen)
{
    const std::vector<std::uint16_t> image = Picture(8, 8);
    RawBgrClip writer;
    QemCore::Blob temp;
    writer.failExport = true;
    QemLog::Capture capture;
    EXPECT_FALSE(writer.SaveImage(dir.File("x.raw").c_str(), nullptr, 0, nullptr, 0,
                                  reinterpret_cast<const char*>(image.data()), 512, 8, 8, temp));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::SaveImage - ExportHeader() failed"));
    EXPECT_FALSE(writer.IsOpen());
    writer.failExport = false;
    EXPECT_TRUE(writer.SaveImage(nullptr, "pixel=1", 0, nullptr, 0, reinterpret_cast<const char*>(image.data()), 512,
                                 8, 8, temp));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::SaveImage - option string can only be changed via CreateSequence()!"));
    EXPECT_FALSE(writer.SaveImage(nullptr, nullptr, 0, nullptr, 0, reinterpret_cast<const char*>(image.data()), 511,
                                  8, 8, temp));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::SaveImage - allocated < 2 * 4 * width * height"));
}

// A still saved into a folder that does not exist yet makes it, and makes
// it durable with the still (its own entries and its entry in the folder
// above), as a recording's end does; a file system that refuses that sync
// fails the save with the folder, the call and the system's reason. A save
// into a folder there is already syncs no folder.
TEST_F(Still, AFolderMadeForAStillIsSyncedAndARefusedSyncFailsTheSave)
{
    const std::vector<std::uint16_t> image = Picture(8, 8);
    const auto save = [&](RawBgrClip& writer, const std::string& name) {
        QemCore::Blob temp;
        return writer.SaveImage(name.c_str(), "pixel=1", 0, nullptr, 0, reinterpret_cast<const char*>(image.data()),
                                512, 8, 8, temp);
    };
    const std::string made = dir.File("made");
    {
        qemtest::SyncWatch watch(dir.Path());
        RawBgrClip writer;
        ASSERT_TRUE(save(writer, made + "/a.raw"));
        EXPECT_TRUE(watch.FolderSynced(made));
        EXPECT_TRUE(watch.FolderSynced(dir.Path()));
        EXPECT_TRUE(watch.Unsynced().empty()) << ::testing::PrintToString(watch.Unsynced());
    }
    const std::string refused = dir.File("refused");
    QemLog::Capture capture;
    RawBgrClip writer;
    {
        qemtest::EndFault fault(dir.Path(), "fsync()");
        EXPECT_FALSE(save(writer, refused + "/b.raw"));
        EXPECT_GT(fault.Failed(), 0);
    }
    EXPECT_FALSE(writer.IsOpen());
    const std::string message = writer.mpErrorMessage ? writer.mpErrorMessage.load() : "";
    for (const std::string& part : {std::string("SaveImage failed"), refused, std::string("fsync()"),
                                    std::string("Input/output error")})
        EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
    EXPECT_TRUE(capture.HasPart("OmekIo::SaveImage - fsync() - " + refused));
    {
        qemtest::EndFault fault(dir.Path(), "fsync()");
        RawBgrClip again;
        EXPECT_TRUE(save(again, refused + "/c.raw"));
        EXPECT_EQ(fault.Failed(), 0);
    }
}

struct Thumb {
    int width, height;
    std::vector<unsigned char> rgba;
};

class Thumbnails : public Still {
protected:
    bool Load(RawBgrClip& clip, int boxW, int boxH, int filter, Thumb& out, int allocated = -1)
    {
        out.width = boxW;
        out.height = boxH;
        out.rgba.assign(1920 * 1080 * 4, 0);
        QemCore::Blob temp;
        int extFilled = -1;
        return clip.LoadImageRgba8(0, nullptr, 0, &extFilled, reinterpret_cast<char*>(out.rgba.data()),
                                   allocated < 0 ? static_cast<int>(out.rgba.size()) : allocated, &out.width,
                                   &out.height, filter, 1.0, 1.0, temp);
    }
};

TEST_F(Thumbnails, FittedIntoTheBoxKeepingTheAspect)
{
    const std::string name = Save(1920, 1080);
    RawBgrClip clip;
    ASSERT_TRUE(clip.OpenSequenceEx(name.c_str(), 0, 1, nullptr, false));
    const struct {
        int boxW, boxH, filter, width, height;
    } cases[] = {
        { 320, 320, 1, 320, 180 }, { 320, 100, 1, 178, 100 }, { 320, 320, 2, 320, 180 },
        { -1, -1, 1, 1920, 1080 }, { 320, 180, 0, 1920, 1080 },
    };
    for (const auto& c : cases) {
        Thumb t;
        ASSERT_TRUE(Load(clip, c.boxW, c.boxH, c.filter, t)) << c.boxW << "x" << c.boxH;
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_FALSE(clip.IsOpen());
    }
    // Nearest neighbour at 320 x 180 takes every sixth pixel after a first
    // step of two (the error term of the index rule starts at 0).
    Thumb t;
    ASSERT_TRUE(Load(clip, 320, 320, 2, t));
    const std::vector<std::uint16_t> source = Picture(1920, 1080);
    const auto pick = [](int j) { return j == 0 ? 0 : 6 * j - 4; };
    for (int y : { 0, 17, 179 })
        for (int x : { 0, 5, 319 })
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(t.rgba[(y * 320 + x) * 4 + k], source[(pick(y) * 1920 + pick(x)) * 4 + k] >> 8);

    QemLog::Capture capture;
    EXPECT_FALSE(Load(clip, 320, 180, 0, t, 320 * 180 * 4));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LoadImageRgba8 - allocated < 4 * rWidth * rHeight "));
    EXPECT_FALSE(Load(clip, 0, 10, 1, t));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LoadImageRgba8 - rHeight==0 || rWidth==0 "));
}

int gLevels = -1;

TEST_F(Thumbnails, Jpeg2000DecodesAtTheResolutionTheBoxNeeds)
{
    // A 4096 x 2160 JPEG 2000 header (type 44); the decoder stands in.
    std::string file(16, '\0');
    std::memcpy(&file[0], "RAWB", 4);
    const int w = 4096, h = 2160, pixel = 44;
    std::memcpy(&file[4], &w, 4);
    std::memcpy(&file[8], &h, 4);
    std::memcpy(&file[12], &pixel, 4);
    file += std::string(5000, 'J');
    ASSERT_TRUE(qemtest::WriteFile(dir.File("j.raw"), file));
    OmekStillCodecs saved = OmekStillCodecHooks();
    OmekStillCodecHooks().importJp2kReduced = [](char* out, int outSize, const char*, int, int* width, int* height,
                                                 bool, int levels, int, int) {
        gLevels = levels;
        *width = (4096 + (1 << levels) - 1) >> levels;
        *height = (2160 + (1 << levels) - 1) >> levels;
        std::memset(out, 0, static_cast<std::size_t>(std::min(outSize, *width * *height * 8)));
        return true;
    };
    RawBgrClip clip;
    ASSERT_TRUE(clip.OpenSequenceEx(dir.File("j.raw").c_str(), 0, 1, nullptr, false));
    Thumb t;
    QemLog::Capture capture;
    const bool loaded = Load(clip, 256, 256, 1, t);
    OmekStillCodecHooks() = saved;
    EXPECT_EQ(gLevels, 4);  // 4096 -> 2048 -> 1024 -> 512 -> 256 wide
    // The decoded picture is converted to BT.709 primaries in place.
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(capture.HasPart("ConvertPrimaries() failed"));
}

}  // namespace
