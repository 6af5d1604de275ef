#include "qemcore/vastrelon/File.h"

#include "platform/os/FileHandle.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/vastrelon/FileOpenPlan.h"
#include "qemcore/vastrelon/VolumeInfo.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using vastrelon::File;

namespace {

TEST(VastrelonFile, OpenFlagTable)
{
    using Request = qemos::FileOpenRequest;
    struct Case {
        std::uint32_t mode;
        int flags;
        int advice;
    } cases[] = {
        {0x1, O_RDONLY, POSIX_FADV_NORMAL},
        {0x2, O_WRONLY, POSIX_FADV_NORMAL},
        {0x3, O_RDWR, POSIX_FADV_NORMAL},
        {0x12, O_WRONLY | O_CREAT | O_EXCL, POSIX_FADV_NORMAL},  // create new only
        {0x32, O_WRONLY | O_CREAT | O_TRUNC, POSIX_FADV_NORMAL}, // create always
        {0x22, O_WRONLY, POSIX_FADV_NORMAL},                     // 0x20 alone creates nothing
        {0x100012, O_WRONLY, POSIX_FADV_NORMAL},                 // existing only, despite 0x10
        {0x100032, O_WRONLY, POSIX_FADV_NORMAL},
        {0x2032, O_WRONLY | O_CREAT | O_TRUNC, POSIX_FADV_SEQUENTIAL},
        {0x4001, O_RDONLY, POSIX_FADV_RANDOM},
        {0x6001, O_RDONLY, POSIX_FADV_SEQUENTIAL}, // random ignored with sequential
        {0x1001, O_RDONLY | O_DIRECT, POSIX_FADV_NORMAL},
        {0x3003, O_RDWR | O_DIRECT, POSIX_FADV_SEQUENTIAL},
    };
    for (const Case& c : cases) {
        const Request request = vastrelon::detail::OpenRequestForMode(c.mode);
        EXPECT_EQ(qemos::OpenFlags(request), c.flags | O_CLOEXEC) << std::hex << c.mode;
        EXPECT_EQ(qemos::FadviseAdvice(request.hint), c.advice) << std::hex << c.mode;
    }
    // Unbuffered by volume: a suitable volume adds unbuffered and sequential,
    // another one takes unbuffered away.
    EXPECT_EQ(vastrelon::detail::AdjustUnbufferedMode(0x200001, true), 0x203001u);
    EXPECT_EQ(vastrelon::detail::AdjustUnbufferedMode(0x201001, false), 0x200001u);
    EXPECT_EQ(vastrelon::detail::AdjustUnbufferedMode(0x204001, false), 0x204001u);
}

TEST(VastrelonFile, CreationModes)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.bin");
    ASSERT_TRUE(qemtest::WriteFile(path, "original"));

    File file(path);
    EXPECT_FALSE(file.Open(0x12));    // create new: the file exists
    EXPECT_TRUE(file.Open(0x100012)); // existing only: opened unchanged
    file.Close();
    EXPECT_EQ(qemtest::ReadFile(path), "original");
    EXPECT_TRUE(file.Open(0x32)); // create always: truncated
    file.Close();
    EXPECT_EQ(qemtest::ReadFile(path), "");
    EXPECT_FALSE(File(dir.File("missing")).Open(0x100012));
    EXPECT_FALSE(File(dir.File("missing")).Open(0x1));
    EXPECT_FALSE(File(dir.Path()).Open(0x1)); // a folder is no file
    EXPECT_TRUE(File(dir.File("new")).Open(0x12));
    EXPECT_TRUE(fs::exists(dir.File("new")));
}

TEST(VastrelonFile, ReadWriteSeekFollowTheOpenMode)
{
    qemtest::TempDir dir;
    File file(dir.File("data"));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 0u); // closed
    EXPECT_FALSE(file.Seek(0, 0));

    ASSERT_TRUE(file.Open(0x32));
    EXPECT_EQ(file.Write("abcdef", 6), 6u);
    EXPECT_EQ(file.Read(buffer, 4), 0u); // opened for writing only
    file.Close();

    ASSERT_TRUE(file.Open(0x1));
    EXPECT_EQ(file.Write("x", 1), 0u); // opened for reading only
    EXPECT_EQ(file.Read(nullptr, 4), 0u);
    EXPECT_EQ(file.Read(buffer, 0), 0u);
    EXPECT_TRUE(file.Seek(-2, 2));
    EXPECT_EQ(file.Read(buffer, 16), 2u); // short at the end
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_TRUE(file.Seek(1, 0));
    EXPECT_TRUE(file.Seek(1, 1));
    EXPECT_EQ(file.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    EXPECT_FALSE(file.Seek(0, 3));
    EXPECT_FALSE(file.Seek(-100, 0));
    EXPECT_EQ(file.GetSize(), 6u);
}

TEST(VastrelonFile, OpenCreatesParentFolders)
{
    qemtest::TempDir dir;
    File file(dir.File("a\\b\\c.bin")); // a path with '\' separators is taken in generic form
    EXPECT_FALSE(file.Open(0x32));
    EXPECT_TRUE(file.Open(0x72));
    EXPECT_TRUE(fs::is_regular_file(dir.File("a/b/c.bin")));

    ASSERT_TRUE(qemtest::WriteFile(dir.File("plain"), ""));
    File blocked(dir.File("plain/c.bin"));
    QemLog::Capture capture;
    EXPECT_FALSE(blocked.Open(0x72));
    EXPECT_TRUE(capture.Has("File::Open: cannot create the folder '" + dir.File("plain") + "'"));
}

TEST(VastrelonFile, NamesAndSize)
{
    File file("\\\\server\\share\\clips\\a.mxf");
    EXPECT_EQ(file.GetFileName(), "a.mxf");
    EXPECT_EQ(file.GetFolder(), "\\\\server/share/clips/");
    EXPECT_EQ(file.GetParentFolder(), "\\\\server/share/clips");
    File bare("a.mxf");
    EXPECT_EQ(bare.GetFileName(), "a.mxf");
    EXPECT_EQ(bare.GetFolder(), "");
    EXPECT_EQ(bare.GetParentFolder(), "");

    qemtest::TempDir dir;
    File missing(dir.File("missing"));
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_FALSE(missing.Delete());
    ASSERT_TRUE(qemtest::WriteFile(dir.File("five"), "12345"));
    File five;
    five.SetPath(dir.File("five"));
    EXPECT_EQ(five.GetSize(), 5u);
    EXPECT_TRUE(five.Delete());
    EXPECT_FALSE(fs::exists(dir.File("five")));
}

TEST(VastrelonFile, UnbufferedReadAndWrite)
{
    qemtest::TempDir dir;
    const std::uint32_t block = 4096;
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::aligned_alloc(block, 2 * block)),
                                                       &std::free);
    std::memset(buffer.get(), 'v', 2 * block);
    File file(dir.File("direct.bin"));
    // Direct I/O where the file system takes it, a plain descriptor where not.
    ASSERT_TRUE(file.Open(0x1032));
    EXPECT_EQ(file.Write(buffer.get(), 2 * block), 2 * block);
    file.Close();
    ASSERT_TRUE(file.Open(0x200001));
    std::memset(buffer.get(), 0, 2 * block);
    EXPECT_EQ(file.Read(buffer.get(), 2 * block), 2 * block);
    EXPECT_EQ(buffer.get()[2 * block - 1], 'v');
    EXPECT_EQ(file.GetSize(), 2u * block);
}

} // namespace
