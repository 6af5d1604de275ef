// The channel client's documents: presets and the default preset file,
// projects and the order in which a loaded project becomes live, playlist
// files and the loader fallback over playlist documents, log exchange files
// and edit decision lists.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "testing/channel/ChannelClientSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <chrono>
#include <string>
#include <vector>

namespace {

using bc::ClientInterface;
using FileList = QList<QPair<QString, QString>>;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

// A playlist document as the playlist file format defines it.
const char kPlaylistDocument[] =
    "<playlist version=\"3.3.0.0\"><playlistitems>"
    "<playlistitem selected=\"false\"><global><clipname>one</clipname></global>"
    "<video><enabled>true</enabled><name>/media/one.mxf</name><framecount>250</framecount></video></playlistitem>"
    "</playlistitems><name>Morning</name></playlist>\n";

// Three cuts without clip names, as an editing system exports them.
const char kEdl[] =
    "TITLE: EVENING\r\n"
    "FCM: NON-DROP FRAME\r\n"
    "001  TAPE1    V     C        00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00\r\n"
    "002  TAPE1    V     C        00:00:30:00 00:00:35:00 01:00:10:00 01:00:15:00\r\n"
    "003  TAPE2    AA/V  C        00:01:00:00 00:01:04:00 01:00:15:00 01:00:19:00\r\n";

struct Fixture {
    omektest::Channel channel;
    std::unique_ptr<ClientInterface> client;
    qemtest::TempDir dir;

    Fixture()
    {
        clientcoretest::EnsureApp();
        channel.engine.SetWhoisAnswer(kNobody);
        client = std::make_unique<ClientInterface>(clientcoretest::LoopbackChannel(channel.engine));
    }
    QString File(const char* name, const std::string& content = std::string())
    {
        const std::string path = dir.File(name);
        if (!content.empty()) {
            EXPECT_TRUE(qemtest::WriteFile(path, content));
        }
        return QString::fromStdString(path);
    }
    void Connect()
    {
        ASSERT_TRUE(client->Connect(false, true));
        ASSERT_TRUE(qemtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return client->IsConnected() && !client->IsBusy();
        }));
    }
    // The imported clips pass the worker's record check: a destination
    // folder (returned) and record settings in the engine's "mxf" format.
    QString RecordTakes()
    {
        const auto core = client->GetCore();
        if (!core)
            return QString();
        const QString folder = QString::fromStdString(dir.Path()) + QStringLiteral("/takes");
        clientcoretest::RecordInto(core, folder);
        return folder;
    }
    std::vector<std::string> Presets()
    {
        std::vector<std::string> names;
        for (const auto& entry : client->Project().mPresetList.mEntries)
            names.push_back(entry.mName.toStdString());
        return names;
    }
};

QString Text(const QSignalSpy& spy, int index)
{
    return QString::fromStdString(spy.at(index).at(0).value<QemCore::MessageDialogHelper>().GetText());
}

}  // namespace

namespace clientdocsimporttest {

// Loads files as the user does, then runs this thread's events until the
// load is done (the worker checks the clips of an edit list meanwhile): the
// index of the last list it added, or ImportQueued when it did not finish.
int LoadPlaylists(ClientInterface& client, const FileList& files)
{
    const auto result = std::make_shared<std::pair<bool, int>>(false, ClientInterface::ImportQueued);
    const int answer = client.PlaylistLoad(files, [result](int index) { *result = {true, index}; });
    const bool finished = qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return result->first;
    });
    EXPECT_TRUE(finished);
    // An answer at once is the one the load ends with.
    if (answer != ClientInterface::ImportQueued) {
        EXPECT_EQ(answer, result->second);
    }
    return finished ? result->second : ClientInterface::ImportQueued;
}

}  // namespace clientdocsimporttest

namespace {

TEST(ClientDocuments, PresetsGetUniqueNamesAndAFailedLoadIsReported)
{
    Fixture f;
    QSignalSpy messages(f.client.get(), &ClientInterface::SigMessage);
    const QString studio = f.File("studio.vprst");
    ASSERT_TRUE(f.client->SettingSave(studio, QStringLiteral("Studio")));
    ASSERT_TRUE(f.client->SettingSave(studio, QStringLiteral("Studio")));
    EXPECT_EQ(f.Presets(), (std::vector<std::string>{"Studio", "Studio (2)"}));
    EXPECT_EQ(f.client->Project().mPresetList.mCurrentIndex, 1);

    // Three files, the middle one missing: the others are added, the last
    // becomes current, the missing one is named once.
    const QString missing = f.File("missing.vprst");
    EXPECT_FALSE(f.client->SettingLoad(FileList{{studio, QStringLiteral("A")},
                                                {missing, QStringLiteral("B")},
                                                {studio, QStringLiteral("C")}}));
    EXPECT_EQ(f.Presets(), (std::vector<std::string>{"Studio", "Studio (2)", "A", "C"}));
    EXPECT_EQ(f.client->Project().mPresetList.mCurrentIndex, 3);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(Text(messages, 0), QStringLiteral("The preset \"%1\" could not be loaded.").arg(missing));
    EXPECT_TRUE(f.client->SettingLoad(FileList{}));
}

TEST(ClientDocuments, PlaylistLoadTriesEveryLoaderByContent)
{
    Fixture f;
    const QString a = f.File("a.vplst", kPlaylistDocument);
    const QString c = f.File("C.VPLST", kPlaylistDocument);  // no ".vplst" ending: found by the fallback
    const QString junk = f.File("junk.edl", "nothing to see here\n");
    QSignalSpy messages(f.client.get(), &ClientInterface::SigMessage);
    QSignalSpy current(f.client.get(), &ClientInterface::SigCoreSetCurrentPlaylistClip);
    QSignalSpy playlist(f.client.get(), &ClientInterface::SigCoreSetPlaylist);

    const int index = f.client->PlaylistLoad(
        FileList{{a, QStringLiteral("A")}, {junk, QStringLiteral("J")}, {c, QStringLiteral("C")}});
    EXPECT_EQ(f.client->GetPlaylistNames(), (QStringList{"A", "C"}));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(f.client->Project().mRundown.GetCurrentIndex(), 1);
    // Only the file that no loader could read is reported.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(Text(messages, 0), QStringLiteral("The playlist \"%1\" could not be loaded.").arg(junk));
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), -1);
    EXPECT_EQ(current.at(0).at(1).toInt(), 0);
    EXPECT_EQ(playlist.count(), 1);

    // An empty list loads nothing but still clears the worker's current clip.
    EXPECT_EQ(f.client->PlaylistLoad(FileList{}), -1);
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(playlist.count(), 1);
}

TEST(ClientDocuments, AnEditListUnderAnyNameBecomesOfflineClips)
{
    Fixture f;
    f.Connect();
    const QString folder = f.RecordTakes();
    ASSERT_FALSE(folder.isEmpty());
    const QString b = f.File("b.txt", kEdl);
    EXPECT_EQ(clientdocsimporttest::LoadPlaylists(*f.client, FileList{{b, QStringLiteral("B")}}), 0);
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"B"});
    const bc::Playlist imported = f.client->Project().mRundown.GetPlaylist(0);
    ASSERT_EQ(imported.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(imported.GetItem(i)->mClipName, QStringLiteral("b-%1").arg(i + 1));
        EXPECT_TRUE(imported.GetItem(i)->mVtrOffline);
    }
    EXPECT_EQ(imported.GetItem(2)->mReel, QStringLiteral("TAPE2"));
    EXPECT_EQ(imported.GetItem(0)->mVtrInpoint, 250);
}

// The record checks of an imported list run on the worker's thread, also
// while the engine answers them slowly.
TEST(ClientDocuments, AnEditListIsCheckedOnTheWorkersThread)
{
    Fixture f;
    f.Connect();
    const QString folder = f.RecordTakes();
    ASSERT_FALSE(folder.isEmpty());
    const auto core = f.client->GetCore();
    const QString b = f.File("b.txt", kEdl);
    const size_t before = f.channel.engine.Requests().size();
    // Each reply comes 200 ms late.
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(200));
    const int index = clientdocsimporttest::LoadPlaylists(*f.client, FileList{{b, QStringLiteral("B")}});
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(0));
    const std::vector<std::string> requests = f.channel.engine.Requests();
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const std::string& r) { return r.find("/takes") != std::string::npos; }))
        << "the import checked no destination";
    EXPECT_EQ(index, 0);
    EXPECT_EQ(f.client->Project().mRundown.GetPlaylist(0).GetCount(), 3);
    EXPECT_TRUE(QDir(folder).exists());

    // Without a destination the check refuses the list: the refusal is
    // told from the worker's thread, and no playlist is added.
    clientcoretest::OnWorker(core, [&](bc::ClientCore& worker) {
        bc::ClipParameter clip = worker.GetRecordClip();
        clip.mRecordPaths.clear();
        worker.OnSetRecordClip(clip);
    });
    std::vector<QThread*> tellers;
    QThread* workerThread = nullptr;
    clientcoretest::OnWorker(core, [&](bc::ClientCore& worker) {
        workerThread = QThread::currentThread();
        QObject::connect(
            &worker, &bc::ClientCore::SigMessage, &worker,
            [&](const QemCore::MessageDialogHelper&) { tellers.push_back(QThread::currentThread()); },
            Qt::DirectConnection);
    });
    EXPECT_EQ(clientdocsimporttest::LoadPlaylists(*f.client, FileList{{b, QStringLiteral("C")}}), -1);
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"B"});
    ASSERT_FALSE(tellers.empty());
    for (QThread* teller : tellers)
        EXPECT_EQ(teller, workerThread);
    EXPECT_NE(workerThread, QThread::currentThread());
}

// A load does not wait for the worker's check of an edit list: it answers
// at once, and the files after the list are read once the check has run, in
// their order; the last list added becomes current and the worker's current
// clip is cleared once, at the end. A refused list adds nothing and is
// reported as a file that could not be loaded.
TEST(ClientDocuments, ALoadGoesOnWithTheFilesAfterAnEditListOnceItIsChecked)
{
    Fixture f;
    f.Connect();
    const QString folder = f.RecordTakes();
    ASSERT_FALSE(folder.isEmpty());
    const QString a = f.File("a.vplst", kPlaylistDocument);
    const QString b = f.File("b.txt", kEdl);
    const QString c = f.File("c.vplst", kPlaylistDocument);
    QSignalSpy messages(f.client.get(), &ClientInterface::SigMessage);
    QSignalSpy current(f.client.get(), &ClientInterface::SigCoreSetCurrentPlaylistClip);
    QSignalSpy playlist(f.client.get(), &ClientInterface::SigCoreSetPlaylist);
    int loaded = ClientInterface::ImportQueued;
    const int answer = f.client->PlaylistLoad(
        FileList{{a, QStringLiteral("A")}, {b, QStringLiteral("B")}, {c, QStringLiteral("C")}},
        [&loaded](int index) { loaded = index; });
    EXPECT_EQ(answer, ClientInterface::ImportQueued);
    // The file before the list is in; the rest waits for the check.
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"A"});
    EXPECT_EQ(current.count(), 0);
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return loaded != ClientInterface::ImportQueued;
    }));
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(f.client->GetPlaylistNames(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(f.client->Project().mRundown.GetCurrentIndex(), 2);
    EXPECT_EQ(f.client->Project().mRundown.GetPlaylist(1).GetCount(), 3);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), -1);
    EXPECT_EQ(current.at(0).at(1).toInt(), 0);
    EXPECT_EQ(playlist.count(), 1);
    EXPECT_EQ(messages.count(), 0);

    // Without a destination every check refuses the list, named ".edl" or
    // not: nothing is added and the file is reported once, after the
    // worker told why.
    const auto core = f.client->GetCore();
    clientcoretest::OnWorker(core, [&](bc::ClientCore& worker) {
        bc::ClipParameter clip = worker.GetRecordClip();
        clip.mRecordPaths.clear();
        worker.OnSetRecordClip(clip);
    });
    const QString x = f.File("x.edl", kEdl);
    for (const QString& file : {b, x}) {
        SCOPED_TRACE(file.toStdString());
        messages.clear();
        EXPECT_EQ(clientdocsimporttest::LoadPlaylists(*f.client, FileList{{file, QStringLiteral("X")}}), -1);
        EXPECT_EQ(f.client->GetPlaylistNames(), (QStringList{"A", "B", "C"}));
        EXPECT_TRUE(qemtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return messages.count() >= 2;
        }));
        int failed = 0;
        for (int i = 0; i < messages.count(); ++i)
            failed += Text(messages, i) == QStringLiteral("The playlist \"%1\" could not be loaded.").arg(file) ? 1 : 0;
        EXPECT_EQ(failed, 1);
    }
}

TEST(ClientDocuments, ProjectLoadMakesTheProjectLiveInOrder)
{
    Fixture f;
    const QString file = f.File("show.vprj");
    f.client->Project().mPlayoutClip.mReel = QStringLiteral("REEL7");
    f.client->PlaylistNew(QStringLiteral("Late"));
    ASSERT_TRUE(f.client->ProjectSave(file));
    EXPECT_EQ(f.client->GetProjectFileName(), file);

    f.client->ProjectNew(false);
    EXPECT_TRUE(f.client->GetProjectFileName().isEmpty());
    EXPECT_TRUE(f.client->GetPlaylistNames().isEmpty());

    std::vector<std::string> order;
    auto note = [&order](const char* name) { return [&order, name] { order.push_back(name); }; };
    QObject::connect(f.client.get(), &ClientInterface::SigProjectNameChanged, note("name"));
    QObject::connect(f.client.get(), &ClientInterface::SigSettingsChanged, note("settings"));
    QObject::connect(f.client.get(), &ClientInterface::SigPresetsChanged, note("presets"));
    QObject::connect(f.client.get(), &ClientInterface::SigCoreSetPlayoutClip, note("playout"));
    QObject::connect(f.client.get(), &ClientInterface::SigCoreSetRecordClip, note("record"));
    QObject::connect(f.client.get(), &ClientInterface::SigCoreSetTranscodeClip, note("transcode"));
    QObject::connect(f.client.get(), &ClientInterface::SigCoreSetPlaylist, note("playlist"));
    QObject::connect(f.client.get(), &ClientInterface::SigResetGui, note("reset"));
    ASSERT_TRUE(f.client->ProjectLoad(file));
    EXPECT_EQ(order, (std::vector<std::string>{"name", "settings", "presets", "playout", "record", "transcode",
                                               "playlist", "reset"}));
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"Late"});
    EXPECT_EQ(f.client->Project().mPlayoutClip.mReel, QStringLiteral("REEL7"));

    // A file that is no project leaves the project, its name and settings.
    QSignalSpy messages(f.client.get(), &ClientInterface::SigMessage);
    const QString broken = f.File("broken.vprj", "<ostrelproject");
    EXPECT_FALSE(f.client->ProjectLoad(broken));
    EXPECT_EQ(f.client->GetProjectFileName(), file);
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"Late"});
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(Text(messages, 0), QStringLiteral("The project \"%1\" could not be loaded.").arg(broken));
}

TEST(ClientDocuments, ServerAddressCheckAndPlaylistRename)
{
    Fixture f;
    QSignalSpy info(f.client.get(), &ClientInterface::SigInternalMessageQueued);
    const std::pair<const char*, bool> cases[] = {{"", false}, {"127.0.0.1", false}, {"127.0.0.1 ", true},
                                                  {"10.0.0.5", true}};
    int expected = 0;
    for (const auto& c : cases) {
        f.client->Project().mServerIp = QString::fromLatin1(c.first);
        f.client->CheckIP();
        expected += c.second ? 1 : 0;
        EXPECT_EQ(info.count(), expected) << c.first;
    }

    f.client->PlaylistNew(QStringLiteral("Night"));
    QSignalSpy playlist(f.client.get(), &ClientInterface::SigCoreSetPlaylist);
    f.client->PlaylistRename(QStringLiteral("Night"));
    EXPECT_EQ(playlist.count(), 0);
    f.client->PlaylistRename(QStringLiteral("Dawn"));
    EXPECT_EQ(playlist.count(), 1);
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"Dawn"});
}

}  // namespace

namespace clientdocsopentest {

// Three segments of a 300-frame clip.
bc::ClipParameter SegmentedClip()
{
    bc::ClipParameter show;
    show.mVideoNames = QStringList{QStringLiteral("/media/show.mxf")};
    show.mFrameCount = 300;
    show.mSegments = {QemCore::MarkerRange(QemCore::MarkerRange::Prg, 0, 100),
                      QemCore::MarkerRange(QemCore::MarkerRange::NonPrg, 100, 50),
                      QemCore::MarkerRange(QemCore::MarkerRange::Prg, 150, 150)};
    return show;
}

// The worker has run every call queued to it so far, and this thread the
// calls they queued back to it.
void SettleWorker(Fixture& f)
{
    const auto core = f.client->GetCore();
    ASSERT_TRUE(core);
    clientcoretest::OnWorker(core, [](bc::ClientCore&) {});
    QCoreApplication::processEvents();
}

// The worker waits in an engine round trip the engine holds back: a call
// queued to it has not run within 300 ms.
bool StallTheWorker(Fixture& f)
{
    const auto core = f.client->GetCore();
    if (!core)
        return false;
    f.channel.engine.StallReplies(true);
    return qemtest::WaitUntil([&] {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        core->Post([ran](bc::ClientCore&) { ran->store(true); });
        return !qemtest::WaitUntil([&] { return ran->load(); }, std::chrono::milliseconds(300));
    });
}

}  // namespace clientdocsopentest

namespace {

TEST(ClientDocuments, OpeningASegmentedClipMakesAListOfItsSegments)
{
    Fixture f;
    f.Connect();
    QSignalSpy opened(f.client.get(), &ClientInterface::SigCoreOpen);
    bc::ClipParameter plain;
    plain.mVideoNames = QStringList{QStringLiteral("/media/plain.mxf")};
    plain.mFrameCount = 100;
    f.client->Open(plain);
    EXPECT_EQ(opened.count(), 1);
    clientdocsopentest::SettleWorker(f);
    EXPECT_TRUE(f.client->GetPlaylistNames().isEmpty());
    EXPECT_EQ(f.client->GetMode() & 0x2000000u, 0u);

    const bc::ClipParameter show = clientdocsopentest::SegmentedClip();
    f.client->Open(show);
    EXPECT_EQ(opened.count(), 2);
    // Open returns at once; the list follows once the worker ran the open.
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return !f.client->GetPlaylistNames().isEmpty();
    }));
    EXPECT_EQ(f.client->GetPlaylistNames(), QStringList{"/media/show.mxf"});
    // The list goes to the worker, then the mode change; the idle notice of
    // the first clears the busy bit while the second may still run.
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->GetCorePlaylist().GetCount() == 3 && !f.client->IsBusy() &&
               (f.client->GetMode() & 0x2000000u) != 0;
    }));
    const bc::Playlist list = f.client->GetCorePlaylist();
    const std::pair<int, int> ranges[] = {{0, 100}, {100, 150}, {150, 300}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetItem(i)->mVideoInpoint, ranges[i].first) << i;
        EXPECT_EQ(list.GetItem(i)->mVideoOutpoint, ranges[i].second) << i;
    }
    EXPECT_EQ(list.GetItem(1)->mContentType, QemCore::MarkerRange::NonPrg);
    EXPECT_EQ(f.client->GetMode() & 0x3000000u, 0x2000000u);
}

// Open returns at once while the worker waits for its engine; a mode left
// before the worker ran the open drops the segments' list with a log line,
// while the open itself still runs.
TEST(ClientDocuments, OpenReturnsAtOnceAndASegmentListOfALeftModeIsDropped)
{
    Fixture f;
    f.Connect();
    ASSERT_TRUE(f.client->IsPlayOut());
    ASSERT_TRUE(clientdocsopentest::StallTheWorker(f));
    QemLog::Capture log;
    QElapsedTimer elapsed;
    elapsed.start();
    f.client->Open(clientdocsopentest::SegmentedClip());
    EXPECT_LT(elapsed.elapsed(), 50);
    f.client->SetIngestMode();
    f.channel.engine.StallReplies(false);
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsIngestMode() && !f.client->IsBusy();
    }));
    clientdocsopentest::SettleWorker(f);
    EXPECT_TRUE(f.client->GetPlaylistNames().isEmpty());
    EXPECT_EQ(f.client->GetMode() & 0x2000000u, 0u);
    EXPECT_EQ(f.client->GetPlayoutClip().GetVideoName(0), QStringLiteral("/media/show.mxf"));
    EXPECT_TRUE(log.HasPart("the channel left play-out mode before the opened clip's segments arrived"));

    // Back in play-out mode the same open makes its list.
    f.client->SetPlayOutMode();
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsPlayOut() && !f.client->IsBusy();
    }));
    f.client->Open(clientdocsopentest::SegmentedClip());
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->GetPlaylistNames() == QStringList{"/media/show.mxf"};
    }));
}

}  // namespace
