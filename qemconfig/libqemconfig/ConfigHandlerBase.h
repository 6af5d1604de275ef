// QemConfig::ConfigHandlerBase binds a record type to an INI file and a
// version group, and serialises the handler's reads and writes of the file
// with a mutex. Derived handlers make a record of their type, give it the
// handler value and load it.
#pragma once

#include "qemconfig/libqemconfig/ConfigBase.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace QemConfig {

class ConfigHandlerBase {
public:
    // Empty path and group.
    explicit ConfigHandlerBase(int handlerValue);
    // With a version greater than -1.0 the group is the version with one
    // decimal ("1.1", "2.0") and convertConfigFileToVersion is called (in the
    // base's constructor that is the base's own, empty hook).
    ConfigHandlerBase(const QString& filePath, double version, int handlerValue);
    virtual ~ConfigHandlerBase();
    ConfigHandlerBase(const ConfigHandlerBase&) = delete;
    ConfigHandlerBase& operator=(const ConfigHandlerBase&) = delete;

    // Migrates an older file; the base does nothing.
    virtual void convertConfigFileToVersion();

    // Reads the record from the version group of the file. A missing file is
    // logged and leaves the record's defaults.
    void loadSettings(const std::shared_ptr<ConfigBase>& record);
    // Writes the record into the version group of the file.
    void saveSettings(const std::shared_ptr<ConfigBase>& record);

    const QString& filePath() const { return mFilePath; }
    const QString& versionGroup() const { return mVersionGroup; }
    int handlerValue() const { return mHandlerValue; }

protected:
    QString mFilePath;
    QString mVersionGroup;
    int mHandlerValue = 0;
    QMutex mMutex;
};

}  // namespace QemConfig
