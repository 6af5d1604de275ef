#include "broadcast/view/ViewGLWidget.h"

#include "broadcast/view/PictureProgram.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "broadcast/view/ViewerLog.h"
#include "platform/os/PreciseTimer.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace bc {

// Told by the tiles' texture pools of each published picture, on the upload
// thread: posts one call of the display's SlotPicturesArrived to the GUI
// thread, and no other until that one has run.
class ViewPictureWakeup : public QemCore::DataPoolListener {
public:
    explicit ViewPictureWakeup(ViewGLWidget* display) : mpDisplay(display) {}
    void Changed(unsigned /*what*/) override
    {
        if (mPending.exchange(true))
            return;
        std::lock_guard<std::mutex> guard(mLock);
        if (mpDisplay)
            QMetaObject::invokeMethod(mpDisplay, "SlotPicturesArrived", Qt::QueuedConnection);
    }
    // On the GUI thread, as the call runs: the next picture posts again.
    void Taken() { mPending.store(false); }
    // The display goes: nothing is posted to it any more.
    void Detach()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mpDisplay = nullptr;
    }

private:
    std::mutex mLock;
    ViewGLWidget* mpDisplay;
    std::atomic<bool> mPending{false};
};

namespace {

// The GUI thread's turn of GL work in the sharing group (see the texture
// uploader).
struct GroupTurn {
    GroupTurn() { QemGui::TextureUploader::SharingGroupLock().lock(); }
    ~GroupTurn() { QemGui::TextureUploader::SharingGroupLock().unlock(); }
    GroupTurn(const GroupTurn&) = delete;
    GroupTurn& operator=(const GroupTurn&) = delete;
};

// A close-button image as a texture; 0 when it does not load.
GLuint LoadCloseTexture(const QString& path)
{
    const QImage image(path);
    if (image.isNull())
        return 0;
    const QImage converted = QGLWidget::convertToGLFormat(image);
    if (converted.isNull())
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, converted.width(), converted.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 converted.bits());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// ViewGLWidget

ViewGLWidget::ViewGLWidget(QWidget* parent, const QGLWidget* shareWidget)
    : QGLWidget(QGLFormat::defaultFormat(), parent, shareWidget)
{
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);
    setMouseTracking(true);
    mTextFont = font();
    mTextFont.setKerning(false);
    mFrameRateFont = font();
    mFrameRateFont.setPointSize(50);
    mFrameRateFont.setWeight(75);
    connect(&mFrameRateTimer, &QTimer::timeout, this, &ViewGLWidget::SlotUpdateFps);
    connect(&mAnimationTimer, &QTimer::timeout, this, &ViewGLWidget::SlotAnimate);
    mSchedule.SetRefreshInterval(RefreshIntervalMs());
    mPaintDue.setSingleShot(true);
    mPaintDue.setTimerType(Qt::PreciseTimer);
    connect(&mPaintDue, &QTimer::timeout, this, &ViewGLWidget::PaintWhenDue);
    // The paint's timer, to the tenth of a millisecond (a Qt timer counts
    // whole milliseconds, which a 59.94 channel on a 60 Hz screen cannot
    // spare); the Qt timer where the system has none.
    mpDueTimer = std::make_unique<qemos::PreciseTimer>();
    if (mpDueTimer->IsValid()) {
        mpDueNotifier = std::make_unique<QSocketNotifier>(mpDueTimer->Descriptor(), QSocketNotifier::Read);
        connect(mpDueNotifier.get(), &QSocketNotifier::activated, this, [this] {
            mpDueTimer->Acknowledge();
            mDueArmed = false;
            PaintWhenDue();
        });
    } else {
        VIEW_LOG(QemCore::LogWarning, "ViewGLWidget::ViewGLWidget",
                 "no precise timer (" + std::to_string(mpDueTimer->Error()) +
                     "): paints are timed to the millisecond");
        mpDueTimer.reset();
    }
    mpWakeup = std::make_shared<ViewPictureWakeup>(this);
    connect(&mChannelInfoTimer, &QTimer::timeout, this, &ViewGLWidget::SlotUpdateChannelInfo);
    ViewChannelManager& channels = ViewChannelManager::Instance();
    connect(&channels, &ViewChannelManager::SignalRemoved, this, &ViewGLWidget::SlotRemove);
    connect(&channels, &ViewChannelManager::SignalAdded, this, &ViewGLWidget::SlotAdd);
}

ViewGLWidget::~ViewGLWidget()
{
    mFrameRateTimer.stop();
    mAnimationTimer.stop();
    mChannelInfoTimer.stop();
    mPaintDue.stop();
    mpDueNotifier.reset();
    mpDueTimer.reset();
    mpWakeup->Detach();
    // The tiles' display lists and textures, the glyphs, the meter pattern,
    // the close button's textures and the program go in this widget's
    // context.
    const GroupTurn turn;
    makeCurrent();
    mItems.clear();
    mTexts.Release();
    if (mMeterPattern != 0) {
        const GLuint name = mMeterPattern;
        glDeleteTextures(1, &name);
    }
    for (const GLuint name : mCloseTextures)
        if (name != 0)
            glDeleteTextures(1, &name);
    mpPictureProgram.reset();
    doneCurrent();
}

void ViewGLWidget::MakeMeterPattern()
{
    // A segment of the meters is 2 rows lit and 1 row clear: a 3 x 1 alpha
    // texture repeated along the bar (its s runs down the bar), taken texel
    // by texel.
    const GLubyte pattern[3] = {255, 255, 0};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, 3, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pattern);
    glBindTexture(GL_TEXTURE_2D, 0);
    mMeterPattern = name;
}

void ViewGLWidget::initializeGL()
{
    const GroupTurn turn;
    glEnable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const QColor base = palette().color(QPalette::Base);
    glClearColor(static_cast<GLclampf>(base.redF()), static_cast<GLclampf>(base.greenF()),
                 static_cast<GLclampf>(base.blueF()), static_cast<GLclampf>(base.alphaF()));
    MakeMeterPattern();
    mCloseTextures[0] = LoadCloseTexture(QStringLiteral(":/data/OstrelStyle/btn_header_close.png"));
    mCloseTextures[1] = LoadCloseTexture(QStringLiteral(":/data/OstrelStyle/btn_header_close_over.png"));
    mpPictureProgram = std::make_unique<PictureProgram>();
    mpPictureProgram->Create();
    // The screen the display is on, now that it is shown.
    mSchedule.SetRefreshInterval(RefreshIntervalMs());
}

void ViewGLWidget::resizeGL(int width, int height)
{
    const GroupTurn turn;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    DoLayout();
}

bool ViewGLWidget::CanDrawPlanar() const
{
    return mpPictureProgram && mpPictureProgram->IsValid();
}

QRect ViewGLWidget::PaintedRect() const
{
    const QRect visible = visibleRegion().boundingRect();
    return visible.isEmpty() ? rect() : visible;
}

void ViewGLWidget::paintGL()
{
    // The frames decoded before the paint go into their textures first: an
    // upload waiting for the paint's turn of the sharing group would come
    // after the paint took the pictures, and a picture decoded in time
    // would be passed over when its channel's next one comes before the
    // paint after.
    if (QemGui::TextureUploader* uploader = ViewStreamManager::Instance().GetTextureUploader())
        uploader->WaitForPublishedFrames(std::chrono::microseconds(kUploadWaitUs));
    const GroupTurn turn;
    mPainting = true;
    mDirty = false;
    // Whatever asked for this paint, it shows what waited, and what arrived
    // since the display last looked (its wake-up, still on its way, then
    // brings nothing new).
    TakeArrivals();
    mSchedule.Painted(Now());
    // Only what the scroll area shows is cleared and drawn. The tiles'
    // panels cover nearly all of it, so it is cleared in their grey, and the
    // strips around the panels and the space without tiles get the clear
    // colour of the display: one fill of the frame instead of two. (Depth
    // is not tested, so its buffer is not cleared.)
    const QRect painted = PaintedRect();
    glEnable(GL_SCISSOR_TEST);
    glScissor(painted.x(), height() - painted.y() - painted.height(), painted.width(), painted.height());
    const GLclampf grey = static_cast<GLclampf>(ViewGLWidgetItem::kPanelGrey);
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    QList<ItemPtr> visible;
    for (const ItemPtr& item : mItems)
        if (item->GetRect().intersects(painted))
            visible.append(item);
    // Opaque passes without blending; each pass sets its state once.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_FLAT);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    for (const ItemPtr& item : visible)
        item->PaintHighlight();
    const QColor base = palette().color(QPalette::Base);
    const QTime now = QTime::currentTime();
    for (const ItemPtr& item : visible)
        item->AddPanel(mQuads, mLines, base, now);
    // What no tile covers: the last row's empty places and below the rows.
    const QRectF area(painted);
    if (mItems.isEmpty()) {
        mQuads.Quad(area.left(), area.top(), area.right() + 1.0, area.bottom() + 1.0, base);
    } else {
        const QRectF last = mItems.back()->GetRect();
        mQuads.Quad(last.right(), last.top(), area.right() + 1.0, last.bottom(), base);
        mQuads.Quad(area.left(), last.bottom(), area.right() + 1.0, area.bottom() + 1.0, base);
    }
    mQuads.Draw(GL_QUADS);
    mLines.Draw(GL_LINES);
    bool programBound = false;
    glColor3d(1.0, 1.0, 1.0);
    for (const ItemPtr& item : visible)
        item->PaintPicture(mpPictureProgram.get(), programBound);
    if (programBound)
        mpPictureProgram->Release();
    for (const ItemPtr& item : visible)
        item->AddPictureOverlays(mVeils, mQuads);
    if (!mVeils.colours.empty()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        mVeils.Draw(GL_QUADS);
        glDisable(GL_BLEND);
    }
    mQuads.Draw(GL_QUADS);
    mMeters.Clear();
    for (const ItemPtr& item : visible)
        item->AddMeters(mMeters);
    DrawMeters();
    // Texts over the tiles' GL content, then close buttons, then the debug
    // overlay's texts over everything.
    for (const ItemPtr& item : visible)
        item->AddTexts(mTexts);
    mTexts.Draw();
    DrawCloseButtons(visible);
    for (const ItemPtr& item : visible)
        item->AddOverlayTexts(mTexts);
    if (ViewConfigHandler::Instance().GetConfig().mServiceMode) {
        mTexts.Add(QPoint(200, 200), QStringLiteral("Fps: ") + QString::number(mFps), mFrameRateFont,
                   QColor(255, 0, 0));
    }
    mTexts.Draw();
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    if (mRelayoutPending) {
        DoLayout();
        mRelayoutPending = false;
    }
    ++mFrameCount;
    mPainting = false;
    // The tiles fetch their textures at their first paint in use.
    WatchVisibleTextures();
}

void ViewGLWidget::WatchVisibleTextures()
{
    const QRect painted = PaintedRect();
    for (const ItemPtr& item : mItems) {
        const bool visible = item->GetRect().intersects(painted);
        for (const ViewGLWidgetItem::TextureConsumer& consumer : item->GetTextureConsumers()) {
            if (!consumer.GetPool())
                continue;
            if (visible)
                consumer.GetPool()->AddListener(mpWakeup, QemCore::DataPoolListener::Published);
            else
                consumer.GetPool()->RemoveListener(mpWakeup);
        }
    }
}

void ViewGLWidget::UpdateTimers()
{
    // Nothing shown: no timer wakes the display (a tile added starts them).
    const bool shown = !mItems.isEmpty();
    QTimer* timers[] = {&mFrameRateTimer, &mAnimationTimer, &mChannelInfoTimer};
    const int intervals[] = {FrameRateIntervalMs, AnimationIntervalMs, ChannelInfoIntervalMs};
    for (int k = 0; k < 3; ++k) {
        if (shown && !timers[k]->isActive())
            timers[k]->start(intervals[k]);
        else if (!shown && timers[k]->isActive())
            timers[k]->stop();
    }
    if (!shown) {
        mFps = 0;
        mFrameCount = 0;
    }
}

void ViewGLWidget::DrawMeters()
{
    if (mMeters.colours.empty() || mMeterPattern == 0)
        return;
    // Runs of segments: the pattern's clear rows are left out by the alpha
    // test, so no blending is needed.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mMeterPattern);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 3 * sizeof(float), mMeters.vertices.data());
    // s down the bar in segment periods.
    glTexCoordPointer(1, GL_FLOAT, 3 * sizeof(float), mMeters.vertices.data() + 2);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, mMeters.colours.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(mMeters.colours.size() / 4));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_ALPHA_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    mMeters.Clear();
}

void ViewGLWidget::DrawCloseButtons(const QList<ItemPtr>& visible)
{
    if (ViewConfigHandler::Instance().GetConfig().mPreset.mChannelMode != ViewPreset::ChannelModeCustomized)
        return;
    for (const ItemPtr& item : visible) {
        // The image's rows run bottom up (GL's order): t is 1 at the
        // button's bottom.
        const QRectF& r = item->GetCloseButtonRect();
        const float x0 = static_cast<float>(r.left()), x1 = static_cast<float>(r.right());
        const float y0 = static_cast<float>(r.top()), y1 = static_cast<float>(r.bottom());
        const float quad[16] = {x0, y1, 0.0f, 1.0f, x0, y0, 0.0f, 0.0f, x1, y0, 1.0f, 0.0f, x1, y1, 1.0f, 1.0f};
        std::vector<float>& quads = mCloseQuads[item->IsCloseHover() ? 1 : 0];
        quads.insert(quads.end(), quad, quad + 16);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glColor3d(1.0, 1.0, 1.0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int k = 0; k < 2; ++k) {
        std::vector<float>& quads = mCloseQuads[k];
        if (!quads.empty() && mCloseTextures[k] != 0) {
            glBindTexture(GL_TEXTURE_2D, mCloseTextures[k]);
            glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), quads.data());
            glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), quads.data() + 2);
            glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(quads.size() / 4));
        }
        quads.clear();
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

bool ViewGLWidget::NeedsPaint() const
{
    if (mDirty || mRelayoutPending)
        return true;
    const QRect painted = PaintedRect();
    for (const ItemPtr& item : mItems)
        if (item->GetRect().intersects(painted) && item->HasChanged())
            return true;
    return false;
}

void ViewGLWidget::resizeEvent(QResizeEvent* event)
{
    mDirty = true;
    QGLWidget::resizeEvent(event);
}

void ViewGLWidget::moveEvent(QMoveEvent* event)
{
    // Scrolled: other tiles come into view.
    mDirty = true;
    QGLWidget::moveEvent(event);
}

void ViewGLWidget::DoLayout()
{
    if (mItems.isEmpty())
        return;
    const int perRow = std::max(1, ViewConfigHandler::Instance().GetConfig().mPreset.mItemsPerRow);
    const float tileWidth = static_cast<float>(width()) / static_cast<float>(perRow);
    const float tileHeight = tileWidth * 10.0f / 14.0f;
    const int rows = (mItems.size() + perRow - 1) / perRow;
    setFixedHeight(static_cast<int>(rows * tileHeight + 0.5f));
    // The tiles compile their display lists in this widget's context.
    const GroupTurn turn;
    if (!mPainting)
        makeCurrent();
    for (int k = 0; k < mItems.size(); ++k) {
        const int row = k / perRow;
        const int column = k % perRow;
        ViewGLWidgetItem& item = *mItems[k];
        item.SetRect(QRectF(column * static_cast<double>(tileWidth), row * static_cast<double>(tileHeight),
                            tileWidth, tileHeight));
        item.UpdateGeometry();
        item.CompileDisplayLists();
    }
    if (!mRelayoutPending)
        mRelayoutPending = true;
    mDirty = true;
}

ViewGLWidget::ItemPtr ViewGLWidget::GetItemAt(const QPointF& point) const
{
    for (const ItemPtr& item : mItems) {
        if (item->Contains(point))
            return item;
    }
    return ItemPtr();
}

ViewGLWidget::ItemPtr ViewGLWidget::SelectItemAt(const QPointF& point)
{
    ItemPtr found;
    for (const ItemPtr& item : mItems) {
        const bool inside = item->Contains(point);
        item->SetSelected(inside, false);
        if (inside)
            found = item;
    }
    return found;
}

bool ViewGLWidget::ToggleListeningAt(const QPointF& point)
{
    const ItemPtr item = GetItemAt(point);
    if (!item)
        return false;
    ViewStreamManager& streams = ViewStreamManager::Instance();
    const std::shared_ptr<ViewChannelInfo> channel = item->GetChannelInfo();
    if (streams.IsListening(channel))
        streams.SetListening(nullptr);
    else
        streams.SetListening(channel);
    return true;
}

void ViewGLWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && ToggleListeningAt(event->localPos())) {
        event->accept();
        return;
    }
    QGLWidget::mouseDoubleClickEvent(event);
}

void ViewGLWidget::SlotAdd(std::shared_ptr<bc::ViewChannelInfo> channel)
{
    if (!channel)
        return;
    const GroupTurn turn;
    makeCurrent();
    mItems.append(std::make_shared<ViewGLWidgetItem>(this, channel));
    std::stable_sort(mItems.begin(), mItems.end(), [](const ItemPtr& a, const ItemPtr& b) {
        return a->GetChannelInfo()->GetAddress() < b->GetChannelInfo()->GetAddress();
    });
    DoLayout();
    UpdateTimers();
}

void ViewGLWidget::SlotRemove(std::shared_ptr<bc::ViewChannelInfo> channel)
{
    if (!channel)
        return;
    for (int k = 0; k < mItems.size(); ++k) {
        if (mItems[k]->GetChannelInfo()->GetAddress() == channel->GetAddress()) {
            const GroupTurn turn;
            makeCurrent();
            mSchedule.Forget(mItems[k]->GetSerial());
            mItems.removeAt(k);
            DoLayout();
            UpdateTimers();
            // The last tile gone: one paint clears the display.
            if (mItems.isEmpty()) {
                mSchedule.Urgent();
                PaintWhenDue();
            }
            return;
        }
    }
}

double ViewGLWidget::Now()
{
    return static_cast<double>(QemCore::DataPoolClockNs()) * 1e-6;
}

double ViewGLWidget::RefreshIntervalMs() const
{
    const QWindow* handle = window() ? window()->windowHandle() : nullptr;
    const QScreen* screen = handle ? handle->screen() : QGuiApplication::primaryScreen();
    double hz = screen ? screen->refreshRate() : 60.0;
    // A screen that reports no sensible rate is taken as 60 Hz.
    if (!(hz >= 20.0 && hz <= 500.0))
        hz = 60.0;
    // As it is (16.667 ms at 60 Hz, 16.683 at 59.94): a whole number of
    // milliseconds would let paints come closer than the screen shows them.
    return 1000.0 / hz;
}

void ViewGLWidget::SlotPicturesArrived()
{
    mpWakeup->Taken();
    ++mPictureWakeups;
    TakeArrivals();
    PaintWhenDue();
}

void ViewGLWidget::TakeArrivals()
{
    // The newest picture of every visible tile, with the time it arrived;
    // tiles out of view do not set the pace.
    const QRect painted = PaintedRect();
    for (const ItemPtr& item : mItems) {
        if (!item->GetRect().intersects(painted)) {
            mSchedule.Forget(item->GetSerial());
            continue;
        }
        std::int64_t publishedNs = 0;
        const std::int64_t sequence = item->NewestPictureSequence(&publishedNs);
        if (sequence > 0)
            mSchedule.PictureSeen(item->GetSerial(), sequence,
                                  publishedNs > 0 ? static_cast<double>(publishedNs) * 1e-6 : Now());
    }
}

void ViewGLWidget::SlotAnimate()
{
    if (mDirty || mRelayoutPending) {
        mSchedule.Urgent();
    } else if (NeedsPaint()) {
        mSchedule.OtherChange(Now());
    } else if (!mSchedule.IsDue(Now())) {
        ++mSkippedTicks;
        return;
    }
    PaintWhenDue();
}

void ViewGLWidget::PaintWhenDue()
{
    const double now = Now();
    // When the paint is due; a time ahead is the display's plan, and the
    // paint it brings counts from it.
    const double due = mSchedule.Plan(now);
    if (due <= now) {
        mPaintDue.stop();
        if (mpDueTimer && mDueArmed) {
            mpDueTimer->Disarm();
            mDueArmed = false;
        }
        ++mPaintedTicks;
        updateGL();
        return;
    }
    // A timer for the time it is due (never before what the refresh
    // allows).
    if (!std::isfinite(due))
        return;
    if (mpDueTimer) {
        mDueArmed = mpDueTimer->ArmAt(static_cast<std::int64_t>(std::ceil(due * 1e6))) == 0;
        if (mDueArmed)
            return;
    }
    const int delay = std::max(0, static_cast<int>(std::ceil(due - now)));
    if (!mPaintDue.isActive() || mPaintDue.remainingTime() > delay)
        mPaintDue.start(delay);
}

const ViewGLWidgetItem* ViewGLWidget::TileOf(const std::shared_ptr<ViewChannelInfo>& channel) const
{
    for (const ItemPtr& item : mItems)
        if (item->GetChannelInfo() == channel)
            return item.get();
    return nullptr;
}

std::int64_t ViewGLWidget::GetPicturesShown(const std::shared_ptr<ViewChannelInfo>& channel) const
{
    const ViewGLWidgetItem* tile = TileOf(channel);
    return tile ? tile->GetPicturesShown() : 0;
}

std::int64_t ViewGLWidget::GetPicturesPassedOver(const std::shared_ptr<ViewChannelInfo>& channel) const
{
    const ViewGLWidgetItem* tile = TileOf(channel);
    return tile ? tile->GetPicturesPassedOver() : 0;
}

void ViewGLWidget::SlotUpdateFps()
{
    mFps = mFrameCount;
    mFrameCount = 0;
}

void ViewGLWidget::SlotUpdateChannelInfo()
{
    // A copy: a refresh may end in signals that change the list.
    const QList<ItemPtr> items = mItems;
    for (const ItemPtr& item : items)
        item->GetChannelInfo()->UpdateChannelInfo();
}

void ViewGLWidget::wheelEvent(QWheelEvent* event)
{
    if (ViewConfigHandler::Instance().GetConfig().mMouseWheelZoom) {
        emit SignalChangeSliderValue(event->angleDelta().y() / 8 / 15);
        event->accept();
        return;
    }
    QGLWidget::wheelEvent(event);
}

void ViewGLWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (ViewConfigHandler::Instance().GetConfig().mPreset.mChannelMode == ViewPreset::ChannelModeCustomized) {
        const QPointF point = event->localPos();
        const ItemPtr item = GetItemAt(point);
        if (item)
            item->SetCloseHover(item->CloseButtonContains(point));
        mDirty = true;
    }
    QGLWidget::mouseMoveEvent(event);
}

}  // namespace bc
