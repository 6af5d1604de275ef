// Reading a 50 Mbit/s OP1a file (D-10, 20 s, with sound) edit unit by edit
// unit: our reader (index lookup of the first edit unit, then the body and
// GC readers with the read handlers over every element) against
// libavformat's packet reads of the same file, as "ffmpeg -i f.mxf -c copy
// -f null -" reads it. Prints peer/ours.
//
// Also the bytes read per index lookup in a 10 GB file that is still being
// written (no footer, no RIP; a body partition with the index of the one
// before every 64 MiB): the first lookup scans back from the end, a lookup
// after the file has grown reads one window around the expected partition.
#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "libqemmxf/MxfHelpers.h"
#include "libqemmxf/MxfReader.h"
#include "platform/mxflib/ULMap.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mxflib;
using namespace QemMxf;

namespace {

const std::string& D10File()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_mxf_read_d10.mxf";
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 20 "
            "-map 0:v -map 1:a -c:v mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M -maxrate 50M "
            "-b:v 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 "
            "-qmax 12 -ps 1 -top 1 -c:a pcm_s16le -f mxf_d10 " + p;
        if (access(p.c_str(), R_OK) != 0 && std::system(cmd.c_str()) != 0)
            return std::string();
        return p;
    }();
    return path;
}

void ReadOurs(benchmark::State& state)
{
    const std::string& path = D10File();
    std::vector<UInt8> buffer(8 << 20);
    Int64 bytes = 0;
    for (auto _ : state) {
        MxfReader r(path);
        if (!r.Open(std::string(), true) || !r.OpenVideo() || !r.InitVideoDataHandlers()) {
            state.SkipWithError("open failed");
            return;
        }
        auto video = std::dynamic_pointer_cast<VideoDataHandler>(r.mpVideoDataHandler);
        video->mpBuffer = buffer.data();
        video->mBufferSize = static_cast<UInt32>(buffer.size());
        IndexPos pos;
        if (!r.UpdateIndexTable(0, true, 0) || !r.mpTable->Lookup(0, pos) ||
            !r.mpBodyParser->Seek(r.mBodySID, pos.Location)) {
            state.SkipWithError("no index");
            return;
        }
        int frames = 0;
        for (;;) {
            video->mReadSize = 0;
            const bool more = r.mpBodyParser->ReadFromFile();
            if (video->mReadSize) {
                bytes += video->mReadSize;
                ++frames;
            }
            if (!more)
                break;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(bytes);
}

void ReadPeer(benchmark::State& state)
{
    const std::string& path = D10File();
    av_log_set_level(AV_LOG_QUIET);
    Int64 bytes = 0;
    for (auto _ : state) {
        const std::int64_t read = qembench::ReadStreamZeroPackets(path);
        if (read < 0) {
            state.SkipWithError("open failed");
            return;
        }
        bytes += read;
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Bytes read per lookup in a growing 10 GB file.

constexpr Int64 kPartition = 64LL << 20;
constexpr int kUnitsPerPartition = 256;

Int64 BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    Int64 value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

DataChunkPtr Segments(Position first)
{
    IndexTable t;
    t.IndexSID = 2;
    t.BodySID = 1;
    t.EditRate = Rational(25, 1);
    t.StartPosition = first;
    for (int i = 0; i < kUnitsPerPartition; ++i) {
        IndexEntry e;
        e.StreamOffset = static_cast<UInt64>((first + i) * 250000);
        t.Entries.push_back(e);
    }
    DataChunkPtr out(new DataChunk());
    t.WriteIndex(*out);
    return out;
}

// Writes partitions [from, to) of the growing file.
void Grow(MXFFile& f, int from, int to)
{
    static const UInt8 header[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                     0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};
    static const UInt8 body[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                   0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x00};
    for (int p = from; p < to; ++p) {
        PartitionPtr pack(new Partition(UL(p == 0 ? header : body)));
        pack->SetUInt(BodySID_UL, p == 0 ? 0 : 1);
        DataChunkPtr index = p >= 2 ? Segments((p - 2) * kUnitsPerPartition) : DataChunkPtr();
        if (index)
            pack->SetUInt(IndexSID_UL, 2);
        f.Seek(p * kPartition);
        f.WritePartition(pack, false, index);
    }
}

void LookupGrowing(benchmark::State& state)
{
    const std::string path = "/tmp/qem_bench_mxf_read_growing.mxf";
    const int partitions = static_cast<int>((10LL << 30) / kPartition);
    double firstBytes = 0, laterBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MXFFilePtr writer(new MXFFile());
        if (!writer->OpenNew(path)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        Grow(*writer, 0, partitions - 1);
        truncate(path.c_str(), (partitions - 1) * kPartition);
        QEMMXFFilePtr f(new QEMMXFFile());
        f->Open(path, true);
        IndexTablePtr table(new IndexTable());
        state.ResumeTiming();

        Int64 before = BytesReadSoFar();
        const Position lastIndexed = static_cast<Position>(partitions - 3) * kUnitsPerPartition - 1;
        if (!f->BuildIndexTable_QEM(20, table, true, lastIndexed, false, true, 0))
            state.SkipWithError("first lookup failed");
        firstBytes += static_cast<double>(BytesReadSoFar() - before);

        state.PauseTiming();
        Grow(*writer, partitions - 1, partitions);
        truncate(path.c_str(), partitions * kPartition);
        state.ResumeTiming();
        before = BytesReadSoFar();
        if (!f->BuildIndexTable_QEM(20, table, false, lastIndexed + kUnitsPerPartition, false, true, 0))
            state.SkipWithError("lookup after growth failed");
        laterBytes += static_cast<double>(BytesReadSoFar() - before);
    }
    unlink(path.c_str());
    state.counters["first_lookup_MiB"] = firstBytes / state.iterations() / (1 << 20);
    state.counters["later_lookup_MiB"] = laterBytes / state.iterations() / (1 << 20);
}

BENCHMARK(LookupGrowing)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    LoadFreeMxfDictionary();
    return qembench::RunWithRatios(argc, argv);
}
