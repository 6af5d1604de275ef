// Status entries in WS-Discovery types.
//
// The servers publish their identity and state inside the Types of their
// announcements: besides ordinary QNames the list carries entries
// key + "__" + value, e.g. "status_name__active". QemTypesMaster reads and
// writes such entries in a type list owned by a derived class; JoinQNames and
// SplitQNames convert between the Types text and the list.
#pragma once

#include "qemwsdd/qemwsdd/ScoutlinkExport.h"

#include <list>
#include <string>

namespace QemWsdd {

// One QName of a Types element per entry, in message order.
typedef std::list<std::string> TypeList;

// The entries in order, separated by one blank (empty entries stay, so they
// show as adjacent blanks); an empty list gives the empty text.
QEMWSDD_EXPORT std::string JoinQNames(const TypeList& names);
// Splits at the blank character only (tabs and line breaks belong to a name);
// a run of blanks is one separator, a leading or trailing blank gives an
// empty first or last entry, the empty text gives one empty entry, null gives
// an empty list.
QEMWSDD_EXPORT TypeList SplitQNames(const char* text);
// As above into names; names is left unchanged when text is null.
QEMWSDD_EXPORT void SplitQNames(const char* text, TypeList& names);

class QEMWSDD_EXPORT QemTypesMaster {
public:
    // Keys of the known entries; index into mpTypeNames.
    enum eTypeNames {
        TYPE_STATUS_NAME = 0,
        TYPE_STATUS_BLOCKEDBY,
        TYPE_SERVICE_NAME,
        TYPE_SERVICE_VERSION,
        TYPE_DESCRIPTION_NUMBER,
        TYPE_DESCRIPTION_NAME,
        TYPE_HARDWARE_MANUFACTURER,
        TYPE_HARDWARE_NAME,
        TYPE_HARDWARE_REVISION,
        TYPE_SOFTWARE_MANUFACTURER,
        TYPE_SOFTWARE_NAME,
        TYPE_SOFTWARE_VERSION,
        TYPE_COUNT
    };

    enum eStatus {
        STATUS_FREE = 0,
        STATUS_ACTIVE,
        STATUS_BLOCKED,
        STATUS_RESTRICTED,
        STATUS_DISCONNECTED,
        STATUS_UNKNOWN  // no text
    };

    static const char* const mpTypeNames[TYPE_COUNT];
    static const char* const mpKeyValueSeparator;  // "__"

protected:
    // Declared before the type-list operations, so that the destructor
    // takes the first slots of the exported class's virtual table.
    virtual ~QemTypesMaster();

public:
    // The derived object's type list, by reference, and its replacement.
    virtual const TypeList& GetTypeList() const = 0;
    virtual void SetTypeList(const TypeList& types) = 0;

    // "free" ... "disconnected"; any other value gives "".
    static const char* StatusToString(eStatus status);
    // Exact, case-sensitive match of the five texts; null or anything else
    // gives STATUS_UNKNOWN.
    static eStatus StatusFromString(const char* text);

    // Values of the known entries in a list ("" when missing).
    static std::string GetStatusName(const TypeList& types);
    static std::string GetStatusBlockedBy(const TypeList& types);
    static std::string GetServiceName(const TypeList& types);
    static std::string GetServiceVersion(const TypeList& types);
    static std::string GetDescriptionNumber(const TypeList& types);
    static std::string GetDescriptionName(const TypeList& types);
    static std::string GetHardwareManufacturer(const TypeList& types);
    static std::string GetHardwareName(const TypeList& types);
    static std::string GetHardwareRevision(const TypeList& types);
    static std::string GetSoftwareManufacturer(const TypeList& types);
    static std::string GetSoftwareName(const TypeList& types);
    static std::string GetSoftwareVersion(const TypeList& types);

    // Setters of the known entries in a list (see SetTypeValue).
    static bool SetStatusName(TypeList& types, eStatus status);
    static bool SetStatusBlockedBy(TypeList& types, const std::string& value);
    static bool SetServiceName(TypeList& types, const std::string& value);
    static bool SetServiceVersion(TypeList& types, const std::string& value);
    static bool SetDescriptionNumber(TypeList& types, const std::string& value);
    static bool SetDescriptionName(TypeList& types, const std::string& value);
    static bool SetHardwareManufacturer(TypeList& types, const std::string& value);
    static bool SetHardwareName(TypeList& types, const std::string& value);
    static bool SetHardwareRevision(TypeList& types, const std::string& value);
    static bool SetSoftwareManufacturer(TypeList& types, const std::string& value);
    static bool SetSoftwareName(TypeList& types, const std::string& value);
    static bool SetSoftwareVersion(TypeList& types, const std::string& value);

    // The status field; it changes only through SetStatus, UpdateStatus and
    // copying.
    eStatus GetStatus() const;
    // Status field = StatusFromString of the "status_name" entry.
    void UpdateStatus();
    // Stores the status, then writes "status_name" (removed for a status
    // without text) and "status_blockedby" (removed for null or empty).
    void SetStatus(eStatus status, const char* blockedBy);

    // Value of any key in the own list ("" for a null key).
    std::string GetGenericType(const char* key) const;
    // Sets any key in the own list; false for a null key or a refused value.
    bool SetGenericType(const char* key, const std::string& value);
    bool SetTypeValue(eTypeNames type, const std::string& value);

    std::string GetStatusName() const;
    std::string GetStatusBlockedBy() const;
    std::string GetServiceName() const;
    std::string GetServiceVersion() const;
    std::string GetDescriptionNumber() const;
    std::string GetDescriptionName() const;
    std::string GetHardwareManufacturer() const;
    std::string GetHardwareName() const;
    std::string GetHardwareRevision() const;
    std::string GetSoftwareManufacturer() const;
    std::string GetSoftwareName() const;
    std::string GetSoftwareVersion() const;

    bool SetStatusBlockedBy(const std::string& value);
    bool SetServiceName(const std::string& value);
    bool SetServiceVersion(const std::string& value);
    bool SetDescriptionNumber(const std::string& value);
    bool SetDescriptionName(const std::string& value);
    bool SetHardwareManufacturer(const std::string& value);
    bool SetHardwareName(const std::string& value);
    bool SetHardwareRevision(const std::string& value);
    bool SetSoftwareManufacturer(const std::string& value);
    bool SetSoftwareName(const std::string& value);
    bool SetSoftwareVersion(const std::string& value);

protected:
    QemTypesMaster();
    QemTypesMaster(const QemTypesMaster& other);
    QemTypesMaster& operator=(const QemTypesMaster& other);

    // The value after the first "__" of the first entry whose part before
    // that "__" equals key; "" when none does.
    static std::string GetTypeValue(const TypeList& types, const std::string& key);
    // Replaces the first entry of key in place by key + "__" + value, or
    // appends it; an empty value removes the entry. A key with a blank or
    // "__" or ending in "_", or a value with a blank, is refused (logged,
    // false, list unchanged).
    static bool SetTypeValue(TypeList& types, const std::string& key, const std::string& value);

    bool SetStatusName(const std::string& value);

private:
    eStatus mStatus;
};

}  // namespace QemWsdd
