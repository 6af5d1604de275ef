// A Qt thread that runs an event loop between two hooks of the derived class
// (ThreadInit first, ThreadExit last, both in the new thread) and that can be
// stopped reliably from another thread, even before its event loop has
// started. When its event loop ends without a stop request (a quit from
// elsewhere), the thread parks instead of ending; a later Stop wakes it.
//
// Destroying a thread that still runs stops it and waits for it; its hooks
// are then no longer called, since the derived part is gone. A derived class
// calls Stop(true) in its own destructor to have ThreadExit run.
#pragma once

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace cms {

class SuspendableThread : public QThread {
    Q_OBJECT

public:
    SuspendableThread();
    ~SuspendableThread() override;

    // Starts the thread with the inherited priority; nothing when it runs.
    void Start();
    // Ends the event loop and the thread; with wait, returns only when the
    // thread has finished. Nothing when the thread does not run.
    void Stop(bool wait);

    // True while run() waits after its event loop ended without a stop.
    bool IsParked() const;

protected:
    void run() override;
    virtual void ThreadInit() = 0;
    virtual void ThreadExit() = 0;

private:
    void WaitForEnd();

    std::condition_variable mWake;
    mutable std::mutex mMutex;  // guards the flags below
    bool mStopRequested = false;
    bool mParked = false;
    bool mLoopIdle = true;
    bool mDestroying = false;  // the derived part is gone: no hook runs any more
};

}  // namespace cms
