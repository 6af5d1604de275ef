#include "qemcore/vastrelon/NetAddress.h"

#include "platform/os/Vsock.h"
#include "platform/qemlog/QemLog.h"

#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vastrelon {

namespace {

// atoi without its undefined behaviour: leading blanks, a sign and digits;
// values beyond the int range saturate.
long long ReadNumber(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        if (value <= INT_MAX)
            value = value * 10 + (*text - '0');
        ++text;
    }
    if (value > INT_MAX)
        value = INT_MAX;
    return negative ? -value : value;
}

}  // namespace

NetAddress::NetAddress(const std::string& text, std::uint16_t port, std::uint32_t vmciContextId)
{
    mPort = port;
    mVmciContextId = vmciContextId;
    mIsVmci = vmciContextId != 0;
    if (mIsVmci) {
        mVmciAddressFamily = static_cast<std::uint16_t>(queryVmciAddressFamily());
        return;
    }
    if (text.find(':') != std::string::npos)
        return;

    // The parts before each of the first three dots, then the rest after the
    // third dot (read up to a further dot).
    long long parts[4] = {};
    int count = 0;
    std::size_t start = 0;
    while (count < 3) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            break;
        parts[count++] = ReadNumber(text.substr(start, dot - start).c_str());
        start = dot + 1;
    }
    if (count == 3)
        parts[count++] = ReadNumber(text.c_str() + start);

    for (int i = 0; i < count; ++i) {
        if (parts[i] < 0 || parts[i] > 255) {
            QEM_LOG(QemCore::LogWarning, 0, "vastrelon", ("NetAddress: part out of range in address text \"" + text + "\"").c_str());
            return;
        }
    }
    for (int i = 0; i < count; ++i)
        mAddress[i] = static_cast<std::uint8_t>(parts[i]);
}

bool NetAddress::fromSockaddr(const sockaddr* address, int length)
{
    if (!address || length <= 0)
        return false;
    if (address->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in in;
        std::memcpy(&in, address, sizeof in);
        mIsIPv6 = false;
        std::memset(mAddress, 0, sizeof mAddress);
        std::memcpy(mAddress, &in.sin_addr, 4);
        mPort = ntohs(in.sin_port);
        return true;
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6;
        std::memcpy(&in6, address, sizeof in6);
        mIsIPv6 = true;
        std::memcpy(mAddress, &in6.sin6_addr, 16);
        mPort = ntohs(in6.sin6_port);
        return true;
    }
    return false;
}

std::string NetAddress::ToString() const
{
    if (mIsIPv6)
        return {};
    return std::to_string(mAddress[0]) + "." + std::to_string(mAddress[1]) + "." + std::to_string(mAddress[2]) + "." +
           std::to_string(mAddress[3]);
}

int queryVmciAddressFamily()
{
    return qemos::VsockAddressFamily();
}

}  // namespace vastrelon
