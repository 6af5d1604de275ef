// The AS-02 and IMF essence writers: their format facts, the file OpenFile
// builds for picture, sound and empty clips (start timecode from the audio
// time reference, sound rates, pixel types, asset identifier, the IMF
// settings), the IMF coding labels chosen by the code stream's Rsiz, and
// recorded JPEG 2000 and sound files read back by ffprobe, mediainfo and
// our reader.
#include "MdObjectText.h"
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "omek/io/OmekPropertyContainer.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekMxfEssenceJ2k.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/MxfLabels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace mxfclip;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Looks for text as a part of any error-level line, so callers can give just the fixed piece of a
// message. Lines of other levels are not searched.
bool Logged(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Error lines of the recording.
std::vector<std::string> RecordingErrors(QemLog::Capture& log)
{
    return log.OmekTexts(OmekLogError);
}

// Creates a writer and its sequence, or returns null. Errors logged by a failed CreateSequence
// become test failures here. Errors logged by a successful one are not reported, and a failure
// without a log line adds nothing, so callers must still check the pointer.
template <class W> std::unique_ptr<W> Writer(const std::string& path, const std::string& options)
{
    QemLog::Capture log;
    std::unique_ptr<W> w(new W());
    // A recording of sound only: the clip has sound and picture until the
    // option "audio" makes it audio-only.
    if (options.find("audio=1") != std::string::npos)
        w->mHasAudio = true;
    if (!w->CreateSequence(path.c_str(), options.c_str())) {
        for (const std::string& line : log.OmekTexts(OmekLogError))
            ADD_FAILURE() << line;
        return nullptr;
    }
    return w;
}

// Returns an empty vector when the file cannot be opened, the same as for an empty file. Callers
// notice this through their own size or content checks.
Bytes ReadFile(const std::string& path)
{
    Bytes out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

// The 16 bytes of a label written "06.0e.2b...".
Bytes LabelBytes(const std::string& text)
{
    Bytes out;
    // Steps over two digits and a dot at a time. A full label has 47 characters, so the last pair
    // starts at 45 and gives the 16th byte.
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Searches at any byte offset without parsing the file's structure, so it shows that a label
// occurs somewhere, not in which set or property.
bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

using mxfclip::Hex;

// A JPEG 2000 main header of a 10-bit 4:2:2 picture with the given Rsiz,
// ending at the start of data.
Bytes CodeStreamHeader(unsigned rsiz, unsigned width, unsigned height)
{
    // The start of code stream marker followed by the SIZ marker, both big-endian like the fields
    // after them.
    Bytes out = {0xFF, 0x4F, 0xFF, 0x51};
    auto be16 = [&out](unsigned v) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    auto be32 = [&be16](unsigned v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    };
    // The segment length counts itself but not the marker: 2 + 2 for Rsiz + 8 * 4 for the sizes +
    // 2 for the component count + 3 * 3 = 47.
    be16(38 + 3 * 3);
    be16(rsiz);
    // Picture size and offset, then tile size and offset. The tile is as large as the picture, so
    // there is a single tile.
    for (unsigned v : {width, height, 0u, 0u, width, height, 0u, 0u})
        be32(v);
    be16(3);
    // Each component has its depth minus one, then its horizontal and vertical spacing. 0x09 is 10
    // bits unsigned, and a spacing of 2, 1 halves the two colour components horizontally, which
    // makes 4:2:2.
    out.insert(out.end(), {0x09, 1, 1, 0x09, 2, 1, 0x09, 2, 1});
    out.insert(out.end(), {0xFF, 0x93});
    return out;
}

// ffmpeg's 4:2:2 code streams of a moving test picture.
std::vector<Bytes> FfmpegCodeStreams(qemtest::TempDir& dir, int count)
{
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25 -frames:v " + std::to_string(count) +
          " -pix_fmt yuv422p -c:v jpeg2000 -format j2k -f image2 '" + dir.File("cs%d.j2c") + "' 2>&1");
    std::vector<Bytes> out;
    // The image sequence is numbered from 1. If ffmpeg fails, ReadFile gives empty entries, so the
    // result still has count elements and the caller has to check their sizes.
    for (int k = 1; k <= count; ++k)
        out.push_back(ReadFile(dir.File("cs" + std::to_string(k) + ".j2c")));
    return out;
}

// Writes key="list", with a trailing comma, so that several of these and the plain options can be
// joined without further separators.
std::string LabelOption(const char* key, const std::vector<std::string>& properties)
{
    std::string list;
    OmekPropertyContainer::ListToString(list, properties);
    return std::string(key) + "=\"" + list + "\",";
}

// Registers both writer formats for the length of each test. OmekIo::New needs them to find a
// writer by its key; tests that construct a writer class directly do not go through that lookup.
class As02Writer : public FreeMxfClipTest {
protected:
    As02Writer()
    {
        OmekFormatRegistry::Register(OmekFreeMxfWriterAs02EssenceFormat());
        OmekFormatRegistry::Register(OmekFreeMxfWriterImfEssenceFormat());
    }
    ~As02Writer() override
    {
        // Undone in the reverse order of registration.
        OmekFormatRegistry::Unregister(OmekFreeMxfWriterImfEssenceFormat());
        OmekFormatRegistry::Unregister(OmekFreeMxfWriterAs02EssenceFormat());
    }
    qemtest::TempDir dir;
};

// Size and rate must match the pictures FfmpegCodeStreams makes and the values expected from
// ffprobe and mediainfo. With channels=0 the file gets no sound track.
constexpr const char* kJ2k = "x=640,y=360,pixel=164,fps=25,fields=1,channels=0";

} // namespace

TEST_F(As02Writer, FormatFacts)
{
    OmekFreeMxfWriterAs02Essence as02;
    OmekFreeMxfWriterImfEssence imf;
    EXPECT_STREQ(as02.GetTypeKey(), "OP1AAS02FREEMXF");
    EXPECT_STREQ(imf.GetTypeKey(), "OP1AIMFFREEMXF");
    // Both writers must answer alike, so one loop serves them. The cast gives the two list entries
    // the same pointer type, which the braced list needs.
    for (OmekFreeMxfWriterAs02Essence* w : {&as02, static_cast<OmekFreeMxfWriterAs02Essence*>(&imf)}) {
        const int* list = nullptr;
        int count = 0;
        ASSERT_TRUE(w->SupportedPixelTypes(&list, &count));
        // Compares the order as well as the values of the list.
        EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{44, 59, 45, 164, 165, 47, 205}));
        ASSERT_TRUE(w->SupportedAudioBits(&list, &count));
        EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{16, 24}));
        EXPECT_FALSE(w->mPlanarAudio);
        EXPECT_FALSE(w->mIsLegacy);

        const char* line = nullptr;
        struct Case {
            unsigned index;
            const char* text;
        } cases[] = {
            {0, "cap pixel=44,x=720,y=576,fps=25.0,audio8=0x0,audio16=0xff,audio20=0x0,audio24=0xff,audio32=0x0\n"},
            {9, "cap pixel=44,x=1280,y=720,fps=60.0,audio8=0x0,audio16=0xff,audio20=0x0,audio24=0xff,audio32=0x0\n"},
            {10, "cap pixel=44,x=1920,y=1080,fps=23.976,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xff,"
                 "audio32=0x0\n"},
            {16, "cap pixel=59,x=720,y=486,fps=29.97,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xff,audio32=0x0\n"},
            {74, "cap pixel=165,x=1920,y=1080,fps=30.0,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xff,"
                 "audio32=0x0\n"},
        };
        for (const Case& c : cases) {
            ASSERT_TRUE(w->GetCapability(c.index, &line)) << c.index;
            EXPECT_STREQ(line, c.text) << c.index;
        }
        // Index 74 is the last entry, so there are 75. line still points to the text of the
        // previous call here, so the null check proves that a failing call clears it.
        EXPECT_FALSE(w->GetCapability(75, &line));
        EXPECT_EQ(line, nullptr);
    }
    // The lookup is given the key in lower case, while GetTypeKey returns it in upper case.
    std::unique_ptr<OmekIo> made(OmekIo::New("op1aas02freemxf"));
    EXPECT_NE(dynamic_cast<OmekFreeMxfWriterAs02Essence*>(made.get()), nullptr);
    // The IMF writer derives from the AS-02 writer, so the cast above would succeed for either.
    // This check tells them apart.
    EXPECT_EQ(dynamic_cast<OmekFreeMxfWriterImfEssence*>(made.get()), nullptr);
    made.reset(OmekIo::New("op1aimffreemxf"));
    EXPECT_NE(dynamic_cast<OmekFreeMxfWriterImfEssence*>(made.get()), nullptr);
}

// The file OpenFile builds: sound files take their start from the audio
// time reference at the frame rate and their rate from the sampling
// frequency; picture files take JPEG 2000 and IMX, nothing else.
TEST_F(As02Writer, OpenFileBuildsTheFileOfTheClip)
{
    // 96000 samples * 3600 s = 345600000. The same reference gives different start frames
    // depending on the rate.
    const std::string hour96k = "timereference=345600000,"; // one hour at 96 kHz
    struct Case {
        const char* name;
        std::string options;
        bool imf;
        bool opens;
        // Expected start in frames. One hour at 25 fps is 3600 * 25 = 90000; at 29.97 it is 3600 *
        // 30000 / 1001, cut to 107892. 48000 samples at 48 kHz are one second, so 25.
        int start;
        bool dropFrame;
        int soundRate;     // of a sound file, 0 for a picture file or none
        const char* video; // "j2k", "mpeg2" or ""
        bool audio;
        // Must be set for each case that does not open, because it is turned into a std::string
        // there. Cases that open leave it null and do not read it.
        const char* failure;
        // The digits of the word are hours, minutes, seconds and frames: 0x10000000 is
        // 10:00:00:00, or 36000 * 25 = 900000 frames. With a timecode present even the 44100 Hz
        // clip opens, though without one it is refused.
        int timeCode; // the clip's timecode word, -1 none
    } cases[] = {
        {"s96_25", "x=720,y=576,audio=1,fps=25,channels=2,bits=24,frequency=96000," + hour96k, false, true, 90000,
         false, 96000, "", true, nullptr, -1},
        {"s96_2997", "x=720,y=576,audio=1,fps=29.97,channels=2,bits=24,frequency=96000," + hour96k, false, true, 107892,
         true, 96000, "", true, nullptr, -1},
        {"s48_imf", "x=720,y=576,audio=1,fps=25,channels=4,bits=24,frequency=48000,timereference=48000", true, true, 25,
         false, 48000, "", true, nullptr, -1},
        {"s441", "x=720,y=576,audio=1,fps=25,channels=2,bits=16,frequency=44100", false, false, 0, false, 0, "", false,
         "OmekFreeMxfWriterAs02Essence::OpenFileHelper - Unsupported audio frequency", -1},
        {"s441tc", "x=720,y=576,audio=1,fps=25,channels=2,bits=16,frequency=44100", false, true, 900000, false, 0, "",
         true, nullptr, 0x10000000},
        {"empty", "x=720,y=576,audio=1,fps=25,channels=0", false, true, 0, false, 0, "", false, nullptr, -1},
        {"j2k", kJ2k, false, true, 90000, false, 0, "j2k", false, nullptr, 0x01000000},
        {"j2k_imf", kJ2k, true, true, 0, false, 0, "j2k", false, nullptr, -1},
        {"imx", "x=720,y=608,pixel=122,fps=25,fields=2,channels=0", false, true, 0, false, 0, "mpeg2", false, nullptr,
         -1},
        {"imx_imf", "x=720,y=608,pixel=122,fps=25,fields=2,channels=0", true, true, 0, false, 0, "mpeg2", false,
         nullptr, -1},
        {"dnxhd", "x=1920,y=1080,pixel=96,fps=25,fields=2,channels=0", false, false, 0, false, 0, "", false,
         "OmekFreeMxfWriterAs02Essence::OpenFile - pixel type not supported", -1},
        {"dnxhd_imf", "x=1920,y=1080,pixel=96,fps=25,fields=2,channels=0", true, false, 0, false, 0, "", false,
         "OmekFreeMxfWriterImfEssence::OpenFile - pixel type not supported", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture log;
        const std::string path = dir.File(std::string(c.name) + ".mxf");
        std::unique_ptr<OmekFreeMxfWriterAs02Essence> w =
            c.imf ? std::unique_ptr<OmekFreeMxfWriterAs02Essence>(Writer<OmekFreeMxfWriterImfEssence>(path, c.options))
                  : Writer<OmekFreeMxfWriterAs02Essence>(path, c.options);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->CreateHeader());
        // Set between CreateHeader and OpenFile, since the start timecode is compared as soon as
        // OpenFile returns.
        w->mTimeCode = c.timeCode;
        EXPECT_EQ(w->OpenFile(), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(Logged(log, c.failure));
            // The refusal is logged twice, by the helper that finds the frequency and by OpenFile,
            // which passes the failure on.
            if (std::string(c.name) == "s441") {
                EXPECT_TRUE(Logged(log, "OmekFreeMxfWriterAs02Essence::OpenFile - OpenFileHelper() failed"));
            }
            // Nothing kept, nothing on disk.
            EXPECT_EQ(w->mpMXFFile, nullptr);
            struct stat st;
            // stat failing means that no file was left at the path.
            EXPECT_NE(::stat(path.c_str(), &st), 0);
            // EndWriting is not called in this test, so the writer is marked as ended by hand
            // before it is destroyed.
            w->mEnded = true;
            continue;
        }
        // Both writers build the same file class. What separates them is its settings, checked
        // below.
        auto* file = dynamic_cast<QemMxf::MxfFileOp1aAs02*>(w->mpMXFFile.get());
        ASSERT_NE(file, nullptr);
        const QemMxf::MxfParameterSet& p = file->GetParameterSet();
        EXPECT_EQ(p.mStartTimecode, c.start);
        EXPECT_EQ(p.mDropFrame, c.dropFrame);
        // A zero means there is nothing to compare, as for picture files, the empty clip and the
        // 44100 Hz clip with a timecode.
        if (c.soundRate) {
            EXPECT_EQ(p.mSoundEditRate.Numerator, c.soundRate);
        }
        EXPECT_FALSE(p.mAncEnabled);
        EXPECT_TRUE(p.mIsolatedIndex);
        // Of the index settings this one differs between the writers: on for IMF, off for AS-02.
        EXPECT_EQ(p.mIsolatedCbrIndex, c.imf);
        EXPECT_FALSE(w->mHasTimecodeEssence);
        QemMxf::MxfEssenceType* video = file->GetEssenceTypeVideo();
        const std::string kind = c.video;
        if (kind == "j2k") {
            auto* j2k = dynamic_cast<EssenceTypeJ2k*>(video);
            ASSERT_NE(j2k, nullptr);
            // The three extra JPEG 2000 descriptor settings are switched on together for IMF and
            // stay off for AS-02.
            EXPECT_EQ(j2k->GetWriteJ2CLayout(), c.imf);
            EXPECT_EQ(j2k->GetWriteCodingStyleDefault(), c.imf);
            EXPECT_EQ(j2k->GetWriteColorPrimaries(), c.imf);
        } else if (kind == "mpeg2") {
            EXPECT_NE(dynamic_cast<EssenceTypeMpeg2ves*>(video), nullptr);
        } else {
            EXPECT_EQ(video, nullptr);
        }
        // The case "empty" asks for audio but has no channels, so it must have neither a video nor
        // a sound essence and still open.
        EXPECT_EQ(file->GetEssenceTypeSound() != nullptr, c.audio);
        // p, video and j2k point into this file object, so it is released after the last check
        // that uses them.
        w->mpMXFFile.reset();
        w->mIsOpen = false;
        w->mEnded = true;
        // A case that opens must also do so without logging an error.
        for (const std::string& line : RecordingErrors(log))
            ADD_FAILURE() << line;
    }
}

TEST_F(As02Writer, AssetIdentifierOption)
{
    // An identifier is taken when it is 32 hex digits. 30 digits or the dashed form are passed
    // over without an error: the sequence is still created and the file still opens, just without
    // an asset identifier.
    struct Case {
        const char* option;
        bool taken;
    } cases[] = {
        {",assetid=00112233445566778899aabbccddeeff", true},
        {",assetid=00112233445566778899aabbccddee", false},
        {",assetid=00112233-4455-6677-8899-aabbccddeeff", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::unique_ptr<OmekFreeMxfWriterAs02Essence> w =
            Writer<OmekFreeMxfWriterAs02Essence>(dir.File("asset.mxf"), std::string(kJ2k) + c.option);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->OpenFile());
        auto* file = dynamic_cast<QemMxf::MxfFileOp1aAs02*>(w->mpMXFFile.get());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->HasAssetId(), c.taken);
        if (c.taken) {
            // The digits are chosen so that byte i is i * 0x11, for example byte 10 is 0xAA. A
            // swapped or shifted byte would therefore show.
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(file->GetAssetId()[i], i * 0x11);
        }
        w->mpMXFFile.reset();
        w->mIsOpen = false;
        w->mEnded = true;
    }
}

// The IMF writer's picture files carry the coding label of the code
// stream's profile; the AS-02 writer's the plain JPEG 2000 label.
TEST_F(As02Writer, ImfCodingLabelFollowsRsiz)
{
    // No file is opened in this test, so the dictionary is loaded here, before the first
    // descriptor is built.
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    // For 0x0101 to 0x0105 and for 0x0306 and 0x0307 the last label byte is 0x10 plus the low byte
    // of Rsiz, so 0x0103 ends in 13. Values 3 and 4 end in 03 and 04. The remaining three share
    // the label ending in 7f; 0x0106 among them shows that the high byte counts too.
    struct Case {
        unsigned rsiz;
        const char* label;
    } cases[] = {
        {3, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.03"},
        {4, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01.04"},
        {0x0101, "06.0e.2b.34.04.01.01.0d.04.01.02.02.03.01.01.11"},
        {0x0103, "06.0e.2b.34.04.01.01.0d.04.01.02.02.03.01.01.13"},
        {0x0105, "06.0e.2b.34.04.01.01.0d.04.01.02.02.03.01.01.15"},
        {0x0306, "06.0e.2b.34.04.01.01.0d.04.01.02.02.03.01.01.16"},
        {0x0307, "06.0e.2b.34.04.01.01.0d.04.01.02.02.03.01.01.17"},
        {0, "06.0e.2b.34.04.01.01.0a.04.01.02.02.03.01.01.7f"},
        {0x0106, "06.0e.2b.34.04.01.01.0a.04.01.02.02.03.01.01.7f"},
        {0x0100, "06.0e.2b.34.04.01.01.0a.04.01.02.02.03.01.01.7f"},
    };
    std::unique_ptr<OmekFreeMxfWriterImfEssence> imf =
        Writer<OmekFreeMxfWriterImfEssence>(dir.File("imf.mxf"), "x=1920,y=1080,pixel=164,fps=25,fields=1");
    std::unique_ptr<OmekFreeMxfWriterAs02Essence> as02 =
        Writer<OmekFreeMxfWriterAs02Essence>(dir.File("as02.mxf"), "x=1920,y=1080,pixel=164,fps=25,fields=1");
    ASSERT_TRUE(imf && as02);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rsiz);
        const Bytes stream = CodeStreamHeader(c.rsiz, 1920, 1080);
        // The essence type learns from the writer it is given which label to use. Both get the
        // same stream, so a difference in the label can come from the writer alone.
        EssenceTypeJ2k forImf(imf.get());
        mxflib::MDObjectPtr d = forImf.BuildEssenceDescriptor(mxflib::Rational(25, 1), stream.data(),
                                                              static_cast<mxflib::Int32>(stream.size()));
        ASSERT_TRUE(d);
        EXPECT_EQ(Hex(d, "PictureEssenceCoding"), c.label);
        EssenceTypeJ2k forAs02(as02.get());
        d = forAs02.BuildEssenceDescriptor(mxflib::Rational(25, 1), stream.data(),
                                           static_cast<mxflib::Int32>(stream.size()));
        ASSERT_TRUE(d);
        // The label stays the same for all values of Rsiz in the table.
        EXPECT_EQ(Hex(d, "PictureEssenceCoding"), "06.0e.2b.34.04.01.01.07.04.01.02.02.03.01.01.00");
    }
    // Neither writer recorded anything or reached EndWriting, so both are marked as ended by hand.
    imf->mEnded = true;
    as02->mEnded = true;
}

// JPEG 2000 code streams pass through both writers unchanged: ffprobe and
// mediainfo read the picture files, ffmpeg decodes them, and our reader
// hands every code stream back; the IMF file names the profile of Rsiz.
TEST_F(As02Writer, JpegTwoThousandFilesAreReadBackByOutsideToolsAndOurReader)
{
    // Three streams, the count that the frame and packet checks below expect. The size check that
    // follows also makes it valid to index the first bytes of each.
    std::vector<Bytes> streams = FfmpegCodeStreams(dir, 3);
    for (const Bytes& s : streams)
        ASSERT_GT(s.size(), 100u);
    // A broadcast profile, level 4, written into each SIZ segment.
    for (Bytes& s : streams) {
        // Confirms that SIZ directly follows the two-byte start marker. Rsiz then lies at bytes 6
        // and 7, behind the marker and the segment length.
        ASSERT_EQ(s[2], 0xFF);
        ASSERT_EQ(s[3], 0x51);
        // Makes Rsiz 0x0104, which leads to the label ending in 14 looked for in the IMF file. The
        // coded picture data is not touched, so the streams still decode.
        s[6] = 0x01;
        s[7] = 0x04;
    }
    // Both files are recorded before either is read: reading installs the
    // clip-backed file handles of the MXF layer for the process.
    for (bool imf : {false, true}) {
        SCOPED_TRACE(imf ? "imf" : "as02");
        const std::string path = dir.File(imf ? "imf.mxf" : "as02.mxf");
        // The capture outlives the writer in the inner block, so errors logged while the writer is
        // destroyed are reported as well.
        QemLog::Capture log;
        {
            std::unique_ptr<OmekFreeMxfWriterAs02Essence> w =
                imf ? std::unique_ptr<OmekFreeMxfWriterAs02Essence>(Writer<OmekFreeMxfWriterImfEssence>(path, kJ2k))
                    : Writer<OmekFreeMxfWriterAs02Essence>(path, kJ2k);
            ASSERT_TRUE(w);
            // The timecode 10:00:00:00 that ffprobe has to report further down.
            w->mTimeCode = 0x10000000;
            for (const Bytes& s : streams)
                ASSERT_TRUE(w->PutFrame(reinterpret_cast<const char*>(s.data()), static_cast<int>(s.size()), 0,
                                        static_cast<int>(s.size())));
            ASSERT_TRUE(w->EndWriting());
        }
        for (const std::string& line : RecordingErrors(log))
            ADD_FAILURE() << line;
    }
    for (bool imf : {false, true}) {
        SCOPED_TRACE(imf ? "imf" : "as02");
        const std::string path = dir.File(imf ? "imf.mxf" : "as02.mxf");
        const std::string probe = Shell(
            "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
            "nb_read_packets:format_tags=timecode -of compact '" +
            path + "' 2>&1");
        EXPECT_NE(probe.find("codec_name=jpeg2000|codec_type=video|width=640|height=360|r_frame_rate=25/1"),
                  std::string::npos)
            << probe;
        EXPECT_NE(probe.find("nb_read_packets=3"), std::string::npos) << probe;
        // The clip was recorded with channels=0, so no sound stream may appear.
        EXPECT_EQ(probe.find("codec_type=audio"), std::string::npos) << probe;
        EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
        const std::string info = Shell(
            "mediainfo --Inform='Video;%Format%|%Width%x%Height%|%ChromaSubsampling%|%FrameCount%' '" + path + "'");
        EXPECT_NE(info.find("JPEG 2000|640x360|4:2:2|3"), std::string::npos) << info;
        // Gray output has one byte per pixel, so three decoded pictures are 3 * 640 * 360 = 691200
        // bytes. Passthrough keeps ffmpeg from repeating or dropping pictures, and its messages
        // are discarded so that they do not add to the count.
        const std::string pictures =
            Shell("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt gray - 2>/dev/null");
        EXPECT_EQ(pictures.size(), 3u * 640 * 360);

        qemtest::ExpectMxfLabels(path, false, "OP-1a");
        const Bytes file = ReadFile(path);
        // Each file must hold its own coding label and not the other writer's, so both searches
        // are made on both files.
        EXPECT_EQ(Contains(file, LabelBytes("06.0e.2b.34.04.01.01.0d.04.01.02.02.03.01.01.14")), imf);
        EXPECT_EQ(Contains(file, LabelBytes("06.0e.2b.34.04.01.01.07.04.01.02.02.03.01.01.00")), !imf);

        std::unique_ptr<OmekFreeMxf> read = Open(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->mVideo.mTotalFrames, 3);
        // Makes the reader hand out the stored code stream instead of a decoded picture; set
        // before the first frame is read.
        read->mVideo.mBypassCodec = true;
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(Frame(*read, k) == streams[static_cast<std::size_t>(k)]) << k;
    }
}

// A sound file at 96 kHz starts at the time reference's frame; ffprobe and
// mediainfo read its sound and our reader gives back the samples put. The
// IMF writer's sound file names its channel assignment, the AS-02 writer's
// does not.
TEST_F(As02Writer, SoundFilesAreReadBackByOutsideToolsAndOurReader)
{
    constexpr int kChannels = 2;
    // One picture's worth of sound at 25 fps, 3840 samples. Ten such blocks make 38400 samples per
    // channel.
    constexpr int kSamples = 96000 / 25;
    constexpr int kBlocks = 10;
    std::string labels =
        LabelOption("MCACh00", {"Ul=06.0e.2b.34.04.01.01.0d.03.02.01.01.00.00.00.00", "Sym=chL", "Ch=1"});
    labels += LabelOption("MCACh01", {"Ul=06.0e.2b.34.04.01.01.0d.03.02.01.02.00.00.00.00", "Sym=chR", "Ch=2"});
    // Gives a 32-bit sample that depends on position and channel, so shifted or swapped samples
    // are noticed. The inner value lies between -32768 and 32767, so the product fits: sample(0,
    // 0) is exactly the smallest 32-bit integer. The low 16 bits are zero, so storing 24 bits
    // loses nothing.
    auto sample = [](int n, int ch) {
        return static_cast<std::int32_t>(((n * 37 + ch * 1001) % 65536 - 32768) * 65536);
    };
    for (bool imf : {false, true}) {
        SCOPED_TRACE(imf ? "imf" : "as02");
        const std::string path = dir.File(imf ? "imf_sound.mxf" : "as02_sound.mxf");
        QemLog::Capture log;
        {
            // The labels end in a comma and can stand directly before the other options. The time
            // reference is one hour at 96 kHz, which ffprobe must show as 01:00:00:00.
            const std::string options = labels + "x=720,y=576,audio=1,fps=25,channels=2,bits=24,frequency=96000,"
                                                 "timereference=345600000";
            std::unique_ptr<OmekFreeMxfWriterAs02Essence> w =
                imf ? std::unique_ptr<OmekFreeMxfWriterAs02Essence>(Writer<OmekFreeMxfWriterImfEssence>(path, options))
                    : Writer<OmekFreeMxfWriterAs02Essence>(path, options);
            ASSERT_TRUE(w);
            // Channels are interleaved: sample i of channel ch lies at i * 2 + ch.
            std::vector<int> audio(static_cast<std::size_t>(kSamples) * kChannels);
            for (int b = 0; b < kBlocks; ++b) {
                for (int i = 0; i < kSamples; ++i)
                    for (int ch = 0; ch < kChannels; ++ch)
                        audio[static_cast<std::size_t>(i) * kChannels + ch] = sample(b * kSamples + i, ch);
                // The position counts samples per channel from the start of the clip, while the
                // last argument is in bytes: 3840 * 2 * 4 = 30720.
                ASSERT_TRUE(w->SaveAudioFrames(static_cast<std::int64_t>(b) * kSamples, kSamples, kChannels, 0,
                                               audio.data(), static_cast<int>(audio.size() * 4)));
            }
            ASSERT_TRUE(w->EndWriting());
        }
        for (const std::string& line : RecordingErrors(log))
            ADD_FAILURE() << line;
    }
    // Read after both are recorded (see the picture files).
    for (bool imf : {false, true}) {
        SCOPED_TRACE(imf ? "imf" : "as02");
        const std::string path = dir.File(imf ? "imf_sound.mxf" : "as02_sound.mxf");
        const std::string probe =
            Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels,duration_ts:"
                  "format_tags=timecode -of compact '" +
                  path + "' 2>&1");
        EXPECT_NE(probe.find("codec_name=pcm_s24le|codec_type=audio|sample_rate=96000|channels=2"), std::string::npos)
            << probe;
        EXPECT_EQ(probe.find("codec_type=video"), std::string::npos) << probe;
        EXPECT_NE(probe.find("timecode=01:00:00:00"), std::string::npos) << probe;
        const std::string info =
            Shell("mediainfo --Inform='Audio;%Format%|%SamplingRate%|%Channel(s)%|%BitDepth%' '" + path + "'");
        EXPECT_NE(info.find("PCM|96000|2|24"), std::string::npos) << info;

        const Bytes file = ReadFile(path);
        // The channel assignment label must be present in the IMF file and absent from the AS-02
        // one.
        EXPECT_EQ(Contains(file, LabelBytes("06.0e.2b.34.04.01.01.0d.04.02.02.10.04.01.00.00")), imf);

        std::unique_ptr<OmekFreeMxf> read = Open(path, "audio=1,count=-1");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->mAudio.mChannels, kChannels);
        EXPECT_EQ(read->mAudio.mBits, 24);
        EXPECT_EQ(read->mAudio.mFrequency, 96000.0);
        ASSERT_EQ(read->mAudio.mTotalFrames, static_cast<std::int64_t>(kSamples) * kBlocks);
        const int count = 5000;
        // Starts 17 samples into block 3, at 11537, and runs to 16537. The range crosses into
        // block 4 at 15360, so the reader has to join parts of two recorded blocks.
        const std::int64_t first = 3 * kSamples + 17;
        // 40000 bytes of samples plus 8192 spare, as the reader may place the samples at an offset
        // from the start of the buffer.
        std::vector<char> buffer(static_cast<std::size_t>(count) * kChannels * 4 + 8192);
        int offset = 0, filled = 0;
        ASSERT_TRUE(
            read->LoadAudioFrames(first, count, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
        ASSERT_EQ(filled, count * kChannels * 4);
        // 24-bit sound comes back as 32-bit integers with the sample in the upper bits, so it can
        // be compared directly with the values put.
        const auto* got = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < kChannels; ++ch)
                ASSERT_EQ(got[i * kChannels + ch], sample(static_cast<int>(first) + i, ch)) << i << " " << ch;
    }
}

// An IMX clip becomes a D-10 picture file: ffprobe reads its MPEG-2 4:2:2
// pictures and our reader hands back ffmpeg's packets.
TEST_F(As02Writer, ImxPictureFileIsReadBackByFfprobeAndOurReader)
{
    const std::string path = dir.File("imx.mxf");
    constexpr int kCount = 3;
    {
        // The inner block ends the writer's life before the outside tools and the reader open the
        // file.
        QemLog::Capture log;
        std::unique_ptr<OmekFreeMxfWriterAs02Essence> w =
            Writer<OmekFreeMxfWriterAs02Essence>(path, "x=720,y=576,pixel=122,fps=25,fields=2,channels=0,count=3");
        ASSERT_TRUE(w);
        // Two bytes per pixel, 829440 in all. This test puts uncompressed pictures, unlike the
        // JPEG 2000 one, so the writer has to encode them.
        std::vector<char> frame(720 * 576 * 2);
        for (int k = 0; k < kCount; ++k) {
            // Even bytes hold a neutral 128 and odd bytes the brightness, so each picture is an
            // even gray: 60, 100 and 140 for the three frames. The pictures differ, so their
            // packets can be told apart.
            for (std::size_t i = 0; i < frame.size(); i += 2) {
                frame[i] = static_cast<char>(128);
                frame[i + 1] = static_cast<char>(60 + 40 * k);
            }
            ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        }
        ASSERT_TRUE(w->EndWriting());
        for (const std::string& line : RecordingErrors(log))
            ADD_FAILURE() << line;
    }
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
              "r_frame_rate,nb_read_packets -of compact '" +
              path + "' 2>&1");
    // The coded picture is 608 lines high, 32 more than the 576 that were put.
    EXPECT_NE(probe.find("codec_name=mpeg2video|profile=4:2:2|codec_type=video|width=720|height=608"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("nb_read_packets=3"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("codec_type=audio"), std::string::npos) << probe;
    const std::string info =
        Shell("mediainfo --Inform='Video;%Format%|%Format_Profile%|%Width%x%Height%|%FrameCount%' '" + path + "'");
    // mediainfo reports 576 lines for the same file, so the two tools are expected to disagree
    // about the height.
    EXPECT_NE(info.find("MPEG Video|4:2:2@Main|720x576|3"), std::string::npos) << info;

    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    // Checked before the loop below, which indexes packets by frame number.
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(kCount));
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, kCount);
    // The comparison is with coded packets, so the reader must not decode them.
    clip->mVideo.mBypassCodec = true;
    for (int k = 0; k < kCount; ++k) {
        const std::vector<std::uint8_t> f = Frame(*clip, k);
        ASSERT_FALSE(f.empty()) << k;
        // packets holds one checksum per video packet as ffmpeg reads them, so equal values mean
        // the reader returns the same bytes for that frame.
        EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
    }
}
