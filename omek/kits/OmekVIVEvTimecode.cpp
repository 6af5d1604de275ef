// VIVEvImp timecode: checking the clip's source timecode per frame, runs of
// continuous timecode across gaps, and the discontinuous timecode track an
// OP1a file gets at flush.
#include "omek/kits/OmekVIVEvImp.h"

#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/mxfclip/OmekMxfPatch.h"
#include "platform/qemlog/OmekLog.h"

#include <cmath>
#include <cstdio>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXFTKIMP_SOURCE text)
#define IMP_ERROR_VALUE(text, value) GlobalOmekLog.Log(OmekLogError, (value), OMEK_MXFTKIMP_SOURCE text)
#define IMP_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MXFTKIMP_SOURCE text)

int RoundRate(double rate)
{
    return static_cast<int>(std::lround(rate));
}

}  // namespace

void VIVEvImp::ValidateTc()
{
    const int word = mrClip.mTimeCode;
    const auto w = static_cast<std::uint32_t>(word);
    auto bcd = [](unsigned v) { return int((v >> 4) * 10 + (v & 0x0F)); };
    const int hours = bcd((w >> 24) & 0x3F);
    const int minutes = bcd((w >> 16) & 0x7F);
    const int seconds = bcd((w >> 8) & 0x7F);
    const int f0 = bcd(w & 0x3F);
    const double rate = mrClip.mFrameRate;
    int frames = f0;
    if (rate > 30) {
        switch (RoundRate(rate)) {
        case 48:
            frames = 2 * f0;
            break;
        case 50:
            frames = 2 * f0 + int((w >> 31) & 1);
            break;
        case 60:
            frames = 2 * f0 + int((w >> 15) & 1);
            break;
        case 72:
        case 90:
            frames = 3 * f0;
            break;
        case 100:
        case 120:
            frames = 4 * f0;
            break;
        default:
            break;
        }
    }
    const bool invalid = word == -1 || hours > 23 || minutes >= 60 || seconds >= 60 || !(rate > frames);
    if (invalid) {
        IMP_ERROR_VALUE("VIVEvImp::ValidateTc(): found invalid tc.", word);
        IMP_ERROR_VALUE("VIVEvImp::ValidateTc(): using fallback tc.", mrClip.mFallbackTimecode);
        mrClip.mTimeCode = mrClip.mFallbackTimecode;
    } else {
        mrClip.mFallbackTimecode = word;
    }
}

std::int64_t VIVEvImp::HandleTcGap()
{
    const double rate = mrClip.mFrameRate;
    const std::int64_t previous = mPreviousTcFrame;
    std::int64_t frame = 0;
    std::int64_t timecode = -1;
    bool noSource = false;
    if (mrClip.mTimeCode == -1) {
        if (!mTcSegments.empty() && mTcSegments.back().noSource) {
            frame = previous + 1;
        } else {
            frame = 0;
            noSource = true;
        }
        timecode = OmekIo::FrameToTc(static_cast<int>(frame), rate, false);
        IMP_TRACE("VIVEvImp::HandleTcGap(): Could not get source tc. frame_count_this_frame.", static_cast<int>(frame));
    } else {
        if (!mTcSegments.empty())
            mTcSegments.back().noSource = false;
        int converted = 0;
        bool drop = false;
        if (!OmekIo::TcToFrame(&converted, &drop, mrClip.mTimeCode, rate) || converted < 0) {
            IMP_TRACE("VIVEvImp::HandleTcGap() - TcToFrame() failed", mrClip.mTimeCode);
            return -1;
        }
        frame = converted;
        mLastTcDrop = drop;
        timecode = static_cast<std::uint32_t>(mrClip.mTimeCode);
    }
    if (frame == previous) {
        IMP_TRACE("VIVEvImp::HandleTcGap() - got frozen TC", static_cast<int>(frame));
    } else if (frame != previous + 1) {
        IMP_TRACE("VIVEvImp::HandleTcGap() - got TC gap. frame_count_this_frame", static_cast<int>(frame));
        IMP_TRACE("VIVEvImp::HandleTcGap() - got TC gap. mPreviousTcFrame", static_cast<int>(previous));
    }
    bool midnight = false;
    if (frame == 0) {
        std::int64_t day = static_cast<std::int64_t>(RoundRate(rate)) * 86400;
        if (mLastTcDrop)
            day -= day / 1000;
        midnight = previous + 1 == day;
    }
    const VIVEvSettings& settings = GlobalVIVEvSettings();
    const bool continues =
        (previous >= 0 && frame - previous == 1 && !noSource) || midnight || settings.ignoreTcGap;
    const std::size_t limit = std::min<std::size_t>(kMaxTcSegments, static_cast<std::size_t>(settings.maxTcGap));
    if (mTcSegments.empty() || (!continues && mTcSegments.size() < limit)) {
        TcSegment segment;
        segment.duration = 1;
        segment.start = timecode;
        segment.noSource = noSource;
        mTcSegments.push_back(segment);
    } else {
        ++mTcSegments.back().duration;
    }
    mPreviousTcFrame = frame;
    return timecode;
}

bool VIVEvImp::AppendTcComponents()
{
    IMP_TRACE("VIVEvImp::AppendTcComponents() - max detected tc gaps", GlobalVIVEvSettings().maxTcGap);
    if (!mpDiscontinuousTcMaterial && !mxftk::NewTimecodeMaterialInterface(&mpDiscontinuousTcMaterial, 0, mpEditRate)) {
        IMP_ERROR("VIVEvImp::AppendTcComponents - NewTimecodeMaterialInterface( &mpDiscontinuousTcMaterial, 0, "
                  "mpEditRate ) failed");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    const int rate = RoundRate(mrClip.mFrameRate);
    for (const TcSegment& segment : mTcSegments) {
        int h = 0, m = 0, s = 0, f = 0;
        if (!SplitTimecode(segment.start, rate, &h, &m, &s, &f)) {
            IMP_ERROR("VIVEvImp::AppendTcComponents() - SplitTimecode() failed");
            return false;
        }
        mxftk::I_timecode* tc = nullptr;
        if (!mxftk::NewTimecodeInterfaceByValue(&tc, h, m, s, f, rate, OmekIo::IsDropFrameTc(int(segment.start)))) {
            IMP_ERROR("VIVEvImp::AppendTcComponents - NewTimecodeInterfaceByValue() failed");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        mxftk::I_timecode_component* component = nullptr;
        const bool made = mxftk::NewTimecodeComponentInterface(&component, tc, segment.duration);
        mxftk::FreeTimecodeInterface(&tc);
        if (!made) {
            IMP_ERROR("VIVEvImp::AppendTcComponents(): NewTimecodeComponentInterface() failed!");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        if (!mpDiscontinuousTcMaterial->append_component(component)) {
            IMP_ERROR("VIVEvImp::AppendTcComponents(): NewTimecodeComponent() failed!");
            mxftk::FreeTimecodeComponentInterface(&component);
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        IMP_TRACE("VIVEvImp::AppendTcComponents() - component duration", static_cast<int>(segment.duration));
    }
    return true;
}

bool VIVEvImp::OverwriteTcTrackInTopLevelSourcePackage()
{
    mxftk::I_mxf_file* file = mpXDCamImxFile ? static_cast<mxftk::I_mxf_file*>(mpXDCamImxFile)
                              : mpXDCamHdFile ? static_cast<mxftk::I_mxf_file*>(mpXDCamHdFile)
                              : mpXDCamDvFile ? static_cast<mxftk::I_mxf_file*>(mpXDCamDvFile)
                              : mpOP1aFile    ? static_cast<mxftk::I_mxf_file*>(mpOP1aFile)
                                              : nullptr;
    if (!file) {
        IMP_ERROR("VIVEvImp::OverwriteTcTrackInTopLevelSourcePackage - Not a valid file handle!");
        return false;
    }
    mxftk::I_package_list* list = nullptr;
    if (!file->get_top_level_source_packages(&list) || !list || list->size() != 1) {
        IMP_ERROR("VIVEvImp::OverwriteTcTrackInTopLevelSourcePackage() - !p_concrete_list || p_concrete_list->size() "
                  "!= 1");
        if (list)
            list->release();
        return false;
    }
    mxftk::I_package** package = list->at(0);
    if (!package || !*package) {
        IMP_ERROR("VIVEvImp::OverwriteTcTrackInTopLevelSourcePackage(): !p_p_concrete_material || "
                  "!*p_p_concrete_material");
        list->release();
        return false;
    }
    if (!mpDiscontinuousTcMaterial) {
        IMP_TRACE("VIVEvImp::OverwriteTcTrackInTopLevelSourcePackage(): !mpDiscontinuousTcMaterial", __LINE__);
        list->release();
        return false;
    }
    const bool ok = (*package)->set_timecode(mpDiscontinuousTcMaterial);
    if (ok) {
        mpDiscontinuousTcMaterial = nullptr;  // the package holds it now
    } else {
        IMP_ERROR("VIVEvImp::OverwriteTcTrackInTopLevelSourcePackage(): set_timecode() failed");
        OmekVIVEv::LogVivEvErrors();
    }
    list->release();
    return ok;
}

void VIVEvImp::PatchTcAfterClose()
{
    const unsigned type = mrClip.mFileType;
    if (type != OmekVIVEv::TypeOp1aDnxhd && type != OmekVIVEv::TypeOp1aDvcpro && type != OmekVIVEv::TypeOp1aAvcIntra &&
        type != OmekVIVEv::TypeOp1aMpeg2)
        return;
    if (!DiscontinuousTcActive() || mTcSegments.empty())
        return;
    if (mTcSegments.size() == 1) {
        IMP_TRACE("VIVEvImp::~VIVEvImp() - No TC gap detected.", __LINE__);
        return;
    }
    if (mFileName.empty()) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - GetName() failed!");
        return;
    }
    if (!PatchMxfFile(mFileName.c_str()))
        IMP_ERROR("VIVEvImp::~VIVEvImp - PatchMxfFile() failed!");
}
