/*
 * Reads and writes a whole client project as XML: current settings, presets, rundown, header
 * configurations, clip parameters and server address. ClientProject::FromXml starts from a fresh
 * project and fills in what the element holds, with the user's stored default preset as the base
 * of the current settings. mPlaylist is a working copy beside mRundown: ToXml writes only the
 * rundown, and FromXml takes the playlist from its current entry again. The small index functions
 * tie the mode names in the XML to the slots of mHeaderConfigs and their mode flags.
 */
#include "broadcast/lib/values/ClientProject.h"

#include "broadcast/lib/values/SettingsXml.h"
#include "qemcore/VersionToString.h"
#include "qemcore/XmlText.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>

#include <algorithm>

namespace bc {

namespace xml = settingsxml;

namespace {

// Factory settings overlaid with the user's default preset, when it reads.
ClientSettings StoredDefaultSettings()
{
    ClientSettings settings;
    const QString path = GetDefaultPresetPath();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Loading goes into a second object, so a Load that fails partway cannot leave partial
        // values in the factory settings.
        ClientSettings loaded;
        if (ClientSettingsFile().Load(path, loaded))
            settings = loaded;
    }
    return settings;
}

void WriteClip(QDomElement& project, const char* name, const ClipParameter& clip)
{
    QDomElement element = xml::Append(project, name);
    if (element.isNull())
        return;
    QDomElement child = xml::Append(element, "clip");
    clip.ToXml(child);
}

void ReadClip(const QDomElement& project, const char* name, ClipParameter& clip)
{
    const QDomElement element = xml::Child(project, name);
    if (!element.isNull())
        clip.FromXml(xml::Child(element, "clip"));
}

}  // namespace

QString GetHeaderConfigModeName(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("ingest");
    case 2:
        return QStringLiteral("transcode");
    default:
        return QStringLiteral("playout");
    }
}

int GetHeaderConfigModeIndex(const QString& text)
{
    if (text == QLatin1String("transcode"))
        return 2;
    if (text == QLatin1String("ingest"))
        return 1;
    return 0;
}

// Reverses GetHeaderConfigModeFlag, where slots 0, 1 and 2 have the flags 1, 2 and 4. Bit 2 is
// tested first, so flags 6 give slot 1; with neither bit set the result is 0, playout.
int GetHeaderConfigIndex(int modeFlags)
{
    if (modeFlags & 2)
        return 1;
    if (modeFlags & 4)
        return 2;
    return 0;
}

int GetHeaderConfigModeFlag(int index)
{
    return index == 1 ? 2 : index == 2 ? 4 : 1;
}

// ---- ClientSettingsList

int ClientSettingsList::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].mName == name)
            return static_cast<int>(i);
    return -1;
}

// The stored name can differ from the one passed in, because it is made unique, so a caller should
// go on with the returned index. The current index stays as it is.
int ClientSettingsList::AddSettings(const QString& name, const ClientSettings& settings)
{
    const QString unique = MakeUniqueName(name, [this](const QString& candidate) { return IndexOf(candidate) >= 0; });
    mEntries.push_back(Entry{unique, settings});
    return static_cast<int>(mEntries.size()) - 1;
}

void ClientSettingsList::SetCurrentIndex(int index)
{
    mCurrentIndex = std::max(-1, std::min(index, static_cast<int>(mEntries.size()) - 1));
}

// An index past the end gives the last preset, not an error: 7 in a list of three gives entry 2. A
// negative index or an empty list gives factory settings.
ClientSettings ClientSettingsList::GetSettings(int index) const
{
    const int i = std::max(-1, std::min(index, static_cast<int>(mEntries.size()) - 1));
    return i < 0 ? ClientSettings() : mEntries[i].mSettings;
}

void ClientSettingsList::Clear()
{
    mEntries.clear();
    mCurrentIndex = -1;
}

void ClientSettingsList::ToXml(QDomElement element) const
{
    if (!xml::CanWrite(element))
        return;
    for (const Entry& entry : mEntries) {
        QDomElement preset = xml::Append(element, "ostrelpreset");
        preset.setAttribute(QStringLiteral("name"), entry.mName);
        entry.mSettings.ToXml(preset);
    }
    QDomElement index = xml::Append(element, "index");
    index.appendChild(element.ownerDocument().createTextNode(QString::number(mCurrentIndex)));
}

void ClientSettingsList::FromXml(const QDomElement& element)
{
    Clear();
    if (element.isNull())
        return;
    const ClientSettings factory;
    for (QDomElement preset = element.firstChildElement(QStringLiteral("ostrelpreset")); !preset.isNull();
         preset = preset.nextSiblingElement(QStringLiteral("ostrelpreset"))) {
        ClientSettings settings;
        settings.FromXml(preset, factory);
        AddSettings(preset.attribute(QStringLiteral("name"), QStringLiteral("Unnamed")), settings);
    }
    bool ok = false;
    // A missing or unreadable number counts as 0. The index is applied after the presets because
    // SetCurrentIndex clamps to the list's present size; before them it would end as -1, which is
    // also the result when there are no presets.
    const int index = xml::Child(element, "index").firstChild().nodeValue().toInt(&ok, 10);
    SetCurrentIndex(ok ? index : 0);
}

// ---- ClientProject

ClientProject::ClientProject(int playlistCapacity) : mPlaylist(playlistCapacity, QString())
{
    for (int i = 0; i < HeaderConfigCount; ++i)
        mHeaderConfigs[i] = Playlist::HeaderConfig(GetHeaderConfigModeFlag(i));
}

ClientProject::~ClientProject() = default;

void ClientProject::ToXml(QDomElement element) const
{
    if (!xml::CanWrite(element))
        return;
    QDomElement settings = xml::Append(element, "currentsettings");
    mCurrentSettings.ToXml(settings);
    mPresetList.ToXml(xml::Append(element, "presetlist"));
    QDomElement pool = xml::Append(element, "rundownpool");
    QDomElement rundown = xml::Append(pool, "rundownlist");
    mRundown.ToXml(rundown);
    for (int i = 0; i < HeaderConfigCount; ++i) {
        QDomElement header = xml::Append(element, "headerconfig");
        header.setAttribute(QStringLiteral("index"), GetHeaderConfigModeName(i));
        mHeaderConfigs[i].ToXml(header);
    }
    WriteClip(element, "playout", mPlayoutClip);
    WriteClip(element, "record", mRecordClip);
    WriteClip(element, "transcode", mTranscodeClip);
    QDomElement ip = xml::Append(element, "ip");
    if (!ip.isNull())
        QemCore::xmlSetNodeText(ip, mServerIp);
}

// A null element leaves a fresh project, and the stored default preset is then not applied.
void ClientProject::FromXml(const QDomElement& element)
{
    *this = ClientProject(Playlist::DefaultReserve);
    if (element.isNull())
        return;

    const ClientSettings defaults = StoredDefaultSettings();
    mCurrentSettings = defaults;
    const QDomElement settings = xml::Child(element, "currentsettings");
    if (!settings.isNull())
        mCurrentSettings.FromXml(settings, defaults);

    mPresetList.FromXml(xml::Child(element, "presetlist"));

    // Without a rundownpool element, the lists are looked for directly under the project element.
    QDomElement pool = xml::Child(element, "rundownpool");
    if (pool.isNull())
        pool = element;
    const QDomElement rundown = xml::Child(pool, "rundownlist");
    const QDomElement single = xml::Child(pool, "playlist");
    // A rundownlist takes precedence over a single playlist. The single one is added to the
    // rundown and made current, so that both forms leave mPlaylist matching the current rundown
    // entry. Its name is set first because AddPlaylist receives it.
    if (!rundown.isNull()) {
        mRundown.FromXml(rundown);
        mPlaylist = mRundown.GetPlaylist(mRundown.GetCurrentIndex());
    } else if (!single.isNull()) {
        mPlaylist.FromXml(single);
        mPlaylist.SetName(QStringLiteral("New playlist"));
        mRundown.AddPlaylist(mPlaylist.GetName(), mPlaylist);
        mRundown.SetCurrentIndex(0);
    }

    for (QDomElement header = element.firstChildElement(QStringLiteral("headerconfig")); !header.isNull();
         header = header.nextSiblingElement(QStringLiteral("headerconfig"))) {
        // An absent or unknown index attribute gives slot 0, playout. If two elements name the
        // same slot, the later one is read over the earlier.
        const int index = GetHeaderConfigModeIndex(header.attribute(QStringLiteral("index")));
        mHeaderConfigs[index].FromXml(header, GetHeaderConfigModeFlag(index));
    }

    ReadClip(element, "playout", mPlayoutClip);
    ReadClip(element, "record", mRecordClip);
    ReadClip(element, "transcode", mTranscodeClip);

    const QDomElement ip = xml::Child(element, "ip");
    if (!ip.isNull())
        mServerIp = QemCore::xmlNodeText(ip, QString());
}

// ---- ClientProjectFile

ClientProjectFile::ClientProjectFile() : XmlFile("class bc::ClientProject", 2) {}

ClientProjectFile::~ClientProjectFile() = default;

QString ClientProjectFile::GetRootTag() const
{
    return QStringLiteral("ostrelproject");
}

bool ClientProjectFile::LoadData(QDomDocument& document, ClientProject& project)
{
    // The qualified call picks the base's four-argument version. Loading and saving both pass
    // GetRootTag, so a changed tag affects the two together and documents saved under the old tag
    // keep that tag.
    return XmlFile::LoadData(document, project, GetRootTag(), mVersion);
}

bool ClientProjectFile::SaveData(QDomDocument& document, const ClientProject& project)
{
    return XmlFile::SaveData(document, project, GetRootTag(), QemCore::VersionToString(kVersion));
}

}  // namespace bc
