#include "platform/os/WriteBackTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qemos {

namespace {

class Timer {
public:
    static Timer& Get()
    {
        static auto* timer = new Timer();  // never destroyed: a client may end while the process exits
        return *timer;
    }

    void Add(WriteBackClient* client)
    {
        std::lock_guard<std::mutex> lock(mLock);
        mClients.push_back(client);
        if (!mThread.joinable())
            mThread = std::thread([this, run = mRun] { Run(run); });
    }

    void Remove(WriteBackClient* client)
    {
        std::thread ended;
        {
            std::lock_guard<std::mutex> lock(mLock);
            const auto it = std::find(mClients.begin(), mClients.end(), client);
            if (it == mClients.end())
                return;
            mClients.erase(it);
            if (!mClients.empty())
                return;
            // The last one: the thread ends (a client added meanwhile starts
            // a thread of its own).
            ++mRun;
            mWake.notify_all();
            ended = std::move(mThread);
        }
        if (ended.joinable())
            ended.join();
    }

private:
    void Run(unsigned run)
    {
        std::unique_lock<std::mutex> lock(mLock);
        while (run == mRun) {
            mWake.wait_for(lock, std::chrono::milliseconds(WriteBackTimer::kTickMilliseconds),
                           [&] { return run != mRun; });
            if (run != mRun)
                break;
            for (WriteBackClient* client : mClients)
                client->WriteBack();
        }
    }

    std::mutex mLock;
    std::condition_variable mWake;
    std::vector<WriteBackClient*> mClients;
    std::thread mThread;
    unsigned mRun = 0;  // the thread of run mRun is the one that runs
};

}  // namespace

void WriteBackTimer::Add(WriteBackClient* client)
{
    Timer::Get().Add(client);
}

void WriteBackTimer::Remove(WriteBackClient* client)
{
    Timer::Get().Remove(client);
}

}  // namespace qemos
