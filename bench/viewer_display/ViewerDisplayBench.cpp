// The viewer's OpenGL side (run it on an X display, e.g. under xvfb-run):
//  - Upload: one 640 x 480 BGRA frame published in a channel's video pool
//    and copied into its texture by the uploader's pass, against its public
//    peer, a bare glTexSubImage2D of the same bytes into a 1024 x 512
//    texture; both end with glFinish and run on one context. The ratio
//    peer/ours is the uploader's share of the bare upload rate.
//  - Paint: one paint of the multi-channel display with 32 channels of
//    test engines streaming 640 x 480 pictures at 25 frames per second
//    (pictures, texts, meters; 4 tiles per row on 1920 pixels), including
//    the buffer swap and glFinish. After the table the program prints the
//    paint time against the display's 25 ms animation budget, and against
//    the renderer's floor for a frame of that size (PaintFloor: clear, 32
//    textured picture quads, swap), since a software renderer such as
//    Mesa's llvmpipe is slow at any frame.
//  - Channels: 16 or 32 channels of 720 x 576 MPEG-2 previews at 25 fps
//    (and 32 of 1920 x 1080), served by test engines in a child process, on
//    the display with its own timers for 4 s: decoded, converted, uploaded
//    and painted. Printed after the table: the CPU share of one core per
//    channel against its public peer (DecodeUploadPeer: libavcodec's
//    decode, libswscale's conversion to BGRA and glTexSubImage2D of the
//    same frames, one frame per 40 ms; aim at most 1.2x), the paint time of
//    the tiles against the 40 ms frame period, and the resident memory and
//    threads of the process with the channels running.
// GL work runs partly on Mesa's own threads, so times are wall-clock.

#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "platform/os/Process.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>

#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using VideoPool = QemCore::VideoBufferPool;
constexpr int kWidth = 640, kHeight = 480;

// A frame with detail: gradients with noise.
void FillFrame(std::uint8_t* data, int n)
{
    std::mt19937 random(static_cast<unsigned>(n));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = data + (static_cast<size_t>(y) * kWidth + x) * 4;
            const unsigned noise = random() & 31;
            p[0] = static_cast<std::uint8_t>(x / 3 + noise + n);
            p[1] = static_cast<std::uint8_t>(y / 2 + noise);
            p[2] = static_cast<std::uint8_t>((x + y) / 5 + noise);
            p[3] = 255;
        }
}

void UploadOurs(benchmark::State& state)
{
    QGLWidget root;
    root.makeCurrent();
    QemGui::TextureUploader uploader(2, root.context());
    auto pool = std::make_shared<VideoPool>();
    pool->Allocate(3, kWidth * kHeight * 4);
    QemCore::DataPoolProducer<VideoPool> producer(pool);
    for (int i = 0; i < 3; ++i) {
        QemCore::RawBuffer* buffer = nullptr;
        QemCore::DataPoolVideoProperties* properties = nullptr;
        producer.SelectNext(&buffer, &properties);
        FillFrame(buffer->data, i);
        *properties = QemCore::DataPoolVideoProperties{kWidth, kHeight, 6};
        producer.Commit(0);
    }
    uploader.AddInput(QemCore::DataPoolConsumer<VideoPool>(pool.get(), pool, true));
    auto textures = uploader.GetConsumer(pool.get());
    uploader.MakeCurrent();
    std::int64_t published = 0;
    for (auto _ : state) {
        QemCore::RawBuffer* buffer = nullptr;
        QemCore::DataPoolVideoProperties* properties = nullptr;
        producer.SelectNext(&buffer, &properties);
        *properties = QemCore::DataPoolVideoProperties{kWidth, kHeight, 6};
        producer.Commit(3);
        uploader.UploadPass();
        glFinish();
        ++published;
    }
    QemGui::TextureData* texture = nullptr;
    textures.SelectLatest(&texture);
    state.counters["uploaded"] = static_cast<double>(textures.Sequence()) / static_cast<double>(published);
    textures.ReleaseHeld();
    root.makeCurrent();
}

// A texture of the peers, as bare GL makes it: linear filters, BGRA, no
// content, in the current context.
GLuint MakePeerTexture(int width, int height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

void UploadPeer(benchmark::State& state)
{
    QGLWidget root;
    root.makeCurrent();
    std::vector<std::uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    FillFrame(frame.data(), 0);
    const GLuint texture = MakePeerTexture(1024, 512);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glFlush();
        glFinish();
    }
    glDeleteTextures(1, &texture);
}

double gPaintMs = 0.0;
double gFloorMs = 0.0;

// The floor of the same frame on this renderer: a widget of the same size
// that clears and draws 32 textured quads of the tiles' picture size, then
// swaps.
class FloorWidget : public QGLWidget {
public:
    explicit FloorWidget(const QGLWidget* share) : QGLWidget(QGLFormat::defaultFormat(), nullptr, share) {}
    GLuint texture = 0;

protected:
    void resizeGL(int width, int height) override
    {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
    }
    void paintGL() override
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        const double w = 480.0, h = w * 10.0 / 14.0;
        for (int k = 0; k < 32; ++k) {
            const double x = (k % 4) * w + 40.0, y = (k / 4) * h + 75.0;
            glBegin(GL_QUADS);
            glTexCoord2d(0.0, 0.9375);
            glVertex2d(x, y + 230.0);
            glTexCoord2d(0.0, 0.0);
            glVertex2d(x, y);
            glTexCoord2d(0.625, 0.0);
            glVertex2d(x + 410.0, y);
            glTexCoord2d(0.625, 0.9375);
            glVertex2d(x + 410.0, y + 230.0);
            glEnd();
        }
        glDisable(GL_TEXTURE_2D);
    }
};

void PaintFloor(benchmark::State& state)
{
    QGLWidget root;
    FloorWidget widget(&root);
    widget.resize(1920, 1080);
    widget.show();
    widget.makeCurrent();
    std::vector<std::uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    FillFrame(frame.data(), 0);
    widget.texture = MakePeerTexture(1024, 512);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    double total = 0.0;
    std::int64_t paints = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        widget.updateGL();
        glFinish();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        total += seconds;
        ++paints;
    }
    gFloorMs = paints > 0 ? total / static_cast<double>(paints) * 1e3 : 0.0;
}

void Paint(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    bc::ViewConfigHandler::Instance().GetConfig().mPreset.mItemsPerRow = 4;
    bc::ViewConfigHandler::Instance().GetConfig().mPreset.mClipName = true;
    bc::ViewStreamManager& streams = bc::ViewStreamManager::Instance();
    std::vector<std::unique_ptr<qemtest::TestEngine>> engines;
    std::vector<std::shared_ptr<bc::ViewChannelInfo>> channels;
    {
        bc::ViewGLWidget display(nullptr, streams.GetShareWidget());
        display.resize(1920, 1080);
        display.show();
        const auto packets = qemtest::RawPreviewPackets(kWidth, kHeight, 8);
        for (int i = 0; i < count; ++i) {
            auto engine = std::make_unique<qemtest::TestEngine>();
            engine->StartTcp();
            engine->SetChannelState({"state=InUse", "opmode=Playout,operation=Play",
                                     "sichannelname=\"Channel " + std::to_string(i + 1) + "\"",
                                     "cousername=\"editor\"", "clipname=\"/media/news/clip01\""});
            engine->SetStreamAnswer("version=256,protocol=1,streamformat=2,rawformat=2,streamlayout=1,tctype=1");
            engine->SetStreamPackets(packets, qemtest::TestEngine::StreamEnd::Loop, std::chrono::milliseconds(40));
            auto channel = std::make_shared<bc::ViewChannelInfo>(QString::fromStdString(engine->TcpAddress()));
            display.SlotAdd(channel);
            channel->Start();
            engines.push_back(std::move(engine));
            channels.push_back(channel);
        }
        // Until every tile shows a picture (at most 30 s).
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            int ready = 0;
            for (const auto& item : display.GetItems()) {
                auto consumers = item->GetTextureConsumers();
                QemGui::TextureData* texture = nullptr;
                ready += !consumers.isEmpty() && consumers[0].SelectLatest(&texture) ? 1 : 0;
            }
            if (ready == count || waited.elapsed() > 30000)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        double total = 0.0;
        std::int64_t paints = 0;
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            display.updateGL();
            glFinish();
            const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
            state.SetIterationTime(seconds);
            total += seconds;
            ++paints;
            QCoreApplication::processEvents();
        }
        gPaintMs = paints > 0 ? total / static_cast<double>(paints) * 1e3 : 0.0;
    }
    channels.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}


// ---------------------------------------------------------------------------
// Channels of MPEG-2 previews, end to end

constexpr int kChannelSeconds = 4;

const char kMpeg2Answer[] = "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1";

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmRSS in MiB and the thread count of this process.
void ProcessFigures(double& residentMiB, int& threads)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    residentMiB = 0.0;
    threads = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            residentMiB = std::atof(line.c_str() + 6) / 1024.0;
        else if (line.rfind("Threads:", 0) == 0)
            threads = std::atoi(line.c_str() + 8);
    }
}

// The engines of `count` channels of width x height in a child process (this
// program started with --engines), so that their work does not count in
// this process's CPU time. The child writes its ports on one line and ends
// when its standard input closes.
struct EngineProcess {
    int pid = 0;
    int toChild = -1;
    std::vector<int> ports;

    bool Start(int count, int width, int height)
    {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return false;
        int inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
        if (qemos::CreatePipe(inRead, inWrite) != 0 || qemos::CreatePipe(outRead, outWrite) != 0)
            return false;
        const int failed = qemos::SpawnProcessRedirected(
            self, {"bench_viewer_display", "--engines", std::to_string(count), std::to_string(width),
                   std::to_string(height)},
            inRead, outWrite, pid);
        qemos::ClosePipe(inRead);
        qemos::ClosePipe(outWrite);
        toChild = inWrite;
        std::string text;
        char buffer[256];
        long n = 0;
        while (!failed && text.find('\n') == std::string::npos && (n = qemos::ReadPipe(outRead, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        qemos::ClosePipe(outRead);
        std::istringstream words(text);
        int port = 0;
        while (words >> port)
            ports.push_back(port);
        return !failed && static_cast<int>(ports.size()) == count;
    }
    ~EngineProcess()
    {
        if (toChild >= 0)
            qemos::ClosePipe(toChild);
        if (pid > 0)
            qemos::WaitProcess(pid);
    }
};

int RunEngines(int count, int width, int height)
{
    const auto packets = qemtest::PatternPreviewPackets(width, height, 50);
    std::vector<std::unique_ptr<qemtest::TestEngine>> engines;
    std::string ports;
    for (int i = 0; i < count; ++i) {
        auto engine = std::make_unique<qemtest::TestEngine>();
        if (!engine->StartTcp())
            return 1;
        engine->SetChannelState({"state=InUse", "opmode=Playout,operation=Play",
                                 "sichannelname=\"Channel " + std::to_string(i + 1) + "\"", "cousername=\"editor\"",
                                 "clipname=\"/media/news/clip01\""});
        engine->SetStreamAnswer(kMpeg2Answer);
        engine->SetStreamPackets(packets, qemtest::TestEngine::StreamEnd::Loop, std::chrono::milliseconds(40));
        engine->SetRunningTimecode(25);
        ports += std::to_string(engine->Port()) + " ";
        engines.push_back(std::move(engine));
    }
    ports += "\n";
    if (write(1, ports.data(), ports.size()) != static_cast<ssize_t>(ports.size()))
        return 1;
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}

struct ChannelFigures {
    int channels = 0;
    int height = 0;
    double coreSharePerChannel = 0.0;
    double framesPerSecond = 0.0;  // per channel, reaching the textures
    double paintMs = 0.0;
    double residentMiB = 0.0;
    int threads = 0;
};
std::vector<ChannelFigures> gChannelFigures;
double gPeerCoreShare = 0.0;

void Channels(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int width = height == 1080 ? 1920 : 720;
    EngineProcess engines;
    if (!engines.Start(count, width, height)) {
        state.SkipWithError("the test engines did not start");
        return;
    }
    bc::ViewConfigHandler::Instance().GetConfig().mPreset.mItemsPerRow = count > 16 ? 5 : 4;
    bc::ViewConfigHandler::Instance().GetConfig().mPreset.mClipName = true;
    bc::ViewStreamManager& streams = bc::ViewStreamManager::Instance();
    ChannelFigures figures;
    figures.channels = count;
    figures.height = height;
    for (auto _ : state) {
        std::vector<std::shared_ptr<bc::ViewChannelInfo>> channels;
        {
            bc::ViewGLWidget display(nullptr, streams.GetShareWidget());
            display.resize(1920, 1080);
            display.show();
            for (int port : engines.ports) {
                auto channel = std::make_shared<bc::ViewChannelInfo>(QString("tcp:127.0.0.1:%1").arg(port));
                display.SlotAdd(channel);
                channel->Start();
                channels.push_back(channel);
            }
            auto frames = [&] {
                std::int64_t sum = 0;
                int ready = 0;
                for (const auto& item : display.GetItems()) {
                    auto consumers = item->GetTextureConsumers();
                    QemGui::TextureData* texture = nullptr;
                    if (!consumers.isEmpty() && consumers[0].SelectLatest(&texture)) {
                        sum += consumers[0].Sequence();
                        ++ready;
                    }
                }
                return std::make_pair(ready, sum);
            };
            QElapsedTimer waited;
            waited.start();
            while (frames().first < count && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // The display runs on its own timers (a paint every 25 ms) while
            // the channels decode, convert and upload.
            const std::int64_t firstFrames = frames().second;
            const double cpu0 = CpuSeconds();
            QElapsedTimer wall;
            wall.start();
            while (wall.elapsed() < kChannelSeconds * 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double seconds = wall.nsecsElapsed() * 1e-9;
            const double cpu = CpuSeconds() - cpu0;
            figures.coreSharePerChannel = cpu / seconds / count;
            figures.framesPerSecond = (frames().second - firstFrames) / seconds / count;
            ProcessFigures(figures.residentMiB, figures.threads);
            // The paint alone, timed one by one.
            double paint = 0.0;
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer timer;
                timer.start();
                display.updateGL();
                glFinish();
                paint += timer.nsecsElapsed() * 1e-9;
                QCoreApplication::processEvents();
            }
            figures.paintMs = paint / 20.0 * 1e3;
            state.SetIterationTime(seconds);
        }
        channels.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["core_share_per_channel"] = figures.coreSharePerChannel;
    state.counters["fps_per_channel"] = figures.framesPerSecond;
    gChannelFigures.push_back(figures);
}

// The public peer of one channel: libavcodec decodes the same 720 x 576
// MPEG-2 pictures (one thread), libswscale converts them to BGRA and
// glTexSubImage2D uploads them, glFinish included; the CPU time of one
// frame times 25 frames per second is the peer's share of a core.
void DecodeUploadPeer(benchmark::State& state)
{
    const auto pictures = qemtest::EncodeMpeg2Pattern(720, 576, 50);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> bgra(720 * 576 * 4);
    QGLWidget root;
    root.makeCurrent();
    const GLuint texture = MakePeerTexture(1024, 1024);
    size_t next = 0;
    std::int64_t frames = 0;
    const double cpu0 = CpuSeconds();
    for (auto _ : state) {
        const auto& picture = pictures[next++ % pictures.size()];
        packet->data = const_cast<std::uint8_t*>(picture.data.data());
        packet->size = static_cast<int>(picture.data.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                          nullptr);
            std::uint8_t* planes[1] = {bgra.data()};
            const int strides[1] = {frame->width * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame->width, frame->height, GL_BGRA, GL_UNSIGNED_BYTE,
                            bgra.data());
            glFinish();
            ++frames;
        }
    }
    const double cpu = CpuSeconds() - cpu0;
    gPeerCoreShare = frames > 0 ? cpu / static_cast<double>(frames) * 25.0 : 0.0;
    state.counters["core_share_at_25fps"] = gPeerCoreShare;
    glDeleteTextures(1, &texture);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--engines") == 0)
        return RunEngines(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_viewer_display needs an X display (run it under xvfb-run -a)\n");
        return 1;
    }
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("UploadOurs", UploadOurs)->UseRealTime();
    benchmark::RegisterBenchmark("UploadPeer", UploadPeer)->UseRealTime();
    benchmark::RegisterBenchmark("Paint", Paint)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
    benchmark::RegisterBenchmark("PaintFloor", PaintFloor)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    benchmark::RegisterBenchmark("DecodeUploadPeer", DecodeUploadPeer)->Iterations(200);
    benchmark::RegisterBenchmark("Channels", Channels)
        ->Args({16, 576})
        ->Args({32, 576})
        ->Args({32, 1080})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    qembench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // The relays end before the application object does.
    bc::ViewStreamManager::Instance().Shutdown();
    if (gPaintMs > 0.0)
        std::printf("paint of 32 tiles = %.2f ms   budget/paint (25 ms animation budget over one paint) = %.2f\n",
                    gPaintMs, 25.0 / gPaintMs);
    if (gPaintMs > 0.0 && gFloorMs > 0.0)
        std::printf("renderer floor = %.2f ms   floor/paint (our share of this renderer's limit) = %.2f\n", gFloorMs,
                    gFloorMs / gPaintMs);
    for (const ChannelFigures& f : gChannelFigures) {
        std::printf("%d channels of %s: core share per channel = %.3f", f.channels,
                    f.height == 1080 ? "1920 x 1080" : "720 x 576", f.coreSharePerChannel);
        if (f.height == 576 && gPeerCoreShare > 0.0)
            std::printf("   ours/peer (decode, convert, upload; aim at most 1.2) = %.2f",
                        f.coreSharePerChannel / gPeerCoreShare);
        std::printf("   frames per second per channel = %.1f\n", f.framesPerSecond);
        std::printf("  paint of %d tiles = %.2f ms   frame period/paint (40 ms over one paint) = %.2f   resident "
                    "%.0f MiB, %d threads\n",
                    f.channels, f.paintMs, f.paintMs > 0.0 ? 40.0 / f.paintMs : 0.0, f.residentMiB, f.threads);
    }
    benchmark::Shutdown();
    return 0;
}
