// QemGui::StylableSlider: a slider whose wheel and key steps depend on the
// modifiers (Alt huge, Ctrl coarse, Shift fine, else normal), that returns to
// its default value on a double click and reports every mouse release.
#pragma once

#include <QSlider>

namespace QemGui {

class StylableSlider : public QSlider {
    Q_OBJECT
public:
    explicit StylableSlider(QWidget* parent = nullptr);
    explicit StylableSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    int GetDefaultValue() const { return mDefaultValue; }
    void SetDefaultValue(int value) { mDefaultValue = value; }
    // Fine (Shift, Increment, Decrement), normal, coarse (Ctrl), huge (Alt).
    void SetSteps(int fine, int normal, int coarse, int huge);
    // The step that the modifiers select.
    int StepFor(Qt::KeyboardModifiers modifiers) const;

public slots:
    // Value plus / minus the fine step, clamped to the range.
    void Increment();
    void Decrement();

signals:
    // Every mouse button release over the slider.
    void SignalSliderReleased();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetClamped(long long value);

    int mDefaultValue = 0;
    int mFineStep = 1;
    int mNormalStep = 10;
    int mCoarseStep = 100;
    int mHugeStep = 1000;
};

}  // namespace QemGui
