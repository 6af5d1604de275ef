// Avid access settings read from clip option text, and the Interplay paths
// made of them: whatever the text holds, reading never fails badly, and
// settings written escaped read back unchanged.
#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AvidWebClient.h"
#include "omek/avid/OmekMxfAmtHelper.h"

#include <cstdint>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool unescape : {true, false}) {
        awc::AmtDrive drive;
        drive.FromOmekOption(text.c_str(), unescape);
        std::string options;
        if (drive.ToOmekOption(options, true)) {
            awc::AmtDrive back(options.c_str());
            Check(back.mGroupInterplay == drive.mGroupInterplay);
            Check(back.mPathIsis == drive.mPathIsis);
            Check(back.mPathAafProjects == drive.mPathAafProjects);
            Check(back.mUser == drive.mUser);
            Check(back.mPass == drive.mPass);
        }
        // Paths and URIs made of the text, without any service call.
        awc::MeetsAvidPathRestriction(text);
        awc::LastPathComponent(text);
        awc::IsMobIdText(text);
        awc::StripInterplayRoot(text);
        drive.mGroupInterplay = "WG";
        OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, text, false, nullptr);
        // A path that is neither a folder nor a mob id is looked up through
        // the web service: the text's own address could be any host, and a
        // fuzzer sends nothing off the machine (each such input would also
        // wait out the connect bound), so the client asks a closed loopback
        // port, which refuses at once.
        drive.mIpWebService = "127.0.0.1";
        drive.mPortWebService = 1;
        awc::AvidWebClientCore inert(drive);
        std::string uri, errors;
        inert.ResolveInterplayUri(uri, errors, text);
    }
    return 0;
}
