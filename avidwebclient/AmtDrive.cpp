#include "avidwebclient/AmtDrive.h"

#include "avidwebclient/AvidWebClientLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#define AMT_DRIVE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, AWC_AMT_DRIVE_SOURCE text)

namespace awc {

const char* const pInterplayGroupTag = "amt_InterplayGroup";
const char* const pInterplayISISPathTag = "amt_ISISPath";
const char* const pInterplayAdressWebServiceTag = "amt_AdressWebService";
const char* const pInterplayLocalAafPathTag = "amt_LocalAafPath";
const char* const pInterplayUserTag = "amt_InterplayUser";
const char* const pInterplayPassTag = "amt_InterplayPass";

namespace {

// The option text is built in, and each value read into, this many bytes.
constexpr std::size_t kOptionSize = 16384;

}  // namespace

AmtDrive::AmtDrive() = default;

AmtDrive::AmtDrive(const char* options)
{
    if (options)
        FromOmekOption(options, true);
}

bool AmtDrive::IsValid() const
{
    return !mPathIsis.empty() || !mPathAafProjects.empty() || !mGroupInterplay.empty() || !mIpWebService.empty() ||
           !mUser.empty();
}

bool AmtDrive::IsInterplay() const
{
    return !mPathIsis.empty() && !mPathAafProjects.empty() && !mGroupInterplay.empty() && !mIpWebService.empty() &&
           !mUser.empty();
}

std::string AmtDrive::GetWebServiceUrl() const
{
    return "http://" + mIpWebService + ":" + std::to_string(mPortWebService) + "/services/Assets";
}

std::string AmtDrive::GetInterplayRoot() const
{
    return "interplay://" + mGroupInterplay;
}

bool AmtDrive::ToOmekOption(std::string& options, bool escape) const
{
    if (!IsValid())
        return false;

    struct Field {
        const char* key;
        std::string value;
        const char* failure;
    };
    const Field fields[] = {
        {pInterplayGroupTag, mGroupInterplay,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - !QemCore::ToTrigraph( option + n, option_size - n - 1, "
                              "GetData( mGroupInterplay ), GetSize( mGroupInterplay ) )"},
        {pInterplayISISPathTag, mPathIsis,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - !QemCore::ToTrigraph( option + n, option_size - n - 1, "
                              "mPathIsis.c_str(), mPathIsis.size() )"},
        {pInterplayAdressWebServiceTag, mIpWebService.empty() ? std::string() : GetWebServiceUrl(),
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - !QemCore::ToTrigraph( option + n, option_size - n - 1, "
                              "GetData( url ), GetSize( url ) )"},
        {pInterplayLocalAafPathTag, mPathAafProjects,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - !QemCore::ToTrigraph( option + n, option_size - n - 1, "
                              "mPathAafProjects.c_str(), mPathAafProjects.size() )"},
        {pInterplayUserTag, mUser,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - !QemCore::ToTrigraph( option + n, option_size - n - 1, "
                              "mUser.c_str(), mUser.size() ) )"},
        {pInterplayPassTag, mPass,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - !QemCore::ToTrigraph( option + n, option_size - n - 1, "
                              "mPass.c_str(), mPass.size() )"},
    };

    std::string text;
    bool first = options.empty();
    for (const Field& field : fields) {
        if (field.value.empty())
            continue;
        std::string value;
        if (escape) {
            if (!QemCore::ToTrigraph(value, field.value)) {
                GlobalOmekLog.Log(OmekLogError, __LINE__, field.failure);
                return false;
            }
        } else if (field.value.find('"') != std::string::npos) {
            // A double quote would end the quoted value and let the rest of
            // it be read as further keys.
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::ToOmekOption - value of %s holds '\"' and is not "
                                                    "escaped",
                               field.key);
            return false;
        } else {
            value = field.value;
        }
        text += first ? "" : ",";
        text += field.key;
        text += "=\"";
        text += value;
        text += '"';
        first = false;
        if (text.size() + 1 > kOptionSize) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, field.failure);
            return false;
        }
    }
    options += text;
    return true;
}

bool AmtDrive::FromOmekOption(const char* options, bool unescape)
{
    struct Key {
        const char* key;
        const char* failure;
    };
    static const Key keys[] = {
        {pInterplayGroupTag,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::FromOmekOption - !QemCore::FromTrigraph( awc::pInterplayGroupTag )"},
        {pInterplayISISPathTag,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::FromOmekOption - !QemCore::FromTrigraph( awc::pInterplayISISPathTag )"},
        {pInterplayAdressWebServiceTag, AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::FromOmekOption - !QemCore::FromTrigraph( "
                                                             "awc::pInterplayAdressWebServiceTag )"},
        {pInterplayLocalAafPathTag, AWC_AMT_DRIVE_SOURCE
         "awc::AmtDrive::FromOmekOption - !QemCore::FromTrigraph( awc::pInterplayLocalAafPathTag )"},
        {pInterplayUserTag,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::FromOmekOption - !QemCore::FromTrigraph( awc::pInterplayUserTag )"},
        {pInterplayPassTag,
         AWC_AMT_DRIVE_SOURCE "awc::AmtDrive::FromOmekOption - !QemCore::FromTrigraph( awc::pInterplayPassTag )"},
    };
    std::string* targets[] = {&mGroupInterplay, &mPathIsis, nullptr, &mPathAafProjects, &mUser, &mPass};

    if (!options)
        return true;
    std::string raw(kOptionSize, '\0');
    std::string value(kOptionSize, '\0');
    for (std::size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        if (!OmekOption(keys[i].key, &raw[0], static_cast<int>(kOptionSize), options))
            continue;
        std::string text;
        if (unescape) {
            if (!QemCore::FromTrigraph(&value[0], kOptionSize, raw.c_str(), std::char_traits<char>::length(raw.c_str()))) {
                GlobalOmekLog.Log(OmekLogError, __LINE__, keys[i].failure);
                return false;
            }
            text = value.c_str();
        } else {
            text = raw.c_str();
        }
        if (targets[i]) {
            *targets[i] = text;
            continue;
        }
        // The service URL: host between "http://" and the port's ':', the
        // port up to the next '/'. The scheme itself is not checked.
        const std::size_t colon = text.size() > 7 ? text.find(':', 7) : std::string::npos;
        const std::size_t slash = colon == std::string::npos ? std::string::npos : text.find('/', colon);
        if (slash != std::string::npos) {
            mIpWebService = text.substr(7, colon - 7);
            mPortWebService =
                static_cast<std::uint16_t>(std::strtol(text.substr(colon + 1, slash - colon - 1).c_str(), nullptr, 10));
        }
    }
    return true;
}

std::string LastPathComponent(const std::string& path)
{
    std::string p = path;
    if (p.size() > 1) {
        std::replace(p.begin(), p.end(), '\\', '/');
        if (p.back() == '/')
            p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool MeetsAvidPathRestriction(const std::string& path)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    // The media folders as whole components: "Avid MediaFiles/MXF/" anywhere,
    // or a path that ends in "Avid MediaFiles" or "Avid MediaFiles/MXF".
    static const boost::regex rule("(?:^|/)Avid MediaFiles(?:/MXF/|(?:/MXF)?/?$)", boost::regex::perl);
    return boost::regex_search(p, rule);
}

}  // namespace awc
