// Replacing 5 frames of a P2-like AVC-Intra 100 OP-Atom file of about 1 GB
// in place, against rewriting the whole file by libavformat's stream copy
// in this process (what ffmpeg -c copy does; what a tool without in-place
// modification has to do). Prints peer/ours for the
// time and, as counters, the bytes each side writes. The file is made once
// in $QEM_BENCH_DIR (else the current folder): 20 frames encoded by x264,
// looped into the clip by ffmpeg, the labels marked clip-wrapped as P2
// cameras write them.
#include "bench/common/FfmpegRemux.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"
#include "libqemfilemodification/FileModification.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrameBytes = 568832;
constexpr int kLoops = 95; // 96 x 20 frames: about 1.09 GB

std::string Folder()
{
    const char* dir = std::getenv("QEM_BENCH_DIR");
    return dir && *dir ? dir : ".";
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// Marks the essence container labels in the first and last 1 MiB clip
// wrapped.
bool MarkClipWrapped(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    static const unsigned char from[8] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01};
    for (long start : {0L, size > (1L << 20) ? size - (1L << 20) : 0L}) {
        std::vector<unsigned char> block(1 << 20);
        std::fseek(f, start, SEEK_SET);
        const std::size_t n = std::fread(block.data(), 1, block.size(), f);
        for (std::size_t i = 0; i + 8 <= n; ++i)
            if (std::memcmp(&block[i], from, 8) == 0) {
                block[i + 7] = 0x02;
                std::fseek(f, start + static_cast<long>(i) + 7, SEEK_SET);
                std::fputc(0x02, f);
            }
    }
    return std::fclose(f) == 0;
}

const std::string& BigFile()
{
    static const std::string path = [] {
        const std::string folder = Folder() + "/p2_modify_bench/CONTENTS/VIDEO";
        const std::string file = folder + "/0001AB.MXF";
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && st.st_size > (1 << 30))
            return file;
        Shell("mkdir -p '" + folder + "'");
        const std::string raw = Folder() + "/p2_modify_bench/frames.h264";
        const std::string looped = Folder() + "/p2_modify_bench/looped.h264";
        // Intra-only frames: the raw stream repeated is a valid longer one.
        bool made = Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 20 -c:v libx264 "
                          "-pix_fmt yuv422p10le -x264-params avcintra-class=100 -f h264 '" + raw + "'") == 0;
        for (int i = 0; made && i <= kLoops; ++i)
            made = Shell("cat '" + raw + "' >> '" + looped + "'") == 0;
        made = made && Shell("ffmpeg -v error -y -r 25 -i '" + looped + "' -c copy -f mxf_opatom '" + file + "'") == 0;
        std::remove(looped.c_str());
        if (!made || !MarkClipWrapped(file))
            return std::string();
        return file;
    }();
    return path;
}

void ModifyOurs(benchmark::State& state)
{
    const std::string& path = BigFile();
    if (path.empty()) {
        state.SkipWithError("the clip could not be made");
        return;
    }
    // A frame of the clip's own stream, so that the file stays playable.
    std::vector<std::uint8_t> frame(kFrameBytes, 0);
    if (FILE* f = std::fopen((Folder() + "/p2_modify_bench/frames.h264").c_str(), "rb")) {
        const std::size_t n = std::fread(frame.data(), 1, frame.size(), f);
        std::fclose(f);
        if (n != frame.size()) {
            state.SkipWithError("no frame to write");
            return;
        }
    }
    for (auto _ : state) {
        std::unique_ptr<QemFileModification::FileModification> m(
            QemFileModification::CreateFileModification(path, "write_buffer_mode=0", 1));
        for (int e = 100; e < 105; ++e)
            if (!m || !m->ModifyVideo(e, frame.data(), kFrameBytes)) {
                state.SkipWithError("ModifyVideo failed");
                return;
            }
    }
    state.counters["bytes_written"] = 5.0 * kFrameBytes;
}

void ModifyPeer(benchmark::State& state)
{
    const std::string& path = BigFile();
    if (path.empty()) {
        state.SkipWithError("the clip could not be made");
        return;
    }
    const std::string out = Folder() + "/p2_modify_bench/copy.mxf";
    for (auto _ : state)
        // Synced, as the modified clip is when its file closes.
        if (!qembench::RemuxFiles({path}, "mxf_opatom", out) || !qembench::SyncFile(out)) {
            state.SkipWithError("libavformat's stream copy failed");
            return;
        }
    struct stat st {};
    stat(out.c_str(), &st);
    state.counters["bytes_written"] = static_cast<double>(st.st_size);
    std::remove(out.c_str());
}

} // namespace

BENCHMARK(ModifyOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ModifyPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
