#include "qemcore/vastrelon/Log.h"
#include "qemcore/vastrelon/HexDigit.h"
#include "qemcore/vastrelon/Utilities.h"

#include <cstring>

namespace vastrelon {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void LogReplaced(const char* what, size_t count, size_t first)
{
    VASTRELON_LOG(QemCore::LogWarning, 0,
                  std::string(what) + ": " + std::to_string(count) + " invalid part(s) replaced by U+FFFD, first at " +
                      std::to_string(first));
}

std::u16string DecodeUtf8(const unsigned char* s, size_t n)
{
    std::u16string out;
    out.reserve(n);
    size_t invalid = 0, firstInvalid = 0;
    auto replace = [&](size_t at) {
        if (invalid++ == 0)
            firstInvalid = at;
        out += kReplacement;
    };
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The sequence length and the range allowed for the second byte,
        // which rules out overlong forms, surrogates and codes past U+10FFFF.
        int following = 0;
        char32_t c = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            c = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            c = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            replace(i); // a stray continuation byte or a lead that starts nothing valid
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < following; ++k, ++j) {
            const unsigned char lo = k == 0 ? low : 0x80;
            const unsigned char hi = k == 0 ? high : 0xBF;
            if (j >= n || s[j] < lo || s[j] > hi) {
                complete = false;
                break;
            }
            c = (c << 6) | (s[j] & 0x3F);
        }
        if (!complete) {
            replace(i); // the valid beginning is replaced as one; the offending byte is read again
            i = j;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (c >> 10));
            out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i = j;
    }
    if (invalid)
        LogReplaced("Utf8ToWString", invalid, firstInvalid);
    return out;
}

std::string EncodeUtf8(const char16_t* s, size_t n)
{
    std::string out;
    out.reserve(n);
    size_t invalid = 0, firstInvalid = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (invalid++ == 0)
                firstInvalid = i;
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (invalid)
        LogReplaced("WStringToUtf8", invalid, firstInvalid);
    return out;
}

} // namespace

std::u16string Utilities::Utf8ToWString(const char* text, std::size_t length)
{
    if (!text)
        return {};
    if (length == 0)
        length = std::strlen(text);
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length);
}

std::u16string Utilities::Utf8ToWString(const std::string& text)
{
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string Utilities::WStringToUtf8(const char16_t* text, std::size_t length)
{
    if (!text)
        return {};
    if (length == 0)
        length = std::char_traits<char16_t>::length(text);
    return EncodeUtf8(text, length);
}

std::string Utilities::WStringToUtf8(const std::u16string& text)
{
    return EncodeUtf8(text.data(), text.size());
}

bool Utilities::convertUtf8ToMultiByte(const char* text, std::string& out)
{
    if (!text) {
        VASTRELON_LOG(QemCore::LogError, 0, "convertUtf8ToMultiByte: no text");
        return false;
    }
    out = WStringToUtf8(Utf8ToWString(text, std::strlen(text)));
    return true;
}

std::u16string Utilities::StringToWString(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::string Utilities::WStringToString(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out += c < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

std::string Utilities::UrlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (text.size() - i < 3) {
            VASTRELON_LOG(QemCore::LogWarning, 0, "UrlDecode: incomplete escape at " + std::to_string(i));
            return {};
        }
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            VASTRELON_LOG(QemCore::LogWarning, 0, "UrlDecode: invalid escape at " + std::to_string(i));
            return {};
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace vastrelon
