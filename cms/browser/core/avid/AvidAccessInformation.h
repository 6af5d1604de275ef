// The Avid access settings of a clip: the ISIS media path, the Interplay
// workgroup, the address of its web service, user and password, and a local
// path for AAF files, kept as named settings under the "amt_" keys together
// with the id of the content peer whose configuration gave them. A clip
// descriptor caches one record under shared ownership.
//
// The password is a secret: it stays inside these records and the web
// client's access record (awc::AmtDrive); WriteSettings never writes it and
// nothing here logs a setting.
//
// The records are found by asking the content peers for their AMT and scan
// configurations through the started content system's peer and
// configuration managers (AvidAccessInformationFactory); without a started
// system the factory answers an empty record and logs why.
#pragma once

#include "avidwebclient/AmtDrive.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

class QDomElement;
class QObject;

namespace cms {

class AvidAccessInformation {
public:
    using Settings = QHash<QString, QString>;

    static const char* const kIsisPath;          // "amt_ISISPath"
    static const char* const kInterplayGroup;    // "amt_InterplayGroup"
    static const char* const kWebService;        // "amt_AdressWebService"
    static const char* const kInterplayUser;     // "amt_InterplayUser"
    static const char* const kInterplayPass;     // "amt_InterplayPass"
    static const char* const kLocalAafPath;      // "amt_LocalAafPath"

    AvidAccessInformation() = default;

    const Settings& GetSettings() const { return mSettings; }
    // An empty value removes the setting (absent keys read as empty).
    void SetSetting(const QString& key, const QString& value);
    QString GetSetting(const QString& key) const { return mSettings.value(key); }
    QString GetIsisPath() const { return GetSetting(QLatin1String(kIsisPath)); }
    QString GetLocalAafPath() const { return GetSetting(QLatin1String(kLocalAafPath)); }
    QString GetPeerId() const { return mPeerId; }
    void SetPeerId(const QString& peerId) { mPeerId = peerId; }

    // The web client's access record: its defaults, then workgroup, ISIS
    // path, AAF path, user and password; host and port from the web service
    // address "http://host:port/..." when it is set (a port that is no
    // number gives 0).
    awc::AmtDrive GetAmtDrive() const;
    // One child element per non-empty setting except the password (find or
    // create, then its text); nothing for a null element or one without a
    // document.
    void WriteSettings(QDomElement& element) const;

private:
    Settings mSettings;
    QString mPeerId;
};

class ConfigAmt;

// One peer asked by an access-information factory: its two pending
// configuration requests and what their answers said.
struct AvidAccessCandidate {
    QString amtRequestId;
    QString scanRequestId;
    QString peerId;
    bool scanReceived = false;
    bool pathCovered = false;
    bool amtReceived = false;
    bool amtUsable = false;
    std::shared_ptr<ConfigAmt> amt;  // the configuration read; a default one until then

    bool IsUsable() const { return scanReceived && pathCovered && amtReceived && amtUsable; }
};

// Finds the access record that the content system's configuration gives for
// a storage path, asking the given peer (empty: the local one; else its
// address, id or name) and the agents it mounts.
class AvidAccessInformationFactory {
public:
    // Sends the AMT and scan configuration queries at once.
    AvidAccessInformationFactory(const QString& path, const QString& peer);
    // Removes every request still pending.
    virtual ~AvidAccessInformationFactory();

    // The settings of the first peer whose configuration serves the path;
    // an empty record when none does, or when no answer decides within 30
    // polls of 50 ms (all requests are then released).
    AvidAccessInformation BuildAccessInformation();

    // The peers asked, in order.
    const QList<AvidAccessCandidate>& Candidates() const { return mCandidates; }

private:
    void CollectPeers();
    void AddPeer(const QString& peerId);
    void PollAnswers();
    bool IsDecided() const;
    AvidAccessCandidate GetBestCandidate() const;
    void ReleaseRequests();
    void FillAccessSettings(const ConfigAmt& amt, AvidAccessInformation& result) const;

    QString mPath;
    QString mPeer;
    QList<AvidAccessCandidate> mCandidates;
    bool mReleased = false;
};

// A factory for (path, peer), its BuildAccessInformation, and the factory
// destroyed again.
AvidAccessInformation makeAvidAccessInformation(const QString& path, const QString& peer);

// The metadata kind of a clip writer (type key, pixel type): "XDCAMMetadata",
// "P2Metadata", "InterplayMetadata", "AS11Metadata" or "CustomMetadata".
QString metadataKindOfWriter(const QString& writerKey, int pixelType);
bool isAs11MetadataWriter(const QString& writerKey, int pixelType);

// Descriptive metadata values keyed for a writer: mode 0 by the item's id,
// mode 1 (AS-11 writers) by its AS-11 header (the id when it has none).
// Empty without a descriptive configuration.
QHash<QString, QString> translateMetadataKeys(const QHash<QString, QString>& values, int mode);

}  // namespace cms

namespace QemCore {
class DescriptiveConfig;
}

namespace cms {

// The process-wide descriptive metadata configuration, created on first use
// once its file names and contexts are set.
class DescriptiveConfigHolder {
public:
    static DescriptiveConfigHolder& Instance();
    // The configuration, created and loaded on the first call that finds all
    // three set; none before.
    std::shared_ptr<QemCore::DescriptiveConfig> Get();
    void Set(const QString& path, const QString& defaultPath, const QList<std::shared_ptr<QObject>>& contexts);

private:
    DescriptiveConfigHolder() = default;
    QMutex mMutex;
    std::shared_ptr<QemCore::DescriptiveConfig> mConfig;
    QString mPath;
    QString mDefaultPath;
    QList<std::shared_ptr<QObject>> mContexts;
};

}  // namespace cms
