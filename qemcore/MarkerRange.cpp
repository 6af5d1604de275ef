#include "qemcore/MarkerRange.h"

#include <iterator>
#include <string>

namespace QemCore {

namespace {

const char* const TypeNames[] = {
    "Bookmark", "Scene",    "Event",      "Dialog", "VO",  "Silence", "Broken",     "OutOfRange",  "CC608", "CC708",
    "Subtitle", "VANC",     "DCIReel",    "StackError", "NRT", "Prg", "NonPrg", "IdentClock", "LineUpStart",
};

// The value of "name=" in the text: from behind the "=" to the next "," or
// the end. A plain substring search, so "xstart=" also yields "start".
bool FindValue(const MCString& text, const char* name, MCString& value)
{
    const MCString key = MCString(name) + "=";
    const std::int64_t at = text.IndexOf(key.CStr());
    if (at < 0)
        return false;
    const std::int64_t from = at + static_cast<std::int64_t>(key.Length());
    const std::int64_t comma = text.IndexOf(",", from);
    value = comma < 0 ? text.Mid(from, static_cast<std::int64_t>(text.Length()) - from) : text.Mid(from, comma - from);
    return true;
}

// The decimal value of "name=" into out; false (out unchanged) when it is
// missing or not a number.
bool ReadNumber(const MCString& text, const char* name, std::int64_t& out)
{
    MCString value;
    if (!FindValue(text, name, value))
        return false;
    bool ok = false;
    const std::int64_t number = value.ToInt64(&ok, 10);
    if (ok)
        out = number;
    return ok;
}

}  // namespace

MCString MarkerRange::TypeName(std::int32_t type)
{
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(TypeNames)))
        return MCString(TypeNames[Bookmark]);
    return MCString(TypeNames[type]);
}

std::int32_t MarkerRange::TypeFromName(const MCString& name)
{
    for (std::size_t i = 0; i < std::size(TypeNames); ++i)
        if (name.Equals(TypeNames[i]))
            return static_cast<std::int32_t>(i);
    return Bookmark;
}

MCString MarkerRange::ToString() const
{
    return MCString("start=%1,count=%2,type=%3").Arg(start, 0, 10, ' ').Arg(count, 0, 10, ' ').Arg(TypeName(type));
}

bool MarkerRange::FromString(const MCString& text)
{
    // Each field is stored as soon as it is read.
    if (!ReadNumber(text, "start", start) || !ReadNumber(text, "count", count))
        return false;
    MCString name;
    if (!FindValue(text, "type", name))
        return false;
    type = TypeFromName(name);
    return true;
}

}  // namespace QemCore
