#include "qemconfig/libqemconfig/ConfigRecords.h"

#include <utility>

namespace QemConfig {

ConfigTwoTexts::ConfigTwoTexts(const Names& names)
    : mNames(&names), mFirst(names.default1), mSecond(names.default2)
{
}

void ConfigTwoTexts::fromSettings(QSettings& settings)
{
    settings.beginGroup(mNames->group);
    mFirst = settings.value(mNames->key1, QString(mNames->default1)).toString();
    mSecond = settings.value(mNames->key2, QString(mNames->default2)).toString();
    settings.endGroup();
}

void ConfigTwoTexts::toSettings(QSettings& settings) const
{
    settings.beginGroup(mNames->group);
    settings.remove("");  // every key of the group
    settings.setValue(mNames->key1, mFirst);
    settings.setValue(mNames->key2, mSecond);
    settings.endGroup();
}

void ConfigTwoTexts::toXml(QDomDocument& document) const
{
    // One empty element per value, with the attribute "value".
    QDomElement category = createCategoryElement(document, categoryType(), false);
    const std::pair<const char*, const QString*> values[] = {{mNames->element1, &mFirst},
                                                             {mNames->element2, &mSecond}};
    for (const auto& value : values) {
        QDomElement element = document.createElement(value.first);
        element.setAttribute("value", *value.second);
        category.appendChild(element);
    }
}

bool ConfigTwoTexts::fromXml(const QDomNode& node)
{
    const QDomElement category = findCategoryElement(node, categoryType());
    if (category.isNull())
        return false;
    // A missing element or attribute reads as an empty text, not the default.
    mFirst = category.firstChildElement(mNames->element1).attribute("value");
    mSecond = category.firstChildElement(mNames->element2).attribute("value");
    return true;
}

namespace {

const ConfigTwoTexts::Names kNetworkCommon = {"Interface", "IP", "127.0.0.1", "MAC", "", "ip", "macadress"};
const ConfigTwoTexts::Names kNetGroup = {"NetGroup", "id", "", "name", "", "id", "name"};

}  // namespace

ConfigNetworkCommon::ConfigNetworkCommon() : ConfigTwoTexts(kNetworkCommon) {}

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

ConfigNetGroup::ConfigNetGroup() : ConfigTwoTexts(kNetGroup) {}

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
