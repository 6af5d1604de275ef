#include "qemconfig/libqemconfig/ConfigWsddClient.h"

#include "platform/qemlog/QemLog.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace QemConfig {

namespace {

const char kSource[] = "vrel/qemconfig/libqemconfig/ConfigWsddClient";
const char kGroup[] = "WsddClient";
const char kCategory[] = "wsddclient";
// More elements than any address list holds: a larger array size in the
// file is damage, not data.
const int kMostEntries = 10000;

const int kWsddClientFile = 1;
const int kLegacyFile = 2;

void LogConfig(int level, const QString& text, int line, const char* function)
{
    QemCore::Log(level, 0, "Config", text.toUtf8().constData(), kSource, line, function);
}

bool IsRegularFile(const QString& path)
{
    return !path.isEmpty() && vastrelon::FileOperations::isRegularFile(path.toUtf8().toStdString());
}

// A static address of the old file ("host:port", "http://host:port/...")
// forms a valid URL. It is checked as an http URL: a bare "10.0.0.5:8011"
// would otherwise read as a relative path with a colon, which Qt refuses.
bool IsServerAddress(QString address)
{
    address.remove("http://");
    return QUrl("http://" + address).isValid();
}

void ReadList(QSettings& settings, WsddClientEntryList& list)
{
    list.mEntries.clear();
    int size = settings.beginReadArray(list.mName);
    if (size > kMostEntries) {
        LogConfig(QemCore::LogError,
                  QString("%1: the list %2 claims %3 entries; only the first %4 are read")
                      .arg(settings.fileName(), list.mName)
                      .arg(size)
                      .arg(kMostEntries),
                  __LINE__, "QemConfig::ConfigWsddClient::fromSettings");
        size = kMostEntries;
    }
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        auto entry = std::make_shared<ConfigWsddClientEntry>();
        entry->mIP = settings.value("IP", QString()).toString();
        bool ok = false;
        const int port = settings.value("Port").toInt(&ok);
        entry->mPort = ok ? port : 0;
        entry->mType = settings.value("Type", QString("ALL")).toString();
        entry->mServerAddress = settings.value("QuildoIP", QString()).toString();
        list.mEntries.append(entry);
    }
    settings.endArray();
}

void WriteList(QSettings& settings, const WsddClientEntryList& list)
{
    settings.beginWriteArray(list.mName, list.mEntries.size());
    for (int i = 0; i < list.mEntries.size(); ++i) {
        const ConfigWsddClientEntry& entry = *list.mEntries[i];
        settings.setArrayIndex(i);
        settings.setValue("IP", entry.mIP);
        settings.setValue("Port", entry.mPort);
        settings.setValue("Type", entry.mType);
        if (!entry.mServerAddress.isEmpty())
            settings.setValue("QuildoIP", entry.mServerAddress);
    }
    settings.endArray();
}

void ListToXml(QDomDocument& document, QDomElement& category, const WsddClientEntryList& list)
{
    QDomElement element = document.createElement(list.mName);
    for (const ConfigWsddClientEntryPtr& entry : list.mEntries) {
        QDomElement child = document.createElement("entry");
        child.setAttribute("IP", entry->mIP);
        child.setAttribute("Port", entry->mPort);
        child.setAttribute("Type", entry->mType);
        child.setAttribute("QuildoIP", entry->mServerAddress);
        element.appendChild(child);
    }
    category.appendChild(element);
}

void ListFromXml(const QDomElement& category, WsddClientEntryList& list)
{
    list.mEntries.clear();
    const QDomElement element = category.firstChildElement(list.mName);
    // The first "entry" and every element after it.
    for (QDomElement child = element.firstChildElement("entry"); !child.isNull();
         child = child.nextSiblingElement()) {
        auto entry = std::make_shared<ConfigWsddClientEntry>();
        entry->mIP = child.attribute("IP");
        bool ok = false;
        const int port = child.attribute("Port").toInt(&ok);
        entry->mPort = ok ? port : 0;
        entry->mType = child.hasAttribute("Type") ? child.attribute("Type") : QString("ALL");
        entry->mServerAddress = child.attribute("QuildoIP");
        list.mEntries.append(entry);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry

ConfigWsddClientEntry::ConfigWsddClientEntry() : mIP("127.0.0.1"), mPort(-1), mType("ALL") {}

ConfigWsddClientEntry::ConfigWsddClientEntry(const QString& address, const QString& type,
                                             const QString& serverAddress)
    : mPort(-1), mType(type), mServerAddress(serverAddress)
{
    QString text = address;
    text.remove("http://");
    const QStringList parts = text.split(':');
    if (parts.size() != 2)
        return;
    mIP = parts[0];
    bool ok = false;
    const int port = parts[1].toInt(&ok);
    mPort = ok ? port : 0;
}

QString ConfigWsddClientEntry::GetAddress() const
{
    return mIP + ":" + QString::number(mPort);
}

// ---------------------------------------------------------------------------
// Configuration object

ConfigWsddClient::ConfigWsddClient() : mBlacklist("blacklist"), mWhitelist("whitelist"), mStatic("static") {}

ConfigWsddClient::~ConfigWsddClient() = default;

void ConfigWsddClient::fromSettings(QSettings& settings)
{
    settings.beginGroup(kGroup);
    ReadList(settings, mBlacklist);
    ReadList(settings, mWhitelist);
    ReadList(settings, mStatic);
    settings.endGroup();
}

void ConfigWsddClient::toSettings(QSettings& settings) const
{
    settings.beginGroup(kGroup);
    settings.remove("");  // everything in the group
    WriteList(settings, mBlacklist);
    WriteList(settings, mWhitelist);
    WriteList(settings, mStatic);
    settings.endGroup();
}

void ConfigWsddClient::toXml(QDomDocument& document) const
{
    QDomElement category = createCategoryElement(document, kCategory, false);
    ListToXml(document, category, mBlacklist);
    ListToXml(document, category, mWhitelist);
    ListToXml(document, category, mStatic);
}

bool ConfigWsddClient::fromXml(const QDomNode& node)
{
    const QDomElement category = findCategoryElement(node, kCategory);
    if (category.isNull())
        return false;
    ListFromXml(category, mBlacklist);
    ListFromXml(category, mWhitelist);
    ListFromXml(category, mStatic);
    return true;
}

QString ConfigWsddClient::categoryType() const
{
    return kCategory;
}

std::unique_ptr<ConfigBase> ConfigWsddClient::clone() const
{
    return std::make_unique<ConfigWsddClient>(*this);
}

std::unique_ptr<ConfigBase> ConfigWsddClient::create() const
{
    return std::make_unique<ConfigWsddClient>();
}

void ConfigWsddClient::AddBlacklistEntry(const ConfigWsddClientEntryPtr& entry)
{
    mBlacklist.mEntries.append(entry);
}

void ConfigWsddClient::AddWhitelistEntry(const ConfigWsddClientEntryPtr& entry)
{
    mWhitelist.mEntries.append(entry);
}

void ConfigWsddClient::AddStaticEntry(const ConfigWsddClientEntryPtr& entry)
{
    mStatic.mEntries.append(entry);
}

// ---------------------------------------------------------------------------
// Handler

ConfigHandlerWsddConfig::ConfigHandlerWsddConfig(const QString& filePath, double version, int handlerValue)
    : ConfigHandlerBase(filePath, version, handlerValue)
{
    // The base's constructor could only reach its own, empty hook.
    if (version > -1.0)
        convertConfigFileToVersion();
}

ConfigHandlerWsddConfig::~ConfigHandlerWsddConfig() = default;

ConfigWsddClientPtr ConfigHandlerWsddConfig::loadConfig()
{
    auto config = std::make_shared<ConfigWsddClient>();
    config->SetHandlerValue(mHandlerValue);
    loadSettings(config);
    return config;
}

void ConfigHandlerWsddConfig::saveConfig(const ConfigWsddClientPtr& config)
{
    saveSettings(config);
}

void ConfigHandlerWsddConfig::convertConfigFileToVersion()
{
    static const char function[] = "QemConfig::ConfigHandlerWsddConfig::convertConfigFileToVersion";

    QString legacyPath;
    if (!IsRegularFile(mFilePath)) {
        legacyPath = GetConfigFilePath(kLegacyFile, 0);
        if (!IsRegularFile(legacyPath)) {
            LogConfig(QemCore::LogImportant,
                      QString("Could not open config file for conversion: %1 \n Default settings are written.")
                          .arg(mFilePath),
                      __LINE__, function);
            return;
        }
        LogConfig(QemCore::LogImportant,
                  QString("Found old config but no new one: %1 \n Load defaults from old file.").arg(legacyPath),
                  __LINE__, function);
    }

    QMutexLocker lock(&mMutex);
    const QString copyFailed = QString("Could not copy file: %1 use new file with empty default list.\n").arg(mFilePath);
    if (!legacyPath.isEmpty() && !QFile::copy(legacyPath, mFilePath))
        LogConfig(QemCore::LogImportant, copyFailed, __LINE__, function);

    {
        const QSettings settings(mFilePath, QSettings::IniFormat);
        if (settings.childGroups().contains(mVersionGroup))
            return;  // the file is current
    }

    if (legacyPath.isEmpty()) {
        // The file itself is in the old form: keep it as it is before it is
        // rewritten, and leave it alone when that is not possible.
        if (!QFile::copy(mFilePath, mFilePath + ".backup")) {
            LogConfig(QemCore::LogImportant, copyFailed, __LINE__, function);
            LogConfig(QemCore::LogError,
                      QString("Conversion of %1 stopped: no backup could be made, the file is left as it is")
                          .arg(mFilePath),
                      __LINE__, function);
            return;
        }
    }

    bool read = false;
    const ConfigWsddClientPtr config = ReadLegacyLines(read);
    if (read)
        ReplaceWithConverted(config);
}

ConfigWsddClientPtr ConfigHandlerWsddConfig::ReadLegacyLines(bool& ok)
{
    auto config = std::make_shared<ConfigWsddClient>();
    QFile file(mFilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LogConfig(QemCore::LogImportant, "Could open file to read legacy settings.\n", __LINE__,
                  "QemConfig::ConfigHandlerWsddConfig::convertConfigFileToVersion");
        ok = false;
        return config;
    }
    enum class List { Black, White, Static } current = List::Static;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        QString line = stream.readLine();
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.contains("[whitelist]")) {
            current = List::White;
        } else if (line.contains("[blacklist]")) {
            current = List::Black;
        } else if (line.contains("[static]")) {
            current = List::Static;
        } else {
            const QStringList parts = line.split(' ');
            const QString address = parts[0];
            auto entry = std::make_shared<ConfigWsddClientEntry>(address, "CHANNEL",
                                                                 parts.size() > 1 ? parts[1] : QString());
            if (current == List::White)
                config->AddWhitelistEntry(entry);
            else if (current == List::Black)
                config->AddBlacklistEntry(entry);
            else if (IsServerAddress(address))
                config->AddStaticEntry(entry);
        }
    }
    ok = true;
    return config;
}

bool ConfigHandlerWsddConfig::ReplaceWithConverted(const ConfigWsddClientPtr& config)
{
    static const char function[] = "QemConfig::ConfigHandlerWsddConfig::convertConfigFileToVersion";
    QString convertedPath;
    {
        QTemporaryFile converted(mFilePath + ".XXXXXX");
        converted.setAutoRemove(false);
        if (!converted.open()) {
            LogConfig(QemCore::LogError,
                      QString("Conversion of %1 stopped: no file could be made beside it (%2)")
                          .arg(mFilePath, converted.errorString()),
                      __LINE__, function);
            return false;
        }
        convertedPath = converted.fileName();
    }
    QFile::setPermissions(convertedPath, QFile::permissions(mFilePath));

    QSettings::Status status;
    {
        QSettings settings(convertedPath, QSettings::IniFormat);
        settings.beginGroup(mVersionGroup);
        config->toSettings(settings);
        settings.endGroup();
        settings.sync();
        status = settings.status();
    }
    std::error_code error;
    if (status == QSettings::NoError)
        std::filesystem::rename(convertedPath.toUtf8().toStdString(), mFilePath.toUtf8().toStdString(), error);
    if (status != QSettings::NoError || error) {
        LogConfig(QemCore::LogError,
                  QString("Conversion of %1 stopped: the converted settings could not be written (%2); the file is "
                          "left as it is")
                      .arg(mFilePath,
                           error ? QString::fromStdString(error.message()) : QString("settings error %1").arg(status)),
                  __LINE__, function);
        QFile::remove(convertedPath);
        return false;
    }
    return true;
}

}  // namespace QemConfig
