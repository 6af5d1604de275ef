// Inside the kit: the main header of a codestream as numbers, its marker
// parser and writer, the geometry of a tile down to code-blocks and
// precincts, the packet order of the progressions, and the tier-2 packet
// reader and writer with their tag trees.
#pragma once

#include "platform/sdk/kakadu/kdu_codestream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kdu_kit {

struct ComponentSiz {
    int precision = 8;
    bool is_signed = false;
    int dx = 1;
    int dy = 1;
};

struct ComponentCoding {
    int levels = 5;
    int xcb = 6;  // code-block width exponent
    int ycb = 6;
    int modes = 0;
    bool reversible = false;  // 5/3 kernel
    bool precincts = false;
    std::vector<int> ppx;  // by resolution, 0 = lowest; 15 without precincts
    std::vector<int> ppy;
    int quant_style = 2;  // 0 none, 1 scalar derived, 2 scalar expounded
    int guard_bits = 2;
    std::vector<int> steps;  // SPqcd as exponent << 11 | mantissa, by band
    int roi_shift = 0;
};

struct Progression {
    int rs = 0, cs = 0, le = 0, re = 0, ce = 0, order = 0;
};

struct Header {
    int rsiz = 0;
    std::uint32_t x1 = 0, y1 = 0, x0 = 0, y0 = 0;
    std::uint32_t tw = 0, th = 0, tx0 = 0, ty0 = 0;
    std::vector<ComponentSiz> comps;
    int order = 0;
    int layers = 1;
    int mct = 0;
    bool sop = false;
    bool eph = false;
    std::vector<ComponentCoding> coding;
    std::vector<Progression> pocs;
    std::vector<std::string> comments;
    int tiles_across = 1;
    int tiles_down = 1;
};

// Parses SOC and the main header up to the first SOT. Throws a kit error
// with the reason when the header is malformed or beyond what the kit
// reads. *end receives the offset of the first SOT.
void ParseMainHeader(const std::uint8_t* data, std::size_t size, Header& header, std::size_t* end);

// Collects the bytes of tile 0's tile-parts (the only tile); kit errors on
// malformed tile-part headers or markers the block level does not read.
void CollectTileData(const std::uint8_t* data, std::size_t size, std::size_t start, const Header& header,
                     std::vector<std::uint8_t>& tileData);

// --- geometry of a one-tile codestream

struct Band {
    int type = 0;  // 0 LL, 1 HL, 2 LH, 3 HH
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cbx0 = 0, cby0 = 0;  // absolute grid index of the first block
    int nbx = 0, nby = 0;
    int K_max = 0;
    int step = 0;
    std::vector<kdu_block> blocks;
};

struct Resolution {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int ppx = 15, ppy = 15;
    int px0 = 0, py0 = 0;  // absolute index of the first precinct
    int npx = 0, npy = 0;
    int xcb = 6, ycb = 6;  // code-block exponents in this resolution
    std::vector<Band> bands;
};

struct TileComponent {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<Resolution> res;
};

struct Tile {
    std::vector<TileComponent> comps;
};

void BuildTile(const Header& header, Tile& tile);

struct Packet {
    int layer, res, comp, prec;
};
// Every packet of the tile once, in the progression order (and POC).
std::vector<Packet> PacketOrder(const Header& header, const Tile& tile);

// Reads the packets of the tile data into the blocks (kit errors on
// malformed data).
void ReadPackets(const Header& header, Tile& tile, const std::uint8_t* data, std::size_t size);

// Writes one layer of packets, grouped in tile-parts: a new tile-part
// starts where splitByComponent sees the component change. Returns the
// tile-parts' packet bytes.
std::vector<std::vector<std::uint8_t>> WritePackets(const Header& header, const Tile& tile,
                                                    bool splitByComponent);

// Writes SOC and the main header; tlmParts > 0 reserves a TLM of that many
// tile-parts, whose lengths tlmLengths gives.
void WriteMainHeader(const Header& header, const std::vector<std::uint32_t>& tlmLengths, bool plt,
                     std::vector<std::uint8_t>& out);

// The header and SOD of a tile-part of tile 0.
void WriteTilePart(int index, int count, const std::vector<std::uint8_t>& packets, std::vector<std::uint8_t>& out);

// Band of the subband gain (LL 0, HL and LH 1, HH 2).
inline int BandGain(int type)
{
    return type == 0 ? 0 : type == 3 ? 2 : 1;
}

inline int CeilDiv(std::int64_t a, std::int64_t b)
{
    return static_cast<int>((a + b - 1) / b);
}

inline int CeilDivPow2(std::int64_t a, int e)
{
    return static_cast<int>((a + (std::int64_t{1} << e) - 1) >> e);
}

}  // namespace kdu_kit
