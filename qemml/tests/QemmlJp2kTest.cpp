// The JPEG 2000 main header parse and the engine evaluation over
// codestreams that OpenJPEG wrote (2K and 4K cinema layouts, tile-parts,
// TLM, POC) and over edited copies of them.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_jpeg2k.h"
#include "testing/jp2k/OpjCodestream.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using namespace jp2ktest;
using Bytes = std::vector<std::uint8_t>;

struct Evaluated {
    int parsed = 0;
    bool result = false;
    qemml_jp2k_capability cap{};
    int width = 0, height = 0, depth = 0, is422 = -1;
    std::int64_t length = 0;
    qemml_jp2k_header header{};
};

class QemmlJp2k : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPath = std::make_unique<qemml_path>();
        Mask(QEMML_JP2K_PELKA | QEMML_JP2K_PELKA3);
    }
    // The path's mask: the board engines in classes 0, 2, 4, the CPU as a
    // path always has it.
    void Mask(std::uint32_t engines)
    {
        for (int k = 0; k < QEMML_OPERATIONS; ++k)
            mPath->device.capabilities[k] = 0;
        for (int k : {0, 2, 4})
            mPath->device.capabilities[k] |= static_cast<std::int32_t>(engines);
        for (int k : {0, 2, 4, 6, 8, 9, 11, 12, 13})
            mPath->device.capabilities[k] |= QEMML_JP2K_CPU;
    }
    Evaluated Evaluate(const Bytes& cs)
    {
        Evaluated e;
        e.parsed = qemml_jp2k_header_parse(mPath.get(), cs.data(), static_cast<std::int64_t>(cs.size()), &e.header);
        if (e.parsed)
            e.result = qemml_jp2k_header_evaluate(mPath.get(), &e.header, &e.length, &e.cap, &e.width, &e.height,
                                                  &e.depth, &e.is422);
        return e;
    }
    std::unique_ptr<qemml_path> mPath;
};

// Codestreams are made once: OpenJPEG takes its time at 2K and 4K.
const Bytes& Made(const std::string& key, const OpjOptions& o)
{
    static std::map<std::string, Bytes> made;
    auto it = made.find(key);
    if (it == made.end()) {
        std::string error;
        it = made.emplace(key, OpjEncode(o, &error)).first;
        EXPECT_FALSE(it->second.empty()) << error;
    }
    return it->second;
}

// 2048 x 1080, 4:4:4, 12 bits, 9-7, five levels, CPRL, 32 x 32 code-blocks,
// one tile-part per component, precincts 128 then 256.
OpjOptions Cinema2k()
{
    OpjOptions o;
    o.width = 2048;
    o.height = 1080;
    o.resolutions = 6;
    o.codeblock = 32;
    o.precincts = true;
    o.progression = 4;
    o.tileParts = 'C';
    o.flat = true;
    return o;
}

std::vector<std::uint32_t> Classes(const qemml_jp2k_capability& c)
{
    return std::vector<std::uint32_t>(c.classes, c.classes + QEMML_JP2K_CLASSES);
}

std::vector<std::uint32_t> With(std::initializer_list<std::pair<int, std::uint32_t>> bits)
{
    std::vector<std::uint32_t> v(QEMML_JP2K_CLASSES, 0);
    for (const auto& b : bits)
        v[static_cast<std::size_t>(b.first)] |= b.second;
    return v;
}

TEST_F(QemmlJp2k, CinemaLayoutsGetTheirBoardClasses)
{
    const Bytes& plain = Made("2k", Cinema2k());
    OpjOptions withPoc = Cinema2k();
    withPoc.poc = true;
    const Bytes& poc = Made("2kpoc", withPoc);
    OpjOptions cinema4k;
    cinema4k.width = 4096;
    cinema4k.height = 2160;
    cinema4k.rsiz = 4;  // OpenJPEG adds the POC, the tile-parts and the TLM
    cinema4k.resolutions = 7;
    cinema4k.precincts = true;
    cinema4k.progression = 4;
    cinema4k.flat = true;
    const Bytes& k4 = Made("4k", cinema4k);

    const std::uint32_t P = QEMML_JP2K_PELKA, P3 = QEMML_JP2K_PELKA3;
    struct Case {
        const char* name;
        const Bytes* cs;
        std::uint32_t mask;
        int reduction;
        std::vector<std::uint32_t> classes;
    } cases[] = {
        {"2K", &plain, P | P3, 0, With({{2, P | P3}, {0, P3}})},
        {"2K with POC", &poc, P | P3, 0, With({{3, P | P3}, {1, P3}})},
        {"2K on Pelka only", &plain, P, 0, With({{2, P}})},
        {"2K on the CPU only", &plain, 0, 0, With({})},
        {"2K reduced", &plain, P | P3, 1, With({})},
        {"4K reduced by one", &k4, P, 1, With({{2, P}})},
        {"4K reduced by two", &k4, P, 2, With({})},
        {"4K reduced on Pelka3", &k4, P3, 1, With({})},
    };
    for (const Case& k : cases) {
        Mask(k.mask);
        mPath->jp2kreduction = k.reduction;
        const Evaluated e = Evaluate(*k.cs);
        ASSERT_EQ(e.parsed, 1) << k.name;
        EXPECT_TRUE(e.result) << k.name;
        EXPECT_EQ(Classes(e.cap), k.classes) << k.name;
    }
    Mask(P);
    mPath->jp2kreduction = 0;
    const Evaluated e = Evaluate(k4);
    EXPECT_EQ(e.cap.classes[4], P);
    EXPECT_EQ(e.width, 4096);
    EXPECT_EQ(e.height, 2160);
    EXPECT_EQ(e.depth, 12);
    EXPECT_EQ(e.is422, 0);
    EXPECT_EQ(e.length, static_cast<std::int64_t>(k4.size()));
    EXPECT_EQ(e.header.w[QEMML_JP2K_TILEPARTS], 6u);
    EXPECT_EQ(e.header.w[QEMML_JP2K_TLM_COUNT], 6u);
    EXPECT_EQ(e.header.w[QEMML_JP2K_POC_SETS], 2u);
}

TEST_F(QemmlJp2k, HeaderRecordOfASmallCodestream)
{
    OpjOptions o;
    o.width = 320;
    o.height = 180;
    o.dx = 2;
    o.precision = 10;
    o.resolutions = 4;
    o.codeblock = 64;
    o.tileParts = 'C';
    o.progression = 4;
    o.tlm = true;
    const Bytes& cs = Made("422", o);
    const Evaluated e = Evaluate(cs);
    ASSERT_EQ(e.parsed, 1);
    const std::uint32_t* w = e.header.w;
    EXPECT_EQ(w[QEMML_JP2K_CSIZ], 3u);
    EXPECT_EQ(w[QEMML_JP2K_COMPWIDTH + 0], 320u);
    EXPECT_EQ(w[QEMML_JP2K_COMPWIDTH + 1], 160u);
    EXPECT_EQ(w[QEMML_JP2K_XRSIZ + 2], 2u);
    EXPECT_EQ(w[QEMML_JP2K_DEPTH], 10u);
    EXPECT_EQ(w[QEMML_JP2K_LEVELS], 3u);
    EXPECT_EQ(w[QEMML_JP2K_CBW], 4u);
    EXPECT_EQ(w[qemml_jp2k_qcc(2, 2)], 10u);  // 3 x levels + 1 steps taken from QCD
    EXPECT_EQ(w[QEMML_JP2K_TLM], 1u);
    EXPECT_EQ(w[QEMML_JP2K_TLM_COUNT], 3u);
    EXPECT_EQ(w[QEMML_JP2K_TILEPARTS], 3u);
    EXPECT_TRUE(e.result);
    EXPECT_EQ(e.is422, 1);
    // 4:2:2 below 640 wide: no Pelka class; Pelka3 only with preprocessing
    // (64 x 64 code-blocks without the cinema precincts).
    EXPECT_EQ(Classes(e.cap), With({{1, QEMML_JP2K_PELKA3}}));
}

TEST_F(QemmlJp2k, UnsupportedFootageEvaluatesFalse)
{
    OpjOptions grey;
    grey.width = 64;
    grey.height = 32;
    grey.components = 1;
    grey.resolutions = 3;
    OpjOptions yuv420 = grey;
    yuv420.components = 3;
    yuv420.dx = 2;
    yuv420.dy = 2;
    for (const Bytes* cs : {&Made("grey", grey), &Made("420", yuv420)}) {
        const Evaluated e = Evaluate(*cs);
        ASSERT_EQ(e.parsed, 1);
        EXPECT_FALSE(e.result);
        EXPECT_EQ(Classes(e.cap), With({}));
    }
}

TEST_F(QemmlJp2k, ParseFailures)
{
    OpjOptions o;
    o.width = 64;
    o.height = 32;
    o.resolutions = 3;
    o.tileParts = 'R';
    const Bytes& cs = Made("small", o);
    const long siz = FindMarker(cs, 0xff51);
    const long sot = FindMarker(cs, 0xff90);

    Bytes xr0 = cs;
    xr0[siz + 41 + 3] = 0;  // XRsiz of component 1: logged and taken as 1
    EXPECT_EQ(Evaluate(xr0).parsed, 1);

    std::vector<std::pair<const char*, Bytes>> bad;
    bad.emplace_back("COC index = Csiz", InsertSegment(cs, 0xff53, {3, 0, 2, 4, 4, 0, 0}));
    bad.emplace_back("unknown marker", InsertSegment(cs, 0xff70, {1, 2}));
    bad.emplace_back("COD of 7 levels", cs);
    bad.back().second[FindMarker(cs, 0xff52) + 9] = 7;
    bad.emplace_back("Psot 0", cs);
    PutBe32(bad.back().second.data() + sot + 6, 0);
    bad.emplace_back("Psot 13", cs);
    PutBe32(bad.back().second.data() + sot + 6, 13);
    bad.emplace_back("XTsiz 0", cs);
    PutBe32(bad.back().second.data() + siz + 22, 0);
    bad.emplace_back("five components", cs);
    PutBe16(bad.back().second.data() + siz + 38, 5);
    bad.emplace_back("QCD style 3", cs);
    bad.back().second[FindMarker(cs, 0xff5c) + 4] |= 3;
    bad.emplace_back("cut", Bytes(cs.begin(), cs.begin() + sot + 40));
    bad.emplace_back("POC size", InsertSegment(cs, 0xff5f, {0, 0, 0, 1, 3, 3}));
    bad.emplace_back("TLM count", InsertSegment(cs, 0xff55, {0, 0x60, 0, 0, 0, 0, 0, 20}));
    bad.emplace_back("second SOC", InsertSegment(cs, 0xff4f, {}));
    bad.back().second.erase(bad.back().second.begin() + sot + 2, bad.back().second.begin() + sot + 4);
    OpjOptions nine = o;
    nine.width = 96;
    nine.height = 96;
    nine.tileWidth = 32;
    nine.tileHeight = 32;
    nine.tileParts = 0;
    nine.resolutions = 2;
    bad.emplace_back("nine tile-parts", Made("nine", nine));
    for (const auto& b : bad)
        EXPECT_EQ(Evaluate(b.second).parsed, 0) << b.first;
}

}  // namespace
