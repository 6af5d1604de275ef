/*
 * Tests file access at two levels, one that moves aligned blocks with direct I/O where the file
 * system takes it, and one that wraps a plain descriptor. The direct tests write a
 * position-dependent pattern, read it back through aligned Blob memory and compare both the bytes
 * and the reported counts, at the edges of request size, file end and alignment. The request sizes
 * are static and shared by all objects, so a fixture restores them after each test. Some tests
 * need help from the system, such as procfs, a ramfs mounted in a child process, or injected
 * transfer errors.
 */
#include "qemcore/Blob.h"
#include "qemcore/BufferedIo.h"
#include "qemcore/TransferRateLimiter.h"
#include "qemcore/UnbufferedIo.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMiB = 1024 * 1024;

// Bytes that differ at every position and from file to file.
void Fill(char* p, std::size_t n, std::uint32_t seed, std::int64_t origin = 0)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Depends on the absolute position, not on the index in the buffer. Filling with origin
        // 8192 gives the same bytes as a fill from 0 gives at 8192, so a read from the middle of a
        // file can be checked without the whole content.
        const std::uint64_t x = (origin + i) * 2654435761u + seed;
        p[i] = static_cast<char>(x >> 13);
    }
}

std::string Pattern(std::size_t n, std::uint32_t seed)
{
    // Same bytes as Fill from origin 0, held in a string to compare with file content.
    std::string s(n, '\0');
    Fill(s.data(), n, seed);
    return s;
}

// Whether the file system of a folder takes direct I/O (tmpfs before Linux
// 6.6 does not), so that a test expects what that file system allows.
bool DirectIoWorksIn(const std::string& folder)
{
    const std::string probe = folder + "/direct-probe";
    // O_DIRECT is refused at open time by a file system without support, so opening a probe file
    // is enough and no transfer is needed.
    const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
    if (fd >= 0)
        close(fd);
    // Done even after a failed open, because O_CREAT may have left the file behind before the flag
    // was refused.
    unlink(probe.c_str());
    return fd >= 0;
}

// Restores the request sizes a test changes.
class UnbufferedIoTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // These are static, so a smaller size left by one test would change how the next one
        // splits its transfers.
        QemCore::UnbufferedIo::ReadRequestSize = QemCore::UnbufferedIo::MaxRequestSize;
        QemCore::UnbufferedIo::WriteRequestSize = QemCore::UnbufferedIo::MaxRequestSize;
    }
    qemtest::TempDir dir;
};

TEST(UnbufferedIoSizes, AlignedSizeAndRequestSizes)
{
    // Sizes round up to the next multiple of 4096 and an exact multiple stays as it is: 4096 gives
    // 4096, but 4097 gives 8192.
    const int cases[][2] = {{0, 0}, {1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8192}, {15 * kMiB + 1, 15 * kMiB + 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(QemCore::UnbufferedIo::AlignedSize(c[0]), c[1]) << c[0];
    EXPECT_EQ(QemCore::UnbufferedIo::MaxRequestSize, 15 * kMiB);
    EXPECT_EQ(QemCore::UnbufferedIo::ReadRequestSize, 15 * kMiB);
    EXPECT_EQ(QemCore::UnbufferedIo::WriteRequestSize, 15 * kMiB);
}

TEST_F(UnbufferedIoTest, ThirtyTwoRequestsInFlightRoundTrip)
{
    // 1 MiB requests: 32 MiB is the most one call may move.
    QemCore::UnbufferedIo::ReadRequestSize = 4096;  // raised to 1 MiB
    QemCore::UnbufferedIo::WriteRequestSize = kMiB;
    const std::string path = dir.File("big.bin");
    // One unit more than a single call may move, so the same buffer serves both the refused call
    // and the later write that continues behind the first 32 MiB.
    QemCore::Blob out(32 * kMiB + 4096);
    ASSERT_NE(out.data, nullptr);
    Fill(out.data, 32 * kMiB + 4096, 7);

    QemCore::UnbufferedIo io;
    ASSERT_TRUE(io.Create(path.c_str(), false));
    EXPECT_EQ(io.IsDirect(), DirectIoWorksIn(dir.Path()));
    int written = -1;
    ASSERT_TRUE(io.Write(out.data, 32 * kMiB, &written));
    EXPECT_EQ(written, 32 * kMiB);
    // 33 requests: refused before anything is written.
    EXPECT_FALSE(io.Write(out.data, 32 * kMiB + 4096, &written));
    // The count is reset to 0 by the refusal; without that, a caller would still see the 32 MiB of
    // the previous call.
    EXPECT_EQ(written, 0);
    std::int64_t length = 0;
    ASSERT_TRUE(io.Length(&length));
    EXPECT_EQ(length, 32 * kMiB);
    // A further aligned write continues at the position.
    ASSERT_TRUE(io.Write(out.data + 32 * kMiB, 4096, &written));
    ASSERT_TRUE(io.Close());
    EXPECT_FALSE(io.IsOpen());

    QemCore::Blob in(32 * kMiB + 4096);
    ASSERT_TRUE(io.Open(path.c_str()));
    // Starts at 1 so that the 0 expected after the refused read must have been written by the
    // call.
    unsigned int read = 1;
    EXPECT_FALSE(io.Read(in.data, 32 * kMiB + 4096, &read));
    EXPECT_EQ(read, 0u);
    ASSERT_TRUE(io.Read(in.data, 32 * kMiB, &read));
    EXPECT_EQ(read, static_cast<unsigned>(32 * kMiB));
    ASSERT_TRUE(io.Read(in.data + 32 * kMiB, 4096, &read));
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(std::memcmp(in.data, out.data, 32 * kMiB + 4096), 0);

    // The default 15 MiB requests: 30 MiB in two requests, from an offset.
    QemCore::UnbufferedIo::ReadRequestSize = QemCore::UnbufferedIo::MaxRequestSize;
    ASSERT_TRUE(io.Seek(8192));
    // Starts two units in, and 8192 + 30 MiB still lies inside the file of 32 MiB + 4096, so the
    // full amount must come back.
    ASSERT_TRUE(io.Read(in.data, 30 * kMiB, &read));
    EXPECT_EQ(read, static_cast<unsigned>(30 * kMiB));
    EXPECT_EQ(std::memcmp(in.data, out.data + 8192, 30 * kMiB), 0);
}

TEST_F(UnbufferedIoTest, ReadRoundsDownAndStopsAtTheEnd)
{
    const std::string path = dir.File("short.bin");
    const std::string content = Pattern(10000, 3);
    ASSERT_TRUE(qemtest::WriteFile(path, content));
    QemCore::UnbufferedIo io;
    ASSERT_TRUE(io.Open(path.c_str()));
    QemCore::Blob buffer(5 * 4096);
    unsigned int read = 0;

    // 100 bytes round down to 0 units. An empty read is a failure, in contrast to a read at the
    // end of the file, which succeeds with 0 bytes.
    EXPECT_FALSE(io.Read(buffer.data, 100, &read));  // nothing left after rounding
    EXPECT_FALSE(io.Read(buffer.data, 0, &read));
    EXPECT_FALSE(io.Read(nullptr, 4096, &read));

    ASSERT_TRUE(io.Read(buffer.data, 5000, &read));  // 4096 of 5000
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(std::string(buffer.data, 4096), content.substr(0, 4096));

    // Across the end: true with the bytes up to the end.
    ASSERT_TRUE(io.Read(buffer.data, 4 * 4096, &read));
    // The position is 4096 after the first read, because it advanced by the rounded amount and not
    // by the 5000 asked for. The four units requested here then yield the remaining 5904 bytes.
    EXPECT_EQ(read, 10000u - 4096u);
    EXPECT_EQ(std::string(buffer.data, read), content.substr(4096));

    // At the end: true with nothing.
    ASSERT_TRUE(io.Seek(12288));
    ASSERT_TRUE(io.Read(buffer.data, 4096, &read));
    EXPECT_EQ(read, 0u);

    // Several requests, the end inside the second.
    QemCore::UnbufferedIo::ReadRequestSize = kMiB;
    const std::string path2 = dir.File("short2.bin");
    const std::string content2 = Pattern(kMiB + 12345, 4);
    ASSERT_TRUE(qemtest::WriteFile(path2, content2));
    // Three requests of 1 MiB: the first is full, the second returns 12345 bytes and the third
    // lies wholly past the end, so the result must stop after the second.
    QemCore::Blob big(3 * kMiB);
    // Opens another file on an object that is still open; the read must then start at the
    // beginning of the new file.
    ASSERT_TRUE(io.Open(path2.c_str()));
    ASSERT_TRUE(io.Read(big.data, 3 * kMiB, &read));
    EXPECT_EQ(read, static_cast<unsigned>(content2.size()));
    EXPECT_EQ(std::string(big.data, read), content2);
}

TEST_F(UnbufferedIoTest, CreateMakesOneMissingFolderLevelAndKeepsOrTruncates)
{
    QemLog::Capture capture;
    QemCore::UnbufferedIo io;
    const std::string oneLevel = dir.Path() + "/new/file.bin";
    ASSERT_TRUE(io.Create(oneLevel.c_str(), false));
    EXPECT_TRUE(std::filesystem::is_regular_file(oneLevel));
    const std::string twoLevels = dir.Path() + "/a/b/file.bin";
    // Only the last folder of the path is created. With two levels missing the call fails with
    // ENOENT and leaves no partial folder behind.
    EXPECT_FALSE(io.Create(twoLevels.c_str(), false));
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(io.LastError(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/a"));
    EXPECT_TRUE(capture.HasPart("mkdir() failed"));

    const std::string path = dir.File("kept.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, Pattern(8192, 9)));
    // With true the existing content is kept, with false further down the file is cut to length 0.
    ASSERT_TRUE(io.Create(path.c_str(), true));
    std::int64_t length = 0;
    ASSERT_TRUE(io.Length(&length));
    EXPECT_EQ(length, 8192);
    // Overwrite the second unit only.
    QemCore::Blob unit(4096);
    std::memset(unit.data, 'x', 4096);
    ASSERT_TRUE(io.Seek(4096));
    int written = 0;
    ASSERT_TRUE(io.Write(unit.data, 4096, &written));
    io.Close();
    // Bytes before the written unit are unchanged, which shows that the seek took effect and that
    // nothing was truncated.
    EXPECT_EQ(qemtest::ReadFile(path), Pattern(8192, 9).substr(0, 4096) + std::string(4096, 'x'));

    ASSERT_TRUE(io.Create(path.c_str(), false));
    ASSERT_TRUE(io.Length(&length));
    EXPECT_EQ(length, 0);

    // Open of a missing file keeps the system error.
    EXPECT_FALSE(io.Open(dir.File("missing").c_str()));
    EXPECT_EQ(io.LastError(), ENOENT);
    // After the failed open there is no file, so operations that need one return false.
    EXPECT_FALSE(io.Seek(0));
    EXPECT_FALSE(io.Length(&length));
}

TEST_F(UnbufferedIoTest, ExistsTellsFilesTheCallerCannotWrite)
{
    QemCore::UnbufferedIo io;
    const std::string path = dir.File("ro.bin");
    EXPECT_FALSE(io.Exists(path.c_str(), false));
    EXPECT_FALSE(io.Exists(nullptr, false));
    ASSERT_TRUE(qemtest::WriteFile(path, "x"));
    EXPECT_TRUE(io.Exists(path.c_str(), false));
    // The second argument asks whether the file can also be written, not just whether it is there.
    EXPECT_TRUE(io.Exists(path.c_str(), true));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(io.Exists(path.c_str(), false));
    // The superuser may write any file; a read-only mount is checked in the
    // fall-back test below.
    if (geteuid() != 0) {
        EXPECT_FALSE(io.Exists(path.c_str(), true));
    }
}

// A limiter clock that records what the limiter is told.
class CountingClock : public QemCore::RateLimiterClock {
public:
    std::int64_t NowMicroseconds() override { return now; }
    void SleepMilliseconds(std::int64_t ms) override { now += ms * 1000; }
    std::int64_t now = 0;
};

TEST_F(UnbufferedIoTest, WriteBlocksReportsEveryBlockAndStopsAtTheFirstFailure)
{
    const std::string path = dir.File("blocks.bin");
    QemCore::Blob data(10 * 4096);
    Fill(data.data, 10 * 4096, 11);
    QemCore::UnbufferedIo io;
    ASSERT_TRUE(io.Create(path.c_str(), false));
    CountingClock clock;
    QemCore::TransferRateLimiter limiter(4096 * 1000, clock);  // 1 ms per unit
    int written = 0;
    // Ten units in blocks of three give four writes of 3, 3, 3 and 1 units; the limiter must be
    // told about the short last one too, or its total would fall below 40960.
    ASSERT_TRUE(io.WriteBlocks(data.data, 10 * 4096, &written, limiter, 3 * 4096));
    EXPECT_EQ(written, 10 * 4096);
    EXPECT_EQ(limiter.Total(), 10 * 4096);
    EXPECT_EQ(clock.now, 10 * 1000);  // the limiter slept the whole 10 ms
    io.Close();
    EXPECT_EQ(qemtest::ReadFile(path), std::string(data.data, 10 * 4096));

    // Unlimited, one write.
    ASSERT_TRUE(io.Create(path.c_str(), false));
    ASSERT_TRUE(io.WriteThrottled(data.data, 4 * 4096, &written, 0, 0));
    EXPECT_EQ(written, 4 * 4096);

    // A read-only file: the first block fails and ends the call.
    ASSERT_TRUE(io.Open(path.c_str()));
    // A rate of 0 means unlimited, so here the limiter serves only as a counter.
    QemCore::TransferRateLimiter second(0, clock);
    EXPECT_FALSE(io.WriteBlocks(data.data, 4 * 4096, &written, second, 4096));
    EXPECT_EQ(written, 0);
    // Blocks are reported after they are written, so a failed one adds nothing to the total.
    EXPECT_EQ(second.Total(), 0);
}

TEST_F(UnbufferedIoTest, SeveralObjectsReadAtOnce)
{
    const std::string path = dir.File("shared.bin");
    const std::size_t size = 8 * kMiB;
    {
        QemCore::Blob data(static_cast<int>(size));
        Fill(data.data, size, 21);
        QemCore::UnbufferedIo io;
        ASSERT_TRUE(io.Create(path.c_str(), false));
        int written = 0;
        ASSERT_TRUE(io.Write(data.data, static_cast<int>(size), &written));
    }
    // Set before the threads start, because they all read this static value and none may change it
    // meanwhile.
    QemCore::UnbufferedIo::ReadRequestSize = kMiB;
    std::vector<std::thread> threads;
    // One int per thread, each a separate memory location; a vector<bool> would pack the flags
    // together and make the writes race.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            QemCore::UnbufferedIo io;
            QemCore::Blob in(2 * kMiB);
            std::string expected(2 * kMiB, '\0');
            for (int round = 0; round < 8; ++round) {
                // The threads walk through the four 2 MiB quarters, each starting at a different
                // one: thread 3 in round 2 reads quarter (3 + 2) % 4 = 1, at 2 MiB.
                const std::int64_t offset = ((t + round) % 4) * 2 * kMiB;
                unsigned int read = 0;
                if (!io.Open(path.c_str()) || !io.Seek(offset) || !io.Read(in.data, 2 * kMiB, &read) ||
                    read != 2u * kMiB)
                    return;
                Fill(expected.data(), expected.size(), 21, offset);
                if (std::memcmp(in.data, expected.data(), expected.size()) != 0)
                    return;
            }
            // Reached only after all eight rounds matched; an early return leaves the 0 that the
            // final comparison reports.
            good[t] = 1;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 1));
}

TEST_F(UnbufferedIoTest, ReadFallsBackWhereDirectIoIsRefused)
{
    // procfs refuses O_DIRECT; reading through the plain descriptor works.
    QemCore::UnbufferedIo io;
    ASSERT_TRUE(io.Open("/proc/self/status"));
    EXPECT_FALSE(io.IsDirect());
    QemCore::Blob buffer(4 * 4096);
    unsigned int read = 0;
    // The file is far smaller than the request, and its length is not known in advance, so the
    // test just asks for some bytes.
    ASSERT_TRUE(io.Read(buffer.data, 4 * 4096, &read));
    EXPECT_GT(read, 0u);
    EXPECT_EQ(std::string(buffer.data, 5), "Name:");
}

TEST_F(UnbufferedIoTest, WriteFallsBackWhereDirectIoIsRefused)
{
    // ramfs refuses O_DIRECT (as tmpfs did before Linux 6.6). It is mounted
    // in a private mount namespace of a child process.
    const std::string mountPoint = dir.Path() + "/ramfs";
    ASSERT_TRUE(std::filesystem::create_directory(mountPoint));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, a different number for each step, and leaves with
    // _exit so that it does not run the parent's cleanup, such as removing the shared temporary
    // folder. 77 means the mount could not be set up.
    if (child == 0) {
        // A mount namespace alone needs privileges; the second attempt adds a user namespace,
        // which grants them inside it where the system allows that.
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        // Makes the mounts private first, since on a shared tree the ramfs would also appear in
        // the parent's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("ramfs", mountPoint.c_str(), "ramfs", 0, nullptr) != 0)
            _exit(77);
        // The folder sub does not exist yet, so Create must also make it on this file system.
        const std::string path = mountPoint + "/sub/clip.bin";
        QemCore::UnbufferedIo file;
        if (!file.Create(path.c_str(), false) || file.IsDirect())
            _exit(1);
        QemCore::Blob out(3 * 4096), in(4 * 4096);
        Fill(out.data, 3 * 4096, 5);
        int written = 0;
        if (!file.Write(out.data, 3 * 4096, &written) || written != 3 * 4096)
            _exit(2);
        unsigned int got = 0;
        // Asks for four units from the second one on, but just two are left, so the plain
        // descriptor must report a short read at the end as direct I/O does.
        if (!file.Seek(4096) || !file.Read(in.data, 4 * 4096, &got) || got != 2 * 4096 ||
            std::memcmp(in.data, out.data + 4096, 2 * 4096) != 0)
            _exit(3);
        std::int64_t length = 0;
        if (!file.Length(&length) || length != 3 * 4096)
            _exit(4);
        file.Close();
        // On a read-only mount nobody may write.
        if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(5);
        if (!file.Exists(path.c_str(), false) || file.Exists(path.c_str(), true))
            _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Checked before the comparison with 0, so that a system without these privileges skips the
    // test and does not fail it.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace for a ramfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BufferedIo, OperationsOnAPlainDescriptor)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("plain.bin");
    {
        QemCore::BufferedIo io(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_TRUE(io.IsOpen());
        EXPECT_EQ(io.Write("0123456789", 10), 10);
        EXPECT_EQ(io.Tell(), 10);
        EXPECT_EQ(io.GetSize(), 10);
        // The position equals the size after the write, which is what IsEof looks at; no read has
        // to hit the end first.
        EXPECT_TRUE(io.IsEof());

        // Origin 1 is refused without moving.
        EXPECT_EQ(io.Seek(-4, 1), -1);
        EXPECT_EQ(io.Tell(), 10);
        // Seek returns 0 for success, not the new position. Origin 2 counts from the end: 10 - 4 =
        // 6, as Tell confirms.
        EXPECT_EQ(io.Seek(-4, 2), 0);
        EXPECT_EQ(io.Tell(), 6);
        EXPECT_FALSE(io.IsEof());
        char buffer[16] = {};
        EXPECT_EQ(io.Read(buffer, sizeof buffer), 4);
        EXPECT_EQ(std::string(buffer, 4), "6789");

        // Truncate at the current position.
        ASSERT_EQ(io.Seek(3, 0), 0);
        // -1 means the current position, 3 here, so the file keeps "012".
        EXPECT_EQ(io.Truncate(-1), 0);
        EXPECT_EQ(io.GetSize(), 3);
        // A length beyond the end extends the file with zero bytes, which the final content check
        // expects: "012" and five zeros.
        EXPECT_EQ(io.Truncate(8), 0);
        EXPECT_EQ(io.GetSize(), 8);
        EXPECT_EQ(io.Flush(), 0);
        EXPECT_EQ(io.Close(), 0);
        EXPECT_FALSE(io.IsOpen());
        // Closing a second time is harmless and reports success.
        EXPECT_EQ(io.Close(), 0);
    }
    EXPECT_EQ(qemtest::ReadFile(path), std::string("012") + std::string(5, '\0'));

    QemLog::Capture capture;
    // The constructor cannot return an error, so a failed open shows in IsOpen and in the log, and
    // later calls answer -1.
    QemCore::BufferedIo missing(dir.File("missing").c_str(), O_RDONLY);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Read(nullptr, 1), -1);
    EXPECT_EQ(missing.GetSize(), -1);
    EXPECT_EQ(missing.Tell(), -1);
    EXPECT_TRUE(missing.IsEof());
    EXPECT_TRUE(capture.HasPart("open() failed"));
}

}  // namespace

// Its transfers go through the I/O layer's buffered form: a refused read or
// write fails that call, logged, and the bytes around it move as before.
TEST(BufferedIo, ARefusedTransferFailsThatCall)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("faults.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, std::string(20000, 'a')));
    QemLog::Capture capture;
    QemCore::BufferedIo io(path.c_str(), O_RDWR);
    ASSERT_TRUE(io.IsOpen());
    char buffer[1000];
    {
        // The fault sits at byte 5500 of reads. The read of 5000 to 5999 covers it and fails,
        // while 7000 to 7999 does not, so exactly one failure is counted.
        qemtest::TransferFault fault(path, 5500, false);
        ASSERT_EQ(io.Seek(5000, 0), 0);
        EXPECT_EQ(io.Read(buffer, sizeof buffer), -1);
        ASSERT_EQ(io.Seek(7000, 0), 0);
        EXPECT_EQ(io.Read(buffer, sizeof buffer), 1000);
        EXPECT_EQ(fault.Failed(), 1);
    }
    EXPECT_TRUE(capture.HasPart("read() failed: Input/output error"));
    // Same idea for writes: 12000 to 12999 covers byte 12500 and fails, and 14000 to 14999 goes
    // through.
    qemtest::TransferFault fault(path, 12500, true);
    ASSERT_EQ(io.Seek(12000, 0), 0);
    EXPECT_EQ(io.Write(buffer, sizeof buffer), -1);
    ASSERT_EQ(io.Seek(14000, 0), 0);
    EXPECT_EQ(io.Write(buffer, sizeof buffer), 1000);
    EXPECT_TRUE(capture.HasPart("write() failed: Input/output error"));
    EXPECT_EQ(fault.Failed(), 1);
    EXPECT_EQ(io.Close(), 0);
}
