// bc::ViewPreset: the layout of the viewer's workspace that a user stores in
// a ".viewpreset" file and loads again: tiles per row, the clip name in the
// overlay, the side panels' fold and pin state, which channels are shown
// ("customized" mode with its list of engine addresses, or "auto" mode with
// the channels that discovery finds, up to a limit) and a window record.
//
// bc::ViewPresetFile reads and writes one preset (root element
// "viewpreset"). Out-of-range values are corrected while reading; nothing
// about them is reported.
#pragma once

#include "qemcore/XmlFile.h"

#include <QDomElement>
#include <QString>
#include <QStringList>

namespace bc {

class ViewPreset {
public:
    enum ChannelMode { ChannelModeAuto = 0, ChannelModeCustomized = 1 };
    enum TimecodeMode { TimecodeGlobalCurrent = 0, TimecodeGlobalDone = 1, TimecodeGlobalTodo = 2, TimecodeIndividual = 3 };
    enum { MinItemsPerRow = 2, MaxItemsPerRow = 5, MaxAutoChannelsLimit = 32, DefaultMaxAutoChannels = 16 };

    ViewPreset();
    virtual ~ViewPreset();
    ViewPreset(const ViewPreset& other) = default;
    ViewPreset& operator=(const ViewPreset& other) = default;

    // The values of a new preset; the channel list is emptied.
    void Reset();
    // Items per row limited to 2 .. 5.
    void SetItemsPerRow(int count);

    // Reset, then the preset below root (nothing more for a null element).
    void ReadXml(const QDomElement& root);
    // The preset below root; nothing for a null element or one without a
    // document.
    void WriteXml(const QDomElement& root) const;

    // "auto", "customized" / "globalcurrent", "globaldone", "globaltodo",
    // "individual"; an empty text for a value outside the table.
    static QString ChannelModeName(int mode);
    static QString TimecodeModeName(int mode);
    // The value of a name (exact match); 0 for any other text.
    static int ChannelModeFromName(const QString& name);
    static int TimecodeModeFromName(const QString& name);

    int mWindowHeight;
    int mWindowWidth;
    int mWindowState;
    int mWindowX;
    int mWindowY;
    int mItemsPerRow;
    bool mClipName;
    int mChannelMode;
    int mTimecodeMode;
    QStringList mChannelList;
    int mMaxAutoChannels;
    bool mManagementPinned;
    bool mManagementFolded;
    bool mWsddPinned;
    bool mWsddFolded;
};

class ViewPresetFile : public QemCore::XmlFile<ViewPreset> {
public:
    ViewPresetFile();
    ~ViewPresetFile() override;

    QString GetRootTag() const override;
    bool LoadData(QDomDocument& document, ViewPreset& preset) override;
    bool SaveData(QDomDocument& document, const ViewPreset& preset) override;
};

// The version written into the viewer's settings files: 1.2.0.3.
enum : unsigned { ViewFileVersion = 0x01020003 };

}  // namespace bc
