// The VIVEv adapter over the kit layer: edit rates, P2 formats, stream
// layouts, aspect ratios, retrying writes, creation failures, the flush
// thread, P2 shots, and files that ffprobe and ffmpeg read back with the
// essence bit-exact.
#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "VIVEvFrames.h"
#include "VIVEvKitTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mxftk = opencube::mxf_tk_2_7;
using vivevtest::SplitAt;
using vivevtest::SplitFixed;

namespace {

// Drives VIVEvImp from outside through Clip, an OmekVIVEv whose chained setters fill the inherited
// picture, sound and card members directly, so that a test can describe a recording without
// opening one. A test builds a Clip, constructs an adapter from it and a path, calls Create, and
// then writes essence and ends the file with Flush, or with EndP2Stream and EndP2Shot for a card.
// Switches in mxftk::test make the kit refuse, fail or stay busy, and since they live outside the
// adapter, a test that turns one on has to turn it off again. QemLog::Capture collects the log
// lines by which failures are told apart. The larger tests make essence with ffmpeg, write it, and
// compare what other readers return with the bytes given.
class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
    Clip& Picture(int pixel, int x, int y, double fps, int fields = 1)
    {
        mIsValid = true;
        mPixel = pixel;
        mX = x;
        mY = y;
        mFrameRate = fps;
        mFields = fields;
        return *this;
    }
    // Zero channels describe a silent clip, because mHasAudio follows from the count. The rate is
    // fixed at 48000, and the tests that write sound count on it: at 25 frames per second a frame
    // has 48000 / 25 = 1920 samples.
    Clip& Sound(int channels, int bits = 24, bool video = true)
    {
        mHasAudio = channels > 0;
        mHasVideo = video;
        mAudio.mChannels = channels;
        mAudio.mBits = bits;
        mAudio.mFrequency = 48000;
        return *this;
    }
    Clip& Aspect(int x, int y)
    {
        mAspectX = x;
        mAspectY = y;
        return *this;
    }
    Clip& Count(std::int64_t count)
    {
        mFrameCount = count;
        return *this;
    }
    // Gives the clip a card path and a known identifier. The sixteen bytes run from A0 to AF, each
    // different from the rest, so P2Shot can look for A0A1A2A3 in the clip XML and see both the
    // values and their order.
    Clip& P2(const std::string& videoPath)
    {
        SetP2VideoPath(videoPath, "0001AB");
        for (int i = 0; i < 16; ++i)
            mP2UuidBytes[i] = static_cast<unsigned char>(0xA0 + i);
        return *this;
    }
};

// Returns what the command prints. Calls that pipe essence to standard output send their error
// text to /dev/null, since a single warning mixed into the bytes would break the exact comparison.
std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

class VIVEvImpTest : public vivevtest::KitTest {};

}  // namespace

TEST(VIVEvImpRates, EditRatesAndP2Formats)
{
    // The inputs are rounded decimals while the expected pairs are exact: 30000 / 1001 is
    // 29.97003, not 29.97. EditRate therefore has to recognise the nearby broadcast rate; turning
    // the decimal into 2997 / 100 would fail here.
    struct Rate {
        double fps;
        int n, d;
    } rates[] = {{29.97, 30000, 1001}, {25, 25, 1}, {59.94, 60000, 1001}, {23.976, 24000, 1001}, {50, 50, 1}};
    for (const Rate& r : rates) {
        int n = 0, d = 0;
        VIVEvImp::EditRate(r.fps, &n, &d);
        EXPECT_EQ(n, r.n) << r.fps;
        EXPECT_EQ(d, r.d) << r.fps;
    }
    // Lines, fields and rate matter as much as the pixel type: 133 gives 13 at 576 lines and 25
    // fps, but 1 at 486 lines and 29.97. Code 0 means there is no P2 format. The row with 142 at
    // 24 fps is the combination P2Shot uses at its end to make StartP2Shot fail.
    struct Format {
        int pixel, y, fields;
        double fps;
        int code;
    } formats[] = {{133, 576, 2, 25, 13},   {133, 486, 2, 29.97, 1}, {142, 1080, 2, 24, 0},  {142, 1080, 2, 25, 41},
                   {143, 1080, 1, 23.976, 48}, {168, 720, 1, 59.94, 47}, {127, 1080, 2, 29.97, 27}, {127, 720, 1, 50, 24},
                   {127, 576, 2, 25, 0},    {122, 576, 2, 25, 0}};
    for (const Format& f : formats)
        EXPECT_EQ(VIVEvImp::P2Format(f.pixel, f.y, f.fields, f.fps), f.code) << f.pixel << " " << f.fps;
}

TEST_F(VIVEvImpTest, StreamLayouts)
{
    // XDCAM HD, 4 sound streams, ancillary data on: picture 0, sound 1..4,
    // ancillary 5; stream 7 is answered as sound with an error.
    Clip hd(OmekVIVEv::TypeXdcamHd);
    hd.Picture(137, 1920, 1080, 25).Sound(4);
    {
        VIVEvImp imp(hd, mDir.File("hd.mxf"));
        ASSERT_TRUE(imp.Create(true));
        VIVEvImp::StreamTask& task = *imp.GetStreamTask();
        EXPECT_EQ(task.get_nb_streams(), 6);
        std::vector<int> codes;
        for (int s = 0; s < 6; ++s) {
            // Starting value at 9 shows that the call really writes the 0 expected below. The flag
            // is expected to be false for the sound code 16 and true for the picture and ancillary
            // streams.
            int code = 0, value = 9;
            bool flag = false;
            ASSERT_TRUE(task.get_stream_info(s, &code, &flag, &value));
            codes.push_back(code);
            EXPECT_EQ(flag, code != 16);
            EXPECT_EQ(value, 0);
        }
        EXPECT_EQ(codes, (std::vector<int>{7, 16, 16, 16, 16, 25}));
        EXPECT_EQ(task.AncillaryStream(), 5);
        // The picture buffer is 32 MiB, a sound buffer 1 MiB and the ancillary buffer 64 KiB.
        // AWriteWaitsForRoomNotForAPause sizes its chunks against the sound figure, so a change
        // here has to be carried over there.
        EXPECT_EQ(task.get_buffer_size(0), 33554432);
        EXPECT_EQ(task.get_buffer_size(1), 1 << 20);
        EXPECT_EQ(task.get_buffer_size(5), 64 << 10);
        QemLog::Capture capture;
        // The valid ids here are 0 to 5. The flag starts as true so that the false expected below
        // must come from the call, which returns true even though it logs an error.
        int code = 0, value = 0;
        bool flag = true;
        EXPECT_TRUE(task.get_stream_info(7, &code, &flag, &value));
        EXPECT_EQ(code, 16);
        EXPECT_FALSE(flag);
        EXPECT_TRUE(capture.Has(
            "vrel/omek/omek_mxftkimp: VIVEvImp::StreamTask::get_stream_info - Unexpected stream id!"));
    }
    // Without the clip's sound: 8 tracks for XDCAM HD 50 (126), 4 for the
    // other XDCAM HD types, none for OP1a DVCPRO.
    struct Count {
        unsigned type;
        int pixel, streams;
    } counts[] = {{OmekVIVEv::TypeXdcamHd, 126, 10}, {OmekVIVEv::TypeXdcamHd, 137, 6}, {OmekVIVEv::TypeOp1aDvcpro, 133, 2}};
    // The totals are the picture, the sound tracks and the ancillary stream: 1 + 8 + 1 = 10 for
    // pixel type 126, 1 + 4 + 1 = 6 for 137, and 1 + 0 + 1 = 2 for OP1a DVCPRO.
    for (const Count& c : counts) {
        Clip silent(c.type);
        silent.Picture(c.pixel, 1920, 1080, 25).Sound(0);
        VIVEvImp imp(silent, mDir.File("silent.mxf"));
        ASSERT_TRUE(imp.Create(true));
        EXPECT_EQ(imp.GetStreamTask()->get_nb_streams(), c.streams) << c.pixel;
    }
    // OP1a DNxHD without sound answers stream 1 as ancillary data; XDCAM
    // IMX leaves an unknown stream's outputs untouched.
    Clip dnxhd(OmekVIVEv::TypeOp1aDnxhd);
    dnxhd.Picture(106, 1920, 1080, 25).Sound(0);
    VIVEvImp d(dnxhd, mDir.File("dnxhd.mxf"));
    ASSERT_TRUE(d.Create(true));
    int code = -1, value = -1;
    bool flag = false;
    ASSERT_TRUE(d.GetStreamTask()->get_stream_info(1, &code, &flag, &value));
    EXPECT_EQ(code, 25);
    EXPECT_TRUE(flag);
    Clip imx(OmekVIVEv::TypeXdcamImx);
    imx.Picture(122, 720, 608, 25, 2).Sound(8, 16);
    VIVEvImp i(imx, mDir.File("imx.mxf"));
    ASSERT_TRUE(i.Create(true));
    // The DNxHD call above left 25 in code, so it is set back to -1 to make an untouched output
    // visible. Stream 2 is unknown here in spite of the eight channels, as XDCAM IMX carries them
    // in the one sound stream, stream 1.
    code = -1;
    EXPECT_FALSE(i.GetStreamTask()->get_stream_info(2, &code, &flag, &value));
    EXPECT_EQ(code, -1);
}

TEST_F(VIVEvImpTest, PictureAspectRatios)
{
    // The clip holds the shape of a pixel and the adapter derives the shape of the picture, x * ax
    // : y * ay in lowest terms. For 16:15 pixels at 720x576 that is 11520 : 8640, or 4:3; for
    // 64:45 it is 46080 : 25920, or 16:9. Square pixels at 1920x1080 give 16:9 straight away.
    struct Case {
        int ax, ay, x, y, rx, ry;
    } cases[] = {{1, 1, 1920, 1080, 16, 9}, {16, 15, 720, 576, 4, 3}, {64, 45, 720, 576, 16, 9}};
    for (const Case& c : cases) {
        Clip clip(OmekVIVEv::TypeXdcamDv);
        clip.Picture(133, c.x, c.y, 25, 2).Aspect(c.ax, c.ay).Sound(1, 16);
        VIVEvImp imp(clip, mDir.File("aspect.mxf"));
        QemLog::Capture capture;
        ASSERT_TRUE(imp.Create(true));
        EXPECT_EQ(imp.GetStreamTask()->mPictureAspectRatioX, c.rx);
        EXPECT_EQ(imp.GetStreamTask()->mPictureAspectRatioY, c.ry);
        EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: mPictureAspectRatioX"));
        // The descriptor comes back through an out pointer and the caller has to give it up with
        // release(), which is done here once its kind has been read.
        mxftk::I_mxf_descriptor* descriptor = nullptr;
        ASSERT_TRUE(imp.GetStreamTask()->get_video_mxf_file_descriptor(0, &descriptor));
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->get_kind(), mxftk::I_mxf_descriptor::cdci);
        descriptor->release();
    }
}

// A write the kit refuses for now is tried again, at least once a retry
// pause, and taken when the kit takes it; one it keeps refusing fails once
// the bound of 3000 pauses has passed, not before, with its log line.
TEST_F(VIVEvImpTest, RetryingWrites)
{
    Clip clip(OmekVIVEv::TypeOp1aDnxhd);
    clip.Picture(106, 1920, 1080, 25).Sound(0);
    VIVEvImp imp(clip, mDir.File("retry.mxf"));
    ASSERT_TRUE(imp.Create(true));
    const std::string frame(1000, 'x');
    // The kit turns down 200 writes and then accepts. That lies well below the bound of 3000
    // pauses, so the caller sees just the full byte count and nothing of the refusals.
    mxftk::test::RefuseWrites(200);
    EXPECT_EQ(imp.TryToWrite(0, frame.data(), int(frame.size())), 1000);
    mxftk::test::SetRefuseAllWrites(true);
    QemLog::Capture capture;
    // The bound is computed from the current pause, so it stays right when the pause is changed:
    // 100 microseconds would make it 300 milliseconds. The test checks a lower limit alone, which
    // a slow machine cannot break, and steady_clock keeps changes of the system time out of the
    // measurement.
    const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(3000 * VIVEvImp::RetrySleep());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(imp.TryToWrite(0, frame.data(), int(frame.size())), 0);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count(),
              bound.count());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::TryToWrite - write() failed"));
    EXPECT_EQ(imp.TryToWriteP2(frame.data(), int(frame.size())), 0);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::TryToWriteP2 - P2WriteStream() failed"));
    // The refusal belongs to the kit and outlives imp. Left on, it would make the writes of later
    // tests fail after their full retry time.
    mxftk::test::SetRefuseAllWrites(false);
}

// A write refused because its stream's buffer is full waits for the flush
// thread to take the package ahead of it, not for a pause: beside busy
// threads, rounds of sound larger than the buffer written back to back
// (so each waits for the one before to be written) are each taken well
// within one retry pause, and the file holds every sample in order.
TEST_F(VIVEvImpTest, AWriteWaitsForRoomNotForAPause)
{
    // The pause is made long so that a single one stands out: a write that slept even once takes
    // at least 400 ms and misses the limit checked at the end. SetRetrySleep is static and applies
    // to every adapter, hence the reset to kRetryPause after the block.
    constexpr auto kPause = std::chrono::milliseconds(400);
    VIVEvImp::SetRetrySleep(kPause);
    const std::string path = mDir.File("room.mxf");
    std::string given;
    auto longest = std::chrono::steady_clock::duration::zero();
    {
        Clip clip(OmekVIVEv::TypeAvidOpAtom);
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, "essence=2,audio=1,channels=1,bits=24"));
        // The first call makes the channel's writer and writes the WAVE header.
        std::vector<int> first(1920, 0);
        ASSERT_TRUE(clip.SaveAudioFrames(0, 1920, 1, 0, first.data(), int(first.size() * 4)));
        given.assign(1920 * 3, '\0');
        // With one sound channel the clip holds a single adapter, the one that writes roomA1.mxf.
        // The rounds go straight to it, past SaveAudioFrames, so the time measured is that of
        // TryToWrite alone.
        ASSERT_EQ(clip.Imps().size(), 1u);
        VIVEvImp& imp = *clip.Imps()[0];
        qemtest::SpinningThreads busy(3);
        constexpr int kRounds = 24;
        // 1200000 bytes exceed the 1048576 of the buffer, so a chunk cannot be queued beside an
        // earlier one. The factor 3 keeps each chunk at a whole number of 24-bit samples, 400000
        // of them.
        constexpr int kBytes = 3 * 400000;  // above the sound stream's buffer of 1 MiB
        std::string chunk(kBytes, '\0');
        for (int r = 0; r < kRounds; ++r) {
            // Each round shifts the pattern by 13, and for 24 rounds the shifts differ modulo 256.
            // A chunk that was lost, written twice or swapped with another therefore shows up in
            // the comparison with given.
            for (int i = 0; i < kBytes; ++i)
                chunk[std::size_t(i)] = static_cast<char>((i * 7 + r * 13) & 0xFF);
            const auto started = std::chrono::steady_clock::now();
            ASSERT_EQ(imp.TryToWrite(0, chunk.data(), kBytes), kBytes) << r;
            longest = std::max(longest, std::chrono::steady_clock::now() - started);
            given += chunk;
        }
    }
    VIVEvImp::SetRetrySleep(kRetryPause);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), kPause.count());
    const std::string pcm =
        Shell("ffmpeg -v error -i '" + mDir.File("roomA1.mxf") + "' -map 0:a:0 -c copy -f data - 2>/dev/null");
    // The sizes are compared first because they give a readable message: 5760 + 24 * 1200000 =
    // 28805760 bytes. The contents go through EXPECT_TRUE, as EXPECT_EQ would print both strings
    // in full on a mismatch.
    EXPECT_EQ(pcm.size(), given.size());
    EXPECT_TRUE(pcm == given);
}

// Each failing kit entry fails the creation with its own text and the
// kit's error; the adapter stays clean, and the next Create succeeds.
TEST_F(VIVEvImpTest, CreationFailures)
{
    struct Case {
        unsigned type;
        const char* entry;
        const char* text;
    } cases[] = {
        {OmekVIVEv::TypeXdcamImx, "NewXdcamImxFileInterface", "VIVEvImp::CreateXDCamIMX - NewXdcamImxFileInterface() failed!"},
        {OmekVIVEv::TypeXdcamImx, "NewRationalInterface", "VIVEvImp::CreateXDCamIMX - NewRationalInterface( mpEditRate ) failed!"},
        {OmekVIVEv::TypeXdcamImx, "NewStreamMaterialInterface", "VIVEvImp::CreateXDCamIMX - NewStreamMaterialInterface() failed!"},
        {OmekVIVEv::TypeXdcamHd, "NewSystemItemInterface", "VIVEvImp::CreateSystemItem - NewSystemItemInterface() failed!"},
        {OmekVIVEv::TypeOp1aDnxhd, "NewOp1aFileInterface", "VIVEvImp::CreateOP1a - NewOp1aFileInterface() failed!"},
        {OmekVIVEv::TypeAvidOpAtom, "NewAvidOpAtomFileInterface", "VIVEvImp::CreateAvidOpAtom - NewAvidOpAtomFileInterface() failed!"},
    };
    // The table is indexed by the numeric value of the clip type, so its order has to follow those
    // constants. A failing step logs its own text and Create adds the one from this table. A new
    // case whose slot is still blank needs its text here, or the check would ask for the bare
    // prefix.
    const char* created[] = {"", "VIVEvImp::Create - CreateAvidOpAtom() failed!", "VIVEvImp::Create - CreateXDCamIMX() failed!",
                             "VIVEvImp::Create - CreateXDCamHD() failed!", "", "", "VIVEvImp::Create - CreateOP1a() failed!"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Clip clip(c.type);
        clip.Picture(c.type == OmekVIVEv::TypeXdcamImx ? 122 : c.type == OmekVIVEv::TypeXdcamHd ? 137 : 106,
                     c.type == OmekVIVEv::TypeXdcamImx ? 720 : 1920, c.type == OmekVIVEv::TypeXdcamImx ? 608 : 1080, 25)
            .Sound(2);
        VIVEvImp imp(clip, mDir.File("fail.mxf"));
        // The failure is armed for the next call of the named entry and is used up by the first
        // Create. That is why the second Create on the same adapter gets through, which shows that
        // the failed attempt left nothing behind to block it.
        mxftk::test::FailNext(c.entry);
        QemLog::Capture capture;
        EXPECT_FALSE(imp.Create(true));
        // IsDirty is false after the failed creation and true after the one that succeeds, so it
        // can be used to tell whether the adapter holds a created file.
        EXPECT_FALSE(imp.IsDirty());
        EXPECT_TRUE(capture.Has(std::string("vrel/omek/omek_mxftkimp: ") + c.text));
        EXPECT_TRUE(capture.Has(std::string("vrel/omek/omek_mxftkimp: ") + created[c.type]));
        EXPECT_TRUE(capture.HasPart(std::string("VIVEv Error")));
        EXPECT_TRUE(imp.Create(true));
        EXPECT_TRUE(imp.IsDirty());
    }
    // Without the kit started by the family nothing is created.
    Clip clip(OmekVIVEv::TypeXdcamImx);
    clip.Picture(122, 720, 608, 25).Sound(2);
    // One close need not stop the kit, so closing is repeated until VIVEvInitialized() says it is
    // down. Refusing the start stays switched on after the loop; otherwise the constructor below
    // would simply start the kit again.
    while (OmekVIVEv::VIVEvInitialized()) {
        mxftk::test::AddError(1, u"reset");
        mxftk::test::SetRefuseInit(true);
        OmekVIVEv::CloseVIVEv();
    }
    QemLog::Capture capture;
    // The constructor cannot report failure by a return value; it logs and leaves an adapter that
    // exists but is unusable. Callers learn of it when Create returns false.
    VIVEvImp imp(clip, mDir.File("none.mxf"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::VIVEvImp - OmekVIVEv::InitVIVEv() failed"));
    EXPECT_FALSE(imp.Create(true));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::Create - !OmekVIVEv::mStaticVIVEvInitialized "));
    mxftk::test::SetRefuseInit(false);
}

TEST_F(VIVEvImpTest, DestinationFolderAndReadSide)
{
    Clip clip(OmekVIVEv::TypeOp1aDnxhd);
    clip.Picture(106, 1920, 1080, 25).Sound(0);
    const std::string path = mDir.File("a/b/c/clip.mxf");
    VIVEvImp imp(clip, path);
    QemLog::Capture capture;
    ASSERT_TRUE(imp.Create(true));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::CreateDestinationFolder - Destination folder created."));
    // The file itself is looked up, not just its folder: it has to be on the disk as soon as
    // Create returns, before any essence or Flush.
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);

    // A folder that cannot be made fails the creation.
    const std::string blocker = mDir.File("file");
    ASSERT_TRUE(qemtest::WriteFile(blocker, "x"));
    VIVEvImp blocked(clip, blocker + "/sub/clip.mxf");
    EXPECT_FALSE(blocked.Create(true));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::Create - CreateDestinationFolder() failed"));

    // Bad arguments, such as a null buffer or a negative first frame, are logged as invalid. Good
    // arguments return false as well, so a caller cannot read essence back through this adapter.
    char buffer[16];
    EXPECT_FALSE(imp.GetFrame(nullptr, 16));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::GetFrame - invalid parameter(s)"));
    EXPECT_FALSE(imp.GetFrame(buffer, 16));
    EXPECT_FALSE(imp.LoadAudioFrames(-1, 10, buffer, 16));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::LoadAudioFrames - invalid parameter(s)"));
    EXPECT_FALSE(imp.LoadAudioFrames(0, 10, buffer, 16));
}

// A flush thread that stays busy is given up after 3000 polls; the file is
// closed all the same.
TEST_F(VIVEvImpTest, BusyFlushThread)
{
    Clip clip(OmekVIVEv::TypeXdcamHd);
    clip.Picture(137, 1920, 1080, 25).Sound(4);
    VIVEvImp imp(clip, mDir.File("busy.mxf"));
    ASSERT_TRUE(imp.Create(true));
    // The switch is set after Create so that it affects the flush alone. It goes off again before
    // the test ends, because imp is destroyed after the last line and should not meet a busy
    // thread then.
    mxftk::test::SetFlushBusy(true);
    QemLog::Capture capture;
    EXPECT_FALSE(imp.Flush());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::Flush - Could not close flush thread"));
    mxftk::test::SetFlushBusy(false);
}

// The kit file's packages go to the disk behind its flush thread: a write
// the disk refuses there fails the file's close (and so the recording)
// instead of leaving a file with a hole that reports success.
TEST_F(VIVEvImpTest, ARefusedWriteFailsTheFile)
{
    const std::string elementary = mDir.File("dnxhd.bin");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 -c:v dnxhd -b:v 36M "
          "-pix_fmt yuv422p -f dnxhd '" + elementary + "' 2>&1");
    const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), 6);
    ASSERT_EQ(frames.size(), 6u);
    Clip clip(OmekVIVEv::TypeOp1aDnxhd);
    clip.Picture(106, 1920, 1080, 25).Sound(0).Count(6);
    const std::string path = mDir.File("refused.mxf");
    QemLog::Capture capture;
    VIVEvImp imp(clip, path);
    ASSERT_TRUE(imp.Create(true));
    // Inside the fourth frame's package.
    qemtest::TransferFault fault(path, std::int64_t(frames[0].size()) * 3 + 65536 + 5000, true);
    // The results are ignored on purpose. A write only hands its frame to the queue and the disk
    // refuses later, on the flush thread, so which call would notice is a matter of timing. The
    // dependable answer is that of Flush.
    for (const std::string& f : frames)
        imp.TryToWrite(0, f.data(), int(f.size()));
    EXPECT_FALSE(imp.Flush());
    // Shows that the fault was really reached. Without this check, a Flush that failed for some
    // other reason would pass the test too.
    EXPECT_GE(fault.Failed(), 1);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::Flush - close() failed"));
}

namespace {

// One row describes one file. The type, picture and sound values go into a Clip, encode makes the
// essence to be written, and codec and soundStreams are what ffprobe has to report afterwards.
struct InteropCase {
    const char* name;
    unsigned type;
    int pixel, x, y, fields;
    int channels, bits;
    const char* encode;  // ffmpeg arguments making the elementary stream
    const char* split;   // start code each frame begins with; empty: fixed size
    const char* codec;   // ffprobe's codec name of the picture
    int soundStreams;    // sound streams ffprobe lists
};

const int kFrames = 5;

// The sound streams listed need not match the channels given. XDCAM IMX puts 8 channels in 1
// stream, XDCAM HD has 4 streams for 4 channels, XDCAM DV lists 4 streams for a single channel,
// and OP1a DNxHD keeps 2 channels in 1. The names serve as file names and as test names.
const InteropCase kInterop[] = {
    {"imx", OmekVIVEv::TypeXdcamImx, 122, 720, 608, 2, 8, 16,
     "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -f mpeg2video", "\x00\x00\x01\xB3",
     "mpeg2video", 1},
    {"xdcamhd", OmekVIVEv::TypeXdcamHd, 137, 1920, 1080, 2, 4, 16,
     "-vf scale=1920:1080 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -f mpeg2video", "\x00\x00\x01\xB3",
     "mpeg2video", 4},
    {"xdcamdv", OmekVIVEv::TypeXdcamDv, 133, 720, 576, 2, 1, 16, "-c:v dvvideo -pix_fmt yuv420p -f dv", "",
     "dvvideo", 4},
    {"op1adnxhd", OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 1, 2, 24,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", "dnxhd", 1},
    {"opatom", OmekVIVEv::TypeAvidOpAtom, 106, 1920, 1080, 1, 0, 24,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", "dnxhd", 0},
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of InteropCase. Without it a parameter would be printed as raw bytes, pointer values included.
void PrintTo(const InteropCase& c, std::ostream* out)
{
    *out << c.name;
}

// Puts the captured log lines into one text, so that a failure in our own reader shows what it
// logged.
std::string Joined(const QemLog::Capture& capture)
{
    std::string out;
    for (const std::string& t : capture.OmekTexts())
        out += t + "\n";
    return out;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class VIVEvInterop : public VIVEvImpTest, public ::testing::WithParamInterface<InteropCase> {};

}  // namespace

// Files the kit layer writes per flavour: ffprobe lists the streams with
// their codecs and duration, ffmpeg copies the picture and the first sound
// stream out bit-exact.
TEST_P(VIVEvInterop, FfprobeAndFfmpegReadTheFile)
{
    const InteropCase& c = GetParam();
    const std::string elementary = mDir.File("essence.bin");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) + " " +
          c.encode + " '" + elementary + "' 2>&1");
    const std::string stream = qemtest::ReadFile(elementary);
    const std::string code(c.split, std::strlen(c.split) ? 4 : 0);
    const std::vector<std::string> frames = code.empty() ? SplitFixed(stream, kFrames) : SplitAt(stream, code);
    ASSERT_EQ(frames.size(), std::size_t(kFrames)) << "ffmpeg made no elementary stream for " << c.name;

    Clip clip(c.type);
    clip.Picture(c.pixel, c.x, c.y, 25, c.fields).Sound(c.channels, c.bits).Count(kFrames);
    const std::string path = mDir.File(std::string(c.name) + ".mxf");
    const int perFrame = 1920;  // samples per frame at 48 kHz and 25 fps
    // Holds the bytes of the first sound stream alone, because that is the stream ffmpeg is asked
    // for later with 0:a:0.
    std::string sound;
    {
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        if (c.type == OmekVIVEv::TypeAvidOpAtom) {
            // The clip assembles its OP-Atom files, then flushes them.
            mxftk::I_mxf_file_list* list = nullptr;
            // The cast is valid because this branch runs for OP-Atom clips only. The assembler is
            // built on the list, so it is freed first and the list second. The kit file is flushed
            // here before the first frame is written.
            mxftk::I_op_atom_assembler* assembler = nullptr;
            ASSERT_TRUE(mxftk::GetEmptyMxfFileListInterface(&list));
            ASSERT_TRUE(list->add(static_cast<mxftk::I_avid_op_atom_file*>(imp.GetKitFile())));
            ASSERT_TRUE(mxftk::NewOpAtomAssemblerInterface(&assembler, list));
            EXPECT_TRUE(mxftk::FreeOpAtomAssemblerInterface(&assembler));
            EXPECT_TRUE(mxftk::FreeMxfFileListInterface(&list));
            ASSERT_TRUE(imp.GetKitFile()->flush());
        }
        VIVEvImp::StreamTask& task = *imp.GetStreamTask();
        const int bytes = c.bits / 8;
        // Planar sound has one channel per stream; otherwise a stream carries every channel
        // interleaved. With 2 channels of 24 bits interleaved, a frame's block is 1920 * 3 * 2 =
        // 11520 bytes. The lower limit of 1 covers a clip without channels.
        const int channelsPerStream = clip.IsPlanarAudio() ? 1 : std::max(1, c.channels);
        std::vector<int> soundStreams;
        // Stream 0 is the picture, so the search starts at 1. Asking for the kind of each stream
        // keeps the loop below independent of the flavour: OP-Atom yields no sound stream here and
        // XDCAM DV more of them than it has channels.
        for (int s = 1; s < task.get_nb_streams(); ++s) {
            int kind = 0, value = 0;
            bool flag = false;
            if (task.get_stream_info(s, &kind, &flag, &value) && kind == mxftk::essence_bwf)
                soundStreams.push_back(s);
        }
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_EQ(imp.TryToWrite(0, frames[f].data(), int(frames[f].size())), int(frames[f].size()));
            for (std::size_t k = 0; k < soundStreams.size(); ++k) {
                std::string block(std::size_t(perFrame * bytes * channelsPerStream), '\0');
                // The pattern depends on the frame f and on the stream k, so sound taken from the
                // wrong frame or the wrong stream does not compare equal.
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = char((i * 7 + f * 13 + k) & 0xFF);
                if (k == 0)
                    sound += block;
                ASSERT_EQ(imp.TryToWrite(soundStreams[k], block.data(), int(block.size())), int(block.size()));
            }
            // Stream 0 belongs to the picture, so only a positive number names an ancillary
            // stream. Flavours without one skip the write.
            if (task.AncillaryStream() > 0) {
                const char anc[7] = {'O', 'C', 'A', 'N', 'C', 0, 0};
                ASSERT_EQ(imp.TryToWrite(task.AncillaryStream(), anc, 7), 7);
            }
        }
        ASSERT_TRUE(imp.Flush());
    }
    // Checked after the block, when the adapter has been destroyed, so a kit file still open at
    // this point has leaked.
    EXPECT_EQ(mxftk::test::OpenFiles(), 0);

    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_type,codec_name:format=duration "
                                    "-of compact '" + path + "' 2>&1");
    // ffprobe prints the fields in its own order, not in the order asked for, hence codec_name
    // before codec_type here.
    EXPECT_NE(probe.find("codec_name=" + std::string(c.codec) + "|codec_type=video"), std::string::npos) << probe;
    std::size_t audio = 0;
    for (std::size_t at = probe.find("codec_type=audio"); at != std::string::npos;
         at = probe.find("codec_type=audio", at + 1))
        ++audio;
    EXPECT_EQ(audio, std::size_t(c.soundStreams)) << probe;
    EXPECT_NE(probe.find("duration=0.2"), std::string::npos) << probe;

    std::string expected;
    for (const std::string& f : frames)
        expected += f;
    // Copying to rawvideo puts the packets one after the other without any container bytes, so the
    // output has to equal the frames joined together. The message gives sizes because the contents
    // are binary.
    const std::string copied = Shell("ffmpeg -v error -i '" + path + "' -map 0:v:0 -c copy -f rawvideo - 2>/dev/null");
    EXPECT_TRUE(copied == expected) << c.name << ": " << copied.size() << " bytes copied, " << expected.size()
                                    << " written";
    if (c.soundStreams > 0) {
        // The output format has to match the stored sample size, s24le for 24 bits and s16le
        // otherwise, so that the bytes come out as they were written.
        const std::string pcm = Shell("ffmpeg -v error -i '" + path + "' -map 0:a:0 -c copy -f " +
                                      (c.bits == 24 ? "s24le" : "s16le") + " - 2>/dev/null");
        EXPECT_TRUE(pcm == sound) << c.name << ": " << pcm.size() << " sound bytes copied, " << sound.size()
                                  << " written";
    }
    const std::string info = Shell("mediainfo --Inform='General;%Format%' '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    // GStreamer's MXF demultiplexer, where it is installed, hands out the
    // picture track (track 2, behind the timecode track) as written: it
    // cuts clip-wrapped essence into frames by the index alone.
    if (Shell("command -v gst-launch-1.0 2>/dev/null").find("gst-launch-1.0") != std::string::npos) {
        const std::string out = mDir.File("gst.bin");
        const std::string log = Shell("timeout 60 gst-launch-1.0 -q filesrc location='" + path +
                                      "' ! mxfdemux name=d d.track_2 ! filesink location='" + out + "' 2>&1");
        EXPECT_TRUE(qemtest::ReadFile(out) == expected)
            << c.name << ": " << qemtest::ReadFile(out).size() << " bytes demultiplexed, " << expected.size()
            << " written: " << log;
    }

    // Our own MXF reader opens the file and hands back every frame as written.
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    {
        QemLog::Capture capture;
        std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
        ASSERT_TRUE(reader);
        const bool opened = reader->OpenSequence(path.c_str(), "count=-1", false);
        EXPECT_TRUE(opened) << c.name << ": " << Joined(capture);
        if (opened) {
            EXPECT_EQ(reader->mX, c.x);
            // The display raster: D10's 608 lines show 576, as in the
            // files of the MXF library's own D10 writer.
            EXPECT_EQ(reader->mY, c.y == 608 ? 576 : c.y);
            // Makes the reader hand out the stored essence instead of decoded pictures; decoded
            // data could not be compared with frames[f].
            reader->mVideo.mBypassCodec = true;
            EXPECT_EQ(reader->mClipCount, kFrames);
            for (int f = 0; f < kFrames; ++f) {
                ASSERT_TRUE(reader->OpenFrame(f)) << c.name << " frame " << f << ": " << Joined(capture);
                // The frame need not start at the front of the buffer: GetFrame reports its offset
                // in dof and its length in ds. The buffer is therefore larger than mDataSize,
                // which is read after OpenFrame has set up the frame.
                std::vector<char> buffer(std::size_t(reader->mDataSize) + 8192);
                int ho = 0, hs = 0, dof = 0, ds = 0;
                ASSERT_TRUE(reader->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds))
                    << c.name << " frame " << f << ": " << Joined(capture);
                EXPECT_TRUE(std::string(buffer.data() + dof, std::size_t(ds)) == frames[f])
                    << c.name << " frame " << f << ": " << ds << " bytes read, " << frames[f].size() << " written";
            }
        }
    }
    // The format is taken out of the registry once the reader has been destroyed at the end of the
    // block, so no reader outlives its registration.
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());

}

// Rows are named by their name field, giving for example
// Flavours/VIVEvInterop.FfprobeAndFfmpegReadTheFile/imx. GoogleTest accepts letters, digits and
// underscores here and wants each name once, which new rows have to respect.
INSTANTIATE_TEST_SUITE_P(Flavours, VIVEvInterop, ::testing::ValuesIn(kInterop),
                         [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

// The start timecode goes into the packages (ffprobe reads it), and each
// content package's system item carries the timecode the generator hands
// the kit.
TEST_F(VIVEvImpTest, StartTimecodeAndSystemItems)
{
    const std::string elementary = mDir.File("dv.dv");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p "
          "-f dv '" + elementary + "' 2>&1");
    const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), 3);
    ASSERT_EQ(frames.size(), 3u);
    Clip clip(OmekVIVEv::TypeOp1aDvcpro);
    clip.Picture(133, 720, 576, 25, 2).Sound(0);
    clip.SetStartTimecode(0x10000000);  // 10:00:00:00
    const std::string path = mDir.File("tc.mxf");
    {
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        ASSERT_NE(imp.GetTimecodeGenerator(), nullptr);
        for (int f = 0; f < 3; ++f) {
            // The timecode is pushed before the write it belongs to, so that the package of that
            // frame finds it. It is packed as BCD, and plain addition holds only while the frame
            // digit stays below 10; a tenth step would give 0x0A, which is no BCD number.
            imp.GetTimecodeGenerator()->Push(0x10000000 + f);
            ASSERT_GT(imp.TryToWrite(0, frames[f].data(), int(frames[f].size())), 0);
        }
        ASSERT_TRUE(imp.Flush());
    }
    const std::string probe = Shell("ffprobe -v error -show_entries format_tags=timecode -of compact '" + path + "'");
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    const std::string file = qemtest::ReadFile(path);
    const std::string key("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x03\x01\x04\x01\x01\x00", 16);
    // One entry is collected per system item, from the byte 20 + 41 = 61 after the start of its
    // key. The mask 0x3F keeps the units and tens of the BCD frame count and drops the two flag
    // bits above them. The result 0, 1, 2 shows one item per frame, in order.
    std::vector<int> frameDigits;
    for (std::size_t at = file.find(key); at != std::string::npos; at = file.find(key, at + 1))
        frameDigits.push_back(static_cast<unsigned char>(file[at + 20 + 41]) & 0x3F);
    EXPECT_EQ(frameDigits, (std::vector<int>{0, 1, 2}));
    // Frames, seconds, minutes, hours in BCD: 10:00:00:02.
    EXPECT_NE(file.find(std::string("\x02\x00\x00\x10", 4)), std::string::npos);
}

// A P2 shot writes the card's folders, an OP-Atom file per essence and the
// clip XML; an unknown P2 format fails the shot.
TEST_F(VIVEvImpTest, P2Shot)
{
    const std::string elementary = mDir.File("dv.dv");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 4 -c:v dvvideo -pix_fmt yuv420p "
          "-f dv '" + elementary + "' 2>&1");
    const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), 4);
    ASSERT_EQ(frames.size(), 4u);
    const std::string root = mDir.File("CARD");
    Clip clip(OmekVIVEv::TypeP2);
    clip.Picture(133, 720, 576, 25, 2).Sound(2, 16).P2(root + "/CONTENTS/VIDEO/0001AB.MXF");
    clip.SetStartTimecode(0x01020304);
    // The order of the adapters matters: index 0 gets the video path and Create(true), the two
    // sound adapters get the card's root and Create(false). There is one sound adapter for each of
    // the 2 channels.
    for (int i = 0; i < 3; ++i) {
        clip.Imps().emplace_back(new VIVEvImp(clip, i == 0 ? root + "/CONTENTS/VIDEO/0001AB.MXF" : root));
        ASSERT_TRUE(clip.Imps().back()->Create(i == 0));
    }
    VIVEvImp& video = *clip.Imps()[0];
    // The shot is started once, through the video adapter, and the sound adapters then see the
    // same one. It follows that the shot is common to the clip's adapters and must not be ended by
    // each of them.
    ASSERT_TRUE(video.StartP2Shot(clip.P2CardRoot(), "0001AB"));
    ASSERT_NE(video.GetP2Shot(), nullptr);
    EXPECT_EQ(clip.Imps()[2]->GetP2Shot(), video.GetP2Shot());
    // One channel's sound for one frame: 1920 samples of 2 bytes, 3840 bytes. Each sound adapter
    // gets such a block after every picture.
    const std::string sound(1920 * 2, '\x11');
    for (const std::string& f : frames) {
        ASSERT_EQ(video.TryToWriteP2(f.data(), int(f.size())), int(f.size()));
        for (int i = 1; i < 3; ++i)
            ASSERT_EQ(clip.Imps()[i]->TryToWriteP2(sound.data(), int(sound.size())), int(sound.size()));
    }
    // Every stream is ended before the shot is. After EndP2Shot the adapter no longer holds a
    // shot, and no kit file is left open.
    for (auto& imp : clip.Imps())
        EXPECT_TRUE(imp->EndP2Stream());
    EXPECT_TRUE(video.EndP2Shot());
    EXPECT_EQ(video.GetP2Shot(), nullptr);
    EXPECT_EQ(mxftk::test::OpenFiles(), 0);

    for (const char* folder : {"CLIP", "VIDEO", "AUDIO", "ICON", "PROXY", "VOICE"}) {
        struct stat info = {};
        EXPECT_EQ(stat((root + "/CONTENTS/" + folder).c_str(), &info), 0) << folder;
    }
    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name:format=duration -of compact '" +
                                    root + "/CONTENTS/VIDEO/0001AB.MXF' 2>&1");
    EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << probe;
    // 4 frames at 25 per second are 0.16 seconds. The sound files are numbered from 00, so
    // 0001AB01.MXF below is that of the second channel.
    EXPECT_NE(probe.find("duration=0.16"), std::string::npos) << probe;
    const std::string audio = Shell("ffprobe -v error -show_entries stream=codec_name,channels -of compact '" + root +
                                    "/CONTENTS/AUDIO/0001AB01.MXF' 2>&1");
    EXPECT_NE(audio.find("codec_name=pcm_s16le|channels=1"), std::string::npos) << audio;
    const std::string xml = qemtest::ReadFile(root + "/CONTENTS/CLIP/0001AB.XML");
    EXPECT_NE(xml.find("<ClipName>0001AB</ClipName>"), std::string::npos) << xml;
    // The last four bytes looked for are the first ones set by Clip::P2. The start timecode
    // 0x01020304 is likewise read digit by digit, as 01:02:03:04.
    EXPECT_NE(xml.find("<GlobalClipID>060A2B340101010501010B2013000000A0A1A2A3"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Duration>4</Duration>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<StartTimecode>01:02:03:04</StartTimecode>"), std::string::npos) << xml;

    // The identification items lie where the Avid-compatibility patch looks
    // for them, in the video and in the sound files; ffprobe still reads the
    // patched file.
    for (const std::string& file : {root + "/CONTENTS/VIDEO/0001AB.MXF", root + "/CONTENTS/AUDIO/0001AB00.MXF"}) {
        // The bytes are read before the patch, since the position is a condition the patch relies
        // on. The patch changes the files in place, so the checks further down work on patched
        // files.
        const std::string bytes = qemtest::ReadFile(file);
        EXPECT_EQ(bytes.find(std::string("\x3C\x01\x00\x20", 4)), 1658u) << file;
        EXPECT_TRUE(clip.PatchP2MxfFileForAvidCompatible(file, file.find("VIDEO") != std::string::npos)) << file;
    }
    const std::string patched = Shell("ffprobe -v error -show_entries stream=codec_name -of compact '" + root +
                                      "/CONTENTS/VIDEO/0001AB.MXF' 2>&1");
    EXPECT_NE(patched.find("codec_name=dvvideo"), std::string::npos) << patched;

    // The reader finds the card's two sound files beside the video file and
    // takes the sound's facts from the first.
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    {
        QemLog::Capture capture;
        // This clip is given a path and nothing about its sound, so the values checked below can
        // only come from the files. The length counts samples per channel: 4 frames of 1920 make
        // 7680.
        Clip reader(OmekVIVEv::TypeP2);
        reader.P2(root + "/CONTENTS/VIDEO/0001AB.MXF");
        EXPECT_TRUE(reader.DiscoverAudioFiles()) << Joined(capture);
        EXPECT_EQ(reader.GetAudioTrackCount(), 2);
        EXPECT_EQ(reader.mAudio.mBits, 16);
        EXPECT_EQ(reader.mAudio.mFrequency, 48000);
        EXPECT_EQ(reader.mAudio.mTotalFrames, 4 * 1920);
        Clip elsewhere(OmekVIVEv::TypeP2);
        elsewhere.P2(mDir.File("CONTENTS/VIDEO/0001AB.MXF"));
        EXPECT_FALSE(elsewhere.DiscoverAudioFiles());
        EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::DiscoverAudioFiles - no audio file found"));
    }
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());

    // AVC-Intra 50 at 1080 lines, two fields, 24 frames per second has no
    // P2 format.
    Clip avc(OmekVIVEv::TypeP2);
    avc.Picture(142, 1920, 1080, 24, 2).Sound(0).P2(root + "/CONTENTS/VIDEO/0002AB.MXF");
    // Create succeeds even for a picture without a P2 format; the format is looked up when the
    // shot starts, so StartP2Shot is where a caller has to expect the failure.
    VIVEvImp imp(avc, root);
    ASSERT_TRUE(imp.Create(true));
    QemLog::Capture capture;
    EXPECT_FALSE(imp.StartP2Shot(avc.P2CardRoot(), "0002AB"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::StartP2Shot - p2format == p2_unknown"));
}

// The kit entries a creation calls, in order; a write to an unknown stream
// fails at once; essence queued for a file never flushed is reported lost.
TEST_F(VIVEvImpTest, KitCallsAndLostEssence)
{
    Clip clip(OmekVIVEv::TypeXdcamImx);
    clip.Picture(122, 720, 608, 25, 2).Sound(8, 16);
    {
        VIVEvImp imp(clip, mDir.File("trace.mxf"));
        ASSERT_TRUE(imp.Create(true));
        // Compared as one string, so an additional, missing or reordered kit call fails the test.
        // A change to the creation steps has to be repeated here.
        EXPECT_EQ(mxftk::test::Trace(),
                  "NewXdcamImxFileInterface NewRationalInterface NewStreamMaterialInterface NewSystemItemInterface "
                  "NewMxfCDCIPictureEssenceDescriptorInterface");
        QemLog::Capture capture;
        const char byte = 0;
        EXPECT_EQ(imp.TryToWrite(9, &byte, 1), 0);
        EXPECT_TRUE(capture.Has("vrel/platform/mxf_tk: I_stream_material::write - unknown stream"));
        EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::TryToWrite - write() failed"));
        // The kit's line must appear exactly once. An unknown stream cannot become valid by
        // waiting, and if the write were retried like a refused one, the line would be logged
        // again with each attempt.
        const std::vector<std::string> texts = capture.OmekTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(),
                             "vrel/platform/mxf_tk: I_stream_material::write - unknown stream"),
                  1);
    }
    Clip atom(OmekVIVEv::TypeAvidOpAtom);
    atom.Picture(106, 1920, 1080, 25).Sound(0);
    // Declared outside the block because the lines it has to catch are logged when imp is
    // destroyed at the block's end.
    QemLog::Capture capture;
    {
        VIVEvImp imp(atom, mDir.File("atom.mxf"));
        ASSERT_TRUE(imp.Create(true));
        const std::string frame(100, 'f');
        // The full count shows that the frame was queued, not that it reached the disk. The loss
        // comes to light when the destructor closes the file, and the file is released even so.
        EXPECT_EQ(imp.TryToWrite(0, frame.data(), 100), 100);
    }
    EXPECT_TRUE(capture.Has(
        "vrel/platform/mxf_tk: I_mxf_file::close - essence was written to a file that was never flushed"));
    EXPECT_TRUE(capture.Has(
        "vrel/omek/omek_mxftkimp: VIVEvImp::~VIVEvImp() - FreeAvidOpAtomFileInterface( &mpAvidOpAtomFile ) failed!"));
    EXPECT_EQ(mxftk::test::OpenFiles(), 0);
}
