// The texts peers send for a node: flag words, content kinds and device
// kinds. The first byte picks the reader (0: flags, 1: content, 2: device,
// else all three); the rest is the text as UTF-8.
#include "cms/browser/core/tree/NodeTypes.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The bits a flag text may set. When flagsFromText learns a further flag, add it here too, or
// every text that sets it aborts the run.
constexpr std::uint32_t kFlagWordBits = cms::NodeFlag::Prescanned | cms::NodeFlag::ReadOnly | cms::NodeFlag::Hidden |
                                        cms::NodeFlag::Virtual | cms::NodeFlag::Corrupted | cms::NodeFlag::Integrity |
                                        cms::NodeFlag::Project;

// Compares whole codes, not bits, so a listed kind combined with any other bit is refused.
// UnknownContent is in the list, so a reader that answers with it passes.
bool KnownContentType(std::uint32_t code)
{
    for (const std::uint32_t known : {cms::NodeType::Video, cms::NodeType::Audio, cms::NodeType::Still,
                                      cms::NodeType::Container, cms::NodeType::Project, cms::NodeType::Lut3d,
                                      cms::NodeType::UnknownContent})
        if (code == known)
            return true;
    return false;
}

// Has no entry for an unknown kind, so deviceTypeFromText must give one of these codes for any
// text, even an empty one.
bool KnownDeviceType(std::uint32_t code)
{
    for (const std::uint32_t known : {cms::NodeType::Floppy, cms::NodeType::UsbStorage, cms::NodeType::DiskDrive,
                                      cms::NodeType::CdRom, cms::NodeType::NetDrive, cms::NodeType::Tape,
                                      cms::NodeType::ArchiveBase, cms::NodeType::Archive, cms::NodeType::Device})
        if (code == known)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The selector needs one byte; an input of exactly one byte goes on with an empty text.
    if (size == 0)
        return 0;
    const std::uint8_t which = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (which == 0 || which > 2) {
        const std::uint32_t flags = cms::flagsFromText(text);
        if (flags & ~kFlagWordBits)
            std::abort();
    }
    if (which == 1 || which > 2) {
        const std::uint32_t type = cms::contentTypeFromText(text);
        // A listed code is not enough: typeName must also have a name for it other than "notype".
        if (!KnownContentType(type) || cms::typeName(type) == QLatin1String("notype"))
            std::abort();
    }
    if (which >= 2) {
        const std::uint32_t type = cms::deviceTypeFromText(text);
        // Each device kind must also fall in the category "folder".
        if (!KnownDeviceType(type) || cms::typeCategoryName(type) != QLatin1String("folder"))
            std::abort();
    }
    return 0;
}
