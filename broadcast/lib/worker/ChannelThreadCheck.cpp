// The worker's thread rule and the check at the entry of its slots.
#include "broadcast/lib/worker/ChannelThreadCheck.h"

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
    const QString text = QStringLiteral("%1 was entered on thread %2; the channel's state belongs to its worker's "
                                        "thread %3: read the published snapshot or queue the call")
                             .arg(QString::fromLatin1(where))
                             .arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16)
                             .arg(reinterpret_cast<quintptr>(ctx.omek.thread()), 0, 16);
    CLIENTCORE_LOG(QemCore::LogError, 0, text.toUtf8().constData(), where);
    if (Strict())
        qFatal("%s", text.toUtf8().constData());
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

}  // namespace ChannelThreadRule

void CheckOnChannelThread(const ChannelContext& ctx, const char* where)
{
    if (!ChannelThreadRule::OnChannelThread(ctx))
        Report(ctx, where);
}

}  // namespace bc
