// The discovery client configuration "wsdd_client.conf": which discovered
// services the viewer shows and which addresses it shows without discovery.
// Three lists of address entries: a blacklist of services to hide, a
// whitelist that, when not empty, is the only set of services to show, and a
// static list of addresses shown as services of their own.
//
// INI form, inside the handler's version group "1.0": the group "WsddClient"
// with one QSettings array per list ("blacklist", "whitelist", "static"),
// each element holding "IP", "Port", "Type" and, when not empty, "QuildoIP".
// XML form: a "wsddclient" category holding the elements "blacklist",
// "whitelist" and "static", each with one "entry" per entry carrying the
// four values as attributes.
//
// The handler converts the older line-based "mos_services.cfg" (or a
// "wsdd_client.conf" still in that form) into the INI form; the old content
// is never lost: the converted file is written completely beside the old one
// and replaces it only when that succeeded.
#pragma once

#include "qemconfig/libqemconfig/ConfigBase.h"
#include "qemconfig/libqemconfig/ConfigHandlerBase.h"

#include <QList>
#include <QString>

#include <memory>

namespace QemConfig {

class ConfigWsddClientEntry {
public:
    // IP "127.0.0.1", port -1, type "ALL", no server address.
    ConfigWsddClientEntry();
    // IP empty and port -1, then from address: "http://" removed and split
    // at ':'; with exactly two parts IP = part 0 and port = part 1 (0 when it
    // is no number).
    ConfigWsddClientEntry(const QString& address, const QString& type, const QString& serverAddress);

    // IP, ':' and the port in decimal.
    QString GetAddress() const;

    QString mIP;
    int mPort;
    // A service name ("CHANNEL", ...); "ALL" names no service type.
    QString mType;
    // Kept and stored, used nowhere else.
    QString mServerAddress;
};

typedef std::shared_ptr<ConfigWsddClientEntry> ConfigWsddClientEntryPtr;

// A named list of entries; copies share the entry objects. The name is the
// INI array name and the XML element name.
class WsddClientEntryList {
public:
    explicit WsddClientEntryList(const QString& name = QString()) : mName(name) {}

    QList<ConfigWsddClientEntryPtr> mEntries;
    QString mName;
};

class ConfigWsddClient : public ConfigBase {
public:
    // Three empty lists.
    ConfigWsddClient();
    ~ConfigWsddClient() override;

    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    // False (lists unchanged) without a result category "wsddclient".
    bool fromXml(const QDomNode& node) override;
    // "wsddclient".
    QString categoryType() const override;
    // A copy whose lists share the entries.
    std::unique_ptr<ConfigBase> clone() const override;
    std::unique_ptr<ConfigBase> create() const override;

    // Copies of the lists (sharing the entries).
    WsddClientEntryList GetBlacklist() const { return mBlacklist; }
    WsddClientEntryList GetWhitelist() const { return mWhitelist; }
    WsddClientEntryList GetStaticList() const { return mStatic; }
    void AddBlacklistEntry(const ConfigWsddClientEntryPtr& entry);
    void AddWhitelistEntry(const ConfigWsddClientEntryPtr& entry);
    void AddStaticEntry(const ConfigWsddClientEntryPtr& entry);

private:
    WsddClientEntryList mBlacklist;
    WsddClientEntryList mWhitelist;
    WsddClientEntryList mStatic;
};

typedef std::shared_ptr<ConfigWsddClient> ConfigWsddClientPtr;

class ConfigHandlerWsddConfig : public ConfigHandlerBase {
public:
    // With a version above -1 the group is the version with one decimal
    // ("1.0") and the file is converted to it when needed.
    ConfigHandlerWsddConfig(const QString& filePath, double version, int handlerValue);
    ~ConfigHandlerWsddConfig() override;

    // Brings the file to the version group: a missing file is made from
    // "mos_services.cfg" when that exists; a file without the group is
    // backed up to ".backup" and rewritten from its own lines. A current
    // file is left alone.
    void convertConfigFileToVersion() override;

    // A new object read from the file (empty lists when the file is absent).
    ConfigWsddClientPtr loadConfig();
    void saveConfig(const ConfigWsddClientPtr& config);

private:
    // The entries of the line-based form.
    ConfigWsddClientPtr ReadLegacyLines(bool& ok);
    // Writes config completely to a file beside the configuration file and
    // puts it in the configuration file's place; false (logged, file
    // unchanged) on failure.
    bool ReplaceWithConverted(const ConfigWsddClientPtr& config);
};

}  // namespace QemConfig
