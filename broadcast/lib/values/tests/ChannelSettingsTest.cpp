// Channel I/O settings: the values derived from the selected raster, the
// setter order of the reader, the engine's I/O mode words and tape names.

#include "broadcast/lib/values/ChannelSettings.h"

#include "testing/channel/SettingsTestSupport.h"

#include <QLocale>

#include <clocale>
#include <cmath>

using bc::ChannelSettings;
using namespace settingstest;

namespace {

// A default record that knows the test rasters. Tests of values derived from a raster start here,
// since without a list the raster name finds nothing.
ChannelSettings WithRasters()
{
    ChannelSettings settings;
    settings.SetRasterList(EngineRasters());
    return settings;
}

// Reads the given children into a fresh record. The raster list comes in through defaults, so a
// test whose result depends on the raster has to pass WithRasters().
ChannelSettings Read(const QString& children, const ChannelSettings& defaults = ChannelSettings())
{
    const QDomDocument document = Parse("<channel>" + children + "</channel>");
    ChannelSettings settings;
    settings.FromXml(document.documentElement(), defaults);
    return settings;
}

}  // namespace

TEST(ChannelSettingsTest, DefaultRecordFindsItsRasterOnlyInAList)
{
    ChannelSettings settings;
    EXPECT_EQ(settings.GetRasterId(), -1);
    EXPECT_EQ(settings.GetWidth(), 0);
    EXPECT_EQ(settings.GetFrameRate(), 0.0);
    EXPECT_EQ(settings.GetRasterDescription(4), QString());
    // Without a raster there is nothing to restrict the modes, so this list is longer than the one
    // expected for SMPTE274/50P further down.
    EXPECT_EQ(settings.GetAllowedModes(), (QList<std::int32_t>{0, 1, 3, 4}));
    // Supplying the list is enough to resolve the raster name that the record already holds; no
    // SetRaster call is needed.
    settings.SetRasterList(EngineRasters());
    EXPECT_EQ(settings.GetRasterId(), 4);
    EXPECT_EQ(settings.GetWidth(), 1920);
    EXPECT_EQ(settings.GetHeight(), 1080);
    EXPECT_EQ(settings.GetFieldsPerFrame(4), 2);
    EXPECT_EQ(settings.GetFieldsPerFrame(7), 1);
    // An unknown id counts as one field per frame, like the progressive raster 7, and not as zero.
    EXPECT_EQ(settings.GetFieldsPerFrame(99), 1);
    EXPECT_TRUE(settings.IsDualLinkRaster(11));
    EXPECT_FALSE(settings.IsDualLinkRaster(99));
    EXPECT_EQ(settings.GetRasterDescription(4), QString("1920 x 1080i 25 SMPTE274"));
    // The leading space is part of the expected text: the width is padded to four characters, so
    // 720 lines up with 1920.
    EXPECT_EQ(settings.GetRasterDescription(1), QString(" 720 x 576i 25 PAL"));
    EXPECT_EQ(settings.GetRasterDescription(9), QString("1920 x 1080i 29.97 SMPTE274"));
    EXPECT_EQ(settings.GetRasterDescription(11), QString("1280 x 720p 50 SMPTE296"));
    EXPECT_EQ(settings.GetRasterDescription(12), QString("1920 x 1080sF 25 SMPTE274"));
    EXPECT_EQ(settings.GetRasterDescription(14), QString("1920 x 1080p 12.5 Slow"));
}

TEST(ChannelSettingsTest, FrameRateKeepsWholeAndThousandOneRates)
{
    ChannelSettings settings = WithRasters();
    const struct {
        const char* raster;
        double rate;
    } cases[] = {
        {"SMPTE274/29.97I", 30000.0 / 1001.0},
        {"SMPTE274/25P", 25.0},
        {"Slow 12.5", 13.0},
        {"not in the list", 0.0},
    };
    for (const auto& c : cases) {
        // One record serves all the cases, so the last one also shows that an unknown name clears
        // the rate of the raster before it.
        settings.SetRaster(c.raster);
        // The comparison is exact: the rate has to be the quotient 30000/1001 itself, and a
        // rounded 29.97 would fail. The 12.5 Hz raster is expected as the whole number 13.
        EXPECT_EQ(settings.GetFrameRate(), c.rate) << c.raster;
    }
    EXPECT_EQ(ChannelSettings::GetAllowedTimecodeModes(30000.0 / 1001.0), (QList<std::int32_t>{0, 1}));
    EXPECT_EQ(ChannelSettings::GetAllowedTimecodeModes(60.0), (QList<std::int32_t>{0, 1}));
    EXPECT_EQ(ChannelSettings::GetAllowedTimecodeModes(25.0), (QList<std::int32_t>{0}));
}

TEST(ChannelSettingsTest, SetRasterDerivesDominanceAspectModeAndTimecodeMode)
{
    ChannelSettings settings = WithRasters();
    settings.SetRaster("PAL");
    EXPECT_EQ(settings.mFieldDominance, 2);
    EXPECT_DOUBLE_EQ(settings.mAspect, 4.0 / 3.0);
    // The fraction is height times aspect numerator over width times aspect denominator, not
    // reduced: 2304 to 2160 for PAL, or about 1.067.
    EXPECT_EQ(settings.GetPixelAspectNumerator(), 576 * 4);
    EXPECT_EQ(settings.GetPixelAspectDenominator(), 720 * 3);

    settings.SetRaster("SMPTE274/29.97I");
    // Both fields are set directly, to values that the next raster does not permit, so the
    // expectations below show SetRaster correcting them.
    settings.mTimecodeMode = ChannelSettings::DropFrame;
    settings.mMode = ChannelSettings::Yuva4224;
    settings.SetRaster("SMPTE274/50P");  // 1080p above 30 Hz: YUV 4:2:2 only
    EXPECT_EQ(settings.mFieldDominance, 0);
    EXPECT_EQ(settings.mMode, ChannelSettings::Yuv422);
    EXPECT_EQ(settings.mRange, ChannelSettings::RangeHead);
    EXPECT_EQ(settings.mTimecodeMode, ChannelSettings::NonDropFrame);
    EXPECT_EQ(settings.GetAllowedModes(), (QList<std::int32_t>{0}));
    EXPECT_EQ(settings.mAspect, 16.0 / 9.0);
    EXPECT_EQ(settings.GetPixelAspectNumerator(), 1080 * 16);
}

TEST(ChannelSettingsTest, ReaderAppliesModeAndRasterThroughTheirSetters)
{
    const QString file = "<range>head</range><mode>rgb444</mode><raster>SMPTE274/25I</raster>";
    // The mode is applied after the range. Changing from the default YUV mode to RGB sets the
    // range to full and overrides the head that was read; with RGB defaults the mode does not
    // change, so head stays.
    EXPECT_EQ(Read(file).mRange, ChannelSettings::RangeFull);
    ChannelSettings rgbDefaults;
    rgbDefaults.mMode = ChannelSettings::Rgb444;
    EXPECT_EQ(Read(file, rgbDefaults).mRange, ChannelSettings::RangeHead);

    // A 1080p50 raster read while the mode is YUVA 4:2:2:4 falls back to 4:2:2.
    ChannelSettings defaults = WithRasters();
    defaults.mMode = ChannelSettings::Yuva4224;
    // Full is set on purpose: it differs from the head expected below, so the check proves that
    // the forced mode change resets the range.
    defaults.mRange = ChannelSettings::RangeFull;
    const ChannelSettings read = Read("<raster>SMPTE274/50P</raster>", defaults);
    EXPECT_EQ(read.mMode, ChannelSettings::Yuv422);
    EXPECT_EQ(read.mRange, ChannelSettings::RangeHead);

    // Drop frame with a 25 Hz raster is taken as read; a later raster change resets it.
    ChannelSettings dropped =
        Read("<raster>SMPTE274/25P</raster><timecodemode>dropframe</timecodemode>", WithRasters());
    EXPECT_EQ(dropped.mTimecodeMode, ChannelSettings::DropFrame);
    dropped.SetRaster("PAL");
    EXPECT_EQ(dropped.mTimecodeMode, ChannelSettings::NonDropFrame);

    // "fielddominance" overrides what the raster gave.
    EXPECT_EQ(Read("<raster>PAL</raster><fielddominance>even</fielddominance>", WithRasters()).mFieldDominance, 1);
}

TEST(ChannelSettingsTest, AspectSnapsWithinOnePercent)
{
    const struct {
        const char* text;
        double aspect;
    } cases[] = {
        {"1.777778", 16.0 / 9.0},
        {"1.8", 1.8},
        {"abc", 16.0 / 9.0},
        {"nan", 16.0 / 9.0},
    };
    for (const auto& c : cases) {
        const ChannelSettings read = Read(QString("<aspect>%1</aspect>").arg(c.text), WithRasters());
        EXPECT_EQ(read.mAspect, c.aspect) << c.text;
    }
    // Without the raster list, 1.777778 stays what the text says until the list comes.
    ChannelSettings pending = Read("<aspect>1.777778</aspect>");
    EXPECT_EQ(pending.mAspect, 1.777778);
    pending.SetRasterList(EngineRasters());
    EXPECT_EQ(pending.mAspect, 16.0 / 9.0);
}

TEST(ChannelSettingsTest, IoModeWordsBothWays)
{
    ChannelSettings settings;
    EXPECT_EQ(settings.GetIoModeFlags(1920), 0x232u);
    EXPECT_EQ(settings.GetIoModeCode(), 0x4220u);
    settings.SetMode(ChannelSettings::Rgb444);
    EXPECT_EQ(settings.GetIoModeFlags(720), 0x111u);
    EXPECT_EQ(settings.GetIoModeCode(), 0x4440u);

    // 0x4444 with the YUV bit asks for YUVA 4:4:4:4, which is never allowed:
    // the mode becomes 4:2:2 and, since it changed, the range head.
    settings.SetFromIoMode(0x201, 0x4444, 8);
    EXPECT_EQ(settings.mMode, ChannelSettings::Yuv422);
    EXPECT_EQ(settings.mRange, ChannelSettings::RangeHead);
    EXPECT_EQ(settings.mPrecision, 8);
    // This record starts in 4:2:2, so the refused mode causes no change of mode and the full range
    // taken from the flags remains. The record above came from RGB, did change, and ended with
    // head.
    ChannelSettings yuv;
    yuv.SetFromIoMode(0x201, 0x4444, 12);
    EXPECT_EQ(yuv.mMode, ChannelSettings::Yuv422);
    EXPECT_EQ(yuv.mRange, ChannelSettings::RangeFull);
    EXPECT_EQ(yuv.mPrecision, 12);
    yuv.SetFromIoMode(0x102, 0x4444, 10);
    EXPECT_EQ(yuv.mMode, ChannelSettings::Rgba4444);
    EXPECT_EQ(yuv.mRange, ChannelSettings::RangeFull);  // set by SetMode after the flags
}

TEST(ChannelSettingsTest, TapeNamesKeepTheFirstTenDistinctInDocumentOrder)
{
    QString names;
    // Thirteen entries with eleven distinct names: the repeated t1 and t2 do not use up places, so
    // t10 still fits and t11 is dropped.
    const char* const list[] = {"t1", "t2", "t1", "t3", "t4", "t5", "t2", "t6", "t7", "t8", "t9", "t10", "t11"};
    for (const char* name : list)
        names += QString("<name>%1</name>").arg(name);
    const ChannelSettings read = Read("<tape>" + names + "</tape>");
    EXPECT_EQ(read.mTapeNames,
              (QStringList{"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"}));

    ChannelSettings settings;
    EXPECT_EQ(settings.GetTapeName(), QString("Unnamed"));
    // With no tape named, the clip's own name stands in, cut to eight characters; an empty clip
    // name gives the placeholder.
    EXPECT_EQ(settings.GetTapeNameFor("ABCDEFGHIJKL"), QString("ABCDEFGH"));
    EXPECT_EQ(settings.GetTapeNameFor(""), QString("Unnamed"));
    // A stored name equal to the placeholder counts as no name, so the clip name is still used
    // until a real one is added.
    settings.AddTapeName("Unnamed");
    EXPECT_EQ(settings.GetTapeNameFor("clip"), QString("clip"));
    settings.AddTapeName("Reel 7");
    EXPECT_EQ(settings.GetTapeNameFor("clip"), QString("Reel 7"));

    // A second write into the same element replaces the names of the first.
    QDomDocument document = Empty();
    QDomElement root = document.documentElement();
    settings.ToXml(root);
    settings.ToXml(root);
    // The record holds two names, Unnamed and Reel 7; a write that appended to the old ones would
    // give four.
    EXPECT_EQ(root.firstChildElement("tape").elementsByTagName("name").size(), 2);
}

TEST(ChannelSettingsTest, WritesInOrderWithPointDecimalsAndReadsBack)
{
    // A comma-decimal locale changes nothing in the file.
    const QLocale previous;
    // Qt and the C library keep separate locales, so both are switched to cover number formatting
    // through either of them.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The name is copied into a string because a later setlocale call may overwrite the buffer
    // that the returned pointer refers to.
    const std::string cLocale = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    ChannelSettings settings = WithRasters();
    settings.SetRaster("PAL");
    settings.mTimecodeOffset = -12;
    settings.AddTapeName("B");
    settings.AddTapeName("A");
    const QString written = Written(settings);
    // Comparing the whole text fixes the element order as well as the values. B was added before A
    // but follows it, since the newest tape name comes first.
    EXPECT_EQ(written,
              QString("<r><lock>true</lock><port>sdi</port><sdilink>singlelink1GB5</sdilink><audiotype>aiv</audiotype>"
                      "<precision>bit10</precision><range>head</range><mode>yuv422</mode><raster>PAL</raster>"
                      "<fielddominance>odd</fielddominance><aspect>1.333333</aspect><timecodetype>internal"
                      "</timecodetype><timecodemode>nondropframe</timecodemode><timecodeoffset>-12</timecodeoffset>"
                      "<scale><autoscale>fit</autoscale><keeporiginalaspectratio>true</keeporiginalaspectratio>"
                      "</scale><tape><name>A</name><name>B</name></tape></r>"));
    const QDomDocument document = Parse(written);
    ChannelSettings back;
    // The defaults must carry the raster list: with it the text 1.333333 snaps back to exactly
    // 4/3, and without that the records would not compare equal.
    back.FromXml(document.documentElement(), WithRasters());
    EXPECT_EQ(back, settings);
    EXPECT_EQ(back.mAspect, 4.0 / 3.0);

    // Both locales are process-wide and have to be restored for the tests that follow. The checks
    // above are EXPECT and not ASSERT, so a failed one still reaches these lines.
    QLocale::setDefault(previous);
    std::setlocale(LC_NUMERIC, cLocale.c_str());
}
