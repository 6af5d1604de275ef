#include "gui/StylableTabWidget.h"

#include <QContextMenuEvent>

namespace QemGui {

namespace {
constexpr int DefaultTabWidth = 100;
}

StylableTabBar::StylableTabBar(QWidget* parent) : QTabBar(parent)
{
    setExpanding(false);
}

void StylableTabBar::contextMenuEvent(QContextMenuEvent* event)
{
    const int index = tabAt(event->pos());
    if (index >= 0)
        emit ContextMenu(index, event->globalPos());
}

QSize StylableTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    if (mTabWidth > 0)
        size.setWidth(mTabWidth);
    else
        size.setWidth(mTabWidths.value(index, DefaultTabWidth));
    return size;
}

StylableTabWidget::StylableTabWidget(QWidget* parent) : QTabWidget(parent)
{
    mTabBar = new StylableTabBar(this);
    mTabBar->setDrawBase(false);
    setTabBar(mTabBar);
    connect(mTabBar, &StylableTabBar::ContextMenu, this, &StylableTabWidget::ContextMenu);
}

void StylableTabWidget::SetTabWidth(int width)
{
    if (!mTabBar || width <= 0)
        return;
    mTabBar->SetTabWidth(width);
    mTabBar->adjustSize();
}

}  // namespace QemGui
