/*
 * Derives the raster items of a picture descriptor from a layout, and reads the MPEG-2 and DV
 * headers that can supply its numbers. A layout is filled in by the caller or, for MPEG-2, by the
 * helper here, then written to the descriptor together with its line map. The header readers fill
 * a local result and copy it out only on success, so a failed read leaves the caller's structure
 * as it was.
 */
#include "platform/mxflib/PictureLayout.h"

#include <algorithm>
#include <numeric>

namespace mxflib {

bool VideoLineMapOf(const PictureLayout& layout, int* first, int* second)
{
    const UInt32 V = layout.lines;
    const bool interlaced = layout.fields;
    // a stays -1 when no row fits, which makes the call fail with the outputs untouched; b stays 0
    // where a row has a single entry to give. MPEG-2 with 576 progressive lines, for example, has
    // no row.
    int a = -1, b = 0;
    switch (layout.numbering) {
    case LineNumbering::Mpeg2:
        switch (V) {
        case 480: a = interlaced ? 23 : 45, b = interlaced ? 286 : 0; break;
        case 512: a = interlaced ? 7 : 13, b = interlaced ? 270 : 0; break;
        case 576: if (interlaced) a = 23, b = 336; break;
        case 608: if (interlaced) a = 7, b = 320; break;
        case 720: if (!interlaced) a = 26; break;
        case 1080: a = interlaced ? 21 : 42, b = interlaced ? 584 : 0; break;
        default: break;
        }
        break;
    case LineNumbering::Dv:
        a = 23, b = layout.fiftyHz ? 335 : 285;
        break;
    case LineNumbering::Jpeg2000:
        if (interlaced)
            a = 21, b = 584;
        else
            a = V == 1080 ? 42 : V == 720 ? 26 : 1;
        break;
    case LineNumbering::Generic:
        if (!interlaced && V == 720)
            a = 26;
        else if (V == 1080)
            a = 21, b = interlaced ? 584 : 0;
        break;
    }
    if (a < 0)
        return false;
    *first = a;
    *second = b;
    return true;
}

void SetVideoLineMap(const MDObjectPtr& d, const PictureLayout& layout)
{
    d->RemoveChild(std::string("VideoLineMap"));
    MDObjectPtr lineMap = d->AddChild(std::string("VideoLineMap"));
    int first = 0, second = 0;
    if (!lineMap || !VideoLineMapOf(layout, &first, &second))
        return;
    MDObjectPtr a = lineMap->AddChild();
    MDObjectPtr b = lineMap->AddChild();
    if (a && b) {
        a->SetInt(first);
        b->SetInt(second);
    }
}

void SetPictureLayout(const MDObjectPtr& d, const PictureLayout& layout)
{
    // Layout heights are for the whole frame and are halved when the fields are stored apart. An
    // interlaced 1080-line MPEG-2 picture is stored as 1088 / 2 = 544 and sampled as 1080 / 2 =
    // 540.
    const UInt32 split = layout.fields ? 2 : 1;
    const UInt32 stored = layout.storedLines ? layout.storedLines : layout.lines;
    const UInt32 display = layout.displayLines ? layout.displayLines : layout.lines;
    d->SetUInt("StoredWidth", layout.width);
    d->SetUInt("StoredHeight", stored / split);
    d->SetUInt("SampledWidth", layout.width);
    d->SetUInt("SampledHeight", layout.lines / split);
    d->SetUInt("DisplayWidth", layout.width);
    d->SetUInt("DisplayHeight", display / split);
    if (display < layout.lines)
        d->SetInt("DisplayYOffset", static_cast<Int32>((layout.lines - display) / 2));
    d->SetUInt("FrameLayout", layout.fields ? 1 : 0);
    SetVideoLineMap(d, layout);
}

PictureLayout Mpeg2PictureLayout(UInt32 width, UInt32 lines, bool fields)
{
    PictureLayout layout;
    layout.width = width;
    layout.lines = lines;
    // Rounds up to whole 16-line macroblock rows: 1080 gives 1088, while 480 and 720 stay as they
    // are.
    layout.storedLines = (lines + 15) / 16 * 16;
    layout.displayLines = lines == 512 ? 486 : lines == 608 ? 576 : lines;
    layout.fields = fields;
    layout.numbering = LineNumbering::Mpeg2;
    return layout;
}

bool ReadMpeg2Sequence(const UInt8* p, std::size_t size, Mpeg2Sequence* q)
{
    // Bytes the search for the extension may reach.
    constexpr std::size_t kExtensionSearchEnd = 504;
    if (!p || !q || size < 12)
        return false;
    Mpeg2Sequence s;
    // Width and height have 12 bits each here and share p[5]. The bytes 2D 02 40 give 0x2D0 = 720
    // and 0x240 = 576.
    s.horizontal = static_cast<UInt32>(p[4]) << 4 | p[5] >> 4;
    s.vertical = static_cast<UInt32>(p[5] & 0x0F) << 8 | p[6];
    s.aspectCode = p[7] >> 4;
    s.rateCode = p[7] & 0x0F;
    s.bitRate = static_cast<UInt32>(p[8]) << 10 | static_cast<UInt32>(p[9]) << 2 | p[10] >> 6;
    // The header is 12 bytes, 64 more with each quantiser matrix; the
    // non-intra flag sits behind the intra matrix.
    std::size_t offset = 12;
    // The intra matrix flag is bit 1, so the matrix starts in bit 0 of this byte and ends in bit 1
    // of p[75]. That leaves the non-intra flag in bit 0 of p[75], which is why 76 bytes are
    // needed. Without an intra matrix the non-intra flag is bit 0 here.
    if (p[11] & 0x02) {
        if (size < 76)
            return false;
        offset += 64;
        if (p[75] & 0x01)
            offset += 64;
    } else if (p[11] & 0x01) {
        offset += 64;
    }
    if (offset > size)
        return false;
    const std::size_t end = std::min(kExtensionSearchEnd, size);
    // Also swallows the two zero bytes of the next start code, so the test below looks for 01 B5
    // only.
    while (offset < end && p[offset] == 0)
        ++offset;
    if (offset + 8 <= size && p[offset] == 0x01 && p[offset + 1] == 0xB5) {
        const UInt8* e = p + offset;
        s.extension = true;
        s.profileAndLevel = static_cast<UInt8>(e[2] << 4 | e[3] >> 4);
        s.progressive = (e[3] & 0x08) != 0;
        s.chroma = (e[3] >> 1) & 0x03;
        // The extension bits go above the 12 bits of each size and the 18 bits of the bit rate
        // taken from the header.
        s.horizontal |= static_cast<UInt32>((e[3] & 0x01) << 1 | e[4] >> 7) << 12;
        s.vertical |= static_cast<UInt32>((e[4] >> 5) & 0x03) << 12;
        s.bitRate |= static_cast<UInt32>((e[4] & 0x1F) << 7 | e[5] >> 1) << 18;
        s.lowDelay = (e[7] & 0x80) != 0;
        s.rateExtensionN = (e[7] >> 5) & 0x03;
        s.rateExtensionD = e[7] & 0x1F;
    }
    *q = s;
    return true;
}

bool Mpeg2AspectRatio(int code, int* numerator, int* denominator)
{
    static const int kRatios[5][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
    if (code < 1 || code > 4)
        return false;
    *numerator = kRatios[code][0];
    *denominator = kRatios[code][1];
    return true;
}

bool ReadDvHeader(const UInt8* p, std::size_t size, DvHeader* header)
{
    // The header block's section type (bits 7..5 of its first byte) is 0.
    constexpr std::size_t kBlock = 80;
    if (!p || !header || size < 4 || (p[0] >> 5) != 0)
        return false;
    DvHeader h;
    h.system625 = (p[3] & 0x80) != 0;
    h.apt = size > 4 ? p[4] & 0x07 : 0;
    // The video source pack where ST 314 places it, in the third VAUX block.
    constexpr std::size_t kSourcePack = 5 * kBlock + 48;
    if (size > kSourcePack + 3 && p[kSourcePack] == 0x60)
        h.signalType = p[kSourcePack + 3] & 0x1F;
    // The VAUX blocks 3 to 5 of the sequence hold 15 packs of 5 bytes
    // behind their 3-byte block id; the video source control pack (0x61)
    // gives the display format in the low bits of its third byte (2: 16:9).
    for (std::size_t block = 3; block <= 5; ++block)
        for (std::size_t pack = 0; pack < 15; ++pack) {
            // The first pack of block 3 is at 243 and the last of block 5 at 473. There is no
            // early exit, so if several 0x61 packs occur, the last one decides.
            const std::size_t at = block * kBlock + 3 + pack * 5;
            if (at + 5 <= size && p[at] == 0x61)
                h.wide = (p[at + 2] & 0x07) == 0x02;
        }
    *header = h;
    return true;
}

void DefaultDisplayAspect(UInt32 width, UInt32 lines, int* numerator, int* denominator)
{
    if (width == 720 && lines >= 480 && lines <= 608) {
        *numerator = 4, *denominator = 3;
    } else if (lines >= 720 && (width == 1920 || width == 1440 || width == 1280 || width == 960)) {
        *numerator = 16, *denominator = 9;
    } else {
        // The gcd is 0 only when both sizes are 0, and the guards below then avoid dividing by it.
        // 2048 x 1080 has a gcd of 8 and gives 256:135.
        const UInt32 g = std::gcd(width, lines);
        *numerator = static_cast<int>(g ? width / g : width);
        *denominator = static_cast<int>(g ? lines / g : lines);
    }
}

} // namespace mxflib
