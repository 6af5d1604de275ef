// Preset lists, GUI layout settings and the preset document: what they
// write, their readers' rules, and what a preset file does with bad input.

#include "broadcast/lib/values/ClientSettings.h"
#include "broadcast/lib/values/GuiLayoutSettings.h"
#include "broadcast/lib/values/PresetLists.h"

#include "platform/qemlog/LogCapture.h"

#include "testing/channel/SettingsTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace settingstest;
using bc::ClientSettings;
using bc::GuiLayoutSettings;

namespace {

// Lists the direct child elements in document order and skips text and comments, so a comparison
// with it checks presence, order and the absence of extras at once.
QStringList TagNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

// The list type cannot be deduced from the text, so callers name it. The root's own tag plays no
// part: the tests read both "<l>" and the "<r>" that Written produces.
template <typename List>
List ReadList(const QString& text)
{
    const QDomDocument document = Parse(text);
    List list;
    list.SetCurrent("stale");
    list.FromXml(document.documentElement());
    return list;
}

// Returns the raw bytes, so layout and version text can be checked as well as content. A file that
// cannot be opened looks like an empty one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Closes the file on return, before a test loads it. A failed open leaves this helper but not the
// calling test.
void Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The channel settings of a preset with the engine's rasters, so that an
// aspect read from its six-decimal text is exact again.
void AddRasters(ClientSettings& settings)
{
    // The loop runs over pointers because the raster list must reach the three channels inside the
    // settings, not copies of them.
    for (bc::ChannelSettings* channel :
         {&settings.mCore.mInput, &settings.mCore.mOutput, &settings.mCore.mPlayoutOutput})
        channel->SetRasterList(EngineRasters());
}

// Two presets compare equal member by member (the audio monitoring settings
// by their XML).
void ExpectSame(const ClientSettings& a, const ClientSettings& b)
{
    // EXPECT lets one run report each member that differs. A member added to ClientSettings is not
    // compared until it gets a line here.
    EXPECT_EQ(a.mGuiLayout, b.mGuiLayout);
    EXPECT_EQ(a.mCore, b.mCore);
    EXPECT_EQ(Written(a.mAudioMonitoring), Written(b.mAudioMonitoring));
    EXPECT_EQ(a.mIngestPresets, b.mIngestPresets);
    EXPECT_EQ(a.mPlayoutPresets, b.mPlayoutPresets);
    EXPECT_EQ(a.mTransformPresets, b.mTransformPresets);
    EXPECT_EQ(a.mIngestDestinationPresets, b.mIngestDestinationPresets);
    EXPECT_EQ(a.mTransformDestinationPresets, b.mTransformDestinationPresets);
    EXPECT_EQ(a.mIngestAudioRoutingPresets, b.mIngestAudioRoutingPresets);
    EXPECT_EQ(a.mPlayoutAudioRoutingPresets, b.mPlayoutAudioRoutingPresets);
    EXPECT_EQ(a.mTransformAudioRoutingPresets, b.mTransformAudioRoutingPresets);
    EXPECT_EQ(a.mPlayoutTimecodeMode, b.mPlayoutTimecodeMode);
    EXPECT_EQ(a.mPlayoutVtrTimecodeMode, b.mPlayoutVtrTimecodeMode);
    EXPECT_EQ(a.mIngestTimecodeMode, b.mIngestTimecodeMode);
    EXPECT_EQ(a.mIngestVtrTimecodeMode, b.mIngestVtrTimecodeMode);
}

// A preset document as a user's file holds it, written from the document's
// layout: the root's children out of their usual order, a second "gui" that
// is ignored, and lists in "presets".
const char kPresetFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ostrelpreset version=\"3.3.0.0\">\n"
    "  <presets>\n"
    "    <playout>\n"
    "      <preset name=\"late\"><channel><raster>PAL</raster></channel></preset>\n"
    "      <current>late</current>\n"
    "    </playout>\n"
    "    <ingestDestination>\n"
    "      <preset name=\"d\"><path>/a</path><path></path><path>/c</path><filename>%n</filename></preset>\n"
    "      <current>missing</current>\n"
    "    </ingestDestination>\n"
    "  </presets>\n"
    "  <timecodeconverter>\n"
    "    <playout>frames</playout>\n"
    "    <playoutvtr>Frames</playoutvtr>\n"
    "    <ingest>FRAMES</ingest>\n"
    "    <ingestvtr></ingestvtr>\n"
    "  </timecodeconverter>\n"
    "  <gui><mainwindow><height>800</height></mainwindow></gui>\n"
    "  <gui><mainwindow><height>900</height></mainwindow></gui>\n"
    "  <core><generictcoffset>250</generictcoffset></core>\n"
    "</ostrelpreset>\n";

}  // namespace

// --- Preset lists ------------------------------------------------------------------------------

TEST(PresetListTest, WritesSortedPresetsThenCurrentAndReadsThemBack)
{
    // The presets go in as b, a, B and come out as B, a, b: sorting is by character code, where
    // capitals precede small letters. "B" and "b" stay two separate presets.
    bc::PresetListIngestDestination list;
    bc::DestinationSettings b;
    b.mPaths = QStringList{"/b"};
    bc::DestinationSettings a;
    // The empty path in the middle must survive as an empty element. Dropping it would move "/a3"
    // from the third place to the second.
    a.mPaths = QStringList{"/a1", "", "/a3"};
    a.mFilename = "clip";
    list.mPresets.insert("b", b);
    list.mPresets.insert("a", a);
    list.mPresets.insert("B", b);
    // Comes after the inserts, since a name that is not yet in the list is not accepted as
    // current.
    list.SetCurrent("b");
    const QString text = Written(list);
    EXPECT_EQ(text, QString("<r><preset name=\"B\"><path>/b</path><filename></filename></preset>"
                            "<preset name=\"a\"><path>/a1</path><path></path><path>/a3</path>"
                            "<filename>clip</filename></preset>"
                            "<preset name=\"b\"><path>/b</path><filename></filename></preset>"
                            "<current>b</current></r>"));
    const auto read = ReadList<bc::PresetListIngestDestination>(text);
    EXPECT_EQ(read, list);
    EXPECT_EQ(read.GetNames(), (QStringList{"B", "a", "b"}));
    EXPECT_EQ(read.mPresets.value("a").mPaths, (QStringList{"/a1", "", "/a3"}));

    // A list without presets still writes its current element, so an empty list can be told from
    // one that is absent.
    EXPECT_EQ(Written(bc::PresetListPlayout()), QString("<r><current></current></r>"));
}

TEST(PresetListTest, ReaderRules)
{
    // The second preset of the same name replaces the first, so names stay unique. A preset
    // without a name attribute is kept under the empty name. A current that names no preset, as
    // "b" beside a lone "a", becomes none, and so does a missing one. Elements with other tags are
    // skipped, even if they have a name.
    const struct {
        const char* xml;
        QStringList names;
        const char* current;
    } cases[] = {
        {"<l><current/></l>", {}, ""},
        {"<l><preset name='x'/><preset name='x'><path>/second</path></preset><current>x</current></l>", {"x"}, "x"},
        {"<l><preset><path>/p</path></preset><current></current></l>", {""}, ""},
        {"<l><preset name='a'/><current>b</current></l>", {"a"}, ""},
        {"<l><current>a</current></l>", {}, ""},
        {"<l><preset name='a'/></l>", {"a"}, ""},
        {"<l><other name='o'/><preset name='a'/><current>a</current></l>", {"a"}, "a"},
    };
    for (const auto& c : cases) {
        const auto list = ReadList<bc::PresetListIngestDestination>(c.xml);
        EXPECT_EQ(list.GetNames(), c.names) << c.xml;
        // A null and an empty QString compare equal, so "" stands for no current preset in either
        // form.
        EXPECT_EQ(list.GetCurrent(), QString(c.current)) << c.xml;
    }
    // The table compares names alone; here the content shows which of the duplicates was kept.
    const auto twice = ReadList<bc::PresetListIngestDestination>(
        "<l><preset name='x'/><preset name='x'><path>/second</path></preset></l>");
    EXPECT_EQ(twice.mPresets.value("x").mPaths, QStringList{"/second"});

    bc::PresetListIngestDestination empty;
    // Reading from a null element must work and finds no presets.
    empty.FromXml(QDomElement());
    EXPECT_TRUE(empty.GetNames().isEmpty());
}

TEST(PresetListTest, SetCurrentTakesOnlyKnownNamesOrNone)
{
    bc::PresetListPlayout list;
    list.mPresets.insert("a", bc::ChannelSettings());
    list.SetCurrent("a");
    // Names are case sensitive, so "A" is unknown. An unknown name leaves the current one in
    // place; it does not clear it.
    list.SetCurrent("A");
    EXPECT_EQ(list.GetCurrent(), QString("a"));
    // The empty name is accepted although no preset has it, and is the way to have no current
    // preset.
    list.SetCurrent("");
    EXPECT_EQ(list.GetCurrent(), QString(""));
}

TEST(PresetListTest, ValuesOfEachKindStartFromTheirDefaults)
{
    // Without "record" a transform preset is of the transcode kind, an
    // ingest preset of the record kind; without "channel" the channel half
    // is the factory one.
    const char* xml = "<l><preset name='p'><channel><raster>PAL</raster></channel></preset></l>";
    // Both lists read the same text, so a difference in the record half can come only from the
    // list's type.
    const auto transform = ReadList<bc::PresetListTransform>(xml);
    const auto ingest = ReadList<bc::PresetListIngest>(xml);
    EXPECT_EQ(transform.mPresets.value("p").mRecord.mKind, bc::RecordSettings::Transcode);
    // Compares the whole record half, not just its kind: it must equal one constructed as
    // Transcode.
    EXPECT_EQ(transform.mPresets.value("p").mRecord, bc::RecordSettings(bc::RecordSettings::Transcode));
    EXPECT_EQ(ingest.mPresets.value("p").mRecord.mKind, bc::RecordSettings::Record);
    EXPECT_EQ(transform.mPresets.value("p").mChannel.GetRaster(), QString("PAL"));
    const auto bare = ReadList<bc::PresetListPlayout>("<l><preset name='p'/></l>");
    EXPECT_EQ(bare.mPresets.value("p"), bc::ChannelSettings());

    const auto routing = ReadList<bc::PresetListAudioRouting>("<l><preset name='r'/></l>");
    // Stops the test if the preset is missing, because find would then return the end iterator,
    // which must not be dereferenced below.
    ASSERT_TRUE(routing.mPresets.contains("r"));
    EXPECT_EQ(routing.mPresets.find("r")->GetInputSize(), 0);
    EXPECT_EQ(routing.mPresets.find("r")->GetOutputSize(), 16);

    // A routing preset writes its configuration into the preset element.
    bc::PresetListAudioRouting routes;
    // Two inputs and four outputs differ from the 0 and 16 of a bare preset, so the round trip
    // cannot succeed by falling back to defaults.
    routes.mPresets.insert("r", QemCore::AudioRoutingConfig(2, 4));
    const QDomDocument written = Parse(Written(routes));
    const QDomElement preset = written.documentElement().firstChildElement("preset");
    // The size sits on the preset element itself, beside its name, and not on a nested element.
    EXPECT_EQ(preset.attribute("inputsize"), QString("2"));
    EXPECT_EQ(ReadList<bc::PresetListAudioRouting>(Written(routes)), routes);
}

// --- GUI layout --------------------------------------------------------------------------------

TEST(GuiLayoutSettingsTest, FactoryElement)
{
    const QDomDocument document = Parse(Written(GuiLayoutSettings()));
    const QDomElement gui = document.documentElement();
    // The joined names fix the order of the sections as well as their presence.
    EXPECT_EQ(TagNames(gui).join(','), QString("foldwidgets,mainwindow,splitter,secondaryworkspace,editor_type,"
                                                 "playlist_view_mode,last_directories,timecodeeditframe"));
    const QDomElement fold = gui.firstChildElement("foldwidgets");
    EXPECT_EQ(TagNames(fold).size(), 13);
    // A pane without a "folded" child would give an empty text here and fail, so this also checks
    // that the value is written out for each pane.
    for (QDomElement pane = fold.firstChildElement(); !pane.isNull(); pane = pane.nextSiblingElement())
        EXPECT_EQ(pane.firstChildElement("folded").text(), QString("true")) << pane.tagName().toStdString();
    EXPECT_EQ(TagNames(fold).first(), QString("inputselect"));
    EXPECT_EQ(TagNames(fold).last(), QString("extmetadata"));
    EXPECT_EQ(Text(gui.firstChildElement("mainwindow")),
              QString("<mainwindow><height>697</height><width>681</width><state>0</state>"
                      "<position><x>100</x><y>100</y></position></mainwindow>"));
    EXPECT_EQ(Text(gui.firstChildElement("secondaryworkspace")),
              QString("<secondaryworkspace><open>false</open><delta>695</delta></secondaryworkspace>"));
    EXPECT_EQ(gui.firstChildElement("editor_type").text(), QString("Audio monitoring tool"));
    EXPECT_EQ(gui.firstChildElement("playlist_view_mode").text(), QString("thumbnails"));
    // No folder is remembered yet, but the element is written all the same, without children.
    EXPECT_EQ(Text(gui.firstChildElement("last_directories")), QString("<last_directories/>"));
    EXPECT_EQ(Text(gui.firstChildElement("timecodeeditframe")),
              QString("<timecodeeditframe><positiontype>position</positiontype><donetype>done</donetype>"
                      "<todotype>todo</todotype></timecodeeditframe>"));
    // Closes the circle: the factory text must read back to the factory settings, so writer and
    // reader agree on names and value texts.
    EXPECT_EQ(Read<GuiLayoutSettings>(Text(gui)), GuiLayoutSettings());
}

TEST(GuiLayoutSettingsTest, ReaderRules)
{
    GuiLayoutSettings defaults;
    // Differs from the factory value, which is folded. The "<gui/>" row can thus show that missing
    // elements take the defaults passed to the reader and not the factory's.
    defaults.mFolded[3] = false;
    // Values fall back one by one: height "abc" gives 697 while width 800 beside it is taken. The
    // two modes differ from that: an unknown text does not give the default but one fixed value,
    // so "Audio" means the playlist editor and "List view" the thumbnail view. The list view is
    // stored as "text". Index 3 of the folded flags is "outputselect", index 0 "inputselect".
    const struct {
        const char* xml;
        // A std::function can hold the first row's lambda, which captures the local defaults; a
        // plain function pointer could not.
        std::function<bool(const GuiLayoutSettings&)> check;
    } cases[] = {
        {"<gui/>", [&](const GuiLayoutSettings& s) { return s == defaults; }},
        {"<gui><mainwindow><height>abc</height><width>800</width></mainwindow></gui>",
         [](const GuiLayoutSettings& s) { return s.mMainWindowHeight == 697 && s.mMainWindowWidth == 800; }},
        {"<gui><foldwidgets><outputselect><folded>true</folded></outputselect><inputselect/></foldwidgets></gui>",
         [](const GuiLayoutSettings& s) { return s.mFolded[3] && s.mFolded[0]; }},
        {"<gui><editor_type>Audio</editor_type></gui>",
         [](const GuiLayoutSettings& s) { return s.mEditorType == GuiLayoutSettings::PlaylistEditor; }},
        {"<gui><editor_type>Audio monitoring tool</editor_type></gui>",
         [](const GuiLayoutSettings& s) { return s.mEditorType == GuiLayoutSettings::AudioMonitoringTool; }},
        {"<gui><playlist_view_mode>text</playlist_view_mode></gui>",
         [](const GuiLayoutSettings& s) { return s.mPlaylistViewMode == GuiLayoutSettings::ListView; }},
        {"<gui><playlist_view_mode>List view</playlist_view_mode></gui>",
         [](const GuiLayoutSettings& s) { return s.mPlaylistViewMode == GuiLayoutSettings::ThumbnailView; }},
        {"<gui><last_directories><transcodelist_open_save>/x</transcodelist_open_save>"
         "<transocdelist_open_save>C:/lists/a.tl</transocdelist_open_save></last_directories></gui>",
         [](const GuiLayoutSettings& s) {
             // One entry out of two: the reader knows the element "transocdelist_open_save",
             // spelled in just this way, and ignores the other. The path comes back with its file
             // name, so reading does not reduce it to a folder.
             return s.mLastDirectories.size() == 1 &&
                    s.mLastDirectories.value(GuiLayoutSettings::TranscodeListOpenSave) == "C:/lists/a.tl";
         }},
        {"<gui><splitter><state/></splitter><timecodeeditframe><donetype>d</donetype></timecodeeditframe></gui>",
         [](const GuiLayoutSettings& s) { return s.mSplitterState.isEmpty() && s.mDoneType == "d" &&
                                                 s.mTodoType == "todo"; }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.check(Read(c.xml, defaults))) << c.xml;
}

TEST(GuiLayoutSettingsTest, LastDirectoriesAreWrittenAsFolders)
{
    // A path that ends in a separator is returned as it is, backslashes included. Otherwise the
    // last part is cut off and backslashes become slashes: "C:\clips\a.mxf" gives "C:/clips/". The
    // two leading backslashes of a network path are kept, so "\\server\share\a.mxf" gives
    // "\\server/share/".
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:/clips/", "C:/clips/"},        {"C:/clips/a.mxf", "C:/clips/"}, {"C:\\clips\\a.mxf", "C:/clips/"},
        {"C:\\clips\\", "C:\\clips\\"},    {"", ""},                        {"a.mxf", "a.mxf/"},
        {"\\\\server\\share\\a.mxf", "\\\\server/share/"},                  {"/media/x", "/media/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuiLayoutSettings::FolderOf(c.path), QString(c.folder)) << c.path;

    GuiLayoutSettings settings;
    // Set first but written second: the order of the elements does not follow the order of the
    // assignments. The entry with an empty path is still written, as an empty element.
    settings.mLastDirectories[GuiLayoutSettings::PresetLoadSave] = "C:/clips/a.mxf";
    settings.mLastDirectories[GuiLayoutSettings::VideoPathPlayout] = "";
    const QDomDocument document = Parse(Written(settings));
    EXPECT_EQ(Text(document.documentElement().firstChildElement("last_directories")).toStdString(),
              "<last_directories><video_path_playout/>"
              "<preset_load_save>C:/clips/</preset_load_save></last_directories>");
}

// --- Preset document ---------------------------------------------------------------------------

TEST(PresetDocumentTest, FactorySettingsFile)
{
    // Removes the folder with its files when the test ends, also after a failed assertion.
    QTemporaryDir dir;
    const QString path = dir.filePath("factory.vprst");
    ASSERT_TRUE(bc::ClientSettingsFile().Save(path, ClientSettings()));
    const QByteArray bytes = Contents(path);
    // Like a playlist file, the preset starts at its root, without an XML declaration. A user's
    // file may have one, as kPresetFile does.
    EXPECT_TRUE(bytes.startsWith("<ostrelpreset version=\"3.3.0.0\">\n  <gui>\n")) << bytes.left(80).data();

    const QDomDocument document = Parse(QString::fromUtf8(bytes));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(TagNames(root).join(','), QString("gui,core,audiomonitoring,timecodeconverter,presets"));
    EXPECT_EQ(Text(root.firstChildElement("timecodeconverter")),
              QString("<timecodeconverter><playout>timecode</playout><playoutvtr>timecode</playoutvtr>"
                      "<ingest>timecode</ingest><ingestvtr>timecode</ingestvtr></timecodeconverter>"));
    const QDomElement presets = root.firstChildElement("presets");
    EXPECT_EQ(TagNames(presets).join(','),
              QString("ingest,playout,transform,ingestDestination,transformDestination,ingestAudioRouting,"
                      "playoutAudioRouting,transformAudioRouting"));
    // The eight lists have no presets, so just the current element is left in each.
    for (QDomElement list = presets.firstChildElement(); !list.isNull(); list = list.nextSiblingElement())
        EXPECT_EQ(TagNames(list), QStringList{"current"});

    ClientSettings read;
    // The factory mode is 1, written as "timecode". Starting from 0 proves that the load really
    // sets the member.
    read.mIngestTimecodeMode = 0;
    // A named object, because the version is asked of the same file object that did the loading.
    bc::ClientSettingsFile file;
    ASSERT_TRUE(file.Load(path, read));
    EXPECT_EQ(file.GetVersion(), QString("3.3.0.0"));
    ClientSettings factory;
    AddRasters(read);
    AddRasters(factory);
    ExpectSame(read, factory);
}

TEST(PresetDocumentTest, UserFileIsReadByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("user.vprst");
    // The sections stand in a different order than Save writes them, so this load passes only if
    // they are looked up by name.
    Put(path, kPresetFile);
    ClientSettings read;
    ASSERT_TRUE(bc::ClientSettingsFile().Load(path, read));
    EXPECT_EQ(read.mGuiLayout.mMainWindowHeight, 800);  // the first "gui"
    EXPECT_EQ(read.mCore.mGenericTcOffset, 250);
    // Only the key text "frames" is 0.
    EXPECT_EQ(read.mPlayoutTimecodeMode, 0);
    // "Frames", "FRAMES" and an element that is present but empty all give 1. A missing element is
    // another case: it takes the mode of the defaults.
    EXPECT_EQ(read.mPlayoutVtrTimecodeMode, 1);
    EXPECT_EQ(read.mIngestTimecodeMode, 1);
    EXPECT_EQ(read.mIngestVtrTimecodeMode, 1);
    EXPECT_EQ(read.mPlayoutPresets.GetNames(), QStringList{"late"});
    // The current name is accepted because the list holds a preset "late".
    EXPECT_EQ(read.mPlayoutPresets.GetCurrent(), QString("late"));
    // The empty path keeps its place between the other two, as in the list's own round trip.
    EXPECT_EQ(read.mIngestDestinationPresets.mPresets.value("d").mPaths, (QStringList{"/a", "", "/c"}));
    // The file names "missing", but the list holds only "d", so no preset is current.
    EXPECT_EQ(read.mIngestDestinationPresets.GetCurrent(), QString(""));
}

TEST(PresetDocumentTest, PresentListsReplaceOthersKeepTheDefaults)
{
    // Each default differs from the factory settings, so the checks can tell a value taken from
    // this object from one that was simply reset.
    ClientSettings defaults;
    defaults.mIngestPresets.mPresets.insert("kept", bc::ChannelRecordSettings());
    defaults.mPlayoutPresets.mPresets.insert("replaced", bc::ChannelSettings());
    defaults.mIngestTimecodeMode = 0;
    const QDomDocument document =
        Parse("<ostrelpreset><presets><playout><preset name='new'/></playout></presets>"
              "<timecodeconverter><playout>frames</playout></timecodeconverter></ostrelpreset>");
    ClientSettings read;
    // Lists are replaced whole, not merged: "playout" is in the document, so the default
    // "replaced" is gone, while the absent "ingest" list comes over from the defaults with "kept".
    read.FromXml(document.documentElement(), defaults);
    EXPECT_EQ(read.mPlayoutPresets.GetNames(), QStringList{"new"});
    EXPECT_EQ(read.mIngestPresets.GetNames(), QStringList{"kept"});
    EXPECT_EQ(read.mIngestTimecodeMode, 0);  // no "ingest": the defaults' mode
    EXPECT_EQ(read.mPlayoutTimecodeMode, 0);

    ClientSettings root;
    // What the object held before the call does not count: with no section in the document the
    // mode becomes the 1 of the defaults argument, not the 0 set here.
    root.mPlayoutTimecodeMode = 0;
    const QDomDocument bare = Parse("<ostrelpreset/>");
    root.FromXml(bare.documentElement(), ClientSettings());
    EXPECT_EQ(root.mPlayoutTimecodeMode, 1);
}

TEST(PresetDocumentTest, BadFilesLeaveSettingsAndFile)
{
    QTemporaryDir dir;
    ClientSettings settings;
    // A marker value: had a failed load reset the settings or read part of a file into them, 77
    // would be lost.
    settings.mCore.mGenericTcOffset = 77;
    // The first row is well-formed XML of another kind and is refused for its root tag, although
    // it holds a "gui" element that a preset has too. The other two rows do not get past the
    // parser.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* logged;
    } cases[] = {
        {"project.vprst", "<ostrelproject version=\"3.3.0.0\"><gui/></ostrelproject>", "No root tag found"},
        {"broken.vprst", "<ostrelpreset><gui></ostrelpreset>", "Parse error ("},
        {"empty.vprst", "", "Parse error ("},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        Put(path, c.bytes);
        // Created before the load and anew in each round, so the message found belongs to this
        // file.
        QemLog::Capture capture;
        ClientSettings read = settings;
        EXPECT_FALSE(bc::ClientSettingsFile().Load(path, read)) << c.name;
        EXPECT_EQ(read.mCore.mGenericTcOffset, 77) << c.name;
        EXPECT_TRUE(capture.HasPart(c.logged)) << c.name;
        // For a parse error the message must also name the file. The comparison goes through
        // std::string because comparing the char pointers would compare addresses.
        if (std::string(c.logged) != "No root tag found")
            EXPECT_TRUE(capture.HasPart(path.toStdString())) << c.name;
        // A failed load must not touch the file either; the user's bytes stay as they were.
        EXPECT_EQ(Contents(path), c.bytes) << c.name;
    }
    ClientSettings untouched = settings;
    // A file that does not exist is a failure as well, not an empty preset, and the settings again
    // stay as they were.
    EXPECT_FALSE(bc::ClientSettingsFile().Load(dir.filePath("none.vprst"), untouched));
    EXPECT_EQ(untouched.mCore.mGenericTcOffset, 77);
}
