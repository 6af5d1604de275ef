// Codestreams and JP2 files made by OpenJPEG in memory, their decode, and
// small helpers that edit codestream bytes for the tests of the JPEG 2000
// header walks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jp2ktest {

struct OpjOptions {
    int width = 256;
    int height = 128;
    int components = 3;
    int precision = 12;
    // Horizontal subsampling of components 1 and 2 (2 gives 4:2:2); the
    // vertical one of the same components.
    int dx = 1;
    int dy = 1;
    int tileWidth = 0;   // 0: one tile
    int tileHeight = 0;
    char tileParts = 0;  // 0, 'R', 'L' or 'C': one tile-part per ... of a tile
    bool tlm = false;
    int resolutions = 6;
    int codeblock = 32;  // width and height
    bool precincts = false;  // 128 x 128 at the lowest level, then 256 x 256
    int progression = 0;     // OPJ_PROG_ORDER: 0 LRCP, 4 CPRL
    bool irreversible = true;
    int rsiz = 0;            // OPJ_PROFILE_CINEMA_2K (3) or _4K (4)
    bool poc = false;        // two progression sets as a 4K cinema stream has
    bool jp2 = false;        // a JP2 file in place of a bare codestream
    bool mct = true;
    unsigned seed = 1;
    bool flat = false;  // a smooth picture without noise: quick to code
};

// The encoded bytes; empty (and *error set) when OpenJPEG refused.
std::vector<std::uint8_t> OpjEncode(const OpjOptions& options, std::string* error = nullptr);

struct OpjPicture {
    int width = 0;
    int height = 0;
    std::vector<std::vector<int>> planes;
};
// Decodes a codestream (or JP2 file, by its first bytes); false when
// OpenJPEG cannot.
bool OpjDecode(const std::uint8_t* data, std::size_t size, OpjPicture* picture);

// Offset of the first marker with this code (0xff90 and so on) found by a
// marker walk of the main header, else -1 (the walk stops at the first SOT).
long FindMarker(const std::vector<std::uint8_t>& codestream, int code);
// Inserts a segment with this marker code and payload before the first
// SOT; the tile-part lengths stay right.
std::vector<std::uint8_t> InsertSegment(const std::vector<std::uint8_t>& codestream, int code,
                                        const std::vector<std::uint8_t>& payload);
std::uint32_t Be32(const std::uint8_t* p);
std::uint32_t Be16(const std::uint8_t* p);
void PutBe32(std::uint8_t* p, std::uint32_t v);
void PutBe16(std::uint8_t* p, std::uint32_t v);

}  // namespace jp2ktest
