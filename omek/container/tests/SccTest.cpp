// Scenarist SCC caption files: reading, the grouping of the written lines,
// the clip through its extension headers, and files ffmpeg reads and writes.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMetadataClipEffect.h"
#include "omek/codec/OmekMetadataPackets.h"
#include "omek/container/OmekMute.h"
#include "omek/container/OmekScc.h"
#include "omek/io/OmekFormatRegistry.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Pair = std::pair<int, int>;  // byte 1, byte 2
using Captions = std::vector<std::pair<int, Pair>>;

// The NTSC rate, about 29.97. Timecodes still count 30 frames to the second, so 00:00:01:00 is
// frame 30.
const double kRate = 30000.0 / 1001.0;

// Parses the text without a file and flattens the caption map into frame and byte pairs that
// compare with ==. The list is returned even when the parse fails, so a caller that expects a
// failure has to look at ok.
Captions Read(const std::string& text, bool* ok = nullptr)
{
    OmekScc clip;
    const bool read = clip.SetClosedCaptionMap(text.data(), static_cast<int>(text.size()), kRate);
    if (ok)
        *ok = read;
    Captions out;
    for (const auto& e : clip.Captions())
        out.push_back({e.first, {e.second.mByte1, e.second.mByte2}});
    return out;
}

// An extension header with one CDP carrying a first-field pair.
std::vector<std::uint32_t> Header(int b1, int b2)
{
    // One byte pair is decoded into a packet, which is then encoded as a header, so the tests feed
    // the clip the form PutFrame takes.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(b1), static_cast<std::uint8_t>(b2)};
    OmekCdpPacket packet;
    OmekAncTools::DecodeRawClosedCaptionCea608(bytes, 2, 0, &packet);
    std::vector<std::uint32_t> header(80);
    int filled = 0;
    EXPECT_TRUE(OmekAncTools::EncodeClosedCaptionToQemExtensionHeader(header.data(), 320, &packet, 0, 486, &filled));
    // filled counts bytes and the vector counts 32-bit words. Cutting it to the filled part lets
    // callers pass header.size() * 4 as the exact length.
    header.resize(static_cast<std::size_t>(filled / 4));
    return header;
}

// Loads the captions by way of the reader and returns what the writer makes of them. A failure in
// the writer tests can therefore also come from the reader.
std::string WriteText(const Captions& captions)
{
    OmekScc clip;
    std::string text;
    // Pairs go in through the reader's own form: one line per pair.
    std::string scc = "Scenarist_SCC V1.0\n";
    for (const auto& c : captions) {
        // FrameToTc packs hours, minutes, seconds and frames as BCD, one byte each, so printing
        // the bytes as hex gives the decimal digits: frame 100 becomes 00:00:03:10.
        const int bcd = OmekIo::FrameToTc(c.first, kRate, false);
        char line[64];
        std::snprintf(line, sizeof line, "%02X:%02X:%02X:%02X\t%02x%02x\n", bcd >> 24 & 0xFF, bcd >> 16 & 0xFF,
                      bcd >> 8 & 0xFF, bcd & 0x3F, c.second.first, c.second.second);
        scc += line;
    }
    EXPECT_TRUE(clip.SetClosedCaptionMap(scc.data(), static_cast<int>(scc.size()), kRate));
    EXPECT_TRUE(clip.WriteSccText(text));
    return text;
}

TEST(SccReader, CaptionLines)
{
    // A line's pairs belong to consecutive frames from its timecode on: 9420 8080 8080 942f at
    // frame 30 fills 30 to 33, and the null pairs are not stored. Drop frame skips two numbers, so
    // 00:01:00;02 is 1800. Parity is made odd by setting the top bit: 14 has two bits set and
    // becomes 94, while 20 has one and stays.
    struct Case {
        const char* name;
        std::string text;
        Captions expected;
    } cases[] = {
        {"header only", "Scenarist_SCC V1.0\r\n\r\n", {}},
        {"null pairs advance the frame",
         "Scenarist_SCC V1.0\r\n\r\n00:00:01:00\t9420 8080 8080 942f\r\n",
         {{30, {0x94, 0x20}}, {33, {0x94, 0x2F}}}},
        {"drop frame, LF only, upper-case hex",
         "Scenarist_SCC V1.0\n00:01:00;02\t94AE\n",
         {{1800, {0x94, 0xAE}}}},
        {"parity restored", "Scenarist_SCC V1.0\n\n00:00:00:01\t1420 4865\n", {{1, {0x94, 0x20}}, {2, {0xC8, 0xE5}}}},
        {"the first pair of a frame stays",
         "Scenarist_SCC V1.0\n00:00:00:05\t9420 9420\n00:00:00:05\tc8e5\n",
         {{5, {0x94, 0x20}}, {6, {0x94, 0x20}}}},
        {"a last line without line end is not read", "Scenarist_SCC V1.0\n00:00:00:05\t9420", {}},
    };
    for (const Case& c : cases) {
        // ok has to end up true even for the rows with no captions: an empty result is not an
        // error, and neither is a last line without its line end.
        bool ok = false;
        EXPECT_EQ(Read(c.text, &ok), c.expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    QemLog::Capture log;
    // ok starts as true so that the false seen below must come from the parse.
    bool ok = true;
    Read("Scenarist_SCC V1.0\n00-00-00-05\t9420\n", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.HasPart("No correct timecode not found."));
    Read("Scenarist_SCC V1.0\n00:00:00:05\t94zz\n", &ok);
    EXPECT_FALSE(ok);
    // A header line without a line end fails the whole parse, unlike an unfinished caption line,
    // which is passed over.
    Read("Scenarist_SCC V1.0", &ok);
    EXPECT_FALSE(ok);
}

TEST(SccWriter, GroupsOfLines)
{
    // A group becomes one line stamped with its first frame, and gaps inside it are filled with
    // 8080: in the first row frames 33 and 34 have no pair, so two null pairs stand before 942f.
    // The pair at frame 100 belongs to no group and is left out. In the third row the erase at
    // frames 60 and 61 opens the line of the roll-up that starts at 62, so its timecode is
    // 00:00:02:00.
    struct Case {
        const char* name;
        Captions captions;
        std::string expected;
    } cases[] = {
        {"pop-on with gaps inside, trailing erase at the next frame; a lone pair is skipped",
         {{30, {0x94, 0x20}}, {31, {0x94, 0x20}}, {32, {0xC8, 0xE5}}, {35, {0x94, 0x2F}}, {36, {0x94, 0x2C}},
          {100, {0xC8, 0xE5}}},
         "00:00:01:00\t9420 9420 c8e5 8080 8080 942f 942c\r\n\r\n"},
        {"an erase and the group at the next frame share a line",
         {{90, {0x94, 0x2C}}, {91, {0x94, 0x20}}, {92, {0x94, 0x2F}}},
         "00:00:03:00\t942c 9420 942f\r\n\r\n"},
        {"erase commands before a roll-up move to the roll-up line",
         {{30, {0x94, 0x25}}, {31, {0x94, 0x25}}, {32, {0xC8, 0xE5}}, {36, {0xEC, 0xEC}}, {60, {0x94, 0xAE}},
          {61, {0x94, 0xAE}}, {62, {0x94, 0x25}}, {63, {0x94, 0x25}}, {64, {0xC8, 0xE5}}},
         "00:00:01:00\t9425 9425 c8e5 8080 8080 8080 ecec\r\n\r\n"
         "00:00:02:00\t94ae 94ae 9425 9425 c8e5\r\n\r\n"},
        {"paint-on ends at delete to end of row",
         {{30, {0x94, 0x29}}, {31, {0x94, 0x29}}, {33, {0xC8, 0xE5}}, {34, {0x94, 0xA4}}, {35, {0x94, 0xA4}},
          {36, {0x94, 0x2C}}, {37, {0xC8, 0xE5}}},
         "00:00:01:00\t9429 9429 8080 c8e5 94a4 94a4 942c\r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteText(c.captions), "Scenarist_SCC V1.0\r\n\r\n" + c.expected) << c.name;
    // a drop-frame time read is written non-drop for the same frame
    OmekScc clip;
    const std::string drop = "Scenarist_SCC V1.0\n00:01:00;02\t9420 942f\n";
    ASSERT_TRUE(clip.SetClosedCaptionMap(drop.data(), static_cast<int>(drop.size()), kRate));
    std::string text;
    ASSERT_TRUE(clip.WriteSccText(text));
    EXPECT_EQ(text, "Scenarist_SCC V1.0\r\n\r\n00:01:00:00\t9420 942f\r\n\r\n");
}

// Binary mode keeps the CR LF line ends the comparisons rely on. A file that cannot be opened
// gives an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Run(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// The pairs and start times (ms) of the packets ffprobe reads from an SCC file.
std::vector<std::pair<long, std::string>> Probe(const std::string& path)
{
    // nk=0 keeps the key names in the output, which the searches for "|pts=" and "|data=" need.
    // The path stands in single quotes and so must not contain one.
    const std::string out = Run("ffprobe -v error -show_packets -show_data -of compact=nk=0 '" + path + "'");
    std::vector<std::pair<long, std::string>> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto pts = line.find("|pts=");
        const auto data = line.find("|data=");
        if (line.rfind("packet|", 0) != 0 || pts == std::string::npos || data == std::string::npos)
            continue;
        // std::stol stops at the separator after the number, so the rest of the line need not be
        // cut off.
        packets.push_back({std::stol(line.substr(pts + 5)), {}});
        // the hex dump rows are joined by an escaped line feed: "00000000: fc94 20fc ...  <text>"
        std::size_t row = line.find("\\n", data);
        while (row != std::string::npos && row + 12 < line.size()) {
            // Past the two characters of the escaped line feed come 10 of the row's address,
            // "00000000: ". The hex part is 40 wide, eight groups of four digits and a space;
            // stopping there keeps letters such as a to f in the text column from being taken for
            // digits.
            const std::size_t begin = row + 2 + 10;
            const std::size_t next = line.find("\\n", begin);
            const std::size_t end = std::min(begin + 40, next == std::string::npos ? line.size() : next);
            for (std::size_t i = begin; i < end; ++i)
                if (std::isxdigit(static_cast<unsigned char>(line[i])))
                    packets.back().second += line[i];
            row = next;
        }
    }
    return packets;
}

TEST(SccClip, WrittenAndReadThroughExtensionHeadersAndByFfmpeg)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("captions.scc");
    const Pair pairs[] = {{0x94, 0x20}, {0x94, 0x20}, {0xC8, 0xE5}, {0x80, 0x80}, {0x94, 0x2F}};
    {
        OmekScc clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 486, ""));
        // frames 0-44 without captions, then the pop-on caption
        for (int f = 0; f < 50; ++f) {
            // The caption starts at frame 45, which is one second and 15 frames, hence the
            // 00:00:01:15 in the file. The null pairs before it produce no line, whereas the one
            // at frame 48 lies inside the group and is written.
            const Pair p = f >= 45 ? pairs[f - 45] : Pair{0x80, 0x80};
            const auto header = Header(p.first, p.second);
            ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(header.data()),
                                      static_cast<int>(header.size() * 4), 0, static_cast<int>(header.size() * 4)));
        }
        // EndWriting puts the collected captions into the file, so it has to come before the file
        // is read.
        ASSERT_TRUE(clip.EndWriting());
    }
    EXPECT_EQ(Slurp(path), "Scenarist_SCC V1.0\r\n\r\n00:00:01:15\t9420 9420 c8e5 8080 942f\r\n\r\n");

    // read back frame by frame
    OmekScc reader;
    ASSERT_TRUE(reader.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    // 64 words are the 256 bytes passed below as the buffer size.
    std::vector<std::uint32_t> header(64);
    // The frames cover one before the captions, the first pair, the null pair inside the group and
    // the last pair. A frame without a caption still gives a header, with 8080 in it.
    for (int f : {0, 45, 47, 48, 49}) {
        ASSERT_TRUE(reader.OpenFrame(f));
        int filled = 0;
        ASSERT_TRUE(reader.GetQemExtensionHeader(reinterpret_cast<char*>(header.data()), 256, &filled));
        reader.CloseFrame();
        OmekCdpPacket packet;
        ASSERT_TRUE(OmekAncTools::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &packet));
        const Pair expected = f >= 45 ? pairs[f - 45] : Pair{0x80, 0x80};
        EXPECT_EQ(Pair(packet.data.cc_data[0].cc_data_1, packet.data.cc_data[0].cc_data_2), expected) << f;
        // The second entry stays null, since the file carries pairs for the first field.
        EXPECT_EQ(Pair(packet.data.cc_data[1].cc_data_1, packet.data.cc_data[1].cc_data_2), Pair(0x80, 0x80));
    }
    // a header that does not fit fails the frame
    ASSERT_TRUE(reader.OpenFrame(45));
    int filled = 0;
    EXPECT_FALSE(reader.GetQemExtensionHeader(reinterpret_cast<char*>(header.data()), 16, &filled));
    reader.CloseFrame();

    // ffmpeg reads our file with the same pairs and time (ffmpeg counts 33 ms a frame)
    const auto packets = Probe(path);
    ASSERT_EQ(packets.size(), 1u);
    // Frame 45 is one second and 15 frames, so 1000 + 15 * 33 = 1495 ms.
    EXPECT_EQ(packets[0].first, 1000 + 15 * 33);
    // Three bytes for each pair, fc and then the pair itself: the five pairs make 15 bytes, which
    // fit in one row of the dump.
    EXPECT_EQ(packets[0].second, "fc9420fc9420fcc8e5fc8080fc942f");

    // we read what ffmpeg writes
    const std::string source = dir.File("source.scc");
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // ffmpeg starts.
    std::ofstream(source, std::ios::binary)
        << "Scenarist_SCC V1.0\n\n00:00:02:00\t94ae 94ae 9420 9420 c8e5 942f 942f\n\n00:00:04:00\t942c 942c\n";
    const std::string copied = dir.File("ffmpeg.scc");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + source + "' -map 0:s -c:s copy -f scc '" + copied + "'").c_str()), 0);
    // The captions are compared instead of the text, so the result does not depend on how ffmpeg
    // lays out its lines. Two seconds is frame 60 and four seconds is frame 120.
    EXPECT_EQ(Read(Slurp(copied)),
              (Captions{{60, {0x94, 0xAE}}, {61, {0x94, 0xAE}}, {62, {0x94, 0x20}}, {63, {0x94, 0x20}},
                        {64, {0xC8, 0xE5}}, {65, {0x94, 0x2F}}, {66, {0x94, 0x2F}}, {120, {0x94, 0x2C}},
                        {121, {0x94, 0x2C}}}));
}

// A clip that names a Scenarist file as its side file ("auxname") reads the
// frame's caption pair through it. The file is written as the format defines
// it: the header line, a blank line, then a timecode, a tab and the byte
// pairs (odd parity) of consecutive frames from that time on.
TEST(SccClip, SideFileOfAClipGivesTheCaptionsOfItsFrames)
{
    // Both formats are needed: mute for the clip itself, scc for the side file it opens.
    OmekFormatRegistry::Register(OmekSccFormat());
    OmekFormatRegistry::Register(OmekMuteFormat());
    qemtest::TempDir dir;
    const std::string path = dir.File("side.scc");
    std::ofstream(path, std::ios::binary) << "Scenarist_SCC V1.0\r\n\r\n00:00:01:15\t9420 9420 c8e5 8080 942f\r\n";
    std::unique_ptr<OmekIo> clip(OmekIo::New("mute"));
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->OpenSequenceEx("silence", 0, -1, ("auxname=" + path).c_str(), false));
    ASSERT_TRUE(clip->OpenAuxClip(0, true));
    ASSERT_NE(clip->mpAuxMxf, nullptr);
    EXPECT_STREQ(clip->mpAuxMxf->GetTypeKey(), "scc");
    const Pair pairs[] = {{0x94, 0x20}, {0x94, 0x20}, {0xC8, 0xE5}, {0x80, 0x80}, {0x94, 0x2F}};
    // Frames 44 and 50 lie just outside the captions at 45 to 49. They must succeed with the null
    // pair, so running past the last caption is not an error.
    for (int f : {0, 44, 45, 46, 47, 48, 49, 50}) {
        SCOPED_TRACE(f);
        std::vector<std::uint32_t> header(64);
        int filled = 0;
        ASSERT_TRUE(clip->GetAuxMxfData(reinterpret_cast<char*>(header.data()), 256, &filled, f));
        OmekCdpPacket packet;
        ASSERT_TRUE(OmekAncTools::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &packet));
        const Pair expected = f >= 45 && f < 50 ? pairs[f - 45] : Pair{0x80, 0x80};
        EXPECT_EQ(Pair(packet.data.cc_data[0].cc_data_1, packet.data.cc_data[0].cc_data_2), expected);
    }
    // A second clip naming the file shares the side clip.
    std::unique_ptr<OmekIo> other(OmekIo::New("mute"));
    ASSERT_TRUE(other->OpenSequenceEx("silence", 0, -1, ("auxname=" + path).c_str(), false));
    ASSERT_TRUE(other->OpenAuxClip(1, false));
    // Comparing the pointers shows that one side clip serves both, not two clips with equal
    // content.
    EXPECT_EQ(other->mpAuxMxf, clip->mpAuxMxf);
    // Both clips are released before the formats are unregistered, so no clip outlives the format
    // it was made from.
    other.reset();
    clip.reset();
    OmekFormatRegistry::Unregister(OmekMuteFormat());
    OmekFormatRegistry::Unregister(OmekSccFormat());
}

TEST(SccClip, HeaderErrors)
{
    qemtest::TempDir dir;
    QemLog::Capture log;
    const std::string empty = dir.File("empty.scc");
    // Neither an empty file nor one that begins with another format's header line may open as
    // captions.
    std::ofstream(empty) << "";
    OmekScc a;
    EXPECT_FALSE(a.OpenSequenceEx(empty.c_str(), 0, -1, "", false));
    const std::string other = dir.File("other.scc");
    std::ofstream(other) << "WEBVTT\n\n00:00.000 --> 00:01.000\nhello\n";
    OmekScc b;
    EXPECT_FALSE(b.OpenSequenceEx(other.c_str(), 0, -1, "", false));
    EXPECT_TRUE(log.HasPart("OmekScc::AnalyzeHeader"));
}

// The caption file is read and written whole through the I/O layer: a read
// the disk refuses fails the open, a refused write fails the end of
// writing, each with its reason logged.
TEST(SccClip, ARefusedReadOrWriteFailsTheClip)
{
    qemtest::TempDir dir;
    QemLog::Capture log;
    const std::string path = dir.File("long.scc");
    std::string text = "Scenarist_SCC V1.0\r\n\r\n";
    // A line is 40 bytes, so 999 of them and the 22 bytes of header make 39982. That leaves the
    // fault at 25000 well inside the file, which the size check below confirms.
    for (int second = 1; second < 1000; ++second) {
        char line[64];
        std::snprintf(line, sizeof line, "%02d:%02d:%02d:00\t9420 9420 c8e5 8080 942f\r\n\r\n", second / 3600,
                      second / 60 % 60, second % 60);
        text += line;
    }
    ASSERT_GT(text.size(), 30000u);
    ASSERT_TRUE(qemtest::WriteFile(path, text));
    {
        // The same file opens without the fault, so the failure that follows is due to the refused
        // read and not to the content.
        OmekScc reader;
        ASSERT_TRUE(reader.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    }
    {
        qemtest::TransferFault fault(path, 25000, false);
        OmekScc reader;
        EXPECT_FALSE(reader.OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_TRUE(log.HasPart("OmekScc::AnalyzeHeader - !Read("));
        EXPECT_TRUE(log.HasPart("Input/output error"));
        EXPECT_GE(fault.Failed(), 1);
    }
    const std::string written = dir.File("refused.scc");
    ASSERT_TRUE(qemtest::WriteFile(written, ""));
    // The header takes 22 bytes, so byte 30 falls in the first timecode. The clip is declared
    // after the fault and destroyed before it, which keeps the fault in place for the clip's whole
    // life.
    qemtest::TransferFault fault(written, 30, true);
    OmekScc clip;
    ASSERT_TRUE(clip.CreateSequence(written.c_str(), 0, -1, 720, 486, ""));
    for (int f = 0; f < 50; ++f) {
        const auto header = Header(f >= 45 ? 0x94 : 0x80, f >= 45 ? 0x20 : 0x80);
        // PutFrame still succeeds with the fault in place, because the captions are collected in
        // memory and the file is written at the end.
        ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(header.data()), static_cast<int>(header.size() * 4), 0,
                                  static_cast<int>(header.size() * 4)));
    }
    EXPECT_FALSE(clip.EndWriting());
    EXPECT_TRUE(log.HasPart("OmekScc::WriteSccFile - !Write( )"));
    EXPECT_EQ(fault.Failed(), 1);
}

// Wraps a path as an effect value. The terminating null is copied and counted in mElems, so the
// blob holds a complete C string.
OmekEffectValue ClipName(const std::string& name)
{
    OmekEffectValue value;
    value.mType = 17;
    QemCore::Blob blob;
    EXPECT_TRUE(blob.Request(static_cast<int>(name.size() + 1)));
    std::memcpy(blob.data, name.c_str(), name.size() + 1);
    value.mSmartBlob = QemCore::MtRoBlobPtr(blob);
    value.mElems = static_cast<int>(name.size() + 1);
    value.mValid = true;
    return value;
}

TEST(SccClip, EffectsReadTheCaptionsOfAMetadataClip)
{
    OmekFormatRegistry::Register(OmekSccFormat());
    qemtest::TempDir dir;
    const std::string path = dir.File("effect.scc");
    std::ofstream(path, std::ios::binary) << "Scenarist_SCC V1.0\n\n00:00:00:10\t9420 c8e5\n";
    // The file has 9420 at frame 10 and c8e5 at frame 11. metadata_som is added to the requested
    // frame, so 5 + 6 = 11 gives C8. Lower-case "cc" turns on CaptionOnly while "CC" does not, and
    // frame 0 has no caption and gives the null byte 80.
    struct Case {
        const char* options;
        std::int64_t frame;
        int byte1;
        bool captionOnly;
    } cases[] = {{"", 10, 0x94, false},
                 {"metadata_som=5,metadata_select=cc", 6, 0xC8, true},
                 {"metadata_select=CC", 0, 0x80, false}};
    for (const Case& c : cases) {
        auto effect = OmekMetadataClipEffect::Create(ClipName(path), c.options);
        ASSERT_TRUE(effect->IsValid()) << c.options;
        EXPECT_EQ(static_cast<OmekMetadataClipEffect&>(*effect).CaptionOnly(), c.captionOnly) << c.options;
        OmekEffectValue value;
        ASSERT_TRUE(effect->GetValue(value, c.frame));
        ASSERT_TRUE(value.mValid);
        OmekCdpPacket packet;
        ASSERT_TRUE(OmekAncTools::GetClosedCaptionFromQemExtensionHeader(value.GetData(), value.mElems, &packet));
        EXPECT_EQ(packet.data.cc_data[0].cc_data_1, c.byte1) << c.options;
    }
    QemLog::Capture log;
    // Create returns an object even when the clip cannot be attached, so the failure shows in
    // IsValid and in GetValue, not in a null pointer.
    auto missing = OmekMetadataClipEffect::Create(ClipName(dir.File("missing.scc")), "");
    EXPECT_FALSE(missing->IsValid());
    EXPECT_TRUE(log.HasPart("GlobalOmekMetadataHeap.Attach() failed"));
    OmekEffectValue value;
    EXPECT_FALSE(missing->GetValue(value, 0));
}

}  // namespace
