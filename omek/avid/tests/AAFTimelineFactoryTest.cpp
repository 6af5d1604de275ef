// The AAF timeline factory: the cache (age on an injected clock, size,
// failures not cached, per Interplay user) and the Interplay fetch from the
// loopback peer into a temporary folder that never outlives the call.
#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AvidWebClient.h"
#include "omek/avid/AAFTimelineFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"
#include "testing/interplay/InterplayPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using aaftest::AafBuilder;
using aaftest::Kind;
using aaftest::MobId;

namespace {

AafBuilder Sequence(std::int64_t length)
{
    AafBuilder b;
    b.CompositionMob(MobId(60), {b.Slot(1, b.Sequence(Kind::Picture, {b.Filler(Kind::Picture, length)}))},
                     aaftest::kUsageTopLevel);
    return b;
}

std::string DriveOptions(int port, const char* user)
{
    awc::AmtDrive d;
    d.mGroupInterplay = "WG";
    d.mPathIsis = "/isis";
    d.mPathAafProjects = "/aaf";
    d.mIpWebService = "127.0.0.1";
    d.mPortWebService = static_cast<std::uint16_t>(port);
    d.mUser = user;
    d.mPass = "pw";
    std::string options;
    EXPECT_TRUE(d.ToOmekOption(options, true));
    return options;
}

bool FolderEmpty(const std::string& path)
{
    return std::filesystem::is_empty(path);
}

}  // namespace

TEST(AafTimelineFactory, CacheAgeSizeAndFailures)
{
    qemtest::TempDir dir;
    AAFTimelineFactory f;
    std::int64_t now = 1000;
    f.SetClock([&now] { return now; });
    const std::string a = dir.File("a.aaf");
    ASSERT_TRUE(Sequence(10).Write(a));

    QemLog::Capture capture;
    AAFTimelinePtr first = f.GetTimeline(a.c_str(), "");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(capture.Has("Added cached timeline " + a));
    now += 30;
    EXPECT_EQ(f.GetTimeline(a.c_str(), ""), first);
    EXPECT_TRUE(capture.Has("Returning cached timeline " + a));
    now += 1;
    AAFTimelinePtr second = f.GetTimeline(a.c_str(), "");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(capture.Has("Removing old timeline " + a));

    // Ten entries; the eleventh drops the oldest, with equal times the first
    // in name order.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back(dir.File("s" + std::to_string(i) + ".aaf"));
        ASSERT_TRUE(Sequence(5 + i).Write(names.back()));
    }
    now = 2000;
    f.mCache.clear();
    for (int i = 0; i < 10; ++i) {
        if (i == 5)
            now = 1990;  // s5..s9 are older than s0..s4
        ASSERT_NE(f.GetTimeline(names[static_cast<std::size_t>(i)].c_str(), ""), nullptr);
    }
    now = 2001;
    ASSERT_NE(f.GetTimeline(a.c_str(), ""), nullptr);
    EXPECT_EQ(f.CacheSize(), 10u);
    EXPECT_EQ(f.mCache.count(names[5]), 0u);
    EXPECT_EQ(f.mCache.count(names[6]), 1u);

    // A failed parse is not cached; the next call reads the file again.
    const std::string bad = dir.File("bad.aaf");
    ASSERT_TRUE(qemtest::WriteFile(bad, "no AAF here"));
    capture.Clear();
    EXPECT_EQ(f.GetTimeline(bad.c_str(), ""), nullptr);
    EXPECT_TRUE(capture.HasPart("AAFTimelineFactory::CreateTimeline - wrapper.InitializeWithAaf(rPath) failed!"));
    EXPECT_TRUE(capture.Has("Failed to create timeline " + bad));
    EXPECT_EQ(f.mCache.count(bad), 0u);
    ASSERT_TRUE(Sequence(3).Write(bad));
    EXPECT_NE(f.GetTimeline(bad.c_str(), ""), nullptr);

    // A composition without any segment gives no timeline.
    const std::string empty = dir.File("empty.aaf");
    ASSERT_TRUE(Sequence(0).Write(empty));
    EXPECT_EQ(f.GetTimeline(empty.c_str(), ""), nullptr);
    capture.Clear();
    EXPECT_EQ(f.GetTimeline(nullptr, ""), nullptr);
    EXPECT_TRUE(capture.HasPart("PrepareInterplayAsset - GetName() failed"));
}

class AafTimelineFactoryInterplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Sequence(25).Write(aaf.File("seq.aaf")));
        peer.SetFile(kUri, qemtest::ReadFile(aaf.File("seq.aaf")));
    }
    void TearDown() override
    {
        EXPECT_TRUE(qemtest::WaitUntil([] { return awc::AvidWebClient::ActiveWorkers() == 0; },
                                       std::chrono::seconds(20)));
    }
    const std::string kUri = "interplay://WG/Projects/Show/060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef";
    qemtest::TempDir aaf;
    qemtest::TempDir temp;
    qemtest::ScopedEnv env{"TEMP", temp.Path()};
    interplaytest::InterplayPeer peer;
};

TEST_F(AafTimelineFactoryInterplay, FetchCachePerUserAndFailures)
{
    AAFTimelineFactory f;
    AAFTimelinePtr t = f.GetTimeline(kUri.c_str(), DriveOptions(peer.Port(), "editor").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetVideoSegments().size(), 1u);
    EXPECT_TRUE(FolderEmpty(temp.Path()));  // the fetch folder is gone
    const std::size_t fetches = peer.Requests().size();
    EXPECT_EQ(f.GetTimeline(kUri.c_str(), DriveOptions(peer.Port(), "editor").c_str()), t);
    EXPECT_EQ(peer.Requests().size(), fetches);
    // Another user's open fetches with that user's rights.
    AAFTimelinePtr other = f.GetTimeline(kUri.c_str(), DriveOptions(peer.Port(), "assistant").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, t);
    EXPECT_GT(peer.Requests().size(), fetches);

    // Only some of the Interplay settings: the name is a local path, no call.
    const std::size_t before = peer.Requests().size();
    EXPECT_EQ(f.GetTimeline((kUri + "x").c_str(), "amt_InterplayUser=\"editor\""), nullptr);
    EXPECT_EQ(peer.Requests().size(), before);

    // An unknown asset and a hung server: null, the folder is removed, and
    // the hung fetch ends at the time-out.
    QemLog::Capture capture;
    EXPECT_EQ(f.GetTimeline((kUri + "0").c_str(), DriveOptions(peer.Port(), "editor").c_str()), nullptr);
    EXPECT_TRUE(capture.HasPart("avid_ws_client.CheckOutAaf() failed"));
    EXPECT_TRUE(FolderEmpty(temp.Path()));
    f.SetFetchTimeout(300);
    f.mCache.clear();
    peer.ScriptDelay(3000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.GetTimeline(kUri.c_str(), DriveOptions(peer.Port(), "editor").c_str()), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(FolderEmpty(temp.Path()));
}
