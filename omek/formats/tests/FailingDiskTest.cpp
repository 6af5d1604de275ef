// Recordings and playback on a disk that fails below the product: the I/O
// layer's transfer fault hook (qemtest::DiskFault) refuses the writes of a
// recording from a third of its file on (a bad place, EIO) or from half of
// it on (a disk that fills up, ENOSPC), or the reads of a region in the
// middle of a file. Every writer family ends its recording with a failure
// that names the refusal, no later than a recording on a good disk ends,
// and the file left is refused or read for what it holds; every reader
// family fails the frames whose bytes it cannot read and reads every other
// frame as it reads it from a good disk.
#include "omek/codec/MediaDecoder.h"
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/jp2k/OpjCodestream.h"
#include "testing/mediaio/ShortLookInterval.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 12;
constexpr int kSamplesPerFrame = 1920;  // 48 kHz at 25 frames a second

// Compressed frames made by ffmpeg, once per program: DV25 of 625 lines and
// DNxHD 1080 at two bit rates.
enum class Essence { Dv, Dnxhd36, Dnxhd120, J2k256, J2k640, Uyvy, Stored, Rgba, None };

std::vector<std::string> Split(const std::string& bytes, int frames)
{
    std::vector<std::string> out;
    const std::size_t each = bytes.size() / std::size_t(frames);
    for (int n = 0; each > 0 && n < frames; ++n)
        out.push_back(bytes.substr(std::size_t(n) * each, each));
    return out;
}

const std::vector<std::string>& Frames(Essence essence)
{
    // Made once, also when two recordings of a test ask at once.
    static std::mutex making;
    const std::lock_guard<std::mutex> lock(making);
    static std::vector<std::string> made[5];
    std::vector<std::string>& frames = made[static_cast<int>(essence)];
    if (!frames.empty())
        return frames;
    static const char* const kEncode[5] = {
        "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -f dv",
        "-s 1920x1080 -r 25 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd",
        "-s 1920x1080 -r 25 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo",
        "",
        "-s 640x360 -pix_fmt yuv422p -c:v jpeg2000 -format j2k -f image2",
    };
    if (essence == Essence::J2k256) {
        // Digital-cinema code streams (2K profile), made by OpenJPEG.
        for (int n = 0; n < kFrames; ++n) {
            jp2ktest::OpjOptions o;
            o.width = 256;
            o.height = 128;
            o.rsiz = 3;
            o.seed = static_cast<unsigned>(n + 1);
            const std::vector<unsigned char> cs = jp2ktest::OpjEncode(o);
            frames.emplace_back(cs.begin(), cs.end());
        }
        return frames;
    }
    qemtest::TempDir dir;
    const bool pictures = essence == Essence::J2k256 || essence == Essence::J2k640;
    const std::string file = dir.File(pictures ? "f%02d.j2c" : "essence");
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " +
                           std::to_string(kFrames) + " " + kEncode[static_cast<int>(essence)] + " '" + file +
                           "' 2>&1");
    if (!pictures) {
        frames = Split(qemtest::ReadFile(file), kFrames);
        return frames;
    }
    for (int n = 1; n <= kFrames; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.j2c", n);
        frames.push_back(qemtest::ReadFile(dir.File(name)));
    }
    return frames;
}

// An uncompressed frame of size bytes whose bytes follow from its number.
std::string Pattern(std::size_t size, int n)
{
    std::string f(size, '\0');
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(n) * 2654435761u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // 8-bit 4:2:2 inside the video range.
        f[i] = static_cast<char>(16 + (x >> 24) % 219);
    }
    return f;
}

// A moving 16-bit RGBA picture (ramps), as the still writers take it.
std::string Picture(int width, int height, int n)
{
    std::string p(std::size_t(width) * height * 8, '\0');
    auto* v = reinterpret_cast<std::uint16_t*>(&p[0]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t* px = v + (std::size_t(y) * width + x) * 4;
            px[0] = std::uint16_t((x * 256 + n * 2048) & 0xffff);
            px[1] = std::uint16_t((y * 512) & 0xffff);
            px[2] = std::uint16_t(((x + y) * 128) & 0xffff);
            px[3] = 0xffff;
        }
    return p;
}

// One writer family: the clip made by type (or by name and options), the
// file it writes, what it is given.
struct WriterFamily {
    const char* name;
    const char* type;     // OmekIo::New; null: omek_clip_new by name and options
    const char* file;     // in the recording's folder; image sequences name their frames
    const char* options;  // CreateSequence
    int x, y;
    Essence essence;
    int channels;         // sound channels given with every frame (0: none)
    bool passThrough;     // the reader hands the frames back as they were given
    bool sequence;        // a file per frame: header and picture in one PutFrame
    const char* essenceFile = nullptr;  // the file whose size places the faults (null: file)
    const char* readType = nullptr;     // the reader (null: automatic opening of file)
    const char* readFile = nullptr;     // what it opens (null: file)
    bool decodes = false;               // the reader hands out decoded pictures only
};

void PrintTo(const WriterFamily& f, std::ostream* out)
{
    *out << f.name;
}

const WriterFamily kWriters[] = {
    {"gxf", "gxf", "rec.gxf", "pixel=133,fps=25,channels=2,bits=24", 720, 576, Essence::Dv, 2, true, false},
    {"mpeg_ps", nullptr, "rec.mpg", "essence=3,pixel=3,fps=25,mpegvc_type=2,channels=2,mpegac_type=2", 720, 576,
     Essence::Uyvy, 2, false, false},
    {"kit_opatom", "opencubemxftk", "rec.mxf", "pixel=106,fps=25,essence=1", 1920, 1080, Essence::Dnxhd36, 0,
     true, false},
    // The same writer coding the pictures it is given (its coder's threads
    // write the frames).
    {"kit_opatom_coded", "opencubemxftk", "rec.mxf", "pixel=106,fps=25,essence=1", 1920, 1080, Essence::Uyvy, 0,
     false, false},
    {"avid_opatom", "amtmxf", "rec.mxf", "pixel=97,fps=25,channels=2,bits=24", 1920, 1080, Essence::Dnxhd120, 2,
     true, false, "rec.V01.mxf", "amtmxf", "rec.AAF"},
    {"mxf_xdcam_dv", "xdcamdvfreemxf", "rec.mxf", "pixel=133,fps=25,essence=3,channels=4,bits=16", 720, 576,
     Essence::Dv, 4, true, false},
    {"mov", "mov", "rec.mov",
     "fps=25,pixel=3,essence=1,qtvc_type=846624121,qtvc_vendor=1902472480,qtvc_record=1,fields=2", 720, 576,
     Essence::Uyvy, 0, false, false},
    {"mov_sdk", "mov", "rec.mov", "fps=25,pixel=3,essence=1,qtvc_type=1785750887,qtvc_vendor=1634758764,fields=2", 720,
     576, Essence::Uyvy, 0, false, false, nullptr, nullptr, nullptr, true},
    {"dv", "dv", "rec.dv", "pixel=133,fps=25,essence=1", 720, 576, Essence::Stored, 0, false, false},
    {"mxf_op1a_imx", "op1aimxfreemxf", "rec.mxf", "pixel=122,fps=25,channels=4,bits=24", 720, 576, Essence::Uyvy, 4,
     false, false},
    {"as02", "op1aas02freemxf", "rec.mxf", "pixel=164,fps=25,fields=1,channels=0", 640, 360, Essence::J2k640, 0,
     true, false},
    {"dcinema", "mxf", "rec.mxf", "pixel=47,fps=24", 256, 128, Essence::J2k256, 0, true, false},
    {"as11", "op1aas11freemxf", "rec.mxf", "pixel=122,fps=25,fields=2,channels=4,bits=24,as11xml=withchecksum", 720,
     576, Essence::Uyvy, 4, false, false},
    {"mp4", "ffmediamp4", "rec.mp4", "essence=3,pixel=3,fps=25,channels=2", 720, 576, Essence::Uyvy, 2, false, false},
    {"mpeg2ext", "MPEG2EXT", "rec.mpg", "fps=25,channels=2,mpegav_format=3", 720, 576, Essence::Uyvy, 2, false, false},
    {"wmv", "wmv", "rec.wmv", "essence=3,fps=25,channels=2,bits=16", 320, 240, Essence::Stored, 2, false, false},
    {"auxmxf", "auxmxf", "rec.auxmxf", "pixel=3,fps=25", 720, 576, Essence::Stored, 0, false, false},
    {"dpx", "dpx", "seq%04d.dpx", "pixel=10", 256, 128, Essence::Rgba, 0, false, true},
    {"tiff", "tiff", "seq%04d.tif", "pixel=10", 256, 128, Essence::Rgba, 0, false, true},
    {"exr", "exr", "seq%04d.exr", "", 256, 128, Essence::Rgba, 0, false, true},
    {"jpeg2000", "jp2", "seq%04d.jp2", "", 256, 128, Essence::Rgba, 0, false, true},
    // Sound alone: a WAVE recording that outgrows the writer's cache (its
    // chunks written behind), an AIFF one that stays inside it.
    {"wave", "wav", "rec.wav", "essence=2,audio=1,channels=16,bits=32,frequency=48000", 0, 0, Essence::None, 16,
     false, false},
    {"aiff", "aif", "rec.aif", "essence=2,audio=1,channels=2,bits=24,frequency=48000", 0, 0, Essence::None, 2, false,
     false},
};

struct Recording {
    bool created = false;        // CreateSequence's result
    int put = 0;                 // frames (and their sound) taken
    bool ended = false;          // EndWriting's result
    std::string putMessage;      // the clip's error message when it refused a frame ("" while none was refused)
    std::string message;         // the clip's error message after the end
    double endSeconds = 0;       // EndWriting and the clip's destruction
    std::vector<std::string> frames;  // what was given
};

std::string FirstFile(const std::string& folder, const WriterFamily& family)
{
    std::string name = family.essenceFile ? family.essenceFile : family.file;
    const std::size_t percent = name.find('%');
    if (percent != std::string::npos) {
        char text[64];
        std::snprintf(text, sizeof text, name.c_str(), 0);
        name = text;
    }
    return folder + "/" + name;
}

std::int64_t FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

// The video packets ffprobe reads in a file ("" when it reads none).
// Whether file holds frame whole: found by its first 4096 bytes, then
// compared (a search for the whole frame compares it in full at every
// place its first byte stands, which takes minutes under a sanitizer's
// checked memcmp).
bool Holds(const std::string& file, const std::string& frame)
{
    const std::string head = frame.substr(0, std::min<std::size_t>(frame.size(), 4096));
    for (std::size_t at = file.find(head); at != std::string::npos; at = file.find(head, at + 1))
        if (file.compare(at, frame.size(), frame) == 0)
            return true;
    return false;
}

std::string VideoPackets(const std::string& path)
{
    return qemtest::CommandOutput("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                  "stream=nb_read_packets -of csv=p=0 '" + path + "' 2>/dev/null");
}

// Records kFrames frames as a recorder does: it stops at the first frame
// the clip refuses and ends the recording (unless end is false: then the
// clip goes without an end of writing); beforeDestruction runs just before
// the clip goes. A clip that is not created is a test's failure unless
// mayRefuse: then the recording's message is the clip's.
Recording Record(const WriterFamily& family, const std::string& folder, bool end = true,
                 const std::function<void()>& beforeDestruction = nullptr, bool mayRefuse = false)
{
    Recording r;
    const std::string path = folder + "/" + family.file;
    std::unique_ptr<OmekIo> clip(family.type ? OmekIo::New(family.type)
                                             : omek_clip_new(path.c_str(), family.options));
    // Sound alone is made with the option form (no picture size).
    const bool created = family.essence == Essence::None
                             ? clip && clip->CreateSequence(path.c_str(), (std::string(family.options) + ",count=-1").c_str())
                             : clip && clip->CreateSequence(path.c_str(), 0, -1, family.x, family.y, family.options);
    r.created = created;
    if (!created) {
        if (!mayRefuse)
            ADD_FAILURE() << family.name << ": the clip was not created";
        r.message = clip && clip->mpErrorMessage ? clip->mpErrorMessage.load() : "";
        return r;
    }
    const bool compressed = family.essence == Essence::Dv || family.essence == Essence::Dnxhd36 ||
                            family.essence == Essence::Dnxhd120 || family.essence == Essence::J2k256 ||
                            family.essence == Essence::J2k640;
    clip->mVideo.mBypassCodec = compressed;
    QemCore::Blob temp;
    for (int n = 0; n < kFrames; ++n) {
        std::string frame = compressed                     ? Frames(family.essence)[std::size_t(n)]
                            : family.essence == Essence::Uyvy ? Pattern(std::size_t(family.x) * family.y * 2, n)
                            : family.essence == Essence::Rgba ? Picture(family.x, family.y, n)
                            : family.essence == Essence::None ? std::string()
                                                              : Pattern(std::size_t(clip->mDataSize), n);
        clip->mOpenFrameId = n;
        if (family.essence == Essence::Rgba) {
            // A still of a sequence, as a program saves it: 16-bit RGBA.
            if (!clip->SaveImage(nullptr, nullptr, n, nullptr, 0, frame.data(), int(frame.size()), family.x, family.y,
                                 temp))
                break;
            r.frames.push_back(frame);
            ++r.put;
            continue;
        }
        std::vector<char> aligned(frame.size() + std::size_t(std::max<std::int64_t>(0, clip->mDataOffset)) + 8192);
        char* at = aligned.data() + (4096 - reinterpret_cast<std::uintptr_t>(aligned.data()) % 4096) % 4096;
        int header = 0;
        if (family.sequence) {
            // A frame file: its header, then the picture.
            if (!clip->CreateFrame(n, family.x, family.y) ||
                !clip->ExportHeader(at, int(aligned.size() - 4096), &header))
                break;
        }
        std::memcpy(at + header, frame.data(), frame.size());
        const bool put = family.essence == Essence::None ||
                         clip->PutFrame(at, int(aligned.size() - 4096), 0, header + int(frame.size()));
        if (family.sequence)
            clip->CloseFrame();
        if (!put)
            break;
        if (family.channels > 0) {
            std::vector<int> sound(std::size_t(kSamplesPerFrame) * family.channels);
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] = int((i * 2654435761u) & 0x7fffff00u) - 0x40000000;
            if (!clip->SaveAudioFrames(0, kSamplesPerFrame, family.channels, 0, sound.data(), int(sound.size() * 4)))
                break;
        }
        r.frames.push_back(frame);
        ++r.put;
    }
    if (r.put < kFrames)
        r.putMessage = clip->mpErrorMessage ? clip->mpErrorMessage.load() : "(none)";
    const Clock::time_point start = Clock::now();
    if (end) {
        r.ended = clip->EndWriting();
        r.message = clip->mpErrorMessage ? clip->mpErrorMessage.load() : "";
    }
    if (beforeDestruction)
        beforeDestruction();
    clip.reset();
    r.endSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

class FailingDisk : public ::testing::Test {
protected:
    FailingDisk() { OmekFormats::RegisterAll(); }
    ~FailingDisk() override
    {
        OmekConfigResetSettings();
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
    }
    QemLog::Capture log;
    // A reader in the writer's process, naming the file with spelling
    // between folder and name, meets a refused read of the recording.
    void ReaderMeetsARefusedRead(const char* spelling);
};

class FailingDiskWriters : public FailingDisk, public ::testing::WithParamInterface<WriterFamily> {};

// What the product's reader says of a file: refused, or frames that all
// read whole (those given, for the families that hand them back as given).
std::unique_ptr<OmekIo> OpenForReading(const WriterFamily& family, const std::string& path)
{
    std::unique_ptr<OmekIo> clip;
    if (family.readType) {
        clip.reset(OmekIo::New(family.readType));
        if (clip && !clip->OpenSequenceEx(path.c_str(), 0, -1, "", false))
            clip.reset();
    } else {
        OmekErrorList errors;
        clip.reset(OmekIo::AutoOpen(path.c_str(), "count=-1", OpenAssumeComplete, &errors));
    }
    return clip;
}

// Frame n of an open clip, whole, as stored (or decoded); false when it
// cannot be read.
bool StoredFrame(OmekIo& clip, int n, std::string* out, bool decoded = false)
{
    std::vector<char> buffer(16 << 20);
    int ho = 0, hs = 0, d = 0, ds = 0;
    clip.mVideo.mBypassCodec = !decoded;
    if (!clip.OpenFrame(n) || !clip.GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &d, &ds) || ds <= 0)
        return false;
    out->assign(buffer.data() + d, std::size_t(ds));
    return true;
}

// What the product's reader says of a recording: refused, or what it
// holds, and all of that whole (the frames given, for the families that
// hand them back as given).
void ExpectReadForWhatItHolds(const WriterFamily& family, const std::string& folder, const Recording& r,
                              std::int64_t* held = nullptr)
{
    // Read as a user opens a recording that has ended: its files were last
    // written a while ago (not a file still growing), and nothing writes
    // them (judged so after tens of milliseconds, not two seconds a file).
    const qemtest::ShortLookInterval looks;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            std::filesystem::last_write_time(entry.path(),
                                             std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
    if (family.sequence) {
        // A file per frame: the frames taken read whole, and no other
        // frame reads.
        for (int n = 0; n < kFrames; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, family.file, n);
            std::unique_ptr<OmekIo> clip = OpenForReading(family, folder + "/" + name);
            std::string frame;
            const bool read = clip && StoredFrame(*clip, 0, &frame, family.decodes);
            EXPECT_EQ(read, n < r.put) << "frame " << n << " of " << r.put;
        }
        return;
    }
    const std::string path = folder + "/" + (family.readFile ? family.readFile : family.file);
    std::unique_ptr<OmekIo> clip = OpenForReading(family, path);
    if (!clip)
        return;  // refused
    const std::int64_t count = std::int64_t(clip->mClipCount);
    if (held)
        *held = count;
    if (family.essence == Essence::None) {
        // Sound: the sample frames taken, all of them readable.
        EXPECT_LE(count, std::int64_t(r.put) * kSamplesPerFrame) << "the file claims samples it does not hold";
        std::vector<char> buffer(std::size_t(kSamplesPerFrame) * family.channels * 4 + 8192);
        for (std::int64_t at = 0; at < count; at += kSamplesPerFrame) {
            const int n = int(std::min<std::int64_t>(kSamplesPerFrame, count - at));
            int offset = 0, filled = 0;
            ASSERT_TRUE(clip->LoadAudioFrames(at, n, buffer.data(), int(buffer.size()), &offset, &filled)) << at;
            EXPECT_EQ(filled, n * family.channels * 4) << at;
        }
        return;
    }
    EXPECT_LE(count, r.put) << "the file claims frames it does not hold";
    for (int n = 0; n < count; ++n) {
        std::string frame;
        ASSERT_TRUE(StoredFrame(*clip, n, &frame, family.decodes)) << "frame " << n << " of " << count;
        if (family.passThrough && n < r.put)
            EXPECT_EQ(frame, r.frames[std::size_t(n)]) << "frame " << n;
    }
}

}  // namespace

// A write refused at a third of the file (a bad place) and a disk that is
// full at half of it: the recording ends with a failure that names the
// refusal, as soon as a good one would, and leaves a file that is refused
// or read for the frames it holds.
TEST_P(FailingDiskWriters, AFailedWriteFailsTheRecordingAndTheFileSaysWhatItHolds)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir good;
    const Recording reference = Record(family, good.Path());
    ASSERT_EQ(reference.put, kFrames) << ::testing::PrintToString(log.OmekTexts());
    ASSERT_TRUE(reference.ended) << reference.message;
    const std::int64_t size = FileSize(FirstFile(good.Path(), family));
    ASSERT_GT(size, 0);
    ExpectReadForWhatItHolds(family, good.Path(), reference);

    struct Fault {
        const char* what;
        qemtest::DiskFault::Kind kind;
        std::int64_t from;
        const char* reason;
    } faults[] = {
        {"a bad place at a third", qemtest::DiskFault::Bad, size / 3, "Input/output error"},
        {"a full disk at half", qemtest::DiskFault::Full, size / 2, "No space left on device"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        qemtest::TempDir dir;
        Recording r;
        int refused = 0;
        {
            qemtest::DiskFault fault(dir.Path(), f.kind, true, f.from);
            r = Record(family, dir.Path());
            refused = fault.Failed();
        }
        ASSERT_GT(refused, 0) << "no write of the recording reached the fault";
        EXPECT_FALSE(r.ended);
        EXPECT_NE(r.message.find(f.reason), std::string::npos) << r.message;
        EXPECT_LE(r.endSeconds, reference.endSeconds + 1.0);
        std::printf("%s, %s: %d of %d frames taken, ended in %.3f s (a good disk: %.3f s)\n", family.name, f.what,
                    r.put, kFrames, r.endSeconds, reference.endSeconds);
        std::int64_t held = -1;
        ExpectReadForWhatItHolds(family, dir.Path(), r, &held);
        // A full disk took the first half of the file: a sound recording
        // keeps the sample frames in it.
        if (family.essence == Essence::None && f.kind == qemtest::DiskFault::Full)
            EXPECT_GT(held, kSamplesPerFrame) << "the sample frames the disk took are not in the file";
    }
}

// The end of writing refused (a file system that writes back on close),
// the last byte of a rewrite of the file's head refused (a final header),
// one write refused among good ones, the first write refused, and the
// writer's own read back of its head (or of its file, for a checksum)
// refused: each recording ends with a
// failure that names its file, the call and the reason. The refused
// rewrite leaves the file as long as a good disk leaves it, with every
// frame the disk took; a family that does not rewrite (or read back) its
// head ends good.
TEST_P(FailingDiskWriters, ARefusedCloseRewriteOrSingleWriteFailsTheEndNamingItsFile)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir good;
    const Recording reference = Record(family, good.Path());
    ASSERT_TRUE(reference.ended) << reference.message;
    const std::int64_t size = FileSize(FirstFile(good.Path(), family));
    ASSERT_GT(size, 0);
    enum Kind { Close, Sync, SyncOnce, Rewrite, Once, First, FirstFull, ReadBack };
    const struct {
        const char* what;
        Kind kind;
        const char* call;
        const char* reason;
    } faults[] = {
        {"a refused close", Close, "close()", "Input/output error"},
        // A refused sync is a lost write: taken on a later try, it still is.
        {"a refused sync", Sync, "fdatasync()", "Input/output error"},
        {"a sync refused once, then taken", SyncOnce, "fdatasync()", "Input/output error"},
        {"a refused last byte of the head's rewrite", Rewrite, "pwrite()", "Input/output error"},
        {"one refused write, then good ones", Once, "pwrite()", "Input/output error"},
        {"the first write refused", First, "write", "Input/output error"},
        {"the first write on a full disk", FirstFull, "write", "No space left on device"},
        // (A read back through the MXF layer's handle says "pread()", a
        // checksum's read of the finished file "read()".)
        {"the writer's read back of its head refused", ReadBack, "read()", "Input/output error"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        qemtest::TempDir dir;
        Recording r;
        int refused = 0;
        if (f.kind == Close || f.kind == Sync || f.kind == SyncOnce) {
            qemtest::EndFault fault(dir.Path(), f.call, f.kind == SyncOnce);
            r = Record(family, dir.Path());
            refused = fault.Failed();
        } else {
            const qemtest::DiskFault::Kind kind = f.kind == Rewrite     ? qemtest::DiskFault::Rewrite
                                                  : f.kind == Once      ? qemtest::DiskFault::Once
                                                  : f.kind == FirstFull ? qemtest::DiskFault::Full
                                                                        : qemtest::DiskFault::Bad;
            qemtest::DiskFault fault(dir.Path(), kind, f.kind != ReadBack, f.kind == Once ? size / 3 : 0,
                                     f.kind == Rewrite ? size * 9 / 10 : -1);
            r = Record(family, dir.Path());
            refused = fault.Failed();
        }
        if ((f.kind == Rewrite || f.kind == ReadBack) && refused == 0) {
            EXPECT_TRUE(r.ended) << r.message;
            continue;
        }
        // A refusal the writer was told of only as a short count, whose
        // rest the disk took: the recording is the good disk's.
        if (f.kind == Once && r.ended && qemtest::DiskFault::kRefusalsMayBeShortCounts) {
            EXPECT_EQ(FileSize(FirstFile(dir.Path(), family)), size);
            EXPECT_EQ(VideoPackets(FirstFile(dir.Path(), family)), VideoPackets(FirstFile(good.Path(), family)));
            continue;
        }
        ASSERT_GT(refused, 0) << "the fault was not met";
        EXPECT_FALSE(r.ended);
        for (const std::string& part : {dir.Path() + "/", std::string(f.call), std::string(f.reason)})
            EXPECT_NE(r.message.find(part), std::string::npos) << part << " not in: " << r.message;
        // A frame refused for a write refused says which, where and why when
        // it is refused (the writer's own words add to the failure's).
        if (!r.putMessage.empty() && f.kind != ReadBack)
            for (const std::string& part : {dir.Path() + "/", std::string(f.call), std::string(f.reason)})
                EXPECT_NE(r.putMessage.find(part), std::string::npos)
                    << part << " not in the message of frame " << r.put << ": " << r.putMessage;
        if (f.kind == Rewrite) {
            EXPECT_GE(FileSize(FirstFile(dir.Path(), family)), size) << "the file lost what the disk took";
            // An MXF file has its metadata in the footer too: ffprobe reads
            // every frame of it as of the good disk's file. (A GXF map or a
            // movie's sample data size at the head, half written, leaves
            // ffprobe nothing to go by.)
            if (std::string(family.file).find(".mxf") != std::string::npos)
                EXPECT_EQ(VideoPackets(FirstFile(dir.Path(), family)), VideoPackets(FirstFile(good.Path(), family)));
            const std::string file = qemtest::ReadFile(FirstFile(dir.Path(), family));
            for (std::size_t n = 0; family.passThrough && n < r.frames.size(); ++n)
                EXPECT_TRUE(Holds(file, r.frames[n])) << "frame " << n << " is not in the file";
        }
    }
}

// A recording on a good disk, into a folder it makes: when EndWriting has
// returned good, every file it wrote was synced after its last write, and
// so was the folder it made (seen below the product).
TEST_P(FailingDiskWriters, AGoodEndHasEveryFileOnTheDisk)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir dir;
    // A writer that makes no folder records in the one there is.
    std::string folder = dir.File("made");
    bool makesFolders = true;
    std::vector<std::string> unsynced;
    std::size_t written = 0;
    bool folderSynced = false;
    Recording r;
    for (int attempt = 0; attempt < 2 && r.put < kFrames; ++attempt) {
        qemtest::SyncWatch watch(dir.Path());
        r = Record(family, folder, true, [&] {
            unsynced = watch.Unsynced();
            written = watch.Written();
            folderSynced = watch.FolderSynced(folder);
        }, true);
        if (r.put == 0 && !std::filesystem::exists(folder)) {
            makesFolders = false;
            folder = dir.Path();
        }
    }
    ASSERT_EQ(r.put, kFrames) << r.putMessage;
    ASSERT_TRUE(r.ended) << r.message;
    EXPECT_GT(written, 0u) << "no write of the recording was seen";
    EXPECT_TRUE(unsynced.empty()) << "written after their last sync: " << ::testing::PrintToString(unsynced);
    if (makesFolders)
        EXPECT_TRUE(folderSynced) << "the folder the recording made was not synced";
}

// The folder a recording names does not exist, and the disk refuses to
// make it: the recording fails (at its creation, a frame or its end), and
// its message names the folder, the call and the system's reason (of the
// file's opening, for a writer that makes no folder).
TEST_P(FailingDiskWriters, ARefusedFolderNamesTheFolderTheCallAndTheReason)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir dir;
    const std::string folder = dir.File("refused");
    Recording r;
    int refused = 0;
    {
        qemtest::FolderFault fault(dir.Path());
        r = Record(family, folder, true, nullptr, true);
        refused = fault.Failed();
    }
    EXPECT_FALSE(r.created && r.ended);
    // A writer that makes no folder fails to make its file there.
    const std::string message = r.created && r.put < kFrames ? r.putMessage : r.message;
    for (const std::string& part : {folder, std::string(refused > 0 ? "mkdir()" : "() of "),
                                    std::string(refused > 0 ? "Permission denied" : "No such file or directory")})
        EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
}

// A recording the program drops without ending it is ended as the clip
// goes, and its failure is logged with its cause; a clip whose end of
// writing has failed already logs nothing more as it goes.
TEST_P(FailingDiskWriters, AClipGoingUnendedEndsItsRecordingAndAnEndedOneSaysNothingMore)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir good;
    const std::int64_t size = (Record(family, good.Path()), FileSize(FirstFile(good.Path(), family)));
    ASSERT_GT(size, 0);
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "ended before it goes" : "never ended");
        qemtest::TempDir dir;
        std::vector<std::string> recording, going;
        log.Clear();
        {
            qemtest::DiskFault fault(dir.Path(), qemtest::DiskFault::Bad, true, size / 3);
            Record(family, dir.Path(), end, [&] {
                recording = log.OmekTexts(OmekLogError);
                log.Clear();
            });
            going = log.OmekTexts(OmekLogError);
            ASSERT_GT(fault.Failed(), 0);
        }
        recording.insert(recording.end(), going.begin(), going.end());
        const std::string folder = dir.Path() + "/";
        const bool named = std::any_of(recording.begin(), recording.end(), [&](const std::string& t) {
            return t.find("Input/output error") != std::string::npos && t.find(folder) != std::string::npos;
        });
        EXPECT_TRUE(named) << "the failure is not logged with its file and its cause";
        const auto failure = std::find_if(going.begin(), going.end(), [](const std::string& t) {
            return t.find("failed") != std::string::npos || t.find("error") != std::string::npos;
        });
        if (end)
            EXPECT_TRUE(failure == going.end()) << "said again as the clip goes: " << *failure;
    }
}

namespace {

const WriterFamily& Family(const std::string& name)
{
    for (const WriterFamily& f : kWriters)
        if (name == f.name)
            return f;
    throw std::runtime_error("no writer family " + name);
}

// A recording of stored frames (compressed, handed back as given) made a
// frame at a time: Put writes frame n of the family's essence with its
// sound, End ends the recording.
class StoredRecording {
public:
    StoredRecording(const WriterFamily& family, const std::string& path) : mFamily(family), mPath(path)
    {
        mClip.reset(OmekIo::New(family.type));
        mMade = mClip && mClip->CreateSequence(path.c_str(), 0, -1, family.x, family.y, family.options);
        if (mMade)
            mClip->mVideo.mBypassCodec = true;
    }
    bool Made() const { return mMade; }
    bool Put(int n)
    {
        const std::string& frame = Frames(mFamily.essence)[std::size_t(n % kFrames)];
        mClip->mOpenFrameId = n;
        if (!mClip->PutFrame(frame.data(), int(frame.size()), 0, int(frame.size())))
            return false;
        mGiven.push_back(frame);
        std::vector<int> sound(std::size_t(kSamplesPerFrame) * mFamily.channels, 0x1000);
        return mFamily.channels == 0 ||
               mClip->SaveAudioFrames(0, kSamplesPerFrame, mFamily.channels, 0, sound.data(), int(sound.size() * 4));
    }
    bool End(std::string* message)
    {
        const bool ended = mClip->EndWriting();
        *message = mClip->mpErrorMessage ? mClip->mpErrorMessage.load() : "";
        mClip.reset();
        return ended;
    }
    const std::vector<std::string>& Given() const { return mGiven; }

private:
    const WriterFamily& mFamily;
    std::string mPath;
    std::unique_ptr<OmekIo> mClip;
    bool mMade = false;
    std::vector<std::string> mGiven;
};

// The video packets of a file as ffmpeg reads them, one string each.
std::vector<std::string> PacketsByFfmpeg(const std::string& path)
{
    const std::string folder = path.substr(0, path.find_last_of('/'));
    qemtest::CommandOutput("ffmpeg -v error -y -i '" + path + "' -map 0:v -c copy -f image2 '" + folder +
                           "/packet%03d.bin' 2>&1");
    std::vector<std::string> packets;
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/packet%03d.bin", n);
        if (FileSize(folder + name) < 0)
            break;
        packets.push_back(qemtest::ReadFile(folder + name));
        std::remove((folder + name).c_str());
    }
    return packets;
}

}  // namespace

// A reader of a recording in the writer's own process meets a place the
// disk refuses: its read fails, and the recording, every write of which
// the disk took, ends good and whole (ffmpeg reads every frame back as it
// was given). The reader names the file its own way (its handle is its
// own) or as the writer does (it shares the writer's cache and reads
// what is not in it through the writer's file).
TEST_F(FailingDisk, AReadersRefusedReadFailsThatReadAndNotTheRecording)
{
    for (const char* spelling : {"/./", "/"}) {
        SCOPED_TRACE(spelling);
        ReaderMeetsARefusedRead(spelling);
    }
}

void FailingDisk::ReaderMeetsARefusedRead(const char* spelling)
{
    const WriterFamily& family = Family("mxf_xdcam_dv");
    qemtest::TempDir dir;
    const std::string path = dir.File(family.file);
    StoredRecording recording(family, path);
    ASSERT_TRUE(recording.Made());
    // Frames until frame 2, which the writer has moved on from, is on the
    // disk (the writer's thread and its cache set the pace).
    const std::string& frame = Frames(family.essence)[2];
    std::size_t at = std::string::npos;
    int put = 0;
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
         at == std::string::npos && Clock::now() < end; at = qemtest::ReadFile(path).find(frame.substr(0, 4096))) {
        if (put < 4 * kFrames)
            ASSERT_TRUE(recording.Put(put++)) << put;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(at, std::string::npos) << "frame 2 is not on the disk after " << put << " frames";
    // The reader asks for frame 2 until its bytes come from the disk, not
    // from the writer's cache (the writer goes on meanwhile).
    std::unique_ptr<mxflib::OmekFileIf> reader =
        mxflib::CreateOmekClipFile(dir.Path() + spelling + family.file, "", 0x8000, 0);
    ASSERT_TRUE(reader && reader->IsOpen());
    std::vector<char> bytes(frame.size());
    int refused = 0;
    bool whole = true;
    // Until the writer has let go of frame 2's block: it keeps its last
    // blocks in memory, and on a busy machine its thread frees them later.
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(20); refused == 0 && Clock::now() < end;) {
        {
            qemtest::TransferFault fault(path, std::int64_t(at + frame.size() / 2), false);
            ASSERT_EQ(reader->Seek(std::int64_t(at), 0), 0);
            whole = reader->Read(bytes.data(), unsigned(bytes.size())) == int(bytes.size());
            refused = fault.Failed();
        }
        for (int n = 0; refused == 0 && n < kFrames; ++n)
            ASSERT_TRUE(recording.Put(put++)) << put;
    }
    ASSERT_GT(refused, 0) << "every read came from the writer's cache";
    EXPECT_FALSE(whole) << "the refused read succeeded";
    EXPECT_EQ(reader->Failures().LatestRead().error, EIO);
    reader.reset();
    for (int n = put; n < put + kFrames; ++n)
        ASSERT_TRUE(recording.Put(n)) << n;
    std::string message;
    EXPECT_TRUE(recording.End(&message)) << message;
    const std::vector<std::string> packets = PacketsByFfmpeg(path);
    ASSERT_EQ(packets.size(), recording.Given().size());
    for (std::size_t n = 0; n < packets.size(); ++n)
        EXPECT_TRUE(packets[n] == recording.Given()[n]) << "frame " << n;
}

// Two recordings in one folder, on two threads, one of them on a place the
// disk refuses: that one fails naming its own file, the other ends good.
TEST_F(FailingDisk, ARefusalFailsOnlyTheRecordingWhoseFileItIs)
{
    const WriterFamily& family = Family("mxf_xdcam_dv");
    qemtest::TempDir dir;
    const std::string bad = dir.File("bad.mxf"), good = dir.File("good.mxf");
    ASSERT_TRUE(qemtest::WriteFile(bad, ""));
    qemtest::TransferFault fault(bad, 400000, true);
    std::string messages[2];
    bool ended[2] = {true, true};
    auto record = [&](int k) {
        StoredRecording recording(family, k == 0 ? bad : good);
        for (int n = 0; recording.Made() && n < kFrames && recording.Put(n); ++n) {
        }
        ended[k] = recording.Made() && recording.End(&messages[k]);
    };
    std::thread other(record, 1);
    record(0);
    other.join();
    EXPECT_GT(fault.Failed(), 0);
    EXPECT_FALSE(ended[0]);
    EXPECT_NE(messages[0].find(bad + ": Input/output error"), std::string::npos) << messages[0];
    EXPECT_TRUE(ended[1]) << messages[1];
    EXPECT_EQ(messages[1].find("bad.mxf"), std::string::npos) << messages[1];
}

INSTANTIATE_TEST_SUITE_P(Families, FailingDiskWriters, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<WriterFamily>& info) { return info.param.name; });

namespace {

// Where the disk refuses the middle frame: found in the file by its stored
// bytes, at its share of a file of frames of one size (from the file's
// end on, for sound after a header), where ffprobe places its packet, or
// in the middle of its own file (an image sequence of decoded pictures).
enum class Place { Found, Even, Probed, Middle };

// One reader family: a file that ffmpeg makes (an image sequence: a file
// per frame; sound: a tone), or that the row's maker writes and checks
// with ffmpeg, and the frames as the product's reader hands them out as
// stored (or decoded).
struct ReaderFamily {
    const char* name;
    const char* file;    // image sequences name their frames (from 0)
    const char* encode;  // ffmpeg's output options
    Place place = Place::Found;
    bool decodes = false;  // the reader hands out decoded pictures only: those are compared
    int soundBytes = 0;    // sound: bytes of a sample frame in the file; a frame is kSamplesPerFrame of them
    void (*make)(const std::string& path) = nullptr;  // the file, made otherwise than by ffmpeg alone
};

void PrintTo(const ReaderFamily& f, std::ostream* out)
{
    *out << f.name;
}

// A digital-cinema track file of the codestreams OpenJPEG made, written by
// the track-file writer; ffmpeg reads them back from it unchanged.
void MakeTrackFile(const std::string& path)
{
    const std::vector<std::string>& frames = Frames(Essence::J2k256);
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("mxf"));
        ASSERT_TRUE(clip && clip->CreateSequence(path.c_str(), 0, -1, 256, 128, "pixel=47,fps=24"));
        clip->mVideo.mBypassCodec = true;
        for (int n = 0; n < kFrames; ++n) {
            const std::string& f = frames[std::size_t(n)];
            clip->mOpenFrameId = n;
            ASSERT_TRUE(clip->PutFrame(f.data(), int(f.size()), 0, int(f.size()))) << n;
        }
        ASSERT_TRUE(clip->EndWriting());
    }
    const std::string folder = path.substr(0, path.find_last_of('/'));
    qemtest::CommandOutput("ffmpeg -v error -y -i '" + path + "' -map 0:v -c copy -start_number 0 -f image2 '" +
                           folder + "/check%02d.j2c' 2>&1");
    for (int n = 0; n < kFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/check%02d.j2c", n);
        EXPECT_TRUE(qemtest::ReadFile(folder + name) == frames[std::size_t(n)]) << "frame " << n << " as ffmpeg reads it";
        std::remove((folder + name).c_str());
    }
}

// An OpenEXR sequence that oiiotool makes: noise in half floats, stored
// uncompressed.
void MakeExrSequence(const std::string& pattern)
{
    for (int n = 0; n < kFrames; ++n) {
        char name[512];
        std::snprintf(name, sizeof name, pattern.c_str(), n);
        qemtest::CommandOutput("oiiotool --pattern noise:type=uniform:min=0:max=1:seed=" + std::to_string(n + 1) +
                               " 256x128 4 -d half --compression none -o '" + std::string(name) + "' 2>&1");
    }
}

// A JPEG 2000 sequence that OpenJPEG's opj_compress makes of ffmpeg's
// pictures.
void MakeJp2Sequence(const std::string& pattern)
{
    const std::string folder = pattern.substr(0, pattern.find_last_of('/'));
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " +
                           std::to_string(kFrames) + " -pix_fmt rgb24 -start_number 0 -f image2 '" + folder +
                           "/src%04d.png' 2>&1");
    for (int n = 0; n < kFrames; ++n) {
        char name[512], source[512];
        std::snprintf(name, sizeof name, pattern.c_str(), n);
        std::snprintf(source, sizeof source, "%s/src%04d.png", folder.c_str(), n);
        qemtest::CommandOutput("opj_compress -i '" + std::string(source) + "' -o '" + std::string(name) +
                               "' >/dev/null 2>&1");
        std::remove(source);
    }
}

const ReaderFamily kReaders[] = {
    {"gxf", "in.gxf", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -an -f gxf"},
    {"mxf_op1a", "in.mxf", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -an -f mxf"},
    {"mxf_opatom", "in.mxf", "-s 1920x1080 -r 25 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -an -f mxf_opatom"},
    {"mov", "in.mov", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -an -f mov"},
    {"dv", "in.dv", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -an -f dv", Place::Even},
    {"dpx", "in%04d.dpx", "-s 256x128 -c:v dpx -pix_fmt rgb48le -start_number 0 -f image2"},
    {"tiff", "in%04d.tif", "-s 256x128 -c:v tiff -pix_fmt rgb24 -start_number 0 -f image2"},
    // Compressed stills, decoded: the refused place in the middle of each
    // file.
    {"png", "in%04d.png", "-s 720x576 -c:v png -pix_fmt rgb24 -start_number 0 -f image2", Place::Middle, true},
    {"jpeg", "in%04d.jpg", "-s 720x576 -c:v mjpeg -q:v 2 -pix_fmt yuvj444p -start_number 0 -f image2",
     Place::Middle, true},
    {"jpeg2000", "in%04d.jp2", nullptr, Place::Middle, true, 0, MakeJp2Sequence},
    {"exr", "in%04d.exr", nullptr, Place::Middle, true, 0, MakeExrSequence},
    // Sound: 8 channels of 24 bits.
    {"wave", "in.wav", "-ac 8 -c:a pcm_s24le -f wav", Place::Even, false, 24},
    {"dcinema", "in.mxf", nullptr, Place::Found, false, 0, MakeTrackFile},
    // Through FFmpeg's demuxers on the I/O layer: intra-coded pictures,
    // decoded. No transport stream row yet: its demuxer reads into the
    // next picture to end one, so that the picture before a refused place
    // fails as well.
    {"mpeg_ps", "in.mpg", "-s 720x576 -r 25 -c:v mpeg2video -g 1 -q:v 2 -an -f vob", Place::Probed, true},
    // An elementary stream, its coded pictures as stored: the refused place
    // lies inside what FFmpeg's stream analysis reads at the opening.
    {"mpeg_es", "in.m2v", "-s 720x576 -r 25 -c:v mpeg2video -g 1 -q:v 2 -an -f mpeg2video"},
    {"mpeg_es_decoded", "in.m2v", "-s 720x576 -r 25 -c:v mpeg2video -g 1 -q:v 2 -an -f mpeg2video", Place::Probed,
     true},
    {"mp4", "in.mp4", "-s 720x576 -r 25 -c:v mjpeg -q:v 2 -pix_fmt yuvj422p -an -f mp4", Place::Probed, true},
    {"mov_jpeg", "in.mov", "-s 720x576 -r 25 -c:v mjpeg -q:v 2 -pix_fmt yuvj422p -an -f mov", Place::Probed, true},
};

class FailingDiskReaders : public FailingDisk, public ::testing::WithParamInterface<ReaderFamily> {};

bool SequenceOf(const ReaderFamily& family)
{
    return std::strchr(family.file, '%') != nullptr;
}

std::string FrameFile(const std::string& folder, const ReaderFamily& family, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, family.file, n);
    return folder + "/" + name;
}

// Frame n of an open clip as the family's reader hands it out: the frame
// as stored (or decoded), or kSamplesPerFrame sample frames of sound from
// n on; what a successful read gave, empty when the read failed.
std::string FrameOf(const ReaderFamily& family, OmekIo& clip, int n)
{
    std::string frame;
    if (family.soundBytes == 0)
        return StoredFrame(clip, n, &frame, family.decodes) ? frame : std::string();
    std::vector<char> buffer(std::size_t(kSamplesPerFrame) * 32 * 4 + 8192);
    int offset = 0, filled = 0;
    if (!clip.LoadAudioFrames(std::int64_t(n) * kSamplesPerFrame, kSamplesPerFrame, buffer.data(), int(buffer.size()),
                              &offset, &filled))
        return std::string();
    return std::string(buffer.data() + offset, std::size_t(std::max(0, filled)));
}

// Every frame of the recording as the reader hands it out; a frame that
// cannot be read is empty.
std::vector<std::string> ReadAll(const ReaderFamily& family, const std::string& folder)
{
    std::vector<std::string> frames;
    if (SequenceOf(family)) {
        for (int n = 0; n < kFrames; ++n) {
            OmekErrorList errors;
            std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(FrameFile(folder, family, n).c_str(), "count=-1", 0, &errors));
            frames.push_back(clip ? FrameOf(family, *clip, 0) : std::string());
        }
        return frames;
    }
    const std::string path = folder + "/" + family.file;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "count=-1", OpenAssumeComplete, &errors));
    if (!clip) {
        // The reader its name gives.
        clip.reset(omek_clip_new(path.c_str(), ""));
        if (clip && !clip->OpenSequence(path.c_str(), 0, -1, "", false))
            clip.reset();
    }
    if (!clip) {
        ADD_FAILURE() << family.name << ": the file was not opened";
        return frames;
    }
    for (int n = 0; n < kFrames; ++n)
        frames.push_back(FrameOf(family, *clip, n));
    return frames;
}

// The family's file (or frame files) in dir.
void MakeReaderFile(const ReaderFamily& family, const qemtest::TempDir& dir)
{
    if (family.make)
        ASSERT_NO_FATAL_FAILURE(family.make(dir.File(family.file)));
    else if (family.soundBytes > 0)
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                               std::to_string(kFrames * kSamplesPerFrame / 48000.0) + " " + family.encode + " '" +
                               dir.File(family.file) + "' 2>&1");
    else
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " +
                               std::to_string(kFrames) + " " + family.encode + " '" + dir.File(family.file) +
                               "' 2>&1");
}

// Where ffprobe places packet n of the file's first stream and its size;
// false when it does not say.
bool ProbedPacket(const std::string& path, int n, std::size_t* at, std::size_t* size)
{
    const std::string out = qemtest::CommandOutput("ffprobe -v error -select_streams 0 -show_entries packet=pos,size "
                                                   "-of flat '" + path + "' 2>&1");
    const std::string prefix = "packets.packet." + std::to_string(n) + ".";
    const std::size_t p = out.find(prefix + "pos=\"");
    const std::size_t s = out.find(prefix + "size=\"");
    if (p == std::string::npos || s == std::string::npos)
        return false;
    *at = std::size_t(std::stoull(out.substr(p + prefix.size() + 5)));
    *size = std::size_t(std::stoull(out.substr(s + prefix.size() + 6)));
    return true;
}

}  // namespace

// The disk refuses the reads of a place inside the middle frame's bytes:
// that frame's read fails, and every other frame, before and after it,
// reads what a good disk gives, byte for byte; no frame is handed out
// short.
TEST_P(FailingDiskReaders, ARefusedReadFailsTheFramesItTouchesAndNoOther)
{
    const ReaderFamily& family = GetParam();
    qemtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeReaderFile(family, dir));
    const std::vector<std::string> good = ReadAll(family, dir.Path());
    ASSERT_EQ(good.size(), std::size_t(kFrames));
    for (int n = 0; n < kFrames; ++n)
        ASSERT_FALSE(good[std::size_t(n)].empty()) << "frame " << n;

    // The place: the middle of the middle frame's stored bytes (a unit of
    // the disk holds bytes of that frame alone).
    const int bad = kFrames / 2;
    const std::string path = SequenceOf(family) ? FrameFile(dir.Path(), family, bad) : dir.File(family.file);
    const std::string file = qemtest::ReadFile(path);
    const std::string& frame = good[std::size_t(bad)];
    std::size_t stored = frame.size(), at = std::string::npos;
    if (family.place == Place::Probed) {
        ASSERT_TRUE(ProbedPacket(path, bad, &at, &stored)) << "ffprobe places no packet " << bad;
    } else if (family.place == Place::Middle) {
        stored = file.size();
        at = 0;
    } else if (family.place == Place::Even) {
        stored = family.soundBytes > 0 ? std::size_t(kSamplesPerFrame) * std::size_t(family.soundBytes)
                                       : file.size() / kFrames;
        at = file.size() - stored * std::size_t(kFrames - bad);
    } else {
        at = file.find(frame.substr(0, std::min<std::size_t>(frame.size(), 4096)));
    }
    ASSERT_NE(at, std::string::npos) << frame.size() << " bytes of frame " << bad << " not in the file of " << file.size();
    ASSERT_GT(stored, std::size_t(3 * 4096));
    std::vector<std::string> read;
    int refused = 0;
    {
        qemtest::TransferFault fault(path, std::int64_t(at + stored / 2), false);
        read = ReadAll(family, dir.Path());
        refused = fault.Failed();
    }
    EXPECT_GT(refused, 0) << "no read reached the fault";
    ASSERT_EQ(read.size(), good.size());
    for (int n = 0; n < kFrames; ++n) {
        if (n == bad)
            EXPECT_TRUE(read[std::size_t(n)].empty()) << "frame " << n << " read from a place the disk refused: "
                                                      << read[std::size_t(n)].size() << " bytes of "
                                                      << good[std::size_t(n)].size() << ", equal "
                                                      << (read[std::size_t(n)] == good[std::size_t(n)]);
        else
            EXPECT_TRUE(read[std::size_t(n)] == good[std::size_t(n)])
                << "frame " << n << ": " << read[std::size_t(n)].size() << " bytes, " << good[std::size_t(n)].size()
                << " from a good disk";
    }
}

// The disk returns fewer bytes than asked without an error, by counts of
// any size (a network or FUSE file system): every frame reads what a good
// disk gives, byte for byte; no read takes a short one for the file's end.
TEST_P(FailingDiskReaders, ShortReadsReadEveryFrameAsAGoodDiskDoes)
{
    const ReaderFamily& family = GetParam();
    qemtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeReaderFile(family, dir));
    const std::vector<std::string> good = ReadAll(family, dir.Path());
    ASSERT_EQ(good.size(), std::size_t(kFrames));
    std::vector<std::string> read;
    int cut = 0;
    {
        qemtest::ShortReads fault(dir.Path());
        read = ReadAll(family, dir.Path());
        cut = fault.Failed();
    }
    EXPECT_GT(cut, 0) << "no read was cut short";
    ASSERT_EQ(read.size(), good.size());
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_FALSE(good[std::size_t(n)].empty()) << "frame " << n;
        EXPECT_TRUE(read[std::size_t(n)] == good[std::size_t(n)])
            << "frame " << n << ": " << read[std::size_t(n)].size() << " bytes, " << good[std::size_t(n)].size()
            << " from a good disk";
    }
}

// A file cut inside its middle frame (a still of a sequence: cut to half
// its bytes) or inside its last one (a movie whose sample table lies ahead
// of its samples): that frame is refused, never handed out short or
// decoded from part of its bytes, and every other frame reads as before.
namespace {

class FailingDiskCutFrames : public FailingDisk, public ::testing::WithParamInterface<ReaderFamily> {};

// The rows of stills, and the movie.
std::vector<ReaderFamily> CutRows()
{
    std::vector<ReaderFamily> rows;
    for (const ReaderFamily& f : kReaders)
        if (SequenceOf(f) || std::string(f.name) == "mov")
            rows.push_back(f);
    return rows;
}

}  // namespace

TEST_P(FailingDiskCutFrames, AFrameCutShortIsRefusedAndNoOther)
{
    const ReaderFamily& family = GetParam();
    qemtest::TempDir dir;
    ReaderFamily movie = family;
    const std::string encode = family.encode ? std::string(family.encode) + " -movflags +faststart" : "";
    if (!SequenceOf(family))
        movie.encode = encode.c_str();
    ASSERT_NO_FATAL_FAILURE(MakeReaderFile(movie, dir));
    const std::vector<std::string> good = ReadAll(family, dir.Path());
    ASSERT_EQ(good.size(), std::size_t(kFrames));
    const int bad = SequenceOf(family) ? kFrames / 2 : kFrames - 1;
    const std::string path = SequenceOf(family) ? FrameFile(dir.Path(), family, bad) : dir.File(family.file);
    std::size_t cut = std::size_t(FileSize(path)) / 2;
    if (!SequenceOf(family)) {
        const std::string& last = good[std::size_t(bad)];
        const std::size_t at = qemtest::ReadFile(path).find(last.substr(0, 4096));
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(at + last.size(), std::size_t(FileSize(path))) << "the last frame does not end the file";
        cut = at + last.size() / 2;
    }
    std::filesystem::resize_file(path, cut);
    const std::vector<std::string> read = ReadAll(family, dir.Path());
    ASSERT_EQ(read.size(), good.size());
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_FALSE(good[std::size_t(n)].empty()) << "frame " << n;
        if (n == bad)
            EXPECT_TRUE(read[std::size_t(n)].empty()) << "frame " << n << " handed out cut: "
                                                      << read[std::size_t(n)].size() << " bytes";
        else
            EXPECT_TRUE(read[std::size_t(n)] == good[std::size_t(n)]) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FailingDiskReaders, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<ReaderFamily>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Families, FailingDiskCutFrames, ::testing::ValuesIn(CutRows()),
                         [](const ::testing::TestParamInfo<ReaderFamily>& info) { return info.param.name; });

namespace {

// A file read at the opening of a clip or beside it: the disk refuses the
// reads of one place of it, and the call that needs them fails with the
// reason in the log.
struct OpeningRead {
    const char* name;
    // Makes the files in the folder; the one whose reads the disk refuses.
    std::string (*make)(const std::string& folder);
    std::int64_t refused;  // the byte of it whose reads fail (below 0: from its end)
    // The call; true when it succeeded.
    bool (*call)(const std::string& folder);
};

void PrintTo(const OpeningRead& r, std::ostream* out)
{
    *out << r.name;
}

std::string MakeFfmpegFile(const std::string& path, const std::string& encode)
{
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 12 " + encode +
                           " '" + path + "' 2>&1");
    return path;
}

const OpeningRead kOpeningReads[] = {
    // The XDCAM clip's non-real-time metadata beside its MXF file.
    {"xdcam_xml",
     [](const std::string& folder) {
         MakeFfmpegFile(folder + "/C0001.MXF", "-c:v mpeg2video -f mxf");
         std::string xml = "<?xml version=\"1.0\"?><NonRealTimeMeta xmlns=\"urn:x\"><Description>";
         xml += std::string(3 * 4096, 'h');
         xml += "</Description><Creator name=\"Crew\"/></NonRealTimeMeta>";
         const std::string path = folder + "/C0001M01.XML";
         std::FILE* f = std::fopen(path.c_str(), "wb");
         std::fwrite(xml.data(), 1, xml.size(), f);
         std::fclose(f);
         return path;
     },
     6000,
     [](const std::string& folder) {
         std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
         if (!clip || !clip->OpenSequenceEx((folder + "/C0001.MXF").c_str(), 0, -1, "count=-1", false))
             return false;
         auto* mxf = dynamic_cast<OmekFreeMxf*>(clip.get());
         return mxf && mxf->GetDescriptiveMetadataXDCamHD();
     }},
    // The stream facts of an MPEG-2 stream, and its decoding, through
    // FFmpeg's demuxer on the I/O layer: the head of the file.
    {"stream_parser", [](const std::string& folder) { return MakeFfmpegFile(folder + "/in.ts", "-c:v mpeg2video -f mpegts"); },
     1000,
     [](const std::string& folder) {
         const std::string path = folder + "/in.ts";
         int code = 0;
         std::unique_ptr<mediacodecs::VideoStreamParserIf> parser(
             mediacodecs::CreateVideoStreamParser(path.c_str(), FileSize(path), &code, 15));
         return parser != nullptr;
     }},
    {"media_decoder", [](const std::string& folder) { return MakeFfmpegFile(folder + "/in.mp4", "-c:v mjpeg -f mp4"); },
     100,
     [](const std::string& folder) {
         std::unique_ptr<OmekIo> clip(OmekIo::New("ffmedia"));
         return clip && clip->OpenSequenceEx((folder + "/in.mp4").c_str(), 0, -1, "count=-1", false);
     }},
    // A QuickTime movie the QuickTime library's reader opens (its header
    // probe and FFmpeg's demuxer): its movie atom, at the end of the file.
    {"quicktime_movie", [](const std::string& folder) { return MakeFfmpegFile(folder + "/in.mov", "-c:v mjpeg -f mov"); },
     -200,
     [](const std::string& folder) {
         std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
         return clip && clip->OpenSequenceEx((folder + "/in.mov").c_str(), 0, -1, "count=-1", false);
     }},
};

class FailingDiskOpeningReads : public FailingDisk, public ::testing::WithParamInterface<OpeningRead> {};

}  // namespace

// The same call succeeds on a good disk and fails, naming the reason, when
// the disk refuses a read it needs.
TEST_P(FailingDiskOpeningReads, ARefusedReadFailsTheCallAndNamesTheReason)
{
    const OpeningRead& r = GetParam();
    qemtest::TempDir dir;
    const std::string refused = r.make(dir.Path());
    const std::int64_t byte = r.refused >= 0 ? r.refused : FileSize(refused) + r.refused;
    ASSERT_GT(FileSize(refused), byte);
    ASSERT_GE(byte, 0);
    ASSERT_TRUE(r.call(dir.Path())) << "on a good disk";
    bool called = true;
    int failed = 0;
    log.Clear();
    {
        qemtest::TransferFault fault(refused, byte, false);
        called = r.call(dir.Path());
        failed = fault.Failed();
    }
    EXPECT_GT(failed, 0) << "no read reached the fault";
    EXPECT_FALSE(called);
    const std::vector<std::string> texts = log.OmekTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("Input/output error") != std::string::npos;
    })) << "the log does not name the reason";
}

INSTANTIATE_TEST_SUITE_P(Families, FailingDiskOpeningReads, ::testing::ValuesIn(kOpeningReads),
                         [](const ::testing::TestParamInfo<OpeningRead>& info) { return info.param.name; });

namespace {

class FailingDiskStills : public FailingDisk, public ::testing::WithParamInterface<WriterFamily> {};

const WriterFamily kStills[] = {
    {"dpx", "dpx", "seq%04d.dpx", "pixel=10", 256, 128, Essence::Rgba, 0, false, true},
    {"tiff", "tiff", "seq%04d.tif", "pixel=10", 256, 128, Essence::Rgba, 0, false, true},
    {"exr", "exr", "seq%04d.exr", "", 256, 128, Essence::Rgba, 0, false, true},
    {"jpeg2000", "jp2", "seq%04d.jp2", "", 256, 128, Essence::Rgba, 0, false, true},
};

}  // namespace

// A file system that takes writes byte by byte (not in whole units, as a
// network share does) and fills up inside a still leaves the still cut
// short: the reader refuses it rather than hand out part of a picture.
TEST_P(FailingDiskStills, AStillCutShortIsRefused)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir dir;
    const Recording r = Record(family, dir.Path());
    ASSERT_EQ(r.put, kFrames);
    ASSERT_TRUE(r.ended) << r.message;
    for (int n = 0; n < 2; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, family.file, n);
        const std::string path = dir.File(name);
        if (n == 1)
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        std::unique_ptr<OmekIo> clip = OpenForReading(family, path);
        std::string frame;
        EXPECT_EQ(clip && StoredFrame(*clip, 0, &frame, family.decodes), n == 0)
            << name << (n == 0 ? " whole" : " cut to half its bytes");
    }
}

// A still saved on its own (SaveImage with its name, no recording ended
// after it) into a folder it makes: the folder is made durable with it,
// and a file system that refuses the folder's sync fails the save with the
// folder, the call and the system's reason. A writer that makes no folder
// (EXR's) refuses the save, naming the file and the reason.
TEST_P(FailingDiskStills, AStillSavedIntoAFolderItMakesSyncsTheFolder)
{
    const WriterFamily& family = GetParam();
    qemtest::TempDir dir;
    const std::string image = Picture(family.x, family.y, 0);
    const auto save = [&](const std::string& folder, std::string* message) {
        std::unique_ptr<OmekIo> clip(OmekIo::New(family.type));
        QemCore::Blob temp;
        const bool saved = clip && clip->SaveImage((folder + "/" + family.file).c_str(), family.options, 0, nullptr,
                                                   0, image.data(), int(image.size()), family.x, family.y, temp);
        *message = clip && clip->mpErrorMessage ? clip->mpErrorMessage.load() : "";
        return saved;
    };
    std::string message;
    const std::string made = dir.File("made");
    {
        qemtest::SyncWatch watch(dir.Path());
        if (!save(made, &message) && !std::filesystem::exists(made)) {
            EXPECT_NE(message.find(made + "/"), std::string::npos) << message;
            EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
            return;
        }
        ASSERT_TRUE(std::filesystem::exists(FirstFile(made, family))) << message;
        EXPECT_TRUE(watch.FolderSynced(made)) << "the folder the still made was not synced";
        EXPECT_TRUE(watch.Unsynced().empty()) << ::testing::PrintToString(watch.Unsynced());
    }
    const std::string refused = dir.File("refused");
    {
        qemtest::EndFault fault(dir.Path(), "fsync()");
        EXPECT_FALSE(save(refused, &message));
        EXPECT_GT(fault.Failed(), 0);
    }
    // (faultfs refuses the still's own sync first.)
    for (const std::string& part : {refused, std::string("sync()"), std::string("Input/output error")})
        EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
}

INSTANTIATE_TEST_SUITE_P(Families, FailingDiskStills, ::testing::ValuesIn(kStills),
                         [](const ::testing::TestParamInfo<WriterFamily>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Sound on a failing disk: the disk refuses the reads of a place among a
// stream's sound packets (in the middle; over the last 0.3 s but its last
// packet, behind the last pictures; or from there to the file's end, where
// the stream says its length otherwise). The clip counts the samples a good disk's clip counts, every
// block of sound whose packets start on the place fails with the reason in
// the log, and every block clear of the packets the place touches (and of
// the two codec frames a decoder needs behind them to start afresh) reads
// as from a good disk; none is handed out otherwise, nor as silence.

namespace {

struct SoundUnderFault {
    const char* name;
    const char* file;
    const char* encode;  // ffmpeg's output options; null: a recording of the writer family named file
    bool pictures;       // made with pictures beside the sound
    bool endSaysCount;   // a place that reaches the file's end leaves the count known
};

void PrintTo(const SoundUnderFault& f, std::ostream* out)
{
    *out << f.name;
}

const SoundUnderFault kSoundUnderFaults[] = {
    // Program and elementary streams through the MPEG module: a program
    // stream's sound lasts as long as its pictures where its end cannot be
    // read, a layer 2 stream's length is its bit rate over its bytes.
    {"mpeg_ps", "in.mpg", "-c:v mpeg2video -c:a mp2 -b:a 384k", true, true},
    {"mpeg_es", "in.mp2", "-c:a mp2 -b:a 384k", false, true},
    // The product's own program stream: one group of pictures (the index
    // numbers the pictures behind a refused place by their time stamps),
    // the sound's time stamps rounded to the 90 kHz clock, its sound
    // shorter than its pictures.
    {"mpeg_ps_written", "mpeg_ps", nullptr, true, false},
    // Transport streams and MP4 through FFmpeg's demuxers.
    {"mpeg_ts", "in.ts", "-c:v mpeg2video -c:a mp2 -b:a 384k", true, false},
    {"mp4_h264_aac", "in.mp4", "-c:v libx264 -preset ultrafast -c:a aac -b:a 256k", true, false},
    {"mp4_aac", "in.mp4", "-c:a aac -b:a 256k", false, false},
};

class FailingDiskSound : public FailingDisk, public ::testing::WithParamInterface<SoundUnderFault> {};

// A sound packet as ffprobe places it: its first byte (a packet that a
// parser cut out of a larger one has that one's), where its bytes may end
// (a frame may run on into the next packet placed further on: the first
// byte of the one after that, or the file's end), and its samples in clip
// numbers.
struct SoundPacket {
    std::int64_t pos = 0, next = 0;
    std::int64_t first = 0, samples = 0;
};

std::vector<SoundPacket> SoundPackets(const std::string& path, double origin, std::int64_t size)
{
    const std::string out = qemtest::CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                   "packet=pts_time,duration_time,pos -of csv=p=0 '" + path + "' 2>&1");
    std::vector<SoundPacket> packets;
    std::int64_t pos = 0;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        double t = 0, d = 0;
        long long p = -1;
        const int fields = std::sscanf(out.substr(at, end - at).c_str(), "%lf,%lf,%lld", &t, &d, &p);
        at = end + 1;
        if (fields < 2)
            continue;
        if (fields == 3)
            pos = p;
        SoundPacket packet;
        packet.pos = pos;
        packet.first = std::llround((t - origin) * 48000);
        packet.samples = std::llround(d * 48000);
        packets.push_back(packet);
    }
    for (std::size_t k = 0; k < packets.size(); ++k) {
        packets[k].next = size;
        int further = 0;
        for (std::size_t j = k + 1; j < packets.size(); ++j)
            if (packets[j].pos > packets[j - 1].pos && packets[j].pos > packets[k].pos && ++further == 2) {
                packets[k].next = packets[j].pos;
                break;
            }
    }
    return packets;
}

// The clip's count and its blocks of kSamplesPerFrame sample frames, read
// in order on one clip as a player reads them (a block that failed is
// empty).
std::vector<std::string> SoundBlocks(const std::string& path, std::int64_t* count)
{
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "count=-1,audio=1", OpenAssumeComplete, &errors));
    std::vector<std::string> blocks;
    *count = clip ? std::int64_t(clip->mClipCount) : -1;
    if (!clip)
        return blocks;
    std::vector<char> buffer(std::size_t(kSamplesPerFrame) * 8 * 4 + 8192);
    for (std::int64_t at = 0; at + kSamplesPerFrame <= *count; at += kSamplesPerFrame) {
        int offset = 0, filled = 0;
        const bool read =
            clip->LoadAudioFrames(at, kSamplesPerFrame, buffer.data(), int(buffer.size()), &offset, &filled);
        blocks.push_back(read ? std::string(buffer.data() + offset, std::size_t(filled)) : std::string());
    }
    return blocks;
}

}  // namespace

TEST_P(FailingDiskSound, ARefusedPlaceFailsTheSoundOnItKeepsTheCountAndNoOtherBlock)
{
    const SoundUnderFault& family = GetParam();
    qemtest::TempDir dir;
    std::string path = dir.File(family.file);
    if (family.encode) {
        qemtest::CommandOutput(std::string("ffmpeg -v error -y ") +
                               (family.pictures ? "-f lavfi -i testsrc=size=320x240:rate=25 " : "") +
                               "-f lavfi -i anoisesrc=d=8:c=pink:r=48000:a=0.5:seed=7 -t 8 -ac 2 " + family.encode +
                               " '" + path + "' 2>&1");
    } else {
        const WriterFamily& writer = Family(family.file);
        ASSERT_EQ(Record(writer, dir.Path()).put, kFrames);
        path = dir.File(writer.file);
    }
    const std::int64_t size = FileSize(path);
    std::int64_t count = 0;
    const std::vector<std::string> good = SoundBlocks(path, &count);
    ASSERT_GE(count, (kFrames - 2) * kSamplesPerFrame) << "a good disk's count";
    for (std::size_t n = 0; n < good.size(); ++n)
        ASSERT_EQ(good[n].size(), std::size_t(kSamplesPerFrame) * 2 * 4) << "block " << n << " on a good disk";

    // Sample 0 of a program or transport stream is the one beside its first
    // picture; else the sound's first.
    const std::string starts = qemtest::CommandOutput("ffprobe -v error -show_entries stream=codec_type,start_time "
                                                      "-of csv=p=0 '" + path + "' 2>&1");
    const bool mpeg = path.find(".mpg") != std::string::npos || path.find(".ts") != std::string::npos;
    const std::size_t kind = starts.find(family.pictures && mpeg ? "video," : "audio,");
    ASSERT_NE(kind, std::string::npos) << starts;
    const double origin = std::atof(starts.c_str() + kind + 6);
    const std::vector<SoundPacket> packets = SoundPackets(path, origin, size);
    ASSERT_GT(packets.size(), std::size_t(16));

    const std::size_t middle = packets.size() / 2, tail = std::size_t(48000 * 3 / 10 / packets[middle].samples);
    const std::size_t last = packets.size() - 1;
    struct Place {
        const char* what;
        std::int64_t from, to;
    };
    std::vector<Place> places = {
        {"a place in the middle packet", qemos::UnitsDown(packets[middle].pos),
         qemos::UnitsUp(packets[middle].pos + 1)},
        {"the last 0.3 s but its last packet", qemos::UnitsDown(packets[last - tail].pos),
         qemos::UnitsDown(packets[last].pos)},
    };
    if (family.endSaysCount)
        places.push_back({"the last 0.3 s to the file's end", qemos::UnitsDown(packets[last - tail].pos), size});
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        ASSERT_LT(place.from, place.to);
        // The samples of the packets that start on the place (lost), and
        // those of every packet whose bytes reach it, with the two frames
        // behind them (they may fail).
        std::int64_t lostFrom = INT64_MAX, lostTo = INT64_MIN, touchedFrom = INT64_MAX, touchedTo = INT64_MIN;
        for (const SoundPacket& p : packets) {
            if (p.pos >= place.from && p.pos < place.to) {
                lostFrom = std::min(lostFrom, p.first);
                lostTo = std::max(lostTo, p.first + p.samples);
            }
            if (p.pos < place.to && p.next > place.from) {
                touchedFrom = std::min(touchedFrom, p.first);
                touchedTo = std::max(touchedTo, p.first + 3 * p.samples);
            }
        }
        ASSERT_LT(lostFrom, lostTo) << "no sound packet starts on the place";
        std::int64_t faulty = -1;
        std::vector<std::string> read;
        int refused = 0;
        log.Clear();
        {
            qemtest::DiskFault fault(dir.Path(), qemtest::DiskFault::Bad, false, place.from, place.to);
            read = SoundBlocks(path, &faulty);
            refused = fault.Failed();
        }
        EXPECT_GT(refused, 0) << "no read reached the place";
        EXPECT_EQ(faulty, count) << "the sample count of a clip on the failing disk";
        ASSERT_EQ(read.size(), good.size());
        for (std::size_t n = 0; n < read.size(); ++n) {
            const std::int64_t a = std::int64_t(n) * kSamplesPerFrame, b = a + kSamplesPerFrame;
            const bool lost = a < lostTo && b > lostFrom;
            const bool clear = b <= touchedFrom || a >= touchedTo;
            if (lost) {
                EXPECT_TRUE(read[n].empty()) << "block " << n << " holds samples of the refused place";
            } else if (clear || !read[n].empty()) {
                EXPECT_TRUE(read[n] == good[n]) << "block " << n << ": " << read[n].size() << " bytes, "
                                                << (read[n].empty() ? "failed" : "not as a good disk gives them");
            }
        }
        const std::vector<std::string> texts = log.OmekTexts(OmekLogError);
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("Input/output error") != std::string::npos;
        })) << "the log does not name the reason";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FailingDiskSound, ::testing::ValuesIn(kSoundUnderFaults),
                         [](const ::testing::TestParamInfo<SoundUnderFault>& info) { return info.param.name; });

// A D-10 recording that ended behind its header (its disk refused every
// write of its essence) and that nothing writes any more: ffmpeg's D-10
// file written to a pipe (its header names no duration) cut where its
// first element begins. Read as a user opens it, it is refused or holds
// nothing, by every reader the opening tries (the MXF reader's sound clip
// and the other MXF reader's took the header's default, an hour).
TEST_F(FailingDisk, ARecordingCutBehindItsHeaderHoldsNothing)
{
    qemtest::TempDir dir;
    const std::string piped = dir.File("piped.mxf");
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 1 "
                           "-c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
                           "-rc_init_occupancy 2000000 -flags +ildct+ilme -top 1 -c:a pcm_s16le -f mxf_d10 - > '" +
                           piped + "'");
    const std::string bytes = qemtest::ReadFile(piped);
    // The first element of the generic container (SMPTE ST 379-1: a key of
    // an item, 06 0E 2B 34 01 or 02 ... 0D 01 03 01; the labels of the
    // containers in the partition pack share the last four bytes).
    std::size_t at = 0;
    for (at = bytes.find("\x06\x0E\x2B\x34", 0, 4); at != std::string::npos && at + 12 <= bytes.size();
         at = bytes.find("\x06\x0E\x2B\x34", at + 1, 4))
        if ((bytes[at + 4] == 0x01 || bytes[at + 4] == 0x02) && bytes.compare(at + 8, 4, "\x0D\x01\x03\x01", 4) == 0)
            break;
    ASSERT_TRUE(at != std::string::npos && at + 12 <= bytes.size()) << "ffmpeg made no D-10 file";
    const std::string path = dir.File("cut.mxf");
    ASSERT_TRUE(qemtest::WriteFile(path, bytes.substr(0, at)));
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
    const qemtest::ShortLookInterval looks;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "count=-1", OpenAssumeComplete, &errors));
    EXPECT_TRUE(!clip || clip->mClipCount == 0) << (clip ? clip->mClipCount : 0.0) << " claimed";
}
