// QemWsdd::WsddConnectionView: the table of discovered services. One row per
// service (column 0 painted by WsddConnectionItemDelegate, column 1 the
// channel or group text), a right-button context menu with service commands,
// a selection signal for every press on a row, and dragging of the selected
// service as the model's drag data.
//
// QemWsdd::WsddConnectionItemDelegate paints column 0: the row icon, then the
// row's name or, in details mode, its multi-line details text (first line in
// the normal font, the others at three quarters of its pixel size), in the
// row's colour or its group member's colour.
#pragma once

#include <QPoint>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

namespace QemWsdd {

class WsddConnectionItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit WsddConnectionItemDelegate(QObject* parent = nullptr);
    ~WsddConnectionItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // 20 wide; 50 high in details mode, else 24.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    bool GetDetails() const { return mDetails; }
    void SetDetails(bool details) { mDetails = details; }

private:
    bool mDetails = false;
};

class WsddConnectionView : public QTableView {
    Q_OBJECT

public:
    explicit WsddConnectionView(QWidget* parent = nullptr);
    ~WsddConnectionView() override;

    // Columns, headers, selection and the delegate of column 0; once, after
    // the proxy became the view's model.
    void SetupView();
    void SetDetails(bool details);
    void SetContextMenuEnabled(bool enabled) { mContextMenuEnabled = enabled; }
    bool IsContextMenuEnabled() const { return mContextMenuEnabled; }
    WsddConnectionItemDelegate* GetDelegate() const { return mDelegate; }

    // The context menu of the row under pos as it would be shown (the caller
    // owns it); null beside the rows.
    class QMenu* BuildContextMenu(const QPoint& pos);

signals:
    void SignalStartConnectionDrag();
    void SignalEndConnectionDrag();
    void SignalConnectBinWidget(const QString& url);
    void SignalStopMos(const QStringList& urls);
    void SignalRenameChannel(const QString& url, int value);
    void SignalQueryGroup(const QString& url, int value);
    void SignalSelectionChanged(const QString& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void SlotStopMosTriggered();
    void SlotOpenBinTriggered();
    void SlotRenameChannelTriggered();
    void SlotQueryGroupTriggered();

private:
    // The row's group member URLs, or only its own URL.
    QStringList UrlList(const QModelIndex& index) const;
    void StartConnectionDrag();

    QPoint mPressPos;
    WsddConnectionItemDelegate* mDelegate = nullptr;
    bool mContextMenuEnabled = true;
};

}  // namespace QemWsdd
