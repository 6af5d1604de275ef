/*
 * Reads and writes clips through the decoder and encoder interfaces of mediacodecs, and registers
 * one general format module with three variants. Reading starts in AnalyzeHeader, which opens the
 * sound or the video decoder and fills in the clip's properties; GetFrame and LoadAudioFrames then
 * fetch from that decoder and tell it, by comparison with the previous request, whether the clip
 * is playing or jumping. Writing starts in CreateHeader, which settles the parameters from caller,
 * options and preset. The first picture or sound block creates the encoder from them, and
 * EndWriting finishes the file.
 */
#include "omek/codec/OmekFFMedia.h"

#include "omek/codec/FormatConverters.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/SoundEnd.h"
#include "qemcore/OmekOption.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>

// Takes string literals only, since the source prefix is joined by literal concatenation; texts
// with values go through Logf.
#define FFMEDIA_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FFMEDIA_SOURCE text)

namespace {

using namespace mediacodecs;

// Pixel types of the module and the decoder output that delivers each.
struct PixelRow {
    int pixel;
    int output;
};
// Searched in both directions, so a pixel type and a decoder output may each occur in one row
// only.
const PixelRow kPixelTable[] = {
    {3, OutUyvy8}, {10, OutRgb24}, {11, OutRgba}, {16, OutBgr24},
    {17, OutBgra}, {22, OutR210},  {43, OutV210}, {158, OutYuyv8},
};

// Gives -1 for a pixel type that the decoder cannot be asked for; OpenVideo then refuses the
// forced type.
int OutputOfPixel(int pixel)
{
    for (const PixelRow& row : kPixelTable)
        if (row.pixel == pixel)
            return row.output;
    return -1;
}

// The -1 for an unknown output fails the mPixel <= 0 test in OpenVideo, so such a clip does not
// open.
int PixelOfOutput(int output)
{
    for (const PixelRow& row : kPixelTable)
        if (row.output == output)
            return row.pixel;
    return -1;
}

// Takes the codecKind of the video parameters. The 4 that CreateMediaEncoder uses for "no stream"
// has no text here, nor in the sound version below.
const char* VideoCodecText(int codec)
{
    switch (codec) {
    case 0: return "MPEG4 AVC/H264 (avc1)";
    case 1: return "MPEG4 Visual (mp4v)";
    case 2: return "MPEG2 Video (mp2v)";
    case 3: return "V210 Raw Video (v210)";
    default: return nullptr;
    }
}

const char* AudioCodecText(int codec)
{
    switch (codec) {
    case 0: return "MPEG4 Advanced Audio Coding (aac)";
    case 1: return "Dolby Digital AC3";
    case 2: return "MPEG-1/2 Audio (mpa)";
    case 3: return "Raw PCM Audio (s24le)";
    default: return nullptr;
    }
}

// The writing presets: format, vcodec, profile, level, vpreset, spreset,
// rcmode, vbitrate, vmaxrate, gopsize, acodec, abitrate, schannels.
struct Preset {
    // Compared with the value of the ffmedia_preset option.
    const char* name;
    // The rows of kPresets fill these fields by position, so their order and the order of the
    // numbers have to change together.
    int format, vcodec, profile, level, vpreset, spreset, rcmode, vbitrate, vmaxrate, gopsize, acodec, abitrate,
        schannels;
};
// A name may begin with another one, as mp4-proxy-f1 does with mp4-proxy; FindPreset tells them
// apart by the character behind the name.
const Preset kPresets[] = {
    {"mp4-proxy-f1", 0, 0, 1, 9, 11, 2, 8, 2500, -1, -1, 0, 128, 2},
    {"mp4-proxy", 0, 0, 0, 17, 12, 2, 8, 1500, -1, -1, 0, 128, 2},
    {"mts-proxy", 1, 0, 0, 17, 12, 2, 8, 1500, -1, -1, 1, 128, 2},
    {"avi-v210-pcm", 5, 3, 6, 17, 12, 5, 8, 0, -1, -1, 3, 0, 16},
};

// Gives null both without the option and for an unknown name, so a misspelt preset leads to the
// plain defaults.
const Preset* FindPreset(const char* options)
{
    const char* value = nullptr;
    if (!OmekGetOptionValue("ffmedia_preset", value, options) || !value)
        return nullptr;
    for (const Preset& preset : kPresets) {
        const std::size_t n = std::strlen(preset.name);
        // The name has to end at the end of the text or at a comma. For "mp4-proxy-f1,fps=25" the
        // row mp4-proxy does not match, because a '-' follows its nine characters.
        if (std::strncmp(value, preset.name, n) == 0 && (value[n] == 0 || value[n] == ','))
            return &preset;
    }
    return nullptr;
}

// The option's value, else the preset's, else the default (the default
// only without a preset).
int OptionOr(const char* key, const char* options, const Preset* preset, int presetValue, int fallback)
{
    // With the preset mp4-proxy the video bit rate starts at 1500, without a preset at 2000; an
    // ffmedia_vbitrate option replaces either. A preset value of -1 counts as a value and does not
    // bring the default back.
    int value = preset ? presetValue : fallback;
    OmekOption(key, value, options);
    return value;
}

// Text that does not fit is cut, and the result is always terminated: with 6 bytes allocated, five
// characters and the zero are written. The size has to be at least 1, as 0 would wrap around in
// the subtraction; both callers check that.
bool CopyText(const std::string& text, char* out, int allocated)
{
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(allocated) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return true;
}

int DecoderThreads()
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown; the lower bound turns that, and
    // a single processor, into one thread.
    return std::max(processors - 1, 1);
}

// Lets a caller step through a table until the result is false. With a null line pointer it only
// answers whether the index exists; past the end the line is set to null.
bool Capability(const char* const* lines, unsigned count, unsigned index, const char** line)
{
    if (!line)
        return index < count;
    if (index >= count) {
        *line = nullptr;
        return false;
    }
    *line = lines[index];
    return true;
}

}  // namespace

// Both kinds of content start as present. AnalyzeHeader looks at mHasAudio first, so the video
// decoder is opened only once that flag has been cleared.
OmekFFMedia::OmekFFMedia()
{
    mIsContainer = true;
    mIsVirtual = true;
    mHasVideo = true;
    mHasAudio = true;
    mExpectedHeaderSize = 0;
    mAudioTrackCount = 0;
}

OmekFFMedia::~OmekFFMedia()
{
    // An encoding not ended is ended here: its failure is logged once, with
    // its cause, by the end of writing.
    if (mpEncoder)
        EndWriting();
}

// Can be called more than once: the encoder is gone after the first call, so the file is not
// finished twice, and mEndFailed makes later calls report the failure again without logging it
// again.
bool OmekFFMedia::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mpEncoder) {
        const int code = mpEncoder->FinishEncoding(nullptr);
        // Closed after a failed finish too, before the object is released.
        mpEncoder->Close();
        mpEncoder.reset();
        if (code != 0) {
            FFMEDIA_ERROR("OmekFFMedia::EndWriting - MediaEncoderIf::FinishEncoding() failed");
            GlobalOmekLog.Log(OmekLogTrace, code, "MediaEncoderIf::FinishEncoding()");
            mEndFailed = true;
        }
    }
    if (mEndFailed)
        return false;
    // The base class gets to end its part only when the encoder finished without an error.
    return OmekIoExProp::EndWriting();
}

bool OmekFFMedia::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FFMEDIA-FILEFORMAT]", &OmekFFMedia::ConfigLine,
                                  OMEK_FFMEDIA_SOURCE "OmekFFMedia::ConfigSection - !pLine");
}

// Knows a single setting. Any other line, and a null one, goes to the common refusal.
bool OmekFFMedia::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_FFMEDIA_SOURCE "OmekFFMedia::ConfigLine");
}

// Before a file has been analysed there is no description: then the type key stands in if the
// caller insists, and null is returned otherwise. The pointer refers to the member string and
// holds only while that is unchanged.
const char* OmekFFMedia::GetFormatDescription(bool wanted)
{
    if (mFormatDescription.empty())
        return wanted ? GetTypeKey() : nullptr;
    return mFormatDescription.c_str();
}

// The decoder's own description has priority; the text for the codec kind serves clips that have
// none, such as those being written.
bool OmekFFMedia::GetVideoSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        FFMEDIA_ERROR("FFMedia::GetVideoSubformat - Invalid arguments.");
        return false;
    }
    if (!mVideoSubformat.empty())
        return CopyText(mVideoSubformat, out, allocated);
    const char* text = VideoCodecText(mVideoParams.codecKind);
    if (!text) {
        FFMEDIA_ERROR("FFMedia::GetVideoSubformat - Unknown video codec type.");
        return false;
    }
    return CopyText(text, out, allocated);
}

bool OmekFFMedia::GetAudioSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        FFMEDIA_ERROR("FFMedia::GetAudioSubformat - Invalid arguments.");
        return false;
    }
    if (!mAudioSubformat.empty())
        return CopyText(mAudioSubformat, out, allocated);
    // Reached when no decoder has supplied a text, so the kind set by CreateHeader or
    // CreateMediaEncoder decides.
    const char* text = AudioCodecText(mAudioParams.codecKind);
    if (!text) {
        FFMEDIA_ERROR("FFMedia::GetAudioSubformat - Unknown audio codec type.");
        return false;
    }
    return CopyText(text, out, allocated);
}

// Succeeds with zero bytes, because the encoder opens the file by name and is fed the frames
// directly; there is no separate header to hand out.
bool OmekFFMedia::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

int OmekFFMedia::LinePitch(int pixel) const
{
    // This layout stores lines in groups of 48 pixels with 128 bytes each, and a partial group
    // takes a whole one. A width of 1920 gives 40 groups or 5120 bytes; 1280 gives 27 groups or
    // 3456 bytes.
    if (pixel == OmekTypeDpxYuv10Le)
        return (mX + 47) / 48 * 128;
    return GetLinePitch(pixel, mX);
}

// Clearing a vector keeps its memory, hence the shrinking. The properties read from the file stay
// in place.
void OmekFFMedia::FreeReading()
{
    mVideoFrame.clear();
    mVideoFrame.shrink_to_fit();
    mBlackLine.clear();
    mBlackLine.shrink_to_fit();
    mpVideoDec.reset();
    mpAudioDec.reset();
}

// ---------------------------------------------------------------------------
// Reading

bool OmekFFMedia::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    // The guards come first: this method is for clips opened to read, starting at the file's first
    // byte.
    if (mIsRecordable) {
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (fileOffset != 0) {
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - fileOffset != 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (filled < 0) {
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - filled < 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // With this option the file is opened just to fill in the clip's properties.
    bool metadataOnly = false;
    OmekOption("metadata_only", metadataOnly, mOptions);

    // A decoder left from an earlier call is kept, so analysing again does not reopen the file.
    const bool exists = mHasAudio ? mpAudioDec != nullptr : mpVideoDec != nullptr;
    if (!exists) {
        std::unique_ptr<char[]> name(GetName(0));
        if (!name) {
            FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - GetName() returns null pointer.");
            return false;
        }
        const std::int64_t size = vastrelon::FileOperations::GetFileSize64(name.get());
        if (size < 0) {
            FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - Failed to get the file size.");
            return false;
        }
        // One decoder per object: a clip with mHasAudio set gets its sound opened and no pictures,
        // so reading both takes two objects.
        const bool opened = mHasAudio ? OpenAudio(name.get(), size, DecoderThreads())
                                      : OpenVideo(name.get(), size, DecoderThreads());
        if (!opened)
            return false;
    }
    // The properties are filled in by now, so the decoders are released at once; a later GetFrame
    // or LoadAudioFrames on this object fails for want of one.
    if (metadataOnly) {
        FreeReading();
        return true;
    }
    return mpVideoDec != nullptr || mpAudioDec != nullptr;
}

// Opens the sound decoder and copies its properties into the clip. On each failure the decoder is
// dropped again, so a non-null mpAudioDec means a usable sound stream.
bool OmekFFMedia::OpenAudio(const std::string& name, std::int64_t size, int threads)
{
    int code = 0;
    mpAudioDec.reset(CreateAudioDecoder(name.c_str(), size, threads, &code, 1));
    // A file with pictures only is not logged as an error. The call still fails, but the track
    // counts are set to 1 and 0, so the caller can see why.
    if (code == DEC_VIDEO_ONLY) {
        mpAudioDec.reset();
        mVideoTrackCount = 1;
        mAudioTrackCount = 0;
        return false;
    }
    if (code != DEC_OK || !mpAudioDec) {
        mpAudioDec.reset();
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - Failed to open audio decoder.");
        GlobalOmekLog.Logf(OmekLogTrace, code, "AudioDecoderIf::Open failed! ERROR = %s", GetErrorString(code));
        return false;
    }
    std::int64_t samples = 0;
    int channels = 0, rate = 0, bytesPerFrame = 0, is32 = 0, bits = 0, bitRate = 0, streams = 0;
    double duration = 0;
    mpAudioDec->GetInfo(mFormatDescription, mAudioSubformat, duration, bitRate, streams, samples, channels, rate,
                        bytesPerFrame, is32, bits);
    mAudioTrackCount = streams;
    if (mAudioTrackCount < 1) {
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - mHasAudio && mAudioTrackCount <= 0.");
        mpAudioDec.reset();
        return false;
    }
    mAudio.mTotalFrames = samples;
    mAudio.mChannels = channels;
    mAudio.mFrequency = rate;
    mAudio.mBits = bits;
    mDataOffset = 0;
    mVideoTrackCount = 0;
    // A count of -1 stands for "not set" and becomes the rest of the file behind the clip start:
    // 48000 samples with a start of 8000 give 40000.
    if (mClipCount == -1)
        mClipCount = static_cast<double>(samples) - mClipStart;
    // Prepares the play test in LoadAudioFrames as if an empty read had just ended at the clip
    // start.
    mPrevAudioStart = static_cast<std::int64_t>(mClipStart);
    mPrevAudioCount = 0;
    mProperties.SetProperty("AudioSubformat", mAudioSubformat);
    return true;
}

// Opens the video decoder, settles the pixel type and derives the picture's layout from it. The
// order matters: the pitch needs width and pixel type, and the data size needs the pitch and the
// final height.
bool OmekFFMedia::OpenVideo(const std::string& name, std::int64_t size, int threads)
{
    mPixel = OmekTypeUnknown;
    mDecoderOutput = OutAsDecoded;
    bool forced = false;
    int forcedPixel = 0;
    OmekOption("force_pixel_type", forced, mOptions);
    // Forcing takes both options. With force_pixel_type alone the flag is cleared again, and the
    // decoder's own output decides.
    if (forced && OmekOption("pixel", forcedPixel, mOptions)) {
        // A forced type of 0 leaves the request at OutAsDecoded, so the pixel type follows from
        // what the decoder reports.
        if (forcedPixel != 0) {
            const int output = OutputOfPixel(forcedPixel);
            if (output < 0) {
                FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - Unsupported pixel format! Supported mPixel right now: "
                              "OmekTypeYuv8/OmekTypeDpxYuv10Le");
                SetErrorMessage("unsupported pixel type", 6);
                return false;
            }
            mDecoderOutput = output;
        }
    } else {
        forced = false;
    }
    bool metadataOnly = false;
    OmekOption("metadata_only", metadataOnly, mOptions);
    int code = 0;
    mpVideoDec.reset(CreateVideoDecoder(name.c_str(), size, threads, mDecoderOutput, 24, &code, metadataOnly));
    // The counterpart of the video-only case in OpenAudio: no error is logged, and the track
    // counts tell the caller that the file holds sound only.
    if (code == DEC_AUDIO_ONLY) {
        mpVideoDec.reset();
        mVideoTrackCount = 0;
        mAudioTrackCount = 1;
        return false;
    }
    if (code != DEC_OK || !mpVideoDec) {
        mpVideoDec.reset();
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - Failed to open the video decoder");
        GlobalOmekLog.Logf(OmekLogTrace, code, "VideoDecoderIf::Open(...) failed! ERROR = %s", GetErrorString(code));
        return false;
    }
    double duration = 0, rate = 0;
    int bitRate = 0, videoStreams = 0, audioStreams = 0, width = 0, height = 0, aspectNum = 0, aspectDen = 0;
    int flags = 0, profile = 0, output = 0;
    std::int64_t frames = 0;
    mpVideoDec->GetInfo(mFormatDescription, mVideoSubformat, duration, bitRate, videoStreams, audioStreams, width,
                        height, rate, frames, aspectNum, aspectDen, flags, profile, output);
    mVideoTrackCount = videoStreams;
    mAudioTrackCount = audioStreams;
    if (mVideoTrackCount < 1) {
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - mHasVideo && mVideoTrackCount <= 0.");
        mpVideoDec.reset();
        return false;
    }
    // From here on the member holds the output that the decoder really delivers, which replaces
    // the one requested.
    mDecoderOutput = output;
    mX = width;
    mY = height;
    mFrameRate = rate;
    mAspectX = aspectNum;
    mAspectY = aspectDen;
    // A forced type is kept as given; otherwise the table translates the decoder's output.
    if (forced) {
        mPixel = forcedPixel != 0 ? forcedPixel : PixelOfOutput(output);
    } else {
        mPixel = PixelOfOutput(output);
    }
    if (mPixel <= 0) {
        FFMEDIA_ERROR("OmekFFMedia::AnalyzeHeader - Unsupported output pixel format from decoder!");
        mpVideoDec.reset();
        return false;
    }
    mLinePitch = LinePitch(mPixel);
    mFields = (flags & FRAME_INTERLACED) ? OmekFieldsInterlaced : OmekFieldsProgressive;
    // Progressive pictures get 2 as well, unless the top-field flag is set for them.
    mFieldDominance = (flags & FRAME_TOP_FIELD_FIRST) ? 1 : 2;
    mNtsc486 = false;
    // Interlaced pictures of 480 lines at about 29.97 frames a second are presented with 486
    // lines. GetFrame adds the six missing ones in black, two above and four below, so the black
    // line has to be ready before the clip counts as open.
    if ((flags & FRAME_INTERLACED) && rate > 29 && rate < 30 && height == 480) {
        if (!SetBlackLine(mPixel, mLinePitch)) {
            mpVideoDec.reset();
            return false;
        }
        mNtsc486 = true;
        // Changed before mDataSize is computed below, so the frame size includes the added lines.
        // The decoder still delivers 480.
        mY = 486;
    }
    mVideo.mTotalFrames = frames;
    if (mClipCount == -1)
        mClipCount = static_cast<double>(frames) - mClipStart;
    // With the step at 0, a first request for the frame at the clip start is the expected one and
    // runs as forward play.
    mPrevFrame = static_cast<std::int64_t>(mClipStart);
    mFrameStep = 0;
    const std::int64_t first = static_cast<std::int64_t>(mClipStart);
    std::int64_t end = static_cast<std::int64_t>(mClipStart + mClipCount);
    // Keeps the end of the range at 1 or more, even when the clip count comes out as zero or
    // negative.
    if (end <= 0)
        end = 1;
    mpVideoDec->SetPlayRange(first, end);
    mDataOffset = 0;
    mDataSize = mY * mLinePitch;
    mProperties.SetProperty("VideoSubformat", mVideoSubformat);
    return true;
}

// Prepares one black line for GetFrame to copy. The pixel type has to have a pattern here: one
// without, such as 158, makes OpenVideo fail for the pictures that need added lines.
bool OmekFFMedia::SetBlackLine(int pixel, int lineBytes)
{
    static const std::uint8_t yuv8[] = {0x80, 0x10, 0x80, 0x10};
    static const std::uint8_t v210[] = {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04};
    static const std::uint8_t zero[] = {0};
    const std::uint8_t* pattern = nullptr;
    std::size_t length = 0;
    switch (pixel) {
    case 3: pattern = yuv8; length = sizeof yuv8; break;
    case 10: case 11: case 16: case 17: case 22: pattern = zero; length = 1; break;
    case 43: pattern = v210; length = sizeof v210; break;
    default:
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FFMEDIA_SOURCE "OmekFFMedia::SetBlackLine - no black line for pixel type %d", pixel);
        return false;
    }
    if (lineBytes <= 0) {
        FFMEDIA_ERROR("OmekFFMedia::SetBlackLine - lineBytes <= 0");
        return false;
    }
    mBlackLine.assign(static_cast<std::size_t>(lineBytes) + 8, 0);
    // The pattern is repeated from the start of the line, so the buffer can be copied to the start
    // of any picture line.
    for (std::size_t i = 0; i < mBlackLine.size(); ++i)
        mBlackLine[i] = pattern[i % length];
    return true;
}

// Delivers the picture mOpenFrameId of the clip. The data begins behind some alignment padding in
// the caller's buffer, and dataOffset reports where. On failure the four output values are left as
// they were.
bool OmekFFMedia::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                           int* dataSize)
{
    if (!buffer || allocated <= 0 || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - invalid parameters");
        return false;
    }
    if (mIsRecordable) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasVideo) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - !mHasVideo");
        SetErrorMessage("clip object not opened for video", 2);
        return false;
    }
    // The requested number counts from the clip start, while the decoder counts from the file
    // start. With a clip start of 100, request 5 is frame 105, and the limit is the file's total,
    // not the clip's count.
    const std::int64_t absolute = static_cast<std::int64_t>(mOpenFrameId) + static_cast<std::int64_t>(mClipStart);
    if (mOpenFrameId < 0 || absolute < 0 || absolute >= mVideo.mTotalFrames) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (!mpVideoDec) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - !mpVideoDec");
        SetErrorMessage("internal program error", 2);
        return false;
    }

    // Play mode: consecutive frames read ahead, steps below 8 frames keep
    // the direction, anything else is a single access.
    const std::int64_t s = static_cast<std::int64_t>(mClipStart);
    const std::int64_t l = static_cast<std::int64_t>(mClipCount);
    const std::int64_t n = absolute;
    // The frame that would continue the current movement, wrapped around at the clip's ends so
    // that looped playback counts as play. For a clip of 50 frames from 100, a step of 1 after
    // frame 149 leads to 100, and a step of -1 after 100 leads to 149.
    std::int64_t expected = mPrevFrame + mFrameStep;
    if (l > 0) {
        if (expected < s)
            expected += l;
        else if (expected >= s + l)
            expected -= l;
    }
    // An unexpected request teaches the new step but is itself a single access. After frame 10
    // with step 1, a request for 14 is single and sets the step to 4; a following request for 18
    // is then expected and counts as forward play.
    if (n != expected)
        mFrameStep = n - mPrevFrame;
    int mode = PLAY_SINGLE;
    if (n == expected && std::llabs(mFrameStep) < 8)
        mode = mFrameStep >= 0 ? PLAY_FORWARD : PLAY_REVERSE;
    // The directly following frame is forward play even when the last step was another one.
    if (n == mPrevFrame + 1)
        mode = PLAY_FORWARD;
    // Updated only now, because the step above is measured from the previous request.
    mPrevFrame = n;
    mLastVideoMode = mode;

    // The padding depends on the buffer's address, so the same frame may lie at different offsets
    // in different buffers. The allocation has to leave room for it beyond mDataSize.
    const int padding =
        static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    if (static_cast<std::int64_t>(padding) + mDataSize > allocated) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - rDataOffset + mDataSize > size");
        SetErrorMessage("output buffer overflow", 2);
        return false;
    }
    char* out = buffer + padding;
    int space = allocated - padding;
    if (mNtsc486) {
        for (int line : {0, 1, 482, 483, 484, 485})
            std::memcpy(out + static_cast<std::size_t>(line) * mLinePitch, mBlackLine.data(),
                        static_cast<std::size_t>(mLinePitch));
        out += 2 * mLinePitch;
        space = 480 * mLinePitch;
    }
    int flags = mode;
    if (!mpVideoDec->GetFrame(n, flags, space, out)) {
        FFMEDIA_ERROR("OmekFFMedia::GetFrame - Failed to get the video frame");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = padding;
    *dataSize = mDataSize;
    return true;
}

bool OmekFFMedia::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                                  int* filled)
{
    // Cleared before any check, so a refused call reports no data.
    if (filled)
        *filled = 0;
    if (offset)
        *offset = 0;
    if (!pBuffer || allocated <= 0 || !offset || !filled || samples < 0) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - invalid parameters");
        return false;
    }
    if (!mpAudioDec) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - !mpAudioDec");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mIsRecordable) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasAudio) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - !mHasAudio");
        SetErrorMessage("clip object not opened for audio", 2);
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    const int padding =
        static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    // Samples are delivered as 32-bit values whatever mBits says, hence 4 bytes per channel: 1920
    // samples of 2 channels take 15360 bytes.
    const std::int64_t frame = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    const std::int64_t expected = frame * samples;
    if (padding + expected > allocated) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - (rDataOffset + expected_size) > size");
        SetErrorMessage("output buffer overflow", 2);
        return false;
    }
    *offset = padding;
    char* out = pBuffer + padding;

    // Zeros for the samples before the file's first and behind its last.
    const std::int64_t total = std::max<std::int64_t>(mAudio.mTotalFrames, 0);
    std::int64_t first = firstSample + static_cast<std::int64_t>(mClipStart);
    std::int64_t remaining = samples;
    std::int64_t front = 0, back = 0;
    // A read that begins 100 samples before the file, for 1000 samples, gets 100 of silence and
    // then 900 from sample 0 on. A read that lies wholly in front leaves nothing to decode.
    if (first < 0) {
        front = std::min<std::int64_t>(-first, remaining);
        remaining -= front;
        first += front;
    }
    // With 5000 samples in the file, a read of 500 from 4800 keeps 200 and gets 300 of silence. A
    // start beyond the end turns the whole block into silence, because the gap is limited to what
    // remains.
    if (first + remaining > total) {
        back = std::min<std::int64_t>(first + remaining - total, remaining);
        remaining -= back;
        // Here the sample total is not taken as a plain end to be filled up with silence, so the
        // read fails instead.
        if (mpAudioDec->SoundEndRefused())
            return FailReadBehindRefusedSoundEnd(*this, OMEK_FFMEDIA_SOURCE "OmekFFMedia::LoadAudioFrames", total);
    }
    if (!FillZero(out, static_cast<int>(front * frame)) ||
        !FillZero(out + (front + remaining) * frame, static_cast<int>(back * frame))) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - FillZero() failed");
        return false;
    }

    // The read counts as play if it begins where the previous one ended, or one sample later, and
    // differs in length by 2 samples at most. Blocks of alternating length, such as 1602 and then
    // 1601 samples, therefore still run as play.
    const std::int64_t d = first - (mPrevAudioStart + mPrevAudioCount);
    int mode = PLAY_SINGLE;
    if (d >= 0 && d <= 1 && std::llabs(mPrevAudioCount - remaining) <= 2)
        mode = PLAY_FORWARD;
    // These are the trimmed values, without the silence, so the next comparison refers to what was
    // really asked of the decoder.
    mPrevAudioStart = first;
    mPrevAudioCount = remaining;
    mLastAudioMode = mode;

    // A block of pure silence succeeds without a call to the decoder.
    if (remaining <= 0) {
        *filled = static_cast<int>((front + back) * frame);
        return true;
    }
    int bytes = 0;
    // The decoder writes behind the leading silence; the silence for the end is already in place.
    if (!mpAudioDec->GetSamples32(first, static_cast<int>(remaining), mode, bytes,
                                  reinterpret_cast<std::int32_t*>(out + front * frame))) {
        FFMEDIA_ERROR("OmekFFMedia::LoadAudioFrames - Error: Failed to decode/load the audio samples.");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // The byte count is turned into whole samples across all channels and held between 0 and the
    // number requested, so the comparison below works with a sensible value.
    const std::int64_t delivered = std::clamp<std::int64_t>(bytes / frame, 0, remaining);
    if (delivered < remaining) {
        // The clip's count promises samples the stream does not give: none
        // is handed out as silence.
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FFMEDIA_SOURCE "OmekFFMedia::LoadAudioFrames - the stream ends at sample %lld, "
                                               "before the %lld of the clip",
                           static_cast<long long>(first + delivered), static_cast<long long>(total));
        SetErrorMessage("the sound ends before the clip's end", 2);
        *filled = 0;
        return false;
    }
    *filled = static_cast<int>((remaining + front + back) * frame);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool OmekFFMedia::CreateHeader()
{
    if (!mIsRecordable) {
        FFMEDIA_ERROR("OmekFFMedia::CreateHeader - !mIsRecordable - Not opened for writing");
        SetErrorMessage("Clip object not opened for writing", 2);
        return false;
    }
    // Gives the option lookups below a string even when the clip has no options.
    const char* options = mOptions ? mOptions : "";
    const Preset* preset = FindPreset(options);
    // An essence type already set by the caller has priority; the option is read only when it is
    // still unknown.
    if (mEssenceType == Omek::EssenceTypeUnknown) {
        int essence = 0;
        if (OmekOption("essence", essence, options))
            mEssenceType = static_cast<Omek::EssenceType>(essence);
    }

    if (mHasVideo) {
        double rate = mFrameRate;
        // A frame rate set by the caller wins over the fps option, and 25 is used when neither is
        // there.
        if (rate <= 0) {
            rate = 25;
            OmekOption("fps", rate, options);
        }
        if (rate < 1) {
            FFMEDIA_ERROR("OmekFFMedia::CreateHeader - Invalid video framerate!");
            return false;
        }
        mFrameRate = rate;
        // The inner test on the preset in these calls only avoids reading through a null pointer;
        // OptionOr ignores the 0 and takes the default when there is no preset.
        mVideoParams.codecKind = OptionOr("ffmedia_vcodec", options, preset, preset ? preset->vcodec : 0, 0);
        mVideoParams.profile = OptionOr("ffmedia_profile", options, preset, preset ? preset->profile : 0, 0);
        mVideoParams.levelIndex = OptionOr("ffmedia_level", options, preset, preset ? preset->level : 0, 17);
        mVideoParams.rateControl = OptionOr("ffmedia_rcmode", options, preset, preset ? preset->rcmode : 0, 8);
        mVideoParams.speedPreset = OptionOr("ffmedia_spreset", options, preset, preset ? preset->spreset : 0, 2);
        mVideoParams.videoPreset = OptionOr("ffmedia_vpreset", options, preset, preset ? preset->vpreset : 0, 12);
        mVideoParams.bitRate = OptionOr("ffmedia_vbitrate", options, preset, preset ? preset->vbitrate : 0, 2000);
        mVideoParams.maxBitRate = OptionOr("ffmedia_vmaxrate", options, preset, preset ? preset->vmaxrate : 0, -1);
        mVideoParams.gopSize = OptionOr("ffmedia_gopsize", options, preset, preset ? preset->gopsize : 0, -1);
        const int profile = mVideoParams.profile;
        // Derived from the profile: 6 and 7 give 1, 8 and 9 give 2, the others 0. The option may
        // override it, and CreateMediaEncoder later uses it to choose the layout for pixel type
        // 43.
        int chroma = profile == 6 || profile == 7 ? 1 : (profile == 8 || profile == 9 ? 2 : 0);
        OmekOption("ffmedia_chroma", chroma, options);
        mVideoParams.chroma = chroma;
        const bool v210Preset = preset && std::strcmp(preset->name, "avi-v210-pcm") == 0;
        // Pixel type 43 is the default for the v210 preset and for profiles 4 to 7, otherwise it
        // is 3.
        int pixel = v210Preset || (profile >= 4 && profile <= 7) ? 43 : 3;
        OmekOption("pixel", pixel, options);
        // The capability lines of the MP4 and MTS variants name 174, which is resolved here by
        // profile: 0 to 3 become 3, and 4 to 7 become 43. With another profile it stays 174, which
        // CreateMediaEncoder refuses.
        if (pixel == 174)
            pixel = profile >= 4 && profile <= 7 ? 43 : (profile >= 0 && profile <= 3 ? 3 : pixel);
        mPixel = pixel;
        mDataOffset = 0;
        mLinePitch = LinePitch(mPixel);
        if (mLinePitch <= 0) {
            FFMEDIA_ERROR("OmekFFMedia::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mDataSize = mLinePitch * mY;
    }

    if (!mAudioSettingsDone) {
        // A count of -1 means that no length is set and is accepted; 0 and other negative counts
        // are refused.
        if (mClipCount <= 0 && mClipCount != -1) {
            FFMEDIA_ERROR("OmekFFMedia::CreateHeader - mClipCount <= 0 && mClipCount != -1");
            return false;
        }
        mAudioSettingsDone = true;
        mAudioParams.codecKind = OptionOr("ffmedia_acodec", options, preset, preset ? preset->acodec : 0, 0);
        mAudioParams.bitRatePerStream =
            OptionOr("ffmedia_abitrate", options, preset, preset ? preset->abitrate : 0, 128);
        mAudioParams.channelsPerStream =
            OptionOr("ffmedia_schannels", options, preset, preset ? preset->schannels : 0, 2);
        // In this and the following settings -1 means that the caller has set nothing. Only then
        // do the default and the option apply, so a channel count of 6 set beforehand is not
        // changed by a "channels" option.
        if (mAudio.mChannels == -1) {
            mAudio.mChannels = 2;
            OmekOption("channels", mAudio.mChannels, options);
        }
        const bool v210Preset = preset && std::strcmp(preset->name, "avi-v210-pcm") == 0;
        if (mAudio.mBits == -1) {
            mAudio.mBits = v210Preset ? 24 : 16;
            OmekOption("bits", mAudio.mBits, options);
        }
        if (mAudio.mFrequency == -1) {
            mAudio.mFrequency = 48000;
            // The short key is looked up only when the long one is absent.
            if (!OmekOption("frequency", mAudio.mFrequency, options))
                OmekOption("freq", mAudio.mFrequency, options);
        }
        if (mTimeReference == -1) {
            mTimeReference = 0;
            OmekOption("timereference", mTimeReference, options);
        }
        if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
            FFMEDIA_ERROR("OmekFFMedia::CreateHeader - Unsupported mAudio.mFrequency");
            return false;
        }
        if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
            FFMEDIA_ERROR("OmekFFMedia::CreateHeader - Unsupported mAudio.mChannels");
            return false;
        }
        if (mAudio.mBits != 16 && mAudio.mBits != 24 && mAudio.mBits != 32) {
            FFMEDIA_ERROR("OmekFFMedia::CreateHeader - Unsupported mAudio.mBits");
            return false;
        }
        mDataOffset = 0;
    }
    mContainerFormat = OptionOr("ffmedia_format", options, preset, preset ? preset->format : 0, 0);
    return true;
}

// Turns the settled parameters into a running encoder. It is held locally until InitMediaEncoder
// has succeeded, so after a failure mpEncoder is still null and the next picture or sound block
// tries again.
bool OmekFFMedia::CreateMediaEncoder()
{
    // The essence type is tested as a set of bits. A kind whose bit is missing gets 4, which
    // stands for "no stream"; with neither bit there is nothing to write.
    const int essence = mEssenceType;
    const int videoCodec = (essence & Omek::EssenceTypeVideo) ? mVideoParams.codecKind : 4;
    const int audioCodec = (essence & Omek::EssenceTypeAudio) ? mAudioParams.codecKind : 4;
    if (videoCodec == 4 && audioCodec == 4) {
        FFMEDIA_ERROR("OmekFFMedia::CreateMediaEncoder - Empty stream: no audio/video output.");
        return false;
    }
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        FFMEDIA_ERROR("OmekFFMedia::CreateMediaEncoder - GetName() returns null pointer.");
        return false;
    }
    std::unique_ptr<MediaEncoderIf> encoder(MediaEncoderIf::Open(name.get(), mContainerFormat));
    if (!encoder) {
        FFMEDIA_ERROR("OmekFFMedia::CreateMediaEncoder - MediaEncoderIf::Open returns null pointer.");
        return false;
    }
    if (videoCodec != 4) {
        // Works on a copy that is stored back at the end, so a refused pixel type or a failed
        // allocation leaves the clip's parameters as CreateHeader set them.
        MediaVideoParams video = mVideoParams;
        video.codecKind = videoCodec;
        if (mPixel == 3) {
            video.inputPixelKind = 0;
        } else if (mPixel == 43) {
            // PutFrame depends on this choice: 11 makes it convert to 4:2:0, 12 to 4:2:2. Raw
            // video and chroma 1 need the latter.
            video.inputPixelKind = videoCodec == 3 || mVideoParams.chroma == 1 ? 12 : 11;
        } else {
            FFMEDIA_ERROR("OmekFFMedia::CreateMediaEncoder - Unsupported mPixel");
            SetErrorMessage("Unsupported pixel type (not OmekTypeYuv8/OmekTypeDpxYuv10Le)", 6);
            return false;
        }
        int ax = 1, ay = 1;
        // Without a usable ratio the aspect stays 1:1. Otherwise it is reduced to lowest terms, so
        // 1920:1080 becomes 16:9.
        if (GetPixelAspectRatio() > 0) {
            long long x = mAspectX, y = mAspectY;
            long long g = std::gcd(x, y);
            if (g > 0) {
                x /= g;
                y /= g;
            }
            // Terms above 255 have to be replaced by a close ratio with smaller ones.
            if (x < 0 || x > 255 || y < 0 || y > 255) {
                const double ratio = static_cast<double>(x) / static_cast<double>(y);
                // Ratios near four thirds are set to it exactly: 853:640 cannot be reduced, but
                // its 1.3328 lies in this range and becomes 4:3.
                if (ratio >= 1.33 && ratio <= 1.34) {
                    x = 4;
                    y = 3;
                } else {
                    // Scales the larger term to 250 and rounds the other one. 1000:417 becomes
                    // 250:104, and reduced again 125:52.
                    const double larger = static_cast<double>(std::max(std::llabs(x), std::llabs(y)));
                    x = static_cast<long long>(std::floor(x / (0.004 * larger) + 0.5));
                    y = static_cast<long long>(std::floor(y / (0.004 * larger) + 0.5));
                    g = std::gcd(x, y);
                    if (g > 0) {
                        x /= g;
                        y /= g;
                    }
                }
            }
            // A term that was rounded down to 0 is raised to 1.
            ax = static_cast<int>(std::max<long long>(x, 1));
            ay = static_cast<int>(std::max<long long>(y, 1));
        }
        video.aspectX = ax;
        video.aspectY = ay;
        video.width = mX;
        // FrameHeight and not mY, in line with the size that PutFrame checks and converts.
        video.height = FrameHeight();
        video.frameRate = mFrameRate;
        video.interlaced = mFields == OmekFieldsInterlaced;
        video.topFieldFirst = video.interlaced && mFieldDominance == 1;
        if (videoCodec == 3) {
            video.rateControl = 0;
            // Raw video has a fixed data rate, given in thousands of bits per second: a pitch of
            // 5120 bytes, 1080 lines and 25 frames a second give 1105920.
            video.bitRate = static_cast<int>(static_cast<double>(mLinePitch) * 8 * FrameHeight() * mFrameRate / 1000);
        }
        if (mPixel == 43) {
            // Sized for the larger of the two conversions, 4:2:2 with two samples per pixel of 2
            // bytes each. The 4:2:0 result needs only 3 bytes per pixel and fits as well.
            const std::size_t bytes = static_cast<std::size_t>(mX) * FrameHeight() * 4;
            try {
                mVideoFrame.assign(bytes, 0);
            } catch (const std::bad_alloc&) {
                FFMEDIA_ERROR("OmekFFMedia::CreateMediaEncoder - Failed to allocate mpVideoFrame: null pointer.");
                return false;
            }
        }
        mVideoParams = video;
        encoder->SetVideoParameters(video);
    }
    if (audioCodec != 4) {
        MediaAudioParams audio = mAudioParams;
        audio.codecKind = audioCodec;
        audio.sampleType = 1;
        audio.sampleRate = static_cast<int>(mAudio.mFrequency);
        audio.channels = mAudio.mChannels;
        // Raw sound goes into one stream with all the channels, and its bit rate follows from the
        // format: 24 bits, 2 channels and 48000 Hz give 2304.
        if (audioCodec == 3) {
            audio.channelsPerStream = mAudio.mChannels;
            audio.bitRatePerStream = mAudio.mBits * mAudio.mChannels * audio.sampleRate / 1000;
        }
        mAudioParams = audio;
        encoder->SetAudioParameters(audio);
    }
    const int code = encoder->InitMediaEncoder();
    if (code != 0) {
        FFMEDIA_ERROR("OmekFFMedia::CreateMediaEncoder - MediaEncoderIf::InitMediaEncoder - Error by initializing "
                      "the encoder.");
        GlobalOmekLog.Log(OmekLogTrace, code, "MediaEncoderIf::InitMediaEncoder()");
        // The encoder was opened but not taken over, so it is closed here before the local pointer
        // releases it.
        encoder->Close();
        return false;
    }
    mpEncoder = std::move(encoder);
    return true;
}

// Checks the block, creates the encoder on first use, brings the picture into the encoder's layout
// and passes it on. CreateHeader has to have run before, since it settles pixel type, pitch and
// parameters.
bool OmekFFMedia::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable) {
        FFMEDIA_ERROR("FFMedia::PutFrame - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    if (!buffer) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - FFMedia::PutFrame - !pBuffer");
        return false;
    }
    if (allocated <= 0) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - FFMedia::PutFrame - allocated <= 0");
        return false;
    }
    if (filled <= 0) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - FFMedia::PutFrame - filled <= 0");
        return false;
    }
    // Added in 64 bits, so that a large offset cannot overflow and slip past the comparison.
    if (offset < 0 || static_cast<std::int64_t>(offset) + filled > allocated) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - FFMedia::PutFrame - offset + filled > allocated");
        return false;
    }
    // Whichever comes first, a picture or a sound block, creates the encoder for both streams.
    if (!mpEncoder && !CreateMediaEncoder()) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - Encoder Creation Failed!");
        return false;
    }
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(buffer) + offset;
    // Skips the two lines above the coded picture, the same two that GetFrame adds when reading.
    // The remaining size shrinks with it, so the check below measures from the new start.
    if (mY == 486) {
        data += 2 * mLinePitch;
        filled -= 2 * mLinePitch;
    }
    // The encoder reads a whole picture: a shorter frame is refused.
    if (static_cast<std::int64_t>(filled) < static_cast<std::int64_t>(mLinePitch) * FrameHeight()) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - FFMedia::PutFrame - filled < frame size");
        return false;
    }
    int size = filled;
    // Pictures of type 43 are unpacked into mVideoFrame, which CreateMediaEncoder sized for this;
    // those of type 3 go to the encoder straight from the caller's buffer.
    if (mPixel == 43 && !mVideoFrame.empty()) {
        const int w = mX, h = FrameHeight();
        if (mVideoParams.inputPixelKind == 11) {
            avstreamcodec::V210ToYuv420p10Buffer(w, h, data, mVideoFrame.data());
            // Luma plus half as many chroma samples, 2 bytes each: 1280 by 720 pixels give 2764800
            // bytes. The 4:2:2 case below has as many chroma as luma samples and gives 3686400.
            size = (w * h + w * h / 2) * 2;
        } else {
            avstreamcodec::V210ToYuv422p10Buffer(w, h, data, mVideoFrame.data());
            size = w * h * 2 * 2;
        }
        data = mVideoFrame.data();
    }
    const int code = mpEncoder->PutVideoFrame(size, data);
    if (code != 0) {
        FFMEDIA_ERROR("OmekFFMedia::PutFrame - FFMedia::PutFrame - Error by encoding video frame!");
        GlobalOmekLog.Log(OmekLogTrace, code, "MediaEncoderIf::PutVideoFrame()");
        return false;
    }
    return true;
}

// The position and the sample width passed by the caller are not used: blocks are added in the
// order of the calls, so they have to arrive in sequence, as 32-bit samples.
bool OmekFFMedia::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    // An empty block is a success and does not create the encoder.
    if (!samples && size == 0)
        return true;
    if (frames <= 0) {
        FFMEDIA_ERROR("OmekFFMedia::SaveAudioFrames - samples <= 0");
        return false;
    }
    // The encoder takes the clip's channel count from the block: the block
    // must hold that many as well as the caller's.
    const std::int64_t width = std::max(channels, mAudio.mChannels);
    // The size is in bytes. For a clip of 8 channels, 1920 frames need 61440 bytes, even when the
    // caller names only 2 channels. The 64-bit width keeps the product from overflowing.
    if (!samples || size < 4 * width * frames) {
        FFMEDIA_ERROR("OmekFFMedia::SaveAudioFrames - allocated < 4*channels*samples");
        return false;
    }
    if (!mpEncoder && !CreateMediaEncoder()) {
        FFMEDIA_ERROR("OmekFFMedia::SaveAudioFrames - Encoder Creation Failed!");
        return false;
    }
    const int code = mpEncoder->PutAudioFrame(frames, reinterpret_cast<const std::int32_t*>(samples));
    if (code != 0) {
        FFMEDIA_ERROR("OmekFFMedia::SaveAudioFrames - Error by encoding audio frame!");
        GlobalOmekLog.Log(OmekLogTrace, code, "MediaEncoderIf::PutAudioFrame()");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Variants

namespace {

// The position of a line is the index that GetCapability takes. The pixel type 174 in these lines
// is resolved by CreateHeader once the profile is known.
const char* const kMp4Caps[] = {
    "cap pixel=174,x=720,y=486,fps=29.97,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=720,y=576,fps=25,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=23.976,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=24,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=25,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=29.97,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=30,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=50,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=59.94,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1280,y=720,fps=60,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1920,y=1080,fps=23.976,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1920,y=1080,fps=24,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1920,y=1080,fps=25,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1920,y=1080,fps=29.97,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
    "cap pixel=174,x=1920,y=1080,fps=30,audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0x0,audio32=0xffff\n",
};
const char* const kMtsCaps[] = {
    "cap pixel=174,x=1,y=1,fps=29.97,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0x0,audio32=0x0\n",
};
// Pixel type and sound depth agree with the lists for this variant further down and with the
// avi-v210-pcm preset; a change to one concerns the others.
const char* const kAviCaps[] = {
    "cap pixel=43,x=720,y=486,fps=29.97,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
    "cap pixel=43,x=720,y=576,fps=25,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
    "cap pixel=43,x=1920,y=1080,fps=23.976,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
    "cap pixel=43,x=1920,y=1080,fps=24,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
    "cap pixel=43,x=1920,y=1080,fps=25,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
    "cap pixel=43,x=1920,y=1080,fps=29.97,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
    "cap pixel=43,x=1920,y=1080,fps=30,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,audio32=0x0\n",
};
const int kH264Pixels[] = {174};
const int kV210Pixels[] = {43};
const int kBits16And32[] = {16, 32};
const int kBits24[] = {24};

// The count comes from the array's type, so a list can grow without a second number to adjust.
// Either pointer may be null when the caller wants only the other value. The arrays have static
// lifetime, so the returned list stays valid.
template <std::size_t N>
bool List(const int (&values)[N], const int** list, int* count)
{
    if (list)
        *list = values;
    if (count)
        *count = static_cast<int>(N);
    return true;
}

}  // namespace

bool OmekFFMediaMP4::GetCapability(unsigned index, const char** line)
{
    // The count is taken from the table, so a new line there is offered without a change here.
    return Capability(kMp4Caps, sizeof kMp4Caps / sizeof *kMp4Caps, index, line);
}
bool OmekFFMediaMP4::SupportedPixelTypes(const int** list, int* count) { return List(kH264Pixels, list, count); }
bool OmekFFMediaMP4::SupportedAudioBits(const int** list, int* count) { return List(kBits16And32, list, count); }

bool OmekFFMediaMTS::GetCapability(unsigned index, const char** line)
{
    return Capability(kMtsCaps, sizeof kMtsCaps / sizeof *kMtsCaps, index, line);
}
bool OmekFFMediaMTS::SupportedPixelTypes(const int** list, int* count) { return List(kH264Pixels, list, count); }
bool OmekFFMediaMTS::SupportedAudioBits(const int** list, int* count) { return List(kBits16And32, list, count); }

bool OmekFFMediaAVI::GetCapability(unsigned index, const char** line)
{
    return Capability(kAviCaps, sizeof kAviCaps / sizeof *kAviCaps, index, line);
}
bool OmekFFMediaAVI::SupportedPixelTypes(const int** list, int* count) { return List(kV210Pixels, list, count); }
bool OmekFFMediaAVI::SupportedAudioBits(const int** list, int* count) { return List(kBits24, list, count); }

// ---------------------------------------------------------------------------
// Descriptors

const OmekFormatModule& OmekFFMediaFormat()
{
    // Built on the first call and kept: initialisation of a local static runs once even with
    // several threads, and callers may hold on to the reference.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "ffmedia";
        m.typeKey = "ffmedia";
        m.create = OmekCreate<OmekFFMedia>;
        m.configSection = &OmekFFMedia::ConfigSection;
        // The reset state is "fallback disabled"; a configuration line has to switch it on.
        m.resetSettings = [] { OmekFFMedia::sDisableAutoopenFallback = true; };
        // After a failed open, the automatic opening makes an attempt with the MOV format.
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.TryBeside("MOV", "OmekIo::AutoOpen - OmekFileFormat::New( \"MOV\" ) failed", nullptr);
        };
        // Evaluated at each call, so a configuration line read later still takes effect.
        m.fallbackAllowed = [] { return !OmekFFMedia::sDisableAutoopenFallback; };
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFFMediaMP4Format()
{
    // Sets only names and factory. The configuration section, the reset and the fallback are set
    // up by the general module alone, whose flag is static and thus common to the variants.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "ffmediamp4";
        m.typeKey = "ffmediamp4";
        m.create = OmekCreate<OmekFFMediaMP4>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFFMediaMTSFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "ffmediamts";
        m.typeKey = "ffmediamts";
        m.create = OmekCreate<OmekFFMediaMTS>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFFMediaAVIFormat()
{
    // The type name, the key and the created class have to belong together: the key is what
    // selects this variant with its own capability lists.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "ffmediaavi";
        m.typeKey = "ffmediaavi";
        m.create = OmekCreate<OmekFFMediaAVI>;
        return m;
    }();
    return module;
}
