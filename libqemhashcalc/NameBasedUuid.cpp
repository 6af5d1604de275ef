/*
 * Turns a namespace UUID and a name into the text of a version-5 UUID. CreateNameBasedUuid lays
 * the namespace record out as 16 big-endian bytes, runs them and then the name through SHA-1, and
 * hands the digest to FormatUuid, which sets version and variant and prints the first 16 bytes. No
 * state is kept between calls.
 */
#include "libqemhashcalc/NameBasedUuid.h"

#include "platform/qemlog/QemLog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

namespace {

std::uint32_t Big32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t Big16(const unsigned char* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void LogFailure(const char* text, int line)
{
    QemCore::Log(QemCore::LogError, 0, "", text, __FILE__, line, "CreateNameBasedUuid");
}

}  // namespace

std::string FormatUuid(const unsigned char* digest, int version)
{
    const std::uint32_t timeLow = Big32(digest);
    const std::uint16_t timeMid = Big16(digest + 4);
    // The top four digest bits give way to the version: bytes 06 07 read as 0x0607, and version 3
    // makes that 0x3607.
    const std::uint16_t timeHi = static_cast<std::uint16_t>((Big16(digest + 6) & 0x0FFF) | ((version & 0xF) << 12));
    // The two top bits are forced to binary 10, the variant, so this byte lies between 0x80 and
    // 0xBF; 0x08 becomes 0x88.
    const unsigned clockSeqHi = (digest[8] & 0x3F) | 0x80;
    const unsigned clockSeqLow = digest[9];
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", timeLow, timeMid, timeHi,
                  clockSeqHi, clockSeqLow, digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

std::string CreateNameBasedUuid(const UuidRecord& nameSpace, const void* name, std::size_t length)
{
    // The namespace goes into the hash in network byte order.
    unsigned char net[16];
    net[0] = static_cast<unsigned char>(nameSpace.time_low >> 24);
    net[1] = static_cast<unsigned char>(nameSpace.time_low >> 16);
    net[2] = static_cast<unsigned char>(nameSpace.time_low >> 8);
    net[3] = static_cast<unsigned char>(nameSpace.time_low);
    net[4] = static_cast<unsigned char>(nameSpace.time_mid >> 8);
    net[5] = static_cast<unsigned char>(nameSpace.time_mid);
    net[6] = static_cast<unsigned char>(nameSpace.time_hi_and_version >> 8);
    net[7] = static_cast<unsigned char>(nameSpace.time_hi_and_version);
    net[8] = nameSpace.clock_seq_hi_and_reserved;
    net[9] = nameSpace.clock_seq_low;
    std::memcpy(net + 10, nameSpace.node, 6);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The namespace has to be hashed before the name. A zero length skips the name, so a null
    // pointer is accepted then; null with a positive length counts as a failure.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), net, sizeof net) != 1 ||
        (length > 0 && (!name || EVP_DigestUpdate(context.get(), name, length) != 1)) ||
        EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1 || digestLength != 20) {
        LogFailure("CreateNameBasedUuid - SHA-1 failed", __LINE__);
        return std::string();
    }
    return FormatUuid(digest, 5);
}
