// Still-image decoding, ours against the library or decoder that does the
// same work, on the same bytes (single thread where the peer is; CPU time).
//
// PNG, JPEG (1920 x 1080) and OpenEXR (1920 x 1080, PIZ): a frame decoded
// through OmekIo (header analysis, then ImportImage into the internal image;
// OpenEXR: LoadImage of the file) against libpng's simplified reader
// (8-bit RGB), libjpeg-turbo (RGB scanlines) and OpenEXR's RgbaInputFile
// (halves) called directly. The overhead asked for is at most 10%.
//
// SGI (run-length and verbatim) and TGA at 4K (4096 x 2160): OmekIo against
// libavcodec's sgi and targa decoders.
//
// PngFileDepth, JpegFileDepth and TgaFileDepth: the same files decoded at
// their own depth (OmekPng::ImportPngAtFileDepth, OmekJpeg::ImportAtFileDepth,
// OmekTga::ImportAtFileDepth: 8-bit rows as the file holds them) against the
// same peers, which also stop at 8 bits; ExrFileDepth: the clip's frame as
// the RGBA interface's halves (OmekExr::GetFrameAtFileDepth), which is what
// the peer reads. OpenEXR decodes on its own threads: its pairs compare wall
// time.
//
// The files are made by ffmpeg from its test source in $QEM_BENCH_DIR (else
// the current folder) and deleted at the end. The program prints peer/ours
// for each pair (above 1: ours is faster).

#include "omek/image/OmekExr.h"
#include "omek/image/OmekJpeg.h"
#include "omek/image/OmekPng.h"
#include "omek/image/OmekSgi.h"
#include "omek/image/OmekTga.h"
#include "omek/io/OmekFormatRegistry.h"
#include "qemcore/Blob.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <ImfRgbaFile.h>
#include <jpeglib.h>
#include <png.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads the environment at each call, so File, the benchmarks and Cleanup agree on a path only
// while QEM_BENCH_DIR keeps its value. An unset or empty variable gives the current folder:
// "a.png" becomes "./qem_still_bench_a.png".
std::string Path(const std::string& name)
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/qem_still_bench_" + name;
}

// Cleanup deletes exactly these names. A new name passed to File must be added here too, or its
// file stays behind after the run.
const char* const kFiles[] = { "a.png", "a.jpg", "a.exr", "rle.sgi", "raw.sgi", "a.tga" };

// The work is in the destructor of the global gCleanup, which runs at normal program exit, after
// the last benchmark.
struct Cleanup {
    ~Cleanup()
    {
        // A benchmark filter can leave some files unmade; std::remove then just returns an error,
        // which is ignored.
        for (const char* f : kFiles)
            std::remove(Path(f).c_str());
    }
} gCleanup;

// The file, made once by ffmpeg.
const std::string& File(const std::string& name)
{
    // Inserting into a std::map does not move its other elements, so the references handed out
    // stay valid while later files are added.
    static std::map<std::string, std::string> files;
    auto it = files.find(name);
    if (it != files.end())
        return it->second;
    // The extension inside the name picks the frame size: "rle.sgi", "raw.sgi" and "a.tga" get
    // 4096x2160, the others 1920x1080.
    const bool big = name.find("sgi") != std::string::npos || name.find("tga") != std::string::npos;
    // This default is what "a.png" uses; the names tested below replace it.
    std::string options = "-pix_fmt rgb24";
    if (name == "a.jpg")
        options = "-pix_fmt yuvj420p -q:v 3";
    else if (name == "a.exr")
        options = "-pix_fmt gbrpf32le -compression 3";
    else if (name == "rle.sgi")
        options = "-pix_fmt rgb24 -rle 1";
    else if (name == "raw.sgi")
        options = "-pix_fmt rgb24 -rle 0";
    else if (name == "a.tga")
        options = "-pix_fmt bgr24 -rle 0";
    // The single quotes keep a folder name with spaces together as one shell argument.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" +
                                std::string(big ? "4096x2160" : "1920x1080") + " -frames:v 1 " + options + " '" +
                                Path(name) + "'";
    // A failed command is reported but does not stop the run. If no file can be opened afterwards,
    // the bytes are empty and that empty string is cached like any other result, so ffmpeg is not
    // tried again for this name.
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    std::ifstream in(Path(name), std::ios::binary);
    // istreambuf_iterator copies raw bytes without skipping white space, which binary data needs.
    // The assignment yields the string stored in the map, so the returned reference is not to a
    // temporary.
    return files[name] = std::string(std::istreambuf_iterator<char>(in), {});
}

void Modules()
{
    // The initialiser of a local static runs once, so every benchmark may call Modules and the
    // formats are still registered a single time, whichever benchmark runs first.
    static const bool once = [] {
        for (const OmekFormatModule* m : { &OmekPngFormat(), &OmekJpegFormat(), &OmekExrFormat(), &OmekSgiFormat(),
                                           &OmekTgaFormat() })
            OmekFormatRegistry::Register(*m);
        return true;
    }();
    (void)once;
}

// Header analysis of the bytes, then ImportImage into the internal image.
template <class Clip>
void Ours(benchmark::State& state, const std::string& name)
{
    Modules();
    const std::string& bytes = File(name);
    // The decoder gets its own copy, made outside the timed loop, so the bytes cached by File stay
    // unchanged for the peer.
    std::vector<char> data(bytes.begin(), bytes.end());
    // Kept outside the loop so that only the first iteration allocates; later calls to resize ask
    // for the same size and cost almost nothing.
    std::vector<std::uint16_t> image;
    for (auto _ : state) {
        // A fresh clip per iteration puts the header analysis into the measured time and carries
        // no state over from the previous decode.
        Clip clip;
        if (!clip.AnalyzeHeader(data.data(), 0, static_cast<int>(data.size()), nullptr)) {
            // SkipWithError only marks the run as failed; the function must leave the loop itself.
            state.SkipWithError("AnalyzeHeader failed");
            return;
        }
        clip.mIsValid = true;
        // Four 16-bit values per pixel: 4096 x 2160 x 4 is 35,389,440 values, or 70,778,880 bytes.
        // The cast comes first so that the whole product is computed as size_t.
        image.resize(static_cast<std::size_t>(clip.mX) * clip.mY * 4);
        // Pointer and length both move by mDataOffset, so the range passed still ends at the last
        // byte of the file.
        if (!clip.ImportImage(reinterpret_cast<char*>(image.data()), data.data() + clip.mDataOffset,
                              static_cast<int>(data.size() - clip.mDataOffset))) {
            state.SkipWithError("ImportImage failed");
            return;
        }
        // Makes the result count as used, so the compiler cannot drop the work that fills the
        // buffer.
        benchmark::DoNotOptimize(image.data());
    }
}

// In these wrappers the template argument picks the decoder and the name picks the file, so the
// two must belong to the same format.
void BM_PngOurs(benchmark::State& state) { Ours<OmekPng>(state, "a.png"); }
void BM_JpegOurs(benchmark::State& state) { Ours<OmekJpeg>(state, "a.jpg"); }
void BM_SgiRleOurs(benchmark::State& state) { Ours<OmekSgi>(state, "rle.sgi"); }
void BM_SgiRawOurs(benchmark::State& state) { Ours<OmekSgi>(state, "raw.sgi"); }
void BM_TgaOurs(benchmark::State& state) { Ours<OmekTga>(state, "a.tga"); }

// At the file's own depth: header analysis, then the rows as the file holds
// them (PNG: 8-bit R, G, B here; TGA: the stored B, G, R rows, top first).
void BM_PngFileDepthOurs(benchmark::State& state)
{
    const std::string& bytes = File("a.png");
    std::vector<char> data(bytes.begin(), bytes.end());
    std::vector<char> rows;
    for (auto _ : state) {
        OmekPng clip;
        if (!clip.AnalyzeHeader(data.data(), 0, static_cast<int>(data.size()), nullptr)) {
            state.SkipWithError("AnalyzeHeader failed");
            return;
        }
        // Eight bytes per pixel leave room for four 16-bit channels. The 8-bit RGB file needs only
        // three: 6,220,800 of the 16,588,800 bytes at 1920 x 1080.
        rows.resize(static_cast<std::size_t>(clip.mX) * clip.mY * 8);
        int rowBytes = 0;
        // Takes the whole file from its first byte, not from mDataOffset as ImportImage does; the
        // clip supplies only the dimensions.
        if (!OmekPng::ImportPngAtFileDepth(rows.data(), static_cast<int>(rows.size()), data.data(),
                                           static_cast<int>(data.size()), clip.mX, clip.mY, &rowBytes)) {
            state.SkipWithError("ImportPngAtFileDepth failed");
            return;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_JpegFileDepthOurs(benchmark::State& state)
{
    Modules();
    const std::string& bytes = File("a.jpg");
    std::vector<char> data(bytes.begin(), bytes.end());
    std::vector<char> rows;
    for (auto _ : state) {
        OmekJpeg clip;
        if (!clip.AnalyzeHeader(data.data(), 0, static_cast<int>(data.size()), nullptr)) {
            state.SkipWithError("AnalyzeHeader failed");
            return;
        }
        // Three bytes per pixel, 6,220,800 for this frame, the same amount the peer writes for
        // RGB.
        rows.resize(static_cast<std::size_t>(clip.mX) * clip.mY * 3);
        if (!OmekJpeg::ImportAtFileDepth(rows.data(), static_cast<int>(rows.size()), data.data(),
                                         static_cast<int>(data.size()), clip.mX, clip.mY)) {
            state.SkipWithError("ImportAtFileDepth failed");
            return;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_TgaFileDepthOurs(benchmark::State& state)
{
    Modules();
    const std::string& bytes = File("a.tga");
    std::vector<char> data(bytes.begin(), bytes.end());
    std::vector<char> rows;
    for (auto _ : state) {
        OmekTga clip;
        if (!clip.AnalyzeHeader(data.data(), 0, static_cast<int>(data.size()), nullptr)) {
            state.SkipWithError("AnalyzeHeader failed");
            return;
        }
        // The buffer size follows the line pitch found by AnalyzeHeader, so it can be computed
        // only after that call.
        rows.resize(static_cast<std::size_t>(clip.mLinePitch) * clip.mY);
        // Called on the clip itself and given only the data behind the header, unlike the static
        // PNG and JPEG calls, which take the whole file.
        if (!clip.ImportAtFileDepth(rows.data(), static_cast<int>(rows.size()), data.data() + clip.mDataOffset,
                                    static_cast<int>(data.size() - clip.mDataOffset))) {
            state.SkipWithError("ImportAtFileDepth failed");
            return;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_PngPeer(benchmark::State& state)
{
    const std::string& bytes = File("a.png");
    std::vector<unsigned char> out;
    for (auto _ : state) {
        // libpng expects the structure to be zeroed and its version set before reading begins.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
            state.SkipWithError("png_image_begin_read_from_memory failed");
            return;
        }
        // Must be set between the begin and finish calls: begin fills in the file's own format,
        // and PNG_IMAGE_SIZE below depends on the one requested here. RGB gives 1920 x 1080 x 3 =
        // 6,220,800 bytes.
        image.format = PNG_FORMAT_RGB;
        out.resize(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means tightly packed rows, which matches the size computed above. The
        // call also releases libpng's internal state, on failure too, so no separate free is
        // needed.
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
            state.SkipWithError("png_image_finish_read failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_JpegPeer(benchmark::State& state)
{
    const std::string& bytes = File("a.jpg");
    std::vector<unsigned char> out;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        // The error handler must be in place before jpeg_create_decompress, which may already
        // report through it. The standard handler ends the process on a fatal error, so the calls
        // below have no failure branch.
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        // The output dimensions are final only after jpeg_start_decompress. With three components
        // the pitch is 1920 x 3 = 5760 bytes.
        const std::size_t pitch = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
        out.resize(pitch * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + pitch * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // Valid only once all scanlines have been read, which the loop guarantees.
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ExrOurs(benchmark::State& state)
{
    Modules();
    // Called only so that the file exists; LoadImage reads it by path, so file access is part of
    // the measured time, as it is for the peer.
    File("a.exr");
    std::vector<std::uint16_t> image(1920 * 1080 * 4);
    QemCore::Blob temp;
    for (auto _ : state) {
        OmekExr clip;
        int x = 0, y = 0, ext = 0;
        // The capacity is passed in bytes, hence the factor 2 for 16-bit values: 8,294,400 values
        // make 16,588,800 bytes.
        if (!clip.LoadImage(Path("a.exr").c_str(), nullptr, 0, nullptr, 0, &ext, reinterpret_cast<char*>(image.data()),
                            static_cast<int>(image.size() * 2), &x, &y, temp)) {
            state.SkipWithError("LoadImage failed");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
}

// The clip opened on the file, then its frame as OpenEXR's RGBA halves.
void BM_ExrFileDepthOurs(benchmark::State& state)
{
    Modules();
    File("a.exr");
    std::vector<Imf::Rgba> pixels(1920 * 1080);
    for (auto _ : state) {
        OmekExr clip;
        // The order matters: sequence, then frame, then pixels. The first step that fails stops
        // the chain, and all three report the same message.
        if (!clip.OpenSequence(Path("a.exr").c_str(), "", false) || !clip.OpenFrame(0) ||
            !clip.GetFrameAtFileDepth(reinterpret_cast<char*>(pixels.data()),
                                      static_cast<int>(pixels.size() * sizeof(Imf::Rgba)))) {
            state.SkipWithError("GetFrameAtFileDepth failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_ExrPeer(benchmark::State& state)
{
    File("a.exr");
    std::vector<Imf::Rgba> pixels(1920 * 1080);
    for (auto _ : state) {
        Imf::RgbaInputFile file(Path("a.exr").c_str());
        const Imath::Box2i dw = file.dataWindow();
        // OpenEXR finds pixel (x, y) at base + x + y * 1920, so the base is moved back until the
        // window's first pixel lands on pixels[0]. A window starting at (10, 2) would move it back
        // by 10 + 3840 = 3850.
        file.setFrameBuffer(pixels.data() - dw.min.x - dw.min.y * 1920, 1, 1920);
        // Both limits are inclusive, so a window of 1080 lines starting at 0 is read as 0 to 1079.
        file.readPixels(dw.min.y, dw.max.y);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void Peer(benchmark::State& state, const std::string& name, AVCodecID id)
{
    const std::string& bytes = File(name);
    const AVCodec* codec = avcodec_find_decoder(id);
    // An unknown decoder leaves the context null, and the combined check below reports it with the
    // other set-up failures.
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Has to be set before avcodec_open2, which sets up the decoder's threading.
    if (context)
        context->thread_count = 1;
    // av_new_packet also allocates the padding that libavcodec decoders may read beyond the data,
    // which the cached string does not provide.
    if (!context || !packet || !frame || avcodec_open2(context, codec, nullptr) < 0 ||
        av_new_packet(packet, static_cast<int>(bytes.size())) < 0) {
        state.SkipWithError("libavcodec set-up failed");
    } else {
        std::memcpy(packet->data, bytes.data(), bytes.size());
        for (auto _ : state) {
            // One packet holds one complete picture, so each send is followed by one receive. The
            // packet remains ours and is sent again in the next iteration.
            if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) {
                state.SkipWithError("decode failed");
                // Leaves only the loop, so that the clean-up at the end still runs.
                break;
            }
            // Gives the picture's buffers back on each pass instead of holding them until the next
            // decode.
            av_frame_unref(frame);
        }
    }
    // Reached on success and on failure alike; these three calls accept pointers that are still
    // null after a failed set-up.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

void BM_SgiRlePeer(benchmark::State& state) { Peer(state, "rle.sgi", AV_CODEC_ID_SGI); }
void BM_SgiRawPeer(benchmark::State& state) { Peer(state, "raw.sgi", AV_CODEC_ID_SGI); }
void BM_TgaPeer(benchmark::State& state) { Peer(state, "a.tga", AV_CODEC_ID_TARGA); }

}  // namespace

// MeasureProcessCPUTime counts the CPU time of all threads in the process, so work moved to a
// helper thread still shows.
BENCHMARK(BM_PngOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PngPeer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpegOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpegPeer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// Wall time here, because the CPU time summed over OpenEXR's threads would not show what running
// in parallel gains.
BENCHMARK(BM_ExrOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExrFileDepthOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same peer function registered under a second name, so that the file-depth case has a partner
// with a matching name; it is measured again for that pair.
BENCHMARK(BM_ExrPeer)->Name("BM_ExrFileDepthPeer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SgiRleOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SgiRlePeer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SgiRawOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SgiRawPeer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_TgaOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_TgaPeer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PngFileDepthOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PngPeer)->Name("BM_PngFileDepthPeer")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpegFileDepthOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_JpegPeer)->Name("BM_JpegFileDepthPeer")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_TgaFileDepthOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_TgaPeer)->Name("BM_TgaFileDepthPeer")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    // The generated files are still present while this runs; gCleanup removes them after main
    // returns.
    return qembench::RunWithRatios(argc, argv);
}
