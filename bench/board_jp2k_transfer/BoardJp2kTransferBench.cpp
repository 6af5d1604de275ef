// JPEG 2000 encode of 1080p frames through a transfer against OpenJPEG on
// the same frames:
//  - Encode1080pOurs: one buffer per frame on an output path of the ML API
//    (a 1920x1080 frame of 8-bit 4:2:2, a render step and a render buffer
//    that asks for JPEG 2000 with the path's encoder parameters: 8 bits,
//    4:2:2, progressive, five levels, the default steps), sent and waited
//    for: the picture goes to a simulated Pelka board, which codes it into
//    its raw code-block streams, and the host's rate control makes the
//    codestream. Wall time: the work runs on the library's threads.
//  - Encode1080pPeer: OpenJPEG coding the same frame (three planes, 4:2:2,
//    9/7 wavelet, five levels, 32x32 code-blocks, one quality layer, no
//    colour transform) into a codestream on the calling thread.
// Two frames of ramps under a texture, a different one each time. The
// simulated boards are those of the JPEG 2000 transfer program's profile
// with its 1080i raster replaced by 1080p at 25 frames a second.

#include "bench/common/OpenJpegEncode.h"
#include "bench/common/RatioReporter.h"
#include "qemml/ml.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPitch = kWidth * 2;
constexpr int kBytes = kPitch * kHeight;
constexpr int kCodestreamBytes = 8 << 20;

MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    std::memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

MLpv Pointer(MLint64 param, void* data, MLint32 bytes)
{
    MLpv pv = Entry(param, 0);
    pv.value.pByte = static_cast<MLbyte*>(data);
    pv.length = bytes;
    pv.maxLength = bytes;
    return pv;
}

MLpv End()
{
    MLpv pv;
    std::memset(&pv, 0, sizeof pv);
    return pv;
}

// Sample c (0 luma, 1 Cb, 2 Cr; x counts chroma samples for 1 and 2) of
// frame `seed`.
int Sample(int x, int y, int c, int seed)
{
    const double texture = 18.0 * std::sin(0.9 * x + 0.4 * c + seed) * std::cos(0.7 * y);
    double v = c == 0   ? 40.0 + 150.0 * x / kWidth + 30.0 * y / kHeight
               : c == 1 ? 90.0 + 60.0 * y / kHeight
                        : 170.0 - 80.0 * x / (kWidth / 2);
    v += texture + 7 * seed;
    return v < 16.0 ? 16 : v > 235.0 ? 235 : static_cast<int>(v);
}

struct Frame {
    std::vector<std::uint8_t> packed; // Cb Y Cr Y
    std::vector<int> planes[3];       // Y, Cb, Cr
};

Frame MakeFrame(int seed)
{
    Frame f;
    f.packed.resize(kBytes);
    f.planes[0].resize(static_cast<std::size_t>(kWidth) * kHeight);
    f.planes[1].resize(static_cast<std::size_t>(kWidth / 2) * kHeight);
    f.planes[2].resize(f.planes[1].size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            const int cb = Sample(x, y, 1, seed), cr = Sample(x, y, 2, seed);
            const int y0 = Sample(2 * x, y, 0, seed), y1 = Sample(2 * x + 1, y, 0, seed);
            std::uint8_t* p = &f.packed[static_cast<std::size_t>(y) * kPitch + 4 * static_cast<std::size_t>(x)];
            p[0] = static_cast<std::uint8_t>(cb);
            p[1] = static_cast<std::uint8_t>(y0);
            p[2] = static_cast<std::uint8_t>(cr);
            p[3] = static_cast<std::uint8_t>(y1);
            f.planes[0][static_cast<std::size_t>(y) * kWidth + 2 * x] = y0;
            f.planes[0][static_cast<std::size_t>(y) * kWidth + 2 * x + 1] = y1;
            f.planes[1][static_cast<std::size_t>(y) * (kWidth / 2) + x] = cb;
            f.planes[2][static_cast<std::size_t>(y) * (kWidth / 2) + x] = cr;
        }
    return f;
}

const std::vector<Frame>& Frames()
{
    static const std::vector<Frame> frames = {MakeFrame(1), MakeFrame(2)};
    return frames;
}

// The host's memory manager that the rate control's work memory comes
// from.
int32_t Allocate(void** cookie, void** address, int64_t* size, int64_t bytes, const char*, const char*, int32_t,
                 int32_t, double, int32_t)
{
    *address = bytes > 0 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
    if (!*address)
        return 0;
    *cookie = *address;
    *size = bytes;
    return 1;
}
int32_t Release(void* cookie)
{
    std::free(cookie);
    return 1;
}
double Usage(int32_t, int32_t)
{
    return 0.0;
}

// The board encode jobs that the library's log names (the host's coder
// is named KAKADU), and its errors.
std::atomic<int> gBoardEncodes{0};
std::atomic<int> gLogErrors{0};
int Log(int level, const char* text)
{
    if (std::strstr(text, "renderapi_issue(OPERATION_COPRO_PELKA_ENCODE_JP2K"))
        ++gBoardEncodes;
    if (level <= 1 && !std::strstr(text, "!p_qemml_memory"))
        ++gLogErrors;
    return 0;
}

MLstatus Receive(MLopenid handle, MLint32* type, MLpv** reply)
{
    MLwaitable waitable = -1;
    if (mlGetReceiveWaitHandle(handle, &waitable) != ML_STATUS_NO_ERROR)
        return ML_STATUS_INTERNAL_ERROR;
    pollfd p{};
    p.fd = waitable;
    p.events = POLLIN;
    int ready;
    do {
        p.revents = 0;
        ready = poll(&p, 1, 120000);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1)
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    return mlReceiveMessage(handle, type, reply);
}

// The output path with its format and encoder parameters, the transfer
// begun; empty when the library refused a step (why says which).
struct Path {
    MLopenid handle = 0;
    std::string why;

    Path()
    {
        MLpv options[5];
        options[0] = Entry(ML_OPEN_QEM_MEMORY_VERSION_INT32, 2);
        options[1] = Pointer(ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER, reinterpret_cast<void*>(&Allocate), 0);
        options[2] = Pointer(ML_OPEN_QEM_MEMORY_RELEASE_POINTER, reinterpret_cast<void*>(&Release), 0);
        options[3] = Pointer(ML_OPEN_QEM_MEMORY_USAGE_POINTER, reinterpret_cast<void*>(&Usage), 0);
        options[4] = End();
        if (mlOpenByName("qemvideo", "VideoOut", options, &handle) != ML_STATUS_NO_ERROR) {
            handle = 0;
            why = "no output path";
            return;
        }
        MLpv format[] = {Entry(ML_VIDEO_TIMING_INT32, ML_TIMING_1125_1920x1080_25p),
                         Entry(ML_VIDEO_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD),
                         Entry(ML_VIDEO_SAMPLING_INT32, ML_SAMPLING_422),
                         Entry(ML_IMAGE_WIDTH_INT32, kWidth),
                         Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight),
                         Entry(ML_IMAGE_HEIGHT_2_INT32, 0),
                         Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8),
                         Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422),
                         Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD),
                         End()};
        // The encoder: parameters reset, 1920 x 1080, 8 bits, progressive,
        // 4:2:2, no colour transform, on the board, committed by the
        // validate control without the profile and rate rules.
        MLpv encoder[] = {Entry(0xf380012, -1),      Entry(0xf384012, kWidth),
                          Entry(0xf385012, kHeight), Entry(0xf337012, 8),
                          Entry(0xf34b012, 0),       Entry(0xf388012, 1),
                          Entry(0xf345012, 0),       Entry(0xf383012, 0),
                          Entry(0xf381012, 3),       End()};
        MLpv committed[] = {Entry(0xf382012, 0), End()};
        MLpv log[] = {Pointer(ML_QEM_LOG_CALLBACK_POINTER, reinterpret_cast<void*>(&Log), 0), End()};
        if (mlSetControls(handle, log) != ML_STATUS_NO_ERROR)
            why = "log not installed";
        else if (mlSetControls(handle, format) != ML_STATUS_NO_ERROR)
            why = "format refused";
        else if (mlSetControls(handle, encoder) != ML_STATUS_NO_ERROR ||
                 mlGetControls(handle, committed) != ML_STATUS_NO_ERROR || committed[0].value.int32 != 1)
            why = "encoder parameters not committed";
        else if (mlBeginTransfer(handle) != ML_STATUS_NO_ERROR)
            why = "transfer not begun";
    }
    ~Path()
    {
        if (handle) {
            mlEndTransfer(handle);
            mlClose(handle);
        }
    }
    bool Ready() const { return handle && why.empty(); }
};

// Opened by the first case, closed by main.
std::unique_ptr<Path> gPath;
void ClosePath()
{
    gPath.reset();
}

void Encode1080pOurs(benchmark::State& state)
{
    if (!gPath)
        gPath = std::make_unique<Path>();
    const Path& path = *gPath;
    if (!path.Ready()) {
        state.SkipWithError(path.why.c_str());
        return;
    }
    std::vector<std::uint8_t> codestream(kCodestreamBytes);
    std::size_t n = 0;
    std::int64_t bytes = 0;
    const int encodes = gBoardEncodes.load();
    for (auto _ : state) {
        const Frame& f = Frames()[n++ % 2];
        MLpv list[] = {Pointer(ML_IMAGE_BUFFER_POINTER, const_cast<std::uint8_t*>(f.packed.data()), kBytes),
                       Entry(ML_IMAGE_WIDTH_INT32, kWidth),
                       Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight),
                       Entry(ML_IMAGE_QEM_PITCH_INT32, kPitch),
                       Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8),
                       Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422),
                       Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD),
                       Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0),
                       Entry(0xfd07012, 0), // a render step: the final picture
                       Pointer(0x4f8021, codestream.data(), kCodestreamBytes),
                       Entry(ML_IMAGE_WIDTH_INT32, kWidth),
                       Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight),
                       Entry(ML_IMAGE_QEM_PITCH_INT32, kPitch),
                       Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8),
                       Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422),
                       Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD),
                       Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0),
                       Entry(ML_IMAGE_COMPRESSION_INT32, 0x400103),
                       End()};
        MLint32 type = 0;
        MLpv* reply = nullptr;
        if (mlSendBuffers(path.handle, list) != ML_STATUS_NO_ERROR ||
            Receive(path.handle, &type, &reply) != ML_STATUS_NO_ERROR || type != ML_BUFFERS_COMPLETE) {
            state.SkipWithError(("the buffer came back as 0x" + std::to_string(type)).c_str());
            return;
        }
        for (MLpv* pv = reply; pv && pv->param != 0; ++pv)
            if (pv->param == 0x4f8021)
                bytes += pv->length;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["codestream_bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    // 1 when every frame was coded by a board job, not by the host's coder.
    state.counters["board_encodes"] =
        benchmark::Counter(static_cast<double>(gBoardEncodes.load() - encodes), benchmark::Counter::kAvgIterations);
    if (gLogErrors.load() > 0)
        state.SkipWithError("the library logged errors");
}

using Sink = qembench::OpenJpegSink;

bool OpenJpegEncode(const Frame& f, Sink& sink)
{
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < 3; ++c) {
        parms[c].dx = c == 0 ? 1 : 2;
        parms[c].dy = 1;
        parms[c].w = c == 0 ? kWidth : kWidth / 2;
        parms[c].h = kHeight;
        parms[c].prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SYCC);
    if (!image)
        return false;
    image->x1 = kWidth;
    image->y1 = kHeight;
    for (int c = 0; c < 3; ++c)
        std::copy(f.planes[c].begin(), f.planes[c].end(), image->comps[c].data);
    const bool ok = qembench::OpenJpegEncode(image, false, sink);
    opj_image_destroy(image);
    return ok;
}

void Encode1080pPeer(benchmark::State& state)
{
    Sink sink;
    std::size_t n = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (!OpenJpegEncode(Frames()[n++ % 2], sink)) {
            state.SkipWithError("OpenJPEG refused the frame");
            return;
        }
        bytes += static_cast<std::int64_t>(sink.position);
        benchmark::DoNotOptimize(sink.bytes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["codestream_bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// The transfer program's profile with its 1080i raster (40) made 1080p at
// 25 frames a second (45), written into the folder; empty on failure.
std::string ProgressiveProfile(const std::string& folder)
{
    std::ifstream in(QEM_JP2K_BENCH_PROFILE);
    std::stringstream text;
    text << in.rdbuf();
    std::string profile = text.str();
    auto replace = [&profile](const std::string& from, const std::string& to) {
        for (std::size_t at = profile.find(from); at != std::string::npos; at = profile.find(from, at + to.size()))
            profile.replace(at, from.size(), to);
    };
    replace("[raster 40]", "[raster 45]");
    replace("interlace = 2", "interlace = 1");
    replace("rasters = 40", "rasters = 45");
    replace("videomode = 0x40000028", "videomode = 0x4000002d");
    const std::string path = folder + "/board.profile";
    std::ofstream out(path);
    out << profile;
    return in && out ? path : std::string();
}

} // namespace

BENCHMARK(Encode1080pOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Encode1080pPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The library takes its board from the environment as it loads: the
    // program starts itself once more with it set.
    if (!std::getenv("QEM_BOARD_PROFILE")) {
        char folder[] = "/tmp/board_jp2k_transfer_bench.XXXXXX";
        if (!mkdtemp(folder)) {
            std::perror("mkdtemp");
            return 1;
        }
        const std::string profile = ProgressiveProfile(folder);
        if (profile.empty()) {
            std::fprintf(stderr, "cannot write the board profile into %s\n", folder);
            return 1;
        }
        setenv("QEM_BOARD_PROFILE", profile.c_str(), 1);
        setenv("QEM_COMMON_APPDATA", folder, 1);
        setenv("QEM_USER_APPDATA", folder, 1);
        setenv("QEM_BENCH_FOLDER", folder, 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    const int result = qembench::RunWithRatios(argc, argv);
    // The path closes before the folder of this run goes.
    ClosePath();
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("QEM_BENCH_FOLDER") ? std::getenv("QEM_BENCH_FOLDER") : "", ignored);
    return result;
}
