// The machinery of the playing tables: a row's file made once for the
// tests of the row (by ffmpeg, by the product's writer from ffmpeg's
// pictures and sound, or by a maker of the row's own), ffmpeg's decode of
// it, the clip a user opens, the orders users play a clip in and what the
// checks find. PlayingTest.cpp and OtherWritersTest.cpp play their tables
// with it.
#pragma once

#include "omek/container/OmekAvatar.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "testing/common/TestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace playing {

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
    // A maker of the file of its own ("" or what went wrong), in place of
    // ffmpeg's encode and the writer: encode then describes what it makes.
    std::string (*make)(const Row& row, const std::string& path) = nullptr;
    // The files beside the row's file whose decode by ffmpeg is that of
    // the row's pictures and of its sound (null: the row's file), where
    // ffmpeg cannot read the row's file itself (a bundle's version file).
    const char* picturesOf = nullptr;
    const char* soundOf = nullptr;
    // Samples at the front of ffmpeg's decode that are not the clip's: an
    // encoder's priming that no edit trims and that the file's times place
    // before the first picture (ffmpeg's AAC in a fragmented MP4).
    int soundLead = 0;
};

// The file ffmpeg decodes for the row's pictures or sound.
inline std::string ReferenceFile(const Row& row, const std::string& path, bool sound)
{
    const char* of = sound ? row.soundOf : row.picturesOf;
    if (!of)
        return path;
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + of;
}

inline void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

inline bool IsSequence(const Row& row)
{
    return std::strchr(row.file, '%') != nullptr;
}

inline int Width(const Row& row)
{
    return std::atoi(row.size);
}

inline int Height(const Row& row)
{
    return std::atoi(std::strchr(row.size, 'x') + 1);
}

// The rows' length: kFrames pictures.
inline std::string Length(const Row& row)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(kFrames) / row.rate);
    return text;
}

inline std::int64_t SamplesMade(const Row& row)
{
    return std::int64_t(kFrames) * kSampleRate / row.rate;
}

// ffmpeg's sound source: a rising tone of its own on each channel, so that
// a block read from the wrong place or the wrong channel never matches.
inline std::string SoundSource(int channels)
{
    std::string expression;
    for (int k = 0; k < channels; ++k) {
        char one[96];
        std::snprintf(one, sizeof one, "%s(0.25+0.02*%d)*sin(2*PI*(220+110*%d+400*t)*t)", k ? "|" : "", k, k);
        expression += one;
    }
    return "-f lavfi -i 'aevalsrc=" + expression + ":s=48000'";
}

inline std::string PictureSource(const Row& row)
{
    return std::string("-f lavfi -i testsrc2=size=") + row.size + ":rate=" + std::to_string(row.rate);
}

// The row's file as ffmpeg makes it; "" or what went wrong.
inline std::string MakeWithFfmpeg(const Row& row, const std::string& path)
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
inline std::string MakeWithWriter(const Row& row, const std::string& path)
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

inline int GridStep(int width)
{
    return std::max(1, width / 160);
}

// The grid of a picture of pixels of `components` samples, R, G and B
// first: the internal image (16-bit R, G, B, A) or ffmpeg's 8-bit RGB,
// taken to 16 bits.
template <class T>
inline Sampled Sample(const T* pixels, int components, int width, int height)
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
inline double Distance(const Sampled& a, const Sampled& b)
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

inline std::string Input(const Row& row, const std::string& path)
{
    return std::string(IsSequence(row) ? "-start_number 0 " : "") + "-i '" + path + "'";
}

// ffmpeg's decode of the file: every picture it decodes, once, and its
// sound from its first sample on.
inline Reference Decode(const Row& row, const std::string& file)
{
    Reference r;
    if (row.size) {
        const std::string path = ReferenceFile(row, file, false);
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
        const std::string path = ReferenceFile(row, file, true);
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
inline void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
inline bool Take(const std::string& in, std::size_t& at, T* value)
{
    if (at + sizeof *value > in.size())
        return false;
    std::memcpy(value, in.data() + at, sizeof *value);
    at += sizeof *value;
    return true;
}

inline std::string Serialise(const Reference& r)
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

inline bool Deserialise(const std::string& in, Reference* r)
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

inline std::uint64_t Fnv(const char* data, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return h;
}

inline std::string Hex(std::uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The row's file and ffmpeg's decode of it, made by the first of the row's
// tests that needs them and found by the other, in
// playing-fixtures/<row>-<key> beside this program, under a lock of the
// row. The key is what makes the file: the row's commands and ffmpeg's
// version, and for a writer's row (or one whose file a maker of its own
// makes) this program's build, so that a writer changed records anew. A
// row's folders of other keys are removed.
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
        if (row.writer)
            key += std::string("|") + (row.writer->type ? row.writer->type : "") + "|" + row.writer->options + "|" +
                   row.writer->frames;
        if (row.writer || row.make) {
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
            mProblem = row.make ? row.make(row, mPath) : row.writer ? MakeWithWriter(row, mPath) : MakeWithFfmpeg(row, mPath);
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

inline std::uint64_t Hash(const char* data, std::size_t size)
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

inline std::string Text(const Read& r)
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

inline std::vector<Order> Orders(int frames)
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

// A meta clip ramps the volume at both ends of each of its sound segments
// (over 240 samples at its default radius): there its sound is not the
// member's.
inline bool InRamp(const Row& row, std::size_t sample)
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
inline std::int64_t SoundBeforeFirstPicture(const Row& row, const std::string& path)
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

}  // namespace playing
