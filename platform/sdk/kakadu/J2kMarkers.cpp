// Main-header markers of a codestream: reading SIZ, COD, COC, QCD, QCC,
// RGN, POC and COM (other marker segments are stepped over), the tile-parts
// of a one-tile codestream, and writing a main header and tile-parts.
#include "platform/sdk/kakadu/J2kCodestream.h"

#include "platform/sdk/kakadu/kdu_messages.h"

#include <cstdio>

namespace kdu_kit {
namespace {

enum : int {
    kSOC = 0xff4f, kSIZ = 0xff51, kCOD = 0xff52, kCOC = 0xff53, kTLM = 0xff55, kPLM = 0xff57, kPLT = 0xff58,
    kQCD = 0xff5c, kQCC = 0xff5d, kRGN = 0xff5e, kPOC = 0xff5f, kPPM = 0xff60, kPPT = 0xff61, kCRG = 0xff63,
    kCOM = 0xff64, kSOT = 0xff90, kSOD = 0xff93, kEOC = 0xffd9,
};

[[noreturn]] void Malformed(const char* what)
{
    kdu_raise_error(std::string("Malformed JPEG 2000 codestream: ") + what);
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    std::size_t Left() const { return mSize - mPos; }
    std::size_t Pos() const { return mPos; }
    void Need(std::size_t n, const char* what) const
    {
        if (Left() < n)
            Malformed(what);
    }
    int U8(const char* what)
    {
        Need(1, what);
        return mData[mPos++];
    }
    int U16(const char* what)
    {
        Need(2, what);
        const int v = (mData[mPos] << 8) | mData[mPos + 1];
        mPos += 2;
        return v;
    }
    std::uint32_t U32(const char* what)
    {
        Need(4, what);
        const std::uint32_t v = (std::uint32_t{mData[mPos]} << 24) | (std::uint32_t{mData[mPos + 1]} << 16) |
                                (std::uint32_t{mData[mPos + 2]} << 8) | mData[mPos + 3];
        mPos += 4;
        return v;
    }
    void Skip(std::size_t n, const char* what)
    {
        Need(n, what);
        mPos += n;
    }
    const std::uint8_t* Here() const { return mData + mPos; }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

void ReadCodingStyle(Reader& r, ComponentCoding& c, bool precincts)
{
    c.levels = r.U8("SPcod levels");
    if (c.levels > 32)
        Malformed("more than 32 decomposition levels");
    c.xcb = r.U8("SPcod code-block width") + 2;
    c.ycb = r.U8("SPcod code-block height") + 2;
    if (c.xcb > 10 || c.ycb > 10 || c.xcb + c.ycb > 12)
        Malformed("code-block size out of range");
    c.modes = r.U8("SPcod style");
    const int transform = r.U8("SPcod transform");
    if (transform > 1)
        Malformed("unknown wavelet transform");
    c.reversible = transform == 1;
    c.precincts = precincts;
    c.ppx.assign(static_cast<std::size_t>(c.levels) + 1, 15);
    c.ppy.assign(static_cast<std::size_t>(c.levels) + 1, 15);
    if (precincts) {
        for (int i = 0; i <= c.levels; ++i) {
            const int v = r.U8("precinct size");
            c.ppx[static_cast<std::size_t>(i)] = v & 15;
            c.ppy[static_cast<std::size_t>(i)] = v >> 4;
            if (i > 0 && ((v & 15) == 0 || (v >> 4) == 0))
                Malformed("precinct exponent 0 above the lowest resolution");
        }
    }
}

void ReadQuantisation(Reader& r, std::size_t length, ComponentCoding& c)
{
    const int sq = r.U8("Sqcd");
    c.quant_style = sq & 0x1f;
    c.guard_bits = sq >> 5;
    if (c.quant_style > 2)
        Malformed("unknown quantisation style");
    length -= 1;
    c.steps.clear();
    if (c.quant_style == 0) {
        for (std::size_t i = 0; i < length; ++i)
            c.steps.push_back((r.U8("SPqcd") >> 3) << 11);
    } else {
        if (length % 2)
            Malformed("odd quantisation length");
        for (std::size_t i = 0; i < length / 2; ++i)
            c.steps.push_back(r.U16("SPqcd"));
    }
    if (c.steps.empty() || c.steps.size() > 97)
        Malformed("quantisation step count");
}

int ReadComponentIndex(Reader& r, const Header& h)
{
    const int c = h.comps.size() >= 257 ? r.U16("component index") : r.U8("component index");
    if (c >= static_cast<int>(h.comps.size()))
        Malformed("component index out of range");
    return c;
}

void Put16(std::vector<std::uint8_t>& out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, static_cast<int>(v >> 16));
    Put16(out, static_cast<int>(v & 0xffff));
}

void WriteCodingStyle(std::vector<std::uint8_t>& out, const ComponentCoding& c)
{
    out.push_back(static_cast<std::uint8_t>(c.levels));
    out.push_back(static_cast<std::uint8_t>(c.xcb - 2));
    out.push_back(static_cast<std::uint8_t>(c.ycb - 2));
    out.push_back(static_cast<std::uint8_t>(c.modes));
    out.push_back(c.reversible ? 1 : 0);
    if (c.precincts)
        for (int i = 0; i <= c.levels; ++i)
            out.push_back(static_cast<std::uint8_t>((c.ppy[static_cast<std::size_t>(i)] << 4) |
                                                    c.ppx[static_cast<std::size_t>(i)]));
}

void WriteQuantisation(std::vector<std::uint8_t>& out, const ComponentCoding& c)
{
    out.push_back(static_cast<std::uint8_t>((c.guard_bits << 5) | c.quant_style));
    for (int s : c.steps) {
        if (c.quant_style == 0)
            out.push_back(static_cast<std::uint8_t>((s >> 11) << 3));
        else
            Put16(out, s);
    }
}

bool SameCoding(const ComponentCoding& a, const ComponentCoding& b)
{
    return a.levels == b.levels && a.xcb == b.xcb && a.ycb == b.ycb && a.modes == b.modes &&
           a.reversible == b.reversible && a.precincts == b.precincts && (!a.precincts || (a.ppx == b.ppx && a.ppy == b.ppy));
}

bool SameQuantisation(const ComponentCoding& a, const ComponentCoding& b)
{
    return a.quant_style == b.quant_style && a.guard_bits == b.guard_bits && a.steps == b.steps;
}

void Segment(std::vector<std::uint8_t>& out, int marker, const std::vector<std::uint8_t>& body)
{
    if (body.size() + 2 > 65535)
        kdu_raise_error("Marker segment too long for its length field.");
    Put16(out, marker);
    Put16(out, static_cast<int>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

void ParseMainHeader(const std::uint8_t* data, std::size_t size, Header& h, std::size_t* end)
{
    Reader r(data, size);
    if (r.U16("SOC") != kSOC)
        Malformed("no SOC marker");
    if (r.U16("SIZ") != kSIZ)
        Malformed("SIZ does not follow SOC");
    const int lsiz = r.U16("Lsiz");
    h.rsiz = r.U16("Rsiz");
    h.x1 = r.U32("Xsiz");
    h.y1 = r.U32("Ysiz");
    h.x0 = r.U32("XOsiz");
    h.y0 = r.U32("YOsiz");
    h.tw = r.U32("XTsiz");
    h.th = r.U32("YTsiz");
    h.tx0 = r.U32("XTOsiz");
    h.ty0 = r.U32("YTOsiz");
    const int csiz = r.U16("Csiz");
    if (csiz < 1 || csiz > 16384 || lsiz != 38 + 3 * csiz)
        Malformed("SIZ length or component count");
    if (h.x1 <= h.x0 || h.y1 <= h.y0 || h.tw == 0 || h.th == 0 || h.tx0 > h.x0 || h.ty0 > h.y0 ||
        std::uint64_t{h.tx0} + h.tw <= h.x0 || std::uint64_t{h.ty0} + h.th <= h.y0 || h.x1 > 0x7fffffffu ||
        h.y1 > 0x7fffffffu)
        Malformed("SIZ geometry");
    h.comps.resize(static_cast<std::size_t>(csiz));
    for (ComponentSiz& c : h.comps) {
        const int s = r.U8("Ssiz");
        c.precision = (s & 0x7f) + 1;
        c.is_signed = (s & 0x80) != 0;
        c.dx = r.U8("XRsiz");
        c.dy = r.U8("YRsiz");
        if (c.precision > 38 || c.dx == 0 || c.dy == 0)
            Malformed("component precision or sampling");
    }
    h.tiles_across = CeilDiv(std::int64_t{h.x1} - h.tx0, h.tw);
    h.tiles_down = CeilDiv(std::int64_t{h.y1} - h.ty0, h.th);

    bool haveCod = false, haveQcd = false;
    ComponentCoding mainCoding;
    std::vector<bool> ownCoding(h.comps.size(), false), ownQuant(h.comps.size(), false);
    h.coding.assign(h.comps.size(), ComponentCoding());
    std::vector<int> roi(h.comps.size(), 0);
    for (;;) {
        const std::size_t markerPos = r.Pos();
        const int marker = r.U16("marker");
        if (marker == kSOT) {
            *end = markerPos;
            break;
        }
        if ((marker & 0xff00) != 0xff00 || marker < 0xff30)
            Malformed("marker expected in the main header");
        const int length = r.U16("marker length");
        if (length < 2)
            Malformed("marker segment length below 2");
        r.Need(static_cast<std::size_t>(length) - 2, "marker segment beyond the data");
        Reader seg(r.Here(), static_cast<std::size_t>(length) - 2);
        r.Skip(static_cast<std::size_t>(length) - 2, "marker segment");
        switch (marker) {
        case kCOD: {
            const int scod = seg.U8("Scod");
            h.order = seg.U8("progression order");
            if (h.order > 4)
                Malformed("unknown progression order");
            h.layers = seg.U16("layers");
            if (h.layers < 1)
                Malformed("no quality layers");
            h.mct = seg.U8("MCT");
            h.sop = (scod & 2) != 0;
            h.eph = (scod & 4) != 0;
            ReadCodingStyle(seg, mainCoding, (scod & 1) != 0);
            haveCod = true;
            for (std::size_t c = 0; c < h.comps.size(); ++c)
                if (!ownCoding[c]) {
                    const ComponentCoding q = h.coding[c];
                    h.coding[c] = mainCoding;
                    h.coding[c].quant_style = q.quant_style;
                    h.coding[c].guard_bits = q.guard_bits;
                    h.coding[c].steps = q.steps;
                }
            break;
        }
        case kCOC: {
            const int c = ReadComponentIndex(seg, h);
            const int scoc = seg.U8("Scoc");
            ComponentCoding coding = h.coding[static_cast<std::size_t>(c)];
            ReadCodingStyle(seg, coding, (scoc & 1) != 0);
            h.coding[static_cast<std::size_t>(c)] = coding;
            ownCoding[static_cast<std::size_t>(c)] = true;
            break;
        }
        case kQCD: {
            ComponentCoding q;
            ReadQuantisation(seg, static_cast<std::size_t>(length) - 2, q);
            haveQcd = true;
            for (std::size_t c = 0; c < h.comps.size(); ++c)
                if (!ownQuant[c]) {
                    h.coding[c].quant_style = q.quant_style;
                    h.coding[c].guard_bits = q.guard_bits;
                    h.coding[c].steps = q.steps;
                }
            break;
        }
        case kQCC: {
            const int c = ReadComponentIndex(seg, h);
            const std::size_t indexBytes = h.comps.size() >= 257 ? 2 : 1;
            ComponentCoding q;
            ReadQuantisation(seg, static_cast<std::size_t>(length) - 2 - indexBytes, q);
            ComponentCoding& own = h.coding[static_cast<std::size_t>(c)];
            own.quant_style = q.quant_style;
            own.guard_bits = q.guard_bits;
            own.steps = q.steps;
            ownQuant[static_cast<std::size_t>(c)] = true;
            break;
        }
        case kRGN: {
            const int c = ReadComponentIndex(seg, h);
            if (seg.U8("Srgn") != 0)
                Malformed("unknown ROI style");
            roi[static_cast<std::size_t>(c)] = seg.U8("SPrgn");
            break;
        }
        case kPOC: {
            const std::size_t entry = h.comps.size() >= 257 ? 9 : 7;
            const std::size_t count = (static_cast<std::size_t>(length) - 2) / entry;
            for (std::size_t i = 0; i < count; ++i) {
                Progression p;
                p.rs = seg.U8("RSpoc");
                p.cs = h.comps.size() >= 257 ? seg.U16("CSpoc") : seg.U8("CSpoc");
                p.le = seg.U16("LYEpoc");
                p.re = seg.U8("REpoc");
                p.ce = h.comps.size() >= 257 ? seg.U16("CEpoc") : seg.U8("CEpoc");
                if (p.ce == 0)
                    p.ce = 256;
                p.order = seg.U8("Ppoc");
                if (p.order > 4)
                    Malformed("unknown POC progression order");
                h.pocs.push_back(p);
            }
            break;
        }
        case kCOM: {
            if (length >= 4) {
                const int rcom = seg.U16("Rcom");
                if (rcom == 1)
                    h.comments.emplace_back(reinterpret_cast<const char*>(seg.Here()), seg.Left());
            }
            break;
        }
        case kPPM:
            kdu_raise_error("Packed packet headers (PPM) are not read by the kit.");
        default:
            break;  // TLM, PLM, CRG and others carry nothing the kit needs
        }
    }
    if (!haveCod || !haveQcd)
        Malformed("COD or QCD missing from the main header");
    for (std::size_t c = 0; c < h.comps.size(); ++c)
        h.coding[c].roi_shift = roi[c];
}

void CollectTileData(const std::uint8_t* data, std::size_t size, std::size_t start, const Header& header,
                     std::vector<std::uint8_t>& tileData)
{
    if (header.tiles_across != 1 || header.tiles_down != 1)
        kdu_raise_error("The block level reads codestreams of one tile only.");
    std::size_t pos = start;
    tileData.clear();
    while (pos + 2 <= size) {
        Reader r(data + pos, size - pos);
        const int marker = r.U16("marker");
        if (marker == kEOC)
            return;
        if (marker != kSOT)
            Malformed("SOT expected");
        if (r.U16("Lsot") != 10)
            Malformed("Lsot is not 10");
        const int isot = r.U16("Isot");
        std::uint32_t psot = r.U32("Psot");
        r.U8("TPsot");
        r.U8("TNsot");
        if (isot != 0)
            Malformed("tile index out of range");
        if (psot == 0) {
            psot = static_cast<std::uint32_t>(size - pos);
            if (size - pos >= 2 && data[size - 2] == 0xff && data[size - 1] == 0xd9)
                psot -= 2;
        }
        if (psot < 14 || psot > size - pos)
            Malformed("tile-part length");
        Reader part(data + pos + 12, psot - 12);
        for (;;) {
            const int m = part.U16("tile-part marker");
            if (m == kSOD)
                break;
            const int length = part.U16("marker length");
            if (length < 2)
                Malformed("marker segment length below 2");
            if (m != kCOM && m != kPLT) {
                char text[96];
                std::snprintf(text, sizeof text, "Tile-part marker 0x%04x is not read at the block level.", m);
                kdu_raise_error(text);
            }
            part.Skip(static_cast<std::size_t>(length) - 2, "tile-part marker segment");
        }
        tileData.insert(tileData.end(), part.Here(), part.Here() + part.Left());
        pos += psot;
    }
}

void WriteMainHeader(const Header& h, const std::vector<std::uint32_t>& tlmLengths, bool plt,
                     std::vector<std::uint8_t>& out)
{
    (void)plt;
    Put16(out, kSOC);
    std::vector<std::uint8_t> b;
    Put16(b, h.rsiz);
    for (std::uint32_t v : {h.x1, h.y1, h.x0, h.y0, h.tw, h.th, h.tx0, h.ty0})
        Put32(b, v);
    Put16(b, static_cast<int>(h.comps.size()));
    for (const ComponentSiz& c : h.comps) {
        b.push_back(static_cast<std::uint8_t>((c.precision - 1) | (c.is_signed ? 0x80 : 0)));
        b.push_back(static_cast<std::uint8_t>(c.dx));
        b.push_back(static_cast<std::uint8_t>(c.dy));
    }
    Segment(out, kSIZ, b);

    const ComponentCoding& main = h.coding[0];
    b.clear();
    b.push_back(static_cast<std::uint8_t>((main.precincts ? 1 : 0) | (h.sop ? 2 : 0) | (h.eph ? 4 : 0)));
    b.push_back(static_cast<std::uint8_t>(h.order));
    Put16(b, h.layers);
    b.push_back(static_cast<std::uint8_t>(h.mct));
    WriteCodingStyle(b, main);
    Segment(out, kCOD, b);
    for (std::size_t c = 1; c < h.comps.size(); ++c) {
        if (SameCoding(main, h.coding[c]))
            continue;
        b.clear();
        if (h.comps.size() >= 257)
            Put16(b, static_cast<int>(c));
        else
            b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(h.coding[c].precincts ? 1 : 0);
        WriteCodingStyle(b, h.coding[c]);
        Segment(out, kCOC, b);
    }
    b.clear();
    WriteQuantisation(b, main);
    Segment(out, kQCD, b);
    for (std::size_t c = 1; c < h.comps.size(); ++c) {
        if (SameQuantisation(main, h.coding[c]))
            continue;
        b.clear();
        if (h.comps.size() >= 257)
            Put16(b, static_cast<int>(c));
        else
            b.push_back(static_cast<std::uint8_t>(c));
        WriteQuantisation(b, h.coding[c]);
        Segment(out, kQCC, b);
    }
    if (!h.pocs.empty()) {
        b.clear();
        for (const Progression& p : h.pocs) {
            b.push_back(static_cast<std::uint8_t>(p.rs));
            b.push_back(static_cast<std::uint8_t>(p.cs));
            Put16(b, p.le);
            b.push_back(static_cast<std::uint8_t>(p.re));
            b.push_back(static_cast<std::uint8_t>(p.ce >= 256 ? 0 : p.ce));
            b.push_back(static_cast<std::uint8_t>(p.order));
        }
        Segment(out, kPOC, b);
    }
    for (const std::string& text : h.comments) {
        b.clear();
        Put16(b, 1);
        b.insert(b.end(), text.begin(), text.end());
        Segment(out, kCOM, b);
    }
    if (!tlmLengths.empty()) {
        b.clear();
        b.push_back(0);     // Ztlm
        b.push_back(0x50);  // 8-bit tile indices, 32-bit lengths
        for (std::uint32_t length : tlmLengths) {
            b.push_back(0);
            Put32(b, length);
        }
        Segment(out, kTLM, b);
    }
}

void WriteTilePart(int index, int count, const std::vector<std::uint8_t>& packets, std::vector<std::uint8_t>& out)
{
    Put16(out, kSOT);
    Put16(out, 10);
    Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(14 + packets.size()));
    out.push_back(static_cast<std::uint8_t>(index));
    out.push_back(static_cast<std::uint8_t>(count));
    Put16(out, kSOD);
    out.insert(out.end(), packets.begin(), packets.end());
}

}  // namespace kdu_kit
