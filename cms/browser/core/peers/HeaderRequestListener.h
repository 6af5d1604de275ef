// The headers that peers send for a key, and the process-wide registry of
// their listeners by key.
#pragma once

#include <QHash>
#include <QString>

class CMSystem;

namespace cms {

class SysInternal;

// Receives the headers that peers send for a key.
class HeaderRequestListener {
public:
    virtual ~HeaderRequestListener();
    virtual void HeaderReceived(const QString& header, const QString& path, unsigned frameNumber,
                                const QHash<QString, QString>& meta);
};

// The process-wide registry of header request listeners by key.
class HeaderRequestListenerController {
public:
    // Throws std::invalid_argument (after a critical log line) unless sys is
    // the live system object.
    static void Init(SysInternal* sys);
    static void Register(const QString& key, HeaderRequestListener* listener);
    static void Unregister(const QString& key);
    static void DispatchHeader(const QString& key, const QString& header, const QString& path, unsigned frameNumber,
                               const QHash<QString, QString>& meta);

private:
    friend class ::CMSystem;
    static void Detach();
};

}  // namespace cms
