// Work done off the MOS device's thread: Run queues work() for a thread of
// the MOSAside's own (started with the first work, one work at a time, in
// the order they came), which lets the work's captures go and hands its
// result to done(result) on the owner's thread through the owner's reply
// home (QemCore::ReplyHome, the seam the channel worker answers its asked
// calls through: a queued call; done may take what the result holds),
// unless the owner went meanwhile (its MOSAside went with it: the result is
// dropped). The owner lives in a thread with an event loop. The MOSAside
// waits for the work under way when it goes; the works still queued are
// dropped. One thread for all the works keeps what the heap holds for it
// from growing with each of them.
#pragma once

#include "qemcore/ReplyHome.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace bc {

class MOSAside {
public:
    explicit MOSAside(QObject* owner) : mHome(QemCore::ReplyHome::Of(owner)) {}
    ~MOSAside()
    {
        mHome->Close();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
            mQueue.clear();
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }
    MOSAside(const MOSAside&) = delete;
    MOSAside& operator=(const MOSAside&) = delete;

    template <class Work, class Done>
    void Run(Work work, Done done)
    {
        auto task = [home = mHome, work = std::optional<Work>(std::move(work)), done = std::move(done)]() mutable {
            auto result = std::make_shared<decltype((*work)())>((*work)());
            // What the work held goes before its result is handed over.
            work.reset();
            home->Post([done, result]() mutable { done(*result); });
        };
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQueue.emplace_back(std::move(task));
            if (!mThread.joinable())
                mThread = std::thread([this] { Serve(); });
        }
        mWake.notify_one();
    }

private:
    void Serve()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
                if (mStop)
                    return;
                task = std::move(mQueue.front());
                mQueue.pop_front();
            }
            task();
        }
    }

    const std::shared_ptr<QemCore::ReplyHome> mHome;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mQueue;
    bool mStop = false;
    std::thread mThread;
};

} // namespace bc
