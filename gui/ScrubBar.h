// QemGui::ScrubBar: a bar over a frame range with a play position, an in/out
// trim range and a second ("special") in/out range. Setters keep the values
// consistent: 0 <= minimum < maximum, minimum <= position <= maximum,
// minimum <= in < out <= maximum, and the same for the special range.
// Setters are ignored while the user drags the value they would change.
#pragma once

#include "gui/GuiTypes.h"

#include <QFrame>
#include <QPixmap>

namespace QemGui {

class ScrubBar : public QFrame {
    Q_OBJECT
public:
    // 0 off, 1 and 2 the two visible modes.
    enum AreaMode { AreaOff = 0, AreaMode1 = 1, AreaMode2 = 2 };
    Q_ENUM(AreaMode)
    // What the user drags.
    enum Interaction { NoInteraction = 0, DragPosition, DragInpoint, DragOutpoint, DragInOut, DragSpecial };

    explicit ScrubBar(QWidget* parent = nullptr);

    VREL_QUAD GetMinimum() const { return mMinimum; }
    VREL_QUAD GetMaximum() const { return mMaximum; }
    VREL_QUAD GetPosition() const { return mPosition; }
    VREL_QUAD GetInpoint() const { return mInpoint; }
    VREL_QUAD GetOutpoint() const { return mOutpoint; }
    VREL_QUAD GetSpecialIn() const { return mSpecialIn; }
    VREL_QUAD GetSpecialOut() const { return mSpecialOut; }
    AreaMode GetTrimMode() const { return mTrimMode; }
    AreaMode GetSpecialMode() const { return mSpecialMode; }
    int GetInteraction() const { return mInteraction; }

    // x of a frame value in the contents rectangle.
    double FrameToPixel(VREL_QUAD value) const;

public slots:
    void SetTrimMode(AreaMode mode);
    void SetSpecialMode(AreaMode mode);
    void SetMinimum(VREL_QUAD minimum);
    void SetMaximum(VREL_QUAD maximum);
    void SetRange(VREL_QUAD minimum, VREL_QUAD maximum);
    void SetPosition(VREL_QUAD position);
    // With push, an in point at or after the out point pushes the out point
    // to the maximum.
    void SetInpoint(VREL_QUAD inpoint, bool push);
    void SetInpoint(VREL_QUAD inpoint);
    // With push, an out point at or before the in point pushes the in point
    // to the minimum.
    void SetOutpoint(VREL_QUAD outpoint, bool push);
    void SetOutpoint(VREL_QUAD outpoint);
    void SetInOut(VREL_QUAD inpoint, VREL_QUAD outpoint);
    void SetSpecialIn(VREL_QUAD inpoint);
    void SetSpecialOut(VREL_QUAD outpoint);
    void SetSpecialInOut(VREL_QUAD inpoint, VREL_QUAD outpoint);
    // To the nearest of out point, in point and minimum before the position.
    void StepBack();
    // To the nearest of in point, out point and maximum after the position.
    void StepForward();
    void SetInpointFixed(bool fixed);
    void SetOutpointFixed(bool fixed);
    void SetPositionHidden(bool hidden);
    void SetTextHidden(bool hidden);

signals:
    void PositionChanged(VREL_QUAD position);
    void InpointChanged(VREL_QUAD inpoint);
    void OutpointChanged(VREL_QUAD outpoint);
    void InOutChanged(VREL_QUAD inpoint, VREL_QUAD outpoint);
    void SpecialInChanged(VREL_QUAD inpoint);
    void SpecialOutChanged(VREL_QUAD outpoint);
    void SpecialInOutChanged(VREL_QUAD inpoint, VREL_QUAD outpoint);
    void BeginPositionMoving();
    void BeginInpointMoving();
    void BeginOutpointMoving();
    void BeginInOutMoving();
    void BeginSpecialInMoving();
    void BeginSpecialOutMoving();
    void BeginSpecialInOutMoving();
    void EndPositionMoving();
    void EndInpointMoving();
    void EndOutpointMoving();
    void EndInOutMoving();
    void EndSpecialInMoving();
    void EndSpecialOutMoving();
    void EndSpecialInOutMoving();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Normalise();
    void UpdateHeight();
    void MovePosition(VREL_QUAD position);
    VREL_QUAD PixelToFrame(int x) const;

    AreaMode mTrimMode = AreaOff;
    AreaMode mSpecialMode = AreaOff;
    int mInteraction = NoInteraction;
    VREL_QUAD mMinimum = 0;
    VREL_QUAD mMaximum = 1;
    VREL_QUAD mInpoint = 0;
    VREL_QUAD mOutpoint = 1;
    VREL_QUAD mSpecialIn = 0;
    VREL_QUAD mSpecialOut = 1;
    VREL_QUAD mPosition = 0;
    QPixmap mPositionMarker;
    bool mInpointFixed = false;
    bool mOutpointFixed = false;
    bool mPositionHidden = false;
    bool mTextHidden = false;
};

}  // namespace QemGui
