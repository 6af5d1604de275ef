#include "omek/quicktime/OmekQT.h"

#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTWriter.h"
#include "qemcore/OmekOption.h"

#include <cstring>

OmekQT::~OmekQT() = default;

bool OmekQT::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[QUICKTIME-FILEFORMAT]", &OmekQT::ConfigLine,
                                  OMEK_QT_SOURCE "OmekQT::ConfigSection - !pLine");
}

bool OmekQT::ConfigLine(const char* line)
{
    // The movie writer's keys; the rest of the section is not part of the
    // program yet.
    QemQuickTime::WriterConfig& c = QemQuickTime::GetWriterConfig();
    if (line && (OmekOption("enable_write_sidecar", c.mEnableWriteSidecar, line) ||
                 OmekOption("sidecar_chunk_size", c.mSidecarChunkSize, line) ||
                 OmekOption("sidecar_data_rate", c.mSidecarDataRate, line) ||
                 OmekOption("sidecar_incremental_update_interval", c.mSidecarIncrementalUpdateInterval, line) ||
                 OmekOption("sidecar_full_update_interval", c.mSidecarFullUpdateInterval, line) ||
                 OmekOption("sidecar_final_update", c.mSidecarFinalUpdate, line) ||
                 OmekOption("sidecar_samples_per_chunk", c.mSidecarSamplesPerChunk, line) ||
                 OmekOption("sidecar_duration_fallback", c.mSidecarDurationFallback, line) ||
                 OmekOption("sidecar_duration_override_frames", c.mSidecarDurationOverrideFrames, line) ||
                 OmekOption("aclr_interpretation", c.mAclrInterpretation, line)))
        return true;
    return OmekConfigRefuseLine(line, OMEK_QT_SOURCE "OmekQT::ConfigLine");
}

namespace {

constexpr int SubformatSize = 128;

// The FFmpeg-based reader takes a QuickTime file only when it found audio in
// it or the video is H.264.
bool FFMediaIsUseful(OmekAutoOpenStep& step, OmekIo* ffmedia)
{
    char subformat[SubformatSize] = {};
    if (ffmedia->HasAudio() || (ffmedia->GetVideoSubformat(subformat, SubformatSize) &&
                                std::strcmp(subformat, "MPEG4 AVC/H.264 (h264)") == 0))
        return true;
    step.Log("OmekIo::AutoOpen - Not OmekFFMedia \"MPEG4 AVC/H.264 (h264)\"");
    return false;
}

}  // namespace

const OmekFormatModule& OmekQTFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mov";
        m.typeKey = "MOV";
        m.configSection = &OmekQT::ConfigSection;
        m.resetSettings = [] { QemQuickTime::GetWriterConfig() = QemQuickTime::WriterConfig(); };
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.FallbackAllowed("ffmedia") &&
                   step.TryBeside("FFMEDIA", "OmekIo::AutoOpen - OmekFileFormat::New( \"FFMEDIA\" ) failed",
                                  &FFMediaIsUseful);
        };
        return m;
    }();
    return module;
}
