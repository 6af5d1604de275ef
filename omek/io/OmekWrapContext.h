// OmekWrapContext: where a compressed frame handed to a writer came from, so
// that the writer can fetch the frame again from its source, compressed or
// decoded (the MPEG-2 transwrap engine re-encodes frames around cuts).
#pragma once

#include <cstdint>
#include <memory>

class OmekIo;

struct OmekWrapContext {
    OmekIo* mpDecoder = nullptr;     // the source clip; null: no source
    std::shared_ptr<void> mpOwner;   // keeps the source clip alive, may be empty
    std::int64_t mFrame = -1;        // the frame's number in the source; negative: none
};
