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
#include <memory>
#include <string>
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

// Ends the viewer `pid` whose waiter sets `ended`: SIGTERM, and SIGKILL when
// it has not ended after `grace`.
void EndViewer(int pid, const std::atomic<bool>& ended, std::chrono::milliseconds grace);

}  // namespace qemtest
