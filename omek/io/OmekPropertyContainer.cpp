/*
 * Keeps named values of mixed types in a list and converts them to the type asked for when they
 * are read. Writers go through Set, which keeps names unique; readers get an index from Find and
 * pass it to GetProperty, which checks it in At and applies the visitor for the target type. A
 * second group of functions packs string lists into one comma-separated, trigraph-escaped text and
 * back, and sets properties from "name=value" elements.
 */
#include "omek/io/OmekPropertyContainer.h"

#include "omek/io/OmekIoLog.h"
#include "qemcore/Trigraph.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <strings.h>

#define PROPERTY_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IO_EX_PROP_SOURCE text)

namespace {

// Conversions follow the rules of a lexical cast: the whole source must
// become a value of the target type, or the conversion fails.

bool ConversionFailed()
{
    // The constant false result lets the getters write "visit || ConversionFailed()", which logs
    // just when a conversion was refused.
    GlobalOmekLog.Log(OmekLogTrace, 0,
                      "OmekIoExProp::GetProperty() - bad lexical cast: source type value could not be interpreted "
                      "as target");
    return false;
}

// 17 significant digits are enough to read the same double back, so 0.1 becomes
// 0.10000000000000001. Infinity and NaN get fixed spellings that TextToDouble accepts.
std::string DoubleToText(double value)
{
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

// A double that has no fraction to lose: its truncation t is 0, or x / t
// differs from 1 by at most one unit of the last place. Gives t.
bool Integral(double value, double* truncated)
{
    // 2.5 gives t = 2 and a ratio of 1.25, so it is refused; 0.7 gives t = 0 and passes as 0. A
    // value just below 3 truncates to 2 and is refused too.
    const double t = std::trunc(value);
    if (t != 0 && std::fabs(value / t - 1) > std::ldexp(1.0, -52))
        return false;
    *truncated = t;
    return true;
}

// The sign is taken off by hand, since from_chars does not accept a plus. For "-1.5e3", 1.5e3 is
// parsed and then negated to -1500. The output is written on success alone.
bool TextToDouble(const std::string& text, double* value)
{
    const char* begin = text.c_str();
    const char* p = begin;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (strcasecmp(p, "nan") == 0) {
        *value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (strcasecmp(p, "inf") == 0 || strcasecmp(p, "infinity") == 0) {
        *value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // Plain decimal notation: digits, an optional fraction, an optional
    // exponent with digits.
    const char* q = p;
    bool digits = false;
    for (; *q >= '0' && *q <= '9'; ++q)
        digits = true;
    if (*q == '.')
        for (++q; *q >= '0' && *q <= '9'; ++q)
            digits = true;
    // ".5" and "5." pass, a lone "." does not; a second sign or a leading space also stops here.
    if (!digits)
        return false;
    if (*q == 'e' || *q == 'E') {
        ++q;
        if (*q == '+' || *q == '-')
            ++q;
        if (!(*q >= '0' && *q <= '9'))
            return false;
        while (*q >= '0' && *q <= '9')
            ++q;
    }
    if (*q)
        return false;
    double parsed = 0;
    const auto result = std::from_chars(p, q, parsed);
    // A number outside the range of double, such as 1e999, fails here.
    if (result.ec != std::errc() || result.ptr != q)
        return false;
    *value = negative ? -parsed : parsed;
    return true;
}

template <typename Int>
bool TextToInt(const std::string& text, Int* value)
{
    const char* p = text.c_str();
    // from_chars takes a minus but no plus. In "+-5" the plus is left in place so that the parse
    // fails instead of giving -5.
    if (*p == '+' && p[1] != '-')
        ++p;
    const char* end = text.c_str() + text.size();
    Int parsed = 0;
    const auto result = std::from_chars(p, end, parsed, 10);
    // Overflow of the target type and trailing characters both fail: "2147483648" is refused as a
    // 32-bit value but fine as a 64-bit one.
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    *value = parsed;
    return true;
}

// The visitors assign and then yield true through the comma operator; conversion to text has no
// failing case.
struct ToText {
    std::string& out;
    bool operator()(std::int32_t v) const { return out = std::to_string(v), true; }
    bool operator()(std::int64_t v) const { return out = std::to_string(v), true; }
    bool operator()(double v) const { return out = DoubleToText(v), true; }
    bool operator()(const std::string& v) const { return out = v, true; }
};

struct ToDouble {
    double* out;
    bool operator()(std::int32_t v) const { return *out = v, true; }
    // Above 2^53 this may round: 9007199254740993 becomes 9007199254740992.
    bool operator()(std::int64_t v) const { return *out = static_cast<double>(v), true; }
    bool operator()(double v) const { return *out = v, true; }
    bool operator()(const std::string& v) const { return TextToDouble(v, out); }
};

struct ToInt64 {
    std::int64_t* out;
    bool operator()(std::int32_t v) const { return *out = v, true; }
    bool operator()(std::int64_t v) const { return *out = v, true; }
    bool operator()(double v) const
    {
        double t = 0;
        // Checked before the cast, which is undefined for values out of range. The upper bound
        // 2^63 is excluded because the largest 64-bit integer has no exact double. The negated
        // form also refuses NaN.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0) || !Integral(v, &t))
            return false;
        *out = static_cast<std::int64_t>(t);
        return true;
    }
    bool operator()(const std::string& v) const { return TextToInt(v, out); }
};

struct ToInt32 {
    std::int32_t* out;
    bool operator()(std::int32_t v) const { return *out = v, true; }
    bool operator()(std::int64_t v) const
    {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return false;
        *out = static_cast<std::int32_t>(v);
        return true;
    }
    bool operator()(double v) const
    {
        double t = 0;
        // The lower bound is exclusive and one below the minimum: -2147483648 passes, while
        // -2147483648.5 gets through the range test but is refused by Integral.
        if (!(v > -2147483649.0 && v < 2147483648.0) || !Integral(v, &t))
            return false;
        *out = static_cast<std::int32_t>(t);
        return true;
    }
    bool operator()(const std::string& v) const { return TextToInt(v, out); }
};

// Decodes one trigraph-escaped part. An escaped NUL byte would cut the text
// short, so a part holding one counts as not decodable.
bool Decode(const std::string& part, std::string& decoded)
{
    if (part.find("\\000") != std::string::npos)
        return false;
    std::vector<char> buffer(part.size() + 1);
    if (!QemCore::FromTrigraph(buffer.data(), buffer.size(), part.c_str(), part.size()))
        return false;
    // Copies up to the first NUL, which is why the escaped NUL had to be ruled out above.
    decoded = buffer.data();
    return true;
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one, so the result is
// never empty.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

}  // namespace

// Replacing a value keeps the property's index, even if the type changes; a new name is appended,
// so existing indices stay valid.
void OmekPropertyContainer::Set(const std::string& name, OmekPropertyValue value)
{
    for (Property& property : mProperties) {
        if (property.name == name) {
            property.value = std::move(value);
            return;
        }
    }
    mProperties.push_back(Property{name, std::move(value)});
}

void OmekPropertyContainer::SetProperty(const std::string& name, const std::string& value)
{
    Set(name, value);
}

void OmekPropertyContainer::SetPropertyInt(const std::string& name, std::int32_t value)
{
    Set(name, value);
}

void OmekPropertyContainer::SetPropertyInt(const std::string& name, std::int64_t value)
{
    Set(name, value);
}

void OmekPropertyContainer::SetPropertyDouble(const std::string& name, double value)
{
    Set(name, value);
}

// On a miss, or for a null name, *index receives the count, which the index-based getters refuse
// as out of range.
bool OmekPropertyContainer::Find(const char* name, int* index) const
{
    int i = 0;
    for (; i < GetCount(); ++i) {
        if (name && mProperties[i].name == name) {
            if (index)
                *index = i;
            return true;
        }
    }
    if (index)
        *index = i;
    return false;
}

bool OmekPropertyContainer::GetPropertyName(std::string& name, int index) const
{
    // Unlike At, this logs nothing, so a caller can step through the names until it gets false.
    if (index < 0 || index >= GetCount())
        return false;
    name = mProperties[index].name;
    return true;
}

// The pointer refers into mProperties and must not be kept across a Set, which may move the
// elements.
const OmekPropertyContainer::Property* OmekPropertyContainer::At(int index) const
{
    if (index < 0 || index >= GetCount()) {
        PROPERTY_ERROR("OmekPropertyContainer::GetProperty - index out of range");
        return nullptr;
    }
    return &mProperties[index];
}

bool OmekPropertyContainer::GetProperty(int index, std::string& value) const
{
    const Property* property = At(index);
    return property && (std::visit(ToText{value}, property->value) || ConversionFailed());
}

// A null output pointer gives false without a conversion or a trace line; a bad index has been
// logged by At before that.
bool OmekPropertyContainer::GetProperty(int index, double* value) const
{
    const Property* property = At(index);
    return property && value && (std::visit(ToDouble{value}, property->value) || ConversionFailed());
}

bool OmekPropertyContainer::GetProperty(int index, std::int64_t* value) const
{
    const Property* property = At(index);
    return property && value && (std::visit(ToInt64{value}, property->value) || ConversionFailed());
}

bool OmekPropertyContainer::GetProperty(int index, std::int32_t* value) const
{
    const Property* property = At(index);
    return property && value && (std::visit(ToInt32{value}, property->value) || ConversionFailed());
}

// Text is appended to out, which is not cleared first. An element that cannot be escaped is logged
// and left out, and the result is still true.
bool OmekPropertyContainer::ListToString(std::string& out, const std::vector<std::string>& list)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string escaped;
        if (!QemCore::ToTrigraph(escaped, list[i])) {
            PROPERTY_ERROR("OmekPropertyContainer::ListToString - QemCore::ToTrigraph() failed");
            continue;
        }
        if (i > 0)
            out += ',';
        out += escaped;
    }
    return true;
}

bool OmekPropertyContainer::StringToList(std::vector<std::string>& out, const char* text)
{
    // Splitting comes before decoding, so a comma produced by decoding does not divide an element.
    // Null is treated as empty text, which yields one empty part. After a failure, out keeps the
    // parts decoded so far.
    for (const std::string& part : Split(text ? text : "", ',')) {
        std::string decoded;
        if (!Decode(part, decoded)) {
            PROPERTY_ERROR("OmekPropertyContainer::StringToList - QemCore::FromTrigraph() failed");
            return false;
        }
        out.push_back(decoded);
    }
    return true;
}

bool OmekPropertyContainer::SetProperties(const std::vector<std::string>& list)
{
    bool allSet = true;
    for (const std::string& element : list) {
        const std::vector<std::string> result = Split(element, '=');
        // "a=" is accepted with an empty value, while "a" and "a=b=c" are refused. Such an element
        // ends the whole call, and the properties set before it remain.
        if (result.size() != 2) {
            PROPERTY_ERROR("OmekPropertyContainer::SetProperties - result.size() != 2");
            return false;
        }
        std::string value;
        if (!Decode(result[1], value)) {
            // The rest of the list is still set; the caller learns that a
            // value was lost.
            PROPERTY_ERROR("OmekPropertyContainer::SetProperties - QemCore::FromTrigraph() failed");
            allSet = false;
            continue;
        }
        // The name is used as written; decoding applies to the value alone. Everything set this
        // way is stored as text and converted when read.
        SetProperty(result[0], value);
    }
    return allSet;
}
