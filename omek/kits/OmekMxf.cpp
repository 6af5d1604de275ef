#include "omek/kits/OmekMxf.h"

#include "omek/io/omek_io.h"
#include "omek/kits/OmekKitsLog.h"
#include "platform/asdcp/AS_DCP.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

std::mutex gModelLock;
std::string gModel = "Moravent";

void Error(const char* text) { GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s", OMEK_MXF_SOURCE, text); }

constexpr int kPixelJp2k8Rgb = 44;
constexpr int kPixelJp2k12Rgb = 45;
constexpr int kPixelJp2k12Xyz = 47;
constexpr int kPixelJp2k10Rgb = 59;
constexpr int kPixelMpeg2Ves = 107;

const int kPixelTypes[] = {kPixelJp2k12Xyz, kPixelJp2k10Rgb, kPixelJp2k12Rgb, kPixelMpeg2Ves};
const int kAudioBits[] = {24};
const int kFrequencies[] = {48000, 96000};

}  // namespace

// The track-file side of a clip: the readers of the essence kinds and the
// facts they gave. Fixed to reading or writing and to its kind of clip at
// construction.
class MxfImp {
public:
    MxfImp(OmekMxf& clip, bool isAudio, bool subtitle, bool atmos, bool writer)
        : mIsAudio(isAudio), mSubtitle(subtitle), mIsAtmos(atmos), mIsWriter(writer)
    {
        (void)clip;
    }

    bool Open(OmekMxf& clip);
    bool OpenAudio(OmekMxf& clip);
    bool GetFrame(OmekMxf& clip, char* buffer, int size, int* dataSize);
    bool LoadAudioFrames(OmekMxf& clip, std::int64_t start, int count, char* buffer, int size);
    int GetTimecode(int frame);
    static std::int64_t GetAudioSampleFrame(std::int64_t e, double editRate, double sampleRate);

    const bool mIsAudio, mSubtitle, mIsAtmos, mIsWriter;
    bool mIsDirty = false;
    ASDCP::EssenceType_t mEssenceType = ASDCP::ESS_UNKNOWN;
    int mLabelSet = 0;
    int mFrame = 0;
    int mFrameCount = -1;
    std::int64_t mTotalSamples = -1;
    double mAudioEditRate = 0;
    double mAudioSampleRate = 0;
    ASDCP::JP2K::MXFReader mJp2kReader;
    ASDCP::PCM::MXFReader mAudioReader;
    ASDCP::FrameBuffer mAudioFrameBuffer;
    ASDCP::JP2K::PictureDescriptor mPictureDescriptor;
    ASDCP::PCM::AudioDescriptor mAudioDescriptor;
    unsigned char mKeyId[16] = {};
    unsigned char mAssetId[16] = {};
    bool mIsSmpte = true;
    bool mHasKeyId = false;
    bool mHasAssetId = false;
    bool mUsesHmac = false;
    bool mIsEncrypted = false;
    bool mIsStereoscopic = false;

private:
    bool FileName(OmekMxf& clip, const char* method, std::string& name);
    bool TakeWriterInfo(OmekMxf& clip, const ASDCP::WriterInfo& info, const char* method);
};

bool MxfImp::FileName(OmekMxf& clip, const char* method, std::string& name)
{
    std::unique_ptr<char[]> utf8(clip.GetName(0));
    if (!utf8) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sMxfImp::%s - rClip.GetName() failed", OMEK_MXF_SOURCE, method);
        return false;
    }
    char local[1024];
    if (!OmekIo::FromUtf8ToCurrentANSICodepage(utf8.get(), local, sizeof local)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "%sMxfImp::%s - OmekIo::FromUtf8ToCurrentANSICodepage() failed", OMEK_MXF_SOURCE, method);
        return false;
    }
    name = local;
    return true;
}

// The label set and identity facts of a track file. Only Interop and SMPTE
// files are read, and the generic OP1a files that this product wrote.
bool MxfImp::TakeWriterInfo(OmekMxf& clip, const ASDCP::WriterInfo& info, const char* method)
{
    int labelSet = info.LabelSetType;
    if (labelSet == ASDCP::LS_MXF_OP1A) {
        const std::string model = OmekMxf::ProductName();
        if (!model.empty() && info.ProductName.find(model) != std::string::npos &&
            info.ProductVersion.find("asdcplib") != std::string::npos) {
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__,
                               "%sMxfImp::%s - Moravent/asdcplib OP1a file, going on with asdcplib reader!",
                               OMEK_MXF_SOURCE, method);
        } else {
            labelSet = 0;
        }
    }
    if (labelSet != ASDCP::LS_MXF_INTEROP && labelSet != ASDCP::LS_MXF_SMPTE && labelSet != ASDCP::LS_MXF_OP1A) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sMxfImp::%s - Unknown label set (SMPTE/INTEROP)",
                           OMEK_MXF_SOURCE, method);
        return false;
    }
    std::memcpy(mAssetId, info.AssetUUID, 16);
    mHasAssetId = true;
    mIsEncrypted = info.EncryptedEssence;
    mUsesHmac = info.UsesHMAC;
    if (mIsEncrypted) {
        std::memcpy(mKeyId, info.CryptographicKeyID, 16);
        mHasKeyId = true;
    }
    mIsSmpte = labelSet == ASDCP::LS_MXF_SMPTE;
    mLabelSet = labelSet;
    if (mIsEncrypted) {
        // Decryption needs the key contexts, which this build does not have.
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sMxfImp::%s - SetupAesDecoder() failed", OMEK_MXF_SOURCE,
                           method);
        return false;
    }
    (void)clip;
    return true;
}

bool MxfImp::Open(OmekMxf& clip)
{
    std::string name;
    if (!FileName(clip, "Open", name))
        return false;
    if (ASDCP_FAILURE(ASDCP::EssenceType(name, mEssenceType))) {
        Error("MxfImp::Open - ASDCP::EssenceType() failed");
        return false;
    }
    ASDCP::WriterInfo info;
    switch (mEssenceType) {
    case ASDCP::ESS_JPEG_2000:
        if (ASDCP_FAILURE(mJp2kReader.OpenRead(name))) {
            Error("MxfImp::Open - mJp2kReader.OpenRead() failed, trying stereoscopic reader");
            Error("MxfImp::Open - mJp2kStereoReader.OpenRead() failed");
            return false;
        }
        break;
    case ASDCP::ESS_JPEG_2000_S:
        Error("MxfImp::Open - mJp2kStereoReader.OpenRead() failed");
        return false;
    case ASDCP::ESS_MPEG2_VES:
        Error("MxfImp::Open - mMpeg2Reader.OpenRead() failed");
        return false;
    default:
        Error("MxfImp::Open - mEssenceType != ASDCP::ESS_JPEG_2000 && mEssenceType != ASDCP::ESS_JPEG_2000_S && "
              "mEssenceType != ASDCP::ESS_MPEG2_VES && mEssenceType != ASDCP::ESS_TIMED_TEXT");
        if (mEssenceType == ASDCP::ESS_PCM_24b_48k)
            clip.mAudioTrackCount = 1;
        if (mEssenceType == ASDCP::ESS_DCDATA_DOLBY_ATMOS) {
            clip.mAudioTrackCount = 1;
            clip.mAtmosTrack = true;
        }
        return false;
    }

    // JPEG 2000
    mJp2kReader.FillPictureDescriptor(mPictureDescriptor);
    mJp2kReader.FillWriterInfo(info);
    mFrameCount = static_cast<int>(mPictureDescriptor.ContainerDuration);
    clip.mX = static_cast<int>(mPictureDescriptor.StoredWidth);
    clip.mY = static_cast<int>(mPictureDescriptor.StoredHeight);
    int pixel = 0;
    const char* options = clip.GetOptions() ? clip.GetOptions() : "";
    if (!OmekOption("pixel", pixel, options) || pixel <= 0) {
        switch (mPictureDescriptor.ImageComponents[0].Ssize & 0x7f) {
        case 7:
            pixel = kPixelJp2k8Rgb;
            break;
        case 9:
            pixel = kPixelJp2k10Rgb;
            break;
        case 11:
            pixel = mPictureDescriptor.Rsize == 3 || mPictureDescriptor.Rsize == 4 ? kPixelJp2k12Xyz : kPixelJp2k12Rgb;
            if (pixel == kPixelJp2k12Xyz)
                clip.mMatrix = 1931;
            break;
        default:
            Error("MxfImp::Open - only bitdepth 8,10,12,16 bits are supported");
            return false;
        }
    }
    clip.mPixel = pixel;
    if (mPictureDescriptor.EditRate.Denominator != 0)
        clip.mFrameRate = mPictureDescriptor.EditRate.Quotient();
    int colour = 0, alpha = 0;
    if (OmekIo::GetBitDepths(&colour, &alpha, pixel) && colour >= 8 && mPictureDescriptor.ComponentMaxRef != -1 &&
        mPictureDescriptor.ComponentMinRef != -1) {
        const int shift = colour - 8;
        const bool legal = (mPictureDescriptor.ComponentMaxRef >> shift) == 235 &&
                           (mPictureDescriptor.ComponentMinRef >> shift) == 16;
        clip.mRange = legal ? 2 : 1;
        clip.mColorRange = clip.mRange;
    }
    if (!TakeWriterInfo(clip, info, "Open"))
        return false;
    clip.mTimeCode = GetTimecode(0);
    clip.mVideo.mTotalFrames = mFrameCount;
    if (clip.mClipCount == -1)
        clip.mClipCount = mFrameCount - clip.mClipStart;
    clip.mDataOffset = 0;
    clip.mVariableFrameSize = true;
    clip.mLinePitch = OmekIo::GetLinePitch(clip.mPixel, clip.mX);
    clip.mDataSize = clip.mLinePitch * clip.mY;
    return true;
}

int MxfImp::GetTimecode(int frame)
{
    if (mIsDirty) {
        Error("MxfImp::GetTimecode - mIsDirty");
        return 0;
    }
    ASDCP::TimecodeInfo tc;
    ASDCP::Result_t r = ASDCP::RESULT_FAIL;
    switch (mEssenceType) {
    case ASDCP::ESS_JPEG_2000:
        r = mJp2kReader.ReadTimecode(tc);
        break;
    case ASDCP::ESS_PCM_24b_48k:
    case ASDCP::ESS_PCM_24b_96k:
        r = mAudioReader.ReadTimecode(tc);
        break;
    default:
        Error("MxfImp::GetTimecode - Time code not support for this essence");
        break;
    }
    if (ASDCP_FAILURE(r) || tc.RoundedTimecodeBase == 0) {
        Error("MxfImp::GetTimecode - Failed reading time code");
        return 0;
    }
    return OmekIo::FrameToTc(static_cast<int>(tc.StartTimecode + frame), tc.RoundedTimecodeBase, tc.DropFrame);
}

bool MxfImp::OpenAudio(OmekMxf& clip)
{
    std::string name;
    if (!FileName(clip, "OpenAudio", name))
        return false;
    if (ASDCP_FAILURE(ASDCP::EssenceType(name, mEssenceType))) {
        Error("MxfImp::OpenAudio - ASDCP::EssenceType() failed");
        return false;
    }
    if (mEssenceType != ASDCP::ESS_PCM_24b_48k) {
        Error("MxfImp::OpenAudio - mEssenceType != ASDCP::ESS_PCM_24b_48k && mEssenceType != "
              "ASDCP::ESS_DCDATA_DOLBY_ATMOS");
        if (mEssenceType == ASDCP::ESS_JPEG_2000)
            clip.mVideoTrackCount = 1;
        return false;
    }
    if (ASDCP_FAILURE(mAudioReader.OpenRead(name))) {
        Error("MxfImp::OpenAudio - mAudioReader.OpenRead() failed");
        return false;
    }
    ASDCP::WriterInfo info;
    mAudioReader.FillWriterInfo(info);
    if (!TakeWriterInfo(clip, info, "OpenAudio"))
        return false;
    ASDCP::PCM::AudioDescriptor& a = mAudioDescriptor;
    mAudioReader.FillAudioDescriptor(a);
    if (a.AudioSamplingRate.Denominator <= 0) {
        Error("MxfImp::OpenAudio - audio_descriptor.AudioSamplingRate.Denominator <= 0");
        return false;
    }
    const double sampleRate = a.AudioSamplingRate.Quotient();
    if (sampleRate <= 0) {
        Error("MxfImp::OpenAudio - sample_rate <= 0");
        return false;
    }
    if (a.EditRate.Denominator <= 0) {
        Error("MxfImp::OpenAudio - audio_descriptor.SampleRate.Denominator <= 0");
        return false;
    }
    const double editRate = a.EditRate.Quotient();
    if (editRate <= 0) {
        Error("MxfImp::OpenAudio - edit_rate <= 0");
        return false;
    }
    mAudioEditRate = editRate;
    mAudioSampleRate = sampleRate;
    // Whole edit units: the first sample past the last one.
    mTotalSamples = GetAudioSampleFrame(a.ContainerDuration, editRate, sampleRate);
    if (ASDCP_FAILURE(mAudioFrameBuffer.Capacity(ASDCP::PCM::CalcFrameBufferSize(a)))) {
        Error("MxfImp::OpenAudio - mAudioFrameBuffer.Capacity() failed");
        return false;
    }
    clip.mAudio.mFrequency = sampleRate;
    clip.mAudio.mBits = static_cast<int>(a.QuantizationBits);
    clip.mAudio.mContainerBits = static_cast<int>(a.QuantizationBits);
    clip.mAudio.mChannels = static_cast<int>(a.ChannelCount);
    clip.mAudio.mTotalFrames = mTotalSamples;
    if (clip.mClipCount == -1)
        clip.mClipCount = static_cast<double>(mTotalSamples) - clip.mClipStart;
    clip.mFrameRate = editRate;
    clip.mPixel = 0;
    clip.mX = 0;
    clip.mY = 0;
    clip.mDataOffset = 0;
    clip.mLinePitch = 0;
    clip.mDataSize = 0;
    int frame = 0;
    bool drop = false;
    const int tc = GetTimecode(0);
    if (editRate > 0 && OmekIo::TcToFrame(&frame, &drop, tc, editRate))
        clip.mTimeReference = static_cast<std::int64_t>(frame / editRate * clip.mAudio.mFrequency);
    clip.mProperties.SetPropertyInt("MxfChannelFormat", static_cast<std::int32_t>(a.ChannelFormat));
    return true;
}

std::int64_t MxfImp::GetAudioSampleFrame(std::int64_t e, double editRate, double sampleRate)
{
    if (e < 0 || editRate < 0 || sampleRate < 0) {
        Error("MxfImp::GetAudioSampleFrame - invalid parameter");
        return 0;
    }
    if (e == 0 || editRate == 0 || sampleRate == 0)
        return 0;
    auto unitOf = [&](std::int64_t s) {
        return static_cast<std::int64_t>(std::floor(editRate * static_cast<double>(s) / sampleRate + 1e-9));
    };
    std::int64_t g = static_cast<std::int64_t>(static_cast<double>(e) / (editRate / sampleRate));
    if (unitOf(g) < e) {
        while (unitOf(g) < e)
            ++g;
    } else {
        while (g > 0 && unitOf(g - 1) == e)
            --g;
    }
    return g;
}

bool MxfImp::GetFrame(OmekMxf& clip, char* buffer, int size, int* dataSize)
{
    GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%sMxfImp::GetFrame(): pBuffer: %p, size: %d, rClip.mFrame: %d",
                       OMEK_MXF_SOURCE, static_cast<void*>(buffer), size, clip.mOpenFrameId);
    if (!buffer || size <= 0) {
        Error("MxfImp::GetFrame - invalid parameter(s)");
        return false;
    }
    mFrame = static_cast<int>(clip.mOpenFrameId + clip.mClipStart);
    if (mEssenceType != ASDCP::ESS_JPEG_2000) {
        Error("MxfImp::GetFrame - unsupported mEssenceType");
        return false;
    }
    ASDCP::FrameBuffer frame;
    if (ASDCP_FAILURE(frame.SetData(reinterpret_cast<ASDCP::byte_t*>(buffer), static_cast<ASDCP::ui32_t>(size)))) {
        Error("MxfImp::GetFrame - frame_buffer.SetData() failed");
        return false;
    }
    if (ASDCP_FAILURE(mJp2kReader.ReadFrame(static_cast<ASDCP::ui32_t>(mFrame), frame))) {
        Error("MxfImp::GetFrame - mJp2kReader.ReadFrame() failed");
        return false;
    }
    *dataSize = static_cast<int>(frame.Size());
    clip.mFrameEncoded = true;
    if (frame.SourceLength() > 0) {
        clip.mEncryptedSourceLength = frame.SourceLength();
        clip.mPlaintextOffset = frame.PlaintextOffset();
    } else {
        clip.mEncryptedSourceLength = -1;
        clip.mPlaintextOffset = -1;
    }
    clip.mTimeCode = GetTimecode(mFrame);
    return true;
}

bool MxfImp::LoadAudioFrames(OmekMxf& clip, std::int64_t start, int count, char* buffer, int size)
{
    if (start < 0 || count <= 0 || !buffer || size <= 0) {
        Error("MxfImp::LoadAudioFrames - invalid parameter(s)");
        return false;
    }
    if (clip.mAudio.mTotalFrames < start + count) {
        Error("MxfImp::LoadAudioFrames - rClip.mAudio.mTotalFrames < start + samples");
        return false;
    }
    const int channels = clip.mAudio.mChannels;
    if (channels <= 0) {
        Error("MxfImp::LoadAudioFrames - rClip.mAudio.mChannels <= 0");
        return false;
    }
    if (4LL * channels * count > size) {
        Error("MxfImp::LoadAudioFrames - 4 * rClip.mAudio.mChannels * samples > allocated");
        return false;
    }
    const int frameBytes = (channels * clip.mAudio.mBits + 7) / 8;
    std::int64_t unit = static_cast<std::int64_t>(static_cast<double>(start) * mAudioEditRate / mAudioSampleRate);
    // The edit unit of a sample is found exactly: rounding of the rate ratio
    // must not put the start in the unit before.
    while (GetAudioSampleFrame(unit + 1, mAudioEditRate, mAudioSampleRate) <= start)
        ++unit;
    while (unit > 0 && GetAudioSampleFrame(unit, mAudioEditRate, mAudioSampleRate) > start)
        --unit;
    std::int64_t skip = start - GetAudioSampleFrame(unit, mAudioEditRate, mAudioSampleRate);
    int* out = reinterpret_cast<int*>(buffer);
    int wanted = count;
    while (wanted > 0) {
        if (ASDCP_FAILURE(mAudioReader.ReadFrame(static_cast<ASDCP::ui32_t>(unit), mAudioFrameBuffer))) {
            Error("MxfImp::LoadAudioFrames - mAudioReader.ReadFrame() failed");
            break;
        }
        const std::int64_t inFrame = mAudioFrameBuffer.Size() / frameBytes - skip;
        if (inFrame <= 0) {
            Error("MxfImp::LoadAudioFrames - n <= 0");
            ++unit;
            skip = 0;
            continue;
        }
        const int n = static_cast<int>(std::min<std::int64_t>(inFrame, wanted));
        if (!clip.ImportAudioFrames(out, reinterpret_cast<const char*>(mAudioFrameBuffer.RoData()) + skip * frameBytes,
                                    n)) {
            Error("MxfImp::LoadAudioFrames - rClip.ImportAudioFrames() failed");
            break;
        }
        out += static_cast<std::ptrdiff_t>(n) * channels;
        wanted -= n;
        skip = 0;
        ++unit;
    }
    if (wanted > 0)
        std::memset(out, 0, static_cast<std::size_t>(wanted) * channels * 4);
    return true;
}

// ---------------------------------------------------------------------------
// OmekMxf

OmekMxf::OmekMxf()
{
    mHasAudio = true;
    mHasVideo = true;
    mIsContainer = true;
    mIsVirtual = true;
    mExpectedHeaderSize = 0;  // the track-file readers read the file themselves
    mAudioTrackCount = 0;
}

OmekMxf::~OmekMxf() = default;

std::string OmekMxf::ProductName()
{
    std::lock_guard<std::mutex> lock(gModelLock);
    return gModel;
}

void OmekMxf::SetProductName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(gModelLock);
    gModel = name.substr(0, 99);
}

bool OmekMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-FILEFORMAT]", &OmekMxf::ConfigLine,
                                  OMEK_MXF_SOURCE "OmekMxf::ConfigSection - !pLine");
}

bool OmekMxf::ConfigLine(const char* line)
{
    if (!line) {
        Error("OmekMxf::ConfigLine - !pLine");
        return false;
    }
    if (std::strncmp(line, "model=", 6) == 0) {
        std::string model = line + 6;
        while (!model.empty() && (model.back() == '\n' || model.back() == '\r'))
            model.pop_back();
        SetProductName(model);
        return true;
    }
    Error("OmekMxf::ConfigLine - unsupported configuration");
    return false;
}

bool OmekMxf::Refuse(const char* method, const char* text, const char* message, int bits)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sOmekMxf::%s - %s", OMEK_MXF_SOURCE, method, text);
    if (message)
        SetErrorMessage(message, bits);
    return false;
}

bool OmekMxf::SupportedPixelTypes(const int** list, int* count)
{
    if (!list || !count)
        return false;
    *list = kPixelTypes;
    *count = 4;
    return true;
}

bool OmekMxf::SupportedAudioBits(const int** list, int* count)
{
    if (!list || !count)
        return false;
    *list = kAudioBits;
    *count = 1;
    return true;
}

bool OmekMxf::SupportedAudioFrequencies(const int** list, int* count)
{
    if (!list || !count)
        return false;
    *list = kFrequencies;
    *count = 2;
    return true;
}

int OmekMxf::FrameDiskSize()
{
    const char* options = GetOptions() ? GetOptions() : "";
    if (mPixel == kPixelJp2k12Rgb || mPixel == kPixelJp2k12Xyz || mPixel == kPixelJp2k10Rgb) {
        std::int64_t size = 0;
        if (!OmekOption("jp2k_codestreamsize", size, options))
            return 0;
        return static_cast<int>(size + mDataOffset);
    }
    if (mPixel == kPixelMpeg2Ves)
        return static_cast<int>(GetLinePitch(kPixelMpeg2Ves, mX) + mDataOffset);
    return 0;
}

bool OmekMxf::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (mIsRecordable) {
        Refuse("AnalyzeHeader", "mIsRecordable", "clip object not opened for reading", 1);
        return false;
    }
    if (fileOffset != 0)
        return Refuse("AnalyzeHeader", "fileOffset != 0", "internal program error", 1);
    if (filled < 0)
        return Refuse("AnalyzeHeader", "filled < 0", "internal program error", 1);
    if (!mpImp) {
        EvaluateAudioOption(GetOptions() ? GetOptions() : "");
        const char* options = GetOptions() ? GetOptions() : "";
        int flag = 0;
        if (OmekOption("atmos", flag, options))
            mHasAtmos = flag != 0;
        if (OmekOption("force_op1a", flag, options))
            mForceOp1a = flag != 0;
        mpImp.reset(new (std::nothrow) MxfImp(*this, mHasAudio, mHasSubtitle, mHasAtmos, false));
        if (!mpImp)
            return Refuse("AnalyzeHeader", "new class MxfImp() failed", "internal program error", 2);
        if (mHasVideo || mHasSubtitle || mHasAtmos) {
            if (!mpImp->Open(*this)) {
                mVideoTrackCount = 0;
                mTimedTextTrackCount = 0;
                return Refuse("AnalyzeHeader", "mpImp->Open() failed", "unrecognized or unsupported MXF video subformat",
                              6);
            }
            mVideoTrackCount = mHasVideo ? 1 : 0;
            mTimedTextTrackCount = mHasSubtitle ? 1 : 0;
        } else {
            mLittleEndian = true;
            if (!mpImp->OpenAudio(*this)) {
                mAudioTrackCount = 0;
                return Refuse("AnalyzeHeader", "mpImp->OpenAudio() failed",
                              "unrecognized or unsupported MXF audio subformat", 6);
            }
            mAudioTrackCount = 1;
        }
        mProperties.SetPropertyInt("DciMxfType", static_cast<std::int32_t>(mpImp->mLabelSet));
    }
    if (mHasVideo || mHasAtmos) {
        mTimeCode = mpImp->GetTimecode(mpImp->mFrame);
    } else if (mFrameRate > 0) {
        int frame = 0;
        bool drop = false;
        if (OmekIo::TcToFrame(&frame, &drop, mpImp->GetTimecode(mpImp->mFrame), mFrameRate))
            mTimeReference = static_cast<std::int64_t>(mAudio.mFrequency * frame / mFrameRate);
        else
            Error("OmekMxf::AnalyzeHeader - OmekIo::TcToFrame() failed");
    } else {
        Error("OmekMxf::AnalyzeHeader - GetFrameRate() <= 0");
    }
    if (!mErrorBits.decided)
        mErrorBits.Record(4);
    return true;
}

bool OmekMxf::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekMxf::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    if (mIsRecordable)
        return Refuse("GetFrame", "mIsRecordable", "clip object not opened for reading", 2);
    if (!mHasVideo)
        return Refuse("GetFrame", "!mHasVideo", "clip object not opened for video", 2);
    const std::int64_t frame = static_cast<std::int64_t>(mOpenFrameId + mClipStart);
    if (mOpenFrameId < 0 || frame < 0 || frame >= mVideo.mTotalFrames)
        return Refuse("GetFrame", "!IsAbsoluteVideoFrameNumberValid()", "internal program error", 2);
    if (!mpImp)
        return Refuse("GetFrame", "!mpImp", "internal program error", 2);
    if (!headerOffset || !headerSize || !dataOffset || !dataSize)
        return Refuse("GetFrame", "invalid parameter(s)", "internal program error", 2);
    int size = 0;
    if (!mpImp->GetFrame(*this, buffer, allocated, &size))
        return Refuse("GetFrame", "mpImp->GetFrame() failed", nullptr, 0);
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = 0;
    *dataSize = size;
    return true;
}

bool OmekMxf::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                              int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (mIsRecordable)
        return Refuse("LoadAudioFrames", "mIsRecordable", "clip object not opened for reading", 2);
    if (!mHasAudio)
        return Refuse("LoadAudioFrames", "!mHasAudio", "clip object not opened for audio", 2);
    if (!pBuffer)
        return Refuse("LoadAudioFrames", "!pBuffer", nullptr, 0);
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0)
        return Refuse("LoadAudioFrames", "mAudio.mChannels <= 0 || mAudio.mBits <= 0", nullptr, 0);
    const int pad = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    const std::int64_t bytes = static_cast<std::int64_t>(samples) * mAudio.mChannels * 4;
    if (allocated < pad + bytes)
        return Refuse("LoadAudioFrames", "buffer too small!", nullptr, 0);
    if (offset)
        *offset = pad;
    if (samples <= 0) {
        Error("OmekMxf::LoadAudioFrames - samples < 0");
        return true;
    }
    if (!mpImp)
        return Refuse("LoadAudioFrames", "!mpImp", nullptr, 0);
    char* out = pBuffer + pad;
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    if (filled)
        *filled = static_cast<int>(bytes);
    const std::int64_t p = firstSample + static_cast<std::int64_t>(mClipStart);
    const std::int64_t total = mAudio.mTotalFrames;
    const std::int64_t from = std::max<std::int64_t>(p, 0);
    const std::int64_t to = std::min<std::int64_t>(p + samples, total);
    if (from >= to)
        return true;
    char* inside = out + (from - p) * mAudio.mChannels * 4;
    if (!mpImp->LoadAudioFrames(*this, from, static_cast<int>(to - from), inside,
                                static_cast<int>((to - from) * mAudio.mChannels * 4)))
        return Refuse("LoadAudioFrames", "mpImp->LoadAudioFrames() failed", nullptr, 0);
    return true;
}

bool OmekMxf::CreateHeader()
{
    // Writing track files is not part of this build yet: refuse it plainly
    // rather than leave an empty file behind that looks written.
    return Refuse("CreateHeader", "writing digital-cinema track files is not supported yet",
                  "writing digital-cinema MXF track files is not supported yet", 2);
}

bool OmekMxf::IsEncrypted() const { return mpImp && mpImp->mIsEncrypted; }

const unsigned char* OmekMxf::GetKeyId() const { return mpImp && mpImp->mHasKeyId ? mpImp->mKeyId : nullptr; }

const unsigned char* OmekMxf::GetAssetId() const
{
    return mpImp && mpImp->mHasAssetId ? mpImp->mAssetId : nullptr;
}

const OmekFormatModule& OmekMxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mxf";
        m.typeKey = "MXF";
        m.create = OmekCreate<OmekMxf>;
        m.configSection = &OmekMxf::ConfigSection;
        m.otherReaders = [](OmekAutoOpenStep& step) {
            if (step.Clip()->GetAudioTrackCount() > 0)
                return step.DefaultOtherReaders();
            return step.OtherReadersOf("freemxf");
        };
        m.audioRetryType = "freemxf";
        return m;
    }();
    return module;
}
