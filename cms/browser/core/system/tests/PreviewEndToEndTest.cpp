// End to end: the started content system asks a scripted Agent on loopback
// for a preview picture and gets the RGBA pixels it packed.
#include "testing/cms/PreviewSupport.h"
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/system/SysInternal.h"
#include "testing/cms/ScriptedAgent.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Sends a preview request through the started system to a scripted Agent and compares the
// delivered pixels byte by byte with those packed into the Agent's answer. Packed compresses with
// zlib and encodes as base64, which the system has to undo. The order of the waits matters: first
// the resolver thread, then the Agent's appearance as an accessible peer, and only then the
// request, whose result arrives while events are processed.
QByteArray Packed(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 9);
    out.resize(int(size));
    return out.toBase64();
}

TEST(EndToEnd, ScriptedAgentAnswersPreviewQueries)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    // Called for its effect: it builds the system, whose resolver thread is fetched next.
    CMSystem::GetPeerManager();
    cms::ContentResolverThread* thread = CMSystem::ResolverThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->WaitUntilReady(10000));

    // Four bytes for each of the 8 x 4 pixels, 128 in all. The pattern i * 3 differs from byte to
    // byte, so shifted or swapped bytes would show.
    QByteArray pixels(8 * 4 * 4, '\0');
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 3);
    cmstest::ScriptedAgent::Options options;
    options.id = "preview-agent";
    options.name = "Preview Agent";
    // The answer names the frame the query asked for and a picture of 8 x 4.
    options.answers["preview"] = "<result type=\"preview\"><parent path=\"Media/\"/><object id=\"clip.mxf\"/>"
                                 "<preview framenr=\"${framenr}\" x=\"8\" y=\"4\">" +
                                 Packed(pixels).toStdString() + "</preview></result>";
    cmstest::ScriptedAgent agent(options);
    std::string why;
    ASSERT_TRUE(agent.Start(&why)) << why;
    ASSERT_TRUE(cmstest::WaitForAccessiblePeer("preview-agent"));

    // Declared before the requester, which keeps a pointer to it, so that it is destroyed after
    // the requester.
    std::vector<cmstest::Delivered> got;
    cmstest::RecordingRequester requester("r", &got);
    cms::PreviewRequest request = cmstest::MakeRequest(&requester, "Media/clip.mxf", 42, 8, 4);
    request.peerId = "preview-agent";
    request.content = cmstest::SystemPeers().FindById("preview-agent");
    CMSystem::StartedSystem()->GetNetworkPreviewManager()->Load(request);

    ASSERT_TRUE(cmstest::ProcessEventsUntil([&] { return !got.empty(); }, 15000));
    EXPECT_EQ(got[0].frame, 42);
    EXPECT_EQ(got[0].width, 8);
    EXPECT_EQ(got[0].height, 4);
    EXPECT_EQ(got[0].pixels, pixels);
    EXPECT_TRUE(agent.WaitFor("answered preview"));
    agent.Stop();
}

}  // namespace
