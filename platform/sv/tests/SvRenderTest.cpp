// The board render API against the simulated render coprocessor: handles,
// contexts and render buffers, the issue with and without an issue record,
// the command items with the capacity rule, LUT tables found again by key,
// the JPEG 2000 decode items and the reading of an encode reply.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"
#include "testing/jp2k/OpjCodestream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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
    // A decode list of a source that a record names by host address (a
    // whole codestream or a RED frame, decode type 2 for Bayer and RED),
    // issued into out; back gets out's bytes afterwards, as many as it
    // holds. The issue's result, or -1 when a push failed.
    int DecodeList(sv_render_image* in, sv_render_image* out, const std::vector<std::uint8_t>& stream, int type,
                   std::vector<std::uint8_t>& back)
    {
        sv_render_context* c = Begin();
        std::uint32_t record[16] = {};
        const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(stream.data());
        std::memcpy(record, &pointer, 8);
        record[2] = static_cast<std::uint32_t>(stream.size());
        int result = -1;
        if (sv_render_push_jpeg2000_decode(mSv, mRender, c, in, type, 64, record) == SV_OK &&
            sv_render_push_image(mSv, mRender, c, in) == SV_OK && sv_render_push_render(mSv, mRender, c, out) == SV_OK)
            result = sv_render_issue(mSv, mRender, c, nullptr);
        EXPECT_EQ(Dma(SV_DMA_TOHOST, out, back), SV_OK);
        EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
        return result;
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
        std::vector<std::uint8_t> back(words.size());
        ASSERT_EQ(DecodeList(in, out, cs, 1, back), SV_OK) << k.name;
        EXPECT_EQ(back, words) << k.name;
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
    std::vector<std::uint8_t> back(before.size());
    EXPECT_EQ(DecodeList(in, out, cs, 1, back), SV_ERROR_JPEG2K_DECODE);
    EXPECT_EQ(back, before);
    EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
}

// The two fields of a 4:2:2 frame as the CPU prepares them for the Pelka
// decoder: per field a "QEM" table header and one single-component
// codestream per component, the chroma coded wider than its plane. The push
// names each codestream in a DSI item (six), the board gathers the three of
// a field into its picture, keeps the chroma's own width and writes the
// fields line by line.
TEST_F(SvRenderDeviceSeven, PreparedFieldsDecodeComponentByComponent)
{
    const int width = 96, fieldHeight = 24, coded = 64;
    std::vector<std::uint8_t> source;
    std::uint32_t starts[2] = {0, 0}, lengths[2] = {0, 0};
    jp2ktest::OpjPicture planes[2][3];
    for (int f = 0; f < 2; ++f) {
        std::vector<std::uint8_t> streams[3];
        for (int k = 0; k < 3; ++k) {
            jp2ktest::OpjOptions o;
            o.components = 1;
            o.width = k == 0 ? width : coded;
            o.height = fieldHeight;
            o.resolutions = 3;
            o.precision = 8;
            o.seed = static_cast<unsigned>(1 + 3 * f + k);
            streams[k] = jp2ktest::OpjEncode(o);
            ASSERT_FALSE(streams[k].empty());
            ASSERT_TRUE(jp2ktest::OpjDecode(streams[k].data(), streams[k].size(), &planes[f][k]));
        }
        std::vector<std::uint8_t> field(16 * 4, 0);
        std::memcpy(field.data(), "QEM", 3);
        field[3] = 3;
        jp2ktest::PutBe32(&field[4], 0x10980);  // two fields, 4:2:2, the table describes the data
        jp2ktest::PutBe16(&field[8], width);
        jp2ktest::PutBe16(&field[10], fieldHeight);
        field[12] = field[13] = 1;
        field[14] = 8;
        for (int k = 0; k < 3; ++k) {
            std::uint8_t* e = &field[16 + 16 * k];
            jp2ktest::PutBe32(e, k == 0 ? 2 : 1);
            jp2ktest::PutBe32(e + 4, static_cast<std::uint32_t>(streams[k].size()));
            jp2ktest::PutBe16(e + 8, k == 0 ? width : coded);
            jp2ktest::PutBe16(e + 10, fieldHeight);
            e[12] = 1;
        }
        for (int k = 0; k < 3; ++k)
            field.insert(field.end(), streams[k].begin(), streams[k].end());
        starts[f] = static_cast<std::uint32_t>(source.size());
        lengths[f] = static_cast<std::uint32_t>(field.size());
        source.insert(source.end(), field.begin(), field.end());
    }
    // The expected frame in 16-bit 4:2:2 (Cb Y Cr Y), field f on the lines
    // 2y + f, the chroma the left part of its coded plane.
    std::vector<std::uint8_t> expected;
    auto put = [&](int v) {
        v <<= 8;
        expected.push_back(static_cast<std::uint8_t>(v));
        expected.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (int line = 0; line < 2 * fieldHeight; ++line) {
        const int f = line % 2, y = line / 2;
        for (int x = 0; x < width; ++x) {
            put(planes[f][x % 2 == 0 ? 1 : 2].planes[0][static_cast<std::size_t>(y * coded + x / 2)]);
            put(planes[f][0].planes[0][static_cast<std::size_t>(y * width + x)]);
        }
    }

    const std::uint32_t src[10] = {static_cast<std::uint32_t>(width), 2 * fieldHeight,
                                   static_cast<std::uint32_t>(source.size()), 0, 0, 0};
    const std::uint32_t dst[10] = {static_cast<std::uint32_t>(width), 2 * fieldHeight, 0x49000000u,
                                   static_cast<std::uint32_t>(width * 4), 0, 0};
    sv_render_image* in = nullptr;
    sv_render_image* out = nullptr;
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
    std::vector<std::uint8_t> bytes = source;
    ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
    sv_render_context* c = Begin();
    std::uint32_t record[16] = {};
    const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(source.data());
    std::memcpy(record, &pointer, 8);
    record[2] = static_cast<std::uint32_t>(source.size());
    record[9] = 0x10000;  // two fields
    record[10] = starts[0];
    record[11] = lengths[0];
    record[12] = starts[1];
    record[13] = lengths[1];
    ASSERT_EQ(sv_render_push_jpeg2000_decode(mSv, mRender, c, in, 2, 64, record), SV_OK);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"JPI", "DSI", "DSI", "DSI", "DSI", "DSI", "DSI"}));
    ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
    ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
    ASSERT_EQ(sv_render_issue(mSv, mRender, c, nullptr), SV_OK);
    std::vector<std::uint8_t> back(expected.size());
    ASSERT_EQ(Dma(SV_DMA_TOHOST, out, back), SV_OK);
    EXPECT_EQ(back, expected);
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

namespace {

// --- 10-bit layouts -----------------------------------------------------------

// OpenJPEG's decode in a 10-bit layout, written out from the layout's
// definition: the samples in memory order (three per pixel, or Cb Y Cr Y),
// three to a 32-bit word at the word's bit positions, or the board's own
// pattern (upper bits in bytes 0 to 2, low bits in byte 3).
std::vector<std::uint8_t> Words10(const jp2ktest::OpjPicture& p, int precision, bool yuv422, int first, int step,
                                  bool bigEndian, bool split)
{
    std::vector<std::uint32_t> samples;
    const int chroma = (p.width + 1) / 2;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * p.width + x);
            if (yuv422) {
                samples.push_back(static_cast<std::uint32_t>(
                    p.planes[x % 2 == 0 ? 1 : 2][static_cast<std::size_t>(y * chroma + x / 2)]));
                samples.push_back(static_cast<std::uint32_t>(p.planes[0][at]));
            } else {
                for (int c = 0; c < 3; ++c)
                    samples.push_back(static_cast<std::uint32_t>(p.planes[static_cast<std::size_t>(c)][at]));
            }
        }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        std::uint32_t s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = samples[i + static_cast<std::size_t>(k)] >> (precision - 10);
        if (split) {
            out.insert(out.end(), {static_cast<std::uint8_t>(s[0] >> 2), static_cast<std::uint8_t>(s[1] >> 2),
                                   static_cast<std::uint8_t>(s[2] >> 2),
                                   static_cast<std::uint8_t>((s[0] & 3) | (s[1] & 3) << 2 | (s[2] & 3) << 4)});
            continue;
        }
        const std::uint32_t word = s[0] << first | s[1] << (first + step) | s[2] << (first + 2 * step);
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(word >> (bigEndian ? 24 - 8 * b : 8 * b)));
    }
    return out;
}

}  // namespace

// Decodes into 10-bit render buffers: the board writes OpenJPEG's decode in
// each layout (a line of 96 pixels is whole words in both samplings).
TEST_F(SvRenderDeviceSeven, DecodeIntoTenBitLayoutsMatchesOpenJpeg)
{
    const struct {
        const char* name;
        std::uint32_t mode;
        bool yuv422;
        int first, step;
        bool bigEndian, split;
    } cases[] = {
        {"RGB, first sample low, little-endian", 0x420b0000u, false, 0, 10, false, false},
        {"RGB, first sample on top, big-endian", 0x430b0000u, false, 22, -10, true, false},
        {"RGB, the board's own pattern", 0x410b0000u, false, 0, 0, false, true},
        {"4:2:2, first sample on top, big-endian", 0x43000000u, true, 22, -10, true, false},
        {"4:2:2, first sample at bit 2, big-endian", 0x68000000u, true, 2, 10, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        jp2ktest::OpjOptions o;
        o.width = 96;
        o.height = 48;
        o.resolutions = 4;
        o.dx = k.yuv422 ? 2 : 1;
        const std::vector<std::uint8_t> cs = jp2ktest::OpjEncode(o);
        ASSERT_FALSE(cs.empty());
        jp2ktest::OpjPicture expected;
        ASSERT_TRUE(jp2ktest::OpjDecode(cs.data(), cs.size(), &expected));
        const std::vector<std::uint8_t> words =
            Words10(expected, o.precision, k.yuv422, k.first, k.step, k.bigEndian, k.split);
        const std::uint32_t pitch = static_cast<std::uint32_t>(words.size() / 48);
        const std::uint32_t src[10] = {96, 48, static_cast<std::uint32_t>(cs.size()), 0, 0, 0};
        const std::uint32_t dst[10] = {96, 48, k.mode, pitch, 0, 0};
        sv_render_image* in = nullptr;
        sv_render_image* out = nullptr;
        ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
        ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
        std::vector<std::uint8_t> bytes = cs;
        ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
        std::vector<std::uint8_t> back(words.size());
        ASSERT_EQ(DecodeList(in, out, cs, 1, back), SV_OK);
        EXPECT_EQ(back, words);
        EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
    }
}

namespace {

// --- Bayer and RED footage ------------------------------------------------------

// A 16-bit mosaic of width x height, row by row.
struct Mosaic {
    int width = 0;
    int height = 0;
    std::vector<std::int64_t> s;
    std::int64_t& at(int x, int y) { return s[static_cast<std::size_t>(y * width + x)]; }
};

// OpenJPEG's decode of a four-component 12-bit codestream laid out as the
// host's raw decode lays it out: component 0 on even lines at even columns,
// 2 on even lines at odd columns, 1 on odd lines at even columns, 3 on odd
// lines at odd columns, samples shifted up to 16 bits.
Mosaic MosaicOf(const jp2ktest::OpjPicture& p)
{
    Mosaic m;
    m.width = 2 * p.width;
    m.height = 2 * p.height;
    m.s.assign(static_cast<std::size_t>(m.width * m.height), 0);
    const int dx[4] = {0, 0, 1, 1}, dy[4] = {0, 1, 0, 1};
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                m.at(2 * x + dx[c], 2 * y + dy[c]) =
                    p.planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(y * p.width + x)] << 4;
    return m;
}

// The host raw decode's green restore, then its square.
void Green(Mosaic& m)
{
    const Mosaic before = m;
    auto mirror = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; };
    auto get = [&](int x, int y) {
        return before.s[static_cast<std::size_t>(mirror(y, m.height) * m.width + mirror(x, m.width))];
    };
    for (int y = 0; y < m.height; ++y)
        for (int x = 1 - y % 2; x < m.width; x += 2) {
            const std::int64_t v =
                2 * m.at(x, y) + (get(x, y - 1) + get(x, y + 1) + get(x - 1, y) + get(x + 1, y)) / 4 - 65536;
            m.at(x, y) = v > 65535 ? 65535 : (v & 0xffff);
        }
}
void SquareAll(Mosaic& m)
{
    for (std::int64_t& v : m.s)
        v = (v * v) >> 16;
}
void GreenAndSquare(Mosaic& m)
{
    Green(m);
    SquareAll(m);
}

std::vector<std::uint8_t> Le16(const Mosaic& m)
{
    std::vector<std::uint8_t> out;
    for (std::int64_t v : m.s) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A RED frame from its definition: entry count, field value, width and
// height of the frame, per strip (x, codestream length, top, bottom, left,
// right margins), then the codestreams.
struct RedStrip {
    const std::vector<std::uint8_t>* cs;
    std::uint32_t x, top, bottom, left, right;
};
std::vector<std::uint8_t> RedFrame(const std::vector<RedStrip>& strips, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> f(6 + 10 * strips.size(), 0);
    f[0] = static_cast<std::uint8_t>(strips.size());
    jp2ktest::PutBe16(f.data() + 2, width);
    jp2ktest::PutBe16(f.data() + 4, height);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        std::uint8_t* e = f.data() + 6 + 10 * i;
        jp2ktest::PutBe16(e, strips[i].x);
        jp2ktest::PutBe32(e + 2, static_cast<std::uint32_t>(strips[i].cs->size()));
        e[6] = static_cast<std::uint8_t>(strips[i].top);
        e[7] = static_cast<std::uint8_t>(strips[i].bottom);
        e[8] = static_cast<std::uint8_t>(strips[i].left);
        e[9] = static_cast<std::uint8_t>(strips[i].right);
    }
    for (const RedStrip& s : strips)
        f.insert(f.end(), s.cs->begin(), s.cs->end());
    return f;
}

jp2ktest::OpjOptions BayerOptions(int width, int height, unsigned seed)
{
    jp2ktest::OpjOptions o;
    o.width = width;
    o.height = height;
    o.components = 4;
    o.precision = 12;
    o.resolutions = 3;
    o.progression = 4;  // CPRL: one tile-part per component
    o.tileParts = 'C';
    o.mct = false;
    o.seed = seed;
    return o;
}

}  // namespace

// Bayer footage decoded on the board: a bare Bayer codestream or a RED frame
// of two strips, its tile-parts as they stand (uploaded) or rewritten into
// the host buffer of a direct image, into a raw Bayer layout. The mosaic
// equals OpenJPEG's decode laid out, placed and finished as the host's raw
// decode does it.
TEST_F(SvRenderDeviceSeven, BayerAndRedDecodesGiveTheHostsMosaic)
{
    const std::vector<std::uint8_t> bare = jp2ktest::OpjEncode(BayerOptions(32, 16, 1));
    // Strip 0 decodes 40 x 36 (margins right 4, top and bottom 2), strip 1
    // 32 x 32 (left 4): side by side they give 36 + 28 columns.
    const std::vector<std::uint8_t> left = jp2ktest::OpjEncode(BayerOptions(20, 18, 2));
    const std::vector<std::uint8_t> right = jp2ktest::OpjEncode(BayerOptions(16, 16, 3));
    ASSERT_FALSE(bare.empty());
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    // Listed right strip first: the board orders them by x.
    const std::vector<std::uint8_t> red =
        RedFrame({{&right, 32, 0, 0, 4, 0}, {&left, 0, 2, 2, 0, 4}}, 64, 32);

    jp2ktest::OpjPicture p;
    ASSERT_TRUE(jp2ktest::OpjDecode(bare.data(), bare.size(), &p));
    Mosaic fromBare = MosaicOf(p);
    GreenAndSquare(fromBare);
    Mosaic fromRed;
    fromRed.width = 64;
    fromRed.height = 32;
    fromRed.s.assign(64 * 32, 0);
    ASSERT_TRUE(jp2ktest::OpjDecode(left.data(), left.size(), &p));
    const Mosaic l = MosaicOf(p);
    ASSERT_TRUE(jp2ktest::OpjDecode(right.data(), right.size(), &p));
    const Mosaic r = MosaicOf(p);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 36; ++x)
            fromRed.at(x, y) = l.s[static_cast<std::size_t>((y + 2) * l.width + x)];
        for (int x = 0; x < 28; ++x)
            fromRed.at(36 + x, y) = r.s[static_cast<std::size_t>(y * r.width + 4 + x)];
    }
    GreenAndSquare(fromRed);

    const struct {
        const char* name;
        const std::vector<std::uint8_t>* source;
        bool direct;  // a host-buffer image (type 5): the tile-parts rewritten
        std::uint32_t mode;
        const Mosaic* expected;
    } cases[] = {
        {"Bayer codestream, uploaded, 16 bits", &bare, false, 0x491c0000u, &fromBare},
        {"Bayer codestream, rewritten, 16 bits", &bare, true, 0x491c0000u, &fromBare},
        {"RED frame, uploaded, 16 bits", &red, false, 0x491c0000u, &fromRed},
        {"RED frame, rewritten, 12 bits", &red, true, 0x481c0000u, &fromRed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Mosaic& m = *k.expected;
        std::vector<std::uint8_t> expected = Le16(m);
        std::uint32_t pitch = static_cast<std::uint32_t>(2 * m.width);
        if (k.mode == 0x481c0000u) {
            // Two samples in three bytes, most significant bit first.
            std::vector<std::uint8_t> packed;
            for (std::size_t i = 0; i < m.s.size(); i += 2) {
                const std::uint32_t a = static_cast<std::uint32_t>(m.s[i] >> 4);
                const std::uint32_t b = static_cast<std::uint32_t>(m.s[i + 1] >> 4);
                packed.insert(packed.end(), {static_cast<std::uint8_t>(a >> 4),
                                             static_cast<std::uint8_t>((a & 0xf) << 4 | b >> 8),
                                             static_cast<std::uint8_t>(b)});
            }
            expected = packed;
            pitch = static_cast<std::uint32_t>(3 * m.width / 2);
        }
        const std::uint32_t size = static_cast<std::uint32_t>(k.source->size());
        sv_render_image* in = nullptr;
        sv_render_image* out = nullptr;
        if (k.direct) {
            std::uint32_t d[12] = {};
            const std::uint64_t a = reinterpret_cast<std::uintptr_t>(k.source->data());
            std::memcpy(d, &a, 8);
            d[2] = size + 8192;
            d[3] = static_cast<std::uint32_t>(m.width);
            d[4] = static_cast<std::uint32_t>(m.height);
            ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 5, 48, d), SV_OK);
        } else {
            const std::uint32_t src[10] = {static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height),
                                           size, 0, 0, 0};
            ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
            std::vector<std::uint8_t> bytes = *k.source;
            ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
        }
        const std::uint32_t dst[10] = {static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height),
                                       k.mode, pitch, 0, 0};
        ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
        std::vector<std::uint8_t> back(expected.size());
        ASSERT_EQ(DecodeList(in, out, *k.source, 2, back), SV_OK);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
    }
}

// A RED frame whose header names more than the image rendered out holds
// fails the list and leaves the image as it was.
TEST_F(SvRenderDeviceSeven, RedFrameLargerThanItsImageFails)
{
    const std::vector<std::uint8_t> strip = jp2ktest::OpjEncode(BayerOptions(16, 16, 5));
    ASSERT_FALSE(strip.empty());
    const std::vector<std::uint8_t> red = RedFrame({{&strip, 0, 0, 0, 0, 0}}, 32, 32);
    const std::uint32_t src[10] = {32, 32, static_cast<std::uint32_t>(red.size()), 0, 0, 0};
    const std::uint32_t dst[10] = {16, 16, 0x491c0000u, 32, 0, 0};
    sv_render_image* in = nullptr;
    sv_render_image* out = nullptr;
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
    std::vector<std::uint8_t> bytes = red;
    ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
    std::vector<std::uint8_t> before(32 * 16, 0x5a);
    ASSERT_EQ(Dma(SV_DMA_TOCARD, out, before), SV_OK);
    std::vector<std::uint8_t> back(before.size());
    EXPECT_EQ(DecodeList(in, out, red, 2, back), SV_ERROR_JPEG2K_DECODE);
    EXPECT_EQ(back, before);
    EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
}

// With a debayer item the mosaic goes out as RGB: every site keeps its own
// sample, the other two colours lie within the samples of that colour
// around it. The mosaic is the board's own decode, or one pushed in (the
// host's raw decode, which leaves the square to the board); a Bayer decode
// into a layout that is neither raw nor debayered fails the list.
TEST_F(SvRenderDeviceSeven, DebayerGivesRgbAroundTheMosaic)
{
    const std::vector<std::uint8_t> bare = jp2ktest::OpjEncode(BayerOptions(32, 16, 4));
    ASSERT_FALSE(bare.empty());
    jp2ktest::OpjPicture p;
    ASSERT_TRUE(jp2ktest::OpjDecode(bare.data(), bare.size(), &p));
    // The host's raw decode without the square, as the board gets it
    // pushed in; squared, it is what the board's own decode hands the
    // debayer.
    Mosaic restored = MosaicOf(p);
    Green(restored);
    Mosaic m = restored;
    SquareAll(m);
    const std::uint32_t w = static_cast<std::uint32_t>(m.width), h = static_cast<std::uint32_t>(m.height);

    const struct {
        const char* name;
        bool pushedIn;
        std::uint32_t mode;
        bool debayer;
        int result;
    } cases[] = {
        {"board decode, debayered", false, 0x490b0000u, true, SV_OK},
        {"mosaic pushed in, debayered", true, 0x490b0000u, true, SV_OK},
        {"board decode into RGB without a debayer", false, 0x490b0000u, false, SV_ERROR_JPEG2K_DECODE},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        sv_render_image* in = nullptr;
        sv_render_image* out = nullptr;
        if (k.pushedIn) {
            const std::uint32_t src[10] = {w, h, 0x491c0000u, 2 * w, 0, 0};
            ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 1, 40, src), SV_OK);
            std::vector<std::uint8_t> bytes = Le16(restored);
            ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
        } else {
            const std::uint32_t src[10] = {w, h, static_cast<std::uint32_t>(bare.size()), 0, 0, 0};
            ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 2, 40, src), SV_OK);
            std::vector<std::uint8_t> bytes = bare;
            ASSERT_EQ(Dma(SV_DMA_TOCARD, in, bytes), SV_OK);
        }
        const std::uint32_t dst[10] = {w, h, k.mode, 6 * w, 0, 0};
        ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 1, 40, dst), SV_OK);
        std::vector<std::uint8_t> before(6 * w * h, 0x5a);
        ASSERT_EQ(Dma(SV_DMA_TOCARD, out, before), SV_OK);
        sv_render_context* c = Begin();
        if (!k.pushedIn) {
            std::uint32_t record[16] = {};
            const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(bare.data());
            std::memcpy(record, &pointer, 8);
            record[2] = static_cast<std::uint32_t>(bare.size());
            ASSERT_EQ(sv_render_push_jpeg2000_decode(mSv, mRender, c, in, 2, 64, record), SV_OK);
        }
        ASSERT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
        if (k.debayer) {
            const std::uint32_t dba[8] = {1, 1, 1, 0, 0, 0, 0, 0};
            ASSERT_EQ(sv_render_push_debayer(mSv, mRender, c, 1, 32, dba), SV_OK);
        }
        ASSERT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
        ASSERT_EQ(sv_render_issue(mSv, mRender, c, nullptr), k.result);
        std::vector<std::uint8_t> back(before.size());
        ASSERT_EQ(Dma(SV_DMA_TOHOST, out, back), SV_OK);
        if (k.result != SV_OK) {
            EXPECT_EQ(back, before);
        } else {
            // Site colour: red on even lines at even columns, blue on odd
            // lines at odd columns, green between.
            auto colour = [](int x, int y) { return y % 2 == 0 && x % 2 == 0 ? 0 : y % 2 == 1 && x % 2 == 1 ? 2 : 1; };
            int wrong = 0;
            for (int y = 0; y < m.height; ++y)
                for (int x = 0; x < m.width; ++x)
                    for (int c3 = 0; c3 < 3; ++c3) {
                        const std::size_t at = static_cast<std::size_t>(6 * (y * m.width + x) + 2 * c3);
                        const std::int64_t v = back[at] | back[at + 1] << 8;
                        if (colour(x, y) == c3) {
                            wrong += v != m.at(x, y);
                            continue;
                        }
                        std::int64_t low = 65536, high = -1;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int xx = x + dx < 0 ? -(x + dx) : x + dx >= m.width ? 2 * (m.width - 1) - (x + dx) : x + dx;
                                const int yy = y + dy < 0 ? -(y + dy) : y + dy >= m.height ? 2 * (m.height - 1) - (y + dy) : y + dy;
                                if (colour(xx, yy) == c3) {
                                    low = std::min(low, m.at(xx, yy));
                                    high = std::max(high, m.at(xx, yy));
                                }
                            }
                        wrong += v < low || v > high;
                    }
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
    }
}

// --- the raw form of wide pictures ------------------------------------------------

// A wide encode (type 2, mode 0x2): twelve parts, part 4c + k channel k of
// component c; each part's control stream holds the code-block headers of
// its share, in the order the host's rate control counts them (channel 0:
// every band but the highest resolution's HL, LH and HH, with its level
// less one; channel k: band k of the highest resolution, each header with
// the block's column modulo 3 as position group), and its code-byte stream
// the header word and the blocks' bytes, each padded to 4. A part table of
// another size fails the list.
TEST_F(SvRenderDeviceSeven, WideRawEncodeFillsTwelvePartsInTheHostsOrder)
{
    const std::uint32_t w = 256, h = 64;
    const int L = 3;
    std::vector<std::uint8_t> picture(6 * w * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                const double v = 2048.0 + 1500.0 * std::sin(0.37 * x + c) * std::cos(0.23 * y) + 7.0 * x;
                const std::uint32_t s = static_cast<std::uint32_t>(std::max(0.0, std::min(4095.0, v))) << 4;
                const std::size_t at = 6 * (y * w + x) + 2 * c;
                picture[at] = static_cast<std::uint8_t>(s);
                picture[at + 1] = static_cast<std::uint8_t>(s >> 8);
            }
    // Encoder parameters: 32 x 32 code-blocks (code 2), 12 bits, three
    // levels, every band's step 2^(12 - 14).
    std::vector<std::uint32_t> parameters(284, 0);
    parameters[4] = 2;
    parameters[7] = 12;
    parameters[8] = L;
    for (int e = 0; e <= 3 * L; ++e)
        parameters[static_cast<std::size_t>(32 + e)] = 14u << 11;
    parameters[51] = 3 * L + 1;
    ASSERT_EQ(sv_jp2k_encodeparameters(mSv, nullptr, 1, 1136, parameters.data()), SV_OK);

    const std::uint32_t src[10] = {w, h, 0x490b0000u, 6 * w, 0, 0};
    const std::uint32_t capacity = 12 * 0x10000;
    const std::uint32_t dst[10] = {w, h, capacity, 0, 0, 0};
    sv_render_image* in = nullptr;
    sv_render_image* out = nullptr;
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &in, 1, 40, src), SV_OK);
    ASSERT_EQ(sv_render_malloc(mSv, mRender, &out, 2, 40, dst), SV_OK);
    ASSERT_EQ(Dma(SV_DMA_TOCARD, in, picture), SV_OK);
    auto encode = [&](std::uint32_t mode, std::uint32_t parts, std::uint32_t* result) {
        std::uint32_t e[69] = {mode, capacity, parts};
        for (std::uint32_t i = 0; i < parts; ++i) {
            e[3 + i] = i * 0x4000;
            e[15 + i] = 0x4000;
            e[27 + i] = 12 * 0x4000 + i * 0xc000;
            e[39 + i] = 0xc000;
        }
        sv_render_context* c = Begin();
        EXPECT_EQ(sv_render_push_image(mSv, mRender, c, in), SV_OK);
        const int pushed = sv_render_push_jpeg2000_encode(mSv, mRender, c, out, 2, 276, e);
        if (pushed != SV_OK) {
            EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
            return pushed;
        }
        EXPECT_EQ(sv_render_push_render(mSv, mRender, c, out), SV_OK);
        const int issued = sv_render_issue(mSv, mRender, c, nullptr);
        if (issued == SV_OK) {
            EXPECT_EQ(sv_render_reply_jpeg2000_encoded(mSv, mRender, c, 2, 208, result), SV_OK);
        }
        EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
        return issued;
    };
    std::uint32_t result[52] = {};
    // The driver layer refuses a wide encode by fields before the board.
    EXPECT_EQ(encode(0x10002, 12, result), SV_ERROR_PROGRAM);
    EXPECT_EQ(encode(0x2, 3, result), SV_ERROR_JPEG2K_CODESTREAM);
    ASSERT_EQ(encode(0x2, 12, result), SV_OK);
    EXPECT_EQ(result[0], 12u);
    EXPECT_EQ(result[1], 0u);
    std::vector<std::uint8_t> regions(capacity);
    ASSERT_EQ(Dma(SV_DMA_TOHOST, out, regions), SV_OK);

    // Blocks of a band of resolution r (1 to L; 0 the lowest band).
    auto blocks = [&](int r, int* across) {
        const std::uint32_t scale = 1u << (r == 0 ? L : L - r + 1);
        *across = static_cast<int>(((w + scale - 1) / scale + 31) / 32);
        return *across * static_cast<int>(((h + scale - 1) / scale + 31) / 32);
    };
    int across = 0;
    int channel0 = blocks(0, &across);
    for (int r = 1; r < L; ++r)
        channel0 += 3 * blocks(r, &across);
    const int highest = blocks(L, &across);
    auto be = [&](std::uint32_t at) { return jp2ktest::Be32(regions.data() + at); };
    for (std::uint32_t part = 0; part < 12; ++part) {
        SCOPED_TRACE(part);
        const std::uint32_t channel = part % 4;
        EXPECT_EQ(result[4 + part], part * 0x4000);
        EXPECT_EQ(result[28 + part], 12 * 0x4000 + part * 0xc000);
        const std::uint32_t control = result[4 + part], controlBytes = result[16 + part];
        const std::uint32_t code = result[28 + part], codeBytes = result[40 + part];
        ASSERT_EQ(be(code), 0xfffffff0u);
        std::uint32_t at = control, bytes = 4;
        int headers = 0, wrong = 0;
        while (at < control + controlBytes) {
            const std::uint32_t header = be(at);
            at += 4;
            ASSERT_TRUE(header & 0x80000000u);
            const std::uint32_t passes = header & 0x3f;
            ASSERT_EQ((header >> 25) & 0x3f, passes);
            const std::uint32_t band = ((header >> 17) & 1) + 2 * ((header >> 16) & 1);
            const std::uint32_t level = (header >> 12) & 7;
            const std::uint32_t component = (header >> 10) & 3;
            wrong += component != part / 4;
            if (channel == 0) {
                // Level L - 2 for the lowest band, L - r - 1 above.
                wrong += band == 0 ? level != L - 2 : level > L - 2;
            } else {
                wrong += ((header >> 21) & 3) != static_cast<std::uint32_t>(headers % across % 3);
            }
            std::uint32_t last = 0;
            for (std::uint32_t k = 0; k < passes; ++k, at += 4)
                last = be(at) & 0x7fff;
            if (passes > 0)
                wrong += (be(at - 4) & 0x8000) == 0;  // the last pass is a truncation point
            bytes += (last + 3) / 4 * 4;
            ++headers;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(headers, channel == 0 ? channel0 : highest);
        EXPECT_EQ(std::max<std::uint32_t>(bytes, 8), codeBytes);
    }
    EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
    EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
}

// Pictures pushed in at 10 bits are read in their layout: a whole-codestream
// encode (reversible) decodes back through OpenJPEG to the same samples.
// Their 16 lines take fewer levels than the board's five: as many as fit.
TEST_F(SvRenderDeviceSeven, EncodeFromTenBitLayoutsIsLossless)
{
    const std::uint32_t w = 48, h = 16;
    const struct {
        const char* name;
        std::uint32_t mode;
        bool yuv422;
        int first, step;
        bool bigEndian, split;
    } cases[] = {
        {"RGB, first sample on top, big-endian", 0x430b0000u, false, 22, -10, true, false},
        {"RGB, the board's own pattern", 0x410b0000u, false, 0, 0, false, true},
        {"4:2:2, first sample low, little-endian", 0x42000000u, true, 0, 10, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The picture as OpenJPEG would hand it back: 10-bit planes.
        jp2ktest::OpjPicture source;
        source.width = static_cast<int>(w);
        source.height = static_cast<int>(h);
        source.planes.resize(3);
        for (int c = 0; c < 3; ++c) {
            const int width = k.yuv422 && c > 0 ? static_cast<int>(w / 2) : static_cast<int>(w);
            for (int y = 0; y < static_cast<int>(h); ++y)
                for (int x = 0; x < width; ++x)
                    source.planes[static_cast<std::size_t>(c)].push_back((37 * x + 91 * y + 301 * c) % 1024);
        }
        std::vector<std::uint8_t> picture = Words10(source, 10, k.yuv422, k.first, k.step, k.bigEndian, k.split);
        const std::uint32_t pitch = static_cast<std::uint32_t>(picture.size() / h);
        const std::uint32_t src[10] = {w, h, k.mode, pitch, 0, 0};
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
        const std::uint32_t length = result[5];
        ASSERT_GT(length, 100u);
        std::vector<std::uint8_t> cs((length + 255) / 256 * 256);
        ASSERT_EQ(Dma(SV_DMA_TOHOST, out, cs), SV_OK);
        cs.resize(length);
        jp2ktest::OpjPicture decoded;
        ASSERT_TRUE(jp2ktest::OpjDecode(cs.data(), cs.size(), &decoded));
        EXPECT_EQ(decoded.planes, source.planes);
        EXPECT_EQ(sv_render_end(mSv, mRender, c), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, in), SV_OK);
        EXPECT_EQ(sv_render_free(mSv, mRender, out), SV_OK);
    }
}
