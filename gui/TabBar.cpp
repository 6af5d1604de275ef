/*
 * Paints equally wide text tabs and turns mouse events into a current index and signals. TabRect
 * is the shared source of the geometry: paintEvent draws into its rectangles and TabAt tests
 * against them for clicks and menu requests, so picture and hit areas agree. No tab is current
 * until SetCurrentIndex is called.
 */
#include "gui/TabBar.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace QemGui {

namespace {
constexpr int TabWidth = 100;
}

TabBar::TabBar(QWidget* parent) : QFrame(parent) {}

QSize TabBar::sizeHint() const
{
    // An empty bar still asks for one tab's width; three tabs ask for 300 pixels.
    return QSize(qMax(1, int(mTabs.size())) * TabWidth, fontMetrics().height() + 10);
}

int TabBar::AddTab(const QString& text)
{
    mTabs.append(text);
    updateGeometry();
    update();
    return mTabs.size() - 1;
}

QRect TabBar::TabRect(int index) const
{
    const QRect contents = contentsRect();
    return QRect(contents.left() + index * TabWidth, contents.top(), TabWidth, contents.height());
}

int TabBar::TabAt(const QPoint& pos) const
{
    for (int i = 0; i < mTabs.size(); ++i) {
        if (TabRect(i).contains(pos))
            return i;
    }
    return -1;
}

void TabBar::SetCurrentIndex(int index)
{
    if (mTabs.isEmpty())
        return;
    // With three tabs, 7 becomes 2 and -5 becomes 0. The first call is reported even for tab 0, as
    // the index starts at -1.
    const int clamped = qBound(0, index, int(mTabs.size()) - 1);
    if (clamped == mCurrentIndex)
        return;
    mCurrentIndex = clamped;
    update();
    emit CurrentIndexChanged(mCurrentIndex);
}

void TabBar::mousePressEvent(QMouseEvent* event)
{
    const int index = TabAt(event->pos());
    if (event->button() == Qt::LeftButton && index >= 0)
        SetCurrentIndex(index);
    else
        QFrame::mousePressEvent(event);
}

void TabBar::contextMenuEvent(QContextMenuEvent* event)
{
    const int index = TabAt(event->pos());
    if (index >= 0)
        emit ContextMenu(index, event->globalPos());
}

void TabBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    for (int i = 0; i < mTabs.size(); ++i) {
        const QRect r = TabRect(i);
        if (i == mCurrentIndex)
            painter.fillRect(r, QColor(0, 147, 221));
        painter.setPen(i == mCurrentIndex ? Qt::white : QColor(111, 111, 111));
        // Text wider than 96 pixels, the tab less 4, is elided.
        painter.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(mTabs.at(i), Qt::ElideRight, r.width() - 4));
    }
}

}  // namespace QemGui
