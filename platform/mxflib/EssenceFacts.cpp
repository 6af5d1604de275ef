#include "platform/mxflib/EssenceFacts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

namespace mxflib {

namespace {

// Bits of an H.264 RBSP (emulation prevention bytes already removed).
class RbspBits {
public:
    explicit RbspBits(std::vector<UInt8> bytes) : mBytes(std::move(bytes)) {}
    bool Bit(unsigned* v)
    {
        if (mAt >= mBytes.size() * 8)
            return false;
        *v = (mBytes[mAt / 8] >> (7 - mAt % 8)) & 1u;
        ++mAt;
        return true;
    }
    bool Bits(int n, unsigned* v)
    {
        *v = 0;
        for (int i = 0; i < n; ++i) {
            unsigned b = 0;
            if (!Bit(&b))
                return false;
            *v = *v << 1 | b;
        }
        return true;
    }
    bool Ue(unsigned* v)
    {
        int zeros = 0;
        unsigned b = 0;
        while (Bit(&b) && b == 0)
            if (++zeros > 31)
                return false;
        if (b != 1)
            return false;
        unsigned rest = 0;
        if (!Bits(zeros, &rest))
            return false;
        *v = (1u << zeros) - 1 + rest;
        return true;
    }
    bool Se(int* v)
    {
        unsigned u = 0;
        if (!Ue(&u))
            return false;
        *v = (u & 1) ? int((u + 1) / 2) : -int(u / 2);
        return true;
    }

private:
    std::vector<UInt8> mBytes;
    std::size_t mAt = 0;
};

// The sample aspect of the VUI parameters (aspect_ratio_info of H.264
// Annex E, its table E-1 or an extended sample aspect); 0:0 when the
// parameters give none.
void ReadSampleAspect(RbspBits* r, unsigned* sarW, unsigned* sarH)
{
    static const unsigned kTable[][2] = {{0, 0},    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                         {24, 11},  {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                         {64, 33},  {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    unsigned present = 0, idc = 0;
    if (!r->Bit(&present) || !present || !r->Bits(8, &idc))
        return;
    if (idc == 255) {
        unsigned w = 0, h = 0;
        if (r->Bits(16, &w) && r->Bits(16, &h))
            *sarW = w, *sarH = h;
    } else if (idc < std::size(kTable)) {
        *sarW = kTable[idc][0];
        *sarH = kTable[idc][1];
    }
}

// The display aspect of a raster of samples of an aspect, reduced. The
// 720-sample standard definition rasters count their 704 active samples
// (and 480 of 486 lines), as their sample aspects are defined: 12:11 and
// 16:11 make 4:3 and 16:9 of 625 lines, 10:11 and 40:33 of 525.
void SampleToDisplayAspect(int width, int lines, unsigned sarW, unsigned sarH, int* numerator, int* denominator)
{
    const bool sd = width == 720 && (lines == 576 || lines == 480 || lines == 486);
    const long long n = static_cast<long long>(sd ? 704 : width) * sarW;
    const long long d = static_cast<long long>(sd && lines == 486 ? 480 : lines) * sarH;
    const long long g = std::gcd(n, d);
    if (g <= 0 || n / g > 0x7FFFFFFF || d / g > 0x7FFFFFFF)
        return;
    *numerator = int(n / g);
    *denominator = int(d / g);
}

// The first sequence parameter set of an H.264 stream (AVC-Intra carries it
// in the parameter set block in front of the first access unit): the
// cropped raster, the coded lines, the profile, the scan, the chroma
// format, the luma bit depth and the display aspect of the VUI's sample
// aspect; false when there is none or it cannot be read.
bool ReadAvcSequence(const UInt8* h, std::size_t size, PictureFacts* f, int* chromaFormat)
{
    std::size_t at = 0;
    for (; at + 4 <= size; ++at)
        if (h[at] == 0 && h[at + 1] == 0 && h[at + 2] == 1 && (h[at + 3] & 0x1F) == 7)
            break;
    if (at + 4 > size)
        return false;
    std::vector<UInt8> rbsp;
    for (std::size_t i = at + 4; i < size; ++i) {
        if (i + 2 < size && h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 3) {
            rbsp.push_back(0);
            rbsp.push_back(0);
            i += 2;
            continue;
        }
        if (i + 2 < size && h[i] == 0 && h[i + 1] == 0 && h[i + 2] <= 1)
            break;
        rbsp.push_back(h[i]);
    }
    RbspBits r(std::move(rbsp));
    unsigned profile = 0, skip = 0, chroma = 1, lumaDepth = 0, u = 0;
    int s = 0;
    if (!r.Bits(8, &profile) || !r.Bits(16, &skip) || !r.Ue(&u))
        return false;
    static const unsigned kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        unsigned matrix = 0;
        if (!r.Ue(&chroma) || chroma > 3 || (chroma == 3 && !r.Bit(&u)) || !r.Ue(&lumaDepth) || lumaDepth > 6 ||
            !r.Ue(&u) || !r.Bit(&u) || !r.Bit(&matrix))
            return false;
        for (int list = 0; matrix && list < (chroma != 3 ? 8 : 12); ++list) {
            unsigned present = 0;
            if (!r.Bit(&present))
                return false;
            int last = 8, next = 8;
            for (int j = 0; present && j < (list < 6 ? 16 : 64); ++j) {
                if (next != 0) {
                    // delta_scale lies in -128..127; a larger one is no
                    // parameter set (and would overflow the sum).
                    if (!r.Se(&s) || s < -128 || s > 127)
                        return false;
                    next = (last + s + 256) % 256;
                }
                last = next == 0 ? last : next;
            }
        }
    }
    unsigned pocType = 0;
    if (!r.Ue(&u) || !r.Ue(&pocType))
        return false;
    if (pocType == 0 && !r.Ue(&u))
        return false;
    if (pocType == 1) {
        unsigned cycle = 0;
        if (!r.Bit(&u) || !r.Se(&s) || !r.Se(&s) || !r.Ue(&cycle) || cycle > 255)
            return false;
        for (unsigned i = 0; i < cycle; ++i)
            if (!r.Se(&s))
                return false;
    }
    unsigned mbsWide = 0, mapUnitsHigh = 0, frameMbsOnly = 0, cropping = 0;
    if (!r.Ue(&u) || !r.Bit(&u) || !r.Ue(&mbsWide) || !r.Ue(&mapUnitsHigh) || !r.Bit(&frameMbsOnly) ||
        (!frameMbsOnly && !r.Bit(&u)) || !r.Bit(&u) || !r.Bit(&cropping) || mbsWide > 1023 || mapUnitsHigh > 1023)
        return false;
    int w = int(mbsWide + 1) * 16;
    int lines = int(mapUnitsHigh + 1) * 16 * (frameMbsOnly ? 1 : 2);
    const int codedLines = lines;
    if (cropping) {
        unsigned left = 0, right = 0, top = 0, bottom = 0;
        // Each offset is bounded on its own: their sum could wrap.
        if (!r.Ue(&left) || !r.Ue(&right) || !r.Ue(&top) || !r.Ue(&bottom) || left > 16384 || right > 16384 ||
            top > 16384 || bottom > 16384 || left + right > 16384 || top + bottom > 16384)
            return false;
        const int unitX = chroma == 1 || chroma == 2 ? 2 : 1;
        const int unitY = (chroma == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
        w -= unitX * int(left + right);
        lines -= unitY * int(top + bottom);
    }
    if (w <= 0 || lines <= 0)
        return false;
    unsigned vui = 0, sarW = 0, sarH = 0;
    if (r.Bit(&vui) && vui)
        ReadSampleAspect(&r, &sarW, &sarH);
    if (sarW > 0 && sarH > 0)
        SampleToDisplayAspect(w, lines, sarW, sarH, &f->aspectN, &f->aspectD);
    f->width = w;
    f->height = lines;
    f->codedHeight = codedLines;
    f->avcProfile = int(profile);
    f->progressive = frameMbsOnly != 0;
    f->scanKnown = true;
    f->depth = 8 + int(lumaDepth);
    *chromaFormat = int(chroma);
    return true;
}

// Subsampling of a chroma format numbered as MPEG-2 and H.264 do (1 4:2:0,
// 2 4:2:2, 3 4:4:4); nothing for another one (monochrome).
void SetChroma(PictureFacts* f, int chroma)
{
    if (chroma < 1 || chroma > 3)
        return;
    f->hsub = chroma == 3 ? 1 : 2;
    f->vsub = chroma == 1 ? 2 : 1;
}

void ReadMpeg2(const UInt8* h, std::size_t size, PictureFacts* f)
{
    for (std::size_t i = 0; i + 12 <= size; ++i) {
        Mpeg2Sequence q;
        if (h[i] != 0 || h[i + 1] != 0 || h[i + 2] != 1 || h[i + 3] != 0xB3 ||
            !ReadMpeg2Sequence(h + i, size - i, &q))
            continue;
        *f = Mpeg2Facts(q);
        return;
    }
}

} // namespace

PictureFacts Mpeg2Facts(const Mpeg2Sequence& q)
{
    PictureFacts f;
    f.width = int(q.horizontal);
    f.height = int(q.vertical);
    f.bitRate = std::int64_t(q.bitRate & 0x3FFFF) == 0x3FFFF ? 0 : std::int64_t(q.bitRate) * 400;
    f.progressive = q.progressive;
    f.scanKnown = q.extension;
    f.profileAndLevel = q.extension ? q.profileAndLevel : 0;
    // Square samples (code 1) show the raster's own ratio.
    if (Mpeg2AspectRatio(q.aspectCode, &f.aspectN, &f.aspectD) && q.aspectCode == 1) {
        const UInt32 g = std::gcd(q.horizontal, q.vertical);
        const bool raster = q.horizontal > 0 && q.vertical > 0;
        f.aspectN = raster ? int(q.horizontal / g) : 0;
        f.aspectD = raster ? int(q.vertical / g) : 0;
    }
    // frame_rate_code: 3 25, 6 50 frames a second; 1, 2, 4, 5, 7, 8 the 24,
    // 30 and 60 Hz families.
    if (q.rateCode >= 1 && q.rateCode <= 8) {
        f.standardKnown = true;
        f.fiftyHz = q.rateCode == 3 || q.rateCode == 6;
    }
    f.depth = 8;
    SetChroma(&f, q.chroma);
    return f;
}

namespace {

void ReadVc3(const UInt8* h, std::size_t size, PictureFacts* f)
{
    if (size < 0x2D || h[0] != 0 || h[1] != 0 || h[2] != 2 || h[3] != 0x80)
        return;
    auto be16 = [&](std::size_t at) { return int(h[at]) << 8 | h[at + 1]; };
    // The header's interlace flag: each frame is two fields of ALPF lines.
    f->progressive = (h[5] & 0x02) == 0;
    f->scanKnown = true;
    f->height = be16(0x18) * (f->progressive ? 1 : 2);
    f->width = be16(0x1A);
    f->vc3Id = int(h[0x28]) << 24 | int(h[0x29]) << 16 | int(h[0x2A]) << 8 | h[0x2B];
    // The sample bit depth (1 8, 2 10, 3 12 bits) and the 4:4:4 flag.
    static const int kDepths[4] = {0, 8, 10, 12};
    f->depth = kDepths[h[0x21] >> 5 & 0x03];
    const bool full = (h[0x2C] >> 6 & 0x01) != 0;
    f->hsub = full ? 1 : 2;
    f->vsub = 1;
}

void ReadDv(const UInt8* h, std::size_t size, PictureFacts* f)
{
    DvHeader dv;
    if (!ReadDvHeader(h, size, &dv))
        return;
    f->fiftyHz = dv.system625;
    f->standardKnown = true;
    f->depth = 8;
    f->aspectN = dv.wide ? 16 : 4;
    f->aspectD = dv.wide ? 9 : 3;
    f->scanKnown = true;
    // Standard definition: two fields a frame in either system.
    f->width = 720;
    f->height = dv.system625 ? 576 : 480;
    f->progressive = false;
    switch (dv.signalType) {
    case 0x00:
        SetDvKind(f, dv.apt == 0 ? DvFamily::Iec : DvFamily::DvBased, 25);
        break;
    case 0x04:
        SetDvKind(f, DvFamily::DvBased, 50);
        break;
    case 0x14:
    case 0x18:
        SetDvKind(f, DvFamily::DvBased, 100);
        f->width = dv.signalType == 0x14 ? 1920 : 1280;
        f->height = dv.signalType == 0x14 ? 1080 : 720;
        f->progressive = dv.signalType == 0x18;
        f->aspectN = 16, f->aspectD = 9;
        break;
    default:
        // A signal type the header does not give or no ST 314 one: the
        // raster of the system, the kind unknown.
        break;
    }
}

} // namespace

void SetDvKind(PictureFacts* f, DvFamily family, int mbps)
{
    f->dvFamily = family;
    f->dvMbps = mbps;
    f->depth = 8;
    // IEC 61834 samples the 625-line system 4:2:0, the 525-line one 4:1:1
    // as DV-based 25 Mbit/s does; 50 and 100 Mbit/s are 4:2:2.
    if (mbps == 25) {
        f->hsub = family == DvFamily::Iec && f->fiftyHz ? 2 : 4;
        f->vsub = f->hsub == 2 ? 2 : 1;
    } else {
        f->hsub = 2, f->vsub = 1;
    }
}

namespace {

void ReadJpeg2000(const UInt8* h, std::size_t size, PictureFacts* f)
{
    if (size < 28 || h[0] != 0xFF || h[1] != 0x4F || h[2] != 0xFF || h[3] != 0x51)
        return;
    // The image size (SIZ): Xsiz, Ysiz, XOsiz, YOsiz after Lsiz and Rsiz.
    auto be32 = [&](std::size_t at) {
        return std::int64_t(h[at]) << 24 | std::int64_t(h[at + 1]) << 16 | std::int64_t(h[at + 2]) << 8 | h[at + 3];
    };
    const std::int64_t w = be32(8) - be32(16), lines = be32(12) - be32(20);
    if (w <= 0 || w >= 65536 || lines <= 0 || lines >= 65536)
        return;
    f->width = int(w);
    f->height = int(lines);
    // Csiz and each component's Ssiz, XRsiz and YRsiz follow the tile
    // sizes: the depth of the first component, the subsampling of the
    // second against the first.
    if (size < 42)
        return;
    const int components = int(h[40]) << 8 | h[41];
    if (components < 1 || size < 42 + 3 * std::size_t(std::min(components, 2)))
        return;
    f->depth = (h[42] & 0x7F) + 1;
    // Sample separations lie in 1..255; the second component's are whole
    // multiples of the first's in a colour difference layout.
    if (components >= 3 && h[43] > 0 && h[44] > 0 && h[46] > 0 && h[47] > 0 && h[46] % h[43] == 0 &&
        h[47] % h[44] == 0) {
        f->hsub = h[46] / h[43];
        f->vsub = h[47] / h[44];
    }
}

void SetLabelBytes(UInt8 label[16], const UInt8 (&prefix)[16])
{
    std::memcpy(label, prefix, 16);
}

} // namespace

PictureFacts ReadPictureFacts(PictureCoding coding, const UInt8* p, std::size_t size)
{
    PictureFacts f;
    if (!p)
        return f;
    switch (coding) {
    case PictureCoding::Mpeg2:
    case PictureCoding::D10: ReadMpeg2(p, size, &f); break;
    case PictureCoding::Vc3: ReadVc3(p, size, &f); break;
    case PictureCoding::Dv: ReadDv(p, size, &f); break;
    case PictureCoding::AvcIntra: {
        int chroma = 0;
        PictureFacts avc;
        if (ReadAvcSequence(p, size, &avc, &chroma)) {
            f = avc;
            SetChroma(&f, chroma);
        }
        break;
    }
    case PictureCoding::Jpeg2000: ReadJpeg2000(p, size, &f); break;
    case PictureCoding::Other: break;
    }
    return f;
}

PictureLayout PictureLayoutOf(PictureCoding coding, const PictureFacts& f, bool fields)
{
    const bool separate = f.scanKnown ? !f.progressive : fields;
    if (coding == PictureCoding::Mpeg2 || coding == PictureCoding::D10)
        return Mpeg2PictureLayout(UInt32(f.width), UInt32(f.height), separate);
    PictureLayout layout;
    layout.width = UInt32(f.width);
    layout.lines = UInt32(f.height);
    layout.fields = separate;
    layout.fiftyHz = f.fiftyHz;
    if (coding == PictureCoding::Dv) {
        layout.numbering = LineNumbering::Dv;
    } else if (coding == PictureCoding::Jpeg2000) {
        // A code stream of separate fields holds one field.
        if (layout.fields)
            layout.lines *= 2;
        layout.numbering = LineNumbering::Jpeg2000;
    } else {
        layout.storedLines = UInt32(f.codedHeight);
    }
    return layout;
}

void DisplayAspectOf(const PictureFacts& f, int* numerator, int* denominator)
{
    if (f.aspectN > 0 && f.aspectD > 0) {
        *numerator = f.aspectN;
        *denominator = f.aspectD;
        return;
    }
    DefaultDisplayAspect(UInt32(f.width), UInt32(f.height), numerator, denominator);
}

bool Mpeg2CodingLabel(int profileAndLevel, bool intraOnly, UInt8 label[16])
{
    // The register's labels: 06.0E.2B.34.04.01.01.vv.04.01.02.02.01.pp.gg.00
    // with pp the profile and level and gg 02 (I-frame only) or 03 (long
    // GOP; 10 and 11 for Main profile at Main level).
    struct Row {
        int profileAndLevel;
        UInt8 version, pp, intra, longGop;  // 0: no such label
    };
    static const Row kRows[] = {
        {0x48, 0x03, 0x01, 0x10, 0x11},  // MP@ML
        {0x82, 0x03, 0x04, 0x02, 0x03},  // 422P@HL
        {0x44, 0x03, 0x03, 0x02, 0x03},  // MP@HL
        {0x46, 0x08, 0x05, 0x02, 0x03},  // MP@H-14
        {0x14, 0x09, 0x07, 0x00, 0x03},  // HP@HL
    };
    for (const Row& r : kRows) {
        if (r.profileAndLevel != profileAndLevel)
            continue;
        const UInt8 gop = intraOnly ? r.intra : r.longGop;
        if (gop == 0)
            return false;
        const UInt8 bytes[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, r.version,
                                 0x04, 0x01, 0x02, 0x02, 0x01, r.pp,   gop,  0x00};
        SetLabelBytes(label, bytes);
        return true;
    }
    return false;
}

bool D10Labels(std::int64_t bitRate, bool fiftyHz, UInt8 coding[16], UInt8 container[16])
{
    int row = 0;
    if (bitRate == 50000000)
        row = 1;
    else if (bitRate == 40000000)
        row = 3;
    else if (bitRate == 30000000)
        row = 5;
    else
        return false;
    if (!fiftyHz)
        ++row;
    const UInt8 c[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                         0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, UInt8(row)};
    const UInt8 e[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                         0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, UInt8(row), 0x01};
    SetLabelBytes(coding, c);
    SetLabelBytes(container, e);
    return true;
}

bool DvLabels(const PictureFacts& f, bool clipWrapped, UInt8 coding[16], UInt8 container[16])
{
    if (!f.standardKnown || f.dvFamily == DvFamily::Unknown)
        return false;
    // ST 383: the coding label's last two bytes (01 IEC, 02 DV-based; the
    // variant) and the container's mapping byte.
    int family = 0, variant = 0, mapping = 0;
    if (f.dvFamily == DvFamily::Iec) {
        if (f.dvMbps != 25)
            return false;
        family = 0x01;
        variant = f.fiftyHz ? 0x02 : 0x01;
        mapping = variant;
    } else if (f.dvMbps == 25 || f.dvMbps == 50) {
        family = 0x02;
        variant = (f.dvMbps == 25 ? 0x01 : 0x03) + (f.fiftyHz ? 1 : 0);
        mapping = (f.dvMbps == 25 ? 0x40 : 0x50) + (f.fiftyHz ? 1 : 0);
    } else if (f.dvMbps == 100 && (f.height == 1080 || f.height == 720)) {
        family = 0x02;
        const int hd = (f.height == 1080 ? 0 : 2) + (f.fiftyHz ? 1 : 0);
        variant = 0x05 + hd;
        mapping = 0x60 + hd;
    } else {
        return false;
    }
    const UInt8 c[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                         0x04, 0x01, 0x02, 0x02, 0x02, UInt8(family), UInt8(variant), 0x00};
    const UInt8 e[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                         0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, UInt8(mapping), UInt8(clipWrapped ? 0x02 : 0x01)};
    SetLabelBytes(coding, c);
    SetLabelBytes(container, e);
    return true;
}

void DvUndefinedContainer(bool clipWrapped, UInt8 container[16])
{
    const UInt8 e[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                         0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x7F, UInt8(clipWrapped ? 0x02 : 0x01)};
    SetLabelBytes(container, e);
}

void Vc3CodingLabel(int id, UInt8 label[16])
{
    const UInt8 c[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                         0x04, 0x01, 0x02, 0x02, 0x71, 0x00, 0x00, 0x00};
    SetLabelBytes(label, c);
    if (id > 1234 && id - 1234 < 0x80)
        label[13] = UInt8(id - 1234);
}

bool AvcIntraCodingLabel(const PictureFacts& f, std::int64_t bytesPerPicture, int rateN, int rateD, UInt8 label[16])
{
    static const UInt8 kPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                      0x04, 0x01, 0x02, 0x02, 0x01};
    if (rateN <= 0 || rateD <= 0 || f.height <= 0 || (f.avcProfile != 110 && f.avcProfile != 122))
        return false;
    std::memcpy(label, kPrefix, sizeof kPrefix);
    label[13] = 0x32;
    const double bitsPerSecond = double(bytesPerPicture) * 8.0 * rateN / rateD;
    if (f.avcProfile == 110) {
        label[14] = 0x21;  // class 50
    } else if (bitsPerSecond > 150e6) {
        label[7] = 0x0D;  // class 200, registered later
        label[14] = 0x32;
    } else {
        label[14] = 0x31;  // class 100
    }
    // 1080 lines: interlaced or progressive, 59.94 or 50 Hz family (23.98
    // counts as 59.94); 720 lines: progressive.
    const bool fifty = rateD == 1 && (rateN == 25 || rateN == 50);
    if (f.height >= 1080)
        label[15] = UInt8(f.progressive ? (fifty ? 0x04 : 0x03) : (fifty ? 0x02 : 0x01));
    else
        label[15] = UInt8(fifty ? 0x09 : 0x08);
    return true;
}

std::string LabelText(const UInt8 label[16])
{
    std::string text;
    char two[4];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, i ? ".%02x" : "%02x", label[i]);
        text += two;
    }
    return text;
}

void SetSamplingItems(const MDObjectPtr& d, const PictureFacts& f)
{
    if (!d)
        return;
    if (f.depth > 0)
        d->SetUInt("ComponentDepth", UInt32(f.depth));
    if (f.hsub > 0 && f.vsub > 0) {
        d->SetUInt("HorizontalSubsampling", UInt32(f.hsub));
        d->SetUInt("VerticalSubsampling", UInt32(f.vsub));
    }
}

} // namespace mxflib
