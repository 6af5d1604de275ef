// The clip heap (shared clips with user counts), UpdateSequence and the
// broker base.

#include "testing/mediaio/ScriptedReaders.h"
#include "testing/mediaio/StubClip.h"

#include "omek/io/OmekBaseBroker.h"
#include "omek/io/OmekHeap.h"
#include "omek/io/OmekUtilities.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A container format whose sequence creation and opening are recorded.
class SharedClip : public StubClip<> {
public:
    // UpdateSequence treats containers and file sequences differently. Being a container is the
    // default here, and the file sequence test clears the flag.
    SharedClip() : StubClip("AUXMXF") { mIsContainer = true; }
    ~SharedClip() override { ++Destroyed(); }

    // The counter, the call list and the hook are function-local statics shared by all instances.
    // Tests can therefore read them after the heap has deleted the clip, and the fixture has to
    // reset them before each test.
    static int& Destroyed()
    {
        static int count = 0;
        return count;
    }
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    // Runs while a clip is being opened.
    static std::function<void()>& WhileOpening()
    {
        static std::function<void()> hook;
        return hook;
    }

    // Records the numbers in the order start, count, width x height, so "create 0 15 2x2" means 15
    // frames from 0 at 2x2. The name is not recorded, but it is copied into mpFileTemplate.
    bool CreateSequence(const char* name, int start, int count, int x, int y, const char*) override
    {
        Calls().push_back("create " + std::to_string(start) + " " + std::to_string(count) + " " + std::to_string(x) +
                          "x" + std::to_string(y));
        Omek::StringDupe(mpFileTemplate, name);
        mIsValid = true;
        return true;
    }
    // Pretends that any file holds 100 frames from frame 0, without reading it. The hook runs
    // after "open" is recorded but before mIsValid is set, so a nested heap call meets a clip that
    // is still half open.
    bool OpenSequenceEx(const char* name, double, double, const char*, bool) override
    {
        Calls().push_back("open");
        // Calling an empty std::function throws, and the hook is empty in most tests.
        if (WhileOpening())
            WhileOpening()();
        Omek::StringDupe(mpFileTemplate, name);
        mClipStart = 0;
        mClipCount = 100;
        mIsValid = true;
        return true;
    }
    // Returns its second argument, so the broker test can check both the argument order and the
    // forwarded result: (false, true) records "suspend 01" and returns true.
    bool Suspend(bool first, bool second) override
    {
        Calls().push_back(std::string("suspend ") + (first ? "1" : "0") + (second ? "1" : "0"));
        return second;
    }
    bool LostSignal() override
    {
        Calls().push_back("lost");
        return true;
    }
};

class HeapTest : public ::testing::Test {
protected:
    HeapTest()
    {
        SharedClip::Calls().clear();
        SharedClip::Destroyed() = 0;
        SharedClip::WhileOpening() = nullptr;
    }
    // A hook captures locals of its test by reference, so it must not stay installed once the test
    // body has ended.
    ~HeapTest() override { SharedClip::WhileOpening() = nullptr; }

    scripted::ScopedFormat format{"auxmxf", scripted::Create<SharedClip>};
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(HeapTest, SharedClipIsDeletedByItsLastHolder)
{
    OmekHeap heap;
    const std::string name = dir.File("side.auxmxf");
    OmekIo* first = nullptr;
    OmekIo* second = nullptr;
    ASSERT_TRUE(heap.Attach(first, name.c_str(), "start=10,count=5", false, false, 0));
    // The second Attach passes no options and still gets the pooled clip. The single recorded
    // create shows that the name alone led to it.
    ASSERT_TRUE(heap.Attach(second, name.c_str(), nullptr, false, false, 0));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->mLink, 2);
    // A new file: created with offset 0 and start + count frames, default size.
    EXPECT_EQ(SharedClip::Calls(), std::vector<std::string>{"create 0 15 2x2"});
    ASSERT_NE(first->mpFileCache, nullptr);

    // Starts as true so that the check after the first Detach proves the flag was written.
    bool deleted = true;
    // Detach takes the pointer by reference and clears it even while the clip lives on, so from
    // here the clip is reached through second.
    EXPECT_TRUE(heap.Detach(first, &deleted));
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(SharedClip::Destroyed(), 0);
    EXPECT_TRUE(heap.Detach(second, &deleted));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(SharedClip::Destroyed(), 1);
    EXPECT_TRUE(log.Has(name));  // the deletion is logged with the file name
}

TEST_F(HeapTest, FindOnlyOpensNothingAndPoolIsOrderedByName)
{
    OmekHeap heap;
    OmekIo* clip = nullptr;
    // With the fourth argument true, Attach merely looks in the pool. A miss is an ordinary
    // result: it returns false with a null pointer, logs nothing and creates no file.
    EXPECT_FALSE(heap.Attach(clip, "c.auxmxf", nullptr, true, false, 0));
    EXPECT_EQ(clip, nullptr);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(SharedClip::Calls().empty());

    OmekIo* b = nullptr;
    OmekIo* a = nullptr;
    // b is attached before a, so a->mSucc == b can only come from sorting by name, not from the
    // order of the calls.
    ASSERT_TRUE(heap.Attach(b, dir.File("b.auxmxf").c_str(), nullptr, false, false, 0));
    ASSERT_TRUE(heap.Attach(a, dir.File("a.auxmxf").c_str(), nullptr, false, false, 0));
    EXPECT_EQ(a->mSucc, b);
    EXPECT_EQ(a->mPred, nullptr);
    // A find-only hit takes a share in the clip like any other Attach. That is why two clips need
    // three Detach calls below.
    EXPECT_TRUE(heap.Attach(clip, dir.File("a.auxmxf").c_str(), nullptr, true, false, 0));
    EXPECT_EQ(clip, a);
    heap.Detach(clip, nullptr);
    heap.Detach(a, nullptr);
    heap.Detach(b, nullptr);
    EXPECT_EQ(SharedClip::Destroyed(), 2);
}

TEST_F(HeapTest, ClipOfAnotherHeapIsLeftToItsHolder)
{
    OmekHeap mine;
    OmekHeap other;
    OmekIo* clip = nullptr;
    ASSERT_TRUE(mine.Attach(clip, dir.File("x.auxmxf").c_str(), nullptr, false, false, 0));
    // A refused Detach must leave the caller's pointer alone, unlike a successful one, which
    // clears it. The copy gives the later check something to compare with.
    OmekIo* held = clip;
    bool deleted = true;
    EXPECT_FALSE(other.Detach(clip, &deleted));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(clip, held);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekHeap::Detach - invalid rpClip"));
    EXPECT_TRUE(mine.Detach(clip, &deleted));
    EXPECT_TRUE(deleted);
}

TEST_F(HeapTest, ClipOpenedByTheHeapMayAttachFurtherClipsOfTheSameHeap)
{
    OmekHeap heap;
    const std::string outer = dir.File("outer.auxmxf");
    const std::string inner = dir.File("inner.auxmxf");
    OmekIo* innerClip = nullptr;
    // A non-null start value that is never dereferenced. It lets the test prove that a refused
    // Attach sets its output to null.
    OmekIo* selfClip = reinterpret_cast<OmekIo*>(1);
    bool selfAttached = true;
    bool fired = false;
    // Runs on the opener thread, inside OpenSequenceEx of the outer clip and thus inside the
    // heap's own Attach. It asks for another clip, which must work, and for the outer clip itself,
    // which must be refused rather than waited for.
    SharedClip::WhileOpening() = [&] {
        if (fired)
            return;
        // Set before the nested calls, so that an open reached through them would not run this
        // body again.
        fired = true;
        heap.Attach(innerClip, inner.c_str(), nullptr, false, false, 0);
        selfAttached = heap.Attach(selfClip, outer.c_str(), "type=auxmxf", false, true, 0);
    };

    std::atomic<bool> done{false};
    OmekIo* outerClip = nullptr;
    // Attach runs on a thread of its own so that a deadlock shows up as a timed-out wait instead
    // of hanging the test program.
    std::thread opener([&] {
        heap.Attach(outerClip, outer.c_str(), "type=auxmxf", false, true, 0);
        done = true;
    });
    if (!qemtest::WaitUntil([&] { return done.load(); })) {
        // Destroying a std::thread that is still joinable terminates the program, so a stuck
        // opener is detached before FAIL returns.
        opener.detach();
        FAIL() << "Attach blocked on its own lock";
    }
    // After the join, the variables written by the opener thread can be read here without further
    // locking.
    opener.join();
    ASSERT_NE(outerClip, nullptr);
    ASSERT_NE(innerClip, nullptr);
    EXPECT_FALSE(selfAttached);  // the clip being opened cannot attach itself
    EXPECT_EQ(selfClip, nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekHeap::Attach - clip is being opened already"));
    // Both clips are pooled, in name order.
    EXPECT_EQ(innerClip->mSucc, outerClip);
    // One Detach per clip is enough to delete both, so the refused self-attach left no user count
    // behind.
    heap.Detach(innerClip, nullptr);
    heap.Detach(outerClip, nullptr);
    EXPECT_EQ(SharedClip::Destroyed(), 2);
}

TEST_F(HeapTest, DestroyingAHeapDeletesWhatIsStillPooled)
{
    {
        // The inner scope ends the heap while the clip still has one user. Its destructor deletes
        // the clip anyway and logs two messages, one for the non-empty pool and one for the
        // remaining user count.
        OmekHeap heap;
        OmekIo* clip = nullptr;
        ASSERT_TRUE(heap.Attach(clip, dir.File("left.auxmxf").c_str(), nullptr, false, false, 0));
    }
    EXPECT_EQ(SharedClip::Destroyed(), 1);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekHeap::~OmekHeap - non-empty pool"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekHeap::~OmekHeap - mpHead->mLink > 0"));
}

TEST_F(HeapTest, UpdateSequenceContinuesAnExistingFileAtItsEnd)
{
    const std::string name = dir.File("rec.auxmxf");
    // It matters that the file exists, not what it contains: the scripted open never reads it.
    ASSERT_TRUE(qemtest::WriteFile(name, "data"));
    SharedClip clip;
    // A frame count of -1 is the one value below 1 that is accepted. The append position 100 is
    // the end of the clip as the scripted open reports it, start 0 plus 100 frames.
    EXPECT_TRUE(clip.UpdateSequence(name.c_str(), 0, -1, 1920, 1080, nullptr));
    EXPECT_EQ(clip.mAppendFrame, 100);
    EXPECT_TRUE(clip.mIsRecordable);
    EXPECT_EQ(SharedClip::Calls(), std::vector<std::string>{"open"});

    // "render" writes the file anew.
    SharedClip render;
    // The file exists, yet it is created and not opened. Offset 5 plus 10 frames gives a count of
    // 15, and appending starts at frame 0.
    EXPECT_TRUE(render.UpdateSequence(name.c_str(), 5, 10, 1920, 1080, "render=1"));
    EXPECT_EQ(render.mAppendFrame, 0);
    EXPECT_EQ(SharedClip::Calls().back(), "create 0 15 1920x1080");

    SharedClip bad;
    // Zero frames is refused because 0 is neither positive nor -1.
    EXPECT_FALSE(bad.UpdateSequence(dir.File("new.auxmxf").c_str(), 0, 0, 2, 2, nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekIo::UpdateSequence - offset < 0 || ( frames <= 0 && frames "
                        "!= -1 )"));
    EXPECT_FALSE(bad.UpdateSequence(nullptr, 0, 1, 2, 2, nullptr));
    // A '%' in a container's name is logged, but the call still succeeds.
    EXPECT_TRUE(bad.UpdateSequence(dir.File("odd%d.auxmxf").c_str(), 0, -1, 2, 2, nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekIo::UpdateSequence - pFileTemplate contains '%'"));
}

TEST_F(HeapTest, UpdateSequenceOfAFileSequenceCreatesItsFrames)
{
    SharedClip frames;
    frames.mIsContainer = false;
    // Offset 3 plus 4 frames creates 7 frames counted from 0. The "!mIsContainer" entry is a log
    // message, not a failure.
    EXPECT_TRUE(frames.UpdateSequence("f%05d.dpx", 3, 4, 2, 2, nullptr));
    EXPECT_EQ(SharedClip::Calls().back(), "create 0 7 2x2");
    EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekIo::UpdateSequence - !mIsContainer"));
    EXPECT_FALSE(frames.UpdateSequence("f%05d.dpx", 0, 0, 2, 2, nullptr));
    // The arguments of the next call are valid, so its failure comes from the missing video.
    frames.mHasVideo = false;
    EXPECT_FALSE(frames.UpdateSequence("f%05d.dpx", 0, 1, 2, 2, nullptr));
}

TEST_F(HeapTest, BrokerForwardsToItsMemberAndOwnsIt)
{
    {
        StubClip<OmekBaseBroker> broker("BROKER");
        EXPECT_FALSE(broker.Suspend(true, true));
        EXPECT_FALSE(broker.LostSignal());
        EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekBaseBroker::Suspend - !mpClip"));
        EXPECT_TRUE(log.Has("vrel/omek/omek_iobroker: OmekBaseBroker::LostSignal - !mpClip"));

        // The broker takes over the raw pointer and deletes the clip in its destructor, which the
        // count after the scope confirms. The test must not delete it as well.
        broker.mpClip = new SharedClip;
        EXPECT_TRUE(broker.Suspend(false, true));
        EXPECT_FALSE(broker.Suspend(true, false));
        EXPECT_TRUE(broker.LostSignal());
        EXPECT_EQ(SharedClip::Calls(), (std::vector<std::string>{"suspend 01", "suspend 10", "lost"}));

        const char header[4] = {1, 2, 3, 4};
        broker.SetExtensionHeader(header, 4);
        // Compares addresses: the broker keeps the caller's pointer and makes no copy, so the
        // buffer has to live as long as the header is in use.
        EXPECT_EQ(broker.mpExtensionHeader, header);
        EXPECT_EQ(broker.mExtensionHeaderSize, 4);
    }
    EXPECT_EQ(SharedClip::Destroyed(), 1);
}
