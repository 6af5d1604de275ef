// Recordings read while they grow: each library writer family records
// slowly (a frame every 100 ms), and a third of the way in its growing file
// is read by the product in a second process and in the writer's own, and
// by ffprobe on a copy. Every frame a reader hands out is the finished
// file's same frame (never zeros of bytes not yet written), and what was
// put a second ago is on the disk. The MXF recordings are also followed
// from their first frame on by a clip in growing-file mode, as a player
// follows a recording: its count is what the file holds, never goes down,
// and is the finished file's soon after the writer closes it.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/jp2k/OpjCodestream.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 36;
constexpr int kReadAt = kFrames / 3;
constexpr auto kPace = std::chrono::milliseconds(100);
constexpr int kSamplesPerFrame = 1920;

enum class Essence { Dv, J2k, Dnxhd, Uyvy, Stored, None };

struct Family {
    const char* name;
    const char* type;     // OmekIo::New; null: omek_clip_new by name and options
    const char* file;
    const char* options;  // CreateSequence
    int x, y;
    Essence essence;
    int channels;         // sound channels given with every frame (0: none)
    // What ffprobe can do on the growing file: count its frames, or (GXF)
    // read its head and name its streams. Its slots for the packets that
    // complete later (time code, sound) lie in front of each picture and
    // hold nothing until they are filled: the GXF rules have no packet to
    // step over there, so ffprobe stops at the first.
    bool probeCounts = true;
};

void PrintTo(const Family& f, std::ostream* out)
{
    *out << f.name;
}

const Family kFamilies[] = {
    {"as02", "op1aas02freemxf", "rec.mxf", "pixel=164,fps=25,fields=1,channels=0", 640, 360, Essence::J2k, 0},
    {"xavc", "xavcfreemxf", "rec.mxf", "pixel=192,fps=50,fields=1,channels=2,bits=24,essence=3", 1280, 720,
     Essence::Stored, 2},
    {"op1a_imx", "op1aimxfreemxf", "rec.mxf", "pixel=122,fps=25,channels=4,bits=24", 720, 576, Essence::Uyvy, 4},
    {"wave", "wav", "rec.wav", "essence=2,audio=1,channels=2,bits=16,frequency=48000", 0, 0, Essence::None, 2},
    {"mpeg_ps", nullptr, "rec.mpg", "essence=3,pixel=3,fps=25,mpegvc_type=2,channels=2,mpegac_type=2", 720, 576,
     Essence::Uyvy, 2},
    {"gxf", "gxf", "rec.gxf", "pixel=133,fps=25,channels=2,bits=24", 720, 576, Essence::Dv, 2, false},
};

const Family* FamilyNamed(const std::string& name)
{
    for (const Family& f : kFamilies)
        if (name == f.name)
            return &f;
    return nullptr;
}

// The sound of one frame at 48 kHz: a frame's share at the clip's rate
// (a sound-only file counts in frames of 25 a second).
int SamplesPerFrame(const Family& family)
{
    const char* fps = std::strstr(family.options, "fps=");
    const int rate = fps ? std::atoi(fps + 4) : 25;
    return 48000 / (rate > 0 ? rate : 25);
}

bool IsCoded(Essence essence)
{
    return essence == Essence::Dv || essence == Essence::J2k || essence == Essence::Dnxhd;
}

// Coded frames, once per program.
const std::vector<std::string>& Coded(Essence essence)
{
    static std::vector<std::string> made[3];
    std::vector<std::string>& frames = made[essence == Essence::Dv ? 0 : essence == Essence::Dnxhd ? 2 : 1];
    if (!frames.empty())
        return frames;
    qemtest::TempDir dir;
    if (essence == Essence::Dv || essence == Essence::Dnxhd) {
        // Frames of one size: DV25 of 625 lines, DNxHD 1080 at 36 Mbit/s.
        const std::string file = dir.File("frames");
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=" +
                               std::string(essence == Essence::Dv ? "720x576" : "1920x1080") + ":rate=25 -frames:v " +
                               std::to_string(kFrames) +
                               (essence == Essence::Dv ? " -c:v dvvideo -pix_fmt yuv420p -f dv '"
                                                       : " -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f rawvideo '") +
                               file + "' 2>&1");
        const std::string bytes = qemtest::ReadFile(file);
        const std::size_t each = bytes.size() / kFrames;
        for (int n = 0; each > 0 && n < kFrames; ++n)
            frames.push_back(bytes.substr(std::size_t(n) * each, each));
        return frames;
    }
    // 4:2:2 code streams of 8 bits, made by OpenJPEG.
    for (int n = 0; n < kFrames; ++n) {
        jp2ktest::OpjOptions o;
        o.width = 640;
        o.height = 360;
        o.precision = 8;
        o.dx = 2;
        o.seed = static_cast<unsigned>(n + 1);
        const std::vector<unsigned char> cs = jp2ktest::OpjEncode(o);
        frames.emplace_back(cs.begin(), cs.end());
    }
    return frames;
}

// An uncompressed picture whose bytes follow from its number.
std::string Pattern(std::size_t size, int n)
{
    return omektest::Pattern(size + std::size_t(n)).substr(std::size_t(n));
}

std::uint64_t Fnv(const std::string& bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

bool AllZeros(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// What a reader handed out: per frame (or per sound frame of
// kSamplesPerFrame samples) its size and hash; -1 for one it refused.
struct Reading {
    bool opened = false;
    std::vector<std::pair<long long, std::uint64_t>> frames;
    int zeros = 0;  // frames handed out as zeros alone
};

std::string Text(const Reading& r)
{
    std::ostringstream out;
    out << (r.opened ? 1 : 0) << ' ' << r.zeros << ' ' << r.frames.size() << '\n';
    for (const auto& f : r.frames)
        out << f.first << ' ' << f.second << '\n';
    return out.str();
}

Reading Parse(const std::string& text)
{
    Reading r;
    std::istringstream in(text);
    int opened = 0;
    std::size_t count = 0;
    if (!(in >> opened >> r.zeros >> count))
        return r;
    r.opened = opened != 0;
    for (std::size_t k = 0; k < count; ++k) {
        long long size = 0;
        std::uint64_t hash = 0;
        if (!(in >> size >> hash))
            break;
        r.frames.emplace_back(size, hash);
    }
    return r;
}

// The product reads the file as a user opens it: a growing file as one
// (complete: a finished file). Every frame the clip counts is asked for.
Reading Read(const Family& family, const std::string& path, bool complete)
{
    Reading r;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(
        OmekIo::AutoOpen(path.c_str(), "count=-1", complete ? OpenAssumeComplete : 0, &errors));
    if (!clip)
        return r;
    r.opened = true;
    std::vector<char> buffer(16 << 20);
    if (family.essence == Essence::None) {
        const std::int64_t count = std::int64_t(clip->mClipCount);
        const int frameBytes = family.channels * 4;
        for (std::int64_t at = 0; at + kSamplesPerFrame <= std::min<std::int64_t>(count, 2 * kFrames * kSamplesPerFrame);
             at += kSamplesPerFrame) {
            int offset = 0, filled = 0;
            if (!clip->LoadAudioFrames(at, kSamplesPerFrame, buffer.data(), int(buffer.size()), &offset, &filled) ||
                filled != kSamplesPerFrame * frameBytes) {
                r.frames.emplace_back(-1, 0);
                continue;
            }
            const std::string bytes(buffer.data() + offset, std::size_t(filled));
            r.zeros += AllZeros(bytes) ? 1 : 0;
            r.frames.emplace_back(filled, Fnv(bytes));
        }
        return r;
    }
    clip->mVideo.mBypassCodec = true;
    // A growing clip may count frames to come: none beyond the recording's.
    for (int n = 0; n < std::min(int(clip->mClipCount), 2 * kFrames); ++n) {
        int ho = 0, hs = 0, d = 0, ds = 0;
        if (!clip->OpenFrame(n) || !clip->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &d, &ds) || ds <= 0) {
            r.frames.emplace_back(-1, 0);
            continue;
        }
        const std::string bytes(buffer.data() + d, std::size_t(ds));
        r.zeros += AllZeros(bytes) ? 1 : 0;
        r.frames.emplace_back(ds, Fnv(bytes));
    }
    return r;
}

// ffprobe's count of the frames in a file (sound: of kSamplesPerFrame
// sample frames), -1 when it finds no stream. For a family it cannot count
// while it grows: 1 when it names the video stream, else -1.
int ProbeCount(const Family& family, const std::string& path)
{
    if (!family.probeCounts) {
        const std::string out = qemtest::CommandOutput(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" + path + "' 2>/dev/null");
        return out.compare(0, 7, "dvvideo") == 0 ? 1 : -1;
    }
    if (family.essence == Essence::None) {
        const std::string out = qemtest::CommandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" + path + "' 2>/dev/null");
        std::istringstream in(out);
        long long bytes = 0, size = 0;
        bool any = false;
        while (in >> size) {
            bytes += size;
            any = true;
        }
        return any ? int(bytes / (family.channels * 2) / kSamplesPerFrame) : -1;
    }
    const std::string command =
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
        path + "'";
    const std::string out = qemtest::CommandOutput(command + " 2>/dev/null");
    if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0])))
        return std::atoi(out.c_str());
    std::printf("%s: ffprobe: %s\n", family.name, qemtest::CommandOutput(command + " 2>&1").c_str());
    return -1;
}

// A reader in a second process: this program again, its child test below.
pid_t StartChild(const Family& family, const std::string& path, const std::string& out)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string("QEM_GROWING_FAMILY=") + family.name);
    env.push_back("QEM_GROWING_FILE=" + path);
    env.push_back("QEM_GROWING_OUT=" + out);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=GrowingRecordingChild.ReadsTheGrowingFile";
    char* argv[] = {self, &filter[0], nullptr};
    // Its own test report stays out of this one's.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

struct Recording {
    int put = 0;
    bool ended = false;
    int putWhenProbed = 0;  // frames put when the copy for ffprobe was taken
    int probed = -1;        // ffprobe's count on that copy
    Reading here;           // the reader in the writer's process
    std::string message;
};

// Frame n of the recording, with its sound.
bool PutOne(const Family& family, OmekIo& clip, int n)
{
    if (family.essence != Essence::None) {
        const std::string frame = IsCoded(family.essence)           ? Coded(family.essence)[std::size_t(n)]
                                  : family.essence == Essence::Uyvy ? Pattern(std::size_t(family.x) * family.y * 2, n)
                                                                    : Pattern(std::size_t(clip.mDataSize), n);
        std::vector<char> aligned(frame.size() + 8192);
        char* at = aligned.data() + (4096 - reinterpret_cast<std::uintptr_t>(aligned.data()) % 4096) % 4096;
        std::memcpy(at, frame.data(), frame.size());
        if (!clip.PutFrame(at, int(aligned.size() - 4096), 0, int(frame.size())))
            return false;
    }
    if (family.channels > 0) {
        const int samples = SamplesPerFrame(family);
        std::vector<int> sound(std::size_t(samples) * family.channels);
        for (std::size_t i = 0; i < sound.size(); ++i)
            sound[i] = int(((i + std::size_t(n) * 7919u) * 2654435761u) & 0x7fff0000u) - 0x40000000;
        if (!clip.SaveAudioFrames(0, samples, family.channels, 0, sound.data(), int(sound.size() * 4)))
            return false;
    }
    return true;
}

Recording Record(const Family& family, const std::string& folder, const std::string& childOut, pid_t* child)
{
    Recording r;
    const std::string path = folder + "/" + family.file;
    std::unique_ptr<OmekIo> clip(family.type ? OmekIo::New(family.type) : omek_clip_new(path.c_str(), family.options));
    const bool created =
        family.essence == Essence::None
            ? clip && clip->CreateSequence(path.c_str(), (std::string(family.options) + ",count=-1").c_str())
            : clip && clip->CreateSequence(path.c_str(), 0, -1, family.x, family.y, family.options);
    if (!created) {
        ADD_FAILURE() << family.name << ": the clip was not created";
        return r;
    }
    const bool coded = IsCoded(family.essence);
    clip->mVideo.mBypassCodec = coded;
    if (coded)
        Coded(family.essence);  // made before the recording's clock starts
    std::thread reader;
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kFrames; ++n) {
        std::this_thread::sleep_until(start + n * kPace);  // the recording's pace
        if (n == kReadAt) {
            // A copy for ffprobe (it reads what the disk holds now), the
            // second process and a reader beside the writer.
            const std::string copy = folder + "/copy" + std::strrchr(family.file, '.');
            std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
            r.putWhenProbed = r.put;
            r.probed = ProbeCount(family, copy);
            *child = StartChild(family, path, childOut);
            reader = std::thread([&r, &family, path] { r.here = Read(family, path, false); });
        }
        if (!PutOne(family, *clip, n))
            break;
        ++r.put;
    }
    if (reader.joinable())
        reader.join();
    r.ended = clip->EndWriting();
    r.message = clip->mpErrorMessage ? clip->mpErrorMessage.load() : "";
    return r;
}

// Each growing reading's frames are the finished file's same frames, and
// it read at least `least` of them (those on the disk when it began).
void ExpectFramesOfTheFinishedFile(const char* who, const Reading& growing, const Reading& finished, int least)
{
    SCOPED_TRACE(who);
    EXPECT_EQ(growing.zeros, 0) << "frames handed out as zeros";
    int read = 0;
    for (std::size_t n = 0; n < growing.frames.size(); ++n) {
        if (growing.frames[n].first < 0)
            continue;  // not there yet: refused, as it should be
        ++read;
        ASSERT_LT(n, finished.frames.size()) << "a frame the finished file does not have";
        EXPECT_EQ(growing.frames[n], finished.frames[n]) << "frame " << n;
    }
    std::printf("%s: %d of %zu frames read\n", who, read, growing.frames.size());
    EXPECT_GE(read, least) << "frames on the disk a second before the reading began are not read";
}

class GrowingRecording : public ::testing::TestWithParam<Family> {
protected:
    GrowingRecording() { OmekFormats::RegisterAll(); }
    ~GrowingRecording() override { OmekConfigResetSettings(); }
};

}  // namespace

TEST_P(GrowingRecording, ReadersSeeWhatWasPutASecondAgoAndOnlyThat)
{
    const Family& family = GetParam();
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string childOut = dir.File("child.txt");
    pid_t child = -1;
    const Recording r = Record(family, dir.Path(), childOut, &child);
    ASSERT_EQ(r.put, kFrames);
    ASSERT_TRUE(r.ended) << r.message;
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Reading there = Parse(qemtest::ReadFile(childOut));

    // ffprobe finds on the disk what was put up to a second before.
    const int perSecond = int(std::chrono::seconds(1) / kPace);
    std::printf("%s: ffprobe counts %d of %d frames put\n", family.name, r.probed, r.putWhenProbed);
    if (family.probeCounts)
        EXPECT_GE(r.probed, r.putWhenProbed - perSecond)
            << "frames put more than a second ago are not on the disk";
    else
        EXPECT_EQ(r.probed, 1) << "ffprobe does not read the growing file's head";

    // The finished file, read as a user opens a recording that has ended.
    const std::string path = dir.File(family.file);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
    const Reading finished = Read(family, path, true);
    ASSERT_TRUE(finished.opened);
    ASSERT_EQ(finished.frames.size(), std::size_t(kFrames));
    EXPECT_EQ(finished.zeros, 0);
    for (std::size_t n = 0; n < finished.frames.size(); ++n)
        EXPECT_GE(finished.frames[n].first, 0) << "frame " << n << " of the finished file is not read";
    ASSERT_TRUE(there.opened || !r.here.opened);
    const int least = r.putWhenProbed - perSecond;
    ExpectFramesOfTheFinishedFile("a second process", there, finished, least);
    ExpectFramesOfTheFinishedFile("the writer's process", r.here, finished, least);
}

INSTANTIATE_TEST_SUITE_P(Families, GrowingRecording, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// The second process of the test above: reads the growing file it is given
// and writes what it read to a file. Not run on its own.
TEST(GrowingRecordingChild, ReadsTheGrowingFile)
{
    const char* name = std::getenv("QEM_GROWING_FAMILY");
    const char* file = std::getenv("QEM_GROWING_FILE");
    const char* out = std::getenv("QEM_GROWING_OUT");
    if (!name || !file || !out)
        GTEST_SKIP() << "the reader of GrowingRecording's second process";
    OmekFormats::RegisterAll();
    const Family* family = FamilyNamed(name);
    ASSERT_TRUE(family);
    ASSERT_TRUE(qemtest::WriteFile(out, Text(Read(*family, file, false))));
}

namespace {

// The MXF recordings a follower follows: the families above and an OP-Atom
// recording of the toolkit's writer (DNxHD, one clip-wrapped element).
const Family kFollowed[] = {
    kFamilies[1],
    kFamilies[2],
    {"opatom", "opencubemxftk", "rec.mxf", "pixel=106,fps=25,essence=1", 1920, 1080, Essence::Dnxhd, 0},
};

// What a follower saw at one look.
struct Look {
    double at;            // seconds since the recording began
    double count;         // the clip's count
    std::int64_t total;   // its frames (sound: sample frames)
    bool complete;        // IsEssenceDataComplete said so
    bool newestRead;      // the newest frame (sound: sample frame) it counts was read
};

using GrowingFollower = GrowingRecording;

// A clip in growing-file mode (its pictures, or with sound its sound) of
// the file at path, looked at every 200 ms from start on until the check of
// completion says the file is finished, or a while after closed is set.
std::vector<Look> Follow(const std::string& path, bool sound, Clock::time_point start, const std::atomic<bool>& closed)
{
    std::vector<Look> looks;
    std::unique_ptr<OmekIo> clip;
    std::vector<char> buffer(16 << 20);
    Clock::time_point closedAt{};
    for (Clock::time_point next = start;; next += std::chrono::milliseconds(200)) {
        std::this_thread::sleep_until(next);
        if (!clip) {
            OmekErrorList errors;
            clip.reset(OmekIo::AutoOpen(
                path.c_str(), sound ? "count=-1,audio=1,update_duration_growing_file=1" : "count=-1,update_duration_growing_file=1",
                0, &errors));
        }
        if (clip) {
            Look look{};
            look.complete = clip->IsEssenceDataComplete();
            look.at = std::chrono::duration<double>(Clock::now() - start).count();
            look.count = clip->mClipCount;
            look.total = sound ? clip->mAudio.mTotalFrames : clip->mVideo.mTotalFrames;
            int ho = 0, hs = 0, d = 0, ds = 0, offset = 0, filled = 0;
            clip->mVideo.mBypassCodec = true;
            look.newestRead = look.total <= 0 ||
                              (sound ? clip->LoadAudioFrames(look.total - 1, 1, buffer.data(), int(buffer.size()),
                                                             &offset, &filled) &&
                                           filled > 0
                                     : clip->OpenFrame(int(look.total) - 1) &&
                                           clip->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &d, &ds) &&
                                           ds > 0);
            looks.push_back(look);
            if (look.complete)
                return looks;
        }
        // Closed: the looks go on a while (a look after the close at least).
        if (closed) {
            const Clock::time_point now = Clock::now();
            if (closedAt == Clock::time_point{})
                closedAt = now;
            else if (now > closedAt + qemtest::Stretched(std::chrono::seconds(3)))
                return looks;
        }
    }
}

}  // namespace

// Clips in growing-file mode opened as the recording begins and looked at
// every 200 ms, as a player follows a recording, its pictures and its
// sound: the newest frame a clip counts reads, its count never goes down
// and never claims frames not written (the one-hour default of a header
// that names no duration among them), and within a second of the writer's
// close it is the finished file's, the check of completion saying so.
TEST_P(GrowingFollower, CountsWhatTheFileHoldsNeverLessAndTheFinishedCountAtTheClose)
{
    const Family& family = GetParam();
    qemtest::TempDir dir;
    const std::string path = dir.File(family.file);
    std::unique_ptr<OmekIo> writer(OmekIo::New(family.type));
    ASSERT_TRUE(writer && writer->CreateSequence(path.c_str(), 0, -1, family.x, family.y, family.options));
    writer->mVideo.mBypassCodec = IsCoded(family.essence);
    if (IsCoded(family.essence))
        Coded(family.essence);
    std::atomic<bool> closed{false};
    std::vector<Look> pictures, sound;
    const Clock::time_point start = Clock::now();
    std::thread pictureFollower([&] { pictures = Follow(path, false, start, closed); });
    std::thread soundFollower([&] {
        if (family.channels > 0)
            sound = Follow(path, true, start, closed);
    });
    int put = 0;
    for (int n = 0; n < kFrames; ++n) {
        std::this_thread::sleep_until(start + n * kPace);
        if (!PutOne(family, *writer, n))
            break;
        ++put;
    }
    const bool ended = writer->EndWriting();
    writer.reset();
    const double closedAt = std::chrono::duration<double>(Clock::now() - start).count();
    closed = true;
    pictureFollower.join();
    soundFollower.join();
    ASSERT_EQ(put, kFrames);
    ASSERT_TRUE(ended);

    OmekErrorList errors;
    std::unique_ptr<OmekIo> finished(OmekIo::AutoOpen(path.c_str(), "count=-1", OpenAssumeComplete, &errors));
    std::unique_ptr<OmekIo> finishedSound(
        family.channels > 0 ? OmekIo::AutoOpen(path.c_str(), "count=-1,audio=1", OpenAssumeComplete, &errors) : nullptr);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->mClipCount, kFrames);
    auto expect = [&](const char* what, const std::vector<Look>& looks, double written, double finishedCount) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(looks.empty()) << "the growing file was never opened";
        double previous = 0;
        std::string seen;
        for (const Look& look : looks) {
            seen += " " + std::to_string(std::int64_t(look.count));
            EXPECT_GE(look.count, previous) << "at " << look.at << " s the count went down";
            EXPECT_LE(look.count, written) << "at " << look.at << " s: what was not written is counted";
            EXPECT_EQ(look.total, std::int64_t(look.count)) << "at " << look.at << " s";
            EXPECT_TRUE(look.newestRead) << "at " << look.at << " s the newest frame counted does not read";
            previous = look.count;
        }
        std::printf("%s, %s: counts%s\n", family.name, what, seen.c_str());
        const Look& last = looks.back();
        EXPECT_TRUE(last.complete) << "the finished file is not taken";
        EXPECT_EQ(last.count, finishedCount);
        EXPECT_LE(last.at - closedAt, std::chrono::duration<double>(qemtest::Stretched(std::chrono::seconds(1))).count())
            << "the finished file's count came late";
        // It was followed while it grew, not found finished (a sanitizer
        // build's slower reads make fewer looks of the same recording).
        EXPECT_GE(looks.size(), 3u);
        EXPECT_LT(looks.front().count, written / 2);
    };
    expect("pictures", pictures, kFrames, finished->mClipCount);
    if (family.channels > 0) {
        ASSERT_TRUE(finishedSound);
        expect("sound", sound, double(kFrames) * SamplesPerFrame(family), finishedSound->mClipCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, GrowingFollower, ::testing::ValuesIn(kFollowed),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// A finished MXF file that holds pictures alone, asked for its sound (an
// everyday opening: a player asks every file of a clip for its sound): the
// MXF reader refuses it, and the other MXF readers are asked at once, as
// its footer says its writer got to its end. Only a file without its
// footer has its growth judged, which takes up to the look interval (2 s)
// for a file nothing writes; this opening took those 2 s.
TEST(FinishedMxf, APictureFileAskedForItsSoundIsRefusedAtOnceWithTheReason)
{
    OmekFormats::RegisterAll();
    qemtest::TempDir dir;
    const std::string path = dir.File("pictures.mxf");
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v mpeg2video "
                           "-b:v 8M -g 4 -f mxf '" + path + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) << "ffmpeg made no MXF file";
    {
        OmekErrorList errors;
        std::unique_ptr<OmekIo> pictures(OmekIo::AutoOpen(path.c_str(), "count=-1", 0, &errors));
        ASSERT_TRUE(pictures);
        EXPECT_EQ(pictures->mClipCount, 10);
    }
    OmekErrorList errors;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<OmekIo> sound(OmekIo::AutoOpen(path.c_str(), "count=-1,audio=1", 0, &errors));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(sound) << "opened as " << sound->GetTypeKey();
    EXPECT_LT(seconds, 1.0);
    bool said = false;
    for (const OmekErrorList::Entry& e : errors.mEntries)
        said = said || (std::string(e.typeKey) == "FREEMXF" &&
                        std::string(e.message) == "unrecognized or unsupported MXF audio subformat");
    EXPECT_TRUE(said);
}
