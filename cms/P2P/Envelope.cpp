/*
 * Wraps a message document with its sender's id, enciphers it and, for TCP, puts the length in
 * front. For received data, the first cipher blocks alone tell whether they decipher to an
 * envelope.
 */
#include "cms/P2P/Envelope.h"

#include "cms/P2P/Cipher.h"

#include <cstdint>
#include <cstring>

namespace cms {
namespace P2P {

const char kEnvelopeHead[] = "<cms version=\"0.3\"><sender>";

// Only the id is escaped; messageText goes in as it is and must already be markup.
QString envelopeText(const QString& senderId, const QString& messageText)
{
    return QLatin1String(kEnvelopeHead) + senderId.toHtmlEscaped() + QLatin1String("</sender>") + messageText +
           QLatin1String("</cms>");
}

bool beginsWithEnvelope(const char* head, std::size_t size)
{
    constexpr std::size_t headLength = sizeof kEnvelopeHead - 1;
    unsigned char plain[64];
    // Rounds up to whole 8-byte blocks: the head's 27 characters give 34 / 8 * 8 = 32, which fits
    // plain. The last 5 deciphered bytes lie behind the head and are not compared.
    const std::size_t blocks = (headLength + 7) / 8 * 8;
    if (size < blocks)
        return false;
    return decipherHead(head, blocks, plain) && std::memcmp(plain, kEnvelopeHead, headLength) == 0;
}

bool buildEnvelope(const QString& senderId, const QString& messageText, std::vector<char>& wire)
{
    return encipherMessage(envelopeText(senderId, messageText).toUtf8(), wire);
}

std::vector<char> frameMessage(const std::vector<char>& enciphered)
{
    const auto length = static_cast<std::uint32_t>(enciphered.size());
    std::vector<char> frame;
    frame.reserve(enciphered.size() + 4);
    // Lowest byte first on any machine: 300 becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    frame.insert(frame.end(), enciphered.begin(), enciphered.end());
    return frame;
}

}  // namespace P2P
}  // namespace cms
