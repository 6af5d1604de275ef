// OmekCreateContext: what the clip factory hands to every create function
// of the format registry. A create function returns the clip proxy
// (NewAvatar) instead of its own class when useProxy is set, so that the
// clip runs out of process.
#pragma once

#include <string>

class OmekIo;

class OmekCreateContext {
public:
    // Empty context: no proxy, no options.
    OmekCreateContext() = default;
    // From a clip's file name and options: "use_avatar", "avatar_type" and a
    // ":Avatar<n>:" file-name prefix.
    OmekCreateContext(const char* fileName, const char* options);

    // A new clip proxy made with (proxyType, proxyIndex), or null.
    OmekIo* NewAvatar() const;

    int proxyRequest = 0;  // option "use_avatar"
    int proxyIndex = 0;    // n of a ":Avatar<n>:" file-name prefix
    std::string options;
    bool useProxy = false;  // proxyRequest > 0
    int proxyType = 0;      // option "avatar_type"
};
