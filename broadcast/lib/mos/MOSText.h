// Small text services of the MOS device: its log module, the text of a raw
// MOS document, the path normaliser in text form and the limits of incoming
// identifiers and numbers.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <QByteArray>
#include <QDomElement>
#include <QString>

#include <cstdint>

namespace bc {

// One entry of the program log under the module "MOSInterface".
void MOSLog(int level, const QString& text);

// The document's text: UTF-16 of either order (with or without byte-order
// mark) or the encoding its declaration names, UTF-8 by default.
QString MOSDecodeText(const QByteArray& document);

// The text of the element's first child of that tag; empty when none.
QString MOSChildText(const QDomElement& element, const char* tag);
// A digest of the element and everything below it (names, attributes in
// the order of their names, texts and the tree's shape), not of how its
// document was written: the same command sent again, in another encoding
// or with its attributes in another order, has the same digest.
QByteArray MOSDigest(const QDomNode& node);
// Appends a child element holding the text (no text node for a null text)
// and returns it.
QDomElement MOSAppendText(QDomElement parent, const QString& tag, const QString& text);

// The path in generic form (vastrelon::normalizePath): backslashes become
// '/' but for the two that lead a network path; with trailingSlash a missing
// final '/' is added. An empty text stays empty.
QString normalizePathText(const QString& path, bool trailingSlash);

// The limits incoming running-order values are held to: identifiers of 1 to
// 128 characters, other texts of at most 128, numbers (frame positions and
// durations) from 0 to 4294967295.
constexpr int kMOSMaxText = 128;
constexpr std::int64_t kMOSMaxNumber = 4294967295LL;
bool IsValidMOSId(const QString& id);
bool IsValidMOSText(const QString& text);
// An empty text is 0; otherwise a decimal number within the limits. false
// (value 0) for anything else.
bool ReadMOSNumber(const QString& text, std::int64_t& value);

} // namespace bc
