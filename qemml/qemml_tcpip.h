// Multi-device synchronisation over UDP broadcast. Several hosts run their
// boards in step: the master's sync thread asks its board for a block of
// synchronisation data once per pass and broadcasts it on the subnet of the
// configured IPv4 address; the slaves' sync threads receive the datagrams,
// check them and hand the block to their boards.
//
// Datagram (multi-byte fields most significant byte first):
// | offset | size     | content                                        |
// |--------|----------|------------------------------------------------|
// | 0      | 3        | FE ED 01 (magic and version)                    |
// | 3      | 1        | total length: 8 + payload length (8 to 255)     |
// | 4      | 4        | the master's configured IPv4 address            |
// | 8      | 0 to 247 | payload: the block of the master's board        |
//
// The role, address and port come from the controls 0xfc30012 to 0xfc32012
// (qemml_controls_vtr.cpp); the sync thread (TcpipThread, qemml_stages.h)
// runs the connection state machine of qemml_tcpip_step. Configuration and
// state are written under the path's sync lock, by the control thread and by
// the sync thread.
//
// On Linux a socket bound to a unicast address never hears broadcasts, so a
// slave binds to the port on any address and accepts a datagram only when
// its sender is the configured master address and bytes 4 to 7 name it.
#pragma once

#include "qemml/base/qemml_path.h"

#include <cstdint>

constexpr int QEMML_SYNC_HEADER = 8;
// The most payload bytes one datagram carries: the length byte tells at most
// 255 bytes in all.
constexpr int QEMML_SYNC_PAYLOAD = 247;
constexpr int QEMML_SYNC_RECEIVE = 512;

// Configures the path as master (master 1) or slave (master 0) with the
// stored address text and port and asks the sync thread to (re)connect.
void qemml_tcpip_configure(qemml_path* path, int master, const char* address, int port);
// The address of the host's interface whose subnet holds address (host
// order): with broadcast set, address with all host bits set; else the
// interface's own address. The address unchanged when no interface matches.
std::uint32_t qemml_tcpip_broadcastaddr(qemml_path* path, std::uint32_t address, int broadcast);
// Opens and binds the socket: 1 success, 0 failure (logged; an open socket
// stays for the state machine to close).
int qemml_tcpip_connect(qemml_path* path);
void qemml_tcpip_disconnect(qemml_path* path);
// Waits at most 50 ms for the socket and sends (master) or receives (slave)
// one datagram: 1 go on, 0 the socket failed.
int qemml_tcpip_checksocket(qemml_path* path);
void qemml_tcpip_multidevice_master(qemml_path* path);
void qemml_tcpip_multidevice_read(qemml_path* path);
// One pass of the state machine; returns the milliseconds to sleep (0 none).
int qemml_tcpip_step(qemml_path* path, int running);

// Checks a received datagram of count bytes against the receiver's
// configured address (host order): the payload length (0 to 247) when the
// magic, version, length byte and address are right, else -1.
int qemml_tcpip_checkdatagram(const std::uint8_t* data, int count, std::uint32_t configured);
// Fills the 8 header bytes in front of payload bytes of the master's block.
void qemml_tcpip_header(std::uint8_t* datagram, int payload, std::uint32_t configured);
