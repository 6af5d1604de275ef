// The process-wide settings of the clip base class, filled from the "[IO]"
// and "[CORE]" sections of the media library's configuration files while
// the program starts and only read afterwards. A setting of a module's
// section that the media I/O core reads lives here too, filled by the
// module's line handler.
#pragma once

#include <cstdint>

struct OmekIoSettings {
    // Largest read and write of one file request ("maxread=", "maxwrite=",
    // "maxdma=" for both).
    std::uint32_t maxRead = 0x40000000;
    std::uint32_t maxWrite = 0x40000000;
    // Seconds after which a cache block before, or at, the end of a file may
    // be read again ("cache_refresh_before_eof", "cache_refresh_at_eof").
    double cacheRefreshBeforeEof = 2.0;
    double cacheRefreshAtEof = 2.0;
    // Throttle of render clips ("throttle", "throttle_transcode"); negative:
    // not set.
    double throttle = -1.0;
    // "[FREEMXFLIB-FILEFORMAT]" "imx_bottom_first_display": the clip list
    // reader leaves IMX clips' field order alone instead of forcing them to
    // top field first.
    bool imxBottomFirstDisplay = false;
    // "[METACLIP]" "vfade=": the fade radius of the meta clips' audio joins,
    // in samples at 48 kHz (OmekBaseMetaClip::SetAudioVfade); a channel's
    // engine command layer sends it to the engine as well.
    int metaClipVFadeRadius = 240;
};

OmekIoSettings& GlobalOmekIoSettings();
