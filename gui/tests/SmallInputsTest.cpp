/*
 * Checks small input widgets, a worker thread runner and the container that ties widgets to a
 * model. The widget tests change a value by code, by mouse or by key and count the signals that
 * follow; modal dialogs are answered by a handler registered beforehand. The runner tests deal
 * with two threads, so they wait on the event loop or on atomics before they check a result. The
 * container tests bind widgets to atom names in a fake model, then look at the recorded writes in
 * one direction and at the widgets in the other.
 */
#include "FakeModel.h"
#include "GuiTestSupport.h"

#include "gui/ColorSelectWidget.h"
#include "gui/FileDirChooser.h"
#include "gui/FunctionRunnerQt.h"
#include "gui/PopupLineEdit.h"
#include "gui/ProgressBar.h"
#include "gui/S3DWidgets.h"
#include "gui/SynchronizableContainer.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

using namespace QemGui;

TEST(ProgressBase, SettersKeepDoneWithinTotal)
{
    ProgressBase bar;
    bar.SetDone(10.0, 100.0);
    bar.SetDone(150.0);
    EXPECT_EQ(bar.GetDone(), 100.0);
    bar.SetDone(-3.0);
    EXPECT_EQ(bar.GetDone(), 0.0);
    // Lowering the total pulls the amount done along, from 80 to 50. The order matters: the amount
    // is held against the total in force at the time of each call.
    bar.SetDone(80.0);
    bar.SetTotal(50.0);
    EXPECT_EQ(bar.GetDone(), 50.0);
    EXPECT_EQ(bar.GetTotal(), 50.0);
    // A negative total becomes 0, and that leaves 0 as the only possible amount done. The call
    // with 30 and -1 ends the same way, because the total is corrected before the amount is
    // clamped to it.
    bar.SetTotal(-5.0);
    EXPECT_EQ(bar.GetTotal(), 0.0);
    EXPECT_EQ(bar.GetDone(), 0.0);
    bar.SetDone(30.0, -1.0);
    EXPECT_EQ(bar.GetDone(), 0.0);
    EXPECT_EQ(bar.GetTotal(), 0.0);
    // The struct form skips the clamping, so 7 done of 5 is kept. Code that reads the values back
    // cannot rely on done staying within the total after this call.
    bar.SetProgress({7.0, 5.0});  // taken as it is
    EXPECT_EQ(bar.GetDone(), 7.0);
    EXPECT_EQ(bar.GetTotal(), 5.0);
}

TEST(ColorSelectWidget, SetColorAndTheDialog)
{
    ColorSelectWidget widget;
    QSignalSpy selected(&widget, SIGNAL(SigColorSelected(QColor)));
    QSignalSpy clicked(&widget, SIGNAL(SigClicked()));
    // Without the second argument the colour is set silently. With true it is reported, but an
    // invalid colour is dropped before that and red stays.
    widget.SetColor(Qt::red);
    widget.SetColor(QColor(), true);  // invalid: kept, nothing emitted
    EXPECT_EQ(widget.GetColor(), QColor(Qt::red));
    EXPECT_EQ(selected.count(), 0);
    widget.SetColor(Qt::green, true);
    EXPECT_EQ(selected.count(), 1);

    guitest::WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->currentColor(), QColor(Qt::green));
        dialog->reject();
    });
    // The dialog opens on the current colour, green. SigClicked is sent whether or not a colour is
    // chosen, SigColorSelected only after the dialog is accepted, so the first count stays where
    // it was.
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "OpenSelect"));
    EXPECT_EQ(selected.count(), 1);  // cancelled: only SigClicked
    EXPECT_EQ(clicked.count(), 1);

    guitest::WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        dialog->setCurrentColor(Qt::blue);
        dialog->accept();
    });
    QTest::mouseClick(&widget, Qt::LeftButton);
    EXPECT_EQ(widget.GetColor(), QColor(Qt::blue));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.last().at(0).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(PopupLineEdit, TypingOpensThePopupAndOnlyAcceptingCommits)
{
    QWidget window;
    auto* edit = new PopupLineEdit(&window);
    // The popup opens above the edit, so the edit is moved down by 100 to leave room for it within
    // the window's height.
    edit->move(10, 100);
    edit->SetText("committed");
    ASSERT_TRUE(guitest::ShowActive(&window));
    QSignalSpy finished(edit, SIGNAL(EditingFinished()));

    // This runs while the key press below is still being handled. The typed character goes into
    // the popup's own edit, which starts from the committed text, and the outer edit keeps
    // "committed" until the popup is accepted.
    guitest::WhenModal([edit, &window](QWidget* modal) {
        EXPECT_EQ(modal, edit->GetPopup());
        EXPECT_EQ(edit->GetPopupLineEdit()->text(), "committedx");
        EXPECT_EQ(edit->GetLineEdit()->text(), "committed");  // still the committed text
        // Directly above the edit (the window frame of the popup and its
        // settled size hint may add a pixel or two).
        const QPoint anchor = window.mapToGlobal(edit->pos());
        EXPECT_NEAR(modal->pos().x(), anchor.x(), 4);
        EXPECT_NEAR(modal->pos().y(), anchor.y() - modal->sizeHint().height(), 4);
        static_cast<QDialog*>(modal)->reject();
    });
    edit->GetLineEdit()->setFocus();
    // The cursor goes behind the text without selecting it. Elsewhere the x would land inside the
    // text or replace a selection, and the popup would not show "committedx".
    edit->GetLineEdit()->end(false);
    QTest::keyClick(edit->GetLineEdit(), Qt::Key_X);
    EXPECT_EQ(edit->GetLineEdit()->text(), "committed");
    EXPECT_EQ(edit->GetText(), "committed");
    EXPECT_EQ(finished.count(), 0);

    // The popup's text at the moment of accepting is what counts. The y that opened it is
    // overwritten by "renamed" and appears nowhere afterwards.
    guitest::WhenModal([edit](QWidget* modal) {
        edit->GetPopupLineEdit()->setText("renamed");
        static_cast<QDialog*>(modal)->accept();
    });
    QTest::keyClick(edit->GetLineEdit(), Qt::Key_Y);
    EXPECT_EQ(edit->GetText(), "renamed");
    EXPECT_EQ(edit->GetLineEdit()->text(), "renamed");
    EXPECT_EQ(finished.count(), 1);
}

TEST(FileDirChooser, TheButtonOpensTheSetsFileDialog)
{
    qemtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    CustomWidgets::FileDirChooser chooser("Target folder", QFileDialog::Directory);
    chooser.SetText(folder);
    ASSERT_TRUE(guitest::ShowActive(&chooser));
    QSignalSpy changed(&chooser, SIGNAL(ChoiceChanged(QString)));
    QSignalSpy finished(&chooser, SIGNAL(ChoiceFinished(QString)));

    // Without the focus on the button a click signal does nothing.
    emit chooser.GetDialogButton()->clicked();
    EXPECT_EQ(changed.count(), 0);

    guitest::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Target folder");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder).absolutePath());
        dialog->reject();
    });
    // A real mouse click gives the button the focus before it sends clicked, which the bare signal
    // above did not do. ChoiceChanged is sent even though the dialog is cancelled, so a receiver
    // has to expect an unchanged text.
    QTest::mouseClick(chooser.GetDialogButton(), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), folder);  // cancelled: the text stays

    // The modal dialog took the activation. Focus changes reach the edit only in an active window,
    // so the chooser is activated again before the focus is moved.
    ASSERT_TRUE(guitest::ShowActive(&chooser));  // back from the dialog
    chooser.GetLineEdit()->setFocus();
    // The steps so far may already have caused reports, and the count of 0 below is about typing
    // alone.
    finished.clear();
    QTest::keyClick(chooser.GetLineEdit(), Qt::Key_Z);  // typing: not finished yet
    EXPECT_EQ(finished.count(), 0);
    chooser.GetDialogButton()->setFocus();  // leaving the edit finishes it
    // Leaving the edit may report more than once, so only the last report is compared. The z was
    // appended because the cursor stood behind the text.
    ASSERT_GE(finished.count(), 1);
    EXPECT_EQ(finished.last().at(0).toString(), folder + "z");
}

TEST(S3DWidgets, AnalysisOptionsFollowSceneDetection)
{
    S3DAnalyzeDialog dialog;
    S3DAnalyzeFrame* frame = dialog.GetFrame();
    // The spies listen to the dialog while the changes below are made on its frame, so this also
    // checks that the dialog passes the frame's signals on.
    QSignalSpy toggled(&dialog, SIGNAL(CheckBoxSceneDetectionToggled(bool)));
    QSignalSpy keyframes(&dialog, SIGNAL(SpinBoxKeyframesValueChanged(int)));
    EXPECT_FALSE(frame->GetSplitCheckBox()->isEnabled());
    // Setting the option by code enables the dependent widgets and sends the toggled signal just
    // as a user's click would.
    frame->SetDoSceneDetection(true);
    EXPECT_TRUE(frame->GetSplitCheckBox()->isEnabled());
    EXPECT_TRUE(frame->GetSceneOptionWidget()->isEnabled());
    frame->SetNumberOfKeyframes(12);
    EXPECT_EQ(toggled.count(), 1);
    ASSERT_EQ(keyframes.count(), 1);
    EXPECT_EQ(keyframes.at(0).at(0).toInt(), 12);
}

TEST(S3DWidgets, RectificationWidgetsFollowTheOptions)
{
    S3DRectifyFrame frame;
    // Keys and texts are looked up by option number. A number outside the options, such as 9,
    // gives an empty key.
    EXPECT_EQ(S3DRectifyFrame::OptionKey(6), "geometrywarping");
    EXPECT_STREQ(S3DRectifyFrame::OptionText(2), "Rectification based on the first and last key frame");
    EXPECT_TRUE(S3DRectifyFrame::OptionKey(9).isEmpty());

    frame.EnableWidgets(1);  // dynamic, "custom" not checked
    for (QWidget* widget : frame.GetDynamicWidgets())
        EXPECT_TRUE(widget->isEnabled());
    for (QWidget* widget : frame.GetKeyframeWidgets())
        EXPECT_FALSE(widget->isEnabled());
    // The keyframe widgets need two conditions: the dynamic type and the "custom" button checked.
    // EnableWidgets is called again so that both are evaluated with the button's new state.
    frame.GetDynamicTypeGroup()->button(S3DRectifyFrame::Custom)->setChecked(true);
    frame.EnableWidgets(1);
    EXPECT_TRUE(frame.GetKeyframeWidgets().front()->isEnabled());
    // Type 0 switches off both sets although "custom" is still checked. EnableKeyframeWidgets
    // below acts on the keyframe widgets alone and can enable them again without a change of type.
    frame.EnableWidgets(0);
    EXPECT_FALSE(frame.GetDynamicWidgets().front()->isEnabled());
    EXPECT_FALSE(frame.GetKeyframeWidgets().front()->isEnabled());
    frame.EnableKeyframeWidgets(4);
    EXPECT_TRUE(frame.GetKeyframeWidgets().front()->isEnabled());

    QSignalSpy type(&frame, SIGNAL(RectifyTypeClicked(int)));
    QSignalSpy add(&frame, SIGNAL(CustomKeyframeTableAddClicked()));
    // click sends the signals of a user's click, which setChecked would not do for the group's
    // clicked signal. The reported number, 1, is the one given to EnableWidgets above for the
    // dynamic type.
    frame.GetTypeGroup()->button(S3DRectifyFrame::Dynamic)->click();
    frame.findChild<QPushButton*>("ButtonAddKeyframe")->click();
    ASSERT_EQ(type.count(), 1);
    EXPECT_EQ(type.at(0).at(0).toInt(), 1);
    EXPECT_EQ(add.count(), 1);
}

TEST(FunctionRunnerQt, RunsOnAWorkerAndReportsQueued)
{
    FunctionRunnerQt runner;
    // A receiver on the GUI thread, connected as the programs connect: the
    // worker's signals arrive queued, in the receiver's thread.
    QObject receiver;
    QStringList events;
    // Once false this stays false, so a single signal handled on the wrong thread is enough to
    // fail the test.
    bool allOnGuiThread = true;
    auto record = [&](const QString& event) {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
        events.append(event);
    };
    // The receiver object is passed as context. Qt then compares its thread with the one that
    // sends the signal and queues the call; without a context the lambda would run directly on the
    // worker.
    QObject::connect(&runner, &FunctionRunnerQt::FunctionStarted, &receiver, [&] { record("started"); });
    QObject::connect(&runner, &FunctionRunnerQt::ProgressChanged, &receiver,
                     [&](int percent) { record(QString::number(percent)); });
    QObject::connect(&runner, &FunctionRunnerQt::FunctionFinished, &receiver, [&] { record("finished"); });
    // It starts as true, so a false at the end proves that the function ran and did so on another
    // thread. It is atomic because the worker writes it and the GUI thread reads it.
    std::atomic<bool> onGuiThread{true};
    ASSERT_TRUE(runner.Start([&](FunctionRunner& self) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        for (int percent = 0; percent <= 100 && !self.IsCancelled(); percent += 50)
            self.SetProgress(percent);
    }));
    // qWaitFor keeps the event loop running, and the queued signals are delivered there. A wait
    // that blocks the GUI thread would never see "finished".
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("finished"); }, 10000));
    EXPECT_FALSE(onGuiThread);
    EXPECT_TRUE(allOnGuiThread);
    EXPECT_EQ(events, (QStringList{"started", "0", "50", "100", "finished"}));
    EXPECT_FALSE(runner.IsRunning());
}

TEST(FunctionRunnerQt, CloseThreadStopsAWaitingFunction)
{
    FunctionRunnerQt runner;
    std::atomic<bool> entered{false};
    // The function ends only when it is cancelled, so it is certain to be running still when the
    // second Start is tried.
    ASSERT_TRUE(runner.Start([&](FunctionRunner& self) {
        entered = true;
        while (!self.IsCancelled())
            std::this_thread::yield();
    }));
    // Closing may begin only after the function has been entered. Otherwise the cancellation could
    // come first and the test would not show that a waiting function is stopped.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return entered.load(); }));
    // The capture has to exist before the refused Start, because the message is logged during that
    // call.
    QemLog::Capture capture;
    EXPECT_FALSE(runner.Start([](FunctionRunner&) {}));  // one run at a time
    EXPECT_TRUE(capture.Has("FunctionRunnerQt::Start - a function is still running"));
    runner.CloseThread();
    EXPECT_FALSE(runner.IsRunning());

    // A failing function is logged and the runner is free again.
    ASSERT_TRUE(runner.Start([](FunctionRunner&) { throw std::runtime_error("disk gone"); }));
    // CloseThread waits for the worker to end, so the failure is already logged when the next line
    // looks for it.
    runner.CloseThread();
    EXPECT_TRUE(capture.Has("FunctionRunnerQt - the function failed: disk gone"));
    EXPECT_TRUE(runner.Start([](FunctionRunner&) {}));
}

// ---------------------------------------------------------------------------

TEST(SynchronizableContainer, SingleWidgetsWriteTheirValues)
{
    // The fake model records each write it receives in order, with name, state, index and values.
    // The atoms have to exist, since a binding to an unknown name writes nothing.
    guitest::FakeModel model;
    model.AddAtom("/Name");
    model.AddAtom("/Frames");
    model.AddAtom("/Enabled");
    model.AddAtom("/Raster");
    model.AddAtom("/Folder");
    model.AddAtom("/Gain");
    SynchronizableContainer container(&model);
    QSignalSpy changed(&container, SIGNAL(Changed(QString)));

    QLineEdit name;
    QSpinBox frames;
    // A spin box ends at 99 by default and would cut the 250 used below.
    frames.setRange(0, 1000);
    QCheckBox enabled;
    QComboBox raster;
    raster.addItem("1920 x 1080 interlaced", "1080i");
    raster.addItem("Plain");
    CustomWidgets::FileDirChooser folder("Folder", QFileDialog::Directory);
    QSlider gain;
    gain.setRange(0, 100);
    container.Bind("/Name", {&name});
    container.Bind("/Frames", {&frames});
    container.Bind("/Enabled", {&enabled});
    container.Bind("/Raster", {&raster});
    container.Bind("/Folder", {&folder});
    container.Bind("/Gain", {&gain});

    // Setting a text by code does not send editingFinished, and setting a combo's index does not
    // send activated. Those signals are therefore emitted by hand, while the spin box, check box
    // and slider report their changes themselves.
    name.setText("Clip 1");
    emit name.editingFinished();
    frames.setValue(250);
    enabled.setChecked(true);
    emit raster.activated(0);
    raster.setCurrentIndex(1);
    emit raster.activated(1);  // an item without data keeps its text
    folder.SetText("/media");
    emit folder.ChoiceChanged("/media");
    gain.setValue(42);

    const QList<QVariant> expected{QString("Clip 1"), 250, 1u, QString("1080i"), QString("Plain"), QString("/media"),
                                   42};
    ASSERT_EQ(model.writes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(model.writes[i].values, QList<QVariant>{expected[i]}) << i;
        // Comparing two QVariants can convert between number types, so 1 and 1u may count as
        // equal. The type is checked separately: a check box has to write an unsigned value, a
        // spin box and a slider a signed one.
        EXPECT_EQ(model.writes[i].values.front().type(), expected[i].type()) << i;
        EXPECT_EQ(model.writes[i].state, 0);
        // A single widget writes with index -1, whereas a group of radio buttons uses -2, as the
        // test for radio groups shows.
        EXPECT_EQ(model.writes[i].index, -1);
    }
    EXPECT_EQ(model.writes[0].name, "/Name");
    EXPECT_EQ(changed.count(), expected.size());
    EXPECT_EQ(changed.at(0).at(0).toString(), "/Name");
}

TEST(SynchronizableContainer, EditableComboCutsUnknownTextsToTheMaximumLength)
{
    guitest::FakeModel model;
    QemCore::AbstractContainerAtom& atom = model.AddAtom("/Format");
    // A text that is not among the allowed values is cut to the maximum length, so "Custom"
    // becomes "Cus". "A" is allowed and is written as it is.
    atom.SetAllowedValues({QString("A"), QString("B")});
    atom.SetMaxLength(3);
    SynchronizableContainer container(&model);
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"A", "B"});
    container.Bind("/Format", {&combo});

    combo.setEditText("Custom");
    emit combo.lineEdit()->editingFinished();
    combo.setEditText("A");
    emit combo.lineEdit()->editingFinished();
    ASSERT_EQ(model.writes.size(), 2);
    EXPECT_EQ(model.writes[0].values.front().toString(), "Cus");
    EXPECT_EQ(model.writes[1].values.front().toString(), "A");
}

TEST(SynchronizableContainer, RadioGroupsWriteTheCheckedAllowedValues)
{
    guitest::FakeModel model;
    model.AddAtom("/Scan").SetAllowedValues({QString("progressive"), QString("upper"), QString("lower")});
    SynchronizableContainer container(&model);
    QRadioButton first, second, third;
    // The position in the list decides the value: the second button stands for the second allowed
    // value, "upper". Changing the order here or in the allowed values changes what is written.
    container.Bind("/Scan", {&first, &second, &third});
    second.setChecked(true);
    // Each toggle writes the group; the last write holds the checked ones.
    ASSERT_FALSE(model.writes.isEmpty());
    EXPECT_EQ(model.writes.last().index, -2);
    EXPECT_EQ(model.writes.last().values, QList<QVariant>{QString("upper")});
}

TEST(SynchronizableContainer, WidgetsFollowTheModelsChanges)
{
    guitest::FakeModel model;
    model.AddAtom("/video[0000000000]/name").SetState(0, {QString("Camera 1")});
    model.AddAtom("/video[0000000000]/raster").SetState(0, {QString("1080i")});
    model.AddAtom("/video[0000000000]/enabled").SetState(0, {1u});
    QemCore::AbstractContainerAtom& scan = model.AddAtom("/video[0000000000]/scan");
    scan.SetAllowedValues({QString("progressive"), QString("upper"), QString("lower")});
    scan.SetMaxNumberStateValues(3);
    scan.SetState(0, {QString("lower")});
    SynchronizableContainer container(&model);
    QSignalSpy changed(&container, SIGNAL(Changed(QString)));

    QLineEdit name;
    QComboBox raster;
    raster.addItem("1920 x 1080 interlaced", "1080i");
    raster.addItem("1280 x 720 progressive", "720p");
    // The widgets start out different from the model, with raster on index 1 and "upper" checked,
    // so that a missed update shows in the checks below.
    raster.setCurrentIndex(1);
    QCheckBox enabled;
    // Qt does not make radio buttons without a parent exclusive by itself, so the update has to
    // uncheck "upper" as well as check "lower".
    QRadioButton progressive, upper, lower;
    upper.setChecked(true);
    // Binding names are patterns: one binding serves every video channel.
    container.Bind("/video/name", {&name});
    container.Bind("/video/raster", {&raster});
    container.Bind("/video/enabled", {&enabled});
    container.Bind("/video/scan", {&progressive, &upper, &lower});
    // Anything written so far is dropped, so that an entry found later can only come from
    // UpdateWidgets.
    model.writes.clear();

    for (const char* atom : {"/video[0000000000]/name", "/video[0000000000]/raster", "/video[0000000000]/enabled",
                             "/video[0000000000]/scan"})
        container.UpdateWidgets(atom);
    EXPECT_EQ(name.text(), "Camera 1");
    EXPECT_EQ(raster.currentIndex(), 0);
    EXPECT_TRUE(enabled.isChecked());
    EXPECT_FALSE(upper.isChecked());
    EXPECT_TRUE(lower.isChecked());
    EXPECT_TRUE(model.writes.isEmpty());  // following the model writes nothing back
    EXPECT_EQ(changed.count(), 0);

    // No binding matches this name although it also ends in "name", so the line edit keeps its
    // text.
    container.UpdateWidgets("/audio[0000000000]/name");  // unknown: nothing
    EXPECT_EQ(name.text(), "Camera 1");
}

TEST(SynchronizableContainer, UnknownAtomsAndUnboundWidgetsWriteNothing)
{
    guitest::FakeModel model;
    SynchronizableContainer container(&model);
    QLineEdit bound;
    QLineEdit unbound;
    container.Bind("/Missing", {&bound});
    // This edit is connected by hand and has no binding. The slot finds no name for its sender and
    // returns without a write. The bound edit fails at a later point, because the model has no
    // atom called "/Missing".
    QObject::connect(&unbound, SIGNAL(editingFinished()), &container, SLOT(Changed()));
    emit bound.editingFinished();
    emit unbound.editingFinished();
    EXPECT_TRUE(model.writes.isEmpty());
    EXPECT_EQ(container.GetBindingName(&unbound), "");
    EXPECT_EQ(container.GetBindingName(&bound), "/Missing");

    // Binding names stand for the atom names their patterns match.
    container.Bind("/video[0]/*", {});
    // The two patterns are bound in the opposite order to the result below, so callers cannot take
    // the order of binding from it.
    container.Bind("/video/gain", {});
    EXPECT_EQ(container.GetMatchingBindingNames("/video[0]/gain"), (QStringList{"/video/gain", "/video[0]/*"}));
    EXPECT_EQ(container.GetMatchingBindingNames("/video[1]/gain"), QStringList{"/video/gain"});
    EXPECT_TRUE(container.GetMatchingBindingNames("").isEmpty());
}

}  // namespace
