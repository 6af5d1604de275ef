// The MPEG-2 picture header and its picture coding extension (ISO/IEC
// 13818-2 6.2.3 and 6.2.3.1), read once for every layer that needs a
// picture's coding type, temporal reference, structure or field flags: the
// codec's scanners and GOP handler, the GXF, QuickTime and MXF layers and
// the SDK layers over them. Each caller keeps only what is its own (a GOP
// walk, a packet layout). Header-only, so that layers that link nothing of
// the MXF layer can use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mxflib {

struct Mpeg2Picture {
    int temporalReference = 0;  // temporal_reference, 10 bits
    int codingType = 0;         // picture_coding_type: 1 I, 2 P, 3 B, 4 D (MPEG-1); as coded, 0 to 7
    // The picture coding extension, where one follows the header before the
    // picture's first slice (MPEG-2; an MPEG-1 picture has none).
    bool extension = false;
    int structure = 3;  // picture_structure: 1 top field, 2 bottom field, 3 frame
    bool topFieldFirst = false;
    bool repeatFirstField = false;
    bool progressiveFrame = false;
};

// The position of the first picture start code (00 00 01 00) at or after
// from whose header's first two bytes lie within size, or -1.
inline std::ptrdiff_t FindMpeg2Picture(const std::uint8_t* p, std::size_t size, std::size_t from = 0)
{
    for (std::size_t i = from; p && i + 6 <= size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Reads the picture header whose start code stands at p (not checked) and
// the picture coding extension behind it: the next extension start code
// with the picture coding extension's identifier (8) before a slice, the
// next picture, GOP or sequence header, or the end of the bytes. False when
// size leaves less than the header's first two bytes; an extension cut by
// the end of the bytes counts as none.
inline bool ReadMpeg2Picture(const std::uint8_t* p, std::size_t size, Mpeg2Picture* picture)
{
    if (!p || !picture || size < 6)
        return false;
    Mpeg2Picture q;
    q.temporalReference = p[4] << 2 | p[5] >> 6;
    q.codingType = (p[5] >> 3) & 7;
    for (std::size_t i = 6; i + 4 <= size; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const std::uint8_t code = p[i + 3];
        if ((code >= 0x01 && code <= 0xAF) || code == 0x00 || code == 0xB3 || code == 0xB8)
            break;
        if (code == 0xB5 && i + 9 <= size && (p[i + 4] >> 4) == 8) {
            q.extension = true;
            q.structure = p[i + 6] & 3;
            q.topFieldFirst = (p[i + 7] >> 7) & 1;
            q.repeatFirstField = (p[i + 7] >> 1) & 1;
            q.progressiveFrame = (p[i + 8] >> 7) & 1;
            break;
        }
    }
    *picture = q;
    return true;
}

} // namespace mxflib
