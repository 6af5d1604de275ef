// WAVE, Broadcast WAVE and RF64 files: the written header layout, the writer
// cache and its flush, the chunk walk's refusals, and files exchanged with
// ffmpeg, ffprobe and mediainfo.

#include "omek/container/OmekWave.h"
#include "omek/container/OmekAiff.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

std::uint32_t Le32(const std::string& s, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::string& s, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

class Modules {
public:
    Modules()
    {
        OmekFormatRegistry::Register(OmekWaveFormat());
        OmekFormatRegistry::Register(OmekRf64Format());
    }
    ~Modules()
    {
        OmekFormatRegistry::Unregister(OmekRf64Format());
        OmekFormatRegistry::Unregister(OmekWaveFormat());
    }
};

// A little-endian RIFF/RF64 file built chunk by chunk.
struct Riff {
    std::string bytes;
    explicit Riff(const char* id = "RIFF") { bytes = std::string(id) + std::string(4, '\0') + "WAVE"; }
    Riff& Chunk(const char* id, const std::string& content, std::uint32_t size = 0xFFFFFFFEu)
    {
        const std::uint32_t n = size == 0xFFFFFFFEu ? static_cast<std::uint32_t>(content.size()) : size;
        bytes += id;
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(n >> (8 * i));
        bytes += content;
        if (content.size() & 1)
            bytes += '\0';
        return *this;
    }
    std::string Done(bool riffSize = true)
    {
        const std::uint32_t n = riffSize ? static_cast<std::uint32_t>(bytes.size() - 8) : 0;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<char>(n >> (8 * i));
        return bytes;
    }
};

std::string Fmt(int tag, int channels, int rate, int bits, bool extensible = false)
{
    std::string f(extensible ? 40 : 16, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f[at + i] = static_cast<char>(v >> (8 * i));
    };
    const int blockAlign = channels * ((bits + 7) / 8);
    put(0, static_cast<std::uint32_t>(tag), 2);
    put(2, static_cast<std::uint32_t>(channels), 2);
    put(4, static_cast<std::uint32_t>(rate), 4);
    put(8, static_cast<std::uint32_t>(rate * blockAlign), 4);
    put(12, static_cast<std::uint32_t>(blockAlign), 2);
    put(14, static_cast<std::uint32_t>((bits + 7) / 8 * 8), 2);
    if (extensible) {
        put(16, 22, 2);
        put(18, static_cast<std::uint32_t>(bits), 2);
        put(20, 3, 4);
        put(24, 1, 4);
        put(28, 0, 2);
        put(30, 0x10, 2);
        put(32, 0xAA000080u, 4);
        put(36, 0x719B3800u, 4);
    }
    return f;
}

class WaveTest : public ::testing::Test {
protected:
    Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture log;

    std::unique_ptr<OmekIo> Write(const char* type, const std::string& path, const std::string& options,
                                  const std::vector<int>& samples, int channels, int calls = 1)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        EXPECT_NE(clip, nullptr);
        if (!clip)
            return clip;
        EXPECT_TRUE(clip->CreateSequence(path.c_str(), options.c_str()));
        const int frames = static_cast<int>(samples.size()) / channels;
        for (int k = 0; k < calls; ++k)
            EXPECT_TRUE(clip->SaveAudioFrames(0, frames, channels, 0, samples.data(),
                                              static_cast<int>(samples.size() * 4)));
        EXPECT_TRUE(clip->SaveAudioFramesFlush());
        return clip;
    }
    std::unique_ptr<OmekIo> Open(const char* type, const std::string& path)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        if (clip && !clip->OpenSequenceEx(path.c_str(), 0, -1, "", false))
            clip.reset();
        return clip;
    }
    std::vector<int> Read(OmekIo& clip, std::int64_t first, int frames)
    {
        std::vector<char> buffer(static_cast<std::size_t>(frames) * clip.GetAudioChannels() * 4 + 8192);
        int offset = -1, filled = -1;
        EXPECT_TRUE(clip.LoadAudioFrames(first, frames, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                         &filled));
        std::vector<int> out(static_cast<std::size_t>(frames) * clip.GetAudioChannels());
        if (filled == static_cast<int>(out.size() * 4))
            std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
        return out;
    }
    static std::vector<int> Ramp(int frames, int channels, int bits)
    {
        std::vector<int> s(static_cast<std::size_t>(frames) * channels);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::uint32_t v = static_cast<std::uint32_t>(i * 2654435761u);
            s[i] = static_cast<int>(v & (0xFFFFFFFFu << (32 - bits)));
        }
        return s;
    }
};

}  // namespace

TEST_F(WaveTest, Rf64HeaderLayoutBelowTwoGigabytes)
{
    struct Case {
        int channels, bits;
        std::uint32_t fmtSize, ixmlSize, bextSize;
    };
    for (const Case& c : { Case{ 2, 16, 16, 1992, 2008 }, Case{ 3, 16, 40, 1984, 1992 }, Case{ 2, 24, 40, 1984, 1992 } }) {
        SCOPED_TRACE(c.channels * 100 + c.bits);
        const std::string path = dir.File("h.rf64");
        const std::string options = "count=1000,channels=" + std::to_string(c.channels) +
                                    ",bits=" + std::to_string(c.bits) + ",frequency=48000,usid=ABC,text=take one";
        Write("rf64", path, options, Ramp(1000, c.channels, c.bits), c.channels);
        const std::string f = qemtest::ReadFile(path);
        const std::uint32_t length = 1000u * c.channels * (c.bits / 8);
        ASSERT_EQ(f.size(), 4096 + length);
        EXPECT_EQ(f.substr(0, 4), "RIFF");
        EXPECT_EQ(Le32(f, 4), 4088 + length);
        EXPECT_EQ(f.substr(12, 4), "JUNK");
        EXPECT_EQ(Le32(f, 16), 28u);
        EXPECT_EQ(f.substr(20, 28), std::string(28, '\0'));
        EXPECT_EQ(f.substr(48, 4), "fmt ");
        EXPECT_EQ(Le32(f, 52), c.fmtSize);
        EXPECT_EQ(Le16(f, 56), c.fmtSize == 40 ? 0xFFFE : 1);
        const std::size_t ixml = 56 + c.fmtSize;
        EXPECT_EQ(f.substr(ixml, 4), "iXML");
        EXPECT_EQ(Le32(f, ixml + 4), c.ixmlSize);
        const std::size_t bext = ixml + 8 + c.ixmlSize;
        EXPECT_EQ(f.substr(bext, 4), "bext");
        EXPECT_EQ(Le32(f, bext + 4), c.bextSize);
        EXPECT_EQ(bext + 8 + c.bextSize, 4088u);
        // Originator reference: the usid padded with blanks to 17, then time.
        EXPECT_EQ(f.substr(bext + 8 + 288, 17), "ABC              ");
        const std::string history = "A=PCM,F=48000,W=" + std::to_string(c.bits) + ",M=" +
                                    std::to_string(c.channels) + ",T=take one\r\n";
        EXPECT_EQ(f.substr(bext + 8 + 602, history.size() + 1), history + '\0');
        EXPECT_EQ(f.substr(4088, 4), "data");
        EXPECT_EQ(Le32(f, 4092), length);
    }
    const std::string path = dir.File("h.rf64");
    std::unique_ptr<OmekIo> clip = Open("rf64", path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(static_cast<OmekRf64*>(clip.get())->WaveKind(), 2);
    EXPECT_EQ(clip->GetAudioBits(), 24);
    EXPECT_EQ(Read(*clip, 0, 1000), Ramp(1000, 2, 24));
}

TEST_F(WaveTest, OpenEndedRf64EndsAsRiffAndShortFlushWritesOnePass)
{
    const std::string path = dir.File("open.rf64");
    std::unique_ptr<OmekIo> clip(OmekIo::New("rf64"));
    ASSERT_TRUE(clip->CreateSequence(path.c_str(), "count=-1,channels=2,bits=16"));
    char header[4096];
    int filled = 0;
    ASSERT_TRUE(clip->ExportHeader(header, sizeof header, &filled));
    EXPECT_EQ(std::string(header, 4), "RF64");
    EXPECT_EQ(std::string(header + 12, 4), "ds64");
    const std::vector<int> samples = Ramp(300, 2, 16);
    ASSERT_TRUE(clip->SaveAudioFrames(0, 300, 2, 0, samples.data(), 2400));
    ASSERT_TRUE(clip->SaveAudioFramesFlush());
    const std::string f = qemtest::ReadFile(path);
    ASSERT_EQ(f.size(), 4096u + 1200u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(f, 4), 4088u + 1200u);
    EXPECT_EQ(f.substr(12, 4), "JUNK");
    EXPECT_EQ(Le32(f, 4092), 1200u);
    clip.reset();
    clip = Open("rf64", path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 300);
    EXPECT_EQ(Read(*clip, 0, 300), samples);
}

// A fixed recording of several megabytes, handed over in calls that end
// anywhere in the writer's chunks, gives the same file to the byte whatever
// the writer's chunk size and the order its chunks reach the disk in (the
// digests, of the bytes behind the header, were taken with chunks of
// 380 KiB, one on its way at a time).
TEST_F(WaveTest, FixedInputGivesTheSameFile)
{
    const struct {
        const char* type;
        const char* options;
        int channels, bits, frames;
        std::uint64_t size, digest;
    } cases[] = {
        {"wav", "count=-1,channels=2,bits=24", 2, 24, 1000003, 4096 + 1000003 * 6, 5204930179198910460ull},
        {"rf64", "count=-1,channels=6,bits=16", 6, 16, 777777, 4096 + 777777 * 12, 12620781162102231719ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = dir.File(std::string("fixed.") + c.type);
        const std::vector<int> samples = Ramp(c.frames, c.channels, c.bits);
        {
            std::unique_ptr<OmekIo> clip(OmekIo::New(c.type));
            ASSERT_NE(clip, nullptr);
            ASSERT_TRUE(clip->CreateSequence(path.c_str(), c.options));
            for (int done = 0, call = 7777; done < c.frames; done += call) {
                const int n = std::min(call, c.frames - done);
                ASSERT_TRUE(clip->SaveAudioFrames(0, n, c.channels, 0, samples.data() + std::size_t(done) * c.channels,
                                                  n * c.channels * 4));
            }
            ASSERT_TRUE(clip->SaveAudioFramesFlush());
        }
        const std::string file = qemtest::ReadFile(path);
        EXPECT_EQ(file.size(), c.size + (c.size & 1));
        // The sample bytes behind the header (whose bext chunk holds the
        // recording's date and time; its layout is tested above).
        std::uint64_t hash = 14695981039346656037ull;
        for (std::size_t i = 4096; i < file.size(); ++i)
            hash = (hash ^ static_cast<unsigned char>(file[i])) * 1099511628211ull;
        EXPECT_EQ(hash, c.digest);
    }
}

TEST_F(WaveTest, ManyChunksRewriteTheHeaderAndReadBack)
{
    // More than one cache chunk: chunks go out as they fill and the flush
    // rewrites the first sector with the final length.
    const int calls = OMEK_AUDIO_CACHESIZE / (48000 * 6) + 2;
    const int frames = 48000 * calls;
    for (const char* type : { "wav", "rf64" }) {
        SCOPED_TRACE(type);
        const std::string path = dir.File(std::string("long.") + type);
        const std::vector<int> samples = Ramp(48000, 2, 24);
        Write(type, path, "count=-1,channels=2,bits=24", samples, 2, calls);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 4096 + frames * 6);
        std::unique_ptr<OmekIo> clip = Open(type, path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mClipCount, frames);
        EXPECT_EQ(Read(*clip, frames - 48000, 48000), samples);
        // Silence beyond the end.
        const std::vector<int> tail = Read(*clip, frames - 10, 20);
        EXPECT_EQ(std::vector<int>(tail.begin(), tail.begin() + 20), std::vector<int>(samples.end() - 20, samples.end()));
        EXPECT_EQ(std::vector<int>(tail.begin() + 20, tail.end()), std::vector<int>(20, 0));
    }
}

// Holds the first write a file takes behind its start on its I/O thread for
// a while, as a busy disk holds a request while it takes later ones.
class SlowWrite {
public:
    explicit SlowWrite(std::chrono::milliseconds hold)
    {
        Shared().hold = hold;
        Shared().held = false;
        qemos::SetTransferFaultHook(&Hook);
    }
    ~SlowWrite() { qemos::SetTransferFaultHook(nullptr); }
    bool Held() const { return Shared().held; }

private:
    struct State {
        std::chrono::milliseconds hold{0};
        std::atomic<bool> held{false};
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Hook(int, std::int64_t offset, std::size_t, bool write, std::size_t*)
    {
        if (write && offset > 0 && !Shared().held.exchange(true))
            std::this_thread::sleep_for(Shared().hold);
        return 0;
    }
};

// A recording of several of the writer's chunks, as fast as it goes beside
// busy threads, one of whose writes the disk holds a while, read while it
// grows: at every look the file holds, from its samples' start up to its
// end, the samples given, never a stretch that a chunk reaching the disk
// before the one in front of it leaves (a reader of the growing file reads
// zeros there and takes them for silence). The chunks go in file order,
// one at a time.
TEST_F(WaveTest, AGrowingFileNeverHoldsAHoleBeforeItsEnd)
{
    constexpr int kBlock = 48000;
    constexpr int kChunks = 6;
    const int calls = OMEK_AUDIO_CACHESIZE / (kBlock * 6) * kChunks;
    // 24-bit stereo, every byte of every sample nonzero.
    auto sample = [](std::int64_t i) { return static_cast<int>((std::uint32_t(i) * 2654435761u) | 0x01010100u); };
    auto byteAt = [&](std::int64_t offset) {
        const std::int64_t at = offset - 4096;
        return static_cast<char>(static_cast<std::uint32_t>(sample(at / 3)) >> (8 * (at % 3 + 1)));
    };
    const std::string path = dir.File("growing.wav");
    qemtest::SpinningThreads busy(2);
    std::atomic<bool> ended{false};
    std::atomic<int> looks{0};
    std::string hole;
    std::thread reader([&] {
        std::vector<char> bytes(64 << 10);
        int fd = -1;
        while (!ended && hole.empty()) {
            if (fd < 0)
                fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 4096) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The first stretch the file system holds nothing for (where a
            // reader reads zeros) and the bytes there, else the file's last
            // bytes.
            const std::int64_t size = st.st_size;
            const off_t gap = ::lseek(fd, 4096, SEEK_HOLE);
            const std::int64_t from = gap >= 0 && gap < size ? std::int64_t(gap)
                                                            : std::max<std::int64_t>(4096, size - std::int64_t(bytes.size()));
            const ssize_t got =
                ::pread(fd, bytes.data(), std::size_t(std::min<std::int64_t>(std::int64_t(bytes.size()), size - from)), from);
            for (std::int64_t k = 0; k < got && hole.empty(); ++k) {
                if (bytes[std::size_t(k)] != byteAt(from + k))
                    hole = "byte " + std::to_string(from + k) + " of " + std::to_string(size) + " on the disk";
            }
            ++looks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0)
            ::close(fd);
    });
    {
        SlowWrite slow(std::chrono::milliseconds(300));
        std::unique_ptr<OmekIo> clip(OmekIo::New("wav"));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->CreateSequence(path.c_str(), "count=-1,channels=2,bits=24"));
        std::vector<int> samples(std::size_t(kBlock) * 2);
        for (int k = 0; k < calls; ++k) {
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = sample(std::int64_t(k) * kBlock * 2 + std::int64_t(i));
            EXPECT_TRUE(clip->SaveAudioFrames(0, kBlock, 2, 0, samples.data(), int(samples.size() * 4)));
        }
        // A few looks at the end of the recording's writes, before the flush.
        const int seen = looks;
        qemtest::WaitUntil([&] { return looks > seen + 2; }, qemtest::Stretched(std::chrono::seconds(2)));
        ended = true;
        reader.join();
        EXPECT_TRUE(clip->SaveAudioFramesFlush());
        EXPECT_TRUE(slow.Held());
    }
    EXPECT_EQ(hole, "") << "the growing file held what was not given";
    EXPECT_GT(looks.load(), kChunks) << "the file was looked at too seldom to tell";
    EXPECT_EQ(qemtest::ReadFile(path).size(), 4096u + std::size_t(calls) * kBlock * 6);
}

// A recording that fails part way (the file may grow no further than 1 MiB,
// so a chunk write fails): the failure is reported, and the file keeps its
// header and the samples that reached it, which read back as written.
TEST_F(WaveTest, RecordingThatFailsPartWayStaysReadable)
{
    const std::string path = dir.File("cut.wav");
    const std::vector<int> samples = Ramp(48000, 2, 24);
    constexpr rlim_t kLimit = 1 << 20;
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool saved = true;
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("wav"));
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->CreateSequence(path.c_str(), "count=-1,channels=2,bits=24"));
        // More than one of the writer's chunks: the first one's write fails.
        for (int k = 0; k < OMEK_AUDIO_CACHESIZE / 288000 + 2; ++k)
            saved = clip->SaveAudioFrames(0, 48000, 2, 0, samples.data(), int(samples.size() * 4)) && saved;
        saved = clip->SaveAudioFramesFlush() && saved;
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(log.HasPart("failed"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(std::uint64_t(st.st_size), std::uint64_t(kLimit));
    const std::string f = qemtest::ReadFile(path);
    ASSERT_GE(f.size(), 4096u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(f.substr(4088, 4), "data");
    std::unique_ptr<OmekIo> clip = Open("wav", path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Read(*clip, 0, 48000), samples);
    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "' 2>&1");
    EXPECT_EQ(probe.substr(0, probe.find('\n')), "pcm_s24le") << probe;
}

// The chunks go to the disk behind the recording, through the I/O layer's
// transfers on the recording's I/O thread: a chunk the disk refuses fails
// the recording, with its reason, for WAVE and RF64.
TEST_F(WaveTest, ARefusedChunkWriteFailsTheRecording)
{
    const std::vector<int> samples = Ramp(48000, 2, 24);
    for (const char* type : {"wav", "rf64"}) {
        SCOPED_TRACE(type);
        const std::string path = dir.File(std::string("refused.") + type);
        ASSERT_TRUE(qemtest::WriteFile(path, ""));
        log.Clear();
        qemtest::TransferFault fault(path, 800000, true);
        bool saved = true;
        {
            std::unique_ptr<OmekIo> clip(OmekIo::New(type));
            ASSERT_NE(clip, nullptr);
            ASSERT_TRUE(clip->CreateSequence(path.c_str(), "count=-1,channels=2,bits=24"));
            // More than one of the writer's chunks: the first, which holds
            // the refused byte, goes to the disk behind the recording.
            for (int k = 0; k < OMEK_AUDIO_CACHESIZE / 288000 + 2; ++k)
                saved = clip->SaveAudioFrames(0, 48000, 2, 0, samples.data(), int(samples.size() * 4)) && saved;
            saved = clip->SaveAudioFramesFlush() && saved;
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(log.HasPart("SaveAudioFrames - Write() failed")) << type;
        EXPECT_TRUE(log.HasPart("Input/output error")) << type;
        EXPECT_EQ(fault.Failed(), 1);
        EXPECT_EQ(fault.FailedElsewhere(), 1);
    }
}

TEST_F(WaveTest, BloatingFileStoresMissingChannelsAsZero)
{
    const std::string path = dir.File("bloat.wav");
    const std::vector<int> two = Ramp(10, 2, 16);
    Write("wav", path, "count=10,channels=4,bits=16", two, 2);
    EXPECT_TRUE(log.HasPart("bloating file"));
    std::unique_ptr<OmekIo> clip = Open("wav", path);
    ASSERT_NE(clip, nullptr);
    const std::vector<int> four = Read(*clip, 0, 10);
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(four[f * 4], two[f * 2]);
        EXPECT_EQ(four[f * 4 + 1], two[f * 2 + 1]);
        EXPECT_EQ(four[f * 4 + 2], 0);
        EXPECT_EQ(four[f * 4 + 3], 0);
    }
}

TEST_F(WaveTest, EightBitSamplesAreUnsignedWithOffset128)
{
    const std::string path = dir.File("u8.wav");
    const std::vector<int> samples = { static_cast<int>(0x80000000u), 0, 0x7F000000, -0x01000000 };
    Write("wav", path, "count=4,channels=1,bits=8", samples, 1);
    const std::string f = qemtest::ReadFile(path);
    EXPECT_EQ(f.substr(4096, 4), std::string("\x00\x80\xFF\x7F", 4));
    std::unique_ptr<OmekIo> clip = Open("wav", path);
    ASSERT_NE(clip, nullptr);
    const std::vector<int> back = Read(*clip, -2, 8);
    EXPECT_EQ(back, (std::vector<int>{ 0, 0, static_cast<int>(0x80000000u), 0, 0x7F000000, -0x01000000, 0, 0 }));
}

TEST_F(WaveTest, ChunkWalkRefusals)
{
    const std::string pcm = Fmt(1, 2, 48000, 16);
    const std::string data(40, '\x11');
    struct Case {
        const char* name;
        bool rf64;
        std::string file;
        int filled;  // header bytes handed over (0: all)
        bool ok;
        std::uint32_t bits;  // error bits after the analysis
        const char* message;
    };
    const std::string ext = Riff().Chunk("fmt ", Fmt(0xFFFE, 2, 48000, 24, true)).Chunk("data", data).Done();
    const std::string twoFmt = Riff().Chunk("fmt ", pcm).Chunk("fmt ", pcm).Chunk("data", data).Done();
    const std::string noData = Riff().Chunk("fmt ", pcm).Chunk("LIST", "abcd").Done();
    const std::string longJunk = Riff().Chunk("JUNK", std::string(64, ' ')).Chunk("fmt ", pcm).Chunk("data", data).Done();
    const std::string ds64Short = Riff("RF64").Chunk("ds64", std::string(8, '\0')).Chunk("fmt ", pcm).Done();
    const std::string fortyChannels = Riff().Chunk("fmt ", Fmt(1, 40, 48000, 16)).Chunk("data", data).Done();
    const std::vector<Case> cases = {
        { "extensible by rf64", true, ext, 0, true, 0x4, nullptr },
        { "extensible by wav", false, ext, 0, false, 0x10, "audio format not uncompressed PCM" },
        { "two fmt rf64", true, twoFmt, 0, false, 0x20, "invalid header (more than one 'fmt ' chunk)" },
        { "two fmt wav", false, twoFmt, 0, false, 0x20, nullptr },
        { "no data", true, noData, 0, false, 0x20, "invalid header ('fmt ' and/or 'data' chunk(s) not found)" },
        { "fmt beyond header rf64", true, longJunk, 12 + 72 + 8 + 8, false, 0x1,
          "invalid header ('fmt ' chunk not fully cacheable)" },
        { "fmt beyond header wav", false, longJunk, 12 + 72 + 8 + 8, false, 0x1,
          "invalid header ('fmt ' chunk not fully cached)" },
        { "ds64 short", true, ds64Short, 0, false, 0x20, "invalid header ('ds64' chunk length < 16)" },
        { "not riff", false, "RIFX" + ext.substr(4), 0, false, 0, "invalid header (chunk ID not 'RIFF')" },
        { "not wave", true, ext.substr(0, 8) + "AVI " + ext.substr(12), 0, false, 0,
          "invalid header (form type not 'WAVE')" },
        { "40 channels", false, fortyChannels, 0, false, 0x10, "unsupported number of channels (not 1..32)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OmekIo> clip(c.rf64 ? static_cast<OmekIo*>(new OmekRf64) : new OmekWave);
        const int filled = c.filled ? c.filled : static_cast<int>(c.file.size());
        EXPECT_EQ(clip->AnalyzeHeader(c.file.data(), 0, filled, nullptr), c.ok);
        EXPECT_TRUE(clip->mErrorBits.decided);
        EXPECT_EQ(clip->mErrorBits.bits, c.bits);
        if (c.message) {
            EXPECT_STREQ(clip->mpErrorMessage, c.message);
        }
    }
}

// A recording that ended on a failing or full disk: its data chunk claims
// the samples it was made for, the file holds fewer. The clip is the sample
// frames the file holds, and they read as written.
TEST_F(WaveTest, DataChunkLongerThanTheFileReadsForWhatTheFileHolds)
{
    const int held = 23659;
    std::string samples(std::size_t(held) * 4, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>(i * 131 + 7);
    const std::string path = dir.File("short.wav");
    ASSERT_TRUE(qemtest::WriteFile(
        path, Riff().Chunk("fmt ", Fmt(1, 2, 48000, 16)).Chunk("data", samples, 48000 * 4).Done()));
    std::unique_ptr<OmekIo> clip = Open("wav", path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, held);
    EXPECT_EQ(clip->mAudio.mTotalFrames, held);
    EXPECT_TRUE(log.HasPart("The 'data' chunk claims 192000 bytes, the file holds 94636 of them"));
    const std::vector<int> last = Read(*clip, held - 2, 2);
    for (int k = 0; k < 4; ++k) {
        const std::size_t at = std::size_t(held - 2) * 4 + std::size_t(k) * 2;
        const int expected = static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned char>(samples[at])) << 16 |
                                              static_cast<std::uint32_t>(static_cast<unsigned char>(samples[at + 1])) << 24);
        EXPECT_EQ(last[std::size_t(k)], expected) << k;
    }
}

TEST_F(WaveTest, DataSizeAllOnesWithoutDs64)
{
    const std::string file = Riff().Chunk("fmt ", Fmt(1, 2, 48000, 16)).Chunk("data", "", 0xFFFFFFFFu).Done(false);
    OmekRf64 clip;
    ASSERT_TRUE(clip.AnalyzeHeader(file.data(), 0, static_cast<int>(file.size()), nullptr));
    EXPECT_EQ(clip.mAudio.mTotalFrames, 0xFFFFFFFFLL / 4);
    EXPECT_EQ(clip.GetDataOffset(), 44);
}

TEST_F(WaveTest, ReadsWhatFfmpegWrites)
{
    struct Case {
        const char* type;
        const char* codec;
        const char* extra;
        int channels;
    };
    // ffmpeg writes an extensible "fmt " for more than 16 bits, which only
    // the RF64 reader takes.
    for (const Case& c : { Case{ "wav", "pcm_s16le", "", 2 }, Case{ "wav", "pcm_u8", "", 1 },
                           Case{ "rf64", "pcm_s24le", "", 2 }, Case{ "rf64", "pcm_s24le", "-rf64 always", 6 },
                           Case{ "rf64", "pcm_s32le", "-rf64 always", 2 } }) {
        SCOPED_TRACE(std::string(c.type) + " " + c.codec);
        const std::string path = dir.File("ff.wav");
        const std::string raw = dir.File("ff.raw");
        const std::string gen = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=0.5:sample_rate=48000' "
                                "-filter_complex 'aeval=val(0)*0.9|val(0)*-0.7,pan=" +
                                std::to_string(c.channels) + "c|c0=c0" +
                                (c.channels > 1 ? "|c1=c1" : "") + "' -c:a " + c.codec + " " + c.extra + " '" + path +
                                "' && ffmpeg -v error -y -i '" + path + "' -f s32le -c:a pcm_s32le '" + raw + "'";
        ASSERT_EQ(std::system(gen.c_str()), 0);
        const std::string ref = qemtest::ReadFile(raw);
        std::unique_ptr<OmekIo> clip = Open(c.type, path);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->GetAudioChannels(), c.channels);
        const int frames = static_cast<int>(ref.size() / 4 / c.channels);
        EXPECT_EQ(clip->mClipCount, frames);
        const std::vector<int> got = Read(*clip, 0, frames);
        EXPECT_EQ(std::memcmp(got.data(), ref.data(), ref.size()), 0);
    }
}

// Reads in order go through the read ahead (the next window read while a
// call converts), reads elsewhere and around the clip's ends through the
// core: each call gives what ffmpeg decodes of the file ffmpeg wrote, in
// order, backwards and across the end (silence behind it); a place the
// disk refuses fails the calls that need its bytes and no others, also
// when it lies in a window read ahead.
TEST_F(WaveTest, ReadsAheadInOrderAndElsewhereAsTheCoreReads)
{
    const std::string path = dir.File("long.wav");
    const std::string raw = dir.File("long.raw");
    const std::string gen = "ffmpeg -v error -y -f lavfi -i 'anoisesrc=duration=12:sample_rate=48000:seed=7' "
                            "-filter_complex 'pan=stereo|c0=c0|c1=-0.5*c0' -c:a pcm_s24le -rf64 always '" + path +
                            "' && ffmpeg -v error -y -i '" + path + "' -f s32le -c:a pcm_s32le '" + raw + "'";
    ASSERT_EQ(std::system(gen.c_str()), 0);
    const std::string ref = qemtest::ReadFile(raw);
    const int total = static_cast<int>(ref.size() / 8);
    ASSERT_GT(total, 500000);
    auto expected = [&](std::int64_t first, int frames) {
        std::vector<int> out(static_cast<std::size_t>(frames) * 2, 0);
        for (int f = 0; f < frames; ++f)
            if (first + f >= 0 && first + f < total)
                std::memcpy(&out[static_cast<std::size_t>(f) * 2], ref.data() + (first + f) * 8, 8);
        return out;
    };
    {
        std::unique_ptr<OmekIo> clip = Open("rf64", path);
        ASSERT_NE(clip, nullptr);
        constexpr int kBlock = 48000;
        for (std::int64_t first = 0; first < total; first += kBlock) {
            const int frames = static_cast<int>(std::min<std::int64_t>(kBlock, total - first));
            ASSERT_EQ(Read(*clip, first, frames), expected(first, frames)) << first;
        }
        // Backwards, and a call that runs past the end.
        for (std::int64_t first = total - 1000; first > 0; first -= 170000)
            ASSERT_EQ(Read(*clip, first - 1000, 7000), expected(first - 1000, 7000)) << first;
        EXPECT_EQ(Read(*clip, total - 300, 1000), expected(total - 300, 1000));
    }
    // A refused place in the eighth second: only the calls of its bytes fail.
    const std::int64_t refused = 4096 + std::int64_t(7) * 48000 * 6 + 1000;
    qemtest::TransferFault fault(path, refused, false);
    std::unique_ptr<OmekIo> clip = Open("rf64", path);
    ASSERT_NE(clip, nullptr);
    int failures = 0;
    for (std::int64_t first = 0; first < 12 * 48000; first += 24000) {
        std::vector<char> buffer(24000 * 8 + 8192);
        int offset = -1, filled = -1;
        const bool ok = clip->LoadAudioFrames(first, 24000, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                              &filled);
        const std::int64_t from = clip->mDataOffset + first * 6;
        const bool touches = refused >= from && refused < from + 24000 * 6;
        EXPECT_EQ(ok, !touches) << first;
        if (!ok) {
            ++failures;
            continue;
        }
        std::vector<int> got(24000 * 2);
        std::memcpy(got.data(), buffer.data() + offset, got.size() * 4);
        EXPECT_EQ(got, expected(first, 24000)) << first;
    }
    EXPECT_EQ(failures, 1);
    EXPECT_GE(fault.Failed(), 1);
}

TEST_F(WaveTest, BextDescriptionKeys)
{
    // The value of a key ends at a carriage return or line feed; the last
    // one counts only when its line is ended. The description fills the
    // first 256 bytes of the 602-byte "bext" chunk (EBU Tech 3285), padded
    // with NULs unless it is 256 bytes long.
    const std::string full = std::string("aTAPE=T3\n") + std::string(246, ' ');
    struct Case {
        std::string description;
        const char* scene;
        const char* take;
        const char* tape;
    };
    for (const Case& c : { Case{ "aSCENE=12A\naTAKE=3\naTAPE=T1\n", "12A", "3", "T1" },
                           Case{ "aSCENE=12A\r\naTAKE=3\r\naTAPE=T1\r\n", "12A", "3", "T1" },
                           Case{ "aSCENE=12A\naTAKE=3\naTAPE=T1", "12A", "3", "<unset>" },
                           Case{ "aTAPE=T2\n", "<unset>", "<unset>", "T2" },
                           Case{ full.substr(0, 255) + "\n", "<unset>", "<unset>", "T3" } }) {
        SCOPED_TRACE(c.description);
        std::string bext(602, '\0');
        bext.replace(0, c.description.size(), c.description);
        const std::string path = dir.File("bext.wav");
        ASSERT_TRUE(qemtest::WriteFile(path, Riff()
                                                 .Chunk("fmt ", Fmt(1, 1, 48000, 16))
                                                 .Chunk("bext", bext)
                                                 .Chunk("data", std::string(96, '\0'))
                                                 .Done()));
        std::unique_ptr<OmekIo> clip = Open("wav", path);
        ASSERT_NE(clip, nullptr);
        auto* props = dynamic_cast<OmekIoExProp*>(clip.get());
        ASSERT_NE(props, nullptr);
        auto property = [&](const char* key) {
            std::string value;
            return props->GetProperty(key, value) ? value : std::string("<unset>");
        };
        EXPECT_EQ(property("BroadcastAudioSceneName"), c.scene);
        EXPECT_EQ(property("BroadcastAudioTakeName"), c.take);
        EXPECT_EQ(property("BroadcastAudioTapeName"), c.tape);
    }
}

TEST_F(WaveTest, FfprobeAndMediainfoReadWhatWeWrite)
{
    struct Case {
        const char* type;
        int channels, bits;
        const char* probe;
    };
    for (const Case& c : { Case{ "wav", 2, 16, "pcm_s16le|48000|2|16|1.000000" },
                           Case{ "rf64", 6, 24, "pcm_s24le|48000|6|24|1.000000" } }) {
        SCOPED_TRACE(c.type);
        const std::string path = dir.File(std::string("out.") + c.type);
        Write(c.type, path,
              "count=-1,channels=" + std::to_string(c.channels) + ",bits=" + std::to_string(c.bits) +
                  ",description=aSCENE=12,originator=unit test",
              Ramp(48000, c.channels, c.bits), c.channels);
        const std::string probe =
            Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bits_per_sample,duration "
                "-of compact=p=0:nk=1 '" + path + "'");
        EXPECT_EQ(probe.substr(0, probe.find('\n')), c.probe);
        const std::string info = Shell("mediainfo '" + path + "'");
        EXPECT_NE(info.find("unit test"), std::string::npos) << info;
        EXPECT_NE(info.find("48.0 kHz"), std::string::npos) << info;
    }
}

TEST_F(WaveTest, SampleBytesOfEveryLayoutAcrossChunks)
{
    // The data of a file is each file channel's top bytes in the file's byte
    // order (WAVE 8-bit: unsigned, offset 128), missing channels silent and
    // extra ones dropped, whatever the calls' sizes and the chunks they
    // cross; the file ends where its outer chunk (RIFF or FORM) ends, after
    // the pad byte of an odd-sized data chunk, and ffprobe counts the
    // samples written.
    OmekFormatRegistry::Register(OmekAiffFormat());
    struct Case {
        const char* type;
        int bits, fileChannels, channels, frames, calls;
    };
    for (const Case& c : { Case{ "wav", 24, 2, 2, 48000, 3 }, Case{ "rf64", 16, 6, 6, 1001, 200 },
                           Case{ "wav", 8, 1, 1, 70001, 7 }, Case{ "wav", 32, 3, 2, 9999, 5 },
                           Case{ "wav", 24, 2, 4, 4000, 60 }, Case{ "aiff", 24, 2, 2, 48000, 3 },
                           Case{ "aiff", 16, 1, 1, 3, 1 }, Case{ "wav", 24, 1, 1, 48001, 1 },
                           Case{ "rf64", 24, 1, 1, 1365, 1 }, Case{ "aiff", 24, 1, 1, 48001, 1 },
                           Case{ "wav", 16, 1, 1, 48001, 1 } }) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits) + " bits, " +
                     std::to_string(c.fileChannels) + " of " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.frames) + " frames");
        std::vector<int> samples(static_cast<std::size_t>(c.frames) * c.channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int>(static_cast<std::uint32_t>(i * 2654435761u) ^ 0x5A5A5A5Au);
        const std::string path = dir.File(std::string("bytes.") + c.type);
        Write(c.type, path,
              "count=-1,channels=" + std::to_string(c.fileChannels) + ",bits=" + std::to_string(c.bits), samples,
              c.channels, c.calls);
        const bool big = std::string(c.type) == "aiff";
        const int bytes = c.bits / 8;
        std::string data;
        for (int k = 0; k < c.calls; ++k)
            for (int f = 0; f < c.frames; ++f)
                for (int ch = 0; ch < c.fileChannels; ++ch) {
                    const std::size_t i = static_cast<std::size_t>(f) * c.channels + ch;
                    std::uint32_t v = ch < c.channels ? static_cast<std::uint32_t>(samples[i]) : 0;
                    if (bytes == 1 && !big)
                        v ^= 0x80000000u;
                    for (int b = 0; b < bytes; ++b)
                        data += static_cast<char>(v >> (big ? 24 - 8 * b : 32 - 8 * bytes + 8 * b));
                }
        // WAVE data starts at 4096; AIFF data after the SSND chunk's offset
        // and block size fields. The outer chunk's size (big-endian in
        // AIFF) counts the pad byte.
        const std::string file = qemtest::ReadFile(path);
        const std::size_t ssnd = file.find("SSND");
        const std::size_t at = big ? ssnd + 16 : 4096;
        ASSERT_LT(at, file.size());
        const std::size_t pad = data.size() & 1;
        ASSERT_EQ(file.size(), at + data.size() + pad);
        EXPECT_TRUE(file.compare(at, data.size(), data) == 0);
        if (pad)
            EXPECT_EQ(file.back(), '\0');
        std::uint32_t outer = 0;
        for (int i = 0; i < 4; ++i)
            outer |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[static_cast<std::size_t>(4 + i)]))
                     << (big ? 24 - 8 * i : 8 * i);
        EXPECT_EQ(std::uint64_t(outer) + 8, file.size());
        const std::string probe = Shell("ffprobe -v error -count_packets -show_entries stream=duration_ts "
                                        "-of compact=p=0:nk=1 '" + path + "' 2>&1");
        EXPECT_EQ(std::atoll(probe.c_str()), static_cast<long long>(c.frames) * c.calls) << probe;
    }
    OmekFormatRegistry::Unregister(OmekAiffFormat());
}
