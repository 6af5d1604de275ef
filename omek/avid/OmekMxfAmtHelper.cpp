#include "omek/avid/OmekMxfAmtHelper.h"

#include "avidwebclient/AvidWebClient.h"
#include "omek/avid/OmekAvidLog.h"

#include <algorithm>

std::string FileNameOfPath(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string OmekMxfAmtHelper::DetermineInterplayDatabasePath(const awc::AmtDrive& drive, const std::string& path,
                                                             bool resolve, bool* masterClip)
{
    const std::int64_t counter = OmekLog::Counter();
    if (masterClip)
        *masterClip = false;
    const std::string name = FileNameOfPath(path);
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string p = awc::StripInterplayRoot(slashed);
    if (p.size() <= 1) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_AMT_HELPER_SOURCE "OmekMxfAmtHelper::DetermineInterplayDatabasePath - interplay "
                                                     "root folder is not a valid source. Break.");
        return {};
    }
    std::string result = drive.GetInterplayRoot() + p;
    if (!resolve || awc::IsMobIdText(name))
        return result;

    awc::AvidWebClient client(drive, 3000);
    GlobalOmekLog.Logf(OmekLogTrace, OmekLog::Counter() - counter,
                       "Dump Interplay Path parameters: \n  webservice endpoint: %.32000s, \n",
                       drive.GetWebServiceUrl().c_str());
    awc::AssetMap assets;
    if (!client.GetAttributes(&assets, nullptr, result, {}, awc::CallModeDirect)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_AMT_HELPER_SOURCE "OmekMxfAmtHelper::DetermineInterplayDatabasePath - "
                                                     "!awc.GetAttributes() failed!");
        return result;
    }
    if (assets.mAssets.empty())
        return result;
    const std::string& first = assets.mAssets.begin()->first;
    // The MOB ID takes the place of the last component only, so a folder
    // that happens to share the clip's name stays as it is.
    const std::size_t slash = result.rfind('/');
    result = result.substr(0, slash + 1) + assets.GetMobId(first);
    if (assets.GetType(first) == "masterclip") {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_AMT_HELPER_SOURCE "OmekMxfAmtHelper::DetermineInterplayDatabasePath - until now "
                                                     "only masterclips are supported");
        if (masterClip)
            *masterClip = true;
    }
    return result;
}
