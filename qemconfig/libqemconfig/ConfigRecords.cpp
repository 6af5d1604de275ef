#include "qemconfig/libqemconfig/ConfigRecords.h"

#include <utility>

namespace QemConfig {

namespace {

// The two-key records share their INI and XML handling; only the names and
// defaults differ.
struct TwoKeys {
    const char* group;
    const char* key1;
    const char* default1;
    const char* key2;
    const char* default2;
    const char* element1;
    const char* element2;
};

const TwoKeys kNetworkCommon = {"Interface", "IP", "127.0.0.1", "MAC", "", "ip", "macadress"};
const TwoKeys kNetGroup = {"NetGroup", "id", "", "name", "", "id", "name"};

void ReadKeys(QSettings& settings, const TwoKeys& keys, QString& value1, QString& value2)
{
    settings.beginGroup(keys.group);
    value1 = settings.value(keys.key1, QString(keys.default1)).toString();
    value2 = settings.value(keys.key2, QString(keys.default2)).toString();
    settings.endGroup();
}

void WriteKeys(QSettings& settings, const TwoKeys& keys, const QString& value1, const QString& value2)
{
    settings.beginGroup(keys.group);
    settings.remove("");  // every key of the group
    settings.setValue(keys.key1, value1);
    settings.setValue(keys.key2, value2);
    settings.endGroup();
}

// The category with one empty element per value, each with the attribute
// "value".
void WriteXml(QDomDocument& document, const QString& type, const TwoKeys& keys, const QString& value1,
              const QString& value2)
{
    QDomElement category = ConfigBase::createCategoryElement(document, type, false);
    const std::pair<const char*, const QString*> values[] = {{keys.element1, &value1}, {keys.element2, &value2}};
    for (const auto& value : values) {
        QDomElement element = document.createElement(value.first);
        element.setAttribute("value", *value.second);
        category.appendChild(element);
    }
}

// A missing element or attribute reads as an empty text, not the default.
bool ReadXml(const QDomNode& node, const QString& type, const TwoKeys& keys, QString& value1, QString& value2)
{
    const QDomElement category = ConfigBase::findCategoryElement(node, type);
    if (category.isNull())
        return false;
    value1 = category.firstChildElement(keys.element1).attribute("value");
    value2 = category.firstChildElement(keys.element2).attribute("value");
    return true;
}

}  // namespace

// --- ConfigNetworkCommon

void ConfigNetworkCommon::fromSettings(QSettings& settings)
{
    ReadKeys(settings, kNetworkCommon, mIp, mMac);
}

void ConfigNetworkCommon::toSettings(QSettings& settings) const
{
    WriteKeys(settings, kNetworkCommon, mIp, mMac);
}

void ConfigNetworkCommon::toXml(QDomDocument& document) const
{
    WriteXml(document, categoryType(), kNetworkCommon, mIp, mMac);
}

bool ConfigNetworkCommon::fromXml(const QDomNode& node)
{
    return ReadXml(node, categoryType(), kNetworkCommon, mIp, mMac);
}

QString ConfigNetworkCommon::categoryType() const
{
    return "network_common";
}

std::unique_ptr<ConfigBase> ConfigNetworkCommon::clone() const
{
    return std::make_unique<ConfigNetworkCommon>(*this);
}

std::unique_ptr<ConfigBase> ConfigNetworkCommon::create() const
{
    return std::make_unique<ConfigNetworkCommon>();
}

// --- ConfigNetGroup

void ConfigNetGroup::fromSettings(QSettings& settings)
{
    ReadKeys(settings, kNetGroup, mId, mName);
}

void ConfigNetGroup::toSettings(QSettings& settings) const
{
    WriteKeys(settings, kNetGroup, mId, mName);
}

void ConfigNetGroup::toXml(QDomDocument& document) const
{
    WriteXml(document, categoryType(), kNetGroup, mId, mName);
}

bool ConfigNetGroup::fromXml(const QDomNode& node)
{
    return ReadXml(node, categoryType(), kNetGroup, mId, mName);
}

QString ConfigNetGroup::categoryType() const
{
    return "netgroup";
}

std::unique_ptr<ConfigBase> ConfigNetGroup::clone() const
{
    return std::make_unique<ConfigNetGroup>(*this);
}

std::unique_ptr<ConfigBase> ConfigNetGroup::create() const
{
    return std::make_unique<ConfigNetGroup>();
}

}  // namespace QemConfig
