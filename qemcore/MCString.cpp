/*
 * Implements a zero-terminated byte string held either in its owner's buffer or in a heap block of
 * its own; once a heap block exists, it is the one in use. Assign stays in the current buffer
 * while the text fits, whereas Reserve, and with it Append, works on the heap only. These methods
 * keep mLength and the terminator in step. Operations that derive a text, such as Mid or Arg,
 * return a new string and leave this one unchanged.
 */
#include "qemcore/MCString.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Widths beyond this are cut: nothing formats a number that wide on purpose.
constexpr int MaxFieldWidth = 1024;

}  // namespace

std::size_t MCStringLowLevel::TextLength(const char* text)
{
    return text ? std::strlen(text) : 0;
}

int MCStringLowLevel::FormatNumber(char* out, std::size_t size, std::int64_t value, int fieldWidth, int radix,
                                   char fill)
{
    // The format is built from checked parts only, never from the caller's
    // characters themselves.
    const bool left = fieldWidth < 0;
    // Widened before the sign is turned, because negating INT_MIN would overflow an int.
    long long width = left ? -static_cast<long long>(fieldWidth) : fieldWidth;
    if (width > MaxFieldWidth)
        width = MaxFieldWidth;
    char format[32] = "%";
    // A left-aligned number is padded with blanks whatever the fill, since printf ignores the 0
    // flag next to "-".
    if (left)
        std::strcat(format, "-");
    else if (fill == '0' && width > 0)
        std::strcat(format, "0");
    // Width 8, fill '0' and radix 16 build "%08llx".
    if (width > 0)
        std::snprintf(format + std::strlen(format), 16, "%lld", width);
    std::strcat(format, radix == 8 ? "llo" : radix == 16 ? "llx" : "lld");
    // These conversions take unsigned values, so -1 in radix 16 comes out as sixteen "f".
    if (radix == 8 || radix == 16)
        return std::snprintf(out, size, format, static_cast<unsigned long long>(value));
    return std::snprintf(out, size, format, static_cast<long long>(value));
}

MCStringCore::MCStringCore(char* buffer, std::size_t size) : mpExternal(buffer), mExternalCapacity(buffer ? size : 0)
{
    if (mpExternal && mExternalCapacity > 0)
        mpExternal[0] = '\0';
    else
        mpExternal = nullptr;  // a buffer without room cannot even hold the terminator
}

MCStringCore::MCStringCore(const MCStringCore& other)
{
    // The new object has no buffer yet, so a non-empty text goes to the heap and an empty one
    // leaves Data() null. The other string's external buffer is never shared.
    Assign(other.Data());
}

MCStringCore& MCStringCore::operator=(const MCStringCore& other)
{
    if (this != &other)
        Assign(other.Data());
    return *this;
}

MCStringCore::~MCStringCore()
{
    FreeHeap();
}

// Leaves mLength as it is; Reserve and Assign set it right afterwards.
void MCStringCore::FreeHeap()
{
    delete[] mpHeap;
    mpHeap = nullptr;
    mHeapCapacity = 0;
}

char* MCStringCore::Reserve(std::size_t length)
{
    // The capacity includes the terminator, hence ">" and not ">=". A block that is large enough
    // comes back as it is, with its text uncut.
    if (mpHeap && mHeapCapacity > length)
        return mpHeap;
    char* buffer = new char[length + 1];
    const std::size_t kept = mLength < length ? mLength : length;
    // Must happen before FreeHeap, as Data() may point into the old block. The check also keeps a
    // null Data() away from memcpy.
    if (kept > 0)
        std::memcpy(buffer, Data(), kept);
    buffer[kept] = '\0';
    FreeHeap();
    mpHeap = buffer;
    mHeapCapacity = length + 1;
    mLength = kept;
    return mpHeap;
}

char* MCStringCore::Assign(const char* text)
{
    const std::size_t length = MCStringLowLevel::TextLength(text);
    if (length == 0) {
        FreeHeap();  // back to the owner's buffer, if any
        mLength = 0;
        if (mpExternal)
            mpExternal[0] = '\0';
        return mpExternal;
    }
    const char* current = Data();
    const std::size_t capacity = mpHeap ? mHeapCapacity : mExternalCapacity;
    if (current && length < capacity) {
        char* buffer = mpHeap ? mpHeap : mpExternal;
        std::memmove(buffer, text, length);  // the text may be part of this string
        buffer[length] = '\0';
        mLength = length;
        return buffer;
    }
    // The new buffer replaces the one the text may point into: copy it first.
    const std::string copy(text, length);
    // With the length at 0, Reserve does not carry over the old text, which is replaced anyway.
    mLength = 0;
    char* buffer = Reserve(length);
    std::memcpy(buffer, copy.data(), length);
    buffer[length] = '\0';
    mLength = length;
    return buffer;
}

// Since this goes through Reserve, the text moves to the heap even when the external buffer still
// has room.
void MCStringCore::Append(const MCStringCore& other)
{
    const std::string tail(other.CStr(), other.mLength);  // other may be this string
    const std::size_t total = mLength + tail.size();
    char* buffer = Reserve(total);
    std::memcpy(buffer + mLength, tail.data(), tail.size());
    buffer[total] = '\0';
    mLength = total;
}

bool MCStringCore::Equals(const char* text) const
{
    const char* own = Data();
    if (!own || !text)
        return own == text;
    return std::strcmp(own, text) == 0;
}

MCString MCStringCore::Left(std::int64_t n) const
{
    if (n <= 0)
        return MCString("");
    // Compared in 64 bits before narrowing, so a huge n is cut to the text length.
    const std::size_t count = static_cast<std::uint64_t>(n) < mLength ? static_cast<std::size_t>(n) : mLength;
    return MCString(std::string(CStr(), count).c_str());
}

MCString MCStringCore::Right(std::int64_t n) const
{
    if (n <= 0)
        return MCString("");
    if (static_cast<std::uint64_t>(n) >= mLength)
        return MCString(*this);
    return MCString(CStr() + mLength - static_cast<std::size_t>(n));
}

MCString MCStringCore::Mid(std::int64_t position, std::int64_t n) const
{
    if (position < 0 || n <= 0 || static_cast<std::uint64_t>(position) >= mLength)
        return MCString("");
    // The check above guarantees at least one character here, so the subtraction cannot wrap.
    // Mid(4, 10) of "abcdef" gives rest 2 and returns "ef".
    const std::size_t rest = mLength - static_cast<std::size_t>(position);
    const std::size_t count = static_cast<std::uint64_t>(n) < rest ? static_cast<std::size_t>(n) : rest;
    return MCString(std::string(CStr() + position, count).c_str());
}

std::int64_t MCStringCore::IndexOf(const char* pattern, std::int64_t from) const
{
    // The bound on from keeps the search inside the text; an empty pattern has to be caught here
    // because strstr would find it at once.
    if (mLength == 0 || MCStringLowLevel::TextLength(pattern) == 0 || from < 0 ||
        static_cast<std::uint64_t>(from) >= mLength)
        return -1;
    const char* text = CStr();
    const char* found = std::strstr(text + from, pattern);
    return found ? found - text : -1;
}

std::int64_t MCStringCore::ToInt64(bool* ok, int radix) const
{
    if (ok)
        *ok = false;
    if (mLength == 0 || radix < 2 || radix > 36)
        return 0;
    const char* text = CStr();
    char* end = nullptr;
    // strtoll reports overflow through errno but never clears it, so an older ERANGE would reject
    // a valid number.
    errno = 0;
    const long long value = std::strtoll(text, &end, radix);
    // Leading blanks and a sign are accepted by strtoll, trailing blanks are not: " 42" gives 42,
    // "42 " fails.
    if (end == text || *end != '\0' || errno == ERANGE)
        return 0;
    if (ok)
        *ok = true;
    return value;
}

// Replaces one placeholder per call, so chained Arg calls fill them in ascending order. An
// inserted value is searched by the next call too: a "%1" inside it is replaced before a "%2"
// further on.
MCString MCStringCore::Substitute(const char* value, std::size_t valueLength) const
{
    const char* text = CStr();
    // A best equal to mLength means that nothing was found yet. In "%2-%1" it goes from 0 to 3,
    // where the lower digit stands.
    std::size_t best = mLength;
    for (std::size_t i = 0; i + 1 < mLength; ++i)
        if (text[i] == '%' && text[i + 1] >= '0' && text[i + 1] <= '9' &&
            (best == mLength || text[i + 1] < text[best + 1]))
            best = i;
    if (best == mLength)
        return MCString(*this);
    std::string result(text, best);
    result.append(value, valueLength);
    // Skips "%" and exactly one digit, so "%12" is placeholder 1 followed by a literal "2".
    result.append(text + best + 2, mLength - best - 2);
    return MCString(result.c_str());
}

MCString MCStringCore::Arg(const MCStringCore& value) const
{
    return Substitute(value.CStr(), value.Length());
}

MCString MCStringCore::Arg(std::int64_t value, int fieldWidth, int radix, char fill) const
{
    // FormatNumber caps the width at MaxFieldWidth and a 64-bit number needs at most 22 digits, so
    // the result fits and the returned length equals the bytes stored.
    char number[MaxFieldWidth + 32];
    const int length = MCStringLowLevel::FormatNumber(number, sizeof number, value, fieldWidth, radix, fill);
    return Substitute(number, length > 0 ? static_cast<std::size_t>(length) : 0);
}

MCString::MCString(std::size_t size)
{
    Reserve(size);
}

MCString::MCString(const char* text)
{
    Assign(text);
}

MCString::MCString(const MCString& other) : MCStringLowLevel(), MCStringCore()
{
    Assign(other.Data());
}

MCString::MCString(const MCStringCore& other)
{
    Assign(other.Data());
}

MCString& MCString::operator=(const MCString& other)
{
    if (this != &other)
        Assign(other.Data());
    return *this;
}

MCString& MCString::operator=(const char* text)
{
    Assign(text);
    return *this;
}

MCString MCString::operator+(const char* text) const
{
    // Works on a copy, so neither operand changes; a null text adds nothing.
    MCString result(*this);
    result.Append(MCString(text));
    return result;
}

MCString MCString::operator+(const MCString& other) const
{
    MCString result(*this);
    result.Append(other);
    return result;
}
