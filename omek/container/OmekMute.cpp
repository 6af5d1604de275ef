/*
 * Acts as an audio clip without any stored samples. For reading, AnalyzeHeader takes the format
 * from the options and LoadAudioFrames reports a block of the requested size, zeroing it if told
 * to. For writing, SaveAudioFrames merely counts frames until a closing call with no samples,
 * which passes the total to CreateHeader to check the format and work out the data size. The open
 * write run is tracked in mWriting and mFramesWritten.
 */
#include "omek/container/OmekMute.h"

#include "omek/container/OmekContainerLog.h"
#include "qemcore/OmekOption.h"

#include <cstdint>
#include <cstring>

#define MUTE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MUTE_SOURCE text)
// A line with the clip's figures: OmekLogError beside a failure, OmekLogTrace
// for a verbose line.
#define MUTE_FIGURES(type, format, ...) GlobalOmekLog.Logf((type), __LINE__, OMEK_MUTE_SOURCE format, __VA_ARGS__)

OmekMute::OmekMute()
{
    mHasAudio = true;
    mHasVideo = false;
    mIsVirtual = true;
    // Holds until AnalyzeHeader runs, which replaces it with the "zero" option and takes false if
    // that is absent.
    mZeroOnRead = true;
    mExpectedHeaderSize = 0;
    mLittleEndian = true;
}

bool OmekMute::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    // The tests below form a chain, so the first one that fails supplies the logged reason. A
    // count of 0 passes only with "allowzeromute"; -1 passes as an open length.
    const char* failure = nullptr;
    bool allowZero = false;
    const char* options = GetOptions() ? GetOptions() : "";
    OmekOption("allowzeromute", allowZero, options);
    if (fileOffset != 0)
        failure = "fileOffset != 0";
    else if (filled < 0)
        failure = "filled < 0";
    else if (mClipStart < 0)
        failure = "mClipStart < 0";
    else if (mClipCount <= 0 && mClipCount != -1 && !(mClipCount == 0 && allowZero))
        failure = "mClipCount <= 0 && mClipCount != -1";
    if (failure) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MUTE_SOURCE "OmekMute::AnalyzeHeader - %s", failure);
        // An error already decided is kept; 2 is recorded only when nothing has been.
        if (!mErrorBits.decided)
            mErrorBits.Record(2);
        return false;
    }
    mLittleEndian = true;
    mDataOffset = 0;
    // Each default is set before its option is looked up, so it stays in force when the option is
    // absent.
    mAudio.mBits = 32;
    OmekOption("bits", mAudio.mBits, options);
    // An open length becomes the largest 32-bit int, about 12.4 hours at 48000 Hz. The total is
    // set to the same value whatever the clip count is.
    if (mClipCount == -1)
        mClipCount = 2147483647;
    mAudio.mTotalFrames = 2147483647;
    mAudio.mChannels = 2;
    OmekOption("channels", mAudio.mChannels, options);
    mAudio.mFrequency = 48000;
    // "freq" is a second spelling, consulted only if "frequency" is not found.
    if (!OmekOption("frequency", mAudio.mFrequency, options))
        OmekOption("freq", mAudio.mFrequency, options);
    bool zero = false;
    OmekOption("zero", zero, options);
    mZeroOnRead = zero;
    if (mVerbose)
        MUTE_FIGURES(OmekLogTrace,
                     "OmekMute::AnalyzeHeader - %f audio sample frames of %d bit %d channels %f Hz at file offset %lld",
                     mClipCount, mAudio.mBits, mAudio.mChannels, mAudio.mFrequency, static_cast<long long>(mDataOffset));
    mErrorBits.Record(0);
    return true;
}

bool OmekMute::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// The position is ignored, since every part of the clip is alike. Both outputs are optional and
// are cleared first, so a failed call reports an empty block.
bool OmekMute::LoadAudioFrames(std::int64_t, int samples, char* pBuffer, int allocated, int* offset, int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (!pBuffer) {
        MUTE_ERROR("OmekMute::LoadAudioFrames - !pBuffer");
        return false;
    }
    const int pad = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    // A sample takes 4 bytes here whatever mBits says: 1000 samples of 2 channels need 8000 bytes
    // plus the padding. The product is formed in long long so that a large request cannot overflow
    // before it is compared; once it has passed, it fits the int in filled.
    const long long bytes = 4LL * (samples > 0 ? samples : 0) * (mAudio.mChannels > 0 ? mAudio.mChannels : 0);
    if (allocated < pad + bytes) {
        MUTE_ERROR("OmekMute::LoadAudioFrames - buffer too small!");
        return false;
    }
    // A negative count is logged but does not fail: it was taken as 0 above, so the block is
    // empty.
    if (samples < 0)
        MUTE_ERROR("OmekMute::LoadAudioFrames - samples < 0");
    if (offset)
        *offset = pad;
    if (filled)
        *filled = static_cast<int>(bytes);
    // Without mZeroOnRead the buffer keeps its previous contents, and only the offset and size are
    // reported.
    if (bytes > 0 && mZeroOnRead)
        std::memset(pBuffer + pad, 0, static_cast<std::size_t>(bytes));
    return true;
}

// A null samples pointer with size 0 closes the run; other calls add their frames to it. The
// sample values are never read, only the size of the buffer is checked: 1000 frames of 2 channels
// need 8000 bytes.
bool OmekMute::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!samples && size == 0) {
        if (!mWriting)
            return true;
        if (mFramesWritten == 0) {
            mWriting = false;
            return true;
        }
        // Has to be set before CreateHeader, which rejects a count of 0 and derives the data size
        // from it. If that fails, mWriting stays true and the closing call can be repeated.
        mClipCount = static_cast<double>(mFramesWritten);
        if (!CreateHeader()) {
            MUTE_ERROR("OmekMute::SaveAudioFrames - CreateHeader() failed");
            return false;
        }
        mWriting = false;
        return true;
    }
    if (frames <= 0) {
        MUTE_ERROR("OmekMute::SaveAudioFrames - no samples requested?!");
        return false;
    }
    if (static_cast<long long>(size) < 4LL * frames * channels) {
        MUTE_ERROR("OmekMute::SaveAudioFrames - sample buffer too small!");
        return false;
    }
    // The first block after a close starts a new count, so two runs are not added together.
    if (!mWriting)
        mFramesWritten = 0;
    mFramesWritten += frames;
    mWriting = true;
    return true;
}

bool OmekMute::GetAudioEditUnit(OmekSound&, int, std::int64_t, int)
{
    return true;
}

// Completes the format and checks it; nothing is written to a file. A field of -1 counts as unset
// and takes its option or default, while values set earlier win over the options.
bool OmekMute::CreateHeader()
{
    const char* name = GetFileName() ? GetFileName() : "";
    if (mClipCount <= 0 && mClipCount != -1) {
        MUTE_ERROR("OmekMute::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    const char* options = GetOptions() ? GetOptions() : "";
    if (mAudio.mChannels == -1) {
        mAudio.mChannels = 2;
        OmekOption("channels", mAudio.mChannels, options);
    }
    if (mAudio.mBits == -1) {
        // The default depth is 24 here, but 32 in AnalyzeHeader.
        mAudio.mBits = 24;
        OmekOption("bits", mAudio.mBits, options);
    }
    if (mAudio.mFrequency == -1) {
        mAudio.mFrequency = 48000;
        if (!OmekOption("frequency", mAudio.mFrequency, options))
            OmekOption("freq", mAudio.mFrequency, options);
    }
    if (mTimeReference == -1) {
        mTimeReference = 0;
        OmekOption("timereference", mTimeReference, options);
    }
    // Both limits are themselves allowed: 1000 Hz and 1000000 Hz pass.
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        MUTE_FIGURES(OmekLogError, "OmekMute::CreateHeader - Unsupported mAudio.mFrequency of %g Hz on file %s",
                     mAudio.mFrequency, name);
        MUTE_ERROR("OmekMute::CreateHeader - unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
        MUTE_FIGURES(OmekLogError, "OmekMute::CreateHeader - Unsupported mAudio.mChannels of %d on file %s",
                     mAudio.mChannels, name);
        MUTE_ERROR("OmekMute::CreateHeader - unsupported mAudio.mChannels");
        return false;
    }
    const int bits = mAudio.mBits;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        MUTE_FIGURES(OmekLogError, "OmekMute::CreateHeader - Unsupported mAudio.mBits of %d on file %s", bits, name);
        MUTE_ERROR("OmekMute::CreateHeader - unsupported mAudio.mBits");
        return false;
    }
    mClipStart = 0;
    mLittleEndian = true;
    mDataOffset = 0;
    // Bytes per frame times frames, using the real sample width instead of the 4 bytes of the
    // buffers: 2 channels of 24 bits over 48000 frames give 2 * 3 * 48000 = 288000.
    mDataSize = static_cast<int>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(static_cast<double>(mAudio.mChannels * ((bits + 7) / 8)) * mClipCount)));
    if (mVerbose)
        MUTE_FIGURES(OmekLogTrace,
                     "OmekMute::CreateHeader - %f audio sample frames of %d bits %d channels %g Hz at file offset %lld",
                     mClipCount, bits, mAudio.mChannels, mAudio.mFrequency, static_cast<long long>(mDataOffset));
    return true;
}

bool OmekMute::ImportImage(char*, const char*, int)
{
    MUTE_ERROR("OmekMute::ImportImage - not implemented yet");
    return false;
}

bool OmekMute::ExportImage(char*, int*, const char*)
{
    MUTE_ERROR("OmekMute::ExportImage - not implemented yet");
    return false;
}

const OmekFormatModule& OmekMuteFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mute";
        m.typeKey = "MUTE";
        m.create = OmekCreate<OmekMute>;
        return m;
    }();
    return module;
}
