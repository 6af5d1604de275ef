// MPGX files that a small test writer makes around MPEG-2 pictures ffmpeg
// encodes: opening (file header, rates, missing tags, shifted indexes),
// pictures by number against ffmpeg's decode with forward and reverse
// read-ahead, short streams, 480-line pictures delivered as 486 lines, and
// audio read in chunks, forward and backward.
#include "omek/container/MpgxDecoder.h"
#include "omek/container/MpgxReadAhead.h"
#include "omek/container/OmekMpgx.h"
#include "testing/mediaio/LxfTestWriter.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using lxftest::Bytes;
using lxftest::Put;

// The value a test expects for channel c at sample n. It climbs by 31 per sample and 2500 per
// channel, so a read that is one sample or one channel off shows up. Values run from -15000 to
// 14999 for n of zero or more and repeat after 30000 samples. Sample(3, 32645) is 1019495 % 30000
// - 15000 = 14495.
std::int16_t Sample(int c, std::int64_t n)
{
    return static_cast<std::int16_t>((n * 31 + c * 2500) % 30000 - 15000);
}

// The tests fill this by position, as in {true, 48000, true, 100}, so the order of the fields
// matters and a new one belongs at the end.
struct MpgxOptions {
    bool fileHeader = true;
    // Stored in two bytes, so it must stay below 65536.
    int fileHeaderRate = 48000;
    bool global = true;
    // The index is not corrected for these bytes, so its entries are too small by this amount.
    std::size_t prepend = 0;  // bytes in front of everything, unknown to the writer
    int samplesPerRecord = 1920;
};

// Records of pictures[i % pictures.size()] with 4-channel audio.
Bytes MpgxFile(const std::vector<Bytes>& pictures, int records, const MpgxOptions& o)
{
    // Needs at least one picture, because the record number is taken modulo their count, and at
    // least one record when the global block is written, because positions[0] is read.
    Bytes file;
    if (o.fileHeader) {
        file.assign(56, 0);
        std::memcpy(file.data(), mpgxdec::kFileHeaderTag, 16);
        std::memcpy(file.data() + 32, "   ", 3);
        Put(file, 48, static_cast<std::uint32_t>(o.fileHeaderRate), 2);
    }
    std::vector<std::uint64_t> positions;
    for (int r = 0; r < records; ++r) {
        const Bytes& picture = pictures[static_cast<std::size_t>(r) % pictures.size()];
        // Each of the two audio blocks holds two channels of 16-bit samples, 4 bytes per sample
        // time: 1920 samples give 7680 bytes.
        const std::uint32_t audioBytes = static_cast<std::uint32_t>(o.samplesPerRecord) * 4;
        Bytes record(52, 0);
        std::memcpy(record.data(), mpgxdec::kGopTag, 20);
        // The record is its 52-byte header, the picture, then audio block 0 and audio block 1. The
        // offset and size pairs from byte 28 on follow that order, and the offsets count from the
        // start of the record.
        const std::uint32_t total = 52 + static_cast<std::uint32_t>(picture.size()) + 2 * audioBytes;
        Put(record, 20, total, 4);
        Put(record, 28, 52, 4);
        Put(record, 32, picture.size(), 4);
        Put(record, 36, 52 + picture.size(), 4);
        Put(record, 40, audioBytes, 4);
        Put(record, 44, 52 + picture.size() + audioBytes, 4);
        Put(record, 48, audioBytes, 4);
        record.insert(record.end(), picture.begin(), picture.end());
        for (int block = 0; block < 2; ++block)
            for (int i = 0; i < o.samplesPerRecord; ++i)
                for (int c = 0; c < 2; ++c) {
                    // Block 0 carries channels 0 and 1, block 1 channels 2 and 3. The sample
                    // number runs on across records, so each record has its own stretch of the
                    // signal. Going through uint16_t keeps the bit pattern of negative values:
                    // -15000 is 0xC568 and is stored as 0x68, 0xC5.
                    const std::uint16_t v =
                        static_cast<std::uint16_t>(Sample(block * 2 + c, static_cast<std::int64_t>(r) * o.samplesPerRecord + i));
                    record.push_back(static_cast<std::uint8_t>(v));
                    record.push_back(static_cast<std::uint8_t>(v >> 8));
                }
        // Taken before the record is appended, so it is the record's start: 56 for the first one
        // behind a file header, 0 without.
        positions.push_back(file.size());
        file.insert(file.end(), record.begin(), record.end());
    }
    if (o.global) {
        const std::size_t t = file.size();
        file.resize(t + 24, 0);
        std::memcpy(file.data() + t, mpgxdec::kGlobalTag, 24);
        // The index follows the 24-byte tag with 8 bytes per record and a closing zero entry. For
        // 30 records the block takes 24 + 31 * 8 = 272 bytes.
        Put(file, file.size(), positions[0], 8);
        for (std::size_t i = 1; i < positions.size(); ++i)
            Put(file, file.size(), positions[i], 8);
        Put(file, file.size(), 0, 8);
    }
    // Added only after the index is complete. With 100 bytes in front, the first entry still says
    // 56 while the record tag stands at 156.
    Bytes front(o.prepend, 0x5A);
    front.insert(front.end(), file.begin(), file.end());
    return front;
}

// The encoded pictures one by one, and the path of the stream they were cut from, which
// ReferenceLuma decodes for comparison. If encoding fails, pictures stays empty, which the callers
// catch by asserting its size.
struct Essence {
    std::vector<Bytes> pictures;
    std::string es;
};

Essence Encode(const std::string& dir, const std::string& size, int frames, const std::string& extra = "")
{
    Essence e;
    e.es = dir + "/mpgx.m2v";
    // With -g 1 every picture is intra coded, so each can be decoded alone and in any order. The
    // extra options come after the input and therefore apply to the output.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " +
                                std::to_string(frames) + " " + extra +
                                " -c:v mpeg2video -g 1 -q:v 4 -f mpeg2video '" + e.es + "'";
    if (lxftest::Run(command) != 0)
        return e;
    std::vector<int> types;
    e.pictures = lxftest::SplitPictures(lxftest::ReadBytes(e.es), &types);
    // every picture carries the sequence header, as the first must
    return e;
}

// Decodes the stream with ffmpeg and returns one luma plane per picture, in order, or an empty
// vector if ffmpeg fails. Chroma is dropped: 4:2:0 chroma has to be interpolated to 4:2:2, and
// converters differ in how they do it.
std::vector<Bytes> ReferenceLuma(const std::string& path, const std::string& dir, int width, int height)
{
    const std::string raw = dir + "/mpgx_reference.uyvy";
    if (lxftest::Run("ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt uyvy422 '" + raw + "'") != 0)
        return {};
    const Bytes all = lxftest::ReadBytes(raw);
    std::vector<Bytes> lumas;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 2;
    // A trailing piece shorter than a picture is ignored. At 176x144 a picture is 50688 bytes and
    // yields 25344 luma values.
    for (std::size_t at = 0; at + bytes <= all.size(); at += bytes) {
        Bytes y;
        // UYVY stores Cb Y Cr Y, so luma sits at the odd bytes.
        for (std::size_t i = at + 1; i < at + bytes; i += 2)
            y.push_back(all[i]);
        lumas.push_back(y);
    }
    return lumas;
}

Bytes LumaOf(const std::uint8_t* uyvy, int width, int firstLine, int lines)
{
    Bytes y;
    for (int l = firstLine; l < firstLine + lines; ++l)
        for (int x = 0; x < width; ++x)
            y.push_back(uyvy[(static_cast<std::size_t>(l) * width + x) * 2 + 1]);
    return y;
}

// googletest builds a new fixture for each test, so each one gets its own temporary directory.
// Within a test, writing the same name again replaces the file.
class Mpgx : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir.File(name);
        lxftest::WriteBytes(path, bytes);
        return path;
    }

    // Fetches picture n as UYVY, or returns empty bytes on failure. OpenFrame has to come first,
    // because GetFrame takes no picture number.
    Bytes Picture(OmekMpgx& clip, int n)
    {
        // The extra 8192 bytes leave room for the picture to begin at a non-zero offset, which
        // GetFrame reports along with the size.
        std::vector<char> buffer(static_cast<std::size_t>(clip.GetX()) * clip.GetY() * 2 + 8192);
        int ho = 0, hs = 0, offset = 0, size = 0;
        if (!clip.OpenFrame(n) ||
            !clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size))
            return {};
        return Bytes(buffer.begin() + offset, buffer.begin() + offset + size);
    }

    qemtest::TempDir dir;
};

TEST_F(Mpgx, OpeningFindsRecordsRatesAndRefusals)
{
    const Essence e = Encode(dir.Path(), "176x144", 3);
    ASSERT_EQ(e.pictures.size(), 3u);
    struct Case {
        const char* name;
        MpgxOptions o;
        int error;
        int sampleRate;
    } cases[] = {
        {"file header 48000", {}, 0, 48000},
        {"file header 44100", {true, 44100}, 0, 44100},
        {"file header 12345", {true, 12345}, 0, 48000},
        {"no file header", {false}, 0, 48000},
        {"prepended header", {true, 48000, true, 100}, 0, 48000},
        {"no global block", {true, 48000, false}, mpgxdec::MPGX_NO_GLOBAL_TAG, 0},
    };
    for (const Case& c : cases) {
        // Every case reuses one file name. The previous decoder is gone by then, since it lives
        // only for one pass of the loop.
        const std::string path = Write("open.mpgx", MpgxFile(e.pictures, 30, c.o));
        mpgxdec::MpgxDecoder decoder(path);
        ASSERT_EQ(decoder.LastError(), c.error) << c.name;
        if (c.error)
            continue;
        EXPECT_EQ(decoder.SampleRate(), c.sampleRate) << c.name;
        EXPECT_EQ(decoder.RecordCount(), 30) << c.name;
        EXPECT_EQ(decoder.Width(), 176);
        EXPECT_EQ(decoder.RateNumerator(), 25);
        // every index entry names a record tag
        const Bytes file = lxftest::ReadBytes(path);
        for (std::int64_t r : {0, 1, 17, 29}) {
            const std::int64_t at = decoder.RecordOffset(r);
            // Zero is a valid offset: without a file header or prepended bytes, record 0 starts
            // the file.
            ASSERT_GE(at, 0);
            EXPECT_EQ(std::memcmp(file.data() + at, mpgxdec::kGopTag, 20), 0) << c.name << " " << r;
        }
        std::vector<std::int16_t> audio(1920 * 4);
        int frames = 0, bytes = 0;
        ASSERT_TRUE(decoder.GetAudioFrame(17, &frames, &bytes, audio.data(), 1920));
        EXPECT_EQ(frames, 1920);
        // Sample time 5, channel 3 of interleaved 4-channel audio. Channel 3 comes from the second
        // audio block, so this also shows that the two stereo blocks were merged. The expected
        // value is 14495.
        EXPECT_EQ(audio[4 * 5 + 3], Sample(3, 17 * 1920 + 5));
    }

    // a first record beyond the first 4096 bytes, and frame-rate code 9
    const std::string far = Write("far.mpgx", MpgxFile(e.pictures, 30, {true, 48000, true, 5000}));
    EXPECT_EQ(mpgxdec::MpgxDecoder(far).LastError(), mpgxdec::MPGX_NO_GOP_TAG);
    std::vector<Bytes> badRate = e.pictures;
    // The sequence header start code is 00 00 01 B3. Byte 7 holds the aspect ratio in its high
    // four bits, which are kept, and the frame-rate code in its low four, where MPEG-2 defines 1
    // to 8.
    ASSERT_EQ(badRate[0][3], 0xB3);
    badRate[0][7] = static_cast<std::uint8_t>((badRate[0][7] & 0xF0) | 9);
    EXPECT_EQ(mpgxdec::MpgxDecoder(Write("rate.mpgx", MpgxFile(badRate, 30, {}))).LastError(), mpgxdec::MPGX_FRAME_RATE);
    EXPECT_STREQ(mpgxdec::GetErrorText(7), "Found invalid frame rate code in the bitstream.");
    EXPECT_STREQ(mpgxdec::GetErrorText(12), "Unknown Error");
}

TEST_F(Mpgx, PicturesWithForwardAndReverseReadAhead)
{
    const Essence e = Encode(dir.Path(), "176x144", 60);
    ASSERT_EQ(e.pictures.size(), 60u);
    const std::vector<Bytes> reference = ReferenceLuma(e.es, dir.Path(), 176, 144);
    ASSERT_EQ(reference.size(), 60u);
    // As many records as pictures, so record n holds picture n and can be compared with
    // reference[n].
    const std::string path = Write("clip.mpgx", MpgxFile(e.pictures, 60, {}));
    OmekMpgx clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    EXPECT_EQ(clip.GetX(), 176);
    EXPECT_EQ(clip.GetY(), 144);
    EXPECT_EQ(clip.GetFrameRate(), 25.0);
    EXPECT_EQ(clip.GetScaledClipCount(""), 60);
    mpgxdec::VideoDecoder* decoder = clip.VideoDecoder();
    ASSERT_NE(decoder, nullptr);

    // The order matters, as each expectation depends on the frame before it. A step of one,
    // forward (10 to 11) or back (50 to 49), or a repeat (20 to 20) leaves read-ahead running; a
    // jump (13 to 55, 55 to 50) leaves it stopped.
    struct Step {
        int frame;
        bool readAhead;  // a read-ahead thread runs afterwards
    } steps[] = {{10, false}, {11, true}, {12, true}, {13, true}, {55, false}, {50, false},
                 {49, true},  {48, true}, {47, true}, {20, false}, {20, true}, {59, false}};
    for (const Step& s : steps) {
        const Bytes picture = Picture(clip, s.frame);
        ASSERT_EQ(picture.size(), 176u * 144 * 2) << s.frame;
        EXPECT_TRUE(LumaOf(picture.data(), 176, 0, 144) == reference[s.frame]) << s.frame;
        // Only fails when read-ahead is expected but not running; the opposite case is tested
        // next.
        EXPECT_EQ(decoder->ReadAheadActive() || !s.readAhead, true) << s.frame;
        if (!s.readAhead)
            EXPECT_FALSE(decoder->ReadAheadActive()) << s.frame;
    }
    // forward playback of the rest, served from the read-ahead
    for (int n = 21; n < 45; ++n) {
        const Bytes picture = Picture(clip, n);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(LumaOf(picture.data(), 176, 0, 144) == reference[n]) << n;
    }
    // reverse playback
    Picture(clip, 44);
    for (int n = 43; n > 25; --n) {
        const Bytes picture = Picture(clip, n);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(LumaOf(picture.data(), 176, 0, 144) == reference[n]) << n;
    }
}

TEST_F(Mpgx, ShortStreamsAreDecodedOnceAtOpening)
{
    const Essence e = Encode(dir.Path(), "176x144", 10);
    ASSERT_EQ(e.pictures.size(), 10u);
    const std::vector<Bytes> reference = ReferenceLuma(e.es, dir.Path(), 176, 144);
    OmekMpgx clip;
    ASSERT_TRUE(clip.OpenSequenceEx(Write("short.mpgx", MpgxFile(e.pictures, 10, {})).c_str(), 0, -1, "", false));
    // Read before any picture is requested, so all ten were decoded during opening. The same count
    // after five requests in mixed order shows that none was decoded again.
    ASSERT_EQ(clip.VideoDecoder()->PicturesDecoded(), 10);
    for (int n : {9, 0, 4, 5, 3}) {
        const Bytes picture = Picture(clip, n);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(LumaOf(picture.data(), 176, 0, 144) == reference[n]) << n;
    }
    EXPECT_EQ(clip.VideoDecoder()->PicturesDecoded(), 10);
}

TEST_F(Mpgx, InterlacedNtscPicturesBecome486LinesBottomFieldFirst)
{
    // The source is top field first, which matters for the field dominance expected below.
    const Essence e = Encode(dir.Path(), "720x480", 3,
                             "-r 30000/1001 -flags +ilme+ildct -top 1 -vf setfield=tff");
    ASSERT_EQ(e.pictures.size(), 3u);
    const std::vector<Bytes> reference = ReferenceLuma(e.es, dir.Path(), 720, 480);
    ASSERT_EQ(reference.size(), 3u);
    // Has to exist before the clip is opened, so that a failed opening can print what was logged.
    QemLog::Capture log;
    OmekMpgx clip;
    ASSERT_TRUE(clip.OpenSequenceEx(Write("ntsc.mpgx", MpgxFile(e.pictures, 3, {})).c_str(), 0, -1, "", false))
        << ::testing::PrintToString(log.OmekTexts());
    EXPECT_EQ(clip.GetY(), 486);
    EXPECT_EQ(clip.GetFieldDominance(), 2);
    EXPECT_EQ(clip.GetFields(), 2);
    const Bytes picture = Picture(clip, 1);
    ASSERT_EQ(picture.size(), 720u * 486 * 2);
    const Bytes black(720, 16);
    for (int line : {0, 1, 481, 482, 483, 484, 485})
        EXPECT_TRUE(LumaOf(picture.data(), 720, line, 1) == black) << line;
    EXPECT_EQ(picture[0], 128);  // Cb of a black line
    // Skips the first source line, which has no place in the 486-line picture.
    Bytes shifted(reference[1].begin() + 720, reference[1].end());
    EXPECT_TRUE(LumaOf(picture.data(), 720, 2, 479) == shifted);
}

TEST_F(Mpgx, AudioInChunksForwardAndBackward)
{
    // One picture is enough, because MpgxFile repeats it in all 400 records while the audio runs
    // on.
    const Essence e = Encode(dir.Path(), "176x144", 1);
    ASSERT_EQ(e.pictures.size(), 1u);
    // 16 s: more than the ring (8 s) holds on either side of where the
    // play below starts, so that the read-ahead is still filling (not ended
    // at the clip's end or start) when it is looked at.
    const int records = 400;
    const std::string path = Write("audio.mpgx", MpgxFile(e.pictures, records, {}));
    OmekMpgx clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false));
    mpgxdec::AudioDecoder* decoder = clip.AudioDecoder();
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->Resident());
    const std::int64_t total = records * 1920LL;
    // Opened with audio=1, the clip counts samples, 768000 here, and not pictures.
    EXPECT_EQ(clip.GetScaledClipCount(""), total);

    // Returns the number of wrong samples, or -1 if the load fails or fills less than asked. Each
    // sample time takes 16 bytes: four channels of 32 bits, with the 16-bit value in the upper
    // half. Positions before the start or past the end must read as zero.
    auto check = [&](std::int64_t first, int count) {
        std::vector<char> buffer(static_cast<std::size_t>(count) * 16 + 8192);
        int offset = 0, filled = 0;
        if (!clip.LoadAudioFrames(first, count, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled) ||
            filled != count * 16)
            return -1;
        const auto* s = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
        int wrong = 0;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c) {
                const std::int64_t n = first + i;
                const std::int32_t want = n < 0 || n >= total ? 0 : Sample(c, n) * 65536;
                wrong += s[i * 4 + c] != want;
            }
        return wrong;
    };
    // scrubbing with audio allowed to be skipped: silence, nothing counted
    clip.mPlayHints.valid = clip.mPlayHints.muteAudio = true;
    EXPECT_EQ(check(0, 1920), -1);
    // muteAudio stays set; with valid cleared it must no longer have any effect.
    clip.mPlayHints.valid = false;
    // more than a chunk in one request: every sample once
    EXPECT_GT(total - 1000, decoder->ChunkSize());
    // Covers 500 samples of silence, the 768000 of the clip and 500 more of silence. The check
    // above makes sure the request is larger than one chunk.
    EXPECT_EQ(check(-500, static_cast<int>(total) + 1000), 0);
    // forward play: frame-sized requests start the read-ahead
    for (int f = 100; f < 140; ++f)
        EXPECT_EQ(check(f * 1920LL, 1920), 0) << f;
    // Play has reached 140 * 1920 = 268800 samples, 5.6 s, so 10.4 s remain, more than the ring
    // holds.
    EXPECT_TRUE(decoder->ReadAheadActive());
    // reverse play
    for (int f = 350; f > 300; --f)
        EXPECT_EQ(check(f * 1920LL, 1920), 0) << f;
    // Frame 301 starts at 12.04 s, again more than 8 s away from the end that reverse play is
    // heading for.
    EXPECT_TRUE(decoder->ReadAheadActive());
    // a jump reads synchronously
    EXPECT_EQ(check(7, 3000), 0);
}

}  // namespace
