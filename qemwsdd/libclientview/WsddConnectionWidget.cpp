/*
 * Builds the panel's controls first, without a model; SetConnectionModel then puts a proxy between
 * the model and the table and starts the first refresh. From there on a change of the sort box or
 * of a check box runs SlotFilterChanged, which hands the whole set of options to the view, the
 * proxy and the model in one pass. Commands from the table leave through signal-to-signal
 * connections. Notifications from the model pass through slots that copy them or, for a changed
 * service, sort them into more specific signals.
 */
#include "qemwsdd/libclientview/WsddConnectionWidget.h"

#include "gui/BaseStyle.h"
#include "gui/WidgetFunctions.h"
#include "platform/qemlog/QemLog.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigWsddClient.h"
#include "qemwsdd/libclientmodel/ConnectionController.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientview/WsddConfigDialog.h"
#include "qemwsdd/libclientview/WsddConnectionProxyModel.h"
#include "qemwsdd/libclientview/WsddConnectionView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace QemWsdd {

namespace {

// The file id of "wsdd_client.conf" in the configuration folder.
const int kWsddClientFile = 1;

// Restores the cursor also when the work ends by an exception.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each push here needs exactly the one pop in the
    // destructor.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Decides by the group type alone; the member list is not consulted.
bool HasGroup(const WebServiceInfo& service)
{
    return service.GetGroupInfo().type != QemCore::ChannelStateGroupInfo::None;
}

}  // namespace

WsddConnectionWidget::WsddConnectionWidget(QWidget* parent) : QemGui::PinContainerWidget(tr("Channels"), parent)
{
    auto* refresh = new QPushButton(this);
    refresh->setFixedSize(BaseStyle::GetMetric(2), BaseStyle::GetMetric(3));
    refresh->setObjectName(QStringLiteral("ButtonRefresh"));
    connect(refresh, &QPushButton::clicked, this, &WsddConnectionWidget::SlotRefreshClicked);

    mSortBox = new QComboBox(this);
    mSortBox->setFixedHeight(BaseStyle::GetMetric(3));
    // The item data, not the position, is the sort kind handed to the proxy, so entries can be
    // reordered or translated freely as long as 0 stays with the URL and 1 with the name.
    mSortBox->addItem(tr("Sort by Url"), 0);
    mSortBox->addItem(tr("Sort by Name"), 1);
    // Connected after the items are in: the first addItem moves the current index from -1 to 0 and
    // would already emit.
    connect(mSortBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WsddConnectionWidget::SlotFilterChanged);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(BaseStyle::GetMetric(4));
    rowLayout->addWidget(mSortBox);
    rowLayout->addWidget(refresh);

    mDescending = new QCheckBox(tr("Descending"), this);
    mShowAll = new QCheckBox(tr("Show all"), this);
    mGrouping = new QCheckBox(tr("Grouping"), this);
    mDetails = new QCheckBox(tr("Details"), this);
    for (QCheckBox* box : {mDescending, mShowAll, mGrouping, mDetails})
        connect(box, &QCheckBox::stateChanged, this, &WsddConnectionWidget::SlotFilterChanged);
    // Hidden but still read by SlotFilterChanged, where it counts as unchecked until debug mode
    // lets the user tick it.
    mShowAll->hide();

    auto* filter = new QPushButton(tr("Filter"), this);
    filter->setFixedHeight(BaseStyle::GetMetric(3));
    connect(filter, &QPushButton::clicked, this, &WsddConnectionWidget::SlotConfigClicked);

    mOptions = new QWidget(this);
    auto* grid = new QGridLayout(mOptions);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(BaseStyle::GetMetric(4));
    grid->addWidget(row, 0, 0, 1, 2);
    grid->addWidget(mDescending, 1, 0);
    grid->addWidget(mShowAll, 1, 1);
    grid->addWidget(mDetails, 2, 0);
    grid->addWidget(mGrouping, 2, 1);
    grid->addWidget(filter, 3, 0, 1, 2);
    AddContentWidget(mOptions);
    mOptions->hide();

    connect(this, &PinContainerWidget::SignalFold, this, &WsddConnectionWidget::SlotFoldClicked);

    mView = new WsddConnectionView(this);
    AddContentWidget(mView);

    mMessageLabel = new QLabel(this);
    // With the width fixed, word wrap makes a long error text grow downwards instead of widening
    // the panel.
    mMessageLabel->setFixedWidth(2 * BaseStyle::GetMetric(7) + BaseStyle::GetButtonRowWidth(14));
    mMessageLabel->setObjectName(QStringLiteral("LabelMessage"));
    mMessageLabel->hide();
    mMessageLabel->setWordWrap(true);
    AddContentWidget(mMessageLabel);

    connect(mView, &WsddConnectionView::SignalStartConnectionDrag, this,
            &WsddConnectionWidget::SignalStartConnectionDrag);
    connect(mView, &WsddConnectionView::SignalEndConnectionDrag, this, &WsddConnectionWidget::SignalEndConnectionDrag);
    connect(mView, &WsddConnectionView::SignalConnectBinWidget, this, &WsddConnectionWidget::SignalConnectBinWidget);
    connect(mView, &WsddConnectionView::SignalStopMos, this, &WsddConnectionWidget::SignalStopMos);
    connect(mView, &WsddConnectionView::SignalRenameChannel, this, &WsddConnectionWidget::SignalRenameChannel);
    connect(mView, &WsddConnectionView::SignalQueryGroup, this, &WsddConnectionWidget::SignalQueryGroup);
    connect(mView, &WsddConnectionView::SignalSelectionChanged, this, &WsddConnectionWidget::SignalSelectionChanged);

    QemGui::SetChildrenClickFocus(this);
}

WsddConnectionWidget::~WsddConnectionWidget() = default;

void WsddConnectionWidget::SetConnectionModel(ConnectionModel* model)
{
    // The check of mModel also keeps the connections below from being made twice, which would
    // deliver each notification twice.
    if (!mView || !model || mModel)
        return;
    mModel = model;
    mProxy = new WsddConnectionProxyModel(this);
    mProxy->setSourceModel(model);
    mView->setModel(mProxy);
    mView->SetupView();
    // The box takes over the model's grouping first; otherwise SlotFilterChanged below would write
    // the unchecked box's false into the model. If this changes the box, the slot already runs
    // here, which works because mProxy is set.
    mGrouping->setChecked(model->GetGrouping());
    mProxy->SetFilterOptions(0, false, false, model->GetGrouping());
    mSortBox->setCurrentIndex(mSortBox->findData(0));
    // Called explicitly because the setters above emit nothing when their value is already
    // current, as with sort kind 0 on a fresh panel. It also applies options ticked before the
    // model came, for example "Descending".
    SlotFilterChanged();

    // These connections follow the first filter pass, so its RefreshAll is not relayed, and
    // precede the controller's refresh, so that what the model reports during it is.
    connect(model, &QAbstractItemModel::dataChanged, mView, &QAbstractItemView::clearSelection);
    connect(model, &ConnectionModel::SignalServiceChanged, this, &WsddConnectionWidget::SlotServiceChanged);
    connect(model, &ConnectionModel::SignalServiceAdded, this, &WsddConnectionWidget::SlotServiceAdded);
    connect(model, &ConnectionModel::SignalServiceRemoved, this, &WsddConnectionWidget::SlotServiceRemoved);
    connect(model, &ConnectionModel::SignalError, this, &WsddConnectionWidget::SlotError);

    ConnectionController::Instance().Refresh();
}

void WsddConnectionWidget::SlotFilterChanged()
{
    // Until SetConnectionModel has run there is no proxy; a toggle then only changes its control.
    if (!mView || !mProxy || !mSortBox || !mDescending || !mShowAll || !mGrouping || !mDetails)
        return;
    mView->SetDetails(mDetails->isChecked());
    mProxy->SetFilterOptions(mSortBox->currentData().toInt(), mDescending->isChecked(), mShowAll->isChecked(),
                             mGrouping->isChecked());
    if (mModel) {
        // Proxy and model each hold a grouping flag and must agree: the proxy's decides which rows
        // appear, the model's which context menu commands are enabled.
        mModel->SetGrouping(mGrouping->isChecked());
        mModel->RefreshAll();
    }
}

void WsddConnectionWidget::SlotFoldClicked(bool shown)
{
    mOptions->setVisible(shown);
}

void WsddConnectionWidget::SetDebugMode(bool on)
{
    // Switching on needs no new filter pass, since the box is still unchecked at that moment.
    if (on) {
        mShowAll->show();
        return;
    }
    mShowAll->hide();
    mShowAll->setChecked(false);
    // Needed for the case that the box was unchecked already, when setChecked emits nothing.
    SlotFilterChanged();
}

void WsddConnectionWidget::SlotRefreshClicked()
{
    WaitCursor wait;
    ConnectionController::Instance().Refresh();
}

void WsddConnectionWidget::SlotServiceAdded(const WebServiceInfo& service)
{
    // Receivers get a reference to a copy that lives until emit returns, so a directly connected
    // receiver does not depend on the model keeping its record meanwhile.
    emit SignalServiceAdded(WebServiceInfo(service));
}

void WsddConnectionWidget::SlotServiceRemoved(const WebServiceInfo& service)
{
    emit SignalServiceRemoved(WebServiceInfo(service));
}

// Emits at most one signal per change, and the order of the tests sets the priority: a MOS going
// from ACTIVE to FREE is reported as stopped even if its group vanished in the same change. After
// that come joining a group, leaving it and a different member count; growing from two to three
// members sends all three URLs.
void WsddConnectionWidget::SlotServiceChanged(const WebServiceInfo& before, const WebServiceInfo& after)
{
    if (before.GetServiceName() != "MOS" || after.GetServiceName() != "MOS")
        return;
    if (before.GetStatus() == QemTypesMaster::STATUS_ACTIVE && after.GetStatus() == QemTypesMaster::STATUS_FREE) {
        emit SignalMosStopped(after.GetFirstXAddress());
        return;
    }
    const bool wasGrouped = HasGroup(before);
    const bool isGrouped = HasGroup(after);
    if (!wasGrouped && isGrouped) {
        emit SignalServiceGrouped(after.GetFirstXAddress());
    } else if (wasGrouped && !isGrouped) {
        emit SignalGroupDissolved(after.GetFirstXAddress());
    } else if (before.GetGroupInfo().members.size() != after.GetGroupInfo().members.size()) {
        QStringList urls;
        for (const auto& member : after.GetGroupInfo().members)
            urls.append(member.address.toString());
        emit SignalGroupCompositionChanged(urls);
    }
}

void WsddConnectionWidget::SlotError(const QString& text)
{
    // The byte array is a named local so that the pointer from constData stays valid during the
    // call to Log.
    const QByteArray message = QStringLiteral("Error in WSDD Backend '%1'.").arg(text).toUtf8();
    ::QemCore::Log(::QemCore::LogError, 0, "WSDD ConnectionWidget", message.constData(), __FILE__, __LINE__,
                   "QemWsdd::WsddConnectionWidget::SlotError");
    mMessageLabel->setText(text);
    mMessageLabel->show();
    // This reaches the child widgets too, so the refresh and filter buttons cannot be used after
    // an error. The connections to the model stay, and its notifications are still passed on.
    setEnabled(false);
}

void WsddConnectionWidget::SlotConfigClicked()
{
    WsddConfigDialog dialog(window());
    dialog.setWindowTitle(tr("Filter"));
    QemConfig::ConfigHandlerWsddConfig handler(QemConfig::GetConfigFilePath(kWsddClientFile, 0), 1.0, 0);
    // The dialog is filled from the file each time it opens, so edits that were cancelled earlier
    // do not reappear.
    dialog.SetConfiguration(handler.loadConfig());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Saved before the refresh, so that a refresh reading the file finds the new filter.
    handler.saveConfig(dialog.GetConfiguration());
    ConnectionController::Instance().Refresh();
}

}  // namespace QemWsdd
