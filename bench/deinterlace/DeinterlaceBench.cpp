// Deinterlacing 1920x1080 interlaced frames: buffers through the deinterlace
// stage 'j' with the field interpolation filter (import of 8-bit RGBA,
// filter, export) against libavfilter's bwdif on the same frames as planar
// 8-bit RGB, and the deinterlace work alone on float frames. Then the host
// memory bridge: qemml_render_malloc / qemml_render_free pairs from 1 to 8
// threads over a malloc-based host allocator against malloc / free.
// Interleaved, wall time.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_deinterlace.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "render/QemRenderDeinterlace.h"
#include "render/qemrender.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kThreads = 8;
constexpr std::uint32_t kRgba8 = 0x00010000;

// Gives the block's own address as the cookie, because the cookie is all that HostRelease
// receives. When malloc fails it returns 0 with a null memory pointer and leaves the cookie and
// size as they were.
int32_t HostAllocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*, int32_t,
                     int32_t, double, int32_t)
{
    *memory = std::malloc(static_cast<std::size_t>(bytes));
    if (!*memory)
        return 0;
    *cookie = *memory;
    *size = bytes;
    return 1;
}
int32_t HostRelease(void* cookie)
{
    std::free(cookie);
    return 1;
}
// Reports a constant zero usage, so the host side adds no bookkeeping of its own to the allocation
// timings.
double HostUsage(int32_t, int32_t)
{
    return 0.0;
}

// An interlaced-looking frame: the two fields are a moving pattern apart.
std::vector<std::uint8_t> Stored(int n)
{
    std::vector<std::uint8_t> f(static_cast<std::size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &f[(static_cast<std::size_t>(y) * kW + x) * 4];
            // Each frame moves the red pattern by three pixels, and the odd rows are two further
            // on. For n = 1 the shifts are 3 and 5, so at x = 10 an even row holds 13 * 7 = 91 and
            // an odd row 15 * 7 = 105. The casts wrap larger values at 256.
            const int shift = (y & 1) ? 3 * n + 2 : 3 * n;
            p[0] = static_cast<std::uint8_t>((x + shift) * 7);
            p[1] = static_cast<std::uint8_t>(y + x / 3);
            p[2] = static_cast<std::uint8_t>((x ^ y) + n);
            p[3] = 255;
        }
    return f;
}

// A minimal running path: the host memory functions first, then the queues, then a render context
// that allocates through them. The callbacks are given the address of the path member, so a Path
// must stay where it was built and not be copied.
struct Path {
    Path()
    {
        // Four entries are filled; the fifth stays zero and ends the list.
        MLpv options[5] = {};
        options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
        options[0].value.int32 = 2;
        options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
        options[1].value.pByte = reinterpret_cast<MLbyte*>(&HostAllocate);
        options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
        options[2].value.pByte = reinterpret_cast<MLbyte*>(&HostRelease);
        options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
        options[3].value.pByte = reinterpret_cast<MLbyte*>(&HostUsage);
        qemml_memory_init(&path, options);
        mlDIQueueCreate(nullptr, 0, nullptr, &path.queues);
        QemRenderConfig config{kThreads, 0.0f, 0, nullptr};
        path.render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        qemrender_set_callback(path.render, "malloc",
                               reinterpret_cast<qemrender_function>(&qemml_render_malloc_callback), &path);
        qemrender_set_callback(path.render, "free", reinterpret_cast<qemrender_function>(&qemml_render_free_callback),
                               &path);
    }
    ~Path()
    {
        // Taken down in reverse order: closing the render context may still give memory back
        // through the free callback, which needs the path's memory bridge.
        qemrender_close(path.render);
        mlDIQueueDestroy(path.queues);
        qemml_memory_exit(&path);
    }
    qemml_path path;
};

// Puts one buffer on the path and carries it past the first stage by hand. It sends the record,
// takes the message at 'i', routes it to 'j' and advances it, so that the deinterlace stage finds
// it next.
void Send(qemml_path* path, int number, std::vector<std::uint8_t>& frame)
{
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    record->bufferid = number;
    record->realvalueflag = 1;
    qemml_image* source = qemml_image_new(record);
    // The pixels are not copied: the frame must stay alive and unchanged until the buffer has been
    // drained.
    source->vbufferaddr = frame.data();
    source->width = kW;
    source->height = kH;
    source->pitch = kW * 4;
    source->videomode = kRgba8;
    source->colourcode = 1;
    source->deinterlace[0] = 2;
    qemml_image* d = qemml_image_copy(record, source);
    // The copy brought along the source's address. Clearing it keeps the destination from naming
    // the caller's frame as its own memory.
    d->vbufferaddr = nullptr;
    d->transfermarks = 0x2000000;
    record->renders[0].psource[0] = source;
    record->renders[0].pimagedest = d;
    record->renders[0].sourcecount = 1;
    record->renders[0].executor = 16;
    record->renderordercount = 1;
    MLpv end[1] = {};
    mlDIQueueSend(path->queues, QEMML_MESSAGE_BUFFERS, end, record, sizeof(qemml_bufferinfo));
    qemml_message* message = nullptr;
    MLpv* list = nullptr;
    qemml_buffer_take(path->queues, 'i', &message, nullptr, &list, nullptr, nullptr);
    mlDIMessageSetRoute(message, "j");
    qemml_buffer_advance(path->queues, 'i', message, QEMML_MESSAGE_BUFFERS);
}

// Takes every buffer that has reached 'x', without waiting for more, and returns how many there
// were. A message of another type sets failed, which is never cleared here, so one check after the
// run covers all buffers.
int Drain(qemml_path* path, bool* failed)
{
    int count = 0;
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    while (qemml_buffer_take(path->queues, 'x', &message, &type, &list, &record, nullptr) == 0) {
        *failed |= type != QEMML_MESSAGE_BUFFERS;
        // The render internals are freed while the message is still held at this stage, before the
        // advance passes it on.
        qemml_free_renderinternal(path, record);
        qemml_buffer_advance(path->queues, 'x', message, type);
        MLpv* l = nullptr;
        qemml_bufferinfo* r = nullptr;
        int t = 0, s = 0;
        // Receives the message as the application would, so that finished ones do not pile up in
        // the queue; the values received are not used.
        mlDIQueueReceive(path->queues, &t, &l, &r, &s);
        ++count;
    }
    return count;
}

// Buffers through the stage, two in flight so that the import of one
// overlaps the filter and export of the other, as on a running path.
void StageOurs(benchmark::State& state)
{
    // Declared before the stage, so the stage is destroyed first, while its path still exists.
    Path p;
    QemmlDeinterlace stage(&p.path, 0);
    std::vector<std::uint8_t> frames[2] = {Stored(0), Stored(1)};
    int sent = 0, done = 0;
    bool failed = false;
    for (auto _ : state) {
        // The first iteration sends two buffers, later ones replace what has finished. Buffers in
        // flight have consecutive numbers, so sent & 1 gives them different frames: buffer 4 uses
        // frames[0] and buffer 5 frames[1].
        while (sent - done < 2) {
            ++sent;
            Send(&p.path, sent, frames[sent & 1]);
            stage.intake(true);
        }
        const int before = done;
        // Polls without sleeping until at least one buffer is out. Two may finish in one drain,
        // and then the next iteration sends two.
        while (done == before) {
            stage.stateCheck();
            done += Drain(&p.path, &failed);
        }
    }
    // Finishes what is still in flight, outside the timing, because the stage, the path and the
    // frames are about to be destroyed.
    while (done < sent) {
        stage.stateCheck();
        done += Drain(&p.path, &failed);
    }
    if (failed)
        state.SkipWithError("a buffer failed");
    state.SetItemsProcessed(state.iterations());
}

void WorkOurs(benchmark::State& state)
{
    QemRenderConfig config{kThreads, 0.0f, 0, nullptr};
    QemRenderContext* render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    // Made once for the whole run; the loop builds only the work object again for each frame.
    QemRenderDeinterlaceContext context(render, 0, 2, kW, kH);
    std::vector<float> source(static_cast<std::size_t>(kW) * kH * 4), destination(source.size());
    const std::vector<std::uint8_t> stored = Stored(0);
    // Maps 0..255 to 0..1 before the timing starts, so no import cost is in this figure: 255
    // becomes 1.0.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = stored[i] / 255.0f;
    float* frames[1] = {source.data()};
    for (auto _ : state) {
        QemRenderDeinterlace work(render, &context);
        work.SetFields(destination.data(), frames, 1, 0, 0);
        if (work.Execute() != 0)
            state.SkipWithError("deinterlace failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations());
    qemrender_close(render);
}

void BwdifPeer(benchmark::State& state)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    // Allows the peer as many threads as the render context on our side has.
    graph->nb_threads = kThreads;
    AVFilterContext *source = nullptr, *filter = nullptr, *sink = nullptr;
    char args[256];
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kW, kH,
                  AV_PIX_FMT_GBRP);
    // The chain stops at the first step that fails. Freeing the graph then also frees the filters
    // already created in it.
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&filter, avfilter_get_by_name("bwdif"), "bwdif", "mode=send_frame:parity=tff",
                                     nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0 ||
        avfilter_link(source, 0, filter, 0) < 0 || avfilter_link(filter, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("bwdif graph not built");
        avfilter_graph_free(&graph);
        return;
    }
    AVFrame* in[2];
    for (int n = 0; n < 2; ++n) {
        in[n] = av_frame_alloc();
        in[n]->format = AV_PIX_FMT_GBRP;
        in[n]->width = kW;
        in[n]->height = kH;
        in[n]->interlaced_frame = 1;
        in[n]->top_field_first = 1;
        av_frame_get_buffer(in[n], 0);
        const std::vector<std::uint8_t> stored = Stored(n);
        const int slot[3] = {1, 2, 0};  // planes G, B, R
        // Drops alpha and splits the packed pixels into planes. Rows are addressed through
        // linesize, which can be larger than the 1,920 bytes of a row because the library pads its
        // buffers.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int p = 0; p < 3; ++p)
                    in[n]->data[p][y * in[n]->linesize[p] + x] = stored[(static_cast<std::size_t>(y) * kW + x) * 4 + slot[p]];
    }
    AVFrame* out = av_frame_alloc();
    std::int64_t pts = 0;
    for (auto _ : state) {
        // One frame in, one progressive frame out once the filter has its
        // look-ahead frame.
        AVFrame* next = in[pts & 1];
        // The two pictures alternate, but the timestamp rises by one 1/25 s tick per input, so the
        // filter sees a steady sequence.
        next->pts = pts++;
        // The flag leaves our reference in place. Without it the source would take the frame over
        // and leave it empty for its next turn two iterations later.
        if (av_buffersrc_add_frame_flags(source, next, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            state.SkipWithError("bwdif input failed");
            break;
        }
        // Reads until the sink has nothing more. The first input yields no output, since the
        // filter is still waiting for the frame after it.
        while (av_buffersink_get_frame(sink, out) >= 0) {
            benchmark::DoNotOptimize(out->data[0]);
            av_frame_unref(out);
        }
    }
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&in[0]);
    av_frame_free(&in[1]);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

// --- allocations

Path& Shared()
{
    // One path for all threads of the allocation benchmark, so they meet in the same memory
    // bridge. It is built on first use, ahead of the timed loop.
    static Path p;
    return p;
}

void BridgeOurs(benchmark::State& state)
{
    qemml_path* path = &Shared().path;
    const int bytes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        void* cookie = nullptr;
        int64_t size = 0;
        void* memory = qemml_render_malloc(path, &cookie, &size, bytes, "image", "bench");
        benchmark::DoNotOptimize(memory);
        // The block is given back by the cookie and size that its allocation filled in, not by its
        // address, so both belong to this one pair.
        qemml_render_free(path, cookie, size);
    }
    state.SetItemsProcessed(state.iterations());
}

void MallocPeer(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* memory = std::malloc(bytes);
        // Makes the pointer count as used; otherwise the compiler may remove the malloc and free
        // pair altogether.
        benchmark::DoNotOptimize(memory);
        std::free(memory);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// 1080i on 8 threads: the stage (method 2) and the filter work alone, each
// against bwdif on planar RGB (run once for each pair).
BENCHMARK(StageOurs)->Name("DeinterlaceStageOurs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BwdifPeer)->Name("DeinterlaceStagePeer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WorkOurs)->Name("DeinterlaceWorkOurs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BwdifPeer)->Name("DeinterlaceWorkPeer")->Unit(benchmark::kMillisecond)->UseRealTime();
// qemml_render_malloc / free pairs against malloc / free.
BENCHMARK(BridgeOurs)->Name("AllocOurs")->Arg(4096)->Arg(kW * kH * 16)->ThreadRange(1, 8)->UseRealTime();
// The sizes are 4,096 bytes and 1920 * 1080 * 16 = 33,177,600 bytes, a full frame at 16 bytes a
// pixel. Each runs on 1, 2, 4 and 8 threads, and the arguments must match those of AllocOurs for
// the pairs to compare.
BENCHMARK(MallocPeer)->Name("AllocPeer")->Arg(4096)->Arg(kW * kH * 16)->ThreadRange(1, 8)->UseRealTime();

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
