// The set's meta-object interface: class names, Qt bases, signals, slots
// (with their access and return types) and the slider's designer
// properties, checked for every class against the interface the programs
// connect to.
#include "gui/ApplicationBar.h"
#include "gui/BaseStyle.h"
#include "gui/CodecConfigWidgets.h"
#include "gui/ColorSelectWidget.h"
#include "gui/ExtendableTabWidget.h"
#include "gui/FileDirChooser.h"
#include "gui/FoldWidget.h"
#include "gui/FunctionRunnerQt.h"
#include "gui/InOutEditWidget.h"
#include "gui/InputWidgets.h"
#include "gui/LabelButtonGroup.h"
#include "gui/ListSelectionFrame.h"
#include "gui/MessageBar.h"
#include "gui/Messagebox.h"
#include "gui/ParameterWidget.h"
#include "gui/Peakmeter.h"
#include "gui/PinContainerWidget.h"
#include "gui/PopupLineEdit.h"
#include "gui/ProgressBar.h"
#include "gui/PushButton.h"
#include "gui/S3DWidgets.h"
#include "gui/ScrubBar.h"
#include "gui/ServiceList.h"
#include "gui/SliderWidget.h"
#include "gui/SmallDialogs.h"
#include "gui/SpinBox.h"
#include "gui/StylableSlider.h"
#include "gui/StylableTabWidget.h"
#include "gui/SynchronizableContainer.h"
#include "gui/TabBar.h"
#include "gui/TableView.h"
#include "gui/TimeScale.h"
#include "gui/TimecodeEdit.h"
#include "gui/ToolButton.h"
#include "gui/ToolButtonCombo.h"
#include "gui/VolumeSlider.h"
#include "gui/WizardDialog.h"

#include "platform/qemlog/LogCapture.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace QemGui;
using namespace QemGui::CustomWidgets;

// One row of expectations for a single class. The string lists are written for reading and pass
// through the same normalisation as Qt's own signatures before the comparison, so a row may say
// "long long" where Qt says "qlonglong".
struct ClassInterface {
    // Points to the class's static meta-object, which lives as long as the program, so a row can
    // hold the plain pointer without owning anything.
    const QMetaObject* meta;
    // The name as className() reports it, with its namespaces. BaseStyle is declared outside the
    // namespace, so its row carries the bare name.
    const char* name;
    // The direct superclass in the meta-object chain, not a more distant ancestor. ApplicationTab
    // therefore names QemGui::PushButton here and not QPushButton.
    const char* base;
    // Signals the class itself declares, in the order moc lists them, without an access mark or
    // return type. The field can't be called "signals", because Qt defines that word as a macro,
    // and the same goes for "slots" below.
    std::vector<const char*> signalList;
    // "[+|#|-][return type ]Name(args)": public, protected, private.
    std::vector<const char*> slotList;
};

// clang-format off
const std::vector<ClassInterface>& SetInterface()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A row lists what its own class declares: ParameterWidgetSliderSpinMonochrome has
    // empty lists although its base has three slots, while ParameterSliderGroupWidget repeats
    // CheckStateChanged(int) because it declares that slot again. Entries must keep declaration
    // order. A method with a default argument gives moc two entries in a row, first the full form
    // and then the one without that argument.
    static const std::vector<ClassInterface> table = {
        {&PushButton::staticMetaObject, "QemGui::PushButton", "QPushButton", {}, {}},
        {&ToolButton::staticMetaObject, "QemGui::ToolButton", "QToolButton",
         {"SignalAboutToShowMenu()"}, {"-SlotAboutToShow()"}},
        {&RedButton::staticMetaObject, "QemGui::RedButton", "QPushButton", {}, {"#paintEvent(QPaintEvent*)"}},
        {&ApplicationTab::staticMetaObject, "QemGui::ApplicationTab", "QemGui::PushButton", {}, {}},
        {&Messagebox::staticMetaObject, "QemGui::Messagebox", "QDialog", {},
         {"+ButtonClicked()", "+int exec()", "-SaveCheckBoxState(int)", "-SaveRememberState(int)"}},
        {&PinContainerWidget::staticMetaObject, "QemGui::PinContainerWidget", "QWidget",
         {"SignalFold(bool)", "SignalPin(bool)"}, {"+SlotPinned()"}},
        {&SpinBox::staticMetaObject, "QemGui::SpinBox", "QSpinBox", {}, {}},
        {&DoubleSpinBox::staticMetaObject, "QemGui::DoubleSpinBox", "QDoubleSpinBox", {}, {}},
        {&StylableSlider::staticMetaObject, "QemGui::StylableSlider", "QSlider",
         {"SignalSliderReleased()"}, {"+Increment()", "+Decrement()"}},
        {&StylableTabWidget::staticMetaObject, "QemGui::StylableTabWidget", "QTabWidget",
         {"ContextMenu(int,QPoint)"}, {}},
        {&StylableTabBar::staticMetaObject, "QemGui::StylableTabBar", "QTabBar", {"ContextMenu(int,QPoint)"}, {}},
        {&PeakmeterWidget::staticMetaObject, "QemGui::PeakmeterWidget", "QWidget",
         {"VolumeChanged(double)", "PeakVolumeChanged(double)"},
         {"+Reset()", "+SetDecibel(double)", "+SetVolume(double)", "+SetPeakDecibel(double)",
          "+SetPeakVolume(double)", "-PeakFall()"}},
        {&PeakmeterLabel::staticMetaObject, "QemGui::PeakmeterLabel", "QWidget", {}, {}},
        {&SliderBase::staticMetaObject, "QemGui::SliderBase", "QWidget", {}, {"+Reset()"}},
        {&VolumeSlider::staticMetaObject, "QemGui::VolumeSlider", "QemGui::SliderBase", {"VolumeChanged(double)"},
         {"+Reset()", "+SetDecibel(double)", "+SetVolume(double)"}},
        {&VolumeLabel::staticMetaObject, "QemGui::VolumeLabel", "QWidget", {}, {}},
        {&ScrubBar::staticMetaObject, "QemGui::ScrubBar", "QFrame",
         {"PositionChanged(VREL_QUAD)", "InpointChanged(VREL_QUAD)", "OutpointChanged(VREL_QUAD)",
          "InOutChanged(VREL_QUAD,VREL_QUAD)", "SpecialInChanged(VREL_QUAD)", "SpecialOutChanged(VREL_QUAD)",
          "SpecialInOutChanged(VREL_QUAD,VREL_QUAD)", "BeginPositionMoving()", "BeginInpointMoving()",
          "BeginOutpointMoving()", "BeginInOutMoving()", "BeginSpecialInMoving()", "BeginSpecialOutMoving()",
          "BeginSpecialInOutMoving()", "EndPositionMoving()", "EndInpointMoving()", "EndOutpointMoving()",
          "EndInOutMoving()", "EndSpecialInMoving()", "EndSpecialOutMoving()", "EndSpecialInOutMoving()"},
         {"+SetTrimMode(AreaMode)", "+SetSpecialMode(AreaMode)", "+SetMinimum(VREL_QUAD)", "+SetMaximum(VREL_QUAD)",
          "+SetRange(VREL_QUAD,VREL_QUAD)", "+SetPosition(VREL_QUAD)", "+SetInpoint(VREL_QUAD,bool)",
          "+SetInpoint(VREL_QUAD)", "+SetOutpoint(VREL_QUAD,bool)", "+SetOutpoint(VREL_QUAD)",
          "+SetInOut(VREL_QUAD,VREL_QUAD)", "+SetSpecialIn(VREL_QUAD)", "+SetSpecialOut(VREL_QUAD)",
          "+SetSpecialInOut(VREL_QUAD,VREL_QUAD)", "+StepBack()", "+StepForward()", "+SetInpointFixed(bool)",
          "+SetOutpointFixed(bool)", "+SetPositionHidden(bool)", "+SetTextHidden(bool)"}},
        {&TimeScale::staticMetaObject, "QemGui::TimeScale", "QWidget",
         {"SignalScopeChanged(int)", "SignalStartChanged(QDateTime)"}, {"+SlotSetDate(QDate)"}},
        {&TimecodeEdit::staticMetaObject, "QemGui::TimecodeEdit", "QLineEdit", {"FrameChanged(long long)"},
         {"-UpdateGuiTimecode()", "-ModeFrames()", "-ModeTimecode()", "-UpdateMargins()", "-SlotEditingFinished()"}},
        {&InOutEditWidget::staticMetaObject, "QemGui::InOutEditWidget", "QWidget",
         {"SignalFrameInChanged(long long)", "SignalSetIn()", "SignalGoIn()", "SignalDeleteIn()",
          "SignalFrameOutChanged(long long)", "SignalSetOut()", "SignalGoOut()", "SignalDeleteOut()",
          "SignalFrameDurationChanged(long long)", "SignalDeleteDuration()"},
         {"-SlotButtonInClicked()", "-SlotButtonOutClicked()", "-SlotButtonDurationClicked()",
          "-SlotButtonDeleteDurationClicked(bool)"}},
        {&SliderWidget::staticMetaObject, "QemGui::SliderWidget", "QAbstractSlider",
         {"UpdateView(int)", "UpdateView(double)", "PositionChangedX(VREL_QUAD)", "PositionChangedY(VREL_QUAD)",
          "PositionChanged(int)", "ValueChanged(int)", "ValueChanged(VREL_QUAD)", "ValueChanged(double)",
          "SliderPressed()", "SliderMoved()", "SliderReleased()", "MouseMoved()", "MouseReleased()",
          "WheelChanged()", "KeyPressed()", "DoubleClick()", "DoubleClick(double)", "DoubleClick(QString&)",
          "DoubleClick(int)", "ValuesChanged(int,int,int,int,int)"},
         {"+UpdateSlider(int)", "+UpdateSlider(double)", "+SetPositionX(VREL_QUAD)", "+SetPositionY(VREL_QUAD)",
          "+SetValue(int)", "+Increment()", "+Decrement()"}},
        {&ParameterWidget::staticMetaObject, "QemGui::ParameterWidget", "QWidget",
         {"ValueChanged(QemRaw::Pid,QVariant)", "StateChanged(QemRaw::Pid,QemRaw::ParameterFacade)"}, {}},
        {&ParameterWidgetReadOnly::staticMetaObject, "QemGui::ParameterWidgetReadOnly", "QemGui::ParameterWidget",
         {}, {}},
        {&ParameterWidgetCheck::staticMetaObject, "QemGui::ParameterWidgetCheck", "QemGui::ParameterWidget", {},
         {"#CheckStateChanged(int)"}},
        {&ParameterWidgetCombo::staticMetaObject, "QemGui::ParameterWidgetCombo", "QemGui::ParameterWidget", {},
         {"#SelectionChanged(int)"}},
        {&ParameterWidgetSpin::staticMetaObject, "QemGui::ParameterWidgetSpin", "QemGui::ParameterWidget", {},
         {"#ValueChangedBySpin(double)"}},
        {&ParameterWidgetSliderSpin::staticMetaObject, "QemGui::ParameterWidgetSliderSpin",
         "QemGui::ParameterWidget", {},
         {"#ValueChangedBySlider(VREL_QUAD)", "#ValueChangedBySpin(double)", "#SpinEditingFinished()"}},
        {&ParameterWidgetSliderSpinMonochrome::staticMetaObject, "QemGui::ParameterWidgetSliderSpinMonochrome",
         "QemGui::ParameterWidgetSliderSpin", {}, {}},
        {&ParameterWidgetSliderSpinGradient::staticMetaObject, "QemGui::ParameterWidgetSliderSpinGradient",
         "QemGui::ParameterWidgetSliderSpin", {}, {}},
        {&ParameterWidgetPathSelection::staticMetaObject, "QemGui::ParameterWidgetPathSelection",
         "QemGui::ParameterWidget", {}, {"#ButtonBrowseClicked()"}},
        {&ParameterGroupWidget::staticMetaObject, "QemGui::ParameterGroupWidget", "QemGui::ParameterWidget", {},
         {"#CheckStateChanged(int)"}},
        {&ParameterSliderGroupWidget::staticMetaObject, "QemGui::ParameterSliderGroupWidget",
         "QemGui::ParameterGroupWidget", {},
         {"#CheckStateChanged(int)", "#GlobalValueChanged(QemRaw::Pid,QVariant)",
          "#ChildValueChanged(QemRaw::Pid,QVariant)"}},
        {&MessageBar::staticMetaObject, "QemGui::MessageBar", "QWidget", {},
         {"+ShowMessage(QemCore::Message)", "-SlotShowMessageDialog()", "-SlotHideMessage()"}},
        {&MessageLogDialog::staticMetaObject, "QemGui::MessageLogDialog", "QDialog", {}, {"-SlotClearMessages()"}},
        {&FailedItemsDialog::staticMetaObject, "QemGui::FailedItemsDialog", "QDialog", {}, {"-ButtonClicked()"}},
        {&JPEG2000CompressionSettingsDialog::staticMetaObject, "QemGui::JPEG2000CompressionSettingsDialog",
         "QDialog", {}, {"-ResetSettingsButtonClicked()", "-reject()", "-SettingChanged()"}},
        {&LineEditDialog::staticMetaObject, "QemGui::LineEditDialog", "QDialog", {}, {}},
        {&TapeFormatDialog::staticMetaObject, "QemGui::TapeFormatDialog", "QDialog", {}, {}},
        {&TapeFormatWidget::staticMetaObject, "QemGui::TapeFormatWidget", "QWidget", {}, {}},
        {&WizardDialog::staticMetaObject, "QemGui::WizardDialog", "QDialog", {},
         {"#bool ButtonNextClicked()", "#bool ButtonPrevClicked()", "#bool ButtonLastClicked()",
          "-int GetPrevIndex()", "-int GetNextIndex()"}},
        {&ListSelectionFrame::staticMetaObject, "QemGui::ListSelectionFrame", "QFrame", {},
         {"-SlotButtonInsertClicked()", "-SlotButtonRemoveClicked()", "-SlotButtonUpClicked()",
          "-SlotButtonDownClicked()", "-SlotCheckWidgets()", "-ListWidgetAvailableItemDoubleClicked(QListWidgetItem*)",
          "-ListWidgetIncludedItemDoubleClicked(QListWidgetItem*)"}},
        {&FoldWidget::staticMetaObject, "QemGui::FoldWidget", "QFrame", {"Folded(bool)", "Resize(int)"},
         {"+Fold(bool)", "+Toggle()", "+SlotShowAllWidgets()", "+SlotHideAllWidgets()",
          "+SlotButtonContextMenu(QPoint)"}},
        {&ToolButtonCombo::staticMetaObject, "QemGui::ToolButtonCombo", "QWidget",
         {"SigCurrentIndexChanged()", "SignalAboutToShowMenu()"},
         {"-SlotMenuActionTriggered()", "-SlotActionHovered(QAction*)"}},
        {&ServiceList::staticMetaObject, "QemGui::ServiceList", "QTreeWidget",
         {"SignalServiceCommand(QString,QString,QemGui::ServiceList::ServiceCommand)"},
         {"+SlotServiceStatus(QString,QString,QemGui::ServiceList::ServiceStatus)", "-SlotContextMenu(QPoint)"}},
        {&ApplicationBar::staticMetaObject, "QemGui::ApplicationBar", "QWidget",
         {"CurrentIndexChanged(int)", "ContextMenu(int,QPoint)"},
         {"+SetCurrentIndex(int)", "-SlotTabClicked(int)", "-UpdateClockLabel()"}},
        {&TabBar::staticMetaObject, "QemGui::TabBar", "QFrame", {"CurrentIndexChanged(int)", "ContextMenu(int,QPoint)"},
         {"+SetCurrentIndex(int)"}},
        {&TableView::staticMetaObject, "QemGui::TableView", "QTableView",
         {"DeletePressed()", "SelectAllPressed()", "RefreshPressed()", "ItemMovingStarted()", "ItemMovingFinished()",
          "ItemMoving(int)"},
         {"-CustomMenuVertical(QPoint)", "-CustomMenuHorizontal(QPoint)"}},
        {&MultiSortHeaderView::staticMetaObject, "QemGui::MultiSortHeaderView", "QHeaderView",
         {"SortedSectionsChanged(QemGui::MultiSortHeaderView::SortedSectionsList)"}, {}},
        {&LabelButtonGroup::staticMetaObject, "QemGui::LabelButtonGroup", "QWidget", {"SigCurrentIndexChanged(int)"},
         {}},
        {&ExtendableTabWidget::staticMetaObject, "QemGui::CustomWidgets::ExtendableTabWidget", "QTabWidget",
         {"PlusButtonClicked()", "CloseButtonClicked(uint)"}, {"-CloseButtonClicked()"}},
        {&ExtendableTabBar::staticMetaObject, "QemGui::CustomWidgets::ExtendableTabBar", "QTabBar",
         {"PlusButtonClicked()"}, {}},
        {&ColorSelectWidget::staticMetaObject, "QemGui::ColorSelectWidget", "QWidget",
         {"SigColorSelected(QColor)", "SigClicked()"},
         {"+SetColor(QColor,bool)", "+SetColor(QColor)", "+QColor GetColor()", "-OpenSelect()"}},
        {&FileDirChooser::staticMetaObject, "QemGui::CustomWidgets::FileDirChooser", "QWidget",
         {"ChoiceChanged(QString)", "ChoiceFinished(QString)"}, {"-DialogButtonClicked()", "-TextChanged()"}},
        {&CheckBoxLabel::staticMetaObject, "QemGui::CustomWidgets::CheckBoxLabel", "QLabel", {}, {}},
        {&PopupLineEdit::staticMetaObject, "QemGui::PopupLineEdit", "QWidget", {"EditingFinished()"},
         {"-SlotTextChanged(QString)"}},
        {&LineEdit::staticMetaObject, "QemGui::LineEdit", "QLineEdit", {}, {}},
        {&ComboBox::staticMetaObject, "QemGui::ComboBox", "QComboBox", {}, {}},
        {&ConfigGridLayout::staticMetaObject, "QemGui::ConfigGridLayout", "QGridLayout", {}, {}},
        {&SettingsWidget::staticMetaObject, "QemGui::SettingsWidget", "QFrame", {}, {}},
        {&ProgressBase::staticMetaObject, "QemGui::ProgressBase", "QWidget", {},
         {"+SetProgress(QemCore::Progress)", "+SetDone(double)", "+SetDone(double,double)", "+SetTotal(double)"}},
        {&DoneTodoProgressBar::staticMetaObject, "QemGui::DoneTodoProgressBar", "QemGui::ProgressBase", {}, {}},
        {&StorageProgressBar::staticMetaObject, "QemGui::StorageProgressBar", "QemGui::ProgressBase", {}, {}},
        {&S3DAnalyzeFrame::staticMetaObject, "QemGui::S3DAnalyzeFrame", "QFrame",
         {"SpinBoxKeyframesValueChanged(int)", "CheckBoxSceneDetectionToggled(bool)", "SplitAtSceneMarkersToggled(bool)"},
         {"+SetNumberOfKeyframes(int)", "+SetDoSceneDetection(bool)", "+SetSplitAtSceneMarkers(bool)", "+UpdateGUI()"}},
        {&S3DAnalyzeDialog::staticMetaObject, "QemGui::S3DAnalyzeDialog", "QDialog",
         {"SpinBoxKeyframesValueChanged(int)", "CheckBoxSceneDetectionToggled(bool)", "SplitAtSceneMarkersToggled(bool)"},
         {}},
        {&S3DRectifyFrame::staticMetaObject, "QemGui::S3DRectifyFrame", "QFrame",
         {"RectifyTypeClicked(int)", "RectifyDynamicTypeClicked(int)", "RectifyModeClicked(int)",
          "CustomKeyframeTableAddClicked()", "CustomKeyframeTableDeleteClicked()"},
         {"+EnableWidgets(int)", "+EnableKeyframeWidgets(int)", "-ButtonAddKeyframeClicked()",
          "-ButtonDeleteKeyframeClicked()"}},
        {&S3DRectifyDialog::staticMetaObject, "QemGui::S3DRectifyDialog", "QDialog", {}, {}},
        {&FunctionRunnerQt::staticMetaObject, "QemGui::FunctionRunnerQt", "QObject",
         {"ProgressChanged(int)", "FunctionStarted()", "FunctionFinished()"}, {"+Cancel()", "+CloseThread()"}},
        {&SynchronizableContainer::staticMetaObject, "QemGui::SynchronizableContainer", "QObject",
         {"Changed(QString)"}, {"-Changed()"}},
        {&AudioRoutingWidget::staticMetaObject, "QemGui::AudioRoutingWidget", "QWidget", {}, {}},
        {&CodecConfigWidgetFFMedia::staticMetaObject, "QemGui::CodecConfigWidgetFFMedia", "QWidget", {},
         {"-UpdateGui()", "-UpdateConfig()", "-UpdateSpins()", "-UpdateSliders()"}},
        {&CodecConfigWidgetH264::staticMetaObject, "QemGui::CodecConfigWidgetH264", "QWidget", {},
         {"-UpdateGui()", "-UpdateConfig()", "-UpdateSpins()", "-UpdateSliders()", "-UpdateBitrates()"}},
        {&CodecConfigWidgetJPEG2000::staticMetaObject, "QemGui::CodecConfigWidgetJPEG2000", "QWidget", {},
         {"-UpdateGui()", "-UpdateConfig()"}},
        {&CodecConfigWidgetMOV::staticMetaObject, "QemGui::CodecConfigWidgetMOV", "QWidget", {}, {"-UpdateConfig()"}},
        {&ExtendableTabBarCloseButton::staticMetaObject, "QemGui::CustomWidgets::ExtendableTabBarCloseButton",
         "QAbstractButton", {}, {}},
        {&BaseStyle::staticMetaObject, "BaseStyle", "QProxyStyle", {}, {}},
        {&CodecConfigWidgetMPEG2::staticMetaObject, "QemGui::CodecConfigWidgetMPEG2", "QWidget", {},
         {"-UpdateGui()", "-UpdateGopStructureText()", "-UpdateConfig()", "-UpdateSpins()", "-UpdateSliders()"}},
    };
    return table;
}
// clang-format on

std::string Describe(const QMetaMethod& method)
{
    // Turns a live method into the text form used in the slot lists, so that both sides can be
    // compared as plain strings. Messagebox's exec() becomes "+int exec()".
    std::string text;
    // The marks must match those that Normalised() strips and puts back. An access level without a
    // case here would leave the text without a mark, and the comparison with a marked entry would
    // fail.
    switch (method.access()) {
    case QMetaMethod::Public:
        text = "+";
        break;
    case QMetaMethod::Protected:
        text = "#";
        break;
    case QMetaMethod::Private:
        text = "-";
        break;
    }
    // A void return is left out, which lets most rows show just the name and arguments. Any other
    // return type goes in front with one space, the same spacing Normalised() keeps.
    if (method.returnType() != QMetaType::Void)
        text += std::string(method.typeName()) + " ";
    // The signature from Qt is already normalised: no parameter names, no spare blanks, and const
    // references reduced to plain types. The expected text has to be brought to the same form.
    return text + method.methodSignature().toStdString();
}

// moc records the built-in "long long" under Qt's name for it; connections
// written with either name reach the same method.
std::string QtTypeNames(std::string text)
{
    // Searching from the start again after each replacement still ends, because "qlonglong" has no
    // blank and so can't match "long long". The 9 is the length of the text replaced.
    // "FrameChanged(long long)" becomes "FrameChanged(qlonglong)".
    for (std::string::size_type at = text.find("long long"); at != std::string::npos; at = text.find("long long"))
        text.replace(at, 9, "qlonglong");
    return text;
}

// Brings one slot entry to the form Describe() produces. The mark and the return type are taken
// off first, since normalizedSignature() expects a name with its arguments, and both are put back
// at the end.
std::string Normalised(const char* entry)
{
    std::string text = QtTypeNames(entry);
    std::string prefix;
    // The mark is optional. An entry without one keeps an empty prefix, and the empty check guards
    // the look at the first character.
    if (!text.empty() && (text[0] == '+' || text[0] == '#' || text[0] == '-')) {
        prefix = text.substr(0, 1);
        text = text.substr(1);
    }
    const auto paren = text.find('(');
    // Searches backwards from the parenthesis, so a blank inside the argument list is not taken
    // for the end of a return type. In "int exec()" the parenthesis is at 8 and the blank at 3,
    // which gives the return type "int " and the remaining text "exec()".
    const auto space = text.rfind(' ', paren);
    std::string returns;
    if (space != std::string::npos) {
        // The blank stays with the return type, so the pieces can be joined again without adding a
        // separator.
        returns = text.substr(0, space + 1);
        text = text.substr(space + 1);
    }
    // Normalising reduces "const T&" to "T" but leaves a non-const reference alone. That is why
    // DoubleClick(QString&) in the table keeps its ampersand: it is part of the signature that a
    // connection has to match.
    return prefix + returns + QMetaObject::normalizedSignature(text.c_str()).toStdString();
}

// Walks the table and rebuilds the two lists from the live meta-object of each class. A renamed,
// reordered, added or dropped signal or slot makes the lists differ, as does a changed slot access
// or return type. String-based connections are resolved at run time, so the compiler would not
// report such a change.
TEST(MetaObjectTable, EveryClassHasItsNameBaseSignalsAndSlots)
{
    for (const ClassInterface& entry : SetInterface()) {
        // Adds the class name to any failure in this round. Without it the message would show two
        // differing lists but not whose they are.
        SCOPED_TRACE(entry.name);
        const QMetaObject* meta = entry.meta;
        // Compares the characters, not the pointers, since the two strings come from different
        // places.
        EXPECT_STREQ(meta->className(), entry.name);
        // Has to be a fatal check, because the next line reads the name through this pointer. A
        // failure here ends the whole test, so the remaining rows are not visited.
        ASSERT_NE(meta->superClass(), nullptr);
        EXPECT_STREQ(meta->superClass()->className(), entry.base);

        std::vector<std::string> signalList;
        std::vector<std::string> slotList;
        // The method table of a meta-object begins with the inherited methods, and methodOffset()
        // is the index of the first one the class adds itself. Starting at 0 would mix the signals
        // and slots of QWidget and QObject into the result.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Signals are collected by signature alone, slots through Describe() with access and
            // return type. Methods of other kinds, such as those marked Q_INVOKABLE, match neither
            // branch and are not compared.
            if (method.methodType() == QMetaMethod::Signal)
                signalList.push_back(method.methodSignature().toStdString());
            else if (method.methodType() == QMetaMethod::Slot)
                slotList.push_back(Describe(method));
        }
        std::vector<std::string> expectedSignals;
        // Signal entries have no mark or return type to split off, so the two normalising steps
        // are enough and Normalised() is not needed.
        for (const char* s : entry.signalList)
            expectedSignals.push_back(QMetaObject::normalizedSignature(QtTypeNames(s).c_str()).toStdString());
        std::vector<std::string> expectedSlots;
        for (const char* s : entry.slotList)
            expectedSlots.push_back(Normalised(s));
        // Comparing whole vectors checks the number of entries and their order as well as the
        // text. Both checks are non-fatal, so one run reports the differences of several classes.
        EXPECT_EQ(signalList, expectedSignals);
        EXPECT_EQ(slotList, expectedSlots);
    }
}

// Checks the property list of the slider first and then two properties in use, so that a property
// which is listed but not wired to the widget's state is noticed too.
TEST(MetaObjectTable, TheSliderWidgetHasItsDesignerPropertiesInOrder)
{
    const QMetaObject& meta = SliderWidget::staticMetaObject;
    // Pairs of property name and type name, in declaration order. The enum types appear without
    // their class scope, so a change to a qualified name would also fail here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"sliderViewType", "SliderViewType"},
        {"sliderMode", "SliderMode"},
        {"sliderBackgroundMoveable", "bool"},
        {"sliderLineSymmetry", "bool"},
        {"sliderMinValue", "int"},
        {"sliderMaxValue", "int"},
        {"sliderValue", "int"},
        {"sliderDefaultValue", "int"},
        {"sliderStepSlow", "int"},
        {"sliderStepNormal", "int"},
        {"sliderStepFast", "int"},
        {"sliderColorTop", "SliderColor"},
        {"sliderColorBottom", "SliderColor"},
        {"sliderGradientStartColor", "SliderColor"},
        {"sliderGradientEndColor", "SliderColor"},
    };
    std::vector<std::pair<std::string, std::string>> actual;
    // Starts at propertyOffset() for the same reason as the method loop above: QAbstractSlider and
    // QWidget bring many properties of their own, which don't belong in this list.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        actual.emplace_back(meta.property(i).name(), meta.property(i).typeName());
    EXPECT_EQ(actual, expected);

    // The properties work through the meta-object system, as a designer
    // form sets them.
    SliderWidget slider;
    // The result matters here. For a name that is not a declared property, setProperty() still
    // stores a dynamic property on the object but returns false, so a misspelt or dropped property
    // shows up in this check.
    EXPECT_TRUE(slider.setProperty("sliderMaxValue", 500));
    // The enum value has to be wrapped with fromValue(), because QVariant has no constructor for
    // the slider's own enum type.
    EXPECT_TRUE(slider.setProperty("sliderColorTop", QVariant::fromValue(SliderWidget::ColorRed)));
    // Reads back through the ordinary getters, which shows that the property writes reached the
    // state the C++ interface uses.
    EXPECT_EQ(slider.GetMaxValue(), 500);
    EXPECT_EQ(slider.GetColorTop(), SliderWidget::ColorRed);
}

// inherits() compares class names as text along the chain of superclasses, so the namespace is
// part of what callers must write. qobject_cast works on the meta-objects and needs no name.
TEST(MetaObjectTable, CastsWorkByQualifiedNameOnly)
{
    PinContainerWidget panel(QStringLiteral("Panel"));
    // Viewed through the base pointer, the panel's type is known just at run time, which gives the
    // cast below something to find out.
    QObject* object = &panel;
    EXPECT_TRUE(object->inherits("QemGui::PinContainerWidget"));
    EXPECT_FALSE(object->inherits("PinContainerWidget"));
    EXPECT_EQ(qobject_cast<PinContainerWidget*>(object), &panel);

    // The same two lookups one level up: the object is an ApplicationTab, and its base PushButton
    // must be found both by name and by cast.
    ApplicationTab tab;
    EXPECT_TRUE(tab.inherits("QemGui::PushButton"));
    EXPECT_NE(qobject_cast<PushButton*>(&tab), nullptr);
    // Texts are translated in the class's own context.
    EXPECT_EQ(QemGui::Messagebox::tr("&OK"), QCoreApplication::translate("QemGui::Messagebox", "&OK"));
}

// Runs two slots that the table marks as private. Calls through the meta-object system do not
// check C++ access, so other code can depend on these names although the class doesn't offer them
// publicly.
TEST(MetaObjectTable, EncoderPresetEditorSlotsRunByName)
{
    // The programs connect to the private slots by name.
    QemLog::Capture capture;
    // Created after the log capture, so the construction of the editor falls within the capture's
    // lifetime as well as the two calls.
    CodecConfigWidgetMPEG2 editor;
    // invokeMethod() returns false when it finds no method of that name and argument list. The
    // editor lives in the calling thread, so the slot runs at once and has finished when the call
    // returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(&editor, "UpdateGui"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&editor, "UpdateConfig"));
    // A fresh editor holds the default configuration. Writing it to the controls and reading it
    // back must not alter it, for instance by rounding a value or by clamping it to a control's
    // range.
    EXPECT_TRUE(editor.GetConfig() == QemCore::CodecConfigMPEG2());
    EXPECT_TRUE(capture.Entries().empty());
}

// A receiver on another thread forces queued delivery.
class FrameReceiver : public QObject {
    Q_OBJECT
public slots:
    // The parameter type has to be spelled VREL_QUAD, since moc records the name as written and
    // SLOT(TakeFrame(VREL_QUAD)) is matched as text. TakeLongLong() does the same job for the
    // other spelling.
    void TakeFrame(VREL_QUAD frame) { Add(frame); }
    void TakeLongLong(long long frame) { Add(frame); }
    void TakeMessage(QemCore::Message message)
    {
        // Taken before the vector is touched, because the test thread polls Texts() while this
        // slot runs on the receiver's thread.
        std::lock_guard<std::mutex> lock(mLock);
        mTexts.push_back(message.GetText());
    }

public:
    // Returns a copy made under the lock. A reference would let the caller read the vector while
    // Add() appends to it and may move its storage.
    std::vector<long long> Frames()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mFrames;
    }
    // Follows the same rule as Frames(): the caller gets its own copy and needs no lock to look at
    // it.
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mTexts;
    }

private:
    // Both frame slots end up here, so mFrames holds the values in the order of delivery,
    // whichever signal sent them.
    void Add(long long frame)
    {
        std::lock_guard<std::mutex> lock(mLock);
        mFrames.push_back(frame);
    }

    std::mutex mLock;  // the test thread reads what the receiver's thread wrote
    std::vector<long long> mFrames;
    std::vector<std::string> mTexts;
};

// Sends the largest values through two queued connections and a message through a queued call.
// Queued delivery copies the arguments into an event, which requires their types to be known to
// Qt's meta-type system, unlike a direct call.
TEST(MetaObjectTable, QueuedSignalsCarryTheirArgumentsWithFullRange)
{
    ScrubBar bar;
    TimecodeEdit edit;
    MessageBar messageBar;
    FrameReceiver receiver;
    QThread thread;
    // From here on, queued calls to the receiver are handled by the event loop of the new thread.
    // The receiver has no parent, which moveToThread() requires.
    receiver.moveToThread(&thread);
    // The default run() of QThread starts an event loop. Without a running loop the queued calls
    // would stay in the queue.
    thread.start();
    // Names are matched at run time, so the result has to be checked. A queued connection is also
    // refused if an argument type is not registered under the name used in the signature, which
    // makes this a test of the VREL_QUAD registration.
    ASSERT_TRUE(QObject::connect(&bar, SIGNAL(OutpointChanged(VREL_QUAD)), &receiver, SLOT(TakeFrame(VREL_QUAD)),
                                 Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&edit, SIGNAL(FrameChanged(long long)), &receiver, SLOT(TakeLongLong(long long)),
                                 Qt::QueuedConnection));

    // The extreme value shows any narrowing on the way: cut to a smaller integer type or passed
    // through a double, it or its neighbour would arrive as a different number.
    constexpr VREL_QUAD largest = std::numeric_limits<VREL_QUAD>::max();
    // The range is widened first, so that the out point set next lies inside it. The two calls
    // together must report the out point once, or the count below would not come out at 2.
    bar.SetMaximum(largest);
    bar.SetOutpoint(largest);
    edit.SetRange(-1, largest);
    // One less than the bar's value, so the result shows which signal delivered which number.
    edit.SetFrame(largest - 1);
    // Delivery happens on the other thread, so the test polls for up to five seconds instead of
    // checking at once. The check is fatal because the comparison below makes no sense with fewer
    // values.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.Frames().size() == 2; }, 5000));
    // The order is fixed: both signals are emitted from this thread to the same receiver, and its
    // event queue keeps the order of posting.
    EXPECT_EQ(receiver.Frames(), (std::vector<long long>{largest, largest - 1}));

    // A message travels by value through a queued slot call.
    QMetaObject::invokeMethod(&receiver, "TakeMessage", Qt::QueuedConnection,
                              Q_ARG(QemCore::Message, QemCore::Message(2, "caption", "queued text")));
    // The wait also proves that the queued call was accepted, and it makes front() valid on the
    // next line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.Texts().size() == 1; }, 5000));
    EXPECT_EQ(receiver.Texts().front(), "queued text");
    // quit() just asks the event loop to end, and wait() blocks until the thread has finished.
    // Both are needed before the locals go out of scope, since a QThread must not be destroyed
    // while it runs, and the receiver must no longer be in use by then.
    thread.quit();
    thread.wait();
}

}  // namespace

#include "MetaObjectTableTest.moc"
