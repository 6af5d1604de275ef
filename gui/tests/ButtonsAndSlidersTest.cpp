#include "GuiTestSupport.h"

#include "gui/PushButton.h"
#include "gui/SpinBox.h"
#include "gui/StylableSlider.h"
#include "gui/StylableTabWidget.h"
#include "gui/ToolButton.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace QemGui;

// A panel that counts the mouse presses that reach it.
class Panel : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // As from the window system (sendEvent would make it synthetic): only
    // such wheel events travel on to the parent when a widget ignores them.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// A scroll area with a tall content whose first child is widget.
struct ScrollFixture {
    QScrollArea area;
    QWidget* content = new QWidget;
    explicit ScrollFixture(QWidget* widget)
    {
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(widget);
        layout->addSpacing(2000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
    }
    int Scrolled() const { return area.verticalScrollBar()->value(); }
};

TEST(Buttons, DisabledClicksAndWheelTurnsReachTheParent)
{
    Panel panel;
    auto* push = new PushButton("Push", &panel);
    auto* tool = new ToolButton(&panel);
    tool->move(0, 40);
    panel.show();
    QTest::mouseClick(push, Qt::LeftButton);
    EXPECT_EQ(panel.presses, 0);  // enabled: the button takes it
    push->setEnabled(false);
    tool->setEnabled(false);
    QTest::mousePress(push, Qt::LeftButton);
    QTest::mousePress(tool, Qt::LeftButton);
    EXPECT_EQ(panel.presses, 2);

    for (QWidget* button : std::initializer_list<QWidget*>{new PushButton("Wheel"), new ToolButton, new RedButton}) {
        ScrollFixture scroll(button);
        Wheel(button, -120);
        EXPECT_GT(scroll.Scrolled(), 0);
    }
}

TEST(Buttons, PushButtonElidesItsTextToTheSpaceAvailable)
{
    PushButton button("A rather long caption for a narrow side panel");
    button.SetElideMode(Qt::ElideRight);
    button.resize(80, 25);
    button.grab();
    const QString narrow = button.GetShownText();
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    button.resize(200, 25);
    button.grab();
    const QString wide = button.GetShownText();
    EXPECT_GT(wide.size(), narrow.size());
    button.resize(1000, 25);
    button.grab();
    EXPECT_EQ(button.GetShownText(), button.text());
}

TEST(Buttons, ToolButtonMinimumSizeAndMenuWidth)
{
    ToolButton plain;
    plain.setText("Text");
    EXPECT_NE(plain.minimumSizeHint(), QSize(93, 15));
    plain.SetElideMode(Qt::ElideRight);
    EXPECT_EQ(plain.minimumSizeHint(), QSize(93, 15));

    QMenu menu;
    menu.addAction("A short entry");
    ToolButton button(&menu, nullptr);
    EXPECT_EQ(button.popupMode(), QToolButton::MenuButtonPopup);
    button.setText("Choice");
    button.resize(300, 22);
    button.show();
    QSignalSpy about(&button, SIGNAL(SignalAboutToShowMenu()));
    int menuWidth = 0;
    guitest::WhenModal(
        [&menuWidth](QWidget* popup) {
            menuWidth = popup->minimumWidth();
            popup->close();
        },
        true);
    // A click on the button part opens the menu too.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(menuWidth, 300);
    EXPECT_GE(menu.maximumWidth(), 300);

    button.SetMenu(nullptr);
    EXPECT_EQ(button.popupMode(), QToolButton::DelayedPopup);
}

// Share of the highlight blue among the pixels of a rendered button.
int BluePixels(ToolButton& button)
{
    const QImage image = button.grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue += QColor(image.pixel(x, y)) == QColor(0, 147, 221);
    return blue;
}

TEST(Buttons, CheckedToolButtonTextIsHighlightBlue)
{
    ToolButton button;
    button.setText("MMMMMMMM");
    button.setCheckable(true);
    QFont font = button.font();
    font.setPixelSize(30);
    font.setStyleStrategy(QFont::NoAntialias);
    button.setFont(font);
    button.resize(300, 60);
    EXPECT_EQ(BluePixels(button), 0);
    button.setChecked(true);
    EXPECT_GT(BluePixels(button), 50);
}

struct WheelCase {
    int value;
    int delta;
    Qt::KeyboardModifiers modifiers;
    int expected;
};

TEST(StylableSlider, WheelStepsFollowTheModifiers)
{
    const std::vector<WheelCase> cases = {
        {50, 120, Qt::NoModifier, 60},
        {95, 120, Qt::NoModifier, 100},  // clamped, not 105
        {50, 60, Qt::NoModifier, 55},    // half a notch: half a step
        {50, 30, Qt::ShiftModifier, 50}, // a quarter of 1 rounds to 0
        {50, -120, Qt::ShiftModifier, 49},
        {5000, 120, Qt::ControlModifier, 5100},
        {5000, 120, Qt::AltModifier | Qt::ControlModifier, 6000},  // Alt wins
    };
    for (const auto& c : cases) {
        StylableSlider slider(Qt::Horizontal);
        slider.setRange(0, c.value >= 1000 ? 10000 : 100);
        slider.setValue(c.value);
        Wheel(&slider, c.delta, c.modifiers);
        EXPECT_EQ(slider.value(), c.expected) << c.value << " " << c.delta;
    }
}

TEST(StylableSlider, KeysDoubleClickAndRelease)
{
    StylableSlider slider(Qt::Horizontal);
    slider.setRange(0, 1000);
    slider.setValue(500);
    slider.resize(200, 20);
    QTest::keyClick(&slider, Qt::Key_Up);
    EXPECT_EQ(slider.value(), 510);
    QTest::keyClick(&slider, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(slider.value(), 509);
    QTest::keyClick(&slider, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(slider.value(), 409);
    QTest::keyClick(&slider, Qt::Key_PageUp);  // other keys do nothing here
    QTest::keyClick(&slider, Qt::Key_Home);
    EXPECT_EQ(slider.value(), 409);

    slider.Increment();
    EXPECT_EQ(slider.value(), 410);
    slider.setValue(1000);
    slider.Increment();
    EXPECT_EQ(slider.value(), 1000);

    QTest::mouseDClick(&slider, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 0);
    QSignalSpy released(&slider, SIGNAL(SignalSliderReleased()));
    QTest::mouseClick(&slider, Qt::RightButton);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    EXPECT_EQ(released.count(), 2);  // every release, whichever button

    // The default value is clamped into a range that lacks it.
    slider.setRange(10, 20);
    slider.setValue(15);
    QTest::mouseDClick(&slider, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 10);
}

TEST(SpinBox, TheWheelTurnsTheValueOnlyWithFocus)
{
    auto* box = new SpinBox;
    box->setRange(0, 100);
    box->setValue(50);
    ScrollFixture scroll(box);
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
    Wheel(box, -120);
    EXPECT_EQ(box->value(), 50);
    EXPECT_GT(scroll.Scrolled(), 0);

    ASSERT_TRUE(guitest::ShowActive(&scroll.area));
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    Wheel(box, 120);
    EXPECT_EQ(box->value(), 51);
}

TEST(StylableTabs, TabsHaveTheirWidthAndReportContextMenus)
{
    StylableTabWidget tabs;
    tabs.addTab(new QWidget, "One");
    tabs.addTab(new QWidget, "Two with a long title");
    StylableTabBar* bar = tabs.GetTabBar();
    EXPECT_FALSE(bar->expanding());
    EXPECT_FALSE(bar->drawBase());
    tabs.resize(600, 200);
    tabs.show();
    EXPECT_EQ(bar->tabRect(0).width(), 100);
    EXPECT_EQ(bar->tabRect(1).width(), 100);
    tabs.SetTabWidth(120);
    EXPECT_EQ(bar->tabRect(0).width(), 120);
    tabs.SetTabWidth(0);
    tabs.SetTabWidth(-5);
    EXPECT_EQ(bar->tabRect(1).width(), 120);

    QSignalSpy menus(&tabs, SIGNAL(ContextMenu(int, QPoint)));
    bar->resize(600, bar->height());  // room beside the tabs
    const QPoint onSecond = bar->tabRect(1).center();
    QContextMenuEvent overTab(QContextMenuEvent::Mouse, onSecond, bar->mapToGlobal(onSecond));
    QApplication::sendEvent(bar, &overTab);
    const QPoint empty(bar->width() - 2, bar->height() / 2);
    QContextMenuEvent overNothing(QContextMenuEvent::Mouse, empty, bar->mapToGlobal(empty));
    QApplication::sendEvent(bar, &overNothing);
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.at(0).at(0).toInt(), 1);
    EXPECT_EQ(menus.at(0).at(1).toPoint(), bar->mapToGlobal(onSecond));
}

}  // namespace
