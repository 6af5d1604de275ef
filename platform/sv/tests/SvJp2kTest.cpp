// The JPEG 2000 header compaction and parse of the driver layer over
// codestreams that OpenJPEG wrote: the marker walk with its limits, the
// compacted header with its own TLM, the source layouts and the direct
// form that OpenJPEG still decodes.
#include "platform/sv/sv_private.h"
#include "testing/jp2k/OpjCodestream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

using namespace jp2ktest;
using Bytes = std::vector<std::uint8_t>;

// Codestreams are made once per options: OpenJPEG takes a while at 2K.
const Bytes& Made(const OpjOptions& o)
{
    static std::map<std::string, Bytes> made;
    const std::string key = std::to_string(o.width) + "x" + std::to_string(o.height) + "c" +
                            std::to_string(o.components) + "p" + std::to_string(o.precision) + "d" +
                            std::to_string(o.dx) + "t" + std::to_string(o.tileWidth) + o.tileParts +
                            (o.tlm ? "T" : "") + (o.jp2 ? "J" : "") + (o.poc ? "P" : "") + "r" +
                            std::to_string(o.resolutions) + "s" + std::to_string(o.seed) + "m" + std::to_string(o.mct) +
                            "y" + std::to_string(o.dy) + "h" + std::to_string(o.tileHeight) + "b" +
                            std::to_string(o.codeblock) + "q" + std::to_string(o.precincts) + "g" +
                            std::to_string(o.progression) + "z" + std::to_string(o.rsiz) + "i" +
                            std::to_string(o.irreversible);
    auto it = made.find(key);
    if (it == made.end()) {
        std::string error;
        it = made.emplace(key, OpjEncode(o, &error)).first;
        EXPECT_FALSE(it->second.empty()) << error;
    }
    return it->second;
}

OpjOptions Small(int width = 64, int height = 32)
{
    OpjOptions o;
    o.width = width;
    o.height = height;
    o.resolutions = 3;
    return o;
}

// Offsets of every SOT of a bare codestream with their Psot.
std::vector<std::pair<long, std::uint32_t>> TileParts(const Bytes& cs)
{
    std::vector<std::pair<long, std::uint32_t>> out;
    long at = FindMarker(cs, 0xff90);
    while (at >= 0 && static_cast<std::size_t>(at) + 12 <= cs.size() && cs[at] == 0xff && cs[at + 1] == 0x90) {
        const std::uint32_t psot = Be32(cs.data() + at + 6);
        out.emplace_back(at, psot);
        at += psot;
    }
    return out;
}

struct Compaction {
    int result = -100;
    std::int32_t size = 0;
    std::int32_t soc = -1, sot = -1, eoc = -1;
    std::uint32_t d[SV_JP2HEADER_WORDS] = {};
    Bytes header;
};

Compaction Compact(const Bytes& cs, int capacity = 2048)
{
    Compaction c;
    c.header.assign(static_cast<std::size_t>(capacity > 0 ? capacity : 1), 0xee);
    c.size = capacity;
    c.result = sv_jp2k_jp2header_compact(nullptr, cs.data(), static_cast<std::int32_t>(cs.size()), c.header.data(),
                                         &c.size, &c.soc, &c.sot, &c.eoc, c.d);
    c.header.resize(static_cast<std::size_t>(c.size > 0 ? c.size : 0));
    return c;
}

TEST(SvJp2kCompact, HeaderKeepsBoardSegmentsAndEndsWithItsOwnTlm)
{
    OpjOptions o = Small(128, 64);
    o.tileParts = 'R';
    const Bytes& cs = Made(o);
    const Compaction c = Compact(cs);
    ASSERT_EQ(c.result, SV_OK);
    const auto parts = TileParts(cs);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(c.soc, 0);
    EXPECT_EQ(c.sot, parts[0].first);
    EXPECT_EQ(cs[c.eoc], 0xff);
    EXPECT_EQ(cs[c.eoc + 1], 0xd9);
    EXPECT_EQ(c.d[0], 0x1200u | SV_JP2HEADER_MCT);
    EXPECT_EQ(c.d[1], 3u);
    EXPECT_EQ(c.d[2], 128u);
    EXPECT_EQ(c.d[3], 64u);
    EXPECT_EQ(c.d[4], 1u);
    EXPECT_EQ(c.d[5], 1u);
    EXPECT_EQ(c.d[6], 12u);
    EXPECT_EQ(c.d[8], 3u);

    // The main header up to the first SOT (OpenJPEG writes only kept
    // segments here), then the TLM and FF 90.
    // OpenJPEG's own COM segment is dropped.
    Bytes expected(cs.begin(), cs.begin() + parts[0].first);
    const long com = FindMarker(cs, 0xff64);
    if (com >= 0)
        expected.erase(expected.begin() + com, expected.begin() + com + 2 + Be16(cs.data() + com + 2));
    const Bytes tlm = {0xff, 0x55, 0x00, 22, 0x00, 0x60};
    expected.insert(expected.end(), tlm.begin(), tlm.end());
    for (const auto& p : parts) {
        std::uint8_t e[6];
        PutBe16(e, Be16(cs.data() + p.first + 4));
        PutBe32(e + 2, p.second);
        expected.insert(expected.end(), e, e + 6);
    }
    expected.push_back(0xff);
    expected.push_back(0x90);
    EXPECT_EQ(c.header, expected);
}

TEST(SvJp2kCompact, DroppedSegmentsAndOpenJpegsTlmLeaveTheSameHeader)
{
    OpjOptions o = Small();
    o.tileParts = 'R';
    const Bytes& plain = Made(o);
    o.tlm = true;
    const Bytes& withTlm = Made(o);
    ASSERT_GE(FindMarker(withTlm, 0xff55), 0);
    const Compaction reference = Compact(plain);
    ASSERT_EQ(reference.result, SV_OK);
    EXPECT_EQ(Compact(withTlm).header, reference.header);
    Bytes extra = plain;
    for (int code : {0xff64, 0xff57, 0xff60, 0xff5e, 0xff63})
        extra = InsertSegment(extra, code, {0x00, 0x01, 0x02, 0x03, 0x04});
    const Compaction c = Compact(extra);
    ASSERT_EQ(c.result, SV_OK);
    EXPECT_EQ(c.header, reference.header);
    EXPECT_EQ(c.header[c.header.size() - 2], 0xff);
    EXPECT_EQ(c.header[c.header.size() - 1], 0x90);
}

TEST(SvJp2kCompact, CodestreamInsideAJp2FileCountsFromTheFileStart)
{
    OpjOptions o = Small();
    o.jp2 = true;
    const Bytes& file = Made(o);
    o.jp2 = false;
    const Compaction bare = Compact(Made(o));
    const Compaction c = Compact(file);
    ASSERT_EQ(c.result, SV_OK);
    EXPECT_GT(c.soc, 12);
    EXPECT_EQ(file[c.soc + 1], 0x4f);
    EXPECT_EQ(file[c.sot + 1], 0x90);
    EXPECT_EQ(c.sot - c.soc, bare.sot);
    EXPECT_EQ(c.header, bare.header);
}

TEST(SvJp2kCompact, TilePartLimitsAndLengths)
{
    // Nine tiles of one tile-part each: more than the board takes.
    OpjOptions o = Small(96, 96);
    o.tileWidth = 32;
    o.tileHeight = 32;
    o.resolutions = 2;
    EXPECT_EQ(Compact(Made(o), 4096).result, SV_ERROR_JPEG2K_CODESTREAM);
    o.width = 64;  // six tiles
    const Compaction six = Compact(Made(o), 4096);
    EXPECT_EQ(six.result, SV_OK);
    EXPECT_EQ(six.d[8], 6u);
    EXPECT_EQ(six.d[4], 2u);
    EXPECT_EQ(six.d[5], 3u);

    OpjOptions r = Small();
    r.tileParts = 'R';
    const Bytes& cs = Made(r);
    const auto parts = TileParts(cs);
    // A Psot of 0 or one below the SOT segment and SOD would not move on.
    for (std::uint32_t psot : {0u, 5u, 13u}) {
        Bytes bad = cs;
        PutBe32(bad.data() + parts[1].first + 6, psot);
        EXPECT_EQ(Compact(bad).result, SV_ERROR_JPEG2K_CODESTREAM) << psot;
    }
    // A tile-part past the end.
    Bytes longer = cs;
    PutBe32(longer.data() + parts[2].first + 6, parts[2].second + 100);
    EXPECT_EQ(Compact(longer).result, SV_ERROR_JPEG2K_CODESTREAM);
    // A last tile-part that covers the EOC is recorded two bytes shorter.
    Bytes covering = cs;
    PutBe32(covering.data() + parts[2].first + 6, parts[2].second + 2);
    const Compaction c = Compact(covering);
    ASSERT_EQ(c.result, SV_OK);
    EXPECT_EQ(c.header, Compact(cs).header);
}

TEST(SvJp2kCompact, RoomForTheHeader)
{
    const Bytes& cs = Made(Small());
    const Compaction full = Compact(cs);
    ASSERT_EQ(full.result, SV_OK);
    const int h = full.size;
    EXPECT_EQ(Compact(cs, h + 1).result, SV_OK);
    // Exactly two bytes of room left for FF 90.
    const Compaction two = Compact(cs, h);
    EXPECT_EQ(two.result, SV_ERROR_PARAMETER);
    EXPECT_EQ(two.size, h - 2);
    EXPECT_EQ(Compact(cs, h - 3).result, SV_ERROR_JPEG2K_CODESTREAM);
    EXPECT_EQ(Compact(cs, 20).result, SV_ERROR_JPEG2K_CODESTREAM);
    // Without a header buffer it only describes.
    std::uint32_t d[SV_JP2HEADER_WORDS] = {};
    std::int32_t size = 0;
    EXPECT_EQ(sv_jp2k_jp2header_compact(nullptr, cs.data(), static_cast<std::int32_t>(cs.size()), nullptr, &size,
                                        nullptr, nullptr, nullptr, d),
              SV_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(d[2], 64u);
}

TEST(SvJp2kCompact, PictureKindsFromSiz)
{
    struct Case {
        std::uint32_t xsiz, ysiz, rsiz, mode, width, height;
    } cases[] = {
        {2048, 1080, 0, 0x210, 2048, 1080}, {4096, 2160, 0, 0x220, 4096, 2160}, {1998, 1080, 0, 0x210, 1998, 1080},
        {3996, 2160, 0, 0x220, 3996, 2160}, {2048, 858, 0, 0x210, 2048, 858},   {1920, 1000, 3, 0x210, 1920, 1000},
        {1920, 1000, 4, 0x220, 1920, 1000}, {1920, 1000, 0, 0x1200, 1920, 1000}, {5000, 3000, 3, 0x210, 5000, 3000},
    };
    OpjOptions o = Small();
    o.mct = false;
    const Bytes& cs = Made(o);
    const long siz = FindMarker(cs, 0xff51);
    for (const Case& k : cases) {
        Bytes b = cs;
        PutBe16(b.data() + siz + 4, k.rsiz);
        PutBe32(b.data() + siz + 6, k.xsiz);
        PutBe32(b.data() + siz + 10, k.ysiz);
        const Compaction c = Compact(b);
        EXPECT_EQ(c.result, SV_OK);
        EXPECT_EQ(c.d[0], k.mode) << k.xsiz << "x" << k.ysiz;
        EXPECT_EQ(c.d[2], k.width);
        EXPECT_EQ(c.d[3], k.height);
    }
    OpjOptions yuv = Small(1920 / 8, 1080 / 8);
    yuv.dx = 2;
    EXPECT_EQ(Compact(Made(yuv)).d[0], 0x1100u);
    OpjOptions bayer = Small();
    bayer.components = 4;
    const Compaction b = Compact(Made(bayer));
    EXPECT_EQ(b.result, SV_OK);
    EXPECT_EQ(b.d[0], 0x40u);
    EXPECT_EQ(b.d[1], 4u);
    EXPECT_EQ(b.d[2], 128u);
    EXPECT_EQ(b.d[3], 64u);
    OpjOptions grey = Small();
    grey.components = 1;
    EXPECT_EQ(Compact(Made(grey)).d[0], 0u);
}

TEST(SvJp2kCompact, BrokenCodestreamsAreRefused)
{
    const Bytes& cs = Made(Small());
    const long siz = FindMarker(cs, 0xff51);
    const long cod = FindMarker(cs, 0xff52);
    std::vector<Bytes> broken;
    broken.push_back(InsertSegment(cs, 0xff70, {1, 2}));          // unknown marker
    broken.push_back(Bytes(cs.begin(), cs.begin() + cs.size() - 2));  // no EOC
    broken.push_back(Bytes(cs.begin(), cs.begin() + siz + 20));   // cut in SIZ
    Bytes sync = cs;
    sync[cod] = 0x00;
    broken.push_back(sync);
    Bytes sub = cs;
    sub[siz + 41] = 0;  // XRsiz 0
    broken.push_back(sub);
    Bytes tile = cs;
    PutBe32(tile.data() + siz + 22, 0);
    broken.push_back(tile);
    Bytes twice(cs.begin(), cs.begin() + cod);
    twice.insert(twice.end(), cs.begin() + siz, cs.begin() + cod);  // a second SIZ
    twice.insert(twice.end(), cs.begin() + cod, cs.end());
    broken.push_back(twice);
    Bytes nosot(cs.begin(), cs.begin() + FindMarker(cs, 0xff90));
    nosot.push_back(0xff);
    nosot.push_back(0xd9);
    broken.push_back(nosot);
    for (std::size_t i = 0; i < broken.size(); ++i)
        EXPECT_EQ(Compact(broken[i]).result, SV_ERROR_JPEG2K_CODESTREAM) << i;
}

// --- parse ------------------------------------------------------------------------

struct AlignedBuffer {
    explicit AlignedBuffer(std::size_t size) : bytes(size), data(static_cast<std::uint8_t*>(std::aligned_alloc(512, size)))
    {
        std::memset(data, 0xee, size);
    }
    ~AlignedBuffer() { std::free(data); }
    std::size_t bytes;
    std::uint8_t* data;
};

struct Parse {
    int result = -100;
    Bytes header = Bytes(2048);
    std::int32_t headersize = 2048;
    std::int32_t tilepartoffset = -1;
    std::uint32_t d[SV_JP2HEADER_WORDS] = {};
    std::uint32_t t[SV_JP2TILEPART_ENTRIES][SV_JP2TILEPART_WORDS] = {};
    std::int32_t count = SV_JP2TILEPART_ENTRIES;
};

Parse ParseRun(sv_handle* sv, const sv_jp2k_parse_request& request, int capacity = SV_JP2TILEPART_ENTRIES)
{
    Parse p;
    p.count = capacity;
    p.result = sv_jp2k_jp2header_parse(sv, &request, p.header.data(), &p.headersize, &p.tilepartoffset, p.d,
                                       &p.t[0][0], &p.count);
    return p;
}

sv_jp2k_parse_request Request(const Bytes& cs, std::uint32_t flags = 0)
{
    sv_jp2k_parse_request r;
    r.codestream = cs.data();
    r.length = static_cast<std::int32_t>(cs.size());
    r.flags = flags;
    return r;
}

// A handle of device type 10 as far as the parse reads it.
struct DirectBoard {
    DirectBoard() { sv.devicetype = 10; }
    sv_handle sv;
};

TEST(SvJp2kParse, OneCodestreamAndItsStorage)
{
    const Bytes& cs = Made(Small());
    Parse p = ParseRun(nullptr, Request(cs));
    ASSERT_EQ(p.result, SV_OK);
    EXPECT_EQ(p.d[0], 0x1200u | SV_JP2HEADER_MCT);
    EXPECT_EQ(p.count, SV_JP2TILEPART_ENTRIES);  // left as it is
    EXPECT_EQ(p.tilepartoffset, FindMarker(cs, 0xff90));
    EXPECT_EQ(p.headersize, Compact(cs).size);

    struct Case {
        std::uint32_t flags;
        int result;
        std::uint32_t mode;
    } cases[] = {
        {SV_JP2HEADER_STORAGE_YUV422, SV_ERROR_PARAMETER, 0},
        {SV_JP2HEADER_STORAGE_RGB444, SV_OK, 0x1600},
        {SV_JP2HEADER_TYPE_2K, SV_OK, 0x610},
    };
    for (const Case& k : cases) {
        p = ParseRun(nullptr, Request(cs, k.flags));
        EXPECT_EQ(p.result, k.result) << k.flags;
        if (k.result == SV_OK) {
            EXPECT_EQ(p.d[0], k.mode) << k.flags;
        }
    }
    // Unrecognised bytes.
    const Bytes junk(64, 0x12);
    EXPECT_EQ(ParseRun(nullptr, Request(junk)).result, SV_ERROR_PARAMETER);
    EXPECT_EQ(ParseRun(nullptr, Request(junk, SV_JP2DECODE_FIELDS)).result, SV_ERROR_PARAMETER);
    std::int32_t count = 7;
    std::uint32_t d[9], t[70];
    std::int32_t hs = 10, off = 0;
    std::uint8_t h[10];
    const sv_jp2k_parse_request r = Request(cs);
    EXPECT_EQ(sv_jp2k_jp2header_parse(nullptr, &r, h, &hs, &off, d, t, &count), SV_ERROR_PROGRAM);
    EXPECT_EQ(sv_jp2k_jp2header_parse(nullptr, nullptr, h, &hs, &off, d, t, &count), SV_ERROR_PROGRAM);
}

TEST(SvJp2kParse, DirectFormIsWholeUnitsThatOpenJpegDecodes)
{
    OpjOptions o = Small(16, 16);
    o.precision = 8;
    o.resolutions = 2;
    const Bytes& cs = Made(o);
    ASSERT_LT(cs.size(), 1400u);
    // A second source whose S = (EOC - SOC) + 8 is exactly 2048.
    const Bytes padded = InsertSegment(cs, 0xff64, Bytes(2038 - cs.size(), 0));
    ASSERT_EQ(padded.size() - 2 + 8, 2048u);
    DirectBoard board;
    struct Case {
        const Bytes* source;
        std::uint32_t length;
    } cases[] = {{&cs, 1536}, {&padded, 2560}};
    for (const Case& k : cases) {
        AlignedBuffer host(4096);
        sv_jp2k_parse_request r = Request(*k.source);
        r.hostbuffer = host.data;
        r.hostsize = static_cast<std::uint32_t>(host.bytes);
        const Parse p = ParseRun(&board.sv, r);
        ASSERT_EQ(p.result, SV_OK);
        EXPECT_EQ(p.d[0] & SV_JP2HEADER_TILEPARTS, SV_JP2HEADER_TILEPARTS);
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.t[0][5], k.length);
        EXPECT_EQ(p.t[0][3], static_cast<std::uint32_t>(FindMarker(*k.source, 0xff90)));
        EXPECT_EQ(p.t[0][6], 16u);
        EXPECT_EQ(p.t[0][8], 8u);
        EXPECT_EQ(p.headersize, 0);
        EXPECT_EQ(p.tilepartoffset, 0);
        EXPECT_EQ(host.data[k.length - 2], 0xff);
        EXPECT_EQ(host.data[k.length - 1], 0xd9);
        OpjPicture original, direct;
        ASSERT_TRUE(OpjDecode(k.source->data(), k.source->size(), &original));
        ASSERT_TRUE(OpjDecode(host.data, k.length, &direct));
        EXPECT_EQ(direct.planes, original.planes);
    }
    // Without a host buffer the length is the codestream's; a host buffer
    // off the 512-byte grid or too small is refused.
    Parse p = ParseRun(&board.sv, Request(cs));
    EXPECT_EQ(p.result, SV_OK);
    EXPECT_EQ(p.t[0][5], cs.size());
    AlignedBuffer host(4096);
    sv_jp2k_parse_request r = Request(cs);
    r.hostbuffer = host.data + 8;
    r.hostsize = 4000;
    EXPECT_EQ(ParseRun(&board.sv, r).result, SV_ERROR_JPEG2K_CODESTREAM);
    r.hostbuffer = host.data;
    r.hostsize = 1024;
    EXPECT_EQ(ParseRun(&board.sv, r).result, SV_ERROR_JPEG2K_CODESTREAM);
}

TEST(SvJp2kParse, TwoFields)
{
    OpjOptions o = Small(64, 16);
    const Bytes first = Made(o);
    o.seed = 2;
    const Bytes second = Made(o);
    Bytes both = first;
    both.insert(both.end(), 10, 0);
    both.insert(both.end(), second.begin(), second.end());
    sv_jp2k_parse_request r = Request(both, SV_JP2DECODE_FIELDS);
    r.field1start = 0;
    r.field1length = static_cast<std::uint32_t>(first.size());
    r.field2start = static_cast<std::uint32_t>(first.size() + 10);
    r.field2length = static_cast<std::uint32_t>(second.size());
    Parse p = ParseRun(nullptr, r);
    ASSERT_EQ(p.result, SV_OK);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.d[0], 0x1200u | SV_JP2HEADER_MCT | SV_JP2HEADER_FIELDS | SV_JP2HEADER_TILEPARTS);
    EXPECT_EQ(p.d[1], 3u);
    EXPECT_EQ(p.d[3], 32u);
    const std::uint32_t h1 = static_cast<std::uint32_t>(Compact(first).size);
    EXPECT_EQ(p.t[0][1], 0u);
    EXPECT_EQ(p.t[1][1], h1);
    EXPECT_EQ(p.t[1][2], r.field2start);
    EXPECT_EQ(p.t[1][3], r.field2start + FindMarker(second, 0xff90));
    EXPECT_EQ(p.t[1][5], r.field2length);
    EXPECT_EQ(p.headersize, static_cast<std::int32_t>(p.t[0][4] + p.t[1][4]));
    EXPECT_EQ(p.tilepartoffset, static_cast<std::int32_t>(p.t[0][3]));

    p = ParseRun(nullptr, Request(both, SV_JP2DECODE_FIELDS | SV_JP2DECODE_SECONDFIRST));
    r.flags |= SV_JP2DECODE_SECONDFIRST;
    p = ParseRun(nullptr, r);
    ASSERT_EQ(p.result, SV_OK);
    EXPECT_EQ(p.t[0][2], r.field2start);
    EXPECT_EQ(p.t[1][2], 0u);
    EXPECT_EQ(ParseRun(nullptr, r, 1).result, SV_ERROR_PROGRAM);
    r.field2length += 20;
    EXPECT_EQ(ParseRun(nullptr, r).result, SV_ERROR_PROGRAM);

    // Fields of different widths.
    OpjOptions wide = Small(80, 16);
    Bytes unequal = first;
    const Bytes& w = Made(wide);
    unequal.insert(unequal.end(), w.begin(), w.end());
    sv_jp2k_parse_request u = Request(unequal, SV_JP2DECODE_FIELDS);
    u.field1length = static_cast<std::uint32_t>(first.size());
    u.field2start = u.field1length;
    u.field2length = static_cast<std::uint32_t>(w.size());
    EXPECT_EQ(ParseRun(nullptr, u).result, SV_ERROR_JPEG2K_CODESTREAM);
}

Bytes Wrapper(std::uint32_t mode, const std::vector<std::uint32_t>& lengths, const Bytes& data)
{
    const std::size_t n = lengths.size();
    Bytes w(16 * (n + 1), 0);
    std::memcpy(w.data(), "QEM", 3);
    w[3] = static_cast<std::uint8_t>(n);
    PutBe32(w.data() + 4, mode);
    PutBe16(w.data() + 8, 1920);
    PutBe16(w.data() + 10, 540);
    w[12] = 3;
    w[13] = 4;
    w[14] = 10;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = w.data() + 16 * (i + 1);
        PutBe32(e, 0xa0 + static_cast<std::uint32_t>(i));
        PutBe32(e + 4, lengths[i]);
        PutBe16(e + 8, 960);
        PutBe16(e + 10, 540);
        e[12] = static_cast<std::uint8_t>(7 + i);
    }
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

TEST(SvJp2kParse, TilePartWrapper)
{
    const Bytes& cs = Made(Small());
    const std::uint32_t half = static_cast<std::uint32_t>(cs.size() / 2);
    const Bytes w = Wrapper(0x1210, {half, static_cast<std::uint32_t>(cs.size()) - half}, cs);
    Parse p = ParseRun(nullptr, Request(w));
    ASSERT_EQ(p.result, SV_OK);
    EXPECT_EQ(p.count, 2);
    const std::uint32_t expected[9] = {0x1210, 2, 1920, 540, 3, 4, 10, 0, 0};
    EXPECT_EQ(std::vector<std::uint32_t>(p.d, p.d + 9), std::vector<std::uint32_t>(expected, expected + 9));
    EXPECT_EQ(p.t[0][0], 0xa0u);
    EXPECT_EQ(p.t[0][2], 48u);
    EXPECT_EQ(p.t[1][2], 48u + half);
    EXPECT_EQ(p.t[1][9], 8u);
    EXPECT_EQ(p.headersize, 0);
    EXPECT_EQ(ParseRun(nullptr, Request(w), 1).result, SV_ERROR_PROGRAM);
    // Cut before the codestream's mark: not a wrapper.
    const Bytes cut(w.begin(), w.begin() + 50);
    EXPECT_EQ(ParseRun(nullptr, Request(cut)).result, SV_ERROR_PARAMETER);
}

Bytes RedFrame(const std::vector<const Bytes*>& streams, std::uint8_t field)
{
    const std::size_t n = streams.size();
    Bytes f(6 + 10 * n, 0);
    f[0] = static_cast<std::uint8_t>(n);
    f[1] = field;
    PutBe16(f.data() + 2, 256);
    PutBe16(f.data() + 4, 128);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = f.data() + 6 + 10 * i;
        PutBe16(e, static_cast<std::uint32_t>(i * 100));
        PutBe32(e + 2, static_cast<std::uint32_t>(streams[i]->size()));
        e[6] = 1;
        e[7] = 2;
        e[8] = 3;
        e[9] = 4;
    }
    for (const Bytes* s : streams)
        f.insert(f.end(), s->begin(), s->end());
    return f;
}

// Every rewritten tile-part is whole 512-byte units: COM padding (when
// needed), the body after the SOT segment, FF D9.
void ExpectUnits(const std::uint8_t* host, std::uint32_t length, const Bytes& cs)
{
    std::uint32_t at = 0;
    for (const auto& part : TileParts(cs)) {
        std::uint32_t l = part.second;
        if (cs[part.first + l - 2] == 0xff && cs[part.first + l - 1] == 0xd9)
            l -= 2;
        const std::uint32_t q = l - 10;
        std::uint32_t body = at;
        if (q % 512 != 0) {
            ASSERT_EQ(host[at], 0xff);
            ASSERT_EQ(host[at + 1], 0x64);
            body += Be16(host + at + 2) + 2;
        }
        ASSERT_EQ(std::memcmp(host + body, cs.data() + part.first + 12, l - 12), 0);
        at = body + l - 12 + 2;
        ASSERT_EQ(host[at - 2], 0xff);
        ASSERT_EQ(host[at - 1], 0xd9);
        ASSERT_EQ(at % 512, 0u);
    }
    EXPECT_EQ(at, length);
}

TEST(SvJp2kParse, BayerCodestreamAndRedFrame)
{
    OpjOptions o = Small(128, 64);
    o.components = 4;
    o.progression = 4;  // CPRL: one tile-part per component
    o.tileParts = 'C';
    const Bytes& bayer = Made(o);
    const std::size_t units = (bayer.size() / 512 + 4 + 1) * 512;
    {
        AlignedBuffer host(units);
        sv_jp2k_parse_request r = Request(bayer);
        r.hostbuffer = host.data;
        r.hostsize = static_cast<std::uint32_t>(host.bytes);
        const Parse p = ParseRun(nullptr, r);
        ASSERT_EQ(p.result, SV_OK);
        EXPECT_EQ(p.d[0], 0x40u);
        EXPECT_EQ(p.d[8], 4u);
        EXPECT_EQ(p.tilepartoffset, 0);
        std::uint32_t written = 0;
        for (const auto& part : TileParts(bayer))
            written += ((part.second - 10) + 6 + 511) / 512 * 512;
        ExpectUnits(host.data, written, bayer);
    }
    for (std::uint32_t flags : {std::uint32_t(SV_JP2DECODE_FIELDS), std::uint32_t(SV_JP2HEADER_STORAGE_RGB444), std::uint32_t(SV_JP2HEADER_TYPE_2K)})
        EXPECT_EQ(ParseRun(nullptr, Request(bayer, flags)).result, SV_ERROR_PARAMETER) << flags;
    // One tile-part per tile is not what the board expects of bayer footage.
    o.tileParts = 0;
    EXPECT_EQ(ParseRun(nullptr, Request(Made(o))).result, SV_ERROR_JPEG2K_CODESTREAM);
    o.tileParts = 'C';

    OpjOptions o2 = o;
    o2.seed = 3;
    const Bytes& bayer2 = Made(o2);
    const Bytes frame = RedFrame({&bayer, &bayer2}, 1);
    AlignedBuffer host(2 * units);
    sv_jp2k_parse_request r = Request(frame);
    r.hostbuffer = host.data;
    r.hostsize = static_cast<std::uint32_t>(host.bytes);
    const Parse p = ParseRun(nullptr, r);
    ASSERT_EQ(p.result, SV_OK);
    const std::uint32_t expected[9] = {0xc0, 4, 256, 128, 2, 1, 12, 2, 0};
    EXPECT_EQ(std::vector<std::uint32_t>(p.d, p.d + 9), std::vector<std::uint32_t>(expected, expected + 9));
    EXPECT_EQ(p.count, 2);
    const std::int32_t h1 = Compact(bayer).size;
    EXPECT_EQ(p.headersize, h1 + Compact(bayer2).size);
    EXPECT_EQ(p.t[1][1], static_cast<std::uint32_t>(h1));
    EXPECT_EQ(p.t[1][4], 100u);
    EXPECT_EQ(p.t[1][5], 1u);
    EXPECT_EQ(p.t[1][8], 4u);
    EXPECT_EQ(p.t[0][9], 4u);
    EXPECT_EQ(p.t[0][2], 0u);
    EXPECT_EQ(p.t[1][2], p.t[0][0]);
    EXPECT_EQ(p.t[1][3], p.t[1][2]);
    ExpectUnits(host.data, p.t[0][0], bayer);
    ExpectUnits(host.data + p.t[1][2], p.t[1][0], bayer2);
    EXPECT_EQ(ParseRun(nullptr, r, 1).result, SV_ERROR_PROGRAM);
}

}  // namespace
