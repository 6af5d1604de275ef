// What a picture track's code stream says of its pictures, read once for
// every writer of picture descriptors: the raster and its scan, the line
// standard, the display aspect, the component depth and the colour
// difference subsampling, and the coding parameters the picture essence
// coding and essence container labels are chosen from (SMPTE ST 381-1 for
// MPEG-2 and D10, ST 383 for DV, the label register for VC-3 and
// AVC-Intra). A fact the code stream does not give stays 0 (unknown); the
// writers leave its item out unless the clip states it.
#pragma once

#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/PictureLayout.h"
#include "platform/mxflib/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mxflib {

// The picture codings whose descriptors are filled from their code stream.
enum class PictureCoding { Mpeg2, D10, Dv, Vc3, AvcIntra, Jpeg2000, Other };

// The DV families of ST 383: IEC 61834 (consumer DV, 25 Mbit/s) and
// DV-based (ST 314: 25 and 50 Mbit/s standard definition, 100 Mbit/s high
// definition).
enum class DvFamily { Unknown, Iec, DvBased };

struct PictureFacts {
    int width = 0;
    int height = 0;       // lines of the frame
    int codedHeight = 0;  // lines coded (H.264: whole macroblock rows), 0 unknown
    // Whether the pictures are frames, and whether the code stream says so.
    bool progressive = true;
    bool scanKnown = false;
    // The line standard: the 50 Hz system (625 lines in standard
    // definition) or the 59.94 Hz one, where the code stream says which.
    bool fiftyHz = false;
    bool standardKnown = false;
    int aspectN = 0, aspectD = 0;  // display aspect the stream states, 0 unknown
    int depth = 0;                 // bits per component
    int hsub = 0, vsub = 0;        // colour difference subsampling (1 none)
    std::int64_t bitRate = 0;      // MPEG-2: the sequence header's bit rate in bit/s
    int profileAndLevel = 0;       // MPEG-2: profile_and_level_indication
    int vc3Id = 0;                 // VC-3: compression id
    int avcProfile = 0;            // H.264: profile_idc
    DvFamily dvFamily = DvFamily::Unknown;
    int dvMbps = 0;                // DV: 25, 50 or 100
};

// The facts of an MPEG-2 sequence header and its extension: raster, scan,
// rate family, aspect, bit rate, profile and level, depth 8 and the
// subsampling of the chroma format (4:2:0 without an extension).
PictureFacts Mpeg2Facts(const Mpeg2Sequence& sequence);

// A DV family and bit rate (with the line standard already in the facts)
// and the depth and subsampling that go with them.
void SetDvKind(PictureFacts* facts, DvFamily family, int mbps);

// The facts of the first bytes of a picture stream: the MPEG-2 sequence
// header and extension (anywhere in the bytes), the VC-3 frame header, the
// DV DIF header section with its VAUX source pack, the H.264 sequence
// parameter set in front of the first access unit, the JPEG 2000 SIZ
// marker. Bytes that hold none of them give no facts.
PictureFacts ReadPictureFacts(PictureCoding coding, const UInt8* p, std::size_t size);

// The stored, sampled and display rasters, the frame layout and the one
// line numbering of a coding, from its facts; fields is the caller's
// layout, which counts where the code stream names no scan.
PictureLayout PictureLayoutOf(PictureCoding coding, const PictureFacts& facts, bool fields);

// The display aspect of a raster: 4:3 for the 720-sample standard
// definition rasters unless the stream says 16:9, 16:9 for the high
// definition rasters of 720 lines and more (960, 1280, 1440 and 1920
// samples a line), the raster's own ratio otherwise. The stream's own
// aspect wins where it states one; the callers let the clip's pixel
// aspect win over both (DefaultDisplayAspect is the rule without a stream).
void DisplayAspectOf(const PictureFacts& facts, int* numerator, int* denominator);

// The picture essence coding label of MPEG-2 long GOP or I-frame only
// pictures by their profile and level (4:2:2 and Main profile at Main,
// High 1440 and High level, High profile at High level); false for a
// profile and level the register names no label for.
bool Mpeg2CodingLabel(int profileAndLevel, bool intraOnly, UInt8 label[16]);

// The coding and essence container labels of D10 at 50, 40 or 30 Mbit/s in
// the 625- or 525-line system; false for another bit rate.
bool D10Labels(std::int64_t bitRate, bool fiftyHz, UInt8 coding[16], UInt8 container[16]);

// The coding and essence container labels of DV by its family, line
// standard and bit rate (ST 383), the container frame- or clip-wrapped;
// false when the facts do not say which DV it is.
bool DvLabels(const PictureFacts& facts, bool clipWrapped, UInt8 coding[16], UInt8 container[16]);

// The container label of DV whose kind is not known: "DV, source
// undefined".
void DvUndefinedContainer(bool clipWrapped, UInt8 container[16]);

// The VC-3 coding label of a compression id (1235 and up); the generic
// VC-3 label for an id without one.
void Vc3CodingLabel(int compressionId, UInt8 label[16]);

// The picture coding label of AVC-Intra essence (SMPTE RP 2008 and the
// register of labels): class 50 (High 10 Intra), class 100 or class 200
// (High 4:2:2 Intra; class 200 where the pictures average more than 150
// Mbit/s) with the raster, scan and rate family of the pictures. False
// when the facts name no AVC-Intra class.
bool AvcIntraCodingLabel(const PictureFacts& facts, std::int64_t bytesPerPicture, int rateN, int rateD,
                         UInt8 label[16]);

// A label in the text form the dictionary's label values take
// ("06.0e.2b.34...").
std::string LabelText(const UInt8 label[16]);

// Sets ComponentDepth, HorizontalSubsampling and VerticalSubsampling of a
// CDCI or MPEG-2 video descriptor from the facts that give them; an
// unknown one is left as it is.
void SetSamplingItems(const MDObjectPtr& descriptor, const PictureFacts& facts);

} // namespace mxflib
