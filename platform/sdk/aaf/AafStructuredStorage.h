// AAF files in the structured-storage encoding (a compound file, read with
// libgsf's MS-OLE reader) mapped to the objects the KLV reader fills: one
// object a storage, its class from the storage's class ID, its properties
// from its "properties" stream, values in the byte order the KLV encoding
// has, strong references as instance UIDs (arrays as count, 16, UIDs) and
// weak references to definitions as their labels; the meta-dictionary's
// property definitions name the dynamic properties (as a KLV file's primer
// does) and its class definitions the parents of the classes it adds.
// Inside the layer only.
#pragma once

#include "platform/sdk/aaf/AafFileData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace aafsdk {

// Fills file from the bytes of a compound file; false with the reason when
// the file is cut short or damaged, breaks the stored form, or its storages
// nest without end.
bool ReadStructuredStorage(const std::uint8_t* data, std::size_t size, const std::shared_ptr<AafFileData>& file,
                           std::string* reason);

}  // namespace aafsdk
