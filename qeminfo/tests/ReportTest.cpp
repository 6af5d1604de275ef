// The tool context, the formatted output buffer, message boxes and the
// report file: its sections in order with their dash lines, CR LF line ends
// without doubled CRs, the board sections for 0, 1 and 8 boards, and the
// environment without secrets.
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qeminfotest::HeadingAt;
using qeminfotest::Section;

// Returns the report's bytes as they stand on disk, so callers can check the CR LF pairs
// themselves. The write is checked with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value. After a failed write the test therefore goes on, and its later
// checks fail too.
std::string WriteReport(qeminfotest::Context& context, const qemtest::TempDir& dir, const char* name = "report.txt")
{
    const std::string path = dir.File(name);
    EXPECT_EQ(qeminfo_write_report(context.get(), path.c_str()), 1);
    return qemtest::ReadFile(path);
}

TEST(QemInfoReport, ContextBuffers)
{
    qeminfotest::Context context;
    EXPECT_EQ(context->output_capacity, QEMINFO_OUTPUT_CAPACITY);
    EXPECT_EQ(context->common_capacity, 8 * QEMINFO_OUTPUT_CAPACITY);
    for (const qeminfo_buffer& board : context->board) {
        EXPECT_EQ(board.capacity, 256 * 1024);
        EXPECT_EQ(board.fill, 0);
        ASSERT_NE(board.data, nullptr);
    }
    EXPECT_EQ(context->driver_handle, nullptr);
}

TEST(QemInfoReport, FormattedOutput)
{
    qeminfotest::Context context;
    qeminfo_clear_output(context.get(), 1);
    // The return value is the fill after the message, not the message's length: "one\n" has 4
    // characters, the LF grows to CR LF, and the fill goes from 0 to 5.
    EXPECT_EQ(qeminfo_printf(context.get(), "one\n"), 5);
    // Only a trailing LF becomes CR LF.
    qeminfo_printf(context.get(), "two\nthree\n");
    qeminfo_printf(context.get(), "%s", "");
    EXPECT_EQ(context.Output(), "one\r\ntwo\nthree\r\n");
    // Clearing empties the buffer and also sets the line-end mode for what follows. With 0 the LF
    // of "42\n" stays a single byte.
    qeminfo_clear_output(context.get(), 0);
    qeminfo_printf(context.get(), "%d\n", 42);
    EXPECT_EQ(context.Output(), "42\n");

    const std::string big(5000, 'm');
    struct Case {
        const char* what;
        int left;        // bytes left before the message
        std::string message;
        bool kept;
    };
    // A message is taken whole or dropped whole. It needs more than 100 bytes left before it, so
    // 100 drops even "x" while 101 keeps it, and it must also fit: 199 characters go into 200
    // bytes, 5000 do not.
    const Case cases[] = {
        {"a 5000-byte message with 200 bytes left", 200, big, false},
        {"a short message with 200 bytes left", 200, "short\n", true},
        {"a message that just fits", 200, std::string(199, 'f'), true},
        {"the 100-byte reserve", 100, "x", false},
        {"within the reserve", 60, "x", false},
        {"just outside the reserve", 101, "x", true},
    };
    for (int crlf = 0; crlf <= 1; ++crlf) {
        for (const Case& c : cases) {
            // This has to zero the old text too. The case with 60 bytes left fills up to capacity
            // - 60 and the next one starts at capacity - 101, so leftover 'o' bytes would fail the
            // check for NULs behind the fill.
            qeminfo_clear_output(context.get(), crlf);
            const int start = context->output_capacity - c.left;
            std::memset(context->output, 'o', static_cast<std::size_t>(start));
            // The fill is set by hand to reach the edge of the buffer without printing up to it.
            // It must match the bytes just written, since the next message is appended at this
            // offset.
            context->output_fill = start;
            const int fill = qeminfo_printf(context.get(), "%s", c.message.c_str());
            // An unchanged fill means the message was dropped. This works because each message in
            // the table has at least one character.
            EXPECT_EQ(fill != start, c.kept) << c.what << " crlf " << crlf;
            EXPECT_LE(fill, context->output_capacity) << c.what;
            // Nothing behind the fill: a dropped message leaves no trace,
            // and the byte past the capacity stays the closing NUL.
            bool clean = true;
            // The loop includes index output_capacity itself, so the allocation must be at least
            // one byte larger than the capacity.
            for (int i = fill; i <= context->output_capacity; ++i)
                clean = clean && context->output[i] == '\0';
            EXPECT_TRUE(clean) << c.what << " crlf " << crlf;
        }
    }
}

TEST(QemInfoReport, MessageBoxTextIsCutAt256Bytes)
{
    qeminfotest::Context context;
    QemLog::Capture capture;
    // The folder does not exist, so the file cannot be created. The path has 16 + 400 + 11 = 427
    // characters, which with the 37 of the first message line makes 464, well over the limit.
    const std::string path = "/no/such/folder/" + std::string(400, 'p') + "/report.txt";
    EXPECT_EQ(qeminfo_write_report(context.get(), path.c_str()), 0);
    ASSERT_EQ(context.Boxes().size(), 1u);
    EXPECT_EQ(context.Boxes()[0].caption, "QEM info");
    const std::string expected = "cbinfo_save() Could not create file!\n" + path;
    // A box holds 255 characters and the closing NUL. After the 37 characters of the first line,
    // 218 characters of the path remain.
    EXPECT_EQ(context.Boxes()[0].text, expected.substr(0, 255));
    EXPECT_TRUE(capture.HasPart("cannot be created"));

    qeminfo_message_box("qeminfo", "%s", "short");
    EXPECT_EQ(context.Boxes()[1].text, "short");
}

// A report on a disk that is full says the system's reason, not only that
// the file could not be made.
TEST(QemInfoReport, AFullDiskIsSaidWithTheSystemsReason)
{
    qeminfotest::Context context;
    QemLog::Capture capture;
    // On Linux /dev/full can be opened, but writes to it fail with ENOSPC. The error thus comes up
    // while the report is written or closed, not when the file is opened, and must still make the
    // call return 0.
    EXPECT_EQ(qeminfo_write_report(context.get(), "/dev/full"), 0);
    ASSERT_FALSE(context.Boxes().empty());
    const std::string& last = context.Boxes().back().text;
    // rfind with position 0 can only match at the start, so this tests a prefix and lets more text
    // follow the reason.
    EXPECT_EQ(last.rfind("cbinfo_save() Could not create file!\n/dev/full: No space left on device\n", 0), 0u) << last;
    EXPECT_TRUE(capture.HasPart("No space left on device"));
}

TEST(QemInfoReport, SectionsInOrder)
{
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    qemtest::TempDir dir;
    const std::string report = WriteReport(context, dir);

    EXPECT_EQ(report.rfind("QEMINFO Information File\r\n========================\r\n\r\n\r\nGeneral Info\r\n", 0), 0u)
        << report.substr(0, 80);
    const char* headings[] = {
        "General Info", "CPU Info", "Registry Info", "Environment", "Boot Info (boot.ini)", "System Resource Info",
        "Driver Info", "Driver Debug Log", "PCI Scan", "PCI Dump", "Monitor 0 Dump", "Monitor 1 Dump",
        "Monitor 2 Dump", "Monitor 3 Dump", "Moravent Dump", "Omek Dump", "ZuzuroVer Dump", "QuildoBoxIngest Dump",
        "Ostrel Dump", "Avatar Dump", "OmekSvc Dump",
    };
    std::size_t previous = 0;
    for (const char* heading : headings) {
        const std::size_t at = HeadingAt(report, heading);
        // This must stop the test: npos is the largest size_t, so storing it in previous would
        // make the order check fail for the headings after it.
        ASSERT_NE(at, std::string::npos) << heading;
        EXPECT_GT(at, previous) << heading;
        previous = at;
    }
    // Every line ends in CR LF; none in CR CR LF or a bare LF.
    EXPECT_EQ(report.find("\r\r\n"), std::string::npos);
    for (std::size_t i = report.find('\n'); i != std::string::npos; i = report.find('\n', i + 1))
        ASSERT_EQ(report[i - 1], '\r') << "bare LF at " << i;
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");

    const std::string general = Section(report, "General Info", "CPU Info");
    // Labels with a value are compared together with it. The others depend on the machine or the
    // moment, so only the label and its padding are checked.
    for (const char* label : {"Date:          ", "qeminfo:       6.0.0.0\r\n", "moravent:      6.0.0.0\r\n",
                              "svnversion:    100465\r\n", "SerialNumber:  not present\r\n", "Computername:  '",
                              "Username:      '", "MajorVersion:  ", "CSDVersion:    ", "Servicepack:   0.0\r\n",
                              "Suitemask:     0000 \r\n", "ProductType:   0000 \r\n", "Processor:     ",
                              "Pagesize:      ", "MinAddr:       ", "MaxAddr:       ", "CPUs:          ",
                              "CPUType:       ", "Memoryload:    ", "TotalPhys:     0x", "AvailExtended: 0x0000000000000000 (0 MB)"})
        EXPECT_NE(general.find(label), std::string::npos) << label;
    EXPECT_EQ(Section(report, "System Resource Info", "Driver Info"), "\r\n\r\n\r\n\r\n");
    // A board without PCI functions or monitors, and no such ring log.
    const std::string dashes(39, '-');
    EXPECT_EQ(Section(report, "PCI Scan", "PCI Dump"), "\r\nPCI Device Tree\r\n" + dashes + "\r\n\r\n\r\n");
    EXPECT_EQ(Section(report, "PCI Dump", "Monitor 0 Dump"), "\r\nPCI Device List \r\n" + dashes + "\r\n\r\n\r\n");
    EXPECT_EQ(Section(report, "Monitor 2 Dump", "Monitor 3 Dump"), "No monitor 2 connected\r\n\r\n" + dashes + "\r\n");
    EXPECT_EQ(Section(report, "Ostrel Dump", "Avatar Dump"), "");
    // The boot configuration is the kernel command line.
    const std::string cmdline = qemtest::ReadFile("/proc/cmdline");
    // With an empty command line, size() - 1 would wrap around and the search would be for a bare
    // CR LF, which proves nothing. Otherwise the last character, the file's own LF, is cut off
    // because the report ends the line with CR LF.
    if (!cmdline.empty()) {
        EXPECT_NE(Section(report, "Boot Info (boot.ini)", "System Resource Info")
                      .find(cmdline.substr(0, cmdline.size() - 1) + "\r\n"),
                  std::string::npos);
    }
}

TEST(QemInfoReport, PciAndMonitorSections)
{
    qeminfotest::PciBytes bridge = qeminfotest::PciBytes::Function(0x8086, 0x244e, 0x060400, 0xd5, 1);
    // Registers 0x19 and 0x1a are the bridge's secondary and subordinate bus. Both are 1, which
    // puts the board at 01:00.0 behind the bridge, and the tree shows it indented one step
    // further. Slot 1c is hexadecimal and appears there as device 28.
    bridge.Set8(0x19, 1).Set8(0x1a, 1);
    const qeminfotest::PciBytes board = qeminfotest::PciBytes::Function(QEMINFO_PCI_VENDOR_QEM, 0x000b, 0x048000, 3);
    // The EDID header, zeros, and the checksum that makes the sum 0.
    std::string edid = "00ffffffffffff00";
    // The string holds two hex digits per byte, so 254 digits are bytes 0 to 126 and the checksum
    // becomes byte 127. The header's six ff bytes add up to 1530 = 0x5fa, and 0x5fa + 0x06 =
    // 0x600, whose low byte is 0.
    edid.resize(2 * 127, '0');
    edid += "06";
    qemtest::ScopedBoard simulated(
        qeminfotest::PciProfile({{"00:1c.0", bridge}, {"01:00.0", board}}, "monitor.1 = " + edid + "\n"));
    ASSERT_TRUE(simulated.Loaded()) << simulated.Error();
    qeminfotest::Context context;
    qemtest::TempDir dir;
    const std::string report = WriteReport(context, dir);
    EXPECT_EQ(Section(report, "PCI Scan", "PCI Dump"),
              "\r\nPCI Device Tree\r\n"
              " bus:0 device:28 function:0 Device:8086/244e at  Vendor : 'Intel' Device : '82801 PCI Bridge'\r\n"
              "  bus:1 device:0 function:0 Device:1f3c/000b at  Vendor : 'QEM' Device : '4K Video Board'\r\n" +
                  std::string(39, '-') + "\r\n\r\n\r\n");
    const std::string dump = Section(report, "PCI Dump", "Monitor 0 Dump");
    EXPECT_NE(dump.find(" Vendor : 'QEM' Device : '4K Video Board' rev:3\r\n\r\n000 Vendor           1f3c      QEM\r\n"),
              std::string::npos);
    EXPECT_NE(dump.find("\r\n01a MaxBus           01        Max subordinate bus:1\r\n"), std::string::npos);
    // The raw dump must reach its last row, f0, so the full 256 bytes of configuration space are
    // covered.
    EXPECT_NE(dump.find("\r\nf0 : 00 00 00 00  "), std::string::npos);
    EXPECT_EQ(Section(report, "Monitor 0 Dump", "Monitor 1 Dump"), "No monitor 0 connected\r\n\r\n" + std::string(39, '-') + "\r\n");
    const std::string monitor = Section(report, "Monitor 1 Dump", "Monitor 2 Dump");
    EXPECT_EQ(monitor.rfind("00 ff ff ff ff ff ff 00 00 00 00 00 00 00 00 00 \r\n", 0), 0u) << monitor;
    EXPECT_NE(monitor.find("\r\n\r\n000000 blockid    0x00        EDID 1.X Extension\r\n"), std::string::npos);
    EXPECT_NE(monitor.find("00007f CRC        0x06        OK Calculated:06\r\n"), std::string::npos) << monitor;
}

TEST(QemInfoReport, BoardSectionsForZeroOneAndEightBoards)
{
    // The simulated boards, the context and the folder are made anew in each round, so box counts
    // and open handles do not carry over from one board count to the next.
    for (int boards : {0, 1, 8}) {
        qemtest::ScopedBoard board(qeminfotest::BoardsProfile(boards));
        ASSERT_TRUE(board.Loaded()) << board.Error();
        qeminfotest::Context context;
        qemtest::TempDir dir;
        const std::string report = WriteReport(context, dir);
        // The leading line end is there even without boards, so for 0 boards the driver section is
        // just two line ends, and the debug section one.
        std::string driver = "\r\n";
        std::string debug;
        for (int n = 0; n < boards; ++n) {
            driver += "QEMDriver" + std::to_string(n) + ":\r\nstatus of " + std::to_string(n) + "\r\n";
            debug += "QEMDriver" + std::to_string(n) + ":\r\nboard " + std::to_string(n) + " says\r\nhello\r\n";
        }
        EXPECT_EQ(Section(report, "Driver Info", "Driver Debug Log"), driver + "\r\n") << boards;
        EXPECT_EQ(Section(report, "Driver Debug Log", "PCI Scan"), debug + "\r\n") << boards;
        // A missing board 0 tells the user once per report, although the
        // PCI and monitor sections open it again.
        EXPECT_EQ(context.Boxes().size(), boards == 0 ? 1u : 0u) << boards;
        // The context is still alive here, so the report itself must have closed each board it
        // opened; the context's clean-up cannot account for the 0.
        EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0) << boards;
    }
}

TEST(QemInfoReport, SecondReportAppendsTheDebugText)
{
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(2));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    qemtest::TempDir dir;
    // The first report drains the boards' debug text into buffers that stay with the context. The
    // second report must use the same context to show that text again.
    WriteReport(context, dir, "first.txt");
    // What the dialog drained meanwhile carries CR LF already; the report
    // shows it without doubling the CR.
    ASSERT_TRUE(qemboard::SimBoard::AppendDebugText("QEMDriver1", "dialog\r\ntext"));
    // The read works on the open card, so it has to stand between open and close. It moves
    // "dialog\r\ntext" into the buffer of board 1; the text appended afterwards is left for the
    // second report to drain.
    ASSERT_TRUE(qeminfo_open_card(context.get(), 1));
    qeminfo_read_card_debuglog(context.get(), 1, 1);
    qeminfo_close_card(context.get());
    ASSERT_TRUE(qemboard::SimBoard::AppendDebugText("QEMDriver1", "\nsecond\n"));
    const std::string report = WriteReport(context, dir, "second.txt");
    // The buffer joins the pieces without adding line ends, hence "hellodialog". On output the LF
    // before "second" gains a CR, while the CR LF after "dialog" stays as it is. Each board's text
    // closes with one line end, whether it brought its own or not.
    EXPECT_EQ(Section(report, "Driver Debug Log", "PCI Scan"),
              "QEMDriver0:\r\nboard 0 says\r\nhello\r\n"
              "QEMDriver1:\r\nboard 1 says\r\nhellodialog\r\ntext\r\nsecond\r\n\r\n");
    EXPECT_EQ(report.find("\r\r\n"), std::string::npos);
}

TEST(QemInfoReport, EnvironmentHidesSecrets)
{
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    // The names put the telling word in different places and in upper, lower and mixed case, so
    // the match must ignore case and look at the whole name. They must be set before the report is
    // written.
    qemtest::ScopedEnv password("DB_PASSWORD", std::string("hunter2"));
    qemtest::ScopedEnv token("api_token", std::string("t0k3n"));
    qemtest::ScopedEnv key("SSH_KEY_FILE", std::string("/k"));
    // The value contains '=' itself. The name ends at the first '=', and all that follows it must
    // be masked; the plain variable below shows that such a value is otherwise printed whole.
    qemtest::ScopedEnv secret("MySecret", std::string("s3cr3t=x"));
    qemtest::ScopedEnv plain("QEMINFO_PLAIN", std::string("visible=1"));
    qeminfotest::Context context;
    qemtest::TempDir dir;
    const std::string report = WriteReport(context, dir);
    const std::string environment = Section(report, "Environment", "Boot Info (boot.ini)");
    for (const char* line : {"\r\nDB_PASSWORD=***\r\n", "\r\napi_token=***\r\n", "\r\nSSH_KEY_FILE=***\r\n",
                             "\r\nMySecret=***\r\n", "\r\nQEMINFO_PLAIN=visible=1\r\n"})
        EXPECT_NE(environment.find(line), std::string::npos) << line;
    // The whole report is searched, not only the environment section, as a value could turn up
    // elsewhere. "/k" is not in the list because so short a text can be part of an ordinary path.
    for (const char* value : {"hunter2", "t0k3n", "s3cr3t"})
        EXPECT_EQ(report.find(value), std::string::npos) << value;
}

TEST(QemInfoReport, ReportFileTextMode)
{
    qemtest::TempDir dir;
    {
        qeminfo_report file;
        ASSERT_TRUE(file.Create(dir.File("text").c_str(), qeminfo_report::Text));
        // The first piece ends in CR and the next begins with LF. The file must remember the last
        // byte between calls, or the pair would come out as CR CR LF.
        file.Write("a\nb\r\nc\r", 7);
        file.Write("\nd\n\n", 4);
        // 3000 characters must come through Printf uncut, and its LF is converted just as in
        // Write.
        file.Printf("%s\n", std::string(3000, 'e').c_str());
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(qemtest::ReadFile(dir.File("text")), "a\r\nb\r\nc\r\nd\r\n\r\n" + std::string(3000, 'e') + "\r\n");
    {
        qeminfo_report file;
        ASSERT_TRUE(file.Create(dir.File("binary").c_str(), qeminfo_report::Binary));
        // Binary mode leaves the bare LF alone. There is no Close here: the destructor at the end
        // of the block must bring the bytes to disk before the file is read back.
        file.Puts("a\nb\r\n");
    }
    EXPECT_EQ(qemtest::ReadFile(dir.File("binary")), "a\nb\r\n");
}

}  // namespace
