/*
 * Covers the parts between a request and its delivery without decoding or asking a peer: the
 * pipe's rules for accepting and advancing requests, the result's check for missing parts, and the
 * way from PostResult through the event loop and the router to the requesters. Results are posted
 * by hand, so the managers' loaders are never started or given a request.
 */
#include "testing/cms/PreviewSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cmstest;
using cms::PreviewBufferView;
using cms::PreviewBufferView_RGBA8;
using cms::PreviewPipe;
using cms::PreviewRequest;

TEST(PreviewPipe, PushRules)
{
    QObject a, b;
    PreviewPipe pipe;
    PreviewRequest none;
    EXPECT_FALSE(pipe.Push(none));

    EXPECT_TRUE(pipe.Push(MakeRequest(&a, "x", 1)));
    // Nothing was current yet, so this returns null and only moves frame 1 out of the queue.
    pipe.Advance();  // a's frame 1 in flight
    ASSERT_NE(pipe.Current(), nullptr);
    EXPECT_FALSE(pipe.Push(MakeRequest(&a, "x", 1))) << "the same requester already waits for it";
    EXPECT_TRUE(pipe.Push(MakeRequest(&b, "x", 1))) << "another requester of the same picture";
    EXPECT_TRUE(pipe.Push(MakeRequest(&a, "x", 2)));
    EXPECT_TRUE(pipe.Push(MakeRequest(&a, "x", 3))) << "replaces a's waiting frame 2 in its place";
    // Left waiting are b's frame 1 and, behind it, a's frame 3.
    EXPECT_EQ(pipe.QueuedCount(), 2);

    // b comes first in the list, so b's next push finds this entry and is refused because it has
    // two requesters.
    PreviewRequest shared = MakeRequest(&b, "y", 5);
    shared.requesters << &a;
    PreviewPipe second;
    EXPECT_TRUE(second.Push(shared));
    EXPECT_FALSE(second.Push(MakeRequest(&b, "y", 6))) << "a shared waiting request is not overwritten";

    EXPECT_EQ(pipe.Advance()->frameNumber, 1);
    EXPECT_EQ(pipe.Current()->requesters.first().data(), &b);
    pipe.Advance();
    EXPECT_EQ(pipe.Current()->frameNumber, 3);
    EXPECT_EQ(pipe.TakeCurrent()->frameNumber, 3);
    EXPECT_EQ(pipe.Current(), nullptr);
    EXPECT_EQ(pipe.Advance(), nullptr);
}

TEST(PreviewResultTest, RefusesMissingParts)
{
    std::unique_ptr<PreviewRequest> request = std::make_unique<PreviewRequest>();
    std::unique_ptr<PreviewBufferView> none;
    try {
        cms::PreviewResult result(request, none);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "PreviewResult - request or preview is 0x0.");
    }
}

TEST(PreviewLoading, DeliveryOrderAndRequesters)
{
    cms::PreviewDirectLoadManager direct(1);
    cms::PreviewNetworkLoadManager network;
    cms::PreviewRouter router(&network, &direct);
    std::vector<Delivered> got;
    RecordingRequester first("first", &got), second("second", &got);
    // Made with new so that it can be deleted between posting and delivery.
    auto* gone = new RecordingRequester("gone", &got);

    auto post = [&](cms::PreviewLoadManager& manager, PreviewRequest request) {
        auto owned = std::make_unique<PreviewRequest>(request);
        std::unique_ptr<PreviewBufferView> view = std::make_unique<PreviewBufferView_RGBA8>(2, 1);
        manager.PostResult(owned, view);
        EXPECT_FALSE(owned);
    };
    // Delivery follows this list, not the order of construction, so second is served before first.
    PreviewRequest both = MakeRequest(&second, "p", 1);
    both.requesters << &first;
    post(direct, both);
    post(direct, MakeRequest(gone, "p", 2));
    post(network, MakeRequest(&first, "p", 3));
    // Its result is already queued; the QPointer in the request turns null, and the router skips
    // it.
    delete gone;

    std::unique_ptr<PreviewRequest> kept = std::make_unique<PreviewRequest>();
    std::unique_ptr<PreviewBufferView> missing;
    direct.PostResult(kept, missing);
    EXPECT_TRUE(kept) << "nothing is taken when a part is missing";

    ASSERT_TRUE(SpinUntil([&] { return got.size() >= 3; }));
    // One more round of events gives a surplus result the chance to arrive before the exact count:
    // two for the shared request, none for the deleted requester, one from the network manager.
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].tag, "second");
    EXPECT_EQ(got[1].tag, "first");
    EXPECT_EQ(got[1].frame, 1);
    EXPECT_EQ(got[2].frame, 3);
    EXPECT_EQ(got[2].width, 2);
}
