// MXF files that ffmpeg writes open as "freemxf" clips with the right
// picture facts and duration; their stored frames equal ffmpeg's packets.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfDataHandlers.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <cstdint>
#include <cstring>

using namespace mxfclip;

namespace {

struct FfmpegCase {
    const char* name;
    const char* args;  // everything between the inputs and the file name
    int pixel;
    int width, height;
    int frames;
    int audioTracks;
    int audioBits;
};

const std::string kInputs = "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.4 ";

const FfmpegCase kCases[] = {
    { "mpeg2_8pcm",
      "-map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -c:v mpeg2video -b:v 8M -g 4 "
      "-c:a pcm_s24le -f mxf",
      107, 720, 576, 10, 8, 24 },
    { "d10",
      "-map 0:v -map 1:a -vf scale=720:608 -c:v mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M "
      "-maxrate 50M -b:v 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 "
      "-qmin 1 -qmax 12 -ps 1 -top 1 -c:a pcm_s16le -f mxf_d10",
      122, 720, 576, 10, 1, 16 },
    { "dnxhd", "-map 0:v -vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf", 106, 1920, 1080, 10, 0, 0 },
    { "dv", "-map 0:v -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf", 133, 720, 576, 10, 1, 16 },
    { "avci_atom",
      "-map 0:v -vf scale=1920:1080 -c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf_opatom",
      143, 1920, 1080, 10, 0, 0 },
    { "jpeg2000", "-map 0:v -vf scale=352:288 -c:v jpeg2000 -f mxf", 164, 352, 288, 10, 0, 0 },
    { "xdcamhd422",
      "-map 0:v -map 1:a -vf scale=1920:1080 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
      "-bufsize 17825792 -g 12 -bf 2 -flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf",
      126, 1920, 1080, 10, 1, 24 },
    { "avci_op1a",
      "-map 0:v -vf scale=1920:1080 -c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf",
      143, 1920, 1080, 10, 0, 0 },
    { "h264_high", "-map 0:v -c:v libx264 -pix_fmt yuv420p -f mxf", 190, 720, 576, 10, 0, 0 },
};

class FfmpegMxf : public FreeMxfClipTest, public ::testing::WithParamInterface<FfmpegCase> {};

}  // namespace

TEST_P(FfmpegMxf, OpensWithItsFactsAndDeliversStoredFrames)
{
    const FfmpegCase& c = GetParam();
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".mxf");
    Shell("ffmpeg -v error -y " + kInputs + c.args + " '" + path + "' 2>&1");
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    ASSERT_EQ(static_cast<int>(packets.size()), c.frames) << "ffmpeg made no file for " << c.name;

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip->GetTypeKey(), "FREEMXF");
    EXPECT_EQ(clip->mPixel, c.pixel);
    EXPECT_EQ(clip->mX, c.width);
    EXPECT_EQ(clip->mY, c.height);
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25.0);
    EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
    EXPECT_EQ(clip->GetAudioTrackCount(), c.audioTracks);
    if (c.audioTracks > 0) {
        std::unique_ptr<OmekFreeMxf> audio = Open(path, "audio=1,count=-1");
        ASSERT_TRUE(audio);
        EXPECT_FALSE(audio->HasVideo());
        EXPECT_EQ(audio->mAudio.mChannels, c.audioTracks);
        EXPECT_DOUBLE_EQ(audio->mAudio.mFrequency, 48000.0);
        EXPECT_EQ(audio->mAudio.mBits, c.audioBits);
        EXPECT_EQ(audio->mAudio.mTotalFrames, c.frames * 1920);
    }

    // Stored frames, last first, equal ffmpeg's packets.
    clip->mVideo.mBypassCodec = true;
    for (int k = c.frames - 1; k >= 0; --k) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        if (frame.empty()) {
            for (const std::string& text : log.OmekTexts(OmekLogError))
                ADD_FAILURE() << text;
        }
        ASSERT_FALSE(frame.empty()) << "frame " << k;
        EXPECT_EQ(Adler32(frame.data(), frame.size()), packets[static_cast<std::size_t>(k)]) << "frame " << k;
        EXPECT_TRUE(clip->mFrameCompressed);
    }

    // The frame reader that pulling decoders use hands out the same frames,
    // in any order, for frame- and clip-wrapped files alike.
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    FreeMxfImp::MXFLibFrameReader reader(clip.get(), c.frames, 0, 0);
    reader.mClipWrapped = imp->GetWrappingType() == mxflib::WrappingTypeClip;
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize + 8192));
    for (int k : {c.frames / 2, 0, c.frames - 1, 1}) {
        const int bytes = reader.ReadFrame(k, buffer.data(), static_cast<int>(buffer.size()));
        ASSERT_GT(bytes, 0) << "frame " << k;
        EXPECT_EQ(Adler32(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(bytes)),
                  packets[static_cast<std::size_t>(k)])
            << "frame reader, frame " << k;
    }
    EXPECT_EQ(reader.ReadFrame(0, buffer.data(), 0), 0);
}

// The system item of an edit unit lands in the scratch buffer: ffmpeg's
// D-10 system metadata pack counts the content packages, so the pack read
// for a frame names that frame.
TEST_F(FreeMxfClipTest, ReadSystemItemDeliversThePackOfTheWantedEditUnit)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("d10.mxf");
    Shell("ffmpeg -v error -y " + kInputs + kCases[1].args + " -timecode 10:00:00:00 '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    clip->mVideo.mBypassCodec = true;
    ASSERT_FALSE(Frame(*clip, 0).empty());
    // The MXF library installs a system-item handler only for the file types
    // it knows to carry timecode there; ffmpeg's D-10 is not one, so the
    // test installs one the way the library does.
    if (!imp->mpSystemItemDataHandler) {
        imp->mpSystemItemDataHandler = std::make_shared<mxflib::SystemItemDataHandler>();
        imp->mpThisGCReader->SetDefaultHandler(imp->mpSystemItemDataHandler);
    }
    auto* system = dynamic_cast<mxflib::AvDataHandler*>(imp->mpSystemItemDataHandler.get());
    ASSERT_TRUE(system);
    for (int k : {7, 2, 9}) {
        ASSERT_TRUE(imp->ReadSystemItem(clip.get(), k)) << "frame " << k;
        ASSERT_EQ(system->mReadSize, 57u);
        ASSERT_GE(imp->mScratch3.allocated, FreeMxfImp::mSystemMetadataSize);
        const auto* pack = reinterpret_cast<const std::uint8_t*>(imp->mScratch3.data);
        EXPECT_EQ((pack[5] << 8) | pack[6], k) << "continuity count of frame " << k;
    }
    // A frame the file does not hold is refused.
    QemLog::Capture log;
    EXPECT_FALSE(imp->ReadSystemItem(clip.get(), 500));
    // A frame read takes its timecode from the system item that leads it.
    for (int k : {3, 8}) {
        clip->mTimeCode = -1;
        EXPECT_FALSE(Frame(*clip, k).empty());
        EXPECT_EQ(clip->mTimeCode, 0x10000000 | k) << "frame " << k;
    }
}

// The source timecode track gives the timecode of the clip start at open
// and of every frame read.
TEST_F(FreeMxfClipTest, SourceTimecodeTrackNamesEveryFrame)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("dv.mxf");
    Shell("ffmpeg -v error -y " + kInputs + "-map 0:v -c:v dvvideo -pix_fmt yuv420p -timecode 09:59:59:20 -f mxf '" +
          path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->Imp());
    EXPECT_TRUE(clip->Imp()->mHasSourceTc);
    EXPECT_EQ(clip->mTimeCode, 0x09595920);
    clip->mVideo.mBypassCodec = true;
    const struct {
        int frame;
        int word;
    } cases[] = {{4, 0x09595924}, {5, 0x10000000}, {9, 0x10000004}, {0, 0x09595920}};
    for (const auto& c : cases) {
        ASSERT_FALSE(Frame(*clip, c.frame).empty()) << c.frame;
        EXPECT_EQ(clip->mTimeCode, c.word) << "frame " << c.frame;
    }
    // Audio positions: the sound of the clip start begins at the sample of
    // the timecode.
    clip->mAudio.mFrequency = 48000;
    ASSERT_TRUE(clip->Imp()->GetSourceTimeCode(*clip, true));
    EXPECT_EQ(clip->Imp()->mAudioStartSample, (((9 * 60 + 59) * 60 + 59) * 25 + 20) * 1920LL);
}

namespace {

// The index table segments of a file, walked KLV by KLV from its start
// (16-byte key, BER length, value): each value is a local set of 2-byte
// tags and lengths. Adds delta to the StreamOffset of every index entry
// (IndexEntryArray 3F0A: count, entry length, entries whose StreamOffset
// follows three bytes of offsets and flags) and sets every non-zero
// EditUnitByteCount (3F05) to unitSize; the number of values changed.
int LieInTheIndex(std::string& file, std::uint64_t delta, std::uint32_t unitSize)
{
    auto be = [&file](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)]);
        return v;
    };
    auto put = [&file](std::size_t at, int bytes, std::uint64_t v) {
        for (int i = bytes - 1; i >= 0; --i, v >>= 8)
            file[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    };
    static const std::uint8_t kSegment[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                            0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    int changed = 0;
    for (std::size_t p = 0; p + 17 <= file.size();) {
        std::size_t length = static_cast<std::uint8_t>(file[p + 16]), at = p + 17;
        if (length & 0x80) {
            const int n = static_cast<int>(length & 0x7F);
            length = static_cast<std::size_t>(be(p + 17, n));
            at += static_cast<std::size_t>(n);
        }
        if (at + length > file.size())
            break;
        if (std::memcmp(file.data() + p, kSegment, 16) == 0) {
            for (std::size_t q = at; q + 4 <= at + length;) {
                const std::uint64_t tag = be(q, 2), size = be(q + 2, 2);
                if (tag == 0x3F05 && size == 4 && be(q + 4, 4) != 0) {
                    put(q + 4, 4, unitSize);
                    ++changed;
                } else if (tag == 0x3F0A && size >= 8) {
                    const std::uint64_t count = be(q + 4, 4), entry = be(q + 8, 4);
                    for (std::uint64_t i = 0; i < count && 12 + (i + 1) * entry <= size + 4; ++i) {
                        const std::size_t offset = q + 12 + static_cast<std::size_t>(i * entry) + 3;
                        put(offset, 8, be(offset, 8) + delta);
                        ++changed;
                    }
                }
                q += 4 + static_cast<std::size_t>(size);
            }
        }
        p = at + length;
    }
    return changed;
}

}  // namespace

// An OP1a file whose index points past the end of the file (entries of a
// VBR index moved by 2^40, a CBR index's frame size made 1 GiB) is read by
// its body's keys, as a file without an index is: every frame equals
// ffmpeg's packet.
TEST_F(FreeMxfClipTest, AnIndexThatPointsPastTheFileIsLeftForTheBodysKeys)
{
    const struct {
        const char* name;
        const char* args;
        std::uint64_t delta;
        std::uint32_t unitSize;
    } cases[] = {
        {"mpeg2", "-map 0:v -map 1:a -c:v mpeg2video -b:v 8M -g 12 -c:a pcm_s24le -f mxf", 1ull << 40, 0},
        {"dv", "-map 0:v -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf", 0, 1u << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qemtest::TempDir dir;
        const std::string honest = dir.File(std::string(c.name) + ".mxf");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t 2 " +
              std::string(c.args) + " '" + honest + "' 2>&1");
        const std::vector<unsigned> packets = FfmpegVideoPackets(honest);
        ASSERT_EQ(packets.size(), 50u);
        std::string bytes = qemtest::ReadFile(honest);
        ASSERT_GT(LieInTheIndex(bytes, c.delta, c.unitSize), 0);
        const std::string path = dir.File(std::string(c.name) + "_lying.mxf");
        ASSERT_TRUE(qemtest::WriteFile(path, bytes));
        QemLog::Capture log;
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 50);
        clip->mVideo.mBypassCodec = true;
        for (int k : {0, 1, 2, 25, 49, 13}) {
            const std::vector<std::uint8_t> frame = Frame(*clip, k);
            ASSERT_FALSE(frame.empty()) << "frame " << k;
            EXPECT_EQ(Adler32(frame.data(), frame.size()), packets[static_cast<std::size_t>(k)]) << "frame " << k;
        }
        EXPECT_TRUE(log.HasPart("the index points past the end of the file"));
        // Decoded pictures too, as in the honest file.
        std::unique_ptr<OmekFreeMxf> reference = Open(honest);
        ASSERT_TRUE(reference);
        clip->mVideo.mBypassCodec = false;
        for (int k : {13, 0, 49}) {
            const std::vector<std::uint8_t> picture = Frame(*clip, k);
            ASSERT_FALSE(picture.empty()) << "picture " << k;
            EXPECT_EQ(picture, Frame(*reference, k)) << "picture " << k;
        }
    }
}

TEST(FreeMxfTimecodeText, WordsAtTheirRates)
{
    const struct {
        int word;
        double rate;
        const char* text;
    } cases[] = {
        {0x10000000, 25.0, "10:00:00:00"},
        {static_cast<int>(0x90000012u), 50.0, "10:00:00:25"},
        {0x23595924, 100.0, "23:59:59:96"},
        {0x01020325, 100.0, "01:02:03:100"},
        {0x12345629, 29.97, "12:34:56:29"},
        {0x00008011, 60.0, "00:00:00:23"},
    };
    char text[16];
    for (const auto& c : cases) {
        ASSERT_TRUE(TimecodeWordToText(text, sizeof text, c.word, c.rate));
        EXPECT_STREQ(text, c.text) << std::hex << c.word;
    }
    EXPECT_FALSE(TimecodeWordToText(text, 12, 0x10000000, 25.0));
    EXPECT_FALSE(TimecodeWordToText(nullptr, 16, 0x10000000, 25.0));
}

INSTANTIATE_TEST_SUITE_P(Mxf, FfmpegMxf, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });
