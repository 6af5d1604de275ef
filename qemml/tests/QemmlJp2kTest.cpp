// The JPEG 2000 main header parse and the engine evaluation over
// codestreams that OpenJPEG wrote (2K and 4K cinema layouts, tile-parts,
// TLM, POC) and over edited copies of them.
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/QemLog.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_jpeg2k.h"
#include "render/qemrender_jpeg2000.h"
#include "testing/jp2k/OpjCodestream.h"

#include <gtest/gtest.h>

#include <functional>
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

// A validated encoder parameter block for 1920 x 1080 pictures (a frame
// rate only when framerate is above 0); false when it does not validate.
bool Block(qemrender_jpeg2000_codestream_param* block, int depth, int interlaced, int is422, int framerate = 0)
{
    qemrender_jpeg2000_codestream_param_init(block, -1);
    qemrender_jpeg2000_codestream_param_set_xsize(block, 1920);
    qemrender_jpeg2000_codestream_param_set_ysize(block, 1080);
    qemrender_jpeg2000_codestream_param_set_bitdepth(block, depth);
    qemrender_jpeg2000_codestream_param_set_interlaced(block, interlaced);
    qemrender_jpeg2000_codestream_param_set_subsampling(block, is422);
    if (framerate > 0)
        qemrender_jpeg2000_codestream_param_set_framerate(block, framerate);
    return qemrender_jpeg2000_codestream_param_validate(block, 3, nullptr) == 1;
}

// An image over bytes of the test.
qemml_image Picture(Bytes& bytes, int width = 0, int height = 0)
{
    qemml_image image;
    image.vbufferaddr = bytes.data();
    image.vbuffersize = static_cast<std::int32_t>(bytes.size());
    image.width = width;
    image.height = height;
    return image;
}

OpjOptions Field(unsigned seed, int precision = 12)
{
    OpjOptions o;
    o.width = 64;
    o.height = 16;
    o.resolutions = 3;
    o.precision = precision;
    o.seed = seed;
    return o;
}

TEST_F(QemmlJp2k, DecodeCapabilityOfFieldsAndEncipheredPictures)
{
    const Bytes& a = Made("fieldA", Field(1));
    const Bytes& b = Made("fieldB", Field(2));
    Bytes frame(8, 0);  // data offset 8
    frame.insert(frame.end(), a.begin(), a.end());
    frame.insert(frame.end(), 5, 0);
    frame.insert(frame.end(), b.begin(), b.end());
    qemml_image image = Picture(frame);
    image.dataoffset = 8;
    mPath->jp2kreduction = 5;
    qemml_jp2k_capability cap{};
    int w = 0, h = 0, k = 0, yuv = -1;
    qemml_fieldlayout fields;
    ASSERT_EQ(qemml_hwcapable_decode_jp2k(mPath.get(), &image, &cap, &w, &h, &k, &yuv, &fields), 1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(k, 12);
    EXPECT_EQ(fields.interlace, 12);
    EXPECT_EQ(fields.length1, static_cast<int>(a.size()));
    EXPECT_EQ(fields.length2, static_cast<int>(b.size()));
    EXPECT_EQ(fields.gap, 5);
    EXPECT_EQ(image.levels, 2);  // the codestream's levels bound the reduction
    EXPECT_EQ(Classes(cap), With({{0, QEMML_JP2K_CPU}, {2, QEMML_JP2K_CPU}, {4, QEMML_JP2K_CPU}}));

    // A second field of another bit depth; a first codestream of one
    // component.
    Bytes unequal = a;
    const Bytes& deeper = Made("field10", Field(2, 10));
    unequal.insert(unequal.end(), deeper.begin(), deeper.end());
    OpjOptions grey = Field(1);
    grey.components = 1;
    Bytes single = Made("fieldgrey", grey);
    for (Bytes* bytes : {&unequal, &single}) {
        qemml_image bad = Picture(*bytes);
        EXPECT_EQ(qemml_hwcapable_decode_jp2k(mPath.get(), &bad, &cap, &w, &h, &k, &yuv, &fields), 0);
    }

    Bytes none;
    struct Case {
        int width, height;
        std::int32_t options;
        int result;
        int cls;
        int levels;
    } cases[] = {
        {2048, 1080, 0, 1, 2, 0}, {4096, 2160, 0, 1, 4, 1}, {5000, 2160, 0, 1, -1, 1}, {2048, 1080, 0x1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        qemml_image sealed = Picture(none, c.width, c.height);
        sealed.cipher = 0x20534541;
        mPath->jp2koptions = c.options;
        cap = qemml_jp2k_capability{};
        ASSERT_EQ(qemml_hwcapable_decode_jp2k(mPath.get(), &sealed, &cap, &w, &h, &k, &yuv, &fields), c.result);
        if (!c.result)
            continue;
        EXPECT_EQ(Classes(cap), c.cls < 0 ? With({}) : With({{c.cls, QEMML_JP2K_PELKA | QEMML_JP2K_PELKA3}}));
        EXPECT_EQ(sealed.levels, c.levels);
        EXPECT_EQ(k, 12);
    }
}

// Two Pelka boards and a Pelka3 board on the path.
void Boards(qemml_path* path)
{
    const std::uint32_t engines[3] = {QEMML_JP2K_PELKA, QEMML_JP2K_PELKA, QEMML_JP2K_PELKA3};
    for (int d = 0; d < 3; ++d) {
        for (int k : {0, 1, 2, 3, 4, 5, 8, 9, 11, 12, 13})
            path->renderdev[d].capabilities[k] = static_cast<std::int32_t>(engines[d]);
    }
    path->coprocount = 3;
    path->jpeg2kcount = 3;
    // The path's mask as the open builds it.
    for (int k = 0; k < QEMML_OPERATIONS; ++k) {
        path->device.capabilities[k] = 0;
        for (int d = 0; d < 3; ++d)
            path->device.capabilities[k] |= path->renderdev[d].capabilities[k];
    }
    for (int k : {0, 2, 4, 6, 8, 9, 11, 12, 13})
        path->device.capabilities[k] |= QEMML_JP2K_CPU;
}

TEST_F(QemmlJp2k, DecodeChoiceRunsTwoFramesPerBoard)
{
    Boards(mPath.get());
    qemml_bufferinfo* buffer = new qemml_bufferinfo;
    qemml_image image;
    std::vector<int> devices;
    for (int i = 0; i < 6; ++i) {
        qemml_jp2k_capability cap{};
        cap.classes[2] = QEMML_JP2K_PELKA | QEMML_JP2K_CPU;
        int op = 0, device = -1;
        std::uint32_t mode = 0;
        ASSERT_EQ(qemml_select_decode_operation(mPath.get(), buffer, &image, &op, &device, &mode, &cap, 2048, 1080,
                                                10, 0),
                  1);
        EXPECT_EQ(op, OPERATION_COPRO_PELKA_DECODE_JP2K);
        EXPECT_EQ(mode, 0x480b0000u);
        devices.push_back(device);
    }
    EXPECT_EQ(devices, (std::vector<int>{0, 0, 1, 1, 0, 0}));

    struct Case {
        std::uint32_t engines;
        int cls;
        int depth, is422;
        std::uint32_t flags;
        int op;
        std::uint32_t mode;
    } cases[] = {
        {QEMML_JP2K_CPU, 2, 10, 0, 0, OPERATION_COPRO_KAKADU_DECODE_JP2K, 0x490b0000},
        {QEMML_JP2K_PELKA | QEMML_JP2K_CPU, 3, 10, 1, 0, OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC, 0x48000000},
        {QEMML_JP2K_PELKA3 | QEMML_JP2K_CPU, 0, 10, 1, 0, OPERATION_COPRO_PELKA3_DECODE_JP2K, 0x42000000},
        {QEMML_JP2K_PELKA3, 9, 12, 0, 0, OPERATION_COPRO_PELKA3_DECODE_RED, 0x480b0000},
        {QEMML_JP2K_CPU, 9, 12, 0, 0, OPERATION_COPRO_KAKADU_DECODE_RED, 0x491c0000},
        // Pelka passed over on device 0 when both flags are set.
        {QEMML_JP2K_PELKA | QEMML_JP2K_CPU, 4, 12, 0, 0x3, OPERATION_COPRO_PELKA_DECODE_JP2K, 0x480b0000},
        {QEMML_JP2K_PELKA, 7, 12, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mPath->jp2kdecodenext = 0;
        for (auto& dev : mPath->renderdev)
            dev.usecount = 0;
        buffer->bufferflags = c.flags;
        qemml_jp2k_capability cap{};
        cap.classes[c.cls] = c.engines;
        int op = -1, device = -1;
        std::uint32_t mode = 0;
        const int result = qemml_select_decode_operation(mPath.get(), buffer, &image, &op, &device, &mode, &cap, 2048,
                                                         1080, c.depth, c.is422);
        EXPECT_EQ(result, c.op ? 1 : 0) << c.op;
        if (!c.op)
            continue;
        EXPECT_EQ(op, c.op);
        EXPECT_EQ(mode, c.mode) << std::hex << c.op;
        if (c.flags == 0x3)
            EXPECT_EQ(device, 1);
    }
    delete buffer;
}

Bytes RedFrame(std::uint32_t a0, std::uint32_t a1, std::uint8_t b8, std::uint8_t b9, int entries = 2)
{
    Bytes f(6 + 10 * entries, 0);
    f[0] = static_cast<std::uint8_t>(entries);
    PutBe16(f.data() + 2, 100);
    PutBe16(f.data() + 4, 50);
    for (int i = 0; i < entries; ++i) {
        PutBe16(f.data() + 6 + 10 * i, i == 0 ? a0 : a1);
        f[6 + 10 * i + 8] = b8;
        f[6 + 10 * i + 9] = b9;
    }
    const Bytes mark = {0xff, 0x4f, 0xff, 0x51, 0, 0, 0, 0};
    f.insert(f.end(), mark.begin(), mark.end());
    return f;
}

TEST_F(QemmlJp2k, RedSourcesAndEncode)
{
    const std::uint32_t C = QEMML_JP2K_CPU, P = QEMML_JP2K_PELKA, R = QEMML_JP2K_PELKARAW, P3 = QEMML_JP2K_PELKA3;
    // Two entries on a frame 100 wide: entry 0 (A 0) expects the other A +
    // its byte 9 + the other's byte 8; entry 1 finds the other's byte 8 +
    // 100 + its byte 9 - its A.
    Bytes pair = RedFrame(0, 40, 5, 0);      // expects 45, finds 65
    Bytes matching = RedFrame(0, 50, 5, 0);  // expects 55, finds 55
    Bytes bare = {0xff, 0x4f, 0xff, 0x51, 0, 0, 0, 0};
    Bytes tiny = {0xff, 0x4f, 0xff, 0x51};
    struct Case {
        Bytes* bytes;
        std::int32_t flags, options;
        int result;
        std::vector<std::uint32_t> classes;
    } cases[] = {
        {&bare, 0, 0, 1, With({{6, C | P | R}, {7, P3}})},
        {&bare, 0x2, 0, 1, With({{6, C | R}, {7, P3}})},
        {&bare, 0x4, 0, 1, With({{6, C | P}})},
        {&pair, 0, 0, 1, With({{8, C | R | P3}})},
        {&pair, 0, 0x2, 1, With({{8, C}})},
        {&tiny, 0, 0, 0, With({})},
    };
    for (const Case& c : cases) {
        qemml_image image = Picture(*c.bytes, 640, 360);
        mPath->processingflags = c.flags;
        mPath->jp2koptions = c.options;
        qemml_jp2k_capability cap{};
        int w = 0, h = 0, k = 0;
        ASSERT_EQ(qemml_hwcapable_decode_red(mPath.get(), &image, &cap, &w, &h, &k), c.result);
        if (c.result)
            EXPECT_EQ(Classes(cap), c.classes);
    }
    mPath->processingflags = 0;
    mPath->jp2koptions = 0;
    qemml_image image = Picture(matching);
    qemml_jp2k_capability cap{};
    int w = 0, h = 0, k = 0;
    ASSERT_EQ(qemml_hwcapable_decode_red(mPath.get(), &image, &cap, &w, &h, &k), 1);
    EXPECT_EQ(Classes(cap), With({{9, C | P3}}));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);

    // Encode: the capability of the parameter block, the CPU in 11 to 13.
    qemrender_jpeg2000_codestream_param param;
    ASSERT_TRUE(Block(&param, 12, 21, 0, 24000));
    mPath->jpeg2000param = &param;
    qemml_image source;
    source.width = 1920;
    source.height = 1080;
    int depth = 0, is422 = -1, interlace = 0;
    ASSERT_EQ(qemml_hwcapable_encode_jp2k(mPath.get(), &source, &cap, &w, &h, &depth, &is422, &interlace), 1);
    for (int c : {11, 12, 13})
        EXPECT_EQ(cap.classes[c] & C, C);
    EXPECT_EQ(interlace, 21);
    EXPECT_EQ(depth, 12);
    qemml_bufferinfo* buffer = new qemml_bufferinfo;
    int op = 0, device = -1;
    std::uint32_t mode = 0;
    ASSERT_EQ(qemml_select_encode_operation(mPath.get(), buffer, &source, &op, &device, &mode, &cap, w, h, depth,
                                            is422),
              1);
    EXPECT_EQ(op, OPERATION_COPRO_KAKADU_ENCODE_JP2K);
    EXPECT_EQ(mode, 0x490b0000u);
    delete buffer;
    source.height = 1000;
    EXPECT_EQ(qemml_hwcapable_encode_jp2k(mPath.get(), &source, &cap, &w, &h, &depth, &is422, &interlace), 0);
    EXPECT_EQ(qemml_hwcapable_encode_jp2k(mPath.get(), nullptr, &cap, &w, &h, &depth, &is422, &interlace), 0);
    param.error = 1;  // a refused value: no capability record
    source.height = 1080;
    EXPECT_EQ(qemml_hwcapable_encode_jp2k(mPath.get(), &source, &cap, &w, &h, &depth, &is422, &interlace), 0);
    mPath->jp2kencodeoptions = 1;  // software only needs no record
    EXPECT_EQ(qemml_hwcapable_encode_jp2k(mPath.get(), &source, &cap, &w, &h, &depth, &is422, &interlace), 1);
    EXPECT_EQ(Classes(cap), With({{11, C}, {12, C}, {13, C}}));
}

// A picture that the planning refuses is refused at error level with what
// its sender must change, so that the installation's log (and with it
// QEMLOG_STDERR) shows the reason even where no host log callback takes it.
TEST_F(QemmlJp2k, RefusalsAreErrorsThatSayWhatToChange)
{
    OpjOptions nine;  // nine tiles of one tile-part each
    nine.width = 96;
    nine.height = 96;
    nine.tileWidth = 32;
    nine.tileHeight = 32;
    nine.resolutions = 2;
    OpjOptions yuv420;
    yuv420.width = 64;
    yuv420.height = 32;
    yuv420.resolutions = 3;
    yuv420.dx = 2;
    yuv420.dy = 2;
    Bytes tiled = Made("nine", nine);
    Bytes subsampled = Made("refused 4:2:0", yuv420);
    Bytes empty;
    qemrender_jpeg2000_codestream_param block;
    ASSERT_TRUE(Block(&block, 10, 0, 1));
    auto decode = [&](Bytes& bytes) {
        qemml_image image = Picture(bytes);
        qemml_jp2k_capability cap{};
        int w = 0, h = 0, k = 0, yuv = 0;
        qemml_fieldlayout fields;
        return qemml_hwcapable_decode_jp2k(mPath.get(), &image, &cap, &w, &h, &k, &yuv, &fields);
    };
    auto encode = [&](const qemrender_jpeg2000_codestream_param* parameters, int width) {
        mPath->jpeg2000param = parameters;
        qemml_image picture;
        picture.width = width;
        picture.height = 1080;
        qemml_jp2k_capability cap{};
        int w = 0, h = 0, depth = 0, is422 = 0, interlace = 0;
        const int result = qemml_hwcapable_encode_jp2k(mPath.get(), &picture, &cap, &w, &h, &depth, &is422, &interlace);
        mPath->jpeg2000param = nullptr;
        return result;
    };
    const struct {
        const char* name;
        std::function<int()> refuse;
        const char* remedy;
    } cases[] = {
        {"nine tile-parts", [&] { return decode(tiled); }, "code the picture in at most 8 tile-parts"},
        {"4:2:0 sampling", [&] { return decode(subsampled); }, "code the picture in 4:4:4 or 4:2:2"},
        {"no codestream", [&] { return decode(empty); }, "send the codestream in it"},
        {"no parameter block", [&] { return encode(nullptr, 1920); },
         "no encoder parameter block; set its JPEG 2000 encoder parameters"},
        {"picture of another width", [&] { return encode(&block, 1280); },
         "send the picture 1920 wide or set the encoder parameters' image width (control 0xf384012) to 1280"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture log;
        EXPECT_EQ(c.refuse(), 0);
        bool said = false;
        for (const QemLog::Entry& e : log.Entries())
            said = said ||
                   (e.level == QemCore::LogError && e.module == "qemml" && e.text.find(c.remedy) != std::string::npos);
        EXPECT_TRUE(said) << ::testing::PrintToString(log.CoreTexts());
    }
}

}  // namespace
