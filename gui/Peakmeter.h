// QemGui::PeakmeterWidget: a vertical segmented audio level meter with a
// falling peak hold. Levels come as amplitudes (1.0 = full scale) or in dB
// within the meter's dB range. QemGui::PeakmeterLabel is the set's plain
// label widget beside a meter.
#pragma once

#include "qemcore/VolumeConverter.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace QemGui {

// Segment colour of a meter zone (2 loudest, 1, 0 quietest; any other zone
// counts as 0), lit or unlit. Meters use zone 2 at or above -9 dB, zone 1 at
// or above -18 dB and zone 0 below.
QColor PeakmeterSegmentColor(int zone, bool lit);
// The zone of a segment at a level in dB.
int PeakmeterZone(double decibel);

class PeakmeterWidget : public QWidget {
    Q_OBJECT
public:
    explicit PeakmeterWidget(QWidget* parent = nullptr);

    double GetVolume() const { return mVolume; }
    double GetPeak() const { return mPeak; }
    const QemCore::VolumeConverter& GetConverter() const { return mConverter; }

    void SetDecibelRange(double minimumDecibel, double maximumDecibel);
    void SetSegments(int height, int gap);
    // The peak falls by 0, step, 2 x step, ... per tick of the fall timer.
    void SetFallStep(double step) { mFallStep = step; }
    void SetFallInterval(int milliseconds) { mFallTimer.setInterval(milliseconds); }

    QSize sizeHint() const override;

public slots:
    // Volume and peak become 0 without signals.
    void Reset();
    void SetDecibel(double decibel);
    void SetVolume(double amplitude);
    void SetPeakDecibel(double decibel);
    void SetPeakVolume(double amplitude);

signals:
    void VolumeChanged(double amplitude);
    void PeakVolumeChanged(double amplitude);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void PeakFall();

private:
    // y of an amplitude's level within the contents rectangle.
    int LevelY(double amplitude) const;
    // Repaints whole segments between two levels.
    void RepaintBand(double a, double b);

    QemCore::VolumeConverter mConverter{-60.0, 0.0};
    double mVolume = 0.0;
    double mPeak = 0.0;
    int mSegmentHeight = 3;
    int mSegmentGap = 1;
    double mFall = 0.0;
    double mFallStep = 0.002;
    QTimer mFallTimer;
};

class PeakmeterLabel : public QWidget {
    Q_OBJECT
public:
    explicit PeakmeterLabel(QWidget* parent = nullptr) : QWidget(parent) {}
};

}  // namespace QemGui
