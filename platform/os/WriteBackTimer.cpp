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
        // The thread is started by the first client and kept for the
        // process: a process that records clip after clip does not start
        // and join one for each.
        if (!mStarted) {
            std::thread(&Timer::Run, this).detach();
            mStarted = true;
        }
        mWake.notify_all();
    }

    void Remove(WriteBackClient* client)
    {
        // The thread calls the clients under the lock: once it is given
        // back, this one is not called any more.
        std::lock_guard<std::mutex> lock(mLock);
        const auto it = std::find(mClients.begin(), mClients.end(), client);
        if (it != mClients.end())
            mClients.erase(it);
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            // Idle (no tick) while no client is registered.
            mWake.wait(lock, [&] { return !mClients.empty(); });
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteBackTimer::kTickMilliseconds);
            mWake.wait_until(lock, due, [&] { return mClients.empty() || std::chrono::steady_clock::now() >= due; });
            for (WriteBackClient* client : mClients)
                client->WriteBack();
        }
    }

    std::mutex mLock;
    std::condition_variable mWake;
    std::vector<WriteBackClient*> mClients;
    bool mStarted = false;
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
