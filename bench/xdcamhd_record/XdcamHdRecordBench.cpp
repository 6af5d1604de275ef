// Recording XDCAM HD 50 (MPEG-2 4:2:2 long GOP at 50 Mbit/s, 1080i25) from
// uncompressed UYVY frames: ours through the XDCAM HD writer (PutFrame per
// frame, the file finalised at the end), the peer libavcodec's mpeg2video
// encoder called in the same process on the same frames (converted by
// libswscale) with the settings our encoder gives it (rate control and
// buffer, GOP 12 with two B pictures, interlaced DCT and motion search,
// macroblock decision, motion range, scans and quantiser scale) on as many
// slice threads, muxed by libavformat into an MXF file. Both write video
// only.
#include "bench/common/CycledPictures.h"
#include "bench/common/FfmpegRecorder.h"
#include "bench/common/RatioReporter.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kFrames = 50, kDistinct = 5;

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string OursPath() { return Folder() + "/xdcamhd_bench_ours.mxf"; }
std::string PeerPath() { return Folder() + "/xdcamhd_bench_peer.mxf"; }

const std::vector<std::vector<char>>& Pictures()
{
    static const auto pictures =
        qembench::MakePictures(kDistinct, [](int n) { return qembench::MovingUyvy(kWidth, kHeight, n); });
    return pictures;
}

void XdcamHd50Ours(benchmark::State& state)
{
    const auto& pictures = Pictures();
    for (auto _ : state) {
        std::unique_ptr<OmekFreeMxfWriterXdcamhd> w(new OmekFreeMxfWriterXdcamhd());
        if (!w->CreateSequence(OursPath().c_str(), "x=1920,y=1080,pixel=126,fps=25,fields=2,channels=0,count=50")) {
            state.SkipWithError("CreateSequence failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n) {
            const std::vector<char>& p = pictures[n % kDistinct];
            w->mTimeCode = 0x10000000;
            if (!w->PutFrame(p.data(), static_cast<int>(p.size()), 0, static_cast<int>(p.size()))) {
                state.SkipWithError("PutFrame failed");
                return;
            }
        }
        if (!w->EndWriting())
            state.SkipWithError("EndWriting failed");
    }
}

// Our encoder's threads: the machine's cores, at most 8.
int EncoderThreads() { return static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))); }

void XdcamHd50Peer(benchmark::State& state)
{
    const auto& pictures = Pictures();
    qembench::RecorderSettings s;
    s.path = PeerPath();
    s.muxer = "mxf";
    s.codec = "mpeg2video";
    s.options = "b=50000000:maxrate=50000000:minrate=50000000:bufsize=15663104:rc_init_occupancy=11747328:"
                "rc_max_vbv_use=1:rc_min_vbv_use=1:g=12:bf=2:flags=+ildct+ilme:qmax=28:mbd=bits:dia_size=2:"
                "me_range=48:dc=10:profile=0:level=2:intra_vlc=1:non_linear_quant=1:alternate_scan=1:"
                "seq_disp_ext=0:sc_threshold=1000000000";
    s.topFieldFirst = true;
    s.threads = EncoderThreads();
    qembench::RecordEveryIteration(state, s, pictures, kFrames, kWidth * 2);
}

}  // namespace

BENCHMARK(XdcamHd50Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(XdcamHd50Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    const int result = qembench::RunWithRatios(argc, argv);
    unlink(OursPath().c_str());
    unlink(PeerPath().c_str());
    return result;
}
