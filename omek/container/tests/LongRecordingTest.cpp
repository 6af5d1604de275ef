// Sound recordings longer than a 32-bit size counts, and recordings whose
// disk refuses a write: a WAVE recording whose samples pass what the RIFF
// sizes count goes on as RF64 (EBU Tech 3306, the "ds64" chunk in the same
// 4096-byte header) and reads whole in the product, ffprobe, ffmpeg, sox
// and mediainfo; one below that bound stays RIFF; an AIFF recording ends,
// failed and with the reason, at the last whole frame its signed 32-bit
// chunk sizes count, and every reader counts the same frames. The long
// files are sparse: the writer moves on over all but their first and last
// samples (Leap), as the disk would hold them after a long recording. And
// a reader that follows a growing WAVE file whose disk refused one write
// never reads a byte the writer did not write, while the writer goes on
// calling.

#include "omek/container/OmekAiff.h"
#include "omek/container/OmekWave.h"
#include "omek/io/OmekErrorList.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "platform/os/UnbufferedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint64_t Le(const std::string& s, std::size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + std::size_t(i)]);
    return v;
}
std::uint64_t Be(const std::string& s, std::size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(s[at + std::size_t(i)]);
    return v;
}

// The first bytes of a file (the long ones are not read whole).
std::string Head(const std::string& path, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string s(bytes, '\0');
    in.read(&s[0], std::streamsize(bytes));
    s.resize(std::size_t(in.gcount()));
    return s;
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

// The writers with their leap over the middle of a long recording.
template <class Clip>
class Leaping : public Clip {
public:
    bool Leap(std::int64_t frames) { return this->AudioWriter().Leap(*this, "LongRecordingTest: ", frames); }
};

// The sample of channel c of frame f: every byte of its top 24 bits
// nonzero, so that a stretch of zeros never passes for it.
int Sample(std::int64_t f, int c)
{
    const std::uint32_t v = static_cast<std::uint32_t>(f * 2654435761u + std::uint32_t(c) * 40503u);
    return static_cast<int>((v | 0x01010100u) & 0xFFFFFF00u);
}

std::vector<int> Samples(std::int64_t first, int frames, int channels)
{
    std::vector<int> s(std::size_t(frames) * std::size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[std::size_t(f) * std::size_t(channels) + std::size_t(c)] = Sample(first + f, c);
    return s;
}

// What a file of bits-bit samples stores of them: the top bits.
std::vector<int> Stored(std::vector<int> s, int bits)
{
    for (int& v : s)
        v = static_cast<int>(static_cast<std::uint32_t>(v) & (0xFFFFFFFFu << (32 - bits)));
    return s;
}

// A disk that takes its time to refuse one write: the write of a file, told
// by its inode, that touches one byte is held a while, then fails with EIO
// before any byte moves (as a disk that retries a bad place before it gives
// up), so that the recording hands over further chunks meanwhile.
class SlowRefusal {
public:
    SlowRefusal(const std::string& path, std::int64_t byte, std::chrono::milliseconds hold)
    {
        struct stat st {};
        State& s = Shared();
        s.inode = ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
        s.byte = byte;
        s.hold = hold;
        s.failed = 0;
        qemos::SetTransferFaultHook(&Refuse);
    }
    ~SlowRefusal() { qemos::SetTransferFaultHook(nullptr); }
    SlowRefusal(const SlowRefusal&) = delete;
    SlowRefusal& operator=(const SlowRefusal&) = delete;
    int Failed() const { return Shared().failed; }

private:
    struct State {
        std::atomic<std::uint64_t> inode{0};
        std::atomic<std::int64_t> byte{-1};
        std::chrono::milliseconds hold{0};
        std::atomic<int> failed{0};
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Refuse(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t*)
    {
        State& s = Shared();
        struct stat st {};
        if (!write || s.byte < offset || s.byte >= offset + std::int64_t(count) || ::fstat(fd, &st) != 0 ||
            std::uint64_t(st.st_ino) != s.inode)
            return 0;
        std::this_thread::sleep_for(s.hold);
        ++s.failed;
        return EIO;
    }
};

class LongRecording : public ::testing::Test {
protected:
    LongRecording()
    {
        OmekFormatRegistry::Register(OmekWaveFormat());
        OmekFormatRegistry::Register(OmekRf64Format());
        OmekFormatRegistry::Register(OmekAiffFormat());
    }
    ~LongRecording() override
    {
        OmekFormatRegistry::Unregister(OmekAiffFormat());
        OmekFormatRegistry::Unregister(OmekRf64Format());
        OmekFormatRegistry::Unregister(OmekWaveFormat());
    }

    // The frames of a clip the product opened as a user does (the type
    // found from the file).
    std::unique_ptr<OmekIo> OpenAsAUserDoes(const std::string& path)
    {
        OmekErrorList errors;
        return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(path.c_str(), "count=-1", 0, &errors));
    }
    static std::vector<int> Read(OmekIo& clip, std::int64_t first, int frames)
    {
        std::vector<char> buffer(std::size_t(frames) * std::size_t(clip.GetAudioChannels()) * 4 + 8192);
        int offset = -1, filled = -1;
        EXPECT_TRUE(clip.LoadAudioFrames(first, frames, buffer.data(), int(buffer.size()), &offset, &filled));
        std::vector<int> out(std::size_t(frames) * std::size_t(clip.GetAudioChannels()));
        if (filled == int(out.size() * 4))
            std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
        return out;
    }
    // The last frames of the file as ffmpeg decodes them into 32-bit
    // samples after seeking to them.
    static std::vector<int> FfmpegTail(const std::string& path, double rate, std::int64_t first, int frames,
                                       int channels)
    {
        char seek[64];
        std::snprintf(seek, sizeof seek, "%.6f", double(first) / rate);
        const std::string out = qemtest::CommandOutput("ffmpeg -v error -ss " + std::string(seek) + " -i '" + path +
                                                       "' -c:a pcm_s32le -f s32le - 2>/dev/null");
        std::vector<int> s(out.size() / 4);
        std::memcpy(s.data(), out.data(), s.size() * 4);
        s.resize(std::min(s.size(), std::size_t(frames) * std::size_t(channels)));
        return s;
    }
    static std::string Trimmed(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
            s.pop_back();
        return s;
    }
    // The sample frames each outside reader counts. sox reads an RF64
    // file through to its end (some 40 s for these): not here.
    static std::string Counts(const std::string& path, bool sox = true)
    {
        const std::string q = "'" + path + "'";
        return "ffprobe " +
               Trimmed(qemtest::CommandOutput("ffprobe -v error -select_streams a -show_entries stream=duration_ts "
                                              "-of csv=p=0 " + q + " 2>&1")) +
               (sox ? ", sox " + Trimmed(qemtest::CommandOutput("soxi -s " + q + " 2>&1")) : std::string()) +
               ", mediainfo " +
               Trimmed(qemtest::CommandOutput("mediainfo --Inform='Audio;%SamplingCount%' " + q + " 2>&1"));
    }
    // pad: mediainfo counts the pad byte of an odd-sized data chunk as a
    // frame of 8-bit mono sound (it does so in any RIFF file).
    static std::string CountsOf(std::int64_t frames, bool sox = true, int pad = 0)
    {
        const std::string n = std::to_string(frames);
        return "ffprobe " + n + (sox ? ", sox " + n : std::string()) + ", mediainfo " + std::to_string(frames + pad);
    }

    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

// Recordings of "wav" whose samples pass what the RIFF sizes count by a
// few MB: while they grow, the header goes over to the RF64 form of an
// unknown length as they pass the bound; at the end it counts them in its
// "ds64" chunk (EBU Tech 3306: RIFF and data sizes all ones in their 32-bit
// fields, the 64-bit RIFF size the file's length less 8, the data size, the
// sample count, no table), a plain "fmt " behind it, the samples from byte
// 4096. Every reader gets every frame, the last ones as written; mono
// 8-bit ends on an odd data size with its pad byte.
TEST_F(LongRecording, AWaveRecordingPastTheRiffSizesGoesOnAsRf64)
{
    struct Layout {
        int channels, bits;
        std::int64_t leap;  // whole 4096-byte units of frames
        int after;          // frames written after the leap: more than a chunk
    };
    for (const Layout layout : {Layout{2, 24, 2048LL * 350000, 720000}, Layout{16, 24, 256LL * 350000, 96000},
                                Layout{1, 8, 4096LL * 1048600, 4200001}}) {
        SCOPED_TRACE(std::to_string(layout.channels) + " channels of " + std::to_string(layout.bits) + " bits");
        const int ba = layout.channels * layout.bits / 8;
        const std::string path = dir.File("long" + std::to_string(layout.channels) + ".wav");
        const int before = 48000;
        const std::int64_t frames = before + layout.leap + layout.after;
        const std::uint64_t data = std::uint64_t(frames) * std::uint64_t(ba);
        ASSERT_GT(data, 0xFFFFFFFFULL);
        {
            Leaping<OmekWave> clip;
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), ("count=-1,channels=" + std::to_string(layout.channels) +
                                                           ",bits=" + std::to_string(layout.bits))
                                                              .c_str()));
            std::vector<int> s = Samples(0, before, layout.channels);
            ASSERT_TRUE(clip.SaveAudioFrames(0, before, layout.channels, 0, s.data(), int(s.size() * 4)));
            ASSERT_TRUE(clip.Leap(layout.leap));
            EXPECT_EQ(Head(path, 4), "RIFF");
            for (std::int64_t done = 0; done < layout.after;) {
                const int n = int(std::min<std::int64_t>(12000, layout.after - done));
                s = Samples(before + layout.leap + done, n, layout.channels);
                ASSERT_TRUE(clip.SaveAudioFrames(0, n, layout.channels, 0, s.data(), int(s.size() * 4)));
                done += n;
            }
            // Past the bound while growing: RF64 of a length not known yet
            // (once the I/O thread has written the chunks queued before it).
            qemtest::WaitUntil([&] { return Head(path, 4) == "RF64"; }, qemtest::Stretched(std::chrono::seconds(2)));
            const std::string growing = Head(path, 48);
            EXPECT_EQ(growing.substr(0, 4), "RF64");
            EXPECT_EQ(growing.substr(12, 4), "ds64");
            EXPECT_EQ(Le(growing, 28, 8), ~0ULL);
            EXPECT_TRUE(clip.EndWriting()) << (clip.mpErrorMessage ? clip.mpErrorMessage.load() : "");
        }
        const std::string h = Head(path, 4096);
        ASSERT_EQ(h.size(), 4096u);
        EXPECT_EQ(SizeOf(path), std::int64_t(4096 + data + (data & 1)));
        EXPECT_EQ(h.substr(0, 4), "RF64");
        EXPECT_EQ(Le(h, 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(h.substr(8, 4), "WAVE");
        EXPECT_EQ(h.substr(12, 4), "ds64");
        EXPECT_EQ(Le(h, 16, 4), 28u);
        EXPECT_EQ(Le(h, 20, 8), std::uint64_t(SizeOf(path)) - 8);
        EXPECT_EQ(Le(h, 28, 8), data);
        EXPECT_EQ(Le(h, 36, 8), std::uint64_t(frames));
        EXPECT_EQ(Le(h, 44, 4), 0u);
        EXPECT_EQ(h.substr(48, 4), "fmt ");
        EXPECT_EQ(Le(h, 52, 4), 16u);
        EXPECT_EQ(Le(h, 56, 2), 1u);
        EXPECT_EQ(Le(h, 58, 2), std::uint64_t(layout.channels));
        EXPECT_EQ(Le(h, 60, 4), 48000u);
        EXPECT_EQ(Le(h, 64, 4), 48000u * std::uint64_t(ba));
        EXPECT_EQ(Le(h, 68, 2), std::uint64_t(ba));
        EXPECT_EQ(Le(h, 70, 2), std::uint64_t(layout.bits));
        // The chunks behind it end where the samples start.
        std::size_t at = 72;
        std::string ids;
        while (at + 8 <= 4096 && h.substr(at, 4) != "data") {
            ids += h.substr(at, 4) + " ";
            at += 8 + std::size_t(Le(h, at + 4, 4));
        }
        EXPECT_EQ(ids, "iXML bext ");
        EXPECT_EQ(at, 4088u);
        EXPECT_EQ(h.substr(4088, 4), "data");
        EXPECT_EQ(Le(h, 4092, 4), 0xFFFFFFFFu);

        std::unique_ptr<OmekIo> clip = OpenAsAUserDoes(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_STREQ(clip->GetTypeKey(), "RF64");
        EXPECT_EQ(clip->mAudio.mTotalFrames, frames);
        EXPECT_EQ(Read(*clip, 0, 1000), Stored(Samples(0, 1000, layout.channels), layout.bits));
        const int tail = 4000;
        EXPECT_EQ(Read(*clip, frames - tail, tail), Stored(Samples(frames - tail, tail, layout.channels), layout.bits));
        EXPECT_EQ(FfmpegTail(path, 48000, frames - tail, tail, layout.channels),
                  Stored(Samples(frames - tail, tail, layout.channels), layout.bits));
        EXPECT_EQ(Counts(path, false), CountsOf(frames, false, ba == 1 ? int(data & 1) : 0));
        std::remove(path.c_str());
    }
}

// Just below the bound the recording stays the RIFF file it always was,
// its sizes counting every byte.
TEST_F(LongRecording, AWaveRecordingWithinTheRiffSizesStaysRiff)
{
    const std::string path = dir.File("within.wav");
    const std::int64_t leap = 2048LL * 349000, frames = 48000 + leap + 48000;
    const std::uint64_t data = std::uint64_t(frames) * 6;
    ASSERT_LE(data + 4088, 0xFFFFFFFFULL);
    {
        Leaping<OmekWave> clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), "count=-1,channels=2,bits=24"));
        std::vector<int> s = Samples(0, 48000, 2);
        ASSERT_TRUE(clip.SaveAudioFrames(0, 48000, 2, 0, s.data(), int(s.size() * 4)));
        ASSERT_TRUE(clip.Leap(leap));
        s = Samples(48000 + leap, 48000, 2);
        ASSERT_TRUE(clip.SaveAudioFrames(0, 48000, 2, 0, s.data(), int(s.size() * 4)));
        EXPECT_TRUE(clip.EndWriting());
    }
    const std::string h = Head(path, 4096);
    ASSERT_EQ(h.size(), 4096u);
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(h, 4, 4), data + 4088);
    EXPECT_EQ(h.substr(12, 4), "fmt ");
    EXPECT_EQ(h.substr(4088, 4), "data");
    EXPECT_EQ(Le(h, 4092, 4), data);
    EXPECT_EQ(SizeOf(path), std::int64_t(4096 + data));
    std::unique_ptr<OmekIo> clip = OpenAsAUserDoes(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "WAVE");
    EXPECT_EQ(clip->mAudio.mTotalFrames, frames);
    EXPECT_EQ(Read(*clip, frames - 1000, 1000), Stored(Samples(frames - 1000, 1000, 2), 24));
    EXPECT_EQ(Counts(path), CountsOf(frames));
}

// An AIFF recording that reaches its format's bound: the call that meets it
// takes the frames that fit and fails, so do the calls after it, and the
// end of writing fails with the reason. The file is whole for what it
// holds: FORM size 2^31 - 2, COMM and SSND counting the same frames, and the
// product, ffprobe, ffmpeg, sox and mediainfo all read those frames, the
// last ones as written.
TEST_F(LongRecording, AnAiffRecordingEndsFailedAtItsFormatsBound)
{
    struct Layout {
        int channels, bits, unit;  // unit: frames of a whole number of 4096-byte units
    };
    for (const Layout layout : {Layout{2, 16, 1024}, Layout{2, 24, 2048}}) {
        SCOPED_TRACE(std::to_string(layout.bits) + " bits");
        const int ba = layout.channels * layout.bits / 8;
        const std::int64_t most = std::int64_t(kAiffDataLimit) / ba;
        const std::string path = dir.File("long" + std::to_string(layout.bits) + ".aif");
        const int before = 1000;
        const std::int64_t leap = (most - before - 30000) / layout.unit * layout.unit;
        bool refusedAtTheBound = true;
        std::string reason;
        {
            Leaping<OmekAiff> clip;
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), ("count=-1,channels=2,bits=" + std::to_string(layout.bits) +
                                                           ",frequency=48000")
                                                              .c_str()));
            std::vector<int> s = Samples(0, before, layout.channels);
            ASSERT_TRUE(clip.SaveAudioFrames(0, before, layout.channels, 0, s.data(), int(s.size() * 4)));
            ASSERT_TRUE(clip.Leap(leap));
            // 20000 frames fit, the next call passes the bound.
            s = Samples(before + leap, 20000, layout.channels);
            ASSERT_TRUE(clip.SaveAudioFrames(0, 20000, layout.channels, 0, s.data(), int(s.size() * 4)));
            s = Samples(before + leap + 20000, 20000, layout.channels);
            refusedAtTheBound = !clip.SaveAudioFrames(0, 20000, layout.channels, 0, s.data(), int(s.size() * 4));
            refusedAtTheBound = !clip.SaveAudioFrames(0, 20000, layout.channels, 0, s.data(), int(s.size() * 4)) &&
                                refusedAtTheBound;
            EXPECT_FALSE(clip.EndWriting());
            reason = clip.mpErrorMessage ? clip.mpErrorMessage.load() : "";
        }
        EXPECT_TRUE(refusedAtTheBound);
        EXPECT_NE(reason.find("largest size of an AIFF file"), std::string::npos) << reason;
        EXPECT_TRUE(log.HasPart("as many samples as its format can count"));
        const std::uint64_t data = std::uint64_t(most) * std::uint64_t(ba);
        const std::string h = Head(path, 54);
        ASSERT_EQ(h.size(), 54u);
        EXPECT_EQ(h.substr(0, 4), "FORM");
        EXPECT_EQ(Be(h, 4, 4), data + 46);
        EXPECT_LE(Be(h, 4, 4), 0x7FFFFFFFu);
        EXPECT_EQ(h.substr(8, 8), "AIFFCOMM");
        EXPECT_EQ(Be(h, 22, 4), std::uint64_t(most));
        EXPECT_EQ(h.substr(38, 4), "SSND");
        EXPECT_EQ(Be(h, 42, 4), data + 8);
        EXPECT_EQ(SizeOf(path), std::int64_t(54 + data));

        std::unique_ptr<OmekIo> clip = OpenAsAUserDoes(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_STREQ(clip->GetTypeKey(), "AIFF");
        EXPECT_EQ(clip->mAudio.mTotalFrames, most);
        const int tail = 2000;
        const std::vector<int> last = Stored(Samples(most - tail, tail, layout.channels), layout.bits);
        EXPECT_EQ(Read(*clip, most - tail, tail), last);
        EXPECT_EQ(FfmpegTail(path, 48000, most - tail, tail, layout.channels), last);
        EXPECT_EQ(Counts(path), CountsOf(most));
        std::remove(path.c_str());
    }
}

// A recording paced as one (a block every millisecond or so, beside busy
// threads), whose disk takes a while to refuse one write of its second
// chunk while the recording hands over the next ones: a reader that
// follows the growing file up to its length, as a player of a recording
// does, reads only bytes the writer wrote (never the zeros a later chunk
// written past the refused one would leave), the file never grows past
// the refused bytes, the call that meets the refusal and every call after
// it fail, and the finished file counts the frames before the refusal.
TEST_F(LongRecording, AFollowerOfAGrowingWaveAfterARefusedWriteReadsOnlyWhatWasWritten)
{
    constexpr int kBlock = 4800;
    constexpr int kChunk = (OMEK_AUDIO_CACHESIZE - 128) / 4096 * 4096;
    const std::int64_t refused = 4096 + kChunk + 1000;  // a byte of the second chunk
    auto byteAt = [](std::int64_t offset) {
        const std::int64_t at = offset - 4096, frame = at / 6;
        const int channel = int(at % 6 / 3), k = int(at % 3);
        return static_cast<char>(static_cast<std::uint32_t>(Sample(frame, channel)) >> (8 * (k + 1)));
    };
    const std::string path = dir.File("refused.wav");
    ASSERT_TRUE(qemtest::WriteFile(path, ""));
    qemtest::SpinningThreads busy(2);
    std::atomic<bool> ended{false};
    std::atomic<int> looks{0};
    std::atomic<std::int64_t> largest{0};
    std::string wrong;
    std::thread follower([&] {
        std::ifstream in;
        std::int64_t checked = 4096;
        std::vector<char> bytes(1 << 20);
        while (!ended && wrong.empty()) {
            const std::int64_t size = SizeOf(path);
            largest = std::max(largest.load(), size);
            if (size > checked) {
                in.close();
                in.clear();
                in.open(path, std::ios::binary);
                in.seekg(checked);
                const std::size_t n = std::size_t(std::min<std::int64_t>(size - checked, std::int64_t(bytes.size())));
                in.read(bytes.data(), std::streamsize(n));
                for (std::size_t k = 0; k < std::size_t(in.gcount()) && wrong.empty(); ++k)
                    if (bytes[k] != byteAt(checked + std::int64_t(k)))
                        wrong = "byte " + std::to_string(checked + std::int64_t(k)) + " of " + std::to_string(size);
                checked += in.gcount();
            }
            ++looks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<bool> saved;
    std::string reason;
    {
        SlowRefusal fault(path, refused, std::chrono::milliseconds(300));
        std::unique_ptr<OmekIo> clip(OmekIo::New("wav"));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->CreateSequence(path.c_str(), "count=-1,channels=2,bits=24"));
        // Five chunks' worth: the writer goes on calling after the refusal.
        const int calls = 5 * kChunk / (kBlock * 6);
        for (int k = 0; k < calls; ++k) {
            const std::vector<int> s = Samples(std::int64_t(k) * kBlock, kBlock, 2);
            saved.push_back(clip->SaveAudioFrames(0, kBlock, 2, 0, s.data(), int(s.size() * 4)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int seen = looks;
        qemtest::WaitUntil([&] { return looks > seen + 3; }, qemtest::Stretched(std::chrono::seconds(2)));
        ended = true;
        follower.join();
        EXPECT_FALSE(clip->EndWriting());
        reason = clip->mpErrorMessage ? clip->mpErrorMessage.load() : "";
        EXPECT_EQ(fault.Failed(), 1);
    }
    EXPECT_EQ(wrong, "") << "the follower read what the writer did not write";
    EXPECT_LE(largest.load(), refused / 4096 * 4096) << "the growing file went on past the refused write";
    EXPECT_GT(looks.load(), 20);
    // The calls before the refusal was met took their samples; from the one
    // that met it on, every call fails.
    const auto first = std::find(saved.begin(), saved.end(), false);
    ASSERT_NE(first, saved.end());
    EXPECT_GE(first - saved.begin(), kChunk / (kBlock * 6));
    EXPECT_TRUE(std::all_of(first, saved.end(), [](bool b) { return !b; }));
    EXPECT_NE(reason.find("Input/output error"), std::string::npos) << reason;
    // The finished file: the whole frames before the refused write (which
    // began on a unit at most a chunk before the refused byte).
    std::unique_ptr<OmekIo> clip = OpenAsAUserDoes(path);
    ASSERT_NE(clip, nullptr);
    const std::int64_t held = clip->mAudio.mTotalFrames;
    EXPECT_LE(4096 + held * 6, refused);
    EXPECT_GT(4096 + held * 6, refused - kChunk - 4096);
    EXPECT_EQ(Read(*clip, held - 100, 100), Stored(Samples(held - 100, 100, 2), 24));
    EXPECT_EQ(SizeOf(path), 4096 + held * 6);
}
