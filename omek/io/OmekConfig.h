// The media library's configuration files "omek.ini" and "omek_user.ini"
// (names overridable by OMEKINIFILE and OMEKUSERINIFILE): one section per
// module, each line handled by the line handler that the section's
// recogniser installed in the reader context. OmekIo::Config reads one file,
// OmekIo::ConfigSection offers a head line to the core sections' recognisers
// and then to those of the registered format modules in the order they were
// registered (omek/io/OmekFormatRegistry.h).
//
// The settings of the core sections ("[IO]", "[CORE]", "[AVATAR]",
// "[MULTI-DESTINATION]") are process-wide values, set while the program
// starts (single-threaded, before any clip exists) and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The handler of the lines of one section: true when the line was
// understood and taken.
using OmekConfigLineHandler = bool (*)(const char* line);

// Reader context: the handler of the current section, or none.
struct OmekConfigContext {
    OmekConfigLineHandler handler = nullptr;
};

// A section recogniser: takes a head line that begins with its section name
// by installing its line handler in the context (true); clears the handler
// and gives false for any other head.
using OmekConfigSectionRecogniser = bool (*)(OmekConfigContext* context, const char* head);

// The reader under OmekIo::Config: reads configuration text from an open
// file to its end, or from a span of memory, line by line. Heads go through
// OmekIo::ConfigSection, other lines to the handler of their section; every
// line is echoed at trace level with 1 (taken), 0 (refused) or 255 (no
// section). Lines longer than 1023 characters are refused whole. False only
// for a null file or text.
bool OmekConfigRead(std::FILE* file);
bool OmekConfigRead(const char* text, std::size_t size);

// Every setting the configuration files can change back at its default: the
// core sections' and, through their descriptors, every registered module's
// (OmekFormatModule::resetSettings).
void OmekConfigResetSettings();

// The common body of the section recognisers: a head that begins with
// section (case matters, characters behind it ignored) installs handler and
// gives true; any other head clears the handler and gives false. A null head
// logs nullLineMessage ("vrel/omek/omek_dpx: OmekDpx::ConfigSection -
// !pLine") and gives false.
bool OmekConfigClaimSection(OmekConfigContext* context, const char* head, const char* section,
                            OmekConfigLineHandler handler, const char* nullLineMessage);

// The line handler of a module whose settings are not part of the program
// yet, and the end of every handler that did not understand a line: logs
// "<where> - !pLine" for a null line, else "<where> - unsupported
// configuration"; false.
bool OmekConfigRefuseLine(const char* line, const char* where);

// Start-up: reads the file named by OMEKINIFILE (else "omek.ini"), then the
// one named by OMEKUSERINIFILE (else "omek_user.ini"); relative names are
// taken from the current folder. Runs once while the program starts, after
// the format modules are registered (OmekFormats::RegisterAll), so that
// their sections are understood.
void OmekConfigReadStartupFiles();

// "[CORE]": settings of the media engine's core; most are kept for parts of
// the system that read them ("throttle" lives in OmekIoSettings).
struct OmekCoreSettings {
    bool stopgap = true;
    bool suspend = false;
    int chunkmode = 0;
    int chunkframes = -1;
    std::string chunkmetaclippath;
    double throttleTranswrap = -1.0;
    bool afdCountingEnabled = true;
    std::vector<std::string> vdcpDeleteExtensions;
    int vdcpDeleteRecursion = 0;
    double vdcpCapacityUpdateInterval = 3.0;
    double vdcpCapacityPercent = 90.0;
    double vdcpBitrateMbits = 36.0;
    double doublerSpeed = 0.0;
    double muteSpeed = 0.0;
    bool vdcpCueUp = false;
    bool sinksEnabled = false;
    bool overlayInTest = false;
    bool vdcpMetaRefresh = false;
    bool vdcpRootScan = true;
    int vdcpPredictions = 64;           // 64 to 150
    std::int64_t memorySize = -1;       // -1 not set, else 1 GiB to 128 GiB
    double audioscrubLowerGate = -2.0;
    double audioscrubUpperGate = 2.0;
    bool analogAudio = false;
    bool fabricateVideo = false;
    double fabricateVideoInterval = 1.0;
    unsigned char fabricateVideoPattern[32] = {0xC1, 0x6D, 0xD2, 0x6D};
    int fabricateVideoPatternCount = 4;
    bool useSourceSwitchingLine = false;
};
OmekCoreSettings& GlobalOmekCoreSettings();

// "[AVATAR]": whether the clip proxy's control pipe may use shared memory.
struct OmekAvatarSettings {
    bool useShmForOmekAvatarIcc = true;
};
OmekAvatarSettings& GlobalOmekAvatarSettings();

namespace Omek {
bool CoreConfigSection(OmekConfigContext* context, const char* head);
bool CoreConfigLine(const char* line);
bool AvatarConfigSection(OmekConfigContext* context, const char* head);
bool AvatarConfigLine(const char* line);
}  // namespace Omek

// "[PROXY]": keeps no setting; every line is refused, "disabled=1" with a
// note that proxy support is switched off.
class OmekProxyConfig {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};
