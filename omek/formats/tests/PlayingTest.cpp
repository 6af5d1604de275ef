// Every reader family played as its users play a clip: on one open clip, in
// order, from the middle on, backwards, by jumps of seven frames, at random
// and each frame twice, decoded and as stored, and its sound in the same
// orders. Every picture must be the one a fresh clip reads for that frame,
// and since a reader that is one frame late everywhere agrees with itself,
// the fresh read must be nearer to ffmpeg's decode of that frame than to
// its decode of the frames beside it. Every block of sound must be the one a
// fresh clip reads, and the sound read in order ffmpeg's decode of the same
// samples: exact for PCM, within 2 LSB of 16 bits for AAC and MPEG audio,
// with no offset. The files are made by ffmpeg, and by the product's own
// writers from ffmpeg's pictures and sound.
//
// A row that fails today for a fault mended in another branch names it, for
// its pictures or its sound: what those checks find is printed and the
// test is skipped; once they find nothing the mark must go.
//
// The files and ffmpeg's decode of them are made once for both tests of a
// row (each runs in a process of its own under CTest), in a folder beside
// this program; see SharedFixture.
#include "omek/container/OmekAvatar.h"
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/os/LocalPipe.h"
#include "platform/os/Process.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kFrames = 24;
constexpr int kSampleRate = 48000;
// Sound is read in blocks of a 25 Hz frame's samples.
constexpr int kBlock = kSampleRate / 25;
// Lossy sound (AAC, MPEG audio) may differ from ffmpeg's decode by this
// much in 32-bit samples: 2 LSB of 16 bits.
constexpr std::int64_t kLossyTolerance = 2 << 16;

enum class Sound { None, Pcm, Lossy };

// How the clip is reached: its file, a meta clip that plays it in two
// segments, the clip proxy (an avatar process reads it).
enum class Via { File, MetaClip, Proxy };

// The product's writer of a row: it is given ffmpeg's pictures (or its
// coded frames, put as they are) and sound.
struct Writer {
    const char* type;     // OmekIo::New; null: omek_clip_new by file name and options
    const char* options;  // CreateSequence
    const char* frames;   // ffmpeg's output options of the frames put: raw pixels or coded frames of one size
    bool coded;           // the frames are coded: put with the codec bypassed
};

// One row of the table: how its file is made and what it holds.
struct Row {
    const char* name;
    const char* file;     // in the row's folder; a sequence names its frames from 0 ("%04d")
    const char* size;     // the pictures' size, "WxH" (null: sound alone)
    const char* encode;   // ffmpeg's output options (null: recorded by the writer)
    int channels;         // sound channels of the file (0: none)
    Sound sound;
    const char* knownPictures;  // the fault the pictures fail for today, mended elsewhere; null: none
    const char* knownSound;     // the same for the sound
    const Writer* writer = nullptr;
    int rate = 25;        // pictures a second
    Via via = Via::File;
    const char* type = nullptr;  // the reader the proxy's avatar opens (null: the one the name gives)
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

bool IsSequence(const Row& row)
{
    return std::strchr(row.file, '%') != nullptr;
}

int Width(const Row& row)
{
    return std::atoi(row.size);
}

int Height(const Row& row)
{
    return std::atoi(std::strchr(row.size, 'x') + 1);
}

// The rows' length: kFrames pictures.
std::string Length(const Row& row)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(kFrames) / row.rate);
    return text;
}

std::int64_t SamplesMade(const Row& row)
{
    return std::int64_t(kFrames) * kSampleRate / row.rate;
}

// ffmpeg's sound source: a rising tone of its own on each channel, so that
// a block read from the wrong place or the wrong channel never matches.
std::string SoundSource(int channels)
{
    std::string expression;
    for (int k = 0; k < channels; ++k) {
        char one[96];
        std::snprintf(one, sizeof one, "%s(0.25+0.02*%d)*sin(2*PI*(220+110*%d+400*t)*t)", k ? "|" : "", k, k);
        expression += one;
    }
    return "-f lavfi -i 'aevalsrc=" + expression + ":s=48000'";
}

std::string PictureSource(const Row& row)
{
    return std::string("-f lavfi -i testsrc2=size=") + row.size + ":rate=" + std::to_string(row.rate);
}

// The row's file as ffmpeg makes it; "" or what went wrong.
std::string MakeWithFfmpeg(const Row& row, const std::string& path)
{
    std::string command = "ffmpeg -v error -y";
    const bool pictures = row.size != nullptr;
    if (pictures)
        command += " " + PictureSource(row);
    if (row.channels > 0)
        command += " " + SoundSource(row.channels);
    if (pictures)
        command += " -map 0:v";
    if (row.channels > 0)
        command += std::string(" -map ") + (pictures ? "1" : "0") + ":a";
    // Both streams end together: a picture count alone leaves ffmpeg's
    // MXF muxer cutting the file short where the sound source ends.
    command += " -t " + Length(row) + " " + row.encode + (IsSequence(row) ? " -start_number 0" : "") + " '" + path +
               "' 2>&1";
    const std::string out = qemtest::CommandOutput(command);
    return out.empty() ? out : command + ": " + out;
}

// A buffer whose start lies on a 4096-byte boundary, as the writers'
// unbuffered files take it.
class Aligned {
public:
    explicit Aligned(std::size_t size) : mBytes(size + 4096) {}
    char* Data() { return mBytes.data() + (4096 - reinterpret_cast<std::uintptr_t>(mBytes.data()) % 4096) % 4096; }
    int Size() const { return int(mBytes.size() - 4096); }

private:
    std::vector<char> mBytes;
};

// The row's file, recorded by the product's writer from ffmpeg's frames
// and sound; "" or what went wrong.
std::string MakeWithWriter(const Row& row, const std::string& path)
{
    const Writer& w = *row.writer;
    qemtest::TempDir scratch;
    const std::string framesFile = scratch.File("frames"), soundFile = scratch.File("sound");
    std::string out = qemtest::CommandOutput("ffmpeg -v error -y " + PictureSource(row) + " -t " + Length(row) + " " +
                                             w.frames + " '" + framesFile + "' 2>&1");
    if (!out.empty())
        return "ffmpeg: " + out;
    const std::string frames = qemtest::ReadFile(framesFile);
    if (frames.empty() || frames.size() % kFrames != 0)
        return "ffmpeg's frames are not of one size";
    const std::size_t frameBytes = frames.size() / kFrames;
    const int samples = kSampleRate / row.rate;
    const std::size_t soundBytes = std::size_t(samples) * row.channels * 4;
    std::string sound;
    if (row.channels > 0) {
        out = qemtest::CommandOutput("ffmpeg -v error -y " + SoundSource(row.channels) + " -t " + Length(row) +
                                     " -f s32le -c:a pcm_s32le '" + soundFile + "' 2>&1");
        sound = qemtest::ReadFile(soundFile);
        if (!out.empty() || sound.size() != soundBytes * kFrames)
            return "ffmpeg's sound: " + out;
    }
    std::unique_ptr<OmekIo> clip(w.type ? OmekIo::New(w.type) : omek_clip_new(path.c_str(), w.options));
    if (!clip || !clip->CreateSequence(path.c_str(), 0, -1, Width(row), Height(row), w.options))
        return "the writer does not record";
    clip->mVideo.mBypassCodec = w.coded;
    Aligned buffer(frameBytes);
    std::vector<int> block(soundBytes / 4);
    for (int n = 0; n < kFrames; ++n) {
        std::memcpy(buffer.Data(), frames.data() + n * frameBytes, frameBytes);
        clip->mOpenFrameId = n;
        clip->mTimeCode = 0x10000000 + n;
        if (!clip->PutFrame(buffer.Data(), buffer.Size(), 0, int(frameBytes)))
            return "frame " + std::to_string(n) + " is not put";
        if (row.channels > 0) {
            std::memcpy(block.data(), sound.data() + n * soundBytes, soundBytes);
            if (!clip->SaveAudioFrames(0, samples, row.channels, 0, block.data(), int(soundBytes)))
                return "the sound of frame " + std::to_string(n) + " is not put";
        }
    }
    if (!clip->EndWriting())
        return std::string("the recording does not end: ") + (clip->mpErrorMessage ? clip->mpErrorMessage.load() : "");
    return "";
}

// ---------------------------------------------------------------------------
// What ffmpeg decodes

// A picture's pixels on a grid, R, G and B of 16 bits: every step-th pixel
// of every step-th row, rows counted from the bottom (a reader may leave
// out lines at the top, as the VBI lines of 608-line D-10 are).
struct Sampled {
    int columns = 0, rows = 0;
    std::vector<std::uint16_t> rgb;  // row by row, bottom row first
};

int GridStep(int width)
{
    return std::max(1, width / 160);
}

// The grid of a picture of pixels of `components` samples, R, G and B
// first: the internal image (16-bit R, G, B, A) or ffmpeg's 8-bit RGB,
// taken to 16 bits.
template <class T>
Sampled Sample(const T* pixels, int components, int width, int height)
{
    Sampled s;
    const int step = GridStep(width);
    const int scale = sizeof(T) == 1 ? 257 : 1;
    for (int y = height - 1; y >= 0; y -= step, ++s.rows)
        for (int x = 0; x < width; x += step) {
            const T* px = pixels + (std::size_t(y) * width + x) * components;
            for (int c = 0; c < 3; ++c)
                s.rgb.push_back(std::uint16_t(px[c] * scale));
        }
    s.columns = (width + step - 1) / step;
    return s;
}

// The mean difference of the two grids' common rows; huge when they do not
// match in width.
double Distance(const Sampled& a, const Sampled& b)
{
    const std::size_t n = std::size_t(std::min(a.rows, b.rows)) * a.columns * 3;
    if (a.columns != b.columns || n == 0)
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(n);
}

struct Reference {
    std::vector<Sampled> pictures;
    std::vector<std::int32_t> sound;  // every stream's channels in turn, 32-bit
};

std::string Input(const Row& row, const std::string& path)
{
    return std::string(IsSequence(row) ? "-start_number 0 " : "") + "-i '" + path + "'";
}

// ffmpeg's decode of the file: every picture it decodes, once, and its
// sound from its first sample on.
Reference Decode(const Row& row, const std::string& path)
{
    Reference r;
    if (row.size) {
        int width = 0, height = 0;
        const std::string size = qemtest::CommandOutput("ffprobe -v error " + Input(row, path) +
                                                        " -select_streams v:0 -show_entries stream=width,height "
                                                        "-of csv=p=0 2>/dev/null");
        std::sscanf(size.c_str(), "%d,%d", &width, &height);
        // 8-bit RGB: ffmpeg converts into it fast, and its steps are far
        // finer than what one frame differs from the next by.
        const std::size_t bytes = std::size_t(std::max(0, width)) * std::max(0, height) * 3;
        const std::string command = "ffmpeg -v error " + Input(row, path) +
                                    " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
        std::FILE* pipe = bytes > 0 ? popen(command.c_str(), "r") : nullptr;
        if (pipe) {
            std::vector<std::uint8_t> frame(bytes);
            while (std::fread(frame.data(), 1, bytes, pipe) == bytes)
                r.pictures.push_back(Sample(frame.data(), 3, width, height));
            pclose(pipe);
        }
    }
    if (row.channels > 0) {
        // A transport stream lists its streams again under its program.
        const std::string listed = qemtest::CommandOutput(
            "ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 '" + path + "' 2>/dev/null");
        std::set<std::string> streams;
        std::istringstream lines(listed);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                streams.insert(line);
        std::string map = " -map 0:a:0";
        if (streams.size() > 1) {
            map = " -filter_complex '";
            for (std::size_t k = 0; k < streams.size(); ++k)
                map += "[0:a:" + std::to_string(k) + "]";
            map += "amerge=inputs=" + std::to_string(streams.size()) + "'";
        }
        const std::string bytes = qemtest::CommandOutput("ffmpeg -v error " + Input(row, path) + map +
                                                         " -f s32le -c:a pcm_s32le - 2>/dev/null");
        r.sound.resize(bytes.size() / 4);
        std::memcpy(r.sound.data(), bytes.data(), r.sound.size() * 4);
    }
    return r;
}

// ---------------------------------------------------------------------------
// The shared fixture

template <class T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
bool Take(const std::string& in, std::size_t& at, T* value)
{
    if (at + sizeof *value > in.size())
        return false;
    std::memcpy(value, in.data() + at, sizeof *value);
    at += sizeof *value;
    return true;
}

std::string Serialise(const Reference& r)
{
    std::string out;
    Put(out, std::uint32_t(r.pictures.size()));
    for (const Sampled& s : r.pictures) {
        Put(out, std::int32_t(s.columns));
        Put(out, std::int32_t(s.rows));
        out.append(reinterpret_cast<const char*>(s.rgb.data()), s.rgb.size() * 2);
    }
    Put(out, std::uint32_t(r.sound.size()));
    out.append(reinterpret_cast<const char*>(r.sound.data()), r.sound.size() * 4);
    return out;
}

bool Deserialise(const std::string& in, Reference* r)
{
    std::size_t at = 0;
    std::uint32_t count = 0;
    if (!Take(in, at, &count))
        return false;
    for (std::uint32_t k = 0; k < count; ++k) {
        Sampled s;
        std::int32_t columns = 0, rows = 0;
        if (!Take(in, at, &columns) || !Take(in, at, &rows) || columns < 0 || rows < 0)
            return false;
        s.columns = columns;
        s.rows = rows;
        const std::size_t bytes = std::size_t(columns) * rows * 6;
        if (at + bytes > in.size())
            return false;
        s.rgb.resize(bytes / 2);
        std::memcpy(s.rgb.data(), in.data() + at, bytes);
        at += bytes;
        r->pictures.push_back(std::move(s));
    }
    if (!Take(in, at, &count) || at + std::size_t(count) * 4 != in.size())
        return false;
    r->sound.resize(count);
    if (count > 0)
        std::memcpy(r->sound.data(), in.data() + at, std::size_t(count) * 4);
    return true;
}

std::uint64_t Fnv(const char* data, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return h;
}

std::string Hex(std::uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The row's file and ffmpeg's decode of it, made by the first of the row's
// tests that needs them and found by the other, in
// playing-fixtures/<row>-<key> beside this program, under a lock of the
// row. The key is what makes the file: the row's commands and ffmpeg's
// version, and for a writer's row this program's build, so that a writer
// changed records anew. A row's folders of other keys are removed.
class SharedFixture {
public:
    explicit SharedFixture(const Row& row)
    {
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        namespace fs = std::filesystem;
        const fs::path base = fs::path(n > 0 ? std::string(self, std::size_t(n)) : std::string("./x")).parent_path() /
                              "playing-fixtures";
        std::error_code error;
        fs::create_directories(base, error);
        std::string key = qemtest::CommandOutput("ffmpeg -version 2>/dev/null | head -1");
        for (const char* part : {row.file, row.size, row.encode})
            key += std::string("|") + (part ? part : "");
        key += "|" + std::to_string(row.channels) + "|" + std::to_string(row.rate);
        if (row.writer) {
            key += std::string("|") + (row.writer->type ? row.writer->type : "") + "|" + row.writer->options + "|" +
                   row.writer->frames;
            struct stat st {};
            if (n > 0 && ::stat(self, &st) == 0)
                key += "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
        }
        const std::string name = std::string(row.name) + "-" + Hex(Fnv(key.data(), key.size()));
        mFolder = (base / name).string();
        mPath = mFolder + "/" + row.file;

        const int lock = ::open((base / (std::string(row.name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            mProblem = "the fixture's lock is not taken";
            if (lock >= 0)
                ::close(lock);
            return;
        }
        const std::string done = mFolder + "/reference";
        if (!fs::exists(done)) {
            for (const fs::directory_entry& e : fs::directory_iterator(base, error))
                if (e.is_directory() && e.path().filename().string().rfind(std::string(row.name) + "-", 0) == 0)
                    fs::remove_all(e.path(), error);
            fs::create_directories(mFolder, error);
            mProblem = row.writer ? MakeWithWriter(row, mPath) : MakeWithFfmpeg(row, mPath);
            if (mProblem.empty() && !qemtest::WriteFile(done + ".part", Serialise(Decode(row, mPath))))
                mProblem = "ffmpeg's decode is not stored";
            if (mProblem.empty())
                fs::rename(done + ".part", done, error);
        }
        if (mProblem.empty() && !Deserialise(qemtest::ReadFile(done), &mReference))
            mProblem = "ffmpeg's decode is not read back";
        if (mProblem.empty() && row.via == Via::MetaClip) {
            // A clip list of the file's two halves, pictures and sound,
            // written under the row's lock and put in place whole: the
            // row's other test may be reading it (a list rewritten in place
            // was once read empty, and every frame of an order refused).
            const std::string list = mFolder + "/" + row.name + ".zolt";
            const std::string member = std::string("\"./") + row.file + "\"";
            const int half = kFrames / 2;
            const std::int64_t samples = SamplesMade(row) / 2;
            std::string text = "## Omek Meta Clip ##\n" + member + ",count=" + std::to_string(half) + "\n" + member +
                               ",start=" + std::to_string(half) + ",count=" + std::to_string(half) + "\n";
            if (row.channels > 0)
                text += member + ",audio=1,count=" + std::to_string(samples) + "\n" + member + ",audio=1,start=" +
                        std::to_string(samples) + ",count=" + std::to_string(samples) + "\n";
            bool written = qemtest::WriteFile(list + ".part", text);
            if (written) {
                fs::rename(list + ".part", list, error);
                written = !error;
            }
            if (!written)
                mProblem = "the clip list is not written";
            mPath = list;
        }
        ::close(lock);
    }

    const std::string& Problem() const { return mProblem; }
    const std::string& Path() const { return mPath; }
    const Reference& Ref() const { return mReference; }

private:
    std::string mFolder, mPath, mProblem;
    Reference mReference;
};

// ---------------------------------------------------------------------------
// What the product reads

std::uint64_t Hash(const char* data, std::size_t size)
{
    return std::hash<std::string_view>()(std::string_view(data, size));
}

// One read: whether it succeeded, and the size and hash of what it gave.
struct Read {
    bool ok = false;
    long long size = 0;
    std::uint64_t hash = 0;
    bool operator==(const Read& o) const { return ok == o.ok && (!ok || (size == o.size && hash == o.hash)); }
    bool operator!=(const Read& o) const { return !(*this == o); }
};

std::string Text(const Read& r)
{
    if (!r.ok)
        return "refused";
    std::ostringstream out;
    out << r.size << " bytes #" << std::hex << (r.hash & 0xffffff);
    return out.str();
}

// A clip as a user opens the file: its pictures, or (sound) its sound.
class Player {
public:
    Player(const Row& row, const std::string& path, bool sound)
    {
        OmekErrorList errors;
        std::string options = "count=" + std::string(IsSequence(row) ? std::to_string(kFrames) : "-1");
        if (sound)
            options += ",audio=1";
        if (row.via == Via::Proxy) {
            if (row.type)
                options = std::string("type=") + row.type + "," + options;
            mClip.reset(new OmekAvatar(OmekAvatar::Default, 0));
            if (!mClip->OpenSequenceEx(path.c_str(), 0, -1, options.c_str(), false))
                mClip.reset();
            return;
        }
        mClip.reset(OmekIo::AutoOpen(path.c_str(), options.c_str(), OpenAssumeComplete, &errors));
    }

    OmekIo* Clip() { return mClip.get(); }

    // Frame n, decoded or as stored; the picture's bytes in *bytes.
    Read Picture(int n, bool decoded, std::string* bytes = nullptr)
    {
        Read r;
        if (!mClip)
            return r;
        mClip->mVideo.mBypassCodec = !decoded;
        // Room for the picture, a coded frame larger than it and the
        // headers in front.
        char* buffer = Buffer(std::size_t(std::max(0, mClip->mDataSize)) * 3 / 2 + (2 << 20));
        int ho = 0, hs = 0, d = 0, ds = 0;
        if (!mClip->OpenFrame(n) || !mClip->GetFrame(buffer, int(mSize), &ho, &hs, &d, &ds) || ds <= 0)
            return r;
        r.ok = true;
        r.size = ds;
        r.hash = Hash(buffer + d, std::size_t(ds));
        if (bytes)
            bytes->assign(buffer + d, std::size_t(ds));
        return r;
    }

    // Block n of the sound: kBlock sample frames from n * kBlock on.
    Read Sound(int n, std::vector<std::int32_t>* samples = nullptr)
    {
        Read r;
        if (!mClip || !mClip->HasAudio())
            return r;
        const int channels = std::max(1, mClip->mAudio.mChannels);
        char* buffer = Buffer(std::size_t(kBlock) * channels * 4 + 65536);
        int offset = 0, filled = 0;
        if (!mClip->LoadAudioFrames(std::int64_t(n) * kBlock, kBlock, buffer, int(mSize), &offset, &filled) ||
            filled <= 0)
            return r;
        r.ok = true;
        r.size = filled;
        r.hash = Hash(buffer + offset, std::size_t(filled));
        if (samples) {
            samples->resize(std::size_t(filled) / 4);
            std::memcpy(samples->data(), buffer + offset, samples->size() * 4);
        }
        return r;
    }

private:
    // A buffer of at least size bytes, kept for the next read; its bytes
    // are not cleared (a read hands out only what it filled).
    char* Buffer(std::size_t size)
    {
        if (mSize < size) {
            mBuffer.reset(new char[size]);
            mSize = size;
        }
        return mBuffer.get();
    }

    std::unique_ptr<OmekIo> mClip;
    std::unique_ptr<char[]> mBuffer;
    std::size_t mSize = 0;
};

// ---------------------------------------------------------------------------
// The orders a user plays a clip in

struct Order {
    const char* name;
    std::vector<int> frames;
};

std::vector<Order> Orders(int frames)
{
    std::vector<Order> orders;
    Order inOrder{"in order", {}};
    for (int n = 0; n < frames; ++n)
        inOrder.frames.push_back(n);
    orders.push_back(inOrder);
    Order middle{"from the middle", {}};
    for (int n = frames / 2; n < frames; ++n)
        middle.frames.push_back(n);
    for (int n = 0; n < frames / 2; ++n)
        middle.frames.push_back(n);
    orders.push_back(middle);
    Order backwards{"backwards", {}};
    for (int n = frames - 1; n >= 0; --n)
        backwards.frames.push_back(n);
    orders.push_back(backwards);
    Order jumps{"by jumps of 7", {}};
    for (int start = 0; start < 7; ++start)
        for (int n = start; n < frames; n += 7)
            jumps.frames.push_back(n);
    orders.push_back(jumps);
    Order random{"at random", inOrder.frames};
    std::shuffle(random.frames.begin(), random.frames.end(), std::mt19937(2111));
    orders.push_back(random);
    Order twice{"each frame twice", {}};
    for (int n = 0; n < frames; ++n)
        twice.frames.insert(twice.frames.end(), {n, n});
    orders.push_back(twice);
    return orders;
}

// What a row's checks find: the first few of each kind, and how many.
class Findings {
public:
    void Add(const std::string& what, const std::string& detail)
    {
        int& seen = mSeen[what];
        if (++seen <= 3)
            mLines.push_back(what + ": " + detail);
        else if (seen == 4)
            mLines.push_back(what + ": ...");
        ++mCount;
    }
    int Count() const { return mCount; }
    std::string Text() const
    {
        std::string out;
        for (const std::string& line : mLines)
            out += "  " + line + "\n";
        return out;
    }

private:
    std::vector<std::string> mLines;
    std::map<std::string, int> mSeen;
    int mCount = 0;
};

// ---------------------------------------------------------------------------
// The table

// The product's writers.
const Writer kOp1aImx{"op1aimxfreemxf", "pixel=122,fps=25,channels=4,bits=24", "-f rawvideo -pix_fmt uyvy422", false};
const Writer kXdcamHd{"xdcamhdmxftk", "pixel=126,fps=25,fields=2,channels=2,bits=24",
                      "-vf setfield=tff -f rawvideo -pix_fmt uyvy422", false};
const Writer kXavc{"xavcfreemxf", "pixel=192,fps=50,fields=1,channels=2,bits=24", "-f rawvideo -c:v v210", false};
const Writer kKitOpAtom{"opencubemxftk", "pixel=106,fps=25,essence=1",
                        "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f rawvideo", true};
const Writer kGxfDv{"gxf", "pixel=133,fps=25,channels=2,bits=24", "-c:v dvvideo -pix_fmt yuv420p -f rawvideo", true};
const Writer kMpegPs{nullptr, "essence=3,pixel=3,fps=25,mpegvc_type=2,channels=2,mpegac_type=2",
                     "-f rawvideo -pix_fmt uyvy422", false};

// A D-10 (IMX 50) stream as ffmpeg makes it: intra, 4:2:2, 608 lines of
// which the first 32 are VBI lines, low_delay set.
#define IMX50                                                                                                         \
    "-vf setfield=tff -c:v mpeg2video -g 1 -bf 0 -flags +ildct+ilme+low_delay -pix_fmt yuv422p -intra_vlc 1 "        \
    "-non_linear_quant 1 -dc 10 -qmin 1 -qmax 3 -lmin QP2LAMBDA -rc_max_vbv_use 1 -rc_min_vbv_use 1 -b:v 50M "      \
    "-minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -rc_buf_aggressivity 0.25 -ps 1 -top 1"

const Row kRows[] = {
    // MXF made by ffmpeg.
    {"mxf_op1a_d10", "in.mxf", "720x608", IMX50 " -c:a pcm_s16le -f mxf_d10", 4, Sound::Pcm, nullptr, nullptr},
    {"mxf_opatom_d10", "in.mxf", "720x608", IMX50 " -f mxf_opatom", 0, Sound::None, nullptr, nullptr},
    {"mxf_xdcam_hd", "in.mxf", "1920x1080",
     "-vf setfield=tff -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 50M -minrate 50M -maxrate 50M -bufsize 3835k "
     "-flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf",
     2, Sound::Pcm, nullptr, nullptr},
    {"mxf_dnxhd", "in.mxf", "1920x1080", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -c:a pcm_s24le -f mxf", 2, Sound::Pcm,
     nullptr, nullptr},
    {"mxf_opatom_dnxhd", "in.mxf", "1920x1080", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom", 0, Sound::None,
     nullptr, nullptr},
    {"mxf_dv", "in.mxf", "720x576", "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf", 2, Sound::Pcm, nullptr,
     nullptr},
    {"mxf_opatom_dv", "in.mxf", "720x576", "-c:v dvvideo -pix_fmt yuv420p -f mxf_opatom", 0, Sound::None, nullptr,
     nullptr},
    {"mxf_avc_intra", "in.mxf", "1280x720", "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf",
     0, Sound::None, nullptr, nullptr, nullptr, 50},
    {"mxf_opatom_avc_intra", "in.mxf", "1280x720",
     "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf_opatom", 0, Sound::None, nullptr,
     nullptr, nullptr, 50},
    {"mxf_jpeg2000", "in.mxf", "640x360", "-c:v libopenjpeg -format j2k -pix_fmt yuv422p -f mxf", 0, Sound::None,
     nullptr, nullptr},
    // MOV and MP4.
    {"mov_mpeg2_intra", "in.mov", "352x288", "-c:v mpeg2video -g 1 -q:v 2 -f mov", 0, Sound::None, nullptr, nullptr},
    {"mov_mpeg2_long_gop", "in.mov", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -f mov", 0, Sound::None,
     nullptr, nullptr},
    {"mov_prores", "in.mov", "352x288", "-c:v prores_ks -profile:v 2 -f mov", 0, Sound::None, nullptr, nullptr},
    {"mov_dnxhd", "in.mov", "1920x1080", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mov", 0, Sound::None, nullptr,
     nullptr},
    {"mov_h264", "in.mov", "352x288", "-c:v libx264 -pix_fmt yuv420p -g 12 -c:a pcm_s16le -f mov", 2, Sound::Pcm,
     nullptr, nullptr},
    {"mp4_h264_aac", "in.mp4", "352x288", "-c:v libx264 -pix_fmt yuv420p -g 12 -c:a aac -b:a 192k -f mp4", 2,
     Sound::Lossy, nullptr, nullptr},
    {"m4a_aac", "in.m4a", nullptr, "-c:a aac -b:a 192k -f ipod", 2, Sound::Lossy, nullptr, nullptr},
    // MPEG streams.
    {"mpeg_ps", "in.mpg", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -c:a mp2 -b:a 256k -f vob", 2,
     Sound::Lossy, nullptr, nullptr},
    {"mpeg_ts", "in.ts", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -c:a mp2 -b:a 256k -f mpegts", 2,
     Sound::Lossy, nullptr, nullptr},
    {"mpeg_es", "in.m2v", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -f mpeg2video", 0, Sound::None, nullptr,
     nullptr},
    // GXF.
    {"gxf_imx", "in.gxf", "720x608", IMX50 " -f gxf", 0, Sound::None, nullptr, nullptr},
    {"gxf_long_gop", "in.gxf", "720x576", "-c:v mpeg2video -g 12 -bf 2 -b:v 8M -c:a pcm_s16le -ac 1 -f gxf", 1,
     Sound::Pcm, nullptr, nullptr},
    // DV, WAVE, the stills' sequences.
    {"dv", "in.dv", "720x576", "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv", 2, Sound::Pcm, nullptr, nullptr},
    {"wave", "in.wav", nullptr, "-c:a pcm_s24le -f wav", 2, Sound::Pcm, nullptr, nullptr},
    {"dpx_sequence", "in%04d.dpx", "256x128", "-c:v dpx -pix_fmt rgb48le -f image2", 0, Sound::None, nullptr, nullptr},
    {"tiff_sequence", "in%04d.tif", "256x128", "-c:v tiff -pix_fmt rgb24 -f image2", 0, Sound::None, nullptr, nullptr},
    {"png_sequence", "in%04d.png", "256x128", "-c:v png -pix_fmt rgb24 -f image2", 0, Sound::None, nullptr, nullptr},
    // Through a meta clip (two segments of the file) and the clip proxy.
    {"metaclip_mxf_long_gop", "in.mxf", "720x576", "-c:v mpeg2video -g 12 -bf 2 -b:v 8M -c:a pcm_s24le -f mxf", 2,
     Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::MetaClip},
    {"proxy_mxf_long_gop", "in.mxf", "720x576", "-c:v mpeg2video -g 12 -bf 2 -b:v 8M -c:a pcm_s24le -f mxf", 2,
     Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::Proxy, "freemxf"},
    // The product's own writers, given ffmpeg's pictures and sound.
    {"writer_mxf_op1a_imx", "rec.mxf", "720x576", nullptr, 4, Sound::Pcm, nullptr, nullptr, &kOp1aImx},
    {"writer_mxf_xdcam_hd", "rec.mxf", "1920x1080", nullptr, 2, Sound::Pcm, nullptr, nullptr, &kXdcamHd},
    {"writer_mxf_xavc", "rec.mxf", "1280x720", nullptr, 2, Sound::Pcm, nullptr, nullptr, &kXavc, 50},
    {"writer_mxf_opatom_dnxhd", "rec.mxf", "1920x1080", nullptr, 0, Sound::None, nullptr, nullptr, &kKitOpAtom},
    {"writer_gxf_dv", "rec.gxf", "720x576", nullptr, 2, Sound::Pcm, nullptr, nullptr, &kGxfDv},
    {"writer_mpeg_ps", "rec.mpg", "720x576", nullptr, 2, Sound::Lossy, nullptr, nullptr, &kMpegPs},
};

std::vector<Row> RowsWith(bool sound)
{
    std::vector<Row> rows;
    for (const Row& row : kRows)
        if (sound ? row.channels > 0 : row.size != nullptr)
            rows.push_back(row);
    return rows;
}

class Playing : public ::testing::TestWithParam<Row> {
protected:
    Playing()
    {
        OmekFormats::RegisterAll();
        if (GetParam().via == Via::Proxy)
            StartAvatar();
    }
    ~Playing() override
    {
        if (mAvatar > 0)
            qemos::TerminateProcess(mAvatar, 2000);
        OmekConfigResetSettings();
    }

    // The avatar process the proxy reaches, on its private local pipe in a
    // folder of this test.
    void StartAvatar()
    {
        mRuntime.reset(new qemtest::ScopedEnv("XDG_RUNTIME_DIR", mPipes.Path()));
        OmekAvatar::SetAvatarProgram(QEM_TEST_AVATAR);
        const std::string name = "omekAvatar1";
        if (qemos::SpawnProcessWithEnv(QEM_TEST_AVATAR, {QEM_TEST_AVATAR, "--pipe", name}, {}, mAvatar) != 0)
            mAvatar = -1;
        EXPECT_TRUE(mAvatar > 0 && qemtest::WaitUntil([&] { return qemos::PipeIsPrivate("//./pipe/" + name); },
                                                       qemtest::Stretched(std::chrono::seconds(10))))
            << "the avatar process does not serve its pipe";
    }

    // The row's shared fixture; the avatar process of a proxy row started.
    void SetUp() override
    {
        ASSERT_FALSE(HasFailure());
        mFixture.reset(new SharedFixture(GetParam()));
        ASSERT_EQ(mFixture->Problem(), "");
    }

    // A row marked known prints what it found and is skipped; once it
    // finds nothing the mark must go. Any other row fails on a finding.
    void Judge(const Findings& findings, const char* known, const char* side)
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
        std::printf("%s, %s: %.1f s, %d findings\n", GetParam().name, side, seconds, findings.Count());
        if (known) {
            if (findings.Count() == 0) {
                ADD_FAILURE() << "marked known (" << known << ") but plays: remove the mark";
                return;
            }
            std::printf("%s", findings.Text().c_str());
            GTEST_SKIP() << "known: " << known;
        }
        EXPECT_EQ(findings.Count(), 0) << findings.Text();
    }

    QemLog::Capture mLog;
    const std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    qemtest::TempDir mPipes;
    std::unique_ptr<qemtest::ScopedEnv> mRuntime;
    int mAvatar = -1;
    std::unique_ptr<SharedFixture> mFixture;
};

// A meta clip ramps the volume at both ends of each of its sound segments
// (over 240 samples at its default radius): there its sound is not the
// member's.
bool InRamp(const Row& row, std::size_t sample)
{
    if (row.via != Via::MetaClip)
        return false;
    const std::int64_t half = SamplesMade(row) / 2, radius = 240;
    const std::int64_t inSegment = std::int64_t(sample) % half;
    return inSegment < radius || inSegment >= half - radius;
}

// An MPEG program or transport stream's sound is read from the sample its
// time stamps place beside the first picture: the samples before it (an MP2
// coder's delay, 481 samples for ffmpeg's) are not the clip's. ffmpeg's
// decode starts at the first sound sample, so the samples between the two
// starts are left out of it before the two are compared.
std::int64_t SoundBeforeFirstPicture(const Row& row, const std::string& path)
{
    const std::string file(row.file);
    const auto endsWith = [&file](const char* tail) {
        const std::size_t n = std::strlen(tail);
        return file.size() >= n && file.compare(file.size() - n, n, tail) == 0;
    };
    if (!endsWith(".mpg") && !endsWith(".ts"))
        return 0;
    const std::string listed = qemtest::CommandOutput(
        "ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 '" + path + "' 2>/dev/null");
    double video = -1, audio = -1;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const std::string kind = line.substr(0, comma);
        const double at = std::atof(line.c_str() + comma + 1);
        if (kind == "video" && video < 0)
            video = at;
        else if (kind == "audio" && audio < 0)
            audio = at;
    }
    if (video < 0 || audio < 0 || video <= audio)
        return 0;
    return std::llround((video - audio) * kSampleRate);
}

using PlayingPictures = Playing;
using PlayingSound = Playing;

}  // namespace

TEST_P(PlayingPictures, EveryOrderGivesTheFreshReadOfEachFrame)
{
    const Row& row = GetParam();
    const std::string& path = mFixture->Path();
    const std::vector<Sampled>& ffmpeg = mFixture->Ref().pictures;
    const int frames = int(ffmpeg.size());
    ASSERT_GT(frames, 2) << "ffmpeg decodes no pictures";
    Findings findings;
    {
        Player first(row, path, false);
        ASSERT_TRUE(first.Clip()) << "the file is not opened";
        if (first.Clip()->mClipCount != frames)
            findings.Add("frame count", std::to_string(first.Clip()->mClipCount) + ", ffmpeg decodes " +
                                            std::to_string(frames));
    }
    // Fresh reads, each frame on a clip of its own: decoded, then as stored.
    std::vector<Read> freshDecoded, freshStored;
    std::vector<std::uint16_t> image;
    for (int n = 0; n < frames; ++n) {
        Player fresh(row, path, false);
        std::string bytes;
        freshDecoded.push_back(fresh.Picture(n, true, &bytes));
        freshStored.push_back(fresh.Picture(n, false));
        if (!freshDecoded.back().ok) {
            findings.Add("fresh read", "frame " + std::to_string(n) + " refused");
            continue;
        }
        OmekIo* clip = fresh.Clip();
        image.resize(std::size_t(clip->mX) * clip->mY * 4);
        if (!clip->ImportImage(reinterpret_cast<char*>(image.data()), bytes.data(), int(bytes.size()))) {
            findings.Add("fresh read", "frame " + std::to_string(n) + " does not convert");
            continue;
        }
        const Sampled ours = Sample(image.data(), 4, clip->mX, clip->mY);
        const double own = Distance(ours, ffmpeg[std::size_t(n)]);
        for (int other : {n - 1, n + 1}) {
            if (other < 0 || other >= frames)
                continue;
            const double beside = Distance(ours, ffmpeg[std::size_t(other)]);
            if (beside <= own) {
                char text[160];
                std::snprintf(text, sizeof text, "frame %d is nearer ffmpeg's frame %d (%.0f) than its own (%.0f)", n,
                              other, beside, own);
                findings.Add("fresh picture", text);
            }
        }
    }
    for (const Order& order : Orders(frames)) {
        Player decoded(row, path, false), stored(row, path, false);
        for (int n : order.frames) {
            const Read d = decoded.Picture(n, true);
            const Read& fd = freshDecoded[std::size_t(n)];
            if (d != fd)
                findings.Add(std::string(order.name) + ", decoded",
                             "frame " + std::to_string(n) + ": " + Text(d) + ", fresh " + Text(fd));
            const Read s = stored.Picture(n, false);
            const Read& fs = freshStored[std::size_t(n)];
            if (s != fs)
                findings.Add(std::string(order.name) + ", stored",
                             "frame " + std::to_string(n) + ": " + Text(s) + ", fresh " + Text(fs));
        }
    }
    Judge(findings, row.knownPictures, "pictures");
}

TEST_P(PlayingSound, EveryOrderGivesTheFreshReadOfEachBlockAndInOrderFfmpegs)
{
    const Row& row = GetParam();
    const std::string& path = mFixture->Path();
    Findings findings;
    Player first(row, path, true);
    ASSERT_TRUE(first.Clip() && first.Clip()->HasAudio()) << "the sound is not opened";
    const int channels = first.Clip()->mAudio.mChannels;
    ASSERT_EQ(channels, row.channels);
    const std::vector<std::int32_t>& decoded = mFixture->Ref().sound;
    const std::size_t lead = std::size_t(SoundBeforeFirstPicture(row, path)) * std::size_t(channels);
    ASSERT_LT(lead, decoded.size());
    const std::vector<std::int32_t> ffmpeg(decoded.begin() + std::ptrdiff_t(lead), decoded.end());
    const std::int64_t samples = std::int64_t(ffmpeg.size()) / channels;
    const std::int64_t ours = first.Clip()->mAudio.mTotalFrames;
    // The sound the file was made with, or what ffmpeg decodes of it: a
    // lossy coder's last packet is decoded whole, a GXF file's last sound
    // packet is filled up.
    if (ours != SamplesMade(row) && ours != samples)
        findings.Add("sample count", std::to_string(ours) + ", ffmpeg decodes " + std::to_string(samples));
    const int blocks = int(std::min(samples, ours) / kBlock);
    ASSERT_GT(blocks, 2);
    std::vector<Read> fresh;
    for (int n = 0; n < blocks; ++n)
        fresh.push_back(Player(row, path, true).Sound(n));
    const std::int64_t tolerance = row.sound == Sound::Pcm ? 0 : kLossyTolerance;
    for (const Order& order : Orders(blocks)) {
        Player player(row, path, true);
        const bool inOrder = order.frames[0] == 0 && order.frames[1] == 1;
        for (int n : order.frames) {
            std::vector<std::int32_t> got;
            const Read r = player.Sound(n, &got);
            if (r != fresh[std::size_t(n)])
                findings.Add(std::string(order.name) + ", sound",
                             "block " + std::to_string(n) + ": " + Text(r) + ", fresh " + Text(fresh[std::size_t(n)]));
            if (!inOrder || !r.ok)
                continue;
            std::int64_t worst = 0;
            std::size_t at = 0;
            const std::size_t start = std::size_t(n) * kBlock * channels;
            for (std::size_t i = 0; i < got.size() && start + i < ffmpeg.size(); ++i) {
                if (InRamp(row, (start + i) / channels))
                    continue;
                const std::int64_t diff = std::abs(std::int64_t(got[i]) - std::int64_t(ffmpeg[start + i]));
                if (diff > worst) {
                    worst = diff;
                    at = i;
                }
            }
            if (worst > tolerance) {
                char text[160];
                std::snprintf(text, sizeof text, "block %d differs from ffmpeg's by %lld LSB of 16 bits (sample %lld)", n,
                              static_cast<long long>(worst >> 16), static_cast<long long>((start + at) / channels));
                findings.Add("sound against ffmpeg", text);
            }
        }
    }
    Judge(findings, row.knownSound, "sound");
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayingPictures, ::testing::ValuesIn(RowsWith(false)),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rows, PlayingSound, ::testing::ValuesIn(RowsWith(true)),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
