// The driver stage driven pass by pass: the order of the driver states and
// of completions, the board type 28 chain, the retrace event and bad states;
// the driver buffer operations on single records; the DMA chunks and the
// driver log lines.
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_header.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/tests/QemmlDriverSupport.h"

#include "platform/board/SimBoard.h"
#include "render/QemRenderPrimaryCC.h"
#include "render/qemrender.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace qemmltest;
using qemboard::SimBoard;

// The requests with this code in the trace, and the word at offset of each.
std::vector<std::uint32_t> Words(std::uint32_t code, std::uint32_t offset, std::uint32_t subcode = UINT32_MAX)
{
    std::vector<std::uint32_t> words;
    for (const qemboard::TraceEntry& e : SimBoard::Trace()) {
        if (e.code != code || (subcode != UINT32_MAX && e.subcode != subcode))
            continue;
        std::uint32_t w = 0;
        std::memcpy(&w, e.request.data() + offset, 4);
        words.push_back(w);
    }
    return words;
}

// Host memory whose last byte is followed by an inaccessible page.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mPages = (bytes + page - 1) / page + 1;
        mBase = static_cast<std::uint8_t*>(
            mmap(nullptr, mPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(mBase + (mPages - 1) * page, page, PROT_NONE);
        mData = mBase + (mPages - 1) * page - bytes;
        mSize = mPages * page;
    }
    ~GuardedBuffer() { munmap(mBase, mSize); }
    std::uint8_t* Data() const { return mData; }

private:
    std::uint8_t* mBase = nullptr;
    std::uint8_t* mData = nullptr;
    std::size_t mPages = 0;
    std::size_t mSize = 0;
};

class QemmlDriver : public DriverStage {};

// 16 MiB of board memory.
class QemmlDriverSmall : public DriverStage {
protected:
    QemmlDriverSmall() : DriverStage(DriverProfile(0x1000000)) {}
};

MLopenid Handle(qemml_path* path)
{
    return static_cast<MLopenid>(reinterpret_cast<std::intptr_t>(path));
}

TEST_F(QemmlDriverSmall, AllocationWaitsInOrderAndCompletionsAreNeverReordered)
{
    // 16 MiB of board memory: the 12 MiB picture of the second record fits
    // only once the first record has given its buffers back.
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    qemml_bufferinfo* r1 = Post(path, 4 << 20);
    qemml_bufferinfo* r2 = Post(path, 12 << 20);
    qemml_bufferinfo* r3 = Post(path, 4096);
    ASSERT_TRUE(r1 && r2 && r3);
    SimBoard::SetTrace(true);
    Pass(path);
    // Two buffers of the first record, the refused one of the second; the
    // third does not try in the same pass.
    EXPECT_EQ(Words(86, 28, 3), (std::vector<std::uint32_t>{4 << 20, 4096, 12 << 20}));
    EXPECT_EQ(r1->driverstate, QEMML_DRIVER_DMA2CARDREADY);
    EXPECT_EQ(r2->driverstate, QEMML_DRIVER_MALLOC);
    EXPECT_EQ(r3->driverstate, QEMML_DRIVER_MALLOC);
    EXPECT_TRUE(LogHas("QEMML:DriverThread(bufferid:" + std::to_string(r1->bufferid) +
                       ") state:dma2cardissue error:0"));
    const std::vector<std::int32_t> ids = {r1->bufferid, r2->bufferid, r3->bufferid};

    std::vector<int> received;
    for (int pass = 0; pass < 16 && received.size() < 3; ++pass) {
        Pass(path);
        Tick();
        for (int type : Received(path))
            received.push_back(type);
    }
    EXPECT_EQ(received, (std::vector<int>{ML_BUFFERS_COMPLETE, ML_BUFFERS_COMPLETE, ML_BUFFERS_COMPLETE}));
    EXPECT_EQ(mReceivedIds, ids);
    std::vector<std::uint32_t> played;
    for (const qemboard::PlayedBuffer& p : SimBoard::Played(kBoardDevice))
        played.push_back(p.bufferNumber);
    EXPECT_EQ(played.size(), 3u);
    EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
}

TEST_F(QemmlDriver, AFinishedRecordWaitsInReadyForAnOlderOne)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    qemml_bufferinfo* older = Post(path, 4096);
    qemml_bufferinfo* newer = Post(path, 4096);
    Pass(path);
    Pass(path);
    ASSERT_EQ(older->driverstate, QEMML_DRIVER_PENDING);
    ASSERT_EQ(newer->driverstate, QEMML_DRIVER_PENDING);
    // The older record still waits for an audio buffer the board never
    // answers; the newer one finishes.
    older->audiocookie = 0x7fffffff;
    for (int k = 0; k < 4; ++k) {
        Tick();
        Pass(path);
    }
    EXPECT_EQ(older->driverstate, QEMML_DRIVER_PENDING);
    EXPECT_EQ(newer->driverstate, QEMML_DRIVER_READY);
    EXPECT_TRUE(Received(path).empty());
    older->audiocookie = 0;
    older->driverstate = QEMML_DRIVER_ERROR;
    Pass(path);
    EXPECT_EQ(Received(path), (std::vector<int>{ML_BUFFERS_FAILED, ML_BUFFERS_COMPLETE}));
}

TEST_F(QemmlDriver, BadStatesEndAsErrors)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    for (std::uint32_t state : {15u, 19u, 1000u}) {
        qemml_bufferinfo* record = Post(path, 4096);
        qemml_driver_collect(path);
        record->driverstate = state;
        Pass(path);
        EXPECT_TRUE(LogHas("QEMML-Error:DriverThread: state = " + std::to_string(state))) << state;
        EXPECT_EQ(Received(path), std::vector<int>{ML_BUFFERS_FAILED}) << state;
    }
    EXPECT_STREQ(qemml_driverstate_name(15), "free");
    EXPECT_STREQ(qemml_driverstate_name(19), "?");
}

class QemmlDriver28 : public DriverStage {
protected:
    QemmlDriver28() : DriverStage(DriverProfile(0x1000000, 28)) {}
};

TEST_F(QemmlDriver28, ProcessingIoAndOverlayGroupsEachTakeOneRoundTrip)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    // Entries: processing (output kind 0), I/O (kind 1), overlay.
    auto post = [&](bool overlay) {
        qemml_bufferinfo* record = Post(path, 4096);
        for (int e = 1; e < (overlay ? 3 : 2); ++e) {
            qemml_render& entry = record->renders[e];
            entry = record->renders[0];
            entry.psource[0] = qemml_image_copy(record, record->renders[0].psource[0]);
            entry.psource[0]->pcf.boardvalue = 0;
            entry.pimagedest = qemml_image_copy(record, record->renders[0].pimagedest);
            record->renderorder[record->renderordercount++] = e;
        }
        record->renders[1].outputkind = 1;
        if (overlay)
            record->renders[2].overlay = 1;
        return record;
    };
    qemml_bufferinfo* full = post(true);
    std::vector<std::uint32_t> states;
    for (int pass = 0; pass < 12 && full->driverstate != QEMML_DRIVER_READY; ++pass) {
        Pass(path);
        if (states.empty() || states.back() != full->driverstate)
            states.push_back(full->driverstate);
        Tick();
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{3, 8, 9, 10, 11, 12, 13, 14, 18}));
    EXPECT_TRUE(LogHas("QEMML:DriverThread(bufferid:" + std::to_string(full->bufferid) +
                       ") state:tulm_overlay_issue error:0"));
    Received(path);

    qemml_bufferinfo* plain = post(false);
    states.clear();
    for (int pass = 0; pass < 12 && plain->driverstate != QEMML_DRIVER_READY; ++pass) {
        Pass(path);
        if (states.empty() || states.back() != plain->driverstate)
            states.push_back(plain->driverstate);
        Tick();
    }
    // Without overlay entries the record goes from 11 straight on to 13.
    EXPECT_EQ(states, (std::vector<std::uint32_t>{3, 8, 9, 10, 11, 14, 18}));
}

TEST_F(QemmlDriver, OneRetraceEventPerVerticalSync)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    {
        std::lock_guard lock(path->controllock);
        path->params.events[2] = 1;  // ML_EVENT_VIDEO_VERTICAL_RETRACE enabled
    }
    const std::uint64_t before = SimBoard::Msc(kBoardDevice);
    for (int k = 0; k < 3; ++k) {
        std::thread sync([&] { qemml_driver_sync(path, &mBudget); });
        // The sync wait is pending until the board's next vertical sync.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SimBoard::Counters().pendingRequests < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        Tick();
        sync.join();
    }
    std::vector<MLint64> mscs;
    int type = 0;
    MLpv* reply = nullptr;
    while (mlReceiveMessage(Handle(path), &type, &reply) == ML_STATUS_NO_ERROR) {
        EXPECT_EQ(type, ML_EVENT_VIDEO_VERTICAL_RETRACE);
        EXPECT_EQ(reply[0].param, ML_VIDEO_UST_INT64);
        EXPECT_EQ(reply[1].param, ML_VIDEO_MSC_INT64);
        mscs.push_back(reply[1].value.int64);
    }
    EXPECT_EQ(mscs, (std::vector<MLint64>{static_cast<MLint64>(before + 1), static_cast<MLint64>(before + 2),
                                          static_cast<MLint64>(before + 3)}));
    // No buffer was queued: the budget is the whole queue.
    EXPECT_EQ(mBudget.records, 15);
    EXPECT_EQ(mBudget.calls, 150);
}

// --- driver buffer operations ---------------------------------------------------------

TEST_F(QemmlDriverSmall, BufferOperationCases)
{
    qemml_path* output = Open(kBoardOutput);
    qemml_path* input = Open(kBoardInput);
    ASSERT_TRUE(output && input);

    // Audio is kept at a frame rate with an audio cadence, dropped at others.
    for (const auto& [fps, kept] : std::vector<std::pair<int, bool>>{{29, false}, {30, true}, {25, true}, {23, false}}) {
        qemml_bufferinfo record;
        record.audiodata = this;
        output->driver.fps = fps;
        qemml_buffer_ratecheck(output, &record);
        EXPECT_EQ(record.audiodata != nullptr, kept) << fps;
    }

    // Board memory runs out halfway: the buffers had stay, the rest follows.
    {
        qemml_bufferinfo* record = Post(output, 4 << 20, 2);
        qemml_driver_collect(output);
        ASSERT_EQ(qemml_buffer_prepare_malloc(output, record), 0);
        std::uint64_t address = 0, handle = 0;
        std::uint32_t board = 0;
        ASSERT_EQ(sv_queue_malloc(output->sv, output->videoqueue, SV_QUEUE_BUFFER_VIDEO, 10 << 20, &address, &board,
                                  &handle),
                  SV_OK);
        SimBoard::SetTrace(true);
        SimBoard::ClearTrace();
        EXPECT_EQ(qemml_buffer_malloc(output, record), SV_ERROR_NOTREADY);
        EXPECT_NE(record->allocations[0].address, nullptr);
        EXPECT_EQ(record->allocations[1].address, nullptr);
        ASSERT_EQ(sv_queue_free(output->sv, output->videoqueue, handle), SV_OK);
        SimBoard::ClearTrace();
        EXPECT_EQ(qemml_buffer_malloc(output, record), 0);
        EXPECT_EQ(Words(86, 28, 3), (std::vector<std::uint32_t>{4 << 20, 4096}));
        EXPECT_EQ(record->renders[0].psource[1]->pcf.boardvalue, record->allocations[1].boardvalue);
        EXPECT_EQ(qemml_buffer_free(output, record), 0);
        EXPECT_EQ(qemml_buffer_free(output, record), 0);
        record->driverstate = QEMML_DRIVER_READY;
        Pass(output);
        Received(output);
    }

    // A 16400-byte LUT: four channels of 1025 entries, uploaded as 16384
    // bytes; the channel end values are the 1025th words.
    {
        qemml_bufferinfo* record = Post(output, 4096);
        qemml_driver_collect(output);
        std::vector<std::uint32_t> lut(4100);
        for (std::size_t k = 0; k < lut.size(); ++k)
            lut[k] = static_cast<std::uint32_t>(k * 7 + 1);
        qemml_image* image = record->renders[0].psource[0];
        image->flags |= QEMML_IMAGE_LUT;
        image->lut.table = lut.data();
        image->lut.tablebytes = 16400;
        ASSERT_EQ(qemml_buffer_prepare_malloc(output, record), 0);
        ASSERT_EQ(qemml_buffer_malloc(output, record), 0);
        ASSERT_EQ(qemml_buffer_dmatocard(output, record), 0);
        std::uint64_t size = 0;
        const std::uint8_t* memory = SimBoard::Memory(kBoardDevice, &size);
        const auto* window = reinterpret_cast<const std::uint32_t*>(memory + image->pcf.lutboardvalue);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(window[c * 1024], lut[static_cast<std::size_t>(c) * 1025]);
            EXPECT_EQ(window[c * 1024 + 1023], lut[static_cast<std::size_t>(c) * 1025 + 1023]);
            EXPECT_EQ(image->pcf.lutends[c], lut[static_cast<std::size_t>(c) * 1025 + 1024]);
        }
        record->driverstate = QEMML_DRIVER_DMA2CARDREADY;
        for (int k = 0; k < 6 && record->driverstate != QEMML_DRIVER_READY; ++k) {
            Pass(output);
            Tick();
        }
        EXPECT_EQ(Received(output), std::vector<int>{ML_BUFFERS_COMPLETE});
    }

    // A primary correction: its board LUT is built by the render library in
    // the board window (four channels of 4096 entries), its matrix goes to
    // the image, and the image then carries a matrix and a LUT.
    {
        qemml_bufferinfo* record = Post(output, 4096);
        qemml_driver_collect(output);
        qemml_image* image = record->renders[0].psource[0];
        image->flags |= QEMML_IMAGE_PRIMARY;
        image->colourcode = 0;
        image->primary.values[10] = 1.0;  // gamma red, green, blue
        image->primary.values[11] = 0.8;
        image->primary.values[12] = 1.25;
        image->primary.values[13] = 0.5;  // gain red
        ASSERT_EQ(qemml_buffer_prepare_malloc(output, record), 0);
        ASSERT_EQ(image->pcf.lutsize, 65536);
        ASSERT_EQ(qemml_buffer_malloc(output, record), 0);
        ASSERT_EQ(qemml_buffer_dmatocard(output, record), 0);

        QemRenderPrimaryCCParams params{};
        params.colorstandard = qemrender_colorstandard(0);
        params.gamma_red = 1.0;
        params.gamma_green = 0.8;
        params.gamma_blue = 1.25;
        params.gain_red = 0.5;
        std::vector<std::uint32_t> curves(4 * 4096);
        float matrix[14] = {};
        qemrender_primarycc_lut(&params, nullptr, nullptr, nullptr, 0, matrix, curves.data(), 4096);
        std::uint64_t size = 0;
        const std::uint8_t* memory = SimBoard::Memory(kBoardDevice, &size);
        const auto* window = reinterpret_cast<const std::uint32_t*>(memory + image->pcf.lutboardvalue);
        EXPECT_TRUE(std::equal(curves.begin(), curves.end(), window));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(image->pcf.lutends[c], curves[static_cast<std::size_t>(c) * 4096 + 4095]);
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(image->matrix[k], matrix[k]) << k;
        EXPECT_EQ(image->flags & (QEMML_IMAGE_MATRIX | QEMML_IMAGE_LUT), QEMML_IMAGE_MATRIX | QEMML_IMAGE_LUT);
        // Gamma shapes the curves: green and blue differ from red.
        EXPECT_NE(window[4096 + 2048], window[2048]);
        record->driverstate = QEMML_DRIVER_DMA2CARDREADY;
        for (int k = 0; k < 6 && record->driverstate != QEMML_DRIVER_READY; ++k) {
            Pass(output);
            Tick();
        }
        EXPECT_EQ(Received(output), std::vector<int>{ML_BUFFERS_COMPLETE});
    }

    // An unknown frame type fails the issue with 35, naming the frame type.
    {
        qemml_bufferinfo* record = Post(output, 4096);
        record->renders[0].psource[0]->frametype = 9;
        for (int k = 0; k < 3; ++k)
            Pass(output);
        EXPECT_TRUE(LogHasPart("qemml_buffer_issue(" + std::to_string(record->bufferid) +
                               "): ML_IMAGE_FRAMETYPE = 9 unknown"));
        EXPECT_EQ(Received(output), std::vector<int>{ML_BUFFERS_FAILED});
    }

    // Input audio result 116 zeroes the audio and does not fail the record.
    {
        std::vector<std::uint8_t> audio(1024, 0x5a);
        qemml_bufferinfo* record = Post(input, 4096);
        record->audiodata = audio.data();
        record->audiolength = 1024;
        input->driver.fps = 25;
        SimBoard::InjectResult(88, 116, 1);
        for (int k = 0; k < 6 && record->driverstate != QEMML_DRIVER_READY; ++k) {
            Pass(input);
            Tick();
        }
        EXPECT_EQ(record->driverstate, QEMML_DRIVER_READY);
        EXPECT_EQ(record->audioresult, 116);
        EXPECT_EQ(std::count(audio.begin(), audio.end(), 0), 1024);
        EXPECT_EQ(Received(input), std::vector<int>{ML_BUFFERS_COMPLETE});
    }

    // The 96th entry of the allocation list fails the preparation with 2.
    {
        qemml_bufferinfo record;
        record.bufferid = 96;
        std::vector<std::uint8_t> data(64);
        for (int e = 0; e < QEMML_RENDERS; ++e) {
            qemml_render& entry = record.renders[e];
            for (int s = 0; s < 2; ++s) {
                qemml_image& image = record.images[2 * e + s];
                image.vbufferaddr = data.data();
                image.vbuffersize = 64;
                entry.psource[s] = &image;
            }
            entry.sourcecount = 2;
            entry.inuse = 1;
            entry.executor = QEMML_EXEC_DRIVER;
            record.renderorder[e] = e;
        }
        record.imagecount = QEMML_IMAGES;
        record.renderordercount = QEMML_RENDERS;
        EXPECT_EQ(qemml_buffer_prepare_malloc(output, &record), SV_ERROR_MALLOC);
        EXPECT_EQ(record.allocationcount, QEMML_ALLOCATIONS);
        EXPECT_TRUE(LogHasPart("qemml_buffer_prepare_malloc(000096): res = 2"));
    }
}

// --- DMA ----------------------------------------------------------------------------------

TEST_F(QemmlDriver, UploadsRunInChunksOfFourThenSixteenMebibytes)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    sv_overlapped_dma completions[2];
    ASSERT_TRUE(sv_overlapped_dma_init(&completions[0]) && sv_overlapped_dma_init(&completions[1]));
    std::uint64_t size = 0;
    const std::uint8_t* memory = SimBoard::Memory(kBoardDevice, &size);
    struct Case {
        std::int32_t bytes;
        std::vector<std::uint32_t> chunks;  // bytes of the requests, in order
    };
    const Case cases[] = {
        {10 << 20, {4 << 20, 6 << 20}},
        {40 << 20, {4 << 20, 16 << 20, 16 << 20, 4 << 20}},
        // The exact length: a partial last unit goes through the driver
        // layer's own buffer, never past the host's.
        {1000, {256, 768}},
    };
    for (const Case& c : cases) {
        GuardedBuffer host(static_cast<std::size_t>(c.bytes));
        for (std::int32_t k = 0; k < c.bytes; ++k)
            host.Data()[k] = static_cast<std::uint8_t>(k * 13 + 5);
        qemml_bufferinfo record;
        qemml_image& image = record.images[0];
        image.vbufferaddr = host.Data();
        image.vbuffersize = c.bytes;
        image.transfermarks = 1;
        image.pcf.boardvalue = 0x100000;
        image.pcf.boardsize = c.bytes;
        record.renders[0] = qemml_render();
        record.renders[0].psource[0] = &image;
        record.renders[0].sourcecount = 1;
        record.renders[0].inuse = 1;
        record.renders[0].executor = QEMML_EXEC_DRIVER;
        record.renderordercount = 1;
        SimBoard::SetTrace(true);
        SimBoard::ClearTrace();
        qemml_dmathread_dma2card(path, &record, completions);
        EXPECT_EQ(Words(77, 24), c.chunks) << c.bytes;
        EXPECT_EQ(record.dmaresult[1], 0);
        EXPECT_EQ(std::memcmp(memory + 0x100000, host.Data(), static_cast<std::size_t>(c.bytes)), 0) << c.bytes;
    }

    // A failed chunk fails the record.
    qemml_bufferinfo record;
    std::vector<std::uint8_t> data(8 << 20);
    record.images[0].vbufferaddr = data.data();
    record.images[0].vbuffersize = 8 << 20;
    record.images[0].transfermarks = 1;
    record.images[0].pcf.boardvalue = static_cast<std::uint32_t>(size - (4 << 20));
    record.images[0].pcf.boardsize = 8 << 20;
    record.renders[0].psource[0] = &record.images[0];
    record.renders[0].sourcecount = 1;
    record.renders[0].inuse = 1;
    record.renders[0].executor = QEMML_EXEC_DRIVER;
    record.renderordercount = 1;
    qemml_dmathread_dma2card(path, &record, completions);
    EXPECT_EQ(record.dmaresult[1], SV_ERROR_PARAMETER);
    EXPECT_TRUE(LogHasPart("qemml_dmathread_dma2card(0): sv_memory_dma(video) failed = 1"));
    completions[0].overlapped.event.Destroy();
    completions[1].overlapped.event.Destroy();
}

// The host addresses that the DMA requests to the board started from.
std::set<std::uintptr_t> UploadedFrom()
{
    std::set<std::uintptr_t> hosts;
    for (const qemboard::TraceEntry& e : SimBoard::Trace()) {
        std::uint64_t host = 0;
        std::uint32_t toHost = 1;
        if (e.code != 77 || e.request.size() < 32)
            continue;
        std::memcpy(&host, e.request.data() + 16, 8);
        std::memcpy(&toHost, e.request.data() + 28, 4);
        if (toHost == 0)
            hosts.insert(static_cast<std::uintptr_t>(host));
    }
    return hosts;
}

// 2:3 pulldown: a buffer in phase 3 reads the picture that the buffer before
// it rendered on the board, and is planned while that buffer's upload may be
// running. The upload of the earlier buffer sends what its own plan says,
// whenever the later one is planned; the marks that the later plan gives to
// the shared picture (read by its pulldown stage and, with burn-in, by its
// wipe on the board) go with the later buffer.
TEST_F(QemmlDriver, PlanningTheNextPulldownBufferLeavesTheUploadInFlightAlone)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    constexpr MLint32 kW = 64, kH = 8, kPitch = kW * 2, kBytes = kPitch * kH;
    path->burninwidth = kW;
    path->burninheight = kH;
    sv_overlapped_dma completions[2];
    ASSERT_TRUE(sv_overlapped_dma_init(&completions[0]) && sv_overlapped_dma_init(&completions[1]));
    for (bool burnin : {false, true}) {
        SCOPED_TRACE(burnin ? "with burn-in" : "without burn-in");
        std::strcpy(path->burnintext, burnin ? "TC %[tltimecode]" : "");
        std::vector<std::vector<std::uint8_t>> memory;
        // A film frame in its phase with a render step that ends the picture
        // on the board and the two render buffers of the video frames.
        auto plan = [&](int phase) {
            qemml_bufferinfo* record = qemml_bufferinfo_new();
            record->bufferid = phase;
            for (int k = 0; k < 3; ++k)
                memory.emplace_back(kBytes, static_cast<std::uint8_t>(phase * 16 + k));
            const std::size_t first = memory.size() - 3;
            auto describe = [&](std::vector<MLpv>& list) {
                list.push_back(Pv(ML_IMAGE_WIDTH_INT32, kW));
                list.push_back(Pv(ML_IMAGE_HEIGHT_1_INT32, kH));
                list.push_back(Pv(ML_IMAGE_QEM_PITCH_INT32, kPitch));
                list.push_back(Pv(ML_IMAGE_PACKING_INT32, ML_PACKING_8));
                list.push_back(Pv(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422));
                list.push_back(Pv(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD));
                list.push_back(Pv(ML_IMAGE_INTERLEAVE_MODE_INT32, 0));
            };
            std::vector<MLpv> list;
            list.push_back(PvPointer(ML_IMAGE_BUFFER_POINTER, memory[first].data(), kBytes, kBytes));
            describe(list);
            list.push_back(Pv(ML_IMAGE_FRAMETYPE, phase));
            list.push_back(Pv(0xfd07012, 0));
            list.push_back(Pv(0xfd09012, 0));
            for (int k = 1; k <= 2; ++k) {
                list.push_back(PvPointer(0x4f8021, memory[first + k].data(), kBytes, kBytes));
                describe(list);
            }
            list.push_back(PvEnd());
            qemml_pv2bufferinfo(path, record, list.data());
            EXPECT_EQ(qemml_buffer_prepare(path, record, 1), 0);
            return record;
        };
        std::unique_ptr<qemml_bufferinfo, void (*)(qemml_bufferinfo*)> previous(plan(2), qemml_bufferinfo_free);
        ASSERT_EQ(qemml_buffer_prepare_malloc(path, previous.get()), 0);
        ASSERT_EQ(qemml_buffer_malloc(path, previous.get()), 0);
        // What the earlier buffer's plan gave its images, and the picture
        // that the next buffer will read.
        std::vector<std::uint32_t> marks;
        for (int i = 0; i < previous->imagecount; ++i)
            marks.push_back(previous->images[i].transfermarks);
        const qemml_image* shared = path->previouspicture;
        ASSERT_TRUE(shared && qemml_image_owned(previous.get(), shared));
        // Without burn-in the pulldown stage merges the shared picture from
        // host memory; with it, the burn-in wipes carry the pixels and the
        // picture stays on the board.
        ASSERT_EQ(shared->vbufferaddr != nullptr, !burnin);
        const auto picture = reinterpret_cast<std::uintptr_t>(previous->images[0].vbufferaddr);
        const auto rendered = reinterpret_cast<std::uintptr_t>(shared->vbufferaddr);

        // The earlier buffer's upload runs on the DMA thread while the next
        // buffer is planned.
        SimBoard::SetTrace(true);
        SimBoard::ClearTrace();
        std::atomic<std::int32_t> running{1};
        std::thread dma([&] { DriverDmaThread(path, &running, 1); });
        qemml_dmaqueue_append(path, previous.get(), 1);
        std::unique_ptr<qemml_bufferinfo, void (*)(qemml_bufferinfo*)> next(plan(3), qemml_bufferinfo_free);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard lock(path->dmaqueues[1].lock);
                if (!previous->dma[1].inqueue)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the upload did not end";
            std::this_thread::yield();
        }
        running.store(0);
        dma.join();
        EXPECT_EQ(previous->dmaresult[1], 0);
        std::set<std::uintptr_t> sent = UploadedFrom();
        EXPECT_EQ(sent.count(picture), 1u);
        if (rendered)
            EXPECT_EQ(sent.count(rendered), 0u);

        // The next plan changed none of the earlier buffer's marks, so the
        // earlier upload sends the same after it as during it.
        for (int i = 0; i < previous->imagecount; ++i)
            EXPECT_EQ(previous->images[i].transfermarks, marks[static_cast<std::size_t>(i)]) << previous->images[i].tag;
        SimBoard::ClearTrace();
        qemml_dmathread_dma2card(path, previous.get(), completions);
        EXPECT_EQ(UploadedFrom(), sent);

        // The next buffer's pulldown stage reads the shared picture; with
        // burn-in it reads the wipe that lays the burn-in over the picture
        // on the board.
        const qemml_render* merge = nullptr;
        for (int i = 0; i < next->renderordercount; ++i)
            if (next->renders[next->renderorder[i]].executor == QEMML_EXEC_PULLDOWN)
                merge = &next->renders[next->renderorder[i]];
        ASSERT_TRUE(merge);
        ASSERT_EQ(merge->sourcecount, 2);
        EXPECT_EQ(merge->psource[0] == shared, !burnin);
        EXPECT_EQ(qemml_image_transfermarks(next.get(), shared), burnin ? 0x0001u : 0x0400u);
        ASSERT_EQ(qemml_buffer_prepare_malloc(path, next.get()), 0);
        ASSERT_EQ(qemml_buffer_malloc(path, next.get()), 0);
        SimBoard::ClearTrace();
        qemml_dmathread_dma2card(path, next.get(), completions);
        sent = UploadedFrom();
        EXPECT_EQ(sent.count(reinterpret_cast<std::uintptr_t>(next->images[0].vbufferaddr)), 1u);
        if (rendered)
            EXPECT_EQ(sent.count(rendered), 0u);

        EXPECT_EQ(qemml_buffer_free(path, next.get()), 0);
        EXPECT_EQ(qemml_buffer_free(path, previous.get()), 0);
        qemml_free_renderinternal(path, next.get());
        qemml_free_renderinternal(path, previous.get());
        path->previouspicture = nullptr;
        path->previousframe = nullptr;
    }
    path->burnintext[0] = 0;
    completions[0].overlapped.event.Destroy();
    completions[1].overlapped.event.Destroy();
}

TEST_F(QemmlDriver, StoppingTheDmaQueueClearsEveryQueuedRecord)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    qemml_bufferinfo records[3];
    for (qemml_bufferinfo& r : records)
        qemml_dmaqueue_append(path, &r, 1);
    EXPECT_EQ(path->dmaqueues[1].count, 3);
    // The auto-reset event wakes one wait once.
    EXPECT_TRUE(path->dmaqueues[1].event.Wait(0));
    EXPECT_FALSE(path->dmaqueues[1].event.Wait(0));
    qemml_dmaqueue_clear(path, 1, nullptr);
    for (qemml_bufferinfo& r : records)
        EXPECT_EQ(r.dma[1].inqueue, 0);
    EXPECT_EQ(path->dmaqueues[1].head, nullptr);
    EXPECT_EQ(path->dmaqueues[1].tail, nullptr);
    EXPECT_EQ(path->dmaqueues[1].count, 0);
}

TEST_F(QemmlDriver, InputAudioEndingAtAGuardPageIsDownloadedToItsLastByte)
{
    qemml_path* path = Open(kBoardInput);
    ASSERT_NE(path, nullptr);
    GuardedBuffer audio(1000);
    std::memset(audio.Data(), 0x77, 1000);
    qemml_bufferinfo* record = Post(path, 4096);
    record->audiodata = audio.Data();
    record->audiolength = 1000;
    std::vector<int> received;
    for (int k = 0; k < 6 && received.empty(); ++k) {
        Pass(path);
        Tick();
        received = Received(path);
    }
    EXPECT_EQ(received, std::vector<int>{ML_BUFFERS_COMPLETE});
    // The board's test pattern replaced the bytes.
    EXPECT_NE(std::count(audio.Data(), audio.Data() + 1000, 0x77), 1000);
}

TEST_F(QemmlDriver, DriverLogReachesTheHostInLinesOfAtMost255Characters)
{
    qemml_path* path = Open(kBoardOutput);
    ASSERT_NE(path, nullptr);
    TransferThread(path);
    ClearLog();
    ASSERT_TRUE(SimBoard::AppendDumpText(kBoardDevice, std::string(600, 'a')));
    TransferThread(path);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{std::string(255, 'a'), std::string(255, 'a'), std::string(90, 'a')}));
    ClearLog();
    ASSERT_TRUE(SimBoard::AppendDumpText(kBoardDevice, "first\nsecond\n"));
    TransferThread(path);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"first", "second"}));
    SimBoard::InjectResult(38, SV_ERROR_NOTSUPPORTED, 1);
    TransferThread(path);
    EXPECT_TRUE(LogHasPart("TransferThread: sv_debugdump("));
    EXPECT_TRUE(LogHasPart(",0) failed 41"));
}

}  // namespace
