// OmekTcType: the timecode source of a clip, with the name tables through
// which it travels as text.
#pragma once

#include "qemcore/NameTable.h"

#include <cstdint>

enum OmekTcType : std::int32_t {
    OmekTcUnknown = 0,
    OmekTcInternal = 1,
    OmekTcGeneric = 2,
    OmekTcLtc = 3,
    OmekTcVitc = 4,
    OmekTcVitc2 = 5,
    OmekTcVtrtc = 6,
    OmekTcDvitc = 7,
    OmekTcDvitc2 = 8,
    OmekTcDltc = 9,
    OmekTcFilmData = 10,
    OmekTcFilmData2 = 11,
    OmekTcFilmProdData = 12,
    OmekTcFilmProdData2 = 13,
    OmekTcFilmGeneric = 14,
    OmekTcAFilmData = 15,
    OmekTcAFilmData2 = 16,
    OmekTcAFilmProdData = 17,
    OmekTcAFilmProdData2 = 18,
    OmekTcInternalTimeOfDay = 19,
    OmekTcTimeOfDay = 20,
    OmekTcEdgeCode = 21,
    OmekTcVirtual = 22,
};

namespace QemCore {

// Key names ("OmekTcInternal", ...) and display names ("Internal TC", ...).
const NameTable& OmekTcTypeKeyNames();
const NameTable& OmekTcTypeDisplayNames();

}  // namespace QemCore
