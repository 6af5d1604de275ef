// A reader of MXF files for tests, written from the standards alone: the
// KLV coding of SMPTE ST 336, the partitions and index table segments of
// ST 377-1, the content packages of the generic container (ST 379-1) and
// the ANC element of ST 436. It reads the bytes of a file, splits the
// essence of a body stream into its content packages and checks what an
// index table says of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace klvwalk {

using Key = std::array<std::uint8_t, 16>;

struct Klv {
    std::size_t at = 0;       // the first byte of the key
    Key key{};
    std::size_t valueAt = 0;  // the first byte of the value
    std::uint64_t length = 0;
    std::size_t End() const { return valueAt + static_cast<std::size_t>(length); }
};

// Every KLV of the bytes in order; false with the reason when a key or a
// length runs past the end.
bool Walk(const std::string& bytes, std::vector<Klv>* out, std::string* why);

enum class Kind { Partition, Primer, Metadata, Index, Fill, Rip, System, Picture, Sound, Data, Compound, Other };
Kind KindOf(const Key& key);
const char* NameOf(Kind kind);

// The fields of a partition pack (ST 377-1 table of the partition pack).
struct Partition {
    std::size_t at = 0;
    int kind = 0;  // key byte 14: 2 header, 3 body, 4 footer
    std::uint32_t kagSize = 0;
    std::uint64_t thisPartition = 0, previousPartition = 0, footerPartition = 0;
    std::uint64_t headerByteCount = 0, indexByteCount = 0;
    std::uint32_t indexSid = 0;
    std::uint64_t bodyOffset = 0;
    std::uint32_t bodySid = 0;
    Key operationalPattern{};
    std::vector<Key> essenceContainers;
};

struct DeltaEntry {
    int posTableIndex = 0;
    int slice = 0;
    std::uint32_t elementDelta = 0;
};

struct IndexEntry {
    int temporalOffset = 0, keyFrameOffset = 0, flags = 0;
    std::uint64_t streamOffset = 0;
    std::vector<std::uint32_t> sliceOffsets;
};

struct IndexSegment {
    std::int32_t rateN = 0, rateD = 0;
    std::int64_t start = 0, duration = 0;
    std::uint32_t editUnitByteCount = 0, indexSid = 0, bodySid = 0;
    int sliceCount = 0, posTableCount = 0;
    std::vector<DeltaEntry> deltas;
    std::vector<IndexEntry> entries;
};

// An essence element of a body stream: its kind, its track number (key
// bytes 13 to 16), where its key starts in the file and in the essence
// container, and its value.
struct Element {
    Kind kind = Kind::Other;
    std::uint32_t track = 0;
    std::size_t fileAt = 0;
    std::uint64_t streamOffset = 0;
    std::size_t valueAt = 0;
    std::uint64_t length = 0;
    std::uint64_t Size() const { return (valueAt - fileAt) + length; }
};

struct Package {
    std::size_t first = 0;  // index of its first element
    std::size_t count = 0;
    std::uint64_t streamOffset = 0;
    std::uint64_t size = 0;
};

struct Body {
    std::vector<Partition> partitions;
    std::vector<IndexSegment> index;  // of the body stream, in file order
    std::vector<Element> elements;
    std::uint64_t essenceBytes = 0;
    std::vector<Package> packages;
    // Elements in front of the first package start (none in a well-formed
    // body).
    std::size_t orphans = 0;
};

// The partitions, the index table segments and the essence of body stream
// bodySid of a file. The essence of a partition is what follows its header
// metadata and index table segments up to the next partition pack; KLV
// fill there counts in the essence container but is no element. Content
// packages start at a system item, or at a picture element where the body
// has no system item; the compound item of DV (ST 383) counts as the
// picture. False with the reason when the file is not readable
// this way (a partition's body offset that disagrees with the essence
// before it included).
bool ReadBody(const std::string& bytes, std::uint32_t bodySid, Body* out, std::string* why);

// The checks of ST 379-1 and ST 377-1 on a body, empty when it passes:
// each package holds the system item (when the body has any), one picture,
// every sound track once and the data tracks once, in the order system,
// picture, sound, data; the index has an entry per package at its first
// byte, the entries follow each other without a gap from offset 0 to the
// end of the essence, and each delta entry (with the slice offsets of the
// entry) lands on the key of the element it describes.
std::vector<std::string> CheckPackagesAndIndex(const Body& body);

// One packet of an ST 436 ANC element.
struct AncPacket {
    int line = 0, wrapping = 0, coding = 0, samples = 0;
    std::vector<std::uint8_t> payload;  // the samples, padding left out
};

// The packets of the value of an ST 436 ANC element: a 16-bit packet count,
// then per packet its line number, wrapping type, payload sample coding,
// sample count and payload array (32-bit element count and element size 1,
// the bytes padded to whole 32-bit words). False with the reason for a
// value that is not such an element, or has bytes left over.
bool ParseAnc(const std::uint8_t* value, std::size_t size, std::vector<AncPacket>* out, std::string* why);

// A picture essence coding label of the header metadata: the value of
// local tag 0x3201 in the descriptor sets (the first found), empty when
// none.
std::string PictureEssenceCoding(const std::string& bytes);

// The picture descriptor of a file (ST 377-1: a CDCI, RGBA or MPEG-2 video
// descriptor set) in the last partition that carries header metadata, its
// items by their static local tags: each is present only when the set holds
// it.
struct PictureDescriptor {
    int set = 0;  // key byte 15: 0x28 CDCI, 0x29 RGBA, 0x51 MPEG-2 video
    bool hasFrameLayout = false, hasStoredWidth = false, hasStoredHeight = false, hasAspectRatio = false,
         hasLineMap = false;
    int frameLayout = -1;                                // 320C
    std::uint32_t storedWidth = 0, storedHeight = 0;     // 3203, 3202
    std::uint32_t sampledHeight = 0, displayHeight = 0;  // 3204, 3208 (0: absent)
    std::int32_t aspectN = 0, aspectD = 0;               // 320E
    std::vector<std::int32_t> lineMap;                   // 320D
    // CDCI levels: ComponentDepth, BlackRefLevel, WhiteReflevel and
    // ColorRange (-1: absent).
    std::int64_t depth = -1, black = -1, white = -1, colorRange = -1;  // 3301, 3304, 3305, 3306
    // HorizontalSubsampling and VerticalSubsampling (-1: absent).
    std::int64_t hsub = -1, vsub = -1;  // 3302, 3308
    // PictureEssenceCoding and the file descriptor's EssenceContainer (16
    // bytes; empty: absent).
    std::string coding, container;      // 3201, 3004
};
// False with the reason when the file holds no picture descriptor.
bool ReadPictureDescriptor(const std::string& bytes, PictureDescriptor* out, std::string* why);

}  // namespace klvwalk
