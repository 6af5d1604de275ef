// What view_demo and view_soak share: their command line, a settings folder
// of their own with the preset the viewer starts with, a channel's test
// engine and its discovery service, and the end of the viewer they started.

#pragma once

#include "broadcast/view/ViewPreset.h"
#include "testing/engine/TestEngine.h"
#include "testing/wsdd/WsddAnnouncer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qemtest {

// The value after `name` on the command line, else `fallback`.
std::string DemoArgument(int argc, char** argv, const char* name, const std::string& fallback = std::string());

// A new folder /tmp/<prefix>-XXXXXX for the viewer's settings (the machine's
// settings stay as they are), set as the common and the user application
// data of this process and of the programs it starts, with `preset` saved as
// the default preset. False with `error` when either fails.
bool DemoSettingsFolder(const char* prefix, const bc::ViewPreset& preset, std::string& folder, std::string& error);

// The state lines of a channel in use, playing `clip` for `user`.
std::vector<std::string> DemoInUseState(const std::string& channelName, const std::string& user,
                                        const std::string& clip);

// The discovery service of channel `number` (1 ..) of the one server: its
// status names with the channel's name. Names without blanks: the status
// entries travel as blank-separated names in the discovery types.
WsddService DemoChannelService(int number, const std::string& channelName);

// A test engine on 127.0.0.1:`port` with the channel's `state`, streaming
// `packets` in a loop, a picture every 40 ms, with a running timecode at
// 25 fps; null when it cannot listen.
std::unique_ptr<TestEngine> DemoEngine(std::uint16_t port, const std::vector<std::string>& state,
                                       const std::vector<std::string>& packets);

// One channel of view_demo: its name (no blanks, see DemoChannelService),
// picture size and tone.
struct DemoChannel {
    const char* name;
    int width;
    int height;
    double toneHz;
};
// view_demo's four channels of four sizes.
const std::vector<DemoChannel>& DemoChannels();
// The pictures of a demo channel, looped: 50 (two seconds at 25 a second,
// one turn of the disc and one sweep of the bar).
constexpr int kDemoPictures = 50;

// The engines of view_demo's channels, channel i (0 ..) on 127.0.0.1 at
// port basePort + i + 1 (port 0: ports the system chooses), in use and
// streaming the moving picture of variant i with the channel's tone (MPEG-2
// with MPEG audio). So that the first pictures come at once, the engines
// start with the first run of 12 pictures (half a second) of every channel,
// made for all channels at the same time, each on a thread of its own, and
// stream it in a loop; the whole loop of kDemoPictures is made meanwhile,
// and the running streams take it up where their loop starts again.
class DemoEngines {
public:
    static constexpr int kFirstRun = 12;
    DemoEngines() = default;
    DemoEngines(const DemoEngines&) = delete;
    DemoEngines& operator=(const DemoEngines&) = delete;
    ~DemoEngines();

    // False with `error` when pictures cannot be made or an engine cannot
    // listen.
    bool Start(std::uint16_t basePort, std::string& error);
    const std::vector<std::unique_ptr<TestEngine>>& Engines() const { return mEngines; }
    // Every engine has the whole loop.
    bool Complete() const { return mComplete; }
    // Waits for the loops being made and stops the engines.
    void Stop();

private:
    std::vector<std::unique_ptr<TestEngine>> mEngines;
    std::thread mMaker;
    std::atomic<bool> mComplete{false};
};

// A box on the screen, in pixels.
struct DemoBox {
    int x, y, width, height;
};
// The filled regions of the pixels for which inside(x, y) holds on a screen
// of width x height: the boxes of the regions at least minWidth x minHeight
// that fill 8/10 of their box at least, in the order of their top left
// pixel (rows from the top). So the screen's tiles are found by the red
// square of the moving picture's ident block (its top left eighth).
std::vector<DemoBox> DemoFilledRegions(int width, int height, const std::function<bool(int, int)>& inside,
                                       int minWidth, int minHeight);
// The red of that square, as it shows on the screen.
inline bool DemoIsPatternRed(int red, int green, int blue)
{
    return red > 170 && green < 70 && blue < 70;
}

// Ends the viewer `pid` whose waiter sets `ended`: SIGTERM, and SIGKILL when
// it has not ended after `grace`.
void EndViewer(int pid, const std::atomic<bool>& ended, std::chrono::milliseconds grace);

}  // namespace qemtest
