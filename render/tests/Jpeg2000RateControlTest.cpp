// Raw code-block streams of the hardware coders and their rate control:
// ADV and IPX streams made from OpenJPEG codestreams are parsed, truncated
// and built into codestreams that OpenJPEG decodes.
#include "render/Jp2kRawImage.h"
#include "render/QemRenderJpegRateControl.h"
#include "render/tests/Jpeg2000Raw.h"
#include "render/tests/Jpeg2000Support.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstring>

using j2ktest::Context;

namespace {

// What one rate-control request hands back. In the checks below, out[0] is the total byte count,
// out[1] and out[2] the sizes of the first and second field, and out[3] the gap written between
// them. A frame with one field has out[0] == out[1] and out[2] == 0.
struct Result {
    int status = 0;
    int out[4] = {};
    std::vector<std::uint8_t> bytes;
};

// Runs one request in two steps: the first call starts the work on the output buffer, the second
// collects the four sizes and the status from it. The record's stream pointers are borrowed, so
// the caller's vectors must outlive this call.
Result RateControl(QemRenderContext* context, qemrender_jpeg2000_ratecontrol_record& record, int width, int height,
                   std::size_t capacity)
{
    Result r;
    // The 0xcd fill covers the whole capacity, so bytes past out[0] are not part of the codestream
    // and callers copy out only the reported range.
    r.bytes.assign(capacity, 0xcd);
    qemrender_jpeg2000_work* work = qemrender_jpeg2000_ratecontrol(context, r.bytes.data(), static_cast<int>(capacity),
                                                                   width, height, &record, nullptr);
    qemrender_jpeg2000_ratecontrol_ready(context, work, r.out, &r.status);
    return r;
}

// Builds a record with a mode and parameters but no streams. The zeroing matters twice: strncpy
// copies at most size - 1 characters and relies on the last byte being 0 already, and unset stream
// slots stay null with size 0, which RefusedRequests uses to make parsing fail.
qemrender_jpeg2000_ratecontrol_record Record(const qemrender_jpeg2000_codestream_param& param, const char* mode)
{
    qemrender_jpeg2000_ratecontrol_record record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.mode, mode, sizeof record.mode - 1);
    record.param = param;
    return record;
}

// Each field takes six consecutive slots, three control streams and then three code streams. For
// field 1 and component 2, control goes to slot 8 and code to slot 11. Only pointers are stored,
// so s must stay alive and unchanged until the request has finished.
void SetAdv(qemrender_jpeg2000_ratecontrol_record& record, const j2ktest::AdvStreams& s, int field)
{
    for (int c = 0; c < 3; ++c) {
        record.stream[6 * field + c] = s.control[c].data();
        record.stream_size[6 * field + c] = static_cast<int>(s.control[c].size());
        record.stream[6 * field + 3 + c] = s.code[c].data();
        record.stream_size[6 * field + 3 + c] = static_cast<int>(s.code[c].size());
    }
}

// Decodes a J2K codestream from memory with OpenJPEG and returns one vector of samples per
// component. Any decoder failure gives an empty result instead of a test failure here, which is
// why callers compare the number of planes with 3.
std::vector<std::vector<int>> Planes(const std::vector<std::uint8_t>& bytes)
{
    struct Memory {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos;
    } m{&bytes, 0};
    std::vector<std::vector<int>> planes;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    // The free callback is null because the user data is a local struct, not something the stream
    // may release.
    opj_stream_set_user_data(stream, &m, nullptr);
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
        auto* mm = static_cast<Memory*>(user);
        // OpenJPEG takes (OPJ_SIZE_T)-1, not 0, as the end of the stream. Before the end, a
        // request larger than the rest is cut to what remains.
        if (mm->pos >= mm->bytes->size())
            return static_cast<OPJ_SIZE_T>(-1);
        const std::size_t k = std::min<std::size_t>(n, mm->bytes->size() - mm->pos);
        std::memcpy(buffer, mm->bytes->data() + mm->pos, k);
        mm->pos += k;
        return k;
    });
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_image_t* image = nullptr;
    // The calls short-circuit in the order the decoder needs, and planes are copied only when all
    // three succeed, so a partly decoded image never reaches a comparison.
    if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream))
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
            planes.emplace_back(image->comps[c].data, image->comps[c].data + image->comps[c].w * image->comps[c].h);
    // The header may have created an image even if decoding failed later, so it is released apart
    // from the success path.
    if (image)
        opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return planes;
}

// Joins the samples of all components both sides have and computes one PSNR over them, with the
// 12-bit peak 4095. A large plane therefore weighs more than a small one.
double PlanePsnr(const std::vector<std::vector<int>>& a, const std::vector<std::vector<int>>& b)
{
    std::vector<double> x, y;
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c) {
        x.insert(x.end(), a[c].begin(), a[c].end());
        y.insert(y.end(), b[c].begin(), b[c].end());
    }
    return j2ktest::Psnr(x, y, 4095.0);
}

// Shares one encoded frame among the tests of the suite, since encoding it and coding all its
// blocks again need to happen only once. Tests read *sFrame and copy its param before changing it;
// altering the shared frame would make results depend on test order.
class RawFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Context context;
        sFrame = new j2ktest::RawFrame(j2ktest::MakeRawFrame(context.Get(), kWidth, kHeight, 21));
    }
    static void TearDownTestSuite()
    {
        delete sFrame;
        sFrame = nullptr;
    }
    static const int kWidth = 640, kHeight = 360;
    static j2ktest::RawFrame* sFrame;
};

j2ktest::RawFrame* RawFrameTest::sFrame = nullptr;

}  // namespace

// With no pass dropped, the codestreams built from ADV and IPX input must decode to exactly the
// same samples as the reference. This holds for both values of legacymodeflags used here, and with
// text after a slash in the mode name.
TEST_F(RawFrameTest, EveryPassKeptWhenAllFit)
{
    Context context(1);
    const std::vector<std::vector<int>> reference = Planes(sFrame->reference);
    ASSERT_EQ(reference.size(), 3u);
    const j2ktest::AdvStreams adv = j2ktest::MakeAdv(*sFrame, 5);
    // The third argument adds a large packet with an unrelated id, which the IPX parser has to
    // step over without losing the block data behind it.
    const std::vector<std::uint8_t> ipx = j2ktest::MakeIpx(*sFrame, 5, true);
    struct Case {
        const char* mode;
        int legacy;
    } cases[] = {{"RAW2K", 6}, {"RAW2K/any text", 0}, {"INTOP", 6}};
    for (const Case& c : cases) {
        qemrender_jpeg2000_codestream_param param = sFrame->param;
        param.legacymodeflags = c.legacy;
        qemrender_jpeg2000_ratecontrol_record record = Record(param, c.mode);
        // RAW modes read six ADV streams per field, whereas INTOP reads a single IPX stream from
        // slot 0.
        if (c.mode[0] == 'R') {
            SetAdv(record, adv, 0);
        } else {
            record.stream[0] = ipx.data();
            record.stream_size[0] = static_cast<int>(ipx.size());
        }
        const Result r = RateControl(context.Get(), record, kWidth, kHeight, 4 << 20);
        ASSERT_EQ(r.status, 1) << c.mode << " " << (context.Messages().empty() ? "" : context.Messages().back());
        // With one field the total equals the first field's size, and the second field's size is
        // 0.
        EXPECT_EQ(r.out[0], r.out[1]);
        EXPECT_EQ(r.out[2], 0);
        const std::vector<std::uint8_t> codestream(r.bytes.begin(), r.bytes.begin() + r.out[0]);
        const std::vector<std::vector<int>> planes = Planes(codestream);
        ASSERT_EQ(planes.size(), 3u) << c.mode;
        // Equality of samples, not of bytes: the blocks were coded again with one guard bit fewer,
        // so the two codestreams may differ while the decoded planes may not.
        EXPECT_EQ(planes, reference) << c.mode << " PSNR " << PlanePsnr(planes, reference);
    }
}

// Small component budgets must shorten the codestream, and the shortened result must still decode
// with reasonable quality.
TEST_F(RawFrameTest, BudgetsTruncateAndTheResultDecodes)
{
    Context context;
    const std::vector<std::vector<int>> reference = Planes(sFrame->reference);
    const j2ktest::AdvStreams adv = j2ktest::MakeAdv(*sFrame, 5);
    const std::vector<std::uint8_t> ipx = j2ktest::MakeIpx(*sFrame, 5, false);
    // The IPX coder's slopes span the 16-bit scale; the ADV coder's slopes
    // are whole numbers of 1/128 steps, too few bins for the search.
    for (const char* mode : {"INTOP"}) {
        for (int budget : {20000, 60000}) {
            qemrender_jpeg2000_codestream_param param = sFrame->param;
            // Splits the budget 70/15/15 between the components: 20000 gives 14000, 3000 and 3000
            // bytes.
            param.componentsize[0] = budget * 70 / 100;
            param.componentsize[1] = param.componentsize[2] = budget * 15 / 100;
            qemrender_jpeg2000_ratecontrol_record record = Record(param, mode);
            if (mode[0] == 'R') {
                SetAdv(record, adv, 0);
            } else {
                record.stream[0] = ipx.data();
                record.stream_size[0] = static_cast<int>(ipx.size());
            }
            const Result r = RateControl(context.Get(), record, kWidth, kHeight, 4 << 20);
            ASSERT_EQ(r.status, 1) << mode << " " << budget;
            // The size may exceed the budget by 5 % at most and must use at least half of it, so
            // 20000 allows 10000 to 21000 bytes. The lower bound catches a search that throws away
            // far too much.
            EXPECT_LE(r.out[0], budget * 105 / 100) << mode << " " << budget;
            EXPECT_GE(r.out[0], budget * 50 / 100) << mode << " " << budget;
            const std::vector<std::vector<int>> planes =
                Planes(std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.begin() + r.out[0]));
            ASSERT_EQ(planes.size(), 3u) << mode << " " << budget;
            const double psnr = PlanePsnr(planes, reference);
            // The larger budget must reach more than 34 dB and the smaller more than 28 dB. The
            // ceiling of 100 dB works the other way: a result that close to the reference would
            // mean that hardly anything had been cut.
            EXPECT_GT(psnr, budget > 30000 ? 34.0 : 28.0) << mode << " " << budget;
            EXPECT_LT(psnr, 100.0) << mode << " " << budget;
        }
    }
}

// Builds two fields into one buffer and checks where the second one starts, both for a gap that
// fits and for one that cannot.
TEST_F(RawFrameTest, InterlacedFramesAndTheirGap)
{
    Context context;
    const j2ktest::AdvStreams adv = j2ktest::MakeAdv(*sFrame, 5);
    qemrender_jpeg2000_codestream_param param = sFrame->param;
    param.interlaced = 12;
    // The height is that of the full frame, 720 rows, while each field's streams describe 360
    // rows.
    param.height = 2 * kHeight;
    for (int gap : {16, 1 << 30}) {
        qemrender_jpeg2000_ratecontrol_record record = Record(param, "RAW2K");
        // Both fields get the same streams, so their codestreams must come out equally long.
        SetAdv(record, adv, 0);
        SetAdv(record, adv, 1);
        record.field_gap = gap;
        const Result r = RateControl(context.Get(), record, kWidth, 2 * kHeight, 4 << 20);
        ASSERT_EQ(r.status, 1);
        EXPECT_EQ(r.out[1], r.out[2]);
        // A gap beyond the remaining space is neither written, counted nor
        // reported.
        const int written = gap < (4 << 20) ? gap : 0;
        EXPECT_EQ(r.out[3], written);
        // With a gap of 16 the second field starts at out[1] + 16; with 1 << 30 it follows the
        // first field directly.
        EXPECT_EQ(r.out[0], r.out[1] + written + r.out[2]);
        EXPECT_EQ(r.bytes[static_cast<std::size_t>(r.out[1] + written)], 0xff);  // SOC of the second field
        // The second field is decoded from its own first byte, which shows that it is a complete
        // codestream without the first.
        EXPECT_EQ(Planes(std::vector<std::uint8_t>(r.bytes.begin() + r.out[1] + written, r.bytes.begin() + r.out[0])).size(), 3u);
    }
}

// Each request must fail with status 0. The cases get through successively more checks: guard
// bits, width, height and then parsing. The last mode is refused without a log message.
TEST(Jpeg2000RateControl, RefusedRequests)
{
    Context context;
    qemrender_jpeg2000_codestream_param p = j2ktest::Param(4096, 2160);
    // Six levels need 1 + 3 * 6 = 19 step sizes, one for LL and three per level, and 6 + 1 = 7
    // precinct sizes.
    static const int steps[19] = {0x7f34, 0x7eae, 0x7ff1, 0x7ff1, 0x76ae, 0x76f1, 0x76f1, 0x6fe0, 0x6f02, 0x6f02,
                                  0x5867, 0x584d, 0x584d, 0x5044, 0x5003, 0x5003, 0x4845, 0x4803, 0x4803};
    const int precincts[7] = {0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
    qemrender_jpeg2000_codestream_param_set_levels(&p, 6);
    qemrender_jpeg2000_codestream_param_set_stepsizes(&p, steps, 19);
    qemrender_jpeg2000_codestream_param_set_precincts(&p, precincts, 7);
    int valid = 0;
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid), 1);
    // The first case's message quotes this value, so it is pinned before the cases run. The RAW4K
    // cases use the same parameters and get past that check.
    ASSERT_EQ(p.guardbits, 2);
    struct Case {
        const char* mode;
        int width, height;
        const char* message;
    } cases[] = {
        {"RAW2K", 4096, 2160, "QemRenderJpegRateControl: Invalid guardbits 2 for ADV_MODE_RAW mode\n"},
        {"RAW4K", 4000, 2160, "QemRenderJpegRateControl: inconsistent image width 4000/4096\n"},
        {"RAW4K", 4096, 2000, "QemRenderJpegRateControl: inconsistent image height 2000/2160\n"},
        {"RAW4K", 4096, 2160, "QemRenderJpegRateControl: prawencoder->Parse() failed"},
        {"RAW8K", 4096, 2160, nullptr},
    };
    for (const Case& c : cases) {
        // No streams are attached. Only the RAW4K case with matching width and height gets as far
        // as the parser, which then fails on the empty slots.
        qemrender_jpeg2000_ratecontrol_record record = Record(p, c.mode);
        // Messages pile up in the shared context, so the silent case compares the count before and
        // after instead of expecting an empty log.
        const std::size_t before = context.Messages().size();
        const Result r = RateControl(context.Get(), record, c.width, c.height, 1024);
        EXPECT_EQ(r.status, 0) << c.mode;
        if (c.message)
            EXPECT_TRUE(context.Logged(c.message)) << c.message;
        else
            EXPECT_EQ(context.Messages().size(), before);
    }
}

namespace {

// A 64 x 64 frame of one level: per component the LL block and one block
// in each of HL, LH and HH, each 32 x 32.
qemrender_jpeg2000_codestream_param Tiny(int subsampling = 0)
{
    qemrender_jpeg2000_codestream_param p = j2ktest::Param(64, 64, 0, subsampling);
    qemrender_jpeg2000_codestream_param_set_levels(&p, 1);
    const int steps[4] = {0x4800, 0x4800, 0x4800, 0x4800};
    qemrender_jpeg2000_codestream_param_set_stepsizes(&p, steps, 4);
    const int precincts[2] = {0x77, 0x88};
    qemrender_jpeg2000_codestream_param_set_precincts(&p, precincts, 2);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    EXPECT_EQ(valid, 1);
    return p;
}

// Control stream words of one block: its header and pass words.
void Block(std::vector<std::uint8_t>& control, int band, int m, int component, std::vector<std::uint32_t> passes)
{
    const std::uint32_t n = static_cast<std::uint32_t>(passes.size());
    j2ktest::PutBig(control, 0x80000000u | (n << 25) | (static_cast<std::uint32_t>(band & 1) << 17) |
                                 (static_cast<std::uint32_t>(band >> 1) << 16) | (static_cast<std::uint32_t>(m) << 12) |
                                 (static_cast<std::uint32_t>(component) << 10) | (2u << 6) | n);
    for (std::uint32_t w : passes)
        j2ktest::PutBig(control, w);
}

// The low 15 bits hold the bytes up to and including this pass, bit 15 marks a feasible truncation
// point, and the slope in 1/128 steps starts at bit 16. Pass(10, true, 60 * 128) gives 0x1e00800a.
// A cumulative length of 0x8000 or more would run into the flag.
std::uint32_t Pass(int cumulative, bool feasible, int slope)
{
    return static_cast<std::uint32_t>(cumulative) | (feasible ? 0x8000u : 0u) |
           ((static_cast<std::uint32_t>(slope) & 0x3fff) << 16);
}

}  // namespace

// Feeds the ADV parser hand-built streams, one valid per header form and otherwise with a single
// defect each. A refusal shows as an estimate of 0.
TEST(Jpeg2000RawStreams, AdvParseFailures)
{
    struct Case {
        const char* name;
        int lastPass;            // cumulative of the LL block's last pass
        bool lastFeasible;
        std::uint32_t headerMask;  // cleared from the LL header
        int m;
        int codeBytes;
        bool twoWords;
        std::uint32_t trailer;
        std::int64_t estimate;  // 0: fails
    } cases[] = {
        {"valid", 40, true, 0, 0, 256, false, 0, 1},
        {"last pass infeasible", 40, false, 0, 0, 256, false, 0, 0},
        {"header without bit 31", 40, true, 0x80000000u, 0, 256, false, 0, 0},
        {"level 6", 40, true, 0, 6, 256, false, 0, 0},
        {"code bytes beyond the stream", 400, true, 0, 0, 256, false, 0, 0},
        {"two-word header", 40, true, 0, 0, 256, true, 0xabcdffffu, 1},
        {"two-word header, wrong trailer", 40, true, 0, 0, 256, true, 0x1234ffffu, 0},
    };
    for (const Case& c : cases) {
        const qemrender_jpeg2000_codestream_param p = Tiny();
        std::vector<std::uint8_t> control[3], code[3];
        // The blocks carry component 0 in their bits in all three streams. With one stream pair
        // per component, the parser goes by the stream's place, as the lookup of a component 2
        // block further down confirms.
        for (int k = 0; k < 3; ++k) {
            // In the two-word form the first code word returns as the trailer after the data:
            // 0xabcdffff must be matched, and 0x1234ffff makes the parse fail. The control stream
            // is framed by a word at each end as well.
            if (c.twoWords) {
                j2ktest::PutBig(code[k], 0xabcdffffu);
                j2ktest::PutBig(code[k], 0xfffffff1u);
                j2ktest::PutBig(control[k], 0x5555u);
            } else {
                j2ktest::PutBig(code[k], 0xfffffff0u);
            }
            // LL (level 0 of the LL band: resolution 1 - 0 - 1 = 0), then
            // HL, LH, HH at level 0.
            Block(control[k], 0, k == 0 ? c.m : 0, 0,
                  {Pass(10, true, 60 * 128), Pass(20, false, 0), Pass(c.lastPass, c.lastFeasible, 40 * 128)});
            // Replaces all that has been written to component 0's control stream, pass words
            // included, with a bare header. h is what Block writes for this LL block, 0x86000083,
            // and clearing bit 31 leaves 0x06000083.
            if (k == 0 && c.headerMask) {
                const std::uint32_t h = 0x80000000u | (3u << 25) | (2u << 6) | 3u;
                control[k].clear();
                j2ktest::PutBig(control[k], h & ~c.headerMask);
            }
            for (int band = 1; band <= 3; ++band)
                Block(control[k], band, 0, 0, {Pass(8, true, 50 * 128)});
            // The valid blocks use 40 + 3 * 8 = 64 of these 256 bytes. A last pass at 400 points
            // beyond them and must be refused.
            code[k].insert(code[k].end(), static_cast<std::size_t>(c.codeBytes), 0x11);
            if (c.twoWords) {
                j2ktest::PutBig(code[k], c.trailer);
                j2ktest::PutBig(control[k], 0x5555u);
            }
        }
        const void* streams[6];
        int sizes[6];
        for (int k = 0; k < 3; ++k) {
            streams[k] = control[k].data();
            sizes[k] = static_cast<int>(control[k].size());
            streams[3 + k] = code[k].data();
            sizes[3 + k] = static_cast<int>(code[k].size());
        }
        Jp2kRawImage image(nullptr);
        ASSERT_TRUE(image.Init(&p));
        Jp2kRawEncoderADV parser(1);
        const std::int64_t estimate = parser.Parse(&image, 0, streams, sizes);
        if (c.estimate == 0) {
            EXPECT_EQ(estimate, 0) << c.name;
            continue;
        }
        ASSERT_GT(estimate, 0) << c.name << ": " << parser.Reason();
        // 4096 + per component 2 x 4 blocks + 48 + 40 + 3 x 8 bytes
        EXPECT_EQ(estimate, 4096 + 3 * (8 + 48 + 40 + 24)) << c.name;
        const Jp2kRawCodeBlock* ll = image.Block(0, 0, 0, 0, 0, false);
        ASSERT_NE(ll, nullptr);
        // Three passes leave two records because the middle one is not feasible. Its bytes count
        // towards the next record, so the second adds 40 - 10 = 30, and the slope field 60 * 128
        // is read back as 60.
        ASSERT_EQ(ll->record_count, 2);
        EXPECT_EQ(ll->records[0].slope, 60);
        EXPECT_EQ(ll->records[1].added, 30);
        EXPECT_EQ(ll->missing_msbs, 2);
        EXPECT_NE(image.Block(2, 1, 3, 0, 0, false), nullptr);
    }
    // The raw image must be initialised for every parse.
    Jp2kRawImage image(nullptr);
    // Init has not been called on this image, so Parse must return 0 instead of using it.
    Jp2kRawEncoderADV parser(1);
    const void* none[6] = {};
    int zero[6] = {};
    EXPECT_EQ(parser.Parse(&image, 0, none, zero), 0);
    EXPECT_FALSE(Jp2kRawEncoderADV(3).Ready());
}

// With four streams both chroma components share one control and one code stream, so the parser
// must take the component from the header bits and cut the code bytes in the order of the control
// blocks.
TEST(Jpeg2000RawStreams, Adv422ChromaBlocksGoByTheirComponentBits)
{
    const qemrender_jpeg2000_codestream_param p = Tiny(1);
    // 4:2:2: chroma is 32 x 64, one level: LL 16 x 32, HL/LH/HH likewise.
    std::vector<std::uint8_t> lumaControl, chromaControl, lumaCode, chromaCode;
    j2ktest::PutBig(lumaCode, 0xfffffff0u);
    j2ktest::PutBig(chromaCode, 0xfffffff0u);
    for (int band = 0; band <= 3; ++band)
        Block(lumaControl, band, 0, 0, {Pass(4, true, 10)});
    lumaCode.insert(lumaCode.end(), 16, 0x22);
    // Chroma blocks of components 1 and 2 interleaved; component 2's carry
    // 8 bytes each, component 1's 4.
    for (int band = 0; band <= 3; ++band) {
        // Component 2 comes first and has a different length from component 1. A parser that
        // assumed component order, or gave bytes to the wrong block, would show it in both the
        // length and the first byte.
        Block(chromaControl, band, 0, 2, {Pass(8, true, 10)});
        chromaCode.insert(chromaCode.end(), 8, static_cast<std::uint8_t>(0x40 + band));
        Block(chromaControl, band, 0, 1, {Pass(4, true, 10)});
        chromaCode.insert(chromaCode.end(), 4, static_cast<std::uint8_t>(0x30 + band));
    }
    // The order is luma control, chroma control, luma code, chroma code, matching the parser built
    // with 4.
    const void* streams[4] = {lumaControl.data(), chromaControl.data(), lumaCode.data(), chromaCode.data()};
    const int sizes[4] = {static_cast<int>(lumaControl.size()), static_cast<int>(chromaControl.size()),
                          static_cast<int>(lumaCode.size()), static_cast<int>(chromaCode.size())};
    Jp2kRawImage image(nullptr);
    ASSERT_TRUE(image.Init(&p));
    Jp2kRawEncoderADV parser(4);
    ASSERT_GT(parser.Parse(&image, 0, streams, sizes), 0) << parser.Reason();
    for (int band = 0; band <= 3; ++band) {
        // LL lies in resolution 0 and the other bands in resolution 1. The final false looks the
        // block up without creating it, so a null result means that the parser never made it.
        const Jp2kRawCodeBlock* one = image.Block(1, band == 0 ? 0 : 1, band, 0, 0, false);
        const Jp2kRawCodeBlock* two = image.Block(2, band == 0 ? 0 : 1, band, 0, 0, false);
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(one->total_length, 4);
        EXPECT_EQ(one->chunk[0].data[0], 0x30 + band);
        EXPECT_EQ(two->total_length, 8);
        EXPECT_EQ(two->chunk[0].data[0], 0x40 + band);
    }
}

// Checks the packet sizes the IPX parser accepts and the reason it gives for refusing others.
// Every packet is an id word, a payload length in 32-bit words and the payload.
TEST(Jpeg2000RawStreams, IpxPacketRules)
{
    const qemrender_jpeg2000_codestream_param p = Tiny();
    // Each stream is parsed into a fresh image, so blocks of an earlier stream cannot affect the
    // next result.
    auto parse = [&](const std::vector<std::uint8_t>& stream, std::string* reason) {
        Jp2kRawImage image(nullptr);
        EXPECT_TRUE(image.Init(&p));
        Jp2kRawEncoderIPX parser;
        const void* streams[1] = {stream.data()};
        const int sizes[1] = {static_cast<int>(stream.size())};
        const std::int64_t estimate = parser.Parse(&image, 0, streams, sizes);
        *reason = parser.Reason();
        return estimate;
    };
    std::vector<std::uint8_t> nine;
    j2ktest::PutHost(nine, 0xffff0001u);
    // Nine words, or 36 bytes, where the well-formed info packet has two.
    j2ktest::PutHost(nine, 9);
    nine.insert(nine.end(), 36, 0);
    std::string reason;
    EXPECT_EQ(parse(nine, &reason), 0);
    EXPECT_EQ(reason, "Invalid KLV Steam: Image info packet to large.");

    // One LL block of 3 passes whose 200 bytes come in two chunks.
    auto stream = [&](std::uint32_t dataWords, std::uint32_t controlWords) {
        std::vector<std::uint8_t> s;
        j2ktest::PutHost(s, 0xffff0001u);
        j2ktest::PutHost(s, 2);
        j2ktest::PutHost(s, 1);
        j2ktest::PutHost(s, 0);
        j2ktest::PutHost(s, 0xffff0402u);
        j2ktest::PutHost(s, 1);
        j2ktest::PutHost(s, 1);
        j2ktest::PutHost(s, 0xf0000000u);  // component 0, level 0, LL, row 0, column 0
        j2ktest::PutHost(s, controlWords);
        std::vector<std::uint8_t> value(controlWords * 4, 0);
        if (controlWords == 64) {
            // Two bit-planes make 3 * 2 - 2 = 4 passes, because the first plane has only a cleanup
            // pass.
            const std::uint32_t w = 1u | (2u << 5);  // 1 missing plane, 2 planes: 4 passes
            std::memcpy(value.data() + 48, &w, 2);
            const std::uint16_t lengths[4] = {60, 70, 40, 30};
            // Byte offsets are 32 + 2 * position. Position 8 is byte 48, where the plane word
            // lies, so it must not be used for a length. The four lengths add up to 200 bytes.
            const int positions[4] = {9, 3, 2, 11};
            for (int k = 0; k < 4; ++k) {
                std::memcpy(value.data() + 32 + 2 * positions[k], &lengths[k], 2);
                const float d = static_cast<float>((4 - k) * 100000000.0);
                std::uint32_t bits;
                std::memcpy(&bits, &d, 4);
                // Moves the exponent up one bit over the dropped sign and leaves bit 23 clear, so
                // 1.0f (0x3f800000) becomes 0x7f000000. Only non-negative values survive this.
                const std::uint32_t word = ((bits & 0x7f800000u) << 1) | (bits & 0x7fffffu);
                // The first two slots stay empty, as the first plane lacks two passes. Passes 0 to
                // 3 land in slots 2 to 5 and their distortions in words 24, 17, 1 and 25.
                const int t = k + 2;
                const int at = (t % 3 == 0 ? 16 : t % 3 == 1 ? 0 : 24) + t / 3;
                std::memcpy(value.data() + 4 * at, &word, 4);
            }
        }
        s.insert(s.end(), value.begin(), value.end());
        // 200 bytes need two chunks of 128. Bit 10 of the id marks the last chunk and the low bits
        // number it.
        for (int chunk = 0; chunk < 2; ++chunk) {
            j2ktest::PutHost(s, static_cast<std::uint32_t>(chunk) | (chunk == 1 ? 0x400u : 0u));
            j2ktest::PutHost(s, dataWords);
            s.insert(s.end(), dataWords * 4, static_cast<std::uint8_t>(0x60 + chunk));
        }
        return s;
    };
    const std::int64_t estimate = parse(stream(32, 64), &reason);
    ASSERT_GT(estimate, 0) << reason;
    // 2 header bytes, 48 and 200 data bytes for component 0, plus 48 for each of the two
    // components without blocks: 4442 in all.
    EXPECT_EQ(estimate, 4096 + (2 + 48 + 200) + 2 * 48);
    EXPECT_EQ(parse(stream(31, 64), &reason), 0);
    EXPECT_EQ(reason, "Invalid KLV Steam: Codeblock data packet size 0x0000001f differs from expected size of 32 or "
                      "0x00007ffe byte\n");
    EXPECT_EQ(parse(stream(32, 63), &reason), 0);
    EXPECT_EQ(reason, "Invalid KLV Steam: Code-block control packet size differs from expected size of 256 byte");
    // The last chunk still announces 128 bytes but only 28 are left, so the parser has to compare
    // the announced length with the stream's end.
    std::vector<std::uint8_t> truncated = stream(32, 64);
    truncated.resize(truncated.size() - 100);
    EXPECT_EQ(parse(truncated, &reason), 0);
}

TEST(Jpeg2000RateControl, ThresholdSearchAndWindows)
{
    // Synthetic blocks: per component 40 blocks of resolution 5, 30 of them
    // over rows 0-127 and 10 over rows 128-255, each with 10 points of 1000
    // bytes and slopes falling from 60000 by 1000.
    const qemrender_jpeg2000_codestream_param p = j2ktest::Param(640, 360);
    qemrender_jpeg2000_codestream_param q = p;
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&q, 0, &valid);
    // Fills the block table by hand in place of a parser. Summarise comes last because it has to
    // see the finished blocks before Jp2kRateControl runs.
    auto build = [&](Jp2kRawImage& image) {
        EXPECT_TRUE(image.Init(&q));
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 40; ++k) {
                // k / 3 numbers the positions and k % 3 the bands. Positions 0 to 9 are row 0,
                // which takes k = 0 to 29, and k = 30 to 39 fall into row 1.
                const int j = k / 3;
                Jp2kRawCodeBlock* b = image.Block(c, 5, 1 + k % 3, j / 10, j % 10, true);
                ASSERT_NE(b, nullptr);
                b->extent = 128;
                b->y = 128 * (j / 10);
                b->records = image.AllocRecords(10);
                b->record_count = 10;
                // Subtracting k gives every record of a component its own slope, so a threshold
                // can cut between single blocks. Within 100000 bytes fit at most 40 records from
                // 60000 down, 40 from 59000 down and 20 from 58000 down.
                for (int i = 0; i < 10; ++i)
                    b->records[i] = {i + 1, 1000 * (i + 1), 1000, static_cast<std::uint16_t>(60000 - 1000 * i - k)};
                // Truncation is the index of the last record kept, so 9 keeps all ten; kept()
                // treats a negative value as nothing kept.
                b->truncation = 9;
            }
        image.Summarise();
    };
    auto kept = [](const Jp2kRawImage& image, int c) {
        std::int64_t total = 0;
        for (const Jp2kRawCodeBlock* b : image.comp[c].table)
            if (b && b->truncation >= 0)
                total += b->records[b->truncation].cumulative;
        return total;
    };
    // A budget of -1 means no limit. A component holds 40 * 10 * 1000 = 400000 bytes, so both the
    // unlimited case with windows off and the budget of 900000 must keep everything.
    struct Case {
        const char* name;
        int budgets[3];
        int flags;
        std::int64_t minimum, maximum;  // per component
    } cases[] = {
        {"unlimited, windows off", {-1, -1, -1}, 6, 400000, 400000},
        {"unlimited, windows on", {-1, -1, -1}, 0, 200000, 235000},
        {"budget, windows off", {100000, 100000, 100000}, 6, 80000, 98507},
        {"budget larger than all", {900000, 900000, 900000}, 6, 400000, 400000},
    };
    for (const Case& c : cases) {
        Jp2kRawImage image(nullptr);
        build(image);
        const std::int64_t total = Jp2kRateControl(image, c.budgets, c.flags);
        // The returned total must agree with the truncation points left in the image, summed over
        // the three components.
        EXPECT_EQ(total, kept(image, 0) + kept(image, 1) + kept(image, 2)) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(kept(image, k), c.minimum) << c.name;
            EXPECT_LE(kept(image, k), c.maximum) << c.name;
        }
    }
}
