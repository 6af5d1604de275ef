// UTF-8 to UTF-32 decoding for the texts that the burn-in draws glyph by
// glyph. Strict mode refuses every ill-formed sequence: over-long forms,
// surrogates, code points past U+10FFFF and lead bytes that cannot begin a
// sequence; lenient mode stores U+FFFD for a surrogate instead.
#pragma once

#include <cstdint>

enum qemml_utf8_result : int {
    QEMML_UTF8_OK = 0,
    QEMML_UTF8_SOURCE_EXHAUSTED = 1,  // the source ends inside a sequence
    QEMML_UTF8_TARGET_FULL = 2,
    QEMML_UTF8_ILLEGAL = 3,
};

// Converts from *source up to sourceEnd into *target up to targetEnd. Both
// cursors advance past what was converted and stop at the sequence that
// ended the conversion.
int qemml_utf8_to_utf32(const std::uint8_t** source, const std::uint8_t* sourceEnd, std::uint32_t** target,
                        std::uint32_t* targetEnd, int lenient);
// Whether the length bytes at sequence are one well-formed sequence.
bool qemml_utf8_legal(const std::uint8_t* sequence, int length);
