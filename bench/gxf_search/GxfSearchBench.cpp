// The GXF packet codec on a GXF file ffmpeg writes once per run (60 s of
// 720 x 576 MPEG-2 at 20 Mbit/s with 16-bit PCM, about 150 MB), held in
// memory:
//  - Search/*: searching 5 MiB segments of the file. FindNextPacket walks
//    every packet of the segment; FindNextMediaPacket looks for a field the
//    segment does not hold (so it passes every packet, feeding the
//    random-access index); FindNextPacketUnaligned scans 5 MiB of random
//    bytes (no header anywhere) from an unaligned start. Memchr is the peer:
//    memchr over the same 5 MiB, finding every occurrence of one byte value.
//  - Lookup/*: random frames (fixed seed) found from scratch. GxfLib uses the
//    field locator table and the random-access index with 4 MiB segments,
//    as the reader does; Libavformat is libavformat's gxf demuxer reading the
//    same bytes through a memory AVIOContext: av_seek_frame to the frame,
//    then av_read_frame until the video packet of that frame.
// Interleaved, CPU time; memchr runs once for each search it is the peer of.
#include "omek/gxf/OmekGxfLib.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Both sizes are in bytes: 5 << 20 is 5,242,880 for one timed search, and 4 << 20 is 4,194,304,
// the most that Reader hands the library in a single call.
constexpr int kSegment = 5 << 20;
constexpr int kWindow = 4 << 20;

// Filled on the first call and kept until the program ends, so pointers into the vector, such as
// the one Reader::Find returns, stay valid between iterations.
const std::vector<std::uint8_t>& File()
{
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string path = "/tmp/qem_bench_gxf_search.gxf";
        // The -y flag lets a new run replace the file an earlier one left at this path; the .gxf
        // suffix is what makes ffmpeg choose the GXF muxer.
        const std::string command =
            "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t 60 -c:v mpeg2video -b:v 20M -minrate 20M -maxrate 20M "
            "-bufsize 2M -g 12 -pix_fmt yuv420p -c:a pcm_s16le -ac 1 " +
            path;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the test file\n");
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// Segment start of iteration i: spread over the file.
int SegmentStart(std::size_t i)
{
    // The modulus keeps start + kSegment inside the file. With 150,000,000 bytes span is
    // 144,757,120 and each iteration moves on by 32,436,224, so i = 5 gives 162,181,120 and wraps
    // to 17,424,000. Starts take no account of packet boundaries. A span of zero or less gives
    // start 0.
    const int span = static_cast<int>(File().size()) - kSegment;
    return static_cast<int>((i * 7919 * 4096) % static_cast<std::size_t>(span > 0 ? span : 1));
}

void SearchMemchr(benchmark::State& state)
{
    const auto& file = File();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint8_t* p = file.data() + SegmentStart(i++);
        // Every occurrence of one byte value: memchr runs over the whole
        // segment.
        std::size_t scanned = 0;
        const std::uint8_t* q = p;
        std::size_t left = kSegment;
        while (left > 0) {
            const void* found = std::memchr(q, 0xE3, left);
            if (!found)
                break;
            // The + 1 steps past the match itself, otherwise memchr would find the same byte
            // forever. A match at q + 9 gives a step of 10, and left shrinks by the same amount,
            // so q + left stays at the segment end.
            const std::size_t step = static_cast<const std::uint8_t*>(found) - q + 1;
            q += step;
            left -= step;
            ++scanned;
        }
        benchmark::DoNotOptimize(scanned);
    }
    // Counts the whole segment per iteration, so the searches and memchr report comparable bytes
    // per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegment);
}

void SearchPackets(benchmark::State& state)
{
    const auto& file = File();
    OmekGxfLib lib;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint8_t* p = file.data() + SegmentStart(i++);
        int offset = 0;
        int count = 0;
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length = 0;
        // The bound leaves room for a 16-byte packet header. Type 0 is passed where Reader passes
        // 0xBC or 0xFC, so the walk is not tied to one kind of packet.
        while (offset <= kSegment - 16 && lib.FindNextPacket(&packet, &type, &length, p, kSegment, offset, 0)) {
            // Continues right behind the packet just found: one at 4,096 with length 32,768 gives
            // offset 36,864. A packet that reaches beyond the segment pushes offset past the bound
            // and ends the walk.
            offset = static_cast<int>(packet - p) + static_cast<int>(length);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegment);
}

void SearchPacketsUnaligned(benchmark::State& state)
{
    // Random bytes with the statistics of compressed video: the scan runs
    // over every byte of the segment.
    static const std::vector<std::uint8_t> noise = [] {
        // Built once from a fixed seed, outside the timed loop, so each run scans the same bytes.
        std::vector<std::uint8_t> b(kSegment);
        std::mt19937 random(7);
        for (auto& v : b)
            v = static_cast<std::uint8_t>(random());
        return b;
    }();
    OmekGxfLib lib;
    for (auto _ : state) {
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length = 0;
        // Offset 1 gives the unaligned start. The buffer has no useful positions to vary, so each
        // iteration repeats the same scan.
        const bool found = lib.FindNextPacket(&packet, &type, &length, noise.data(), kSegment, 1, 0);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegment);
}

void SearchMediaPacket(benchmark::State& state)
{
    const auto& file = File();
    OmekGxfLib lib;
    std::size_t i = 0;
    for (auto _ : state) {
        const int start = SegmentStart(i++);
        const std::uint8_t* packet = nullptr;
        MediaPreamble preamble;
        std::uint32_t length = 0;
        std::int32_t distance = 0;
        bool decided = false;
        // The data pointer and the later start argument describe the same place, once in memory
        // and once as a file position; they have to change together. Field 0xFFFFFF00 lies far
        // beyond any field of a 60 s file, so the search cannot stop early at a match.
        const bool found =
            lib.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, file.data() + start, kSegment, 0,
                                    start, true, 12, 0xFFFFFF00u, 0, 0);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegment);
}

// Holds the parsed map and the index that Find relies on. The constructor leaves ok false when the
// map or the index setup fails, and Find is meant to be called only when ok is true.
struct Reader {
    OmekGxfLib lib;
    std::uint32_t fields = 0;
    std::uint8_t videoTrack = 0;
    bool ok = false;

    Reader()
    {
        const auto& file = File();
        const int size = static_cast<int>(std::min<std::size_t>(file.size(), kWindow));
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length = 0;
        // The map packet comes first because the track list, the video track and the field range
        // used below are read from the library after it is parsed. Each parse call gets the bytes
        // left from the packet to the end of the window.
        if (!lib.FindNextPacket(&packet, &type, &length, file.data(), size, 0, 0xBC) ||
            !lib.ParseMapPacket(packet, size - static_cast<int>(packet - file.data())))
            return;
        // The locator table is optional here: if no such packet is found, setup goes on without
        // it.
        if (lib.FindNextPacket(&packet, &type, &length, file.data(), size, 0, 0xFC))
            lib.ParseFltPacket(packet, size - static_cast<int>(packet - file.data()));
        // Maps a track ID to a dense index. If the descriptions are visited as IDs 5 and 9,
        // table[5] is 0, table[9] is 1, n ends as 2 and the other entries stay NoTrack.
        std::uint8_t table[256];
        std::fill(table, table + 256, GxfRandomAccess::NoTrack);
        std::uint8_t n = 0;
        for (const auto& track : lib.mMap.mTrackDescriptions)
            table[track.first] = n++;
        videoTrack = lib.mVideoTrackId;
        // The last field counts as exclusive: a range of 0 to 3,000 gives 3,000 fields, which
        // LookupGxfLib halves to 1,500 frames.
        fields = lib.mLastField - lib.mFirstField;
        ok = lib.mAlternativeFlt.Initialize(&lib, lib.mFirstField, lib.mLastField,
                                            static_cast<std::int64_t>(file.size()), 1024, table, n,
                                            GxfRandomAccess::INTERPOLATING_FLT);
    }

    // The media packet of a video field: guess, search a 4 MiB window, go on
    // to the next window while undecided, correct the guess when it was too
    // late.
    const std::uint8_t* Find(std::uint32_t field)
    {
        const auto& file = File();
        const std::int64_t size = static_cast<std::int64_t>(file.size());
        std::int64_t start = 0;
        if (!lib.mAlternativeFlt.Start(&start, videoTrack, field, 0))
            return nullptr;
        // 64 windows of 4 MiB cover about 268 MB, more than the test file. The limit also ends the
        // loop at the end of the file, where a window of exactly 32 bytes advances start by 0.
        for (int tries = 0; tries < 64; ++tries) {
            const int window = static_cast<int>(std::min<std::int64_t>(kWindow, size - start));
            if (window < 32)
                return nullptr;
            const std::uint8_t* packet = nullptr;
            MediaPreamble preamble;
            std::uint32_t length = 0;
            std::int32_t distance = 0;
            bool decided = false;
            if (lib.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, file.data() + start, window,
                                        0, start, false, 0, field + lib.mFirstField, videoTrack, 0))
                return packet;
            bool shallBreak = false;
            // A distance counts only once the search has decided; until then 0 is reported to the
            // index.
            lib.mAlternativeFlt.ShallBreak(&shallBreak, videoTrack, decided ? distance : 0);
            if (shallBreak && distance > 0) {
                if (!lib.mAlternativeFlt.Next(&start, videoTrack))
                    return nullptr;
            } else {
                // Consecutive windows overlap by 32 bytes, so a 16-byte header and its 16-byte
                // preamble cut off at one window's end are complete in the next. A full window
                // advances start by 4,194,272.
                start += window - 32; // the field lies further on
            }
        }
        return nullptr;
    }
};

// The fixed seed gives both lookup benchmarks the same sequence when their counts agree. The count
// is used as a modulus and must be at least 1.
std::vector<std::uint32_t> Frames(std::uint32_t count)
{
    std::vector<std::uint32_t> frames(4096);
    std::mt19937 random(11);
    for (auto& f : frames)
        f = static_cast<std::uint32_t>(random() % count);
    return frames;
}

void LookupGxfLib(benchmark::State& state)
{
    Reader reader;
    if (!reader.ok) {
        state.SkipWithError("the map did not parse");
        return;
    }
    const auto frames = Frames(reader.fields / 2);
    std::size_t i = 0, misses = 0;
    for (auto _ : state) {
        const std::uint32_t frame = frames[i++ % frames.size()];
        const std::uint8_t* packet = reader.Find(2 * frame);
        // The preamble follows the 16-byte packet header. Frame 750 must come back as field 1,500,
        // since a frame spans two fields.
        if (!packet || OmekGxfLib::DecodeMediaPreamble(packet + 16, 16).mMediaFieldNumber != 2 * frame)
            ++misses;
    }
    if (misses)
        state.SkipWithError("a lookup missed its frame");
}

// The read cursor that ReadPacket and Seek share through the opaque pointer. The bytes are
// borrowed, not owned.
struct MemoryIo {
    const std::vector<std::uint8_t>* bytes;
    std::int64_t position = 0;
};

int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* io = static_cast<MemoryIo*>(opaque);
    const std::int64_t left = static_cast<std::int64_t>(io->bytes->size()) - io->position;
    // Seek does not clamp, so the position may lie past the end and left may be negative; both
    // cases report end of file, which libavformat expects as AVERROR_EOF rather than 0.
    if (left <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, io->bytes->data() + io->position, static_cast<std::size_t>(n));
    io->position += n;
    return n;
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
{
    auto* io = static_cast<MemoryIo*>(opaque);
    const std::int64_t size = static_cast<std::int64_t>(io->bytes->size());
    // AVSEEK_FORCE is a flag that may be combined with whence and would keep the cases from
    // matching. AVSEEK_SIZE asks for the size only and must leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        io->position = offset;
        break;
    case SEEK_CUR:
        io->position += offset;
        break;
    case SEEK_END:
        io->position = size + offset;
        break;
    default:
        return -1;
    }
    return io->position;
}

void LookupLibavformat(benchmark::State& state)
{
    MemoryIo io{&File()};
    const int bufferSize = 1 << 16;
    // Must come from av_malloc, because libavformat may free this buffer and put another in its
    // place.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* avio = avio_alloc_context(buffer, bufferSize, 0, &io, &ReadPacket, nullptr, &Seek);
    AVFormatContext* format = avformat_alloc_context();
    // Setting pb before opening makes libavformat use the memory callbacks, which is why the open
    // call can pass a null file name.
    format->pb = avio;
    const AVInputFormat* gxf = av_find_input_format("gxf");
    if (avformat_open_input(&format, nullptr, gxf, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("libavformat did not open the file");
        return;
    }
    int video = -1;
    for (unsigned s = 0; s < format->nb_streams; ++s)
        if (format->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = static_cast<int>(s);
    // Stream timestamps are treated as field numbers, so a duration of 3,000 gives 1,500 frames.
    const std::int64_t frameCount = format->streams[video]->duration / 2;
    const auto frames = Frames(static_cast<std::uint32_t>(frameCount > 0 ? frameCount : 1));
    AVPacket* packet = av_packet_alloc();
    std::size_t i = 0, misses = 0;
    for (auto _ : state) {
        const std::int64_t field = 2 * static_cast<std::int64_t>(frames[i++ % frames.size()]);
        bool hit = false;
        // BACKWARD accepts a position at or before the field, and ANY also allows frames that are
        // not key frames; the read loop covers the remaining distance.
        if (av_seek_frame(format, video, field, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0) {
            for (int n = 0; n < 4096 && av_read_frame(format, packet) >= 0; ++n) {
                const bool mine = packet->stream_index == video;
                // Stream index and dts are copied first because av_packet_unref resets the packet.
                const std::int64_t dts = packet->dts;
                av_packet_unref(packet);
                // The first video packet at or past the field settles the lookup. For field 1,500,
                // a packet at 1,498 is skipped, 1,500 is a hit, and meeting 1,502 first is a miss.
                if (mine && dts >= field) {
                    hit = dts == field;
                    break;
                }
            }
        }
        if (!hit)
            ++misses;
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    // Closing the input leaves a caller-supplied AVIOContext alone, so it is released here. The
    // buffer is taken from avio, not from the local pointer, which may be stale by now.
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    if (misses)
        state.counters["misses"] = static_cast<double>(misses);
}

} // namespace

// Names sharing a stem and ending in Ours and Peer form a pair, so SearchMemchr is registered
// three times to give each search its own partner.
BENCHMARK(SearchPackets)->Name("SearchPacketsOurs")->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchMemchr)->Name("SearchPacketsPeer")->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchMediaPacket)->Name("SearchMediaPacketOurs")->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchMemchr)->Name("SearchMediaPacketPeer")->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchPacketsUnaligned)->Name("SearchPacketsUnalignedOurs")->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchMemchr)->Name("SearchPacketsUnalignedPeer")->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupGxfLib)->Name("LookupOurs")->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupLibavformat)->Name("LookupPeer")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Writes and loads the test file before the benchmarks start, rather than during the setup of
    // whichever one happens to run first.
    File();
    return qembench::RunWithRatios(argc, argv, true);
}
