#include "qemwsdd/libclientview/WsddConfigDialog.h"

#include "gui/BaseStyle.h"
#include "gui/Messagebox.h"
#include "gui/StylableTabWidget.h"
#include "platform/qemlog/QemLog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace QemWsdd {

namespace {

const int kPortOffset = 8010;
const int kMaxPort = 65535;
const char kPlaceholder[] = "0.0.0.0:0";

// "address:number"; both are put in at once, so that a "%" in the address
// stays text.
QString EntryLine(const QString& address, int number)
{
    return QStringLiteral("%1:%2").arg(address, QString::number(number));
}

QPushButton* RowButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedSize(BaseStyle::GetButtonRowWidth(3), BaseStyle::GetMetric(3));
    return button;
}

}  // namespace

WsddConfigDialog::WsddConfigDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DarkDialog"));
    auto* tabs = new QemGui::StylableTabWidget(this);
    tabs->SetTabWidth(BaseStyle::GetButtonRowWidth(2));

    struct Tab {
        const char* title;
        QListWidget** list;
        const char* addSlot;
        const char* delSlot;
    };
    const Tab pages[] = {
        {"Static", &mStaticList, SLOT(SlotAddStatic()), SLOT(SlotDelStatic())},
        {"Blacklist", &mBlacklist, SLOT(SlotAddBlacklist()), SLOT(SlotDelBlacklist())},
        {"Whitelist", &mWhitelist, SLOT(SlotAddWhitelist()), SLOT(SlotDelWhitelist())},
    };
    for (const Tab& tab : pages) {
        auto* page = new QWidget(tabs);
        auto* layout = new QVBoxLayout(page);
        *tab.list = new QListWidget(page);
        layout->addWidget(*tab.list);
        auto* row = new QHBoxLayout;
        QPushButton* add = RowButton(tr("Add IP"), page);
        QPushButton* remove = RowButton(tr("Remove"), page);
        connect(add, SIGNAL(clicked()), this, tab.addSlot);
        connect(remove, SIGNAL(clicked()), this, tab.delSlot);
        row->addWidget(add);
        row->addWidget(remove);
        layout->addLayout(row);
        tabs->addTab(page, QLatin1String(tab.title));
    }
    mStaticList->setMinimumHeight(400);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("HorizontalLine"));
    line->setFixedHeight(2);

    QPushButton* cancel = RowButton(tr("Cancel"), this);
    cancel->setDefault(false);
    cancel->setAutoDefault(false);
    QPushButton* ok = RowButton(tr("Ok"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &WsddConfigDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(BaseStyle::GetMetric(7), BaseStyle::GetMetric(7), BaseStyle::GetMetric(7),
                             BaseStyle::GetMetric(7));
    main->setSpacing(BaseStyle::GetMetric(6));
    main->addWidget(tabs);
    main->addWidget(line);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

WsddConfigDialog::~WsddConfigDialog() = default;

void WsddConfigDialog::AddLine(QListWidget* list, const QString& text)
{
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void WsddConfigDialog::RemoveCurrent(QListWidget* list)
{
    const int row = list->currentRow();
    if (row < 0)
        return;
    delete list->takeItem(row);
}

void WsddConfigDialog::SlotAddStatic() { AddLine(mStaticList, EntryLine(QStringLiteral("0.0.0.0"), 0)); }
void WsddConfigDialog::SlotDelStatic() { RemoveCurrent(mStaticList); }
void WsddConfigDialog::SlotAddBlacklist() { AddLine(mBlacklist, EntryLine(QStringLiteral("0.0.0.0"), 0)); }
void WsddConfigDialog::SlotDelBlacklist() { RemoveCurrent(mBlacklist); }
void WsddConfigDialog::SlotAddWhitelist() { AddLine(mWhitelist, EntryLine(QStringLiteral("0.0.0.0"), 0)); }
void WsddConfigDialog::SlotDelWhitelist() { RemoveCurrent(mWhitelist); }

void WsddConfigDialog::SetConfiguration(const QemConfig::ConfigWsddClientPtr& configuration)
{
    if (!configuration)
        return;
    const std::pair<QListWidget*, QemConfig::WsddClientEntryList> lists[] = {
        {mBlacklist, configuration->GetBlacklist()},
        {mWhitelist, configuration->GetWhitelist()},
        {mStaticList, configuration->GetStaticList()},
    };
    for (const auto& list : lists)
        for (const auto& entry : list.second.mEntries)
            AddLine(list.first, EntryLine(entry->mIP, entry->mPort - kPortOffset));
}

QString WsddConfigDialog::ParseEntryText(const QString& text)
{
    const QString address = text.section(QLatin1Char(':'), 0, 0);
    bool ok = false;
    int number = text.section(QLatin1Char(':'), -1).toInt(&ok);
    if (!ok)
        number = 0;
    // The stored port (number + 8010) must be a port.
    if (number <= 0 || number > kMaxPort - kPortOffset || address == QLatin1String("0.0.0.0") ||
        address.split(QLatin1Char('.')).size() != 4)
        return QString();
    return EntryLine(address, number + kPortOffset);
}

QemConfig::ConfigWsddClientPtr WsddConfigDialog::GetConfiguration() const
{
    auto configuration = std::make_shared<QemConfig::ConfigWsddClient>();
    const std::pair<QListWidget*, void (QemConfig::ConfigWsddClient::*)(const QemConfig::ConfigWsddClientEntryPtr&)>
        lists[] = {
            {mBlacklist, &QemConfig::ConfigWsddClient::AddBlacklistEntry},
            {mWhitelist, &QemConfig::ConfigWsddClient::AddWhitelistEntry},
            {mStaticList, &QemConfig::ConfigWsddClient::AddStaticEntry},
        };
    for (const auto& list : lists) {
        for (int i = 0; i < list.first->count(); ++i) {
            const QString parsed = ParseEntryText(list.first->item(i)->text());
            if (parsed.isEmpty())
                continue;
            ((*configuration).*(list.second))(
                std::make_shared<QemConfig::ConfigWsddClientEntry>(parsed, QStringLiteral("CHANNEL"), QString()));
        }
    }
    return configuration;
}

QStringList WsddConfigDialog::GetInvalidLines() const
{
    QStringList invalid;
    const std::pair<QListWidget*, const char*> lists[] = {
        {mBlacklist, "Blacklist"}, {mWhitelist, "Whitelist"}, {mStaticList, "Static"}};
    for (const auto& list : lists) {
        for (int i = 0; i < list.first->count(); ++i) {
            const QString text = list.first->item(i)->text();
            if (text != QLatin1String(kPlaceholder) && ParseEntryText(text).isEmpty())
                invalid.append(QStringLiteral("%1: %2").arg(QLatin1String(list.second), text));
        }
    }
    return invalid;
}

void WsddConfigDialog::accept()
{
    const QStringList invalid = GetInvalidLines();
    if (!invalid.isEmpty()) {
        for (const QString& line : invalid) {
            const QByteArray text = QStringLiteral("Filter entry dropped, no valid IP:number (number above 0): %1")
                                        .arg(line)
                                        .toUtf8();
            ::QemCore::Log(::QemCore::LogWarning, 0, "WSDD ConfigDialog", text.constData(), __FILE__, __LINE__,
                           "QemWsdd::WsddConfigDialog::accept");
        }
        const int answer = QemGui::Messagebox::Warning(
            this, tr("Filter"),
            tr("These entries are not valid and will be dropped (the number after the colon must be 1 or "
               "more):\n\n%1\n\nSave the filter without them?")
                .arg(invalid.join(QLatin1Char('\n'))),
            QemGui::Messagebox::Yes, QemGui::Messagebox::No | QemGui::Messagebox::Default | QemGui::Messagebox::Escape);
        if ((answer & QemGui::Messagebox::ButtonMask) != QemGui::Messagebox::Yes)
            return;
    }
    QDialog::accept();
}

}  // namespace QemWsdd
