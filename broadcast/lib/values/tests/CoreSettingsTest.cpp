// The core settings set: what takes part in its comparison, the layout of
// its "core" element with the five codec elements, and its reader's rules.

#include "broadcast/lib/values/CoreSettings.h"

#include "testing/channel/SettingsTestSupport.h"

#include <cstdint>
#include <functional>

using namespace settingstest;
using bc::CoreSettings;

namespace {

// The engine's rasters in every channel settings of a set: with them an
// aspect read from its six-decimal text is exact again.
CoreSettings WithRasters(CoreSettings settings)
{
    // The parameter is a copy, so these pointers reach into this function's own set and the
    // caller's object stays as it was.
    for (bc::ChannelSettings* channel : {&settings.mInput, &settings.mOutput, &settings.mPlayoutOutput})
        channel->SetRasterList(EngineRasters());
    return settings;
}

// Gives one entry per child element in document order, so comparing the joined names checks order,
// presence and number at once. A child with a type attribute becomes tag:type: `<codec
// type='H264'/>` gives "codec:H264", which tells the codec elements apart.
QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << (child.hasAttribute("type") ? child.tagName() + ":" + child.attribute("type") : child.tagName());
    return names;
}

}  // namespace

TEST(CoreSettingsTest, ComparisonLeavesOutModeAndPlayoutOutput)
{
    const CoreSettings base;
    CoreSettings other = base;
    // Both members are changed together, so a comparison that looked at either one would already
    // fail here.
    other.mMode = 0x40;
    other.mPlayoutOutput.mRaster = "PAL";
    EXPECT_TRUE(other == base);
    // Checked on its own because the loop below relies on the inequality operator.
    EXPECT_FALSE(other != base);

    // Every other member counts, the codec configurations among them.
    const std::function<void(CoreSettings&)> changes[] = {
        [](CoreSettings& s) { s.mInput.mRaster = "PAL"; },
        [](CoreSettings& s) { s.mTranscode.mTimecodeOffset = 3; },
        [](CoreSettings& s) { s.mIngest.mLockRaster = true; },
        [](CoreSettings& s) { s.mExtMetadata.mFormats.insert("DPX", bc::ExtMetadataFormat()); },
        [](CoreSettings& s) { s.mGenericTcOffset = 0; },
        [](CoreSettings& s) { s.mCodecAs11.SetAdditional("note", "a"); },
        [](CoreSettings& s) { s.mCodecJpeg2000.SetAdditional("note", "a"); },
    };
    // Each change gets a new copy of base, so the inequality can come from that one change alone.
    // The offset is set to 0 because its default is -1; the sets with a note differ just in the
    // additionals of one codec.
    for (const auto& change : changes) {
        CoreSettings changed = base;
        change(changed);
        EXPECT_TRUE(changed != base);
    }
}

TEST(CoreSettingsTest, FreshElementLayoutAndDefaultValues)
{
    QDomDocument document = Empty();
    QDomElement core = document.documentElement();
    // A QDomElement is a shared handle to its node, so what ToXml appends is seen through core in
    // the checks below.
    CoreSettings().ToXml(core);
    EXPECT_EQ(ChildNames(core).join(','),
              QString("input,output,record,transcode,vtr,vdcp,mos,proxy,ingest,playout,transform,inout,still,gang,"
                      "zoom,extmetadata,storagecapacity,namepathoptions,fileformatoptions,codec:MPEG2,codec:JP2K,"
                      "codec:H264,codec:MOV,codec:AS11,mode,generictcoffset,playoutoutput"));
    EXPECT_EQ(core.firstChildElement("mode").text(), QString("0"));
    // The default offset is written out as -1, not left away.
    EXPECT_EQ(core.firstChildElement("generictcoffset").text(), QString("-1"));

    const CoreSettings read = WithRasters(Read<CoreSettings>(Text(core)));
    EXPECT_EQ(read, WithRasters(CoreSettings()));
    // The equality above leaves the mode out, so it needs a check of its own.
    EXPECT_EQ(read.mMode, 0u);
    EXPECT_EQ(read.mGenericTcOffset, -1);
    // After a read the record and transcode members must still carry their own kinds, although
    // they share one set of kinds.
    EXPECT_EQ(read.mRecord.mKind, bc::RecordSettings::Record);
    EXPECT_EQ(read.mTranscode.mKind, bc::RecordSettings::Transcode);
}

TEST(CoreSettingsTest, ChangedSetReadsBackEqual)
{
    CoreSettings settings = WithRasters(CoreSettings());
    settings.mOutput.SetRaster("PAL");
    settings.mPlayoutOutput.SetRaster("SMPTE274/50P");
    // Bits 31 and 0 are set, which is 2147483649: too large for a signed 32-bit number, so the
    // text has to be written and read as unsigned.
    settings.mMode = 0x80000001u;
    // This is 2 to the power of 32. Cut to 32 bits it would come back as 0.
    settings.mGenericTcOffset = 4294967296LL;
    settings.mIngest.mSelectedOnly = true;
    settings.mCodecH264.SetAdditional("note", "h");
    settings.mCodecMov.SetAdditional("note", "m");
    const CoreSettings read = WithRasters(Read<CoreSettings>(Written(settings)));
    EXPECT_EQ(read, settings);
    // The mode and the playout output take no part in the comparison above, so a loss in either
    // would show just in these two checks.
    EXPECT_EQ(read.mMode, settings.mMode);
    EXPECT_EQ(read.mPlayoutOutput, settings.mPlayoutOutput);
    EXPECT_EQ(read.mCodecH264.GetAdditional("note"), QString("h"));
}

TEST(CoreSettingsTest, PlayoutOutputWithoutItsElementIsTheOutputRead)
{
    CoreSettings defaults;
    // Output and playout output get different rasters, so the checks below can tell which of the
    // two a value was taken from.
    defaults.mOutput.mRaster = "SMPTE274/25P";
    defaults.mPlayoutOutput.mRaster = "SMPTE274/50P";
    defaults.mMode = 5;

    const CoreSettings empty = Read("<core/>", defaults);
    // This equality says nothing about the mode or the playout output, hence the two checks that
    // follow.
    EXPECT_EQ(empty, defaults);
    EXPECT_EQ(empty.mMode, 5u);
    // Without its own element the playout output follows the output: it becomes 25P here, not the
    // 50P of the defaults.
    EXPECT_EQ(empty.mPlayoutOutput, defaults.mOutput);

    // The output is read first and then passed on, so the playout output becomes PAL as well, a
    // value that neither default holds.
    const CoreSettings withOutput = Read("<core><output><raster>PAL</raster></output></core>", defaults);
    EXPECT_EQ(withOutput.mOutput.GetRaster(), QString("PAL"));
    EXPECT_EQ(withOutput.mPlayoutOutput, withOutput.mOutput);

    // An element that is there reads over the defaults' output, not over
    // their playout output.
    const CoreSettings withPlayout = Read("<core><playoutoutput/></core>", defaults);
    EXPECT_EQ(withPlayout.mPlayoutOutput.GetRaster(), QString("SMPTE274/25P"));

    CoreSettings nothing;
    // A null element is a different case from an empty `<core/>`: the playout output stays the
    // defaults' own 50P and is not replaced by the output.
    nothing.FromXml(QDomElement(), defaults);
    EXPECT_EQ(nothing.mPlayoutOutput, defaults.mPlayoutOutput);
}

TEST(CoreSettingsTest, CodecTypesAreExactAndTheLaterElementDecides)
{
    CoreSettings defaults;
    defaults.mCodecMpeg2.SetAdditional("note", "default");
    // Three of these elements must have no effect: the type in lower case, the long name where the
    // key is JP2K, and the one with no type. The two MOV elements both match, and the second one
    // counts.
    const CoreSettings read = Read("<core>"
                                   "<codec type='mpeg2'><additionals><note>lower</note></additionals></codec>"
                                   "<codec type='JPEG2000'><additionals><note>long</note></additionals></codec>"
                                   "<codec><additionals><note>none</note></additionals></codec>"
                                   "<codec type='MOV'><additionals><note>first</note></additionals></codec>"
                                   "<codec type='MOV'><additionals><other>second</other></additionals></codec>"
                                   "</core>",
                                   defaults);
    // The note "lower" was not taken, so the value from the defaults is still there.
    EXPECT_EQ(read.mCodecMpeg2.GetAdditional("note"), QString("default"));
    EXPECT_TRUE(read.mCodecJpeg2000 == defaults.mCodecJpeg2000);
    // Each reading starts from the defaults: nothing of the first MOV stays.
    EXPECT_TRUE(read.mCodecMov.GetAdditional("note").isNull());
    EXPECT_EQ(read.mCodecMov.GetAdditional("other"), QString("second"));
}

TEST(CoreSettingsTest, ExistingCodecElementIsWrittenWhereItStands)
{
    // One element has a type the writer knows, the other differs from it by case alone and has a
    // child that must survive.
    QDomDocument document =
        Parse("<core><mode>7</mode><codec type='H264'/><codec type='h264'><keep/></codec></core>");
    QDomElement core = document.documentElement();
    CoreSettings settings;
    settings.mCodecH264.SetAdditional("note", "here");
    settings.ToXml(core);
    const QStringList names = ChildNames(core);
    // The H.264 element keeps its place after "mode"; the four others are
    // appended after the existing children, the unknown type is left alone.
    EXPECT_EQ(names.mid(0, 3).join(','), QString("mode,codec:H264,codec:h264"));
    // The filter keeps the codec entries in document order: the two that were there, then the four
    // appended ones in the writer's usual order.
    EXPECT_EQ(names.filter("codec:").join(','),
              QString("codec:H264,codec:h264,codec:MPEG2,codec:JP2K,codec:MOV,codec:AS11"));
    // The first codec child is the H264 one, so finding the note here shows that the existing
    // element was filled and no second one added.
    const QDomElement h264 = core.firstChildElement("codec");
    EXPECT_EQ(h264.firstChildElement("additionals").firstChildElement("note").text(), QString("here"));
    EXPECT_EQ(Text(h264.nextSiblingElement("codec")), QString("<codec type=\"h264\"><keep/></codec>"));
    // The old 7 is overwritten in place by the default mode 0, while the element stays the first
    // child.
    EXPECT_EQ(core.firstChildElement("mode").text(), QString("0"));
}

TEST(CoreSettingsTest, NumbersOfModeAndOffset)
{
    CoreSettings defaults;
    // The fallback values 9 and 25 differ from the fresh 0 and -1, so a rejected text can be told
    // from a value that was never set.
    defaults.mMode = 9;
    defaults.mGenericTcOffset = 25;
    // Both ends of the signed 64-bit range matter: the smallest value is read exactly, while
    // 9223372036854775808, one above the largest, falls back to 25 and does not wrap. Trailing
    // letters and empty text are rejected as a whole, so "12a" does not give 12.
    const struct {
        const char* offset;
        std::int64_t expected;
    } offsets[] = {
        {"-1", -1},
        {"4294967296", 4294967296LL},
        {"-9223372036854775808", INT64_MIN},
        {"12a", 25},
        {"", 25},
        {"9223372036854775808", 25},
    };
    for (const auto& c : offsets) {
        const CoreSettings read =
            Read(QString("<core><generictcoffset>%1</generictcoffset></core>").arg(c.offset), defaults);
        EXPECT_EQ(read.mGenericTcOffset, c.expected) << c.offset;
    }
    // 4294967295 is the largest unsigned 32-bit value and is taken; one more, or a minus sign,
    // gives the defaults' 9. A plain "0" is a valid number and replaces the 9.
    const struct {
        const char* mode;
        std::uint32_t expected;
    } modes[] = {{"4294967295", 0xFFFFFFFFu}, {"-1", 9}, {"4294967296", 9}, {"x", 9}, {"0", 0}};
    for (const auto& c : modes) {
        const CoreSettings read = Read(QString("<core><mode>%1</mode></core>").arg(c.mode), defaults);
        EXPECT_EQ(read.mMode, c.expected) << c.mode;
    }
}
