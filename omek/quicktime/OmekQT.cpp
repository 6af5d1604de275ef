#include "omek/quicktime/OmekQT.h"

#include "omek/quicktime/OmekQuickTimeLog.h"

#include <cstring>

OmekQT::~OmekQT() = default;

bool OmekQT::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[QUICKTIME-FILEFORMAT]", &OmekQT::ConfigLine,
                                  OMEK_QT_SOURCE "OmekQT::ConfigSection - !pLine");
}

bool OmekQT::ConfigLine(const char* line)
{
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
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.FallbackAllowed("ffmedia") &&
                   step.TryBeside("FFMEDIA", "OmekIo::AutoOpen - OmekFileFormat::New( \"FFMEDIA\" ) failed",
                                  &FFMediaIsUseful);
        };
        return m;
    }();
    return module;
}
