// Board queues through the simulated board: open, allocate, per-image
// settings, hand over, sync waits, ready, full queue, double free and the
// close that releases everything.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"

#include <thread>

namespace {

using namespace svtest;
using qemboard::SimBoard;

class SvQueue : public OpenBoard {
protected:
    struct Buffer {
        std::uint64_t address = 0;
        std::uint32_t word = 0;
        std::uint64_t handle = 0;
    };

    Buffer Allocate(sv_queue* q, int size, int kind = SV_QUEUE_BUFFER_VIDEO, int* result = nullptr)
    {
        Buffer b;
        const int r = sv_queue_malloc(mSv, q, kind, size, &b.address, &b.word, &b.handle);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, SV_OK);
        return b;
    }

    int Video(sv_queue* q, const Buffer& b, int number, int images = 1, std::uint32_t* entry = nullptr,
              std::uint64_t* msc = nullptr)
    {
        const int offsets[4] = {0, 0, 0, 0};
        const int sizes[4] = {4096, 4096, 4096, 4096};
        const int flags[4] = {0x10, 0x20, 0x30, 0x40};
        std::uint32_t id = 0;
        std::uint64_t ust = 0, m = 0;
        const int r = sv_queue_video(mSv, q, number, 0, b.word, images, offsets, sizes, flags, 11, 22,
                                     &id, &ust, &m, 33, 0x40000000, 0x0000000500000006ull);
        if (entry)
            *entry = id;
        if (msc)
            *msc = m;
        return r;
    }
};

TEST_F(SvQueue, OpenAllocateHandOverAndClose)
{
    sv_queue* q = nullptr;
    ASSERT_EQ(sv_queue_open(mSv, &q, SV_QUEUE_VIDEO_OUTPUT, 1), SV_OK);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(SimBoard::Counters().mappings, 3);  // region 3 joins the two windows
    const Buffer b = Allocate(q, 8192);
    std::uint64_t size = 0;
    std::uint8_t* memory = SimBoard::Memory("QEMDriver0", &size);
    EXPECT_EQ(b.address, reinterpret_cast<std::uintptr_t>(memory) + b.word);
    const Buffer header = Allocate(q, 4096, SV_QUEUE_BUFFER_HEADER);
    EXPECT_NE(header.handle, b.handle);

    std::uint32_t entry = 0;
    std::uint64_t msc = 0;
    ASSERT_EQ(Video(q, b, 7, 1, &entry, &msc), SV_OK);
    EXPECT_NE(entry, 0u);
    EXPECT_EQ(msc, SimBoard::Msc("QEMDriver0") + 1);
    const qemboard::TraceEntry video = Requests(87).back();
    EXPECT_EQ(video.size, 732u);
    EXPECT_EQ(Word(video.request, 16), 0);
    EXPECT_EQ(Word(video.request, 28), 1);
    EXPECT_EQ(Word(video.request, 40), 11);
    EXPECT_EQ(Word(video.request, 44), 22);
    EXPECT_EQ(static_cast<std::uint32_t>(Word(video.request, 52)), b.word);
    EXPECT_EQ(Word(video.request, 60), 0x40000000);
    EXPECT_EQ(Word(video.request, 64), 7);
    EXPECT_EQ(Word(video.request, 68), 5);
    EXPECT_EQ(Word(video.request, 72), 6);
    EXPECT_EQ(Word(video.request, 148), 33);
    EXPECT_EQ(Word(video.request, 188 + 4), 4096);
    EXPECT_EQ(Word(video.request, 188 + 8), 0x10);

    sv_queue_status status{};
    std::thread ticker([] {
        qemtest::WaitUntil([] { return SimBoard::Counters().pendingRequests == 2; });
        SimBoard::Tick("QEMDriver0");
    });
    ASSERT_EQ(sv_queue_vsyncwait(mSv, q, 0, &status), SV_OK);
    ticker.join();
    EXPECT_EQ(status.msclow, SimBoard::Msc("QEMDriver0"));
    EXPECT_EQ(status.buffers, 0u);  // the buffer went out with the sync
    EXPECT_GT(status.ust, 0u);

    sv_queue_ready_record ready{};
    ASSERT_EQ(sv_queue_ready(mSv, q, &ready), SV_OK);
    EXPECT_EQ(ready.entryid, entry);
    EXPECT_EQ(ready.value, 7u);
    EXPECT_EQ(ready.msc, msc);
    EXPECT_EQ(sv_queue_ready(mSv, q, &ready), SV_ERROR_NOTREADY);

    EXPECT_EQ(sv_queue_free(mSv, q, b.handle), SV_OK);
    EXPECT_EQ(sv_queue_free(mSv, q, b.handle), SV_ERROR_PARAMETER);
    EXPECT_EQ(SimBoard::Counters().doubleFrees, 1);
    EXPECT_EQ(sv_queue_free(mSv, q, header.handle), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, q), SV_OK);
    const qemboard::BoardCounters c = SimBoard::Counters();
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.openQueues, 0);
    EXPECT_EQ(c.mappings, 2);
}

TEST_F(SvQueue, SettingsTravelWithTheNextBufferOnly)
{
    sv_queue* q = nullptr;
    ASSERT_EQ(sv_queue_open(mSv, &q, SV_QUEUE_VIDEO_OUTPUT, 1), SV_OK);
    const Buffer b = Allocate(q, 16384);
    const int format[11] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    const int debayer[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(sv_queue_videoformat(mSv, q, 2, format), SV_OK);
    ASSERT_EQ(sv_queue_videocropping(mSv, q, 0, 9, 8, 7, 6), SV_OK);
    ASSERT_EQ(sv_queue_debayersetup(mSv, q, 2, debayer), SV_OK);
    ASSERT_EQ(sv_queue_videorender(mSv, q, 201, 0, 202, 203, 204, 205, 206), SV_OK);
    ASSERT_EQ(Video(q, b, 1, 3), SV_OK);
    ASSERT_EQ(Video(q, b, 2, 3), SV_OK);
    const std::vector<qemboard::TraceEntry> videos = Requests(87);
    ASSERT_EQ(videos.size(), 2u);
    const std::vector<std::uint8_t>& first = videos[0].request;
    const std::uint32_t image0 = 188, image2 = 188 + 2 * 136;
    EXPECT_EQ(Word(first, image0 + 8), 0x10 | 0x4000);  // cropping attached
    EXPECT_EQ(Word(first, image0 + 56), 9);
    EXPECT_EQ(Word(first, image0 + 68), 6);
    EXPECT_EQ(Word(first, image2 + 8), 0x30 | 8);  // video format attached
    const int order[11] = {101, 102, 103, 100, 108, 106, 107, 104, 105, 109, 110};
    for (std::uint32_t k = 0; k < 11; ++k)
        EXPECT_EQ(Word(first, image2 + 12 + 4 * k), order[k]) << k;
    EXPECT_EQ(Word(first, image2 + 72), 1);
    EXPECT_EQ(Word(first, image2 + 88), 5);
    const int render[6] = {201, 203, 204, 205, 202, 206};  // r1, r3, r4, r5, r2, r6
    for (std::uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(Word(first, 124 + 4 * k), render[k]) << k;

    const std::vector<std::uint8_t>& second = videos[1].request;
    EXPECT_EQ(Word(second, image0 + 8), 0x10);
    EXPECT_EQ(Word(second, image2 + 8), 0x30);
    EXPECT_EQ(Word(second, image2 + 12), 0);
    EXPECT_EQ(Word(second, 124), 0);

    // Slots each queue allows.
    EXPECT_EQ(sv_queue_videoformat(mSv, q, 4, format), SV_ERROR_PARAMETER);
    sv_queue* input = nullptr;
    sv_queue* audio = nullptr;
    ASSERT_EQ(sv_queue_open(mSv, &input, SV_QUEUE_VIDEO_INPUT, 1), SV_OK);
    ASSERT_EQ(sv_queue_open(mSv, &audio, SV_QUEUE_AUDIO_OUTPUT, 1), SV_OK);
    EXPECT_EQ(sv_queue_videoformat(mSv, input, 0, format), SV_OK);
    EXPECT_EQ(sv_queue_videoformat(mSv, input, 1, format), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_queue_videocropping(mSv, audio, 0, 1, 2, 3, 4), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_queue_debayersetup(mSv, nullptr, 0, debayer), SV_ERROR_PARAMETER);

    SimBoard::ClearTrace();
    EXPECT_EQ(Video(q, b, 3, 5), SV_ERROR_PARAMETER);
    EXPECT_TRUE(Requests(87).empty());
    EXPECT_EQ(sv_queue_flush(mSv, q), SV_OK);
    EXPECT_EQ(sv_queue_free(mSv, q, b.handle), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, audio), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, input), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, q), SV_OK);
}

TEST_F(SvQueue, AudioInputFullQueueAndCancel)
{
    sv_queue* audio = nullptr;
    ASSERT_EQ(sv_queue_open(mSv, &audio, SV_QUEUE_AUDIO_INPUT, 1), SV_OK);
    const Buffer b = Allocate(audio, 8192, SV_QUEUE_BUFFER_AUDIO);
    std::uint32_t entry = 0;
    std::uint64_t ust = 0, msc = 0;
    ASSERT_EQ(sv_queue_audio(mSv, audio, 5, 0, b.word, 0, 8192, 0, 13, &entry, &ust, &msc), SV_OK);
    const qemboard::TraceEntry request = Requests(88).back();
    EXPECT_EQ(Word(request.request, 44), 5);
    EXPECT_EQ(Word(request.request, 72), 8192);
    EXPECT_EQ(Word(request.request, 76), 13);
    EXPECT_GT(ust, 0u);
    EXPECT_EQ(msc, SimBoard::Msc("QEMDriver0") + 1);
    SimBoard::Tick("QEMDriver0");
    sv_queue_ready_record ready{};
    ASSERT_EQ(sv_queue_ready(mSv, audio, &ready), SV_OK);
    EXPECT_EQ(ready.entryid, entry);
    const std::uint8_t* memory = SimBoard::Memory("QEMDriver0", nullptr);
    EXPECT_EQ(memory[b.word + 10], static_cast<std::uint8_t>(10 + SimBoard::Msc("QEMDriver0")));

    // Queue depth 16: the 17th buffer is refused; a cancelled one comes back
    // as cancelled.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(sv_queue_audio(mSv, audio, i, 0, b.word, 0, 256, 0, 5, &entry, nullptr, nullptr), SV_OK);
    EXPECT_EQ(sv_queue_audio(mSv, audio, 16, 0, b.word, 0, 256, 0, 5, nullptr, nullptr, nullptr),
              SV_ERROR_FIFO_PUTBUFFER);
    EXPECT_EQ(sv_queue_cancel(mSv, audio, entry), SV_OK);
    ASSERT_EQ(sv_queue_ready(mSv, audio, &ready), SV_ERROR_CANCELED);
    EXPECT_EQ(ready.entryid, entry);
    EXPECT_EQ(sv_queue_cancel(mSv, nullptr, entry), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_queue_free(mSv, audio, b.handle), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, audio), SV_OK);
}

TEST_F(SvQueue, RefusalsAndBoardMemoryRunningOut)
{
    sv_queue* plain = nullptr;
    ASSERT_EQ(sv_queue_open(mSv, &plain, SV_QUEUE_VIDEO_OUTPUT, 0), SV_OK);
    std::uint64_t address = 0, handle = 0;
    std::uint32_t word = 0;
    EXPECT_EQ(sv_queue_malloc(mSv, plain, SV_QUEUE_BUFFER_VIDEO, 4096, &address, &word, &handle),
              SV_ERROR_DISABLED);
    EXPECT_EQ(sv_queue_free(mSv, plain, 1), SV_ERROR_DISABLED);
    sv_queue* twice = reinterpret_cast<sv_queue*>(0x1);
    EXPECT_EQ(sv_queue_open(mSv, &twice, SV_QUEUE_VIDEO_OUTPUT, 1), SV_ERROR_FIFOOPENED);
    EXPECT_EQ(twice, nullptr);
    EXPECT_EQ(sv_queue_close(mSv, plain), SV_OK);

    // A close of no queue keeps the mapping's reference count.
    sv_queue* q = nullptr;
    ASSERT_EQ(sv_queue_open(mSv, &q, SV_QUEUE_VIDEO_OUTPUT, 1), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, nullptr), SV_ERROR_PARAMETER);
    EXPECT_EQ(mSv->regions[2].refcount, 1);
    EXPECT_EQ(sv_queue_malloc(mSv, q, SV_QUEUE_BUFFER_VIDEO, 4096, &address, &word, nullptr), SV_ERROR_PARAMETER);

    std::vector<Buffer> buffers;
    int result = SV_OK;
    while (result == SV_OK) {
        Buffer b = Allocate(q, 64 << 20, SV_QUEUE_BUFFER_VIDEO, &result);
        if (result == SV_OK)
            buffers.push_back(b);
    }
    EXPECT_EQ(result, SV_ERROR_MALLOC);
    EXPECT_EQ(buffers.size(), 3u);  // 256 MiB less the header area
    for (const Buffer& b : buffers)
        EXPECT_EQ(sv_queue_free(mSv, q, b.handle), SV_OK);
    EXPECT_EQ(sv_queue_close(mSv, q), SV_OK);
}

TEST_F(SvQueue, MappingFailureClosesTheDriversQueue)
{
    SimBoard::InjectResult(79, SV_ERROR_MMAPFAILED);
    sv_queue* q = reinterpret_cast<sv_queue*>(0x1);
    EXPECT_EQ(sv_queue_open(mSv, &q, SV_QUEUE_VIDEO_OUTPUT, 1), SV_ERROR_MMAPFAILED);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(SimBoard::Counters().openQueues, 0);
    SimBoard::ResetControls();
}

}  // namespace
