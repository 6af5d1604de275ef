// Name tables of enumerations that travel as text: ordered maps from value
// to name. Forward lookup gives the name of a value (empty when the value has
// no entry); reverse lookup walks the values in ascending order and gives the
// first whose name equals the text exactly, else the caller's fallback.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace QemCore {

using NameTable = std::map<std::int32_t, std::string>;

inline std::string NameOf(const NameTable& table, std::int32_t value)
{
    const auto it = table.find(value);
    return it == table.end() ? std::string() : it->second;
}

inline std::int32_t ValueOf(const NameTable& table, const std::string& name, std::int32_t fallback)
{
    for (const auto& entry : table)
        if (entry.second == name)
            return entry.first;
    return fallback;
}

}  // namespace QemCore
