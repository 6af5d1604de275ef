// The reader over files that ffmpeg writes and files of our own writer:
// the file is classified, and every edit unit is delivered byte for byte
// as it was written, read in order and found again through the index.
#include "Mpeg2Frames.h"
#include "ReaderFixture.h"
#include "WriterFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Element;
using mxftest::ElementReader;
using mxftest::Packet;

namespace {

// One ffmpeg command line and what the reader must report for its file. The name also becomes the
// file name and the test's name.
struct FfmpegCase {
    const char* name;
    const char* args; // everything between the inputs and the file name
    // Whether the sound tracks are compared. False does not mean a silent file: the d10 case maps
    // a sound input but leaves it unchecked.
    bool sound;
    int op;
    int videoType;
    int fileType;
    // The size the reader should report, which can differ from the encoded one: the d10 case
    // encodes 608 lines and expects 576.
    int width, height;
    // The essence is one clip element (ffmpeg's OP-Atom, whose label says
    // frame wrapping): read through the clip-wrapped handler path, by
    // frame number, as the clip module does.
    bool clipLayout = false;
};

// Input 0 is the picture, inputs 1 and 2 are sine tones of different pitch, so swapped sound
// tracks would not compare equal. 0.4 seconds at 25 frames per second make 10 edit units. The
// space at the end separates this text from the case's arguments.
const std::string kInputs = "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 "
                            "-f lavfi -i sine=r=48000:f=880 -t 0.4 ";

// The numbers after the sound flag are pattern, video type, file type, width and height. Each
// command maps the picture first, which makes it stream 0 of the file.
const FfmpegCase kCases[] = {
    {"mpeg2_pcm", "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -b:v 8M -g 4 -c:a pcm_s24le -f mxf", true, Op1a, 1, 20,
     720, 576},
    {"d10",
     "-map 0:v -map 1:a -vf scale=720:608 -c:v mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M "
     "-maxrate 50M -b:v 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 "
     "-qmin 1 -qmax 12 -ps 1 -top 1 -c:a pcm_s16le -f mxf_d10",
     false, Op1a, 13, 21, 720, 576},
    {"dnxhd", "-map 0:v -vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf", false, Op1a, 26, 6, 1920,
     1080},
    {"dv", "-map 0:v -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf", true, Op1a, 12, 7, 720, 576},
    {"avci_atom",
     "-map 0:v -vf scale=1920:1080 -c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf_opatom",
     false, OpAtom, 7, 1, 1920, 1080, true},
    {"jpeg2000", "-map 0:v -vf scale=352:288 -c:v jpeg2000 -f mxf", false, Op1a, 36, 8, 352, 288},
};

class FfmpegFiles : public ::testing::TestWithParam<FfmpegCase> {};

} // namespace

// ffmpeg writes the file and also supplies the expected packets, so the reader is measured against
// an independent demuxer. Packets are compared by checksum, in file order and then through the
// index; a clip-wrapped file takes its own path and returns early.
TEST_P(FfmpegFiles, EveryEditUnitIsReadAsFfmpegWroteIt)
{
    const FfmpegCase& c = GetParam();
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".mxf");
    mxftest::Run("ffmpeg -v error -y " + kInputs + c.args + " '" + path + "' 2>&1");
    const std::vector<Packet> packets = mxftest::FfmpegPackets(path);
    // An empty list also covers a failed ffmpeg run, which would otherwise pass for a file with
    // nothing to compare.
    ASSERT_FALSE(packets.empty()) << "ffmpeg made no file for " << c.name;

    std::unique_ptr<MxfReader> r = mxftest::OpenReader(path);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->mOperationalPattern, c.op);
    EXPECT_EQ(r->mVideoType, c.videoType);
    EXPECT_EQ(r->mFileType, c.fileType);
    EXPECT_EQ(r->mX, c.width);
    EXPECT_EQ(r->mY, c.height);
    EXPECT_DOUBLE_EQ(r->mFrameRate, 25.0);
    // Expected for the OP-Atom case too, because the value follows the label in the file and not
    // the real layout.
    EXPECT_EQ(r->mWrappingType, 1);

    // Checksums by stream number, in packet order. The numbers line up with the reader's tracks: 0
    // is the picture, sound starts at 1.
    std::map<int, std::vector<unsigned>> expected;
    for (const Packet& p : packets)
        expected[p.stream].push_back(p.hash);
    const std::size_t frames = expected[0].size();
    EXPECT_EQ(r->mDuration, static_cast<int>(frames));
    if (c.sound) {
        // The streams without the picture, which is stream 0.
        EXPECT_EQ(r->mAudioTrackCount, static_cast<int>(expected.size()) - 1);
    }

    ElementReader reader(*r);
    if (c.clipLayout) {
        // The index table has to be loaded before mpTable gives the edit unit size further down.
        ASSERT_TRUE(r->UpdateIndexTable(0, true, 0));
        // Turns the start of the essence stream into a file position, which is where the clip
        // element's key stands.
        const Position at = r->mpBodyParser->StreamToFile(r->mBodySID, 0);
        ASSERT_GT(at, 0);
        QEMMXFFilePtr file = r->GetMxfFile();
        ASSERT_TRUE(file->Seek(at));
        // Reading key and length moves the file to the first byte of the value, so the Tell()
        // below gives the position from which frames are counted. Taken earlier, it would put each
        // frame off by the size of key and length.
        ASSERT_TRUE(file->ReadKey());
        ASSERT_GT(file->ReadBER(), 0);
        auto video = std::dynamic_pointer_cast<VideoDataHandler>(r->mpVideoDataHandler);
        ASSERT_TRUE(video);
        video->mpFile = file;
        video->mWrappingType = WrappingTypeClip;
        video->mOpAtomEssenceStartPos = file->Tell();
        video->mEditUnitByteCount = static_cast<int>(r->mpTable->EditUnitByteCount);
        // No header is assumed in front of frame 0, so frame i is looked for at start + i * edit
        // unit size.
        video->mFirstFrameHeaderSize = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            video->mWantedFrame = static_cast<int>(i);
            // The handler is called directly, without the GC reader: the whole clip is one
            // element, and the frame number alone picks the part to read.
            const int got = video->HandleClipWrappedFile();
            ASSERT_GT(got, 0);
            EXPECT_EQ(mxftest::Adler32(video->mpBuffer, static_cast<std::size_t>(got)), expected[0][i])
                << "edit unit " << i;
        }
        // The loops below expect an element per edit unit, which a single clip element does not
        // offer.
        return;
    }

    // In file order from the first edit unit on.
    ASSERT_TRUE(reader.SeekEditUnit(0));
    // Elements are sorted by track, so the order of tracks within an edit unit does not matter
    // here, while the order within a track does.
    std::map<int, std::vector<unsigned>> got;
    Element e;
    while (reader.Next(e))
        got[e.track].push_back(mxftest::Adler32(e.bytes.data(), e.bytes.size()));
    EXPECT_EQ(got[0], expected[0]);
    if (c.sound) {
        for (int t = 1; t <= r->mAudioTrackCount; ++t)
            EXPECT_EQ(got[t], expected[t]) << "sound track " << t;
    }

    // Each edit unit again through the index, last first.
    for (std::size_t i = frames; i-- > 0;) {
        ASSERT_TRUE(reader.SeekEditUnit(static_cast<Position>(i))) << i;
        ASSERT_TRUE(reader.Next(e)) << i;
        // The first element delivered after a seek must be the picture of that edit unit.
        EXPECT_EQ(e.track, 0);
        EXPECT_EQ(mxftest::Adler32(e.bytes.data(), e.bytes.size()), expected[0][i]) << "edit unit " << i;
    }
}

// gtest builds test names from this text, so a case name may hold letters, digits and underscores
// but no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Mxf, FfmpegFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

// Our writer's OP1a file, still open (no footer): picture and two sound
// tracks in body partitions of ten edit units, each indexed in the next.
TEST(MxfReaderOwnFiles, EveryEditUnitOfOurOp1aFileIsReadAsWritten)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(25);
    ASSERT_EQ(frames.size(), 25u);
    qemtest::TempDir dir;
    const std::string path = dir.File("ours.mxf");
    // Samples per edit unit and channel: 48000 / 25.
    constexpr int kSamples = 1920;
    // Both channels one after the other, 5760 bytes each at 3 bytes a sample. The second half
    // starts at 5760 * 7 = 40320, which is 128 modulo 256, so the channels differ at each index
    // and a swap would be caught. The unit number shifts the pattern from one edit unit to the
    // next.
    auto pcm = [](int unit) {
        std::vector<UInt8> bytes(2 * kSamples * 3);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<UInt8>(i * 7 + static_cast<std::size_t>(unit));
        return bytes;
    };
    {
        mxftest::TestWriter writer;
        writer.SetFrameRate(25.0);
        writer.SetEssenceTypes(new mxftest::TestEssenceType(mxftest::TestEssenceType::Picture),
                               new mxftest::TestEssenceType(mxftest::TestEssenceType::Sound, 2), nullptr, nullptr);
        writer.SetKagSize(1);
        // 25 edit units thus fall into partitions of 10, 10 and 5.
        writer.mInterval = 10;
        ASSERT_TRUE(writer.PrepareInputStreamManager());
        ASSERT_TRUE(writer.Create(path));
        for (int unit = 0; unit < 25; ++unit) {
            const std::vector<UInt8> sound = pcm(unit);
            EditUnitData s;
            s.mpBuffer = sound.data();
            s.mFilledSize = static_cast<Int32>(sound.size());
            // Counted in samples of one channel, not in bytes and not over both channels.
            s.mItemCount = kSamples;
            // Where each channel starts in the buffer; the writer takes one sound track from each
            // offset.
            s.mOffsets = {0, kSamples * 3};
            ASSERT_EQ(writer.Write(s, EditUnitAudio), 0);
            EditUnitData v;
            v.mpBuffer = frames[static_cast<std::size_t>(unit)].data();
            v.mFilledSize = static_cast<Int32>(frames[static_cast<std::size_t>(unit)].size());
            v.mItemCount = 1;
            ASSERT_EQ(writer.Write(v, EditUnitVideo), 0);
        }
        // The write thread is stopped before the file is closed, so that nothing is written after
        // the close.
        ASSERT_TRUE(writer.StopWriteThread());
        ASSERT_TRUE(writer.CloseFile());
    }

    std::unique_ptr<MxfReader> r = mxftest::OpenReader(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mOperationalPattern, Op1a);
    EXPECT_EQ(r->mVideoType, 1);
    EXPECT_EQ(r->mFileType, 20);
    EXPECT_EQ(r->mAudioTrackCount, 2);
    EXPECT_EQ(r->mSoundSummary.Bits, 24);
    EXPECT_EQ(r->mX, 352);
    ElementReader reader(*r);
    ASSERT_TRUE(reader.SeekEditUnit(0));
    std::vector<std::vector<UInt8>> pictures;
    std::vector<std::vector<UInt8>> sounds[2];
    Element e;
    while (reader.Next(e)) {
        if (e.track == 0)
            pictures.push_back(e.bytes);
        else
            sounds[e.track - 1].push_back(e.bytes);
    }
    EXPECT_EQ(pictures, frames);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(sounds[t].size(), 25u);
        for (int unit = 0; unit < 25; ++unit) {
            // The expected bytes are made again from the unit number; track t owns the 5760 bytes
            // from t * 5760 on.
            const std::vector<UInt8> all = pcm(unit);
            EXPECT_EQ(sounds[t][static_cast<std::size_t>(unit)],
                      std::vector<UInt8>(all.begin() + t * kSamples * 3, all.begin() + (t + 1) * kSamples * 3));
        }
    }
    // The index written so far covers the first two partitions.
    for (Position unit = 19; unit >= 0; --unit) {
        ASSERT_TRUE(reader.SeekEditUnit(unit)) << unit;
        ASSERT_TRUE(reader.Next(e));
        EXPECT_EQ(e.bytes, frames[static_cast<std::size_t>(unit)]) << unit;
    }
}

// An OP1b file is refused.
TEST(MxfReaderOwnFiles, AnOp1bFileIsRefused)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("op1b.mxf");
    {
        mxftest::TestWriter writer;
        writer.SetFrameRate(25.0);
        writer.SetEssenceTypes(new mxftest::TestEssenceType(mxftest::TestEssenceType::Picture), nullptr, nullptr,
                               nullptr);
        ASSERT_TRUE(writer.PrepareInputStreamManager());
        ASSERT_TRUE(writer.Create(path));
        const std::vector<UInt8> frame(1000, 1);
        EditUnitData v;
        v.mpBuffer = frame.data();
        v.mFilledSize = 1000;
        v.mItemCount = 1;
        ASSERT_EQ(writer.Write(v, EditUnitVideo), 0);
        ASSERT_TRUE(writer.StopWriteThread());
        ASSERT_TRUE(writer.CloseFile());
    }
    // Every OP1a label of the file becomes OP1b (item complexity 02).
    std::vector<UInt8> bytes = mxftest::FileBytes(path);
    // The 13 bytes the search compares; the byte after them is tested and replaced on its own.
    const UInt8 op1a[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
    int patched = 0;
    // The bound leaves room for a whole 16-byte label, so index i + 13 stays inside the file.
    for (std::size_t i = 0; i + 16 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, op1a, 13) == 0 && bytes[i + 13] == 0x01) {
            bytes[i + 13] = 0x02;
            ++patched;
        }
    // MXF states the pattern in the partition packs and again in the preface, so fewer than two
    // hits would mean that the search missed some and left the file contradicting itself.
    ASSERT_GE(patched, 2);
    // The length does not change, so offsets stored in the file remain right. The file is closed
    // before the reader opens it, which also flushes the buffered bytes.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    QemLog::Capture log;
    MxfReader r(path);
    EXPECT_FALSE(r.Open(std::string(), true));
    // The pattern found stays readable after the failed Open, so a caller can tell why the file
    // was refused.
    EXPECT_EQ(r.mOperationalPattern, Op1b);
    EXPECT_TRUE(log.Has("Unsupported mOperationalPattern!"));
}

// A file of ANC data only takes its rate and duration from the data track.
TEST(MxfReaderOwnFiles, AnAncOnlyFileIsFileType13)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("anc.mxf");
    {
        mxftest::TestWriter writer;
        writer.SetFrameRate(25.0);
        writer.SetEssenceTypes(nullptr, nullptr, new mxftest::TestEssenceType(mxftest::TestEssenceType::Anc),
                               nullptr);
        ASSERT_TRUE(writer.PrepareInputStreamManager());
        ASSERT_TRUE(writer.Create(path));
        const std::vector<UInt8> anc{0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00};
        for (int unit = 0; unit < 5; ++unit) {
            EditUnitData d;
            d.mpBuffer = anc.data();
            d.mFilledSize = static_cast<Int32>(anc.size());
            d.mItemCount = 1;
            ASSERT_EQ(writer.Write(d, EditUnitAnc), 0);
        }
        ASSERT_TRUE(writer.StopWriteThread());
        ASSERT_TRUE(writer.CloseFile());
    }
    MxfReader r(path);
    ASSERT_TRUE(r.Open(std::string(), true));
    EXPECT_EQ(r.mFileType, 13);
    // The data track is counted as the video track although the file holds no picture.
    EXPECT_EQ(r.mVideoTrackCount, 1);
    EXPECT_DOUBLE_EQ(r.mFrameRate, 25.0);
    EXPECT_TRUE(r.OpenVideo());
    // The ANC handler is set up through the video path as well, so a file without a picture still
    // goes through OpenVideo and this call.
    ASSERT_TRUE(r.InitVideoDataHandlers());
    EXPECT_TRUE(r.mpAncDataHandler);
    // Checked for being set, not for a fixed value, since the number comes from the set-up.
    EXPECT_NE(r.mTrackNumberAnc, 0u);
}
