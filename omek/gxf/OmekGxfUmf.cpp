// The UMF packet (type 0xFD): preamble, payload description, material
// description, one track and one media description per track, written from
// the map model. Payload little-endian except the preamble's length.
#include "omek/gxf/OmekGxfLib.h"

#include "omek/gxf/GxfBytes.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"

#include <chrono>
#include <cstring>

using namespace gxfbytes;

namespace {

// Types 9 and 10 are the ones DescribeTracks gives to 24-bit and 16-bit audio; FillUmfPacket uses
// the test to count audio tracks for the material description.
bool IsAudioType(std::int32_t type)
{
    return type == 9 || type == 10;
}

// Track letter and UMF media type of a GXF media type; 0 when unsupported.
char TrackLetter(std::int32_t type, std::int32_t* umfType)
{
    // Each branch sets umfType, the default one included, so callers can read it whatever is
    // returned. Types 3, 4, 22, 23 and 26 get a letter here but have no entry in GetUmfSampleSize,
    // so a map holding one of them still cannot be written as a UMF packet.
    switch (type) {
    case 3:
    case 4:
        *umfType = UmfMediaTypeV;
        return 'V';
    case 11:
    case 12:
        *umfType = UmfMediaTypeM;
        return 'M';
    case 13:
    case 14:
        *umfType = UmfMediaTypeD;
        return 'D';
    case 15:
    case 16:
        *umfType = UmfMediaTypeE;
        return 'E';
    case 20:
        *umfType = UmfMediaTypeH;
        return 'H';
    case 22:
    case 23:
        *umfType = UmfMediaTypeL;
        return 'L';
    case 25:
        *umfType = UmfMediaTypeF;
        return 'F';
    case 26:
        *umfType = UmfMediaTypeI;
        return 'I';
    case 7:
    case 8:
    case 24:
        *umfType = UmfMediaTypeT;
        return 'T';
    case 9:
    case 10:
        *umfType = UmfMediaTypeA;
        return 'A';
    case 21:
        *umfType = UmfMediaTypeN;
        return 'N';
    default:
        *umfType = UmfMediaTypeUnknown;
        return 0;
    }
}

// The track characters of every track in id order: one counter for all
// video kinds, one for time code, audio and ancillary tracks each; audio
// counts '0' to '9', then 'A', 'B', ...
bool TrackCharacters(const GxfMap& map, std::map<std::uint8_t, char>* characters)
{
    // The counters run separately, so a character is unique only together with its letter. With
    // video 0, audio 1 and 2, ancillary 3 and timecode 4, the tracks become V0 (or another video
    // letter), A0, A1, N0 and T0. On an unsupported type the map is left partly filled and the
    // caller has to drop it.
    int video = 0, timecode = 0, audio = 0, anc = 0;
    for (const auto& track : map.mTrackDescriptions) {
        std::int32_t umf = 0;
        const char letter = TrackLetter(track.second.mMediaType, &umf);
        if (!letter) {
            GXF_ERROR("OmekGxfLib::FillUmfTrackDescription - unsupported MediaType");
            return false;
        }
        char c = 0;
        if (letter == 'T')
            c = static_cast<char>('0' + timecode++);
        else if (letter == 'A') {
            c = static_cast<char>(audio < 10 ? '0' + audio : 'A' + audio - 10);
            ++audio;
        } else if (letter == 'N')
            c = static_cast<char>('0' + anc++);
        else
            c = static_cast<char>('0' + video++);
        (*characters)[track.first] = c;
    }
    return true;
}

// The current time as a Windows FILETIME value: 100-nanosecond steps since 1601. The constant is
// the number of seconds from 1601 to 1970, so Unix time 0 gives 116444736000000000. The clock is
// cut to whole seconds first, so the result is a multiple of 10000000.
std::uint64_t FileTimeNow()
{
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

} // namespace

// Unpacks a timecode with two BCD digits per byte (hours on top, frames at the bottom) into binary
// bytes in the same order. 10:20:30 and 12 frames, 0x10203012, becomes 0x0A141E18, the frames
// being doubled to 24. The return value is the drop-frame state, which FillUmfMaterialDescription
// does not use: it goes by mTimecodeDropFrame.
bool OmekGxfLib::ConvertTimecodeToUmfTimecode(std::uint32_t* umfTimecode, std::uint32_t bcd)
{
    // The masks keep just the bits a tens digit needs, so flag bits stored above the digits do not
    // get into the numbers.
    const std::uint32_t frames = ((bcd >> 4) & 0x3) * 10 + (bcd & 0xF);
    const std::uint32_t seconds = ((bcd >> 12) & 0x7) * 10 + ((bcd >> 8) & 0xF);
    const std::uint32_t minutes = ((bcd >> 20) & 0x7) * 10 + ((bcd >> 16) & 0xF);
    const std::uint32_t hours = ((bcd >> 28) & 0x3) * 10 + ((bcd >> 24) & 0xF);
    std::uint32_t value = (frames * 2 & 0xFF) | seconds << 8 | minutes << 16 | hours << 24;
    const bool drop = OmekIo::IsDropFrameTc(static_cast<int>(bcd));
    // Adding works like setting a bit as long as the hours stay below 32, since they then end
    // below bit 29. Valid hours, up to 23, keep to that; larger ones would carry into the flags.
    if (drop)
        value += 0x20000000;
    if (bcd & 0x80)
        value += 0x40000000;
    *umfTimecode = value;
    return drop;
}

// Finds the rate for one media description from the track's kind and the codes of FrameRateCode
// and LinesCode. Audio is settled first and ignores both codes, ancillary tracks use only the rate
// code, and video and timecode tracks need a valid pair. On false, *rate is 0.
bool OmekGxfLib::GetUmfSamplingRate(std::int32_t* rate, std::int32_t umfMediaType, std::int32_t frameRateCode,
                                    std::int32_t linesCode)
{
    *rate = 0;
    if (umfMediaType == UmfMediaTypeUnknown) {
        GXF_ERROR("OmekGxfLib::GetUmfSamplingRate - umfMediaType == UmfMediaTypeUnknown");
        return false;
    }
    if (umfMediaType == UmfMediaTypeA) {
        *rate = 48000;
        return true;
    }
    // The fractional rates are grouped with their whole neighbours, so 2 counts as 60 and 8 as 24.
    // Codes 5 and 6 join the 60 and 50 groups because the line code then decides the result: code
    // 5 gives 60 at line code 1 and 30 at line code 4.
    const bool rate60 = frameRateCode == 1 || frameRateCode == 2 || frameRateCode == 5;
    const bool rate50 = frameRateCode == 3 || frameRateCode == 6;
    const bool rate24 = frameRateCode == 7 || frameRateCode == 8;
    if (umfMediaType == UmfMediaTypeN) {
        if (rate60)
            *rate = 392822;
        else if (rate50 || rate24)
            *rate = 327680;
        else {
            GXF_ERROR("OmekGxfLib::GetUmfSamplingRate - unsupported sampling rate/video lines combination");
            return false;
        }
        return true;
    }
    if (rate60) {
        if (linesCode == 1 || linesCode == 6)
            *rate = 60;
        else if (linesCode == 4)
            *rate = 30;
    } else if (rate50) {
        if (linesCode == 2 || linesCode == 6)
            *rate = 50;
        else if (linesCode == 4)
            *rate = 25;
    } else if (rate24) {
        if (linesCode == 4)
            *rate = 24;
    } else {
        GXF_ERROR("OmekGxfLib::GetUmfSamplingRate - unsupported sampling rate");
        return false;
    }
    // A known rate with an unlisted raster falls through with 0, for example 24 frames at 720
    // lines (codes 7 and 6) or 50 at 480 lines (codes 3 and 1).
    if (*rate == 0) {
        GXF_ERROR("OmekGxfLib::GetUmfSamplingRate - unsupported sampling rate/video lines combination");
        return false;
    }
    return true;
}

// The meaning of the number depends on the type: bits per sample for audio, but bits per second
// for compressed video, where 20 gives the 40000000 that DescribeTracks also puts in the track's
// MPEG information. Types without a case return false with a size of 0.
bool OmekGxfLib::GetUmfSampleSize(std::int32_t* sampleSize, std::int32_t mediaType)
{
    *sampleSize = 0;
    switch (mediaType) {
    case 7:
    case 8:
    case 24:
        *sampleSize = 64;
        return true;
    case 9:
        *sampleSize = 24;
        return true;
    case 10:
        *sampleSize = 16;
        return true;
    case 11:
    case 12:
        *sampleSize = 12000000;
        return true;
    case 13:
    case 14:
        *sampleSize = 25000000;
        return true;
    case 15:
    case 16:
        *sampleSize = 50000000;
        return true;
    case 20:
        *sampleSize = 40000000;
        return true;
    case 25:
        *sampleSize = 100000000;
        return true;
    // The size of ancillary data depends on the raster of the video track, not on the ancillary
    // track's own entry. The look-ups use find and leave the map as it is; if the track or its
    // line tag is missing, lines stays 0 and the result is 14.
    case 21: {
        std::int32_t lines = 0;
        const auto video = mMap.mTrackDescriptions.find(mVideoTrackId);
        if (video != mMap.mTrackDescriptions.end()) {
            const auto item = video->second.mDescriptions.find(MapTrackDescriptionTagLinePerFrame);
            if (item != video->second.mDescriptions.end())
                lines = item->second.mValue;
        }
        *sampleSize = lines == 4 || lines == 6 ? 10 : 14;
        return true;
    }
    default:
        GXF_ERROR("OmekGxfLib::GetUmfSampleSize - unsupported MediaType");
        return false;
    }
}

// Writes the 32 bytes that end a media description and moves *position past them. It is given no
// buffer size, so the caller must have made sure of the room; FillUmfMediaDescription does so with
// its check for 160 bytes per track. On an unsupported type *position does not move.
bool OmekGxfLib::FillUmfMediaSpecifications(std::uint8_t* pBuffer, int* position, std::int32_t mediaType)
{
    std::uint8_t* p = pBuffer + *position;
    std::memset(p, 0, 32);
    switch (mediaType) {
    case 7:
    case 8:
    case 24:
        // The value is inverted: 1 stands for non-drop, 0 for drop-frame.
        PutLe32(p, mTimecodeDropFrame ? 0 : 1);
        break;
    case 9:
    case 10: {
        const std::uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
        std::memcpy(p, one, 8);
        std::memcpy(p + 8, one, 8);
        break;
    }
    case 11:
    case 12:
    case 20: {
        const bool hd = mediaType == 20;
        // The fifth and sixth words repeat Ppi and Bpiop from DescribeTracks, 5 and 2 for type 20,
        // 6 and 1 for types 11 and 12. A change on one side needs the same change on the other.
        const std::uint32_t words[8] = {1, 1, 3, 1, hd ? 5u : 6u, hd ? 2u : 1u, hd ? 0x82u : 0x42u, 0};
        for (int i = 0; i < 8; ++i)
            PutLe32(p + 4 * i, words[i]);
        break;
    }
    case 13:
    case 14:
    case 15:
    case 16:
    case 25:
        // Wide DV25 gives 0x80 + 0x20 = 0xA0, and a clip that is neither wide nor DV25 gives 0x40.
        // The flags belong to the whole clip and come from DescribeTracks.
        PutLe32(p, (mWideScreen ? 0x80u : 0x40u) + (mDv25 ? 0x20u : 0u));
        break;
    // Ancillary tracks have no values of their own here; the 32 bytes stay zero but still count in
    // *position.
    case 21:
        break;
    default:
        GXF_ERROR("OmekGxfLib::FillUmfMediaSpecifications - unsupported media type");
        return false;
    }
    *position += 32;
    return true;
}

// Like the other section writers, it clears *written first and sets it only on success, so
// FillUmfPacket can check both the result and the byte count. The five bytes are a type byte and
// the payload length.
bool OmekGxfLib::FillUmfPreamble(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket, int* written)
{
    *written = 0;
    if (!pUmfPacket || !pBuffer) {
        GXF_ERROR("OmekGxfLib::FillUmfPreamble - !pUmfPacket|| !pBuffer");
        return false;
    }
    const int offset = pUmfPacket->mPreambleOffset;
    if (allocated - offset < pUmfPacket->mPreambleSize) {
        GXF_ERROR("OmekGxfLib::FillUmfPreamble - allocated - offset < pUmfPacket->mPreambleSize");
        return false;
    }
    pBuffer[offset] = 3;
    // The length counts from the payload description on and leaves out the 16 header bytes and
    // these 5.
    PutBe32(pBuffer + offset + 1, static_cast<std::uint32_t>(pUmfPacket->mUmfLength));
    *written = 5;
    return true;
}

bool OmekGxfLib::FillUmfPayloadDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket,
                                           int* written)
{
    *written = 0;
    if (!pUmfPacket || !pBuffer) {
        GXF_ERROR("OmekGxfLib::FillUmfPayloadDescription - !pUmfPacket || !pBuffer");
        return false;
    }
    // The payload starts after the 16-byte packet header and the 5-byte preamble. The offsets
    // stored in the UmfPacket are relative to this point, which is why the track and media writers
    // add 21 to theirs.
    const int offset = 21;
    if (allocated - offset < pUmfPacket->mPayloadSize) {
        GXF_ERROR("OmekGxfLib::FillUmfPayloadDescription - allocated - offset < pUmfPacket->mPayloadSize");
        return false;
    }
    const UmfPacket& u = *pUmfPacket;
    // The track count appears twice, once for the track descriptions and once for the media
    // descriptions, because each track has exactly one of both. The order of the words is the file
    // layout; twelve of four bytes make the 48 reported below.
    const std::int32_t words[12] = {u.mUmfLength,
                                    u.mVersion,
                                    u.mNumberOfTracks,
                                    u.mTrackDescriptionOffset,
                                    u.mTrackDescriptionSize,
                                    u.mNumberOfTracks,
                                    u.mMediaDescriptionOffset,
                                    u.mMediaDescriptionSize,
                                    u.mUserDataOffset,
                                    u.mUserDataSize,
                                    0,
                                    0};
    for (int i = 0; i < 12; ++i)
        PutLe32(pBuffer + offset + 4 * i, static_cast<std::uint32_t>(words[i]));
    *written = 48;
    return true;
}

// Walks the tracks to gather one flag word for the whole material, then writes a fixed 56-byte
// block. It fails on a video track whose rate code has no case below, which includes a track with
// no frame rate tag, as its code stays 0.
bool OmekGxfLib::FillUmfMaterialDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket,
                                            int* written)
{
    *written = 0;
    if (!pUmfPacket || !pBuffer) {
        GXF_ERROR("OmekGxfLib::FillUmfMaterialDescription - !pUmfPacket || !pBuffer");
        return false;
    }
    // Straight after the payload description: 21 + 48.
    const int offset = 69;
    if (allocated - offset < pUmfPacket->mMaterialDescriptionSize) {
        GXF_ERROR("OmekGxfLib::FillUmfMaterialDescription - allocated - offset < "
                  "pUmfPacket->mMaterialDescriptionSize");
        return false;
    }
    // Each track adds its bits to this start value. A final packet with one type 14 video track at
    // rate code 6, 16-bit audio and non-drop timecode ends as 0x240B1200: 0x20000000 for final,
    // 0x04000000 for the audio, 0x1000 for the video type and 0x200 for the rate.
    std::uint32_t flags = 0x000B0000;
    if (pUmfPacket->mFinal)
        flags += 0x20000000;
    for (const auto& it : mMap.mTrackDescriptions) {
        const MapTrack& track = it.second;
        const std::int32_t type = track.mMediaType;
        if (IsVideoMediaType(type)) {
            std::int32_t code = 0;
            const auto rate = track.mDescriptions.find(MapTrackDescriptionTagFrameRate);
            if (rate != track.mDescriptions.end())
                code = rate->second.mValue;
            switch (code) {
            case 2:
                flags |= 0x80;
                break;
            case 3:
                flags |= 0x40;
                break;
            case 4:
            case 5:
                flags |= 0x400;
                break;
            case 6:
                flags |= 0x200;
                break;
            case 7:
            case 8:
                flags |= 0x100;
                break;
            default:
                GXF_ERROR("OmekGxfLib::FillUmfMaterialDescription - Unsupported video frame rate!");
                return false;
            }
        }
        // Bits are set with OR, so several tracks of one kind, such as eight audio channels, set
        // their bit just once. Ancillary tracks take the default branch and leave no mark.
        switch (type) {
        case 3:
        case 4:
            flags |= 0x4000;
            break;
        case 7:
        case 8:
        case 24:
            if (mTimecodeDropFrame)
                flags |= 0x400000;
            break;
        case 9:
            flags |= 0x08000000;
            break;
        case 10:
            flags |= 0x04000000;
            break;
        case 11:
        case 12:
            flags |= 0x8000;
            break;
        case 13:
        case 14:
            flags |= 0x1000;
            break;
        case 15:
        case 16:
            flags |= 0x2000;
            break;
        case 20:
            flags |= 0x800;
            break;
        case 25:
            flags |= 0x01000000;
            break;
        case 26:
            flags |= 0x02000000;
            break;
        case 22:
        case 23:
            GXF_ERROR("OmekGxfLib::FillUmfMaterialDescription - Not standardized in SMPTE RDD14-2010 Table 17");
            return false;
        default:
            break;
        }
    }
    std::uint8_t* p = pBuffer + offset;
    // Bytes 44 to 47 and 52 to 53 are not written below and rely on this clearing.
    std::memset(p, 0, 56);
    const std::uint32_t fields = static_cast<std::uint32_t>(pUmfPacket->mFieldCount);
    std::uint32_t markIn = 0, markOut = 0;
    ConvertTimecodeToUmfTimecode(&markIn, mTimecodeMarkIn);
    ConvertTimecodeToUmfTimecode(&markOut, mTimecodeMarkOut);
    // Read once, so the two time stamps in the block are identical.
    const std::uint64_t now = FileTimeNow();
    PutLe32(p + 0, flags);
    PutLe32(p + 4, fields);
    PutLe32(p + 8, fields);
    PutLe32(p + 12, 0);
    PutLe32(p + 16, fields);
    PutLe32(p + 20, markIn);
    PutLe32(p + 24, markOut);
    // A time stamp goes out as two little-endian words with the high one first. Writing it as a
    // single little-endian 64-bit number would swap the halves.
    PutLe32(p + 28, static_cast<std::uint32_t>(now >> 32));
    PutLe32(p + 32, static_cast<std::uint32_t>(now));
    PutLe32(p + 36, static_cast<std::uint32_t>(now >> 32));
    PutLe32(p + 40, static_cast<std::uint32_t>(now));
    PutLe16(p + 48, static_cast<std::uint32_t>(pUmfPacket->mNumberOfAudioTracks));
    PutLe16(p + 50, 1);
    PutLe16(p + 54, 1);
    *written = 56;
    return true;
}

// Writes four bytes per track: its character, its letter and the number 1. The tracks go out in id
// order, the same order FillUmfMediaDescription uses, and both take the characters from
// TrackCharacters, so the entries of the two sections match one to one.
bool OmekGxfLib::FillUmfTrackDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket,
                                         int* written)
{
    *written = 0;
    if (!pUmfPacket || !pBuffer) {
        GXF_ERROR("OmekGxfLib::FillUmfTrackDescription - !pUmfPacket || !pBuffer");
        return false;
    }
    const int offset = 21 + pUmfPacket->mTrackDescriptionOffset;
    if (allocated - offset < pUmfPacket->mTrackDescriptionSize) {
        GXF_ERROR("OmekGxfLib::FillUmfTrackDescription - allocated - offset < pUmfPacket->mTrackDescriptionSize");
        return false;
    }
    // Worked out for the whole map before the first byte is written, so an unsupported type leaves
    // this section untouched.
    std::map<std::uint8_t, char> characters;
    if (!TrackCharacters(mMap, &characters))
        return false;
    int wr = offset;
    for (const auto& it : mMap.mTrackDescriptions) {
        std::int32_t umf = 0;
        pBuffer[wr] = static_cast<std::uint8_t>(characters[it.first]);
        pBuffer[wr + 1] = static_cast<std::uint8_t>(TrackLetter(it.second.mMediaType, &umf));
        PutLe16(pBuffer + wr + 2, 1);
        wr += 4;
    }
    *written = wr - offset;
    return true;
}

// Writes a 160-byte record per track: identity and field counts, the name at 24, type, rate and
// sample size from 112, and the media specifications at 128. It stops at the first track whose
// rate, size or specifications cannot be found, and *written then stays 0 although earlier records
// are already in the buffer.
bool OmekGxfLib::FillUmfMediaDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket,
                                         int* written)
{
    *written = 0;
    if (!pUmfPacket || !pBuffer) {
        GXF_ERROR("OmekGxfLib::FillUmfMediaDescription - !pUmfPacket || !pBuffer");
        return false;
    }
    const int ptr = 21 + pUmfPacket->mMediaDescriptionOffset;
    if (allocated - ptr < pUmfPacket->mMediaDescriptionSize) {
        GXF_ERROR("OmekGxfLib::FillUmfMediaDescription - allocated - ptr < pUmfPacket->mMediaDescriptionSize");
        return false;
    }
    std::map<std::uint8_t, char> characters;
    if (!TrackCharacters(mMap, &characters))
        return false;
    const std::uint32_t fields = static_cast<std::uint32_t>(pUmfPacket->mFieldCount);
    int wr = ptr;
    int sequence = 1;
    for (auto& it : mMap.mTrackDescriptions) {
        // Not const, because the index operator used below inserts an empty item into the track
        // when a tag is missing. Writing the packet can therefore add entries to the map.
        MapTrack& track = it.second;
        std::uint8_t* p = pBuffer + wr;
        std::memset(p, 0, 160);
        std::int32_t umfType = 0;
        const char letter = TrackLetter(track.mMediaType, &umfType);
        PutLe16(p, 160);
        p[2] = static_cast<std::uint8_t>(characters[it.first]);
        p[3] = static_cast<std::uint8_t>(letter);
        // The sequence number starts at 1 and follows the order of the records, not the track ids,
        // which start at 0 for the video track.
        PutLe16(p + 4, static_cast<std::uint32_t>(sequence++));
        PutLe32(p + 8, fields);
        PutLe32(p + 20, fields);
        // Index-operator look-ups: a missing tag reads as an empty item.
        const std::string& name = track.mDescriptions[MapTrackDescriptionTagName].mText;
        // The name field runs from 24 to 111. A shorter name is padded by the zeros from the
        // memset, a name of 88 bytes or more fills the field with no terminator. The names from
        // DescribeTracks have 50 characters.
        std::memcpy(p + 24, name.data(), std::min<std::size_t>(name.size(), 88));
        PutLe32(p + 112, static_cast<std::uint32_t>(umfType));
        std::int32_t rate = 0;
        // An absent rate or line tag reads as an empty item, which matters only for tracks other
        // than audio, since audio returns 48000 before the codes are looked at.
        if (!GetUmfSamplingRate(&rate, umfType, track.mDescriptions[MapTrackDescriptionTagFrameRate].mValue,
                                track.mDescriptions[MapTrackDescriptionTagLinePerFrame].mValue) ||
            rate == 0) {
            GXF_ERROR("OmekGxfLib::FillUmfMediaDescription - GetUmfSamplingRate() failed");
            return false;
        }
        PutLe32(p + 116, static_cast<std::uint32_t>(rate));
        std::int32_t sampleSize = 0;
        if (!GetUmfSampleSize(&sampleSize, track.mMediaType)) {
            GXF_ERROR("OmekGxfLib::FillUmfMediaDescription - GetUmfSampleSize() failed");
            return false;
        }
        PutLe32(p + 120, static_cast<std::uint32_t>(sampleSize));
        // A copy is passed because the call advances it; wr itself moves by the full record, 128 +
        // 32 bytes.
        int position = wr + 128;
        if (!FillUmfMediaSpecifications(pBuffer, &position, track.mMediaType)) {
            GXF_ERROR("OmekGxfLib::FillUmfMediaDescription - FillUmfMediaSpecifications() failed");
            return false;
        }
        wr += 160;
    }
    *written = wr - ptr;
    return true;
}

// Lays out the packet from the number of tracks, asks for a buffer of exactly that size and lets
// each section writer fill its place. Every section has a fixed position, so the writers do not
// depend on each other's output, only on the sizes set in u beforehand. *filled is set at the very
// end and stays 0 on failure, while the buffer may then hold a partial packet.
bool OmekGxfLib::FillUmfPacket(QemCore::Blob& buffer, int* filled, std::int32_t fieldCount, bool final)
{
    *filled = 0;
    UmfPacket u;
    u.mNumberOfTracks = static_cast<std::int32_t>(mMap.mTrackDescriptions.size());
    for (const auto& it : mMap.mTrackDescriptions)
        if (IsAudioType(it.second.mMediaType))
            ++u.mNumberOfAudioTracks;
    // The sizes all follow from n: 104 is the payload description (48) plus the material
    // description (56), and 164 is a track entry (4) plus a media record (160). With n = 4 the
    // track entries take 16 bytes, the media records start at payload offset 120 and take 640, and
    // the payload length is 760.
    const int n = u.mNumberOfTracks;
    u.mTrackDescriptionSize = 4 * n;
    u.mUmfLength = 104 + 164 * n;
    u.mMediaDescriptionSize = 160 * n;
    u.mMediaDescriptionOffset = 104 + 4 * n;
    u.mUserDataOffset = 104 + 164 * n;
    u.mFieldCount = fieldCount;
    u.mFinal = final;
    // The payload length plus the 21 bytes of header and preamble, 781 for four tracks.
    const int size = 125 + 164 * n;
    if (!buffer.Request(size)) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - !buffer.Request( calculated_size )");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    // Several writers skip reserved bytes, so the buffer must not keep content from an earlier
    // use.
    std::memset(p, 0, static_cast<std::size_t>(size));
    int written = 0;
    // The byte count is compared as well as the result, so a writer whose layout no longer fits
    // the sizes computed above fails here and does not leave a gap. With no tracks the expected
    // counts for the track and media sections are 0, and the packet still goes through.
    if (!FillUmfMaterialDescription(p, size, &u, &written) || written != 56) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - FillUmfMaterialDescription() failed");
        return false;
    }
    if (!FillUmfTrackDescription(p, size, &u, &written) || written != 4 * n) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - FillUmfTrackDescription() failed");
        return false;
    }
    if (!FillUmfMediaDescription(p, size, &u, &written) || written != 160 * n) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - FillUmfMediaDescription() failed");
        return false;
    }
    if (!FillUmfPayloadDescription(p, size, &u, &written) || written != 48) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - FillUmfPayloadDescription() failed");
        return false;
    }
    if (!FillUmfPreamble(p, size, &u, &written) || written != 5) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - FillUmfPreamble() failed");
        return false;
    }
    PacketHeader header;
    header.mType = GxfPacketTypeUmf;
    // The same total as size, added up section by section: 16 + 5 + 48 + 56 + 16 + 640 = 781 for
    // four tracks. If a section changes, this sum, size and the offsets in u must change together.
    header.mLength = static_cast<std::uint32_t>(16 + 5 + 48 + 56 + 4 * n + 160 * n);
    int headerFilled = 0;
    if (!FillPacketHeader(p, size, &header, &headerFilled)) {
        GXF_ERROR("OmekGxfLib::FillUmfPacket - FillPacketHeader() failed");
        return false;
    }
    *filled = static_cast<int>(header.mLength);
    return true;
}
