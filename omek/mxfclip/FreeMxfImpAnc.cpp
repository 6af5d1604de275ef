// Ancillary data of MPEG-2 pictures: the captions, AFD and bar data in the
// user data of a stored picture become the frame's extension header.
#include "omek/mxfclip/FreeMxfImp.h"

#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <algorithm>
#include <cstring>

namespace {

#define MPEG_ANC_ERROR(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::GetAncFromeMpegStream - " text)

} // namespace

bool FreeMxfImp::IsMpegAncPixelType(int pixel)
{
    return OmekIo::IsXdcamHdPixelType(pixel) || OmekIo::IsXdcamExPixelType(pixel) || OmekIo::IsImxPixelType(pixel) ||
           pixel == 107 || pixel == OmekTypeMpeg422_Intra100;
}

bool FreeMxfImp::HasAncillaryData(const OmekIo& rClip) const
{
    return mHasAncTrack || (mpMxfReader && IsMpegAncPixelType(rClip.mPixel));
}

bool FreeMxfImp::GetAncFromeMpegStream(int frame, OmekIo* pClip, std::uint32_t* buffer, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (!buffer || allocated <= 0 || !filled || !mpMxfReader || !pClip) {
        MPEG_ANC_ERROR("!pBuffer || size <= 0 || !mpMxfReader");
        return false;
    }
    if (!mpTable && !UpdateIndexTable(pClip, frame)) {
        MPEG_ANC_ERROR("!BuildIndexTable_QEM()");
        return false;
    }
    if (!mpTable) {
        MPEG_ANC_ERROR("!mpTable");
        return false;
    }
    // The compressed picture goes to mScratch2, grown once to the clip's
    // uncompressed size (no coded picture is larger).
    const int request = std::max({pClip->GetX(), 0}) * std::max({pClip->GetY(), 0}) * 2;
    if (mScratch2.size < request && (!mScratch2.Request(request) || mScratch2.size < request)) {
        MPEG_ANC_ERROR("ERROR -  mScratch2.GetRequestedSize() < request && (!mScratch2.Request(request) || "
                       "mScratch2.GetSize() < request)");
        return false;
    }
    if (GetWrappingType() == mxflib::WrappingTypeClip) {
        MPEG_ANC_ERROR("Clip wrapping not supported.");
        return false;
    }
    mxflib::IndexPos pos;
    if (!LookupEditUnit(pClip, frame, pos, "MXFLibFrameReader::ReadFrame"))
        return false;
    const int read = ReadFrameWrapped(pos.Location, reinterpret_cast<char*>(mScratch2.data), mScratch2.size,
                                      "FreeMxfImp::GetAncFromeMpegStream");
    if (read <= 0) {
        MPEG_ANC_ERROR("ERROR - read_size <= 0!");
        return false;
    }
    OmekMpegUserData userData;
    std::memset(&userData, 0, sizeof userData);
    if (!Mpeg2VideoScanner::CollectUserData(read, reinterpret_cast<const std::uint8_t*>(mScratch2.data),
                                            &userData)) {
        MPEG_ANC_ERROR("MpegFrameParser::GetUserDataAnc() failed!");
        return false;
    }
    const bool found = userData.captionLength > 0 || userData.afdLength > 0 || userData.barLength > 0;
    if (!mIsMpegAncChecked) {
        mIsMpegAncChecked = true;
        mMpegHasAnc = found;
    }
    // A picture without ancillary data does not end the search for the
    // file: captions often start later in a recording.
    if (!found) {
        if (allocated < 8) {
            MPEG_ANC_ERROR("Output buffer overflow");
            return false;
        }
        buffer[0] = OmekAncTools::SV_HEADER_MAGIC;
        buffer[1] = 0;
        *filled = 8;
        return true;
    }
    // A coded frame wider than 4:3 counts as 16:9.
    const int wide = pClip->mAspectX > 0 && pClip->mAspectY > 0 &&
                             2 * pClip->mAspectX * std::max(pClip->GetX(), 1) >
                                 3 * pClip->mAspectY * std::max(pClip->GetY(), 1)
                         ? 1
                         : 0;
    if (!OmekAncTools::WriteMpegUserDataAncToQemExtensionHeader(frame, pClip->GetY(), wide, &userData, buffer,
                                                                allocated, filled)) {
        MPEG_ANC_ERROR("MpegFrameParser::GetUserDataAnc() failed!");
        return false;
    }
    return true;
}
