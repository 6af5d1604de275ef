// The XAVC writer: its format facts, the six-hour frame limit of passed
// through frames, the file settings OpenFile chooses for the HD and 4K
// classes, progressive groups of edit units and audio-only clips, and
// recorded files (class 100, and class 200 with its open label) read back by
// ffprobe, mediainfo and our reader.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/mxfclip/OmekMxfEssenceXavc.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

using namespace mxfclip;

namespace {

bool Logged(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::unique_ptr<OmekFreeMxfWriterXAVC> Writer(const std::string& path, const std::string& options)
{
    std::unique_ptr<OmekFreeMxfWriterXAVC> w(new OmekFreeMxfWriterXAVC());
    if (!w->CreateSequence(path.c_str(), options.c_str()))
        return nullptr;
    return w;
}

class XavcWriter : public FreeMxfClipTest {
protected:
    XavcWriter() { OmekFormatRegistry::Register(OmekFreeMxfWriterXavcFormat()); }
    ~XavcWriter() override { OmekFormatRegistry::Unregister(OmekFreeMxfWriterXavcFormat()); }

    // Puts frames pictures of the pixel type and size (a pattern that moves
    // from frame to frame), each with `samples` sample frames of two 24-bit
    // channels and a timecode from 10:00:00:00 on.
    static void PutFrames(OmekFreeMxfWriterXAVC& w, int pixel, int width, int height, int frames, int samples)
    {
        const int pitch = OmekIo::GetLinePitch(pixel, width);
        ASSERT_GT(pitch, 0);
        std::vector<char> picture(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
        std::vector<int> audio(static_cast<std::size_t>(samples) * 2);
        for (int k = 0; k < frames; ++k) {
            for (std::size_t i = 0; i < picture.size(); ++i)
                picture[i] =
                    static_cast<char>(i % 2 ? 40 + ((i / 2 + static_cast<std::size_t>(k) * 7) % 160) : 128);
            w.mTimeCode = 0x10000000 + k;
            ASSERT_TRUE(
                w.PutFrame(picture.data(), static_cast<int>(picture.size()), 0, static_cast<int>(picture.size())));
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<int>((i * 131 + static_cast<std::size_t>(k)) % 65536) << 16;
            ASSERT_TRUE(w.SaveAudioFrames(0, samples, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
    }

    // Our reader opens the file with frames pictures and hands them back,
    // coded, as the packets ffmpeg's demuxer finds.
    static void ExpectFfmpegsPackets(const std::string& path, int frames)
    {
        const std::vector<unsigned> packets = FfmpegVideoPackets(path);
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
        clip->mVideo.mBypassCodec = true;
        ASSERT_EQ(packets.size(), static_cast<std::size_t>(frames));
        for (int k = 0; k < frames; ++k) {
            const std::vector<std::uint8_t> f = Frame(*clip, k);
            ASSERT_FALSE(f.empty()) << k;
            EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
        }
    }

    qemtest::TempDir dir;
};

} // namespace

TEST_F(XavcWriter, FormatFacts)
{
    OmekFreeMxfWriterXAVC w;
    EXPECT_STREQ(w.GetTypeKey(), "XAVCFREEMXF");
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(w.SupportedPixelTypes(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{191, 192, 194, 195, 196}));
    ASSERT_TRUE(w.SupportedAudioBits(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), std::vector<int>{24});

    const char* line = nullptr;
    struct Case {
        unsigned index;
        const char* text;
    } cases[] = {
        {0, "cap pixel=191,x=1920,y=1080,fps=23.976,fields=1,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,"
            "audio32=0x0\n"},
        {1, "cap pixel=191,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,audio32=0x0\n"},
        {6, "cap pixel=192,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,"
            "audio32=0x0\n"},
        {14, "cap pixel=193,x=1920,y=1080,fps=29.97,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,audio32=0x0\n"},
        {18, "cap pixel=194,x=2048,y=1080,fps=24.0,fields=1,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,"
             "audio32=0x0\n"},
        {28, "cap pixel=195,x=4096,y=2160,fps=23.976,fields=1,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,"
             "audio32=0x0\n"},
        {44, "cap pixel=196,x=4096,y=2160,fps=59.94,fields=1,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,"
             "audio32=0x0\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.GetCapability(c.index, &line)) << c.index;
        EXPECT_STREQ(line, c.text) << c.index;
    }
    EXPECT_FALSE(w.GetCapability(45, &line));
    EXPECT_EQ(line, nullptr);

    EXPECT_STREQ(OmekFreeMxfWriterXavcFormat().typeName, "xavcfreemxf");
    std::unique_ptr<OmekIo> made(OmekIo::New("xavcfreemxf"));
    EXPECT_NE(dynamic_cast<OmekFreeMxfWriterXAVC*>(made.get()), nullptr);
}

TEST_F(XavcWriter, FrameLimitOfTheRate)
{
    struct Case {
        double rate;
        int limit;
    } cases[] = {{23.976, 518400}, {24.0, 518400}, {25.0, 540000}, {29.97, 648000}, {50.0, 1080000},
                 {59.94, 1296000},  {30.0, 0},      {60.0, 0},      {23.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(OmekFreeMxfWriterXAVC::MaxFramesOfRate(c.rate), c.limit) << c.rate;
}

// Passed-through frames count towards the limit: the frame after the
// 518400th is refused, and so is every later block of sound; the file can
// still be finished.
TEST_F(XavcWriter, PassedThroughFramesStopAtTheLimit)
{
    for (const char* fps : {"23.976", "24", "30"}) {
        SCOPED_TRACE(fps);
        QemLog::Capture log;
        const std::string path = dir.File(std::string("limit") + fps + ".mxf");
        std::unique_ptr<OmekFreeMxfWriterXAVC> w =
            Writer(path, std::string("x=1920,y=1080,pixel=192,fields=1,channels=2,bits=24,fps=") + fps);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->GetMaxFrames(), -1);
        std::vector<int> audio(2002 * 2, 0);
        EXPECT_TRUE(w->SaveAudioFrames(0, 2002, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        w->mVideo.mBypassCodec = true;
        EssenceTypeXavcLegacy essence(w.get());
        const int size = essence.GetCodedFrameSize();
        ASSERT_GT(size, 0);
        std::vector<char> frame(static_cast<std::size_t>(size), 0);
        ASSERT_TRUE(w->PutFrame(frame.data(), size, 0, size));
        const bool limited = std::string(fps) != "30";
        EXPECT_EQ(w->GetMaxFrames(), limited ? 518400 : 0);
        EXPECT_EQ(Logged(log, "OmekFreeMxfWriterXAVC::PutFrame - Unknown frame rate."), !limited);
        // As if the file held six hours of frames.
        const std::int64_t written = w->mVideoFramesWritten;
        w->mVideoFramesWritten = 518400;
        EXPECT_EQ(w->PutFrame(frame.data(), size, 0, size), !limited);
        EXPECT_EQ(w->SaveAudioFrames(0, 2002, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)), !limited);
        EXPECT_EQ(Logged(log, "OmekFreeMxfWriterXAVC::PutFrame - Maximum number of frames for XAVC file format "
                              "exceeded."),
                  limited);
        EXPECT_EQ(Logged(log, "OmekFreeMxfWriterXAVC::SaveAudioFrames - Maximum number of frames for XAVC file "
                              "format exceeded."),
                  limited);
        w->mVideoFramesWritten = written + (limited ? 0 : 1);
    }
}

TEST_F(XavcWriter, OpenFileChoosesTheFormOfTheClass)
{
    struct Case {
        const char* name;
        const char* options;
        bool legacy;
        int group;
        bool video;
    } cases[] = {
        {"hd192", "x=1920,y=1080,pixel=192,fps=25,fields=2,channels=2,bits=24", true, 1, true},
        {"hd191p", "x=1920,y=1080,pixel=191,fps=59.94,fields=1,channels=2,bits=24", true, 2, true},
        {"uhd195", "x=3840,y=2160,pixel=195,fps=23.976,fields=1,channels=2,bits=24", false, 4, true},
        {"uhd196p50", "x=3840,y=2160,pixel=196,fps=50,fields=1,channels=2,bits=24", false, 2, true},
        {"audio", "x=3840,y=2160,pixel=195,fps=25,fields=1,channels=4,bits=24,essence=2", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture log;
        std::unique_ptr<OmekFreeMxfWriterXAVC> w = Writer(dir.File(std::string(c.name) + ".mxf"), c.options);
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->mIsLegacy);
        if (!c.video)
            w->mHasVideo = false;
        ASSERT_TRUE(w->OpenFile());
        EXPECT_EQ(w->mIsLegacy, c.legacy);
        auto* file = dynamic_cast<QemMxf::MxfFileOp1aXavc*>(w->mpMXFFile.get());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->mNrtAsHeaderObject, c.legacy);
        EXPECT_EQ(file->GetEditUnitsPerWrite(), c.group);
        QemMxf::MxfEssenceType* video = file->GetEssenceTypeVideo();
        if (!c.video) {
            EXPECT_EQ(video, nullptr);
            EXPECT_FALSE(file->GetParameterSet().mSystemItemLabel);
            EXPECT_FALSE(w->mHasTimecodeEssence);
        } else if (c.legacy) {
            EXPECT_NE(dynamic_cast<EssenceTypeXavcLegacy*>(video), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<EssenceTypeXAVC*>(video), nullptr);
        }
        w->mpMXFFile.reset();
        w->mIsOpen = false;
        w->mEnded = true;
        for (const std::string& line : log.OmekTexts(OmekLogError))
            ADD_FAILURE() << line;
    }
}

// Uncompressed frames go through the parallel encoder; ffprobe and
// mediainfo see XAVC Intra with its sound and timecode, and our reader hands
// back ffmpeg's packets.
TEST_F(XavcWriter, RecordedFileIsReadBackByFfprobeMediainfoAndOurReader)
{
    QemLog::Capture log;
    const std::string path = dir.File("xavc.mxf");
    constexpr int kFrames = 4;
    {
        std::unique_ptr<OmekFreeMxfWriterXAVC> w =
            Writer(path, "x=1280,y=720,pixel=192,fps=50,fields=1,channels=2,bits=24,essence=3");
        ASSERT_TRUE(w);
        ASSERT_NO_FATAL_FAILURE(PutFrames(*w, 192, 1280, 720, kFrames, 960));
        // Encoded frames do not count towards the limit.
        EXPECT_EQ(w->GetMaxFrames(), 1080000);
        ASSERT_TRUE(w->EndWriting());
    }
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("libqemmxf") != std::string::npos ||
            line.find("QemMxf::") != std::string::npos)
            ADD_FAILURE() << line;

    const std::string probe = Shell(
        "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
        "r_frame_rate,nb_read_packets,channels:format_tags=timecode -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264|profile=High 4:2:2 Intra|codec_type=video|width=1280|height=720"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("r_frame_rate=50/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    const std::string info = Shell("mediainfo --Inform='Video;%Format%|%Format_Profile%|%FrameCount%' '" + path + "'");
    if (!info.empty()) {
        EXPECT_EQ(info.substr(0, 4), "AVC|") << info;
    }
    const std::string bytes = Shell("grep -c NonRealTimeMeta '" + path + "'");
    EXPECT_NE(bytes, "0\n");

    ExpectFfmpegsPackets(path, kFrames);
}

// Pixel types that are no XAVC class (or an XAVC class without a level for
// the raster) are refused with the reason, before a file exists; the XAVC
// classes are taken.
TEST_F(XavcWriter, OtherPixelTypesAreRefused)
{
    const char* const noXavc = "is no XAVC class this writer writes";
    const struct {
        const char* options;
        bool taken;
        const char* reason;
    } cases[] = {
        {"x=1920,y=1080,pixel=143,fps=25,fields=2,channels=2,bits=24", false, noXavc},  // AVC-Intra 100
        {"x=1920,y=1080,pixel=3,fps=25,fields=2,channels=2,bits=24", false, "no compressed type"},
        {"x=1920,y=1080,pixel=197,fps=25,fields=1,channels=2,bits=24", false, noXavc},  // 4K class at HD size
        {"x=1920,y=1080,pixel=192,fps=25,fields=2,channels=2,bits=24", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        QemLog::Capture log;
        const std::string path = dir.File("refused.mxf");
        std::unique_ptr<OmekFreeMxfWriterXAVC> w = Writer(path, c.options);
        EXPECT_EQ(w != nullptr, c.taken);
        if (c.reason)
            EXPECT_TRUE(Logged(log, c.reason));
        w.reset();
        std::remove(path.c_str());
    }
}

// Class 200 has no coding label of its own: the writer says so in the log
// and writes the label with 00 00 at its end; the outside readers still
// take the file for AVC (ffprobe's h264, mediainfo's AVC), and so does ours.
TEST_F(XavcWriter, AClass200FileCarriesTheOpenLabelAndReadsAsAvc)
{
    QemLog::Capture log;
    const std::string path = dir.File("class200.mxf");
    constexpr int kFrames = 2;
    {
        std::unique_ptr<OmekFreeMxfWriterXAVC> w =
            Writer(path, "x=1920,y=1080,pixel=193,fps=25,fields=1,channels=2,bits=24,essence=3");
        ASSERT_TRUE(w);
        ASSERT_NO_FATAL_FAILURE(PutFrames(*w, 193, 1920, 1080, kFrames, 1920));
        ASSERT_TRUE(w->EndWriting());
    }
    EXPECT_TRUE(Logged(log, "unsupported pixel type"));
    // mediainfo shows the essence container and the picture coding label:
    // the AVC label 04.01.02.02.01.32 with 00 00 for its last two bytes.
    const std::string info = Shell("mediainfo --Inform='Video;%Format%|%CodecID%' '" + path + "'");
    if (!info.empty()) {
        EXPECT_EQ(info.substr(0, 4), "AVC|") << info;
        EXPECT_NE(info.find("-0401020201320000"), std::string::npos) << info;
    }
    const std::string probe = Shell("ffprobe -v error -count_packets -show_entries stream=codec_name,profile,width,"
                                    "height,nb_read_packets -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264|profile=High 4:2:2 Intra|width=1920|height=1080|nb_read_packets=2"),
              std::string::npos)
        << probe;
    // Our reader takes the label for XAVC Intra too and gives the frames
    // ffmpeg's demuxer finds.
    ExpectFfmpegsPackets(path, kFrames);
}
