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
// the channel at every paint. When the channel's client interface is
// rebuilt, the tile fetches consumers on the new pools. The picture is the
// part of its texture that the frame covers (textures have power-of-two
// sides); a picture that cannot be shown (too large for the decoder's pool
// or for the display's textures) shows its size and the reason instead.
// The tile chosen for listening has a green frame around its picture.
//
// The tile's levels are on a -1000 dB .. 0 dB scale (its volume converter).
// GUI thread only; GL objects live in the display's sharing group.
#pragma once

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/view/TextureUploader.h"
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

class ViewChannelInfo;
class ViewClientInterface;
class ViewGLWidget;

class ViewGLWidgetItem : public QemCore::VolumeConverter {
public:
    using TextureConsumer = QemGui::TextureUploader::Consumer;
    using LevelConsumer = QemCore::DataPoolConsumer<QemCore::AudioPeaksPool>;

    enum : int { BarCount = 16 };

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
    // sharing group): display lists and the close-button textures. A channel
    // in use fetches its consumers at once.
    ViewGLWidgetItem(ViewGLWidget* display, std::shared_ptr<ViewChannelInfo> channel);
    // Deletes the display lists and textures in the current context.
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
    // Draws the tile with the display's context current, in two steps: the
    // panel, border, picture, texts, meters, timecode and clip name, then
    // (after the display has drawn the texts of every tile's first step) the
    // close button and the debug overlay. Texts go to the display's text
    // pass (ViewGLWidget::DrawText).
    void Paint();
    void PaintOverlay();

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

private:
    // Draws text in the box with a bold copy of baseFont sized for the box;
    // nothing for an empty text.
    void DrawText(int x, int y, int w, int h, const QString& text, Align align, const QColor& colour,
                  const QFont& baseFont);
    void PaintBorder();
    void PaintPicture();
    void PaintPictureMessage();
    void PaintListening();
    void PaintHeaderTexts();
    void PaintMeters();
    void PaintTimecode();
    void PaintClipName();
    void PaintCloseButton();
    void PaintDebugOverlay();
    // Bars 0 .. count - 1 with their amplitudes.
    void DrawBars(const double* amplitudes, int count);
    // Fetches the consumers again when the list is empty or belongs to a
    // client interface the channel no longer has.
    void FetchConsumers();
    // pad of the header and overlay texts.
    int TextPad() const;

    ViewGLWidget* mpDisplay;
    std::shared_ptr<ViewChannelInfo> mpChannel;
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
    // The client interface the consumers were fetched for.
    std::weak_ptr<ViewClientInterface> mpFetchedFor;
    // PictureMessage as the current paint found it.
    QString mMessage;

    // Display lists: picture quad, black picture quad, flat background,
    // highlighted background, close button quad.
    std::uint32_t mListBase = 0;
    std::uint32_t mCloseTexture = 0;
    std::uint32_t mCloseHoverTexture = 0;
};

}  // namespace bc
