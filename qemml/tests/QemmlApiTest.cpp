// The exported entry points against what a host can get wrong: handles that
// name no open path, buffers shorter than their image, an empty buffer list,
// and a control list whose temporal sampling belongs to the timing it sets.
// Each is answered with an ML status and a logged reason.
#include "qemml/ml.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/QemLog.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qemmltest;

constexpr MLint64 kOutput0 = 0x4030100000000000LL;

class QemmlApi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error(); }

    // The next reply of an open path, waiting on its receive handle.
    static bool Reply(MLopenid handle, MLint32* type, MLpv** reply)
    {
        MLwaitable waitable = -1;
        if (mlGetReceiveWaitHandle(handle, &waitable) != ML_STATUS_NO_ERROR)
            return false;
        for (int round = 0; round < 100; ++round) {
            if (mlReceiveMessage(handle, type, reply) == ML_STATUS_NO_ERROR)
                return true;
            pollfd fd = {waitable, POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return false;
    }

    ScopedLibrary mLibrary;
};

// Every entry point that takes an open handle, called with one.
std::vector<std::pair<std::string, std::function<MLstatus(MLopenid)>>> HandleCalls()
{
    return {
        {"mlSetControls", [](MLopenid h) {
             MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, 1920), PvEnd()};
             return mlSetControls(h, list);
         }},
        {"mlGetControls", [](MLopenid h) {
             MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, 0), PvEnd()};
             return mlGetControls(h, list);
         }},
        {"mlSendControls", [](MLopenid h) {
             MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, 1920), PvEnd()};
             return mlSendControls(h, list);
         }},
        {"mlSendBuffers", [](MLopenid h) {
             static std::uint8_t picture[16];
             MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture, 16, 16), PvEnd()};
             return mlSendBuffers(h, list);
         }},
        {"mlBeginTransfer", [](MLopenid h) { return mlBeginTransfer(h); }},
        {"mlEndTransfer", [](MLopenid h) { return mlEndTransfer(h); }},
        {"mlReceiveMessage", [](MLopenid h) {
             MLint32 type = 0;
             MLpv* reply = nullptr;
             return mlReceiveMessage(h, &type, &reply);
         }},
        {"mlGetReceiveWaitHandle", [](MLopenid h) {
             MLwaitable waitable = -1;
             return mlGetReceiveWaitHandle(h, &waitable);
         }},
        {"mlClose", [](MLopenid h) { return mlClose(h); }},
    };
}

TEST_F(QemmlApi, HandlesThatNameNoOpenPathAreRefusedWithTheirReason)
{
    MLopenid closed = 0;
    ASSERT_EQ(mlOpen(kOutput0, nullptr, &closed), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlClose(closed), ML_STATUS_NO_ERROR);
    // A handle that was never given out: the address of something else,
    // which the library must not read as a path.
    std::uint64_t other[4] = {0xdeadbeef, 1, 2, 3};
    const MLopenid madeup = static_cast<MLopenid>(reinterpret_cast<std::intptr_t>(other));

    for (const auto& [name, call] : HandleCalls()) {
        for (MLopenid handle : {closed, madeup}) {
            SCOPED_TRACE(name + (handle == closed ? " closed" : " made-up"));
            QemLog::Capture capture;
            EXPECT_EQ(call(handle), ML_STATUS_INTERNAL_ERROR);
            EXPECT_TRUE(capture.HasPart(name + ": ")) << name;
            EXPECT_TRUE(capture.HasPart("is not an open path"));
        }
    }
    EXPECT_EQ(other[0], 0xdeadbeefu);
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);
}

TEST_F(QemmlApi, BadListsGiveAnErrorStatusAndALoggedReason)
{
    MLopenid handle = 0;
    ASSERT_EQ(mlOpen(kOutput0, nullptr, &handle), ML_STATUS_NO_ERROR);
    InstallLog(handle);
    ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);

    // An empty list and no list.
    for (bool none : {false, true}) {
        SCOPED_TRACE(none);
        ClearLog();
        MLpv empty[] = {PvEnd()};
        EXPECT_EQ(mlSendBuffers(handle, none ? nullptr : empty), ML_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(LogHas("QEMML-Error:mlSendBuffers: the buffer list is empty"));
    }

    // A picture of 1000 bytes for a 1920x1080 frame of the path's format.
    {
        ClearLog();
        std::vector<std::uint8_t> picture(1000, 0x5a);
        MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), 1000, 1000), PvEnd()};
        ASSERT_EQ(mlSendBuffers(handle, list), ML_STATUS_NO_ERROR);
        MLint32 type = 0;
        MLpv* reply = nullptr;
        ASSERT_TRUE(Reply(handle, &type, &reply));
        EXPECT_EQ(type, ML_BUFFERS_FAILED);
        EXPECT_TRUE(LogHasPart("the picture buffer holds 1000 bytes, its 1920x1080 image needs"));
        EXPECT_TRUE(qemboard::SimBoard::Played("QEMDriver0").empty());
    }

    ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
    MLint32 type = 0;
    MLpv* reply = nullptr;
    while (mlReceiveMessage(handle, &type, &reply) == ML_STATUS_NO_ERROR) {
    }

    // A timing and the temporal sampling of that timing, in either order;
    // the sampling of another raster is still refused.
    struct Case {
        MLint32 timing;
        MLint32 sampling;
        bool timingfirst;
        MLstatus status;
    } cases[] = {
        {ML_TIMING_1125_1920x1080_25p, ML_TEMPORAL_SAMPLING_PROGRESSIVE, true, ML_STATUS_NO_ERROR},
        {ML_TIMING_1125_1920x1080_60i, ML_TEMPORAL_SAMPLING_FIELD_BASED, false, ML_STATUS_NO_ERROR},
        {ML_TIMING_1125_1920x1080_25p, ML_TEMPORAL_SAMPLING_PROGRESSIVE, false, ML_STATUS_NO_ERROR},
        {ML_TIMING_1125_1920x1080_25p, ML_TEMPORAL_SAMPLING_FIELD_BASED, true, ML_STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timing);
        ClearLog();
        MLpv timing = Pv(ML_VIDEO_TIMING_INT32, c.timing);
        MLpv sampling = Pv(ML_IMAGE_TEMPORAL_SAMPLING_INT32, c.sampling);
        MLpv list[] = {c.timingfirst ? timing : sampling, c.timingfirst ? sampling : timing, PvEnd()};
        EXPECT_EQ(mlSetControls(handle, list), c.status);
        const bool refused = c.status != ML_STATUS_NO_ERROR;
        EXPECT_EQ(LogHasPart("Temporal format not correct for raster"), refused);
        MLpv get[] = {Pv(ML_IMAGE_TEMPORAL_SAMPLING_INT32, -1), PvEnd()};
        ASSERT_EQ(mlGetControls(handle, get), ML_STATUS_NO_ERROR);
        if (!refused)
            EXPECT_EQ(get[0].value.int32, c.sampling);
    }
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
}

// A profile written from the board profile's header: the keys it marks
// required for the ML library give a board whose paths open; without any one
// of them there is no board or no path, and the board's log names the key
// at error level.
TEST(QemmlBoardProfile, EachRequiredKeyIsNamedWhenItIsMissing)
{
    const std::vector<std::string> required = {"query.82 = 0", "query.84 = 0", "option.0x10008 = 16",
                                               "jack.0 = output", "jack.1 = input"};
    auto profile = [&](const std::string& without) {
        std::string text = "[raster 34]\nsize = 1920x1080\nfps = 30\ninterlace = 2\n\n"
                           "[device QEMDriver0]\nboardtype = 18\nrasters = 34\nclock = manual\n";
        for (const std::string& key : required) {
            if (key != without)
                text += key + "\n";
        }
        return text;
    };
    auto opens = [](MLint64 path) {
        MLopenid handle = 0;
        if (mlOpen(path, nullptr, &handle) != ML_STATUS_NO_ERROR)
            return false;
        return mlClose(handle) == ML_STATUS_NO_ERROR;
    };
    {
        ScopedLibrary library(profile(""));
        ASSERT_TRUE(library.Loaded()) << library.Error();
        EXPECT_TRUE(opens(kOutput0));
        EXPECT_TRUE(opens(kOutput0 | 0x100000000LL));  // the input path
    }
    for (const std::string& key : required) {
        SCOPED_TRACE(key);
        QemLog::Capture capture;
        ScopedLibrary library(profile(key));
        ASSERT_TRUE(library.Loaded()) << library.Error();
        EXPECT_FALSE(opens(kOutput0) && opens(kOutput0 | 0x100000000LL));
        const std::string name = key.substr(0, key.find(' '));
        const std::string named = name.rfind("jack.", 0) == 0 ? "the profile sets no jack.N = " + key.substr(9)
                                                               : "the profile sets no " + name;
        bool logged = false;
        for (const QemLog::Entry& e : capture.Entries())
            logged = logged || (e.level == QemCore::LogError && e.text.find(named) != std::string::npos);
        EXPECT_TRUE(logged) << named;
    }
}

}  // namespace
