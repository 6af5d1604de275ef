/*
 * Keeps the viewer's settings in memory and moves them to and from XML. Layout presets go through
 * ViewPresetFile straight into mPreset, while the zoom flag and the recent list have their own
 * format, which ReadXml and WriteXml handle. Constructing a configuration already reads the
 * default preset from disk; the configuration file is read only through ReadConfigFile. Loading or
 * saving a preset by path also updates the recent list, but only after the file operation
 * succeeded.
 */
#include "broadcast/view/ViewConfig.h"

#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewFolders.h"
#include "broadcast/view/ViewXml.h"
#include "qemcore/VersionToString.h"

#include "broadcast/view/ViewerLog.h"

#include <QDomNode>
#include <QFileInfo>
#include <QSet>

#include <mutex>
#include <string>

namespace bc {

namespace {

// A settings file the viewer may lack (a new user has none): read when it
// is there; without it the defaults stay, which one note a process says.
template <class File, class Object>
bool LoadSettingsFile(File&& file, const QString& path, Object& object, const char* what)
{
    // A missing file and one that fails to load both give false; only the missing one is noted
    // here, once for each path.
    if (!QFileInfo::exists(path)) {
        static std::mutex lock;
        static QSet<QString> said;
        std::lock_guard<std::mutex> guard(lock);
        if (!said.contains(path)) {
            said.insert(path);
            VIEW_LOG(QemCore::LogInfo, "ViewConfig::LoadSettingsFile",
                     std::string("no ") + what + " " + path.toStdString() + ": the viewer starts with its defaults");
        }
        return false;
    }
    return file.Load(path, object);
}

}  // namespace

ViewConfig::ViewConfig() : mMouseWheelZoom(false), mServiceMode(false)
{
    Reset();
    LoadSettingsFile(ViewPresetFile(), GetDefaultPresetPath(), mPreset, "default preset");
}

bool ViewConfig::ReadConfigFile(ViewConfig& config)
{
    return LoadSettingsFile(ViewConfigFile(), GetConfigFilePath(), config, "settings file");
}

ViewConfig::~ViewConfig() = default;

// A copy takes the preset from other and so reads no file; its service mode starts off, whatever
// other's is.
ViewConfig::ViewConfig(const ViewConfig& other)
    : mMouseWheelZoom(other.mMouseWheelZoom),
      mPreset(other.mPreset),
      mRecentPresets(other.mRecentPresets),
      mServiceMode(false)
{
}

ViewConfig& ViewConfig::operator=(const ViewConfig& other)
{
    mMouseWheelZoom = other.mMouseWheelZoom;
    mPreset = other.mPreset;
    mRecentPresets = other.mRecentPresets;
    return *this;
}

void ViewConfig::Reset()
{
    mMouseWheelZoom = false;
    mRecentPresets.clear();
    mServiceMode = false;
}

void ViewConfig::ReadXml(const QDomElement& root)
{
    // Resetting first makes a read replace the old values: without it the loop below would append
    // to the recent list already there.
    Reset();
    if (root.isNull())
        return;

    const QDomElement zoom = root.firstChildElement(QStringLiteral("mousewheelzoom"));
    if (!zoom.isNull()) {
        // The text of the first text child; "false" when there is none.
        QString text = QStringLiteral("false");
        for (QDomNode node = zoom.firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (node.isText()) {
                text = node.toText().data();
                break;
            }
        }
        // Exact match: "True", "1" or a text with spaces around it reads as false.
        mMouseWheelZoom = text == QLatin1String("true");
    }

    const QDomElement recent =
        root.firstChildElement(QStringLiteral("presets")).firstChildElement(QStringLiteral("recent"));
    for (QDomElement preset = recent.firstChildElement(QStringLiteral("preset")); !preset.isNull();
         preset = preset.nextSiblingElement(QStringLiteral("preset")))
        mRecentPresets.append(preset.text());
}

void ViewConfig::WriteXml(const QDomElement& root) const
{
    if (root.isNull() || root.ownerDocument().isNull())
        return;
    // The copy refers to the same DOM node, so children added through it land in root's document
    // although root is const.
    QDomElement parent = root;
    xml::SetChildText(parent, "mousewheelzoom", xml::BoolText(mMouseWheelZoom));
    QDomElement presets = xml::AppendElement(parent, "presets");
    QDomElement recent = xml::AppendElement(presets, "recent");
    for (const QString& path : mRecentPresets) {
        QDomElement preset = xml::AppendElement(recent, "preset");
        preset.appendChild(root.ownerDocument().createTextNode(path));
    }
}

// Removing before prepending makes a known path move up: B added to A, B, C gives B, A, C. Paths
// are compared as text, so two spellings of one file are two entries.
void ViewConfig::AddRecent(const QString& path)
{
    mRecentPresets.removeAll(path);
    mRecentPresets.prepend(path);
    // A loop, because ReadXml takes as many entries as the file lists: 12 read plus a new one need
    // three removals.
    while (mRecentPresets.size() > MaxRecentPresets)
        mRecentPresets.removeLast();
}

bool ViewConfig::LoadPreset(const QString& path)
{
    if (!ViewPresetFile().Load(path, mPreset))
        return false;
    AddRecent(path);
    return true;
}

bool ViewConfig::WritePreset(const QString& path)
{
    // The shown channels live in the channel manager, so customized mode copies them into the
    // preset just before saving; otherwise the list goes out as it stands. The copy stays in
    // mPreset even when Save fails.
    if (mPreset.mChannelMode == ViewPreset::ChannelModeCustomized)
        mPreset.mChannelList = ViewChannelManager::Instance().GetChannelAddresses();
    return ViewPresetFile().Save(path, mPreset);
}

bool ViewConfig::SavePreset(const QString& path)
{
    if (!WritePreset(path))
        return false;
    AddRecent(path);
    return true;
}

bool ViewConfig::MakeDefault()
{
    return WritePreset(GetDefaultPresetPath());
}

QString ViewConfig::GetDefaultPresetPath()
{
    return viewSettingsFolder() + QStringLiteral("Default") + QStringLiteral(".viewpreset");
}

QString ViewConfig::GetConfigFilePath()
{
    return viewSettingsFolder() + QStringLiteral("Config") + QStringLiteral(".view");
}

ViewConfigFile::ViewConfigFile() : XmlFile("class bc::ViewConfig", 2) {}

ViewConfigFile::~ViewConfigFile() = default;

QString ViewConfigFile::GetRootTag() const
{
    return QStringLiteral("viewconfig");
}

bool ViewConfigFile::LoadData(QDomDocument& document, ViewConfig& config)
{
    QString version;
    // The version is handed back by the base class and dropped here: this class does not tell file
    // versions apart.
    return XmlFile::LoadData(document, config, GetRootTag(), version);
}

bool ViewConfigFile::SaveData(QDomDocument& document, const ViewConfig& config)
{
    return XmlFile::SaveData(document, config, GetRootTag(), QemCore::VersionToString(ViewFileVersion));
}

}  // namespace bc
