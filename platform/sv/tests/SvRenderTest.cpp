// The board render API against the simulated render coprocessor: handles,
// contexts and render buffers, the issue with and without an issue record,
// the command items with the capacity rule, LUT tables found again by key,
// the JPEG 2000 decode items and the reading of an encode reply.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"
#include "testing/jp2k/OpjCodestream.h"

#include <atomic>
#include <thread>

namespace {

using namespace svtest;
using qemboard::SimBoard;

std::string RenderProfile()
{
    return qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1

[device QEMDriver3]
boardtype = 23
devicetype = 7
memory = 0x1000000
clock = manual
render = 1
rendercap.188 = 1
rendercap.28 = 1
)";
}

class SvRender : public ::testing::Test {
protected:
    explicit SvRender(const char* device = "PCI,card:2") : mBoard(RenderProfile()), mDevice(device) {}
    void SetUp() override
    {
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, mDevice, 8, 0x40000, 0, 0), SV_OK);
        ASSERT_EQ(sv_render_open(mSv, &mRender), SV_OK);
        SimBoard::SetTrace(true);
    }
    void TearDown() override
    {
        if (mRender) {
            EXPECT_EQ(sv_render_close(mSv, mRender), SV_OK);
        }
        EXPECT_EQ(SimBoard::Counters().allocations, 0);
        EXPECT_EQ(SimBoard::Counters().doubleFrees, 0);
        if (mSv) {
            EXPECT_EQ(sv_close(mSv), SV_OK);
        }
        EXPECT_EQ(SimBoard::Counters().mappings, 0);
    }
    sv_render_context* Begin()
    {
        sv_render_context* c = nullptr;
        EXPECT_EQ(sv_render_begin(mSv, mRender, &c), SV_OK);
        return c;
    }
    // A board image of width x height (buffer type 1).
    sv_render_image* Image(std::uint32_t width, std::uint32_t height)
    {
        const std::uint32_t d[10] = {width, height, 0, 0, 0, 0};
        sv_render_image* image = nullptr;
        EXPECT_EQ(sv_render_malloc(mSv, mRender, &image, 1, 40, d), SV_OK);
        return image;
    }
    int Dma(int direction, sv_render_image* image, std::vector<std::uint8_t>& host)
    {
        return sv_render_dma(mSv, mRender, direction, image, host.data(), 0, static_cast<std::uint32_t>(host.size()),
                             nullptr);
    }
    // Item letters of the context's list in order.
    static std::vector<std::string> Items(const sv_render_context* c)
    {
        std::vector<std::string> out;
        for (std::uint32_t at = 1; at < c->words;) {
            const std::uint8_t* h = c->block + 4 * at;
            out.emplace_back(reinterpret_cast<const char*>(h), 3);
            at += 1 + (h[3] + 3u) / 4u;
        }
        return out;
    }

    qemtest::ScopedBoard mBoard;
    const char* mDevice;
    sv_handle* mSv = nullptr;
    sv_render_handle* mRender = nullptr;
};

class SvRenderDeviceSeven : public SvRender {
protected:
    SvRenderDeviceSeven() : SvRender("PCI,card:3") {}
};

TEST_F(SvRender, PictureGoesThroughTheBoardAndContextsMoveThroughTheLists)
{
    sv_render_image* in = Image(64, 16);
    sv_render_image* out = Image(64, 16);
    ASSERT_TRUE(in && out);
    std::vector<std::uint8_t> picture(64 * 16 * 4);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(Dma(SV_DMA_TOCARD, in, picture), SV_OK);

    sv_render_context* c = Begin();
    EXPECT_EQ(c->list, 1);
    EXPECT_EQ(c->capacity, 1024u);
    EXPECT_EQ(sv_get32(c->block, 0), SV_RENDER_MARKER);
    SimBoard::ClearTrace();
    ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
    ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
    EXPECT_TRUE(SimBoard::Trace().empty());  // pushes write board memory only
    EXPECT_EQ(Items(c), (std::vector<std::string>{"PUI", "POI"}));
    ASSERT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_OK);
    EXPECT_EQ(c->list, 4);
    EXPECT_EQ(Requests(155).size(), 1u);  // device type 10 asks the reply size
    EXPECT_EQ(c->replysize, 256u);
    std::vector<std::uint8_t> back(picture.size());
    ASSERT_EQ(Dma(SV_DMA_TOHOST, out, back), SV_OK);
    EXPECT_EQ(back, picture);

    // Reused for an issue that is waited for later.
    ASSERT_EQ(sv_render_reset(mSv, mRender, c), SV_OK);
    EXPECT_EQ(c->list, 1);
    EXPECT_EQ(c->words, 1u);
    EXPECT_EQ(sv_render_ready(mSv, mRender, c, 0, nullptr), SV_OK);  // nothing to wait for
    EXPECT_EQ(c->list, 1);
    ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
    ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
    sv_render_issue_record record;
    EXPECT_EQ(sv_render_issue(mSv, mRender, c, &record), SV_ACTIVE);
    EXPECT_EQ(c->list, 2);
    EXPECT_EQ(sv_render_ready(mSv, mRender, c, 0, &record), SV_OK);
    EXPECT_EQ(c->list, 4);

    // An issue that the driver refuses at once.
    SimBoard::InjectResult(118, SV_ERROR_PARAMETER, 1);
    EXPECT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_ERROR_PARAMETER);
    EXPECT_EQ(c->list, 2);
    EXPECT_TRUE(c->lock.try_lock());
    c->lock.unlock();

    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
}

TEST_F(SvRender, IdsWrapAndCloseFreesEveryContext)
{
    mRender->idcounter = 0x3FFFFFFE;
    sv_render_context* a = Begin();
    sv_render_context* b = Begin();
    sv_render_context* c = Begin();
    EXPECT_EQ(a->id, 0x3FFFFFFFu);
    EXPECT_EQ(b->id, 1u);
    ASSERT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_OK);
    EXPECT_EQ(c->list, 4);
    EXPECT_EQ(SimBoard::Counters().allocations, 3);
    // Two contexts in list 1 and one in list 4: the close frees all three
    // (TearDown checks that no board memory is left).
}

TEST_F(SvRender, RenderBuffers)
{
    struct Case {
        int type;
        std::vector<std::uint32_t> description;
        int result;
    } cases[] = {
        {1, {64, 16, 0, 0, 0, 0}, SV_OK},
        {1, {0, 16, 0, 0, 0, 0}, SV_ERROR_PARAMETER},
        {2, {64, 16, 0, 0, 0, 0}, SV_OK},           // size 0 asked
        {7, {0, 0, 100000, 64, 16, 0, 0, 0, 0}, SV_ERROR_BUFFERSIZE},  // more than granted
        {7, {0, 0, 1000, 64, 16, 0, 0, 0, 0}, SV_OK},
        {8, {64, 16}, SV_ERROR_NOTIMPLEMENTED},
        {9, {64, 16}, SV_ERROR_VERSION},
    };
    for (const Case& k : cases) {
        std::vector<std::uint32_t> d = k.description;
        d.resize(10, 0);
        sv_render_image* image = nullptr;
        SimBoard::ClearTrace();
        EXPECT_EQ(sv_render_malloc(mSv, mRender, &image, k.type, 40, d.data()), k.result) << k.type;
        if (k.type == 2) {
            ASSERT_FALSE(Requests(120).empty());
            EXPECT_EQ(Word(Requests(120).back().request, 28), 0);
        }
        if (k.type == 7 && k.result == SV_OK) {
            EXPECT_EQ(image->size, 1000u);
            EXPECT_EQ(image->word64, 64u);
        }
        EXPECT_EQ(image != nullptr, k.result == SV_OK);
        if (image) {
            EXPECT_EQ(sv_render_free(mSv, mRender, image), SV_OK);
        }
        // The memory granted before a size mismatch is given back.
        EXPECT_EQ(SimBoard::Counters().allocations, 0) << k.type;
    }
    sv_render_image* image = Image(32, 16);
    image->size = 4096;
    std::vector<std::uint8_t> bytes(16);
    EXPECT_EQ(sv_render_dma(mSv, mRender, SV_DMA_TOCARD, image, bytes.data(), 4090, 16, nullptr), SV_ERROR_BUFFERSIZE);
    EXPECT_EQ(sv_render_free(mSv, mRender, image), SV_OK);
}

TEST_F(SvRender, CapacityRuleAndContextCapacity)
{
    sv_render_context* c = Begin();
    const std::uint32_t barrier[8] = {0, 0, 0, 0, 0, 0, 7, 0};
    c->words = 510;
    EXPECT_EQ(sv_render_push_barrier(mSv, mRender, c, barrier), SV_OK);
    EXPECT_EQ(c->words, 512u);
    c->words = 511;
    EXPECT_EQ(sv_render_push_barrier(mSv, mRender, c, barrier), SV_ERROR_PROGRAM);
    EXPECT_EQ(c->words, 511u);
    c->words = 1;
    SimBoard::ClearTrace();
    EXPECT_EQ(sv_render_context_set(mSv, c, SV_RENDER_CONTEXT_CAPACITY, 512), SV_OK);
    EXPECT_TRUE(Requests(137).empty());
    int value = 0;
    EXPECT_EQ(sv_render_context_get(mSv, c, SV_RENDER_CONTEXT_CAPACITY, &value), SV_OK);
    EXPECT_EQ(value, 512);
    c->words = 254;
    EXPECT_EQ(sv_render_push_barrier(mSv, mRender, c, barrier), SV_OK);
    EXPECT_EQ(sv_render_push_barrier(mSv, mRender, c, barrier), SV_ERROR_PROGRAM);
    EXPECT_EQ(sv_render_context_set(mSv, c, SV_RENDER_CONTEXT_CAPACITY, 2000), SV_ERROR_PARAMETER);
    // Other parameters go to the driver.
    EXPECT_EQ(sv_render_context_set(mSv, c, 2, 1), SV_OK);
    EXPECT_EQ(sv_render_context_get(mSv, c, 2, &value), SV_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(sv_render_context_set(mSv, nullptr, 2, 1), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
}

struct LutRecord {
    const void* table;
    std::uint32_t length;
    std::int32_t index;
    std::uint32_t flags;
    std::uint32_t key;
    std::uint32_t spare[4];
};
static_assert(sizeof(LutRecord) == 40, "the LUT record of the pushes");

TEST_F(SvRender, LutsAreLoadedOnceAndFoundAgainByKey)
{
    std::vector<std::uint32_t> table(1025);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint32_t>(i * 3);
    sv_render_context* c = Begin();
    LutRecord r{table.data(), 4100, 1, 2, 0, {}};
    SimBoard::ClearTrace();
    ASSERT_EQ(sv_render_push_1dlut(mSv, mRender, c, 1, 40, &r), SV_OK);
    EXPECT_EQ(Requests(120).size(), 1u);
    EXPECT_NE(r.key, 0u);
    EXPECT_EQ(mRender->cache1count, 1);
    // Four copies of the first 1024 words, the end value four times.
    const sv_render_lut& entry = mRender->cache1[0];
    EXPECT_EQ(std::memcmp(entry.host + 3 * 4096, table.data(), 4096), 0);
    EXPECT_EQ(entry.end[3], table[1024]);

    sv_render_context* d = Begin();
    SimBoard::ClearTrace();
    ASSERT_EQ(sv_render_push_1dlut(mSv, mRender, d, 1, 40, &r), SV_OK);
    EXPECT_TRUE(Requests(120).empty());
    EXPECT_EQ(Items(d), (std::vector<std::string>{"SDM", "LUT", "LTX"}));

    struct Case {
        std::uint32_t length;
        std::int32_t index;
        bool ex;
        int result;
    } cases[] = {
        {4096, 5, false, SV_ERROR_WRONG_HARDWARE},  // N = 4
        {4096, 5, true, SV_OK},                     // bit 31 makes it negative
        {20000, 0, false, SV_ERROR_PARAMETER},
        {70000, 0, false, SV_ERROR_WRONG_HARDWARE},  // a board of 1024 entries
    };
    for (const Case& k : cases) {
        LutRecord own{table.data(), k.length, k.index, 0, 0, {}};
        const int result = k.ex ? sv_render_push_1dlutex(mSv, mRender, d, 1, 40, &own)
                                : sv_render_push_1dlut(mSv, mRender, d, 1, 40, &own);
        EXPECT_EQ(result, k.result) << k.length << " " << k.index;
    }
    EXPECT_EQ(d->lut1count, 1);
    EXPECT_EQ(sv_render_free_cache(mSv, mRender, 0, r.key), SV_OK);
    EXPECT_EQ(sv_render_free_cache(mSv, mRender, 0, r.key), SV_ERROR_PROGRAM);
    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
    EXPECT_EQ(sv_render_end(mSv, mRender, d), SV_OK);
}

TEST_F(SvRenderDeviceSeven, BoardLimitsOfTheDevice)
{
    std::vector<std::uint32_t> table(1024);
    sv_render_context* c = Begin();
    LutRecord r{table.data(), 4096, 0, 0, 0, {}};
    EXPECT_EQ(sv_render_push_1dlut(mSv, mRender, c, 1, 40, &r), SV_ERROR_WRONG_HARDWARE);
    std::uint32_t encode[80] = {};
    sv_render_image* out = Image(64, 16);
    EXPECT_EQ(sv_render_push_jpeg2000_encode(mSv, mRender, c, out, 3, 276, encode), SV_ERROR_VERSION);
    EXPECT_EQ(sv_render_push_jpeg2000_encode(mSv, mRender, c, out, 1, 276, encode), SV_OK);
    const std::uint32_t wipe[4] = {12, 0, 0, 0};
    EXPECT_EQ(sv_render_push_wipe(mSv, mRender, c, 1, 16, wipe), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);

    // Encoder parameters: block k's groups carry as many words as its count
    // words name.
    std::vector<std::uint32_t> p(284);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint32_t>(1000 + i);
    p[14 + 37] = 2;   // block 0: two of the words 18 to 36
    p[14 + 57] = 19;  // all of 38 to 56
    p[14 + 17] = 0;   // none of 1 to 16
    SimBoard::ClearTrace();
    ASSERT_EQ(sv_jp2k_encodeparameters(mSv, nullptr, 1, 1136, p.data()), SV_OK);
    const std::vector<std::uint8_t> q = Requests(123).at(0).request;
    EXPECT_EQ(Word(q, 4 * 4), 1000);
    EXPECT_EQ(Word(q, 4 * 16), 1012);
    EXPECT_EQ(Word(q, 4 * 17), 0);
    EXPECT_EQ(Word(q, 4 * 18), 1014);
    EXPECT_EQ(Word(q, 4 * 19), 1032);
    EXPECT_EQ(Word(q, 4 * 20), 1033);
    EXPECT_EQ(Word(q, 4 * 21), 0);
    EXPECT_EQ(Word(q, 4 * 56), 1014 + 56);
    EXPECT_EQ(Word(q, 4 * 57), 0);
    EXPECT_EQ(sv_jp2k_encodeparameters(mSv, nullptr, 1, 1000, p.data()), SV_ERROR_PARAMETER);
}

TEST_F(SvRenderDeviceSeven, JpegDecodeItemsAndEncodeReply)
{
    jp2ktest::OpjOptions o;
    o.width = 64;
    o.height = 32;
    o.resolutions = 3;
    const std::vector<std::uint8_t> small = jp2ktest::OpjEncode(o);
    ASSERT_FALSE(small.empty());
    std::uint32_t d[SV_JP2HEADER_WORDS];
    std::int32_t plain = 2048;
    std::vector<std::uint8_t> header(2048);
    ASSERT_EQ(sv_jp2k_jp2header_compact(nullptr, small.data(), static_cast<std::int32_t>(small.size()), header.data(),
                                        &plain, nullptr, nullptr, nullptr, d),
              SV_OK);
    // An ATK segment, which the board keeps, brings the header to 600 bytes.
    const std::vector<std::uint8_t> cs =
        jp2ktest::InsertSegment(small, 0xff79, std::vector<std::uint8_t>(static_cast<std::size_t>(600 - plain - 4), 0));

    sv_render_context* c = Begin();
    sv_render_image* source = Image(64, 32);
    std::uint32_t record[16] = {};
    const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(cs.data());
    std::memcpy(record, &pointer, 8);
    record[2] = static_cast<std::uint32_t>(cs.size());
    ASSERT_EQ(sv_render_push_jpeg2000_decode(mSv, mRender, c, source, 1, 64, record), SV_OK);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"JPl", "JPI", "JPL", "JPL", "JPL"}));
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t at = 1; at < c->words;) {
        const std::uint8_t* h = c->block + 4 * at;
        if (std::string(reinterpret_cast<const char*>(h), 3) == "JPL")
            lengths.push_back(h[3]);
        at += 1 + (h[3] + 3u) / 4u;
    }
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{252, 252, 96}));
    EXPECT_EQ(source->datalength, cs.size());
    std::memset(record, 0, 8);  // no codestream
    EXPECT_EQ(sv_render_push_jpeg2000_decode(mSv, mRender, c, source, 1, 64, record), SV_ERROR_BUFFER_NULL);

    // Reply area: a JPi item first while type 1 is read.
    std::uint8_t* reply = c->block + c->blocksize - SV_RENDER_REPLY_BYTES;
    std::memset(reply, 0, SV_RENDER_REPLY_BYTES);
    sv_put32(reply, 0, SV_RENDER_MARKER);
    sv_put32(reply, 4, (32u << 24) | 0x69504A);
    std::uint32_t result[52] = {};
    EXPECT_EQ(sv_render_reply_jpeg2000_encoded(mSv, nullptr, c, 1, 208, result), SV_ERROR_VERSION);
    sv_put32(reply, 40, (32u << 24) | 0x65504A);
    sv_put32(reply, 44, 1);      // count
    sv_put32(reply, 48, 77);     // second word
    sv_put32(reply, 60, 1000);   // entry 0
    sv_put32(reply, 64, 2000);
    sv_put32(reply, 68, 3000);
    sv_put32(reply, 72, 4000);
    EXPECT_EQ(sv_render_reply_jpeg2000_encoded(mSv, nullptr, c, 1, 208, result), SV_OK);
    EXPECT_EQ(result[0], 1u);
    EXPECT_EQ(result[1], 77u);
    EXPECT_EQ(result[4], 1000u);
    EXPECT_EQ(result[5], 2000u);
    EXPECT_EQ(result[10], 3000u);
    EXPECT_EQ(result[11], 4000u);
    sv_put32(reply, 0, 0);
    EXPECT_EQ(sv_render_reply_jpeg2000_encoded(mSv, nullptr, c, 1, 208, result), SV_ERROR_VERSION);
    EXPECT_EQ(sv_render_free(mSv, mRender, source), SV_OK);
    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
}

// Two threads fill and issue contexts of one render handle and share one
// cached LUT table.
TEST_F(SvRender, ThreadsShareTheHandleAndItsLutCache)
{
    std::vector<std::uint32_t> table(1024, 5);
    std::atomic<int> failures{0};
    auto worker = [&](int) {
        std::uint32_t key = 0;
        for (int i = 0; i < 20; ++i) {
            sv_render_context* c = nullptr;
            if (sv_render_begin(mSv, mRender, &c) != SV_OK) {
                ++failures;
                return;
            }
            LutRecord r{table.data(), 4096, 0, 2, key, {}};
            if (sv_render_push_1dlut(mSv, mRender, c, 1, 40, &r) != SV_OK ||
                sv_render_issue(mSv, mRender, c, nullptr) != SV_OK)
                ++failures;
            key = r.key;
            if (sv_render_end(mSv, mRender, c) != SV_OK)
                ++failures;
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(mRender->cache1count, 2);
}

// Each codestream goes to the board as its compacted header in JPL items
// and its tile-parts in the source image; the board's decode equals
// OpenJPEG's decode of the original.
// OpenJPEG's decode in 16-bit little-endian words, pixel by pixel: three
// samples per pixel, or Cb Y Cr Y for a picture with half-width chroma;
// samples shifted up to 16 bits.
std::vector<std::uint8_t> Words16(const jp2ktest::OpjPicture& p, int precision, bool yuv422)
{
    std::vector<std::uint8_t> out;
    auto put = [&](int v) {
        v <<= 16 - precision;
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const int chroma = (p.width + 1) / 2;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * p.width + x);
            if (yuv422) {
                put(p.planes[x % 2 == 0 ? 1 : 2][static_cast<std::size_t>(y * chroma + x / 2)]);
                put(p.planes[0][at]);
            } else {
                for (int c = 0; c < 3; ++c)
                    put(p.planes[static_cast<std::size_t>(c)][at]);
            }
        }
    }
    return out;
}

// Decode lists into render buffers of 16-bit RGB (0x490b0000) or 16-bit
// 4:2:2 (0x49000000): the board writes OpenJPEG's decode in that layout.
TEST_F(SvRenderDeviceSeven, DecodeOnTheBoardMatchesOpenJpeg)
{
    struct Case {
        const char* name;
        jp2ktest::OpjOptions options;
    };
    std::vector<Case> cases;
    jp2ktest::OpjOptions o;
    o.width = 96;
    o.height = 48;
    o.resolutions = 4;
    cases.push_back({"plain", o});
    o.tileParts = 'R';
    o.tlm = true;
    cases.push_back({"tile-parts with TLM", o});
    o.tileParts = 0;
    o.tlm = false;
    o.tileWidth = 48;
    o.tileHeight = 48;
    cases.push_back({"two tiles", o});
    o.tileWidth = o.tileHeight = 0;
    o.dx = 2;
    o.precision = 10;
    cases.push_back({"4:2:2 10 bits", o});
    o.dx = 1;
    o.precision = 12;
    o.jp2 = true;
    cases.push_back({"JP2 file", o});
    for (const Case& k : cases) {
        const std::vector<std::uint8_t> cs = jp2ktest::OpjEncode(k.options);
        ASSERT_FALSE(cs.empty()) << k.name;
        jp2ktest::OpjPicture expected;
        ASSERT_TRUE(jp2ktest::OpjDecode(cs.data(), cs.size(), &expected)) << k.name;
        const bool yuv422 = k.options.dx == 2;
        const std::vector<std::uint8_t> words = Words16(expected, k.options.precision, yuv422);
        const std::uint32_t mode = yuv422 ? 0x49000000u : 0x490b0000u;
        const std::uint32_t pitch = yuv422 ? 96 * 4 : 96 * 6;
        const std::uint32_t src[10] = {96, 48, static_cast<std::uint32_t>(cs.size()), 0, 0, 0};
        const std::uint32_t dst[10] = {96, 48, mode, pitch, 0, 0};
        sv_render_image* in = nullptr;
        sv_render_image* out = nullptr;
        ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
        ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
        std::vector<std::uint8_t> bytes = cs;
        ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
        sv_render_context* c = Begin();
        std::uint32_t record[16] = {};
        const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(cs.data());
        std::memcpy(record, &pointer, 8);
        record[2] = static_cast<std::uint32_t>(cs.size());
        ASSERT_EQ(sv_render_push_jpeg2000_decode(mSv, mRender, c, in, 1, 64, record), SV_OK) << k.name;
        ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
        ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
        ASSERT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_OK) << k.name;
        std::vector<std::uint8_t> back(words.size());
        ASSERT_EQ(Dma(SV_DMA_TOHOST, out, back), SV_OK);
        EXPECT_EQ(back, words) << k.name;
        EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
    }
}

// A decode into a layout the board does not write (16-bit float RGB)
// fails the list with the decode error and writes nothing.
TEST_F(SvRenderDeviceSeven, DecodeIntoALayoutOutsideTheBoardFails)
{
    jp2ktest::OpjOptions o;
    o.width = 96;
    o.height = 48;
    o.resolutions = 4;
    const std::vector<std::uint8_t> cs = jp2ktest::OpjEncode(o);
    ASSERT_FALSE(cs.empty());
    const std::uint32_t src[10] = {96, 48, static_cast<std::uint32_t>(cs.size()), 0, 0, 0};
    const std::uint32_t dst[10] = {96, 48, 0x700b0000u, 96 * 6, 0, 0};
    sv_render_image* in = nullptr;
    sv_render_image* out = nullptr;
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
    std::vector<std::uint8_t> bytes = cs;
    ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
    std::vector<std::uint8_t> before(96 * 48 * 4, 0x5a);
    ASSERT_EQ(Dma(SV_DMA_TOCARD, out, before), SV_OK);
    sv_render_context* c = Begin();
    std::uint32_t record[16] = {};
    const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(cs.data());
    std::memcpy(record, &pointer, 8);
    record[2] = static_cast<std::uint32_t>(cs.size());
    ASSERT_EQ(sv_render_push_jpeg2000_decode(mSv, mRender, c, in, 1, 64, record), SV_OK);
    ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
    ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
    EXPECT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_ERROR_JPEG2K_DECODE);
    std::vector<std::uint8_t> back(before.size());
    ASSERT_EQ(Dma(SV_DMA_TOHOST, out, back), SV_OK);
    EXPECT_EQ(back, before);
    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
}

// An encode list: a 16-bit RGB picture in, a codestream out whose length
// the JPe reply gives (no error flag); OpenJPEG decodes it back to the
// picture.
TEST_F(SvRenderDeviceSeven, EncodeOnTheBoardAndItsReply)
{
    const std::uint32_t w = 64, h = 32;
    std::vector<std::uint8_t> picture(6 * w * h);
    for (std::size_t i = 0; i < picture.size(); i += 2) {
        const std::uint32_t v = static_cast<std::uint32_t>((i * 37) % 4096);
        picture[i] = static_cast<std::uint8_t>(v);
        picture[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    const std::uint32_t src[10] = {w, h, 0x490b0000u, 6 * w, 0, 0};
    const std::uint32_t dst[10] = {w, h, 65536, 0, 0, 0};
    sv_render_image* in = nullptr;
    sv_render_image* out = nullptr;
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 1, 40, src), SV_OK);
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 2, 40, dst), SV_OK);
    ASSERT_EQ(Dma(SV_DMA_TOCARD, in, picture), SV_OK);
    sv_render_context* c = Begin();
    std::uint32_t encode[69] = {0, 65536};
    ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
    ASSERT_EQ(sv_render_push_jpeg2000_encode(mSv, mRender, c, out, 1, 276, encode), SV_OK);
    ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
    ASSERT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_OK);
    std::uint32_t result[52] = {};
    ASSERT_EQ(sv_render_reply_jpeg2000_encoded(mSv, mRender, c, 1, 208, result), SV_OK);
    EXPECT_EQ(result[0], 1u);
    EXPECT_EQ(result[1], 0u);
    const std::uint32_t length = result[5];
    ASSERT_GT(length, 100u);
    std::vector<std::uint8_t> cs((length + 255) / 256 * 256);
    ASSERT_EQ(Dma(SV_DMA_TOHOST, out, cs), SV_OK);
    cs.resize(length);
    jp2ktest::OpjPicture decoded;
    ASSERT_TRUE(jp2ktest::OpjDecode(cs.data(), cs.size(), &decoded));
    EXPECT_EQ(Words16(decoded, 16, false), picture);
    EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
}

}  // namespace
