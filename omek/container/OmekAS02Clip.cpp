#include "omek/container/OmekAS02Clip.h"

#include "libqemmxf/MxfFileAs02Version.h"
#include "libqemmxf/MxfMaterialPackage.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfPartition.h"
#include "libqemmxf/MxfFilePackage.h"
#include "omek/container/OmekContainerLog.h"
#include "omek/container/OmekMetaClip.h"
#include "omek/io/OmekClipList.h"
#include "qemcore/OmekOption.h"

#include <vector>

#define AS02_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_AS02_SOURCE text)

namespace {

// A component name as the version file gives it, kept only when it names a
// file inside the bundle's folder: relative, without ".." steps and without
// a URL scheme.
bool InsideBundle(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t end = name.find_first_of("/\\", pos);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(pos, end - pos, "..") == 0)
            return false;
        pos = end + 1;
    }
    return true;
}

// The file the track's single source clip references; false (logged) for
// more than one source clip, a name outside the bundle, or a clip that
// names a file package of the version file whose file the reader cannot
// name (no network locator, or one whose URL string it does not know).
bool ReferencedName(QemMxf::MxfMpTrack* track, const char* kind, const char* tooMany, std::string& name)
{
    name.clear();
    if (!track)
        return true;
    // The source clips read from the file count (the track model holds an
    // empty clip besides them); the metadata links only the first of them
    // that resolves to its file package, and that one names the file.
    std::size_t read = 0;
    QemMxf::MxfMpSourceClip* linked = nullptr;
    for (QemMxf::MxfMpSourceClip* clip : track->GetSourceClips()) {
        if (clip->GetMxflibComponent())
            ++read;
        if (!linked && clip->GetFpTrack())
            linked = clip;
    }
    if (read > 1) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MXF_AS02_SOURCE "omek_as02_open - %s", tooMany);
        return false;
    }
    if (!linked)
        return true;
    name = linked->GetFpTrack()->GetLocatorUrl();
    if (name.empty()) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_MXF_AS02_SOURCE "omek_as02_open - the %s component's file cannot be named: its file "
                                                "package gives no locator URL",
                           kind);
        return false;
    }
    if (!InsideBundle(name)) {
        AS02_ERROR("omek_as02_open - essence file name outside the bundle folder");
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_MXF_AS02_SOURCE "%s", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool omek_as02_open(OmekIo** ppHead, const char* fileName, const std::string& folder, OmekClipFactory factory,
                    int flags, OmekErrorList* errors)
{
    if (!ppHead || !fileName) {
        AS02_ERROR("omek_as02_open - !ppHead || !pFileName");
        return false;
    }
    QemMxf::MxfFileAs02Version version;
    if (!version.ReadMetadata(fileName)) {
        AS02_ERROR("omek_as02_open - Reading mxf version file failed");
        return false;
    }
    QemMxf::MxfPartition* header = version.GetHeaderPartition();
    if (!header) {
        AS02_ERROR("omek_as02_open - !p_header_partition");
        return false;
    }
    QemMxf::MxfMetadata* metadata = header->GetMetadata();
    if (!metadata) {
        AS02_ERROR("omek_as02_open - !p_metadata");
        return false;
    }
    QemMxf::MxfMaterialPackage* material = metadata->GetMaterialPackage();
    if (!material) {
        AS02_ERROR("omek_as02_open - !p_material_package");
        return false;
    }
    std::string dataName;
    if (!ReferencedName(material->GetTrack<QemMxf::MxfMpDataEssenceTrack>(0), "data",
                        "data_source_clips.size() > 1; could be an OP2b file -- not supported yet", dataName))
        return false;
    std::string pictureName;
    if (!ReferencedName(material->GetTrack<QemMxf::MxfMpPictureEssenceTrack>(0), "picture",
                        "video_source_clips.size() > 1; could be an OP2b file -- not supported yet", pictureName))
        return false;
    bool picture = false, named = !pictureName.empty();
    if (!pictureName.empty()) {
        const std::string options = dataName.empty() ? std::string() : "auxname=" + folder + dataName;
        int kind = 0, pixel = 0;
        if (!omek_open_single_clip(ppHead, &kind, &pixel, (folder + pictureName).c_str(),
                                   options.empty() ? nullptr : options.c_str(), factory, flags | OpenWholeContainer,
                                   errors, false)) {
            AS02_ERROR("omek_as02_open - omek_open_single_clip() failed");
            return false;
        }
        picture = true;
    }
    for (QemMxf::MxfMpSoundEssenceTrack* sound : material->GetTracks<QemMxf::MxfMpSoundEssenceTrack>()) {
        std::string name;
        if (!ReferencedName(sound, "sound", "mSourceClips.size() > 1; could be an OP1b file -- not supported yet",
                            name))
            return false;
        if (name.empty())
            continue;
        named = true;
        int kind = 0, pixel = 0;
        if (!omek_open_single_clip(ppHead, &kind, &pixel, (folder + name).c_str(), "audio=1", factory,
                                   flags | OpenWholeContainer, errors, picture)) {
            AS02_ERROR("omek_as02_open - omek_open_single_clip() failed");
            return false;
        }
    }
    if (!named)
        AS02_ERROR("omek_as02_open - the version file names no component file");
    return true;
}

OmekAS02Clip::OmekAS02Clip() : OmekBaseMetaClip(false, false) {}

OmekAS02Clip::~OmekAS02Clip() = default;

bool OmekAS02Clip::OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick)
{
    mIsValid = false;
    delete mpClip;
    mpClip = nullptr;
    if (!name || !OmekMetaClipSetNames(*this, name, options)) {
        AS02_ERROR("OmekAS02Clip::OpenSequenceEx - Omek::StringDupe() failed");
        return false;
    }
    if (!EvaluateOptions(quick)) {
        AS02_ERROR("OmekAS02Clip::OpenSequenceEx - EvaluateOptions() failed");
        return false;
    }
    mClipStart = start;
    mClipCount = count;
    const std::string folder = OmekMetaClipFolder(name);
    bool metadataOnly = false;
    OmekOption("metadata_only", metadataOnly, GetOptions());
    const int flags = (mAssumeComplete ? OpenAssumeComplete : 0) | (metadataOnly ? OpenMetadataOnly : 0);
    try {
        if (!omek_as02_open(&mpClip, name, folder, &OmekIo::AutoOpen, flags, nullptr) || !mpClip) {
            AS02_ERROR("OmekAS02Clip::OpenSequenceEx - omek_as02_open() failed");
            SetErrorMessage("the AS-02 bundle's component files cannot be opened", 6);
            return false;
        }
    } catch (...) {
        AS02_ERROR("OmekAS02Clip::OpenSequenceEx - caught exception");
        return false;
    }
    return DetermineDerivedClipProperties();
}

const OmekFormatModule& OmekAS02ClipFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "AS02Clip";
        m.typeKey = "AS02CLIP";
        m.create = OmekCreate<OmekAS02Clip>;
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            if (step.Flags() & OpenAssumeComplete)
                if (auto* clip = dynamic_cast<OmekAS02Clip*>(step.Clip()))
                    clip->mAssumeComplete = true;
        };
        return m;
    }();
    return module;
}
