// bc::ViewConfigHandler: the process-wide owner of the viewer's
// configuration. Other parts of the viewer read and change the
// configuration through it and follow SignalPresetChanged, on which the
// channel manager rebuilds its channel list and the panels refresh.
//
// The viewer reads the configuration file but never writes it: changes of
// the recent list and the zoom flag last until the program ends.
//
// GUI thread only.
#pragma once

#include "broadcast/view/ViewConfig.h"

#include <QObject>
#include <QString>

namespace bc {

class ViewConfigHandler : public QObject {
    Q_OBJECT

public:
    // The handler, made at the first call: a configuration with its defaults
    // and the default preset file loaded.
    static ViewConfigHandler& Instance();

    explicit ViewConfigHandler(QObject* parent = nullptr);
    ~ViewConfigHandler() override;

    ViewConfig& GetConfig() { return mConfig; }
    const ViewConfig& GetConfig() const { return mConfig; }

    // Reads the configuration file into the configuration, then emits both
    // signals whatever the result; the result of the read.
    bool LoadConfig();
    // Replaces the configuration (zoom flag, preset, recent list; the
    // service-mode flag stays) with a fresh one read from both files, then
    // emits both signals; the result of reading the configuration file.
    bool ReloadDefaults();
    // The configuration's LoadPreset; SignalPresetChanged on success.
    bool LoadPreset(const QString& path);

signals:
    void SignalConfigChanged();
    void SignalPresetChanged();

private:
    ViewConfig mConfig;
};

}  // namespace bc
