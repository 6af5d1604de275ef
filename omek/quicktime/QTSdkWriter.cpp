// The writer over the QuickTime SDK layer: inputs, encoding parameters,
// track creation, sample writing and the end of writing.
#include "omek/quicktime/QTSdkWriter.h"

#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTables.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace QemQuickTime {
namespace Sdk {

namespace {

#define SW_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QT_SOURCE text)
#define SW_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, std::int64_t(value), text)

void PutBe32(std::uint8_t* p, std::uint32_t x)
{
    p[0] = std::uint8_t(x >> 24);
    p[1] = std::uint8_t(x >> 16);
    p[2] = std::uint8_t(x >> 8);
    p[3] = std::uint8_t(x);
}

int FromBcd(std::uint32_t v) { return int((v >> 4) & 0xF) * 10 + int(v & 0xF); }

// The frame number of a timecode (drop-frame numbering when flagged).
std::int64_t TimeCodeToFrameNumber(std::uint32_t flags, int fps, int h, int m, int s, int f)
{
    std::int64_t frames = ((std::int64_t(h) * 60 + m) * 60 + s) * fps + f;
    if ((flags & 1) && fps % 30 == 0) {
        const int drop = fps / 15;
        const std::int64_t minutes = std::int64_t(h) * 60 + m;
        frames -= drop * (minutes - minutes / 10);
    }
    return frames;
}

// The saved compression settings of "qtvc_config": a bracketed list of
// integers, one byte each. A value outside 0..255 keeps its low 8 bits; a
// malformed list reads as absent. Both are logged.
void ReadSavedSettings(const char* options, std::vector<std::uint8_t>* bytes)
{
    bytes->clear();
    const char* value = nullptr;
    if (!OmekGetOptionValue("qtvc_config", value, options)) {
        SW_TRACE(0, "QTWriter::GetEncodingParameters - OmekOption(\"qtvc_config\") failed");
        return;
    }
    // Room for every element the text can hold (one digit and a comma each).
    const std::size_t length = std::strcspn(value, "]");
    std::vector<int> numbers(length / 2 + 2);
    int n = 0;
    if (!OmekOption("qtvc_config", n, numbers.data(), int(numbers.size()), options) || n <= 0) {
        SW_TRACE(0, "QTWriter::GetEncodingParameters - malformed \"qtvc_config\" list ignored");
        return;
    }
    bytes->reserve(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        if (numbers[std::size_t(k)] < 0 || numbers[std::size_t(k)] > 255)
            SW_TRACE(numbers[std::size_t(k)], "QTWriter::GetEncodingParameters - \"qtvc_config\" value outside "
                                              "0..255 truncated to a byte");
        bytes->push_back(std::uint8_t(numbers[std::size_t(k)]));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

OSErr FindCodecInfo(std::uint32_t codecType, std::uint32_t vendor, std::uint8_t info[72])
{
    std::vector<CodecNameSpec> list;
    OSErr rc = GetCodecNameList(&list);
    if (rc != noErr) {
        SW_TRACE(rc, "QemQuickTime::Sdk::FindCodecInfo(): ERROR - GetCodecNameList() failed! See 'mInt' for return "
                     "code.");
        return rc;
    }
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::uint32_t t = list[k].cType;
        bool printable = true;
        for (int b = 0; b < 4; ++b) {
            const int c = int((t >> (8 * b)) & 0xFF);
            printable = printable && c >= 32 && c < 127;
        }
        if (!printable && t != 1 && t != 2 && t != 4 && t != 8 && t != 16 && t != 24 && t != 32 && t != 33 &&
            t != 34 && t != 36 && t != 40) {
            SW_TRACE(k, "QemQuickTime::Sdk::FindCodecInfo(): Bad codec encoutered. See 'mInt' for index. Proceeding "
                        "with next codec.");
            continue;
        }
        if (t != codecType)
            continue;
        std::uint8_t candidate[72];
        rc = GetCodecInfo(candidate, t, list[k].component);
        if (rc != noErr) {
            SW_TRACE(rc, "QemQuickTime::Sdk::FindCodecInfo(): ERROR - GetCodecInfo() failed! See 'mInt' for return "
                         "code.");
            return rc;
        }
        if (ReadBe32(candidate + 4) == vendor) {
            std::memcpy(info, candidate, 72);
            return noErr;
        }
    }
    return qtCodecErr;
}

Handle PackBufferIntoHandle(const std::uint8_t* bytes, std::int32_t count)
{
    if (!bytes || count <= 0) {
        SW_TRACE(0, "QemQuickTime::Sdk::PackBufferIntoHandle(): ERROR - Invalid parameter! Returning failure.");
        return nullptr;
    }
    Handle h = NewHandleClear(count);
    if (!h) {
        SW_TRACE(0, "QemQuickTime::Sdk::PackBufferIntoHandle(): ERROR - NewHandleClear() failed! Returning failure.");
        return nullptr;
    }
    std::memcpy(h->data(), bytes, std::size_t(count));
    return h;
}

OSErr QTAtomContainerToICMCompressionSessionOptionsRef(Handle settings, ICMCompressionSessionOptionsRef* options)
{
    if (!settings || settings->empty() || !options) {
        SW_ERROR("QemQuickTime::Sdk::QTAtomContainerToICMCompressionSessionOptionsRef(): ERROR - !pIn || !(*pIn) !");
        return paramErr;
    }
    ComponentInstance sc = nullptr;
    OSErr rc = OpenADefaultComponent(FourCC("scdi"), FourCC("imag"), &sc);
    if (rc != noErr) {
        SW_TRACE(rc, "QemQuickTime::Sdk::QTAtomContainerToICMCompressionSessionOptionsRef(): ERROR - "
                     "OpenADefaultComponent() failed! See 'mInt' for return code.");
        return rc;
    }
    const std::int32_t preferences = 1504;
    rc = SCSetInfo(sc, FourCC("pref"), &preferences);
    if (rc != noErr) {
        SW_TRACE(rc, "QemQuickTime::Sdk::QTAtomContainerToICMCompressionSessionOptionsRef(): ERROR - SCSetInfo() "
                     "failed! See 'mInt' for return code.");
    } else if ((rc = SCSetSettingsFromAtomContainer(sc, settings)) != noErr) {
        SW_TRACE(rc, "QemQuickTime::Sdk::QTAtomContainerToICMCompressionSessionOptionsRef(): ERROR - "
                     "SCSetSettingsFromAtomContainer() failed!");
    } else if ((rc = SCCopyCompressionSessionOptions(sc, options)) != noErr) {
        SW_TRACE(rc, "QemQuickTime::Sdk::QTAtomContainerToICMCompressionSessionOptionsRef(): ERROR - "
                     "SCCopyCompressionSessionOptions() failed! See 'mInt' for return code.");
    }
    const OSErr closed = CloseComponent(sc);
    if (closed != noErr)
        SW_TRACE(closed, "QemQuickTime::Sdk::QTAtomContainerToICMCompressionSessionOptionsRef(): ERROR - "
                         "CloseComponent() failed!");
    return rc != noErr ? rc : closed;
}

int DumpICMCompressionSessionOptions(ICMCompressionSessionOptionsRef options)
{
    if (!options) {
        SW_ERROR("QemQuickTime::Sdk::DumpICMCompressionSessionOptions(): ERROR - !rOptions!");
        return 2;
    }
    std::uint8_t reorder = 0, temporal = 0, durations = 0;
    std::int32_t quality = 0, rate = 0, limits = 0, keyInterval = 0, compressor = 0, depth = 0;
    std::int32_t hard[6] = {};
    Handle settings = nullptr;
    struct Item {
        const char* id;
        void* value;
        std::uint32_t size;
    };
    const Item items[] = {{"b ok", &reorder, 1},    {"p ok", &temporal, 1}, {"need", &durations, 1},
                          {"qual", &quality, 4},    {"aver", &rate, 4},     {"mhar", &limits, 4},
                          {"hard", hard, 24},       {"kyfr", &keyInterval, 4}, {"imco", &compressor, 4},
                          {"cost", &settings, sizeof(Handle)}, {"deep", &depth, 4}};
    for (const Item& item : items) {
        if (std::strcmp(item.id, "hard") == 0 && limits > 3)
            continue;
        const std::uint32_t id = (std::uint32_t(std::uint8_t(item.id[0])) << 24) |
                                 (std::uint32_t(std::uint8_t(item.id[1])) << 16) |
                                 (std::uint32_t(std::uint8_t(item.id[2])) << 8) | std::uint8_t(item.id[3]);
        std::uint32_t used = 0;
        const OSErr rc = ICMCompressionSessionOptionsGetProperty(options, FourCC("icso"), id, item.size, item.value,
                                                                 &used);
        if (rc != noErr) {
            GlobalOmekLog.Logf(OmekLogTrace, rc,
                               "QemQuickTime::Sdk::DumpICMCompressionSessionOptions(): ERROR - "
                               "ICMCompressionSessionOptionsGetProperty('%s') failed! See 'mInt' for SDK return code.",
                               item.id);
            DisposeHandle(settings);
            return 1;
        }
    }
    // Each limit is a byte count and a duration in seconds (a 32-bit float).
    float seconds[3] = {};
    for (int k = 0; k < 3; ++k)
        std::memcpy(&seconds[k], &hard[2 * k + 1], 4);
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       "Dumping compression session options:\nFrame reordering enabled:\t%s\nTemporal compression "
                       "enabled:\t%s\nDurations needed:\t\t%s\nQuality:\t\t\t%d\nAverage data rate:\t\t%d\nMax data "
                       "rate [ 0 ]:\t\t%d / %f\nMax data rate [ 1 ]:\t\t%d / %f\nMax data rate [ 2 ]:\t\t%d / "
                       "%f\nKey frame interval:\t\t%d\nCompressor component:\t\t0x%08x\nCompressor settings:\t\t%s, "
                       "%d bytes\nDepth:\t\t\t\t%d\n",
                       reorder ? "yes" : "no", temporal ? "yes" : "no", durations ? "yes" : "no", quality, rate,
                       hard[0], double(seconds[0]), hard[2], double(seconds[1]), hard[4], double(seconds[2]),
                       keyInterval, unsigned(compressor), settings ? "present" : "none",
                       settings ? int(GetHandleSize(settings)) : 0, depth);
    DisposeHandle(settings);
    return 0;
}

// ---------------------------------------------------------------------------
// QTWriter

QTWriter::QTWriter() = default;

QTWriter::~QTWriter()
{
    SW_ERROR("QTWriter::~QTWriter()");
    if (mInitialized && !mEnded) {
        const OSErr rc = QT7EndWriting();
        if (rc != noErr)
            SW_TRACE(rc, "QTWriter::~QTWriter(): ERROR - QTWriter::EndWriting() failed! See 'mInt' for return code.");
    }
    ReleaseMemory();
    mMode = 0;
    if (mQuickTimeInitialized) {
        const int rc = QuickTime::Terminate();
        if (rc != 0)
            SW_TRACE(rc, "QTWriter::~QTWriter(): ERROR - QuickTime::ShutDown() failed! See 'mInt' for return code.");
    }
}

QTWriter::InputStream* QTWriter::FindInput(std::int32_t id)
{
    for (InputStream& i : mInputs)
        if (i.mId == id)
            return &i;
    return nullptr;
}

OSErr QTWriter::Init(const char* fileName, const char* options, const std::vector<std::uint8_t>& codecOptions)
{
    const int q = QuickTime::Initialize(0);
    if (q != 0) {
        SW_TRACE(q, "QTWriter::Init(): ERROR - QuickTime::Initialize() failed! See 'mInt' for return code.");
        return OSErr(q);
    }
    mQuickTimeInitialized = true;
    OSErr rc = GetEncodingParameters(options, codecOptions);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::Init(): ERROR - GetEncodingParameters() failed! See 'mInt' for return code.");
        return rc;
    }
    rc = InitGraphicsWorld(fileName);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::Init(): ERROR - InitGraphicsWorld() failed!  See 'mInt' for return code.");
        return rc;
    }
    mInitialized = true;
    return noErr;
}

OSErr QTWriter::GetEncodingParameters(const char* options, const std::vector<std::uint8_t>& codecOptions)
{
    const char* o = options ? options : "";
    std::uint32_t type = FourCC("avc1"), vendor = FourCC("appl");
    int quality = 1023, rate = 4000, keyInterval = 0, passes = 1;
    if (!OmekOption("qtvc_type", type, o)) {
        type = FourCC("avc1");
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): ERROR - OmekOption(\"qtvc_type\") failed! No video codec "
                    "setting avaliable. Using default.");
    }
    if (!OmekOption("qtvc_vendor", vendor, o)) {
        vendor = FourCC("appl");
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): ERROR - OmekOption(\"qtvc_vendor\") failed! No video codec "
                    "vendor setting avaliable. Using default.");
    }
    if (!OmekOption("qtvc_quality", quality, o)) {
        quality = 1023;
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): OmekOption(\"qtvc_quality\") failed! No image quality setting "
                    "avaliable for video codec. Using default.");
    }
    if (!OmekOption("qtvc_avgdatarate", rate, o)) {
        rate = 4000;
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): ERROR - OmekOption(\"qtvc_avgdatarate\") failed! No maximum "
                    "average data rate setting available . Using default.");
    }
    if (!OmekOption("qtvc_keyframeinterval", keyInterval, o)) {
        keyInterval = 0;
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): ERROR - OmekOption(\"qtvc_keyframeinterval\") failed! No key "
                    "frame interval setting available . Using default.");
    }
    if (!OmekOption("videopasses", passes, o)) {
        passes = 1;
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): ERROR - OmekOption(\"videopasses\") failed! No encoding mode "
                    "setting available . Using default.");
    }
    // The codec settings come as bytes beside the option text; an address in
    // the text is never read.
    mCodecOptions = codecOptions;
    if (mCodecOptions.empty())
        SW_TRACE(0, "QTWriter::GetEncodingParameters(): Option 'qtvc_options' not present. No codec options provided.");
    std::vector<std::uint8_t> config;
    ReadSavedSettings(o, &config);

    std::uint8_t info[72] = {};
    const OSErr rc = FindCodecInfo(type, vendor, info);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::GetEncodingParameters(): ERROR - QemQuickTime::Sdk::FindCodecInfo() failed! See 'mInt' "
                     "for return code. Returning failure.");
        return rc;
    }
    mAac = type == FourCC("avc1");
    OSErr result = noErr;
    for (InputStream& i : mInputs) {
        if (i.mKind == KindVideo) {
            std::memcpy(i.mCodecInfo, info, sizeof info);
            i.mQuality = quality;
            i.mCodecType = type;
            i.mVendor = vendor;
            i.mAverageDataRate = rate;
            i.mKeyFrameInterval = keyInterval;
            i.mVideoPasses = passes;
            i.mTemporalAllowed = i.mReorderingAllowed = true;
            i.mpOptionBytes = mCodecOptions.empty() ? nullptr : mCodecOptions.data();
            i.mOptionBytes = std::int32_t(mCodecOptions.size());
            if (!config.empty()) {
                Handle h = PackBufferIntoHandle(config.data(), std::int32_t(config.size()));
                ICMCompressionSessionOptionsRelease(i.mSessionOptions);
                i.mSessionOptions = nullptr;
                if (!h || QTAtomContainerToICMCompressionSessionOptionsRef(h, &i.mSessionOptions) != noErr) {
                    SW_TRACE(0, "QTWriter::GetEncodingParameters - Sdk::QTAtomContainerToICMCompressionSessionOptionsRef() "
                                "failed");
                    ICMCompressionSessionOptionsRelease(i.mSessionOptions);
                    i.mSessionOptions = nullptr;
                }
                DisposeHandle(h);
            }
        } else if (i.mKind != KindSound && i.mKind != KindTimeCode && i.mKind != KindCaption) {
            SW_TRACE(i.mKind, "QTWriter::GetEncodingParameters(): ERROR - Unknown media type encountered! See 'mInt' "
                              "for identifier.");
            result = paramErr;
        }
    }
    return result;
}

OSErr QTWriter::InitGraphicsWorld(const char* fileName)
{
    if (!fileName || !*fileName) {
        SW_TRACE(qtStringErr, "QTWriter::InitGraphicsWorld(): ERROR - CFStringCreateWithCString() failed! Returning "
                              "failure.");
        return qtStringErr;
    }
    std::string name(fileName);
    std::replace(name.begin(), name.end(), '/', '\\');
    OSErr rc = CreateMovieStorage(name.c_str(), FourCC("TVOD"), std::int32_t(0x90000000u), &mMovie);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::InitGraphicsWorld(): ERROR - CreateMovieStorage() failed! See 'mInt' for return code.");
        return rc;
    }
    for (InputStream& i : mInputs) {
        if (i.mKind == KindVideo) {
            rc = QT7CreateVideoTrack(i);
            if (rc != noErr)
                SW_TRACE(rc, "QTWriter::InitGraphicsWorld(): ERROR - QT7CreateVideoTrack() failed! See 'mInt' for "
                             "return code.");
        } else if (i.mKind == KindSound) {
            rc = QT7CreateSoundTrack(i);
            if (rc != noErr)
                SW_TRACE(rc, "QTWriter::InitGraphicsWorld(): ERROR - QT7CreateSoundTrack() failed! See 'mInt' for "
                             "return code.");
        } else if (i.mKind == KindTimeCode) {
            rc = CreateTimeCodeTrack(i);
            if (rc != noErr)
                SW_TRACE(rc, "QTWriter::InitGraphicsWorld(): ERROR - QTWriter::CreateTimeCodeTrack() failed! See 'mInt' "
                             "for return code.");
        } else if (i.mKind == KindCaption) {
            rc = QT7CreateClosedCaptionTrack(i);
            if (rc != noErr)
                SW_TRACE(rc, "QTWriter::InitGraphicsWorld - QT7CreateClosedCaptionTrack() failed");
        }
        if (rc != noErr)
            break;
    }
    mMode = 1;
    return rc;
}

OSErr QTWriter::QT7SetCompressionSessionOptions(InputStream& input)
{
    OSErr rc = ICMCompressionSessionOptionsCreate(&input.mSessionOptions);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7SetCompressionSessionOptions(): ERROR - ICMCompressionSessionOptionsCreate() "
                     "failed! See 'mInt' for return code.");
        return rc;
    }
    auto set = [&](const char* name, OSType id, const void* value, std::uint32_t size) {
        OSErr e = ICMCompressionSessionOptionsSetProperty(input.mSessionOptions, FourCC("icso"), id, size, value);
        if (e != noErr) {
            SW_TRACE(e, "QTWriter::QT7SetAndTestProperty(int): ERROR - ICMCompressionSessionOptionsSetProperty() "
                        "failed! See 'mInt' for return code.");
        } else {
            std::uint8_t back[8] = {255, 255, 255, 255, 255, 255, 255, 255};
            std::uint32_t used = 0;
            e = ICMCompressionSessionOptionsGetProperty(input.mSessionOptions, FourCC("icso"), id, size, back, &used);
            if (e != noErr)
                SW_TRACE(e, "QTWriter::QT7SetAndTestProperty(int): ERROR - ICMCompressionSessionOptionsGetProperty() "
                            "failed! See 'mInt' for return code.");
            else if (std::memcmp(back, value, size) != 0)
                e = paramErr;
        }
        if (e != noErr)
            GlobalOmekLog.Logf(OmekLogTrace, paramErr,
                               "QTWriter::QT7SetCompressionSessionOptions(): ERROR - "
                               "QTWriter::QT7SetAndTestProperty('%s') failed!",
                               name);
        return e == noErr;
    };
    const std::uint8_t yes = 1;
    const std::int32_t rate = input.mAverageDataRate * 1000, depth = input.mDepth;
    bool ok = set("b ok", FourCC("b ok"), &yes, 1) && set("p ok", FourCC("p ok"), &yes, 1) &&
              set("qual", FourCC("qual"), &input.mQuality, 4) && set("need", FourCC("need"), &yes, 1) &&
              set("aver", FourCC("aver"), &rate, 4) && set("kyfr", FourCC("kyfr"), &input.mKeyFrameInterval, 4) &&
              set("deep", FourCC("deep"), &depth, 4);
    if (ok) {
        input.mCompressor = FindNextComponent(FourCC("imco"), input.mCodecType, input.mVendor);
        if (input.mCompressor == 0)
            SW_TRACE(0, "QTWriter::QT7SetCompressionSessionOptions(): ERROR - FindNextComponent() failed! Type: "
                        "'avc1', vendor: 'appl'. Suing 'anyCodec' wildcard.");
        else
            ok = set("imco", FourCC("imco"), &input.mCompressor, 4);
    }
    if (ok && input.mpOptionBytes && input.mOptionBytes > 0) {
        SW_TRACE(0, "QTWriter::QT7SetCompressionSessionOptions(): Setting Opaque codec options buffer.");
        Handle h = PackBufferIntoHandle(input.mpOptionBytes, input.mOptionBytes);
        if (!h) {
            SW_TRACE(paramErr, "QTWriter::QT7SetCompressionSessionOptions(): ERROR - Sdk::PackBufferIntoHandle() "
                               "failed! Returning failure.");
            ok = false;
        } else {
            ok = ICMCompressionSessionOptionsSetProperty(input.mSessionOptions, FourCC("icso"), FourCC("cost"),
                                                         sizeof(Handle), &h) == noErr;
            DisposeHandle(h);
        }
    }
    SW_TRACE(0, "QTWriter::QT7SetCompressionSessionOptions(): Leaving.");
    return ok ? noErr : paramErr;
}

OSErr QTWriter::QT7CreateVideoTrack(InputStream& input)
{
    input.mTrack = NewMovieTrack(mMovie, input.mWidth, input.m_iVideoHeight, 0);
    if (!input.mTrack) {
        SW_TRACE(qtNoTrackErr, "QTWriter::QT7CreateVideoTrack(): ERROR - NewMovieTrack() failed! Returning failure.");
        return qtNoTrackErr;
    }
    input.mMedia = NewTrackMedia(input.mTrack, FourCC("vide"), TimeScale(input.mTimeScale));
    if (!input.mMedia) {
        SW_TRACE(qtNoMediaErr, "QTWriter::QT7CreateVideoTrack(): ERROR - NewTrackMedia() failed! Returning failure.");
        return qtNoMediaErr;
    }
    OSErr rc = BeginMediaEdits(input.mMedia);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7CreateVideoTrack(): ERROR - BeginMediaEdits() failed! See 'mInt' for return code.");
        return rc;
    }
    if (input.mSessionOptions) {
        // Options from saved settings: the codec is their compressor's.
        const int dumped = DumpICMCompressionSessionOptions(input.mSessionOptions);
        if (dumped != 0) {
            SW_TRACE(dumped, "QTWriter::QTCreateVideoTrack(): ERROR - QemQuickTime::Sdk::DumpICMCompressionSessionOptions() "
                             "failed! See 'mInt' for return code.");
            return paramErr;
        }
        std::int32_t compressor = 0;
        rc = ICMCompressionSessionOptionsGetProperty(input.mSessionOptions, FourCC("icso"), FourCC("imco"), 4,
                                                     &compressor, nullptr);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QTCreateVideoTrack(): ERROR - ICMCompressionSessionOptionsGetProperty() failed! "
                         "See 'mInt' for return code.");
            return rc;
        }
        OSType subType = 0;
        rc = GetComponentInfo(compressor, &subType);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QTCreateVideoTrack(): ERROR - GetComponentInfo() failed! See 'mInt' for return "
                         "code.");
            return rc;
        }
        input.mCompressor = compressor;
        input.mCodecType = subType;
    } else {
        SW_ERROR("QTWriter::QT7CreateVideoTrack(): Creating custom options for compression session.");
        rc = QT7SetCompressionSessionOptions(input);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QTCreateVideoTrack(): ERROR - QT7SetCompressionSessionOptions() failed! See 'mInt' "
                         "for return code.");
            return rc;
        }
    }
    if (ICMCompressionSessionOptionsSetProperty(input.mSessionOptions, FourCC("icso"), FourCC("fiel"), 2,
                                                input.mFiel) != noErr)
        SW_TRACE(0, "QTWriter::QT7CreateVideoTrack - ICMCompressionSessionOptionsSetProperty( 'fiel' ) failed");
    if (ReadBe32(input.mPasp) != 0 &&
        ICMCompressionSessionOptionsSetProperty(input.mSessionOptions, FourCC("icso"), FourCC("pasp"), 8,
                                                input.mPasp) != noErr)
        SW_TRACE(0, "QTWriter::QT7CreateVideoTrack - ICMCompressionSessionOptionsSetProperty( 'pasp' ) failed");
    if (ICMCompressionSessionOptionsSetProperty(input.mSessionOptions, FourCC("icso"), FourCC("clap"), 32,
                                                input.mClap) != noErr)
        SW_TRACE(0, "QTWriter::QT7CreateVideoTrack - ICMCompressionSessionOptionsSetProperty( 'clap' ) failed");
    const std::uint32_t pixelFormat = OmekPixelTypeToMediaSubType(input.mSourcePixelType, input.mWidth,
                                                                  input.m_iVideoHeight, 0, input.mFiel[0] == 1 ? 1 : 2);
    if (pixelFormat == 0) {
        SW_TRACE(0, "QTWriter::QT7CreateVideoTrack - QemQuickTime::OmekPixelTypeToMediaSubType() failed");
        return paramErr;
    }
    rc = ICMCompressionSessionCreate(input.mWidth, input.m_iVideoHeight, input.mCodecType,
                                     TimeScale(input.mTimeScale), input.mSessionOptions, pixelFormat,
                                     &QTWriter::QT7VideoSessionCallback, this, &input.mSession);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QTCreateVideoTrack(): ERROR - ICMCompressionSessionCreate() failed! See 'mInt' for "
                     "return code.");
        return rc;
    }
    input.mPool = ICMCompressionSessionGetPixelBufferPool(input.mSession);
    if (!input.mPool) {
        SW_TRACE(paramErr, "QTWriter::QT7CreateVideoTrack(): ERROR - ICMCompressionSessionGetPixelBufferPool() failed! "
                           "Returning failure.");
        return paramErr;
    }
    input.mSessionActive = true;
    return noErr;
}

OSErr QTWriter::QT7CreateSoundTrack(InputStream& input)
{
    if (input.mSca.mInstance) {
        SW_TRACE(paramErr, "QTWriter::QT7CreateSoundTrack - rInput.mSca.mInstance");
        return paramErr;
    }
    OSErr rc = OpenADefaultComponent(FourCC("scdi"), FourCC("audi"), &input.mSca.mInstance);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7CreateSoundTrack - OpenADefaulComponent() failed");
        return rc;
    }
    AudioStreamBasicDescription& in = input.mSca.mInput;
    in = AudioStreamBasicDescription();
    in.mSampleRate = input.mSampleRate;
    in.mFormatID = FourCC("lpcm");
    in.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    in.mBytesPerPacket = in.mBytesPerFrame = std::uint32_t(input.mChannels * input.mBits / 8);
    in.mFramesPerPacket = 1;
    in.mChannelsPerFrame = std::uint32_t(input.mChannels);
    in.mBitsPerChannel = std::uint32_t(input.mBits);
    rc = QTSetComponentProperty(input.mSca.mInstance, FourCC("scda"), FourCC("isbd"), sizeof in, &in);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7CreateSoundTrack - QTSetComponentProperty('isbd') failed");
    } else {
        AudioStreamBasicDescription& out = input.mSca.mOutput;
        out = in;
        if (mAac) {
            out = AudioStreamBasicDescription();
            out.mSampleRate = input.mSampleRate;
            out.mFormatID = FourCC("aac ");
            out.mFramesPerPacket = 1024;
            out.mChannelsPerFrame = std::uint32_t(input.mChannels);
        }
        rc = QTSetComponentProperty(input.mSca.mInstance, FourCC("scda"), FourCC("osbd"), sizeof out, &out);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QT7CreateSoundTrack - QTSetComponentProperty('osbd') failed");
        } else {
            std::uint8_t layout[32] = {};
            std::memcpy(layout, &input.mChannelLayoutTag, 4);
            if (input.mChannelLayoutTag == 0)
                std::memcpy(layout + 12, &input.mChannelLabel, 4);
            const bool skip = ((input.mChannelLayoutTag & 0x930000u) != 0 && mAac) ||
                              (input.mChannelLayoutTag == 0 && input.mChannelLabel == 42);
            if (!skip) {
                if (QTSetComponentProperty(input.mSca.mInstance, FourCC("scda"), FourCC("icly"), 32, layout) != noErr)
                    SW_TRACE(0, "QTWriter::QT7CreateSoundTrack - QTSetComponentProperty('icly') failed");
                if (QTSetComponentProperty(input.mSca.mInstance, FourCC("scda"), FourCC("clay"), 32, layout) != noErr)
                    SW_TRACE(0, "QTWriter::QT7CreateSoundTrack - QTSetComponentProperty('clay') failed");
            }
            Handle description = nullptr;
            if (QTGetComponentProperty(input.mSca.mInstance, FourCC("scda"), FourCC("osdh"), sizeof description,
                                       &description, nullptr) != noErr ||
                !description) {
                SW_TRACE(0, "QTWriter::QT7CreateSoundTrack - QTGetComponentProperty('osdh') failed");
            } else {
                PutBe32(description->data() + 20, mAac ? FourCC("appl") : input.mVendor);
                input.mSca.mDescription = description;
            }
        }
    }
    std::uint8_t packetDescriptions = 0;
    rc = QTGetComponentProperty(input.mSca.mInstance, FourCC("scda"), FourCC("fexf"), 1, &packetDescriptions, nullptr);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7CreateSoundTrack - QTGetComponentProperty('fexf') failed");
        return rc;
    }
    input.mSca.mPacketDescriptions = packetDescriptions != 0;
    input.mTrack = NewMovieTrack(mMovie, 0, 0, 256);
    if (!input.mTrack) {
        SW_TRACE(qtNoTrackErr, "QTWriter::QT7CreateSoundTrack - NewMovieTrack() failed");
        return qtNoTrackErr;
    }
    if (input.mTrackName[0] && SetTrackName(input.mTrack, input.mTrackName) != noErr)
        SW_TRACE(0, "QTWriter::QT7CreateSoundTrack - SetUserDataItem() failed");
    input.mMedia = NewTrackMedia(input.mTrack, FourCC("soun"), TimeScale(input.mSampleRate));
    if (!input.mMedia) {
        SW_TRACE(qtNoMediaErr, "QTWriter::QT7CreateSoundTrack - NewTrackMedia() failed");
        return qtNoMediaErr;
    }
    rc = BeginMediaEdits(input.mMedia);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7CreateSoundTrack - BeginMediaEdits() failed");
        return rc;
    }
    input.mSca.mBufferIndex = mSoundTrackCount++;
    return noErr;
}

OSErr QTWriter::CreateTimeCodeTrack(InputStream& input)
{
    InputStream* video = nullptr;
    for (InputStream& i : mInputs)
        if (i.mKind == KindVideo && i.mTimeCodeLink == input.mId)
            video = &i;
    if (!video) {
        SW_TRACE(qtNoTrackErr, "QTWriter::CreateTimeCodeTrack(): ERROR - No video input stream found! Returning "
                               "failure.");
        return qtNoTrackErr;
    }
    input.mTimeCodeDescription = NewHandleClear(38);
    if (!input.mTimeCodeDescription) {
        SW_TRACE(qtAllocErr, "QTWriter::CreateTimeCodeTrack(): ERROR - Failed to allocate TimeCodeDescriptionHandle! "
                             "Returning failure.");
        return qtAllocErr;
    }
    std::uint8_t* d = input.mTimeCodeDescription->data();
    PutBe32(d, 38);
    PutBe32(d + 4, FourCC("tmcd"));
    d[15] = 1;
    PutBe32(d + 20, input.mTimeCodeFlags);
    PutBe32(d + 24, std::uint32_t(input.mTcTimeScale));
    PutBe32(d + 28, std::uint32_t(input.mTcFrameDuration));
    d[32] = input.mTcFrames;
    input.mTrack = NewMovieTrack(mMovie, 0, 0, 0);
    if (!input.mTrack) {
        SW_TRACE(qtNoTrackErr, "QTWriter::CreateTimeCodeTrack(): ERROR - NewMovieTrack() failed! Returning failure.");
        return qtNoTrackErr;
    }
    input.mMedia = NewTrackMedia(input.mTrack, FourCC("tmcd"), TimeScale(video->mTimeScale));
    if (!input.mMedia) {
        SW_TRACE(qtNoMediaErr, "QTWriter::CreateTimeCodeTrack(): ERROR - NewTrackMedia() failed! Returning failure.");
        return qtNoMediaErr;
    }
    const OSErr rc = BeginMediaEdits(input.mMedia);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::CreateTimeCodeTrack(): ERROR - BeginMediaEdits() failed! See 'mInt' for return code.");
        return rc;
    }
    if (input.mReelName[0] && TCSetSourceName(input.mMedia, input.mReelName) != noErr)
        SW_TRACE(0, "QTWriter::CreateTimeCodeTrack - AddUserDataText() failed");
    return noErr;
}

OSErr QTWriter::QT7CreateClosedCaptionTrack(InputStream& input)
{
    InputStream* video = FindInput(input.mAssociatedVideoId);
    if (!video || video->mKind != KindVideo) {
        SW_ERROR("QTWriter::QT7CreateClosedCaptionTrack - video_it == mInputs.end()");
        return qtNoTrackErr;
    }
    input.mClosedCaptionDescription = NewHandleClear(16);
    if (!input.mClosedCaptionDescription) {
        SW_ERROR("QTWriter::QT7CreateClosedCaptionTrack - !rInput.mClosedCaptionDescription || "
                 "!*rInput.mClosedCaptionDescription");
        return qtAllocErr;
    }
    std::uint8_t* d = input.mClosedCaptionDescription->data();
    PutBe32(d, 16);
    PutBe32(d + 4, FourCC("c608"));
    d[15] = 1;
    input.mTrack = NewMovieTrack(mMovie, video->mWidth, video->m_iVideoHeight, 0);
    if (!input.mTrack) {
        SW_TRACE(qtNoTrackErr, "QTWriter::QT7CreateClosedCaptionTrack - NewMovieTrack() failed");
        return qtNoTrackErr;
    }
    input.mMedia = NewTrackMedia(input.mTrack, FourCC("clcp"), TimeScale(video->mTimeScale));
    if (!input.mMedia) {
        SW_TRACE(qtNoMediaErr, "QTWriter::QT7CreateClosedCaptionTrack - NewTrackMedia() failed");
        return qtNoMediaErr;
    }
    const OSErr rc = BeginMediaEdits(input.mMedia);
    if (rc != noErr)
        SW_TRACE(rc, "QTWriter::QT7CreateClosedCaptionTrack - BeginMediaEdits() failed");
    return rc;
}

OSErr QTWriter::QT7EndWriting()
{
    SW_ERROR("QTWriter::QT7EndWriting()");
    const OSErr rc = QT7FlushMedia();
    if (rc != noErr)
        SW_TRACE(rc, "QTWriter::QT7EndWriting(): Error - QTWriter::QT7FlushMedia() failed! See 'mInt' for return code.");
    ReleaseMemory();
    mEnded = true;
    return rc;
}

OSErr QTWriter::QT7FlushMedia()
{
    SW_ERROR("QTWriter::QT7FlushMedia()");
    OSErr result = noErr;
    int index = 0;
    for (InputStream& i : mInputs) {
        const int number = index++;
        if (mMode != 1 || !i.mTrack || !i.mMedia) {
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               "QTWriter::QT7FlushMedia(): ERROR - Bad state encountered for track #%d. Selector: %d, "
                               "track pointer: %p, media pointer: %p.",
                               number, mMode, static_cast<void*>(i.mTrack), static_cast<void*>(i.mMedia));
            continue;
        }
        TimeValue64 duration = i.mMedia->nextTime;
        if (i.mKind == KindSound && i.mSca.mInstance) {
            const AudioStreamBasicDescription& out = i.mSca.mOutput;
            if (out.mFramesPerPacket > 1 && i.mFramesWritten > 0) {
                // Silence completes the last packet; then the converter hands
                // out the packets it still holds.
                const TimeValue64 media = i.mMedia->nextTime;
                SW_TRACE(media, "QTWriter::QT7FlushMedia - media duration");
                const std::int64_t partial = i.mFramesWritten % out.mFramesPerPacket;
                const std::int64_t packets = partial ? 1 : 0;
                SW_TRACE(packets, "QTWriter::QT7FlushMedia - patch_packets");
                const std::int64_t frames = packets * out.mFramesPerPacket;
                const std::int64_t bytes = frames * i.mSca.mInput.mBytesPerFrame;
                QemCore::Blob silence;
                const std::int64_t padding = partial ? out.mFramesPerPacket - partial : 0;
                (void)frames;
                if (padding == 0) {
                    // whole packets already
                } else if (bytes > 0x7FFFF000 || !silence.Request(int(bytes))) {
                    SW_TRACE(bytes, "QTWriter::QT7FlushMedia - QemCore::Blob::Request() failed");
                } else {
                    const std::int64_t padBytes = padding * i.mSca.mInput.mBytesPerFrame;
                    std::memset(silence.data, 0, std::size_t(padBytes));
                    SW_TRACE(padding, "QTWriter::QT7FlushMedia - audio track padding");
                    const OSErr e = QT7AppendAudio(reinterpret_cast<std::uint8_t*>(silence.data),
                                                   std::int32_t(padBytes), std::int32_t(padding), i);
                    if (e != noErr)
                        SW_TRACE(e, "QTWriter::QT7FlushMedia - QT7AppendAudio() failed");
                }
                const OSErr drained = QT7AppendAudioEnd(i);
                if (drained != noErr)
                    SW_TRACE(drained, "QTWriter::QT7FlushMedia - QT7AppendAudio() failed");
            }
            if (SCAudioReset(i.mSca.mInstance) != noErr)
                SW_TRACE(0, "QTWriter::QT7FlushMedia - SCAudioReset() failed");
            duration = out.mFramesPerPacket > 1 ? std::min<TimeValue64>(i.mFramesWritten, i.mMedia->nextTime)
                                                : i.mFramesWritten;
            SW_TRACE(duration, "QTWriter::QT7FlushMedia - patched media duration");
        } else if (i.mKind == KindVideo && i.mSessionActive) {
            SW_TRACE(i.mId, "QTWriter::QT7FlushMedia(): Completing frames for track. See 'mInt' for track id.");
            if (i.mEncodeError != noErr) {
                if (i.mEncodeError == qtAllocErr || i.mEncodeError == -6662)
                    SW_TRACE(i.mEncodeError, "QTWriter::QT7FlushMedia(): Completion omitted. Encoding failed due to "
                                             "memory fragmentation.");
                else
                    SW_TRACE(i.mEncodeError, "QTWriter::QT7FlushMedia(): Completion omitted. See 'mInt' for reason.");
            } else {
                SW_TRACE(i.mId, "QTWriter::QT7FlushMedia(). Completing frames. See 'mInt' for track id.");
                const OSErr e = ICMCompressionSessionCompleteFrames(i.mSession);
                if (e != noErr) {
                    SW_TRACE(e, "QTWriter::QT7FlushMedia(): ERROR - ICMCompressionSessionCompleteFrames() failed! See "
                                "'mInt' for return code.");
                    result = e;
                }
            }
            duration = i.mMedia->nextTime;
            SW_TRACE(i.mSampleDuration ? duration / i.mSampleDuration : duration,
                     "QTWriter::QT7FlushMedia(): Dumping media duration.");
            ICMCompressionSessionRelease(i.mSession);
            i.mSession = nullptr;
            i.mPool = nullptr;
            ICMCompressionSessionOptionsRelease(i.mSessionOptions);
            i.mSessionOptions = nullptr;
            i.mSessionActive = false;
        }
        OSErr e = EndMediaEdits(i.mMedia);
        if (e != noErr)
            SW_TRACE(e, "QTWriter::QT7FlushMedia(): ERROR - EndMediaEdits() failed! See 'mInt' for return code.");
        if (duration > 0) {
            e = InsertMediaIntoTrack(i.mTrack, 0, 0, duration, 0x10000);
            if (e != noErr)
                SW_TRACE(e, "QTWriter::QT7FlushMedia(): ERROR - InsertMediaIntoTrack() failed! See 'mInt' for return "
                            "code.");
        } else {
            e = DisposeMovieTrack(i.mTrack);
            if (e != noErr)
                SW_TRACE(e, "QTWriter::QT7FlushMedia - DisposeMovieTrack() failed");
        }
        if (e != noErr)
            result = e;
    }
    if (mMovie) {
        const OSErr e = AddMovieResource(mMovie);
        if (e != noErr) {
            SW_TRACE(e, "QTWriter::QT7FlushMedia(): ERROR - AddMovieResource() failed! See 'mInt' for return code.");
            result = e;
        }
    }
    return result;
}

void QTWriter::ReleaseMemory()
{
    SW_ERROR("QTWriter::ReleaseMemory()");
    mMode = 0;
    for (InputStream& i : mInputs) {
        DisposeHandle(i.mTimeCodeDescription);
        i.mTimeCodeDescription = nullptr;
        DisposeHandle(i.mClosedCaptionDescription);
        i.mClosedCaptionDescription = nullptr;
        if (i.mSession) {
            ICMCompressionSessionRelease(i.mSession);
            i.mSession = nullptr;
        }
        ICMCompressionSessionOptionsRelease(i.mSessionOptions);
        i.mSessionOptions = nullptr;
        if (i.mSca.mInstance) {
            CloseComponent(i.mSca.mInstance);
            i.mSca.mInstance = nullptr;
        }
        DisposeHandle(i.mSca.mDescription);
        i.mSca.mDescription = nullptr;
        i.mSca.mpSourceDataBuffer.clear();
        i.mSca.mpAspd.clear();
        i.mTrack = nullptr;
        i.mMedia = nullptr;
    }
    if (mMovie) {
        DisposeMovie(mMovie);
        mMovie = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Samples

OSErr QTWriter::AppendNewFrame(const void* buffer, std::int32_t bytes, InputStream& input)
{
    if (!mInitialized) {
        SW_TRACE(qtNotInitializedErr, "QTWriter::AppendNewFrame(): ERROR - AppendNewFrame() called for uninitialized "
                                      "object! Call QTWriter::Init() before passing samples. Returning failure.");
        return qtNotInitializedErr;
    }
    if (mMode != 1)
        return qtNoMediaErr;  // the storage is gone
    return QT7AppendFrameUsual(buffer, bytes, input);
}

OSErr QTWriter::QT7AppendFrameUsual(const void* buffer, std::int32_t bytes, InputStream& input)
{
    if (input.mKind == KindSound) {
        const std::uint32_t perFrame = input.mSca.mInput.mBytesPerFrame;
        const std::int32_t frames = perFrame ? bytes / std::int32_t(perFrame) : 0;
        const OSErr rc = QT7AppendAudio(static_cast<const std::uint8_t*>(buffer), bytes, frames, input);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QT7AppendFrameUsual - QT7AppendAudio() failed");
            return rc;
        }
        input.mFramesWritten += frames;
        return noErr;
    }
    if (input.mKind != KindVideo)
        return noErr;
    if (!input.mPool)
        return qtNoMediaErr;
    CVPixelBufferRef pixels = nullptr;
    OSErr rc = CVPixelBufferPoolCreatePixelBuffer(input.mPool, &pixels);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7AppendFrameUsual(): ERROR - CVPixelBufferPoolCreatePixelBuffer() failed! See 'mInt' "
                     "for return code. Returning failure.");
        return rc;
    }
    rc = CVPixelBufferLockBaseAddress(pixels);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7AppendFrameUsual(): ERROR - CVPixelBufferLockBaseAddress() failed! See 'mInt' for "
                     "return code. Returning failure.");
    } else {
        rc = PrepareSourceData(static_cast<const std::uint8_t*>(buffer), bytes, input, pixels->baseAddress,
                               pixels->dataSize, pixels->bytesPerRow);
        CVPixelBufferUnlockBaseAddress(pixels);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QT7AppendFrameUsual(): ERROR - PrepareSourceData() failed! See 'mInt' for return "
                         "code. Returning failure.");
        } else {
            rc = ICMCompressionSessionEncodeFrame(input.mSession, pixels, TimeValue64(input.mSampleDuration) *
                                                                              input.mFrameCount,
                                                  input.mSampleDuration, 3);
            if (rc != noErr) {
                SW_TRACE(rc, "QTWriter::QT7AppendFrameUsual(): ERROR - ICMCompressionSessionEncodeFrame() failed! See "
                             "'mInt for return code. Returning failure.");
                input.mEncodeError = rc;
            } else {
                ++input.mFrameCount;
            }
        }
    }
    CVPixelBufferRelease(pixels);
    return rc;
}

OSErr QTWriter::PrepareSourceData(const std::uint8_t* source, std::int32_t size, InputStream& input, std::uint8_t* out,
                                  std::int32_t outSize, std::int32_t outRowBytes)
{
    OSErr rc = noErr;
    if (!source || !out) {
        SW_TRACE(paramErr, "QTWriter::PrepareSourceData(): ERROR - Bad pointer encountered! Returning failure.");
        rc = paramErr;
    }
    if (outSize < size) {
        SW_TRACE(size, "QTWriter::PrepareSourceData(): ERROR - Incoming source data buffer too big! See 'mInt' for "
                       "size. Returning failure");
        rc = paramErr;
    }
    if (outRowBytes <= 0) {
        SW_TRACE(outRowBytes, "QTWriter::PrepareSourceData(): ERROR - Invalid line pitch requested for output buffer! "
                              "See 'mInt' for value. Returning failure");
        return paramErr;
    }
    if (rc != noErr)
        return rc;
    const std::int32_t pitch = OmekIo::GetLinePitch(input.mSourcePixelType, input.mWidth);
    const std::int32_t height = input.m_iVideoHeight;
    if (pitch == outRowBytes || input.mCodecType == FourCC("SVQ3")) {
        std::memcpy(out, source, std::size_t(size));
    } else {
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           "QTWriter::PrepareSourceData(): Adjusting for mismatching line pitch in incoming buffer and "
                           "session source buffer. Current|Expected|Delta: %d|%d|%d bytes.",
                           pitch, outRowBytes, pitch - outRowBytes);
        // Rows are copied only when both buffers hold them all and a source
        // row fits a destination row.
        if (pitch <= 0 || std::int64_t(size) < std::int64_t(pitch) * height ||
            std::int64_t(outSize) < std::int64_t(outRowBytes) * height || outRowBytes < pitch) {
            SW_ERROR("QTWriter::PrepareSourceData(): ERROR - (size < current_pitch * rInput.m_iVideoHeight) || "
                     "(outSize < actual_pitch * rInput.m_iVideoHeight)!");
            return qtAllocErr;
        }
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(out + std::int64_t(y) * outRowBytes, source + std::int64_t(y) * pitch, std::size_t(pitch));
    }
    SW_TRACE(0, "QTWriter::PrepareSourceData(): done");
    return noErr;
}

OSErr QTWriter::QT7VideoSessionCallback(void* reference, ICMCompressionSessionRef session, OSErr error,
                                        ICMEncodedFrameRef frame)
{
    if (error != noErr) {
        SW_TRACE(error, "QTWriter::QT7VideoSessionCallback(): ERROR - An error occured before callback call! See 'mInt' "
                        "for error code.");
        return error;
    }
    auto* self = static_cast<QTWriter*>(reference);
    InputStream* input = nullptr;
    for (InputStream& i : self->mInputs)
        if (i.mKind == KindVideo && i.mSession == session)
            input = &i;
    if (!input) {
        SW_TRACE(paramErr, "QTWriter::QT7VideoSessionCallback(): ERROR - No compression session to match passed frame "
                           "found. Returning failure.");
        return paramErr;
    }
    if (!input->mMedia->described) {
        Handle description = nullptr;
        OSErr rc = ICMCompressionSessionGetImageDescription(session, &description);
        if (rc != noErr || !description) {
            SW_TRACE(rc, "QTWriter::PatchImageDescription - ICMCompressionSessionGetImageDescription() failed");
            SW_TRACE(rc, "QTWriter::QT7VideoSessionCallback - PatchImageDescription() failed");
        } else {
            rc = QTSetMediaSampleDescription(input->mMedia, description);
            if (rc != noErr)
                SW_TRACE(rc, "QTWriter::QT7VideoSessionCallback - PatchImageDescription() failed");
        }
        DisposeHandle(description);
    }
    TimeValue64 time = 0;
    const OSErr rc = AddMediaSampleFromEncodedFrame(input->mMedia, frame, &time);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7VideoSessionCallback(): Error - AddMediaSampleFromEncodedFrame() failed! See 'mInt' "
                     "for return code.");
        return rc;
    }
    SW_TRACE(time, "QTWriter::QT7VideoSessionCallback(): Frame added to media.");
    return noErr;
}

OSErr QTWriter::QT7ScaInputDataProc(ComponentInstance, std::uint32_t* packets, AudioBufferList* data,
                                    AudioStreamPacketDescription**, void* reference)
{
    auto* input = static_cast<InputStream*>(reference);
    if (!input) {
        SW_TRACE(paramErr, "QT7ScaInputDataProc - !pRefCon");
        return paramErr;
    }
    if (!packets || *packets <= 0) {
        SW_TRACE(paramErr, "QT7ScaInputDataProc - !pSamples || *pPullPackets <= 0");
        return paramErr;
    }
    if (!data || data->mNumberBuffers <= 0) {
        SW_TRACE(paramErr, "QT7ScaInputDataProc - !pAbl || pAbl->mNumberBuffers <= 0");
        return paramErr;
    }
    auto& sca = input->mSca;
    if (sca.mPendingFrames <= 0 || !sca.mpPending) {
        *packets = 0;
        data->mBuffers[0].mDataByteSize = 0;
        return paramErr;  // nothing left
    }
    // The pending source is handed over as it is; the converter copies it.
    data->mBuffers[0].mData = const_cast<std::uint8_t*>(sca.mpPending);
    data->mBuffers[0].mDataByteSize = std::uint32_t(sca.mPendingBytes);
    *packets = std::uint32_t(sca.mPendingFrames);
    sca.mpPending = nullptr;
    sca.mPendingBytes = sca.mPendingFrames = 0;
    return noErr;
}

OSErr QTWriter::QT7AppendAudio(const std::uint8_t* data, std::int32_t bytes, std::int32_t frames, InputStream& input)
{
    if (!data || bytes <= 0 || frames <= 0) {
        SW_TRACE(paramErr, "QTWriter::QT7AppendAudio - invalid parameter(s)");
        return paramErr;
    }
    auto& sca = input.mSca;
    if (!sca.mInstance || sca.mBufferIndex < 0 || sca.mBufferIndex >= MaxSoundInputs)
        return paramErr;
    std::uint32_t largest = sca.mOutput.mBytesPerPacket;
    if (largest == 0) {
        const OSErr e = QTGetComponentProperty(sca.mInstance, FourCC("scda"), FourCC("xops"), 4, &largest, nullptr);
        if (e != noErr) {
            SW_TRACE(e, "QTWriter::QT7AppendAudio - QTGetComponentProperty('xops') failed");
            return e;
        }
    }
    SW_TRACE(largest, "QTWriter::QT7AppendAudio - max_bytes_per_packet");
    const std::uint32_t perPacket = std::max<std::uint32_t>(sca.mOutput.mFramesPerPacket, 1);
    // One packet more than the frames fill: the encoder may hand out one it held.
    const std::int64_t packets = (std::int64_t(frames) + perPacket - 1) / perPacket + (perPacket > 1 ? 1 : 0);
    const std::int64_t size = packets * largest;
    if (size <= 0) {
        SW_TRACE(size, "QTWriter::QT7AppendAudio - buffer_size <= 0");
        return paramErr;
    }
    QemCore::Blob& buffer = mSoundBuffers[sca.mBufferIndex];
    if (size > 0x7FFFF000 || !buffer.Request(int(size))) {
        SW_TRACE(size, "QTWriter::QT7AppendAudio - QemCore::Blob::Request() failed");
        return qtAllocErr;
    }
    if (sca.mPacketDescriptions && std::int64_t(sca.mpAspd.size()) < packets)
        sca.mpAspd.resize(std::size_t(packets));
    SW_TRACE(packets, "QTWriter::QT7AppendAudio - packets [in]");
    sca.mpPending = data;
    sca.mPendingBytes = bytes;
    sca.mPendingFrames = frames;
    std::uint32_t made = std::uint32_t(packets);
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = std::uint32_t(input.mChannels);
    list.mBuffers[0].mDataByteSize = std::uint32_t(size);
    list.mBuffers[0].mData = buffer.data;
    OSErr rc = SCAudioFillBuffer(sca.mInstance, &QTWriter::QT7ScaInputDataProc, &input, &made, &list,
                                 sca.mPacketDescriptions ? sca.mpAspd.data() : nullptr);
    if (rc != noErr) {
        SW_TRACE(rc, "QTWriter::QT7AppendAudio - SCAudioFillBuffer() failed");
        if (sca.mPendingFrames == 0) {
            SW_TRACE(0, "QTWriter::QT7AppendAudio - EOD");
            rc = noErr;
        }
    }
    sca.mpPending = nullptr;
    sca.mPendingBytes = sca.mPendingFrames = 0;
    if (rc != noErr)
        return rc;
    if (made == 0 && list.mBuffers[0].mDataByteSize == 0) {
        SW_TRACE(0, "QTWriter::QT7AppendAudio - EOS");
        return noErr;
    }
    SW_TRACE(made, "QTWriter::QT7AppendAudio - packets [out]");
    const auto* out = reinterpret_cast<const std::uint8_t*>(buffer.data);
    if (!sca.mPacketDescriptions) {
        rc = AddMediaSample2(input.mMedia, out, std::int32_t(list.mBuffers[0].mDataByteSize), 1, 0, sca.mDescription,
                             std::int32_t(made * perPacket), 0, nullptr);
        if (rc != noErr) {
            SW_TRACE(rc, "QTWriter::QT7AppendAudio - AddMediaSample2() [bulk] failed");
            return rc;
        }
        input.mSampleCount += made * perPacket;
        SW_TRACE(input.mSampleCount, "QTWriter::QT7AppendAudio - media sample added [CBR]");
        return noErr;
    }
    // A packet that cannot be added fails the append (the others are still
    // added), so lost sound is never reported as written.
    for (std::uint32_t k = 0; k < made; ++k) {
        const AudioStreamPacketDescription& p = sca.mpAspd[k];
        if (p.mStartOffset < 0 || p.mStartOffset + p.mDataByteSize > list.mBuffers[0].mDataByteSize) {
            rc = paramErr;
            continue;
        }
        const std::uint32_t count = p.mVariableFramesInPacket ? p.mVariableFramesInPacket : perPacket;
        const OSErr added = AddMediaSample2(input.mMedia, out + p.mStartOffset, std::int32_t(p.mDataByteSize), 1, 0,
                                            sca.mDescription, std::int32_t(count), 0, nullptr);
        if (added != noErr) {
            SW_TRACE(added, "QTWriter::QT7AppendAudio - AddMediaSample2() [by packet] failed");
            rc = added;
            continue;
        }
        input.mSampleCount += count;
        SW_TRACE(input.mSampleCount, "QTWriter::QT7AppendAudio - media sample added");
    }
    return rc;
}

OSErr QTWriter::QT7AppendAudioEnd(InputStream& input)
{
    auto& sca = input.mSca;
    if (!sca.mInstance || sca.mBufferIndex < 0 || sca.mBufferIndex >= MaxSoundInputs || !sca.mPacketDescriptions)
        return noErr;
    std::uint32_t largest = 0;
    OSErr rc = QTGetComponentProperty(sca.mInstance, FourCC("scda"), FourCC("xops"), 4, &largest, nullptr);
    if (rc != noErr)
        return rc;
    // The encoder holds at most a few packets: room for 16.
    const std::uint32_t count = 16;
    QemCore::Blob& buffer = mSoundBuffers[sca.mBufferIndex];
    if (!buffer.Request(int(count * largest)))
        return qtAllocErr;
    if (sca.mpAspd.size() < count)
        sca.mpAspd.resize(count);
    std::uint32_t made = count;
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = std::uint32_t(input.mChannels);
    list.mBuffers[0].mDataByteSize = count * largest;
    list.mBuffers[0].mData = buffer.data;
    auto end = [](ComponentInstance, std::uint32_t* packets, AudioBufferList*, AudioStreamPacketDescription**,
                  void*) -> OSErr {
        *packets = 0;  // the end of the sound
        return noErr;
    };
    rc = SCAudioFillBuffer(sca.mInstance, end, &input, &made, &list, sca.mpAspd.data());
    if (rc != noErr && made == 0)
        return noErr;  // nothing was held
    const auto* out = reinterpret_cast<const std::uint8_t*>(buffer.data);
    const std::uint32_t perPacket = std::max<std::uint32_t>(sca.mOutput.mFramesPerPacket, 1);
    rc = noErr;
    for (std::uint32_t k = 0; k < made; ++k) {
        const AudioStreamPacketDescription& p = sca.mpAspd[k];
        const OSErr e = AddMediaSample2(input.mMedia, out + p.mStartOffset, std::int32_t(p.mDataByteSize), 1, 0,
                                        sca.mDescription, std::int32_t(perPacket), 0, nullptr);
        if (e != noErr) {
            SW_TRACE(e, "QTWriter::QT7AppendAudio - AddMediaSample2() [by packet] failed");
            rc = e;
        }
    }
    return rc;
}

OSErr QTWriter::QT3WriteTimeCodeSample(InputStream& video, std::int32_t)
{
    InputStream* tc = FindInput(video.mTimeCodeLink);
    if (!tc || tc->mKind != KindTimeCode || !tc->mMedia) {
        SW_TRACE(paramErr, "QTWriter::QT3WriteTimeCodeSample(): ERROR - No time code input stream to match current "
                           "video input stream. Returning failure.");
        return paramErr;
    }
    if (tc->mTcFrames == 0) {
        SW_TRACE(paramErr, "QTWriter::QT3WriteTimeCode(): ERROR - TCTimeCodeToFrameNumber() failed! See 'mInt' for "
                           "return code.");
        return paramErr;
    }
    const std::int64_t frame = TimeCodeToFrameNumber(tc->mTimeCodeFlags, tc->mTcFrames, video.mTimeCode.hours,
                                                     video.mTimeCode.minutes, video.mTimeCode.seconds,
                                                     video.mTimeCode.frames);
    std::uint8_t sample[4];
    PutBe32(sample, std::uint32_t(frame));
    const OSErr rc = AddMediaSample2(tc->mMedia, sample, 4, video.mSampleDuration, 0, tc->mTimeCodeDescription, 1, 0,
                                     nullptr);
    if (rc != noErr)
        SW_TRACE(rc, "QTWriter::QT3WriteTimeCodeSample(): ERROR - AddMediaSample(TimeCode) failed! See 'mInt' for "
                     "return code.");
    return rc;
}

OSErr QTWriter::QT7AddClosedCaptionMediaSample(const void* data, std::int32_t bytes, std::int32_t samples,
                                               InputStream& input)
{
    if (!data || bytes <= 0 || samples <= 0) {
        SW_ERROR("QTWriter::QT7AddClosedCaptionMediaSample - invalid parameter(s)");
        return paramErr;
    }
    InputStream* video = FindInput(input.mAssociatedVideoId);
    if (!video || video->mKind != KindVideo) {
        SW_ERROR("QTWriter::QT7AddClosedCaptionMediaSample - video_it == mInputs.end()");
        return qtNoTrackErr;
    }
    if (samples > 1) {
        SW_ERROR("QTWriter::QT7AddClosedCaptionMediaSample - samples > 1");
        return paramErr;
    }
    if (!input.mClosedCaptionDescription || input.mClosedCaptionDescription->size() < 16 ||
        ReadBe32(input.mClosedCaptionDescription->data() + 4) != FourCC("c608")) {
        SW_ERROR("QTWriter::QT7AddClosedCaptionMediaSample - invalid/unsupported sample description");
        return paramErr;
    }
    // The byte pair sits at offsets 1 and 2: the data holds at least 3 bytes.
    if (bytes < 3) {
        SW_ERROR("QTWriter::QT7AddClosedCaptionMediaSample - caption data shorter than 3 bytes");
        return paramErr;
    }
    const auto* d = static_cast<const std::uint8_t*>(data);
    std::uint8_t sample[10];
    PutBe32(sample, 10);
    PutBe32(sample + 4, FourCC("cdat"));
    sample[8] = d[1];
    sample[9] = d[2];
    const OSErr rc = AddMediaSample2(input.mMedia, sample, 10, video->mSampleDuration, 0,
                                     input.mClosedCaptionDescription, 1, 0, nullptr);
    if (rc != noErr)
        SW_TRACE(rc, "QTWriter::QT7AddClosedCaptionMediaSample - AddMediaSample2() failed");
    return rc;
}

// ---------------------------------------------------------------------------
// Sdk::Writer

Writer::Writer()
{
    mModify = mModifyAudio = mITunes = false;
    mFinalSidecarDuration = -1;
    mpWriter.reset(new (std::nothrow) QTWriter);
    if (!mpWriter)
        SW_ERROR("Sdk::Writer::Writer(): ERROR - QTWriter::QTWriter() failed!");
}

Writer::~Writer() { SW_ERROR("Sdk::Writer::~Writer()"); }

std::int32_t Writer::GetInputCount()
{
    if (!mpWriter) {
        SW_ERROR("Sdk::Writer::GetInputCount - !mpWriter");
        return 0;
    }
    return std::int32_t(mpWriter->mInputs.size());
}

ReturnCode Writer::FindInputStream(std::int32_t id, QTWriter::InputStream** out)
{
    if (!out || !mpWriter)
        return ReturnCodeNotFound;
    for (QTWriter::InputStream& i : mpWriter->mInputs)
        if (i.mId == id) {
            *out = &i;
            return ReturnCodeOk;
        }
    return ReturnCodeNotFound;
}

ReturnCode Writer::AddInput(Input in, std::int32_t* pId)
{
    if (!mpWriter || mpWriter->mInitialized) {
        SW_TRACE(ReturnCodeWrongState, "Sdk::Writer::AddInput(): ERROR - Input stream list is locked. Object is already "
                                       "initialized.");
        return ReturnCodeWrongState;
    }
    QTWriter::InputStream s;
    if (in.mMediaType == MajorTypeVideo)
        s.mKind = QTWriter::KindVideo;
    else if (in.mMediaType == MajorTypeSound)
        s.mKind = QTWriter::KindSound;
    else if (in.mMediaType == MajorTypeTimeCode || in.mMediaType == MajorTypeClosedCaption)
        s.mKind = in.mMediaType;
    else {
        SW_ERROR("Sdk::Writer::InputMediaTypeToLegacyInputType(): ERROR - Invalid or unknown input stream media type "
                 "passed! Returning failure!");
        SW_TRACE(ReturnCodeUnknownProperty, "Sdk::Writer::AddInput(): ERROR - "
                                            "Sdk::Writer::WriterInputTypeToLegacyInputType() failed! See 'mInt' for "
                                            "return code.");
        return ReturnCodeUnknownProperty;
    }
    if (s.mKind == QTWriter::KindSound) {
        int sounds = 0;
        for (const QTWriter::InputStream& i : mpWriter->mInputs)
            sounds += i.mKind == QTWriter::KindSound ? 1 : 0;
        if (sounds >= QTWriter::MaxSoundInputs) {
            SW_ERROR("Sdk::Writer::AddInput - more than 32 sound inputs");
            return ReturnCodeUnknownProperty;
        }
        if (in.mChannels == 0 || (in.mBits != 16 && in.mBits != 24 && in.mBits != 32) || in.mSampleRate == 0) {
            SW_ERROR("Sdk::Writer::AddInput - sound input without channels, rate or a 16, 24 or 32-bit size");
            return ReturnCodeInputInvalid;
        }
    }
    s.mCodecType = in.mMediaSubType;
    s.mVendor = in.mVendor;
    s.mTimeScale = in.mTimeScale;
    s.mSampleDuration = in.mMediaSampleDuration;
    s.mWidth = std::int32_t(in.mWidth);
    s.m_iVideoHeight = std::int32_t(in.mHeight);
    s.mDepth = std::int32_t(in.mDepth);
    s.mFiel[0] = std::uint8_t(in.mFields);
    s.mFiel[1] = std::uint8_t(in.mFieldDetail);
    s.mSourcePixelType = in.mSourcePixelType;
    QemCore::CopyUtf8Field(s.mReelName, sizeof s.mReelName, in.mTimeCodeName,
                           strnlen(in.mTimeCodeName, sizeof in.mTimeCodeName));
    std::snprintf(s.mTrackName, sizeof s.mTrackName, "%.63s", in.mTrackName);
    s.mChannels = std::int16_t(in.mChannels);
    s.mBits = std::int16_t(in.mBits);
    s.mChannelOffset = std::int16_t(in.mChannelOffset);
    s.mSampleRate = in.mSampleRate;
    s.mChannelLayoutTag = in.mChannelLayoutTag;
    s.mChannelLabel = in.mChannelAssignment;
    if (s.mKind == QTWriter::KindVideo) {
        PaspValues pasp;
        ReturnCode rc = GetPaspValues(&pasp, in.mAspectX, in.mAspectY, int(in.mWidth), int(in.mHeight), mITunes);
        if (rc != ReturnCodeOk) {
            SW_TRACE(rc, "Sdk::Writer::AddInput - GetPaspvalues() failed");
            return rc;
        }
        if (pasp.valid) {
            PutBe32(s.mPasp, pasp.hSpacing);
            PutBe32(s.mPasp + 4, pasp.vSpacing);
        }
        ClapValues clap;
        rc = GetClapValues(&clap, pasp.valid, pasp.hSpacing, pasp.vSpacing, in.mAspectX, in.mAspectY, int(in.mWidth),
                           int(in.mHeight));
        if (rc != ReturnCodeOk) {
            SW_TRACE(rc, "Sdk::Writer::AddInput - GetClapValues() failed");
            return rc;
        }
        const std::uint32_t values[8] = {clap.widthN,   clap.widthD,   clap.heightN,  clap.heightD,
                                         clap.hOffsetN, clap.hOffsetD, clap.vOffsetN, clap.vOffsetD};
        for (int k = 0; k < 8; ++k)
            PutBe32(s.mClap + 4 * k, values[k]);
    }
    if (in.mTimeCodeType != -1 && in.mTimeCodeType != 0) {
        SW_ERROR("Sdk::Writer::TimeCodeTypeToLegacyTimeCodeType(): ERROR - Invalid or unknown time code type passed! "
                 "Returning failure!");
        SW_TRACE(ReturnCodeUnknownProperty, "Sdk::Writer::AddInput(): ERROR - "
                                            "Sdk::Writer::WriterTimeCodeTypeToLegacyTimeCodeType() failed! See 'mInt' "
                                            "for return code.");
        return ReturnCodeUnknownProperty;
    }
    s.mTimeCodeType = in.mTimeCodeType;
    QTWriter::InputStream* video = nullptr;
    if (s.mKind == QTWriter::KindTimeCode) {
        for (QTWriter::InputStream& i : mpWriter->mInputs)
            if (i.mKind == QTWriter::KindVideo && i.mId == in.mAssociatedTrackId)
                video = &i;
        if (!video) {
            SW_TRACE(ReturnCodeNotFound, "Sdk::Writer::AddInput - no video input found for time code stream.");
            return ReturnCodeNotFound;
        }
        const ReturnCode rc = GetTmcdValues(&s.mTcTimeScale, &s.mTcFrameDuration, &s.mTcFrames, video->mTimeScale,
                                            std::int32_t(video->mSampleDuration));
        if (rc != ReturnCodeOk) {
            SW_TRACE(rc, "Sdk::Writer::AddInput - GetTmcdValues() failed");
            return rc;
        }
        s.mTimeCodeFlags = (in.mDropFrame ? 1u : 0u) | (in.mTimeCodeFlags.mMax24Hour ? 2u : 0u);
    } else if (s.mKind == QTWriter::KindCaption) {
        s.mAssociatedVideoId = in.mAssociatedTrackId;
    }
    s.mId = mpWriter->mNextInputId++;
    if (pId)
        *pId = s.mId;
    if (video)
        video->mTimeCodeLink = s.mId;
    mpWriter->mInputs.push_back(std::move(s));
    return ReturnCodeOk;
}

ReturnCode Writer::ClearInputList()
{
    if (!mpWriter || mpWriter->mInitialized) {
        SW_TRACE(ReturnCodeWrongState, "Sdk::Writer::ClearInputList(): ERROR - Input stream list is locked. Object is "
                                       "already initialized.");
        return ReturnCodeWrongState;
    }
    mpWriter->mInputs.clear();
    mpWriter->mNextInputId = 1;
    return ReturnCodeOk;
}

ReturnCode Writer::Init(const char* fileName, const char* options)
{
    if (!mpWriter) {
        SW_ERROR("Sdk::Writer::Init - !mpWriter");
        return ReturnCodeOutOfMemory;
    }
    if (mpWriter->mInitialized) {
        SW_TRACE(ReturnCodeUnknownProperty, "Sdk::Writer::Init(): ERROR - This object is already initialized! Calling "
                                            "Init() multiple time is illegal! Returning failure.");
        return ReturnCodeUnknownProperty;
    }
    const OSErr rc = mpWriter->Init(fileName, options, mCodecOptions);
    if (rc != noErr) {
        SW_TRACE(rc, "Sdk::Writer::Init(): ERROR - QTWriter::Init() failed! Returning failure.");
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Writer::AddSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, const void* pBuffer,
                              std::int32_t bytes)
{
    if (!mpWriter) {
        SW_ERROR("Sdk::Writer::AddSamples(): ERROR - QTWriter::QTWriter() failed! Returning failure.");
        return ReturnCodeOutOfMemory;
    }
    if (!mpWriter->mInitialized)
        return ReturnCodeUnknownProperty;
    if (!pBuffer || !bytes || !samples || !id) {
        SW_ERROR("Sdk::Writer::AddSamples(): ERROR - (!pBuffer || !bytes || !samples || sampleOffset <= 0 || !id)! "
                 "Returning failure.");
        return ReturnCodeInvalidParameter;
    }
    (void)sampleOffset;  // samples are appended in call order
    QTWriter::InputStream* input = nullptr;
    ReturnCode rc = FindInputStream(id, &input);
    if (rc != ReturnCodeOk) {
        SW_TRACE(rc, "Sdk::Writer::AddSamples(): ERROR - Sdk::Writer::FindInputStream() failed! See 'mInt' for return "
                     "code.");
        return rc;
    }
    switch (input->mKind) {
    case QTWriter::KindVideo: {
        const OSErr e = mpWriter->AppendNewFrame(pBuffer, bytes, *input);
        if (e != noErr) {
            SW_TRACE(e, "Sdk::Writer::AddSamples(): ERROR - QTWriter::AppendNewFrame() failed! See 'mInt' for return "
                        "code.");
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    case QTWriter::KindSound: {
        const std::int64_t total = std::int64_t(input->mChannels) * (input->mBits / 8) * samples;
        const OSErr e = total > 0x7FFFFFFF ? paramErr : mpWriter->AppendNewFrame(pBuffer, std::int32_t(total), *input);
        if (e != noErr) {
            SW_TRACE(e, "Sdk::Writer::AddSamples(): ERROR - QTWriter::AppendNewFrame()) failed for audio! See 'mInt' "
                        "for return code.");
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    case QTWriter::KindCaption: {
        const OSErr e = mpWriter->QT7AddClosedCaptionMediaSample(pBuffer, bytes, samples, *input);
        if (e != noErr) {
            SW_TRACE(e, "Writer::AddSamples - QTWriter::QT7AddClosedCaptionMediaSample() failed");
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    case QTWriter::KindTimeCode: {
        if (bytes < 4) {
            SW_ERROR("Sdk::Writer::AddSamples - a timecode sample holds 4 bytes");
            return ReturnCodeInvalidParameter;
        }
        std::uint32_t tc = 0;
        std::memcpy(&tc, pBuffer, 4);
        if (tc == 0xFFFFFFFFu) {
            tc = 0;
            SW_ERROR("Sdk::Writer::AddSamples(): Adjusted invalid (or unavailable) tc to 00:00:00:00.");
        }
        QTWriter::InputStream* video = nullptr;
        for (QTWriter::InputStream& i : mpWriter->mInputs)
            if (i.mKind == QTWriter::KindVideo && i.mTimeCodeLink == input->mId)
                video = &i;
        if (!video) {
            SW_ERROR("Sdk::Writer::AddSamples(): ERROR - No associated video track found for time code track! "
                     "Returning failure.");
            return ReturnCodeInputInvalid;
        }
        video->mTimeCode.hours = FromBcd(tc >> 24 & 0x3F);
        video->mTimeCode.minutes = FromBcd(tc >> 16 & 0x7F);
        video->mTimeCode.seconds = FromBcd(tc >> 8 & 0x7F);
        video->mTimeCode.frames = FromBcd(tc & 0x3F);
        const OSErr e = mpWriter->QT3WriteTimeCodeSample(*video, 0);
        if (e != noErr) {
            SW_TRACE(e, "Sdk::Writer::AddSamples(): ERROR - QTWriter::QT3WriteTimeCodeSample() failed! See 'mInt' for "
                        "return code.\n");
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    default:
        SW_TRACE(input->mKind, "Sdk::Writer::AddSamples(): ERROR - Unknown input stream type detected! See 'mInt' for "
                               "value. Returning failure.");
        return ReturnCodeInputInvalid;
    }
}

ReturnCode Writer::PreviewSamples(std::int32_t, std::int64_t, std::int32_t, void*, std::int32_t, std::int32_t*)
{
    return ReturnCodeOk;
}

ReturnCode Writer::GetNumberOfExpectedAudioSamples(std::int32_t, std::int64_t, std::int32_t* pSamples)
{
    if (pSamples)
        *pSamples = -1;
    return ReturnCodeOk;
}

ReturnCode Writer::Finish()
{
    if (!mpWriter || !mpWriter->mInitialized)
        return ReturnCodeOk;
    // The movie is completed here, and the caller learns whether it was
    // written; the destructor only completes a movie nobody finished.
    const OSErr rc = mpWriter->QT7EndWriting();
    if (rc != noErr) {
        SW_TRACE(rc, "Sdk::Writer::Finish - QTWriter::QT7EndWriting() failed");
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Writer::GetInputProperty(std::int32_t id, InputProperty property, std::int32_t* pValue)
{
    if (pValue)
        *pValue = 0;
    if (!mpWriter)
        return ReturnCodeWrongState;
    QTWriter::InputStream* input = nullptr;
    const ReturnCode rc = FindInputStream(id, &input);
    if (rc != ReturnCodeOk) {
        SW_TRACE(rc, "Sdk::Writer::GetInputProperty(): ERROR - Sdk::Writer::FindInputStream() failed! See 'mInt' for "
                     "return code.");
        return rc;
    }
    if (property != InputPropertyAudioChannelCount && property != InputPropertyAudioChannelOffset) {
        SW_TRACE(property, "Sdk::Writer::GetInputProperty(): ERROR - Unsupported or unknown property! Returning "
                           "failure.");
        return ReturnCodeUnknownProperty;
    }
    if (input->mKind != QTWriter::KindSound) {
        SW_TRACE(property, "Sdk::Writer::GetInputProperty(): ERROR - Input stream media type does not match requested "
                           "property! Returning failure.");
        return ReturnCodeUnknownProperty;
    }
    if (pValue)
        *pValue = property == InputPropertyAudioChannelCount ? input->mChannels : input->mChannelOffset;
    return ReturnCodeOk;
}

}  // namespace Sdk
}  // namespace QemQuickTime
