// The objects of an AAF file as the layer's parsers fill them (inside the
// layer only): every object by its instance UID, the header, and the primer
// of a file in the KLV encoding.
#pragma once

#include "platform/mxflib/Primer.h"
#include "platform/sdk/aaf/AafSdk.h"

#include <array>
#include <cstring>
#include <map>

namespace aafsdk {

class AafFileData {
public:
    using Uid = std::array<std::uint8_t, 16>;

    std::map<Uid, IAAFObjectPtr> objects;
    IAAFObjectPtr header;
    mxflib::Primer primer;

    IAAFObjectPtr Find(const std::uint8_t* uid) const
    {
        Uid key;
        std::memcpy(key.data(), uid, 16);
        auto it = objects.find(key);
        return it == objects.end() ? nullptr : it->second;
    }
};

}  // namespace aafsdk
