// Tag names of the descriptive metadata items (139 "TagAvidTapeName" to
// 164 "TagDPXInputSerialNumber"), shared by the MXF writers and the format
// capability lines.
#pragma once

#include "qemcore/NameTable.h"

namespace QemCore {

const NameTable& MetadataTagNames();
// The tag name of an item; empty for an item without one.
std::string MetadataTagName(std::int32_t item);
// The item of a tag name; fallback for an unknown name.
std::int32_t MetadataItemOfTagName(const std::string& name, std::int32_t fallback);

}  // namespace QemCore
