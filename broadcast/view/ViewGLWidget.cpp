#include "broadcast/view/ViewGLWidget.h"

#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

// The GUI thread's turn of GL work in the sharing group (see the texture
// uploader).
struct GroupTurn {
    GroupTurn() { QemGui::TextureUploader::SharingGroupLock().lock(); }
    ~GroupTurn() { QemGui::TextureUploader::SharingGroupLock().unlock(); }
    GroupTurn(const GroupTurn&) = delete;
    GroupTurn& operator=(const GroupTurn&) = delete;
};

}  // namespace

ViewGLWidget::ViewGLWidget(QWidget* parent, const QGLWidget* shareWidget)
    : QGLWidget(QGLFormat::defaultFormat(), parent, shareWidget)
{
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);
    setMouseTracking(true);
    mFrameRateTimer.start(FrameRateIntervalMs);
    mAnimationTimer.start(AnimationIntervalMs);
    mChannelInfoTimer.start(ChannelInfoIntervalMs);
    mTextFont = font();
    mTextFont.setKerning(false);
    mFrameRateFont = font();
    mFrameRateFont.setPointSize(50);
    mFrameRateFont.setWeight(75);
    connect(&mFrameRateTimer, &QTimer::timeout, this, &ViewGLWidget::SlotUpdateFps);
    connect(&mAnimationTimer, &QTimer::timeout, this, &ViewGLWidget::SlotAnimate);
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
    // The tiles' display lists and textures go in this widget's context.
    const GroupTurn turn;
    makeCurrent();
    mItems.clear();
    doneCurrent();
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

void ViewGLWidget::paintGL()
{
    const GroupTurn turn;
    mPainting = true;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Each tile's texts come after its GL content and before its close
    // button and overlay, as if every tile were drawn alone: tiles do not
    // overlap, so the order between tiles does not matter.
    for (const ItemPtr& item : mItems)
        item->Paint();
    DrawQueuedTexts();
    for (const ItemPtr& item : mItems)
        item->PaintOverlay();
    if (mRelayoutPending) {
        DoLayout();
        mRelayoutPending = false;
    }
    ++mFrameCount;
    if (ViewConfigHandler::Instance().GetConfig().mServiceMode)
        DrawText(QPoint(200, 200), QStringLiteral("Fps: ") + QString::number(mFps), mFrameRateFont,
                 QColor(255, 0, 0));
    DrawQueuedTexts();
    mPainting = false;
}

void ViewGLWidget::DrawText(const QPoint& origin, const QString& text, const QFont& font, const QColor& colour)
{
    if (text.isEmpty())
        return;
    if (mPainting) {
        mTexts.push_back(QueuedText{origin, text, font, colour});
        return;
    }
    glColor4ub(static_cast<GLubyte>(colour.red()), static_cast<GLubyte>(colour.green()),
               static_cast<GLubyte>(colour.blue()), static_cast<GLubyte>(colour.alpha()));
    renderText(origin.x(), origin.y(), text, font);
}

void ViewGLWidget::DrawQueuedTexts()
{
    if (mTexts.empty())
        return;
    // The painter has GL state of its own: the display's is kept aside, and
    // the painter's end must not swap the buffers.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const bool swap = autoBufferSwap();
    setAutoBufferSwap(false);
    {
        QPainter painter(this);
        for (const QueuedText& text : mTexts) {
            painter.setPen(text.colour);
            painter.setFont(text.font);
            painter.drawText(text.origin, text.text);
        }
    }
    setAutoBufferSwap(swap);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    mTexts.clear();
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
}

void ViewGLWidget::SlotRemove(std::shared_ptr<bc::ViewChannelInfo> channel)
{
    if (!channel)
        return;
    for (int k = 0; k < mItems.size(); ++k) {
        if (mItems[k]->GetChannelInfo()->GetAddress() == channel->GetAddress()) {
            const GroupTurn turn;
            makeCurrent();
            mItems.removeAt(k);
            DoLayout();
            return;
        }
    }
}

void ViewGLWidget::SlotAnimate()
{
    updateGL();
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
    }
    QGLWidget::mouseMoveEvent(event);
}

}  // namespace bc
