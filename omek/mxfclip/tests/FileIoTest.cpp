// The MXF layer's clip-backed file handles: shared holder clips, block
// sizes from the options, reads, writes and lengths at the edges.
#include "omek/mxfclip/OmekFileIo.h"
#include "platform/os/BlockWriter.h"
#include "platform/os/TransferFailure.h"
#include "platform/os/UnbufferedFile.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/GrowingFiles.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mxflib;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string ReadFile(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 4096);
    return bytes;
}

}  // namespace

TEST(MxfFileHandles, ReadHandlesShareOneClipAndReadAtAnyOffset)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("a.mxf");
    const std::string bytes = Pattern(300000);
    WriteFile(path, bytes);

    std::unique_ptr<OmekFileIf> first = CreateOmekClipFile(path, "read_buffer_size=8MiB", 0x8000, 0);
    std::unique_ptr<OmekFileIf> second = CreateOmekClipFile(path, "", 0x8000, 0);
    auto* a = dynamic_cast<OmekFileImp*>(first.get());
    auto* b = dynamic_cast<OmekFileImp*>(second.get());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->IsOpen() && b->IsOpen());
    EXPECT_EQ(a->Clip(), b->Clip());
    EXPECT_EQ(a->BlockSize(), 8388608);
    EXPECT_EQ(a->Size(), 300000);

    // Unaligned pieces, the tail and nothing.
    char buffer[70000];
    ASSERT_EQ(a->Seek(4093, 0), 0);
    ASSERT_EQ(a->Read(buffer, 70000), 70000);
    EXPECT_EQ(std::string(buffer, 70000), bytes.substr(4093, 70000));
    EXPECT_EQ(a->Tell(), 4093 + 70000);
    ASSERT_EQ(b->Seek(-10, 2), 0);
    EXPECT_EQ(b->Read(buffer, 100), 10);
    EXPECT_EQ(std::string(buffer, 10), bytes.substr(299990));
    EXPECT_EQ(b->Read(buffer, 0), -1);
    EXPECT_EQ(b->Read(buffer, 10), -1);
    EXPECT_TRUE(b->IsEof());

    // Beyond the end: the seek succeeds without touching the file.
    ASSERT_EQ(a->Seek(1000000, 0), 0);
    EXPECT_TRUE(a->IsEof());
    EXPECT_EQ(a->Tell(), 1000000);

    // A write through a handle of a file open for reading is refused.
    QemLog::Capture log;
    std::unique_ptr<OmekFileIf> writer = CreateOmekClipFile(path, "", 0x8002, 0);
    ASSERT_TRUE(writer->IsOpen());
    EXPECT_EQ(writer->Write("x", 1), -1);
    EXPECT_TRUE(log.Has("vrel/omek/omek_fileio: mxflib::OmekFileImp::Write - !mpIo->IsRecordable()"));
    writer->Close();
    EXPECT_EQ(ReadFile(path), bytes);

    // Closing the first leaves the second working.
    first->Close();
    first->Close();
    ASSERT_EQ(b->Seek(5, 0), 0);
    ASSERT_EQ(b->Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), bytes.substr(5, 5));
    second->Close();
    EXPECT_EQ(b->Tell(), -1);
}

// A file that another writer changes behind this process's handles (a
// recording's header written again at its end, by another process): the
// next handle on it reads the file as the disk holds it, and so do the
// handles already open from then on, whether the file kept its size (its
// last-write time moved on) or grew.
TEST(MxfFileHandles, AFileChangedBehindTheHandlesIsReadAfreshByTheNextOne)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("changed.mxf");
    std::string bytes = Pattern(300000);
    WriteFile(path, bytes);
    std::unique_ptr<OmekFileIf> first = CreateOmekClipFile(path, "", 0x8000, 0);
    ASSERT_TRUE(first->IsOpen());
    // The head and a piece further on, as a reader looks at them again.
    auto expectBytes = [&](OmekFileIf& handle) {
        for (std::int64_t at : {0, 150000}) {
            char got[64];
            ASSERT_EQ(handle.Seek(at, 0), 0);
            ASSERT_EQ(handle.Read(got, sizeof got), static_cast<int>(sizeof got));
            EXPECT_EQ(std::string(got, sizeof got), bytes.substr(static_cast<std::size_t>(at), sizeof got)) << at;
        }
        EXPECT_EQ(handle.Size(), static_cast<Int64>(bytes.size()));
    };
    expectBytes(*first);
    const struct {
        const char* change;
        std::size_t appended;
    } changes[] = {{"rewritten in place", 0}, {"rewritten and grown", 5000}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        for (std::size_t i : {std::size_t(0), std::size_t(150000)})
            for (std::size_t k = i; k < i + 64; ++k)
                bytes[k] = static_cast<char>(~bytes[k]);
        bytes += Pattern(c.appended);
        ASSERT_TRUE(qemtest::WriteFile(path, bytes));
        std::unique_ptr<OmekFileIf> next = CreateOmekClipFile(path, "", 0x8000, 0);
        ASSERT_TRUE(next->IsOpen());
        EXPECT_EQ(dynamic_cast<OmekFileImp&>(*next).Clip(), dynamic_cast<OmekFileImp&>(*first).Clip());
        expectBytes(*next);
        expectBytes(*first);
    }
}

TEST(MxfFileHandles, NewFileEndsAtTheHighestByteWritten)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("b.mxf");
    WriteFile(path, Pattern(500000));
    {
        std::unique_ptr<OmekFileIf> file = CreateOmekClipFile(path, "", 0x8302, 0x0180);
        ASSERT_TRUE(file->IsOpen());
        const std::string bytes = Pattern(3000000);
        ASSERT_EQ(file->Write(bytes.data(), 3000000), 3000000);
        ASSERT_EQ(file->Seek(10, 0), 0);
        ASSERT_EQ(file->Write("abc", 3), 3);
        // Read back through the cache before anything reached the file.
        char back[3];
        ASSERT_EQ(file->Seek(10, 0), 0);
        ASSERT_EQ(file->Read(back, 3), 3);
        EXPECT_EQ(std::string(back, 3), "abc");
        EXPECT_EQ(file->Size(), 3000000);
    }
    std::string expected = Pattern(3000000);
    expected.replace(10, 3, "abc");
    const std::string got = ReadFile(path);
    EXPECT_EQ(got.size(), 3000000u);
    EXPECT_TRUE(got == expected);

    // Shorter again, written small and unaligned.
    {
        std::unique_ptr<OmekFileIf> file = CreateOmekClipFile(path, "write_buffer_size=64K", 0x8302, 0x0180);
        ASSERT_TRUE(file->IsOpen());
        // Its writes go through the write-behind's blocks.
        EXPECT_EQ(dynamic_cast<OmekFileImp*>(file.get())->BlockSize(), qemos::BlockWriter::kBlock);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(file->Write("0123456", 7), 7);
    }
    EXPECT_EQ(ReadFile(path).size(), 7000u);
}

// While a file is written, the file on disk holds every whole unit written
// within a second (the header written again too) and never a byte that
// was not written, and a reading handle of this process sees every byte
// written up to the writer's end, from a thread of its own while the
// writer goes on. Its reads never cost the writer a byte.
TEST(MxfFileHandles, FileBeingWrittenIsSeenOnDiskAndByAReaderOfThisProcess)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("growing.mxf");
    const std::string bytes = Pattern(4000000);
    std::string expected = bytes;
    expected.replace(4, 3, "HDR");
    QemLog::Capture log;
    std::unique_ptr<OmekFileIf> writer = CreateOmekClipFile(path, "write_buffer_size=64K", 0x8302, 0x0180);
    ASSERT_TRUE(writer && writer->IsOpen());
    // A header, the body in unaligned pieces, then the header rewritten in
    // place and the body continued.
    std::size_t at = 0;
    auto write = [&](std::size_t until) {
        while (at < until) {
            const std::size_t n = std::min<std::size_t>(7001, until - at);
            ASSERT_EQ(writer->Write(bytes.data() + at, static_cast<unsigned>(n)), static_cast<int>(n));
            at += n;
        }
    };
    ASSERT_NO_FATAL_FAILURE(write(1000000));
    ASSERT_EQ(writer->Seek(4, 0), 0);
    ASSERT_EQ(writer->Write("HDR", 3), 3);
    ASSERT_EQ(writer->Seek(1000000, 0), 0);
    ASSERT_NO_FATAL_FAILURE(write(1500000));
    // (The disk may hold the header as it was before for a while.)
    EXPECT_EQ(qemtest::AwaitWholeUnits(path, expected.substr(0, 1500000), 8, 0), "");

    std::unique_ptr<OmekFileIf> reader = CreateOmekClipFile(path, "", 0x8000, 0);
    ASSERT_TRUE(reader && reader->IsOpen());
    EXPECT_EQ(reader->Size(), 1500000);
    ASSERT_EQ(reader->Seek(0, 2), 0);
    EXPECT_EQ(reader->Tell(), 1500000);
    char tail[200];
    ASSERT_EQ(reader->Seek(1500000 - 100, 0), 0);
    EXPECT_EQ(reader->Read(tail, 200), 100);
    EXPECT_EQ(std::string(tail, 100), expected.substr(1500000 - 100, 100));

    // The writer's thread goes on while this one reads wherever the writer
    // has been, many rounds.
    std::atomic<bool> done{false};
    std::thread writing([&] {
        write(bytes.size());
        done = true;
    });
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joiner{writing};
    std::vector<char> piece(9000);
    unsigned seed = 7;
    int rounds = 0, wrong = 0;
    while (!done || rounds < 200) {
        const Int64 end = reader->Size();
        ASSERT_GE(end, 1500000);
        seed = seed * 1103515245u + 12345u;
        const Int64 from = static_cast<Int64>(seed % static_cast<unsigned>(end));
        ASSERT_EQ(reader->Seek(from, 0), 0);
        const int got = reader->Read(piece.data(), static_cast<unsigned>(piece.size()));
        ASSERT_GT(got, 0);
        if (expected.compare(static_cast<std::size_t>(from), static_cast<std::size_t>(got), piece.data(),
                             static_cast<std::size_t>(got)) != 0)
            ++wrong;
        ++rounds;
    }
    EXPECT_EQ(wrong, 0) << rounds;
    EXPECT_EQ(reader->Size(), static_cast<Int64>(bytes.size()));
    writer->Close();
    EXPECT_TRUE(ReadFile(path) == expected);
    std::vector<char> whole(bytes.size() + 10);
    ASSERT_EQ(reader->Seek(0, 0), 0);
    ASSERT_EQ(reader->Read(whole.data(), static_cast<unsigned>(whole.size())), static_cast<int>(bytes.size()));
    EXPECT_TRUE(std::string(whole.data(), bytes.size()) == expected);

    // A new recording under the name while the reader still holds the file:
    // the reader's end is the new writer's.
    {
        std::unique_ptr<OmekFileIf> again = CreateOmekClipFile(path, "write_buffer_size=64K", 0x8302, 0x0180);
        ASSERT_TRUE(again && again->IsOpen());
        EXPECT_EQ(reader->Size(), 0);
        ASSERT_EQ(again->Write("new", 3), 3);
        EXPECT_EQ(reader->Size(), 3);
        ASSERT_EQ(reader->Seek(0, 0), 0);
        char back[8];
        ASSERT_EQ(reader->Read(back, 8), 3);
        EXPECT_EQ(std::string(back, 3), "new");
    }
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(reader->Size(), 3);
    reader->Close();
    EXPECT_TRUE(log.OmekTexts(OmekLogError).empty());
}

// A recording written slowly through the clip-backed handle, with its
// default cache of one block: what it wrote is on the disk within a second
// (as whole units), and the disk never holds more (no zeros of a cache
// block behind the end, which a reader would take for the recording's),
// beside busy threads, two files at once, many rounds. The head is written
// again now and then.
TEST(MxfFileHandles, AGrowingFileOnTheDiskHoldsWhatWasWrittenWithinASecondAndNoMore)
{
    qemtest::TempDir dir;
    qemtest::SpinningThreads busy(3);
    constexpr std::size_t kHead = 100;
    std::vector<std::thread> writers;
    for (unsigned w = 0; w < 2; ++w)
        writers.emplace_back([&dir, w] {
            unsigned seed = w + 1;
            auto next = [&seed](unsigned range) {
                seed = seed * 1103515245u + 12345u;
                return (seed >> 8) % range;
            };
            for (int round = 0; round < 2; ++round) {
                const std::string path = dir.File("slow" + std::to_string(w) + ".mxf");
                std::unique_ptr<OmekFileIf> writer = CreateOmekClipFile(path, "", 0x8302, 0x0180);
                ASSERT_TRUE(writer && writer->IsOpen());
                std::string model;
                for (int k = 0; k < 10; ++k) {
                    const unsigned sizes[] = {40, 3000, 60000, 700000};
                    std::string bytes = Pattern(1 + next(sizes[next(4)]));
                    std::rotate(bytes.begin(), bytes.begin() + next(unsigned(bytes.size())), bytes.end());
                    ASSERT_EQ(writer->Write(bytes.data(), unsigned(bytes.size())), int(bytes.size()));
                    model += bytes;
                    if (k > 0 && next(3) == 0) {
                        const std::string head = Pattern(kHead).substr(next(50), kHead - 50);
                        ASSERT_EQ(writer->Seek(0, 0), 0);
                        ASSERT_EQ(writer->Write(head.data(), unsigned(head.size())), int(head.size()));
                        model.replace(0, head.size(), head);
                        ASSERT_EQ(writer->Seek(0, 2), 0);
                    }
                    const std::string problem = qemtest::AwaitWholeUnits(path, model, kHead, 0);
                    ASSERT_EQ(problem, "") << "writer " << w << " round " << round << " write " << k;
                }
                writer->Close();
                ASSERT_TRUE(ReadFile(path) == model);
            }
        });
    for (std::thread& t : writers)
        t.join();
}

namespace {

std::atomic<std::int64_t> gWrittenEnd{0};
std::atomic<std::int64_t> gWroteBeyond{-1};

int NoteWritesBeyond(int, std::int64_t offset, std::size_t count, bool write, std::size_t*)
{
    const std::int64_t end = offset + std::int64_t(count);
    std::int64_t none = -1;
    if (write && end > gWrittenEnd.load())
        gWroteBeyond.compare_exchange_strong(none, end);
    return 0;
}

struct WriteWatch {
    WriteWatch() { qemos::SetTransferFaultHook(&NoteWritesBeyond); }
    ~WriteWatch() { qemos::SetTransferFaultHook(nullptr); }
};

}  // namespace

// Not even for a moment does the disk hold more than was written: the
// last bytes of a growing file, flushed and written back on the timer, go
// as they are (a sector written whole and cut back a moment later shows a
// reader zeros that it takes for the recording's). Every write the handle
// hands the disk ends within the bytes written.
TEST(MxfFileHandles, NoWriteOfAGrowingFileReachesPastTheBytesWritten)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("tail.mxf");
    std::unique_ptr<OmekFileIf> writer = CreateOmekClipFile(path, "", 0x8302, 0x0180);
    ASSERT_TRUE(writer && writer->IsOpen());
    std::string model;
    gWroteBeyond = -1;
    {
        const WriteWatch watch;
        for (int k = 0; k < 12; ++k) {
            const std::string bytes = Pattern(1 + std::size_t(k * 7919 + 300) % 70000);
            gWrittenEnd = std::int64_t(model.size() + bytes.size());
            ASSERT_EQ(writer->Write(bytes.data(), unsigned(bytes.size())), int(bytes.size()));
            model += bytes;
            if (k % 3 == 0) {
                writer->Flush();
                ASSERT_TRUE(ReadFile(path) == model) << "after a flush at write " << k;
            }
        }
        writer->Close();
    }
    EXPECT_EQ(gWroteBeyond.load(), -1) << "a write reached byte " << gWroteBeyond.load() << " of " << model.size();
    EXPECT_TRUE(ReadFile(path) == model);
}

// Recordings through the clip-backed handle beside busy threads, three at
// once, many rounds, each read while it grows by a handle of this process
// on the same file (through the writer's write-behind) and by one that
// names the file its own way (its own holder: the disk), a few reads after
// every write while the next one goes on. Every read gives the bytes
// written there (never bytes not yet written), and every file ends whole,
// equal to what was given. The head is written again now and then (the
// readers leave it aside).
TEST(MxfFileHandles, RecordingsBesideBusyThreadsAreReadWhileTheyGrowAndEndWhole)
{
    qemtest::TempDir dir;
    qemtest::SpinningThreads busy(3);
    constexpr std::size_t kHead = 512;
    std::atomic<int> good{0};
    std::vector<std::thread> recorders;
    for (unsigned w = 0; w < 3; ++w)
        recorders.emplace_back([&, w] {
            unsigned seed = 11 + w;
            auto next = [&seed](unsigned range) {
                seed = seed * 1103515245u + 12345u;
                return (seed >> 8) % range;
            };
            for (int round = 0; round < 3; ++round) {
                const std::string name = "rec" + std::to_string(w) + ".mxf";
                const std::string path = dir.File(name);
                std::string bytes = Pattern(std::size_t(6 << 20) + next(1 << 20));
                std::rotate(bytes.begin(), bytes.begin() + next(4096), bytes.end());
                std::string head = bytes.substr(0, kHead);
                std::unique_ptr<OmekFileIf> writer = CreateOmekClipFile(path, "", 0x8302, 0x0180);
                ASSERT_TRUE(writer && writer->IsOpen());
                std::atomic<int> written{0}, wrong{0}, reads{0}, started[2] = {{0}, {0}};
                std::atomic<bool> done{false};
                // A few reads after each write, wherever the reader's end has
                // come to, after the head.
                auto read = [&](const std::string& spelling, unsigned s, std::atomic<int>& start) {
                    std::unique_ptr<OmekFileIf> reader = CreateOmekClipFile(spelling, "", 0x8000, 0);
                    if (!reader || !reader->IsOpen()) {
                        ++wrong;
                        return;
                    }
                    std::vector<char> piece(200000);
                    for (int seen = 0; !done;) {
                        qemtest::WaitUntil([&] { return written != seen || done; }, qemtest::Stretched(std::chrono::seconds(5)),
                                           std::chrono::milliseconds(1));
                        start = seen = written;
                        for (int k = 0; k < 3; ++k) {
                            const Int64 end = reader->Size();
                            if (end <= Int64(kHead))
                                break;
                            s = s * 1103515245u + 12345u;
                            const Int64 from = Int64(kHead) + Int64(s % unsigned(end - Int64(kHead)));
                            const unsigned want = 1 + s % unsigned(piece.size());
                            const int got = reader->Seek(from, 0) == 0 ? reader->Read(piece.data(), want) : -1;
                            ++reads;
                            if (got <= 0 || bytes.compare(std::size_t(from), std::size_t(got), piece.data(),
                                                          std::size_t(got)) != 0)
                                ++wrong;
                        }
                    }
                };
                std::thread readers[] = {std::thread(read, path, seed, std::ref(started[0])),
                                         std::thread(read, dir.Path() + "/./" + name, ~seed, std::ref(started[1]))};
                struct Joiner {
                    std::thread (&threads)[2];
                    std::atomic<bool>& done;
                    ~Joiner()
                    {
                        done = true;
                        for (std::thread& t : threads)
                            t.join();
                    }
                } joiner{readers, done};
                for (std::size_t at = 0; at < bytes.size();) {
                    // The next write goes on while the readers read.
                    qemtest::WaitUntil([&] { return started[0] == written && started[1] == written; },
                                       qemtest::Stretched(std::chrono::seconds(5)), std::chrono::milliseconds(1));
                    const unsigned sizes[] = {100, 20000, 300000, 900000};
                    const std::size_t n = std::min<std::size_t>(1 + next(sizes[next(4)]), bytes.size() - at);
                    ASSERT_EQ(writer->Write(bytes.data() + at, unsigned(n)), int(n));
                    at += n;
                    if (next(8) == 0) {
                        head = Pattern(kHead + next(3000)).substr(next(100), kHead);
                        ASSERT_EQ(writer->Seek(0, 0), 0);
                        ASSERT_EQ(writer->Write(head.data(), unsigned(head.size())), int(head.size()));
                        ASSERT_EQ(writer->Seek(Int64(at), 0), 0);
                    }
                    ++written;
                }
                writer->Close();
                EXPECT_FALSE(writer->Failed());
                const std::string file = ReadFile(path);
                ASSERT_EQ(file.size(), bytes.size()) << "writer " << w << " round " << round;
                EXPECT_TRUE(file.compare(0, kHead, head) == 0 &&
                            file.compare(kHead, std::string::npos, bytes, kHead, std::string::npos) == 0)
                    << "writer " << w << " round " << round;
                EXPECT_EQ(wrong.load(), 0) << "of " << reads << " reads, writer " << w << " round " << round;
                ++good;
            }
        });
    for (std::thread& t : recorders)
        t.join();
    EXPECT_EQ(good.load(), 9);
}

// The disk refuses an append of a recording made through the clip-backed
// handle: a later write or the close fails, the handle's failure (and the
// ledger of the scope it was made in) names the file, the call and the
// reason, and the file keeps only the bytes before the refusal.
TEST(MxfFileHandles, ARefusedWriteFailsTheRecordingNamingFileCallAndReason)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("refused.mxf");
    const std::string bytes = Pattern(12 << 20);
    ASSERT_TRUE(qemtest::WriteFile(path, ""));
    QemLog::Capture log;
    auto ledger = std::make_shared<qemos::FailureRecord>();
    std::unique_ptr<OmekFileIf> writer;
    {
        const qemos::FailureScope scope(ledger);
        writer = CreateOmekClipFile(path, "", 0x8302, 0x0180);
    }
    ASSERT_TRUE(writer && writer->IsOpen());
    const std::int64_t refused = 5 << 20;
    qemtest::TransferFault fault(path, refused + 100, true);
    bool taken = true;
    for (std::size_t at = 0; at < bytes.size() && taken; at += 250000)
        taken = writer->Write(bytes.data() + at, unsigned(std::min<std::size_t>(250000, bytes.size() - at))) > 0;
    writer->Close();
    EXPECT_TRUE(writer->Failed());
    EXPECT_GE(fault.Failed(), 1);
    for (const qemos::TransferFailure& f : {writer->Failures().FirstWrite(), ledger->FirstWrite()}) {
        EXPECT_EQ(f.call, "pwrite()");
        EXPECT_EQ(f.error, EIO);
        EXPECT_EQ(f.path, path);
        EXPECT_TRUE(f.write);
    }
    const std::string file = ReadFile(path);
    EXPECT_LE(std::int64_t(file.size()), refused + 100);
    EXPECT_TRUE(bytes.compare(0, file.size(), file) == 0);
    // The handle logged it (at the refused write, or at the close).
    const std::vector<std::string> errors = log.OmekTexts(OmekLogError);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("omek_fileio: mxflib::OmekFileImp::") != std::string::npos;
    })) << ::testing::PrintToString(errors);
}

TEST(MxfFileHandles, BufferedModeAndMissingFiles)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("c.mxf");
    {
        std::unique_ptr<OmekFileIf> file = CreateOmekClipFile(path, "write_buffer_mode=0", 0x8302, 0x0180);
        EXPECT_EQ(dynamic_cast<OmekFileImp*>(file.get()), nullptr);
        ASSERT_TRUE(file->IsOpen());
        EXPECT_EQ(file->Write("hello", 5), 5);
    }
    EXPECT_EQ(ReadFile(path), "hello");

    QemLog::Capture log;
    std::unique_ptr<OmekFileIf> missing = CreateOmekClipFile(dir.File("none.mxf"), "", 0x8000, 0);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->IsOpen());
    EXPECT_EQ(missing->Tell(), -1);
    char c;
    EXPECT_EQ(missing->Read(&c, 1), -1);
    EXPECT_TRUE(log.Has("vrel/omek/omek_fileio: mxflib::OmekFileImp::OmekFileImp - mpIo->Open() failed"));
}

// A reading handle that goes through a file edit unit by edit unit (a key
// and length, then the value, fill skipped) reads ahead; every read gives
// the file's bytes: front to back, to a short end, after jumps back and
// forth, after the file grew and after it was rewritten in place.
TEST(MxfFileHandles, ReadAheadGivesTheFilesBytesAsTheFileChanges)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("units.mxf");
    std::string bytes = Pattern((11 << 20) + 12345);
    WriteFile(path, bytes);
    std::unique_ptr<OmekFileIf> handle = CreateOmekClipFile(path, "", 0x8000, 0);
    auto* h = dynamic_cast<OmekFileImp*>(handle.get());
    ASSERT_TRUE(h && h->IsOpen());
    std::vector<char> buffer(300000);
    auto expectRead = [&](std::int64_t at, unsigned count) {
        ASSERT_EQ(h->Seek(at, 0), 0);
        const std::int64_t left = static_cast<std::int64_t>(bytes.size()) - at;
        const int want = left <= 0 ? -1 : static_cast<int>(std::min<std::int64_t>(count, left));
        ASSERT_EQ(h->Read(buffer.data(), count), want) << at;
        if (want > 0) {
            ASSERT_EQ(std::string(buffer.data(), static_cast<std::size_t>(want)),
                      bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(want)))
                << at;
        }
    };
    // Edit units of 250001-byte values with 383 bytes of fill between them.
    auto readUnits = [&](std::int64_t from, int units) {
        std::int64_t at = from;
        for (int k = 0; k < units && at < static_cast<std::int64_t>(bytes.size()); ++k) {
            expectRead(at, 25);
            expectRead(at + 20, 250001);
            at += 20 + 250001 + 383;
        }
        return at;
    };
    std::int64_t at = readUnits(0, 3);
    EXPECT_TRUE(h->IsReadingAhead());
    // A look far ahead (a partition pack and its index, a few small reads)
    // between two edit units, then on with the units.
    expectRead(9 << 20, 16);
    expectRead((9 << 20) + 16, 4);
    expectRead((9 << 20) + 512, 4096);
    at = readUnits(at, 2);
    // The same look, then a run of frames there (a seek), then back.
    expectRead((7 << 20) + 100, 16);
    readUnits((7 << 20) + 116, 3);
    readUnits(at, 2);
    readUnits(at, 100); // to the end of the file, the last value cut short
    readUnits(4096 * 3 + 7, 5);
    readUnits(8 << 20, 3);
    readUnits(100, 2);

    // The file grows behind the handle's reads: the new bytes are read.
    const std::string more = Pattern(3 << 20).substr(1000);
    {
        FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_TRUE(f);
        std::fwrite(more.data(), 1, more.size(), f);
        std::fclose(f);
    }
    at = readUnits(0, 10);
    bytes += more;
    readUnits(at, 100);

    // Bytes ahead of the reads are rewritten in place (the file's last-write
    // time moves on, its size stays): the new bytes are read.
    at = readUnits(0, 4);
    for (std::size_t i = 2 << 20; i < (6 << 20); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fseek(f, 2 << 20, SEEK_SET), 0);
        std::fwrite(bytes.data() + (2 << 20), 1, 4 << 20, f);
        std::fclose(f);
    }
    struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &later[1]), 0);
    later[1].tv_sec += 10;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    readUnits(at, 100);
    handle->Close();
}

// Edit units read front to back while the disk refuses the bytes of one of
// them: the read ahead of them fails on its I/O thread, the handle's read
// of that unit fails, and every unit before and after it reads the file's
// bytes.
TEST(MxfFileHandles, AFailedReadAheadFailsOnlyTheReadThatNeedsIt)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("faults.mxf");
    const std::string bytes = Pattern(12 << 20);
    WriteFile(path, bytes);
    const std::int64_t unit = 20 + 250001 + 383;
    const int badUnit = 20;
    QemLog::Capture log;
    std::unique_ptr<OmekFileIf> handle = CreateOmekClipFile(path, "", 0x8000, 0);
    auto* h = dynamic_cast<OmekFileImp*>(handle.get());
    ASSERT_TRUE(h && h->IsOpen());
    qemtest::TransferFault fault(path, badUnit * unit + 20 + 100000, false);
    std::vector<char> buffer(300000);
    int failed = 0;
    for (int k = 0; (k + 1) * unit < static_cast<std::int64_t>(bytes.size()); ++k) {
        const std::int64_t at = k * unit;
        ASSERT_EQ(h->Seek(at, 0), 0);
        ASSERT_EQ(h->Read(buffer.data(), 20), 20) << k;
        const int got = h->Read(buffer.data(), 250001);
        if (k == badUnit) {
            failed += got != 250001;
            continue;
        }
        ASSERT_EQ(got, 250001) << k;
        ASSERT_EQ(std::string(buffer.data(), 250001), bytes.substr(static_cast<std::size_t>(at + 20), 250001)) << k;
    }
    EXPECT_TRUE(h->IsReadingAhead());
    EXPECT_EQ(failed, 1);
    EXPECT_GE(fault.FailedElsewhere(), 1);
    handle->Close();
}

// The buffered handle serves small reads from the bytes of its latest small
// read; every read gives the file's bytes, across the buffer's end, with
// large reads between, relative and end seeks, and after its own writes.
TEST(MxfFileHandles, BufferedHandleReadsSmallPiecesAndItsOwnWrites)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("d.mxf");
    std::string bytes = Pattern(400000);
    WriteFile(path, bytes);
    std::unique_ptr<OmekFileIf> file = CreateOmekClipFile(path, "read_buffer_mode=0,write_buffer_mode=0", 0x8002, 0);
    ASSERT_TRUE(file && file->IsOpen());
    EXPECT_EQ(dynamic_cast<OmekFileImp*>(file.get()), nullptr);
    std::vector<char> buffer(200000);
    auto expectRead = [&](unsigned count) {
        const std::int64_t at = file->Tell();
        const std::int64_t left = static_cast<std::int64_t>(bytes.size()) - at;
        const int want = left <= 0 ? -1 : static_cast<int>(std::min<std::int64_t>(count, left));
        ASSERT_EQ(file->Read(buffer.data(), count), want) << at;
        if (want > 0) {
            EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(want)),
                      bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(want)))
                << at;
        }
        EXPECT_EQ(file->Tell(), at + std::max(want, 0));
    };
    for (int k = 0; k < 3000; ++k)
        expectRead(static_cast<unsigned>(k % 7 == 0 ? 100000 : 16 + k % 90));
    ASSERT_EQ(file->Seek(-30, 2), 0);
    expectRead(25);
    expectRead(25);
    EXPECT_TRUE(file->IsEof());
    ASSERT_EQ(file->Seek(10, 0), 0);
    expectRead(20);
    ASSERT_EQ(file->Seek(-25, 1), 0);
    EXPECT_EQ(file->Tell(), 5);
    expectRead(40);
    // A write into the bytes read a moment ago: the next reads see it.
    ASSERT_EQ(file->Seek(20, 0), 0);
    ASSERT_EQ(file->Write("0123456789", 10), 10);
    bytes.replace(20, 10, "0123456789");
    ASSERT_EQ(file->Seek(0, 0), 0);
    expectRead(50);
    EXPECT_EQ(file->Seek(-1, 0), -1);
    file->Close();
    EXPECT_EQ(ReadFile(path), bytes);
}
