// The rule the channel worker is built on, and its check. A channel's state
// belongs to its worker's thread: the worker is made, driven and destroyed
// there, each slot is entered there and runs straight through, calling the
// engine in place; other threads read the published snapshot
// (ChannelSnapshot) and queue their calls through the worker's handle
// (ClientCoreHandle). Nothing guards the state beside that rule: each slot
// checks at its entry that it runs on the worker's thread. A slot entered
// on any other thread is reported (logged, and fatal in debug builds and
// wherever QEM_CHANNEL_THREAD_RULE=abort is set, as the tests set it).
#pragma once

#include <functional>

namespace bc {

struct ChannelContext;

namespace ChannelThreadRule {
// Called with the name of the slot entered on a thread that is not the
// channel's. The default logs an error, then aborts when the rule is
// strict. Returns the handler it replaced; an empty handler puts the
// default back.
using Handler = std::function<void(const char* where)>;
Handler SetHandler(Handler handler);
// Whether the calling thread is the one the context's worker lives on.
bool OnChannelThread(const ChannelContext& ctx);
}  // namespace ChannelThreadRule

// The check at the entry of each of the worker's slots: where names the
// slot (the caller's function by default).
void CheckOnChannelThread(const ChannelContext& ctx, const char* where = __builtin_FUNCTION());

}  // namespace bc
