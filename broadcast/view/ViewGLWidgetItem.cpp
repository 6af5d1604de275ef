#include "broadcast/view/ViewGLWidgetItem.h"

#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewStreamManager.h"
#include "gui/Peakmeter.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

// Proportions of a tile; single-precision constants, as the layout was
// always computed with them.
constexpr double kHeaderFactor = 0.2185f;
constexpr double kPictureFactor = 0.6789f;
constexpr double kPictureAspect = 16.0f / 9.0f;

const QColor kTextGrey(167, 175, 190);
const QColor kInactiveBorder(23, 23, 23);
const QColor kUnlitSegment(98, 102, 114);
constexpr double kBackground = 0.16078;
constexpr double kHighlight = 0.22352;

enum List : std::uint32_t { PictureQuad = 0, BlackQuad = 1, FlatBackground = 2, HighBackground = 3, CloseQuad = 4 };
constexpr int kListCount = 5;

template <class T>
bool SameOwner(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

void SetColour(const QColor& colour)
{
    glColor4ub(static_cast<GLubyte>(colour.red()), static_cast<GLubyte>(colour.green()),
               static_cast<GLubyte>(colour.blue()), static_cast<GLubyte>(colour.alpha()));
}

void Quad(double left, double top, double right, double bottom)
{
    glBegin(GL_QUADS);
    glVertex2d(left, bottom);
    glVertex2d(left, top);
    glVertex2d(right, top);
    glVertex2d(right, bottom);
    glEnd();
}

// A close-button image as a texture; 0 when it does not load.
GLuint LoadTexture(const QString& path)
{
    const QImage image(path);
    if (image.isNull())
        return 0;
    const QImage converted = QGLWidget::convertToGLFormat(image);
    if (converted.isNull())
        return 0;
    glEnable(GL_TEXTURE_2D);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_ALPHA_TEST);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, converted.width(), converted.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 converted.bits());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    return name;
}

const ViewConfig& Config()
{
    return ViewConfigHandler::Instance().GetConfig();
}

}  // namespace

ViewGLWidgetItem::ViewGLWidgetItem(ViewGLWidget* display, std::shared_ptr<ViewChannelInfo> channel)
    : QemCore::VolumeConverter(-1000.0, 0.0), mpDisplay(display), mpChannel(std::move(channel))
{
    mListBase = glGenLists(kListCount);
    mCloseTexture = LoadTexture(":/data/OstrelStyle/btn_header_close.png");
    mCloseHoverTexture = LoadTexture(":/data/OstrelStyle/btn_header_close_over.png");
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    if (value && value->IsInUse())
        FetchConsumers();
}

ViewGLWidgetItem::~ViewGLWidgetItem()
{
    if (mListBase != 0)
        glDeleteLists(mListBase, kListCount);
    const GLuint textures[2] = {mCloseTexture, mCloseHoverTexture};
    glDeleteTextures(2, textures);
}

void ViewGLWidgetItem::SetSelected(bool value, bool toggle)
{
    mSelected = toggle ? !mSelected : value;
}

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
}

void ViewGLWidgetItem::CompileDisplayLists()
{
    if (mListBase == 0)
        return;
    const double left = mPicture.left(), top = mPicture.top(), right = mPicture.right(), bottom = mPicture.bottom();

    glNewList(mListBase + PictureQuad, GL_COMPILE);
    glBegin(GL_QUADS);
    // The whole texture; the texture matrix scales it to the part the frame
    // covers when the quad is drawn.
    glTexCoord2d(0.0, 1.0);
    glVertex2d(left, bottom);
    glTexCoord2d(0.0, 0.0);
    glVertex2d(left, top);
    glTexCoord2d(1.0, 0.0);
    glVertex2d(right, top);
    glTexCoord2d(1.0, 1.0);
    glVertex2d(right, bottom);
    glEnd();
    glEndList();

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

    glNewList(mListBase + CloseQuad, GL_COMPILE);
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 1.0);
    glVertex2d(mCloseButton.left(), mCloseButton.bottom());
    glTexCoord2d(0.0, 0.0);
    glVertex2d(mCloseButton.left(), mCloseButton.top());
    glTexCoord2d(1.0, 0.0);
    glVertex2d(mCloseButton.right(), mCloseButton.top());
    glTexCoord2d(1.0, 1.0);
    glVertex2d(mCloseButton.right(), mCloseButton.bottom());
    glEnd();
    glEndList();
}

void ViewGLWidgetItem::Paint()
{
    glShadeModel(GL_SMOOTH);
    if (mListBase != 0)
        glCallList(mListBase + (mSelected ? HighBackground : FlatBackground));
    PaintBorder();
    mMessage = PictureMessage();
    PaintPicture();
    PaintPictureMessage();
    PaintListening();
    PaintHeaderTexts();
    PaintMeters();
    PaintTimecode();
    if (Config().mPreset.mClipName)
        PaintClipName();
}

void ViewGLWidgetItem::PaintOverlay()
{
    if (Config().mPreset.mChannelMode == ViewPreset::ChannelModeCustomized)
        PaintCloseButton();
    if (Config().mServiceMode)
        PaintDebugOverlay();
}

int ViewGLWidgetItem::PulseFactor(const QTime& time)
{
    const int millisecond = time.msec();
    const int m = time.second() % 2 == 0 ? millisecond : 1000 - millisecond;
    return static_cast<int>(100 + m * 0.025);
}

void ViewGLWidgetItem::PaintBorder()
{
    const double l = std::trunc(mTile.x()) + 2.0;
    const double r = std::trunc(mTile.x() + mTile.width()) - 2.0;
    const double t = std::trunc(mTile.y()) + 2.0;
    const double b = std::trunc(mTile.y() + mTile.height()) - 2.0;
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    const QColor colour = value && value->IsActive()
                              ? value->GetOperationColor().darker(PulseFactor(QTime::currentTime()))
                              : kInactiveBorder;
    SetColour(colour);
    glBegin(GL_LINES);
    for (int k = 0; k < 4; ++k) {
        glVertex2d(l, t + k);
        glVertex2d(r, t + k);
        glVertex2d(l + k, t);
        glVertex2d(l + k, b);
        glVertex2d(r - k, t);
        glVertex2d(r - k, b);
        glVertex2d(l - 1.0, b - k);
        glVertex2d(r, b - k);
    }
    glEnd();
}

void ViewGLWidgetItem::FetchConsumers()
{
    const std::shared_ptr<ViewClientInterface> current = mpChannel->GetClientInterface();
    if (current && !SameOwner(mpFetchedFor, current)) {
        // A new client interface: the consumers on the old pools show
        // nothing new any more.
        mTextureConsumers.clear();
        mPeakConsumers.clear();
        mpFetchedFor = current;
    }
    ViewStreamManager& streams = ViewStreamManager::Instance();
    if (mPeakConsumers.isEmpty())
        mPeakConsumers = streams.GetAudioPeakConsumers(mpChannel);
    if (mTextureConsumers.isEmpty())
        mTextureConsumers = streams.GetTextureConsumers(mpChannel);
}

void ViewGLWidgetItem::PaintPicture()
{
    // GL draws when the frame is finished, not when it is asked to: the
    // texture drawn stays held until the next paint (the next selection lets
    // it go), so that the uploader cannot write it while the display still
    // reads it. The uploader has the pipe's other texture meanwhile.
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    // A picture that cannot be shown leaves the area black for its message
    // (an older picture would pass for the channel's current one).
    if (value && value->IsInUse() && mMessage.isEmpty()) {
        FetchConsumers();
        for (TextureConsumer& consumer : mTextureConsumers) {
            QemGui::TextureData* texture = nullptr;
            QemGui::TextureProperties* frame = nullptr;
            if (!consumer.SelectLatest(&texture, &frame))
                continue;
            if (!texture || texture->width <= 0 || texture->height <= 0) {
                consumer.ReleaseHeld();
                continue;
            }
            // The frame covers the texture's top left part; a texture
            // without frame properties is drawn whole.
            const bool sized = frame && frame->width > 0 && frame->height > 0;
            const double extentX = sized ? std::min(1.0, static_cast<double>(frame->width) / texture->width) : 1.0;
            const double extentY = sized ? std::min(1.0, static_cast<double>(frame->height) / texture->height) : 1.0;
            glShadeModel(GL_FLAT);
            glColor3d(1.0, 1.0, 1.0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture->name);
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glLoadIdentity();
            glScaled(extentX, extentY, 1.0);
            glCallList(mListBase + PictureQuad);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
            return;
        }
    } else {
        for (TextureConsumer& consumer : mTextureConsumers)
            consumer.ReleaseHeld();
    }
    glShadeModel(GL_SMOOTH);
    glCallList(mListBase + BlackQuad);
}

QString ViewGLWidgetItem::PictureMessage() const
{
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel ? mpChannel->GetValue() : nullptr;
    if (!value || !value->IsInUse())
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

void ViewGLWidgetItem::PaintPictureMessage()
{
    if (mMessage.isEmpty())
        return;
    const QRect picture = mPicture.toRect();
    const int pad = TextPad();
    const int h = static_cast<int>(mHeaderHeight / 3.0);
    QFont measure(mpDisplay->font());
    measure.setPointSize(std::max(1, h / 2));
    measure.setWeight(75);
    const QFontMetrics metrics(measure);
    const QStringList lines = mMessage.split(QLatin1Char('\n'));
    int top = picture.y() + (picture.height() - h * lines.size()) / 2;
    for (const QString& line : lines) {
        DrawText(picture.x() + pad, top, picture.width() - 2 * pad, h,
                 metrics.elidedText(line, Qt::ElideRight, picture.width() - 2 * pad), Align::Centre,
                 QColor(255, 80, 80), mpDisplay->font());
        top += h;
    }
}

void ViewGLWidgetItem::PaintListening()
{
    if (!mpChannel || !ViewStreamManager::Instance().IsListening(mpChannel))
        return;
    // A green frame of 3 pixels around the picture: this channel is heard.
    glShadeModel(GL_FLAT);
    SetColour(QColor(40, 200, 90));
    const double l = mPicture.left(), t = mPicture.top(), r = mPicture.right(), b = mPicture.bottom();
    Quad(l, t, r, t + 3.0);
    Quad(l, b - 3.0, r, b);
    Quad(l, t, l + 3.0, b);
    Quad(r - 3.0, t, r, b);
}

int ViewGLWidgetItem::TextPad() const
{
    const double free = mMargin - 6.0;
    return static_cast<int>(std::trunc(free) - 8.0 * std::trunc(free / 8.0) + 6.0);
}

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

void ViewGLWidgetItem::DrawText(int x, int y, int w, int h, const QString& text, Align align, const QColor& colour,
                                const QFont& baseFont)
{
    if (text.isEmpty())
        return;
    QFont font(baseFont);
    font.setPointSize(std::max(1, h / 2));
    font.setWeight(75);
    const QFontMetrics metrics(font);
    const int star = text.endsWith(QLatin1Char('*')) ? metrics.horizontalAdvance(QLatin1Char('*')) : 0;
    const QPoint origin = TextOrigin(x, y, w, h, metrics.horizontalAdvance(text), star, metrics.height(), align);
    mpDisplay->DrawText(origin, text, font, colour);
}

void ViewGLWidgetItem::PaintHeaderTexts()
{
    const int u = static_cast<int>(mHeaderHeight / 13.0);
    const int pad = TextPad();
    const QRect header = mHeader.toRect();
    const int left = header.x() + pad;
    const int top = header.y();
    const int width = header.width() - 2 * pad;
    const QFont& font = mpDisplay->font();
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel->GetValue();

    if (value && value->IsGrouped()) {
        SetColour(value->GetGroupColor());
        Quad(left, top + 9, left + width, top + 5 * u + 6);
    }
    const QString name = mpChannel->GetChannelName().toUpper();
    DrawText(left, top, width, 5 * u, name, Align::Centre, Qt::black, font);
    DrawText(left + 1, top + 1, width, 5 * u, name, Align::Centre, Qt::white, font);
    DrawText(left, top + 5 * u, width, 4 * u, QStringLiteral("USER NAME"), Align::Left, kTextGrey, font);
    DrawText(left, top + 5 * u, width, 4 * u, mpChannel->GetUserName().toUpper(), Align::Right, kTextGrey, font);
    DrawText(left, top + 9 * u, width, 4 * u, mpChannel->GetStateText().toUpper(), Align::Left, kTextGrey, font);
    DrawText(left, top + 9 * u, width, 4 * u, mpChannel->GetOperationText().toUpper(), Align::Right,
             value ? value->GetOperationColor() : kTextGrey, font);
}

int ViewGLWidgetItem::DrawnBars(const QemCore::AudioPeaks& peaks)
{
    return std::min(std::max(peaks.channelCount, 0), static_cast<std::int32_t>(BarCount));
}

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
    for (int p = 0; p <= d; p += 3) {
        Segment segment{p, false, 0};
        if (amplitude > 1e-9) {
            const double t = (h - std::min(p + 3, 3 * d - 1)) / h;
            segment.lit = amplitude > DecibelToAmplitude(ToMeterDecibel(MeterPosition(t)));
            const double level = ToMeterDecibel(MeterPosition((h - p) / h + 1e-9));
            segment.colourClass = level >= -9.0 ? 2 : level >= -18.0 ? 1 : 0;
        }
        segments.push_back(segment);
    }
    return segments;
}

void ViewGLWidgetItem::DrawBars(const double* amplitudes, int count)
{
    // All segments in one batch: one quad each, as a rectangle would be.
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        const Bar& bar = mBars[i];
        for (const Segment& segment : MeterSegments(amplitudes[i], bar.height)) {
            SetColour(segment.lit ? QemGui::PeakmeterSegmentColor(segment.colourClass, true) : kUnlitSegment);
            const double top = bar.top + segment.offset;
            glVertex2d(bar.left, top);
            glVertex2d(bar.right, top);
            glVertex2d(bar.right, top + 2.0);
            glVertex2d(bar.left, top + 2.0);
        }
    }
    glEnd();
}

void ViewGLWidgetItem::PaintMeters()
{
    glShadeModel(GL_FLAT);
    double amplitudes[BarCount];
    const std::shared_ptr<ViewChannelValueBase> value = mpChannel->GetValue();
    if (value && value->IsInUse()) {
        FetchConsumers();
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
            DrawBars(amplitudes, bars);
            return;
        }
    }
    const QemCore::AudioPeaks silence;
    const int bars = DrawnBars(silence);
    for (int i = 0; i < bars; ++i)
        amplitudes[i] = LevelAmplitude(silence, i);
    DrawBars(amplitudes, bars);
}

void ViewGLWidgetItem::PaintTimecode()
{
    const QRect info = mInfo.toRect();
    const int top = info.y() - static_cast<int>((info.height() - 5.0 * mHeaderHeight / 13.0) * 9.0 / 10.0);
    DrawText(info.x(), top, info.width(), static_cast<int>(mHeaderHeight / 2.0), mpChannel->GetTimecodeText(),
             Align::Centre, kTextGrey, mpDisplay->GetTextFont());
}

QString ViewGLWidgetItem::ClipLabel(const QString& clipName)
{
    static const QString prefix = QStringLiteral("/media");
    return clipName.startsWith(prefix, Qt::CaseSensitive) ? clipName.mid(prefix.size()) : clipName;
}

void ViewGLWidgetItem::PaintClipName()
{
    const int d = static_cast<int>(mHeaderHeight / 4.0);
    const int pad = TextPad();
    const QRect picture = mPicture.toRect();
    const int width = picture.width() - 2 * pad;
    QFont measure(mpDisplay->font());
    measure.setPointSize(std::max(1, d / 2));
    measure.setWeight(75);
    const QString text = QFontMetrics(measure).elidedText(ClipLabel(mpChannel->GetClipName()), Qt::ElideMiddle, width);
    DrawText(picture.x() + pad, picture.y() + picture.height() - pad - d, width, d, text, Align::Right, Qt::white,
             mpDisplay->font());
}

void ViewGLWidgetItem::PaintCloseButton()
{
    glShadeModel(GL_FLAT);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor3d(1.0, 1.0, 1.0);
    glBindTexture(GL_TEXTURE_2D, mCloseHover ? mCloseHoverTexture : mCloseTexture);
    glCallList(mListBase + CloseQuad);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void ViewGLWidgetItem::PaintDebugOverlay()
{
    const int g = static_cast<int>(mHeaderHeight / 4.0);
    const int pad = TextPad();
    const QRect picture = mPicture.toRect();
    const int left = picture.x() + pad;
    const int width = picture.width() - 2 * pad;
    const QColor red(255, 0, 0);
    const QFont& font = mpDisplay->font();
    int row = 0;
    auto line = [&](const QString& label, const QString& text) {
        const int top = picture.y() + row * g;
        DrawText(left, top, width, g, label, Align::Left, red, font);
        DrawText(left, top, width, g, text, Align::Right, red, font);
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

}  // namespace bc
