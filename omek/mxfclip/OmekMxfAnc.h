// SMPTE 436M (VBI/ANC data mapping) frame elements and the library's
// extension header: the reader turns a data-track element into header
// packets, the writer turns a frame's header into one element.
#pragma once

#include <cstdint>
#include <vector>

namespace OmekMxfAnc {

// Decodes one 436M frame element (`size` bytes) into an extension header in
// `out` (`allocated` bytes, 32-bit words). Both the standard layout (payload
// array per line) and the legacy layout (raw ANC packet with flag and
// checksum per line) are read; when both fit, the one covering more of the
// element wins. Only 8-bit luma coding is accepted. On success `filled`
// holds the header's size including its terminator. Every failure is logged
// with `function` as the operation name.
bool DecodeElement(const std::uint8_t* element, int size, std::uint32_t* out, int allocated, int* filled,
                   const char* function);

// Builds the 436M frame element of a frame's extension header (`size` bytes,
// either byte order; a copy is taken). `height` is the picture height that
// gives the field-2 line offset; `progressive` selects the progressive
// wrapping types. With `captionsOnly` only DID 0x61 SDID 1/2 packets are
// kept; with `fixedSize` the element is exactly 2048 bytes (cut or padded).
// An empty or missing header gives an element with no lines.
bool BuildElement(const void* header, int size, int height, bool progressive, bool captionsOnly, bool fixedSize,
                  std::vector<std::uint8_t>& element);

// Field-2 line offset of a raster height in 436M line numbering.
int Field2LineOffset(int height);

} // namespace OmekMxfAnc
