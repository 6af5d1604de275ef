#include "models/CommandDispatcher.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QemCore {

namespace {

// One registration. Calls in flight are counted by thread, so that removal
// can wait for other threads without waiting on itself (a handler may
// remove its own context).
struct Registration {
    explicit Registration(CommandContextHandler* h) : handler(h) {}

    CommandContextHandler* const handler;
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    std::vector<std::thread::id> running;

    // False when the registration was removed meanwhile.
    bool Enter()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (removed)
            return false;
        running.push_back(std::this_thread::get_id());
        return true;
    }
    void Leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
        idle.notify_all();
    }
    void Retire()
    {
        std::unique_lock<std::mutex> lock(mutex);
        removed = true;
        const std::thread::id self = std::this_thread::get_id();
        idle.wait(lock, [&] {
            return std::all_of(running.begin(), running.end(), [&](std::thread::id id) { return id == self; });
        });
    }
};

struct Registry {
    QMutex mutex;  // guards contexts; held only for the lookup
    QHash<QString, std::shared_ptr<Registration>> contexts;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

QMutex& EventMutex()
{
    static QMutex mutex;
    return mutex;
}

QWaitCondition& EventCondition()
{
    static QWaitCondition condition;
    return condition;
}

QString Translated(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

std::shared_ptr<Registration> Take(const QString& context)
{
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    return registry.contexts.take(context);
}

}  // namespace

void RegisterCommandContext(const QString& context, CommandContextHandler* handler)
{
    if (std::shared_ptr<Registration> old = Take(context))
        old->Retire();
    Registry& registry = TheRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.contexts.insert(context, std::make_shared<Registration>(handler));
}

void RemoveCommandContext(const QString& context)
{
    if (std::shared_ptr<Registration> old = Take(context))
        old->Retire();
}

bool DispatchCommand(const QString& context, const QString& command, CommandData* data)
{
    std::shared_ptr<Registration> registration;
    {
        Registry& registry = TheRegistry();
        QMutexLocker lock(&registry.mutex);
        registration = registry.contexts.value(context);
        if (!registration) {
            registration = registry.contexts.value(QString());
            if (!registration) {
                if (data)
                    data->mResponse.insert(QStringLiteral("error"), Translated("unknown context"));
                return false;
            }
            if (data)
                data->mResponse.insert(QStringLiteral("warning"), Translated("unknown context, using default context"));
        }
        if (!registration->handler) {
            if (data)
                data->mResponse.insert(QStringLiteral("error"), Translated("invalid context"));
            return false;
        }
    }
    // The registry lock is not held while the handler runs.
    if (!registration->Enter()) {
        if (data)
            data->mResponse.insert(QStringLiteral("error"), Translated("unknown context"));
        return false;
    }
    struct LeaveOnExit {
        Registration& r;
        ~LeaveOnExit() { r.Leave(); }
    } leave{*registration};
    return registration->handler->HandleCommand(command, data);
}

bool IsTrueText(const QString& text)
{
    return !text.isEmpty() && (text == QLatin1String("true") || text == QLatin1String("1"));
}

QEvent::Type CommandEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CommandEvent::CommandEvent(const QString& context, const QString& command, CommandData* data, bool* result,
                           bool* done)
    : QEvent(EventType()), mContext(context), mCommand(command), mData(data), mResult(result), mDone(done)
{
}

CommandEvent::~CommandEvent()
{
    if (mHandled || !mDone)
        return;
    QMutexLocker lock(&EventMutex());
    if (mResult)
        *mResult = false;
    *mDone = true;
    EventCondition().wakeAll();
}

CommandEventHandler::~CommandEventHandler() = default;

bool CommandEventHandler::event(QEvent* event)
{
    if (event->type() != CommandEvent::EventType())
        return QObject::event(event);
    auto* command = static_cast<CommandEvent*>(event);
    QMutexLocker lock(&EventMutex());
    const bool result = DispatchCommand(command->mContext, command->mCommand, command->mData);
    if (command->mResult)
        *command->mResult = result;
    if (command->mDone)
        *command->mDone = true;
    command->mHandled = true;
    EventCondition().wakeAll();
    return true;
}

bool CommandEventHandler::RunCommand(const QString& context, const QString& command, CommandData* data)
{
    // Posting from the handler's own thread would wait on itself.
    if (QThread::currentThread() == thread())
        return DispatchCommand(context, command, data);
    bool result = false;
    bool done = false;
    QMutexLocker lock(&EventMutex());
    QCoreApplication::postEvent(this, new CommandEvent(context, command, data, &result, &done));
    while (!done)
        EventCondition().wait(&EventMutex());
    return result;
}

}  // namespace QemCore
