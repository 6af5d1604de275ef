#include "testing/engine/demo/DemoViewer.h"

#include "broadcast/view/ViewConfig.h"
#include "testing/engine/StreamPackets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>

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

const std::vector<DemoChannel>& DemoChannels()
{
    static const std::vector<DemoChannel> channels = {
        {"Studio-A", 720, 576, 440.0},
        {"Studio-B", 1280, 720, 660.0},
        {"Studio-C", 1920, 1080, 880.0},
        {"Newsroom", 352, 288, 1000.0},
    };
    return channels;
}

namespace {

// Runs make(i) for every channel i at the same time, each on a thread of its
// own; the first failure's text, empty when none.
std::string ForEveryChannel(const std::function<void(size_t)>& make)
{
    const size_t count = DemoChannels().size();
    std::vector<std::string> failures(count);
    std::vector<std::thread> makers;
    for (size_t i = 0; i < count; ++i)
        makers.emplace_back([&, i] {
            try {
                make(i);
            } catch (const std::exception& e) {
                failures[i] = "the pictures of channel " + std::to_string(i + 1) + " cannot be made: " + e.what();
            }
        });
    for (std::thread& maker : makers)
        maker.join();
    for (const std::string& failure : failures)
        if (!failure.empty())
            return failure;
    return std::string();
}

}  // namespace

DemoEngines::~DemoEngines()
{
    Stop();
}

bool DemoEngines::Start(std::uint16_t basePort, std::string& error)
{
    const std::vector<DemoChannel>& channels = DemoChannels();
    constexpr int fps = 25;
    std::vector<std::vector<EncodedPicture>> firstRun(channels.size());
    error = ForEveryChannel([&](size_t i) {
        firstRun[i] = EncodeMpeg2Moving(channels[i].width, channels[i].height, kFirstRun, static_cast<int>(i));
    });
    if (!error.empty())
        return false;
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::uint16_t port = basePort == 0 ? 0 : static_cast<std::uint16_t>(basePort + i + 1);
        auto engine =
            DemoEngine(port, DemoInUseState(channels[i].name, "demo", "/media/demo/test pattern"),
                       MpegPreviewPackets(firstRun[i], channels[i].width, channels[i].height, fps, channels[i].toneHz));
        if (!engine) {
            error = "the engine of channel " + std::to_string(i + 1) + " cannot listen";
            mEngines.clear();
            return false;
        }
        mEngines.push_back(std::move(engine));
    }
    // The rest of every loop, then the whole loop (with its tone made anew,
    // so that it runs on without a break) for the running streams.
    mMaker = std::thread([this, firstRun = std::move(firstRun)]() mutable {
        const std::vector<DemoChannel>& all = DemoChannels();
        const std::string failure = ForEveryChannel([&](size_t i) {
            std::vector<EncodedPicture> pictures = std::move(firstRun[i]);
            std::vector<EncodedPicture> rest = EncodeMpeg2Moving(all[i].width, all[i].height,
                                                                 kDemoPictures - kFirstRun, static_cast<int>(i), 12,
                                                                 2, kFirstRun);
            pictures.insert(pictures.end(), std::make_move_iterator(rest.begin()),
                            std::make_move_iterator(rest.end()));
            mEngines[i]->ReplaceStreamPackets(
                MpegPreviewPackets(pictures, all[i].width, all[i].height, fps, all[i].toneHz));
        });
        if (!failure.empty())
            std::fprintf(stderr, "view_demo: %s; the first %d pictures stay\n", failure.c_str(), kFirstRun);
        else
            mComplete = true;
    });
    return true;
}

void DemoEngines::Stop()
{
    if (mMaker.joinable())
        mMaker.join();
    mEngines.clear();
}

std::vector<DemoBox> DemoFilledRegions(int width, int height, const std::function<bool(int, int)>& inside,
                                       int minWidth, int minHeight)
{
    std::vector<char> seen(static_cast<size_t>(width) * height, 0);
    std::vector<DemoBox> found;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (seen[static_cast<size_t>(y) * width + x] || !inside(x, y))
                continue;
            int left = x, right = x, top = y, bottom = y;
            long area = 0;
            stack.assign(1, {x, y});
            seen[static_cast<size_t>(y) * width + x] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++area;
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
                const int next[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height)
                        continue;
                    char& mark = seen[static_cast<size_t>(n[1]) * width + n[0]];
                    if (!mark && inside(n[0], n[1])) {
                        mark = 1;
                        stack.push_back({n[0], n[1]});
                    }
                }
            }
            const int w = right - left + 1, h = bottom - top + 1;
            if (w >= minWidth && h >= minHeight && area >= static_cast<long>(w) * h * 8 / 10)
                found.push_back({left, top, w, h});
        }
    return found;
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
