// The process-wide settings of the "[FREEMXFLIB-FILEFORMAT]" section of the
// media library's configuration file: written while the file is read at
// start-up, read later without a lock.
#pragma once

#include <cstdint>

struct OmekFreeMxfSettings {
    std::int64_t maxAllowedMdObjLength = 4294967295LL;  // "maxallowedmdobjlength"
    bool mxflibLoadIndexTableFast = true;                // "mxflib_load_indextable_fast"
    bool getTcFromSystemItems = true;                    // "get_tc_from_system_items"
    bool ignoreTcGapsFromHeader = false;                 // "ignore_tc_gaps_from_header"
    bool transcodingBypassScaler = false;                // "transcoding_bypass_scaler"
    int defaultClipDurationHours = 1;                    // "default_clip_duration", 1..8760
    double writeThrottle = 0;                            // "write_throttle", seconds
    // The MXF file adapter's buffering ("read_..." when a file is opened
    // for reading, "write_..." when for writing).
    int readBufferMode = 1;
    int readBufferCount = 3;
    std::uint32_t readBufferSize = 131072;
    double readLoggingThreshold = 0.01;
    int writeBufferMode = 1;
    int writeBufferCount = 1;
    std::uint32_t writeBufferSize = 1048576;
    double writeLoggingThreshold = 0.01;
};

OmekFreeMxfSettings& GlobalOmekFreeMxfSettings();
