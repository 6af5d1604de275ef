// Volume facts: the mount table's escapes, labels, and the facts of a
// folder whose mount the table does not list (a container or a chroot).

#include "platform/os/Volumes.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

std::string Resolved(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    std::string text = resolved ? resolved : "";
    std::free(resolved);
    return text;
}

TEST(Volumes, MountTableLinesAndLabelsAreUnescaped)
{
    std::string mountPoint, fileSystem, source;
    ASSERT_TRUE(qemos::ParseMountInfoLine(
        "36 35 98:0 / /mnt/my\\040disk rw,noatime master:1 - ext3 /dev/sd\\134a1 rw,errors=continue", mountPoint,
        fileSystem, source));
    EXPECT_EQ(mountPoint, "/mnt/my disk");
    EXPECT_EQ(fileSystem, "ext3");
    EXPECT_EQ(source, "/dev/sd\\a1");

    // Escapes that are cut or hold no octal digits stay as they are; a line
    // without the separator or its two fields is no mount.
    ASSERT_TRUE(qemos::ParseMountInfoLine("1 2 3:4 / /a\\04 rw - xfs \\999 rw", mountPoint, fileSystem, source));
    EXPECT_EQ(mountPoint, "/a\\04");
    EXPECT_EQ(source, "\\999");
    EXPECT_FALSE(qemos::ParseMountInfoLine("1 2 3:4 / /a rw xfs src", mountPoint, fileSystem, source));
    EXPECT_FALSE(qemos::ParseMountInfoLine("1 2 3:4 / /a rw - xfs", mountPoint, fileSystem, source));
    EXPECT_FALSE(qemos::ParseMountInfoLine("", mountPoint, fileSystem, source));

    EXPECT_EQ(qemos::UnescapeLabel("My\\x20Disk"), "My Disk");
    EXPECT_EQ(qemos::UnescapeLabel("a\\x2fb\\x"), "a/b\\x");
    EXPECT_EQ(qemos::UnescapeLabel("\\xZZ"), "\\xZZ");
}

TEST(Volumes, MountTableEntryHoldingThePathIsTaken)
{
    qemtest::TempDir dir;
    const std::string folder = Resolved(dir.Path());
    const std::string table = dir.File("mountinfo");
    ASSERT_TRUE(qemtest::WriteFile(table, "1 0 8:1 / / rw - ext4 /dev/root rw\n"
                                          "2 1 8:2 / " + folder + " rw shared:2 - xfs /dev/media rw\n"
                                          "3 1 8:3 / " + folder + "x rw - btrfs /dev/other rw\n"));
    qemos::VolumeFacts facts;
    ASSERT_EQ(qemos::QueryVolume(dir.File("clip.mxf"), table, facts), 0);
    EXPECT_EQ(facts.mountPoint, folder);
    EXPECT_EQ(facts.fileSystem, "xfs");
    EXPECT_EQ(facts.source, "/dev/media");
}

TEST(Volumes, FolderWithoutMountTableEntryAnswersItself)
{
    // As inside a chroot: the table lists none of the mounts above the
    // folder, or cannot be read at all.
    qemtest::TempDir dir;
    const std::string folder = Resolved(dir.Path());
    const std::string table = dir.File("mountinfo");
    ASSERT_TRUE(qemtest::WriteFile(table, "1 0 8:1 / /elsewhere rw - ext4 /dev/root rw\n"));
    for (const std::string& source : {table, dir.File("missing")}) {
        qemos::VolumeFacts facts;
        ASSERT_EQ(qemos::QueryVolume(dir.File("not/yet/there.mxf"), source, facts), 0) << source;
        EXPECT_FALSE(facts.fileSystem.empty());
        ASSERT_FALSE(facts.mountPoint.empty());
        EXPECT_EQ(folder.compare(0, facts.mountPoint.size(), facts.mountPoint), 0) << facts.mountPoint;
        EXPECT_TRUE(facts.source.empty());
        EXPECT_TRUE(facts.label.empty());
    }

    // The kernel's own file systems have their names.
    qemos::VolumeFacts proc;
    ASSERT_EQ(qemos::QueryVolume("/proc/self", dir.File("missing"), proc), 0);
    EXPECT_EQ(proc.fileSystem, "proc");
    EXPECT_EQ(proc.mountPoint, "/proc");
}

}  // namespace
