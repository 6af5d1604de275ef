#include "qemcore/TimecodeConverter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QemCore;

std::string Str(const QString& text)
{
    return text.toStdString();
}

// A converter fed by the test, as a channel feeds its own from the raster.
class TestConverter : public BaseTimecodeConverter {
public:
    using BaseTimecodeConverter::SetParameters;

    QString Suffix(int context) const override
    {
        lastContext = context;
        return suffix;
    }

    QString suffix;
    mutable int lastContext = -1;
};

TEST(TimecodeConverter, MetaObjectNamesAndModeTables)
{
    TestConverter converter;
    EXPECT_STREQ(TimecodeConverter::staticMetaObject.className(), "QemCore::TimecodeConverter");
    EXPECT_STREQ(BaseTimecodeConverter::staticMetaObject.className(), "QemCore::BaseTimecodeConverter");
    EXPECT_TRUE(converter.inherits("QemCore::TimecodeConverter"));

    EXPECT_EQ(NameOf(TimecodeModeKeyNames(), 0), "frames");
    EXPECT_EQ(NameOf(TimecodeModeKeyNames(), 1), "timecode");
    EXPECT_EQ(NameOf(TimecodeModeDisplayNames(), 0), "Frames");
    EXPECT_EQ(NameOf(TimecodeModeDisplayNames(), 1), "Timecode");
    EXPECT_EQ(NameOf(TimecodeModeKeyNames(), 2), "");
    EXPECT_EQ(ValueOf(TimecodeModeKeyNames(), "timecode", 0), 1);
    EXPECT_EQ(ValueOf(TimecodeModeKeyNames(), "Timecode", 0), 0);  // case matters
}

TEST(TimecodeConverter, SetModeSignalsOnlyChanges)
{
    TestConverter converter;
    QSignalSpy changed(&converter, &TimecodeConverter::ModeChanged);
    EXPECT_EQ(converter.GetMode(), TimecodeModeTimecode);
    converter.SetMode(TimecodeModeTimecode);
    EXPECT_EQ(changed.count(), 0);
    converter.SetMode(TimecodeModeFrames);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(converter.GetMode(), TimecodeModeFrames);
    converter.SetMode(TimecodeModeFrames);
    EXPECT_EQ(changed.count(), 1);
}

TEST(TimecodeConverter, NothingConvertsBeforeParametersAndEverySetSignals)
{
    TestConverter converter;
    converter.suffix = QStringLiteral(" TC");
    EXPECT_EQ(converter.TextToFrames(QStringLiteral("00:00:01:00"), 0), -1);
    EXPECT_EQ(converter.TextToPosition(QStringLiteral("00:00:01:00"), 0), -1);
    // A failed conversion keeps the sign and the suffix around its empty
    // timecode; a position whose start cannot be split stays empty.
    EXPECT_EQ(Str(converter.FramesToText(25, 0)), " TC");
    EXPECT_EQ(Str(converter.DurationToText(-25, 0)), "- TC");
    EXPECT_EQ(Str(converter.DurationToText(25, 0)), " TC");
    EXPECT_TRUE(converter.PositionToText(25, 0).isEmpty());
    EXPECT_EQ(Str(FormatPositionText(&converter, TimecodeModeTimecode, 25, 0)), "--:--:--:--");
    EXPECT_EQ(Str(FormatDurationText(&converter, TimecodeModeTimecode, -25, 0)), "- TC");
    converter.suffix.clear();
    EXPECT_TRUE(converter.FramesToText(25, 0).isEmpty());
    EXPECT_EQ(Str(FormatFramesText(&converter, TimecodeModeTimecode, 25, 0)), "--:--:--:--");
    EXPECT_EQ(Str(converter.DurationToText(-25, 0)), "-");
    converter.suffix = QStringLiteral(" TC");

    QSignalSpy updated(&converter, &BaseTimecodeConverter::UpdateTimecode);
    converter.SetParameters(25.0, false, 0);
    converter.SetParameters(25.0, false, 0);
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(Str(converter.FramesToText(25, 0)), "00:00:01:00 TC");
}

TEST(TimecodeConverter, PositionsAreRelativeToTheStart)
{
    TestConverter converter;
    converter.SetParameters(25.0, false, 90000);  // start 01:00:00:00
    EXPECT_EQ(Str(converter.PositionToText(25, 0)), "01:00:01:00");
    EXPECT_EQ(converter.TextToPosition(QStringLiteral("01:00:01:00"), 0), 25);
    EXPECT_EQ(Str(converter.FramesToText(25, 0)), "00:00:01:00");
    EXPECT_EQ(converter.TextToFrames(QStringLiteral("01:00:01:00"), 0), 90025);
    EXPECT_TRUE(converter.PositionToText(-1, 0).isEmpty());
    EXPECT_TRUE(converter.FramesToText(-1, 0).isEmpty());

    // A drop-frame start: 00:01:00.02 is frame 1800.
    converter.SetParameters(29.97, true, 1800);
    EXPECT_EQ(Str(converter.PositionToText(30, 0)), "00:01:01.02");
    EXPECT_EQ(converter.TextToPosition(QStringLiteral("00:01:01.02"), 0), 30);
}

TEST(TimecodeConverter, DurationsCarryTheirSign)
{
    TestConverter converter;
    converter.SetParameters(25.0, false, 90000);  // durations ignore the start
    EXPECT_EQ(converter.TextToDuration(QStringLiteral("-00:00:01:00"), 0), -25);
    EXPECT_EQ(converter.TextToDuration(QStringLiteral("00:00:01:00"), 0), 25);
    EXPECT_EQ(converter.TextToDuration(QStringLiteral("-garbage"), 0), -1);
    EXPECT_EQ(converter.TextToDuration(QStringLiteral("-"), 0), -1);
    EXPECT_EQ(Str(converter.DurationToText(-25, 0)), "-00:00:01:00");
    EXPECT_EQ(Str(converter.DurationToText(25, 0)), "00:00:01:00");
}

TEST(TimecodeConverter, FieldRatesAndDropFrameTexts)
{
    TestConverter converter;
    converter.SetParameters(59.94, true, 0);
    EXPECT_EQ(Str(converter.FramesToText(3601, 0)), "00:01:00.02*");
    EXPECT_EQ(converter.TextToFrames(QStringLiteral("00:01:00.02*"), 0), 3601);
    converter.SetParameters(50.0, false, 0);
    EXPECT_EQ(Str(converter.FramesToText(51, 0)), "00:00:01:00*");
    EXPECT_EQ(converter.TextToFrames(QStringLiteral("00:00:01:00*"), 0), 51);
    // Typed digits are not grouped: a bare number is a frame count.
    EXPECT_EQ(converter.TextToFrames(QStringLiteral("1234"), 0), 1234);
}

TEST(TimecodeConverter, SuffixGetsTheCallersContext)
{
    TestConverter converter;
    converter.SetParameters(25.0, false, 0);
    converter.suffix = QStringLiteral("*");
    EXPECT_EQ(Str(converter.FramesToText(25, 7)), "00:00:01:00*");
    EXPECT_EQ(converter.lastContext, 7);
    EXPECT_EQ(Str(converter.PositionToText(25, 8)), "00:00:01:00*");
    EXPECT_EQ(converter.lastContext, 8);
    EXPECT_EQ(Str(converter.DurationToText(-25, 9)), "-00:00:01:00*");
    EXPECT_EQ(converter.lastContext, 9);
}

TEST(TimecodeConverter, DisplayTextsPerMode)
{
    TestConverter converter;
    converter.SetParameters(25.0, false, 90000);
    struct Case {
        const TimecodeConverter* converter;
        std::int32_t mode;
        std::int64_t frames;
        const char* position;
        const char* frameText;
        const char* duration;
    };
    const Case cases[] = {
        {&converter, TimecodeModeTimecode, 25, "01:00:01:00", "00:00:01:00", "00:00:01:00"},
        {&converter, TimecodeModeTimecode, -25, "--:--:--:--", "--:--:--:--", "-00:00:01:00"},
        {&converter, TimecodeModeFrames, 42, "42", "42", "42"},
        {&converter, TimecodeModeFrames, -1, "---", "---", "-1"},
        {nullptr, TimecodeModeTimecode, 42, "42", "42", "42"},
        {nullptr, TimecodeModeTimecode, -1, "---", "---", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(Str(FormatPositionText(c.converter, c.mode, c.frames, 0)), c.position);
        EXPECT_EQ(Str(FormatFramesText(c.converter, c.mode, c.frames, 0)), c.frameText);
        EXPECT_EQ(Str(FormatDurationText(c.converter, c.mode, c.frames, 0)), c.duration);
    }
}

TEST(TimecodeConverter, UnitsToFrames)
{
    EXPECT_EQ(UnitsToFrames(96000, 48000, 25000), 50u);
    EXPECT_EQ(UnitsToFrames(48000, 48000, 29970), 30u);
    EXPECT_EQ(UnitsToFrames(47999, 48000, 25000), 24u);
    EXPECT_EQ(UnitsToFrames(96000, 0, 25000), 0u);
    EXPECT_EQ(UnitsToFrames(96000, 48000, -25000), 0u);
}

}  // namespace
