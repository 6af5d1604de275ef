// The socket transports of the engine client: TCP (OmekClientIoNet) and
// VMCI sockets between a virtual machine and its host (OmekClientIoVMCI).
// Both frame a message as a 4-byte big-endian length followed by that many
// bytes; raw reads and writes pass the bytes as they are.
#pragma once

#include "omek/client/OmekClientIo.h"
#include "qemcore/vastrelon/NetAddress.h"
#include "qemcore/vastrelon/Socket.h"

#include <cstdint>
#include <string>

class OmekClientIoNet : public OmekClientIo {
public:
    // A connect gives up after the connect time-out, else the receive
    // time-out, or after this many milliseconds while neither is set (the
    // client's default time-out); the reason is logged.
    enum : int { DefaultConnectTimeout = 10000 };

    // Connects to the address with the transport kind (or, Later, leaves the
    // connect to Reopen); delay = false turns TCP no-delay on (every message
    // leaves at once). label: who the transport serves, for its log lines.
    OmekClientIoNet(const vastrelon::NetAddress& address, int kind, bool delay, OmekConnect when = OmekConnect::Now,
                    const std::string& label = std::string());
    ~OmekClientIoNet() override;

    std::string Describe() override;
    bool Read(char* buffer, int size, int& length) override;
    bool Write(const char* data, int length) override;
    bool ReadRaw(char* buffer, int size, int& length) override;
    bool WriteRaw(const char* data, int length) override;
    void Close() override;
    bool Open() override;
    bool SetReceiveTimeout(int milliseconds) override;

protected:
    // For the VMCI transport: connects without setting socket options.
    OmekClientIoNet(const vastrelon::NetAddress& address, int kind, const char* className, OmekConnect when,
                    const std::string& label);

    vastrelon::Socket mSocket;
    vastrelon::NetAddress mAddress;
    int mKind = 0;

private:
    // Drops the body of a message too long for the caller's buffer, so that
    // the next read starts at the next message; closes the socket when the
    // body is too large to read past.
    void DropMessage(std::uint32_t length);
    // After a failed receive: whether it gave up at the receive time-out.
    void NoteTimeout(const char* operation);

    const char* mClassName;
    // TCP no-delay is set on every connection Open makes: !mDelay.
    bool mSetDelay = false;
    bool mDelay = false;
};

class OmekClientIoVMCI : public OmekClientIoNet {
public:
    // Logs the context id it starts with, then connects (or, Later, leaves
    // the connect to Reopen).
    OmekClientIoVMCI(const vastrelon::NetAddress& address, int kind, OmekConnect when = OmekConnect::Now,
                     const std::string& label = std::string());

    // "VMCI Host" while valid, else "<disconnected>".
    std::string Describe() override;

    // The configured VMCI context id of the process (0 at start), used when
    // an address gives none. Written while the configuration is read.
    static std::int32_t GetConfiguredContextId();
    static void SetConfiguredContextId(std::int32_t id);

    // The media-library configuration's "[VMCI]" section: a head line whose
    // first six characters are "[VMCI]", then lines holding VMX_FILE=<path of
    // the virtual machine's .vmx file>, whose "vmci0.id" entry gives the
    // configured context id.
    static bool ConfigSection(const char* pLine);
    static bool ConfigLine(const char* pLine);
};
