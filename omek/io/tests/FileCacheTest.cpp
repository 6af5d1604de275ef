// The clip file cache: block geometry, hits, unmapping, write-back and the
// refresh of blocks of a file that is still being written.

#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekIoSettings.h"
#include "testing/mediaio/TestClip.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using omektest::kSource;
using omektest::Pattern;

// Each test here opens or creates a scratch file through the fixture's clip, builds its own cache
// head on the stack, and then maps, changes and unmaps stretches of the file. The head acts as the
// start of a list: blocks that Map reads are hung behind it through mpSucc, and the tests look
// into them directly. A mapping is paired with an Unmap that gets the same offset and length.
// Refusals are checked by the return value and by the logged text, so a changed message breaks
// tests too.
class FileCache : public testing::Test {
protected:
    // The settings are global to the process, so they are copied before a test may change the
    // refresh times and put back in TearDown.
    void SetUp() override
    {
        saved = GlobalOmekIoSettings();
        clip.mIsValid = true;
        clip.mReloadPermitted = true;
    }
    void TearDown() override { GlobalOmekIoSettings() = saved; }

    // Opens a file of n pattern bytes for reading.
    void OpenFile(std::size_t n)
    {
        path = dir.File("clip.bin");
        content = Pattern(n);
        ASSERT_TRUE(qemtest::WriteFile(path, content));
        ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, 1, "", true));
        ASSERT_TRUE(clip.Open(path.c_str(), 0));
        // Set again after opening, because Map refuses a clip whose mReloadPermitted is false, as
        // MapRefusesWithoutPermissionOrFile shows.
        clip.mReloadPermitted = true;
    }

    // Creates an empty file for writing.
    void CreateFile()
    {
        path = dir.File("out.bin");
        ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, 1, "", true));
        clip.mIsValid = true;
        ASSERT_TRUE(clip.Create(path.c_str(), false));
        clip.mReloadPermitted = true;
    }

    // Declared before clip, so that clip is destroyed first, while the directory object it works
    // in still exists.
    qemtest::TempDir dir;
    OmekIoSettings saved;
    TestClip clip;
    std::string path, content;
};

TEST_F(FileCache, MapReadsWholeUnitsAroundTheWantedBytes)
{
    OpenFile(20000);
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    // Offset 5000 is rounded down to 4096, the start of its 4096-byte unit. The wanted bytes end
    // at 5100, before 8192, so one unit is enough. The pointer lands 5000 - 4096 = 904 bytes into
    // the block, which leaves 4096 - 904 = 3192 bytes available.
    ASSERT_TRUE(head.Map(&p, &clip, 5000, 100, 0, &available));
    OmekFileCache* block = head.mpSucc;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(head.mpBuffer, nullptr);  // the empty head stays empty
    EXPECT_EQ(block->mFileOffset, 4096);
    EXPECT_EQ(block->mFilled, 4096);
    EXPECT_EQ(p, block->mpBuffer + 904);
    EXPECT_EQ(available, 3192);
    EXPECT_EQ(std::string(p, 100), content.substr(5000, 100));

    // A second map inside the same stretch is a hit.
    char* q = nullptr;
    ASSERT_TRUE(head.Map(&q, &clip, 5100, 50, 0, &available));
    EXPECT_EQ(q, p + 100);
    // The first mapping is still held, so the hit raises the count of the same block to 2. Each
    // Unmap takes one off and sets the caller's pointer to null.
    EXPECT_EQ(block->mMapCount, 2);
    EXPECT_EQ(block->mpSucc, nullptr);
    EXPECT_TRUE(head.Unmap(&q, 5100, 50));
    EXPECT_EQ(q, nullptr);
    EXPECT_TRUE(head.Unmap(&p, 5000, 100));
    EXPECT_EQ(block->mMapCount, 0);

    OmekFileCache larger(nullptr, 0, 0, 8);
    // The fifth argument asks for more than the wanted 100 bytes. 904 + 8192 = 9096 bytes from the
    // block start round up to three units, 12288 bytes, and these still lie within the 20000 bytes
    // of the file.
    ASSERT_TRUE(larger.Map(&p, &clip, 5000, 100, 8192, &available));
    EXPECT_EQ(larger.mpSucc->mFilled, 12288);
    EXPECT_EQ(available, 12288 - 904);
    larger.Unmap(&p, 5000, 100);
}

TEST_F(FileCache, UnmapRefusesStaleAndForeignPointers)
{
    OpenFile(8192);
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    ASSERT_TRUE(head.Map(&p, &clip, 0, 10, 0, &available));
    // Unmap clears the pointer it is given, so a second one is kept to play the caller that unmaps
    // twice.
    char* copy = p;
    QemLog::Capture capture;
    EXPECT_TRUE(head.Unmap(&p, 0, 10));
    EXPECT_TRUE(capture.OmekTexts().empty());
    // A pointer into a known block that has no mapping left is only logged; the result is still
    // true. A pointer that lies in no block, as below, makes the call fail.
    EXPECT_TRUE(head.Unmap(&copy, 0, 10));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Unmap - stale cache pointer!"));

    char foreign[16];
    char* pointer = foreign;
    EXPECT_FALSE(head.Unmap(&pointer, 0, 10));
    EXPECT_EQ(pointer, nullptr);
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Unmap - invalid cache pointer!"));
    // The failed call before has already set pointer to null, so this one meets the null check
    // instead.
    EXPECT_FALSE(head.Unmap(&pointer, 0, 10));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Unmap - null buffer pointer!"));
}

TEST_F(FileCache, MapBeyondTheEnd)
{
    OpenFile(100);
    OmekFileCache readOnly(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    QemLog::Capture capture;
    // The short form of Map demands that the wanted bytes exist: offset 8192 is past the 100 bytes
    // of the file, so it fails and leaves p null.
    EXPECT_FALSE(readOnly.Map(&p, &clip, 8192, 10, 0, &available));
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Map - insufficient data"));

    // The write-capable map succeeds and the missing bytes read as zeros.
    OmekFileCache head(nullptr, 0, 0, 8);
    // Bytes 50 to 149 are wanted and the file ends at 100, so 50 bytes come from the file and 50
    // are zeros. The block is also marked as reaching the end of the file, which later decides how
    // soon it may be read again.
    ASSERT_TRUE(head.Map(&p, &available, &clip, 50, 100, 0, 4096, false, false));
    EXPECT_EQ(std::string(p, 50), content.substr(50));
    EXPECT_EQ(std::string(p + 50, 50), std::string(50, '\0'));
    EXPECT_TRUE(head.mpSucc->mAtEof);
    EXPECT_TRUE(head.Unmap(&p, 100, &clip, 50, 0, false));
}

TEST_F(FileCache, MapRefusesWithoutPermissionOrFile)
{
    OpenFile(8192);
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    QemLog::Capture capture;
    clip.mReloadPermitted = false;
    EXPECT_FALSE(head.Map(&p, &clip, 0, 10, 0, &available));
    // Permitted again, so that the remaining calls are refused for their own reasons: no clip, a
    // negative offset, a length of zero.
    clip.mReloadPermitted = true;
    EXPECT_FALSE(head.Map(&p, nullptr, 0, 10, 0, &available));
    EXPECT_FALSE(head.Map(&p, &clip, -1, 10, 0, &available));
    EXPECT_FALSE(head.Map(&p, &clip, 0, 0, 0, &available));
    // The whole list is compared, so each refusal must log exactly one message, in the order of
    // the calls.
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{ kSource + "OmekFileCache::Map - !pIo->mReloadPermitted",
                                                               kSource + "OmekFileCache::Map - !pIo",
                                                               kSource + "OmekFileCache::Map - invalid parameter(s)",
                                                               kSource + "OmekFileCache::Map - unsupported parameter(s)" }));
    EXPECT_FALSE(head.Append(0, 4096));
    // This succeeds only while head has no successor, which also shows that the refused maps left
    // no block behind. The same call is refused the second time, since a block that has a
    // successor can't take another.
    EXPECT_TRUE(head.Append(4096, 4096));
    EXPECT_FALSE(head.Append(4096, 4096));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Append - wanted <= 0"));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Append - mpSucc"));
}

TEST_F(FileCache, SyncWritesTheTailUpToTheLength)
{
    CreateFile();
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    // The file is still empty; the two flags set to true let the map succeed for bytes that are
    // yet to be written.
    ASSERT_TRUE(head.Map(&p, &available, &clip, 0, 6000, 0, 4096, true, true));
    const std::string data = Pattern(6000);
    std::memcpy(p, data.data(), data.size());
    // The fifth argument is the number of changed bytes. Unmap only marks the block dirty; the
    // bytes reach the file in Sync.
    ASSERT_TRUE(head.Unmap(&p, 6000, &clip, 0, 6000, true));
    EXPECT_TRUE(head.mpSucc->mDirty);
    // The length of 5000 is less than the 6000 changed bytes and no whole number of sectors, so
    // the end has to be cut inside a sector. The block counts as written back afterwards, although
    // its last 1000 bytes are not in the file.
    ASSERT_TRUE(head.Sync(&clip, false, 5000));
    EXPECT_FALSE(head.mpSucc->mDirty);
    clip.Close();
    // To the byte: the sectors up to it whole, the rest through the page
    // cache (zeros up to a whole sector would read as the file's).
    EXPECT_EQ(qemtest::ReadFile(path), data.substr(0, 5000));
}

TEST_F(FileCache, UnmapRefusesDirtyBytesWithoutWrite)
{
    CreateFile();
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    ASSERT_TRUE(head.Map(&p, &available, &clip, 0, 100, 0, 4096, true, true));
    char* copy = p;
    QemLog::Capture capture;
    // 200 changed bytes can't lie in a mapping of 100, so the call is refused before anything is
    // marked dirty.
    EXPECT_FALSE(head.Unmap(&p, 100, &clip, 0, 200, true));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Unmap - dirty > length"));
    ASSERT_TRUE(head.Map(&p, &available, &clip, 0, 100, 0, 4096, true, true));
    // Changed bytes are reported with the write flag false. The two contradict each other, and the
    // block must stay clean.
    EXPECT_FALSE(head.Unmap(&copy, 100, &clip, 0, 50, false));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::Unmap - !write"));
    EXPECT_FALSE(head.mpSucc->mDirty);
}

TEST_F(FileCache, ChangesHeldInOneBlockAreSeenInTheOthers)
{
    OpenFile(16384);
    OmekFileCache head(nullptr, 0, 0, 8);
    char* a = nullptr;
    int available = 0;
    ASSERT_TRUE(head.Map(&a, &available, &clip, 0, 100, 0, 4096, false, true));
    OmekFileCache* first = head.mpSucc;
    std::memcpy(a, "CHANGED", 7);
    ASSERT_TRUE(head.Unmap(&a, 100, &clip, 0, 7, true));

    // A new block over the same bytes takes the unwritten change ...
    char* b = nullptr;
    // Bytes 4000 to 4199 cross the end of the first block at 4096, so that block can't serve them.
    // A second one is read from offset 0, and the two overlap in the first 4096 bytes.
    ASSERT_TRUE(head.Map(&b, &available, &clip, 4000, 200, 0, 4096, false, true));
    ASSERT_NE(head.mpSucc->mpSucc, nullptr);
    OmekFileCache* second = head.mpSucc->mpSucc;
    EXPECT_EQ(second->mFileOffset, 0);
    EXPECT_EQ(std::string(second->mpBuffer, 7), "CHANGED");
    EXPECT_EQ(std::string(b, 200), content.substr(4000, 200));

    // ... and a change in that block reaches the first one.
    std::memcpy(b, "LATER", 5);
    // Offset 4000 lies in both blocks, so Unmap has to copy the five changed bytes into the first
    // one as well. Otherwise the two would hold different versions of the same bytes.
    ASSERT_TRUE(head.Unmap(&b, 200, &clip, 4000, 5, true));
    EXPECT_EQ(std::string(first->mpBuffer + 4000, 5), "LATER");
    head.mpSucc->mDirty = false;  // nothing to write back in this read-only file
    second->mDirty = false;
}

TEST_F(FileCache, BlocksOfAGrowingFileAreReadAgain)
{
    // Two limits apply: 5 for blocks before the end of the file and 0.5 for those that reach it.
    // The block of this test has mAtEof set, so the shorter one counts.
    GlobalOmekIoSettings().cacheRefreshBeforeEof = 5;
    GlobalOmekIoSettings().cacheRefreshAtEof = 0.5;
    OpenFile(2000);
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    ASSERT_TRUE(head.Map(&p, &available, &clip, 1900, 200, 0, 4096, false, false));
    // Index 150 is file offset 2050, past the 2000 bytes written so far.
    EXPECT_EQ(p[150], 0);  // beyond the end: zeros
    ASSERT_TRUE(head.Unmap(&p, 200, &clip, 1900, 0, false));
    OmekFileCache* block = head.mpSucc;
    ASSERT_TRUE(block->mAtEof);

    // The file grows; a young block is still served as it is.
    {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << Pattern(3000).substr(2000);
    }
    // The time is moved ahead so that it differs from the one at opening, even where file times
    // are coarse.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(head.Map(&p, &available, &clip, 1900, 200, 0, 4096, false, false));
    EXPECT_EQ(p[150], 0);
    head.Unmap(&p, 200, &clip, 1900, 0, false);

    // Once the block is older than the refresh time at the end of a file and
    // the file has changed, it is read again.
    block->mReadTime -= 1000000;
    head.mLastCheck -= 1000000;
    ASSERT_TRUE(head.Map(&p, &available, &clip, 1900, 200, 0, 4096, false, false));
    // This holds only because a longer Pattern begins with the bytes of a shorter one: the first
    // 100 bytes come from Pattern(2000), the rest from the appended part.
    EXPECT_EQ(std::string(p, 200), Pattern(3000).substr(1900, 200));
    head.Unmap(&p, 200, &clip, 1900, 0, false);
}

TEST_F(FileCache, WithoutRefreshTimesNoBlockGoesStale)
{
    GlobalOmekIoSettings().cacheRefreshBeforeEof = 0;
    GlobalOmekIoSettings().cacheRefreshAtEof = 0;
    OpenFile(2000);
    OmekFileCache head(nullptr, 0, 0, 8);
    char* p = nullptr;
    int available = 0;
    ASSERT_TRUE(head.Map(&p, &available, &clip, 0, 10, 0, 4096, false, false));
    head.Unmap(&p, 10, &clip, 0, 0, false);
    OmekFileCache* block = head.mpSucc;
    block->mReadTime -= 100000000;
    QemLog::Capture capture;
    // With limits of zero the age of a block no longer matters, however far its read time is set
    // back.
    EXPECT_FALSE(block->IsStale(head, &clip));
    EXPECT_TRUE(capture.Has(kSource + "OmekFileCache::IsStale - limit <= 0.0"));
    EXPECT_FALSE(OmekFileCache::IsModified(head, &clip));
}

TEST_F(FileCache, BorrowedBufferServesWithoutReading)
{
    char buffer[64] = "header bytes";
    // The head is given the caller's 64 bytes as its own block. The array is declared first and so
    // outlives the cache.
    OmekFileCache head(buffer, 0, 64, 8);
    char* p = nullptr;
    int available = 0;
    // Offset 7 skips "header ", and 64 - 7 = 57 bytes remain. With an empty head the same null
    // clip is refused, since there a file would have to be read.
    ASSERT_TRUE(head.Map(&p, nullptr, 7, 5, 0, &available));  // no clip needed for a hit
    EXPECT_EQ(std::string(p, 5), "bytes");
    EXPECT_EQ(available, 57);
    EXPECT_TRUE(head.Unmap(&p, 7, 5));
}

}  // namespace
