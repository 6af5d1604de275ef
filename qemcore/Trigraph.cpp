#include "qemcore/Trigraph.h"

#include <cstdint>

namespace QemCore {

namespace {

bool IsSeparator(unsigned char c)
{
    switch (c) {
    case '\r':
    case '\n':
    case '"':
    case '=':
    case ',':
    case ']':
    case ':':
    case '[':
        return true;
    default:
        return false;
    }
}

// p points at a backslash with left bytes (the backslash included) inside the
// given length. True when three octal digits follow: 0-3, 0-7, 0-7. A NUL is
// no digit, so nothing behind the input's end is ever read.
bool IsOctalEscape(const char* p, std::size_t left)
{
    return left >= 4 && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7';
}

bool NeedsEscape(const char* in, std::size_t i, std::size_t length)
{
    const unsigned char c = static_cast<unsigned char>(in[i]);
    return IsSeparator(c) || (c == '\\' && IsOctalEscape(in + i, length - i));
}

char* PutEscape(char* out, unsigned char c)
{
    out[0] = '\\';
    out[1] = static_cast<char>('0' + (c >> 6));
    out[2] = static_cast<char>('0' + ((c >> 3) & 7));
    out[3] = static_cast<char>('0' + (c & 7));
    return out + 4;
}

}  // namespace

bool ToTrigraph(char* out, std::size_t size, const char* in, std::size_t length)
{
    if (!out || size == 0)
        return false;
    std::size_t written = 0;
    if (!in && length) {
        out[0] = '\0';
        return false;
    }
    for (std::size_t i = 0; i < length && in[i]; ++i) {
        const bool escape = NeedsEscape(in, i, length);
        // written < size holds throughout, so the sum cannot overflow.
        if (written + (escape ? 4 : 1) + 1 > size) {
            out[written] = '\0';
            return false;
        }
        if (escape)
            PutEscape(out + written, static_cast<unsigned char>(in[i]));
        else
            out[written] = in[i];
        written += escape ? 4 : 1;
    }
    out[written] = '\0';
    return true;
}

bool ToTrigraph(std::string& out, const char* in, std::size_t length)
{
    if (!in && length)
        return false;
    if (length > (SIZE_MAX - 1) / 4)
        return false;
    // Count first, so that the result is built in one allocation of its exact size.
    std::size_t escaped = 0;
    std::size_t end = 0;
    for (; end < length && in[end]; ++end)
        escaped += NeedsEscape(in, end, length) ? 4 : 1;
    std::string result(escaped, '\0');
    char* w = result.data();
    for (std::size_t i = 0; i < end; ++i) {
        if (NeedsEscape(in, i, length))
            w = PutEscape(w, static_cast<unsigned char>(in[i]));
        else
            *w++ = in[i];
    }
    out.swap(result);
    return true;
}

bool ToTrigraph(std::string& out, const std::string& in)
{
    return ToTrigraph(out, in.data(), in.size());
}

namespace {

// Decodes into out, which has room for size (> 0) bytes, and NUL-terminates
// it. written receives the bytes written before the NUL; false when the text
// plus its NUL does not fit.
bool Decode(char* out, std::size_t size, const char* in, std::size_t length, std::size_t& written)
{
    written = 0;
    std::size_t i = 0;
    while (i < length && in[i]) {
        if (written + 2 > size) {
            out[written] = '\0';
            return false;
        }
        if (in[i] == '\\' && IsOctalEscape(in + i, length - i)) {
            out[written++] = static_cast<char>(((in[i + 1] - '0') << 6) | ((in[i + 2] - '0') << 3) | (in[i + 3] - '0'));
            i += 4;
        } else {
            out[written++] = in[i++];
        }
    }
    out[written] = '\0';
    return true;
}

}  // namespace

bool FromTrigraph(char* out, std::size_t size, const char* in, std::size_t length)
{
    if (!out || size == 0)
        return false;
    if (!in && length) {
        out[0] = '\0';
        return false;
    }
    std::size_t written = 0;
    return Decode(out, size, in, length, written);
}

bool FromTrigraph(std::string& out, const char* in, std::size_t length)
{
    if (!in && length)
        return false;
    // The input ends at its first NUL; the decoded text is never longer than
    // that, so end + 1 bytes always hold it.
    std::size_t end = 0;
    while (end < length && in[end])
        ++end;
    std::string result(end + 1, '\0');
    std::size_t written = 0;
    Decode(result.data(), result.size(), in, end, written);
    result.resize(std::char_traits<char>::length(result.data()));  // ends at the first decoded NUL
    out.swap(result);
    return true;
}

}  // namespace QemCore
