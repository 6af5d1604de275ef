// Raw frame containers: frame layouts from the options, frames behind an
// offset, writing back to back, and ".js" files with their aligned frames.

#include "omek/container/OmekRawContainer.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frame n is filled with the byte n + 1, so one byte read back tells which frame of the file it
// came from. The offset bytes in front are 0xEE, a value no frame of these small counts has, which
// exposes a read that ignores the offset.
std::string Frames(int count, int size, int offset)
{
    std::string bytes(static_cast<std::size_t>(offset), '\xEE');
    for (int n = 0; n < count; ++n)
        bytes += std::string(static_cast<std::size_t>(size), static_cast<char>(n + 1));
    return bytes;
}

// Stores v with its highest byte first, whatever the byte order of the host: 4096 becomes 00 00 10
// 00. The string must already reach to at + 3, since indexing does not grow it.
void PutBe32(std::string& s, std::size_t at, std::uint32_t v)
{
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

// Builds the 40 header bytes with the frame count at 8, the alignment at 12, the width at 20 and
// the height at 24; the rest stays zero. The frames are not part of it, so a test that wants the
// file to open pads it up to the alignment itself.
std::string JsHeader(std::uint32_t frames, std::uint32_t align, std::uint32_t width, std::uint32_t height)
{
    std::string h(0x28, '\0');
    PutBe32(h, 8, frames);
    PutBe32(h, 12, align);
    PutBe32(h, 20, width);
    PutBe32(h, 24, height);
    return h;
}

// Owns memory from OmekIo::AlignedMalloc for the length of a scope and gives it back with
// std::free, so the two have to stay compatible.
struct AlignedBuffer {
    explicit AlignedBuffer(int size) : size(size), p(static_cast<char*>(OmekIo::AlignedMalloc(size))) {}
    ~AlignedBuffer() { std::free(p); }
    int size;
    char* p;
};

class RawContainerTest : public ::testing::Test {
protected:
    RawContainerTest()
    {
        OmekFormatRegistry::Register(OmekRawContainerFormat());
        OmekFormatRegistry::Register(OmekJsFormat());
    }
    ~RawContainerTest() override
    {
        // The captured log is printed before the members are destroyed, as the messages are gone
        // once log is.
        if (HasFailure())
            for (const std::string& line : log.OmekTexts())
                std::printf("log: %s\n", line.c_str());
        OmekFormatRegistry::Unregister(OmekJsFormat());
        OmekFormatRegistry::Unregister(OmekRawContainerFormat());
    }
    // Returns null when the open fails, so callers check one pointer for both creation and
    // opening. The count of -1 takes the clip from start to the end of the file.
    std::unique_ptr<OmekIo> Open(const char* type, const std::string& path, double start, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        EXPECT_NE(clip, nullptr);
        if (clip && !clip->OpenSequenceEx(path.c_str(), start, -1, options.c_str(), false))
            clip.reset();
        return clip;
    }
    // The first byte of frame n of the clip, or -1.
    int FirstByte(OmekIo& clip, int n, int* size)
    {
        // The buffer is rounded up to whole 4096-byte units: a frame of 4096 bytes keeps that
        // size, one of 4097 gets 8192.
        AlignedBuffer buffer(static_cast<int>((clip.mDataSize + 4095) / 4096 * 4096));
        int ho = -1, hs = -1, offset = -1;
        *size = 0;
        // GetFrame runs only once OpenFrame has succeeded. The -1 covers a failure of either,
        // which is why tests that care which of them failed call the two directly.
        if (!clip.OpenFrame(n) || !clip.GetFrame(buffer.p, buffer.size, &ho, &hs, &offset, size))
            return -1;
        EXPECT_EQ(offset, 0);
        // Going through unsigned char keeps bytes from 0x80 up positive, so no frame content can
        // be mistaken for the -1 of a failure.
        return static_cast<unsigned char>(buffer.p[0]);
    }
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(RawContainerTest, FrameLayoutAndCountFromTheOptions)
{
    const int uyvy = OmekIo::GetLinePitch(3, 1920) * 1080;
    // Rows with a message still open: a bad option is logged and replaced by a default, such as
    // pixel 6, a width of 1 or an offset of 0. In "start 5" the file holds 8 frames, so the clip
    // has 8 - 5 = 3 and its frame 0 is frame 5 of the file, filled with 6.
    struct Case {
        const char* name;
        const char* options;
        int frames, frameSize, offset;
        double start;
        int pixel, x, y;
        int firstByteOfFrame0;
        const char* logged;
    } cases[] = {
        { "uyvy", "pixel=3,x=1920,y=1080", 10, uyvy, 0, 0, 3, 1920, 1080, 1, nullptr },
        { "behind a header", "pixel=3,x=1920,y=1080,offset=0x1000", 3, uyvy, 4096, 0, 3, 1920, 1080, 1, nullptr },
        { "start 5", "pixel=10,x=64,y=2", 8, OmekIo::GetLinePitch(10, 64) * 2, 0, 5, 10, 64, 2, 6, nullptr },
        { "explicit size", "pixel=3,x=16,y=16,size=4096", 4, 4096, 0, 0, 3, 16, 16, 1, nullptr },
        { "no pixel", "x=8,y=8", 2, OmekIo::GetLinePitch(6, 8) * 8, 0, 0, 6, 8, 8, 1,
          "invalid or missing 'pixel=<type>' option" },
        { "x=0", "pixel=6,x=0,y=4", 2, OmekIo::GetLinePitch(6, 1) * 4, 0, 0, 6, 1, 4, 1,
          "invalid or missing 'x=<N>' option" },
        { "negative offset", "pixel=3,x=16,y=16,offset=-5", 1, OmekIo::GetLinePitch(3, 16) * 16, 0, 0, 3, 16, 16, 1,
          "invalid 'offset=<data>' option" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("clip.raw");
        ASSERT_TRUE(qemtest::WriteFile(path, Frames(c.frames, c.frameSize, c.offset)));
        // The rows share one log and one file name; clearing here keeps a message of an earlier
        // row from satisfying a later one.
        log.Clear();
        std::unique_ptr<OmekIo> clip = Open("rawcontainer", path, c.start, c.options);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mPixel, c.pixel);
        EXPECT_EQ(clip->mX, c.x);
        EXPECT_EQ(clip->mY, c.y);
        EXPECT_EQ(clip->mDataSize, c.frameSize);
        EXPECT_EQ(clip->mDataOffset, c.offset);
        EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
        // mTotalFrames counts the whole file, while mClipCount counts from the start frame on.
        EXPECT_EQ(clip->mClipCount, c.frames - c.start);
        int size = 0;
        EXPECT_EQ(FirstByte(*clip, 0, &size), c.firstByteOfFrame0);
        EXPECT_EQ(size, c.frameSize);
        if (c.logged)
            EXPECT_TRUE(log.Has(std::string("vrel/omek/omek_rawcontainer: OmekRawContainer::FakeHeader - ") +
                                c.logged));
    }
}

TEST_F(RawContainerTest, ReadingPastTheEndOrIntoASmallBufferFails)
{
    const std::string path = dir.File("two.raw");
    ASSERT_TRUE(qemtest::WriteFile(path, Frames(2, 4096, 0)));
    // The explicit size makes the file exactly two frames long, so frame 2 is the first one past
    // the end.
    std::unique_ptr<OmekIo> clip = Open("rawcontainer", path, 0, "pixel=3,x=16,y=16,size=4096");
    ASSERT_NE(clip, nullptr);
    int size = 0;
    EXPECT_EQ(FirstByte(*clip, 1, &size), 2);
    EXPECT_EQ(FirstByte(*clip, 2, &size), -1);
    EXPECT_STREQ(clip->mpErrorMessage, "internal program error");
    // One byte less than the frame is offered. FirstByte rounds its buffer up and so cannot
    // produce this case, hence the direct calls.
    AlignedBuffer small(4096);
    ASSERT_TRUE(clip->OpenFrame(0));
    int ho, hs, offset;
    EXPECT_FALSE(clip->GetFrame(small.p, 4095, &ho, &hs, &offset, &size));
    EXPECT_TRUE(log.HasPart("OmekRawContainer::GetFrame(): ERROR - Invalid parameter(s)!"));
}

TEST_F(RawContainerTest, WrittenFramesFollowEachOtherAndReadBack)
{
    const std::string path = dir.File("written.raw");
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("rawcontainer"));
        ASSERT_TRUE(clip->CreateSequence(path.c_str(), 0, -1, 32, 8, "pixel=10"));
        ASSERT_TRUE(clip->CreateFrame(0, 32, 8));
        // mDataSize is read after CreateFrame and must match the pitch times the 8 lines. The
        // tests below size their buffers from it.
        const int size = clip->mDataSize;
        ASSERT_EQ(size, OmekIo::GetLinePitch(10, 32) * 8);
        AlignedBuffer frame(8192);
        for (int n = 0; n < 3; ++n) {
            // The whole buffer gets the value, so the data starting 16 bytes in still begins with
            // 0x10 + n.
            std::memset(frame.p, 0x10 + n, static_cast<std::size_t>(frame.size));
            ASSERT_TRUE(clip->PutFrame(frame.p, frame.size, 16, size));
        }
        EXPECT_EQ(static_cast<OmekRawContainer*>(clip.get())->WritePosition(), 3 * size);
        // 8190 + 100 is 8290, past the 8192 bytes of the buffer, so the call has to be refused on
        // its arguments.
        EXPECT_FALSE(clip->PutFrame(frame.p, frame.size, 8190, 100));  // beyond the buffer
    }
    // The writer was destroyed with the scope above, before the file is read. A raw file holds no
    // layout, so pixel, x and y must repeat what it was written with.
    std::unique_ptr<OmekIo> clip = Open("rawcontainer", path, 0, "pixel=10,x=32,y=8");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
    int size = 0;
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(FirstByte(*clip, n, &size), 0x10 + n);
}

TEST_F(RawContainerTest, AShortWriteFailsAndTheNextFrameStartsWhereTheLastWholeOneEnded)
{
    const std::string path = dir.File("short.raw");
    std::unique_ptr<OmekIo> clip(OmekIo::New("rawcontainer"));
    ASSERT_TRUE(clip->CreateSequence(path.c_str(), 0, -1, 10, 10, "pixel=10"));
    ASSERT_TRUE(clip->CreateFrame(0, 10, 10));
    const int size = clip->mDataSize;
    std::vector<char> frame(static_cast<std::size_t>(size), 'x');
    ASSERT_TRUE(clip->PutFrame(frame.data(), size, 0, size));
    // The file may not grow past one and a half frames.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write at the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write comes back short or with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    // Only the soft limit is lowered: an unprivileged process could not raise the hard one again.
    // The second frame starts at size, so about half of it fits.
    low.rlim_cur = static_cast<rlim_t>(size + size / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    // The result is kept and checked later, because the limit and the signal handler belong to the
    // whole process. A fatal assertion here would return with both still changed.
    const bool second = clip->PutFrame(frame.data(), size, 0, size);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(second);
    // The position stays at the end of the first frame, so the next write goes over the half frame
    // instead of after it.
    EXPECT_EQ(static_cast<OmekRawContainer*>(clip.get())->WritePosition(), size);
}

TEST_F(RawContainerTest, JsHeadersAndAlignedFrames)
{
    // In "short file" the header claims 5 frames but the file holds 3, and the file wins. Frame
    // sizes are width * height * 4: 2048 * 1556 * 4 = 12746752, a multiple of 4096. The refused
    // sizes sit one above their limits, 16385 against 16 * 1024 and 8193 against 8 * 1024.
    struct Case {
        const char* name;
        std::string header;
        int framesInFile;
        bool opens;
        int frames, frameSize;
        const char* logged;
    } cases[] = {
        { "2k scan", JsHeader(2, 4096, 2048, 1556), 2, true, 2, 12746752, nullptr },
        { "short file", JsHeader(5, 4096, 64, 64), 3, true, 3, 16384, nullptr },
        { "alignment 1000", JsHeader(2, 1000, 64, 64), 2, false, 0, 0, "align != compatible_size" },
        { "alignment too large", JsHeader(1, 0x800000, 64, 64), 0, false, 0, 0, "align <= 0 || align > 0x400000" },
        { "no frames", JsHeader(0, 4096, 64, 64), 0, false, 0, 0, "mVideo.mTotalFrames <= 0" },
        { "too wide", JsHeader(1, 4096, 16385, 64), 0, false, 0, 0, "mX <= 0 || mX > 16 * 1024" },
        { "too high", JsHeader(1, 4096, 64, 8193), 0, false, 0, 0, "mY <= 0 || mY >  8 * 1024" },
        { "short header", std::string(20, '\0'), 0, false, 0, 0, "Read() failed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("clip.js");
        std::string bytes = c.header;
        // The header is padded to the 4096 it names, so the first frame starts where mDataOffset
        // is expected. Refused rows get no frames, as their open has to fail on the header.
        if (c.opens) {
            const std::size_t align = 4096;
            bytes.resize(align, '\0');
            for (int n = 0; n < c.framesInFile; ++n)
                bytes += std::string(static_cast<std::size_t>(c.frameSize), static_cast<char>(0x20 + n));
        }
        ASSERT_TRUE(qemtest::WriteFile(path, bytes));
        log.Clear();
        std::unique_ptr<OmekIo> clip = Open("js", path, 0, "");
        ASSERT_EQ(clip != nullptr, c.opens);
        if (c.logged)
            EXPECT_TRUE(log.Has(std::string("vrel/omek/omek_rawcontainer: OmekJs::AnalyzeHeader - ") + c.logged));
        if (!clip)
            continue;
        EXPECT_STREQ(clip->GetTypeKey(), "MISTIKA");
        EXPECT_EQ(clip->mPixel, 2);
        EXPECT_EQ(clip->mDataOffset, 4096);
        EXPECT_EQ(clip->mDataSize, c.frameSize);
        EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
        int size = 0;
        // The last frame is read because it depends on both the data offset and the frame size:
        // for 3 frames it must hold 0x22. The frame after it has to fail.
        EXPECT_EQ(FirstByte(*clip, c.frames - 1, &size), 0x20 + c.frames - 1);
        EXPECT_EQ(size, c.frameSize);
        EXPECT_EQ(FirstByte(*clip, c.frames, &size), -1);
    }
}

// Frames that do not start on a sector go through the buffered form of the
// I/O layer: a read the disk refuses fails exactly the frame it touches, a
// refused write fails the frame being written.
TEST_F(RawContainerTest, ARefusedTransferFailsExactlyTheFrameItTouches)
{
    const std::string path = dir.File("faults.raw");
    // Frames of several units that do not end on one: each read is cut to
    // whole units past its frame, never as far as the middle of the next.
    const int frameSize = OmekIo::GetLinePitch(10, 1000) * 20;
    // These two conditions keep the fault below inside one frame. Half a frame is then more than
    // 8192 bytes, while rounding the read of frame 1 up to a whole unit goes less than 4096 bytes
    // into frame 2.
    ASSERT_NE(frameSize % 4096, 0);
    ASSERT_GT(frameSize, 4 * 4096);
    ASSERT_TRUE(qemtest::WriteFile(path, Frames(5, frameSize, 0)));
    {
        std::unique_ptr<OmekIo> clip = Open("rawcontainer", path, 0, "pixel=10,x=1000,y=20");
        ASSERT_NE(clip, nullptr);
        // The fault sits in the middle of frame 2; false selects reads, true further down selects
        // writes. It is set after the open, so it meets only the frame reads.
        qemtest::TransferFault fault(path, 2 * frameSize + frameSize / 2, false);
        int size = 0;
        for (int n : {0, 1, 3, 4})
            EXPECT_EQ(FirstByte(*clip, n, &size), n + 1) << n;
        EXPECT_EQ(FirstByte(*clip, 2, &size), -1);
        EXPECT_TRUE(log.HasPart("OmekRawContainer::ReadAt - pread() failed"));
        // One refused transfer means the failed read was not tried again and no neighbouring frame
        // touched the spot.
        EXPECT_EQ(fault.Failed(), 1);
    }
    const std::string written = dir.File("refused.raw");
    ASSERT_TRUE(qemtest::WriteFile(written, ""));
    std::unique_ptr<OmekIo> clip(OmekIo::New("rawcontainer"));
    ASSERT_TRUE(clip->CreateSequence(written.c_str(), 0, -1, 1000, 20, "pixel=10"));
    ASSERT_TRUE(clip->CreateFrame(0, 1000, 20));
    // The fault lies 10 bytes into the second frame, so the first PutFrame passes and the second
    // fails.
    qemtest::TransferFault fault(written, frameSize + 10, true);
    std::vector<char> frame(static_cast<std::size_t>(frameSize), 'x');
    EXPECT_TRUE(clip->PutFrame(frame.data(), frameSize, 0, frameSize));
    EXPECT_FALSE(clip->PutFrame(frame.data(), frameSize, 0, frameSize));
    EXPECT_TRUE(log.HasPart("OmekRawContainer::WriteAt - pwrite() failed"));
    // As with a short write, a refused one leaves the position at the end of the last whole frame.
    EXPECT_EQ(static_cast<OmekRawContainer*>(clip.get())->WritePosition(), frameSize);
}
