// The text form of a packed four-part version number.
#pragma once

#include <QString>

#include <cstdint>

namespace QemCore {

// "a.b.c.d" of the four bytes, most significant first (0x01020003 gives
// "1.2.0.3"); 0 gives "n/a".
QString VersionToString(std::uint32_t version);

}  // namespace QemCore
