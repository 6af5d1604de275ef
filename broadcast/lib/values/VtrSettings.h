// bc::VtrSettings: the tape machines and disk recorders (VTR/HDR devices) a
// channel controls over RS-422, and the index of the current one. The core
// settings set stores it under "vtr".
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>
#include <QList>
#include <QString>

#include <cstdint>

namespace bc {

class VtrDevice {
public:
    enum EditMode : std::int32_t { AutoEdit = 0, EditOnOff = 1 };

    VtrDevice();

    bool operator==(const VtrDevice& other) const;
    bool operator!=(const VtrDevice& other) const { return !(*this == other); }

    // Appends "name", "id", "preroll", "editlag", "tcdelay", "autoedit" and
    // "ddrmode" to element, which should be new.
    void ToXml(QDomElement& element) const;
    // Resets to the default device, then reads the children; a number that
    // does not parse keeps the default.
    void FromXml(const QDomElement& element);

    static const NameTables& EditModeTables();

    QString mName;
    std::int32_t mId;
    std::int32_t mPreroll;
    std::int32_t mEditLag;
    std::int32_t mTcDelay;
    std::int32_t mAutoEdit;
    bool mDdrMode;  // a disk recorder, stepped by absolute gotos rather than moves
};

class VtrSettings {
public:
    VtrSettings();

    bool operator==(const VtrSettings& other) const;
    bool operator!=(const VtrSettings& other) const { return !(*this == other); }

    // A copy of the device at index; a default device outside the list.
    VtrDevice GetDevice(int index) const;
    VtrDevice GetCurrentDevice() const { return GetDevice(mDeviceIndex); }
    // Stores index clamped to -1 ... number of devices - 1.
    void SetDeviceIndex(int index);
    void AddDevice(const VtrDevice& device);

    // A new "devicelist" with one "device" per entry and "deviceindex"; they
    // take the place of those of an earlier write into element.
    void ToXml(QDomElement& element) const;
    // The defaults, then the devices of the first "devicelist" in place of
    // the defaults' devices, then "deviceindex" clamped to that list (a
    // missing or unreadable index keeps the defaults' one as it is).
    void FromXml(const QDomElement& element, const VtrSettings& defaults);

    std::int32_t mDeviceIndex;
    QList<VtrDevice> mDevices;
};

}  // namespace bc
