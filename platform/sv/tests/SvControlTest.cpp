// Board control requests through the simulated board: VTR control and
// emulation, display list, raster status, clock, overlay, and the copies
// from driver replies into fixed fields.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"

namespace {

using namespace svtest;
using qemboard::SimBoard;

std::string VtrProfile()
{
    std::string profile = qemtest::StandardBoardProfile();
    const std::string from = "[device QEMDriver0]\n";
    profile.replace(profile.find(from), from.size(), from + "vtr = 1\nclockset = 0\n");
    return profile;
}

using SvControl = OpenBoard;

struct DisplayList {
    int p[16], q[16], r[16], s[16], t[16];
    std::int64_t v[16];
    int count = 0;
};

TEST_F(SvControl, DisplayListExtrapolatesFromTheLastEntry)
{
    auto fetch = [&](DisplayList& d, int wanted) {
        d.count = wanted;
        std::int64_t a = 0, b = 0;
        return sv_slaveinfo_displaylist(mSv, &a, &b, d.p, d.q, d.r, d.s, d.v, d.t, &d.count, nullptr, nullptr,
                                        nullptr);
    };
    std::vector<std::array<std::int32_t, 8>> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back({97 + i, 0x10000, 1, 40 + i, 0x8000, 0, 0, 1000 + i});
    SimBoard::SetDisplayList("QEMDriver0", entries);
    DisplayList d;
    ASSERT_EQ(fetch(d, 10), SV_OK);
    EXPECT_EQ(d.count, 10);
    EXPECT_EQ(d.p[3], 100);
    EXPECT_EQ(d.t[3], 43);
    EXPECT_EQ(d.v[3], 1003);
    for (int i = 4; i < 10; ++i) {
        EXPECT_EQ(d.p[i], 101 + (i - 4)) << i;  // 101.5, 102.5, ...
        EXPECT_EQ(d.q[i], 0x8000) << i;
        EXPECT_EQ(d.r[i], 0x10000) << i;
        EXPECT_EQ(d.s[i], 0) << i;
        EXPECT_EQ(d.t[i], 43) << i;
        EXPECT_EQ(d.v[i], 1003) << i;
    }
    // A step of 1.5 frames or more is not extrapolated.
    entries.back()[1] = 0x20000;
    SimBoard::SetDisplayList("QEMDriver0", entries);
    ASSERT_EQ(fetch(d, 10), SV_OK);
    EXPECT_EQ(d.count, 4);
    // No entries: every wanted one at 0 with status 0xFFFF.
    SimBoard::SetDisplayList("QEMDriver0", {});
    ASSERT_EQ(fetch(d, 3), SV_OK);
    EXPECT_EQ(d.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.p[i], 0);
        EXPECT_EQ(d.q[i], 0);
        EXPECT_EQ(d.t[i], 0xFFFF);
    }
    d.count = -1;
    std::int64_t a = 0;
    EXPECT_EQ(sv_slaveinfo_displaylist(mSv, &a, &a, d.p, d.q, d.r, d.s, d.v, d.t, &d.count, nullptr, nullptr,
                                       nullptr),
              SV_ERROR_PROGRAM);
    d.count = 2;
    EXPECT_EQ(sv_slaveinfo_displaylist(mSv, &a, &a, nullptr, d.q, d.r, d.s, d.v, d.t, &d.count, nullptr, nullptr,
                                       nullptr),
              SV_ERROR_PROGRAM);
}

TEST_F(SvControl, RasterStatusOverlayRasterAndSlaveMode)
{
    std::uint8_t status[400];
    std::memset(status, 0xcc, sizeof status);
    int count = 0;
    ASSERT_EQ(sv_raster_status(mSv, 2, status, sizeof status, &count), SV_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Word(std::vector<std::uint8_t>(status, status + 400), 256), 34);
    for (int i = 332; i < 400; ++i)
        EXPECT_EQ(status[i], 0) << i;
    std::uint8_t small[8];
    EXPECT_EQ(sv_raster_status(mSv, -1, small, sizeof small, nullptr), SV_OK);
    EXPECT_EQ(sv_raster_status(mSv, 0, nullptr, 8, nullptr), SV_ERROR_PARAMETER);

    int raster[8] = {};
    ASSERT_EQ(sv_overlay_rasterinfo(mSv, raster), SV_OK);
    EXPECT_EQ(raster[3], 1920);
    EXPECT_EQ(raster[4], 1080);
    SimBoard::InjectResult(105, SV_ERROR_NOTSUPPORTED, 1);
    EXPECT_EQ(sv_overlay_rasterinfo(mSv, raster), SV_ERROR_NOTSUPPORTED);
    const int defaults[8] = {1, 0x40000000, 829440, 720, 576, 720, 576, 1440};
    EXPECT_EQ(std::vector<int>(raster, raster + 8), std::vector<int>(defaults, defaults + 8));

    EXPECT_EQ(sv_slave(mSv, 1), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_slave(mSv, 5), SV_OK);
    EXPECT_EQ(Word(Requests(28).back().request, 16), 3);

    const std::string text(300, 't');
    EXPECT_EQ(sv_overlay(mSv, 1, 10, 20, 30, 40, 50, 60, 70, text.c_str()), SV_OK);
    const qemboard::TraceEntry overlay = Requests(98).back();
    EXPECT_EQ(Word(overlay.request, 16), 1);
    EXPECT_EQ(Word(overlay.request, 28), 10);  // A
    EXPECT_EQ(Word(overlay.request, 20), 30);  // C
    EXPECT_EQ(Word(overlay.request, 40), 50);  // E
    EXPECT_EQ(Word(overlay.request, 36), 60);  // F
    EXPECT_EQ(overlay.request[56 + 254], 't');
    EXPECT_EQ(overlay.request[56 + 255], 0);  // at most 255 characters
}

TEST_F(SvControl, VtrOfflineWithoutATapeMachine)
{
    int value = 7, second = 7;
    EXPECT_EQ(sv_vtrmaster(mSv, 5, 1), SV_ERROR_VTR_OFFLINE);
    EXPECT_EQ(sv_vtrmaster_get(mSv, 5, &value, &second), SV_ERROR_VTR_OFFLINE);
    EXPECT_EQ(value, 0);  // the zeroed reply
    EXPECT_EQ(second, 0);
    std::int64_t a = 0, b = 0;
    EXPECT_EQ(sv_vtrmaster_status(mSv, nullptr, nullptr, nullptr, &a, &b), SV_ERROR_VTR_OFFLINE);
    // The emulation works without one.
    EXPECT_EQ(sv_vtrslave(mSv, 12, 34), SV_OK);
    EXPECT_EQ(sv_vtrslave_get(mSv, 12, &value), SV_OK);
    EXPECT_EQ(value, 34);
}

TEST(SvControlVtr, TapeMachineClockAndRawCommands)
{
    qemtest::ScopedBoard board(VtrProfile());
    ASSERT_TRUE(board.Loaded()) << board.Error();
    sv_handle* sv = nullptr;
    ASSERT_EQ(sv_openex(&sv, "PCI", 8, 0, 0, 0), SV_OK);
    int value = 0, second = 9;
    EXPECT_EQ(sv_vtrmaster(sv, 5, 77), SV_OK);
    EXPECT_EQ(sv_vtrmaster_get(sv, 5, &value, &second), SV_OK);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(second, 0);
    std::uint8_t status[16] = {};
    int w16 = 0;
    EXPECT_EQ(sv_vtrmaster_status(sv, &w16, nullptr, status, nullptr, nullptr), SV_OK);
    EXPECT_EQ(w16, 1);
    EXPECT_EQ(status[15], 15);

    int clock[8];
    EXPECT_EQ(sv_realtimeclock(sv, 0, clock, 0), SV_ERROR_WRONG_TIME);
    EXPECT_GE(clock[0], 2024);  // filled also when the clock is not set
    EXPECT_GE(clock[1], 1);
    EXPECT_EQ(sv_realtimeclock(sv, 0, nullptr, 0), SV_ERROR_PARAMETER);

    std::uint8_t reply[1024];
    int length = -1;
    const std::uint8_t command[3] = {0x20, 0x01, 0x21};
    EXPECT_EQ(sv_vtrslave_rawcommand(sv, command, 3, reply, &length), SV_OK);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(reply[0], 0x10);
    EXPECT_EQ(sv_vtrslave_rawcommand(sv, command, 3, nullptr, &length), SV_OK);
    EXPECT_EQ(length, 0);
    // A reply length beyond the data field is held to it.
    qemboard::SimBoard::InjectReplyWord(65, 28, 5000);
    EXPECT_EQ(sv_vtrslave_rawcommand(sv, command, 3, reply, &length), SV_OK);
    EXPECT_EQ(length, 1024);
    qemboard::SimBoard::ResetControls();
    qemboard::SimBoard::InjectReplyWord(65, 28, -8);
    EXPECT_EQ(sv_vtrslave_rawcommand(sv, command, 3, reply, &length), SV_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sv_rs422_port(sv, 1, 38400, 0), SV_OK);
    EXPECT_EQ(sv_rs422_port(sv, 7, 38400, 0), SV_ERROR_PARAMETER);

    std::int64_t v1 = 0, v2 = 0;
    std::uint8_t clip[255], clipLength = 0;
    int w288 = 0, w292 = 0;
    EXPECT_EQ(sv_vtrslave_vdcpinfo_get(sv, &v1, &v2, clip, &clipLength, &w288, &w292), SV_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clip), clipLength), "SIMCLIP");
    EXPECT_EQ(w292, 1);
    EXPECT_EQ(sv_close(sv), SV_OK);
}

}  // namespace
