#include "qemconfig/libqemconfig/ConfigHandlerBase.h"

#include "platform/qemlog/QemLog.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace QemConfig {

namespace {

const char kSource[] = "vrel/qemconfig/libqemconfig/ConfigHandlerBase";

// Enters the version group; an empty name means the top level.
void EnterGroup(QSettings& settings, const QString& group)
{
    if (!group.isEmpty())
        settings.beginGroup(group);
}

void LeaveGroup(QSettings& settings, const QString& group)
{
    if (!group.isEmpty())
        settings.endGroup();
}

void LogStatus(const QSettings& settings, const QString& path, const char* function, const char* what, int line)
{
    if (settings.status() == QSettings::NoError)
        return;
    const QString text = QString("%1 %2 failed (%3)")
                             .arg(what, path,
                                  settings.status() == QSettings::AccessError ? "access error" : "format error");
    QemCore::Log(QemCore::LogError, 0, "Config", text.toUtf8().constData(), kSource, line, function);
}

}  // namespace

ConfigHandlerBase::ConfigHandlerBase(int handlerValue) : mHandlerValue(handlerValue) {}

ConfigHandlerBase::ConfigHandlerBase(const QString& filePath, double version, int handlerValue)
    : mFilePath(filePath), mHandlerValue(handlerValue)
{
    if (version > -1.0) {
        mVersionGroup = QString::number(version, 'f', 1);
        convertConfigFileToVersion();
    }
}

ConfigHandlerBase::~ConfigHandlerBase() = default;

void ConfigHandlerBase::convertConfigFileToVersion() {}

void ConfigHandlerBase::loadSettings(const std::shared_ptr<ConfigBase>& record)
{
    static const char function[] = "QemConfig::ConfigHandlerBase::loadSettings";
    QMutexLocker lock(&mMutex);
    if (!record) {
        QemCore::Log(QemCore::LogError, 0, "Config", "no record to load", kSource, __LINE__, function);
        return;
    }
    if (!QFileInfo::exists(mFilePath)) {
        const QString text = QString("Load Settings from non existent file %1. Prepare for standard Config object Type: %2")
                                 .arg(mFilePath, record->categoryType());
        QemCore::Log(QemCore::LogImportant, 0, "Config", text.toUtf8().constData(), kSource, 43, function);
    }
    QSettings settings(mFilePath, QSettings::IniFormat);
    EnterGroup(settings, mVersionGroup);
    record->fromSettings(settings);
    LeaveGroup(settings, mVersionGroup);
    LogStatus(settings, mFilePath, function, "Reading", __LINE__);
}

void ConfigHandlerBase::saveSettings(const std::shared_ptr<ConfigBase>& record)
{
    static const char function[] = "QemConfig::ConfigHandlerBase::saveSettings";
    QMutexLocker lock(&mMutex);
    if (!record) {
        QemCore::Log(QemCore::LogError, 0, "Config", "no record to save", kSource, __LINE__, function);
        return;
    }
    QSettings settings(mFilePath, QSettings::IniFormat);
    EnterGroup(settings, mVersionGroup);
    record->toSettings(settings);
    LeaveGroup(settings, mVersionGroup);
    // The file is written here rather than when the object goes, so that a
    // failed write can be logged.
    settings.sync();
    LogStatus(settings, mFilePath, function, "Writing", __LINE__);
}

}  // namespace QemConfig
