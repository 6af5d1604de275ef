// Scaling, still-image, naming and storage settings: scale factors, clip
// names and the readers' fallbacks.

#include "broadcast/lib/values/ScalingSettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"

#include "testing/channel/SettingsTestSupport.h"

#include <cmath>
#include <limits>

using namespace settingstest;

TEST(ScalingSettingsTest, ScaleFactorsOfEveryMode)
{
    // NaN is not above 0, but "<= 0" is false for it too. The guard therefore has to ask whether
    // an aspect is above 0 and negate the answer, or the nan rows would slip through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Mode 3 with keep fits the whole picture: the width gives 720 / 1920 = 0.375, and 16:9 on a
    // 4:3 target fills 576 * (4/3) / (16/9) = 432 lines, 432 / 1080 = 0.4. Mode 1 fills the
    // height, 576 / 1080, and the width becomes 960 / 1920 = 0.5, more than the 720 there are.
    // Mode 0 keeps the lines and corrects the pixel shape, 0.5 / (576 / 1080) = 0.9375. Without
    // keep, modes 3 and 1 both stretch to the full target.
    const struct {
        int mode;
        bool keep;
        int ws, hs;
        double as;
        int wd, hd;
        double ad;
        double horizontal, vertical;
    } cases[] = {
        {3, true, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 0.375, 0.4},
        {1, true, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 0.5, 576.0 / 1080},
        {0, true, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 0.9375, 1.0},
        {2, true, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 1.0, 1.0},
        {3, true, 720, 576, 4.0 / 3, 1920, 1080, 16.0 / 9, 2.0, 1.875},
        {3, false, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 0.375, 576.0 / 1080},
        {1, false, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 0.375, 576.0 / 1080},
        {0, false, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 1.0, 1.0},
        {2, false, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 1.0, 1.0},
        {7, true, 1920, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 1.0, 1.0},
        // Sizes of 0 and aspects that are not above 0 give 1 and 1 in every mode.
        {3, true, 0, 1080, 16.0 / 9, 720, 576, 4.0 / 3, 1.0, 1.0},
        {1, false, 1920, 1080, 16.0 / 9, 720, -576, 4.0 / 3, 1.0, 1.0},
        {0, true, 1920, 1080, 16.0 / 9, 720, 576, 0.0, 1.0, 1.0},
        {3, true, 1920, 1080, nan, 720, 576, 4.0 / 3, 1.0, 1.0},
        {1, false, 1920, 1080, 16.0 / 9, 720, 576, nan, 1.0, 1.0},
        // An aspect so small that the source is narrower than one pixel.
        {3, true, 1920, 1080, 1e-12, 720, 576, 4.0 / 3, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        bc::ScalingSettings scaling;
        scaling.mAutoScale = c.mode;
        scaling.mKeepOriginalAspectRatio = c.keep;
        // Zero is not an expected result in any row, so an output that the method failed to set
        // shows up.
        double horizontal = 0, vertical = 0;
        scaling.GetScaleFactors(horizontal, vertical, c.ws, c.hs, c.as, c.wd, c.hd, c.ad);
        EXPECT_DOUBLE_EQ(horizontal, c.horizontal) << c.mode << " " << c.keep << " " << c.ws << "x" << c.hs;
        EXPECT_DOUBLE_EQ(vertical, c.vertical) << c.mode << " " << c.keep << " " << c.ws << "x" << c.hs;
    }
}

TEST(ScalingSettingsTest, ReaderStartsFromItsOwnDefaults)
{
    // Both fields start away from the reader's defaults, 3 and true. The second read lacks
    // keeporiginalaspectratio and must turn the false of the first read back to true; a null
    // element resets both.
    bc::ScalingSettings scaling;
    scaling.mAutoScale = 1;
    scaling.mKeepOriginalAspectRatio = false;
    const QDomDocument document = Parse("<scale><keeporiginalaspectratio>false</keeporiginalaspectratio></scale>");
    scaling.FromXml(document.documentElement());
    EXPECT_EQ(scaling.mAutoScale, 3);
    EXPECT_FALSE(scaling.mKeepOriginalAspectRatio);
    scaling.FromXml(Parse("<scale><autoscale>Fit</autoscale></scale>").documentElement());
    EXPECT_EQ(scaling.mAutoScale, 0);
    EXPECT_TRUE(scaling.mKeepOriginalAspectRatio);
    scaling.mAutoScale = 2;
    scaling.FromXml(QDomElement());
    EXPECT_EQ(scaling, bc::ScalingSettings());
}

TEST(FileFormatOptionsSettingsTest, ItemsSetOnlyTheThreeKnownTypes)
{
    const QDomDocument document = Parse(
        "<f><item><name>PNG interpretation</name><mode>interlaced</mode></item>"
        "<item><name>TGA interpretation</name><mode>progressive</mode></item>"
        "<item><name>BMP interpretation</name></item>"
        "<other><name>TIFF interpretation</name><mode>interlaced</mode></other></f>");
    bc::FileFormatOptionsSettings defaults;
    // The BMP item has no mode, so it has to keep this 1. The TIFF entry sits in an element that
    // is not an item and is passed over.
    defaults.mInterpretations["BMP interpretation"] = 1;
    bc::FileFormatOptionsSettings options;
    options.FromXml(document.documentElement(), defaults);
    // The size check is needed because value() returns 0 for a missing key as well as for auto.
    // Three entries show that the PNG item added none.
    EXPECT_EQ(options.mInterpretations.size(), 3);
    EXPECT_EQ(options.mInterpretations.value("TGA interpretation"), 2);
    EXPECT_EQ(options.mInterpretations.value("BMP interpretation"), 1);
    EXPECT_EQ(options.mInterpretations.value("TIFF interpretation"), 0);
    EXPECT_EQ(Written(options),
              QString("<r><item><name>BMP interpretation</name><mode>interlaced</mode></item>"
                      "<item><name>TGA interpretation</name><mode>progressive</mode></item>"
                      "<item><name>TIFF interpretation</name><mode>auto</mode></item></r>"));
}

TEST(NamePathOptionsDataTest, BuildNameReplacesTokensAndStripsCharacters)
{
    bc::NamePathOptionsSettings settings;
    settings.mPrefix = "pre_";
    settings.mPrefixActive = true;
    // The postfix is set but not switched on, so no expected name ends in _post, while the active
    // prefix starts each of them.
    settings.mPostfix = "_post";
    bc::NamePathOptionsData data(settings);
    data.mTokens["DATE"] = "today";
    data.mTokens["CHANNELNAME"] = "<TIME>";  // replaced again by the later token
    data.mTokens["TIME"] = "1200";
    // Tokens have to be replaced before characters are stripped, as the angle brackets that mark a
    // token are among the stripped ones. FOO is no known token, so just its brackets go; the
    // lower-case date shows that token names are matched by case.
    const struct {
        const char* name;
        const char* result;
    } cases[] = {
        {"clip<DATE>", "pre_cliptoday"},
        {"a/b:c", "pre_abc"},
        {"x<FOO>", "pre_xFOO"},
        {"<CHANNELNAME>-<DATE><DATE>", "pre_1200-todaytoday"},
        {"<date>", "pre_date"},
        {"\\*?'|%\"ok", "pre_ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.BuildName(c.name), QString(c.result)) << c.name;
    EXPECT_EQ(bc::NamePathOptionsData(bc::NamePathOptionsSettings()).BuildName("a<b>"), QString("ab"));
}

TEST(NamePathOptionsSettingsTest, ActualOptionIsCaseSensitive)
{
    bc::NamePathOptionsSettings defaults;
    // Neither option word may leave this 9 in place: lower-case date gives 4 and upper-case TIMEEX
    // gives 10. The prefix is absent from the XML and so keeps its default.
    defaults.mActualOption = 9;
    defaults.mPrefix = "keep";
    bc::NamePathOptionsSettings read;
    read.FromXml(Parse("<n><actualoption>date</actualoption><postfix/><prefixactive>true</prefixactive></n>")
                     .documentElement(),
                 defaults);
    EXPECT_EQ(read.mActualOption, 4);
    EXPECT_EQ(read.mPrefix, QString("keep"));
    EXPECT_EQ(read.mPostfix, QString(""));
    EXPECT_TRUE(read.mPrefixActive);
    read.FromXml(Parse("<n><actualoption>TIMEEX</actualoption></n>").documentElement(), defaults);
    EXPECT_EQ(read.mActualOption, 10);
}

TEST(StorageCapacitySettingsTest, SizesReadAsZeroWhenUnreadable)
{
    bc::StorageCapacitySettings defaults;
    defaults.mWarningLevelGib = 7.5;
    bc::StorageCapacitySettings read;
    // Sizes that are present but unreadable or empty give 0, whereas the missing warning level
    // keeps 7.5 from the defaults. "tib" is read as 2, but "TiB" ends at 0.
    read.FromXml(Parse("<s><storagecapacitypercent>abc</storagecapacitypercent><storagecapacitygib/>"
                       "<warninglevelmode>TiB</warninglevelmode><storagecapacitymode>tib</storagecapacitymode></s>")
                     .documentElement(),
                 defaults);
    EXPECT_EQ(read.mStorageCapacityPercent, 0.0);
    EXPECT_EQ(read.mStorageCapacityGib, 0.0);
    EXPECT_EQ(read.mStorageCapacityMode, 2);
    EXPECT_EQ(read.mWarningLevelMode, 0);
    EXPECT_EQ(read.mWarningLevelGib, 7.5);
    EXPECT_EQ(read.mWarningLevelPercent, 85.0);

    bc::StorageCapacitySettings settings;
    // Sizes are written with six significant digits, so this seven-digit number takes the exponent
    // form 1.23457e+06.
    settings.mStorageCapacityGib = 1234567;
    EXPECT_EQ(Written(settings),
              QString("<r><storagecapacitypercent>90</storagecapacitypercent><storagecapacitygib>1.23457e+06"
                      "</storagecapacitygib><storagecapacitymode>percent</storagecapacitymode><warninglevelpercent>85"
                      "</warninglevelpercent><warninglevelgib>1</warninglevelgib><warninglevelmode>percent"
                      "</warninglevelmode></r>"));
}
