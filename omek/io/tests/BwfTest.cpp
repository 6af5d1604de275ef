// Broadcast-wave metadata: the iXML chunk a clip writes, the values read
// from iXML and bext descriptions, and files that outside tools read and
// wrote (ffprobe, mediainfo, ffmpeg).

#include "omek/io/OmekIoExProp.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using omektest::kSource;

// A concrete OmekIoExProp whose header hooks touch no file: AnalyzeHeader and CreateHeader just
// report success and ExportHeader reports zero bytes. That leaves the option, property and
// metadata code to be tested alone, with members such as mAudio set directly by the tests.
class PropClip : public OmekIoExProp {
public:
    const char* GetTypeKey() override { return "WAV"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return true; }
    bool ExportHeader(char*, int, int* filled) override
    {
        *filled = 0;
        return true;
    }
    bool CreateHeader() override { return true; }

    // Stores a private copy of the options. The old block goes back through delete[], so whatever
    // mOptions holds must come from new[]. It is freed before the copy, so options must not point
    // into the current mOptions, and it must not be null because strlen reads it.
    void SetOptions(const char* options)
    {
        delete[] mOptions;
        mOptions = new char[std::strlen(options) + 1];
        std::strcpy(mOptions, options);
    }
    // Folds GetProperty's false into the text "<unset>", so one string comparison tells a missing
    // property from one that is set but empty.
    std::string Property(const char* name)
    {
        std::string value;
        return GetProperty(name, value) ? value : std::string("<unset>");
    }
};

std::string Ixml(PropClip& clip, bool* ok = nullptr)
{
    // With 'Z' in the buffer instead of zeros, the strlen comparison below can only hold if
    // CreateIxml itself wrote the terminating zero straight after the bytes it counted.
    std::vector<char> chunk(1024, 'Z');
    // No string length equals -1, so a count that was never written fails the comparison too.
    int filled = -1;
    const bool written = clip.CreateIxml(chunk.data(), &filled, 1024);
    if (ok)
        *ok = written;
    EXPECT_EQ(filled, static_cast<int>(std::strlen(chunk.data())));
    return std::string(chunk.data(), static_cast<std::size_t>(filled));
}

TEST(Ixml, TimecodeAndSampleRates)
{
    // A nominal NTSC rate must come out as its exact fraction: 29.97 becomes 30000/1001, while 25
    // stays 25/1. In the last row both options are present and audiotcrate wins over fps.
    const struct {
        const char* options;
        const char* rate;
    } cases[] = {
        { "fps=29.97", "<TIMECODE_RATE>30000/1001</TIMECODE_RATE>" },
        { "fps=25", "<TIMECODE_RATE>25/1</TIMECODE_RATE>" },
        { "fps=25,audiotcrate=23.976", "<TIMECODE_RATE>24000/1001</TIMECODE_RATE>" },
    };
    for (const auto& c : cases) {
        PropClip clip;
        clip.SetOptions(c.options);
        clip.mAudio.mFrequency = 48000;
        EXPECT_NE(Ixml(clip).find(c.rate), std::string::npos) << c.options;
    }
    PropClip plain;
    plain.mAudio.mFrequency = 48000;
    // Without options there is no TIMECODE_RATE element at all and the flag falls back to NDF; the
    // timestamp rate is taken from mAudio.mFrequency. Comparing the whole text also fixes the
    // element order and the line ends.
    EXPECT_EQ(Ixml(plain), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<BWFXML>\n"
                           "<IXML_VERSION>1.52</IXML_VERSION>\n"
                           "<SPEED>\n"
                           "<TIMECODE_FLAG>NDF</TIMECODE_FLAG>\n"
                           "<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>\n"
                           "</SPEED>\n"
                           "</BWFXML>\n");
    PropClip drop;
    // audiotrrate supplies the timestamp rate here, as mAudio.mFrequency is not set for this clip.
    // 48048 is 48000 × 1.001.
    drop.SetOptions("audiodftc=1,audiotrrate=48048");
    EXPECT_NE(Ixml(drop).find("<TIMECODE_FLAG>DF</TIMECODE_FLAG>\n<TIMESTAMP_SAMPLE_RATE>48048<"), std::string::npos);

    PropClip wild;  // a rate read from a file that no ratio of integers holds
    wild.mIxmlTimecodeRate = 1e30;
    wild.mAudio.mFrequency = 48000;
    // The element is left out entirely; the rest of the chunk is still written, as the checks in
    // Ixml() need.
    EXPECT_EQ(Ixml(wild).find("TIMECODE_RATE"), std::string::npos);

    char small[100];
    int filled = 0;
    QemLog::Capture capture;
    // The first four lines take 39 + 9 + 34 + 8 = 90 bytes, so the fifth no longer fits. The count
    // still reports the cut text, which makes the return value the sign of truncation.
    EXPECT_FALSE(plain.CreateIxml(small, &filled, 100));
    EXPECT_EQ(filled, 99);  // what fitted, one byte kept for the zero
    EXPECT_FALSE(plain.CreateIxml(nullptr, &filled, 100));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::CreateIxml - !pChunk"));
}

TEST(Ixml, ParsedValuesAndNamesWhereDescriptionWins)
{
    PropClip clip;
    std::string description = "aSCENE=7A\r\naTAKE=12\r\naTAPE=T01";
    // Scene, take and tape differ from the description's values on purpose (S9 against 7A, 99
    // against 12), so each later check shows which source a name came from.
    std::string ixml = "<BWFXML><SPEED><TIMECODE_RATE>30000/1001</TIMECODE_RATE>"
                       "<TIMECODE_FLAG>DF</TIMECODE_FLAG><TIMESTAMP_SAMPLE_RATE>48048</TIMESTAMP_SAMPLE_RATE>"
                       "</SPEED><SCENE>S9</SCENE><TAKE>99</TAKE><TAPE>TX</TAPE></BWFXML>\n";
    // The description's last line has no line end: no tape name from it.
    ASSERT_TRUE(clip.ParseBextDescription(description.data(), static_cast<int>(description.size())));
    EXPECT_EQ(description.back(), '1');  // the borrowed terminator is given back
    EXPECT_EQ(clip.Property("BroadcastAudioSceneName"), "7A");
    EXPECT_EQ(clip.Property("BroadcastAudioTakeName"), "12");
    EXPECT_EQ(clip.Property("BroadcastAudioTapeName"), "<unset>");
    // The order of the two parse calls matters: names already set by the description survive this
    // one, and just the missing tape name is taken from the iXML.
    ASSERT_TRUE(clip.ParseIXml(ixml.data(), static_cast<int>(ixml.size())));
    EXPECT_DOUBLE_EQ(clip.mIxmlTimecodeRate, 30000.0 / 1001);
    EXPECT_EQ(clip.mIxmlDropFrame, 1);
    EXPECT_EQ(clip.mIxmlSampleRate, 48048);
    EXPECT_EQ(clip.Property("BroadcastAudioTakeName"), "12");  // not replaced
    EXPECT_EQ(clip.Property("BroadcastAudioTapeName"), "TX");   // fills the gap
    // A later description replaces.
    std::string later = "aTAKE=13\n";
    // The length counts the string's own zero, so the line end in front of it lies well inside the
    // parsed range and the take line is complete.
    ASSERT_TRUE(clip.ParseBextDescription(later.data(), static_cast<int>(later.size()) + 1));
    EXPECT_EQ(clip.Property("BroadcastAudioTakeName"), "13");

    char out[8];
    // The key is present, but its line has no end, so there is no value to return.
    EXPECT_FALSE(OmekIo::GetBextDescriptionValue(out, sizeof out, "aTAKE=5", "aTAKE="));
    // The key is found on the second line. Its nine digits do not fit in eight bytes, so seven and
    // the zero are stored, and the cut still counts as success.
    ASSERT_TRUE(OmekIo::GetBextDescriptionValue(out, sizeof out, "x\naTAKE=123456789\r\n", "aTAKE="));
    EXPECT_STREQ(out, "1234567");
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::GetBextDescriptionValue(out, 0, "x", "y"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::GetBextDescriptionValue = !pOut || allocated <= 0"));
    EXPECT_FALSE(clip.ParseIXml(ixml.data(), 0));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ParseIXml - filled <= 0"));
}

// ---------------------------------------------------------------------------
// Files of outside tools

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// Appends the low byte first, as RIFF numbers are stored, whatever the byte order of the host:
// 48000 (0xBB80) becomes 80 BB 00 00.
void Put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}

void Put16(std::string& s, std::uint16_t v)
{
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}

// Appends one RIFF chunk. The body is taken by value because padding may lengthen it. The id must
// have exactly four characters, hence the space in "fmt ".
void Chunk(std::string& file, const char* id, std::string body)
{
    file += id;
    // The size is written before the padding and does not count it: a body of 5 bytes is recorded
    // as 5 but takes up 6, so the next chunk starts at an even offset.
    Put32(file, static_cast<std::uint32_t>(body.size()));
    if (body.size() % 2)
        body.push_back('\0');
    file += body;
}

// The body of the first chunk id of a RIFF/WAVE file; empty when none.
std::string FindChunk(const std::string& file, const char* id)
{
    // Skips "RIFF", the file size and "WAVE", four bytes each, to reach the first chunk header.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        std::uint32_t size = 0;
        // memcpy, since the offset need not be aligned for a 32-bit read.
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, id) == 0)
            return file.substr(at + 8, size);
        // Steps over header, body and pad byte: an odd size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(BroadcastWave, OurIxmlChunkReadsBackInOutsideTools)
{
    qemtest::TempDir dir;
    PropClip clip;
    clip.SetOptions("fps=29.97,audiodftc=1");
    clip.mAudio.mFrequency = 48000;
    std::vector<char> ixml(2048);
    int filled = 0;
    ASSERT_TRUE(clip.CreateIxml(ixml.data(), &filled, 2048));

    // Zeros leave every field of the bext chunk empty until the lines below fill in the
    // description, the time reference and the version.
    std::string bext(602, '\0');
    const char description[] = "aSCENE=7A\r\naTAKE=12\r\n";
    std::memcpy(&bext[0], description, sizeof description - 1);
    // One hour in samples: 48000 × 3600.
    const std::uint32_t reference = 172800000;
    // The time reference follows description, originator, originator reference, date and time: 256
    // + 32 + 32 + 10 + 8 = 338. Just its low half is written; the high half stays zero.
    std::memcpy(&bext[338], &reference, 4);
    bext[346] = 1;  // version
    std::string fmt;
    // PCM with two channels of 16 bits: a sample frame is 2 × 2 = 4 bytes, which gives 48000 × 4
    // bytes per second. The fields must be appended in this order.
    Put16(fmt, 1);
    Put16(fmt, 2);
    Put32(fmt, 48000);
    Put32(fmt, 48000 * 4);
    Put16(fmt, 4);
    Put16(fmt, 16);
    std::string body = "WAVE";
    Chunk(body, "fmt ", fmt);
    Chunk(body, "bext", bext);
    Chunk(body, "iXML", std::string(ixml.data(), static_cast<std::size_t>(filled)));
    // 192000 bytes at that rate are exactly one second, the duration ffprobe has to report.
    Chunk(body, "data", std::string(48000 * 4, '\1'));
    std::string file = "RIFF";
    // body already starts with "WAVE", so its size is the RIFF size: everything after the first
    // eight bytes of the file.
    Put32(file, static_cast<std::uint32_t>(body.size()));
    file += body;
    const std::string path = dir.File("ours.wav");
    ASSERT_TRUE(qemtest::WriteFile(path, file));

    const std::string probe =
        RunTool("ffprobe -v error -show_entries format=duration:format_tags=time_reference,comment:stream=sample_rate,"
            "channels -of default=noprint_wrappers=1 '" + path + "' 2>&1");
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=1.000000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:time_reference=172800000"), std::string::npos) << probe;

    // mediainfo shows the iXML chunk's text; its line breaks as " / ".
    const std::string details = RunTool("mediainfo --Details=1 '" + path + "' 2>&1");
    EXPECT_NE(details.find("<TIMECODE_RATE>30000/1001</TIMECODE_RATE> / <TIMECODE_FLAG>DF</TIMECODE_FLAG> / "
                           "<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>"),
              std::string::npos)
        << details;

    // And our own parsers find it again.
    PropClip reader;
    std::string chunk = FindChunk(qemtest::ReadFile(path), "iXML");
    ASSERT_FALSE(chunk.empty());
    ASSERT_TRUE(reader.ParseIXml(&chunk[0], static_cast<int>(chunk.size())));
    EXPECT_EQ(reader.mIxmlDropFrame, 1);
    EXPECT_DOUBLE_EQ(reader.mIxmlTimecodeRate, 30000.0 / 1001);
}

TEST(BroadcastWave, BextThatFfmpegWrote)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("theirs.wav");
    // The shell's printf turns the escapes into real CR LF pairs. The tape line gets none, which
    // the check on the tape name relies on.
    const std::string log =
        RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.1 -ar 48000 -write_bext 1 "
            "-metadata description=\"$(printf 'aSCENE=7A\\r\\naTAKE=12\\r\\naTAPE=T01')\" "
            "-metadata time_reference=1502 '" + path + "' 2>&1");
    // At this log level ffmpeg prints nothing but errors, and stderr is captured as well, so an
    // empty log means that the file was written.
    ASSERT_TRUE(log.empty()) << log;
    std::string bext = FindChunk(qemtest::ReadFile(path), "bext");
    // 346 is the end of the eight-byte time reference at offset 338, so the reads below stay
    // inside the chunk.
    ASSERT_GE(bext.size(), 346u);
    PropClip clip;
    // Passes the full width of the description field. The text is followed by zeros there, and a
    // zero does not count as the end of a line.
    ASSERT_TRUE(clip.ParseBextDescription(&bext[0], 256));
    EXPECT_EQ(clip.Property("BroadcastAudioSceneName"), "7A");
    EXPECT_EQ(clip.Property("BroadcastAudioTakeName"), "12");
    EXPECT_EQ(clip.Property("BroadcastAudioTapeName"), "<unset>");  // its line has no end
    std::uint32_t reference = 0;
    std::memcpy(&reference, &bext[338], 4);
    clip.mTimeReference = reference;
    clip.mAudio.mFrequency = 48000;
    clip.mIxmlSampleRate = 48048;
    clip.mIxmlTimecodeRate = 29.97;
    clip.mIxmlDropFrame = 0;
    // 1502 × 48000 / 48048 is about 1500.4995, and the count expected back is 1500.
    ASSERT_TRUE(clip.AdjustTimeReference());
    EXPECT_EQ(clip.mTimeReference, 1500);
}

}  // namespace
