/*
 * Serves one MPGX file either as pictures or as sound, with a decoder object doing the reading.
 * AnalyzeHeader has to succeed first: it picks the side from the options, opens that decoder and
 * fills in the clip's format, size and length. GetFrame and LoadAudioFrames then turn
 * clip-relative positions into absolute ones, derive a playback direction for the decoder from the
 * previous request, and place the data behind an alignment padding in the caller's buffer. The
 * previous position is kept in the object, so the order of the calls affects the direction. Calls
 * that would write a header fail or deliver zero bytes.
 */
#include "omek/container/OmekMpgx.h"

#include "omek/container/OmekAudioRequest.h"
#include "omek/container/OmekContainerLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define MPGX_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPGX_SOURCE text)

namespace {

// Cuts the text to fit and terminates it in either case: with allocated 6, "MPEG2 Video" becomes
// "MPEG2". The callers reject allocated <= 0 beforehand; otherwise allocated - 1 would turn into a
// huge size_t and the limit would be lost.
bool CopyText(const char* text, char* out, int allocated)
{
    const std::size_t n = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(allocated - 1));
    std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

}  // namespace

OmekMpgx::OmekMpgx()
{
    // Both flags start true. AnalyzeHeader settles on one side: mHasAudio is looked at after the
    // options are evaluated, and mHasVideo is cleared once the audio decoder is open.
    mHasVideo = true;
    mHasAudio = true;
    mExpectedHeaderSize = 0;  // the decoders read the file themselves
}

OmekMpgx::~OmekMpgx() = default;

// AnalyzeHeader stores the same text as the property "VideoSubformat", so a change here has to be
// made there too. The audio text below is paired with "AudioSubformat" in the same way.
bool OmekMpgx::GetVideoSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        MPGX_ERROR("OmekMpgx::GetVideoSubformat - Invalid arguments.");
        return false;
    }
    return CopyText("MPEG2 Video", out, allocated);
}

bool OmekMpgx::GetAudioSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        MPGX_ERROR("OmekMpgx::GetAudioSubformat - Invalid arguments.");
        return false;
    }
    return CopyText("PCM S16LE", out, allocated);
}

bool OmekMpgx::SupportedPixelTypes(const int** list, int* count)
{
    // Static, because the caller receives a pointer to the array and uses it after the return.
    static const int types[] = {OmekTypeYuv8};
    *list = types;
    *count = 1;
    return true;
}

bool OmekMpgx::SupportedAudioBits(const int** list, int* count)
{
    static const int bits[] = {16};
    *list = bits;
    *count = 1;
    return true;
}

// Having no header to export counts as success with zero bytes, not as an error.
bool OmekMpgx::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekMpgx::GetQemExtensionHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekMpgx::CreateHeader()
{
    MPGX_ERROR("OmekMpgx::CreateHeader - MPGX files are read only");
    SetErrorMessage("clip object not opened for reading", 2);
    return false;
}

// Builds one line of black, which GetFrame copies into the added lines. Rgb8 black is all zeros;
// Yuv8 alternates chroma 128 and luma 16, so 4 bytes become 128, 16, 128, 16. bytes is the full
// line pitch, so a copied line leaves no gap at its end.
bool OmekMpgx::SetBlackLine(int pixel, int bytes)
{
    if (bytes <= 0 || (pixel != OmekTypeYuv8 && pixel != OmekTypeRgb8)) {
        MPGX_ERROR("OmekMpgx::SetBlackLine - unsupported pixel type");
        return false;
    }
    // assign throws when memory runs out; the exception is turned into a false return here so that
    // AnalyzeHeader can give up the decoder.
    try {
        mpBlackLine.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::exception&) {
        MPGX_ERROR("OmekMpgx::SetBlackLine - Failed to allocate mpBlackLine: null pointer.");
        return false;
    }
    if (pixel == OmekTypeYuv8)
        for (int i = 0; i < bytes; ++i)
            mpBlackLine[static_cast<std::size_t>(i)] = i % 2 == 0 ? 128 : 16;
    return true;
}

// Takes everything from the decoder and the options; the header bytes and the cache are ignored,
// and filled is merely checked for being negative.
bool OmekMpgx::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (mIsRecordable) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (fileOffset != 0) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - fileOffset != 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (filled < 0) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - filled < 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // Must come before the test below, since mHasAudio decides which decoder that test looks at. A
    // repeated call with the decoder already open returns at once and keeps the facts and the last
    // position.
    EvaluateAudioOption(mOptions);
    if ((mHasAudio && mpAudioDec) || (!mHasAudio && mpVideoDec))
        return true;
    // The name arrives as an array this method owns; the unique_ptr releases it on every return
    // path.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - GetName() returns null pointer.");
        return false;
    }
    int error = 0;
    if (mHasAudio) {
        mpAudioDec.reset(mpgxdec::AudioDecoderIf::Open(name.get(), &error));
        if (!mpAudioDec) {
            MPGX_ERROR("OmekMpgx::AnalyzeHeader - Failed to open audio decoder.");
            GlobalOmekLog.Logf(OmekLogTrace, error, OMEK_MPGX_SOURCE "AudioDecoderIf::Open failed! ERROR = %s",
                               mpgxdec::GetErrorText(error));
            return false;
        }
        std::int64_t total = 0;
        int channels = 0, rate = 0, perFrame = 0, frameBytes = 0;
        mpAudioDec->GetAudioInfo(&total, &channels, &rate, &perFrame, &frameBytes);
        mHasVideo = false;
        mAudio.mFrequency = rate;
        mAudio.mChannels = 4;
        mAudio.mBits = 16;
        mAudio.mTotalFrames = total;
        // A count of -1 stands for "up to the end": with 1000 samples in the file and a start of
        // 100, the count becomes 900.
        if (mClipCount == -1)
            mClipCount = static_cast<double>(total) - mClipStart;
        // Starting from the clip's first sample makes an opening request at that position count as
        // forward playback instead of a jump.
        mLastAudioStart = static_cast<std::int64_t>(mClipStart);
        mLastAudioCount = 0;
        // Kept for LoadAudioFrames, which accepts a request as reverse playback only if its size
        // is close to this number.
        mSamplesPerVideoFrame = perFrame;
        mProperties.SetProperty("AudioSubformat", "PCM S16LE");
        return true;
    }
    int pixel = OmekTypeYuv8;
    OmekOption("pixel", pixel, mOptions);
    if (pixel != OmekTypeYuv8 && pixel != OmekTypeRgb8) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - Unsupported mPixel (not OmekTypeYuv8/OmekTypeRgb8)");
        return false;
    }
    mPixel = pixel;
    mpVideoDec.reset(mpgxdec::VideoDecoderIf::Open(name.get(), pixel == OmekTypeYuv8 ? 0 : 1, 24, &error));
    if (!mpVideoDec) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - Failed to open the video decoder");
        GlobalOmekLog.Logf(OmekLogTrace, error, OMEK_MPGX_SOURCE "VideoDecoderIf::Open(...) failed! ERROR = %s",
                           mpgxdec::GetErrorText(error));
        return false;
    }
    int width = 0, height = 0;
    double rate = 0;
    std::int64_t records = 0;
    bool interlaced = false, topFirst = false;
    mpVideoDec->GetVideoInfo(&width, &height, &rate, &records, &interlaced, &topFirst);
    mX = width;
    mY = height;
    mFrameRate = rate;
    mVideo.mTotalFrames = records;
    mFields = interlaced ? OmekFieldsInterlaced : OmekFieldsProgressive;
    mFieldDominance = topFirst ? 1 : 2;
    mAspectX = 1;
    mAspectY = 1;
    mLinePitch = GetLinePitch(mPixel, mX);
    // The decoded height is remembered separately because mY may grow to 486 below, while the
    // decoder keeps delivering its own number of lines.
    mDecoderLines = mY;
    // GetFrame reserves pitch times decoded lines for the picture, so a larger decoder frame is
    // refused here. The decoder is reset on this failure, as otherwise the next call would find it
    // open and report success.
    if (mLinePitch <= 0 || mpVideoDec->GetFrameSize() > mLinePitch * mDecoderLines) {
        MPGX_ERROR("OmekMpgx::AnalyzeHeader - the decoded picture does not fit the line pitch");
        mpVideoDec.reset();
        return false;
    }
    // The rate limits are exclusive: 29.97 qualifies, exactly 30 or 25 does not. The black line is
    // made before mY changes, so a failure leaves no 486-line height without its filler.
    if (m480To486 && interlaced && rate > 29 && rate < 30 && mY == 480) {
        if (!SetBlackLine(mPixel, mLinePitch)) {
            MPGX_ERROR("OmekMpgx::AnalyzeHeader - Failed to call SetBlackLine() for 480->486 conversion!");
            mpVideoDec.reset();
            return false;
        }
        mY = 486;
    }
    mLastFrame = static_cast<std::int64_t>(mClipStart);
    // Computed after the height is final, so the six added lines are included: a pitch of 1440
    // gives 486 * 1440 = 699840 bytes.
    mDataSize = mY * mLinePitch;
    if (mClipCount == -1)
        mClipCount = static_cast<double>(records) - mClipStart;
    mProperties.SetProperty("VideoSubformat", "MPEG2 Video");
    return true;
}

bool OmekMpgx::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                        int* dataSize)
{
    if (!buffer || allocated <= 0 || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        MPGX_ERROR("OmekMpgx::GetFrame - Invalid parameters");
        SetErrorMessage("Invalid parameters", 2);
        return false;
    }
    if (mIsRecordable) {
        MPGX_ERROR("OmekMpgx::GetFrame - mIsRecordable");
        SetErrorMessage("Clip object not opened for reading", 2);
        return false;
    }
    if (!mHasVideo) {
        MPGX_ERROR("OmekMpgx::GetFrame - !mHasVideo");
        SetErrorMessage("Clip object not opened for video", 2);
        return false;
    }
    // mOpenFrameId counts from the clip start: start 100 and id 5 address frame 105 of the file.
    // The upper limit is the length of the file, not mClipCount.
    const std::int64_t f = static_cast<std::int64_t>(mClipStart) + mOpenFrameId;
    if (mOpenFrameId < 0 || f < 0 || f >= mVideo.mTotalFrames) {
        MPGX_ERROR("OmekMpgx::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (!mpVideoDec) {
        MPGX_ERROR("OmekMpgx::GetFrame - !mpVideoDec");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // 1 is a jump, 2 forward, 3 reverse. After frame 100, frames 100 to 104 give 2, frames 96 to
    // 99 give 3, and 95 or 105 give 1. A repeated frame therefore counts as forward.
    int direction = 1;
    if (f - mLastFrame >= 0 && f - mLastFrame <= 4)
        direction = 2;
    else if (mLastFrame - f >= 1 && mLastFrame - f <= 4)
        direction = 3;
    // Updated before the buffer checks and the decoding, so a request that fails later still
    // becomes the reference for the next one.
    mLastFrame = f;
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    // allocated has to cover the padding as well as the picture, so a buffer of exactly mDataSize
    // bytes suffices only when the padding is 0.
    if (static_cast<std::int64_t>(padding) + mDataSize > allocated) {
        MPGX_ERROR("OmekMpgx::GetFrame - rDataOffset + mDataSize > size");
        SetErrorMessage("output buffer overflow", 2);
        return false;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(buffer + padding);
    std::uint8_t* picture = out;
    std::int64_t room = allocated - padding;
    if (mY == 486 && !mpBlackLine.empty()) {
        // Lines 0, 1 and 482 to 485 are black; the picture starts at line 2.
        for (int line : {0, 1, 482, 483, 484, 485})
            std::memcpy(out + static_cast<std::size_t>(line) * mLinePitch, mpBlackLine.data(), mpBlackLine.size());
        picture = out + 2 * static_cast<std::size_t>(mLinePitch);
        room -= 2 * static_cast<std::int64_t>(mLinePitch);
    }
    if (room < static_cast<std::int64_t>(mDecoderLines) * mLinePitch) {
        MPGX_ERROR("OmekMpgx::GetFrame - Output buffer overflow!");
        SetErrorMessage("output buffer overflow", 2);
        return false;
    }
    // The decoder takes the room as an int, hence the cap for the 64-bit value. The four outputs
    // are set only after it has succeeded.
    if (!mpVideoDec->GetFrame(f, direction, static_cast<int>(std::min<std::int64_t>(room, INT32_MAX)), picture)) {
        MPGX_ERROR("OmekMpgx::GetFrame - Failed to get the video frame");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = padding;
    *dataSize = mDataSize;
    return true;
}

bool OmekMpgx::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                               int* filled)
{
    const OmekAudioRequest request =
        OmekCheckAudioRequest(*this, mpAudioDec != nullptr, OMEK_MPGX_SOURCE, "OmekMpgx::LoadAudioFrames", samples,
                              pBuffer, allocated, offset, filled, "rDataOffset + expected_size > size",
                              "Output buffer overflow");
    // Silenced means the request is already answered and counts as success without decoding; any
    // other outcome except Read is a failure.
    if (request.outcome != OmekAudioRequest::Read)
        return request.outcome == OmekAudioRequest::Silenced;
    const int padding = request.padding;
    // Samples leave as 32-bit words whatever mBits says, so 4 channels make 16 bytes per sample
    // frame.
    const std::int64_t frameBytes = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    const std::int64_t expected = request.expected;
    const std::int64_t s = firstSample + static_cast<std::int64_t>(mClipStart);
    // Same codes as in GetFrame. Reverse needs a block that ends exactly where the last one began,
    // with a size within 2 samples of both the last block and a video frame's worth.
    int direction = 1;
    if (s >= mLastAudioStart)
        direction = 2;
    else if (s + samples == mLastAudioStart && std::abs(mLastAudioCount - samples) <= 2 &&
             std::abs(mSamplesPerVideoFrame - samples) < 3)
        direction = 3;
    // A distance of five or more whole blocks is a jump: with 1000 samples per request, 4999
    // divides to 4 and keeps the direction, 5000 does not. samples is the divisor and must not be
    // 0 here.
    if (std::abs(s - mLastAudioStart) / samples > 4)
        direction = 1;
    mLastAudioStart = s;
    mLastAudioCount = samples;

    // Zeros for the samples before the first and behind the last.
    char* out = pBuffer + padding;
    const std::int64_t total = std::max<std::int64_t>(mAudio.mTotalFrames, 0);
    // Splits the request into front zeros, decoded samples and back zeros. With s = -100, samples
    // = 1000 and total = 500, front is 100, back is 400 and 500 samples are decoded from position
    // 0.
    std::int64_t first = s, remaining = samples, front = 0, back = 0;
    if (first < 0) {
        front = std::min<std::int64_t>(-first, remaining);
        remaining -= front;
        first += front;
    }
    if (first + remaining > total) {
        // max(first, total) covers a block lying wholly behind the end: first 600, remaining 100
        // and total 500 give back = 100, leaving nothing to decode.
        back = std::min<std::int64_t>(first + remaining - std::max(first, total), remaining);
        remaining -= back;
    }
    std::memset(out, 0, static_cast<std::size_t>(front * frameBytes));
    std::memset(out + (front + remaining) * frameBytes, 0, static_cast<std::size_t>(back * frameBytes));
    if (remaining > 0) {
        int bytes = 0;
        auto* samplesOut = reinterpret_cast<std::uint8_t*>(out + front * frameBytes);
        if (!mpAudioDec->GetSamples32(first, static_cast<int>(remaining), direction, &bytes, samplesOut)) {
            MPGX_ERROR("OmekMpgx::LoadAudioFrames - Failed to get the audio samples.");
            SetErrorMessage("internal program error", 2);
            return false;
        }
        // A decoder that delivers fewer bytes than asked is not an error; the rest becomes silence
        // and filled still reports the full size.
        if (bytes < remaining * frameBytes)
            std::memset(samplesOut + bytes, 0, static_cast<std::size_t>(remaining * frameBytes - bytes));
    }
    *filled = static_cast<int>(expected);
    return true;
}

const OmekFormatModule& OmekMpgxFormat()
{
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "MPGX";
        m.typeKey = "MPGX";
        m.create = OmekCreate<OmekMpgx>;
        return m;
    }();
    return module;
}
