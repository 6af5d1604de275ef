// Generic images: one 1920 x 1080 file decoded through the GFL layer
// (gflLoadBitmapFromMemory as the image module asks: colour images in RGBA,
// the file's bit depth kept) against libavcodec decoding the same bytes
// directly with the same decoder (a context opened per file, one thread;
// process CPU time measured, wall time compared). The layer's overhead asked for is at most 5%: peer/ours of
// 0.95 or more. The formats the layer reads through GraphicsMagick pair
// with a bare GraphicsMagick read of the same bytes, its pixels exported as
// RGBA (16 bits for files deeper than 8).
//
// The files are made by ffmpeg from its test source (and by GraphicsMagick
// from that picture) in $QEM_BENCH_DIR (else the current folder) and
// deleted at the end. The program prints peer/ours
// for each pair (above 1: ours is faster).

#include "platform/sdk/gfl/Gfl.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

struct Sample {
    const char* file;
    const char* options;
    AVCodecID codec;
    const char* coder = nullptr;  // GraphicsMagick's, for a file it writes with these options
};

const Sample kSamples[] = {
    { "a.png", "-pix_fmt rgb24", AV_CODEC_ID_PNG },
    { "a.gif", "-pix_fmt pal8", AV_CODEC_ID_GIF },
    { "a.pcx", "-pix_fmt pal8", AV_CODEC_ID_PCX },
    { "a.xwd", "-pix_fmt bgr0", AV_CODEC_ID_XWD },
    { "a.pam", "-pix_fmt rgba", AV_CODEC_ID_PAM },
    { "a.webp", "-c:v libwebp -lossless 1 -pix_fmt bgra", AV_CODEC_ID_WEBP },
    { "a.bmp", "-pix_fmt bgr24", AV_CODEC_ID_BMP },
    { "a.tga", "-pix_fmt bgra", AV_CODEC_ID_TARGA },
    { "a.tif", "-pix_fmt rgb48le", AV_CODEC_ID_TIFF },
    { "a.miff", "", AV_CODEC_ID_NONE, "MIFF" },
    { "a.mng", "", AV_CODEC_ID_NONE, "MNG" },
    { "a.cin", "", AV_CODEC_ID_NONE, "CIN" },
    { "a.cals", "-monochrome", AV_CODEC_ID_NONE, "CALS" },
    { "a.wbmp", "-monochrome", AV_CODEC_ID_NONE, "WBMP" },
};

std::string Path(const std::string& name)
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/qem_gfl_bench_" + name;
}

struct Cleanup {
    ~Cleanup()
    {
        for (const Sample& s : kSamples)
            std::remove(Path(s.file).c_str());
        std::remove(Path("source.ppm").c_str());
    }
} gCleanup;

const std::string& File(const Sample& s)
{
    static std::map<std::string, std::string> files;
    auto it = files.find(s.file);
    if (it != files.end())
        return it->second;
    const std::string picture = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 ";
    const std::string command =
        s.coder ? picture + "-pix_fmt rgb24 '" + Path("source.ppm") + "' && gm convert '" + Path("source.ppm") + "' " +
                      s.options + " '" + Path(s.file) + "'"
                : picture + s.options + " '" + Path(s.file) + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    std::ifstream in(Path(s.file), std::ios::binary);
    return files[s.file] = std::string(std::istreambuf_iterator<char>(in), {});
}

void Ours(benchmark::State& state, const Sample& s)
{
    const std::string& bytes = File(s);
    gflLibraryInit();
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.Flags = GFL_LOAD_FORCE_COLOR_MODEL | GFL_LOAD_ORIGINAL_DEPTH;
    params.ColorModel = GFL_RGBA;
    params.FormatIndex = gflDetectFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         static_cast<std::uint32_t>(bytes.size()));
    for (auto _ : state) {
        GFL_BITMAP* bitmap = nullptr;
        if (gflLoadBitmapFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<std::uint32_t>(bytes.size()), &bitmap, &params,
                                    nullptr) != GFL_NO_ERROR) {
            state.SkipWithError("gflLoadBitmapFromMemory failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap->Data);
        gflFreeBitmap(bitmap);
    }
}

void MagickPeer(benchmark::State& state, const Sample& s)
{
    const std::string& bytes = File(s);
    static const bool initialised = (Magick::InitializeMagick(nullptr), true);
    benchmark::DoNotOptimize(initialised);
    std::string pixels;
    try {
        for (auto _ : state) {
            Magick::Image image;
            image.quiet(true);
            image.subRange(1);
            image.magick(s.coder);
            image.read(Magick::Blob(bytes.data(), bytes.size()));
            // The same pixels as the layer's: Cineon's printing density as RGB.
            if (image.colorSpace() != Magick::RGBColorspace && image.colorSpace() != Magick::GRAYColorspace)
                image.colorSpace(Magick::RGBColorspace);
            const bool wide = image.depth() > 8 && image.type() != Magick::BilevelType;
            pixels.resize(std::size_t(image.columns()) * image.rows() * (wide ? 8 : 4));
            image.write(0, 0, image.columns(), image.rows(), "RGBA", wide ? Magick::ShortPixel : Magick::CharPixel,
                        pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void Peer(benchmark::State& state, const Sample& s)
{
    if (s.coder)
        return MagickPeer(state, s);
    const std::string& bytes = File(s);
    const AVCodec* codec = avcodec_find_decoder(s.codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!codec || !packet || !frame || av_new_packet(packet, static_cast<int>(bytes.size())) < 0) {
        state.SkipWithError("libavcodec set-up failed");
    } else {
        std::memcpy(packet->data, bytes.data(), bytes.size());
        for (auto _ : state) {
            AVCodecContext* context = avcodec_alloc_context3(codec);
            context->thread_count = 1;
            if (avcodec_open2(context, codec, nullptr) < 0 || avcodec_send_packet(context, packet) < 0 ||
                avcodec_receive_frame(context, frame) < 0) {
                state.SkipWithError("decode failed");
                avcodec_free_context(&context);
                break;
            }
            benchmark::DoNotOptimize(frame->data[0]);
            av_frame_unref(frame);
            avcodec_free_context(&context);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Sample& s : kSamples) {
        std::string name(s.file + 2);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        benchmark::RegisterBenchmark((name + "Ours").c_str(), [&s](benchmark::State& st) { Ours(st, s); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
        benchmark::RegisterBenchmark((name + "Peer").c_str(), [&s](benchmark::State& st) { Peer(st, s); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
    }
    return qembench::RunWithRatios(argc, argv);
}
