// A 24-hour movie with heavy tables: a 25 fps picture track of varying
// sample sizes with a sync sample every 12 frames, and a 48 kHz stereo sound
// track, interleaved one chunk per frame (4.3 million 64-bit chunk offsets, 2.2
// million sample sizes). Opening it with our native parser against
// libavformat's avformat_open_input plus avformat_find_stream_info, and
// sample lookups against av_index_search_timestamp on libavformat's index:
// sequential (every sample in order) and random. Prints peer/ours.
#include "bench/common/RatioReporter.h"
#include "omek/quicktime/QTNativeWriter.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QemQuickTime;

namespace {

// 2,160,000 frames. Multiplied by kAudioPerFrame this is 4,147,200,000, which still fits the
// 32-bit counts and durations written below; a 25-hour movie would wrap them.
constexpr std::uint32_t kFrames = 24u * 3600u * 25u;
// 48000 / 25: the sound that plays during one picture, and so the length of one sound chunk.
constexpr std::uint32_t kAudioPerFrame = 1920;

// QuickTime stores integers big-endian. The braces build the string from a character list, so zero
// bytes are kept.
std::string Be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Be64(std::uint64_t v) { return Be32(std::uint32_t(v >> 32)) + Be32(std::uint32_t(v)); }
// The size counts its own 8 header bytes, so an empty body gives 8. Its 32 bits are enough for the
// 'moov' of about 44 MB, but not for 'mdat', which gets the longer header in MovieFile.
std::string Atom(const char* type, const std::string& body)
{
    return Be32(std::uint32_t(8 + body.size())) + std::string(type, 4) + body;
}
// The four zero bytes are version and flags; version 0 means 32-bit times and durations in the
// headers here.
std::string Full(const char* type, const std::string& body) { return Atom(type, std::string(4, '\0') + body); }

std::string MovieFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/bench_quicktime_XXXXXX";
        const int fd = mkstemp(name);
        // mkstemp has created the file and filled in its name, so the descriptor can go; the file
        // is opened again by name further down.
        if (fd >= 0)
            close(fd);
        std::vector<std::uint32_t> sizes(kFrames);
        std::mt19937 random(7);
        // Sizes from 800 to 1399 bytes, the same in each run because the seed is fixed.
        for (auto& s : sizes)
            s = 800 + random() % 600;
        // Offsets: after ftyp and moov (size known after building), the
        // frames interleave picture and sound.
        auto build = [&](std::uint64_t dataStart) {
            // The leading zero in stsz says that there is no common sample size and that a table
            // follows.
            std::string stsz = Be32(0) + Be32(kFrames), vco = Be32(kFrames), aco = Be32(kFrames);
            stsz.reserve(stsz.size() + 4 * kFrames);
            std::uint64_t at = dataStart;
            // With the data at D and a first picture of 900 bytes, picture 1 is at D, its sound at
            // D + 900 and picture 2 at D + 900 + 7680.
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                stsz += Be32(sizes[i]);
                vco += Be64(at);
                at += sizes[i];
                aco += Be64(at);
                at += kAudioPerFrame * 4;
            }
            // Rounds up, here to 180,000 entries. Sample numbers count from 1, so they run 1, 13,
            // 25 and so on.
            std::string stss = Be32((kFrames + 11) / 12);
            for (std::uint32_t i = 1; i <= kFrames; i += 12)
                stss += Be32(i);
            // The order of the fields is fixed by the format: data reference 1, width and height,
            // 72 dpi twice as 16.16 numbers, one frame per sample, an empty name, depth 24 and no
            // color table (0xFFFF).
            const std::string videoEntry =
                Atom("apcn", std::string(6, '\0') + Be16(1) + std::string(16, '\0') + Be16(1920) + Be16(1080) +
                                 Be32(0x480000) + Be32(0x480000) + Be32(0) + Be16(1) + std::string(32, '\0') +
                                 Be16(24) + Be16(0xFFFF));
            // Two channels of 16 bits make the 4 bytes per sample that 'stsz' and the chunk
            // offsets use. The rate is a 16.16 number and needs the unsigned type: 48000 << 16 is
            // above the signed range.
            const std::string soundEntry = Atom("sowt", std::string(6, '\0') + Be16(1) + Be16(0) + Be16(0) + Be32(0) +
                                                            Be16(2) + Be16(16) + Be16(0) + Be16(0) +
                                                            Be32(48000u << 16));
            // The movie header counts 600 units a second, so a frame lasts 24 of them and 'tkhd'
            // holds kFrames * 24. 'mdhd' counts in the track's own timeScale instead.
            auto track = [](std::uint32_t id, const char* handler, const std::string& mediaHeader,
                            std::uint32_t timeScale, std::uint32_t duration, const std::string& stbl) {
                return Atom("trak", Full("tkhd", Be32(0) + Be32(0) + Be32(id) + Be32(0) + Be32(kFrames * 24u) +
                                                     std::string(60, '\0')) +
                                        Atom("mdia", Full("mdhd", Be32(0) + Be32(0) + Be32(timeScale) +
                                                                      Be32(duration) + Be32(0)) +
                                                         Full("hdlr", "mhlr" + std::string(handler, 4) +
                                                                          std::string(13, '\0')) +
                                                         Atom("minf", mediaHeader + Atom("stbl", stbl))));
            };
            // The single 'stsc' entry puts one sample in each chunk, so picture n is chunk n and
            // its 'co64' entry is the picture's own offset.
            const std::string video =
                track(1, "vide", Full("vmhd", std::string(8, '\0')), 25, kFrames,
                      Full("stsd", Be32(1) + videoEntry) + Full("stts", Be32(1) + Be32(kFrames) + Be32(1)) +
                          Full("stss", stss) + Full("stsc", Be32(1) + Be32(1) + Be32(1) + Be32(1)) +
                          Full("stsz", stsz) + Full("co64", vco));
            // One common size replaces the size table. Chunks hold 1920 samples, so sample 1921
            // opens chunk 2.
            const std::string sound =
                track(2, "soun", Full("smhd", std::string(4, '\0')), 48000, kFrames * kAudioPerFrame,
                      Full("stsd", Be32(1) + soundEntry) +
                          Full("stts", Be32(1) + Be32(kFrames * kAudioPerFrame) + Be32(1)) +
                          Full("stsc", Be32(1) + Be32(1) + Be32(kAudioPerFrame) + Be32(1)) +
                          Full("stsz", Be32(4) + Be32(kFrames * kAudioPerFrame)) + Full("co64", aco));
            return Atom("moov", Full("mvhd", Be32(0) + Be32(0) + Be32(600) + Be32(kFrames * 24u) +
                                                 std::string(80, '\0')) +
                                    video + sound);
        };
        const std::string ftyp = Atom("ftyp", "qt  " + Be32(0x200) + "qt  ");
        // The offsets depend on the size of 'moov', which contains them. This first build only
        // measures: an offset takes 8 bytes whatever its value, so the second build has the same
        // length. The 16 is the 'mdat' header.
        std::string moov = build(0);
        const std::uint64_t dataStart = ftyp.size() + moov.size() + 16;
        moov = build(dataStart);
        // The sample data is cut off after a few frames: neither side reads
        // further, and the 'mdat' size still covers the whole day.
        std::string data(4u << 20, '\0');
        for (auto& c : data)
            c = char(random());
        std::uint64_t total = 0;
        for (std::uint32_t s : sizes)
            total += s + kAudioPerFrame * 4;
        // A size of 1 announces a 64-bit size after the type; the samples come to about 19 GB,
        // beyond 32 bits.
        const std::string mdat = Be32(1) + "mdat" + Be64(total + 16);
        FILE* file = std::fopen(name, "wb");
        const std::string head = ftyp + moov + mdat;
        std::fwrite(head.data(), 1, head.size(), file);
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
        std::atexit([] { std::remove(MovieFile().c_str()); });
        return std::string(name);
    }();
    return path;
}

void OpenOurs(benchmark::State& state)
{
    // Called ahead of the loop, because the first call builds and writes the movie.
    const std::string path = MovieFile();
    for (auto _ : state) {
        // New objects in each pass, so nothing parsed earlier is reused. Their destruction is
        // timed, as closing is for the peer.
        Native::FileData data;
        Native::Parser parser;
        parser.SetFileData(&data);
        // Index 2 is the sound track; a 4 there shows that the second track's 'stsz' was read as
        // well.
        if (parser.Parse(path.c_str()) != 0 || data.mStbl[2].mStsz.mSampleSize != 4)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(data.mpChunkIndex[1].get());
    }
}

void OpenPeer(benchmark::State& state)
{
    const std::string path = MovieFile();
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state) {
        // A null context makes avformat_open_input allocate one. If opening fails it is null
        // again, which avformat_close_input accepts.
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(context, nullptr) < 0)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(context);
        avformat_close_input(&context);
    }
}

struct Opened {
    Native::FileData data;
    AVFormatContext* context = nullptr;
    std::vector<std::int64_t> randomFrames;
    Opened()
    {
        // The parser ends with the constructor; the lookups use only the data it filled.
        Native::Parser parser;
        parser.SetFileData(&data);
        parser.Parse(MovieFile().c_str());
        av_log_set_level(AV_LOG_QUIET);
        avformat_open_input(&context, MovieFile().c_str(), nullptr, nullptr);
        avformat_find_stream_info(context, nullptr);
        // Both sides look up this same list. Its length, 65,536, must stay a power of two, because
        // the random cases wrap their index with a mask.
        std::mt19937 random(3);
        for (int i = 0; i < 1 << 16; ++i)
            randomFrames.push_back(1 + std::int64_t(random() % kFrames));
    }
};

Opened& Shared()
{
    // Built on first use, which the lookup cases make before their timed loops.
    static Opened opened;
    return opened;
}

// Our lookups give the sample's own offset, as a reader needs it.
std::int64_t OurOffset(Native::FileData& d, int id, std::int64_t sample)
{
    // left and index are filled by the call but not used. Returning the chunk's offset suits track
    // 1 alone, as a sound chunk holds 1920 samples.
    std::int64_t chunk = 0;
    std::int32_t left = 0, index = 0;
    d.GetMediaSampleFileOffset(&chunk, &left, &index, id, sample, 1);
    return chunk;  // one sample per picture chunk
}

void SequentialOurs(benchmark::State& state)
{
    Opened& o = Shared();
    std::int64_t sample = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OurOffset(o.data, 1, sample));
        sample = sample == kFrames ? 1 : sample + 1;
    }
}

void SequentialPeer(benchmark::State& state)
{
    Opened& o = Shared();
    // The picture 'trak' is first in 'moov', so it is stream 0 here and track 1 in our lookups.
    AVStream* stream = o.context->streams[0];
    std::int64_t frame = 0;
    // Time units per frame: a time base of 1/25 gives 25 / 25 / 1 = 1.
    const std::int64_t step = stream->time_base.den / 25 / stream->time_base.num;
    for (auto _ : state) {
        // Without AVSEEK_FLAG_ANY the search would move on to a sync sample: frame 5, counted from
        // 0, would give frame 12.
        const int index = av_index_search_timestamp(stream, frame * step, AVSEEK_FLAG_ANY);
        benchmark::DoNotOptimize(avformat_index_get_entry(stream, index));
        frame = frame == kFrames - 1 ? 0 : frame + 1;
    }
}

void RandomOurs(benchmark::State& state)
{
    Opened& o = Shared();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OurOffset(o.data, 1, o.randomFrames[i]));
        i = (i + 1) & (o.randomFrames.size() - 1);
    }
}

void RandomPeer(benchmark::State& state)
{
    Opened& o = Shared();
    AVStream* stream = o.context->streams[0];
    const std::int64_t step = stream->time_base.den / 25 / stream->time_base.num;
    std::size_t i = 0;
    for (auto _ : state) {
        // The list counts frames from 1 and timestamps start at 0, hence the minus 1.
        const int index = av_index_search_timestamp(stream, (o.randomFrames[i] - 1) * step, AVSEEK_FLAG_ANY);
        benchmark::DoNotOptimize(avformat_index_get_entry(stream, index));
        i = (i + 1) & (o.randomFrames.size() - 1);
    }
}

BENCHMARK(OpenOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OpenPeer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SequentialOurs);
BENCHMARK(SequentialPeer);
BENCHMARK(RandomOurs);
BENCHMARK(RandomPeer);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
