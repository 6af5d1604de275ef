// qemml_devinfo, the record that the board enumeration builds for each ML
// device, and the operation capability masks of a path. The part from the
// audio channel count on (qemml_devinfo_tail) is also copied into every
// board path of the device when it opens.
#pragma once

#include <cstdint>

constexpr std::int32_t QEMML_DEVINFO_TAG = 0x2f00;
constexpr int QEMML_VIDEOMODES = 261;
// Processing operations whose executors the capability masks name.
constexpr int QEMML_OPERATIONS = 14;

// Executor bits of an operation capability word.
enum : std::int32_t {
    QEMML_EXECUTOR_HOST = 1,
    QEMML_EXECUTOR_PELKA = 2,      // board types 20 and 23
    QEMML_EXECUTOR_RAW24 = 4,      // RAW board of type 24
    QEMML_EXECUTOR_PELKA3 = 8,     // board type 31, RAW board of type 30
};

struct qemml_devinfo_tail {
    std::int32_t audiochannels = 0;
    std::int32_t deviceclass = 0;  // 1 or 2, by board type
    std::int32_t driverold = 0;    // only in the first record: its driver is older than 3.7
    std::int32_t jpeg2kcount = 0;  // JPEG 2000 boards assigned to the device
    std::int32_t jpeg2kcards[4] = {};
    std::int32_t rawcount = 0;     // RAW boards assigned to the device
    std::int32_t securitycard = -1;
    std::int32_t widthlimit = 0;   // widest image processed on the board; 0 none
    std::int32_t query1000c = 0;   // written by every board path open of the device
    std::int32_t typeflag = 0;     // 1 for board types 18 and 21
    // Replaced by a path's open with its operation capability masks.
    std::int32_t capabilities[QEMML_OPERATIONS] = {};
    std::int32_t option10008 = 0;
    // Byte k is 1 when the board runs the SV raster k.
    std::uint8_t modeavailable[QEMML_VIDEOMODES] = {};
    // Raster k of the board's raster status table (0 where not read).
    std::int32_t rastertable[QEMML_VIDEOMODES] = {};
};

struct qemml_devinfo {
    std::int32_t tag = 0;
    std::int32_t card = 0;
    std::int32_t channel = 0;
    char name[32] = {};       // "qemvideo", "qemvideo1", ...
    std::int32_t boardtype = 0;
    std::int32_t devicenumber = 0;
    qemml_devinfo_tail tail;
};
