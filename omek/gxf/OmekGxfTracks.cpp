// OmekGxfImp, writing side: the track and material descriptions a recording
// starts with. The clip's raster, rate, pixel type and audio format become
// GXF codes, media types and map track descriptions in mGxf.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "omek/gxf/OmekGxfLog.h"

#include "platform/os/RandomGuid.h"

#include <cstdio>
#include <string>

// Turns the clip's properties in mrClip into small integer codes and records them per track in
// mGxf. DescribeTracks drives the work: it takes the rate and line codes from the two helpers,
// fixes the track numbers in the order video, audio, ancillary, timecode, then adds each track
// followed by its descriptions. The codes and flags left in mGxf are what the UMF packet is built
// from. A false return stops midway, and entries added up to then stay in mGxf.
#define TRACKS_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE "OmekGxfImp::InitializeGxf - " text)

int OmekGxfImp::FrameRateCode(double r)
{
    if (r > 59.99 && r < 60.01)
        return 1;
    if (r > 59.9 && r < 59.99)
        return 2;
    if (r > 49.9 && r < 50.1)
        return 3;
    if (r > 29.99 && r < 30.1)
        return 4;
    if (r > 29.9 && r < 29.99)
        return 5;
    if (r > 24.99 && r < 25.1)
        return 6;
    if (r > 23.99 && r < 24.1)
        return 7;
    if (r > 23.9 && r < 23.99)
        return 8;
    return -2;
}

// Codes 1 and 2 are the SD rasters, which DescribeTracks tests for by these numbers. An unlisted
// height gives -2, which matches no line code in GetUmfSamplingRate.
int OmekGxfImp::LinesCode(int height)
{
    switch (height) {
    case 480:
    case 486: return 1;
    case 576: return 2;
    case 1080: return 4;
    case 720: return 6;
    default: return -2;
    }
}

bool OmekGxfImp::DescribeTracks()
{
    const int rateCode = FrameRateCode(mrClip.mFrameRate);
    const int lines = LinesCode(mrClip.mY);
    // Only a field count of exactly 1 means progressive; other values are recorded as 2.
    const int fields = mrClip.mFields == 1 ? 1 : 2;
    const std::uint32_t timeCode = static_cast<std::uint32_t>(mrClip.mTimeCode);
    mGxf.mTimecodeDropFrame = OmekIo::IsDropFrameTc(mrClip.mTimeCode);
    mGxf.mTimecodeMarkIn = timeCode;
    mGxf.mTimecodeMarkOut = timeCode;

    for (int tag : {MapMaterialDataTagFirstField, MapMaterialDataTagLastField, MapMaterialDataTagMarkIn,
                    MapMaterialDataTagMarkOut, MapMaterialDataTagStreamSize})
        mGxf.AddMapMaterialData(tag, 0);

    const int channels = mrClip.mAudio.mChannels > 0 ? mrClip.mAudio.mChannels : 0;
    // SD clips get an ancillary track only when the switch is on, larger rasters get one
    // regardless of it.
    bool anc = OmekGxf::mWriteSdAncPacketsEnabled || (lines != 1 && lines != 2);
    // Ancillary data of progressive SD video have no source rate to be
    // stored with: such clips are recorded without an ancillary track.
    if (anc && fields == 1 && (lines == 1 || lines == 2)) {
        GlobalOmekLog.Log(OmekLogError, mrClip.mY,
                          OMEK_GXF_SOURCE "OmekGxfImp::InitializeGxf - progressive SD: no ancillary track");
        anc = false;
    }
    mVideoTrackNumber = 0;
    mFirstAudioTrackNumber = 1;
    // With 4 channels and an ancillary track, audio takes 1 to 4, ancillary 5 and timecode 6;
    // without it, timecode takes 5. The 0 for "no ancillary track" is also the video track's
    // number, so the code below tests anc and not the number.
    mAncTrackNumber = anc ? static_cast<std::uint8_t>(channels + 1) : 0;
    mTimeCodeTrackNumber = static_cast<std::uint8_t>(anc ? channels + 2 : channels + 1);

    std::uint8_t guid[16];
    if (!qemos::CreateGuid(guid)) {
        TRACKS_ERROR("CoCreateGuid() failed");
        return false;
    }
    // One GUID serves the whole clip, so the track names share this base and differ only in the
    // suffix that describe appends.
    std::string base = "V:\\QEM\\default\\";
    for (std::uint8_t b : guid) {
        // Two hex digits and the terminating null.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        base += hex;
    }
    base += ".";
    // Adds the tags that every track carries. FillUmfMediaDescription reads the name, frame rate
    // and line code back for each track, so a track added without this call would lack them.
    auto describe = [&](std::uint8_t track, const std::string& suffix) {
        mGxf.AddMapTrackDescription(track, MapTrackDescriptionTagName, base + suffix);
        mGxf.AddMapTrackDescriptionVersion(track, MapTrackDescriptionTagVersion, 0);
        mGxf.AddMapTrackDescription(track, MapTrackDescriptionTagFrameRate, rateCode);
        mGxf.AddMapTrackDescription(track, MapTrackDescriptionTagLinePerFrame, lines);
        mGxf.AddMapTrackDescription(track, MapTrackDescriptionTagFieldsPerFrame, fields);
    };

    // The video track.
    const int pixel = mrClip.mPixel;
    int videoType = 0;
    switch (pixel) {
    case 170:
        if (lines != 1 && lines != 2) {
            TRACKS_ERROR("unsupported mrClip.mPixel");
            return false;
        }
        videoType = lines == 1 ? 11 : 12;
        break;
    case 169: videoType = 20; break;
    case 127: videoType = 25; break;
    case 128:
        if (lines != 1 && lines != 2) {
            TRACKS_ERROR("DVCPro50, unsupported gxf_lines");
            return false;
        }
        videoType = lines == 1 ? 15 : 16;
        break;
    case 129:
    case 133:
        if (lines != 1 && lines != 2) {
            TRACKS_ERROR("DV25/DVCPro25, unsupported gxf_lines");
            return false;
        }
        videoType = lines == 1 ? 13 : 14;
        break;
    default: TRACKS_ERROR("unsupported mrClip.mPixel"); return false;
    }
    if (!mGxf.AddMapTrack(mVideoTrackNumber, videoType)) {
        TRACKS_ERROR("OmekGxfLib::AddMapTrack() failed");
        return false;
    }
    describe(mVideoTrackNumber, pixel == 169 ? "H0" : "M0");
    // For these two pixel kinds the numbers must agree with the UMF side: 40000000 and 12000000
    // are also the sample sizes from GetUmfSampleSize, and Ppi and Bpiop recur in the words of
    // FillUmfMediaSpecifications.
    if (pixel == 169 || pixel == 170) {
        MpegAuxInfo info;
        info.Br = pixel == 169 ? 40000000 : 12000000;
        info.Ipg = 1;
        info.Ppi = pixel == 169 ? 5 : 6;
        info.Bpiop = pixel == 169 ? 2 : 1;
        info.Pix = 0;
        info.Cf = 1;
        info.Cg = 1;
        if (fields == 1)
            info.Sl = mrClip.mY == 1080 ? 42 : mrClip.mY == 720 ? 26 : 45;
        else
            info.Sl = mrClip.mY == 1080 ? 21 : mrClip.mY == 720 ? 26 : 23;
        // Integer division rounds the height down to a multiple of 16: 486 becomes 480 and 1080
        // becomes 1072.
        info.nl = mrClip.mY / 16 * 16;
        info.f1 = 1;
        info.cbpg = 0;
        info.ar = (lines == 1 || lines == 2) ? 0 : 1;
        mGxf.AddMapTrackDescription(mVideoTrackNumber, &info);
    } else {
        bool wide = pixel == 127;
        if (!wide && mrClip.mAspectX > 0 && mrClip.mAspectY > 0) {
            // The windows fit the shape of a pixel, not of the picture: 64/45 = 1.42 is wide at
            // 576 lines and 40/33 = 1.21 at 480 or 486, while 16/9 = 1.78 is wide at none of them.
            const double ratio = static_cast<double>(mrClip.mAspectX) / mrClip.mAspectY;
            if (mrClip.mY == 576)
                wide = ratio > 1.4 && ratio < 1.5;
            else if (mrClip.mY == 480 || mrClip.mY == 486)
                wide = ratio > 1.18 && ratio < 1.22;
        }
        std::uint8_t aux[8] = {};
        // Pixel 133 gives 0x01, or 0x11 when wide; 129 gives 0x10 and 128 gives 0x01 only when
        // wide; 127 leaves the byte 0 although it counts as wide.
        if (pixel == 133 || (pixel == 128 && wide))
            aux[0] |= 0x01;
        if ((pixel == 129 || pixel == 133) && wide)
            aux[0] |= 0x10;
        aux[3] = 0x40;
        // FillUmfMediaSpecifications reads both flags for the DV types and type 25, so they have
        // to be set before the UMF packet is filled.
        mGxf.mDv25 = pixel == 133;
        mGxf.mWideScreen = wide;
        mWideScreen = wide;
        mGxf.AddMapTrackDescription(mVideoTrackNumber, MapTrackDescriptionTagAuxiliaryInformation, aux);
    }

    // One audio track per channel.
    for (int i = 0; i < channels; ++i) {
        const int bits = mrClip.mAudio.mBits;
        // Checked inside the loop, so a clip without audio channels passes whatever its bit depth
        // says.
        if (bits != 24 && bits != 16) {
            TRACKS_ERROR("unsupported  mrClip.mAudio.mBits");
            return false;
        }
        const auto track = static_cast<std::uint8_t>(1 + i);
        mGxf.AddMapTrack(track, bits == 24 ? 9 : 10);
        // The eleventh channel (i = 10) becomes "AA", in step with the characters TrackCharacters
        // hands out.
        const char c = static_cast<char>(i < 10 ? '0' + i : 'A' + (i - 10));
        describe(track, std::string("A") + c);
    }

    if (anc) {
        const std::uint8_t zeros[8] = {};
        mGxf.AddMapTrack(mAncTrackNumber, 21);
        describe(mAncTrackNumber, "N0");
        mGxf.AddMapTrackDescription(mAncTrackNumber, MapTrackDescriptionTagAuxiliaryInformation, zeros);
    }

    const int timeCodeType = mrClip.mY == 576 ? 8 : (mrClip.mY == 480 || mrClip.mY == 486) ? 7 : 24;
    mGxf.AddMapTrack(mTimeCodeTrackNumber, timeCodeType);
    describe(mTimeCodeTrackNumber, "T0");
    // The start timecode in the track's auxiliary information: the striped
    // form carries no timecode packets, and readers that take the start of
    // a file from its map (ffmpeg's among them) find it there in both forms;
    // with packets, they still give every frame's timecode.
    if (mrClip.mTimeCode != -1 || OmekGxf::mWriteStripedTimeCode) {
        std::uint8_t aux[8] = {};
        if (!mGxf.ConvertTimecodeToAuxInfo(aux, 8, timeCode, static_cast<std::uint32_t>(mrClip.mUserBits), true)) {
            TRACKS_ERROR("mGxf.ConvertToTimecodeAuxInfo() failed");
            return false;
        }
        mGxf.AddMapTrackDescription(mTimeCodeTrackNumber, MapTrackDescriptionTagAuxiliaryInformation, aux);
    }
    return true;
}
