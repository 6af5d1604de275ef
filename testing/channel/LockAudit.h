// Which engine requests a channel worker sends while it holds its lock.
// A LockAudit installs the test engine's request probe: for each request,
// on the engine's thread and before the engine answers, it tries to take
// the worker's lock (tryLock, 200 ms unless told) and lets it go at once.
// A request for which the lock could not be had was sent, and is waited
// for, while the worker held its lock; its text is kept. A free lock costs
// nothing but the tryLock; a held one delays that answer by the wait. While
// a request waits for its answer, the worker that sent it cannot take or
// let go its lock: the wait only lets another thread's short hold pass.
//
// The audit removes the probe when it ends (Stop or its destructor), and
// must end before the worker or the context goes away.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "testing/engine/TestEngine.h"

#include <QMutex>

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lockaudit {

// The word a request is known by: its command ("#COMMAND=speed",
// "#OSTREL=channelstate"), with the name of its first argument where that
// is a name ("#COMMAND=query videosynclocked", "#COMMAND=option dropgate",
// "#COMMAND=goto frame"); a line of a slot's fill by its quoted name
// ("\"pitch.black\"", "**\"lastlayer\"", a file's as "\"<file>\""). Without
// the NUL that ends some requests, and without values, paths and numbers.
inline std::string RequestWord(const std::string& request)
{
    const std::string text = request.substr(0, request.find('\0'));
    const size_t quote = text.find('"');
    if (quote != std::string::npos && text.find_first_not_of('*') == quote) {
        const size_t close = text.find('"', quote + 1);
        const std::string name =
            text.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
        return text.substr(0, quote) + '"' + (name.find('/') != std::string::npos ? "<file>" : name) + '"';
    }
    const size_t blank = text.find(' ');
    std::string word = text.substr(0, blank);
    if (blank == std::string::npos || blank + 1 >= text.size() ||
        !std::isalpha(static_cast<unsigned char>(text[blank + 1])))
        return word;
    const size_t end = text.find_first_of(" =,\"", blank + 1);
    return word + ' ' + text.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
}

inline std::set<std::string> RequestWords(const std::vector<std::string>& requests)
{
    std::set<std::string> words;
    for (const std::string& request : requests)
        words.insert(RequestWord(request));
    return words;
}

class LockAudit {
public:
    LockAudit(qemtest::TestEngine& engine, QMutex& mutex,
              std::chrono::milliseconds wait = std::chrono::milliseconds(200))
        : mEngine(engine), mState(std::make_shared<State>())
    {
        const int waitMs = static_cast<int>(wait.count());
        std::shared_ptr<State> state = mState;
        QMutex* lock = &mutex;
        mEngine.SetRequestProbe([state, lock, waitMs](const std::string& request) {
            // One check at a time: the probe of another connection never
            // sees this one's short hold as the worker's.
            std::lock_guard<std::mutex> guard(state->lock);
            const bool free = lock->tryLock(waitMs);
            if (free)
                lock->unlock();
            ++state->checked;
            if (!free)
                state->held.push_back(request);
        });
    }
    LockAudit(qemtest::TestEngine& engine, bc::ChannelContext& context,
              std::chrono::milliseconds wait = std::chrono::milliseconds(200))
        : LockAudit(engine, context.mutex, wait)
    {
    }
    LockAudit(qemtest::TestEngine& engine, bc::ClientCore& core,
              std::chrono::milliseconds wait = std::chrono::milliseconds(200))
        : LockAudit(engine, core.Context(), wait)
    {
    }
    ~LockAudit() { Stop(); }
    LockAudit(const LockAudit&) = delete;
    LockAudit& operator=(const LockAudit&) = delete;

    // Removes the probe; no check runs once this returns.
    void Stop()
    {
        if (mStopped)
            return;
        mStopped = true;
        mEngine.SetRequestProbe(nullptr);
    }
    // The requests the engine was asked while the lock was held, in order.
    std::vector<std::string> Held() const
    {
        std::lock_guard<std::mutex> guard(mState->lock);
        return mState->held;
    }
    std::set<std::string> HeldWords() const { return RequestWords(Held()); }
    // How many requests were checked.
    size_t Checked() const
    {
        std::lock_guard<std::mutex> guard(mState->lock);
        return mState->checked;
    }

private:
    struct State {
        mutable std::mutex lock;
        std::vector<std::string> held;
        size_t checked = 0;
    };
    qemtest::TestEngine& mEngine;
    std::shared_ptr<State> mState;
    bool mStopped = false;
};

} // namespace lockaudit
