// The slave-mode check of a channel's settings area, on a context of its own
// without a worker: its refusals without engine or output folder, and the
// deep folder check against the started content system, whose answers the
// test raises as the provider would.
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelSetupSlave.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "platform/qemlog/LogCapture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using bc::ClientCore;

// Three mode bits together. The missing-folder refusal depends on the combination: with no folder
// set, QuickAnswers sees this value refused, but allowed once ModeSony is added or when ModeSlave
// stands alone.
const bc::Mode_t kVdcpSlave = ClientCore::ModeVdcp | ClientCore::ModeSlave | ClientCore::ModePlayOut;
// Written with backslashes, as the log line expects it back, while the raised answers name the
// folder as D:/media/vdcp/. The check has to take both spellings for the same folder.
const char* const kFolder = "D:\\media\\vdcp";

class SlaveModeCheck : public ::testing::Test {
protected:
    SlaveModeCheck()
    {
        clientcoretest::EnsureApp();
        // The peer must be registered before FindPeerById can return it. Its address equals the
        // host address in Server(), which ties the context's server to this peer, and its id srv
        // is the one the raised answers carry.
        CMSystem::GetPeerManager().Manager()->UpdatePeer(cms::P2P::PeerDescription(
            QStringLiteral("Agent"), QStringLiteral("Video-Server"), QStringLiteral("srv"), "{group}", "{machine}",
            cms::P2P::PeerState::fromValue(cms::P2P::PeerState::Online), QStringLiteral("3.3.0.0"), false, false,
            QString(), QString(), "127.0.0.1", QStringList()));
        mPeer = cms::ContentProvider::Instance().FindPeerById(QStringLiteral("srv"));
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        // Takes no time, so the wait measured in NoAnswerWithinTheLimit cannot come from this
        // hook.
        context.sleep = [](int) {};
        context.ResetConnectionState();
        setup.Reset();
    }
    // Static because the initializer of context calls it before the constructor body runs.
    static cms::OmekServerServiceStatus Server()
    {
        cms::OmekServerServiceStatus server;
        server.mHostAddress = "127.0.0.1";
        return server;
    }
    // Disconnecting comes first so that no further query can start a thread, then the running one
    // is joined. Destroying mAnswering while it is still joinable would end the process through
    // std::terminate.
    ~SlaveModeCheck() override
    {
        QObject::disconnect(mConnection);
        JoinAnswering();
    }
    void JoinAnswering()
    {
        // False for a thread never started or already joined, which makes repeated calls harmless.
        if (mAnswering.joinable())
            mAnswering.join();
    }

    // A failed ASSERT leaves this helper but not the calling test, which then goes on without the
    // output path set.
    void ConnectWithFolder(const char* folder)
    {
        ASSERT_TRUE(context.omek.Connect(channel.Address()));
        ASSERT_TRUE(context.IsConnected());
        context.settings.mVdcp.mOutputPath = QString::fromUtf8(folder);
    }
    // A folder node under the server's peer with the given file system.
    cms::Content Folder(const char* fileSystem)
    {
        cms::Content folder = mPeer->CreateChild(cms::DataNodeInfo(QStringLiteral("vdcp"), QStringLiteral("vdcp"),
                                                                   QStringLiteral("vdcp")));
        // The attribute is written under the node's lock, which is held until the function
        // returns.
        cms::DataNodeLocker lock(folder.GetNode());
        folder->Attributes().insert(QStringLiteral("FileSystem"), QString::fromUtf8(fileSystem));
        return folder;
    }
    // Raises one answer once the folder query has gone out, on a thread of
    // its own as the content system answers on its own.
    void AnswerWith(cms::Content content, bool error, const char* text)
    {
        // The slot below assigns to mAnswering, and assigning over a joinable thread calls
        // std::terminate. For the same reason one call of AnswerWith serves a single query.
        JoinAnswering();
        const QString errorText = QString::fromUtf8(text);
        // The connection is kept because the slot captures this: it has to be cut before the
        // fixture goes away, and before the next case connects its own slot.
        mConnection = QObject::connect(
            &cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery, &cms::ContentProvider::Instance(),
            [this, content, error, errorText](const QString&, const QDomDocument&) {
                // The thread gets copies of the content, flag and text, so it touches nothing of
                // the fixture while it emits.
                mAnswering = std::thread([content, error, errorText] {
                    emit cms::ContentProvider::Instance().SigCheckedDir(content, QStringLiteral("srv"),
                                                                        QStringLiteral("D:/media/vdcp/"), error,
                                                                        errorText);
                });
            });
    }

    omektest::Channel channel;
    // The order of declaration matters: recorder is built from context, and setup from both.
    bc::ChannelContext context{Server()};
    bc::ChannelRecorder recorder{context};
    bc::ChannelSetup setup{context, recorder};
    cms::Content mPeer;
    QMetaObject::Connection mConnection;
    std::thread mAnswering;
};

bool Starts(const QemCore::Message& message, const char* text)
{
    // With start position 0, rfind can match at the beginning alone, so the rest of the message
    // stays free to change.
    return message.GetText().rfind(text, 0) == 0;
}

TEST_F(SlaveModeCheck, QuickAnswers)
{
    // The word untouched is a marker: finding it afterwards proves that a call wrote no message.
    QemCore::Message message(0, "untouched", "untouched");
    // Without engine connection that message wins over the missing folder.
    EXPECT_FALSE(setup.IsSlaveModePossible(kVdcpSlave, message, true));
    EXPECT_EQ(message.GetType(), QemCore::Message::Warning);
    EXPECT_EQ(message.GetCaption(), "Slave mode not activated");
    EXPECT_EQ(message.GetText(), "No connection to server.");

    ConnectWithFolder("");
    // The refusal above overwrote the marker, so it is set again before the calls that must leave
    // the message alone.
    message = QemCore::Message(0, "untouched", "untouched");
    EXPECT_TRUE(setup.IsSlaveModePossible(kVdcpSlave | ClientCore::ModeSony, message, true));
    EXPECT_TRUE(setup.IsSlaveModePossible(ClientCore::ModeSlave, message, true));
    EXPECT_EQ(message.GetText(), "untouched");
    // The quick check, with false as last argument, still refuses an empty output path.
    EXPECT_FALSE(setup.IsSlaveModePossible(kVdcpSlave, message, false));
    EXPECT_TRUE(Starts(message, "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of "
                                "missing output path.\nPlease specify an output path"));
    // The mode change's quick check asks no content system.
    context.settings.mVdcp.mOutputPath = QString::fromUtf8(kFolder);
    // No answer is connected in this test, so a pass here shows that the folder's file system was
    // not asked for.
    EXPECT_TRUE(setup.IsSlaveModePossible(kVdcpSlave, message, false));
}

TEST_F(SlaveModeCheck, DeepFolderCheck)
{
    struct Case {
        const char* name;
        const char* fileSystem;  // null: the null content is answered
        bool error;
        const char* errorText;
        bool allowed;
        const char* text;  // start of the refusal
        const char* log;   // part of a log line, or null
    };
    // An error's text selects the refusal. With "no such folder" the message speaks of AVID and
    // the text is logged; an error with empty text ends in the same not real time capable refusal
    // as NTFS, even though an SNFS folder came with it.
    const Case cases[] = {
        {"XFS", "XFS", false, "", true, nullptr, nullptr},
        {"SNFS", "SNFS", false, "", true, nullptr, nullptr},
        {"NTFS", "NTFS", false, "", false, "OSTREL could not be put into SLAVE mode with VDCP as remote protocol "
                                           "because of output path is not real time capable.",
         "is not real time capable, FS: NTFS"},
        {"error with text", nullptr, true, "no such folder", false,
         "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of output path is either AVID",
         "IsSlaveModePossible() BlockingContentRequest error text (for path=\"D:\\media\\vdcp\"): no such folder"},
        // The request keeps the folder of positive answers only: no file
        // system is known after a failure.
        {"error without text", "SNFS", true, "", false,
         "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of output path is not real",
         "is not real time capable, FS: "},
        {"success without folder", nullptr, false, "", false,
         "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because of output path is not real",
         nullptr},
    };
    ConnectWithFolder(kFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a line logged by an earlier case is not taken for this
        // one's.
        QemLog::Capture log;
        // Without this the previous case's slot would also react to the query, raising a stale
        // answer and assigning to mAnswering a second time.
        QObject::disconnect(mConnection);
        AnswerWith(c.fileSystem ? Folder(c.fileSystem) : cms::Content(), c.error, c.errorText);
        QemCore::Message message(0, "untouched", "untouched");
        EXPECT_EQ(setup.IsSlaveModePossible(kVdcpSlave, message, true), c.allowed);
        if (c.text) {
            EXPECT_TRUE(Starts(message, c.text)) << message.GetText();
        } else {
            EXPECT_EQ(message.GetText(), "untouched");
        }
        if (c.log) {
            EXPECT_TRUE(log.HasPart(c.log));
        }
    }
}

TEST_F(SlaveModeCheck, NoAnswerWithinTheLimit)
{
    // AnswerWith is not called, so the query goes out and nothing comes back.
    ConnectWithFolder(kFolder);
    QemCore::Message message;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(setup.IsSlaveModePossible(kVdcpSlave, message, true));
    // A lower bound alone: a slow machine may take longer without failing the test.
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_TRUE(Starts(message, "OSTREL could not be put into SLAVE mode with VDCP as remote protocol because the "
                                "path is not valid or the Quildo connection is broken."));
    // The peer was registered as Video-Server; the setup is expected to give its name in lower
    // case, even after the refused check.
    EXPECT_EQ(setup.GetServerPeerName(), "video-server");
}

}  // namespace
