// QemWsdd::WsddConfigDialog: edits the static list, the blacklist and the
// whitelist of the discovery client configuration. Each entry is one
// editable line "IP:number", the number being the stored port minus 8010;
// confirmed lines are stored with the number plus 8010. Lines that are no
// valid entry are left out of the result, and reported: the log names each
// one, and the dialog asks before it closes with any of them.
#pragma once

#include "qemconfig/libqemconfig/ConfigWsddClient.h"

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace QemWsdd {

class WsddConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit WsddConfigDialog(QWidget* parent = nullptr);
    ~WsddConfigDialog() override;

    // Appends one line per entry of the configuration's lists.
    void SetConfiguration(const QemConfig::ConfigWsddClientPtr& configuration);
    // A new configuration from the valid lines of the three lists.
    QemConfig::ConfigWsddClientPtr GetConfiguration() const;
    // The lines of the three lists that GetConfiguration leaves out, each
    // with its list's name in front ("Static: 0.0.0.0:0"); the placeholder
    // of an unedited "Add IP" is not counted.
    QStringList GetInvalidLines() const;

    // "address:(number + 8010)" for a valid line (number 1 or more, the sum
    // a port, address four dotted parts and not 0.0.0.0), else empty.
    static QString ParseEntryText(const QString& text);

    QListWidget* GetStaticList() const { return mStaticList; }
    QListWidget* GetBlacklist() const { return mBlacklist; }
    QListWidget* GetWhitelist() const { return mWhitelist; }

public slots:
    // Accepts when every line is valid; otherwise names the invalid lines
    // and accepts only when the user agrees to drop them.
    void accept() override;

private slots:
    void SlotAddStatic();
    void SlotDelStatic();
    void SlotAddBlacklist();
    void SlotDelBlacklist();
    void SlotAddWhitelist();
    void SlotDelWhitelist();

private:
    static void AddLine(QListWidget* list, const QString& text);
    static void RemoveCurrent(QListWidget* list);

    QListWidget* mStaticList = nullptr;
    QListWidget* mBlacklist = nullptr;
    QListWidget* mWhitelist = nullptr;
};

}  // namespace QemWsdd
