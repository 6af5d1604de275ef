// bc::ClientProject: what a channel client needs to resume work on one
// channel: the current settings, the project's presets, the current
// playlist and the rundown, the clip-list columns of each channel kind, the
// clips last set up for playout, record and transcode, and the server's
// address. bc::ClientProjectFile stores one as an XML document, root
// "ostrelproject", version "3.3.0.0".
//
// bc::ClientSettingsList is the project's list of whole named presets with a
// current index; it is stored only inside the project document.
#pragma once

#include "broadcast/lib/values/ClientSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/PlaylistList.h"
#include "qemcore/XmlFile.h"

#include <QString>

#include <cstdint>
#include <vector>

class QDomElement;

namespace bc {

// The channel kinds of the header configurations: index 0 "playout" (mode
// flag 1), 1 "ingest" (2), 2 "transcode" (4).
enum { HeaderConfigCount = 3 };
// 1 "ingest", 2 "transcode", anything else "playout".
QString GetHeaderConfigModeName(int index);
// Exactly "transcode" 2, exactly "ingest" 1, every other text 0.
int GetHeaderConfigModeIndex(const QString& text);
// Flag 2 set gives 1, else flag 4 set gives 2, else 0.
int GetHeaderConfigIndex(int modeFlags);
// 1 gives 2, 2 gives 4, anything else 1.
int GetHeaderConfigModeFlag(int index);

class ClientSettingsList {
public:
    struct Entry {
        QString mName;
        ClientSettings mSettings;
    };

    // The first entry named exactly name; -1 when none.
    int IndexOf(const QString& name) const;
    // Appends a copy under the unique form of name ("name (2)", ...); the
    // new index. The current index is not changed.
    int AddSettings(const QString& name, const ClientSettings& settings);
    // Limited to -1 .. count - 1.
    void SetCurrentIndex(int index);
    // The settings at index limited as by SetCurrentIndex; factory settings
    // when that gives -1.
    ClientSettings GetSettings(int index) const;
    void Clear();

    // One "ostrelpreset" (attribute "name") per entry, then "index".
    void ToXml(QDomElement element) const;
    // Replaces the list; names repeat as "name (2)", a missing or bad index
    // gives 0.
    void FromXml(const QDomElement& element);

    std::vector<Entry> mEntries;
    int mCurrentIndex = -1;
};

class ClientProject {
public:
    explicit ClientProject(int playlistCapacity = Playlist::DefaultReserve);
    ClientProject(const ClientProject&) = default;
    ClientProject& operator=(const ClientProject&) = default;
    ~ClientProject();

    // Writes the project as children of element.
    void ToXml(QDomElement element) const;
    // Replaces the whole project by what element holds; every part that is
    // missing keeps its default.
    void FromXml(const QDomElement& element);

    // The forms the file template calls.
    void ReadXml(const QDomElement& root) { FromXml(root); }
    void WriteXml(QDomElement& root) const { ToXml(root); }

    ClientSettings mCurrentSettings;
    ClientSettingsList mPresetList;
    Playlist mPlaylist;  // not written: read back from the rundown
    Playlist::HeaderConfig mHeaderConfigs[HeaderConfigCount];
    PlaylistList mRundown;
    ClipParameter mPlayoutClip;
    ClipParameter mRecordClip;
    ClipParameter mTranscodeClip;
    QString mServerIp;
};

class ClientProjectFile : public QemCore::XmlFile<ClientProject> {
public:
    static constexpr std::uint32_t kVersion = 0x03030000;

    ClientProjectFile();
    ~ClientProjectFile() override;

    QString GetRootTag() const override;  // "ostrelproject"
    // False ("No root tag found") without the root; the project is then
    // not touched.
    bool LoadData(QDomDocument& document, ClientProject& project) override;
    bool SaveData(QDomDocument& document, const ClientProject& project) override;

    QString GetVersion() const { return mVersion; }

private:
    QString mVersion;
};

}  // namespace bc
