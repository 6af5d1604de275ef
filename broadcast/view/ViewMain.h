// The start and end of the program view: the log file, the discovery
// client, the application object, the splash screen and the main window, in
// this order, then the event loop, and the shut-down in reverse.
#pragma once

namespace QemWsdd {
class WSDDClient;
}

namespace bc {

// Starts the WS-Discovery client on the local interface (Network.conf, else
// the first adapter, else "127.0.0.1"), port 3702, with the client
// repository as its observer. Null when the client reported an error while
// starting; a client whose thread starts late is returned all the same.
QemWsdd::WSDDClient* startWSDDClient();

// The program: 0 at once for an argument beginning with "-justinitshm",
// else the event loop's result.
int viewMain(int argc, char** argv);

}  // namespace bc
