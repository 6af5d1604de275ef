// The MPEG-2 transwrap engine: which frames pass through and when they are
// ready, and whole runs over streams ffmpeg wrote, read back through the MPEG
// clip module: frames pushed in coding order come out as a stream that
// ffmpeg decodes to the same pictures (each picture's flat luma tells its
// frame number).
#include "McMpegImportSupport.h"

#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/io/BcdTimecode.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace mpegimporttest;
using Bytes = std::vector<std::uint8_t>;

TEST(TranswrapMpeg, SupportsTheLongGopTypesOnly)
{
    const std::set<int> supported = {126, 136, 137, 138, 166, 167, 169, 170, 186};
    for (int pixel = -1; pixel <= 210; ++pixel)
        EXPECT_EQ(OmekTranswrapMpeg::IsSupported(pixel), supported.count(pixel) == 1) << pixel;
    EXPECT_STREQ(OmekIo::GetPixelName(126), "XDCamHD 50Mbps CBR 8Bit 4:2:2");
    EXPECT_STREQ(OmekIo::GetPixelName(186), "Long-Gop, 25 MBit/s HDV MPEG-2 TS");

    QemLog::Capture log;
    OmekTranswrapMpeg::Destination d;
    d.mPixel = 204;  // MPEG-2 422@High intra-only
    EXPECT_EQ(OmekTranswrapMpeg::New(d, false), nullptr);
    EXPECT_TRUE(log.HasPart("OmekTranswrapMpeg::New - !IsSupported( rDestination.mPixel )"));
}

// A picture of a coding type: GOP header (when gop), picture header and a
// few slice bytes.
Bytes Picture(int codingType, int temporalReference, bool gop, bool closed = false)
{
    Bytes b;
    if (gop)
        b.insert(b.end(), {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, static_cast<std::uint8_t>(closed ? 0x40 : 0x00)});
    b.insert(b.end(), {0, 0, 1, 0x00, static_cast<std::uint8_t>(temporalReference >> 2),
                       static_cast<std::uint8_t>((temporalReference & 3) << 6 | (codingType & 7) << 3), 0xFF, 0xF8});
    b.insert(b.end(), {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
    return b;
}

// A clip object that only stands as the source of the pushed frames.
class SourceStub : public OmekIo {
public:
    const char* GetTypeKey() override { return "STUB"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
};

OmekTranswrapMpeg::Destination Sd(int pixel = 170)
{
    OmekTranswrapMpeg::Destination d;
    d.mPixel = pixel;
    d.mWidth = 720;
    d.mHeight = 576;
    d.mFrameRate = 25;
    d.mFields = 2;
    return d;
}

// Pops what is ready; the coding types in order.
std::vector<int> PopReady(OmekTranswrapMpeg& engine, bool flush = false)
{
    std::vector<int> types;
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        int length = 0;
        OmekTranswrapMpeg::UserData user;
        if (!engine.PopFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &user, flush) || length == 0)
            return types;
        int type = -1, reference = -1;
        Mpeg2ParseFrameInfo(length, buffer.data(), &type, &reference, nullptr, nullptr, nullptr);
        types.push_back(type);
    }
}

TEST(TranswrapMpeg, RewrappedAnchorAndItsBPicturesAreReadyWhenTheNextAnchorArrives)
{
    QemLog::Capture log;
    SourceStub source;
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    // Coding order I B B P B B P; the first GOP is closed, so nothing is
    // transcoded.
    const Bytes frames[] = {Picture(1, 2, true, true), Picture(3, 0, false), Picture(3, 1, false),
                            Picture(2, 5, false),      Picture(3, 3, false), Picture(3, 4, false),
                            Picture(2, 8, false)};
    for (int n = 0; n < 7; ++n) {
        ASSERT_TRUE(engine->PushFrame(frames[n].data(), static_cast<int>(frames[n].size()),
                                      OmekWrapContext{&source, nullptr, n}, {n, 0}))
            << n;
        if (n == 3) {  // the second anchor: I B B are ready
            EXPECT_EQ(PopReady(*engine), (std::vector<int>{1, 3, 3}));
        }
    }
    EXPECT_TRUE(engine->IsWrapping());
    EXPECT_FALSE(engine->IsEncoderOpen());
    EXPECT_EQ(PopReady(*engine), (std::vector<int>{2, 3, 3}));  // the first P and its B pictures
    EXPECT_EQ(PopReady(*engine), std::vector<int>{});           // the last P waits
    // A frame one byte too large for the pop buffer stays queued.
    const Bytes big = Picture(2, 11, false);
    ASSERT_TRUE(engine->PushFrame(big.data(), static_cast<int>(big.size()), OmekWrapContext{&source, nullptr, 7},
                                  {7, 0}));
    std::vector<std::uint8_t> small(frames[6].size() - 1);
    int length = 0;
    EXPECT_FALSE(engine->PopFrame(small.data(), static_cast<int>(small.size()), &length, nullptr, false));
    EXPECT_TRUE(log.HasPart("OmekTranswrapMpeg::PopFrame - filled > allocated"));
    EXPECT_EQ(PopReady(*engine), std::vector<int>{2});
}

// The pop that hands a frame's bytes over gives exactly the bytes pushed,
// refuses (and keeps) a frame above its limit, and gives an empty vector
// when nothing is ready.
TEST(TranswrapMpeg, HandedOverFramesAreTheBytesPushed)
{
    QemLog::Capture log;
    SourceStub source;
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    const Bytes frames[] = {Picture(1, 2, true, true), Picture(3, 0, false), Picture(3, 1, false),
                            Picture(2, 5, false)};
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(engine->PushFrame(frames[n].data(), static_cast<int>(frames[n].size()),
                                      OmekWrapContext{&source, nullptr, n}, {-1, n}))
            << n;
    std::vector<std::uint8_t> frame(100, 0xEE);  // old contents must not show
    EXPECT_FALSE(engine->PopFrame(&frame, static_cast<int>(frames[0].size()) - 1, nullptr, false));
    EXPECT_TRUE(log.HasPart("OmekTranswrapMpeg::PopFrame - filled > allocated"));
    for (int n = 0; n < 3; ++n) {
        OmekTranswrapMpeg::UserData user;
        ASSERT_TRUE(engine->PopFrame(&frame, 1 << 20, &user, false)) << n;
        EXPECT_TRUE(frame == frames[n]) << n;
        EXPECT_EQ(user, (OmekTranswrapMpeg::UserData{-1, n}));
    }
    ASSERT_TRUE(engine->PopFrame(&frame, 1 << 20, nullptr, false));
    EXPECT_TRUE(frame.empty());  // the P waits for the next anchor
}

TEST(TranswrapMpeg, RefusesWhatItCannotUse)
{
    QemLog::Capture log;
    SourceStub source;
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    const Bytes four = Picture(4, 0, true, true);
    EXPECT_FALSE(engine->PushFrame(four.data(), static_cast<int>(four.size()), OmekWrapContext{&source, nullptr, 0},
                                   {-1, -1}));
    EXPECT_TRUE(log.HasPart("OmekTranswrapMpeg::CompressedFrame::CompressedFrame - Illegal MPEG-2 coding type"));
    EXPECT_TRUE(log.HasPart("OmekTranswrapMpeg::PushFrame - Invalid Data"));
    const Bytes good = Picture(1, 0, true, true);
    EXPECT_FALSE(engine->PushFrame(good.data(), static_cast<int>(good.size()), OmekWrapContext{}, {-1, -1}));
    EXPECT_TRUE(log.HasPart("OmekTranswrapMpeg::PushFrame - !pBuffer || allocated <= 0 || !rContext.mpDecoder"));
    int length = 7;
    EXPECT_FALSE(engine->PopFrame(nullptr, 10, &length, nullptr, false));
    EXPECT_EQ(length, 0);
}

TEST(TranswrapMpeg, PoppedGopHeadersCarryTheDestinationTimeCode)
{
    SourceStub source;
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    const Bytes i = Picture(1, 0, true, true), p = Picture(2, 1, false);
    const int tc = EncodeBcdTimecode(10, 20, 30, 12, false);
    ASSERT_TRUE(engine->PushFrame(i.data(), static_cast<int>(i.size()), {&source, nullptr, 0}, {tc, 5}));
    ASSERT_TRUE(engine->PushFrame(p.data(), static_cast<int>(p.size()), {&source, nullptr, 1}, {-1, -1}));
    ASSERT_TRUE(engine->PushFrame(p.data(), static_cast<int>(p.size()), {&source, nullptr, 2}, {-1, -1}));
    std::vector<std::uint8_t> out(4096);
    int length = 0;
    OmekTranswrapMpeg::UserData user;
    ASSERT_TRUE(engine->PopFrame(out.data(), static_cast<int>(out.size()), &length, &user, false));
    ASSERT_EQ(length, static_cast<int>(i.size()));
    EXPECT_EQ(user, (OmekTranswrapMpeg::UserData{tc, 5}));
    GopTimeCode gop{};
    bool hasGop = false;
    int type = 0, reference = 0;
    ASSERT_TRUE(Mpeg2ParseFrameInfo(length, out.data(), &type, &reference, nullptr, &hasGop, &gop));
    EXPECT_TRUE(hasGop);
    EXPECT_EQ(gop.hours, 10);
    EXPECT_EQ(gop.minutes, 20);
    EXPECT_EQ(gop.seconds, 30);
    EXPECT_EQ(gop.pictures, 12);
    EXPECT_EQ(gop.closedGop, 1);  // the flags stay
}

// Whole runs over a coded stream read through the MPEG clip module.
class TranswrapRun : public ::testing::Test {
protected:
    TranswrapRun() { registered = OmekFormatRegistry::Register(OmekMpegFormat()); }
    ~TranswrapRun() override
    {
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
        if (registered)
            OmekFormatRegistry::Unregister(OmekMpegFormat());
    }

    // A 720x576 4:2:0 stream of frames pictures at 25 fps with the given
    // encoder arguments (no GOP starts at scene changes: every picture is
    // one; the display aspect of the engine's encoder, so that decoders do
    // not start over where the two meet), opened for compressed delivery.
    std::unique_ptr<OmekIo> Source(const std::string& args, int frames)
    {
        const std::string raw = WriteRawPictures(dir, 720, 576, frames);
        const std::string path = dir.File("source.m2v");
        if (!FfmpegFromRaw(raw, 720, 576, 25, "", "-c:v mpeg2video -pix_fmt yuv420p -b:v 8M -sc_threshold 1000000000 -aspect 4:3 " + args, path))
            return nullptr;
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), ""));
        if (!clip || !clip->OpenSequence(path.c_str(), 0, -1, "", false))
            return nullptr;
        clip->mVideo.mBypassCodec = true;
        return clip;
    }

    // One popped frame and the source frame it was pushed as.
    struct Popped {
        Bytes bytes;
        OmekTranswrapMpeg::UserData user;
    };

    // Pushes the source's coded frames numbered in order with the user data
    // (-1, number), pops after each push and at the end with flush; the
    // frames popped, and the coded bytes pushed for each number.
    std::vector<Popped> RunFrames(OmekTranswrapMpeg& engine, OmekIo& source, const std::vector<int>& numbers,
                                  std::map<int, Bytes>* pushed = nullptr)
    {
        std::vector<Popped> popped;
        std::vector<char> buffer(static_cast<std::size_t>(source.mDataSize) + 8192);
        std::vector<std::uint8_t> out(720 * 576 * 2);
        auto pop = [&](bool flush) {
            for (;;) {
                int length = 0;
                OmekTranswrapMpeg::UserData user;
                EXPECT_TRUE(engine.PopFrame(out.data(), static_cast<int>(out.size()), &length, &user, flush));
                if (length == 0)
                    return;
                popped.push_back({Bytes(out.begin(), out.begin() + length), user});
            }
        };
        for (int n : numbers) {
            int h = 0, hs = 0, d = 0, ds = 0;
            EXPECT_TRUE(source.OpenFrame(n)) << n;
            EXPECT_TRUE(source.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) << n;
            source.CloseFrame();
            const auto* coded = reinterpret_cast<const std::uint8_t*>(buffer.data() + d);
            if (pushed)
                (*pushed)[n] = Bytes(coded, coded + ds);
            EXPECT_TRUE(engine.PushFrame(coded, ds, OmekWrapContext{&source, nullptr, n}, {-1, n})) << n;
            pop(false);
        }
        pop(true);
        return popped;
    }

    // The stream written.
    Bytes Run(OmekTranswrapMpeg& engine, OmekIo& source, const std::vector<int>& numbers)
    {
        Bytes stream;
        for (const Popped& p : RunFrames(engine, source, numbers))
            stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
        return stream;
    }

    // What ffmpeg reports decoding a stream ("" when it decodes cleanly),
    // and ffprobe's count of its decoded frames.
    std::string DecodeErrors(const Bytes& stream, int* frames)
    {
        const std::string in = dir.File("check.m2v"), errors = dir.File("errors.txt"), count = dir.File("count.txt");
        qemtest::WriteFile(in, std::string(stream.begin(), stream.end()));
        EXPECT_EQ(std::system(("ffmpeg -v error -i '" + in + "' -f null - 2> '" + errors + "'").c_str()), 0);
        EXPECT_EQ(std::system(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 '" +
                               in + "' > '" + count + "'")
                                  .c_str()),
                  0);
        *frames = std::atoi(qemtest::ReadFile(count).c_str());
        return qemtest::ReadFile(errors);
    }

    // The frame numbers the pictures of a stream show, decoded by ffmpeg.
    std::vector<int> Decode(const Bytes& stream)
    {
        const std::string in = dir.File("out.m2v"), raw = dir.File("out.uyvy");
        qemtest::WriteFile(in, std::string(stream.begin(), stream.end()));
        std::vector<int> shown;
        if (std::system(("ffmpeg -v error -y -i '" + in + "' -f rawvideo -pix_fmt uyvy422 '" + raw + "'").c_str()) !=
            0)
            return shown;
        const std::string pictures = qemtest::ReadFile(raw);
        const std::size_t frame = 720 * 576 * 2;
        for (std::size_t at = 0; at + frame <= pictures.size(); at += frame)
            shown.push_back(FrameOfPicture(reinterpret_cast<const std::uint8_t*>(pictures.data() + at), 720, 576));
        return shown;
    }

    static std::vector<int> Range(int first, int end)
    {
        std::vector<int> v;
        for (int n = first; n < end; ++n)
            v.push_back(n);
        return v;
    }

    qemtest::TempDir dir;
    bool registered = false;
    QemLog::Capture log;
};

TEST_F(TranswrapRun, TranscodeOnlyReencodesEveryFrame)
{
    auto source = Source("-g 12 -bf 2", 30);
    ASSERT_NE(source, nullptr);
    auto engine = OmekTranswrapMpeg::New(Sd(), true);
    ASSERT_NE(engine, nullptr);
    const Bytes stream = Run(*engine, *source, Range(0, 30));
    EXPECT_EQ(Decode(stream), Range(0, 30));
    EXPECT_FALSE(engine->IsEncoderOpen());
}

TEST_F(TranswrapRun, ACutInsideAGopIsTranscodedUpToTheNextGop)
{
    // I and P pictures only: coding order is display order.
    auto source = Source("-g 12 -bf 0", 36);
    ASSERT_NE(source, nullptr);
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    const Bytes stream = Run(*engine, *source, Range(5, 36));
    EXPECT_EQ(Decode(stream), Range(5, 36));
    EXPECT_FALSE(log.HasPart("failed"));
}

TEST_F(TranswrapRun, AJumpInTheSourceFlushesTheQueuedTail)
{
    auto source = Source("-g 12 -bf 0", 36);
    ASSERT_NE(source, nullptr);
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    std::vector<int> numbers = Range(0, 15);
    const std::vector<int> after = Range(24, 36);
    numbers.insert(numbers.end(), after.begin(), after.end());
    const Bytes stream = Run(*engine, *source, numbers);
    EXPECT_EQ(Decode(stream), numbers);
}

TEST_F(TranswrapRun, OpenGopsWithBPicturesAndJumpsGiveAStreamThatDecodes)
{
    auto source = Source("-g 12 -bf 2", 48);
    ASSERT_NE(source, nullptr);
    for (int jump : {0, 1, 2}) {  // the queued tail ends before a P, a B or an I
        auto engine = OmekTranswrapMpeg::New(Sd(), false);
        ASSERT_NE(engine, nullptr);
        std::vector<int> numbers = Range(4, 18 + jump);
        const std::vector<int> after = Range(30, 48);
        numbers.insert(numbers.end(), after.begin(), after.end());
        const Bytes stream = Run(*engine, *source, numbers);
        EXPECT_EQ(Decode(stream).size(), numbers.size()) << jump;
    }
    EXPECT_FALSE(log.HasPart("failed"));
}

TEST_F(TranswrapRun, CutsGiveClosedGopsThatDecodeAndCarryTheUserData)
{
    // Open GOPs with B pictures; the run starts inside a GOP and jumps
    // between two GOPs' middles.
    auto source = Source("-g 12 -bf 2", 48);
    ASSERT_NE(source, nullptr);
    auto engine = OmekTranswrapMpeg::New(Sd(), false);
    ASSERT_NE(engine, nullptr);
    std::vector<int> numbers = Range(5, 20);
    const std::vector<int> after = Range(31, 48);
    numbers.insert(numbers.end(), after.begin(), after.end());
    std::map<int, Bytes> pushed;
    const std::vector<TranswrapRun::Popped> popped = RunFrames(*engine, *source, numbers, &pushed);

    // Every frame held comes out once the writer flushes, with the user
    // data of the frame pushed at its place.
    ASSERT_EQ(popped.size(), numbers.size());
    for (std::size_t i = 0; i < popped.size(); ++i)
        EXPECT_EQ(popped[i].user, (OmekTranswrapMpeg::UserData{-1, numbers[i]})) << i;

    // A frame whose bytes differ from the source frame it stands for was
    // re-encoded; each run of re-encoded frames begins a closed GOP, and so
    // does the stream.
    int runs = 0, rewrapped = 0;
    bool inRun = false;
    Bytes stream;
    for (std::size_t i = 0; i < popped.size(); ++i) {
        const Popped& p = popped[i];
        stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
        const bool reencoded = p.bytes != pushed[p.user.second];
        rewrapped += reencoded ? 0 : 1;
        if (reencoded && !inRun) {
            ++runs;
            int type = 0, reference = 0;
            bool hasGop = false;
            GopTimeCode gop{};
            ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(p.bytes.size()), p.bytes.data(), &type, &reference,
                                            nullptr, &hasGop, &gop))
                << i;
            EXPECT_TRUE(hasGop) << i;
            EXPECT_EQ(gop.closedGop, 1) << i;
            EXPECT_EQ(type, 1) << i;
        }
        inRun = reencoded;
    }
    EXPECT_GE(runs, 2);          // at the start and at the jump
    EXPECT_GE(rewrapped, 12);    // whole GOPs pass through
    int frames = 0;
    EXPECT_EQ(DecodeErrors(stream, &frames), "");
    EXPECT_EQ(frames, static_cast<int>(numbers.size()));
    EXPECT_FALSE(log.HasPart("failed"));
}

// An MPEG-2 program stream recorded by the MPEG clip through the record form
// of PutFrame with each frame's source named, with two cuts: every frame is
// there and decodes to the source frame it stands for, the GOPs at the cuts
// are closed, and a GOP away from the cuts is the source's, byte for byte.
TEST_F(TranswrapRun, TheMpegClipRecordsTranswrappedWithTwoCuts)
{
    auto source = Source("-g 12 -bf 2", 72);
    ASSERT_NE(source, nullptr);
    std::vector<int> numbers = Range(0, 22);
    for (const auto& part : {Range(31, 52), Range(63, 72)})
        numbers.insert(numbers.end(), part.begin(), part.end());
    const std::string path = dir.File("recorded.mpg");
    const std::string options = "essence=3,pixel=170,fps=25,mpegvc_type=2,mpegac_type=0";
    std::map<int, Bytes> pushed;
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options.c_str()));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->CreateSequence(path.c_str(), 0, static_cast<int>(numbers.size()), 720, 576, options.c_str()));
        ASSERT_TRUE(clip->TakesTranswrappedFrames());
        clip->mVideo.mBypassCodec = true;
        std::vector<char> buffer(static_cast<std::size_t>(source->mDataSize) + 8192);
        QemCore::Raster raster;
        raster.width = 720;
        raster.height = 576;
        for (int n : numbers) {
            int h = 0, hs = 0, d = 0, ds = 0;
            ASSERT_TRUE(source->OpenFrame(n)) << n;
            ASSERT_TRUE(source->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) << n;
            source->CloseFrame();
            pushed[n] = Bytes(buffer.begin() + d, buffer.begin() + d + ds);
            std::memmove(buffer.data(), buffer.data() + d, static_cast<std::size_t>(ds));  // the writer takes offset 0
            OmekImage image;
            image.mpBuffer = buffer.data();
            image.mAllocated = static_cast<int>(buffer.size());
            image.mDataOffset = 0;
            image.mDataSize = ds;
            const OmekWrapContext wrap{source.get(), nullptr, n};
            ASSERT_TRUE(clip->PutFrame(&image, raster, &wrap)) << n;
        }
    }
    const std::string video = dir.File("recorded.m2v");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + path + "' -map 0:v -c copy -f mpeg2video '" + video + "'").c_str()),
              0);
    const std::string demuxed = qemtest::ReadFile(video);
    const Bytes stream(demuxed.begin(), demuxed.end());
    int frames = 0;
    EXPECT_EQ(DecodeErrors(stream, &frames), "");
    EXPECT_EQ(frames, static_cast<int>(numbers.size()));
    EXPECT_EQ(Decode(stream), numbers);

    // The coded pictures of the recording, each with the headers before it.
    std::vector<std::pair<std::size_t, std::size_t>> pictures;  // offset, size
    std::size_t lastHeader = 0;
    for (std::size_t at = 0; at + 4 <= stream.size(); ++at)
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1 && stream[at + 3] == 0x00) {
            std::size_t start = at;  // with the sequence and GOP headers before it
            for (std::size_t back = pictures.empty() ? 0 : lastHeader + 4; back < at; ++back)
                if (stream[back] == 0 && stream[back + 1] == 0 && stream[back + 2] == 1 &&
                    (stream[back + 3] == 0xB3 || stream[back + 3] == 0xB8)) {
                    start = back;
                    break;
                }
            if (!pictures.empty())
                pictures.back().second = start - pictures.back().first;
            pictures.emplace_back(start, 0);
            lastHeader = at;
        }
    ASSERT_FALSE(pictures.empty());
    pictures.back().second = stream.size() - pictures.back().first;
    ASSERT_EQ(pictures.size(), numbers.size());

    // The GOP of source frames 36 to 47 lies between the cuts: the pictures
    // of frames 36 to 45, which refer to no picture outside it, come out as
    // the source coded them (a GOP header carries the recording's time code,
    // so pictures are compared from their picture header on).
    auto fromPictureHeader = [](const Bytes& b) {
        for (std::size_t at = 0; at + 4 <= b.size(); ++at)
            if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0)
                return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
        return Bytes();
    };
    auto picture = [&](std::size_t i) {
        return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(pictures[i].first),
                     stream.begin() + static_cast<std::ptrdiff_t>(pictures[i].first + pictures[i].second));
    };
    std::set<Bytes> written;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        written.insert(fromPictureHeader(picture(i)));
    for (int n = 36; n < 46; ++n)
        EXPECT_EQ(written.count(fromPictureHeader(pushed[n])), 1u) << n;

    // The first picture and the first after each cut start closed GOPs.
    for (std::size_t i : {std::size_t{0}, std::size_t{22}, std::size_t{43}}) {
        const Bytes b = picture(i);
        int type = 0, reference = 0;
        bool hasGop = false;
        GopTimeCode gop{};
        ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(b.size()), b.data(), &type, &reference, nullptr, &hasGop, &gop))
            << i;
        EXPECT_TRUE(hasGop) << i;
        EXPECT_EQ(gop.closedGop, 1) << i;
    }
    EXPECT_FALSE(log.HasPart("failed"));
}

// The bytes of a recording do not depend on how the file bufstream hands
// them to the file: a fixed stream (ffmpeg's 250 frames of testsrc2 as the
// transwrap benchmark writes them) recorded through the MPEG clip's record
// form gives the file whose SHA-1 was taken when the bufstream still wrote
// through the C library's default 4 KiB buffer (7,288,832 bytes, which the
// program stream's end code follows now). The encoder's slice threads
// shape the stream, and by default ffmpeg starts one more than the processors
// it may use: the stream was taken with 16, so the test asks for 16 and gets
// the same stream on a machine of any size.
TEST_F(TranswrapRun, RecordingOfAFixedStreamIsTheFileItAlwaysWas)
{
    const std::string path = dir.File("fixed.m2v");
    ASSERT_EQ(std::system(("ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames 250 -c:v mpeg2video "
                           "-threads 16 -pix_fmt yuv420p -b:v 8M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -sc_threshold 1000000000 "
                           "-aspect 4:3 -f mpeg2video '" + path + "'").c_str()),
              0);
    if (qemtest::CommandOutput("sha1sum '" + path + "'").substr(0, 40) != "84eca9b52bd05e62315ecedd43a070d993c79a1d")
        GTEST_SKIP() << "this ffmpeg writes another stream than the one the recording's checksum belongs to";
    std::unique_ptr<OmekIo> source(omek_clip_new(path.c_str(), ""));
    ASSERT_TRUE(source && source->OpenSequence(path.c_str(), 0, -1, "", false));
    source->mVideo.mBypassCodec = true;
    const std::string recorded = dir.File("fixed.mpg");
    const std::string options = "essence=3,pixel=170,fps=25,mpegvc_type=2,mpegac_type=0";
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(recorded.c_str(), options.c_str()));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->CreateSequence(recorded.c_str(), 0, 250, 720, 576, options.c_str()));
        clip->mVideo.mBypassCodec = true;
        std::vector<char> buffer(static_cast<std::size_t>(source->mDataSize) + 8192);
        QemCore::Raster raster;
        raster.width = 720;
        raster.height = 576;
        for (int n = 0; n < 250; ++n) {
            int h = 0, hs = 0, d = 0, ds = 0;
            ASSERT_TRUE(source->OpenFrame(n)) << n;
            ASSERT_TRUE(source->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) << n;
            source->CloseFrame();
            std::memmove(buffer.data(), buffer.data() + d, static_cast<std::size_t>(ds));  // the writer takes offset 0
            OmekImage image;
            image.mpBuffer = buffer.data();
            image.mAllocated = static_cast<int>(buffer.size());
            image.mDataOffset = 0;
            image.mDataSize = ds;
            const OmekWrapContext wrap{source.get(), nullptr, n};
            ASSERT_TRUE(clip->PutFrame(&image, raster, &wrap)) << n;
        }
    }
    EXPECT_EQ(qemtest::ReadFile(recorded).size(), 7288836u);
    EXPECT_EQ(qemtest::CommandOutput("sha1sum '" + recorded + "'").substr(0, 40),
              "dbfc1ab195a91e7bbd817f0d7b2003a0a4e14eec");
}

}  // namespace
