// The buffered form of the media I/O layer: what a mix of buffered and
// positional reads and writes leaves is what a model of the file holds; a
// transfer the fault hook refuses fails exactly the call whose bytes it
// touched (the read-ahead behind a read does not), and a refused write
// stays the file's failure up to its close.
#include "platform/os/BufferedFile.h"
#include "platform/os/FileHandle.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace buffered_file_test {

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}


constexpr std::size_t kBuffer = qemos::BufferedFile::kBuffer;

TEST(BufferedFile, MixedReadsAndWritesLeaveWhatTheModelHolds)
{
    qemtest::TempDir folder;
    for (unsigned round = 0; round < 6; ++round) {
        const std::string path = folder.File("mixed" + std::to_string(round));
        std::mt19937 random(round);
        std::string model;
        qemos::BufferedFile file;
        ASSERT_EQ(file.Open(path, qemos::BufferedFile::Create), 0);
        for (int step = 0; step < 300; ++step) {
            const std::uint32_t what = random() % 8;
            // Sizes around the buffer's: small pieces, pieces that fill it
            // and pieces that go past it.
            const std::size_t size = random() % 4 == 0 ? kBuffer - 50 + random() % 100 : 1 + random() % 3000;
            const std::int64_t at =
                model.empty() ? 0 : static_cast<std::int64_t>(random() % (model.size() + 2000));
            if (what <= 2) {  // a write at the position
                ASSERT_EQ(file.Seek(what == 0 ? static_cast<std::int64_t>(model.size()) : at), 0);
                const std::string bytes = Pattern(size, random());
                const std::size_t from = static_cast<std::size_t>(file.Tell());
                ASSERT_EQ(file.Write(bytes.data(), bytes.size()), 0);
                if (model.size() < from + size)
                    model.resize(from + size, '\0');
                model.replace(from, size, bytes);
            } else if (what == 3) {  // a positional write
                const std::string bytes = Pattern(size, random());
                ASSERT_EQ(file.WriteAt(at, bytes.data(), bytes.size()), 0);
                if (model.size() < static_cast<std::size_t>(at) + size)
                    model.resize(static_cast<std::size_t>(at) + size, '\0');
                model.replace(static_cast<std::size_t>(at), size, bytes);
            } else if (what <= 5) {  // a read at the position (after what was written)
                ASSERT_EQ(file.Seek(at), 0);
                std::string out(size, '\0');
                std::size_t done = 0;
                ASSERT_EQ(file.Read(&out[0], size, &done), 0);
                const std::size_t expected =
                    std::min(size, model.size() - std::min<std::size_t>(model.size(), static_cast<std::size_t>(at)));
                ASSERT_EQ(done, expected) << "round " << round << " step " << step;
                ASSERT_EQ(out.substr(0, done), model.substr(std::min<std::size_t>(model.size(), std::size_t(at)), done));
                ASSERT_EQ(file.Tell(), at + static_cast<std::int64_t>(done));
            } else if (what == 6) {  // a positional read
                std::string out(size, '\0');
                std::size_t done = 0;
                ASSERT_EQ(file.ReadAt(at, &out[0], size, &done), 0);
                ASSERT_EQ(out.substr(0, done), model.substr(std::min<std::size_t>(model.size(), std::size_t(at)), done));
            } else if (random() % 8 == 0) {  // cut or grown
                const std::int64_t length = at / 2;
                ASSERT_EQ(file.Truncate(length), 0);
                model.resize(static_cast<std::size_t>(length), '\0');
            }
            std::int64_t size64 = 0;
            ASSERT_EQ(file.Size(&size64), 0);
            ASSERT_EQ(size64, static_cast<std::int64_t>(model.size())) << "round " << round << " step " << step;
        }
        ASSERT_EQ(file.Close(), 0);
        ASSERT_TRUE(qemtest::ReadFile(path) == model) << "round " << round;
    }
}

TEST(BufferedFile, ARefusedReadFailsOnlyTheReadWhoseBytesItTouches)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("region");
    const std::string bytes = Pattern(6 * kBuffer, 4);
    qemtest::WriteFile(path, bytes);
    const std::int64_t bad = 2 * kBuffer + 777;
    qemtest::TransferFault fault(path, bad, false);
    qemos::BufferedFile file;
    ASSERT_EQ(file.Open(path, qemos::BufferedFile::ReadOnly), 0);
    // Small reads just before the bad byte: each refill reads ahead over it,
    // and the reads still give their bytes.
    std::string out(100, '\0');
    for (std::int64_t at = bad - 1000; at + 100 <= bad; at += 100) {
        ASSERT_EQ(file.Seek(at), 0);
        ASSERT_EQ(file.ReadExactly(&out[0], 100), 0) << at;
        ASSERT_EQ(out, bytes.substr(std::size_t(at), 100));
    }
    EXPECT_GE(fault.Failed(), 1);
    // Every read that touches it fails, sequential or positional, small or
    // large, and says why.
    struct Case {
        std::int64_t at;
        std::size_t count;
    };
    for (const Case& c : {Case{bad, 1}, Case{bad - 50, 100}, Case{bad - 10, 3 * kBuffer}, Case{0, 6 * kBuffer}}) {
        std::string big(c.count, '\0');
        ASSERT_EQ(file.Seek(c.at), 0);
        EXPECT_EQ(file.Read(&big[0], c.count), EIO) << c.at;
        EXPECT_EQ(file.ReadAt(c.at, &big[0], c.count), EIO) << c.at;
        EXPECT_STREQ(file.FailedCall(), "pread()");
        EXPECT_NE(file.Failure().find(path), std::string::npos);
    }
    // Reads after it give their bytes again; a failed read is no lasting
    // failure of a file only read.
    ASSERT_EQ(file.Seek(bad + 1), 0);
    ASSERT_EQ(file.ReadExactly(&out[0], 100), 0);
    EXPECT_EQ(out, bytes.substr(std::size_t(bad + 1), 100));
    EXPECT_EQ(file.Error(), 0);
    EXPECT_EQ(file.Close(), 0);
}

TEST(BufferedFile, ARefusedWriteFailsTheWriteThatReachesTheDiskAndEveryLaterOne)
{
    qemtest::TempDir folder;
    // Where the refused byte lies decides which call sees it first: a write
    // the buffer holds shows at the flush or the close.
    struct Case {
        const char* name;
        std::size_t bad;     // the refused byte
        bool atClose;        // the failure shows only when the file is closed
    };
    for (const Case& c : {Case{"buffered", 5000, true}, Case{"large", 3 * kBuffer + 5, false}}) {
        const std::string path = folder.File(c.name);
        qemtest::WriteFile(path, "");
        qemtest::TransferFault fault(path, static_cast<std::int64_t>(c.bad), true);
        qemos::BufferedFile file;
        ASSERT_EQ(file.Open(path, qemos::BufferedFile::ReadWrite), 0);
        const std::string small = Pattern(6000, 1);
        const std::string large = Pattern(4 * kBuffer, 2);
        const std::string& bytes = c.atClose ? small : large;
        const int written = file.Write(bytes.data(), bytes.size());
        if (c.atClose) {
            EXPECT_EQ(written, 0) << c.name;
            EXPECT_EQ(file.Close(), EIO) << c.name;
        } else {
            EXPECT_EQ(written, EIO) << c.name;
            EXPECT_EQ(file.Write("x", 1), EIO);
            EXPECT_EQ(file.WriteAt(0, "x", 1), EIO);
            EXPECT_EQ(file.Flush(), EIO);
            EXPECT_EQ(file.Close(), EIO) << c.name;
        }
        EXPECT_EQ(file.WriteError(), EIO);
        EXPECT_STREQ(file.FailedCall(), "pwrite()");
        EXPECT_EQ(fault.Failed(), 1) << c.name;
    }
}

TEST(BufferedFile, WholeFilesGoThroughTheLayer)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("whole");
    const std::string bytes = Pattern(200000, 7);
    std::string failure;
    ASSERT_EQ(qemos::WriteWholeFile(path, bytes.data(), bytes.size(), &failure), 0);
    EXPECT_EQ(failure, "");
    std::vector<char> read;
    ASSERT_EQ(qemos::ReadWholeFile(path, read), 0);
    EXPECT_TRUE(std::string(read.begin(), read.end()) == bytes);
    EXPECT_EQ(qemos::ReadWholeFile(path, read, 1000), EFBIG);
    EXPECT_EQ(qemos::ReadWholeFile(folder.File("missing"), read), ENOENT);
    {
        qemtest::TransferFault fault(path, 150000, false);
        EXPECT_EQ(qemos::ReadWholeFile(path, read), EIO);
    }
    qemtest::TransferFault fault(path, 150000, true);
    EXPECT_EQ(qemos::WriteWholeFile(path, bytes.data(), bytes.size(), &failure), EIO);
    EXPECT_NE(failure.find("pwrite() failed on " + path), std::string::npos) << failure;
}

// The descriptor-level transfers of the layer ask the hook too, at the
// descriptor's position.
TEST(BufferedFile, DescriptorTransfersAskTheHook)
{
    qemtest::TempDir folder;
    const std::string path = folder.File("descriptor");
    qemtest::WriteFile(path, Pattern(10000, 8));
    qemos::FileOpenRequest request;
    request.read = true;
    request.write = true;
    int fd = -1;
    bool direct = false;
    ASSERT_EQ(qemos::OpenFile(path, request, fd, direct), 0);
    char buffer[100];
    std::uint32_t done = 0;
    {
        qemtest::TransferFault fault(path, 5050, false);
        ASSERT_EQ(qemos::SeekFile(fd, 5000, 0), 0);
        EXPECT_EQ(qemos::ReadFile(fd, buffer, sizeof buffer, done), EIO);
        EXPECT_EQ(done, 0u);
        ASSERT_EQ(qemos::SeekFile(fd, 6000, 0), 0);
        EXPECT_EQ(qemos::ReadFile(fd, buffer, sizeof buffer, done), 0);
        EXPECT_EQ(done, sizeof buffer);
    }
    qemtest::TransferFault fault(path, 7050, true);
    ASSERT_EQ(qemos::SeekFile(fd, 7000, 0), 0);
    EXPECT_EQ(qemos::WriteFile(fd, buffer, sizeof buffer, done), EIO);
    EXPECT_EQ(fault.Failed(), 1);
    EXPECT_EQ(qemos::CloseFile(fd), 0);
}

// A disk that fills up inside a transfer takes the bytes that still fit
// (whole units through a direct descriptor) and refuses the rest: the
// transfer ends short with ENOSPC and the file holds those bytes.
TEST(BufferedFile, AFullDiskTakesTheBytesThatFitAndRefusesTheRest)
{
    qemtest::TempDir folder;
    const std::string bytes = Pattern(20000, 9);
    struct Case {
        bool direct;
        std::int64_t full;   // where the disk is full
        std::int64_t kept;   // what the file holds after the transfer
    } cases[] = {{false, 6000, 6000}, {true, 6000, 4096}, {true, 8192, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direct ? "direct" : "plain");
        const std::string path = folder.File("full" + std::to_string(c.full) + (c.direct ? "d" : "p"));
        qemos::FileOpenRequest request;
        request.read = true;
        request.write = true;
        request.creation = qemos::FileOpenRequest::CreateAlways;
        request.direct = c.direct;
        int fd = -1;
        bool direct = false;
        ASSERT_EQ(qemos::OpenFile(path, request, fd, direct), 0);
        if (c.direct && !direct) {
            qemos::CloseFile(fd);
            continue;  // a file system without direct transfers
        }
        // A whole number of units from an aligned buffer, as direct
        // transfers need.
        std::vector<char> storage(16384 + 4096);
        char* buffer = storage.data() + (4096 - reinterpret_cast<std::uintptr_t>(storage.data()) % 4096) % 4096;
        std::copy(bytes.begin(), bytes.begin() + 16384, buffer);
        int error = 0;
        std::int64_t moved = 0;
        {
            qemtest::DiskFault fault(folder.Path(), qemtest::DiskFault::Full, true, c.full);
            moved = qemos::TransferNow(fd, buffer, 16384, 0, true, &error);
            EXPECT_EQ(fault.Failed(), 1);
        }
        EXPECT_EQ(error, ENOSPC);
        EXPECT_EQ(moved, c.kept);
        EXPECT_EQ(qemos::CloseFile(fd), 0);
        EXPECT_TRUE(qemtest::ReadFile(path) == bytes.substr(0, std::size_t(c.kept)));
    }
    // The descriptor's own writes alike.
    const std::string path = folder.File("descriptor");
    qemos::FileOpenRequest request;
    request.write = true;
    request.creation = qemos::FileOpenRequest::CreateAlways;
    int fd = -1;
    bool direct = false;
    ASSERT_EQ(qemos::OpenFile(path, request, fd, direct), 0);
    std::uint32_t done = 0;
    {
        qemtest::DiskFault fault(folder.Path(), qemtest::DiskFault::Full, true, 7000);
        EXPECT_EQ(qemos::WriteFile(fd, bytes.data(), 10000, done), ENOSPC);
    }
    EXPECT_EQ(done, 7000u);
    EXPECT_EQ(qemos::CloseFile(fd), 0);
    EXPECT_TRUE(qemtest::ReadFile(path) == bytes.substr(0, 7000));
}

}  // namespace buffered_file_test
