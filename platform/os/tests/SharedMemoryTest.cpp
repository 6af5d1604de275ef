/*
 * Exercises named shared memory against the real POSIX objects: how names are mapped, how objects
 * are created, opened and mapped, and when a leftover may be removed. Each test that makes an
 * object takes a fresh name from UniqueName and leaves its removal to an Unlinker. The tests step
 * outside the wrapper with shm_open, fchmod and fchown where they need an object it would not make
 * itself.
 */
#include "platform/os/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id keeps test programs running side by side apart, and the serial does so for the
// tests within one process.
std::string UniqueName(const char* tag)
{
    static int serial = 0;
    return "/qemtest_" + std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// Removes the name when the scope ends, also when an ASSERT leaves the test early; shared memory
// names otherwise outlive the process. If the test has already removed the name, shm_unlink merely
// fails.
struct Unlinker {
    std::string name;
    ~Unlinker() { shm_unlink(name.c_str()); }
};

TEST(SharedMemory, ObjectNames)
{
    EXPECT_EQ(qemos::SharedMemoryObjectName(""), "");
    EXPECT_EQ(qemos::SharedMemoryObjectName("OMEK_IPC_SHM_Map_12_0x5561"), "/OMEK_IPC_SHM_Map_12_0x5561");
    // The slash becomes %2F. The percent sign is escaped as well, to %25, so that a name already
    // containing "%2F" can't collide with an escaped one.
    EXPECT_EQ(qemos::SharedMemoryObjectName("a/b%c"), "/a%2Fb%25c");
    EXPECT_NE(qemos::SharedMemoryObjectName("a/b"), qemos::SharedMemoryObjectName("a_b"));

    const std::string longA(600, 'x');
    // Differs from longA only in its 600th character, beyond what fits in a name, so plain cutting
    // would make both names equal.
    const std::string longB = std::string(599, 'x') + "y";
    const std::string nameA = qemos::SharedMemoryObjectName(longA);
    EXPECT_EQ(nameA.size(), 256u);  // '/' and NAME_MAX bytes
    EXPECT_EQ(nameA, qemos::SharedMemoryObjectName(longA));
    EXPECT_NE(nameA, qemos::SharedMemoryObjectName(longB));
    // The search starts at 1 to pass over the leading slash, the only one allowed.
    EXPECT_EQ(nameA.find('/', 1), std::string::npos);
}

TEST(SharedMemory, CreatesExclusivelyOwnerOnly)
{
    const std::string name = UniqueName("create");
    Unlinker cleanup{name};
    // Under this mask a plain mode of 0600 would come out as 0400, leaving the owner unable to
    // write.
    const mode_t oldMask = umask(0277);  // must not take the owner's bits away
    qemos::SharedMemoryObject object;
    const char* call = nullptr;
    ASSERT_EQ(qemos::CreateSharedMemory(name, 8192, true, object, call), qemos::ShmStatus::Ok);
    umask(oldMask);

    struct stat st;
    ASSERT_EQ(fstat(object.fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 8192);

    qemos::SharedMemoryObject second;
    EXPECT_EQ(qemos::CreateSharedMemory(name, 8192, true, second, call), qemos::ShmStatus::Exists);
    EXPECT_EQ(second.fd, -1);

    // Both mappings show the same bytes.
    qemos::SharedMemoryObject opened;
    // The size passed to open is a minimum: 4096 is asked for, the object has 8192, and the real
    // size is reported.
    ASSERT_EQ(qemos::OpenSharedMemory(name, 4096, false, opened, call), qemos::ShmStatus::Ok);
    EXPECT_EQ(opened.size, 8192u);
    auto* a = static_cast<char*>(qemos::MapSharedMemory(object.fd, 8192));
    auto* b = static_cast<char*>(qemos::MapSharedMemory(opened.fd, 8192));
    ASSERT_TRUE(a && b);
    std::strcpy(a + 100, "shared");
    EXPECT_STREQ(b + 100, "shared");
    EXPECT_TRUE(qemos::UnmapMemory(a, 8192));
    EXPECT_TRUE(qemos::UnmapMemory(b, 8192));

    EXPECT_TRUE(qemos::RemoveSharedMemoryName(name, object.fd));
    EXPECT_TRUE(qemos::CloseSharedMemory(object));
    EXPECT_TRUE(qemos::CloseSharedMemory(opened));
    EXPECT_EQ(qemos::OpenSharedMemory(name, 0, false, opened, call), qemos::ShmStatus::Missing);
}

TEST(SharedMemory, OpenRefusesForeignAndShortObjects)
{
    const std::string name = UniqueName("foreign");
    Unlinker cleanup{name};
    // Made directly with shm_open, so that the test decides size and mode itself.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);

    qemos::SharedMemoryObject object;
    const char* call = nullptr;
    EXPECT_EQ(qemos::OpenSharedMemory(name, 8192, false, object, call), qemos::ShmStatus::TooSmall);
    EXPECT_EQ(object.fd, -1);

    // The owner is still the same user here; read permission for others is enough to make the
    // object foreign.
    ASSERT_EQ(fchmod(fd, 0644), 0);
    EXPECT_EQ(qemos::OpenSharedMemory(name, 4096, false, object, call), qemos::ShmStatus::Foreign);

    if (geteuid() == 0) {  // only root can give the object away
        // The mode is put back first, so that the changed owner alone explains the refusal.
        ASSERT_EQ(fchmod(fd, 0600), 0);
        ASSERT_EQ(fchown(fd, 12345, 12345), 0);
        EXPECT_EQ(qemos::OpenSharedMemory(name, 4096, false, object, call), qemos::ShmStatus::Foreign);
    }
    close(fd);
}

TEST(SharedMemory, OnlyUnheldObjectsAreStale)
{
    const std::string name = UniqueName("stale");
    Unlinker cleanup{name};
    const char* call = nullptr;
    EXPECT_EQ(qemos::RemoveStaleSharedMemory(name, call), qemos::ShmStatus::Missing);

    qemos::SharedMemoryObject creator;
    ASSERT_EQ(qemos::CreateSharedMemory(name, 4096, true, creator, call), qemos::ShmStatus::Ok);
    EXPECT_EQ(qemos::RemoveStaleSharedMemory(name, call), qemos::ShmStatus::InUse);

    // An opener that holds the lock keeps it alive after its creator is gone.
    qemos::SharedMemoryObject opener;
    ASSERT_EQ(qemos::OpenSharedMemory(name, 4096, true, opener, call), qemos::ShmStatus::Ok);
    qemos::CloseSharedMemory(creator);
    EXPECT_EQ(qemos::RemoveStaleSharedMemory(name, call), qemos::ShmStatus::InUse);

    // The last holder is gone now, so the same call that answered InUse removes the name.
    qemos::CloseSharedMemory(opener);
    EXPECT_EQ(qemos::RemoveStaleSharedMemory(name, call), qemos::ShmStatus::Ok);
    EXPECT_EQ(qemos::OpenSharedMemory(name, 0, false, opener, call), qemos::ShmStatus::Missing);
}

TEST(SharedMemory, PrivateMemoryIsZeroFilled)
{
    auto* p = static_cast<unsigned char*>(qemos::AllocatePrivateMemory(10000));
    // 10000 bytes is not a multiple of a 4096-byte page; the first and the last requested byte are
    // checked.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[9999], 0);
    p[9999] = 1;
    EXPECT_TRUE(qemos::UnmapMemory(p, 10000));
}

}  // namespace
