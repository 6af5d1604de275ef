// Raw code-block streams for the rate-control tests, made the way the
// boards' coders would make them: a frame coded by OpenJPEG is taken apart
// into code-blocks by the kit, each block is decoded and coded again with
// its coding passes' lengths and distortions, and the blocks are written as
// ADV control and code-byte streams or as an IPX KLV stream.
#pragma once

#include "render/qemrender_jpeg2000.h"

#include <cstdint>
#include <vector>

struct QemRenderContext;

namespace j2ktest {

struct RawBlock {
    int component, resolution, band, row, column;
    int missing;  // against the block's guard bits of 1
    std::vector<int> lengths;
    std::vector<double> distortions;
    std::vector<std::uint8_t> bytes;
};

struct RawFrame {
    qemrender_jpeg2000_codestream_param param;  // validated, with the frame's steps
    std::vector<std::uint8_t> reference;        // the OpenJPEG codestream of the frame
    std::vector<RawBlock> blocks;
};

// Codes a picture of the parameter block's size and takes it apart.
RawFrame MakeRawFrame(QemRenderContext* context, int width, int height, unsigned seed);

// ADV "RAW2K" streams of a frame: per component a control stream and a
// code-byte stream (entries c and 3 + c).
struct AdvStreams {
    std::vector<std::uint8_t> control[3];
    std::vector<std::uint8_t> code[3];
};
AdvStreams MakeAdv(const RawFrame& frame, int levels);

// One IPX KLV stream; extraSkipped adds a data packet of 32766 words.
std::vector<std::uint8_t> MakeIpx(const RawFrame& frame, int levels, bool extraSkipped);

// Host-order words, and big-endian words.
void PutHost(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutBig(std::vector<std::uint8_t>& out, std::uint32_t v);

}  // namespace j2ktest
