// The AS-11 writer: the segmentation built from marker effects, the
// metadata container (options and derived values), the clip checks, the
// XML side file, and AS-11 files read back by ffprobe, mediainfo and our
// reader.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekPropertyContainer.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/pixel/OmekEffect.h"
#include "platform/asdcp/XmlElement.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/mxf/WrittenBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace mxfclip;
using QemCore::MarkerRange;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The "property" option of a key/value list.
std::string PropertyOption(const Pairs& pairs)
{
    // Only the values are trigraph-coded, so a comma, an equals sign or a quote inside one cannot
    // end the option early; keys go in as they are and must be free of such signs. One pair gives
    // property="Key=value" around the text ListToString makes of the list.
    std::vector<std::string> list;
    for (const auto& p : pairs) {
        std::string value;
        EXPECT_TRUE(QemCore::ToTrigraph(value, p.second));
        list.push_back(p.first + "=" + value);
    }
    std::string text;
    OmekPropertyContainer::ListToString(text, list);
    return "property=\"" + text + "\"";
}

// Looks for text anywhere within a line logged at error level, so callers can pass just the
// telling part of a message. Lines of other levels do not count.
bool HasError(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::string Value(const OmekPropertyContainer& c, const char* key)
{
    int index = -1;
    std::string value;
    if (!c.Find(key, &index) || !c.GetProperty(index, value))
        return "<none>";
    return value;
}

// A file that cannot be opened reads as an empty string, so the comparison or search in the caller
// fails and no exception is thrown.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Tests that the path opens for reading, so a file without read permission would count as absent.
bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// 8-bit 4:2:2 (UYVY) 720x576 with a luma of its own per frame.
std::vector<char> UyvyFrame(int k)
{
    // Two bytes a pixel: chroma at the even offsets, held at the neutral 128, and luma at the odd
    // ones. Luma is 60, 100 and 140 for frames 0 to 2; from k = 5 on the sum would pass 255 and
    // wrap, so longer recordings need a smaller step.
    std::vector<char> frame(720 * 576 * 2);
    for (std::size_t i = 0; i < frame.size(); i += 2) {
        frame[i] = static_cast<char>(128);
        frame[i + 1] = static_cast<char>(60 + 40 * k);
    }
    return frame;
}

// One marker as a test gives it; AddMarkers turns it into the option text of an effect. Positions
// and lengths are in frames.
struct Marker {
    const char* type;
    int start, count;
};

// The fixture for the AS-11 writer. Tests either take a writer from Broker and call its steps one
// by one, or let RecordImx make a whole file and then look at what is on disk.
class As11Writer : public FreeMxfClipTest {
protected:
    // A fatal failure here keeps the test body from running, so tests may rely on a loaded
    // dictionary.
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }

    // The result of CreateSequence comes back through created because a function that returns a
    // value cannot use the ASSERT macros. The writer is returned on failure too, so the caller
    // must check the flag before using it.
    std::unique_ptr<OmekFreeMxfWriterAs11> Broker(const std::string& options, bool* created,
                                                  const std::string& name = "clip.mxf")
    {
        std::unique_ptr<OmekFreeMxfWriterAs11> w(new OmekFreeMxfWriterAs11());
        *created = w->CreateSequence(dir.File(name).c_str(), options.c_str());
        return w;
    }

    // Marker {"LineUpStart", 10, 20} becomes the effect option
    // "start=10,count=20,type=LineUpStart". A failed assertion here leaves only this function,
    // which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    static void AddMarkers(OmekIo& clip, const std::vector<Marker>& markers)
    {
        for (const Marker& m : markers) {
            const std::string options = "start=" + std::to_string(m.start) + ",count=" + std::to_string(m.count) +
                                        ",type=" + m.type;
            ASSERT_TRUE(clip.AddEffect(new OmekEffect("simplemarker", options.c_str(), -1)));
        }
    }

    // Records IMX 50 625 frames with four channels of 24-bit sound; frame
    // k gets timecodes[k] (-1: none). The writer's error lines of the MXF
    // modules fail the test, except the metadata items the AS-11 frameworks
    // refuse and lines holding tolerated.
    void RecordImx(const std::string& path, const std::string& extraOptions, const std::vector<Marker>& markers,
                   const std::vector<int>& timecodes, const char* tolerated = nullptr)
    {
        // Capturing begins before the writer exists, so lines from its creation, its frames and
        // its destruction are all looked at below. A caller's own Capture still receives the same
        // lines; several tests rely on that.
        QemLog::Capture log;
        std::unique_ptr<OmekFreeMxfWriterAs11> w(new OmekFreeMxfWriterAs11());
        // The count option follows the list of timecodes, so one entry there means one recorded
        // frame. extraOptions comes last and may hold several options joined by commas.
        const std::string options =
            "x=720,y=576,pixel=122,fps=25,channels=4,bits=24,count=" + std::to_string(timecodes.size()) + "," +
            extraOptions;
        ASSERT_TRUE(w->CreateSequence(path.c_str(), options.c_str()));
        // Markers go in before the first frame. They may reach far beyond the recorded frames:
        // kMarkers ends at frame 210 while the tests record three.
        ASSERT_NO_FATAL_FAILURE(AddMarkers(*w, markers));
        // One frame's sound: 48000 / 25 = 1920 samples for each of four interleaved channels, 7680
        // ints or 30720 bytes.
        std::vector<int> audio(1920 * 4);
        for (std::size_t k = 0; k < timecodes.size(); ++k) {
            std::vector<char> frame = UyvyFrame(static_cast<int>(k));
            // Set ahead of PutFrame, which takes no timecode argument. The digits are packed one
            // per hex nibble: 0x10000001 is 10:00:00:01.
            w->mTimeCode = timecodes[k];
            ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())))
                << k;
            // A 16-bit ramp moved to the upper half of each int, where the sample's top bits lie.
            // Adding k makes the sound differ from frame to frame.
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<int>((i * 977 + k) % 65536) << 16;
            // Sound follows its picture: a SaveAudioFrames call before the first PutFrame fails,
            // as AudioBeforeTheFirstFrameFails shows.
            ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 4, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
        // Destroying the writer finishes the MXF file and writes the side file. It has to happen
        // before the log is searched, or errors from these last steps would be missed, and before
        // the caller reads either file.
        w.reset();
        // Lines of other modules are passed over. ADD_FAILURE is not fatal, so every offending
        // line is reported and the caller carries on past ASSERT_NO_FATAL_FAILURE to its own
        // checks.
        for (const std::string& line : log.OmekTexts(OmekLogError))
            if ((line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos) &&
                line.find("AddDmElement") == std::string::npos &&
                !(tolerated && line.find(tolerated) != std::string::npos))
                ADD_FAILURE() << line;
    }

    // As a member of the fixture the folder outlives writers held by a test body, whose
    // destructors may still write into it.
    qemtest::TempDir dir;
};

} // namespace

// Runs the two steps behind the segment list directly, with no frame recorded:
// GetSegmentationMarkers collects the markers from the effects, then NormalizeSegmentationData
// rewrites the same vector into segments.
TEST_F(As11Writer, MarkersNormaliseIntoProgrammeSegments)
{
    // An expected segment after normalising. Its type is a MarkerRange value, or 0 for the single
    // empty segment that remains when there are no markers.
    struct Segment {
        int type;
        std::int64_t start, count;
    };
    // The last four numbers are line-up position, clock position, part count and programme length.
    // Touching markers of one kind merge, so Prg 0+100 and Prg 100+50 give one part of 150; with
    // the part of 100 after the gap that makes two parts and 250 frames. LineUpStart and
    // IdentClock leave their start positions behind and count as non-programme time: 10 + 5 + 5
    // frames give one gap of 20.
    const struct {
        const char* name;
        std::vector<Marker> markers;
        std::vector<Segment> segments;
        int lineUp, identClock, parts, duration;
    } cases[] = {
        {"none", {}, {{0, 0, 0}}, 0, 0, 0, 0},
        {"merged parts",
         {{"Prg", 0, 100}, {"Prg", 100, 50}, {"NonPrg", 150, 25}, {"Prg", 175, 100}},
         {{MarkerRange::Prg, 0, 150}, {MarkerRange::NonPrg, 150, 25}, {MarkerRange::Prg, 175, 100}},
         0, 0, 2, 250},
        {"line-up first",
         {{"LineUpStart", 10, 20}, {"Prg", 30, 100}},
         {{MarkerRange::NonPrg, 10, 20}, {MarkerRange::Prg, 30, 100}},
         10, 0, 1, 100},
        {"clock and line-up join the gap",
         {{"NonPrg", 0, 10}, {"IdentClock", 10, 5}, {"LineUpStart", 15, 5}, {"Prg", 20, 50}},
         {{MarkerRange::NonPrg, 0, 20}, {MarkerRange::Prg, 20, 50}},
         15, 10, 1, 50},
        // Another marker type ends a part and is replaced by the next marker.
        {"bookmark",
         {{"Prg", 0, 10}, {"Bookmark", 10, 0}, {"Prg", 10, 5}},
         {{MarkerRange::Prg, 0, 10}, {MarkerRange::Prg, 10, 5}},
         0, 0, 2, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a writer of its own, since effects added for one case would still be
        // there in the next.
        bool ok = false;
        auto w = Broker("x=720,y=576,pixel=122,fps=25,channels=2", &ok);
        ASSERT_TRUE(ok);
        // Effects of other names do not count.
        ASSERT_TRUE(w->AddEffect(new OmekEffect("volume", "vol=-6", 100)));
        ASSERT_NO_FATAL_FAILURE(AddMarkers(*w, c.markers));
        EXPECT_TRUE(w->GetSegmentationMarkers());
        // The raw list is still unmerged: "merged parts" has four entries here and three after the
        // next call, and "none" goes from zero to one. The volume effect must not show up in this
        // count.
        EXPECT_EQ(w->mSegmentationMarkers.size(), c.markers.size());
        EXPECT_TRUE(w->NormalizeSegmentationData());
        // Fatal, because the loop below indexes the writer's vector by the expected length.
        ASSERT_EQ(w->mSegmentationMarkers.size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(w->mSegmentationMarkers[i].type, c.segments[i].type) << i;
            EXPECT_EQ(w->mSegmentationMarkers[i].start, c.segments[i].start) << i;
            EXPECT_EQ(w->mSegmentationMarkers[i].count, c.segments[i].count) << i;
        }
        // Both positions are 0 when no such marker exists, the same value a marker at frame 0
        // would give.
        EXPECT_EQ(w->mLineUpPosition, c.lineUp);
        EXPECT_EQ(w->mIdentClockPosition, c.identClock);
        EXPECT_EQ(w->mProgrammePartCount, c.parts);
        EXPECT_EQ(w->mProgrammeDuration, c.duration);
    }
}

// Covers the order of precedence when the container is filled: values worked out from the clip
// replace those in the options, other option values are kept, and languages that are missing or
// empty become zxx, the ISO 639 code for no linguistic content.
TEST_F(As11Writer, DerivedValuesWinAndMissingLanguagesAreZxx)
{
    bool ok = false;
    // Holds the signs that the option syntax itself uses, so the title survives only if coding and
    // decoding match.
    const std::string title = "News, at ten = \"live\" [1]";
    // Two keys come back under another name: ThreeDPresent is found as ThreeD, and
    // TextlessElementExist as TextlessElementsExist. Custom is a key the writer does not know; the
    // container keeps it all the same.
    auto w = Broker("x=720,y=576,pixel=122,fps=25,channels=4,bits=24," +
                        PropertyOption({{"ProgrammeTitle", title},
                                        {"VideoCodec", "Mine"},
                                        {"ClosedCaptionsLanguage", ""},
                                        {"SecondaryAudioLanguage", "eng"},
                                        {"ThreeDPresent", "0"},
                                        {"TextlessElementExist", "1"},
                                        {"Custom", "x"}}),
                    &ok);
    ASSERT_TRUE(ok);
    // Called directly here, without a frame, so the values can depend only on the options and the
    // writer's own state.
    ASSERT_TRUE(w->FillDescriptiveMetadataContainer());
    const OmekPropertyContainer& c = w->mDescriptiveMetadataContainer;
    // AudioBitDepth comes from bits=24 and the picture values from the pixel type, raster and
    // rate. No markers were added and none were collected, hence the zeros for LineUpStart and
    // TotalNumberOfParts.
    const struct {
        const char* key;
        const char* value;
    } expected[] = {
        {"VideoCodec", "D-10"},
        {"VideoBitRate", "50"},
        {"VideoCodecParameters", "MPEG-2 4:2:2 P@ML"},
        {"PictureFormat", "576i50 4:3"},
        {"AFD", "9"},
        {"PictureRatio", "4:3"},
        {"AudioSamplingFrequency", "48"},
        {"AudioBitDepth", "24"},
        {"AudioCodecParameters", "AES3"},
        {"ClosedCaptionsLanguage", "zxx"},
        {"PrimaryAudioLanguage", "zxx"},
        {"SecondaryAudioLanguage", "eng"},
        {"TertiaryAudioLanguage", "zxx"},
        {"OpenCaptionsLanguage", "zxx"},
        {"ProgrammeTextLanguage", "zxx"},
        {"ThreeD", "0"},
        {"TextlessElementsExist", "1"},
        {"ShimName", "UK DPP SD"},
        {"ShimVersion", "257"},
        {"LineUpStart", "0"},
        {"TotalNumberOfParts", "0"},
        {"Custom", "x"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Value(c, e.key), e.value) << e.key;
    EXPECT_EQ(Value(c, "ProgrammeTitle"), title);
    // The option's VideoCodec keeps its place; the derived value replaced it.
    std::string second;
    // Index 1 is where the options put VideoCodec, right behind ProgrammeTitle. Had the derived
    // value been appended, the place would be the same but two entries would share the key; had
    // the old one been removed first, another key would stand here.
    ASSERT_TRUE(c.GetPropertyName(second, 1));
    EXPECT_EQ(second, "VideoCodec");
    // Filled once per writer.
    QemLog::Capture log;
    // A container that already has properties is refused with false and an error line, so a caller
    // must fill it once and then leave it.
    EXPECT_FALSE(w->FillDescriptiveMetadataContainer());
    EXPECT_TRUE(HasError(log, "OmekFreeMxfWriterAs11::FillDescriptiveMetadataContainer - "
                              "mDescriptiveMetadataContainer.GetPropertyCount() > 0"));
}

// Checks the picture items for both codecs the writer handles, at the rasters and rates they
// allow. Each text is derived, so a change to the rate or shape rules shows here first.
TEST_F(As11Writer, VideoValuesFollowPixelTypeRasterAndRate)
{
    // The aspect options give the shape of a pixel: 720 * 64 to 576 * 45 is 46080 to 25920, which
    // is 16:9. Without them the 720-wide rasters count as 4:3. At 23.976 the codec and shim are
    // still set while PictureFormat stays empty; with pixel type 124 even the codec is missing,
    // but the shim name is there.
    const struct {
        const char* options;
        const char* pictureFormat;
        const char* codec;
        const char* shim;
        const char* error;
    } cases[] = {
        {"x=720,y=576,pixel=122,fps=25,channels=2", "576i50 4:3", "D-10", "UK DPP SD", nullptr},
        {"x=720,y=486,pixel=122,fps=29.97,channels=2", "486i59.94 4:3", "D-10", "UK DPP SD", nullptr},
        {"x=720,y=576,pixel=122,fps=25,channels=2,aspectx=64,aspecty=45", "576i50 16:9", "D-10", "UK DPP SD", nullptr},
        {"x=1920,y=1080,pixel=143,fps=25", "1080i50 16:9", "AVC-Intra 100", "UK DPP HD", nullptr},
        {"x=1920,y=1080,pixel=143,fps=29.97", "1080i59.94 16:9", "AVC-Intra 100", "UK DPP HD", nullptr},
        {"x=1280,y=720,pixel=143,fps=50", "720p50 16:9", "AVC-Intra 100", "UK DPP HD", nullptr},
        {"x=1280,y=720,pixel=143,fps=59.94", "720p59.94 16:9", "AVC-Intra 100", "UK DPP HD", nullptr},
        {"x=1280,y=720,pixel=143,fps=23.976", "", "AVC-Intra 100", "UK DPP HD", "invalid video frame rate for AVCIntra"},
        // IMX 30 passes the clip checks but has no AS-11 video values.
        {"x=720,y=576,pixel=124,fps=25,channels=2", "", "<none>", "UK DPP SD", "Unsupported pixel type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        bool ok = false;
        auto w = Broker(std::string(c.options) + "," + PropertyOption({{"ProgrammeTitle", "t"}}), &ok);
        ASSERT_TRUE(ok);
        // Started after CreateSequence, so that the check for an empty error list covers the
        // filling alone.
        QemLog::Capture log;
        // Must succeed in the two error cases as well: an unsupported rate or pixel type is logged
        // and leaves values out, but does not stop the filling.
        ASSERT_TRUE(w->FillDescriptiveMetadataContainer());
        const OmekPropertyContainer& container = w->mDescriptiveMetadataContainer;
        EXPECT_EQ(Value(container, "PictureFormat"), c.pictureFormat);
        const std::string format = c.pictureFormat;
        if (!format.empty()) {
            // The ratio has to agree with the format text: "576i50 16:9" is cut behind its blank
            // to "16:9", and AFD must then be 10; for 4:3 it is 9.
            EXPECT_EQ(Value(container, "PictureRatio"), format.substr(format.find(' ') + 1));
            EXPECT_EQ(Value(container, "AFD"), format.find("16:9") != std::string::npos ? "10" : "9");
        }
        EXPECT_EQ(Value(container, "VideoCodec"), c.codec);
        EXPECT_EQ(Value(container, "ShimName"), c.shim);
        // Holds in both directions: a case without an expected error may log none at all, and one
        // with an error must log something.
        EXPECT_EQ(log.OmekTexts(OmekLogError).empty(), c.error == nullptr);
        if (c.error) {
            EXPECT_TRUE(HasError(log, c.error));
        }
    }
}

// The outer writer and its inner one each have a CreateHeader of their own that checks the clip.
// The same options are tried on both where the rule is shared, and the class name in the message
// proves which of them refused.
TEST_F(As11Writer, CreateHeaderChecksTheTwoProfiles)
{
    // Compared character by character with the log line, closing brackets included.
    const char* const kChannels = "unsupported mAudio.mChannels (must be 2, 4, 6, 8))";
    // A rate passes if it lies between 24.9 and 25.1 or between 29.9 and 30.0, so 29.97 is taken
    // and 50 is not. A height of 608 is refused as an option although it is the height ffprobe
    // reports for the finished D-10 file: callers give the 576 picture lines.
    const struct {
        bool inner;
        const char* options;
        const char* error; // null: accepted
    } cases[] = {
        {false, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", nullptr},
        {false, "x=720,y=576,pixel=122,fps=25,channels=3,bits=24", kChannels},
        {true, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", nullptr},
        {true, "x=720,y=576,pixel=122,fps=25,channels=3,bits=24", kChannels},
        // 29.97 is the second IMX rate, 50 neither.
        {false, "x=720,y=486,pixel=122,fps=29.97,channels=2,bits=16", nullptr},
        {false, "x=720,y=576,pixel=122,fps=50,channels=2,bits=16",
         "!( mFrameRate > 24.9 && mFrameRate < 25.1 ) && !( mFrameRate > 29.9 && mFrameRate < 30.0 )"},
        {false, "x=720,y=576,pixel=122,fps=25,fields=1,channels=2", "mFields != OmekFieldsInterlaced"},
        {false, "x=720,y=608,pixel=122,fps=25,channels=2", "(mY != 576 && mY != 486) || mX != 720"},
        {false, "x=720,y=576,pixel=122,fps=25,channels=2,bits=20", "unsupported mAudio.mBits"},
        {false, "x=1280,y=720,pixel=143,fps=59.94,channels=2,bits=24", nullptr},
        {true, "x=1280,y=720,pixel=143,fps=59.94,channels=2,bits=24", nullptr},
        {false, "x=1440,y=1080,pixel=143,fps=25", "(mY != 1080 && mY != 720) || (mX != 1920 && mX != 1280)"},
        {false, "x=1920,y=1080,pixel=204,fps=25", "Unsupported pixel type"},
        {false, "x=1920,y=1080,fps=25", "Unknown pixel type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        QemLog::Capture log;
        std::unique_ptr<OmekIo> w;
        // Both classes are driven through OmekIo, so CreateSequence takes the same route for each
        // and only the checks differ.
        if (c.inner)
            w.reset(new OmekFreeMxfWriterAs11Imp());
        else
            w.reset(new OmekFreeMxfWriterAs11());
        // CreateSequence hands on the verdict of CreateHeader: a failed check makes the whole call
        // return false.
        EXPECT_EQ(w->CreateSequence(dir.File("h.mxf").c_str(), c.options), c.error == nullptr);
        if (c.error) {
            const std::string cls = c.inner ? "OmekFreeMxfWriterAs11Imp" : "OmekFreeMxfWriterAs11";
            EXPECT_TRUE(log.Has("vrel/omek/omek_freemxf_writer_as11: " + cls + "::CreateHeader - " + c.error));
        }
    }
    // The captures of the loop ended with their cases; this one serves the writer below.
    QemLog::Capture log;
    // No CreateSequence has run on this object, so CreateHeader must refuse it before it looks at
    // any clip values, and leave a readable text in mpErrorMessage.
    OmekFreeMxfWriterAs11 notCreated;
    EXPECT_FALSE(notCreated.CreateHeader());
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxf_writer_as11: OmekFreeMxfWriterAs11::CreateHeader - !mIsRecordable"));
    EXPECT_STREQ(notCreated.mpErrorMessage, "clip object not opened for writing");
}

// The outer writer has no inner clip until the first picture arrives, so sound has nowhere to go
// before that.
TEST_F(As11Writer, AudioBeforeTheFirstFrameFails)
{
    bool ok = false;
    auto w = Broker("x=720,y=576,pixel=122,fps=25,channels=2,bits=16", &ok, "early.mxf");
    ASSERT_TRUE(ok);
    std::vector<int> audio(1920 * 2);
    QemLog::Capture log;
    EXPECT_FALSE(w->SaveAudioFrames(0, 1920, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxf_writer_as11: OmekFreeMxfWriterAs11::SaveAudioFrames - !mpClip"));
    // The file checks come after the destructor, since that is where a writer would otherwise
    // finish its files. A clip that never got a picture must leave nothing on disk.
    w.reset();
    EXPECT_FALSE(Exists(dir.File("early.mxf")));
    EXPECT_FALSE(Exists(dir.File("early.xml")));
}

// PositionToTcString writes plain digits between colons; flags that a packed timecode carries in
// its spare bits must not leak into the text.
TEST_F(As11Writer, TimecodeTextsShowDigitsOnly)
{
    int dropStart = 0;
    bool drop = false;
    // The 0x40 in the frame byte is the drop-frame flag, not part of the number, so the call has
    // to report drop as true and give the frame position for the cases below.
    ASSERT_TRUE(OmekIo::TcToFrame(&dropStart, &drop, 0x10000040, 29.97)); // 10:00:00;00
    ASSERT_TRUE(drop);
    // Drop-frame counting skips numbers 00 and 01 at most minute changes, so 1800 frames after
    // 10:00:00 the text is 10:01:00:02. At 25, 900001 frames are 36000 seconds and one frame. At
    // 50, frame 51 is the second of a pair, and pairs share a number, so it shows as frame 00. A
    // position of -1 prints as all F.
    const struct {
        std::int64_t frame;
        double rate;
        bool drop;
        const char* text;
    } cases[] = {
        {dropStart, 29.97, true, "10:00:00:00"},
        {dropStart + 1800, 29.97, true, "10:01:00:02"},
        {900001, 25.0, false, "10:00:00:01"},
        {51, 50.0, false, "00:00:01:00"}, // the pair bit is no digit
        {-1, 25.0, false, "FF:FF:FF:FF"},
    };
    for (const auto& c : cases) {
        // Eleven characters and the closing zero fill the buffer exactly.
        char text[12] = {};
        EXPECT_TRUE(OmekFreeMxfWriterAs11::PositionToTcString(text, sizeof text, c.frame, c.rate, c.drop));
        EXPECT_STREQ(text, c.text) << c.frame;
    }
    QemLog::Capture log;
    // One byte too few for the closing zero: the call has to fail and log it, not cut the text
    // short.
    char shorter[11];
    EXPECT_FALSE(OmekFreeMxfWriterAs11::PositionToTcString(shorter, sizeof shorter, 0, 25.0, false));
    EXPECT_TRUE(log.HasPart("QemCore::BasicTimeCode::TcToString() failed"));
}

TEST_F(As11Writer, SideFileNameReplacesTheExtensionOfTheFileName)
{
    // Only what follows the last dot of the file name is replaced, whatever its length. A dot in a
    // folder name does not count, so /media/take.2/clip has no extension and gets .xml added.
    const struct {
        const char* mxf;
        const char* xml;
    } cases[] = {
        {"/media/clip.mxf", "/media/clip.xml"},
        {"/media/clip.mxfhd", "/media/clip.xml"},
        {"/media/clip.a", "/media/clip.xml"},
        {"/media/take.2/clip", "/media/take.2/clip.xml"},
        {"/media/a.b/clip.v1.mxf", "/media/a.b/clip.v1.xml"},
        {"clip", "clip.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmekFreeMxfWriterAs11::XmlSideFileName(c.mxf), c.xml) << c.mxf;
}

namespace {

// Chosen to reach the special paths: & and < need escaping in XML but not in the MXF file,
// TextlessElementExist has another name in the MXF file, and Custom belongs to no framework. The
// languages not listed here are filled in by the writer.
const Pairs kProgramme = {{"SeriesTitle", "Evening & News <live>"},
                          {"ProgrammeTitle", "Part one"},
                          {"ProductionNumber", "ABC/123"},
                          {"AudioTrackLayout", "EBU R 48 4a"},
                          {"PrimaryAudioLanguage", "eng"},
                          {"ClosedCaptionsPresent", "1"},
                          {"ContactEmail", "desk@example.org"},
                          {"TextlessElementExist", "0"},
                          {"Custom", "x"}};
// The markers join without holes. Normalised they are a gap at 10 of 25 frames, a part at 35 of
// 100, a gap at 135 of 25 and a part at 160 of 50: two parts and 150 frames, or six seconds at 25.
const std::vector<Marker> kMarkers = {
    {"LineUpStart", 10, 15}, {"IdentClock", 25, 10}, {"Prg", 35, 100}, {"NonPrg", 135, 25}, {"Prg", 160, 50}};

} // namespace

// The first frame has no timecode: the side file's timecodes count from
// the first frame that has one (10:00:00:01).
// The side file is written through the I/O layer: a write the disk refuses
// fails it, logged with the file's name.
TEST_F(As11Writer, ARefusedWriteFailsTheSideFile)
{
    const std::string path = dir.File("refused.mxf");
    const std::string xml = OmekFreeMxfWriterAs11::XmlSideFileName(path);
    ASSERT_TRUE(qemtest::WriteFile(xml, ""));
    // Tied to the side file's own name, so the writing of the MXF file goes on undisturbed. It
    // must stay alive through RecordImx, because the side file is written when the writer is
    // destroyed in there.
    qemtest::TransferFault fault(xml, 10, true);
    QemLog::Capture log;
    // "XmlFile" is part of the names of both methods that report the failure, so RecordImx lets
    // these expected lines pass and still reports others.
    ASSERT_NO_FATAL_FAILURE(RecordImx(path, "as11xml=withchecksum," + PropertyOption(kProgramme), kMarkers,
                                      {-1, 0x10000001, 0x10000002}, "XmlFile"));
    EXPECT_TRUE(log.HasPart("::WriteToXmlFile - new LocalFileFormatTarget( file_name.c_str() ) failed (" + xml +
                            ": pwrite() failed on " + xml + ": Input/output error)"));
    // One refused write and no more: the writer gives up at the first failure and does not try
    // again.
    EXPECT_EQ(fault.Failed(), 1);
}

// Compares the side file as a whole, so order, indentation, escaping and left-out items are all
// fixed by this test. A change to the layout has to be made here as well.
TEST_F(As11Writer, SideFileCarriesTheMetadataAndTheSha1OfTheFinishedFile)
{
    const std::string path = dir.File("as11.mxf");
    QemLog::Capture log;
    ASSERT_NO_FATAL_FAILURE(
        RecordImx(path, "as11xml=withchecksum," + PropertyOption(kProgramme), kMarkers, {-1, 0x10000001, 0x10000002}));
    // A key neither AS-11 framework knows stays out of the MXF file (and,
    // not being in the layout, out of the side file).
    EXPECT_TRUE(log.HasPart("OmekFreeMxfWriterAs11Imp::FillDescriptiveMetadataInMxf - "
                            "!pMxfFile->AddDmElement( key, content ) (Custom)"));
    // Worked out by a separate tool after the writer is gone. It can match the value in the side
    // file only if the writer hashed the file in its final state, after the last byte was changed.
    const std::string sha1 = Shell("sha1sum '" + path + "' | cut -c1-40");
    // Forty hex digits and the line end that the shell command prints; the text below takes the
    // first forty.
    ASSERT_EQ(sha1.size(), 41u) << sha1;
    // Positions are added to 10:00:00:01, the first timecode seen, even though it belongs to the
    // second frame. Line-up at 10 gives 10:00:00:11, the clock at 25 gives 26 frames or
    // 10:00:01:01, and the parts at 35 and 160 give 10:00:01:11 and 10:00:06:11. Durations are not
    // shifted: 100 frames are four seconds. Items without a value have no element.
    const std::string expected = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<Programme xmlns="http://www.digitalproductionpartnership.co.uk/ns/as11/2012">

  <Editorial>
    <SeriesTitle>Evening &amp; News &lt;live&gt;</SeriesTitle>
    <ProgrammeTitle>Part one</ProgrammeTitle>
    <ProductionNumber>ABC/123</ProductionNumber>
  </Editorial>

  <Technical>
    <ShimName>UK DPP SD</ShimName>
    <ShimVersion>257</ShimVersion>
    <Video>
      <VideoBitRate>50</VideoBitRate>
      <VideoCodec>D-10</VideoCodec>
      <VideoCodecParameters>MPEG-2 4:2:2 P@ML</VideoCodecParameters>
      <PictureFormat>576i50 4:3</PictureFormat>
      <AFD>9</AFD>
      <PictureRatio>4:3</PictureRatio>
    </Video>
    <Audio>
      <AudioSamplingFrequency>48</AudioSamplingFrequency>
      <AudioBitDepth>24</AudioBitDepth>
      <AudioCodecParameters>AES3</AudioCodecParameters>
      <AudioTrackLayout>EBU R 48 4a</AudioTrackLayout>
      <PrimaryAudioLanguage>eng</PrimaryAudioLanguage>
      <SecondaryAudioLanguage>zxx</SecondaryAudioLanguage>
      <TertiaryAudioLanguage>zxx</TertiaryAudioLanguage>
    </Audio>
    <Timecodes>
      <LineUpStart>10:00:00:11</LineUpStart>
      <IdentClockStart>10:00:01:01</IdentClockStart>
      <Parts>
        <Part>
          <PartNumber>1</PartNumber>
          <PartTotal>2</PartTotal>
          <PartSOM>10:00:01:11</PartSOM>
          <PartDuration>00:00:04:00</PartDuration>
        </Part>
        <Part>
          <PartNumber>2</PartNumber>
          <PartTotal>2</PartTotal>
          <PartSOM>10:00:06:11</PartSOM>
          <PartDuration>00:00:02:00</PartDuration>
        </Part>
      </Parts>
      <TotalNumberOfParts>2</TotalNumberOfParts>
      <TotalProgrammeDuration>00:00:06:00</TotalProgrammeDuration>
    </Timecodes>
    <AccessServices>
      <ClosedCaptionsPresent>1</ClosedCaptionsPresent>
      <ClosedCaptionsLanguage>zxx</ClosedCaptionsLanguage>
      <OpenCaptionsLanguage>zxx</OpenCaptionsLanguage>
    </AccessServices>
    <Additional>
      <TextlessElementExist>0</TextlessElementExist>
      <ProgrammeTextLanguage>zxx</ProgrammeTextLanguage>
      <AssociatedMediaFilename>as11.mxf</AssociatedMediaFilename>
      <MediaChecksumType>SHA-1</MediaChecksumType>
      <MediaChecksumValue>)" + sha1.substr(0, 40) + R"(</MediaChecksumValue>
    </Additional>
    <ContactInformation>
      <ContactEmail>desk@example.org</ContactEmail>
    </ContactInformation>
  </Technical>

</Programme>
)";
    EXPECT_EQ(ReadFile(dir.File("as11.xml")), expected);
}

// The side file depends on the exact option value: "yes" or no option at all gives none.
TEST_F(As11Writer, SideFileOnlyWhenAskedForAndWithoutMarkersOnePlainSegment)
{
    const struct {
        const char* as11xml;
        bool sideFile;
    } cases[] = {{"as11xml=withoutchecksum", true}, {"as11xml=yes", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.as11xml);
        // A new folder for every case. All three use the same file name, so a side file left by
        // the first case would make the next two fail.
        qemtest::TempDir folder;
        const std::string path = folder.File("take.1.mxf");
        QemLog::Capture log;
        ASSERT_NO_FATAL_FAILURE(RecordImx(path, std::string(c.as11xml) + "," + PropertyOption({{"ProgrammeTitle", "t"}}),
                                          {}, {0x10000000}));
        // No marker: no segment reaches the file.
        EXPECT_FALSE(log.HasPart("Unknown marker type"));
        // Just the last extension goes, so take.1.mxf leads to take.1.xml.
        EXPECT_EQ(Exists(folder.File("take.1.xml")), c.sideFile);
        if (!c.sideFile)
            continue;
        const std::string xml = ReadFile(folder.File("take.1.xml"));
        // With no markers both positions are 0 and show the first frame's timecode. Parts is still
        // written, as an empty element, and the totals are zero.
        for (const char* part : {"<AssociatedMediaFilename>take.1.mxf</AssociatedMediaFilename>",
                                 "<LineUpStart>10:00:00:00</LineUpStart>", "<IdentClockStart>10:00:00:00</IdentClockStart>",
                                 "<Parts/>", "<TotalNumberOfParts>0</TotalNumberOfParts>",
                                 "<TotalProgrammeDuration>00:00:00:00</TotalProgrammeDuration>"})
            EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
        // The common start of both checksum elements, so neither the type nor the value may
        // appear.
        EXPECT_EQ(xml.find("MediaChecksum"), std::string::npos) << xml;
    }
}

// The side file and the readers of XML documents share the process's XML
// library: side files written while documents are parsed on another thread
// (both starting at once, so that the library is first set up while the
// other uses it) leave both working.
TEST_F(As11Writer, SideFilesWhileDocumentsAreParsedOnAnotherThread)
{
    bool created = false;
    std::unique_ptr<OmekFreeMxfWriterAs11> w =
        Broker("x=720,y=576,pixel=122,fps=25,channels=4,bits=24,count=1," + PropertyOption({{"ProgrammeTitle", "t"}}),
               &created);
    ASSERT_TRUE(created);
    // No frame is recorded here. Filling the container and setting the flag by hand puts the
    // writer in the state in which the side file can be written directly, as often as the test
    // likes.
    ASSERT_TRUE(w->FillDescriptiveMetadataContainer());
    w->mMetadataInitialized = true;
    constexpr int kDocuments = 400;
    constexpr int kSideFiles = 40;
    std::atomic<int> started{0};
    std::atomic<int> parsed{0};
    // Each thread reports in and then spins until both have, so that neither gets far before the
    // other runs. Exactly two threads must call it: with one, the loop would not end.
    auto startTogether = [&started] {
        started.fetch_add(1);
        while (started.load() < 2)
            std::this_thread::yield();
    };
    // The lambda works on locals by reference, so the thread has to be joined before they go out
    // of scope.
    std::thread reader([&] {
        startTogether();
        for (int i = 0; i < kDocuments; ++i) {
            Kumu::XMLElement root("r");
            // Counts a document only if it parses and its body element is found, so a damaged
            // result shows up as well as a failed parse.
            if (root.ParseString("<tt><head/><body><div font=\"f\"/></body></tt>") && root.GetChildWithName("body"))
                parsed.fetch_add(1);
        }
    });
    // Must come after the thread is started; called before it, this thread would wait for a
    // partner that does not exist yet.
    startTogether();
    int written = 0;
    // Every round writes the same file anew; the last one is read at the end.
    for (int i = 0; i < kSideFiles; ++i)
        written += w->WriteDescriptiveMetadataXmlFile() ? 1 : 0;
    // Joined ahead of all checks: parsed is final only now, and leaving the test with a thread
    // still joinable would end the process.
    reader.join();
    EXPECT_EQ(written, kSideFiles);
    EXPECT_EQ(parsed.load(), kDocuments);
    EXPECT_NE(ReadFile(dir.File("clip.xml")).find("<ProgrammeTitle>t</ProgrammeTitle>"), std::string::npos);
}

// Reads one recording with three independent readers, so a mistake that our writer and reader
// share would still be noticed.
TEST_F(As11Writer, As11FileIsReadBackByFfprobeMediainfoAndOurReader)
{
    const std::string path = dir.File("as11.mxf");
    ASSERT_NO_FATAL_FAILURE(RecordImx(path, PropertyOption(kProgramme), kMarkers, {0x10000000, 0x10000001, 0x10000002}));
    // RecordImx got no as11xml option this time, so there must be no side file.
    EXPECT_FALSE(Exists(dir.File("as11.xml")));
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,"
              "r_frame_rate,nb_read_packets,channels:format_tags=timecode -of compact '" +
              path + "' 2>&1");
    // D-10 stores 608 lines, 32 more than the 576 picture lines given to the writer.
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|width=720|height=608|r_frame_rate=25/1"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("nb_read_packets=3"), std::string::npos) << probe;
    // All four channels sit in a single sound track, unlike the AVC-Intra file, which has one
    // track per channel.
    EXPECT_NE(probe.find("codec_name=pcm_s24le|codec_type=audio|channels=4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;

    // mediainfo finds the three AS-11 tracks with their items.
    const std::string info = Shell("mediainfo '" + path + "' 2>&1");
    // The first frame carries 10:00:00:00, so the marker positions 10 and 25 show as 10:00:00:10
    // and 10:00:01:00. The title appears with a plain & and <, as nothing is escaped in the MXF
    // file.
    for (const char* line : {"AS-11 Core", "AS-11 UKDPP", "AS-11 Segmentation", "Programme Title",
                             "Evening & News <live>", "Production Number", "ABC/123", "Shim Name", "UK DPP SD",
                             "Line Up Start", "10:00:00:10", "Ident Clock Start", "10:00:01:00", "Total Number Of Parts",
                             "Total Programme Duration", "00:00:06:00"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    // Includes values that no option gave, such as the shim name and the zxx language, and the
    // textless flag under the name the MXF file uses for it.
    const struct {
        const char* key;
        const char* value;
    } properties[] = {{"SeriesTitle", "Evening & News <live>"},
                      {"ProgrammeTitle", "Part one"},
                      {"ProductionNumber", "ABC/123"},
                      {"PrimaryAudioLanguage", "eng"},
                      {"ClosedCaptionsLanguage", "zxx"},
                      {"ShimName", "UK DPP SD"},
                      {"ShimVersion", "257"},
                      {"LineUpStart", "10:00:00:10"},
                      {"IdentClockStart", "10:00:01:00"},
                      {"TotalNumberOfParts", "2"},
                      {"TotalProgrammeDuration", "00:00:06:00"},
                      {"TextlessElementsExist", "0"}};
    for (const auto& p : properties) {
        std::string value;
        EXPECT_TRUE(clip->GetProperty(p.key, value)) << p.key;
        EXPECT_EQ(value, p.value) << p.key;
    }
    // The segments as the file's timeline holds them.
    std::string reopen;
    // The segments come back as one option text. Each entry holds commas and equals signs of its
    // own, so it has to be taken apart with the trigraph-aware function.
    ASSERT_TRUE(clip->AppendReopenOptions("segmentation=1", reopen));
    std::vector<std::string> segments;
    ASSERT_TRUE(OmekGetOptionValueTri("segmentation", segments, reopen.c_str()));
    // The timeline counts from 0 while the first marker stood at frame 10, so all starts move down
    // by ten: 35 becomes 25, 135 becomes 125 and 160 becomes 150. Lengths stay as they were.
    EXPECT_EQ(segments, (std::vector<std::string>{"start=0,count=25,type=Gap", "start=25,count=100,type=Programme",
                                                  "start=125,count=25,type=Gap", "start=150,count=50,type=Programme"}));

    // Every stored frame equals the packet ffmpeg reads.
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    // Fatal, since the loop below indexes three checksums.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
    // With this set, Frame gives the coded bytes as stored. Decoded pictures could not match
    // checksums taken over packets.
    clip->mVideo.mBypassCodec = true;
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> f = Frame(*clip, k);
        ASSERT_FALSE(f.empty()) << k;
        EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
    }
}

// A D-10 recording of a 16:9 clip says 16:9 in its AS-11 items, its picture
// descriptor and its stream, as ffprobe and mediainfo read them.
TEST_F(As11Writer, SixteenByNineD10SaysItsShapeEverywhere)
{
    const std::string path = dir.File("wide.mxf");
    // The pixel shape 64:45 makes the 720x576 picture 16:9, as in the table of
    // VideoValuesFollowPixelTypeRasterAndRate.
    ASSERT_NO_FATAL_FAILURE(RecordImx(path, "aspectx=64,aspecty=45," + PropertyOption(kProgramme), kMarkers,
                                      {0x10000000, 0x10000001, 0x10000002}));
    const std::string probe = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio "
                                    "-of default=nw=1:nk=1 '" + path + "' 2>&1");
    // Cut at the first line end, because the command may print more lines, and the error output is
    // mixed in.
    EXPECT_EQ(probe.substr(0, probe.find('\n')), "16:9");
    const std::string info = Shell("mediainfo '" + path + "' 2>&1");
    const std::size_t ratio = info.find("Picture Ratio");
    ASSERT_NE(ratio, std::string::npos) << info;
    // The search is held to the rest of this one line; elsewhere in the output a 16:9 could belong
    // to another item.
    EXPECT_NE(info.substr(ratio, info.find('\n', ratio) - ratio).find(": 16:9"), std::string::npos) << info;
    const std::size_t display = info.find("Display aspect ratio");
    ASSERT_NE(display, std::string::npos) << info;
    EXPECT_NE(info.substr(display, info.find('\n', display) - display).find(": 16:9"), std::string::npos) << info;
}

// Other programs choose and query the writer by these texts, so they are compared in full, down to
// the line end of each capability.
TEST_F(As11Writer, FormatFactsAndRegistryName)
{
    OmekFreeMxfWriterAs11 w;
    EXPECT_STREQ(w.GetTypeKey(), "OP1AAS11FREEMXF");
    EXPECT_STREQ(OmekFreeMxfWriterAs11Imp().GetTypeKey(), "OP1AAS11FREEMXFIMP");
    // Both queries hand out a pointer and a length through the same two variables, so each list is
    // copied into a vector before the next call.
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(w.SupportedPixelTypes(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{122, 143}));
    ASSERT_TRUE(w.SupportedAudioBits(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{16, 24}));
    const char* line = nullptr;
    ASSERT_TRUE(w.GetCapability(0, &line));
    EXPECT_STREQ(line, "cap pixel=122,x=720,y=576,fps=25.0,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xa,audio32=0x0\n");
    ASSERT_TRUE(w.GetCapability(3, &line));
    EXPECT_STREQ(line, "cap pixel=143,x=1920,y=1080,fps=29.97,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,"
                       "audio24=0xaaaa,audio32=0x0\n");
    ASSERT_TRUE(w.GetCapability(7, &line));
    EXPECT_STREQ(line, "cap pixel=143,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,"
                       "audio24=0xaaaa,audio32=0x0\n");
    // Entries run from 0 to 7. Past the end the call returns false and also resets the pointer,
    // which until then still held the text of entry 7.
    EXPECT_FALSE(w.GetCapability(8, &line));
    EXPECT_EQ(line, nullptr);

    ASSERT_TRUE(OmekFormatRegistry::Register(OmekFreeMxfWriterAs11Format()));
    // The name is given in small letters and still finds the type key in capitals.
    std::unique_ptr<OmekIo> clip(OmekIo::New("op1aas11freemxf"));
    // Taken out of the registry before the assertion, so that a failure here does not leave the
    // format registered for later tests.
    OmekFormatRegistry::Unregister(OmekFreeMxfWriterAs11Format());
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip->GetTypeKey(), "OP1AAS11FREEMXF");
}

namespace {

// Frame k of a v210 1080 picture: a flat grey that rises with k.
std::vector<std::uint32_t> V210Frame(int k)
{
    // v210 packs six pixels into 16 bytes, so a row of 1920 takes 1920 / 6 * 16 = 5120 bytes, or
    // 1280 words.
    std::vector<std::uint32_t> frame(5120 / 4 * 1080);
    // 10-bit luma of 300 for frame 0 and 400 for frame 1. It must stay below 1024, so k may be 7
    // at most, or the value would spill into the neighbouring sample.
    const std::uint32_t luma = 300u + 100u * static_cast<std::uint32_t>(k);
    // Each word holds three 10-bit samples. Even words carry chroma, luma, chroma and odd ones
    // luma, chroma, luma, so two patterns are enough for a flat grey with the chroma at 512.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = i % 2 ? (luma | (512u << 10) | (luma << 20)) : (512u | (luma << 10) | (512u << 20));
    return frame;
}

} // namespace

// The HD counterpart of the D-10 tests: codec, sound layout, shim and side file values all differ
// from those that RecordImx produces.
TEST_F(As11Writer, AvcIntraFileCarriesHdMetadataAndSoundPerChannel)
{
    QemLog::Capture log;
    const std::string path = dir.File("hd.mxf");
    {
        // The block ends the writer's life, which completes the MXF and side files before anything
        // below reads them.
        std::unique_ptr<OmekFreeMxfWriterAs11> w(new OmekFreeMxfWriterAs11());
        ASSERT_TRUE(w->CreateSequence(path.c_str(), ("x=1920,y=1080,pixel=143,fps=25,fields=2,channels=2,bits=24,"
                                                     "count=2,as11xml=withoutchecksum," +
                                                     PropertyOption({{"ProgrammeTitle", "HD"}}))
                                                        .c_str()));
        ASSERT_NO_FATAL_FAILURE(AddMarkers(*w, {{"Prg", 0, 2}}));
        std::vector<int> audio(1920 * 2);
        for (int k = 0; k < 2; ++k) {
            std::vector<std::uint32_t> frame = V210Frame(k);
            // 5120 * 1080 = 5,529,600 bytes for a picture.
            const int bytes = static_cast<int>(frame.size() * 4);
            w->mTimeCode = 0x10000000 + k;
            ASSERT_TRUE(w->PutFrame(reinterpret_cast<const char*>(frame.data()), bytes, 0, bytes)) << k;
            ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
    }
    // The same filter as in RecordImx, placed behind the block so that errors from the destructor
    // are included.
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if ((line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos) &&
            line.find("AddDmElement") == std::string::npos)
            ADD_FAILURE() << line;
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
              "nb_read_packets,channels:format_tags=timecode -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264|profile=High 4:2:2 Intra|codec_type=video|width=1920|height=1080"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("nb_read_packets=2"), std::string::npos) << probe;
    // One sound track per channel.
    std::size_t tracks = 0;
    // Starts one character past each hit, so a hit is not found twice; the stream lines of the
    // output are counted this way.
    for (std::size_t at = probe.find("codec_name=pcm_s24le"); at != std::string::npos;
         at = probe.find("codec_name=pcm_s24le", at + 1))
        ++tracks;
    EXPECT_EQ(tracks, 2u) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    const std::string info = Shell("mediainfo '" + path + "' 2>&1");
    for (const char* part : {"UK DPP HD", "16:9", "Programme Title", "HD", "AS-11 Segmentation"})
        EXPECT_NE(info.find(part), std::string::npos) << part << "\n" << info;
    const std::string xml = ReadFile(dir.File("hd.xml"));
    // Sound is plain PCM here where D-10 has AES3, and the single marker of two frames gives a
    // part of 00:00:00:02.
    for (const char* part : {"<VideoCodec>AVC-Intra 100</VideoCodec>", "<PictureFormat>1080i50 16:9</PictureFormat>",
                             "<AFD>10</AFD>", "<AudioCodecParameters>PCM</AudioCodecParameters>",
                             "<ShimName>UK DPP HD</ShimName>", "<PartDuration>00:00:00:02</PartDuration>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->GetPixel(), 143);
    std::string title;
    EXPECT_TRUE(clip->GetProperty("ProgrammeTitle", title));
    EXPECT_EQ(title, "HD");
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    ASSERT_EQ(packets.size(), 2u);
    // The stored bytes are compared with the packets, so no decoder takes part in the result.
    clip->mVideo.mBypassCodec = true;
    for (int k = 0; k < 2; ++k) {
        std::vector<std::uint8_t> f = Frame(*clip, k);
        ASSERT_FALSE(f.empty()) << k;
        EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
    }
}

// The side file comes after the MXF file is finished, so a failure there must cost nothing but the
// side file.
TEST_F(As11Writer, AFailedSideFileLeavesTheMxfFileWhole)
{
    const std::string path = dir.File("blocked.mxf");
    // A folder takes the side file's name.
    ASSERT_EQ(Shell("mkdir '" + dir.File("blocked.xml") + "' && echo ok"), "ok\n");
    QemLog::Capture log;
    ASSERT_NO_FATAL_FAILURE(RecordImx(path, "as11xml=withchecksum," + PropertyOption({{"ProgrammeTitle", "t"}}), {},
                                      {0x10000000, 0x10000001}, "XmlFile"));
    // A destructor cannot return a result, so this log line is the sign that the side file is
    // missing.
    EXPECT_TRUE(log.HasPart("OmekFreeMxfWriterAs11::~OmekFreeMxfWriterAs11 - WriteDescriptiveMetadataXmlFile() failed"));
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 2);
    std::string title;
    EXPECT_TRUE(clip->GetProperty("ProgrammeTitle", title));
    EXPECT_EQ(title, "t");
}

// ExportHeader is the inner writer's: an empty header with success, before
// the first frame (without creating the file) and after it.
TEST_F(As11Writer, ExportHeaderIsTheInnerWritersEmptyHeader)
{
    bool ok = false;
    auto w = Broker("x=720,y=576,pixel=122,fps=25,channels=2,bits=16", &ok, "export.mxf");
    ASSERT_TRUE(ok);
    char header[64];
    // Starts at -1 so that a 0 afterwards must have been written by the call.
    int filled = -1;
    EXPECT_TRUE(w->ExportHeader(header, sizeof header, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_FALSE(Exists(dir.File("export.mxf")));
    std::vector<char> frame = UyvyFrame(0);
    // From here on the inner writer has a picture, so the second export runs in the other state.
    ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    filled = -1;
    // Begins after the frame was put, so it holds nothing but what the second export logs.
    QemLog::Capture log;
    EXPECT_TRUE(w->ExportHeader(header, sizeof header, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_TRUE(log.OmekTexts(OmekLogError).empty());
}

// Coded D-10 frames handed to the broker go into the file as they are: the
// broker's member writer takes them coded, as the broker was told, and
// codes nothing again. Each D-10 frame of 50 Mbit/s fills 250,000 bytes,
// the coded picture and zeros behind it.
TEST_F(As11Writer, CodedFramesThroughTheBrokerAreStoredAsGiven)
{
    // -g 1 makes every picture an intra picture with its own sequence header, and 00 00 01 B3 is
    // the code that starts one, so the stream can be split there. The length 4 is given because
    // the text begins with zero bytes. At 30 Mbit/s a frame averages 30,000,000 / 8 / 25 = 150,000
    // bytes, well under the limit checked below.
    const std::vector<std::string> coded = qemtest::FfmpegFrames(
        dir.Path(), 3, "testsrc=size=720x576:rate=25",
        "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -maxrate 50M -bufsize 2000000 -f mpeg2video",
        std::string("\x00\x00\x01\xB3", 4));
    ASSERT_EQ(coded.size(), 3u) << "ffmpeg made no essence";
    QemLog::Capture log;
    bool ok = false;
    auto w = Broker("x=720,y=576,pixel=122,fps=25,channels=4,bits=24,count=3", &ok, "coded.mxf");
    ASSERT_TRUE(ok);
    // Set on the broker before the first frame, as the inner writer comes into being with that
    // frame and has to know by then that the data is already coded.
    w->mVideo.mBypassCodec = true;
    std::vector<int> sound(1920 * 4, 0);
    for (int k = 0; k < 3; ++k) {
        w->mTimeCode = 0x10000000 + k;
        const std::string& f = coded[static_cast<std::size_t>(k)];
        ASSERT_TRUE(w->PutFrame(f.data(), static_cast<int>(f.size()), 0, static_cast<int>(f.size()))) << k;
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 4, 0, sound.data(), static_cast<int>(sound.size() * 4))) << k;
    }
    // Called explicitly so that a failure to finish the file is seen here; the destructor could
    // only log it.
    ASSERT_TRUE(w->EndWriting()) << ::testing::PrintToString(log.OmekTexts(OmekLogError));
    w.reset();
    std::vector<std::string> stored;
    std::vector<unsigned> given;
    for (const std::string& f : coded) {
        // Guards the subtraction below, which is unsigned and would wrap for a longer frame.
        // 50,000,000 / 8 / 25 gives the 250,000 bytes.
        ASSERT_LT(f.size(), 250000u);
        stored.push_back(f + std::string(250000 - f.size(), '\0'));
        given.push_back(Adler32(reinterpret_cast<const std::uint8_t*>(stored.back().data()), stored.back().size()));
    }
    const std::string path = dir.File("coded.mxf");
    // Compares number, order and content of the packets in one step.
    EXPECT_EQ(FfmpegVideoPackets(path), given);
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
    clip->mVideo.mBypassCodec = true;
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::uint8_t> f = Frame(*clip, k);
        const std::string& expected = stored[static_cast<std::size_t>(k)];
        // Compares digests, so a failure prints two short texts and not a quarter of a megabyte
        // each.
        EXPECT_EQ(qemtest::Digest(std::string(f.begin(), f.end())), qemtest::Digest(expected)) << k;
    }
}
