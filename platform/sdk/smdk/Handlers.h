// Handler bases of the Sony MXF SDK layer's reader: a reader hands the
// elements of each edit unit it reads to the registered essence handler, in
// file order, after asking the handler's filter whether it wants them.
#pragma once

#include <array>
#include <cstdint>

namespace smdk {

// A 16-byte SMPTE universal label.
using ElementKey = std::array<std::uint8_t, 16>;

// Labels equal apart from byte 7 (the version byte).
inline bool SameLabel(const ElementKey& a, const ElementKey& b)
{
    for (int i = 0; i < 16; ++i)
        if (i != 7 && a[i] != b[i])
            return false;
    return true;
}

class MXFGCEssenceHandler {
public:
    virtual ~MXFGCEssenceHandler() = default;
    // True when the handler wants the element of key.
    virtual bool filter(const ElementKey& key) = 0;
    virtual void pictureElement(const ElementKey& key, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual void soundElement(const ElementKey& key, const std::uint8_t* data, std::uint64_t length) = 0;
    virtual void dataElement(const ElementKey& key, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual void beginEditUnit(std::uint64_t) {}
    virtual void endEditUnit(std::uint64_t) {}
};

}  // namespace smdk
