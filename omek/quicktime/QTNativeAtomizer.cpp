// The atom builder of the native writer.
#include "omek/quicktime/QTNativeAtomizer.h"

#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "qemcore/EditUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace QemQuickTime {
namespace Native {

namespace {

constexpr std::uint32_t MacEpochOffset = 2082844800u;  // seconds from 1904 to 1970

void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

void P16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void P32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
void P64(std::uint8_t* p, std::uint64_t v)
{
    P32(p, std::uint32_t(v >> 32));
    P32(p + 4, std::uint32_t(v));
}
void Header(std::uint8_t* p, std::uint32_t size, std::uint32_t type)
{
    P32(p, size);
    P32(p + 4, type);
}
void Unity(std::uint8_t* p)
{
    static const std::uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        P32(p + 4 * i, m[i]);
}
std::int32_t RoundHalfUp(double v) { return std::int32_t(std::floor(v + 0.5)); }

std::string TypeText(std::uint32_t type)
{
    char text[5] = {};
    for (int i = 0; i < 4; ++i) {
        const char c = char(type >> (24 - 8 * i));
        text[i] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

bool IsImageCodec(std::uint32_t c)
{
    static const char* const codes[] = {
        "2vuy", "v210", "RGBA", "rle ", "AVdn", "AVdv", "AVmp", "ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q",
        "ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q", "apch", "apcn", "apco", "apcs", "ap4h", "ap4x", "dv5n",
        "dv5p", "dvc ", "dvcp", "dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq", "dvpp", "hdv1", "hdv2", "hdv3",
        "hdv4", "hdv5", "hdv6", "hdv7", "hdv8", "hdv9", "hdva", "mx3n", "mx3p", "mx4n", "mx4p", "mx5n", "mx5p",
        "xd54", "xd55", "xd59", "xd5a", "xd5b", "xd5c", "xd5d", "xd5e", "xd5f", "xdv1", "xdv2", "xdv3", "xdv4",
        "xdv5", "xdv6", "xdv7", "xdv8", "xdv9", "xdva", "xdvb", "xdvc", "xdvd", "xdve", "xdvf"};
    if (c == 0x20)
        return true;
    for (const char* code : codes) {
        const std::uint32_t v = (std::uint32_t(std::uint8_t(code[0])) << 24) |
                                (std::uint32_t(std::uint8_t(code[1])) << 16) |
                                (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint8_t(code[3]);
        if (v == c)
            return true;
    }
    return false;
}

const char* HandlerName(std::uint32_t subtype)
{
    if (subtype == FourCC("vide"))
        return "Apple Video Media Handler";
    if (subtype == FourCC("soun"))
        return "Apple Sound Media Handler";
    if (subtype == FourCC("tmcd"))
        return "Apple Time Code Media Handler";
    if (subtype == FourCC("clcp"))
        return "Apple Closed Caption Media Handler";
    if (subtype == FourCC("alis"))
        return "Apple Alias Data Handler";
    return "";
}

std::uint32_t KindOf(std::uint32_t mediaType)
{
    if (mediaType == MajorTypeVideo)
        return TrackKindVideo;
    if (mediaType == MajorTypeSound)
        return TrackKindSound;
    if (mediaType == MajorTypeTimeCode)
        return TrackKindTimeCode;
    if (mediaType == MajorTypeClosedCaption)
        return TrackKindClosedCaption;
    return 0;
}

}  // namespace

Atomizer::Atomizer(const AtomizerState& state, const std::string& path, std::int32_t reservedFrames,
                   std::int32_t durationFrames)
    : mState(state), mFileData(state.mpFileData), mReservedFrames(reservedFrames), mDurationFrames(durationFrames)
{
    for (WriterInput& input : mState.mInputs)
        input.mPath = path;
}

ReturnCode Atomizer::FindInput(std::int32_t id, WriterInput** ppInput)
{
    if (!ppInput) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::FindInput - !ppOut", __LINE__);
        return ReturnCodeNullBuffer;
    }
    *ppInput = nullptr;
    for (WriterInput& input : mState.mInputs) {
        if (input.mId == id) {
            *ppInput = &input;
            return ReturnCodeOk;
        }
    }
    return ReturnCodeNotFound;
}

ReturnCode Atomizer::FindInput(std::int32_t id, WriterInput** ppInput, const char* failure)
{
    const ReturnCode rc = FindInput(id, ppInput);
    if (rc != ReturnCodeOk)
        Trace(failure, rc);
    return rc;
}

std::uint32_t Atomizer::Now() const
{
    // Plain UTC seconds since 1904 (the movie's time stamps are UTC).
    return std::uint32_t(std::uint64_t(std::time(nullptr)) + MacEpochOffset);
}

// --- rates and counts -----------------------------------------------------

std::int32_t Atomizer::GetEffectiveMovieTimeScale()
{
    const std::int32_t video = mState.mVideoIds[0];
    if (video <= 0)
        return 600;
    WriterInput* input = nullptr;
    if (FindInput(video, &input) != ReturnCodeOk || !input) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetEffectiveMovieTimeScale - FindInput( video) failed",
              __LINE__);
        return 600;
    }
    return std::int32_t(input->mTimeScale);
}

double Atomizer::GetSampleRate(const WriterInput& input) const
{
    if (input.mMediaSampleDuration == 0)
        return 1.0;
    const double rate = double(input.mTimeScale) / double(input.mMediaSampleDuration);
    return rate < 1.0 ? 1.0 : rate;
}

double Atomizer::GetVideoRate()
{
    WriterInput* video = nullptr;
    if (mState.mVideoIds[0] > 0 && FindInput(mState.mVideoIds[0], &video) == ReturnCodeOk && video)
        return GetSampleRate(*video);
    return 1.0;
}

double Atomizer::GetChunkSampleRate(const WriterInput& input) const
{
    double rate = (input.mMediaType == MajorTypeSound && input.mAssociatedTrackId != 0) ? input.mAudioSamplesPerChunk
                                                                                        : input.mMediaSamplesPerChunk;
    return rate < 1.0 ? 1.0 : rate;
}

std::int32_t Atomizer::GetTrackVirtualChunkCount(const WriterInput& input, bool fromParsedFile)
{
    if (fromParsedFile) {
        const std::int32_t longest = mState.mLongestTrackId;
        const std::int32_t index =
            (longest >= 1 && longest <= QEM_QUICKTIME_TRACK_LIMIT) ? mState.mHighestChunkIndex[longest] : 0;
        return index > 0 ? index + 1 : 0;
    }
    return input.mMediaSampleWritten > 0 ? mState.mHighestChunkIndex[input.mId] + 1 : 0;
}

std::int32_t Atomizer::GetTrackVirtualChunkCount(std::int32_t trackId, bool fromParsedFile)
{
    WriterInput* input = nullptr;
    if (FindInput(trackId, &input) != ReturnCodeOk || !input) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetTrackVirtualChunkCount - FidnInput() failed",
              __LINE__);
        return 0;
    }
    return GetTrackVirtualChunkCount(*input, fromParsedFile);
}

std::int32_t Atomizer::GetTrackVirtualSampleCount(const WriterInput& input, bool fromParsedFile)
{
    const std::int32_t chunks = GetTrackVirtualChunkCount(input, fromParsedFile);
    if (chunks <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetTrackVirtualSampleCount - virtual_chunk_count <= 0",
              __LINE__);
        return 0;
    }
    const std::uint32_t t = input.mMediaType;
    if (t == MajorTypeVideo || t == MajorTypeTimeCode || t == MajorTypeClosedCaption)
        return input.mFixedChunking ? chunks * input.mMediaSamplesPerChunk : input.mMediaSampleWritten;
    if (t == MajorTypeSound) {
        if (input.mMediaSamplesPerChunk != -1)
            return chunks * input.mMediaSamplesPerChunk;
        if (input.mFixedChunking)
            return RoundHalfUp(chunks * input.mAudioSamplesPerChunk);
        return input.mMediaSampleWritten;
    }
    return 0;
}

std::int32_t Atomizer::GetTrackSampleCount(const WriterInput& input, bool fromParsedFile)
{
    if (mReservedFrames > 0)
        return RoundHalfUp(GetSampleRate(input) * mReservedFrames / GetVideoRate());
    return GetTrackVirtualSampleCount(input, fromParsedFile);
}

std::int32_t Atomizer::GetTrackReservedChunkCount(const WriterInput& input, bool fromParsedFile)
{
    if (mReservedFrames <= 0)
        return GetTrackVirtualChunkCount(input, fromParsedFile);
    const WriterInput* use = &input;
    WriterInput* longest = nullptr;
    if (FindInput(mState.mLongestTrackId, &longest) == ReturnCodeOk && longest)
        use = longest;
    else
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetTrackReservedChunkCount - FindInput() failed",
              __LINE__);
    const double perChunk = GetChunkSampleRate(*use);
    return std::int32_t(std::ceil(GetTrackSampleCount(*use, fromParsedFile) / perChunk));
}

std::int32_t Atomizer::GetTrackDuration(const WriterInput& input)
{
    const double scale = GetEffectiveMovieTimeScale();
    if (mDurationFrames > 0)
        return RoundHalfUp(mDurationFrames / GetVideoRate() * scale);
    return RoundHalfUp(GetTrackVirtualSampleCount(input, Parsed()) / GetSampleRate(input) * scale);
}

std::int32_t Atomizer::GetTrackMediaDuration(const WriterInput& input)
{
    if (mDurationFrames > 0)
        return RoundHalfUp(mDurationFrames / GetVideoRate() * input.mTimeScale);
    return GetTrackVirtualSampleCount(input, Parsed()) * std::int32_t(input.mMediaSampleDuration);
}

std::int32_t Atomizer::GetTrackExpectedMetadataSize(std::int32_t trackId)
{
    WriterInput* input = nullptr;
    if (FindInput(trackId, &input) != ReturnCodeOk || !input) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetTrackExpectedMetadataSize - FindInput() failed",
              __LINE__);
        return -1;
    }
    if (input->mSampleTableBytesPerChunk <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetTrackExpectedMetadataSize - "
                             "p_input->mSampleTableBytesPerChunk <= 0",
              __LINE__);
        return -1;
    }
    const std::int32_t chunks = GetTrackReservedChunkCount(*input, Parsed());
    if (chunks <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::GetTrackExpectedMetadataSize - reserved_chunk_count "
                             "<= 0",
              __LINE__);
        return -1;
    }
    return chunks * input->mSampleTableBytesPerChunk;
}

// --- the dispatcher -------------------------------------------------------

ReturnCode Atomizer::CreateAtom(std::uint8_t* buffer, std::int32_t offset, std::uint32_t type, std::uint32_t kind,
                                std::int32_t* size, const std::vector<std::int64_t>& params)
{
    if (size)
        *size = 0;
    if (!buffer || offset < 0 || !size) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAtom - !pBuffer || inOffset < 0 || "
                             "parameterCount < 0",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::uint8_t* b = buffer + offset;
    std::int32_t expected = 1;
    if (type == FourCC("mvhd") || type == FourCC("mSDO") || type == FourCC("wide") || type == FourCC("mdat"))
        expected = 0;
    else if (type == FourCC("tmcd"))
        expected = 2;
    else if (type == FourCC("udta"))
        expected = 3;
    else if (type == FourCC("hdlr"))
        expected = 4;
    const bool known =
        expected != 1 || IsImageCodec(type) || type == 0 ||
        [&] {
            static const char* const others[] = {"skip", "free", "tPCS", "tBDL", "name", "vmhd", "smhd", "gmhd",
                                                 "gmin", "tcmi", "dinf", "dref", "alis", "stsd", "colr", "fiel",
                                                 "pasp", "clap", "Rnge", "ACLR", "APRG", "ARES", "wave", "frma",
                                                 "enda", "chan", "twos", "sowt", "in24", "in32", "c608", "c708"};
            for (const char* o : others) {
                const std::uint32_t v = (std::uint32_t(std::uint8_t(o[0])) << 24) |
                                        (std::uint32_t(std::uint8_t(o[1])) << 16) |
                                        (std::uint32_t(std::uint8_t(o[2])) << 8) | std::uint8_t(o[3]);
                if (v == type)
                    return true;
            }
            return false;
        }();
    if (!known)
        return 7;  // an unknown type: no log line
    if (std::int32_t(params.size()) < expected) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QT_SOURCE "Atomizer::CreateAtom - wrong variable parameter count while creating "
                                          "'%s' - is: %d, expected: %d",
                           TypeText(type).c_str(), int(params.size()), expected);
        return ReturnCodeInvalidParameter;
    }
    const std::int32_t id = params.empty() ? 0 : std::int32_t(params[0]);
    ReturnCode rc = ReturnCodeOk;
    const char* name = nullptr;
    WriterInput* input = nullptr;
    auto needInput = [&](const char* text) -> bool {
        rc = FindInput(id, &input, text);
        return rc == ReturnCodeOk;
    };
    switch (type) {
    case FourCC("wide"):
        rc = CreateWideAtom(b, size);
        name = "Atomizer::CreateAtom - CreateWideAtom() failed";
        break;
    case FourCC("mdat"):
        rc = CreateMdatAtom(b, size);
        name = "Atomizer::CreateAtom - CreateMdatAtom() failed";
        break;
    case FourCC("mvhd"):
        rc = CreateMvhdAtom(b, size, offset);
        name = "Atomizer::CreateAtom - CreateMvhdAtom() failed";
        break;
    case FourCC("skip"):
    case FourCC("free"):
        rc = CreateSkipAtom(b, size, params[0]);
        name = "Atomizer::CreateAtom - CreateSkipAtom() failed";
        break;
    case FourCC("udta"): {
        const std::uint32_t parent = std::uint32_t(params[0]);
        const bool trak = parent == FourCC("trak");
        if (trak && params.size() < 4) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_QT_SOURCE "Atomizer::CreateAtom - wrong variable parameter count while creating "
                                              "'%s' - is: %d, expected: %d",
                               "udta", int(params.size()), 4);
            return ReturnCodeInvalidParameter;
        }
        const std::size_t k = trak ? 2 : 1;
        rc = CreateUdtaAtom(b, size, parent, trak ? std::int32_t(params[1]) : 0,
                            reinterpret_cast<const std::uint32_t*>(params[k]), std::int32_t(params[k + 1]));
        name = "Atomizer::CreateAtom - CreateUdtaAtom() failed";
        break;
    }
    case FourCC("mSDO"):
        Header(b, 16, FourCC("mSDO"));
        P64(b + 8, std::uint64_t(std::uint32_t(mFileData->mSampleDataOffset)));
        *size = 16;
        break;
    case FourCC("tPCS"): {
        const std::int32_t longest = mState.mLongestTrackId;
        Header(b, 16, FourCC("tPCS"));
        P64(b + 8, (longest >= 1 && longest <= QEM_QUICKTIME_TRACK_LIMIT)
                       ? std::uint64_t(std::uint32_t(mFileData->mPhysicalChunkCount[longest]))
                       : 0);
        *size = 16;
        break;
    }
    case FourCC("tBDL"):
        Header(b, 16, FourCC("tBDL"));
        P64(b + 8, (id >= 1 && id <= QEM_QUICKTIME_TRACK_LIMIT) ? std::uint64_t(mFileData->mBlackDataOffset[id]) : 0);
        *size = 16;
        break;
    case FourCC("name"): {
        if (!needInput(OMEK_QT_SOURCE "Atomizer::CreateNameAtom - FindInput() failed"))
            return rc;
        const std::size_t n = strnlen(input->mTrackName, sizeof input->mTrackName);
        Header(b, std::uint32_t(8 + n), FourCC("name"));
        std::memcpy(b + 8, input->mTrackName, n);
        *size = std::int32_t(8 + n);
        break;
    }
    case FourCC("hdlr"):
        rc = CreateHdlrAtom(b, size, id, std::uint32_t(params[1]), std::uint32_t(params[2]), std::uint32_t(params[3]));
        name = "Atomizer::CreateAtom - CreateHdlrAtom() failed";
        break;
    case FourCC("vmhd"):
        Header(b, 20, FourCC("vmhd"));
        P32(b + 8, 1);
        P16(b + 12, 0x40);
        P16(b + 14, 0x8000);
        P16(b + 16, 0x8000);
        P16(b + 18, 0x8000);
        *size = 20;
        break;
    case FourCC("smhd"):
        Header(b, 16, FourCC("smhd"));
        std::memset(b + 8, 0, 8);
        *size = 16;
        break;
    case FourCC("gmhd"):
        rc = CreateGmhdAtom(b, kind, size, id);
        name = "Atomizer::CreateAtom - CreateGmhdAtom() failed";
        break;
    case FourCC("gmin"):
        Header(b, 24, FourCC("gmin"));
        P32(b + 8, 0);
        P16(b + 12, 0x40);
        P16(b + 14, 0x8000);
        P16(b + 16, 0x8000);
        P16(b + 18, 0x8000);
        P32(b + 20, 0);
        *size = 24;
        break;
    case FourCC("tmcd"):
        rc = CreateTmcdAtom(b, size, id, std::uint32_t(params[1]));
        name = "Atomizer::CreateAtom - CreateTmcdAtom() failed";
        break;
    case FourCC("tcmi"):
        Header(b, 33, FourCC("tcmi"));
        std::memset(b + 8, 0, 25);
        P16(b + 16, 12);
        *size = 33;
        break;
    case FourCC("dinf"): {
        std::int32_t used = 0;
        rc = CreateAtom(b, 8, FourCC("dref"), kind, &used, {id});
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateDinfAtom - CreateAtom() failed", rc);
            break;
        }
        Header(b, std::uint32_t(8 + used), FourCC("dinf"));
        *size = 8 + used;
        break;
    }
    case FourCC("dref"): {
        std::int32_t used = 0;
        rc = CreateAtom(b, 16, FourCC("alis"), kind, &used, {id});
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateDrefAtom - CreateAtom{} failed", rc);
            break;
        }
        Header(b, std::uint32_t(16 + used), FourCC("dref"));
        P32(b + 8, 0);
        P32(b + 12, 1);
        *size = 16 + used;
        break;
    }
    case FourCC("alis"):
        rc = CreateAlisAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateAlisAtom() failed";
        break;
    case FourCC("stsd"):
        rc = CreateStsdAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateStsdAtom() failed";
        break;
    case FourCC("colr"):
        rc = CreateColrAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateColrAtom() failed";
        break;
    case FourCC("fiel"):
        rc = CreateFielAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateFielAtom() failed";
        break;
    case FourCC("pasp"):
        rc = CreatePaspAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreatePaspAtom() failed";
        break;
    case FourCC("clap"):
        rc = CreateClapAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateClapAtom() failed";
        break;
    case FourCC("Rnge"):
    case FourCC("ACLR"):
    case FourCC("APRG"):
    case FourCC("ARES"):
        rc = CreateExtensionAtom(b, size, id, type);
        name = type == FourCC("Rnge")   ? "Atomizer::CreateAtom - CreateRngeAtom() failed"
               : type == FourCC("ACLR") ? "Atomizer::CreateAtom - CreateAclrAtom() failed"
               : type == FourCC("APRG") ? "Atomizer::CreateAtom - CreateAprgAtom() failed"
                                        : "Atomizer::CreateAtom - CreateAresAtom() failed";
        break;
    case FourCC("wave"): {
        if (!needInput(OMEK_QT_SOURCE "Atomizer::CreateWaveAtom - FindInput() failed"))
            return rc;
        std::int32_t used = 8, n = 0;
        for (std::uint32_t child : {FourCC("frma"), FourCC("enda"), std::uint32_t(0)}) {
            rc = CreateAtom(b, used, child, kind, &n, {id});
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Atomizer::CreateWaveAtom - CreateAtom() failed", rc);
                return rc;
            }
            used += n;
        }
        Header(b, std::uint32_t(used), FourCC("wave"));
        *size = used;
        break;
    }
    case FourCC("frma"):
        if (!needInput(OMEK_QT_SOURCE "Atomizer::CreateFrmaAtom - FindInput() failed"))
            return rc;
        Header(b, 12, FourCC("frma"));
        P32(b + 8, input->mMediaSubType);
        *size = 12;
        break;
    case FourCC("enda"):
        Header(b, 10, FourCC("enda"));
        P16(b + 8, 1);
        *size = 10;
        break;
    case 0:
        Header(b, 8, 0);
        *size = 8;
        break;
    case FourCC("chan"):
        rc = CreateChanAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateChanAtom() failed";
        break;
    case FourCC("twos"):
    case FourCC("sowt"):
    case FourCC("in24"):
    case FourCC("in32"):
        rc = CreateSoundSampleDescriptionAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateSoundSampleDescriptionAtom() failed";
        break;
    case FourCC("c608"):
    case FourCC("c708"):
        Header(b, 16, type);
        std::memset(b + 8, 0, 6);
        P16(b + 14, 1);
        *size = 16;
        break;
    default:
        rc = CreateImageSampleDescriptionAtom(b, size, id);
        name = "Atomizer::CreateAtom - CreateImageSampleDescriptionAtom() failed";
        break;
    }
    if (rc != ReturnCodeOk && name) {
        std::string text = OMEK_QT_SOURCE;
        text += name;
        Trace(text.c_str(), rc);
    }
    return rc;
}

// --- header-level atoms ---------------------------------------------------

ReturnCode Atomizer::CreateWideAtom(std::uint8_t* b, std::int32_t* size)
{
    *size = 0;
    if (!b) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateWideAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    Header(b, 8, FourCC("wide"));
    *size = 8;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateMdatAtom(std::uint8_t* b, std::int32_t* size)
{
    *size = 0;
    if (!b) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateMdatAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const std::uint64_t dataSize = std::uint64_t(mFileData->mSampleDataSize);
    const std::uint64_t end = std::uint64_t(std::uint32_t(mFileData->mSampleDataOffset)) + dataSize;
    if (dataSize >= (std::uint64_t(1) << 32)) {
        Header(b, 1, FourCC("mdat"));
        P64(b + 8, dataSize);
        *size = 16;
    } else if (end >= (std::uint64_t(1) << 32)) {
        Header(b, std::uint32_t(dataSize), FourCC("mdat"));
        *size = 8;
    } else {
        Header(b, std::uint32_t(dataSize - 8), FourCC("mdat"));
        *size = 8;
    }
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateMoovAtom(std::uint8_t* b, std::int32_t* size, std::int32_t atomSize, bool temporary)
{
    if (size)
        *size = 0;
    if (!b || !size) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateMoovAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    Header(b, std::uint32_t(atomSize), temporary ? FourCC("TEMP") : FourCC("moov"));
    *size = 8;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateMvhdAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset)
{
    *size = 0;
    if (!b) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateMvhdAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* longest = nullptr;
    ReturnCode rc = FindInput(mState.mLongestTrackId, &longest);
    if (rc == ReturnCodeOk && !longest)
        rc = ReturnCodeNullBuffer;
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateMvhdAtom - FindInput() failed", rc);
        return rc;
    }
    AtomLocation& loc = mLocations.mMvhd;
    const std::uint32_t now = Now();
    std::uint32_t created = mFileData->mMoov.mMvhd.mCreationTime ? mFileData->mMoov.mMvhd.mCreationTime : now;
    if (loc.mCreationTime)
        created = loc.mCreationTime;
    std::memset(b, 0, 108);
    Header(b, 108, FourCC("mvhd"));
    P32(b + 12, created);
    P32(b + 16, now);
    P32(b + 20, std::uint32_t(GetEffectiveMovieTimeScale()));
    P32(b + 24, std::uint32_t(GetTrackDuration(*longest)));
    P32(b + 28, 0x00010000);
    P16(b + 32, 0x0100);
    Unity(b + 44);
    P32(b + 104, std::uint32_t(mState.mNextInputId));
    loc.mOffset = offset;
    loc.mBodyOffset = 8;
    loc.mSize = 108;
    loc.mCreationTime = created;
    loc.mModificationTime = now;
    *size = 108;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateUdtaAtom(std::uint8_t* b, std::int32_t* size, std::uint32_t parentType,
                                    std::int32_t trackId, const std::uint32_t* childTypes, std::int32_t childCount)
{
    *size = 0;
    if (!b || (!childTypes && childCount > 0)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateUdtaAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::int32_t used = 8;
    ReturnCode rc = ReturnCodeOk;
    for (std::int32_t i = 0; i < childCount; ++i) {
        std::int32_t n = 0;
        rc = parentType == FourCC("trak") ? CreateAtom(b, used, childTypes[i], 0, &n, {trackId})
                                          : CreateAtom(b, used, childTypes[i], 0, &n, {});
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateAtom - CreateAtom() failed", rc);
            break;
        }
        used += n;
    }
    Header(b, std::uint32_t(used), FourCC("udta"));
    *size = used;
    return rc;
}

ReturnCode Atomizer::CreateSkipAtom(std::uint8_t* b, std::int32_t* size, std::int64_t requestedSize)
{
    *size = 0;
    if (!b) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateSkipAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (requestedSize < 8) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateSkipAtom - requestedSize < 8", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (requestedSize > 0x7FFFFFFF) {
        // A buffer of the caller never holds more; the header alone says
        // the size (the extended form above 32 bits).
        if (requestedSize > 0xFFFFFFFFll) {
            Header(b, 1, FourCC("skip"));
            P64(b + 8, std::uint64_t(requestedSize));
            *size = 16;
        } else {
            Header(b, std::uint32_t(requestedSize), FourCC("skip"));
            *size = 8;
        }
        return ReturnCodeOk;
    }
    std::memset(b + 8, 0, std::size_t(requestedSize - 8));
    Header(b, std::uint32_t(requestedSize), FourCC("skip"));
    *size = std::int32_t(requestedSize);
    return ReturnCodeOk;
}

// --- the track ------------------------------------------------------------

ReturnCode Atomizer::CreateTrakAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    if (!b) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateTrakAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateTrakAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t kind = KindOf(input->mMediaType);
    if (!kind) {
        Error(OMEK_QT_SOURCE "Atomizer::CreateTrakAtom - Invalid media type in passed input stream detected",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::int32_t used = 8, n = 0;
    rc = CreateTkhdAtom(b + used, &n, offset + used, id, kind);
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateEdtsAtom(b + used, &n, offset + used, id);
    }
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateMdiaAtom(b + used, kind, &n, offset + used, id);
    }
    if (rc == ReturnCodeOk) {
        used += n;
        static const std::uint32_t children[] = {FourCC("tPCS"), FourCC("tBDL"), FourCC("name")};
        rc = CreateAtom(b, used, FourCC("udta"), kind, &n,
                        {std::int64_t(FourCC("trak")), id, std::int64_t(reinterpret_cast<std::intptr_t>(children)), 3});
    }
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateTrakAtom - CreateAtom()", rc);
        return rc;
    }
    used += n;
    Header(b, std::uint32_t(used), FourCC("trak"));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateTkhdAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id,
                                    std::uint32_t kind)
{
    *size = 0;
    WriterInput* input = nullptr;
    WriterInput* longest = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateTkhdAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    rc = FindInput(mState.mLongestTrackId, &longest);
    if (rc == ReturnCodeOk && !longest)
        rc = ReturnCodeNullBuffer;
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateTkhdAtom - FindInput() failed for longest Movie track", rc);
        return rc;
    }
    AtomLocation& loc = mLocations.mTkhd[id];
    const std::uint32_t now = Now();
    const std::uint32_t created = loc.mCreationTime ? loc.mCreationTime : now;
    std::memset(b, 0, 92);
    Header(b, 92, FourCC("tkhd"));
    P32(b + 8, 0x0F);
    P32(b + 12, created);
    P32(b + 16, now);
    P32(b + 20, std::uint32_t(id));
    P32(b + 28, std::uint32_t(GetTrackDuration(*input)));
    switch (kind) {
    case TrackKindVideo:
    case TrackKindClosedCaption:
        Unity(b + 48);
        P32(b + 84, input->mWidth << 16);
        P32(b + 88, input->mHeight << 16);
        break;
    case TrackKindSound:
        P16(b + 44, 0x0100);
        Unity(b + 48);
        break;
    case TrackKindTimeCode:
        break;
    default:
        Trace(OMEK_QT_SOURCE "Atomizer::CreateTkhdAtom - unhandled track type encountered", kind);
        break;
    }
    loc.mOffset = offset;
    loc.mBodyOffset = 8;
    loc.mSize = 92;
    loc.mCreationTime = created;
    loc.mModificationTime = now;
    *size = 92;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateEdtsAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    std::int32_t n = 0;
    const ReturnCode rc = CreateElstAtom(b + 8, &n, offset + 8, id);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateEdtsAtom - CreateElstAtom() failed", rc);
        return rc;
    }
    Header(b, std::uint32_t(8 + n), FourCC("edts"));
    *size = 8 + n;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateElstAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateElstAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::int32_t duration = GetTrackDuration(*input);
    Header(b, 28, FourCC("elst"));
    P32(b + 8, 0);
    P32(b + 12, 1);
    P32(b + 16, std::uint32_t(duration));
    P32(b + 20, 0);
    P32(b + 24, 0x00010000);
    AtomLocation& loc = mLocations.mElst[id];
    loc.mOffset = offset;
    loc.mValueOffset = 16;
    loc.mSize = 28;
    loc.mUsed = duration;
    *size = 28;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateMdiaAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int64_t offset,
                                    std::int32_t id)
{
    *size = 0;
    std::uint32_t subtype = 0;
    if (kind == TrackKindVideo)
        subtype = FourCC("vide");
    else if (kind == TrackKindSound)
        subtype = FourCC("soun");
    else if (kind == TrackKindTimeCode || kind == TrackKindClosedCaption)
        subtype = kind;
    else {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateMdiaAtom - unhandled track type encountered", kind);
        return ReturnCodeInvalidParameter;
    }
    std::int32_t used = 8, n = 0;
    ReturnCode rc = CreateMdhdAtom(b + used, &n, offset + used, id);
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateAtom(b, used, FourCC("hdlr"), kind, &n,
                        {id, std::int64_t(FourCC("mhlr")), std::int64_t(subtype), std::int64_t(FourCC("appl"))});
    }
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateMinfAtom(b + used, kind, &n, offset + used, id);
    }
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateMdiaAtom - CreateAtom() failed", rc);
        return rc;
    }
    used += n;
    Header(b, std::uint32_t(used), FourCC("mdia"));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateMdhdAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateMdhdAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    AtomLocation& loc = mLocations.mMdhd[id];
    const std::uint32_t now = Now();
    const std::uint32_t created = loc.mCreationTime ? loc.mCreationTime : now;
    Header(b, 32, FourCC("mdhd"));
    P32(b + 8, 0);
    P32(b + 12, created);
    P32(b + 16, now);
    P32(b + 20, input->mTimeScale);
    P32(b + 24, std::uint32_t(GetTrackMediaDuration(*input)));
    P32(b + 28, 0);
    loc.mOffset = offset;
    loc.mBodyOffset = 8;
    loc.mSize = 32;
    loc.mCreationTime = created;
    loc.mModificationTime = now;
    *size = 32;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateHdlrAtom(std::uint8_t* b, std::int32_t* size, std::int32_t, std::uint32_t component,
                                    std::uint32_t subtype, std::uint32_t manufacturer)
{
    *size = 0;
    const char* name = HandlerName(subtype);
    const std::size_t n = std::strlen(name);
    const std::int32_t total = std::int32_t(33 + n);
    Header(b, std::uint32_t(total), FourCC("hdlr"));
    P32(b + 8, 0);
    P32(b + 12, component);
    P32(b + 16, subtype);
    P32(b + 20, manufacturer);
    P32(b + 24, 0);
    P32(b + 28, 0);
    b[32] = std::uint8_t(n);
    std::memcpy(b + 33, name, n);
    *size = total;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateMinfAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int64_t offset,
                                    std::int32_t id)
{
    *size = 0;
    std::uint32_t header = 0;
    if (kind == TrackKindVideo)
        header = FourCC("vmhd");
    else if (kind == TrackKindSound)
        header = FourCC("smhd");
    else if (kind == TrackKindTimeCode || kind == TrackKindClosedCaption)
        header = FourCC("gmhd");
    else {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateMinfAtom - unhandled track type encountered", kind);
        return ReturnCodeInvalidParameter;
    }
    std::int32_t used = 8, n = 0;
    ReturnCode rc = CreateAtom(b, used, header, kind, &n, {id});
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateAtom(b, used, FourCC("hdlr"), kind, &n,
                        {id, std::int64_t(FourCC("dhlr")), std::int64_t(FourCC("alis")), std::int64_t(FourCC("appl"))});
    }
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateAtom(b, used, FourCC("dinf"), kind, &n, {id});
    }
    if (rc == ReturnCodeOk) {
        used += n;
        rc = CreateStblAtom(b + used, kind, &n, offset + used, id);
    }
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateMinfAtom - CreateAtom() failed", rc);
        return rc;
    }
    used += n;
    Header(b, std::uint32_t(used), FourCC("minf"));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateGmhdAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    if (kind != TrackKindTimeCode && kind != TrackKindClosedCaption) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateGmhdAtom - unhandled track type encountered", kind);
        return ReturnCodeInvalidParameter;
    }
    std::int32_t used = 8, n = 0;
    ReturnCode rc = CreateAtom(b, used, FourCC("gmin"), kind, &n, {id});
    if (rc == ReturnCodeOk && kind == TrackKindTimeCode) {
        used += n;
        rc = CreateAtom(b, used, FourCC("tmcd"), kind, &n, {id, std::int64_t(FourCC("gmin"))});
    }
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateGmhdAtom - CreateAtom() failed", rc);
        return rc;
    }
    used += n;
    Header(b, std::uint32_t(used), FourCC("gmhd"));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateTmcdAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id, std::uint32_t parent)
{
    *size = 0;
    if (parent == FourCC("gmin")) {
        std::int32_t n = 0;
        const ReturnCode rc = CreateAtom(b, 8, FourCC("tcmi"), TrackKindTimeCode, &n, {id});
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateTmcdAtom: - CreateAtom() failed", rc);
            return rc;
        }
        Header(b, std::uint32_t(8 + n), FourCC("tmcd"));
        *size = 8 + n;
        return ReturnCodeOk;
    }
    if (parent != FourCC("stsd")) {
        Header(b, 8, FourCC("tmcd"));
        *size = 8;
        return ReturnCodeOk;
    }
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateTmcdAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    std::int32_t scale = 0, duration = 0;
    std::uint8_t frames = 0;
    rc = GetTmcdValues(&scale, &duration, &frames, input->mTimeScale, std::int32_t(input->mMediaSampleDuration));
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateTmcdAtom - GetTmcdValues() failed", rc);
        return ReturnCodeFailure;
    }
    // The timecode sample description of the QuickTime file format: 34
    // bytes (its last one reserved), the source reference's 'name' atom
    // right behind them, where readers look for the reel name.
    std::memset(b, 0, 34);
    P16(b + 14, 1);
    const std::uint32_t flags = (input->mDropFrame ? 1u : 0u) | (input->mTimeCodeFlags.mMax24Hour ? 2u : 0u) |
                                (input->mTimeCodeFlags.mNegativeTimesOk ? 4u : 0u) |
                                (input->mTimeCodeFlags.mCounter ? 8u : 0u);
    P32(b + 20, flags);
    P32(b + 24, std::uint32_t(scale));
    P32(b + 28, std::uint32_t(duration));
    b[32] = input->mTimeCodeFlags.mCounter ? 1 : frames;
    std::int32_t used = 34;
    const std::size_t n = strnlen(input->mTimeCodeName, sizeof input->mTimeCodeName);
    if (n > 0) {
        Header(b + used, std::uint32_t(n + 12), FourCC("name"));
        P16(b + used + 8, std::uint32_t(n));
        P16(b + used + 10, 0);
        std::memcpy(b + used + 12, input->mTimeCodeName, n);
        used += std::int32_t(n + 12);
    }
    Header(b, std::uint32_t(used), FourCC("tmcd"));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateAlisAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateAlisAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    if (input->mPath.empty()) {
        Header(b, 12, FourCC("alis"));
        P32(b + 8, 1);
        *size = 12;
        return ReturnCodeOk;
    }
    const std::string volume = "NONAME";
    const std::size_t slash = input->mPath.find_last_of("/\\");
    const std::string filename = slash == std::string::npos ? input->mPath : input->mPath.substr(slash + 1);
    if (volume.length() > 27) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAlisAtom - volume.length() > sizeof( "
                             "pAtom->alis.mVolumeName )",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    if (filename.length() > 63) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAlisAtom - filename.length() > sizeof( "
                             "pAtom->alis.mFilename )",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    const std::string path = ":" + filename;
    const std::size_t n = path.length();
    const std::size_t even = (n + 1) & ~std::size_t(1);
    const std::int32_t total = std::int32_t(170 + even);
    std::memset(b, 0, std::size_t(total));
    Header(b, std::uint32_t(total), FourCC("alis"));
    P16(b + 16, std::uint32_t(total - 12));
    P16(b + 18, 2);
    b[22] = std::uint8_t(volume.length());
    std::memcpy(b + 23, volume.data(), volume.length());
    P16(b + 56, 0xFFFF);
    b[62] = std::uint8_t(filename.length());
    std::memcpy(b + 63, filename.data(), filename.length());
    P16(b + 142, 1);
    P16(b + 144, 1);
    P16(b + 162, 2);
    P16(b + 164, std::uint32_t(even));
    std::memcpy(b + 166, path.data(), n);
    P16(b + 166 + even, 0xFFFF);
    P16(b + 168 + even, 0);
    *size = total;
    return ReturnCodeOk;
}

// --- sample descriptions --------------------------------------------------

ReturnCode Atomizer::CreateStsdAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateStsdAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    std::int32_t n = 0;
    rc = CreateAtom(b, 16, input->mMediaSubType, KindOf(input->mMediaType), &n, {id, std::int64_t(FourCC("stsd"))});
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateStsdAtom - CreateAtom() failed", rc);
        return rc;
    }
    Header(b, std::uint32_t(16 + n), FourCC("stsd"));
    P32(b + 8, 0);
    P32(b + 12, 1);
    *size = 16 + n;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateImageSampleDescriptionAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateImageSampleDescriptionAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t codec = input->mMediaSubType;
    std::uint32_t depth = input->mDepth;
    if (codec == FourCC("ap4h") || codec == FourCC("ap4x")) {
        bool p1 = false, p2 = false;
        if (!mState.mpEncoder || mState.mpEncoder->GetProperty(&p1, 1) != ReturnCodeOk) {
            p1 = false;
            Error(OMEK_QT_SOURCE "Atomizer::CreateImageSampleDescriptionAtom - Encoder::GetProperty() failed",
                  __LINE__);
        }
        if (!mState.mpEncoder || mState.mpEncoder->GetProperty(&p2, 2) != ReturnCodeOk) {
            p2 = false;
            Error(OMEK_QT_SOURCE "Atomizer::CreateImageSampleDescriptionAtom - Encoder::GetProperty() failed",
                  __LINE__);
        }
        depth = (p2 && !p1) ? 32 : 24;
    }
    const bool avid = codec == FourCC("AVdn") || codec == FourCC("AVdv") || codec == FourCC("AVmp");
    if (avid) {
        Encoder fallback;
        Encoder* encoder = mState.mpEncoder ? mState.mpEncoder : &fallback;
        rc = encoder->FillMetadata(*input);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateImageSampleDescriptionAtom - Encoder::FillMetadata() failed", rc);
            return rc;
        }
    }
    std::memset(b, 0, 86);
    P32(b + 4, codec);
    P16(b + 14, 1);
    const bool v2 = codec == FourCC("2vuy") || codec == FourCC("v210");
    P16(b + 16, v2 ? 2 : 0);
    P16(b + 18, codec == FourCC("v210") ? 2 : 0);
    P32(b + 20, input->mVendor);
    P32(b + 24, IsTemporalCodec(codec) ? 1023 : 0);
    P32(b + 28, 1023);
    P16(b + 32, input->mCodedWidth > 0 ? std::uint32_t(input->mCodedWidth) : input->mWidth);
    P16(b + 34, input->mCodedHeight > 0 ? std::uint32_t(input->mCodedHeight) : input->mHeight);
    P32(b + 36, 0x00480000);
    P32(b + 40, 0x00480000);
    P16(b + 48, 1);
    {
        const char* name = GetCompressorName(codec);
        const std::size_t n = std::min<std::size_t>(std::strlen(name), 30);
        b[50] = std::uint8_t(n);
        std::memcpy(b + 51, name, n);
    }
    P16(b + 82, depth);
    P16(b + 84, 0xFFFF);
    std::int32_t used = 86;
    std::vector<std::uint32_t> extensions;
    if (avid)
        extensions = {FourCC("ACLR"), FourCC("APRG"), FourCC("ARES")};
    extensions.push_back(FourCC("colr"));
    extensions.push_back(FourCC("fiel"));
    extensions.push_back(FourCC("pasp"));
    if (!mState.mITunes && IsUncompressedYuv(codec) && IsUncompressed(codec))
        extensions.push_back(FourCC("clap"));
    extensions.push_back(FourCC("Rnge"));
    for (std::uint32_t type : extensions) {
        std::int32_t n = 0;
        rc = CreateAtom(b, used, type, TrackKindVideo, &n, {id});
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateImageSampleDescriptionAtom - CreateAtom() failed", rc);
            return rc;
        }
        used += n;
    }
    P32(b + used, 0);
    used += 4;
    P32(b, std::uint32_t(used));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateColrAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Writer::CreatColrAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    std::uint32_t primaries = 2, transfer = 2, matrix = 2;
    switch (input->mHeight) {
    case 480:
    case 483:
    case 486:
    case 488:
    case 525:
        primaries = 6, transfer = 1, matrix = 6;
        break;
    case 576:
    case 625:
        primaries = 5, transfer = 1, matrix = 6;
        break;
    case 720:
    case 1080:
        primaries = 1, transfer = 1, matrix = 1;
        break;
    case 1035:
        primaries = 6, transfer = 7, matrix = 7;
        break;
    default:
        break;
    }
    if (input->mColour.mValid)
        matrix = std::uint32_t(input->mColour.mMatrix);
    Header(b, 18, FourCC("colr"));
    P32(b + 8, FourCC("nclc"));
    P16(b + 12, primaries);
    P16(b + 14, transfer);
    P16(b + 16, matrix);
    *size = 18;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateFielAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateFielAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    std::uint8_t count = 0, detail = 0;
    if (input->mFields == 1) {
        count = 1;
    } else if (input->mFields == 2) {
        count = 2;
        const std::uint32_t d = input->mFieldDetail;
        if (d == 1 || d == 6 || d == 9 || d == 14)
            detail = std::uint8_t(d);
        else if (d == 0) {
            const std::uint32_t h = input->mHeight;
            detail = (h == 480 || h == 483 || h == 486 || h == 488 || h == 1035 || h == 1036) ? 14 : 9;
        } else
            Error(OMEK_QT_SOURCE "Atomizer::CreateAtom('fiel') - invalid field details", __LINE__);
    }
    Header(b, 10, FourCC("fiel"));
    b[8] = count;
    b[9] = detail;
    *size = 10;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreatePaspAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    if (id <= 0) {
        Error(OMEK_QT_SOURCE "Atomizer::CreatePaspAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreatePaspAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const bool coded = input->mCodedAspectX != 0 && input->mCodedAspectY != 0;
    const int ax = coded ? input->mCodedAspectX : input->mAspectX;
    const int ay = coded ? input->mCodedAspectY : input->mAspectY;
    const int w = input->mCodedWidth > 0 ? input->mCodedWidth : int(input->mWidth);
    const int h = input->mCodedHeight > 0 ? input->mCodedHeight : int(input->mHeight);
    rc = GetPaspValues(&input->mPasp, ax, ay, w, h, mState.mITunes);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreatePaspAtom - GetPaspValues() failed", rc);
        return rc;
    }
    Header(b, 16, FourCC("pasp"));
    P32(b + 8, input->mPasp.hSpacing);
    P32(b + 12, input->mPasp.vSpacing);
    *size = 16;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateClapAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    if (id <= 0) {
        Error(OMEK_QT_SOURCE "Atomizer::CreateClapAtom - invalid parameters", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateClapAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const int w = input->mCodedWidth > 0 ? input->mCodedWidth : int(input->mWidth);
    const int h = input->mCodedHeight > 0 ? input->mCodedHeight : int(input->mHeight);
    ClapValues clap;
    rc = GetClapValues(&clap, input->mPasp.valid, input->mPasp.hSpacing, input->mPasp.vSpacing, input->mAspectX,
                       input->mAspectY, w, h);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateClapAtom - GetClapValues() failed", rc);
        return rc;
    }
    Header(b, 40, FourCC("clap"));
    const std::uint32_t v[8] = {clap.widthN,  clap.widthD,  clap.heightN,  clap.heightD,
                                clap.hOffsetN, clap.hOffsetD, clap.vOffsetN, clap.vOffsetD};
    for (int i = 0; i < 8; ++i)
        P32(b + 8 + 4 * i, v[i]);
    *size = 40;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateExtensionAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id, std::uint32_t type)
{
    *size = 0;
    const char* invalid = type == FourCC("Rnge")   ? OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateRngeAtom - invalid parameters"
                          : type == FourCC("ACLR") ? OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAclrAtom - invalid parameters"
                          : type == FourCC("APRG") ? OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAprgAtom - invalid parameters"
                                                   : OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAresAtom - invalid parameters";
    if (id <= 0) {
        Error(invalid, __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateExtensionAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    if (type == FourCC("Rnge")) {
        if (!input->mRnge.mValid) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateRngeAtom - !p_input->mRnge.mValid", __LINE__);
            return ReturnCodeInvalidParameter;
        }
        Header(b, 12, FourCC("Rnge"));
        P32(b + 8, std::uint32_t(input->mRnge.mValue));
        *size = 12;
        return ReturnCodeOk;
    }
    if (type == FourCC("ACLR") || type == FourCC("APRG")) {
        const bool aclr = type == FourCC("ACLR");
        const auto& values = aclr ? input->mAclr : input->mAprg;
        if (!values.mValid) {
            Error(aclr ? OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAclrAtom - !p_input->mAclr.mValid"
                       : OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAprgAtom - !p_input->mAprg.mValid",
                  __LINE__);
            return ReturnCodeFailure;
        }
        Header(b, 24, type);
        P32(b + 8, type);
        P32(b + 12, FourCC("0001"));
        P32(b + 16, values.mValues[0]);
        P32(b + 20, values.mValues[1]);
        *size = 24;
        return ReturnCodeOk;
    }
    if (!input->mAres.mValid) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateAresAtom - !p_input->mAres.mValid", __LINE__);
        return ReturnCodeFailure;
    }
    std::memset(b, 0, 120);
    Header(b, 120, FourCC("ARES"));
    P32(b + 8, FourCC("ARES"));
    P32(b + 12, FourCC("0001"));
    for (int i = 0; i < 4; ++i)
        P32(b + 16 + 4 * i, input->mAres.mValues[i]);
    std::uint32_t format = 0;
    const std::uint32_t codec = input->mMediaSubType;
    if (codec == FourCC("AVdv") || codec == FourCC("AVmp"))
        format = (input->mAres.mValues[2] == 288 || input->mAres.mValues[2] == 576) ? 2 : 1;
    else
        format = input->mAres.mValues[3] == 2 ? 4 : input->mAres.mValues[2] == 1080 ? 5 : 6;
    P32(b + 36, format);
    *size = 120;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateSoundSampleDescriptionAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateSoundSampleDescriptionAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    std::memset(b, 0, 52);
    P32(b + 4, input->mMediaSubType);
    P16(b + 14, 1);
    P16(b + 16, 1);
    P32(b + 20, input->mVendor);
    P16(b + 24, input->mChannels);
    P16(b + 26, input->mBits <= 8 ? 8 : 16);
    P32(b + 32, input->mSampleRate << 16);
    P32(b + 36, 1);
    P32(b + 40, input->mBits / 8);
    P32(b + 44, input->mBits / 8 * input->mChannels);
    P32(b + 48, input->mBits > 8 ? 2 : 1);
    std::int32_t used = 52, n = 0;
    rc = CreateAtom(b, used, FourCC("wave"), TrackKindSound, &n, {id});
    if (rc == ReturnCodeOk) {
        used += n;
        if (input->mChannelLayoutTag != 0 || input->mChannelAssignment != 42) {
            rc = CreateAtom(b, used, FourCC("chan"), TrackKindSound, &n, {id});
            used += n;
        }
    }
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateSoundSampleDescriptionAtom - CreateAtom() failed", rc);
        return rc;
    }
    P32(b, std::uint32_t(used));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateChanAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateChanAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::int32_t total = input->mChannelLayoutTag != 0 ? 24 : 44;
    std::memset(b, 0, std::size_t(total));
    Header(b, std::uint32_t(total), FourCC("chan"));
    P32(b + 12, input->mChannelLayoutTag);
    if (total == 44) {
        P32(b + 20, 1);
        P32(b + 24, std::uint32_t(input->mChannelAssignment));
    }
    *size = total;
    return ReturnCodeOk;
}

// --- the sample table -----------------------------------------------------

ReturnCode Atomizer::CreateStblAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int64_t offset,
                                    std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateStblAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    std::int32_t used = 8, n = 0;
    rc = CreateAtom(b, used, FourCC("stsd"), kind, &n, {id});
    auto step = [&](ReturnCode r) {
        if (rc == ReturnCodeOk) {
            rc = r;
            if (rc == ReturnCodeOk)
                used += n;
        }
    };
    if (rc == ReturnCodeOk)
        used += n;
    if (rc == ReturnCodeOk)
        step(CreateSttsAtom(b + used, &n, offset + used, id));
    const std::uint32_t codec = input->mMediaSubType;
    if (IsTemporalCodec(codec)) {
        if (IsLongGopCodec(codec)) {
            if (rc == ReturnCodeOk)
                step(CreateCttsAtom(b + used, &n, offset + used, id));
            if (rc == ReturnCodeOk)
                step(CreateCslgAtom(b + used, &n, offset + used, id));
        }
        if (rc == ReturnCodeOk)
            step(CreateSyncAtom(b + used, &n, offset + used, id, false));
        if (rc == ReturnCodeOk && mFileData->mStbl[id].mStps.mEntries > 0)
            step(CreateSyncAtom(b + used, &n, offset + used, id, true));
        if (rc == ReturnCodeOk)
            step(CreateSdtpAtom(b + used, &n, offset + used, id));
    }
    if (rc == ReturnCodeOk)
        step(CreateStscAtom(b + used, &n, offset + used, id));
    if (rc == ReturnCodeOk)
        step(CreateStszAtom(b + used, &n, offset + used, id));
    if (rc == ReturnCodeOk) {
        const std::uint64_t end =
            std::uint64_t(std::uint32_t(mFileData->mSampleDataOffset)) + std::uint64_t(mFileData->mSampleDataSize);
        const bool wide = mSidecar || end >= 0xFFFFFFFFull;
        step(CreateStcoAtom(b + used, &n, offset + used, id, wide ? FourCC("co64") : FourCC("stco")));
    }
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::CreateStblAtom - CreateAtom() failed", rc);
        return rc;
    }
    Header(b, std::uint32_t(used), FourCC("stbl"));
    *size = used;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateSttsAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateSttsAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::int32_t count = GetTrackSampleCount(*input, Parsed());
    Header(b, 24, FourCC("stts"));
    P32(b + 8, 0);
    P32(b + 12, 1);
    P32(b + 16, std::uint32_t(count));
    P32(b + 20, input->mMediaSampleDuration);
    AtomLocation& loc = mLocations.mStts[id];
    loc.mOffset = offset;
    loc.mValueOffset = 16;
    loc.mSize = 24;
    loc.mUsed = count;
    *size = 24;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CheckReorderTable(const char* name, std::int32_t id)
{
    std::string text = OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::";
    text += name;
    if (mReservedFrames > 0) {
        Error((text + " - not adjusted yet for Premiere workflow!").c_str(), __LINE__);
        return ReturnCodeNotForCbr;
    }
    if (id <= 0) {
        Error((text + " - invalid parameters").c_str(), __LINE__);
        return ReturnCodeInvalidParameter;
    }
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateCttsAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    ReturnCode rc = CheckReorderTable("CreateCttsAtom", id);
    if (rc != ReturnCodeOk)
        return rc;
    WriterInput* input = nullptr;
    rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateCttsAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const auto& ctts = mFileData->mStbl[id].mCtts;
    if (ctts.mEntries < 1 || !ctts.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateCttsAtom - no data", __LINE__);
        return ReturnCodeWrongState;
    }
    const std::int64_t v = GetTrackVirtualSampleCount(*input, Parsed());
    std::int64_t covered = 0;
    std::int32_t n = 0;
    while (n < ctts.mEntries && covered < v) {
        P32(b + 16 + 8 * n, ctts.mpData[n].mSampleCount);
        P32(b + 20 + 8 * n, ctts.mpData[n].mSampleDuration);
        covered += ctts.mpData[n].mSampleCount;
        ++n;
    }
    const std::int32_t total = 16 + 8 * n;
    Header(b, std::uint32_t(total), FourCC("ctts"));
    P32(b + 8, 0);
    P32(b + 12, std::uint32_t(n));
    AtomLocation& loc = mLocations.mCtts[id];
    loc.mOffset = offset;
    loc.mBodyOffset = 16;
    loc.mValueOffset = 12;
    loc.mSize = total;
    loc.mAllocated = loc.mUsed = n;
    loc.mEntrySize = 8;
    *size = total;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateCslgAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    ReturnCode rc = CheckReorderTable("CreateCslgAtom", id);
    if (rc != ReturnCodeOk)
        return rc;
    WriterInput* input = nullptr;
    rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateCslgAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const auto& cslg = mFileData->mStbl[id].mCslg;
    const std::int32_t least = cslg.mLeast, greatest = cslg.mGreatest;
    const std::int32_t end = std::int32_t(input->mMediaSampleDuration) * input->mMediaSampleWritten;
    Header(b, 32, FourCC("cslg"));
    P32(b + 8, 0);
    P32(b + 12, std::uint32_t(least < 0 ? -least : 0));
    P32(b + 16, std::uint32_t(least));
    P32(b + 20, std::uint32_t(greatest));
    P32(b + 24, 0);
    P32(b + 28, std::uint32_t(end));
    AtomLocation& loc = mLocations.mCslg[id];
    loc.mOffset = offset;
    loc.mValueOffset = 28;
    loc.mSize = 32;
    loc.mUsed = end;
    *size = 32;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateSyncAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id,
                                    bool partial)
{
    *size = 0;
    ReturnCode rc = CheckReorderTable(partial ? "CreateStpsAtom" : "CreateStssAtom", id);
    if (rc != ReturnCodeOk)
        return rc;
    WriterInput* input = nullptr;
    rc = FindInput(id, &input,
                   partial ? OMEK_QT_SOURCE "Atomizer::CreateStpsAtom - FindInput() failed"
                           : OMEK_QT_SOURCE "Atomizer::CreateStssAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const auto& table = partial ? mFileData->mStbl[id].mStps : mFileData->mStbl[id].mStss;
    if (table.mEntries < 1 || !table.mpData) {
        Error(partial ? OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateStpsAtom - no data"
                      : OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateStssAtom - no data",
              __LINE__);
        return ReturnCodeWrongState;
    }
    const std::int64_t v = GetTrackVirtualSampleCount(*input, Parsed());
    std::int32_t n = 0;
    if (table.mEntries == 1) {
        P32(b + 16, table.mpData[0]);
        n = 1;
    } else {
        while (n < table.mEntries && std::int64_t(table.mpData[n]) <= v) {
            P32(b + 16 + 4 * n, table.mpData[n]);
            ++n;
        }
    }
    const std::int32_t total = 16 + 4 * n;
    const std::uint32_t type = partial ? FourCC("stps") : FourCC("stss");
    Header(b, std::uint32_t(total), type);
    P32(b + 8, 0);
    P32(b + 12, std::uint32_t(n));
    AtomLocation& loc = partial ? mLocations.mStps[id] : mLocations.mStss[id];
    loc.mOffset = offset;
    loc.mBodyOffset = 16;
    loc.mValueOffset = 12;
    loc.mSize = total;
    loc.mAllocated = loc.mUsed = n;
    loc.mEntrySize = 4;
    *size = total;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateSdtpAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    ReturnCode rc = CheckReorderTable("CreateSdtpAtom", id);
    if (rc != ReturnCodeOk)
        return rc;
    WriterInput* input = nullptr;
    rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateSdtpAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const auto& sdtp = mFileData->mStbl[id].mSdtp;
    if (sdtp.mEntries < 1 || !sdtp.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateSdtpAtom - no data", __LINE__);
        return ReturnCodeWrongState;
    }
    const std::int64_t v = GetTrackVirtualSampleCount(*input, Parsed());
    std::int32_t n = 0;
    while (n < sdtp.mEntries && n < v) {
        b[12 + n] = sdtp.mpData[n];
        ++n;
    }
    const std::int32_t total = 12 + n;
    Header(b, std::uint32_t(total), FourCC("sdtp"));
    P32(b + 8, 0);
    AtomLocation& loc = mLocations.mSdtp[id];
    loc.mOffset = offset;
    loc.mBodyOffset = 12;
    loc.mSize = total;
    loc.mAllocated = loc.mUsed = n;
    loc.mEntrySize = 1;
    *size = total;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateStscAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateStscAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const auto& stsc = mFileData->mStbl[id].mStsc;
    if (!stsc.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateStscAtom - !p_stsc->mpData", __LINE__);
        return ReturnCodeInputInvalid;
    }
    WriterInput* video = nullptr;
    const bool derived = input->mMediaType == MajorTypeSound && input->mMediaSamplesPerChunk < 1;
    if (input->mMediaType == MajorTypeSound && input->mMediaSamplesPerChunk == -1) {
        rc = FindInput(input->mAssociatedTrackId, &video);
        if (rc == ReturnCodeOk && !video)
            rc = ReturnCodeNullBuffer;
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Atomizer::CreateStscAtom - FindInput() failed for associated video track", rc);
            return rc;
        }
    }
    const double s = GetChunkSampleRate(*input);
    const std::int32_t vc = GetTrackVirtualChunkCount(*input, Parsed());
    const std::int32_t n = GetTrackReservedChunkCount(*input, Parsed());
    if (n >= stsc.mAllocated) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateStscAtom - i >= p_stsc->mAllocated", __LINE__);
        return ReturnCodeNullBuffer;
    }
    std::int32_t emitted = 0;
    std::uint32_t last = 0;
    std::int64_t total = 0;
    auto emit = [&](std::uint32_t first, std::uint32_t perChunk) {
        P32(b + 16 + 12 * emitted, first);
        P32(b + 20 + 12 * emitted, perChunk);
        P32(b + 24 + 12 * emitted, 1);
        ++emitted;
        last = perChunk;
    };
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        StscEntry e = stsc.mpData[i];
        const bool replace = std::int32_t(e.mSamplesPerChunk) < 1 ||
                             (mReservedFrames > 0 && (mState.mWriteForcedCbr ||
                                                      (i + 1 == vc && double(e.mSamplesPerChunk) != s)));
        if (replace) {
            std::uint32_t u = 0;
            if (derived && video) {
                const std::int32_t k = video->mMediaSamplesPerChunk;
                const double frameRate = GetSampleRate(*video);
                for (std::int32_t f = k * i; f < k * i + k; ++f)
                    u += std::uint32_t(
                        QemCore::EditUnit::AudioSampleCount(f, frameRate, double(input->mSampleRate)));
            } else
                u = std::uint32_t(s);
            e = {std::uint32_t(i + 1), u, 1};
        }
        if (e.mSamplesPerChunk != last)
            emit(e.mFirstChunk, e.mSamplesPerChunk);
        total += e.mSamplesPerChunk;
    }
    const std::int64_t remainder = GetTrackSampleCount(*input, Parsed()) - total;
    if (remainder < 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::CreateStscAtom - remainder < 0", __LINE__);
        return ReturnCodeWrongState;
    }
    if (remainder > 0 && std::uint32_t(remainder) != last)
        emit(std::uint32_t(n), std::uint32_t(remainder));
    const std::int32_t bytes = 16 + 12 * emitted;
    Header(b, std::uint32_t(bytes), FourCC("stsc"));
    P32(b + 8, 0);
    P32(b + 12, std::uint32_t(emitted));
    AtomLocation& loc = mLocations.mStsc[id];
    loc.mOffset = offset;
    loc.mBodyOffset = 16;
    loc.mValueOffset = 12;
    loc.mSize = bytes;
    loc.mAllocated = loc.mUsed = emitted;
    loc.mEntrySize = 12;
    loc.mExtra = stsc.mEntries;
    *size = bytes;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateStszAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateStszAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::int32_t c = GetTrackSampleCount(*input, Parsed());
    const std::int32_t v = GetTrackVirtualSampleCount(*input, Parsed());
    const std::int32_t* table = mFileData->mpSampleSize[id].get();
    const std::int32_t tableEntries = mFileData->mSampleSizeBytes[id] / 4;
    AtomLocation& loc = mLocations.mStsz[id];
    Header(b, 20, FourCC("stsz"));
    P32(b + 8, 0);
    P32(b + 16, std::uint32_t(c));
    bool constant = true;
    std::int32_t common = input->mMediaSampleSize;
    if (table && c > 0) {
        common = table[0];
        for (std::int32_t i = 1; i < c && constant; ++i)
            constant = (i < tableEntries ? table[i] : 0) == common;
        if (common <= 0)
            constant = false;
    }
    std::int32_t bytes = 20;
    if (constant) {
        P32(b + 12, std::uint32_t(common));
        loc.mAllocated = 0;
    } else {
        P32(b + 12, 0);
        for (std::int32_t i = 0; i < c; ++i) {
            const std::int32_t recorded = i < tableEntries ? table[i] : 0;
            P32(b + 20 + 4 * i, (i == 0 || (recorded != 0 && i < v)) ? std::uint32_t(recorded) : 0x7FFFFFFFu);
        }
        bytes += 4 * c;
        P32(b, std::uint32_t(bytes));
        loc.mAllocated = c;
    }
    loc.mOffset = offset;
    loc.mBodyOffset = 20;
    loc.mValueOffset = 16;
    loc.mSize = bytes;
    loc.mUsed = c;
    loc.mEntrySize = 4;
    *size = bytes;
    return ReturnCodeOk;
}

ReturnCode Atomizer::CreateStcoAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id,
                                    std::uint32_t type)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::CreateStcoAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const bool wide = type == FourCC("co64");
    const std::int32_t entry = wide ? 8 : 4;
    const std::int32_t vc = GetTrackVirtualChunkCount(*input, Parsed());
    const std::int32_t n = GetTrackReservedChunkCount(*input, Parsed());
    const std::int32_t total = 16 + entry * n;
    std::memset(b, 0, std::size_t(total));
    Header(b, std::uint32_t(total), type);
    P32(b + 12, std::uint32_t(n));
    const std::int64_t* index = mFileData->mpChunkIndex[id].get();
    const std::int32_t indexEntries = mFileData->mChunkIndexSize[id] / 8;
    for (std::int32_t j = 0; j < n; ++j) {
        std::uint64_t value = 0;
        if (mState.mWriteForcedCbr && mReservedFrames > 0) {
            value = std::uint64_t(std::uint32_t(mFileData->mSampleDataOffset)) +
                    std::uint64_t(mState.mChunkGroupOffset[id]) +
                    std::uint64_t(j) * std::uint64_t(mState.mInterleaveGroupSize);
        } else {
            const std::int64_t recorded = (index && j < indexEntries) ? index[j] : 0;
            value = (recorded != 0 && j < vc) ? std::uint64_t(recorded)
                                              : (wide ? 0x7FFFFFFFFFFFFFFFull : 0x7FFFFFFFull);
        }
        if (wide)
            P64(b + 16 + 8 * j, value);
        else
            P32(b + 16 + 4 * j, std::uint32_t(value));
    }
    if (wide) {
        AtomLocation& loc = mLocations.mCo64[id];
        loc.mOffset = offset;
        loc.mBodyOffset = 16;
        loc.mValueOffset = 12;
        loc.mSize = total;
        loc.mAllocated = loc.mUsed = n;
        loc.mEntrySize = 8;
    }
    *size = total;
    return ReturnCodeOk;
}

// --- updates in place -----------------------------------------------------

ReturnCode Atomizer::UpdateMvhdAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record,
                                    std::int32_t allocated)
{
    *size = 0;
    if (!out || allocated < 108) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::UpdateMvhdAtom - allocated < sizeof(atom_mvhd) + 8",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::uint8_t scratch[1024];
    std::int32_t n = 0;
    const ReturnCode rc = CreateMvhdAtom(scratch, &n, record.mOffset);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::UpdateMvhdAtom - CreateMvhdAtom() failed", rc);
        return rc;
    }
    if (record.mCreationTime)
        P32(scratch + 12, record.mCreationTime);
    std::memcpy(out, scratch + 8, 100);
    *size = 100;
    return ReturnCodeOk;
}

ReturnCode Atomizer::UpdateTkhdAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record,
                                    std::int32_t allocated, std::int32_t id)
{
    *size = 0;
    if (!out || allocated < 92) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::UpdateTkhdAtom - allocated < sizeof(atom_tkhd) + 8",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::UpdateTkhdAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t kind = KindOf(input->mMediaType);
    if (!kind) {
        Trace(OMEK_QT_SOURCE "Atomizer::UpdateTkhdAtom - unhandled media type", std::int64_t(input->mMediaType));
        return ReturnCodeInvalidParameter;
    }
    std::uint8_t scratch[1024];
    std::int32_t n = 0;
    rc = CreateTkhdAtom(scratch, &n, record.mOffset, id, kind);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::UpdateTkhdAtom - CreateTkhdAtom() failed", rc);
        return rc;
    }
    if (record.mCreationTime)
        P32(scratch + 12, record.mCreationTime);
    std::memcpy(out, scratch + 8, 84);
    *size = 84;
    return ReturnCodeOk;
}

ReturnCode Atomizer::UpdateMdhdAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record,
                                    std::int32_t allocated, std::int32_t id)
{
    *size = 0;
    if (!out || allocated < 32) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Atomizer::UpdateMdhdAtom - allocated < sizeof(atom_mdhd) + 8",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::uint8_t scratch[1024];
    std::int32_t n = 0;
    const ReturnCode rc = CreateMdhdAtom(scratch, &n, record.mOffset, id);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Atomizer::UpdateMdhdAtom - CreateMdhdAtom() failed", rc);
        return rc;
    }
    if (record.mCreationTime)
        P32(scratch + 12, record.mCreationTime);
    std::memcpy(out, scratch + 8, 24);
    *size = 24;
    return ReturnCodeOk;
}

ReturnCode Atomizer::UpdateElstAtom(std::uint8_t*, std::int32_t* size, AtomLocation& record, std::int32_t,
                                    std::int32_t id)
{
    *size = 0;
    WriterInput* input = nullptr;
    ReturnCode rc = FindInput(id, &input, OMEK_QT_SOURCE "Atomizer::UpdateElstAtom - FindInput() failed");
    if (rc != ReturnCodeOk)
        return rc;
    record.mUsed = GetTrackDuration(*input);
    return ReturnCodeOk;
}

}  // namespace Native
}  // namespace QemQuickTime
