#include "testing/engine/demo/DemoViewer.h"

#include "broadcast/view/ViewConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <signal.h>

namespace qemtest {

std::string DemoArgument(int argc, char** argv, const char* name, const std::string& fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

bool DemoSettingsFolder(const char* prefix, const bc::ViewPreset& preset, std::string& folder, std::string& error)
{
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = std::string("no settings folder: ") + std::strerror(errno);
        return false;
    }
    folder = pattern;
    setenv("QEM_COMMON_APPDATA", (folder + "/common").c_str(), 1);
    setenv("QEM_USER_APPDATA", (folder + "/user").c_str(), 1);
    if (!bc::ViewPresetFile().Save(bc::ViewConfig::GetDefaultPresetPath(), preset)) {
        error = "the preset could not be written";
        return false;
    }
    return true;
}

std::vector<std::string> DemoInUseState(const std::string& channelName, const std::string& user,
                                        const std::string& clip)
{
    return {"state=InUse", "opmode=Playout,operation=Play", "sichannelname=\"" + channelName + "\"",
            "cousername=\"" + user + "\"", "clipname=\"" + clip + "\""};
}

WsddService DemoChannelService(int number, const std::string& channelName)
{
    WsddService service;
    char endpoint[64];
    std::snprintf(endpoint, sizeof endpoint, "urn:uuid:00000000-0000-4000-8000-%012d", number);
    service.endpoint = endpoint;
    service.types = StatusTypes({{"service_name", "OSTREL"},
                                 {"status_name", "active"},
                                 {"description_name", channelName},
                                 {"description_number", std::to_string(number)}},
                                {"tns:Server"});
    service.transportAddresses = "http://127.0.0.1:8011/ostrel/" + std::to_string(number);
    return service;
}

std::unique_ptr<TestEngine> DemoEngine(std::uint16_t port, const std::vector<std::string>& state,
                                       const std::vector<std::string>& packets)
{
    auto engine = std::make_unique<TestEngine>();
    if (!engine->StartTcp(port))
        return nullptr;
    engine->SetChannelState(state);
    engine->SetStreamAnswer("version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1");
    engine->SetStreamPackets(packets, TestEngine::StreamEnd::Loop, std::chrono::milliseconds(40));
    engine->SetRunningTimecode(25);
    return engine;
}

void EndViewer(int pid, const std::atomic<bool>& ended, std::chrono::milliseconds grace)
{
    if (ended)
        return;
    kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended)
        kill(pid, SIGKILL);
}

}  // namespace qemtest
