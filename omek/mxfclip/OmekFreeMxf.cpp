#include "omek/mxfclip/OmekFreeMxf.h"

#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "qemcore/OmekOption.h"

OmekFreeMxf::~OmekFreeMxf() = default;

bool OmekFreeMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FREEMXFLIB-FILEFORMAT]", &OmekFreeMxf::ConfigLine,
                                  OMEK_FREEMXF_SOURCE "OmekFreeMxf::ConfigSection - !pLine");
}

bool OmekFreeMxf::ConfigLine(const char* line)
{
    if (line && OmekOption("imx_bottom_first_display", GlobalOmekIoSettings().imxBottomFirstDisplay, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_FREEMXF_SOURCE "OmekFreeMxf::ConfigLine");
}

namespace {

bool HasAudioTracks(const OmekAutoOpenStep& step)
{
    return step.Clip() && step.Clip()->GetAudioTrackCount() > 0;
}

// A FreeMxf reader that found an AS-02 version file gives way to the bundle
// reader, which is opened.
bool OpenAs02IfVersionFile(OmekAutoOpenStep& step)
{
    auto* freeMxf = dynamic_cast<OmekFreeMxf*>(step.Clip());
    if (!freeMxf || freeMxf->GetMxfFileType() != OmekFreeMxf::MxfFileTypeAs02Version)
        return false;
    return step.Become("OmekAS02Clip", "OmekIo::AutoOpen - new class OmekAS02Clip failed") && step.Open();
}

// The MXF readers in turn: this module's reader (also as an audio clip),
// the VIVEv reader and the type it detected in the file (unless the file is
// still being written or its audio file is missing), the Sony SDK reader.
bool MxfReaders(OmekAutoOpenStep& step)
{
    if (!step.Is("freemxf")) {
        if (step.OpenAs("freemxf", "OmekIo::AutoOpen - new class OmekFreeMxf failed", false) ||
            OpenAs02IfVersionFile(step))
            return true;
        if (!step.Clip())
            return false;
    }

    bool audioFileMissing = false;
    if (HasAudioTracks(step) && step.AudioRetry()) {
        step.LogAudioRetry();
        if (step.OpenAs("freemxf", "OmekIo::AutoOpen - new class OmekVIVEv failed", true))
            return true;
        if (!step.Clip())
            return false;
    } else {
        step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed (Freemxf)");
        auto* freeMxf = dynamic_cast<OmekFreeMxf*>(step.Clip());
        if (freeMxf && freeMxf->IsAudioFileMissing()) {
            step.Log("OmekIo::AutoOpen - Audio file does not exist.");
            audioFileMissing = true;
        }
    }

    if (!audioFileMissing && ((step.Flags() & OpenAssumeComplete) || !OmekIo::IsModified(step.FileName()))) {
        if (step.OpenAs("opencubemxftk", "OmekIo::AutoOpen - new class OmekVIVEvDNxHD failed", false))
            return true;
        if (!step.Clip())
            return false;
        const char* video = step.DetectedType(false);
        if (video) {
            const std::string videoType = video;
            const std::string audioType = step.DetectedType(true);
            const std::string& chosen = step.AudioChoice() == 1 ? audioType : videoType;
            static const char* const kitFailure =
                "OmekIo::AutoOpen - new class OmekVIVEvXDCamIMX | OmekVIVEvXDCamHD | OmekVIVEvP2 | "
                "OmekVIVEvXDCamDV failed";
            if (!chosen.empty()) {
                if (step.OpenAs(chosen.c_str(), kitFailure, false))
                    return true;
                if (!step.Clip())
                    return false;
            }
            if (HasAudioTracks(step) && step.AudioRetry() && !audioType.empty()) {
                step.LogAudioRetry();
                if (step.OpenAs(audioType.c_str(), kitFailure, true))
                    return true;
                if (!step.Clip())
                    return false;
            } else {
                step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
            }
        } else {
            step.Log("OmekIo::AutoOpen - dynamic_cast<OmekVIVEv*>(p_clip) failed");
        }
    }

    if (step.FallbackAllowed("smdk")) {
        static const char* const smdkFailure = "OmekIo::AutoOpen - new class OmekMxfSmdk failed";
        if (step.OpenAs("smdk", smdkFailure, false))
            return true;
        if (!step.Clip())
            return false;
        if (HasAudioTracks(step) && step.AudioRetry()) {
            step.LogAudioRetry();
            return step.OpenAs("smdk", smdkFailure, true);
        }
        step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
    }
    return false;
}

}  // namespace

const OmekFormatModule& OmekFreeMxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "freemxf";
        m.typeKey = "FREEMXF";
        m.configSection = &OmekFreeMxf::ConfigSection;
        m.resetSettings = [] { GlobalOmekIoSettings().imxBottomFirstDisplay = false; };
        m.openFailed = &OpenAs02IfVersionFile;
        m.otherReaders = &MxfReaders;
        return m;
    }();
    return module;
}
