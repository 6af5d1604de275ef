// formatToBuffer: bounded printf-style formatting into a character buffer,
// for the core library and every layer above it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Formats at most size - 1 characters into buffer and always stores a NUL in
// the buffer's last byte. Returns the number of characters written, or -1
// when the text had to be cut (or nothing could be formatted).
inline int formatToBuffer(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

inline int formatToBuffer(char* buffer, std::size_t size, const char* format, ...)
{
    if (!buffer || size == 0 || !format)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    buffer[size - 1] = '\0';
    if (n < 0 || static_cast<std::size_t>(n) >= size)
        return -1;
    return n;
}
