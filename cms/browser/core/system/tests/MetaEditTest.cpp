// Metadata editing under the peer's edit lock: the processor's messages and
// states, and the controller's current content.
#include "testing/cms/MetaFixture.h"

#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/tree/NodeTypes.h"

#include <QSignalSpy>

#include <memory>

namespace {

using cms::MetaEditProcessor;
using cms::MetaEditState;

// Plays both sides of the edit lock: a test asks for the lock through the processor, delivers the
// peer's answer with LockAnswer, saves, and compares the messages sent with the text built by
// Message or written out in full. The tests record through the fixture's sent, whose Take returns
// and empties the record, so it is called ahead of a step to leave only that step's messages for
// the comparison. Every test starts its peer before it makes contents. The last tests check the
// controller's frame range and the processor's reaction to provider signals.
std::shared_ptr<cms::MetaEditBasicDataCollector> Fields()
{
    return std::make_shared<cms::MetaEditMapCollector>(QHash<QString, QString>{{"Scene", "12"}});
}

class MetaEdit : public cmstest::MetaFixture {
protected:
    // The element is built through QDom and written by Canonical, so a path holding quotes or
    // ampersands takes the same form here as in the recorded messages.
    std::string Object(const QString& path) const
    {
        QDomDocument d;
        QDomElement e = d.createElement("object");
        e.setAttribute("content", path);
        return cmstest::Canonical(e);
    }
    // Gives "peerId|document" with type as the only attribute of metaedit. That fits lock and
    // cancel; a save carries further attributes and meta elements, so its test spells the text
    // out.
    std::string Message(const char* type, const QString& path) const
    {
        return peerId.toStdString() + "|<metaedit type=\"" + type + "\">" + Object(path) + "</metaedit>";
    }
    cmstest::SentQueries sent;
};

TEST_F(MetaEdit, LockSaveAndAnswers)
{
    StartPeer();
    const cms::Content clip = Clip("c", "Clip.mxf");
    ASSERT_FALSE(clip.IsNull());
    MetaEditProcessor edit(clip, Fields());
    const QString path = edit.GetPath();
    QSignalSpy relayed(&edit, &MetaEditProcessor::ContentMetaEdit);
    // Drops whatever starting the peer and making the clip put on the record, so that the next
    // Take holds messages of this edit alone.
    sent.Take();

    // An unasked lock is logged, relayed, and changes nothing.
    LockAnswer(path, true);
    EXPECT_EQ(edit.GetState(), MetaEditState::Unlocked);
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_TRUE(capture.HasPart("lock arrived, but we didn't ask for it"));

    // Save without a lock is refused with a log line. That it sends nothing shows in the next
    // Take, which holds one lock message and no save; the same Take shows that a second TryLock
    // during a pending request asks no second time.
    edit.Save();
    EXPECT_TRUE(capture.HasPart("MetaEditProcessor - DoSave: lockBefore == false && mState != MetaEditState::Locked"));
    edit.TryLock();
    edit.TryLock();
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{Message("lock", path)}));
    EXPECT_EQ(edit.GetState(), MetaEditState::LockPending);

    // Another peer, another path, an answer that is no lock result: nothing.
    LockAnswer(path, true, QStringLiteral("stranger"));
    LockAnswer(path + "x", true);
    resolver->ReceivedMetaEdit(cmstest::PeerOf(peerId, peerVersion), cmstest::Xml("<metaedit type=\"junk\"/>"));
    EXPECT_EQ(edit.GetState(), MetaEditState::LockPending);
    // Still the 1 from the unasked lock above: answers for a foreign peer or path are not even
    // relayed, while an answer for this path is relayed whether it was asked for or not.
    EXPECT_EQ(relayed.count(), 1);

    LockAnswer(path, true);
    EXPECT_EQ(edit.GetState(), MetaEditState::Locked);
    // Save uses the form lockBefore 0, unlockAfter 1, as the message below shows. The processor
    // therefore counts itself unlocked as soon as the save is sent, without waiting for an answer.
    edit.Save();
    const std::vector<std::string> saved = sent.Take();
    ASSERT_EQ(saved.size(), 1u);
    // The collector's single field becomes one meta element. With more fields the expected text
    // would depend on the iteration order of a QHash, which is not fixed.
    EXPECT_EQ(saved[0], peerId.toStdString() +
                            "|<metaedit lockBefore=\"0\" type=\"save\" unlockAfter=\"1\"><object content=\"" +
                            path.toStdString() + "\"><meta name=\"Scene\" value=\"12\"></meta></object></metaedit>");
    EXPECT_EQ(edit.GetState(), MetaEditState::Unlocked);

    // A refusal after a new request ends the pending lock.
    edit.TryLock();
    LockAnswer(path, false);
    EXPECT_EQ(edit.GetState(), MetaEditState::Unlocked);
    EXPECT_TRUE(capture.HasPart("' lock failed."));
}

TEST_F(MetaEdit, SaveFormsByPeerVersion)
{
    const struct {
        const char* version;
        bool lockBefore, unlockAfter;
        bool sent;
    } cases[] = {
        {"2.5.0.0", false, true, true},  {"2.5.0.0", false, false, false}, {"2.5.0.0", true, true, false},
        {"2.5.0.0", true, false, false}, {"2.5.0.1", false, false, true},  {"2.5.0.1", true, true, true},
        {"2.5.0.1", true, false, false}, {"10.0.0.0", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.lockBefore) + std::to_string(c.unlockAfter));
        StartPeer(c.version);
        MetaEditProcessor edit(Clip("c", "Clip.mxf"), Fields());
        edit.TryLock();
        LockAnswer(edit.GetPath(), true);
        ASSERT_EQ(edit.GetState(), MetaEditState::Locked);
        // Removes the lock request, and also any cancel that the previous pass's processor sent
        // from its destructor because it still held its lock.
        sent.Take();
        edit.DoSave(c.lockBefore, c.unlockAfter);
        EXPECT_EQ(sent.Take().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(edit.GetState(), c.sent && c.unlockAfter ? MetaEditState::Unlocked : MetaEditState::Locked);
    }
}

TEST_F(MetaEdit, MarkupInPathsAndRunAsUser)
{
    StartPeer();
    const cms::Content clip = Clip("c", "A&amp;&quot;B&lt;.mxf");
    // Held by pointer so that the test can choose the moment of destruction and look at what the
    // destructor sends.
    auto edit = std::make_unique<MetaEditProcessor>(clip, Fields());
    const QString path = edit->GetPath();
    // The clip's name was given in escaped form; the path holds the decoded characters, which then
    // have to survive the way into the lock message.
    ASSERT_TRUE(path.endsWith("A&\"B<.mxf")) << path.toStdString();
    sent.Take();
    edit->TryLock();
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{Message("lock", path)}));
    LockAnswer(path, true);
    ASSERT_EQ(edit->GetState(), MetaEditState::Locked);

    // With a run-as user both credentials travel in the save; none is logged.
    ASSERT_TRUE(cms::ProcessImpersonation().SetRunAs("editor", "s3cret"));
    // unlockAfter is false so that the lock is still held for the second save and for the
    // destruction at the end.
    edit->DoSave(false, false);
    // The run-as user belongs to the process, not to this edit. It is reset before the checks
    // below, because a failing ASSERT leaves the test at once and would carry the user into later
    // tests.
    ASSERT_TRUE(cms::ProcessImpersonation().SetRunAs("", ""));
    const std::vector<std::string> saved = sent.Take();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("runasuser=\"editor\""), std::string::npos);
    EXPECT_NE(saved[0].find("runaspass=\"s3cret\""), std::string::npos);
    EXPECT_FALSE(capture.HasPart("s3cret"));
    edit->DoSave(false, false);
    EXPECT_EQ(sent.Take()[0].find("runas"), std::string::npos);

    // Destroyed while holding the lock: the lock is given back.
    edit.reset();
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{Message("cancel", path)}));
}

TEST_F(MetaEdit, DeletedWhilePendingSendsCancel)
{
    StartPeer();
    auto edit = std::make_unique<MetaEditProcessor>(Clip("c", "Clip.mxf"), Fields());
    const QString path = edit->GetPath();
    edit->TryLock();
    sent.Take();
    // The request has no answer yet, but the peer may already have granted it. A pending lock is
    // therefore withdrawn with the same cancel message as a held one.
    edit.reset();
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{Message("cancel", path)}));
}

TEST_F(MetaEdit, ControllerRangeAndLock)
{
    StartPeer();
    cms::MetaEditController& controller = cms::MetaEditController::Instance();
    // An audio content without a sample count has the range 0 to 0.
    ASSERT_TRUE(controller.SwitchTo(Clip("a", "Tone.wav", "audio"), 7, false));
    // The 7 handed to SwitchTo lies outside the range 0 to 0 and is brought down to 0.
    EXPECT_EQ(controller.GetLastPosition(), 0u);
    EXPECT_EQ(controller.GetPosition(), 0u);
    const cms::Content video = Clip("v", "Clip.mxf");
    {
        // The attributes are written under the node's lock, and the block releases it before
        // SwitchTo takes the frame range from them.
        cms::DataNodeLocker lock(video.GetNode());
        video->Attributes().insert("FirstFrame", "10");
        video->Attributes().insert("LastFrame", "20");
    }
    ASSERT_TRUE(controller.SwitchTo(video, 3, false));
    // The requested 3 lies before the first frame and is raised to 10; the 99 set next lies past
    // the last frame and is lowered to 20.
    EXPECT_EQ(controller.GetPosition(), 10u);
    controller.SetPosition(99);
    EXPECT_EQ(controller.GetPosition(), 20u);
    EXPECT_EQ(controller.GetPeerVersion(), peerVersion);
    EXPECT_EQ(controller.GetPath(), video.GetFilePath());
    // The controller is a single instance that outlives the test, so it is left with the null
    // content instead of this test's video.
    controller.SwitchTo(cms::Content(), 0, false);
}

}  // namespace

namespace {

TEST_F(MetaEdit, FollowsTheContentInTheTree)
{
    StartPeer();
    const cms::Content clip = Clip("c", "Clip.mxf");
    MetaEditProcessor edit(clip, Fields());
    QSignalSpy updated(&edit, &MetaEditProcessor::ContentUpdated);
    QSignalSpy renamed(&edit, &MetaEditProcessor::ContentRenamed);
    QSignalSpy lost(&edit, &MetaEditProcessor::ContentLost);
    cms::ContentProvider& provider = cms::ContentProvider::Instance();
    emit provider.UpdatedContent(media);  // an ancestor, nothing renamed
    emit provider.UpdatedContent(peer);
    emit provider.UpdatedContent(Clip("d", "Other.mxf"));  // another content
    EXPECT_EQ(updated.count() + renamed.count(), 0);
    emit provider.UpdatedContent(clip);
    EXPECT_EQ(updated.count(), 1);

    // Locked: the update is held back, the rename is told.
    edit.TryLock();
    LockAnswer(edit.GetPath(), true);
    ASSERT_EQ(edit.GetState(), MetaEditState::Locked);
    const QString old = edit.GetPath();
    // The new names change the file path, which is why the old path is saved first: the signal
    // reports the old one, while GetPath already gives the new one.
    clip->SetNames("c", "renamed.mxf", "Renamed.mxf");
    emit provider.UpdatedContent(clip);
    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][0].toString(), old);
    EXPECT_EQ(edit.GetPath(), clip.GetFilePath());

    // Lost while locked: unlocked, told with the null content, nothing sent.
    {
        cms::DataNodeLocker lock(clip.GetNode());
        // The node is marked Deleted before the removal is announced, and its lock is released
        // before the signal runs the processor's slot.
        clip->SetState(cms::DataNodeInfo::Deleted);
    }
    // Takes the earlier lock request off the record, so that the empty Take at the end proves that
    // losing the content sends no cancel.
    sent.Take();
    emit provider.RemovedContent(clip);
    EXPECT_EQ(lost.count(), 1);
    // One more than before: the loss itself raises the second update. The update held back during
    // the lock is not delivered in addition.
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(edit.GetState(), MetaEditState::Unlocked);
    EXPECT_TRUE(edit.GetContent().IsNull());
    EXPECT_TRUE(edit.GetPath().isNull());
    EXPECT_TRUE(sent.Take().empty());
}

}  // namespace
