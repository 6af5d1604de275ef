// Text forms of metadata values: GetString and SetString of MDObject.
#include "platform/mxflib/MDObject.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mxflib {

namespace {

std::string HexPairs(const DataChunk& d)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < d.Size; ++i) {
        if (i)
            out += ' ';
        out += digits[d.Data[i] >> 4];
        out += digits[d.Data[i] & 15];
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits in pairs; blanks, dots, dashes, braces, brackets and commas
// between them are ignored.
bool ParseHex(const std::string& text, std::vector<UInt8>* out)
{
    std::string t = text;
    if (t.compare(0, 9, "urn:uuid:") == 0)
        t = t.substr(9);
    int high = -1;
    for (char c : t) {
        const int d = HexDigit(c);
        if (d < 0) {
            if (std::strchr(" .-{}[],", c) && high < 0)
                continue;
            return false;
        }
        if (high < 0) {
            high = d;
        } else {
            out->push_back(static_cast<UInt8>(high * 16 + d));
            high = -1;
        }
    }
    return high < 0;
}

std::string Utf16ToUtf8(const DataChunk& d)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < d.Size; i += 2) {
        UInt32 c = (UInt32(d.Data[i]) << 8) | d.Data[i + 1];
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < d.Size) {
            const UInt32 low = (UInt32(d.Data[i + 2]) << 8) | d.Data[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A surrogate without its other half has no UTF-8 form.
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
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
    return out;
}

void PutUtf16(std::vector<UInt8>& out, UInt32 c)
{
    out.push_back(static_cast<UInt8>(c >> 8));
    out.push_back(static_cast<UInt8>(c));
}

std::vector<UInt8> Utf8ToUtf16(const std::string& s)
{
    std::vector<UInt8> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        UInt32 c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            if (i + n <= s.size()) {
                c = b & (0x7F >> n);
                for (std::size_t k = 1; k < n; ++k) {
                    const unsigned char cont = static_cast<unsigned char>(s[i + k]);
                    if ((cont & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        n = k;
                        break;
                    }
                    c = (c << 6) | (cont & 0x3F);
                }
            } else {
                c = 0xFFFD;
                n = s.size() - i;
            }
        }
        i += n;
        if (c >= 0x110000 || (c >= 0xD800 && c < 0xE000))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            PutUtf16(out, 0xD800 + (c >> 10));
            PutUtf16(out, 0xDC00 + (c & 0x3FF));
        } else {
            PutUtf16(out, c);
        }
    }
    return out;
}

bool ParseInt(const std::string& text, bool isSigned, UInt64* bits)
{
    const char* s = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (!*s)
        return false;
    char* end = nullptr;
    errno = 0;
    if (isSigned || *s == '-') {
        const long long v = std::strtoll(s, &end, 0);
        *bits = static_cast<UInt64>(v);
    } else {
        const unsigned long long v = std::strtoull(s, &end, 0);
        *bits = v;
    }
    if (errno || end == s)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return *end == 0;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else if (quoted || !std::isspace(static_cast<unsigned char>(c))) {
            cur += c;
        }
    }
    if (!cur.empty() || !out.empty())
        out.push_back(cur);
    return out;
}

} // namespace

// The value text functions of MDObject, a friend so that they reach its
// bytes and children.
class MDValueText {
public:
    static std::string Get(const MDObject& o);
    static bool Set(MDObject& o, const std::string& text);
};

std::string MDValueText::Get(const MDObject& o)
{
    using Shape = MDObject::Shape;
    if (o.mShape == Shape::Set || o.mShape == Shape::Pack)
        return std::string();
    const MDTypePtr vt = o.GetValueType();
    if (o.mRaw || !vt)
        return HexPairs(o.mValue);
    const MDTraits traits = vt->Traits();
    if (o.mShape == Shape::Compound) {
        if (traits == MDTraits::Rational)
            return std::to_string(o.GetInt("Numerator")) + "/" + std::to_string(o.GetInt("Denominator"));
        if (traits == MDTraits::Timestamp) {
            char text[64];
            std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", o.GetUInt("Year"), o.GetUInt("Month"),
                          o.GetUInt("Day"), o.GetUInt("Hours"), o.GetUInt("Minutes"), o.GetUInt("Seconds"),
                          o.GetUInt("msBy4") * 4);
            return text;
        }
        std::string out;
        for (const auto& c : o.mChildren) {
            if (!out.empty())
                out += ",";
            out += "\"" + c.second->GetString() + "\"";
        }
        return out;
    }
    if (o.mShape == Shape::Array) {
        std::string out;
        for (const auto& c : o.mChildren) {
            if (!out.empty())
                out += ", ";
            out += c.second->GetString();
        }
        return out;
    }
    const DataChunk& d = o.mValue;
    switch (traits) {
    case MDTraits::Int:
    case MDTraits::UInt: {
        if (d.Size == 0 || d.Size > 8)
            return HexPairs(d);
        const Int64 v = vt->IsSigned() ? o.GetInt64() : static_cast<Int64>(o.GetUInt64());
        std::string name;
        if (vt->EnumName(v, &name))
            return name;
        return vt->IsSigned() ? std::to_string(v) : std::to_string(o.GetUInt64());
    }
    case MDTraits::UTF16String:
        return Utf16ToUtf8(d);
    case MDTraits::ISO7String:
    case MDTraits::UTF8String: {
        std::size_t n = 0;
        while (n < d.Size && d.Data[n])
            ++n;
        return std::string(reinterpret_cast<const char*>(d.Data), n);
    }
    case MDTraits::Label: {
        if (d.Size != 16)
            return HexPairs(d);
        const UL label(d.Data);
        std::string name;
        if (FindLabelName(label, &name))
            return name;
        MDOTypePtr type = MDOType::Find(label);
        if (type)
            return type->Name();
        return label.GetString();
    }
    case MDTraits::UUID:
        return d.Size == 16 ? UUID(d.Data).GetString() : HexPairs(d);
    case MDTraits::UMID:
        return d.Size == 32 ? UMID(d.Data).GetString() : HexPairs(d);
    default:
        return HexPairs(d);
    }
}

bool MDValueText::Set(MDObject& o, const std::string& text)
{
    using Shape = MDObject::Shape;
    if (o.mShape == Shape::Set || o.mShape == Shape::Pack)
        return false;
    const MDTypePtr vt = o.GetValueType();
    if (!vt) {
        std::vector<UInt8> bytes;
        if (!ParseHex(text, &bytes))
            return false;
        o.ReadValue(bytes.data(), bytes.size());
        return true;
    }
    const MDTraits traits = vt->Traits();
    if (o.mShape == Shape::Compound || (o.mRaw && vt->EffectiveClass() == COMPOUND)) {
        if (o.mRaw) {
            // Rebuild the members before setting them.
            std::vector<UInt8> zeros(vt->Size());
            o.ReadValue(zeros.data(), zeros.size());
        }
        if (traits == MDTraits::Rational) {
            long long n = 0;
            long long d = 1;
            char sep = 0;
            char rest = 0;
            if (std::sscanf(text.c_str(), " %lld %c %lld %c", &n, &sep, &d, &rest) == 3 && (sep == '/' || sep == ':'))
                return o.SetInt64("Numerator", n) && o.SetInt64("Denominator", d);
            std::vector<std::string> parts = SplitList(text);
            if (parts.size() != 2)
                return false;
            return o.SetString("Numerator", parts[0]) && o.SetString("Denominator", parts[1]);
        }
        if (traits == MDTraits::Timestamp) {
            unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
            char sep = 0;
            const int got =
                std::sscanf(text.c_str(), "%u-%u-%u%c%u:%u:%u.%u", &y, &mo, &d, &sep, &h, &mi, &s, &ms);
            if (got < 3 || (got >= 4 && sep != ' ' && sep != 'T'))
                return false;
            return o.SetUInt("Year", y) && o.SetUInt("Month", mo) && o.SetUInt("Day", d) && o.SetUInt("Hours", h) &&
                   o.SetUInt("Minutes", mi) && o.SetUInt("Seconds", s) && o.SetUInt("msBy4", ms / 4);
        }
        std::vector<std::string> parts = SplitList(text);
        if (parts.size() != o.mChildren.size())
            return false;
        std::size_t i = 0;
        for (auto& c : o.mChildren)
            if (!c.second->SetString(parts[i++]))
                return false;
        return true;
    }
    if (o.mShape == Shape::Array) {
        std::vector<std::string> parts = SplitList(text);
        o.mChildren.clear();
        o.mRaw = false;
        o.mValue.Clear();
        for (const std::string& part : parts) {
            MDObjectPtr c = o.AddChild();
            if (!c || !c->SetString(part))
                return false;
        }
        return true;
    }
    std::vector<UInt8> bytes;
    switch (traits) {
    case MDTraits::Int:
    case MDTraits::UInt: {
        Int64 named = 0;
        if (vt->EnumValue(text, &named))
            return o.SetInt64(named);
        UInt64 bits = 0;
        if (!ParseInt(text, vt->IsSigned(), &bits))
            return false;
        return o.SetUInt64(bits);
    }
    case MDTraits::Boolean: {
        if (text == "1" || text == "01" || text == "true" || text == "True" || text == "TRUE")
            return o.SetUInt64(1);
        if (text == "0" || text == "00" || text == "false" || text == "False" || text == "FALSE")
            return o.SetUInt64(0);
        UInt64 bits = 0;
        if (!ParseInt(text, false, &bits))
            return false;
        return o.SetUInt64(bits ? 1 : 0);
    }
    case MDTraits::UTF16String:
        bytes = Utf8ToUtf16(text);
        break;
    case MDTraits::ISO7String:
    case MDTraits::UTF8String:
        bytes.assign(text.begin(), text.end());
        break;
    case MDTraits::Label: {
        ULPtr named = FindLabel(text);
        if (named) {
            bytes.assign(named->GetValue(), named->GetValue() + 16);
        } else if (!ParseHex(text, &bytes) || bytes.size() != 16) {
            return false;
        }
        break;
    }
    case MDTraits::UUID:
        if (!ParseHex(text, &bytes) || bytes.size() != 16)
            return false;
        break;
    case MDTraits::UMID:
        if (!ParseHex(text, &bytes) || bytes.size() != 32)
            return false;
        break;
    default:
        if (!ParseHex(text, &bytes))
            return false;
        if (vt->Size() && bytes.size() != vt->Size())
            return false;
        break;
    }
    o.ReadValue(bytes.data(), bytes.size());
    return true;
}

std::string MDObject::GetString() const
{
    return MDValueText::Get(*this);
}

bool MDObject::SetString(const std::string& text)
{
    return MDValueText::Set(*this, text);
}

} // namespace mxflib
