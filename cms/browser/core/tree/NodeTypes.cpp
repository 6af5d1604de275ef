/*
 * Translates between the words for tree nodes and their numeric codes, mostly by linear search
 * through small constant tables. The readers contentTypeFromText, deviceTypeFromText and
 * flagsFromText go through FindText and log a word they do not know. contentTypeFromMediaType,
 * folderTypeFromSubtype and parseNodeFlagWords accept the same words from their own lists but fall
 * back silently, so a new word has to be added in both places. Input is lower-cased before it is
 * compared, which requires the listed words to be lower case.
 */
#include "cms/browser/core/tree/NodeTypes.h"

#include "cms/browser/core/tree/Log.h"

#include <QStringList>

namespace cms {

namespace {

struct Named {
    const char* text;
    std::uint32_t code;
};

// Searched by typeName for the whole code, first match first, so a code listed twice would show
// only its first text.
constexpr Named kTypeNames[] = {
    {"browseroot", NodeType::BrowseRoot},   {"searchroot", NodeType::SearchRoot},
    {"productionroot", NodeType::ProductionRoot}, {"peer", NodeType::Peer},
    {"proxyserver", NodeType::ProxyServer}, {"device", NodeType::Device},
    {"folder", NodeType::Folder},           {"archive-base", NodeType::ArchiveBase},
    {"diskdrive", NodeType::DiskDrive},     {"cdrom", NodeType::CdRom},
    {"removabledevice", NodeType::RemovableDevice}, {"netdrive", NodeType::NetDrive},
    {"floppy", NodeType::Floppy},           {"usbstorage", NodeType::UsbStorage},
    {"tape", NodeType::Tape},               {"archive", NodeType::Archive},
    {"project", NodeType::Project},         {"container", NodeType::Container},
    {"video", NodeType::Video},             {"still", NodeType::Still},
    {"audio", NodeType::Audio},             {"lut3d", NodeType::Lut3d},
    {"unknown", NodeType::UnknownContent},
};

// "unknown" has no row here, so that word is logged like any other unlisted one and still ends as
// UnknownContent.
constexpr Named kContentKinds[] = {
    {"video", NodeType::Video},         {"audio", NodeType::Audio},
    {"still", NodeType::Still},         {"container", NodeType::Container},
    {"project", NodeType::Project},     {"lut3d", NodeType::Lut3d},
};

// These words differ from kTypeNames: "hdd" gives DiskDrive, whose typeName is "diskdrive", and
// "diskdrive" read back here gives the plain Device code.
constexpr Named kDeviceKinds[] = {
    {"fdd", NodeType::Floppy},          {"usb", NodeType::UsbStorage},
    {"hdd", NodeType::DiskDrive},       {"cdrom", NodeType::CdRom},
    {"net", NodeType::NetDrive},        {"tape", NodeType::Tape},
    {"archive-base", NodeType::ArchiveBase}, {"archive-vol", NodeType::Archive},
};

// The bits in this table together make up kFlagWordMask; a new word needs its bit there as well.
constexpr Named kFlagWords[] = {
    {"prescanned", NodeFlag::Prescanned}, {"readonly", NodeFlag::ReadOnly},
    {"hidden", NodeFlag::Hidden},         {"virtual", NodeFlag::Virtual},
    {"corrupted", NodeFlag::Corrupted},   {"integrity", NodeFlag::Integrity},
    {"project", NodeFlag::Project},
};

// Expects text that is already lower case. The result points into the constant table, so it stays
// valid after the call; null means no match.
template <std::size_t N>
const Named* FindText(const Named (&table)[N], const QString& lower)
{
    for (const Named& entry : table)
        if (lower == QLatin1String(entry.text))
            return &entry;
    return nullptr;
}

// Empty text matches no row either, so it is logged and yields the fallback.
template <std::size_t N>
std::uint32_t KindFromText(const Named (&table)[N], const QString& text, std::uint32_t fallback, const char* what)
{
    if (const Named* entry = FindText(table, text.toLower()))
        return entry->code;
    // The three-argument arg() fills all places in one pass, so a "%3" inside the peer's text is
    // not replaced in turn.
    Log::Write(QStringLiteral("Unknown %1 kind '%2' from a peer: read as '%3'.")
                   .arg(QLatin1String(what), text, typeName(fallback)),
               QStringLiteral("NODE"), LogLevel::Warning);
    return fallback;
}

}  // namespace

QString typeCategoryName(std::uint32_t typeCode)
{
    // Only the high byte decides: 0x08000141 is masked to 0x08000000 and gives "folder". A code
    // with two category bits, such as 0x18000000, matches no case and gives "unknown".
    switch (CategoryOf(typeCode)) {
    case NodeCategory::Nothing: return QStringLiteral("nothing");
    case NodeCategory::Root: return QStringLiteral("root");
    case NodeCategory::Peer: return QStringLiteral("peer");
    case NodeCategory::Production: return QStringLiteral("production");
    case NodeCategory::Folder: return QStringLiteral("folder");
    case NodeCategory::Content: return QStringLiteral("content");
    default: return QStringLiteral("unknown");
    }
}

QString typeName(std::uint32_t typeCode)
{
    // Sub-type bits must match too, so a bare category such as 0x08000000 ends as "notype".
    for (const Named& entry : kTypeNames)
        if (entry.code == typeCode)
            return QLatin1String(entry.text);
    return QStringLiteral("notype");
}

std::uint32_t contentTypeFromText(const QString& text)
{
    return KindFromText(kContentKinds, text, NodeType::UnknownContent, "content");
}

std::uint32_t deviceTypeFromText(const QString& text)
{
    return KindFromText(kDeviceKinds, text, NodeType::Device, "device");
}

std::uint32_t flagsFromText(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const QStringList parts = text.contains(QLatin1Char(',')) ? text.split(QLatin1Char(',')) : QStringList{text};
    std::uint32_t flags = 0;
    // "readonly,,Hidden" gives 0x400000 | 0x80 = 0x400080. Parts are not trimmed, so a space after
    // a comma makes the word unknown.
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        if (const Named* entry = FindText(kFlagWords, part.toLower()))
            flags |= entry->code;
        else
            Log::Write(QStringLiteral("Unknown flag word '%1' from a peer: ignored.").arg(part), QStringLiteral("NODE"),
                       LogLevel::Warning);
    }
    return flags;
}

std::uint32_t contentTypeFromMediaType(const QString& mediaType)
{
    const QString type = mediaType.toLower();
    if (type == QLatin1String("video"))
        return NodeType::Video;
    if (type == QLatin1String("audio"))
        return NodeType::Audio;
    if (type == QLatin1String("still"))
        return NodeType::Still;
    if (type == QLatin1String("container"))
        return NodeType::Container;
    if (type == QLatin1String("project"))
        return NodeType::Project;
    if (type == QLatin1String("lut3d"))
        return NodeType::Lut3d;
    return NodeType::UnknownContent;
}

// An unlisted or empty subtype becomes the plain Device code without a log line, unlike in
// deviceTypeFromText.
std::uint32_t folderTypeFromSubtype(const QString& subtype)
{
    static const struct {
        const char* name;
        std::uint32_t type;
    } table[] = {{"fdd", NodeType::Floppy},       {"usb", NodeType::UsbStorage},
                 {"hdd", NodeType::DiskDrive},    {"cdrom", NodeType::CdRom},
                 {"net", NodeType::NetDrive},     {"tape", NodeType::Tape},
                 {"archive-base", NodeType::ArchiveBase}, {"archive-vol", NodeType::Archive}};
    const QString type = subtype.toLower();
    for (const auto& row : table)
        if (type == QLatin1String(row.name))
            return row.type;
    return NodeType::Device;
}

std::uint32_t parseNodeFlagWords(const QString& words)
{
    static const struct {
        const char* word;
        std::uint32_t flag;
    } table[] = {{"prescanned", NodeFlag::Prescanned}, {"readonly", NodeFlag::ReadOnly},
                 {"hidden", NodeFlag::Hidden},         {"virtual", NodeFlag::Virtual},
                 {"corrupted", NodeFlag::Corrupted},   {"integrity", NodeFlag::Integrity},
                 {"project", NodeFlag::Project}};
    std::uint32_t flags = 0;
    // Empty text splits into one empty word, which matches no row and leaves the result 0. Unknown
    // words also add nothing: "prescanned,other" gives 0x10000.
    for (const QString& word : words.split(QLatin1Char(','))) {
        const QString w = word.toLower();
        for (const auto& row : table)
            if (w == QLatin1String(row.word))
                flags |= row.flag;
    }
    return flags;
}

}  // namespace cms
