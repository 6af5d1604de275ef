#include "omek/container/OmekAiff.h"

#include "omek/container/OmekContainerLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define AIFF_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_AIFF_SOURCE text)
// A line with the clip's figures: OmekLogError beside a failure or shortage,
// OmekLogTrace for a verbose line.
#define AIFF_FIGURES(type, format, ...) GlobalOmekLog.Logf((type), __LINE__, OMEK_AIFF_SOURCE format, __VA_ARGS__)

namespace {

constexpr int kAiffHeaderSize = 54;

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
int Be16(const unsigned char* p) { return p[0] << 8 | p[1]; }
void PutBe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
void PutBe16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

}  // namespace

OmekAiff::OmekAiff()
{
    mHasAudio = true;
    mHasVideo = false;
    mIsContainer = true;
    mExpectedHeaderSize = 16384;
    mWriter.SetDataLimit(kAiffDataLimit, nullptr);
}

OmekAiff::~OmekAiff()
{
    // A recording not ended is flushed here; a failure can only be logged.
    if (mWriter.Writing() && !SaveAudioFramesFlush())
        AIFF_ERROR("OmekAiff::~OmekAiff - SaveAudioFramesFlush() failed");
}

bool OmekAiff::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mWriter.Writing() && !SaveAudioFramesFlush()) {
        AIFF_ERROR("OmekAiff::EndWriting - SaveAudioFramesFlush() failed");
        mEndFailed = true;
    }
    if (mEndFailed || mWriter.Failed())
        return false;
    if (mWriter.LimitReached()) {
        // The file is whole and true for what it holds; the recording is
        // not: its sound after the bound is not in it.
        OmekIo::EndWriting();
        SayLimitReached();
        return false;
    }
    return OmekIo::EndWriting();
}

void OmekAiff::SayLimitReached()
{
    // The error message stays with the clip: a text that lives as long.
    SetErrorMessage("the recording reached the largest size of an AIFF file (2 GiB of samples): it ends at its last "
                    "whole sample frame within it",
                    6);
}

bool OmekAiff::GetCapability(unsigned index, const char** line)
{
    if (index != 0 || !line)
        return false;
    *line = "cap audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0xffff,audio32=0xffff\n";
    return true;
}

double OmekAiff::ReadExtended(const unsigned char* p)
{
    const int e = (p[0] & 0x7F) << 8 | p[1];
    const std::uint32_t hi = Be32(p + 2);
    const std::uint32_t lo = Be32(p + 6);
    double value;
    if (e == 0x7FFF)
        value = HUGE_VAL;
    else if (e == 0 && hi == 0 && lo == 0)
        value = 0;
    else
        value = std::ldexp(static_cast<double>(hi), e - 16414) + std::ldexp(static_cast<double>(lo), e - 16446);
    return (p[0] & 0x80) ? -value : value;
}

void OmekAiff::WriteExtended(unsigned char* p, std::uint32_t rate)
{
    std::memset(p, 0, 10);
    if (rate == 0)
        return;
    int top = 31;
    while (!(rate & (1u << top)))
        --top;
    PutBe16(p, static_cast<std::uint32_t>(16383 + top));
    PutBe32(p + 2, rate << (31 - top));
}

bool OmekAiff::Fail(const char* text, int kind)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_AIFF_SOURCE "OmekAiff::AnalyzeHeader - %s", text);
    if (!mErrorBits.decided)
        mErrorBits.Record(kind);
    return false;
}

bool OmekAiff::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (mClipStart < 0)
        return Fail("mClipStart < 0", 2);
    if (mClipCount <= 0 && mClipCount != -1)
        return Fail("mClipCount <= 0 && mClipCount != -1", 2);
    if (fileOffset != 0)
        return Fail("fileOffset != 0", 2);
    if (!header || filled < 4 * 8)
        return Fail("filled < 4 * 8", 2);
    mLittleEndian = false;
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    if (std::memcmp(h, "FORM", 4) != 0)
        return Fail("header does not start with a FORM chunk ID", 4);
    if (std::memcmp(h + 8, "AIFF", 4) != 0)
        return Fail("header does not have an AIFF form type", 4);
    if (filled <= 38)
        return Fail("COMM or SSND chunk not found", 3);
    bool haveComm = false, haveSsnd = false;
    int channels = 0, bits = 0;
    double frequency = 0;
    std::uint32_t frames = 0;
    const char* name = GetFileName() ? GetFileName() : "";
    std::int64_t g = 12;
    // Every examined chunk has its header, and the fields read of it, within
    // the header bytes: 16 bytes of an SSND chunk, 26 of a COMM chunk (a
    // short file ends with the SSND chunk's few samples).
    while (g + 8 <= filled) {
        const unsigned char* c = h + g;
        const std::int32_t z = static_cast<std::int32_t>(Be32(c + 4));
        if (z < 0)
            return Fail("negative chunk length", 3);
        const bool ssnd = std::memcmp(c, "SSND", 4) == 0;
        if ((ssnd && g + 16 > filled) || (std::memcmp(c, "COMM", 4) == 0 && g + 26 > filled))
            break;
        if (ssnd) {
            if (haveSsnd)
                return Fail("more than one SSND chunk", 3);
            const std::int32_t offset = static_cast<std::int32_t>(Be32(c + 8));
            if (offset < 0)
                return Fail("offset to first sample frame within SSND chunk < 0", 3);
            haveSsnd = true;
            mDataOffset = g + 16 + offset;
        } else if (std::memcmp(c, "COMM", 4) == 0) {
            if (haveComm)
                return Fail("more than one COMM chunk", 3);
            if (z < 18)
                return Fail("length of COMM chunk < 18", 3);
            haveComm = true;
            channels = Be16(c + 8);
            frames = Be32(c + 10);
            bits = Be16(c + 14);
            frequency = ReadExtended(c + 16);
            mAudio.mTotalFrames = frames;
            if (mVerbose)
                AIFF_FIGURES(OmekLogTrace, "OmekAiff::AnalyzeHeader - sample frames %u, offset %f, wanted %f", frames,
                             mClipStart, mClipCount);
            if (mClipStart >= frames) {
                AIFF_ERROR("OmekAiff::AnalyzeHeader - insufficient sample frame count for mClipStart");
                AIFF_FIGURES(OmekLogError,
                             "OmekAiff::AnalyzeHeader - Insufficient sample frame count of %u for offset %f on file %s",
                             frames, mClipStart, name);
            }
            if (mClipCount == -1) {
                const double left = frames - mClipStart;
                mClipCount = left <= 0 ? 0 : std::fmin(left, 2147483647.0);
            }
            if (frames - mClipStart < mClipCount) {
                AIFF_ERROR("OmekAiff::AnalyzeHeader - insufficient sample frame count for mClipStart + mFrames");
                AIFF_FIGURES(OmekLogError, "OmekAiff::AnalyzeHeader - Insufficient sample frame count of %u on file %s",
                             frames, name);
            }
        }
        if (z >= filled)
            break;
        g += 8 + ((static_cast<std::int64_t>(z) + 1) & ~1LL);
    }
    if (!haveComm || !haveSsnd)
        return Fail("COMM or SSND chunk not found", 3);
    if (channels < 1 || channels > 32) {
        AIFF_FIGURES(OmekLogError, "OmekAiff::AnalyzeHeader - Unsupported mAudio.mChannels of %d on file %s", channels,
                     name);
        return Fail("unsupported mAudio.mChannels", 6);
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        AIFF_FIGURES(OmekLogError, "OmekAiff::AnalyzeHeader - Unsupported mAudio.mBits of %d on file %s", bits, name);
        return Fail("unsupported mAudio.mBits", 6);
    }
    mAudio.mChannels = channels;
    mAudio.mBits = bits;
    mAudio.mContainerBits = bits;
    mAudio.mFrequency = frequency;
    if (mVerbose)
        AIFF_FIGURES(OmekLogTrace,
                     "OmekAiff::AnalyzeHeader - %f audio sample frames of %d bits %d channels %g Hz at file offset %lld",
                     mClipCount, bits, channels, frequency, static_cast<long long>(mDataOffset));
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekAiff::ExportHeader(char* out, int allocated, int* filled)
{
    if (mDataOffset < 0) {
        AIFF_ERROR("OmekAiff::ExportHeader - mDataOffset < 0");
        return false;
    }
    if (filled)
        *filled = static_cast<int>(mDataOffset);
    if (mDataOffset > kAiffHeaderSize) {
        AIFF_ERROR("OmekAiff::ExportHeader - rFilled != mDataOffset");
        return false;
    }
    if (!out || allocated < mDataOffset) {
        AIFF_ERROR("OmekAiff::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mHeader, static_cast<std::size_t>(mDataOffset));
    return true;
}

bool OmekAiff::CreateHeader()
{
    const char* name = GetFileName() ? GetFileName() : "";
    if (mVerbose)
        AIFF_FIGURES(OmekLogTrace, "OmekAiff::CreateHeader - %s", name);
    if (mClipCount <= 0 && mClipCount != -1) {
        AIFF_ERROR("OmekAiff::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    const char* options = GetOptions() ? GetOptions() : "";
    if (mAudio.mChannels == -1) {
        mAudio.mChannels = 2;
        OmekOption("channels", mAudio.mChannels, options);
    }
    if (mAudio.mBits == -1) {
        mAudio.mBits = 24;
        OmekOption("bits", mAudio.mBits, options);
    }
    if (mAudio.mFrequency == -1) {
        mAudio.mFrequency = 48000;
        if (!OmekOption("frequency", mAudio.mFrequency, options))
            OmekOption("freq", mAudio.mFrequency, options);
    }
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        AIFF_FIGURES(OmekLogError, "OmekAiff::CreateHeader - Unsupported mAudio.mFrequency of %g Hz on file %s",
                     mAudio.mFrequency, name);
        AIFF_ERROR("OmekAiff::CreateHeader - unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
        AIFF_FIGURES(OmekLogError, "OmekAiff::CreateHeader - Unsupported mAudio.mChannels of %d on file %s",
                     mAudio.mChannels, name);
        AIFF_ERROR("OmekAiff::CreateHeader - unsupported mAudio.mChannels");
        return false;
    }
    const int bits = mAudio.mBits;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        AIFF_FIGURES(OmekLogError, "OmekAiff::CreateHeader - Unsupported mAudio.mBits of %d on file %s", bits, name);
        AIFF_ERROR("OmekAiff::CreateHeader - unsupported mAudio.mBits");
        return false;
    }
    mClipStart = 0;
    mDataOffset = kAiffHeaderSize;
    mLittleEndian = false;
    mAudio.mContainerBits = bits;
    const std::int64_t blockAlign = mAudio.mChannels * ((bits + 7) / 8);
    // The header never counts more than an AIFF file holds: an open-ended
    // recording (and one given a longer count) declares the most whole
    // frames within the bound until its flush counts what it wrote.
    const std::int64_t most = static_cast<std::int64_t>(kAiffDataLimit) / blockAlign;
    const auto frames = mClipCount > 0 ? std::min(static_cast<std::int64_t>(mClipCount), most) : most;
    const auto length = static_cast<std::uint32_t>(blockAlign * frames);
    unsigned char* h = mHeader;
    std::memset(h, 0, kAiffHeaderSize);
    std::memcpy(h, "FORM", 4);
    PutBe32(h + 4, length + 46 + (length & 1));  // with the pad byte of an odd-sized SSND chunk
    std::memcpy(h + 8, "AIFF", 4);
    std::memcpy(h + 12, "COMM", 4);
    PutBe32(h + 16, 18);
    PutBe16(h + 20, static_cast<std::uint32_t>(mAudio.mChannels));
    PutBe32(h + 22, static_cast<std::uint32_t>(frames));
    PutBe16(h + 26, static_cast<std::uint32_t>(bits));
    WriteExtended(h + 28, static_cast<std::uint32_t>(mAudio.mFrequency + 0.5));
    std::memcpy(h + 38, "SSND", 4);
    PutBe32(h + 42, length + 8);
    if (mVerbose)
        AIFF_FIGURES(OmekLogTrace,
                     "OmekAiff::CreateHeader - %f audio sample frames of %d bits %d channels %g Hz at file offset %lld",
                     mClipCount, bits, mAudio.mChannels, mAudio.mFrequency, static_cast<long long>(mDataOffset));
    return true;
}

bool OmekAiff::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                               int* filled)
{
    char* data = nullptr;
    int got = 0;
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (!LoadPcmAudioFrames(firstSample, samples, pBuffer, allocated, &data, &got)) {
        AIFF_ERROR("OmekAiff::LoadAudioFrames - LoadPcmAudioFrames() failed");
        return false;
    }
    if (offset)
        *offset = static_cast<int>(data - pBuffer);
    if (filled)
        *filled = got;
    return true;
}

bool OmekAiff::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mWriter.Save(*this, OMEK_AIFF_SOURCE "OmekAiff::", true, false, frames, channels, samples, size)) {
        if (mWriter.LimitReached())
            SayLimitReached();
        return false;
    }
    return true;
}

bool OmekAiff::ImportImage(char*, const char*, int)
{
    AIFF_ERROR("OmekAiff::ImportImage - not implemented yet");
    return false;
}

bool OmekAiff::ExportImage(char*, int*, const char*)
{
    AIFF_ERROR("OmekAiff::ExportImage - not implemented yet");
    return false;
}

const OmekFormatModule& OmekAiffFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "aif";
        m.typeKey = "AIFF";
        m.create = OmekCreate<OmekAiff>;
        m.probeRank = 4;
        return m;
    }();
    return module;
}
