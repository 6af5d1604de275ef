// Named labels of the MXF dictionary that code refers to (Preface_UL,
// EditRate_UL, ...). The names and keys are listed in ULMap.def.
#pragma once

#include "platform/mxflib/Identifiers.h"

namespace mxflib {

#define MXFLIB_UL(name, dictName, ...) extern const UL name##_UL;
#include "platform/mxflib/ULMap.def"
#undef MXFLIB_UL

// Every entry of ULMap.def, for checks against the dictionary.
struct ULMapEntry {
    const char* Constant;
    const char* DictName;
    const UL* Label;
};
const ULMapEntry* GetULMap(std::size_t* count);

} // namespace mxflib
