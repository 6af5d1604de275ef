// The JPEG 2000 encode, decode, raw camera decode and codestream copy
// works through their entry points, against the OpenJPEG tools and
// codestreams that libavcodec wrote.
#include "platform/sdk/kakadu/kdu_coding.h"
#include "render/QemRenderContext.h"
#include "render/QemRenderJpegDecode.h"
#include "render/QemRenderJpegKakadu.h"
#include "render/tests/Jpeg2000Support.h"
#include "testing/common/TestSupport.h"
#include "testing/render/GuardedBuffer.h"

#include "platform/os/Event.h"

#include <openjpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using j2ktest::Context;

namespace {

// Picks one component of one row out of interleaved samples, as doubles for the PSNR. The sample
// index is (row * width + x) * spp + component, and the shift drops the low bits a sample carries
// below its coded precision: with shift 4 a stored 0xfff0 becomes 4095, the peak the PSNR is
// given.
std::vector<double> Row(const std::vector<std::uint16_t>& samples, int width, int spp, int row, int component,
                        int shift)
{
    std::vector<double> out;
    for (int x = 0; x < width; ++x)
        out.push_back(samples[(static_cast<std::size_t>(row) * width + x) * spp + component] >> shift);
    return out;
}

// What one decode reported and wrote. The samples keep the full capacity that was offered, so
// size, in bytes, tells how much of them is picture.
struct Decoded {
    int status = 0;
    int size = 0;
    std::vector<std::uint16_t> samples;
};

// Starts a decode and collects it at once, so the record, the source and the destination outlive
// the work. The capacity is in bytes and has to be even, as the buffer holds capacity / 2 samples.
// The two field sizes and the gap matter for the interlaced modes; callers in mode "p" may leave
// them zero.
Decoded Decode(QemRenderContext* context, const std::vector<std::uint8_t>& bytes, const char* mode, int discard,
               int f0, int f1, int gap, std::size_t capacity)
{
    qemrender_jpeg2000_decode_record record;
    std::memset(&record, 0, sizeof record);
    // The record was zeroed and one byte is held back, so the mode stays terminated even if it
    // fills the field.
    std::strncpy(record.mode, mode, sizeof record.mode - 1);
    record.discard_levels = discard;
    record.field0_size = f0;
    record.field1_size = f1;
    record.field_gap = gap;
    Decoded d;
    // A fill other than zero keeps samples the decoder did not write from passing as black
    // picture.
    d.samples.assign(capacity / 2, 0xdead);
    qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_decode(
        context, d.samples.data(), static_cast<int>(capacity), bytes.data(), static_cast<int>(bytes.size()), &record,
        nullptr);
    qemrender_jpeg2000_kakadu_decode_ready(context, work, &d.size, &d.status);
    return d;
}

// Parameters for a reversible encode, so tests can compare decoded samples for equality instead of
// by PSNR. Validation comes last, after the setters, because it has to see the final combination.
// It is checked with EXPECT since ASSERT can't be used in a function that returns a value.
qemrender_jpeg2000_codestream_param Lossless(int width, int height, int interlaced, int subsampling)
{
    qemrender_jpeg2000_codestream_param p = j2ktest::Param(width, height, interlaced, subsampling);
    qemrender_jpeg2000_codestream_param_set_lossless(&p, 1);
    qemrender_jpeg2000_codestream_param_set_wavelet(&p, 2);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    EXPECT_EQ(valid, 1);
    return p;
}

// Writes a codestream of n components with the kit (lossless 5/3), from
// interleaved 16-bit samples of 16-bit precision.
struct VectorTarget : kdu_compressed_target {
    std::vector<std::uint8_t> bytes;
    // Appends, so the bytes stay in the order the kit emits them. Returning true tells the kit
    // that the write succeeded and that it may go on.
    bool write(const kdu_byte* b, int n) override
    {
        bytes.insert(bytes.end(), b, b + n);
        return true;
    }
};

// The samples must hold width * height * n values. The components all get the same size and
// precision, without subsampling, which lets a single stripe carry the whole picture.
std::vector<std::uint8_t> KitCodestream(const std::vector<std::uint16_t>& samples, int width, int height, int n)
{
    siz_params siz;
    // The SIZ attributes have to be complete before create, which lays out the codestream from
    // them. Sdims takes the height at index 0 and the width at index 1.
    siz.set("Scomponents", 0, 0, n);
    for (int c = 0; c < n; ++c) {
        siz.set("Sprecision", c, 0, 16);
        siz.set("Sdims", c, 0, height);
        siz.set("Sdims", c, 1, width);
    }
    VectorTarget target;
    kdu_codestream cs;
    cs.create(&siz, &target);
    // Coding attributes go in between create and the start of the compressor, as the tile is coded
    // with the values found there. Kernel 1 is the reversible 5/3 transform, and three levels
    // halve a 40 x 24 component down to 5 x 3.
    cs.access_siz()->set("Ckernels", 0, 0, 1);
    cs.access_siz()->set("Clevels", 0, 0, 3);
    kdu_stripe_compressor compressor;
    compressor.start(cs);
    std::vector<int> offsets, gaps, rows, precisions, heights;
    for (int c = 0; c < n; ++c) {
        // Describes the interleaving to the kit: sample (x, y) of component c lies at c + n * x +
        // n * width * y. For n = 4 and width 40, component 2 of pixel (3, 1) is at 2 + 12 + 160 =
        // 174.
        offsets.push_back(c);
        gaps.push_back(n);
        rows.push_back(n * width);
        precisions.push_back(16);
        // The stripe is as tall as the picture, so one push delivers every row.
        heights.push_back(height);
    }
    compressor.push_stripe(samples.data(), heights.data(), offsets.data(), gaps.data(), rows.data(), precisions.data());
    // Finishing flushes the remaining code blocks to the target. It has to come before destroy,
    // and both before the bytes are returned, since the codestream refers to the local target.
    EXPECT_TRUE(compressor.finish());
    cs.destroy();
    return target.bytes;
}

// Read cursor over bytes owned by the caller. The position moves from 0 up to the size and is the
// state shared between calls of the read function.
struct OpjMemory {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos;
};

// The planes OpenJPEG decodes, at their own sizes (opj_decompress would
// turn 4:2:2 into RGB).
std::vector<std::vector<int>> OpenJpegPlanes(const std::vector<std::uint8_t>& bytes)
{
    // Stays empty when the header or the decode fails; the caller notices by the number of planes.
    std::vector<std::vector<int>> planes;
    OpjMemory m{&bytes, 0};
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    // No free function is given because the cursor lives on this stack frame, and destroying the
    // stream must not release it.
    opj_stream_set_user_data(stream, &m, nullptr);
    // OpenJPEG derives the number of bytes left from this length, so it has to be set along with
    // the read function.
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
        auto* mm = static_cast<OpjMemory*>(user);
        // OpenJPEG takes (OPJ_SIZE_T)-1 as the end of the stream, so running out of bytes must be
        // told apart from a short read.
        if (mm->pos >= mm->bytes->size())
            return static_cast<OPJ_SIZE_T>(-1);
        // The last read may be short. Of 100000 bytes read in requests of 65536, the first call
        // gives 65536, the second 34464 and the third the end mark.
        const std::size_t k = std::min<std::size_t>(n, mm->bytes->size() - mm->pos);
        std::memcpy(buffer, mm->bytes->data() + mm->pos, k);
        mm->pos += k;
        return k;
    });
    // This codec expects a bare codestream that starts at SOC, so a JP2 wrapper has to be cut off
    // by the caller beforehand.
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_image_t* image = nullptr;
    // The decode runs only if the header was read, since that is what creates the image.
    if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image)) {
        // Each component has its own w and h. For a 176 x 144 picture in 4:2:2 the chroma planes
        // hold 88 * 144 values, and the caller must index them with that width.
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
            planes.emplace_back(image->comps[c].data, image->comps[c].data + image->comps[c].w * image->comps[c].h);
    }
    // The image is still null if the header could not be read.
    if (image)
        opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return planes;
}

}  // namespace

// Encodes both fields into one buffer with a gap of 100 bytes between them, then cuts each field
// out and has the OpenJPEG tools judge it as a picture of its own. Lossy coding under a size limit
// is the reason for comparing by PSNR here.
TEST(Jpeg2000Encode, InterlacedFieldsDecodeInOpenJpegWithTheirComment)
{
    Context context(2);
    qemtest::TempDir folder;
    const int width = 1920, height = 1080;
    const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, 3);
    qemrender_jpeg2000_codestream_param p = j2ktest::Param(width, height, 12, 0);
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 1200000);
    int valid = 0;
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid), 1);
    const j2ktest::Encoded e = j2ktest::Encode(context.Get(), picture, width, height, p, 100);
    ASSERT_EQ(e.status, 1) << (context.Messages().empty() ? "" : context.Messages()[0]);
    // The four results are the total size, the sizes of the first and second field, and the gap.
    // The total includes the gap.
    EXPECT_EQ(e.out[0], e.out[1] + e.out[2] + 100);
    EXPECT_EQ(e.out[3], 100);
    // The rate limits of the frame are halved for each field.
    EXPECT_LE(e.out[1], 600000 * 102 / 100);
    // With 1200000 bytes for the frame each field may take 600000. The checks accept 480000 to
    // 612000: the upper bound leaves 2 percent of slack, and the lower one catches an encode that
    // wastes the budget.
    EXPECT_GE(e.out[1], 600000 * 80 / 100);
    // The gap has to be zeroed by the encode, not merely skipped.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(e.bytes[static_cast<std::size_t>(e.out[1] + i)], 0);

    for (int field = 0; field < 2; ++field) {
        // The second field starts behind the first field and the gap, at out[1] + 100.
        const auto begin = e.bytes.begin() + (field == 0 ? 0 : e.out[1] + 100);
        const std::vector<std::uint8_t> codestream(begin, begin + e.out[1 + field]);
        std::vector<std::vector<int>> planes;
        int w = 0, h = 0;
        ASSERT_TRUE(j2ktest::OpjDecode(folder.Path(), codestream, &planes, &w, &h));
        ASSERT_EQ(planes.size(), 3u);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height / 2);
        for (int c = 0; c < 3; ++c) {
            std::vector<double> ours, source;
            // Every seventh row is enough for the PSNR: rows 0 to 539 give 78 rows of 1920 samples
            // for each component.
            for (int y = 0; y < h; y += 7) {
                // Row y of a field is row 2 * y + field of the picture, so row 7 of the second
                // field is compared with picture row 15. A mix-up of the fields would show up as a
                // low PSNR. The shift by 4 brings the source to the 12 bits of the decoded planes.
                const std::vector<double> row = Row(picture, width, 3, 2 * y + field, c, 4);
                source.insert(source.end(), row.begin(), row.end());
                for (int x = 0; x < w; ++x)
                    ours.push_back(planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(y * w + x)]);
            }
            EXPECT_GT(j2ktest::Psnr(ours, source, 4095.0), 38.0) << "field " << field << " component " << c;
        }
        std::string dump;
        qemtest::WriteFile(folder.File("field.j2k"), std::string(codestream.begin(), codestream.end()));
        ASSERT_EQ(j2ktest::RunTool({"opj_dump", "-i", folder.File("field.j2k")}, &dump), 0);
        // Each field is a picture of 540 lines to the decoder, not a frame of 1080.
        EXPECT_NE(dump.find("x1=1920, y1=540"), std::string::npos) << dump;
        EXPECT_NE(dump.find("prg=0x4"), std::string::npos);  // CPRL
        // Six resolutions are five wavelet levels plus the lowest band.
        EXPECT_NE(dump.find("numresolutions=6"), std::string::npos);
    }
    // The comment marker segment sits in the main header, so the first 400 bytes are enough to
    // find it. No comment was set on the parameters, so this is the default text; a comment that
    // was set takes the place of the part before "using".
    const std::string text(e.bytes.begin(), e.bytes.begin() + 400);
    EXPECT_NE(text.find("Created with Moravent 6.0.0.0 using Kakadu-v7.5"), std::string::npos);
}

// Asks for profile 0x0401 and checks that it arrives in the codestream, that OpenJPEG still reads
// the result and that the decode entry point accepts it too.
TEST(Jpeg2000Encode, ImfProfileIsPatchedIntoRsiz)
{
    Context context;
    qemtest::TempDir folder;
    const int width = 1024, height = 576;
    const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, 3, 5);
    qemrender_jpeg2000_codestream_param p = j2ktest::Param(width, height, 0, 0, 0x0401);
    qemrender_jpeg2000_codestream_param_set_comment(&p, "IMF test frame");
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 150000);
    int valid = 0;
    ASSERT_EQ(qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid), 1);
    const j2ktest::Encoded e = j2ktest::Encode(context.Get(), picture, width, height, p);
    ASSERT_EQ(e.status, 1);
    // A progressive frame has no second field, so its size is zero.
    EXPECT_EQ(e.out[2], 0);
    // Rsiz follows SOC, the SIZ marker and the segment length, two bytes each, so it is at offsets
    // 6 and 7, high byte first.
    EXPECT_EQ(e.bytes[6], 0x04);
    EXPECT_EQ(e.bytes[7], 0x01);
    qemtest::WriteFile(folder.File("imf.j2k"), std::string(e.bytes.begin(), e.bytes.end()));
    std::string dump;
    ASSERT_EQ(j2ktest::RunTool({"opj_dump", "-i", folder.File("imf.j2k")}, &dump), 0);
    EXPECT_NE(dump.find("x1=1024, y1=576"), std::string::npos) << dump;
    std::vector<std::vector<int>> planes;
    int w = 0, h = 0;
    // Only success matters here; the picture quality is covered by the interlaced test.
    EXPECT_TRUE(j2ktest::OpjDecode(folder.Path(), e.bytes, &planes, &w, &h));
    const std::string text(e.bytes.begin(), e.bytes.begin() + 300);
    EXPECT_NE(text.find("IMF test frame using Kakadu-v7.5"), std::string::npos);

    // The decode work reads it from a copy: the caller's bytes keep Rsiz.
    std::vector<std::uint8_t> stored = e.bytes;
    Decoded d = Decode(context.Get(), stored, "p", 0, 0, 0, 0, static_cast<std::size_t>(width) * height * 6);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(stored, e.bytes);
}

// Two ways of giving the encode too few rows, caught at different stages: the first fails while
// compressing, the second when the buffer is measured against the rows it is said to hold.
TEST(Jpeg2000Encode, ShortSourceFails)
{
    Context context;
    const int width = 320, height = 240;
    const qemrender_jpeg2000_codestream_param p = Lossless(width, height, 0, 0);
    const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, 3);
    // The work's height names fewer rows than the codestream has.
    j2ktest::Encoded e = j2ktest::Encode(context.Get(), picture, width, height - 16, p);
    // The work is given 224 rows while the parameters describe 240, so the compression runs out of
    // rows before the codestream is complete.
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(context.Logged("QemRenderJpegKakaduEncode::RenderSlice - JP2000 compression failed\n"));
    // A source buffer shorter than the rows it names is refused before
    // any sample is read.
    std::vector<std::uint16_t> shortPicture(picture.begin(), picture.begin() + picture.size() / 2);
    // Half of the 230400 samples make 230400 bytes, while 240 rows of 320 pixels need 460800.
    e = j2ktest::Encode(context.Get(), shortPicture, width, height, p);
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(context.Logged("does not hold"));
}

// Round trips through encode and decode. Being lossless, they show any sample that lands in the
// wrong component, column or line as a difference.
TEST(Jpeg2000Decode, FieldsAnd422Layout)
{
    Context context(1);
    const int width = 320, height = 240;
    struct Case {
        const char* name;
        int interlaced, subsampling;
        const char* mode;
    } cases[] = {
        {"progressive 4:4:4", 0, 0, "p"},
        {"progressive 4:2:2", 0, 1, "p"},
        {"fields 12", 12, 0, "i12"},
        {"fields 21, 4:2:2", 21, 1, "i21"},
    };
    for (const Case& c : cases) {
        // A 4:2:2 pixel holds its luma and one of the two chroma samples, hence two samples per
        // pixel instead of three.
        const int spp = c.subsampling ? 2 : 3;
        const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, spp, 3);
        const j2ktest::Encoded e = j2ktest::Encode(context.Get(), picture, width, height,
                                                   Lossless(width, height, c.interlaced, c.subsampling), 12);
        ASSERT_EQ(e.status, 1) << c.name;
        // The decode has to be told the field sizes and the gap the encode used, because it
        // locates the second field from them. A progressive codestream has no second field and
        // therefore no gap.
        const int f0 = e.out[1], f1 = e.out[2], gap = c.interlaced ? 12 : 0;
        // The destination is exactly as large as the picture: 460800 bytes for 4:4:4 and 307200
        // for 4:2:2. This also shows that an exact fit is accepted.
        const Decoded d = Decode(context.Get(), e.bytes, c.mode, 0, f0, f1, gap, picture.size() * 2);
        ASSERT_EQ(d.status, 1) << c.name;
        EXPECT_EQ(d.size, static_cast<int>(picture.size() * 2)) << c.name;
        // Lossless: the 12 bits come back, Cb Y Cr Y for 4:2:2 and the
        // fields on the lines they came from.
        EXPECT_EQ(d.samples, picture) << c.name;
    }

    // Decoding fields 21 as 12 swaps the lines of the two fields.
    const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, 3, 9);
    // The gap is left out here, and the decode below is accordingly given 0.
    const j2ktest::Encoded e = j2ktest::Encode(context.Get(), picture, width, height, Lossless(width, height, 21, 0));
    const Decoded d = Decode(context.Get(), e.bytes, "i12", 0, e.out[1], e.out[2], 0, picture.size() * 2);
    ASSERT_EQ(d.status, 1);
    for (int y = 0; y < height; y += 2)
        ASSERT_EQ(std::memcmp(&d.samples[static_cast<std::size_t>(y) * width * 3],
                              &picture[static_cast<std::size_t>(y + 1) * width * 3], static_cast<std::size_t>(width) * 6),
                  0);
}

// The first half checks how the number of discarded levels is limited and what size results; the
// second half checks that inputs which cannot be decoded end with status 0 and a message, not with
// an exception reaching the caller.
TEST(Jpeg2000Decode, DiscardLevelsAndBadInput)
{
    Context context;
    const int width = 320, height = 240;
    const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, 3);
    const j2ktest::Encoded e = j2ktest::Encode(context.Get(), picture, width, height, Lossless(width, height, 0, 0));
    ASSERT_EQ(e.status, 1);
    struct Case {
        // Levels to drop, each halving both dimensions. Negative values count as 0, and 9 gives
        // the same size as 5, the most this codestream can drop.
        int discard;
        // Expected bytes at 6 per pixel. Dimensions round up: with 5 levels 320 / 32 is 10, while
        // 240 / 32 = 7.5 becomes 8 rows.
        int size;
    } cases[] = {{0, 320 * 240 * 6}, {-3, 320 * 240 * 6}, {2, 80 * 60 * 6}, {5, 10 * 8 * 6}, {9, 10 * 8 * 6}};
    for (const Case& c : cases) {
        const Decoded d = Decode(context.Get(), e.bytes, "p", c.discard, 0, 0, 0, picture.size() * 2);
        EXPECT_EQ(d.status, 1) << c.discard;
        EXPECT_EQ(d.size, c.size) << c.discard;
    }
    // Too small a destination, garbage, and fields past the source.
    Decoded d = Decode(context.Get(), e.bytes, "p", 0, 0, 0, 0, picture.size());
    // The destination offered 230400 bytes and the frame needs 460800.
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(context.Logged("KakaduDecoder::Decode - lineoffset*height > destsize\n"));
    // Without a single 0xff byte there is no marker in it, not even SOC, so the kit gives up on
    // the header.
    const std::vector<std::uint8_t> garbage(600, 0x4f);
    d = Decode(context.Get(), garbage, "p", 0, 0, 0, 0, 1000);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(context.Logged("KakaduDecoder::Decode - Outch! - chaught an exception from Kakadu\n"));
    // The first field already claims the whole source, so the 10 bytes of the second would lie
    // past its end.
    d = Decode(context.Get(), e.bytes, "i12", 0, static_cast<int>(e.bytes.size()), 10, 0, picture.size() * 2);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(context.Logged("do not fit the source"));
}

// Decodes foreign codestreams and compares with what OpenJPEG makes of the same bytes, not with
// the source picture. The encoders may therefore be lossy without disturbing the comparison.
TEST(Jpeg2000Decode, CodestreamsOfLibavcodecDecodeToOpenJpegValues)
{
    Context context;
    const int width = 176, height = 144;
    struct Case {
        const char* encoder;
        AVPixelFormat format;
    } cases[] = {{"jpeg2000", AV_PIX_FMT_YUV444P}, {"jpeg2000", AV_PIX_FMT_YUV422P},
                 {"libopenjpeg", AV_PIX_FMT_YUV444P}, {"libopenjpeg", AV_PIX_FMT_YUV422P}};
    for (const Case& c : cases) {
        const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
        if (!codec) {
            // A missing encoder counts as a failure but lets the remaining cases run.
            ADD_FAILURE() << c.encoder << " missing";
            continue;
        }
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = c.format;
        // An encoder can't be opened without a time base, even for a single picture.
        ctx->time_base = {1, 25};
        ASSERT_GE(avcodec_open2(ctx, codec, nullptr), 0) << c.encoder;
        AVFrame* frame = av_frame_alloc();
        // Format and dimensions have to be set first, as av_frame_get_buffer sizes the planes from
        // them.
        frame->format = c.format;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        for (int plane = 0; plane < 3; ++plane) {
            // In 4:2:2 the chroma planes are half as wide, 88 columns, but keep all 144 rows.
            const int pw = (plane > 0 && c.format == AV_PIX_FMT_YUV422P) ? width / 2 : width;
            // A ramp with a checkerboard of 8 x 8 blocks on top, wrapped to 8 bits, and a
            // different offset for each plane so that swapped planes differ. At x = 8, y = 0 in
            // plane 1 it gives 24 + 40 + 60 = 124. Rows are addressed by linesize, which may
            // exceed the width because of alignment.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < pw; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] =
                        static_cast<std::uint8_t>((x * 3 + y * 2 + plane * 40 + ((x / 8 + y / 8) % 2) * 60) & 0xff);
        }
        AVPacket* packet = av_packet_alloc();
        ASSERT_EQ(avcodec_send_frame(ctx, frame), 0);
        // The null frame starts draining, so an encoder that holds pictures back still delivers
        // its packet.
        avcodec_send_frame(ctx, nullptr);
        ASSERT_EQ(avcodec_receive_packet(ctx, packet), 0);
        // Copied because the packet's data goes away with the packet below.
        std::vector<std::uint8_t> bytes(packet->data, packet->data + packet->size);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        // libopenjpeg may wrap the codestream in a JP2 file: find SOC SIZ.
        for (std::size_t i = 0; i + 4 < bytes.size(); ++i)
            if (bytes[i] == 0xff && bytes[i + 1] == 0x4f && bytes[i + 2] == 0xff && bytes[i + 3] == 0x51) {
                // Whatever precedes SOC is dropped. The loop must end here, since erasing shifts
                // the bytes it was indexing. For a bare codestream i is 0 and nothing is removed.
                bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }

        const std::vector<std::vector<int>> planes = OpenJpegPlanes(bytes);
        ASSERT_EQ(planes.size(), 3u) << c.encoder;
        const int w = width;
        const bool is422 = c.format == AV_PIX_FMT_YUV422P;
        const int spp = is422 ? 2 : 3;
        // Room for three samples per pixel, 152064 bytes. A 4:2:2 picture uses only 101376 of
        // them, so the size checked below shows the layout that was chosen.
        const Decoded d = Decode(context.Get(), bytes, "p", 0, 0, 0, 0, static_cast<std::size_t>(width) * height * 6);
        ASSERT_EQ(d.status, 1) << c.encoder;
        EXPECT_EQ(d.size, width * height * spp * 2);
        // Differences are counted and reported once for each case instead of once for each sample.
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * spp;
                if (is422) {
                    // The first sample of a pixel is chroma and the second luma. Even columns
                    // carry Cb from plane 1, odd ones Cr from plane 2, and both columns of a pair
                    // read the same chroma column: x = 4 and x = 5 both use x / 2 = 2.
                    const int chroma = (x & 1) ? 2 : 1;
                    // The 8-bit values are expected in the high byte of the 16-bit samples: 124 is
                    // stored as 31744.
                    mismatches += d.samples[at + 1] != (planes[0][static_cast<std::size_t>(y * w + x)] << 8);
                    mismatches += d.samples[at] != (planes[static_cast<std::size_t>(chroma)][static_cast<std::size_t>(y * (w / 2) + x / 2)] << 8);
                } else {
                    for (int comp = 0; comp < 3; ++comp)
                        mismatches += d.samples[at + comp] != (planes[static_cast<std::size_t>(comp)][static_cast<std::size_t>(y * w + x)] << 8);
                }
            }
        EXPECT_EQ(mismatches, 0) << c.encoder << " " << (is422 ? "4:2:2" : "4:4:4");
    }
}

// A raw frame comes either as one codestream of four components or as a container of overlapping
// strips. The mosaic from the single codestream is checked first and then serves as the reference
// from which the strips are cut.
TEST(Jpeg2000RawCamera, SingleCodestreamAndStripContainers)
{
    Context context;
    const int cw = 40, ch = 24;  // components; the mosaic is twice as large
    const std::vector<std::uint16_t> samples = j2ktest::Picture(cw, ch, 4, 11);
    const std::vector<std::uint8_t> single = KitCodestream(samples, cw, ch, 4);
    // Runs one raw decode to its end and returns the status. It starts at -1, which is neither
    // success nor failure, so a result that was not filled in shows. The capacity handed over is
    // the mosaic's size in bytes.
    auto run = [&](const std::vector<std::uint8_t>& source, std::vector<std::uint16_t>& mosaic, int restore,
                   int square, int* size) {
        qemrender_jpeg2000_red_decode_record record;
        std::memset(&record, 0, sizeof record);
        record.green_restore = restore;
        record.square = square;
        int status = -1;
        qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_red_decode(
            context.Get(), mosaic.data(), static_cast<int>(mosaic.size() * 2), source.data(),
            static_cast<int>(source.size()), &record, nullptr);
        qemrender_jpeg2000_kakadu_red_decode_ready(context.Get(), work, size, &status);
        return status;
    };
    std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(4 * cw * ch));
    int size = 0;
    ASSERT_EQ(run(single, mosaic, 0, 0, &size), 1);
    // 80 columns by 48 rows of 2 bytes, 7680 in all.
    EXPECT_EQ(size, 2 * 2 * cw * 2 * ch);
    // Component 0 at even rows and columns, 2 beside it, 1 and 3 below.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * cw + x) * 4;
            // Index of the top left sample of a 2 x 2 cell. For x = 3, y = 1 it is 2 * 80 + 6 =
            // 166, so component 0 is at 166, 2 at 167, 1 at 246 and 3 at 247.
            const std::size_t m = static_cast<std::size_t>(2 * y) * 2 * cw + 2 * x;
            ASSERT_EQ(mosaic[m], samples[at + 0]);
            ASSERT_EQ(mosaic[m + 1], samples[at + 2]);
            ASSERT_EQ(mosaic[m + 2 * cw], samples[at + 1]);
            ASSERT_EQ(mosaic[m + 2 * cw + 1], samples[at + 3]);
        }
    // Kept apart because the mosaic buffer serves again as the destination of the refused decodes
    // below.
    const std::vector<std::uint16_t> plain = mosaic;

    // The SIZ segment's sizes at the given offsets set to 2^31 - 16.
    const auto widened = [](std::vector<std::uint8_t> bytes, std::initializer_list<std::size_t> offsets) {
        for (const std::size_t at : offsets) {
            // Stores 0x7ffffff0 with the high byte first, the byte order of codestream fields. In
            // the SIZ segment, Xsiz is at offset 8, Ysiz at 12, XTsiz at 24 and YTsiz at 28.
            // Growing the tile with the image keeps it a single tile.
            bytes[at] = 0x7f;
            bytes[at + 1] = bytes[at + 2] = 0xff;
            bytes[at + 3] = 0xf0;
        }
        return bytes;
    };
    // A codestream whose image and tile are 2^31 - 16 samples wide (Xsiz
    // and XTsiz) is refused for the destination's size; the mosaic it would
    // need, twice as wide, is counted without overflow. As tall as it is
    // wide (Ysiz and YTsiz too), the bytes of the frame it declares do not
    // fit 64 bits, and it is refused the same way.
    for (const std::vector<std::uint8_t>& large : {widened(single, {8, 24}), widened(single, {8, 12, 24, 28})}) {
        EXPECT_EQ(run(large, mosaic, 1, 1, &size), 0);
        // The size needed doesn't fit an int and is reported as the largest one. The wide frame
        // alone asks for 4294967264 columns * 48 rows * 2 bytes, about 412 GB.
        EXPECT_EQ(size, 0x7fffffff);
    }

    // Two strips with margins: the left strip carries columns 0-39 of the
    // mosaic with 4 columns to its right, the right strip columns 40-79
    // with 4 columns to its left; both 2 rows above and below.
    const int W = 2 * cw, H = 2 * ch - 4;
    // Cuts columns of the reference mosaic back into four components and encodes them. Both
    // arguments must be even: an odd first column would shift the 2 x 2 cells and put samples into
    // the wrong components.
    auto strip = [&](int firstColumn, int columns) {
        std::vector<std::uint16_t> s(static_cast<std::size_t>(columns / 2) * (ch) * 4);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < columns / 2; ++x)
                for (int k = 0; k < 4; ++k) {
                    // The inverse of the layout checked above: components 1 and 3 come from the
                    // lower row of a cell, 2 and 3 from its right column. In the right strip, x =
                    // 1, y = 0, k = 2 reads row 0, column 36 + 2 + 1 = 39.
                    const int my = 2 * y + (k == 1 || k == 3);
                    const int mx = firstColumn + 2 * x + (k == 2 || k == 3);
                    s[(static_cast<std::size_t>(y) * (columns / 2) + x) * 4 + k] = plain[static_cast<std::size_t>(my) * W + mx];
                }
        return KitCodestream(s, columns / 2, ch, 4);
    };
    const std::vector<std::uint8_t> left = strip(0, 44), right = strip(36, 44);
    // Builds a container: a 6-byte header with the count, width and height, a 10-byte descriptor
    // for each strip, then the strip data in descriptor order. Numbers of more than one byte have
    // the high byte first. The count and the size of the second strip are parameters so that the
    // failure cases can misstate them.
    auto container = [&](int count, std::uint32_t secondSize) {
        std::vector<std::uint8_t> c = {static_cast<std::uint8_t>(count), 0, static_cast<std::uint8_t>(W >> 8),
                                       static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(H >> 8),
                                       static_cast<std::uint8_t>(H)};
        const std::uint32_t sizes[2] = {static_cast<std::uint32_t>(right.size()), secondSize};
        // Descriptors in reverse order of x: the work sorts them.
        const int xs[2] = {36, 0}, ls[2] = {4, 0}, rs[2] = {0, 4};
        for (int k = 0; k < count; ++k) {
            // Counts above 2 repeat the two descriptors, while the data that follows stays that of
            // two strips.
            const int i = k % 2;
            // One descriptor: the column where the strip starts, margin included, its size in
            // bytes, then the margins above, below, left and right. The right strip starts at 36
            // with 4 columns to its left, so its first kept column is 40, right after the last one
            // kept from the left strip.
            c.insert(c.end(), {static_cast<std::uint8_t>(xs[i] >> 8), static_cast<std::uint8_t>(xs[i]),
                               static_cast<std::uint8_t>(sizes[i] >> 24), static_cast<std::uint8_t>(sizes[i] >> 16),
                               static_cast<std::uint8_t>(sizes[i] >> 8), static_cast<std::uint8_t>(sizes[i]), 2, 2,
                               static_cast<std::uint8_t>(ls[i]), static_cast<std::uint8_t>(rs[i])});
        }
        c.insert(c.end(), right.begin(), right.end());
        c.insert(c.end(), left.begin(), left.end());
        return c;
    };
    std::vector<std::uint16_t> stitched(static_cast<std::size_t>(W) * H);
    ASSERT_EQ(run(container(2, static_cast<std::uint32_t>(left.size())), stitched, 0, 0, &size), 1);
    EXPECT_EQ(size, 2 * W * H);
    // Removing the 2 margin rows makes row y of the result row y + 2 of the reference. A seam
    // error would show at columns 39 and 40.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(stitched[static_cast<std::size_t>(y) * W + x], plain[static_cast<std::size_t>(y + 2) * W + x])
                << x << "," << y;
    // Post-processing runs over the stitched mosaic.
    std::vector<std::uint16_t> processed(stitched.size());
    ASSERT_EQ(run(container(2, static_cast<std::uint32_t>(left.size())), processed, 1, 1, &size), 1);
    // The expected values take the same two steps in the order the work applies them: the green
    // restore first, then the square. Both change the samples, so the order affects the result.
    std::vector<std::uint16_t> expected = stitched;
    QemRenderJpegGreenRestore(expected.data(), W, H);
    QemRenderJpegSquare(expected.data(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(processed, expected);

    // Containers the work refuses, without a message.
    const std::size_t messages = context.Messages().size();
    EXPECT_EQ(run(container(4, static_cast<std::uint32_t>(left.size())), stitched, 0, 0, &size), 0);
    // The left strip's data is the last in the container, so one byte more reaches past the end.
    EXPECT_EQ(run(container(2, static_cast<std::uint32_t>(left.size()) + 1), stitched, 0, 0, &size), 0);
    const std::vector<std::uint8_t> whole = container(2, 9);
    // The header and two descriptors take 6 + 2 * 10 = 26 bytes. Cut at 30, only 4 bytes of strip
    // data remain.
    EXPECT_EQ(run(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 30), stitched, 0, 0, &size), 0);
    EXPECT_EQ(context.Messages().size(), messages);
}

TEST(Jpeg2000RawCamera, GreenRestoreAndSquare)
{
    // Worked values: the green site (0, 1) of a 2 x 3 mosaic, its up
    // neighbour mirrored to row 1.
    std::uint16_t m[6] = {40000, 30000, 50000, 10000, 20000, 60000};
    QemRenderJpegGreenRestore(m, 3, 2);
    // a = (20000 + 20000 + 40000 + 50000) / 4 = 32500; 60000 + 32500 - 65536
    EXPECT_EQ(m[1], 26964);
    // Site (1, 0): a = (40000 + 40000 + 20000 + 20000) / 4; 20000 + 30000
    // - 65536 is negative and keeps its low 16 bits.
    EXPECT_EQ(m[3], static_cast<std::uint16_t>(20000 + 30000 - 65536));
    // The site (0, 0) is not green and keeps its value.
    EXPECT_EQ(m[0], 40000);

    // One row, one column: the mirrored neighbours stay inside.
    for (const auto& shape : {std::pair<int, int>(1, 9), std::pair<int, int>(9, 1), std::pair<int, int>(1, 1)}) {
        const int w = shape.first, h = shape.second;
        // The buffer is exactly as large as the samples. There are no expected values in this
        // loop; it is about which addresses the two functions touch when a dimension is 1.
        qemrendertest::GuardedBuffer buffer(static_cast<std::size_t>(w) * h * 2);
        auto* p = reinterpret_cast<std::uint16_t*>(buffer.Data());
        for (int i = 0; i < w * h; ++i)
            p[i] = static_cast<std::uint16_t>(30000 + i * 1000);
        QemRenderJpegGreenRestore(p, w, h);
        QemRenderJpegSquare(p, static_cast<std::int64_t>(w) * h);
    }
    std::uint16_t s[3] = {65535, 256, 0};
    QemRenderJpegSquare(s, 3);
    // The square keeps the high 16 bits of the product: 65535 * 65535 = 4294836225, divided by
    // 65536, gives 65534, and 256 * 256 gives 1. The first product exceeds a signed 32-bit
    // integer, so it has to be formed unsigned or wider.
    EXPECT_EQ(s[0], 65534);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[2], 0);
}

// The copy moves the codestream bytes as they are and only changes the gap between the fields, so
// the source needs no valid codestream. Its bytes run from 1 to 100, so each value tells the
// position it came from.
TEST(Jpeg2000Transcode, CopiesFieldsWithTheirGap)
{
    Context context;
    std::vector<std::uint8_t> source(100);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i + 1);
    // Runs one copy and returns the status with the destination. The fill 0xee is 238, a value the
    // source doesn't contain, so bytes left alone can be told from copied ones.
    auto run = [&](int interlaced, int f0, int f1, int gap, int outGap, std::size_t capacity, int out[4]) {
        qemrender_jpeg2000_transcode_record r;
        std::memset(&r, 0, sizeof r);
        r.param.interlaced = interlaced;
        r.field0_size = f0;
        r.field1_size = f1;
        r.field_gap = gap;
        r.out_field_gap = outGap;
        std::vector<std::uint8_t> destination(capacity, 0xee);
        int status = -1;
        qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_transcode(
            context.Get(), destination.data(), static_cast<int>(capacity), source.data(),
            static_cast<int>(source.size()), 0, 0, &r, nullptr);
        qemrender_jpeg2000_kakadu_transcode_ready(context.Get(), work, out, &status);
        return std::make_pair(status, destination);
    };
    int out[4];
    auto result = run(12, 30, 40, 10, 6, 80, out);
    ASSERT_EQ(result.first, 1);
    // 30 + 6 + 40: the total counts the new gap of 6, not the 10 bytes between the fields in the
    // source.
    EXPECT_EQ(out[0], 76);
    EXPECT_EQ(out[1], 30);
    EXPECT_EQ(out[2], 40);
    EXPECT_EQ(out[3], 6);
    EXPECT_EQ(result.second[29], 30);
    // The new gap is filled with zeros.
    EXPECT_EQ(result.second[30], 0);
    EXPECT_EQ(result.second[36], 41);  // the second field after the stored gap
    EXPECT_EQ(result.second[76], 0xee);
    // Without interlacing the field sizes are not consulted; the whole source is copied and the
    // first field's size is reported as 0.
    result = run(0, 0, 0, 0, 0, 100, out);
    EXPECT_EQ(result.first, 1);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(result.second, source);

    // In order: fields of 60 + 50 = 110 bytes in a source of 100; 30 + 40 + 40 = 110 bytes for a
    // destination of 100; 100 bytes for 99; fields without any bytes; and a negative field size.
    // The last pair adds up to 10, yet it is refused as well, so a positive sum alone is not
    // enough.
    struct Case {
        int interlaced, f0, f1, gap, outGap;
        std::size_t capacity;
        const char* message;
    } failures[] = {
        {12, 60, 50, 0, 0, 200, "holds no 110"},
        {12, 30, 40, 10, 40, 100, "mDestsize < destsize"},
        {0, 0, 0, 0, 0, 99, "mDestsize < destsize"},
        {12, 0, 0, 0, 0, 99, "destsize <= 0"},
        {12, -30, 40, 10, 0, 99, "destsize <= 0"},
    };
    for (const Case& c : failures) {
        result = run(c.interlaced, c.f0, c.f1, c.gap, c.outGap, c.capacity, out);
        EXPECT_EQ(result.first, 0) << c.message;
        EXPECT_TRUE(context.Logged(c.message)) << c.message;
        // A refused copy must leave the destination untouched, so the checks have to come before
        // the first write.
        EXPECT_EQ(result.second, std::vector<std::uint8_t>(c.capacity, 0xee)) << c.message;
    }
}

namespace {

// Holds the only worker until the test opens its gate.
class GateWork : public QemRenderWorkSlice {
public:
    // The gate is borrowed and has to outlive the work.
    GateWork(QemRenderContext* context, qemos::ManualResetEvent* gate) : QemRenderWorkSlice(context, 1), mGate(gate)
    {
        Split();
    }
    void RenderSlice(int, int) override
    {
        // Set before waiting, so that a test which sees it knows the worker is occupied.
        started = true;
        mGate->Wait();
    }
    // Written by the worker while the test thread polls it, hence atomic.
    std::atomic<bool> started{false};

private:
    qemos::ManualResetEvent* mGate;
};

}  // namespace

// First without workers, where creation does everything, then with a single worker that is kept
// busy, which makes the pending state last long enough to be observed.
TEST(Jpeg2000EntryPoints, ReadyBlocksAndJobReadyDoesNot)
{
    const std::vector<std::uint8_t> source(64, 1);
    qemrender_jpeg2000_transcode_record r;
    std::memset(&r, 0, sizeof r);
    std::vector<std::uint8_t> destination(64);
    {
        // Without workers the work has run when create returns.
        Context inline0(0);
        qemos::ManualResetEvent done;
        qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_transcode(
            inline0.Get(), destination.data(), 64, source.data(), 64, 0, 0, &r, &done);
        ASSERT_NE(work, nullptr);
        // Asking whether the job is ready doesn't collect it; the ready call below still has to.
        EXPECT_EQ(qemrender_jpeg2000_job_ready(inline0.Get(), work), 1);
        EXPECT_TRUE(done.IsSet());
        int out[4], status = 0;
        EXPECT_EQ(qemrender_jpeg2000_kakadu_transcode_ready(inline0.Get(), work, out, &status), 1);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out[0], 64);
    }
    Context context(1);
    // Declared before the blocker, so it is destroyed after it.
    qemos::ManualResetEvent gate;
    GateWork blocker(context.Get(), &gate);
    blocker.Queue(1);
    // Without this wait the worker could take the copy first, and the checks for a pending job
    // would depend on timing.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return blocker.started.load(); }));
    // Starts out set, so finding it clear after the call shows that creating the work resets the
    // event.
    qemos::ManualResetEvent done(true);
    r.key = 1;
    qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_transcode(
        context.Get(), destination.data(), 64, source.data(), 64, 0, 0, &r, &done);
    ASSERT_NE(work, nullptr);
    EXPECT_FALSE(done.IsSet());
    EXPECT_EQ(qemrender_jpeg2000_job_ready(context.Get(), work), 0);
    std::atomic<int> status{-1};
    // The blocking call needs a thread of its own, because this one has to open the gate that lets
    // it return.
    std::thread collector([&] {
        int out[4], s = 0;
        qemrender_jpeg2000_kakadu_transcode_ready(context.Get(), work, out, &s);
        status = s;
    });
    // Waits until the collector is really blocked inside the context. Only then does the status of
    // -1 below show that the call waits, not that the thread hasn't got there yet.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return context.Get()->WaiterCount() == 1; }));
    EXPECT_EQ(status.load(), -1);
    // Frees the worker, which can then run the copy and wake the collector.
    gate.Set();
    collector.join();
    EXPECT_EQ(status.load(), 1);
    // The event is set once the work is done, whichever way it is collected.
    EXPECT_TRUE(done.IsSet());
    blocker.Execute();
}

// Four encodes, four good decodes and four failing ones are queued before the first is collected.
// A failure in one work must not spill into the result of another.
TEST(Jpeg2000EntryPoints, WorksRunSideBySide)
{
    // Encodes, decodes and failing decodes at once on four workers: the
    // kit's message handlers are shared by all of them.
    Context context(4);
    const int width = 256, height = 144;
    const std::vector<std::uint16_t> picture = j2ktest::Picture(width, height, 3, 2);
    const j2ktest::Encoded reference = j2ktest::Encode(context.Get(), picture, width, height, Lossless(width, height, 0, 0));
    ASSERT_EQ(reference.status, 1);
    // The first 200 bytes of a good codestream: a start that looks right but lacks the picture.
    const std::vector<std::uint8_t> garbage(reference.bytes.begin(), reference.bytes.begin() + 200);
    // Holds all that a work may use until it is collected: its destination and its record. Only
    // one of the two records is filled, according to the encode flag.
    struct Job {
        qemrender_jpeg2000_work* work = nullptr;
        bool encode = false;
        bool expected = true;
        std::vector<std::uint8_t> out;
        qemrender_jpeg2000_encode_record encodeRecord;
        qemrender_jpeg2000_decode_record decodeRecord;
    };
    // Sized once and not grown afterwards, so the addresses of the records and buffers given to
    // the works stay valid.
    std::vector<Job> jobs(12);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& j = jobs[i];
        // 221184 bytes of picture plus 65536 to spare, so the same buffer suits an encode or a
        // decode.
        j.out.assign(picture.size() * 2 + 65536, 0);
        j.encode = i % 3 == 0;
        if (j.encode) {
            std::memset(&j.encodeRecord, 0, sizeof j.encodeRecord);
            j.encodeRecord.param = Lossless(width, height, 0, 0);
            j.work = qemrender_jpeg2000_kakadu_encode(context.Get(), j.out.data(), static_cast<int>(j.out.size()),
                                                      picture.data(), static_cast<int>(picture.size() * 2), width,
                                                      height, &j.encodeRecord, nullptr);
        } else {
            std::memset(&j.decodeRecord, 0, sizeof j.decodeRecord);
            std::strcpy(j.decodeRecord.mode, "p");
            // Binds to one of two vectors that live until the end of the test, so the source
            // pointer stays valid while the work runs.
            const std::vector<std::uint8_t>& source = i % 3 == 1 ? reference.bytes : garbage;
            j.expected = i % 3 == 1;
            j.work = qemrender_jpeg2000_kakadu_decode(context.Get(), j.out.data(), static_cast<int>(j.out.size()),
                                                      source.data(), static_cast<int>(source.size()),
                                                      &j.decodeRecord, nullptr);
        }
        ASSERT_NE(j.work, nullptr);
    }
    for (Job& j : jobs) {
        // The encode fills all four values, the decode only the first, its size.
        int out[4] = {}, status = -1;
        if (j.encode) {
            qemrender_jpeg2000_kakadu_encode_ready(context.Get(), j.work, out, &status);
            EXPECT_EQ(status, 1);
            // Compared byte for byte with the encode that ran alone, so running side by side must
            // not change the codestream.
            EXPECT_EQ(std::vector<std::uint8_t>(j.out.begin(), j.out.begin() + out[0]), reference.bytes);
        } else {
            qemrender_jpeg2000_kakadu_decode_ready(context.Get(), j.work, out, &status);
            EXPECT_EQ(status, j.expected ? 1 : 0);
            if (j.expected) {
                EXPECT_EQ(std::memcmp(j.out.data(), picture.data(), picture.size() * 2), 0);
            }
        }
    }
}
