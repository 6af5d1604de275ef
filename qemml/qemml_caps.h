// Capabilities: the fixed parameter table of every path with its
// enumerations, and the capability lists of the system, a device, a jack, a
// path and a parameter. Every list is one allocated block (qemml_pv.h) that
// the host releases with mlFreeCapabilities.
#pragma once

#include "qemml/ml.h"

#include <cstdint>

struct qemml_devinfo;

// One enumeration entry: value, filter flags (which devices list it) and
// name.
struct qemml_param_enum {
    std::int32_t value;
    std::int32_t filter;
    const char* name;
};

// One record of the parameter table.
struct qemml_param_caps {
    std::int64_t id;
    const char* name;
    std::int32_t type;
    std::int32_t access;
    const std::int32_t* def;
    const std::int32_t* mins;
    int nmins;
    const std::int32_t* maxs;
    int nmaxs;
    const qemml_param_enum* enums;
    int nenums;
};

constexpr int QEMML_PARAMS = 45;

// The table of every path, in its fixed order.
const qemml_param_caps* qemml_param_table();
// The first record with this identifier, or null.
const qemml_param_caps* qemml_param_find(std::int64_t id);

// Whether a device lists an enumeration entry: a timing (filter 2) when its
// raster is available on the board, any other when its filter shares a bit
// with the device's audio mask (5 below 8 channels, 13 from 8, 29 from 16).
bool qemml_enum_passes(const qemml_devinfo* device, const qemml_param_enum& entry);

// The list builders: 0, 2 when memory is short, 3 for an unknown object or
// parameter, 10 for too many jacks or paths.
int qemml_caps_system(MLpv** list);
int qemml_getcapabilities(std::int64_t id, const qemml_devinfo* device, MLpv** list);
int qemml_caps_device(std::int64_t id, const qemml_devinfo* device, MLpv** list);
int qemml_caps_jack(std::int64_t id, MLpv** list);
int qemml_caps_path(std::int64_t id, MLpv** list);
int qemml_caps_param(const qemml_param_caps& record, std::int64_t object, const qemml_devinfo* device, MLpv** list);
int qemml_pvgetcapabilities(std::int64_t path, std::int64_t param, const qemml_devinfo* device, MLpv** list);
