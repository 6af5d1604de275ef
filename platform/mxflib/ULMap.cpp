/*
 * Expands the list in ULMap.def three times, into key bytes, labels over those bytes and a lookup
 * table.
 */
#include "platform/mxflib/ULMap.h"

namespace mxflib {

namespace {
#define MXFLIB_UL(name, dictName, ...) constexpr UInt8 name##_Data[16] = {__VA_ARGS__};
#include "platform/mxflib/ULMap.def"
#undef MXFLIB_UL
} // namespace

// The header's extern declarations give these constants external linkage; constexpr alone would
// keep them local.
#define MXFLIB_UL(name, dictName, ...) constexpr UL name##_UL(name##_Data);
#include "platform/mxflib/ULMap.def"
#undef MXFLIB_UL

const ULMapEntry* GetULMap(std::size_t* count)
{
    static const ULMapEntry entries[] = {
#define MXFLIB_UL(name, dictName, ...) {#name, dictName, &name##_UL},
#include "platform/mxflib/ULMap.def"
#undef MXFLIB_UL
    };
    if (count)
        *count = sizeof entries / sizeof entries[0];
    return entries;
}

} // namespace mxflib
