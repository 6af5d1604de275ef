/*
 * Keeps the settings of a view window and converts them to and from XML. Reading starts from the
 * defaults and lays over them what the document holds, so a partial document still gives a
 * complete preset; writing puts out the same elements under the given root. Modes are stored by
 * name, through tables that both directions share. ViewPresetFile passes a preset to XmlFile
 * together with the root tag and, when saving, the file version.
 */
#include "broadcast/view/ViewPreset.h"

#include "broadcast/view/ViewXml.h"
#include "qemcore/VersionToString.h"

namespace bc {

namespace {

// A name's position is its mode number: NameOf indexes by it and ValueOf returns it. The order
// must therefore match the mode constants, and a name inserted before others renumbers them.
const char* const kChannelModeNames[] = {"auto", "customized"};
const char* const kTimecodeModeNames[] = {"globalcurrent", "globaldone", "globaltodo", "individual"};

template <size_t N>
QString NameOf(const char* const (&names)[N], int value)
{
    // N comes from the table itself, so a longer table needs no change here. A number outside it,
    // such as -1, gives a null string.
    return value >= 0 && value < static_cast<int>(N) ? QString::fromLatin1(names[value]) : QString();
}

template <size_t N>
int ValueOf(const char* const (&names)[N], const QString& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<int>(i);
    // An unknown name falls back to the first entry, not to the default that Reset sets: an
    // unrecognised channel mode reads as "auto". Case matters in the comparison.
    return 0;
}

}  // namespace

ViewPreset::ViewPreset()
{
    Reset();
}

ViewPreset::~ViewPreset() = default;

// Both the constructor and ReadXml rely on this for their starting values, so a new setting needs
// its default here; otherwise a preset that is read again would keep the old value.
void ViewPreset::Reset()
{
    mWindowHeight = 768;
    mWindowWidth = 1024;
    mWindowState = 0;
    mWindowX = 0;
    mWindowY = 0;
    mItemsPerRow = 4;
    mClipName = true;
    mChannelMode = ChannelModeCustomized;
    mTimecodeMode = TimecodeGlobalCurrent;
    mChannelList.clear();
    mMaxAutoChannels = DefaultMaxAutoChannels;
    mManagementPinned = true;
    mManagementFolded = true;
    mWsddPinned = true;
    mWsddFolded = true;
}

void ViewPreset::SetItemsPerRow(int count)
{
    // Values outside the range move to the nearer limit. ReadXml comes through here as well, so a
    // count from a file obeys the same limits.
    mItemsPerRow = count < MinItemsPerRow ? MinItemsPerRow : count > MaxItemsPerRow ? MaxItemsPerRow : count;
}

QString ViewPreset::ChannelModeName(int mode)
{
    return NameOf(kChannelModeNames, mode);
}

QString ViewPreset::TimecodeModeName(int mode)
{
    return NameOf(kTimecodeModeNames, mode);
}

int ViewPreset::ChannelModeFromName(const QString& name)
{
    return ValueOf(kChannelModeNames, name);
}

int ViewPreset::TimecodeModeFromName(const QString& name)
{
    return ValueOf(kTimecodeModeNames, name);
}

void ViewPreset::ReadXml(const QDomElement& root)
{
    using xml::ReadChildBool;
    using xml::ReadChildInt;

    // The reset comes before the null test, so a null root leaves the defaults and not the
    // settings held before.
    Reset();
    if (root.isNull())
        return;

    const QDomElement window = root.firstChildElement(QStringLiteral("window"));
    if (!window.isNull()) {
        // The numbers passed here repeat the defaults from Reset; change the two together.
        ReadChildInt(window, "height", 768, mWindowHeight);
        ReadChildInt(window, "width", 1024, mWindowWidth);
        ReadChildInt(window, "state", 0, mWindowState);
        ReadChildInt(window, "x", 0, mWindowX);
        ReadChildInt(window, "y", 0, mWindowY);
    }

    // Read into a local first, so that the value reaches the member only through the limits of
    // SetItemsPerRow.
    int itemsPerRow = mItemsPerRow;
    if (ReadChildInt(root, "itemsperrow", 4, itemsPerRow))
        SetItemsPerRow(itemsPerRow);

    // In Qt a null element's child is again a null element, so a missing "overlay" needs no test
    // before the second step.
    const QDomElement show =
        root.firstChildElement(QStringLiteral("overlay")).firstChildElement(QStringLiteral("show"));
    ReadChildBool(show, "clipname", mClipName);

    const QDomElement widgets = root.firstChildElement(QStringLiteral("widgets"));
    const QDomElement management = widgets.firstChildElement(QStringLiteral("management"));
    ReadChildBool(management, "pinned", mManagementPinned);
    ReadChildBool(management, "folded", mManagementFolded);
    const QDomElement wsdd = widgets.firstChildElement(QStringLiteral("wsdd"));
    ReadChildBool(wsdd, "pinned", mWsddPinned);
    ReadChildBool(wsdd, "folded", mWsddFolded);

    const QDomElement channelMode = root.firstChildElement(QStringLiteral("channelmode"));
    // A missing element keeps the default; one that is present but holds an unknown name takes the
    // table's first entry.
    if (!channelMode.isNull())
        mChannelMode = ChannelModeFromName(channelMode.text());
    const QDomElement timecodeMode = root.firstChildElement(QStringLiteral("timecodemode"));
    if (!timecodeMode.isNull())
        mTimecodeMode = TimecodeModeFromName(timecodeMode.text());

    const QDomElement channelList = root.firstChildElement(QStringLiteral("channellist"));
    // A missing list gives a null first channel and the loop does not run. A channel without a
    // "url" element is skipped, while an empty one still adds an empty entry.
    for (QDomElement channel = channelList.firstChildElement(QStringLiteral("channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("channel"))) {
        const QDomElement url = channel.firstChildElement(QStringLiteral("url"));
        if (!url.isNull())
            mChannelList.append(url.text());
    }
    // The first of equal addresses stays and the order is kept: a, b, a becomes a, b.
    mChannelList.removeDuplicates();

    int maxAutoChannels = mMaxAutoChannels;
    // Unlike the items per row, a value out of range is not moved to the nearer limit: both 0 and
    // one above MaxAutoChannelsLimit give the default.
    if (ReadChildInt(root, "maxautochannels", DefaultMaxAutoChannels, maxAutoChannels))
        mMaxAutoChannels = maxAutoChannels >= 1 && maxAutoChannels <= MaxAutoChannelsLimit ? maxAutoChannels
                                                                                             : DefaultMaxAutoChannels;
}

void ViewPreset::WriteXml(const QDomElement& root) const
{
    using xml::AppendElement;
    using xml::SetChildText;

    // Without a root or its document nothing is written, and the caller is not told.
    if (root.isNull() || root.ownerDocument().isNull())
        return;
    // A QDomElement is a handle to a shared node, so what is appended through this copy lands
    // under the caller's root, although that is passed as const.
    QDomElement parent = root;

    QDomElement window = AppendElement(parent, "window");
    SetChildText(window, "height", QString::number(mWindowHeight));
    SetChildText(window, "width", QString::number(mWindowWidth));
    SetChildText(window, "state", QString::number(mWindowState));
    SetChildText(window, "x", QString::number(mWindowX));
    SetChildText(window, "y", QString::number(mWindowY));

    SetChildText(parent, "itemsperrow", QString::number(mItemsPerRow));

    QDomElement overlay = AppendElement(parent, "overlay");
    QDomElement show = AppendElement(overlay, "show");
    SetChildText(show, "clipname", xml::BoolText(mClipName));

    QDomElement widgets = AppendElement(parent, "widgets");
    QDomElement management = AppendElement(widgets, "management");
    SetChildText(management, "pinned", xml::BoolText(mManagementPinned));
    SetChildText(management, "folded", xml::BoolText(mManagementFolded));
    QDomElement wsdd = AppendElement(widgets, "wsdd");
    SetChildText(wsdd, "pinned", xml::BoolText(mWsddPinned));
    SetChildText(wsdd, "folded", xml::BoolText(mWsddFolded));

    // Names rather than numbers go into the document; they must be those the FromName methods
    // know, or the mode reads back as the first entry.
    SetChildText(parent, "channelmode", ChannelModeName(mChannelMode));
    SetChildText(parent, "timecodemode", TimecodeModeName(mTimecodeMode));

    QDomElement channelList = AppendElement(parent, "channellist");
    for (const QString& address : mChannelList) {
        QDomElement channel = AppendElement(channelList, "channel");
        SetChildText(channel, "url", address);
    }

    SetChildText(parent, "maxautochannels", QString::number(mMaxAutoChannels));
}

ViewPresetFile::ViewPresetFile() : XmlFile("class bc::ViewPreset", 2) {}

ViewPresetFile::~ViewPresetFile() = default;

// Loading and saving both take the tag from here, which keeps them in agreement.
QString ViewPresetFile::GetRootTag() const
{
    return QStringLiteral("viewpreset");
}

bool ViewPresetFile::LoadData(QDomDocument& document, ViewPreset& preset)
{
    // XmlFile::LoadData asks for a place for the version; it is not used further here, so callers
    // learn only whether loading succeeded.
    QString version;
    return XmlFile::LoadData(document, preset, GetRootTag(), version);
}

bool ViewPresetFile::SaveData(QDomDocument& document, const ViewPreset& preset)
{
    return XmlFile::SaveData(document, preset, GetRootTag(), QemCore::VersionToString(ViewFileVersion));
}

}  // namespace bc
