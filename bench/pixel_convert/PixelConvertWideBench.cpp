// 1920 x 1080 frames between the wider stored layouts and the internal image
// (16-bit R, G, B, A, which is libswscale's AV_PIX_FMT_RGBA64LE) against the
// public peer on the same formats: libswscale for UYVY422, 4:2:2 10-bit
// planar (beside our 16-bit big-endian 4:2:2), RGB48, RGBA64 and planar
// float RGB (FFmpeg 5.1 has no packed float RGB; GBRPF32 holds the same
// samples), and libavcodec's v210 codec with libswscale for v210; and
// against the limit of the same bytes moved (PixelConvertPairs.h). Ours, the
// peer and the limit of each case run interleaved through RunWithRatios,
// which prints peer/ours (above 1: ours is faster) and limit/ours (our share
// of the limit), comparing CPU time.

#include "bench/common/RatioReporter.h"
#include "bench/pixel_convert/PixelConvertPairs.h"
#include "omek/pixel/OmekRgbConvert.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

namespace P = OmekPixelConvert;

constexpr int kWidth = 1920, kHeight = 1080;
// 8 * 1920 * 1080 = 16,588,800, and even the widest buffer here, at 12 bytes a pixel, holds
// 24,883,200, so all byte counts at this frame size fit the int sizes that are passed to the
// converters.
constexpr int kImageBytes = 8 * kWidth * kHeight;

// A picture with detail: gradients, a fine grating and a disc, moving with
// the frame number.
void Picture(char* image, int frame)
{
    // The image must hold kImageBytes, with rows tightly packed at 8 * kWidth bytes; nothing here
    // checks its size.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The disc's centre moves four pixels right a frame: frame 3, which Data uses, puts it
            // at x = 972, y = 540.
            const double dx = x - 960 - 4 * frame, dy = y - 540;
            const bool disc = dx * dx + dy * dy < 300 * 300;
            const double grating = 0.5 + 0.5 * std::sin((x + 2 * y + 7 * frame) * 0.7);
            // Samples go R, G, B, A. Each expression stays within 0 to 65535, which the casts need
            // because converting an out-of-range double to an integer is undefined: the red ramp
            // ends at 65535 * 1919 / 1920, about 65500, and green's weights 0.7 and 0.3 add up to
            // 1. The disc replaces red and blue only, so green keeps its detail inside it.
            const std::uint16_t px[4] = {
                static_cast<std::uint16_t>(disc ? 60000 : 65535.0 * x / kWidth),
                static_cast<std::uint16_t>(65535.0 * (0.7 * y / kHeight + 0.3 * grating)),
                static_cast<std::uint16_t>(disc ? 9000 : 65535.0 * (1.0 - 0.5 * x / kWidth) * grating),
                65535,
            };
            // The copy keeps the machine's byte order, so the picture matches AV_PIX_FMT_RGBA64LE
            // on a little-endian machine.
            std::memcpy(image + 8 * (static_cast<std::size_t>(y) * kWidth + x), px, 8);
        }
}

// av_frame_free takes the address of a pointer and nulls it; here that is the deleter's own
// parameter, which is enough because unique_ptr drops its copy anyway.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Allocates a frame of the benchmark's size with its own buffers; the pixels have no defined
// content until something is written to them.
Frame NewFrame(AVPixelFormat format)
{
    Frame frame(av_frame_alloc());
    // Format and size must be set before av_frame_get_buffer, which works out the planes and their
    // line sizes from them.
    frame->format = format;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame.get(), 64);
    return frame;
}

struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;

// The peer's converter between two formats at its best settings for an
// unscaled conversion, with BT.709 limited range for Y'CbCr.
Sws NewSws(AVPixelFormat from, AVPixelFormat to)
{
    // Source and destination have the same size, so SWS_POINT asks for no smoothing filter. The
    // result is null where swscale does not support the pair of formats.
    Sws sws(sws_getContext(kWidth, kHeight, from, kWidth, kHeight, to, SWS_POINT, nullptr, nullptr, nullptr));
    if (sws) {
        const int* table = sws_getCoefficients(SWS_CS_ITU709);
        // The two zeros after the tables select limited range for source and destination. Then
        // come brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed
        // point, so the picture's levels are not adjusted.
        sws_setColorspaceDetails(sws.get(), table, 0, table, 0, 0, 1 << 16, 1 << 16);
    }
    return sws;
}

// Converts the whole frame as a single slice. Passing the complete data and linesize arrays lets
// the same call serve packed and planar formats.
void Scale(SwsContext* sws, const AVFrame* from, AVFrame* to)
{
    sws_scale(sws, from->data, from->linesize, 0, kHeight, to->data, to->linesize);
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;

// Size and pixel format are set before opening because a v210 packet is bare picture data with no
// header to tell them to the decoder.
Codec OpenV210(bool encoder)
{
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
    Codec c(avcodec_alloc_context3(codec));
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    c->time_base = AVRational{1, 25};
    // One thread keeps the codec's work on the calling thread, where the comparison of CPU time
    // counts it.
    c->thread_count = 1;
    avcodec_open2(c.get(), codec, nullptr);
    return c;
}

// The buffers of all cases, made once: the picture as internal image, as
// AVFrames of the peer's formats, and in each of our stored layouts.
struct Data {
    // The stored buffer has 12 bytes a pixel, the widest layout's size, so one buffer can take the
    // output of every export case.
    Data()
        : image(kImageBytes), out(kImageBytes), copy(kImageBytes), uyvy(2 * kWidth * kHeight),
          yuv16(4 * kWidth * kHeight), v210(kV210Pitch * kHeight), rgb16(6 * kWidth * kHeight), rgba16Be(kImageBytes),
          rgb32f(12 * kWidth * kHeight), stored(12 * kWidth * kHeight)
    {
        Picture(image.data, 3);
        // The peer's exports start from the same picture as ours. It is copied row by row because
        // the frame's line size is FFmpeg's choice and may include padding.
        rgba64 = NewFrame(AV_PIX_FMT_RGBA64LE);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(rgba64->data[0] + y * rgba64->linesize[0], image.data + 8LL * kWidth * y, 8 * kWidth);
        // The inputs of the peer's imports, made by swscale itself from that picture. A format
        // that SwsPeer is to read from must be in this list, except RGBA64LE, which has its own
        // frame.
        for (AVPixelFormat f : {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGB48LE, AV_PIX_FMT_RGBA64BE,
                                AV_PIX_FMT_GBRPF32LE}) {
            frames[f] = NewFrame(f);
            if (Sws sws = NewSws(AV_PIX_FMT_RGBA64LE, f))
                Scale(sws.get(), rgba64.get(), frames[f].get());
        }
        int written = 0;
        // The inputs of our imports come from our own exporters, so each has exactly the pitch and
        // layout that the matching import is given later.
        P::ExportYuv8(uyvy.data, &written, uyvy.size, 2 * kWidth, image.data, kImageBytes, kWidth, kHeight, false, 709,
                      2);
        P::ExportYuv16Be(yuv16.data, &written, yuv16.size, 4 * kWidth, image.data, kImageBytes, kWidth, kHeight, false,
                         709, 2);
        P::ExportDpxYuv10Le(v210.data, &written, v210.size, kV210Pitch, image.data, kImageBytes, kWidth, kHeight, false,
                            709, 2);
        P::ExportRgb16(rgb16.data, &written, rgb16.size, 6 * kWidth, image.data, kImageBytes, kWidth, kHeight, false);
        P::ExportRgba16Swap(rgba16Be.data, &written, rgba16Be.size, 8 * kWidth, image.data, kImageBytes, kWidth,
                            kHeight, false);
        P::ExportRgb32f(rgb32f.data, &written, rgb32f.size, 12 * kWidth, image.data, kImageBytes, kWidth, kHeight,
                        false);
        // The peer decodes the same v210 bytes that our import reads. av_new_packet also allocates
        // the padding behind the data that FFmpeg's decoders may read into.
        v210Packet = av_packet_alloc();
        av_new_packet(v210Packet, kV210Pitch * kHeight);
        std::memcpy(v210Packet->data, v210.data, static_cast<std::size_t>(v210Packet->size));
    }
    // The packet is the one raw pointer here that owns something, so it alone needs releasing by
    // hand.
    ~Data() { av_packet_free(&v210Packet); }

    // 48 pixels take 128 bytes, and a started group counts as a whole one: (1920 + 47) / 48 = 40
    // groups, so 5120 bytes a row; a width of 1921 would give 41 groups and 5248 bytes.
    static constexpr int kV210Pitch = (kWidth + 47) / 48 * 128;
    // After construction the kernels write only to out (imports) and stored (exports). The image
    // and the filled layouts are inputs shared by the cases and must stay unchanged, or later
    // cases would convert different data.
    QemCore::Blob image, out, copy, uyvy, yuv16, v210, rgb16, rgba16Be, rgb32f, stored;
    Frame rgba64;
    // Looking up a missing format with [] inserts an empty Frame, whose get() is null.
    std::map<AVPixelFormat, Frame> frames;
    AVPacket* v210Packet = nullptr;
};

// The buffers are built on the first call, not at registration, so static initialisation stays
// cheap. They live until the program exits, which lets kernels keep raw pointers into them.
Data& Buffers()
{
    static Data data;
    return data;
}

// The limit of a case, on the buffers ours converts (the same pages in the
// same cache state): import reads the stored layout's frame (storedRowBytes
// a row) and writes the internal image ours writes, export reads the
// internal image and writes the stored frame ours writes.
pixelbench::TimedKernel Limit(bool import, std::size_t storedRowBytes, const char* storedFrame)
{
    // For the UYVY import this gives rows of 3840 bytes read and 15360 written; the export swaps
    // the two.
    Data& d = Buffers();
    const std::size_t imageRowBytes = 8u * kWidth;
    auto limit = std::make_shared<pixelbench::RowLimit>(
        import ? storedRowBytes : imageRowBytes, import ? imageRowBytes : storedRowBytes,
        import ? d.out.data : d.stored.data, import ? imageRowBytes : storedRowBytes,
        import ? storedFrame : d.image.data, import ? storedRowBytes : imageRowBytes, kHeight);
    // The shared_ptr keeps the limit, with its turn counter, alive between runs, and makes the
    // lambda copyable as std::function requires.
    return [limit] { return limit->RunFastest(); };
}

// swscale from one AVFrame to another, made on first use.
std::function<bool()> SwsPeer(AVPixelFormat from, AVPixelFormat to)
{
    Data& d = Buffers();
    auto sws = std::make_shared<Sws>(NewSws(from, to));
    // The internal image's format is kept outside the frames map, so it is picked separately.
    AVFrame* source = from == AV_PIX_FMT_RGBA64LE ? d.rgba64.get() : d.frames[from].get();
    // Each peer writes to a frame of its own, so it never changes an input that another case
    // reads.
    auto target = std::make_shared<Frame>(NewFrame(to));
    return [sws, source, target] {
        // The outer pointer is always set; the context inside may be null. Returning false makes
        // RegisterSide's untimed first run report the case as unsupported.
        if (!*sws)
            return false;
        Scale(sws->get(), source, target->get());
        return true;
    };
}

// A stored layout's bytes in a row and the frame our imports read.
struct Layout {
    const char* name;
    std::size_t rowBytes;
    // A pointer to member names the buffer without touching Data, so the table can be used during
    // registration before any buffer exists.
    QemCore::Blob Data::*frame;
};

// Finds the layout by the part of the case name after the direction. The leading slash ties the
// match to the start of that part, and a suffix is ignored: "Wide/Import/Yuv16Be_vs_Yuv422p10"
// finds "/Yuv16Be".
Layout StoredLayout(const std::string& name)
{
    const Layout layouts[] = {
        {"/Uyvy8", 2u * kWidth, &Data::uyvy},          {"/Yuv16Be", 4u * kWidth, &Data::yuv16},
        {"/V210", std::size_t(Data::kV210Pitch), &Data::v210}, {"/Rgb48", 6u * kWidth, &Data::rgb16},
        {"/Rgba64Be", 8u * kWidth, &Data::rgba16Be},    {"/RgbFloat", 12u * kWidth, &Data::rgb32f},
    };
    for (const Layout& layout : layouts)
        if (name.find(layout.name) != std::string::npos)
            return layout;
    // A name that matches no entry gets 8 bytes a pixel and the export buffer, so a case with a
    // new layout needs its own entry above for its throughput and limit to fit it.
    return {"", 8u * kWidth, &Data::stored};
}

// The initialiser registers the cases before main runs. The makers are passed as plain function
// pointers, so they can capture nothing and reach their data through Buffers().
const bool kRegistered = [] {
    // The stored layout's bytes in a row follow from the name: "Import/" or
    // "Export/" and the layout.
    auto add = [](const std::string& name, std::function<bool()> (*ours)(), std::function<bool()> (*peer)()) {
        const bool import = name.find("/Import/") != std::string::npos;
        const Layout layout = StoredLayout(name);
        // Throughput counts bytes written: 16,588,800 for every import, but 3840 * 1080 =
        // 4,147,200 for the UYVY export.
        const std::int64_t outBytes = import ? kImageBytes : static_cast<std::int64_t>(layout.rowBytes) * kHeight;
        pixelbench::RegisterSide("Ours", name, outBytes, ours);
        pixelbench::RegisterSide("Peer", name, outBytes, peer);
        // Captured by value, because the locals of add are gone by the time the benchmark runs.
        pixelbench::RegisterLimit(name, outBytes,
                                  [=] { return Limit(import, layout.rowBytes, (Buffers().*layout.frame).data); });
    };
    // UYVY422
    add(
        "Wide/Import/Uyvy8",
        [] {
            // The outer lambda is the maker and the inner one the kernel. If the buffers do not
            // exist yet, the kernel's untimed first run builds them, so their cost stays out of
            // the timing.
            return std::function<bool()>([] {
                Data& d = Buffers();
                return P::ImportYuv8(d.out.data, kImageBytes, d.uyvy.data, d.uyvy.size, 2 * kWidth, kWidth, kHeight,
                                     false, 709, 2);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_UYVY422, AV_PIX_FMT_RGBA64LE); });
    add(
        "Wide/Export/Uyvy8",
        [] {
            // The size passed is the whole capacity of stored, not the size of this layout's
            // frame; the pitch sets where rows start. The converter needs somewhere to put the
            // written count, but the benchmark does not use it.
            return std::function<bool()>([] {
                Data& d = Buffers();
                int written = 0;
                return P::ExportYuv8(d.stored.data, &written, d.stored.size, 2 * kWidth, d.image.data, kImageBytes,
                                     kWidth, kHeight, false, 709, 2);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_UYVY422); });
    // 16-bit 4:2:2 (ours, big-endian Cb Y' Cr Y') against 4:2:2 10-bit planar.
    add(
        "Wide/Import/Yuv16Be_vs_Yuv422p10",
        [] {
            // Both sides read the same number of bytes: ours 4 a pixel, the peer's planes 1920 * 2
            // + 2 * 960 * 2 = 7680 a row, which is also 4 a pixel.
            return std::function<bool()>([] {
                Data& d = Buffers();
                return P::ImportYuv16Be(d.out.data, kImageBytes, d.yuv16.data, d.yuv16.size, 4 * kWidth, kWidth,
                                        kHeight, false, 709, 2);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGBA64LE); });
    add(
        "Wide/Export/Yuv16Be_vs_Yuv422p10",
        [] {
            return std::function<bool()>([] {
                Data& d = Buffers();
                int written = 0;
                return P::ExportYuv16Be(d.stored.data, &written, d.stored.size, 4 * kWidth, d.image.data, kImageBytes,
                                        kWidth, kHeight, false, 709, 2);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_YUV422P10LE); });
    // v210: libavcodec's codec with swscale on its 4:2:2 10-bit frames.
    add(
        "Wide/Import/V210",
        [] {
            return std::function<bool()>([] {
                Data& d = Buffers();
                return P::ImportDpxYuv10Le(d.out.data, kImageBytes, d.v210.data, d.v210.size, Data::kV210Pitch, kWidth,
                                           kHeight, false, 709, 2);
            });
        },
        [] {
            auto decoder = std::make_shared<Codec>(OpenV210(false));
            // Left without buffers on purpose, since the decoder attaches its own to the frame it
            // returns.
            auto frame = std::make_shared<Frame>(av_frame_alloc());
            auto sws = std::make_shared<Sws>(NewSws(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGBA64LE));
            auto target = std::make_shared<Frame>(NewFrame(AV_PIX_FMT_RGBA64LE));
            return std::function<bool()>([=] {
                Data& d = Buffers();
                // Each packet holds one whole picture and is drained at once, so the codec is
                // ready for the next send. The packet stays ours after sending, which allows the
                // same one to be sent in every iteration.
                if (avcodec_send_packet(decoder->get(), d.v210Packet) < 0 ||
                    avcodec_receive_frame(decoder->get(), frame->get()) < 0)
                    return false;
                Scale(sws->get(), frame->get(), target->get());
                // Hands the decoder's buffer back so that it can be reused for the next picture.
                av_frame_unref(frame->get());
                return true;
            });
        });
    add(
        "Wide/Export/V210",
        [] {
            return std::function<bool()>([] {
                Data& d = Buffers();
                int written = 0;
                return P::ExportDpxYuv10Le(d.stored.data, &written, d.stored.size, Data::kV210Pitch, d.image.data,
                                           kImageBytes, kWidth, kHeight, false, 709, 2);
            });
        },
        [] {
            // The peer needs two steps, swscale to planar 10-bit and then the encoder's packing,
            // and both are timed because ours goes from the internal image to v210 in one call.
            auto encoder = std::make_shared<Codec>(OpenV210(true));
            auto sws = std::make_shared<Sws>(NewSws(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_YUV422P10LE));
            auto planar = std::make_shared<Frame>(NewFrame(AV_PIX_FMT_YUV422P10LE));
            // av_packet_free wants the address of a pointer, hence the lambda as deleter.
            auto packet = std::shared_ptr<AVPacket>(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
            return std::function<bool()>([=] {
                Data& d = Buffers();
                Scale(sws->get(), d.rgba64.get(), planar->get());
                if (avcodec_send_frame(encoder->get(), planar->get()) < 0 ||
                    avcodec_receive_packet(encoder->get(), packet.get()) < 0)
                    return false;
                // The encoded bytes are dropped; one packet object serves all iterations, with its
                // payload released after each.
                av_packet_unref(packet.get());
                return true;
            });
        });
    // RGB48, RGBA64 (big-endian, so that both convert), planar float.
    add(
        "Wide/Import/Rgb48",
        [] {
            // The RGB cases pass no 709, as no Y'CbCr matrix is involved. Rows grow from 11520 to
            // 15360 bytes on import.
            return std::function<bool()>([] {
                Data& d = Buffers();
                return P::ImportRgb16(d.out.data, kImageBytes, d.rgb16.data, d.rgb16.size, 6 * kWidth, kWidth, kHeight,
                                      false);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGB48LE, AV_PIX_FMT_RGBA64LE); });
    add(
        "Wide/Export/Rgb48",
        [] {
            return std::function<bool()>([] {
                Data& d = Buffers();
                int written = 0;
                return P::ExportRgb16(d.stored.data, &written, d.stored.size, 6 * kWidth, d.image.data, kImageBytes,
                                      kWidth, kHeight, false);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_RGB48LE); });
    add(
        "Wide/Import/Rgba64Be",
        [] {
            // Rows have 15360 bytes on both sides, so the limit's paired way can take its
            // equal-size loop here, if the output rows are 32-byte aligned.
            return std::function<bool()>([] {
                Data& d = Buffers();
                return P::ImportRgba16Swap(d.out.data, kImageBytes, d.rgba16Be.data, d.rgba16Be.size, 8 * kWidth,
                                           kWidth, kHeight, false);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_RGBA64LE); });
    add(
        "Wide/Export/Rgba64Be",
        [] {
            return std::function<bool()>([] {
                Data& d = Buffers();
                int written = 0;
                return P::ExportRgba16Swap(d.stored.data, &written, d.stored.size, 8 * kWidth, d.image.data,
                                           kImageBytes, kWidth, kHeight, false);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_RGBA64BE); });
    add(
        "Wide/Import/RgbFloat_vs_Gbrpf32",
        [] {
            // The peer's three float planes hold 3 * 4 = 12 bytes a pixel, as many as our packed
            // layout.
            return std::function<bool()>([] {
                Data& d = Buffers();
                return P::ImportRgb32f(d.out.data, kImageBytes, d.rgb32f.data, d.rgb32f.size, 12 * kWidth, kWidth,
                                       kHeight, false);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_GBRPF32LE, AV_PIX_FMT_RGBA64LE); });
    add(
        "Wide/Export/RgbFloat_vs_Gbrpf32",
        [] {
            // The one export that fills stored completely: 23040 bytes a row, 24,883,200 in all.
            return std::function<bool()>([] {
                Data& d = Buffers();
                int written = 0;
                return P::ExportRgb32f(d.stored.data, &written, d.stored.size, 12 * kWidth, d.image.data, kImageBytes,
                                       kWidth, kHeight, false);
            });
        },
        [] { return SwsPeer(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_GBRPF32LE); });
    // The value carries no information; the constant exists so that its initialiser runs.
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
