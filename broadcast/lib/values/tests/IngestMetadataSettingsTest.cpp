// Ingest and sync settings, and the extended metadata settings: the forced
// audio channel masks, the readers' rules, the template of a server's format
// list and the merge of user settings into it.

#include "broadcast/lib/values/ExtMetadataSettings.h"
#include "broadcast/lib/values/IngestSettings.h"

#include "testing/channel/SettingsTestSupport.h"

using namespace settingstest;
using bc::ExtMetadataFormat;
using bc::ExtMetadataItem;
using bc::ExtMetadataSettings;
using bc::IngestSettings;

namespace {

// A server format record with a capability made of lines; defaultTag, when
// given, stands for a default tape-name tag no capability line can name.
std::shared_ptr<OmekFileFormat> Format(const char* name, std::initializer_list<const char*> lines,
                                       std::optional<std::int32_t> defaultTag = std::nullopt)
{
    // The temporary string lives until the end of this full expression, so the pointer from c_str
    // stays good during the MakeFormat call.
    std::shared_ptr<OmekFileFormat> format = MakeFormat((std::string("name=") + name + ",video=1").c_str(), lines);
    // This asks whether a tag was given, not whether it is nonzero; 0 is one of the values the
    // template passes.
    if (defaultTag)
        format->capability->mDefaultTapeNameTag = *defaultTag;
    return format;
}

// A server format record without a capability description.
std::shared_ptr<OmekFileFormat> Bare(const char* name)
{
    // The extra byte is for the terminating zero that strcpy copies too. Heap memory, unlike a
    // local array, is still there once the function has returned.
    char* own = new char[std::strlen(name) + 1];
    std::strcpy(own, name);
    return std::make_shared<OmekFileFormat>(own, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, true, true,
                                            true, false, false, false, true, true, true, false, false, false, false,
                                            nullptr);
}

ExtMetadataItem Item(std::int32_t tag, bool visible, const char* value = "")
{
    ExtMetadataItem item;
    item.mTag = tag;
    item.mVisible = visible;
    item.mValue = QString::fromUtf8(value);
    return item;
}

// Builds a complete entry so that a test can compare default input, enabled flag and items, with
// their order, in one step.
ExtMetadataFormat Entry(std::int32_t defaultInput, bool enabled, QList<ExtMetadataItem> items)
{
    ExtMetadataFormat entry;
    entry.mDefaultInput = defaultInput;
    entry.mEnabled = enabled;
    entry.mItems = items;
    return entry;
}

// The template test ties these five names, in this order, to the tags 139 to 143, with
// TagAvidTapeName as 139.
const char kAvidTags[] = "ext_meta tags=[TagAvidTapeName,TagAvidSoundRollName,TagAvidFilmManufacturer,"
                         "TagAvidFilmModel,TagAvidFilmName],default_tape_name=TagAvidTapeName\n";

// Stands for the server side in the template and merge tests. AMTMXF has another capability line
// before its tags, DPX has a shorter tag list, and WAVE has no capability at all. ZERO and HIGH
// use the same tag line as AMTMXF, so their default tag alone explains why they are left out.
ExtMetadataSettings ServerTemplate()
{
    return ExtMetadataSettings(OmekFileFormatStorage{
        Format("AMTMXF", {"cap all=1\n", kAvidTags}),
        Format("DPX", {"ext_meta tags=[TagDPXReelName,TagDPXCreator],default_tape_name=TagDPXReelName\n"}),
        Format("ZERO", {kAvidTags}, 0),
        Format("HIGH", {kAvidTags}, 200),
        Bare("WAVE"),
    });
}

}  // namespace

TEST(IngestSettingsTest, AudioChannelMaskOfEachHandling)
{
    // Handling 1 gives eight low bits even though the count is 16. Handling 3 follows the count: 8
    // channels give 0xFF, and 31 give 0x7FFFFFFF, the largest positive value of the signed result.
    // A count of 32 gives 0, as do the handlings 4 and -1.
    const struct {
        std::int32_t handling;
        std::int32_t count;
        std::int32_t mask;
    } cases[] = {
        {0, 16, 0},      {1, 16, 0xFF},  {2, 16, 0xFFFF}, {3, 16, 0xFFFF},
        {3, 8, 0xFF},    {3, 32, 0},     {3, 31, 0x7FFFFFFF}, {4, 16, 0},
        {-1, 16, 0},
    };
    for (const auto& c : cases) {
        IngestSettings settings;
        settings.mAudioInputChannelHandling = c.handling;
        settings.mForcedChannelCount = c.count;
        EXPECT_EQ(settings.GetAudioChannelMask(), c.mask) << c.handling << " " << c.count;
    }
}

TEST(IngestSettingsTest, ReaderRules)
{
    IngestSettings defaults;
    // This value and the EDL naming are set by hand so that the checks can tell a value taken from
    // these defaults.
    defaults.mLockRaster = true;
    defaults.mClipChunking.mFrameCount = 99;  // never taken: chunking has its own defaults
    defaults.mEdlFileNaming = IngestSettings::NameFromEdl;

    const IngestSettings empty = Read<IngestSettings>("<ingest/>", defaults);
    // Nothing above sets this flag, so true is the value a fresh IngestSettings starts with.
    EXPECT_TRUE(empty.mKeepOrDelete);
    EXPECT_TRUE(empty.mLockRaster);
    // The 99 frames set in the defaults do not arrive: an absent chunking element gives a fresh
    // chunking object, unlike the plain members around it.
    EXPECT_EQ(empty.mClipChunking, bc::ClipChunkingSettings());
    EXPECT_EQ(empty.mEdlFileNaming, IngestSettings::NameFromEdl);
    EXPECT_EQ(empty.mForcedChannelCount, 16);

    // Covers an element without its "enabled" child, a value in the wrong case, a display text
    // used as a key, and a valid key that must win over the defaults.
    const IngestSettings read = Read<IngestSettings>(
        "<ingest><keepordelete/><lockraster><enabled>TRUE</enabled></lockraster>"
        "<selectedonly><enabled>true</enabled></selectedonly>"
        "<audioinputchannelhandling>Force 8 channels</audioinputchannelhandling>"
        "<edlfilenaming>generated</edlfilenaming></ingest>",
        defaults);
    EXPECT_TRUE(read.mKeepOrDelete);  // no "enabled": the defaults' value
    EXPECT_FALSE(read.mLockRaster);   // only "true" is true
    EXPECT_TRUE(read.mSelectedOnly);
    EXPECT_EQ(read.mAudioInputChannelHandling, IngestSettings::AudioDefault);  // display text is no key
    // The key is known, so it replaces the NameFromEdl of the defaults.
    EXPECT_EQ(read.mEdlFileNaming, IngestSettings::NameGenerated);
}

TEST(IngestSettingsTest, WritesItsChildrenInOrderAndReadsThemBack)
{
    IngestSettings settings;
    settings.mForceEnteringClipName = true;
    settings.mAudioInputChannelHandling = IngestSettings::ForceXChannels;
    settings.mClipChunking.mMode = bc::ClipChunkingSettings::SplitOnFrameCount;
    const QString text = Written(settings);
    QStringList order;
    const QDomDocument document = Parse(text);
    // Walks the top-level children alone, so elements nested inside clipchunking do not appear in
    // the order.
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        order << child.tagName();
    // The order is fixed and all eight children are written, including those whose settings were
    // left at their defaults.
    EXPECT_EQ(order.join(','), QString("forceenteringclipname,keepordelete,lockraster,forceaudioreinit,selectedonly,"
                                       "clipchunking,audioinputchannelhandling,edlfilenaming"));
    // The file holds the lower-case key, which is the form the reader accepts; a display text
    // would be read as the default handling.
    EXPECT_TRUE(text.contains("<audioinputchannelhandling>forcexchannels</audioinputchannelhandling>"));
    EXPECT_EQ(Read<IngestSettings>(text), settings);
    // Value 3, whose mask follows the forced channel count, has no entry in the table of display
    // names.
    EXPECT_TRUE(IngestSettings::AudioInputChannelHandlingTables().names.count(3) == 0);
}

TEST(SyncSettingsTest, DefaultsAndComparison)
{
    bc::SyncSettings a;
    EXPECT_EQ(a.mSyncOut, 7);
    // The keys table and the names table are separate: 7 is looked up as a key here, and 1 as a
    // display name in the next check.
    EXPECT_EQ(QemCore::NameOf(bc::SyncSettings::OutputSyncModeTables().keys, a.mSyncOut), "hfvf");
    EXPECT_EQ(QemCore::NameOf(bc::SyncSettings::InputSyncModeTables().names, 1), "Digital");
    bc::SyncSettings b = a;
    EXPECT_FALSE(a != b);
    // One differing delay is enough to make the two sets unequal.
    b.mSyncOutVDelay = 1;
    EXPECT_TRUE(a != b);
}

TEST(ExtMetadataSettingsTest, TemplateOfTheServerFormats)
{
    const ExtMetadataSettings settings = ServerTemplate();
    // Default tags 0 and 200 leave their formats out.
    EXPECT_EQ(settings.mFormats.keys(), (QList<QString>{"AMTMXF", "DPX", "WAVE"}));
    // Items follow the order of the tag list. Of the Avid tags just the default 139 starts
    // visible, but both DPX tags do, so visibility does not simply follow from being the default.
    EXPECT_EQ(settings.mFormats.value("AMTMXF"),
              Entry(139, true, {Item(139, true), Item(140, false), Item(141, false), Item(142, false),
                                Item(143, false)}));
    EXPECT_EQ(settings.mFormats.value("DPX"), Entry(159, true, {Item(159, true), Item(160, true)}));
    // A format without a capability still gets an entry: no items, and 167, the value that stands
    // for no default input.
    EXPECT_EQ(settings.mFormats.value("WAVE"), Entry(167, true, {}));
}

TEST(ExtMetadataSettingsTest, MergeKeepsWhatTheServerSupports)
{
    ExtMetadataSettings user;
    // The default input names 139 but there is no item for it, and 150 is a tag the server's
    // format does not list. Both cases are resolved below.
    user.mFormats.insert("AMTMXF", Entry(139, false, {Item(140, true, "roll 7"), Item(150, true, "gone")}));
    user.mFormats.insert("DPX", Entry(159, false, {Item(159, false, "reel")}));
    user.mFormats.insert("WAVE", Entry(167, false, {Item(139, true, "x")}));
    // The server has no such format, so the merge must not add it.
    user.mFormats.insert("GONE", Entry(139, true, {Item(139, true)}));

    ExtMetadataSettings merged = ServerTemplate();
    // The merge changes the template it is called on; the user's settings are just read. The
    // formats, their items and the order therefore come from the server's side.
    merged.Merge(user);
    EXPECT_EQ(merged.mFormats.keys(), (QList<QString>{"AMTMXF", "DPX", "WAVE"}));
    // No user item of tag 139: the default input is none; 140 takes the
    // user's visibility and value; 150 is dropped; mEnabled stays.
    EXPECT_EQ(merged.mFormats.value("AMTMXF"),
              Entry(167, true, {Item(139, true), Item(140, true, "roll 7"), Item(141, false), Item(142, false),
                                Item(143, false)}));
    // The user's item hides 159 and gives it a value, yet 159 stays the default input because an
    // item for it exists. 160 has no user item and keeps the template's visibility.
    EXPECT_EQ(merged.mFormats.value("DPX"), Entry(159, true, {Item(159, false, "reel"), Item(160, true)}));
    // A user entry naming none keeps none; its item has no place here.
    EXPECT_EQ(merged.mFormats.value("WAVE"), Entry(167, true, {}));

    // The counterpart to the AMTMXF case above: this user entry does have an item for 139, so the
    // default input stays 139 and does not become 167.
    ExtMetadataSettings withDefault = ServerTemplate();
    ExtMetadataSettings chosen;
    chosen.mFormats.insert("AMTMXF", Entry(139, true, {Item(139, true, "tape")}));
    withDefault.Merge(chosen);
    EXPECT_EQ(withDefault.mFormats.value("AMTMXF").mDefaultInput, 139);
    EXPECT_EQ(withDefault.FindItem("AMTMXF", 139)->mValue, QString("tape"));
    // The lookup gives null both for a tag the format lacks and, in the next check, for a format
    // that is not there, so callers have to test the result.
    EXPECT_EQ(withDefault.FindItem("AMTMXF", 150), nullptr);
    EXPECT_EQ(withDefault.FindItem("NONE", 139), nullptr);
}

TEST(ExtMetadataSettingsTest, ReaderRules)
{
    ExtMetadataSettings defaults;
    // KEPT occurs in the defaults alone and DPX in both places, which separates keeping an entry
    // from replacing it.
    defaults.mFormats.insert("KEPT", Entry(139, true, {}));
    defaults.mFormats.insert("DPX", Entry(159, true, {Item(159, true)}));
    // Forty characters are nine more than the reader keeps.
    const QString forty(40, 'v');
    const ExtMetadataSettings read = Read<ExtMetadataSettings>(
        "<extmetadata>"
        "<fileformat type='DPX'><defaultinput enabled='true'>TagAvidTapeName</defaultinput></fileformat>"
        "<fileformat type='AMTMXF'>"
        "<extmeta><type>TagAvidSoundRollName</type><value>" + forty + "</value></extmeta>"
        "<extmeta><value>a</value><visible>TRUE</visible></extmeta>"
        "<extmeta><type>TagUnknown</type><visible>true</visible></extmeta>"
        "</fileformat>"
        "<fileformat type='DPX'><defaultinput enabled='yes'>TagDPXReelName</defaultinput></fileformat>"
        "</extmetadata>",
        defaults);
    // The keys come out sorted, although a DPX element stands first in the text. Formats of the
    // defaults that no element names are kept beside those that were read.
    EXPECT_EQ(read.mFormats.keys(), (QList<QString>{"AMTMXF", "DPX", "KEPT"}));
    // No "defaultinput": input 0, not enabled. The value is cut to 31
    // characters; without "visible" an item is visible; without "type" it
    // has no tag; an unknown name is 0.
    EXPECT_EQ(read.mFormats.value("AMTMXF"),
              Entry(0, false, {Item(140, true, qPrintable(forty.left(31))), Item(167, false, "a"), Item(0, true)}));
    // The second DPX element replaces the first and the defaults' entry.
    EXPECT_EQ(read.mFormats.value("DPX"), Entry(159, false, {}));
    // Untouched by the reading: the defaults are replaced format by format, not as a whole.
    EXPECT_EQ(read.mFormats.value("KEPT"), Entry(139, true, {}));
}

TEST(ExtMetadataSettingsTest, NoneSurvivesASaveAndLoad)
{
    ExtMetadataSettings settings;
    // 167 is used both as the default input and as an item's tag, so "none" has to survive in both
    // places.
    settings.mFormats.insert("AMTMXF", Entry(167, true, {Item(167, false, "v"), Item(143, true, "film")}));
    // 31 characters is the longest value the reader leaves uncut, so this one must return
    // complete.
    settings.mFormats.insert("DPX", Entry(160, false, {Item(159, true, QString(31, 'r').toUtf8().constData())}));
    const QString text = Written(settings);
    // "None" is written as an empty element that is present. Leaving it out would read back as
    // input 0 and not enabled, as the reader test shows.
    EXPECT_TRUE(text.contains("<fileformat type=\"AMTMXF\"><defaultinput enabled=\"true\"></defaultinput>")) << text.toStdString();
    const ExtMetadataSettings read = Read<ExtMetadataSettings>(text);
    EXPECT_EQ(read, settings);
    // What Merge picks does not change with the round trip either.
    ExtMetadataSettings direct = ServerTemplate();
    direct.Merge(settings);
    // Merge alters its own object, so the reread settings need a second, fresh template for a fair
    // comparison.
    ExtMetadataSettings reread = ServerTemplate();
    reread.Merge(read);
    EXPECT_EQ(direct, reread);
}
