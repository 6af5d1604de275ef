/*
 * Opens an LXF file as a video clip or an audio clip and serves pictures or samples through one
 * decoder of that kind. AnalyzeHeader has two jobs: given header bytes it just tests for the
 * file's signature, given a null header it creates the decoder and fills in the size, pitch, rate
 * and length that the reading methods depend on. GetFrame and LoadAudioFrames therefore need a
 * successful opening first, and both add mClipStart to the caller's position to get a position in
 * the file.
 */
#include "omek/container/OmekLxf.h"

#include "omek/container/OmekAudioRequest.h"
#include "omek/container/OmekContainerLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// The source prefix and text are joined as adjacent literals, so text must be a string literal,
// not a variable.
#define LXF_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_LXF_SOURCE text)

// Shared by all LXF clips. A change affects clips opened afterwards, since AnalyzeHeader reads it
// just before it creates a decoder.
int OmekLxf::mIndexTableInitialNumber = 32;

namespace {

// Cuts the text to fit, ends it with a zero byte and still returns true: "ABCDE" into 4 bytes
// becomes "ABC". allocated must be at least 1, because allocated - 1 is converted to an unsigned
// size; both callers check this first.
bool CopyText(const std::string& text, char* out, int allocated)
{
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(allocated - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return true;
}

// Codec 1 has no text of its own and gets the default, like any other unlisted number.
const char* AudioSubformatOf(int codec)
{
    switch (codec) {
    case 0: return "PCM-S16/24/32 or Dolby-E";
    case 2: return "Dolby AC3";
    case 3: return "Dolby-E Audio";
    case 4: return "MPEG Audio Layer-1/2";
    default: return "Unknown Audio Format";
    }
}

}  // namespace

// Both flags start set; an opening that creates the audio decoder clears mHasVideo, which is what
// GetFrame and RefreshTimecode test.
OmekLxf::OmekLxf()
{
    mHasVideo = true;
    mHasAudio = true;
    mExpectedHeaderSize = 0;  // the decoders read the file themselves
}

OmekLxf::~OmekLxf() = default;

const char* OmekLxf::GetFormatDescription(bool)
{
    return "VR Native Stream (LXF)";
}

// The list names one type, although AnalyzeHeader also accepts OmekTypeRgb8 through the option
// "pixel". The array is static, so the returned pointer stays valid after the call.
bool OmekLxf::SupportedPixelTypes(const int** list, int* count)
{
    static const int types[] = {OmekTypeYuv8};
    *list = types;
    *count = 1;
    return true;
}

// There is no header to write, so zero bytes count as success; filled may be null.
bool OmekLxf::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekLxf::CreateHeader()
{
    LXF_ERROR("OmekLxf::CreateHeader - LXF files are read only");
    SetErrorMessage("clip object not opened for reading", 2);
    return false;
}

bool OmekLxf::GetQemExtensionHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// Until a video opening has stored the codec's name, the MPEG2 text stands in for it. A text
// longer than the buffer is cut without an error.
bool OmekLxf::GetVideoSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        LXF_ERROR("OmekLxf::GetVideoSubformat - Invalid arguments.");
        return false;
    }
    return CopyText(mVideoSubformat.empty() ? "MPEG2 Video (mp2v)" : mVideoSubformat, out, allocated);
}

bool OmekLxf::GetAudioSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        LXF_ERROR("OmekLxf::GetAudioSubformat - Invalid arguments.");
        return false;
    }
    return CopyText(mAudioSubformat.empty() ? "Raw PCM S16/S24/S32LE" : mAudioSubformat, out, allocated);
}

// Sets mTimeCode for a frame counted from the clip's start. With mStartFrame 90000, mClipStart 50
// and frame 10, the timecode is that of frame 90060. The sum is made in 64 bits and checked before
// it is narrowed to int; when it is out of range, or there is no video or frame rate, the previous
// mTimeCode stays.
void OmekLxf::RefreshTimecode(std::int64_t frame)
{
    if (!mHasVideo || mFrameRate <= 0)
        return;
    const std::int64_t n = mStartFrame + static_cast<std::int64_t>(mClipStart) + frame;
    if (n < 0 || n > INT32_MAX)
        return;
    mTimeCode = FrameToTc(static_cast<int>(n), mFrameRate, mStartDropFrame);
}

bool OmekLxf::AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*)
{
    if (header) {
        static const char sync[8] = {'L', 'E', 'I', 'T', 'C', 'H', 0, 0};
        // The length is tested first so that a shorter header is not read past its end. The two
        // zero bytes behind the letters belong to the signature.
        if (filled >= 8 && std::memcmp(header, sync, 8) == 0) {
            GlobalOmekLog.Log(OmekLogTrace, 0, "OmekLxf: valid LXF tag found!");
            return true;
        }
        return false;
    }
    if (mIsRecordable) {
        LXF_ERROR("OmekLxf::AnalyzeHeader - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    bool metadataOnly = false, currentDuration = false;
    OmekOption("metadata_only", metadataOnly, mOptions);
    OmekOption("get_current_duration", currentDuration, mOptions);
    EvaluateAudioOption(mOptions);
    // A decoder that already exists is kept, so a repeated call skips the opening. The failure
    // paths behind a created decoder reset it, which lets a later call try the opening again.
    if (!((mHasAudio && mpAudioDec) || (!mHasAudio && mpVideoDec))) {
        // GetName hands over an array that must be freed here; the unique_ptr does so on every
        // return.
        std::unique_ptr<char[]> name(GetName(0));
        if (!name) {
            LXF_ERROR("OmekLxf::AnalyzeHeader - GetName() returns null pointer.");
            return false;
        }
        // At least two points are probed, even when the setting is 0 or negative.
        const int probes = std::max(mIndexTableInitialNumber, 2);
        if (mHasAudio) {
            mpAudioDec.reset(new (std::nothrow) lxfcodec::LxfAudioDecoder);
            if (!mpAudioDec) {
                LXF_ERROR("OmekLxf::AnalyzeHeader - new LxfAudioDecoder() failed!");
                return false;
            }
            const int rc = mpAudioDec->Open(name.get(), true, probes, metadataOnly, currentDuration);
            if (rc != lxfcodec::LXF_OK) {
                GlobalOmekLog.Logf(OmekLogTrace, rc, OMEK_LXF_SOURCE "Starting audio decoder failed! ERROR = %s",
                                   lxfcodec::GetErrorText(rc));
                LXF_ERROR("OmekLxf::AnalyzeHeader - Failed to open the audio decoder");
                mpAudioDec.reset();
                return false;
            }
            int codec = 0, channels = 0, rate = 0, bits = 0, perFrame = 0, bytes = 0;
            std::int64_t total = 0, current = 0;
            mpAudioDec->GetAudioInfo(&codec, &total, &current, &channels, &rate, &bits, &perFrame, &bytes);
            mHasVideo = false;
            mAudio.mChannels = channels;
            // Sizes other than 16 and 24 are reported as 32. Whatever is reported, LoadAudioFrames
            // counts 4 bytes per sample.
            mAudio.mBits = bits == 16 || bits == 24 ? bits : 32;
            mAudio.mFrequency = rate;
            mAudio.mTotalFrames = total;
            mAudio.mCurrentLength = currentDuration ? current : -1;
            // A count of -1 stands for everything from mClipStart to the end: 1000 sample frames
            // with a start of 200 give 800.
            if (mClipCount == -1)
                mClipCount = static_cast<double>(total) - mClipStart;
            mAudioSubformat = AudioSubformatOf(codec);
            mProperties.SetProperty("AudioSubformat", mAudioSubformat);
        } else {
            int pixel = OmekTypeYuv8;
            OmekOption("pixel", pixel, mOptions);
            if (pixel != OmekTypeYuv8 && pixel != OmekTypeRgb8) {
                LXF_ERROR("OmekLxf::AnalyzeHeader - Unsupported mPixel (not OmekTypeYuv8/OmekTypeRgb8)");
                return false;
            }
            mPixel = pixel;
            // One processor is left free, within limits of 1 to 15 threads: 1 processor gives 1
            // thread, 8 give 7, 64 give 15.
            const int threads = std::max(1, std::min(vastrelon::Utilities::GetProcessorCount(), 16) - 1);
            mpVideoDec.reset(new (std::nothrow) lxfcodec::LxfVideoDecoder);
            if (!mpVideoDec) {
                LXF_ERROR("OmekLxf::AnalyzeHeader - new LxfVideoDecoder() failed!");
                return false;
            }
            const int rc = mpVideoDec->Open(name.get(), pixel == OmekTypeYuv8 ? 0 : 1, threads, probes,
                                            metadataOnly, currentDuration);
            if (rc != lxfcodec::LXF_OK) {
                GlobalOmekLog.Logf(OmekLogTrace, rc, OMEK_LXF_SOURCE "Starting video decoder failed! ERROR = %s",
                                   lxfcodec::GetErrorText(rc));
                LXF_ERROR("OmekLxf::AnalyzeHeader - Failed to open the video decoder");
                mpVideoDec.reset();
                return false;
            }
            int codec = 0, width = 0, height = 0;
            double rate = 0;
            std::int64_t total = 0, current = 0;
            bool interlaced = false, topFirst = false, drop = false;
            std::uint32_t timecode = 0;
            mpVideoDec->GetVideoInfo(&codec, &width, &height, &rate, &total, &current, &interlaced, &topFirst,
                                     &drop, &timecode);
            mX = width;
            mY = height;
            mFrameRate = rate;
            mStartDropFrame = drop;
            int start = 0;
            // A start timecode that cannot be converted does not stop the opening: the failure is
            // logged and counting begins at frame 0.
            if (TcToFrame(&start, &mStartDropFrame, static_cast<int>(timecode), rate)) {
                mStartFrame = start;
            } else {
                mStartFrame = 0;
                LXF_ERROR("OmekLxf::AnalyzeHeader - OmekIo::TcToFrame() failed");
            }
            mVideoSubformat = lxfcodec::VideoCodecName(codec);
            mProperties.SetProperty("VideoSubformat", mVideoSubformat);
            mLinePitch = GetLinePitch(mPixel, mX);
            mFields = interlaced ? OmekFieldsInterlaced : OmekFieldsProgressive;
            mFieldDominance = topFirst ? 1 : 2;
            mAspectX = 1;
            mAspectY = 1;
            // mDecodedLines and mDecodedSize describe the picture as the decoder writes it, mY and
            // mDataSize the picture the caller receives. They differ for converted 608-line
            // pictures.
            mDecodedLines = height;
            mDecodedSize = mLinePitch * height;
            // GetFrame decodes into memory sized from the line pitch, so a decoder picture larger
            // than pitch times height has to be refused here.
            if (mLinePitch <= 0 || mpVideoDec->FrameBytes() > mDecodedSize) {
                LXF_ERROR("OmekLxf::AnalyzeHeader - the decoded picture does not fit the line pitch");
                mpVideoDec.reset();
                return false;
            }
            // The decoder still writes all 608 lines, so it needs a buffer of its own before 576
            // of them are handed on. The 32 extra bytes leave room to align the start.
            if (mConvert608To576 && height == 608) {
                mY = 576;
                const std::size_t bytes = static_cast<std::size_t>(mLinePitch) * 608 + 32;
                mpVBIFrameBufferRaw.reset(new (std::nothrow) std::uint8_t[bytes]);
                if (!mpVBIFrameBufferRaw) {
                    LXF_ERROR("OmekLxf::AnalyzeHeader - Failed to allocate buffer for mpVBIFrameBuffer!");
                    mpVideoDec.reset();
                    return false;
                }
                const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(mpVBIFrameBufferRaw.get());
                // Moves the start to a multiple of 32: an address with remainder 8 advances by 24
                // bytes, an aligned one by 0. The pointer lies inside the raw array, which owns
                // the memory, and being non-null it sends GetFrame down the cropping path.
                mpVBIFrameBuffer = mpVBIFrameBufferRaw.get() + ((32 - raw % 32) % 32);
            }
            mVideo.mTotalFrames = total;
            mVideo.mCurrentLength = currentDuration ? current : -1;
            if (mClipCount == -1)
                mClipCount = static_cast<double>(total) - mClipStart;
            // Computed after mY may have dropped to 576, so that the size leaves out the 32
            // removed lines.
            mDataSize = mLinePitch * mY;
        }
    }
    if (mHasVideo)
        RefreshTimecode(mOpenFrameId > 0 ? mOpenFrameId : 0);
    return mHasAudio ? mpAudioDec != nullptr : mpVideoDec != nullptr;
}

// Delivers the picture numbered mOpenFrameId. The caller finds it at buffer + *dataOffset, not at
// buffer itself, and the four output values are written on success only.
bool OmekLxf::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset, int* dataSize)
{
    if (!buffer || allocated <= 0 || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        LXF_ERROR("OmekLxf::GetFrame - Invalid parameters");
        SetErrorMessage("Invalid parameters", 2);
        return false;
    }
    if (mIsRecordable) {
        LXF_ERROR("OmekLxf::GetFrame - mIsRecordable");
        SetErrorMessage("Clip object not opened for reading", 2);
        return false;
    }
    if (!mHasVideo) {
        LXF_ERROR("OmekLxf::GetFrame - !mHasVideo");
        SetErrorMessage("Clip object not opened for video", 2);
        return false;
    }
    // The absolute number is tested against the length of the whole file, not against mClipCount.
    // With mClipStart 100 and mOpenFrameId 5, frame 105 is read, so the file must hold at least
    // 106 frames.
    const std::int64_t frame = static_cast<std::int64_t>(mClipStart) + mOpenFrameId;
    if (mOpenFrameId < 0 || frame < 0 || frame >= mVideo.mTotalFrames) {
        LXF_ERROR("OmekLxf::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (!mpVideoDec) {
        LXF_ERROR("OmekLxf::GetFrame - !mpVideoDec");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // The picture starts behind a padding that depends on the buffer's address, so the same
    // allocated size can suffice for one buffer and not for another. The sum is made in 64 bits to
    // keep it from wrapping.
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    if (static_cast<std::int64_t>(padding) + mDataSize > allocated) {
        LXF_ERROR("OmekLxf::GetFrame - rDataOffset + mDataSize > size");
        SetErrorMessage("output buffer overflow", 2);
        return false;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(buffer + padding);
    bool ok;
    // With a pitch of 1440 bytes, copying begins 46080 bytes into the decoded picture and takes
    // mDataSize bytes, the remaining 576 lines.
    if (mpVBIFrameBuffer) {
        // 608-line pictures: the first 32 lines (VBI) are dropped.
        ok = mpVideoDec->GetFrame(frame, mDecodedSize, mpVBIFrameBuffer);
        if (ok)
            std::memcpy(out, mpVBIFrameBuffer + static_cast<std::size_t>(mLinePitch) * 32,
                        static_cast<std::size_t>(mDataSize));
    } else {
        // Without cropping the decoder writes straight into the caller's buffer, limited to the
        // room behind the padding.
        ok = mpVideoDec->GetFrame(frame, allocated - padding, out);
    }
    if (!ok) {
        LXF_ERROR("OmekLxf::GetFrame - Failed to get the video frame");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = padding;
    *dataSize = mDataSize;
    // Comes after the decoding, so a failed read leaves the old timecode in place.
    RefreshTimecode(mOpenFrameId);
    return true;
}

bool OmekLxf::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                              int* filled)
{
    const OmekAudioRequest request =
        OmekCheckAudioRequest(*this, mpAudioDec != nullptr, OMEK_LXF_SOURCE, "OmekLxf::LoadAudioFrames", samples,
                              pBuffer, allocated, offset, filled, "(rDataOffset + expected_size) > size",
                              "output buffer overflow");
    // Silenced ends the call as a success without touching the decoder; any outcome other than
    // Read and Silenced is a failure.
    if (request.outcome != OmekAudioRequest::Read)
        return request.outcome == OmekAudioRequest::Silenced;
    const int padding = request.padding;
    const std::int64_t frameBytes = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    const std::int64_t expected = request.expected;
    char* out = pBuffer + padding;
    // Zeros before the first sample and behind the last.
    const std::int64_t total = std::max<std::int64_t>(mAudio.mTotalFrames, 0);
    std::int64_t first = firstSample + static_cast<std::int64_t>(mClipStart);
    std::int64_t remaining = samples;
    std::int64_t front = 0, back = 0;
    // Splits the request into front silence, samples of the file and back silence. With first
    // -100, 1000 samples and a total of 500, front becomes 100 and first 0, then back becomes 900
    // - 500 = 400, which leaves 500 to decode. A request wholly outside the file ends with
    // remaining 0.
    if (first < 0) {
        front = std::min<std::int64_t>(-first, remaining);
        remaining -= front;
        first += front;
    }
    if (first + remaining > total) {
        back = std::min<std::int64_t>(first + remaining - std::max(first, total), remaining);
        remaining -= back;
    }
    std::memset(out, 0, static_cast<std::size_t>(front * frameBytes));
    std::memset(out + (front + remaining) * frameBytes, 0, static_cast<std::size_t>(back * frameBytes));
    // The two fills above have already covered the whole request, so the decoder is not asked for
    // zero samples.
    if (remaining <= 0) {
        *filled = static_cast<int>(expected);
        return true;
    }
    int bytes = 0;
    auto* samplesOut = reinterpret_cast<std::uint8_t*>(out + front * frameBytes);
    if (!mpAudioDec->GetSamples(first, static_cast<int>(remaining), &bytes, samplesOut)) {
        LXF_ERROR("OmekLxf::LoadAudioFrames - Failed to get the audio samples.");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // The decoder may deliver fewer bytes than asked for; the gap is filled with zeros and the
    // full size is still reported.
    const std::int64_t wanted = remaining * frameBytes;
    if (bytes < wanted)
        std::memset(samplesOut + bytes, 0, static_cast<std::size_t>(wanted - bytes));
    *filled = static_cast<int>(expected);
    return true;
}

bool OmekLxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[SEEK-INDEX-TABLE]", &OmekLxf::ConfigLine,
                                  OMEK_LXF_SOURCE "OmekLxf::ConfigSection - !pLine");
}

// Stores the number as it is read; the lower limit of 2 is applied at opening. Lines without the
// known key go to the shared refusal.
bool OmekLxf::ConfigLine(const char* line)
{
    int value = 0;
    if (line && OmekOption("initial_item_number", value, line)) {
        mIndexTableInitialNumber = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_LXF_SOURCE "OmekLxf::mIndexTableInitialNumber");
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_LXF_SOURCE "OmekLxf::ConfigLine");
}

// Must match the initial value of the static member, so that a reset restores the state at program
// start.
void OmekLxf::ResetSettings()
{
    mIndexTableInitialNumber = 32;
}

// The descriptor is built once, on the first call, and the returned reference stays valid until
// the program ends.
const OmekFormatModule& OmekLxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "lxf";
        m.typeKey = "LXF";
        m.create = OmekCreate<OmekLxf>;
        m.configSection = &OmekLxf::ConfigSection;
        m.resetSettings = &OmekLxf::ResetSettings;
        m.probeRank = 17;
        return m;
    }();
    return module;
}
