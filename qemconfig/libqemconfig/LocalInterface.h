// The local network interface that the programs announce on the network and
// bind to: the one configured in Network.conf, else the machine's first.
#pragma once

#include <QString>

namespace QemConfig {

// With Network.conf (configuration folder, no product sub-folder) present:
// its Interface/IP and Interface/MAC choose among the machine's interfaces
// (an address and MAC that match none give "127.0.0.1"); address receives
// the chosen address and mac the text form of that interface's MAC
// (00:00:00:00:00:00 when no interface has the address); true.
// Without the file and with fallback set: the first interface of the machine
// when there is one; true.
// Otherwise false, outputs unchanged.
bool GetLocalInterface(QString& address, QString& mac, bool fallback);

}  // namespace QemConfig
