/*
 * Checks how VolumeInfo relates a path to a file system name and volume sizes, using a temporary
 * folder, the proc file system and paths that name no volume.
 */
#include "qemcore/vastrelon/VolumeInfo.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(VastrelonVolumeInfo, VolumeOfAFolder)
{
    qemtest::TempDir dir;
    const vastrelon::VolumeInfo volume(dir.Path());
    // The file system under the temporary folder differs between machines, so only its presence is
    // checked, not its name.
    EXPECT_FALSE(volume.GetFileSystemName().empty());
    EXPECT_GT(volume.GetTotalBytes(), 0u);
    EXPECT_LE(volume.GetFreeBytes(), volume.GetTotalBytes());

    // A file not created yet belongs to the volume of its folder.
    const vastrelon::VolumeInfo future(dir.File("not/yet/there.mxf"));
    EXPECT_EQ(future.GetFileSystemName(), volume.GetFileSystemName());
    EXPECT_EQ(future.GetFreeBytes(), 0u); // sizes are asked for the path itself
}

TEST(VastrelonVolumeInfo, KernelFileSystems)
{
    EXPECT_EQ(vastrelon::VolumeInfo("/proc/self").GetFileSystemName(), "proc");
    EXPECT_FALSE(vastrelon::VolumeInfo("/proc/self").IsSharedFileSystem());
    EXPECT_FALSE(vastrelon::VolumeInfo::SupportsUnbufferedIo("/proc/self/status"));
}

TEST(VastrelonVolumeInfo, PathWithoutSlashNamesNoVolume)
{
    // Without a slash the lookup finds no volume: the name is empty and sizes are zero.
    const vastrelon::VolumeInfo volume("clip.mxf");
    EXPECT_EQ(volume.GetFileSystemName(), "");
    EXPECT_EQ(vastrelon::VolumeInfo("").GetTotalBytes(), 0u);
    EXPECT_EQ(vastrelon::VolumeInfo("").GetFreeBytes(), 0u);
}

} // namespace
