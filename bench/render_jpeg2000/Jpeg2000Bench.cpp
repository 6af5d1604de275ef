// The JPEG 2000 works against OpenJPEG driven directly, as opj_compress and
// opj_decompress drive it, with the same settings and one thread each:
// - Encode2K / Encode4K: a 2048 x 1080 (4096 x 2160) 12-bit 4:4:4 frame with
//   detail through the encode work (32 x 32 blocks, CPRL, precincts 128 and
//   256, 5 (6) levels, colour transform, tile-parts by component with TLM,
//   4K with its two progression changes, 1 MB per frame, 700 kB for the
//   first component) against
//   opj_setup_encoder/opj_encode on the same settings and samples.
// - Decode2K / Decode4K: that codestream through the decode work into
//   interleaved 16-bit samples against opj_decode into its planes.
// - RateControl: one field of about 100 000 pass records (2048 x 1080, 6480
//   code-blocks, 16 feasible points each) through the rate control with
//   component budgets and decoder windows; printed as a share of the 20 ms
//   frame period.
// Run with --benchmark_enable_random_interleaving; the ratios print last.

#include "bench/common/RatioReporter.h"
#include "render/Jp2kRawImage.h"
#include "render/QemRenderJpegRateControl.h"
#include "render/qemrender.h"
#include "render/qemrender_jpeg2000.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// Drives two JPEG 2000 coders over the same frames and times one rate-control step on synthetic
// records. FrameOf builds a Frame on first use and keeps it for the process, so the picture and
// parameters are made once, ahead of the timed loops. EncodeOurs passes that frame to the work
// interface, while EncodePeer splits it into planes for OpenJPEG and gathers the output in a Sink.
// Codestream stores one EncodeOurs result in the Frame and both decoders read it, so the decode
// cases depend on that encode succeeding. RateControlCase uses none of the frames and shares just
// Context.
struct Frame {
    int width, height, levels;
    std::vector<std::uint16_t> samples;  // interleaved, 12 bits << 4
    // Empty until Codestream fills it, and still empty if that encode failed.
    std::vector<std::uint8_t> codestream;
    qemrender_jpeg2000_codestream_param param;
};

// The fixed seed makes the picture the same on each run, so timings and coded sizes can be
// compared between runs.
std::vector<std::uint16_t> Picture(int width, int height)
{
    std::vector<std::uint16_t> p(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 rng(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 2048 + 1300 * std::sin(x * 0.011 * (c + 1)) * std::cos(y * 0.017 + c) +
                           ((x / 40 + y / 40) % 2) * 300.0 + static_cast<double>(rng() % 64);
                // The terms above span 748 (2048 - 1300) to 3711 (2048 + 1300 + 300 + 63), so the
                // clamp acts only if the amplitudes are raised. It keeps the value in 12 bits,
                // which the shift below needs: 4095 becomes 65520, while 4096 would wrap to 0 in
                // 16 bits.
                v = std::max(0.0, std::min(4095.0, v));
                p[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<std::uint16_t>(static_cast<int>(v) << 4);
            }
    return p;
}

// One context, created on the first call and kept for the process, so its setup cost is not paid
// again in each iteration.
QemRenderContext* Context()
{
    static QemRenderContext* context = [] {
        QemRenderConfig config{0, 0.0f, 0, nullptr};
        return qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    }();
    return context;
}

// Callers hold the returned reference across later calls. The Frame lives behind a unique_ptr in a
// static map, so adding the other resolution does not move it.
Frame& FrameOf(bool fourK)
{
    static std::map<bool, std::unique_ptr<Frame>> frames;
    std::unique_ptr<Frame>& f = frames[fourK];
    if (f)
        return *f;
    f.reset(new Frame);
    f->width = fourK ? 4096 : 2048;
    f->height = fourK ? 2160 : 1080;
    f->levels = fourK ? 6 : 5;
    f->samples = Picture(f->width, f->height);
    qemrender_jpeg2000_codestream_param& p = f->param;
    qemrender_jpeg2000_codestream_param_init(&p, fourK ? 4 : 3);
    qemrender_jpeg2000_codestream_param_set_xsize(&p, f->width);
    qemrender_jpeg2000_codestream_param_set_ysize(&p, f->height);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&p, 12);
    qemrender_jpeg2000_codestream_param_set_interlaced(&p, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&p, 0);
    qemrender_jpeg2000_codestream_param_set_framerate(&p, 24000);
    qemrender_jpeg2000_codestream_param_set_codestreamsize(&p, 1000000);
    if (fourK) {
        // With 6 levels there are 19 step sizes: one for the lowest band and three for each level
        // (1 + 3 * 6). The list must grow or shrink with the level count.
        static const int steps[19] = {0x7f34, 0x7eae, 0x7ff1, 0x7ff1, 0x76ae, 0x76f1, 0x76f1, 0x6fe0, 0x6f02, 0x6f02,
                                      0x5867, 0x584d, 0x584d, 0x5044, 0x5003, 0x5003, 0x4845, 0x4803, 0x4803};
        // One byte per resolution, lowest first, so 6 levels need 7. Each half byte is a power of
        // two: 0x77 is 128 x 128 and 0x88 is 256 x 256. EncodePeer sets the same sizes in the
        // opposite order.
        const int precincts[7] = {0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
        qemrender_jpeg2000_codestream_param_set_levels(&p, 6);
        qemrender_jpeg2000_codestream_param_set_stepsizes(&p, steps, 19);
        qemrender_jpeg2000_codestream_param_set_precincts(&p, precincts, 7);
    }
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    return *f;
}

// The full size of out is passed as the capacity, so the caller must resize it beforehand. Returns
// the coded length in bytes, or 0 when the status is anything but 1.
int EncodeOurs(Frame& f, std::vector<std::uint8_t>& out)
{
    qemrender_jpeg2000_encode_record record;
    // Clears the fields that are not set here; param is the one field filled in afterwards.
    std::memset(&record, 0, sizeof record);
    record.param = f.param;
    qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_encode(
        Context(), out.data(), static_cast<int>(out.size()), f.samples.data(), static_cast<int>(f.samples.size() * 2),
        f.width, f.height, &record, nullptr);
    int sizes[4] = {}, status = 0;
    qemrender_jpeg2000_kakadu_encode_ready(Context(), work, sizes, &status);
    return status == 1 ? sizes[0] : 0;
}

// Output target for OpenJPEG's stream callbacks. pos is where the next write lands and can move
// backwards; end is the furthest byte written, and therefore the length of the codestream.
struct Sink {
    std::vector<std::uint8_t>* bytes;
    std::size_t pos;
    std::size_t end;
};

// OpenJPEG as opj_compress drives it, with the work's settings.
std::size_t EncodePeer(Frame& f, std::vector<std::uint8_t>& out)
{
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (auto& cp : parms) {
        cp.dx = cp.dy = 1;
        cp.w = static_cast<OPJ_UINT32>(f.width);
        cp.h = static_cast<OPJ_UINT32>(f.height);
        cp.prec = 12;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    // opj_image_create leaves the image extent at zero, and the encoder takes the picture size
    // from it, so both corners must be set by hand.
    image->x1 = static_cast<OPJ_UINT32>(f.width);
    image->y1 = static_cast<OPJ_UINT32>(f.height);
    const std::size_t n = static_cast<std::size_t>(f.width) * f.height;
    // Splits the interleaved samples into planes and undoes the shift by 4, since prec says 12
    // bits: 32768 goes in as 2048. This runs on each call, so it is part of the peer's measured
    // time.
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < n; ++i)
            image->comps[c].data[i] = f.samples[i * 3 + static_cast<std::size_t>(c)] >> 4;
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.numresolution = f.levels + 1;
    cp.cblockw_init = cp.cblockh_init = 32;
    cp.prog_order = OPJ_CPRL;
    cp.irreversible = 1;
    cp.tcp_mct = 1;
    // Bit 0 announces user-defined precincts; without it the sizes below would not take effect.
    cp.csty |= 0x01;
    cp.res_spec = f.levels + 1;
    // OpenJPEG lists precincts from the highest resolution down, so the 128 of the lowest
    // resolution goes last, at index f.levels.
    for (int i = 0; i < f.levels; ++i)
        cp.prcw_init[i] = cp.prch_init[i] = 256;
    cp.prcw_init[f.levels] = cp.prch_init[f.levels] = 128;
    cp.tp_on = 1;
    cp.tp_flag = 'C';
    cp.rsiz = static_cast<OPJ_UINT16>(f.levels == 6 ? OPJ_PROFILE_CINEMA_4K : OPJ_PROFILE_CINEMA_2K);
    cp.max_cs_size = 1000000;
    cp.max_comp_size = 700000;  // the work's limit of component 0
    cp.tcp_numlayers = 1;
    cp.cp_disto_alloc = 1;
    // OpenJPEG takes a compression ratio, not a size: raw bits over the bits of 1 000 000 bytes.
    // For 2048 x 1080 that is 79 626 240 / 8 000 000, about 9.95; for 4096 x 2160 about 39.8.
    cp.tcp_rates[0] = static_cast<float>(3.0 * 12 * f.width * f.height / (8.0 * 1000000));
    // Two progressions: resolutions 0 to 5 for all three components first, then resolution 6
    // alone. The upper bounds are exclusive and the tile number counts from 1.
    if (f.levels == 6) {
        cp.numpocs = 2;
        cp.POC[0] = opj_poc_t();
        cp.POC[0].tile = 1;
        cp.POC[0].resno0 = 0;
        cp.POC[0].compno0 = 0;
        cp.POC[0].layno1 = 1;
        cp.POC[0].resno1 = 6;
        cp.POC[0].compno1 = 3;
        cp.POC[0].prg1 = OPJ_CPRL;
        cp.POC[1] = cp.POC[0];
        cp.POC[1].resno0 = 6;
        cp.POC[1].resno1 = 7;
    }
    char comment[] = "Created with Moravent 6.0.0.0 using Kakadu-v7.5";
    cp.cp_comment = comment;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    opj_setup_encoder(codec, &cp, image);
    // The list ends with a null pointer, and the options must be set after opj_setup_encoder and
    // before opj_start_compress.
    const char* options[] = {"TLM=YES", nullptr};
    opj_encoder_set_extra_options(codec, options);
    Sink sink{&out, 0, 0};
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, [](void* b, OPJ_SIZE_T k, void* u) -> OPJ_SIZE_T {
        auto* s = static_cast<Sink*>(u);
        // The buffer never grows: a write that would pass its end reports failure, which makes the
        // encode fail instead of overrunning the vector.
        if (s->pos + k > s->bytes->size())
            return static_cast<OPJ_SIZE_T>(-1);
        std::memcpy(s->bytes->data() + s->pos, b, k);
        s->pos += k;
        // OpenJPEG seeks back to fill in the TLM marker once the tile-part lengths are known.
        // Taking the maximum keeps that rewrite near the start from shortening the reported
        // length.
        s->end = std::max(s->end, s->pos);
        return k;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T o, void* u) -> OPJ_BOOL {
        static_cast<Sink*>(u)->pos = static_cast<std::size_t>(o);
        return OPJ_TRUE;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T o, void* u) -> OPJ_OFF_T {
        static_cast<Sink*>(u)->pos += static_cast<std::size_t>(o);
        return o;
    });
    // The three steps must run in this order, and a failure skips the rest. The objects below are
    // released either way.
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? sink.end : 0;
}

void EncodeOursCase(benchmark::State& state, bool fourK)
{
    // The work codes on the calling thread (a context without workers).
    Frame& f = FrameOf(fourK);
    // 8 388 608 bytes, well above the 1 000 000 byte target, and allocated once outside the timed
    // loop.
    std::vector<std::uint8_t> out(8 << 20);
    for (auto _ : state) {
        const int bytes = EncodeOurs(f, out);
        if (bytes == 0)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(bytes);
    }
}

void EncodePeerCase(benchmark::State& state, bool fourK)
{
    Frame& f = FrameOf(fourK);
    std::vector<std::uint8_t> out(8 << 20);
    for (auto _ : state) {
        const std::size_t bytes = EncodePeer(f, out);
        if (bytes == 0)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(bytes);
    }
}

// Encodes on the first call and returns the stored bytes afterwards, so both decoders get
// identical input and the encode stays out of their loops.
const std::vector<std::uint8_t>& Codestream(bool fourK)
{
    Frame& f = FrameOf(fourK);
    if (f.codestream.empty()) {
        f.codestream.resize(8 << 20);
        // The encode runs first, into the full-size buffer, and its length then trims the vector.
        // A failure returns 0 and leaves it empty, so the next call tries again.
        f.codestream.resize(static_cast<std::size_t>(EncodeOurs(f, f.codestream)));
    }
    return f.codestream;
}

void DecodeOursCase(benchmark::State& state, bool fourK)
{
    const std::vector<std::uint8_t>& bytes = Codestream(fourK);
    Frame& f = FrameOf(fourK);
    // Three 16-bit samples per pixel. The work is given the size in bytes, hence the factor 2
    // below: 13 271 040 for the 2K frame.
    std::vector<std::uint16_t> out(static_cast<std::size_t>(f.width) * f.height * 3);
    qemrender_jpeg2000_decode_record record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.mode, "p");
    for (auto _ : state) {
        qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_decode(
            Context(), out.data(), static_cast<int>(out.size() * 2), bytes.data(), static_cast<int>(bytes.size()),
            &record, nullptr);
        int size = 0, status = 0;
        qemrender_jpeg2000_kakadu_decode_ready(Context(), work, &size, &status);
        if (status != 1)
            state.SkipWithError("decode failed");
    }
}

void DecodePeerCase(benchmark::State& state, bool fourK)
{
    const std::vector<std::uint8_t>& bytes = Codestream(fourK);
    for (auto _ : state) {
        struct Memory {
            const std::vector<std::uint8_t>* b;
            std::size_t pos;
        } m{&bytes, 0};
        opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_TRUE);
        opj_stream_set_user_data(stream, &m, nullptr);
        // OpenJPEG checks tile-part lengths against the bytes left in the stream, so it has to
        // know the total.
        opj_stream_set_user_data_length(stream, bytes.size());
        opj_stream_set_read_function(stream, [](void* b, OPJ_SIZE_T k, void* u) -> OPJ_SIZE_T {
            auto* mm = static_cast<Memory*>(u);
            // OpenJPEG expects -1, not 0, at the end of the data. A request that reaches past the
            // end gets the bytes that remain.
            if (mm->pos >= mm->b->size())
                return static_cast<OPJ_SIZE_T>(-1);
            const std::size_t n = std::min<std::size_t>(k, mm->b->size() - mm->pos);
            std::memcpy(b, mm->b->data() + mm->pos, n);
            mm->pos += n;
            return n;
        });
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t dp;
        opj_set_default_decoder_parameters(&dp);
        opj_setup_decoder(codec, &dp);
        // Stays null if the header cannot be read; opj_image_destroy accepts that, so one cleanup
        // path serves both outcomes.
        opj_image_t* image = nullptr;
        if (!(opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image)))
            state.SkipWithError("decode failed");
        opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
    }
}

void RateControlCase(benchmark::State& state)
{
    qemrender_jpeg2000_codestream_param p;
    qemrender_jpeg2000_codestream_param_init(&p, -1);
    qemrender_jpeg2000_codestream_param_set_xsize(&p, 2048);
    qemrender_jpeg2000_codestream_param_set_ysize(&p, 1080);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&p, 12);
    qemrender_jpeg2000_codestream_param_set_interlaced(&p, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&p, 0);
    qemrender_jpeg2000_codestream_param_set_framerate(&p, 24000);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    std::mt19937 rng(3);
    std::int64_t passes = 0;
    for (auto _ : state) {
        // Building the image is kept out of the measurement. The generator is not reseeded, so the
        // records differ from one iteration to the next.
        state.PauseTiming();
        Jp2kRawImage image(Context());
        image.Init(&p);
        passes = 0;
        for (int c = 0; c < 3; ++c) {
            Jp2kRawImage::Component& k = image.comp[c];
            // Resolution 0 has the single band 0; each higher resolution has the three detail
            // bands 1 to 3.
            for (int r = 0; r <= image.levels; ++r)
                for (int band = r == 0 ? 0 : 1; band <= (r == 0 ? 0 : 3); ++band) {
                    const Jp2kRawImage::Subband& s = k.res[r].band[band];
                    for (int y = 0; y < s.down; ++y)
                        for (int x = 0; x < s.across; ++x) {
                            Jp2kRawCodeBlock* b = image.Block(c, r, band, y, x, true);
                            b->extent = 32 << (image.levels - r + (r == 0 ? 0 : 1));
                            b->y = y * b->extent;
                            b->records = image.AllocRecords(16);
                            b->record_count = 16;
                            // The records form a valid truncation curve: bytes rise by 20 to 219
                            // per point while the slope falls by 200 to 599. The slope stays
                            // between 40 416 and 57 799, so the cast to 16 bits loses nothing.
                            int cumulative = 0, slope = 50000 + static_cast<int>(rng() % 8000);
                            for (int i = 0; i < 16; ++i) {
                                const int added = 20 + static_cast<int>(rng() % 200);
                                cumulative += added;
                                slope -= 200 + static_cast<int>(rng() % 400);
                                b->records[i] = {2 * i + 1, cumulative, added, static_cast<std::uint16_t>(slope)};
                            }
                            // Index of the last of the 16 records; change it together with the
                            // record count.
                            b->truncation = 15;
                            passes += 16;
                        }
                }
        }
        // Runs after the loops have given the blocks their records, and before the rate control
        // reads the image.
        image.Summarise();
        const int budgets[3] = {350000, 75000, 75000};
        state.ResumeTiming();
        benchmark::DoNotOptimize(Jp2kRateControl(image, budgets, 0));
    }
    // passes restarts at 0 in each iteration, so this is the number of records in one image, not a
    // total over the run.
    state.counters["passes"] = static_cast<double>(passes);
}

}  // namespace

void Encode(benchmark::State& state, bool fourK, bool ours)
{
    ours ? EncodeOursCase(state, fourK) : EncodePeerCase(state, fourK);
}

void Decode(benchmark::State& state, bool fourK, bool ours)
{
    ours ? DecodeOursCase(state, fourK) : DecodePeerCase(state, fourK);
}

// The third argument selects 4K and the fourth our coder, and both must agree with the case name.
// Process CPU time also counts any helper threads, so a coder cannot look faster by moving work
// off the calling thread.
BENCHMARK_CAPTURE(Encode, 2KOurs, false, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Encode, 2KPeer, false, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Encode, 4KOurs, true, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Encode, 4KPeer, true, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Decode, 2KOurs, false, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Decode, 2KPeer, false, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Decode, 4KOurs, true, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Decode, 4KPeer, true, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(RateControlCase)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
