/*
 * Sends log lines to QemCore::Log after a level check, a level translation and masking of the
 * text. The log object holds no data: its existence is the switch that Write tests and LogLifetime
 * flips.
 */
#include "cms/browser/core/tree/Log.h"

#include "cms/browser/core/tree/LogMask.h"

#include "platform/qemlog/QemLog.h"

#include <QByteArray>

#include <atomic>

namespace cms {

namespace {

// Set and cleared only during static initialisation and teardown, read from
// every thread in between.
std::atomic<Log*> sInstance{nullptr};
int sUnits = 0;

// cms::Log level -> QemCore::Log level.
constexpr int kLibraryLevel[] = {QemCore::LogError, QemCore::LogWarning, QemCore::LogNotice,
                                 QemCore::LogInfo,  QemCore::LogVerbose, QemCore::LogDebug};

}  // namespace

LogLifetime::LogLifetime()
{
    if (sUnits++ == 0)
        sInstance.store(new Log);
}

LogLifetime::~LogLifetime()
{
    // The exchange clears the pointer before the deletion, so a later Write from another unit's
    // teardown finds no object and drops its line.
    if (--sUnits == 0)
        delete sInstance.exchange(nullptr);
}

void Log::Write(const QString& text, const QString& category, int level)
{
    if (!sInstance.load(std::memory_order_acquire) || static_cast<unsigned>(level) > Threshold)
        return;
    WriteImpl(text, category, level);
}

void Log::WriteImpl(const QString& text, const QString& category, int level)
{
    // Direct callers skip the check in Write, so a level outside the table becomes LogDebug
    // instead of indexing past its end.
    const int mapped = static_cast<unsigned>(level) <= Threshold ? kLibraryLevel[level] : QemCore::LogDebug;
    const QByteArray module = (QStringLiteral("libbrowser : ") + category).toUtf8();
    const QByteArray message = MaskSecrets(text).toUtf8();
    QemCore::Log(mapped, 0, module.constData(), message.constData(), __FILE__, __LINE__, "cms::Log::WriteImpl", 0);
}

void Log::WriteP2P(const std::string& level, const std::string& message)
{
    LogLevel mapped = LogLevel::Log;
    // Only the first letter counts, and its case matters.
    if (!level.empty() && level[0] == 'E')
        mapped = LogLevel::Warning;
    else if (!level.empty() && level[0] == 'C')
        mapped = LogLevel::Critical;
    Write(QString::fromStdString(message), QStringLiteral("P2P"), mapped);
}

}  // namespace cms
