// Movies that ffmpeg writes parse natively, and every sample's offset and
// size equal the packets ffprobe reports.
#include "omek/quicktime/QTNativeWriter.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace QemQuickTime;

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

struct Packet {
    std::int64_t pos;
    std::int64_t size;
};

// ffprobe's packets per stream index, in decoding order.
std::map<int, std::vector<Packet>> ProbePackets(const std::string& path)
{
    std::map<int, std::vector<Packet>> packets;
    std::istringstream lines(
        RunTool("ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        int stream = 0;
        long long size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%d,%lld,%lld", &stream, &size, &pos) == 3)
            packets[stream].push_back({pos, size});
    }
    return packets;
}

// Every sample of a track: its offset and size from the tables.
std::vector<Packet> Samples(Native::FileData& d, int id)
{
    std::vector<Packet> samples;
    auto& stbl = d.mStbl[id];
    const std::int64_t count = stbl.mStsz.mSampleSize == 0 ? stbl.mStsz.mEntries : stbl.mStts.mTotalSamples;
    for (std::int64_t n = 1; n <= count; ++n) {
        std::int64_t chunk = 0;
        std::int32_t left = 0, index = 0;
        if (d.GetMediaSampleFileOffset(&chunk, &left, &index, id, n, 1) != 0) {
            ADD_FAILURE() << "sample " << n << " of track " << id;
            break;
        }
        if (stbl.mStsz.mSampleSize != 0) {
            samples.push_back({chunk + std::int64_t(index) * stbl.mStsz.mSampleSize, stbl.mStsz.mSampleSize});
            continue;
        }
        std::int32_t before = 0, size = 0;
        if (index > 0)
            EXPECT_EQ(d.GetMediaSampleSize(nullptr, &before, id, n - index, index), 0);
        EXPECT_EQ(d.GetMediaSampleSize(&size, nullptr, id, n, 1), 0);
        samples.push_back({chunk + before, size});
    }
    return samples;
}

struct Movie {
    const char* name;
    const char* arguments;                          // ffmpeg arguments between inputs and output
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tracks;  // media type, codec
};

class QTInterop : public ::testing::TestWithParam<Movie> {};

TEST_P(QTInterop, SamplesMatchFfprobe)
{
    const Movie& movie = GetParam();
    qemtest::TempDir dir;
    const std::string scc = dir.File("cc.scc");
    ASSERT_TRUE(qemtest::WriteFile(scc, "Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 "
                                        "c845 4c4c 4f80 942c 942c 8080 8080 942f 942f\n\n00:00:01:00\t942c 942c\n"));
    const std::string path = dir.File(std::string(movie.name) + ".mov");
    std::string command = "cd '" + dir.Path() + "' && ffmpeg -v error -y " + movie.arguments + " '" + path + "' 2>&1";
    const std::string log = RunTool(command);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !qemtest::ReadFile(path).empty(); }, std::chrono::seconds(1)))
        << log;

    Native::FileData d;
    Native::Parser parser;
    parser.SetFileData(&d);
    ASSERT_EQ(parser.Parse(path.c_str()), 0);
    ASSERT_EQ(d.mTrackCount, int(movie.tracks.size()));
    const auto packets = ProbePackets(path);
    for (int id = 1; id <= d.mTrackCount; ++id) {
        SCOPED_TRACE("track " + std::to_string(id));
        EXPECT_FALSE(d.mTrackInvalid[id]);
        EXPECT_TRUE(d.mMdia[id].mDinf.mIsSelfContained);
        EXPECT_EQ(d.mMediaType[id], movie.tracks[id - 1].first);
        ASSERT_TRUE(d.mStbl[id].mStsd.mpData);
        EXPECT_EQ(d.mStbl[id].mStsd.mpData[0].mSubType, movie.tracks[id - 1].second);
        if (std::string(movie.name) == "edits" && d.mMediaType[id] == MajorTypeSound)
            EXPECT_GE(d.mTrak[id].mElst.mEntries, 2);
        const std::vector<Packet> samples = Samples(d, id);
        const auto found = packets.find(id - 1);
        ASSERT_NE(found, packets.end());
        const std::vector<Packet>& probed = found->second;
        if (d.mMediaType[id] == MajorTypeSound && d.mStbl[id].mStsz.mSampleSize != 0) {
            // ffmpeg groups PCM samples into packets: each packet starts at a
            // sample and the bytes add up.
            std::set<std::int64_t> starts;
            std::int64_t ours = 0, theirs = 0;
            for (const Packet& s : samples) {
                starts.insert(s.pos);
                ours += s.size;
            }
            for (const Packet& p : probed) {
                EXPECT_TRUE(starts.count(p.pos)) << p.pos;
                theirs += p.size;
            }
            EXPECT_EQ(ours, theirs);
            continue;
        }
        if (d.mMediaType[id] == MajorTypeClosedCaption) {
            // ffmpeg rewraps caption samples; each packet still starts at one.
            std::set<std::int64_t> starts;
            for (const Packet& s : samples)
                starts.insert(s.pos);
            for (const Packet& p : probed)
                EXPECT_TRUE(starts.count(p.pos)) << p.pos;
            EXPECT_GE(samples.size(), probed.size());
            continue;
        }
        ASSERT_EQ(samples.size(), probed.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].pos, probed[i].pos) << "sample " << i + 1;
            EXPECT_EQ(samples[i].size, probed[i].size) << "sample " << i + 1;
        }
        double rate = 0;
        if (d.mMediaType[id] == MajorTypeVideo) {
            EXPECT_EQ(d.DetermineMediaRate(&rate, id), 0);
            EXPECT_DOUBLE_EQ(rate, 25.0);
        }
    }
}

constexpr auto Vide = MajorTypeVideo;
constexpr auto Soun = MajorTypeSound;

const char* const Picture = "-f lavfi -i testsrc=size=320x240:rate=25 -t 0.4";
const char* const Sound = "-f lavfi -i sine=r=48000";

std::string Args(std::initializer_list<const char*> parts)
{
    std::string s;
    for (const char* p : parts)
        s += std::string(p) + " ";
    return s;
}

const std::string V210 = Args({Picture, "-c:v v210"});
const std::string Uyvy = Args({Picture, "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy"});
const std::string Dnxhd =
    Args({"-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p"});
const std::string Prores = Args({Picture, "-c:v prores_ks -profile:v 3"});
const std::string H264Pcm =
    Args({"-f lavfi -i testsrc=size=320x240:rate=25", Sound, "-t 1 -c:v libx264 -bf 2 -g 12 -c:a pcm_s24le",
          "-timecode 10:00:00:00 -movflags faststart"});
const std::string Captions =
    Args({"-f lavfi -i testsrc=size=320x240:rate=25 -f scc -i cc.scc -t 2 -c:v libx264 -c:s copy -map 0:v -map 1"});
const std::string TwoEdits =
    Args({"-f lavfi -i testsrc=size=320x240:rate=25 -itsoffset 0.5", Sound, "-t 1 -c:v libx264 -c:a pcm_s16le"});

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, QTInterop,
    ::testing::Values(Movie{"v210", V210.c_str(), {{Vide, FourCC("v210")}}},
                      Movie{"uyvy", Uyvy.c_str(), {{Vide, FourCC("2vuy")}}},
                      Movie{"dnxhd", Dnxhd.c_str(), {{Vide, FourCC("AVdn")}}},
                      Movie{"prores", Prores.c_str(), {{Vide, FourCC("apch")}}},
                      Movie{"h264pcm",
                            H264Pcm.c_str(),
                            {{Vide, FourCC("avc1")}, {Soun, FourCC("in24")}, {MajorTypeTimeCode, FourCC("tmcd")}}},
                      Movie{"captions", Captions.c_str(), {{Vide, FourCC("avc1")}, {MajorTypeClosedCaption, FourCC("c608")}}},
                      Movie{"edits", TwoEdits.c_str(), {{Vide, FourCC("avc1")}, {Soun, FourCC("sowt")}}}),
    [](const ::testing::TestParamInfo<Movie>& info) { return std::string(info.param.name); });

}  // namespace
