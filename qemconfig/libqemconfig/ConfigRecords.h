// The two records kept by the configuration library itself: the local
// network interface (Network.conf) and the net group of a content peer
// (NetGroup.conf).
#pragma once

#include "qemconfig/libqemconfig/ConfigBase.h"

namespace QemConfig {

// Category "network_common"; INI group "Interface" with the keys "IP"
// (default "127.0.0.1") and "MAC" (default empty); XML elements "ip" and
// "macadress".
class ConfigNetworkCommon : public ConfigQuildo {
public:
    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    bool fromXml(const QDomNode& node) override;
    QString categoryType() const override;
    std::unique_ptr<ConfigBase> clone() const override;
    std::unique_ptr<ConfigBase> create() const override;

    const QString& ip() const { return mIp; }
    void setIp(const QString& ip) { mIp = ip; }
    const QString& mac() const { return mMac; }
    void setMac(const QString& mac) { mMac = mac; }

private:
    QString mIp = "127.0.0.1";
    QString mMac;
};

// Category "netgroup"; INI group "NetGroup" with the keys "id" and "name"
// (both empty by default); XML elements "id" and "name".
class ConfigNetGroup : public ConfigQuildo {
public:
    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    bool fromXml(const QDomNode& node) override;
    QString categoryType() const override;
    std::unique_ptr<ConfigBase> clone() const override;
    std::unique_ptr<ConfigBase> create() const override;

    const QString& id() const { return mId; }
    void setId(const QString& id) { mId = id; }
    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }

private:
    QString mId;
    QString mName;
};

}  // namespace QemConfig
