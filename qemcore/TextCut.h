// Text cut to fit a field of so many bytes or UTF-16 units. A text longer
// than its field keeps its longest start that ends where a character ends:
// a UTF-8 sequence is kept whole or left out, and so is a surrogate pair of
// UTF-16, so that a cut text is still well formed when the whole one was.
// What a cut keeps is never reordered or changed; only code points count
// as characters here (a combining accent may stay behind without its
// letter's next mark).
#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace QemCore {

// The length in bytes of the longest start of text (size bytes) that holds
// at most maxBytes bytes and ends at a character boundary. Bytes that belong
// to no well-formed UTF-8 sequence count as one character each, so that a
// text that is not UTF-8 is cut where it would be cut byte by byte.
std::size_t Utf8CutLength(const char* text, std::size_t size, std::size_t maxBytes);

// The length in units of the longest start of text (size UTF-16 units) that
// holds at most maxUnits units and does not end between a high surrogate and
// the low surrogate behind it.
std::size_t Utf16CutLength(const char16_t* text, std::size_t size, std::size_t maxUnits);

// The text cut to at most maxBytes bytes (UTF-8) or maxUnits units
// (UTF-16) at a character boundary; a text that fits is given back whole.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);
QString CutUtf16(const QString& text, int maxUnits);

// Copies text (size bytes, or up to its terminating zero) into a
// zero-terminated field of fieldSize bytes: at most fieldSize - 1 bytes, cut
// at a character boundary, and zero bytes behind them to the field's end.
// False when the text had to be cut (or the field holds not even its
// terminator); the field is then still zero-terminated when it has a byte.
bool CopyUtf8Field(char* field, std::size_t fieldSize, const char* text, std::size_t size);
bool CopyUtf8Field(char* field, std::size_t fieldSize, const char* text);
bool CopyUtf8Field(char* field, std::size_t fieldSize, const std::string& text);

}  // namespace QemCore
