// bc::ViewGLWidget: the OpenGL view that shows every channel as a tile in a
// grid. It follows the channel manager's list (tiles are added and removed
// by its signals) and keeps the tiles sorted by channel address, arranges
// them in rows of the preset's number of tiles per row (each tile 10:14),
// paints when something new is to be shown, refreshes every channel's information every 500 ms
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
// of all tiles in one batch. It paints only when a visible tile shows
// something new (a picture, a level, a text, the pulse of an active border)
// or the display itself changed: new pictures as the paint schedule
// decides (every picture of every channel shown where the CPUs keep up),
// other changes at most every 40 ms. A picture's arrival wakes the display:
// the texture uploader's publication into a tile's textures tells it (no
// poll). Each tile counts the distinct pictures it drew. While no tile is
// shown the display's timers stop: it does nothing until a tile comes.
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
#include "broadcast/view/ViewPaintSchedule.h"
#include "broadcast/view/ViewTextLayer.h"

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace qemos {
class PreciseTimer;
}

namespace bc {

class PictureProgram;
class ViewChannelInfo;
class ViewPictureWakeup;

class ViewGLWidget : public QGLWidget {
    Q_OBJECT

public:
    using ItemPtr = std::shared_ptr<ViewGLWidgetItem>;

    // New pictures wake the display as they arrive; the animation timer
    // looks for other changes every AnimationIntervalMs while tiles are
    // shown. When to paint is the paint schedule's decision
    // (ViewPaintSchedule): a new picture before the channel's next one can
    // come, at the rate of the fastest channel shown, up to the display's
    // refresh.
    enum : int { FrameRateIntervalMs = 1000, AnimationIntervalMs = 25, ChannelInfoIntervalMs = 500 };
    // How long a paint waits at most for the upload of the frames decoded
    // before it (the pass of a few channels takes a fraction of this).
    static constexpr int kUploadWaitUs = 1500;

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
    // Paints made by the schedule, and animation ticks that found nothing
    // to paint (for checks).
    int GetPaintedTicks() const { return mPaintedTicks; }
    int GetSkippedTicks() const { return mSkippedTicks; }
    // The distinct pictures the channel's tile has drawn since it was made,
    // and those a newer picture replaced before a paint (0 for a channel
    // without tile).
    std::int64_t GetPicturesShown(const std::shared_ptr<ViewChannelInfo>& channel) const;
    std::int64_t GetPicturesPassedOver(const std::shared_ptr<ViewChannelInfo>& channel) const;
    const ViewPaintSchedule& GetSchedule() const { return mSchedule; }
    // The wake-ups of arrived pictures the display took (for checks).
    int GetPictureWakeups() const { return mPictureWakeups; }
    // Milliseconds on the steady clock the pools stamp their pictures with.
    static double Now();

signals:
    void SignalChangeSliderValue(int steps);

public slots:
    void SlotAdd(std::shared_ptr<bc::ViewChannelInfo> channel);
    void SlotRemove(std::shared_ptr<bc::ViewChannelInfo> channel);

private slots:
    void SlotAnimate();
    // New pictures arrived (the uploader published into a tile's textures):
    // the schedule learns of them, and the paint is made or timed.
    void SlotPicturesArrived();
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
    // The channel's tile (null when it has none).
    const ViewGLWidgetItem* TileOf(const std::shared_ptr<ViewChannelInfo>& channel) const;
    // Draws the meters' runs over the segment pattern.
    void DrawMeters();
    // Draws the visible tiles' close buttons where the view customises its
    // channels: blended, one draw for the buttons not hovered and one for
    // the hovered one, each with its texture.
    void DrawCloseButtons(const QList<ItemPtr>& visible);
    void MakeMeterPattern();
    // Paints when the schedule says a paint is due, else sets the timer for
    // the time it is due.
    void PaintWhenDue();
    // The display's refresh period in milliseconds, as a fraction (16.667
    // at 60 Hz).
    double RefreshIntervalMs() const;
    // Tells the schedule of the visible tiles' newest pictures.
    void TakeArrivals();
    // The visible tiles' textures wake the display; the others do not.
    void WatchVisibleTextures();
    // The timers run while tiles are shown.
    void UpdateTimers();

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
    ViewPaintSchedule mSchedule;
    QTimer mPaintDue;
    std::unique_ptr<qemos::PreciseTimer> mpDueTimer;
    std::unique_ptr<QSocketNotifier> mpDueNotifier;
    bool mDueArmed = false;
    // What the textures' publications tell; it posts one wake-up to the GUI
    // thread at a time.
    std::shared_ptr<ViewPictureWakeup> mpWakeup;
    int mPictureWakeups = 0;
    int mFrameCount = 0;
    int mFps = 0;
    QTimer mFrameRateTimer;
    QTimer mAnimationTimer;
    QTimer mChannelInfoTimer;
    QFont mTextFont;
    QFont mFrameRateFont;
};

}  // namespace bc
