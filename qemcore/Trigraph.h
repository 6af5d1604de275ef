// Trigraph escaping of values that travel inside option strings.
//
// Escaped text writes each of CR, LF, '"', '=', ',', ']', ':' and '[' as a
// backslash and three octal digits of the byte ("\015", "\054", ...). A
// backslash that is itself followed by three octal digits of that form (first
// digit 0-3, then two digits 0-7) becomes "\134", so that decoding gives it
// back unchanged; every other byte is copied. Decoding turns each backslash
// followed by such three digits into the one byte of that value and copies
// everything else. Both directions stop at the first NUL byte of their input,
// even when the given length is longer. Escaped text is at most four times as
// long as its source.
//
// The coder is a pure function of its arguments: it keeps no state and does
// not log; its callers log their own line naming the failed operation.
#pragma once

#include <cstddef>
#include <string>

namespace QemCore {

// Escapes in[0..length) into out and NUL-terminates it. False when out is
// null or size is 0 (nothing written), when in is null with a length, or when
// the escaped text plus its NUL does not fit (out then holds the escapes that
// fitted, NUL-terminated). Never writes past out[size - 1].
bool ToTrigraph(char* out, std::size_t size, const char* in, std::size_t length);
// The same into a string, which is assigned only on success.
bool ToTrigraph(std::string& out, const char* in, std::size_t length);
bool ToTrigraph(std::string& out, const std::string& in);

// Decodes in[0..length) into out and NUL-terminates it; false as ToTrigraph.
// An escaped NUL ("\000") is written as a 0 byte.
bool FromTrigraph(char* out, std::size_t size, const char* in, std::size_t length);
// The same into a string, which is assigned only on success; the string ends
// at the first decoded NUL byte, as the text of the buffer form does.
bool FromTrigraph(std::string& out, const char* in, std::size_t length);

}  // namespace QemCore
