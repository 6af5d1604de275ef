// Control dispatch: class routing, the all-or-nothing set walk with its
// board steps (video mode, I/O mode, DisplayPort, device state), the get
// walk, and the direct controls that these steps need.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_controls.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qemmltest;
using qemboard::SimBoard;

// Jack requests (102) that set (operation 2) option code on any jack.
int JackOptionSets(std::uint32_t code)
{
    int n = 0;
    for (const qemboard::TraceEntry& e : SimBoard::Trace()) {
        if (e.code != 102 || e.request.size() < 28)
            continue;
        std::uint32_t operation = 0;
        std::uint32_t option = 0;
        std::memcpy(&operation, e.request.data() + 16, 4);
        std::memcpy(&option, e.request.data() + 24, 4);
        n += operation == 2 && option == code;
    }
    return n;
}

int OptionSets()
{
    int n = 0;
    for (const qemboard::TraceEntry& e : SimBoard::Trace())
        n += e.code == 71 && e.subcode == 1;
    return n;
}

class QemmlControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
        ASSERT_EQ(mlOpen(0x4030100000000000LL, nullptr, &mHandle), ML_STATUS_NO_ERROR);
        InstallLog(mHandle);
        ClearLog();
        SimBoard::ClearTrace();
        SimBoard::SetTrace(true);
    }
    void TearDown() override { EXPECT_EQ(mlClose(mHandle), ML_STATUS_NO_ERROR); }

    qemml_path* Path() const { return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(mHandle)); }

    ScopedLibrary mLibrary;
    MLopenid mHandle = 0;
};

TEST_F(QemmlControls, EmptyListsChangeNothing)
{
    MLpv empty[] = {PvEnd()};
    const qemml_videoparams before = Path()->params.video;
    EXPECT_EQ(mlSetControls(mHandle, empty), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlGetControls(mHandle, empty), ML_STATUS_NO_ERROR);
    EXPECT_EQ(SimBoard::Trace().size(), 0u);
    EXPECT_EQ(Path()->params.video.colorspace, before.colorspace);
    EXPECT_EQ(mlSetControls(0, empty), ML_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(mlGetControls(0, empty), ML_STATUS_INTERNAL_ERROR);
}

TEST_F(QemmlControls, ASetListAppliesAllOrNothing)
{
    const int colorspace = Path()->params.video.colorspace;
    ASSERT_NE(colorspace, ML_COLORSPACE_RGB_709_FULL);
    MLpv list[] = {
        PvPointer(ML_QEM_LOG_CALLBACK_POINTER, reinterpret_cast<void*>(&CollectLog)),  // changes the path at once
        Pv(ML_VIDEO_COLORSPACE_INT32, ML_COLORSPACE_RGB_709_FULL),                      // staged
        Pv(0x3ff7012, 1),                                                               // unknown
        Pv(ML_VIDEO_PRECISION_INT32, 12),
        PvEnd(),
    };
    EXPECT_EQ(mlSetControls(mHandle, list), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(list[0].length, 0);
    EXPECT_EQ(list[1].length, 1);
    EXPECT_EQ(list[2].length, -1);
    EXPECT_EQ(list[3].length, 1);  // not examined
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_setcontrols: unsupported param 03ff7012"));
    EXPECT_EQ(Path()->params.video.colorspace, colorspace);
    EXPECT_EQ(JackOptionSets(23), 0);
    EXPECT_EQ(Path()->logcallback.load(), &CollectLog);
}

TEST_F(QemmlControls, ClassRouting)
{
    struct Case {
        MLint64 param;
        MLstatus set;
        const char* log;
    } cases[] = {
        {0x1ab012, ML_STATUS_NO_ERROR, nullptr},
        {0x7ff012, ML_STATUS_NO_ERROR, nullptr},
        {0xf5ff012, ML_STATUS_INVALID_PARAMETER, "QEMML-Error:qemml_setcontrols_callback: Unknown command 0f5ff012"},
        {0x402012, ML_STATUS_NO_ERROR, nullptr},
        {0x4ff012, ML_STATUS_INVALID_PARAMETER, nullptr},
        // Proxy timing 1 is refused without a log.
        {0xfa01012, ML_STATUS_INVALID_PARAMETER, nullptr},
        {0xff01012, ML_STATUS_INVALID_PARAMETER,
         "QEMML-Error:qemml_setcontrols_qemstatus: Unknown command 0ff01012"},
        // An identifier with bits above 32 is no direct control.
        {0x100302012LL, ML_STATUS_INVALID_PARAMETER, "QEMML-Error:qemml_setcontrols: unsupported param 00302012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.param);
        ClearLog();
        MLpv list[] = {Pv(c.param, 1), PvEnd()};
        EXPECT_EQ(mlSetControls(mHandle, list), c.set);
        if (c.log) {
            EXPECT_TRUE(LogHas(c.log));
        }
    }
    // A get leaves class 0x100000 untouched and answers the first error.
    MLpv get[] = {Pv(0x1ab012, 55), Pv(0x3ff7012, 0), Pv(ML_DEVICE_STATE_INT32, 9), Pv(0x3ff8012, 0), PvEnd()};
    ClearLog();
    EXPECT_EQ(mlGetControls(mHandle, get), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(get[0].value.int32, 55);
    EXPECT_EQ(get[0].length, 1);
    EXPECT_EQ(get[1].length, -1);
    EXPECT_EQ(get[2].value.int32, ML_DEVICE_STATE_READY);
    EXPECT_EQ(get[2].length, 1);
    EXPECT_EQ(get[3].length, -1);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_getcontrols: Unknown command 03ff7012"));
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_getcontrols: Unknown command 03ff8012"));
}

TEST_F(QemmlControls, VideoTiming)
{
    // The path runs raster 34 (0x40000022): a new request sends the mode.
    MLpv timing[] = {Pv(ML_VIDEO_TIMING_INT32, ML_TIMING_1125_1920x1080_25p), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, timing), ML_STATUS_NO_ERROR);
    EXPECT_EQ(JackOptionSets(68), 1);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_setcontrols: Change videomode 4304002d from 40000022"));
    EXPECT_EQ(Path()->videomode, 0x4304002d);
    EXPECT_EQ(Path()->params.video.timing, ML_TIMING_1125_1920x1080_25p);
    EXPECT_EQ(Path()->params.video.interlace, 1);
    // The same timing again sends nothing.
    EXPECT_EQ(mlSetControls(mHandle, timing), ML_STATUS_NO_ERROR);
    EXPECT_EQ(JackOptionSets(68), 1);
    // Read back through the jack.
    MLpv get[] = {Pv(ML_VIDEO_TIMING_INT32, 0), Pv(ML_VIDEO_RASTERINDEX_INT32, 0), PvEnd()};
    EXPECT_EQ(mlGetControls(mHandle, get), ML_STATUS_NO_ERROR);
    EXPECT_EQ(get[0].value.int32, ML_TIMING_1125_1920x1080_25p);
    EXPECT_EQ(get[1].value.int32, 3);  // position of raster 45 in the raster table

    // A timing without a raster.
    MLpv none[] = {Pv(ML_VIDEO_TIMING_INT32, 5), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, none), ML_STATUS_INVALID_VALUE);
    EXPECT_EQ(none[0].length, -1);
    EXPECT_TRUE(LogHas("QEMML-Error:qemml_setcontrols: unsupported videomode ffffffff"));

    // A raster the board does not run: the board refuses; the path keeps the
    // mode it runs, so the same request is sent again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        MLpv refused[] = {Pv(ML_VIDEO_RASTERINDEX_INT32, 59), PvEnd()};
        EXPECT_EQ(mlSetControls(mHandle, refused), ML_STATUS_DEVICE_ERROR);
        EXPECT_EQ(refused[0].length, -1);
        EXPECT_EQ(JackOptionSets(68), 1 + attempt);
        EXPECT_EQ(Path()->videomode, 0x4304002d);
        EXPECT_EQ(Path()->params.video.timing, ML_TIMING_1125_1920x1080_25p);
    }
    EXPECT_TRUE(LogHasPart("QEMML-Error:qemml_setcontrols: sv_jack_option_set(SV_OPTION_VIDEOMODE) returned 6 '"));
}

TEST_F(QemmlControls, IoModeFromColourspaceSamplingAndPrecision)
{
    struct Case {
        int colorspace, sampling, precision;
        MLstatus status;
        int mode, keptprecision;
    } cases[] = {
        {0x232, ML_SAMPLING_4224, 12, ML_STATUS_NO_ERROR, 0x90003, 10},
        {0x212, ML_SAMPLING_422, 12, ML_STATUS_NO_ERROR, 0x50007, 12},
        {0x211, ML_SAMPLING_444, 10, ML_STATUS_NO_ERROR, 0x60002, 10},
        {0x131, ML_SAMPLING_444, 12, ML_STATUS_NO_ERROR, 0xa0009, 12},
        {0x132, ML_SAMPLING_4444, 12, ML_STATUS_NO_ERROR, 0x90004, 10},
        {0x111, 0x100444, 12, ML_STATUS_NO_ERROR, 0x60006, 10},
        // RGB has no 4:2:2.
        {0x112, ML_SAMPLING_422, 10, ML_STATUS_DEVICE_ERROR, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.colorspace << " " << c.sampling);
        ClearLog();
        MLpv list[] = {Pv(ML_VIDEO_COLORSPACE_INT32, c.colorspace), Pv(ML_VIDEO_SAMPLING_INT32, c.sampling),
                       Pv(ML_VIDEO_PRECISION_INT32, c.precision), PvEnd()};
        EXPECT_EQ(mlSetControls(mHandle, list), c.status);
        if (c.status != ML_STATUS_NO_ERROR) {
            EXPECT_EQ(list[2].length, -1);  // the last I/O-mode record met
            EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml:"));
            continue;
        }
        std::int32_t value = 0;
        EXPECT_TRUE(SimBoard::JackOption("QEMDriver0", 0, 23, &value));
        EXPECT_EQ(value, c.mode);
        EXPECT_EQ(Path()->iomode, c.mode);
        EXPECT_EQ(Path()->colourrange, (c.colorspace & 0xf) == 1 ? 0 : 1);
        EXPECT_EQ(Path()->params.video.colorspace, c.colorspace);
        EXPECT_EQ(Path()->params.video.precision, c.keptprecision);
        if (c.sampling != 0x100444) {  // the board's mode 6 has no ML sampling to answer
            MLpv get[] = {Pv(ML_VIDEO_SAMPLING_INT32, 0), Pv(ML_VIDEO_COLORSPACE_INT32, 0), PvEnd()};
            EXPECT_EQ(mlGetControls(mHandle, get), ML_STATUS_NO_ERROR);
            EXPECT_EQ(get[0].value.int32, c.sampling);
            EXPECT_EQ(get[1].value.int32, c.colorspace);
        }
    }
    // A colourspace alone on a CbYCr space while the sampling is 0x100444.
    MLpv rgb[] = {Pv(ML_VIDEO_COLORSPACE_INT32, 0x111), Pv(ML_VIDEO_SAMPLING_INT32, 0x100444), PvEnd()};
    ASSERT_EQ(mlSetControls(mHandle, rgb), ML_STATUS_NO_ERROR);
    ClearLog();
    MLpv cbycr[] = {Pv(ML_VIDEO_COLORSPACE_INT32, 0x212), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, cbycr), ML_STATUS_DEVICE_ERROR);
    EXPECT_EQ(cbycr[0].length, -1);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml:"));
    EXPECT_EQ(Path()->params.video.colorspace, 0x111);

    // Values outside the supported sets.
    struct Refused {
        MLint64 param;
        MLint32 value;
        const char* log;
    } refused[] = {
        {ML_VIDEO_COLORSPACE_INT32, 0x311, "QEMML-Warning:ML_VIDEO_COLORSPACE_INT32: 00000311/785 not supported"},
        {ML_VIDEO_PRECISION_INT32, 8, "QEMML-Warning:ML_VIDEO_PRECISION_INT32: 00000008/8 not supported"},
        {ML_VIDEO_SAMPLING_INT32, 0x4000, "QEMML-Warning:ML_VIDEO_SAMPLING_INT32: 00004000/16384 not supported"},
        {ML_VIDEO2_DPOUTPUT_INT32, 0x300, "QEMML-Warning:ML_VIDEO2_DPOUTPUT_INT32: 00000300/768 not supported"},
        {ML_VIDEO2_DPBITDEPTH_INT32, 3, "QEMML-Warning:ML_VIDEO2_DPBITDEPTH_INT32: 00000003/3 not supported"},
    };
    for (const Refused& r : refused) {
        ClearLog();
        MLpv list[] = {Pv(r.param, r.value), PvEnd()};
        EXPECT_EQ(mlSetControls(mHandle, list), ML_STATUS_INVALID_VALUE);
        EXPECT_TRUE(LogHas(r.log)) << r.log;
    }
}

TEST_F(QemmlControls, DisplayPortOutput)
{
    MLpv list[] = {Pv(ML_VIDEO2_DPOUTPUT_INT32, 0x100), Pv(ML_VIDEO2_DPBITDEPTH_INT32, 2), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, list), ML_STATUS_NO_ERROR);
    std::int32_t value = 0;
    EXPECT_TRUE(SimBoard::Option("QEMDriver0", 226, &value));
    EXPECT_EQ(value, 0x102);
    EXPECT_EQ(OptionSets(), 1);
    MLpv get[] = {Pv(ML_VIDEO2_DPOUTPUT_INT32, 0), Pv(ML_VIDEO2_DPBITDEPTH_INT32, 0), PvEnd()};
    EXPECT_EQ(mlGetControls(mHandle, get), ML_STATUS_NO_ERROR);
    EXPECT_EQ(get[0].value.int32, 0x100);
    EXPECT_EQ(get[1].value.int32, 2);
    // A failing option: 13, and the staged values are dropped.
    SimBoard::InjectResult(71, 62, 1);
    MLpv off[] = {Pv(ML_VIDEO2_DPOUTPUT_INT32, 0), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, off), ML_STATUS_DEVICE_ERROR);
    EXPECT_EQ(off[0].length, -1);
    EXPECT_EQ(Path()->params.video.dpoutput, 0x100);
    EXPECT_TRUE(LogHasPart("QEMML-Error:qemml_setcontrols: sv_option_set(SV_OPTION_DPOUTPUT) returned 62 '"));
}

TEST_F(QemmlControls, QueuesStateAndLogCallback)
{
    MLpv get[] = {Pv(ML_QUEUE_SEND_COUNT_INT32, -1),     Pv(ML_QUEUE_RECEIVE_COUNT_INT32, -1),
                  Pv64(ML_QUEUE_SEND_WAITABLE_INT64, 0), Pv64(ML_QUEUE_RECEIVE_WAITABLE_INT64, 0),
                  Pv(ML_QUEUE_SEND_WAITABLE_INT32, 0),   Pv(ML_QUEUE_RECEIVE_WAITABLE_INT32, 0),
                  PvEnd()};
    ClearLog();
    EXPECT_EQ(mlGetControls(mHandle, get), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(get[0].value.int32, 0);
    EXPECT_EQ(get[1].value.int32, 0);
    EXPECT_GE(get[2].value.int64, 0);
    EXPECT_GE(get[3].value.int64, 0);
    EXPECT_NE(get[2].value.int64, get[3].value.int64);
    EXPECT_EQ(get[4].length, -1);
    EXPECT_EQ(get[5].length, -1);
    EXPECT_TRUE(LogLines().empty());  // the 32-bit wait handles are refused without a line
    MLpv set[] = {Pv(ML_QUEUE_SEND_COUNT_INT32, 5), Pv(ML_QUEUE_RECEIVE_WAITABLE_INT32, 5), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, set), ML_STATUS_NO_ERROR);

    // An old driver: state 0 is accepted, any other value refused.
    Path()->devinfo->tail.driverold = 1;
    MLpv ready[] = {Pv(ML_DEVICE_STATE_INT32, ML_DEVICE_STATE_READY), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, ready), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlBeginTransfer(mHandle), ML_STATUS_ACCESS_DENIED);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_setcontrols: Driver version to old"));
    Path()->devinfo->tail.driverold = 0;

    // The log callback announces the path through itself.
    MLopenid input = 0;
    ASSERT_EQ(mlOpen(0x4030100100000000LL, nullptr, &input), ML_STATUS_NO_ERROR);
    ClearLog();
    InstallLog(input);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"QEMML:ddOpen(input)"});
    EXPECT_EQ(mlClose(input), ML_STATUS_NO_ERROR);
    EXPECT_TRUE(LogHas("QEMML:ddClose(input)"));
}

}  // namespace
