#include "omek/client/OmekIpcShm.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string UniqueName(const char* tag)
{
    static int serial = 0;
    return "qemtest_shm_" + std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

bool ObjectExists(const std::string& name)
{
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A block that someone else left under a name.
struct PlantedBlock {
    PlantedBlock(const std::string& name, mode_t mode, off_t size) : object("/" + name)
    {
        const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE(fd, 0);
        fchmod(fd, mode);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    ~PlantedBlock() { shm_unlink(object.c_str()); }
    std::string object;
};

std::vector<std::int64_t> TraceNumbers(const QemLog::Capture& capture)
{
    std::vector<std::int64_t> numbers;
    for (const auto& entry : capture.Entries()) {
        if (entry.source == QemLog::Entry::Omek && entry.type == 256)
            numbers.push_back(entry.number);
    }
    return numbers;
}

TEST(OmekIpcShm, PrivateBlockReuseAndResize)
{
    OmekIpc::Shm shm;
    ASSERT_TRUE(shm.Open(nullptr, 1000));
    char* first = shm.GetBuffer<char>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shm.mAllocatedSize, 1000);
    EXPECT_STREQ(shm.GetName(), "");
    first[999] = 'x';

    EXPECT_TRUE(shm.Open("", 1000));  // reused
    EXPECT_TRUE(shm.Open(nullptr, 10));
    EXPECT_EQ(shm.GetBuffer<char>(), first);
    EXPECT_EQ(shm.mAllocatedSize, 1000);

    QemLog::Capture capture;
    EXPECT_FALSE(shm.Open(nullptr, 2000));  // too small: closed, the caller opens again
    EXPECT_EQ(shm.GetBuffer<char>(), nullptr);
    EXPECT_EQ(shm.mAllocatedSize, 0);
    EXPECT_EQ(TraceNumbers(capture), (std::vector<std::int64_t>{1000, 2000, 0, 0}));
    EXPECT_EQ(capture.OmekTexts(256), (std::vector<std::string>{"mAllocatedSize", "size", "", ""}));

    ASSERT_TRUE(shm.Open(nullptr, 2000));
    EXPECT_EQ(shm.mAllocatedSize, 2000);
    EXPECT_EQ(shm.GetBuffer<char>()[1999], 0);
    EXPECT_TRUE(shm.Close());
    EXPECT_TRUE(shm.Close());  // closing a closed block does nothing
}

TEST(OmekIpcShm, KindMismatchClosesTheBlock)
{
    const std::string name = UniqueName("kind");
    OmekIpc::Shm shm;
    ASSERT_TRUE(shm.Open(nullptr, 4096));
    {
        QemLog::Capture capture;
        EXPECT_FALSE(shm.Open(name.c_str(), 100));
        EXPECT_EQ(capture.OmekTexts(256), (std::vector<std::string>{"mAllocatedSize", "size", name, ""}));
        EXPECT_EQ(shm.GetBuffer<void>(), nullptr);
    }
    ASSERT_TRUE(shm.Open(name.c_str(), 4096));
    EXPECT_STREQ(shm.GetName(), name.c_str());
    EXPECT_TRUE(shm.Open(name.c_str(), 4096));
    EXPECT_FALSE(shm.Open(nullptr, 100));  // private asked, named open
    EXPECT_FALSE(ObjectExists(name));      // the creator removed its name
    ASSERT_TRUE(shm.Open(name.c_str(), 4096));
    const std::string other = UniqueName("other");
    EXPECT_FALSE(shm.Open(other.c_str(), 100));
    EXPECT_EQ(shm.mAllocatedSize, 0);
}

TEST(OmekIpcShm, SelfNamedBlocksAreUniqueAndOwnerOnly)
{
    OmekIpc::Shm a;
    OmekIpc::Shm b;
    ASSERT_TRUE(a.Open(4096));
    ASSERT_TRUE(b.Open(4096));
    char expected[1024];
    std::snprintf(expected, sizeof expected, "OMEK_IPC_SHM_Map_%d_%p", static_cast<int>(getpid()), static_cast<void*>(&a));
    EXPECT_STREQ(a.GetName(), expected);
    EXPECT_STRNE(a.GetName(), b.GetName());
    EXPECT_TRUE(a.Open(4096));  // same name, big enough: reused

    struct stat st;
    const int fd = shm_open(("/" + std::string(a.GetName())).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST(OmekIpcShm, PeerProcessSeesTheBlock)
{
    OmekIpc::Shm block;
    ASSERT_TRUE(block.Open(65536));
    const std::string name = block.GetName();
    std::memcpy(block.GetBuffer<char>(), "frame from the client", 22);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The peer: opens the block by the name it was told and answers in it.
        OmekIpc::Shm peer;
        bool ok = peer.Open(name.c_str(), 65536) && std::strcmp(peer.GetBuffer<char>(), "frame from the client") == 0;
        if (ok)
            std::memcpy(peer.GetBuffer<char>() + 32768, "answer of the peer", 19);
        ok = peer.Close() && ok;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(qemtest::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_STREQ(block.GetBuffer<char>() + 32768, "answer of the peer");
    EXPECT_TRUE(ObjectExists(name));  // the peer leaves the name to its creator

    {
        // A peer asking for more than the creator made is refused.
        QemLog::Capture capture;
        OmekIpc::Shm tooLarge;
        EXPECT_FALSE(tooLarge.Open(name.c_str(), 65537));
        EXPECT_TRUE(capture.HasPart("OmekIpc::Shm::Open - block \"" + name + "\" smaller than size"));
    }
    EXPECT_TRUE(block.Close());
    EXPECT_FALSE(ObjectExists(name));
}

TEST(OmekIpcShm, BlocksOfOthersAreNotTakenOver)
{
    // A block already under this object's own name is not reused.
    {
        OmekIpc::Shm shm;
        char name[1024];
        std::snprintf(name, sizeof name, "OMEK_IPC_SHM_Map_%d_%p", static_cast<int>(getpid()), static_cast<void*>(&shm));
        PlantedBlock planted(name, 0600, 4096);
        QemLog::Capture capture;
        EXPECT_FALSE(shm.Open(4096));
        EXPECT_TRUE(capture.HasPart(std::string("block \"") + name + "\" exists already"));
        EXPECT_TRUE(ObjectExists(name));  // left alone
    }
    // A named block that others may read is refused.
    {
        const std::string name = UniqueName("open");
        PlantedBlock planted(name, 0644, 4096);
        QemLog::Capture capture;
        OmekIpc::Shm shm;
        EXPECT_FALSE(shm.Open(name.c_str(), 4096));
        EXPECT_TRUE(capture.HasPart("of another user or open to others refused"));
    }
    // So is one of another user.
    if (geteuid() == 0) {
        const std::string name = UniqueName("user");
        PlantedBlock planted(name, 0600, 4096);
        const int fd = shm_open(planted.object.c_str(), O_RDWR, 0);
        ASSERT_EQ(fchown(fd, 4321, 4321), 0);
        close(fd);
        OmekIpc::Shm shm;
        EXPECT_FALSE(shm.Open(name.c_str(), 4096));
    }
}

TEST(OmekIpcShm, LongNamesAndBadSizes)
{
    const std::string longName = UniqueName("long") + std::string(1500, 'n');
    OmekIpc::Shm shm;
    ASSERT_TRUE(shm.Open(longName.c_str(), 4096));
    EXPECT_EQ(std::strlen(shm.GetName()), 1023u);
    EXPECT_EQ(std::string(shm.GetName()), longName.substr(0, 1023));
    EXPECT_TRUE(shm.Open(longName.c_str(), 4096));  // the same block

    OmekIpc::Shm peer;  // the stored name reaches the same block
    ASSERT_TRUE(peer.Open(shm.GetName(), 4096));
    shm.GetBuffer<char>()[7] = 42;
    EXPECT_EQ(peer.GetBuffer<char>()[7], 42);

    OmekIpc::Shm bad;
    QemLog::Capture capture;
    EXPECT_FALSE(bad.Open(nullptr, 0));
    EXPECT_FALSE(bad.Open("qemtest_negative", -5));
    EXPECT_TRUE(capture.Has("omek/client/OmekIpcShm: OmekIpc::Shm::Open - size <= 0"));
    EXPECT_EQ(bad.GetBuffer<void>(), nullptr);
}

}  // namespace
