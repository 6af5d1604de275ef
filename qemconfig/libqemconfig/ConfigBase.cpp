#include "qemconfig/libqemconfig/ConfigBase.h"

namespace QemConfig {

ConfigBase::~ConfigBase() = default;

void ConfigBase::SetHandlerValue(int value)
{
    mHandlerValue = value;
}

int ConfigBase::GetHandlerValue() const
{
    return mHandlerValue;
}

QDomElement ConfigBase::createCategoryElement(QDomDocument& document, const QString& type, bool query)
{
    QDomElement root = document.documentElement();
    if (root.isNull()) {
        root = document.createElement("config");
        root.setAttribute("type", query ? "query" : "result");
        document.appendChild(root);
    }
    QDomElement category = document.createElement("category");
    category.setAttribute("type", type);
    root.appendChild(category);
    return category;
}

QDomElement ConfigBase::findCategoryElement(const QDomNode& node, const QString& type)
{
    for (QDomElement config = node.firstChildElement("config"); !config.isNull();
         config = config.nextSiblingElement("config")) {
        if (config.attribute("type") != "result")
            continue;
        for (QDomElement category = config.firstChildElement("category"); !category.isNull();
             category = category.nextSiblingElement("category")) {
            if (category.attribute("type") == type)
                return category;
        }
    }
    return QDomElement();
}

QString ConfigQuildo::queryCategoryType() const
{
    return categoryType();
}

QString ConfigQuildo::subtype() const
{
    return QString();
}

void ConfigQuildo::appendQueryCategory(QDomDocument& document) const
{
    QDomElement category = createCategoryElement(document, queryCategoryType(), true);
    const QString sub = subtype();
    if (!sub.isEmpty())
        category.setAttribute("subtype", sub);
}

}  // namespace QemConfig
