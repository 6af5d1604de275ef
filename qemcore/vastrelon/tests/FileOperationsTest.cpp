#include "qemcore/vastrelon/FileOperations.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using vastrelon::FileOperations;

namespace {

TEST(VastrelonFileOperations, AttributeQueries)
{
    qemtest::TempDir dir;
    const std::string folder = dir.File("folder");
    const std::string file = dir.File("file.bin");
    fs::create_directory(folder);
    ASSERT_TRUE(qemtest::WriteFile(file, "12345"));
    fs::create_symlink(folder, dir.File("folderlink"));
    fs::create_symlink(dir.File("missing"), dir.File("dangling"));

    EXPECT_TRUE(FileOperations::Exists(folder + "/")); // one trailing '/' removed
    EXPECT_TRUE(FileOperations::Exists("/"));
    EXPECT_TRUE(FileOperations::Exists(file + "/"));
    EXPECT_FALSE(FileOperations::FileExists(file + "/")); // the unchanged path
    EXPECT_TRUE(FileOperations::FileExists(file));
    EXPECT_TRUE(FileOperations::FileExists(dir.File("dangling"))); // the link itself exists
    EXPECT_FALSE(FileOperations::Exists(dir.File("missing")));

    EXPECT_TRUE(FileOperations::IsDirectory(folder));
    EXPECT_FALSE(FileOperations::IsDirectory(file));
    EXPECT_TRUE(FileOperations::IsDirectoryPath(folder + "/"));
    EXPECT_FALSE(FileOperations::IsDirectoryPath("/"));               // fewer than two characters
    EXPECT_TRUE(FileOperations::IsDirectory(dir.File("folderlink"))); // a link to a folder is a folder

    EXPECT_TRUE(FileOperations::IsReparsePoint(dir.File("folderlink") + "/"));
    EXPECT_FALSE(FileOperations::IsReparsePoint(folder));

    EXPECT_TRUE(FileOperations::isRegularFile(file));
    EXPECT_TRUE(FileOperations::IsFile(file));
    EXPECT_FALSE(FileOperations::IsFile(folder));
    EXPECT_FALSE(FileOperations::IsFile("/dev/null"));
    EXPECT_FALSE(FileOperations::IsFile(dir.File("dangling")));

    EXPECT_EQ(FileOperations::GetFileSize(file), 5u);
    EXPECT_EQ(FileOperations::GetFileSize64(file), 5);
    EXPECT_EQ(FileOperations::GetFileSize(dir.File("missing")), 0u);
    EXPECT_EQ(FileOperations::GetFileSize64(dir.File("missing")), -1);
    EXPECT_EQ(FileOperations::GetFileSize64(folder), 0);

    EXPECT_FALSE(FileOperations::IsReadOnly(file));
    EXPECT_FALSE(FileOperations::IsReadOnly("/")); // fewer than two characters
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() != 0) { // root may write to it all the same
        EXPECT_TRUE(FileOperations::IsReadOnly(file));
    }
}

TEST(VastrelonFileOperations, PathWithNulByteIsNotCutShort)
{
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("clip"), "x"));
    const std::string withNul = dir.File("clip") + std::string(1, '\0') + ".mxf";
    EXPECT_FALSE(FileOperations::FileExists(withNul));
    EXPECT_FALSE(FileOperations::DeleteFile(withNul));
    EXPECT_TRUE(FileOperations::FileExists(dir.File("clip")));
    EXPECT_FALSE(FileOperations::MakeD(dir.File("a") + std::string(1, '\0') + "b"));
    EXPECT_FALSE(FileOperations::Exists(dir.File("a")));
}

TEST(VastrelonFileOperations, MakeDCreatesEveryLevel)
{
    qemtest::TempDir dir;
    const std::string deep = dir.File("a/b/c");
    EXPECT_TRUE(FileOperations::MakeD(deep));
    EXPECT_TRUE(fs::is_directory(dir.File("a/b")));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(FileOperations::MakeD(deep + "/")); // existing: true without any creation
    EXPECT_FALSE(FileOperations::MakeD(""));
}

TEST(VastrelonFileOperations, MakeDThroughAFileFails)
{
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("a"), "not a folder"));
    QemLog::Capture capture;
    EXPECT_FALSE(FileOperations::MakeD(dir.File("a/b")));
    EXPECT_FALSE(FileOperations::MakeD(dir.File("a")));
    EXPECT_FALSE(fs::exists(dir.File("a/b")));
    EXPECT_TRUE(capture.Has("MakeD: '" + dir.File("a") + "' exists and is not a folder"));

    EXPECT_FALSE(FileOperations::MakePath(dir.File("a/b")));
    EXPECT_TRUE(FileOperations::MakePath(dir.File("x\\y/z"))); // generic form first
    EXPECT_TRUE(fs::is_directory(dir.File("x/y/z")));
}

TEST(VastrelonFileOperations, CreateDirectoryReportsOneLevel)
{
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("file"), ""));
    EXPECT_TRUE(FileOperations::createDirectory(dir.File("new")));
    EXPECT_TRUE(FileOperations::createDirectory(dir.File("new")));   // an existing folder is success
    EXPECT_FALSE(FileOperations::createDirectory(dir.File("file"))); // an existing file is failure
    try {
        FileOperations::createDirectory(dir.File("missing/new"));
        ADD_FAILURE() << "no exception";
    } catch (const vastrelon::Exception::Generic& e) {
        EXPECT_EQ(std::string(e.what()), "Could not create the new directory '" + dir.File("missing/new") + "'.");
    }
}

TEST(VastrelonFileOperations, RecursiveDeleteDoesNotFollowLinks)
{
    qemtest::TempDir dir;
    const std::string outside = dir.File("outside");
    fs::create_directories(outside + "/inner");
    ASSERT_TRUE(qemtest::WriteFile(outside + "/keep.txt", "keep"));
    ASSERT_TRUE(qemtest::WriteFile(outside + "/inner/keep2.txt", "keep"));

    const std::string root = dir.File("root");
    fs::create_directories(root + "/sub/.hidden");
    ASSERT_TRUE(qemtest::WriteFile(root + "/sub/.hidden/f", "x"));
    ASSERT_TRUE(qemtest::WriteFile(root + "/.dotfile", "x"));
    fs::create_directory_symlink(outside, root + "/folderlink");
    fs::create_directory_symlink(outside, root + "/sub/nested_link");
    fs::create_symlink(outside + "/keep.txt", root + "/filelink");
    fs::create_symlink(dir.File("nowhere"), root + "/dangling");

    EXPECT_TRUE(FileOperations::DeleteDirectory(root, true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(outside + "/inner/keep2.txt"));

    // A link given as the folder itself: only the link goes.
    fs::create_directory_symlink(outside, dir.File("toplink"));
    EXPECT_TRUE(FileOperations::DeleteDirectory(dir.File("toplink/"), true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("toplink"))));
    EXPECT_TRUE(fs::exists(outside + "/inner/keep2.txt"));
}

TEST(VastrelonFileOperations, DeleteFailures)
{
    qemtest::TempDir dir;
    fs::create_directories(dir.File("full/sub"));
    QemLog::Capture capture;
    EXPECT_FALSE(FileOperations::DeleteDirectory(dir.File("full"), false)); // not empty
    EXPECT_TRUE(capture.Has("Could not delete the directory '" + dir.File("full") + "'."));
    EXPECT_FALSE(FileOperations::DeleteFile(dir.File("full"))); // a folder is no file
    EXPECT_TRUE(capture.Has("Could not delete the file '" + dir.File("full") + "'."));
    EXPECT_FALSE(FileOperations::DeleteFile(dir.File("missing")));
    EXPECT_TRUE(fs::is_directory(dir.File("full/sub")));
    EXPECT_THROW(FileOperations::removeFile(dir.File("missing")), vastrelon::Exception::Generic);
}

TEST(VastrelonFileOperations, ReadFilesSortsShorterNamesFirst)
{
    qemtest::TempDir dir;
    for (const char* name : {"10.dpx", "9.dpx", "b", "a", ".hidden", "clip_0010.dpx", "clip_0009.dpx"})
        ASSERT_TRUE(qemtest::WriteFile(dir.File(name), ""));
    fs::create_directory(dir.File("subfolder"));
    fs::create_symlink(dir.File("a"), dir.File("link"));

    std::vector<std::string> files{"zz"}; // entries already in the list are sorted with the new ones
    std::int32_t error = 0;
    EXPECT_TRUE(FileOperations::ReadFiles(dir.Path(), files, false, false, true, &error));
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b", "zz", "9.dpx", "10.dpx", "clip_0009.dpx", "clip_0010.dpx"}));

    files.clear();
    EXPECT_TRUE(FileOperations::ReadFiles(dir.Path() + "/", files, true, true, false, nullptr));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".hidden", "10.dpx", "9.dpx", "a", "b", "clip_0009.dpx", "clip_0010.dpx",
                                               "link"}));

    std::vector<std::string> names{"10.dpx", "9.dpx", "é", "z", "b", "a"};
    std::sort(names.begin(), names.end(), vastrelon::FileNameOrder);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "z", "é", "9.dpx", "10.dpx"}));
}

TEST(VastrelonFileOperations, ReadFilesOnMissingFolder)
{
    qemtest::TempDir dir;
    std::vector<std::string> files{"b", "a"};
    std::int32_t error = 0;
    QemLog::Capture capture;
    EXPECT_FALSE(FileOperations::ReadFiles(dir.File("missing"), files, true, true, true, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"})); // no new entries; sorted all the same
    EXPECT_TRUE(capture.Has("Could not read out the directories and files from '" + dir.File("missing") + "/*'."));

    std::vector<std::string> folders;
    try {
        FileOperations::readDirectories(dir.File("missing"), folders, true, true);
        ADD_FAILURE() << "no exception";
    } catch (const vastrelon::Exception::Generic& e) {
        EXPECT_EQ(std::string(e.what()), "Could not read out the directories from '" + dir.File("missing") + "/*'.");
    }
    EXPECT_THROW(FileOperations::readFileNames(dir.File("missing"), folders, true, true),
                 vastrelon::Exception::Generic);
}

TEST(VastrelonFileOperations, ListingsAndCounts)
{
    qemtest::TempDir dir;
    fs::create_directories(dir.File("one/.two"));
    fs::create_directory_symlink(dir.File("one"), dir.File("onelink"));
    for (const char* name : {"f1", ".f2"})
        ASSERT_TRUE(qemtest::WriteFile(dir.File(name), ""));

    std::vector<std::string> folders;
    FileOperations::readDirectories(dir.Path(), folders, false, false);
    EXPECT_EQ(folders, std::vector<std::string>{"one"});
    folders.clear();
    FileOperations::readDirectories(dir.Path(), folders, true, true);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"one", "onelink"}));

    EXPECT_EQ(FileOperations::CountFiles(dir.Path()), 2u); // hidden included, folders not
    EXPECT_EQ(FileOperations::CountFiles(dir.File("one")), 0u);
    EXPECT_EQ(FileOperations::CountFiles(dir.File("missing")), 0u);
}

} // namespace
