// AAF files from outside, cut and garbled: the KLV walk of our AAF SDK
// layer (primer, local sets, references), every getter on every object
// reachable from the mobs, and the composition reader's open, indexes,
// track build and flattening on the same bytes; and the same bytes as a
// locator path through the path cleaning of the segments; the built tracks
// through the timeline (the media lookups of every piece).
#include "omek/avid/AAFComposition.h"
#include "omek/avid/AAFSegment.h"
#include "omek/avid/AAFTimeline.h"
#include "platform/sdk/aaf/AafSdk.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace aafsdk;

namespace {

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::uint64_t gSum = 0;

void Visit(const IAAFObjectPtr& o, int depth)
{
    if (!o || depth > 12)
        return;
    std::int64_t l = 0;
    std::int32_t i32 = 0;
    std::uint32_t u = 0, h = 0, w = 0;
    std::int32_t x = 0, y = 0;
    bool b = false;
    aafMobID_t id;
    aafSourceRef_t ref;
    aafRational_t rate;
    aafUID_t uid;
    aafTimecode_t tc;
    const HRESULT results[] = {o->GetLength(&l), o->GetSlotID(&i32), o->GetPhysicalNum(&u), o->IsPictureKind(&b), o->IsSoundKind(&b), o->IsTimecodeKind(&b), o->GetSourceReference(&ref), o->GetSampleRate(&rate), o->GetFrameLayout(&u), o->GetDisplayView(&h, &w, &x, &y), o->GetCompression(&uid), o->GetTimecode(&tc), o->GetIntegerByAuid(uid, &i32), o->GetMobID(&id)};
    for (HRESULT r : results)
        gSum += static_cast<std::uint32_t>(r);
    std::uint32_t props = 0;
    o->CountProperties(&props);
    for (std::uint32_t p = 0; p < props; ++p) {
        wchar_t name[128];
        std::wstring e;
        gSum += static_cast<std::uint32_t>(o->GetPropertyName(p, name, sizeof(name)));
        gSum += static_cast<std::uint32_t>(o->GetPropertyExtEnumName(p, &e));
    }
    {
        IAAFObjectPtr definition;
        std::wstring name;
        gSum += static_cast<std::uint32_t>(o->GetOperationID(&uid));
        if (!AafFailed(o->GetOperationDefinition(&definition)))
            gSum += static_cast<std::uint32_t>(definition->GetName(&name)) + name.size() +
                    static_cast<std::uint32_t>(definition->IsTimeWarp(&b));
    }
    if (!AafFailed(o->GetPathBufLen(&u)) && u < (1u << 20)) {
        std::vector<wchar_t> path(u / sizeof(wchar_t) + 1);
        gSum += static_cast<std::uint32_t>(o->GetPath(path.data(), u));
    }
    IAAFObjectPtr next;
    std::uint32_t n = 0;
    if (!AafFailed(o->CountSlots(&n)))
        for (std::uint32_t k = 0; k < n && k < 64; ++k)
            if (!AafFailed(o->GetSlotAt(k, &next)))
                Visit(next, depth + 1);
    if (!AafFailed(o->GetSegment(&next)))
        Visit(next, depth + 1);
    if (!AafFailed(o->CountComponents(&n)))
        for (std::uint32_t k = 0; k < n && k < 64; ++k)
            if (!AafFailed(o->GetComponentAt(k, &next)))
                Visit(next, depth + 1);
    if (!AafFailed(o->CountSegments(&n)))
        for (std::uint32_t k = 0; k < n && k < 64; ++k)
            if (!AafFailed(o->GetSegmentAt(k, &next)))
                Visit(next, depth + 1);
    if (!AafFailed(o->CountSourceSegments(&n)))
        for (std::uint32_t k = 0; k < n && k < 64; ++k)
            if (!AafFailed(o->GetInputSegmentAt(k, &next)))
                Visit(next, depth + 1);
    if (!AafFailed(o->GetRender(&next)))
        Visit(next, depth + 1);
    if (!AafFailed(o->GetOperationGroup(&next)))
        Visit(next, depth + 1);
    if (!AafFailed(o->GetEssenceDescriptor(&next)))
        Visit(next, depth + 1);
    if (!AafFailed(o->CountLocators(&n)))
        for (std::uint32_t k = 0; k < n && k < 64; ++k)
            if (!AafFailed(o->GetLocatorAt(k, &next)))
                Visit(next, depth + 1);
    if (!AafFailed(o->ResolveRef(&next)))
        gSum += static_cast<std::uint32_t>(next->GetMobID(&id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        const std::string text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
        AAFVideoSegment segment(true, 0, 1, 0, text, 25, 0, 1920, 1080);
        std::string options;
        segment.GenerateOmekOptions(options);
        gSum += segment.GetPath().size() + options.size();
    }
    IAAFFilePtr file;
    IAAFHeaderPtr header;
    if (!AafFailed(AAFFileOpenMemory(data, size, &file)) && !AafFailed(file->GetHeader(&header))) {
        std::vector<IAAFObjectPtr> mobs;
        if (!AafFailed(header->GetMobs(kAAFAllMob, &mobs)))
            for (const auto& mob : mobs)
                Visit(mob, 0);
    }
    // The composition reader reads files: the same bytes through a
    // temporary file.
    std::string name = ScratchFolder() + "/aaf_klv_fuzz_XXXXXX";
    int fd = mkstemp(name.data());
    const char* path = name.c_str();
    if (fd < 0)
        return 0;
    bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        AAF_Composition reader;
        std::wstring wide = AafWidenPath(path);
        if (reader.Open(wide.c_str()) == 0) {
            if (reader.BuildTracks() != 0) {
                reader.Close();
            } else {
                AAFTimeline timeline;
                gSum += timeline.Parse(wide, &reader);
            }
            AAF_MobID id;
            gSum += reader.GetMediaPath(id, 1) != nullptr;
        } else {
            reader.Close();
        }
    }
    unlink(path);
    return 0;
}
