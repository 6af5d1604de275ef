/*
 * Loads and saves the workstation settings file, keeping the server history, the project history
 * and the client flags in one object behind one mutex. Load and Save take the lock and pass on to
 * LoadLocked and SaveLocked, which expect it to be held already. A load fills local lists and
 * copies them into the object at the end; a save re-reads the file into a document and changes the
 * parts it knows in that tree. The Add methods run load, change and save under a single lock. A
 * file that cannot be parsed stops both directions.
 */
#include "broadcast/lib/values/LocalSettings.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/XmlFile.h"
#include "qemcore/XmlText.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QDomDocument>
#include <QDomText>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <exception>

namespace bc {

namespace {

const char kModule[] = "LocalSettings";
const char kRootTag[] = "OstrelLocalSettings";
const char kAudioStreaming[] = "audiostreaming";
const char kTooltipsEnabled[] = "tooltipsenabled";

void SetFlag(QDomElement& parent, const char* name, bool value)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (child.isNull()) {
        child = document.createElement(QLatin1String(name));
        parent.appendChild(child);
    }
    // Old content goes first: a second text node beside the old one would read back as truefalse,
    // which ReadFlag takes for false.
    while (!child.firstChild().isNull())
        child.removeChild(child.firstChild());
    child.appendChild(document.createTextNode(value ? QStringLiteral("true") : QStringLiteral("false")));
}

// A missing child leaves value as the caller set it. The text is compared exactly, so TRUE, 1 or
// an empty element gives false.
void ReadFlag(const QDomElement& parent, const char* name, bool& value)
{
    const QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (!child.isNull())
        value = child.text() == QLatin1String("true");
}

}  // namespace

ClientConfig::ClientConfig() : mAudioStreaming(true), mTooltipsEnabled(true) {}

ClientConfig::~ClientConfig() = default;

void ClientConfig::ToXml(QDomElement& element) const
{
    if (element.isNull() || element.ownerDocument().isNull())
        return;
    SetFlag(element, kAudioStreaming, mAudioStreaming);
    SetFlag(element, kTooltipsEnabled, mTooltipsEnabled);
}

void ClientConfig::FromXml(const QDomElement& element)
{
    // Set before the reads because ReadFlag leaves a flag alone when its child is missing; an
    // object that held false would otherwise keep it.
    mAudioStreaming = true;
    mTooltipsEnabled = true;
    if (element.isNull())
        return;
    ReadFlag(element, kAudioStreaming, mAudioStreaming);
    ReadFlag(element, kTooltipsEnabled, mTooltipsEnabled);
}

namespace {

void Warn(int level, const QString& text)
{
    QEM_LOG(level, 0, kModule, text.toUtf8().constData());
}

// Missing and Broken are kept apart because a save may start a new file for the first but must
// leave the second untouched.
enum class ReadResult { Read, Missing, Broken };

// Reads and parses the file; Missing when there is none or it is empty,
// Broken (logged with the file's name) when it cannot be read or is not
// well-formed.
ReadResult ReadDocument(const QString& path, QDomDocument& document)
{
    QFile file(path);
    // An empty file holds nothing that a save could lose.
    if (!file.exists() || (QFileInfo(path).isFile() && file.size() == 0))
        return ReadResult::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        Warn(QemCore::LogError,
             QStringLiteral("File error (%1) while reading '%2'").arg(file.errorString(), path));
        return ReadResult::Broken;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &message, &line, &column)) {
        Warn(QemCore::LogWarning, QStringLiteral("Parse error (%1) while reading '%2' (line: %3, column: %4)")
                                      .arg(message, path)
                                      .arg(line)
                                      .arg(column));
        return ReadResult::Broken;
    }
    return ReadResult::Read;
}

// A new empty element name in the place of parent's first one, or appended.
QDomElement ReplaceChildElement(QDomElement& parent, const QString& name)
{
    QDomElement fresh = parent.ownerDocument().createElement(name);
    const QDomElement old = parent.firstChildElement(name);
    if (old.isNull())
        parent.appendChild(fresh);
    else
        parent.replaceChild(fresh, old);
    return fresh;
}

QString ChildText(const QDomElement& parent, const char* name)
{
    return QemCore::xmlNodeText(parent.firstChildElement(QLatin1String(name)), QString());
}

QDomElement AppendText(QDomElement& parent, const char* name, const QString& text)
{
    QDomElement child = parent.ownerDocument().createElement(QLatin1String(name));
    parent.appendChild(child);
    QemCore::xmlSetNodeText(child, text);
    return child;
}

// Cuts from the end, which in these newest-first lists holds the oldest: with 11 entries and a
// count of 10, one goes.
template <typename T>
void KeepFirst(QList<T>& list, int count)
{
    while (list.size() > count)
        list.removeLast();
}

}  // namespace

// Exceptions end here: callers see an empty string for a failure of either kind and need just one
// test.
QString GetLocalSettingsFolder()
{
    try {
        const std::string folder = vastrelon::Utilities::GetAppDataPath() + "QEM/Ostrel/";
        if (!vastrelon::FileOperations::IsDirectory(folder) && !vastrelon::FileOperations::MakeD(folder)) {
            Warn(QemCore::LogError,
                 QStringLiteral("GetLocalSettingsFolder(): the folder '%1' cannot be made")
                     .arg(QString::fromStdString(folder)));
            return QString();
        }
        return QString::fromStdString(folder);
    } catch (const std::exception& error) {
        Warn(QemCore::LogError, QStringLiteral("GetLocalSettingsFolder(): no application-data folder: %1")
                                    .arg(QString::fromUtf8(error.what())));
    } catch (...) {
        Warn(QemCore::LogError, QStringLiteral("GetLocalSettingsFolder(): no application-data folder"));
    }
    return QString();
}

LocalSettings& LocalSettings::Instance()
{
    static LocalSettings settings;
    return settings;
}

LocalSettings::LocalSettings() = default;

LocalSettings::~LocalSettings() = default;

QString LocalSettings::GetFilePath()
{
    const QString folder = GetLocalSettingsFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("LocalSettings.vcfg");
}

bool LocalSettings::Load()
{
    std::lock_guard<std::mutex> guard(mLock);
    return LoadLocked();
}

bool LocalSettings::Save()
{
    std::lock_guard<std::mutex> guard(mLock);
    return SaveLocked();
}

// The caller must hold mLock; std::mutex is not recursive, so a method that already has it must
// come here and not to Load(). Until the parse and the root check have passed, nothing in the
// object is changed.
bool LocalSettings::LoadLocked()
{
    const QString path = GetFilePath();
    if (path.isEmpty())
        return false;
    QDomDocument document;
    switch (ReadDocument(path, document)) {
    // No file yet is the normal state at a first start; answering true lets the Add methods go on
    // and create it.
    case ReadResult::Missing:
        return true;
    case ReadResult::Broken:
        return false;
    case ReadResult::Read:
        break;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String(kRootTag)) {
        Warn(QemCore::LogWarning, QStringLiteral("Load(): '%1' has the root '%2', not '%3': not read")
                                      .arg(path, root.tagName(), QLatin1String(kRootTag)));
        return true;
    }

    QList<QemCore::ServerInfo> servers;
    const QDomElement serverList = root.firstChildElement(QStringLiteral("ServerInfoHistory"));
    for (QDomElement entity = serverList.firstChildElement(QStringLiteral("entity")); !entity.isNull();
         entity = entity.nextSiblingElement(QStringLiteral("entity"))) {
        const QString protocol = ChildText(entity, "protocol");
        const QString ip = ChildText(entity, "ip");
        const QString port = ChildText(entity, "port");
        const QString channel = ChildText(entity, "channel");
        // An entry lacking one of the four texts, or with another protocol, is skipped and the
        // rest of the list is still read.
        if (protocol != QLatin1String("tcp") || ip.isEmpty() || port.isEmpty() || channel.isEmpty())
            continue;
        QemCore::ServerInfo server;
        server.mIp = ip.toStdString();
        bool ok = false;
        // Text that is no number from 0 to 65535, such as 70000 or abc, gives port 0; the entry
        // itself is kept.
        const ushort portNumber = port.toUShort(&ok, 10);
        server.mPort = ok ? portNumber : 0;
        const int channelNumber = channel.toInt(&ok, 10);
        server.mChannel = ok ? channelNumber : 0;
        servers.append(server);
    }
    KeepFirst(servers, kMaxHistory);

    QStringList projects;
    const QDomElement projectList = root.firstChildElement(QStringLiteral("ProjectFileHistory"));
    for (QDomElement entity = projectList.firstChildElement(QStringLiteral("entity")); !entity.isNull();
         entity = entity.nextSiblingElement(QStringLiteral("entity"))) {
        const QString project = QemCore::xmlNodeText(entity, QString());
        const QFileInfo info(project);
        // A project file that is gone or unreadable is left out here, so the next save after this
        // load removes it from the stored list too.
        if (!project.isEmpty() && info.isFile() && info.isReadable())
            projects.append(project);
    }
    // Cut after the filter, so that unusable entries take none of the places.
    KeepFirst(projects, kMaxHistory);

    mServerHistory = servers;
    mProjectHistory = projects;
    mClientConfig.FromXml(root.firstChildElement(QStringLiteral("clientconfig")));
    return true;
}

// The caller must hold mLock. Starting from the file's present content, not from an empty
// document, is what preserves elements this class does not know.
bool LocalSettings::SaveLocked()
{
    const QString path = GetFilePath();
    if (path.isEmpty())
        return false;
    QDomDocument document;
    if (ReadDocument(path, document) == ReadResult::Broken) {
        Warn(QemCore::LogError, QStringLiteral("Save(): '%1' is not overwritten").arg(path));
        return false;
    }
    QDomElement root = document.documentElement();
    // An empty document, as after ReadResult::Missing, has no root and gets one; an existing root
    // is renamed in place and keeps its attributes and children.
    if (root.isNull()) {
        root = document.createElement(QLatin1String(kRootTag));
        document.appendChild(root);
    } else {
        root.setTagName(QLatin1String(kRootTag));
    }
    root.setAttribute(QStringLiteral("file-version"), 2);

    QDomElement serverList = ReplaceChildElement(root, QStringLiteral("ServerInfoHistory"));
    for (const QemCore::ServerInfo& server : mServerHistory) {
        QDomElement entity = document.createElement(QStringLiteral("entity"));
        serverList.appendChild(entity);
        AppendText(entity, "protocol", QStringLiteral("tcp"));
        AppendText(entity, "ip", QString::fromStdString(server.mIp));
        AppendText(entity, "port", QString::number(server.mPort));
        AppendText(entity, "channel", QString::number(server.mChannel));
    }
    QDomElement projectList = ReplaceChildElement(root, QStringLiteral("ProjectFileHistory"));
    for (const QString& project : mProjectHistory)
        AppendText(projectList, "entity", project);

    // Reused where present, unlike the two lists, so that other children of it stay.
    QDomElement config = root.firstChildElement(QStringLiteral("clientconfig"));
    if (config.isNull()) {
        config = document.createElement(QStringLiteral("clientconfig"));
        root.appendChild(config);
    }
    mClientConfig.ToXml(config);

    QString errorText;
    int errorCode = 0;
    if (!QemCore::WriteXmlDocument(path, document, 2, true, errorText, errorCode)) {
        Warn(QemCore::LogError, QStringLiteral("File error (%1) while writing '%2'").arg(errorText, path));
        return false;
    }
    return true;
}

// One lock covers load, change and save, so no other thread can slip a change in between. Loading
// first brings in entries written to the file since this object last read it.
bool LocalSettings::AddServerInfo(const QemCore::ServerInfo& server)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!LoadLocked())
        return false;
    // Taken after the load: a failed save returns to the history just read.
    const QList<QemCore::ServerInfo> before = mServerHistory;
    // A fresh object with three fields copied leaves the rest of server out of both the comparison
    // and the history.
    QemCore::ServerInfo entry;
    entry.mIp = server.mIp;
    entry.mPort = server.mPort;
    entry.mChannel = server.mChannel;
    // Runs backwards because removeAt shifts the entries behind i, which have been checked by
    // then.
    for (int i = mServerHistory.size() - 1; i >= 0; --i)
        if (mServerHistory[i].Matches(entry))
            mServerHistory.removeAt(i);
    mServerHistory.prepend(entry);
    KeepFirst(mServerHistory, kMaxHistory);
    if (SaveLocked())
        return true;
    mServerHistory = before;
    return false;
}

bool LocalSettings::AddProjectFile(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!LoadLocked())
        return false;
    const QStringList before = mProjectHistory;
    // Spellings of one path that differ, even in letter case, stay separate entries. The path is
    // not checked here, but a later load drops it when it names no readable file.
    mProjectHistory.removeAll(path);
    mProjectHistory.prepend(path);
    KeepFirst(mProjectHistory, kMaxHistory);
    if (SaveLocked())
        return true;
    mProjectHistory = before;
    return false;
}

QList<QemCore::ServerInfo> LocalSettings::GetServerHistory() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mServerHistory;
}

QStringList LocalSettings::GetProjectHistory() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mProjectHistory;
}

ClientConfig LocalSettings::GetClientConfig() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mClientConfig;
}

// Changes memory alone; Save() stores it. A load that reads the file in between, including the one
// inside the Add methods, puts the file's flags back.
void LocalSettings::SetClientConfig(const ClientConfig& config)
{
    std::lock_guard<std::mutex> guard(mLock);
    mClientConfig = config;
}

}  // namespace bc
