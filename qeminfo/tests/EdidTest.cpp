// Monitor EDID: a monitor's 256 bytes built here (base block with its
// descriptors, CEA-861 extension with video, audio, speaker and HDMI blocks
// and the 3D rows) read through the simulated board and decoded, held
// against edid-decode; the decoder's edge cases.
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace {

using Edid = std::array<std::uint8_t, 256>;

// Makes the 128 bytes from base add up to a multiple of 256, as an EDID block must. It reads the
// 127 bytes already in place, so it has to run after the last change to the block; the base
// block's bytes sum to 0x56 modulo 256, which gives 0xaa.
void Checksum(Edid& e, int base)
{
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += e[static_cast<std::size_t>(base + i)];
    // The outer modulo covers a sum that is already a multiple of 256: 256 - 0 would be 256, and
    // the byte has to be 0.
    e[static_cast<std::size_t>(base + 127)] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

// Copies bytes over whatever is at the offset. There is no bounds check, so at plus the size must
// stay within 256; an empty list changes nothing.
void Put(Edid& e, int at, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        e[static_cast<std::size_t>(at) + i] = bytes[i];
}

// A 24-inch 1920x1080 monitor with an HDMI input that offers 3D.
Edid Monitor()
{
    // Starts from zeros, so the bytes no Put reaches, such as the padding after the extension's
    // detailed timing, are known and count as 0 in the checksum.
    Edid e{};
    Put(e, 0, {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00});
    // Maker id (big-endian), product code and serial number (little-endian), then week 12, year 29
    // counted from 1990, which is 2019, and version 1.3.
    Put(e, 8, {0x10, 0xac, 0xc4, 0xa0, 0x4c, 0x4c, 0x4c, 0x4c, 12, 29, 1, 3});
    // The top bit of 0x80 marks a digital input. The size is 53 by 30 cm, and gamma is stored as
    // hundredths less 100, so 120 stands for 2.20.
    Put(e, 20, {0x80, 53, 30, 120, 0xea});
    // Chromaticity: the first two bytes hold the low two bits of each coordinate and the rest the
    // high eight. Red x is 0xa3 << 2 | 3 = 0x28f, and 0x28f / 1024 gives the 0.640 expected below.
    Put(e, 25, {0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26, 0x0f, 0x50, 0x54});
    Put(e, 35, {0xa5, 0x4b, 0x00});
    // Eight standard timings of two bytes. 0xd1 gives a width of (209 + 31) * 8 = 1920, and 0xc0
    // gives 16:9 at 60 Hz; the pair 0x01 0x01 marks a slot as unused.
    Put(e, 38, {0xd1, 0xc0, 0x81, 0x80, 0x81, 0x40, 0xa9, 0x40, 0xb3, 0x00, 0x95, 0x00, 0x01, 0x01, 0x01, 0x01});
    // The first detailed timing. The clock is little-endian in units of 10 kHz: 0x3a02 = 14850
    // gives 148.5 MHz. The high digits of the sizes sit in shared bytes, so 0x80 with the 7 of
    // 0x71 makes 0x780 = 1920.
    Put(e, 54, {0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58, 0x2c, 0x45, 0x00, 0x13, 0x2a, 0x21, 0x00, 0x00,
                0x1e});
    // A descriptor is 18 bytes, and a zero clock in front tells it from a detailed timing. The
    // fourth byte is the tag: 0xff serial text, 0xfc name, 0xfd range limits. Text has 13 bytes
    // and ends at the newline, with spaces after it.
    Put(e, 72, {0, 0, 0, 0xff, 0, 'C', 'F', 'V', '9', 'N', '9', '9', 'T', '0', 'L', '0', 'L', '\n'});
    Put(e, 90, {0, 0, 0, 0xfc, 0, 'D', 'E', 'L', 'L', ' ', 'U', '2', '4', '1', '9', 'H', '\n', ' '});
    Put(e, 108, {0, 0, 0, 0xfd, 0, 0x38, 0x4c, 0x1e, 0x53, 0x11, 0, 0x0a, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20});
    // The number of extension blocks. It is the last byte the checksum covers, so it is set first.
    e[126] = 1;
    Checksum(e, 0);
    // The third byte is where the detailed timings start, counted from the block's own start. The
    // data blocks must fill 132 to 172 exactly, because 128 + 45 = 173; when one grows or shrinks,
    // this 45 and the offsets after it must follow.
    Put(e, 128, {0x02, 0x03, 45, 0xf1});
    // Video: 16 (native), 4, 31, 19, 5, 20, 32, 34, 33, 3, 18, 1.
    Put(e, 132, {0x4c, 0x90, 4, 31, 19, 5, 20, 32, 34, 33, 3, 18, 1});
    // A data block's first byte has its type in the top three bits and the length of the rest in
    // the low five: 0x23 is type 1 (audio) with 3 bytes.
    Put(e, 145, {0x23, 0x09, 0x07, 0x07});  // audio: PCM, 2 channels
    Put(e, 149, {0x83, 0x01, 0x00, 0x00});  // speakers: front left and right
    // HDMI: address 1.0.0.0, deep colour, 300 MHz, latencies, 3D with
    // one HDMI code, 3D_Structure_ALL, a mask and two details.
    Put(e, 153, {0x73, 0x03, 0x0c, 0x00, 0x10, 0x00, 0x38, 0x3c, 0xa0, 0x0a, 0x14, 0xc0, 0x26, 0x01, 0x01, 0x41,
                 0x00, 0x03, 0x06, 0x16});
    // A detailed timing of 1280x720 at 74.25 MHz (0x1d01 = 7425 units of 10 kHz), at the offset
    // the extension header names.
    Put(e, 128 + 45, {0x01, 0x1d, 0x00, 0x72, 0x51, 0xd0, 0x1e, 0x20, 0x6e, 0x28, 0x55, 0x00, 0x13, 0x2a, 0x21, 0x00,
                      0x00, 0x1e});
    Checksum(e, 128);
    return e;
}

std::string Hex(const Edid& e)
{
    std::string text;
    // Room for two digits and the terminating zero.
    char two[3];
    for (std::uint8_t b : e) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

// Writes the monitors into the profile of a simulated board, opens card 0 and returns what the
// dump of one monitor prints. The indices need not be consecutive. The checks are EXPECT because
// the fatal ASSERT forms need a function that returns void.
std::string DumpOf(const std::vector<std::pair<int, Edid>>& monitors, int monitor, int hexdump = 0)
{
    std::string extra;
    for (const auto& [index, edid] : monitors)
        extra += "monitor." + std::to_string(index) + " = " + Hex(edid) + "\n";
    qemtest::ScopedBoard board(qeminfotest::PciProfile({}, extra));
    EXPECT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    EXPECT_TRUE(qeminfo_open_card(context.get(), 0));
    // Drops anything printed up to here, so the result holds the dump alone and tests can compare
    // it whole or by line number.
    qeminfo_clear_output(context.get(), 0);
    qeminfo_monitor_dump(context.get(), monitor, hexdump);
    qeminfo_close_card(context.get());
    return context.Output();
}

// One decoded line split into its columns: the byte position, then the name and the raw value
// without their padding, then the text as printed, trailing space included.
struct Row {
    int position = 0;
    std::string name, raw, text;
};

// Splits the output by its fixed columns: six hex digits, a name and a raw value of ten characters
// each, then free text. Lines of another shape, such as the hex dump, are passed over.
std::vector<Row> Rows(const std::string& text)
{
    std::vector<Row> rows;
    static const std::regex row(R"(^([0-9a-f]{6}) (.{10}) (.{10})  (.*)$)");
    for (const std::string& line : qeminfotest::Lines(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, row))
            continue;
        Row r;
        r.position = std::stoi(m[1], nullptr, 16);
        r.name = m[2];
        // For a column of spaces alone the search returns npos, and npos + 1 wraps to 0, so the
        // whole column is erased.
        r.name.erase(r.name.find_last_not_of(' ') + 1);
        r.raw = m[3];
        r.raw.erase(r.raw.find_last_not_of(' ') + 1);
        r.text = m[4];
        rows.push_back(r);
    }
    return rows;
}

// Keeps the order of the output, which the comparisons rely on. With no such row the result is
// empty, and the callers' at(0) then throws and fails the test instead of reading past the end.
std::vector<Row> Named(const std::vector<Row>& rows, const std::string& name)
{
    std::vector<Row> found;
    for (const Row& r : rows) {
        if (r.name == name)
            found.push_back(r);
    }
    return found;
}

// Collects the first group of each line where the pattern is found, or the first two joined by a
// space. The size of a match counts the whole match too, so more than 2 means two groups; a
// pattern needs at least one.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (const std::string& line : qeminfotest::Lines(text)) {
        std::smatch m;
        if (std::regex_search(line, m, re))
            found.push_back(m.size() > 2 ? std::string(m[1]) + " " + std::string(m[2]) : std::string(m[1]));
    }
    return found;
}

// Gives the same 256 bytes to the external tool as a file and to the decoder through the board,
// then brings both outputs to a common text form field by field. Without the tool the test is
// skipped, not failed.
TEST(QemInfoEdid, AgreesWithEdidDecode)
{
    const Edid edid = Monitor();
    qemtest::TempDir dir;
    const std::string file = dir.File("edid.bin");
    ASSERT_TRUE(qemtest::WriteFile(file, std::string(edid.begin(), edid.end())));
    const auto reference = qeminfotest::RunTool("/usr/bin/edid-decode", {file});
    if (!reference)
        GTEST_SKIP() << "edid-decode is not installed";
    const std::string& theirs = *reference;
    const auto rows = Rows(DumpOf({{0, edid}}, 0));

    // Manufacturer: the id's three letters, packed big-endian.
    const unsigned word = std::stoul(Named(rows, "Vendor").at(0).raw, nullptr, 16);
    // The row shows the id as a little-endian word, so its bytes are swapped back: 0xac10 becomes
    // 0x10ac. Its five-bit groups are 4, 5 and 12, and each added to '@' gives a capital letter.
    const unsigned id = (word & 0xff) << 8 | word >> 8;
    const std::string letters = {static_cast<char>('@' + (id >> 10 & 31)), static_cast<char>('@' + (id >> 5 & 31)),
                                 static_cast<char>('@' + (id & 31))};
    EXPECT_EQ(Matches(theirs, R"(Manufacturer: (\w+))"), std::vector<std::string>{letters});
    // Two rows are called Serial: the first is the number from the header, the second the text of
    // the descriptor, compared further down.
    EXPECT_EQ(Matches(theirs, R"(Serial Number: (\d+)$)"), std::vector<std::string>{Named(rows, "Serial").at(0).text});
    EXPECT_EQ(Matches(theirs, R"(Made in: week (\d+) of (\d+))"),
              std::vector<std::string>{Named(rows, "Week").at(0).text + " " + Named(rows, "Year").at(0).text});
    EXPECT_EQ(Matches(theirs, R"(EDID Structure Version & Revision: (\S+))"),
              std::vector<std::string>{Named(rows, "Edid").at(0).text});
    EXPECT_EQ(Matches(theirs, R"(Gamma: (\S+))"), std::vector<std::string>{Named(rows, "Gamma").at(0).text});

    // Chromaticity to three decimals.
    const auto red = Matches(theirs, R"(Red  : ([0-9.]+), ([0-9.]+))");
    ASSERT_EQ(red.size(), 1u);
    char rounded[32];
    // The tool's two coordinates arrive joined by a space, so they are split there and rounded to
    // the three decimals that the rows print.
    std::snprintf(rounded, sizeof rounded, "%.3f %.3f", std::stod(red[0].substr(0, red[0].find(' '))),
                  std::stod(red[0].substr(red[0].find(' ') + 1)));
    EXPECT_EQ(Named(rows, "RedX").at(0).text + " " + Named(rows, "RedY").at(0).text, rounded);

    // Standard timings: size and refresh.
    std::vector<std::string> standard;
    // Unused slots are left out, so that the list holds just the timings with a size and a refresh
    // rate.
    for (const Row& r : Named(rows, "StdTmng")) {
        if (r.text == "Unused")
            continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.text, m, std::regex(R"((\d+x\d+) pixel (\d+) Hz)")));
        standard.push_back(std::string(m[1]) + " " + std::string(m[2]));
    }
    std::vector<std::string> theirStandard;
    bool inStandard = false;
    for (const std::string& line : qeminfotest::Lines(theirs)) {
        if (line.find("Standard Timings:") != std::string::npos) {
            inStandard = true;
            continue;
        }
        std::smatch m;
        // Only the lines directly after the heading count; the first one of another form ends the
        // section. The tool's refresh rate has decimals, so it is rounded to the whole Hz of the
        // rows, 59.94 becoming 60.
        if (inStandard && std::regex_search(line, m, std::regex(R"(DMT 0x[0-9a-f]+:\s+(\d+x\d+)\s+([0-9.]+) Hz)")))
            theirStandard.push_back(std::string(m[1]) + " " + std::to_string(std::lround(std::stod(m[2]))));
        else if (inStandard)
            break;
    }
    EXPECT_EQ(standard, theirStandard);

    // Detailed timings: active size and pixel clock.
    std::vector<std::string> timings;
    const auto hActive = Named(rows, "HActive"), vActive = Named(rows, "VActive"), freq = Named(rows, "Freq");
    // hActive is indexed by the rows of freq below, so their counts must agree before the loop.
    ASSERT_EQ(hActive.size(), freq.size());
    for (std::size_t i = 0; i < freq.size(); ++i) {
        const long hz = std::stol(freq[i].text.substr(0, freq[i].text.find(' ')));
        char text[64];
        // Same form as the two joined groups of the tool's line: 148500000 Hz becomes "1920x1080
        // 148.500000".
        std::snprintf(text, sizeof text, "%sx%s %.6f", hActive[i].text.c_str(), vActive[i].text.c_str(), hz / 1e6);
        timings.push_back(text);
    }
    EXPECT_EQ(timings, Matches(theirs, R"(DTD \d+:\s+(\d+x\d+)\s+.* ([0-9.]+) MHz)"));
    EXPECT_EQ(Named(rows, "Name").at(0).text + " " + Named(rows, "Serial").at(1).text,
              Matches(theirs, R"(Display Product Name: '(.*)')").at(0) + " " +
                  Matches(theirs, R"(Display Product Serial Number: '(.*)')").at(0));

    // Video codes in order, with the native one.
    std::vector<std::string> vics;
    for (const Row& r : Named(rows, "Rasterid")) {
        // Bit 7 of the raw byte marks the native format and the low seven bits are the code: 0x90
        // is 16, native.
        const unsigned code = std::stoul(r.raw, nullptr, 16);
        vics.push_back(std::to_string(code & 0x7f) + ((code & 0x80) ? " (native)" : ""));
        // The text ends in "NATIVE" or in a bare space; cutting at the last space leaves the
        // format name in both cases.
        EXPECT_EQ(r.text.substr(0, r.text.rfind(' ')), qeminfo_cea_video_format_name(static_cast<int>(code & 0x7f)));
    }
    std::vector<std::string> theirVics;
    for (const std::string& line : qeminfotest::Lines(theirs)) {
        std::smatch m;
        // Exactly four leading spaces are asked for, which keeps out deeper indented VIC lines and
        // the HDMI VIC lines. The lazy middle part and the end anchor let the second group take
        // "(native)" when it is there.
        if (std::regex_search(line, m, std::regex(R"(^    VIC\s+(\d+):.*?(\(native\))?$)")))
            theirVics.push_back(std::string(m[1]) + (m[2].matched ? " (native)" : ""));
    }
    EXPECT_EQ(vics, theirVics);
    // HDMI codes, and the codes the 3D mask names.
    std::vector<std::string> hdmi;
    for (const Row& r : Named(rows, "VIC"))
        hdmi.push_back(r.text);
    EXPECT_EQ(hdmi, Matches(theirs, R"(HDMI VIC (\d+):)"));
    std::vector<std::string> masked;
    // The decoder prints a row for each format the mask names; rows without text add nothing to
    // compare.
    for (const Row& r : Named(rows, "3D_Mask")) {
        if (!r.text.empty())
            masked.push_back(r.text);
    }
    std::vector<std::string> theirMasked;
    bool inMask = false;
    for (const std::string& line : qeminfotest::Lines(theirs)) {
        if (line.find("3D VIC indices that support these capabilities:") != std::string::npos) {
            inMask = true;
            continue;
        }
        std::smatch m;
        // The tool lists numbers where the rows give names, so each number goes through the
        // decoder's own name table first.
        if (inMask && std::regex_search(line, m, std::regex(R"(^\s+VIC\s+(\d+):)")))
            theirMasked.push_back(qeminfo_cea_video_format_name(std::stoi(m[1])));
        else if (inMask)
            break;
    }
    EXPECT_EQ(masked, theirMasked);
    // Two empty lists would compare equal, so this makes sure that the mask was decoded at all.
    EXPECT_FALSE(masked.empty());

    // Both checksums.
    std::vector<std::string> crcs;
    for (const Row& r : Named(rows, "CRC")) {
        // Searching backwards from position 0 tests for a prefix. What follows the colon is the
        // computed sum, two digits that only lack the tool's 0x.
        EXPECT_EQ(r.text.rfind("OK Calculated:", 0), 0u) << r.text;
        crcs.push_back("0x" + r.text.substr(r.text.find(':') + 1));
    }
    EXPECT_EQ(crcs, Matches(theirs, R"(^Checksum: (0x[0-9a-f]+))"));
}

// With the hex dump on, the output is 16 lines of 16 bytes, an empty line and then the decoded
// rows, which is why fixed line numbers can be used.
TEST(QemInfoEdid, DumpAndExtensionRows)
{
    const std::string out = DumpOf({{0, Monitor()}}, 0, 1);
    const auto lines = qeminfotest::Lines(out);
    ASSERT_GT(lines.size(), 17u);
    EXPECT_EQ(lines[0], "00 ff ff ff ff ff ff 00 10 ac c4 a0 4c 4c 4c 4c ");
    EXPECT_EQ(lines[15].substr(lines[15].size() - 3), "19 ");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "000000 blockid    0x00        EDID 1.X Extension");
    // The raw column is not in one byte order: Freq 0x3a02 comes from the bytes 02 3a, while
    // 3D_All 0x0141 comes from 01 41. The mask 0x0003 has bits 0 and 1 set, which name the first
    // two video codes, 16 and 4.
    const char* const expected[] = {
        "000008 Vendor     0xac10      ",
        "000012 Edid       0x0301      1.3",
        "000014 Type       0x80        Digital ",
        "000018 Feature    0xea        Standby Suspend LPoutside RGB Prefered ",
        "000018 RedX       0x28f       0.640",
        "000023 Timings1   0xa5        720x400/70Hz 640x480/60Hz ",
        "000024 Timings2   0x4b        800x600/75Hz ",
        "000024 Timings2   0x4b        1024x768/60Hz 1024x768/75Hz 1280x1024/75Hz ",
        "000026 StdTmng    0xc0d1      1920x1080 pixel 60 Hz 16:9 ",
        "000032 StdTmng    0x0101      Unused",
        "000036 Freq       0x3a02      148500000 Hz",
        "000047 Flags      0x001e      DigitalSeparateSync ",
        "00004b Serial     0xff        CFV9N99T0L0L",
        "00005d Name       0xfc        DELL U2419H",
        "000071 MinFps     0x38        56 Hz",
        "000075 MaxClock   0x11        170 MHz",
        "00007f CRC        0xaa        OK Calculated:aa",
        "000080 blockid    0x02        Additional Timings",
        "000083 DTDs       0xf1        DTDs:1 Underscan Audio YUV444 YUV422 ",
        "000084 Type       0x4c        Video  length:12",
        "000085 Rasterid   0x90        1920x1080p @ 59.94/60Hz NATIVE",
        "000086 Rasterid   0x04        1280x720p @ 59.94/60Hz ",
        "000091 Type       0x23        Audio  length:3",
        "000092 Format     0x09        Channels 2 PCM ",
        "000093 Frequency  0x07        32khz 44khz 48khz ",
        "000094 Bits       0x07        16bit 20bit 24bit ",
        "000096 Speaker    0x01        FrontL/R",
        "000099 Type       0x73        VendorSpecific  length:19",
        "00009a magic      0x030c00    Ok",
        "00009d addr       0x0010      A:1 B:0 C:0 D:0",
        "00009f Ext1       0x38        YUV444 10bit 12bit ",
        "0000a0 MaxClock   0x3c        60",
        "0000a1 Ext2       0xa0        HDMI LatPresent ",
        "0000a2 AudioLat   0x0a        10",
        "0000a3 VideoLat   0x14        20",
        "0000a4 3DExt1     0xc0        3D 3DSomeFormats ",
        "0000a5 3DExt12    0x26        Formatlength:1 HDMI3Dlength:6",
        "0000a6 VIC        0x01        1",
        "0000a7 3D_All     0x0141      FramePacking TopBottom LeftRightHalf ",
        "0000a9 3D_Mask    0x0003      1920x1080p @ 59.94/60Hz",
        "0000a9 3D_Mask    0x0003      1280x720p @ 59.94/60Hz",
        "0000ab 3D_Detail  0x06        0 6 1920x1080p @ 59.94/60Hz",
        "0000ac 3D_Detail  0x16        1 6 1280x720p @ 59.94/60Hz",
        "0000ad Freq       0x1d01      74250000 Hz",
        "0000ff CRC        0x19        OK Calculated:19",
    };
    for (const char* row : expected) {
        const std::string line(row);
        // The added newline makes the row match to its very end, so trailing spaces and empty
        // texts count. Neither the order of the rows nor further rows are checked.
        EXPECT_NE(out.find(line.substr(0, 6) + line.substr(6) + "\n"), std::string::npos) << row;
    }
}

TEST(QemInfoEdid, EdgeCases)
{
    qeminfotest::Context context;
    // Decodes bytes directly, without a board. The base only shifts the printed positions: a block
    // passed with 0x80 is read from its first byte but starts at 000080. Clearing first keeps the
    // cases apart.
    const auto decode = [&](const std::uint8_t* block, int base = 0) {
        qeminfo_clear_output(context.get(), 0);
        qeminfo_edid_decode(context.get(), base, block);
        return context.Output();
    };

    // A base block whose bytes sum to 0 with a checksum byte of 0.
    Edid zero = Monitor();
    zero[127] = 0;
    // Changed before the sum is taken, because this byte is part of it.
    zero[126] = 0;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += zero[static_cast<std::size_t>(i)];
    // Byte 20 takes up the difference; wrapping does no harm, as the sum counts modulo 256. Here
    // the sum is 0x55, so 171 is added and 0x80 becomes 0x2b. The decoder must then print 00, not
    // 256.
    zero[20] = static_cast<std::uint8_t>(zero[20] + (256 - sum % 256) % 256);
    EXPECT_NE(decode(zero.data()).find("00007f CRC        0x00        OK Calculated:00\n"), std::string::npos);

    // A wrong checksum says so and what it should be.
    Edid wrong = Monitor();
    // The checksum byte is outside the calculated sum, so flipping its low bit gives 0xab against
    // an unchanged aa.
    wrong[127] ^= 0x01;
    EXPECT_NE(decode(wrong.data()).find("00007f CRC        0xab        Wrong Calculated:aa\n"), std::string::npos);

    // No EDID header: the block id and the error only.
    Edid bad = Monitor();
    // The first byte stays 0, so the block is still named as a base block before the header check
    // fails. The comparison is of the whole output, so no row may follow.
    bad[3] = 0x7f;
    EXPECT_EQ(decode(bad.data()), "000000 blockid    0x00        EDID 1.X Extension\nError: Signature wrong\n");

    // Other block types: the block id only.
    std::uint8_t map[128] = {0xf0};
    EXPECT_EQ(decode(map, 0x80), "000080 blockid    0xf0        Block Map\n");
    map[0] = 0x33;
    EXPECT_EQ(decode(map, 0x80), "000080 blockid    0x33        Unknown\n");

    // An analog input and a display descriptor of an unknown tag.
    Edid analog = Monitor();
    analog[20] = 0x1f;
    // Replaces the serial descriptor. The bytes 1 and 0x80 are not printable and come out as
    // question marks, and the text ends at the newline, so the 'c' must not appear.
    Put(analog, 72, {0, 0, 0, 0x05, 0, 'a', 1, 'b', 0x80, '\n', 'c'});
    const std::string out = decode(analog.data());
    EXPECT_NE(out.find("000014 Type       0x1f        Analog 0.700/0.300 1.0pp BlackSetup  Sync:Separate Composite "
                       "GreenSerration \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Unknown 05\n00004b ?          0x05        a?b?\n"), std::string::npos) << out;
}

// An extension whose first byte is 0x00 or 0xff gets no rows, even though byte 126 still announces
// one. The indices leave a gap at 2 to show that a missing monitor is reported by number.
TEST(QemInfoEdid, MonitorsAndExtensionTags)
{
    Edid noExtension = Monitor();
    noExtension[128] = 0x00;
    Edid blank = Monitor();
    blank[128] = 0xff;
    const std::vector<std::pair<int, Edid>> monitors = {{0, Monitor()}, {1, noExtension}, {3, blank}};
    for (int monitor : {1, 3}) {
        const std::string out = DumpOf(monitors, monitor);
        // The checksum row proves that the base block was decoded, so the missing extension rows
        // are not just an empty dump.
        EXPECT_NE(out.find("00007f CRC "), std::string::npos) << monitor;
        EXPECT_EQ(out.find("000080 "), std::string::npos) << monitor;
    }
    EXPECT_EQ(DumpOf(monitors, 2, 1), "No monitor 2 connected\n");

    // Without an open board no monitor is asked for.
    qeminfotest::Context context;
    qeminfo_clear_output(context.get(), 0);
    qeminfo_monitor_dump(context.get(), 0, 1);
    EXPECT_EQ(context.Output(), "No monitor 0 connected\n");
}

}  // namespace
