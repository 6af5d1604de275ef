// The media paths' I/O layer: windows read ahead (WindowCache) give the
// file's bytes, follow the file's changes and drop a window whose read
// failed; the block writer (BlockWriter) leaves on the disk exactly what
// was written, in any order, and a refused transfer fails it. Both run
// beside busy threads, many rounds, each on files of its own. Reads the
// system cuts short go on to what they asked for; the end of a
// recording's writing makes it durable, and a refused sync fails it.
#include "platform/os/BlockWriter.h"
#include "platform/os/BufferedFile.h"
#include "platform/os/FileHandle.h"
#include "platform/os/TransferFailure.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/os/WindowCache.h"
#include "testing/common/GrowingFiles.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

void Save(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

int OpenDirect(const std::string& path)
{
    qemos::FileOpenRequest request;
    request.read = true;
    request.creation = qemos::FileOpenRequest::OpenExisting;
    request.direct = true;
    int fd = -1;
    bool direct = false;
    return qemos::OpenFile(path, request, fd, direct) == 0 ? fd : -1;
}

constexpr std::int64_t kWindow = 64 << 10;

// Windows started ahead of reads in order and at random give the file's
// bytes, the last window cut at the end of the file.
void ReadThroughWindows(const std::string& path, const std::string& bytes, unsigned seed)
{
    const int fd = OpenDirect(path);
    ASSERT_GE(fd, 0);
    {
        qemos::WindowCache cache(4, kWindow);
        std::mt19937 random(seed);
        const std::int64_t size = static_cast<std::int64_t>(bytes.size());
        std::vector<char> out(static_cast<std::size_t>(kWindow));
        for (int round = 0; round < 40; ++round) {
            cache.See(fd);
            // In order from a random window, then one piece at random.
            const std::int64_t from = std::int64_t(random() % std::uint32_t(size / kWindow)) * kWindow;
            for (int k = 0; k < cache.Count(); ++k)
                ASSERT_TRUE(cache.Start(k, fd, from + k * kWindow, kWindow, round));
            const std::int64_t last = std::min(size, from + 4 * kWindow);
            for (std::int64_t at = from; at < last; at += 1000) {
                const std::int64_t want = std::min<std::int64_t>(1000, last - at);
                ASSERT_TRUE(cache.Covers(fd, at, want)) << at;
                ASSERT_EQ(cache.Take(fd, at, want, out.data(), round), want) << at;
                ASSERT_EQ(std::memcmp(out.data(), bytes.data() + at, std::size_t(want)), 0) << at;
            }
            const std::int64_t at = from + std::int64_t(random() % std::uint32_t(4 * kWindow));
            const std::int64_t held = std::min(size, from + 4 * kWindow) - at;
            if (held > 0) {
                const std::int64_t got = cache.Take(fd, at, kWindow, out.data(), round);
                ASSERT_EQ(got, std::min(kWindow, held));
                ASSERT_EQ(std::memcmp(out.data(), bytes.data() + at, std::size_t(got)), 0);
            }
        }
    }
    qemos::CloseFile(fd);
}

TEST(WindowCache, WindowsGiveTheFilesBytesBesideBusyThreads)
{
    qemtest::TempDir folder;
    qemtest::SpinningThreads busy(4);
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < 4; ++r)
        readers.emplace_back([&folder, r] {
            const std::string path = folder.File("read" + std::to_string(r));
            const std::string bytes = Pattern(std::size_t(40 * kWindow) + 4096 * r + 77, r);
            Save(path, bytes);
            ReadThroughWindows(path, bytes, r);
        });
    for (std::thread& t : readers)
        t.join();
}

TEST(WindowCache, AChangedFileAndAFailedReadHoldNothing)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("changes");
    std::string bytes = Pattern(std::size_t(8 * kWindow), 9);
    Save(path, bytes);
    const int fd = OpenDirect(path);
    ASSERT_GE(fd, 0);
    qemos::WindowCache cache(4, kWindow);
    std::vector<char> out(static_cast<std::size_t>(kWindow));
    cache.See(fd);
    ASSERT_TRUE(cache.Start(0, fd, 0, kWindow));
    ASSERT_EQ(cache.Take(fd, 10, 100, out.data()), 100);
    // The file grows: the window read before no longer counts.
    bytes += Pattern(4096, 10);
    Save(path, bytes);
    cache.See(fd);
    EXPECT_FALSE(cache.Covers(fd, 10, 100));
    EXPECT_EQ(cache.Take(fd, 10, 100, out.data()), 0);

    // A read that fails drops its window alone; the next window reads.
    qemtest::TransferFault fault(path, 2 * kWindow + 5, false);
    ASSERT_TRUE(cache.Start(1, fd, 2 * kWindow, kWindow));
    ASSERT_TRUE(cache.Start(2, fd, 3 * kWindow, kWindow));
    bool failed = false;
    EXPECT_EQ(cache.Take(fd, 2 * kWindow, 10, out.data(), 0, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(cache.Covers(fd, 2 * kWindow, 1));
    EXPECT_EQ(cache.Take(fd, 3 * kWindow, 10, out.data(), 0, &failed), 10);
    EXPECT_FALSE(failed);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 3 * kWindow, 10), 0);
    EXPECT_EQ(fault.Failed(), 1);
    cache.Clear();
    qemos::CloseFile(fd);
}

// Bytes lent where they lie: up to the end of their window (and of the
// file), the file's own; a lent window is not read into again and keeps
// its bytes through Clear until the loan goes back; a failed read lends
// nothing and says so.
TEST(WindowCache, ALentWindowStaysAsItIsUntilItsLoanGoesBack)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("lent");
    const std::string bytes = Pattern(std::size_t(3 * kWindow) + 1000, 12);
    Save(path, bytes);
    const int fd = OpenDirect(path);
    ASSERT_GE(fd, 0);
    {
        qemos::WindowCache cache(2, kWindow);
        cache.See(fd);
        ASSERT_TRUE(cache.Start(0, fd, 0, kWindow));
        ASSERT_TRUE(cache.Start(1, fd, 3 * kWindow, kWindow));
        qemos::WindowCache::Loan loan = cache.Lend(fd, 100, 2 * kWindow);
        ASSERT_EQ(loan.Size(), kWindow - 100);
        EXPECT_EQ(std::memcmp(loan.Bytes(), bytes.data() + 100, std::size_t(loan.Size())), 0);
        EXPECT_TRUE(cache.Lent(0));
        EXPECT_FALSE(cache.Start(0, fd, kWindow, kWindow)) << "a lent window was read into";
        const qemos::WindowCache::Loan tail = cache.Lend(fd, 3 * kWindow + 10, kWindow);
        EXPECT_EQ(tail.Size(), 990);
        EXPECT_EQ(cache.Lend(fd, 2 * kWindow, 10).Size(), 0);
        cache.Clear();
        EXPECT_EQ(std::memcmp(loan.Bytes(), bytes.data() + 100, std::size_t(loan.Size())), 0);
        loan.Return();
        EXPECT_FALSE(cache.Lent(0));
        ASSERT_TRUE(cache.Start(0, fd, kWindow, kWindow));
        qemtest::TransferFault fault(path, 2 * kWindow + 5, false);
        ASSERT_TRUE(cache.Start(0, fd, 2 * kWindow, kWindow));
        bool failed = false;
        EXPECT_EQ(cache.Lend(fd, 2 * kWindow, 10, 0, &failed).Size(), 0);
        EXPECT_TRUE(failed);
        EXPECT_FALSE(cache.Lent(0));
    }
    qemos::CloseFile(fd);
}

// A recording's writes: frames at the end, with a slot behind the end
// filled late, a head rewritten now and then and a gap left open; the
// model holds what the file must hold. After each write a read of a place
// written before gives the model's bytes (from the blocks in memory, the
// bytes kept aside for units on their way or the disk). Now and then a
// flush: the disk then holds what was written, to the byte (no zeros of
// the last unit beyond it), and the writes go on from there.
void Record(qemos::BlockWriter& writer, std::string& model, unsigned seed, int writes, const std::string& path)
{
    std::mt19937 random(seed);
    std::int64_t end = 0;
    auto put = [&](std::int64_t at, const std::string& bytes, std::int64_t padding) {
        ASSERT_TRUE(writer.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::int64_t>(bytes.size()), at, padding));
        const std::size_t from = static_cast<std::size_t>(std::min(at, std::int64_t(model.size())));
        const std::size_t to = static_cast<std::size_t>(at + padding) + bytes.size();
        if (model.size() < to)
            model.resize(to, '\0');
        std::fill(model.begin() + std::ptrdiff_t(from), model.begin() + std::ptrdiff_t(at + padding), '\0');
        model.replace(static_cast<std::size_t>(at + padding), bytes.size(), bytes);
        end = std::max<std::int64_t>(end, std::int64_t(to));
    };
    for (int k = 0; k < writes; ++k) {
        const std::uint32_t what = random() % 10;
        if (what == 0 && end > 0) {
            put(0, Pattern(300 + random() % 5000, random()), 0);  // the head again
        } else if (what == 1 && end > 8192) {
            put(std::int64_t(random() % std::uint32_t(end - 4096)), Pattern(1 + random() % 3000, random()), 0);
        } else if (what == 2) {
            put(end + random() % 9000, Pattern(1 + random() % 20000, random()), random() % 100);  // a gap
        } else {
            put(end, Pattern(20000 + random() % 300000, random()), 0);
        }
        if (end > 0) {
            const std::int64_t from = std::int64_t(random() % std::uint32_t(end));
            // Mostly small, now and then across blocks.
            std::string back(1 + random() % (k % 4 == 0 ? 2500000 : 100000), '\0');
            const std::int64_t got = writer.Read(&back[0], std::int64_t(back.size()), from);
            ASSERT_EQ(got, std::min<std::int64_t>(std::int64_t(back.size()), end - from)) << "at write " << k;
            ASSERT_TRUE(model.compare(std::size_t(from), std::size_t(got), back, 0, std::size_t(got)) == 0)
                << "the read of " << got << " bytes at " << from << " after write " << k;
        }
        if (random() % 16 == 0)
            ASSERT_TRUE(writer.Push());
        if (random() % 20 == 0) {
            ASSERT_TRUE(writer.Flush());
            const std::string disk = Load(path);
            std::size_t at = 0;
            while (at < std::min(disk.size(), model.size()) && disk[at] == model[at])
                ++at;
            ASSERT_TRUE(disk == model) << "after a flush at write " << k << ": " << disk.size() << " bytes on the disk, "
                                       << model.size() << " written, first difference at " << at;
        }
    }
}

TEST(BlockWriter, TheDiskHoldsWhatWasWrittenBesideBusyThreads)
{
    qemtest::TempDir folder;
    qemtest::SpinningThreads busy(4);
    std::vector<std::thread> writers;
    std::atomic<int> good{0};
    for (unsigned w = 0; w < 4; ++w)
        writers.emplace_back([&folder, &good, w] {
            for (unsigned round = 0; round < 4; ++round) {
                const std::string path = folder.File("rec" + std::to_string(w));
                std::string model;
                {
                    qemos::BlockWriter writer(path, true);
                    ASSERT_TRUE(writer.IsReady());
                    Record(writer, model, w * 100 + round, 80, path);
                    ASSERT_TRUE(writer.Flush());
                    ASSERT_EQ(writer.End(), std::int64_t(model.size()));
                    ASSERT_TRUE(Load(path) == model) << "writer " << w << " round " << round << ", flushed";
                }
                const std::string disk = Load(path);
                ASSERT_EQ(disk.size(), model.size());
                ASSERT_TRUE(disk == model) << "writer " << w << " round " << round;
                ++good;
            }
        });
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(good.load(), 4 * 4);
}

// A recording that writes a little now and then: the write-back timer puts
// every whole unit written on the disk within a second, whatever the pace,
// and the disk never holds anything but what was written, front to back
// (no hole that reads as zeros before bytes written later). The head is
// written again now and then: it reaches the disk too.
TEST(BlockWriter, TheTimerPutsTheWholeUnitsOnTheDiskWithinASecond)
{
    qemtest::TempDir folder;
    qemtest::SpinningThreads busy(4);
    constexpr std::size_t kHead = 600;
    std::vector<std::thread> writers;
    std::atomic<int> good{0};
    for (unsigned w = 0; w < 3; ++w)
        writers.emplace_back([&folder, &good, w] {
            std::mt19937 random(w);
            for (unsigned round = 0; round < 3; ++round) {
                const std::string path = folder.File("slow" + std::to_string(w));
                qemos::BlockWriter writer(path, true);
                ASSERT_TRUE(writer.IsReady());
                std::string model;
                for (int k = 0; k < 8; ++k) {
                    std::string bytes;
                    std::int64_t at = std::int64_t(model.size());
                    if (k > 0 && random() % 4 == 0) {
                        bytes = Pattern(kHead, random());
                        at = 0;
                    } else {
                        // From a few bytes to past a block, so that units,
                        // the stream unit and whole blocks all end writes.
                        const std::uint32_t sizes[] = {900, 5000, 70000, 600000, 2200000};
                        bytes = Pattern(1 + random() % sizes[random() % 5], random());
                    }
                    ASSERT_TRUE(writer.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             std::int64_t(bytes.size()), at));
                    if (model.size() < std::size_t(at) + bytes.size())
                        model.resize(std::size_t(at) + bytes.size());
                    model.replace(std::size_t(at), bytes.size(), bytes);
                    // The last unit goes whole only at the end: none beyond it.
                    const std::string problem = qemtest::AwaitWholeUnits(path, model, kHead, 4095);
                    ASSERT_EQ(problem, "") << "writer " << w << " round " << round << " write " << k;
                }
                ASSERT_TRUE(writer.Finish(std::int64_t(model.size())));
                ASSERT_TRUE(Load(path) == model);
                ++good;
            }
        });
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(good.load(), 3 * 3);
}

// Holds the first write of the file's head on its I/O thread until let go,
// as a busy disk holds a request.
class HeadWriteHold {
public:
    HeadWriteHold()
    {
        State& s = Shared();
        s.held = false;
        s.released = false;
        qemos::SetTransferFaultHook(&Hook);
    }
    ~HeadWriteHold()
    {
        Release();
        qemos::SetTransferFaultHook(nullptr);
    }
    bool AwaitHeld() const
    {
        return qemtest::WaitUntil([] { return Shared().held.load(); }, qemtest::Stretched(std::chrono::seconds(5)));
    }
    void Release()
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.lock);
        s.released = true;
        s.go.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable go;
        std::atomic<bool> held{false};
        bool released = false;
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Hook(int, std::int64_t offset, std::size_t, bool write, std::size_t*)
    {
        State& s = Shared();
        if (!write || offset != 0 || s.held.exchange(true))
            return 0;
        std::unique_lock<std::mutex> lock(s.lock);
        s.go.wait(lock, [&] { return s.released; });
        return 0;
    }
};

// A head written again while its unit is on its way to the disk (a growing
// element's length rewritten with each package) is kept aside; once the
// unit has gone, the write-back timer puts the change on the disk too,
// within a second, though the recording makes no further call (a pause in
// the feed), and the file ends as written.
TEST(BlockWriter, AChangeKeptAsideWhileItsUnitWasOnItsWayReachesTheDiskWithoutAnotherCall)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("paused");
    std::string model = Pattern(600, 1);
    qemos::BlockWriter writer(path, true);
    ASSERT_TRUE(writer.IsReady());
    ASSERT_TRUE(writer.Write(reinterpret_cast<const std::uint8_t*>(model.data()), std::int64_t(model.size()), 0));
    HeadWriteHold hold;
    // Past the first block: it goes to the disk, and its write is held.
    const std::string essence = Pattern(std::size_t(qemos::BlockWriter::kBlock) + 300000, 2);
    ASSERT_TRUE(writer.Write(reinterpret_cast<const std::uint8_t*>(essence.data()), std::int64_t(essence.size()),
                             std::int64_t(model.size())));
    model += essence;
    ASSERT_TRUE(hold.AwaitHeld());
    const std::string head = Pattern(600, 3);
    ASSERT_TRUE(writer.Write(reinterpret_cast<const std::uint8_t*>(head.data()), std::int64_t(head.size()), 0));
    model.replace(0, head.size(), head);
    hold.Release();
    // The held write reaches the disk at the disk's pace; from then on the
    // change kept aside is there within a second.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return Load(path).size() >= std::size_t(qemos::BlockWriter::kBlock); },
                                   qemtest::Stretched(std::chrono::seconds(5)), std::chrono::milliseconds(10)));
    std::string disk;
    EXPECT_TRUE(qemtest::WaitUntil(
        [&] {
            disk = Load(path);
            return disk.compare(0, head.size(), head) == 0;
        },
        qemtest::Stretched(std::chrono::seconds(1)), std::chrono::milliseconds(10)))
        << "the head rewritten while its unit was on its way is not on the disk (" << disk.size() << " bytes there)";
    ASSERT_TRUE(writer.Finish(std::int64_t(model.size())));
    EXPECT_TRUE(Load(path) == model);
}

TEST(BlockWriter, ARefusedWriteFailsTheWriter)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("refused");
    qemos::BlockWriter writer(path, true);
    ASSERT_TRUE(writer.IsReady());
    qemtest::TransferFault fault(path, 3 * qemos::BlockWriter::kBlock + 100, true);
    const std::string frame = Pattern(250000, 3);
    bool refused = false;
    std::int64_t at = 0;
    // The failure shows at a later write or at the flush at the latest,
    // never as success; the writer stays failed.
    for (int k = 0; k < 60 && !refused; ++k, at += std::int64_t(frame.size()))
        refused = !writer.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), std::int64_t(frame.size()), at);
    refused = refused || !writer.Flush();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.Error(), EIO);
    EXPECT_STREQ(writer.FailedCall(), "pwrite()");
    EXPECT_FALSE(writer.Flush());
    EXPECT_FALSE(writer.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), 10, at));
    // Its close says so too, and it takes nothing afterwards.
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.Descriptor(), -1);
    EXPECT_GE(fault.Failed(), 1);
}

// A refused append cuts the file at the refusal, never below the bytes the
// disk took before it; a refused rewrite of bytes the disk took (a header
// written again at the end) leaves the file's length and the bytes behind
// as they were. Either way the end fails, and the writer (and the ledger
// of the scope it was opened in) keep the first refusal: the call, where,
// the reason and the path.
TEST(BlockWriter, ARefusedAppendCutsTheFileAndARefusedRewriteKeepsIt)
{
    const std::int64_t kBlock = qemos::BlockWriter::kBlock;
    const struct {
        const char* what;
        bool rewrite;
        std::int64_t refused;  // the byte whose writes the disk refuses
    } cases[] = {{"a refused append", false, 2 * kBlock + 100}, {"a refused rewrite of the head", true, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qemtest::TempDir folder;
        const std::string path = folder.File("file");
        const std::string bytes = Pattern(std::size_t(3 * kBlock + 5000), 7);
        const std::string head = Pattern(4096, 8);
        auto ledger = std::make_shared<qemos::FailureRecord>();
        std::unique_ptr<qemos::BlockWriter> writer;
        {
            const qemos::FailureScope scope(ledger);
            writer = std::make_unique<qemos::BlockWriter>(path, true);
        }
        ASSERT_TRUE(writer->IsReady());
        auto put = [&](const std::string& b, std::int64_t at) {
            return writer->Write(reinterpret_cast<const std::uint8_t*>(b.data()), std::int64_t(b.size()), at);
        };
        std::unique_ptr<qemtest::TransferFault> fault;
        if (!c.rewrite) {
            ASSERT_TRUE(qemtest::WriteFile(path, ""));
            fault = std::make_unique<qemtest::TransferFault>(path, c.refused, true);
        }
        bool ok = put(bytes, 0) && writer->Flush();
        // A rewrite refused: the bytes written with it, still held (slots
        // filled late in two blocks, the end), go to the disk all the same,
        // and so do the writes after it.
        const std::string last = Pattern(5000, 9), slot = Pattern(3000, 10), after = Pattern(7000, 11);
        if (c.rewrite) {
            ASSERT_TRUE(ok);
            fault = std::make_unique<qemtest::TransferFault>(path, c.refused, true);
            ok = put(last, std::int64_t(bytes.size())) && put(slot, kBlock + 10) && put(slot, 2 * kBlock + 10) &&
                 put(head, 0);
            EXPECT_FALSE(writer->Flush()) << "the refusal was not met";
            EXPECT_TRUE(put(after, std::int64_t(bytes.size() + last.size()))) << "the refused rewrite stopped the writes";
        }
        ok = writer->Finish(std::int64_t(bytes.size() + (c.rewrite ? last.size() + after.size() : 0))) && ok;
        EXPECT_FALSE(ok);
        EXPECT_GE(fault->Failed(), 1);
        fault.reset();
        const std::string file = qemtest::ReadFile(path);
        if (c.rewrite) {
            EXPECT_EQ(file.size(), bytes.size() + last.size() + after.size()) << "the rewrite cut the file";
            std::string expected = bytes + last + after;
            expected.replace(std::size_t(kBlock) + 10, slot.size(), slot);
            expected.replace(std::size_t(2 * kBlock) + 10, slot.size(), slot);
            EXPECT_TRUE(file.compare(4096, std::string::npos, expected, 4096, std::string::npos) == 0)
                << "what was held at the refusal is lost";
            EXPECT_EQ(writer->FailedAt(), -1);
        } else {
            EXPECT_LE(std::int64_t(file.size()), c.refused);
            EXPECT_GE(std::int64_t(file.size()), c.refused - kBlock) << "cut below bytes the disk took";
            EXPECT_EQ(std::int64_t(file.size()), writer->FailedAt());
            EXPECT_TRUE(bytes.compare(0, file.size(), file) == 0);
        }
        const qemos::TransferFailure failure = writer->WriteFailure();
        EXPECT_EQ(failure.call, "pwrite()");
        EXPECT_EQ(failure.error, EIO);
        EXPECT_EQ(failure.path, path);
        EXPECT_LE(failure.offset, c.refused);
        EXPECT_GT(failure.offset + failure.count, c.refused);
        EXPECT_EQ(ledger->FirstWrite().Describe(), failure.Describe());
    }
}

// A file written into in place: its bytes count as written (a write into
// them keeps the rest of their block, read back; one past the end leaves
// zeros between), reads give them from the disk, from memory and from
// both; a cut drops what lay beyond it, and writes go on from there. A
// read the disk refuses fails that read with its reason and not the
// writer.
TEST(BlockWriter, AFileWrittenInPlaceKeepsItsBytesAndIsCutWhereAsked)
{
    const std::int64_t kBlock = qemos::BlockWriter::kBlock;
    qemtest::TempDir folder;
    const std::string path = folder.File("kept");
    std::string model = Pattern(std::size_t(5 * kBlock + 1234), 21);
    ASSERT_TRUE(qemtest::WriteFile(path, model));
    qemos::BlockWriter writer(path, false, true);
    ASSERT_TRUE(writer.IsReady());
    ASSERT_EQ(writer.End(), std::int64_t(model.size()));
    auto put = [&](std::int64_t at, const std::string& bytes) {
        ASSERT_TRUE(writer.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int64_t(bytes.size()), at));
        if (model.size() < std::size_t(at) + bytes.size())
            model.resize(std::size_t(at) + bytes.size(), '\0');
        model.replace(std::size_t(at), bytes.size(), bytes);
    };
    auto expectRead = [&](std::int64_t at, std::int64_t count) {
        std::string back(std::size_t(count), '\0');
        const std::int64_t want = std::max<std::int64_t>(0, std::min<std::int64_t>(count, std::int64_t(model.size()) - at));
        ASSERT_EQ(writer.Read(&back[0], count, at), want) << at;
        EXPECT_TRUE(model.compare(std::size_t(at), std::size_t(want), back, 0, std::size_t(want)) == 0) << at;
    };
    ASSERT_NO_FATAL_FAILURE(expectRead(kBlock - 10, 2 * kBlock));
    ASSERT_NO_FATAL_FAILURE(put(2 * kBlock + 777, Pattern(5000, 22)));
    ASSERT_NO_FATAL_FAILURE(put(100, Pattern(300, 23)));
    ASSERT_NO_FATAL_FAILURE(put(std::int64_t(model.size()), Pattern(std::size_t(kBlock), 24)));
    ASSERT_NO_FATAL_FAILURE(expectRead(0, std::int64_t(model.size()) + 10));
    ASSERT_TRUE(writer.Flush());
    EXPECT_TRUE(qemtest::ReadFile(path) == model);

    // Cut inside a block in memory, then written on past a gap.
    const std::int64_t cut = 2 * kBlock + 3000;
    ASSERT_TRUE(writer.Truncate(cut));
    model.resize(std::size_t(cut));
    EXPECT_EQ(writer.End(), cut);
    EXPECT_TRUE(qemtest::ReadFile(path) == model);
    ASSERT_NO_FATAL_FAILURE(put(cut + 9000, Pattern(7000, 25)));
    ASSERT_NO_FATAL_FAILURE(expectRead(cut - 100, 20000));

    // Many blocks later the head is on the disk only: a refused read of it
    // fails that read, and the writer goes on.
    for (int k = 0; k < 2 * qemos::BlockWriter::kBlocks; ++k)
        ASSERT_NO_FATAL_FAILURE(put(std::int64_t(model.size()), Pattern(std::size_t(kBlock), 30 + k)));
    {
        qemtest::TransferFault fault(path, 200, false);
        char back[64];
        qemos::TransferFailure failure;
        EXPECT_EQ(writer.Read(back, sizeof back, 180, &failure), -1);
        EXPECT_GE(fault.Failed(), 1);
        EXPECT_EQ(failure.call, "pread()");
        EXPECT_EQ(failure.error, EIO);
        EXPECT_EQ(failure.path, path);
        EXPECT_FALSE(failure.write);
    }
    EXPECT_FALSE(writer.Failed());
    ASSERT_NO_FATAL_FAILURE(expectRead(0, 5000));
    ASSERT_TRUE(writer.Finish(std::int64_t(model.size())));
    EXPECT_TRUE(qemtest::ReadFile(path) == model);
}

}  // namespace

// A clip words its message from the first write-side failure of its files,
// on whichever thread meets it (a write-back thread, a recording's write
// thread): the hook is called at most once, with the failure the record
// keeps as its first, never for a read; once clearing it has returned (the
// clip goes while a handle still holds its ledger) it is never called.
// Many rounds, four threads noting while the hook is cleared.
TEST(FailureRecord, TheFirstWriteFailureIsToldOnceAndNeverAfterTheHookIsCleared)
{
    for (int round = 0; round < 300; ++round) {
        auto ledger = std::make_shared<qemos::FailureRecord>();
        qemos::FailureRecord handle(ledger);
        std::atomic<int> calls{0};
        std::atomic<bool> cleared{false}, lateCall{false};
        std::string told;
        ledger->SetFirstWriteHook([&](const qemos::TransferFailure& f) {
            if (cleared)
                lateCall = true;
            ++calls;
            told = f.Describe();
        });
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                while (!go) {
                }
                for (int n = 0; n < 40; ++n) {
                    const bool write = n >= (round % 7) + t;
                    handle.Note(qemos::MakeFailure("/f" + std::to_string(t), write ? "pwrite()" : "pread()", EIO,
                                                   write, n, 1));
                }
            });
        go = true;
        for (int spin = 0; spin < (round % 5) * 200; ++spin)
            std::this_thread::yield();
        ledger->SetFirstWriteHook(nullptr);
        cleared = true;
        for (std::thread& t : threads)
            t.join();
        EXPECT_FALSE(lateCall) << "round " << round;
        ASSERT_LE(calls.load(), 1) << "round " << round;
        if (calls == 1) {
            EXPECT_EQ(told, ledger->FirstWrite().Describe());
            EXPECT_EQ(ledger->FirstWrite().call, "pwrite()");
        }
        EXPECT_EQ(handle.FirstWrite().call, "pwrite()");
    }
}

// A file system that returns fewer bytes than asked without an error (a
// network or FUSE one), by counts of any size, most inside a unit: every
// read of the layer (one request on the calling thread or on the I/O
// threads, direct or through the cache, positional, sequential or at the
// descriptor's position) gives the file's bytes up to what it asked for, and
// stops short only at the file's end, also where the file ends inside a
// unit.
TEST(ShortReads, EveryReadOfTheLayerGoesOnToWhatItAskedForOrTheEnd)
{
    qemtest::TempDir folder;
    for (const std::size_t size : {std::size_t(3 << 20), std::size_t((3 << 20) + 1234)}) {
        SCOPED_TRACE(size);
        const std::string path = folder.File("file" + std::to_string(size));
        const std::string bytes = Pattern(size, unsigned(size));
        Save(path, bytes);
        const std::size_t asked = std::size_t(qemos::UnitsUp(std::int64_t(size)));
        qemtest::ShortReads cut(folder.Path());
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(direct ? "direct" : "through the cache");
            qemos::FileOpenRequest request;
            request.read = true;
            request.direct = direct;
            int fd = -1;
            bool used = false;
            ASSERT_EQ(qemos::OpenFile(path, request, fd, used), 0);
            char* memory = nullptr;
            ASSERT_EQ(posix_memalign(reinterpret_cast<void**>(&memory), 4096, asked + 8192), 0);
            const std::unique_ptr<char, decltype(&std::free)> owned(memory, &std::free);
            // From the start and from a unit in the middle, to the end.
            for (const std::int64_t from : {std::int64_t(0), std::int64_t(1 << 20)}) {
                const std::size_t count = asked - std::size_t(from);
                int error = -1;
                std::memset(memory, 0, count);
                std::int64_t done = qemos::TransferNow(fd, memory, count, from, false, &error);
                EXPECT_EQ(error, 0);
                ASSERT_EQ(done, std::int64_t(size) - from);
                EXPECT_TRUE(bytes.compare(std::size_t(from), std::string::npos, memory, std::size_t(done)) == 0);
                qemos::OverlappedBatch batch;
                std::memset(memory, 0, count);
                const int index = batch.SubmitRead(fd, memory, count, from);
                ASSERT_GE(index, 0);
                done = batch.Wait(index, &error);
                EXPECT_EQ(error, 0);
                ASSERT_EQ(done, std::int64_t(size) - from);
                EXPECT_TRUE(bytes.compare(std::size_t(from), std::string::npos, memory, std::size_t(done)) == 0);
            }
            // A read that ends before the file does is whole.
            int error = -1;
            EXPECT_EQ(qemos::TransferNow(fd, memory, 1 << 20, 4096, false, &error), 1 << 20);
            EXPECT_TRUE(bytes.compare(4096, 1 << 20, memory, 1 << 20) == 0);
            qemos::CloseFile(fd);
        }
        // The buffered form: positional, sequential in small and large
        // pieces, and the descriptor's own position.
        qemos::BufferedFile file;
        ASSERT_EQ(file.Open(path, qemos::BufferedFile::ReadOnly), 0);
        std::vector<char> got(size + 100);
        std::size_t done = 0;
        ASSERT_EQ(file.ReadAt(0, got.data(), got.size(), &done), 0);
        EXPECT_EQ(done, size);
        EXPECT_TRUE(bytes.compare(0, size, got.data(), size) == 0);
        std::string sequential;
        for (std::size_t piece : {std::size_t(100), std::size_t(70000), std::size_t(1 << 20)}) {
            for (std::size_t k = 0; k < 2; ++k) {
                ASSERT_EQ(file.Read(got.data(), piece, &done), 0);
                sequential.append(got.data(), done);
            }
        }
        while (file.Read(got.data(), 1 << 20, &done) == 0 && done > 0)
            sequential.append(got.data(), done);
        EXPECT_TRUE(sequential == bytes);
        int fd = -1;
        ASSERT_EQ(qemos::OpenWithFlags(path, O_RDONLY, 0, fd), 0);
        std::uint32_t moved = 0;
        ASSERT_EQ(qemos::ReadFile(fd, got.data(), std::uint32_t(got.size()), moved), 0);
        EXPECT_EQ(moved, size);
        EXPECT_TRUE(bytes.compare(0, size, got.data(), size) == 0);
        qemos::CloseFile(fd);
        EXPECT_GT(cut.Failed(), 100);
    }
}

// The end of a recording's writing makes its file durable: the block
// writer syncs as it finishes, and so does a buffered file a clip writes
// (one opened in a ledger's scope) as it closes. A sync the disk refuses
// fails the end with the call, the reason and the path, in the ledger too;
// refused once and taken afterwards, it fails all the same.
TEST(Durability, ARefusedSyncFailsTheEndOfWriting)
{
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "refused once" : "refused");
        qemtest::TempDir folder;
        const std::string bytes = Pattern(3 << 20, 5);
        auto ledger = std::make_shared<qemos::FailureRecord>();
        std::unique_ptr<qemos::BlockWriter> writer;
        qemos::BufferedFile file;
        {
            const qemos::FailureScope scope(ledger);
            writer = std::make_unique<qemos::BlockWriter>(folder.File("blocks"), true);
            ASSERT_EQ(file.Open(folder.File("buffered"), qemos::BufferedFile::Create), 0);
        }
        ASSERT_TRUE(writer->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int64_t(bytes.size()), 0));
        ASSERT_EQ(file.Write(bytes.data(), bytes.size()), 0);
        qemtest::EndFault fault(folder.Path(), "fdatasync()", once);
        EXPECT_FALSE(writer->Finish(std::int64_t(bytes.size())));
        EXPECT_STREQ(writer->FailedCall(), "fdatasync()");
        EXPECT_EQ(writer->Error(), EIO);
        const int closed = file.Close();
        EXPECT_EQ(closed != 0, !once) << "a buffered file refused: " << closed;
        EXPECT_EQ(ledger->FirstWrite().Describe(), "fdatasync() of " + folder.File("blocks") + ": Input/output error");
        EXPECT_EQ(fault.Failed(), 1 + (once ? 0 : 1));
        // The bytes are there all the same: the refusal is what fails.
        EXPECT_TRUE(Load(folder.File("blocks")) == bytes);
    }
}

// A good disk: the block writer's file and a clip's buffered file are
// synced after their last write, before the end returns; a buffered file
// of nobody's recording (no scope) is not.
TEST(Durability, TheEndSyncsWhatWasWrittenAfterItsLastWrite)
{
    qemtest::TempDir folder;
    const std::string bytes = Pattern((2 << 20) + 777, 6);
    auto ledger = std::make_shared<qemos::FailureRecord>();
    qemtest::SyncWatch watch(folder.Path());
    std::unique_ptr<qemos::BlockWriter> writer;
    qemos::BufferedFile file, other;
    {
        const qemos::FailureScope scope(ledger);
        writer = std::make_unique<qemos::BlockWriter>(folder.File("blocks"), true);
        ASSERT_EQ(file.Open(folder.File("buffered"), qemos::BufferedFile::Create), 0);
    }
    ASSERT_EQ(other.Open(folder.File("other"), qemos::BufferedFile::Create), 0);
    ASSERT_TRUE(writer->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int64_t(bytes.size()), 0));
    ASSERT_EQ(file.Write(bytes.data(), bytes.size()), 0);
    ASSERT_EQ(other.Write(bytes.data(), bytes.size()), 0);
    ASSERT_TRUE(writer->Flush());
    // The head written again last.
    ASSERT_TRUE(writer->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 1, 100, 0));
    ASSERT_TRUE(writer->Finish(std::int64_t(bytes.size())));
    ASSERT_EQ(file.Close(), 0);
    ASSERT_EQ(other.Close(), 0);
    EXPECT_EQ(watch.Written(), 3u);
    EXPECT_EQ(watch.Unsynced(), std::vector<std::string>{folder.File("other")});
}

// A write-back visit that cannot start an I/O thread for the changes it
// hands over (an exhausted address space) notes the failure once, with the
// call and the reason, and the writer's next call fails with it. Run in a
// child process: its pool of I/O threads starts empty.
TEST(BlockWriter, ATransferTheTimerCouldNotStartFailsTheNextCall)
{
    if (qemtest::kUnderThreadSanitizer)
        GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked from threads";
    qemtest::TempDir folder;
    const std::string path = folder.File("file");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto ledger = std::make_shared<qemos::FailureRecord>();
        int told = 0;
        ledger->SetFirstWriteHook([&](const qemos::TransferFailure&) { ++told; });
        std::unique_ptr<qemos::BlockWriter> writer;
        {
            const qemos::FailureScope scope(ledger);
            writer = std::make_unique<qemos::BlockWriter>(path, true);
        }
        const std::string bytes = Pattern(64 << 10, 1);
        // No more room for a thread's stack from here on (a stack larger
        // than any kept from threads that ended, so none is reused).
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, std::size_t(256) << 20);
        pthread_setattr_default_np(&attributes);
        struct rlimit limit;
        std::ifstream status("/proc/self/statm");
        long pages = 0;
        status >> pages;
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (2 << 20);
        if (!writer->IsReady() || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(10);
        bool refused = false;
        std::int64_t at = 0;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !refused && std::chrono::steady_clock::now() < end; at += 100) {
            refused = !writer->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), at == 0 ? 65536 : 100, at);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const bool said = refused && std::string(writer->FailedCall()) == "pthread_create()" && writer->Error() != 0 &&
                          ledger->FirstWrite().call == "pthread_create()" && told == 1;
        const bool ended = !writer->Flush() && !writer->Finish(at);
        _exit(!refused ? 11 : !said ? 12 : !ended ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not set up, 11: no call failed, 12: not said, 13: the end took it";
}
