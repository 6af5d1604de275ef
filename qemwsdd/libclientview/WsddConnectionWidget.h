// QemWsdd::WsddConnectionWidget: the side panel "Channels" that lists the
// services found by WS-Discovery. Its content is a folded-away options panel
// (sort order, descending, show all, grouping, details, refresh and the
// "Filter" dialog), the service table and a hidden error line. It is attached
// once to the connection controller's model through a sort and filter proxy
// and turns the model's notifications into its own signals; a backend error
// is logged, shown and disables the panel for good.
#pragma once

#include "gui/PinContainerWidget.h"
#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;

namespace QemWsdd {

class ConnectionModel;
class WsddConnectionProxyModel;
class WsddConnectionView;

class WsddConnectionWidget : public QemGui::PinContainerWidget {
    Q_OBJECT

public:
    explicit WsddConnectionWidget(QWidget* parent = nullptr);
    ~WsddConnectionWidget() override;

    // Attaches the model once: proxy, options, connections and a refresh of
    // the controller. Null, or a second model, is ignored.
    void SetConnectionModel(ConnectionModel* model);
    // Shows "Show all" in service mode; leaving it unchecks it and refilters.
    void SetDebugMode(bool on);

    WsddConnectionView* GetView() const { return mView; }
    WsddConnectionProxyModel* GetProxy() const { return mProxy; }
    QCheckBox* GetGroupingCheckBox() const { return mGrouping; }
    QCheckBox* GetDescendingCheckBox() const { return mDescending; }
    QCheckBox* GetShowAllCheckBox() const { return mShowAll; }
    QCheckBox* GetDetailsCheckBox() const { return mDetails; }
    QComboBox* GetSortComboBox() const { return mSortBox; }
    QLabel* GetMessageLabel() const { return mMessageLabel; }
    QWidget* GetOptionsPanel() const { return mOptions; }

signals:
    void SignalStartConnectionDrag();
    void SignalEndConnectionDrag();
    void SignalConnectBinWidget(const QString& url);
    void SignalStopMos(const QStringList& urls);
    void SignalRenameChannel(const QString& url, int value);
    void SignalQueryGroup(const QString& url, int value);
    void SignalSelectionChanged(const QString& url);
    void SignalMosStopped(const QString& url);
    void SignalGroupDissolved(const QString& url);
    void SignalServiceGrouped(const QString& url);
    void SignalGroupCompositionChanged(const QStringList& urls);
    void SignalServiceAdded(const QemWsdd::WebServiceInfo& service);
    void SignalServiceRemoved(const QemWsdd::WebServiceInfo& service);

public slots:
    // Applies the option controls to the view, the proxy and the model.
    void SlotFilterChanged();

private slots:
    void SlotFoldClicked(bool shown);
    void SlotRefreshClicked();
    void SlotConfigClicked();
    void SlotServiceChanged(const QemWsdd::WebServiceInfo& before, const QemWsdd::WebServiceInfo& after);
    void SlotServiceAdded(const QemWsdd::WebServiceInfo& service);
    void SlotServiceRemoved(const QemWsdd::WebServiceInfo& service);
    void SlotError(const QString& text);

private:
    ConnectionModel* mModel = nullptr;
    WsddConnectionProxyModel* mProxy = nullptr;
    WsddConnectionView* mView = nullptr;
    QLabel* mMessageLabel = nullptr;
    QComboBox* mSortBox = nullptr;
    QWidget* mOptions = nullptr;
    QCheckBox* mDescending = nullptr;
    QCheckBox* mShowAll = nullptr;
    QCheckBox* mGrouping = nullptr;
    QCheckBox* mDetails = nullptr;
};

}  // namespace QemWsdd
