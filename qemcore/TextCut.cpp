#include "qemcore/TextCut.h"

#include <algorithm>
#include <cstring>

namespace QemCore {

namespace {

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text (size bytes left),
// as the Unicode standard's table of well-formed byte sequences gives it;
// 0 when the bytes there begin none.
std::size_t SequenceLength(const unsigned char* text, std::size_t size)
{
    const unsigned char b = text[0];
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;  // no surrogate code points
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (size < n || text[1] < low || text[1] > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!IsContinuation(text[i]))
            return 0;
    return n;
}

}  // namespace

std::size_t Utf8CutLength(const char* text, std::size_t size, std::size_t maxBytes)
{
    if (!text || size <= maxBytes)
        return text ? size : 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // A sequence that runs over the cut begins at most three bytes before
    // it, and only continuation bytes stand between its first byte and the
    // cut.
    for (std::size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const std::size_t at = maxBytes - back;
        if (IsContinuation(bytes[at]))
            continue;
        const std::size_t n = SequenceLength(bytes + at, size - at);
        return n > back ? at : maxBytes;
    }
    return maxBytes;
}

std::size_t Utf16CutLength(const char16_t* text, std::size_t size, std::size_t maxUnits)
{
    if (!text || size <= maxUnits)
        return text ? size : 0;
    if (maxUnits > 0 && text[maxUnits - 1] >= 0xD800 && text[maxUnits - 1] <= 0xDBFF && text[maxUnits] >= 0xDC00 &&
        text[maxUnits] <= 0xDFFF)
        return maxUnits - 1;
    return maxUnits;
}

std::string CutUtf8(const std::string& text, std::size_t maxBytes)
{
    return text.substr(0, Utf8CutLength(text.data(), text.size(), maxBytes));
}

QString CutUtf16(const QString& text, int maxUnits)
{
    if (maxUnits < 0)
        maxUnits = 0;
    if (text.size() <= maxUnits)
        return text;
    const std::size_t n = Utf16CutLength(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<std::size_t>(text.size()), static_cast<std::size_t>(maxUnits));
    return text.left(static_cast<int>(n));
}

bool CopyUtf8Field(char* field, std::size_t fieldSize, const char* text, std::size_t size)
{
    if (!field || fieldSize == 0)
        return false;
    if (!text)
        size = 0;
    const std::size_t n = Utf8CutLength(text, size, fieldSize - 1);
    if (n > 0)
        std::memmove(field, text, n);
    std::memset(field + n, 0, fieldSize - n);
    return n == size;
}

bool CopyUtf8Field(char* field, std::size_t fieldSize, const char* text)
{
    return CopyUtf8Field(field, fieldSize, text, text ? std::strlen(text) : 0);
}

bool CopyUtf8Field(char* field, std::size_t fieldSize, const std::string& text)
{
    return CopyUtf8Field(field, fieldSize, text.data(), text.size());
}

}  // namespace QemCore
