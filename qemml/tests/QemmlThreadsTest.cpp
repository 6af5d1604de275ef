// Opens, controls, transfers and closes from several threads at once, with
// capability readers that look up paths while they close. Run under
// ThreadSanitizer (build-tsan) and AddressSanitizer (build-asan).
#include "qemml/ml.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace qemmltest;

constexpr int kDevices = 4;
constexpr int kRounds = 12;

MLint64 OutputOf(int device)
{
    // The device number goes into the bits from 44 up, counted from 1: device 0 gives
    // 0x4030100000000000 and device 3 gives 0x4030400000000000. The cast comes first because
    // shifting a 32-bit int by 44 is undefined.
    return 0x4030000000000000LL | (static_cast<MLint64>(device + 1) << 44);
}

// Takes replies until a receive fails, which includes the empty queue, so it never waits for one
// to arrive.
void Drain(MLopenid handle)
{
    MLint32 type = 0;
    MLpv* reply = nullptr;
    while (mlReceiveMessage(handle, &type, &reply) == ML_STATUS_NO_ERROR) {
    }
}

TEST(QemmlThreads, OpenControlsAndCloseFromSeveralThreads)
{
    ScopedLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.Error();
    // One slot per worker holds its open handle, or 0 while it has none; the reader takes its
    // handles from here.
    std::atomic<MLopenid> published[kDevices] = {};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};

    auto worker = [&](int device) {
        for (int round = 0; round < kRounds; ++round) {
            MLopenid handle = 0;
            if (mlOpen(OutputOf(device), nullptr, &handle) != ML_STATUS_NO_ERROR) {
                ++failures;
                // There is no handle to use or close, so the rest of the round is skipped.
                continue;
            }
            published[device].store(handle);
            const MLint32 timing = round % 2 ? ML_TIMING_1125_1920x1080_25p : ML_TIMING_1125_1920x1080_60i;
            MLpv set[] = {Pv(ML_VIDEO_TIMING_INT32, timing), Pv(ML_VIDEO_COLORSPACE_INT32, 0x232),
                          Pv(ML_VIDEO_SAMPLING_INT32, ML_SAMPLING_422), PvEnd()};
            // The comparison yields 1 on failure, so each failed call adds one to the shared
            // count.
            failures += mlSetControls(handle, set) != ML_STATUS_NO_ERROR;
            MLpv get[] = {Pv(ML_VIDEO_TIMING_INT32, 0), Pv(ML_DEVICE_STATE_INT32, 0), PvEnd()};
            failures += mlGetControls(handle, get) != ML_STATUS_NO_ERROR;
            failures += mlBeginTransfer(handle) != ML_STATUS_NO_ERROR;
            MLpv queued[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), PvEnd()};
            mlSendControls(handle, queued);
            mlSendBuffers(handle, queued);
            // Rounds 0, 3, 6 and 9 queue an abort and the odd rounds call mlEndTransfer, so in
            // rounds 3 and 9 both ends compete. Rounds 2, 4, 8 and 10 do neither and close the
            // path in mid-transfer.
            if (round % 3 == 0) {
                // The issue thread ends this transfer itself.
                MLpv end[] = {Pv(ML_DEVICE_STATE_INT32, ML_DEVICE_STATE_ABORTING), PvEnd()};
                mlSendControls(handle, end);
            }
            Drain(handle);
            // The status is not counted, because the issue thread may have ended the transfer
            // first and the call is then refused.
            if (round % 2)
                mlEndTransfer(handle);
            // Clearing the slot does not stop a reader that has already loaded the handle, so
            // lookups can still meet the close below.
            published[device].store(0);
            failures += mlClose(handle) != ML_STATUS_NO_ERROR;
        }
    };

    // Reads capabilities through handles that may be closing.
    auto reader = [&] {
        while (!done.load()) {
            for (auto& handle : published) {
                MLpv* caps = nullptr;
                // The handle may be 0 or already closed, so a failure is expected here and only a
                // successful call leaves a list to free.
                if (mlPvGetCapabilities(handle.load(), ML_VIDEO_TIMING_INT32, &caps) == ML_STATUS_NO_ERROR)
                    mlFreeCapabilities(caps);
            }
            MLpv* caps = nullptr;
            if (mlGetCapabilities(0x2000100000000000LL, &caps) == ML_STATUS_NO_ERROR)
                mlFreeCapabilities(caps);
        }
    };

    auto overlays = [&] {
        for (int round = 0; round < kRounds; ++round) {
            MLopenid a = 0;
            MLopenid b = 0;
            if (mlOpenByName("qemvideo", "OverlayIn", nullptr, &a) != ML_STATUS_NO_ERROR ||
                mlOpenByName("qemvideo", "VirtualIn", nullptr, &b) != ML_STATUS_NO_ERROR) {
                ++failures;
                break;
            }
            mlBeginTransfer(a);
            MLpv buffer[] = {Pv(ML_IMAGE_WIDTH_INT32, 64), PvEnd()};
            mlSendBuffers(a, buffer);
            MLpv audio[] = {Pv(ML_AUDIO_NOFADING_INT32, 1), PvEnd()};
            mlSetControls(b, audio);
            // The transfer is still running and its buffer may be unanswered, so the close has to
            // deal with both.
            mlClose(a);
            mlClose(b);
        }
    };

    std::vector<std::thread> threads;
    for (int d = 0; d < kDevices; ++d)
        threads.emplace_back(worker, d);
    threads.emplace_back(overlays);
    // The reader stays out of the vector because it loops until done is set; joining it with the
    // workers would hang.
    std::thread read(reader);
    for (std::thread& t : threads)
        t.join();
    done.store(true);
    read.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);
}

TEST(QemmlThreads, OnePathControlledFromSeveralThreads)
{
    ScopedLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.Error();
    MLopenid handle = 0;
    // This is asserted before a thread exists, since returning past a joinable std::thread would
    // terminate the program.
    ASSERT_EQ(mlOpen(OutputOf(0), nullptr, &handle), ML_STATUS_NO_ERROR);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) {
            MLpv set[] = {Pv(ML_VIDEO_PRECISION_INT32, i % 2 ? 10 : 12), PvEnd()};
            // The status is ignored, as the main thread begins and ends transfers in the meantime;
            // the test is about concurrent access, not about each result.
            mlSetControls(handle, set);
            MLpv get[] = {Pv(ML_DEVICE_STATE_INT32, 0), Pv(ML_QUEUE_RECEIVE_COUNT_INT32, 0), PvEnd()};
            mlGetControls(handle, get);
        }
    });
    std::thread receiver([&] {
        while (!done.load())
            Drain(handle);
    });
    for (int round = 0; round < 20; ++round) {
        mlBeginTransfer(handle);
        MLpv queued[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), PvEnd()};
        mlSendControls(handle, queued);
        // In rounds 0, 4, 8, 12 and 16 the queued end competes with mlEndTransfer, from the issue
        // thread and this one.
        if (round % 4 == 0) {
            MLpv end[] = {Pv(ML_DEVICE_STATE_INT32, ML_DEVICE_STATE_FINISHING), PvEnd()};
            mlSendControls(handle, end);
        }
        mlEndTransfer(handle);
    }
    // Both loops must have ended before the close, or they would go on using a closed handle.
    done.store(true);
    setter.join();
    receiver.join();
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
}

}  // namespace
