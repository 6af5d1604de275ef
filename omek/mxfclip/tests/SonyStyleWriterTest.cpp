// The Sony-style MXF writers: the NonRealTimeMeta document they build at the
// end of a recording, the XDCAM HD, IMX and DV flavours and the Hdf1
// delivery profile (their parameter checks and files that ffprobe, ffmpeg,
// mediainfo and our reader read back), and the timecode of every edit unit
// written by the parallel XAVC encoder.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceXavc.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace mxfclip;

namespace {

// A file object that only states how many edit units it has written.
class NrtFile : public QemMxf::MxfFileOp1aXdcamhd {
public:
    // Prepares the stream manager before its counter is set, as the next line goes through that
    // pointer. The count is what the document states as Duration: five timecodes give value="5".
    void SetWritten(int count)
    {
        PrepareInputStreamManager();
        mpInputStreamManager->mEuWritten = count;
    }
};

// A Sony-style writer whose file object the test builds by hand.
class NrtWriter : public OmekFreeMxfWriterSonyStyle {
public:
    // Lets go of the file object while this writer is still whole. The file may hold an essence
    // type that was built with the writer's address, as in the XAVC document test.
    ~NrtWriter() override { mpMXFFile.reset(); }
    const char* GetTypeKey() override { return "NRTTEST"; }
    // These tests set the state by hand and ask for the document directly, so no file is ever
    // opened on disk.
    bool OpenFile() override { return false; }

    // Sets the fields that a real recording takes from its option string. Call it before File,
    // which reads the frame rate from here when it sets up the timecode components.
    void Clip(int kind, int pixel, int w, int h, double fps, bool progressive, bool legacy, int channels, int bits)
    {
        mSonyStyleKind = kind;
        mPixel = pixel;
        mX = w;
        mY = h;
        mFrameRate = fps;
        mFields = progressive ? OmekFieldsProgressive : OmekFieldsInterlaced;
        mIsLegacy = legacy;
        mAudio.mChannels = channels;
        mAudio.mBits = bits;
    }
    // A file created in 2023-11-14T22:13:20Z that got one timecode word per
    // edit unit.
    NrtFile* File(const std::vector<std::int32_t>& timecodes)
    {
        // The writer owns the new object. The returned pointer holds until the next call of File,
        // which replaces the object, or until the writer is destroyed.
        auto* file = new NrtFile();
        mpMXFFile.reset(file);
        file->ParameterSet().mCreationTime.mSeconds = 1700000000;
        // With an empty list the timecode components are never set up. That is the state in which
        // the LTC change table is left out of the document, while the video format can still be
        // tested.
        if (!timecodes.empty()) {
            file->InitTcComponents(mFrameRate);
            for (std::size_t i = 0; i < timecodes.size(); ++i)
                file->GetTimecodeComponents()->UpdateTcComponents(timecodes[i], static_cast<mxflib::Int32>(i));
        }
        // One edit unit for each timecode, so the duration in the document and the last frameCount
        // of the table (count minus one) agree.
        file->SetWritten(static_cast<int>(timecodes.size()));
        return file;
    }
    using OmekIo::mAspectX;
    using OmekIo::mAspectY;
};

const char kDefaultUmid[] = "060A2B340101010501010F431300000000000000000000000000000000000000";

// Puts a newline after each entry, the last one included, so that several blocks and single lines
// can be joined with + and still form whole lines.
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* line : lines)
        out += std::string(line) + "\n";
    return out;
}

// A timecode word's bytes from the least significant, in hexadecimal.
std::string LsbFirst(std::int32_t word)
{
    char text[9];
    // Unsigned, so that the shift by 24 brings in zeros even when the top bit is set. Each value
    // then fits two digits and the text its eight characters plus terminator. Example: 0x01000004
    // becomes "04000001".
    const auto w = static_cast<std::uint32_t>(word);
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
    return text;
}

// Moves on by one character after each hit, so overlapping matches would be counted as well.
// Searching for a newline followed by "0," counts the lines that begin that way.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Returns the raw bytes as a string, so one result serves both text searches in the embedded
// document and the walk over binary packs. A file that can't be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The timecode word of every system metadata pack of the file, in file
// order (the SMPTE 12M user date/time stamp at bytes 41..44 of the 57-byte
// item).
std::vector<std::int32_t> SystemItemTimecodes(const std::string& path)
{
    // Walks the file from its first byte, one key, length and value at a time. It stops quietly at
    // the first thing that is not a complete pack and returns what it has found so far. Callers
    // compare the result with the full list of expected words, so a walk that ended early shows up
    // as missing entries.
    const std::string bytes = ReadFile(path);
    std::vector<std::int32_t> out;
    std::size_t at = 0;
    // 17 bytes are the 16 of a key and at least one of the length that follows.
    while (at + 17 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0x06 || static_cast<unsigned char>(bytes[at + 1]) != 0x0E)
            break;
        std::size_t p = at + 16;
        std::uint64_t length = static_cast<unsigned char>(bytes[p++]);
        // The long form of a BER length: the low seven bits tell how many length bytes follow,
        // most significant first. With 83 00 00 39, n is 3 and the loop builds 0, 0 and then 57. A
        // first byte below 0x80 is the length itself.
        if (length & 0x80) {
            const int n = static_cast<int>(length & 0x7F);
            length = 0;
            for (int i = 0; i < n && p < bytes.size(); ++i)
                length = (length << 8) | static_cast<unsigned char>(bytes[p++]);
        }
        // A value that would run past the end of the file ends the walk, so the reads below stay
        // inside the buffer.
        if (p + length > bytes.size())
            break;
        // Byte 12 of the key is the item type; 0x04 and 0x14 are the system items of the two
        // content kinds of the generic container. The length and the byte just before the stamp
        // must match too, so other system items are passed over and add no entry.
        const auto itemType = static_cast<unsigned char>(bytes[at + 12]);
        if ((itemType == 0x04 || itemType == 0x14) && length == 57 &&
            static_cast<unsigned char>(bytes[p + 40]) == 0x81) {
            std::uint32_t word = 0;
            // The stamp is stored with its least significant byte first, so the bytes are taken
            // from the last to the first. 00 00 00 10 gives 0x10000000, the word the writer was
            // given as mTimeCode.
            for (int i = 3; i >= 0; --i)
                word = (word << 8) | static_cast<unsigned char>(bytes[p + 41 + static_cast<std::size_t>(i)]);
            out.push_back(static_cast<std::int32_t>(word));
        }
        // Steps over the whole value, whatever kind of pack it was, to the next key.
        at = p + static_cast<std::size_t>(length);
    }
    return out;
}

// Hands the writer back even when CreateSequence has refused the options, so that a test can look
// at the refusal. The outcome goes to *created, which must point to a bool.
template <class W>
std::unique_ptr<W> Writer(const std::string& path, const std::string& options, bool* created)
{
    std::unique_ptr<W> w(new W());
    *created = w->CreateSequence(path.c_str(), options.c_str());
    return w;
}

// Looks at the lines of error level only and matches a part of the line, so callers can leave out
// whatever the log puts around the message.
bool HasError(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class SonyStyle : public FreeMxfClipTest {
protected:
    // The dictionary has to be in place before a test touches MXF metadata. A failed assertion
    // here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
    qemtest::TempDir dir;
};

} // namespace

TEST_F(SonyStyle, NrtDocumentOfLegacyXdcamHd35)
{
    QemLog::Capture log;
    NrtWriter w;
    // The clip is 1920 wide, yet the expected document names 1440 pixels both in the codec and in
    // the layout: the legacy form of this 4:2:0 flavour states the stored raster. 29.97 interlaced
    // frames appear as 59.94i, which counts fields, while tcFps is rounded to 30.
    w.Clip(OmekFreeMxfWriterSonyStyle::KindXdcamHd, 138, 1920, 1080, 29.97, false, true, 2, 16);
    w.mProductName = "Recorder";
    w.mProductVersion.mMajor = 4;
    w.mProductVersion.mMinor = 2;
    w.mProductVersion.mPatch = 1;
    w.mProductVersion.mBuild = 7;
    // Five words without a gap need two table entries only, the start at frame 0 and the end at
    // frame 4. The values appear with the least significant byte first, so 0x01000004 reads
    // 04000001.
    w.File({0x01000000, 0x01000001, 0x01000002, 0x01000003, 0x01000004});
    const std::string expected = Lines({
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta\" "
        "xmlns:sony=\"urn:schemas-sony-com:pro:nrtExtention:2003\" xmlns:lib=\"urn:schemas-professionalDisc:lib\" "
        "lastUpdate=\"2008-03-11T23:15:30Z\">",
        "  <TargetMaterial umidRef=\"060A2B340101010501010F431300000000000000000000000000000000000000\"/>",
        "  <Duration value=\"5\"/>",
        "  <LtcChangeTable tcFps=\"30\">",
        "    <LtcChange frameCount=\"0\" value=\"00000001\" status=\"increment\"/>",
        "    <LtcChange frameCount=\"4\" value=\"04000001\" status=\"end\"/>",
        "  </LtcChangeTable>",
        "  <CreationDate value=\"2023-11-14T22:13:20Z\"/>",
        "  <TypicalUbit value=\"0000000000000000\"/>",
        "  <KeyFrame frameCount=\"0\"/>",
        "  <BodyUmidBasicChangeTable>",
        "    <BodyUmidBasicChange frameCount=\"0\" value=\"060A2B340101010501010F431300000000000000000000000000000000000000\" "
        "status=\"start\"/>",
        "  </BodyUmidBasicChangeTable>",
        "  <BodyUmidWhenChangeTable>",
        "    <BodyUmidWhenChange frameCount=\"0\" value=\"0000000000000000\" status=\"increment\"/>",
        "    <BodyUmidWhenChange frameCount=\"4\" value=\"0000000000000000\" status=\"end\"/>",
        "  </BodyUmidWhenChangeTable>",
        "  <BodyUmidWhereChangeTable>",
        "    <BodyUmidWhereChange frameCount=\"0\" value=\"000000000000000000000000\" status=\"start\"/>",
        "  </BodyUmidWhereChangeTable>",
        "  <BodyUmidWhoChangeTable>",
        "    <BodyUmidWhoChange frameCount=\"0\" value=\"000000000000000000000000\" status=\"start\"/>",
        "  </BodyUmidWhoChangeTable>",
        "  <VideoFormat>",
        "    <VideoRecPort port=\"OTHERS\"/>",
        "    <VideoFrame videoCodec=\"MPEG2HD35_1440_1080_MP@HL\" formatFps=\"59.94i\" clipBegin=\"0\"/>",
        "    <VideoLayout pixel=\"1440\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>",
        "  </VideoFormat>",
        "  <AudioFormat numOfChannel=\"2\">",
        "    <AudioRecPort port=\"OTHERS\" audioCodec=\"LPCM16\" trackDst=\"CH1\"/>",
        "    <AudioRecPort port=\"OTHERS\" audioCodec=\"LPCM16\" trackDst=\"CH2\"/>",
        "  </AudioFormat>",
        "  <SubStream codec=\"PD-SubStream\" clipBegin=\"0\"/>",
        "  <Device manufacturer=\"Velmora\" modelName=\"Recorder\" serialNo=\"4.2.1.7\"/>",
        "</NonRealTimeMeta>",
    });
    // The comparison covers the whole text, so the order of elements, the indentation and the line
    // ends count too. The serial number is put together from the four version fields: 4, 2, 1 and
    // 7 give 4.2.1.7.
    EXPECT_EQ(w.CreateNrtMetadata(), expected);
    // The file has no material package: the default UMID stands in.
    EXPECT_TRUE(HasError(log, "Retriving UMID failed"));
}

TEST_F(SonyStyle, NrtDocumentOfXavc100At1080p50)
{
    NrtWriter w;
    w.Clip(OmekFreeMxfWriterSonyStyle::KindXavc, 192, 1920, 1080, 50.0, true, false, 8, 24);
    // 10:00:00 and two frames, then a jump forward of 500 frames.
    std::vector<std::int32_t> words;
    // At 50 fps, 1800000 frames are 36000 seconds, which is 10:00:00. From 1800002 to 1800502 the
    // count leaps by 500 where 1 would be regular, and this is the one break the table has to
    // show.
    for (int f : {1800000, 1800001, 1800002, 1800502, 1800503})
        words.push_back(OmekIo::FrameToTc(f, 50.0, false));
    NrtFile* file = w.File(words);
    // The essence type keeps to the writer whose address it gets, so the file has to be released
    // before the writer is gone. The destructor of NrtWriter sees to this.
    file->SetEssenceTypes(new EssenceTypeXAVC(&w), nullptr, nullptr, nullptr);
    std::string channels;
    for (int n = 1; n <= 8; ++n)
        channels += "    <AudioRecPort port=\"OTHERS\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(n) + "\"/>\n";
    // The break between edit units 2 and 3 gives two entries: unit 2, the last before it, is
    // marked "increase", and unit 3 opens a new run with "increment". At 50p the table counts 25
    // per second with halfStep. The values are computed from the words, so the test does not
    // depend on how FrameToTc packs them.
    const std::string expected =
        Lines({
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
            "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00\" "
            "xmlns:lib=\"urn:schemas-professionalDisc:lib:ver.2.00\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" lastUpdate=\"2001-01-01T01:22:36Z\">",
            "  <TargetMaterial umidRef=\"060A2B340101010501010F431300000000000000000000000000000000000000\"/>",
            "  <Duration value=\"5\"/>",
            "  <LtcChangeTable tcFps=\"25\" halfStep=\"true\">",
        }) +
        "    <LtcChange frameCount=\"0\" value=\"" + LsbFirst(words[0]) + "\" status=\"increment\"/>\n" +
        "    <LtcChange frameCount=\"2\" value=\"" + LsbFirst(words[2]) + "\" status=\"increase\"/>\n" +
        "    <LtcChange frameCount=\"3\" value=\"" + LsbFirst(words[3]) + "\" status=\"increment\"/>\n" +
        "    <LtcChange frameCount=\"4\" value=\"" + LsbFirst(words[4]) + "\" status=\"end\"/>\n" +
        Lines({
            "  </LtcChangeTable>",
            "  <CreationDate value=\"2023-11-14T22:13:20Z\"/>",
            "  <KeyFrame frameCount=\"0\"/>",
            "  <BodyUmidBasicChangeTable>",
            "    <BodyUmidBasicChange frameCount=\"0\" "
            "value=\"060A2B340101010501010F431300000000000000000000000000000000000000\" status=\"start\"/>",
            "  </BodyUmidBasicChangeTable>",
            "  <KlvPacketTable>",
            "    <KlvPacket key=\"060E2B34010101050301020A02000000\" frameCount=\"0\" "
            "lengthValue=\"095F5265635374617274\" status=\"spot\"/>",
            "  </KlvPacketTable>",
            "  <VideoFormat>",
            "    <VideoRecPort port=\"OTHERS\"/>",
            "    <VideoFrame videoCodec=\"AVC100CBG_1920_1080_H422IP@L42\" formatFps=\"50p\"/>",
            "    <VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>",
            "  </VideoFormat>",
            "  <AudioFormat numOfChannel=\"8\">",
        }) +
        channels +
        Lines({
            "  </AudioFormat>",
            "  <RecordingMode type=\"normal\" cacheRec=\"false\"/>",
            "</NonRealTimeMeta>",
        });
    EXPECT_EQ(w.CreateNrtMetadata(), expected);
}

TEST_F(SonyStyle, ThirtyDiscontinuitiesListTwentyFourAndMarkTheNextOver)
{
    NrtWriter w;
    w.Clip(OmekFreeMxfWriterSonyStyle::KindXdcamDv, 133, 720, 576, 25.0, false, false, 4, 16);
    std::vector<std::int32_t> timecodes;
    int frame = 90000;
    // Each round adds two consecutive frames and then moves on by 100, so edit units 0 and 1
    // follow each other, 1 and 2 do not, and so on. The start, 90000 at 25 fps, is one hour.
    for (int jump = 0; jump < 30; ++jump) {
        timecodes.push_back(OmekIo::FrameToTc(frame, 25.0, false));
        timecodes.push_back(OmekIo::FrameToTc(frame + 1, 25.0, false));
        frame += 100;
    }
    w.File(timecodes);
    const std::string table = w.GetNrtMetadataLtcChangeTable(2048);
    // 24 ordinary entries and the one marked "over" make 25. The rest of the recording is not
    // listed, and for that reason no entry with status "end" follows.
    EXPECT_EQ(Count(table, "<LtcChange "), 25u) << table;
    EXPECT_EQ(Count(table, "status=\"over\""), 1u) << table;
    EXPECT_EQ(Count(table, "status=\"end\""), 0u) << table;
    const std::size_t last = table.rfind("<LtcChange ");
    // The search begins at the last entry, so it proves that the mark closes the list and does not
    // stand somewhere in the middle.
    EXPECT_NE(table.find("status=\"over\"", last), std::string::npos) << table;
    // 20 characters are the closing line: two spaces, the 17 of the tag and the newline. The table
    // stays well formed although its entries were cut short.
    EXPECT_EQ(table.substr(table.size() - 20), "  </LtcChangeTable>\n");

    // Without timecode components the table is left out.
    w.File({});
    EXPECT_EQ(w.GetNrtMetadataLtcChangeTable(2048), "");
}

TEST_F(SonyStyle, RatesAndVideoFormatsOfTheKinds)
{
    // The two rates above 30 are counted in halves, so 50p gives tcFps 25 with halfStep. The
    // others are rounded to a whole number: 29.97 to 30 and 23.976 to 24. The rate text follows
    // the scanning instead: interlaced rates are doubled to fields, so 25 gives 50i, and
    // progressive ones are kept.
    const struct {
        double fps;
        bool progressive;
        const char* tcStart;
        const char* fps2;  // the general rate text
    } rates[] = {
        {50.0, true, "<LtcChangeTable tcFps=\"25\" halfStep=\"true\">", "50p"},
        {59.94, true, "<LtcChangeTable tcFps=\"30\" halfStep=\"true\">", "59.94p"},
        {25.0, false, "<LtcChangeTable tcFps=\"25\">", "50i"},
        {29.97, false, "<LtcChangeTable tcFps=\"30\">", "59.94i"},
        {23.976, true, "<LtcChangeTable tcFps=\"24\">", "23.98p"},
    };
    for (const auto& r : rates) {
        SCOPED_TRACE(r.fps);
        NrtWriter w;
        w.Clip(OmekFreeMxfWriterSonyStyle::KindXdcamDv, 133, 720, 576, r.fps, r.progressive, false, 2, 16);
        w.File({0x10000000});
        // Compares only the opening tag. The 2 added to the length is for the two spaces of
        // indentation in front of it.
        EXPECT_EQ(w.GetNrtMetadataLtcChangeTable(2048).substr(0, std::string(r.tcStart).size() + 2),
                  std::string("  ") + r.tcStart);
        EXPECT_EQ(w.FormatFps(false), r.fps2);
    }
    {
        NrtWriter w;
        // An interlaced 24 fps clip tells the two forms of the rate text apart: with true the
        // frames are named as 24p, with false the fields, 2 times 24, as 48i.
        w.Clip(OmekFreeMxfWriterSonyStyle::KindXdcamHd, 137, 1920, 1080, 24.0, false, false, 2, 16);
        EXPECT_EQ(w.FormatFps(true), "24p");
        EXPECT_EQ(w.FormatFps(false), "48i");
    }

    // The kinds are given as plain numbers; the codec names in the rows show 1 as XDCAM HD, 2 as
    // IMX, 3 as DV and 4 as XAVC. The layout can differ from the clip's raster: IMX states 608
    // lines for 576 and 512 for 486, DV states 480 for 486, and the legacy HD and the AVC50 rows
    // state 1440 pixels for 1920.
    const struct {
        int kind;
        int pixel;
        int w;
        int h;
        double fps;
        bool legacy;
        int aspectX;
        int aspectY;
        const char* frame;
        const char* layout;
    } formats[] = {
        {1, 137, 1440, 1080, 25.0, false, 0, 0, "videoCodec=\"MPEG2HD25CBR_1440_1080_MP@H-14\" formatFps=\"50i\"/>",
         "pixel=\"1440\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\""},
        {1, 137, 1920, 1080, 25.0, true, 0, 0,
         "videoCodec=\"MPEG2HD25CBR_1440_1080_MP@H14\" formatFps=\"50i\" clipBegin=\"0\"/>", "pixel=\"1440\""},
        {1, 126, 1280, 720, 50.0, false, 0, 0, "videoCodec=\"MPEG2HD50CBR_1280_720_422P@HL\"",
         "pixel=\"1280\" numOfVerticalLine=\"720\""},
        {2, 122, 720, 576, 25.0, false, 16, 9, "videoCodec=\"IMX50\" formatFps=\"50i\"/>",
         "pixel=\"720\" numOfVerticalLine=\"608\" aspectRatio=\"16:9\""},
        {2, 124, 720, 486, 29.97, false, 9, 10, "videoCodec=\"IMX30\" formatFps=\"59.94i\"/>",
         "numOfVerticalLine=\"512\" aspectRatio=\"4:3\""},
        {3, 133, 720, 576, 25.0, false, 0, 0, "videoCodec=\"DV25DATA_420\" formatFps=\"50i\"/>",
         "pixel=\"720\" numOfVerticalLine=\"576\" aspectRatio=\"4:3\""},
        {3, 133, 720, 486, 29.97, false, 0, 0, "videoCodec=\"DV25DATA_411\" formatFps=\"59.94i\"/>",
         "numOfVerticalLine=\"480\""},
        {4, 191, 1920, 1080, 25.0, false, 0, 0, "videoCodec=\"AVC50CBG_1440_1080_H10IP@L0\"", "pixel=\"1440\""},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.frame);
        NrtWriter w;
        // The 720-line row is the only one at 50 fps and the only progressive one, so the rate
        // decides the scanning. The exact comparison holds because both sides are the same
        // literal.
        w.Clip(f.kind, f.pixel, f.w, f.h, f.fps, f.fps == 50.0, f.legacy, 2, 16);
        w.mAspectX = f.aspectX;
        w.mAspectY = f.aspectY;
        // No timecodes are needed, as the rows look at the video format alone. The document is
        // still built, just without an LTC table.
        w.File({});
        const std::string doc = w.CreateNrtMetadata();
        EXPECT_NE(doc.find(std::string("    <VideoFrame ") + f.frame), std::string::npos) << doc;
        const std::size_t layout = doc.find("    <VideoLayout ");
        // Starts at the layout element, so a matching text earlier in the document does not count.
        // If that element is missing, the start is npos and the search fails as well.
        EXPECT_NE(doc.find(f.layout, layout), std::string::npos) << doc;
    }
}

TEST_F(SonyStyle, XdcamDvHeaderChecksAndFormatFacts)
{
    // A null failure marks options that must be accepted. Each other row breaks a single rule,
    // pixel type, raster or rate, so the expected message tells which check has refused it.
    const struct {
        const char* options;
        const char* failure;
    } cases[] = {
        {"x=720,y=576,pixel=133,fps=25,essence=1", nullptr},
        {"x=720,y=486,pixel=133,fps=29.97,channels=2,bits=16", nullptr},
        {"x=720,y=576,pixel=122,fps=25,channels=2,bits=16", "Not DV pixel type"},
        {"x=720,y=608,pixel=133,fps=25,channels=2,bits=16", "XDCamDV supports 720x576, 720x486 and 720x480"},
        {"x=720,y=576,pixel=133,fps=50,channels=2,bits=16", "XDCamDV supports only 25 and 29.97 fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        QemLog::Capture log;
        bool ok = false;
        auto w = Writer<OmekFreeMxfWriterXdcamdv>(dir.File("dv.mxf"), c.options, &ok);
        EXPECT_EQ(ok, c.failure == nullptr);
        if (c.failure) {
            EXPECT_TRUE(HasError(log, std::string("OmekFreeMxfWriterXdcamdv::CreateHeader - ") + c.failure));
        }
    }
    bool ok = false;
    // Options without any sound parameters, to see what the writer fills in by itself: four
    // channels of 16 bits, written as silence.
    auto w = Writer<OmekFreeMxfWriterXdcamdv>(dir.File("dv.mxf"), "x=720,y=576,pixel=133,fps=25,essence=1", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(w->mAudio.mChannels, 4);
    EXPECT_EQ(w->mAudio.mBits, 16);
    EXPECT_TRUE(w->mWriteSilentAudio);
    EXPECT_TRUE(w->mPlanarAudio);
    EXPECT_EQ(w->mSonyStyleKind, OmekFreeMxfWriterSonyStyle::KindXdcamDv);
    EXPECT_EQ(w->mNrtMetadataSize, 4096);
    const char* line = nullptr;
    ASSERT_TRUE(w->GetCapability(1, &line));
    EXPECT_STREQ(line, "cap pixel=133,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0x8,audio20=0x0,audio24=0x0,"
                       "audio32=0x0\n");
    // The list has two lines, at 0 and 1. An index past the end returns false and also clears the
    // pointer, so the text of the earlier call is not left in it.
    EXPECT_FALSE(w->GetCapability(2, &line));
    EXPECT_EQ(line, nullptr);
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(w->SupportedPixelTypes(&list, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 133);
}

namespace {

// Frame k of a 720x576 UYVY picture: a horizontal ramp that moves with k.
std::vector<char> UyvyFrame(int k)
{
    // A line is 1440 bytes, two for each pixel, and 576 lines make 829440. Four bytes, U Y V Y,
    // cover two neighbouring pixels, which is why x runs in steps of two and is doubled for the
    // byte offset.
    std::vector<char> frame(720 * 2 * 576);
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; x += 2) {
            char* p = &frame[static_cast<std::size_t>(y) * 1440 + static_cast<std::size_t>(x) * 2];
            // Stays between 16 and 215, inside the 8-bit video range. The 20 added per frame
            // shifts the ramp so that successive frames differ and a mix-up of frames would change
            // their checksums.
            const int luma = 16 + (x + y + 20 * k) % 200;
            p[0] = static_cast<char>(128 + (k * 8) % 64);
            p[1] = static_cast<char>(luma);
            p[2] = static_cast<char>(128);
            p[3] = static_cast<char>(luma);
        }
    return frame;
}

} // namespace

TEST_F(SonyStyle, XdcamDvFileIsReadBackByFfprobeMediainfoAndOurReader)
{
    QemLog::Capture log;
    const std::string path = dir.File("xdcamdv.mxf");
    bool ok = false;
    auto w = Writer<OmekFreeMxfWriterXdcamdv>(path, "x=720,y=576,pixel=133,fps=25,fields=2,channels=4,bits=16,count=5",
                                              &ok);
    ASSERT_TRUE(ok);
    // 48000 samples a second at 25 fps are 1920 for each frame, here for four interleaved
    // channels.
    std::vector<int> audio(1920 * 4);
    for (int k = 0; k < 5; ++k) {
        const std::vector<char> frame = UyvyFrame(k);
        // The word holds decimal digits with the frame count lowest, so adding k gives 10:00:00:00
        // up to 10:00:00:04. Plain addition works because k stays below 10.
        w->mTimeCode = 0x10000000 + k;
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        // The 16-bit pattern value goes into the upper half of a 32-bit sample. It differs by
        // channel and frame, so the recorded sound is not silence.
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<int>((i * 131 + static_cast<std::size_t>(k)) % 65536) << 16;
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 4, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    }
    // Ends the recording and only then destroys the writer, so that the outside tools and our
    // reader below open a finished file.
    ASSERT_TRUE(w->EndWriting());
    w.reset();
    // Only errors that name the MXF writer, essence or library sources fail the test; errors that
    // other modules may log are passed over.
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos ||
            line.find("libqemmxf") != std::string::npos)
            ADD_FAILURE() << line;

    const std::string probe = Shell(
        "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
        "nb_read_packets,channels,sample_rate:format_tags=timecode,material_package_umid:stream_tags=timecode "
        "-of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=dvvideo|codec_type=video|width=720|height=576|r_frame_rate=25/1"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("nb_read_packets=5"), std::string::npos) << probe;
    // Each channel becomes a mono stream of its own, so four channels must appear as four streams.
    EXPECT_EQ(Count(probe, "codec_type=audio|sample_rate=48000|channels=1"), 4u) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;

    // Every frame decodes.
    const std::string frames = Shell("ffmpeg -v error -i '" + path + "' -map 0:v -f framecrc - 2>/dev/null");
    // framecrc prints comment lines first and then one line for each frame, which begins with the
    // stream index. Counting line starts with "0," therefore counts decoded frames.
    EXPECT_EQ(Count(frames, "\n0,"), 5u) << frames;

    const std::string info = Shell("mediainfo --Inform='Video;%Format%|%Width%x%Height%|%FrameCount%' '" + path + "'");
    // Empty output, as when the tool is not installed, skips this check and does not fail the
    // test.
    if (!info.empty()) {
        EXPECT_EQ(info.substr(0, info.find('\n')), "DV|720x576|5");
    }

    // The header carries the document of the finished recording, naming the
    // file's own material package.
    const std::string bytes = ReadFile(path);
    EXPECT_NE(bytes.find("<Duration value=\"5\"/>"), std::string::npos);
    EXPECT_NE(bytes.find("videoCodec=\"DV25DATA_420\" formatFps=\"50i\""), std::string::npos);
    EXPECT_NE(bytes.find("<AudioFormat numOfChannel=\"4\">"), std::string::npos);
    // "material_package_umid=0x" is 24 characters long. The 64 that follow are the hexadecimal
    // digits of a 32-byte UMID, which the document has to repeat in the same letter case.
    const std::size_t umidAt = probe.find("material_package_umid=0x");
    ASSERT_NE(umidAt, std::string::npos) << probe;
    const std::string umid = probe.substr(umidAt + 24, 64);
    EXPECT_NE(bytes.find("<TargetMaterial umidRef=\"" + umid + "\"/>"), std::string::npos) << umid;

    // Our reader hands back the frames ffmpeg reads, and the timecodes of the
    // system items are those of the frames.
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 5);
    // With the codec bypassed the reader returns the stored DV data and not a decoded picture.
    // Only then can its Adler-32 be compared with the checksum ffmpeg gives for the same packet.
    clip->mVideo.mBypassCodec = true;
    ASSERT_EQ(packets.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const std::vector<std::uint8_t> f = Frame(*clip, k);
        ASSERT_FALSE(f.empty()) << k;
        EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
    }
    EXPECT_EQ(SystemItemTimecodes(path),
              (std::vector<std::int32_t>{0x10000000, 0x10000001, 0x10000002, 0x10000003, 0x10000004}));
}

// The parallel XAVC encoder delivers coded frames from its own threads,
// after PutFrame has returned; each edit unit still carries the timecode its
// frame was put with. Recordings with timecode breaks finalise in a process
// whose reader has installed the clip file handles for the MXF layer: the
// end of a file being written is the end of what was written, not of the
// cache blocks already on disk.
TEST_F(SonyStyle, ParallelXavcFramesKeepTheirTimecodesAcrossRecordings)
{
    mxflib::InstallOmekFileFactory();
    OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    // The settings are global to the process, so a copy is kept and put back after the last run;
    // writers of later tests then see the old values.
    const OmekFreeMxfWriterSettings saved = settings;
    settings.parallelVideoEncoders = 4;
    settings.threadsPerEncoder = 1;
    const int pitch = OmekIo::GetLinePitch(192, 1280);
    ASSERT_GT(pitch, 0);
    // The content does not matter here, so all frames share one black-box buffer of zeros sized
    // from the line pitch; only their timecodes tell them apart.
    const std::vector<char> picture(static_cast<std::size_t>(pitch) * 720, 0);
    // Two runs, a jump back and a frozen frame.
    const std::vector<std::int32_t> timecodes = {0x10000000, 0x10000001, 0x10000002, 0x12000000, 0x12000001,
                                                 0x12000001, 0x09000000, 0x09000001};
    // The order in which encoder threads finish can differ from run to run, so the recording is
    // made three times, each with a new writer and a new file.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QemLog::Capture log;
        const std::string path = dir.File("tc" + std::to_string(run) + ".mxf");
        bool ok = false;
        auto w = Writer<OmekFreeMxfWriterOp1aHdf3>(path, "x=1280,y=720,pixel=192,fps=50,essence=1", &ok);
        ASSERT_TRUE(ok);
        for (std::int32_t tc : timecodes) {
            // The member is overwritten for the next frame while earlier ones may still be in an
            // encoder. The word therefore has to travel with its frame from the moment of
            // PutFrame.
            w->mTimeCode = tc;
            ASSERT_TRUE(w->PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                    static_cast<int>(picture.size())));
        }
        // Frames may still be on their way through the encoders at this point; the file can be
        // checked only after this call has brought them in.
        EXPECT_TRUE(w->EndWriting());
        w.reset();
        for (const std::string& line : log.OmekTexts(OmekLogError))
            if (line.find("omek_freemxf") != std::string::npos || line.find("libqemmxf") != std::string::npos ||
                line.find("QemMxf::") != std::string::npos)
                ADD_FAILURE() << line;
        // Comparing whole lists checks number, order and values at once. The repeated 0x12000001
        // has to appear twice, and the jump back to 0x09000000 must not be sorted or smoothed out.
        EXPECT_EQ(SystemItemTimecodes(path), timecodes);
        const std::string probe = Shell("ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
                                        "-select_streams v -of csv=p=0 '" + path + "' 2>&1");
        EXPECT_EQ(probe, "8\n");
    }
    settings = saved;
}

namespace {

// A UYVY picture whose pattern moves with k.
std::vector<char> UyvyPicture(int width, int height, int k)
{
    // Here x counts bytes, not pixels: even bytes are chroma at the neutral 128, odd ones luma
    // from 40 to 199. The pattern moves by 7 for each k and has a period of 160, so pictures 160
    // frames apart are equal, which matters when frames to compare are chosen.
    std::vector<char> p(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 2; ++x)
            p[static_cast<std::size_t>(y) * width * 2 + x] =
                static_cast<char>(x % 2 ? 40 + ((x / 2 + y + k * 7) % 160) : 128);
    return p;
}

// Records frames of the writer's raster with timecodes from 10:00:00:00 and
// silent or patterned audio; the errors logged by the MXF code.
template <class W>
std::vector<std::string> Record(const std::string& path, const std::string& options, int width, int height,
                                int frames, int channels)
{
    // Starts before the writer exists, so errors from creation, recording and closing are all
    // gathered.
    QemLog::Capture log;
    bool ok = false;
    auto w = Writer<W>(path, options, &ok);
    EXPECT_TRUE(ok);
    // Returns an invented error line, so that a caller who only goes through the list of errors
    // fails as well.
    if (!ok)
        return {"CreateSequence failed"};
    // At least one channel's worth, so the buffer is never empty. With 0 channels no sound is put
    // at all and the writer has to supply its own silence.
    std::vector<int> audio(static_cast<std::size_t>(1920 * std::max(1, channels)));
    for (int k = 0; k < frames; ++k) {
        const std::vector<char> frame = UyvyPicture(width, height, k);
        w->mTimeCode = 0x10000000 + k;
        EXPECT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        if (channels > 0) {
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<int>((i * 131 + static_cast<std::size_t>(k)) % 65536) << 16;
            EXPECT_TRUE(w->SaveAudioFrames(0, 1920, channels, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
    }
    EXPECT_TRUE(w->EndWriting());
    w.reset();
    std::vector<std::string> errors;
    // The caller decides which of these errors count. One of them is expected for long-GOP
    // recordings, so they are returned and not reported here.
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
            errors.push_back(line);
    return errors;
}

} // namespace

TEST_F(SonyStyle, XdcamHdAndImxFilesAreReadBackByFfprobeMediainfoAndOurReader)
{
    enum Kind { Hd, Imx, Hdf1 };
    // What is put and what is stored can differ. IMX takes 576 lines but is read as 608, and its
    // four channels share one audio stream, while the HD flavours give eight mono streams although
    // the test puts no sound. A null nrt means that the file must not contain the document at all.
    const struct {
        Kind kind;
        const char* options;
        int width;
        int height;
        int channels;  // audio put by the test; 0: the flavour's silent default
        const char* video;   // ffprobe's stream entries
        const char* audio;
        std::size_t audioStreams;
        const char* mediainfo;  // format, profile, bit rate and commercial name
        const char* nrt;        // in the header's document
    } cases[] = {
        {Hd, "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1,count=6", 1920, 1080, 0,
         "codec_name=mpeg2video|profile=4:2:2|codec_type=video|width=1920|height=1080|r_frame_rate=25/1",
         "codec_name=pcm_s24le|profile=unknown|codec_type=audio|sample_rate=48000|channels=1", 8,
         "MPEG Video|4:2:2@High|50000000|",
         "videoCodec=\"MPEG2HD50CBR_1920_1080_422P@HL\" formatFps=\"50i\""},
        {Imx, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=16,count=6", 720, 576, 4,
         "codec_name=mpeg2video|profile=4:2:2|codec_type=video|width=720|height=608|r_frame_rate=25/1",
         "codec_type=audio|sample_rate=48000", 1, "MPEG Video|4:2:2@Main||IMX 50",
         "videoCodec=\"IMX50\" formatFps=\"50i\""},
        // The OP1a delivery profile of the same pictures, without the document.
        {Hdf1, "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1,count=6", 1920, 1080, 0,
         "codec_name=mpeg2video|profile=4:2:2|codec_type=video|width=1920|height=1080|r_frame_rate=25/1",
         "codec_name=pcm_s24le|profile=unknown|codec_type=audio|sample_rate=48000|channels=1", 8,
         "MPEG Video|4:2:2@High|50000000|", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string path = dir.File(c.kind == Hd ? "xdcamhd.mxf" : c.kind == Imx ? "xdcamimx.mxf" : "hdf1.mxf");
        // The writer is a template argument and the kind is known only at run time, hence one call
        // for each kind. The six frames match the count=6 of the options.
        const std::vector<std::string> errors =
            c.kind == Hd    ? Record<OmekFreeMxfWriterXdcamhd>(path, c.options, c.width, c.height, 6, c.channels)
            : c.kind == Imx ? Record<OmekFreeMxfWriterXdcamimx>(path, c.options, c.width, c.height, 6, c.channels)
                            : Record<OmekFreeMxfWriterOp1aHdf1>(path, c.options, c.width, c.height, 6, c.channels);
        // The long-GOP essence source logs the poll at the end of its data.
        for (const std::string& e : errors)
            if (e.find("EssenceSourceMpeg2ves::GetEssenceData - mAtEndOfData") == std::string::npos)
                ADD_FAILURE() << e;
        const std::string probe = Shell(
            "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
            "r_frame_rate,nb_read_packets,channels,sample_rate:format_tags=timecode:stream_tags=timecode "
            "-of compact '" + path + "' 2>&1");
        EXPECT_NE(probe.find(c.video), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_packets=6"), std::string::npos) << probe;
        EXPECT_EQ(Count(probe, c.audio), c.audioStreams) << probe;
        EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
        const std::string frames = Shell("ffmpeg -v error -i '" + path + "' -map 0:v -f framecrc - 2>/dev/null");
        EXPECT_EQ(Count(frames, "\n0,"), 6u) << frames;
        const std::string info = Shell("mediainfo --Inform='Video;%Format%|%Format_Profile%|%BitRate%|%Format_Commercial_IfAny%' '" + path + "'");
        if (!info.empty()) {
            EXPECT_EQ(info.substr(0, info.find('\n')), c.mediainfo);
        }
        const std::string bytes = ReadFile(path);
        // The duration of 6 shows that the document was filled in when the recording ended, not
        // when it was created.
        if (c.nrt) {
            EXPECT_NE(bytes.find(c.nrt), std::string::npos);
            EXPECT_NE(bytes.find("<Duration value=\"6\"/>"), std::string::npos);
        } else {
            EXPECT_EQ(bytes.find("NonRealTimeMeta"), std::string::npos);
        }

        const std::vector<unsigned> packets = FfmpegVideoPackets(path);
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 6);
        clip->mVideo.mBypassCodec = true;
        ASSERT_EQ(packets.size(), 6u);
        // Packet k of ffmpeg and frame k of our reader have to be the same stored bytes, so both
        // must count in the order of the file, for long-GOP material too.
        for (int k = 0; k < 6; ++k) {
            const std::vector<std::uint8_t> f = Frame(*clip, k);
            ASSERT_FALSE(f.empty()) << k;
            EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
        }
        EXPECT_EQ(SystemItemTimecodes(path), (std::vector<std::int32_t>{0x10000000, 0x10000001, 0x10000002,
                                                                         0x10000003, 0x10000004, 0x10000005}));
    }
}

namespace {

// The AspectRatio items (local tag 32 0E, a rational of two 32-bit big
// endian numbers) of a file's header metadata, as "n:d".
std::vector<std::string> DescriptorAspects(const std::string& bytes)
{
    std::vector<std::string> found;
    // The local tag followed by its length of 8 in two bytes; the length makes a chance match less
    // likely. The array contains a zero byte, so the strings below are built with an explicit size
    // of 4.
    static const char kTag[] = {0x32, 0x0E, 0x00, 0x08};
    // A hit needs 12 bytes, 4 of tag and length and 8 of value; one that is cut off by the end of
    // the data ends the search. Example: 32 0E 00 08 00 00 00 10 00 00 00 09 gives "16:9".
    for (std::size_t at = bytes.find(std::string(kTag, 4)); at != std::string::npos && at + 12 <= bytes.size();
         at = bytes.find(std::string(kTag, 4), at + 1)) {
        // Goes through unsigned char first, as a plain char of 0x80 or more could be negative and
        // would spill ones into the higher bits.
        auto be32 = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 24 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2])) << 8 |
                   static_cast<unsigned char>(bytes[i + 3]);
        };
        found.push_back(std::to_string(be32(at + 4)) + ":" + std::to_string(be32(at + 8)));
    }
    return found;
}

} // namespace

// The document's "aspectRatio" of standard definition recordings says the
// shape of the picture descriptor beside it and of the stream as ffprobe
// reads it: 16:9 for a clip whose pixel aspect makes it 16:9, 4:3 else.
TEST_F(SonyStyle, StandardDefinitionDocumentsNameThePicturesShape)
{
    enum Kind { Imx, Dv };
    // The options carry the pixel aspect, not the picture's: 720/576 is 1.25, and 1.25 times 64/45
    // is 16/9. Without the two values the picture counts as 4:3.
    const struct {
        Kind kind;
        const char* options;
        const char* shape;
    } cases[] = {
        {Imx, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=16,count=3,aspectx=64,aspecty=45", "16:9"},
        {Imx, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=16,count=3", "4:3"},
        {Dv, "x=720,y=576,pixel=133,fps=25,fields=2,channels=4,bits=16,count=3,aspectx=64,aspecty=45", "16:9"},
        {Dv, "x=720,y=576,pixel=133,fps=25,fields=2,channels=4,bits=16,count=3", "4:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string path = dir.File(c.kind == Imx ? "imx.mxf" : "dv.mxf");
        const std::vector<std::string> errors =
            c.kind == Imx ? Record<OmekFreeMxfWriterXdcamimx>(path, c.options, 720, 576, 3, 4)
                          : Record<OmekFreeMxfWriterXdcamdv>(path, c.options, 720, 576, 3, 4);
        for (const std::string& e : errors)
            ADD_FAILURE() << e;
        // Three places have to agree for each clip: the stream as ffprobe sees it, the text of the
        // document and the descriptor items in the header.
        const std::string probe = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio "
                                        "-of default=nw=1:nk=1 '" + path + "' 2>&1");
        EXPECT_EQ(probe.substr(0, probe.find('\n')), c.shape);
        const std::string bytes = ReadFile(path);
        EXPECT_NE(bytes.find(std::string("aspectRatio=\"") + c.shape + "\""), std::string::npos);
        const std::vector<std::string> aspects = DescriptorAspects(bytes);
        // The loop that follows checks nothing when the list is empty, so a file without the item
        // has to fail here.
        ASSERT_FALSE(aspects.empty());
        for (const std::string& a : aspects)
            EXPECT_EQ(a, c.shape);
    }
}

TEST_F(SonyStyle, XdcamHdAndImxHeaderChecks)
{
    enum Kind { Hd, Imx, Hdf1 };
    // Defaults depend on the pixel type: 126 gets eight channels of 24 bits, 137 and 136 get two
    // of 16. So do the rates: 24 fps is refused for 126 but accepted for 136. The zeros in refused
    // rows are not looked at.
    const struct {
        Kind kind;
        const char* options;
        const char* failure;  // null: accepted
        int channels;         // the default audio of a video-only clip
        int bits;
    } cases[] = {
        {Hd, "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1", nullptr, 8, 24},
        {Hd, "x=1920,y=1080,pixel=137,fps=25,fields=2,essence=1", nullptr, 2, 16},
        {Hd, "x=1920,y=1080,pixel=136,fps=24,fields=1,essence=1", nullptr, 2, 16},
        {Hd, "x=1920,y=1080,pixel=126,fps=24,fields=1,essence=1", "Wrong framerate. Not 25 not 29.97 not 23.97!", 0, 0},
        {Hd, "x=1920,y=1080,pixel=138,fps=50,fields=1,essence=1", "Wrong framerate. Must be 24, 25, 29.97 or 23.976!",
         0, 0},
        {Hd, "x=1280,y=720,pixel=137,fps=25,fields=1,essence=1", "XDCamHD 1280x720 supports only 50 and 59.94 fps", 0,
         0},
        {Hd, "x=1280,y=1080,pixel=126,fps=25,essence=1", "XDCamHD supports 1920x1080, 1440x1080 or 1280x720", 0, 0},
        {Hd, "x=1920,y=1080,pixel=143,fps=25,essence=1", "Not XDCamHD pixel type", 0, 0},
        {Imx, "x=720,y=576,pixel=123,fps=25,essence=1", nullptr, 2, 16},
        {Imx, "x=720,y=486,pixel=124,fps=29.97,channels=8,bits=24", nullptr, 8, 24},
        {Imx, "x=720,y=608,pixel=122,fps=25,essence=1", "XDCamIMX supports 720x576 and 720x486", 0, 0},
        {Imx, "x=720,y=576,pixel=122,fps=50,essence=1", "XDCamIMX supports only 25 and 29.97 fps", 0, 0},
        {Imx, "x=720,y=576,pixel=126,fps=25,essence=1", "Not XDCamIMX pixel type", 0, 0},
        {Hdf1, "x=1920,y=1080,pixel=126,fps=25,essence=1", nullptr, 8, 24},
        {Hdf1, "x=1920,y=1080,pixel=126,fps=29.97,essence=1", "mFrameRate != 25.0", 0, 0},
        {Hdf1, "x=1920,y=1080,pixel=126,fps=25,channels=2,bits=16", "mAudio.mBits != 24", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        QemLog::Capture log;
        bool ok = false;
        // A pointer to the common base lets the three writer classes share the checks below.
        std::unique_ptr<OmekFreeMxfWriter> w;
        if (c.kind == Hd)
            w = Writer<OmekFreeMxfWriterXdcamhd>(dir.File("x.mxf"), c.options, &ok);
        else if (c.kind == Imx)
            w = Writer<OmekFreeMxfWriterXdcamimx>(dir.File("x.mxf"), c.options, &ok);
        else
            w = Writer<OmekFreeMxfWriterOp1aHdf1>(dir.File("x.mxf"), c.options, &ok);
        EXPECT_EQ(ok, c.failure == nullptr);
        if (c.failure) {
            // Leaves the class name out of the search, so the same test fits all three writers;
            // the method name still ties the message to the header check.
            EXPECT_TRUE(HasError(log, std::string("::CreateHeader - ") + c.failure));
        } else {
            EXPECT_EQ(w->mAudio.mChannels, c.channels);
            EXPECT_EQ(w->mAudio.mBits, c.bits);
        }
    }
    // Format facts: 18 XDCAM HD lines (4:2:2 with 24-bit sound, 4:2:0 with
    // 16-bit), 6 XDCAM IMX lines.
    OmekFreeMxfWriterXdcamhd hd;
    const char* line = nullptr;
    ASSERT_TRUE(hd.GetCapability(0, &line));
    EXPECT_STREQ(line, "cap pixel=126,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0x80,"
                       "audio32=0x0\n");
    // 17 is the last of the 18 lines. Testing the last index and the one after it pins the length
    // of the list, and the IMX checks with 5 and 6 do the same.
    ASSERT_TRUE(hd.GetCapability(17, &line));
    EXPECT_STREQ(line, "cap pixel=138,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0xa,audio20=0x0,"
                       "audio24=0x0,audio32=0x0\n");
    EXPECT_FALSE(hd.GetCapability(18, &line));
    OmekFreeMxfWriterXdcamimx imx;
    ASSERT_TRUE(imx.GetCapability(5, &line));
    EXPECT_STREQ(line, "cap pixel=124,x=720,y=486,fps=29.97,audio8=0x0,audio16=0xaa,audio20=0x0,audio24=0xa,"
                       "audio32=0x0\n");
    EXPECT_FALSE(imx.GetCapability(6, &line));
}

// Growing files are written in the newer form whatever legacy_mode says.
TEST_F(SonyStyle, XdcamHdOnTheFlyCreationClearsLegacy)
{
    const std::string path = dir.File("otf.mxf");
    bool ok = false;
    auto w = Writer<OmekFreeMxfWriterXdcamhd>(path, "x=1920,y=1080,pixel=138,fps=25,fields=2,essence=1,"
                                                    "mxf_onthefly_creation=1", &ok);
    ASSERT_TRUE(ok);
    // CreateSequence leaves the flag as it was; the first PutFrame clears it. The essence type can
    // therefore be examined only after a frame has been put.
    ASSERT_TRUE(w->mIsLegacy);
    const std::vector<char> frame = UyvyPicture(1920, 1080, 0);
    ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    EXPECT_FALSE(w->mIsLegacy);
    ASSERT_TRUE(w->mpMXFFile);
    auto* video = dynamic_cast<EssenceTypeMpeg2ves*>(w->mpMXFFile->GetEssenceTypeVideo());
    ASSERT_TRUE(video);
    // The first cast proves that the video is of the MPEG-2 kind, this one that it is not the
    // legacy variant. Both are needed, as either alone would leave the exact form open.
    EXPECT_FALSE(dynamic_cast<EssenceTypeMpeg2vesXDCamhdLegacy*>(video));
    EXPECT_EQ(video->GetMxfVersion(), 2009);
}

// A recording of ours read by a second reader while it is written: after
// 10, 100 and 300 frames (before and after its first index segment), every
// frame read is the one the finished file holds.
TEST_F(SonyStyle, RecordingIsReadBySecondReaderWhileItGrows)
{
    const std::string path = dir.File("growing.mxf");
    QemLog::Capture log;
    bool ok = false;
    auto w = Writer<OmekFreeMxfWriterXdcamhd>(path, "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1", &ok);
    ASSERT_TRUE(ok);
    std::unique_ptr<OmekFreeMxf> reader;
    // Checksums are collected while the file grows and compared at the end, when ffmpeg can list
    // the packets of the finished file.
    std::vector<std::pair<int, unsigned>> seen;  // frame, checksum of the stored frame
    // Lives outside the loop, so the stages continue one recording: 10 frames, then 90 more, then
    // 200 more.
    int written = 0;
    for (int frames : {10, 100, 300}) {
        SCOPED_TRACE(frames);
        for (; written < frames; ++written) {
            const std::vector<char> frame = UyvyPicture(1920, 1080, written);
            w->mTimeCode = 0x10000000 + written;
            ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        }
        // The writer's thread puts the edit units into the file; the reader
        // follows as soon as they are there (at most a few behind).
        const int wanted = frames - 8;
        ASSERT_TRUE(qemtest::WaitUntil(
            [&] {
                // Opening is part of the polling, because it can fail while too little of the file
                // is on disk. Once open, the same reader is used for all stages, so it has to
                // notice by itself that the file has grown.
                if (!reader) {
                    reader = Open(path, "count=-1,update_duration_growing_file=1");
                    if (reader)
                        reader->mVideo.mBypassCodec = true;
                }
                return reader && !Frame(*reader, wanted).empty();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(20)))
            << "frame " << wanted;
        // Besides the newest frame it reads one from the middle and the first again: 2, 1, 0, then
        // 92, 46, 0, then 292, 146, 0. Frames that could be read early must still give the same
        // bytes after the file has grown.
        for (int k : {wanted, wanted / 2, 0}) {
            const std::vector<std::uint8_t> f = Frame(*reader, k);
            ASSERT_FALSE(f.empty()) << k;
            seen.emplace_back(k, Adler32(f.data(), f.size()));
        }
    }
    ASSERT_TRUE(w->EndWriting());
    w.reset();
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    // Has to hold before the loop, which uses the stored frame numbers, up to 292, as indexes into
    // the packets.
    ASSERT_EQ(packets.size(), 300u);
    for (const auto& s : seen)
        EXPECT_EQ(s.second, packets[static_cast<std::size_t>(s.first)]) << "frame " << s.first;
}
