// On-disk structure of DPX image files (SMPTE 268M V1.0 and V2.0), private
// to the DPX module: the byte offsets of the header fields it reads or
// writes, the magic numbers and the maker's marks. Every number is stored in
// the file's byte order; floats are IEEE 754 single precision; 0xFF bytes
// mark undefined values.
#pragma once

#include <cstdint>

namespace dpx {

constexpr std::uint32_t kMagic = 0x53445058u;         // "SDPX" read big-endian
constexpr std::uint32_t kCineonMagic = 0x802A5FD7u;   // a Cineon file offered to DPX
constexpr int kHeaderSize = 2048;                     // generic + industry header
constexpr int kWrittenDataOffset = 8192;              // files this module writes
constexpr int kWrittenGenericSize = 1664;
constexpr int kWrittenIndustrySize = 384;
constexpr int kWrittenUserSize = 6144;

// The maker's user data: a 32-byte identification, then its extension
// header (the tagged metadata block, omek/io: OmekIo::QemExtensionByteorder).
constexpr char kUserId[] = "QEM Moravent metadata";
constexpr int kUserIdSize = 32;

// Generic file header.
constexpr int Magic = 0;
constexpr int DataOffset = 4;
constexpr int Version = 8;            // 8 bytes: "V1.0" / "V2.0"
constexpr int FileSize = 16;
constexpr int DittoKey = 20;          // Bayer pattern code of user-defined images
constexpr int GenericSize = 24;
constexpr int IndustrySize = 28;
constexpr int UserSize = 32;
constexpr int FileName = 36;          // 100
constexpr int CreationTime = 136;     // 24
constexpr int Creator = 160;          // 100
constexpr int Project = 260;          // 200
constexpr int Copyright = 460;        // 200
constexpr int EncryptionKey = 660;    // 4 + 104 reserved

// Image information header.
constexpr int Orientation = 768;      // 2
constexpr int ElementCount = 770;     // 2
constexpr int PixelsPerLine = 772;
constexpr int LinesPerElement = 776;
constexpr int Element1 = 780;         // 8 elements of 72 bytes
constexpr int ElementSize = 72;
// Offsets within an element.
constexpr int DataSign = 0;
constexpr int RefLowCode = 4;
constexpr int RefLowQuantity = 8;
constexpr int RefHighCode = 12;
constexpr int RefHighQuantity = 16;
constexpr int Descriptor = 20;        // 1
constexpr int Transfer = 21;          // 1
constexpr int Colorimetric = 22;      // 1
constexpr int BitDepth = 23;          // 1
constexpr int Packing = 24;           // 2
constexpr int Encoding = 26;          // 2
constexpr int OffsetToData = 28;
constexpr int EolPadding = 32;
constexpr int EoiPadding = 36;
constexpr int Description = 40;       // 32
constexpr int DescriptionSize = 32;
// Element 1 fields, absolute.
constexpr int RefLow = Element1 + RefLowCode;             // 784
constexpr int RefHigh = Element1 + RefHighCode;           // 792
constexpr int Descriptor1 = Element1 + Descriptor;        // 800
constexpr int BitDepth1 = Element1 + BitDepth;            // 803
constexpr int Packing1 = Element1 + Packing;              // 804
constexpr int OffsetToData1 = Element1 + OffsetToData;    // 808
constexpr int Description1 = Element1 + Description;      // 820
constexpr int EolMark = Description1 + DescriptionSize - 1;  // 851: '$' or '~'
constexpr int OffsetToData2 = Element1 + ElementSize + OffsetToData;  // 880

// Image source information header.
constexpr int SourceOffsets = 1356;   // 76: offsets, centres, original size
constexpr int SourceFileName = 1432;  // 100
constexpr int SourceTime = 1532;      // 24
constexpr int InputDevice = 1556;     // 32
constexpr int InputSerial = 1588;     // 32
constexpr int Border = 1620;          // 8
constexpr int AspectH = 1628;
constexpr int AspectV = 1632;
constexpr int ScannedSize = 1636;     // 28

// Motion-picture film header.
constexpr int FilmEdge = 1664;        // 16: manufacturer 2, type 2, perforation 2, prefix 6, count 4
constexpr int FilmFormat = 1680;      // 32
constexpr int FramePosition = 1712;   // 12
constexpr int FilmFrameRate = 1724;   // float
constexpr int ShutterAngle = 1728;
constexpr int FrameId = 1732;         // 32
constexpr int Slate = 1764;           // 100
constexpr int FilmReserved = 1864;    // 56

// Television header.
constexpr int TimeCode = 1920;
constexpr int UserBits = 1924;
constexpr int Interlace = 1928;       // 1
constexpr int FieldNumber = 1929;     // 3 with video standard and zero
constexpr int HorizontalRate = 1932;  // float
constexpr int VerticalRate = 1936;    // float
constexpr int TemporalRate = 1940;    // float
constexpr int TvRest = 1944;          // 28
constexpr int ReelName = 1972;        // 76, in the reserved area
constexpr int ReelNameSize = 76;

// Descriptors of element 1.
constexpr int DescUserDefined = 0;
constexpr int DescLuminance = 6;
constexpr int DescRgb = 50;
constexpr int DescRgba = 51;
constexpr int DescCbYCrY = 100;
constexpr int DescCbYACrYA = 101;
constexpr int DescCbYCr = 102;

}  // namespace dpx
