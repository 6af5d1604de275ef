/*
 * Forwards the four start and stop calls to the function table held in one atomic pointer, and
 * lets them succeed as no-ops while that pointer is null.
 */
#include "platform/sdk/quicktime/Qtml.h"

#include "platform/qemlog/OmekLog.h"

#include <atomic>

namespace {

// Not owned: an installed table must outlive its use, and the atomic guards the pointer, not the
// fields behind it.
std::atomic<const QtmlRuntime*> gRuntime{nullptr};

}  // namespace

const QtmlRuntime* QtmlSetRuntime(const QtmlRuntime* runtime) { return gRuntime.exchange(runtime); }

std::int16_t InitializeQTML(long flags)
{
    // Loaded once, so the null checks and the call see the same table even if another is swapped
    // in meanwhile.
    const QtmlRuntime* r = gRuntime.load();
    if (!r)
        return 0;  // the movie toolbox of this layer needs no start-up
    if (!r->initializeQtml) {
        GlobalOmekLog.Log(OmekLogError, QtmlErrorNotInstalled,
                          "platform/sdk/quicktime: InitializeQTML - the installed run time cannot start");
        return QtmlErrorNotInstalled;
    }
    return r->initializeQtml(flags);
}

std::int16_t EnterMovies()
{
    const QtmlRuntime* r = gRuntime.load();
    if (!r)
        return 0;
    if (!r->enterMovies) {
        GlobalOmekLog.Log(OmekLogError, QtmlErrorNotInstalled,
                          "platform/sdk/quicktime: EnterMovies - the installed run time cannot start");
        return QtmlErrorNotInstalled;
    }
    return r->enterMovies();
}

std::int16_t ExitMovies()
{
    const QtmlRuntime* r = gRuntime.load();
    // Unlike the start calls, a missing entry here counts as success (0) and logs nothing.
    return r && r->exitMovies ? r->exitMovies() : 0;
}

void TerminateQTML()
{
    const QtmlRuntime* r = gRuntime.load();
    if (r && r->terminateQtml)
        r->terminateQtml();
}
