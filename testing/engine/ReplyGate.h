// One held answer of the test engine. A test arms the gate; the engine's
// handler of a request calls Hold() before it answers, and the first request
// after Arm() waits there (at most 10 s) until the test releases it. Every
// other time the handler goes on at once. Handlers hold the gate by
// std::shared_ptr, since one may still run while the test's fixture goes
// away.
#pragma once

#include "testing/engine/TestEngine.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qemtest {

class ReplyGate {
public:
    // A gate on each of requests (their whole texts), answered with reply:
    // by default the prompt alone, as the engine's grammar answers an option
    // or a command that reports nothing; else the lines the engine answers
    // the request with on its own.
    static std::shared_ptr<ReplyGate> On(TestEngine& engine, const std::vector<std::string>& requests,
                                         std::vector<std::string> reply = {})
    {
        auto gate = std::make_shared<ReplyGate>();
        for (const std::string& request : requests)
            engine.SetCommand(request, [gate, reply](EngineSession& session, const std::string&) {
                gate->Hold();
                session.Reply(reply);
            });
        return gate;
    }
    static std::shared_ptr<ReplyGate> On(TestEngine& engine, const std::string& request,
                                         std::vector<std::string> reply = {})
    {
        return On(engine, std::vector<std::string>{request}, std::move(reply));
    }

    // In the engine's handler: waits for Release() if this is the first
    // request since the gate was armed.
    void Hold()
    {
        std::unique_lock<std::mutex> hold(mLock);
        if (!mArmed || mAsked)
            return;
        mAsked = true;
        mChanged.notify_all();
        mChanged.wait_for(hold, std::chrono::seconds(10), [&] { return mReleased; });
    }

    void Arm(bool on = true)
    {
        std::lock_guard<std::mutex> hold(mLock);
        mArmed = on;
    }
    // Whether the held request came.
    bool Asked()
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mAsked;
    }
    // Waits (at most 10 s) until the held request came.
    bool WaitAsked()
    {
        std::unique_lock<std::mutex> hold(mLock);
        return mChanged.wait_for(hold, std::chrono::seconds(10), [&] { return mAsked; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mArmed = false;
    bool mAsked = false;
    bool mReleased = false;
};

}  // namespace qemtest
