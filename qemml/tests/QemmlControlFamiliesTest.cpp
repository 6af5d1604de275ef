// The video, audio, timecode and device controls, the image controls with
// the queue flush, and the processing-format controls, against the
// simulated board.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qemmltest;
using qemboard::SimBoard;

constexpr std::uint32_t kOptionRequest = 71;
constexpr std::uint32_t kQueryRequest = 74;

// The first board answers the VITC and LTC timecode queries and has a sync
// state; the other readers are unknown to it.
std::string ReaderProfile()
{
    std::string profile = TwoBoardProfile();
    const std::string anchor = "boardtype = 18\n";
    profile.replace(profile.find(anchor), anchor.size(),
                    anchor + "query.70 = 0x10203040\nquery.68 = 0x01020304\nquery.79 = 1\nquery.67 = 0\n");
    return profile;
}

MLpv Real(MLint64 param, double value)
{
    MLpv pv = Pv(param, 0);
    pv.value.real64 = value;
    return pv;
}

class QemmlControlFamilies : public ::testing::Test {
protected:
    QemmlControlFamilies() : mLibrary(ReaderProfile()) {}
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

public:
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

protected:
    ScopedLibrary mLibrary;
    MLopenid mHandle = 0;
};

TEST_F(QemmlControlFamilies, SetTable)
{
    struct Case {
        const char* name;
        MLpv pv;
        MLstatus status;
        const char* log;                       // the line logged, or null
        std::function<void(QemmlControlFamilies&)> check;  // what changed, or null
    };
    const std::string longdir(1500, 'd');
    const Case cases[] = {
        {"video width while ready: accepted, nothing changes", Pv(ML_VIDEO_WIDTH_INT32, 99), ML_STATUS_NO_ERROR,
         nullptr, [](QemmlControlFamilies& t) { EXPECT_EQ(t.Get(Pv(ML_VIDEO_WIDTH_INT32, 0)).value.int32, 1920); }},
        {"44100 Hz", Real(ML_AUDIO_SAMPLE_RATE_REAL64, 44100.0), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_AUDIO_SAMPLE_RATE_REAL64: We only support 48000/96000", nullptr},
        {"48000.7 Hz is 48000", Real(ML_AUDIO_SAMPLE_RATE_REAL64, 48000.7), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) {
             EXPECT_EQ(t.Get(Real(ML_AUDIO_SAMPLE_RATE_REAL64, 0)).value.real64, 48000.0);
             std::int32_t option = 0;
             EXPECT_TRUE(SimBoard::Option("QEMDriver0", 32, &option));
             EXPECT_EQ(option, 48000);
         }},
        {"NaN Hz", Real(ML_AUDIO_SAMPLE_RATE_REAL64, std::nan("")), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_AUDIO_SAMPLE_RATE_REAL64: We only support 48000/96000", nullptr},
        {"64 audio channels", Pv(ML_AUDIO_CHANNELS_INT32, 64), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_AUDIO_CHANNELS_INT32: Card does only support 16 audio channels, not 64", nullptr},
        {"an unknown audio format", Pv(ML_AUDIO_FORMAT_INT32, 0x123), ML_STATUS_INVALID_PARAMETER, nullptr, nullptr},
        {"compressed audio", Pv(ML_AUDIO_COMPRESSION_INT32, 1), ML_STATUS_ACCESS_DENIED,
         "QEMML-Warning:ML_AUDIO_COMPRESSION_INT32: We do not support compressed audio", nullptr},
        {"UST is read-only", Pv64(ML_VIDEO_UST_INT64, 5), ML_STATUS_ACCESS_DENIED, nullptr, nullptr},
        {"genlock type 10", Pv(ML_VIDEO_GENLOCK_TYPE_INT32, 10), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_VIDEO_GENLOCK_TYPE_INT32: 0000000a/10 not supported", nullptr},
        {"sync output -1", Pv(ML_VIDEO_SYNCOUT_INT32, -1), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:qemml_setcontrols:ML_VIDEO_SYNCOUT_INT32: ffffffff/-1 not supported", nullptr},
        // 1.000001 rounds to 65536 in 16.16; 1.00001 is 65536.66, rounded
        // 65537: a scale the window applies.
        {"window scales of 1.000001 stay inactive", Real(ML_EFFECT_QEM_WINDOW_SCALE_X_REAL64, 1.000001),
         ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) {
             ASSERT_EQ(t.Set(Real(ML_EFFECT_QEM_WINDOW_SCALE_Y_REAL64, 1.000001)), ML_STATUS_NO_ERROR);
             EXPECT_EQ(t.Path()->outputwindow.active, 0);
             ASSERT_EQ(t.Set(Real(ML_EFFECT_QEM_WINDOW_SCALE_Y_REAL64, 1.00001)), ML_STATUS_NO_ERROR);
             EXPECT_EQ(t.Path()->outputwindow.active, 1);
             ASSERT_EQ(t.Set(Real(ML_EFFECT_QEM_WINDOW_SCALE_Y_REAL64, 1.0)), ML_STATUS_NO_ERROR);
             EXPECT_EQ(t.Path()->outputwindow.active, 0);
             ASSERT_EQ(t.Set(Real(ML_EFFECT_QEM_WINDOW_OFFSET_X_REAL64, 0.6)), ML_STATUS_NO_ERROR);
             EXPECT_EQ(t.Path()->outputwindow.active, 1);
             EXPECT_EQ(t.Path()->outputwindow.offsetx, 0.6);
         }},
        {"image width 65536", Pv(ML_IMAGE_WIDTH_INT32, 65536), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Get(Pv(ML_IMAGE_WIDTH_INT32, 0)).value.int32, 65536); }},
        {"image width 65537", Pv(ML_IMAGE_WIDTH_INT32, 65537), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_IMAGE_WIDTH_INT32: Value not in range 65537", nullptr},
        {"image width -1", Pv(ML_IMAGE_WIDTH_INT32, -1), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_IMAGE_WIDTH_INT32: Value not in range -1", nullptr},
        {"image orientation 2", Pv(ML_IMAGE_ORIENTATION_INT32, 2), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_IMAGE_ORIENTATION_INT32: 00000002/2 not supported", nullptr},
        {"JPEG 2000 compression is accepted without change", Pv(ML_IMAGE_COMPRESSION_INT32, 0x400103),
         ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Get(Pv(ML_IMAGE_COMPRESSION_INT32, 9)).value.int32, 0); }},
        {"an unknown image packing", Pv(ML_IMAGE_PACKING_INT32, 0x1234), ML_STATUS_INVALID_PARAMETER,
         "QEMML-Warning:ML_IMAGE_PACKING_INT32: 00001234/4660 not supported", nullptr},
        {"the colourspace brings its colour code", Pv(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_601_HEAD),
         ML_STATUS_NO_ERROR, nullptr, [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->params.image.colourcode, 4); }},
        {"processing flags with bit 9", Pv(ML_VIDEO_QEM_PROCESSING_FLAGS_INT32, 0x201), ML_STATUS_INVALID_PARAMETER,
         nullptr, [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->processingflags, 1); }},
        {"a colour space data ID of 0 leaves the member", Pv64(0xf100013, 0), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->params.colorformat.mColorSpaceID.GetID(), 0u); }},
        {"a colour space data ID", Pv64(0xf100013, 0x123456), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->params.colorformat.mColorSpaceID.GetID(), 0x123456u); }},
        {"a working gamut data ID is written at once", Pv64(0xf115013, 77), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->workingcolorformat.mGamutControlID.GetID(), 77u); }},
        {"a bit depth the check rejects is kept", Pv(0xf122012, 11), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->workingdataformat.mBitFormat.mBitDepth, 11); }},
        {"the working data format from a 16-bit RGBA mode", Pv(0xf120012, 0x49010000), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) {
             EXPECT_EQ(t.Path()->workingdataformat.mBitFormat.mBitDepth, 16);
             EXPECT_EQ(t.Path()->workingdataformat.mComponentFormat.mComponentOrder, 4);
         }},
        {"the active area word is sign-extended", Pv(0xf134012, -1), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->workingimageformat.mActiveArea.xEnd, ~0ull); }},
        {"the device hint", Pv(0xf150012, 3), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Path()->devicehint, 3); }},
        {"an unknown processing-format control", Pv(0xf151012, 3), ML_STATUS_INVALID_PARAMETER, nullptr, nullptr},
        {"the watermark directory is cut to 1023 characters",
         PvPointer(ML_QEM_WATERMARK_DIRECTORY_BYTE_POINTER, const_cast<char*>(longdir.c_str()), 1501, 1501),
         ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) {
             EXPECT_EQ(std::strlen(t.Path()->watermarkdir), 1023u);
             EXPECT_EQ(t.Path()->watermarkdir[1023], 0);
         }},
        {"the zoom at a timecode", Pv(ML_EFFECT_TIMECODE_INT32, 0x01000000), ML_STATUS_NO_ERROR, nullptr, nullptr},
        {"the layout flag", Pv(ML_VIDEO_QEM_LAYOUT_INT32, 1), ML_STATUS_NO_ERROR, nullptr,
         [](QemmlControlFamilies& t) { EXPECT_EQ(t.Get(Pv(ML_VIDEO_QEM_LAYOUT_INT32, 0)).value.int32, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        EXPECT_EQ(Set(c.pv), c.status);
        if (c.log) {
            EXPECT_TRUE(LogHas(c.log));
        }
        if (c.check)
            c.check(*this);
    }
}

TEST_F(QemmlControlFamilies, BoardOptionsAndTheirFailures)
{
    // A refused option is a device error with the value and the driver's
    // answer; the wrong hardware is no error for the analog and DVI outputs.
    SimBoard::InjectResult(kOptionRequest, 62, 1);
    EXPECT_EQ(Set(Pv(ML_VIDEO_ANALOGOUT_INT32, 1)), ML_STATUS_NO_ERROR);
    SimBoard::InjectResult(kOptionRequest, 62, 1);
    EXPECT_EQ(Set(Pv(0x3de012, 1)), ML_STATUS_NO_ERROR);
    SimBoard::InjectResult(kOptionRequest, 6, 1);
    EXPECT_EQ(Set(Pv(ML_VIDEO_VITCLINE_INT32, 14)), ML_STATUS_NO_ERROR);
    SimBoard::InjectResult(kOptionRequest, 62, 1);
    EXPECT_EQ(Set(Pv(ML_VIDEO_ROUTING_INT32, 12)), ML_STATUS_DEVICE_ERROR);
    EXPECT_TRUE(LogHasPart("QEMML-Warning:qemml_setcontrols:ML_VIDEO_ROUTING_INT32: "
                           "sv_option_set(SV_OPTION_ROUTING,12) returned 62"));
    // A routing that the board took is staged with the list.
    EXPECT_EQ(Set(Pv(ML_VIDEO_ROUTING_INT32, 12)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Path()->params.video.routing, 12);
    std::int32_t value = 0;
    ASSERT_TRUE(SimBoard::Option("QEMDriver0", 207, &value));
    EXPECT_EQ(value, 12);
    EXPECT_EQ(Get(Pv(ML_VIDEO_ROUTING_INT32, 0)).value.int32, 12);
    // An option the board does not know fails the get.
    MLpv h = Get(Pv(0x338012, 0), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(h.length, -1);
    EXPECT_TRUE(LogHasPart("QEMML-Error:ML_VIDEO_H_PHASE_INT32: sv_option_get(SV_OPTION_HDELAY) returned"));
    // The HDMI output value the board took is kept on the path.
    EXPECT_EQ(Set(Pv(ML_VIDEO_HDMIOUTPUT_INT32, 0x20002)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Path()->hdmioutput, 0x20002);
}

TEST_F(QemmlControlFamilies, EventListsAndTheirGets)
{
    std::vector<MLint32> events = {ML_EVENT_VIDEO_SEQUENCE_LOST, 0x12345, ML_EVENT_VIDEO_VERTICAL_RETRACE};
    MLpv bad = PvPointer(ML_DEVICE_EVENTS_INT32_ARRAY, events.data(), 3, 3);
    EXPECT_EQ(Set(bad), ML_STATUS_INVALID_VALUE);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_setcontrols: unsupported event 00012345"));
    EXPECT_EQ(Path()->params.eventcount, 0);  // the walk stopped: nothing taken over

    events = {ML_EVENT_VIDEO_VERTICAL_RETRACE, ML_EVENT_VIDEO_SEQUENCE_LOST};
    EXPECT_EQ(Set(PvPointer(ML_DEVICE_EVENTS_INT32_ARRAY, events.data(), 2, 2)), ML_STATUS_NO_ERROR);
    // A size query, a list too small, and the events in their fixed order.
    MLpv size = Get(PvPointer(ML_DEVICE_EVENTS_INT32_ARRAY, nullptr, 0, 0));
    EXPECT_EQ(size.maxLength, 2);
    EXPECT_EQ(size.length, 0);
    std::vector<MLint32> out(4, -1);
    MLpv small = Get(PvPointer(ML_DEVICE_EVENTS_INT32_ARRAY, out.data(), 0, 1), ML_STATUS_INVALID_VALUE);
    EXPECT_EQ(small.length, -1);
    MLpv all = Get(PvPointer(ML_DEVICE_EVENTS_INT32_ARRAY, out.data(), 0, 4));
    EXPECT_EQ(all.length, 2);
    EXPECT_EQ(out[0], ML_EVENT_VIDEO_SEQUENCE_LOST);
    EXPECT_EQ(out[1], ML_EVENT_VIDEO_VERTICAL_RETRACE);
}

TEST_F(QemmlControlFamilies, ReadersAndTimeStamps)
{
    // Answered readers set their valid flags; a reader without a source
    // answers 0 without an error and clears its flag.
    EXPECT_EQ(Get(Pv(ML_VITC_TIMECODE_INT32, 0)).value.int32, 0x10203040);
    EXPECT_EQ(Get(Pv(0x1096012, 0)).value.int32, 1);
    SimBoard::InjectResult(kQueryRequest, 149, 1);
    MLpv missing = Get(Pv(ML_VITC_TIMECODE_INT32, 7));
    EXPECT_EQ(missing.value.int32, 0);
    EXPECT_EQ(missing.length, 1);
    EXPECT_EQ(Get(Pv(0x1096012, 1)).value.int32, 0);
    EXPECT_TRUE(LogLines().empty());
    // Another failure is an error of the get.
    MLpv ltc = Get(Pv(ML_LTC_USERDATA_INT32, 7), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ltc.length, -1);
    EXPECT_TRUE(LogHasPart("QEMML-Warning:qemml_getcontrols: sv_query(SV_QUERY_LTCUSERBYTES) = 1"));
    EXPECT_EQ(Get(Pv(0x1095012, 1)).value.int32, 0);

    EXPECT_EQ(Get(Pv(ML_VIDEO_GENLOCK_LOCKED_INT32, 0)).value.int32, 1);
    EXPECT_EQ(Get(Pv(ML_VIDEO_QEM_INTERLACE_INT32, 0)).value.int32, 2);
    EXPECT_EQ(Get(Real(ML_VIDEO_QEM_RATE_FACTOR_REAL64, 0)).value.real64, 1.0);
    EXPECT_EQ(Get(Real(ML_VIDEO_QEM_FRAME_RATE_REAL64, 0)).value.real64, 30.0);
    // The board's time in nanoseconds and its syncs.
    SimBoard::Tick("QEMDriver0", 3);
    const MLpv ust = Get(Pv64(ML_VIDEO_UST_INT64, 0));
    const MLpv msc = Get(Pv64(ML_VIDEO_MSC_INT64, 0));
    EXPECT_GT(ust.value.int64, 0);
    EXPECT_EQ(ust.value.int64 % 1000, 0);
    EXPECT_GE(msc.value.int64, 3);
    // The jack selection changes the jack of the rest of the list only.
    MLpv list[] = {Pv(ML_VIDEO_QEM_JACK_SELECT_INT32, 5), Pv(ML_VIDEO_TIMING_INT32, 0), PvEnd()};
    EXPECT_EQ(mlGetControls(mHandle, list), ML_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(list[0].length, 1);
    EXPECT_EQ(list[1].length, -1);
}

TEST_F(QemmlControlFamilies, WhileTransferringAndTheQueueFlush)
{
    // A flush without board queues still starts a new generation.
    EXPECT_EQ(Set(Pv(ML_IMAGE_FLUSHPENDING_INT32, 1)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Path()->flushgeneration.load(), 1);
    EXPECT_TRUE(LogHas("QEMML:ML_IMAGE_FLUSHPENDING_INT32(0) 0"));
    // Sampling 0x4224 clears a buffer video mode set earlier in the list.
    MLpv list[] = {Pv(ML_IMAGE_QEM_VIDEOMODE_INT32, 0x43000000), Pv(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_4224),
                   PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, list), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Get(Pv(ML_IMAGE_QEM_VIDEOMODE_INT32, 1)).value.int32, 0);
    EXPECT_EQ(Get(Pv(ML_IMAGE_SAMPLING_INT32, 0)).value.int32, ML_SAMPLING_4224);
    // The temporal sampling is the raster's.
    const MLint32 temporal = Get(Pv(ML_IMAGE_TEMPORAL_SAMPLING_INT32, 0)).value.int32;
    EXPECT_EQ(Set(Pv(ML_IMAGE_TEMPORAL_SAMPLING_INT32, temporal)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv(ML_IMAGE_TEMPORAL_SAMPLING_INT32, temporal + 1)), ML_STATUS_INVALID_PARAMETER);

    ASSERT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv(ML_VIDEO_WIDTH_INT32, 99)), ML_STATUS_INVALID_PARAMETER);
    // With the board queues open, the flush flushes them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SimBoard::Counters().openQueues < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SimBoard::SetTrace(true);
    EXPECT_EQ(Set(Pv(ML_IMAGE_FLUSHPENDING_INT32, 1)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Path()->flushgeneration.load(), 2);
    int flushes = 0;
    for (const qemboard::TraceEntry& e : SimBoard::Trace())
        flushes += e.code == 86 && e.subcode == 2;
    EXPECT_GE(flushes, 2);
    SimBoard::SetTrace(false);
    EXPECT_EQ(mlEndTransfer(mHandle), ML_STATUS_NO_ERROR);
}

}  // namespace
