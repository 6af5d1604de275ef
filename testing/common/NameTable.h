// Names a broadcast house types, in UTF-8, for the tests that carry names
// through the newsroom interface, the engine client and the files we write:
// accented Latin in both normal forms, right-to-left and CJK scripts,
// characters above U+FFFF (surrogate pairs in UTF-16), combining marks,
// zero-width joiners, quotes and commas, and long names of 200 to 300 bytes
// whose cuts fall inside multi-byte characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qemtest {

struct TypedName {
    const char* label;
    std::string text;  // UTF-8
};

inline std::vector<TypedName> TypedNames()
{
    std::string longMixed;
    while (longMixed.size() < 230)
        longMixed += "Überführung 晚间 🎬 ";
    std::string longEmoji;
    for (int i = 0; i < 70; ++i)
        longEmoji += "😀";  // 280 bytes, 140 UTF-16 units
    std::string longAscii(255, 'a');
    longAscii[100] = ',';
    longAscii[101] = '"';
    return {
        {"German", "Größe der Überführung, Straße"},
        {"French NFC", "\xC3\x89l\xC3\xA8ve \xC3\xA0 No\xC3\xABl caf\xC3\xA9"},
        {"French NFD", "E\xCC\x81le\xCC\x80ve a\xCC\x80 Noe\xCC\x88l cafe\xCC\x81"},
        {"Arabic", "نشرة الأخبار المسائية"},
        {"Chinese", "晚间新闻 第二版"},
        {"Japanese", "ニュース速報・東京"},
        {"Emoji above U+FFFF", "\xF0\x9F\x8E\xAC Take \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"},
        {"Combining accents", "Za\xCC\x88\xCC\x81lgo\xCC\x83 q\xCC\xA3\xCC\x87"},
        {"Zero-width joiner", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                              "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7"},
        {"Quotes and commas", "Tom's \"final\" cut, take 2, 'B-roll'"},
        {"Long mixed (about 240 bytes)", longMixed},
        {"Long emoji (280 bytes)", longEmoji},
        {"Long ASCII with a quote (255 bytes)", longAscii},
    };
}

// The byte offsets at which the characters of a UTF-8 text begin, and the
// text's end; empty when the text is not well-formed UTF-8 (the Unicode
// standard's table of well-formed byte sequences: no overlong form, no
// surrogate code point, nothing above U+10FFFF).
inline std::vector<std::size_t> Utf8CharacterStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        starts.push_back(i);
        const unsigned char c = b[i];
        std::size_t n = 1;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80)
            n = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        else
            return {};
        if (i + n > text.size() || (n > 1 && (b[i + 1] < low || b[i + 1] > high)))
            return {};
        for (std::size_t k = 2; k < n; ++k)
            if ((b[i + k] & 0xC0) != 0x80)
                return {};
        i += n;
    }
    starts.push_back(text.size());
    return starts;
}

inline bool IsWellFormedUtf8(const std::string& text)
{
    return !Utf8CharacterStarts(text).empty();
}

// The longest start of a well-formed UTF-8 text of at most max bytes that
// ends where a character ends.
inline std::string WholeCharacters(const std::string& text, std::size_t max)
{
    std::size_t end = 0;
    for (std::size_t start : Utf8CharacterStarts(text))
        if (start <= max)
            end = start;
    return text.substr(0, end);
}

// The text in single quotes for the shell.
inline std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace qemtest
