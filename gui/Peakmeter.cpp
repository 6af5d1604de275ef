/*
 * Draws a segmented level meter from two amplitudes, the volume and a held peak. Levels in dB are
 * first turned into amplitudes, so both forms meet in SetVolume and SetPeakVolume, which drop
 * unchanged values, emit a signal and repaint only the band between the old and new level. A
 * volume at or above the peak pulls the peak up with it, and the fall timer later lowers the peak
 * through the same setter.
 */
#include "gui/Peakmeter.h"

#include <QPainter>

#include <cmath>

namespace QemGui {

QColor PeakmeterSegmentColor(int zone, bool lit)
{
    switch (zone) {
    case 2:
        return lit ? QColor(255, 0, 0) : QColor(76, 76, 76);
    case 1:
        return lit ? QColor(236, 117, 0) : QColor(97, 97, 97);
    default:
        return lit ? QColor(12, 152, 222) : QColor(119, 119, 119);
    }
}

int PeakmeterZone(double decibel)
{
    if (decibel >= -9.0)
        return 2;
    if (decibel >= -18.0)
        return 1;
    return 0;
}

PeakmeterWidget::PeakmeterWidget(QWidget* parent) : QWidget(parent)
{
    mFallTimer.setInterval(40);
    connect(&mFallTimer, SIGNAL(timeout()), this, SLOT(PeakFall()));
}

void PeakmeterWidget::SetDecibelRange(double minimumDecibel, double maximumDecibel)
{
    mConverter.SetRange(minimumDecibel, maximumDecibel);
    update();
}

void PeakmeterWidget::SetSegments(int height, int gap)
{
    // A height of at least 1 keeps the pitch above 0; the pitch is a divisor in RepaintBand and
    // the loop step in paintEvent.
    mSegmentHeight = qMax(1, height);
    mSegmentGap = qMax(0, gap);
    update();
}

QSize PeakmeterWidget::sizeHint() const
{
    return QSize(8, 120);
}

void PeakmeterWidget::Reset()
{
    // mFall may keep its value here: the next rise of the peak zeroes it, and a running timer
    // stops itself on its next tick.
    mVolume = 0.0;
    mPeak = 0.0;
    update();
}

void PeakmeterWidget::SetDecibel(double decibel)
{
    SetVolume(std::pow(10.0, mConverter.ClampDecibel(decibel) / 20.0));
}

void PeakmeterWidget::SetPeakDecibel(double decibel)
{
    SetPeakVolume(std::pow(10.0, mConverter.ClampDecibel(decibel) / 20.0));
}

void PeakmeterWidget::SetVolume(double amplitude)
{
    // The volume is an amplitude, never below 0.
    if (!(amplitude > 0.0))
        amplitude = 0.0;
    if (amplitude == mVolume)
        return;
    const double old = mVolume;
    mVolume = amplitude;
    emit VolumeChanged(amplitude);
    if (!(mPeak > mVolume))
        SetPeakVolume(amplitude);
    RepaintBand(old, amplitude);
}

void PeakmeterWidget::SetPeakVolume(double amplitude)
{
    // The negated test also turns NaN into 0.
    if (!(amplitude > 0.0))
        amplitude = 0.0;
    if (amplitude == mPeak)
        return;
    if (amplitude > mPeak)
        mFall = 0.0;
    const double old = mPeak;
    mPeak = amplitude;
    emit PeakVolumeChanged(amplitude);
    if (!mFallTimer.isActive())
        mFallTimer.start();
    RepaintBand(old, amplitude);
}

void PeakmeterWidget::PeakFall()
{
    // With a step of 0.002 a peak of 0.5 becomes 0.5, 0.498, 0.494, 0.488 on successive ticks, so
    // the fall speeds up until a new rise.
    const double peak = mPeak - mFall;
    mFall += mFallStep;
    // SetPeakVolume restarts the timer when it changes the peak to 0; the tick after that finds 0
    // unchanged and leaves the timer stopped.
    if (!(peak > 0.0))
        mFallTimer.stop();
    SetPeakVolume(peak);
}

int PeakmeterWidget::LevelY(double amplitude) const
{
    const QRect contents = contentsRect();
    const double fraction = mConverter.MeterFraction(mConverter.MeterValue(amplitude));
    return contents.bottom() + 1 - qRound(contents.height() * fraction);
}

void PeakmeterWidget::RepaintBand(double a, double b)
{
    const int ya = LevelY(a);
    const int yb = LevelY(b);
    const int pitch = mSegmentHeight + mSegmentGap;
    // The band is widened to multiples of the pitch: with pitch 4, levels at y 50 and 61 give 48
    // to 64.
    const int top = pitch * ((qMin(ya, yb) - 1) / pitch);
    const int bottom = pitch * ((qMax(ya, yb) + 1) / pitch + 1);
    update(QRect(QPoint(0, top), QPoint(width() - 1, bottom)));
}

void PeakmeterWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect contents = contentsRect();
    const int pitch = mSegmentHeight + mSegmentGap;
    const int volumeY = LevelY(mVolume);
    const int peakY = LevelY(mPeak);
    const double bottomValue = std::pow(QemCore::VolumeConverter::MeterBase, mConverter.GetMinimumDecibel() / 20.0);
    const double topValue = std::pow(QemCore::VolumeConverter::MeterBase, mConverter.GetMaximumDecibel() / 20.0);
    for (int bottom = contents.bottom(); bottom - mSegmentHeight + 1 >= contents.top(); bottom -= pitch) {
        const int top = bottom - mSegmentHeight + 1;
        // The segment's level: its centre read back through the meter scale.
        const double fraction = double(contents.bottom() + 1 - (top + bottom) / 2) / qMax(1, contents.height());
        const double value = bottomValue + fraction * (topValue - bottomValue);
        const double decibel =
            value > 0.0 ? 20.0 * std::log(value) / std::log(QemCore::VolumeConverter::MeterBase) : -1e9;
        // With volumeY at 60, a segment starting at 61 is lit and one covering 57 to 59 is not. A
        // peak at 60 falls in the gap below that second segment and lights it.
        const bool lit = top >= volumeY || (mPeak > 0.0 && peakY >= top && peakY <= bottom + mSegmentGap);
        painter.fillRect(QRect(contents.left(), top, contents.width(), mSegmentHeight),
                         PeakmeterSegmentColor(PeakmeterZone(decibel), lit));
    }
}

}  // namespace QemGui
