/*
 * Lays out and draws one channel's tile on a GL display: header, picture, level meters, texts and
 * border. UpdateGeometry turns the tile's rectangle into the areas the other methods read, so it
 * has to run before the display lists are compiled and before a paint. A paint starts with
 * AddPanel, which stores the state key, settles the messages and takes the picture; PaintPicture,
 * AddPictureOverlays and AddTexts then work from what it stored. Shapes, meter bars and texts go
 * into batches the caller passes in, while PaintHighlight and PaintPicture issue GL calls
 * directly. HasChanged compares a fresh key with the stored one.
 */
#include "broadcast/view/ViewGLWidgetItem.h"

#include "broadcast/lib/preview/DecoderThread.h"

#include "broadcast/view/PictureProgram.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewStreamManager.h"
#include "gui/Peakmeter.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

// Proportions of a tile; single-precision constants, as the layout was
// always computed with them.
constexpr double kHeaderFactor = 0.2185f;
// Header and picture together take 0.2185 + 0.6789 = 0.8974 of the tile's height less 3 pixels;
// the info strip below the picture gets what is left.
constexpr double kPictureFactor = 0.6789f;
constexpr double kPictureAspect = 16.0f / 9.0f;

const QColor kTextGrey(167, 175, 190);
const QColor kInactiveBorder(23, 23, 23);
const QColor kUnlitSegment(98, 102, 114);
constexpr double kBackground = ViewGLWidgetItem::kPanelGrey;
constexpr double kHighlight = 0.22352;

// Offsets from mListBase. kListCount has to equal their number, since that many list names are
// reserved in the constructor and deleted in the destructor.
enum List : std::uint32_t { BlackQuad = 0, FlatBackground = 1, HighBackground = 2 };
constexpr int kListCount = 3;

// The border of a channel whose stream delivers no pictures, and the
// messages in its picture.
const QColor kAlarm(230, 40, 40);
const QColor kMessage(255, 80, 80);

// Counts up from 1, so a serial of 0 is not handed out and no two items share one.
std::uint64_t NextSerial()
{
    static std::uint64_t last = 0;  // GUI thread only
    return ++last;
}

// Whether a weak share and a share are of the same object's ownership
// (neither empty): the weak share keeps the ownership's record alive, so no
// later object can have it.
template <class A, class B>
bool SameOwner(const std::weak_ptr<A>& a, const std::shared_ptr<B>& b)
{
    return b && !a.expired() && !a.owner_before(b) && !b.owner_before(a);
}

// Folds a value into a running key (FNV-1a over its bytes).
void Fold(std::uint64_t& key, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // The order of XOR and multiplication makes the key depend on the order of the bytes. The
        // product wraps modulo 2^64, which unsigned arithmetic defines.
        key ^= bytes[i];
        key *= 1099511628211ull;
    }
}
void Fold(std::uint64_t& key, const QString& text)
{
    // Folds the UTF-16 units and then a separator, so that neighbouring texts cannot trade
    // characters unnoticed: "ab" then "c" gives other bytes than "a" then "bc". An empty text
    // still folds its separator.
    Fold(key, text.constData(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    Fold(key, "|", 1);
}
// Folds the object's own bytes, so T must hold its whole value in them. A type that keeps its data
// behind a pointer would be folded by address; texts therefore have the overload above, which is
// preferred for a QString.
template <class T>
void Fold(std::uint64_t& key, const T& value)
{
    Fold(key, &value, sizeof value);
}

// Draws at once in the current colour, and so must not be called between glBegin and glEnd. In the
// tile's coordinates y grows downwards: top is the smaller value.
void Quad(double left, double top, double right, double bottom)
{
    glBegin(GL_QUADS);
    glVertex2d(left, bottom);
    glVertex2d(left, top);
    glVertex2d(right, top);
    glVertex2d(right, bottom);
    glEnd();
}

const ViewConfig& Config()
{
    return ViewConfigHandler::Instance().GetConfig();
}

}  // namespace

// Needs the display's GL context to be current, as it creates lists and sets texture state. A
// channel that is null or not in use is accepted; its consumers are then fetched by a later paint.
ViewGLWidgetItem::ViewGLWidgetItem(ViewGLWidget* display, std::shared_ptr<ViewChannelInfo> channel)
    : QemCore::VolumeConverter(-1000.0, 0.0),
      mpDisplay(display),
      mpChannel(std::move(channel)),
      mSerial(NextSerial())
{
    // glGenLists returns 0 on failure. The methods that compile, call or delete the lists test for
    // that, so a tile without lists only loses its highlight.
    mListBase = glGenLists(kListCount);
    // Modulate multiplies a texture's colour by the current colour. PaintPicture sets no colour
    // itself, so a picture drawn without the program is tinted by whatever colour is current then.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Reads the member, because the parameter was moved from in the initialiser list. A value
    // found here also proves that mpChannel is set, which FetchConsumers relies on.
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    if (value && value->IsInUse())
        FetchConsumers();
}

// The lists belong to a GL context, so one that has them must be current here too.
ViewGLWidgetItem::~ViewGLWidgetItem()
{
    if (mListBase != 0)
        glDeleteLists(mListBase, kListCount);
}

// With toggle set, value is ignored and the selection flips.
void ViewGLWidgetItem::SetSelected(bool value, bool toggle)
{
    mSelected = toggle ? !mSelected : value;
}

// Example for a tile of 323 by 203: f = 200 * 0.2185 = 43.7, vh = 200 * 0.6789 = 135.78, vw =
// 135.78 * 16 / 9 = 241.39 and m = (323 - 241.39 - 3) / 2 = 39.31. The picture's size follows from
// the height alone; the width only decides how much room the margins leave for the meters.
void ViewGLWidgetItem::UpdateGeometry()
{
    const double x = mTile.x(), y = mTile.y(), w = mTile.width(), h = mTile.height();
    const double f = (h - 3.0) * kHeaderFactor;
    const double vh = (h - 3.0) * kPictureFactor;
    const double vw = vh * kPictureAspect;
    const double m = (w - vw - 3.0) / 2.0;
    mHeaderHeight = f;
    mMargin = m;
    mHeader = QRectF(x, y, w - 3.0, f);
    mPicture = QRectF(x + m, y + f, vw, vh);
    mLeftMeters = QRectF(x + 6.0, y + f, m - 6.0, vh);
    mRightMeters = QRectF(x + m + vw, y + f, m - 6.0, vh);
    mInfo = QRectF(x, y + f + vh, w - 3.0, h - f - vh - 3.0);
    const double side = (w - 16.0) * 0.04;
    mCloseButton = QRectF(x + w - side - 8.0, y + 8.0, side, side);

    // A whole number of pixels per bar: for m = 39.31 it is trunc(33.31 / 8) = 4, of which the bar
    // fills 3 and leaves 1 as a gap. The left eight bars are placed backwards from the picture, so
    // the pixel left over (33 - 8 * 4 = 1) lies on their outer side; the right eight start at the
    // picture's right edge.
    const double pitch = std::trunc((m - 6.0) / 8.0);
    for (int i = 0; i < BarCount; ++i) {
        Bar& bar = mBars[i];
        if (i < 8)
            bar.left = std::trunc(x) + 6.0 + std::trunc(m - 6.0) - (8 - i) * pitch;
        else
            bar.left = std::trunc(x + m + vw) + (i - 8) * pitch;
        bar.right = bar.left + pitch - 1.0;
        bar.top = y + f;
        bar.height = vh;
    }
    // Has to follow the loop, as the table is built from the height of the first bar.
    UpdateMeterTable();
    // The decoder need not make pictures larger than the tile shows them.
    if (mpChannel && mpChannel->GetMedia())
        mpChannel->GetMedia()->SetShownSize(static_cast<int>(std::ceil(vw)), static_cast<int>(std::ceil(vh)));
}

// A list keeps the coordinates it was compiled with, so this must run again after each
// UpdateGeometry that moves or resizes the tile. GL_COMPILE only records; nothing is drawn here.
void ViewGLWidgetItem::CompileDisplayLists()
{
    if (mListBase == 0)
        return;
    const double left = mPicture.left(), top = mPicture.top(), right = mPicture.right(), bottom = mPicture.bottom();

    glNewList(mListBase + BlackQuad, GL_COMPILE);
    glColor3d(0.0, 0.0, 0.0);
    Quad(left, top, right, bottom);
    glEndList();

    const double x = mTile.x(), y = mTile.y(), w = mTile.width(), h = mTile.height();
    glNewList(mListBase + FlatBackground, GL_COMPILE);
    glColor3d(kBackground, kBackground, kBackground);
    Quad(x + 3.0, y + 3.0, x + w - 4.0, y + h - 4.0);
    glEndList();

    glNewList(mListBase + HighBackground, GL_COMPILE);
    // The top corners get the highlight grey and the bottom ones the background grey, which smooth
    // shading blends into a gradient. Under flat shading a quad takes the colour of its last
    // vertex, here the plain background, and the highlight would vanish; PaintHighlight switches
    // the shading for this reason.
    glBegin(GL_QUADS);
    glColor3d(kBackground, kBackground, kBackground);
    glVertex2d(x + 3.0, y + h - 4.0);
    glColor3d(kHighlight, kHighlight, kHighlight);
    glVertex2d(x + 3.0, y + 3.0);
    glVertex2d(x + w - 4.0, y + 3.0);
    glColor3d(kBackground, kBackground, kBackground);
    glVertex2d(x + w - 4.0, y + h - 4.0);
    glEnd();
    glEndList();
}

// True only if there is a channel with a value, so code that runs after a successful test may use
// mpChannel without testing it.
bool ViewGLWidgetItem::InUse() const
{
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    return value && value->IsInUse();
}

// A triangle wave over two seconds, as a percentage for QColor::darker: it climbs from 100
// (unchanged) in even seconds and falls back from 125 in odd ones. At 500 ms it is 100 + 12.5, cut
// to 112. The value moves by one about every 40 ms, and since StateKey folds the border colour, a
// pulsing tile counts as changed at that pace.
int ViewGLWidgetItem::PulseFactor(const QTime& time)
{
    const int millisecond = time.msec();
    const int m = time.second() % 2 == 0 ? millisecond : 1000 - millisecond;
    return static_cast<int>(100 + m * 0.025);
}

QColor ViewGLWidgetItem::BorderColour(const QTime& time) const
{
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    // A channel in use without pictures, or with pictures that are not
    // live, must not look live.
    if (value && value->IsInUse() && (mpChannel->IsPictureLost() || !LiveMessage().isEmpty()))
        return kAlarm.darker(PulseFactor(time));
    // Reached only when no alarm applies: an active channel pulses in the colour of its operation,
    // and the rest get the still, dark border, which does not change the state key.
    if (value && value->IsActive())
        return value->GetOperationColor().darker(PulseFactor(time));
    return kInactiveBorder;
}

// ---------------------------------------------------------------------------
// Pass 1: the panel

void ViewShapeBatch::Quad(double left, double top, double right, double bottom, const QColor& colour)
{
    const float x0 = static_cast<float>(left), x1 = static_cast<float>(right);
    const float y0 = static_cast<float>(top), y1 = static_cast<float>(bottom);
    // Corner order is bottom left, top left, top right, bottom right. A quad adds 8 floats and 16
    // colour bytes; Draw derives the vertex count from the colours, so both arrays must grow in
    // step.
    const float quad[8] = {x0, y1, x0, y0, x1, y0, x1, y1};
    vertices.insert(vertices.end(), quad, quad + 8);
    const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                                  static_cast<std::uint8_t>(colour.blue()), static_cast<std::uint8_t>(colour.alpha())};
    // GL reads one colour per vertex, hence the same four bytes once for each corner.
    for (int i = 0; i < 4; ++i)
        colours.insert(colours.end(), rgba, rgba + 4);
}

// Adds two vertices where Quad adds four. One batch can therefore hold only lines or only quads,
// as Draw takes a single mode for all of it.
void ViewShapeBatch::Line(double x0, double y0, double x1, double y1, const QColor& colour)
{
    const float line[4] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                           static_cast<float>(y1)};
    vertices.insert(vertices.end(), line, line + 4);
    const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                                  static_cast<std::uint8_t>(colour.blue()), static_cast<std::uint8_t>(colour.alpha())};
    for (int i = 0; i < 2; ++i)
        colours.insert(colours.end(), rgba, rgba + 4);
}

// The mode must fit what was added: GL_QUADS after Quad, GL_LINES after Line. An empty batch draws
// nothing.
void ViewShapeBatch::Draw(unsigned int mode)
{
    if (!colours.empty()) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, vertices.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
        // With 4 colour bytes per vertex, 10 quads give 160 bytes and 40 vertices. The arrays are
        // read before the call returns, so they may be cleared below. The current colour is
        // undefined after drawing with a colour array; later code that depends on it has to set
        // it.
        glDrawArrays(mode, 0, static_cast<GLsizei>(colours.size() / 4));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    // Clearing keeps the vectors' memory, so a batch that is reused for the next paint seldom has
    // to allocate.
    vertices.clear();
    colours.clear();
}

void ViewGLWidgetItem::PaintHighlight()
{
    if (!mSelected || mListBase == 0)
        return;
    // The gradient needs smooth shading. Afterwards the mode is set to flat, not to what it was
    // before, so flat is the state the caller must expect.
    glShadeModel(GL_SMOOTH);
    glCallList(mListBase + HighBackground);
    glShadeModel(GL_FLAT);
}

// Must be the first step of a tile's paint and needs a channel that is not null. The key is taken
// before anything is collected, so a change that arrives during the paint still differs from it
// and brings another one.
void ViewGLWidgetItem::AddPanel(ViewShapeBatch& quads, ViewShapeBatch& lines, const QColor& surround,
                                const QTime& now)
{
    mPaintedKey = StateKey(now);
    mMessage = PictureMessage();
    // Each message is settled only if the ones before it are empty, so at most one of the three is
    // shown: a picture that cannot be shown outranks a lost one, and that outranks a slow or late
    // one.
    mLoss = mMessage.isEmpty() ? LossMessage() : QString();
    mLive = mMessage.isEmpty() && mLoss.isEmpty() ? LiveMessage() : QString();
    const double x = mTile.x(), y = mTile.y(), w = mTile.width(), h = mTile.height();
    // The surround is 3 pixels wide at the left and top and 4 at the right and bottom. It leaves
    // open just the rectangle that the background lists cover.
    quads.Quad(x, y, x + 3.0, y + h, surround);
    quads.Quad(x + w - 4.0, y, x + w, y + h, surround);
    quads.Quad(x + 3.0, y, x + w - 4.0, y + 3.0, surround);
    quads.Quad(x + 3.0, y + h - 4.0, x + w - 4.0, y + h, surround);
    // The group bar across the header's text column.
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel->GetValue();
    if (value && value->IsGrouped()) {
        // The header is divided into 13 units: 5 for the name and 4 for each of the two rows
        // below. For a header of 43.7, u is 3 and the bar reaches from 9 to 21 pixels below the
        // header's top, behind the name.
        const int u = static_cast<int>(mHeaderHeight / 13.0);
        const int pad = TextPad();
        const QRect header = mHeader.toRect();
        quads.Quad(header.x() + pad, header.y() + 9, header.x() + header.width() - pad, header.y() + 5 * u + 6,
                   value->GetGroupColor());
    }
    // The picture to draw, taken now; without one the area is black.
    TakePicture();
    // TakePicture has to run before this test, and after mMessage is set, because it takes no
    // picture while that message stands.
    if (!mpPicture)
        quads.Quad(mPicture.left(), mPicture.top(), mPicture.right(), mPicture.bottom(), Qt::black);
    // Border.
    const double l = std::trunc(x) + 2.0;
    const double r = std::trunc(x + w) - 2.0;
    const double t = std::trunc(y) + 2.0;
    const double b = std::trunc(y + h) - 2.0;
    const QColor colour = BorderColour(now);
    // Four one-pixel lines side by side on each edge make a border 4 pixels thick, without
    // depending on the line widths GL offers.
    for (int k = 0; k < 4; ++k) {
        lines.Line(l, t + k, r, t + k, colour);
        lines.Line(l + k, t, l + k, b, colour);
        lines.Line(r - k, t, r - k, b, colour);
        lines.Line(l - 1.0, b - k, r, b - k, colour);
    }
}

// ---------------------------------------------------------------------------
// Pass 2: the picture

void ViewGLWidgetItem::FetchConsumers()
{
    // Called on each paint of a channel in use, so it does little unless something is missing: a
    // list is fetched only while it is empty. The pool serves merely as the identity of the
    // stream, which is why it is held as a pointer to void.
    const std::shared_ptr<ViewClientInterface> current = mpChannel->GetClientInterface();
    const std::shared_ptr<const void> pool =
        current && current->GetMedia() ? std::shared_ptr<const void>(current->GetMedia()->GetVideoPool()) : nullptr;
    // Without a client interface the consumers held so far are kept. A client that has no media
    // yet gives an empty pool, which matches nothing, so the lists are then cleared and asked for
    // again on each call.
    if (current && !SameOwner(mFetchedFor, pool)) {
        // Other pools (the channel had none before): the consumers held so
        // far show nothing of the channel.
        mTextureConsumers.clear();
        mPeakConsumers.clear();
        mFetchedFor = pool;
    }
    ViewStreamManager& streams = ViewStreamManager::Instance();
    if (mPeakConsumers.isEmpty())
        mPeakConsumers = streams.GetAudioPeakConsumers(mpChannel);
    if (mTextureConsumers.isEmpty())
        mTextureConsumers = streams.GetTextureConsumers(mpChannel);
}

// Leaves in mpPicture the texture of the first consumer that has a drawable one, or null. It reads
// mMessage, so AddPanel must have set that for the current paint.
void ViewGLWidgetItem::TakePicture()
{
    // GL draws when the frame is finished, not when it is asked to: the
    // texture drawn stays held until the next paint (the next selection lets
    // it go), so that the uploader cannot write it while the display still
    // reads it. The uploader has the pipe's other texture meanwhile.
    mpPicture = nullptr;
    // A picture that cannot be shown leaves the area black for its message
    // (an older picture would pass for the channel's current one).
    if (!InUse() || !mMessage.isEmpty()) {
        for (TextureConsumer& consumer : mTextureConsumers)
            consumer.ReleaseHeld();
        return;
    }
    FetchConsumers();
    for (TextureConsumer& consumer : mTextureConsumers) {
        QemGui::TextureData* texture = nullptr;
        QemGui::TextureProperties* frame = nullptr;
        if (!consumer.SelectLatest(&texture, &frame))
            continue;
        const bool planar = texture && texture->format == QemCore::DataPoolVideoProperties::Planar420;
        // Textures that cannot be drawn are given back at once and the next consumer is tried. The
        // size test also guards the divisions below, and a planar texture gets past only if the
        // display has the program PaintPicture needs for it.
        if (!texture || texture->width <= 0 || texture->height <= 0 || (planar && !mpDisplay->CanDrawPlanar())) {
            consumer.ReleaseHeld();
            continue;
        }
        // The frame covers the texture's top left part; a texture without
        // frame properties is drawn whole.
        const bool sized = frame && frame->width > 0 && frame->height > 0;
        // Example: a frame of 1920 x 1080 in a texture of 1920 x 1088 gives extents of 1.0 and
        // 1080 / 1088 = 0.9926, so the 8 rows below the frame are not drawn. The limit of 1.0
        // keeps the coordinates inside the texture if the frame claims to be larger.
        mPictureExtent[0] = sized ? std::min(1.0, static_cast<double>(frame->width) / texture->width) : 1.0;
        mPictureExtent[1] = sized ? std::min(1.0, static_cast<double>(frame->height) / texture->height) : 1.0;
        mpPicture = texture;
        // The same texture may be selected again when only a text or meter caused the paint; pool
        // and sequence together tell a new picture from a repeated one, which is not counted
        // twice.
        if (consumer.GetPool() != mpShownPool || consumer.Sequence() != mShownSequence) {
            // Going from sequence 10 to 14 passes over 14 - 10 - 1 = 3 pictures. Numbers of
            // different pools cannot be compared, so a change of pool adds nothing.
            if (consumer.GetPool() == mpShownPool && consumer.Sequence() > mShownSequence + 1)
                mPicturesPassedOver += consumer.Sequence() - mShownSequence - 1;
            mpShownPool = consumer.GetPool();
            mShownSequence = consumer.Sequence();
            ++mPicturesShown;
        }
        return;
    }
}

// programBound carries the binding from tile to tile, so the program is switched only when planar
// and other textures alternate. After the last tile it may still be bound, and the caller has to
// release it. The program is touched only for a planar texture or while it is bound.
void ViewGLWidgetItem::PaintPicture(PictureProgram* program, bool& programBound)
{
    if (!mpPicture)
        return;
    const QemGui::TextureData& texture = *mpPicture;
    const bool planar = texture.format == QemCore::DataPoolVideoProperties::Planar420;
    // The upload into it may still be on its way in the uploader's context.
    QemGui::TextureUploader::WaitForUpload(texture);
    if (planar) {
        if (!programBound) {
            program->Bind();
            programBound = true;
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, texture.chroma[0]);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, texture.chroma[1]);
        // Unit 0 must be active again, because the bind below, shared by both kinds of texture,
        // goes to the active unit.
        glActiveTexture(GL_TEXTURE0);
    } else {
        if (programBound) {
            program->Release();
            programBound = false;
        }
        // Only fixed-function drawing needs texturing enabled; a shader samples its textures
        // without it. It is disabled again after the quad so that later untextured shapes keep
        // their own colours.
        glEnable(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, texture.name);
    // The part of the texture the frame covers, over the picture area: the
    // coordinates say it, so no texture matrix is loaded per tile.
    const double s = mPictureExtent[0], t = mPictureExtent[1];
    glBegin(GL_QUADS);
    // Texture row 0 is the frame's top row, so t = 0 belongs to the picture's top edge and the
    // extent to its bottom edge.
    glTexCoord2d(0.0, t);
    glVertex2d(mPicture.left(), mPicture.bottom());
    glTexCoord2d(0.0, 0.0);
    glVertex2d(mPicture.left(), mPicture.top());
    glTexCoord2d(s, 0.0);
    glVertex2d(mPicture.right(), mPicture.top());
    glTexCoord2d(s, t);
    glVertex2d(mPicture.right(), mPicture.bottom());
    glEnd();
    if (!planar)
        glDisable(GL_TEXTURE_2D);
    // Drops only the pointer; the consumer goes on holding the texture. A second call before the
    // next TakePicture draws nothing.
    mpPicture = nullptr;
}

void ViewGLWidgetItem::AddPictureOverlays(ViewShapeBatch& veils, ViewShapeBatch& frames)
{
    // The last picture, dimmed under the message, and the message on a dark
    // band of its own, which it reads on over any picture.
    if (!mLoss.isEmpty())
        veils.Quad(mPicture.left(), mPicture.top(), mPicture.right(), mPicture.bottom(), QColor(0, 0, 0, 150));
    for (const QString* message : {&mMessage, &mLoss, &mLive}) {
        if (message->isEmpty())
            continue;
        // Line height and line count are worked out as in AddMessage, so that the band lies behind
        // the text; change both together. With a header of 43.7, h is 14; two lines in a picture
        // 135.78 high start at 53, and the band runs from 49.5 to 84.5, a quarter line beyond the
        // text on either side.
        const double h = static_cast<int>(mHeaderHeight / 3.0);
        const double lines = message->count(QLatin1Char('\n')) + 1;
        const double top = mPicture.top() + static_cast<int>((mPicture.height() - h * lines) / 2) - h / 4;
        veils.Quad(mPicture.left(), top, mPicture.right(), top + h * lines + h / 2, QColor(0, 0, 0, 220));
    }
    if (ViewStreamManager::Instance().IsListening(mpChannel)) {
        // A green frame of 3 pixels around the picture: this channel is heard.
        const QColor green(40, 200, 90);
        const double l = mPicture.left(), t = mPicture.top(), r = mPicture.right(), b = mPicture.bottom();
        frames.Quad(l, t, r, t + 3.0, green);
        frames.Quad(l, b - 3.0, r, b, green);
        frames.Quad(l, t, l + 3.0, b, green);
        frames.Quad(r - 3.0, t, r, b, green);
    }
}

// Being refused for decoding is reported before being refused by the display. The consumers asked
// are those already fetched: AddPanel calls this before TakePicture fetches, so a refusal known
// only to new consumers enters the state key afterwards and shows with the next paint.
QString ViewGLWidgetItem::PictureMessage() const
{
    if (!InUse())
        return QString();
    int width = 0, height = 0;
    const std::shared_ptr<ViewClientInterface> client = mpChannel->GetClientInterface();
    if (client && client->GetPictureTooLarge(width, height))
        return QStringLiteral("PICTURE %1 X %2\nTOO LARGE TO DECODE").arg(width).arg(height);
    for (const TextureConsumer& consumer : mTextureConsumers) {
        if (consumer.GetPool() && consumer.GetPool()->GetRefusedSize(width, height))
            return QStringLiteral("PICTURE %1 X %2\nTOO LARGE FOR THIS DISPLAY").arg(width).arg(height);
    }
    return QString();
}

QString ViewGLWidgetItem::LossMessage() const
{
    const QString offline = mpChannel->GetOfflineText();
    // Tested before InUse, so the offline text appears for a channel that is not in use as well.
    if (!offline.isEmpty())
        return QStringLiteral("OFFLINE\n") + offline.toUpper();
    QString reason;
    if (!InUse() || !mpChannel->IsPictureLost(&reason))
        return QString();
    // A stall says it itself: "NO PICTURE FOR 10 S".
    if (reason.startsWith(QLatin1String("no picture")))
        return reason.toUpper();
    return QStringLiteral("NO PICTURE\n") + reason.toUpper();
}

// Empty for a lost picture, so it does not overlap with that case of LossMessage. BorderColour
// also relies on it: any text returned here turns the border to the alarm colour.
QString ViewGLWidgetItem::LiveMessage() const
{
    if (!InUse() || mpChannel->IsPictureLost())
        return QString();
    QStringList lines;
    int perSecond = 0;
    double rate = 0.0;
    if (mpChannel->IsSlow(&perSecond, &rate))
        lines << QStringLiteral("SLOW: %1 OF %2 A SECOND")
                     .arg(perSecond)
                     .arg(QString::fromStdString(DecoderThread::RateText(rate)));
    // Zero means not behind and adds no line. A stream that is both slow and late gives two lines.
    if (const int behind = mpChannel->GetSecondsBehindLive())
        lines << QStringLiteral("%1 S BEHIND LIVE").arg(behind);
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// Pass 3: the meters

void ViewQuadBatch::Add(double left, double top, double right, double bottom, double periods, const QColor& colour)
{
    const float x0 = static_cast<float>(left), x1 = static_cast<float>(right);
    const float y0 = static_cast<float>(top), y1 = static_cast<float>(bottom), t1 = static_cast<float>(periods);
    // Three floats per vertex: x, y and a texture coordinate that runs from 0 at the top to the
    // number of pattern periods at the bottom. The caller of the batch must draw it with that
    // layout and with a repeating pattern.
    const float quad[12] = {x0, y0, 0.0f, x1, y0, 0.0f, x1, y1, t1, x0, y1, t1};
    vertices.insert(vertices.end(), quad, quad + 12);
    // Alpha is fixed at 255; unlike in ViewShapeBatch, a transparent colour is drawn opaque.
    const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                                  static_cast<std::uint8_t>(colour.blue()), 255};
    for (int i = 0; i < 4; ++i)
        colours.insert(colours.end(), rgba, rgba + 4);
}

// Keeps the count between 0 and BarCount, the size of both mBars and the amplitude array in
// AddMeters, whatever the record claims.
int ViewGLWidgetItem::DrawnBars(const QemCore::AudioPeaks& peaks)
{
    return std::min(std::max(peaks.channelCount, 0), static_cast<std::int32_t>(BarCount));
}

// Limits the level to the record's own range first and then by ClampDecibel, before turning
// decibels into a factor: -20 dB gives 10^-1 = 0.1 and 0 dB gives 1. The channel must be below the
// count from DrawnBars.
double ViewGLWidgetItem::LevelAmplitude(const QemCore::AudioPeaks& peaks, int channel) const
{
    double level = peaks.channelLevels[channel];
    level = std::min(std::max(level, peaks.minimumLevel), peaks.maximumLevel);
    return std::pow(10.0, ClampDecibel(level) / 20.0);
}

std::vector<ViewGLWidgetItem::Segment> ViewGLWidgetItem::MeterSegments(double amplitude, double barHeight) const
{
    std::vector<Segment> segments;
    if (!(barHeight > 0.0))
        return segments;
    const double h = barHeight;
    const int d = static_cast<int>(h);
    // One segment every 3 pixels from the top down; a bar of 135.78 has p = 0, 3, ... 135, which
    // makes 46.
    for (int p = 0; p <= d; p += 3) {
        Segment segment{p, false, 0};
        if (amplitude > 1e-9) {
            // The segment's lower edge as a fraction of the bar, measured from the bottom. The
            // limit 3 * d - 1 takes effect only for bars less than 2 pixels high. In taller bars
            // the lowest segment reaches past the end, so its t is slightly negative.
            const double t = (h - std::min(p + 3, 3 * d - 1)) / h;
            segment.lit = amplitude > DecibelToAmplitude(ToMeterDecibel(MeterPosition(t)));
            const double level = ToMeterDecibel(MeterPosition((h - p) / h + 1e-9));
            // The class comes from the segment's upper edge and not from the signal: 2 from -9 dB
            // up, 1 from -18 dB up, 0 below. The tiny offset keeps rounding from pushing a segment
            // that lies right on a limit into the class beneath.
            segment.colourClass = level >= -9.0 ? 2 : level >= -18.0 ? 1 : 0;
        }
        segments.push_back(segment);
    }
    return segments;
}

void ViewGLWidgetItem::UpdateMeterTable()
{
    const double h = mBars[0].height;
    // The table depends on nothing but the height, which UpdateGeometry sets alike for all bars,
    // so moving a tile or changing only its width keeps it.
    if (h == mTableHeight)
        return;
    mTableHeight = h;
    mThresholds.clear();
    mClasses.clear();
    if (!(h > 0.0))
        return;
    // The lit test and colour class of MeterSegments, per segment, once:
    // segment i is lit by an amplitude above mThresholds[i] (and above
    // 10^-9). Thresholds fall towards the bottom, so the lit segments of a
    // bar are its lowest ones.
    const int d = static_cast<int>(h);
    for (int p = 0; p <= d; p += 3) {
        // The same formulas as in MeterSegments; a change to one has to be made in the other, or
        // the two will light different segments.
        const double t = (h - std::min(p + 3, 3 * d - 1)) / h;
        mThresholds.push_back(DecibelToAmplitude(ToMeterDecibel(MeterPosition(t))));
        const double level = ToMeterDecibel(MeterPosition((h - p) / h + 1e-9));
        mClasses.push_back(level >= -9.0 ? 2 : level >= -18.0 ? 1 : 0);
    }
}

// The count must not exceed BarCount. Before UpdateGeometry has given the bars a height the table
// is empty and nothing is added.
void ViewGLWidgetItem::AddBars(ViewQuadBatch& batch, const double* amplitudes, int count)
{
    const int segments = static_cast<int>(mThresholds.size());
    for (int i = 0; i < count; ++i) {
        const Bar& bar = mBars[i];
        const double a = amplitudes[i];
        // Runs of segments of one colour: the unlit ones at the top, then
        // the lit ones by colour class. A run is one quad over the segment
        // pattern (2 rows lit, 1 row clear, from the run's first row).
        int first = 0;
        while (first < segments) {
            const bool lit = a > 1e-9 && a > mThresholds[first];
            const int colourClass = lit ? mClasses[first] : -1;
            int end = first + 1;
            // Extends the run while both lit state and class stay the same. Unlit segments use
            // class -1, which no lit one has, so they join up whatever class the table gives them.
            while (end < segments && (a > 1e-9 && a > mThresholds[end]) == lit &&
                   (lit ? mClasses[end] : -1) == colourClass)
                ++end;
            const double top = bar.top + 3.0 * first;
            // The run ends after the two coloured rows of its last segment, without the clear row.
            // Ten segments from the top reach 3 * 9 + 2 = 29 pixels, or 29 / 3 = 9.67 periods, and
            // the next run begins at 30, in step with the pattern.
            const double bottom = bar.top + 3.0 * (end - 1) + 2.0;
            batch.Add(bar.left, top, bar.right, bottom, (bottom - top) / 3.0,
                      lit ? QemGui::PeakmeterSegmentColor(colourClass, true) : kUnlitSegment);
            first = end;
        }
    }
}

void ViewGLWidgetItem::AddMeters(ViewQuadBatch& batch)
{
    double amplitudes[BarCount];
    if (InUse()) {
        FetchConsumers();
        // The first consumer with a record supplies all bars. The levels are copied out as
        // amplitudes, so the record can be given back before the bars are built.
        for (LevelConsumer& consumer : mPeakConsumers) {
            QemCore::AudioPeaks* peaks = nullptr;
            if (!consumer.SelectLatest(&peaks))
                continue;
            if (!peaks) {
                consumer.ReleaseHeld();
                continue;
            }
            const int bars = DrawnBars(*peaks);
            for (int i = 0; i < bars; ++i)
                amplitudes[i] = LevelAmplitude(*peaks, i);
            consumer.ReleaseHeld();
            AddBars(batch, amplitudes, bars);
            return;
        }
    }
    // Without a record the bars are drawn from a default one, which also decides how many there
    // are, so the meters do not disappear.
    const QemCore::AudioPeaks silence;
    const int bars = DrawnBars(silence);
    for (int i = 0; i < bars; ++i)
        amplitudes[i] = LevelAmplitude(silence, i);
    AddBars(batch, amplitudes, bars);
}

// ---------------------------------------------------------------------------
// Pass 4: the texts

int ViewGLWidgetItem::TextPad() const
{
    // Equals the distance of the first left bar from the tile's edge, which lines texts up with
    // the meters: for a margin of 39.31 it is 33 - 8 * 4 + 6 = 7. It must follow the bar placement
    // in UpdateGeometry.
    const double free = mMargin - 6.0;
    return static_cast<int>(std::trunc(free) - 8.0 * std::trunc(free / 8.0) + 6.0);
}

// Returns the left end of the text and the y for its line. Adding the star's width when centring
// leaves the star out of account: in a width of 300, a text of 92 starts at (300 - 92) / 2 - 3 =
// 101, and with a star of 8 at (8 + 300 - 100) / 2 - 3 = 101 too, so the text stays put when a
// star is added.
QPoint ViewGLWidgetItem::TextOrigin(int x, int y, int w, int h, int textWidth, int starWidth, int fontHeight,
                                    Align align)
{
    int left = x;
    if (align == Align::Centre)
        left = x + (starWidth + w - textWidth) / 2 - 3;
    else if (align == Align::Right)
        left = x + w - textWidth;
    return QPoint(left, y + fontHeight + (h - fontHeight) / 2);
}

void ViewGLWidgetItem::DrawText(ViewTextLayer& texts, int x, int y, int w, int h, const QString& text, Align align,
                                const QColor& colour, const QFont& baseFont)
{
    if (text.isEmpty())
        return;
    QFont font(baseFont);
    // The size follows the row's height. Qt accepts only point sizes above 0, hence the minimum of
    // 1 for very small tiles.
    font.setPointSize(std::max(1, h / 2));
    font.setWeight(75);
    const QFontMetrics& metrics = texts.Metrics(font);
    const int star = text.endsWith(QLatin1Char('*')) ? metrics.horizontalAdvance(QLatin1Char('*')) : 0;
    const QPoint origin = TextOrigin(x, y, w, h, texts.Width(font, text), star, metrics.height(), align);
    texts.Add(origin, text, font, colour);
}

void ViewGLWidgetItem::AddMessage(ViewTextLayer& texts, const QString& message, const QColor& colour)
{
    if (message.isEmpty())
        return;
    const QRect picture = mPicture.toRect();
    const int pad = TextPad();
    const int h = static_cast<int>(mHeaderHeight / 3.0);
    // Must be the same size and weight as DrawText will choose for this row height; otherwise
    // lines would be shortened to fit a different font from the one drawn.
    QFont measure(mpDisplay->font());
    measure.setPointSize(std::max(1, h / 2));
    measure.setWeight(75);
    const QFontMetrics& metrics = texts.Metrics(measure);
    const QStringList lines = message.split(QLatin1Char('\n'));
    int top = picture.y() + (picture.height() - h * lines.size()) / 2;
    // Each line is shortened and centred by itself, so a long one does not affect its neighbours.
    for (const QString& line : lines) {
        DrawText(texts, picture.x() + pad, top, picture.width() - 2 * pad, h,
                 metrics.elidedText(line, Qt::ElideRight, picture.width() - 2 * pad), Align::Centre, colour,
                 mpDisplay->font());
        top += h;
    }
}

void ViewGLWidgetItem::AddTexts(ViewTextLayer& texts)
{
    const QFont& font = mpDisplay->font();
    // Header texts.
    {
        // Rounded down, so the rows of 5, 4 and 4 units stay within the header: 13 * 3 = 39 of
        // 43.7 pixels.
        const int u = static_cast<int>(mHeaderHeight / 13.0);
        const int pad = TextPad();
        const QRect header = mHeader.toRect();
        const int left = header.x() + pad;
        const int top = header.y();
        const int width = header.width() - 2 * pad;
        const std::shared_ptr<ViewChannelValueBase> value = mpChannel->GetValue();
        const QString name = mpChannel->GetChannelName().toUpper();
        // The name is added twice, black first and then white, one pixel further right and down,
        // which gives it a dark edge over the group bar. The order matters for which of them ends
        // up on top.
        DrawText(texts, left, top, width, 5 * u, name, Align::Centre, Qt::black, font);
        DrawText(texts, left + 1, top + 1, width, 5 * u, name, Align::Centre, Qt::white, font);
        DrawText(texts, left, top + 5 * u, width, 4 * u, QStringLiteral("USER NAME"), Align::Left, kTextGrey, font);
        DrawText(texts, left, top + 5 * u, width, 4 * u, mpChannel->GetUserName().toUpper(), Align::Right, kTextGrey,
                 font);
        DrawText(texts, left, top + 9 * u, width, 4 * u, mpChannel->GetStateText().toUpper(), Align::Left, kTextGrey,
                 font);
        DrawText(texts, left, top + 9 * u, width, 4 * u, mpChannel->GetOperationText().toUpper(), Align::Right,
                 value ? value->GetOperationColor() : kTextGrey, font);
    }
    // Messages in the picture area.
    AddMessage(texts, mMessage, kMessage);
    AddMessage(texts, mLoss, kMessage);
    AddMessage(texts, mLive, kMessage);
    // Timecode.
    {
        const QRect info = mInfo.toRect();
        // Moves the timecode up from the info strip by 9/10 of what the strip has beyond 5/13 of
        // the header. With a strip of 21 and a header of 43.7 that is (21 - 16.8) * 0.9 = 3.8, cut
        // to 3 pixels.
        const int top = info.y() - static_cast<int>((info.height() - 5.0 * mHeaderHeight / 13.0) * 9.0 / 10.0);
        DrawText(texts, info.x(), top, info.width(), static_cast<int>(mHeaderHeight / 2.0),
                 mpChannel->GetTimecodeText(), Align::Centre, kTextGrey, mpDisplay->GetTextFont());
    }
    // Clip name.
    if (Config().mPreset.mClipName) {
        const int d = static_cast<int>(mHeaderHeight / 4.0);
        const int pad = TextPad();
        const QRect picture = mPicture.toRect();
        const int width = picture.width() - 2 * pad;
        // Elided again only when the name or the room changed.
        const QString label = ClipLabel(mpChannel->GetClipName());
        if (label != mClipLabel || width != mClipWidth) {
            // Size and weight repeat those in DrawText, so the shortened name fits when drawn.
            // Eliding in the middle keeps both the start of the path and the end of the file name
            // readable.
            QFont measure(font);
            measure.setPointSize(std::max(1, d / 2));
            measure.setWeight(75);
            mClipLabel = label;
            mClipWidth = width;
            mClipText = texts.Metrics(measure).elidedText(label, Qt::ElideMiddle, width);
        }
        DrawText(texts, picture.x() + pad, picture.y() + picture.height() - pad - d, width, d, mClipText,
                 Align::Right, Qt::white, font);
    }
}

QString ViewGLWidgetItem::ClipLabel(const QString& clipName)
{
    // Cuts the prefix but not the slash after it: "/media/news/a.mov" becomes "/news/a.mov". Other
    // names are returned unchanged.
    static const QString prefix = QStringLiteral("/media");
    return clipName.startsWith(prefix, Qt::CaseSensitive) ? clipName.mid(prefix.size()) : clipName;
}

// ---------------------------------------------------------------------------
// Pass 6: debug overlay (the display draws the close buttons of pass 5)

void ViewGLWidgetItem::AddOverlayTexts(ViewTextLayer& texts)
{
    // Shown in service mode only; StateKey folds these values under the same condition.
    if (!Config().mServiceMode)
        return;
    const int g = static_cast<int>(mHeaderHeight / 4.0);
    const int pad = TextPad();
    const QRect picture = mPicture.toRect();
    const int left = picture.x() + pad;
    const int width = picture.width() - 2 * pad;
    const QColor red(255, 0, 0);
    const QFont& font = mpDisplay->font();
    int row = 0;
    // Adds one row with the label at the left and its value at the right, then moves on to the
    // next; the row counter is shared by reference, so the order of the calls is the order on the
    // screen.
    auto line = [&](const QString& label, const QString& text) {
        const int top = picture.y() + row * g;
        DrawText(texts, left, top, width, g, label, Align::Left, red, font);
        DrawText(texts, left, top, width, g, text, Align::Right, red, font);
        ++row;
    };
    line(QStringLiteral("RefSync"), mpChannel->GetSyncText());
    const QDateTime serverTime = mpChannel->GetServerTime();
    line(QStringLiteral("ServerDateTime"),
         serverTime.isValid() ? serverTime.toString(Qt::ISODate) : QStringLiteral("Unknown"));
    const auto storage = mpChannel->GetStorageInfo();
    for (int k = 1; k <= storage.size(); ++k) {
        const auto& entry = storage[k - 1];
        line(QStringLiteral("Storage%1Total").arg(k), QString::number(entry.first));
        line(QStringLiteral("Storage%1Avail").arg(k), QString::number(entry.second));
    }
}

// ---------------------------------------------------------------------------
// Changes

std::uint64_t ViewGLWidgetItem::StateKey(const QTime& now) const
{
    // Anything a paint shows has to be folded in here, or a change to it stays off the screen
    // until something else changes. The order of the folds is part of the key. Needs a channel
    // that is not null.
    std::uint64_t key = 14695981039346656037ull;
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel->GetValue();
    Fold(key, mpChannel->GetChannelName());
    Fold(key, mpChannel->GetUserName());
    Fold(key, mpChannel->GetStateText());
    Fold(key, mpChannel->GetOperationText());
    Fold(key, mpChannel->GetTimecodeText());
    Fold(key, mpChannel->GetClipName());
    Fold(key, PictureMessage());
    Fold(key, LossMessage());
    Fold(key, LiveMessage());
    Fold(key, BorderColour(now).rgba());
    if (value) {
        Fold(key, value->GetOperationColor().rgba());
        // An ungrouped channel folds 0 in place of its group colour, which it does not show, so a
        // change of that colour alone causes no paint.
        Fold(key, value->IsGrouped() ? value->GetGroupColor().rgba() : 0u);
    }
    const ViewConfig& config = Config();
    Fold(key, config.mServiceMode);
    Fold(key, config.mPreset.mClipName);
    Fold(key, config.mPreset.mChannelMode);
    if (config.mServiceMode) {
        Fold(key, mpChannel->GetSyncText());
        Fold(key, mpChannel->GetServerTime().toMSecsSinceEpoch());
        for (const auto& entry : mpChannel->GetStorageInfo())
            Fold(key, entry);
    }
    Fold(key, mSelected);
    Fold(key, mCloseHover);
    Fold(key, ViewStreamManager::Instance().IsListening(mpChannel));
    const bool inUse = InUse();
    Fold(key, inUse);
    if (inUse) {
        // A new level record to show (new pictures wake the display
        // through their textures).
        for (const LevelConsumer& consumer : mPeakConsumers)
            Fold(key, consumer.GetPool() ? consumer.GetPool()->LatestSequence() : 0);
        // Consumers not fetched yet: the next paint fetches them.
        Fold(key, mTextureConsumers.isEmpty() || mPeakConsumers.isEmpty());
    }
    return key;
}

// A channel in use counts as changed until both consumer lists are filled, since it is the paint
// that fetches them. Otherwise the key is compared with the one from the last AddPanel. New
// pictures are not covered here; NewestPictureSequence tells of those.
bool ViewGLWidgetItem::HasChanged() const
{
    const bool unfetched = InUse() && (mTextureConsumers.isEmpty() || mPeakConsumers.isEmpty());
    return unfetched || StateKey(QTime::currentTime()) != mPaintedKey;
}

// Gives the highest sequence among the consumers' pools and, if asked, the time that pool reports
// with it. 0 means no picture, with the time set to 0 as well; it is reset first, so that early
// returns leave a defined value.
std::int64_t ViewGLWidgetItem::NewestPictureSequence(std::int64_t* publishedNs) const
{
    if (publishedNs)
        *publishedNs = 0;
    if (!InUse())
        return 0;
    std::int64_t newest = 0;
    for (const TextureConsumer& consumer : mTextureConsumers) {
        if (!consumer.GetPool())
            continue;
        std::int64_t at = 0;
        const std::int64_t sequence = consumer.GetPool()->LatestSequence(&at);
        if (sequence > newest) {
            newest = sequence;
            if (publishedNs)
                *publishedNs = at;
        }
    }
    return newest;
}

}  // namespace bc
