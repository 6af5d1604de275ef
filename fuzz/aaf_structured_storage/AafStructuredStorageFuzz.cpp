// Structured-storage AAF files from outside, cut and garbled: the compound
// file read of our AAF SDK layer (libgsf's MS-OLE reader), the mapping of its
// storages, "properties" streams and index streams to objects, and the
// getters the composition reader calls on the mobs, their slots, segments,
// components, effects and the operations they name, descriptors and
// locators.
#include "platform/sdk/aaf/AafSdk.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace aafsdk;

namespace {

std::uint64_t gSum = 0;

void Add(HRESULT hr)
{
    gSum += static_cast<std::uint32_t>(hr);
}

// A segment and the components of its sequence (nested to a few levels).
void Segment(const IAAFObjectPtr& segment, int depth)
{
    std::int64_t length = 0;
    bool kind = false;
    aafSourceRef_t ref;
    aafTimecode_t timecode;
    Add(segment->GetLength(&length));
    Add(segment->IsPictureKind(&kind));
    Add(segment->GetSourceReference(&ref));
    Add(segment->GetTimecode(&timecode));
    // An effect's operation (its definition in the dictionary) and inputs.
    aafUID_t operation;
    IAAFObjectPtr definition;
    std::wstring name;
    Add(segment->GetOperationID(&operation));
    if (!AafFailed(segment->GetOperationDefinition(&definition))) {
        Add(definition->GetName(&name));
        Add(definition->IsTimeWarp(&kind));
    }
    std::uint32_t count = 0;
    if (depth > 4)
        return;
    if (!AafFailed(segment->CountSourceSegments(&count)))
        for (std::uint32_t i = 0; i < count && i < 16; ++i) {
            IAAFObjectPtr input;
            if (!AafFailed(segment->GetInputSegmentAt(i, &input)))
                Segment(input, depth + 1);
        }
    if (AafFailed(segment->CountComponents(&count)))
        return;
    for (std::uint32_t i = 0; i < count && i < 256; ++i) {
        IAAFObjectPtr component;
        if (!AafFailed(segment->GetComponentAt(i, &component)))
            Segment(component, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IAAFFilePtr file;
    IAAFHeaderPtr header;
    std::vector<IAAFObjectPtr> mobs;
    if (AafFailed(AAFFileOpenMemory(data, size, &file)) || AafFailed(file->GetHeader(&header)) ||
        AafFailed(header->GetMobs(kAAFAllMob, &mobs)))
        return 0;
    for (const IAAFObjectPtr& mob : mobs) {
        aafMobID_t id;
        std::vector<std::pair<std::wstring, std::wstring>> comments;
        std::vector<IAAFObjectPtr> slots;
        Add(mob->GetMobID(&id));
        Add(mob->GetComments(&comments));
        Add(mob->GetSlots(&slots));
        for (std::uint32_t p = 0, n = 0; !AafFailed(mob->CountProperties(&n)) && p < n; ++p) {
            std::wstring name;
            Add(mob->GetPropertyExtEnumName(p, &name));
        }
        for (const IAAFObjectPtr& slot : slots) {
            std::int32_t slotId = 0;
            IAAFObjectPtr segment;
            Add(slot->GetSlotID(&slotId));
            if (!AafFailed(slot->GetSegment(&segment)))
                Segment(segment, 0);
        }
        IAAFObjectPtr descriptor, locator;
        if (AafFailed(mob->GetEssenceDescriptor(&descriptor)))
            continue;
        aafRational_t rate;
        std::uint32_t h = 0, w = 0, bytes = 0;
        std::int32_t x = 0, y = 0;
        Add(descriptor->GetSampleRate(&rate));
        Add(descriptor->GetDisplayView(&h, &w, &x, &y));
        if (!AafFailed(descriptor->GetLocatorAt(0, &locator)) && !AafFailed(locator->GetPathBufLen(&bytes)) &&
            bytes < (1u << 20)) {
            std::vector<wchar_t> path(bytes / sizeof(wchar_t) + 1);
            Add(locator->GetPath(path.data(), bytes));
        }
    }
    return 0;
}
