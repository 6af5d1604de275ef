#include "qemwsdd/qemwsdd/QemTypesMaster.h"

#include "qemwsdd/qemwsdd/WsddLog.h"

#include <cstring>

namespace QemWsdd {

namespace {

const char kSeparator[] = "__";
const std::size_t kSeparatorLength = 2;

const char* const kStatusTexts[] = {"free", "active", "blocked", "restricted", "disconnected"};

}  // namespace

const char* const QemTypesMaster::mpTypeNames[TYPE_COUNT] = {
    "status_name",       "status_blockedby",      "service_name",  "service_version",
    "description_number", "description_name",     "hardware_manufacturer", "hardware_name",
    "hardware_revision", "software_manufacturer", "software_name", "software_version",
};

const char* const QemTypesMaster::mpKeyValueSeparator = kSeparator;

// ---------------------------------------------------------------------------
// QName lists

std::string JoinQNames(const TypeList& names)
{
    std::string text;
    bool first = true;
    for (const std::string& name : names) {
        if (!first)
            text += ' ';
        text += name;
        first = false;
    }
    return text;
}

TypeList SplitQNames(const char* text)
{
    TypeList names;
    SplitQNames(text, names);
    return names;
}

void SplitQNames(const char* text, TypeList& names)
{
    if (!text)
        return;
    TypeList result;
    const char* p = text;
    for (;;) {
        const char* blank = std::strchr(p, ' ');
        if (!blank) {
            result.emplace_back(p);
            break;
        }
        result.emplace_back(p, blank);
        p = blank;
        while (*p == ' ')
            ++p;
        if (!*p) {
            // A trailing blank gives an empty last entry.
            result.emplace_back();
            break;
        }
    }
    names.swap(result);
}

// ---------------------------------------------------------------------------
// Status entries in a list

QemTypesMaster::QemTypesMaster() : mStatus(STATUS_FREE) {}

QemTypesMaster::QemTypesMaster(const QemTypesMaster& other) : mStatus(other.mStatus) {}

QemTypesMaster& QemTypesMaster::operator=(const QemTypesMaster& other)
{
    mStatus = other.mStatus;
    return *this;
}

QemTypesMaster::~QemTypesMaster() = default;

const char* QemTypesMaster::StatusToString(eStatus status)
{
    const int index = static_cast<int>(status);
    if (index < 0 || index >= static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0]))
        return "";
    return kStatusTexts[index];
}

QemTypesMaster::eStatus QemTypesMaster::StatusFromString(const char* text)
{
    if (!text)
        return STATUS_UNKNOWN;
    for (int i = 0; i < static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0]); ++i)
        if (std::strcmp(text, kStatusTexts[i]) == 0)
            return static_cast<eStatus>(i);
    return STATUS_UNKNOWN;
}

std::string QemTypesMaster::GetTypeValue(const TypeList& types, const std::string& key)
{
    for (const std::string& entry : types) {
        const std::size_t separator = entry.find(kSeparator);
        if (separator == std::string::npos)
            continue;
        if (entry.compare(0, separator, key) == 0)
            return entry.substr(separator + kSeparatorLength);
    }
    return std::string();
}

bool QemTypesMaster::SetTypeValue(TypeList& types, const std::string& key, const std::string& value)
{
    // A key ending in '_' would run into the separator ("key___value"): its
    // entry could not be found again, and every set would add another.
    if (key.find(' ') != std::string::npos || key.find(kSeparator) != std::string::npos ||
        (!key.empty() && key.back() == '_') || value.find(' ') != std::string::npos) {
        WSDD_LOG(QemCore::LogWarning, 0, "QemTypesMaster", "SetTypeValue", "Key or value contains invalid characters.");
        return false;
    }
    const std::string entry = key + kSeparator + value;
    for (auto it = types.begin(); it != types.end(); ++it) {
        // The entry of key: its first "__" stands right after the key.
        if (it->find(kSeparator) == key.size() && it->compare(0, key.size(), key) == 0) {
            if (value.empty())
                types.erase(it);
            else
                *it = entry;
            return true;
        }
    }
    if (!value.empty())
        types.push_back(entry);
    return true;
}

#define QEMWSDD_TYPE_ACCESSORS(Name, Index)                                      \
    std::string QemTypesMaster::Get##Name(const TypeList& types)                 \
    {                                                                            \
        return GetTypeValue(types, mpTypeNames[Index]);                          \
    }                                                                            \
    std::string QemTypesMaster::Get##Name() const                                \
    {                                                                            \
        return GetTypeValue(GetTypeList(), mpTypeNames[Index]);                  \
    }

#define QEMWSDD_TYPE_SETTERS(Name, Index)                                        \
    bool QemTypesMaster::Set##Name(TypeList& types, const std::string& value)    \
    {                                                                            \
        return SetTypeValue(types, mpTypeNames[Index], value);                   \
    }                                                                            \
    bool QemTypesMaster::Set##Name(const std::string& value)                     \
    {                                                                            \
        return SetTypeValue(Index, value);                                       \
    }

QEMWSDD_TYPE_ACCESSORS(StatusName, TYPE_STATUS_NAME)
QEMWSDD_TYPE_ACCESSORS(StatusBlockedBy, TYPE_STATUS_BLOCKEDBY)
QEMWSDD_TYPE_ACCESSORS(ServiceName, TYPE_SERVICE_NAME)
QEMWSDD_TYPE_ACCESSORS(ServiceVersion, TYPE_SERVICE_VERSION)
QEMWSDD_TYPE_ACCESSORS(DescriptionNumber, TYPE_DESCRIPTION_NUMBER)
QEMWSDD_TYPE_ACCESSORS(DescriptionName, TYPE_DESCRIPTION_NAME)
QEMWSDD_TYPE_ACCESSORS(HardwareManufacturer, TYPE_HARDWARE_MANUFACTURER)
QEMWSDD_TYPE_ACCESSORS(HardwareName, TYPE_HARDWARE_NAME)
QEMWSDD_TYPE_ACCESSORS(HardwareRevision, TYPE_HARDWARE_REVISION)
QEMWSDD_TYPE_ACCESSORS(SoftwareManufacturer, TYPE_SOFTWARE_MANUFACTURER)
QEMWSDD_TYPE_ACCESSORS(SoftwareName, TYPE_SOFTWARE_NAME)
QEMWSDD_TYPE_ACCESSORS(SoftwareVersion, TYPE_SOFTWARE_VERSION)

QEMWSDD_TYPE_SETTERS(StatusBlockedBy, TYPE_STATUS_BLOCKEDBY)
QEMWSDD_TYPE_SETTERS(ServiceName, TYPE_SERVICE_NAME)
QEMWSDD_TYPE_SETTERS(ServiceVersion, TYPE_SERVICE_VERSION)
QEMWSDD_TYPE_SETTERS(DescriptionNumber, TYPE_DESCRIPTION_NUMBER)
QEMWSDD_TYPE_SETTERS(DescriptionName, TYPE_DESCRIPTION_NAME)
QEMWSDD_TYPE_SETTERS(HardwareManufacturer, TYPE_HARDWARE_MANUFACTURER)
QEMWSDD_TYPE_SETTERS(HardwareName, TYPE_HARDWARE_NAME)
QEMWSDD_TYPE_SETTERS(HardwareRevision, TYPE_HARDWARE_REVISION)
QEMWSDD_TYPE_SETTERS(SoftwareManufacturer, TYPE_SOFTWARE_MANUFACTURER)
QEMWSDD_TYPE_SETTERS(SoftwareName, TYPE_SOFTWARE_NAME)
QEMWSDD_TYPE_SETTERS(SoftwareVersion, TYPE_SOFTWARE_VERSION)

#undef QEMWSDD_TYPE_ACCESSORS
#undef QEMWSDD_TYPE_SETTERS

bool QemTypesMaster::SetStatusName(TypeList& types, eStatus status)
{
    return SetTypeValue(types, mpTypeNames[TYPE_STATUS_NAME], StatusToString(status));
}

bool QemTypesMaster::SetStatusName(const std::string& value)
{
    return SetTypeValue(TYPE_STATUS_NAME, value);
}

// ---------------------------------------------------------------------------
// Status entries in the derived object's list

QemTypesMaster::eStatus QemTypesMaster::GetStatus() const
{
    return mStatus;
}

void QemTypesMaster::UpdateStatus()
{
    mStatus = StatusFromString(GetStatusName().c_str());
}

void QemTypesMaster::SetStatus(eStatus status, const char* blockedBy)
{
    mStatus = status;
    SetTypeValue(TYPE_STATUS_NAME, StatusToString(status));
    SetTypeValue(TYPE_STATUS_BLOCKEDBY, blockedBy ? blockedBy : "");
}

std::string QemTypesMaster::GetGenericType(const char* key) const
{
    if (!key)
        return std::string();
    return GetTypeValue(GetTypeList(), key);
}

bool QemTypesMaster::SetGenericType(const char* key, const std::string& value)
{
    if (!key)
        return false;
    TypeList types = GetTypeList();
    if (!SetTypeValue(types, key, value))
        return false;
    SetTypeList(types);
    return true;
}

bool QemTypesMaster::SetTypeValue(eTypeNames type, const std::string& value)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= TYPE_COUNT) {
        WSDD_LOG(QemCore::LogWarning, index, "QemTypesMaster", "SetTypeValue", "Unknown type index.");
        return false;
    }
    return SetGenericType(mpTypeNames[index], value);
}

}  // namespace QemWsdd
