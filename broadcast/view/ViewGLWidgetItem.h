// bc::ViewGLWidgetItem: one channel's tile in the GL multi-channel display.
// A dark panel with a header of channel texts, the channel's live picture in
// a 16:9 area, eight audio level bars on each side of the picture, the
// timecode below it, the clip name in the picture's lower right corner, a
// border that pulses in the colour of the channel's operation while the
// channel is active, a close button in the customized channel mode and a red
// debug overlay (sync, server time, storage figures).
//
// The picture and the levels come through pool consumers from the stream
// manager, fetched at the first paint in use; everything else is read from
// the channel at every paint. The picture is the part of its texture that
// the frame covers (a BGRA texture, or a planar one drawn through the
// display's picture program); a picture that cannot be shown (too large for
// the decoder's pool or for the display's textures) shows its size and the
// reason instead. A channel in use whose stream delivers no pictures shows
// "NO PICTURE" and the reason over its last picture, dimmed, inside a red
// border; a channel without its state shows "OFFLINE" and why its engine
// gave none (refused, not reached, no answer in time). A channel whose
// pictures come but are not live says so on the same band, over its
// picture (not dimmed), inside the red border: "SLOW: n OF 25 A SECOND"
// while they come at under three quarters of the stream's rate, "n S
// BEHIND LIVE" while the picture lags the channel by more than a second of
// the channel's own time. A channel that stands (its header says so: stop,
// pause, a still) says none of them for want of pictures (the decoder and
// the channel know it from its state). The tile chosen for listening has a
// green frame around its picture.
//
// The display paints all tiles in passes, each with its GL state set once:
// panels (background, border, group bar), pictures, meters (one batch of
// textured runs of segments), texts (the display's text layer), close
// buttons (the display's, one batch per texture, at the tiles' close-button
// rectangles), then the debug overlay's texts. The meters' segment thresholds
// are computed once per layout.
//
// The tile's levels are on a -1000 dB .. 0 dB scale (its volume converter).
// GUI thread only; GL objects live in the display's sharing group.
#pragma once

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewTextLayer.h"
#include "qemcore/VolumeConverter.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTime>

#include <cstdint>
#include <memory>
#include <vector>

namespace bc {

class PictureProgram;
class ViewChannelInfo;
class ViewClientInterface;
class ViewGLWidget;

// Flat shapes (quads or lines) with a colour each, drawn in one call.
struct ViewShapeBatch {
    std::vector<float> vertices;        // x, y per vertex
    std::vector<std::uint8_t> colours;  // r, g, b, a per vertex
    void Quad(double left, double top, double right, double bottom, const QColor& colour);
    void Line(double x0, double y0, double x1, double y1, const QColor& colour);
    // Draws the shapes as mode (GL_QUADS or GL_LINES) and empties the batch.
    void Draw(unsigned int mode);
};

// Quads with a texture coordinate along y and a colour each, drawn in one
// call: the meters' runs of segments over the segment pattern.
struct ViewQuadBatch {
    std::vector<float> vertices;        // x, y, t per vertex
    std::vector<std::uint8_t> colours;  // r, g, b, a per vertex
    void Add(double left, double top, double right, double bottom, double periods, const QColor& colour);
    void Clear()
    {
        vertices.clear();
        colours.clear();
    }
};

class ViewGLWidgetItem : public QemCore::VolumeConverter {
public:
    using TextureConsumer = QemGui::TextureUploader::Consumer;
    using LevelConsumer = QemCore::DataPoolConsumer<QemCore::AudioPeaksPool>;

    enum : int { BarCount = 16 };
    // The grey of a tile's panel.
    static constexpr double kPanelGrey = 0.16078;

    // One meter bar: its left and right x, its top and its height.
    struct Bar {
        double left = 0.0;
        double top = 0.0;
        double right = 0.0;
        double height = 0.0;
    };
    // One 2-pixel segment of a bar: its offset from the bar top, whether it
    // is lit and its colour class (2 from -9 dB, 1 from -18 dB, 0 below).
    struct Segment {
        int offset;
        bool lit;
        int colourClass;
    };
    // How DrawText aligns a text in its box.
    enum class Align { Left, Centre, Right };

    // Made in the context current on the GUI thread (one of the display's
    // sharing group): display lists. A channel in use fetches its consumers
    // at once.
    ViewGLWidgetItem(ViewGLWidget* display, std::shared_ptr<ViewChannelInfo> channel);
    // Deletes the display lists in the current context.
    virtual ~ViewGLWidgetItem();
    ViewGLWidgetItem(const ViewGLWidgetItem&) = delete;
    ViewGLWidgetItem& operator=(const ViewGLWidgetItem&) = delete;

    // The tile rectangle, set by the display's layout.
    void SetRect(const QRectF& rect) { mTile = rect; }
    // Recomputes every rectangle and bar from the tile rectangle.
    void UpdateGeometry();
    // Rebuilds the display lists from the rectangles (a context of the
    // sharing group current).
    void CompileDisplayLists();
    // The passes of a paint (see the header comment), with the display's
    // context current. AddPanel queues the strips around the panel in the
    // display's colour (the display clears in the panels' grey), the group
    // bar, the black picture area when there is no picture to draw (it
    // takes the picture to draw now), and the border lines; a selected
    // tile's highlighted panel is drawn at once (PaintHighlight, before the
    // batches); now is the paint's time, for the border's pulse.
    // PaintPicture keeps the picture program bound from one planar tile to
    // the next (programBound); the display has set the colour white for the
    // pass. AddPictureOverlays queues the dimming of a lost picture
    // (blended) and the frame of the tile heard.
    void PaintHighlight();
    void AddPanel(ViewShapeBatch& quads, ViewShapeBatch& lines, const QColor& surround, const QTime& now);
    void PaintPicture(PictureProgram* program, bool& programBound);
    void AddPictureOverlays(ViewShapeBatch& veils, ViewShapeBatch& frames);
    void AddMeters(ViewQuadBatch& batch);
    void AddTexts(ViewTextLayer& texts);
    void AddOverlayTexts(ViewTextLayer& texts);
    // Whether anything the tile shows besides its picture differs from what
    // its last paint showed (texts, colours, the pulse, a new level record,
    // selection, the switches of the view); the paint records it. New
    // pictures reach the display by their textures' wake-ups
    // (NewestPictureSequence).
    bool HasChanged() const;
    // The sequence number of the newest picture in the tile's textures (0
    // while there is none) and when it was published (DataPoolClockNs).
    std::int64_t NewestPictureSequence(std::int64_t* publishedNs = nullptr) const;
    // The distinct pictures the tile has drawn since it was made, and the
    // pictures its textures held that a newer one replaced before a paint
    // drew them (the display's losses, not the decoder's or uploader's).
    std::int64_t GetPicturesShown() const { return mPicturesShown; }
    std::int64_t GetPicturesPassedOver() const { return mPicturesPassedOver; }
    // A number no other tile of this program has: the tile's key in the
    // display's paint schedule.
    std::uint64_t GetSerial() const { return mSerial; }

    bool Contains(const QPointF& point) const { return mTile.contains(point); }
    bool CloseButtonContains(const QPointF& point) const { return mCloseButton.contains(point); }
    // selected becomes value, or its opposite when toggle is set.
    void SetSelected(bool value, bool toggle);
    bool IsSelected() const { return mSelected; }
    void SetCloseHover(bool hover) { mCloseHover = hover; }
    bool IsCloseHover() const { return mCloseHover; }
    std::shared_ptr<ViewChannelInfo> GetChannelInfo() const { return mpChannel; }

    const QRectF& GetRect() const { return mTile; }
    const QRectF& GetHeaderRect() const { return mHeader; }
    const QRectF& GetPictureRect() const { return mPicture; }
    const QRectF& GetLeftMeterRect() const { return mLeftMeters; }
    const QRectF& GetRightMeterRect() const { return mRightMeters; }
    const QRectF& GetInfoRect() const { return mInfo; }
    const QRectF& GetCloseButtonRect() const { return mCloseButton; }
    const Bar& GetBar(int index) const { return mBars[index]; }
    // The consumers fetched so far.
    const QList<TextureConsumer>& GetTextureConsumers() const { return mTextureConsumers; }
    const QList<LevelConsumer>& GetAudioPeakConsumers() const { return mPeakConsumers; }

    // The segments of a bar of height barHeight lit by an amplitude, on the
    // tile's scale.
    std::vector<Segment> MeterSegments(double amplitude, double barHeight) const;
    // The bars a record lights: its channel count limited to 0 .. 16.
    static int DrawnBars(const QemCore::AudioPeaks& peaks);
    // The amplitude of a record's level: clamped to the record's range, then
    // to the tile's.
    double LevelAmplitude(const QemCore::AudioPeaks& peaks, int channel) const;
    // 100 .. 125: how much darker the border of an active channel is drawn at
    // a time of day (a swing every two seconds).
    static int PulseFactor(const QTime& time);
    // A clip name as shown: without a leading "/media".
    static QString ClipLabel(const QString& clipName);
    // Left x and baseline y of a text in a box: centred text is centred
    // without a trailing star (of starWidth pixels), which extends to the
    // right.
    static QPoint TextOrigin(int x, int y, int w, int h, int textWidth, int starWidth, int fontHeight, Align align);
    // The message a tile shows in place of its picture (two lines: the size,
    // the reason): empty while the channel's pictures can be shown.
    QString PictureMessage() const;
    // The message over the last picture of a channel in use whose stream
    // delivers no pictures ("NO PICTURE", then the reason), or in the
    // picture area of a channel whose engine gave no state ("OFFLINE", then
    // why); empty while pictures come.
    QString LossMessage() const;
    // The words over the picture of a channel whose pictures come but are
    // not live (empty while they are): "SLOW: n OF r A SECOND" while they
    // come at under three quarters of the stream's rate r (n a second), "n
    // S BEHIND LIVE" while the picture lags the channel's current timecode
    // by more than a second; both when both hold.
    QString LiveMessage() const;
    // The border's colour at a time of day: the operation's colour pulsing
    // while active, red pulsing while the picture is lost or not live, else
    // dark grey.
    QColor BorderColour(const QTime& time) const;

private:
    // Queues text in the box with a bold copy of baseFont sized for the
    // box; nothing for an empty text.
    void DrawText(ViewTextLayer& texts, int x, int y, int w, int h, const QString& text, Align align,
                  const QColor& colour, const QFont& baseFont);
    void AddMessage(ViewTextLayer& texts, const QString& message, const QColor& colour);
    // Bars 0 .. count - 1 with their amplitudes.
    void AddBars(ViewQuadBatch& batch, const double* amplitudes, int count);
    // The segments' thresholds and colour classes for the bars' height.
    void UpdateMeterTable();
    // Fetches the consumers again when the list is empty or belongs to
    // other pools than the channel's.
    void FetchConsumers();
    // Takes the newest picture for this paint (mpPicture, null when there
    // is none to show).
    void TakePicture();
    // Whether the channel has a value that is in use.
    bool InUse() const;
    // pad of the header and overlay texts.
    int TextPad() const;
    // What the tile shows at the time now, folded into one number.
    std::uint64_t StateKey(const QTime& now) const;

    ViewGLWidget* mpDisplay;
    std::shared_ptr<ViewChannelInfo> mpChannel;
    const std::uint64_t mSerial;
    // The pictures drawn, and the pool and sequence of the last one.
    std::int64_t mPicturesShown = 0;
    std::int64_t mPicturesPassedOver = 0;
    const void* mpShownPool = nullptr;
    std::int64_t mShownSequence = 0;
    bool mSelected = false;
    bool mCloseHover = false;

    QRectF mTile;
    QRectF mHeader;
    QRectF mPicture;
    QRectF mLeftMeters;
    QRectF mRightMeters;
    QRectF mInfo;
    QRectF mCloseButton;
    double mHeaderHeight = 0.0;  // F
    double mMargin = 0.0;        // M
    Bar mBars[BarCount];

    QList<TextureConsumer> mTextureConsumers;
    QList<LevelConsumer> mPeakConsumers;
    // The channel's video pool the consumers were fetched for (a weak
    // share: a pool made later at the same address is another pool).
    std::weak_ptr<const void> mFetchedFor;
    // The picture of this paint, taken by AddPanel (null: none).
    QemGui::TextureData* mpPicture = nullptr;
    double mPictureExtent[2] = {1.0, 1.0};
    // PictureMessage, LossMessage and LiveMessage as the current paint
    // found them (only one of them is shown: the first there is).
    QString mMessage;
    QString mLoss;
    QString mLive;
    // The segments of a bar of the layout's height: lit above which
    // amplitude, in which colour class.
    std::vector<double> mThresholds;
    std::vector<int> mClasses;
    double mTableHeight = -1.0;
    // StateKey of the last paint.
    std::uint64_t mPaintedKey = 0;
    // The clip name as last elided, for its text and room.
    QString mClipLabel;
    QString mClipText;
    int mClipWidth = -1;

    // Display lists: black picture quad, flat background, highlighted
    // background.
    std::uint32_t mListBase = 0;
};

}  // namespace bc
