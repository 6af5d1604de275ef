// The device status controls, the VTR control controls and the VTR
// emulation controls on an input path of a Torquin board with a tape machine
// and two Pelka boards (the first also the security device). The log
// callback's announcement of the path is tested with the control walk.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_tcpip.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

using namespace qemmltest;
using qemboard::SimBoard;

namespace {

std::string VtrProfile()
{
    std::string profile = R"([raster 0]
size = 720x576
fps = 25
interlace = 2

[raster 1]
size = 720x486
fps = 30
interlace = 2

[raster 34]
size = 1920x1080
fps = 30
interlace = 2

[raster 45]
size = 1920x1080
fps = 25
interlace = 1

[raster 111]
size = 4096x2160
fps = 24
interlace = 1
)";
    for (const char* pelka : {"QEMDriver0", "QEMDriver1"}) {
        profile += std::string("\n[device ") + pelka + "]\n";
        profile += R"(boardtype = 20
driverversion = 0x00060000
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4
publickey = 00112233445566778899aabbccddeeff
)";
    }
    profile += R"(
[device QEMDriver2]
boardtype = 21
driverversion = 0x00060000
serial = 4711
clock = manual
rasters = 34, 0, 1, 45, 111
videomode = 0x40000022
memory = 0x4000000
vtr = 1
query.81 = 0x01020304
query.82 = 1
query.83 = 0x0a0b0c0d
query.84 = 1
query.127 = 66
query.128 = 8
query.129 = 16
query.130 = 8
query.15 = 48000
option.0x10008 = 2048
option.0x10007 = 1
option.207 = 0
option.148 = 0
option.220 = 0
option.144 = 0
option.145 = 0
option.146 = 3
option.147 = 4
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
)";
    return profile;
}

MLpv Real(MLint64 param, double value)
{
    MLpv pv = Pv(param, 0);
    pv.value.real64 = value;
    return pv;
}

// The request words of the board's requests with this code, oldest first:
// the words at offsets 16, 20 and 24.
struct Words {
    std::int32_t w16, w20, w24;
};
std::vector<Words> Requests(std::uint32_t code)
{
    std::vector<Words> found;
    for (const qemboard::TraceEntry& e : SimBoard::Trace()) {
        if (e.code != code || e.request.size() < 24)
            continue;
        Words w{};
        std::memcpy(&w.w16, e.request.data() + 16, 4);
        std::memcpy(&w.w20, e.request.data() + 20, 4);
        if (e.request.size() >= 28)
            std::memcpy(&w.w24, e.request.data() + 24, 4);
        found.push_back(w);
    }
    return found;
}

constexpr std::uint32_t kParameterRequest = 71;
constexpr std::uint32_t kSlaveModeRequest = 28;
constexpr std::uint32_t kRandomRequest = 130;
constexpr std::uint32_t kVtrStatusRequest = 24;

class QemmlStatusVtr : public ::testing::Test {
protected:
    QemmlStatusVtr() : mLibrary(VtrProfile()) {}
    void SetUp() override
    {
        ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
        ASSERT_EQ(mlOpen(0x4030100000000000LL, nullptr, &mHandle), ML_STATUS_NO_ERROR);
        InstallLog(mHandle);
        ClearLog();
    }
    void TearDown() override
    {
        SimBoard::ResetControls();
        SimBoard::SetTrace(false);
        EXPECT_EQ(mlClose(mHandle), ML_STATUS_NO_ERROR);
    }
    qemml_path* Path() const { return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(mHandle)); }
    MLstatus Set(MLpv pv)
    {
        MLpv list[] = {pv, PvEnd()};
        return mlSetControls(mHandle, list);
    }
    MLpv Get(MLpv pv, MLstatus expected = ML_STATUS_NO_ERROR)
    {
        MLpv list[] = {pv, PvEnd()};
        EXPECT_EQ(mlGetControls(mHandle, list), expected) << std::hex << pv.param;
        return list[0];
    }
    // Runs the action with the trace on and returns the requests with this
    // code that it made.
    template <typename F>
    std::vector<Words> Traced(std::uint32_t code, F action)
    {
        SimBoard::ClearTrace();
        SimBoard::SetTrace(true);
        action();
        SimBoard::SetTrace(false);
        return Requests(code);
    }

    ScopedLibrary mLibrary;
    MLopenid mHandle = 0;
};

// --- device status -------------------------------------------------------------

TEST_F(QemmlStatusVtr, SingleValuesOfTheBoard)
{
    ASSERT_NE(Path()->security, nullptr);
    const struct {
        MLint64 param;
        std::int32_t value;
        std::int32_t length;  // -2: not written
    } cases[] = {
        {0xff00012, 0x51454d20, -2},  // "QEM "
        {0xff04012, 2, 1},            // card
        {0xff05012, 2, 1},            // render boards
        {0xff06012, 0, 1},            // channel
        {0xff07012, 0, 1},            // raw devices
        {0xff10012, 0x6000000, -2},
        {0xff13012, 4711, 1},
        {0xff14012, 0, 1},            // no raw device
        {0xff20012, 0x0b0c0d0a, 1},   // rotated left by 8 bits
        {0xff22012, 0x02030401, 1},
        {0xff23012, 1, 1},            // not rotated
        {0xff24012, 66, 1},
        {0xff25012, 8, 1},
        {0xff30012, 8, 1},
        {0xff31012, 16, 1},
    };
    for (const auto& c : cases) {
        MLpv pv = Pv(c.param, 0);
        pv.length = -2;
        pv = Get(pv);
        EXPECT_EQ(pv.value.int32, c.value) << std::hex << c.param;
        EXPECT_EQ(pv.length, c.length) << std::hex << c.param;
    }
    EXPECT_EQ(Get(Pv(0xff99012, 0), ML_STATUS_INVALID_PARAMETER).length, -1);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_getcontrols_qemstatus: Unknown command 0ff99012"));
}

TEST_F(QemmlStatusVtr, DriverVersionIsRotatedLeftByEightBits)
{
    SimBoard::InjectReplyWord(74, 24, 0x04030201);
    EXPECT_EQ(static_cast<std::uint32_t>(Get(Pv(0xff11012, 0)).value.int32), 0x03020104u);
    SimBoard::InjectResult(74, 1, 1);
    Get(Pv(0xff11012, 0), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHasPart("qemml_getcontrols_qemstatus: sv_query(SV_QUERY_VERSION_DRIVER) = 1 '"));
}

TEST_F(QemmlStatusVtr, BoardTypeNameIsCutToTheBufferAndCountsAsItsFamilyDoes)
{
    const struct {
        int boardtype;
        int maxLength;
        const char* text;
        int length;
    } cases[] = {
        {18, 4, "Mor", 4},       {20, 64, "Pelka", 5},     {15, 64, "Vintrel", 8}, {28, 64, "Torquin2", 8},
        {25, 64, "Nuvari", 6},   {99, 64, "Unknown", 8},   {19, 1, "", 1},         {21, 0, "", 0},
    };
    const int saved = Path()->devinfo->boardtype;
    for (const auto& c : cases) {
        Path()->devinfo->boardtype = c.boardtype;
        char buffer[65];
        std::memset(buffer, 'x', sizeof buffer);
        const MLpv pv = Get(PvPointer(0xff12021, buffer, 0, c.maxLength));
        EXPECT_EQ(pv.length, c.length) << c.boardtype;
        if (c.maxLength > 0) {
            EXPECT_STREQ(buffer, c.text) << c.boardtype;
        }
        EXPECT_EQ(buffer[c.maxLength], 'x') << "written past the buffer for " << c.boardtype;
    }
    Path()->devinfo->boardtype = saved;
}

TEST_F(QemmlStatusVtr, SecurityDeviceServices)
{
    std::uint8_t random[100] = {};
    EXPECT_EQ(Get(PvPointer(ML_QEMSTATUS_RANDOM_POINTER, random, 0, 100)).length, 16);
    EXPECT_EQ(std::count(random + 16, random + 100, 0), 84);
    const auto none = Traced(kRandomRequest, [&] {
        EXPECT_EQ(Get(PvPointer(ML_QEMSTATUS_RANDOM_POINTER, random, 5, 0)).length, 0);
    });
    EXPECT_TRUE(none.empty());

    // The clock text, and a short buffer that gets a cut, terminated text.
    char clock[64];
    MLpv pv = Get(PvPointer(ML_QEMSTATUS_TIME_POINTER, clock, 0, 64));
    EXPECT_EQ(pv.length, 19);
    EXPECT_TRUE(std::regex_match(clock, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << clock;
    char small[9];
    std::memset(small, 'x', sizeof small);
    pv = Get(PvPointer(ML_QEMSTATUS_TIME_POINTER, small, 0, 8));
    EXPECT_EQ(pv.length, 7);
    EXPECT_EQ(std::string(small), std::string(clock, 7));
    EXPECT_EQ(small[8], 'x');

    // The key copy takes what the length asks for, never more than the
    // buffer holds; the length is not written and the key not logged.
    std::uint8_t key[12];
    std::memset(key, 0xee, sizeof key);
    pv = Get(PvPointer(ML_QEMSTATUS_PUBLICKEY_POINTER, key, 200, 8));
    EXPECT_EQ(pv.length, 200);
    const std::uint8_t expected[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(std::memcmp(key, expected, sizeof key), 0);
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("1122334455"), std::string::npos) << line;

    // Without a security device each service gives 13 and says why.
    sv_handle* security = Path()->security;
    Path()->security = nullptr;
    Get(PvPointer(ML_QEMSTATUS_RANDOM_POINTER, random, 0, 16), ML_STATUS_DEVICE_ERROR);
    Get(PvPointer(ML_QEMSTATUS_TIME_POINTER, clock, 0, 64), ML_STATUS_DEVICE_ERROR);
    Get(PvPointer(ML_QEMSTATUS_PUBLICKEY_POINTER, key, 8, 8), ML_STATUS_DEVICE_ERROR);
    Path()->security = security;
    EXPECT_TRUE(LogHas("QEMML-Warning:ML_QEMSTATUS_RANDOM_POINTER: no security device"));
    EXPECT_TRUE(LogHas("QEMML-Warning:ML_QEMSTATUS_TIME_POINTER: no security device"));
    EXPECT_TRUE(LogHas("QEMML-Warning:ML_QEMSTATUS_PUBLICKEY_POINTER: no security device"));
}

TEST_F(QemmlStatusVtr, RasterStatusRecordsLeaveRoomForOneMore)
{
    std::vector<std::uint8_t> buffer(1000, 0xee);
    EXPECT_EQ(Get(PvPointer(0xff43021, buffer.data(), 0, 664)).length, 332);
    const MLpv pv = Get(PvPointer(0xff43021, buffer.data(), 0, 1000));
    ASSERT_EQ(pv.length, 664);
    std::int32_t width0 = 0, width1 = 0;
    std::memcpy(&width0, buffer.data(), 4);
    std::memcpy(&width1, buffer.data() + 332, 4);
    EXPECT_EQ(width0, 1920);  // raster 34, the first of five
    EXPECT_EQ(width1, 720);   // raster 0
    EXPECT_EQ(buffer[664], 0xee);
}

// --- VTR control ---------------------------------------------------------------

TEST_F(QemmlStatusVtr, VtrControlSendsOneCommandPerControl)
{
    const struct {
        MLpv pv;
        std::int32_t code;
        std::int32_t value;
    } cases[] = {
        {Real(ML_VTRCONTROL_JOG_REAL64, 0.5), 14, 32768},
        {Real(ML_VTRCONTROL_JOG_REAL64, -1.0), 14, -65536},
        {Real(ML_VTRCONTROL_SHUTTLE_REAL64, 1e30), 15, 0x7fffffff},
        {Pv(ML_VTRCONTROL_STANDBYON_INT32, 9), 7, 1},
        {Pv(ML_VTRCONTROL_STANDBYOFF_INT32, 9), 7, 0},
        {Pv(ML_VTRCONTROL_PLAY_INT32, 9), 4, 0},
        {Pv(ML_VTRCONTROL_GOTO_INT32, 1234), 10, 1234},
        {Pv(ML_VTRCONTROL_TIMECODEDELAY_INT32, 3), 51, 3},
    };
    for (const auto& c : cases) {
        const auto sent = Traced(kParameterRequest, [&] { EXPECT_EQ(Set(c.pv), ML_STATUS_NO_ERROR); });
        ASSERT_EQ(sent.size(), 1u) << std::hex << c.pv.param;
        EXPECT_EQ(sent[0].w16, 7);  // VTR master set
        EXPECT_EQ(sent[0].w20, c.code) << std::hex << c.pv.param;
        EXPECT_EQ(sent[0].w24, c.value) << std::hex << c.pv.param;
    }
    // Settings read back; commands give 6 without a log line.
    ASSERT_EQ(Set(Pv(ML_VTRCONTROL_PREROLL_INT32, 125)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_VTRCONTROL_PREROLL_INT32, 0)).value.int32, 125);
    ClearLog();
    Get(Pv(ML_VTRCONTROL_PLAY_INT32, 0), ML_STATUS_INVALID_PARAMETER);
    Get(Pv(0xfe12041, 0), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Set(Pv(0xfe7f012, 0)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogLines().empty());
    Get(Pv(0xfe7f012, 0), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_getcontrols_vtrcontrol: Unknown command 0fe7f012"));
}

TEST_F(QemmlStatusVtr, OfflineMachineGives13WithoutALogLineAndOtherFailuresAreLogged)
{
    SimBoard::InjectResult(kParameterRequest, 94);
    EXPECT_EQ(Set(Pv(ML_VTRCONTROL_STOP_INT32, 0)), ML_STATUS_DEVICE_ERROR);
    Get(Pv(ML_VTRCONTROL_PRESET_INT32, 0), ML_STATUS_DEVICE_ERROR);
    EXPECT_TRUE(LogLines().empty());
    SimBoard::ResetControls();
    SimBoard::InjectResult(kParameterRequest, 96);
    EXPECT_EQ(Set(Pv(ML_VTRCONTROL_STOP_INT32, 0)), ML_STATUS_DEVICE_ERROR);
    EXPECT_TRUE(LogHasPart("QEMML-Warning:ML_VTRCONTROL_STOP_INT32: sv_vtrmaster() returned 96 '"));
}

TEST_F(QemmlStatusVtr, VtrStatusIsKeptForTheGetsThatFollow)
{
    EXPECT_EQ(Get(Pv(0xfe42012, 0)).value.int32, 1);
    EXPECT_EQ(Get(Pv(0xfe43012, 5)).value.int32, 0);
    std::uint8_t bytes[40] = {};
    EXPECT_EQ(Get(PvPointer(0xfe44041, bytes, 0, 8)).length, 8);
    EXPECT_EQ(bytes[7], 7);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(Get(PvPointer(0xfe44041, bytes, 0, 40)).length, 16);
    EXPECT_EQ(bytes[15], 15);
    // A failing status read still answers the first word with status 0.
    SimBoard::InjectResult(kVtrStatusRequest, 96);
    EXPECT_EQ(Get(Pv(0xfe42012, 5)).value.int32, 0);
}

// --- VTR emulation ---------------------------------------------------------------

TEST_F(QemmlStatusVtr, EmulationPortsAndSerialModes)
{
    // Port 3 is refused before anything is sent.
    auto sent = Traced(kSlaveModeRequest, [&] {
        EXPECT_EQ(Set(Pv(ML_VTREMULATION_PORT_INT32, 3)), ML_STATUS_INVALID_PARAMETER);
    });
    EXPECT_TRUE(sent.empty());
    sent = Traced(kSlaveModeRequest, [&] { EXPECT_EQ(Set(Pv(ML_VTREMULATION_PORT_INT32, 2)), ML_STATUS_NO_ERROR); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].w16, 3);  // mode 5 as the driver takes it

    // RS-422 mode A: nothing on a Marbek, option 144 on a Helvorian, 145 on
    // the second channel of a Nuvari.
    const int saved = Path()->devinfo->boardtype;
    const struct {
        int boardtype;
        int channel;
        std::int32_t option;  // -1: nothing sent
    } cases[] = {{13, 0, -1}, {19, 0, 144}, {22, 0, 144}, {26, 1, 145}};
    for (const auto& c : cases) {
        Path()->devinfo->boardtype = c.boardtype;
        const int savedChannel = Path()->devinfo->channel;
        Path()->devinfo->channel = c.channel;
        sent = Traced(kParameterRequest, [&] {
            EXPECT_EQ(Set(Pv(ML_VTREMULATION_RS422MODEA_INT32, 5)), ML_STATUS_NO_ERROR);
        });
        Path()->devinfo->channel = savedChannel;
        if (c.option < 0) {
            EXPECT_TRUE(sent.empty()) << c.boardtype;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.boardtype;
            std::int32_t value = 0;
            ASSERT_TRUE(SimBoard::Option("QEMDriver2", static_cast<std::uint32_t>(c.option), &value));
            EXPECT_EQ(value, 5) << c.boardtype;
        }
    }
    Path()->devinfo->boardtype = saved;
    EXPECT_EQ(Get(Pv(ML_VTREMULATION_RS422MODEC_INT32, 0)).value.int32, 3);
    EXPECT_EQ(Get(Pv(ML_VTREMULATION_RS422MODED_INT32, 0)).value.int32, 4);
}

TEST_F(QemmlStatusVtr, EmulationParametersGoToTheBoardAndBack)
{
    ASSERT_EQ(Set(Pv(ML_VTREMULATION_PRESET_INT32, 17)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_VTREMULATION_PRESET_INT32, 0)).value.int32, 17);
    const auto sent = Traced(kParameterRequest, [&] {
        EXPECT_EQ(Set(Real(ML_VTREMULATION_SPEED_REAL64, 1.5)), ML_STATUS_NO_ERROR);
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].w20, 5);
    EXPECT_EQ(sent[0].w24, 98304);
    ASSERT_EQ(Set(Pv(ML_VTREMULATION_RECORDING_INT32, 1)), ML_STATUS_NO_ERROR);
    EXPECT_TRUE(LogHas("QEMML:ML_VTREMULATION_RECORDING_INT32: sv_vtrslave(1) succeeded"));
    // Set-only and get-only parameters.
    ClearLog();
    EXPECT_EQ(Set(Pv(ML_VTREMULATION_FRAMENR_INT32, 1)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogLines().empty());
    Get(Pv(ML_VTREMULATION_EEPRESET_INT32, 0), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_getcontrols_vtremulation: Unknown command 0fc48012"));
    SimBoard::InjectResult(kParameterRequest, 1, 1);
    EXPECT_EQ(Set(Pv(ML_VTREMULATION_EDITLAG_INT32, 1)), ML_STATUS_DEVICE_ERROR);
    EXPECT_TRUE(LogHasPart("QEMML-Warning:ML_VTREMULATION_EDITLAG: sv_vtrslave() returned 1 '"));
}

TEST_F(QemmlStatusVtr, DisplayListFetchAndItsArrays)
{
    // Two entries one frame apart; the rest continue in the same steps.
    SimBoard::SetDisplayList("QEMDriver2", {{{100, 0x10000, 0, 7, 0, 0, 0, 42}}, {{101, 0x10000, 0, 7, 0, 0, 0, 43}}});
    std::vector<std::int32_t> frames(200, -1);
    MLpv pv = PvPointer(ML_VTREMULATION_DISPLAYLIST_FRAMES, frames.data(), 0, 200);
    pv = Get(pv);
    ASSERT_EQ(pv.length, 150);
    EXPECT_EQ(frames[0], 100);
    EXPECT_EQ(frames[1], 101);
    EXPECT_EQ(frames[149], 249);
    EXPECT_EQ(frames[150], -1);
    std::vector<std::int32_t> status(200, -1);
    EXPECT_EQ(Get(PvPointer(0xfc0c042, status.data(), 0, 200)).length, 150);
    EXPECT_EQ(status[0], 7);
    EXPECT_EQ(status[150], -1);
    std::vector<std::int64_t> values(4, -1);
    EXPECT_EQ(Get(PvPointer(0xfc0b043, values.data(), 0, 3)).length, 3);
    EXPECT_EQ(values[1], 43);
    EXPECT_EQ(values[3], -1);
    EXPECT_EQ(Get(Pv(ML_VTREMULATION_TIMECODE_INT32, 0)).value.int32, 1);
    EXPECT_EQ(Get(Pv(ML_VTREMULATION_USERBYTES_INT32, 0)).value.int32, 2);
    std::uint8_t bytes[20];
    std::memset(bytes, 0xee, sizeof bytes);
    EXPECT_EQ(Get(PvPointer(0xfc42041, bytes, 0, 8)).length, 8);
    EXPECT_EQ(bytes[8], 0xee);
    SimBoard::InjectResult(93, 1, 1);
    EXPECT_EQ(Get(pv, ML_STATUS_INVALID_PARAMETER).length, -1);
    EXPECT_TRUE(LogHasPart(
        "QEMML-Error:ML_VTREMULATION_DISPLAYLIST_FRAMES: sv_slaveinfo_displaylist() failed = 1 '"));
}

TEST_F(QemmlStatusVtr, RawCommandReplyAndClipIdAreCutToTheBuffer)
{
    std::uint8_t command[3] = {0x20, 0x01, 0x21};
    ASSERT_EQ(Set(PvPointer(ML_VTREMULATION_RAWCMD_POINTER, command, 3, 3)), ML_STATUS_NO_ERROR);
    std::uint8_t reply[4];
    std::memset(reply, 0xee, sizeof reply);
    EXPECT_EQ(Get(PvPointer(0xfca1021, reply, 100, 1)).length, 1);
    EXPECT_EQ(reply[0], 0x10);
    EXPECT_EQ(reply[1], 0xee);
    EXPECT_EQ(Get(PvPointer(0xfca1021, reply, 0, 4)).length, 2);
    EXPECT_EQ(reply[1], 0x01);

    char clip[5];
    std::memset(clip, 'x', sizeof clip);
    EXPECT_EQ(Get(PvPointer(ML_VTREMULATION_VDCP_CLIPID_POINTER, clip, 0, 4)).length, 4);
    EXPECT_STREQ(clip, "SIM");
    EXPECT_EQ(clip[4], 'x');
}

TEST_F(QemmlStatusVtr, SyncSettingsWaitForTheNextStart)
{
    char address[] = "127.0.0.1";
    ASSERT_EQ(Set(PvPointer(ML_QEM_SYNC_ADDRESS_POINTER, address, 0, sizeof address)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_PORT_INT32, 5000)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_ROLE_INT32, 9)).value.int32, 0);
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_ROLE_INT32, QEM_SYNC_MASTER)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_ROLE_INT32, 0)).value.int32, 1);
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_PORT_INT32, 6000)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_PORT_INT32, 0)).value.int32, 5000);
    // The address text in use, cut to the buffer.
    char text[6];
    std::memset(text, 'x', sizeof text);
    MLpv pv = Get(PvPointer(ML_QEM_SYNC_ADDRESS_POINTER, text, 0, 5));
    EXPECT_EQ(pv.length, 4);
    EXPECT_STREQ(text, "127.");
    EXPECT_EQ(text[5], 'x');
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_ROLE_INT32, QEM_SYNC_SLAVE)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_PORT_INT32, 0)).value.int32, 6000);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_ROLE_INT32, 0)).value.int32, 2);
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_ROLE_INT32, 7)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_ROLE_INT32, 0)).value.int32, 0);
    // A port beyond 16 bits and text that is no address are refused with a
    // reason.
    EXPECT_EQ(Set(Pv(ML_QEM_SYNC_PORT_INT32, 70000)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_setcontrols_vtremulation: UDP port 70000 is out of range"));
    char bad[] = "10.77.0";
    ASSERT_EQ(Set(PvPointer(ML_QEM_SYNC_ADDRESS_POINTER, bad, 0, sizeof bad)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_ROLE_INT32, QEM_SYNC_MASTER)), ML_STATUS_NO_ERROR);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_tcpip_configure: '10.77.0' is no IPv4 address"));
    EXPECT_EQ(qemml_tcpip_connect(Path()), 0);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_tcpip_connect: no IPv4 address configured"));
    ASSERT_EQ(Set(Pv(ML_QEM_SYNC_ROLE_INT32, 0)), ML_STATUS_NO_ERROR);
    // The reported maximum is handed out once.
    Path()->syncreported = 12;
    EXPECT_EQ(Set(Pv(ML_QEM_SYNC_REPORTED_INT32, 99)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_REPORTED_INT32, 0)).value.int32, 12);
    EXPECT_EQ(Get(Pv(ML_QEM_SYNC_REPORTED_INT32, 0)).value.int32, 0);
}

}  // namespace
