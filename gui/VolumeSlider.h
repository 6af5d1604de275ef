// QemGui::SliderBase and QemGui::VolumeSlider: a volume control whose value
// is an amplitude (1.0 = full scale) set directly or in dB within the
// slider's dB range. QemGui::VolumeLabel is the set's plain label widget
// beside a slider.
#pragma once

#include <QWidget>

namespace QemGui {

class SliderBase : public QWidget {
    Q_OBJECT
public:
    explicit SliderBase(QWidget* parent = nullptr) : QWidget(parent) {}

public slots:
    // Returns the slider to its default; the base has none.
    virtual void Reset() {}
};

class VolumeSlider : public SliderBase {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget* parent = nullptr);

    double GetVolume() const { return mVolume; }
    double GetMinimumDecibel() const { return mMinimumDecibel; }
    double GetMaximumDecibel() const { return mMaximumDecibel; }
    void SetDecibelRange(double minimumDecibel, double maximumDecibel);

    QSize sizeHint() const override;

public slots:
    // Back to full scale (0 dB).
    void Reset() override;
    void SetDecibel(double decibel);
    void SetVolume(double amplitude);

signals:
    void VolumeChanged(double amplitude);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double ClampDecibel(double decibel) const;
    // Fraction of the dB range that a volume stands at.
    double Fraction() const;
    void SetFromPosition(const QPoint& pos);

    double mMinimumDecibel = -60.0;
    double mMaximumDecibel = 6.0;
    double mVolume = 1.0;
};

class VolumeLabel : public QWidget {
    Q_OBJECT
public:
    explicit VolumeLabel(QWidget* parent = nullptr) : QWidget(parent) {}
};

}  // namespace QemGui
