/*
 * Paints a bar for done out of total, with fill, colour and text all derived from Fraction.
 * Subclasses change only the text or the colour. The setters repaint at once instead of queuing an
 * update, so the bar also moves during work that does not return to the event loop.
 */
#include "gui/ProgressBar.h"

#include "gui/GuiTypes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace QemGui {

namespace {

// A value that is not a number counts as 0.
double Number(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

}  // namespace

ProgressBase::ProgressBase(QWidget* parent) : QWidget(parent)
{
    RegisterMetaTypes();
}

QSize ProgressBase::sizeHint() const
{
    return QSize(150, fontMetrics().height() + 6);
}

void ProgressBase::SetProgress(QemCore::Progress progress)
{
    mProgress = progress;
    repaint();
}

void ProgressBase::SetDone(double done)
{
    // The limit is the current total, so with a total of 0 any done becomes 0; set the total first
    // or pass both.
    mProgress.done = std::max(0.0, std::min(Number(done), mProgress.total));
    repaint();
}

void ProgressBase::SetDone(double done, double total)
{
    mProgress.done = std::max(0.0, std::min(Number(done), Number(total)));
    mProgress.total = std::max(0.0, Number(total));
    repaint();
}

void ProgressBase::SetTotal(double total)
{
    // Lowering the total cuts done as well: 80 of 100 with a new total of 50 becomes 50 of 50, and
    // raising the total again does not bring the 80 back.
    mProgress.done = std::max(0.0, std::min(Number(total), mProgress.done));
    mProgress.total = std::max(0.0, Number(total));
    repaint();
}

double ProgressBase::Fraction() const
{
    // SetProgress stores its record unchecked, so a zero, negative or NaN total must be caught
    // here before the division.
    if (!(mProgress.total > 0.0))
        return 0.0;
    return std::max(0.0, std::min(mProgress.done / mProgress.total, 1.0));
}

QColor ProgressBase::BarColor() const
{
    return QColor(0, 147, 221);
}

QString ProgressBase::Text() const
{
    // Rounding can show 100 % early: 299 of 300 is 99.67 and reads as 100.
    return QStringLiteral("%1 %").arg(qRound(Fraction() * 100.0));
}

void ProgressBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(r, QColor(66, 66, 66));
    painter.fillRect(QRect(r.left(), r.top(), int(r.width() * Fraction()), r.height()), BarColor());
    painter.setPen(Qt::white);
    painter.drawText(r, Qt::AlignCenter, Text());
}

QString DoneTodoProgressBar::Text() const
{
    return QStringLiteral("%1 / %2").arg(mProgress.done).arg(mProgress.total);
}

QColor StorageProgressBar::BarColor() const
{
    const double used = Fraction();
    // The higher limit is tested first; exactly 0.95 is still orange and exactly 0.8 keeps the
    // base colour.
    if (used > 0.95)
        return QColor(255, 0, 0);
    if (used > 0.8)
        return QColor(236, 117, 0);
    return ProgressBase::BarColor();
}

}  // namespace QemGui
