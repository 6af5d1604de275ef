// The JPEG 2000 and KDM controls on a path of a generation-2 video board
// with two Pelka boards (the first also the security device).
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_renderapi.h"
#include "platform/sv/sv.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qemmltest;
using qemboard::SimBoard;

namespace {

std::string PelkaProfile()
{
    return R"([raster 34]
size = 1920x1080
fps = 30
interlace = 2

[device QEMDriver0]
boardtype = 20
driverversion = 0x00060000
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver1]
boardtype = 20
driverversion = 0x00060000
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver2]
boardtype = 21
driverversion = 0x00060000
clock = manual
rasters = 34
videomode = 0x40000022
memory = 0x4000000
query.82 = 1
query.84 = 1
query.15 = 48000
option.0x10008 = 2048
option.0x10007 = 1
option.207 = 0
option.148 = 0
option.220 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
)";
}

MLpv Real(MLint64 param, double value)
{
    MLpv pv = Pv(param, 0);
    pv.value.real64 = value;
    return pv;
}

class QemmlJp2kControls : public ::testing::Test {
protected:
    QemmlJp2kControls() : mLibrary(PelkaProfile()) {}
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
    // A complete 1920 x 1080 block (no profile), validated and committed.
    void Complete(int width = 1920)
    {
        ASSERT_EQ(Set(Pv(0xf380012, -1)), ML_STATUS_NO_ERROR);
        for (MLpv pv : {Pv(0xf384012, width), Pv(0xf385012, 1080), Pv(0xf337012, 12), Pv(0xf34b012, 0),
                        Pv(0xf388012, 0), Pv(0xf38b012, 24000)})
            ASSERT_EQ(Set(pv), ML_STATUS_NO_ERROR) << std::hex << pv.param;
    }

    ScopedLibrary mLibrary;
    MLopenid mHandle = 0;
};

TEST_F(QemmlJp2kControls, PathHasTwoPelkaBoardsAndTheSecurityDevice)
{
    EXPECT_EQ(Path()->boardgeneration, 2);
    EXPECT_EQ(Path()->jpeg2kcount, 2);
    EXPECT_NE(Path()->security, nullptr);
}

TEST_F(QemmlJp2kControls, ValuesAreSetOnTheLiveBlockAndReadFromTheCommittedOne)
{
    Complete();
    ASSERT_EQ(Set(Pv(0xf334012, 4)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(Pv(0xf345012, 7)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(Pv(0xf346012, 1302083)), ML_STATUS_NO_ERROR);
    // Not yet committed: the committed block still has its zero values.
    EXPECT_EQ(Get(Pv(0xf384012, 0)).value.int32, 0);
    EXPECT_EQ(Get(Pv(0xf382012, 0)).value.int32, 0);
    ASSERT_EQ(Set(Pv(0xf381012, 2)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(0xf382012, 0)).value.int32, 1);
    const struct {
        MLint64 param;
        std::int32_t value;
    } cases[] = {
        {0xf384012, 1920}, {0xf385012, 1080}, {0xf337012, 12},   {0xf334012, 4},
        {0xf345012, 1},    {0xf346012, 1302083}, {0xf338012, 5},   {0xf38b012, 24000},
        {0xf333012, 0},    {0xf339012, -1},   {0xf34b012, 0},    {0xf389012, 1},
    };
    for (const auto& c : cases) {
        const MLpv pv = Get(Pv(c.param, 0));
        EXPECT_EQ(pv.value.int32, c.value) << std::hex << c.param;
        EXPECT_EQ(pv.length, 1);
    }
    EXPECT_EQ(Path()->jpeg2000param, &Path()->jp2k->committed);

    std::int32_t precincts[7] = {};
    MLpv table = PvPointer(0xf38a042, precincts, 7, 7);
    table = Get(table);
    ASSERT_EQ(table.length, 6);
    EXPECT_EQ(precincts[0], 0x77);
    EXPECT_EQ(precincts[5], 0x88);
    std::int32_t steps[19] = {};
    table = Get(PvPointer(0xf33c042, steps, 19, 19));
    EXPECT_EQ(table.length, 16);
    EXPECT_EQ(steps[0], 32564);
    // A record too short for the table is refused.
    Get(PvPointer(0xf33c042, steps, 15, 19), ML_STATUS_INVALID_PARAMETER);
}

TEST_F(QemmlJp2kControls, RefusedValues)
{
    Complete();
    std::int32_t steps[16] = {};
    for (int i = 0; i < 16; ++i)
        steps[i] = 0x4000 + i;
    double weights[16] = {};
    for (double& w : weights)
        w = 1.0;
    // The step table needs selector -1; the real tables 0 to 2.
    EXPECT_EQ(Set(Pv(0xf339012, 0)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(PvPointer(0xf33c042, steps, 16, 16)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_jpeg2000:"));
    EXPECT_EQ(Set(PvPointer(0xf33d046, weights, 16, 16)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv(0xf339012, 3)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(PvPointer(0xf33d046, weights, 16, 16)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Set(Pv(0xf380012, -1)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(0xf339012, 0)).value.int32, -1);
    EXPECT_EQ(Set(PvPointer(0xf33c042, steps, 16, 16)), ML_STATUS_NO_ERROR);

    const struct {
        MLpv pv;
        MLstatus status;
    } cases[] = {
        {Real(0xf340016, 0.49), ML_STATUS_INVALID_PARAMETER},
        {Real(0xf340016, 1.01), ML_STATUS_INVALID_PARAMETER},
        {Real(0xf340016, 0.5), ML_STATUS_NO_ERROR},
        {Real(0xf340016, 1.0), ML_STATUS_NO_ERROR},
        {Pv(0xf333012, 1), ML_STATUS_INVALID_PARAMETER},
        {Pv(0xf333012, 2), ML_STATUS_NO_ERROR},
        {Pv(0xf334012, 5), ML_STATUS_INVALID_PARAMETER},
        {Pv(0xf34e012, 0xa00), ML_STATUS_INVALID_PARAMETER},
        {Pv(0xf34e012, 0x103), ML_STATUS_NO_ERROR},
        {Pv(0xf382012, 1), ML_STATUS_INVALID_PARAMETER},
        {Pv(0xf3ff012, 1), ML_STATUS_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Set(c.pv), c.status) << std::hex << c.pv.param << " " << c.pv.value.real64;
    // Any refused value marks the live block until the next reset.
    EXPECT_EQ(Set(Pv(0xf381012, 3)), ML_STATUS_INVALID_PARAMETER);

    // The speed set clears the parameters-sent flags of the render devices.
    Path()->jp2k->sent[1].store(1);
    EXPECT_EQ(Set(Real(0xf340016, 0.75)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Path()->jp2k->sent[1].load(), 0);
    EXPECT_DOUBLE_EQ(Path()->jp2k->nominalspeed.load(), 0.75);

    EXPECT_EQ(Set(Pv(0xf352012, -3)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(0xf352012, 0)).value.int32, 0);
    Get(Pv(0xf336012, 0), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_getcontrols_jpeg2000: Unknown command 0f336012"));
    Get(Pv(0xf381012, 0), ML_STATUS_INVALID_PARAMETER);
}

TEST_F(QemmlJp2kControls, ValidateWithoutWidthLeavesTheCommittedBlock)
{
    Complete(2048);
    ASSERT_EQ(Set(Pv(0xf381012, 3)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(Pv(0xf380012, -1)), ML_STATUS_NO_ERROR);
    for (MLpv pv : {Pv(0xf385012, 1080), Pv(0xf337012, 12), Pv(0xf34b012, 0), Pv(0xf388012, 0)})
        ASSERT_EQ(Set(pv), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv(0xf381012, 3)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Get(Pv(0xf384012, 0)).value.int32, 2048);

    // A commit on a path with render boards resets the speed control for
    // output and clears the flags and the transcode counter.
    qemml_jp2kstate* state = Path()->jp2k.get();
    state->sent[0].store(1);
    state->transcodecounter.store(17);
    Complete(1920);
    ASSERT_EQ(Set(Pv(0xf381012, 3)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(state->sent[0].load(), 0);
    EXPECT_EQ(state->transcodecounter.load(), 0);
    EXPECT_DOUBLE_EQ(state->lowestspeed.load(), 0.5);
    EXPECT_DOUBLE_EQ(state->intermediatespeed.load(), 0.75);
    EXPECT_EQ(state->upperlimit.load(), 2 * 150);
    EXPECT_EQ(state->middlelimit.load(), 2 * 50);
    EXPECT_DOUBLE_EQ(Get(Real(0xf340016, 0)).value.real64, 1.0);
}

TEST_F(QemmlJp2kControls, CommentIsBoundedByTheRecord)
{
    Complete();
    char text[] = "abcdefgh";
    ASSERT_EQ(Set(PvPointer(0xf38c041, text, 8, 8)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(Pv(0xf381012, 3)), ML_STATUS_NO_ERROR);
    char out[16];
    std::memset(out, '#', sizeof out);
    MLpv pv = Get(PvPointer(0xf38c041, out, 5, 16));
    EXPECT_EQ(pv.length, 5);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(out[5], '#');
    // The buffer's room bounds the copy even when the length claims more.
    std::memset(out, '#', sizeof out);
    pv = Get(PvPointer(0xf38c041, out, 12, 3));
    EXPECT_EQ(pv.length, 3);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(out[3], '#');
    std::memset(out, '#', sizeof out);
    pv = Get(PvPointer(0xf38c041, out, 0, 16));
    EXPECT_EQ(pv.length, 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(Set(PvPointer(0xf38c041, text, 0, 8)), ML_STATUS_INVALID_PARAMETER);
}

TEST_F(QemmlJp2kControls, KeysReachTheSecurityDeviceAndBothPelkaBoardsUnlogged)
{
    QemLog::Capture capture;
    char key[] = "AAECAwQFBgcICQoLDA0ODw==";  // 16 bytes, Base64
    ASSERT_EQ(Set(Pv(0xf300012, 3)), ML_STATUS_NO_ERROR);
    ASSERT_EQ(Set(PvPointer(0xf302021, key, static_cast<MLint32>(std::strlen(key)), sizeof key)), ML_STATUS_NO_ERROR);
    std::uint8_t info[160];
    std::memset(info, 0xee, sizeof info);
    MLpv pv = Get(PvPointer(0xf303021, info, 200, sizeof info));
    EXPECT_EQ(pv.length, 138);
    EXPECT_EQ(Get(Pv(0xf300012, 0)).value.int32, 3);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, info, 4);
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(info[138], 0xee);  // nothing past the cut length
    for (int d = 0; d < 2; ++d) {
        int index = 0;
        std::uint8_t board[138] = {};
        ASSERT_EQ(sv_kdmkey_readback(Path()->renderdev[d].sv, &index, board, sizeof board), 0);
        std::memcpy(&bytes, board, 4);
        EXPECT_EQ(index, 3) << d;
        EXPECT_EQ(bytes, 16u) << d;
    }

    // Without a security device: 13, and still into both boards.
    char other[] = "AAEC";
    sv_handle* security = Path()->security;
    Path()->security = nullptr;
    EXPECT_EQ(Set(PvPointer(0xf302021, other, 4, 4)), ML_STATUS_DEVICE_ERROR);
    EXPECT_TRUE(LogHas("QEMML-Warning:ML_JPEG2000_KDM_POINTER: no security device"));
    for (int d = 0; d < 2; ++d) {
        int index = 0;
        std::uint8_t board[138] = {};
        ASSERT_EQ(sv_kdmkey_readback(Path()->renderdev[d].sv, &index, board, sizeof board), 0);
        std::memcpy(&bytes, board, 4);
        EXPECT_EQ(bytes, 3u) << d;
    }
    std::memset(info, 0xee, sizeof info);
    pv = Get(PvPointer(0xf303021, info, 150, sizeof info));
    EXPECT_EQ(pv.length, 138);
    EXPECT_EQ(info[0], 0xee);
    EXPECT_TRUE(LogHas("QEMML-Warning:ML_JPEG2000_KDM_KEYINFO_POINTER: no security device"));
    Path()->security = security;

    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("AAEC"), std::string::npos) << line;
    EXPECT_FALSE(capture.HasPart("AAEC"));
}

}  // namespace
