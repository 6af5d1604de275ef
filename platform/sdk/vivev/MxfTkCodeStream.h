// What the kit's picture streams say of themselves, for the metadata and
// the index: the facts the MXF library layer reads from a stream's first
// picture element (one reading for every writer: the raster, the scan, the
// line standard, the display aspect, the component depth and subsampling,
// and the parameters the coding labels are chosen from), the headers of
// each MPEG-2 picture element for its index entry, and the coding and
// essence container labels chosen from them. The first element comes from
// the writer's caller (MPEG-2 sequence header and extension, VC-3 frame
// header, DV DIF header section, AVC-Intra sequence parameter set, JPEG
// 2000 SIZ marker).
#pragma once

#include "platform/mxflib/EssenceFacts.h"
#include "platform/mxflib/PictureLayout.h"
#include "platform/mxflib/Types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

using PictureFacts = mxflib::PictureFacts;
mxflib::PictureCoding CodingOf(int code);
PictureFacts FactsOf(int code, const std::vector<mxflib::UInt8>& head);
// The stored, sampled and display rasters, frame layout and line numbering
// of a stream's pictures from its facts; fields is the caller's layout,
// which counts where the code stream names no scan.
mxflib::PictureLayout LayoutOf(int code, const PictureFacts& facts, bool fields);

// What an MPEG-2 picture element's headers say for its index entry
// (ISO/IEC 13818-2): the picture coding type (1 I, 2 P, 3 B), its temporal
// reference, and whether a sequence header and a group of pictures header
// (closed or not) come before it. False when the element holds no picture
// header.
struct MpegPicture {
    int type = 0;
    int temporalReference = 0;
    bool sequenceHeader = false;
    bool gopHeader = false;
    bool closedGop = false;
};
bool ParseMpegPicture(const std::vector<mxflib::UInt8>& element, MpegPicture* picture);

// The bit rate of D10 pictures: the sequence header's, or where it gives
// none (a variable rate) the 50 Mbit/s D10 is written at by default.
std::int64_t D10BitRate(const PictureFacts& facts);

// What of a picture stream's written elements its coding label depends on.
struct WrittenPictures {
    std::int64_t elements = 0;  // elements written
    std::int64_t bytes = 0;     // their bytes
    bool longGop = false;       // a P- or B-picture among them (MPEG-2)
    bool clipWrapped = false;
    int rateN = 25, rateD = 1;  // edit rate
};

// The coding label of a picture stream from its code stream: MPEG-2 by
// profile and level and whether every picture is an I-picture, D10 by bit
// rate and line system, DV by family, system and bit rate, VC-3 by its
// compression id, AVC-Intra by class, raster and rate; false where the
// stream does not say (the item is then left out).
bool PictureCodingLabel(int code, const PictureFacts& facts, const WrittenPictures& written,
                        mxflib::UInt8 label[16]);

// The essence container label of a stream: the table's, with the wrapping
// of a clip-wrapped stream; D10 and DV by what their first element (head)
// says of their bit rate and line system once it has come (before, with no
// head, the D10 label of the table and DV of an undefined source).
std::array<mxflib::UInt8, 16> ContainerLabel(int code, bool clipWrapped, const std::vector<mxflib::UInt8>& head);

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
