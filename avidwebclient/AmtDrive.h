// awc::AmtDrive: the Avid access settings (ISIS shared storage, an Interplay
// workgroup and its "Assets" web service), a plain value that every Avid
// component copies. It travels in clip option text under the "amt_" keys,
// builds the service address and the workgroup's root URI, and checks output
// paths and volumes.
#pragma once

#include "avidwebclient/AwcExport.h"

#include <cstdint>
#include <string>

namespace awc {

extern AWC_EXPORT const char* const pInterplayGroupTag;            // "amt_InterplayGroup"
extern AWC_EXPORT const char* const pInterplayISISPathTag;         // "amt_ISISPath"
extern AWC_EXPORT const char* const pInterplayAdressWebServiceTag; // "amt_AdressWebService"
extern AWC_EXPORT const char* const pInterplayLocalAafPathTag;     // "amt_LocalAafPath"
extern AWC_EXPORT const char* const pInterplayUserTag;             // "amt_InterplayUser"
extern AWC_EXPORT const char* const pInterplayPassTag;             // "amt_InterplayPass"

class AWC_EXPORT AmtDrive {
public:
    AmtDrive();
    // The defaults, then the settings of the option text (unescaped); a bad
    // escape leaves the later keys at their defaults.
    explicit AmtDrive(const char* options);

    std::string GetName() const { return mName; }
    std::string GetPathIsis() const { return mPathIsis; }
    std::string GetPathAafProjects() const { return mPathAafProjects; }
    std::string GetGroupInterplay() const { return mGroupInterplay; }
    std::string GetUser() const { return mUser; }
    std::string GetPass() const { return mPass; }

    // Valid: one of ISIS path, AAF path, workgroup, host, user is set.
    // Interplay: all five are set (the password does not count).
    bool IsValid() const;
    bool IsInterplay() const;

    // "http://" host ":" port "/services/Assets"
    std::string GetWebServiceUrl() const;
    // "interplay://" workgroup
    std::string GetInterplayRoot() const;

    // Appends the settings as "key=\"value\"" pairs to options (a ',' before
    // the first when options is not empty). With escape, values are written
    // in trigraph form. False and nothing appended for an invalid record, a
    // text longer than 16383 bytes, or, without escape, a value holding a
    // double quote (it would end the value and inject further keys).
    bool ToOmekOption(std::string& options, bool escape) const;
    // Reads the settings of the option text; a missing key leaves its field.
    // False (logged) when a value cannot be unescaped: the fields read before
    // stay set, the later keys are not read.
    bool FromOmekOption(const char* options, bool unescape);

    // Whether an output path exists, is writable or was created, in the
    // Interplay database (records with IsInterplay) or in the file system.
    // False when the service could neither list the folder nor make it;
    // what could not be found out stays false.
    bool CheckPath(bool* exists, bool* writable, bool* created, const std::string& path, bool create, bool isFolder,
                   bool isFile) const;
    // Free and used bytes of the volume of a folder (the ISIS path for an
    // Interplay record), or the size of a file as used bytes (0 for a file
    // that cannot be read). Always true.
    bool CheckVolume(std::uint64_t* freeBytes, std::uint64_t* usedBytes, const std::string& path, bool isFolder,
                     bool isFile) const;

    std::string mName;
    std::string mPathIsis;
    std::string mPathAafProjects;
    std::string mGroupInterplay;
    std::string mIpWebService;
    std::uint16_t mPortWebService = 80;
    std::string mUser;
    std::string mPass;
    bool mSoapMsgLogging = false;
};

// The path with '\' turned into '/' and one trailing '/' removed (both only
// for paths longer than one character), then the text after its last '/'.
AWC_EXPORT std::string LastPathComponent(const std::string& path);
// True when the file-system name of the volume holding path contains
// "AVIDFOS" in any letter case.
AWC_EXPORT bool IsOnIsisStorage(const std::string& path);
// True when the path (with '/' separators) holds the folders
// "Avid MediaFiles/MXF/", or ends in whole leading components of them
// (".../Avid MediaFiles" or ".../Avid MediaFiles/MXF").
AWC_EXPORT bool MeetsAvidPathRestriction(const std::string& path);

}  // namespace awc
