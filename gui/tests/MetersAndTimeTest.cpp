/*
 * Exercises the level meter, volume slider, scrub bar, timecode edit, in/out edit and time scale
 * as real widgets. The tests drive them through setters, named slot calls and simulated mouse
 * input, then compare the getters with what signal spies recorded. Every test builds its own
 * widgets, so no state passes from one to another. Within a test the steps depend on each other:
 * spies keep counting until cleared, so adding or moving a call changes the counts expected
 * further down.
 */
#include "GuiTestSupport.h"

#include "gui/InOutEditWidget.h"
#include "gui/Peakmeter.h"
#include "gui/ScrubBar.h"
#include "gui/TimeScale.h"
#include "gui/TimecodeEdit.h"
#include "gui/VolumeSlider.h"

#include "qemcore/TimecodeConverter.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QemGui;

// Collects the first argument of each recorded emission in order, so a whole sequence of signals
// can be compared at once. It suits signals that carry at least one argument convertible to
// double.
std::vector<double> Values(const QSignalSpy& spy)
{
    std::vector<double> values;
    for (const auto& arguments : spy)
        values.push_back(arguments.at(0).toDouble());
    return values;
}

TEST(Peakmeter, VolumeAndPeakSignals)
{
    PeakmeterWidget meter;
    meter.resize(10, 200);
    QSignalSpy volume(&meter, SIGNAL(VolumeChanged(double)));
    QSignalSpy peak(&meter, SIGNAL(PeakVolumeChanged(double)));

    meter.SetVolume(0.5);  // above the peak: pulls the peak up
    EXPECT_EQ(Values(volume), std::vector<double>{0.5});
    EXPECT_EQ(Values(peak), std::vector<double>{0.5});
    meter.SetVolume(0.5);  // unchanged: nothing
    meter.SetVolume(0.25);  // below the peak: the peak stays
    // Two emissions, for 0.5 and 0.25. The repeated 0.5 in between added none.
    EXPECT_EQ(volume.count(), 2);
    EXPECT_EQ(peak.count(), 1);
    EXPECT_EQ(meter.GetPeak(), 0.5);

    // The peak goes from 0.5 to 0, which is a change and is reported. The -1.0 that follows also
    // becomes 0, equals the current peak and stays silent.
    meter.SetPeakVolume(-0.5);  // negative counts as 0
    ASSERT_EQ(peak.count(), 2);
    EXPECT_EQ(peak.at(1).at(0).toDouble(), 0.0);
    meter.SetPeakVolume(-1.0);
    EXPECT_EQ(peak.count(), 2);

    // With volume = 10^(dB/20), the limits 0 dB and -60 dB give the volumes 1.0 and 0.001 expected
    // here.
    meter.SetDecibel(20.0);  // clamped to the top of -60..0 dB
    EXPECT_DOUBLE_EQ(meter.GetVolume(), 1.0);
    meter.SetPeakDecibel(-200.0);  // clamped to -60 dB
    EXPECT_DOUBLE_EQ(meter.GetPeak(), 0.001);

    // Cleared so that the sum below covers the reset alone. Reset() brings both values to 0
    // without emitting either signal.
    volume.clear();
    peak.clear();
    meter.Reset();
    EXPECT_EQ(meter.GetVolume(), 0.0);
    EXPECT_EQ(meter.GetPeak(), 0.0);
    EXPECT_EQ(volume.count() + peak.count(), 0);
}

TEST(Peakmeter, PeakFallsFasterTheLongerItFalls)
{
    PeakmeterWidget meter;
    meter.SetFallStep(0.1);
    meter.SetFallInterval(1000000);  // the test drives the ticks itself
    // Set before the spy exists, so the starting value 1.0 is not among the recorded ones.
    meter.SetPeakVolume(1.0);
    QSignalSpy peak(&meter, SIGNAL(PeakVolumeChanged(double)));
    for (int tick = 0; tick < 6; ++tick)
        ASSERT_TRUE(QMetaObject::invokeMethod(&meter, "PeakFall"));
    // Drops of 0, 0.1, 0.2, 0.3, then the rest to 0; the first tick changes
    // nothing and the last finds the peak at 0.
    const std::vector<double> expected{0.9, 0.7, 0.4, 0.0};
    const std::vector<double> actual = Values(peak);
    // Fatal, because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(actual.size(), expected.size());
    // Compared with a tolerance, since repeated subtraction of 0.1 is not exact in binary floating
    // point.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;

    // A new, higher peak starts the fall again from a drop of 0.
    meter.SetPeakVolume(0.8);
    // Removes the emission caused by setting 0.8. Of the two ticks that follow, the first drops 0
    // and reports nothing, the second drops 0.1 and reports 0.7.
    peak.clear();
    QMetaObject::invokeMethod(&meter, "PeakFall");
    QMetaObject::invokeMethod(&meter, "PeakFall");
    ASSERT_EQ(peak.count(), 1);
    EXPECT_NEAR(peak.at(0).at(0).toDouble(), 0.7, 1e-12);
}

TEST(Peakmeter, TheTimerStopsOnceThePeakIsDown)
{
    PeakmeterWidget meter;
    meter.SetFallStep(0.5);
    meter.SetFallInterval(5);
    meter.SetPeakVolume(1.0);
    QSignalSpy peak(&meter, SIGNAL(PeakVolumeChanged(double)));
    // Here the widget's own timer does the work, so the wait has to keep the event loop running.
    // The drops are 0, 0.5 and 1.0, which takes the peak from 1.0 to 0.5 and then to 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter.GetPeak() == 0.0; }, 5000));
    // Leaves time for several more intervals, so a timer that kept reporting after the peak
    // reached 0 would raise the count.
    QTest::qWait(50);
    EXPECT_EQ(peak.count(), 2);  // 0.5, then 0; nothing after
}

TEST(Peakmeter, SegmentColours)
{
    EXPECT_EQ(PeakmeterSegmentColor(0, true), QColor(12, 152, 222));
    EXPECT_EQ(PeakmeterSegmentColor(0, false), QColor(119, 119, 119));
    EXPECT_EQ(PeakmeterSegmentColor(1, true), QColor(236, 117, 0));
    EXPECT_EQ(PeakmeterSegmentColor(1, false), QColor(97, 97, 97));
    EXPECT_EQ(PeakmeterSegmentColor(2, true), QColor(255, 0, 0));
    EXPECT_EQ(PeakmeterSegmentColor(2, false), QColor(76, 76, 76));
    // A zone number outside 0 to 2 gets the colour of zone 0.
    EXPECT_EQ(PeakmeterSegmentColor(7, true), QColor(12, 152, 222));
    // The lower bound belongs to the zone: -9.0 is still zone 2 and -18.0 still zone 1, while a
    // tenth below falls into the next one down.
    EXPECT_EQ(PeakmeterZone(-9.0), 2);
    EXPECT_EQ(PeakmeterZone(-9.1), 1);
    EXPECT_EQ(PeakmeterZone(-18.0), 1);
    EXPECT_EQ(PeakmeterZone(-18.1), 0);

    // A full-scale meter lights its top segment red.
    PeakmeterWidget meter;
    meter.resize(8, 100);
    meter.SetVolume(1.0);
    // grab() renders the widget without showing it. The two pixels are taken one row inside the
    // top and bottom edges.
    const QImage image = meter.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(4, 1)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(4, 98)), QColor(12, 152, 222));
}

TEST(VolumeSlider, VolumeInDecibelsWithinTheRange)
{
    VolumeSlider slider;
    slider.SetDecibelRange(-60.0, 0.0);
    QSignalSpy changed(&slider, SIGNAL(VolumeChanged(double)));
    slider.SetVolume(1.0);  // the starting volume: nothing
    EXPECT_EQ(changed.count(), 0);
    // -20 dB is 10^(-20/20) = 0.1. The next two values lie outside the range and are clamped to 0
    // dB and -60 dB.
    slider.SetDecibel(-20.0);
    EXPECT_DOUBLE_EQ(slider.GetVolume(), 0.1);
    slider.SetDecibel(+20.0);
    EXPECT_DOUBLE_EQ(slider.GetVolume(), 1.0);
    slider.SetDecibel(-100.0);
    EXPECT_DOUBLE_EQ(slider.GetVolume(), 0.001);
    slider.Reset();
    EXPECT_DOUBLE_EQ(slider.GetVolume(), 1.0);
    // The four changes are 0.1, 1.0, 0.001 and 1.0 again from the reset. Unlike the meter's, this
    // Reset() reports its change.
    EXPECT_EQ(changed.count(), 4);
    // SliderBase::Reset reaches the slider's own reset.
    slider.SetVolume(0.5);
    // Called through the base type on purpose: the result 1.0 shows that the call is dispatched to
    // the derived class.
    static_cast<SliderBase&>(slider).Reset();
    EXPECT_DOUBLE_EQ(slider.GetVolume(), 1.0);
}

// ---------------------------------------------------------------------------

TEST(ScrubBar, RangeNormalisation)
{
    ScrubBar bar;
    // A maximum that is not above the minimum is moved to one past it, so 10 and 5 become 10 and
    // 11. Position and in point land on the minimum, the out point on the maximum.
    bar.SetRange(10, 5);
    EXPECT_EQ(bar.GetMinimum(), 10);
    EXPECT_EQ(bar.GetMaximum(), 11);
    EXPECT_EQ(bar.GetPosition(), 10);
    EXPECT_EQ(bar.GetInpoint(), 10);
    EXPECT_EQ(bar.GetOutpoint(), 11);

    bar.SetRange(-50, 200);  // the minimum never goes below 0
    EXPECT_EQ(bar.GetMinimum(), 0);
    // The out point must lie after the in point. The in point 150 is kept and the out point
    // becomes 151.
    bar.SetInOut(150, 100);
    EXPECT_EQ(bar.GetInpoint(), 150);
    EXPECT_EQ(bar.GetOutpoint(), 151);
    // The special in point stops at 199, one before the maximum, to leave room for the special out
    // point at 200.
    bar.SetSpecialInOut(500, 0);
    EXPECT_EQ(bar.GetSpecialIn(), 199);
    EXPECT_EQ(bar.GetSpecialOut(), 200);
    bar.SetSpecialIn(300);  // kept before the special out
    EXPECT_EQ(bar.GetSpecialIn(), 199);
    bar.SetSpecialOut(50);  // kept after the special in
    EXPECT_EQ(bar.GetSpecialOut(), 200);
}

TEST(ScrubBar, InpointPushesTheOutpoint)
{
    // Both variants start from a new bar with in 10 and out 100, so the expected values differ by
    // the push flag alone.
    for (bool push : {true, false}) {
        ScrubBar bar;
        bar.SetRange(0, 200);
        bar.SetInOut(10, 100);
        QSignalSpy in(&bar, SIGNAL(InpointChanged(VREL_QUAD)));
        QSignalSpy out(&bar, SIGNAL(OutpointChanged(VREL_QUAD)));
        QSignalSpy begin(&bar, SIGNAL(BeginInpointMoving()));
        QSignalSpy end(&bar, SIGNAL(EndInpointMoving()));
        // The new in point passes the out point at 100. With push the out point jumps to the
        // maximum 200, without it to 121, the nearest place after the in point.
        bar.SetInpoint(120, push);
        EXPECT_EQ(bar.GetInpoint(), 120);
        EXPECT_EQ(bar.GetOutpoint(), push ? 200 : 121);
        ASSERT_EQ(in.count(), 1);
        ASSERT_EQ(out.count(), 1);
        EXPECT_EQ(in.at(0).at(0).toLongLong(), 120);
        EXPECT_EQ(out.at(0).at(0).toLongLong(), push ? 200 : 121);
        EXPECT_EQ(begin.count(), 1);
        EXPECT_EQ(end.count(), 1);

        // The out point pushes the in point to the minimum; without push the
        // in point stays and normalisation keeps the out point after it.
        in.clear();
        out.clear();
        // Without push the request for 50 is corrected to 121, where the out point already was, so
        // neither signal is emitted.
        bar.SetOutpoint(50, push);
        EXPECT_EQ(bar.GetOutpoint(), push ? 50 : 121);
        EXPECT_EQ(bar.GetInpoint(), push ? 0 : 120);
        EXPECT_EQ(in.count(), push ? 1 : 0);
        EXPECT_EQ(out.count(), push ? 1 : 0);
    }
}

TEST(ScrubBar, PositionStepsAndDragging)
{
    ScrubBar bar;
    bar.resize(300, 23);
    bar.SetRange(0, 1000);
    bar.SetInOut(200, 600);
    QSignalSpy position(&bar, SIGNAL(PositionChanged(VREL_QUAD)));
    QSignalSpy begin(&bar, SIGNAL(BeginPositionMoving()));

    bar.SetPosition(100);
    // Stepping moves between four stops: minimum 0, in point 200, out point 600 and maximum 1000.
    // From 100 the next stop down is 0.
    bar.StepBack();  // before the in point: to the minimum
    EXPECT_EQ(bar.GetPosition(), 0);
    bar.StepForward();
    EXPECT_EQ(bar.GetPosition(), 200);
    bar.StepForward();
    EXPECT_EQ(bar.GetPosition(), 600);
    bar.StepForward();
    EXPECT_EQ(bar.GetPosition(), 1000);
    bar.StepBack();
    EXPECT_EQ(bar.GetPosition(), 600);
    bar.StepBack();
    EXPECT_EQ(bar.GetPosition(), 200);
    bar.SetPosition(5000);
    EXPECT_EQ(bar.GetPosition(), 1000);
    // The eight reported positions are 100, 0, 200, 600, 1000, 600, 200 and 1000, the last one
    // being 5000 clamped to the maximum.
    EXPECT_EQ(position.count(), 8);
    bar.SetPosition(1000);  // framed, but no change to report
    EXPECT_EQ(position.count(), 8);
    EXPECT_EQ(begin.count(), 9);

    // While the user drags the position, setters of the position do nothing.
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    EXPECT_EQ(bar.GetInteraction(), ScrubBar::DragPosition);
    const VREL_QUAD dragged = bar.GetPosition();
    EXPECT_NEAR(double(dragged), 500.0, 10.0);
    // Cleared because the press has moved the position itself. What counts from here is whether
    // the two calls add anything.
    position.clear();
    begin.clear();
    bar.SetPosition(10);
    bar.StepBack();
    EXPECT_EQ(bar.GetPosition(), dragged);
    EXPECT_EQ(position.count() + begin.count(), 0);
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    bar.SetPosition(10);
    EXPECT_EQ(bar.GetPosition(), 10);
}

TEST(ScrubBar, ModesAndHeight)
{
    ScrubBar bar;
    EXPECT_EQ(bar.maximumHeight(), 23);
    bar.SetTrimMode(ScrubBar::AreaMode2);
    // With a trim mode on, the height follows the font, so the expected value is computed from the
    // font metrics instead of being fixed.
    EXPECT_EQ(bar.maximumHeight(), bar.fontMetrics().height() + 15);
    bar.SetTextHidden(true);
    EXPECT_EQ(bar.minimumHeight(), 23);
    // A value that is not one of the modes is treated as AreaOff.
    bar.SetTrimMode(static_cast<ScrubBar::AreaMode>(7));
    EXPECT_EQ(bar.GetTrimMode(), ScrubBar::AreaOff);
    EXPECT_EQ(bar.minimumWidth(), 16);
}

// A converter at 25 fps starting at 01:00:00:00.
class TestConverter : public QemCore::BaseTimecodeConverter {
public:
    // The start is given in frames: 90000 / 25 = 3600 seconds, which is one hour.
    TestConverter() { SetParameters(25.0, false, 90000); }
};

TEST(TimecodeEdit, ClampsAndFormatsByMode)
{
    TimecodeEdit edit;
    edit.SetDisplay(TimecodeEdit::DisplayFrames);
    edit.SetRange(-100, 1000);
    QSignalSpy changed(&edit, SIGNAL(FrameChanged(long long)));

    edit.SetFrame(-5);  // a position never goes below -1
    EXPECT_EQ(edit.GetFrame(), -1);
    EXPECT_EQ(edit.text(), "---");
    edit.SetFrame(5000);
    EXPECT_EQ(edit.GetFrame(), 1000);
    EXPECT_EQ(edit.text(), "1000");
    ASSERT_EQ(changed.count(), 1);  // -1 was already the frame
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), 1000);

    // The two modes differ in their lower limit: a position stops at -1, a delta at the minimum of
    // the range, here -100.
    edit.SetMode(TimecodeEdit::ModeDelta);  // a delta goes down to the minimum
    edit.SetFrame(-5);
    EXPECT_EQ(edit.GetFrame(), -5);
    edit.SetFrame(-500);
    EXPECT_EQ(edit.GetFrame(), -100);

    TestConverter converter;
    edit.SetConverter(&converter);
    edit.SetDisplay(TimecodeEdit::DisplayConverter);
    edit.SetMode(TimecodeEdit::ModePosition);
    // Frame 25 is one second at 25 fps and is added to the converter's start, hence 01:00:01:00.
    // In frames mode the text is the bare 25, without the start.
    edit.SetFrame(25);
    EXPECT_EQ(edit.text(), "01:00:01:00");
    converter.SetMode(QemCore::TimecodeModeFrames);  // the edit follows the converter
    EXPECT_EQ(edit.text(), "25");
    edit.SetDisplay(TimecodeEdit::DisplayTimecode);
    edit.SetFrame(-1);
    EXPECT_EQ(edit.text(), "--:--:--:--");

    // Typing a frame count and leaving the edit commits it.
    edit.SetDisplay(TimecodeEdit::DisplayFrames);
    // setText() does not emit editingFinished(), so the test emits it to stand in for leaving the
    // field.
    edit.setText("42");
    emit edit.editingFinished();
    EXPECT_EQ(edit.GetFrame(), 42);
}

TEST(TimecodeEdit, MarginsKeepTheDigitsInPlace)
{
    TimecodeEdit edit;
    edit.SetDisplay(TimecodeEdit::DisplayFrames);
    edit.setAlignment(Qt::AlignRight);
    edit.SetRange(-1, 1000);
    edit.SetFrame(5);
    const int star = edit.fontMetrics().horizontalAdvance('*');
    // Right-aligned text gets a right margin as wide as a "*".
    EXPECT_EQ(edit.textMargins(), QMargins(0, 0, star, 0));
    edit.setAlignment(Qt::AlignHCenter);
    edit.SetFrame(6);
    // Centred text without a leading minus also gets a left margin of that sign's width, so digits
    // don't shift when a sign appears.
    const int minus = edit.fontMetrics().horizontalAdvance('-');
    EXPECT_EQ(edit.textMargins(), QMargins(minus, 0, star, 0));
    edit.SetFrame(-1);  // "---" starts with "-"
    EXPECT_EQ(edit.textMargins(), QMargins(0, 0, star, 0));
}

TEST(InOutEditWidget, ButtonsSetAndDelete)
{
    InOutEditWidget widget;
    QSignalSpy setIn(&widget, SIGNAL(SignalSetIn()));
    QSignalSpy deleteIn(&widget, SIGNAL(SignalDeleteIn()));
    QSignalSpy deleteDuration(&widget, SIGNAL(SignalDeleteDuration()));
    QSignalSpy goOut(&widget, SIGNAL(SignalGoOut()));
    QSignalSpy frameIn(&widget, SIGNAL(SignalFrameInChanged(long long)));
    auto* in = widget.findChild<QPushButton*>("ButtonIn");
    auto* duration = widget.findChild<QPushButton*>("ButtonDuration");
    auto* durationEdit = widget.findChild<TimecodeEdit*>("EditDuration");
    // The children are looked up by object name, so a renamed control ends the test here instead
    // of crashing it below.
    ASSERT_TRUE(in && duration && durationEdit);

    QTest::mouseClick(in, Qt::LeftButton);  // nothing set: asks to set
    EXPECT_EQ(setIn.count(), 1);
    // Clicking must not leave the button checked: its state shows whether an in point is set, and
    // the click merely asked for one.
    EXPECT_FALSE(in->isChecked());
    widget.SetInpoint(25, true);
    EXPECT_EQ(frameIn.count(), 1);
    QTest::mouseClick(in, Qt::LeftButton);  // set: deletes
    EXPECT_EQ(deleteIn.count(), 1);
    EXPECT_FALSE(in->isChecked());

    QTest::mouseClick(duration, Qt::LeftButton);  // no duration: nothing
    EXPECT_EQ(deleteDuration.count(), 0);
    widget.SetDuration(50, true);
    EXPECT_TRUE(durationEdit->isEnabled());
    QTest::mouseClick(duration, Qt::LeftButton);
    EXPECT_EQ(deleteDuration.count(), 1);
    // The edit is enabled while there is a duration and goes back to disabled once it is deleted.
    EXPECT_FALSE(durationEdit->isEnabled());

    QTest::mouseClick(widget.findChild<QPushButton*>("ButtonGoOut"), Qt::LeftButton);
    EXPECT_EQ(goOut.count(), 1);
}

TEST(TimeScale, ScopeChangesKeepTheAnchorTime)
{
    TimeScale scale;
    scale.resize(400, 30);
    QSignalSpy scope(&scale, SIGNAL(SignalScopeChanged(int)));
    QSignalSpy start(&scale, SIGNAL(SignalStartChanged(QDateTime)));
    const QDateTime begin(QDate(2024, 3, 1), QTime(12, 0));
    scale.SetStart(begin);
    const int oldScope = scale.GetScope();
    // The time under pixel 100 before the change: a quarter of the width of 400, so a quarter of
    // the scope. The scope is in seconds, hence the factor 1000.
    const QDateTime anchor = begin.addMSecs(qint64(100.0 * oldScope / 400 * 1000));
    scale.ChooseScope(0, 100);
    EXPECT_EQ(scale.GetScope(), 60);
    // With a scope of 60 seconds, pixel 100 lies 15 seconds after the start. The start must have
    // moved so that this is still the anchor time.
    EXPECT_EQ(scale.GetStart().addMSecs(qint64(100.0 / 400 * 60 * 1000)), anchor);
    EXPECT_EQ(scope.count(), 1);
    EXPECT_EQ(start.count(), 1);
    scale.ChooseScope(99, 0);  // outside the list: nothing
    EXPECT_EQ(scope.count(), 1);

    scale.SlotSetDate(QDate(2024, 5, 17));
    EXPECT_EQ(scale.GetStart(), QDateTime(QDate(2024, 5, 17), QTime(0, 0)));
    // Choosing a date shows the whole day: the start goes to midnight and the scope to 86400
    // seconds.
    EXPECT_EQ(scale.GetScope(), 24 * 3600);
    EXPECT_EQ(start.last().at(0).toDateTime(), scale.GetStart());
    start.clear();
    scale.SlotSetDate(QDate(2024, 5, 17));  // already there
    EXPECT_EQ(start.count(), 0);
}

}  // namespace
