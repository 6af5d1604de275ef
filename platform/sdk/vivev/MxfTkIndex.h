// The index table of a kit file's first stream (ST 377-1): an entry per
// content package (VBR), with the flags, key-frame and temporal offsets of
// MPEG-2 long GOP pictures (ST 381-1) and the delta entries that say where
// each element of a package lies; or, for clip-wrapped essence whose edit
// units all have one size, the bytes of an edit unit (CBR).
#pragma once

#include "platform/mxflib/Index.h"
#include "platform/mxflib/Types.h"

#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

// The index entry of a package's picture: its flags and key-frame offset
// in coded order.
struct CodedEntry {
    mxflib::UInt8 flags = 0x80;
    mxflib::Int8 keyFrameOffset = 0;
};

// Where the elements of a written package lie: -1 the system item, else
// the stream; the offset of each key from the package's start.
struct PackageLayout {
    std::vector<int> ids;
    std::vector<mxflib::UInt32> offsets;
};

// What the index table of a file is made from.
struct WrittenIndex {
    mxflib::Rational editRate;
    // Where each edit unit starts in the essence container.
    const std::vector<mxflib::UInt64>& offsets;
    // The bytes of every edit unit where they are all alike (a CBR table),
    // else 0.
    mxflib::UInt64 unitBytes;
    // By coded position: each package's flags and key-frame offset.
    const std::vector<CodedEntry>& coded;
    // By display position: the temporal offsets.
    const std::vector<mxflib::Int8>& temporal;
    // Per package where its elements lie; empty for no delta entries.
    const std::vector<PackageLayout>& layouts;
};

// The index table segment of body stream 1 (index stream 2), of the edit
// units given (the caller sets the start position of a later range). The delta
// entries are those of the elements every package has, in their order; a
// picture element shown in another order than it is coded has its delta
// entry say so (-1).
mxflib::IndexTable IndexTableOf(const WrittenIndex& written);

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
