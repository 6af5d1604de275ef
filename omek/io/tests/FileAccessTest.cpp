// Clip file access: whole 4096-byte units, frame files with their padding,
// creation of a missing folder, truncation, and the plain file operations.

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoSettings.h"
#include "testing/mediaio/ShortLookInterval.h"
#include "testing/mediaio/TestClip.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using omektest::kSource;
using omektest::Pattern;

// A clip that may open files.
struct ValidClip : TestClip {
    ValidClip() { mIsValid = true; }
};

class FileAccess : public testing::Test {
protected:
    qemtest::TempDir dir;
};

TEST_F(FileAccess, ReadsWholeUnits)
{
    const std::string path = dir.File("frame.bin");
    const std::string content = Pattern(12288);
    ASSERT_TRUE(qemtest::WriteFile(path, content));
    ValidClip clip;
    ASSERT_TRUE(clip.Open(path.c_str(), 0));
    EXPECT_TRUE(clip.IsOpen());
    EXPECT_FALSE(clip.IsRecordable());
    std::uint64_t length = 0;
    ASSERT_TRUE(clip.Length(&length));
    EXPECT_EQ(length, 12288u);

    QemCore::Blob buffer(16384);
    int read = -1;
    ASSERT_TRUE(clip.Read(buffer.data, 10000, &read));
    EXPECT_EQ(read, 8192);
    EXPECT_EQ(std::string(buffer.data, 8192), content.substr(0, 8192));

    ASSERT_TRUE(clip.Read(buffer.data, 8192, &read));  // across the end
    EXPECT_EQ(read, 4096);
    EXPECT_EQ(std::string(buffer.data, 4096), content.substr(8192));
    ASSERT_TRUE(clip.Read(buffer.data, 4096, &read));  // at the end
    EXPECT_EQ(read, 0);

    QemLog::Capture capture;
    EXPECT_FALSE(clip.Read(buffer.data, 4095, &read));
    EXPECT_FALSE(clip.Read(buffer.data, 0, &read));
    EXPECT_FALSE(clip.Read(nullptr, 4096, &read));
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{ kSource + "OmekIo::Read - aligned_down <= 0",
                                                               kSource + "OmekIo::Read - size <= 0",
                                                               kSource + "OmekIo::Read - !pBuffer" }));
    clip.Close();
    capture.Clear();
    EXPECT_FALSE(clip.Read(buffer.data, 4096, &read));
    EXPECT_FALSE(clip.Seek(0));
    EXPECT_FALSE(clip.Length(&length));
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{ kSource + "OmekIo::Read - !mIsOpen",
                                                               kSource + "OmekIo::Seek - !mIsOpen",
                                                               kSource + "OmekIo::Length - !mIsOpen" }));
}

TEST_F(FileAccess, OpenFailsForAMissingFileOrAnInvalidClip)
{
    TestClip invalid;
    QemLog::Capture capture;
    EXPECT_FALSE(invalid.Open(dir.File("missing").c_str(), 0));
    EXPECT_TRUE(capture.OmekTexts().empty());  // not valid: no line
    ValidClip clip;
    EXPECT_FALSE(clip.Open(dir.File("missing").c_str(), 0));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Open - CreateFileW() failed"));
    EXPECT_NE(clip.mLastError, 0);
}

TEST_F(FileAccess, ThirtyThreeRequestsFailBeforeAnyTransfer)
{
    const std::string path = dir.File("small.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, Pattern(4096)));
    OmekIoSettings saved = GlobalOmekIoSettings();
    GlobalOmekIoSettings().maxRead = 65536;  // requests of 1 MiB
    ValidClip clip;
    ASSERT_TRUE(clip.Open(path.c_str(), 0));
    QemCore::Blob buffer(33 * 1048576);
    ASSERT_NE(buffer.data, nullptr);
    buffer.data[0] = 'x';
    QemLog::Capture capture;
    int read = -1;
    EXPECT_FALSE(clip.Read(buffer.data, 33 * 1048576, &read));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Read - numdma > sizeof(overlap) / sizeof(overlap [ 0 ])"));
    EXPECT_EQ(buffer.data[0], 'x');
    EXPECT_TRUE(clip.Read(buffer.data, 32 * 1048576, &read));
    EXPECT_EQ(read, 4096);
    GlobalOmekIoSettings() = saved;
}

TEST_F(FileAccess, PutFramePadsOrCuts)
{
    const struct {
        int padding;
        bool container;
        std::uintmax_t size;
    } cases[] = { { -1, false, 8192 }, { 0, false, 5000 }, { 1, false, 5000 }, { 1024, false, 5120 },
                  { 0, true, 8192 } };
    QemCore::Blob frame(8192);
    const std::string content = Pattern(8192);
    std::memcpy(frame.data, content.data(), 8192);
    for (const auto& c : cases) {
        const std::string path = dir.File("f" + std::to_string(c.padding) + (c.container ? "c" : "") + ".bin");
        ValidClip clip;
        clip.mPadding = c.padding;
        clip.mIsContainer = c.container;
        ASSERT_TRUE(clip.Create(path.c_str(), false));
        EXPECT_TRUE(clip.IsRecordable());
        EXPECT_TRUE(clip.PutFrame(frame.data, 8192, 0, 5000)) << c.padding;
        clip.Close();
        EXPECT_EQ(fs::file_size(path), c.size) << c.padding;
        EXPECT_EQ(qemtest::ReadFile(path).substr(0, 5000), content.substr(0, 5000));
    }
}

TEST_F(FileAccess, PutFrameRefusesAMisalignedBufferAndTooLittleRoom)
{
    ValidClip clip;
    ASSERT_TRUE(clip.Create(dir.File("frame.bin").c_str(), false));
    QemCore::Blob frame(16384);
    QemLog::Capture capture;
    // The reasons go to the log with their figures; nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(clip.PutFrame(frame.data + 16, 8192, 0, 4096));
    EXPECT_FALSE(clip.PutFrame(frame.data, 8192, 4096, 4097));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(capture.HasPart("OmekIo::PutFrame - buffer "));
    EXPECT_TRUE(capture.HasPart("with offset 0 (0x0), needs align offset of 4080 (0xFF0)"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::PutFrame - misaligned pBuffer"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::PutFrame - offset = 4096, filled = 4097, write total = 8192, allocated = 8192"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::PutFrame - offset + size > allocated"));
    EXPECT_TRUE(clip.PutFrame(frame.data, 8192, 4096, 4096));

    ASSERT_TRUE(clip.Create(dir.File("empty.bin").c_str(), false));
    EXPECT_TRUE(clip.PutFrame(frame.data, 8192, 0, 0));  // an empty frame file
    clip.Close();
    EXPECT_EQ(fs::file_size(dir.File("empty.bin")), 0u);
}

TEST_F(FileAccess, CreateMakesOneMissingFolderLevel)
{
    ValidClip clip;
    const std::string one = dir.File("new") + "/clip.mov";
    ASSERT_TRUE(clip.Create(one.c_str(), false));
    EXPECT_TRUE(fs::exists(one));
    clip.Close();

    QemLog::Capture capture;
    const std::string two = dir.File("a") + "/b/clip.mov";
    EXPECT_FALSE(clip.Create(two.c_str(), false));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Create - CreateDirectoryW() failed"));
    EXPECT_FALSE(fs::exists(dir.File("a") + "/b"));
}

TEST_F(FileAccess, ReopenKeepsTheContent)
{
    const std::string path = dir.File("keep.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, Pattern(4096)));
    ValidClip clip;
    ASSERT_TRUE(clip.Create(path.c_str(), true));
    clip.Close();
    EXPECT_EQ(qemtest::ReadFile(path), Pattern(4096));
}

TEST_F(FileAccess, Truncate)
{
    const std::string path = dir.File("cut.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, Pattern(8192)));
    ValidClip clip;
    ASSERT_TRUE(clip.Create(path.c_str(), true));
    ASSERT_TRUE(clip.Truncate(5000));
    EXPECT_EQ(fs::file_size(path), 5000u);
    clip.Close();

    QemLog::Capture capture;
    EXPECT_FALSE(clip.Truncate(10));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Truncate - !mIsOpen"));

    // A container opened for reading keeps its file and its length.
    ValidClip reader;
    reader.mIsContainer = true;
    ASSERT_TRUE(reader.Open(path.c_str(), 0));
    EXPECT_FALSE(reader.Truncate(10));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::Truncate - mIsOpen (container file?\?)"));
    EXPECT_EQ(fs::file_size(path), 5000u);
    // A frame file of a sequence is closed and cut on its own.
    ValidClip frame;
    ASSERT_TRUE(frame.Open(path.c_str(), 0));
    EXPECT_TRUE(frame.Truncate(100));
    EXPECT_FALSE(frame.IsOpen());
    EXPECT_EQ(fs::file_size(path), 100u);
}

TEST_F(FileAccess, VirtualClipsTouchNoFile)
{
    ValidClip clip;
    clip.mIsVirtual = true;
    clip.mDataSize = 1000;
    clip.mZeroOnRead = true;
    ASSERT_TRUE(clip.Open("/no/such/file", 0));
    int done = 0;
    EXPECT_TRUE(clip.Write("abc", 4096, &done));
    EXPECT_EQ(done, 4096);
    std::string buffer(500, 'x');
    QemLog::Capture capture;
    EXPECT_TRUE(clip.Read(&buffer[0], 500, &done));
    EXPECT_EQ(done, 500);
    EXPECT_EQ(buffer, std::string(500, '\0'));
    std::uint64_t length = 9;
    EXPECT_TRUE(clip.Length(&length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(clip.Truncate(0));
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{ kSource + "OmekIo::Read - static_cast<size_t>(size) < mDataSize",
                                                               kSource + "OmekIo::Length - mIsVirtual",
                                                               kSource + "OmekIo::Truncate - mIsVirtual" }));
}

TEST_F(FileAccess, FrameDiskSize)
{
    ValidClip clip;
    clip.mDataOffset = 2048;
    clip.mDataSize = 5000;
    EXPECT_EQ(clip.FrameDiskSize(), 8192);
    clip.mPadding = 1000;
    EXPECT_EQ(clip.FrameDiskSize(), 8000);
    clip.mPadding = 0;
    EXPECT_EQ(clip.FrameDiskSize(), 7048);
    clip.mIsContainer = true;
    EXPECT_EQ(clip.FrameDiskSize(), 5000);
    clip.mIsVirtual = true;
    EXPECT_EQ(clip.FrameDiskSize(), 0);

    ValidClip audio;
    audio.mHasVideo = false;
    audio.mHasAudio = true;
    audio.mAudio.mBits = 24;
    audio.mAudio.mChannels = 2;
    EXPECT_EQ(audio.FrameDiskSize(), 6);
    audio.mIsValid = false;
    EXPECT_EQ(audio.FrameDiskSize(), 0);
}

TEST_F(FileAccess, LostSignalStampsARecordingContainer)
{
    QemLog::Capture capture;
    ValidClip sequence;
    EXPECT_FALSE(sequence.LostSignal());
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::LostSignal - !mIsContainer"));

    const std::string path = dir.File("rec.mxf");
    ASSERT_TRUE(qemtest::WriteFile(path, "x"));
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, old);
    ValidClip container;
    container.mIsContainer = true;
    ASSERT_TRUE(container.Create(path.c_str(), true));
    EXPECT_TRUE(container.LostSignal());
    EXPECT_GT(fs::last_write_time(path), old + std::chrono::minutes(30));
}

TEST_F(FileAccess, StaticHelpers)
{
    EXPECT_EQ(OmekIo::SectorPadding(4096), 0u);
    EXPECT_EQ(OmekIo::SectorPadding(4097), 4095u);
    EXPECT_EQ(OmekIo::SectorPadding(0), 0u);
    int allocated = 0;
    void* block = OmekIo::AlignedMalloc(5000, &allocated);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocated, 8192);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
    std::free(block);

    const std::string path = dir.File("growing.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, "x"));
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::IsModified(nullptr));
    EXPECT_FALSE(OmekIo::IsModified(dir.File("missing").c_str()));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::IsModified - !fileName"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::IsModified - stat(fileName, &s) failed!"));

    TestClip clip;
    EXPECT_TRUE(clip.Exists(path.c_str(), true));
    EXPECT_FALSE(clip.Exists(dir.File("missing").c_str(), false));
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_TRUE(clip.Exists(path.c_str(), false));
    // Read-only for this user (not so for root, whom the system lets write).
    EXPECT_EQ(clip.Exists(path.c_str(), true), !vastrelon::FileOperations::IsReadOnly(path));
}

TEST_F(FileAccess, FreeDiskSpaceReport)
{
    TestClip clip;
    char out[256] = {};
    int filled = 0;
    const std::string folder = "folder=" + dir.Path();
    ASSERT_TRUE(clip.CheckFreeDiskSpaceSpecific(folder.c_str(), out, sizeof out, &filled));
    EXPECT_STREQ(out, "exists=1,created=0,writable=1");
    EXPECT_EQ(filled, static_cast<int>(std::strlen(out)));

    filled = 0;
    const std::string create = "folder=" + dir.File("made") + ",create=1,size=1";
    ASSERT_TRUE(clip.CheckFreeDiskSpaceSpecific(create.c_str(), out, sizeof out, &filled));
    EXPECT_EQ(std::string(out).rfind("exists=0,created=1,writable=1,used=", 0), 0u) << out;
    EXPECT_NE(std::string(out).find(",free="), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir.File("made")));

    ASSERT_TRUE(qemtest::WriteFile(dir.File("f.bin"), std::string(100, 'x')));
    filled = 0;
    const std::string file = "file=" + dir.File("f.bin") + ",size=1";
    ASSERT_TRUE(clip.CheckFreeDiskSpaceSpecific(file.c_str(), out, sizeof out, &filled));
    EXPECT_STREQ(out, "exists=1,created=0,writable=1,used=100,free=0");

    // A format with storage of its own kind answers through its module;
    // the type key is compared ignoring case.
    OmekStorageCheck storage;
    storage.checkPath = [](const char*, bool* exists, bool* writable, bool* created, const char*, bool, bool,
                           bool) {
        *exists = *writable = true;
        *created = false;
        return true;
    };
    storage.checkVolume = [](const char*, std::int64_t* used, std::int64_t* free, const char*, bool, bool) {
        return false;
    };
    storage.checkVolumeFailure = "SharedDrive::CheckVolume() failed";
    OmekFormatModule shared;
    shared.typeKey = "SHAREDTST";
    shared.storage = &storage;
    ASSERT_TRUE(OmekFormatRegistry::Register(shared));
    QemLog::Capture capture;
    filled = 0;
    const std::string missing = "folder=" + dir.File("nowhere") + ",size=1,fileformat=sharedtst";
    EXPECT_TRUE(clip.CheckFreeDiskSpaceSpecific(missing.c_str(), out, sizeof out, &filled));
    EXPECT_STREQ(out, "exists=1,created=0,writable=1,used=0,free=0");
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::CheckFreeDiskSpace - SharedDrive::CheckVolume() failed"));
    storage.checkPath = [](const char*, bool*, bool*, bool*, const char*, bool, bool, bool) { return false; };
    filled = 0;
    EXPECT_FALSE(clip.CheckFreeDiskSpaceSpecific(missing.c_str(), out, sizeof out, &filled));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::CheckFreeDiskSpace - storage check failed"));
    OmekFormatRegistry::Unregister(shared);
}

}  // namespace

// Whether a file is still being written is judged by the file: its length
// or time stamp changing between two looks. The time stamp is the writing
// host's clock (another host's, for storage a server records to), which may
// be hours or seconds off this one's, or step: a file a writer appends to
// every 100 ms reads "being written" and a file nothing writes reads
// "finished", whatever the offset of the stamps it gets. Each case asks on
// a thread of its own, beside the others, as a first look waits for the
// second.
TEST_F(FileAccess, AFileIsJudgedGrowingByItsOwnChangesWhateverTheClocks)
{
    using namespace std::chrono;
    struct Case {
        seconds offset;  // of the writing host's clock against this one's
        bool written;
        bool growing = false;
        bool answered = false;
    };
    std::vector<Case> cases;
    for (const seconds offset : {seconds(0), seconds(hours(1)), seconds(5), seconds(-30), seconds(hours(-1))})
        for (const bool written : {true, false})
            cases.push_back(Case{offset, written});
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers, askers;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string path = dir.File("file" + std::to_string(k) + ".bin");
        ASSERT_TRUE(qemtest::WriteFile(path, "x"));
        // An untouched file: last written 12 s ago by the other host's clock.
        fs::last_write_time(path, fs::file_time_type::clock::now() + cases[k].offset - seconds(12));
        if (cases[k].written)
            writers.emplace_back([&stop, path, offset = cases[k].offset] {
                while (!stop) {
                    {
                        std::ofstream out(path, std::ios::binary | std::ios::app);
                        out << "more";
                    }
                    fs::last_write_time(path, fs::file_time_type::clock::now() + offset);
                    std::this_thread::sleep_for(milliseconds(100));
                }
            });
    }
    std::this_thread::sleep_for(milliseconds(150));
    for (std::size_t k = 0; k < cases.size(); ++k)
        askers.emplace_back([&, k] {
            cases[k].growing = OmekIo::IsModified(dir.File("file" + std::to_string(k) + ".bin").c_str());
            cases[k].answered = true;
        });
    for (std::thread& t : askers)
        t.join();
    // Asked again soon after, a file answers from the looks before: the
    // written one has changed since, the untouched one has been seen
    // unchanged for the whole interval.
    std::this_thread::sleep_for(milliseconds(250));
    const steady_clock::time_point again = steady_clock::now();
    EXPECT_TRUE(OmekIo::IsModified(dir.File("file0.bin").c_str()));
    EXPECT_FALSE(OmekIo::IsModified(dir.File("file1.bin").c_str()));
    EXPECT_LT(steady_clock::now() - again, seconds(1));
    stop = true;
    for (std::thread& t : writers)
        t.join();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset.count()) + " s, " + (c.written ? "written" : "untouched"));
        EXPECT_TRUE(c.answered);
        EXPECT_EQ(c.growing, c.written);
    }
}

// The looks of a process are kept: a file seen changing answers "being
// written" at once for the rest of the interval, and "finished" at once
// once it has been seen unchanged that long (the steps of one opening ask
// again and again: they used to wait for the next change each time). The
// interval set through the file cache's refresh settings.
TEST_F(FileAccess, AFileSeenChangingAnswersAtOnceUntilTheIntervalHasPassed)
{
    using namespace std::chrono;
    const qemtest::ShortLookInterval looks(1.0);
    const std::string path = dir.File("growing.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, "x"));
    // The first look waits for a change: the writer's next append.
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    });
    const steady_clock::time_point first = steady_clock::now();
    EXPECT_TRUE(OmekIo::IsModified(path.c_str()));
    const steady_clock::time_point changed = steady_clock::now();
    writer.join();
    EXPECT_LT(changed - first, milliseconds(900));
    // Asked again within the interval, nothing written since: at once.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(OmekIo::IsModified(path.c_str())) << k;
    EXPECT_LT(steady_clock::now() - changed, milliseconds(500));
    // Past the interval, still unchanged: finished, at once. Looks closer
    // together than the interval keep what they saw.
    for (int k = 0; k < 12 && steady_clock::now() - changed < milliseconds(1100); ++k) {
        std::this_thread::sleep_for(milliseconds(100));
        const steady_clock::time_point asked = steady_clock::now();
        const bool growing = OmekIo::IsModified(path.c_str());
        EXPECT_LT(steady_clock::now() - asked, milliseconds(500));
        if (steady_clock::now() - changed < milliseconds(900)) {
            EXPECT_TRUE(growing) << duration_cast<milliseconds>(asked - changed).count() << " ms after the change";
        }
    }
    const steady_clock::time_point asked = steady_clock::now();
    EXPECT_FALSE(OmekIo::IsModified(path.c_str()));
    EXPECT_LT(steady_clock::now() - asked, milliseconds(500));
}
