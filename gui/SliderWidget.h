// QemGui::SliderWidget: the set's designer-configurable slider with a value
// and two handle positions (X and Y). The value steps by the normal step;
// the positions keep minimum <= X < maximum and minimum <= Y <= maximum.
#pragma once

#include "gui/GuiTypes.h"

#include <QAbstractSlider>

namespace QemGui {

// Keeps its own range, value and steps beside those of QAbstractSlider, so the inherited value(),
// minimum() and maximum() do not reflect them. From the base it uses hasTracking(), which decides
// whether SetValue emits at once or leaves the change pending.
class SliderWidget : public QAbstractSlider {
    Q_OBJECT
public:
    enum SliderViewType { ViewHorizontal = 0, ViewVertical = 1 };
    // Makes the enum names known to the meta-object system, so that a property editor can offer
    // them by name.
    Q_ENUM(SliderViewType)
    // One value, or a range between the X and Y handles.
    enum SliderMode { ModeValue = 0, ModeRange = 1 };
    Q_ENUM(SliderMode)
    enum SliderColor { ColorNone = 0, ColorBlue, ColorGrey, ColorWhite, ColorBlack, ColorRed, ColorGreen };
    // ColorNone means no choice: paintEvent then uses its default colour, or no gradient.
    Q_ENUM(SliderColor)

    Q_PROPERTY(SliderViewType sliderViewType READ GetViewType WRITE SetViewType)
    Q_PROPERTY(SliderMode sliderMode READ GetMode WRITE SetMode)
    Q_PROPERTY(bool sliderBackgroundMoveable READ IsBackgroundMoveable WRITE SetBackgroundMoveable)
    Q_PROPERTY(bool sliderLineSymmetry READ HasLineSymmetry WRITE SetLineSymmetry)
    Q_PROPERTY(int sliderMinValue READ GetMinValue WRITE SetMinValue)
    Q_PROPERTY(int sliderMaxValue READ GetMaxValue WRITE SetMaxValue)
    Q_PROPERTY(int sliderValue READ GetValue WRITE SetValue)
    Q_PROPERTY(int sliderDefaultValue READ GetDefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(int sliderStepSlow READ GetStepSlow WRITE SetStepSlow)
    Q_PROPERTY(int sliderStepNormal READ GetStepNormal WRITE SetStepNormal)
    Q_PROPERTY(int sliderStepFast READ GetStepFast WRITE SetStepFast)
    Q_PROPERTY(SliderColor sliderColorTop READ GetColorTop WRITE SetColorTop)
    Q_PROPERTY(SliderColor sliderColorBottom READ GetColorBottom WRITE SetColorBottom)
    Q_PROPERTY(SliderColor sliderGradientStartColor READ GetGradientStartColor WRITE SetGradientStartColor)
    Q_PROPERTY(SliderColor sliderGradientEndColor READ GetGradientEndColor WRITE SetGradientEndColor)

    explicit SliderWidget(QWidget* parent = nullptr);

    SliderViewType GetViewType() const { return mViewType; }
    void SetViewType(SliderViewType type);
    SliderMode GetMode() const { return mMode; }
    void SetMode(SliderMode mode);
    bool IsBackgroundMoveable() const { return mBackgroundMoveable; }
    void SetBackgroundMoveable(bool moveable) { mBackgroundMoveable = moveable; }
    bool HasLineSymmetry() const { return mLineSymmetry; }
    void SetLineSymmetry(bool symmetry);
    int GetMinValue() const { return mMinimum; }
    void SetMinValue(int minimum);
    int GetMaxValue() const { return mMaximum; }
    void SetMaxValue(int maximum);
    // Loses nothing in the cast, since SetValue stores whole numbers only.
    int GetValue() const { return int(mValue); }
    int GetDefaultValue() const { return mDefaultValue; }
    // Stored unchecked; the double click clamps it to the range in force at that moment.
    void SetDefaultValue(int value) { mDefaultValue = value; }
    int GetStepSlow() const { return mStepSlow; }
    void SetStepSlow(int step) { mStepSlow = step; }
    int GetStepNormal() const { return mStep; }
    void SetStepNormal(int step) { mStep = step; }
    int GetStepFast() const { return mStepFast; }
    void SetStepFast(int step) { mStepFast = step; }
    SliderColor GetColorTop() const { return mColorTop; }
    void SetColorTop(SliderColor color);
    SliderColor GetColorBottom() const { return mColorBottom; }
    void SetColorBottom(SliderColor color);
    SliderColor GetGradientStartColor() const { return mGradientStart; }
    void SetGradientStartColor(SliderColor color);
    SliderColor GetGradientEndColor() const { return mGradientEnd; }
    void SetGradientEndColor(SliderColor color);

    VREL_QUAD GetPositionX() const { return mPositionX; }
    VREL_QUAD GetPositionY() const { return mPositionY; }
    // True between a SetValue made with tracking off and the emission of its ValueChanged signals.
    bool HasPendingChange() const { return mPendingChange; }

    QSize sizeHint() const override;

public slots:
    void UpdateSlider(int position);
    // NaN goes to the minimum; other positions are cut to whole numbers and handled by the int
    // overload.
    void UpdateSlider(double position);
    void SetPositionX(VREL_QUAD position);
    void SetPositionY(VREL_QUAD position);
    // Emits ValueChanged and PositionChanged only for a new value, and only while tracking is on.
    void SetValue(int value);
    // Moves by the normal step and stops at the maximum.
    void Increment();
    void Decrement();

signals:
    // Sent on a left press and on each drag move, even with tracking off or an unchanged value, so
    // a view can follow the drag. The double overload carries the value divided by 100.
    void UpdateView(int value);
    void UpdateView(double value);
    // Carries the normalised position, and is sent only when a position setter has changed it.
    void PositionChangedX(VREL_QUAD position);
    void PositionChangedY(VREL_QUAD position);
    // Carries the slider's value, not the X or Y position.
    void PositionChanged(int value);
    void ValueChanged(int value);
    void ValueChanged(VREL_QUAD value);
    void ValueChanged(double value);
    void SliderPressed();
    void SliderMoved();
    void SliderReleased();
    // Sent for every move event that arrives, with or without a drag.
    void MouseMoved();
    void MouseReleased();
    // Sent after each wheel event, even when the value already stood at the end of the range.
    void WheelChanged();
    void KeyPressed();
    void DoubleClick();
    void DoubleClick(double value);
    void DoubleClick(QString& text);
    void DoubleClick(int value);
    // Sent by each call of the minimum and maximum setters, whether or not anything changed.
    void ValuesChanged(int minimum, int maximum, int value, int positionX, int positionY);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Has to follow each write to the range or to a position, as it alone upholds their limits.
    void NormalisePositions();
    void EmitValues();
    // The value under a widget coordinate, rounded to the nearest whole number.
    int ValueAt(const QPoint& pos) const;
    // Takes long long so that negating or scaling an int step cannot overflow.
    void StepBy(long long step);

    SliderViewType mViewType = ViewHorizontal;
    SliderMode mMode = ModeValue;
    bool mBackgroundMoveable = false;
    bool mLineSymmetry = false;
    int mMinimum = 0;
    int mMaximum = 100;
    // A double, so that dividing by 100 for the signals keeps the fraction.
    double mValue = 0.0;
    int mDefaultValue = 0;
    // Wheel step with Shift held.
    int mStepSlow = 1;
    // Step of the arrow keys and of the wheel without Shift or Ctrl.
    int mStep = 10;
    // Wheel step with Ctrl held and Shift not.
    int mStepFast = 100;
    SliderColor mColorTop = ColorBlue;
    SliderColor mColorBottom = ColorGrey;
    SliderColor mGradientStart = ColorNone;
    SliderColor mGradientEnd = ColorNone;
    VREL_QUAD mPositionX = 0;
    VREL_QUAD mPositionY = 0;
    // Set by SetValue while tracking is off; cleared once the change has been emitted.
    bool mPendingChange = false;
    // True from a left press until the left button is released.
    bool mDragging = false;
};

}  // namespace QemGui
