// The configuration objects that peers exchange: proxy-job settings, scan
// settings, Avid (AMT) settings and the impersonation settings. Each is a
// QemConfig::ConfigQuildo: stored below a handler's INI group through
// QSettings, and written into and read from "config" documents (a "result"
// root with one "category" per object).
//
// Configuration objects have no lock: one thread uses an object at a time
// and objects cross threads as copies. Passwords in them are never logged
// and are stored in the settings only in protected form.
#pragma once

#include "avidwebclient/AmtDrive.h"
#include "qemconfig/libqemconfig/ConfigBase.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace cms {

// The first "category" of the type in a "config" child of node whose "type"
// is "result" and that accept (when given) takes; a null element when none.
QDomElement FindResultCategory(const QDomNode& node, const QString& type,
                               const std::function<bool(const QDomElement&)>& accept = nullptr);

// A job's settings, stored in the group "Job" below the handler's group.
class ConfigJob : public QemConfig::ConfigQuildo {
public:
    // Enter "Job", read or write the job's own group, leave "Job".
    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    QString categoryType() const override;  // "job"

    virtual void readJobSettings(QSettings& settings) = 0;
    virtual void writeJobSettings(QSettings& settings) const = 0;
};

// One kind of proxy that a peer makes.
struct ProxyEntry {
    QString Name;
    QString Path;
    bool Enabled = false;
    std::uint64_t Height = 240;
    std::uint64_t Width = 320;
    bool KeepResolution = false;
    std::int64_t Quality = 1;
    double Rate = 25.0;
    QString Type = QStringLiteral("MPEG1");
    bool MountPointPrefix = true;
    QString PathIdentifier;
};

// Proxy-job settings: category "job" with subtype "proxy"; INI group
// "Job/Proxy".
class ConfigJobProxy : public ConfigJob {
public:
    bool AutoEnabled = false;
    QString DefaultPath;

    // A copy of the first entry of that name; a default entry when none.
    ProxyEntry GetProxy(const QString& name) const;
    // Replaces every entry of the entry's name, or appends it.
    void SetProxy(const ProxyEntry& entry);
    const std::vector<ProxyEntry>& Proxies() const { return mProxies; }

    // "V:/proxies/quildo/" when the folder "V:" exists, else "".
    static QString DefaultProxyFolder();

    void readJobSettings(QSettings& settings) override;
    void writeJobSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    bool fromXml(const QDomNode& node) override;
    QString subtype() const override;  // "proxy"
    QString typeName() const;          // "proxy"
    std::unique_ptr<QemConfig::ConfigBase> clone() const override;
    std::unique_ptr<QemConfig::ConfigBase> create() const override;

private:
    std::vector<ProxyEntry> mProxies;
};

// Watch-folder scan settings: category "scan"; INI group "Scan" with the
// folder lists in its subgroup "Watchfolder".
class ConfigScan : public QemConfig::ConfigQuildo {
public:
    ConfigScan();

    QStringList ExcludeList;
    QStringList IncludeList;
    QStringList ShareList;
    std::int32_t MaxWorkerThreads;
    std::int32_t PollInterval = 5000;
    std::int32_t RefreshScanPackageSize = 4;
    // 1: scan settings exist, 0: they do not, -1: not yet known.
    std::int32_t Configured = -1;

    // The processor count clamped to 2..12 (the default worker threads).
    static std::int32_t ClampedWorkerThreads(int processors);
    static std::int32_t DefaultWorkerThreads();

    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    bool fromXml(const QDomNode& node) override;
    QString categoryType() const override;  // "scan"
    QString typeName() const;               // "scan"
    std::unique_ptr<QemConfig::ConfigBase> clone() const override;
    std::unique_ptr<QemConfig::ConfigBase> create() const override;
};

// Avid settings: virtual AMT drives and the local AAF path; category "amt";
// INI group "Amt". The drive passwords are stored protected.
class ConfigAmt : public QemConfig::ConfigQuildo {
public:
    QString LocalAafPath;

    const std::vector<awc::AmtDrive>& Drives() const { return mDrives; }
    void SetDrives(std::vector<awc::AmtDrive> drives) { mDrives = std::move(drives); }
    // A copy of the first drive of that name (byte-wise); when none, a new
    // drive whose AAF project path is LocalAafPath.
    awc::AmtDrive GetDrive(const std::string& name) const;

    // Display names of the drive properties, by index.
    static const QStringList& PropertyNames();

    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;
    bool fromXml(const QDomNode& node) override;
    QString categoryType() const override;  // "amt"
    QString typeName() const;               // "amt"
    std::unique_ptr<QemConfig::ConfigBase> clone() const override;
    std::unique_ptr<QemConfig::ConfigBase> create() const override;

private:
    std::vector<awc::AmtDrive> mDrives;
};

// Impersonation settings and the run-as user under which peers are asked to
// run this system's jobs. Category "impersonation", but never part of a
// configuration document; INI group "Impersonation" (user and password are
// not stored there). The password is kept only in protected form.
class ConfigImpersonation : public QemConfig::ConfigQuildo {
public:
    bool Required = false;
    bool VerificationDisabled = false;

    QString GetUser() const { return mUser; }
    // The clear run-as password; "" when none is set or the stored form does
    // not decipher on this machine (logged without the secret).
    QString GetPassword() const;
    // Sets the run-as user and password; false (logged, nothing changed) when
    // the password cannot be protected.
    bool SetRunAs(const QString& user, const QString& password);

    void fromSettings(QSettings& settings) override;
    void toSettings(QSettings& settings) const override;
    void toXml(QDomDocument& document) const override;  // nothing
    bool fromXml(const QDomNode& node) override;        // false
    QString categoryType() const override;              // "impersonation"
    QString typeName() const;                           // "impersonation"
    std::unique_ptr<QemConfig::ConfigBase> clone() const override;
    std::unique_ptr<QemConfig::ConfigBase> create() const override;

private:
    QString mUser;
    QString mStoredPassword;
};

// The impersonation settings of the process, used when jobs run as another
// user; empty until configured.
ConfigImpersonation& ProcessImpersonation();


// Protects a password for the settings file ("" for ""); false (logged
// without the secret, out empty) when it cannot be protected.
bool ProtectPassword(const std::string& clear, std::string& out, const QString& what);
// The clear password of a stored value: a protected value is deciphered, any
// other value (written before passwords were protected) is taken as it is.
// False (logged without the secret) when a protected value does not decipher.
bool UnprotectPassword(const std::string& stored, std::string& clear, const QString& what);

}  // namespace cms

Q_DECLARE_METATYPE(cms::ConfigJobProxy)
