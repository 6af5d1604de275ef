// The GOP handlers over a frame reader that counts its reads.
#include "McMpegTestSupport.h"

#include "omek/codec/McGopHandler.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/PlayingOrders.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mctest;

const int kW = 352, kH = 288;

// 30 pictures, GOPs of 6, anchors every 3 pictures.
const CodedStream& Closed()
{
    static const CodedStream stream = EncodeWithSdk(kW, kH, 30, 6, 3, true);
    return stream;
}
const CodedStream& Open()
{
    static const CodedStream stream = EncodeWithSdk(kW, kH, 30, 6, 3, false);
    return stream;
}

// The display index of a decoded picture: the source picture it is closest to.
int Which(const std::vector<std::uint8_t>& picture)
{
    int best = -1;
    double bestPsnr = 0;
    for (int n = 0; n < 30; ++n) {
        auto source = MovingPicture(kW, kH, n);
        const double psnr = LumaPsnr(source.data(), picture.data(), kW, kH);
        if (psnr > bestPsnr) {
            bestPsnr = psnr;
            best = n;
        }
    }
    return bestPsnr > 28.0 ? best : -1;
}

struct Fixture {
    explicit Fixture(const CodedStream& s) : reader(s), out(kW * kH * 2) { EXPECT_TRUE(handler.Init(0, kW, kH, false, false, false)); }
    // Decodes display frame d into out.
    bool Decode(int d)
    {
        int written = 0;
        std::fill(out.begin(), out.end(), 0);
        if (!handler.DecodeFrame(reader, d, out.data(), static_cast<int>(out.size()), &written))
            return false;
        EXPECT_EQ(written, kW * kH * 2);
        return true;
    }
    int Get(int d) { return Decode(d) ? Which(out) : -2; }
    CountingReader reader;
    mcmpeg::GOPHandler handler;
    std::vector<std::uint8_t> out;
};

TEST(GopHandler, FrameZeroOfAClosedGopComesFromTheStore)
{
    ASSERT_EQ(Closed().pictures.size(), 30u);
    Fixture f(Closed());
    EXPECT_EQ(f.handler.TransmissionFrameToHandle(), -1);
    EXPECT_EQ(f.Get(0), 0);
    ASSERT_FALSE(f.reader.readFrames.empty());
    EXPECT_EQ(f.reader.readFrames.front(), 0);
    EXPECT_GE(f.handler.TransmissionFrameToHandle(), 0);
}

TEST(GopHandler, SequentialRequestsCostOneReadEach)
{
    Fixture f(Closed());
    ASSERT_EQ(f.Get(0), 0);
    for (int d = 1; d < 30; ++d) {
        const int before = f.reader.reads;
        ASSERT_EQ(f.Get(d), d);
        if (d < 29)
            EXPECT_LE(f.reader.reads - before, 1) << d;
    }
    // n + 2 is no continuation: the handler starts again from the GOP
    Fixture g(Closed());
    ASSERT_EQ(g.Get(7), 7);
    const int before = g.reader.reads;
    ASSERT_EQ(g.Get(9), 9);
    EXPECT_GT(g.reader.reads - before, 1);
}

TEST(GopHandler, RandomAccessInClosedAndOpenGops)
{
    for (const CodedStream* stream : {&Closed(), &Open()}) {
        Fixture f(*stream);
        for (int d : {10, 4, 17, 0, 29, 12, 13, 5, 6, 22})
            EXPECT_EQ(f.Get(d), d) << d;
    }
}

TEST(GopHandler, LeadingBPictureReadsThePreviousGop)
{
    // Open GOPs: display 4 and 5 are B pictures stored after the I picture
    // of display 6 and predicted from the previous GOP.
    Fixture f(Open());
    ASSERT_EQ(f.Get(20), 20);  // an earlier request, so the handler is not fresh
    f.reader.readFrames.clear();
    EXPECT_EQ(f.Get(4), 4);
    bool readBack = false;
    for (auto frame : f.reader.readFrames)
        readBack = readBack || frame < 4;
    EXPECT_TRUE(readBack);
}

// The stream with its sequence header (and the extensions and user data
// behind it, up to the GOP header) in its first picture only, as
// mpeg2enc writes it by default: ISO/IEC 13818-2 asks for one at the start
// of the stream; repeating it is optional.
CodedStream OneSequenceHeader(const CodedStream& s)
{
    CodedStream out = s;
    for (std::size_t k = 1; k < out.pictures.size(); ++k) {
        auto& p = out.pictures[k];
        std::size_t start = std::string::npos, end = std::string::npos;
        for (std::size_t i = 0; i + 3 < p.size() && end == std::string::npos; ++i) {
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
                continue;
            if (p[i + 3] == 0xB3 && start == std::string::npos)
                start = i;
            else if (start != std::string::npos && (p[i + 3] == 0xB8 || p[i + 3] == 0x00))
                end = i;
        }
        if (start != std::string::npos && end != std::string::npos)
            p.erase(p.begin() + std::ptrdiff_t(start), p.begin() + std::ptrdiff_t(end));
    }
    return out;
}

bool CarriesSequenceHeader(const std::vector<std::uint8_t>& p)
{
    for (std::size_t i = 0; i + 3 < p.size(); ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] == 0xB3 || p[i + 3] == 0x00))
            return p[i + 3] == 0xB3;
    return false;
}

// A decoder reopened for a jump into a later GOP is given the stream's
// sequence header: from a fresh handler (which reads the stream's first
// frame for it) and after earlier requests, in closed and open GOPs alike.
TEST(GopHandler, AStreamWithOneSequenceHeaderPlaysByJumps)
{
    for (const CodedStream* base : {&Closed(), &Open()}) {
        const CodedStream stream = OneSequenceHeader(*base);
        ASSERT_TRUE(CarriesSequenceHeader(stream.pictures[0]));
        int headers = 0;
        for (const auto& p : stream.pictures)
            headers += CarriesSequenceHeader(p) ? 1 : 0;
        ASSERT_EQ(headers, 1) << "the later GOPs still carry one";
        for (int d : {20, 29, 13, 6}) {
            Fixture fresh(stream);
            EXPECT_EQ(fresh.Get(d), d) << "display frame " << d << " from a fresh handler";
        }
        Fixture f(stream);
        for (int d : {29, 28, 27, 6, 13, 20, 0, 21, 14, 7})
            EXPECT_EQ(f.Get(d), d) << d;
    }
}

// A stored frame that does not read, or reads as bytes that hold no
// picture, fails the requests that need it; the requests after it, in
// sequence or not, each fail or give the picture of their own frame (never
// the next picture the decoder happens to hold), and the frames of other
// GOPs read as without the fault.
TEST(GopHandler, AFailedReadNeverHandsOutAnotherFramesPicture)
{
    struct FailingReader : CountingReader {
        using CountingReader::CountingReader;
        int ReadFrame(std::int64_t frame, void* buffer, int size) override
        {
            if (frame != failing)
                return CountingReader::ReadFrame(frame, buffer, size);
            if (!garbage)
                return 0;
            std::memset(buffer, 0xFF, 100);
            return 100;
        }
        std::int64_t failing = -1;
        bool garbage = false;
    };
    std::vector<int> inSequence, atRandom = {11, 12, 10, 9, 13, 8, 14, 10, 11, 3, 20};
    for (int d = 0; d < 24; ++d)
        inSequence.push_back(d);
    struct Case {
        const CodedStream* stream;
        int failing;
        bool garbage;
        const std::vector<int>* order;
    };
    std::vector<Case> cases;
    for (const CodedStream* stream : {&Closed(), &Open()})
        for (const int failing : {9, 10})
            for (const bool garbage : {false, true})
                for (const std::vector<int>* order : {&inSequence, &atRandom})
                    cases.push_back({stream, failing, garbage, order});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.stream == &Closed() ? "closed" : "open") << " GOPs, frame "
                                          << c.failing << (c.garbage ? " holds no picture, " : " fails, ")
                                          << (c.order == &inSequence ? "in sequence" : "at random"));
        FailingReader reader(*c.stream);
        reader.failing = c.failing;
        reader.garbage = c.garbage;
        mcmpeg::GOPHandler handler;
        ASSERT_TRUE(handler.Init(0, kW, kH, false, false, false));
        std::vector<std::uint8_t> out(kW * kH * 2);
        int failed = 0;
        for (int d : *c.order) {
            int written = 0;
            std::fill(out.begin(), out.end(), 0);
            const bool ok = handler.DecodeFrame(reader, d, out.data(), static_cast<int>(out.size()), &written);
            // Frames two GOPs away need nothing of the failing one.
            if (d < 3 || d >= 18)
                EXPECT_TRUE(ok) << d;
            if (!ok)
                ++failed;
            else
                EXPECT_EQ(Which(out), d) << d;
        }
        EXPECT_GT(failed, 0);
    }
}

// Streams ffmpeg codes, each picture as a reader hands it over (with the
// sequence and GOP headers before it), and ffmpeg's decode of them.
struct FfmpegStream {
    CodedStream coded;
    std::string decoded;  // UYVY pictures of kW x kH
};

FfmpegStream EncodeWithFfmpeg(const std::string& arguments, int frames)
{
    qemtest::TempDir dir;
    const std::string es = dir.File("stream.m2v");
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                           std::to_string(kH) + ":rate=25 -frames:v " + std::to_string(frames) +
                           " -c:v mpeg2video " + arguments + " -f mpeg2video '" + es + "' 2>&1");
    FfmpegStream s;
    const std::string bytes = qemtest::ReadFile(es);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (int at = 0, n = static_cast<int>(bytes.size()); at < n;) {
        const int length = GetPictureDataLength(p + at, n - at);
        s.coded.pictures.emplace_back(p + at, p + at + length);
        at += length;
    }
    s.decoded = qemtest::CommandOutput("ffmpeg -v error -i '" + es + "' -f rawvideo -pix_fmt uyvy422 - 2>/dev/null");
    return s;
}

// Intra-only and long-GOP streams, with and without low_delay (D-10 sets it:
// a picture leaves the decoder as soon as it is decoded, and a GOP that
// begins at frame d is fed within the request for d), played on one handler
// in every order: each picture is a fresh handler's picture of that frame,
// and that is ffmpeg's picture of the frame rather than of its neighbours.
TEST(GopHandler, EveryOrderOnOneHandlerGivesEachFramesOwnPicture)
{
    const int frames = 24;
    const struct {
        const char* name;
        const char* arguments;
    } streams[] = {
        {"D-10 (intra, low_delay, 4:2:2)",
         "-g 1 -bf 0 -flags +ildct+ilme+low_delay -pix_fmt yuv422p -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmax 12 -q:v 2"},
        {"intra without low_delay", "-g 1 -bf 0 -pix_fmt yuv420p -q:v 2"},
        {"long GOP, low_delay", "-g 8 -bf 0 -flags +cgop+low_delay -sc_threshold 1000000000 -q:v 2"},
        {"long GOP, open, B pictures", "-g 12 -bf 2 -sc_threshold 1000000000 -q:v 2"},
    };
    const std::size_t pictureBytes = static_cast<std::size_t>(kW) * kH * 2;
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        const FfmpegStream s = EncodeWithFfmpeg(stream.arguments, frames);
        ASSERT_EQ(s.coded.pictures.size(), static_cast<std::size_t>(frames));
        ASSERT_EQ(s.decoded.size(), pictureBytes * frames);
        std::vector<std::vector<std::uint8_t>> fresh;
        for (int k = 0; k < frames; ++k) {
            Fixture f(s.coded);
            ASSERT_TRUE(f.Decode(k)) << "fresh read of frame " << k;
            ASSERT_TRUE(qemtest::NearestToItsOwnFrame(f.out.data(), pictureBytes, s.decoded, k)) << k;
            fresh.push_back(f.out);
        }
        Fixture played(s.coded);
        for (const qemtest::PlayingOrder& order : qemtest::PlayingOrders(frames)) {
            for (int k : order.frames) {
                ASSERT_TRUE(played.Decode(k)) << order.name << ", frame " << k;
                ASSERT_TRUE(played.out == fresh[static_cast<std::size_t>(k)]) << order.name << ", frame " << k;
            }
        }
    }
}

TEST(GopHandler, StreamsWithoutKeyPicturesAndBeyondTheEnd)
{
    QemLog::Capture capture;
    CodedStream noKey;
    for (const auto& picture : Closed().pictures) {
        Omek::Mpeg::FrameInfo info;
        ASSERT_TRUE(Omek::Mpeg::GOPHandler::ParseFrame(0, picture.data(), static_cast<int>(picture.size()), &info));
        if (info.picture_type != 1)
            noKey.pictures.push_back(picture);  // P and B pictures only
    }
    Fixture f(noKey);
    EXPECT_EQ(f.Get(3), -2);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_gop_handler: Omek::Mpeg::GOPHandler - PutFrameToStore(): ERROR - frame 0 "
                            "reached but no key frame found!"));
    Fixture g(Closed());
    EXPECT_EQ(g.Get(35), -2);
    EXPECT_TRUE(capture.HasPart("SupplyFrames(): ReadFrame failed!"));
    Fixture h(Closed());
    ASSERT_EQ(h.Get(29), 29);
    capture.Clear();
    EXPECT_EQ(h.Get(30), -2);  // sequential beyond the end: the flushed decoder has nothing more
    EXPECT_TRUE(capture.HasPart("DecodeImage() failed!") || capture.HasPart("possible infinite loop"));
}

// The decoder gets one I picture and then bytes that hold no picture: after
// 101 frames fed without the wanted picture the request ends.
TEST(GopHandler, HundredAndOneFramesWithoutThePictureEndTheRequest)
{
    QemLog::Capture capture;
    CodedStream stream;
    stream.pictures.push_back(Closed().pictures[0]);
    for (int i = 0; i < 150; ++i)
        stream.pictures.emplace_back(100, 0xFF);
    Fixture f(stream);
    EXPECT_EQ(f.Get(0), -2);
    EXPECT_TRUE(capture.Has("mcmpeg::GOPHandler - DecodeFromFile(): possible infinite loop detected! ERROR!"));
    EXPECT_EQ(f.reader.reads, 1 + 101);
}

TEST(GopHandler, FrameStoreLimit)
{
    QemLog::Capture capture;
    CodedStream huge;
    huge.pictures.push_back(Closed().pictures[0]);
    huge.pictures.back().resize(Omek::Mpeg::GOPHandler::kFrameStoreSize + 16, 0);  // padded past 8 MiB
    Omek::Mpeg::GOPHandler handler;
    ASSERT_EQ(handler.BeginDisplayFrame(0).step, Omek::Mpeg::GopStep::ReadFrame);
    const auto step = handler.PutFrameToStore(0, huge.pictures[0].data(), static_cast<int>(huge.pictures[0].size()));
    EXPECT_EQ(step.step, Omek::Mpeg::GopStep::Failed);
    EXPECT_TRUE(capture.HasPart("Not enough size left to store current frame"));
}

TEST(GopHandler, ParsersAndFreeFunctions)
{
    const auto& first = Closed().pictures[0];
    Omek::Mpeg::FrameInfo info;
    ASSERT_TRUE(Omek::Mpeg::GOPHandler::ParseFrame(0, first.data(), static_cast<int>(first.size()), &info));
    EXPECT_EQ(info.picture_type, 1);
    EXPECT_EQ(info.temporal_reference, 0);
    EXPECT_EQ(info.sequence_offset, 0);
    EXPECT_GT(info.gop_offset, 0);
    bool closed = false, broken = true;
    ASSERT_TRUE(Omek::Mpeg::GOPHandler::ParseGOP(5, first.data(), static_cast<int>(first.size()), &closed, &broken));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(broken);
    // a frame that begins with a GOP header and has no sequence header has its GOP header found
    std::vector<std::uint8_t> gopFirst = {0, 0, 1, 0xB8, 0, 8, 0, 0, 0, 0, 1, 0, 0x00, 0x58, 0xFF, 0xF8, 0, 0, 1, 1, 9};
    ASSERT_TRUE(Omek::Mpeg::GOPHandler::ParseFrame(3, gopFirst.data(), static_cast<int>(gopFirst.size()), &info));
    EXPECT_EQ(info.gop_offset, 0);
    EXPECT_EQ(info.sequence_offset, -1);
    EXPECT_EQ(info.picture_type, 3);
    EXPECT_EQ(info.temporal_reference, 1);

    const std::vector<std::uint8_t> noSlices = {0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0x00, 1, 2};
    EXPECT_EQ(GetPictureDataLength(noSlices.data(), static_cast<int>(noSlices.size())), 13);
    const std::vector<std::uint8_t> twoPictures = {0, 0, 1, 0x00, 1, 2, 0, 0, 1, 0x01, 7, 0, 0, 1, 0x00, 5};
    EXPECT_EQ(GetPictureDataLength(twoPictures.data(), 16), 11);
    EXPECT_EQ(GetPictureDataLength(twoPictures.data(), 3), 3);

    std::int64_t firstSample = 0, count = 0;
    bool saw1601 = false, saw1602 = false;
    for (int n = 0; n < 10; ++n) {
        frameToUnitRange(n, &firstSample, &count, 48000.0, 29.97, 0);
        EXPECT_TRUE(count == 1601 || count == 1602) << n;
        saw1601 = saw1601 || count == 1601;
        saw1602 = saw1602 || count == 1602;
    }
    EXPECT_TRUE(saw1601 && saw1602);
    frameToUnitRange(0, &firstSample, &count, 48000.0, 50.0, 1000);
    EXPECT_EQ(count, 960);
    frameToUnitRange(1, &firstSample, &count, 48000.0, 50.0, 1000);
    EXPECT_EQ(firstSample, 960);
    EXPECT_EQ(count, 40);
    frameToUnitRange(2, &firstSample, &count, 48000.0, 50.0, 1000);
    EXPECT_EQ(count, 0);
}

TEST(GopHandler, InitRefusals)
{
    QemLog::Capture capture;
    mcmpeg::GOPHandler handler;
    EXPECT_FALSE(handler.Init(170, 720, 480, true, false, false));
    EXPECT_TRUE(capture.Has("mcmpeg::GOPHandler - Init(): extractVbi && !do480to486UpScaling"));
    EXPECT_FALSE(handler.Init(170, 720, 486, true, true, false));
    EXPECT_TRUE(capture.Has("mcmpeg::GOPHandler - Init(): do480to486UpScaling && y != 480"));
    EXPECT_FALSE(handler.Init(0, 0, 0, false, false, false));
    EXPECT_TRUE(capture.Has("mcmpeg::GOPHandler - Init(): !decoder_.Open( pixel, x, y )"));
}

}  // namespace
