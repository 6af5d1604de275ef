// bc::ChannelLock: the worker's lock taken for a step, with the check of
// the rule the worker is built on. A channel's state belongs to its
// worker's thread: each slot runs there and holds the lock for its whole
// run, calling the engine in place; other threads read the published
// snapshot (ChannelSnapshot) and queue their calls. A ChannelLock taken on
// any other thread breaks that rule: it is reported (logged, and fatal in
// debug builds and wherever QEM_CHANNEL_THREAD_RULE=abort is set, as the
// tests set it) before it waits for the lock.
#pragma once

#include <QMutexLocker>

#include <functional>

namespace bc {

struct ChannelContext;

namespace ChannelThreadRule {
// Called with the name of the function that took the lock on a thread that
// is not the channel's. The default logs an error, then aborts when the
// rule is strict. Returns the handler it replaced; an empty handler puts
// the default back.
using Handler = std::function<void(const char* where)>;
Handler SetHandler(Handler handler);
// Whether the calling thread is the one the context's worker lives on, and
// whether that thread is not running (not started yet, or ended).
bool OnChannelThread(const ChannelContext& ctx);
bool ChannelThreadIdle(const ChannelContext& ctx);
}  // namespace ChannelThreadRule

class ChannelLock {
public:
    explicit ChannelLock(const ChannelContext& ctx, const char* where = __builtin_FUNCTION());
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

private:
    QMutexLocker mLock;
};

}  // namespace bc
