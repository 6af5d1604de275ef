// Recording on a channel against the test engine on loopback, with its
// record model answering path checks and prefix counts from temporary
// folders of this machine: name tokens and meta clip paths, folder checks
// and the clip file scan.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "broadcast/lib/worker/MetadataJobs.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/ContentStandIn.h"
#include "testing/common/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace recordtest {
// The worker's state a recording test sets up or reads, through its context
// and the test peer.
struct RecordState {
    // Returns a reference into the core's own context, as the other accessors ending in & do, so a
    // test changes the worker's state by assigning to the result. The reference is good for as
    // long as that core lives.
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static bc::ClipParameter& RecordClip(bc::ClientCore& core) { return core.Context().recordClip; }
    static bc::ClipParameter& PlayoutClip(bc::ClientCore& core) { return core.Context().playoutClip; }
    static cms::OmekServerServiceStatus& Server(bc::ClientCore& core) { return core.Context().server; }
    static void SetApplying(bc::ClientCore& core, bool on) { bc::ClientCoreTestPeer::Setup(core).SetApplyingSettings(on); }
    static void SetStorageWarnLevel(bc::ClientCore& core, int level) { bc::ClientCoreTestPeer::Publisher(core).SetStorageWarnLevel(level); }
    static bool& ClipOpen(bc::ClientCore& core) { return core.Context().clipOpen; }
    static bool& Running(bc::ClientCore& core) { return core.Context().running; }
    static int Chunk(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Poll(core).Chunk(); }
    static void SetChunk(bc::ClientCore& core, int chunk) { bc::ClientCoreTestPeer::Poll(core).SetChunk(chunk); }
    static int SlaveRecPreset(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Recorder(core).GetSlaveRecPreset(); }
    // Tests state movement through this pair: two different ids, such as 20 and 19, stand for
    // frames still arriving, and two equal ones, such as 20 and 20, for a picture that stands
    // still.
    static void SetFrameIds(bc::ClientCore& core, int current, int last)
    {
        bc::ClientCoreTestPeer::Poll(core).SetFrameIds(current, last);
    }
    static void SetStalled(bc::ClientCore& core, int stalled) { bc::ClientCoreTestPeer::Poll(core).SetStalled(stalled); }
    // Marks the tape edit as started and replaces the in point alone. The out point is read back
    // and handed in again, because SetPoints takes both and would otherwise overwrite it.
    static void SetTapeEditStarted(bc::ClientCore& core, int in)
    {
        bc::ClientCoreTestPeer::Vtr(core).MarkEditStarted();
        bc::ClientCoreTestPeer::Vtr(core).SetPoints(in, bc::ClientCoreTestPeer::Vtr(core).GetOut());
    }
    static bc::Playlist& PlaylistOf(bc::ClientCore& core) { return core.Context().playlist; }
};

// The recording area (and the areas it is built on) on a context connected
// to the test engine's record model, with a temporary folder of this
// machine.
struct RecorderArea : channelareastest::Engine, channelareastest::Areas {
    qemtest::TempDir dir;
    // The record model is switched on before the connection is made, so path and count requests
    // meet it from the connect onwards. The result is checked with EXPECT because a fatal ASSERT
    // returns from its function and does not compile in a constructor.
    RecorderArea()
    {
        channel.engine.EnableRecordModel();
        EXPECT_TRUE(Connect(channel.Address()));
    }
    // Ends in a slash, which lets tests append a file name directly and compare the result with
    // folders that the code under test returns in the same form.
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
    // A failed ASSERT leaves this helper but not the test that called it. The test then goes on
    // without the file, so the first failure reported is the one to read.
    void Touch(const std::string& name) { ASSERT_TRUE(qemtest::WriteFile(dir.File(name), "x")); }
    std::vector<std::string> Requests(const std::string& part)
    {
        return clientcoretest::RequestsHolding(channel.engine, part);
    }
};
}  // namespace recordtest

namespace {

using namespace clientcoretest;
using Record = recordtest::RecordState;

// Reads the text as UTF-8, which temporary folder names with characters outside Latin-1 need. The
// fixed literals in the tests go through fromLatin1 instead.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Runs the whole client core, connected to the engine, where RecorderArea runs the recording area
// on its own. Tests that go through the core's slots and signals build on this one.
struct Recorder : Fixture {
    qemtest::TempDir dir;
    Recorder()
    {
        channel.engine.EnableRecordModel();
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
    }
    QString Folder() const { return Q(dir.Path()) + QLatin1Char('/'); }
    void Touch(const std::string& name) { ASSERT_TRUE(qemtest::WriteFile(dir.File(name), "x")); }
    std::vector<std::string> Requests(const std::string& part)
    {
        return clientcoretest::RequestsHolding(channel.engine, part);
    }
};

// ---- Name tokens and meta clip paths

TEST(RecordNames, TokensFillTheNamingOptions)
{
    // No engine is connected here: tokens are filled from the settings and the clip that is passed
    // in.
    channelareastest::Areas f;
    bc::ClipParameter clip;
    clip.mSizeX = 1920;
    clip.mSizeY = 1080;
    clip.mFrameRate = 29.97;
    struct Case {
        const char* postfix;
        const char* name;
        QString expected;
    };
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The frame rate is written with three decimals, so 29.97 becomes 29.970. An unknown token
    // loses its angle brackets and stays as plain text. The short date is the long one without its
    // first two digits: 20310405 gives 310405.
    const std::vector<Case> cases = {
        {"_<DATE>", "Take", QStringLiteral("Take_") + date},
        {"_<NOSUCHTOKEN>", "Take", QStringLiteral("Take_NOSUCHTOKEN")},
        {"_<RESOLUTION>_<FRAMERATE>", "Take", QStringLiteral("Take_1920x1080_29.970")},
        {"<DATE_SHORT>", "", date.mid(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postfix);
        // One area serves all the cases, so the postfix is overwritten on each pass. The prefix is
        // left alone and adds nothing to the expected names.
        bc::NamePathOptionsSettings& naming = f.context.settings.mNamePathOptions;
        naming.mPostfix = QString::fromLatin1(c.postfix);
        naming.mPostfixActive = true;
        EXPECT_EQ(f.recorder.MakeNameTokens(clip).BuildName(QString::fromLatin1(c.name)), c.expected);
    }
}

TEST(RecordNames, ChannelNameComesFromTheConnectionsName)
{
    channelareastest::Areas f;
    f.context.server.mHostAddress = "127.0.0.1";
    f.context.server.mPort = 4712;
    bc::NamePathOptionsSettings& naming = f.context.settings.mNamePathOptions;
    naming.mPrefix = QStringLiteral("<CHANNELNAME>_<SERVERIP>_");
    naming.mPrefixActive = true;
    // No name source is set yet, so the channel token becomes empty while the underscore after it
    // stays. That is why the expected name starts with an underscore.
    EXPECT_EQ(f.recorder.MakeNameTokens(bc::ClipParameter()).BuildName(QStringLiteral("Take")),
              QStringLiteral("_127.0.0.1_Take"));
    // The source is asked with the connection written as scheme, host and port. Other addresses
    // get an empty name, so the next check also fails if the address is put together differently
    // from the host and port set above.
    ClientCore::SetChannelNameSource([](const QString& address) {
        return address == QLatin1String("tcp:127.0.0.1:4712") ? QStringLiteral("Studio 1") : QString();
    });
    EXPECT_EQ(f.recorder.MakeNameTokens(bc::ClipParameter()).BuildName(QStringLiteral("Take")),
              QStringLiteral("Studio 1_127.0.0.1_Take"));
    // The source belongs to the class and not to one core, so it outlives this test. Without the
    // reset, later tests in the same process would find a channel called Studio 1.
    ClientCore::SetChannelNameSource(nullptr);
}

TEST(RecordNames, MetaClipPathIsNewOrCounted)
{
    struct Case {
        std::vector<std::string> files;
        const char* name;
        const char* expected;
    };
    // The number follows the count of files, not the first gap: four files start with NewClip, so
    // the result is 005 although 004 is free. An empty name without any files gets no number at
    // all. Take7 ends in a digit, so an underscore keeps the counter apart from it: Take7_001, not
    // Take7001.
    const std::vector<Case> cases = {
        {{}, "", "NewClip.zolt"},
        {{"NewClip.zolt", "NewClip001.zolt", "NewClip002.zolt", "NewClip003.zolt"}, "", "NewClip005.zolt"},
        {{"Take7.zolt"}, "Take7", "Take7_001.zolt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new area for each case also brings a new folder. Files left over from an earlier case
        // would change the count and with it the expected name.
        recordtest::RecorderArea f;
        for (const std::string& file : c.files)
            f.Touch(file);
        QString path;
        EXPECT_TRUE(f.recorder.MakeMetaClipPath(f.Folder(), QString::fromLatin1(c.name), path));
        EXPECT_EQ(path, f.Folder() + QString::fromLatin1(c.expected));
    }
}

// ---- Folder checks

TEST(RecordFolders, CheckPathMessages)
{
    struct Case {
        const char* what;
        bool connected;
        bool readOnly;
        bool refuse;
        std::string path;  // relative to the temporary folder; "" for none
        const char* message;
    };
    // A read-only folder passes this check without a message, because existing is enough here.
    // Compare CheckMetaclipFolder below, which refuses such a folder. The missing folder is made
    // on request, and a message appears if the engine will not make it.
    const std::vector<Case> cases = {
        {"empty", true, false, false, "", "The folder name is empty."},
        {"not connected", false, false, false, "a", "Cannot find folder \"%1\".\nPlease connect to a channel first."},
        {"read-only folder exists", true, true, false, "a", nullptr},
        {"missing is created", true, false, false, "new", nullptr},
        {"creation refused", true, false, true, "new", "Cannot create folder \"%1\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder f;
        // Folder "a" exists in all the cases, while "new" is left out on purpose, so its existence
        // at the end shows that the check had it made.
        ASSERT_TRUE(QDir().mkpath(f.Folder() + QStringLiteral("a")));
        const QString path = c.path.empty() ? QString() : f.Folder() + Q(c.path);
        if (c.readOnly)
            f.channel.engine.SetReadOnlyFolder(path.toStdString());
        if (c.refuse)
            f.channel.engine.RefuseFolderCreation(path.toStdString());
        if (!c.connected)
            f.core->OnDisconnect();
        // The spy is attached after the disconnect, so whatever that step may report is not
        // counted as a result of the path check.
        QSignalSpy messages(f.core.get(), &bc::ClientCore::SigMessage);
        f.core->OnCheckPath(path);
        ASSERT_EQ(messages.count(), c.message ? 1 : 0);
        // A case without a message passes a null pointer here, which fromLatin1 turns into a null
        // string. The text is compared only when a message is expected.
        const QString text = QString::fromLatin1(c.message);
        if (c.message) {
            // The folder is filled in just for texts with a place marker, since QString::arg
            // prints a warning when there is none to replace.
            EXPECT_EQ(MessageText(messages, 0), text.contains(QLatin1String("%1")) ? text.arg(path) : text);
        }
        if (c.connected && !c.refuse && !path.isEmpty()) {
            EXPECT_TRUE(QDir(path).exists());
        }
    }
}

TEST(RecordFolders, MetaclipFolderIsNormalisedAsText)
{
    recordtest::RecorderArea f;
    // A server path: never looked up here, refused by the server.
    f.channel.engine.RefuseFolderCreation("D:/clips/out/");
    QSignalSpy messages(&f.context.notices, &bc::ChannelNotices::SigMessage);
    QString folder;
    // Backslashes become slashes and a closing slash is added, without a look at this machine's
    // disk. The out parameter holds the normalised folder even though the call returns false, and
    // the message names that form.
    EXPECT_FALSE(f.recorder.CheckMetaclipFolder(QStringLiteral("D:\\clips\\out"), folder));
    EXPECT_EQ(folder, QStringLiteral("D:/clips/out/"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0), QStringLiteral("Cannot create folder \"D:/clips/out/\"."));
    // The search text ends with the closing quote of the path, so it matches requests for exactly
    // this folder and not for one below it.
    EXPECT_EQ(f.Requests("/clips/out/\"").size(), 2u);  // the check, then the creation

    // The folder exists, but here it must also be writable, because a meta clip file is to go into
    // it. The message therefore speaks of writing and not of creating.
    f.channel.engine.SetReadOnlyFolder(f.Folder().toStdString());
    messages.clear();
    EXPECT_FALSE(f.recorder.CheckMetaclipFolder(f.Folder(), folder));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0), QStringLiteral("Cannot write to folder \"%1\".").arg(f.Folder()));

    // A folder on a server the engine reaches (nothing is created here).
    f.channel.engine.AddServerFolder("\\\\server/share/x/");
    // The two leading backslashes of a share are kept and the others are turned, so
    // \\server\share\x becomes \\server/share/x/. Turning the first two as well would give a path
    // that differs from the folder registered with the engine.
    const QString unc = QStringLiteral("\\\\server\\share\\x");
    EXPECT_TRUE(f.recorder.CheckMetaclipFolder(unc, folder));
    EXPECT_EQ(folder, QStringLiteral("\\\\server/share/x/"));
}

TEST(RecordFolders, ProxyFoldersOnlyForNamedFiles)
{
    recordtest::RecorderArea f;
    f.context.settings.mProxy.mEnabled = true;
    f.context.recordClip.SetVideoNames(QStringList());
    // Connecting has already sent requests, so the test compares the number before and after
    // instead of expecting zero. With the proxy enabled but no video name there is no folder to
    // derive, and nothing may be sent.
    const size_t before = f.channel.engine.Requests().size();
    f.recorder.EnsureProxyFolders();
    EXPECT_EQ(f.channel.engine.Requests().size(), before);

    // The folder is taken from the file name: proxies/clip.mxf asks for "proxies", which does not
    // exist yet. Once it has been made, the proxy option is left as it is.
    const QString sub = f.Folder() + QStringLiteral("proxies");
    f.context.recordClip.SetVideoNames(QStringList(sub + QStringLiteral("/clip.mxf")));
    f.recorder.EnsureProxyFolders();
    EXPECT_TRUE(QDir(sub).exists());
    EXPECT_TRUE(f.Requests("#COMMAND=option proxy=").empty());

    // A new folder name is needed here, since "proxies" exists by now and would pass. When the
    // folder cannot be made, one proxy option with -1 goes out, the same request that a record
    // without a proxy sends further down.
    f.channel.engine.RefuseFolderCreation((sub + QStringLiteral("2")).toStdString());
    f.context.recordClip.SetVideoNames(QStringList(sub + QStringLiteral("2/clip.mxf")));
    f.recorder.EnsureProxyFolders();
    EXPECT_EQ(f.Requests("#COMMAND=option proxy=[-1]").size(), 1u);
}

TEST(RecordFolders, ClipScanKeepsNamesAndWarnsOnceAboutSilentAudio)
{
    recordtest::RecorderArea f;
    bc::ClipParameter clip;
    const QString missing = f.Folder() + QStringLiteral("missing.mxf");
    clip.SetVideoNames(QStringList(missing));
    clip.mVideoEnabled = true;
    // With false as the second argument, a missing file is reported through the return value and
    // mVideoPresent, while its name stays in the clip. The clip counts as scanned even though
    // nothing was found.
    EXPECT_FALSE(f.recorder.UpdateClipFiles(clip, false, 0));
    EXPECT_FALSE(clip.mVideoPresent);
    EXPECT_EQ(clip.GetVideoName(0), missing);
    EXPECT_TRUE(clip.mScanned);
    // The same scan with true drops the name of the missing file, which leaves the list empty.
    EXPECT_FALSE(f.recorder.UpdateClipFiles(clip, true, 0));
    EXPECT_TRUE(clip.mVideoNames.isEmpty());

    // Outputs 0 and 1 active, only output 1 routed: one message.
    f.Touch("sound.wav");
    bc::ClipParameter audio;
    audio.mAudioNames = QStringList(Q(f.dir.File("sound.wav")));
    audio.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
    // The mask has one bit for each output: 0x3 sets bits 0 and 1. The one route added leads from
    // input 1 to output 1, so output 0 is active with nothing feeding it, and that is what the
    // scan warns about.
    audio.mAudioRouting.SetActiveOutputMask(0x3);
    audio.mAudioRouting.AddRouting(1, 1, 0.0);
    QSignalSpy messages(&f.context.notices, &bc::ChannelNotices::SigMessage);
    f.recorder.UpdateClipFiles(audio, false, 0);
    ASSERT_EQ(messages.count(), 1);
    // The first index picks the emission and the second its first argument, which travels as a
    // QVariant and has to be unpacked to the dialog type before its caption can be read.
    const auto message = messages.at(0).at(0).value<QemCore::MessageDialogHelper>();
    EXPECT_EQ(message.GetCaption(), "Silent audio");
}

}  // namespace

// ---- Record clip preparation

namespace {

// The test engine's formats: 0 "mxf" (broadcast, audio in the video file),
// 1 "wav" (audio), 2 "dpx" (an image sequence without the broadcast flag).
bc::RecordSettings RecordIn(ClientCore& core, const char* video, const char* audio, int pixelType)
{
    bc::RecordSettings record(1);
    // Formats and rasters are copied from the core, so the core must already be connected. The
    // raster list needs at least two entries, because the second one is picked.
    core.Omek().GetFileFormatListCopy(record.mFileFormats);
    record.SetRasterList(core.GetRasterList());
    record.SetRaster(core.GetRasterList().rasters.at(1));
    record.mVideoFormat = QString::fromLatin1(video);
    record.mAudioFormat = QString::fromLatin1(audio);
    // Codec and type both get the same number, so a test names one pixel type and the two settings
    // cannot disagree.
    record.mVideoCodec = pixelType;
    record.mVideoType = pixelType;
    record.mAudioBits = bc::RecordSettings::Bits24;  // what the formats' capabilities accept
    return record;
}

bc::ChannelSettings InputOf(ClientCore& core)
{
    // Works on a copy, so the core's own input settings stay as they are until a test assigns the
    // result. The raster 1080i50 carries 50 fields a second, which is why clips prepared with it
    // show 2 fields and 25 frames per second.
    bc::ChannelSettings input = Record::Settings(core).mInput;
    input.SetRasterList(core.GetRasterList());
    input.SetRaster(QStringLiteral("1080i50"));
    return input;
}

// Names the destinations and switches picture and sound on or off, but leaves the file names
// empty: PrepareRecordClip fills them in. Sound means outputs 0 and 1 active (0x3), no sound an
// empty mask.
bc::ClipParameter ClipTo(const QStringList& paths, const char* name, bool video, bool audio)
{
    bc::ClipParameter clip;
    clip.mRecordPaths = paths;
    clip.mRecordFileName = QString::fromLatin1(name);
    clip.mVideoEnabled = video;
    clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
    clip.mAudioRouting.SetActiveOutputMask(audio ? 0x3 : 0);
    return clip;
}

}  // namespace

TEST(RecordPreparation, DestinationsAreCheckedMadeOrRefused)
{
    struct Case {
        const char* what;
        std::vector<std::string> paths;  // relative to the temporary folder; "-" for an empty entry
        bool readOnly;
        bool result;
        const char* message;  // %1: the first path in folder form
    };
    // None of these folders is made beforehand. "new/deeper" therefore needs two levels created,
    // and the empty entry comes second so that a valid one stands before it.
    const std::vector<Case> cases = {
        {"empty entry", {"a", "-"}, false, false, "No path defined.\nPlease check 'Destination' settings."},
        {"read-only", {"a"}, true, false, "Cannot write to folder \"%1\".\nPlease check 'Destination' settings."},
        {"missing is made", {"new/deeper"}, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder f;
        QStringList paths;
        for (const std::string& p : c.paths)
            paths.append(p == "-" ? QString() : f.Folder() + Q(p));
        // The engine is given the folder with its closing slash, the form that PrepareRecordClip
        // puts into the clip and into its messages.
        if (c.readOnly)
            f.channel.engine.SetReadOnlyFolder((paths.front() + QLatin1Char('/')).toStdString());
        bc::ClipParameter clip = ClipTo(paths, "Take", true, true);
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        const size_t before = f.channel.engine.Requests().size();
        EXPECT_EQ(f.core->PrepareRecordClip(clip, InputOf(*f.core), RecordIn(*f.core, "mxf", "mxf", 3), true),
                  c.result);
        ASSERT_EQ(messages.count(), c.message ? 1 : 0);
        if (c.message) {
            const QString text = QString::fromLatin1(c.message);
            EXPECT_EQ(MessageText(messages, 0),
                      text.contains(QLatin1String("%1")) ? text.arg(paths.front() + QLatin1Char('/')) : text);
        }
        // The valid entry "a" stands first, yet not a single request goes out. All destinations
        // must be tested for being empty before the first of them is sent to the engine, or
        // folders could be made for a record that is then refused.
        if (std::string(c.what) == "empty entry") {
            EXPECT_EQ(f.channel.engine.Requests().size(), before);
        }
        if (c.result) {
            EXPECT_TRUE(QDir(paths.front()).exists());
            // The destination in the clip gains its closing slash, while the test's own list still
            // has none. That is why a slash is added by hand here and in the file name on the next
            // line.
            EXPECT_EQ(clip.mRecordPaths.front(), paths.front() + QLatin1Char('/'));
            EXPECT_EQ(clip.GetVideoName(0), paths.front() + QStringLiteral("/Take001.mxf"));
        }
    }
}

TEST(RecordPreparation, EmptyNameBecomesNewClipUnlessANameMustBeEntered)
{
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        Recorder f;
        // The forced clip name is a setting of ingest, so the channel is put into an ingest mode
        // before the preparation.
        Record::Settings(*f.core).mMode = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
        Record::Settings(*f.core).mIngest.mForceEnteringClipName = force;
        bc::ClipParameter clip = ClipTo(QStringList(f.Folder()), "", true, false);
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        // With a forced name the preparation fails without a message, so a caller has to tell the
        // user itself. Without it, the empty name becomes NewClip in the clip.
        EXPECT_EQ(f.core->PrepareRecordClip(clip, InputOf(*f.core), RecordIn(*f.core, "mxf", "mxf", 3), true), !force);
        EXPECT_EQ(messages.count(), 0);
        if (!force) {
            EXPECT_EQ(clip.mRecordFileName, QStringLiteral("NewClip"));
        }
    }
}

TEST(RecordPreparation, FullCounterRetriesWithAMarkedName)
{
    Recorder f;
    // 999 clips of the name; none of the marked one.
    f.channel.engine.SetCommandWord("#COMMAND=scanclip", [](qemtest::EngineSession& session, const std::string& args) {
        // The mark can reach the engine as it is or escaped: \043 is the octal code of '#'. Both
        // spellings have to count as the marked name, or the retry would be answered with 999
        // again.
        const bool marked = args.find('#') != std::string::npos || args.find("\\043") != std::string::npos;
        session.Reply({marked ? "exists=1,count=0" : "exists=1,count=999"});
    });
    bc::ClipParameter clip = ClipTo(QStringList(f.Folder()), "Take", true, false);
    // Traced: "Take" is answered with 999, and the next number, 1000, no longer fits three digits.
    // The name becomes "Take#", the second count is 0, and the record gets number 1, so the file
    // is Take#001.mxf.
    EXPECT_TRUE(f.core->PrepareRecordClip(clip, InputOf(*f.core), RecordIn(*f.core, "mxf", "mxf", 3), true));
    EXPECT_EQ(clip.mRecordFileName, QStringLiteral("Take#"));
    EXPECT_EQ(clip.mFileNameCounter, 1);
    EXPECT_EQ(clip.GetVideoName(0), f.Folder() + QStringLiteral("Take#001.mxf"));
}

TEST(RecordPreparation, FileNamesByFormat)
{
    struct Case {
        const char* what;
        const char* video;
        const char* audio;
        int pixelType;
        const char* name;
        bool withVideo;
        const char* videoName;  // below the folder; "" for none
        const char* audioName;
    };
    // A sequence gets a folder named after the clip, and its sound file lies there beside the
    // frames. %07d stands for the frame number, so frame 12 of TakeA would be TakeA0000012.dpx.
    // After a final digit an underscore is put in: without it, the 1 of Take1 would run into the
    // frame number.
    const std::vector<Case> cases = {
        {"sequence, name ends in a digit", "dpx", "wav", 60, "Take1", true, "Take1/Take1_%07d.dpx", "Take1/Take1.wav"},
        {"sequence, name ends in a letter", "dpx", "wav", 60, "TakeA", true, "TakeA/TakeA%07d.dpx", "TakeA/TakeA.wav"},
        {"audio in the video file", "mxf", "mxf", 3, "Take", true, "Take.mxf", "Take.mxf"},
        {"audio only", "mxf", "wav", 3, "Take", false, "", "Take.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder f;
        // No prefix count: the names stay without counter.
        f.channel.engine.SetCommandWord("#COMMAND=scanclip", [](qemtest::EngineSession& session, const std::string&) {
            session.Fail(" no count");
        });
        bc::ClipParameter clip = ClipTo(QStringList(f.Folder()), c.name, c.withVideo, true);
        // Preparation must still succeed when the engine cannot count. The name is then used as
        // entered, so Take and not Take001.
        ASSERT_TRUE(f.core->PrepareRecordClip(clip, InputOf(*f.core), RecordIn(*f.core, c.video, c.audio, c.pixelType),
                                              true));
        // Looks at the first character of the expected name: an empty literal stands for a clip
        // without a video file.
        EXPECT_EQ(clip.GetVideoName(0), *c.videoName ? f.Folder() + QString::fromLatin1(c.videoName) : QString());
        EXPECT_EQ(clip.GetAudioName(0), f.Folder() + QString::fromLatin1(c.audioName));
        EXPECT_EQ(clip.mFields, 2);
        EXPECT_EQ(clip.mFrameRate, 25.0);
        // Without picture the record still needs a video format, and "black" with pixel type 0
        // replaces the mxf that was asked for. The sound then has a file of its own, so
        // mAudioWithVideo must be off.
        if (!c.withVideo) {
            EXPECT_EQ(clip.mVideoFormat, QStringLiteral("black"));
            EXPECT_EQ(clip.mPixelType, 0);
            EXPECT_FALSE(clip.mAudioWithVideo);
        }
    }
}

TEST(RecordPreparation, AvidDestinationRules)
{
    struct Case {
        const char* path;
        bool result;
    };
    // Both paths bring the same message, but the outcome differs: the INTERPLAY destination stops
    // the record, while for the plain folder the text is a warning and the preparation goes on.
    const std::vector<Case> cases = {{"INTERPLAY:/ws/clips/", false}, {"D:/clips/", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Recorder f;
        // The folder is registered as one that the engine reaches, so the path check passes and
        // the format rule decides the result.
        f.channel.engine.AddServerFolder(c.path);
        bc::ClipParameter clip = ClipTo(QStringList(QString::fromLatin1(c.path)), "Take", true, false);
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        EXPECT_EQ(f.core->PrepareRecordClip(clip, InputOf(*f.core), RecordIn(*f.core, "mxf", "mxf", 3), true),
                  c.result);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(MessageText(messages, 0),
                  QStringLiteral("The file format is not allowed for Avid workflow.\nPlease check 'FileFormat' setting."));
    }
}

// ---- Record activation, start and end

namespace {

// An ingest channel with an input signal, recording "Take" into the given
// folders in the broadcast format with its audio inside; metadata jobs go
// to the stand-in.
struct Ingest : Recorder {
    // Shared with the metadata handler. The fixture keeps its own pointer so that a test can read
    // the queries afterwards.
    std::shared_ptr<contentstandin::StandIn> standIn = std::make_shared<contentstandin::StandIn>();
    explicit Ingest(int destinations = 1)
    {
        // Index 1 counts as a valid input signal. The refusal test below replaces this reply with
        // index 5 to take the signal away.
        channel.engine.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        // A disk with room, whatever this machine's is.
        channel.engine.SetVolumeFigures(1000000, 9000000);
        bc::CoreSettings& settings = Record::Settings(*core);
        settings.mMode = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
        // Input and record settings are built from the core's format and raster lists. That works
        // here because the base fixture's constructor has already connected the core.
        settings.mInput = InputOf(*core);
        settings.mRecord = RecordIn(*core, "mxf", "mxf", 3);
        Record::Server(*core).mHostAddress = "127.0.0.1";
        bc::ClientCoreTestPeer::Recorder(*core).GetMetadataHandler().SetContentSystem(standIn);
        QStringList paths;
        for (int i = 0; i < destinations; ++i) {
            paths.append(Folder() + QStringLiteral("d%1").arg(i));
            QDir().mkpath(paths.back());
        }
        bc::ClipParameter& clip = Record::RecordClip(*core);
        // Replaces the whole clip, so the metadata has to be inserted afterwards; put in before,
        // it would be lost with the old clip.
        clip = ClipTo(paths, "Take", true, true);
        clip.mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("Evening news"));
    }
    // Paths in the order in which the handler holds its jobs. The list is not emptied between
    // takes, so a second take finds the jobs of the first one still in front of its own.
    QStringList JobPaths()
    {
        QStringList paths;
        for (const bc::MetadataJob& job : bc::ClientCoreTestPeer::Recorder(*core).GetMetadataHandler().GetJobs())
            paths.append(job.mPath);
        return paths;
    }
};

}  // namespace

TEST(RecordActivation, RefusalsBeforeTheEngineRecords)
{
    struct Case {
        const char* what;
        bool sameDestinations;
        bool signal;
        bool applying;
        const char* message;
    };
    // With equal destinations the signal is present, so the reason for the refusal is clear. The
    // last two cases differ in one flag alone: while settings are being applied, the missing
    // signal still refuses the record but raises no message.
    const std::vector<Case> cases = {
        {"same destinations", true, true, false, "Record not possible:\nYou have to select different destinations!"},
        {"no input signal", false, false, false, "No valid input signal.\nPlease check 'Input settings'."},
        {"no input signal while settings are applied", false, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ingest f(2);
        bc::ClipParameter& clip = Record::RecordClip(*f.core);
        // Two entries exist because the fixture was built with two destinations; the second is
        // made equal to the first.
        if (c.sameDestinations)
            clip.mRecordPaths[1] = clip.mRecordPaths[0];
        if (!c.signal)
            f.channel.engine.SetReply("#COMMAND=query videorasterpresent", {"index 5"});
        Record::SetApplying(*f.core, c.applying);
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        EXPECT_FALSE(f.core->ActivateRecord(-1, OmekTcType(6)));
        ASSERT_EQ(messages.count(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(MessageText(messages, 0), QString::fromLatin1(c.message));
        }
        // A refusal must leave nothing behind: no open clip in the worker, and no request for slot
        // 3 at the engine.
        EXPECT_FALSE(Record::ClipOpen(*f.core));
        EXPECT_FALSE(f.Has("#COMMAND=slot 3"));
    }
}

TEST(RecordActivation, ActivatedRecordIsLoadedAndStarted)
{
    Ingest f;
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    // Each message is added as a failure with its text, so an unexpected one can be read in the
    // log, which a bare count would not show.
    for (int i = 0; i < messages.count(); ++i)
        ADD_FAILURE() << MessageText(messages, i).toStdString();
    EXPECT_TRUE(Record::ClipOpen(*f.core));
    EXPECT_EQ(Record::RecordClip(*f.core).GetVideoName(0), f.Folder() + QStringLiteral("d0/Take001.mxf"));
    f.core->OnStartRecord();
    EXPECT_TRUE(f.core->IsRunning());
    EXPECT_EQ(f.Requests("vtrtc=").size(), 0u);  // no start timecode given
    // The first record has to end before the next activation, which needs the channel free for a
    // new clip.
    f.core->OnAbortRecord();

    // A started tape edit records from the tape's in point: 10 s at 25 fps.
    Record::SetTapeEditStarted(*f.core, 250);
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    // Traced: in point 250 at 25 frames per second is 10 seconds, written as hours, minutes,
    // seconds and frames in two digits each: 00 00 10 00. The count of one also covers the first
    // activation, which sent no such timecode.
    EXPECT_EQ(f.Requests("vtrtc=00001000").size(), 1u);
}

TEST(RecordEnd, FullStorageEndsTheRecordAtOnce)
{
    Ingest f;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    // The level is raised after the activation, so the clip is already open and the full disk is
    // met by OnStartRecord.
    Record::SetStorageWarnLevel(*f.core, 2);
    f.channel.engine.SetRecordedFrames({0});
    QSignalSpy finished(f.core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished));
    f.core->OnStartRecord();
    EXPECT_FALSE(f.core->IsRunning());
    EXPECT_EQ(finished.count(), 1);
    // The engine was not told to run at all, yet the finished signal came, so listeners learn that
    // the opened record is over.
    EXPECT_EQ(f.Count("#COMMAND=speed 1"), 0u);
}

TEST(RecordEnd, WaitsUntilTheFrameCounterSettles)
{
    struct Case {
        std::vector<int> readings;
        size_t sleeps;
        int frames;
    };
    // One wait lies between two readings, and two equal readings end it. 240, 248, 250, 250
    // therefore takes three waits. A counter that keeps moving is given up after ten waits of 200
    // ms, when the reading stands at 11. A reading of -1 ends it without a wait, and no clip is
    // handed on.
    const std::vector<Case> cases = {
        {{250, 250}, 1, 250},
        {{240, 248, 250, 250}, 3, 250},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 10, 11},  // ten readings (2 s), then it ends
        {{-1}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readings.size());
        Ingest f;
        ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
        f.core->OnStartRecord();
        // The readings are set after the start, and the sleeps are cleared just before the abort,
        // so the count below covers the end of the record and nothing earlier.
        f.channel.engine.SetRecordedFrames(c.readings);
        f.sleeps.clear();
        QSignalSpy finished(f.core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished));
        f.core->OnAbortRecord();
        EXPECT_EQ(std::count(f.sleeps.begin(), f.sleeps.end(), 200), static_cast<long>(c.sleeps));
        // Only written frames make a clip to hand on and files to describe.
        EXPECT_EQ(finished.count(), c.frames > 0 ? 1 : 0);
        // Two jobs for one destination: the video file and its meta clip.
        EXPECT_EQ(f.JobPaths().size(), c.frames > 0 ? 2 : 0);
        // The take is over; the channel's reopen has the next one ready.
        EXPECT_FALSE(f.core->IsRunning());
    }
}

TEST(RecordEnd, OneDestinationWritesItsMetaClipAndHandsTheClipToPlayout)
{
    Ingest f;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    f.core->OnStartRecord();
    f.channel.engine.SetRecordedFrames({250});
    QSignalSpy playout(f.core.get(), &ClientCore::SigPlayoutClipChanged);
    f.core->OnAbortRecord();
    const QString meta = f.Folder() + QStringLiteral("d0/Take001.zolt");
    EXPECT_TRUE(f.Has("#COMMAND=writeomc slot=3"));
    // The video file comes before its meta clip. Both share the counted name and differ in the
    // extension.
    EXPECT_EQ(f.JobPaths(), QStringList({f.Folder() + QStringLiteral("d0/Take001.mxf"), meta}));
    ASSERT_EQ(f.standIn->queries.size(), 2);
    EXPECT_EQ(f.standIn->queries.front().first, QStringLiteral("server-peer"));
    EXPECT_EQ(playout.count(), 1);
    // Playout is given the meta clip and not the mxf file, although the record itself wrote to the
    // mxf.
    EXPECT_EQ(Record::PlayoutClip(*f.core).GetVideoName(0), meta);
}

TEST(RecordEnd, ChunkNumbersReplaceTheChunkToken)
{
    Ingest f;
    // Chunking has to be set before the activation, because that is when the file name is built
    // and gets its %04v token.
    Record::Settings(*f.core).mIngest.mClipChunking.mMode = bc::ClipChunkingSettings::SplitOnFrameCount;
    Record::Settings(*f.core).mIngest.mClipChunking.mFrameCount = 250;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    EXPECT_EQ(Record::RecordClip(*f.core).GetVideoName(0), f.Folder() + QStringLiteral("d0/Take001_%04v.mxf"));
    f.core->OnStartRecord();
    f.channel.engine.SetRecordedFrames({250});
    // The token is filled with the current chunk in four digits, so 7 becomes 0007 in both job
    // paths. Ending the record then sets the chunk back to -1, and the next record cannot take
    // over the old number.
    Record::SetChunk(*f.core, 7);
    QSignalSpy playout(f.core.get(), &ClientCore::SigPlayoutClipChanged);
    f.core->OnAbortRecord();
    EXPECT_EQ(f.JobPaths(), QStringList({f.Folder() + QStringLiteral("d0/Take001_0007.mxf"),
                                         f.Folder() + QStringLiteral("d0/Take001_0007.zolt")}));
    EXPECT_EQ(Record::Chunk(*f.core), -1);
    EXPECT_EQ(playout.count(), 0);  // chunks are not played from the record
    // A chunk number below 1 names no finished chunk.
    bc::ClientCoreTestPeer::Recorder(*f.core).AddChunkMetadataJobs(0);
    EXPECT_EQ(f.JobPaths().size(), 2);
}

TEST(RecordEnd, AutoEditInListModeAddsTheClipToThePlaylist)
{
    // The list holds one planned item; the recording takes the place of the
    // current item only when that one was due offline, joins the list in
    // front of a current item otherwise, and at its end without one.
    const struct {
        const char* name;
        bool current;
        bool offline;
        QStringList names; // of the list afterwards
    } cases[] = {
        {"in front of the current item", true, false, {"Take", "first"}},
        {"in place of the current offline item", true, true, {"Take"}},
        {"appended without a current item", false, true, {"first", "Take"}},
        {"appended without a current item, online", false, false, {"first", "Take"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ingest f;
        // The combination of auto edit and list mode is what sends the finished clip into the
        // playlist.
        Record::Settings(*f.core).mMode = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeAutoEdit |
                                          ClientCore::ModeList;
        bc::ClipParameter first;
        first.mClipName = QStringLiteral("first");
        first.mVtrOffline = c.offline;
        // The last argument decides whether the planned item becomes the current one. The list has
        // no current item in the cases that expect the new clip at the end.
        Record::PlaylistOf(*f.core).InsertItem(first, 0, c.current);
        ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
        f.core->OnStartRecord();
        f.channel.engine.SetRecordedFrames({100});
        QSignalSpy finished(f.core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished));
        QSignalSpy playlist(f.core.get(), &ClientCore::SigPlaylistChanged);
        f.core->OnAbortRecord();
        // In this mode the clip goes into the playlist instead of being announced, so the finished
        // signal must stay silent.
        EXPECT_EQ(finished.count(), 0);
        // The insert, and the reopen's record clip written back to the list.
        EXPECT_GE(playlist.count(), 1);
        const bc::Playlist& list = Record::PlaylistOf(*f.core);
        QStringList names;
        for (int i = 0; i < list.GetCount(); ++i)
            names << (list.GetItem(i)->mRecordFileName == QLatin1String("Take") ? QStringLiteral("Take")
                                                                                : list.GetItem(i)->mClipName);
        EXPECT_EQ(names, c.names);
    }
}

// ---- Remote record end and slave record state

TEST(RecordRemoteEnd, MasterEndsWhenTheEngineHasFinished)
{
    Ingest f;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    f.core->OnStartRecord();
    f.channel.engine.SetRecordedFrames({100});
    QSignalSpy busy(f.core.get(), &ClientCore::SigBusy);
    QSignalSpy idle(f.core.get(), &ClientCore::SigIdle);
    // The ids differ, so the picture still moves. The engine's finished state alone must not end
    // the record, since frames would be cut off.
    Record::SetFrameIds(*f.core, 10, 9);
    f.channel.state = 6;  // finished
    f.core->CheckRecordEnd();  // still moving, not stalled
    EXPECT_TRUE(Record::ClipOpen(*f.core));
    // The frame ids are left at 10 and 9 by the test; the stalled flag is what lets this second
    // check end the record.
    Record::SetStalled(*f.core, 1);
    f.core->CheckRecordEnd();
    EXPECT_FALSE(f.core->IsRunning());
    // One busy and one idle signal over both checks together: the check that left the record
    // running adds none.
    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(idle.count(), 1);
}

TEST(RecordRemoteEnd, SlaveFollowsThePresetWhileFramesMove)
{
    Ingest f;
    Record::Settings(*f.core).mMode = ClientCore::ModeIngest | ClientCore::ModeSlave | ClientCore::ModeClip;
    // The test makes no call to OnStartRecord in slave mode. The first CheckRecordEnd below finds
    // preset 2 at the engine and puts the channel into the running state itself.
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    f.channel.engine.SetRecordedFrames({100});
    // One answer for each of the three checks below: 2 starts the record, and the two zeros that
    // follow leave the decision to the frame ids.
    f.channel.engine.SetSlaveRecPresets({2, 0, 0});
    QSignalSpy state(f.core.get(), &ClientCore::SigState);
    f.core->CheckRecordEnd();
    EXPECT_TRUE(f.core->IsRunning());
    EXPECT_EQ(Record::SlaveRecPreset(*f.core), 2);
    // The preset has dropped, but frames still arrive: recording goes on.
    Record::SetFrameIds(*f.core, 20, 19);
    f.core->CheckRecordEnd();
    EXPECT_TRUE(f.core->IsRunning());
    EXPECT_TRUE(Record::ClipOpen(*f.core));
    // The frame id stands still: the record ends.
    Record::SetFrameIds(*f.core, 20, 20);
    f.sleeps.clear();
    f.core->CheckRecordEnd();
    EXPECT_FALSE(f.core->IsRunning());
    // The slave waits one second, once, on its way to the end. The sleeps were cleared before this
    // check, so earlier waits do not count.
    EXPECT_EQ(std::count(f.sleeps.begin(), f.sleeps.end(), 1000), 1);
}

TEST(RecordRemoteEnd, NothingOutsideIngest)
{
    Ingest f;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    f.core->OnStartRecord();
    // Started as an ingest record and then switched to playout, with a finished and stalled
    // engine: everything that would end a record in ingest. The check must return before it asks
    // the engine anything. The clip is still open on the second pass because the first one left it
    // alone.
    for (bc::Mode_t remote : {bc::Mode_t(ClientCore::ModeMaster), bc::Mode_t(ClientCore::ModeSlave)}) {
        Record::Settings(*f.core).mMode = ClientCore::ModePlayOut | remote;
        f.channel.state = 6;  // finished
        Record::SetStalled(*f.core, 1);
        const size_t before = f.channel.engine.Requests().size();
        f.core->CheckRecordEnd();
        EXPECT_EQ(f.channel.engine.Requests().size(), before);
        EXPECT_TRUE(Record::ClipOpen(*f.core));
    }
}

// ---- Record proxy

TEST(RecordProxy, EffectsCarryTheBurnInAndTheResize)
{
    struct Case {
        int height;
        bool burnIn;
        const char* resize;  // nullptr: no resize effect
    };
    // The scale is the proxy's height over 480: 240 gives 0.5 and 720 gives 1.5. At 480 it would
    // be 1, and the resize effect is left out.
    const std::vector<Case> cases = {{240, false, "yscale=0.5"}, {480, true, nullptr}, {720, false, "yscale=1.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        channelareastest::Areas f;
        bc::ProxySettings& proxy = f.context.settings.mProxy;
        proxy.mVideoSizeX = 640;
        proxy.mVideoSizeY = c.height;
        proxy.mBurnInEnabled = c.burnIn;
        const bc::SyncEffectList effects = f.recorder.BuildProxyEffects();
        // The burn-in effect is present in all three cases and comes first. When burn-in is off,
        // its text is empty, so the position of the resize effect does not depend on that setting.
        ASSERT_EQ(effects.size(), c.resize ? 2u : 1u);
        EXPECT_EQ(effects[0].first, QStringLiteral("burninstr"));
        std::string escaped;
        // The expected text is escaped with the library's own function, so the check holds for
        // whatever characters the burn-in text contains.
        ASSERT_TRUE(OmekOptionEscapeToString(escaped, f.recorder.BuildBurnInText().toStdString()));
        EXPECT_EQ(effects[0].second, QStringLiteral("text=\"") + Q(escaped) + QLatin1Char('"'));
        if (!c.burnIn) {
            EXPECT_EQ(effects[0].second, QStringLiteral("text=\"\""));
        }
        if (c.resize) {
            EXPECT_EQ(effects[1].first, QStringLiteral("imageresize"));
            EXPECT_EQ(effects[1].second, QString::fromLatin1(c.resize));
        }
    }
}

TEST(RecordProxy, AudioOfTheProxy)
{
    struct Case {
        int format;
        int pair;
        std::uint32_t outputs;
        std::vector<std::pair<int, int>> routes;  // input, output
    };
    // The setting counts input pairs from 1: pair 3 means inputs 4 and 5, that is 2 * (3 - 1) and
    // the one after it, led to outputs 0 and 1. Zero means no pair of its own, so mask and routes
    // come from the record clip.
    const std::vector<Case> cases = {
        {3, 3, 0x3, {{4, 0}, {5, 1}}},
        {3, 1, 0x3, {{0, 0}, {1, 1}}},
        {3, 0, 0xF, {}},  // the record clip's routing
        {2, 3, 0x0, {}},                                // that format records no audio
    };
    for (const Case& c : cases) {
        // Joins format and pair into one number for the log: format 3 with pair 1 shows as 31.
        SCOPED_TRACE(c.format * 10 + c.pair);
        channelareastest::Areas f;
        bc::ProxySettings& proxy = f.context.settings.mProxy;
        proxy.mFileFormat = c.format;
        proxy.mAudioRouting = c.pair;
        bc::ClipParameter& record = f.context.recordClip;
        record.mAudioRouting = QemCore::AudioRoutingConfig(16, 16);
        record.mAudioRouting.SetActiveOutputMask(0xF);
        // A route from input 7 to output 3 matches none of the pairs in the table, so equality
        // further down can only come from taking over the record clip's routing.
        record.mAudioRouting.AddRouting(7, 3, 0.0);
        const bc::ClipParameter clip = f.recorder.BuildProxyClip(QStringList(QStringLiteral("/p/a.mp4")));
        EXPECT_EQ(clip.mAudioRouting.GetActiveOutputMask(), c.outputs);
        for (const auto& route : c.routes)
            EXPECT_TRUE(clip.mAudioRouting.RoutingExists(route.first, route.second)) << route.first;
        if (c.format != 2 && c.pair == 0) {
            EXPECT_EQ(clip.mAudioRouting, record.mAudioRouting);
        }
        EXPECT_EQ(clip.mAudioNames.isEmpty(), c.format == 2);
        EXPECT_EQ(clip.mVideoFormat, c.format == 2 ? QStringLiteral("MPEG") : QStringLiteral("ffmediamp4"));
        EXPECT_EQ(clip.mPixelType, 3);
    }
}

TEST(RecordProxy, AnExistingProxyWarnsAndTheRecordGoesOn)
{
    Ingest f;
    bc::ProxySettings& proxy = Record::Settings(*f.core).mProxy;
    proxy.mEnabled = true;
    proxy.mFileFormat = 3;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    // The path is known only after the activation has built it. It is kept so that the test can
    // put a file in exactly that place.
    const QStringList paths = Record::RecordClip(*f.core).mProxyPaths;
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(f.Count("#COMMAND=option proxy=[6]"), 1u);

    // The file is written after the activation, so the first setup went through and the second one
    // now finds the name taken.
    ASSERT_TRUE(qemtest::WriteFile(paths.front().toStdString(), "x"));
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    // The result is true although no proxy is made: a name already taken is a warning and must not
    // stop the main recording.
    EXPECT_TRUE(bc::ClientCoreTestPeer::Recorder(*f.core).SetupRecordProxy());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0),
              QStringLiteral("Cannot create proxy for record.\nFile \"%1\" already exists.").arg(paths.front()));
    // The path is dropped from the clip and the option is sent with -1, so neither the clip nor
    // the engine keeps pointing at the file that was there before.
    EXPECT_TRUE(Record::RecordClip(*f.core).mProxyPaths.isEmpty());
    EXPECT_EQ(f.Count("#COMMAND=option proxy=[-1]"), 1u);
}

TEST(RecordProxy, ChunkedRecordsHaveNoProxy)
{
    Ingest f;
    Record::Settings(*f.core).mProxy.mEnabled = true;
    // Set before the activation, which decides about the proxy. The proxy stays enabled in the
    // settings, so chunking alone is what switches it off here.
    Record::Settings(*f.core).mIngest.mClipChunking.mMode = bc::ClipChunkingSettings::SplitOnFrameCount;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    EXPECT_TRUE(Record::RecordClip(*f.core).mProxyPaths.isEmpty());
    EXPECT_EQ(f.Count("#COMMAND=option proxy=[6]"), 0u);
    // At least one, because the test does not fix how often the off request is sent.
    EXPECT_GE(f.Count("#COMMAND=option proxy=[-1]"), 1u);
}

// ---- The poll's record steps and a whole recording

TEST(RecordPoll, FullStorageEndsARunningRecord)
{
    Ingest f;
    ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
    f.core->OnStartRecord();
    ASSERT_TRUE(f.core->IsRunning());
    // The disk fills up after the start, unlike in the test above where the warning level stood
    // before it. Here the start succeeds and the next poll has to notice: one call is enough to
    // end the record and announce it.
    f.channel.engine.SetVolumeFigures(999999, 1);
    f.channel.engine.SetRecordedFrames({50});
    QSignalSpy finished(f.core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished));
    Access::Poll(*f.core);
    EXPECT_FALSE(f.core->IsRunning());
    EXPECT_EQ(finished.count(), 1);
}

TEST(RecordWhole, TwoDestinationsRecordedTwice)
{
    Ingest f(2);
    const QString d0 = f.Folder() + QStringLiteral("d0/");
    const QString d1 = f.Folder() + QStringLiteral("d1/");
    const std::vector<QString> takes = {QStringLiteral("Take001"), QStringLiteral("Take002")};
    // Grows over both takes and is not reset, because the handler still holds the jobs of the
    // first take when the second is checked.
    QStringList expectedJobs;
    for (const QString& take : takes) {
        SCOPED_TRACE(take.toStdString());
        ASSERT_TRUE(f.core->ActivateRecord(-1, OmekTcType(6)));
        // Index 1 is the second destination. It carries the same counted name as the first, so
        // both copies of a take stay paired.
        EXPECT_EQ(Record::RecordClip(*f.core).GetVideoName(1), d1 + take + QStringLiteral(".mxf"));
        f.core->OnStartRecord();
        ASSERT_TRUE(f.core->IsRunning());
        // Ten seconds at 25 frames per second: the engine writes the files.
        for (int frame = 0; frame <= 250; frame += 50) {
            f.channel.engine.SetTimeline({"position flatframe=" + std::to_string(frame) + ",field=1,clipid=7,frameid=" +
                                          std::to_string(frame) + ",stalled=0,depth=3,chunk=1,timecodeframe=0"});
            Access::Poll(*f.core);
        }
        ASSERT_TRUE(f.core->IsRunning());
        // The test writes the video files itself. They also make the first take visible to the
        // prefix count, which is how the second pass arrives at Take002.
        ASSERT_TRUE(qemtest::WriteFile((d0 + take + QStringLiteral(".mxf")).toStdString(), "x"));
        ASSERT_TRUE(qemtest::WriteFile((d1 + take + QStringLiteral(".mxf")).toStdString(), "x"));
        // The counter still rises from 248 to 250 and then repeats, so the end has to wait for the
        // last frames before it builds the clip.
        f.channel.engine.SetRecordedFrames({248, 250, 250});
        QSignalSpy finished(f.core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished));
        f.core->OnAbortRecord();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(f.core->IsRunning());
        for (const QString& folder : {d0, d1}) {
            // The test did not write these files, so their presence shows that the end of the
            // record had a meta clip made in both folders.
            EXPECT_TRUE(QFile::exists(folder + take + QStringLiteral(".zolt")));
            expectedJobs << folder + take + QStringLiteral(".mxf") << folder + take + QStringLiteral(".zolt");
        }
        EXPECT_EQ(f.JobPaths(), expectedJobs);
    }
    EXPECT_EQ(f.standIn->queries.size(), expectedJobs.size());
}
