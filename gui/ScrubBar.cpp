/*
 * Keeps a frame range, a play position and two in/out ranges consistent, and draws them as a
 * horizontal bar. Setters store the requested values, let Normalise() clamp them, schedule a
 * repaint and compare with the old values to decide which change signals to emit. Changes of the
 * position or of an in/out point are bracketed by Begin and End signals, even when the value stays
 * the same. Mouse dragging goes through MovePosition() directly, because SetPosition() does
 * nothing while the position is being dragged. FrameToPixel() and PixelToFrame() translate between
 * frames and widget coordinates for painting and for the mouse.
 */
#include "gui/ScrubBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace QemGui {

namespace {

const QColor HighlightBlue(0, 147, 221);
const QColor Grey(111, 111, 111);

// Draws a triangle pointing down, its tip at the middle of the lower edge. Must not become a
// namespace-scope constant: QPixmap needs a running QGuiApplication.
QPixmap MakePositionMarker()
{
    QPixmap marker(9, 9);
    // A new QPixmap has undefined content, so the area around the triangle has to be cleared
    // first.
    marker.fill(Qt::transparent);
    QPainter painter(&marker);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPointF triangle[] = {QPointF(0, 0), QPointF(9, 0), QPointF(4.5, 9)};
    painter.drawPolygon(triangle, 3);
    return marker;
}

}  // namespace

ScrubBar::ScrubBar(QWidget* parent) : QFrame(parent), mPositionMarker(MakePositionMarker())
{
    RegisterMetaTypes();
    setMinimumWidth(16);
    UpdateHeight();
}

// Restores the value rules after any change. The order matters, since each line relies on bounds
// settled above it: the range first, then the position, then each in point before its out point.
// When an in and an out point conflict, the in point wins. SetRange(10, 5) on a new bar gives
// range 10 to 11, position 10, in 10 and out 11. No signals are emitted here; callers compare old
// and new values.
void ScrubBar::Normalise()
{
    constexpr VREL_QUAD largest = std::numeric_limits<VREL_QUAD>::max();
    // Stopping one below the largest value keeps mMinimum + 1 on the next line from overflowing.
    mMinimum = std::min(std::max<VREL_QUAD>(mMinimum, 0), largest - 1);
    mMaximum = std::max(mMaximum, mMinimum + 1);
    mPosition = std::max(mMinimum, std::min(mPosition, mMaximum));
    mInpoint = std::max(mMinimum, std::min(mInpoint, mMaximum - 1));
    mOutpoint = std::max(mInpoint + 1, std::min(mOutpoint, mMaximum));
    mSpecialIn = std::max(mMinimum, std::min(mSpecialIn, mMaximum - 1));
    mSpecialOut = std::max(mSpecialIn + 1, std::min(mSpecialOut, mMaximum));
}

// Equal minimum and maximum heights fix the height. The 15 added to the font height is the bar
// height used in paintEvent, so a 16 pixel font gives 31.
void ScrubBar::UpdateHeight()
{
    int height = 23;
    if (mTrimMode == AreaMode2 && !mTextHidden)
        height = fontMetrics().height() + 15;
    setMinimumHeight(height);
    setMaximumHeight(height);
}

// Maps the minimum to 1 and the maximum to the contents width minus 2. With width 103 and range 0
// to 100, frame 50 lies at x 51.
double ScrubBar::FrameToPixel(VREL_QUAD value) const
{
    const double span = double(mMaximum) - double(mMinimum);
    return (contentsRect().width() - 3) * (double(value) - double(mMinimum)) / span + 1.0;
}

VREL_QUAD ScrubBar::PixelToFrame(int x) const
{
    const int usable = contentsRect().width() - 3;
    // Without usable width the division below would have no meaningful result.
    if (usable <= 0)
        return mMinimum;
    const double fraction = double(x - contentsRect().left() - 1) / usable;
    const double frame = double(mMinimum) + fraction * (double(mMaximum) - double(mMinimum));
    // The limits are tested before the cast, so positions outside the bar give the nearest end.
    // Adding 0.5 then rounds to the nearest frame, which works because frames are not negative.
    if (frame <= double(mMinimum))
        return mMinimum;
    if (frame >= double(mMaximum))
        return mMaximum;
    return VREL_QUAD(frame + 0.5);
}

void ScrubBar::SetTrimMode(AreaMode mode)
{
    mTrimMode = (mode == AreaMode1 || mode == AreaMode2) ? mode : AreaOff;
    UpdateHeight();
    update();
}

void ScrubBar::SetSpecialMode(AreaMode mode)
{
    mSpecialMode = (mode == AreaMode1 || mode == AreaMode2) ? mode : AreaOff;
    UpdateHeight();
    update();
}

void ScrubBar::SetInpointFixed(bool fixed)
{
    mInpointFixed = fixed;
    UpdateHeight();
    update();
}

void ScrubBar::SetOutpointFixed(bool fixed)
{
    mOutpointFixed = fixed;
    UpdateHeight();
    update();
}

void ScrubBar::SetPositionHidden(bool hidden)
{
    mPositionHidden = hidden;
    UpdateHeight();
    update();
}

void ScrubBar::SetTextHidden(bool hidden)
{
    mTextHidden = hidden;
    UpdateHeight();
    update();
}

void ScrubBar::SetMinimum(VREL_QUAD minimum)
{
    mMinimum = minimum;
    Normalise();
    update();
}

void ScrubBar::SetMaximum(VREL_QUAD maximum)
{
    mMaximum = maximum;
    Normalise();
    update();
}

// Sets both ends before clamping. Going from 200-300 to 0-100 with SetMaximum(100) first would
// raise the maximum to 201, and SetMinimum(0) would leave it there.
void ScrubBar::SetRange(VREL_QUAD minimum, VREL_QUAD maximum)
{
    mMinimum = minimum;
    mMaximum = maximum;
    Normalise();
    update();
}

// Shared by SetPosition, the step methods and the mouse handlers, which emit the Begin and End
// signals themselves. Only the strip between the old and new marker is repainted, widened by a
// marker width so that no part of the old triangle remains.
void ScrubBar::MovePosition(VREL_QUAD position)
{
    const VREL_QUAD old = mPosition;
    mPosition = position;
    Normalise();
    const int marker = mPositionMarker.width();
    const int left = int(FrameToPixel(std::min(old, mPosition))) - marker;
    const int right = int(FrameToPixel(std::max(old, mPosition))) + marker - 1;
    update(QRect(QPoint(left, 0), QPoint(right, height() - 1)));
    if (mPosition != old)
        emit PositionChanged(mPosition);
}

void ScrubBar::SetPosition(VREL_QUAD position)
{
    if (mInteraction == DragPosition)
        return;
    emit BeginPositionMoving();
    MovePosition(position);
    emit EndPositionMoving();
}

void ScrubBar::SetInpoint(VREL_QUAD inpoint, bool push)
{
    if (mInteraction == DragInpoint || mInteraction == DragInOut)
        return;
    emit BeginInpointMoving();
    const VREL_QUAD oldIn = mInpoint;
    const VREL_QUAD oldOut = mOutpoint;
    // With range 0 to 100, in 10 and out 50, moving in to 60 gives out 100 with push; without it,
    // Normalise moves out just to 61.
    if (push && inpoint >= mOutpoint)
        mOutpoint = mMaximum;
    mInpoint = inpoint;
    Normalise();
    update();
    if (mInpoint != oldIn)
        emit InpointChanged(mInpoint);
    if (mOutpoint != oldOut)
        emit OutpointChanged(mOutpoint);
    emit EndInpointMoving();
}

void ScrubBar::SetInpoint(VREL_QUAD inpoint)
{
    SetInpoint(inpoint, false);
}

void ScrubBar::SetOutpoint(VREL_QUAD outpoint, bool push)
{
    if (mInteraction == DragOutpoint || mInteraction == DragInOut)
        return;
    emit BeginOutpointMoving();
    const VREL_QUAD oldIn = mInpoint;
    const VREL_QUAD oldOut = mOutpoint;
    // With in 10 and out 50, moving out to 5 gives in 0 with push if the minimum is 0; without it,
    // in stays and out becomes 11.
    if (push && mInpoint >= outpoint)
        mInpoint = mMinimum;
    mOutpoint = outpoint;
    Normalise();
    update();
    if (mInpoint != oldIn)
        emit InpointChanged(mInpoint);
    if (mOutpoint != oldOut)
        emit OutpointChanged(mOutpoint);
    emit EndOutpointMoving();
}

void ScrubBar::SetOutpoint(VREL_QUAD outpoint)
{
    SetOutpoint(outpoint, false);
}

void ScrubBar::SetInOut(VREL_QUAD inpoint, VREL_QUAD outpoint)
{
    // Covers three drags at once and so depends on DragInpoint, DragOutpoint and DragInOut being
    // consecutive in Interaction.
    if (mInteraction >= DragInpoint && mInteraction <= DragInOut)
        return;
    emit BeginInOutMoving();
    const VREL_QUAD oldIn = mInpoint;
    const VREL_QUAD oldOut = mOutpoint;
    mInpoint = inpoint;
    mOutpoint = outpoint;
    Normalise();
    update();
    // One signal carries both values; InpointChanged and OutpointChanged are not emitted here.
    if (mInpoint != oldIn || mOutpoint != oldOut)
        emit InOutChanged(mInpoint, mOutpoint);
    emit EndInOutMoving();
}

void ScrubBar::SetSpecialIn(VREL_QUAD inpoint)
{
    if (mInteraction == DragSpecial)
        return;
    emit BeginSpecialInMoving();
    const VREL_QUAD old = mSpecialIn;
    // Clamped against the special out point, which therefore stays put: with 10 to 50, a request
    // for 60 gives 49.
    mSpecialIn = std::max(mMinimum, std::min(inpoint, mSpecialOut - 1));
    Normalise();
    update();
    if (mSpecialIn != old)
        emit SpecialInChanged(mSpecialIn);
    emit EndSpecialInMoving();
}

void ScrubBar::SetSpecialOut(VREL_QUAD outpoint)
{
    if (mInteraction == DragSpecial)
        return;
    emit BeginSpecialOutMoving();
    const VREL_QUAD old = mSpecialOut;
    mSpecialOut = std::max(mSpecialIn + 1, std::min(outpoint, mMaximum));
    Normalise();
    update();
    if (mSpecialOut != old)
        emit SpecialOutChanged(mSpecialOut);
    emit EndSpecialOutMoving();
}

void ScrubBar::SetSpecialInOut(VREL_QUAD inpoint, VREL_QUAD outpoint)
{
    if (mInteraction == DragSpecial)
        return;
    emit BeginSpecialInOutMoving();
    const VREL_QUAD oldIn = mSpecialIn;
    const VREL_QUAD oldOut = mSpecialOut;
    mSpecialIn = inpoint;
    mSpecialOut = outpoint;
    Normalise();
    update();
    if (mSpecialIn != oldIn || mSpecialOut != oldOut)
        emit SpecialInOutChanged(mSpecialIn, mSpecialOut);
    emit EndSpecialInOutMoving();
}

void ScrubBar::StepBack()
{
    VREL_QUAD target = mMinimum;
    // The out point lies after the in point, so it is tested first. With in 10 and out 50,
    // repeated steps from 70 go to 50, 10 and then the minimum.
    if (mOutpoint < mPosition)
        target = mOutpoint;
    else if (mInpoint < mPosition)
        target = mInpoint;
    else if (mPosition < mMinimum)
        target = mPosition;
    if (mInteraction == DragPosition)
        return;
    emit BeginPositionMoving();
    MovePosition(target);
    emit EndPositionMoving();
}

void ScrubBar::StepForward()
{
    VREL_QUAD target = mMaximum;
    if (mInpoint > mPosition)
        target = mInpoint;
    else if (mOutpoint > mPosition)
        target = mOutpoint;
    if (mInteraction == DragPosition)
        return;
    emit BeginPositionMoving();
    MovePosition(target);
    emit EndPositionMoving();
}

void ScrubBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || mPositionHidden) {
        QFrame::mousePressEvent(event);
        return;
    }
    mInteraction = DragPosition;
    emit BeginPositionMoving();
    MovePosition(PixelToFrame(event->pos().x()));
}

void ScrubBar::mouseMoveEvent(QMouseEvent* event)
{
    if (mInteraction == DragPosition)
        MovePosition(PixelToFrame(event->pos().x()));
}

void ScrubBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (mInteraction != DragPosition || event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    MovePosition(PixelToFrame(event->pos().x()));
    // Cleared before EndPositionMoving, so that a slot connected to that signal can already call
    // SetPosition.
    mInteraction = NoInteraction;
    emit EndPositionMoving();
}

void ScrubBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect contents = contentsRect();
    const int barHeight = 23 - 8;
    // The bar sits at the bottom of the contents, leaving the space above for the marker and the
    // text.
    const QRect bar(contents.left() + 1, contents.bottom() - barHeight, contents.width() - 3, barHeight);
    painter.fillRect(bar, Grey.darker(200));
    if (mTrimMode != AreaOff) {
        const int left = int(FrameToPixel(mInpoint));
        const int right = int(FrameToPixel(mOutpoint));
        painter.fillRect(QRect(QPoint(left, bar.top()), QPoint(right, bar.bottom())),
                         mTrimMode == AreaMode1 ? Grey : HighlightBlue);
    }
    if (mSpecialMode != AreaOff) {
        const int left = int(FrameToPixel(mSpecialIn));
        const int right = int(FrameToPixel(mSpecialOut));
        // A three pixel strip along the lower edge, drawn after the trim area so that both stay
        // visible.
        painter.fillRect(QRect(QPoint(left, bar.bottom() - 2), QPoint(right, bar.bottom())), HighlightBlue.lighter());
    }
    if (mTrimMode == AreaMode2 && !mTextHidden) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(contents.left(), contents.top(), contents.width(), contents.height() - barHeight),
                         Qt::AlignCenter, QString::number(mPosition));
    }
    if (!mPositionHidden) {
        const int x = int(FrameToPixel(mPosition));
        // Centres the nine pixel marker on the position column and lets it overlap the bar's top
        // edge by about half.
        painter.drawPixmap(x - mPositionMarker.width() / 2, bar.top() - mPositionMarker.height() / 2, mPositionMarker);
        painter.fillRect(QRect(x, bar.top(), 1, bar.height()), Qt::white);
    }
}

}  // namespace QemGui
