// The direct preview loader's frames per second on an image sequence of
// 1920 x 1080 bitmaps scaled to 320 x 180 RGBA, against libavformat's
// image sequence demultiplexer, libavcodec's BMP decoder and libswscale
// (bicubic, as ffmpeg's scale filter) doing the same decode and scale of the
// same files in this process, on one thread as the loader's one worker.
#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "cms/browser/core/previews/Previews.h"
#include "omek/formats/OmekFormats.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kFrames = 25;

// Appends the low bytes of value, lowest first, the byte order bitmap headers use: Put(out, 54, 4)
// adds 36 00 00 00 in hex. bytes may be at most 4, since a shift by 32 or more is undefined for a
// 32-bit value.
void Put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// 24-bit bottom-up Windows bitmaps (BITMAPINFOHEADER), a moving gradient.
const qemtest::TempDir& Sequence()
{
    static qemtest::TempDir dir;
    // The frames are written on the first call only. Both benchmarks call this before their timed
    // loop, so they read the same files and the writing is not measured.
    static bool made = false;
    if (!made) {
        const int width = 1920, height = 1080;
        // A bitmap row must fill a multiple of 4 bytes. 1920 * 3 = 5760 does so without padding;
        // another width may need the row rounded up here.
        const std::uint32_t row = width * 3, image = row * height;
        for (int n = 0; n < kFrames; ++n) {
            std::string out = "BM";
            Put(out, 54 + image, 4);
            Put(out, 0, 4);
            // The pixels start after the 14-byte file header and the 40-byte info header, 54 bytes
            // in, the same offset the pixel loop uses.
            Put(out, 54, 4);
            Put(out, 40, 4);
            Put(out, width, 4);
            Put(out, height, 4);
            Put(out, 1, 2);
            Put(out, 24, 2);
            Put(out, 0, 4);
            Put(out, image, 4);
            Put(out, 2835, 4);
            Put(out, 2835, 4);
            Put(out, 0, 4);
            Put(out, 0, 4);
            out.resize(54 + image);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    char* p = &out[54 + y * row + x * 3];
                    // Each frame shifts the ramp by 8 and the cast keeps the low byte: x = 250 in
                    // frame 1 gives 258, stored as 2.
                    p[0] = char(x + n * 8);
                    p[1] = char(y);
                    p[2] = char(x ^ y);
                }
            char name[32];
            std::snprintf(name, sizeof(name), "f%04d.bmp", n);
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the next one is begun.
            std::ofstream(dir.File(name), std::ios::binary) << out;
        }
        made = true;
    }
    return dir;
}

void PreviewDirectOurs(benchmark::State& state)
{
    const std::string pattern = Sequence().File("f%04d.bmp");
    cms::PreviewDirectLoadManager manager(1);
    QObject requester;
    int delivered = 0, empty = 0;
    struct Counter {
        int* delivered;
        int* empty;
        void OnResult(const cms::PreviewResult& result)
        {
            ++*delivered;
            if (result.Preview().Width() == 0)
                ++*empty;
        }
    } counter{&delivered, &empty};
    cms::Connection connection = manager.ResultSignal().Connect(&counter, &Counter::OnResult);
    manager.Start();
    for (auto _ : state) {
        // Reset for each pass, because the wait below compares it with the frame number. empty is
        // not reset, so one empty picture in any pass fails the run.
        delivered = 0;
        for (int n = 0; n < kFrames; ++n) {
            cms::PreviewRequest request;
            request.requesters << &requester;
            request.path = QString::fromStdString(pattern);
            request.frameNumber = n;
            request.width = 320;
            request.height = 180;
            request.displayAspect = 16.0f / 9.0f;
            manager.Load(request);
            // One request is in flight at a time: frame n is done once n + 1 results have been
            // counted.
            while (delivered <= n)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
    manager.Stop();
    if (empty)
        state.SkipWithError("the loader produced empty pictures");
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void PreviewDirectPeer(benchmark::State& state)
{
    const std::string pattern = Sequence().File("f%04d.bmp");
    qembench::DecodeSettings settings;
    settings.threads = 1;
    settings.demuxer = "image2";
    for (auto _ : state) {
        // Any count other than 25 means that frames are missing, and the rate below would be
        // wrong.
        if (qembench::DecodeAndConvert(pattern, settings, AV_PIX_FMT_RGBA, 320, 180, SWS_BICUBIC) != kFrames)
            state.SkipWithError("the peer's decode and scale failed");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Wall time, because the loader decodes on its worker, which the CPU time of the benchmark's own
// thread leaves out. The peer uses the same clock.
BENCHMARK(PreviewDirectOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PreviewDirectPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the loader benchmark pumps events, and the formats
    // are registered before any benchmark asks for a file.
    QCoreApplication application(argc, argv);
    OmekFormats::RegisterAll();
    return qembench::RunWithRatios(argc, argv);
}
