// Names a broadcast house types, in UTF-8, for the tests that carry names
// through the newsroom interface, the engine client and the files we write:
// accented Latin in both normal forms, right-to-left and CJK scripts,
// characters above U+FFFF (surrogate pairs in UTF-16), combining marks,
// zero-width joiners, quotes and commas, and long names of 200 to 300 bytes
// whose cuts fall inside multi-byte characters.
#pragma once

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

}  // namespace qemtest
