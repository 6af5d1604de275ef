/*
 * Passes wheel events on while unfocused; strong focus keeps the wheel itself from giving focus
 * first.
 */
#include "gui/SpinBox.h"

#include <QWheelEvent>

namespace QemGui {

SpinBox::SpinBox(QWidget* parent) : QSpinBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void SpinBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSpinBox::wheelEvent(event);
}

}  // namespace QemGui
