// The render API thread and its job state machine against the simulated
// Pelka boards, the render thread's batches over the decode and encode
// stages, and the job steps that can be checked on their own.
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_renderapi.h"
#include "qemml/qemml_stages.h"
#include "qemml/qemml_thread.h"
#include "qemml/tests/QemmlTestSupport.h"
#include "testing/jp2k/OpjCodestream.h"

#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qemmltest;
using namespace qemmlrender;
using qemboard::SimBoard;

namespace {

// The request code that the tests hand to SimBoard to steer board issues: InjectResult makes an
// issue fail and SetLatency makes issues slow, so both act on the same step of a job.
constexpr std::uint32_t kIssueRequest = 118;

// Two JPEG 2000 boards (type 20, device type 7, unless other types are
// given) and a type-21 video board.
std::string RenderPathProfile(int boardtype = 20, int devicetype = 7)
{
    std::string profile = R"([raster 34]
size = 1920x1080
fps = 30
interlace = 2

[device QEMDriver0]
boardtype = 20
devicetype = 7
rendercap.188 = 1
rendercap.28 = 1
driverversion = 0x00060000
memory = 0x2000000
render = 1
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver1]
boardtype = 20
devicetype = 7
rendercap.188 = 1
rendercap.28 = 1
driverversion = 0x00060000
memory = 0x2000000
render = 1
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver2]
boardtype = 21
driverversion = 0x00060000
clock = manual
rasters = 34
videomode = 0x40000022
memory = 0x4000000
query.82 = 1
query.84 = 1
query.15 = 48000
option.0x10008 = 2048
option.0x10007 = 1
option.207 = 0
option.148 = 0
option.220 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
)";
    // The pair of lines matches the two JPEG 2000 boards; the third board has boardtype = 21 and
    // stays as it is. With (31, 10) both matches become "boardtype = 31" and "devicetype = 10".
    // The search resumes after the inserted text: with the default arguments the replacement
    // equals the searched text, and resuming at the same position would find it again without end.
    for (const std::string from : {"boardtype = 20\ndevicetype = 7\n"}) {
        const std::string to =
            "boardtype = " + std::to_string(boardtype) + "\ndevicetype = " + std::to_string(devicetype) + "\n";
        for (std::size_t at = profile.find(from); at != std::string::npos; at = profile.find(from, at + to.size()))
            profile.replace(at, from.size(), to);
    }
    return profile;
}

// Frees a test's record together with what the render API hung on it. The internals go first
// because that call still reads the record, and they are freed against the path they were made
// for, so the path must still be open when a Record dies.
struct RecordDeleter {
    qemml_path* path = nullptr;
    void operator()(qemml_bufferinfo* record) const
    {
        qemml_free_renderinternal(path, record);
        qemml_bufferinfo_free(record);
    }
};
using Record = std::unique_ptr<qemml_bufferinfo, RecordDeleter>;

// One buffer of the tests with its host memory.
struct Frame {
    // Members are destroyed in reverse order, so the host memory goes before the record. src and
    // dst are images made from the record; nothing in the tests frees them on their own, and they
    // must not be used after the record is gone.
    Record record;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> dest;
    qemml_image* src = nullptr;
    qemml_image* dst = nullptr;
};

// A 96 x 48 picture of 12 bits in RGB, or in 4:2:2 (no colour transform).
const std::vector<std::uint8_t>& Codestream(bool yuv422 = false)
{
    // dx = 2 halves the chroma components in width. The colour transform works on three components
    // of equal size, so it has to be off for that picture.
    auto make = [](bool subsampled) {
        jp2ktest::OpjOptions o;
        o.width = 96;
        o.height = 48;
        o.resolutions = 4;
        if (subsampled) {
            o.dx = 2;
            o.mct = false;
        }
        return jp2ktest::OpjEncode(o);
    };
    // Both pictures are encoded once, at the first call, whichever one is asked for. The returned
    // reference stays valid for the rest of the run, so test tables can hold it and comparisons
    // across tests use the same bytes.
    static const std::vector<std::uint8_t> rgb = make(false);
    static const std::vector<std::uint8_t> ycbcr = make(true);
    return yuv422 ? ycbcr : rgb;
}

// OpenJPEG's decode of a codestream of 12-bit samples, pixel by pixel in
// the layout of a video mode (component order for 4:4:4, Cb Y Cr Y for
// 4:2:2): 16-bit little-endian words (the samples shifted up by 4) or, for
// 12 bits, two samples in three bytes, most significant bit first; lines
// padded to 4 bytes.
std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& cs, int bits)
{
    // An empty result means that the decode failed or did not give three components. Callers check
    // for it before they use the size, since an empty expectation would give a pitch of 0.
    jp2ktest::OpjPicture picture;
    std::vector<std::uint8_t> out;
    if (!jp2ktest::OpjDecode(cs.data(), cs.size(), &picture) || picture.planes.size() != 3)
        return out;
    // The layout is read from the plane sizes, not passed in. At 96 x 48 the luma plane has 4608
    // samples; chroma planes of 2304 mean 4:2:2, planes of 4608 mean 4:4:4.
    const bool yuv422 = picture.planes[1].size() * 2 == picture.planes[0].size();
    for (int y = 0; y < picture.height; ++y) {
        std::vector<int> line;
        for (int x = 0; x < picture.width; ++x) {
            if (yuv422) {
                // A chroma line is half as long as a luma line, so two neighbouring pixels share
                // index x / 2. The even pixel brings Cb and the odd one Cr, each followed by its
                // own Y: pixels 0 and 1 give Cb0 Y0 Cr0 Y1.
                const std::size_t c = static_cast<std::size_t>(y * (picture.width / 2) + x / 2);
                line.push_back(picture.planes[x % 2 == 0 ? 1 : 2][c]);
                line.push_back(picture.planes[0][static_cast<std::size_t>(y * picture.width + x)]);
                continue;
            }
            for (const auto& plane : picture.planes)
                line.push_back(plane[static_cast<std::size_t>(y * picture.width + x)]);
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (bits == 16) {
                // The 12 bits land at the top of the word, and the low byte is written first:
                // 0xABC becomes 0xABC0 and is stored as C0 AB.
                const int v = line[i] << 4;
                bytes.push_back(static_cast<std::uint8_t>(v));
                bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            } else if (i % 2 == 0) {
                // Samples are packed in pairs, so odd indices are skipped here and taken as b by
                // the even index before them. 0xABC and 0xDEF give AB CD EF. A last sample without
                // a partner is packed with b = 0 and takes two bytes, not three.
                const int a = line[i];
                const int b = i + 1 < line.size() ? line[i + 1] : 0;
                bytes.push_back(static_cast<std::uint8_t>(a >> 4));
                bytes.push_back(static_cast<std::uint8_t>(((a & 0xf) << 4) | (b >> 8)));
                if (i + 1 < line.size())
                    bytes.push_back(static_cast<std::uint8_t>(b));
            }
        }
        // Rounds the line up to a multiple of 4 bytes. A 96-pixel line needs no padding: 288
        // samples give 432 bytes at 12 bits or 576 at 16 bits, and 4:2:2 gives 192 samples in 288
        // bytes at 12 bits.
        bytes.resize((bytes.size() + 3) / 4 * 4);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Opens a path on the simulated boards and gives the tests its internals. Neither thread runs
// after SetUp: a test starts the render API thread, the render thread, or none, and in the last
// case it calls the job steps itself on slots it fills by hand.
class RenderApi : public ::testing::Test {
protected:
    RenderApi() : mLibrary(RenderPathProfile()) {}
    explicit RenderApi(const std::string& profile) : mLibrary(profile) {}
    void SetUp() override
    {
        ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
        ASSERT_EQ(mlOpen(0x4030100000000000LL, nullptr, &mHandle), ML_STATUS_NO_ERROR);
        // The handle that mlOpen returns holds the address of the path, which lets the tests reach
        // the job state, the queues and the events behind the public interface.
        mPath = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(mHandle));
        InstallLog(mHandle);
        ClearLog();
        // Both the threads and Collect wait on the path's render events, so these must exist
        // before a thread is started or a job is issued.
        ASSERT_EQ(qemml_thread_createevents(mPath), ML_STATUS_NO_ERROR);
    }
    void TearDown() override
    {
        // The order matters. The threads use the path, its events and the frames' records, so they
        // are joined first. The frames go next because RecordDeleter needs the open path, then the
        // events, and the path is closed last.
        StopThreads();
        mFrames.clear();
        qemml_thread_closeevents(mPath);
        SimBoard::ResetControls();
        EXPECT_EQ(mlClose(mHandle), ML_STATUS_NO_ERROR);
    }
    void StartApi()
    {
        // The flag is raised before the thread exists, so that the thread's first look at it
        // cannot find 0. It is a member because the thread keeps its address until it is joined.
        mApiRunning.store(1);
        mApi = std::thread([this] { RenderApiThread(mPath, &mApiRunning, 0); });
    }
    void StartRender()
    {
        mRenderRunning.store(1);
        mRender = std::thread([this] { RenderThread(mPath, &mRenderRunning, 0); });
    }
    void StopThreads()
    {
        // The render thread issues jobs to the render API, so it is stopped while the API thread
        // can still serve them. The joinable checks allow repeated calls: a test may stop the
        // threads itself, start them again, and TearDown still calls this.
        mRenderRunning.store(0);
        if (mRender.joinable())
            mRender.join();
        mApiRunning.store(0);
        if (mApi.joinable())
            mApi.join();
    }

    // A buffer with one job from a source of the given bytes into a
    // destination picture of 96 x 48 in 16-bit RGB.
    Frame* Add(std::int32_t id, std::int32_t op, const std::vector<std::uint8_t>& source, int device = 0)
    {
        // The frame lives on the heap and mFrames holds the pointer, so the returned address stays
        // good when later calls make the vector grow. The images point straight into the frame's
        // vectors: a test that resizes source or dest must set vbufferaddr and the sizes again.
        auto frame = std::make_unique<Frame>();
        frame->record = Record(qemml_bufferinfo_new(), RecordDeleter{mPath});
        frame->record->bufferid = id;
        frame->source = source;
        // Room for 96 x 48 pixels of six bytes, 27648 in all. The fill value is neither the black
        // nor the expected picture, so a destination that nobody wrote does not pass for a result.
        frame->dest.assign(96 * 48 * 6, 0x5a);
        qemml_image* src = qemml_image_new(frame->record.get());
        qemml_image* dst = qemml_image_new(frame->record.get());
        src->vbufferaddr = frame->source.data();
        src->vbuffersize = static_cast<std::int32_t>(frame->source.size());
        src->allocsize = src->vbuffersize;
        src->width = 96;
        src->height = 48;
        src->compression = QEMML_KIND_JPEG2000;
        src->coprooperation = op;
        src->renderdevice = device;
        src->videomode = 0x490b0000;
        dst->vbufferaddr = frame->dest.data();
        dst->vbuffersize = static_cast<std::int32_t>(frame->dest.size());
        dst->allocsize = dst->vbuffersize;
        dst->width = 96;
        dst->height = 48;
        // 16-bit RGB, a layout that the board writes.
        dst->videomode = 0x490b0000;
        // In bytes: three components of two bytes for each of the 96 pixels, 576 a line.
        dst->pitch = 96 * 6;
        frame->src = src;
        frame->dst = dst;
        mFrames.push_back(std::move(frame));
        return mFrames.back().get();
    }
    // The source and destination are one job of the record. A record can be issued again with
    // another source to get a second job, and it then comes back as one finished buffer.
    void Issue(Frame* frame) { renderapi_issue(mPath, frame->record.get(), frame->src, frame->dst); }

    // Takes finished buffers until count have come back (in their order) or
    // the deadline passes.
    std::vector<qemml_bufferinfo*> Collect(std::size_t count, int seconds = 20)
    {
        std::vector<qemml_bufferinfo*> done;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (done.size() < count && std::chrono::steady_clock::now() < deadline) {
            // The wait is bounded so that the deadline is looked at again even if no job finishes.
            // One signal can stand for several finished buffers, hence the inner loop that takes
            // until nothing is left. The result may therefore hold more than count buffers, or
            // fewer after the deadline, so callers check its size.
            mPath->renderevents[QEMML_RENDEREVENT_JOBDONE].Wait(100);
            while (qemml_bufferinfo* b = renderapi_take_finished(mPath))
                done.push_back(b);
        }
        return done;
    }

    // Declared first and so destroyed last: the library stays loaded while the frames' deleters
    // still call into it.
    ScopedLibrary mLibrary;
    MLopenid mHandle = 0;
    qemml_path* mPath = nullptr;
    std::vector<std::unique_ptr<Frame>> mFrames;
    // Plain members in place of thread locals, since StopThreads clears them from the test's
    // thread while the running threads read them.
    std::atomic<std::int32_t> mApiRunning{0};
    std::atomic<std::int32_t> mRenderRunning{0};
    std::thread mApi;
    std::thread mRender;
};

TEST(RenderOperationNames, KnownAndUnknownCodes)
{
    // The code 0 has a name of its own, while a code outside the table gives "?" and not a null
    // pointer, so the result can go into a log line as it is. The stage test below meets that "?"
    // in an issue line.
    EXPECT_STREQ(qemml_copro_operation_name(0x20002), "OPERATION_COPRO_PELKA_DECODE_JP2K");
    EXPECT_STREQ(qemml_copro_operation_name(0x10080002), "OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC");
    EXPECT_STREQ(qemml_copro_operation_name(0), "OPERATION_COPRO_NONE");
    EXPECT_STREQ(qemml_copro_operation_name(0x20004), "?");
}

TEST_F(RenderApi, BoardAndCpuDecodesCompleteInBufferOrder)
{
    const std::vector<std::uint8_t> planes = Reference(Codestream(), 16);
    // Guards the comparison further down: an empty or short reference would otherwise point at the
    // board and not at the reference decode.
    ASSERT_EQ(planes.size(), 96u * 48 * 6);
    QemLog::Capture capture;
    StartApi();
    std::vector<Frame*> frames;
    for (int i = 0; i < 6; ++i) {
        // Buffers 2 and 5 are decoded by the host, the other four by the boards, and the device
        // index alternates between 0 and 1. Three workers of different speed thus share the six
        // buffers, which is what makes the order of their return worth checking.
        const std::int32_t op = i % 3 == 2 ? OPERATION_COPRO_KAKADU_DECODE_JP2K : OPERATION_COPRO_PELKA_DECODE_JP2K;
        frames.push_back(Add(100 + i, op, Codestream(), i % 2));
        if (op == OPERATION_COPRO_KAKADU_DECODE_JP2K)
            frames.back()->dst->videomode = 0x490b0000;
        Issue(frames.back());
    }
    const std::vector<qemml_bufferinfo*> done = Collect(frames.size());
    ASSERT_EQ(done.size(), frames.size()) << ::testing::PrintToString(LogLines())
                                          << ::testing::PrintToString(capture.CoreTexts());
    // Position i of the finished list must be the record issued as number i, so a quick job has to
    // wait for the slower ones before it. Board decodes are compared byte for byte with the
    // reference; for the host's decodes the test asks for no more than a result with a size.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(done[i], frames[i]->record.get());
        EXPECT_EQ(done[i]->flushed, 0) << i;
        if (frames[i]->src->coprooperation == OPERATION_COPRO_PELKA_DECODE_JP2K)
            EXPECT_EQ(frames[i]->dest, planes) << i;
        else
            EXPECT_GT(frames[i]->dst->vbuffersize, 0) << i;
    }
    // With the last buffer taken, the render API must hold no record any more.
    EXPECT_TRUE(renderapi_idle(mPath));
    if (HasFailure())
        ADD_FAILURE() << ::testing::PrintToString(LogLines()) << ::testing::PrintToString(capture.CoreTexts());
}

TEST_F(RenderApi, APelkaDecodeThatFallsBackToTheHostKeepsThePlannedLayout)
{
    // A Pelka decode is planned, and its render buffer checked, for the
    // board's 12-bit picture. When the board fails and the host decodes in
    // its place, the planned picture gets the host's decode in that layout,
    // in its own memory: the steps after it see what the plan described.
    StartApi();
    // The third case differs in kind from the first two: the host's own 16-bit result already has
    // the planned layout, so the decode may stay in other memory. The 12-bit cases have to end in
    // the planned buffer.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& codestream;
        std::uint32_t mode;
        int bits;
    } cases[] = {
        {"12-bit 4:4:4", Codestream(), 0x480b0000, 12},
        {"12-bit 4:2:2", Codestream(true), 0x48000000, 12},
        {"16-bit 4:4:4 as planned", Codestream(), 0x490b0000, 16},
    };
    std::int32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> expected = Reference(c.codestream, c.bits);
        ASSERT_FALSE(expected.empty());
        Frame* frame = Add(id++, OPERATION_COPRO_PELKA_DECODE_JP2K, c.codestream);
        // The new size can move the vector's memory, so the image is pointed at it again. The
        // sizes are 20736 bytes for 12-bit 4:4:4, 13824 for 4:2:2 and 27648 for 16 bits; divided
        // by 48 lines they give pitches of 432, 288 and 576.
        frame->dest.assign(expected.size(), 0x5a);
        frame->dst->vbufferaddr = frame->dest.data();
        frame->dst->vbuffersize = frame->dst->allocsize = static_cast<std::int32_t>(expected.size());
        frame->dst->videomode = c.mode;
        frame->dst->pitch = static_cast<std::int32_t>(expected.size() / 48);
        // The source must allow the switch to the host, and the injected result makes the board's
        // issue fail so that it is needed. Both are set before Issue, because the running API
        // thread may take the job at once.
        frame->src->job.cpufallback = 1;
        SimBoard::InjectResult(kIssueRequest, 225, 1, true);
        // The log is emptied for each case, so the line about the switch must come from this case
        // and not from the one before.
        ClearLog();
        Issue(frame);
        ASSERT_EQ(Collect(1).size(), 1u);
        EXPECT_TRUE(LogHas("QEMML-Error:renderapi_jpeg2000: retry 1 switch OPERATION_COPRO_PELKA_DECODE_JP2K to "
                           "OPERATION_COPRO_KAKADU_DECODE_JP2K"))
            << ::testing::PrintToString(LogLines());
        EXPECT_EQ(frame->record->flushed, 0);
        EXPECT_EQ(frame->dst->job.decodefailed, 0);
        EXPECT_EQ(frame->dst->videomode, c.mode);
        // At 12 bits the address and size of the plan must be unchanged and the bytes must be in
        // the frame's own vector. At 16 bits the picture is read through vbufferaddr instead, as
        // the job may have set another address there, and the size may be larger than the picture.
        if (c.bits == 12) {
            EXPECT_EQ(frame->dst->vbufferaddr, frame->dest.data());
            EXPECT_EQ(frame->dst->vbuffersize, static_cast<std::int32_t>(expected.size()));
            EXPECT_EQ(frame->dest, expected);
        } else {
            ASSERT_NE(frame->dst->vbufferaddr, nullptr);
            ASSERT_GE(frame->dst->vbuffersize, static_cast<std::int32_t>(expected.size()));
            const auto* decoded = static_cast<const std::uint8_t*>(frame->dst->vbufferaddr);
            EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + expected.size()), expected);
        }
    }
}

TEST_F(RenderApi, TheHostDecodeIntoAPaddedPlannedPictureStaysWithinItsBuffer)
{
    // The planned picture's lines lie at a pitch with padding after each;
    // a buffer that ends with the last line (one padding short of pitch x
    // height) holds the picture. The host's decode is packed into it line
    // by line and nothing is written past its end: the bytes after it (the
    // rest of the same allocation, so a fault shows without a sanitizer too)
    // keep their value. One byte less than the last line is refused.
    StartApi();
    const std::vector<std::uint8_t> expected = Reference(Codestream(), 12);
    ASSERT_FALSE(expected.empty());
    // A packed line takes 432 bytes and the pitch is 464. The three cases then offer 22240, 22272
    // and 22239 bytes: the smallest buffer that holds the last line in full, one with padding
    // after it too, and one byte too few.
    const std::size_t line = expected.size() / 48;
    const std::size_t pitch = line + 32;
    const struct {
        const char* name;
        std::size_t bytes;
        bool fits;
    } cases[] = {
        {"one padding short", pitch * 47 + line, true},
        {"room for every padding", pitch * 48, true},
        {"one byte short of the last line", pitch * 47 + line - 1, false},
    };
    constexpr std::size_t kGuard = 256;
    std::int32_t id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame* frame = Add(id++, OPERATION_COPRO_PELKA_DECODE_JP2K, Codestream());
        // The vector is longer than the buffer that the image describes: dst is told of c.bytes,
        // and the 256 bytes behind them belong to the test. They are counted after each case, also
        // after the refused one, where a partial write could run over too.
        frame->dest.assign(c.bytes + kGuard, 0xa5);
        frame->dst->vbufferaddr = frame->dest.data();
        frame->dst->vbuffersize = frame->dst->allocsize = static_cast<std::int32_t>(c.bytes);
        frame->dst->videomode = 0x480b0000;
        frame->dst->pitch = static_cast<std::int32_t>(pitch);
        frame->src->job.cpufallback = 1;
        SimBoard::InjectResult(kIssueRequest, 225, 1, true);
        ClearLog();
        Issue(frame);
        ASSERT_EQ(Collect(1).size(), 1u);
        EXPECT_EQ(std::count(frame->dest.begin() + static_cast<std::ptrdiff_t>(c.bytes), frame->dest.end(), 0xa5),
                  static_cast<std::ptrdiff_t>(kGuard));
        if (!c.fits) {
            EXPECT_TRUE(LogHasPart("does not fit the planned picture")) << ::testing::PrintToString(LogLines());
            EXPECT_NE(frame->record->flushed, 0);
            continue;
        }
        EXPECT_EQ(frame->record->flushed, 0) << ::testing::PrintToString(LogLines());
        EXPECT_EQ(frame->dst->vbufferaddr, frame->dest.data());
        // The expected picture is packed and the destination is not, so line y is compared from y
        // x 432 with y x 464. The content of the padding between the lines is left open.
        for (std::size_t y = 0; y < 48; ++y)
            ASSERT_TRUE(std::equal(expected.begin() + static_cast<std::ptrdiff_t>(y * line),
                                   expected.begin() + static_cast<std::ptrdiff_t>((y + 1) * line),
                                   frame->dest.begin() + static_cast<std::ptrdiff_t>(y * pitch)))
                << "line " << y;
    }
}

TEST_F(RenderApi, FailuresRetriesAndFallbacks)
{
    StartApi();
    // A failed board decode of a plain codestream switches to the CPU and
    // completes there into a 16-bit picture.
    SimBoard::InjectResult(kIssueRequest, 225, 1, true);
    Frame* plain = Add(1, OPERATION_COPRO_PELKA_DECODE_JP2K, Codestream());
    plain->src->job.cpufallback = 1;
    Issue(plain);
    ASSERT_EQ(Collect(1).size(), 1u);
    EXPECT_TRUE(LogHas("QEMML-Error:renderapi_jpeg2000: retry 1 switch OPERATION_COPRO_PELKA_DECODE_JP2K to "
                       "OPERATION_COPRO_KAKADU_DECODE_JP2K"));
    // The job rewrites its source when it switches: the host operation becomes the current one and
    // the board operation is kept as the previous one. Because the second attempt succeeds,
    // neither the record nor the destination keeps a mark of the failure.
    EXPECT_EQ(plain->src->coprooperation, OPERATION_COPRO_KAKADU_DECODE_JP2K);
    EXPECT_EQ(plain->src->job.previousop, OPERATION_COPRO_PELKA_DECODE_JP2K);
    EXPECT_EQ(plain->dst->videomode >> 24, 0x49u);
    EXPECT_EQ(plain->record->flushed, 0);
    EXPECT_EQ(plain->dst->job.decodefailed, 0);

    // An enciphered one cannot fall back: it plays black and the buffer is
    // answered as failed.
    SimBoard::InjectResult(kIssueRequest, 225, 1, true);
    // The bytes are the plain codestream of the other jobs; the cipher fields alone mark the
    // source as enciphered. cpufallback is set here as well, which shows that the cipher outweighs
    // the permission to switch.
    Frame* secret = Add(2, OPERATION_COPRO_PELKA_DECODE_JP2K, Codestream());
    secret->src->job.cpufallback = 1;
    secret->src->cipher = 0x20534541;
    secret->src->cipherwords[0] = 0;
    secret->src->cipherwords[1] = 16;
    secret->src->cipherwords[2] = 16;
    secret->src->cipherwords[3] = 32;
    Issue(secret);
    ASSERT_EQ(Collect(1).size(), 1u);
    EXPECT_TRUE(LogHas("QEMML-Error:renderapi_jpeg2000: failed in OPERATION_COPRO_PELKA_DECODE_JP2K"));
    EXPECT_EQ(secret->dst->job.decodefailed, 1);
    EXPECT_EQ(secret->record->flushed, 1);
    // The whole destination must be zero: the fill value from Add has to be overwritten even
    // though no decode took place, so that a failed picture plays as black and not as whatever the
    // memory held.
    EXPECT_EQ(secret->dest, std::vector<std::uint8_t>(secret->dest.size(), 0));

    // Two jobs of one buffer: the failing one marks the buffer, the other
    // winds down at its next step.
    SimBoard::SetLatency(kIssueRequest, std::chrono::milliseconds(200));
    Frame* pair = Add(3, OPERATION_COPRO_PELKA_DECODE_JP2K, Codestream());
    // The copy lies in the same record and gets an operation code that the state machine does not
    // take. Both jobs share the destination, and Collect expects a single buffer, which may come
    // back when both jobs have ended and not before.
    qemml_image* bad = qemml_image_copy(pair->record.get(), pair->src);
    bad->coprooperation = 0x20004;
    Issue(pair);
    renderapi_issue(mPath, pair->record.get(), bad, pair->dst);
    ASSERT_EQ(Collect(1).size(), 1u);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error ..\\..\\..\\..\\..\\..\\development\\src\\qemml\\qemml_renderapi:584"));
    EXPECT_EQ(pair->record->flushed, 1);
    EXPECT_EQ(pair->dst->job.decodefailed, 1);
}

TEST_F(RenderApi, PelkaEncodeRetriesTenTimesThenFails)
{
    // The path has committed no encoder parameters (no levels): the board
    // refuses to code each issue.
    QemLog::Capture capture;
    StartApi();
    std::vector<std::uint8_t> picture(96 * 48 * 6);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    Frame* f = Add(9, OPERATION_COPRO_PELKA_ENCODE_JP2K, picture);
    f->src->compression = 0;
    // The source of an encode is the raw picture, so it needs a pitch and no compression; Add sets
    // it up as a codestream.
    f->src->pitch = 96 * 6;
    f->src->encode.mode = 1;
    f->src->encode.count = 3;
    f->src->encode.total = 3 * 0x20000;
    // Three regions of 0x8000 at 0, 0x8000 and 0x10000 are followed by three more at 0x18000,
    // 0x20000 and 0x28000. They lie end to end without overlap, up to 0x30000.
    for (int i = 0; i < 3; ++i) {
        f->src->encode.offset1[i] = i * 0x8000;
        f->src->encode.size1[i] = 0x8000;
        f->src->encode.offset2[i] = 0x18000 + i * 0x8000;
        f->src->encode.size2[i] = 0x8000;
    }
    f->dst->compression = QEMML_KIND_JPEG2000;
    Issue(f);
    ASSERT_EQ(Collect(1).size(), 1u);
    const std::vector<std::string> lines = LogLines();
    // The first attempt is not a retry, so ten retries make eleven attempts. The missing line for
    // retry 11 checks the upper limit, and the line "failed in" checks that the job gives up after
    // it.
    for (int r = 1; r <= 10; ++r)
        EXPECT_TRUE(LogHas("QEMML-Error:renderapi_jpeg2000: retry " + std::to_string(r) +
                           " in OPERATION_COPRO_PELKA_ENCODE_JP2K"))
            << r << ::testing::PrintToString(lines);
    EXPECT_FALSE(LogHas("QEMML-Error:renderapi_jpeg2000: retry 11 in OPERATION_COPRO_PELKA_ENCODE_JP2K"));
    EXPECT_TRUE(LogHas("QEMML-Error:renderapi_jpeg2000: failed in OPERATION_COPRO_PELKA_ENCODE_JP2K"));
    EXPECT_TRUE(LogHasPart("sv_render_ready() failed = 199")) << ::testing::PrintToString(lines);
    const std::vector<std::string> board = capture.CoreTexts();
    EXPECT_TRUE(std::any_of(board.begin(), board.end(), [](const std::string& t) {
        return t.find("encoder parameters with code-block code 2 and 0 levels") != std::string::npos;
    })) << ::testing::PrintToString(board);
    EXPECT_EQ(f->dst->job.encodefailed, 1);
    EXPECT_EQ(f->record->flushed, 1);
    // Eleven failures of 10 each, the speed control's own additions on top.
    EXPECT_GE(mPath->jp2k->errorcontrol.load(), 110);
}

// A Pelka encode on the board: the board codes the picture into the raw
// form's control and code-byte streams of the encode's part table (one part
// per component, Y and the chroma of 4:2:2 together, or the twelve parts of
// the wide pictures' RAW4K form), the job fetches them and the host's rate
// control makes the codestream, which OpenJPEG decodes close to the picture.
// The host's memory manager that the rate control's work memory comes from.
struct HeapMemory {
    // The cookie and the address are the same pointer, so Release can hand the cookie to free. The
    // result is 1 for success and 0 for failure; on failure the address is null and the cookie and
    // size are left alone.
    static int32_t Allocate(void** cookie, void** address, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        *address = std::malloc(static_cast<std::size_t>(bytes));
        if (!*address)
            return 0;
        *cookie = *address;
        *size = bytes;
        return 1;
    }
    static int32_t Release(void* cookie)
    {
        std::free(cookie);
        return 1;
    }
    static double Usage(int32_t, int32_t) { return 0.0; }
};

// The host memory manager above for a path opened without one, and the
// encoder block of a 96 x 48 12-bit picture at three levels (ten bands,
// four precinct sizes: the default steps of the finest levels go with them).
void CommitHeapMemoryAndEncoder(qemml_path* path)
{
    // Zeroed and one entry longer than the four options set below, so that the last entry stays
    // zero and ends the list.
    MLpv options[5] = {};
    options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
    options[0].value.int32 = 2;
    options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
    options[1].value.pByte = reinterpret_cast<MLbyte*>(&HeapMemory::Allocate);
    options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
    options[2].value.pByte = reinterpret_cast<MLbyte*>(&HeapMemory::Release);
    options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
    options[3].value.pByte = reinterpret_cast<MLbyte*>(&HeapMemory::Usage);
    // The path was opened without memory functions; that state is dropped before the new options
    // are read.
    qemml_memory_exit(path);
    ASSERT_TRUE(qemml_memory_init(path, options));
    // A reference to the path's own block, not a copy: the encodes issued after this use what is
    // set here. The assertions leave this function but not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    qemrender_jpeg2000_codestream_param& block = path->jp2k->committed;
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_init(&block, -1), 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_xsize(&block, 96), 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_ysize(&block, 48), 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_bitdepth(&block, 12), 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_interlaced(&block, 0), 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_subsampling(&block, 0), 1);
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_set_levels(&block, 3), 1);
    // Three levels have three bands each and one lowest band, 3 x 3 + 1 = 10, and one precinct
    // size for each of the 3 + 1 resolutions. The counts must agree with the levels before the
    // block is validated and reported complete.
    block.stepsize_count = 10;
    block.precinct_count = 4;
    int complete = 0;
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_validate(&block, 3, &complete), 1);
    ASSERT_EQ(complete, 1);
}

TEST_F(RenderApi, PelkaEncodeOnTheBoardGivesACodestreamCloseToThePicture)
{
    ASSERT_NO_FATAL_FAILURE(CommitHeapMemoryAndEncoder(mPath));
    qemrender_jpeg2000_codestream_param& block = mPath->jp2k->committed;
    QemLog::Capture capture;
    StartApi();
    // Ramps with a fine texture on top, so that every band carries detail;
    // a grey picture leaves both chroma components without any.
    const struct {
        const char* name;
        bool grey;
        int interlace;  // 0, or 12: two fields, the first on the even lines
        bool yuv;       // 4:2:2 (Cb Y Cr Y) in place of RGB
        bool raw4k;     // the twelve parts of the wide pictures' raw form (a frame only)
    } cases[] = {{"textured colour", false, 0, false, false},
                 {"grey", true, 0, false, false},
                 {"two fields", false, 12, false, false},
                 {"4:2:2 in two fields", false, 12, true, false},
                 {"RAW4K", false, 0, false, true}};
    int id = 12;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const bool grey = k.grey;
        // The block is shared with the running API thread. Changing it is possible here because
        // the buffer of the previous case has been collected and the next one is not issued yet.
        // The colour transform is off for 4:2:2, whose components differ in width.
        block.interlaced = k.interlace;
        block.subsampling = k.yuv ? 1 : 0;
        block.mctransform = k.yuv ? 0 : 1;
        const int fields = k.interlace ? 2 : 1;
        // Parts per field: one per component, Y and the two chroma
        // components together, or four channels of each component.
        const int per = k.raw4k ? 12 : k.yuv ? 2 : 3;
        const int bytesPerPixel = k.yuv ? 4 : 6;
        // The ramp stays below 2048 and the texture between 0 and 1400, so a sample is at most
        // 3447 and fits 12 bits. For grey the component index drops out of both terms, which makes
        // the three components equal. The function is used again below as the reference for the
        // decoded samples.
        auto sample = [grey](int x, int y, int c) {
            const int ramp = grey ? 0 : (c == 0 ? 30 * x : c == 1 ? 60 * y : 15 * (x + y)) % 2048;
            return ramp + static_cast<int>(700.0 * (1.0 + std::sin(1.7 * x + (grey ? 0 : c)) * std::cos(1.3 * y)));
        };
        // 16-bit words, the 12-bit values shifted up by 4: RGB, or Cb Y Cr Y
        // with chroma sample x / 2 of each pair.
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(96 * 48 * bytesPerPixel));
        // Writes one word, low byte first: sample(0, 0, 0) is 700 or 0x2BC, shifted 0x2BC0, stored
        // as C0 2B.
        auto put = [&picture](std::size_t at, int v) {
            picture[at] = static_cast<std::uint8_t>(v << 4);
            picture[at + 1] = static_cast<std::uint8_t>((v << 4) >> 8);
        };
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 96; ++x) {
                const std::size_t at = static_cast<std::size_t>(bytesPerPixel * (y * 96 + x));
                // Both chroma samples of a pixel pair are taken at x / 2, so chroma column x of
                // the decoded picture can later be compared with sample(x, y, c) without scaling.
                if (k.yuv) {
                    put(at, sample(x / 2, y, x % 2 == 0 ? 1 : 2));
                    put(at + 2, sample(x, y, 0));
                } else {
                    for (int c = 0; c < 3; ++c)
                        put(at + static_cast<std::size_t>(2 * c), sample(x, y, c));
                }
            }
        Frame* f = Add(id++, OPERATION_COPRO_PELKA_ENCODE_JP2K, picture);
        f->src->compression = 0;
        f->src->pitch = 96 * bytesPerPixel;
        f->src->videomode = k.yuv ? 0x49000000 : 0x490b0000;
        f->src->encode.mode = (k.interlace ? 0x10000 : 0) | (k.raw4k ? 2 : k.yuv ? 4 : 1);
        f->src->encode.count = per * fields;
        f->src->encode.total = per * fields * 0x8000;
        // A part has one region of 0x2000 and one of 0x6000, together the 0x8000 that total
        // counts. With three parts the first regions start at 0, 0x2000 and 0x4000, the second
        // ones at 0x6000, 0xC000 and 0x12000, and the last ends at 0x18000. With two fields the
        // table is twice as long.
        for (int i = 0; i < per * fields; ++i) {
            f->src->encode.offset1[i] = i * 0x2000;
            f->src->encode.size1[i] = 0x2000;
            f->src->encode.offset2[i] = per * fields * 0x2000 + i * 0x6000;
            f->src->encode.size2[i] = 0x6000;
        }
        // The job fetches the streams into the source's memory at the
        // regions' offsets; the download rounds the last region up to
        // 64 KiB.
        f->source.resize(static_cast<std::size_t>(per * fields) * 0x8000 + 0x10000);
        // The resize above can move the memory, so the address is taken again. In these cases it
        // makes the vector longer and leaves the picture at its start untouched. allocsize tells
        // the job how much it may write there; vbuffersize still describes the picture.
        f->src->vbufferaddr = f->source.data();
        f->src->allocsize = static_cast<std::int32_t>(f->source.size());
        f->dst->compression = QEMML_KIND_JPEG2000;
        Issue(f);
        ASSERT_EQ(Collect(1).size(), 1u);
        EXPECT_EQ(f->record->flushed, 0) << ::testing::PrintToString(LogLines())
                                         << ::testing::PrintToString(capture.CoreTexts());
        ASSERT_GT(f->dst->vbuffersize, 100);
        // One codestream, or one per field: the second after the first and
        // the gap; field f holds lines f, f + 2, ...
        double error = 0.0;
        // Errors are summed over both fields and the three components, so a case gets one figure
        // for the whole picture.
        int samples = 0;
        for (int field = 0; field < fields; ++field) {
            // Two fields share the destination: the first codestream starts at 0, the second at
            // length1 + gap. A frame has a single codestream of vbuffersize bytes, and the field
            // lengths are not looked at.
            const std::size_t at = field == 0 ? 0 : static_cast<std::size_t>(f->dst->fields.length1 + f->dst->fields.gap);
            const std::size_t bytes = fields == 1 ? static_cast<std::size_t>(f->dst->vbuffersize)
                                      : static_cast<std::size_t>(field == 0 ? f->dst->fields.length1
                                                                           : f->dst->fields.length2);
            jp2ktest::OpjPicture decoded;
            ASSERT_TRUE(jp2ktest::OpjDecode(f->dest.data() + at, bytes, &decoded))
                << field << ::testing::PrintToString(LogLines()) << ::testing::PrintToString(capture.CoreTexts());
            ASSERT_EQ(decoded.width, 96);
            ASSERT_EQ(decoded.height, 48 / fields);
            ASSERT_EQ(decoded.planes.size(), 3u);
            for (int c = 0; c < 3; ++c) {
                const int width = k.yuv && c > 0 ? 48 : 96;
                ASSERT_EQ(decoded.planes[static_cast<std::size_t>(c)].size(),
                          static_cast<std::size_t>(width * 48 / fields));
                for (int y = 0; y < 48 / fields; ++y)
                    for (int x = 0; x < width; ++x) {
                        const double d =
                            decoded.planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(y * width + x)] -
                            sample(x, fields * y + field, c);
                        error += d * d;
                        ++samples;
                    }
            }
        }
        // The signal-to-noise ratio against the 12-bit peak. The max and the small addend keep the
        // formula finite with no samples or no error; an exact match comes out at about 162 dB.
        // The limit of 60 dB stands for a mean square error near 16.8, about 4 steps of 4095.
        const double psnr = 10.0 * std::log10(4095.0 * 4095.0 / (error / std::max(samples, 1) + 1e-9));
        // The path's default steps are fine: close to lossless.
        EXPECT_GT(psnr, 60.0);
    }
}

// Pelka3 boards (type 31, device type 10) with a memory window of 1 MiB.
class RenderApiPelka3 : public RenderApi {
protected:
    // Profile is static because it runs before the base class is constructed, when there is no
    // object yet to call it on.
    RenderApiPelka3() : RenderApi(Profile()) {}
    static std::string Profile()
    {
        std::string profile = RenderPathProfile(31, 10);
        // The text with a space after "render" does not match the rendercap lines, and the video
        // board has no such line, so exactly the two render boards get a window. The replacement
        // begins with the searched text, so the search has to go on behind the whole insertion.
        const std::string from = "render = 1\n";
        const std::string to = "render = 1\nwindows = 1\nwindowsize = 0x100000\n";
        for (std::size_t at = profile.find(from); at != std::string::npos; at = profile.find(from, at + to.size()))
            profile.replace(at, from.size(), to);
        return profile;
    }
};

// A Pelka3 encode: the board codes the picture, whole or by fields, into
// streams of the "INTOP" form in its memory window, names them in a JPi
// reply, and the host's rate control makes the codestreams, which OpenJPEG
// decodes close to the picture.
TEST_F(RenderApiPelka3, EncodeOnTheBoardGivesCodestreamsCloseToThePicture)
{
    ASSERT_NO_FATAL_FAILURE(CommitHeapMemoryAndEncoder(mPath));
    qemrender_jpeg2000_codestream_param& block = mPath->jp2k->committed;
    QemLog::Capture capture;
    StartApi();
    auto sample = [](int x, int y, int c) {
        const int ramp = (c == 0 ? 30 * x : c == 1 ? 60 * y : 15 * (x + y)) % 2048;
        return ramp + static_cast<int>(700.0 * (1.0 + std::sin(1.7 * x + c) * std::cos(1.3 * y)));
    };
    // The picture is made once and serves both cases: coding by fields changes how its lines are
    // read, not the picture itself. Add copies it into the frame's own source.
    std::vector<std::uint8_t> picture(96 * 48 * 6);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = sample(x, y, c) << 4;
                picture[static_cast<std::size_t>(6 * (y * 96 + x) + 2 * c)] = static_cast<std::uint8_t>(v);
                picture[static_cast<std::size_t>(6 * (y * 96 + x) + 2 * c + 1)] = static_cast<std::uint8_t>(v >> 8);
            }
    const struct {
        const char* name;
        int interlace;
    } cases[] = {{"frame", 0}, {"two fields", 12}};
    int id = 30;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Changed between the jobs, while none is issued, and in step with the mode of the source
        // below; the field bit 0x10000 and the block's interlaced value have to describe the same
        // picture.
        block.interlaced = k.interlace;
        const int fields = k.interlace ? 2 : 1;
        Frame* f = Add(id++, OPERATION_COPRO_PELKA3_ENCODE_JP2K, picture);
        f->src->compression = 0;
        f->src->pitch = 96 * 6;
        f->src->encode.mode = 0x200 | (k.interlace ? 0x10000 : 0);
        // The count is one per field here, and no region offsets or sizes are filled in, unlike in
        // the Pelka encode above: the board's reply says where its streams are.
        f->src->encode.count = fields;
        f->dst->compression = QEMML_KIND_JPEG2000;
        Issue(f);
        ASSERT_EQ(Collect(1).size(), 1u);
        EXPECT_EQ(f->record->flushed, 0) << ::testing::PrintToString(LogLines())
                                         << ::testing::PrintToString(capture.CoreTexts());
        ASSERT_GT(f->dst->vbuffersize, 100) << ::testing::PrintToString(LogLines())
                                            << ::testing::PrintToString(capture.CoreTexts());
        double error = 0.0;
        int samples = 0;
        for (int field = 0; field < fields; ++field) {
            // As in the Pelka encode, the second field's codestream lies behind the first one and
            // the gap.
            const std::size_t at = field == 0 ? 0 : static_cast<std::size_t>(f->dst->fields.length1 + f->dst->fields.gap);
            const std::size_t bytes = fields == 1 ? static_cast<std::size_t>(f->dst->vbuffersize)
                                      : static_cast<std::size_t>(field == 0 ? f->dst->fields.length1
                                                                           : f->dst->fields.length2);
            jp2ktest::OpjPicture decoded;
            ASSERT_TRUE(jp2ktest::OpjDecode(f->dest.data() + at, bytes, &decoded)) << field;
            ASSERT_EQ(decoded.width, 96);
            ASSERT_EQ(decoded.height, 48 / fields);
            ASSERT_EQ(decoded.planes.size(), 3u);
            for (int y = 0; y < 48 / fields; ++y)
                for (int x = 0; x < 96; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // The reference line is counted in the picture, not in the field, so field
                        // 1 is held against the odd lines.
                        const double d =
                            decoded.planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(y * 96 + x)] -
                            sample(x, fields * y + field, c);
                        error += d * d;
                        ++samples;
                    }
        }
        const double psnr = 10.0 * std::log10(4095.0 * 4095.0 / (error / std::max(samples, 1) + 1e-9));
        EXPECT_GT(psnr, 60.0);
    }
}

TEST_F(RenderApi, ControlsChangeTheSpeedWhileEncodesRun)
{
    StartApi();
    std::vector<std::uint8_t> picture(96 * 48 * 6, 0x40);
    std::vector<Frame*> frames;
    for (int i = 0; i < 4; ++i) {
        Frame* f = Add(40 + i, OPERATION_COPRO_PELKA_ENCODE_JP2K, picture, i % 2);
        f->src->compression = 0;
        f->src->pitch = 96 * 6;
        f->src->encode.mode = 1;
        f->src->encode.count = 1;
        // One part with its second region right after the first: 0x8000 bytes from 0x8000 on.
        f->src->encode.total = 0x20000;
        f->src->encode.size1[0] = 0x8000;
        f->src->encode.offset2[0] = 0x8000;
        f->src->encode.size2[0] = 0x8000;
        f->dst->compression = QEMML_KIND_JPEG2000;
        frames.push_back(f);
        Issue(f);
    }
    // Collect is not used here, since it would wait between the takes; this loop has to change the
    // speed while jobs are under way and take finished buffers in the same breath.
    std::vector<qemml_bufferinfo*> done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int round = 0;
    while (done.size() < frames.size() && std::chrono::steady_clock::now() < deadline) {
        MLpv speed[] = {Pv(0xf340016, 0), PvEnd()};
        // Round 0 sets 1.0, round 1 sets 0.5, and so on in turn. The value read back is not
        // compared, because the speed control of a running encode may have changed it in between;
        // the calls just have to succeed.
        speed[0].value.real64 = (round++ % 2) ? 0.5 : 1.0;
        EXPECT_EQ(mlSetControls(mHandle, speed), ML_STATUS_NO_ERROR);
        MLpv get[] = {Pv(0xf340016, 0), PvEnd()};
        EXPECT_EQ(mlGetControls(mHandle, get), ML_STATUS_NO_ERROR);
        while (qemml_bufferinfo* b = renderapi_take_finished(mPath))
            done.push_back(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing is said about the coded result, as this path has no encoder block committed. The
    // test asks that the four buffers come back and that more than one round of controls went by
    // before they did.
    EXPECT_EQ(done.size(), frames.size());
    EXPECT_GT(round, 1);
}

TEST_F(RenderApi, FortyNinthJobWaitsForAFreeSlot)
{
    // Long enough that the first jobs are still on the boards while the other slots fill up; a job
    // that ended early would free its slot for the 49th.
    SimBoard::SetLatency(kIssueRequest, std::chrono::milliseconds(1500));
    StartApi();
    std::vector<Frame*> frames;
    for (int i = 0; i < 49; ++i) {
        frames.push_back(Add(1000 + i, OPERATION_COPRO_PELKA_DECODE_JP2K, Codestream(), i % 2));
        Issue(frames.back());
    }
    // A job whose state is not 0 has been taken into a slot. The API thread changes the states, so
    // they are read under its lock, and a single pass gives a count that belongs to one moment.
    auto taken = [&] {
        std::lock_guard<std::mutex> lock(mPath->jp2k->lock);
        int n = 0;
        for (Frame* f : frames)
            n += f->record->renderapi.jobs[0].state != 0 ? 1 : 0;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken() < 48 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> lock(mPath->jp2k->lock);
        // Slots go out in the order of issue: the 48th job (index 47) has one, the 49th (index 48)
        // still has the state it was issued with.
        EXPECT_EQ(frames.back()->record->renderapi.jobs[0].state, 0);
        EXPECT_NE(frames[47]->record->renderapi.jobs[0].state, 0);
    }
    // Ends the delay, so that slots come free and the waiting job can follow. The order of the 49
    // buffers must still be the order of issue.
    SimBoard::SetLatency(kIssueRequest, std::chrono::microseconds(0));
    const std::vector<qemml_bufferinfo*> done = Collect(frames.size(), 25);
    ASSERT_EQ(done.size(), frames.size()) << ::testing::PrintToString(LogLines());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(done[i]->bufferid, frames[i]->record->bufferid);
}

TEST_F(RenderApi, FlushedJobReleasesTheAllocationLock)
{
    Frame* f = Add(5, OPERATION_COPRO_PELKA_DECODE_JP2K, Codestream());
    qemml_jp2kstate* state = mPath->jp2k.get();
    // The lock holds the number of the owning slot plus one, so that 0 can mean free: slot 7 is
    // stored as 8. No API thread runs here, so the field can be set directly.
    state->alloclock = 7 + 1;
    // Cleared first, so that finding it set afterwards proves that this step signalled the
    // release. Without the signal, jobs waiting for the lock would not be woken.
    mPath->renderevents[QEMML_RENDEREVENT_LOCKFREE].Reset();
    f->record->flushed = 1;
    std::int32_t st = STATE_MALLOC_SOURCE;
    // Slot 7 is passed on purpose, the one recorded as owner above. The flushed mark must end the
    // job from the middle of an allocation state, going straight to STATE_COMPLETE with the
    // destination marked as failed.
    renderapi_jpeg2000(mPath, 0, 7, &st, f->record.get(), f->src, f->dst);
    EXPECT_EQ(state->alloclock, 0);
    EXPECT_TRUE(mPath->renderevents[QEMML_RENDEREVENT_LOCKFREE].IsSet());
    EXPECT_EQ(st, STATE_COMPLETE);
    EXPECT_EQ(f->dst->job.decodefailed, 1);
    // A state beyond the machine is refused.
    f->record->flushed = 0;
    st = 18;
    EXPECT_EQ(renderapi_jpeg2000(mPath, 0, 7, &st, f->record.get(), f->src, f->dst), QEMML_STEP_FAILED);
    EXPECT_TRUE(LogHas("QEMML-Error:renderapi_jpeg2000: unknown state 18"));
}

TEST_F(RenderApi, UploadGoesInChunksOfTwelveMegabytes)
{
    qemml_jp2kstate* st = mPath->jp2k.get();
    sv_handle* sv = mPath->renderdev[0].sv;
    ASSERT_NE(sv, nullptr);
    sv_render_handle* render = nullptr;
    ASSERT_EQ(sv_render_open(sv, &render), 0);
    // Two full chunks of 12 MiB and a rest of 6 MiB and 100 bytes, so the last chunk is neither
    // full nor a round size.
    std::vector<std::uint8_t> big(30 * 1024 * 1024 + 100);
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<std::uint8_t>(i >> 12);
    Frame* f = Add(3, OPERATION_COPRO_PELKA_DECODE_JP2K, {});
    // The frame was added with an empty source and now points at the large one. That vector must
    // outlive the transfer, which runs while this function waits.
    f->src->vbufferaddr = big.data();
    f->src->vbuffersize = static_cast<std::int32_t>(big.size());
    qemml_renderslot& slot = st->slots[5];
    sv_overlapped_dma_init(&slot.dma);
    // Stands in for what the API thread would set up: device 0, slot 5, and the open board
    // handles. MallocSource then has to come before Upload, which writes into the slot's board
    // buffer.
    Job job{mPath, st, 0, 5, &slot, f->record.get(), f->src, f->dst, sv, render};
    ASSERT_EQ(MallocSource(job), 0);
    std::vector<std::int32_t> steps;
    bool complete = false;
    // The bound turns an upload that makes no progress into a failed check in place of an endless
    // loop.
    for (int guard = 0; guard < 20 && !complete; ++guard) {
        const int r = Upload(job, &complete);
        ASSERT_NE(r, 2);
        // Noted right after the call and before the wait: the count already includes the chunk
        // just started. A result of 2 is a failure, and 1 means a transfer is under way whose
        // event must be awaited before the next call.
        steps.push_back(slot.transferred);
        if (r == 1)
            ASSERT_TRUE(slot.dma.overlapped.event.Wait(5000));
    }
    EXPECT_TRUE(complete);
    const std::int32_t mib = 1024 * 1024;
    // At least three, because the call that reports completion may add an entry without moving
    // more data.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], 12 * mib);
    EXPECT_EQ(steps[1], 24 * mib);
    EXPECT_EQ(steps[2], 30 * mib + 100);
    // The test frees what MallocSource allocated, since the job does not run on to its end. The
    // pointer in the slot is cleared because the slot belongs to the path, which lives longer than
    // this test's handle.
    EXPECT_EQ(sv_render_free(sv, render, slot.source), 0);
    slot.source = nullptr;
    EXPECT_EQ(sv_render_close(sv, render), 0);
}

TEST_F(RenderApi, CodestreamRegionsComeLastPartFirst)
{
    qemml_jp2kstate* st = mPath->jp2k.get();
    sv_handle* sv = mPath->renderdev[0].sv;
    sv_render_handle* render = nullptr;
    ASSERT_EQ(sv_render_open(sv, &render), 0);
    std::vector<std::uint8_t> host(6 * 0x10000, 0);
    Frame* f = Add(4, OPERATION_COPRO_PELKA_ENCODE_JP2K, {});
    f->src->vbufferaddr = host.data();
    f->src->allocsize = static_cast<std::int32_t>(host.size());
    qemml_encodelayout& e = f->src->encode;
    e.count = 3;
    // Three regions of 0x10000 from 0 on, then three from 0x30000 on, which fill the host memory
    // exactly. The sizes of the job are much smaller and all different, so they stand for streams
    // that fill part of their region.
    for (int i = 0; i < 3; ++i) {
        e.offset1[i] = i * 0x10000;
        e.size1[i] = 0x10000;
        e.offset2[i] = 0x30000 + i * 0x10000;
        e.size2[i] = 0x10000;
        f->src->job.size1[i] = 1000 + i;
        f->src->job.size2[i] = 2000 + i;
    }
    qemml_renderslot& slot = st->slots[6];
    sv_overlapped_dma_init(&slot.dma);
    Job job{mPath, st, 0, 6, &slot, f->record.get(), f->src, f->dst, sv, render};
    // The board buffer has the size of the host memory, so an offset in the layout is good on both
    // sides.
    const std::uint32_t d[10] = {64, 64, static_cast<std::uint32_t>(host.size()), 0};
    ASSERT_EQ(sv_render_malloc(sv, render, &slot.dest, 2, 40, d), 0);
    // The steps before the download are skipped, so its starting point is set by hand: the last of
    // the three parts, phase 1, nothing transferred.
    slot.phase = 1;
    slot.part = 2;
    slot.transferred = 0;
    std::vector<std::pair<int, int>> regions;
    bool complete = false;
    for (int guard = 0; guard < 20 && !complete; ++guard) {
        // The position before the call is kept to see whether the call started something. A call
        // that moved on is noted with the part and phase it left in the slot; the one that merely
        // reports completion is not.
        const int part = slot.part, phase = slot.phase, before = slot.transferred;
        const int r = DownloadCodestream(job, &complete);
        ASSERT_NE(r, 2);
        if (slot.part != part || slot.phase != phase || slot.transferred != before)
            if (!complete)
                regions.emplace_back(slot.part, slot.phase);
        if (r == 1)
            ASSERT_TRUE(slot.dma.overlapped.event.Wait(5000));
    }
    EXPECT_TRUE(complete);
    // The walk goes down from part 2 to part 0, and in each part phase 1 comes before phase 0,
    // which makes six transfers.
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
    EXPECT_EQ(regions, expected);
    EXPECT_EQ(sv_render_free(sv, render, slot.dest), 0);
    slot.dest = nullptr;
    EXPECT_EQ(sv_render_close(sv, render), 0);
}

TEST(RenderApiSteps, LutExpansion)
{
    std::vector<std::int32_t> table(4096);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 1024; ++i)
            table[static_cast<std::size_t>(1024 * c + i)] = (c + 1) * (i * i % 977) - 300;
    // Four tables of 4097 entries make the 16388 words of the output. The fill value makes entries
    // that ExpandLut leaves out show up in the checks.
    std::vector<std::int32_t> out(65552 / 4, 0x7f7f7f7f);
    ExpandLut(table.data(), out.data());
    for (int c = 0; c < 4; ++c) {
        const std::int32_t* in = table.data() + 1024 * c;
        const std::int32_t* o = out.data() + 4097 * c;
        // Each input step becomes four output steps, with the values between a and b weighted by
        // quarters. The division is by integers and cuts toward zero, which matters for the
        // negative entries: a = -300 and b = -299 give -300, -299, -299, -299. Index 1022 is the
        // last that has a successor.
        for (int i : {0, 1, 500, 1022}) {
            const std::int32_t a = in[i], b = in[i + 1];
            EXPECT_EQ(o[4 * i], a);
            EXPECT_EQ(o[4 * i + 1], (3 * a + b) / 4);
            EXPECT_EQ(o[4 * i + 2], (a + b) / 2);
            EXPECT_EQ(o[4 * i + 3], (3 * b + a) / 4);
        }
        // The last input has no successor to blend with, so its four entries and the extra 4097th
        // one repeat its value.
        for (int i = 4092; i <= 4096; ++i)
            EXPECT_EQ(o[i], in[1023]);
    }
}

TEST(RenderApiSteps, EncoderParametersTakeTheStepsByDecreasingLevel)
{
    qemrender_jpeg2000_codestream_param block{};
    qemrender_jpeg2000_codestream_param_init(&block, -1);
    // Distinct values, so that a word in the output tells which step it came from.
    for (int i = 0; i < 16; ++i)
        block.stepsizes[i] = 100 + i;
    block.levels = 5;
    block.cblk_width = 64;
    block.cblk_height = 32;
    block.mctransform = 1;
    block.wavelet = 2;
    std::uint8_t out[1136];
    EncoderParameters(block, 0.5, out);
    auto word = [&](std::size_t offset) {
        std::uint32_t v;
        // Copied byte by byte because the output is a plain byte array, which need not be aligned
        // for a 32-bit read.
        std::memcpy(&v, out + offset, 4);
        return v;
    };
    EXPECT_EQ(word(0), 0x50391u);
    EXPECT_EQ(word(16), 1u);
    EXPECT_EQ(word(28), 12u);
    EXPECT_EQ(word(32), 5u);
    EXPECT_EQ(word(44), 65536u);  // (1 / 0.5 - 1) in 16.16
    EXPECT_EQ(word(48), 2u);
    // The same checks hold for three tables, 360 bytes apart. Entry 0 is the step of the lowest
    // band, which stays in front while the levels behind it are turned round.
    for (std::size_t table : {128u, 488u, 848u}) {
        EXPECT_EQ(word(table), 100u);
        // Level 5 first: steps 13, 14, 15; then level 4: 10, 11, 12 ...
        const std::uint32_t expected[] = {113, 114, 115, 110, 111, 112, 107, 108, 109};
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(word(table + 4 + 4 * static_cast<std::size_t>(k)), expected[k]) << k;
        // Five levels give 1 + 3 x 5 = 16 steps in entries 0 to 15, so entry 16 is the first one
        // left at zero. Entry 19 holds that same number, 16.
        EXPECT_EQ(word(table + 4 * 16), 0u);
        EXPECT_EQ(word(table + 4 * 19), 16u);
    }
}

TEST_F(RenderApi, SpeedControlTable)
{
    qemml_jp2kstate* st = mPath->jp2k.get();
    Frame* f = Add(1, OPERATION_COPRO_PELKA_ENCODE_JP2K, Codestream());
    // No board handles are given: the speed control works on the path's counters and the job's
    // retries, not on the board. The device is 1, which picks the sent flag checked below.
    Job job{mPath, st, 1, 0, &st->slots[0], f->record.get(), f->src, f->dst, nullptr, nullptr};
    st->nominalspeed = 1.0;
    st->lowestspeed = 0.5;
    st->intermediatespeed = 0.75;
    st->upperlimit = 150;
    st->middlelimit = 50;
    // A counter of 150 brings the lowest speed, 60 lies above the middle limit and brings 0.75.
    // Recovery goes by steps: 0.5 to 0.75 at 10, 0.75 to 1.0 at 0. Retries act too: six force 0.5
    // and three 0.75, and lift the counter to 60 and 30; with one retry nothing changes.
    const struct {
        std::int32_t counter;
        double speed;
        std::int32_t retries;
        double expected;
        std::int32_t counterAfter;
    } cases[] = {
        {150, 1.0, 0, 0.5, 150},  {60, 1.0, 0, 0.75, 60},  {10, 0.5, 0, 0.75, 10},
        {0, 0.75, 0, 1.0, 0},     {10, 1.0, 6, 0.5, 60},   {10, 1.0, 3, 0.75, 30},
        {10, 1.0, 1, 1.0, 10},
    };
    for (const auto& c : cases) {
        st->errorcontrol = c.counter;
        st->renderspeed = c.speed;
        f->src->job.encoderetries = c.retries;
        // The flags are raised before each case, so a 0 afterwards comes from this call. A changed
        // speed clears the flag of the job's device; an unchanged one leaves it at 1, and the log
        // line then ends in "driverupdate".
        for (auto& flag : st->sent)
            flag = 1;
        ClearLog();
        EXPECT_DOUBLE_EQ(SpeedControl(job), c.expected) << c.counter << " " << c.speed;
        EXPECT_EQ(st->errorcontrol.load(), c.counterAfter);
        const bool changed = c.expected != c.speed;
        EXPECT_EQ(st->sent[1].load(), changed ? 0 : 1);
        char line[128];
        std::snprintf(line, sizeof line, "QEMML:errorhandling: errorctrl:%3d renderspeed:%f %s", c.counterAfter,
                      c.expected, changed ? "" : "driverupdate");
        EXPECT_TRUE(LogHas(line)) << line << ::testing::PrintToString(LogLines());
    }
}

}  // namespace

namespace {

// Runs the render thread alone. Issued jobs stay in the render API's list, as no API thread works
// on them, until FinishAll marks them done; the tests thus decide when a batch ends and can look
// at what the thread holds meanwhile.
class RenderStage : public RenderApi {
protected:
    // Posts a buffer into the decode ('r') or encode ('e') stage: one entry
    // of the executor kind from a source with the operation into a
    // destination (JPEG 2000 compressed for the encodes).
    qemml_bufferinfo* Post(std::int32_t id, int letter, std::int32_t executor, std::int32_t op)
    {
        qemml_bufferinfo* record = qemml_bufferinfo_new();
        record->bufferid = id;
        qemml_image* src = qemml_image_new(record);
        qemml_image* dst = qemml_image_new(record);
        src->coprooperation = op;
        dst->compression = letter == 'e' ? QEMML_KIND_JPEG2000 : 0;
        qemml_render& entry = record->renders[0];
        entry.executor = executor;
        entry.psource[0] = src;
        entry.pimagedest = dst;
        entry.sourcecount = 1;
        entry.inuse = 1;
        // The thread follows renderorder, so the single entry has to be listed there and counted
        // as well as marked in use.
        record->renderorder[0] = 0;
        record->renderordercount = 1;
        MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, id), PvEnd()};
        EXPECT_EQ(mlDIQueueSend(mPath->queues, QEMML_MESSAGE_BUFFERS, list, record, sizeof *record),
                  ML_STATUS_NO_ERROR);
        qemml_message* message = nullptr;
        MLpv* taken = nullptr;
        // The message just sent is taken back at once, because the record must know its message
        // and its list before the buffer moves on. This expects no other buffer in stage 'i', so
        // Post is called from the test's thread alone.
        qemml_buffer_take(mPath->queues, 'i', &message, nullptr, &taken, nullptr, nullptr);
        record->message = message;
        record->pv = taken;
        const char route[2] = {static_cast<char>(letter), 0};
        // The route is set before the buffer advances, since advancing reads it: a route of one
        // letter sends the buffer from 'i' directly to the stage under test.
        mlDIMessageSetRoute(message, route);
        qemml_buffer_advance(mPath->queues, 'i', message, QEMML_MESSAGE_BUFFERS);
        return record;
    }
    // The buffers held by the render API, oldest first.
    std::vector<qemml_bufferinfo*> Held()
    {
        std::vector<qemml_bufferinfo*> held;
        // The render thread appends to this list, so it is walked under the lock. The lock is not
        // recursive: Held must not be called by a caller that holds it already.
        std::lock_guard<std::mutex> lock(mPath->jp2k->lock);
        for (qemml_bufferinfo* b = mPath->jp2k->head; b; b = b->renderapi.next)
            held.push_back(b);
        return held;
    }
    bool WaitHeld(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits for an exact number, so it serves for a list that fills as well as for one that
        // drains to 0. The count is read once more at the end, after the loop or the deadline.
        while (Held().size() != count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Held().size() == count;
    }
    // Marks every held job done, as the render API thread would.
    void FinishAll()
    {
        {
            // The inner block gives the lock back before the event is set, so the render thread
            // that wakes up does not run into it.
            std::lock_guard<std::mutex> lock(mPath->jp2k->lock);
            for (qemml_bufferinfo* b = mPath->jp2k->head; b; b = b->renderapi.next)
                for (int j = 0; j < b->renderapi.jobcount; ++j)
                    b->renderapi.jobs[j].state = 2;
        }
        mPath->renderevents[QEMML_RENDEREVENT_JOBDONE].Set();
    }
    int Passed()
    {
        int n = 0;
        int type = 0;
        MLpv* list = nullptr;
        qemml_message* message = nullptr;
        // Empties stage 'x', which the buffers reach after the render stage, and notes the type
        // each one arrived with, in order. Advancing takes the message out of the stage; otherwise
        // the next take would meet it again.
        while (qemml_buffer_take(mPath->queues, 'x', &message, &type, &list, nullptr, nullptr) == 0) {
            ++n;
            mTypes.push_back(type);
            qemml_buffer_advance(mPath->queues, 'x', message, type);
        }
        return n;
    }
    bool WaitPassed(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // mPassed counts over the whole test, so callers give the total so far and not the number
        // since the last call. More buffers than asked for fail the check as well.
        while (mPassed < count && std::chrono::steady_clock::now() < deadline) {
            mPassed += Passed();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return mPassed == count;
    }
    int mPassed = 0;
    std::vector<int> mTypes;
};

TEST_F(RenderStage, DecodeBatchGoesFirstThenTheEncodes)
{
    StartRender();
    // A buffer without a decode entry passes at once; one whose decode
    // entry has no decode operation leaves the stage failed.
    Post(1, 'r', QEMML_EXEC_SOFTWARE, OPERATION_COPRO_KAKADU_DECODE_JP2K);
    Post(2, 'r', QEMML_EXEC_DECODE, OPERATION_COPRO_KAKADU_ENCODE_JP2K);
    ASSERT_TRUE(WaitPassed(2));
    EXPECT_TRUE(Held().empty());
    EXPECT_TRUE(LogHas("QEMML-Error:RenderThread(0) buffer 2 has no decode operation"));
    EXPECT_EQ(mTypes[1], ML_BUFFERS_FAILED);
    // With the thread stopped, the 32 buffers below are queued before it sees the first one.
    // Otherwise the size of the first batch would depend on how fast they are posted.
    StopThreads();

    ClearLog();
    for (int i = 0; i < 30; ++i)
        Post(100 + i, 'r', QEMML_EXEC_DECODE, OPERATION_COPRO_PELKA_DECODE_JP2K);
    Post(200, 'e', QEMML_EXEC_ENCODE, OPERATION_COPRO_PELKA_ENCODE_JP2K);
    Post(201, 'e', QEMML_EXEC_ENCODE, 0x12345);
    StartRender();
    // 26 decode buffers, then the thread waits for their jobs.
    ASSERT_TRUE(WaitHeld(26));
    // Of the 30 decodes with ids 100 to 129, the first 26 (100 to 125) are held and 126 to 129
    // still wait in the stage.
    EXPECT_EQ(mlDIQueueGetCount(mPath->queues, 'r'), 4);
    EXPECT_EQ(Held().back()->bufferid, 125);
    EXPECT_TRUE(LogHas("QEMML:RenderThread(0) renderapi_issue(OPERATION_COPRO_PELKA_DECODE_JP2K)"));
    FinishAll();
    // The encode buffers come next, then the rest of the decodes.
    ASSERT_TRUE(WaitPassed(2 + 26));
    // The encodes 200 and 201 overtake the four remaining decodes. Buffer 201 is issued although
    // its operation has no name, hence the "?" in the log.
    ASSERT_TRUE(WaitHeld(2));
    EXPECT_EQ(Held().front()->bufferid, 200);
    EXPECT_TRUE(LogHas("QEMML:RenderThread(0) renderapi_issue(?)"));
    // The encodes finish; they reach completion behind the four decodes
    // posted before them, which the thread takes next.
    FinishAll();
    ASSERT_TRUE(WaitHeld(4));
    EXPECT_EQ(Held().front()->bufferid, 126);
    FinishAll();
    // The two buffers of the first part, the 30 decodes and the two encodes: 34 in total. After
    // that the render API's list must be empty.
    ASSERT_TRUE(WaitPassed(2 + 32));
    EXPECT_TRUE(WaitHeld(0));
}

// A buffer whose job failed (the job marks it flushed in the path's flush
// generation) leaves the stage failed, never as coded; one the host flushed
// goes on for the later stages to cancel.
TEST_F(RenderStage, FailedJobsLeaveTheStageFailed)
{
    StartRender();
    qemml_bufferinfo* failed = Post(300, 'e', QEMML_EXEC_ENCODE, OPERATION_COPRO_PELKA_ENCODE_JP2K);
    qemml_bufferinfo* flushed = Post(301, 'e', QEMML_EXEC_ENCODE, OPERATION_COPRO_PELKA_ENCODE_JP2K);
    qemml_bufferinfo* coded = Post(302, 'e', QEMML_EXEC_ENCODE, OPERATION_COPRO_PELKA_ENCODE_JP2K);
    ASSERT_TRUE(WaitHeld(3));
    {
        // The marks are set while the three buffers are held, under the lock that guards them, and
        // before FinishAll lets the render thread take them.
        std::lock_guard<std::mutex> lock(mPath->jp2k->lock);
        failed->flushed = 1;
        flushed->flushed = 1;
        // What tells the two marked buffers apart is the generation: the failed one still has the
        // path's current value, this one an older value, as if the host had flushed since it was
        // sent. It goes on as an ordinary buffer message.
        flushed->flushgeneration = mPath->flushgeneration.load() - 1;
    }
    (void)coded;
    FinishAll();
    ASSERT_TRUE(WaitPassed(3));
    // The three types in the order of posting: the failed buffer alone changes its type.
    EXPECT_EQ(mTypes, (std::vector<int>{ML_BUFFERS_FAILED, QEMML_MESSAGE_BUFFERS, QEMML_MESSAGE_BUFFERS}));
}

}  // namespace

namespace {

// A Ticker of the render profile's video board.
class Clock {
public:
    // The profile sets the boards' clock to manual, so time on the video board advances through
    // these ticks and playback would stand still without them. The thread reads mStop from its
    // first turn on, so mStop has to be declared before mThread.
    Clock()
        : mThread([this] {
              while (!mStop.load()) {
                  SimBoard::Tick("QEMDriver2");
                  std::this_thread::sleep_for(std::chrono::milliseconds(3));
              }
          })
    {
    }
    ~Clock()
    {
        // The flag comes before the join, which waits for the loop to see it; a std::thread
        // destroyed while joinable would end the program.
        mStop.store(true);
        mThread.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// Sends one compressed output buffer and waits for its reply; the board's
// played pictures are returned.
struct Played {
    // Stays 0 if no reply comes before the deadline.
    MLint32 type = 0;
    std::vector<qemboard::PlayedBuffer> pictures;
    // The whole image of the last buffer that output queue 0 played.
    std::vector<std::uint8_t> last;
};

Played SendCompressed(const std::vector<std::uint8_t>& cs, int reduction)
{
    Played result;
    // The board's list of played buffers goes on over several calls, so its length now marks where
    // this call's entries begin.
    const std::size_t before = SimBoard::Played("QEMDriver2").size();
    SimBoard::KeepPlayedPictures("QEMDriver2", true);
    MLopenid handle = 0;
    EXPECT_EQ(mlOpen(0x4030100000000000LL, nullptr, &handle), ML_STATUS_NO_ERROR);
    InstallLog(handle);
    MLpv controls[] = {Pv(0xf352012, reduction), PvEnd()};
    // Set before the transfer begins, so that the buffer below is planned with this reduction.
    EXPECT_EQ(mlSetControls(handle, controls), ML_STATUS_NO_ERROR);
    {
        // Ticks run from before the transfer until after its end, and stop at the close of this
        // block, before the played pictures are read and the path is closed.
        Clock clock;
        EXPECT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
        // A writable copy that lives until the transfer has ended, because the library is given
        // its address and not its content.
        std::vector<std::uint8_t> bytes = cs;
        MLpv out[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, bytes.data(), static_cast<MLint32>(bytes.size()),
                                static_cast<MLint32>(bytes.size())),
                      Pv(ML_IMAGE_COMPRESSION_INT32, 0x400103), Pv64(ML_VIDEO_MSC_INT64, 0), PvEnd()};
        EXPECT_EQ(mlSendBuffers(handle, out), ML_STATUS_NO_ERROR);
        MLpv* reply = nullptr;
        bool replied = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A receive without success is taken as "nothing yet" and tried again until the deadline.
        while (!replied && std::chrono::steady_clock::now() < deadline) {
            replied = mlReceiveMessage(handle, &result.type, &reply) == ML_STATUS_NO_ERROR;
            if (!replied)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(replied);
        EXPECT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
    }
    // Read while the board still keeps its pictures, before the keeping is turned off.
    result.last = SimBoard::LastPlayedPicture("QEMDriver2", 0);
    SimBoard::KeepPlayedPictures("QEMDriver2", false);
    const std::vector<qemboard::PlayedBuffer> all = SimBoard::Played("QEMDriver2");
    for (std::size_t i = before; i < all.size(); ++i) {
        // Entries of other queues are left out, as the single output buffer is played on queue 0.
        if (all[i].queue == 0)
            result.pictures.push_back(all[i]);
    }
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
    return result;
}

TEST(RenderTransfer, CompressedOutputBuffersAreDecodedByTheBoardAndPlayed)
{
    ScopedLibrary library(RenderPathProfile());
    ASSERT_TRUE(library.Loaded()) << library.Error();
    const struct {
        const char* name;
        int width, height, resolutions, rsiz, reduction;
    } cases[] = {
        {"2K cinema", 2048, 1080, 6, 0, 0},
        {"4K cinema, one level discarded", 4096, 2160, 7, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jp2ktest::OpjOptions o;
        o.width = c.width;
        o.height = c.height;
        o.resolutions = c.resolutions;
        o.rsiz = c.rsiz;
        o.precincts = true;
        o.progression = 4;
        // The 2K picture is split into tile parts by component, the one with a nonzero rsiz is
        // not.
        o.tileParts = c.rsiz ? 0 : 'C';
        o.flat = true;
        const std::vector<std::uint8_t> cs = jp2ktest::OpjEncode(o);
        ASSERT_FALSE(cs.empty());
        ClearLog();
        const Played played = SendCompressed(cs, c.reduction);
        if (c.reduction > 0) {
            // The board would decode at 2K; the scale back to 4K is a step
            // of the processing framework stage, which cannot run on a path
            // opened without the host's memory manager: the buffer is
            // refused at planning, the missing open option named, before
            // any board job.
            EXPECT_NE(played.type, ML_BUFFERS_COMPLETE);
            EXPECT_TRUE(LogHasPart("needs the processing framework stage, which works in the host's memory "
                                   "manager; the path was opened without ML_OPEN_QEM_MEMORY_VERSION_INT32 (2)"))
                << ::testing::PrintToString(LogLines());
            EXPECT_FALSE(LogHasPart("renderapi_issue("));
            continue;
        }
        EXPECT_TRUE(LogHas("QEMML:RenderThread(0) renderapi_issue(OPERATION_COPRO_PELKA_DECODE_JP2K)"))
            << ::testing::PrintToString(LogLines());
        EXPECT_EQ(played.type, ML_BUFFERS_COMPLETE) << ::testing::PrintToString(LogLines());
        // The board plays the picture at least once (again while nothing
        // follows it): OpenJPEG's decode of the same codestream in the
        // buffer's 12-bit RGB layout.
        ASSERT_GE(played.pictures.size(), 1u);
        const std::vector<std::uint8_t> reference = Reference(cs, 12);
        // Three samples of 12 bits take 4.5 bytes a pixel, 9216 bytes a line. That is a multiple
        // of 4, so the lines have no padding and the size is exactly width x height x 9 / 2.
        ASSERT_EQ(reference.size(), 2048u * 1080 * 9 / 2);
        // The kept image is the whole buffer and may be longer than the picture, so the comparison
        // covers the reference's length from the start.
        ASSERT_GE(played.last.size(), reference.size());
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.last.begin()));
    }
}

// A Pelka3 board (type 31, device type 10) is given the codestream in its
// direct form (the whole codestream, padded to 512-byte units, with one
// tile-part item) and decodes it as OpenJPEG does.
TEST(RenderTransfer, APelka3BoardDecodesTheDirectForm)
{
    ScopedLibrary library(RenderPathProfile(31, 10));
    ASSERT_TRUE(library.Loaded()) << library.Error();
    jp2ktest::OpjOptions o;
    o.width = 2048;
    o.height = 1080;
    o.resolutions = 6;
    o.precincts = true;
    o.progression = 4;
    o.tileParts = 'C';
    o.flat = true;
    const std::vector<std::uint8_t> cs = jp2ktest::OpjEncode(o);
    ASSERT_FALSE(cs.empty());
    ClearLog();
    // No reduction: the board decodes at the full size, so the reference can be compared directly.
    const Played played = SendCompressed(cs, 0);
    EXPECT_EQ(played.type, ML_BUFFERS_COMPLETE) << ::testing::PrintToString(LogLines());
    // The board decoded into the destination in host memory: the buffer
    // plays OpenJPEG's decode in its 12-bit RGB layout.
    ASSERT_GE(played.pictures.size(), 1u);
    const std::vector<std::uint8_t> reference = Reference(cs, 12);
    ASSERT_GE(played.last.size(), reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.last.begin()));
    // The board read the tile part of the direct form.
    const std::vector<std::string> lists = SimBoard::RenderLog("QEMDriver0");
    // The board's log is checked for an entry first, since back() on an empty vector is undefined.
    // The last entry belongs to this decode, the one job that the test sent.
    ASSERT_FALSE(lists.empty());
    EXPECT_NE(lists.back().find("DSI"), std::string::npos) << lists.back();
}

}  // namespace
