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
// other changes at most every 40 ms. Each tile counts the distinct
// pictures it drew.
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

// When the display paints, decided from what it sees on a clock of
// milliseconds: the new pictures of each visible channel (found by the
// display's polls, with the picture's sequence number), other changes of
// what it shows (texts, levels, the border's pulse) and changes of the
// display itself (layout, size, tiles).
//
// A picture is shown when a paint follows it before the channel's next
// picture replaces it. Each channel's picture interval is measured over its
// last sightings: the time from the oldest to the newest divided by the
// pictures between them (by their sequence numbers, so a poll that missed a
// picture does not count it as a longer interval, and a late poll's error
// is spread over many pictures); a pause of the stream starts the
// measurement again. A new picture is painted as soon as it is seen,
// but paints that show pictures are at least the picture spacing apart:
// the fastest channel's interval less a guard for the pictures' jitter, and
// never less than the display's refresh period. Any channel's interval then
// holds a paint, so every picture of every channel is shown while the
// paints keep up, and the display paints at about the rate of the fastest
// channel shown, not of all channels' pictures together. Other changes are
// painted at most every SlowIntervalMs; nothing is painted while nothing
// changed.
class ViewPaintSchedule {
public:
    enum : int {
        // Sightings of new pictures kept per channel: its interval is the
        // time from the oldest to the newest over the pictures between.
        Sightings = 12,
        // Sightings a channel needs before its interval counts.
        MinSightings = 4,
        // Other changes wait at most this long after the last paint.
        SlowIntervalMs = 40
    };
    // How much sooner than the fastest channel's interval the next paint
    // may come: the jitter of the pictures' arrival (decode, upload pass)
    // and of their measured interval.
    static constexpr double kGuardMs = 7.0;

    explicit ViewPaintSchedule(double refreshMs = 16.0) : mRefresh(refreshMs) {}

    // The display's refresh period: paints are at least this far apart.
    void SetRefreshInterval(double ms) { mRefresh = ms; }
    double RefreshInterval() const { return mRefresh; }

    // The channel key's newest picture, of the given sequence number, was
    // seen at now; a sequence seen before changes nothing.
    void PictureSeen(std::uint64_t key, std::int64_t sequence, double now);
    // The channel is no longer shown (removed or scrolled away).
    void Forget(std::uint64_t key);
    // Something else the display shows changed at now.
    void OtherChange(double now);
    // The display itself changed: paint as soon as the refresh allows.
    void Urgent() { mUrgent = true; }
    // When the next paint is due; infinity while nothing waits.
    double DueAt() const;
    bool IsDue(double now) const { return now >= DueAt(); }
    // A paint was made at now: it showed everything that waited.
    void Painted(double now);

    // The measured picture interval of a channel (0 while unknown), and the
    // spacing of paints that show pictures.
    double IntervalOf(std::uint64_t key) const;
    double PictureSpacing() const;

private:
    struct Channel {
        std::uint64_t key = 0;
        double lastSeen = -1.0;
        std::int64_t lastSequence = 0;
        bool waiting = false;
        // The last sightings (time, sequence), oldest first from `first`.
        double seenAt[Sightings] = {};
        std::int64_t sequences[Sightings] = {};
        int count = 0;
        int first = 0;
        double interval = 0.0;  // 0 while unknown
    };
    Channel* Find(std::uint64_t key);
    const Channel* Find(std::uint64_t key) const;

    std::vector<Channel> mChannels;
    double mRefresh;
    double mLastPaint = -1.0e18;
    bool mUrgent = false;
    bool mOtherWaiting = false;
    double mOtherSince = 0.0;
};

class ViewGLWidget : public QGLWidget {
    Q_OBJECT

public:
    using ItemPtr = std::shared_ptr<ViewGLWidgetItem>;

    // The poll timer looks for new pictures of the visible tiles every
    // PollIntervalMs; the animation timer looks for other changes every
    // AnimationIntervalMs. When to paint is the paint schedule's decision
    // (ViewPaintSchedule): a new picture soon after it is seen, at the rate
    // of the fastest channel shown, up to the display's refresh.
    enum : int {
        FrameRateIntervalMs = 1000,
        AnimationIntervalMs = 25,
        PollIntervalMs = 4,
        ChannelInfoIntervalMs = 500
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
    // Paints made by the schedule, and animation ticks that found nothing
    // to paint (for checks).
    int GetPaintedTicks() const { return mPaintedTicks; }
    int GetSkippedTicks() const { return mSkippedTicks; }
    // The distinct pictures the channel's tile has drawn since it was made
    // (0 for a channel without tile).
    std::int64_t GetPicturesShown(const std::shared_ptr<ViewChannelInfo>& channel) const;
    const ViewPaintSchedule& GetSchedule() const { return mSchedule; }

signals:
    void SignalChangeSliderValue(int steps);

public slots:
    void SlotAdd(std::shared_ptr<bc::ViewChannelInfo> channel);
    void SlotRemove(std::shared_ptr<bc::ViewChannelInfo> channel);

private slots:
    void SlotAnimate();
    void SlotPoll();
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
    // Milliseconds on the display's own steady clock.
    double Now() const;
    // Paints when the schedule says a paint is due, else sets the timer for
    // the time it is due.
    void PaintWhenDue();
    // The display's refresh period in milliseconds (16 at 60 Hz).
    double RefreshIntervalMs() const;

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
    QElapsedTimer mClock;
    QTimer mPaintDue;
    QTimer mPollTimer;
    int mFrameCount = 0;
    int mFps = 0;
    QTimer mFrameRateTimer;
    QTimer mAnimationTimer;
    QTimer mChannelInfoTimer;
    QFont mTextFont;
    QFont mFrameRateFont;
};

}  // namespace bc
