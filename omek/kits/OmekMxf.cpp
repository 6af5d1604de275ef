#include "omek/kits/OmekMxf.h"

#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/McSdkCommon.h"
#include "omek/container/OmekDolbyAtmos.h"
#include "omek/image/OmekPng.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "platform/asdcp/AS_DCP.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The track-file side of a clip: the readers and writers of the essence
// kinds, the crypto contexts and the facts they gave. Fixed to reading or
// writing and to its kind of clip at construction.
class MxfImp {
public:
    MxfImp(OmekMxf& clip, bool isAudio, bool subtitle, bool atmos, bool writer);
    ~MxfImp();

    bool Open(OmekMxf& clip);
    bool OpenAudio(OmekMxf& clip);
    bool GetFrame(OmekMxf& clip, char* buffer, int size, int* dataSize);
    bool LoadAudioFrames(OmekMxf& clip, std::int64_t start, int count, char* buffer, int size);
    int GetTimecode(int frame);
    static std::int64_t GetAudioSampleFrame(std::int64_t e, double editRate, double sampleRate);
    std::int64_t AudioSampleFrames(std::int64_t e);

    bool PutFrame(OmekMxf& clip, const char* data, int length);
    // One coded MPEG-2 picture held at the start of the encoder's working
    // buffer: parsed and written.
    bool WriteFrames(const unsigned char* data, int size);
    bool PutSubtitleString(OmekMxf& clip, const char* document);
    bool GetSubtitleString(std::string& document);
    bool GetSubtitleResource(void* out, unsigned* filled, int allocated, const char* id);
    bool PutAtmosFrame(OmekMxf& clip, const void* buffer, int allocated, int filled);
    // The raw Atmos frame of the clip's current frame.
    bool GetAtmosFrame(OmekMxf& clip, void* buffer, int allocated, int* filled);
    // The current frame parsed into record, read into the scratch buffer.
    bool GetAtmosFrame(OmekDolbyAtmosFrame& record, OmekMxf& clip);
    static std::string FormatAtmosDescriptor(const ASDCP::ATMOS::AtmosDescriptor& d);
    static void ParseAtmosDescriptorOptions(const char* options, ASDCP::ATMOS::AtmosDescriptor& d);
    bool SaveAudioFrames(OmekMxf& clip, std::int64_t position, int count, int channels, const int* buffer, int size);
    bool Flush();

    const bool mIsAudio, mSubtitle, mIsAtmos, mIsWriter;
    bool mIsDirty = false;
    ASDCP::EssenceType_t mEssenceType = ASDCP::ESS_UNKNOWN;
    int mLabelSet = 0;
    int mFrame = 0;
    int mLastFrameWritten = -1;
    int mFrameCount = -1;
    std::int64_t mPendingAudioFrame = -1;
    std::int64_t mTotalSamples = -1;
    double mAudioEditRate = 0;
    double mAudioSampleRate = 0;
    std::uint32_t mFrameCounter = 0;
    ASDCP::JP2K::MXFReader mJp2kReader;
    ASDCP::JP2K::MXFSReader mJp2kStereoReader;
    ASDCP::JP2K::MXFWriter mJp2kWriter;
    ASDCP::JP2K::MXFSWriter mJp2kStereoWriter;
    ASDCP::PCM::MXFReader mAudioReader;
    ASDCP::PCM::MXFWriter mAudioWriter;
    ASDCP::FrameBuffer mAudioFrameBuffer;
    ASDCP::JP2K::PictureDescriptor mPictureDescriptor;
    ASDCP::PCM::AudioDescriptor mAudioDescriptor;
    ASDCP::MPEG2::MXFReader mMpeg2Reader;
    ASDCP::MPEG2::MXFWriter mMpeg2Writer;
    ASDCP::MPEG2::VideoDescriptor mVideoDescriptor;
    int mTemporalOffsetType = 0;  // 1 normal, 2 MPEG-2 of the OpenCube kit
    class MpegEncoder;
    std::unique_ptr<MpegEncoder> mpMpegEncoder;
    std::unique_ptr<mcmpeg::GOPHandler> mpGOPHandler;
    bool mGopHandlerReady = false;
    ASDCP::TimedText::MXFReader mSubtitleReader;
    ASDCP::TimedText::MXFWriter mSubtitleWriter;
    ASDCP::TimedText::TimedTextDescriptor mTimedTextDescriptor;
    ASDCP::ATMOS::MXFReader mAtmosReader;
    ASDCP::ATMOS::MXFWriter mAtmosWriter;
    ASDCP::ATMOS::AtmosDescriptor mAtmosDescriptor;
    OmekDolbyAtmosFrame mFirstAtmosFrame;
    std::vector<unsigned char> mScratchBuffer;  // one Atmos frame, 4 MiB

    std::unique_ptr<ASDCP::AESEncContext> mpAesEncoder;
    std::unique_ptr<ASDCP::AESDecContext> mpAesDecoder;
    std::unique_ptr<ASDCP::HMACContext> mpHmac;
    Kumu::FortunaRNG mRng;
    unsigned char mKey[16] = {};
    unsigned char mKeyId[16] = {};
    unsigned char mAssetId[16] = {};
    bool mIsSmpte = true;
    bool mHasKey = false;
    bool mHasKeyId = false;
    bool mHasAssetId = false;
    bool mUsesHmac = false;
    const bool mWriteHmac = true;
    bool mIsEncrypted = false;
    bool mIsStereoscopic = false;

private:
    bool FileName(OmekMxf& clip, const char* method, std::string& name);
    bool TakeWriterInfo(OmekMxf& clip, const ASDCP::WriterInfo& info, const char* method);
    bool SetupAesDecoder();
    bool FillWriterInfo(OmekMxf& clip, ASDCP::WriterInfo& info);
    bool SetupAesEncoder(ASDCP::WriterInfo& info, const char* method);
    bool Create(OmekMxf& clip, const ASDCP::FrameBuffer& first);
    bool CreateAudio(OmekMxf& clip);
    bool CreateSubtitle(OmekMxf& clip);
    bool BuildVideoDescriptor(OmekMxf& clip);
    static bool ParseJp2kCodestream(ASDCP::JP2K::PictureDescriptor& d, const ASDCP::FrameBuffer& frame);
    bool CheckVivEvOrigin(const ASDCP::WriterInfo& info);
    friend class ASDCPFrameReader;
    bool OpenAtmos(OmekMxf& clip);
    bool LoadAtmosSamples(OmekMxf& clip, std::int64_t start, int count, char* buffer);
    bool Scratch(const char* text);
    bool WritePendingAudio(const char* text);
    // asdcplib's integrity failure of an Interop file is not held against a
    // read: the data read is used.
    bool InteropHmacOverride(ASDCP::Result_t& r, const char* text);
};

namespace {

// Two hexadecimal digits a byte from the start of option `key`, into at
// most 32 bytes; the byte count, or -1 when the option is missing.
int HexOption(const char* options, const char* key, unsigned char* out, int expected)
{
    const char* value = nullptr;
    if (!options || !OmekGetOptionValue(key, value, options) || !value)
        return -1;
    unsigned char buffer[32] = {};
    ASDCP::ui32_t count = 0;
    if (Kumu::hex2bin(value, buffer, sizeof buffer, &count) != 0)
        count = 0;
    if (static_cast<int>(count) == expected)
        std::memcpy(out, buffer, static_cast<std::size_t>(expected));
    std::fill(std::begin(buffer), std::end(buffer), 0);
    return static_cast<int>(count);
}

void Wipe(unsigned char* p, std::size_t n)
{
    volatile unsigned char* v = p;
    while (n--)
        *v++ = 0;
}

// Edit rate of a frame rate: whole rates as they are, NTSC rates as
// G x 1000 / 1001.
ASDCP::Rational EditRateOf(double fps)
{
    const int g = static_cast<int>(std::floor(fps + 0.5));
    if (fps == g)
        return ASDCP::Rational(g, 1);
    if (static_cast<int>(std::floor(fps * 1.001 + 0.05)) == g)
        return ASDCP::Rational(g * 1000, 1001);
    return ASDCP::Rational(g, 1);
}

// A fixed identification of this program in the track files it writes.
const unsigned char kProductUuid[16] = {0x4d, 0x6f, 0x72, 0x61, 0x76, 0x65, 0x6e, 0x74,
                                        0x2d, 0x44, 0x43, 0x2d, 0x4d, 0x58, 0x46, 0x01};

}  // namespace

// The MPEG-2 encoder of the writing side: pictures in, coded pictures out
// through a memory output stream that hands each finished picture to
// MxfImp::WriteFrames.
class MxfImp::MpegEncoder {
public:
    explicit MpegEncoder(MxfImp& owner) : mOwner(owner) {}
    ~MpegEncoder()
    {
        if (mEncoder)
            mpegOutVideoFree(mEncoder);
    }
    MpegEncoder(const MpegEncoder&) = delete;
    MpegEncoder& operator=(const MpegEncoder&) = delete;

    bool IsInitialised() const { return mEncoder != nullptr; }
    const mpeg_v_settings& Settings() const { return mSettings; }

    bool Init(OmekMxf& clip)
    {
        if (!InitSetting(clip)) {
            MpegError("MxfImp::MpegEncoder::Init - InitSetting() failed");
            return false;
        }
        mEncoder = mpegOutVideoNew(&McSdkGetResource, &mSettings, 0, -1, 0, 0);
        if (!mEncoder) {
            MpegError("MxfImp::MpegEncoder::Init - mpegOutVideoNew() failed");
            return false;
        }
        try {
            mWorkingBuffer.assign(kWorkingSize, 0);
        } catch (const std::bad_alloc&) {
            MpegError("MxfImp::PutFrame - mWorkingBuffer.Request(4*1024*1024) failed");
            return Fail();
        }
        mStream = bufstream_tt{};
        mStream.usable_bytes = &Usable;
        mStream.request = &Request;
        mStream.confirm = &Confirm;
        mStream.copybytes = &CopyBytes;
        mStream.chunksize = &ChunkSize;
        mStream.auxinfo = &AuxInfo;
        mStream.split = &Split;
        mStream.done = &Done;
        mStream.free = &Free;
        mStream.flags = 1;
        mStream.state = this;
        if (mpegOutVideoInit(mEncoder, &mStream, 0, nullptr) != 0) {
            MpegError("MxfImp::MpegEncoder::InitEnc - mpegOutVideoInit() failed");
            return Fail();
        }
        return true;
    }

    bool EncodeMpeg2Ves(const unsigned char* picture, int pitch, int width, int height)
    {
        if (!picture || pitch <= 0 || width <= 0 || height <= 0) {
            MpegError("MxfImp::MpegEncoder::EncodeMpeg2Ves - !pBuffer || !pVideoFifo || stride <=0 || w <= 0 || h <= 0 ");
            return false;
        }
        if (mpegOutVideoPutFrame(mEncoder, picture, pitch, width, height, MPEG_FOURCC_UYVY, 0, nullptr) != 0) {
            MpegError("MxfImp::MpegEncoder::EncodeMpeg2Ves - mpegOutVideoPutFrame() returns error");
            return false;
        }
        return true;
    }

    bool EncodingSessionDone()
    {
        if (!mEncoder)
            return true;
        if (mpegOutVideoDone(mEncoder, 0) != 0) {
            MpegError("MxfImp::MpegEncoder::EncodingSessionDone - mpegOutVideoDone() failed");
            return false;
        }
        return true;
    }

private:
    static constexpr std::uint32_t kWorkingSize = 4194304;

    static void MpegError(const char* text)
    {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s", OMEK_MXF_MPEG_SOURCE, text);
    }

    bool Fail()
    {
        mpegOutVideoFree(mEncoder);
        mEncoder = nullptr;
        return false;
    }

    bool InitSetting(OmekMxf& clip)
    {
        const char* options = clip.GetOptions() ? clip.GetOptions() : "";
        auto option = [&](const char* key, int fallback) {
            int v = fallback;
            OmekOption(key, v, options);
            return v;
        };
        auto real = [&](const char* key, double fallback) {
            double v = fallback;
            OmekOption(key, v, options);
            return v;
        };
        mpeg_v_settings& s = mSettings;
        mpegOutVideoDefaults(&s, option("mpegvc_type", 2), 1);
        s.horizontal_size = clip.mX;
        s.vertical_size = clip.mY;
        s.display_horizontal_size = clip.mX;
        s.display_vertical_size = clip.mY;
        // Every standard rate gets its own code: 23.976 1, 24 2, 25 3,
        // 29.97 4, 30 5, 50 6, 59.94 7, 60 8.
        int code = 0;
        double exact = 0;
        mcmpegFrameRate(clip.mFrameRate > 0 ? clip.mFrameRate : 24, exact, code);
        s.frame_rate_code = code;
        s.frame_rate = exact;
        mFrameRateCode = code;
        if (clip.mFields != OmekFieldsInterlaced) {
            s.progressive_sequence = 1;
            s.progressive_frame = 1;
            s.frame_pred_frame_dct = 1;
            s.progressive = 1;
            s.field_motion = 0;
            s.top_field_first = 0;
        } else {
            s.top_field_first = 1;
            s.progressive_sequence = 0;
            s.progressive = 0;
        }
        const int mode = option("mpegvc_bitratemode", 1);
        const double average = real("mpegvc_averagebitrate", 80000000);
        if (mode == 1) {
            s.bit_rate_mode = MPEG_RATE_CBR;
            s.vbr = 0;
            s.bit_rate = average;
            s.max_bit_rate = average;
            s.avg_bit_rate_2 = average;
        } else {
            s.bit_rate_mode = MPEG_RATE_VBR;
            s.vbr = 1;
            s.bit_rate = average;
            s.avg_bit_rate_2 = average;
            s.max_bit_rate = real("mpegvc_maxbitrate", 80000000);
            s.min_bit_rate = real("mpegvc_minbitrate", 192000);
        }
        s.closed_gop_interval = option("mpegvc_closedgopinterval", 1);
        s.profile = option("mpegvc_profile", 4);
        s.level = option("mpegvc_level", 4);
        s.chroma_format = option("mpegvc_chromaformat", 1);
        s.N = option("mpegvc_gopn", 12);
        s.M = option("mpegvc_gopm", 3);
        s.intra_dc_precision = option("mpegvc_dcprecision", 1);
        s.motion_search_quality = static_cast<std::uint8_t>(std::min(std::max(option("mpegvc_msprecision", 17), 0), 15));
        return true;
    }

    static MpegEncoder& Of(bufstream_tt* bs) { return *static_cast<MpegEncoder*>(bs->state); }
    static std::uint32_t Usable(bufstream_tt* bs) { return kWorkingSize - Of(bs).mUsed; }
    static std::uint8_t* Request(bufstream_tt* bs, std::uint32_t n)
    {
        MpegEncoder& e = Of(bs);
        return n <= kWorkingSize - e.mUsed ? e.mWorkingBuffer.data() + e.mUsed : nullptr;
    }
    static std::uint32_t Confirm(bufstream_tt* bs, std::uint32_t n)
    {
        MpegEncoder& e = Of(bs);
        e.mUsed += std::min(n, kWorkingSize - e.mUsed);
        return n;
    }
    static std::uint32_t CopyBytes(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n)
    {
        MpegEncoder& e = Of(bs);
        std::uint8_t* at = Request(bs, n);
        if (!at) {
            // A picture that does not fit is dropped; its notice fails.
            e.mUsed = 0;
            e.mOverflow = true;
            return 0;
        }
        std::memcpy(at, p, n);
        return Confirm(bs, n);
    }
    static std::uint32_t ChunkSize(bufstream_tt*) { return kWorkingSize; }
    static int AuxInfo(bufstream_tt* bs, std::uint32_t, std::uint32_t id, void*, std::uint32_t)
    {
        MpegEncoder& e = Of(bs);
        if (id != MPEG_AUX_ACCESS_UNIT)
            return 0;
        const std::uint32_t used = e.mUsed;
        e.mUsed = 0;
        if (e.mOverflow) {
            e.mOverflow = false;
            MpegError("MxfImp::Mpeg2VesCallback - coded picture larger than the 4 MiB working buffer, dropped");
            return -1;
        }
        if (!e.mOwner.WriteFrames(e.mWorkingBuffer.data(), static_cast<int>(used))) {
            MpegError("mpMxfImp->WriteFrames() failed");
            return -1;
        }
        return 0;
    }
    static int Split(bufstream_tt*) { return 0; }
    static void Done(bufstream_tt*, int) {}
    static void Free(bufstream_tt*) {}

    MxfImp& mOwner;
    mpeg_v_settings mSettings{};
    mpegvenc_tt* mEncoder = nullptr;
    bufstream_tt mStream{};
    std::vector<unsigned char> mWorkingBuffer;
    std::uint32_t mUsed = 0;
    bool mOverflow = false;

public:
    int mFrameRateCode = 0;
};

// Coded MPEG-2 pictures of the track for the GOP handler, decrypted and
// checked with the track's contexts.
class ASDCPFrameReader : public Omek::FrameReaderI {
public:
    explicit ASDCPFrameReader(MxfImp& imp) : mImp(imp) {}
    int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) override
    {
        if (frame < 0 || !buffer || bufferSize <= 0)
            return 0;
        ASDCP::MPEG2::FrameBuffer fb;
        if (ASDCP_FAILURE(fb.SetData(static_cast<ASDCP::byte_t*>(buffer), static_cast<ASDCP::ui32_t>(bufferSize))))
            return 0;
        ASDCP::Result_t r = mImp.mMpeg2Reader.ReadFrame(static_cast<ASDCP::ui32_t>(frame), fb, mImp.mpAesDecoder.get(),
                                                        mImp.mpHmac.get());
        if (ASDCP_FAILURE(r))
            mImp.InteropHmacOverride(
                r, "MxfImp::ReadCurrentGOP()- HMAC authentication failed for INTEROP MXF, overriding error");
        if (ASDCP_FAILURE(r)) {
            Error("MxfImp::ReadCurrentGOP - mMpeg2Reader.ReadFrame() failed");
            return 0;
        }
        return static_cast<int>(fb.Size());
    }
    std::int64_t GetFrameCount() override { return mImp.mVideoDescriptor.ContainerDuration; }

private:
    MxfImp& mImp;
};

MxfImp::MxfImp(OmekMxf& clip, bool isAudio, bool subtitle, bool atmos, bool writer)
    : mIsAudio(isAudio), mSubtitle(subtitle), mIsAtmos(atmos), mIsWriter(writer)
{
    const char* options = clip.GetOptions();
    const int keyBytes = HexOption(options, "key", mKey, 16);
    if (keyBytes == 16)
        mHasKey = true;
    else if (keyBytes >= 0)
        Error("MxfImp::MxfImp - bytes != ASDCP::KeyLen");
    const int keyIdBytes = HexOption(options, "keyid", mKeyId, 16);
    if (keyIdBytes == 16)
        mHasKeyId = true;
    else if (keyIdBytes >= 0)
        Error("MxfImp::MxfImp - bytes != ASDCP::UUIDlen");
    const int assetBytes = HexOption(options, "assetid", mAssetId, 16);
    if (assetBytes == 16)
        mHasAssetId = true;
    else if (assetBytes >= 0)
        Error("MxfImp::MxfImp - bytes != ASDCP::UUIDlen");
}

MxfImp::~MxfImp()
{
    if (mIsDirty && !Flush())
        Error("MxfImp::~MxfImp - Flush() failed");
    Wipe(mKey, sizeof mKey);
}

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
    if (!SetupAesDecoder()) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sMxfImp::%s - SetupAesDecoder() failed", OMEK_MXF_SOURCE,
                           method);
        return false;
    }
    (void)clip;
    return true;
}

bool MxfImp::SetupAesDecoder()
{
    mpAesDecoder.reset();
    mpHmac.reset();
    if (!mHasKey)
        return true;
    mpAesDecoder.reset(new (std::nothrow) ASDCP::AESDecContext);
    if (!mpAesDecoder) {
        Error("MxfImp::SetupAesDecoder - new ASDCP::AESDecContext() failed");
        return false;
    }
    if (ASDCP_FAILURE(mpAesDecoder->InitKey(mKey))) {
        Error("MxfImp::SetupAesDecoder - mpAesDecoder->InitKey() failed");
        return false;
    }
    if (mUsesHmac) {
        mpHmac.reset(new (std::nothrow) ASDCP::HMACContext);
        if (!mpHmac) {
            Error("MxfImp::SetupAesDecoder - new ASDCP::HMACContext() failed");
            return false;
        }
        if (ASDCP_FAILURE(mpHmac->InitKey(mKey, static_cast<ASDCP::MXFVersion_t>(mLabelSet)))) {
            Error("MxfImp::SetupAesDecoder - mpHmac->InitKey() failed");
            return false;
        }
    }
    return true;
}

bool MxfImp::InteropHmacOverride(ASDCP::Result_t& r, const char* text)
{
    if (r != ASDCP::RESULT_HMACFAIL || !mUsesHmac || mIsSmpte)
        return false;
    // Logged as an error: the frame is used, but its integrity is not proven.
    Error(text);
    r = ASDCP::RESULT_OK;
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
            if (ASDCP_FAILURE(mJp2kStereoReader.OpenRead(name))) {
                Error("MxfImp::Open - mJp2kStereoReader.OpenRead() failed");
                return false;
            }
            mIsStereoscopic = true;
            mEssenceType = ASDCP::ESS_JPEG_2000_S;
        }
        break;
    case ASDCP::ESS_JPEG_2000_S:
        if (ASDCP_FAILURE(mJp2kStereoReader.OpenRead(name))) {
            Error("MxfImp::Open - mJp2kStereoReader.OpenRead() failed");
            return false;
        }
        mIsStereoscopic = true;
        break;
    case ASDCP::ESS_MPEG2_VES:
        if (ASDCP_FAILURE(mMpeg2Reader.OpenRead(name))) {
            Error("MxfImp::Open - mMpeg2Reader.OpenRead() failed");
            return false;
        }
        break;
    case ASDCP::ESS_TIMED_TEXT:
        if (ASDCP_FAILURE(mSubtitleReader.OpenRead(name))) {
            Error("MxfImp::Open - mSubtitleReader.OpenRead() failed");
            return false;
        }
        clip.mHasVideo = false;
        clip.mHasSubtitle = true;
        break;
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

    if (mEssenceType == ASDCP::ESS_MPEG2_VES) {
        mMpeg2Reader.FillVideoDescriptor(mVideoDescriptor);
        mFrameCount = static_cast<int>(mVideoDescriptor.ContainerDuration);
        if (mFrameCount <= 0) {
            Error("MxfImp::Open - mFrameCount <= 0 ");
            return false;
        }
        mMpeg2Reader.FillWriterInfo(info);
        if (!CheckVivEvOrigin(info)) {
            Error("MxfImp::Open - mTemporalOffsetType == TypeUnknown");
            return false;
        }
        clip.mX = static_cast<int>(mVideoDescriptor.StoredWidth);
        clip.mY = static_cast<int>(mVideoDescriptor.StoredHeight);
        // The OpenCube kit stores the height of one field.
        if (mTemporalOffsetType == 2 && mVideoDescriptor.FrameLayout == 1)
            clip.mY *= 2;
        int pixel = 0;
        const char* options = clip.GetOptions() ? clip.GetOptions() : "";
        if (!OmekOption("pixel", pixel, options) || pixel <= 0) {
            if (mVideoDescriptor.ComponentDepth != 8) {
                Error("MxfImp::Open - only bitdepth 8 bits is supported");
                return false;
            }
            if (mVideoDescriptor.HorizontalSubsampling != 2 || mVideoDescriptor.VerticalSubsampling != 2) {
                Error("MxfImp::Open - only horizontal and vertical subsampling of 2 (4:2:0) is supported");
                return false;
            }
            pixel = kPixelMpeg2Ves;
        }
        clip.mPixel = pixel;
        if (mVideoDescriptor.EditRate.Denominator != 0)
            clip.mFrameRate = mVideoDescriptor.EditRate.Quotient();
        clip.mFields = mVideoDescriptor.FrameLayout != 0 ? OmekFieldsInterlaced : OmekFieldsProgressive;
        if (!TakeWriterInfo(clip, info, "Open"))
            return false;
        clip.mTimeCode = GetTimecode(0);
        clip.mVideo.mTotalFrames = mFrameCount;
        if (clip.mClipCount == -1)
            clip.mClipCount = mFrameCount - clip.mClipStart;
        clip.mDataOffset = 0;
        clip.mLinePitch = OmekIo::GetLinePitch(clip.mPixel, clip.mX);
        clip.mDataSize = clip.mLinePitch * clip.mY;
        return true;
    }
    if (mEssenceType == ASDCP::ESS_TIMED_TEXT) {
        mSubtitleReader.FillWriterInfo(info);
        mSubtitleReader.FillTimedTextDescriptor(mTimedTextDescriptor);
        mFrameCount = static_cast<int>(mTimedTextDescriptor.ContainerDuration);
        if (mTimedTextDescriptor.EditRate.Denominator != 0)
            clip.mFrameRate = mTimedTextDescriptor.EditRate.Quotient();
        if (!TakeWriterInfo(clip, info, "Open"))
            return false;
        clip.mVideo.mTotalFrames = mFrameCount;
        if (clip.mClipCount == -1)
            clip.mClipCount = mFrameCount - clip.mClipStart;
        clip.mDataOffset = 0;
        clip.mLinePitch = 0;
        clip.mDataSize = 0;
        return true;
    }

    // JPEG 2000: a stereoscopic track delivers left and right eye as frames
    // 2n and 2n + 1.
    if (mIsStereoscopic) {
        mJp2kStereoReader.FillPictureDescriptor(mPictureDescriptor);
        mJp2kStereoReader.FillWriterInfo(info);
        mFrameCount = static_cast<int>(mPictureDescriptor.ContainerDuration) * 2;
    } else {
        mJp2kReader.FillPictureDescriptor(mPictureDescriptor);
        mJp2kReader.FillWriterInfo(info);
        mFrameCount = static_cast<int>(mPictureDescriptor.ContainerDuration);
    }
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
    case ASDCP::ESS_JPEG_2000_S:
        // The timecode counts edit units, each a pair of eyes.
        r = mJp2kStereoReader.ReadTimecode(tc);
        frame /= 2;
        break;
    case ASDCP::ESS_PCM_24b_48k:
    case ASDCP::ESS_PCM_24b_96k:
        r = mAudioReader.ReadTimecode(tc);
        break;
    case ASDCP::ESS_DCDATA_DOLBY_ATMOS:
        r = mAtmosReader.ReadTimecode(tc);
        break;
    case ASDCP::ESS_MPEG2_VES:
        r = mMpeg2Reader.ReadTimecode(tc);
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
    if (mEssenceType == ASDCP::ESS_DCDATA_DOLBY_ATMOS)
        return OpenAtmos(clip);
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
    if (mEssenceType == ASDCP::ESS_MPEG2_VES) {
        GlobalOmekLog.Logf(OmekLogTrace, mFrame, "%sMxfImp::GetFrame(): entering", OMEK_MXF_SOURCE);
        if (mIsEncrypted && !mpAesDecoder) {
            Error("MxfImp::GetFrame - encrypted frame, decryption key is missing");
            return false;
        }
        if (!mpGOPHandler) {
            mpGOPHandler.reset(new (std::nothrow) mcmpeg::GOPHandler);
            if (!mpGOPHandler) {
                Error("MxfImp::GetFrame : ERROR - !mpGOPHandler");
                return false;
            }
        }
        if (!mGopHandlerReady) {
            if (!mpGOPHandler->Init(clip.mPixel, clip.mX, clip.mY, false, false, false)) {
                Error("MxfImp::GetFrame : ERROR - !mpGOPHandler -> Init()");
                return false;
            }
            mGopHandlerReady = true;
        }
        ASDCPFrameReader reader(*this);
        int written = 0;
        if (!mpGOPHandler->DecodeFrame(reader, mFrame, reinterpret_cast<std::uint8_t*>(buffer), size, &written)) {
            Error("MxfImp::GetFrame : ERROR - !mpGOPHandler -> DecodeFrame()");
            return false;
        }
        *dataSize = written;
        clip.mFrameEncoded = false;
        clip.mEncryptedSourceLength = -1;
        clip.mPlaintextOffset = -1;
        clip.mTimeCode = GetTimecode(mFrame);
        GlobalOmekLog.Logf(OmekLogTrace, mFrame, "%sMxfImp::GetFrame(): leaving (2).", OMEK_MXF_SOURCE);
        return true;
    }
    if (mEssenceType != ASDCP::ESS_JPEG_2000 && mEssenceType != ASDCP::ESS_JPEG_2000_S) {
        Error("MxfImp::GetFrame - unsupported mEssenceType");
        return false;
    }
    ASDCP::FrameBuffer frame;
    if (ASDCP_FAILURE(frame.SetData(reinterpret_cast<ASDCP::byte_t*>(buffer), static_cast<ASDCP::ui32_t>(size)))) {
        Error("MxfImp::GetFrame - frame_buffer.SetData() failed");
        return false;
    }
    ASDCP::Result_t r;
    if (mIsStereoscopic)
        r = mJp2kStereoReader.ReadFrame(static_cast<ASDCP::ui32_t>(mFrame / 2),
                                        mFrame % 2 ? ASDCP::JP2K::SP_RIGHT : ASDCP::JP2K::SP_LEFT, frame,
                                        mpAesDecoder.get(), mpHmac.get());
    else
        r = mJp2kReader.ReadFrame(static_cast<ASDCP::ui32_t>(mFrame), frame, mpAesDecoder.get(), mpHmac.get());
    if (ASDCP_FAILURE(r))
        InteropHmacOverride(r, "MxfImp::GetFrame()- HMAC authentication failed for INTEROP MXF, overriding error");
    if (ASDCP_FAILURE(r)) {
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
    if (mEssenceType == ASDCP::ESS_DCDATA_DOLBY_ATMOS)
        return LoadAtmosSamples(clip, start, count, buffer);
    const int frameBytes = (channels * clip.mAudio.mBits + 7) / 8;
    int* out = reinterpret_cast<int*>(buffer);
    // Clip-wrapped sound (an OP-Atom file of one element, read here for its
    // plain OP-Atom label): the samples in one read.
    if (mAudioReader.IsClipWrapped()) {
        const std::int64_t bytes = static_cast<std::int64_t>(count) * frameBytes;
        if (bytes > (1LL << 30) ||
            (mAudioFrameBuffer.Capacity() < bytes &&
             ASDCP_FAILURE(mAudioFrameBuffer.Capacity(static_cast<ASDCP::ui32_t>(bytes))))) {
            Error("MxfImp::LoadAudioFrames - mAudioFrameBuffer.Capacity() failed");
            return false;
        }
        if (ASDCP_FAILURE(mAudioReader.ReadSamples(static_cast<ASDCP::ui64_t>(start), static_cast<ASDCP::ui32_t>(count),
                                                   mAudioFrameBuffer)) ||
            mAudioFrameBuffer.Size() != bytes) {
            Error("MxfImp::LoadAudioFrames - mAudioReader.ReadSamples() failed: the samples are not read");
            return false;
        }
        if (!clip.ImportAudioFrames(out, reinterpret_cast<const char*>(mAudioFrameBuffer.RoData()), count)) {
            Error("MxfImp::LoadAudioFrames - rClip.ImportAudioFrames() failed");
            return false;
        }
        return true;
    }
    std::int64_t unit = static_cast<std::int64_t>(static_cast<double>(start) * mAudioEditRate / mAudioSampleRate);
    // The edit unit of a sample is found exactly: rounding of the rate ratio
    // must not put the start in the unit before.
    while (GetAudioSampleFrame(unit + 1, mAudioEditRate, mAudioSampleRate) <= start)
        ++unit;
    while (unit > 0 && GetAudioSampleFrame(unit, mAudioEditRate, mAudioSampleRate) > start)
        --unit;
    std::int64_t skip = start - GetAudioSampleFrame(unit, mAudioEditRate, mAudioSampleRate);
    int wanted = count;
    while (wanted > 0) {
        ASDCP::Result_t r = mAudioReader.ReadFrame(static_cast<ASDCP::ui32_t>(unit), mAudioFrameBuffer,
                                                   mpAesDecoder.get(), mpHmac.get());
        if (ASDCP_FAILURE(r))
            InteropHmacOverride(
                r, "MxfImp::LoadAudioFrames()- HMAC authentication failed for INTEROP MXF, overriding error");
        // A unit that does not read fails the call: its samples are not
        // handed out as silence.
        if (ASDCP_FAILURE(r)) {
            Error("MxfImp::LoadAudioFrames - mAudioReader.ReadFrame() failed");
            return false;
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
            return false;
        }
        out += static_cast<std::ptrdiff_t>(n) * channels;
        wanted -= n;
        skip = 0;
        ++unit;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Atmos and timed text, reading

std::string MxfImp::FormatAtmosDescriptor(const ASDCP::ATMOS::AtmosDescriptor& d)
{
    char id[33];
    Kumu::bin2hex(d.AtmosID, 16, id, sizeof id);
    char text[256];
    std::snprintf(text, sizeof text,
                  "atmos_firstframe=%d,atmos_maxchannelcount=%d,atmos_maxobjectcount=%d,atmos_id=%s,atmos_version=%d",
                  static_cast<int>(d.FirstFrame), d.MaxChannelCount, d.MaxObjectCount, id, d.AtmosVersion);
    return text;
}

void MxfImp::ParseAtmosDescriptorOptions(const char* options, ASDCP::ATMOS::AtmosDescriptor& d)
{
    d = ASDCP::ATMOS::AtmosDescriptor();
    if (!options)
        return;
    std::int64_t first = 0;
    if (OmekOption("atmos_firstframe", first, options))
        d.FirstFrame = static_cast<ASDCP::ui32_t>(first);
    int v = 0;
    if (OmekOption("atmos_maxchannelcount", v, options))
        d.MaxChannelCount = static_cast<std::uint16_t>(v);
    v = 0;
    if (OmekOption("atmos_maxobjectcount", v, options))
        d.MaxObjectCount = static_cast<std::uint16_t>(v);
    v = 0;
    if (OmekOption("atmos_version", v, options))
        d.AtmosVersion = static_cast<std::uint8_t>(v);
    const char* value = nullptr;
    if (OmekGetOptionValue("atmos_id", value, options) && value) {
        ASDCP::ui32_t count = 0;
        ASDCP::byte_t id[16] = {};
        if (Kumu::hex2bin(value, id, 16, &count) == 0)
            std::memcpy(d.AtmosID, id, count);
    }
}

bool MxfImp::Scratch(const char* text)
{
    constexpr std::size_t kScratch = 4194304;
    if (mScratchBuffer.size() < kScratch) {
        try {
            mScratchBuffer.assign(kScratch, 0);
        } catch (const std::bad_alloc&) {
            Error(text);
            return false;
        }
    }
    return true;
}

bool MxfImp::OpenAtmos(OmekMxf& clip)
{
    std::string name;
    if (!FileName(clip, "OpenAudio", name))
        return false;
    if (ASDCP_FAILURE(mAtmosReader.OpenRead(name))) {
        Error("MxfImp::OpenAudio - mAtmosReader.OpenRead() failed");
        return false;
    }
    ASDCP::WriterInfo info;
    mAtmosReader.FillWriterInfo(info);
    if (!TakeWriterInfo(clip, info, "OpenAudio"))
        return false;
    ASDCP::ATMOS::AtmosDescriptor& d = mAtmosDescriptor;
    mAtmosReader.FillAtmosDescriptor(d);
    if (d.EditRate.Denominator <= 0) {
        Error("MxfImp::OpenAudio - atmos_descriptor.EditRate.Denominator <= 0");
        return false;
    }
    const double frameRate = d.EditRate.Quotient();
    if (frameRate <= 0) {
        Error("MxfImp::OpenAudio - framerate <= 0");
        return false;
    }
    clip.mHasAtmos = true;
    clip.mProperties.SetPropertyInt("Atmos", static_cast<std::int32_t>(1));
    clip.mProperties.SetProperty("AtmosDescriptor", FormatAtmosDescriptor(d));
    clip.mProperties.SetPropertyDouble("AtmosFrameRate", frameRate);
    clip.mProperties.SetPropertyDouble("AtmosFrameCount", static_cast<double>(d.ContainerDuration));
    if (!GetAtmosFrame(mFirstAtmosFrame, clip)) {
        Error("MxfImp::OpenAudio - GetAtmosFrame() failed");
        return false;
    }
    const OmekDolbyAtmosPcmSubFrame& pcm = mFirstAtmosFrame.mPcmSubFrame;
    const double sampleRate = pcm.mValid ? pcm.mSampleRate : 19200;
    const int bits = pcm.mValid ? pcm.mBitDepth : 16;
    const int channels = pcm.mValid ? pcm.mChannelCount : 1;
    mTotalSamples = static_cast<std::int64_t>(std::floor(sampleRate * d.ContainerDuration / frameRate + 0.5));
    mAudioEditRate = frameRate;
    mAudioSampleRate = sampleRate;
    clip.mProperties.SetPropertyInt("AtmosPcmSubFrameValid", static_cast<std::int32_t>(pcm.mValid ? 1 : 0));
    clip.mProperties.SetPropertyInt("AtmosPcmSubFrameBitDepth", static_cast<std::int32_t>(bits));
    clip.mProperties.SetPropertyInt("AtmosPcmSubFrameChannelCount", static_cast<std::int32_t>(channels));
    clip.mProperties.SetPropertyInt("AtmosPcmSubFrameSampleCount", static_cast<std::int64_t>(mTotalSamples));
    clip.mProperties.SetPropertyDouble("AtmosPcmSubFrameSampleRate", sampleRate);
    clip.mAudio.mFrequency = sampleRate;
    clip.mAudio.mBits = bits;
    clip.mAudio.mContainerBits = bits;
    clip.mAudio.mChannels = channels;
    clip.mAudio.mTotalFrames = mTotalSamples;
    if (clip.mClipCount == -1)
        clip.mClipCount = static_cast<double>(mTotalSamples) - clip.mClipStart;
    clip.mFrameRate = frameRate;
    clip.mPixel = 0;
    clip.mX = 0;
    clip.mY = 0;
    clip.mDataOffset = 0;
    clip.mLinePitch = 0;
    clip.mDataSize = 0;
    int frame = 0;
    bool drop = false;
    if (OmekIo::TcToFrame(&frame, &drop, GetTimecode(0), frameRate))
        clip.mTimeReference = static_cast<std::int64_t>(frame / frameRate * clip.mAudio.mFrequency);
    clip.mAtmosTrack = true;
    return true;
}

bool MxfImp::GetAtmosFrame(OmekMxf& clip, void* buffer, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (!buffer || allocated <= 0) {
        Error("MxfImp::GetAtmosFrame - !(pBuffer && allocated > 0)");
        return false;
    }
    ASDCP::FrameBuffer frame;
    frame.SetData(static_cast<ASDCP::byte_t*>(buffer), static_cast<ASDCP::ui32_t>(allocated));
    const int n = static_cast<int>(clip.mOpenFrameId < 0 ? clip.mClipStart : clip.mOpenFrameId + clip.mClipStart);
    if (n < 0 || ASDCP_FAILURE(mAtmosReader.ReadFrame(static_cast<ASDCP::ui32_t>(n), frame, mpAesDecoder.get(),
                                                      mpHmac.get()))) {
        Error("MxfImp::GetAtmosFrame - mAtmosReader.ReadFrame() failed");
        return false;
    }
    if (filled)
        *filled = static_cast<int>(frame.Size());
    return true;
}

bool MxfImp::GetAtmosFrame(OmekDolbyAtmosFrame& record, OmekMxf& clip)
{
    if (!Scratch("MxfImp::GetAtmosFrame - mScratchBuffer.Request() failed"))
        return false;
    int size = 0;
    if (!GetAtmosFrame(clip, mScratchBuffer.data(), static_cast<int>(mScratchBuffer.size()), &size) || size < 0) {
        Error("MxfImp::GetAtmosFrame - GetAtmosFrame() failed");
        return false;
    }
    record.ParseFrame(mScratchBuffer.data(), size);
    return true;
}

bool MxfImp::LoadAtmosSamples(OmekMxf& clip, std::int64_t start, int count, char* buffer)
{
    double editRate = 0;
    if (!clip.GetProperty("AtmosFrameRate", &editRate) || editRate <= 0.0) {
        Error("MxfImp::LoadAudioFrames - !rClip.GetProperty( edit_rate, \"AtmosFrameRate\" ) || edit_rate <= 0.0");
        return false;
    }
    const int channels = clip.mAudio.mChannels;
    const int n = static_cast<int>((clip.mAudio.mFrequency + 0.01) / editRate);
    if (n <= 0) {
        Error("MxfImp::LoadAudioFrames -  n <= 0");
        return false;
    }
    std::int64_t e = start / n;
    std::int64_t o = start - e * n;
    int* out = reinterpret_cast<int*>(buffer);
    int wanted = count;
    auto silence = [&] { std::memset(out, 0, static_cast<std::size_t>(wanted) * channels * 4); };
    while (wanted > 0) {
        if (!Scratch("MxfImp::LoadAudioFrames - mScratchBuffer.Request() failed"))
            return false;
        ASDCP::FrameBuffer frame;
        frame.SetData(mScratchBuffer.data(), static_cast<ASDCP::ui32_t>(mScratchBuffer.size()));
        if (ASDCP_FAILURE(mAtmosReader.ReadFrame(static_cast<ASDCP::ui32_t>(e), frame, mpAesDecoder.get(),
                                                 mpHmac.get()))) {
            Error("MxfImp::LoadAudioFrames - mAtmosReader.ReadFrame() failed");
            silence();
            return true;
        }
        OmekDolbyAtmosFrame record;
        record.ParseFrame(frame.RoData(), static_cast<int>(frame.Size()));
        const OmekDolbyAtmosPcmSubFrame& pcm = record.mPcmSubFrame;
        // A frame whose samples do not continue the first frame's layout
        // counts as silence.
        const bool usable = pcm.mValid && pcm.IsSameLayout(mFirstAtmosFrame.mPcmSubFrame) && pcm.MatchesClip(clip) &&
                            pcm.mpSamples && pcm.mSampleCount == n;
        const int take = static_cast<int>(std::min<std::int64_t>(n - o, wanted));
        if (take <= 0) {
            Error("MxfImp::LoadAudioFrames -  n <= 0");
        } else if (!usable) {
            std::memset(out, 0, static_cast<std::size_t>(take) * channels * 4);
        } else {
            const std::size_t at = static_cast<std::size_t>(o) * channels * pcm.mBitDepth / 8;
            if (!clip.ImportAudioFrames(out, reinterpret_cast<const char*>(pcm.mpSamples) + at, take)) {
                Error("MxfImp::LoadAudioFrames - rClip.ImportAudioFrames() failed");
                silence();
                return true;
            }
        }
        if (take > 0) {
            out += static_cast<std::ptrdiff_t>(take) * channels;
            wanted -= take;
        }
        o = 0;
        ++e;
    }
    return true;
}

bool MxfImp::GetSubtitleString(std::string& document)
{
    ASDCP::Result_t r = mSubtitleReader.ReadTimedTextResource(document, mpAesDecoder.get(), mpHmac.get());
    if (ASDCP_FAILURE(r)) {
        Error("MxfImp::GetSubtitleString - mSubtitleReader.ReadTimedTextResource() failed");
        return false;
    }
    return true;
}

bool MxfImp::GetSubtitleResource(void* out, unsigned* filled, int allocated, const char* id)
{
    if (filled)
        *filled = 0;
    if (!out || allocated <= 0) {
        Error("MxfImp::GetSubtitleResource - !pOut || allocated <= 0");
        return false;
    }
    ASDCP::byte_t uuid[16];
    ASDCP::ui32_t n = 0;
    std::string text = id ? id : "";
    if (text.compare(0, 9, "urn:uuid:") == 0)
        text = text.substr(9);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    if (Kumu::hex2bin(text.c_str(), uuid, 16, &n) != 0 || n != 16) {
        Error("MxfImp::GetSubtitleResource - Kumu::hex2bin() failed");
        return false;
    }
    ASDCP::FrameBuffer frame;
    frame.SetData(static_cast<ASDCP::byte_t*>(out), static_cast<ASDCP::ui32_t>(allocated));
    ASDCP::Result_t r = mSubtitleReader.ReadAncillaryResource(uuid, frame, mpAesDecoder.get(), mpHmac.get());
    if (filled)
        *filled = frame.Size();
    if (ASDCP_FAILURE(r))
        InteropHmacOverride(r, "MxfImp::GetSubtitleResource - HMAC authentication failed for INTEROP MXF, overriding error");
    if (ASDCP_FAILURE(r)) {
        Error("MxfImp::GetSubtitleResource - mSubtitleReader.ReadAncillaryResource() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Atmos and timed text, writing

bool MxfImp::CreateSubtitle(OmekMxf& clip)
{
    mEssenceType = ASDCP::ESS_TIMED_TEXT;
    // Timed-text files carry the layer's own identification and always
    // SMPTE labels; the asset id is the document's.
    ASDCP::WriterInfo info;
    std::memcpy(info.AssetUUID, mTimedTextDescriptor.AssetID, 16);
    std::memcpy(mAssetId, mTimedTextDescriptor.AssetID, 16);
    mHasAssetId = true;
    info.LabelSetType = ASDCP::LS_MXF_SMPTE;
    mIsSmpte = true;
    if (!SetupAesEncoder(info, "CreateSubtitle"))
        return false;
    std::string name;
    if (!FileName(clip, "CreateSubtitle", name))
        return false;
    if (ASDCP_FAILURE(mSubtitleWriter.OpenWrite(name, info, mTimedTextDescriptor, 16384))) {
        Error("MxfImp::CreateSubtitle - mSubtitleWriter.OpenWrite() failed");
        return false;
    }
    mLabelSet = info.LabelSetType;
    return true;
}

bool MxfImp::PutSubtitleString(OmekMxf& clip, const char* document)
{
    if (!document) {
        Error("MxfImp::PutSubtitleString - !pString");
        return false;
    }
    if (!mIsDirty) {
        ASDCP::TimedText::DCSubtitleParser parser;
        if (ASDCP_FAILURE(parser.OpenRead(document))) {
            Error("MxfImp::PutSubtitleString - xml_parser.OpenRead() failed");
            return false;
        }
        if (ASDCP_FAILURE(parser.FillTimedTextDescriptor(mTimedTextDescriptor))) {
            Error("MxfImp::PutSubtitleString - xml_parser.FillTimedTextDescriptor() failed");
            return false;
        }
        if (!CreateSubtitle(clip)) {
            Error("MxfImp::PutSubtitleString - CreateSubtitle() failed");
            return false;
        }
        mIsDirty = true;
    }
    if (ASDCP_FAILURE(mSubtitleWriter.WriteTimedTextResource(document, mpAesEncoder.get(), mpHmac.get()))) {
        Error("MxfImp::PutSubtitleString - mSubtitleWriter.WriteTimedTextResource() failed");
        return false;
    }
    return true;
}

bool MxfImp::PutAtmosFrame(OmekMxf& clip, const void* buffer, int allocated, int filled)
{
    if (!buffer || allocated < filled || allocated < 0 || filled <= 0) {
        Error("MxfImp::PutAtmosFrame - !(pBuffer && allocated >= filled && allocated >= 0)");
        return false;
    }
    ASDCP::FrameBuffer frame;
    if (ASDCP_FAILURE(frame.SetData(static_cast<ASDCP::byte_t*>(const_cast<void*>(buffer)),
                                    static_cast<ASDCP::ui32_t>(allocated))) ||
        ASDCP_FAILURE(frame.Size(static_cast<ASDCP::ui32_t>(filled)))) {
        Error("MxfImp::PutAtmosFrame - buffer.SetData() failed");
        return false;
    }
    if (!mIsDirty) {
        if (!Create(clip, frame)) {
            Error("MxfImp::PutAtmosFrame - Create() failed");
            return false;
        }
        mIsDirty = true;
    }
    if (ASDCP_FAILURE(mAtmosWriter.WriteFrame(frame, mpAesEncoder.get(), mpHmac.get()))) {
        Error("MxfImp::PutAtmosFrame - mAtmosWriter.WriteFrame() failed");
        return false;
    }
    ++mFrameCounter;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

std::int64_t MxfImp::AudioSampleFrames(std::int64_t e)
{
    if (e < 0) {
        Error("MxfImp::AudioSampleFrames - invalid parameter");
        return 0;
    }
    return GetAudioSampleFrame(e + 1, mAudioEditRate, mAudioSampleRate) -
           GetAudioSampleFrame(e, mAudioEditRate, mAudioSampleRate);
}

bool MxfImp::FillWriterInfo(OmekMxf& clip, ASDCP::WriterInfo& info)
{
    std::memcpy(info.ProductUUID, kProductUuid, 16);
    info.CompanyName = "Moravent";
    info.ProductName = OmekMxf::ProductName();
    info.ProductVersion = std::string("asdcplib ") + ASDCP::Version();
    if (info.ProductVersion.size() > 127)
        info.ProductVersion.resize(127);
    if (!mHasAssetId) {
        Kumu::GenRandomUUID(mAssetId);
        mHasAssetId = true;
    }
    std::memcpy(info.AssetUUID, mAssetId, 16);
    int interop = 0;
    const char* options = clip.GetOptions() ? clip.GetOptions() : "";
    info.LabelSetType = OmekOption("interop", interop, options) && interop != 0 ? ASDCP::LS_MXF_INTEROP
                                                                                 : ASDCP::LS_MXF_SMPTE;
    mIsSmpte = info.LabelSetType == ASDCP::LS_MXF_SMPTE;
    return true;
}

// Encryption of a writer opening: a new context id, the key id (given or
// random), the AES context with a random IV and the HMAC context.
bool MxfImp::SetupAesEncoder(ASDCP::WriterInfo& info, const char* method)
{
    auto fail = [&](const char* text) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sMxfImp::%s - %s", OMEK_MXF_SOURCE, method, text);
        return false;
    };
    if (!mHasKey)
        return true;
    Kumu::GenRandomUUID(info.ContextID);
    info.EncryptedEssence = true;
    if (!mHasKeyId) {
        if (!mRng.FillRandom(mKeyId, 16))
            return fail("mRng.FillRandom() failed");
        mHasKeyId = true;
    }
    std::memcpy(info.CryptographicKeyID, mKeyId, 16);
    mpAesEncoder.reset(new (std::nothrow) ASDCP::AESEncContext);
    if (!mpAesEncoder)
        return fail("new ASDCP::AESEncContext() failed");
    if (ASDCP_FAILURE(mpAesEncoder->InitKey(mKey)))
        return fail("mpAesEncoder->InitKey() failed");
    unsigned char iv[16];
    if (!mRng.FillRandom(iv, 16) || ASDCP_FAILURE(mpAesEncoder->SetIVec(iv)))
        return fail("mpAesEncoder->SetIVec() failed");
    if (mWriteHmac) {
        info.UsesHMAC = true;
        mpHmac.reset(new (std::nothrow) ASDCP::HMACContext);
        if (!mpHmac)
            return fail("new ASDCP::HMACContext() failed");
        if (ASDCP_FAILURE(mpHmac->InitKey(mKey, info.LabelSetType)))
            return fail("mpHmac->InitKey() failed");
    }
    mIsEncrypted = true;
    mUsesHmac = info.UsesHMAC;
    return true;
}

// The picture facts of the first codestream: its size (SIZ, three
// components), coding style (COD) and quantization default (QCD), read
// marker by marker up to the first tile's data.
bool MxfImp::ParseJp2kCodestream(ASDCP::JP2K::PictureDescriptor& d, const ASDCP::FrameBuffer& frame)
{
    if (ASDCP_FAILURE(ASDCP::JP2K::ParseCodestreamHeader(frame.RoData(), frame.Size(), d))) {
        Error("MxfImp::ParseJp2kCodestream - no image and tile size marker");
        return false;
    }
    if (d.Csize != 3) {
        Error("MxfImp::ParseJp2kCodestream - unsupported rPictureDescriptor.Csize");
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%sunexpected number of components: %u", OMEK_MXF_SOURCE, d.Csize);
        return false;
    }
    const ASDCP::byte_t* p = frame.RoData();
    const ASDCP::byte_t* end = p + frame.Size();
    ASDCP::JP2K::Marker marker;
    while (p < end && ASDCP_SUCCESS(ASDCP::JP2K::GetNextMarker(&p, end, marker)) && marker.m_Type != 0xff93) {
        if (marker.m_Type == 0xff52) {
            std::memset(d.CodingStyleDefault, 0, sizeof d.CodingStyleDefault);
            if (marker.m_DataSize > sizeof d.CodingStyleDefault) {
                Error("MxfImp::ParseJp2kCodestream - unsupported NextMarker.m_DataSize");
                GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%sunexpectedly large CodingStyle data", OMEK_MXF_SOURCE);
                return false;
            }
            std::memcpy(d.CodingStyleDefault, marker.m_Data, marker.m_DataSize);
            d.CodingStyleLength = marker.m_DataSize;
        } else if (marker.m_Type == 0xff5c) {
            std::memset(d.QuantizationDefault, 0, sizeof d.QuantizationDefault);
            if (marker.m_DataSize < 16) {
                Error("MxfImp::ParseJp2kCodestream - No quantization signaled");
                return false;
            }
            if (marker.m_DataSize > 256) {
                Error("MxfImp::ParseJp2kCodestream - Quantization Default length exceeds maximum");
                return false;
            }
            std::memcpy(d.QuantizationDefault, marker.m_Data, marker.m_DataSize);
            d.QuantizationLength = marker.m_DataSize;
        }
    }
    return true;
}

bool MxfImp::CheckVivEvOrigin(const ASDCP::WriterInfo& info)
{
    auto startsWith = [](const std::string& text, const char* head) {
        const std::size_t n = std::strlen(head);
        return text.size() >= n && strncasecmp(text.c_str(), head, n) == 0;
    };
    mTemporalOffsetType = startsWith(info.ProductName, "VIVEv") || startsWith(info.CompanyName, "OpenCube") ? 2 : 1;
    return mTemporalOffsetType != 0;
}

bool MxfImp::BuildVideoDescriptor(OmekMxf& clip)
{
    ASDCP::MPEG2::VideoDescriptor& d = mVideoDescriptor;
    d = ASDCP::MPEG2::VideoDescriptor();
    d.ComponentDepth = 8;
    d.HorizontalSubsampling = 2;
    d.VerticalSubsampling = 2;
    d.StoredWidth = static_cast<ASDCP::ui32_t>(clip.mX);
    d.StoredHeight = static_cast<ASDCP::ui32_t>(clip.mY);
    d.CodedContentType = 1;
    d.FrameRate = static_cast<ASDCP::ui32_t>(clip.mFrameRate > 0 ? clip.mFrameRate : 0);
    // The writers' one rule: the clip's pixel aspect over its raster, else
    // the raster's own display aspect.
    int aspectN = 0, aspectD = 0;
    OmekClipDisplayAspect(clip, 0, 0, &aspectN, &aspectD);
    d.AspectRatio = ASDCP::Rational(aspectN, aspectD);
    if (clip.mFields == OmekFieldsProgressive || clip.mFields == OmekFieldsUnknown)
        d.FrameLayout = 0;
    else
        d.FrameLayout = 1;
    if (clip.mFields == OmekFieldsUnknown)
        Error("MxfImp::BuildVideoDescriptor - OmekFieldsUnknown");
    const char* options = clip.GetOptions() ? clip.GetOptions() : "";
    int mode = 1;
    OmekOption("mpegvc_bitratemode", mode, options);
    double average = 80000000, maximum = 80000000;
    OmekOption("mpegvc_averagebitrate", average, options);
    OmekOption("mpegvc_maxbitrate", maximum, options);
    d.BitRate = static_cast<ASDCP::ui32_t>(mode == 1 ? average : maximum);
    int profile = 4;
    OmekOption("mpegvc_profile", profile, options);
    d.ProfileAndLevel = profile == 1 ? 0x14 : profile == 4 ? 0x44 : profile == 7 ? 0x74 : 0;
    return true;
}

bool MxfImp::WriteFrames(const unsigned char* data, int size)
{
    ASDCP::MPEG2::Parser parser;
    parser.Reset();
    ASDCP::MPEG2::FrameBuffer frame;
    if (size <= 0 ||
        ASDCP_FAILURE(frame.SetData(const_cast<ASDCP::byte_t*>(data), static_cast<ASDCP::ui32_t>(size))) ||
        ASDCP_FAILURE(frame.Size(static_cast<ASDCP::ui32_t>(size)))) {
        Error("MxfImp::WriteFrames - MPEG2::frame_buffer.SetData() failed");
        return false;
    }
    // A coded picture that cannot be parsed is not written, and the write
    // of the picture that produced it fails: the file must not silently
    // lose a picture.
    if (ASDCP_FAILURE(parser.ParseFrame(frame))) {
        Error("MxfImp::WriteFrames - mParser.ParseFrame() failed");
        return false;
    }
    frame.FrameNumber(mFrameCounter + 1);
    if (ASDCP_FAILURE(mMpeg2Writer.WriteFrame(frame, mpAesEncoder.get(), mpHmac.get()))) {
        Error("MxfImp::DoIFrameOnly - mMpeg2Writer.WriteFrame() failed");
        return false;
    }
    ++mFrameCounter;
    return true;
}

bool MxfImp::Create(OmekMxf& clip, const ASDCP::FrameBuffer& first)
{
    const char* options = clip.GetOptions() ? clip.GetOptions() : "";
    int stereo = 0;
    if (OmekOption("stereoscopic", stereo, options))
        mIsStereoscopic = stereo != 0;
    if (mIsAtmos) {
        mEssenceType = ASDCP::ESS_DCDATA_DOLBY_ATMOS;
        ParseAtmosDescriptorOptions(options, mAtmosDescriptor);
        ASDCP::WriterInfo info;
        FillWriterInfo(clip, info);
        double fps = 0;
        if (!OmekOption("fps", fps, options)) {
            Error("MxfImp::Create - missing \"fps\" clip option");
            fps = 24;
        }
        mAtmosDescriptor.EditRate = EditRateOf(fps);
        if (info.LabelSetType == ASDCP::LS_MXF_SMPTE)
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               "%sMxfImp::Create - ATTENTION! Writing SMPTE Universal Labels", OMEK_MXF_SOURCE);
        // The integrity key follows the label set the file is written with.
        if (clip.mForceOp1a)
            info.LabelSetType = ASDCP::LS_MXF_OP1A;
        if (!SetupAesEncoder(info, "Create"))
            return false;
        std::string name;
        if (!FileName(clip, "Create", name))
            return false;
        if (ASDCP_FAILURE(mAtmosWriter.OpenWrite(name, info, mAtmosDescriptor, 16384))) {
            Error("MxfImp::Create - mAtmosWriter.OpenWrite() failed");
            return false;
        }
        mLabelSet = info.LabelSetType;
        return true;
    }
    switch (clip.mPixel) {
    case kPixelJp2k8Rgb:
    case kPixelJp2k12Rgb:
    case kPixelJp2k12Xyz:
    case kPixelJp2k10Rgb:
        mEssenceType = mIsStereoscopic ? ASDCP::ESS_JPEG_2000_S : ASDCP::ESS_JPEG_2000;
        mPictureDescriptor = ASDCP::JP2K::PictureDescriptor();
        if (!ParseJp2kCodestream(mPictureDescriptor, first)) {
            Error("MxfImp::Create - ParseJp2kCodestream() failed");
            return false;
        }
        mPictureDescriptor.StoredWidth = mPictureDescriptor.Xsize;
        mPictureDescriptor.StoredHeight = mPictureDescriptor.Ysize;
        mPictureDescriptor.AspectRatio = ASDCP::Rational(static_cast<std::int32_t>(mPictureDescriptor.Xsize),
                                                         static_cast<std::int32_t>(mPictureDescriptor.Ysize));
        break;
    case kPixelMpeg2Ves:
        mEssenceType = ASDCP::ESS_MPEG2_VES;
        if (!BuildVideoDescriptor(clip)) {
            Error("MxfImp::Create - BuildVideoDescriptor() failed");
            return false;
        }
        break;
    default:
        Error("MxfImp::Create - unsupported mEssenceType");
        return false;
    }
    ASDCP::WriterInfo info;
    FillWriterInfo(clip, info);
    // The rate was checked by CreateHeader; a missing one is 24.
    double fps = 0;
    if (!OmekOption("fps", fps, options)) {
        Error("MxfImp::Create - missing \"fps\" clip option");
        fps = 24;
    }
    const ASDCP::Rational editRate = EditRateOf(fps);
    if (mEssenceType == ASDCP::ESS_MPEG2_VES) {
        mVideoDescriptor.EditRate = editRate;
        mVideoDescriptor.SampleRate = editRate;
        if (info.LabelSetType == ASDCP::LS_MXF_SMPTE)
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               "%sMxfImp::Create - ATTENTION! Writing SMPTE Universal Labels", OMEK_MXF_SOURCE);
        if (!SetupAesEncoder(info, "Create"))
            return false;
        std::string name;
        if (!FileName(clip, "Create", name))
            return false;
        ASDCP::TimecodeInfo tc;
        int start = 0;
        bool drop = false;
        if (OmekIo::TcToFrame(&start, &drop, clip.mTimeCode, editRate.Quotient()) && start > 0) {
            tc.StartTimecode = static_cast<ASDCP::ui64_t>(start);
            tc.DropFrame = drop;
        }
        // MPEG-2 tracks stay OP-Atom track files.
        if (ASDCP_FAILURE(mMpeg2Writer.OpenWrite(name, info, mVideoDescriptor, 16384, &tc))) {
            Error("MxfImp::Create - mMpeg2Writer.OpenWrite() failed");
            return false;
        }
        mLabelSet = info.LabelSetType;
        return true;
    }
    mPictureDescriptor.EditRate = editRate;
    mPictureDescriptor.SampleRate =
        mIsStereoscopic ? ASDCP::Rational(editRate.Numerator * 2, editRate.Denominator) : editRate;
    int colour = 0, alpha = 0;
    if (OmekIo::GetBitDepths(&colour, &alpha, clip.mPixel) && colour >= 8) {
        if (clip.mRange == 2) {
            mPictureDescriptor.ComponentMinRef = 16 << (colour - 8);
            mPictureDescriptor.ComponentMaxRef = 235 << (colour - 8);
        } else {
            mPictureDescriptor.ComponentMinRef = 0;
            mPictureDescriptor.ComponentMaxRef = (1 << colour) - 1;
        }
    }
    if (info.LabelSetType == ASDCP::LS_MXF_SMPTE)
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sMxfImp::Create - ATTENTION! Writing SMPTE Universal Labels",
                           OMEK_MXF_SOURCE);
    // The integrity key follows the label set the file is written with.
    if (clip.mForceOp1a)
        info.LabelSetType = ASDCP::LS_MXF_OP1A;
    if (!SetupAesEncoder(info, "Create"))
        return false;
    std::string name;
    if (!FileName(clip, "Create", name))
        return false;
    // The timecode component starts at the clip's timecode, counted in edit
    // units.
    ASDCP::TimecodeInfo tc;
    int start = 0;
    bool drop = false;
    if (!OmekIo::TcToFrame(&start, &drop, clip.mTimeCode, editRate.Quotient()))
        start = 0, drop = false;
    tc.StartTimecode = static_cast<ASDCP::ui64_t>(std::max(start, 0));
    tc.DropFrame = drop;
    const ASDCP::Result_t r =
        mIsStereoscopic ? mJp2kStereoWriter.OpenWrite(name, info, mPictureDescriptor, 16384, &tc)
                        : mJp2kWriter.OpenWrite(name, info, mPictureDescriptor, 16384, &tc);
    if (ASDCP_FAILURE(r)) {
        Error("MxfImp::Create - mJp2kWriter.OpenWrite() failed");
        return false;
    }
    mLabelSet = info.LabelSetType;
    return true;
}

bool MxfImp::PutFrame(OmekMxf& clip, const char* data, int length)
{
    if (!data || length <= 0) {
        Error("MxfImp::PutFrame - invalid parameter(s)");
        return false;
    }
    mFrame = static_cast<int>(clip.mOpenFrameId + clip.mClipStart);
    if (mLastFrameWritten >= 0 && mFrame <= mLastFrameWritten) {
        Error("MxfImp::PutFrame - mFrame < mLastFrameWritten, skipping frame");
        return true;
    }
    if (mLastFrameWritten >= 0 && mFrame != mLastFrameWritten + 1) {
        Error("MxfImp::PutFrame - mFrame != mLastFrameWritten+1 && mLastFrameWritten >= 0, error");
        return false;
    }
    switch (clip.mPixel) {
    case kPixelJp2k8Rgb:
    case kPixelJp2k12Rgb:
    case kPixelJp2k12Xyz:
    case kPixelJp2k10Rgb: {
        ASDCP::FrameBuffer frame;
        if (ASDCP_FAILURE(frame.SetData(reinterpret_cast<ASDCP::byte_t*>(const_cast<char*>(data)),
                                        static_cast<ASDCP::ui32_t>(length))) ||
            ASDCP_FAILURE(frame.Size(static_cast<ASDCP::ui32_t>(length)))) {
            Error("MxfImp::PutFrame - frame_buffer.SetData() failed");
            return false;
        }
        if (!mIsDirty) {
            if (!Create(clip, frame)) {
                Error("MxfImp::PutFrame - Create() failed");
                return false;
            }
            mIsDirty = true;
        }
        frame.FrameNumber(mFrameCounter);
        const ASDCP::Result_t r =
            mIsStereoscopic
                ? mJp2kStereoWriter.WriteFrame(frame, mFrameCounter % 2 ? ASDCP::JP2K::SP_RIGHT : ASDCP::JP2K::SP_LEFT,
                                               mpAesEncoder.get(), mpHmac.get())
                : mJp2kWriter.WriteFrame(frame, mpAesEncoder.get(), mpHmac.get());
        if (ASDCP_FAILURE(r)) {
            Error("MxfImp::PutFrame - mJp2kWriter.WriteFrame() failed");
            return false;
        }
        ++mFrameCounter;
        mLastFrameWritten = mFrame;
        return true;
    }
    case kPixelMpeg2Ves: {
        if (clip.mX > 1920 || clip.mY > 1080) {
            Error("MxfImp::PutFrame - rClip.mX > 1920 || rClip.mY > 1080, dimension is not supported");
            return false;
        }
        if (static_cast<std::int64_t>(clip.mLinePitch) * clip.mY > length) {
            Error("MxfImp::PutFrame - filled < line pitch x height");
            return false;
        }
        if (!mpMpegEncoder) {
            mpMpegEncoder.reset(new (std::nothrow) MpegEncoder(*this));
            if (!mpMpegEncoder) {
                Error("MxfImp::PutFrame - new MpegEncoder() failed");
                return false;
            }
        }
        if (!mpMpegEncoder->IsInitialised() && !mpMpegEncoder->Init(clip)) {
            Error("MxfImp::PutFrame - mpMpegEncoder->Init() failed");
            return false;
        }
        if (!mIsDirty) {
            ASDCP::FrameBuffer none;
            if (!Create(clip, none)) {
                Error("MxfImp::PutFrame - Create() failed");
                return false;
            }
            mIsDirty = true;
        }
        if (!mpMpegEncoder->EncodeMpeg2Ves(reinterpret_cast<const unsigned char*>(data), clip.mLinePitch, clip.mX,
                                           clip.mY)) {
            Error("MxfImp::PutFrame - mpMpegEncoder->EncodeMpeg2Ves() failed");
            return false;
        }
        mLastFrameWritten = mFrame;
        return true;
    }
    default:
        return false;
    }
}

bool MxfImp::CreateAudio(OmekMxf& clip)
{
    const char* options = clip.GetOptions() ? clip.GetOptions() : "";
    ASDCP::PCM::AudioDescriptor& a = mAudioDescriptor;
    a = ASDCP::PCM::AudioDescriptor();
    // Rates and sizes were checked by CreateHeader; a missing fps is 24.
    double fps = 0;
    if (!OmekOption("fps", fps, options)) {
        Error("MxfImp::CreateAudio - missing \"fps\" clip option");
        fps = 24;
    }
    a.AudioSamplingRate = ASDCP::Rational(static_cast<std::int32_t>(std::floor(clip.mAudio.mFrequency + 0.5)), 1);
    a.ChannelCount = static_cast<ASDCP::ui32_t>(clip.mAudio.mChannels);
    a.QuantizationBits = static_cast<ASDCP::ui32_t>(clip.mAudio.mBits);
    a.BlockAlign = (a.ChannelCount * a.QuantizationBits + 7) / 8;
    a.AvgBps = static_cast<ASDCP::ui32_t>(std::floor(a.AudioSamplingRate.Numerator * double(a.BlockAlign) + 0.5));
    a.EditRate = EditRateOf(fps);
    mAudioSampleRate = a.AudioSamplingRate.Quotient();
    mAudioEditRate = a.EditRate.Quotient();
    if (ASDCP_FAILURE(mAudioFrameBuffer.Capacity(ASDCP::PCM::CalcFrameBufferSize(a)))) {
        Error("MxfImp::CreateAudio - mAudioFrameBuffer.Capacity() failed");
        return false;
    }
    ASDCP::WriterInfo info;
    FillWriterInfo(clip, info);
    if (info.LabelSetType == ASDCP::LS_MXF_SMPTE) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "%sMxfImp::CreateAudio - ATTENTION! Writing SMPTE Universal Labels", OMEK_MXF_SOURCE);
        int format = 0;
        if (!OmekOption("channelconfiguration", format, options)) {
            Error("MxfImp::CreateAudio - missing \"channelconfiguration\" clip option");
            format = 0;
        }
        a.ChannelFormat = static_cast<ASDCP::ui32_t>(format);
    }
    if (clip.mForceOp1a)
        info.LabelSetType = ASDCP::LS_MXF_OP1A;
    if (!SetupAesEncoder(info, "CreateAudio"))
        return false;
    // The timecode component starts at the time reference, in edit units.
    ASDCP::TimecodeInfo tc;
    if (clip.mAudio.mFrequency > 0 && clip.mTimeReference > 0) {
        const double r = clip.mFrameRate == std::floor(clip.mFrameRate) && clip.mFrameRate > 0
                             ? clip.mFrameRate
                             : std::floor(fps + 0.5) * 1000 / 1001;
        tc.StartTimecode = static_cast<ASDCP::ui64_t>(r * static_cast<double>(clip.mTimeReference) /
                                                      clip.mAudio.mFrequency);
    }
    std::string name;
    if (!FileName(clip, "CreateAudio", name))
        return false;
    if (ASDCP_FAILURE(mAudioWriter.OpenWrite(name, info, a, 16384, &tc))) {
        Error("MxfImp::CreateAudio - mAudioWriter.OpenWrite() failed");
        return false;
    }
    mLabelSet = info.LabelSetType;
    return true;
}

bool MxfImp::WritePendingAudio(const char* text)
{
    if (mPendingAudioFrame < 0)
        return true;
    mPendingAudioFrame = -1;
    if (ASDCP_FAILURE(mAudioWriter.WriteFrame(mAudioFrameBuffer, mpAesEncoder.get(), mpHmac.get()))) {
        Error(text);
        return false;
    }
    ++mFrameCounter;
    return true;
}

bool MxfImp::SaveAudioFrames(OmekMxf& clip, std::int64_t position, int count, int channels, const int* buffer,
                             int size)
{
    if (position < 0 || count <= 0 || channels <= 0 || !buffer || size <= 0) {
        Error("MxfImp::SaveAudioFrames - invalid parameter(s)");
        return false;
    }
    if (clip.mAudio.mChannels <= 0) {
        Error("MxfImp::SaveAudioFrames - rClip.mAudio.mChannels <= 0");
        return false;
    }
    if (clip.mAudio.mBits <= 0) {
        Error("MxfImp::SaveAudioFrames - rClip.mAudio.mBits <= 0");
        return false;
    }
    if (4LL * channels * count > size) {
        Error("MxfImp::SaveAudioFrames - 4 * channels * samples > allocated");
        return false;
    }
    if (!mIsDirty) {
        if (!CreateAudio(clip)) {
            Error("MxfImp::SaveAudioFrames - CreateAudio() failed");
            return false;
        }
        mIsDirty = true;
    }
    if (mAudioEditRate <= 0) {
        Error("MxfImp::SaveAudioFrames - mAudioEditRate <= 0");
        return false;
    }
    // The edit unit of the first sample, found exactly.
    std::int64_t e = static_cast<std::int64_t>(static_cast<double>(position) * mAudioEditRate / mAudioSampleRate);
    while (GetAudioSampleFrame(e + 1, mAudioEditRate, mAudioSampleRate) <= position)
        ++e;
    while (e > 0 && GetAudioSampleFrame(e, mAudioEditRate, mAudioSampleRate) > position)
        --e;
    std::int64_t o = position - GetAudioSampleFrame(e, mAudioEditRate, mAudioSampleRate);
    const int bytesPerFrame = (clip.mAudio.mBits * clip.mAudio.mChannels + 7) / 8;
    const std::uint32_t mask = 0xFFFFFFFFu;
    const int* in = buffer;
    int remaining = count;
    auto put = [&](std::int64_t at, int n) {
        if (!clip.ExportAudioFrames(reinterpret_cast<char*>(mAudioFrameBuffer.Data()) + at * bytesPerFrame, mask, in,
                                    channels, n)) {
            Error("MxfImp::SaveAudioFrames - rClip.ExportAudioFrames() failed");
            return false;
        }
        in += static_cast<std::ptrdiff_t>(n) * channels;
        remaining -= n;
        return true;
    };
    if (e == mPendingAudioFrame && mPendingAudioFrame >= 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(AudioSampleFrames(e) - o, remaining));
        if (n > 0 && !put(o, n))
            return false;
        ++e;
        o = 0;
    }
    while (remaining > 0) {
        WritePendingAudio("MxfImp::SaveAudioFrames - mAudioWriter.WriteFrame() failed");
        const std::int64_t samples = AudioSampleFrames(e);
        const std::uint32_t bytes = static_cast<std::uint32_t>(samples * bytesPerFrame);
        if (samples <= 0 || bytes > mAudioFrameBuffer.Capacity()) {
            Error("MxfImp::SaveAudioFrames - AudioSampleFrames() out of range");
            return false;
        }
        std::memset(mAudioFrameBuffer.Data(), 0, bytes);
        mAudioFrameBuffer.Size(bytes);
        mPendingAudioFrame = e;
        const int n = static_cast<int>(std::min<std::int64_t>(samples - o, remaining));
        if (n > 0 && !put(o, n))
            return false;
        o = 0;
        ++e;
    }
    return true;
}

bool MxfImp::Flush()
{
    if (!mIsDirty) {
        Error("MxfImp::Flush - !mIsDirty");
        return false;
    }
    mIsDirty = false;
    if (!mIsWriter) {
        Error("MxfImp::Flush - mIsDirty && !mIsWriter");
        return false;
    }
    if (mIsAtmos) {
        if (mEssenceType != ASDCP::ESS_DCDATA_DOLBY_ATMOS) {
            Error("MxfImp::Flush - mEssenceType != ASDCP::ESS_DCDATA_DOLBY_ATMOS");
            return false;
        }
        if (ASDCP_FAILURE(mAtmosWriter.Finalize())) {
            Error("MxfImp::Flush - mAtmosWriter.Finalize() failed");
            return false;
        }
        return true;
    }
    if (mSubtitle) {
        if (mEssenceType != ASDCP::ESS_TIMED_TEXT) {
            Error("MxfImp::Flush - mSubtitle && mEssenceType != ASDCP::ESS_TIMED_TEXT");
            return false;
        }
        if (ASDCP_FAILURE(mSubtitleWriter.Finalize())) {
            Error("MxfImp::Flush - mSubtitleWriter.Finalize() failed");
            return false;
        }
        return true;
    }
    if (mIsAudio) {
        bool ok = WritePendingAudio("MxfImp::Flush - mAudioWriter.WriteFrame() failed");
        if (ASDCP_FAILURE(mAudioWriter.Finalize())) {
            Error("MxfImp::Flush - mAudioWriter.Finalize() failed");
            ok = false;
        }
        return ok;
    }
    switch (mEssenceType) {
    case ASDCP::ESS_MPEG2_VES: {
        bool ok = true;
        if (mpMpegEncoder && !mpMpegEncoder->EncodingSessionDone()) {
            Error("MxfImp::Flush - mpMpegEncoder->EncodingSessionDone() failed");
            ok = false;
        }
        if (ASDCP_FAILURE(mMpeg2Writer.Finalize())) {
            Error("MxfImp::Flush - mMpeg2Writer.Finalize() failed");
            ok = false;
        }
        return ok;
    }
    case ASDCP::ESS_JPEG_2000:
    case ASDCP::ESS_JPEG_2000_S:
        if (ASDCP_FAILURE(mIsStereoscopic ? mJp2kStereoWriter.Finalize() : mJp2kWriter.Finalize())) {
            Error("MxfImp::Flush - mJp2kWriter.Finalize() failed");
            return false;
        }
        return true;
    default:
        return false;
    }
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

OmekMxf::~OmekMxf()
{
    // A track file written and not ended is finished here (by MxfImp's
    // destructor); a failure can only be logged.
    if (!mWritingEnded && mIsRecordable && mHasAudio && !mHasVideo && mpImp && !SaveAudioFramesFlush())
        Error("OmekMxf::~OmekMxf - SaveAudioFramesFlush() failed");
    mpImp.reset();
}

bool OmekMxf::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mIsRecordable && !mWritingEnded && mpImp && mpImp->mIsWriter) {
        mWritingEnded = true;
        bool ok = !(mHasAudio && !mHasVideo) || SaveAudioFramesFlush();
        if (mpImp->mIsDirty && !mpImp->Flush())
            ok = false;
        if (!ok) {
            Error("OmekMxf::EndWriting - the track file could not be finished");
            mEndFailed = true;
        }
    }
    if (mEndFailed)
        return false;
    return OmekIoExProp::EndWriting();
}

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

bool OmekMxf::RefuseWrite(const char* method, const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sOmekMxf::%s - %s", OMEK_MXF_SOURCE, method, text);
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
    if (!mIsRecordable)
        return Refuse("CreateHeader", "!mIsRecordable", "clip object not opened for writing", 2);
    const char* options = GetOptions() ? GetOptions() : "";
    EvaluateAudioOption(options);
    int flag = 0;
    mHasSubtitle = OmekOption("subtitle", flag, options) && flag != 0;
    flag = 0;
    mHasAtmos = OmekOption("atmos", flag, options) && flag != 0;
    flag = 0;
    mForceOp1a = OmekOption("force_op1a", flag, options) && flag != 0;
    // A key that does not give 16 bytes must not leave an unencrypted file
    // where an encrypted one was asked for.
    unsigned char key[16];
    const int keyBytes = HexOption(options, "key", key, 16);
    Wipe(key, sizeof key);
    if (keyBytes >= 0 && keyBytes != 16)
        return Refuse("CreateHeader", "option \"key\" is not 32 hexadecimal digits",
                      "the key must be 32 hexadecimal digits", 2);
    double fps = 0;
    const bool hasFps = OmekOption("fps", fps, options);
    if (mHasAudio) {
        if (mClipCount <= 0 && mClipCount != -1)
            return Refuse("CreateHeader", "mClipCount <= 0 && mClipCount != -1", nullptr, 0);
        if (mAudio.mChannels <= 0) {
            mAudio.mChannels = 2;
            OmekOption("channels", mAudio.mChannels, options);
        }
        if (mAudio.mBits <= 0) {
            mAudio.mBits = 24;
            OmekOption("bits", mAudio.mBits, options);
        }
        if (mAudio.mFrequency <= 0) {
            mAudio.mFrequency = 48000;
            if (!OmekOption("frequency", mAudio.mFrequency, options))
                OmekOption("freq", mAudio.mFrequency, options);
        }
        if (mTimeReference < 0) {
            mTimeReference = 0;
            OmekOption("timereference", mTimeReference, options);
        }
        if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000)
            return Refuse("CreateHeader", "unsupported mAudio.mFrequency", "unsupported audio frequency", 2);
        if (mAudio.mChannels < 1 || mAudio.mChannels > 32)
            return Refuse("CreateHeader", "unsupported mAudio.mChannels", "unsupported number of audio channels", 2);
        if (mAudio.mBits != 8 && mAudio.mBits != 16 && mAudio.mBits != 24 && mAudio.mBits != 32)
            return Refuse("CreateHeader", "unsupported mAudio.mBits", "unsupported audio bit depth", 2);
        // Track files hold 24-bit samples at 48 or 96 kHz: anything else is
        // refused here rather than relabelled when the file is opened.
        if (mAudio.mFrequency != 48000 && mAudio.mFrequency != 96000)
            return Refuse("CreateHeader", "unsupported sampling rate - only 48KHz or 96KHz allowed",
                          "unsupported audio frequency", 2);
        if (mAudio.mBits != 24)
            return Refuse("CreateHeader", "unsupported mAudio.mBits - only 24 bits allowed",
                          "unsupported audio bit depth", 2);
        static const double kRates[] = {24, 23.976, 48, 25, 30, 50, 60, 96, 100, 120};
        if (hasFps && std::find(std::begin(kRates), std::end(kRates), fps) == std::end(kRates))
            return Refuse("CreateHeader",
                          "unsupported fps - only 24, 23.976, 25, 30, 48, 50, 60, 96, 100 and 120Hz allowed!",
                          "unsupported frame rate", 2);
        if (!mAudio.mContainerBits)
            mAudio.mContainerBits = mAudio.mBits;
        mLittleEndian = true;
        mDataOffset = 0;
        mDataSize = 0;
        return true;
    }
    int pixel = kPixelJp2k12Xyz;
    OmekOption("pixel", pixel, options);
    mPixel = pixel;
    if (mPixel != kPixelJp2k12Rgb && mPixel != kPixelJp2k12Xyz && mPixel != kPixelJp2k10Rgb &&
        mPixel != kPixelMpeg2Ves)
        return Refuse("CreateHeader", "unsupported mPixel", "unsupported pixel type (not JPEG2000 or MPEG2VES)", 2);
    if (hasFps && (fps <= 0 || fps > 1000))
        return Refuse("CreateHeader", "unsupported fps", "unsupported frame rate", 2);
    mMatrix = 709;
    OmekOption("matrix", mMatrix, options);
    mDataOffset = 0;
    mLinePitch = GetLinePitch(mPixel, mX);
    if (mLinePitch <= 0)
        return Refuse("CreateHeader", "OmekIo::GetLinePitch() failed", nullptr, 0);
    mDataSize = mLinePitch * mY;
    mVariableFrameSize = true;
    return true;
}

bool OmekMxf::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable)
        return Refuse("PutFrame", "!mIsRecordable", "clip object not opened for writing", 2);
    if (!buffer)
        return Refuse("PutFrame", "!pBuffer", nullptr, 0);
    if (allocated <= 0)
        return Refuse("PutFrame", "allocated <= 0", nullptr, 0);
    if (filled <= 0)
        return Refuse("PutFrame", "filled <= 0", nullptr, 0);
    if (offset < 0 || static_cast<std::int64_t>(offset) + filled > allocated)
        return Refuse("PutFrame", "offset + filled > allocated", nullptr, 0);
    if (!mHasVideo || mHasSubtitle || mHasAtmos)
        return Refuse("PutFrame", "!mHasVideo", nullptr, 0);
    if (!mpImp) {
        mpImp.reset(new (std::nothrow) MxfImp(*this, false, false, false, true));
        if (!mpImp)
            return Refuse("PutFrame", "new class MxfImp() failed", nullptr, 0);
    }
    if (!mpImp->PutFrame(*this, buffer + offset, filled))
        return RefuseWrite("PutFrame", "mpImp->PutFrame() failed");
    return true;
}

bool OmekMxf::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!samples && size == 0)
        return true;  // the flush: the pending edit unit is written when the file is finished
    if (frames <= 0)
        return Refuse("SaveAudioFrames", "samples <= 0", nullptr, 0);
    if (channels <= 0)
        return Refuse("SaveAudioFrames", "channels <= 0", nullptr, 0);
    if (!samples || static_cast<std::int64_t>(size) < 4LL * channels * frames)
        return Refuse("SaveAudioFrames", "allocated < 4 * channels * samples", nullptr, 0);
    if (!mHasAudio)
        return Refuse("SaveAudioFrames", "!mHasAudio", nullptr, 0);
    if (!mpImp) {
        mpImp.reset(new (std::nothrow) MxfImp(*this, true, false, false, true));
        if (!mpImp)
            return Refuse("SaveAudioFrames", "new class MxfImp() failed", nullptr, 0);
    }
    if (mSaveFrame < 0)
        mSaveFrame = 0;
    const std::int64_t position = static_cast<std::int64_t>(mClipStart) + mSaveFrame;
    if (!mpImp->SaveAudioFrames(*this, position, frames, channels, samples, size))
        return RefuseWrite("SaveAudioFrames", "mpImp->SaveAudioFrames() failed");
    mSaveFrame += frames;
    return true;
}

bool OmekMxf::GetTimedTextResource(std::string& document)
{
    if (!mpImp)
        return false;
    return mpImp->GetSubtitleString(document);
}

bool OmekMxf::GetAncillaryResource(void* out, unsigned* filled, int allocated, const char* id)
{
    return GetSubtitleResource(out, filled, allocated, id);
}

bool OmekMxf::GetSubtitleResource(void* out, unsigned* filled, int allocated, const char* id)
{
    if (!mpImp)
        return false;
    return mpImp->GetSubtitleResource(out, filled, allocated, id);
}

bool OmekMxf::ReadSubtitleResource(const char* path, const char* options, const char* id, char* buffer, int& size,
                                   int capacity)
{
    OmekMxf mxf;
    if (!mxf.OpenSequence(path, 0, 1, options ? options : "", false))
        return mxf.Refuse("ReadSubtitleResource", "OpenSequence() failed", nullptr, 0);
    unsigned filled = 0;
    if (!mxf.GetSubtitleResource(buffer, &filled, capacity, id))
        return false;
    size = static_cast<int>(filled);
    return true;
}

bool OmekMxf::GetSubtitleImageAsBmp32(void* out, unsigned* filled, int allocated, const char* id)
{
    if (filled)
        *filled = 0;
    if (!mpImp)
        return Refuse("GetSubtitleImageAsBmp32", "!mpImp", nullptr, 0);
    if (!out || allocated <= 0)
        return Refuse("GetSubtitleImageAsBmp32", "!pOut || allocated <= 0", nullptr, 0);
    int capacity = 0;
    std::unique_ptr<char, void (*)(void*)> work(static_cast<char*>(OmekIo::AlignedMalloc(allocated, &capacity)),
                                                &std::free);
    if (!work)
        return Refuse("GetSubtitleImageAsBmp32", "OmekIo::AlignedMalloc() failed", nullptr, 0);
    unsigned size = 0;
    if (!mpImp->GetSubtitleResource(work.get(), &size, capacity, id))
        return Refuse("GetSubtitleImageAsBmp32", "GetSubtitleResource() failed", nullptr, 0);
    OmekPng png;
    if (!png.AnalyzeHeader(work.get(), 0, static_cast<int>(size), nullptr) || png.GetX() <= 0 || png.GetY() <= 0)
        return Refuse("GetSubtitleImageAsBmp32", "png.AnalyzeHeader() failed", nullptr, 0);
    if (!OmekPng::ImportPngAsBmp32(static_cast<char*>(out), allocated, work.get(), static_cast<int>(size), png.GetX(),
                                   png.GetY(), false))
        return Refuse("GetSubtitleImageAsBmp32", "OmekPng::ImportPngAsBmp32() failed", nullptr, 0);
    if (filled)
        *filled = static_cast<unsigned>(png.GetX()) * static_cast<unsigned>(png.GetY()) * 4 + 512;
    return true;
}

bool OmekMxf::PutSubtitleString(const char* document)
{
    if (!mHasSubtitle)
        return false;
    if (!mIsRecordable)
        return Refuse("PutSubtitleString", "!mIsRecordable", "clip object not opened for writing", 2);
    if (!mpImp) {
        mpImp.reset(new (std::nothrow) MxfImp(*this, false, true, false, true));
        if (!mpImp)
            return Refuse("PutSubtitleString", "new class MxfImp() failed", nullptr, 0);
    }
    if (!mpImp->mSubtitle || !mpImp->mIsWriter)
        return Refuse("PutSubtitleString", "clip object not opened for subtitles", nullptr, 0);
    if (!mpImp->PutSubtitleString(*this, document))
        return RefuseWrite("PutSubtitleString", "mpImp->PutSubtitleString() failed");
    return true;
}

bool OmekMxf::PutAtmosFrame(const void* buffer, int allocated, int filled)
{
    if (!mHasAtmos)
        return Refuse("PutAtmosFrame", "!mHasAtmos", nullptr, 0);
    if (!buffer || allocated < filled || allocated < 0)
        return Refuse("PutAtmosFrame", "!(pBuffer && allocated >= filled && allocated >= 0 )", nullptr, 0);
    if (!mIsRecordable)
        return Refuse("PutAtmosFrame", "!mIsRecordable", "clip object not opened for writing", 2);
    if (!mpImp) {
        mpImp.reset(new (std::nothrow) MxfImp(*this, false, false, true, true));
        if (!mpImp)
            return Refuse("PutAtmosFrame", "new class MxfImp() failed", nullptr, 0);
    }
    if (!mpImp->mIsAtmos || !mpImp->mIsWriter)
        return Refuse("PutAtmosFrame", "clip object not opened for Atmos", nullptr, 0);
    if (!mpImp->PutAtmosFrame(*this, buffer, allocated, filled))
        return RefuseWrite("PutAtmosFrame", "mpImp->PutAtmosFrame() failed");
    return true;
}

bool OmekMxf::GetAtmosFrame(void* buffer, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (mIsRecordable)
        return Refuse("GetAtmosFrame", "mIsRecordable", "clip object not opened for reading", 2);
    if (!mHasAtmos || !mpImp)
        return Refuse("GetAtmosFrame", "!mHasAtmos", nullptr, 0);
    if (!buffer || allocated <= 0)
        return Refuse("GetAtmosFrame", "!(pBuffer && allocated > 0)", nullptr, 0);
    return mpImp->GetAtmosFrame(*this, buffer, allocated, filled);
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
