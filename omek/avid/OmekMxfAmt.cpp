#include "omek/avid/OmekMxfAmt.h"

#include "omek/avid/OmekAvidLog.h"
#include "omek/avid/OmekMxfAmtCapabilityHelper.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/avid/OmekMxfAmtHelper.h"
#include "omek/avid/OmekMxfAmtProperties.h"
#include "omek/codec/McDvCodecs.h"
#include "platform/os/BufferedFile.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::mutex gPluginLock;
bool gPluginsLoaded = false;

void AmtLogError(const char* text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
}

void AmtTrace(const char* text)
{
    GlobalOmekLog.Log(OmekLogTrace, __LINE__, text);
}

constexpr int kAudioScratch = 4 * 1024 * 1024;

}  // namespace

OmekMxfAmt::OmekMxfAmt()
{
    mIsVirtual = true;
    mIsContainer = true;
    mHasVideo = true;
    mHasAudio = true;
    mX = -1;
    mY = -1;
    mAudioTrackCount = 0;
    mExpectedHeaderSize = 0;
    for (std::int64_t& s : mLastAudioSample)
        s = -1;
}

OmekMxfAmt::~OmekMxfAmt()
{
    // A clip written and not ended is ended here: its failure is logged
    // once, with its cause, by the end of writing.
    if (!mWritingEnded && mIsRecordable && mAmtSession.amt_instance)
        EndWriting();
    CloseAll();
}

bool OmekMxfAmt::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mWritingEnded && mIsRecordable && mAmtSession.amt_instance) {
        mWritingEnded = true;
        if (!EndWritingClip()) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EndWriting - EndWritingClip() failed");
            mEndFailed = true;
        }
    }
    if (mEndFailed)
        return false;
    return OmekIo::EndWriting();
}

void OmekMxfAmt::CloseAll()
{
    if (mLeaveAmtSessionOpen)
        return;
    if (mAudioTracksOpen) {
        for (int t = 1; t <= std::min(mAudioTrackCount, kMaxAudioTracks); ++t)
            CloseAmtTrack(&mAmtSession, t);
        mAudioTracksOpen = false;
    }
    if (mVideoTrackOpen) {
        CloseAmtTrack(&mAmtSession, 0);
        mVideoTrackOpen = false;
    }
    if (mAmtSession.amt_instance) {
        const int code = CloseAmtFile(&mAmtSession);
        if (code != AMT_OK)
            AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - CloseAmtFile() failed!");
    }
    mFileOpen = false;
}

bool OmekMxfAmt::AmtFailed(int code, const char* line)
{
    char text[1024];
    const char* message = GetAmtErrorString(code);
    std::snprintf(text, sizeof text, "%sAmt Error: %s", OMEK_MXF_AMT_SOURCE, message ? message : "");
    AmtLogError(text);
    AmtLogError(line);
    return false;
}

bool OmekMxfAmt::LoadPlugins()
{
    std::lock_guard<std::mutex> lock(gPluginLock);
    AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadPlugins - entering");
    if (gPluginsLoaded) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadPlugins - AMT Plugins could not be loaded because they have "
                                     "been already loaded.");
        return true;
    }
    const int code = LoadAmtPlugins();
    if (code != AMT_OK) {
        char text[1024];
        const char* message = GetAmtErrorString(code);
        std::snprintf(text, sizeof text, "%sAmt Error: %s", OMEK_MXF_AMT_SOURCE, message ? message : "");
        AmtLogError(text);
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadPlugins - LoadAmtPlugins() failed!");
        return false;
    }
    gPluginsLoaded = true;
    AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadPlugins - leaving");
    return true;
}

bool OmekMxfAmt::GetCapability(unsigned index, const char** line)
{
    return OmekMxfAmtCapabilityHelper::GetCapability(static_cast<int>(std::min(index, 0x7fffffffu)), line);
}

bool OmekMxfAmt::SupportedPixelTypes(const int** list, int* count)
{
    return OmekMxfAmtCapabilityHelper::SupportedPixelTypes(list, count);
}

bool OmekMxfAmt::SupportedAudioBits(const int** list, int* count)
{
    return OmekMxfAmtCapabilityHelper::SupportedAudioBits(list, count);
}

bool OmekMxfAmt::GetVideoSubformat(char* out, int allocated)
{
    const char* name = GetPixelName(mPixel);
    if (!out || allocated <= 0 || !name || static_cast<int>(std::strlen(name)) >= allocated) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetVideoSubformat - !(pOut && len > 0)");
        return false;
    }
    std::strcpy(out, name);
    return true;
}

bool OmekMxfAmt::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return false;
}

bool OmekMxfAmt::OpenAmtClip()
{
    if (mAmtSession.amt_instance) {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - mAmtSession.amt_instance");
        return true;
    }
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - GetName() failed");
        return false;
    }
    std::string path(name.get());
    mAmtDrive.FromOmekOption(mOptions ? mOptions : "", true);
    const bool interplay = mAmtDrive.IsInterplay();
    if (!interplay) {
        if (path.find(".AAF") == std::string::npos && path.find(".aaf") == std::string::npos) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - Input file is not AAF!");
            return false;
        }
        const std::size_t dot = path.find_last_of('.');
        if (dot == std::string::npos) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - rPath.find_last_of(\".\") failed");
            return false;
        }
        const std::string xml = path.substr(0, dot + 1) + "XML";
        // The properties sidecar, read through the media I/O layer.
        qemos::BufferedFile f;
        if (f.Open(xml, qemos::BufferedFile::ReadOnly) != 0) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - fopen( xml ) failed");
            return false;
        }
        std::int64_t length = -1;
        if (f.Size(&length) != 0 || length < 0 || length >= 2147483647L) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - Could not get xml file length!");
            return false;
        }
        std::string text(static_cast<std::size_t>(length), '\0');
        std::size_t got = 0;
        if (f.ReadAt(0, &text[0], text.size(), &got) != 0) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - bytes_read <= 0 && !feof(xml_f)");
            return false;
        }
        text.resize(got);
        if (text.find("<audioBits>") == std::string::npos) {
            AmtLogError(OMEK_MXF_AMT_SOURCE
                     "OmekMxfAmt::OpenAmtClip - Could not get audio bits from amt properties!");
            return false;
        }
    }
    if (!LoadPlugins()) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - LoadPlugins() failed");
        return false;
    }
    if (interplay) {
        bool master = false;
        const std::string db = OmekMxfAmtHelper::DetermineInterplayDatabasePath(mAmtDrive, path, true, &master);
        if (db.empty() || !master) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - ( interplay_db_path.empty() || !is_masterclip )");
            return false;
        }
        AmtTrace(OMEK_MXF_AMT_SOURCE "Start OpenInterplayClip()");
        const int code = OpenInterplayClip(&mAmtSession, 0, mAmtDrive.GetWebServiceUrl().c_str(), db.c_str(),
                                           mAmtDrive.GetUser().c_str(), mAmtDrive.GetPass().c_str());
        if (code != AMT_OK)
            return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - OpenInterplayClip() failed!");
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - OpenAmtFile( interplay ) succeeded!");
    } else {
        std::string windows = path;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        const int code = OpenAafClip(&mAmtSession, windows.c_str(), 0, 0, 0, 0);
        if (code != AMT_OK)
            return AmtFailed(code,
                             OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - OpenAafClip() for shared storage failed!");
        AmtLogError(mAmtDrive.GetPathAafProjects().empty()
                     ? OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - OpenAmtFile( local ) succeeded!"
                     : OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAmtClip - OpenAmtFile( shared storage ) succeeded!");
    }
    mProperties = mAmtSession.media_properties ? mAmtSession.media_properties : "";
    GlobalOmekLog.Log(OmekLogTrace, __LINE__, mProperties.c_str());
    return true;
}

bool OmekMxfAmt::OpenVideo()
{
    using namespace OmekMxfAmtProperties;
    if (!OpenAmtClip()) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - !OpenAmtClip()");
        return false;
    }
    mFileOpen = true;
    int code = OpenAmtTrack(&mAmtSession, 0, 0);
    if (code != AMT_OK)
        return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - OpenAmtTrack() failed!");
    mVideoTrackOpen = true;
    std::int64_t duration = 0;
    code = GetAmtTrackDuration(&mAmtSession, 0, &duration);
    if (code != AMT_OK)
        return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - GetAmtTrackDuration() failed!");
    mClipCount = static_cast<double>(duration) - mClipStart;
    if (mClipCount <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - mClipCount <= 0 ");
        return false;
    }
    mVideoDuration = duration;
    mVideo.mTotalFrames = duration;
    const std::string& p = mProperties;
    if (!RealAfter(p, "<framesPerSecond>", mFrameRate)) {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - Could not get framerate from input.");
        return false;
    }
    if (std::fabs(mFrameRate - 29.97) < 0.01)
        mFrameRate = 30000.0 / 1001;
    else if (std::fabs(mFrameRate - 59.94) < 0.01)
        mFrameRate = 60000.0 / 1001;
    else if (std::fabs(mFrameRate - 23.976) < 0.01)
        mFrameRate = 24000.0 / 1001;
    mAspectX = 1;
    mAspectY = 1;
    if (!IntAfter(p, "<storedHeight>", mStoredHeight) || !IntAfter(p, "<displayHeight>", mY)) {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - Could not get mY from input!");
        return false;
    }
    if (!IntAfter(p, "<storedWidth>", mStoredWidth) || !IntAfter(p, "<displayWidth>", mX)) {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - Could not get mX from input!");
        return false;
    }
    std::string reel;
    if (TextBetween(p, "<tapeName>", "</tapeName>", reel)) {
        QemCore::CopyUtf8Field(mReelName, sizeof mReelName, OmekMxfAmtProperties::XmlUnescape(reel));
    } else {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - Could not get reel name from input!");
    }
    if (p.find("SS_274M_P") != std::string::npos || p.find("SS_296M_P") != std::string::npos ||
        p.find("SS_525_60_P") != std::string::npos || p.find("SS_625_50_P") != std::string::npos)
        mFields = OmekFieldsProgressive;
    else if (p.find("SS_274M_I") != std::string::npos || p.find("SS_625_50_I") != std::string::npos ||
             p.find("SS_525_60_I") != std::string::npos)
        mFields = OmekFieldsInterlaced;
    if (!DeterminePixelType(p, mX, mFields, mStoredWidth, mPixel)) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - DeterminePixelType() failed");
        return false;
    }
    if (mX == 720)
        mY = mFrameRate == 25 ? 576 : 486;
    else if (mX == 1280)
        mY = 720;
    else if (mX == 1440 || mX == 1920)
        mY = 1080;
    mStored1440 = false;
    if ((mPixel == 136 || mPixel == 137 || mPixel == 138) && mX == 1440 && mY == 1080) {
        mX = 1920;
        mStored1440 = true;
        mIs1440Stored = true;
    }
    std::string drop;
    mDropFrame = false;
    if (TextBetween(p, "<dropFrame>", "</dropFrame>", drop)) {
        std::transform(drop.begin(), drop.end(), drop.begin(), [](unsigned char c) { return std::tolower(c); });
        mDropFrame = drop.find("true") != std::string::npos;
    }
    std::string tc;
    if (TextBetween(p, "<timecode>", "</timecode>", tc)) {
        const std::int32_t word = ParseTimecodeText(tc);
        int frame = 0;
        bool dropOut = false;
        const int packed = word == -1 ? -1 : (word & ~0x40) | (mDropFrame ? 0x40 : 0);
        if (packed == -1 || !TcToFrame(&frame, &dropOut, packed, mFrameRate))
            AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - TcToFrame() failed!");
        else
            mStartTcFrame = frame;
    } else {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenVideo - Could not get timecode from amt properties!");
    }
    mDataOffset = 0;
    mLinePitch = GetLinePitch(mPixel, mX);
    mDataSize = mLinePitch > 0 ? mLinePitch * mY : 0;
    int tracks = 0;
    if (IntAfter(p, "<audioTracks>", tracks))
        mAudioTrackCount = tracks;
    return true;
}

bool OmekMxfAmt::OpenAudio()
{
    using namespace OmekMxfAmtProperties;
    if (!OpenAmtClip()) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - !OpenAmtClip()");
        return false;
    }
    mFileOpen = true;
    const std::string& p = mProperties;
    if (p.find("Avid::PCM::Uncompressed") == std::string::npos &&
        p.find("Avid::WAVE::Uncompressed") == std::string::npos) {
        AmtTrace(OMEK_MXF_AMT_SOURCE
                 "OmekMxfAmt::OpenAudio - Could not find Avid::PCM::Uncompressed in amt properties!");
        return false;
    }
    int channels = 0;
    if (!IntAfter(p, "<audioTracks>", channels)) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - Could not get audio channels from amt properties.");
        return false;
    }
    if (channels <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - no audio track found!");
        return false;
    }
    // Read positions are kept for 16 tracks; a clip with more is refused
    // rather than read with positions that are not tracked.
    if (channels > kMaxAudioTracks) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - more than 16 audio tracks");
        return false;
    }
    if (!IntAfter(p, "<audioBits>", mAudio.mBits) || mAudio.mBits < 1 || mAudio.mBits > 32) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - Could not get audio bits from amt properties.");
        return false;
    }
    if (!RealAfter(p, "<audioBitRate>", mAudio.mFrequency) || mAudio.mFrequency <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE
                 "OmekMxfAmt::OpenAudio - Could not get audio frequency from amt properties.");
        return false;
    }
    mAudio.mChannels = channels;
    mAudioTrackCount = channels;
    mLittleEndian = true;  // PCM of MXF files
    for (int i = 1; i <= channels; ++i) {
        const int code = OpenAmtTrack(&mAmtSession, 1, i);
        if (code != AMT_OK)
            return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - OpenAmtTrack() failed!");
        mAudioTracksOpen = true;
    }
    std::int64_t duration = 0;
    const int code = GetAmtTrackDuration(&mAmtSession, 1, &duration);
    if (code != AMT_OK)
        return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - GetAmtTrackDuration() failed!");
    if (!RealAfter(p, "<framesPerSecond>", mFrameRate) || mFrameRate <= 0) {
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::OpenAudio - Could not get framerate from input.");
        return false;
    }
    if (std::fabs(mFrameRate - 29.97) < 0.01)
        mFrameRate = 30000.0 / 1001;
    else if (std::fabs(mFrameRate - 59.94) < 0.01)
        mFrameRate = 60000.0 / 1001;
    else if (std::fabs(mFrameRate - 23.976) < 0.01)
        mFrameRate = 24000.0 / 1001;
    mAudioUnits = duration;
    const std::int64_t samples =
        static_cast<std::int64_t>(static_cast<double>(duration) / mFrameRate * mAudio.mFrequency + 1e-6);
    mAudio.mTotalFrames = samples;
    if (mClipCount == -1)
        mClipCount = static_cast<double>(samples) - mClipStart;
    mPixel = 0;
    mX = 0;
    mY = 0;
    mDataOffset = 0;
    mLinePitch = 0;
    mDataSize = 0;
    return true;
}

bool OmekMxfAmt::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (mIsRecordable) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AnalyzeHeader - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (fileOffset != 0 || filled < 0) {
        AmtLogError(fileOffset != 0 ? OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AnalyzeHeader - fileOffset != 0"
                                 : OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AnalyzeHeader - filled < 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    EvaluateAudioOption(mOptions);
    bool ok;
    if (mHasVideo) {
        ok = OpenVideo();
        if (!ok) {
            SetErrorMessage("unrecognized or unsupported MXF video subformat", 6);
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AnalyzeHeader - OpenVideo() failed");
        }
    } else {
        ok = OpenAudio();
        if (!ok) {
            SetErrorMessage("unrecognized or unsupported MXF audio subformat", 6);
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AnalyzeHeader - OpenAudio() failed");
        }
    }
    if (!mErrorBits.decided)
        mErrorBits.Record(ok ? 4 : 1);
    return ok;
}

int OmekMxfAmt::FrameDiskSize()
{
    if (!mIsValid)
        return 0;
    if (!mHasVideo)
        return OmekIo::FrameDiskSize();
    if (mFrameRate <= 0 || mAudio.mFrequency < 0 || mAudio.mBits < 0 || mAudio.mChannels < 0)
        return mDataSize;
    const double r = mFrameRate;
    const bool ntsc = r > 29 && r < 30;
    double v = 0;
    switch (mPixel) {
    case 96: case 98: case 102: case 104: v = 917504; break;
    case 97: case 103: v = 606208; break;
    case 99: case 100: v = 458752; break;
    case 101: v = 303104; break;
    case 106: v = 188416; break;
    case 185: v = 1835008; break;
    case 122: v = ntsc ? 208896 : 253952; break;
    case 123: v = ntsc ? 167936 : 200704; break;
    case 124: v = ntsc ? 126976 : 151552; break;
    case 126: case 142: v = 5e7 / r * 0.125; break;
    case 136: v = 1.8e7 / r * 0.125; break;
    case 137: v = 2.5e7 / r * 0.125; break;
    case 138: case 166: v = 3.5e7 / r * 0.125; break;
    case 143: v = 1e8 / r * 0.125; break;
    case 127: case 128: case 129: case 133: v = mcdv::Encoder::GetCompressedSize(mPixel, r, mX, mY); break;
    default:
        AmtTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::FrameDiskSize - pixel type not inplemented yet.");
        v = 0;
    }
    double a = 0;
    if (v > 0 && mAudio.mFrequency > 0 && mAudio.mBits > 0 && mAudio.mChannels > 0)
        a = std::trunc(mAudio.mFrequency / r * mAudio.mBits * mAudio.mChannels * 0.125);
    const double result = std::trunc((v + a) / 0.7);
    return result > 0 && result < 2147483647.0 ? static_cast<int>(result) : mDataSize;
}

bool OmekMxfAmt::DecodeStored(const unsigned char* data, int size, char* buffer, int allocated, std::int64_t index)
{
    int filled = 0;
    return OmekMxfAmtEncodeDecodeUnit::DecodeImage(data, size, reinterpret_cast<std::uint8_t*>(buffer), allocated,
                                                   filled, mPixel, mX, mY, mFrameRate, index, this);
}

int OmekMxfAmt::ReadFrame(std::int64_t frame, void* buffer, int bufferSize)
{
    const unsigned char* data = nullptr;
    std::int32_t size = 0;
    const int code = ReadAmtTrackSample(&mAmtSession, 0, frame, &data, &size);
    if (code != AMT_OK) {
        AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ReadFrame - ReadAmtTrackSample() failed!");
        return 0;
    }
    mLastVideoSample = frame;
    if (!data || size <= 0 || !buffer || size > bufferSize)
        return 0;
    std::memcpy(buffer, data, static_cast<std::size_t>(size));
    return size;
}

bool OmekMxfAmt::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                          int* dataSize)
{
    int ho = 0, hs = 0, doff = 0, ds = 0;
    auto finish = [&](bool ok) {
        if (headerOffset)
            *headerOffset = ho;
        if (headerSize)
            *headerSize = hs;
        if (dataOffset)
            *dataOffset = doff;
        if (dataSize)
            *dataSize = ds;
        return ok;
    };
    if (mIsRecordable) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return finish(false);
    }
    if (!mHasVideo) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - !mHasVideo");
        SetErrorMessage("clip object not opened for video", 2);
        return finish(false);
    }
    if (!buffer || allocated < mDataSize) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - size < rHeaderOffset + mDataSize");
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_MXF_AMT_SOURCE "%d < %d + %d = %d", allocated, 0, mDataSize,
                           mDataSize);
        SetErrorMessage("buffer too small", 2);
        return finish(false);
    }
    const std::int64_t index = static_cast<std::int64_t>(mOpenFrameId + mClipStart);
    if (mOpenFrameId < 0 || index < 0 || index >= mVideoDuration) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return finish(false);
    }
    if (!mAmtSession.amt_instance && (!OpenAmtClip() || OpenAmtTrack(&mAmtSession, 0, 0) != AMT_OK)) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - OpenAmtClip() failed");
        return finish(false);
    }
    const unsigned char* data = nullptr;
    std::int32_t size = 0;
    const int code = ReadAmtTrackSample(&mAmtSession, 0, index, &data, &size);
    if (code != AMT_OK)
        return finish(AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - ReadAmtTrackSample() failed!"));
    mLastVideoSample = index;
    if (!data || size <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - !buf_ptr || !buf_size ");
        return finish(false);
    }
    if (mVideo.mBypassCodec) {
        // Never more than the buffer holds.
        const int copy = std::min(size, allocated);
        std::memcpy(buffer, data, static_cast<std::size_t>(copy));
        ds = copy;
        mVariableFrameSize = true;
        if (mX == 1920 && mStored1440)
            mX = 1440;
    } else {
        if (!DecodeStored(data, size, buffer, allocated, index)) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetFrame - DecodeImage() failed!");
            return finish(false);
        }
        ds = mDataSize;
        mVariableFrameSize = false;
    }
    mTimeCode = FrameToTc(static_cast<int>(mStartTcFrame + index), mFrameRate, mDropFrame);
    return finish(true);
}

bool OmekMxfAmt::LoadAudioFrames(std::int64_t position, int samples, char* pBuffer, int allocated, int* offset,
                                 int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (mIsRecordable) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasAudio) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - !mHasAudio");
        SetErrorMessage("clip object not opened for audio", 2);
        return false;
    }
    if (!pBuffer) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - !pBuffer");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    if (samples <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE
                 "OmekMxfAmt::LoadAudioFrames - samples <= 0 && ( !mAudio.mBypassCodec || samples != -1 )");
        return false;
    }
    const int channels = mAudio.mChannels;
    const std::int64_t need = static_cast<std::int64_t>(samples) * channels * 4;
    if (need > allocated) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - buffer too small!");
        return false;
    }
    if (mPlayHints.valid && mPlayHints.muteAudio) {
        std::memset(pBuffer, 0, static_cast<std::size_t>(need));
        return true;
    }
    if (!mAmtSession.amt_instance && !OpenAudio()) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - OpenAmtClip() failed");
        return false;
    }
    const int bytesPer = (mAudio.mBits + 7) / 8;
    const double perUnit = mAudio.mFrequency / mFrameRate;
    const std::int64_t start = position + static_cast<std::int64_t>(mClipStart);
    // The first edit unit and the offset into it.
    std::int64_t unit = static_cast<std::int64_t>(std::floor(static_cast<double>(start) / perUnit + 1e-9));
    auto unitStart = [&](std::int64_t u) {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(u) * perUnit + 1e-6));
    };
    while (unit > 0 && unitStart(unit) > start)
        --unit;
    while (unitStart(unit + 1) <= start)
        ++unit;
    std::int64_t skip = start - unitStart(unit);
    int done = 0;
    int* out = reinterpret_cast<int*>(pBuffer);
    std::vector<const unsigned char*> chunks(static_cast<std::size_t>(channels));
    while (done < samples) {
        if (unit >= mAudioUnits) {
            // Behind the end of the clip: silence.
            std::memset(out + static_cast<std::int64_t>(done) * channels, 0,
                        static_cast<std::size_t>(samples - done) * channels * 4);
            done = samples;
            break;
        }
        if (!mScratch.Request(kAudioScratch)) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - ERROR - (!mScratch.GetBuffer() || "
                                         "mSctratch.GetRequestedSize() < request)!");
            return false;
        }
        int n = -1;
        for (int t = 1; t <= channels; ++t) {
            std::int64_t& last = mLastAudioSample[t - 1];
            if (last >= 0 && unit < last) {
                // Tracks are read forward; an earlier unit reopens the track.
                int code = CloseAmtTrack(&mAmtSession, t);
                if (code != AMT_OK)
                    return AmtFailed(code,
                                     OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - CloseAmtTrack( audio ) failed!");
                code = OpenAmtTrack(&mAmtSession, 1, t);
                if (code != AMT_OK)
                    return AmtFailed(code,
                                     OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - OpenAmtTrack( audio ) failed!");
            }
            const unsigned char* data = nullptr;
            std::int32_t size = 0;
            const int code = ReadAmtTrackSample(&mAmtSession, t, unit, &data, &size);
            if (code != AMT_OK)
                return AmtFailed(code,
                                 OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - ReadAmtTrackSample() failed!");
            last = unit;
            if (!data || size <= 0) {
                AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - !buf_ptr || buf_size <= 0");
                return false;
            }
            std::int64_t m = size / bytesPer - skip;
            if (m <= 0) {
                AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - n <= 0");
                m = 0;
            }
            m = std::min<std::int64_t>(m, samples - done);
            // The scratch holds the interleaved samples of one unit.
            m = std::min<std::int64_t>(m, kAudioScratch / (bytesPer * channels));
            if (n < 0 || m < n)
                n = static_cast<int>(m);
            unsigned char* scratch = reinterpret_cast<unsigned char*>(mScratch.data);
            const unsigned char* from = data + skip * bytesPer;
            for (std::int64_t i = 0; i < m; ++i)
                std::memcpy(scratch + (i * channels + (t - 1)) * bytesPer, from + i * bytesPer,
                            static_cast<std::size_t>(bytesPer));
        }
        if (n <= 0)
            break;
        if (!ImportAudioFrames(out + static_cast<std::int64_t>(done) * channels, mScratch.data, n)) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - ImportAudioFrames() failed");
            return false;
        }
        done += n;
        skip = 0;
        ++unit;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(done) * channels * 4;
    if (bytes <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - rDataFilled <= 0");
        return false;
    }
    if (filled)
        *filled = static_cast<int>(bytes);
    return true;
}

bool OmekMxfAmt::LoadEditUnit(std::int64_t unit, char* buffer, int allocated, int* filled)
{
    *filled = 0;
    if (mIsRecordable || !mHasAudio || !buffer || mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetAudioEditUnit - invalid clip or buffer");
        return false;
    }
    if (!mAmtSession.amt_instance && !OpenAudio()) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - OpenAmtClip() failed");
        return false;
    }
    const int channels = mAudio.mChannels;
    const int bytesPer = (mAudio.mBits + 7) / 8;
    std::int64_t n = -1;
    std::vector<std::pair<const unsigned char*, std::int64_t>> tracks;
    std::vector<std::vector<unsigned char>> copies(static_cast<std::size_t>(channels));
    for (int t = 1; t <= channels; ++t) {
        std::int64_t& last = mLastAudioSample[t - 1];
        if (last >= 0 && unit < last) {
            int code = CloseAmtTrack(&mAmtSession, t);
            if (code == AMT_OK)
                code = OpenAmtTrack(&mAmtSession, 1, t);
            if (code != AMT_OK)
                return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - OpenAmtTrack( audio ) failed!");
        }
        const unsigned char* data = nullptr;
        std::int32_t size = 0;
        const int code = ReadAmtTrackSample(&mAmtSession, t, unit, &data, &size);
        if (code != AMT_OK)
            return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - ReadAmtTrackSample() failed!");
        last = unit;
        if (!data || size <= 0) {
            AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - !buf_ptr || buf_size <= 0");
            return false;
        }
        // The toolkit's sample is valid until its next call: keep a copy.
        copies[static_cast<std::size_t>(t - 1)].assign(data, data + size);
        const std::int64_t m = size / bytesPer;
        if (n < 0 || m < n)
            n = m;
    }
    const std::int64_t bytes = n * channels * bytesPer;
    if (bytes <= 0) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - read_size_all_channels <= 0");
        return false;
    }
    if (bytes > allocated) {
        AmtLogError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::LoadAudioFrames - read_size_all_channels > allocated");
        return false;
    }
    for (int t = 0; t < channels; ++t)
        for (std::int64_t i = 0; i < n; ++i)
            std::memcpy(buffer + (i * channels + t) * bytesPer, copies[static_cast<std::size_t>(t)].data() + i * bytesPer,
                        static_cast<std::size_t>(bytesPer));
    mLastSoundProps.Clear();
    mLastSoundProps.mFrequency = mAudio.mFrequency;
    mLastSoundProps.mChannels = channels;
    mLastSoundProps.mBits = mAudio.mBits;
    mLastSoundProps.mContainerBits = bytesPer * 8;
    mLastSoundProps.SetUsedDataSize(static_cast<int>(bytes));
    *filled = static_cast<int>(bytes);
    return true;
}

bool OmekMxfAmt::GetAudioEditUnit(OmekSound& sound, int, std::int64_t frame, int)
{
    int filled = 0;
    const bool loaded = LoadEditUnit(frame, sound.mpBuffer, sound.mAllocated, &filled);
    sound.SetAndClampSizes(0, 0, 0, loaded ? filled : 0);
    sound.mProps[0] = mLastSoundProps;
    sound.mProps[1] = mLastSoundProps;
    return loaded && mLastSoundProps.IsValid();
}
