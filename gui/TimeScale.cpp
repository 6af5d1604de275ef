/*
 * Draws a time axis from a start time and a scope in seconds, and zooms it with the wheel. The
 * scope and tick lists run in parallel: one index picks a scope with its major and minor tick, so
 * they must keep equal lengths. Wheel and date changes go through ChooseScope, which reports the
 * new scope and start after all fields are set.
 */
#include "gui/TimeScale.h"

#include <QPainter>
#include <QWheelEvent>

namespace QemGui {

namespace {
// Index of the scope that shows one whole day.
constexpr int DayScope = 5;
}  // namespace

TimeScale::TimeScale(QWidget* parent)
    : QWidget(parent),
      mStart(QDate::currentDate(), QTime(0, 0)),
      mScopes{60, 300, 900, 3600, 6 * 3600, 24 * 3600, 7 * 24 * 3600},
      mMajorTicks{10, 60, 300, 900, 3600, 6 * 3600, 24 * 3600},
      mMinorTicks{1, 10, 60, 300, 900, 3600, 6 * 3600}
{
    mScope = mScopes.at(DayScope);
    mMajorTick = mMajorTicks.at(DayScope);
    mMinorTick = mMinorTicks.at(DayScope);
}

QSize TimeScale::sizeHint() const
{
    return QSize(400, 30);
}

void TimeScale::SetStart(const QDateTime& start)
{
    mStart = start;
    update();
}

void TimeScale::ChooseScope(int index, int anchorX)
{
    const int w = width();
    if (w <= 0 || index < 0 || index >= mScopes.size())
        return;
    // The anchor's time must be taken with the old scope. At width 400 in the day scope from
    // 00:00, x 200 is 12:00; switching to 3600 seconds then moves the start to 11:30.
    const double anchorSeconds = anchorX * (double(mScope) / w);
    const QDateTime anchorTime = mStart.addMSecs(qint64(anchorSeconds * 1000.0));
    mScope = mScopes.at(index);
    mStart = anchorTime.addMSecs(-qint64(double(anchorX) / w * mScope * 1000.0));
    mMajorTick = mMajorTicks.at(index);
    mMinorTick = mMinorTicks.at(index);
    emit SignalScopeChanged(mScope);
    emit SignalStartChanged(mStart);
    update();
}

void TimeScale::SlotSetDate(QDate date)
{
    if (mStart.date() == date)
        return;
    // Anchor 0 keeps the start, so with a usable width listeners get the old start first and then
    // midnight of the new date.
    ChooseScope(DayScope, 0);
    mStart = QDateTime(date, QTime(0, 0), Qt::LocalTime);
    emit SignalStartChanged(mStart);
    update();
}

void TimeScale::wheelEvent(QWheelEvent* event)
{
    // Wheel up gives positive steps and a lower index, which zooms in; less than a full 120 gives
    // no step.
    const int steps = event->angleDelta().y() / 120;
    const int current = GetScopeIndex() < 0 ? DayScope : GetScopeIndex();
    const int target = qBound(0, current - steps, mScopes.size() - 1);
    if (target != current)
        ChooseScope(target, event->position().toPoint().x());
    event->accept();
}

void TimeScale::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (w <= 0 || mScope <= 0)
        return;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(0, h - 1, w - 1, h - 1);
    const double pixelsPerSecond = double(w) / mScope;
    // Adding the UTC offset makes ticks fall on round local times.
    const qint64 startSeconds = mStart.toSecsSinceEpoch() + mStart.offsetFromUtc();
    for (int pass = 0; pass < 2; ++pass) {
        const int tick = pass == 0 ? mMinorTick : mMajorTick;
        // A pass with more than one tick per pixel is left out.
        if (tick <= 0 || mScope / tick > w)
            continue;
        // Rounds up to the first tick in view: from 10:07 with 900-second ticks, that is 10:15.
        qint64 second = ((startSeconds + tick - 1) / tick) * tick;
        for (; second <= startSeconds + mScope; second += tick) {
            const int x = int((second - startSeconds) * pixelsPerSecond);
            painter.drawLine(x, pass == 0 ? h - 4 : h - 10, x, h - 1);
            if (pass == 1) {
                const QDateTime at = mStart.addSecs(second - startSeconds);
                const QString label = mScope >= 7 * 24 * 3600 ? at.toString(QStringLiteral("MM-dd"))
                                                                : at.toString(QStringLiteral("hh:mm"));
                painter.drawText(x + 2, h - 12, label);
            }
        }
    }
}

}  // namespace QemGui
