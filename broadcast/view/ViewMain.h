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
// else the event loop's result. Sets the memory policy first.
int viewMain(int argc, char** argv);

// The program's memory policy: every block of 128 KiB and more (pictures,
// stream and pool buffers, decoder frames) is mapped from the system on its
// own and given back when freed, at a fixed threshold. By default the
// allocator raises that threshold to the largest block freed so far and
// keeps freed blocks below it in its heaps, where the pictures of channels
// that came and went would stay resident for ever.
void setMemoryPolicy();

}  // namespace bc
