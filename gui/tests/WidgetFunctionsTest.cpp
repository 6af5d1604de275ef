#include "GuiTestSupport.h"

#include "gui/BaseStyle.h"
#include "gui/WidgetFunctions.h"

#include "qemcore/PointerError.h"
#include "testing/common/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace QemGui;

TEST(WidgetFunctions, ClickFocusSkipsChildrenWithoutFocus)
{
    QWidget panel;
    auto* inner = new QWidget(&panel);
    auto* edit = new QLineEdit(inner);
    auto* label = new QLabel(&panel);
    edit->setFocusPolicy(Qt::StrongFocus);
    label->setFocusPolicy(Qt::NoFocus);
    SetChildrenClickFocus(&panel);
    EXPECT_EQ(edit->focusPolicy(), Qt::ClickFocus);  // nested children too
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    // The three are inner, edit and label: nested children are counted, the panel itself is not.
    EXPECT_EQ(FindChildWidgets(&panel).size(), 3);
    EXPECT_TRUE(FindChildWidgets(nullptr).isEmpty());
}

TEST(WidgetFunctions, SilentChangesKeepTheBlockingState)
{
    // Both setters share one signature, so the same checks run over each of them through a
    // function pointer.
    for (void (*setValue)(QSpinBox*, int) : {&SetValueSilently, &SetSpinBoxValueSilently}) {
        QSpinBox box;
        QSignalSpy spy(&box, SIGNAL(valueChanged(int)));
        setValue(&box, 7);
        EXPECT_EQ(box.value(), 7);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_FALSE(box.signalsBlocked());

        box.blockSignals(true);
        // A setter that simply unblocked at its end would pass the first half but fail here,
        // because the box was blocked by the caller.
        setValue(&box, 9);
        EXPECT_TRUE(box.signalsBlocked());  // blocked before, blocked after
        EXPECT_EQ(box.value(), 9);
        setValue(nullptr, 1);  // nothing happens
    }

    QCheckBox check;
    QSignalSpy toggled(&check, SIGNAL(toggled(bool)));
    SetCheckedSilently(&check, true);
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(toggled.count(), 0);
    SetValueSilently(nullptr, 1);  // nothing happens
    SetCheckedSilently(nullptr, true);
}

TEST(WidgetFunctions, PopupMovesBesideTheAnchor)
{
    QWidget reference;
    reference.move(100, 50);
    auto* anchor = new QWidget(&reference);
    anchor->move(10, 20);
    QWidget popup;
    reference.show();
    MovePopupBeside(&reference, anchor, &popup, 0, -30);
    // The anchor's position is relative to its parent, so (10, 20) has to be mapped through the
    // reference widget before the offset (0, -30) is added.
    EXPECT_EQ(popup.pos(), reference.mapToGlobal(QPoint(10, 20)) + QPoint(0, -30));
    const QPoint before = popup.pos();
    MovePopupBeside(nullptr, anchor, &popup, 5, 5);
    EXPECT_EQ(popup.pos(), before);
}

// SLOT(Hit()) is looked up by name at run time, so the class needs Q_OBJECT and the moc include at
// the end of the file.
class Receiver : public QObject {
    Q_OBJECT
public slots:
    void Hit() { ++hits; }

public:
    int hits = 0;
};

TEST(WidgetFunctions, ActionsNeedAReceiverAndAMenu)
{
    Receiver receiver;
    QMenu menu;
    EXPECT_THROW(CreateAction(nullptr, "Text", SLOT(Hit())), Exception::pointer_invalid_error);
    EXPECT_THROW(AddMenuAction(&receiver, nullptr, "Text", SLOT(Hit())), Exception::pointer_invalid_error);
    // EXPECT_THROW cannot look at the message, so this case catches the exception itself to
    // compare what().
    try {
        AddMenuAction(nullptr, &menu, "Text", SLOT(Hit()));
        FAIL() << "no exception";
    } catch (const Exception::pointer_error& e) {
        EXPECT_STREQ(e.what(), "Invalid pointer");
    }
    // The refused calls must leave nothing behind, neither an entry in the menu nor an orphan
    // action under the receiver.
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_TRUE(receiver.findChildren<QAction*>().isEmpty());

    QAction* action = AddMenuAction(&receiver, &menu, "Refresh", SLOT(Hit()), "Reload the list", "Ctrl+R");
    // The receiver owns the action and the menu only lists it, so the action lives as long as the
    // receiver.
    EXPECT_EQ(action->parent(), &receiver);
    EXPECT_EQ(menu.actions(), QList<QAction*>{action});
    EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
    EXPECT_EQ(action->statusTip(), "Reload the list");
    action->trigger();
    EXPECT_EQ(receiver.hits, 1);
    EXPECT_TRUE(CreateAction(&receiver, "No key", SLOT(Hit()))->shortcut().isEmpty());
}

TEST(WidgetFunctions, FileDialogsAreQtsOwn)
{
    EXPECT_EQ(FileDialogOptions(), QFileDialog::Options(QFileDialog::DontUseNativeDialog));
}

// Types name into the next file dialog and accepts it.
void ChooseInFileDialog(const QString& name)
{
    // The name is captured by value because the callback runs after this function has returned.
    guitest::WhenModal([name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Export");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        if (!guitest::TypeFileName(dialog, name)) {
            dialog->reject();
            return;
        }
        // QFileDialog declares accept() protected while QDialog has it public; the call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();  // as the accept button does
    });
}

TEST(WidgetFunctions, OpenFileDialogAddsTheSuffixUnlessTheNameHasIt)
{
    qemtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    // The old entry shows that the result list is replaced and not appended to.
    QStringList results{"stale"};

    ChooseInFileDialog("a.XML");
    QString chosen = OpenFileDialog("Export", QFileDialog::AnyFile, folder, "XML (*.xml)", ".xml", "Save", &results);
    // The suffix comparison ignores case: "a.XML" already ends in ".xml" and keeps its spelling.
    EXPECT_EQ(chosen, folder + "/a.XML");
    EXPECT_EQ(results, QStringList{folder + "/a.XML"});

    ChooseInFileDialog("a");
    chosen = OpenFileDialog("Export", QFileDialog::AnyFile, folder, QString(), ".xml", QString(), &results);
    EXPECT_EQ(chosen, folder + "/a.xml");
    EXPECT_EQ(results, QStringList{folder + "/a.xml"});

    guitest::WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Open");  // no accept label given
        dialog->reject();
    });
    // The list still holds a.xml from the call before, so an empty list proves that a rejected
    // dialog clears it.
    chosen = OpenFileDialog("Export", QFileDialog::AnyFile, folder, QString(), ".xml", QString(), &results);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(results.isEmpty());
}

TEST(WidgetFunctions, TextPairCountsOnlyWhenBothTextsAreSet)
{
    TextPair half;
    half.SetFirst("clip");
    EXPECT_TRUE(half.GetFirst().isEmpty());
    EXPECT_TRUE(half.GetSecond().isEmpty());

    TextPair full("clip", "A001");
    EXPECT_EQ(full.GetFirst(), "clip");
    EXPECT_EQ(full.GetSecond(), "A001");

    TextPair copy = full;
    copy = half;  // a half-filled pair arrives as two empty texts
    // Filling the first text again does not revive the pair: had "A001" survived the assignment,
    // GetFirst() would now return "x".
    copy.SetFirst("x");
    EXPECT_TRUE(copy.GetFirst().isEmpty());
    full = TextPair();
    EXPECT_TRUE(full.GetFirst().isEmpty());
}

// A style for the tests, with metrics of its own.
class TestStyle : public BaseStyle {
public:
    explicit TestStyle(bool keep) : mKeep(keep) {}
    bool MenuWidthKept() const override { return mKeep; }
    // Ids 2 and 4 are the button width and gap used for button rows; the other ids give 100 + id,
    // for example 103 for id 3, which no default equals.
    int MetricValue(int id) const override { return id == 2 ? 40 : id == 4 ? 4 : 100 + id; }

private:
    bool mKeep;
};

TEST(BaseStyleMetrics, DefaultsWithoutAStyleAndTheFirstStyleWins)
{
    // The defaults can be read only while no style is active, so a style left over from elsewhere
    // stops the test here.
    ASSERT_EQ(BaseStyle::ActiveStyle(), nullptr);
    const int expected[] = {21, 3, 45, 15, 3, 24, 10, 15, 3, 5, 93, 45};
    for (int id = 0; id < 12; ++id)
        EXPECT_EQ(BaseStyle::GetMetric(id), expected[id]) << id;
    EXPECT_EQ(BaseStyle::GetMetric(12), 0);
    EXPECT_EQ(BaseStyle::GetMetric(-1), 0);
    EXPECT_EQ(BaseStyle::GetButtonRowWidth(1), 45);
    // A row of n buttons has n widths and n - 1 gaps: 5 * 45 + 4 * 3 = 237.
    EXPECT_EQ(BaseStyle::GetButtonRowWidth(5), 5 * 45 + 4 * 3);
    EXPECT_EQ(BaseStyle::GetButtonRowWidth(7), 7 * 45 + 6 * 3);
    EXPECT_FALSE(BaseStyle::IsMenuWidthKept());

    {
        // Constructing a style is enough to make it active, and leaving the scope takes it away
        // again, which brings metric 3 back to 15.
        TestStyle first(true);
        EXPECT_EQ(BaseStyle::GetMetric(3), 103);
        EXPECT_EQ(BaseStyle::GetButtonRowWidth(3), 3 * 40 + 2 * 4);
        EXPECT_TRUE(BaseStyle::IsMenuWidthKept());
        {
            TestStyle second(false);
            EXPECT_TRUE(BaseStyle::IsMenuWidthKept());  // the second does not take over
        }
        EXPECT_EQ(BaseStyle::ActiveStyle(), &first);
    }
    EXPECT_EQ(BaseStyle::ActiveStyle(), nullptr);
    EXPECT_EQ(BaseStyle::GetMetric(3), 15);
}

}  // namespace

#include "WidgetFunctionsTest.moc"
