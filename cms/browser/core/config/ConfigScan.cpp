#include "cms/browser/core/config/ConfigObjects.h"

#include "qemcore/vastrelon/Utilities.h"

namespace cms {

namespace {

void WriteFolderArray(QSettings& settings, const QString& name, const QStringList& folders)
{
    int count = 0;
    for (const QString& folder : folders)
        count += folder.isEmpty() ? 0 : 1;
    settings.beginWriteArray(name, count);
    int index = 0;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        settings.setArrayIndex(index++);
        settings.setValue(QStringLiteral("Dir"), folder);
    }
    settings.endArray();
}

QStringList ReadFolderArray(QSettings& settings, const QString& name)
{
    QStringList folders;
    const int size = settings.beginReadArray(name);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        QString folder = settings.value(QStringLiteral("Dir"), QString()).toString();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        folders.append(folder);
    }
    settings.endArray();
    return folders;
}

// A decimal integer text; false for an empty text or one that is not a number.
bool ParseInt(const QString& text, std::int32_t& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (ok)
        value = parsed;
    return ok;
}

void AppendText(QDomDocument& document, QDomElement& parent, const QString& name, std::int32_t value)
{
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(QString::number(value)));
    parent.appendChild(element);
}

}  // namespace

ConfigScan::ConfigScan() : MaxWorkerThreads(DefaultWorkerThreads()) {}

std::int32_t ConfigScan::ClampedWorkerThreads(int processors)
{
    return processors <= 2 ? 2 : processors >= 12 ? 12 : processors;
}

std::int32_t ConfigScan::DefaultWorkerThreads()
{
    return ClampedWorkerThreads(vastrelon::Utilities::GetProcessorCount());
}

void ConfigScan::fromSettings(QSettings& settings)
{
    Configured = 0;
    if (!settings.childGroups().contains(QStringLiteral("Scan")))
        return;
    Configured = 1;
    settings.beginGroup(QStringLiteral("Scan"));
    settings.beginGroup(QStringLiteral("Watchfolder"));
    ExcludeList = ReadFolderArray(settings, QStringLiteral("ExcludeList"));
    IncludeList = ReadFolderArray(settings, QStringLiteral("IncludeList"));
    ShareList = ReadFolderArray(settings, QStringLiteral("ShareList"));
    settings.endGroup();

    bool ok = false;
    const int poll = settings.value(QStringLiteral("PollInterval")).toString().toInt(&ok);
    PollInterval = ok && poll > 0 ? poll : 5000;
    const int package = settings.value(QStringLiteral("RefreshScanPackageSize")).toString().toInt(&ok);
    RefreshScanPackageSize = ok ? package : 4;
    const int workers = settings.value(QStringLiteral("MaxWorkerThreads")).toString().toInt(&ok);
    MaxWorkerThreads = ok ? workers : DefaultWorkerThreads();
    settings.endGroup();
}

void ConfigScan::toSettings(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("Scan"));
    settings.remove(QString());
    settings.beginGroup(QStringLiteral("Watchfolder"));
    WriteFolderArray(settings, QStringLiteral("ExcludeList"), ExcludeList);
    WriteFolderArray(settings, QStringLiteral("IncludeList"), IncludeList);
    WriteFolderArray(settings, QStringLiteral("ShareList"), ShareList);
    settings.endGroup();
    settings.setValue(QStringLiteral("PollInterval"), PollInterval);
    settings.setValue(QStringLiteral("RefreshScanPackageSize"), RefreshScanPackageSize);
    settings.setValue(QStringLiteral("MaxWorkerThreads"), MaxWorkerThreads);
    settings.endGroup();
}

void ConfigScan::toXml(QDomDocument& document) const
{
    QDomElement category = createCategoryElement(document, categoryType(), false);
    category.setAttribute(QStringLiteral("configured"), Configured == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    QDomElement block = document.createElement(QStringLiteral("block"));
    block.setAttribute(QStringLiteral("type"), QStringLiteral("watchfolder"));
    const std::pair<const char*, const QStringList*> lists[] = {
        {"include", &IncludeList}, {"share", &ShareList}, {"exclude", &ExcludeList}};
    for (const auto& list : lists) {
        for (const QString& path : *list.second) {
            QDomElement element = document.createElement(QLatin1String(list.first));
            element.setAttribute(QStringLiteral("path"), path);
            block.appendChild(element);
        }
    }
    category.appendChild(block);
    AppendText(document, category, QStringLiteral("maxworkerthreads"), MaxWorkerThreads);
    AppendText(document, category, QStringLiteral("pollingInterval"), PollInterval);
    AppendText(document, category, QStringLiteral("refreshscanpackagesize"), RefreshScanPackageSize);
}

bool ConfigScan::fromXml(const QDomNode& node)
{
    const QDomElement category = FindResultCategory(node, categoryType());
    if (category.isNull())
        return false;
    Configured = 0;
    ParseInt(category.attribute(QStringLiteral("configured")), Configured);

    std::int32_t value = 0;
    MaxWorkerThreads = DefaultWorkerThreads();
    if (ParseInt(category.firstChildElement(QStringLiteral("maxworkerthreads")).text(), value) && value > 0)
        MaxWorkerThreads = value;
    PollInterval = 5000;
    if (ParseInt(category.firstChildElement(QStringLiteral("pollingInterval")).text(), value) && value > 0)
        PollInterval = value;
    RefreshScanPackageSize = 4;
    ParseInt(category.firstChildElement(QStringLiteral("refreshscanpackagesize")).text(), RefreshScanPackageSize);

    ExcludeList.clear();
    ShareList.clear();
    IncludeList.clear();
    for (QDomElement block = category.firstChildElement(QStringLiteral("block")); !block.isNull();
         block = block.nextSiblingElement(QStringLiteral("block"))) {
        if (block.attribute(QStringLiteral("type")) != QLatin1String("watchfolder"))
            continue;
        for (QDomElement entry = block.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
            const QString tag = entry.tagName();
            if (tag == QLatin1String("exclude"))
                ExcludeList.append(entry.attribute(QStringLiteral("path")));
            else if (tag == QLatin1String("share"))
                ShareList.append(entry.attribute(QStringLiteral("path")));
            else if (tag == QLatin1String("include"))
                IncludeList.append(entry.attribute(QStringLiteral("path")));
        }
    }
    return true;
}

QString ConfigScan::categoryType() const
{
    return QStringLiteral("scan");
}

QString ConfigScan::typeName() const
{
    return QStringLiteral("scan");
}

std::unique_ptr<QemConfig::ConfigBase> ConfigScan::clone() const
{
    return std::make_unique<ConfigScan>(*this);
}

std::unique_ptr<QemConfig::ConfigBase> ConfigScan::create() const
{
    return std::make_unique<ConfigScan>();
}

}  // namespace cms
