// A worker's step run while the test engine holds one of its answers back,
// and threads beside a worker: a reader of the snapshot the worker
// publishes (what the program's other threads read of a channel) and
// spinning threads that keep the processors busy.
#pragma once

#include "broadcast/lib/worker/ClientCore.h"

#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace clientcoretest {

// What another thread saw while the engine held the step's answer back.
struct HeldAnswer {
    bool asked = false;      // the held request came
    qint64 snapshotUs = -1;  // how long a read of the published snapshot took meanwhile
};

// Runs step on this thread, the worker's, with the gate armed. Once the
// engine holds the answer, another thread reads the worker's published
// snapshot and lets the engine answer.
inline HeldAnswer RunWithAnswerHeld(const bc::ClientCore& core, const std::shared_ptr<qemtest::ReplyGate>& gate,
                                    const std::function<void()>& step)
{
    HeldAnswer held;
    gate->Arm();
    std::thread other([&] {
        held.asked = gate->WaitAsked();
        if (held.asked) {
            QElapsedTimer timer;
            timer.start();
            (void)core.GetSnapshot();
            held.snapshotUs = timer.nsecsElapsed() / 1000;
        }
        gate->Release();
    });
    step();
    gate->Release();
    other.join();
    return held;
}

// While the object lives, one thread reads the worker's published snapshot
// again and again and two spin beside it; the reader has made its first
// turn when the constructor returns, so that what a test runs next runs
// beside it. How many turns it makes depends on the scheduler: a test asks
// only that it turned on while the test ran.
class SnapshotReaderBeside {
public:
    explicit SnapshotReaderBeside(const bc::ClientCore& core)
        : mReader([this, &core] {
              while (!mStop) {
                  (void)core.GetSnapshot();
                  ++mTurns;
                  std::this_thread::yield();
              }
          })
    {
        while (mTurns.load() == 0)
            std::this_thread::yield();
    }
    ~SnapshotReaderBeside() { Stop(); }
    SnapshotReaderBeside(const SnapshotReaderBeside&) = delete;
    SnapshotReaderBeside& operator=(const SnapshotReaderBeside&) = delete;
    int Turns() const { return mTurns.load(); }
    // Stops the reader; how many turns it made.
    int Stop()
    {
        mStop = true;
        if (mReader.joinable())
            mReader.join();
        return mTurns.load();
    }

private:
    const qemtest::SpinningThreads mSpinning{2};
    std::atomic<bool> mStop{false};
    std::atomic<int> mTurns{0};
    std::thread mReader;
};

}  // namespace clientcoretest
