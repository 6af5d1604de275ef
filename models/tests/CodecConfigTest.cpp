// The codec configuration base: values, equality, option strings and the XML
// form, through the smallest configurations (AS-11, MOV) and one of each
// kind for the read checks.
#include "models/CodecConfigAS11.h"
#include "models/CodecConfigFFMedia.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"
#include "models/CodecConfigMPEG2.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <functional>
#include <memory>

namespace {

using namespace QemCore;

// The caller supplies the document, so it can outlive the returned element. EXPECT is used because
// ASSERT needs a function returning void; malformed XML therefore marks the test failed but lets
// it run on.
QDomElement Parse(QDomDocument& document, const char* xml)
{
    EXPECT_TRUE(document.setContent(QByteArray(xml)));
    return document.documentElement();
}

// An indent of -1 makes Qt write no whitespace between elements, so the expected strings can be
// written on one line; trimming drops what may remain at the ends.
QString Text(const QDomDocument& document)
{
    return document.toString(-1).trimmed();
}

TEST(CodecConfig, OptionValuesAreEscapedWholeAndJoinedInKeyOrder)
{
    struct Case {
        const char* value;
        const char* expected;
    };
    // Separators and the backslash turn into a backslash and three octal digits of their character
    // code: a comma is 054 and a colon 072. So [1:2] reads as \133, 1, \072, 2, \135. Bytes
    // outside ASCII pass through as UTF-8.
    const Case cases[] = {
        {"a,b", "x=a\\054b"},
        {"=", "x=\\075"},
        {"[1:2]", "x=\\1331\\0722\\135"},
        {"C:\\101", "x=C\\072\\134101"},  // a backslash that starts an escape
        {"gr\xc3\xbc\xc3\x9f", "x=gr\xc3\xbc\xc3\x9f"},
        {"", "x="},
    };
    for (const Case& c : cases) {
        CodecConfigAS11 config;
        // Without clearing, the default as11xml entry would appear in the string beside x.
        config.Clear();
        config.SetOption("x", QString::fromUtf8(c.value));
        EXPECT_EQ(config.GetOptionString(), QByteArray(c.expected)) << c.value;
    }
    CodecConfigAS11 config;
    config.Clear();
    EXPECT_EQ(config.GetOptionString(), QByteArray());
    config.SetOption("b", "2");
    config.SetOption("a", "1");
    config.SetOption("B", "3");
    // Keys sort by character code, not alphabetically, so the capital B comes before a, and the
    // order of the calls plays no part.
    EXPECT_EQ(config.GetOptionString(), QByteArray("B=3,a=1,b=2"));
    EXPECT_EQ(config.GetEffectOptionString("none"), QByteArray());
}

TEST(CodecConfig, EqualityCountsEveryKeyOfEveryMap)
{
    CodecConfigAS11 a;
    CodecConfigAS11 b;
    EXPECT_TRUE(a == b);
    a.SetOption("extra", "");
    EXPECT_TRUE(a != b);  // an empty value is not a missing one
    // Both checks are needed, because a null QString also counts as empty; only isNull tells a
    // missing key from one stored with an empty value.
    EXPECT_TRUE(a.GetOption("extra").isEmpty() && !a.GetOption("extra").isNull());
    EXPECT_TRUE(b.GetOption("extra").isNull());

    // Each block starts again from equal objects, so the inequality that follows can come only
    // from the one map just changed: first the additional values, then the effects.
    b = a;
    EXPECT_TRUE(a == b);
    b.SetAdditional("qem_preset_uuid", "{x}");
    EXPECT_TRUE(a != b);
    b = a;
    b.SetEffectOption("fx", "k", "v");
    EXPECT_TRUE(a != b);
    EXPECT_EQ(b.GetEffectOption("fx", "k"), "v");
    EXPECT_TRUE(b.GetEffectOption("fx", "other").isNull());
    // A missing effect reads the same as a missing key within an existing effect.
    EXPECT_TRUE(b.GetEffectOption("nofx", "k").isNull());
    a.SetEffectOption("fx", "k", "V");
    EXPECT_TRUE(a != b);  // values compare case-sensitively
}

TEST(CodecConfig, ClearedConfigurationWritesThreeEmptyContainers)
{
    QDomDocument document;
    QDomElement codec = document.createElement("codec");
    document.appendChild(codec);
    CodecConfigMOV config;
    config.Clear();
    config.toXml(codec);
    // The containers are written even when they hold nothing, and in a fixed order: effects,
    // options, additionals.
    EXPECT_EQ(Text(document), "<codec><effects/><options/><additionals/></codec>");

    // A null element has no document to create children with, so writing to it has to do nothing,
    // and AppendTextElement reports the failure through its result.
    config.toXml(QDomElement());  // nothing, no crash
    QDomElement orphan;
    EXPECT_FALSE(CodecConfig::AppendTextElement(orphan, "a", "b"));
}

TEST(CodecConfig, WritesEffectsOptionsAndAdditionalsAsElements)
{
    QDomDocument document;
    QDomElement codec = document.createElement("codec");
    document.appendChild(codec);
    CodecConfigJPEG2000 config;
    config.SetOption("note", "<&>");
    config.toXml(codec);
    // Entries are sorted by name within each container, which puts note after flowdisplaylag. The
    // serializer escapes < and & but leaves > as it is.
    EXPECT_EQ(Text(document),
              "<codec><effects>"
              "<jp2kmctransform><transform>1</transform></jp2kmctransform>"
              "<jp2kratecontrol><codestreamquality>1.0</codestreamquality><codestreamsize>1302083</codestreamsize>"
              "<componentquality>1.0</componentquality><componentsize>-1</componentsize><lossless>0</lossless>"
              "</jp2kratecontrol>"
              "<vtreditlag><editlag>7</editlag></vtreditlag>"
              "</effects>"
              "<options><flowdisplaylag>7</flowdisplaylag><note>&lt;&amp;></note></options>"
              "<additionals><constant_bit_rate>250</constant_bit_rate><constant_no_limit>0</constant_no_limit>"
              "<frame_rate>24.0</frame_rate></additionals></codec>");
}

TEST(CodecConfig, ReadsTheFlatAndTheContainerForm)
{
    QDomDocument document;
    // Covers both layouts at once: mpegvc_gopn directly below the root is read as an option, just
    // like unknown_key inside the options container. The XML comment is skipped, and the empty
    // effect leaves no trace in the comparison.
    const QDomElement codec = Parse(document,
                                    "<codec><!-- flat --><mpegvc_gopn>12</mpegvc_gopn>"
                                    "<effects><fx><k>v<b>w</b></k></fx><empty/></effects>"
                                    "<additionals><qem_preset_uuid>x</qem_preset_uuid></additionals>"
                                    "<options><unknown_key>kept</unknown_key></options></codec>");
    CodecConfigMPEG2 config;
    config.fromXml(codec, nullptr);
    CodecConfigMPEG2 expected;
    expected.SetOption("mpegvc_gopn", "12");
    expected.SetOption("unknown_key", "kept");
    expected.SetEffectOption("fx", "k", "vw");  // all text below the element
    expected.SetAdditional("qem_preset_uuid", "x");
    EXPECT_TRUE(config == expected);
    // The additional value "x" is kept as text, but the getter that parses it as an identifier
    // returns a null one.
    EXPECT_TRUE(config.GetPresetUuid().isNull());  // malformed identity

    // Reading a null element still resets: the values from the first read are gone and the
    // defaults are back.
    config.fromXml(QDomElement(), nullptr);
    EXPECT_TRUE(config == CodecConfigMPEG2());
}

TEST(CodecConfig, ReadingStartsFromTheBaseOnlyWhenItIsOfTheSameClass)
{
    CodecConfigMPEG2 mpeg2;
    mpeg2.SetGopN(9);
    QDomDocument document;
    const QDomElement codec = Parse(document, "<codec><options><qtvc_force_cc>1</qtvc_force_cc></options></codec>");

    CodecConfigMOV mov;
    // The base is an MPEG-2 configuration, so it is ignored and reading starts from the MOV
    // defaults; its GOP length of 9 must not turn up here.
    mov.fromXml(codec, &mpeg2);
    CodecConfigMOV expected;
    expected.SetForceClosedCaption(true);
    EXPECT_TRUE(mov == expected);

    CodecConfigMOV base;
    base.SetSidecarChunkSize(4096);
    // With a base of the same class, 4096 is taken over because the XML does not mention that key,
    // and the XML value is laid on top.
    mov.fromXml(codec, &base);
    expected.SetSidecarChunkSize(4096);
    EXPECT_TRUE(mov == expected);

    CodecConfigJPEG2000 jpeg2000;
    // The same class rule applied directly: an object of another kind resets the target instead of
    // being copied.
    mov.AssignOrReset(&jpeg2000);
    EXPECT_TRUE(mov == CodecConfigMOV());
}

TEST(CodecConfig, TwoWritesIntoOneElementReadBackWithTheLaterValuesWinning)
{
    QDomDocument document;
    QDomElement codec = document.createElement("codec");
    document.appendChild(codec);
    CodecConfigMOV first;
    first.SetSidecarChunkSize(1000);
    first.SetWriteSidecar(true);
    first.toXml(codec);
    CodecConfigMOV second;
    second.SetSidecarChunkSize(2000);
    second.toXml(codec);
    // Writing appends and does not replace, so two writes leave two sets of three containers.
    EXPECT_EQ(codec.childNodes().count(), 6);

    CodecConfigMOV read;
    read.fromXml(codec, nullptr);
    EXPECT_EQ(read.GetSidecarChunkSize(), 2000);
    // The first write stored true. The second configuration writes its default as well, so it
    // overrides every earlier value and the result equals the second one entirely.
    EXPECT_FALSE(read.GetWriteSidecar());
    EXPECT_TRUE(read == second);
}

TEST(CodecConfig, ValidateChoiceFallsBackToTheFirstEntry)
{
    const CodecChoices list{{4, "a"}, {6, "b"}, {8, "c"}};
    // 5 lies between two entries, yet the result is the first entry, 4, and not the nearest. An
    // empty list has no first entry, so even a plausible 6 gives -1.
    EXPECT_EQ(CodecConfig::ValidateChoice(list, 5), 4);
    EXPECT_EQ(CodecConfig::ValidateChoice(list, 6), 6);
    EXPECT_EQ(CodecConfig::ValidateChoice(list, 8), 8);
    EXPECT_EQ(CodecConfig::ValidateChoice({}, 6), -1);
}

// A malformed element or a value outside its list or range is logged and
// read as the kind's default; it never reaches the option string.
TEST(CodecConfig, BadValuesAreLoggedAndReadAsTheDefault)
{
    // An input with the value to expect after reading. A null key means that just the log and the
    // comparison with the defaults are checked; a null effect means that the key is an option.
    struct Case {
        // A factory and not an object, since each case needs two new instances of the same kind:
        // one to read into and one that supplies the defaults.
        std::function<std::unique_ptr<CodecConfig>()> make;
        const char* xml;
        const char* key;
        const char* effect;
        const char* expected;  // nullptr: absent
        const char* logPart;
    };
    const auto mpeg2 = [] { return std::make_unique<CodecConfigMPEG2>(); };
    const auto h264 = [] { return std::make_unique<CodecConfigH264>(); };
    const auto ffmedia = [] { return std::make_unique<CodecConfigFFMedia>(); };
    const auto mov = [] { return std::make_unique<CodecConfigMOV>(); };
    const auto jpeg2000 = [] { return std::make_unique<CodecConfigJPEG2000>(); };
    const auto as11 = [] { return std::make_unique<CodecConfigAS11>(); };
    // Reading does not clamp as the setters do: a bit rate of 999999 returns to the default 12500,
    // not to the range's upper end. Where the profile rules out the default, the first list entry
    // is used: profile 5 offers level 8 alone, so the default level 4 becomes 8. For H.264 profile
    // 6, speed preset 2 becomes 0, although SetProfile would have moved it to 1.
    const Case cases[] = {
        {mpeg2, "<c><options><mpegvc_level>9</mpegvc_level></options></c>", "mpegvc_level", nullptr, "4",
         "mpegvc_level: \"9\" is not one of its choices; read as 4"},
        {mpeg2, "<c><mpegvc_gopn>99</mpegvc_gopn></c>", "mpegvc_gopn", nullptr, "15", "is out of its range"},
        {mpeg2, "<c><mpegvc_averagebitrate>1e9</mpegvc_averagebitrate></c>", "mpegvc_averagebitrate", nullptr,
         "15000000", "is no number"},
        // The level list follows the profile read before it.
        {mpeg2, "<c><mpegvc_profile>5</mpegvc_profile></c>", "mpegvc_level", nullptr, "8", "read as 8"},
        {mpeg2, "<c><frequency>fast</frequency></c>", "frequency", nullptr, nullptr, "read as absent"},
        {h264, "<c><ffmedia_vbitrate>999999</ffmedia_vbitrate></c>", "ffmedia_vbitrate", nullptr, "12500",
         "out of its range"},
        {h264, "<c><ffmedia_profile>6</ffmedia_profile><ffmedia_spreset>2</ffmedia_spreset></c>",
         "ffmedia_spreset", nullptr, "0", "not one of its choices"},
        {ffmedia, "<c><ffmedia_gopsize>-7</ffmedia_gopsize></c>", "ffmedia_gopsize", nullptr, "30", "range"},
        {ffmedia, "<c><ffmedia_abitrate>129</ffmedia_abitrate></c>", "ffmedia_abitrate", nullptr, "128",
         "choices"},
        {mov, "<c><qtvc_closed_caption_track_type>709</qtvc_closed_caption_track_type></c>",
         "qtvc_closed_caption_track_type", nullptr, "708", "choices"},
        {mov, "<c><qtwc_sidecar_chunk_size>big</qtwc_sidecar_chunk_size></c>", "qtwc_sidecar_chunk_size", nullptr,
         "262144", "no number"},
        {jpeg2000, "<c><effects><jp2kratecontrol><lossless>2</lossless></jp2kratecontrol></effects></c>",
         "lossless", "jp2kratecontrol", "0", "effect jp2kratecontrol key lossless"},
        {jpeg2000, "<c><additionals><frame_rate>nan</frame_rate></additionals></c>", nullptr, nullptr, nullptr,
         "frame_rate: \"nan\" is no number; read as 24.0"},
        {as11, "<c><as11xml>maybe</as11xml></c>", "as11xml", nullptr, "withoutchecksum", "is no mode"},
        // Tags that are no keys are skipped.
        {mov, "<c><a-b>1</a-b><options><x.y>2</x.y></options></c>", "a-b", nullptr, nullptr,
         "element \"a-b\" is no key; skipped"},
        {mov, "<c><effects><f-x><k>1</k></f-x></effects></c>", "k", "f-x", nullptr, "element \"f-x\" is no key"},
    };
    for (const Case& c : cases) {
        // Has to exist before fromXml runs in order to record its messages; a new one for each
        // case keeps the messages of earlier cases out.
        QemLog::Capture capture;
        QDomDocument document;
        const QDomElement element = Parse(document, c.xml);
        std::unique_ptr<CodecConfig> config = c.make();
        config->fromXml(element, nullptr);
        if (c.key) {
            const QString value = c.effect ? config->GetEffectOption(c.effect, c.key) : config->GetOption(c.key);
            if (c.expected) {
                EXPECT_EQ(value, QString::fromLatin1(c.expected)) << c.xml;
            } else {
                EXPECT_TRUE(value.isNull()) << c.xml;
            }
        }
        // Just a part of the message is matched, so the surrounding wording may change without
        // breaking the table.
        EXPECT_TRUE(capture.HasPart(c.logPart)) << c.xml;
        // Apart from what the profile decides, nothing of the input remains.
        const bool profileCase = std::string(c.xml).find("_profile>") != std::string::npos;
        // In the profile cases the profile itself is valid and stays in the configuration, so
        // comparing with the defaults would fail there.
        if (!profileCase) {
            EXPECT_TRUE(*config == *c.make()) << c.xml;
        }
        EXPECT_FALSE(config->GetOptionString().contains("a-b"));
    }
}

// What a configuration writes reads back equal and passes every check.
TEST(CodecConfig, EveryKindReadsBackWhatItWrote)
{
    CodecConfigMPEG2 preset;
    preset.SetPresetIndex(3);
    CodecConfigMPEG2 mpeg2;
    // The profile has to come first. Profile 7 offers chroma format 2 alone and allows 300000000
    // at the default level, whereas under the default profile the maximum of 250000000 would be
    // cut to 100000000.
    mpeg2.SetProfile(7);
    mpeg2.SetChromaFormat(2);
    mpeg2.SetBitrates(300000, 250000000, 90000000);
    CodecConfigJPEG2000 jpeg2000;
    jpeg2000.SetFrameRate(29.97);
    jpeg2000.SetConstantNoLimit(true);
    CodecConfigH264 h264;
    // Again the profile leads: chroma 1 is offered for profile 6 but not for the default profile,
    // which would also cap the maximum rate at 25000.
    h264.SetProfile(6);
    h264.SetChroma(1);
    h264.SetVideoMaxBitrate(80000);
    // (A preset that removes keys, such as Blu-ray, reads them back from
    // the defaults that reading starts with.)
    CodecConfigFFMedia dailies;
    // The format type must be set before the preset is applied, since Dailies 720p is offered for
    // mpeg4 and would otherwise be replaced by the first entry.
    dailies.SetAdditional("formattype", "mpeg4");
    dailies.SetAdditional("video", "true");
    dailies.SetAdditional("audio", "true");
    dailies.ApplyUserPreset(CodecConfigFFMedia::Dailies720p);
    // Without a format type the preset stores format -1, and reading has to accept that value as
    // it stands.
    CodecConfigFFMedia unknown;
    unknown.SetAdditional("video", "true");
    unknown.ApplyUserPreset(CodecConfigFFMedia::Custom);  // format -1
    CodecConfigAS11 as11;
    // The empty value left by an unknown mode must come back as empty and not be treated as a
    // malformed entry.
    as11.SetAs11XmlMode(7);  // empty value
    CodecConfigMOV mov;
    mov.SetClosedCaptionTrackType(0);
    mov.SetSidecarDataRate(-5);

    // The pointers refer to the configurations built above, which live until the test ends; the
    // factory makes a new object of the same kind to read into.
    struct Case {
        const char* name;
        const CodecConfig* written;
        std::function<std::unique_ptr<CodecConfig>()> make;
    };
    const Case cases[] = {
        {"MPEG-2 preset", &preset, [] { return std::make_unique<CodecConfigMPEG2>(); }},
        {"MPEG-2 4:2:2", &mpeg2, [] { return std::make_unique<CodecConfigMPEG2>(); }},
        {"JPEG 2000", &jpeg2000, [] { return std::make_unique<CodecConfigJPEG2000>(); }},
        {"H.264", &h264, [] { return std::make_unique<CodecConfigH264>(); }},
        {"FFmpeg Dailies 720p", &dailies, [] { return std::make_unique<CodecConfigFFMedia>(); }},
        {"FFmpeg unknown format", &unknown, [] { return std::make_unique<CodecConfigFFMedia>(); }},
        {"AS-11", &as11, [] { return std::make_unique<CodecConfigAS11>(); }},
        {"MOV", &mov, [] { return std::make_unique<CodecConfigMOV>(); }},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        QDomElement codec = document.createElement("codec");
        document.appendChild(codec);
        c.written->toXml(codec);
        QDomDocument parsed;
        // The document goes through bytes and a second parse, so escaping and encoding are covered
        // along with the element tree. ASSERT stops the test here because the checks below need a
        // parsed document.
        ASSERT_TRUE(parsed.setContent(document.toByteArray()));
        // Started after writing, so it records the messages of reading alone.
        QemLog::Capture capture;
        std::unique_ptr<CodecConfig> read = c.make();
        read->fromXml(parsed.documentElement(), nullptr);
        EXPECT_TRUE(*read == *c.written) << c.name;
        // Equality alone could hide a value that was rejected and then replaced by an identical
        // default; an empty log shows that every value passed its check.
        EXPECT_TRUE(capture.Entries().empty()) << c.name;
    }
}

}  // namespace
