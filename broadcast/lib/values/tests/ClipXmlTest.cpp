// The XML form of a clip: documents written by hand from the form's element
// table, read back; what the writer produces for the values whose text form
// is fixed; fallbacks of unreadable values; nesting of transform targets.
#include "broadcast/lib/values/ClipParameter.h"

#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/SettingsTestSupport.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using bc::ClipParameter;
using cliptest::RoundTrip;

// Reads a clip from text into an object that already has a name. FromXml has to replace the whole
// clip, so a reader that kept old values would show in the checks of the tests below.
ClipParameter Read(const QString& text)
{
    const QDomDocument document = settingstest::Parse(text);
    ClipParameter clip;
    clip.mClipName = QStringLiteral("previous contents");
    clip.FromXml(document.documentElement());
    return clip;
}

// Absent elements leave the defaults, which are not all zero: -1 for the user indexes, 15 for the
// content type, 1.0 for the speed.
TEST(ClipXml, AnElementWithoutChildrenReadsAsADefaultClip)
{
    const ClipParameter clip = Read(QStringLiteral("<clip/>"));
    EXPECT_EQ(clip, ClipParameter());
    EXPECT_EQ(clip.mClipName, QString());
    EXPECT_EQ(clip.mSpeed, 1.0);
    EXPECT_EQ(clip.mUserStartIndex, -1);
    EXPECT_EQ(clip.mUserStopIndex, -1);
    EXPECT_EQ(clip.mContentType, 15);
    EXPECT_TRUE(clip.mTimecodeEnabled);
    EXPECT_EQ(clip.mVideoQualityLevel, QStringLiteral("0"));

    ClipParameter nothing;
    nothing.mSpeed = 3.0;
    // A null element still resets the clip, so the speed of 3.0 is gone afterwards. Callers cannot
    // use a missing element to keep what they had.
    nothing.FromXml(QDomElement());
    EXPECT_EQ(nothing, ClipParameter());
}

// The text mixes the cases the reader must handle in one pass: repeated elements, an element
// between two paths, numbers beyond 32 bits, names that stand for numbers and metadata entries
// with a repeated key.
TEST(ClipXml, ReadsEveryGroupOfAHandWrittenDocument)
{
    const ClipParameter clip = Read(QStringLiteral(
        "<clip>"
        "<global><clipname>Take 1</clipname><description>d</description><comment>c</comment><speed>0.5</speed>"
        "<userstartindex>10</userstartindex><userstopindex>90</userstopindex><contenttype>LineUpStart</contenttype>"
        "<eventnumber>3</eventnumber><reel>R1</reel></global>"
        "<vtr><offline>true</offline><inpoint>100</inpoint><outpoint>200</outpoint></vtr>"
        "<record><path>D:/a/</path><filename>rec</filename><path>D:/b/</path>"
        "<filenamecounter>4</filenamecounter></record>"
        "<video><enabled>true</enabled><autoenable>TRUE</autoenable><name>D:/a/take.mxf</name>"
        "<frame>5</frame><framestart>100</framestart><framecount>8589934592</framecount><inpoint>2</inpoint>"
        "<outpoint>40</outpoint><pixeltype>98</pixeltype><framerate>29.97</framerate><format>FREEMXF</format>"
        "<fullrange>1</fullrange><fields>2</fields><topfield>1</topfield><sizex>1920</sizex><sizey>1080</sizey>"
        "<limit>4294967296</limit></video>"
        "<audio><name>D:/a/take.wav</name><name>D:/b/take.wav</name><start>48000</start><count>96000</count>"
        "<linkoffset>-200</linkoffset><frequency>48000</frequency><bits>24</bits><format>WAVE</format>"
        "<monochannel>true</monochannel></audio>"
        "<timecode><enabled>false</enabled></timecode>"
        "<framereplace><replacetype>audioandvideo</replacetype></framereplace>"
        "<descriptivemetadata><entry><key>Title</key><value>One</value></entry>"
        "<entry><key>Title</key><value>Two</value></entry><entry><key>NoValue</key></entry></descriptivemetadata>"
        "</clip>"));
    EXPECT_EQ(clip.mClipName, QStringLiteral("Take 1"));
    EXPECT_EQ(clip.mSpeed, 0.5);
    EXPECT_EQ(clip.mUserStartIndex, 10);
    EXPECT_EQ(clip.mContentType, 18);
    EXPECT_EQ(clip.mEventNumber, 3);
    EXPECT_TRUE(clip.mVtrOffline);
    EXPECT_EQ(clip.mVtrOutpoint, 200);
    // Both paths are collected in document order, although the filename element stands between
    // them.
    EXPECT_EQ(clip.mRecordPaths, (QStringList{"D:/a/", "D:/b/"}));
    EXPECT_EQ(clip.mFileNameCounter, 4);
    EXPECT_TRUE(clip.mVideoEnabled);
    EXPECT_FALSE(clip.mVideoAutoEnable);  // only the exact text "true"
    EXPECT_EQ(clip.GetVideoName(0), QStringLiteral("D:/a/take.mxf"));
    // No element in the text carries this id; it is drawn when the video name, which has an
    // extension, is set.
    EXPECT_EQ(clip.mUuid.size(), 32);
    EXPECT_EQ(clip.mFrameStart, 100);
    EXPECT_EQ(clip.mFrame, 5);  // read after the frame start raised it
    // The frame count is 2 to the power of 33 and the limit below is 2 to the power of 32, so
    // reading either through a 32-bit integer would lose it.
    EXPECT_EQ(clip.mFrameCount, 8589934592LL);
    // The rate is normalised while reading, so 29.97 becomes the exact quotient.
    EXPECT_EQ(clip.mFrameRate, 30000.0 / 1001.0);
    EXPECT_EQ(clip.mLimit, 4294967296LL);
    EXPECT_EQ(clip.mAudioNames.size(), 2);
    EXPECT_EQ(clip.mLinkOffset, -200);
    EXPECT_EQ(clip.mAudioBits, 24);
    EXPECT_TRUE(clip.mMonoChannel);
    EXPECT_FALSE(clip.mTimecodeEnabled);
    EXPECT_EQ(clip.mReplaceType, 3);
    // The two entries with the key Title become one, where the later value wins, and the entry
    // without a value is left out.
    EXPECT_EQ(clip.mDescriptiveMetadata.size(), 1);
    EXPECT_EQ(clip.mDescriptiveMetadata.value("Title"), QStringLiteral("Two"));

    // Without a frame element the raise to the frame start remains, so the clip does not begin at
    // a frame before its own range.
    const ClipParameter started = Read(QStringLiteral("<clip><video><framestart>100</framestart></video></clip>"));
    EXPECT_EQ(started.mFrame, 100);
}

// One unreadable value does not spoil the rest: its field takes a fallback and the neighbours are
// still read, as the clip name, the width of 720 and the 16 bits show. Unknown names fall back to
// 0, which for the content type differs from the default of 15 of an absent element.
TEST(ClipXml, UnreadableValuesTakeTheirFallbackWithALoggedLine)
{
    struct Case {
        const char* document;
        std::function<bool(const ClipParameter&)> check;
    };
    const Case cases[] = {
        {"<global><speed>fast</speed><clipname>kept</clipname></global>",
         [](const ClipParameter& c) { return c.mSpeed == 1.0 && c.mClipName == "kept"; }},
        {"<global><userstartindex>first</userstartindex></global>",
         [](const ClipParameter& c) { return c.mUserStartIndex == -1; }},
        {"<video><framecount>many</framecount><sizex>720</sizex></video>",
         [](const ClipParameter& c) { return c.mFrameCount == 0 && c.mSizeX == 720; }},
        {"<video><framerate>NaN</framerate></video>", [](const ClipParameter& c) { return c.mFrameRate == 0.0; }},
        {"<audio><channels>-1</channels><bits>16</bits></audio>",
         [](const ClipParameter& c) { return c.mAudioRouting.GetInputSize() == 0 && c.mAudioBits == 16; }},
        {"<global><contenttype>Foo</contenttype></global>", [](const ClipParameter& c) { return c.mContentType == 0; }},
        {"<framereplace><replacetype>everything</replacetype></framereplace>",
         [](const ClipParameter& c) { return c.mReplaceType == 0; }},
    };
    for (const Case& c : cases) {
        // The capture is made before the read and anew for each row, so that a line logged for one
        // document cannot satisfy the check of another.
        QemLog::Capture capture;
        const ClipParameter clip = Read(QStringLiteral("<clip>%1</clip>").arg(QLatin1String(c.document)));
        EXPECT_TRUE(c.check(clip)) << c.document;
        EXPECT_TRUE(capture.HasPart("FromXml(): element")) << c.document;
    }
}

// The channels element is a mask, applied as SetAudioChannels does it: 5 gives 3 inputs with
// outputs 1 and 3 active, and the separate channel mask stays 0.
TEST(ClipXml, ChannelsApplyTheRoutingBeforeTheRoutingElement)
{
    const ClipParameter clip = Read(QStringLiteral("<clip><audio><channels>5</channels></audio></clip>"));
    EXPECT_EQ(clip.mAudioRouting.GetInputSize(), 3);
    EXPECT_EQ(clip.mAudioRouting.GetActiveOutputMask(), 5U);
    EXPECT_EQ(clip.mAudioChannelMask, 0);

    // An audioroutingconfig element replaces what channels set.
    const ClipParameter routed = Read(QStringLiteral(
        "<clip><audio><channels>5</channels></audio><audioroutingconfig inputsize=\"2\" outputsize=\"16\"/></clip>"));
    // The 2 inputs come from the routing element. In the opposite order of reading, the channels
    // would leave 3.
    EXPECT_EQ(routed.mAudioRouting.GetInputSize(), 2);
}

// The texts are compared character by character, which fixes the order of the elements as well as
// the number formats. Adding or moving an element in the writer means changing these strings.
TEST(ClipXml, FixedTextFormsOfTheWriter)
{
    ClipParameter clip;
    clip.mSpeed = 1.0;
    clip.mAudioFrequency = 48000.0;
    clip.mFrameRate = 30000.0 / 1001.0;
    clip.mRecordPaths << QStringLiteral("D:/a/") << QStringLiteral("D:/b/");
    QDomDocument document = settingstest::Empty();
    // A QDomElement is a handle to its node, so what ToXml appends here lands in the document
    // itself.
    QDomElement root = document.documentElement();
    clip.ToXml(root);

    EXPECT_EQ(settingstest::Text(root.firstChildElement("global")).toStdString(),
              "<global><clipname></clipname><description></description><comment></comment><speed>1</speed>"
              "<userstartindex>-1</userstartindex><userstopindex>-1</userstopindex>"
              "<contenttype>Prg</contenttype><eventnumber>-1</eventnumber><reel></reel></global>");
    EXPECT_EQ(settingstest::Text(root.firstChildElement("record")).toStdString(),
              "<record><path>D:/a/</path><path>D:/b/</path><filename></filename>"
              "<filenamecounter>-1</filenamecounter></record>");
    // Numbers go out with six significant digits: 30000/1001 is 29.97003 to seven digits and is
    // written as 29.97. The reader's normalisation makes up for the loss.
    EXPECT_EQ(root.firstChildElement("video").firstChildElement("framerate").text(), QStringLiteral("29.97"));
    EXPECT_EQ(root.firstChildElement("audio").firstChildElement("frequency").text(), QStringLiteral("48000"));
    // The channels element is read but not written here; the routing goes out in
    // audioroutingconfig instead.
    EXPECT_TRUE(root.firstChildElement("audio").firstChildElement("channels").isNull());
    EXPECT_EQ(root.firstChildElement("vtr").firstChildElement("offline").text(), QStringLiteral("false"));
    EXPECT_EQ(root.firstChildElement("framereplace").firstChildElement("replacetype").text(),
              QStringLiteral("unknown"));
    // The transform and settings elements are left out when the clip has none, while the routing
    // and metadata elements are written even for a clip that set neither.
    EXPECT_TRUE(root.firstChildElement("transcode").isNull());
    EXPECT_TRUE(root.firstChildElement("avid_quildo_settings").isNull());
    EXPECT_FALSE(root.firstChildElement("audioroutingconfig").isNull());
    EXPECT_FALSE(root.firstChildElement("descriptivemetadata").isNull());
}

// A clip survives the trip if its numbers fit in six digits or are restored by normalisation, as
// the frame rate is. The base clip is built that way, and each copy after it breaks one condition.
TEST(ClipXml, RoundTripKeepsWhatIsStoredToSixDigits)
{
    ClipParameter clip;
    clip.mClipName = QStringLiteral("Take");
    clip.mVideoEnabled = true;
    clip.SetVideoNames({QStringLiteral("D:/a/take.mxf")});
    clip.mAudioNames << QStringLiteral("D:/a/take.wav");
    clip.mFrameCount = 250;
    clip.mFrameRate = 30000.0 / 1001.0;
    clip.mAudioFrequency = 48000.0;
    clip.SetAudioChannelCount(2);
    clip.SetActiveAudioOutputs(3);
    clip.mDescriptiveMetadata.insert("Title", "T");
    clip.mReel = QStringLiteral("R,1");
    EXPECT_EQ(RoundTrip(clip), clip);

    ClipParameter speed = clip;
    // This speed is written as 0.123457, so the clip read back is not equal to its source.
    speed.mSpeed = 0.123456789;
    EXPECT_NE(RoundTrip(speed), speed);
    ClipParameter rate = clip;
    // Here the trip changes the value to the exact quotient, so a rate set by hand as 29.97
    // compares unequal to its own stored form.
    rate.mFrameRate = 29.97;
    const ClipParameter back = RoundTrip(rate);
    EXPECT_EQ(back.mFrameRate, 30000.0 / 1001.0);
    EXPECT_NE(back, rate);
    ClipParameter scaled = clip;
    scaled.mScaleX = 0.5;
    EXPECT_NE(RoundTrip(scaled), scaled);  // the scale is not stored
}

TEST(ClipXml, TranscodeTargetAndSettings)
{
    // The settings inside a transcode element are read on their own and do not bring an empty
    // target with them. The raster name is not in the text, so PAL is the default of settings of
    // this kind.
    const ClipParameter onlySettings = Read(QStringLiteral(
        "<clip><transcode><settings><audioformat>WAVE</audioformat></settings></transcode></clip>"));
    EXPECT_FALSE(onlySettings.mTranscodeTarget);
    ASSERT_TRUE(onlySettings.mTranscodeSettings);
    EXPECT_EQ(onlySettings.mTranscodeSettings->mKind, bc::RecordSettings::Transcode);
    EXPECT_EQ(onlySettings.mTranscodeSettings->mRasterName, QStringLiteral("PAL"));

    ClipParameter source;
    source.mTranscodeTarget = std::make_shared<ClipParameter>();
    source.mTranscodeTarget->mClipName = QStringLiteral("target");
    source.mTranscodeTarget->mFrameCount = 50;
    source.mTranscodeSettings = std::make_shared<bc::RecordSettings>(bc::RecordSettings::Transcode);
    const ClipParameter back = RoundTrip(source);
    ASSERT_TRUE(back.mTranscodeTarget);
    // Reading builds a new target object, so the two are compared by value; the pointers differ.
    EXPECT_EQ(*back.mTranscodeTarget, *source.mTranscodeTarget);
    ASSERT_TRUE(back.mTranscodeSettings);
}

// Each level is named by its depth, so the name of the last target tells where the reader stopped.
// Of 50 nested targets, those named 1 to 4 are kept and the rest are dropped with a log line.
TEST(ClipXml, DeepTranscodeNestingIsCutWithALogLine)
{
    QString text = QStringLiteral("<clip><global><clipname>0</clipname></global>");
    const int levels = 50;
    for (int i = 1; i <= levels; ++i)
        text += QStringLiteral("<transcode><clip><global><clipname>%1</clipname></global>").arg(i);
    for (int i = 0; i < levels; ++i)
        text += QStringLiteral("</clip></transcode>");
    text += QStringLiteral("</clip>");

    QemLog::Capture capture;
    const ClipParameter clip = Read(text);
    int depth = 0;
    const ClipParameter* at = &clip;
    // The walk follows the targets down from the outermost clip, which is not counted itself.
    while (at->mTranscodeTarget) {
        at = at->mTranscodeTarget.get();
        ++depth;
    }
    EXPECT_EQ(depth, 4);
    EXPECT_EQ(at->mClipName, QStringLiteral("4"));
    EXPECT_TRUE(capture.HasPart("transform targets nested too deep"));

    // A target that holds its own source does not make the writer recurse
    // without end.
    auto looped = std::make_shared<ClipParameter>();
    // The clip now owns itself through its shared_ptr. The writer needs a depth limit of its own
    // here, since following the targets would not come to an end.
    looped->mTranscodeTarget = looped;
    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    looped->ToXml(root);
    // The cycle has to be broken by hand; otherwise the reference count would not reach zero and
    // the clip would not be freed.
    looped->mTranscodeTarget.reset();
    EXPECT_FALSE(root.firstChildElement("transcode").isNull());
}

}  // namespace
