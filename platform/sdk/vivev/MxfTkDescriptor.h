// The essence descriptors of the kit's files: Broadcast Wave sound, ANC
// data, and the picture descriptors (CDCI, RGBA or MPEG-2 video) whose
// items come from the code stream's facts, with what the caller's
// descriptor gives winning over them.
#pragma once

#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/Types.h"
#include "platform/sdk/vivev/MxfTkCodeStream.h"
#include "platform/sdk/vivev/MxfTkObjects.h"

#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

// The ColorRange of CDCI levels of depth bits: the code values the colour
// difference components span. Full range (black 0, white 2^depth - 1)
// spans 2^depth values; narrow range (black 16, white 235, scaled to the
// depth) spans 224 x 2^(depth - 8) + 1, the colour difference components
// running from 16 to 240. 0 for other levels, whose colour difference span
// they do not tell.
mxflib::UInt32 ColorRangeOf(int depth, int black, int white);

mxflib::MDObjectPtr NewSoundDescriptor(int frequency, int bits, int channels);

// What a picture stream's descriptor is made from.
struct PictureStream {
    int code = 0;
    const Descriptor* given = nullptr;            // the caller's descriptor, or none
    bool separateFields = false;                  // the caller's layout
    const std::vector<mxflib::UInt8>* head = nullptr;  // the first element's first bytes
    WrittenPictures written;
};

// The picture descriptor of a stream. Once the stream's first element has
// come (head), the descriptor carries what the essence says of its coding:
// the coding label chosen from the stream's parameters (and what written
// tells of the pictures), the raster (per field for separate fields), the
// frame layout, line map and aspect of the pictures, the component depth
// and subsampling, and the MPEG-2 bit rate; before (no head), the table's
// coding label and the frame layout, or in the final metadata (final) no
// coding label where the stream does not say. What the caller gives wins
// over the code stream.
mxflib::MDObjectPtr NewPictureDescriptor(const PictureStream& stream, bool final);

// The items of the caller's descriptor over those of the code stream: the
// aspect ratio, the stored height, the line map, and for CDCI pictures the
// depth, subsampling and levels with the colour range that goes with them,
// for RGBA pictures the component range.
void SetGivenPictureItems(const mxflib::MDObjectPtr& descriptor, const Descriptor& given, bool rgba);

// The items of every file descriptor: the sample rate, the essence
// container, the linked track and, when it is known (not negative), the
// container duration.
void SetFileDescriptorItems(const mxflib::MDObjectPtr& descriptor, mxflib::Rational rate,
                            const mxflib::UInt8 container[16], mxflib::UInt32 trackId, mxflib::Length duration);

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
