/*
 * Tests the message box from its button codes to the result of exec(). A code holds the button
 * number plus the flags 0x100 for default and 0x200 for escape, and exec() answers with the number
 * alone. Layout and button repair are checked on boxes that are never run; for the others a
 * WhenModal action is armed first, since exec() blocks until the box is answered. Suppressed and
 * remembered answers outlive their box, so the tests must not reuse a title and text by accident.
 */
#include "GuiTestSupport.h"

#include "gui/Messagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using QemGui::Messagebox;

// The object name of a button is its label including the ampersand, which is also how the tests
// below find the button to click.
QStringList ButtonNames(const Messagebox& box)
{
    QStringList names;
    for (QPushButton* button : box.findChildren<QPushButton*>())
        names.append(button->objectName());
    return names;
}

struct NormalisationCase {
    int buttons[3];
    QStringList names;
    QStringList warnings;
};

TEST(Messagebox, ButtonCodesAreRepairedWithWarnings)
{
    // Codes must be filled from the first on. {0, 2, 0} drops the 2 and falls back to OK with a
    // warning, while {0, 0, 0} gives the same OK silently. In {1, 0x200, 3} the second code has a
    // flag but no button number, so the 3 after it is dropped too.
    const std::vector<NormalisationCase> cases = {
        {{1, 2, 0}, {"&OK", "&Cancel"}, {}},
        {{0, 2, 0}, {"&OK"}, {"QEMMessageBox: Inconsistent button parameters"}},
        {{1, 0, 3}, {"&OK"}, {"QEMMessageBox: Inconsistent button parameters"}},
        // The code after a flag-only code has no button before it.
        {{1, 0x200, 3}, {"&OK"}, {"QEMMessageBox: Inconsistent button parameters; button 3 defined but not button 2"}},
        {{13, 0, 0}, {"&OK"}, {"QEMMessageBox: Invalid button specifier"}},
        {{0, 0, 0}, {"&OK"}, {}},
        {{0x103, 0x104, 0}, {"&Yes", "&No"}, {"QEMMessageBox: There can be at most one default button"}},
        {{0x203, 0x204, 0}, {"&Yes", "&No"}, {"QEMMessageBox: There can be at most one escape button"}},
        {{8, 9, 12}, {"Yes to &All", "Save", "N&o to All"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons[0] << "," << c.buttons[1] << "," << c.buttons[2]);
        // Created before the box, because the warnings come from its constructor, and anew for
        // each case, so that the list starts empty.
        guitest::WarningCapture warnings;
        Messagebox box("Title", "Text", 1, c.buttons[0], c.buttons[1], c.buttons[2]);
        EXPECT_EQ(ButtonNames(box), c.names);
        EXPECT_EQ(warnings.Warnings(), c.warnings);
    }
}

TEST(Messagebox, FirstDefaultWinsAndLayoutUsesTheMetrics)
{
    guitest::WarningCapture warnings;
    // Both codes carry the default flag 0x100, and only the first keeps it.
    Messagebox box("Title", "Text", 2, 0x103, 0x104, 0);
    auto buttons = box.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons[0]->isDefault());
    EXPECT_FALSE(buttons[1]->isDefault());
    EXPECT_EQ(buttons[0]->size(), QSize(93, 15));  // metric 10 x metric 3
    EXPECT_EQ(buttons[0]->text(), "&Yes");
    EXPECT_EQ(buttons[0]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Y));
    EXPECT_TRUE(buttons[0]->autoDefault());
    EXPECT_NE(box.findChild<QLabel*>("qem_msgbox_label"), nullptr);
    ASSERT_NE(box.findChild<QLabel*>("qem_msgbox_icon_label"), nullptr);
    EXPECT_FALSE(box.findChild<QLabel*>("qem_msgbox_icon_label")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(box.findChild<QCheckBox*>(), nullptr);
    EXPECT_TRUE(box.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
}

TEST(Messagebox, WidthIsAtLeast365AndAtMostTheScreen)
{
    Messagebox small("Title", "Hi", 0, 1, 0, 0);
    EXPECT_EQ(small.sizeHint().width(), 365);

    // The text is far wider than a screen, so the width is cut to the screen's instead of
    // following the text.
    Messagebox wide("Title", QString(2000, QLatin1Char('W')), 1, 1, 0, 0);
    const int screen = QApplication::primaryScreen()->geometry().width();
    EXPECT_EQ(wide.sizeHint().width(), screen);

    // Three buttons and a check-box row add their heights.
    Messagebox tall("Title", "Hi", 0, 1, 2, 3, nullptr, Qt::WindowFlags(), Messagebox::DontShowAgain);
    EXPECT_GT(tall.sizeHint().height(), small.sizeHint().height() + 29);
}

TEST(Messagebox, KeysClickTheirButtons)
{
    {
        // "&No" is default and escape button: Escape clicks it.
        Messagebox box("Keys", "Escape", 2, 3, 0x304, 0);
        guitest::WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        // 0x304 is button 4 with both flags (0x100 + 0x200); the result is 4, without them.
        EXPECT_EQ(box.exec(), 4);
    }
    {
        Messagebox box("Keys", "Y", 2, 3, 0x304, 0);
        // A plain Y without Alt is enough to click "&Yes".
        guitest::WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Y); });
        EXPECT_EQ(box.exec(), 3);
    }
    {
        // Without an escape button Escape rejects the box with result 0.
        Messagebox box("Keys", "No escape", 1, 1, 2, 0);
        guitest::WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        EXPECT_EQ(box.exec(), 0);
    }
    {
        // Closing the window answers with the escape button's code.
        Messagebox box("Keys", "Close", 1, 1, 0x202, 0);
        guitest::WhenModal([](QWidget* modal) { modal->close(); });
        EXPECT_EQ(box.exec(), 2);
    }
    {
        Messagebox box("Keys", "Click", 1, 1, 2, 0);
        guitest::WhenModal([](QWidget* modal) {
            QTest::mouseClick(modal->findChild<QPushButton*>("&Cancel"), Qt::LeftButton);
        });
        EXPECT_EQ(box.exec(), 2);
    }
}

// Runs a box, ticks its check box and clicks a button.
int RunTicked(const QString& title, const QString& text, int b0, int b1, int mode, const char* click)
{
    Messagebox box(title, text, 1, b0, b1, 0, nullptr, Qt::WindowFlags(), mode);
    guitest::WhenModal([click](QWidget* modal) {
        // Ticked before the click, because the click ends the box.
        modal->findChild<QCheckBox*>()->setChecked(true);
        QTest::mouseClick(modal->findChild<QPushButton*>(QString::fromLatin1(click)), Qt::LeftButton);
    });
    return box.exec();
}

TEST(Messagebox, SuppressedMessagesAnswerOkWithoutShowing)
{
    EXPECT_EQ(RunTicked("Suppress", "Disk full", 1, 0, Messagebox::DontShowAgain, "&OK"), 1);
    Messagebox again("Suppress", "Disk full", 1, 1, 2, 0);
    // The match is on title and text: this box asks for no check box and has other buttons, yet it
    // answers 1 at once. No WhenModal is armed, so a box that did show would block here.
    EXPECT_EQ(again.exec(), 1);
    EXPECT_FALSE(again.isVisible());

    // Another title is another message; so is a split that would give the
    // same concatenated text.
    for (auto titleText : {std::make_pair("Other", "Disk full"), std::make_pair("SuppressDisk", " full")}) {
        // The second pair joins to "SuppressDisk full", just as "Suppress" and "Disk full" do, so
        // it shows that title and text are compared separately.
        Messagebox other(titleText.first, titleText.second, 1, 1, 2, 0);
        bool shown = false;
        guitest::WhenModal([&shown](QWidget* modal) {
            shown = true;
            QTest::mouseClick(modal->findChild<QPushButton*>("&Cancel"), Qt::LeftButton);
        });
        EXPECT_EQ(other.exec(), 2);
        EXPECT_TRUE(shown);
    }
}

TEST(Messagebox, RememberedButtonsAnswerWithoutShowing)
{
    EXPECT_EQ(RunTicked("Remember", "Overwrite clip?", 3, 4, Messagebox::RememberButton, "&No"), 4);
    // Run twice because answering from memory must not use up the remembered button.
    for (int i = 0; i < 2; ++i) {
        Messagebox again("Remember", "Overwrite clip?", 1, 3, 4, 0);
        EXPECT_EQ(again.exec(), 4);
    }
    // Unticked: nothing is remembered.
    Messagebox unticked("Remember", "Other question", 1, 3, 4, 0, nullptr, Qt::WindowFlags(),
                        Messagebox::RememberButton);
    guitest::WhenModal([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("&Yes"), Qt::LeftButton);
    });
    EXPECT_EQ(unticked.exec(), 3);
    // This box has to be shown and answered by a click. Had the unticked Yes been stored, exec()
    // would return 3 instead of 4.
    Messagebox asked("Remember", "Other question", 1, 3, 4, 0);
    guitest::WhenModal([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("&No"), Qt::LeftButton);
    });
    EXPECT_EQ(asked.exec(), 4);
}

TEST(Messagebox, StaticFunctionsShowTheirIcon)
{
    guitest::WhenModal([](QWidget* modal) {
        auto* box = qobject_cast<Messagebox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "System requirement issue");
        EXPECT_FALSE(box->findChild<QLabel*>("qem_msgbox_icon_label")->pixmap(Qt::ReturnByValue).isNull());
        QTest::keyClick(modal, Qt::Key_O);  // a plain O activates "&OK"
    });
    // No button codes are given, so the box has its OK button alone, whose code 1 is returned.
    EXPECT_EQ(Messagebox::Critical(nullptr, "System requirement issue", "No OpenGL"), 1);
}

}  // namespace
