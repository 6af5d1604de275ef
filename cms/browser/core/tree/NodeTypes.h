// The codes of content-tree nodes: type codes (category in the high byte,
// sub-type bits in the low 24 bits), flag bits, and the texts that name them
// or that peers send for them.
#pragma once

#include <QString>

#include <cstdint>

namespace cms {

namespace NodeCategory {
constexpr std::uint32_t Nothing = 0x00000000;
constexpr std::uint32_t Root = 0x01000000;
constexpr std::uint32_t Peer = 0x02000000;
constexpr std::uint32_t Production = 0x04000000;
constexpr std::uint32_t Folder = 0x08000000;
constexpr std::uint32_t Content = 0x10000000;
constexpr std::uint32_t Mask = 0xFF000000;
}  // namespace NodeCategory

// The category (high byte, kept in place) of a type code.
constexpr std::uint32_t CategoryOf(std::uint32_t type)
{
    return type & NodeCategory::Mask;
}

// A video-like type: the content category with the video, container or still
// bit. An audio type: the content category with the audio bit.
constexpr bool IsVideoLikeType(std::uint32_t type)
{
    return (type & NodeCategory::Content) && (type & (0x4 | 0x2 | 0x8));
}
constexpr bool IsAudioType(std::uint32_t type)
{
    return (type & (NodeCategory::Content | 0x10)) == (NodeCategory::Content | 0x10);
}

namespace NodeType {
constexpr std::uint32_t Nothing = 0;
constexpr std::uint32_t BrowseRoot = 0x1000001;
constexpr std::uint32_t SearchRoot = 0x1000002;
constexpr std::uint32_t ProductionRoot = 0x1000004;
constexpr std::uint32_t Peer = 0x2000001;
constexpr std::uint32_t ProxyServer = 0x2000002;
constexpr std::uint32_t Device = 0x8000001;
constexpr std::uint32_t Folder = 0x8000002;
constexpr std::uint32_t ArchiveBase = 0x8000006;
constexpr std::uint32_t DiskDrive = 0x8000011;
constexpr std::uint32_t CdRom = 0x8000021;
constexpr std::uint32_t RemovableDevice = 0x8000041;
constexpr std::uint32_t NetDrive = 0x8000081;
constexpr std::uint32_t Floppy = 0x8000141;
constexpr std::uint32_t UsbStorage = 0x8000241;
constexpr std::uint32_t Tape = 0x8000441;
constexpr std::uint32_t Archive = 0x8010006;
constexpr std::uint32_t Project = 0x10000001;
constexpr std::uint32_t Container = 0x10000002;
constexpr std::uint32_t Video = 0x10000004;
constexpr std::uint32_t Still = 0x10000008;
constexpr std::uint32_t Audio = 0x10000010;
constexpr std::uint32_t Lut3d = 0x10000020;
constexpr std::uint32_t UnknownContent = 0x10000080;
}  // namespace NodeType

// Flag bits that the content core names; the other bits belong to the parts
// that set them.
namespace NodeFlag {
constexpr std::uint32_t Local = 0x1;
constexpr std::uint32_t Search = 0x2;
constexpr std::uint32_t Offline = 0x40;
constexpr std::uint32_t Hidden = 0x80;
constexpr std::uint32_t Internal = 0x100;  // on a peer node also: may be deleted
constexpr std::uint32_t HiddenFromParent = 0x800;
constexpr std::uint32_t Archaic = 0x4000;
constexpr std::uint32_t Prescanned = 0x10000;
constexpr std::uint32_t ReadOnly = 0x400000;
constexpr std::uint32_t Virtual = 0x1000000;
constexpr std::uint32_t MetaClip = 0x2000000;
constexpr std::uint32_t Uncomplete = 0x4000000;
constexpr std::uint32_t Corrupted = 0x8000000;
constexpr std::uint32_t Integrity = 0x10000000;
constexpr std::uint32_t Project = 0x20000000;
}  // namespace NodeFlag

// "nothing", "root", "peer", "production", "folder", "content" or "unknown".
// The flag bits that the flag words of a peer's listing set.
constexpr std::uint32_t kFlagWordMask = NodeFlag::Prescanned | NodeFlag::ReadOnly | NodeFlag::Hidden |
                                        NodeFlag::Virtual | NodeFlag::Corrupted | NodeFlag::Integrity |
                                        NodeFlag::Project;

// The type code of a peer's media type ("video", "audio", "still",
// "container", "project", "lut3d"; any other: other media), of a folder
// subtype ("fdd", "usb", "hdd", "cdrom", "net", "tape", "archive-base",
// "archive-vol"; any other: a device), and the flags of comma-separated flag
// words ("prescanned", "readonly", "hidden", "virtual", "corrupted",
// "integrity", "project"); case does not matter.
std::uint32_t contentTypeFromMediaType(const QString& mediaType);
std::uint32_t folderTypeFromSubtype(const QString& subtype);
std::uint32_t parseNodeFlagWords(const QString& words);

QString typeCategoryName(std::uint32_t typeCode);
// The text of a type code ("browseroot", "usbstorage", "video", ...);
// "notype" for a code without a name.
QString typeName(std::uint32_t typeCode);

// Readers of the texts that peers send. A text they do not know is logged
// (category "NODE", Warning) and read as none: the unknown-content code, the
// plain device code, or no flag.
std::uint32_t contentTypeFromText(const QString& text);
std::uint32_t deviceTypeFromText(const QString& text);
// Comma-separated flag words (empty parts add nothing); the words are
// prescanned, readonly, hidden, virtual, corrupted, integrity and project.
std::uint32_t flagsFromText(const QString& text);

}  // namespace cms
