// The diagnostic tool's board driver access over the simulated board: open
// and close by device string, the debug print that drains the driver's
// text, driver requests checked for size and version as the driver checks
// them, PCI configuration reads and monitor EDID bytes, and the profile keys
// that feed them.
#include "platform/qemoem/qemoem.h"

#include "platform/board/BoardProfile.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fixed raster section ends in a newline, so devices must begin with its own section header,
// such as "[device QEMDriver0]", and can carry further sections like [pci ...] after it.
std::string Profile(const std::string& devices)
{
    return "[raster 45]\nsize = 1920x1080\nfps = 25\ninterlace = 1\n" + devices;
}

// A board that stays open for one test.
class Board {
public:
    // The constructor cannot return the open's code, so it stays in result. Tests assert result ==
    // 0 before they use handle, which is null after a failed open.
    explicit Board(const char* device = "PCI,card:0") { result = sv_openex(&handle, device, 3, 0x40000, 0, 0); }
    // Tests declare their Board after the ScopedBoard; locals are destroyed in reverse order, so
    // the handle is closed while the simulated board is still loaded. A test that closes the
    // handle itself must set it to null, or this closes it again.
    ~Board()
    {
        if (handle)
            sv_close(handle);
    }
    qemoem_handle* handle = nullptr;
    int result = -1;
};

// Everything the driver holds, drained in chunks of chunk bytes.
std::string Drain(qemoem_handle* handle, int chunk = 4096)
{
    // A failing call ends the loop just as a count of 0 does, so an empty result alone does not
    // prove that the handle works. Tests check the open first.
    std::string text;
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    for (;;) {
        int count = -1;
        if (sv_debugprint(handle, buffer.data(), chunk, &count) != 0 || count == 0)
            return text;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

// A request record as 32-bit words, zeroed, where word i lies at byte offset 4 * i: w[2] is the
// request code, w[3] the driver's result, w[4] the first field of the request itself. bytes must
// be a multiple of 4, and the pointer from Data() holds only until w is reassigned or resized.
struct Words {
    explicit Words(std::size_t bytes) : w(bytes / 4, 0) {}
    std::vector<std::int32_t> w;
    void* Data() { return w.data(); }
};

// size changes only the size word; the buffer stays at five words, 20 bytes. A record can thus
// claim 16 or 8 bytes without a short allocation behind it, but a size above 20 would claim memory
// that the vector does not own.
Words StatusRequest(std::int32_t size = 20, std::int32_t version = 11203)
{
    Words r(20);
    r.w = {size, version, 0, 0, -1};
    return r;
}

// Builds the 64-byte record of request 40. Width 3 asks for a 32-bit word and width 1 for a single
// byte; the value read comes back in w[12], byte offset 48.
Words PciRead(int bus, int device, int function, int offset, int width)
{
    Words r(64);
    r.w[0] = 64;
    r.w[1] = 11203;
    r.w[4] = bus;
    r.w[5] = width;
    r.w[7] = device;
    r.w[10] = offset;
    r.w[14] = function;
    return r;
}

TEST(Qemoem, OpenAndCloseByDeviceString)
{
    // Two devices make cards 0 and 1 openable. Cards 2 and 15 are well-formed names without a
    // device (162), while card 16 is out of range and fails as a bad string (160).
    qemtest::ScopedBoard board(Profile("[device QEMDriver0]\n[device QEMDriver1]\n"));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    QemLog::Capture capture;
    struct Case {
        const char* device;
        int result;
    };
    const Case cases[] = {
        {"PCI,card:0", 0},   {"PCI", 0},           {"PCI,card:1", 0},      {"PCI,card:2", 162},
        {"PCI,card:15", 162}, {"PCI,card:16", 160}, {"PCI,card:", 160},     {"PCI,card:1x", 160},
        {"USB,card:0", 160}, {"", 160},            {"PCI,channel:0", 160},
    };
    for (const Case& c : cases) {
        // Starts non-null so that the check below proves a failed open writes null, rather than
        // leaving the caller's value in place.
        qemoem_handle* handle = reinterpret_cast<qemoem_handle*>(1);
        EXPECT_EQ(sv_openex(&handle, c.device, 3, 0x40000, 0, 0), c.result) << c.device;
        EXPECT_EQ(handle == nullptr, c.result != 0) << c.device;
        if (handle) {
            EXPECT_EQ(sv_close(handle), 0);
        }
    }
    // Card N is looked up as device QEMDriverN, and the failed open of card 2 leaves that device
    // path in the log.
    EXPECT_TRUE(capture.HasPart("\\\\.\\QEMDriver2"));
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);

    qemoem_handle* handle = nullptr;
    // The argument checks differ in their codes: a missing handle pointer or a nonzero reserved
    // word gives 1, a null device string counts as a bad open string (160), and closing null gives
    // 10.
    EXPECT_EQ(sv_openex(nullptr, "PCI", 3, 0x40000, 0, 0), 1);
    EXPECT_EQ(sv_openex(&handle, nullptr, 3, 0x40000, 0, 0), 160);
    EXPECT_EQ(sv_openex(&handle, "PCI", 3, 0x40000, 1, 0), 1);
    EXPECT_EQ(sv_close(nullptr), 10);

    // The open handshake stays pending while the handle lives.
    Board open;
    ASSERT_EQ(open.result, 0);
    EXPECT_EQ(qemboard::SimBoard::Counters().pendingRequests, 1);
    EXPECT_EQ(sv_close(open.handle), 0);
    // Closing must also end the handshake request, or it would stay pending with no handle left to
    // own it.
    EXPECT_EQ(qemboard::SimBoard::Counters().pendingRequests, 0);
    // A closed handle is refused, not followed.
    EXPECT_EQ(sv_close(open.handle), 11);
    // The 7 shows that even a refused call sets the count to 0, so a caller that ignores the
    // result does not read stale bytes.
    int count = 7;
    char buffer[16];
    EXPECT_EQ(sv_debugprint(open.handle, buffer, sizeof buffer, &count), 11);
    EXPECT_EQ(count, 0);
    // Keeps the destructor of open from closing the handle once more.
    open.handle = nullptr;

    // A device that exists but denies access answers 161, apart from the 162 of an absent one.
    qemboard::SimBoard::SetAccessDenied("QEMDriver1", true);
    EXPECT_EQ(sv_openex(&handle, "PCI,card:1", 3, 0x40000, 0, 0), 161);
}

TEST(Qemoem, DebugPrintDrainsTheDriverText)
{
    // The doubled backslashes reach the profile as escapes, which its parser decodes. The two
    // debugtext lines are joined with nothing between them, 24 bytes in all.
    qemtest::ScopedBoard board(Profile("[device QEMDriver0]\n"
                                       "debugtext = line one\\r\\nline\\ttwo\\n\n"
                                       "debugtext = \\x01end\\\\\n"));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Board b;
    ASSERT_EQ(b.result, 0);
    // With chunks of 5 the 24 bytes need at least five calls, so this also covers text cut across
    // calls. The literal is split after \x01 because C++ would otherwise take the e of "end" as a
    // further hex digit.
    EXPECT_EQ(Drain(b.handle, 5), "line one\r\nline\ttwo\n\x01" "end\\");
    EXPECT_EQ(Drain(b.handle), "");  // handed out once only

    // Text the driver prints later comes next; one call hands out 4096 bytes
    // at most, whatever the buffer holds.
    const std::string big(10000, 'x');
    ASSERT_TRUE(qemboard::SimBoard::AppendDebugText("QEMDriver0", big));
    std::vector<char> buffer(8192);
    int count = 0;
    ASSERT_EQ(sv_debugprint(b.handle, buffer.data(), 8192, &count), 0);
    EXPECT_EQ(count, 4096);
    // The remaining 5904 bytes arrive complete: the limit on one call delays text and drops none.
    EXPECT_EQ(Drain(b.handle).size(), 10000u - 4096u);
    EXPECT_EQ(sv_debugprint(b.handle, nullptr, 16, &count), 1);
}

TEST(Qemoem, DriverRequestsAreCheckedAsTheDriverChecksThem)
{
    // Card 0 leaves its status text to the driver, which builds it from these keys and shows
    // 0x00060005 as 6.0.5. Card 1 gives a statustext, which replaces the built text entirely.
    qemtest::ScopedBoard board(Profile("[device QEMDriver0]\nboardtype = 18\ndriverversion = 0x00060005\n"
                                       "jack.0 = output\n"
                                       "[device QEMDriver1]\nstatustext = state of one\\nsecond line\\n\n"));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    QemLog::Capture capture;
    Board zero;
    Board one("PCI,card:1");
    ASSERT_EQ(zero.result, 0);
    ASSERT_EQ(one.result, 0);

    // The status request is answered on the debug text.
    Words status = StatusRequest();
    EXPECT_EQ(ps_driver_call(zero.handle, 33, status.Data()), 0);
    EXPECT_EQ(status.w[2], 33);  // the library puts the request code in
    const std::string text = Drain(zero.handle);
    EXPECT_NE(text.find("QEMDriver0: board type 18"), std::string::npos) << text;
    EXPECT_NE(text.find("driver 6.0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("jack 0 \"output\""), std::string::npos) << text;
    Words status1 = StatusRequest();
    EXPECT_EQ(ps_driver_call(one.handle, 33, status1.Data()), 0);
    EXPECT_EQ(Drain(one.handle), "state of one\nsecond line\n");

    struct Case {
        const char* what;
        Words record;
        int code;
        int result;
    };
    // Size 16 is the smallest record the library carries, so the driver itself finds it too short
    // for this request; size 8 is stopped in the library. Both answer 4. The wrong version gives
    // 202 and the unknown code 3.
    Case cases[] = {
        {"another layout version", StatusRequest(20, 11204), 33, 202},
        {"a record shorter than the request", StatusRequest(16), 33, 4},
        {"a size word the library cannot carry", StatusRequest(8), 33, 4},
        {"an unknown request code", StatusRequest(), 250, 3},
    };
    // Taken by non-const reference because Data() hands out writable memory and the call writes
    // into the record.
    for (Case& c : cases) {
        // Cleared for each case, so the log check below can only be met by this case's own
        // refusal.
        capture.Clear();
        EXPECT_EQ(ps_driver_call(zero.handle, c.code, c.record.Data()), c.result) << c.what;
        EXPECT_FALSE(capture.CoreTexts().empty()) << c.what;
    }
    EXPECT_EQ(Drain(zero.handle), "");  // refused requests printed nothing
    EXPECT_EQ(ps_driver_call(zero.handle, 33, nullptr), 1);
    EXPECT_EQ(ps_driver_call(nullptr, 33, status.Data()), 10);
}

TEST(Qemoem, PciConfigurationReads)
{
    qemtest::TempDir dir;
    // A machine's sysfs folder: one function with a 64-byte configuration
    // file (what an unprivileged reader gets), one that the profile replaces.
    std::string config64(64, '\0');
    // Configuration space is little-endian: bytes 86 80 34 12 read as the word 0x12348086, vendor
    // 0x8086 in the low half and device 0x1234 in the high half. The single byte at offset 2 is
    // 0x34.
    config64[0] = '\x86';
    config64[1] = '\x80';
    config64[2] = '\x34';
    config64[3] = '\x12';
    fs::create_directories(dir.File("sys/0000:00:1f.3"));
    fs::create_directories(dir.File("sys/0000:03:00.1"));
    fs::create_directories(dir.File("sys/0001:00:00.0"));  // another domain: left out
    ASSERT_TRUE(qemtest::WriteFile(dir.File("sys/0000:00:1f.3/config"), config64));
    // The fill bytes 0x11 and 0x22 occur in no expected value, so an answer taken from the wrong
    // source fails the comparison.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("sys/0000:03:00.1/config"), std::string(256, '\x11')));
    ASSERT_TRUE(qemtest::WriteFile(dir.File("sys/0001:00:00.0/config"), std::string(256, '\x22')));
    ASSERT_TRUE(qemtest::WriteFile(dir.File("fixture"), std::string("\xde\xc0\xad\xde", 4)));
    // Config lines are appended and spaces between bytes ignored, giving 01 02 03 04 05 06 for
    // 03:00.1. The section name is accepted with or without the domain 0000.
    qemtest::ScopedBoard board(Profile("[device QEMDriver0]\n"
                                       "[pcisysfs]\npath = " + dir.File("sys") + "\n"
                                       "[pci 03:00.1]\nconfig = 0102 0304\nconfig = 0506\n"
                                       "[pci 0000:05:1f.7]\nfile = " + dir.File("fixture") + "\n"));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Board b;
    ASSERT_EQ(b.result, 0);
    struct Case {
        int bus, device, function, offset, width;
        int result;
        std::uint32_t value;
    };
    // Bytes that an existing function lacks read as 0, while an empty slot reads as all ones, as
    // on a real PCI bus. The value column of a refused row (result 1) is not compared.
    const Case cases[] = {
        {0x00, 0x1f, 3, 0, 3, 0, 0x12348086u},   // vendor and device of a sysfs function
        {0x00, 0x1f, 3, 2, 1, 0, 0x34u},         // one byte
        {0x00, 0x1f, 3, 64, 3, 0, 0u},           // past what sysfs gave
        {0x03, 0x00, 1, 0, 3, 0, 0x04030201u},   // the profile wins over sysfs
        {0x03, 0x00, 1, 5, 1, 0, 0x06u},         // appended config line
        {0x05, 0x1f, 7, 0, 3, 0, 0xdeadc0deu},   // from a file
        {0x00, 0x00, 0, 0, 3, 0, 0xffffffffu},   // an empty slot
        {0x00, 0x00, 0, 7, 1, 0, 0xffu},
        {0x00, 0x1f, 3, 4094, 3, 1, 0u},         // a word past the end
        {0x00, 0x1f, 3, 2, 3, 1, 0u},            // an unaligned word
        {0x00, 0x1f, 3, 0, 2, 1, 0u},            // an unknown width
        {0x00, 0x20, 0, 0, 3, 1, 0u},            // device 32
        {0x00, 0x00, 8, 0, 3, 1, 0u},            // function 8
        {256, 0x00, 0, 0, 3, 1, 0u},             // bus 256
    };
    for (const Case& c : cases) {
        Words r = PciRead(c.bus, c.device, c.function, c.offset, c.width);
        EXPECT_EQ(ps_driver_call(b.handle, 40, r.Data()), c.result)
            << c.bus << ":" << c.device << "." << c.function << " @" << c.offset;
        if (c.result == 0) {
            // The record's words are signed, so the cast is needed to compare values such as
            // 0xffffffff, which w[12] holds as -1.
            EXPECT_EQ(static_cast<std::uint32_t>(r.w[12]), c.value)
                << c.bus << ":" << c.device << "." << c.function << " @" << c.offset;
        }
    }
    // Bus 0 of domain 1 was not taken for domain 0.
    Words other = PciRead(0, 0, 0, 0, 1);
    ASSERT_EQ(ps_driver_call(b.handle, 40, other.Data()), 0);
    // Ignoring the domain would have returned 0x22 here, from the file of 0001:00:00.0.
    EXPECT_EQ(other.w[12], 0xff);
}

TEST(Qemoem, MachinePciFunctionsThroughSysfs)
{
    const std::string sysfs = "/sys/bus/pci/devices";
    // The test depends on the hardware it runs on, so a machine or container without PCI functions
    // skips it instead of failing.
    if (!fs::exists(sysfs) || fs::is_empty(sysfs))
        GTEST_SKIP() << "this machine shows no PCI functions";
    std::string first;
    for (const auto& entry : fs::directory_iterator(sysfs)) {
        const std::string name = entry.path().filename().string();
        // Directory order is unspecified; taking the lowest name makes repeated runs pick the same
        // function. Other domains are passed over because the request has no field for one.
        if (name.compare(0, 5, "0000:") == 0 && (first.empty() || name < first))
            first = name;
    }
    if (first.empty())
        GTEST_SKIP() << "no PCI function in domain 0";
    const std::string config = qemtest::ReadFile(sysfs + "/" + first + "/config");
    // The first four bytes are copied below, so a shorter file must stop the test here.
    ASSERT_GE(config.size(), 4u);
    qemtest::ScopedBoard board(Profile("[device QEMDriver0]\n[pcisysfs]\npath = " + sysfs + "\n"));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Board b;
    ASSERT_EQ(b.result, 0);
    // Names have the fixed form DDDD:BB:DD.F with hexadecimal fields: 0000:00:1f.3 gives bus 0
    // from position 5, device 31 from position 8 and function 3 from position 11. The function is
    // a single digit from 0 to 7.
    const int bus = std::stoi(first.substr(5, 2), nullptr, 16);
    const int device = std::stoi(first.substr(8, 2), nullptr, 16);
    const int function = first[11] - '0';
    Words r = PciRead(bus, device, function, 0, 3);
    ASSERT_EQ(ps_driver_call(b.handle, 40, r.Data()), 0);
    std::uint32_t expected = 0;
    // Copies the bytes in host order, which equals the driver's little-endian word on a
    // little-endian machine.
    std::memcpy(&expected, config.data(), 4);
    EXPECT_EQ(static_cast<std::uint32_t>(r.w[12]), expected) << first;
}

TEST(Qemoem, MonitorEdidBytes)
{
    qemtest::TempDir dir;
    // The bytes run down from 255 to 0, each value once, so a shifted or shortened copy cannot
    // compare equal.
    std::string edid(256, '\0');
    for (int i = 0; i < 256; ++i)
        edid[static_cast<std::size_t>(i)] = static_cast<char>(255 - i);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("edid"), edid));
    // The two monitor.0 lines join to ten bytes. Monitor 1 has no entry and monitor 3 names a file
    // that does not exist, which does not keep the profile from loading.
    qemtest::ScopedBoard board(Profile("[device QEMDriver0]\n"
                                       "monitor.0 = 00ffffffffffff00\nmonitor.0 = 4c2d\n"
                                       "monitor.2.file = " + dir.File("edid") + "\n"
                                       "monitor.3.file = " + dir.File("missing") + "\n"));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    QemLog::Capture capture;
    Board b;
    ASSERT_EQ(b.result, 0);
    // Filled with 0xaa, a value that tells untouched bytes from copied or zero-padded ones. The 44
    // bytes beyond the requested 256 act as a guard.
    std::vector<std::uint8_t> bytes(300, 0xaa);
    ASSERT_EQ(sv_monitorinfo(b.handle, 0, bytes.data(), 256), 0);
    // The ten given bytes and the first padding zero.
    const std::vector<std::uint8_t> head{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x4c, 0x2d, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 11), head);
    EXPECT_EQ(bytes[255], 0x00);  // zero after the given bytes
    EXPECT_EQ(bytes[256], 0xaa);  // nothing past the size
    ASSERT_EQ(sv_monitorinfo(b.handle, 2, bytes.data(), 256), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 256), edid);
    EXPECT_EQ(sv_monitorinfo(b.handle, 1, bytes.data(), 256), 200);
    // An unreadable file looks to the caller like no monitor at all; only the log tells the two
    // apart.
    EXPECT_EQ(sv_monitorinfo(b.handle, 3, bytes.data(), 256), 200);
    EXPECT_TRUE(capture.HasPart("cannot be read"));
    std::uint8_t small[4] = {};
    // A buffer smaller than the EDID is no error: the copy is cut to the given size.
    ASSERT_EQ(sv_monitorinfo(b.handle, 2, small, 4), 0);
    EXPECT_EQ(small[0], 255);
}

TEST(Qemoem, ProfileKeysOfTheDiagnosticAnswers)
{
    struct Case {
        const char* text;
        const char* error;  // part of the refusal, or null when accepted
    };
    // Each refusal sits just past a limit: \x needs two digits, monitors end at 15, PCI devices at
    // 1f and functions at 7, and only domain 0 is accepted. A pci section needs exactly one of
    // config and file, and its short and long names count as the same function.
    const Case cases[] = {
        {"[device A]\ndebugtext = a\\qb\n", "escape"},
        {"[device A]\ndebugtext = cut\\x4\n", "escape"},
        {"[device A]\nstatustext = ends\\\n", "escape"},
        {"[device A]\ndebugtext = \\x41\\x20\\\\\n", nullptr},
        {"[device A]\nmonitor.16 = 00\n", "monitor index"},
        {"[device A]\nmonitor.0 = 0g\n", "hexadecimal"},
        {"[device A]\nmonitor.0 = 00\nmonitor.0.file = /x\n", "bytes and a file"},
        {"[pci 00:20.0]\nconfig = 00\n", "BB:DD.F"},
        {"[pci 00:1f.8]\nconfig = 00\n", "BB:DD.F"},
        {"[pci 0001:00:00.0]\nconfig = 00\n", "BB:DD.F"},
        {"[pci zz:00.0]\nconfig = 00\n", "BB:DD.F"},
        {"[pci 00:00.0]\n", "either config or file"},
        {"[pci 00:00.0]\nconfig = 00\nfile = /x\n", "either config or file"},
        {"[pci 00:00.0]\nconfig = 00\n[pci 0000:00:00.0]\nconfig = 00\n", "given twice"},
        {"[pci 00:00.0]\nsize = 1\n", "unknown pci key"},
        {"[pcisysfs]\nfolder = /sys\n", "unknown pcisysfs key"},
        {"[pcisysfs x]\n", "unknown section"},
        {"[pci ff:1f.7]\nconfig = 00\n[pcisysfs]\npath = /sys/bus/pci/devices\n", nullptr},
    };
    for (const Case& c : cases) {
        qemboard::BoardProfile profile;
        std::string error;
        const bool ok = qemboard::ParseBoardProfile(c.text, profile, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.text << error;
        if (c.error) {
            // Only a fragment is matched, so messages may be reworded as long as they keep these
            // words.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << error;
        }
    }
    qemboard::BoardProfile profile;
    std::string error;
    ASSERT_TRUE(qemboard::ParseBoardProfile("[device A]\ndebugtext = \\x41\\x20\\\\\n", profile, error));
    EXPECT_EQ(profile.devices[0].debugText, "A \\");
    // 4096 configuration bytes at most, over all lines.
    std::string config = "[pci 00:00.0]\n";
    for (int i = 0; i < 256; ++i)
        config += "config = " + std::string(32, '0') + "\n";
    // Each line holds 32 hex digits, 16 bytes, so 256 lines make exactly 4096 and are still
    // accepted. The extra line below adds byte 4097 and must be refused.
    EXPECT_TRUE(qemboard::ParseBoardProfile(config, profile, error)) << error;
    EXPECT_FALSE(qemboard::ParseBoardProfile(config + "config = 00\n", profile, error));
}

}  // namespace
