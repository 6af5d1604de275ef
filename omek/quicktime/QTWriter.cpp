// The writer interface's own operations, its factory and the encoder adapter.
#include "omek/quicktime/QTWriter.h"

#include "omek/io/OmekCallback.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/QTCodecTables.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTNativeMovieWriter.h"
#include "omek/quicktime/QTSdkWriter.h"
#include "omek/quicktime/QTUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace QemQuickTime {

namespace {

void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

}  // namespace

WriterConfig& GetWriterConfig()
{
    // Built on first use, so static initialisers elsewhere can call this. The object is shared and
    // has no lock: set it before other threads construct writers.
    static WriterConfig config;
    return config;
}

Writer::Writer()
{
    // Values are copied, so a later change of the configuration reaches new writers only. Those
    // not listed here, such as mSidecarDurationFallback, stay in the configuration.
    const WriterConfig& c = GetWriterConfig();
    mSidecarEnabled = c.mEnableWriteSidecar;
    mSidecarFinalUpdate = c.mSidecarFinalUpdate;
    mSidecarChunkSize = c.mSidecarChunkSize;
    mSidecarDataRate = c.mSidecarDataRate;
    mSidecarIncrementalUpdateInterval = c.mSidecarIncrementalUpdateInterval;
    mSidecarFullUpdateInterval = c.mSidecarFullUpdateInterval;
}

Writer::~Writer() = default;

// These four defaults suit a writer without interleaving, asynchronous encoding or bypass: each
// chunk is due, encoded frames are ignored, and the two setters accept only the request to switch
// the feature off (false, or a null target).
bool Writer::IsChunkDue(std::uint32_t) { return true; }
void Writer::EncoderCallback(const void*, std::int32_t) {}
bool Writer::SetBypassCodecContext(bool bypass, const OmekWrapContext*) { return !bypass; }
bool Writer::SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target) { return !target; }

ReturnCode Writer::IsSdkFormatSupported(std::uint32_t c, std::uint32_t vendor)
{
    QuickTime::SetUpData();
    return QuickTime::GetCodecCanEncode(c, vendor) ? ReturnCodeOk : ReturnCodeUnsupported;
}

ReturnCode Writer::CreateWriter(const Formats& f, std::unique_ptr<Writer>* writer, Type* type, bool preferNative)
{
    // Set first, so that each failure below leaves TypeNone.
    if (type)
        *type = TypeNone;
    if (!writer) {
        Error(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - (!ppOut)! Returning failure.", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // A writer the caller still holds is destroyed here, even if the call fails later.
    writer->reset();
    // An essence counts as requested only with both codes non-zero; a codec with vendor 0 is
    // treated as absent, and if nothing else is asked for the call fails.
    const bool video = f.mVideoCodec != 0 && f.mVideoVendor != 0;
    const bool audio = f.mAudioFormat != 0 && f.mAudioVendor != 0;
    if (!video && !audio) {
        Error(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - (!write_audio && !write_video)! Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    Type videoChoice = TypeNone, audioChoice = TypeNone;
    ReturnCode rc = ReturnCodeOk;
    if (video) {
        if (preferNative) {
            rc = Native::Writer::IsFormatSupported(f.mVideoCodec);
            if (rc == ReturnCodeOk) {
                Error(OMEK_QT_SOURCE "Writer::CreateWriter(): Native::Writer selected for writing video essence.",
                      __LINE__);
                videoChoice = TypeNative;
            } else
                Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): Requested video format not supported by class "
                                     "Native::Writer! See 'mInt' for return code.",
                      rc);
        }
        if (videoChoice == TypeNone) {
            rc = IsSdkFormatSupported(f.mVideoCodec, f.mVideoVendor);
            if (rc == ReturnCodeOk) {
                Error(OMEK_QT_SOURCE "Writer::CreateWriter(): Sdk::Writer selected for writing video essence.",
                      __LINE__);
                videoChoice = TypeSdk;
            } else {
                Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): Requested video format not supported by class "
                                     "Sdk::Writer! See 'mInt' for return code.",
                      rc);
                Error(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - No available writer implementation is able to "
                                     "handle the requested video format! Returning failure.",
                      __LINE__);
                return ReturnCodeUnsupported;
            }
        }
    }
    if (audio) {
        // One object has to write both essences, so the native writer is asked about sound only if
        // it took the video or there is none. After an SDK choice for video its answer could not
        // be used.
        if (preferNative && (!video || videoChoice == TypeNative)) {
            rc = Native::Writer::IsFormatSupported(f.mAudioFormat);
            if (rc == ReturnCodeOk) {
                Error(OMEK_QT_SOURCE "Writer::CreateWriter(): Native::Writer selected for writing audio essence.",
                      __LINE__);
                audioChoice = TypeNative;
            } else
                Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): Requested audio format not supported by class "
                                     "Native::Writer! See 'mInt' for return code.",
                      rc);
        }
        if (audioChoice == TypeNone) {
            rc = IsSdkFormatSupported(f.mAudioFormat, f.mAudioVendor);
            if (rc == ReturnCodeOk) {
                Error(OMEK_QT_SOURCE "Writer::CreateWriter(): Sdk::Writer selected for writing audio essence.",
                      __LINE__);
                audioChoice = TypeSdk;
            } else {
                Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): Requested audio format not supported by class "
                                     "Sdk::Writer! See 'mInt' for return code.",
                      rc);
                return ReturnCodeUnsupported;
            }
        }
    }
    // Only native video with SDK sound can differ here, because SDK video leads to SDK sound
    // above.
    if (video && audio && videoChoice != audioChoice) {
        Error(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - No available writer implementation is able to handle "
                             "ALL requested essences using the selected formats! Returning failure.",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    const Type chosen = video ? videoChoice : audioChoice;
    Writer* created = chosen == TypeSdk ? static_cast<Writer*>(new (std::nothrow) Sdk::Writer())
                                        : static_cast<Writer*>(new (std::nothrow) Native::Writer());
    if (!created) {
        Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - Failed to allocate writer object! See 'mInt' for "
                             "selected type. Returning failure.",
              chosen);
        return ReturnCodeOutOfMemory;
    }
    writer->reset(created);
    if (type)
        *type = chosen;
    return ReturnCodeOk;
}

namespace Sdk {

// Checks the record, writes the quality levels, then walks the installed codecs and appends an
// entry for each that passes the filters; the count is stored last. No size is passed, so caps
// must point to FormatCapsSize writable bytes with tag and version already filled in.
ReturnCode GetListOfInstalledCodecs(void* caps, bool skipNonCompressing, bool temporalOnly)
{
    if (!caps) {
        Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs(): ERROR - Bad pointer passed! Returning failure.", 0);
        return ReturnCodeInvalidParameter;
    }
    auto* b = static_cast<std::uint8_t*>(caps);
    std::uint32_t tag = 0, version = 0;
    std::memcpy(&tag, b, 4);
    std::memcpy(&version, b + 12, 4);
    if (tag != 0x61636F64u || version != 1) {
        Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs(): ERROR - Invalid OmekFormatCaps passed. Returning "
                             "failure.",
              std::int64_t(tag));
        return ReturnCodeInvalidParameter;
    }
    const std::uint32_t levels[6] = {0, 256, 512, 768, 1023, 1024};
    // Six words of 4 bytes fill the record exactly to its end: 70676 + 24 = 70700.
    std::memcpy(b + FormatCapsQualityOffset, levels, sizeof levels);
    std::vector<CodecNameSpec> list;
    OSErr status = GetCodecNameList(&list);
    if (status != noErr) {
        Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs - GetCodecNameList() failed!. See 'mInt' for return code.",
              status);
        return ReturnCodeFailure;
    }
    auto text = [](std::uint32_t f, char* out) {
        if (!OmekIo::FourCC2String(int(f), out, false))
            std::strcpy(out, "not available");
    };
    std::uint32_t count = 0;
    for (const CodecNameSpec& spec : list) {
        if (count >= FormatCapsMaxEntries)
            break;
        const std::uint32_t t = spec.cType;
        char type[16] = {}, vendor[16] = {};
        // A code without a text form is skipped unless it is one of these small numbers, which are
        // let through as they are.
        if (!OmekIo::FourCC2String(int(t), type, false) && t != 1 && t != 2 && t != 4 && t != 8 && t != 16 &&
            t != 24 && t != 32 && t != 33 && t != 34 && t != 36 && t != 40) {
            Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs -  Bad codec encoutered. Proceeding with next codec. "
                                 "See 'mInt' for fourcc.",
                  std::int64_t(t));
            continue;
        }
        const std::string name(spec.typeName, strnlen(spec.typeName, sizeof spec.typeName));
        std::uint8_t info[72] = {};
        status = GetCodecInfo(info, t, spec.component);
        if (status != noErr) {
            Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs -  ERROR - GetCodecInfo() failed!. See 'mInt' for "
                                 "return code.",
                  status);
            continue;
        }
        // The info record is big-endian, unlike the caps record: bytes 00 00 04 00 at offset 12
        // read as 0x400, the temporal flag tested below.
        const std::uint32_t v = ReadBe32(info + 4), flags = ReadBe32(info + 12);
        const std::uint8_t level = info[20];
        text(t, type);
        text(v, vendor);
        if (skipNonCompressing && level == 1) {
            GlobalOmekLog.Logf(OmekLogTrace, 0, "Sdk::GetListOfInstalledCodecs - Filtered codec: %s. Codec does no "
                               "compression.", name.c_str());
            continue;
        }
        // Level 1, no compression, passes this filter if the caller did not exclude such codecs;
        // without that clause temporalOnly would remove them although skipNonCompressing is false.
        if (temporalOnly && !(flags & 0x400) && !(level == 1 && !skipNonCompressing)) {
            GlobalOmekLog.Logf(OmekLogTrace, 0, "Sdk::GetListOfInstalledCodecs - Filtered codec: %s. Codec does no "
                               "temporal compression.", name.c_str());
            continue;
        }
        // Bit 0x20 matters only when one of the low six bits is set: 0x10 is dropped, 0x30 is
        // kept, and 0, which states nothing, is kept as well.
        if ((flags & 0x3F) && !(flags & 0x20)) {
            GlobalOmekLog.Logf(OmekLogTrace, 0, "Sdk::GetListOfInstalledCodecs - Filtered codec: %s. Codec does no "
                               "not support 32bit input.", name.c_str());
            continue;
        }
        if (!QuickTime::GetCodecCanEncode(t, v)) {
            GlobalOmekLog.Logf(OmekLogTrace, 0, "Sdk::GetListOfInstalledCodecs - Filtered codec: %s. Type: '%s', "
                               "Vendor '%s'. Codec not supported.", name.c_str(), type, vendor);
            continue;
        }
        std::int32_t componentVersion = 0;
        const std::int32_t component = FindNextComponent(FourCC("imco"), t, v);
        if (!component) {
            Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs(): ERROR - FindNextComponent() failed!", paramErr);
            status = paramErr;
        } else if (GetComponentVersion(component, &componentVersion) != noErr) {
            Trace(OMEK_QT_SOURCE "Sdk::GetListOfInstalledCodecs(): ERROR - OpenAComponent() failed!", 0);
            componentVersion = 0;
        }
        // Entry 0 starts at 16 and entry 1 at 292; entry 255, the last one the limit allows, ends
        // at 70672, where the count begins.
        std::uint8_t* e = b + FormatCapsEntriesOffset + std::size_t(count) * FormatCapsEntrySize;
        std::memset(e, 0, FormatCapsEntrySize);
        std::memcpy(e, &t, 4);
        std::memcpy(e + 4, &v, 4);
        // At most 254 bytes from offset 8 reach offset 261, so byte 262 stays 0 from the memset
        // and terminates the name before the flag at 263.
        std::memcpy(e + 8, name.data(), std::min<std::size_t>(name.size(), 254));
        e[263] = (flags & 0x400) ? 1 : 0;
        e[264] = (flags & 0x1000) ? 1 : 0;
        const std::uint32_t level32 = level;
        std::memcpy(e + 268, &level32, 4);
        std::memcpy(e + 272, &componentVersion, 4);
        ++count;
    }
    std::memcpy(b + FormatCapsCountOffset, &count, 4);
    return status == noErr ? ReturnCodeOk : ReturnCodeFailure;
}

}  // namespace Sdk

ReturnCode Writer::CalculateVideoInputTimeScale(double r, std::uint32_t* ts, std::uint32_t* d)
{
    const double R = std::floor(r + 0.5);
    // An NTSC rate is recognised by scaling it up by 1.001: 29.97 gives 29.99997, the added 0.05
    // lifts it over 30, and floor meets R, so the result is 30000 and 1001. For 12.5, R is 13 but
    // floor gives 12, which leads to 12500 and 1000. Both pointers must be valid.
    if (r == R || std::floor(r * 1.001 + 0.05) != R) {
        const std::int64_t m = std::int64_t(r * 1000.0);
        if (m % 1000 == 0) {
            *ts = std::uint32_t(m / 1000);
            *d = 1;
        } else {
            *ts = std::uint32_t(m);
            *d = 1000;
        }
    } else {
        *ts = std::uint32_t(R * 1000.0);
        *d = 1001;
    }
    return ReturnCodeOk;
}

ReturnCode Writer::CalculateVideoDurationLimit(std::int32_t* frames, std::uint32_t ts, std::uint32_t d, bool drop,
                                               std::uint32_t limit)
{
    *frames = 0;
    if (ts == 0 || d == 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Writer::CalculateVideoDurationLimit - timeScale <= 0 || sampleDuration "
                             "<= 0 || limit < 0",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // The length has to fit a signed 32-bit count of time units: scale 30000 allows 71582 seconds,
    // thus 19 whole hours, while the 994 hours of scale 600 are cut to 24.
    std::uint32_t hours = 2147483647u / ts / 3600u;
    if (hours > 24)
        hours = 24;
    // Hours go into the top byte as BCD: 19 becomes 0x19000000.
    const std::uint32_t word = ((hours / 10) << 28) | ((hours % 10) << 24);
    // BCD timecodes with the hours on top compare like plain integers, so the smaller number is
    // the earlier time. The drop-frame mark is set afterwards, which keeps it out of this
    // comparison.
    int bcd = int(word < limit ? word : limit);
    OmekIo::SetDropFrameTc(&bcd, drop);
    int count = 0;
    bool dropped = false;
    // The cast keeps the fraction: 30000 / 1001 as integers would be 29. On failure *frames
    // remains 0.
    if (!OmekIo::TcToFrame(&count, &dropped, bcd, double(ts) / d)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Writer::CalculateVideoDurationLimit - TcToFrame() failed", __LINE__);
        return ReturnCodeFailure;
    }
    *frames = count;
    return ReturnCodeOk;
}

ReturnCode Writer::CalculateAudioSamplesPerVideoFrame(double frameRate, double sampleRate, double* samples)
{
    if (samples)
        *samples = 0.0;
    if (!samples || frameRate <= 0.0 || sampleRate <= 0.0) {
        Error(OMEK_QT_SOURCE "Writer::CalculateAudioSamplesPerVideoFrame(): ERROR - Invalid parameter(s)! Returning "
                             "failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // Works in thousandths, cut off: 25.0 at 48000 gives 48000 / 25 = 1920, while 29.97 gives r =
    // 30 and 48000 / (30000 / 1001) = 1601.6. The result can be fractional; five such frames hold
    // 8008 samples.
    const std::int64_t m = std::int64_t(frameRate * 1000.0);
    const double r = std::floor(double(m) / 1000.0 + 0.5);
    // A positive rate below 0.5, such as 0.4, rounds to 0 and would become a divisor of zero, so
    // it is refused.
    if (r <= 0.0) {
        Error(OMEK_QT_SOURCE "Writer::CalculateAudioSamplesPerVideoFrame(): ERROR - Invalid parameter(s)! Returning "
                             "failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    *samples = (m % 1000 != 0) ? sampleRate / (r * 1000.0 / 1001.0) : sampleRate / r;
    return ReturnCodeOk;
}

std::string Writer::SidecarName(const char* name)
{
    if (!name) {
        Error(OMEK_QT_SOURCE "Writer::SidecarName - !pMovieFileName", __LINE__);
        return {};
    }
    std::string s(name);
    const std::size_t slash = s.find_last_of("/\\");
    const std::size_t dot = s.find_last_of('.');
    // A dot ahead of the last slash belongs to a directory: /a.b/movie has no extension and
    // becomes /a.b/movie.ref.mov.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return s + ".ref.mov";
    // Three letters are compared without regard to case, so clip.MOVIE gives clip.ref.mov; a name
    // ending in a bare dot is refused.
    if (strncasecmp(s.c_str() + dot + 1, "mov", 3) != 0) {
        Error(OMEK_QT_SOURCE "Writer::SidecarName - extension does not begin with 'mov'", __LINE__);
        return {};
    }
    return s.substr(0, dot) + ".ref.mov";
}

}  // namespace QemQuickTime

// Null arguments are allowed: no prefix leaves the bare name, no function name gives this class's
// own. The counter is read before the first message, so the time spent writing that message is
// included.
OmekFunctionTrace::OmekFunctionTrace(const char* function, std::int64_t value, const char* prefix)
    : mName(std::string(prefix ? std::string(prefix) + " " : std::string()) +
            (function ? function : "OmekFunctionTrace::OmekFunctionTrace")),
      mValue(value), mStamp(OmekLog::Counter())
{
    GlobalOmekLog.Log(OmekLogTrace, mValue, (mName + "() entering").c_str());
}

OmekFunctionTrace::~OmekFunctionTrace()
{
    // Runs on leaving the scope, early return and exception included, so the tracer must be a
    // named local; a temporary would log both messages at once.
    GlobalOmekLog.Stamp(OmekLogTrace, mValue, (mName + "() leaving").c_str(), mStamp);
}
