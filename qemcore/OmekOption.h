// Option strings: the text form of every parameter that crosses an interface
// of the media library (clip options, engine commands and replies,
// configuration lines, capability lines, effect parameters).
//
// An option string is a NUL-terminated text of entries key=value separated by
// single commas, e.g. "start=0,count=25,fps=25,name=clip1". Keys are compared
// byte for byte. A value is
//   plain   up to, not including, the next ',' or the end of the text;
//   quoted  "..." : the bytes between the opening double quote and the next
//           double quote (or the end);
//   array   optional blanks and tabs, then [e1,e2,...] up to the first ']';
//           read only by the array getters.
// Key lookup knows neither quotes nor brackets: a key followed by '=' counts
// wherever it stands at the start of the text or right behind a ','; the first
// such entry wins. Values that may hold ',', '=' or '"' are therefore written
// trigraph-escaped (qemcore/Trigraph.h, OmekCreateOptionValueTri).
//
// Every getter has the form getter(key, out..., options) and returns true
// when it read the value. A null options text, a null or empty key, or a key
// that is not there reads as absent: false without a log line, output left as
// it was. So does a getter that was given no storage (null buffer, capacity
// <= 0). Every other failure logs one line of type 64 to GlobalOmekLog,
// "vrel/omek/omek_option: <operation> - <reason>". No getter throws, reads
// behind the NUL of its input or writes behind the storage it was given; only
// the text array getter allocates memory that the caller frees.
//
// Integer conversions saturate at the limits of their type; unsigned ones
// take a leading '-' the way strtoul does (the negated value, modulo 2^32).
// Floating-point conversions use the "C" locale whatever the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QemCore {
class Blob;
}

// Identifier of an item of the media engine's flow playlist (64 bits, signed;
// -1 names none). A type of its own so that it has its own option getter; it
// converts to and from std::int64_t.
struct OmekFlowUid {
    OmekFlowUid(std::int64_t v = 0) : value(v) {}
    operator std::int64_t() const { return value; }
    std::int64_t value;
};

// Points value at the first byte behind "key=" of the first entry of key.
bool OmekGetOptionValue(const char* key, const char*& value, const char* options);

// ---------------------------------------------------------------------------
// Scalars. The decimal getters read like strtol: leading white space and a
// sign are accepted, reading stops at the first non-digit, and a value
// without digits reads as 0 (still true).
bool OmekOption(const char* key, bool& value, const char* options);  // true when the integer is not 0
bool OmekOption(const char* key, int& value, const char* options);
bool OmekOption(const char* key, std::uint32_t& value, const char* options);
bool OmekOption(const char* key, std::int64_t& value, const char* options);
// Decimal floating point like strtod; 0 when nothing can be read.
bool OmekOption(const char* key, double& value, const char* options);
// One hexadecimal number as a "%X" scan reads it (white space, sign and a 0x
// prefix accepted); false when there is no number.
bool OmekOptionHex(const char* key, std::uint32_t& value, const char* options);
// Blanks and tabs, then "0x"/"0X" and a hexadecimal number, or a signed decimal
// number; 0 when nothing can be read. True whenever the key is present.
bool OmekOption(const char* key, OmekFlowUid& value, const char* options);

// Size values: "0x"/"0X" (a prefix only when a hexadecimal digit follows) and
// hexadecimal digits, or decimal digits; then optionally one unit K, M, G or T
// (either case; 2^10, 2^20, 2^30, 2^40), then an optional 'i'/'I' and an
// optional 'b'/'B', which must not be followed by a letter or a digit. Any
// other byte behind the digits ends the value ("100b" is 100). A value that
// does not fit is refused, never wrapped. The output is written only on
// success.
bool OmekGetOptionValueSize(std::int64_t& value, const char* text);
bool OmekGetOptionValueSize(std::uint32_t& value, const char* text);  // also fails above 0xFFFFFFFF
bool OmekOptionSize(const char* key, std::int64_t& value, const char* options);
bool OmekOptionSize(const char* key, std::uint32_t& value, const char* options);

// ---------------------------------------------------------------------------
// Texts. The plain getters copy the value as it stands (quoted values without
// their quotes); the Tri getters decode it with QemCore::FromTrigraph.

// Copies at most size - 1 bytes and NUL-terminates; a longer value is cut
// without failing, at a character boundary (never inside a UTF-8 sequence),
// and the cut is logged as a warning. False for a null buffer or size <= 0.
bool OmekOption(const char* key, char* buffer, int size, const char* options);
// Decodes the value into buffer; a value whose decoded text plus NUL does not
// fit fails (buffer holds what fitted). An empty value (plain or "") gives ""
// and true. valueOffset receives the position of the byte behind "key=" in
// options as soon as the key is found, also without a buffer (which then
// gives false: nothing was decoded).
bool OmekOptionTri(const char* key, char* buffer, int size, const char* options);
bool OmekOptionTri(const char* key, char* buffer, int size, std::size_t& valueOffset, const char* options);
// Assigns the value; true whenever the key is present.
bool OmekOption(const char* key, std::string& value, const char* options);
// Clears value, then decodes into it.
bool OmekOptionTri(const char* key, std::string& value, const char* options);

// ---------------------------------------------------------------------------
// Arrays "[e1,e2,...]". The bytes between '[' and the first ']' must come from
// the getter's element set, and the element count (1 + the commas) must not
// exceed the capacity. n counts the numbers stored, also those stored before
// a failure. An empty element ("[]", "[1,,2]", "[1,]") fails.

// Elements "-0123456789 \t", read as "%d".
bool OmekOption(const char* key, int& n, int* array, int capacity, const char* options);
// Elements "0123456789 \t", read as "%u".
bool OmekOption(const char* key, int& n, std::uint32_t* array, int capacity, const char* options);
// Elements "-+0123456789.eE \t", read as "%lg".
bool OmekOption(const char* key, int& n, double* array, int capacity, const char* options);
// The same without the capacity check: needed receives the element count and
// at most capacity numbers are read.
bool OmekOption(const char* key, int& n, double* array, int capacity, int& needed, const char* options);
// Elements "0123456789ABCDEF \t" (upper case), read as "%X" and stored as one
// byte each (a number above 255 is logged and keeps its low 8 bits). n is set
// to 0 first.
bool OmekOptionHex(const char* key, int& n, unsigned char* array, int capacity, const char* options);
// A value of bare hexadecimal digits of either case, two per byte, read into
// at most capacity bytes; it ends at the first byte that is no hexadecimal
// digit (a lone last digit is left out). Gives the number of bytes read, or
// -1 when the key is absent.
int OmekOptionHexDigits(const char* key, unsigned char* bytes, int capacity, const char* options);
// Vectors, without a capacity: cleared once the brackets are valid, then
// filled; on a failure the numbers read so far stay.
bool OmekOption(const char* key, std::vector<double>& values, const char* options);        // "%lg"
bool OmekOption(const char* key, std::vector<std::int64_t>& values, const char* options);  // "%lld"
// Elements "-0123456789 \t" read as "%d", one byte each, into blob (its size
// is the count read). "[]" gives an empty blob and true; a failure leaves the
// blob at 0 bytes.
bool OmekOption(const char* key, QemCore::Blob& blob, const char* options);

// Text arrays: each element is the bytes between '[' or ',' and the next ','
// or ']', trigraph-decoded; quotes stay part of the element. "[]" gives one
// empty element.
// texts receives a new array of new texts (at most 2047 bytes each) ending in
// a null pointer, or null on failure; free each text and the array with
// delete[].
bool OmekOption(const char* key, char**& texts, const char* options);
// A decoding failure cuts the vector behind the elements decoded.
bool OmekOption(const char* key, std::vector<std::string>& texts, const char* options);

// Reads the list of a value text (not a key): "[]" gives no element, an
// element of exactly two double quotes an empty one. A failed element is
// logged, makes the result false and is appended empty; reading goes on.
bool OmekGetOptionValueTri(std::vector<std::string>& texts, const char* value);
// The same for the value of key (false when it is absent).
bool OmekGetOptionValueTri(const char* key, std::vector<std::string>& texts, const char* options);

// ---------------------------------------------------------------------------
// Writers and editing.

// out = the escaped text; an empty result becomes two double quotes. out is
// left unchanged on failure.
bool OmekCreateOptionValueTri(std::string& out, const std::string& in);
// out = "[" + escaped elements joined by "," + "]"; an element that cannot be
// escaped is logged, written empty and makes the result false.
bool OmekCreateOptionValueTri(std::string& out, const std::vector<std::string>& in);

// Escapes a value (length bytes of text, up to its first NUL) so that it
// can stand inside an option string: CR, LF, '"', '=', ',', ']', ':' and '['
// become a backslash and three octal digits. buffer receives the escaped
// text and its NUL; size is its capacity, at most four times the length
// plus one is needed. False (logged) for a null buffer or text, or a buffer
// that is too small (it then holds what fitted).
bool OmekOptionEscape(const char* text, std::size_t length, char* buffer, std::size_t size);
// The same into out, which is assigned only on success. Unlike
// OmekCreateOptionValueTri an empty value stays empty.
bool OmekOptionEscapeToString(std::string& out, const char* value, std::size_t length);
bool OmekOptionEscapeToString(std::string& out, const std::string& value);

// Deletes every entry of key: from the key to the first ',' behind its value
// (a quoted or array value counts whole), that ',' and every ',' directly
// after it; an entry that runs to the end is deleted to the end, so a ','
// in front of it stays. True when at least one entry was deleted.
bool OmekOptionRemove(std::string& options, const char* key);
