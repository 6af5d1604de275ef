// Omek::OmekLogMsgFiFo: one entry of the media engine's drop list (recent
// dropped-frame events), as the engine client reads it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace Omek {

struct OmekLogMsgFiFo {
    OmekLogMsgFiFo(std::int32_t type_, std::int32_t value_, std::string message_, double elapsed_,
                   std::int64_t sequence_)
        : type(type_), value(value_), message(std::move(message_)), elapsed(elapsed_), sequence(sequence_)
    {
    }

    std::int32_t type;
    std::int32_t value;
    std::string message;
    double elapsed;
    std::int64_t sequence;
};

}  // namespace Omek
