#include "platform/sdk/quicktime/Qtml.h"

#include "platform/qemlog/OmekLog.h"

#include <atomic>

namespace {

std::atomic<const QtmlRuntime*> gRuntime{nullptr};

}  // namespace

const QtmlRuntime* QtmlSetRuntime(const QtmlRuntime* runtime) { return gRuntime.exchange(runtime); }

std::int16_t InitializeQTML(long flags)
{
    const QtmlRuntime* r = gRuntime.load();
    if (!r || !r->initializeQtml) {
        GlobalOmekLog.Log(OmekLogError, QtmlErrorNotInstalled,
                          "platform/sdk/quicktime: InitializeQTML - no QuickTime run time on this platform");
        return QtmlErrorNotInstalled;
    }
    return r->initializeQtml(flags);
}

std::int16_t EnterMovies()
{
    const QtmlRuntime* r = gRuntime.load();
    if (!r || !r->enterMovies) {
        GlobalOmekLog.Log(OmekLogError, QtmlErrorNotInstalled,
                          "platform/sdk/quicktime: EnterMovies - no QuickTime run time on this platform");
        return QtmlErrorNotInstalled;
    }
    return r->enterMovies();
}

std::int16_t ExitMovies()
{
    const QtmlRuntime* r = gRuntime.load();
    return r && r->exitMovies ? r->exitMovies() : 0;
}

void TerminateQTML()
{
    const QtmlRuntime* r = gRuntime.load();
    if (r && r->terminateQtml)
        r->terminateQtml();
}
