// The core sections of the configuration files: "[CORE]", "[AVATAR]" and
// "[PROXY]", and the helpers every section recogniser and line handler
// shares.

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekIoLog.h"
#include "omek/pixel/OmekLut.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstring>
#include <functional>

// Both parts are joined as adjacent string literals, so text has to be a literal. Because this is
// a macro, __LINE__ gives the line of the call that reports.
#define CONFIG_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CONFIG_SOURCE text)

// Works by prefix comparison: "[CORE] x" claims "[CORE]", while "[core]" does not. A null head
// returns early and leaves the handler in the context as it was. A null context gives false even
// when the name matches, because nothing could be installed.
bool OmekConfigClaimSection(OmekConfigContext* context, const char* head, const char* section,
                            OmekConfigLineHandler handler, const char* nullLineMessage)
{
    if (!head) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, nullLineMessage);
        return false;
    }
    // The comparison stops at the end of head, so a head shorter than the section name is not read
    // beyond its terminator: "[CO" differs from "[CORE]" at the fourth character.
    const bool claimed = std::strncmp(head, section, std::strlen(section)) == 0;
    // A foreign head has to clear the handler, otherwise the lines below it would still go to the
    // handler of the section before.
    if (context)
        context->handler = claimed ? handler : nullptr;
    return claimed && context != nullptr;
}

// The constant false lets a handler end with a return of this call. The text in where is passed as
// an argument and not as the format, so a percent sign in it does no harm.
bool OmekConfigRefuseLine(const char* line, const char* where)
{
    if (!line)
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s - !pLine", where);
    else
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s - unsupported configuration", where);
    return false;
}

OmekCoreSettings& GlobalOmekCoreSettings()
{
    // Built with the defaults of the struct on the first call and kept until the program ends, so
    // the references that the readers below capture stay valid.
    static OmekCoreSettings settings;
    return settings;
}

OmekAvatarSettings& GlobalOmekAvatarSettings()
{
    static OmekAvatarSettings settings;
    return settings;
}

namespace {

constexpr int MinVdcpPredictions = 64;
constexpr int MaxVdcpPredictions = 150;
constexpr std::int64_t MinMemorySize = 0x40000000;    // 1 GiB
constexpr std::int64_t MaxMemorySize = 0x2000000000;  // 128 GiB
// Must not exceed the size of OmekCoreSettings::fabricateVideoPattern, because the reader below
// copies a buffer of this length into it.
constexpr int MaxPatternBytes = 32;

// Reads key with the getter of T and stores the value only when it was read.
template <typename T>
std::function<bool(const char*)> Store(const char* key, T& setting)
{
    // The reference captured is to the setting itself, not to the parameter, so the reader may
    // outlive this call but not the setting. Only the pointer to key is kept, which suits the
    // literals used below.
    return [key, &setting](const char* line) {
        T value{};
        if (!OmekOption(key, value, line))
            return false;
        setting = value;
        return true;
    };
}

std::function<bool(const char*)> StoreText(const char* key, std::string& setting)
{
    // Differs from Store only in the getter, OmekOptionTri, which reads the text values of this
    // section.
    return [key, &setting](const char* line) {
        std::string value;
        if (!OmekOptionTri(key, value, line))
            return false;
        setting = value;
        return true;
    };
}

}  // namespace

namespace Omek {

bool CoreConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[CORE]", &CoreConfigLine,
                                  OMEK_CONFIG_SOURCE "Omek::CoreConfigSection - !pLine");
}

// Builds a table of readers and tries them in turn until one takes the line. Each reader matches
// the key name it holds itself, so a renamed key has to be changed in both places of its entry.
bool CoreConfigLine(const char* line)
{
    OmekCoreSettings& s = GlobalOmekCoreSettings();
    // Two keys, "throttle" and "throttle_transcode", write this one value; when a file holds both,
    // the later line wins.
    double& throttle = GlobalOmekIoSettings().throttle;

    // The keys in their fixed order; the first one that is present and reads
    // decides the line.
    const std::pair<const char*, std::function<bool(const char*)>> keys[] = {
        {"stopgap", Store("stopgap", s.stopgap)},
        {"suspend", Store("suspend", s.suspend)},
        {"chunkmode", Store("chunkmode", s.chunkmode)},
        {"chunkframes", Store("chunkframes", s.chunkframes)},
        {"chunkmetaclippath", StoreText("chunkmetaclippath", s.chunkmetaclippath)},
        {"throttle", Store("throttle", throttle)},
        {"throttle_transcode", Store("throttle_transcode", throttle)},
        {"throttle_transwrap", Store("throttle_transwrap", s.throttleTranswrap)},
        {"afd_counting_enabled", Store("afd_counting_enabled", s.afdCountingEnabled)},
        {"vdcp_delete_extensions", Store("vdcp_delete_extensions", s.vdcpDeleteExtensions)},
        {"vdcp_delete_recursion", Store("vdcp_delete_recursion", s.vdcpDeleteRecursion)},
        {"vdcp_capacity_update_interval", Store("vdcp_capacity_update_interval", s.vdcpCapacityUpdateInterval)},
        {"vdcp_capacity_percent", Store("vdcp_capacity_percent", s.vdcpCapacityPercent)},
        {"vdcp_bitrate_mbits", Store("vdcp_bitrate_mbits", s.vdcpBitrateMbits)},
        {"doubler_speed", Store("doubler_speed", s.doublerSpeed)},
        {"mute_speed", Store("mute_speed", s.muteSpeed)},
        {"vdcp_cue_up", Store("vdcp_cue_up", s.vdcpCueUp)},
        {"sinks_enabled", Store("sinks_enabled", s.sinksEnabled)},
        {"overlay_in_test", Store("overlay_in_test", s.overlayInTest)},
        {"vdcp_meta_refresh", Store("vdcp_meta_refresh", s.vdcpMetaRefresh)},
        {"vdcp_root_scan", Store("vdcp_root_scan", s.vdcpRootScan)},
        {"vdcp_predictions",
         [&s](const char* l) {
             // A value outside the range is moved to the nearest bound and still counts as taken:
             // 10 becomes 64 and 200 becomes 150.
             int value = 0;
             if (!OmekOption("vdcp_predictions", value, l))
                 return false;
             s.vdcpPredictions = std::clamp(value, MinVdcpPredictions, MaxVdcpPredictions);
             return true;
         }},
        {"memory_size",
         [&s](const char* l) {
             // Clamped as well, so 512 MiB becomes 1 GiB. The mark -1 for "not set" can therefore
             // come only from the default and not from a line.
             std::int64_t value = 0;
             if (!OmekOptionSize("memory_size", value, l))
                 return false;
             s.memorySize = std::clamp(value, MinMemorySize, MaxMemorySize);
             return true;
         }},
        {"audioscrub_lower_gate", Store("audioscrub_lower_gate", s.audioscrubLowerGate)},
        {"audioscrub_upper_gate", Store("audioscrub_upper_gate", s.audioscrubUpperGate)},
        {"analog_audio", Store("analog_audio", s.analogAudio)},
        {"fabricate_video", Store("fabricate_video", s.fabricateVideo)},
        {"fabricate_video_interval", Store("fabricate_video_interval", s.fabricateVideoInterval)},
        {"fabricate_video_pattern",
         [&s](const char* l) {
             // Zeroed first and copied whole, so that a shorter pattern leaves no bytes of a
             // longer earlier one behind its count.
             unsigned char pattern[MaxPatternBytes] = {};
             int count = 0;
             if (!OmekOptionHex("fabricate_video_pattern", count, pattern, MaxPatternBytes, l))
                 return false;
             std::memcpy(s.fabricateVideoPattern, pattern, sizeof pattern);
             s.fabricateVideoPatternCount = count;
             return true;
         }},
        {"use_source_switching_line", Store("use_source_switching_line", s.useSourceSwitchingLine)},
        // A folder whose files effects may read (LUTs, images, masks); one
        // line per folder.
        {"effect_folder",
         [](const char* l) {
             // Handed to OmekEffectFiles and not kept in the settings struct, so this reader
             // captures nothing.
             std::string folder;
             if (!OmekOptionTri("effect_folder", folder, l))
                 return false;
             OmekEffectFiles::AddFolder(folder);
             return true;
         }},
        // The file holding the key text of enciphered LUT files.
        {"lut_decrypt_keyfile",
         [](const char* l) {
             std::string path;
             if (!OmekOptionTri("lut_decrypt_keyfile", path, l))
                 return false;
             OmekEffectFiles::SetDecryptKeyFile(path);
             return true;
         }},
    };
    // A null line skips the readers, which therefore need no check of their own. A known key with
    // an unreadable value ends in the same refusal, unless another reader takes the line.
    if (line)
        for (const auto& key : keys)
            if (key.second(line))
                return true;
    CONFIG_ERROR("Omek::CoreConfigLine - unsupported configuration");
    return false;
}

bool AvatarConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AVATAR]", &AvatarConfigLine,
                                  OMEK_CONFIG_SOURCE "Omek::AvatarConfigSection - !pLine");
}

// The section has a single key, so no table is needed; a null line is refused before the getter
// sees it.
bool AvatarConfigLine(const char* line)
{
    if (line && OmekOption("use_shm_for_omek_avatar_icc", GlobalOmekAvatarSettings().useShmForOmekAvatarIcc, line))
        return true;
    CONFIG_ERROR("Omek::AvatarConfigLine - unsupported configuration");
    return false;
}

}  // namespace Omek

bool OmekProxyConfig::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[PROXY]", &OmekProxyConfig::ConfigLine,
                                  OMEK_CONFIG_SOURCE "OmekProxyConfig::ConfigSection - !pLine");
}

bool OmekProxyConfig::ConfigLine(const char* line)
{
    // The section keeps no setting: every line is refused.
    if (line && std::strncmp(line, "disabled=", 9) == 0) {
        // "disabled=" has nine characters, so index 9 is the first character of the value, or the
        // terminator when there is none. Any value that does not begin with 1, such as
        // "disabled=0", is refused without a log entry.
        if (line[9] == '1')
            CONFIG_ERROR("OmekProxyConfig::ConfigLine - proxy support is disabled via config file.");
        return false;
    }
    CONFIG_ERROR("OmekProxyConfig::ConfigLine - unsupported configuration");
    return false;
}
