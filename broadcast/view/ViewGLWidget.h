// bc::ViewGLWidget: the OpenGL view that shows every channel as a tile in a
// grid. It follows the channel manager's list (tiles are added and removed
// by its signals) and keeps the tiles sorted by channel address, arranges
// them in rows of the preset's number of tiles per row (each tile 10:14),
// repaints every 25 ms, refreshes every channel's information every 500 ms
// and counts its frame rate every second. Its width follows its scroll
// area; it sets its own height to the height of its rows.
//
// Its context shares with the stream manager's hidden GL widget, so the
// textures that the texture uploader fills are drawn here. Fixed-function
// state, display lists, textures and vertex arrays; on OpenGL 2.0 and later
// also the picture program, which draws planar pictures as they come.
//
// A paint draws the tiles that are visible (the display sits in a scroll
// area) in passes, each with its state set once (see the tile), the texts
// of all tiles in one batch; the animation timer repaints only when a
// visible tile shows something new (a picture, a level, a text, the pulse
// of an active border) or the display itself changed.
//
// A double click on a tile chooses that channel for listening: the stream
// manager's audio output plays it, and the tile marks it.
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QGLWidget>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewTextLayer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bc {

class PictureProgram;
class ViewChannelInfo;

class ViewGLWidget : public QGLWidget {
    Q_OBJECT

public:
    using ItemPtr = std::shared_ptr<ViewGLWidgetItem>;

    // The animation timer asks every AnimationIntervalMs whether to paint;
    // paints follow each other at least MinPaintIntervalMs apart (a paint
    // asked for sooner is made then), which shows every picture of channels
    // at 25 frames a second without painting more often than that needs.
    enum : int {
        FrameRateIntervalMs = 1000,
        AnimationIntervalMs = 25,
        ChannelInfoIntervalMs = 500,
        MinPaintIntervalMs = 35
    };

    // shareWidget: the stream manager's hidden GL widget.
    ViewGLWidget(QWidget* parent, const QGLWidget* shareWidget);
    ~ViewGLWidget() override;

    // Arranges the tiles (see the header comment); a layout made outside a
    // paint is made once more at the next paint.
    void DoLayout();
    // The first tile in list order that contains the point.
    ItemPtr GetItemAt(const QPointF& point) const;
    // Selects the tiles that contain the point and deselects the others; the
    // last one that contains it.
    ItemPtr SelectItemAt(const QPointF& point);
    // Makes the channel of the tile at the point the one heard, or, when it
    // is heard already, silences the sound; false when no tile is there.
    bool ToggleListeningAt(const QPointF& point);

    const QList<ItemPtr>& GetItems() const { return mItems; }
    int GetFps() const { return mFps; }
    int GetFrameCount() const { return mFrameCount; }
    // The font of the timecode: the widget's font without kerning.
    const QFont& GetTextFont() const { return mTextFont; }
    // The part of the display a paint draws: what its scroll area shows.
    QRect PaintedRect() const;
    // Whether planar pictures can be drawn (the picture program exists).
    bool CanDrawPlanar() const;
    // Whether the animation timer's next tick paints: a visible tile shows
    // something new, or the display changed.
    bool NeedsPaint() const;
    // Paints made by the animation timer and ticks it left out (for checks).
    int GetPaintedTicks() const { return mPaintedTicks; }
    int GetSkippedTicks() const { return mSkippedTicks; }

signals:
    void SignalChangeSliderValue(int steps);

public slots:
    void SlotAdd(std::shared_ptr<bc::ViewChannelInfo> channel);
    void SlotRemove(std::shared_ptr<bc::ViewChannelInfo> channel);

private slots:
    void SlotAnimate();
    void SlotUpdateFps();
    void SlotUpdateChannelInfo();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    // A double click with the left button on a tile chooses its channel for
    // listening (a second one on the same tile silences it).
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Draws the meters' runs over the segment pattern.
    void DrawMeters();
    // Draws the visible tiles' close buttons where the view customises its
    // channels: blended, one draw for the buttons not hovered and one for
    // the hovered one, each with its texture.
    void DrawCloseButtons(const QList<ItemPtr>& visible);
    void MakeMeterPattern();

    QList<ItemPtr> mItems;
    ViewTextLayer mTexts;
    ViewQuadBatch mMeters;
    ViewShapeBatch mQuads;
    ViewShapeBatch mLines;
    ViewShapeBatch mVeils;
    std::unique_ptr<PictureProgram> mpPictureProgram;
    std::uint32_t mMeterPattern = 0;
    // The close button's textures (not hovered, hovered; 0 when its image
    // does not load) and the quads queued for each: x, y, s, t per vertex.
    std::uint32_t mCloseTextures[2] = {0, 0};
    std::vector<float> mCloseQuads[2];
    bool mRelayoutPending = false;
    bool mPainting = false;
    // Something outside the tiles changed (layout, size, tiles added or
    // removed): the next tick paints.
    bool mDirty = true;
    int mPaintedTicks = 0;
    int mSkippedTicks = 0;
    QElapsedTimer mSinceTimedPaint;
    QTimer mPaintDue;
    int mFrameCount = 0;
    int mFps = 0;
    QTimer mFrameRateTimer;
    QTimer mAnimationTimer;
    QTimer mChannelInfoTimer;
    QFont mTextFont;
    QFont mFrameRateFont;
};

}  // namespace bc
