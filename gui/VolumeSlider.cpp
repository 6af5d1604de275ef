/*
 * Keeps the volume as an amplitude and converts to dB only at the edges. The mouse handlers go
 * through SetFromPosition and SetDecibel to SetVolume, which alone changes mVolume and signals.
 * SetDecibel clamps to the range, while SetVolume takes the amplitude as given and only the drawn
 * handle is clamped.
 */
#include "gui/VolumeSlider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace QemGui {

VolumeSlider::VolumeSlider(QWidget* parent) : SliderBase(parent) {}

void VolumeSlider::SetDecibelRange(double minimumDecibel, double maximumDecibel)
{
    mMinimumDecibel = minimumDecibel;
    mMaximumDecibel = maximumDecibel;
    update();
}

QSize VolumeSlider::sizeHint() const
{
    return QSize(20, 120);
}

double VolumeSlider::ClampDecibel(double decibel) const
{
    // NaN fails every comparison and would pass through the min and max below.
    if (std::isnan(decibel))
        return mMinimumDecibel;
    return std::min(std::max(decibel, mMinimumDecibel), mMaximumDecibel);
}

void VolumeSlider::Reset()
{
    SetVolume(1.0);
}

void VolumeSlider::SetDecibel(double decibel)
{
    // 20 dB is a factor of ten: -20 dB gives 0.1, 0 dB gives 1.0.
    SetVolume(std::pow(10.0, ClampDecibel(decibel) / 20.0));
}

void VolumeSlider::SetVolume(double amplitude)
{
    if (amplitude == mVolume)
        return;
    mVolume = amplitude;
    emit VolumeChanged(amplitude);
    repaint();
}

double VolumeSlider::Fraction() const
{
    const double range = mMaximumDecibel - mMinimumDecibel;
    if (range <= 0.0)
        return 0.0;
    // The floor keeps log10 away from zero and negative volumes. At the default range, volume 1.0
    // is 0 dB and stands at 60/66, about 0.91.
    const double decibel = ClampDecibel(20.0 * std::log10(std::max(mVolume, 1e-9)));
    return (decibel - mMinimumDecibel) / range;
}

void VolumeSlider::SetFromPosition(const QPoint& pos)
{
    const QRect contents = contentsRect();
    if (contents.height() <= 1)
        return;
    // Both end rows count, hence height minus one: 60 rows above the bottom of 121 is 0.5.
    const double fraction = double(contents.bottom() - pos.y()) / double(contents.height() - 1);
    SetDecibel(mMinimumDecibel + qBound(0.0, fraction, 1.0) * (mMaximumDecibel - mMinimumDecibel));
}

void VolumeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SetFromPosition(event->pos());
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        SetFromPosition(event->pos());
}

void VolumeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect contents = contentsRect();
    const int grooveX = contents.center().x();
    painter.fillRect(QRect(grooveX - 1, contents.top(), 3, contents.height()), QColor(111, 111, 111));
    const int handleY = contents.bottom() - qRound(Fraction() * (contents.height() - 1));
    painter.fillRect(QRect(contents.left(), handleY - 2, contents.width(), 5), QColor(0, 147, 221));
}

}  // namespace QemGui
