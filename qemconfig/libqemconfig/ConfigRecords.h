// The two records kept by the configuration library itself: the local
// network interface (Network.conf) and the net group of a content peer
// (NetGroup.conf).
#pragma once

#include "qemconfig/libqemconfig/ConfigBase.h"

namespace QemConfig {

// A record of two texts stored as two keys of one INI group and as two
// elements of its XML category; the derived record names them.
class ConfigTwoTexts : public ConfigQuildo {
public:
    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    bool fromXml(const QDomNode& node) override;

    // The INI group, keys with defaults and XML element names of a record.
    struct Names {
        const char* group;
        const char* key1;
        const char* default1;
        const char* key2;
        const char* default2;
        const char* element1;
        const char* element2;
    };

protected:
    // names must outlive the record (a static table of the derived class).
    explicit ConfigTwoTexts(const Names& names);

    const Names* mNames;
    QString mFirst;
    QString mSecond;
};

// Category "network_common"; INI group "Interface" with the keys "IP"
// (default "127.0.0.1") and "MAC" (default empty); XML elements "ip" and
// "macadress".
class ConfigNetworkCommon : public ConfigTwoTexts {
public:
    ConfigNetworkCommon();
    QString categoryType() const override;
    std::unique_ptr<ConfigBase> clone() const override;
    std::unique_ptr<ConfigBase> create() const override;

    const QString& ip() const { return mFirst; }
    void setIp(const QString& ip) { mFirst = ip; }
    const QString& mac() const { return mSecond; }
    void setMac(const QString& mac) { mSecond = mac; }
};

// Category "netgroup"; INI group "NetGroup" with the keys "id" and "name"
// (both empty by default); XML elements "id" and "name".
class ConfigNetGroup : public ConfigTwoTexts {
public:
    ConfigNetGroup();
    QString categoryType() const override;
    std::unique_ptr<ConfigBase> clone() const override;
    std::unique_ptr<ConfigBase> create() const override;

    const QString& id() const { return mFirst; }
    void setId(const QString& id) { mFirst = id; }
    const QString& name() const { return mSecond; }
    void setName(const QString& name) { mSecond = name; }
};

}  // namespace QemConfig
