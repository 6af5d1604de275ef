#include "qemwsdd/libclientview/WsddConnectionView.h"

#include "gui/BaseStyle.h"
#include "gui/Messagebox.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientview/WsddConnectionProxyModel.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace QemWsdd {

namespace {

// The row value handed with "Rename channel..." and "Query Group...".
const int kChannelValueRole = Qt::UserRole + 16;

}  // namespace

WsddConnectionItemDelegate::WsddConnectionItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

WsddConnectionItemDelegate::~WsddConnectionItemDelegate() = default;

QSize WsddConnectionItemDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& /*index*/) const
{
    return QSize(20, mDetails ? 50 : 24);
}

void WsddConnectionItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const auto* proxy = dynamic_cast<const WsddConnectionProxyModel*>(index.model());
    ConnectionModel* model = proxy ? proxy->GetConnectionModel() : nullptr;
    if (!model)
        return;
    painter->save();
    QMutexLocker lock(&model->GetMutex());
    if (index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        const int iconWidth = index.data(Qt::DecorationRole).value<QPixmap>().width();
        const QString text =
            index.data(mDetails ? ConnectionModel::DetailsTextRole : ConnectionModel::SortNameRole).toString();
        QColor pen = index.data(Qt::ForegroundRole).value<QColor>();
        if (index.data(ConnectionModel::GroupPositionRole).toInt() >= 0)
            pen = index.data(ConnectionModel::GroupColorRole).value<QColor>();
        lock.unlock();

        const int m = BaseStyle::GetMetric(4);
        QRect rect = option.rect.adjusted(m, m, -m, -m);
        rect.setLeft(rect.left() + m + (iconWidth >= 1 ? iconWidth + m : 0));
        const int alignment = mDetails ? int(Qt::AlignLeft | Qt::AlignTop) : int(Qt::AlignLeft | Qt::AlignVCenter);
        painter->setPen(pen);
        int lineSpacing = painter->fontMetrics().lineSpacing();
        bool first = true;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QString elided = painter->fontMetrics().elidedText(line, Qt::ElideRight, rect.width());
            painter->drawText(rect, alignment, elided);
            rect.translate(0, lineSpacing);
            if (first) {
                first = false;
                QFont smaller = painter->font();
                const int pixelSize = smaller.pixelSize() > 0 ? smaller.pixelSize() : QFontInfo(smaller).pixelSize();
                smaller.setPixelSize(qMax(1, static_cast<int>(pixelSize * 0.75)));
                painter->setFont(smaller);
                lineSpacing = painter->fontMetrics().lineSpacing();
            }
        }
    }
    painter->restore();
}

WsddConnectionView::WsddConnectionView(QWidget* parent) : QTableView(parent) {}

WsddConnectionView::~WsddConnectionView() = default;

void WsddConnectionView::SetupView()
{
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    setColumnWidth(1, 40);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    mDelegate = new WsddConnectionItemDelegate(this);
    setItemDelegateForColumn(0, mDelegate);
}

void WsddConnectionView::SetDetails(bool details)
{
    if (mDelegate)
        mDelegate->SetDetails(details);
    updateGeometries();
    if (verticalHeader())
        verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

QMenu* WsddConnectionView::BuildContextMenu(const QPoint& pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !model())
        return nullptr;
    const bool isMos = index.data(ConnectionModel::ServiceNameRole).toString() == QLatin1String("MOS");
    const bool active = index.data(ConnectionModel::ActiveRole).toBool();
    const int members = index.data(ConnectionModel::GroupMemberCountRole).toInt();
    const bool grouping = index.data(ConnectionModel::GroupingRole).toBool();
    const bool groupAndGrouping = members > 1 && grouping;
    const bool groupWithoutGrouping = members > 1 && !grouping;

    auto* menu = new QMenu(tr("Channel"), this);
    QAction* stop = menu->addAction(tr("Stop MOS..."), this, SLOT(SlotStopMosTriggered()));
    stop->setEnabled(isMos && active && !groupWithoutGrouping);
    menu->addSeparator();
    menu->addAction(tr("Open bin..."), this, SLOT(SlotOpenBinTriggered()));
    menu->addSeparator();
    QAction* rename = menu->addAction(tr("Rename channel..."), this, SLOT(SlotRenameChannelTriggered()));
    rename->setEnabled(isMos && active && !groupAndGrouping);
    if (qApp->property("debug").toBool()) {
        menu->addSeparator();
        QAction* query = menu->addAction(tr("Query Group..."), this, SLOT(SlotQueryGroupTriggered()));
        query->setEnabled(index.data(ConnectionModel::EnabledTypeRole).toBool());
    }
    return menu;
}

void WsddConnectionView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    mPressPos = event->pos();
    const QModelIndex index = indexAt(mPressPos);
    if (!index.isValid() || !model())
        return;
    if (event->button() == Qt::RightButton && mContextMenuEnabled) {
        std::unique_ptr<QMenu> menu(BuildContextMenu(mPressPos));
        if (menu)
            menu->exec(QCursor::pos());
    }
    const QModelIndex again = indexAt(mPressPos);
    emit SignalSelectionChanged((again.isValid() ? again : index).data(ConnectionModel::UrlRole).toString());
}

void WsddConnectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->buttons() & Qt::LeftButton)
        StartConnectionDrag();
}

void WsddConnectionView::mouseMoveEvent(QMouseEvent* event)
{
    QTableView::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) &&
        (event->pos() - mPressPos).manhattanLength() >= QApplication::startDragDistance())
        StartConnectionDrag();
}

void WsddConnectionView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

QStringList WsddConnectionView::UrlList(const QModelIndex& index) const
{
    QStringList urls = index.data(ConnectionModel::GroupMemberUrlsRole).toStringList();
    if (urls.isEmpty())
        urls.append(index.data(ConnectionModel::UrlRole).toString());
    return urls;
}

void WsddConnectionView::SlotStopMosTriggered()
{
    const QModelIndex index = indexAt(mPressPos);
    if (!index.isValid())
        return;
    const QStringList urls = UrlList(index);
    const QString question = urls.size() == 1
                                 ? tr("Do you really want to stop the MOS protocol service on this Server?")
                                 : tr("You are about to stop the MOS protocol service on:\n\n%1")
                                       .arg(urls.join(QLatin1Char('\n')));
    const int answer = QemGui::Messagebox::Warning(
        this, tr("Warning!"), question, QemGui::Messagebox::Yes,
        QemGui::Messagebox::No | QemGui::Messagebox::Default | QemGui::Messagebox::Escape);
    if ((answer & QemGui::Messagebox::ButtonMask) == QemGui::Messagebox::Yes)
        emit SignalStopMos(urls);
}

void WsddConnectionView::SlotOpenBinTriggered()
{
    const QModelIndex index = indexAt(mPressPos);
    if (!index.isValid())
        return;
    for (const QString& url : UrlList(index))
        emit SignalConnectBinWidget(url);
}

void WsddConnectionView::SlotRenameChannelTriggered()
{
    const QModelIndex index = indexAt(mPressPos);
    if (!index.isValid())
        return;
    emit SignalRenameChannel(index.data(ConnectionModel::UrlRole).toString(),
                             static_cast<int>(index.data(kChannelValueRole).toUInt()));
}

void WsddConnectionView::SlotQueryGroupTriggered()
{
    const QModelIndex index = indexAt(mPressPos);
    if (!index.isValid())
        return;
    emit SignalQueryGroup(index.data(ConnectionModel::UrlRole).toString(),
                          static_cast<int>(index.data(kChannelValueRole).toUInt()));
}

void WsddConnectionView::StartConnectionDrag()
{
    if (!model() || !selectionModel())
        return;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    for (const QModelIndex& index : selected)
        if (!index.data(ConnectionModel::EnabledTypeRole).toBool())
            return;
    QMimeData* data = model()->mimeData(selected);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    emit SignalStartConnectionDrag();
    drag->exec(Qt::MoveAction);
    emit SignalEndConnectionDrag();
}

}  // namespace QemWsdd
