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
// configurations (AvidAccessInformationFactory). Those queries need the
// content system's peer and configuration managers; until they exist the
// factory answers an empty record and logs why.
#pragma once

#include "avidwebclient/AmtDrive.h"

#include <QHash>
#include <QString>

class QDomElement;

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

// Finds the access record that the content system's configuration gives for
// a storage path, asking the given peer (empty: the local one) and the
// agents it mounts.
class AvidAccessInformationFactory {
public:
    AvidAccessInformationFactory(const QString& path, const QString& peer);
    virtual ~AvidAccessInformationFactory();

    // The settings of the first peer whose configuration serves the path;
    // an empty record when none does or the peers cannot be asked.
    AvidAccessInformation BuildAccessInformation();

private:
    QString mPath;
    QString mPeer;
};

// A factory for (path, peer), its BuildAccessInformation, and the factory
// destroyed again.
AvidAccessInformation makeAvidAccessInformation(const QString& path, const QString& peer);

}  // namespace cms
