#include "omek/avid/OmekMxfAmtConfig.h"

#include "avidwebclient/AmtDrive.h"
#include "omek/avid/OmekAvidLog.h"
#include "qemcore/OmekOption.h"

#include <cstring>

bool omek_mxf_amt_config::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AMT]", &omek_mxf_amt_config::ConfigLine,
                                  OMEK_MXF_AMT_SOURCE "omek_mxf_amt_config::ConfigSection - !pLine");
}

std::string GlobalMxfAmtServerIp;
int GlobalMxfAmtStartPort = 5521;

bool omek_mxf_amt_config::ConfigLine(const char* line)
{
    if (line && std::strncmp(line, "mxf_amt_server_ip=", 18) == 0) {
        std::string value;
        OmekOption("mxf_amt_server_ip", value, line);
        GlobalMxfAmtServerIp = value;
        return true;
    }
    if (line && std::strncmp(line, "mxf_amt_start_port=", 19) == 0) {
        int port = 0;
        OmekOption("mxf_amt_start_port", port, line);
        if (port < 0 || port > 65535) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MXF_AMT_SOURCE "omek_mxf_amt_config::ConfigLine - mxf_amt_start_port out of range");
            return false;
        }
        GlobalMxfAmtStartPort = port;
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_MXF_AMT_SOURCE "omek_mxf_amt_config::ConfigLine");
}

void omek_mxf_amt_config::ResetSettings()
{
    GlobalMxfAmtServerIp.clear();
    GlobalMxfAmtStartPort = 5521;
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
        m.configSection = &omek_mxf_amt_config::ConfigSection;
        m.resetSettings = &omek_mxf_amt_config::ResetSettings;
        m.storage = &storage;
        return m;
    }();
    return module;
}
