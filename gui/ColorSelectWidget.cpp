/*
 * Keeps one colour, paints it as a framed swatch and lets a click replace it through a modal
 * dialog. Colours set from code go through SetColor and stay silent unless notify is true, while
 * OpenSelect stores the user's choice itself and announces it before SigClicked.
 */
#include "gui/ColorSelectWidget.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

namespace QemGui {

ColorSelectWidget::ColorSelectWidget(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize ColorSelectWidget::sizeHint() const
{
    return QSize(40, 20);
}

void ColorSelectWidget::SetColor(QColor color, bool notify)
{
    if (!color.isValid())
        return;
    mColor = color;
    update();
    if (notify)
        emit SigColorSelected(color);
}

void ColorSelectWidget::SetColor(QColor color)
{
    SetColor(color, false);
}

QColor ColorSelectWidget::GetColor()
{
    return mColor;
}

void ColorSelectWidget::OpenSelect()
{
    const QColor chosen = QColorDialog::getColor(mColor, this, QString(), QColorDialog::DontUseNativeDialog);
    if (chosen.isValid()) {
        mColor = chosen;
        update();
        emit SigColorSelected(chosen);
    }
    emit SigClicked();
}

// Qt sends the release to the pressed widget even after the pointer has left it, so the rect test
// lets the user cancel by dragging away.
void ColorSelectWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        OpenSelect();
}

void ColorSelectWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect().adjusted(1, 1, -1, -1), mColor);
    painter.setPen(QColor(111, 111, 111));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace QemGui
