// Recording XDCAM HD 50 (MPEG-2 4:2:2 long GOP at 50 Mbit/s, 1080i25) from
// uncompressed UYVY frames: ours through the XDCAM HD writer (PutFrame per
// frame, the file finalised at the end), the peer ffmpeg encoding the same
// frames from a raw file (mpeg2video 4:2:2, 50 Mbit/s constant, GOP 12 with
// two B pictures, interlaced) into an MXF file. Both write video only.
#include "bench/common/CycledPictures.h"
#include "bench/common/RatioReporter.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kFrames = 50, kDistinct = 5;

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string RawPath() { return Folder() + "/xdcamhd_bench_frames.uyvy"; }
std::string OursPath() { return Folder() + "/xdcamhd_bench_ours.mxf"; }
std::string PeerPath() { return Folder() + "/xdcamhd_bench_peer.mxf"; }

// Moving detail, so that the coder has work in every picture.
std::vector<char> Picture(int n)
{
    std::vector<char> p(static_cast<std::size_t>(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            char* q = &p[(static_cast<std::size_t>(y) * kWidth + x) * 2];
            q[0] = static_cast<char>(x % 2 ? 128 + ((y / 8 + n) % 32) : 128 - ((x / 16 + n) % 32));
            q[1] = static_cast<char>(16 + ((x * 3 + y * 5 + n * 11) % 200) + ((x * 7919u + y * 104729u) % 16u));
        }
    return p;
}

const std::vector<std::vector<char>>& Pictures()
{
    static const auto pictures = qembench::MakePictures(kDistinct, Picture);
    return pictures;
}

bool WriteRaw()
{
    return qembench::WriteCycledPictures(RawPath(), Pictures(), kFrames);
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

void XdcamHd50Peer(benchmark::State& state)
{
    const std::string command =
        "ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 25 -i '" + RawPath() +
        "' -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
        "-flags +ildct+ilme -top 1 -f mxf '" + PeerPath() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(XdcamHd50Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(XdcamHd50Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    if (!WriteRaw()) {
        std::fprintf(stderr, "cannot write %s\n", RawPath().c_str());
        return 1;
    }
    const int result = qembench::RunWithRatios(argc, argv);
    unlink(RawPath().c_str());
    unlink(OursPath().c_str());
    unlink(PeerPath().c_str());
    return result;
}
