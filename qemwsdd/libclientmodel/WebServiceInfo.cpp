/*
 * Turns a discovery announcement, a static address or a stored XML element into one service record
 * and answers questions about it, such as its channel number or whether a filter matches. An
 * announcement first fills the Types list and the addresses; display name, service type, group and
 * host name are then derived from those two, so the order of steps in that constructor matters.
 * The derived fields are copies: replacing the Types later does not refresh them. ReadXml and
 * WriteXml use matching element names, and ReadXml checks status, service type and group before it
 * keeps them.
 */
#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include "qemcore/NameTable.h"
#include "qemcore/XmlArchive.h"
#include "qemwsdd/libclientmodel/ClientModelLog.h"

#include <QDomDocument>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace QemWsdd {

namespace {

const char kHttp[] = "http://";

// Engine ports are 4710 + channel number; a channel number whose port is no
// valid port (1 to 65535) is refused.
const long long kEngineBasePort = 4710;
// 1 - 4710 = -4709, so negative channel numbers down to that one pass; the upper bound is 65535 -
// 4710 = 60825.
const long long kLowestChannel = 1 - kEngineBasePort;
const long long kHighestChannel = 65535 - kEngineBasePort;

struct ServiceTypeRow {
    WebServiceInfo::eServiceType type;
    const char* serviceName;
    const char* displayText;
};

// Searched row by row in both directions, so the order is free. UNKNOWN has no row: it is what a
// failed search by name returns. A new service type needs a row here, or its name reads as UNKNOWN
// and its display text is empty.
const ServiceTypeRow kServiceTypes[] = {
    {WebServiceInfo::MOS, "MOS", "MOS"},
    {WebServiceInfo::FIMS_CAPTURE, "FIMS_capture", "FIMS capture"},
    {WebServiceInfo::FIMS_TRANSFER, "FIMS_transfer", "FIMS transfer"},
    {WebServiceInfo::FIMS_TRANSFORM, "FIMS_transform", "FIMS transform"},
    {WebServiceInfo::QUILDO, "QUILDO", "Quildo"},
    {WebServiceInfo::OSTREL, "OSTREL", "Ostrel"},
    {WebServiceInfo::MORAVENT, "MORAVENT", "Moravent"},
    {WebServiceInfo::MAINTENANCE, "MAINTENANCE", "Maintenance"},
    {WebServiceInfo::CHANNEL, "CHANNEL", "Channel"},
    {WebServiceInfo::MACHINE, "MACHINE", "Machine"},
};

// A decimal integer with an optional leading sign and nothing else.
enum class Decimal { No, Yes, TooLarge };

// Sets value only when the result is Yes; with No or TooLarge the caller's variable keeps what it
// held. "-12" gives -12 and "+7" gives 7, while "", "-" and "12x" are No.
Decimal ParseDecimal(const std::string& text, long long& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return Decimal::No;
    bool tooLarge = false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return Decimal::No;
        // Tested before the multiplication, so magnitude stays below about 10^13 and cannot
        // overflow a long long. The limit is coarse: 9999999999999 still comes back as Yes, so
        // callers must check their own range. Leading zeros do not count towards it.
        if (magnitude > 1000000000000LL)
            tooLarge = true;  // keep checking that the rest is digits
        else
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (tooLarge)
        return Decimal::TooLarge;
    value = negative ? -magnitude : magnitude;
    return Decimal::Yes;
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

WebServiceInfo::WebServiceInfo() = default;

// The base getters called here read the Types list, which the initializer list has already filled.
// The addresses must be complete before the names and the group are derived, because both look at
// the first one.
WebServiceInfo::WebServiceInfo(const char* endpoint, const TypeList& types, const char* transportAddresses)
    : mTypes(types), mEndpoint(endpoint ? endpoint : "")
{
    // XAddrs is a blank-separated list of addresses; a leading, trailing or
    // doubled blank is no address of its own.
    for (const std::string& address : SplitQNames(transportAddresses))
        if (!address.empty())
            mXAddresses.append(FromUtf8(address));

    const std::string descriptionName = GetDescriptionName();
    if (!descriptionName.empty()) {
        mDisplayName = FromUtf8(descriptionName);
    } else if (mXAddresses.isEmpty()) {
        mDisplayName = QStringLiteral("<unknown>");
    } else {
        mXAddresses.first().remove(QLatin1String(kHttp));
        SetNamesFromAddress(mXAddresses.first());
    }

    mServiceType = ServiceTypeFromName(GetServiceName());
    ReadGroupFromTypes();

    // Replaces whatever SetNamesFromAddress put into the host name above; without a "host_name"
    // entry and without an address the name is left empty.
    mHostName = FromUtf8(GetTypeValue(mTypes, "host_name"));
    if (mHostName.isEmpty() && !mXAddresses.isEmpty())
        mHostName = mXAddresses.first();

    UpdateStatus();
    CheckDescriptionNumber();
}

WebServiceInfo::WebServiceInfo(const QString& address, bool isStatic, eServiceType serviceType)
    : mEndpoint(ToUtf8(address)), mServiceType(serviceType), mStatic(isStatic)
{
    mXAddresses.append(address);
    SetNamesFromAddress(address);
    SetStatus(STATUS_UNKNOWN, nullptr);
}

WebServiceInfo::WebServiceInfo(const WebServiceInfo& other) = default;

WebServiceInfo& WebServiceInfo::operator=(const WebServiceInfo& other) = default;

WebServiceInfo::~WebServiceInfo() = default;

// Needs mTypes and mXAddresses in their final form. All parts of the group are gathered in locals
// first and handed to Set in one call, so the record ends up with an accepted group or with none.
void WebServiceInfo::ReadGroupFromTypes()
{
    using QemCore::ChannelStateGroupInfo;

    const auto groupType = static_cast<ChannelStateGroupInfo::eType>(
        QemCore::ValueOf(ChannelStateGroupInfo::TypeKeyNames(), GetTypeValue(mTypes, "group_type"), 0));
    const std::string groupName = GetTypeValue(mTypes, "group_name");

    // An empty master gives 0; one that is no decimal number in range gives
    // an index that no group accepts.
    std::uint32_t master = 0;
    const std::string masterText = GetTypeValue(mTypes, "group_master");
    if (!masterText.empty()) {
        long long value = 0;
        // Both ends are tested on the long long before narrowing: "2147483647" is kept, while
        // "2147483648", "-1" and "abc" all end as 0xFFFFFFFF.
        master = ParseDecimal(masterText, value) == Decimal::Yes && value >= 0 && value <= 0x7FFFFFFF
                     ? static_cast<std::uint32_t>(value)
                     : 0xFFFFFFFFu;
    }

    std::int32_t own = -1;
    std::vector<QemCore::ChannelStateGroupMember> members;
    if (groupType != ChannelStateGroupInfo::None) {
        const QString firstAddress = GetFirstXAddress();
        // Members are separated by '_' and each is "address;color". "a:1;X_b:1" gives two members:
        // a:1 with the color read from X, and b:1 with the default color.
        const QStringList parts = FromUtf8(GetTypeValue(mTypes, "group_members")).split(QLatin1Char('_'));
        for (int i = 0; i < parts.size(); ++i) {
            const QStringList member = parts[i].split(QLatin1Char(';'));
            QemCore::ChannelStateGroupMember entry;
            entry.address = QUrl(member[0]);
            entry.color = member.size() > 1 ? QemCore::TextToColor(member[1]) : 0xFF000000u;
            // Compares the exact text, so a member counts as the record itself only if it is
            // written like the stored first address, prefix included. If several members match,
            // the last one wins; if none does, own stays -1.
            if (member[0] == firstAddress)
                own = i;
            members.push_back(entry);
        }
    }

    mGroupInfo.Reset();
    mGroupInfo.name = groupName;
    // Set decides whether type, members and indexes fit together. A refusal costs the record its
    // group but not its existence: it is logged and the record goes on without one.
    if (!mGroupInfo.Set(groupType, members, master, own)) {
        const QByteArray text = QString("Failed to set group info: Type = %1, members count = %2")
                                    .arg(GroupTypeToText(groupType))
                                    .arg(members.size())
                                    .toUtf8();
        CLIENTMODEL_LOG(QemCore::LogWarning, "WebServiceInfo", "WebServiceInfo", text);
        mGroupInfo.Reset();
    }
}

// Only warns and changes nothing; GetChannelNumber applies the same bounds itself and falls back
// to the endpoint. Both places must keep the same range, or the warning would no longer tell the
// truth.
void WebServiceInfo::CheckDescriptionNumber() const
{
    const std::string number = GetDescriptionNumber();
    long long value = 0;
    const Decimal decimal = ParseDecimal(number, value);
    // Text that is no number, the empty one included, passes silently. "60826" is reported because
    // 4710 + 60826 = 65536, and so is a number too large to parse.
    if (decimal == Decimal::No || (decimal == Decimal::Yes && value >= kLowestChannel && value <= kHighestChannel))
        return;
    const QByteArray text =
        QString("Refused description_number %1 of %2: the engine port 4710 + %1 is no valid port; the channel "
                "number is taken from the endpoint")
            .arg(FromUtf8(number), FromUtf8(mEndpoint))
            .toUtf8();
    CLIENTMODEL_LOG(QemCore::LogWarning, "WebServiceInfo", "CheckDescriptionNumber", text);
}

// Types and addresses are left out on purpose of the comparison: a Bye that carries just endpoint
// and service name still equals the stored record with its status and addresses.
bool WebServiceInfo::IsEqual(const IWebServiceSpecification& other) const
{
    const auto* record = dynamic_cast<const WebServiceInfo*>(&other);
    return record && mEndpoint == record->mEndpoint && mServiceType == record->mServiceType;
}

// The lists are compared in order, so the same Types in another order make the records differ. The
// service type is not compared, although SetServiceType can change it apart from the Types.
bool WebServiceInfo::IsIdentical(const IWebServiceSpecification& other) const
{
    const auto* record = dynamic_cast<const WebServiceInfo*>(&other);
    return record && mEndpoint == record->mEndpoint && mTypes == record->mTypes &&
           mXAddresses == record->mXAddresses;
}

const TypeList& WebServiceInfo::GetTypeList() const
{
    return mTypes;
}

void WebServiceInfo::SetTypeList(const TypeList& types)
{
    if (&types != &mTypes)
        mTypes = types;
}

QString WebServiceInfo::GetFirstXAddress() const
{
    return mXAddresses.isEmpty() ? QString() : mXAddresses.first();
}

QString WebServiceInfo::GetHostFromXAddress() const
{
    if (mXAddresses.isEmpty())
        return QString();
    QString address = mXAddresses.first();
    address.remove(QLatin1String(kHttp));
    const int colon = address.indexOf(QLatin1Char(':'));
    return colon < 0 ? address : address.left(colon);
}

void WebServiceInfo::SetNamesFromAddress(const QString& address)
{
    QString text = address;
    text.remove(QLatin1String(kHttp));
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return;
    mDisplayName = parts[0];
    mHostName = parts[1];
}

int WebServiceInfo::GetChannelNumber() const
{
    long long value = 0;
    if (ParseDecimal(GetDescriptionNumber(), value) == Decimal::Yes && value >= kLowestChannel &&
        value <= kHighestChannel)
        return static_cast<int>(value);
    // Splitting even an empty endpoint gives one part, so last() has something to return. The
    // whole part must be a number: "urn:x:8012" gives channel 2, but "urn:x:8012/S" gives 0.
    const QStringList parts = FromUtf8(mEndpoint).split(QLatin1Char(':'));
    bool ok = false;
    const int port = parts.last().toInt(&ok, 10);
    if (ok && port >= 8011 && port <= 8026)
        return port - 8010;
    return 0;
}

// Does not use the service table: a name found there but not among these five, such as "QUILDO",
// gives UNKNOWN. The five are the types that IsChannelServiceType accepts.
WebServiceInfo::eServiceType WebServiceInfo::GetBlockedByType() const
{
    const std::string blocker = GetStatusBlockedBy();
    if (blocker == "OSTREL")
        return OSTREL;
    if (blocker == "FIMS_capture")
        return FIMS_CAPTURE;
    if (blocker == "FIMS_transfer")
        return FIMS_TRANSFER;
    if (blocker == "FIMS_transform")
        return FIMS_TRANSFORM;
    if (blocker == "MOS")
        return MOS;
    return UNKNOWN;
}

bool WebServiceInfo::IsChannelServiceType(eServiceType type)
{
    return type == MOS || type == FIMS_CAPTURE || type == FIMS_TRANSFER || type == FIMS_TRANSFORM || type == OSTREL;
}

bool WebServiceInfo::IsChannelService() const
{
    return IsChannelServiceType(mServiceType);
}

bool WebServiceInfo::Matches(const QString& filter) const
{
    const QStringList parts = filter.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    const QString host = parts[0].trimmed();
    const QString port = parts[1].trimmed();
    const QString hostAndPort = host + QLatin1Char(':') + port;
    for (const QString& address : mXAddresses) {
        if (!address.contains(host))
            continue;
        if (port == QLatin1String("*") || address.contains(hostAndPort))
            return true;
    }
    return false;
}

void WebServiceInfo::RemoveType(const std::string& entry)
{
    // Works on a copy, so entry may refer to an element of the record's own list and stays valid
    // while equal elements are removed.
    TypeList types = GetTypeList();
    types.remove(entry);
    SetTypeList(types);
}

void WebServiceInfo::AddService(eServiceType type)
{
    if (!mServices.contains(type))
        mServices.append(type);
}

void WebServiceInfo::RemoveService(eServiceType type)
{
    mServices.removeAll(type);
}

void WebServiceInfo::Clear()
{
    mDisplayName.clear();
    mHostName.clear();
    mXAddresses.clear();
    mTypes.clear();
    mEndpoint.clear();
    mServiceType = UNKNOWN;
    mGroupInfo.Reset();
    SetStatus(STATUS_UNKNOWN, nullptr);
    for (int type = 0; type < TYPE_COUNT; ++type)
        SetTypeValue(static_cast<eTypeNames>(type), std::string());
}

// Starts from a cleared record, so a child missing from the XML leaves a default and not the value
// from before the call. A null element is tested first and leaves the record untouched.
void WebServiceInfo::ReadXml(const QDomElement& element)
{
    if (element.isNull())
        return;
    Clear();
    QemCore::XmlArchive archive(element, QemCore::XmlArchive::ForReading);

    const int status = archive.ReadInt("status", STATUS_UNKNOWN, false);
    // The range is checked before the cast, so a number outside the enum becomes STATUS_UNKNOWN.
    SetStatus(status >= STATUS_FREE && status <= STATUS_UNKNOWN ? static_cast<eStatus>(status) : STATUS_UNKNOWN,
              nullptr);
    SetStatusBlockedBy(archive.ReadString("statusblockedby", std::string(), false));
    SetServiceName(archive.ReadString("servicename", std::string(), false));
    SetServiceVersion(archive.ReadString("serviceversion", std::string(), false));
    SetDescriptionNumber(archive.ReadString("descriptionnumber", std::string(), false));
    SetDescriptionName(archive.ReadString("descriptionname", std::string(), false));
    SetHardwareManufacturer(archive.ReadString("hardwaremanufacturer", std::string(), false));
    SetHardwareName(archive.ReadString("hardwarename", std::string(), false));
    SetHardwareRevision(archive.ReadString("hardwarerevision", std::string(), false));
    SetSoftwareManufacturer(archive.ReadString("softwaremanufacturer", std::string(), false));
    SetSoftwareName(archive.ReadString("softwarename", std::string(), false));
    SetSoftwareVersion(archive.ReadString("softwareversion", std::string(), false));
    mDisplayName = FromUtf8(archive.ReadString("displayname", std::string(), false));
    mHostName = FromUtf8(archive.ReadString("hostname", std::string(), false));

    if (archive.Enter("xaddresses")) {
        while (archive.Enter("xaddress")) {
            const std::string url = archive.ReadString("url", std::string(), true);
            // An entry without a url is skipped, so no empty string can pose as the first address.
            if (!url.empty())
                mXAddresses.append(FromUtf8(url));
            archive.Leave();
        }
        archive.Leave();
    }
    if (archive.Enter("types")) {
        while (archive.Enter("type")) {
            mTypes.push_back(archive.ReadString("typeattribute", std::string(), true));
            archive.Leave();
        }
        archive.Leave();
    }

    mEndpoint = archive.ReadString("endpoint", std::string(), false);
    const int serviceType = archive.ReadInt("servicetype", UNKNOWN, false);
    mServiceType = serviceType >= MOS && serviceType <= MACHINE ? static_cast<eServiceType>(serviceType) : UNKNOWN;

    // The group as stored, kept only when it is a group the record could
    // have been given: the indexes of a drag document are outside data.
    QemCore::ChannelStateGroupInfo stored;
    stored.ReadXml(archive.FindChildElement("groupinformation", QDomElement()));
    mGroupInfo.Reset();
    mGroupInfo.name = stored.name;
    // The stored type is a plain number from outside; only one with a name in the group type table
    // reaches Set. The warning prints the bare number for a type without a name.
    const bool knownType = !GroupTypeToText(stored.type).isEmpty();
    if (!knownType || !mGroupInfo.Set(stored.type, stored.members, stored.masterIndex, stored.ownIndex)) {
        const QByteArray text = QString("Failed to set group info: Type = %1, members count = %2")
                                    .arg(knownType ? GroupTypeToText(stored.type) : QString::number(stored.type))
                                    .arg(stored.members.size())
                                    .toUtf8();
        CLIENTMODEL_LOG(QemCore::LogWarning, "WebServiceInfo", "ReadXml", text);
        mGroupInfo.Reset();
    }
    // Comes after the endpoint is read, because the warning quotes it.
    CheckDescriptionNumber();
}

// The element is const, but a QDomElement is a handle to a shared node, so the children appear in
// the caller's document. The services list and the static flag are not written. Names, nesting and
// the last argument of each call must agree with ReadXml.
void WebServiceInfo::WriteXml(const QDomElement& element) const
{
    if (element.isNull())
        return;
    QDomDocument document = element.ownerDocument();
    QemCore::XmlArchive archive(element, QemCore::XmlArchive::ForWriting);
    if (document.isNull() || !archive.IsWriting())
        return;

    archive.WriteInt("status", GetStatus(), false);
    archive.WriteString("statusblockedby", GetStatusBlockedBy(), false);
    archive.WriteString("servicename", GetServiceName(), false);
    archive.WriteString("serviceversion", GetServiceVersion(), false);
    archive.WriteString("descriptionnumber", GetDescriptionNumber(), false);
    archive.WriteString("descriptionname", GetDescriptionName(), false);
    archive.WriteString("hardwaremanufacturer", GetHardwareManufacturer(), false);
    archive.WriteString("hardwarename", GetHardwareName(), false);
    archive.WriteString("hardwarerevision", GetHardwareRevision(), false);
    archive.WriteString("softwaremanufacturer", GetSoftwareManufacturer(), false);
    archive.WriteString("softwarename", GetSoftwareName(), false);
    archive.WriteString("softwareversion", GetSoftwareVersion(), false);
    archive.WriteString("displayname", ToUtf8(mDisplayName), false);
    archive.WriteString("hostname", ToUtf8(mHostName), false);

    archive.Enter("xaddresses");
    for (const QString& address : mXAddresses) {
        archive.Enter("xaddress");
        archive.WriteString("url", ToUtf8(address), true);
        archive.Leave();
    }
    archive.Leave();

    archive.Enter("types");
    for (const std::string& type : mTypes) {
        archive.Enter("type");
        archive.WriteString("typeattribute", type, true);
        archive.Leave();
    }
    archive.Leave();

    archive.WriteString("endpoint", mEndpoint, false);
    archive.WriteInt("servicetype", mServiceType, false);

    // A node has to be created by the document it will live in, which is why the owner document is
    // fetched and tested above.
    QDomElement group = document.createElement(QStringLiteral("groupinformation"));
    mGroupInfo.WriteXml(group);
    archive.AppendNode(group);
}

WebServiceInfo::eServiceType WebServiceInfo::ServiceTypeFromName(const std::string& name)
{
    for (const ServiceTypeRow& row : kServiceTypes)
        if (name == row.serviceName)
            return row.type;
    return UNKNOWN;
}

QString WebServiceInfo::ServiceTypeToText(eServiceType type)
{
    for (const ServiceTypeRow& row : kServiceTypes)
        if (type == row.type)
            return QString::fromLatin1(row.displayText);
    return QString();
}

QString WebServiceInfo::GroupTypeToText(int groupType)
{
    return QString::fromStdString(QemCore::NameOf(QemCore::ChannelStateGroupInfo::TypeKeyNames(), groupType));
}

}  // namespace QemWsdd
