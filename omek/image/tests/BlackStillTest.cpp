// Clips without a file of their own: the black source that describes a
// raster and fills frames on request, and one image file shown as a clip.

#include "omek/image/OmekBlack.h"
#include "omek/image/OmekStill.h"
#include "omek/io/OmekErrorList.h"
#include "omek/pixel/OmekRoCache.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class BlackStillTest : public ::testing::Test {
protected:
    BlackStillTest()
    {
        OmekFormatRegistry::Register(OmekBlackFormat());
        OmekFormatRegistry::Register(OmekStillFormat());
    }
    ~BlackStillTest() override
    {
        OmekFormatRegistry::Unregister(OmekStillFormat());
        OmekFormatRegistry::Unregister(OmekBlackFormat());
    }

    std::unique_ptr<OmekIo> Open(const char* type, const std::string& name, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        EXPECT_NE(clip, nullptr);
        if (clip && !clip->OpenSequence(name.c_str(), options.c_str(), false))
            clip.reset();
        return clip;
    }

    // One frame of clip through the buffer form, at a page-aligned buffer
    // prefilled with 0x5A; the data span is returned.
    std::string Frame(OmekIo& clip, int size, bool* ok)
    {
        QemCore::Blob buffer(size);
        std::memset(buffer.data, 0x5A, static_cast<std::size_t>(buffer.allocated));
        int ho = -1, hs = -1, doff = -1, ds = -1;
        *ok = clip.GetFrame(buffer.data, size, &ho, &hs, &doff, &ds);
        if (!*ok || doff < 0 || ds < 0)
            return {};
        return std::string(buffer.data + doff, static_cast<std::size_t>(ds));
    }

    imagetest::Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(BlackStillTest, BlackRastersAndFills)
{
    struct Case {
        const char* options;
        int x, y, pixel, pitch;
        std::string line;  // the expected first bytes of every line; empty: untouched (0x5A)
    } cases[] = {
        { "", 8, 8, 6, 64, "" },
        { "x=0,y=-3", 8, 8, 6, 64, "" },
        { "x=16,y=4,pixel=3,zero=1", 16, 4, 3, 32, std::string(32, '\0') },
        { "x=16,y=4,pixel=3,fill=[10,80]", 16, 4, 3, 32, std::string("\x10\x80", 2) },
        { "x=16,y=4,pixel=3,fill=[0]", 16, 4, 3, 32, std::string(32, '\0') },
        { "x=10,y=2,pixel=3,fill=[1,2,3]", 10, 2, 3, 20, "\x01\x02\x03\x01\x02\x03\x01\x02\x03\x01\x02\x03" },
        { "x=4,y=2,pixel=3,fill=[7]", 4, 2, 3, 8, std::string(8, '\x07') },
        { "x=16,y=2,pixel=3,pitch=40,zero=1", 16, 2, 3, 40, std::string(40, '\0') },
        { "x=16,y=2,pixel=16,zero=1", 16, 2, 16, 48, std::string(48, '\0') },
        { "x=4,y=2,pixel=162", 4, 2, 162, OmekIo::GetLinePitch(162, 4), "" },  // a multi-digit pixel type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto clip = Open("black", "any.black", c.options);
        ASSERT_NE(clip, nullptr);
        EXPECT_STREQ(clip->GetTypeKey(), "BLACK");
        EXPECT_EQ(clip->GetX(), c.x);
        EXPECT_EQ(clip->GetY(), c.y);
        EXPECT_EQ(clip->GetPixel(), c.pixel);
        EXPECT_EQ(clip->mLinePitch, c.pitch);
        bool ok = false;
        const std::string frame = Frame(*clip, 1 << 16, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(c.pitch * c.y));
        for (int y = 0; y < c.y; ++y) {
            const std::string line = frame.substr(static_cast<std::size_t>(y * c.pitch), c.pitch);
            if (c.line.empty()) {
                EXPECT_EQ(line, std::string(c.pitch, '\x5A'));
                continue;
            }
            std::string expected;
            while (expected.size() < line.size())
                expected += c.line;
            EXPECT_EQ(line, expected.substr(0, line.size()));
        }
    }
}

TEST_F(BlackStillTest, BlackConvertsTrueBlackAndRefusesBadSizes)
{
    // 8-bit Y'CbCr 4:2:2 black is 0x80 0x10, not zero bytes.
    auto clip = Open("black", "b.black", "x=8,y=2,pixel=3,zero=1,convblack=1");
    ASSERT_NE(clip, nullptr);
    bool ok = false;
    std::string frame = Frame(*clip, 1 << 16, &ok);
    ASSERT_TRUE(ok);
    std::string pair;
    for (int i = 0; i < 16; ++i)
        pair += "\x80\x10";
    EXPECT_EQ(frame, pair);
    frame = Frame(*clip, 1 << 16, &ok);  // the cached black frame again
    EXPECT_TRUE(ok);
    EXPECT_EQ(frame, pair);

    // A frame buffer too small for the frame fails.
    clip = Open("black", "b.black", "x=64,y=64,pixel=3,zero=1");
    ASSERT_NE(clip, nullptr);
    Frame(*clip, 4096, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.HasPart("OmekBlack::FakeData - allocated < mDataSize"));

    // Without a fill, images are neither read nor written.
    clip = Open("black", "b.black", "x=2,y=2,pixel=3");
    ASSERT_NE(clip, nullptr);
    std::string image(32, '\x33');
    EXPECT_TRUE(clip->ImportImage(&image[0], "\x01", 1));
    EXPECT_EQ(image, std::string(32, '\x33'));
    int written = -1;
    std::string out(8, '\x44');
    EXPECT_TRUE(clip->ExportImage(&out[0], &written, image.data()));
    EXPECT_EQ(written, 8);
    EXPECT_EQ(out, std::string(8, '\x44'));
    EXPECT_FALSE(clip->ExportImage(nullptr, &written, image.data()));

    // The verbose line of the header is a trace; nothing is printed.
    testing::internal::CaptureStdout();
    clip = Open("black", "b.black", "x=4,y=2,pixel=3,zero=1,verbose=1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_black: OmekBlack::FakeHeader - mX = 4, mY = 2, mLinePitch = 8, mFillZero = 1"));
}

TEST_F(BlackStillTest, StillReadsItsFileOnceAndRefusesItsOwnExtension)
{
    const std::string png = dir.File("s.png");
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=40x18 -frames:v 1 -pix_fmt rgb24 '" +
                           png + "'")
                              .c_str()),
              0);
    const std::string bytes = qemtest::ReadFile(png);
    ASSERT_FALSE(bytes.empty());
    struct stat st {};
    ASSERT_EQ(::stat(png.c_str(), &st), 0);

    auto first = Open("still", png, "type=still,verbose=0");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetTypeKey(), "STILL");
    EXPECT_EQ(first->GetX(), 40);
    EXPECT_EQ(first->GetY(), 18);
    bool ok = false;
    QemCore::Blob buffer(1 << 16);
    int ho, hs, doff, ds;
    ASSERT_TRUE(first->GetFrame(buffer.data, buffer.allocated, &ho, &hs, &doff, &ds));
    EXPECT_EQ(std::string(buffer.data, static_cast<std::size_t>(doff + ds)), bytes);
    // A buffer smaller than the file receives its first bytes only.
    ASSERT_TRUE(first->GetFrame(buffer.data, 100, &ho, &hs, &doff, &ds));
    EXPECT_EQ(doff + ds, 100);

    // Same size and time, other bytes: the second clip still sees the bytes
    // read the first time.
    std::string changed = bytes;
    changed[changed.size() - 1] ^= 0x55;
    ASSERT_TRUE(qemtest::WriteFile(png, changed));
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, png.c_str(), times, 0), 0);
    auto second = Open("still", png, "");
    ASSERT_NE(second, nullptr);
    std::string frame = Frame(*second, 1 << 16, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(frame, bytes.substr(static_cast<std::size_t>(second->mDataOffset)));

    // A newer file is read again.
    const struct timespec later[2] = { st.st_atim, { st.st_mtim.tv_sec + 5, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, png.c_str(), later, 0), 0);
    auto third = Open("still", png, "");
    ASSERT_NE(third, nullptr);
    frame = Frame(*third, 1 << 16, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(frame, changed.substr(static_cast<std::size_t>(third->mDataOffset)));

    // Its own extension, a missing file and an unreadable image are refused.
    const std::string own = dir.File("x.still");
    ASSERT_TRUE(qemtest::WriteFile(own, bytes));
    EXPECT_EQ(Open("still", own, ""), nullptr);
    EXPECT_TRUE(log.HasPart("OmekStill::OpenSequenceEx - illegal extension"));
    EXPECT_EQ(Open("still", dir.File("missing.png"), ""), nullptr);
    const std::string junk = dir.File("junk.png");
    ASSERT_TRUE(qemtest::WriteFile(junk, "not an image at all"));
    EXPECT_EQ(Open("still", junk, ""), nullptr);

    // The clip writes nothing.
    EXPECT_FALSE(first->CreateHeader());
    EXPECT_FALSE(first->PutFrame(buffer.data, 10, 0, 10));
}

// The header probe over the real still-image modules: a PNG is taken by none
// of them, in the family's order, yet opens by its extension; RMF, PNG and
// the generated clips are never probed.
TEST_F(BlackStillTest, ProbeRefusesPngInTheFamilysOrderAndTheExtensionOpensIt)
{
    const std::string png = dir.File("p.png");
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=16x8 -frames:v 1 '" + png + "'").c_str()),
              0);
    const std::string bytes = qemtest::ReadFile(png);
    QemCore::Blob blob;
    ASSERT_NE(blob.Request(static_cast<int>(bytes.size())), nullptr);
    std::memcpy(blob.data, bytes.data(), bytes.size());
    OmekErrorList errors;
    EXPECT_EQ(OmekIo::ProbeHeader(blob, &errors), nullptr);
    std::vector<std::string> keys;
    for (const OmekErrorList::Entry& e : errors.mEntries)
        keys.push_back(e.typeKey);
    EXPECT_EQ(keys, (std::vector<std::string>{ "BMP", "DPX", "CINEON", "TGA", "TIFF", "SGI", "JPEG", "exr" }));

    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(png.c_str(), "", 0, nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "PNG");
    EXPECT_EQ(clip->GetX(), 16);
}
