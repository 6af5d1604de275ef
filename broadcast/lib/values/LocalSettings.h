// bc::LocalSettings: the per-user state of the channel client that belongs
// to the workstation rather than to a preset or a project: the servers whose
// channels were last connected, the project files last saved or opened, and
// the client configuration (audio streaming, tool tips). One process-wide
// object; creating it reads no file.
//
// The file is "LocalSettings.vcfg" in the local settings folder (the user's
// application-data folder followed by "QEM/Ostrel/"), root
// "OstrelLocalSettings" with file-version 2. Every addition re-reads the
// file, changes a history and writes the file at once. Content of the file
// that the object does not know survives a save. A file that does not parse
// is logged and neither read nor overwritten; a save goes through a
// temporary file, so a failed write leaves the old file.
//
// The settings are read from any thread (the viewer's audio output reads the
// client configuration on its own) and changed on the GUI thread: both go
// through the object's lock.
#pragma once

#include "qemcore/ServerInfo.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

namespace bc {

// The client configuration: audio streaming and tool tips, both on by
// default. XML form: children "audiostreaming" and "tooltipsenabled" of an
// element, each "true" or "false".
class ClientConfig {
public:
    ClientConfig();
    ClientConfig(const ClientConfig& other) = default;
    ClientConfig& operator=(const ClientConfig& other) = default;
    virtual ~ClientConfig();

    // Sets (making them when missing) the two children of element; nothing
    // for a null element or one without a document.
    void ToXml(QDomElement& element) const;
    // Both flags true, then each child that exists gives its flag: true
    // exactly when its text is "true". A null element leaves the defaults.
    void FromXml(const QDomElement& element);

    bool mAudioStreaming;
    bool mTooltipsEnabled;
};

// The local settings folder, made when missing, with a trailing '/'; empty
// (logged) when the application-data folder cannot be found or the folder
// cannot be made.
QString GetLocalSettingsFolder();

class LocalSettings {
public:
    // Each history keeps this many entries, most recent first.
    static constexpr int kMaxHistory = 10;

    // The process-wide object, made with the defaults at the first call.
    static LocalSettings& Instance();

    LocalSettings();
    ~LocalSettings();
    LocalSettings(const LocalSettings&) = delete;
    LocalSettings& operator=(const LocalSettings&) = delete;

    // The local settings file; empty without a local settings folder.
    static QString GetFilePath();

    // Reads the file. A missing file, or a root of another name, changes
    // nothing and is no failure; false (logged, nothing changed) without a
    // folder or for a file that cannot be read or parsed.
    bool Load();
    // Writes the object into the file, keeping the file's other content;
    // false (logged, the file as it was) without a folder, for a file that
    // does not parse, or when the write fails.
    bool Save();
    // Load; the server first, without the entries it matches
    // (QemCore::ServerInfo::Matches); the first kMaxHistory kept; Save. Only
    // host, port and channel are kept. False when the load or the save
    // fails; the object is then as it was.
    bool AddServerInfo(const QemCore::ServerInfo& server);
    // The same for a project path (compared exactly).
    bool AddProjectFile(const QString& path);

    // Copies, most recent first.
    QList<QemCore::ServerInfo> GetServerHistory() const;
    QStringList GetProjectHistory() const;
    // A copy of the client configuration.
    ClientConfig GetClientConfig() const;
    void SetClientConfig(const ClientConfig& config);

private:
    bool LoadLocked();
    bool SaveLocked();

    mutable std::mutex mLock;
    QList<QemCore::ServerInfo> mServerHistory;
    QStringList mProjectHistory;
    ClientConfig mClientConfig;
};

}  // namespace bc
