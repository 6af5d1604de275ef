// Recording 1080i29.97 MPEG-2 into a transport stream with a CEA-608 caption
// pair in every frame: ours through the MPEG2EXT writer (the caption packet
// of each frame's extension header becomes the picture's A/53 caption user
// data), the peer libavcodec's mpeg2video encoder called in the same process
// on the same frames, each carrying the same caption triples as A/53 side
// data (its a53cc path), with the settings our encoder gives it on as many
// slice threads, muxed by libavformat's mpegts muxer at the same mux rate.
// Both write video only.
#include "bench/common/CycledPictures.h"
#include "bench/common/FfmpegRecorder.h"
#include "bench/common/RatioReporter.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMpegExt.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kFrames = 60, kDistinct = 5;

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}
std::string OursPath() { return Folder() + "/mpegext_bench_ours.ts"; }
std::string PeerPath() { return Folder() + "/mpegext_bench_peer.ts"; }

const std::vector<std::vector<char>>& Pictures()
{
    static const auto pictures =
        qembench::MakePictures(kDistinct, [](int n) { return qembench::MovingUyvy(kWidth, kHeight, n); });
    return pictures;
}

// The caption pair of frame n: two printable characters on field 1.
void Pair(int n, std::uint8_t* b1, std::uint8_t* b2)
{
    auto odd = [](int v) {
        v &= 0x7F;
        return static_cast<std::uint8_t>(__builtin_parity(v) ? v : v | 0x80);
    };
    *b1 = odd(0x41 + n % 26);
    *b2 = odd(0x61 + n % 26);
}

// The extension header of frame n: its caption pair as a caption packet.
std::vector<std::uint32_t> CaptionHeader(int n)
{
    std::uint8_t bytes[4] = {0, 0, 0x80, 0x80};
    Pair(n, &bytes[0], &bytes[1]);
    OmekCdpPacket packet;
    OmekAncTools::DecodeRawClosedCaptionCea608(bytes, 4, 0, &packet);
    std::vector<std::uint32_t> header(80);
    int filled = 0;
    if (!OmekAncTools::EncodeClosedCaptionToQemExtensionHeader(header.data(), 320, &packet, 0, kHeight, &filled))
        return {};
    header.resize(static_cast<std::size_t>(filled / 4));
    return header;
}

void CaptionsOurs(benchmark::State& state)
{
    const auto& pictures = Pictures();
    std::vector<std::vector<std::uint32_t>> headers;
    for (int n = 0; n < kFrames; ++n)
        headers.push_back(CaptionHeader(n));
    for (auto _ : state) {
        std::unique_ptr<OmekMpegExt> clip(new OmekMpegExt());
        if (!clip->CreateSequence(OursPath().c_str(), 0, -1, kWidth, kHeight,
                                  "fps=29.97,fields=2,mpegac_codec=12,mpegav_format=1")) {
            state.SkipWithError("CreateSequence failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n) {
            const std::vector<char>& p = pictures[n % kDistinct];
            clip->SetExtensionHeader(headers[n].data(), static_cast<int>(headers[n].size() * 4));
            if (!clip->PutFrame(p.data(), static_cast<int>(p.size()), 0, static_cast<int>(p.size()))) {
                state.SkipWithError("PutFrame failed");
                return;
            }
        }
        clip.reset();  // flushes and closes the file
    }
}

void CaptionsPeer(benchmark::State& state)
{
    const auto& pictures = Pictures();
    qembench::RecorderSettings s;
    s.path = PeerPath();
    s.muxer = "mpegts";
    s.codec = "mpeg2video";
    s.rate = AVRational{30000, 1001};
    s.format = AV_PIX_FMT_YUV420P;
    s.options = "b=14000000:maxrate=14000000:minrate=14000000:bufsize=9781248:rc_init_occupancy=7335936:"
                "rc_max_vbv_use=1:rc_min_vbv_use=1:g=15:bf=2:flags=+ildct+ilme:qmax=28:mbd=rd:dia_size=2:"
                "me_range=48:dc=9:profile=4:level=4:intra_vlc=1:non_linear_quant=1:alternate_scan=1:"
                "seq_disp_ext=0:sc_threshold=1000000000:a53cc=1";
    s.muxerOptions = "muxrate=15000000";
    s.topFieldFirst = true;
    s.threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    for (auto _ : state) {
        qembench::FfmpegRecorder recorder;
        if (!recorder.Open(s)) {
            state.SkipWithError("the peer encoder could not start");
            return;
        }
        for (int n = 0; n < kFrames; ++n) {
            const bool put = recorder.Put(pictures[n % kDistinct].data(), kWidth * 2, [n](AVFrame* frame) {
                // cc_data triples: the pair on field 1, padding on field 2.
                if (AVFrameSideData* sd = av_frame_new_side_data(frame, AV_FRAME_DATA_A53_CC, 6)) {
                    std::uint8_t* cc = sd->data;
                    cc[0] = 0xFC;
                    Pair(n, &cc[1], &cc[2]);
                    cc[3] = 0xFD;
                    cc[4] = 0x80;
                    cc[5] = 0x80;
                }
            });
            if (!put) {
                state.SkipWithError("the peer encoder failed");
                return;
            }
        }
        if (!recorder.Close())
            state.SkipWithError("the peer encoder could not finish");
    }
}

}  // namespace

BENCHMARK(CaptionsOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(CaptionsPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    const int result = qembench::RunWithRatios(argc, argv);
    if (!std::getenv("QEM_BENCH_KEEP")) {
        unlink(OursPath().c_str());
        unlink(PeerPath().c_str());
    }
    return result;
}
