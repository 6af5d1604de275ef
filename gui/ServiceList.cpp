/*
 * Shows services as rows labelled "machine:service", with an icon and colour for their status, and
 * offers a context menu of commands that fit it. ApplyStatus stores the status in the row, where
 * the menu code reads it back. A chosen command only leaves as a signal; the row changes when
 * SlotServiceStatus is called.
 */
#include "gui/ServiceList.h"

#include "gui/GuiTypes.h"

#include <QMenu>

namespace QemGui {

namespace {
const QColor HighlightBlue(0, 147, 221);
const QColor Grey(111, 111, 111);
}  // namespace

ServiceList::ServiceList(QWidget* parent) : QTreeWidget(parent)
{
    RegisterMetaTypes();
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // With this policy Qt emits customContextMenuRequested, which the connection below needs.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(SlotContextMenu(QPoint)));
}

QString ServiceList::StatusIconPath(int status)
{
    switch (status) {
    case StatusStopped:
        return QStringLiteral(":/GuiIcons/service_stopped.png");
    case StatusUnlocked:
        return QStringLiteral(":/GuiIcons/service_unlocked.png");
    case StatusLocked:
        return QStringLiteral(":/GuiIcons/service_locked.png");
    default:
        return QStringLiteral(":/GuiIcons/service_unknown.png");
    }
}

QColor ServiceList::StatusTextColor(int status)
{
    return (status == StatusUnlocked || status == StatusLocked) ? HighlightBlue : Grey;
}

// A locked service offers just Unlock, so it cannot be stopped from the menu until it is unlocked.
// Values outside the enum give no commands.
QList<QPair<const char*, ServiceList::ServiceCommand>> ServiceList::StatusCommands(int status)
{
    switch (status) {
    case StatusUnknown:
    case StatusStopped:
        return {{QT_TR_NOOP("Start"), CommandStart}, {QT_TR_NOOP("Clear"), CommandClear}};
    case StatusUnlocked:
        return {{QT_TR_NOOP("Stop"), CommandStop}, {QT_TR_NOOP("Lock"), CommandLock}};
    case StatusLocked:
        return {{QT_TR_NOOP("Unlock"), CommandUnlock}};
    default:
        return {};
    }
}

// Sets icon, colour and stored status together, so that the menu matches what the row shows.
void ServiceList::ApplyStatus(QTreeWidgetItem* item, int status)
{
    item->setIcon(0, QIcon(StatusIconPath(status)));
    item->setForeground(0, StatusTextColor(status));
    item->setData(0, Qt::UserRole, status);
}

// The tree owns the new row. Existing rows are not checked, so a second call with the same names
// adds a second row.
QTreeWidgetItem* ServiceList::AddService(const QString& machine, const QString& service, ServiceStatus status)
{
    auto* item = new QTreeWidgetItem(this, QStringList(machine + QLatin1Char(':') + service));
    ApplyStatus(item, status);
    return item;
}

// Updates each row with the matching label; a service not in the list is ignored, not added.
void ServiceList::SlotServiceStatus(QString machine, QString service, QemGui::ServiceList::ServiceStatus status)
{
    const QString text = machine + QLatin1Char(':') + service;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->text(0) == text)
            ApplyStatus(item, status);
    }
}

void ServiceList::SlotContextMenu(QPoint pos)
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item)
        return;
    const auto commands = StatusCommands(item->data(0, Qt::UserRole).toInt());
    if (commands.isEmpty())
        return;  // nothing to offer: no empty menu
    QMenu menu(this);
    // The same blue as HighlightBlue: 0, 147, 221 is 00, 93, DD in hexadecimal.
    menu.setStyleSheet(QStringLiteral("QMenu::item:selected { background-color: #0093DD; }"));
    // The command travels as the action's data, so the translated text plays no part in
    // recognising the choice.
    for (const auto& command : commands)
        menu.addAction(tr(command.first))->setData(int(command.second));
    QAction* chosen = menu.exec(viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    // Takes the label apart again: "host:web" gives "host" and "web". Neither name may contain a
    // colon, since any other number of parts sends nothing.
    const QStringList parts = item->text(0).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return;
    emit SignalServiceCommand(parts.at(0), parts.at(1), ServiceCommand(chosen->data().toInt()));
}

}  // namespace QemGui
