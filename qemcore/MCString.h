// MCString: a small zero-terminated byte string for code that works without
// Qt. It can live in a fixed buffer supplied by its owner and moves to the
// heap when the text outgrows that buffer; it offers Qt-style "%1" argument
// substitution. Copies are deep. Running out of memory throws
// std::bad_alloc; nothing else fails except through empty results.
#pragma once

#include <cstddef>
#include <cstdint>

class MCString;

// Byte-level helpers of the string classes.
class MCStringLowLevel {
public:
    // strlen, 0 for null.
    static std::size_t TextLength(const char* text);
    // printf of a 64-bit number into out (size bytes, always terminated):
    // radix 8 "o", 16 "x", else "d"; at least |fieldWidth| characters (a
    // negative width aligns left); fill '0' pads with zeros, any other fill
    // with blanks. Returns the length snprintf reports.
    static int FormatNumber(char* out, std::size_t size, std::int64_t value, int fieldWidth, int radix, char fill);
};

class MCStringCore {
public:
    MCStringCore() = default;
    // An empty text in the caller's buffer of size bytes (size - 1 characters).
    MCStringCore(char* buffer, std::size_t size);
    MCStringCore(const MCStringCore& other);
    MCStringCore& operator=(const MCStringCore& other);
    virtual ~MCStringCore();

    // A heap buffer of more than length bytes, the text (cut to length
    // characters) moved into it.
    char* Reserve(std::size_t length);
    // Sets the text (null: empty). Returns the buffer in use, null when the
    // string has no buffer at all and the text is empty.
    char* Assign(const char* text);
    void Append(const MCStringCore& other);
    // Exact byte comparison; a string without any buffer equals only null.
    bool Equals(const char* text) const;

    MCString Left(std::int64_t n) const;
    MCString Right(std::int64_t n) const;
    MCString Mid(std::int64_t position, std::int64_t n) const;
    // Position of the first occurrence at or after from; -1 when either text
    // is empty or from lies outside the text.
    std::int64_t IndexOf(const char* pattern, std::int64_t from = 0) const;
    // The whole text as a number in radix 2..36; ok false (result 0) for an
    // empty text, another radix, trailing characters or a value out of range.
    std::int64_t ToInt64(bool* ok = nullptr, int radix = 10) const;

    // The placeholder "%d" with the lowest digit (the first of equal ones)
    // replaced by the value; the text unchanged without a placeholder.
    MCString Arg(const MCStringCore& value) const;
    // The number formatted in radix 8, 16 or else 10, at least |fieldWidth|
    // characters wide (a negative width aligns left). The fill character is
    // '0', or a blank for any other character.
    MCString Arg(std::int64_t value, int fieldWidth = 0, int radix = 10, char fill = ' ') const;

    // The text; null when the string has no buffer at all.
    const char* Data() const { return mpHeap ? mpHeap : mpExternal; }
    // The text, never null.
    const char* CStr() const { const char* d = Data(); return d ? d : ""; }
    std::size_t Length() const { return mLength; }
    bool IsEmpty() const { return mLength == 0; }

protected:
    char* mpExternal = nullptr;  // the owner's buffer, may be null
    char* mpHeap = nullptr;      // owned, may be null
    std::size_t mExternalCapacity = 0;
    std::size_t mHeapCapacity = 0;
    std::size_t mLength = 0;

private:
    void FreeHeap();
    MCString Substitute(const char* value, std::size_t valueLength) const;
};

class MCString : public MCStringLowLevel, public MCStringCore {
public:
    MCString() = default;
    MCString(char* buffer, std::size_t size) : MCStringCore(buffer, size) {}
    // An empty text with a heap buffer of size + 1 bytes.
    explicit MCString(std::size_t size);
    MCString(const char* text);
    MCString(const MCString& other);
    MCString(const MCStringCore& other);
    MCString& operator=(const MCString& other);
    MCString& operator=(const char* text);

    MCString operator+(const char* text) const;
    MCString operator+(const MCString& other) const;
};
