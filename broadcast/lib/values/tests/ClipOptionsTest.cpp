// The option texts and file names a clip gives the media engine, and the
// core's file-name rules that they use.
#include "broadcast/lib/values/ClipParameter.h"

#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/SettingsTestSupport.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/FileNameRules.h"
#include "qemcore/OmekOption.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using bc::ClipParameter;
using cliptest::Mxf1080;

// A clip with two audio channels and two active outputs, both given as bit masks (3 is binary 11).
// A default clip only yields type=mute texts, so tests of real audio options start from here.
ClipParameter ActiveAudio(double frequency)
{
    ClipParameter clip;
    clip.mAudioFrequency = frequency;
    clip.mAudioNames << QStringLiteral("take.wav");
    clip.SetAudioChannelMask(3);
    clip.SetActiveAudioOutputs(3);
    return clip;
}

// Turns prefix and postfix off, so expected record names consist of just the clip name, the
// counter and the chunk pattern.
bc::NamePathOptionsData PlainNaming()
{
    bc::NamePathOptionsSettings settings;
    settings.mPrefixActive = false;
    settings.mPostfixActive = false;
    return bc::NamePathOptionsData(settings);
}

// Names the combinations of builder and flags that the tables use, so a row can pick one without
// spelling out the arguments.
enum Kind { Open, Create, TransformSourceInFile, AudioOpen, AudioCreate };

// Calls the video or audio builder with the flags for one kind. The file format options are the
// defaults here; a test that needs others calls BuildVideoOptions itself.
QString Options(const ClipParameter& clip, Kind kind)
{
    const bc::FileFormatOptionsSettings formats;
    switch (kind) {
    case Open:
        return clip.BuildVideoOptions(false, formats, false, false, false);
    case Create:
        return clip.BuildVideoOptions(true, formats, false, false, false);
    case TransformSourceInFile:
        return clip.BuildVideoOptions(false, formats, true, true, false);
    case AudioOpen:
        return clip.BuildAudioOptions(false, -1);
    case AudioCreate:
        return clip.BuildAudioOptions(true, -1);
    }
    // Not reached for the five enumerators, which all return in the switch; it gives the function
    // a result for any other value.
    return QString();
}

// Compares whole texts, so the order of the options, the number format and the absence of extra
// options are fixed too.
TEST(ClipOptions, ExactTexts)
{
    struct Case {
        const char* what;
        // A function and not a finished clip, so a row can name Mxf1080 directly or build its own
        // variant in a lambda.
        std::function<ClipParameter()> clip;
        Kind kind;
        const char* expected;
    };
    // The black clip shows two details that are easy to break: the frame rate is written as 30
    // when opened but 30.0 when created, and the count of a created one is 2147483647, the largest
    // signed 32-bit number.
    const Case cases[] = {
        {"black clip opened", [] { return ClipParameter(); }, Open,
         "fps=30,type=black,x=64,y=64,pixel=2,zero=1,start=0,count=1,speed=1"},
        {"black clip created", [] { return ClipParameter(); }, Create, "type=black,pixel=2,fps=30.0,count=2147483647"},
        {"FREEMXF opened", Mxf1080, Open, "start=0,count=250,type=FREEMXF,speed=1,topfield=0"},
        {"FREEMXF transform source", Mxf1080, TransformSourceInFile,
         "start=0,count=250,type=FREEMXF,topfield=0,audio=0"},
        {"FREEMXF created", Mxf1080, Create,
         "start=0,count=250,topfield=0,fps=25,type=FREEMXF,x=1920,y=1080,matrix=709,essence=1,videoquality_level=0"},
        {"with engine id and timecode source",
         [] {
             // One timecode source is written under three keys, tcsource, ltcsource and
             // vitcsource, and the engine id comes last. None of the four appears in the plain
             // opened text above.
             ClipParameter c = Mxf1080();
             c.mEngineId = 5;
             c.mTcSource = 6;
             return c;
         },
         Open, "start=0,count=250,type=FREEMXF,speed=1,tcsource=6,ltcsource=6,vitcsource=6,topfield=0,id=5"},
        {"mute audio opened",
         [] {
             // The start of -5 must not reach the text. Mute audio is written with start=0 and
             // count=1, the same text that a default clip gives when created.
             ClipParameter c;
             c.mAudioFrequency = 48000.0;
             c.mAudioStart = -5;
             return c;
         },
         AudioOpen, "audio=1,type=mute,zero=1,frequency=48000,start=0,count=1,speed=1"},
        {"mute audio created", [] { return ClipParameter(); }, AudioCreate,
         "audio=1,type=mute,zero=1,frequency=48000,start=0,count=1,speed=1"},
        {"audio opened at 96 kHz",
         [] {
             // Positions are scaled from 48 kHz to the file's rate: 1000 plus the link offset of
             // -200 is 800, and times 96000/48000 that is start=1600 and speed=2. The count of
             // 4800 is passed on unscaled.
             ClipParameter c = ActiveAudio(96000.0);
             c.mAudioStart = 1000;
             c.mLinkOffset = -200;
             c.mAudioCount = 4800;
             c.mAudioFormat = QStringLiteral("WAVE");
             return c;
         },
         AudioOpen, "audio=1,start=1600,count=4800,type=WAVE,speed=2"},
        {"audio created at 96 kHz",
         [] {
             // Creating turns the ratio round: 48000/96000 gives speed=0.5. The two bits of the
             // channel mask become channels=2.
             ClipParameter c = ActiveAudio(96000.0);
             c.mAudioCount = 4800;
             c.mAudioBits = 24;
             c.mFrameRate = 25.0;
             return c;
         },
         AudioCreate, "audio=1,start=0,count=4800,channels=2,bits=24,frequency=96000,fps=25,essence=2,speed=0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Options(c.clip(), c.kind).toStdString(), c.expected) << c.what;
}

// Each row changes one aspect of the same clip and looks for a piece of the text. Most pieces
// include the comma on both sides, so ",speed=1.5," cannot match a longer number.
TEST(ClipOptions, ConditionalPieces)
{
    struct Case {
        const char* what;
        std::function<void(ClipParameter&)> change;
        Kind kind;
        const char* piece;
        // Compared with the result of the search, so a row can also demand that a piece is absent.
        bool present;
    };
    // The first two rows sit on either side of the limit for the colour matrix: a width of 999
    // gives 601, and 1000 gives 709.
    const Case cases[] = {
        {"width 999", [](ClipParameter& c) { c.mSizeX = 999; }, Create, ",matrix=601,", true},
        {"width 1000", [](ClipParameter& c) { c.mSizeX = 1000; }, Create, ",matrix=709,", true},
        {"MetaClip limit raised",
         [](ClipParameter& c) {
             // The small limit of 5 is raised for this format, while the next row shows that
             // FREEMXF keeps the same 5.
             c.mVideoFormat = QStringLiteral("MetaClip");
             c.mLimit = 5;
         },
         Open, ",limit=16973824", true},
        {"FREEMXF limit kept", [](ClipParameter& c) { c.mLimit = 5; }, Open, ",limit=5", true},
        {"reel escaped in both places", [](ClipParameter& c) { c.mReel = QStringLiteral("R,1"); }, Create,
         ",reel=R\\0541,vreel=R\\0541,", true},
        {"full range only when known", [](ClipParameter& c) { c.mFullRange = 0; }, Create, ",fullrange=0,", true},
        {"TIFF read progressive", [](ClipParameter& c) {
             // With default format options the clip's two fields stay as they are. The block after
             // the loops sets an interpretation for TIFF and gets fields=1 from the same clip
             // values.
             c.mVideoFormat = QStringLiteral("TIFF");
             c.mFields = 2;
         },
         Open, ",fields=2", true},
        {"speed times factor",
         [](ClipParameter& c) {
             // The written speed is the product of both members: 0.5 times 3.0 is 1.5.
             c.mSpeed = 0.5;
             c.mSpeedFactor = 3.0;
         },
         Open, ",speed=1.5,", true},
        {"P2 uuid",
         [](ClipParameter& c) {
             c.mVideoFormat = QStringLiteral("P2VIVEV");
             c.mUuid = QStringLiteral("00112233445566778899aabbccddeeff");
         },
         Create, ",type=P2VIVEV,uuid=00112233445566778899aabbccddeeff,", true},
        {"audio inside the video",
         [](ClipParameter& c) {
             // With audio in the same file, essence becomes 3, where video alone gives 1 and audio
             // alone 2. The mask 0xF has four bits set, hence channels=4.
             c.mAudioWithVideo = true;
             c.SetActiveAudioOutputs(0xF);
             c.mAudioBits = 24;
             c.mAudioFrequency = 48000.0;
         },
         Create, ",essence=3,channels=4,bits=24,frequency=48000,", true},
    };
    // QuickTime codec and vendor as decimal FourCCs: 'apcn' of Apple,
    // 'AVdn' of Avid, '2vuy' of our own.
    auto mov = [](std::int32_t pixel) {
        // Captures pixel by value because the returned function runs in the loop below, long after
        // the parameter is gone.
        return [pixel](ClipParameter& c) {
            c.mVideoFormat = QStringLiteral("MOV");
            c.mPixelType = pixel;
        };
    };
    // The first character is the highest byte of the number: 'apcn' has the bytes 97, 112, 99 and
    // 110, which make 0x6170636E, or 1634755438.
    const Case quicktime[] = {
        {"ProRes", mov(147), Create, ",type=MOV,qtvc_type=1634755438,qtvc_vendor=1634758764,qtvc_record=1,", true},
        {"DNxHD", mov(185), Create, ",qtvc_type=1096180846,qtvc_vendor=1096173892,qtvc_record=1,", true},
        {"uncompressed", mov(3), Create, ",qtvc_type=846624121,qtvc_vendor=1902472480,qtvc_record=1,", true},
    };
    for (const Case& c : quicktime) {
        // A fresh clip for each row, so that changes do not add up from one row to the next.
        ClipParameter clip = Mxf1080();
        c.change(clip);
        const QString text = Options(clip, c.kind);
        EXPECT_TRUE(text.contains(QLatin1String(c.piece))) << c.what << ": " << text.toStdString();
    }
    for (const Case& c : cases) {
        ClipParameter clip = Mxf1080();
        c.change(clip);
        const QString text = Options(clip, c.kind);
        EXPECT_EQ(text.contains(QLatin1String(c.piece)), c.present) << c.what << ": " << text.toStdString();
    }

    bc::FileFormatOptionsSettings formats;
    // Interpretations are looked up by the format name followed by " interpretation". Progressive
    // makes the text say fields=1 although the clip itself has 2.
    formats.mInterpretations[QStringLiteral("TIFF interpretation")] = bc::FileFormatOptionsSettings::Progressive;
    ClipParameter tiff = Mxf1080();
    tiff.mVideoFormat = QStringLiteral("TIFF");
    tiff.mFields = 2;
    EXPECT_TRUE(tiff.BuildVideoOptions(false, formats, false, false, false).contains(QLatin1String(",fields=1")));
    // A format without an entry in the map gives 0.
    EXPECT_EQ(bc::GetInterpretation(formats, QStringLiteral("PNG")), 0);
}

// Metadata is a list inside one option value, so its texts pass two rounds of escaping. In "a,b"
// the comma first becomes \054, then that backslash becomes \134, giving a\134054b. The separators
// of the list itself are escaped only once.
TEST(ClipOptions, MetadataTextsAreEscapedTwice)
{
    ClipParameter as11 = Mxf1080();
    as11.mVideoFormat = QStringLiteral("OP1AAS11FREEMXF");
    as11.mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("a,b"));
    // An entry without a name is dropped; the expected text ends right after Title.
    as11.mDescriptiveMetadata.insert(QString(), QStringLiteral("dropped"));
    EXPECT_TRUE(Options(as11, Create).endsWith(QLatin1String(",videoquality_level=0,property=\"Title\\075a\\134054b\"")))
        << Options(as11, Create).toStdString();

    ClipParameter ext = Mxf1080();
    ext.mReel = QStringLiteral("R1");
    ext.mExtMetadata.mDefaultInput = 139;
    ext.mExtMetadata.mEnabled = true;
    // Four cases in one list. The first item shows the reel name R1 and not its own text, the
    // second keeps its text, the third is switched off and the fourth is empty, so the last two
    // are left out.
    ext.mExtMetadata.mItems = {{139, true, QStringLiteral("ignored")},
                               {140, true, QStringLiteral("x,y")},
                               {141, false, QStringLiteral("hidden")},
                               {142, true, QString()}};
    EXPECT_TRUE(Options(ext, Open).endsWith(
        QLatin1String(",extmeta=TagAvidTapeName\\075R1\\054TagAvidSoundRollName\\075x\\134054y")))
        << Options(ext, Open).toStdString();
}

// Values a playlist file or an engine reply brings stay one value of the
// option text: separators and quotes are escaped, a value with a control
// character is left out with a logged reason; nothing adds an option.
TEST(ClipOptions, OutsideValuesStayOneValue)
{
    // Each row stores an outside text in one member and names the option under which it must come
    // back as a single value.
    struct Case {
        const char* name;
        std::function<void(ClipParameter&, const QString&)> set;
        Kind kind;
        const char* key;
    };
    const Case cases[] = {
        {"video format", [](ClipParameter& c, const QString& v) { c.mVideoFormat = v; }, Open, "type"},
        {"video format of a create", [](ClipParameter& c, const QString& v) { c.mVideoFormat = v; }, Create, "type"},
        {"uuid", [](ClipParameter& c, const QString& v) {
             // The uuid is set together with this format because the P2 create text is where the
             // uuid option is expected.
             c.mVideoFormat = QStringLiteral("P2VIVEV");
             c.mUuid = v;
         }, Create, "uuid"},
        {"quality level", [](ClipParameter& c, const QString& v) { c.mVideoQualityLevel = v; }, Create,
         "videoquality_level"},
        {"audio format", [](ClipParameter& c, const QString& v) { c.mAudioFormat = v; }, AudioOpen, "type"},
        {"audio format of a create", [](ClipParameter& c, const QString& v) { c.mAudioFormat = v; }, AudioCreate,
         "type"},
    };
    // Written unescaped, the commas would end the value and start the options x and pixel, and the
    // quotes could open a quoted part.
    const QString hostile = QStringLiteral("FREEMXF,x=1,pixel=7,\"q\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Audio rows need a clip with active audio, because a default clip would be written as
        // type=mute and the format under test would not appear.
        ClipParameter clip = c.kind == AudioOpen || c.kind == AudioCreate ? ActiveAudio(48000) : Mxf1080();
        c.set(clip, hostile);
        const std::string text = Options(clip, c.kind).toStdString();
        std::string value;
        ASSERT_TRUE(OmekOption(c.key, value, text.c_str())) << text;
        // Separators and quotes come back as octal character codes: comma \054, equals sign \075,
        // quote \042. OmekOption returns them still escaped.
        EXPECT_EQ(value, "FREEMXF\\054x\\0751\\054pixel\\0757\\054\\042q\\042") << text;
        for (const char* key : {"x", "pixel"}) {
            int injected = 0;
            // Finding the key is not an error in itself, since a created clip has its own x=1920.
            // Only the values 1 and 7, which stand in the outside text, would show that it added
            // an option.
            EXPECT_FALSE(OmekOption(key, injected, text.c_str()) && (injected == 1 || injected == 7)) << key;
        }

        QemLog::Capture log;
        // The tab is a control character, so the whole value is left out, not just the tab. That
        // is why the word after it must not appear either.
        c.set(clip, QStringLiteral("MXF\tmore"));
        const std::string refused = Options(clip, c.kind).toStdString();
        EXPECT_EQ(refused.find("more"), std::string::npos) << refused;
        EXPECT_TRUE(log.HasPart("holds a control character; it is left out")) << refused;
    }
}

// The range text runs from the in point of 10 to the clip's end at 250. The scale text takes a
// pair of filter type and sharpness.
TEST(ClipOptions, PlayRangeAndScale)
{
    ClipParameter clip = Mxf1080();
    clip.mVideoInpoint = 10;
    EXPECT_EQ(clip.BuildPlayRangeOptions(), QStringLiteral("in=10,out=250,loopcount=1,speed=1"));

    // With no scaling, no sharpness and type 0 there is nothing to do, and the text is empty. A
    // sharpness of 0.2 alone is enough to get the full text.
    EXPECT_EQ(clip.BuildScaleOptions({0, 0.0}), QString());
    EXPECT_EQ(clip.BuildScaleOptions({0, 0.2}),
              QStringLiteral("start=0,count=250,xscale=1,yscale=1,xoffset=0,yoffset=0,sharpness=0.2,type=0"));
    clip.mScaleX = 0.5;
    clip.mScaleY = 0.5;
    EXPECT_EQ(clip.BuildScaleOptions({3, 0.0}),
              QStringLiteral("start=0,count=250,xscale=0.5,yscale=0.5,xoffset=0,yoffset=0,sharpness=0,type=3"));
    ClipParameter forced;
    // The flag produces a scale text even for a default clip with nothing to scale.
    forced.mForceScaling = true;
    EXPECT_TRUE(forced.BuildScaleOptions({0, 0.0}).startsWith(QLatin1String("start=0,count=1,")));
}

TEST(ClipFileNames, VideoAndAudioNames)
{
    // A clip without video ignores the name it is given and yields fixed names: one for creating,
    // one for opening, and one for mute audio.
    ClipParameter black;
    EXPECT_EQ(black.BuildVideoFileName(QStringLiteral("x.mxf"), true), QStringLiteral("*+*+CaptureDummyClip+*+*"));
    EXPECT_EQ(black.BuildVideoFileName(QStringLiteral("x.mxf"), false), QStringLiteral("pitch.black"));
    EXPECT_EQ(black.BuildAudioFileName(QStringLiteral("a.wav"), QString(), false, 0), QStringLiteral("audio.mute"));

    ClipParameter mono = ActiveAudio(48000.0);
    mono.mAudioFormat = QStringLiteral("WAVE");
    mono.mMonoChannel = true;
    struct Case {
        const char* name;
        std::int32_t channel;
        const char* expected;
    };
    // Mono files get a two-digit channel number counted from 1: channel 0 gives _01 and channel 11
    // gives _12. Channel -1 leaves the name alone, and so does a name that is only an extension,
    // as it has no base to append to.
    const Case cases[] = {{"take.wav", 0, "take_01.wav"}, {"take.wav", 11, "take_12.wav"}, {".wav", 0, ".wav"},
                          {"take.wav", -1, "take.wav"}};
    for (const Case& c : cases)
        EXPECT_EQ(mono.BuildAudioFileName(QString::fromLatin1(c.name), QString(), false, c.channel),
                  QString::fromLatin1(c.expected))
            << c.name << " " << c.channel;

    ClipParameter sequence;
    sequence.mVideoEnabled = true;
    sequence.mVideoNames << QStringLiteral("D:/50%/seq_%07d.dpx");
    sequence.SetFrameStart(86400);
    // The engine expands the frame pattern itself, so a percent sign outside it is doubled, and
    // %07d stays. With the last argument true the name is returned as stored.
    EXPECT_EQ(sequence.GetEngineVideoFileName(0, false, false), QStringLiteral("D:/50%%/seq_%07d.dpx"));
    EXPECT_EQ(sequence.GetEngineVideoFileName(0, false, true), QStringLiteral("D:/50%/seq_%07d.dpx"));
    // Here the pattern is filled in with the frame start of 86400, padded to seven digits, and the
    // folder's percent sign stays single.
    EXPECT_EQ(sequence.GetFirstFrameFileName(0), QStringLiteral("D:/50%/seq_0086400.dpx"));
    // There is only one video name, so index 3 is out of range and gives an empty name.
    EXPECT_EQ(sequence.GetEngineVideoFileName(3, false, false), QString());
}

TEST(ClipFileNames, P2CardNames)
{
    ClipParameter p2;
    p2.mVideoEnabled = true;
    p2.mVideoFormat = QStringLiteral("P2VIVEV");
    p2.mAudioFormat = QStringLiteral("P2VIVEV");
    p2.SetActiveAudioOutputs(3);
    p2.mUuid = QStringLiteral("00112233445566778899aabbccddeeff");
    // Opening keeps the path of an existing card file. Creating turns take.mxf into a folder with
    // the CONTENTS/VIDEO tree of a card; the test fixes only the start and the extension of that
    // file name.
    const QString card = p2.BuildVideoFileName(QStringLiteral("E:/card/CONTENTS/VIDEO/0001AB.MXF"), false);
    EXPECT_EQ(card, QStringLiteral("E:/card/CONTENTS/VIDEO/0001AB.MXF"));
    const QString made = p2.BuildVideoFileName(QStringLiteral("E:/rec/take.mxf"), true);
    EXPECT_TRUE(made.startsWith(QLatin1String("E:/rec/take/CONTENTS/VIDEO/0001"))) << made.toStdString();
    EXPECT_TRUE(made.endsWith(QLatin1String(".MXF")));
    // The audio name is derived from the video name: the VIDEO folder becomes AUDIO and two digits
    // are appended. The channel counts from 0 here, so channel 1 gives 01, unlike the mono names
    // above, where it would give 02.
    const QString audio = p2.BuildAudioFileName(card, card, false, 1);
    EXPECT_EQ(audio, QStringLiteral("E:/card/CONTENTS/AUDIO/0001AB01.MXF"));
}

TEST(ClipFileNames, RecordNames)
{
    const bc::NamePathOptionsData naming = PlainNaming();
    struct Case {
        const char* name;
        std::int32_t counter;
        bool chunked;
        const char* expected;
    };
    // The counter has at least three digits and grows when needed, as in Clip1234. A name that
    // ends in a digit gets an underscore first, so Take5 and 7 do not run together as Take5007. -1
    // means no counter, while 0 is written as 000.
    const Case cases[] = {{"Clip", 7, false, "Clip007"},       {"Take5", 7, false, "Take5_007"},
                          {"Clip", 1234, false, "Clip1234"},   {"Clip", 7, true, "Clip007_%04v"},
                          {"Clip", -1, false, "Clip"},         {"Clip", 0, false, "Clip000"}};
    for (const Case& c : cases)
        EXPECT_EQ(bc::BuildRecordFileName(QString::fromLatin1(c.name), c.counter, naming, c.chunked),
                  QString::fromLatin1(c.expected))
            << c.name << " " << c.counter;

    ClipParameter clip;
    // Holds each character that must be removed between the letters a to j, so a character that
    // slips through is easy to spot in the result.
    clip.mRecordFileName = QStringLiteral("a/b:c*d?e\"f'g|h%i\\j");
    clip.SanitizeRecordFileName();
    EXPECT_EQ(clip.mRecordFileName, QStringLiteral("abcdefghij"));
    // A new clip's counter becomes 1 on the first call; the second call makes it 2, which shows up
    // as 002 in the path below.
    clip.IncrementFileNameCounter();
    EXPECT_EQ(clip.mFileNameCounter, 1);
    clip.IncrementFileNameCounter();
    EXPECT_EQ(clip.mFileNameCounter, 2);
    clip.mRecordPaths << QStringLiteral("D:/rec/");
    // Joins the record folder, the sanitized name, the padded counter and the extension that this
    // clip, with no video format set, receives.
    EXPECT_EQ(clip.GetRecordFilePath(0, naming, false), QStringLiteral("D:/rec/abcdefghij002.zolt"));
}

TEST(ClipFileNames, ProxyPaths)
{
    ClipParameter clip;
    clip.mRecordPaths << QStringLiteral("D:/rec/");
    clip.mVideoNames << QStringLiteral("D:/rec/clip.mxf");
    bc::ProxySettings proxy;
    proxy.mPathType = bc::ProxySettings::PathHighres;
    proxy.mFileFormat = bc::ProxySettings::Mpeg4;
    const bc::NamePathOptionsData naming = PlainNaming();
    // The proxy name keeps the full video file name with its extension and adds .proxy and the
    // extension of the proxy format. With the last argument true, the base name is replaced by the
    // placeholder %V.
    EXPECT_EQ(clip.GetProxyFilePath(0, proxy, naming, false), QStringLiteral("D:/rec/clip.mxf.proxy.mp4"));
    EXPECT_EQ(clip.GetProxyFilePath(0, proxy, naming, true), QStringLiteral("D:/rec/%V.mxf.proxy.mp4"));

    // A custom path replaces the folder and keeps only the file name of the video.
    proxy.mPathType = bc::ProxySettings::PathCustom;
    proxy.mPath = QStringLiteral("E:/proxies/");
    proxy.mFileFormat = bc::ProxySettings::Mpeg1;
    EXPECT_EQ(clip.GetProxyFilePath(0, proxy, naming, false), QStringLiteral("E:/proxies/clip.mxf.proxy.mpg"));

    // This type rebuilds the folders of the video under the preview root, without the drive:
    // D:/rec/clip.mxf ends up under D:/preview/rec.
    proxy.mPathType = bc::ProxySettings::PathQuildo;
    proxy.mPreviewRoot = QStringLiteral("D:/preview/");
    proxy.mFileFormat = bc::ProxySettings::MpegTs;
    EXPECT_EQ(clip.GetProxyFilePath(0, proxy, naming, false), QStringLiteral("D:/preview/rec/clip.mxf.proxy.mts"));

    ClipParameter sequence;
    sequence.mVideoNames << QStringLiteral("D:/rec/seq_%04d.dpx");
    proxy.mPathType = bc::ProxySettings::PathHighres;
    proxy.mFileFormat = bc::ProxySettings::Afn100;
    // The clip has no record path, so the result has no folder although the video name has one:
    // for this path type the folder comes from mRecordPaths. The frame pattern is filled in with
    // 0.
    EXPECT_EQ(sequence.GetProxyFilePath(0, proxy, naming, false), QStringLiteral("seq_0000.dpx.proxy.mxf"));
}

// ---- The content core's rules behind the names

TEST(ContentFileNameRules, FramePatternsExtensionsAndInterplayPaths)
{
    struct Apply {
        const char* text;
        qint64 number;
        const char* expected;
    };
    // Only a pattern in the file name is filled in; the %02d in the folder stays. A number wider
    // than the pattern is not cut, so 12345 with %03d is written in full.
    const Apply applies[] = {{"clip_%04d.dpx", 7, "clip_0007.dpx"},
                             {"clip_%d.dpx", 7, "clip_7.dpx"},
                             {"a%02d/b%03d.dpx", 5, "a%02d/b005.dpx"},
                             {"b%03d.dpx", 12345, "b12345.dpx"},
                             {"plain.dpx", 5, "plain.dpx"}};
    for (const Apply& a : applies) {
        // ApplyFrameNumber changes the string it is given and also returns the result, so it needs
        // a variable, and both are checked.
        QString text = QString::fromLatin1(a.text);
        EXPECT_EQ(QemCore::ApplyFrameNumber(text, a.number), QString::fromLatin1(a.expected)) << a.text;
        EXPECT_EQ(text, QString::fromLatin1(a.expected)) << a.text;
    }

    struct Escape {
        const char* text;
        const char* expected;
    };
    // Each percent sign is doubled except the frame pattern in the file name. The second row has
    // its pattern in the folder, where it counts as plain text and is doubled too.
    const Escape escapes[] = {{"50%_clip_%04d.dpx", "50%%_clip_%04d.dpx"},
                              {"shot_%02d/frame.dpx", "shot_%%02d/frame.dpx"},
                              {"D:/a%/b_%07d.dpx", "D:/a%%/b_%07d.dpx"},
                              {"", ""}};
    for (const Escape& e : escapes)
        EXPECT_EQ(QemCore::EscapeOutsideFramePattern(QString::fromLatin1(e.text)), QString::fromLatin1(e.expected))
            << e.text;

    // The dot belongs to the folder, so the file has no extension. Where there is one, its case is
    // kept.
    EXPECT_EQ(QemCore::GetFileExtension(QStringLiteral("folder.v2/file")), QString());
    EXPECT_EQ(QemCore::GetFileExtension(QStringLiteral("a/b.MXF")), QStringLiteral("MXF"));
    EXPECT_EQ(QemCore::GetFileName(QStringLiteral("noslash")), QStringLiteral("noslash"));
    // The drive is the part between the first and second slash. With two slashes after the colon
    // that part is empty, and a path of another kind has no drive.
    EXPECT_EQ(QemCore::GetInterplayDriveName(QStringLiteral("interplay:/wg1/projects")), QStringLiteral("wg1"));
    EXPECT_EQ(QemCore::GetInterplayDriveName(QStringLiteral("INTERPLAY://wg1")), QString());
    EXPECT_EQ(QemCore::GetInterplayDriveName(QStringLiteral("D:/wg1")), QString());
    // The prefix matches in any case, but the slash after the colon is required.
    EXPECT_TRUE(QemCore::IsInterplayPath(QStringLiteral("Interplay:/wg1")));
    EXPECT_FALSE(QemCore::IsInterplayPath(QStringLiteral("INTERPLAY:wg1")));
}

}  // namespace
