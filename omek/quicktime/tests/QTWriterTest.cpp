// The native writer through the writer interface: input rules, chunk
// layout, sample delivery (append and slot layouts, bulk audio, encoded
// frames from a stand-in encoder, timecode and captions), finishing, the
// sidecar reference movie, modification of an existing movie, and movies
// read back by ffprobe, mediainfo and ffmpeg.
#include "omek/io/OmekCallback.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTNativeMovieWriter.h"
#include "omek/quicktime/tests/QTTestMovie.h"
#include "omek/quicktime/tests/QTWriterTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace QemQuickTime;
using namespace qtwtest;
using NativeWriter = QemQuickTime::Native::Writer;

namespace {

// Packs a frame number as a BCD timecode, two digits to a byte from hours down to frames. The hour
// is fixed at 1 and the minutes wrap at 60, so frame 0 gives 0x01000000, which ffprobe must read
// back as 01:00:00:00.
std::uint32_t Bcd(int frame, int fps = 25)
{
    // Frame 1530 at 25 frames per second is 61 seconds and 5 frames, so f = 5, s = 1, m = 1 and
    // the result is 0x01010105.
    const int f = frame % fps, s = (frame / fps) % 60, m = (frame / fps / 60) % 60;
    // One decimal digit goes into each half byte, so 29 becomes 0x29. This holds for 0 to 99,
    // which covers the three fields as long as fps is at most 100.
    auto bcd = [](int v) { return std::uint32_t((v / 10) << 4 | (v % 10)); };
    return 0x01000000u | bcd(m) << 16 | bcd(s) << 8 | bcd(f);
}

std::string Slurp(const std::string& path) { return qemtest::ReadFile(path); }

// Frames that ffmpeg made: the raw stream of a codec, cut into frames.
std::vector<std::string> FfmpegFrames(const std::string& dir, const std::string& codecArgs, const std::string& size,
                                      int count, std::size_t frameBytes, const std::string& pixFmt = {})
{
    // The name is fixed, so a second call with the same directory overwrites the raw stream of the
    // first. Frames returned earlier are copies and stay valid.
    const std::string raw = dir + "/frames.raw";
    // testsrc2 draws the same pictures on every run. That lets a test have ffmpeg write its own
    // movie from the same source later and compare the decoded pictures.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                                std::to_string(count) + (pixFmt.empty() ? "" : " -pix_fmt " + pixFmt) + " " +
                                codecArgs + " -f rawvideo '" + raw + "'";
    RunTool(command);
    const std::string bytes = Slurp(raw);
    std::vector<std::string> frames;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A frameBytes above 0 cuts the stream into equal pieces, while 0 means that the length of
        // each frame is read from the stream itself.
        std::size_t n = frameBytes;
        if (n == 0) {  // ProRes: each frame starts with its size
            n = ReadBe32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
            // A size below 8 cannot hold the frame's own header, and a size of 0 would keep the
            // loop at the same place. Such a frame, or one that runs past the end, stops the
            // cutting, and callers notice through the number of frames.
            if (n < 8 || at + n > bytes.size())
                break;
        }
        frames.push_back(bytes.substr(at, n));
        at += n;
    }
    return frames;
}

// Makes repeatable sample bytes rather than a real tone: the same arguments give the same string,
// so a test can build the expected audio again instead of keeping it. Another seed moves the
// pattern by 13 per step, which shows chunks that were swapped.
std::string Pcm(int samples, int channels, int bytesPerSample, int seed)
{
    std::string pcm(std::size_t(samples * channels * bytesPerSample), '\0');
    // i * 7 alone repeats after 256 bytes, so i >> 9 adds one more per 512 bytes and a shift by a
    // whole block is noticed. With seed 1, byte 0 is 13, byte 1 is 20 and byte 512 is 14.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = char((i * 7 + std::size_t(seed) * 13 + (i >> 9)) & 0xFF);
    return pcm;
}

TEST(QTNativeWriter, InputListRules)
{
    NativeWriter w;
    std::int32_t id = 0;
    // Ids count from 1 and follow the order of the calls. The same ids index the per-track arrays
    // of the file data, where slot 0 is therefore not an input.
    for (int i = 1; i <= 64; ++i) {
        ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &id), 0);
        EXPECT_EQ(id, i);
    }
    {
        QemLog::Capture capture;
        // The 65th input is refused with 12, and the reason goes to the log.
        EXPECT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &id), 12);
        EXPECT_TRUE(capture.HasPart("Input stream list is full"));
    }
    // Clearing also starts the ids again at 1, so an id kept from before the call may name another
    // input afterwards.
    EXPECT_EQ(w.ClearInputList(), 0);
    EXPECT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &id), 0);
    EXPECT_EQ(id, 1);

    Input two = Video(FourCC("2vuy"), 16, 16, 512);
    // Two samples per chunk are refused for this uncompressed input with 10, and an unknown media
    // type below with 11. Neither refused input takes an id, as the count of 1 further down
    // confirms.
    two.mMediaSamplesPerChunk = 2;
    EXPECT_EQ(w.AddInput(two, &id), 10);
    Input odd = Video(FourCC("2vuy"), 16, 16, 512);
    odd.mMediaType = FourCC("text");
    EXPECT_EQ(w.AddInput(odd, &id), 11);

    // Starting at -1 shows that the failing call still writes its output: asking a video input for
    // audio channels returns 14 and sets the value to 0.
    std::int32_t value = -1;
    EXPECT_EQ(w.GetInputProperty(1, Writer::InputPropertyAudioChannelCount, &value), 14);
    EXPECT_EQ(value, 0);
    // The first call passes a property number the writer does not know and gets 14. The second
    // asks for an input that does not exist and gets 4, so callers can tell the two cases apart.
    EXPECT_EQ(w.GetInputProperty(1, Writer::InputProperty(9), &value), 14);
    EXPECT_EQ(w.GetInputProperty(7, Writer::InputPropertySamplesWritten, &value), 4);
    // Before Init no chunk is due for any of the three media types, even though a video input is
    // already in the list.
    for (std::uint32_t type : {MajorTypeVideo, MajorTypeSound, MajorTypeTimeCode})
        EXPECT_FALSE(w.IsChunkDue(type));

    qemtest::TempDir dir;
    // Init freezes the input list. After it both adding and clearing return 12, and the one input
    // added before is still there with its properties.
    ASSERT_EQ(w.Init(dir.File("a.mov").c_str(), ""), 0);
    EXPECT_EQ(w.AddInput(Audio(16, 2), &id), 12);
    EXPECT_EQ(w.ClearInputList(), 12);
    EXPECT_EQ(w.GetInputCount(), 1);
    EXPECT_EQ(w.GetInputProperty(1, Writer::InputPropertySamplesPerChunk, &value), 0);
    EXPECT_EQ(value, 1);
}

// Checks how many coded frames of 65536 bytes go into one chunk. The expected counts amount to 2
// MiB for 720 x 576, 4 MiB for widths of 1920 and 2048, and 8 MiB for a width of 2049.
TEST(QTNativeWriter, ChunkBudgetsFollowTheRaster)
{
    struct Row {
        std::uint32_t w, h;
        // The width decides, not the number of pixels: 2049 x 1080 has fewer pixels than 2048 x
        // 1556 but gets the larger chunk.
        std::int32_t samplesPerChunk;
    } rows[] = {{1920, 1080, 64}, {2048, 1556, 64}, {2049, 1080, 128}, {720, 576, 32}};
    for (const Row& r : rows) {
        qemtest::TempDir dir;
        NativeWriter w;
        w.SetEncoder(std::unique_ptr<Encoder>(new PassThroughEncoder(65536, 65536)));
        std::int32_t id = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("apcn"), r.w, r.h, 65536, 1000, 1), &id), 0);
        ASSERT_EQ(w.Init(dir.File("b.mov").c_str(), ""), 0);
        std::int32_t spc = 0;
        EXPECT_EQ(w.GetInputProperty(id, Writer::InputPropertySamplesPerChunk, &spc), 0);
        EXPECT_EQ(spc, r.samplesPerChunk) << r.w << "x" << r.h;
    }
}

TEST(QTNativeWriter, SampleOffsetsCountsAndLayouts)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("c.mov");
    NativeWriter w;
    std::int32_t v = 0;
    Input in = Video(FourCC("RGBA"), 16, 16, 1024);
    // Announcing the number of samples does two things checked below: it reserves room for the
    // movie atom in front of the sample data, and it sets a limit of three samples.
    in.mMediaSampleCount = 3;
    ASSERT_EQ(w.AddInput(in, &v), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
    std::string frame(1024, 'x');
    // 10368000 is the highest sample offset the writer takes, and one more is refused with 13. The
    // refused sample does not count toward the announced three.
    EXPECT_EQ(w.AddSamples(v, 10368001, 1, frame.data(), 1024), 13);
    EXPECT_EQ(w.AddSamples(v, -1, 1, frame.data(), 1024), 0);
    // A reference into the writer, not a copy, so the checks below see the state after the calls
    // made in between, including Finish.
    const auto& fd = w.GetFileData();
    EXPECT_EQ(fd.mStbl[v].mStsc.mpData[0].mFirstChunk, 1u);
    // The announced count keeps a reserved area in front: the first chunk
    // lies one header block behind it.
    EXPECT_GT(fd.mMetaDataSize, 102400);
    // With no reserve the same sum gives 8192, the position the interop test expects for its first
    // chunk.
    EXPECT_EQ(fd.mpChunkIndex[v][0], fd.mMetaDataSize + 4096 + 4096);
    // In this append layout a far offset leaves no gap: the sample simply becomes the second one,
    // and the finished movie has three frames.
    EXPECT_EQ(w.AddSamples(v, 10368000, 1, frame.data(), 1024), 0);
    EXPECT_EQ(w.AddSamples(v, -1, 1, frame.data(), 1024), 0);
    {
        QemLog::Capture capture;
        // A fourth sample goes past the announced count and is refused with 14, while the three
        // samples already taken stay and the movie can still be finished.
        EXPECT_EQ(w.AddSamples(v, -1, 1, frame.data(), 1024), 14);
        EXPECT_TRUE(capture.HasPart("Too many samples passed! Max: 3, current: 3, passed: 1"));
    }
    // The track is already full here, yet the results are 3 and 2 rather than 14, so the arguments
    // are checked before the sample count. Of the negative offsets used here, -1 means append and
    // -2 is an error.
    EXPECT_EQ(w.AddSamples(v, -1, 1, nullptr, 1024), 3);
    EXPECT_EQ(w.AddSamples(v, -2, 1, frame.data(), 1024), 2);
    ASSERT_EQ(w.Finish(), 0);
    // Front layout: the movie atom at 0, free space up to the sample data,
    // 'wide' and the sample data atom reaching exactly to the last chunk.
    const auto atoms = TopAtoms(Slurp(path));
    ASSERT_EQ(atoms.size(), 4u);
    EXPECT_EQ(atoms[0].first, "moov");
    EXPECT_EQ(atoms[1].first, "skip");
    // The movie atom and the free atom behind it fill the reserve exactly. If they did not, a
    // reader stepping from atom to atom would miss the sample data atom.
    EXPECT_EQ(atoms[0].second + atoms[1].second, std::uint64_t(fd.mMetaDataSize));
    EXPECT_EQ(atoms[2].first, "wide");
    EXPECT_EQ(atoms[3].first, "mdat");
    // The 8 is the size of the 'wide' atom, which stands between the reserve and the sample data
    // atom. The space before the first chunk therefore belongs to the sample data atom.
    EXPECT_EQ(fd.mMetaDataSize + 8 + atoms[3].second, Slurp(path).size());
    const auto probe = Probe(path);
    EXPECT_EQ(Get(probe, "0.nb_frames"), "3");
}

// A clip's movie (written in its ledger's scope) ends on the disk: a sync
// or close of its file the system refuses fails Finish, and the ledger
// names the call, the file and the reason.
TEST(QTNativeWriter, ARefusedSyncOrCloseFailsTheFinish)
{
    for (const char* call : {"fdatasync()", "close()"}) {
        SCOPED_TRACE(call);
        qemtest::TempDir dir;
        const std::string path = dir.File("ended.mov");
        auto ledger = std::make_shared<qemos::FailureRecord>();
        // The scope is opened before the writer exists and outlives it, so a failure at any stage
        // of the writer's life goes into this ledger.
        const qemos::FailureScope scope(ledger);
        NativeWriter w;
        std::int32_t v = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("RGBA"), 16, 16, 1024), &v), 0);
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        const std::string frame(1024, 'x');
        ASSERT_EQ(w.AddSamples(v, -1, 1, frame.data(), 1024), 0);
        // The fault starts after Init and the sample have succeeded, so what fails is the ending
        // of the file and not the writing of its data.
        qemtest::EndFault fault(dir.Path(), call);
        EXPECT_NE(w.Finish(), 0);
        // Exactly one call was refused, so the failure of Finish and the ledger entry below both
        // stem from this fault.
        EXPECT_EQ(fault.Failed(), 1);
        EXPECT_EQ(ledger->FirstWrite().Describe(), std::string(call) + " of " + path + ": Input/output error");
    }
}

// With several audio tracks, deliveries are held back until the last track has brought its part,
// and then they go to the file side by side. The test follows this through the sample data size,
// the chunk counts and the chunk offsets.
TEST(QTNativeWriter, BulkAudioGoesOutInOneWrite)
{
    qemtest::TempDir dir;
    NativeWriter w;
    std::int32_t v = 0, a1 = 0, a2 = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &v), 0);
    ASSERT_EQ(w.AddInput(Audio(16, 2), &a1), 0);
    ASSERT_EQ(w.AddInput(Audio(24, 2), &a2), 0);
    ASSERT_EQ(w.Init(dir.File("d.mov").c_str(), ""), 0);
    std::string frame(512, 'v');
    ASSERT_EQ(w.AddSamples(v, 1, 1, frame.data(), 512), 0);
    // One video frame is in the file and no sound yet, so audio is now due.
    EXPECT_TRUE(w.IsChunkDue(MajorTypeSound));
    std::int32_t samples = 0;
    ASSERT_EQ(w.GetNumberOfExpectedAudioSamples(a1, -1, &samples), 0);
    // One frame at 25 frames per second lasts 48000 / 25 = 1920 audio samples.
    EXPECT_EQ(samples, 1920);
    const std::string pcm1 = Pcm(1920, 2, 2, 1), pcm2 = Pcm(1920, 2, 3, 2);
    const auto& fd = w.GetFileData();
    const std::int64_t before = fd.mSampleDataSize;
    ASSERT_EQ(w.AddSamples(a1, -1, 1920, pcm1.data(), std::int32_t(pcm1.size())), 0);
    EXPECT_EQ(fd.mSampleDataSize, before);  // the first track's delivery waits
    EXPECT_EQ(fd.mPhysicalChunkCount[a1], 0);
    ASSERT_EQ(w.AddSamples(a2, -1, 1920, pcm2.data(), std::int32_t(pcm2.size())), 0);
    EXPECT_EQ(fd.mPhysicalChunkCount[a1], 1);
    EXPECT_EQ(fd.mPhysicalChunkCount[a2], 1);
    // Both tracks report the same highest index although the second chunk starts later in the
    // file, because the two went out together.
    EXPECT_EQ(fd.mHighestChunkIndex[a1], fd.mHighestChunkIndex[a2]);
    // The second track's chunk follows the first without a gap: 1920 samples of 2 channels and 2
    // bytes are 7680 bytes.
    EXPECT_EQ(fd.mpChunkIndex[a2][0], fd.mpChunkIndex[a1][0] + std::int64_t(pcm1.size()));
    // Both audio tracks have caught up with the one video frame, so no more sound is due until
    // further video arrives.
    EXPECT_FALSE(w.IsChunkDue(MajorTypeSound));
    // More audio than a chunk holds fails instead of being cut.
    const std::string tooMuch = Pcm(4000, 2, 2, 3);
    // These are 4000 samples of 4 bytes, 16000 bytes in all. The call fails with 9, and Finish
    // still succeeds afterwards.
    EXPECT_EQ(w.AddSamples(a1, -1, 4000, tooMuch.data(), std::int32_t(tooMuch.size())), 9);
    ASSERT_EQ(w.Finish(), 0);
}

// Coded frames vary in length, so a chunk is closed by its bytes as well as by its number of
// frames. The test makes the third frame overflow the chunk and checks that it is kept for the
// next one.
TEST(QTNativeWriter, EncodedFramesFillChunksAndStartTheNext)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("e.mov");
    NativeWriter w;
    w.SetEncoder(std::unique_ptr<Encoder>(new PassThroughEncoder(1 << 20, 1 << 20)));
    std::int32_t v = 0, cc = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("apcn"), 720, 576, 1 << 20), &v), 0);
    ASSERT_EQ(w.AddInput(Captions(v), &cc), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
    std::int32_t spc = 0;
    ASSERT_EQ(w.GetInputProperty(v, Writer::InputPropertySamplesPerChunk, &spc), 0);
    // The input allows 1 MiB per frame, and two such frames fill the 2 MiB this raster gets.
    EXPECT_EQ(spc, 2);
    const auto& fd = w.GetFileData();
    std::vector<std::string> frames;
    // Two frames of 900000 bytes make 1800000 and fit into 2097152 bytes, while a third would make
    // 2700000. Each frame has its own letter as content.
    for (int i = 0; i < 3; ++i)
        frames.push_back(std::string(900000, char('a' + i)));
    const char twoBytes[2] = {char(0x94), char(0x20)};
    const char threeBytes[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(w.AddSamples(v, i + 1, 1, frames[std::size_t(i)].data(), 900000), 0);
        // A caption sample here is two bytes. Three bytes report success but add nothing, which
        // the caption track's count of 3 at the end confirms.
        EXPECT_EQ(w.AddSamples(cc, i + 1, 1, threeBytes, 3), 0);  // ignored
        ASSERT_EQ(w.AddSamples(cc, i + 1, 1, twoBytes, 2), 0);
    }
    // The third frame did not fit: the chunk of two went out, the third
    // waits as the first of the next chunk.
    ASSERT_EQ(fd.mStbl[v].mStsc.mEntries, 1);
    EXPECT_EQ(fd.mStbl[v].mStsc.mpData[0].mSamplesPerChunk, 2u);
    std::int32_t cached = 0;
    EXPECT_EQ(w.GetInputProperty(v, Writer::InputPropertySamplesCached, &cached), 0);
    EXPECT_EQ(cached, 1);
    const std::string tooBig(2 << 20, 'z');
    // A frame of 2 MiB, twice what the input announced, is refused with 9. The frame waiting in
    // the cache survives this, since Finish still writes three packets.
    EXPECT_EQ(w.AddSamples(v, 4, 1, tooBig.data(), std::int32_t(tooBig.size())), 9);
    ASSERT_EQ(w.Finish(), 0);
    const std::string bytes = Slurp(path);
    const std::int64_t ccChunk = fd.mpChunkIndex[cc][0];
    ASSERT_GT(ccChunk, 0);
    // Caption bytes are wrapped in an atom of their own: a length of 10, the type 'cdat', then the
    // two bytes.
    EXPECT_EQ(bytes.substr(std::size_t(ccChunk), 10), qttest::Be32(10) + "cdat" + std::string(twoBytes, 2));
    const auto probe = Probe(path);
    EXPECT_EQ(Get(probe, "0.nb_frames"), "3");
    EXPECT_EQ(Get(probe, "1.codec_tag_string"), "c608");
    EXPECT_EQ(Get(probe, "1.nb_frames"), "3");
    std::string packets = RunTool("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'");
    EXPECT_EQ(packets, "900000\n900000\n900000\n");
}

TEST(QTNativeWriter, AsynchronousEncoderDeliversFromItsThread)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("f.mov");
    NativeWriter w;
    w.SetEncoder(std::unique_ptr<Encoder>(new PassThroughEncoder(100000, 200000, true)));
    std::int32_t v = 0, tc = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("apcs"), 720, 576, 200000), &v), 0);
    ASSERT_EQ(w.AddInput(TimeCode(v), &tc), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
    for (int i = 0; i < 30; ++i) {
        // Each frame is 1000 bytes longer than the one before, from 50000 to 79000, so the packet
        // sizes reveal the order. The string dies at the end of the pass, so its data must not be
        // used later than that.
        const std::string frame(std::size_t(50000 + 1000 * i), char(i));
        ASSERT_EQ(w.AddSamples(v, i + 1, 1, frame.data(), std::int32_t(frame.size())), 0);
        const std::uint32_t bcd = Bcd(i);
        ASSERT_EQ(w.AddSamples(tc, i + 1, 1, &bcd, 4), 0);
    }
    ASSERT_EQ(w.Finish(), 0);
    std::istringstream sizes(
        RunTool("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'"));
    std::string line;
    int n = 0;
    // Packet n must have 50000 + 1000 * n bytes, so a lost, doubled or swapped frame breaks the
    // sequence. The macro evaluates its arguments once, which is why n++ can stand inside it.
    while (std::getline(sizes, line))
        EXPECT_EQ(std::stoi(line), 50000 + 1000 * n++);
    EXPECT_EQ(n, 30);
    const auto probe = Probe(path);
    EXPECT_EQ(Get(probe, "1.nb_frames"), "30");
    EXPECT_EQ(Get(probe, "1.tags.timecode"), "01:00:00:00");
}

// An asynchronous encoder that loses a frame: Finish waits, then reports
// the loss instead of success.
TEST(QTNativeWriter, FinishReportsAnEncoderTimeout)
{
    class Losing : public PassThroughEncoder {
    public:
        Losing() : PassThroughEncoder(1000, 2000, true) {}
        ReturnCode EncodeVideoAsynchronous(const void* f, std::int32_t b, const Input& in) override
        {
            // The third call claims success without passing the frame on. AddSamples therefore
            // sees no error, and the loss can be noticed only by waiting for a frame that does not
            // come.
            return ++mCount == 3 ? 0 : PassThroughEncoder::EncodeVideoAsynchronous(f, b, in);
        }
        int mCount = 0;
    };
    qemtest::TempDir dir;
    NativeWriter w;
    w.SetEncoder(std::unique_ptr<Encoder>(new Losing()));
    // Shortens the wait for outstanding frames so that the timeout comes quickly. It has to be set
    // before Finish.
    w.mEncoderWaitSteps = 2;
    std::int32_t v = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("apcs"), 64, 64, 2000), &v), 0);
    ASSERT_EQ(w.Init(dir.File("g.mov").c_str(), ""), 0);
    const std::string frame(1000, 'q');
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(w.AddSamples(v, i + 1, 1, frame.data(), 1000), 0);
    QemLog::Capture capture;
    EXPECT_EQ(w.Finish(), 1);
    EXPECT_TRUE(capture.HasPart("Writer::Finish - timeout!"));
}

TEST(QTNativeWriter, InteropUncompressedPcmTimecodeCaptions)
{
    qemtest::TempDir dir;
    const int frames = 10;
    // v210 stores 48 pixels in 128 bytes, so a line of 720 pixels takes 15 * 128 = 1920 bytes, and
    // 576 lines make 1105920 bytes per frame.
    const std::size_t frameBytes = 1920 * 576;  // v210, 720 wide
    const auto video = FfmpegFrames(dir.Path(), "-c:v v210", "720x576", frames, frameBytes, "yuv422p10le");
    ASSERT_EQ(video.size(), std::size_t(frames));
    const std::string path = dir.File("ours.mov");
    std::string pcm16, pcm24;
    {
        NativeWriter w;
        std::int32_t v = 0, tc = 0, cc = 0, a1 = 0, a2 = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("v210"), 720, 576, std::int32_t(frameBytes)), &v), 0);
        ASSERT_EQ(w.AddInput(TimeCode(v), &tc), 0);
        ASSERT_EQ(w.AddInput(Captions(v), &cc), 0);
        ASSERT_EQ(w.AddInput(Audio(16, 2), &a1), 0);
        ASSERT_EQ(w.AddInput(Audio(24, 8), &a2), 0);
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(w.AddSamples(v, i + 1, 1, video[std::size_t(i)].data(), std::int32_t(frameBytes)), 0);
            const std::uint32_t bcd = Bcd(i);
            ASSERT_EQ(w.AddSamples(tc, i + 1, 1, &bcd, 4), 0);
            // 0x80 0x80 is the empty caption pair, zero with odd parity, so the track gets a
            // sample per frame without any visible text.
            const char cc608[2] = {char(0x80), char(0x80)};
            ASSERT_EQ(w.AddSamples(cc, i + 1, 1, cc608, 2), 0);
            std::int32_t n = 0;
            // Asked once for the first audio track, and the answer is used for both, which run at
            // the same rate and have had the same number of samples.
            ASSERT_EQ(w.GetNumberOfExpectedAudioSamples(a1, -1, &n), 0);
            ASSERT_EQ(n, 1920);
            // The seeds i and i + 100 differ between frames and between tracks, so audio that
            // ended up in the wrong track or chunk would not match when it is read back.
            const std::string s16 = Pcm(n, 2, 2, i), s24 = Pcm(n, 8, 3, i + 100);
            pcm16 += s16;
            pcm24 += s24;
            ASSERT_EQ(w.AddSamples(a1, -1, n, s16.data(), std::int32_t(s16.size())), 0);
            ASSERT_EQ(w.AddSamples(a2, -1, n, s24.data(), std::int32_t(s24.size())), 0);
        }
        ASSERT_EQ(w.Finish(), 0);
        // Nothing announced: no reserved area, the first chunk at 8192.
        EXPECT_EQ(w.GetFileData().mpChunkIndex[v][0], 8192);
    }
    // Without an announced length the writer cannot know how large the movie atom will be, so it
    // comes last, behind the sample data. The layout test above shows the opposite order.
    const auto atoms = TopAtoms(Slurp(path));
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0].first, "wide");
    EXPECT_EQ(atoms[1].first, "mdat");
    EXPECT_EQ(atoms[2].first, "moov");

    // The stream numbers follow the order of the AddInput calls: video, timecode, captions, then
    // the two audio tracks.
    const auto p = Probe(path);
    EXPECT_EQ(Get(p, "0.codec_name"), "v210");
    EXPECT_EQ(Get(p, "0.width"), "720");
    EXPECT_EQ(Get(p, "0.height"), "576");
    EXPECT_EQ(Get(p, "0.r_frame_rate"), "25/1");
    EXPECT_EQ(Get(p, "0.nb_frames"), "10");
    EXPECT_EQ(Get(p, "1.tags.timecode"), "01:00:00:00");
    EXPECT_EQ(Get(p, "1.codec_tag_string"), "tmcd");
    EXPECT_EQ(Get(p, "2.codec_tag_string"), "c608");
    EXPECT_EQ(Get(p, "3.codec_name"), "pcm_s16le");
    EXPECT_EQ(Get(p, "3.channels"), "2");
    EXPECT_EQ(Get(p, "3.channel_layout"), "stereo");
    EXPECT_EQ(Get(p, "3.sample_rate"), "48000");
    EXPECT_EQ(Get(p, "4.codec_name"), "pcm_s24le");
    EXPECT_EQ(Get(p, "4.channels"), "8");

    // Frame-exact: the decoded pictures equal those of ffmpeg's own movie
    // of the same frames, the audio equals what was written.
    const std::string theirs = dir.File("theirs.mov");
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 10 -pix_fmt yuv422p10le "
            "-c:v v210 -f mov '" + theirs + "'");
    EXPECT_EQ(Md5Of(path, "0:v:0"), Md5Of(theirs, "0:v:0"));
    const std::string a16 = dir.File("a16.raw"), a24 = dir.File("a24.raw");
    // The output formats match the stored ones, 16 and 24 bits little-endian, so ffmpeg copies the
    // sample values unchanged and the bytes can be compared directly.
    RunTool("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -f s16le '" + a16 + "' -map 0:a:1 -f s24le '" + a24 + "'");
    EXPECT_TRUE(Slurp(a16) == pcm16);
    EXPECT_TRUE(Slurp(a24) == pcm24);

    const std::string info = RunTool("mediainfo --Inform='Video;%Format%,%Width%,%Height%,%FrameCount%' '" + path + "'");
    EXPECT_NE(info.find("720,576,10"), std::string::npos) << info;
    const std::string audio = RunTool("mediainfo --Inform='Audio;%Channel(s)%,%BitDepth%|' '" + path + "'");
    EXPECT_NE(audio.find("2,16|8,24|"), std::string::npos) << audio;
}

TEST(QTNativeWriter, InteropEncodedDnxhdAnd2vuy)
{
    qemtest::TempDir dir;
    // DNxHD frames that ffmpeg made, passed through the stand-in encoder.
    const std::size_t dnxBytes = 188416;  // 1080p, 36 Mb/s
    const auto dnx = FfmpegFrames(dir.Path(), "-c:v dnxhd -b:v 36M", "1920x1080", 5, dnxBytes, "yuv422p");
    ASSERT_EQ(dnx.size(), 5u);
    const std::string path = dir.File("dnx.mov");
    {
        NativeWriter w;
        w.SetEncoder(std::unique_ptr<Encoder>(new PassThroughEncoder(std::int32_t(dnxBytes), std::int32_t(dnxBytes))));
        Input in = Video(FourCC("AVdn"), 1920, 1080, std::int32_t(dnxBytes));
        in.mSourcePixelType = 106;
        std::int32_t v = 0;
        ASSERT_EQ(w.AddInput(in, &v), 0);
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(w.AddSamples(v, i + 1, 1, dnx[std::size_t(i)].data(), std::int32_t(dnxBytes)), 0);
        ASSERT_EQ(w.Finish(), 0);
    }
    const auto p = Probe(path);
    EXPECT_EQ(Get(p, "0.codec_name"), "dnxhd");
    EXPECT_EQ(Get(p, "0.width"), "1920");
    EXPECT_EQ(Get(p, "0.nb_frames"), "5");
    const std::string theirs = dir.File("dnx_theirs.mov");
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 5 -pix_fmt yuv422p -c:v dnxhd "
            "-b:v 36M -f mov '" + theirs + "'");
    // Both movies hold frames coded from the same pictures with the same settings, so the decoded
    // pictures must agree although the files were laid out by different writers.
    EXPECT_EQ(Md5Of(path, "0:v:0"), Md5Of(theirs, "0:v:0"));

    // 2vuy at 486 lines, two fields.
    const std::size_t frameBytes = 720 * 2 * 486;
    const auto yuv = FfmpegFrames(dir.Path(), "-c:v rawvideo", "720x486", 4, frameBytes, "uyvy422");
    ASSERT_EQ(yuv.size(), 4u);
    const std::string path2 = dir.File("2vuy.mov");
    {
        NativeWriter w;
        Input in = Video(FourCC("2vuy"), 720, 486, std::int32_t(frameBytes), 30000, 1001);
        in.mFields = 2;
        std::int32_t v = 0;
        ASSERT_EQ(w.AddInput(in, &v), 0);
        ASSERT_EQ(w.Init(path2.c_str(), ""), 0);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(w.AddSamples(v, -1, 1, yuv[std::size_t(i)].data(), std::int32_t(frameBytes)), 0);
        ASSERT_EQ(w.Finish(), 0);
    }
    const auto p2 = Probe(path2);
    EXPECT_EQ(Get(p2, "0.codec_tag_string"), "2vuy");
    EXPECT_EQ(Get(p2, "0.r_frame_rate"), "30000/1001");
    EXPECT_EQ(Get(p2, "0.nb_frames"), "4");
    const std::string raw = dir.File("2vuy.raw");
    // uyvy422 is the byte order of 2vuy, so no conversion happens and the output must equal the
    // input frames joined together.
    RunTool("ffmpeg -v error -y -i '" + path2 + "' -map 0:v -f rawvideo -pix_fmt uyvy422 '" + raw + "'");
    std::string all;
    for (const auto& f : yuv)
        all += f;
    EXPECT_TRUE(Slurp(raw) == all);
}

TEST(QTNativeWriter, SidecarDescribesAProResClipWhileItIsWritten)
{
    qemtest::TempDir dir;
    const int frames = 90;  // beyond three seconds at 25 frames per second
    // This setting is shared by writers and outlives this one, so the last line of the test puts
    // it back to 0.
    GetWriterConfig().mSidecarSamplesPerChunk = 5;
    // A frame size of 0 makes the helper read each ProRes frame's length from the stream. The
    // frames differ in size, so the largest is looked up below to size the encoder and the input.
    const auto prores = FfmpegFrames(dir.Path(), "-c:v prores_ks -profile:v 2", "320x240", frames, 0, "yuv422p10le");
    ASSERT_EQ(prores.size(), std::size_t(frames));
    std::int32_t largest = 0;
    for (const auto& f : prores)
        largest = std::max(largest, std::int32_t(f.size()));
    const std::string path = dir.File("clip.mov");
    const std::string sidecar = dir.File("clip.ref.mov");
    {
        NativeWriter w;
        w.SetEncoder(std::unique_ptr<Encoder>(new PassThroughEncoder(largest, largest)));
        w.mSidecarEnabled = true;
        // Announces 100 frames while 90 are written, so that the final update has a difference to
        // correct: the tables keep 100 entries, and the duration becomes 90 / 25 = 3.6 seconds.
        w.mFinalSidecarDuration = frames + 10;  // described in advance; the real length patched at the end
        w.mSidecarChunkSize = 4096;
        w.mSidecarDataRate = 40960;  // paced: the update takes a while
        std::int32_t v = 0, a = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("apcn"), 320, 240, largest), &v), 0);
        ASSERT_EQ(w.AddInput(Audio(16, 2), &a), 0);
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        // Records that an update was really seen running. Without it the check inside the loop
        // might never be reached and the test would still pass.
        bool seenRunning = false;
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(w.AddSamples(v, i + 1, 1, prores[std::size_t(i)].data(), std::int32_t(prores[std::size_t(i)].size())), 0);
            std::int32_t n = 0;
            // Sample offsets count from 1, so the audio of frame i starts at i * 1920 + 1. The
            // count may be 0, and audio is sent only when a chunk is due as well.
            ASSERT_EQ(w.GetNumberOfExpectedAudioSamples(a, i * 1920 + 1, &n), 0);
            if (n > 0 && w.IsChunkDue(MajorTypeSound)) {
                const std::string s = Pcm(n, 2, 2, i);
                ASSERT_EQ(w.AddSamples(a, -1, n, s.data(), std::int32_t(s.size())), 0);
            }
            if (w.IsSidecarUpdateInProgress()) {
                seenRunning = true;
                // Never a visible 'moov' that is only partly written.
                const auto atoms = TopAtoms(Slurp(sidecar));
                if (!atoms.empty())
                    EXPECT_NE(atoms[0].first, "moov");
            }
        }
        EXPECT_TRUE(seenRunning);
        // Delivers the audio still missing after the last video frame. The loop ends when no sound
        // chunk is due, the query fails or no samples are expected.
        while (true) {
            std::int32_t n = 0;
            if (!w.IsChunkDue(MajorTypeSound) ||
                w.GetNumberOfExpectedAudioSamples(a, -1, &n) != 0 || n <= 0)
                break;
            const std::string s = Pcm(n, 2, 2, 0);
            ASSERT_EQ(w.AddSamples(a, -1, n, s.data(), std::int32_t(s.size())), 0);
        }
        EXPECT_EQ(w.Finish(), 0);  // waits for the sidecar thread
        EXPECT_FALSE(w.IsSidecarUpdateInProgress());
    }
    const auto atoms = TopAtoms(Slurp(sidecar));
    ASSERT_FALSE(atoms.empty());
    EXPECT_EQ(atoms[0].first, "moov");
    // The sidecar holds references to the clip instead of media of its own, and ffprobe follows
    // such references to other files only with enable_drefs.
    const std::string durations = RunTool("ffprobe -v error -enable_drefs 1 -show_entries stream=duration -of csv=p=0 '" + sidecar + "'");
    // The first nine characters are the line of the video stream, which comes first.
    EXPECT_EQ(durations.substr(0, 9), "3.600000\n") << durations;
    const auto p = Probe(sidecar, "-enable_drefs 1");
    EXPECT_EQ(Get(p, "0.codec_name"), "prores");
    EXPECT_EQ(Get(p, "0.width"), "320");
    // The tables describe the frames announced in advance, the durations
    // (and so what is decoded) the frames written.
    EXPECT_EQ(Get(p, "0.nb_frames"), std::to_string(frames + 10));
    EXPECT_EQ(Get(p, "1.codec_name"), "pcm_s16le");
    // Decoding through the references must give the same pictures as decoding the clip, which also
    // proves that the chunk offsets in the sidecar point to the right places.
    EXPECT_EQ(Md5Of(sidecar, "0:v:0", "-enable_drefs 1"), Md5Of(path, "0:v:0"));
    const std::string theirs = dir.File("prores_theirs.mov");
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 90 -pix_fmt yuv422p10le "
            "-c:v prores_ks -profile:v 2 -f mov '" + theirs + "'");
    EXPECT_EQ(Md5Of(path, "0:v:0"), Md5Of(theirs, "0:v:0"));
    GetWriterConfig().mSidecarSamplesPerChunk = 0;
}

TEST(QTNativeWriter, NoSidecarForOtherCodecsAndNoTrackWithoutChunks)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("plain.mov");
    NativeWriter w;
    w.mSidecarEnabled = true;
    // Everything for a sidecar is switched on and 100 frames are written, so only the 2vuy format
    // can be the reason that none appears.
    w.mFinalSidecarDuration = 100;
    std::int32_t v = 0, cc = 0, a = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &v), 0);
    ASSERT_EQ(w.AddInput(Captions(v), &cc), 0);
    ASSERT_EQ(w.AddInput(Audio(16, 2), &a), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
    const std::string frame(512, 'k');
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(w.AddSamples(v, i + 1, 1, frame.data(), 512), 0);
    ASSERT_EQ(w.Finish(), 0);
    std::ifstream sidecar(dir.File("plain.ref.mov"));
    EXPECT_FALSE(sidecar.good());
    const auto p = Probe(path);
    EXPECT_EQ(Get(p, "0.nb_frames"), "100");
    // The movie has just the video stream. The caption and audio inputs got no samples, and an
    // input without a chunk is left out instead of becoming an empty track.
    EXPECT_EQ(p.count("1.codec_type"), 0u);  // neither captions nor audio got a chunk
}

// Goes through three stages on one file: write it in a layout that can be modified, check that
// refused attempts leave it byte for byte as it was, then open it again, read samples back,
// replace some and append others.
TEST(QTNativeWriter, ModifyingRewritesSlotsAndKeepsTheOldMovieUntilTheNewOneIsWritten)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("mod.mov");
    const std::int32_t size = 16 * 16 * 2;
    auto frame = [&](char c) { return std::string(std::size_t(size), c); };
    {
        NativeWriter w;
        w.mModify = true;  // a new file laid out for later modification
        std::int32_t v = 0, a = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, size), &v), 0);
        ASSERT_EQ(w.AddInput(Audio(16, 2), &a), 0);
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        // In this layout the video track also gets an offset for black data, which is above 0 once
        // Init has run.
        EXPECT_GT(w.GetFileData().mBlackDataOffset[v], 0);
        int k = 0;
        for (char c : {'a', 'b', 'c'}) {
            ASSERT_EQ(w.AddSamples(v, -1, 1, frame(c).data(), size), 0);
            std::int32_t n = 0;
            ASSERT_EQ(w.GetNumberOfExpectedAudioSamples(a, k * 1920 + 1, &n), 0);
            ASSERT_EQ(n, 1920);
            const std::string pcm = Pcm(n, 2, 2, k);
            // Audio is placed by explicit offset here: 1, 1921 and 3841 for the three frames,
            // counted from 1.
            ASSERT_EQ(w.AddSamples(a, k * 1920 + 1, n, pcm.data(), std::int32_t(pcm.size())), 0);
            ++k;
        }
        QemLog::Capture capture;
        // Frame 2 is replaced while the movie is still being written, so 'b' becomes 'B' before
        // Finish and must be found that way at the very end.
        ASSERT_EQ(w.AddSamples(v, 2, 1, frame('B').data(), size), 0);
        EXPECT_TRUE(capture.HasPart("samples modified for track #1"));
        ASSERT_EQ(w.Finish(), 0);
    }
    const std::string before = Slurp(path);
    // A movie without 'moov' is refused before anything is written, and so
    // is the sidecar together with modification.
    const std::string broken = dir.File("broken.mov");
    ASSERT_TRUE(qemtest::WriteFile(broken, before.substr(0, 4096 * 3)));
    {
        NativeWriter w;
        w.mModify = true;
        std::int32_t v = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, size), &v), 0);
        // Init returns 17 when the existing file has no movie atom to start from.
        EXPECT_EQ(w.Init(broken.c_str(), ""), 17);
    }
    EXPECT_TRUE(Slurp(broken) == before.substr(0, 4096 * 3));
    {
        NativeWriter w;
        w.SetEncoder(std::unique_ptr<Encoder>(new PassThroughEncoder(size, size)));
        w.mModify = true;
        w.mSidecarEnabled = true;
        std::int32_t v = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("apcn"), 16, 16, size), &v), 0);
        // The codec here is one that can have a sidecar, so the refusal with 13 comes from asking
        // for modification and sidecar at once. The file compared below is still the finished one.
        EXPECT_EQ(w.Init(path.c_str(), ""), 13);
    }
    EXPECT_TRUE(Slurp(path) == before);
    {
        NativeWriter w;
        w.mModify = true;
        std::int32_t v = 0, a = 0;
        ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, size), &v), 0);
        ASSERT_EQ(w.AddInput(Audio(16, 2), &a), 0);
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        std::int32_t got = 0;
        std::vector<char> audioBack(16384);
        // Reads back the second block of audio, samples 1921 to 3840, which was made with seed 1.
        // The buffer may be larger than the 7680 bytes needed, and got tells how many samples
        // arrived.
        ASSERT_EQ(w.PreviewSamples(a, 1920 + 1, 1920, audioBack.data(), std::int32_t(audioBack.size()), &got), 0);
        EXPECT_EQ(got, 1920);
        EXPECT_TRUE(std::string(audioBack.data(), 1920 * 4) == Pcm(1920, 2, 2, 1));
        std::vector<char> back(4096);
        QemLog::Capture capture;
        ASSERT_EQ(w.PreviewSamples(v, 3, 1, back.data(), std::int32_t(back.size()), &got), 0)
            << [&] { std::string t; for (auto& e : capture.OmekTexts()) t += e + "\n"; return t; }();
        EXPECT_EQ(got, 1);
        EXPECT_EQ(std::string(back.data(), std::size_t(size)), frame('c'));
        // Sample 1 is overwritten in its slot, while sample 4 lies one past the end and makes the
        // movie longer.
        ASSERT_EQ(w.AddSamples(v, 1, 1, frame('A').data(), size), 0);
        ASSERT_EQ(w.AddSamples(v, 4, 1, frame('d').data(), size), 0);
        const std::string pcm = Pcm(1920, 2, 2, 3);
        ASSERT_EQ(w.AddSamples(a, 3 * 1920 + 1, 1920, pcm.data(), std::int32_t(pcm.size())), 0);
        // Until Finish the file still has its old movie atom.
        const auto mid = TopAtoms(Slurp(path));
        int moovs = 0;
        for (const auto& atom : mid)
            moovs += atom.first == "moov";
        EXPECT_EQ(moovs, 1);
        ASSERT_EQ(w.Finish(), 0);
    }
    const std::string raw = dir.File("mod.raw");
    // The stream is copied without decoding, so the output is the stored bytes. The expected order
    // combines both sessions: 'B' from the first, 'A' and 'd' from the second, and 'c' untouched.
    RunTool("ffmpeg -v error -y -i '" + path + "' -map 0:v -c copy -f rawvideo '" + raw + "'");
    EXPECT_TRUE(Slurp(raw) == frame('A') + frame('B') + frame('c') + frame('d'));
    const std::string sound = dir.File("mod.pcm");
    RunTool("ffmpeg -v error -y -i '" + path + "' -map 0:a -f s16le '" + sound + "'");
    EXPECT_TRUE(Slurp(sound) == Pcm(1920, 2, 2, 0) + Pcm(1920, 2, 2, 1) + Pcm(1920, 2, 2, 2) + Pcm(1920, 2, 2, 3));
    // Writing the new movie atom must leave the old one no longer visible as a top-level atom,
    // otherwise a reader could pick up the outdated tables.
    int moovs = 0;
    for (const auto& atom : TopAtoms(Slurp(path)))
        moovs += atom.first == "moov";
    EXPECT_EQ(moovs, 1);
}

// A movie of two 16 x 16 2vuy frames ('a', 'b'), written to be modified.
void WriteMovieToModify(const std::string& path, std::int32_t size)
{
    NativeWriter w;
    w.mModify = true;
    std::int32_t v = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, size), &v), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
    for (char c : {'a', 'b'})
        ASSERT_EQ(w.AddSamples(v, -1, 1, std::string(std::size_t(size), c).data(), size), 0);
    ASSERT_EQ(w.Finish(), 0);
}

// A writer that modifies that movie, its video input in *v.
void StartModifying(NativeWriter& w, const std::string& path, std::int32_t size, std::int32_t* v)
{
    w.mModify = true;
    ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, size), v), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
}

// Modifying a movie whose old movie atom can no longer be read (here: the
// file was cut inside it after it was opened) refuses the chunk that would
// overwrite it and the finishing: not one byte of the file changes.
TEST(QTNativeWriter, ModifyingFailsAndLeavesTheFileWhenTheOldMovieCannotBeRead)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("cut.mov");
    const std::int32_t size = 16 * 16 * 2;
    auto frame = [&](char c) { return std::string(std::size_t(size), c); };
    ASSERT_NO_FATAL_FAILURE(WriteMovieToModify(path, size));
    std::int64_t moov = -1, moovSize = 0, offset = 0;
    // The atoms lie one behind the other, so adding up their sizes gives the offset at which each
    // begins.
    for (const auto& atom : TopAtoms(Slurp(path))) {
        if (atom.first == "moov") {
            moov = offset;
            moovSize = atom.second;
        }
        offset += atom.second;
    }
    ASSERT_GT(moov, 0);
    NativeWriter w;
    std::int32_t v = 0;
    ASSERT_NO_FATAL_FAILURE(StartModifying(w, path, size, &v));
    const std::string whole = Slurp(path);
    // Half of the movie atom is kept. Its header still announces the full size, but the file ends
    // before that.
    const std::string cut = whole.substr(0, std::size_t(moov + moovSize / 2));
    ASSERT_TRUE(qemtest::WriteFile(path, cut));
    QemLog::Capture capture;
    // Samples 3 to 6 lie behind the two existing frames and push the sample data toward the old
    // movie atom. Their results are not checked, because whichever call hits the problem, Finish
    // has to report it.
    for (int k = 3; k <= 6; ++k)
        w.AddSamples(v, k, 1, frame(char('c' + k)).data(), size);
    EXPECT_NE(w.Finish(), 0);
    EXPECT_TRUE(capture.HasPart("old movie atom"));
    // The comparison is with the cut file, not with the whole one: the writer must neither repair
    // nor extend it.
    EXPECT_TRUE(Slurp(path) == cut);
}

// The old movie atom was moved behind the sample data, but the sample data
// atom cannot be made to reach it: the file is cut back to what it was.
TEST(QTNativeWriter, ModifyingCutsTheFileBackWhenTheMovedMovieCannotBeReached)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("moved.mov");
    const std::int32_t size = 16 * 16 * 2;
    auto frame = [&](char c) { return std::string(std::size_t(size), c); };
    ASSERT_NO_FATAL_FAILURE(WriteMovieToModify(path, size));
    NativeWriter w;
    std::int32_t v = 0;
    ASSERT_NO_FATAL_FAILURE(StartModifying(w, path, size, &v));
    // Taken after Init, so the comparison at the end covers what the added samples do to the file.
    const std::string before = Slurp(path);
    std::int64_t mdat = -1, offset = 0;
    for (const auto& atom : TopAtoms(before)) {
        if (atom.first == "mdat" || atom.first == "wide")
            mdat = mdat < 0 ? offset : mdat;
        offset += std::int64_t(atom.second);
    }
    ASSERT_GE(mdat, 0);
    QemLog::Capture capture;
    {
        // The fault ends with this block, before Finish is called. Finish must fail all the same,
        // so an earlier failure has to be remembered by the writer.
        qemtest::TransferFault fault(path, mdat, true);
        for (int k = 3; k <= 6; ++k)
            w.AddSamples(v, k, 1, frame(char('c' + k)).data(), size);
        EXPECT_GT(fault.Failed(), 0);
    }
    EXPECT_NE(w.Finish(), 0);
    EXPECT_TRUE(capture.HasPart("could not reach the moved movie atom"));
    // Prints the two sizes on failure, which tells a file left too long from one with changed
    // bytes, without dumping the contents.
    EXPECT_TRUE(Slurp(path) == before) << "the file is " << Slurp(path).size() << " bytes, was " << before.size();
}

}  // namespace

namespace {

TEST(QTNativeWriter, ConfigurationGivesTheWriterDefaults)
{
    OmekFormatRegistry::Register(OmekQTFormat());
    const std::string text = "[QUICKTIME-FILEFORMAT]\nenable_write_sidecar=1\nsidecar_chunk_size=8192\n"
                             "sidecar_final_update=0\nsidecar_data_rate=1000\n";
    ASSERT_TRUE(OmekConfigRead(text.data(), text.size()));
    {
        // A writer takes its defaults when it is constructed, so the values are there without
        // Init, and a change of the configuration does not need a call on the writer.
        NativeWriter w;
        EXPECT_TRUE(w.mSidecarEnabled);
        EXPECT_EQ(w.mSidecarChunkSize, 8192);
        EXPECT_FALSE(w.mSidecarFinalUpdate);
        EXPECT_EQ(w.mSidecarDataRate, 1000);
    }
    // After the reset a newly built writer shows the built-in values: no sidecar, chunks of 262144
    // bytes and a final update.
    OmekConfigResetSettings();
    NativeWriter w;
    EXPECT_FALSE(w.mSidecarEnabled);
    EXPECT_EQ(w.mSidecarChunkSize, 262144);
    EXPECT_TRUE(w.mSidecarFinalUpdate);
}

}  // namespace

namespace {

// The 64th track may be the longest, and a movie atom larger than the
// reserved area goes behind the sample data instead of overrunning it.
TEST(QTNativeWriter, LastTrackIdAndMovieAtomBeyondItsReserve)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("many.mov");
    {
        NativeWriter w;
        std::int32_t id = 0;
        for (int i = 0; i < 64; ++i) {
            Input in = Video(FourCC("2vuy"), 16, 16, 512, 1, 1);
            // One announced sample per track is enough to get a reserve, but 64 tracks need more
            // room for their descriptions than the reserve offers.
            in.mMediaSampleCount = 1;
            ASSERT_EQ(w.AddInput(in, &id), 0);
        }
        ASSERT_EQ(w.Init(path.c_str(), ""), 0);
        const std::int32_t reserve = w.GetFileData().mMetaDataSize;
        EXPECT_GT(reserve, 0);
        const std::string frame(512, 'm');
        // The tracks are filled from the last to the first, so the highest id gets its chunk
        // before the others have any.
        for (int k = 64; k >= 1; --k)
            ASSERT_EQ(w.AddSamples(k, 1, 1, frame.data(), 512), 0);
        ASSERT_EQ(w.Finish(), 0);
        const auto atoms = TopAtoms(Slurp(path));
        ASSERT_EQ(atoms.size(), 4u);
        EXPECT_EQ(atoms[0].first, "skip");
        // The movie atom did not fit, so the reserve stays as a single free atom of exactly its
        // size, and the sample data does not have to move.
        EXPECT_EQ(atoms[0].second, std::uint64_t(reserve));
        EXPECT_EQ(atoms[1].first, "wide");
        EXPECT_EQ(atoms[2].first, "mdat");
        EXPECT_EQ(atoms[3].first, "moov");
    }
    const auto p = Probe(path);
    EXPECT_EQ(Get(p, "0.nb_frames"), "1");
    // ffprobe counts streams from 0, so stream 63 is track 64.
    EXPECT_EQ(Get(p, "63.nb_frames"), "1");
    Native::FileData fd;
    Native::Parser parser;
    parser.SetFileData(&fd);
    ASSERT_EQ(parser.Parse(path.c_str()), 0);
    EXPECT_EQ(fd.mTrackCount, 64);
    // Tracks are indexed by their id from 1, so the arrays need a slot 64 and thus 65 entries.
    EXPECT_EQ(fd.mPhysicalChunkCount[64], 1);
}

}  // namespace

namespace {

TEST(QTNativeWriter, FactoryFormatsNamesAndRates)
{
    struct Row {
        const char* code;
        ReturnCode rc;
    } formats[] = {{"v210", 0}, {"2vuy", 0}, {"RGBA", 0}, {"sowt", 0}, {"in24", 0}, {"in32", 0},
                   {"AVdn", 0}, {"xd5c", 0}, {"ai12", 0}, {"twos", 13}, {"v216", 13}, {"apch", 13}};
    for (const Row& r : formats)
        EXPECT_EQ(NativeWriter::IsFormatSupported(FourCC(*reinterpret_cast<const char(*)[5]>(r.code))), r.rc) << r.code;

    std::unique_ptr<Writer> writer;
    Writer::Type type = Writer::TypeNone;
    Writer::Formats f;
    f.mVideoCodec = FourCC("v210");
    f.mVideoVendor = FourCC("qem ");
    f.mAudioFormat = FourCC("in24");
    f.mAudioVendor = FourCC("qem ");
    EXPECT_EQ(Writer::CreateWriter(f, &writer, &type, true), 0);
    EXPECT_EQ(type, Writer::TypeNative);
    EXPECT_NE(dynamic_cast<NativeWriter*>(writer.get()), nullptr);
    EXPECT_EQ(Writer::CreateWriter(f, &writer, &type, false), 0);  // the SDK writer when native is not preferred
    EXPECT_EQ(type, Writer::TypeSdk);
    // A missing place for the result and formats left empty are both argument errors with 2.
    EXPECT_EQ(Writer::CreateWriter(f, nullptr, &type, true), 2);
    EXPECT_EQ(Writer::CreateWriter(Writer::Formats(), &writer, &type, true), 2);

    // An extension that begins with .mov in either case is replaced by .ref.mov, so clip.movie
    // works too. A name without an extension gets it appended, the dot in the directory /m.d does
    // not count, and another extension gives an empty name.
    struct Name {
        const char* movie;
        const char* sidecar;
    } names[] = {{"/m/clip.mov", "/m/clip.ref.mov"}, {"/m/CLIP.MOV", "/m/CLIP.ref.mov"},
                 {"/m.d/clip", "/m.d/clip.ref.mov"}, {"clip.mp4", ""}, {"clip.movie", "clip.ref.mov"}};
    for (const Name& n : names)
        EXPECT_EQ(Writer::SidecarName(n.movie), n.sidecar) << n.movie;
    EXPECT_EQ(Writer::SidecarName(nullptr), "");

    double samples = 0;
    EXPECT_EQ(Writer::CalculateAudioSamplesPerVideoFrame(25.0, 48000.0, &samples), 0);
    EXPECT_DOUBLE_EQ(samples, 1920.0);
    EXPECT_EQ(Writer::CalculateAudioSamplesPerVideoFrame(30000.0 / 1001.0, 48000.0, &samples), 0);
    // The frame rate of 30000 / 1001 gives 1601.6 samples per frame, not a whole number, which is
    // why the result is a double.
    EXPECT_DOUBLE_EQ(samples, 48000.0 / (30.0 * 1000.0 / 1001.0));
    EXPECT_EQ(Writer::CalculateAudioSamplesPerVideoFrame(0.0, 48000.0, &samples), 2);
    // The failed call sets the result to 0, so the 1601.6 of the call before does not remain in
    // it.
    EXPECT_EQ(samples, 0.0);
}

// With an encode-to target the writer hands every frame to it and writes no
// file.
TEST(QTNativeWriter, EncodeToTargetTakesTheFrames)
{
    struct Target : OmekCallback {
        bool operator()(const void* buffer, int length, int count) override
        {
            // The bytes are copied, so the comparisons below do not depend on how long the
            // writer's buffer lives.
            frames.emplace_back(static_cast<const char*>(buffer), std::size_t(length));
            counts.push_back(count);
            // Returns true for the first two frames and false for the third. The frame is stored
            // before the answer is given, so the refused one is in the list as well.
            return frames.size() < 3;
        }
        std::vector<std::string> frames;
        std::vector<int> counts;
    };
    auto target = std::make_shared<Target>();
    NativeWriter w;
    EXPECT_TRUE(w.SetEncodeVideoTo(target));
    EXPECT_TRUE(w.SetBypassCodecContext(true, nullptr));
    std::int32_t v = 0, tc = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &v), 0);
    ASSERT_EQ(w.AddInput(TimeCode(v), &tc), 0);
    // No file is written, so Init accepts null for both names.
    ASSERT_EQ(w.Init(nullptr, nullptr), 0);
    const std::string a(512, 'a'), b(512, 'b');
    EXPECT_EQ(w.AddSamples(v, 1, 1, a.data(), 512), 0);
    const std::uint32_t bcd = Bcd(0);
    // The timecode sample is accepted but not handed to the target, which ends up with the three
    // video frames alone.
    EXPECT_EQ(w.AddSamples(tc, 1, 1, &bcd, 4), 0);
    EXPECT_EQ(w.AddSamples(v, 2, 1, b.data(), 512), 0);
    EXPECT_EQ(w.AddSamples(v, 3, 1, b.data(), 512), 1);  // the target refused
    ASSERT_EQ(target->frames.size(), 3u);
    EXPECT_EQ(target->frames[0], a);
    EXPECT_EQ(target->counts[1], 1);
    // A refusal by the target is reported by that AddSamples call and does not make Finish fail.
    EXPECT_EQ(w.Finish(), 0);
}

}  // namespace

namespace {

// An AVC-Intra encoder may deliver the 512-byte codec header in a callback
// of its own: it joins the frame that follows.
TEST(QTNativeWriter, StandAloneCodecHeaderJoinsTheNextFrame)
{
    class HeaderFirst : public PassThroughEncoder {
    public:
        HeaderFirst() : PassThroughEncoder(60000, 60000, true) {}
        ReturnCode EncodeVideoAsynchronous(const void* f, std::int32_t b, const Input& in) override
        {
            // The first call makes two deliveries, the 512-byte header and then the frame itself.
            // Later calls make one each.
            if (mFirst) {
                mFirst = false;
                const std::string header(512, 'h');
                PassThroughEncoder::EncodeVideoAsynchronous(header.data(), 512, in);
            }
            return PassThroughEncoder::EncodeVideoAsynchronous(f, b, in);
        }
        bool mFirst = true;
    };
    qemtest::TempDir dir;
    NativeWriter w;
    w.SetEncoder(std::unique_ptr<Encoder>(new HeaderFirst()));
    std::int32_t v = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("ai12"), 1920, 1080, 60000), &v), 0);
    ASSERT_EQ(w.Init(dir.File("avci.mov").c_str(), ""), 0);
    for (int i = 0; i < 3; ++i) {
        // The sizes differ by one byte, so the sample table shows which frame the header was
        // joined to.
        const std::string frame(std::size_t(40000 + i), char('0' + i));
        ASSERT_EQ(w.AddSamples(v, i + 1, 1, frame.data(), std::int32_t(frame.size())), 0);
    }
    ASSERT_EQ(w.Finish(), 0);
    const auto& fd = w.GetFileData();
    ASSERT_TRUE(fd.mpSampleSize[v]);
    // The first sample is 512 + 40000 = 40512 bytes. Had the header become a sample of its own, it
    // would stand here with 512 and move the others by one.
    EXPECT_EQ(fd.mpSampleSize[v][0], 512 + 40000);
    EXPECT_EQ(fd.mpSampleSize[v][1], 40001);
    EXPECT_EQ(fd.mpSampleSize[v][2], 40002);
}

// Modifying audio: a video chunk written into a new group primes the audio
// slot of that group with silence.
TEST(QTNativeWriter, VideoPrimesTheAudioSlotOfItsGroup)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("prime.mov");
    NativeWriter w;
    w.mModify = true;
    w.mModifyAudio = true;
    std::int32_t v = 0, a = 0;
    ASSERT_EQ(w.AddInput(Video(FourCC("2vuy"), 16, 16, 512), &v), 0);
    ASSERT_EQ(w.AddInput(Audio(16, 2), &a), 0);
    ASSERT_EQ(w.Init(path.c_str(), ""), 0);
    const std::string frame(512, 'p');
    QemLog::Capture capture;
    // The log speaks of track 2, the audio input. Its slot holds silence from now on, so a movie
    // finished without audio for this group would play nothing there instead of leftover bytes.
    ASSERT_EQ(w.AddSamples(v, 1, 1, frame.data(), 512), 0);
    EXPECT_TRUE(capture.HasPart("primed to MUTE for track #2"));
    // Drops the earlier messages, so the check below finds only text logged from here on.
    capture.Clear();
    const std::string pcm = Pcm(1920, 2, 2, 5);
    ASSERT_EQ(w.AddSamples(a, 1, 1920, pcm.data(), std::int32_t(pcm.size())), 0);
    // Writing the same video sample again must not silence the group a second time, since the slot
    // now holds real audio.
    ASSERT_EQ(w.AddSamples(v, 1, 1, frame.data(), 512), 0);  // rewritten in place
    EXPECT_TRUE(capture.HasPart("Audio chunk already valid. Nothing to do."));
    ASSERT_EQ(w.Finish(), 0);
    const std::string sound = dir.File("prime.pcm");
    RunTool("ffmpeg -v error -y -i '" + path + "' -map 0:a -f s16le '" + sound + "'");
    // The track holds exactly the 7680 bytes delivered, with no silence left before, after or over
    // them.
    EXPECT_TRUE(Slurp(sound) == pcm);
}

}  // namespace
