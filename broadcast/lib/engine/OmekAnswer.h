// Readers of the short engine answers that the channel commands parse:
// "<key> <number>" lines of the query answers. Each reads only within the
// answer it is given (never behind its size or its NUL) and refuses a number
// that does not fit its type, so that a malformed or oversize answer gives a
// failed read, never a value taken from past its field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bc {

// The answer begins with key, then optional white space, then a decimal
// number (white space and a sign before its digits allowed) that fits 32
// bits; anything may follow. False when it does not, value unchanged.
bool ParseAnswerValue(const char* answer, std::size_t size, const char* key, std::int32_t& value);

}  // namespace bc
