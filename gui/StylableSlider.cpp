/*
 * Replaces the slider's wheel and key handling with steps chosen by the held modifiers. Each step
 * is added to the current value in long long and goes through SetClamped, so it stops at the
 * range's ends without overflowing int.
 */
#include "gui/StylableSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace QemGui {

StylableSlider::StylableSlider(QWidget* parent) : QSlider(parent) {}

StylableSlider::StylableSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void StylableSlider::SetSteps(int fine, int normal, int coarse, int huge)
{
    mFineStep = fine;
    mNormalStep = normal;
    mCoarseStep = coarse;
    mHugeStep = huge;
}

// The first match wins: Alt beats Ctrl, and Ctrl beats Shift.
int StylableSlider::StepFor(Qt::KeyboardModifiers modifiers) const
{
    if (modifiers & Qt::AltModifier)
        return mHugeStep;
    if (modifiers & Qt::ControlModifier)
        return mCoarseStep;
    if (modifiers & Qt::ShiftModifier)
        return mFineStep;
    return mNormalStep;
}

void StylableSlider::SetClamped(long long value)
{
    setValue(int(qBound<long long>(minimum(), value, maximum())));
}

void StylableSlider::Increment()
{
    SetClamped(static_cast<long long>(value()) + mFineStep);
}

void StylableSlider::Decrement()
{
    SetClamped(static_cast<long long>(value()) - mFineStep);
}

void StylableSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The standard handling ends a handle drag and the page-step repetition
    // that a press on the groove starts.
    QSlider::mouseReleaseEvent(event);
    emit SignalSliderReleased();
}

// Skips the base handling, so a second press on the groove does not also page the slider.
void StylableSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    setValue(mDefaultValue);
}

void StylableSlider::wheelEvent(QWheelEvent* event)
{
    // Alt turns the wheel sideways on some platforms.
    const QPoint angle = event->angleDelta();
    const long long delta = angle.y() != 0 ? angle.y() : angle.x();
    const long long step = StepFor(event->modifiers());
    // Multiplying first keeps parts of a notch: step 10 with a delta of 60 moves by 5.
    SetClamped(static_cast<long long>(value()) + step * delta / 120);
    event->accept();
}

void StylableSlider::keyPressEvent(QKeyEvent* event)
{
    const long long step = StepFor(event->modifiers());
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        SetClamped(static_cast<long long>(value()) + step);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Down:
        SetClamped(static_cast<long long>(value()) - step);
        event->accept();
        return;
    default:
        // Other keys, Home and Page Up among them, skip QSlider and go on to the parent widget.
        event->ignore();
        return;
    }
}

}  // namespace QemGui
