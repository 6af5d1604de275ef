#include "GuiTestSupport.h"

#include "gui/BaseStyle.h"
#include "gui/PinContainerWidget.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using QemGui::PinContainerWidget;

QPushButton* Button(PinContainerWidget& panel, const char* name)
{
    return panel.findChild<QPushButton*>(QString::fromLatin1(name));
}

void Send(QWidget* widget, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(widget, &event);
}

bool Collapsed(const PinContainerWidget& panel)
{
    return panel.minimumWidth() == BaseStyle::GetMetric(6) && panel.maximumWidth() == BaseStyle::GetMetric(6) &&
           panel.layout()->contentsMargins() == QMargins(BaseStyle::GetMetric(6), 0, 0, 0);
}

bool Expanded(const PinContainerWidget& panel)
{
    return panel.minimumWidth() == BaseStyle::GetButtonRowWidth(5) &&
           panel.maximumWidth() == BaseStyle::GetButtonRowWidth(7) &&
           panel.layout()->contentsMargins() == QMargins(BaseStyle::GetMetric(6), 0, BaseStyle::GetMetric(6), 0);
}

TEST(PinContainer, HeaderButtonsReportClicksOnly)
{
    PinContainerWidget panel("Channels");
    auto* title = panel.findChild<QLabel*>("LabelPlayHeader");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Channels");
    QPushButton* fold = Button(panel, "ButtonHeaderFold");
    QPushButton* pin = Button(panel, "ButtonHeaderPin");
    ASSERT_TRUE(fold && pin);
    EXPECT_EQ(fold->toolTip(), "Fold/Unfold...");
    EXPECT_EQ(fold->size(), QSize(40, 40));
    EXPECT_TRUE(pin->isChecked());
    EXPECT_FALSE(fold->isChecked());
    // The panel's children stay out of the tab chain.
    EXPECT_EQ(pin->focusPolicy(), Qt::ClickFocus);

    // A fresh panel has no width limits until the pin state is applied.
    EXPECT_EQ(panel.minimumWidth(), 0);
    EXPECT_EQ(panel.maximumWidth(), QWIDGETSIZE_MAX);

    QSignalSpy folds(&panel, SIGNAL(SignalFold(bool)));
    QSignalSpy pins(&panel, SIGNAL(SignalPin(bool)));
    QTest::mouseClick(fold, Qt::LeftButton);
    QTest::mouseClick(fold, Qt::LeftButton);
    ASSERT_EQ(folds.count(), 2);
    EXPECT_TRUE(folds.at(0).at(0).toBool());
    EXPECT_FALSE(folds.at(1).at(0).toBool());
    fold->setChecked(true);  // programmatic changes are not reported
    pin->setChecked(false);
    EXPECT_EQ(folds.count(), 2);
    EXPECT_EQ(pins.count(), 0);
}

TEST(PinContainer, UnpinnedPanelCollapsesHalfASecondAfterTheMouseLeft)
{
    PinContainerWidget panel("Connections");
    QSignalSpy pins(&panel, SIGNAL(SignalPin(bool)));
    QTest::mouseClick(Button(panel, "ButtonHeaderPin"), Qt::LeftButton);
    ASSERT_EQ(pins.count(), 1);
    EXPECT_FALSE(pins.at(0).at(0).toBool());
    EXPECT_TRUE(Collapsed(panel));

    Send(&panel, QEvent::Enter);
    EXPECT_TRUE(Expanded(panel));
    Send(&panel, QEvent::Leave);
    EXPECT_TRUE(Expanded(panel));  // not at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return Collapsed(panel); }, 5000));

    // Re-pinning while expanded keeps the expanded limits.
    // (Qt drops button-less moves of widgets without mouse tracking before
    // any event filter; a move with a button held arrives.)
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &move);
    EXPECT_TRUE(Expanded(panel));
    QTest::mouseClick(Button(panel, "ButtonHeaderPin"), Qt::LeftButton);
    EXPECT_TRUE(Expanded(panel));
    Send(&panel, QEvent::Leave);  // pinned: nothing is filtered
    EXPECT_TRUE(Expanded(panel));
}

TEST(PinContainer, ReenteringWithinTheDelayCancelsTheCollapse)
{
    PinContainerWidget panel("Connections");
    QTest::mouseClick(Button(panel, "ButtonHeaderPin"), Qt::LeftButton);
    Send(&panel, QEvent::Enter);
    Send(&panel, QEvent::Leave);
    Send(&panel, QEvent::Enter);
    // Proving that a 500 ms timer does not fire takes longer than 500 ms.
    QTest::qWait(800);
    EXPECT_TRUE(Expanded(panel));
}

TEST(PinContainer, ChildEventsAndContentWidgets)
{
    PinContainerWidget panel("Panel");
    QTest::mouseClick(Button(panel, "ButtonHeaderPin"), Qt::LeftButton);
    auto* content = new QPushButton("Content");
    panel.AddContentWidget(content);
    const int items = panel.findChildren<QWidget*>().size();
    panel.AddContentWidget(nullptr);
    EXPECT_EQ(panel.findChildren<QWidget*>().size(), items);
    EXPECT_EQ(content->parentWidget(), &panel);

    // Only events delivered to the panel itself are filtered: a child's
    // own enter and leave do not expand the panel.
    Send(content, QEvent::Enter);
    Send(content, QEvent::Leave);
    EXPECT_TRUE(Collapsed(panel));
}

}  // namespace
