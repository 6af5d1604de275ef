// VIVEv recordings read while they grow. Each family records frame by
// frame through the clip (the kit's flush thread drained and the file
// flushed after each frame); a third of the way in, the file is read as it
// is on the disk: by the freemxf reader in this process and in a child
// process of this test program, and by ffprobe. Every frame the readers
// hand out equals the finished file's same frame, the frames on the disk
// are there to be read, and the header written before the essence
// declares the picture and the labels the final header does (its
// partition pack, preface and essence descriptors, read by the local set
// layout of the header metadata).
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ShortLookInterval.h"
#include "MxfKlvWalk.h"
#include "VIVEvFrames.h"
#include "VIVEvKitTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vivevtest::SplitAt;
using vivevtest::SplitFixed;
using vivevtest::SplitPictures;

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// ---------------------------------------------------------------------------
// The header metadata of a file's first partition, by the KLV coding of
// SMPTE ST 336 and the partition pack, primer pack and local sets of
// ST 377-1.

using Bytes = std::string;

std::uint64_t Be(const Bytes& b, std::size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

// A KLV at `at`: where its value starts and its length; false when the key
// or the length runs past the bytes.
bool Klv(const Bytes& b, std::size_t at, std::size_t* valueAt, std::uint64_t* length)
{
    if (at + 17 > b.size())
        return false;
    const unsigned first = static_cast<unsigned char>(b[at + 16]);
    if (first < 0x80) {
        *length = first;
        *valueAt = at + 17;
    } else {
        const int n = int(first & 0x7F);
        if (n == 0 || n > 8 || at + 17 + std::size_t(n) > b.size())
            return false;
        *length = Be(b, at + 17, n);
        *valueAt = at + 17 + std::size_t(n);
    }
    return *length <= b.size() - *valueAt;
}

// A UL with its version byte (8th) left out, as a map key.
std::string UlKey(const Bytes& ul)
{
    Bytes k = ul;
    k[7] = 0;
    return k;
}

Bytes Ul(std::initializer_list<int> bytes)
{
    Bytes out;
    for (int b : bytes)
        out += char(b);
    return UlKey(out);
}

struct LocalSet {
    Bytes key;
    std::map<Bytes, Bytes> items;  // by the item's UL
};

struct Header {
    Bytes operationalPattern;
    std::vector<Bytes> containers;  // the partition pack's batch
    std::vector<LocalSet> sets;
};

bool ReadHeader(const Bytes& b, Header* out, std::string* why)
{
    static const unsigned char kPack[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
    std::size_t v = 0;
    std::uint64_t n = 0;
    if (!Klv(b, 0, &v, &n) || std::memcmp(b.data(), kPack, 13) != 0 || b[13] != 0x02 || n < 88) {
        *why = "no header partition pack at the start";
        return false;
    }
    const std::uint64_t headerBytes = Be(b, v + 32, 8);
    out->operationalPattern = b.substr(v + 64, 16);
    const std::uint64_t count = Be(b, v + 80, 4);
    for (std::uint64_t i = 0; i < count && v + 88 + (i + 1) * 16 <= v + n; ++i)
        out->containers.push_back(b.substr(v + 88 + i * 16, 16));
    std::size_t at = v + std::size_t(n);
    const std::size_t end = at + std::size_t(headerBytes);
    if (headerBytes == 0 || end > b.size()) {
        *why = "the header metadata is not in the bytes";
        return false;
    }
    std::map<unsigned, Bytes> primer;
    while (at < end) {
        if (!Klv(b, at, &v, &n)) {
            *why = "a header metadata KLV runs past the bytes";
            return false;
        }
        const Bytes key = b.substr(at, 16);
        if (key[4] == 0x02 && key[5] == 0x05 && key[13] == 0x05) {
            // Primer pack: a batch of local tag and UL pairs.
            const std::uint64_t entries = Be(b, v, 4);
            for (std::uint64_t i = 0; i < entries && 8 + (i + 1) * 18 <= n; ++i)
                primer[unsigned(Be(b, v + 8 + i * 18, 2))] = UlKey(b.substr(v + 8 + i * 18 + 2, 16));
        } else if (key[4] == 0x02 && key[5] == 0x53) {
            // A local set: 2-byte tags and 2-byte lengths.
            LocalSet set;
            set.key = UlKey(key);
            for (std::size_t i = v; i + 4 <= v + n;) {
                const unsigned tag = unsigned(Be(b, i, 2));
                const std::size_t length = std::size_t(Be(b, i + 2, 2));
                const auto ul = primer.find(tag);
                set.items[ul != primer.end() ? ul->second : "tag " + std::to_string(tag)] = b.substr(i + 4, length);
                i += 4 + length;
            }
            out->sets.push_back(std::move(set));
        }
        at = v + std::size_t(n);
    }
    return true;
}

// The sets that describe the essence (file descriptors of ST 377-1 and
// their MPEG, sound and ANC specialisations) and the preface.
bool IsDescriptor(const Bytes& key)
{
    static const int kinds[] = {0x27, 0x28, 0x29, 0x42, 0x44, 0x47, 0x48, 0x51, 0x5B, 0x5C};
    if (key[13] != 0x01)
        return false;
    for (int k : kinds)
        if (static_cast<unsigned char>(key[14]) == k)
            return true;
    return false;
}

bool IsPreface(const Bytes& key)
{
    return key[13] == 0x01 && static_cast<unsigned char>(key[14]) == 0x2F;
}

std::string Hex(const Bytes& b)
{
    std::string out;
    char text[4];
    for (std::size_t i = 0; i < b.size() && i < 48; ++i) {
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned char>(b[i]));
        out += text;
    }
    return b.size() > 48 ? out + "..." : out;
}

// What differs between the open header and the final one in what both
// declare of the essence: the partition labels, the preface's pattern and
// containers, every item of the descriptors but those only the end knows
// or that name a set (instance and generation identifiers, references,
// the container duration).
std::vector<std::string> HeaderDifferences(const Header& open, const Header& final)
{
    std::vector<std::string> out;
    if (open.operationalPattern != final.operationalPattern)
        out.push_back("partition pack operational pattern");
    if (open.containers != final.containers)
        out.push_back("partition pack essence containers");
    static const Bytes skipped[] = {
        Ul({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}),
        Ul({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00, 0x05, 0x20, 0x07, 0x01, 0x08, 0x00, 0x00, 0x00}),
        Ul({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00, 0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}),
        Ul({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00, 0x06, 0x01, 0x01, 0x04, 0x06, 0x0B, 0x00, 0x00}),
        Ul({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00, 0x06, 0x01, 0x01, 0x04, 0x06, 0x10, 0x00, 0x00}),
    };
    auto pick = [](const Header& h) {
        std::vector<const LocalSet*> sets;
        for (const LocalSet& s : h.sets)
            if (IsDescriptor(s.key) || IsPreface(s.key))
                sets.push_back(&s);
        return sets;
    };
    const std::vector<const LocalSet*> a = pick(open), b = pick(final);
    if (a.size() != b.size()) {
        out.push_back("descriptor sets: " + std::to_string(a.size()) + " open, " + std::to_string(b.size()) + " final");
        return out;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i]->key != b[i]->key) {
            out.push_back("set " + std::to_string(i) + ": " + Hex(a[i]->key) + " open, " + Hex(b[i]->key) + " final");
            continue;
        }
        std::map<Bytes, std::pair<Bytes, Bytes>> items;
        for (const auto& item : a[i]->items)
            items[item.first].first = "=" + item.second;
        for (const auto& item : b[i]->items)
            items[item.first].second = "=" + item.second;
        for (const auto& item : items) {
            bool skip = false;
            for (const Bytes& s : skipped)
                skip = skip || item.first == s;
            if (IsPreface(a[i]->key) && item.first.compare(0, 8, Bytes("\x06\x0E\x2B\x34\x01\x01\x01\x00", 8)) == 0 &&
                item.first[8] != 0x01)
                skip = true;  // of the preface only the pattern and the containers (below)
            if (skip || item.second.first == item.second.second)
                continue;
            out.push_back("set " + Hex(a[i]->key) + " item " + Hex(item.first) + ": open " + Hex(item.second.first) +
                          ", final " + Hex(item.second.second));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Frames

unsigned Adler32(const std::string& data)
{
    unsigned a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Frames 0 .. count-1 of an MXF file through the freemxf reader, each as
// its bytes (empty where it was not handed out).
std::vector<std::string> ReadFrames(const std::string& path, int count)
{
    std::vector<std::string> frames(std::size_t(count > 0 ? count : 0));
    std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
    if (!clip || !clip->OpenSequence(path.c_str(), "count=-1", false) || !clip->mHasVideo)
        return frames;
    clip->mVideo.mBypassCodec = true;
    for (int k = 0; k < count; ++k) {
        if (!clip->OpenFrame(k))
            continue;
        std::vector<char> buffer(std::size_t(clip->mDataSize) + (4u << 20));
        int ho = 0, hs = 0, dof = 0, ds = 0;
        if (clip->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds) && ds > 0)
            frames[std::size_t(k)].assign(buffer.data() + dof, std::size_t(ds));
    }
    return frames;
}

// The child process's side: reads the frames of QEM_GROWING_FILE and writes
// one line per frame (its size and checksum) into QEM_GROWING_OUT.
TEST(VIVEvGrowingChild, DISABLED_ReadsTheGrowingFile)
{
    const char* path = std::getenv("QEM_GROWING_FILE");
    const char* out = std::getenv("QEM_GROWING_OUT");
    const char* count = std::getenv("QEM_GROWING_FRAMES");
    ASSERT_TRUE(path && out && count);
    const qemtest::ShortLookInterval looks;
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    std::ofstream lines(out);
    for (const std::string& frame : ReadFrames(path, std::atoi(count)))
        lines << frame.size() << ' ' << Adler32(frame) << '\n';
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
}

// What another process of this program reads of the file: per frame its
// size and checksum (0 0 where none was handed out).
std::vector<std::pair<std::size_t, unsigned>> ReadInChild(const std::string& path, int count, const std::string& out)
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::vector<std::pair<std::size_t, unsigned>> frames;
    if (n <= 0)
        return frames;
    const std::string command = "QEM_GROWING_FILE='" + path + "' QEM_GROWING_OUT='" + out +
                                "' QEM_GROWING_FRAMES=" + std::to_string(count) + " '" + std::string(self, std::size_t(n)) +
                                "' --gtest_also_run_disabled_tests --gtest_filter=VIVEvGrowingChild.* >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return frames;
    std::ifstream lines(out);
    std::size_t size = 0;
    unsigned sum = 0;
    while (lines >> size >> sum)
        frames.emplace_back(size, sum);
    return frames;
}

std::string ProbeVideo(const std::string& path)
{
    return Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,profile,width,height,"
                 "pix_fmt,field_order -of compact=p=0 '" + path + "' 2>/dev/null");
}

int ProbePackets(const std::string& path)
{
    const std::string out = Shell("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                  "stream=nb_read_packets -of default=nw=1:nk=1 '" + path + "' 2>/dev/null");
    return std::atoi(out.c_str());
}

class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
};

struct Family {
    const char* name;
    unsigned type;
    int x, y;
    const char* options;  // the clip's
    const char* encode;   // ffmpeg options making the elementary stream
    const char* split;    // "mpeg": MPEG-2 pictures; else each frame starts with these bytes, or (empty) one size
    int lag;              // the newest frames put that may wait for the next one
    int channels = 0;     // sound channels handed over with each frame
    // ffprobe counts the growing file's frames. A clip-wrapped DV element
    // it cannot split before the footer's index (it has no parser for DV):
    // it names the stream, and counts the frames of the finished file.
    bool probeCounts = true;
};

// 1080i 4:2:2 long GOP at 50 Mbit/s, as an XDCAM HD 422 camera records it.
constexpr const char* kHd422LongGop =
    "-vf scale=1920:1080 -c:v mpeg2video -g 6 -bf 2 -pix_fmt yuv422p -b:v 50M -flags +ildct+ilme -top 1 -f mpeg2video";

const Family kFamilies[] = {
    {"xdcam_imx", OmekVIVEv::TypeXdcamImx, 720, 576, "pixel=122,fps=25",
     "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -flags +ildct+ilme -top 1 -f mpeg2video",
     "mpeg", 1},
    {"xdcam_hd", OmekVIVEv::TypeXdcamHd, 1920, 1080, "pixel=137,fps=25",
     kHd422LongGop, "mpeg", 1},
    {"xdcam_hd35", OmekVIVEv::TypeXdcamHd, 1920, 1080, "pixel=138,fps=25",
     "-vf scale=1440:1080 -c:v mpeg2video -profile:v 4 -level:v 4 -g 6 -bf 2 -pix_fmt yuv420p -b:v 35M "
     "-flags +ildct+ilme -top 1 -f mpeg2video",
     "mpeg", 1},
    {"xdcam_dv", OmekVIVEv::TypeXdcamDv, 720, 576, "pixel=133,fps=25,fields=2",
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 1},
    {"op1a_dvcpro", OmekVIVEv::TypeOp1aDvcpro, 720, 576, "pixel=133,fps=25,fields=2,channels=2,bits=24",
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 1, 2},
    {"op1a_dnxhd", OmekVIVEv::TypeOp1aDnxhd, 1920, 1080, "pixel=106,fps=25",
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", 1},
    {"op1a_mpeg2", OmekVIVEv::TypeOp1aMpeg2, 1920, 1080, "pixel=137,fps=25,channels=2,bits=24",
     kHd422LongGop, "mpeg", 1, 2},
    // Recorded without sound: its sound tracks, there all the same, get
    // silence with each picture.
    {"op1a_mpeg2_silent", OmekVIVEv::TypeOp1aMpeg2, 1920, 1080, "pixel=137,fps=25",
     kHd422LongGop, "mpeg", 1},
    {"op1a_jp2k", OmekVIVEv::TypeOp1aJp2k, 720, 576, "pixel=164,fps=25",
     "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", 0},
    {"op1a_avcintra", OmekVIVEv::TypeOp1aAvcIntra, 1920, 1080, "pixel=143,fps=25,fields=2,channels=2,bits=24",
     "-vf scale=1920:1080 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -flags +ildct -f h264", "", 1, 2},
    {"op1a_xdcam_ex", OmekVIVEv::TypeOp1aXdcamEx, 1920, 1080, "pixel=166,fps=25,channels=2,bits=16",
     "-vf scale=1920:1080 -c:v mpeg2video -profile:v 4 -level:v 4 -g 6 -bf 2 -pix_fmt yuv420p -b:v 35M "
     "-flags +ildct+ilme -top 1 -f mpeg2video",
     "mpeg", 1, 2},
    {"opatom_dnxhd", OmekVIVEv::TypeAvidOpAtom, 1920, 1080, "pixel=106,fps=25,essence=3",
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", 0},
    {"opatom_dv", OmekVIVEv::TypeAvidOpAtom, 720, 576, "pixel=133,fps=25,fields=2,essence=3",
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 0},
    {"p2_dv", OmekVIVEv::TypeP2, 720, 576,
     "pixel=133,fps=25,fields=2,essence=3,channels=2,bits=16,uuid=00112233445566778899aabbccddeeff",
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 0, 2, false},
    {"p2_avcintra", OmekVIVEv::TypeP2, 1920, 1080,
     "pixel=143,fps=25,fields=2,essence=3,channels=2,bits=16,uuid=00112233445566778899aabbccddeeff",
     "-vf scale=1920:1080 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -flags +ildct -f h264", "", 0, 2},
};

void PrintTo(const Family& c, std::ostream* out)
{
    *out << c.name;
}

// The kit's test controls with the freemxf reader registered.
class VIVEvRead : public vivevtest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        OmekFormatRegistry::Register(OmekFreeMxfFormat());
    }
    void TearDown() override
    {
        OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
        KitTest::TearDown();
    }
    // The test's own thread puts the frames: the writer stands still while
    // the test reads its file, which the reader judges written no more
    // after the look interval, as short here as in the child.
    const qemtest::ShortLookInterval mLooks;
};

class VIVEvGrowing : public VIVEvRead, public ::testing::WithParamInterface<Family> {};

// Waits until the kit's flush thread of each of the clip's files (a P2
// clip's: the files of its shot) has written what it was given, then
// flushes the file to the disk.
void Settle(Clip& clip)
{
    std::vector<opencube::mxf_tk_2_7::I_mxf_file*> files;
    for (const std::unique_ptr<VIVEvImp>& imp : clip.Imps()) {
        if (opencube::mxf_tk_2_7::I_mxf_file* file = imp ? imp->GetKitFile() : nullptr)
            files.push_back(file);
        else if (opencube::mxf_tk_2_7::I_p2_shot* shot = imp ? imp->GetP2Shot() : nullptr)
            for (int i = 0; i < shot->file_count(); ++i)
                if (std::find(files.begin(), files.end(), shot->file(i)) == files.end())
                    files.push_back(shot->file(i));
    }
    for (opencube::mxf_tk_2_7::I_mxf_file* file : files) {
        if (!file)
            continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (file->is_flush_thread_busy() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        file->flush();
    }
}

}  // namespace

TEST_P(VIVEvGrowing, ReadWhileItGrows)
{
    const Family& c = GetParam();
    constexpr int kFrames = 60;
    constexpr int kGrowing = kFrames / 3;
    const std::string elementary = mDir.File("essence.bin");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) + " " +
          c.encode + " '" + elementary + "' 2>&1");
    const std::string stream = qemtest::ReadFile(elementary);
    const std::string code(c.split);
    const std::vector<std::string> frames =
        code == "mpeg" ? SplitPictures(stream) : code.empty() ? SplitFixed(stream, kFrames) : SplitAt(stream, code);
    ASSERT_EQ(frames.size(), std::size_t(kFrames));

    // A P2 clip writes a card: its video file, the one read, takes the
    // clip's name in the card's VIDEO folder.
    const bool card = c.type == OmekVIVEv::TypeP2;
    const std::string videoFolder = mDir.File("CARD") + "/CONTENTS/VIDEO";
    if (card)
        std::filesystem::create_directories(videoFolder);
    std::string path = card ? videoFolder + "/0001AB.MXF" : mDir.File(std::string(c.name) + ".mxf");
    const std::string copy = mDir.File("growing.mxf");
    std::vector<std::string> inProcess;
    std::vector<std::pair<std::size_t, unsigned>> inChild;
    Bytes open;
    {
        Clip clip(c.type);
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, c.x, c.y, c.options));
        clip.mVideo.mBypassCodec = true;
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_TRUE(clip.PutFrame(frames[f].data(), int(frames[f].size()), 0, int(frames[f].size()))) << f;
            if (c.channels > 0) {
                std::vector<int> sound(std::size_t(1920 * c.channels));
                for (std::size_t i = 0; i < sound.size(); ++i)
                    sound[i] = int((i * 977 + std::size_t(f)) % 65536) << 16;
                ASSERT_TRUE(clip.SaveAudioFrames(f * 1920, 1920, c.channels, -1, sound.data(), int(sound.size() * 4)))
                    << f;
            }
            Settle(clip);
            if (f + 1 != kGrowing)
                continue;
            // A third of the way: the file as it is on the disk.
            if (card)
                for (const auto& entry : std::filesystem::directory_iterator(videoFolder))
                    path = entry.path().string();
            open = qemtest::ReadFile(path);
            ASSERT_TRUE(qemtest::WriteFile(copy, open));
            inProcess = ReadFrames(path, kGrowing);
            inChild = ReadInChild(path, kGrowing, mDir.File("child.txt"));
            const std::string probe = ProbeVideo(copy);
            EXPECT_NE(probe.find("codec_name="), std::string::npos) << probe;
        }
        ASSERT_TRUE(clip.EndWriting());
    }
    const Bytes final = qemtest::ReadFile(path);
    ASSERT_FALSE(final.empty());

    // The open header declares what the final one does.
    Header openHeader, finalHeader;
    std::string why;
    ASSERT_TRUE(ReadHeader(open, &openHeader, &why)) << why;
    ASSERT_TRUE(ReadHeader(final, &finalHeader, &why)) << why;
    const std::vector<std::string> differences = HeaderDifferences(openHeader, finalHeader);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);

    // The finished file's body and index as ST 377-1 and ST 379-1 describe
    // them: an index entry at each content package, across the body
    // partitions.
    if (c.type != OmekVIVEv::TypeAvidOpAtom && !card) {
        klvwalk::Body body;
        ASSERT_TRUE(klvwalk::ReadBody(final, 1, &body, &why)) << why;
        const std::vector<std::string> faults = klvwalk::CheckPackagesAndIndex(body);
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
        EXPECT_EQ(body.packages.size(), std::size_t(kFrames));
    }

    // ffprobe reads the growing copy as the stream it is.
    EXPECT_EQ(ProbeVideo(copy), ProbeVideo(path));
    // Every frame put but those waiting for the next picture.
    const int probed = ProbePackets(copy);
    EXPECT_GE(probed, c.probeCounts ? kGrowing - c.lag : 1);
    EXPECT_LE(probed, kGrowing);

    // Every frame on the disk is read, in this process and in another, as
    // the finished file has it.
    const std::vector<std::string> finished = ReadFrames(path, kFrames);
    for (int k = 0; k < kFrames; ++k)
        EXPECT_FALSE(finished[std::size_t(k)].empty()) << "frame " << k << " of the finished file";
    EXPECT_EQ(ProbePackets(path), kFrames);
    ASSERT_EQ(inProcess.size(), std::size_t(kGrowing));
    ASSERT_EQ(inChild.size(), std::size_t(kGrowing));
    // The frames on the disk a third of the way: all but the newest of a
    // file with sound or ANC tracks, whose package waits for the next
    // picture (it takes the sound up to it). Those of the newest body
    // partition, whose index its successor's pack will carry, are read by
    // their keys.
    for (int k = 0; k < kGrowing; ++k) {
        const std::string& want = finished[std::size_t(k)];
        ASSERT_FALSE(want.empty()) << k;
        const bool required = k < kGrowing - c.lag;
        const std::string& here = inProcess[std::size_t(k)];
        if (required || !here.empty())
            EXPECT_TRUE(here == want) << "frame " << k << " in this process: " << here.size() << " bytes of "
                                      << want.size();
        const std::pair<std::size_t, unsigned>& there = inChild[std::size_t(k)];
        if (required || there.first > 0)
            EXPECT_TRUE(there.first == want.size() && there.second == Adler32(want))
                << "frame " << k << " in another process: " << there.first << " bytes of " << want.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Families, VIVEvGrowing, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// A file whose recording ends before any essence came: the header, waiting
// for the first picture, goes in at the close, which finishes it as ever.
using VIVEvEmptyFile = vivevtest::KitTest;

TEST_F(VIVEvEmptyFile, GetsItsHeaderAtTheClose)
{
    const std::string path = mDir.File("empty.mxf");
    Clip clip(OmekVIVEv::TypeOp1aDvcpro);
    ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576, "pixel=133,fps=25,fields=2"));
    {
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        // Made, but nothing in it until the first picture.
        EXPECT_TRUE(qemtest::ReadFile(path).empty());
        ASSERT_TRUE(imp.Flush());
    }
    const Bytes file = qemtest::ReadFile(path);
    Header header;
    std::string why;
    ASSERT_TRUE(ReadHeader(file, &header, &why)) << why;
    EXPECT_EQ(static_cast<unsigned char>(file[14]), 0x04u) << "closed and complete";
    EXPECT_NE(file.find(std::string("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x11\x01\x00", 16)),
              std::string::npos)
        << "random index pack";
}

// Pictures the kit's AVC-Intra encoder codes, given at a recording's pace
// (one every 100 ms): a third of the way in, the frames put up to a second
// before are on the disk for ffprobe and the reader, each the finished
// file's same frame. The encoder's coders open with the first picture
// (each codes one); opened one after the other, they held it, and the
// frames behind it, for as many pictures as there are workers. A P2
// card's video file gets there as the OP1a file does, with no flush of
// its own, and the length of its clip-wrapped element follows its essence
// on the disk within a second.
struct Coded {
    const char* name;
    unsigned type;
    const char* options;
};

void PrintTo(const Coded& c, std::ostream* out)
{
    *out << c.name;
}

const Coded kCoded[] = {
    {"op1a", OmekVIVEv::TypeOp1aAvcIntra, "pixel=143,fps=25,fields=2,channels=2,bits=24"},
    {"p2", OmekVIVEv::TypeP2,
     "pixel=143,fps=25,fields=2,essence=3,channels=2,bits=16,uuid=00112233445566778899aabbccddeeff"},
};

class VIVEvCoded : public VIVEvRead, public ::testing::WithParamInterface<Coded> {};

TEST_P(VIVEvCoded, AvcIntraFramesAreOnTheDiskWithinASecond)
{
    const Coded& c = GetParam();
    constexpr int kFrames = 30;
    constexpr int kAt = 20;
    constexpr int kPerSecond = 10;
    const int pitch = OmekIo::GetLinePitch(43, 1920);
    // 10-bit 4:2:2 (v210) ramps, moving with the frame.
    auto picture = [pitch](int f) {
        std::vector<char> frame(std::size_t(pitch) * 1080);
        for (int y = 0; y < 1080; ++y)
            for (int g = 0; g < 1920 / 6; ++g) {
                const std::uint32_t luma = 64u + 876u * std::uint32_t((g + y + 7 * f) % 320) / 320u;
                const std::uint32_t words[4] = {512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20,
                                                512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20};
                std::memcpy(&frame[std::size_t(y) * pitch + std::size_t(g) * 16], words, 16);
            }
        return frame;
    };
    std::vector<std::vector<char>> pictures;
    for (int f = 0; f < kFrames; ++f)
        pictures.push_back(picture(f));
    const bool card = c.type == OmekVIVEv::TypeP2;
    const std::string videoFolder = mDir.File("CARD") + "/CONTENTS/VIDEO";
    if (card)
        std::filesystem::create_directories(videoFolder);
    std::string path = card ? videoFolder + "/0001AB.MXF" : mDir.File("coded.mxf");
    const std::string copy = mDir.File("growing.mxf");
    int probed = -1;
    std::vector<std::string> growing;
    double endSeconds = 0;
    double lateAt = 0;
    int onCopy = 0;  // card: the frames the product's reader finds in ffprobe's copy
    // card: how long the video file was on the disk a second before the
    // copy, and the copy cut there (what the disk held then, but for the
    // header's rewritten length)
    std::int64_t earlySize = -1;
    std::chrono::steady_clock::time_point earlyAt;
    double earlyToCopy = 0;
    const std::string earlyCopy = mDir.File("early.mxf");
    {
        Clip clip(c.type);
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, c.options));
        std::vector<int> silence(std::size_t(1920 * 2));
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            std::this_thread::sleep_until(start + f * std::chrono::milliseconds(1000 / kPerSecond));
            if (card && (f == kAt - kPerSecond || f == kAt))
                for (const auto& entry : std::filesystem::directory_iterator(videoFolder))
                    path = entry.path().string();
            if (card && f == kAt - kPerSecond) {
                earlyAt = std::chrono::steady_clock::now();
                std::error_code error;
                const auto size = std::filesystem::file_size(path, error);
                earlySize = error ? -1 : std::int64_t(size);
            }
            if (f == kAt) {
                const auto copyAt = std::chrono::steady_clock::now();
                lateAt = std::chrono::duration<double>(copyAt - start).count() - 2.0;
                const Bytes grown = qemtest::ReadFile(path);
                ASSERT_TRUE(qemtest::WriteFile(copy, grown));
                if (card && earlySize >= 0) {
                    earlyToCopy = std::chrono::duration<double>(copyAt - earlyAt).count();
                    ASSERT_TRUE(qemtest::WriteFile(earlyCopy, grown.substr(0, std::min(grown.size(), std::size_t(earlySize)))));
                }
                probed = ProbePackets(copy);
                if (card)
                    for (const std::string& frame : ReadFrames(copy, kAt))
                        onCopy += frame.empty() ? 0 : 1;
                growing = ReadFrames(path, kAt);
            }
            const std::vector<char>& p = pictures[std::size_t(f)];
            ASSERT_TRUE(clip.PutFrame(p.data(), int(p.size()), 0, int(p.size()))) << f;
            ASSERT_TRUE(clip.SaveAudioFrames(f * 1920, 1920, 2, -1, silence.data(), int(silence.size() * 4))) << f;
        }
        const auto ending = std::chrono::steady_clock::now();
        ASSERT_TRUE(clip.EndWriting());
        endSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count();
    }
    // A machine that cannot code pictures at this pace (a busy one) ends
    // with frames still to code, or held the putting of frames up before
    // the copy (its coders a burst behind, which they may have caught up by
    // the end): what it had on the disk says nothing of the writing's lag
    // then.
    const bool keptPace = endSeconds < 1.0 && lateAt < 0.5;
    const std::vector<std::string> finished = ReadFrames(path, kFrames);
    for (int k = 0; k < kFrames; ++k)
        ASSERT_FALSE(finished[std::size_t(k)].empty()) << "frame " << k << " of the finished file";
    // ffprobe splits a card's clip-wrapped essence as far as the element's
    // length says, which the writer rewrites with every package and the
    // write-back timer puts on the disk (each quarter of a second): in the
    // copy it finds every frame whose essence was on the disk a second
    // before, those the product's reader (which takes the file's end for the
    // element's) finds in the copy cut where the file ended then. The
    // frames that came since may lie beyond it, however many: coders a
    // burst behind that catch up just before the copy hand the writer a
    // dozen packages in the last fifth of a second.
    int early = -1;
    if (card && earlySize >= 0) {
        const std::vector<std::string> there = ReadFrames(earlyCopy, kAt);
        early = 0;
        while (early < kAt && there[std::size_t(early)] == finished[std::size_t(early)])
            ++early;
        if (earlyToCopy >= 1.0) {
            EXPECT_GE(probed, early) << "the element's length on the disk lags its essence by more than a second ("
                                     << earlySize << " bytes on the disk " << earlyToCopy << " s before the copy)";
        }
    }
    if (!keptPace)
        std::printf("the coders fell behind the pace (%.1f s at the end, %.2f s at the copy): the frames put are not "
                    "held to the disk\n",
                    endSeconds, lateAt);
    else if (!card)
        EXPECT_GE(probed, kAt - kPerSecond) << "frames put more than a second ago are not on the disk";
    int read = 0;
    for (int k = 0; k < kAt; ++k) {
        if (growing[std::size_t(k)].empty())
            continue;
        ++read;
        EXPECT_TRUE(growing[std::size_t(k)] == finished[std::size_t(k)]) << "frame " << k;
    }
    if (keptPace)
        EXPECT_GE(read, kAt - kPerSecond) << "frames on the disk are not read";
    std::printf("ffprobe counts %d (the reader %d in its copy, %d on the disk a second before), the reader reads %d "
                "of %d frames put (late %.2f s, end %.2f s)\n",
                probed, onCopy, early, read, kAt, lateAt, endSeconds);
}

INSTANTIATE_TEST_SUITE_P(Files, VIVEvCoded, ::testing::ValuesIn(kCoded),
                         [](const ::testing::TestParamInfo<Coded>& info) { return std::string(info.param.name); });
