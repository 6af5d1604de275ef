// QemWsdd::WebServiceInfo: one service that the viewer found on the network
// by WS-Discovery, or that the discovery configuration lists as a static
// address.
//
// A record is built from an announcement (endpoint, Types, XAddrs) or from a
// static address; the status entries of its Types (key + "__" + value, see
// QemTypesMaster) are read and written through the QemTypesMaster base. As a
// service specification of the repository, two records are equal when
// endpoint and service type agree, and identical when endpoint, Types and
// transport addresses agree too.
//
// Records have no lock. The repository creates them on the discovery thread
// and keeps reading endpoint, service type, Types and addresses of the ones
// it stores; a holder on another thread changes only the static flag and the
// services list of a shared record and copies it for anything else.
#pragma once

#include "qemcore/ChannelState.h"
#include "qemwsdd/qemwsdd/QemTypesMaster.h"
#include "qemwsdd/qemwsdd/WebServiceRepository.h"

#include <QDomElement>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

namespace QemWsdd {

class WebServiceInfo : public IWebServiceSpecification, public QemTypesMaster {
public:
    // The numbers travel in the drag document and keep these values.
    enum eServiceType : std::int32_t {
        MOS = 0,
        FIMS_CAPTURE = 1,
        FIMS_TRANSFER = 2,
        FIMS_TRANSFORM = 3,
        QUILDO = 4,
        OSTREL = 5,
        MORAVENT = 6,
        MAINTENANCE = 7,
        UNKNOWN = 8,
        CHANNEL = 9,
        MACHINE = 10,
    };

    // An empty record: status free, service type UNKNOWN, no group.
    WebServiceInfo();
    // From an announcement: endpoint (null counts as empty), the Types and
    // the XAddrs text (blank-separated addresses).
    WebServiceInfo(const char* endpoint, const TypeList& types, const char* transportAddresses);
    // From a static entry: address "IP:port"; status unknown, no Types.
    WebServiceInfo(const QString& address, bool isStatic, eServiceType serviceType);
    WebServiceInfo(const WebServiceInfo& other);
    WebServiceInfo& operator=(const WebServiceInfo& other);
    ~WebServiceInfo() override;

    // IWebServiceSpecification: other records that are no WebServiceInfo
    // are neither equal nor identical.
    bool IsEqual(const IWebServiceSpecification& other) const override;
    bool IsIdentical(const IWebServiceSpecification& other) const override;

    // QemTypesMaster: the record's own Types list.
    const TypeList& GetTypeList() const override;
    void SetTypeList(const TypeList& types) override;

    const std::string& GetEndpoint() const { return mEndpoint; }
    eServiceType GetServiceType() const { return mServiceType; }
    void SetServiceType(eServiceType type) { mServiceType = type; }
    const QString& GetDisplayName() const { return mDisplayName; }
    void SetDisplayName(const QString& name) { mDisplayName = name; }
    const QString& GetHostName() const { return mHostName; }
    void SetHostName(const QString& name) { mHostName = name; }
    const QStringList& GetXAddresses() const { return mXAddresses; }
    const QemCore::ChannelStateGroupInfo& GetGroupInfo() const { return mGroupInfo; }
    const QList<eServiceType>& GetServices() const { return mServices; }
    bool IsStatic() const { return mStatic; }
    void SetStatic(bool isStatic) { mStatic = isStatic; }

    // The first transport address; empty when there is none.
    QString GetFirstXAddress() const;
    // The first transport address without "http://", cut before its first
    // ':'; empty when there is no address.
    QString GetHostFromXAddress() const;
    // With "http://" removed and split at ':' into exactly two parts: the
    // display name becomes the first part and the host name the second.
    void SetNamesFromAddress(const QString& address);

    // The "description_number" entry when it is a decimal integer whose
    // engine port (4710 + number) is a valid port; otherwise the endpoint's
    // last ':'-separated part: 8011 to 8026 give channels 1 to 16, anything
    // else 0.
    int GetChannelNumber() const;
    // The service named by "status_blockedby": OSTREL, the FIMS types or
    // MOS; UNKNOWN for anything else.
    eServiceType GetBlockedByType() const;
    // MOS, the three FIMS types and OSTREL.
    bool IsChannelService() const;
    static bool IsChannelServiceType(eServiceType type);
    // A white- or blacklist entry "host:port" (port "*" for any) against the
    // transport addresses (substring tests, case-sensitive).
    bool Matches(const QString& filter) const;

    // Removes every Types entry equal to the text.
    void RemoveType(const std::string& entry);
    // The services list of an aggregate row: each type at most once.
    void AddService(eServiceType type);
    void RemoveService(eServiceType type);

    // Empties names, addresses, Types and endpoint, sets type UNKNOWN, no
    // group and status unknown; keeps the services list and the static flag.
    void Clear();
    // The XML form below element (children "status" ... "groupinformation").
    // ReadXml does nothing for a null element; WriteXml nothing for a null
    // element or one without a document.
    void ReadXml(const QDomElement& element);
    void WriteXml(const QDomElement& element) const;

    // "service_name" value to type: exact match, UNKNOWN otherwise.
    static eServiceType ServiceTypeFromName(const std::string& name);
    // Display text of a type ("Channel", "FIMS capture", ...); empty for
    // UNKNOWN and values outside the table.
    static QString ServiceTypeToText(eServiceType type);
    // "none", "ab", "clone", "ostrel"; empty for other numbers.
    static QString GroupTypeToText(int groupType);

private:
    void ReadGroupFromTypes();
    // Refuses (with a warning) a "description_number" whose engine port
    // would not be a valid port.
    void CheckDescriptionNumber() const;

    QString mDisplayName;
    QString mHostName;
    QStringList mXAddresses;
    TypeList mTypes;
    std::string mEndpoint;
    eServiceType mServiceType = UNKNOWN;
    QemCore::ChannelStateGroupInfo mGroupInfo;
    QList<eServiceType> mServices;
    bool mStatic = false;
};

typedef std::shared_ptr<WebServiceInfo> WebServiceInfoPtr;

}  // namespace QemWsdd

Q_DECLARE_METATYPE(QemWsdd::WebServiceInfo)
Q_DECLARE_METATYPE(QemWsdd::WebServiceInfoPtr)
