/*
 * Holds the one configuration the viewer shares and announces its reloads: a full load emits the
 * config signal, then the preset signal, while a preset load emits only the latter, and only on
 * success.
 */
#include "broadcast/view/ViewConfigHandler.h"

namespace bc {

ViewConfigHandler& ViewConfigHandler::Instance()
{
    static ViewConfigHandler handler;
    return handler;
}

ViewConfigHandler::ViewConfigHandler(QObject* parent) : QObject(parent)
{
    // Nobody is connected yet; the signals only mark the start.
    emit SignalConfigChanged();
    emit SignalPresetChanged();
}

ViewConfigHandler::~ViewConfigHandler() = default;

bool ViewConfigHandler::LoadConfig()
{
    const bool loaded = ViewConfig::ReadConfigFile(mConfig);
    emit SignalConfigChanged();
    emit SignalPresetChanged();
    return loaded;
}

bool ViewConfigHandler::ReloadDefaults()
{
    // Built aside and then assigned, so recent entries gathered since the start go too, while
    // references to mConfig stay valid.
    ViewConfig fresh;
    const bool loaded = ViewConfig::ReadConfigFile(fresh);
    mConfig = fresh;
    emit SignalConfigChanged();
    emit SignalPresetChanged();
    return loaded;
}

bool ViewConfigHandler::LoadPreset(const QString& path)
{
    if (!mConfig.LoadPreset(path))
        return false;
    emit SignalPresetChanged();
    return true;
}

}  // namespace bc
