// The primer pack of a partition's header metadata: the map between the
// 2-byte local tags of the sets and the labels of their properties.
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/Identifiers.h"

#include <cstddef>
#include <map>

namespace mxflib {

class Primer {
public:
    // The tag for writing the property of key: its static tag when it has
    // one that is still free, else a dynamic tag counted down from 0xFFFF.
    // 0 when every dynamic tag is taken.
    UInt16 Lookup(const UL& key, UInt16 staticTag = 0);
    // The label of a tag read from a file.
    bool Find(UInt16 tag, UL* key) const;
    // Adds a pair read from a file; false when the tag is there already.
    bool Add(UInt16 tag, const UL& key);
    std::size_t size() const { return mTags.size(); }

    // Reads the value of a primer pack (a batch of 18-byte entries). False
    // when the batch header does not match its bytes; entries read before
    // are kept.
    bool ReadValue(const UInt8* data, std::size_t size);
    // Appends the primer pack KLV (4-byte BER length).
    bool WritePrimer(DataChunk& out) const;

private:
    std::map<UInt16, UL> mTags;
    std::map<UL, UInt16> mByUL;
    UInt16 mNextDynamic = 0xFFFF;
};

using PrimerPtr = SmartPtr<Primer>;

} // namespace mxflib
