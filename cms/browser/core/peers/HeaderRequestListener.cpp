#include "cms/browser/core/peers/HeaderRequestListener.h"

#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/tree/Log.h"

#include <QMutex>

#include <stdexcept>

namespace cms {

namespace {

struct ListenerRegistry {
    QMutex mutex;
    QHash<QString, HeaderRequestListener*> listeners;
    HeaderRequestListener* systemListener = nullptr;
};

ListenerRegistry& Registry()
{
    static ListenerRegistry registry;
    return registry;
}

}  // namespace

HeaderRequestListener::~HeaderRequestListener() = default;

void HeaderRequestListener::HeaderReceived(const QString&, const QString&, unsigned, const QHash<QString, QString>&) {}

void HeaderRequestListenerController::Init(SysInternal* sys)
{
    const SystemParts* parts = CorePort::Get().LiveParts(sys);
    if (!parts) {
        Log::Write(QStringLiteral("HeaderRequestListenerController - Init: sys is not valid! -> throwing exception!"),
                   QStringLiteral("system"), LogLevel::Critical);
        throw std::invalid_argument("Invalid argument: Sorry, sys is not valid!");
    }
    QMutexLocker lock(&Registry().mutex);
    Registry().systemListener = parts->GetHeaderListener();
}

void HeaderRequestListenerController::Detach()
{
    QMutexLocker lock(&Registry().mutex);
    Registry().systemListener = nullptr;
}

void HeaderRequestListenerController::Register(const QString& key, HeaderRequestListener* listener)
{
    QMutexLocker lock(&Registry().mutex);
    Registry().listeners.insert(key, listener);
}

void HeaderRequestListenerController::Unregister(const QString& key)
{
    QMutexLocker lock(&Registry().mutex);
    Registry().listeners.remove(key);
}

void HeaderRequestListenerController::DispatchHeader(const QString& key, const QString& header, const QString& path,
                                                     unsigned frameNumber, const QHash<QString, QString>& meta)
{
    HeaderRequestListener* listener = nullptr;
    {
        QMutexLocker lock(&Registry().mutex);
        if (Registry().listeners.isEmpty())
            return;
        listener = Registry().listeners.value(key);
    }
    if (listener)
        listener->HeaderReceived(header, path, frameNumber, meta);
}

}  // namespace cms
