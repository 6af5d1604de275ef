/*
 * Carries a channel client's settings between memory and XML. Two static tables pair an element
 * name with a way to reach a member, and ToXml and FromXml both walk them, so a new row is written
 * and read without further code. Loading starts from a full copy of the given defaults and then
 * overlays what the document holds, so absent parts keep usable values. The file class adds the
 * root tag and version around the same content and leaves the document handling to the XmlFile
 * template.
 */
#include "broadcast/lib/values/ClientSettings.h"

#include "broadcast/lib/values/LocalSettings.h"
#include "qemcore/TimecodeConverter.h"
#include "qemcore/VersionToString.h"
#include "qemcore/XmlText.h"

namespace bc {

namespace xml = settingsxml;

namespace {

// A pointer to member names the field without an object, so one row serves both writing from a
// const object and reading into another.
struct TimecodeDisplay {
    const char* name;
    std::int32_t ClientSettings::*member;
};
const TimecodeDisplay kTimecodeDisplays[] = {
    {"playout", &ClientSettings::mPlayoutTimecodeMode},
    {"playoutvtr", &ClientSettings::mPlayoutVtrTimecodeMode},
    {"ingest", &ClientSettings::mIngestTimecodeMode},
    {"ingestvtr", &ClientSettings::mIngestVtrTimecodeMode},
};

// The eight lists under "presets", in the order they are written.
struct ListSlot {
    const char* name;
    // The lists have different types, and a pointer to a member of a derived type does not convert
    // to one of its base. A function returning the base reference gets round that.
    PresetList& (*list)(ClientSettings&);
};
const ListSlot kLists[] = {
    {"ingest", [](ClientSettings& s) -> PresetList& { return s.mIngestPresets; }},
    {"playout", [](ClientSettings& s) -> PresetList& { return s.mPlayoutPresets; }},
    {"transform", [](ClientSettings& s) -> PresetList& { return s.mTransformPresets; }},
    {"ingestDestination", [](ClientSettings& s) -> PresetList& { return s.mIngestDestinationPresets; }},
    {"transformDestination", [](ClientSettings& s) -> PresetList& { return s.mTransformDestinationPresets; }},
    {"ingestAudioRouting", [](ClientSettings& s) -> PresetList& { return s.mIngestAudioRoutingPresets; }},
    {"playoutAudioRouting", [](ClientSettings& s) -> PresetList& { return s.mPlayoutAudioRoutingPresets; }},
    {"transformAudioRouting", [](ClientSettings& s) -> PresetList& { return s.mTransformAudioRoutingPresets; }},
};

template <typename Record>
void WriteChild(QDomElement& parent, const char* name, const Record& record)
{
    QDomElement child = xml::FindOrCreate(parent, name);
    record.ToXml(child);
}

}  // namespace

ClientSettings::ClientSettings()
    : mPlayoutTimecodeMode(QemCore::TimecodeModeTimecode),
      mPlayoutVtrTimecodeMode(QemCore::TimecodeModeTimecode),
      mIngestTimecodeMode(QemCore::TimecodeModeTimecode),
      mIngestVtrTimecodeMode(QemCore::TimecodeModeTimecode)
{
}

void ClientSettings::ToXml(QDomNode node) const
{
    QDomElement element = node.toElement();
    if (!xml::CanWrite(element))
        return;
    WriteChild(element, "gui", mGuiLayout);
    WriteChild(element, "core", mCore);
    WriteChild(element, "audiomonitoring", mAudioMonitoring);
    QDomElement converter = xml::FindOrCreate(element, "timecodeconverter");
    for (const TimecodeDisplay& display : kTimecodeDisplays)
        xml::WriteKey(converter, display.name, QemCore::TimecodeModeKeyNames(), this->*display.member);
    QDomElement presets = xml::FindOrCreate(element, "presets");
    // The slot functions take a non-const object because FromXml fills lists through them. Here
    // the reference goes straight into a const parameter of WriteChild, so nothing is changed
    // through the cast.
    for (const ListSlot& slot : kLists)
        WriteChild(presets, slot.name, slot.list(const_cast<ClientSettings&>(*this)));
}

void ClientSettings::FromXml(const QDomNode& node, const ClientSettings& defaults)
{
    *this = defaults;
    const QDomElement element = node.toElement();
    // A node that is not an element converts to a null one; the object is then an exact copy of
    // defaults.
    if (element.isNull())
        return;
    mGuiLayout.FromXml(xml::Child(element, "gui"), defaults.mGuiLayout);
    mCore.FromXml(xml::Child(element, "core"), defaults.mCore);
    mAudioMonitoring.FromXml(xml::Child(element, "audiomonitoring"), defaults.mAudioMonitoring);
    const QDomElement converter = xml::Child(element, "timecodeconverter");
    for (const TimecodeDisplay& display : kTimecodeDisplays)
        xml::ReadKey(converter, display.name, QemCore::TimecodeModeKeyNames(), QemCore::TimecodeModeTimecode,
                     this->*display.member);
    const QDomElement presets = xml::Child(element, "presets");
    for (const ListSlot& slot : kLists) {
        const QDomElement list = xml::Child(presets, slot.name);
        // Without this test an absent list would reach FromXml, which replaces the whole list, and
        // the entries copied from defaults could be lost.
        if (!list.isNull())
            slot.list(*this).FromXml(list);
    }
}

ClientSettingsFile::ClientSettingsFile() : XmlFile("class bc::ClientSettings", 2) {}

ClientSettingsFile::~ClientSettingsFile() = default;

QString ClientSettingsFile::GetRootTag() const
{
    return QStringLiteral("ostrelpreset");
}

bool ClientSettingsFile::LoadData(QDomDocument& document, ClientSettings& settings)
{
    return XmlFile::LoadData(document, settings, GetRootTag(), mVersion);
}

bool ClientSettingsFile::SaveData(QDomDocument& document, const ClientSettings& settings)
{
    return XmlFile::SaveData(document, settings, GetRootTag(), QemCore::VersionToString(kVersion));
}

QString GetDefaultPresetPath()
{
    const QString folder = GetLocalSettingsFolder();
    // Without this return the result would be the bare file name, which resolves against the
    // working directory. The name is joined without a separator, so the folder must end in one.
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("Defaults.vprst");
}

}  // namespace bc
