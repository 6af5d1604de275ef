/*
 * Draws the slider and turns mouse, wheel and key input into a value held here, not in
 * QAbstractSlider. Press and drag map a pixel through ValueAt, while wheel and arrow keys go
 * through StepBy; both paths end in SetValue, the one place that stores the value. With tracking
 * on, SetValue emits the change at once; with tracking off it marks the change as pending, and the
 * release that ends a drag emits it. The X and Y positions are a separate pair that input events
 * leave alone; NormalisePositions must run after a change to them or to the range.
 */
#include "gui/SliderWidget.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QemGui {

namespace {

// ColorNone and unknown codes give an invalid QColor, which paintEvent detects with isValid() to
// choose its fallback colours.
QColor ColorOf(SliderWidget::SliderColor color)
{
    switch (color) {
    case SliderWidget::ColorBlue:
        return QColor(0, 147, 221);
    case SliderWidget::ColorGrey:
        return QColor(111, 111, 111);
    case SliderWidget::ColorWhite:
        return Qt::white;
    case SliderWidget::ColorBlack:
        return Qt::black;
    case SliderWidget::ColorRed:
        return Qt::red;
    case SliderWidget::ColorGreen:
        return Qt::green;
    default:
        return QColor();
    }
}

}  // namespace

SliderWidget::SliderWidget(QWidget* parent) : QAbstractSlider(parent)
{
    RegisterMetaTypes();
    setFocusPolicy(Qt::StrongFocus);
}

QSize SliderWidget::sizeHint() const
{
    return mViewType == ViewVertical ? QSize(20, 120) : QSize(120, 20);
}

void SliderWidget::SetViewType(SliderViewType type)
{
    mViewType = type;
    // The size hint swaps its sides with the view type, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void SliderWidget::SetMode(SliderMode mode)
{
    mMode = mode;
    update();
}

void SliderWidget::SetLineSymmetry(bool symmetry)
{
    mLineSymmetry = symmetry;
    update();
}

// A minimum of 150 set over a maximum of 100 also moves the maximum to 151. Positions that shift
// with the range are reported by ValuesChanged only, not by PositionChangedX or PositionChangedY.
void SliderWidget::SetMinValue(int minimum)
{
    mMinimum = minimum;
    NormalisePositions();
    update();
    EmitValues();
}

void SliderWidget::SetMaxValue(int maximum)
{
    mMaximum = maximum;
    NormalisePositions();
    update();
    EmitValues();
}

void SliderWidget::SetColorTop(SliderColor color)
{
    mColorTop = color;
    update();
}

void SliderWidget::SetColorBottom(SliderColor color)
{
    mColorBottom = color;
    update();
}

void SliderWidget::SetGradientStartColor(SliderColor color)
{
    mGradientStart = color;
    update();
}

void SliderWidget::SetGradientEndColor(SliderColor color)
{
    mGradientEnd = color;
    update();
}

void SliderWidget::EmitValues()
{
    emit ValuesChanged(mMinimum, mMaximum, int(mValue), int(mPositionX), int(mPositionY));
}

// X is limited to minimum..maximum - 1 and Y to minimum..maximum, so a range of 0..100 allows X up
// to 99 and Y up to 100. The two are not ordered against each other: X may lie above Y.
void SliderWidget::NormalisePositions()
{
    if (mMaximum < mMinimum + 1 && mMinimum < std::numeric_limits<int>::max())
        mMaximum = mMinimum + 1;
    mPositionX = std::max<VREL_QUAD>(mMinimum, std::min<VREL_QUAD>(mPositionX, VREL_QUAD(mMaximum) - 1));
    mPositionY = std::max<VREL_QUAD>(mMinimum, std::min<VREL_QUAD>(mPositionY, mMaximum));
}

// Stores the value as given; StepBy and the double click bring theirs into the range before
// calling. An unchanged value returns early and emits nothing.
void SliderWidget::SetValue(int value)
{
    if (double(value) == mValue)
        return;
    mValue = value;
    update();
    if (hasTracking()) {
        // The cast selects the VREL_QUAD overload instead of the int one. The double overload
        // carries hundredths: 250 is sent as 2.5.
        emit ValueChanged(VREL_QUAD(value));
        emit ValueChanged(value / 100.0);
        emit PositionChanged(value);
        mPendingChange = false;
    } else {
        mPendingChange = true;
    }
}

// The sum is formed in long long, so a large step cannot overflow int before the clamp. With a
// range of 0..100, 95 plus 10 gives 100.
void SliderWidget::StepBy(long long step)
{
    const long long target = std::max<long long>(mMinimum, std::min<long long>(static_cast<long long>(mValue) + step, mMaximum));
    SetValue(int(target));
}

void SliderWidget::Increment()
{
    StepBy(mStep);
}

void SliderWidget::Decrement()
{
    StepBy(-static_cast<long long>(mStep));
}

// Repaints at once, before the signal, so receivers see the new state on screen. The comparison
// uses the normalised position: in 0..100, setting 500 stores 99, and setting it again emits
// nothing.
void SliderWidget::SetPositionX(VREL_QUAD position)
{
    const VREL_QUAD old = mPositionX;
    mPositionX = position;
    NormalisePositions();
    repaint();
    if (mPositionX != old)
        emit PositionChangedX(mPositionX);
}

void SliderWidget::SetPositionY(VREL_QUAD position)
{
    const VREL_QUAD old = mPositionY;
    mPositionY = position;
    NormalisePositions();
    repaint();
    if (mPositionY != old)
        emit PositionChangedY(mPositionY);
}

// Moves both positions to the same place, X first. At the top of the range they still differ: 100
// in 0..100 gives X 99 and Y 100.
void SliderWidget::UpdateSlider(int position)
{
    const VREL_QUAD oldX = mPositionX;
    mPositionX = position;
    NormalisePositions();
    if (mPositionX != oldX)
        emit PositionChangedX(mPositionX);
    const VREL_QUAD oldY = mPositionY;
    mPositionY = position;
    NormalisePositions();
    if (mPositionY != oldY)
        emit PositionChangedY(mPositionY);
    update();
}

void SliderWidget::UpdateSlider(double position)
{
    // Out-of-range and NaN positions land on the range's edges.
    if (std::isnan(position))
        position = mMinimum;
    // Converting a double beyond the int range to int is undefined, so the clamp must come before
    // the cast. The cast drops the fraction: 5.9 becomes 5.
    const double clamped = std::max(double(std::numeric_limits<int>::min()),
                                    std::min(position, double(std::numeric_limits<int>::max())));
    UpdateSlider(int(VREL_QUAD(clamped)));
}

// Inverse of the mapping in paintEvent. The length is one less than the pixel count so that the
// last pixel reaches the maximum: 121 pixels wide with 0..100, x = 30 gives 30 / 120 = 0.25 and so
// 25. Vertical sliders count upwards from the bottom edge, and points outside land on the nearer
// end.
int SliderWidget::ValueAt(const QPoint& pos) const
{
    const QRect r = contentsRect();
    const int length = mViewType == ViewVertical ? r.height() - 1 : r.width() - 1;
    // A rectangle of one pixel or less has no scale to divide by, so the value stays as it is.
    if (length <= 0)
        return int(mValue);
    const double fraction = mViewType == ViewVertical ? double(r.bottom() - pos.y()) / length
                                                      : double(pos.x() - r.left()) / length;
    const double value = mMinimum + std::max(0.0, std::min(fraction, 1.0)) * (double(mMaximum) - mMinimum);
    return int(std::lround(value));
}

void SliderWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mDragging = true;
    emit SliderPressed();
    SetValue(ValueAt(event->pos()));
    emit UpdateView(int(mValue));
    emit UpdateView(mValue / 100.0);
}

// MouseMoved goes out for moves outside a drag too; the value follows only after a left press.
void SliderWidget::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMoved();
    if (!mDragging)
        return;
    SetValue(ValueAt(event->pos()));
    emit SliderMoved();
    emit UpdateView(int(mValue));
    emit UpdateView(mValue / 100.0);
}

void SliderWidget::mouseReleaseEvent(QMouseEvent* event)
{
    emit MouseReleased();
    // Releasing another button during a drag emits MouseReleased but leaves the drag running.
    if (!mDragging || event->button() != Qt::LeftButton)
        return;
    mDragging = false;
    if (mPendingChange) {
        const int value = int(mValue);
        emit ValueChanged(VREL_QUAD(value));
        emit ValueChanged(value / 100.0);
        emit PositionChanged(value);
        mPendingChange = false;
    }
    emit SliderReleased();
}

// Does not pass the event to mousePressEvent, as the Qt default would, so the second press starts
// no drag.
void SliderWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    SetValue(std::max(mMinimum, std::min(mDefaultValue, mMaximum)));
    // The signal takes a non-const reference and needs a named string.
    QString text = QString::number(int(mValue));
    emit DoubleClick();
    emit DoubleClick(mValue / 100.0);
    emit DoubleClick(text);
    emit DoubleClick(int(mValue));
}

void SliderWidget::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // Shift wins over Ctrl when both are held.
    const int step = (event->modifiers() & Qt::ShiftModifier)     ? mStepSlow
                     : (event->modifiers() & Qt::ControlModifier) ? mStepFast
                                                                  : mStep;
    // Multiplying before dividing keeps parts of a notch: a delta of 60 with step 10 moves by 5, a
    // full notch of 120 by 10.
    StepBy(static_cast<long long>(step) * delta / 120);
    emit WheelChanged();
    event->accept();
}

void SliderWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        Increment();
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        Decrement();
        break;
    default:
        QAbstractSlider::keyPressEvent(event);
        // Keys left to the base class do not emit KeyPressed.
        return;
    }
    emit KeyPressed();
    event->accept();
}

void SliderWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = contentsRect();
    const bool vertical = mViewType == ViewVertical;
    const double span = std::max(1.0, double(mMaximum) - mMinimum);
    // Maps a value to a pixel coordinate: with 0..100 over 121 pixels from 0, 25 lands on 30. The
    // span is at least 1, which keeps the division defined.
    auto along = [&](double v) {
        const double f = (v - mMinimum) / span;
        return vertical ? r.bottom() - f * (r.height() - 1) : r.left() + f * (r.width() - 1);
    };
    const QRect groove = vertical ? QRect(r.center().x() - 2, r.top(), 5, r.height())
                                  : QRect(r.left(), r.center().y() - 2, r.width(), 5);
    // The gradient needs both colours; with just one set, the plain bottom colour is used.
    if (ColorOf(mGradientStart).isValid() && ColorOf(mGradientEnd).isValid()) {
        QLinearGradient gradient(groove.topLeft(), vertical ? groove.topLeft() : groove.topRight());
        gradient.setColorAt(0.0, ColorOf(mGradientStart));
        gradient.setColorAt(1.0, ColorOf(mGradientEnd));
        painter.fillRect(groove, gradient);
    } else {
        painter.fillRect(groove, ColorOf(mColorBottom).isValid() ? ColorOf(mColorBottom) : QColor(111, 111, 111));
    }
    // The coloured bar runs between X and Y in range mode, otherwise from the minimum, or from the
    // middle with line symmetry, to the value. With 0..100 and symmetry, a value of 20 fills 20 to
    // 50.
    const double from = mMode == ModeRange ? along(double(mPositionX)) : along(mLineSymmetry ? (mMinimum + mMaximum) / 2.0 : mMinimum);
    const double to = mMode == ModeRange ? along(double(mPositionY)) : along(mValue);
    const QColor top = ColorOf(mColorTop).isValid() ? ColorOf(mColorTop) : QColor(0, 147, 221);
    // The end may lie before the start, hence the smaller edge and the absolute length.
    if (vertical)
        painter.fillRect(QRectF(groove.left(), std::min(from, to), groove.width(), std::abs(to - from)), top);
    else
        painter.fillRect(QRectF(std::min(from, to), groove.top(), std::abs(to - from), groove.height()), top);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Range mode draws one handle, at Y; X shows only as the start of the bar.
    const double handle = along(mMode == ModeRange ? double(mPositionY) : mValue);
    if (vertical)
        painter.drawRect(QRectF(r.left(), handle - 2, r.width(), 4));
    else
        painter.drawRect(QRectF(handle - 2, r.top(), 4, r.height()));
}

}  // namespace QemGui
