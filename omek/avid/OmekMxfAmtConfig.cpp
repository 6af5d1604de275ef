#include "omek/avid/OmekMxfAmtConfig.h"

#include "avidwebclient/AmtDrive.h"
#include "omek/avid/OmekAvidLog.h"
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtCapabilityHelper.h"
#include "qemcore/OmekOption.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

bool omek_mxf_amt_config::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AMT]", &omek_mxf_amt_config::ConfigLine,
                                  OMEK_MXF_AMT_CONFIG_SOURCE "omek_mxf_amt_config::ConfigSection - !pLine");
}

std::string GlobalMxfAmtServerIp;
int GlobalMxfAmtStartPort = 5521;
int GlobalMxfAmtMaxCommandsBuffer = 50;
int GlobalAsyncCheckInAafInterval = 200;
int GlobalMaxFilesInAvidFolder = 5000;
int GlobalDefaultIngestDurationHours = 2;
bool GlobalAllowNonSupportedQuildoJobs = false;

namespace {

void AmtConfigError(const char* text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
}

// A decimal integer that is the whole value (leading blanks and quotes
// allowed); false for any other text or a value outside int.
bool WholeNumber(const std::string& text, long& out)
{
    std::string t = text;
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        t = t.substr(1, t.size() - 2);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
        ++end;
    if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    out = v;
    return true;
}

bool IsIpAddress(const std::string& text)
{
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The value of key when the line holds it.
bool ValueOf(const char* key, const char* line, std::string& value)
{
    const char* at = nullptr;
    if (!OmekGetOptionValue(key, at, line) || !at)
        return false;
    return OmekOption(key, value, line);
}

}  // namespace

bool omek_mxf_amt_config::ConfigLine(const char* line)
{
    if (!line) {
        AmtConfigError(OMEK_MXF_AMT_CONFIG_SOURCE "omek_mxf_amt_config::ConfigLine - !pLine");
        return false;
    }
    std::string value;
    long n = 0;
    if (ValueOf("mxf_amt_start_port", line, value)) {
        if (!WholeNumber(value, n)) {
            AmtConfigError(OMEK_MXF_AMT_CONFIG_SOURCE
                           "OmekMxfAmt::ConfigLine(): Could not read GlobalMxfAmtStartPort as number!");
            return false;
        }
        if (n < 0) {
            AmtConfigError(OMEK_MXF_AMT_CONFIG_SOURCE "OmekMxfAmt::ConfigLine(): GlobalMxfAmtStartPort may not be negative!");
            return false;
        }
        if (n > 65535) {
            AmtConfigError(OMEK_MXF_AMT_CONFIG_SOURCE
                           "OmekMxfAmt::ConfigLine(): GlobalMxfAmtStartPort may not be larger than 65535!");
            return false;
        }
        GlobalMxfAmtStartPort = static_cast<int>(n);
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_MXF_AMT_CONFIG_SOURCE "OmekMxfAmt::ConfigLine(): Read GlobalMxfAmtStartPort: %d",
                           GlobalMxfAmtStartPort);
        return true;
    }
    if (ValueOf("mxf_amt_server_ip", line, value)) {
        if (value.size() > 127 || !IsIpAddress(value)) {
            AmtConfigError(OMEK_MXF_AMT_CONFIG_SOURCE
                           "OmekMxfAmt::ConfigLine(): Enter valid ip address for GlobalMxfAmtServerIp!");
            return false;
        }
        GlobalMxfAmtServerIp = value;
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_MXF_AMT_CONFIG_SOURCE "OmekMxfAmt::ConfigLine(): Read GlobalMxfAmtServerIp: %s",
                           GlobalMxfAmtServerIp.c_str());
        return true;
    }
    struct Ranged {
        const char* key;
        const char* trace;
        int* setting;
        long low, high, proposed;
        const char* illegal;
    };
    const Ranged ranged[] = {
        {"max_commands_buffer", "OmekMxfAmt::ConfigLine(): max_commands_buffer", &GlobalMxfAmtMaxCommandsBuffer, 1,
         1024, 0, "omek_mxf_amt_config::ConfigLine - max_commands_buffer has an illegal value!"},
        {"AsyncCheckInAafInterval", "OmekMxfAmt::ConfigLine(): interplay_intervall_frames",
         &GlobalAsyncCheckInAafInterval, 20, 4096, 0,
         "omek_mxf_amt_config::ConfigLine - AsyncCheckInAafInterval has an illegal value!"},
        {"max_files_in_avid_folder", "OmekMxfAmt::ConfigLine(): max_files_in_avid_folder", &GlobalMaxFilesInAvidFolder,
         1, INT_MAX, 5000, "omek_mxf_amt_config::ConfigLine - max_files_in_avid_folder has an illegal value!"},
        {"default_ingest_duration_hours", "OmekMxfAmt::ConfigLine(): default_ingest_duration_hours",
         &GlobalDefaultIngestDurationHours, 1, INT_MAX, 24,
         "omek_mxf_amt_config::ConfigLine - default_ingest_duration_hours has an illegal value!"},
    };
    for (const Ranged& r : ranged) {
        if (!ValueOf(r.key, line, value))
            continue;
        const bool number = WholeNumber(value, n);
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_MXF_AMT_CONFIG_SOURCE "%s %s", r.trace, value.c_str());
        if (!number || n < r.low || n > r.high) {
            AmtConfigError(r.illegal);
            return false;
        }
        if (r.proposed > 0 && n > r.proposed)
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__,
                               OMEK_MXF_AMT_CONFIG_SOURCE "%s has a value greater than the proposed value of %i",
                               r.trace, static_cast<int>(r.proposed));
        *r.setting = static_cast<int>(n);
        return true;
    }
    if (ValueOf("allow_non_supported_quildo_jobs", line, value)) {
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__,
                           OMEK_MXF_AMT_CONFIG_SOURCE "OmekMxfAmt::ConfigLine(): allow_non_supported_quildo_jobs %s",
                           value.c_str());
        GlobalAllowNonSupportedQuildoJobs = WholeNumber(value, n) && n != 0;
        return true;
    }
    AmtConfigError(OMEK_MXF_AMT_CONFIG_SOURCE
                   "omek_mxf_amt_config::ConfigLine - Invalid omek configuration file near section '[AMT]'!");
    return false;
}

void omek_mxf_amt_config::ResetSettings()
{
    GlobalMxfAmtServerIp.clear();
    GlobalMxfAmtStartPort = 5521;
    GlobalMxfAmtMaxCommandsBuffer = 50;
    GlobalAsyncCheckInAafInterval = 200;
    GlobalMaxFilesInAvidFolder = 5000;
    GlobalDefaultIngestDurationHours = 2;
    GlobalAllowNonSupportedQuildoJobs = false;
}

namespace {

// The access settings travel in the clip's options.
bool CheckPath(const char* options, bool* exists, bool* writable, bool* created, const char* path, bool create,
               bool folder, bool file)
{
    const awc::AmtDrive drive(options);
    return drive.CheckPath(exists, writable, created, path ? path : "", create, folder, file);
}

bool CheckVolume(const char* options, std::int64_t* used, std::int64_t* free, const char* path, bool folder,
                 bool file)
{
    const awc::AmtDrive drive(options);
    std::uint64_t freeBytes = 0, usedBytes = 0;
    const bool ok = drive.CheckVolume(&freeBytes, &usedBytes, path ? path : "", folder, file);
    if (used)
        *used = static_cast<std::int64_t>(usedBytes);
    if (free)
        *free = static_cast<std::int64_t>(freeBytes);
    return ok;
}

}  // namespace

const OmekFormatModule& OmekMxfAmtFormat()
{
    static const OmekStorageCheck storage = [] {
        OmekStorageCheck s;
        s.checkPath = &CheckPath;
        s.checkPathFailure = "AmtDrive::CheckPath() failed";
        s.checkVolume = &CheckVolume;
        s.checkVolumeFailure = "AmtDrive::CheckVolume() failed";
        return s;
    }();
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "amtmxf";
        m.typeKey = "AMTMXF";
        m.create = OmekCreate<OmekMxfAmt>;
        m.configSection = &omek_mxf_amt_config::ConfigSection;
        m.resetSettings = &omek_mxf_amt_config::ResetSettings;
        m.storage = &storage;
        m.init = &OmekMxfAmtCapabilityHelper::InitAvailability;
        m.capabilityLine = &OmekMxfAmtCapabilityHelper::GetCapability;
        return m;
    }();
    return module;
}
