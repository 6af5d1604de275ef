#include "omek/quicktime/OmekQT.h"

#include "omek/io/OmekSound.h"
#include "omek/pixel/AudioConvert.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTables.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/QTWriter.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

using QemQuickTime::FourCC;
using QemQuickTime::Reader;
using QemQuickTime::ReturnCode;

#define QT_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QT_SOURCE text)
#define QT_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, std::int64_t(value), text)

namespace {

std::atomic<int> gInstances{0};
std::atomic<int> gLive{0};

const Reader::Output& Out(const void* p) { return *static_cast<const Reader::Output*>(p); }

// ---------------------------------------------------------------------------
// Capability lines and pixel types, built once.

struct Capabilities {
    std::vector<std::string> lines;
};

void AddLines(std::vector<std::string>& lines, std::initializer_list<int> pixels,
              std::initializer_list<const char*> rasters)
{
    for (int pixel : pixels)
        for (const char* raster : rasters)
            lines.push_back("cap pixel=" + std::to_string(pixel) + "," + raster +
                            ",audio8=0x0,audio16=0xFFFF,audio20=0x0,audio24=0xFFFF,audio32=0xFFFF\n");
}

const Capabilities& TheCapabilities()
{
    static const Capabilities caps = [] {
        Capabilities c;
        auto& l = c.lines;
        AddLines(l, {3, 43},
                 {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25", "x=1280,y=720,fps=23.976", "x=1280,y=720,fps=24",
                  "x=1280,y=720,fps=25", "x=1280,y=720,fps=29.97", "x=1280,y=720,fps=30",
                  "x=1280,y=720,fps=48,fields=1", "x=1280,y=720,fps=50,fields=1", "x=1280,y=720,fps=59.94,fields=1",
                  "x=1280,y=720,fps=60,fields=1", "x=1920,y=1080,fps=23.976", "x=1920,y=1080,fps=24",
                  "x=1920,y=1080,fps=25", "x=1920,y=1080,fps=29.97", "x=1920,y=1080,fps=30"});
        AddLines(l, {133, 129, 128}, {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25"});
        AddLines(l, {127}, {"x=1280,y=720,fps=50,fields=1", "x=1280,y=720,fps=59.94,fields=1",
                            "x=1920,y=1080,fps=25,fields=2", "x=1920,y=1080,fps=29.97,fields=2"});
        AddLines(l, {187, 188}, {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25"});
        AddLines(l, {96, 97, 98, 106},
                 {"x=1920,y=1080,fields=1,fps=23.976", "x=1920,y=1080,fields=1,fps=24", "x=1920,y=1080,fields=1,fps=25",
                  "x=1920,y=1080,fields=1,fps=29.97", "x=1920,y=1080,fields=1,fps=30"});
        AddLines(l, {102, 103, 104, 105},
                 {"x=1920,y=1080,fields=2,fps=23.976", "x=1920,y=1080,fields=2,fps=24", "x=1920,y=1080,fields=2,fps=25",
                  "x=1920,y=1080,fields=2,fps=29.97", "x=1920,y=1080,fields=2,fps=30"});
        AddLines(l, {99, 100, 101},
                 {"x=1280,y=720,fields=1,fps=23.976", "x=1280,y=720,fields=1,fps=24", "x=1280,y=720,fields=1,fps=25",
                  "x=1280,y=720,fields=1,fps=29.97", "x=1280,y=720,fields=1,fps=30"});
        AddLines(l, {185},
                 {"x=1920,y=1080,fields=1,fps=23.976", "x=1920,y=1080,fields=1,fps=24", "x=1920,y=1080,fields=1,fps=25",
                  "x=1920,y=1080,fields=1,fps=29.97", "x=1920,y=1080,fields=1,fps=30"});
        AddLines(l, {147, 148, 149, 150},
                 {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25", "x=1280,y=720,fps=23.976", "x=1280,y=720,fps=24",
                  "x=1280,y=720,fps=25", "x=1280,y=720,fps=29.97", "x=1280,y=720,fps=30", "x=1280,y=720,fps=50",
                  "x=1280,y=720,fps=59.94", "x=1280,y=720,fps=60", "x=1920,y=1080,fps=23.976",
                  "x=1920,y=1080,fps=24", "x=1920,y=1080,fps=25", "x=1920,y=1080,fps=29.97", "x=1920,y=1080,fps=30",
                  "x=1920,y=1080,fps=50", "x=1920,y=1080,fps=59.94", "x=3840,y=2160,fps=25",
                  "x=3840,y=2160,fps=29.97", "x=3840,y=2160,fps=50", "x=3840,y=2160,fps=59.94"});
        AddLines(l, {151},
                 {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25", "x=1280,y=720,fps=23.976", "x=1280,y=720,fps=24",
                  "x=1280,y=720,fps=25", "x=1280,y=720,fps=29.97", "x=1280,y=720,fps=30", "x=1280,y=720,fps=50",
                  "x=1280,y=720,fps=59.94", "x=1280,y=720,fps=60", "x=1920,y=1080,fps=23.976",
                  "x=1920,y=1080,fps=24", "x=1920,y=1080,fps=25", "x=1920,y=1080,fps=29.97", "x=1920,y=1080,fps=30"});
        AddLines(l, {122, 123, 124}, {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25"});
        AddLines(l, {137, 138},
                 {"x=1920,y=1080,fps=23.976,fields=1", "x=1920,y=1080,fps=25", "x=1920,y=1080,fps=29.97"});
        const std::initializer_list<const char*> xdcam = {
            "x=1280,y=720,fps=23.976,fields=1", "x=1280,y=720,fps=25,fields=1", "x=1280,y=720,fps=29.97,fields=1",
            "x=1280,y=720,fps=50,fields=1",     "x=1280,y=720,fps=59.94,fields=1", "x=1920,y=1080,fps=23.976,fields=1",
            "x=1920,y=1080,fps=25",             "x=1920,y=1080,fps=29.97"};
        AddLines(l, {166}, xdcam);
        AddLines(l, {126},
                 {"x=1280,y=720,fps=23.976,fields=1", "x=1280,y=720,fps=25,fields=1", "x=1280,y=720,fps=50,fields=1",
                  "x=1280,y=720,fps=59.94,fields=1", "x=1920,y=1080,fps=23.976,fields=1", "x=1920,y=1080,fps=25",
                  "x=1920,y=1080,fps=29.97"});
        AddLines(l, {189}, {"x=720,y=486,fps=29.97", "x=720,y=576,fps=25"});
        AddLines(l, {142, 143}, xdcam);
        return c;
    }();
    return caps;
}

const int kPixelTypes[] = {146, 3,   43,  147, 148, 149, 150, 151, 133, 187, 129, 128, 188, 127, 96,  97,  98,  99,
                           100, 101, 102, 103, 104, 105, 106, 185, 122, 189, 123, 124, 137, 138, 166, 126, 142, 143};

// ProRes bytes per frame by raster: 422, 422 HQ, 422 LT, 422 Proxy, and the
// addition of 4444 to width x height x 2.
struct ProResRow {
    int w, h;
    int bytes[5];
};
const ProResRow kProRes[] = {
    {720, 480, {175000, 262500, 120833, 50000, 391666}},
    {720, 486, {175000, 262500, 120833, 50000, 391666}},
    {720, 576, {205000, 305000, 140000, 60000, 460000}},
    {960, 720, {262500, 393750, 181250, 79166, 589583}},
    {1280, 720, {306250, 458333, 210416, 93750, 687500}},
    {1280, 1080, {525000, 787500, 362500, 158333, 1179166}},
    {1440, 1080, {525000, 787500, 362500, 158333, 1179166}},
    {1920, 1080, {610416, 916666, 425000, 189583, 1375000}},
    {2048, 1080, {697916, 1047916, 483333, 214583, 1570833}},
    {2048, 1556, {941666, 1414583, 654166, 291666, 2122916}},
    {3840, 2160, {2454166, 3683333, 1710416, 756250, 5525000}},
    {4096, 2160, {2618750, 3929166, 1822916, 808333, 5891666}},
    {5120, 2160, {3272916, 4910416, 2277083, 1010416, 7364583}},
};

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

OmekQTConfig& GetOmekQTConfig()
{
    static OmekQTConfig config;
    return config;
}

// ---------------------------------------------------------------------------
// Construction and settings

OmekQT::OmekQT()
{
    mInstance = ++gInstances;
    ++gLive;
    mIsContainer = true;
    mHasVideo = true;
    mHasAudio = true;
    mExpectedHeaderSize = 0;  // the reader reads the file itself
    mLittleEndian = true;     // samples are handed over in this machine's order
}

OmekQT::~OmekQT()
{
    if (mWriterReady && !EndWriting())
        QT_LOG("OmekQT::~OmekQT - EndWriting() failed");
    mpReader.reset();
    mReaderReady = false;
    --gLive;
}

int OmekQT::LiveCount() { return gLive.load(); }

bool OmekQT::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[QUICKTIME-FILEFORMAT]", &OmekQT::ConfigLine,
                                  OMEK_QT_SOURCE "OmekQT::ConfigSection - !pLine");
}

bool OmekQT::ConfigLine(const char* line)
{
    if (!line) {
        QT_LOG("OmekQT::ConfigLine - !pLine");
        return false;
    }
    QemQuickTime::WriterConfig& c = QemQuickTime::GetWriterConfig();
    OmekQTConfig& r = GetOmekQTConfig();
    bool sidecarFallback = false;
    if (OmekOption("enable_sidecar_fallback", sidecarFallback, line)) {
        r.mEnableSidecarFallback = sidecarFallback ? 1 : 0;
        return true;
    }
    if (OmekOption("aclr_interpretation", c.mAclrInterpretation, line)) {
        QemQuickTime::gAclrInterpretation = c.mAclrInterpretation;
        return true;
    }
    if (OmekOption("closed_caption_track_type", r.mClosedCaptionTrackType, line) ||
        OmekOption("skip_audio_at_speed_ge", r.mSkipAudioAtSpeedGe, line) ||
        OmekOption("enable_reference_movies", r.mEnableReferenceMovies, line) ||
        OmekOption("enable_write_sidecar", c.mEnableWriteSidecar, line) ||
        OmekOption("sidecar_chunk_size", c.mSidecarChunkSize, line) ||
        OmekOption("sidecar_data_rate", c.mSidecarDataRate, line) ||
        OmekOption("sidecar_incremental_update_interval", c.mSidecarIncrementalUpdateInterval, line) ||
        OmekOption("sidecar_full_update_interval", c.mSidecarFullUpdateInterval, line) ||
        OmekOption("sidecar_final_update", c.mSidecarFinalUpdate, line) ||
        OmekOption("sidecar_samples_per_chunk", c.mSidecarSamplesPerChunk, line) ||
        OmekOption("sidecar_duration_fallback", c.mSidecarDurationFallback, line) ||
        OmekOption("sidecar_duration_override_frames", c.mSidecarDurationOverrideFrames, line))
        return true;
    QT_LOG("OmekQT::ConfigLine - unsupported configuration");
    return false;
}

// ---------------------------------------------------------------------------
// Small overrides

bool OmekQT::GetCapability(unsigned index, const char** line)
{
    const auto& lines = TheCapabilities().lines;
    if (!line)
        return false;
    if (index >= lines.size()) {
        *line = nullptr;
        return false;
    }
    *line = lines[index].c_str();
    return true;
}

bool OmekQT::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = kPixelTypes;
    if (count)
        *count = int(sizeof kPixelTypes / sizeof kPixelTypes[0]);
    return true;
}

namespace {

// Builds the record once; a failed attempt leaves nothing behind, so a later
// call tries again.
bool DetectCapabilites(std::unique_ptr<unsigned char[]>* out)
{
    std::unique_ptr<unsigned char[]> record(new (std::nothrow) unsigned char[QemQuickTime::Sdk::FormatCapsSize]());
    if (!record) {
        QT_TRACE(QemQuickTime::Sdk::FormatCapsSize,
                 "OmekQT::DetectCapabilites(): ERROR - Failed to allocate mpFormatCaps! See 'mInt' for requested "
                 "byte count. Returning failure.");
        return false;
    }
    const std::uint32_t head[4] = {0x61636F64u, 1, std::uint32_t(QemQuickTime::Sdk::FormatCapsSize), 1};
    std::memcpy(record.get(), head, sizeof head);
    const int rc = QemQuickTime::Sdk::GetListOfInstalledCodecs(record.get(), false, false);
    if (rc != 0) {
        QT_TRACE(rc, "OmekQT::DetectCapabilites(): ERROR - GetListOfInstalledCodecs() failed! See 'mInt' for "
                     "return code.");
        return false;
    }
    *out = std::move(record);
    return true;
}

}  // namespace

const unsigned char* OmekQT::FormatCapsRecord()
{
    static std::mutex guard;
    static std::unique_ptr<unsigned char[]> record;
    std::lock_guard<std::mutex> lock(guard);
    if (!record && !DetectCapabilites(&record))
        return nullptr;
    return record.get();
}

int OmekQT::GetFormatCaps()
{
    if (!FormatCapsRecord()) {
        QT_TRACE(0, "OmekQT::GetFormatCaps(): ERROR - DetectCapabilites() failed! Returning '0'.");
        return 0;
    }
    return QemQuickTime::Sdk::FormatCapsSize;
}

const char* OmekQT::GetFormatDescription(bool wanted)
{
    if (wanted && mFormatDescription[0] == '\0')
        return "MOV";
    return mFormatDescription;
}

bool OmekQT::GetVideoSubformat(char* out, int allocated)
{
    if (!out || allocated < 1) {
        QT_LOG("OmekQT::GetVideoSubformat - !(pOut && len > 0)");
        return false;
    }
    const char* name = nullptr;
    if (!QuickTime::GetVideoCodecName(mVideoCodecType, &name))
        return false;
    std::snprintf(out, std::size_t(allocated), "%s", name);
    return true;
}

bool OmekQT::GetAudioSubformat(char* out, int allocated)
{
    if (!out || allocated < 1) {
        QT_LOG("OmekQT::GetAudioSubformat - !(pOut && len > 0)");
        return false;
    }
    const char* name = nullptr;
    if (!QuickTime::GetAudioFormatName(mAudioCodecType, &name))
        return false;
    std::snprintf(out, std::size_t(allocated), "%s", name);
    return true;
}

OmekSoundProps* OmekQT::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out)
        return nullptr;
    out->Clear();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = 32;
    out->mSamples = samples;
    out->mContainerBits = 32;
    return out;
}

bool OmekQT::SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled)
{
    mpAncReadBuffer = buffer;
    mAncReadBufferAllocated = allocated;
    mpAncReadBufferFilled = filled;
    return true;
}

bool OmekQT::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

void OmekQT::SetErrorBit(int kind) { mErrorBits.Record(kind); }

int OmekQT::FrameDiskSize()
{
    if (!mIsValid) {
        QT_LOG("OmekQT::FrameDiskSize - !mIsValid");
        return 0;
    }
    if (!mHasVideo) {
        QT_LOG("OmekQT::FrameDiskSize - !mHasVideo");
        return OmekIo::FrameDiskSize();
    }
    if (mFrameRate <= 0) {
        QT_LOG("OmekQT::FrameDiskSize - mFrameRate <= 0");
        return mDataSize;
    }
    const double r = mFrameRate;
    auto byRate = [r](double bitsPerSecond) { return std::int64_t(bitsPerSecond / r / 8); };
    std::int64_t v = 0;
    switch (mPixel) {
    case 96: case 98: case 102: case 104: v = 917504; break;
    case 97: case 103: case 105: v = 606208; break;
    case 99: case 100: v = 458752; break;
    case 101: v = 303104; break;
    case 106: v = 188416; break;
    case 185: v = 1835008; break;
    case 127: case 143: v = byRate(100000000); break;
    case 122: case 126: case 128: case 142: case 188: case 189: v = byRate(50000000); break;
    case 123: v = byRate(40000000); break;
    case 138: case 166: v = byRate(35000000); break;
    case 124: v = byRate(30000000); break;
    case 125: case 129: case 133: case 137: case 167: case 187: v = byRate(25000000); break;
    case 136: v = byRate(18000000); break;
    case 168: v = byRate(200000000); break;
    case 147: case 148: case 149: case 150: case 151: {
        const int column = mPixel == 147 ? 0 : mPixel == 148 ? 1 : mPixel == 149 ? 2 : mPixel == 150 ? 3 : 4;
        const ProResRow* row = nullptr;
        for (const ProResRow& p : kProRes)
            if (p.w == mX && p.h == mY)
                row = &p;
        if (!row) {
            static const char* const texts[] = {
                OMEK_QT_SOURCE "OmekQT::FrameDiskSize - Unsupported ProRes 422 resolution",
                OMEK_QT_SOURCE "OmekQT::FrameDiskSize - Unsupported ProRes 422 (HQ) resolution",
                OMEK_QT_SOURCE "OmekQT::FrameDiskSize - Unsupported ProRes 422 (LT) resolution",
                OMEK_QT_SOURCE "OmekQT::FrameDiskSize - Unsupported ProRes 422 (proxy) resolution",
                OMEK_QT_SOURCE "OmekQT::FrameDiskSize - Unsupported ProRes 4444 resolution"};
            GlobalOmekLog.Log(OmekLogError, __LINE__, texts[column]);
            v = mDataSize;
        } else {
            v = row->bytes[column] + (column == 4 ? std::int64_t(mX) * mY * 2 : 0);
        }
        break;
    }
    default:
        QT_TRACE(mPixel, "OmekQT::FrameDiskSize - pixel type not inplemented yet.");
        v = OmekIo::FrameDiskSize();
        break;
    }
    std::int64_t a = 0;
    if (mAudio.mFrequency > 0 && mAudio.mBits > 0 && mAudio.mChannels > 0)
        a = std::int64_t(mAudio.mFrequency / r * mAudio.mBits * mAudio.mChannels / 8);
    const std::int64_t total = v + a + 4096;
    return total == 0 ? mDataSize : int(std::min<std::int64_t>(total, INT_MAX));
}

// ---------------------------------------------------------------------------
// Opening

bool OmekQT::InitReadAccess()
{
    if (mLockedByWriter) {
        QT_TRACE(0, "OmekQT::InitReadAccess - File locked by writer. Rejecting request. Returning failure.");
        SetErrorBit(2);
        return false;
    }
    char* name = GetName(0);
    if (!name) {
        QT_LOG("OmekQT::InitReadAccess - OmekIo::GetName() failed");
        return false;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s", name);
    delete[] name;

    const char* clipOptions = mOptions ? mOptions : "";
    const OmekQTConfig& config = GetOmekQTConfig();
    if (!mpReader) {
        mMetadataOnly = false;
        OmekOption("metadata_only", mMetadataOnly, clipOptions);
        std::string options = clipOptions;
        bool referenceMovies = config.mEnableReferenceMovies;
        if (!OmekOption("qt_enable_reference_movies", referenceMovies, clipOptions))
            options += config.mEnableReferenceMovies ? ",qt_enable_reference_movies=1" : ",qt_enable_reference_movies=0";
        bool sidecarFallback = referenceMovies && config.SidecarFallback();
        OmekOption("qt_enable_sidecar_fallback", sidecarFallback, clipOptions);
        const bool wantsVideo = mHasVideo;
        const bool wantsAudio = mHasAudio && !mHasVideo;
        const std::int32_t purpose = mMetadataOnly ? Reader::PurposeMetadataOnly
                                     : wantsVideo  ? Reader::PurposeVideo | 8 | 16
                                     : wantsAudio  ? Reader::PurposeAudio
                                                   : 0;
        ReturnCode rc = Reader::CreateReader(&mpReader, &mReaderType, path, options.c_str(), purpose);
        if (rc == QemQuickTime::ReturnCodeNoMovieAtom && sidecarFallback) {
            const std::string sidecar = QemQuickTime::Writer::SidecarName(path);
            if (FileExists(sidecar))
                rc = Reader::CreateReader(&mpReader, &mReaderType, sidecar.c_str(), options.c_str(), purpose);
        }
        switch (rc) {
        case 0:
            if (mVideo.mBypassCodec && mpReader && mReaderType != Reader::TypeNative) {
                QT_LOG("OmekQT::InitReadAccess - mVideo.mBypassCodec && mpReader && mReaderType != "
                       "Reader::TypeNative");
                return false;
            }
            break;
        case QemQuickTime::ReturnCodeEssenceNotPresent:
            if (wantsVideo)
                mAudioTrackCount = 1;
            QT_TRACE(rc, "OmekQT::InitReadAccess - Reader::CreateReader() failed");
            SetErrorMessage(wantsVideo ? "file holds audio only" : "file holds video only", 2);
            mpReader.reset();
            return false;
        case QemQuickTime::ReturnCodeMultiEssenceUnsupported:
            SetErrorMessage("unsupported multi-essence track", 6);
            mpReader.reset();
            return false;
        case QemQuickTime::ReturnCodeNoMovieAtom:
            SetErrorMessage("No movie atom found", 3);
            mpReader.reset();
            return false;
        default:
            if (rc == QemQuickTime::ReturnCodeInvalidAtoms) {
                SetErrorMessage("File corrupt.", 3);
            } else if (rc == QemQuickTime::ReturnCodeFileTooShort) {
                SetErrorBit(8);
            } else if (rc == QemQuickTime::ReturnCodeFileNotFound) {
                SetErrorMessage("File not found.", 2);
            }
            QT_TRACE(rc, "OmekQT::InitReadAccess - Reader::CreateReader() failed");
            mpReader.reset();
            return false;
        }
    }

    bool result = true;
    const bool essence3 = int(mEssenceType) == 3;
    mVideoOutputId = mTimeCodeOutputId = mClosedCaptionOutputId = 0;
    mAudioOutputCount = 0;
    mHasTimeCodeOutput = false;
    mAudioValid = false;
    mAudio.mChannels = 0;
    mAudio.mBits = 0;
    mAudioLargestSampleCount = 0;
    double pictureStart = 0.0, pictureRate = 0.0;
    std::int32_t count = 0;
    if (mpReader->GetOutputCount(&count) != 0)
        QT_TRACE(0, "OmekQT::InitReadAccess - QemQuickTime::Reader::GetOutputCount() failed");
    Reader::Output output;
    for (std::int32_t id = 1; id <= count; ++id) {
        const ReturnCode rc = mpReader->GetOutput(&output, id);
        if (rc != 0) {
            QT_TRACE(id, "OmekQT::InitReadAccess - QemQuickTime::Reader::GetOutput() failed");
            break;
        }
        switch (output.mType) {
        case QemQuickTime::MajorTypeClosedCaption:
            if (mClosedCaptionOutputId == 0) {
                mClosedCaptionOutputId = id;
                if (mHasVideo || essence3)
                    mClosedCaptionFormat = output.mStsd.mSubType;
            }
            break;
        case QemQuickTime::MajorTypeSound:
            if (mAudioOutputCount < MaxAudioTracks) {
                mTrackStart[mAudioOutputCount] = output.mStartTime;
                mTrackSamples[mAudioOutputCount] = output.mSampleCount;
                mAudioOutputIds[mAudioOutputCount++] = id;
                if ((mHasAudio || essence3) && !ParseAudioOutput(&output)) {
                    QT_TRACE(id, "OmekQT::InitReadAccess - ParseAudioOutput() failed");
                    result = false;
                }
            }
            break;
        case QemQuickTime::MajorTypeTimeCode:
            if (mTimeCodeOutputId == 0) {
                mTimeCodeOutputId = id;
                mHasTimeCodeOutput = true;
                if (!ParseTimeCodeOutput(&output)) {
                    QT_TRACE(id, "OmekQT::InitReadAccess - ParseTimeCodeOutput() failed");
                    result = false;
                }
            }
            break;
        case QemQuickTime::MajorTypeVideo:
            if (mVideoOutputId == 0) {
                mVideoOutputId = id;
                pictureStart = output.mStartTime;
                pictureRate = output.mRate;
                if ((mHasVideo || essence3) && !ParseVideoOutput(&output)) {
                    QT_TRACE(id, "OmekQT::InitReadAccess - ParseVideoOutput() failed");
                    result = false;
                }
            }
            break;
        default:
            QT_TRACE(output.mType, "OmekQT::InitReadAccess - unhandled output type encountered");
            QT_TRACE(id, "OmekQT::InitReadAccess - dumping offending output number");
            break;
        }
    }
    if (mHasVideo && mVideoOutputId == 0) {
        QT_TRACE(0, "OmekQT::InitReadAccess - no video output");
        SetErrorMessage("no video track", 2);
        result = false;
    }
    if (mHasAudio && !mHasVideo && mAudioOutputCount == 0) {
        QT_TRACE(0, "OmekQT::InitReadAccess - no audio output");
        SetErrorMessage("no audio track", 2);
        result = false;
    }
    mAudioTrackCount = mAudioOutputCount;
    // A movie whose pictures start late (an empty edit before the first
    // media edit of the video track, as "ffmpeg -itsoffset" writes it)
    // keeps its sync: the clip's sound starts at the first picture's movie
    // time, the sound before it is left out and a track that starts later
    // begins with silence. A movie without pictures hands out each track
    // from its own first sample, and so does one whose pictures and sound
    // start less than a picture apart (an encoder's delay in an edit).
    mTrackShiftsEqual = true;
    std::int64_t soundLength = 0;
    for (int t = 0; t < mAudioOutputCount; ++t) {
        double lead = mVideoOutputId != 0 ? pictureStart - mTrackStart[t] : 0.0;
        if (std::fabs(lead) * (pictureRate > 0 ? pictureRate : 25.0) < 1.0)
            lead = 0.0;
        mTrackShift[t] = mAudio.mFrequency > 0 ? std::llround(lead * mAudio.mFrequency) : 0;
        mTrackShiftsEqual = mTrackShiftsEqual && mTrackShift[t] == mTrackShift[0];
        soundLength = std::max(soundLength, mTrackSamples[t] - mTrackShift[t]);
    }
    if (mAudioOutputCount > 0 && mTrackShift[0] != 0)
        GlobalOmekLog.Logf(OmekLogTrace, mTrackShift[0],
                           "OmekQT::InitReadAccess - the pictures start %.3f s into the movie, the sound %.3f s: "
                           "the sound is lined up with the first picture",
                           pictureStart, mTrackStart[0]);
    if (result && mAudioOutputCount > 0 && (mHasAudio || essence3)) {
        mAudio.mTotalFrames = soundLength;
        if (mHasAudio && mClipCount == -1)
            mClipCount = double(std::max<std::int64_t>(
                0, std::min<std::int64_t>(INT_MAX, mAudio.mTotalFrames - std::int64_t(mClipStart))));
    }
    mReaderReady = result;
    return result;
}

bool OmekQT::ParseVideoOutput(const void* p)
{
    const Reader::Output& o = Out(p);
    if (!mpReader) {
        QT_LOG("OmekQT::ParseVideoInput - !mpReader");
        return false;
    }
    mFrameRate = o.mRate;
    mVideo.mTotalFrames = o.mSampleCount;
    GlobalOmekLog.Logf(OmekLogTrace, 0, "OmekQT::SetVideoProperties - dumping mClipCount: %f. mVideo.mTotalFrames: %lld",
                       mClipCount, static_cast<long long>(mVideo.mTotalFrames));
    if (mClipCount == -1)
        mClipCount = double(
            std::max<std::int64_t>(0, std::min<std::int64_t>(INT_MAX, mVideo.mTotalFrames - std::int64_t(mClipStart))));
    if (!SetVideoProperties(p)) {
        QT_LOG("OmekQT::ParseVideoOutput - !SetVideoProperties( rOutput )");
        return false;
    }
    if (o.mAggregate.mValid) {
        mX = o.mAggregate.mWidth;
        mY = o.mAggregate.mHeight;
        mDataSize = o.mAggregate.mFrameSize;
    }
    return true;
}

bool OmekQT::SetVideoProperties(const void* p)
{
    const Reader::Output& o = Out(p);
    const QemQuickTime::Native::SampleDescription& d = o.mStsd;
    const QemQuickTime::VideoProperties& dec = o.mDecoded;
    mX = d.mWidth;
    mY = d.mHeight;
    mBottomUp = d.mSubType == FourCC("WRLE");
    mVideoCodecType = d.mSubType;
    mVideoVendor = d.mVendor;
    mProperties.SetPropertyInt("QuickTimeVideoCodecTypeFourCc", std::int64_t(mVideoCodecType));
    mProperties.SetPropertyInt("QuickTimeVideoCodecVendorFourCc", std::int64_t(mVideoVendor));

    mFields = 1;
    mFieldDominance = 0;
    if (d.mFiel.mValid && d.mFiel.mFields == 2) {
        mFields = 2;
        if (d.mFiel.mDetail == 9)
            mFieldDominance = 1;
        else if (d.mFiel.mDetail == 14)
            mFieldDominance = 2;
        else
            QT_TRACE(d.mFiel.mDetail, "OmekQT::SetVideoProperties - unsupported field details encountered");
    }
    if (dec.mFieldCount)
        mFields = dec.mFieldCount;
    if (dec.mFieldDominance)
        mFieldDominance = dec.mFieldDominance;
    if (dec.mWidth > 0 && dec.mHeight > 0) {
        mX = dec.mWidth;
        mY = dec.mHeight;
    }

    if (d.mPasp.mValid) {
        const int h = d.mPasp.mHSpacing, v = d.mPasp.mVSpacing;
        auto is = [h, v](int a, int b) { return h == a && v == b; };
        if (is(59, 54) || is(10000, 9375)) {
            mAspectX = 768;
            mAspectY = 720;
        } else if (is(10000, 7031) || is(118, 81)) {
            mAspectX = 1024;
            mAspectY = 720;
        } else if (is(10, 11) || is(10000, 11250)) {
            mAspectX = mY * 4 / 3;
            mAspectY = 720;
        } else if (is(40, 33) || is(10000, 8438)) {
            mAspectX = mY * 16 / 9;
            mAspectY = 720;
        } else if (is(113, 118) || is(1018, 1062)) {
            mAspectX = 1;
            mAspectY = 1;
        } else {
            mAspectX = h;
            mAspectY = v;
        }
    }
    if (dec.mAspectX > 0 && dec.mAspectY > 0) {
        mAspectX = dec.mAspectX;
        mAspectY = dec.mAspectY;
    }

    int pixel = 0;
    if (mMetadataOnly) {
        pixel = QemQuickTime::SampleDescriptionToPixelType(d);
        if (pixel == 0)
            pixel = QuickTime::GetCodecPixelType(d.mSubType, d.mVendor);
    } else if (mpReader) {
        pixel = mpReader->GetPixelType(d);
    }
    if (dec.mPixelType)
        pixel = dec.mPixelType;
    if (d.mSubType == FourCC("raw "))
        pixel = d.mDepth == 32 ? 51 : 10;
    if (pixel == 0) {
        QT_TRACE(0, "OmekQT::SetVideoProperties - mPixel == OmekTypeUnknown");
        return false;
    }
    mPixel = pixel;

    mRange = QuickTime::GetCodecRange(d.mSubType, d.mVendor);
    if (d.mRnge.mValid && d.mRnge.mValue != -1)
        mRange = d.mRnge.mValue == 0 ? 1 : 2;
    if (dec.mColorRange)
        mRange = dec.mColorRange;

    const bool hd = mX >= 1280 && mX <= 1920 && mY >= 720 && mY <= 1080;
    mMatrix = hd ? QuickTime::GetCodecMatrixHd(d.mSubType, d.mVendor) : QuickTime::GetCodecMatrixSd(d.mSubType, d.mVendor);
    if (d.mColr.mValid && d.mColr.mMatrix != -1) {
        const int matrix = QuickTime::MatrixOfColrCode(d.mColr.mMatrix);
        if (matrix > 0)
            mMatrix = matrix;
        else
            QT_TRACE(d.mColr.mMatrix, "OmekQT::SetVideoProperties - colour matrix code without a matrix of its own: "
                                      "the codec's default is used");
    }

    mLinePitch = dec.mLinePitch > 0 ? dec.mLinePitch : OmekIo::GetLinePitch(mPixel, mX);
    if (d.mSubType == FourCC("v210") && d.mVendor == FourCC("qem ") && d.mVersion == 1 && d.mWidth % 6 != 0) {
        mLinePitch = (d.mWidth + 5) / 6 * 6 * 8 / 3;
        QT_TRACE(mLinePitch, "mLinePitch patched");
    }
    mDataSize = mLinePitch * mY;
    if (QemQuickTime::IsProResCodec(d.mSubType))
        mVariableFrameSize = true;

    const char* vendor = nullptr;
    const char* codec = nullptr;
    QuickTime::GetVendorName(d.mVendor, &vendor);
    QuickTime::GetVideoCodecName(d.mSubType, &codec);
    mProperties.SetProperty("VideoSubformat", std::string(vendor ? vendor : "") + (codec ? codec : ""));
    mProperties.SetPropertyInt("VideoCompressed", std::int32_t(QuickTime::IsUncompressedFormat(d.mSubType) ? 0 : 1));
    return true;
}

bool OmekQT::ParseAudioOutput(const void* p)
{
    const Reader::Output& o = Out(p);
    const QemQuickTime::Native::SampleDescription& d = o.mStsd;
    auto fail = [this](int kind, int bit) {
        mAudioParseErrorKind = kind;
        SetErrorBit(bit);
        GlobalOmekLog.Logf(OmekLogTrace, 0, "OmekQT::InitReadAccess - %s Returning failure.",
                           mpErrorMessage ? mpErrorMessage.load() : "");
        return false;
    };
    if (d.mSubType == 0x6D730055u)
        return fail(2, 6);
    if (o.mAudioFlags & 2)
        return fail(4, 7);
    if (o.mAudioFlags & 4)
        return fail(8, 7);
    const int index = mAudioOutputCount - 1;
    if (!mAudioValid) {
        mAudio.mFrequency = d.mAudio.mSampleRate;
        mAudioValid = true;
        mAudioCodecType = d.mSubType;
        mAudioVendor = d.mVendor;
        mProperties.SetPropertyInt("QuickTimeAudioCodecTypeFourCc", std::int64_t(mAudioCodecType));
        mProperties.SetPropertyInt("QuickTimeAudioCodecVendorFourCc", std::int64_t(mAudioVendor));
    } else if (double(d.mAudio.mSampleRate) != mAudio.mFrequency) {
        QT_LOG("OmekQT::ParseAudioOutput - rOutput.mStsd.mAudio.mSampleRate != mAudio.mFrequency");
        SetErrorMessage("audio tracks of different sample rates", 6);
        return false;
    }
    mAudio.mBits = std::max(mAudio.mBits, int(d.mAudio.mBits));
    mAudio.mChannels += d.mAudio.mChannels;
    mAudioLargestSampleCount = std::max(mAudioLargestSampleCount, o.mSampleCount);
    mTrackChannels[index] = d.mAudio.mChannels;
    mTrackBits[index] = d.mAudio.mBits;
    mTrackLittleEndian[index] = o.mIsNativeSex;

    std::string subformat;
    const char* vendor = nullptr;
    QuickTime::GetVendorName(mAudioVendor, &vendor);
    if (mAudioCodecType == FourCC("lpcm")) {
        char text[64];
        if (mAudio.mBits == 16 || mAudio.mBits == 24 || mAudio.mBits == 32)
            std::snprintf(text, sizeof text, "%2d Bit %s %s (LPCM)", mAudio.mBits,
                          (d.mAudio.mFormatFlags & 1) ? "Float" : "Integer",
                          (d.mAudio.mFormatFlags & 2) ? "Big Endian" : "Little Endian");
        else
            std::snprintf(text, sizeof text, "Unknown (LPCM)");
        subformat = text;
    } else {
        const char* name = nullptr;
        if (QuickTime::GetAudioFormatName(mAudioCodecType, &name))
            subformat = name;
    }
    if (!subformat.empty())
        mProperties.SetProperty("AudioSubformat", std::string(vendor ? vendor : "") + subformat);
    mProperties.SetPropertyInt("AudioCompressed", std::int32_t(QuickTime::IsUncompressedFormat(mAudioCodecType) ? 0 : 1));
    return true;
}

bool OmekQT::ParseTimeCodeOutput(const void* p)
{
    const Reader::Output& o = Out(p);
    if (o.mStsd.mName.mValid && o.mStsd.mName.mText[0]) {
        // A longer name keeps the whole characters that fit.
        QemCore::CopyUtf8Field(mReelName, sizeof mReelName, o.mStsd.mName.mText,
                               strnlen(o.mStsd.mName.mText, sizeof o.mStsd.mName.mText));
    }
    return true;
}

void OmekQT::ReadTimeCode(std::int64_t absoluteFrame, const char* failedText, const char* queryFailedText,
                          const char* succeededText, bool setErrorBit)
{
    if (mHasTimeCodeOutput) {
        std::uint8_t word[4096 + 4];
        std::int32_t filled = 0, offset = 0;
        const ReturnCode rc =
            mpReader->GetSamples(word, &filled, &offset, std::int32_t(sizeof word), mTimeCodeOutputId, absoluteFrame + 1, 1);
        if (rc == 0 && filled >= 4 && offset >= 0 && offset + 4 <= std::int32_t(sizeof word))
            std::memcpy(&mTimeCode, word + offset, 4);
        else {
            if (failedText)
                QT_TRACE(rc, failedText);
            mTimeCode = -1;
        }
    }
    if (mTimeCode == -1 && mVideoOutputId > 0) {
        std::uint32_t tc = 0;
        const ReturnCode rc = mpReader->GetCodeStreamTimeCode(&tc, mVideoOutputId, absoluteFrame + 1, 0);
        if (rc == QemQuickTime::ReturnCodeNotImplemented) {
        } else if (rc != 0) {
            QT_TRACE(rc, queryFailedText);
            if (setErrorBit)
                SetErrorBit(2);
        } else {
            mTimeCode = int(tc);
            QT_TRACE(0, succeededText);
        }
    }
}

bool OmekQT::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    mFormatDescription[0] = '\0';
    const char* name = mpFileTemplate ? mpFileTemplate : "";
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    if (dot && (!slash || dot > slash)) {
        if (strncasecmp(dot + 1, "mp4", 3) == 0 || strncasecmp(dot + 1, "m4v", 3) == 0)
            std::snprintf(mFormatDescription, sizeof mFormatDescription, "MPEG4");
        else if (strncasecmp(dot + 1, "avi", 3) == 0)
            std::snprintf(mFormatDescription, sizeof mFormatDescription, "AVI");
    }
    if (mIsRecordable) {
        QT_LOG("OmekQT::AnalyzeHeader - mIsRecordable");
        return false;
    }
    EvaluateAudioOption(nullptr);
    if (!mReaderReady && !InitReadAccess()) {
        QT_LOG("OmekQT::AnalyzeHeader - OmekQT::InitReadAccess() failed");
        SetErrorBit(2);
        return false;
    }
    if (mOpenFrameId >= 0 && mHasVideo)
        ReadTimeCode(std::int64_t(mOpenFrameId) + std::int64_t(mClipStart), nullptr,
                     "OmekQT::AnalyzeHeader - Reader::GetCodeStreamTimeCode() failed",
                     "OmekQT::AnalyzeHeader - Reader::GetCodestreamTimeCode() succeeded", true);
    mDataOffset = 0;
    SetErrorBit(0);
    return true;
}

// ---------------------------------------------------------------------------
// Frames

bool OmekQT::CanDoTranswrapping()
{
    if (!mpReader)
        return true;
    if (mReaderType != Reader::TypeNative) {
        QT_LOG("OmekQT::CanDoTranswrapping - mReaderType != Reader::TypeNative");
        return false;
    }
    Reader::Output output;
    if (mVideoOutputId > 0 && mpReader->GetOutput(&output, mVideoOutputId) == 0 && output.mAggregate.mValid) {
        QT_LOG("OmekQT::CanDoTranswrapping - video_output.mVideo.mAggregate.mIsValid");
        return false;
    }
    return true;
}

bool OmekQT::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                      int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        QT_LOG("OmekQT::GetFrame - invalid parameter(s)");
        return false;
    }
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (mVideo.mBypassCodec && !CanDoTranswrapping()) {
        QT_LOG("OmekQT::GetFrame - mVideo.mBypassCodec && !CanDoTranswrapping()");
        return false;
    }
    // A buffer that cannot take the frame is refused: reading nothing and
    // reporting success would hand the caller stale bytes as a picture.
    if (std::int64_t(allocated) < mDataOffset + mDataSize) {
        GlobalOmekLog.Log(OmekLogTrace, allocated, "allocated");
        GlobalOmekLog.Log(OmekLogTrace, mDataOffset, "mDataOffset");
        GlobalOmekLog.Log(OmekLogTrace, mDataSize, "mDataSize");
        QT_LOG("OmekQT::GetFrame - allocated < mDataOffset + mDataSize!");
        SetErrorMessage("buffer too small", 2);
        return false;
    }
    if (!mReaderReady && !InitReadAccess()) {
        QT_LOG("OmekQT::GetFrame - OmekQT::InitReadAccess() failed");
        return false;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       "OmekQT::GetFrame - Received request. mClipStart: %.0f, mClipCount: %.0f, mFrame: %d, "
                       "mVideo.mTotalFrames: %lld.",
                       mClipStart, mClipCount, mOpenFrameId, static_cast<long long>(mVideo.mTotalFrames));
    const std::int64_t requested = std::int64_t(mClipStart) + mOpenFrameId;
    if (mOpenFrameId + mClipStart < 0 || mOpenFrameId + mClipStart >= double(mVideo.mTotalFrames)) {
        QT_LOG("OmekQT::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           "OmekQT::GetFrame(): Received logical out of bounds request. Requested: %lld, mClipStart: "
                           "%.0f, mClipCount: %.0f, mFrame: %d, mVideo.mTotalFrames: %lld. Returning failure.",
                           static_cast<long long>(requested), mClipStart, mClipCount, mOpenFrameId,
                           static_cast<long long>(mVideo.mTotalFrames));
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mVideoCodecType == FourCC("CFHD") && mpReader->SetEye(mVideoOutputId, mEye) != 0) {
        QT_TRACE(0, "OmekQT::GetFrame - Reader::SetEye() failed");
        return false;
    }
    mpReader->SetBypassFlags(mVideo.mBypassCodec, false);
    bool iFrameOnly = false;
    if (mPlayHints.valid)
        iFrameOnly = !mPlayHints.stepping;
    else
        iFrameOnly = mScrubSpeed < -5.0 / 18.0 || mScrubSpeed > 1.0;
    Reader::Control control;
    control.mDoIFrameOnlyDecoding = iFrameOnly;
    std::int32_t filled = 0, offset = 0;
    const ReturnCode rc = mpReader->GetSamples(reinterpret_cast<std::uint8_t*>(buffer), &filled, &offset, allocated,
                                               mVideoOutputId, requested + 1, 1, &control);
    if (rc != 0) {
        QT_TRACE(rc, "OmekQT::GetFrame - Reader::GetSamples() failed for video");
        if (rc == QemQuickTime::ReturnCodeBeyondTrackEnd)
            SetErrorBit(2);
        return false;
    }
    mExactFrame = !iFrameOnly;
    Reader::Output output;
    if (mpReader->GetOutput(&output, mVideoOutputId) != 0)
        QT_TRACE(0, "OmekQT::GetFrame - Reader::GetOutput() failed for video");
    else if (!SetVideoProperties(&output)) {
        QT_LOG("OmekQT::GetFrame - !SetVideoProperties( video_output )");
        return false;
    }
    *dataOffset = offset;
    *dataSize = filled;
    ReadTimeCode(requested, "OmekQT::GetFrame - Reader::GetSamples() failed for time code",
                 "OmekQT::GetFrame - Reader::GetCodeStreamTimeCode() failed",
                 "OmekQT::GetFrame - Reader::GetCodestreamTimeCode() succeeded", false);
    if (mpAncReadBufferFilled)
        *mpAncReadBufferFilled = 0;
    GlobalOmekLog.Stamp(OmekLogTrace, requested, "OmekQT::GetFrame()", OmekLog::Counter());
    return true;
}

// ---------------------------------------------------------------------------
// Audio

bool OmekQT::ReadAudioTracks(char* out, std::int64_t first, int count)
{
    const int channels = mAudio.mChannels;
    const std::int64_t sourceBytes = 2 * (4096 + std::int64_t(count) * channels * 2);
    if (sourceBytes > INT_MAX || !mSourceScratch.Request(int(sourceBytes))) {
        QT_LOG("OmekQT::LoadAudioFrames - !mSourceScratch.Request( source_bytes )");
        return false;
    }
    int channelOffset = 0;
    for (int t = 0; t < mAudioOutputCount; ++t) {
        const int trackChannels = mTrackChannels[t];
        const int bits = mTrackBits[t];
        if (trackChannels <= 0 || bits <= 0) {
            channelOffset += std::max(trackChannels, 0);
            continue;
        }
        // The track's samples of the range; those before its start are
        // silence.
        const std::int64_t position = first + mTrackShift[t];
        const int silent = int(std::min<std::int64_t>(count, std::max<std::int64_t>(0, -position)));
        const int n = count - silent;
        for (int f = 0; f < silent; ++f)
            std::memset(out + (std::int64_t(f) * channels + channelOffset) * 4, 0, std::size_t(trackChannels) * 4);
        if (n <= 0) {
            channelOffset += trackChannels;
            continue;
        }
        const std::int64_t trackBytes = std::int64_t(bits / 8) * trackChannels * n;
        if (trackBytes + 4096 > mSourceScratch.allocated) {
            if (trackBytes + 8192 > INT_MAX || !mSourceScratch.Request(int(trackBytes + 8192))) {
                QT_LOG("OmekQT::LoadAudioFrames - !mSourceScratch.Request( source_bytes )");
                return false;
            }
        }
        std::int32_t filled = 0, offset = 0;
        const ReturnCode rc = mpReader->GetSamples(reinterpret_cast<std::uint8_t*>(mSourceScratch.data), &filled,
                                                   &offset, mSourceScratch.allocated, mAudioOutputIds[t],
                                                   position + silent + 1, n);
        const unsigned char* source = reinterpret_cast<const unsigned char*>(mSourceScratch.data) + offset;
        if (rc == QemQuickTime::ReturnCodeNotFound) {
            QT_LOG("OmekQT::LoadAudioFrames - reader_ret == ReturnCodeNotFound");
            std::memset(mSourceScratch.data, 0, std::size_t(trackBytes));
            source = reinterpret_cast<const unsigned char*>(mSourceScratch.data);
            filled = std::int32_t(trackBytes);
        } else if (rc != 0) {
            QT_TRACE(rc, "OmekQT::LoadAudioFrames - QemQuickTime::Reader::GetSamples() failed");
            return false;
        }
        if (filled < trackBytes) {
            QT_LOG("OmekQT::LoadAudioFrames - filled < remaining");
            return false;
        }
        char* at = out + std::int64_t(silent) * channels * 4;
        if (!QemCore::ImportAudioFrames(reinterpret_cast<int*>(at), int(std::int64_t(n) * channels * 4),
                                        channelOffset, channels, source, filled, trackChannels, bits,
                                        mTrackLittleEndian[t], n)) {
            QT_LOG("OmekQT::LoadAudioFrames - QemCore::ImportAudioFrames() failed");
            return false;
        }
        channelOffset += trackChannels;
    }
    return true;
}

bool OmekQT::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                             int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (mAudio.mBypassCodec && !CanDoTranswrapping()) {
        QT_LOG("OmekQT::LoadAudioFrames - mAudio.mBypassCodec && !CanDoTranswrapping()");
        return false;
    }
    if (!pBuffer) {
        QT_LOG("OmekQT::LoadAudioFrames - !pBuffer");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0 || mAudio.mFrequency <= 0) {
        QT_LOG("OmekQT::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0 || mAudio.mFrequency <= 0");
        return false;
    }
    if (samples < 0 || std::int64_t(allocated) < 4LL * samples * mAudio.mChannels) {
        QT_LOG("OmekQT::LoadAudioFrames - allocated < 4 * samples * mAudio.mChannels");
        return false;
    }
    const std::int64_t frameBytes = 4LL * mAudio.mChannels;
    if (mPlayHints.valid) {
        const double speed = mPlayHints.forward ? mPlayHints.speed : -mPlayHints.speed;
        if (mPlayHints.muteAudio || speed >= GetOmekQTConfig().mSkipAudioAtSpeedGe) {
            std::memset(pBuffer, 0, std::size_t(frameBytes * samples));
            mExactFrame = false;
            return true;
        }
    }
    if (!mReaderReady && !InitReadAccess()) {
        QT_LOG("OmekQT::LoadAudioFrames - InitReadAccess() failed");
        return false;
    }
    const std::int64_t a = mAudio.mBypassCodec ? firstSample : firstSample + std::int64_t(mClipStart);
    std::int64_t head = a < 0 ? std::min<std::int64_t>(-a, samples) : 0;
    std::int64_t start = a + head;
    std::int64_t remaining = samples - head;
    if (mAudio.mTotalFrames >= 0 && start + remaining > mAudio.mTotalFrames)
        remaining = std::max<std::int64_t>(0, mAudio.mTotalFrames - start);
    std::memset(pBuffer, 0, std::size_t(frameBytes * head));
    std::memset(pBuffer + frameBytes * (head + remaining), 0, std::size_t(frameBytes * (samples - head - remaining)));
    if (filled)
        *filled = int(frameBytes * samples);
    if (remaining <= 0) {
        QT_LOG("OmekQT::LoadAudioFrames - remaining <= 0");
        return true;
    }
    char* out = pBuffer + frameBytes * head;
    // The tracks read together when they all start where the range does.
    const std::int64_t shift = mTrackShift[0];
    const bool together = mTrackShiftsEqual && start + shift >= 0;
    if (together &&
        mpReader->IsBulkReadingAvailable(QemQuickTime::MajorTypeSound, start + shift + 1, std::int32_t(remaining)) ==
            0) {
        std::int32_t got = 0, dataOffset = 0;
        const ReturnCode rc =
            mpReader->GetBulkSamples(reinterpret_cast<std::uint8_t*>(out), &got, &dataOffset,
                                     std::int32_t(frameBytes * remaining), QemQuickTime::MajorTypeSound,
                                     start + shift + 1, std::int32_t(remaining));
        if (rc != 0) {
            QT_TRACE(rc, "OmekQT::LoadAudioFrames - QemQuickTime::Reader::GetBulkSamples() failed");
            return false;
        }
    } else if (!ReadAudioTracks(out, start, int(remaining))) {
        return false;
    }
    GlobalOmekLog.Stamp(OmekLogTrace, samples, "OmekQT::LoadAudioFrames()", OmekLog::Counter());
    return true;
}

bool OmekQT::GetAudioEditUnit(OmekSound& sound, int, std::int64_t frame, int)
{
    QT_TRACE(frame, "OmekQT::GetAudioEditUnit");
    if (mFrameRate <= 0 || mAudio.mFrequency <= 0) {
        QT_LOG("OmekQT::GetAudioEditUnit -  mFrameRate <= 0 || mAudio.mFrequency <= 0");
        return false;
    }
    // The first sample of a frame: frame x frequency / rate, rounded to the
    // nearest sample, so that 29.97 Hz gives the 1601/1602 cadence.
    const std::int64_t absolute = frame + std::int64_t(mClipStart);
    auto firstOf = [this](std::int64_t f) {
        return std::int64_t(double(f) * mAudio.mFrequency / mFrameRate + 0.5);
    };
    const std::int64_t first = firstOf(absolute);
    const int count = int(firstOf(absolute + 1) - first);
    const bool bypass = mAudio.mBypassCodec;
    mAudio.mBypassCodec = true;  // the range is absolute already
    int offset = 0, filled = 0;
    const bool loaded = sound.mpBuffer && count > 0 &&
                        LoadAudioFrames(first, count, sound.mpBuffer, sound.mAllocated, &offset, &filled);
    mAudio.mBypassCodec = bypass;
    if (!loaded) {
        QT_LOG("OmekQT::GetAudioEditUnit - LoadAudioFrames() failed");
        return false;
    }
    sound.SetAndClampSizes(0, 0, offset, filled);
    GetSoundProps(&sound.mProps[0], count);
    GetSoundProps(&sound.mProps[1], count);
    return sound.mProps[0].mChannels > 0 && sound.mProps[0].mBits > 0;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

constexpr int SubformatSize = 128;

// The FFmpeg-based reader takes a QuickTime file only when it found audio in
// it or the video is H.264.
bool FFMediaIsUseful(OmekAutoOpenStep& step, OmekIo* ffmedia)
{
    char subformat[SubformatSize] = {};
    if (ffmedia->HasAudio() || (ffmedia->GetVideoSubformat(subformat, SubformatSize) &&
                                std::strcmp(subformat, "MPEG4 AVC/H.264 (h264)") == 0))
        return true;
    step.Log("OmekIo::AutoOpen - Not OmekFFMedia \"MPEG4 AVC/H.264 (h264)\"");
    return false;
}

// A movie begins with one of the top-level atoms of a QuickTime file: a
// 32-bit size (1 for a 64-bit size, or at least the 8-byte header) and its
// type.
bool ProbeMovie(const char* bytes, int size)
{
    if (!bytes || size < 12)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const std::uint32_t atomSize = QemQuickTime::ReadBe32(b);
    const std::uint32_t type = QemQuickTime::ReadBe32(b + 4);
    if (atomSize != 1 && atomSize < 8)
        return false;
    return type == FourCC("ftyp") || type == FourCC("moov") || type == FourCC("mdat") || type == FourCC("wide") ||
           type == FourCC("free") || type == FourCC("skip") || type == FourCC("pnot");
}

}  // namespace

const OmekFormatModule& OmekQTFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mov";
        m.typeKey = "MOV";
        m.create = OmekCreate<OmekQT>;
        m.probeRank = 18;
        m.probe = &ProbeMovie;
        m.configSection = &OmekQT::ConfigSection;
        m.resetSettings = [] {
            QemQuickTime::GetWriterConfig() = QemQuickTime::WriterConfig();
            GetOmekQTConfig() = OmekQTConfig();
            QemQuickTime::gAclrInterpretation = 1;
        };
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.FallbackAllowed("ffmedia") &&
                   step.TryBeside("FFMEDIA", "OmekIo::AutoOpen - OmekFileFormat::New( \"FFMEDIA\" ) failed",
                                  &FFMediaIsUseful);
        };
        return m;
    }();
    return module;
}
