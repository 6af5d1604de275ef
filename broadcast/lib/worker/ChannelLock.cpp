// The worker's lock and its thread rule.
#include "broadcast/lib/worker/ChannelLock.h"

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QString>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace bc {

namespace {

std::mutex gHandlerLock;
ChannelThreadRule::Handler gHandler;

bool Strict()
{
#ifndef NDEBUG
    return true;
#else
    static const bool strict = [] {
        const char* rule = std::getenv("QEM_CHANNEL_THREAD_RULE");
        return rule && std::strcmp(rule, "abort") == 0;
    }();
    return strict;
#endif
}

void Report(const ChannelContext& ctx, const char* where)
{
    ChannelThreadRule::Handler handler;
    {
        std::lock_guard<std::mutex> guard(gHandlerLock);
        handler = gHandler;
    }
    if (handler) {
        handler(where);
        return;
    }
    const QString text = QStringLiteral("%1 took the channel's lock on thread %2; the channel's state belongs to "
                                        "its worker's thread %3: read the published snapshot or queue the call")
                             .arg(QString::fromLatin1(where))
                             .arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16)
                             .arg(reinterpret_cast<quintptr>(ctx.omek.thread()), 0, 16);
    CLIENTCORE_LOG(QemCore::LogError, 0, text.toUtf8().constData(), where);
    if (Strict())
        qFatal("%s", text.toUtf8().constData());
}

// The context's mutex, once the calling thread was checked.
QMutex* CheckedMutex(const ChannelContext& ctx, const char* where)
{
    if (!ChannelThreadRule::OnChannelThread(ctx) && !ChannelThreadRule::ChannelThreadIdle(ctx))
        Report(ctx, where);
    return &ctx.mutex;
}

}  // namespace

namespace ChannelThreadRule {

Handler SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(gHandlerLock);
    Handler previous = std::move(gHandler);
    gHandler = std::move(handler);
    return previous;
}

bool OnChannelThread(const ChannelContext& ctx)
{
    // The engine command layer is the worker's child: it lives on the
    // worker's thread, and on the thread that made a context without one.
    return QThread::currentThread() == ctx.omek.thread();
}

bool ChannelThreadIdle(const ChannelContext& ctx)
{
    // A worker whose thread has not started yet, or has ended, runs nothing
    // there: its maker may set it up and take it down.
    const QThread* thread = ctx.omek.thread();
    return !thread || !thread->isRunning();
}

}  // namespace ChannelThreadRule

ChannelLock::ChannelLock(const ChannelContext& ctx, const char* where) : mLock(CheckedMutex(ctx, where)) {}

}  // namespace bc
