// bc::ViewConfig: the viewer's settings: the current layout preset, the
// recently used preset files (newest first, at most 10), whether the mouse
// wheel zooms the display, and the run-time service-mode flag (never
// stored).
//
// Two files in the viewer's settings folder feed it: the default preset
// "Default.viewpreset", read whenever a configuration is constructed, and
// the configuration file "Config.view" (root element "viewconfig", read by
// bc::ViewConfigFile), which holds the zoom flag and the recent list.
//
// GUI thread only.
#pragma once

#include "broadcast/view/ViewPreset.h"
#include "qemcore/XmlFile.h"

#include <QDomElement>
#include <QString>
#include <QStringList>

namespace bc {

class ViewConfig {
public:
    enum { MaxRecentPresets = 10 };

    // Defaults, then the default preset file loaded into the preset (a
    // missing file leaves the preset's defaults).
    ViewConfig();
    virtual ~ViewConfig();
    ViewConfig(const ViewConfig& other);
    // Copies the zoom flag, the preset and the recent list; the service-mode
    // flag stays.
    ViewConfig& operator=(const ViewConfig& other);

    // Zoom off, no recent presets, service mode off; the preset stays.
    void Reset();
    // Reset, then the configuration below root (nothing more for a null
    // element).
    void ReadXml(const QDomElement& root);
    // The configuration below root; nothing for a null element or one
    // without a document.
    void WriteXml(const QDomElement& root) const;

    // Puts path in front of the recent list, once, keeping at most 10.
    void AddRecent(const QString& path);
    // Loads the preset file; on success the path becomes the newest recent
    // entry.
    bool LoadPreset(const QString& path);
    // Writes the preset; in customized mode its channel list is first set to
    // the channels the channel manager shows. On success the path becomes
    // the newest recent entry.
    bool SavePreset(const QString& path);
    // As SavePreset, to the default preset file, the recent list untouched.
    bool MakeDefault();

    static QString GetDefaultPresetPath();  // settings folder + "Default.viewpreset"
    static QString GetConfigFilePath();     // settings folder + "Config.view"
    // Reads the configuration file into config; false when it cannot be
    // read. Without the file (a new user's) config stays as it is, and one
    // note a process says so at the level Info; so does the constructor
    // without the default preset file.
    static bool ReadConfigFile(ViewConfig& config);

    bool mMouseWheelZoom;
    ViewPreset mPreset;
    QStringList mRecentPresets;
    bool mServiceMode;

private:
    bool WritePreset(const QString& path);
};

class ViewConfigFile : public QemCore::XmlFile<ViewConfig> {
public:
    ViewConfigFile();
    ~ViewConfigFile() override;

    QString GetRootTag() const override;
    bool LoadData(QDomDocument& document, ViewConfig& config) override;
    bool SaveData(QDomDocument& document, const ViewConfig& config) override;
};

}  // namespace bc
