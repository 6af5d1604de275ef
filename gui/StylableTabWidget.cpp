#include "gui/StylableTabWidget.h"

#include <QContextMenuEvent>
#include <QCoreApplication>

namespace QemGui {

namespace {
constexpr int DefaultTabWidth = 100;
}

StylableTabBar::StylableTabBar(QWidget* parent) : QTabBar(parent)
{
    setExpanding(false);
}

void StylableTabBar::RefreshTabSizes()
{
    // The bar lays its tabs out again after a font change; nothing else
    // tells it that the size hints changed.
    QEvent change(QEvent::FontChange);
    QCoreApplication::sendEvent(this, &change);
    updateGeometry();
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
    mTabBar->setExpanding(false);  // setTabBar sets its own choice
    connect(mTabBar, &StylableTabBar::ContextMenu, this, &StylableTabWidget::ContextMenu);
}

void StylableTabWidget::SetTabWidth(int width)
{
    if (!mTabBar || width <= 0)
        return;
    mTabBar->SetTabWidth(width);
    mTabBar->RefreshTabSizes();
    mTabBar->adjustSize();
}

}  // namespace QemGui
