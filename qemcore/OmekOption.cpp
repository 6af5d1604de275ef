#include "qemcore/OmekOption.h"

#include "qemcore/Trigraph.h"
#include "qemcore/QemCoreLog.h"
#include "qemcore/TextCut.h"
#include "qemcore/Blob.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <locale.h>
#include <new>

// Failure lines carry the source path of the option getters and the source
// line as their number.
#define OPTION_PATH QEMCORE_OMEK_OPTION_SOURCE
#define OPTION_FAIL(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OPTION_PATH text)

namespace {

// ---------------------------------------------------------------------------
// Number conversions. They read a NUL-terminated text the way the C library
// does (strtol, strtoul, strtod in the "C" locale) but never allocate, never
// depend on the process locale and never read behind the first byte that
// ends the number.

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');  // the "C" locale's isspace
}

int DigitValue(char c, int base)
{
    int d;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else
        return -1;
    return d < base ? d : -1;
}

bool IsHexDigit(char c)
{
    return DigitValue(c, 16) >= 0;
}

// An integer as strtoull reads it: white space, a sign, in base 16 an
// optional "0x"/"0X" in front of a hexadecimal digit, then digits.
struct Integer {
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;     // the magnitude does not fit 64 bits
    const char* end = nullptr; // behind the last digit; null when there is none
};

Integer ScanInteger(const char* p, int base)
{
    Integer result;
    while (IsSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        result.negative = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2]))
        p += 2;
    const char* const digits = p;
    for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
        if (result.magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base)
            result.overflow = true;
        else
            result.magnitude = result.magnitude * base + static_cast<unsigned>(d);
    }
    if (p != digits)
        result.end = p;
    return result;
}

// Signed conversions saturate at the limits of the type.
std::int64_t ToSigned(const Integer& n, std::int64_t min, std::int64_t max)
{
    if (n.negative) {
        const std::uint64_t limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
        if (n.overflow || n.magnitude >= limit)
            return min;
        return -static_cast<std::int64_t>(n.magnitude);
    }
    if (n.overflow || n.magnitude > static_cast<std::uint64_t>(max))
        return max;
    return static_cast<std::int64_t>(n.magnitude);
}

// Unsigned conversions as strtoul does them: a magnitude that does not fit
// gives the largest value, a negative one is negated modulo 2^bits.
std::uint64_t ToUnsigned(const Integer& n, std::uint64_t max)
{
    if (n.overflow || n.magnitude > max)
        return max;
    return n.negative ? (0 - n.magnitude) & max : n.magnitude;
}

std::int64_t DecimalValue(const char* text, std::int64_t min, std::int64_t max)
{
    return ToSigned(ScanInteger(text, 10), min, max);  // no digits: magnitude 0
}

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// A floating-point number as strtod reads it in the "C" locale. Returns the
// end of the number, or null when there is none.
const char* ScanDouble(const char* text, double& value)
{
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    const char* const start = p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Hexadecimal floating point is rare: leave it to the C library.
        char* end = nullptr;
        value = strtod_l(start, &end, CLocale());
        return end == start ? nullptr : end;
    }
    if (*p == '+' || *p == '-')
        return nullptr;
    // The number lies within the bytes that can belong to one: digits, '.',
    // exponent signs and the letters and parentheses of "inf" and "nan(...)".
    const char* last = p;
    while ((*last >= '0' && *last <= '9') || (*last >= 'a' && *last <= 'z') || (*last >= 'A' && *last <= 'Z') ||
           *last == '.' || *last == '+' || *last == '-' || *last == '_' || *last == '(' || *last == ')')
        ++last;
    double magnitude = 0;
    const std::from_chars_result r = std::from_chars(p, last, magnitude, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return nullptr;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow and underflow give what strtod gives (HUGE_VAL, 0 or a
        // denormal value).
        char* end = nullptr;
        value = strtod_l(start, &end, CLocale());
        return end;
    }
    value = negative ? -magnitude : magnitude;
    return r.ptr;
}

// ---------------------------------------------------------------------------
// Values.

struct Text {
    const char* begin;
    std::size_t length;
};

// The value bytes of an entry: a quoted value without its quotes, a plain
// value up to the next ','.
Text ValueText(const char* value)
{
    if (*value == '"') {
        const char* begin = value + 1;
        const char* quote = std::strchr(begin, '"');
        return {begin, quote ? static_cast<std::size_t>(quote - begin) : std::strlen(begin)};
    }
    return {value, std::strcspn(value, ",")};
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The end of a whole value: behind the closing quote of a quoted value, behind
// the ']' of an array, else at the next ',' (each at the latest at the NUL).
const char* ValueEnd(const char* value)
{
    if (*value == '"') {
        const char* quote = std::strchr(value + 1, '"');
        return quote ? quote + 1 : value + std::strlen(value);
    }
    const char* open = SkipBlanks(value);
    if (*open == '[') {
        const char* close = std::strchr(open, ']');
        return close ? close + 1 : open + std::strlen(open);
    }
    return value + std::strcspn(value, ",");
}

// ---------------------------------------------------------------------------
// Arrays.

class ElementSet {
public:
    constexpr explicit ElementSet(const char* members) : mIn()
    {
        for (; *members; ++members)
            mIn[static_cast<unsigned char>(*members)] = true;
    }
    constexpr bool Has(char c) const { return mIn[static_cast<unsigned char>(c)]; }

private:
    bool mIn[256];
};

constexpr ElementSet kIntegers("-0123456789 \t");
constexpr ElementSet kUnsigned("0123456789 \t");
constexpr ElementSet kDoubles("-+0123456789.eE \t");
constexpr ElementSet kHexBytes("0123456789ABCDEF \t");
constexpr ElementSet kInt64("-+0123456789 \t");

// The failure texts of one array getter.
struct ArrayMessages {
    const char* malformedArray;
    const char* malformedElement;
};

constexpr ArrayMessages kIntMessages{OPTION_PATH "OmekOption - malformed array parameter",
                                     OPTION_PATH "OmekOption - malformed integer array parameter"};
constexpr ArrayMessages kUnsignedMessages{OPTION_PATH "OmekOption - malformed array parameter",
                                          OPTION_PATH "OmekOption - malformed unsigned integer array parameter"};
constexpr ArrayMessages kDoubleMessages{OPTION_PATH "OmekOption - malformed array parameter",
                                        OPTION_PATH "OmekOption - malformed double array parameter"};
constexpr ArrayMessages kHexMessages{OPTION_PATH "OmekOptionHex - malformed array parameter",
                                     OPTION_PATH "OmekOptionHex - malformed integer array parameter"};

struct Brackets {
    const char* open = nullptr;   // the '['
    const char* close = nullptr;  // the first ']'
    std::size_t count = 0;        // 1 + the commas between them
};

// Checks "[...]" behind blanks and tabs: every byte up to the first ']' is a
// comma or in the element set. Logs and fails otherwise.
bool CheckBrackets(const char* value, const ElementSet& set, const ArrayMessages& messages, Brackets& out)
{
    const char* p = SkipBlanks(value);
    if (*p != '[') {
        GlobalOmekLog.Log(OmekLogError, __LINE__, messages.malformedArray);
        return false;
    }
    out.open = p;
    out.count = 1;
    for (++p; *p != ']'; ++p) {
        if (*p == '\0') {
            GlobalOmekLog.Log(OmekLogError, __LINE__, messages.malformedArray);
            return false;
        }
        if (*p == ',')
            ++out.count;
        else if (!set.Has(*p)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, messages.malformedElement);
            return false;
        }
    }
    out.close = p;
    return true;
}

// Reads the numbers of checked brackets: scan(text, value) reads one number
// and returns its end (null when there is none); store(value) takes it and
// returns false to stop reading with true. Returns false after logging
// scanFailed when a number cannot be read.
template <typename Value, typename Scan, typename Store>
bool ReadNumbers(const Brackets& b, Scan scan, Store store, const char* scanFailed)
{
    const char* cursor = b.open;
    for (;;) {
        if (cursor >= b.close || cursor[1] == '\0')
            return true;
        Value v{};
        const char* end = scan(cursor + 1, v);
        if (!end) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, scanFailed);
            return false;
        }
        if (!store(v))
            return true;
        // The next element starts behind the next ','; one behind the ']'
        // ends the loop at the next pass.
        cursor = std::strchr(end, ',');
        if (!cursor)
            return true;
    }
}

const char* ScanInt(const char* p, int& v)
{
    const Integer n = ScanInteger(p, 10);
    v = static_cast<int>(ToSigned(n, INT_MIN, INT_MAX));
    return n.end;
}

const char* ScanUnsigned(const char* p, std::uint32_t& v)
{
    const Integer n = ScanInteger(p, 10);
    v = static_cast<std::uint32_t>(ToUnsigned(n, UINT32_MAX));
    return n.end;
}

const char* ScanHex(const char* p, std::uint32_t& v)
{
    const Integer n = ScanInteger(p, 16);
    v = static_cast<std::uint32_t>(ToUnsigned(n, UINT32_MAX));
    return n.end;
}

const char* ScanInt64(const char* p, std::int64_t& v)
{
    const Integer n = ScanInteger(p, 10);
    v = ToSigned(n, INT64_MIN, INT64_MAX);
    return n.end;
}

// A fixed array of capacity elements: steps shared by the int, unsigned and
// double getters.
template <typename Value, typename Scan>
bool ReadFixedArray(const char* key, int& n, Value* array, int capacity, int* needed, const char* options,
                    const ElementSet& set, const ArrayMessages& messages, Scan scan)
{
    const char* value;
    if (!array || capacity <= 0 || !OmekGetOptionValue(key, value, options))
        return false;
    Brackets b;
    if (!CheckBrackets(value, set, messages, b))
        return false;
    if (needed) {
        *needed = b.count > INT_MAX ? INT_MAX : static_cast<int>(b.count);
    } else if (b.count > static_cast<std::size_t>(capacity)) {
        OPTION_FAIL("OmekOption - n > dimension");
        return false;
    }
    n = 0;
    return ReadNumbers<Value>(
        b, scan,
        [&](Value v) {
            if (n >= capacity)
                return false;
            array[n++] = v;
            return true;
        },
        OPTION_PATH "OmekOption - sscanf() failed");
}

template <typename Value, typename Scan>
bool ReadVector(const char* key, std::vector<Value>& values, const char* options, const ElementSet& set,
                const ArrayMessages& messages, Scan scan)
{
    const char* value;
    if (!OmekGetOptionValue(key, value, options))
        return false;
    Brackets b;
    if (!CheckBrackets(value, set, messages, b))
        return false;
    try {
        values.clear();
        values.reserve(b.count);
        return ReadNumbers<Value>(
            b, scan,
            [&](Value v) {
                values.push_back(v);
                return true;
            },
            OPTION_PATH "OmekOption - sscanf() failed");
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekOption - %s", e.what());
        return false;
    }
}

// Locates the brackets of a text array ("[" behind blanks and tabs, the first
// "]"); logs message and fails without them.
bool TextBrackets(const char* value, const char* message, const char*& open, const char*& close)
{
    open = SkipBlanks(value);
    close = *open == '[' ? std::strchr(open, ']') : nullptr;
    if (!close) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, message);
        return false;
    }
    return true;
}

// The brackets of the text list of key; false when the key is absent, logged
// when the brackets are malformed.
bool FindTextList(const char* key, const char* options, const char*& open, const char*& close)
{
    const char* value;
    return OmekGetOptionValue(key, value, options) &&
           TextBrackets(value, OPTION_PATH "OmekOption - malformed array parameter", open, close);
}

// Calls element(begin, length) for every element between the brackets.
template <typename Element>
void ForEachElement(const char* open, const char* close, Element element)
{
    const char* begin = open + 1;
    for (;;) {
        const char* end = static_cast<const char*>(std::memchr(begin, ',', static_cast<std::size_t>(close - begin)));
        if (!end)
            end = close;
        element(begin, static_cast<std::size_t>(end - begin));
        if (end == close)
            return;
        begin = end + 1;
    }
}

std::size_t CountCommas(const char* begin, const char* end)
{
    std::size_t n = 0;
    for (; begin < end; ++begin)
        n += *begin == ',';
    return n;
}

// ---------------------------------------------------------------------------
// Sizes.

enum class SizeResult { Ok, Malformed, OutOfRange };

SizeResult ParseSize(const char* text, std::uint64_t& result)
{
    int base = 10;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2])) {
        base = 16;
        p += 2;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    const char* const digits = p;
    for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
        if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base)
            overflow = true;
        else
            value = value * base + static_cast<unsigned>(d);
    }
    if (p == digits)
        return SizeResult::Malformed;
    int shift = 0;
    switch (*p) {
    case 'K':
    case 'k':
        shift = 10;
        break;
    case 'M':
    case 'm':
        shift = 20;
        break;
    case 'G':
    case 'g':
        shift = 30;
        break;
    case 'T':
    case 't':
        shift = 40;
        break;
    default:
        break;  // factor 1; whatever follows is not part of the value
    }
    if (shift) {
        ++p;
        if (*p == 'i' || *p == 'I')
            ++p;
        if (*p == 'b' || *p == 'B')
            ++p;
        const char c = *p;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return SizeResult::Malformed;
    }
    // A byte count that does not fit the signed 64-bit result is refused:
    // wrapping would turn it into a small, plausible size.
    const std::uint64_t max = static_cast<std::uint64_t>(INT64_MAX);
    if (overflow || value > (max >> shift))
        return SizeResult::OutOfRange;
    result = value << shift;
    return SizeResult::Ok;
}

bool GetSize(std::uint64_t& value, const char* text, std::uint64_t max)
{
    if (!text) {
        OPTION_FAIL("OmekGetOptionValueSize - !pOptionValue");
        return false;
    }
    std::uint64_t parsed = 0;
    const SizeResult r = ParseSize(text, parsed);
    if (r == SizeResult::Malformed) {
        OPTION_FAIL("OmekGetOptionValueSize - malformed size value");
        return false;
    }
    if (r == SizeResult::OutOfRange || parsed > max) {
        OPTION_FAIL("OmekGetOptionValueSize - size value out of range");
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookup and scalars.

bool OmekGetOptionValue(const char* key, const char*& value, const char* options)
{
    // An empty key would match everywhere without moving on; it names no entry.
    if (!options || !key || !*key)
        return false;
    const std::size_t length = std::strlen(key);
    for (const char* hit = std::strstr(options, key); hit; hit = std::strstr(hit + length, key)) {
        if ((hit == options || hit[-1] == ',') && hit[length] == '=') {
            value = hit + length + 1;
            return true;
        }
    }
    return false;
}

bool OmekOption(const char* key, bool& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    value = DecimalValue(text, INT64_MIN, INT64_MAX) != 0;
    return true;
}

bool OmekOption(const char* key, int& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    value = static_cast<int>(DecimalValue(text, INT_MIN, INT_MAX));
    return true;
}

bool OmekOption(const char* key, std::uint32_t& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    value = static_cast<std::uint32_t>(ToUnsigned(ScanInteger(text, 10), UINT32_MAX));
    return true;
}

bool OmekOption(const char* key, std::int64_t& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    value = DecimalValue(text, INT64_MIN, INT64_MAX);
    return true;
}

bool OmekOption(const char* key, double& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    double v = 0;
    value = ScanDouble(text, v) ? v : 0.0;
    return true;
}

bool OmekOptionHex(const char* key, std::uint32_t& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    std::uint32_t v = 0;
    if (!ScanHex(text, v)) {
        OPTION_FAIL("OmekOptionHex - sscanf() failed");
        return false;
    }
    value = v;
    return true;
}

bool OmekOption(const char* key, OmekFlowUid& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    text = SkipBlanks(text);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const Integer n = ScanInteger(text + 2, 16);
        value = n.end ? static_cast<std::int64_t>(ToUnsigned(n, UINT64_MAX)) : 0;
    } else {
        value = DecimalValue(text, INT64_MIN, INT64_MAX);
    }
    return true;
}

bool OmekGetOptionValueSize(std::int64_t& value, const char* text)
{
    std::uint64_t v = 0;
    if (!GetSize(v, text, static_cast<std::uint64_t>(INT64_MAX)))
        return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

bool OmekGetOptionValueSize(std::uint32_t& value, const char* text)
{
    std::uint64_t v = 0;
    if (!GetSize(v, text, UINT32_MAX))
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool OmekOptionSize(const char* key, std::int64_t& value, const char* options)
{
    const char* text;
    return OmekGetOptionValue(key, text, options) && OmekGetOptionValueSize(value, text);
}

bool OmekOptionSize(const char* key, std::uint32_t& value, const char* options)
{
    const char* text;
    return OmekGetOptionValue(key, text, options) && OmekGetOptionValueSize(value, text);
}

// ---------------------------------------------------------------------------
// Texts.

bool OmekOption(const char* key, char* buffer, int size, const char* options)
{
    const char* value;
    if (!buffer || size <= 0 || !OmekGetOptionValue(key, value, options))
        return false;
    const Text t = ValueText(value);
    // A value longer than the buffer keeps its whole characters: the cut
    // never falls inside a UTF-8 sequence, and it is said.
    const std::size_t n = QemCore::Utf8CutLength(t.begin, t.length, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, t.begin, n);
    buffer[n] = '\0';
    if (n < t.length)
        GlobalOmekLog.Logf(OmekLogWarning, __LINE__,
                           OPTION_PATH "OmekOption - the value of \"%s\" (%zu bytes) is cut to its first %zu bytes, "
                                       "the whole characters that fit a field of %d bytes",
                           key, t.length, n, size);
    return true;
}

namespace {

bool DecodeInto(const char* value, char* buffer, int size)
{
    const Text t = ValueText(value);
    if (t.length == 0) {
        buffer[0] = '\0';
        return true;
    }
    if (!QemCore::FromTrigraph(buffer, static_cast<std::size_t>(size), t.begin, t.length)) {
        OPTION_FAIL("OmekOptionTri - QemCore::FromTrigraph() failed");
        return false;
    }
    return true;
}

}  // namespace

bool OmekOptionTri(const char* key, char* buffer, int size, const char* options)
{
    const char* value;
    if (!buffer || size <= 0 || !OmekGetOptionValue(key, value, options))
        return false;
    return DecodeInto(value, buffer, size);
}

bool OmekOptionTri(const char* key, char* buffer, int size, std::size_t& valueOffset, const char* options)
{
    // The offset of the value is told as soon as the key is found, also to a
    // caller that gives no buffer and only wants to know where it is.
    const char* value;
    if (!OmekGetOptionValue(key, value, options))
        return false;
    valueOffset = static_cast<std::size_t>(value - options);
    if (!buffer || size <= 0)
        return false;
    return DecodeInto(value, buffer, size);
}

bool OmekOption(const char* key, std::string& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    const Text t = ValueText(text);
    try {
        value.assign(t.begin, t.length);
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekOption - %s", e.what());
        return false;
    }
    return true;
}

bool OmekOptionTri(const char* key, std::string& value, const char* options)
{
    value.clear();
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    const Text t = ValueText(text);
    try {
        if (t.length && !QemCore::FromTrigraph(value, t.begin, t.length)) {
            OPTION_FAIL("OmekOptionTri - QemCore::FromTrigraph() failed");
            return false;
        }
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekOptionTri - %s", e.what());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Arrays.

bool OmekOption(const char* key, int& n, int* array, int capacity, const char* options)
{
    return ReadFixedArray(key, n, array, capacity, nullptr, options, kIntegers, kIntMessages, ScanInt);
}

bool OmekOption(const char* key, int& n, std::uint32_t* array, int capacity, const char* options)
{
    return ReadFixedArray(key, n, array, capacity, nullptr, options, kUnsigned, kUnsignedMessages, ScanUnsigned);
}

bool OmekOption(const char* key, int& n, double* array, int capacity, const char* options)
{
    return ReadFixedArray(key, n, array, capacity, nullptr, options, kDoubles, kDoubleMessages, ScanDouble);
}

bool OmekOption(const char* key, int& n, double* array, int capacity, int& needed, const char* options)
{
    return ReadFixedArray(key, n, array, capacity, &needed, options, kDoubles, kDoubleMessages, ScanDouble);
}

bool OmekOptionHex(const char* key, int& n, unsigned char* array, int capacity, const char* options)
{
    n = 0;
    const char* value;
    if (!key || !array || capacity <= 0 || !OmekGetOptionValue(key, value, options))
        return false;
    Brackets b;
    if (!CheckBrackets(value, kHexBytes, kHexMessages, b))
        return false;
    if (b.count > static_cast<std::size_t>(capacity)) {
        OPTION_FAIL("OmekOptionHex - n > allocated");
        return false;
    }
    return ReadNumbers<std::uint32_t>(
        b, ScanHex,
        [&](std::uint32_t v) {
            if (n >= capacity)
                return false;
            const unsigned char cut = static_cast<unsigned char>(v);
            if (cut != v)
                OPTION_FAIL("OmekOptionHex - static_cast< int >( val_cut ) != val");
            array[n++] = cut;
            return true;
        },
        OPTION_PATH "OmekOptionHex - sscanf() failed");
}

int OmekOptionHexDigits(const char* key, unsigned char* bytes, int capacity, const char* options)
{
    const char* value;
    if (!bytes || capacity <= 0 || !OmekGetOptionValue(key, value, options))
        return -1;
    int count = 0;
    for (; count < capacity && value[0] && value[1]; value += 2) {
        const int hi = DigitValue(value[0], 16);
        const int lo = DigitValue(value[1], 16);
        if (hi < 0 || lo < 0)
            break;
        bytes[count++] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return count;
}

bool OmekOption(const char* key, std::vector<double>& values, const char* options)
{
    return ReadVector(key, values, options, kDoubles, kDoubleMessages, ScanDouble);
}

bool OmekOption(const char* key, std::vector<std::int64_t>& values, const char* options)
{
    return ReadVector(key, values, options, kInt64, kIntMessages, ScanInt64);
}

bool OmekOption(const char* key, QemCore::Blob& blob, const char* options)
{
    const char* value;
    if (!OmekGetOptionValue(key, value, options))
        return false;
    Brackets b;
    if (!CheckBrackets(value, kIntegers, kIntMessages, b)) {
        blob.Request(0);
        return false;
    }
    if (b.close == b.open + 1) {  // "[]"
        blob.Request(0);
        return true;
    }
    unsigned char* bytes = nullptr;
    if (b.count <= static_cast<std::size_t>(INT_MAX))
        bytes = reinterpret_cast<unsigned char*>(blob.Request(static_cast<int>(b.count)));
    if (!bytes) {
        OPTION_FAIL("OmekOption - rValue.Request() failed");
        blob.Request(0);
        return false;
    }
    int read = 0;
    const int capacity = static_cast<int>(b.count);
    const bool ok = ReadNumbers<int>(
        b, ScanInt,
        [&](int v) {
            if (read >= capacity)
                return false;
            const unsigned char cut = static_cast<unsigned char>(v);
            if (static_cast<int>(cut) != v)
                OPTION_FAIL("OmekOption - static_cast< int >( val_cut ) != val");
            bytes[read++] = cut;
            return true;
        },
        OPTION_PATH "OmekOption - sscanf() failed");
    blob.Request(ok ? read : 0);
    return ok;
}

bool OmekOption(const char* key, char**& texts, const char* options)
{
    texts = nullptr;
    const char *open, *close;
    if (!FindTextList(key, options, open, close))
        return false;
    const std::size_t slotCount = CountCommas(open, close) + 2;
    char** array = new (std::nothrow) char*[slotCount]();
    if (!array) {
        OPTION_FAIL("OmekOption - out of memory");
        return false;
    }
    std::size_t filled = 0;
    bool ok = true;
    ForEachElement(open, close, [&](const char* begin, std::size_t length) {
        if (!ok)
            return;
        char decoded[2048];
        if (!QemCore::FromTrigraph(decoded, sizeof decoded, begin, length)) {
            OPTION_FAIL("OmekOption - QemCore::FromTrigraph() failed");
            ok = false;
            return;
        }
        const std::size_t n = std::strlen(decoded);
        char* copy = new (std::nothrow) char[n + 1];
        if (!copy) {
            OPTION_FAIL("OmekOption - out of memory");
            ok = false;
            return;
        }
        std::memcpy(copy, decoded, n + 1);
        array[filled++] = copy;
    });
    if (!ok) {
        for (std::size_t i = 0; i < filled; ++i)
            delete[] array[i];
        delete[] array;
        return false;
    }
    texts = array;
    return true;
}

bool OmekOption(const char* key, std::vector<std::string>& texts, const char* options)
{
    const char *open, *close;
    if (!FindTextList(key, options, open, close))
        return false;
    try {
        texts.resize(CountCommas(open, close) + 1);
        std::size_t decoded = 0;
        bool ok = true;
        ForEachElement(open, close, [&](const char* begin, std::size_t length) {
            if (ok && !QemCore::FromTrigraph(texts[decoded], begin, length)) {
                OPTION_FAIL("OmekOption - QemCore::FromTrigraph() failed");
                ok = false;
            }
            if (ok)
                ++decoded;
        });
        texts.resize(decoded);
        return ok;
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekOption - %s", e.what());
        return false;
    }
}

bool OmekGetOptionValueTri(std::vector<std::string>& texts, const char* value)
{
    if (!value) {
        OPTION_FAIL("OmekGetOptionValueTri - !pOptionValue");
        return false;
    }
    try {
        texts.clear();
        const char *open, *close;
        if (!TextBrackets(value, OPTION_PATH "OmekGetOptionValueTri - malformed array parameter", open, close))
            return false;
        if (close == open + 1)  // "[]"
            return true;
        bool ok = true;
        ForEachElement(open, close, [&](const char* begin, std::size_t length) {
            texts.emplace_back();
            if (length == 2 && begin[0] == '"' && begin[1] == '"')
                return;
            if (!QemCore::FromTrigraph(texts.back(), begin, length)) {
                OPTION_FAIL("OmekGetOptionValueTri - QemCore::FromTrigraph() failed");
                ok = false;
            }
        });
        return ok;
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekGetOptionValueTri - %s", e.what());
        return false;
    }
}

bool OmekGetOptionValueTri(const char* key, std::vector<std::string>& texts, const char* options)
{
    const char* value;
    return OmekGetOptionValue(key, value, options) && OmekGetOptionValueTri(texts, value);
}

// ---------------------------------------------------------------------------
// Writers and editing.

bool OmekCreateOptionValueTri(std::string& out, const std::string& in)
{
    try {
        std::string escaped;
        if (!QemCore::ToTrigraph(escaped, in)) {
            OPTION_FAIL("OmekCreateOptionValueTri - QemCore::ToTrigraph() failed");
            return false;
        }
        if (escaped.empty())
            escaped = "\"\"";
        out.swap(escaped);
        return true;
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekCreateOptionValueTri - %s", e.what());
        return false;
    }
}

bool OmekCreateOptionValueTri(std::string& out, const std::vector<std::string>& in)
{
    try {
        bool ok = true;
        std::string list = "[";
        for (std::size_t i = 0; i < in.size(); ++i) {
            std::string element;
            if (!OmekCreateOptionValueTri(element, in[i])) {
                OPTION_FAIL("OmekCreateOptionValueTri - OmekCreateOptionValueTri() failed");
                ok = false;
            }
            if (i)
                list += ',';
            list += element;
        }
        list += ']';
        out.swap(list);
        return ok;
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekCreateOptionValueTri - %s", e.what());
        return false;
    }
}

bool OmekOptionEscape(const char* text, std::size_t length, char* buffer, std::size_t size)
{
    if (!text || !buffer || size == 0) {
        OPTION_FAIL("OmekOptionEscape - invalid argument");
        return false;
    }
    if (!QemCore::ToTrigraph(buffer, size, text, length)) {
        OPTION_FAIL("OmekOptionEscape - QemCore::ToTrigraph() failed");
        return false;
    }
    return true;
}

bool OmekOptionEscapeToString(std::string& out, const char* value, std::size_t length)
{
    if (!value && length) {
        OPTION_FAIL("OmekOptionEscapeToString - invalid argument");
        return false;
    }
    try {
        std::string escaped;
        if (!QemCore::ToTrigraph(escaped, value, length)) {
            OPTION_FAIL("OmekOptionEscapeToString - QemCore::ToTrigraph() failed");
            return false;
        }
        out.swap(escaped);
        return true;
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OPTION_PATH "OmekOptionEscapeToString - %s", e.what());
        return false;
    }
}

bool OmekOptionEscapeToString(std::string& out, const std::string& value)
{
    return OmekOptionEscapeToString(out, value.c_str(), value.size());
}

bool OmekOptionRemove(std::string& options, const char* key)
{
    bool removed = false;
    const char* value;
    while (!options.empty() && OmekGetOptionValue(key, value, options.c_str())) {
        const char* const text = options.c_str();
        const std::size_t first = static_cast<std::size_t>(value - text) - std::strlen(key) - 1;
        const char* end = std::strchr(ValueEnd(value), ',');
        std::size_t last;
        if (end) {
            while (*end == ',')
                ++end;
            last = static_cast<std::size_t>(end - text);
        } else {
            last = options.size();
        }
        options.erase(first, last - first);
        removed = true;
    }
    return removed;
}
