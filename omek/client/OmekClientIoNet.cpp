/*
 * Carries messages over a TCP or VMCI socket, each one as a four-byte length followed by its
 * bytes, while the raw calls pass bytes without a length. Read takes the length first and then
 * either fills the caller's buffer or has DropMessage read past the message, so that the stream
 * stays at a message start. Failed receives go through NoteTimeout, which sets the flag that
 * OmekConnectionError reads. The last part handles the VMCI settings: ConfigLine takes the context
 * id from a virtual machine's configuration file and stores it for the whole process, where the
 * address parser picks it up.
 */
#include "omek/client/OmekClientIoNet.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cerrno>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#define NET_PATH "vrel/omek/omek_client_io: "

namespace {

// A message too long for the caller is read past up to this size; a longer
// one closes the connection.
const std::uint32_t kMaxDrop = 64u << 20;

// Shared by the whole process; atomic, so it can be set and read from different threads.
std::atomic<std::int32_t> gConfiguredContextId{0};

// Messages up to this size (with their length) are sent in one piece.
const int kCombinedWrite = 16384;

}  // namespace

OmekClientIoNet::OmekClientIoNet(const vastrelon::NetAddress& address, int kind, bool delay, OmekConnect when,
                                 const std::string& label)
    : mAddress(address), mKind(kind), mClassName("OmekClientIoNet"), mSetDelay(true), mDelay(delay)
{
    mShm = false;
    SetLabel(label);
    // A virtual call made during construction reaches this class's Open, not an override in a
    // derived class.
    mValid = when == OmekConnect::Now && Open();
}

OmekClientIoNet::OmekClientIoNet(const vastrelon::NetAddress& address, int kind, const char* className,
                                 OmekConnect when, const std::string& label)
    : mAddress(address), mKind(kind), mClassName(className)
{
    mShm = false;
    SetLabel(label);
    mValid = when == OmekConnect::Now && Open();
}

OmekClientIoNet::~OmekClientIoNet()
{
    if (mSocket.isConnected())
        mSocket.close();
}

std::string OmekClientIoNet::Describe()
{
    vastrelon::NetAddress local;
    // The text is the local end of the connection, not the engine's address.
    if (!mSocket.isConnected() || !mSocket.getLocalAddress(local))
        return "<disconnected>";
    return local.ToString();
}

bool OmekClientIoNet::Open()
{
    if (mSocket.isConnected())
        mSocket.close();
    // A peer that never answers holds the connect no longer than the
    // owner's connect time-out or the client's receive time-out, not the
    // system's (minutes).
    const int timeout = GetConnectTimeout() > 0   ? GetConnectTimeout()
                        : GetReceiveTimeout() > 0 ? GetReceiveTimeout()
                                                  : DefaultConnectTimeout;
    mSocket.setConnectTimeout(timeout);
    if (!mSocket.connect(mAddress, mKind)) {
        const int error = mSocket.connectError();
        // A failed connect must not leave 0 here, since OpenError uses 0 for success; ENOTCONN
        // stands in when the socket names no error.
        mOpenError = error != 0 ? error : ENOTCONN;
        if (error == ETIMEDOUT)
            LogLineF(__LINE__, NET_PATH "%s::Open - no connection to %s:%u within the time-out (%d ms)",
                               mClassName, mAddress.ToString().c_str(), static_cast<unsigned>(mAddress.Port()),
                               timeout);
        else
            LogLineF(__LINE__, NET_PATH "%s::Open - no connection to %s:%u: %s",
                               mClassName, mAddress.ToString().c_str(), static_cast<unsigned>(mAddress.Port()),
                               std::strerror(error));
        return false;
    }
    mOpenError = 0;
    // Applied after each successful connect, and only to TCP: the constructor that derived
    // transports use takes no delay setting.
    if (mSetDelay && mKind == vastrelon::TransportTcp)
        mSocket.setDelay(mDelay);
    return true;
}

void OmekClientIoNet::Close()
{
    // The socket shuts down at once (waking a receive blocked on another
    // thread, which then finds the connection closed by its owner) and
    // releases its descriptor when that receive has left it.
    MarkClosed();
    mSocket.close();
    mValid = false;
}

bool OmekClientIoNet::SetReceiveTimeout(int milliseconds)
{
    OmekClientIo::SetReceiveTimeout(milliseconds);
    // A refusal by the socket counts as a failure only while connected; the base class has already
    // kept the value.
    return mSocket.setReceiveTimeout(GetReceiveTimeout()) || !mSocket.isConnected();
}

void OmekClientIoNet::NoteTimeout(const char* operation)
{
    // The socket is asked about the receive that just failed, so this has to run before the socket
    // is used again.
    if (mSocket.timedOut()) {
        mTimedOut = true;
        LogLineF(__LINE__, NET_PATH "%s::%s - no data within the receive time-out (%d ms)",
                           mClassName, operation, GetReceiveTimeout());
    }
}

void OmekClientIoNet::DropMessage(std::uint32_t length)
{
    // Above 64 MiB the socket is closed instead of read; Read then finds it disconnected and
    // reports length -1.
    if (length > kMaxDrop) {
        mSocket.close();
        return;
    }
    // The end of every piece is kept, so that the message's last bytes are
    // known once it has been read.
    char scratch[16384];
    std::string tail;
    while (length > 0) {
        const int n = static_cast<int>(std::min<std::uint32_t>(length, sizeof scratch));
        // The tail stays empty in this case, as Read cleared it before.
        if (!mSocket.receiveBlock(scratch, n))
            return;  // the socket closed itself
        length -= static_cast<std::uint32_t>(n);
        // Keeping only the last piece's end would lose bytes when that piece is short. For 16390
        // bytes the pieces are 16384 and 6, the tail collects 16 + 6 = 22, and KeepDroppedTail
        // takes the last 16: 10 from the first piece and 6 from the second.
        const int keep = std::min<int>(n, DroppedTailSize);
        tail.append(scratch + n - keep, static_cast<size_t>(keep));
    }
    KeepDroppedTail(tail.data(), tail.size());
}

bool OmekClientIoNet::Read(char* buffer, int size, int& length)
{
    if (!buffer || size <= 0) {
        LogLineF(__LINE__, NET_PATH "%s::Read - !pBuffer || allocated <= 0", mClassName);
        length = 0;
        return false;
    }
    if (!mSocket.isConnected()) {
        LogIoFailureF(__LINE__, NET_PATH "%s::Read - !mSocket.isConnected()", mClassName);
        length = -1;
        return false;
    }
    mDroppedTail.clear();
    mTimedOut = false;
    std::uint32_t messageLength = 0;
    // The length comes first; without it nobody knows where the next message starts.
    if (!mSocket.receiveValue(messageLength)) {
        NoteTimeout("Read");
        LogIoFailureF(__LINE__, NET_PATH "%s::Read - !mSocket.receiveValue( size )", mClassName);
        length = -1;
        return false;
    }
    // Compared unsigned, so a length beyond the int range also lands here and the casts to int
    // below cannot overflow.
    if (messageLength > static_cast<std::uint32_t>(size)) {
        LogLineF(__LINE__, NET_PATH "%s::Read - size > allocated", mClassName);
        DropMessage(messageLength);
        // 0 tells the caller that the message was dropped and the next Read can go on; -1 that the
        // connection was lost while dropping it.
        length = mSocket.isConnected() ? 0 : -1;
        return false;
    }
    // A message of length 0 is valid on a socket: nothing more is received, and Read succeeds with
    // length 0.
    if (messageLength > 0 && !mSocket.receiveBlock(buffer, static_cast<int>(messageLength))) {
        NoteTimeout("Read");
        LogIoFailureF(__LINE__, NET_PATH "%s::Read - !mSocket.receiveBlock", mClassName);
        length = -1;
        return false;
    }
    length = static_cast<int>(messageLength);
    return true;
}

bool OmekClientIoNet::Write(const char* data, int length)
{
    if (!data || length <= 0) {
        LogLineF(__LINE__, NET_PATH "%s::Write - !pBuffer || allocated <= 0", mClassName);
        return false;
    }
    if (!mSocket.isConnected()) {
        LogIoFailureF(__LINE__, NET_PATH "%s::Write - !mSocket.isConnected()", mClassName);
        return false;
    }
    // The four length bytes count towards the 16384, so up to 16380 bytes of text go out in one
    // piece; 16381 take the two sends below.
    if (length <= kCombinedWrite - 4) {
        // Length and text leave in one send: a request is one segment on the
        // wire, which halves the round trip of a command on a no-delay socket.
        char message[kCombinedWrite];
        // The length travels in network byte order, whatever the order of this machine.
        const std::uint32_t networkLength = htonl(static_cast<std::uint32_t>(length));
        std::memcpy(message, &networkLength, 4);
        std::memcpy(message + 4, data, static_cast<size_t>(length));
        if (!mSocket.send(message, length + 4)) {
            LogIoFailureF(__LINE__, NET_PATH "%s::Write - !mSocket.send", mClassName);
            return false;
        }
        return true;
    }
    // The two sends have to give the receiver the same layout as the combined form, length and
    // then text. The text is not copied here.
    if (!mSocket.send(static_cast<std::uint32_t>(length))) {
        LogIoFailureF(__LINE__, NET_PATH "%s::Write - !mSocket.send( allocated )", mClassName);
        return false;
    }
    if (!mSocket.send(data, length)) {
        LogIoFailureF(__LINE__, NET_PATH "%s::Write - !mSocket.send", mClassName);
        return false;
    }
    return true;
}

bool OmekClientIoNet::ReadRaw(char* buffer, int size, int& length)
{
    length = 0;
    if (!buffer || size <= 0) {
        LogLineF(__LINE__, NET_PATH "%s::ReadRaw - !pBuffer || allocated <= 0", mClassName);
        return false;
    }
    mTimedOut = false;
    // One receive may deliver fewer bytes than size; ReadRawBlock repeats the call until its count
    // is reached. On failure length holds the socket's result, 0 or less.
    length = mSocket.receive(buffer, size);
    if (length <= 0) {
        NoteTimeout("ReadRaw");
        LogIoFailureF(__LINE__, NET_PATH "%s::ReadRaw - mSocket.receive() failed", mClassName);
        return false;
    }
    return true;
}

bool OmekClientIoNet::WriteRaw(const char* data, int length)
{
    if (!data || length <= 0) {
        LogLineF(__LINE__, NET_PATH "%s::WriteRaw - !pBuffer || allocated <= 0", mClassName);
        return false;
    }
    // No length goes ahead of these bytes, so the receiver has to know their number in some other
    // way.
    if (!mSocket.send(data, length)) {
        LogIoFailureF(__LINE__, NET_PATH "%s::WriteRaw - !mSocket.send", mClassName);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
namespace {

// Returns its argument so that it can sit in the constructor's initialiser list: the line is then
// logged before the base class starts to connect, which the constructor's body would be too late
// for.
const vastrelon::NetAddress& LogStart(const vastrelon::NetAddress& address)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       NET_PATH "OmekClientIoVMCI::OmekClientIoVM() Starting OmekClientIoVMCI with VMCI Id '%u'",
                       address.VmciContextId());
    return address;
}

}  // namespace

OmekClientIoVMCI::OmekClientIoVMCI(const vastrelon::NetAddress& address, int kind, OmekConnect when,
                                   const std::string& label)
    : OmekClientIoNet(LogStart(address), kind, "OmekClientIoVMCI", when, label)
{
}

std::string OmekClientIoVMCI::Describe()
{
    return mValid ? "VMCI Host" : "<disconnected>";
}

std::int32_t OmekClientIoVMCI::GetConfiguredContextId()
{
    return gConfiguredContextId;
}

void OmekClientIoVMCI::SetConfiguredContextId(std::int32_t id)
{
    // Takes effect for addresses parsed from now on; transports already made keep the id in their
    // address.
    gConfiguredContextId = id;
}

bool OmekClientIoVMCI::ConfigSection(const char* pLine)
{
    if (!pLine) {
        GlobalOmekLog.Log(OmekLogError, -1, NET_PATH "OmekClientIoVMCI::ConfigSection - !pLine");
        return false;
    }
    // Only the first six characters count, and letter case matters: "[VMCI] x" is claimed,
    // "[vmci]" is not.
    return std::strncmp(pLine, "[VMCI]", 6) == 0;
}

// False means the line was refused: it is null, has another option, or leads to an id without
// digits. A missing file or a file without an id is logged but still gives true, and the context
// id stays as it was.
bool OmekClientIoVMCI::ConfigLine(const char* pLine)
{
    if (!pLine) {
        GlobalOmekLog.Log(OmekLogError, -1, NET_PATH "OmekClientIoVMCI::ConfigLine - !pLine");
        return false;
    }
    char path[4096];
    if (!OmekOption("VMX_FILE", path, sizeof path, pLine)) {
        GlobalOmekLog.Log(OmekLogError, -1, NET_PATH "OmekClientIoVMCI::ConfigLine - unsupported configuration");
        return false;
    }
    // Only a regular file is read: a device or a FIFO named here would hold
    // the start-up of the library.
    std::error_code error;
    // The overload with an error code does not throw: a path that cannot be examined simply counts
    // as not regular.
    const bool regular = std::filesystem::is_regular_file(path, error);
    std::ifstream file;
    if (regular)
        file.open(path);
    if (!regular || !file) {
        GlobalOmekLog.Logf(OmekLogError, -1,
                           NET_PATH "OmekClientIoVMCI::ConfigLine(): could not find virtual machine configuration "
                                    "file %s",
                           path);
        return true;
    }
    const std::string key = "vmci0.id";
    std::string line;
    while (std::getline(file, line)) {
        // getline leaves the carriage return of files with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The key has to open the line, with at least two more characters behind it: a separator
        // and one character of value.
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() + 1)
            continue;
        // Skips one character after the key, whatever it is. For vmci0.id = "1234" the text is
        // then = "1234", the loop strips it to 1234" and the next step removes the closing quote.
        std::string text = line.substr(key.size() + 1);
        // One character is always left, so text[0] and back() stay valid; an empty pair of quotes
        // ends as a single quote, which has no digits and is refused below.
        while (text.size() >= 2 && (text[0] == '=' || text[0] == ' ' || text[0] == '"'))
            text.erase(0, 1);
        if (text.size() > 1 && text.back() == '"')
            text.pop_back();
        // Runs after the quote is gone, so spaces inside the closing quote go too.
        while (text.size() >= 2 && text.back() == ' ')
            text.pop_back();
        char* end = nullptr;
        const long id = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str()) {
            GlobalOmekLog.Logf(OmekLogError, -1,
                               NET_PATH "OmekClientIoVMCI::ConfigLine(): invalid line for VMCI_ID, line: '%s' "
                                        "str_vmci_id: '%s'",
                               line.c_str(), text.c_str());
            return false;
        }
        // A negative id is kept as it is: -2 is stored as -2, and the address parser's cast to
        // unsigned makes it 4294967294. The first entry with digits ends the search.
        SetConfiguredContextId(static_cast<std::int32_t>(id));
        GlobalOmekLog.Logf(OmekLogError, -1, NET_PATH "OmekClientIoVMCI::ConfigLine(): Read VMCI_ID %s", text.c_str());
        return true;
    }
    GlobalOmekLog.Logf(OmekLogError, -1, NET_PATH "Could not find VMCI Id %s entry in VM config %s", key.c_str(), path);
    return true;
}
