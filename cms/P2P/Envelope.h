// The wrapping of every message between content peers:
//
//   <cms version="0.3"><sender>ID</sender>DOCUMENT</cms>
//
// as UTF-8 without byte-order mark or terminating NUL, enciphered (Cipher.h).
// A UDP datagram carries one enciphered envelope as it is; over TCP each
// message is a frame: the number of enciphered bytes as 4 bytes
// little-endian, then the bytes.
#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace cms {
namespace P2P {

// The envelope text around a serialised message document (indentation 0).
// The sender's id is escaped for XML, so that an id holding '<' or '&' still
// makes a well-formed envelope.
QString envelopeText(const QString& senderId, const QString& messageText);

// envelopeText in UTF-8, enciphered into wire. False (wire empty) when the
// cipher fails (logged by the cipher).
bool buildEnvelope(const QString& senderId, const QString& messageText, std::vector<char>& wire);

// The text every envelope begins with.
extern const char kEnvelopeHead[];

// Whether the first bytes of a received message (a whole number of cipher
// blocks, at least enough for kEnvelopeHead) decipher to the envelope's
// head: a sender without the installation's key cannot make them so.
bool beginsWithEnvelope(const char* head, std::size_t size);

// The TCP frame of one enciphered message: its length as 4 bytes
// little-endian, then the bytes.
std::vector<char> frameMessage(const std::vector<char>& enciphered);

}  // namespace P2P
}  // namespace cms
