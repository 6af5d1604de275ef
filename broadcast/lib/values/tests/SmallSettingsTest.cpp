// VTR devices, chunking, playout and transform, proxy, MOS and VDCP, and the
// multi-device, still, in/out, zoom and audio monitoring settings: their
// readers' rules, the values they derive and what they write.

#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/VtrSettings.h"

#include "testing/channel/SettingsTestSupport.h"

using namespace settingstest;

namespace {

bc::VtrDevice Device(const char* name, int id)
{
    bc::VtrDevice device;
    device.mName = name;
    device.mId = id;
    return device;
}

}  // namespace

TEST(VtrSettingsTest, DeviceIndexIsClampedToTheListRead)
{
    // GetDevice answers an index outside the list with a default-built device instead of failing,
    // so a caller gets usable values such as preroll 5 and id -1 even from an empty list.
    const bc::VtrDevice fallback = bc::VtrSettings().GetDevice(-1);
    EXPECT_EQ(fallback.mName, QString("Default VTR/HDR"));
    EXPECT_EQ(fallback.mId, -1);
    EXPECT_EQ(fallback.mPreroll, 5);
    EXPECT_EQ(fallback.mEditLag, 7);
    EXPECT_EQ(fallback.mTcDelay, 0);
    EXPECT_EQ(fallback.mAutoEdit, 0);
    EXPECT_FALSE(fallback.mDdrMode);

    const QString two = "<devicelist><device><name>A</name></device><device><name>B</name>"
                        "<autoedit>onoff</autoedit></device></devicelist>";
    bc::VtrSettings outside;
    outside.mDeviceIndex = 7;
    // With two devices read, the usable range is -1 to 1: 5 comes down to 1 and -3 up to -1, while
    // 0 stays. Unreadable text is treated like a missing index and leaves the 7 standing, even
    // though no device has that position.
    const struct {
        QString index;
        bc::VtrSettings defaults;
        int expected;
    } cases[] = {
        {"<deviceindex>5</deviceindex>", {}, 1},
        {"<deviceindex>-3</deviceindex>", {}, -1},
        {"<deviceindex>0</deviceindex>", {}, 0},
        {"", outside, 7},  // no index: the defaults' one, unclamped
        {"<deviceindex>x</deviceindex>", outside, 7},
    };
    for (const auto& c : cases) {
        const bc::VtrSettings read = Read<bc::VtrSettings>("<vtr>" + two + c.index + "</vtr>", c.defaults);
        EXPECT_EQ(read.mDeviceIndex, c.expected) << c.index.toStdString();
        ASSERT_EQ(read.mDevices.size(), 2);
        EXPECT_EQ(read.mDevices.at(1).mAutoEdit, 1);
        EXPECT_EQ(read.GetDevice(9), bc::VtrDevice());
    }
    bc::VtrSettings none;
    none.SetDeviceIndex(3);
    EXPECT_EQ(none.mDeviceIndex, -1);
}

TEST(VtrSettingsTest, DeviceReaderKeepsDefaultsOfUnreadableNumbers)
{
    // The number elements fail in two ways, by text that is no number and by an empty element.
    // Both fall back to the default field by field, so the valid preroll of 9 beside them still
    // counts.
    const bc::VtrDevice device =
        Read<bc::VtrSettings>("<vtr><devicelist><device><id>x</id><preroll>9</preroll><editlag/><autoedit>OnOff"
                              "</autoedit><ddrmode>true</ddrmode></device></devicelist></vtr>")
            .GetDevice(0);
    EXPECT_EQ(device.mId, -1);
    EXPECT_EQ(device.mPreroll, 9);
    EXPECT_EQ(device.mEditLag, 7);
    // Modes are matched by exact case: "onoff" in the test above gives 1, while "OnOff" here
    // leaves 0, the mode that is written as auto.
    EXPECT_EQ(device.mAutoEdit, 0);
    EXPECT_TRUE(device.mDdrMode);
}

// Saving and loading no longer grows or mixes device lists: the file's
// devices replace those of the defaults, and a second write replaces the
// first list in its place.
TEST(VtrSettingsTest, SaveAndLoadKeepTheListAsItIs)
{
    // The defaults carry a device of their own, so a reader that appended would end with three
    // devices and fail the comparison with settings.
    bc::VtrSettings defaults;
    defaults.AddDevice(Device("factory", 1));
    bc::VtrSettings settings;
    settings.AddDevice(Device("A", 10));
    settings.AddDevice(Device("B", 11));
    settings.SetDeviceIndex(1);

    // The foreign element has to survive both writes and stay the first child, so ToXml may
    // replace its own elements but not clear the root.
    QDomDocument document = Parse("<vtr><other/></vtr>");
    QDomElement root = document.documentElement();
    settings.ToXml(root);
    settings.ToXml(root);
    EXPECT_EQ(root.elementsByTagName("devicelist").size(), 1);
    EXPECT_EQ(root.elementsByTagName("deviceindex").size(), 1);
    EXPECT_EQ(root.firstChildElement().tagName(), QString("other"));

    bc::VtrSettings read;
    read.FromXml(root, defaults);
    EXPECT_EQ(read, settings);
    // The same object is read into again: without a devicelist it must take over the defaults'
    // list, with nothing left of A and B from the first read.
    read.FromXml(Parse("<vtr/>").documentElement(), defaults);
    EXPECT_EQ(read, defaults);

    EXPECT_EQ(Written(settings),
              QString("<r><devicelist><device><name>A</name><id>10</id><preroll>5</preroll><editlag>7</editlag>"
                      "<tcdelay>0</tcdelay><autoedit>auto</autoedit><ddrmode>false</ddrmode></device><device><name>B"
                      "</name><id>11</id><preroll>5</preroll><editlag>7</editlag><tcdelay>0</tcdelay><autoedit>auto"
                      "</autoedit><ddrmode>false</ddrmode></device></devicelist><deviceindex>1</deviceindex></r>"));
}

TEST(ClipChunkingSettingsTest, OptionStringOfEveryMode)
{
    // Mode 1 gives minutes * 60 * fps in whole frames: 2 * 60 * 25 = 3000, and 1 * 60 * 29.97 =
    // 1798.2 gives 1798. Mode 2 takes the frame count as it is. Mode 3 switches to chunkmode=2
    // with 10 frames and the unknown mode 7 to 1500, which follows neither from the 9 minutes
    // (13500) nor from the count of 250.
    const struct {
        int mode;
        int minutes;
        int frames;
        const char* path;
        double fps;
        const char* option;
    } cases[] = {
        {1, 2, 0, "C:/rec/meta", 25.0, "chunkmode=1,chunkframes=3000,chunkindex=0,chunkmetaclippath=\"C\\072/rec/meta\""},
        {1, 1, 0, "p", 30000.0 / 1001.0, "chunkmode=1,chunkframes=1798,chunkindex=0,chunkmetaclippath=\"p\""},
        {2, 9, 250, "p", 25.0, "chunkmode=1,chunkframes=250,chunkindex=0,chunkmetaclippath=\"p\""},
        {3, 9, 250, "p", 25.0, "chunkmode=2,chunkframes=10,chunkindex=0,chunkmetaclippath=\"p\""},
        {7, 9, 250, "p", 25.0, "chunkmode=2,chunkframes=1500,chunkindex=0,chunkmetaclippath=\"p\""},
        {2, 9, 250, "", 25.0, "chunkmode=0"},
        {0, 9, 250, "p", 25.0, "chunkmode=0"},
        {2, 1, 5, "a,b=c\"d", 25.0,
         "chunkmode=1,chunkframes=5,chunkindex=0,chunkmetaclippath=\"a\\054b\\075c\\042d\""},
        // A path of separators only escapes into four times its length; it is never cut.
        {2, 1, 5, ",,,", 25.0, "chunkmode=1,chunkframes=5,chunkindex=0,chunkmetaclippath=\"\\054\\054\\054\""},
    };
    for (const auto& c : cases) {
        bc::ClipChunkingSettings chunking;
        chunking.mMode = c.mode;
        chunking.mMinutes = c.minutes;
        chunking.mFrameCount = c.frames;
        // Characters that would upset the option list (comma, equals sign, quote, colon) come out
        // as a backslash and three octal digits, a comma (code 44) as \054. Mode 2 with an empty
        // path yields chunkmode=0 alone, the same as mode 0.
        chunking.mMetaClipPath = QString::fromUtf8(c.path);
        EXPECT_EQ(chunking.GetOptionString(c.fps), c.option) << c.mode << " " << c.path;
    }
}

TEST(ClipChunkingSettingsTest, ReaderResetsToItsOwnDefaults)
{
    // An empty element counts as missing and gives the default of 1 minute, but text that is no
    // number gives 0, so the two cases must stay apart. The mode needs its exact case: "splitontc"
    // is 3 and "SplitOnTc" is 0.
    const struct {
        const char* xml;
        int mode, minutes, frames;
    } cases[] = {
        {"<c><minutes>abc</minutes></c>", 0, 0, 1500},
        {"<c><minutes/><framecount/><mode/></c>", 0, 1, 1500},
        {"<c><mode>splitontc</mode><framecount>77</framecount></c>", 3, 1, 77},
        {"<c><mode>SplitOnTc</mode></c>", 0, 1, 1500},
    };
    for (const auto& c : cases) {
        bc::ClipChunkingSettings chunking;
        // These values must vanish: FromXml is given no defaults here, so a mode of 2 or 9 minutes
        // afterwards would mean that it kept the object's earlier state.
        chunking.mMode = 2;
        chunking.mMinutes = 9;
        chunking.FromXml(Parse(c.xml).documentElement());
        EXPECT_EQ(chunking.mMode, c.mode) << c.xml;
        EXPECT_EQ(chunking.mMinutes, c.minutes) << c.xml;
        EXPECT_EQ(chunking.mFrameCount, c.frames) << c.xml;
    }
}

TEST(PlayoutTransformSettingsTest, KeysAndNestedFlag)
{
    EXPECT_EQ(Read<bc::PlayoutSettings>("<p><stopfield>F1</stopfield></p>").mStopField, 0);
    EXPECT_EQ(Read<bc::PlayoutSettings>("<p><stopfield>f1</stopfield></p>").mStopField, 1);
    EXPECT_EQ(Read<bc::PlayoutSettings>("<p><stopfield/><audioscrubbing>true</audioscrubbing></p>").mAudioScrubbing,
              true);

    bc::TransformSettings defaults;
    // Set to true so that the two reads below can differ: the flag is held in an enabled element
    // nested inside forceenteringclipname, and the enabled element beside it at the top level must
    // not be taken for it.
    defaults.mForceEnteringClipName = true;
    EXPECT_TRUE(Read<bc::TransformSettings>("<t><forceenteringclipname/><enabled>false</enabled></t>", defaults)
                    .mForceEnteringClipName);
    const bc::TransformSettings read = Read<bc::TransformSettings>(
        "<t><forceenteringclipname><enabled>false</enabled></forceenteringclipname><videoquality>nonrealtime"
        "</videoquality><forcename>true</forcename></t>",
        defaults);
    EXPECT_FALSE(read.mForceEnteringClipName);
    EXPECT_TRUE(read.mForceName);
    EXPECT_EQ(read.mVideoQuality, 1);
    EXPECT_EQ(bc::TransformSettings::VideoQualityLevel(1), QString("+4"));
    EXPECT_EQ(bc::TransformSettings::VideoQualityLevel(0), QString("0"));
    // The unknown quality 5 gives an empty string. QString's == treats null and empty as equal, so
    // the check accepts either.
    EXPECT_EQ(bc::TransformSettings::VideoQualityLevel(5), QString());
    EXPECT_EQ(Written(read), QString("<r><forcename>true</forcename><forceenteringclipname><enabled>false</enabled>"
                                     "</forceenteringclipname><allowdynamicgoplength>false</allowdynamicgoplength>"
                                     "<videoquality>nonrealtime</videoquality></r>"));
}

TEST(ProxySettingsTest, RecordChildrenAndTheOlderPathType)
{
    // When custompath is present it decides over pathtype: false gives 0 although the type says
    // quildo, and true gives 1 although it says highres. Without it quildo is read as 2. A width
    // that is zero, negative or no number falls back to 640.
    const struct {
        const char* record;
        int pathType, width, routing;
    } cases[] = {
        {"<videosizex>0</videosizex>", 0, 640, 0},
        {"<videosizex>-640</videosizex>", 0, 640, 0},
        {"<videosizex>abc</videosizex>", 0, 640, 0},
        {"<videosizex>1280</videosizex>", 0, 1280, 0},
        {"<pathtype>quildo</pathtype><custompath>false</custompath>", 0, 640, 0},
        {"<pathtype>highres</pathtype><custompath>true</custompath>", 1, 640, 0},
        {"<pathtype>quildo</pathtype>", 2, 640, 0},
        {"<audiorouting>Same as high-res</audiorouting>", 0, 640, 0},
        {"<audiorouting>15_16</audiorouting>", 0, 640, 8},
    };
    for (const auto& c : cases) {
        const bc::ProxySettings read =
            Read<bc::ProxySettings>(QString("<proxy><record>%1</record></proxy>").arg(c.record));
        EXPECT_EQ(read.mPathType, c.pathType) << c.record;
        EXPECT_EQ(read.mVideoSizeX, c.width) << c.record;
        EXPECT_EQ(read.mAudioRouting, c.routing) << c.record;
    }
    const bc::ProxySettings burnIn = Read<bc::ProxySettings>(
        "<proxy><burntintimecode><enabled>true</enabled><position>bottom</position><size>large</size>"
        "</burntintimecode></proxy>");
    EXPECT_TRUE(burnIn.mBurnInEnabled);
    EXPECT_EQ(burnIn.mBurnInPosition, 1);
    EXPECT_EQ(burnIn.mBurnInSize, 1);
    // Starting from a default object and changing the three burn-in fields checks, in one
    // comparison, that the reader left the other compared fields at their defaults.
    bc::ProxySettings expected;
    expected.mBurnInEnabled = true;
    expected.mBurnInPosition = 1;
    expected.mBurnInSize = 1;
    EXPECT_EQ(burnIn, expected);
    expected.mPreviewRoot = "/preview";
    EXPECT_NE(burnIn, expected);

    // Numbers outside the known formats, here 9 and -1, are answered like format 5: ffmediamts
    // with pixel type 3. Format 6 is the one row with another pixel type.
    const struct {
        int format;
        const char* type;
        int pixel;
    } formats[] = {{0, "MPEG", 3}, {2, "MPEG", 3}, {3, "ffmediamp4", 3}, {4, "ffmediamp4", 3},
                   {5, "ffmediamts", 3}, {6, "op1aavcproxyfreemxf", 190}, {9, "ffmediamts", 3}, {-1, "ffmediamts", 3}};
    for (const auto& f : formats) {
        EXPECT_EQ(bc::GetProxyFileType(f.format), QString(f.type)) << f.format;
        EXPECT_EQ(bc::GetProxyPixelType(f.format), f.pixel) << f.format;
    }
}

TEST(MOSVdcpSettingsTest, PortsReadAsZeroWhenUnreadable)
{
    // An element that is present but unreadable or empty gives port 0, while a missing one keeps
    // 10540. The VTR numbers follow another rule, where unreadable text keeps the default.
    EXPECT_EQ(Read<bc::MOSSettings>("<mos><lowerport>abc</lowerport></mos>").mLowerPort, 0);
    EXPECT_EQ(Read<bc::MOSSettings>("<mos><lowerport/></mos>").mLowerPort, 0);
    EXPECT_EQ(Read<bc::MOSSettings>("<mos><upperport>1</upperport></mos>").mLowerPort, 10540);
    const bc::MOSSettings factory;
    const QString written = Written(factory);
    EXPECT_TRUE(written.contains("<encoding>UTF-16BE</encoding>"));
    EXPECT_TRUE(written.contains("<triggerchained>#0093dd</triggerchained>"));
    EXPECT_TRUE(written.contains("<triggermanual>#ec7500</triggermanual>"));
    EXPECT_EQ(Read<bc::MOSSettings>(written), factory);

    bc::VDCPSettings vdcp;
    vdcp.mOutputPath = "/vdcp";
    vdcp.mSimplifiedClipName = true;
    EXPECT_EQ(Written(vdcp), QString("<r><outputpath>/vdcp</outputpath><simplifiedclipname>true</simplifiedclipname>"
                                     "<notimecodedelay>false</notimecodedelay><stilloncue>false</stilloncue></r>"));
    EXPECT_EQ(Read<bc::VDCPSettings>(Written(vdcp)), vdcp);
}

TEST(GangStillInOutSettingsTest, ReadersKeepDefaultsOfUnreadableValues)
{
    // An address alone does not switch the TCP/IP mode on, and the port stays at its default of
    // 4920.
    const bc::GangSettings onlyAddr = Read<bc::GangSettings>("<gang><tcpip><addr>10.0.0.2</addr></tcpip></gang>");
    EXPECT_EQ(onlyAddr.mTcpIpAddr, QString("10.0.0.2"));
    EXPECT_FALSE(onlyAddr.mTcpIpMode);
    EXPECT_EQ(onlyAddr.mTcpIpPort, 4920);
    const struct {
        const char* xml;
        int mode, offset;
    } gang[] = {
        {"<gang><multidevicemode>Slave</multidevicemode></gang>", 0, 0},
        {"<gang><multidevicemode>slave_ltc</multidevicemode><timecodechaseoffset>-25</timecodechaseoffset></gang>",
         3, -25},
        {"<gang><timecodechaseoffset>abc</timecodechaseoffset></gang>", 0, 0},
    };
    for (const auto& g : gang) {
        const bc::GangSettings read = Read<bc::GangSettings>(g.xml);
        EXPECT_EQ(read.mMultiDeviceMode, g.mode) << g.xml;
        EXPECT_EQ(read.mTimecodeChaseOffset, g.offset) << g.xml;
    }

    bc::StillSettings stillDefaults;
    stillDefaults.mListMode = 0;
    // The empty list element keeps the defaults' 0. "black" is not accepted as a short form of
    // "blackframe": the clip mode ends at 1, written back as lastframe, while the full word gives
    // 2.
    const bc::StillSettings still = Read<bc::StillSettings>(
        "<still><list/><clip><mode>black</mode></clip><backtoback><mode>blackframe</mode></backtoback></still>",
        stillDefaults);
    EXPECT_EQ(still.mListMode, 0);
    EXPECT_EQ(still.mClipMode, 1);
    EXPECT_EQ(still.mBackToBackMode, 2);
    EXPECT_EQ(Written(still), QString("<r><clip><mode>lastframe</mode></clip><list><mode>firstframe</mode></list>"
                                      "<backtoback><mode>blackframe</mode></backtoback></r>"));

    EXPECT_EQ(Read<bc::InOutSettings>("<inout><recalcpoint>inpoint</recalcpoint></inout>").mRecalcPoint, 0);
    EXPECT_EQ(Read<bc::InOutSettings>("<inout><recalcpoint>In</recalcpoint></inout>").mRecalcPoint, 1);
}

TEST(ZoomSettingsTest, ApertureIsClamped)
{
    // The allowed range is -1 to 1, so 2.5 becomes 1 and -7 becomes -1. Infinity gives 0 rather
    // than the limit 1. NaN needs a check of its own, since it is neither below nor above a limit
    // and a plain clamp could let it through.
    const struct {
        const char* text;
        double aperture;
    } cases[] = {{"2.5", 1.0}, {"-7", -1.0}, {"abc", 0.0}, {"0.25", 0.25}, {"nan", 0.0}, {"inf", 0.0}};
    bc::ZoomSettings defaults;
    // A value of 0.5 afterwards would show that the reader fell back on the defaults; "abc", "nan"
    // and "inf" must give 0 instead.
    defaults.mScaleFilterAperture = 0.5;
    for (const auto& c : cases) {
        const bc::ZoomSettings read = Read<bc::ZoomSettings>(
            QString("<zoom><scalefilteraperture>%1</scalefilteraperture></zoom>").arg(c.text), defaults);
        EXPECT_EQ(read.mScaleFilterAperture, c.aperture) << c.text;
    }
    bc::ZoomSettings zoom;
    // The setter applies the same lower limit as the reader. HasScaleFilterAperture must also be
    // true for a negative aperture, so a test for above 0 would not do.
    zoom.SetScaleFilterAperture(-1.5);
    EXPECT_EQ(zoom.mScaleFilterAperture, -1.0);
    EXPECT_TRUE(zoom.HasScaleFilterAperture());
    EXPECT_FALSE(bc::ZoomSettings().HasScaleFilterAperture());
    // The defaults hold kAdaptivePlus, so a result of kAdaptive shows that an empty or unknown
    // mode does not fall back on them. The trailing x in the last text shows that the whole word
    // must match, not just its beginning.
    bc::ZoomSettings plus;
    plus.mScaleFilterMode = bc::ZoomSettings::kAdaptivePlus;
    for (const char* mode : {"", "Adaptive filter", "scalingfilteradaptiveplusx"})
        EXPECT_EQ(Read<bc::ZoomSettings>(QString("<zoom><scalefiltermode>%1</scalefiltermode></zoom>").arg(mode), plus)
                      .mScaleFilterMode,
                  bc::ZoomSettings::kAdaptive)
            << mode;
    zoom.mScaleFilterAperture = 0.25;
    EXPECT_EQ(Written(zoom), QString("<r><scalefiltermode>scalingfilteradaptive</scalefiltermode>"
                                     "<scalefilteraperture>0.25</scalefilteraperture></r>"));
    EXPECT_EQ(Written(bc::ZoomSettings()), QString("<r><scalefiltermode>scalingfilteradaptive</scalefiltermode>"
                                                   "<scalefilteraperture>0</scalefilteraperture></r>"));
}

TEST(AudioMonitoringSettingsTest, LevelsAreClampedAndTheLastOfAnOutputCounts)
{
    // Levels are held between -1000 and 6, so 12 becomes 6 and -2000 becomes -1000. A level for
    // channel 2 or without a channel attribute changes neither output.
    const struct {
        const char* levels;
        double out0, out1;
    } cases[] = {
        {"<decibelout channel=\"1\">12</decibelout>", 0.0, 6.0},
        {"<decibelout channel=\"0\">-2000</decibelout>", -1000.0, 0.0},
        {"<decibelout channel=\"2\">3</decibelout><decibelout>3</decibelout>", 0.0, 0.0},
        {"<decibelout channel=\"0\">-3</decibelout><decibelout channel=\"0\">-6</decibelout>", -6.0, 0.0},
        {"<decibelout channel=\"0\"><!-- x -->-3</decibelout>", 0.0, 0.0},  // the first node is no number
    };
    for (const auto& c : cases) {
        const bc::AudioMonitoringSettings read =
            Read<bc::AudioMonitoringSettings>(QString("<am>%1</am>").arg(c.levels));
        EXPECT_EQ(read.mDecibelOut[0], c.out0) << c.levels;
        EXPECT_EQ(read.mDecibelOut[1], c.out1) << c.levels;
    }
    // 4294967295 is the largest unsigned 32-bit number, so the masks must not pass through a
    // signed int. The -1 is refused and leaves the default 0x5555 rather than wrapping round to
    // all bits set.
    const bc::AudioMonitoringSettings masks = Read<bc::AudioMonitoringSettings>(
        "<am><mutemask>4294967295</mutemask><leftmask>-1</leftmask><lockout>false</lockout>"
        "<displaydbfs>abc</displaydbfs></am>");
    EXPECT_EQ(masks.mMuteMask, 0xFFFFFFFFu);
    EXPECT_EQ(masks.mLeftMask, 0x5555u);
    EXPECT_FALSE(masks.mLockOut);
    EXPECT_EQ(masks.mDisplayDbfs, 0.0);

    bc::AudioMonitoringSettings first;
    first.mDecibelOut = {-1.5, 2.0};
    bc::AudioMonitoringSettings second;
    second.mDecibelOut = {-3.0, 4.5};
    QDomDocument document = Empty();
    QDomElement root = document.documentElement();
    // Unlike the VTR writer this one appends, so two writes to one root leave 2 * 2 = 4 levels.
    // The reader still returns the second object's -3 and 4.5, because they come last.
    first.ToXml(root);
    second.ToXml(root);
    EXPECT_EQ(root.elementsByTagName("decibelout").size(), 4);
    const bc::AudioMonitoringSettings read = Read<bc::AudioMonitoringSettings>(Text(root));
    EXPECT_EQ(read.mDecibelOut, second.mDecibelOut);
    // Just the start is compared, as the second object's elements follow. The default masks are
    // alternating bits: 21845 is 0x5555 and 43690 is 0xAAAA, which together cover 16 bits without
    // overlap.
    EXPECT_TRUE(Text(root).startsWith("<r><mutemask>0</mutemask><leftmask>21845</leftmask><rightmask>43690</rightmask>"
                                      "<muteoutmask>0</muteoutmask><decibelout channel=\"0\">-1.5</decibelout>"));
}
