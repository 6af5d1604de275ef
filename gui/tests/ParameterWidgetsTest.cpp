/*
 * Checks how value editors turn user input and programmatic changes into signals that carry a
 * parameter id and a value. The slider comes first, because the combined slider and spin box
 * editor is built on its integer values, which stand for hundredths. The group tests then follow a
 * child's change up to the group's own signal, and a linked slider's value down to the children.
 * The path tests drive a modal file dialog, whose handler has to be registered before the click
 * that opens it.
 */
#include "GuiTestSupport.h"

#include "gui/ParameterWidget.h"
#include "gui/SliderWidget.h"

#include "testing/common/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QemGui;

TEST(SliderWidget, SetValueReportsOnlyChangesAndOnlyWhileTracking)
{
    SliderWidget slider;
    // ValueChanged is overloaded, so the spies name the signature they want as a string. The
    // integer form carries 42 and the double form the same value in hundredths, 0.42.
    QSignalSpy quad(&slider, SIGNAL(ValueChanged(VREL_QUAD)));
    QSignalSpy real(&slider, SIGNAL(ValueChanged(double)));
    QSignalSpy position(&slider, SIGNAL(PositionChanged(int)));
    slider.SetValue(0);  // the value already
    EXPECT_EQ(quad.count(), 0);
    slider.SetValue(42);
    ASSERT_EQ(quad.count(), 1);
    EXPECT_EQ(quad.at(0).at(0).toLongLong(), 42);
    EXPECT_DOUBLE_EQ(real.at(0).at(0).toDouble(), 0.42);
    EXPECT_EQ(position.at(0).at(0).toInt(), 42);

    // Without tracking the value still moves to 43, but no signal goes out and the change is kept
    // as pending.
    slider.setTracking(false);
    slider.SetValue(43);
    EXPECT_EQ(slider.GetValue(), 43);
    EXPECT_EQ(quad.count(), 1);
    EXPECT_TRUE(slider.HasPendingChange());

    slider.setTracking(true);
    // A step of 10 from 95 would reach 105 and stops at the maximum of 100. Further down a step
    // from 0 would reach -10 and stops at the new minimum of -5.
    slider.SetStepNormal(10);
    slider.SetValue(95);
    slider.Increment();
    EXPECT_EQ(slider.GetValue(), 100);  // clamped to the maximum
    slider.SetMinValue(-5);
    slider.SetValue(0);
    slider.Decrement();
    EXPECT_EQ(slider.GetValue(), -5);
}

TEST(SliderWidget, PositionsStayInsideTheRange)
{
    SliderWidget slider;
    slider.SetMinValue(0);
    slider.SetMaxValue(5);
    QSignalSpy x(&slider, SIGNAL(PositionChangedX(VREL_QUAD)));
    QSignalSpy y(&slider, SIGNAL(PositionChangedY(VREL_QUAD)));
    // The two axes have different upper ends. With a range of 0 to 5 the value 7 gives X = 4, one
    // below the maximum, and Y = 5, the maximum itself.
    slider.UpdateSlider(7);
    EXPECT_EQ(slider.GetPositionX(), 4);
    EXPECT_EQ(slider.GetPositionY(), 5);
    EXPECT_EQ(x.count(), 1);
    EXPECT_EQ(y.count(), 1);
    slider.UpdateSlider(7.9);  // truncated: the same positions, no signals
    EXPECT_EQ(x.count(), 1);
    EXPECT_EQ(y.count(), 1);
    // The value is clamped to 0 before it is stored. X moves from 4 to 0, so this counts as a
    // change and gives the second signal.
    slider.SetPositionX(-3);
    EXPECT_EQ(slider.GetPositionX(), 0);
    slider.SetPositionY(2);
    EXPECT_EQ(slider.GetPositionY(), 2);
    EXPECT_EQ(x.count(), 2);
    EXPECT_EQ(y.count(), 2);
}

TEST(ParameterWidgets, ChildChangesBecomeValueChanged)
{
    const QemRaw::Pid pid(7);
    ParameterWidgetCombo combo(pid, QemRaw::ParameterFacade());
    combo.AddChoice("1920 x 1080 interlaced", "1080i");
    combo.AddChoice("1280 x 720 progressive", "720p");
    QSignalSpy changed(&combo, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    // The slot is called by its name, so renaming it or changing its int argument breaks this at
    // run time and not when compiling. Index 1 reports the data of the second choice, "720p", and
    // not its visible text.
    ASSERT_TRUE(QMetaObject::invokeMethod(&combo, "SelectionChanged", Q_ARG(int, 1)));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QemRaw::Pid>(), pid);
    EXPECT_EQ(changed.at(0).at(1).toString(), "720p");

    ParameterWidgetCheck check(pid, QemRaw::ParameterFacade(), "Enabled");
    QSignalSpy checked(&check, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    // A click without a position goes to the centre of the widget, which can miss the area the
    // check box reacts to. The point 5, 5 aims at the box itself.
    QTest::mouseClick(check.findChild<QCheckBox*>(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.at(0).at(1).toBool(), true);
    check.SetValue(false);  // shown without a report
    EXPECT_EQ(checked.count(), 1);

    ParameterWidgetSliderSpin sliderSpin(pid, QemRaw::ParameterFacade(), 0.0, 10.0);
    QSignalSpy slid(&sliderSpin, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    // The slider counts in hundredths, so 250 means 2.5. The spin box is brought to the same
    // value, yet one report goes out and not two. The way back, 7.0 to 700, also reports once.
    sliderSpin.GetSlider()->SetValue(250);
    ASSERT_EQ(slid.count(), 1);
    EXPECT_DOUBLE_EQ(slid.at(0).at(1).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(sliderSpin.GetSpinBox()->value(), 2.5);
    sliderSpin.GetSpinBox()->setValue(7.0);
    ASSERT_EQ(slid.count(), 2);
    EXPECT_EQ(sliderSpin.GetSlider()->GetValue(), 700);

    // A group reports its own switch and its children's changes.
    ParameterGroupWidget group(QemRaw::Pid(1), QemRaw::ParameterFacade(), "Group");
    auto* child = new ParameterWidgetSpin(QemRaw::Pid(2), QemRaw::ParameterFacade(), 0.0, 100.0);
    group.AddParameterWidget(child);
    QSignalSpy grouped(&group, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    // The switch reports under the group's id, 1. The child's change passes through the group with
    // the child's own id, 2, so a receiver connected to the group alone can still tell them apart.
    group.findChild<QCheckBox*>()->setChecked(true);
    child->findChild<QDoubleSpinBox*>()->setValue(12.0);
    ASSERT_EQ(grouped.count(), 2);
    EXPECT_EQ(grouped.at(0).at(0).value<QemRaw::Pid>(), QemRaw::Pid(1));
    EXPECT_EQ(grouped.at(1).at(0).value<QemRaw::Pid>(), QemRaw::Pid(2));
    EXPECT_DOUBLE_EQ(grouped.at(1).at(1).toDouble(), 12.0);
}

TEST(ParameterWidgets, TheGlobalSliderDrivesEveryChild)
{
    ParameterSliderGroupWidget group(QemRaw::Pid(1), QemRaw::ParameterFacade(), "Gain", 0.0, 2.0);
    group.AddParameterWidget(new ParameterWidgetSpin(QemRaw::Pid(2), QemRaw::ParameterFacade(), 0.0, 2.0));
    group.AddParameterWidget(new ParameterWidgetSpin(QemRaw::Pid(3), QemRaw::ParameterFacade(), 0.0, 2.0));
    QSignalSpy changed(&group, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    group.findChild<QCheckBox*>()->setChecked(true);  // linked
    EXPECT_TRUE(group.GetGlobalWidget()->isEnabled());
    // The value goes to the children in the order in which they were added. The global widget adds
    // no report of its own, which is why the count is 3 and not 4.
    group.GetGlobalWidget()->GetSpinBox()->setValue(1.5);
    ASSERT_EQ(changed.count(), 3);  // the switch, then both children
    EXPECT_EQ(changed.at(1).at(0).value<QemRaw::Pid>(), QemRaw::Pid(2));
    EXPECT_EQ(changed.at(2).at(0).value<QemRaw::Pid>(), QemRaw::Pid(3));
    EXPECT_DOUBLE_EQ(group.GetChildren().at(1)->findChild<QDoubleSpinBox*>()->value(), 1.5);
}

TEST(ParameterWidgets, PathValuesSplitAtTheirLastSlash)
{
    using Split = QPair<QString, QString>;
    // The folder keeps its trailing slash, so folder and file joined give the whole value again.
    // In the third case the file name also occurs inside a folder name, and only a cut at the last
    // slash splits it correctly.
    EXPECT_EQ(SplitFolderAndFile("D:/media/clip.mov"), Split("D:/media/", "clip.mov"));
    EXPECT_EQ(SplitFolderAndFile("clip.mov"), Split("", "clip.mov"));
    EXPECT_EQ(SplitFolderAndFile("D:/clip.mov.d/clip.mov"), Split("D:/clip.mov.d/", "clip.mov"));
    EXPECT_EQ(SplitFolderAndFile(""), Split("", ""));
}

TEST(ParameterWidgets, BrowsingStartsAtTheValueAndReportsTheChoice)
{
    qemtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    // The dialog runs in ExistingFile mode and does not accept a name without a file behind it, so
    // both clips have to exist on disk.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("clip.mov"), "x"));
    ASSERT_TRUE(qemtest::WriteFile(dir.File("other.mov"), "x"));
    auto path = std::make_shared<QemRaw::ParameterPath>("Choose a clip", QStringList{"Clips (*.mov)"});
    ParameterWidgetPathSelection widget(QemRaw::Pid(3), QemRaw::ParameterFacade(path, folder + "/clip.mov"));
    QSignalSpy changed(&widget, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    QSignalSpy state(&widget, SIGNAL(StateChanged(QemRaw::Pid, QemRaw::ParameterFacade)));

    // The click below does not return until the dialog is closed, so the handler that closes it is
    // set up first.
    guitest::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Choose a clip");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder).absolutePath());
        EXPECT_EQ(dialog->selectedFiles(), QStringList{folder + "/clip.mov"});
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Clips (*.mov)"});
        // QFileDialog makes accept protected, while the base class QDialog has it public, hence
        // the cast. If the name cannot be typed, rejecting the dialog lets the click return and
        // the checks below fail.
        if (guitest::TypeFileName(dialog, "other.mov"))
            static_cast<QDialog*>(dialog)->accept();
        else
            dialog->reject();
    });
    QTest::mouseClick(widget.findChild<QPushButton*>("ButtonBrowse"), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toString(), folder + "/other.mov");
    // The choice is stored in the widget's facade as well as reported, and StateChanged hands out
    // a facade that already holds the new value.
    EXPECT_EQ(widget.GetFacade().GetValue().toString(), folder + "/other.mov");
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(1).value<QemRaw::ParameterFacade>().GetValue().toString(), folder + "/other.mov");

    // Cancelled: nothing changes. Without a title the dialog asks for a file.
    ParameterWidgetPathSelection plain(QemRaw::Pid(4), QemRaw::ParameterFacade(nullptr, "clip.mov"));
    QSignalSpy unchanged(&plain, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)));
    guitest::WhenModal([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Select file");
        static_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseClick(plain.findChild<QPushButton*>("ButtonBrowse"), Qt::LeftButton);
    EXPECT_EQ(unchanged.count(), 0);
    EXPECT_EQ(plain.GetFacade().GetValue().toString(), "clip.mov");
}

}  // namespace
