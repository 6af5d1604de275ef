// The ML object model inside the library: object identifiers, the global
// device table that the board enumeration fills once when the library is
// loaded, and the global lock under which paths are opened and closed.
//
// Every device has four jacks and two paths:
// | index | jack      | jack type | direction | path of the jack |
// |-------|-----------|-----------|-----------|------------------|
// | 0     | VideoOut  | 2         | 1 output  | path 0 VideoOut  |
// | 1     | VideoIn   | 2         | 0 input   | path 1 VideoIn   |
// | 2     | AudioOut  | 9         | 1 output  | path 0           |
// | 3     | AudioIn   | 9         | 0 input   | path 1           |
#pragma once

#include "qemml/base/qemml_devinfo.h"
#include "qemml/ml.h"

#include <cstdint>
#include <mutex>

struct qemml_path;

constexpr int QEMML_DEVICES = 8;
constexpr int QEMML_JACKS = 4;
constexpr int QEMML_PATHS = 2;

// Object types (bits 60-63 of an identifier).
enum : std::int32_t {
    QEMML_TYPE_SYSTEM = 1,
    QEMML_TYPE_DEVICE = 2,
    QEMML_TYPE_JACK = 3,
    QEMML_TYPE_PATH = 4,
    QEMML_TYPE_VIRTUAL = 7,
};

// The system as capability lists name it, and the device's parent value.
constexpr std::int64_t QEMML_SYSTEM_ID = 0x1000000100000000LL;
constexpr std::int64_t QEMML_SYSTEM_ENTRY_ID = 0x10000000;

// Fields of an identifier.
inline std::int32_t qemml_id_objecttype(std::int64_t id)
{
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(id) >> 60) & 0xf);
}
// Device field (bits 44-47): the device index plus one.
inline std::int32_t qemml_id_devicefield(std::int64_t id)
{
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(id) >> 44) & 0xf);
}
// The index as the checks read it: bits 32-35.
inline std::int32_t qemml_id_checkindex(std::int64_t id)
{
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(id) >> 32) & 0xf);
}
// Bits 60-63 placed in bits 28-31 (0x20000000 a device, 0x30000000 a jack,
// 0x40000000 a path).
std::int32_t qemml_id_type(std::int64_t id);
// Bits 32-43.
std::int32_t qemml_id_index(std::int64_t id);
std::int64_t qemml_make_device_id(int device);
// Type and index set on bits 44-59 of the given identifier; the jack and path
// identifiers that the library builds carry 3 in bits 52-55.
std::int64_t qemml_make_jack_id(std::int64_t id, int jack);
std::int64_t qemml_make_path_id(std::int64_t id, int path);
// "VideoOut", "VideoIn", "AudioOut", "AudioIn", or "Error".
const char* qemml_jack_name(int jack);

struct qemml_devslot {
    qemml_devinfo* info = nullptr;  // the registered copy
    int size = 0;
    qemml_path* paths[QEMML_PATHS] = {};
    qemml_path* virtualhead = nullptr;
    qemml_path* virtualtail = nullptr;
};

// The global device table (one per process, never freed). The count and the
// records do not change after the enumeration; the path slots and virtual
// path lists change only under the global lock.
struct qemml_devtable {
    std::int32_t system = 1;
    int count = 0;
    qemml_devslot devices[QEMML_DEVICES];
    std::recursive_mutex lock;
};

qemml_devtable& qemml_devtable_get();
std::int32_t qemml_system_value();

// Registers a device record (a copy when size is not 0): 0; 2 when eight
// devices are registered. A context or index that is not the table's own is
// ignored (0).
int qemml_device_add(qemml_devtable* system, std::int32_t index, const qemml_devinfo* record, int size);
// The registered record of device index, or null.
qemml_devinfo* qemml_device_info(int device);
int qemml_device_count();

void qemml_global_lock();
void qemml_global_unlock();
// Head of the device's virtual path list (callers hold the global lock).
qemml_path* qemml_virtual_first(int device);
// Whether path is an open path of the table: a board path in a device's path
// slot or a virtual path in a device's list. Handles are addresses: this
// compares them with the table and never reads through an unknown one.
// Takes the global lock.
bool qemml_path_known(const qemml_path* path);

// Probes the boards and registers the ML devices: 0, or the status of a
// refused registration.
int qemml_enumerate();

// What the library does when it is loaded: clears the device table, sets the
// system value and runs the enumeration. Further calls do nothing.
void qemml_library_attach();
// Tests only: forgets the registered devices (no path may be open) so that a
// new enumeration can run over another board profile.
void qemml_library_reset();
