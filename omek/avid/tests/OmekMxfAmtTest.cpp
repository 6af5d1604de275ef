// The Avid clip module: its "[AMT]" settings, the media properties text it
// writes and reads, and reading OP-Atom clips through the toolkit layer: an
// AAF of the layer over DNxHD and PCM files that ffmpeg writes.
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/avid/OmekMxfAmtProperties.h"
#include "omek/io/OmekFormatRegistry.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/amt/amt.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace OmekMxfAmtProperties;
using namespace qemtest;

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// ---------------------------------------------------------------- "[AMT]"

TEST(OmekMxfAmtConfig, SectionLines)
{
    struct Case {
        const char* line;
        bool ok;
        int* setting;
        int expected;
    } cases[] = {
        {"mxf_amt_start_port=70000", false, &GlobalMxfAmtStartPort, 5521},
        {"mxf_amt_start_port=-1", false, &GlobalMxfAmtStartPort, 5521},
        {"mxf_amt_start_port=abc", false, &GlobalMxfAmtStartPort, 5521},
        {"mxf_amt_start_port=6000", true, &GlobalMxfAmtStartPort, 6000},
        {"max_files_in_avid_folder=6000", true, &GlobalMaxFilesInAvidFolder, 6000},
        {"max_files_in_avid_folder=0", false, &GlobalMaxFilesInAvidFolder, 5000},
        {"AsyncCheckInAafInterval=10", false, &GlobalAsyncCheckInAafInterval, 200},
        {"AsyncCheckInAafInterval=4096", true, &GlobalAsyncCheckInAafInterval, 4096},
        {"max_commands_buffer=1025", false, &GlobalMxfAmtMaxCommandsBuffer, 50},
        {"default_ingest_duration_hours=30", true, &GlobalDefaultIngestDurationHours, 30},
        {"default_ingest_duration_hours=0", false, &GlobalDefaultIngestDurationHours, 2},
        {"disable_autoopen_fallback=1", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        omek_mxf_amt_config::ResetSettings();
        QemLog::Capture log;
        EXPECT_EQ(omek_mxf_amt_config::ConfigLine(c.line), c.ok) << c.line;
        if (c.setting) {
            EXPECT_EQ(*c.setting, c.expected) << c.line;
        } else {
            EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt_config: omek_mxf_amt_config::ConfigLine - Invalid omek "
                                "configuration file near section '[AMT]'!"));
        }
    }
    omek_mxf_amt_config::ResetSettings();
    {
        QemLog::Capture log;
        EXPECT_TRUE(omek_mxf_amt_config::ConfigLine("max_files_in_avid_folder=6000"));
        EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt_config: OmekMxfAmt::ConfigLine(): max_files_in_avid_folder has "
                            "a value greater than the proposed value of 5000"));
    }
    EXPECT_TRUE(omek_mxf_amt_config::ConfigLine("mxf_amt_server_ip=::1"));
    EXPECT_EQ(GlobalMxfAmtServerIp, "::1");
    EXPECT_FALSE(omek_mxf_amt_config::ConfigLine("mxf_amt_server_ip=host.example"));
    EXPECT_EQ(GlobalMxfAmtServerIp, "::1");
    EXPECT_TRUE(omek_mxf_amt_config::ConfigLine("allow_non_supported_quildo_jobs=1"));
    EXPECT_TRUE(GlobalAllowNonSupportedQuildoJobs);
    EXPECT_FALSE(omek_mxf_amt_config::ConfigLine(nullptr));
    omek_mxf_amt_config::ResetSettings();
    EXPECT_EQ(GlobalMaxFilesInAvidFolder, 5000);
    EXPECT_FALSE(GlobalAllowNonSupportedQuildoJobs);
}

// ------------------------------------------------------ properties text

OmekMxfAmtFacts Facts(int pixel, int x, int y, int fields, double rate)
{
    OmekMxfAmtFacts f;
    f.pixel = pixel;
    f.x = x;
    f.y = y;
    f.fields = fields;
    f.frameRate = rate;
    f.channels = 4;
    f.bits = 24;
    return f;
}

TEST(OmekMxfAmtProperties, GoldenDnxhdText)
{
    OmekMxfAmtFacts f = Facts(104, 1920, 1080, 2, 25);
    f.startTimecode = 0x10203004;
    f.options = "extmeta=\"TagAvidTapeName=Tape<1>&Co\"";
    std::string text;
    ASSERT_TRUE(BuildCompressedMediaProperties(f, text));
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
              "<AmtMediaAttributes>\n"
              "   <format>\n"
              "       <mediaFormat>Compressed</mediaFormat>\n"
              "       <signalStandard>SS_274M_I</signalStandard>\n"
              "       <dropFrame>kAVXFalse</dropFrame>\n"
              "       <compressionType>Avid::HD::DNxHD</compressionType>\n"
              "       <dnxhdMbitsPerSecond>220</dnxhdMbitsPerSecond>\n"
              "       <dnxhdComponentBits>8</dnxhdComponentBits>\n"
              "   </format>\n"
              "   <timecode>10:20:30:04</timecode>\n"
              "   <bitRateMode>CONSTANT BIT RATE</bitRateMode>\n"
              "   <framesPerSecond>25</framesPerSecond>\n"
              "   <storedHeight>540</storedHeight>\n"
              "   <storedWidth>1920</storedWidth>\n"
              "   <audioTracks>4</audioTracks>\n"
              "   <audioBits>24</audioBits>\n"
              "   <audioBitRate>48000</audioBitRate>\n"
              "   <audioCompressionType>Avid::WAVE::Uncompressed</audioCompressionType>\n"
              "   <tapeName>Tape&lt;1&gt;&amp;Co</tapeName>\n"
              "   <extendedAttributes />\n"
              "   <maxDuration>2160000</maxDuration></AmtMediaAttributes>\n");
    std::string source, destination;
    ASSERT_TRUE(CreateMediaProperties(f, source, destination));
    EXPECT_EQ(source, destination);
}

TEST(OmekMxfAmtProperties, NamesRatesAndHeights)
{
    struct Case {
        OmekMxfAmtFacts facts;
        std::vector<const char*> contains;
    } cases[] = {
        {Facts(137, 1920, 1080, 2, 25), {"XDCAM HD 25 50i", "<storedWidth>1440<", "<storedHeight>540<"}},
        {Facts(137, 1440, 1080, 1, 25), {"XDCAM-HD 25 25p", "SS_274M_P"}},
        {Facts(137, 1920, 1080, 2, 30000.0 / 1001), {"XDCAM HD 25 60i", "<framesPerSecond>29.97<"}},
        {Facts(126, 1280, 720, 1, 60000.0 / 1001), {"XDCAM-HD 50mbps 720p 60", "<framesPerSecond>59.94<"}},
        {Facts(122, 720, 486, 2, 30000.0 / 1001), {"Avid::MPEG2::50", "<storedHeight>243<", "SS_525_60_I"}},
        {Facts(129, 720, 480, 2, 30000.0 / 1001), {"Avid::DVCPRO::25", "<storedHeight>240<"}},
        {Facts(143, 1920, 1080, 1, 24000.0 / 1001), {"Avid::AVCIntra100", "<framesPerSecond>23.976<"}},
        {Facts(105, 1920, 1080, 2, 25), {"<dnxhdMbitsPerSecond>145<", "<storedWidth>1440<"}},
        {Facts(98, 1920, 1080, 1, 60), {"<framesPerSecond>60<", "<maxDuration>5184000<"}},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(BuildCompressedMediaProperties(c.facts, text)) << c.facts.pixel;
        for (const char* piece : c.contains)
            EXPECT_NE(text.find(piece), std::string::npos) << c.facts.pixel << " " << piece;
        EXPECT_NE(text.find("<dropFrame>kAVXFalse<"), std::string::npos);
        EXPECT_NE(text.find("<timecode>00:00:00:00<"), std::string::npos);
        // Read back, the compression name gives the pixel type again.
        int pixel = 0;
        int stored = 0;
        IntAfter(text, "<storedWidth>", stored);
        ASSERT_TRUE(DeterminePixelType(text, c.facts.x == 1440 ? 1920 : c.facts.x, c.facts.fields, stored, pixel));
        EXPECT_EQ(pixel, c.facts.pixel);
    }
    // Without a rate, a raster or a name the text fails.
    std::string text;
    EXPECT_FALSE(BuildCompressedMediaProperties(Facts(104, 1920, 1080, 2, 30), text));
    EXPECT_FALSE(BuildCompressedMediaProperties(Facts(104, 1920, 1000, 2, 25), text));
    EXPECT_FALSE(BuildCompressedMediaProperties(Facts(1, 1920, 1080, 2, 25), text));
    EXPECT_FALSE(BuildCompressedMediaProperties(Facts(126, 1280, 720, 2, 25), text));
    // Outside 1..72 frames per second there is no maxDuration.
    EXPECT_TRUE(BuildCompressedMediaProperties(Facts(133, 720, 576, 2, 25), text));
    EXPECT_NE(text.find("<compressionType>Avid::DV<"), std::string::npos);
    int pixel = 0;
    EXPECT_TRUE(DeterminePixelType(text, 720, 2, 720, pixel));
    EXPECT_EQ(pixel, 133);
}

TEST(OmekMxfAmtProperties, TagsAreCutAt31AndDropFrameIsMarked)
{
    OmekMxfAmtFacts f = Facts(127, 1280, 720, 1, 30000.0 / 1001);
    f.startTimecode = 0x01000040 | 0x12;  // 01:00:00;12 drop frame
    const std::string longName(40, 'x');
    f.options = "extmeta=\"TagAvidSoundRollName=" + longName + ",TagAvidFilmModel=M1\"";
    f.reelName = "UNNAMED_01";
    QemLog::Capture log;
    std::string text;
    ASSERT_TRUE(BuildCompressedMediaProperties(f, text));
    EXPECT_NE(text.find("<soundRollName>" + std::string(31, 'x') + "</soundRollName>"), std::string::npos);
    EXPECT_NE(text.find("<filmAttributes>\n       <filmModel>M1</filmModel>\n   </filmAttributes>"),
              std::string::npos);
    EXPECT_EQ(text.find("<tapeName>"), std::string::npos);
    EXPECT_NE(text.find("<dropFrame>kAVXTrue<"), std::string::npos);
    EXPECT_NE(text.find("<timecode>01:00:00;12<"), std::string::npos);
    EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::BuildCompressedMediaProperties - "
                        "OmekOption(\"TagAvidSoundRollName\") failed!"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::BuildCompressedMediaProperties - "
                        "OmekOption(\"TagAvidTapeName\") failed!"));
}

// A typed tape or sound roll name in "extmeta" is cut to the tag's 31 bytes
// where a character ends. (Names with a comma or quote are left out: the
// tag values stand unquoted.)
TEST(OmekMxfAmtProperties, TypedTagValuesAreCutWhereACharacterEnds)
{
    const auto element = [](const std::string& text, const std::string& name) {
        const std::size_t from = text.find("<" + name + ">"), to = text.find("</" + name + ">");
        if (from == std::string::npos || to == std::string::npos)
            return std::string("(none)");
        return XmlUnescape(text.substr(from + name.size() + 2, to - from - name.size() - 2));
    };
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        if (typed.text.find_first_of(",\"") != std::string::npos)
            continue;
        SCOPED_TRACE(typed.label);
        OmekMxfAmtFacts f = Facts(104, 1920, 1080, 2, 25);
        // Both values within the 511 bytes of the extmeta text.
        const std::string value = qemtest::WholeCharacters(typed.text, 200);
        f.options = "extmeta=\"TagAvidTapeName=" + value + ",TagAvidSoundRollName=" + value + "\"";
        QemLog::Capture log;
        std::string text;
        ASSERT_TRUE(BuildCompressedMediaProperties(f, text));
        const std::string expected = qemtest::WholeCharacters(typed.text, 31);
        EXPECT_EQ(element(text, "tapeName"), expected);
        EXPECT_EQ(element(text, "soundRollName"), expected);
    }
}

TEST(OmekMxfAmtProperties, ReadingValues)
{
    int pixel = -1;
    // DNxHD 1080i with a stored width of 1440 and a rate other than 220 is Thin.
    const std::string thin = "<compressionType>Avid::HD::DNxHD</compressionType><dnxhdMbitsPerSecond>145"
                             "<dnxhdComponentBits>8";
    EXPECT_TRUE(DeterminePixelType(thin, 1920, 2, 1440, pixel));
    EXPECT_EQ(pixel, 105);
    EXPECT_TRUE(DeterminePixelType(thin, 1920, 2, 1920, pixel));
    EXPECT_EQ(pixel, 103);
    EXPECT_FALSE(DeterminePixelType("<compressionType>Avid::HD::DNxHD", 1920, 1, 1920, pixel));
    EXPECT_EQ(pixel, 0);
    EXPECT_EQ(ParseTimecodeText("10:20;30.04"), 0x10203004);
    EXPECT_EQ(ParseTimecodeText("10:2x:30:04"), -1);
    EXPECT_EQ(ParseTimecodeText("10:20:30"), -1);
    std::string value;
    EXPECT_FALSE(TextBetween("</a><a>", "<a>", "</a>", value));
    EXPECT_TRUE(TextBetween("<a>v</a>", "<a>", "</a>", value));
    EXPECT_EQ(value, "v");
}

// --------------------------------------------------------------- reading

class Module {
public:
    Module() { OmekFormatRegistry::Register(OmekMxfAmtFormat()); }
};

TEST(OmekMxfAmtRegistry, RowAnswersAvailabilityAndCapability)
{
    static Module module;
    OmekFileFormat* row = nullptr;
    ASSERT_TRUE(OmekFileFormat::Find("amtmxf", &row));
    ASSERT_EQ(OmekFormatRegistry::ModuleOf(row), &OmekMxfAmtFormat());
    bool* flags[] = {&row->available, &row->read,      &row->write,     &row->record,
                     &row->display,   &row->hwsupport, &row->hwfinalize};
    for (bool* flag : flags)
        *flag = false;
    OmekFileFormat::InitAll();
    for (bool* flag : flags)
        EXPECT_TRUE(*flag);

    const int* list = nullptr;
    int count = 0;
    EXPECT_TRUE(OmekFileFormat::SupportedPixelTypes(row, &list, &count));
    EXPECT_EQ(count, 26);

    // The row answers from the module's capability lines: DV 25 at 576i
    // with 16-bit audio, and the Avid tape-name items.
    std::vector<std::int32_t> pixels;
    EXPECT_TRUE(OmekFileFormat::ListCapabilities(row, pixels, nullptr, nullptr, "x=720,y=576,fps=25,fields=2"));
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), 129), pixels.end());
    FormatCapabilityFlags audio;
    EXPECT_TRUE(OmekFileFormat::MatchCapabilities(row, audio, 129, nullptr, "x=720,y=576,fps=25,fields=2"));
    OmekFileFormat::ListCapabilities(row, pixels, nullptr, nullptr, "x=333,y=111,fps=25");
    EXPECT_TRUE(pixels.empty());
    ASSERT_NE(row->capability, nullptr);
    EXPECT_EQ(row->capability->GetTags().size(), 5u);
    EXPECT_NE(row->capability->GetDefaultTapeNameTag(), Omek::NoTapeNameTag);
}

std::string Properties(const char* compression, int width, int height, int storedWidth, const char* rate,
                       int tracks, const char* extra = "")
{
    char text[2048];
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\" ?>\n<AmtMediaAttributes><format><signalStandard>SS_274M_P</signalStandard>"
                  "<dropFrame>false</dropFrame><compressionType>%s</compressionType>%s</format>"
                  "<timecode>01:00:00:00</timecode><framesPerSecond>%s</framesPerSecond>"
                  "<storedHeight>%d</storedHeight><storedWidth>%d</storedWidth>"
                  "<displayHeight>%d</displayHeight><displayWidth>%d</displayWidth>"
                  "<audioTracks>%d</audioTracks><audioBits>24</audioBits><audioBitRate>48000</audioBitRate>"
                  "<audioCompressionType>Avid::WAVE::Uncompressed</audioCompressionType>"
                  "<tapeName>REEL7</tapeName></AmtMediaAttributes>",
                  compression, extra, rate, height, storedWidth, height, width, tracks);
    return text;
}

class AmtRead : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDir = new TempDir();
        const std::string d = sDir->Path();
        Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 "
            "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf_opatom " + d + "/v.mxf");
        for (int c = 1; c <= 2; ++c) {
            const std::string raw = d + "/a" + std::to_string(c) + ".raw";
            Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(300 * c) +
                ":sample_rate=48000 -t 0.24 -f s24le -ac 1 " + raw);
            Shell("ffmpeg -hide_banner -loglevel error -y -f s24le -ar 48000 -ac 1 -i " + raw +
                " -c:a pcm_s24le -f mxf_opatom -mxf_audio_edit_rate 25 " + d + "/a" + std::to_string(c) + ".mxf");
        }
        Shell("ffmpeg -hide_banner -loglevel error -y -i " + d + "/v.mxf -c:v copy -f rawvideo " + d + "/v.dnx");
        Shell("ffmpeg -hide_banner -loglevel error -y -i " + d + "/v.mxf -f rawvideo -pix_fmt uyvy422 " + d +
            "/v.uyvy");
    }
    static void TearDownTestSuite()
    {
        delete sDir;
        sDir = nullptr;
    }

    void SetUp() override { static Module module; }

    std::string Dir() const { return sDir->Path(); }

    // An AAF of the layer with its sidecar.
    std::string Clip(const std::string& name, const std::string& properties, bool sidecar = true)
    {
        const amt::AafTrack tracks[] = {{0, 0, "v.mxf"}, {1, 1, "a1.mxf"}, {1, 2, "a2.mxf"}};
        const std::string path = Dir() + "/" + name + ".AAF";
        EXPECT_TRUE(amt::WriteAaf(path.c_str(), properties.c_str(), tracks, 3));
        if (sidecar) {
            EXPECT_TRUE(WriteFile(Dir() + "/" + name + ".XML", properties));
        }
        return path;
    }

    static std::unique_ptr<OmekMxfAmt> Open(const std::string& path, const std::string& options = std::string())
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
        if (!clip || !clip->OpenSequenceEx(path.c_str(), 0, -1, options.c_str(), false))
            return nullptr;
        return std::unique_ptr<OmekMxfAmt>(static_cast<OmekMxfAmt*>(clip.release()));
    }

    std::vector<int> Expected(int channel, std::int64_t first, int count)
    {
        const std::string raw = ReadFile(Dir() + "/a" + std::to_string(channel) + ".raw");
        std::vector<int> out;
        for (std::int64_t s = first; s < first + count; ++s) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data()) + s * 3;
            out.push_back(static_cast<int>((static_cast<unsigned>(p[0]) << 8) | (static_cast<unsigned>(p[1]) << 16) |
                                           (static_cast<unsigned>(p[2]) << 24)));
        }
        return out;
    }

    static TempDir* sDir;
};

TempDir* AmtRead::sDir = nullptr;

const char kDnx[] = "<dnxhdMbitsPerSecond>145</dnxhdMbitsPerSecond><dnxhdComponentBits>8</dnxhdComponentBits>";

TEST_F(AmtRead, VideoFramesOfFfmpegDnxhd)
{
    const std::string path = Clip("dnx", Properties("Avid::HD::DNxHD", 1920, 1080, 1920, "25", 2, kDnx));
    std::unique_ptr<OmekMxfAmt> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip->GetTypeKey(), "AMTMXF");
    EXPECT_EQ(clip->GetPixel(), 97);
    EXPECT_EQ(clip->GetX(), 1920);
    EXPECT_EQ(clip->GetY(), 1080);
    EXPECT_EQ(clip->GetFields(), 1);
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25.0);
    EXPECT_EQ(clip->mClipCount, 6);
    const std::string dnx = ReadFile(Dir() + "/v.dnx");
    const std::string uyvy = ReadFile(Dir() + "/v.uyvy");
    ASSERT_EQ(dnx.size(), 6u * 606208u);
    ASSERT_EQ(uyvy.size(), 6u * 1920u * 1080u * 2u);
    std::vector<char> buffer(8 * 1024 * 1024);
    for (int frame : {3, 0, 5}) {
        ASSERT_TRUE(clip->OpenFrame(frame));
        clip->mVideo.mBypassCodec = true;
        int ho = -1, hs = -1, offset = -1, size = -1;
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        ASSERT_EQ(size, 606208);
        EXPECT_EQ(std::memcmp(buffer.data(), dnx.data() + frame * 606208, 606208), 0) << frame;
        EXPECT_EQ(clip->mTimeCode, OmekIo::FrameToTc(25 * 3600 + frame, 25.0, false));
        clip->mVideo.mBypassCodec = false;
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        ASSERT_EQ(size, 1920 * 1080 * 2);
        EXPECT_EQ(std::memcmp(buffer.data(), uyvy.data() + static_cast<std::size_t>(frame) * size, size), 0)
            << frame;
    }
    EXPECT_FALSE(clip->OpenFrame(6) && clip->GetFrame(buffer.data(), 8 << 20, nullptr, nullptr, nullptr, nullptr));
    char name[64];
    EXPECT_TRUE(clip->GetVideoSubformat(name, sizeof name));
    EXPECT_GT(clip->FrameDiskSize(), 606208);
}

TEST_F(AmtRead, AudioIsSampleExact)
{
    const std::string path = Clip("pcm", Properties("Avid::HD::DNxHD", 1920, 1080, 1920, "25", 2, kDnx));
    std::unique_ptr<OmekMxfAmt> clip = Open(path, "audio=1");
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->HasVideo());
    EXPECT_EQ(clip->GetAudioChannels(), 2);
    EXPECT_EQ(clip->GetAudioBits(), 24);
    EXPECT_EQ(clip->mClipCount, 6 * 1920);
    struct Read {
        std::int64_t first;
        int count;
        bool reopens;
    } reads[] = {
        {0, 1920, false}, {1920, 4000, false}, {100, 50, true},  // backwards: the tracks reopen
        {3000, 500, false}, {5000, 1000, false},                // forwards, inside an edit unit
    };
    for (const Read& r : reads) {
        amt::AmtResetCalls();
        std::vector<int> out(static_cast<std::size_t>(r.count) * 2, 0x7777);
        int offset = -1, filled = -1;
        ASSERT_TRUE(clip->LoadAudioFrames(r.first, r.count, reinterpret_cast<char*>(out.data()),
                                          static_cast<int>(out.size() * 4), &offset, &filled))
            << r.first;
        EXPECT_EQ(filled, r.count * 8);
        const std::vector<int> left = Expected(1, r.first, r.count);
        const std::vector<int> right = Expected(2, r.first, r.count);
        for (int i = 0; i < r.count; ++i) {
            ASSERT_EQ(out[static_cast<std::size_t>(i) * 2], left[static_cast<std::size_t>(i)]) << r.first << "+" << i;
            ASSERT_EQ(out[static_cast<std::size_t>(i) * 2 + 1], right[static_cast<std::size_t>(i)]) << r.first << "+" << i;
        }
        const amt::AmtCallCounts calls = amt::AmtCalls();
        EXPECT_EQ(calls.closes, r.reopens ? 2 : 0) << r.first;
        EXPECT_EQ(calls.opens, r.reopens ? 2 : 0) << r.first;
    }
    // Behind the end: silence.
    std::vector<int> out(200 * 2, 0x7777);
    int offset = -1, filled = -1;
    ASSERT_TRUE(clip->LoadAudioFrames(6 * 1920 - 100, 200, reinterpret_cast<char*>(out.data()), 1600, &offset,
                                      &filled));
    EXPECT_EQ(out[150 * 2], 0);
    EXPECT_EQ(out[50 * 2], Expected(1, 6 * 1920 - 50, 1)[0]);
}

TEST_F(AmtRead, StoredEditUnits)
{
    std::unique_ptr<OmekMxfAmt> clip =
        Open(Clip("units", Properties("Avid::HD::DNxHD", 1920, 1080, 1920, "25", 2, kDnx)), "audio=1");
    ASSERT_TRUE(clip);
    std::vector<char> memory(64 * 1024);
    for (std::int64_t unit : {2, 0}) {
        OmekSound sound(memory.data(), static_cast<int>(memory.size()), OmekSoundProps(), OmekSoundProps());
        ASSERT_TRUE(clip->GetAudioEditUnit(sound, 0, unit, 0));
        EXPECT_EQ(sound.mDataSize, 1920 * 2 * 3);
        EXPECT_EQ(sound.mProps[1].mChannels, 2);
        EXPECT_EQ(sound.mProps[1].mBits, 24);
        EXPECT_EQ(sound.mProps[1].mSamples, 1920);
        const std::string a1 = ReadFile(Dir() + "/a1.raw");
        const std::string a2 = ReadFile(Dir() + "/a2.raw");
        for (int i : {0, 7, 1919}) {
            const std::size_t at = static_cast<std::size_t>(unit * 1920 + i) * 3;
            EXPECT_EQ(std::memcmp(memory.data() + i * 6, a1.data() + at, 3), 0) << unit << "+" << i;
            EXPECT_EQ(std::memcmp(memory.data() + i * 6 + 3, a2.data() + at, 3), 0) << unit << "+" << i;
        }
    }
    OmekSound small(memory.data(), 100, OmekSoundProps(), OmekSoundProps());
    EXPECT_FALSE(clip->GetAudioEditUnit(small, 0, 1, 0));
}

TEST_F(AmtRead, OpeningRules)
{
    const std::string props = Properties("Avid::HD::DNxHD", 1920, 1080, 1920, "25", 2, kDnx);
    {
        // Not named .AAF.
        const std::string path = Clip("plain", props);
        const std::string other = Dir() + "/plain.mxf";
        std::rename(path.c_str(), other.c_str());
        QemLog::Capture log;
        EXPECT_FALSE(Open(other));
        EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::OpenAmtClip - Input file is not AAF!"));
    }
    {
        QemLog::Capture log;
        EXPECT_FALSE(Open(Clip("nosidecar", props, false)));
        EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::OpenAmtClip - fopen( xml ) failed"));
    }
    {
        const std::string path = Clip("nobits", props);
        WriteFile(Dir() + "/nobits.XML", "<AmtMediaAttributes/>");
        QemLog::Capture log;
        EXPECT_FALSE(Open(path));
        EXPECT_TRUE(log.Has(
            "vrel/omek/omek_mxf_amt: OmekMxfAmt::OpenAmtClip - Could not get audio bits from amt properties!"));
    }
    {
        // A failed toolkit call is followed by its error text.
        amt::AmtInjectFailure("OpenAmtTrack", AMT_ERR_INJECTED);
        QemLog::Capture log;
        EXPECT_FALSE(Open(Clip("inject", props)));
        amt::AmtInjectFailure("", 0);
        EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: Amt Error: injected failure"));
        EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::OpenVideo - OpenAmtTrack() failed!"));
    }
    {
        // More than 16 audio tracks are refused.
        QemLog::Capture log;
        EXPECT_FALSE(Open(Clip("many", Properties("Avid::HD::DNxHD", 1920, 1080, 1920, "25", 17, kDnx)), "audio=1"));
        EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::OpenAudio - more than 16 audio tracks"));
    }
}

// The properties sidecar is read through the I/O layer: a read the disk
// refuses fails the open, logged.
TEST_F(AmtRead, ARefusedSidecarReadFailsTheOpen)
{
    const std::string path = Clip("refused", Properties("Avid::HD::DNxHD", 1920, 1080, 1920, "25", 2, kDnx));
    ASSERT_NE(Open(path), nullptr);
    qemtest::TransferFault fault(Dir() + "/refused.XML", 5, false);
    QemLog::Capture log;
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_mxf_amt: OmekMxfAmt::OpenAmtClip - bytes_read <= 0 && !feof(xml_f)"));
    EXPECT_EQ(fault.Failed(), 1);
}

TEST_F(AmtRead, PresentedRasters)
{
    // 720 wide at 29.97 is presented with 486 lines although the text says 480.
    std::unique_ptr<OmekMxfAmt> dv = Open(Clip("ntsc", Properties("Avid::DVCPRO::25", 720, 480, 720, "29.97", 2)));
    ASSERT_TRUE(dv);
    EXPECT_EQ(dv->GetPixel(), 129);
    EXPECT_EQ(dv->GetY(), 486);
    // XDCAM HD 4:2:0 stored 1440 wide is presented 1920 wide; bypassed, 1440.
    std::unique_ptr<OmekMxfAmt> hd = Open(Clip("xdcam", Properties("XDCAM HD 25 50i", 1440, 1080, 1440, "25", 2)));
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->GetPixel(), 137);
    EXPECT_EQ(hd->GetX(), 1920);
    EXPECT_TRUE(hd->Stored1440());
    std::vector<char> buffer(8 << 20);
    ASSERT_TRUE(hd->OpenFrame(1));
    hd->mVideo.mBypassCodec = true;
    int size = 0;
    ASSERT_TRUE(hd->GetFrame(buffer.data(), static_cast<int>(buffer.size()), nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(hd->GetX(), 1440);
    EXPECT_EQ(size, 606208);
}

}  // namespace
