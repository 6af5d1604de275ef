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
// GL work runs partly on Mesa's own threads, so times are wall-clock.

#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>

#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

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

void UploadPeer(benchmark::State& state)
{
    QGLWidget root;
    root.makeCurrent();
    std::vector<std::uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    FillFrame(frame.data(), 0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 1024, 512, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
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
    glGenTextures(1, &widget.texture);
    glBindTexture(GL_TEXTURE_2D, widget.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 1024, 512, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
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
    streams.Shutdown();
}

}  // namespace

int main(int argc, char** argv)
{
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qembench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    if (gPaintMs > 0.0)
        std::printf("paint of 32 tiles = %.2f ms   budget/paint (25 ms animation budget over one paint) = %.2f\n",
                    gPaintMs, 25.0 / gPaintMs);
    if (gPaintMs > 0.0 && gFloorMs > 0.0)
        std::printf("renderer floor = %.2f ms   floor/paint (our share of this renderer's limit) = %.2f\n", gFloorMs,
                    gFloorMs / gPaintMs);
    benchmark::Shutdown();
    return 0;
}
