/*
 * Runs the direct loader on real bitmap files written to a temporary directory, and checks its
 * size fitting, decoding, clip cache and source size limit. A test's request goes through the
 * manager to the loader's thread; the finished picture comes back as an event on the test's
 * thread, and the router hands it to a requester that records it in got. Loading is therefore
 * asynchronous, and tests wait for got or the captured log to change.
 */
#include "testing/cms/PreviewSupport.h"
#include "testing/cms/TreeFixture.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

using namespace cmstest;
using cms::PreviewDirectLoader;

namespace {

void Put(std::string& out, std::uint32_t value, int bytes)
{
    // Lowest byte first, as the bitmap format wants it: 54 in 4 bytes becomes 36 00 00 00 in hex.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 24-bit uncompressed Windows bitmap (BITMAPFILEHEADER and
// BITMAPINFOHEADER, bottom-up rows padded to 4 bytes) of one colour.
std::string WriteBmp(const std::string& path, int width, int height, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b)
{
    // Rounds the row up to a multiple of 4: a width of 16385 gives 49155 bytes of pixels and a row
    // of 49156.
    const std::uint32_t row = (std::uint32_t(width) * 3 + 3) & ~3u;
    const std::uint32_t image = row * std::uint32_t(height);
    std::string out = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header; it is also the offset of the
    // pixels, written below.
    Put(out, 54 + image, 4);
    Put(out, 0, 4);
    Put(out, 54, 4);
    Put(out, 40, 4);
    Put(out, std::uint32_t(width), 4);
    Put(out, std::uint32_t(height), 4);
    Put(out, 1, 2);
    Put(out, 24, 2);
    Put(out, 0, 4);
    Put(out, image, 4);
    Put(out, 2835, 4);
    Put(out, 2835, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    // Padding bytes stay zero, and pixels are stored blue first. One line serves for every row
    // because the picture has a single colour.
    std::string line(row, '\0');
    for (int x = 0; x < width; ++x) {
        line[x * 3] = char(b);
        line[x * 3 + 1] = char(g);
        line[x * 3 + 2] = char(r);
    }
    for (int y = 0; y < height; ++y)
        out += line;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // path is handed out.
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

class DirectLoaderTest : public TreeTest {
protected:
    void SetUp() override { manager.Start(); }
    void TearDown() override
    {
        // The loader is stopped before the base fixture is torn down.
        EXPECT_TRUE(manager.Stop());
        TreeTest::TearDown();
    }

    cms::PreviewRequest Request(const std::string& path, int width, int height)
    {
        cms::PreviewRequest request = MakeRequest(&requester, QString::fromStdString(path), 0, width, height);
        // Every request carries the same content, whatever its file; ForgetContent is later called
        // with it.
        request.content = video;
        return request;
    }
    Delivered LoadOne(const cms::PreviewRequest& request)
    {
        // Counting from the size before the call keeps an earlier picture from ending the wait.
        const std::size_t before = got.size();
        manager.Load(request);
        EXPECT_TRUE(SpinUntil([&] { return got.size() > before; }));
        return got.empty() ? Delivered{} : got.back();
    }

    // Members are destroyed in reverse order: the router goes before the managers it is connected
    // to, and got outlasts the requester that writes to it.
    qemtest::TempDir dir;
    std::vector<Delivered> got;
    RecordingRequester requester{"r", &got};
    cms::PreviewDirectLoadManager direct{1};
    cms::PreviewNetworkLoadManager network;
    cms::PreviewRouter router{&network, &direct};
    cms::PreviewDirectLoadManager& manager = direct;
};

}  // namespace

TEST(PreviewDirectFit, FitTable)
{
    // The box is an upper bound that keeps the display shape: 4000 x 100 gives 100 x 16 / 9,
    // rounded to 178. Sources aren't enlarged to fill it, but 720 x 576 shown at 4:3 widens to 576
    // x 4 / 3 = 768.
    struct Case { int sw, sh; float aspect; int w, h, ew, eh; };
    const Case cases[] = {
        {1920, 1080, 16.f / 9.f, 320, 180, 320, 180},
        {1920, 1080, 16.f / 9.f, 4000, 4000, 1920, 1080},
        {1920, 1080, 16.f / 9.f, 4000, 100, 178, 100},
        {1920, 1080, 16.f / 9.f, 100, 4000, 100, 56},
        {1920, 1080, 16.f / 9.f, 0, 180, 0, 0},
        {720, 576, 4.f / 3.f, 1000, 1000, 768, 576},
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        PreviewDirectLoader::FitSize(c.sw, c.sh, c.aspect, w, h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

TEST_F(DirectLoaderTest, DecodesScaledRgbaAndCachesOneClip)
{
    const std::string first = WriteBmp(dir.File("first.bmp"), 64, 36, 200, 20, 10);
    const Delivered picture = LoadOne(Request(first, 32, 18));
    ASSERT_EQ(picture.width, 32);
    ASSERT_EQ(picture.height, 18);
    ASSERT_EQ(picture.pixels.size(), 32 * 18 * 4);
    // The pixel at column 16, row 9, near the centre: byte (9 x 32 + 16) x 4 = 1216. The tolerance
    // of 3 leaves room for rounding in scaling and colour conversion.
    const auto* px = reinterpret_cast<const unsigned char*>(picture.pixels.constData()) + (9 * 32 + 16) * 4;
    EXPECT_NEAR(px[0], 200, 3);
    EXPECT_NEAR(px[1], 20, 3);
    EXPECT_NEAR(px[2], 10, 3);
    EXPECT_EQ(manager.Loader().CachedClipCount(), 1);

    const std::string second = WriteBmp(dir.File("second.bmp"), 16, 16, 0, 0, 255);
    cms::PreviewRequest big = Request(second, 4000, 4000);
    // Matches the square source, so the fitted picture is the full 16 x 16.
    big.displayAspect = 1.0f;
    const Delivered other = LoadOne(big);
    EXPECT_EQ(other.width, 16);
    EXPECT_EQ(other.height, 16);
    // Two files were decoded, but the manager was built with a count of 1, so one clip stays open.
    EXPECT_EQ(manager.Loader().CachedClipCount(), 1);

    EXPECT_FALSE(manager.ForgetContent(cms::Content()));
    EXPECT_TRUE(manager.ForgetContent(video));
    EXPECT_FALSE(manager.ForgetContent(video));
    EXPECT_EQ(manager.Loader().CachedClipCount(), 0);
}

TEST_F(DirectLoaderTest, UnopenableFilePostsEmptyPicture)
{
    // A file that can't be opened still gets an answer, a 0 x 0 picture, so its requester isn't
    // left waiting.
    const Delivered picture = LoadOne(Request(dir.File("missing.bmp"), 32, 18));
    EXPECT_EQ(picture.width, 0);
    EXPECT_EQ(picture.height, 0);
    EXPECT_TRUE(capture.HasPart("OmekIo::AutoOpen failed, file="));
}

TEST_F(DirectLoaderTest, SourceSizeLimit)
{
    auto wide = [&](const std::string& path) {
        cms::PreviewRequest request = Request(path, 256, 4);
        request.displayAspect = 1024.0f;
        return request;
    };
    // The limit is the loader's: whether the media library decodes so wide a
    // frame is its own matter, a result is posted either way.
    const std::string accepted = WriteBmp(dir.File("wide16384.bmp"), 16384, 1, 1, 2, 3);
    LoadOne(wide(accepted));
    EXPECT_FALSE(capture.HasPart("source is too big!"));

    const std::string refused = WriteBmp(dir.File("wide16385.bmp"), 16385, 1, 1, 2, 3);
    const std::size_t before = got.size();
    manager.Load(wide(refused));
    // A refused source shows up only in the log, so the wait is for the message and not for a
    // picture.
    EXPECT_TRUE(SpinUntil([&] { return capture.HasPart("source is too big! maxsize=16384"); }));
    // The loader serves one request at a time: a later one proves the refused
    // one posted nothing.
    LoadOne(wide(accepted));
    // Only the later, accepted request adds an entry.
    EXPECT_EQ(got.size(), before + 1);
}
