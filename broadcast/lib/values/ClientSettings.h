// bc::ClientSettings: one preset of a channel client: the GUI layout, the
// channel's core settings, the audio monitoring settings, the display mode
// of four timecode displays and eight preset lists.
//
// bc::ClientSettingsFile stores one as a preset document: root
// "ostrelpreset" with version "3.3.0.0", extension ".vprst". The same content
// goes into projects through ToXml into an element the caller makes.
#pragma once

#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/GuiLayoutSettings.h"
#include "broadcast/lib/values/PresetLists.h"
#include "qemcore/XmlFile.h"

#include <QDomNode>
#include <QString>

#include <cstdint>

namespace bc {

class ClientSettings {
public:
    ClientSettings();

    // Children "gui", "core", "audiomonitoring", "timecodeconverter" and
    // "presets", each found or created. The lists append their entries, so
    // element should be new.
    void ToXml(QDomNode element) const;
    // The defaults overlaid with what element holds; a list element that is
    // present replaces its whole list.
    void FromXml(const QDomNode& element, const ClientSettings& defaults);

    // The forms the file template uses: factory settings as the defaults.
    void ReadXml(const QDomElement& root) { FromXml(root, ClientSettings()); }
    void WriteXml(QDomElement& root) const { ToXml(root); }

    GuiLayoutSettings mGuiLayout;
    CoreSettings mCore;
    AudioMonitoringSettings mAudioMonitoring;
    PresetListIngest mIngestPresets;
    PresetListPlayout mPlayoutPresets;
    PresetListTransform mTransformPresets;
    PresetListIngestDestination mIngestDestinationPresets;
    PresetListTransformDestination mTransformDestinationPresets;
    PresetListAudioRouting mIngestAudioRoutingPresets;
    PresetListAudioRouting mPlayoutAudioRoutingPresets;
    PresetListAudioRouting mTransformAudioRoutingPresets;
    std::int32_t mPlayoutTimecodeMode;  // QemCore::TimecodeDisplayMode
    std::int32_t mPlayoutVtrTimecodeMode;
    std::int32_t mIngestTimecodeMode;
    std::int32_t mIngestVtrTimecodeMode;
};

class ClientSettingsFile : public QemCore::XmlFile<ClientSettings> {
public:
    // The format version written: 3.3.0.0.
    static constexpr std::uint32_t kVersion = 0x03030000;

    ClientSettingsFile();
    ~ClientSettingsFile() override;

    QString GetRootTag() const override;  // "ostrelpreset"
    // False ("No root tag found") without the root; the settings are then
    // not touched. Otherwise reads them over factory settings.
    bool LoadData(QDomDocument& document, ClientSettings& settings) override;
    bool SaveData(QDomDocument& document, const ClientSettings& settings) override;

    // The "version" attribute of the last loaded document.
    QString GetVersion() const { return mVersion; }

private:
    QString mVersion;
};

// The default preset file: the local settings folder followed by
// "Defaults.vprst"; empty (logged) when there is no local settings folder.
QString GetDefaultPresetPath();

}  // namespace bc
