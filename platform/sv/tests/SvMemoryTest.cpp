// Board memory mapping, header offsets, DMA with its exact host lengths and
// engine alternation, vsync waits, time counters, the debug dump,
// multi-device data, caption data and the HDCAM audio re-ordering.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using namespace svtest;
using qemboard::SimBoard;

using SvMemory = OpenBoard;

// A host buffer whose last byte lies just before an inaccessible page, so
// that any access past its end faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes)
    {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        mPages = (bytes + page - 1) / page + 1;
        mBase = static_cast<std::uint8_t*>(::mmap(nullptr, mPages * page, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mPage = page;
        if (mBase != MAP_FAILED) {
            ::mprotect(mBase + (mPages - 1) * page, page, PROT_NONE);
            mData = mBase + (mPages - 1) * page - bytes;
        }
    }
    ~GuardedBuffer()
    {
        if (mBase != MAP_FAILED)
            ::munmap(mBase, mPages * mPage);
    }
    std::uint8_t* Data() { return mData; }

private:
    std::uint8_t* mBase = nullptr;
    std::uint8_t* mData = nullptr;
    std::size_t mPages = 0;
    std::size_t mPage = 0;
};

TEST_F(SvMemory, MappingIsCountedPerUser)
{
    void* pointer = nullptr;
    EXPECT_EQ(sv_mapmem_headeroffset(mSv, 4096, &pointer), SV_ERROR_PROGRAM);
    ASSERT_EQ(sv_mapmem_acquire(mSv, 0, 0, 1), SV_OK);
    ASSERT_EQ(sv_mapmem_acquire(mSv, 0, 0, 1), SV_OK);
    EXPECT_EQ(Requests(79).size(), 4u);  // three descriptors, one mapping
    EXPECT_EQ(SimBoard::Counters().mappings, 3);  // region 3 and the two windows
    EXPECT_EQ(sv_mapmem_acquire(mSv, 1, 0, 1), SV_ERROR_PROGRAM);

    std::uint64_t size = 0;
    std::uint8_t* memory = SimBoard::Memory("QEMDriver0", &size);
    EXPECT_EQ(sv_mapmem_headeroffset(mSv, 4095, &pointer), SV_ERROR_PARAMETER);
    ASSERT_EQ(sv_mapmem_headeroffset(mSv, 4096, &pointer), SV_OK);
    EXPECT_EQ(pointer, memory + 4096);
    ASSERT_EQ(sv_mapmem_headeroffset(mSv, static_cast<std::uint32_t>(size) - 1, &pointer), SV_OK);
    EXPECT_EQ(sv_mapmem_headeroffset(mSv, static_cast<std::uint32_t>(size), &pointer), SV_ERROR_PARAMETER);

    EXPECT_EQ(sv_mapmem_release(mSv, 0, 0, 1), SV_OK);
    EXPECT_EQ(SimBoard::Counters().mappings, 3);
    EXPECT_EQ(sv_mapmem_release(mSv, 0, 0, 1), SV_OK);
    EXPECT_EQ(SimBoard::Counters().mappings, 2);
    const qemboard::TraceEntry unmap = Requests(79).back();
    EXPECT_EQ(Word(unmap.request, 28), 5);
    EXPECT_EQ(static_cast<std::uint32_t>(Word(unmap.request, 24)), size);
    EXPECT_EQ(sv_mapmem_release(mSv, 0, 0, 1), SV_OK);  // nothing left to do
    EXPECT_EQ(sv_memwindow_map(mSv), SV_ERROR_MMAPFAILED);  // windows are in use since the open
}

TEST_F(SvMemory, DmaMovesExactHostLengths)
{
    std::uint64_t size = 0;
    std::uint8_t* memory = SimBoard::Memory("QEMDriver0", &size);
    for (int bytes : {4096, 1000, 100, 256, 257, 1}) {
        GuardedBuffer up(static_cast<std::size_t>(bytes));
        GuardedBuffer down(static_cast<std::size_t>(bytes));
        for (int i = 0; i < bytes; ++i)
            up.Data()[i] = static_cast<std::uint8_t>(i * 31 + bytes);
        std::memset(memory + 0x300000, 0xee, 8192);
        ASSERT_EQ(sv_memory_dma(mSv, SV_DMA_TOCARD, up.Data(), 0x300000, bytes, nullptr), SV_OK) << bytes;
        EXPECT_EQ(std::memcmp(memory + 0x300000, up.Data(), static_cast<std::size_t>(bytes)), 0) << bytes;
        ASSERT_EQ(sv_memory_dma(mSv, SV_DMA_TOHOST, down.Data(), 0x300000, bytes, nullptr), SV_OK) << bytes;
        EXPECT_EQ(std::memcmp(down.Data(), up.Data(), static_cast<std::size_t>(bytes)), 0) << bytes;
    }
    // Every request the board saw moved whole 256-byte units.
    for (const qemboard::TraceEntry& t : Requests(77))
        EXPECT_EQ(Word(t.request, 24) % 256, 0);
    EXPECT_EQ(sv_memory_dma(mSv, SV_DMA_TOHOST, nullptr, 0, 256, nullptr), SV_ERROR_BUFFER_NULL);
    EXPECT_EQ(sv_memory_dma(mSv, SV_DMA_TOHOST, memory, 0, -1, nullptr), SV_ERROR_PARAMETER);
    std::vector<std::uint8_t> host(512);
    EXPECT_EQ(sv_memory_dma(mSv, SV_DMA_TOHOST, host.data(), static_cast<std::uint32_t>(size) - 256, 512, nullptr),
              SV_ERROR_PARAMETER);
}

TEST_F(SvMemory, OverlappedDmaRunsWhileTheCallerWorks)
{
    sv_overlapped_dma record;
    ASSERT_TRUE(sv_overlapped_dma_init(&record));
    std::vector<std::uint8_t> frame(1 << 20);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i >> 4);
    SimBoard::SetLatency(77, std::chrono::milliseconds(20));
    const int started = sv_memory_dma(mSv, SV_DMA_TOCARD, frame.data(), 0x100000, 1 << 20, &record);
    EXPECT_EQ(started, SV_ACTIVE);
    EXPECT_EQ(sv_memory_dma_ready(mSv, &record, started), SV_OK);
    EXPECT_EQ(std::memcmp(SimBoard::Memory("QEMDriver0", nullptr) + 0x100000, frame.data(), frame.size()), 0);
    // A transfer of less than one unit is finished at once.
    std::uint8_t tail[10] = {};
    const int small = sv_memory_dma(mSv, SV_DMA_TOHOST, tail, 0x100000, 10, &record);
    EXPECT_EQ(small, SV_OK);
    EXPECT_EQ(sv_memory_dma_ready(mSv, &record, small), SV_OK);
    EXPECT_EQ(tail[9], frame[9]);
    EXPECT_EQ(sv_memory_dma_ready(mSv, nullptr, SV_ACTIVE), SV_ERROR_PARAMETER);
}

TEST_F(SvMemory, SleepingDriverLeavesTheDmaContextFree)
{
    std::vector<std::uint8_t> first(4096), second(4096);
    SimBoard::InjectResult(77, SV_ERROR_SLEEPING, 1);
    std::atomic<bool> done{false};
    std::thread sleeper([&] {
        EXPECT_EQ(sv_memory_dma(mSv, SV_DMA_TOHOST, first.data(), 0x10000, 4096, nullptr), SV_OK);
        done = true;
    });
    ASSERT_TRUE(qemtest::WaitUntil([] { return !Requests(77).empty(); }));
    // The same direction shares the I/O context: it goes while the first
    // transfer waits out the driver's sleep.
    EXPECT_EQ(sv_memory_dma(mSv, SV_DMA_TOHOST, second.data(), 0x10000, 4096, nullptr), SV_OK);
    EXPECT_FALSE(done);
    sleeper.join();
    EXPECT_EQ(Requests(77).size(), 3u);
}

TEST(SvMemoryEngines, AlternatingEnginesAndSelectors)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    sv_handle* sv = nullptr;
    ASSERT_EQ(sv_openex(&sv, "PCI,card:1", 8, 0, 0, 0), SV_OK);
    SimBoard::SetTrace(true);
    std::vector<std::uint8_t> host(256);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(sv_memory_dma(sv, SV_DMA_TOHOST, host.data(), 0x10000, 256, nullptr), SV_OK);
    std::vector<int> engines;
    for (const qemboard::TraceEntry& t : Requests(77))
        engines.push_back(Word(t.request, 64) >> 16);
    EXPECT_EQ(engines, (std::vector<int>{5, 4, 5, 4}));
    EXPECT_EQ(sv_close(sv), SV_OK);

    ASSERT_EQ(sv_openex(&sv, "PCI,card:0", 8, 0, 0, 0), SV_OK);
    SimBoard::ClearTrace();
    ASSERT_EQ(sv_memory_dma_start(sv, SV_DMA_TOHOST, host.data(), 0x10000, 256, nullptr, 0x00010002), SV_ERROR_PARAMETER);
    ASSERT_EQ(sv_memory_dma_start(sv, SV_DMA_TOHOST, host.data(), 0x10000, 256, nullptr, 0x0002), SV_ERROR_PARAMETER);
    ASSERT_EQ(sv_memory_dma_start(sv, SV_DMA_TOCARD, host.data(), 0x10000, 256, nullptr, 0), SV_OK);
    const std::vector<qemboard::TraceEntry> dma = Requests(77);
    ASSERT_EQ(dma.size(), 3u);
    EXPECT_EQ(Word(dma[0].request, 64), 0x00010002);  // used unchanged (board memory 8 GiB up)
    EXPECT_EQ(Word(dma[1].request, 64), 0x00040002);
    EXPECT_EQ(Word(dma[2].request, 64), 0x00020000);
    EXPECT_EQ(Word(dma[2].request, 28), 0);  // host to board
    EXPECT_EQ(sv_close(sv), SV_OK);
}

TEST_F(SvMemory, VsyncWaitRecords)
{
    int shortRecord[18] = {72};
    std::thread ticker([] {
        qemtest::WaitUntil([] { return SimBoard::Counters().pendingRequests == 2; });
        SimBoard::Tick("QEMDriver0");
    });
    ASSERT_EQ(sv_vsyncwait(mSv, 0, shortRecord), SV_OK);
    ticker.join();
    EXPECT_EQ(shortRecord[1], 12);
    EXPECT_EQ(static_cast<std::uint64_t>(shortRecord[2]), SimBoard::Msc("QEMDriver0"));
    EXPECT_EQ(shortRecord[14], 0);  // not written: beyond the 72 bytes

    // Extra words that do not fit the short record.
    SimBoard::InjectReplyWord(16, 112, 9);
    int again[18] = {72};
    std::thread ticker2([] {
        qemtest::WaitUntil([] { return SimBoard::Counters().pendingRequests == 2; });
        SimBoard::Tick("QEMDriver0");
    });
    EXPECT_EQ(sv_vsyncwait(mSv, 1, again), SV_ERROR_32BITOVERFLOW);
    ticker2.join();
    EXPECT_EQ(again[1], 12);
    int large[19] = {76};
    std::thread ticker3([] {
        qemtest::WaitUntil([] { return SimBoard::Counters().pendingRequests == 2; });
        SimBoard::Tick("QEMDriver0");
    });
    EXPECT_EQ(sv_vsyncwait(mSv, 0, large), SV_OK);
    ticker3.join();
    EXPECT_EQ(large[1], 17);
    EXPECT_EQ(large[15], 9);
    EXPECT_EQ(sv_vsyncwait(mSv, 4, nullptr), SV_ERROR_PARAMETER);
    const std::vector<qemboard::TraceEntry> waits = Requests(16);
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(Word(waits[0].request, 20), 6);
    EXPECT_EQ(Word(waits[1].request, 20), 5);
}

TEST_F(SvMemory, TimeCountersDumpAndSmallData)
{
    SimBoard::Tick("QEMDriver0", 3);
    std::uint64_t first = 0, second = 0;
    ASSERT_EQ(sv_currenttime64(mSv, 1, &first, &second), SV_OK);
    EXPECT_EQ(first, SimBoard::Msc("QEMDriver0"));
    ASSERT_EQ(sv_currenttime64(mSv, 0, &first, &second), SV_OK);
    EXPECT_GT(second, 0u);
    EXPECT_EQ(sv_currenttime64(mSv, 9, &first, &second), SV_ERROR_PARAMETER);

    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(sv_debugoutput(mSv, "line %02d of the board's debug log", i), SV_OK);
    std::vector<std::uint8_t> dump(1024);
    int count = -1;
    SimBoard::ClearTrace();
    ASSERT_EQ(sv_debugdump(mSv, 1, dump.data(), 1024, &count), SV_OK);
    EXPECT_EQ(count, 1024);
    EXPECT_EQ(Requests(38).size(), 2u);
    // The dump hands out what the driver logged since the last dump.
    EXPECT_EQ(std::string(dump.begin(), dump.begin() + 34), "line 00 of the board's debug log\nl");
    // A short chunk ends the dump; a chunk length beyond the field is held
    // to 512 bytes and to the buffer.
    SimBoard::InjectReplyWord(38, 16, 100);
    ASSERT_EQ(sv_debugdump(mSv, 1, dump.data(), 1024, &count), SV_OK);
    EXPECT_EQ(count, 100);
    SimBoard::ResetControls();
    SimBoard::InjectReplyWord(38, 16, 100000);
    std::vector<std::uint8_t> small(700);
    ASSERT_EQ(sv_debugdump(mSv, 1, small.data(), 700, &count), SV_OK);
    EXPECT_EQ(count, 700);
    SimBoard::ResetControls();
    SimBoard::InjectResult(38, SV_ERROR_NOTSUPPORTED, 1);
    EXPECT_EQ(sv_debugdump(mSv, 1, dump.data(), 1024, &count), SV_ERROR_NOTSUPPORTED);
    EXPECT_EQ(count, 0);

    // A master block waits for the next vertical sync, on the manual clock
    // for the next tick.
    auto tickWhenWaiting = [] {
        const int pending = SimBoard::Counters().pendingRequests;
        return std::thread([pending] {
            qemtest::WaitUntil([pending] { return SimBoard::Counters().pendingRequests == pending + 1; });
            SimBoard::Tick("QEMDriver0");
        });
    };
    std::uint8_t sync[248];
    std::thread ticker = tickWhenWaiting();
    ASSERT_EQ(sv_multidevice_master(mSv, sync, 248, &count), SV_OK);
    ticker.join();
    EXPECT_EQ(count, 248);
    std::uint8_t few[16];
    ticker = tickWhenWaiting();
    ASSERT_EQ(sv_multidevice_master(mSv, few, 16, &count), SV_OK);
    ticker.join();
    EXPECT_EQ(count, 16);
    int answer = 0;
    ASSERT_EQ(sv_multidevice_slave(mSv, sync, 248, &answer), SV_OK);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(sv_caption(mSv, sync, 1025, 0, 0, 0), SV_ERROR_PARAMETER);
    ASSERT_EQ(sv_caption(mSv, sync, 20, 0x61, 0x0000000100000002ull, 0), SV_OK);
}

TEST(SvAudio, HdcamReorderingAndItsInverse)
{
    std::uint32_t source[64];
    for (std::uint32_t i = 0; i < 64; ++i)
        source[i] = i;
    std::uint32_t board[64] = {};
    ASSERT_EQ(sv_audio_hdcam_demux(nullptr, board, source, 256), SV_OK);
    // Block 0 from source words 0-15 (A) and 32-47 (B).
    const std::uint32_t block0[32] = {0,  2,  4,  6,  8,  10, 12, 14, 32, 34, 36, 38, 40, 42, 44, 46,
                                      1,  3,  5,  7,  9,  11, 13, 15, 33, 35, 37, 39, 41, 43, 45, 47};
    EXPECT_EQ(std::vector<std::uint32_t>(board, board + 32), std::vector<std::uint32_t>(block0, block0 + 32));
    // Block 1 from source bytes 64 to 127 and 192 to 255.
    EXPECT_EQ(board[32], 16u);
    EXPECT_EQ(board[40], 48u);
    std::uint32_t back[64] = {};
    ASSERT_EQ(sv_audio_hdcam_mux(nullptr, back, board, 256), SV_OK);
    EXPECT_EQ(std::memcmp(back, source, sizeof source), 0);
    EXPECT_EQ(sv_audio_hdcam_demux(nullptr, nullptr, source, 256), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_audio_hdcam_mux(nullptr, back, board, 0), SV_OK);
}

}  // namespace
