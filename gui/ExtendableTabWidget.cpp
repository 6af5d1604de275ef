/*
 * Inserts tabs in front of an optional plus tab and gives them close buttons. To Qt the plus tab
 * is an ordinary last page, so the widget and its tab bar each hold a flag for it, which
 * SetPlusTab changes together. A press on it only becomes PlusButtonClicked; adding a tab is left
 * to the receiver.
 */
#include "gui/ExtendableTabWidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace QemGui {
namespace CustomWidgets {

ExtendableTabBarCloseButton::ExtendableTabBarCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    resize(sizeHint());
}

QSize ExtendableTabBarCloseButton::sizeHint() const
{
    return QSize(12, 12);
}

void ExtendableTabBarCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(underMouse() ? QColor(0, 147, 221) : QColor(111, 111, 111), 2));
    const QRect r = rect().adjusted(3, 3, -3, -3);
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
}

ExtendableTabBar::ExtendableTabBar(QWidget* parent) : QTabBar(parent) {}

// A press of any mouse button on the plus tab stops here, because QTabBar could otherwise select
// the tab.
void ExtendableTabBar::mousePressEvent(QMouseEvent* event)
{
    const int index = tabAt(event->pos());
    if (mPlusTab && index >= 0 && index == count() - 1) {
        if (event->button() == Qt::LeftButton)
            emit PlusButtonClicked();
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

ExtendableTabWidget::ExtendableTabWidget(QWidget* parent) : QTabWidget(parent)
{
    mTabBar = new ExtendableTabBar(this);
    setTabBar(mTabBar);
    connect(mTabBar, &ExtendableTabBar::PlusButtonClicked, this, &ExtendableTabWidget::PlusButtonClicked);
}

int ExtendableTabWidget::GetRealTabCount() const
{
    return count() - (mPlusTab ? 1 : 0);
}

void ExtendableTabWidget::SetPlusTab(bool plusTab)
{
    if (plusTab == mPlusTab)
        return;
    if (plusTab) {
        addTab(new QWidget(this), QStringLiteral("+"));
    } else {
        // removeTab leaves the page alive, so it is fetched while its index still exists and
        // deleted afterwards.
        QWidget* page = widget(count() - 1);
        removeTab(count() - 1);
        delete page;
    }
    mPlusTab = plusTab;
    mTabBar->SetPlusTab(plusTab);
    UpdateCloseButtons();
}

void ExtendableTabWidget::SetCloseButtons(bool closeButtons, int hiddenUpTo)
{
    mCloseButtons = closeButtons;
    mHiddenUpTo = hiddenUpTo;
    for (int i = 0; i < GetRealTabCount(); ++i) {
        if (closeButtons && !mTabBar->tabButton(i, QTabBar::RightSide))
            AddCloseButton(i);
    }
    UpdateCloseButtons();
}

void ExtendableTabWidget::AddCloseButton(int index)
{
    auto* button = new ExtendableTabBarCloseButton(mTabBar);
    mTabBar->setTabButton(index, QTabBar::RightSide, button);
    connect(button, SIGNAL(clicked()), this, SLOT(CloseButtonClicked()));
}

int ExtendableTabWidget::AddTab(QWidget* page, const QString& label)
{
    // The real count is also the plus tab's index: with three real tabs the page goes in at 3 and
    // the plus tab moves to 4.
    const int index = insertTab(GetRealTabCount(), page, label);
    if (mCloseButtons)
        AddCloseButton(index);
    UpdateCloseButtons();
    return index;
}

void ExtendableTabWidget::CloseButtonClicked()
{
    auto* button = qobject_cast<ExtendableTabBarCloseButton*>(sender());
    if (!button)
        return;
    // Indexes shift as tabs come and go, so the button is looked up at each click.
    int index = -1;
    for (int i = 0; i < count(); ++i) {
        if (mTabBar->tabButton(i, QTabBar::RightSide) == button)
            index = i;
    }
    if (index < 0)
        return;
    // A directly connected receiver runs before the removal and must leave the tab in place, or
    // removeTab would take its neighbour. removeTab does not delete the page, so the receiver can
    // still fetch it by this index.
    emit CloseButtonClicked(uint(index));
    removeTab(index);
    UpdateCloseButtons();
}

void ExtendableTabWidget::UpdateCloseButtons()
{
    if (!mCloseButtons || mHiddenUpTo == 0)
        return;
    const int real = GetRealTabCount();
    for (int i = 0; i < real; ++i) {
        // With mHiddenUpTo at 1, two real tabs show their buttons; closing one leaves 1 > 1, which
        // is false, and hides the last button.
        if (QWidget* button = mTabBar->tabButton(i, QTabBar::RightSide))
            button->setVisible(real > mHiddenUpTo);
    }
}

}  // namespace CustomWidgets
}  // namespace QemGui
