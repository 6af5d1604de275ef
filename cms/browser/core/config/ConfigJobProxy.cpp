#include "cms/browser/core/config/ConfigObjects.h"

#include <QDir>

namespace cms {

namespace {

QString BoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void AppendValue(QDomDocument& document, QDomElement& parent, const QString& name, const QString& value)
{
    QDomElement element = document.createElement(name);
    element.setAttribute(QStringLiteral("value"), value);
    parent.appendChild(element);
}

// The "value" of the first child of that name; a null text when missing.
QString ChildValue(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).attribute(QStringLiteral("value"));
}

bool ChildFlag(const QDomElement& parent, const QString& name)
{
    return ChildValue(parent, name).toLongLong() != 0;
}

}  // namespace

ProxyEntry ConfigJobProxy::GetProxy(const QString& name) const
{
    for (const ProxyEntry& entry : mProxies)
        if (entry.Name == name)
            return entry;
    return ProxyEntry();
}

void ConfigJobProxy::SetProxy(const ProxyEntry& entry)
{
    bool found = false;
    for (ProxyEntry& existing : mProxies) {
        if (existing.Name == entry.Name) {
            existing = entry;
            found = true;
        }
    }
    if (!found)
        mProxies.push_back(entry);
}

QString ConfigJobProxy::DefaultProxyFolder()
{
    return QDir(QStringLiteral("V:")).exists() ? QStringLiteral("V:/proxies/quildo/") : QString();
}

void ConfigJobProxy::readJobSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("Proxy"));
    AutoEnabled = settings.value(QStringLiteral("AutoEnabled"), false).toBool();
    DefaultPath = settings.value(QStringLiteral("DefaultPath"), DefaultProxyFolder()).toString();
    const int size = settings.beginReadArray(QStringLiteral("ProxyList"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        ProxyEntry entry;
        entry.Name = settings.value(QStringLiteral("Name"), QStringLiteral("Unknown")).toString();
        entry.Path = settings.value(QStringLiteral("Path"), QString()).toString();
        entry.Enabled = settings.value(QStringLiteral("Enabled"), false).toBool();
        entry.Height = settings.value(QStringLiteral("Height"), quint64(240)).toULongLong();
        entry.KeepResolution = settings.value(QStringLiteral("KeepResolution"), false).toBool();
        entry.Width = settings.value(QStringLiteral("Width"), quint64(320)).toULongLong();
        entry.Quality = settings.value(QStringLiteral("Quality"), qint64(1)).toLongLong();
        entry.Rate = settings.value(QStringLiteral("Rate"), 25.0).toDouble();
        entry.Type = settings.value(QStringLiteral("Type"), QStringLiteral("MPEG1")).toString();
        entry.MountPointPrefix = settings.value(QStringLiteral("MountPointPrefix"), true).toBool();
        entry.PathIdentifier = settings.value(QStringLiteral("PathIdentifier"), QString()).toString();
        SetProxy(entry);
    }
    settings.endArray();
    settings.endGroup();
}

void ConfigJobProxy::writeJobSettings(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("Proxy"));
    settings.remove(QString());
    settings.setValue(QStringLiteral("AutoEnabled"), AutoEnabled);
    settings.setValue(QStringLiteral("DefaultPath"), DefaultPath);
    settings.beginWriteArray(QStringLiteral("ProxyList"), static_cast<int>(mProxies.size()));
    for (std::size_t i = 0; i < mProxies.size(); ++i) {
        const ProxyEntry& entry = mProxies[i];
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("Name"), entry.Name);
        settings.setValue(QStringLiteral("Path"), entry.Path);
        settings.setValue(QStringLiteral("Enabled"), entry.Enabled);
        settings.setValue(QStringLiteral("Height"), quint64(entry.Height));
        settings.setValue(QStringLiteral("KeepResolution"), entry.KeepResolution);
        settings.setValue(QStringLiteral("Width"), quint64(entry.Width));
        settings.setValue(QStringLiteral("Quality"), qint64(entry.Quality));
        settings.setValue(QStringLiteral("Rate"), entry.Rate);
        settings.setValue(QStringLiteral("Type"), entry.Type);
        settings.setValue(QStringLiteral("MountPointPrefix"), entry.MountPointPrefix);
        settings.setValue(QStringLiteral("PathIdentifier"), entry.PathIdentifier);
    }
    settings.endArray();
    settings.endGroup();
}

void ConfigJobProxy::toXml(QDomDocument& document) const
{
    QDomElement category = createCategoryElement(document, categoryType(), false);
    category.setAttribute(QStringLiteral("subtype"), subtype());
    AppendValue(document, category, QStringLiteral("autoenabled"), BoolText(AutoEnabled));
    AppendValue(document, category, QStringLiteral("defaultpath"), DefaultPath);
    for (const ProxyEntry& entry : mProxies) {
        QDomElement proxy = document.createElement(QStringLiteral("proxy"));
        proxy.setAttribute(QStringLiteral("type"), entry.Name);
        AppendValue(document, proxy, QStringLiteral("path"), entry.Path);
        AppendValue(document, proxy, QStringLiteral("enabled"), BoolText(entry.Enabled));
        AppendValue(document, proxy, QStringLiteral("height"), QString::number(entry.Height));
        AppendValue(document, proxy, QStringLiteral("width"), QString::number(entry.Width));
        AppendValue(document, proxy, QStringLiteral("keepresolution"), BoolText(entry.KeepResolution));
        AppendValue(document, proxy, QStringLiteral("quality"), QString::number(entry.Quality));
        QDomElement rate = document.createElement(QStringLiteral("rate"));
        rate.setAttribute(QStringLiteral("value"), entry.Rate);  // the DOM library's double form
        proxy.appendChild(rate);
        AppendValue(document, proxy, QStringLiteral("type"), entry.Type);
        AppendValue(document, proxy, QStringLiteral("mountpointprefix"), BoolText(entry.MountPointPrefix));
        AppendValue(document, proxy, QStringLiteral("pathidentifier"), entry.PathIdentifier);
        category.appendChild(proxy);
    }
}

bool ConfigJobProxy::fromXml(const QDomNode& node)
{
    const QString sub = subtype();
    const QDomElement category = FindResultCategory(node, categoryType(), [&sub](const QDomElement& candidate) {
        return candidate.attribute(QStringLiteral("subtype")) == sub;
    });
    if (category.isNull())
        return false;
    AutoEnabled = ChildFlag(category, QStringLiteral("autoenabled"));
    DefaultPath = ChildValue(category, QStringLiteral("defaultpath"));
    if (DefaultPath.isNull())
        DefaultPath = QStringLiteral("");
    for (QDomElement proxy = category.firstChildElement(QStringLiteral("proxy")); !proxy.isNull();
         proxy = proxy.nextSiblingElement(QStringLiteral("proxy"))) {
        ProxyEntry entry;
        entry.Name = proxy.attribute(QStringLiteral("type"));
        entry.Path = ChildValue(proxy, QStringLiteral("path"));
        entry.Enabled = ChildFlag(proxy, QStringLiteral("enabled"));
        entry.Height = ChildValue(proxy, QStringLiteral("height")).toULongLong();
        entry.Width = ChildValue(proxy, QStringLiteral("width")).toULongLong();
        entry.KeepResolution = ChildFlag(proxy, QStringLiteral("keepresolution"));
        entry.Quality = ChildValue(proxy, QStringLiteral("quality")).toLongLong();
        entry.Rate = ChildValue(proxy, QStringLiteral("rate")).toDouble();
        entry.Type = ChildValue(proxy, QStringLiteral("type"));
        entry.MountPointPrefix = ChildFlag(proxy, QStringLiteral("mountpointprefix"));
        entry.PathIdentifier = ChildValue(proxy, QStringLiteral("pathidentifier"));
        SetProxy(entry);
    }
    return true;
}

QString ConfigJobProxy::subtype() const
{
    return QStringLiteral("proxy");
}

QString ConfigJobProxy::typeName() const
{
    return QStringLiteral("proxy");
}

std::unique_ptr<QemConfig::ConfigBase> ConfigJobProxy::clone() const
{
    return std::make_unique<ConfigJobProxy>(*this);
}

std::unique_ptr<QemConfig::ConfigBase> ConfigJobProxy::create() const
{
    return std::make_unique<ConfigJobProxy>();
}

}  // namespace cms
