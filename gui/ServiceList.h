// QemGui::ServiceList: a tree of services ("machine:service" rows) with a
// status icon and colour per row and a context menu of the commands that
// the row's status allows.
#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QTreeWidget>

namespace QemGui {

class ServiceList : public QTreeWidget {
    Q_OBJECT
public:
    enum ServiceStatus { StatusUnknown = 0, StatusStopped = 1, StatusUnlocked = 2, StatusLocked = 3 };
    Q_ENUM(ServiceStatus)
    enum ServiceCommand { CommandStart = 0, CommandStop = 1, CommandLock = 2, CommandUnlock = 3, CommandClear = 4 };
    Q_ENUM(ServiceCommand)

    explicit ServiceList(QWidget* parent = nullptr);

    // Appends a row "machine:service" with a status.
    QTreeWidgetItem* AddService(const QString& machine, const QString& service, ServiceStatus status);

    static QString StatusIconPath(int status);
    static QColor StatusTextColor(int status);
    // The commands that a status offers, with their untranslated texts, in
    // menu order.
    static QList<QPair<const char*, ServiceCommand>> StatusCommands(int status);

public slots:
    // Every row of exactly "machine:service" takes the status.
    void SlotServiceStatus(QString machine, QString service, QemGui::ServiceList::ServiceStatus status);

signals:
    void SignalServiceCommand(QString machine, QString service, QemGui::ServiceList::ServiceCommand command);

private slots:
    void SlotContextMenu(QPoint pos);

private:
    void ApplyStatus(QTreeWidgetItem* item, int status);
};

}  // namespace QemGui
