// Pre-processing for the boards' hardware decoder: one single-component
// codestream per component behind the "QEM" table, code-blocks copied (and
// in the 0x1002 class duplicated beside themselves) without decoding.
#include "platform/sdk/kakadu/kdu_codestream.h"
#include "render/QemRenderJpegKakadu.h"
#include "render/tests/Jpeg2000Support.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstring>

using j2ktest::Context;

namespace {

// The table stores numbers with the highest byte first. Each byte is widened to unsigned before
// the shift, since a first byte of 0x80 or more shifted by 24 would not fit a signed int. The
// bytes 00 00 09 80 give 0x980.
std::uint32_t Get32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

int Get16(const std::uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

// Output of one run: out[0] is the total length, out[1] and out[2] the lengths of the two fields.
// The buffer keeps its full allocated size, so a reader must go by these lengths and not by
// bytes.size().
struct Prepared {
    int status = 0;
    int out[4] = {};
    std::vector<std::uint8_t> bytes;
};

Prepared Preproc(QemRenderContext* context, const std::vector<std::uint8_t>& source, const char* mode, int f0 = 0,
                 int f1 = 0, int gap = 0)
{
    qemrender_jpeg2000_preproc_record record;
    std::memset(&record, 0, sizeof record);
    // Copies at most one byte less than the array holds; the zeroing above then supplies the
    // terminator even for a mode that fills it.
    std::strncpy(record.mode, mode, sizeof record.mode - 1);
    record.field0_size = f0;
    record.field1_size = f1;
    record.field_gap = gap;
    Prepared p;
    // Room for three times the source plus 64 KiB, because duplicated chroma makes the output
    // larger than the input. The 0xcd fill lets the refusal test see whether anything was written.
    p.bytes.assign(source.size() * 3 + 65536, 0xcd);
    // The first call starts the work and the second one collects its lengths and status. Buffer,
    // source and record all stay alive and in place until then, so p.bytes must not be resized
    // between the two calls.
    qemrender_jpeg2000_work* work =
        qemrender_jpeg2000_kakadu_preproc(context, p.bytes.data(), static_cast<int>(p.bytes.size()), source.data(),
                                          static_cast<int>(source.size()), 0, 0, &record, nullptr);
    qemrender_jpeg2000_kakadu_preproc_ready(context, work, p.out, &p.status);
    return p;
}

struct Entry {
    std::uint32_t mode, length;
    int width, height, guard;
    std::vector<std::uint8_t> codestream;
};

// A field starts with a 16-byte header whose fourth byte is the component count, then come 16
// bytes per component, then the codestreams back to back. With three components the first one
// starts at 16 + 3 * 16 = 64. Use it just on output with status 1, because the stored lengths
// decide how much is copied.
std::vector<Entry> Entries(const std::uint8_t* field)
{
    std::vector<Entry> entries;
    const int n = field[3];
    std::size_t offset = 16 + 16 * static_cast<std::size_t>(n);
    for (int c = 0; c < n; ++c) {
        const std::uint8_t* e = field + 16 + 16 * c;
        // Row layout: mode in bytes 0 to 3, length in 4 to 7, width in 8 and 9, height in 10 and
        // 11, guard bits in 12.
        Entry entry{Get32(e), Get32(e + 4), Get16(e + 8), Get16(e + 10), e[12], {}};
        entry.codestream.assign(field + offset, field + offset + entry.length);
        offset += entry.length;
        entries.push_back(entry);
    }
    return entries;
}

// Decodes with a second library, so the result does not rest on the code that made the stream. On
// failure the plane is empty and width is left as it was, which is why callers set it to 0 first.
std::vector<int> OpenJpegPlane(const std::vector<std::uint8_t>& bytes, int component, int* width)
{
    struct Memory {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos;
    } m{&bytes, 0};
    // The stream keeps a pointer to the local m, which must outlive the stream; it does, as the
    // stream is destroyed before the return.
    std::vector<int> plane;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(stream, &m, nullptr);
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
        auto* mm = static_cast<Memory*>(user);
        // OpenJPEG expects -1, cast to its unsigned size type, as the end of the data; a return of
        // 0 would not say so.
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
    // The order matters: the header creates the image, decoding fills it, and the component index
    // is checked before it is used below.
    if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
        static_cast<OPJ_UINT32>(component) < image->numcomps) {
        const opj_image_comp_t& comp = image->comps[component];
        // The samples belong to the image, so they are copied before it is destroyed. Width and
        // height are the component's own, 960 wide for the 4:2:2 chroma of a 1920 frame.
        plane.assign(comp.data, comp.data + comp.w * comp.h);
        *width = static_cast<int>(comp.w);
    }
    // The image can exist even when decoding failed, and is still null when the header could not
    // be read.
    if (image)
        opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return plane;
}

// Reads the flag through Kakadu from the codestream's own header, independent of the mode stored
// in the table.
bool UsesPrecincts(const std::vector<std::uint8_t>& codestream)
{
    struct Source : kdu_compressed_source {
        const std::vector<std::uint8_t>& b;
        std::size_t pos = 0;
        explicit Source(const std::vector<std::uint8_t>& bytes) : b(bytes) {}
        int read(kdu_byte* out, int n) override
        {
            // Hands out at most what is left; at the end this gives 0 bytes, which tells Kakadu
            // that the source is exhausted.
            const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), b.size() - pos);
            std::memcpy(out, b.data() + pos, k);
            pos += k;
            return static_cast<int>(k);
        }
    } source(codestream);
    kdu_codestream cs;
    cs.create(&source);
    bool precincts = false;
    cs.access_siz()->get("Cuse_precincts", 0, 0, precincts);
    // The handle does not release the codestream by itself, and this has to happen while the
    // source it reads from still exists.
    cs.destroy();
    return precincts;
}

std::vector<std::uint8_t> Encode(QemRenderContext* context, int width, int height, int subsampling, int interlaced = 0,
                                 int* f0 = nullptr, int* f1 = nullptr, int xtiles = 1)
{
    qemrender_jpeg2000_codestream_param p = j2ktest::Param(width, height, interlaced, subsampling);
    // Half a byte per pixel: 640 x 360 gives 115200 bytes and 1920 x 1080 gives 1036800.
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, width * height / 2);
    qemrender_jpeg2000_codestream_param_set_xtiles(&p, xtiles);
    int valid = 0;
    // Comes after the last setter, since a later change would drop the valid mark.
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    EXPECT_EQ(valid, 1);
    const j2ktest::Encoded e =
        j2ktest::Encode(context, j2ktest::Picture(width, height, subsampling ? 2 : 3, 4), width, height, p);
    EXPECT_EQ(e.status, 1);
    // The field lengths matter just to the interlaced case, which needs them to cut the stream in
    // two; other callers leave the pointers null.
    if (f0)
        *f0 = e.out[1];
    if (f1)
        *f1 = e.out[2];
    return e.bytes;
}

}  // namespace

TEST(Jpeg2000Preproc, HdChromaCodedTwiceSideBySide)
{
    Context context;
    const std::vector<std::uint8_t> source = Encode(context.Get(), 1920, 1080, 1);
    const Prepared p = Preproc(context.Get(), source, "MODE422");
    ASSERT_EQ(p.status, 1) << (context.Messages().empty() ? "" : context.Messages().back());
    const std::uint8_t* h = p.bytes.data();
    EXPECT_EQ(std::string(h, h + 3), "QEM");
    EXPECT_EQ(h[3], 3);
    EXPECT_EQ(Get32(h + 4), 0x980u);
    EXPECT_EQ(Get16(h + 8), 1920);
    EXPECT_EQ(Get16(h + 10), 1080);
    EXPECT_EQ(h[12], 1);
    EXPECT_EQ(h[13], 1);
    EXPECT_EQ(h[14], 12);
    // A progressive frame is one field, so its length is also the total and the second length is
    // 0.
    EXPECT_EQ(p.out[0], p.out[1]);
    EXPECT_EQ(p.out[2], 0);
    EXPECT_EQ(p.out[3], 0);
    const std::vector<Entry> entries = Entries(h);
    // Starts with the 64 bytes of header and table. Adding the three lengths must reach the
    // reported total exactly, which leaves no room for gaps between the codestreams.
    std::size_t total = 64;
    for (const Entry& e : entries)
        total += e.length;
    EXPECT_EQ(static_cast<std::size_t>(p.out[0]), total);
    // The chroma plane is 960 wide and its copy begins at column 1024, so the coded width is 1984,
    // with 64 columns between the two. Luma is not duplicated and stays 1920.
    const int codedWidth[3] = {1920, 960 + 1024, 960 + 1024};
    for (int c = 0; c < 3; ++c) {
        const Entry& e = entries[static_cast<std::size_t>(c)];
        EXPECT_EQ(e.mode, 2u);
        EXPECT_EQ(e.width, codedWidth[c]);
        EXPECT_EQ(e.height, 1080);
        EXPECT_EQ(e.guard, 2);  // as the input's quantisation has it
        EXPECT_TRUE(UsesPrecincts(e.codestream));
        int width = 0, originalWidth = 0;
        const std::vector<int> plane = OpenJpegPlane(e.codestream, 0, &width);
        const std::vector<int> original = OpenJpegPlane(source, c, &originalWidth);
        // An assertion, because the loops below index the plane with this width; a failed decode
        // would leave it at 0.
        ASSERT_EQ(width, codedWidth[c]);
        // Luma code-blocks are just copied, so the decoded plane must match sample for sample.
        if (c == 0) {
            EXPECT_EQ(plane, original);
            continue;
        }
        // Both copies of the chroma plane decode to it away from the
        // edges where the wavelet sees the other copy.
        int worst = 0;
        // Columns 160 to 799 stay 160 away from both edges of the 960-wide plane. Every third row
        // is enough and keeps the test short. Source and output have different row lengths, hence
        // the two widths in the index.
        for (int y = 0; y < 1080; y += 3)
            for (int x = 160; x < 800; ++x) {
                const int o = original[static_cast<std::size_t>(y * originalWidth + x)];
                worst = std::max(worst, std::abs(plane[static_cast<std::size_t>(y * width + x)] - o));
                worst = std::max(worst, std::abs(plane[static_cast<std::size_t>(y * width + x + 1024)] - o));
            }
        EXPECT_LE(worst, 1) << "component " << c;
    }
}

TEST(Jpeg2000Preproc, FrameClassesAndFields)
{
    Context context;
    struct Case {
        const char* name;
        int width, height, subsampling;
        // The class follows each component's own width: in 720p 4:2:2 the 1280-wide luma gets 2
        // and the 640-wide chroma 1. A width of 1024 already gives 2 and 2112 gives 0. In these
        // cases precincts are used exactly where the mode is 2.
        std::uint32_t modes[3];
        bool precincts[3];
        std::uint32_t flags;
    } cases[] = {
        {"720p 4:2:2", 1280, 720, 1, {2, 1, 1}, {true, false, false}, 0x980},
        {"small 4:4:4", 640, 360, 0, {1, 1, 1}, {false, false, false}, 0xe80},
        {"1024 x 576 4:4:4", 1024, 576, 0, {2, 2, 2}, {true, true, true}, 0xe80},
        {"above 2K", 2112, 1088, 0, {0, 0, 0}, {false, false, false}, 0xe80},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> source = Encode(context.Get(), c.width, c.height, c.subsampling);
        const Prepared p = Preproc(context.Get(), source, c.subsampling ? "MODE422" : "MODE444");
        ASSERT_EQ(p.status, 1) << c.name;
        EXPECT_EQ(Get32(p.bytes.data() + 4), c.flags) << c.name;
        const std::vector<Entry> entries = Entries(p.bytes.data());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(entries[static_cast<std::size_t>(k)].mode, c.modes[k]) << c.name << " " << k;
            EXPECT_EQ(UsesPrecincts(entries[static_cast<std::size_t>(k)].codestream), c.precincts[k]) << c.name;
            int width = 0;
            EXPECT_FALSE(OpenJpegPlane(entries[static_cast<std::size_t>(k)].codestream, 0, &width).empty()) << c.name;
        }
    }

    // Two fields, the second stored first ("i21").
    int f0 = 0, f1 = 0;
    const std::vector<std::uint8_t> source = Encode(context.Get(), 640, 480, 0, 21, &f0, &f1);
    std::vector<std::uint8_t> stored(source.begin(), source.begin() + f0);
    // Builds the stored form as first part, 32 zero bytes, second part. The gap passed to the call
    // below must be the same 32, or the second field would be looked for in the wrong place.
    stored.insert(stored.end(), 32, 0);
    stored.insert(stored.end(), source.begin() + f0, source.begin() + f0 + f1);
    const Prepared p = Preproc(context.Get(), stored, "MODE444/i21", f0, f1, 32);
    ASSERT_EQ(p.status, 1);
    // The padding between the fields is not carried into the output, so the two lengths alone make
    // up the total.
    EXPECT_EQ(p.out[0], p.out[1] + p.out[2]);
    EXPECT_EQ(p.out[3], 0);
    // The 4:4:4 flags 0xe80 with 0x10000 added for this field order.
    EXPECT_EQ(Get32(p.bytes.data() + 4), 0x10e80u);
    // The second field begins right after the first and has a header and table of its own.
    EXPECT_EQ(std::string(p.bytes.data() + p.out[1], p.bytes.data() + p.out[1] + 3), "QEM");
    // Each table describes one field, so the height is 480 / 2 = 240.
    EXPECT_EQ(Get16(p.bytes.data() + 10), 240);
}

TEST(Jpeg2000Preproc, RefusedInput)
{
    Context context;
    const std::vector<std::uint8_t> source = Encode(context.Get(), 640, 360, 0);
    // This mode is refused before any output: the first byte still holds the fill value and
    // nothing is logged. It has to be the first case, because the messages of the later ones stay
    // in the shared context.
    Prepared p = Preproc(context.Get(), source, "MODE420");
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.bytes[0], 0xcd);
    EXPECT_TRUE(context.Messages().empty());

    // Two tiles across make a valid codestream that encodes normally; just the pre-processing
    // turns it down.
    const std::vector<std::uint8_t> tiled = Encode(context.Get(), 640, 360, 0, 0, nullptr, nullptr, 2);
    p = Preproc(context.Get(), tiled, "MODE444");
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(context.Logged("QemRenderJpegKakaduPreproc::RenderSlice - more than one tile is not supported\n"));

    // The first field already takes the whole source, so the second one reaches 100 bytes past its
    // end.
    p = Preproc(context.Get(), source, "MODE444/i12", static_cast<int>(source.size()), 100, 0);
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(context.Logged("do not fit the source"));

    // Half of the stream is missing, so the failure arises inside Kakadu and must come back as
    // status 0 with a message, not as an exception. The expected text has to match the logged one
    // letter for letter.
    std::vector<std::uint8_t> broken(source.begin(), source.begin() + source.size() / 2);
    p = Preproc(context.Get(), broken, "MODE444");
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(context.Logged("QemRenderJpegKakaduPreproc::RenderSlice - Outch! - chaught an exception from Kakadu\n"));
}
