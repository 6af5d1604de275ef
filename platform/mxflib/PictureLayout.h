// The items of a picture descriptor that follow from the pictures' code
// stream (SMPTE ST 377-1, Generic Picture Essence Descriptor): the stored,
// sampled and display rasters, per field where the frame is stored as two
// fields, the frame layout and the video line map; and the readers of the
// code-stream headers they come from (the MPEG-2 sequence header and its
// extension, the DV DIF header section). Every writer of picture
// descriptors builds these items here, so that a raster gets the same items
// whichever writer wraps it.
#pragma once

#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/Types.h"

#include <cstddef>

namespace mxflib {

// How the line map numbers the first active line of each field: the rows of
// the MPEG-2 essence (D10 and long GOP), of DV (ST 383: 23 and 335 in the
// 50 Hz system, 23 and 285 in the 59.94 Hz one), of JPEG 2000, and of the
// other picture codings (AVC, VC-3, uncompressed).
enum class LineNumbering { Mpeg2, Dv, Jpeg2000, Generic };

struct PictureLayout {
    UInt32 width = 0;
    UInt32 lines = 0;         // sampled lines of the frame
    UInt32 storedLines = 0;   // coded lines of the frame; 0: the sampled lines
    UInt32 displayLines = 0;  // lines of the frame shown; 0: the sampled lines
    bool fields = false;      // two fields a frame, stored as separate fields
    bool fiftyHz = false;     // the 50 Hz system (DV numbering)
    LineNumbering numbering = LineNumbering::Generic;
};

// The two entries of the line map of a layout; false when its numbering has
// no row for the raster.
bool VideoLineMapOf(const PictureLayout& layout, int* first, int* second);

// Replaces the VideoLineMap of a descriptor by the layout's two entries, or
// by an empty array where the numbering has no row for the raster.
void SetVideoLineMap(const MDObjectPtr& descriptor, const PictureLayout& layout);

// Sets StoredWidth and StoredHeight, SampledWidth and SampledHeight,
// DisplayWidth and DisplayHeight (the heights of a field where the layout
// has separate fields, rounded down), the DisplayYOffset that centres a
// display window smaller than the sampled lines, FrameLayout (0 full frame,
// 1 separate fields) and the two-entry VideoLineMap, which is left empty
// where the numbering has no row for the raster.
void SetPictureLayout(const MDObjectPtr& descriptor, const PictureLayout& layout);

// The layout of MPEG-2 pictures (D10 and long GOP) of width x lines: whole
// macroblock rows stored, and the 512- and 608-line D10 rasters shown
// without their VBI lines (486 and 576).
PictureLayout Mpeg2PictureLayout(UInt32 width, UInt32 lines, bool fields);

// The fields of an MPEG-2 sequence header with the sequence extension behind
// it (ISO/IEC 13818-2 6.2.2.1 and 6.2.2.3), the sizes and the bit rate with
// their extension bits. Without an extension (MPEG-1) the sequence is taken
// as progressive 4:2:0.
struct Mpeg2Sequence {
    UInt32 horizontal = 0, vertical = 0;
    int aspectCode = 0;   // aspect_ratio_information
    int rateCode = 0;     // frame_rate_code
    UInt32 bitRate = 0;   // units of 400 bit/s
    bool extension = false;
    UInt8 profileAndLevel = 0;
    bool progressive = true;  // progressive_sequence
    int chroma = 1;           // chroma_format: 1 4:2:0, 2 4:2:2, 3 4:4:4
    bool lowDelay = false;
    int rateExtensionN = 0, rateExtensionD = 0;
};

// Reads the sequence header at p (its start code 00 00 01 B3 is not checked)
// and the sequence extension that follows its quantiser matrices, behind
// zero bytes up to offset 504; false when size is too short for the header
// and its matrices.
bool ReadMpeg2Sequence(const UInt8* p, std::size_t size, Mpeg2Sequence* sequence);

// The display aspect of aspect_ratio_information (2 4:3, 3 16:9, 4 2.21:1;
// 1 square samples, given as 1:1); false for another code.
bool Mpeg2AspectRatio(int code, int* numerator, int* denominator);

// What the header section of a DV DIF sequence (IEC 61834-2, ST 314) says:
// the 625- or 525-line system of the header block's DSF flag, the track
// application id (APT: 0 IEC 61834, 1 DV-based), and from the VAUX blocks
// whether the picture is 16:9 (video source control pack) and the signal
// type of the video source pack (0 25 Mbit/s, 4 50 Mbit/s, 0x14 1080-line
// and 0x18 720-line 100 Mbit/s; -1 where the bytes end before it).
struct DvHeader {
    bool system625 = false;
    bool wide = false;
    int apt = 0;
    int signalType = -1;
};
bool ReadDvHeader(const UInt8* p, std::size_t size, DvHeader* header);

// The display aspect of a raster whose code stream names none: 4:3 for the
// 720-sample standard-definition rasters, 16:9 for the high definition
// rasters of 720 lines and more (1920, 1440, 1280 and 960 samples a line,
// the last two anamorphic too), else the raster's own ratio reduced.
void DefaultDisplayAspect(UInt32 width, UInt32 lines, int* numerator, int* denominator);

} // namespace mxflib
