// Sound properties of a clip and the audio edit-unit operations: the layout
// a clip stores, the edit-unit count of an audio clip, the generic
// PutAudioEditUnit of writers and the interleaved-to-planar conversion it
// needs.

#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"
#include "qemcore/BlobPool.h"

#include <cmath>
#include <cstring>

namespace {

QemCore::BlobPool& ConvertScratchPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// Restores a flag on every exit.
struct FlagGuard {
    bool& flag;
    bool saved;
    FlagGuard(bool& f, bool value) : flag(f), saved(f) { flag = value; }
    ~FlagGuard() { flag = saved; }
};

}  // namespace

int OmekIo::SecondsToSamples(double seconds, double rate)
{
    if (seconds <= 0 || rate <= 0)
        return 0;
    const double product = seconds * rate;
    if (product >= 1073741823.0)
        return 0x3FFFFFFF;
    return static_cast<int>(std::floor(product + 0.5));
}

OmekSoundProps* OmekIo::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out)
        return nullptr;
    out->Clear();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = mAudio.mBits;
    out->mSamples = samples;
    out->mContainerBits = mAudio.mContainerBits > 0 ? mAudio.mContainerBits : (mAudio.mBits + 7) / 8 * 8;
    return out;
}

std::int64_t OmekIo::GetAudioEditUnitCount()
{
    if (mClipCount < 0 || mAudio.mFrequency <= 0 || mFrameRate <= 0 || mFrameRate >= mAudio.mFrequency) {
        OMEK_WRAP_ERROR("OmekIo::GetAudioEditUnitCount - mClipCount < 0 || mAudio.mFrequency <= 0 || mFrameRate <= 0 "
                        "|| mFrameRate >= mAudio.mFrequency");
        return -1;
    }
    return static_cast<std::int64_t>(std::floor(mFrameRate * (mClipCount / mAudio.mFrequency) + 0.5));
}

bool OmekIo::GenericPutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int, int)
{
    if (!in.mpBuffer || in.mAllocated <= 0) {
        OMEK_WRAP_ERROR("OmekIo::GenericPutAudioEditUnit - !rIn.GetRawBufferStart() || rIn.GetCapacity() <= 0");
        return false;
    }
    if (!in.IsValid() || !format.IsValid()) {
        OMEK_WRAP_ERROR("OmekIo::GenericPutAudioEditUnit - !rIn.IsValid() || !rFormat.IsValid()");
        return false;
    }
    const int samples = format.mSamples;
    if (samples < 1) {
        OMEK_WRAP_ERROR("OmekIo::GenericPutAudioEditUnit - samples <= 0");
        return false;
    }
    OmekSoundProps clip;
    GetSoundProps(&clip, samples);
    FlagGuard bypass(mAudio.mBypassCodec, true);
    if (format == clip) {
        return SaveAudioFrames(0, samples, mAudio.mChannels, -1,
                               reinterpret_cast<const int*>(in.mpBuffer + in.mDataOffset), in.mAllocated);
    }
    const long long bytes = static_cast<long long>(samples) * ((clip.mContainerBits + 7) / 8) * clip.mChannels;
    QemCore::PooledBlob scratch(ConvertScratchPool());
    if (bytes <= 0 || bytes > INT32_MAX || !scratch.Request(static_cast<int>(bytes))) {
        OMEK_WRAP_ERROR("OmekIo::GenericPutAudioEditUnit - scratch.Request() failed");
        return false;
    }
    OmekSoundProps cleared;
    OmekSound converted(scratch.data, scratch.allocated, cleared, clip);
    OmekSound input(in, cleared, format);
    if (!ConvertAudio(converted, input)) {
        OMEK_WRAP_ERROR("OmekIo::GenericPutAudioEditUnit - OmekIo::ConvertAudio() failed");
        return false;
    }
    return SaveAudioFrames(0, samples, mAudio.mChannels, -1, reinterpret_cast<const int*>(scratch.data),
                           scratch.allocated);
}

bool OmekIo::ConvertAudio(OmekSoundBuffer& out, const OmekSoundBuffer& in)
{
    const OmekSoundProps& from = in.mProps[1];
    OmekSoundProps& to = out.mProps[1];
    if (from.mSamples <= 0) {
        out.mHeaderSize = 0;
        out.mDataSize = 0;
        to.mSamples = 0;
        return true;
    }
    if (!out.IsValid() || !in.IsValid()) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - invalid parameter(s)");
        return false;
    }
    if (out.mpBuffer == in.mpBuffer) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - in-place conversion is not supported");
        return false;
    }
    if (from.mChannels != to.mChannels) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - channel count mismatch");
        return false;
    }
    if (from.mFrequency != to.mFrequency) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - sample frequency mismatch");
        return false;
    }
    if (from.mAes3 != to.mAes3) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - AES3 <-> AIFF|WAVE mismatch");
        return false;
    }
    if (from.mBigEndian != to.mBigEndian) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - endianess mismatch");
        return false;
    }
    if (from.mContainerBits != to.mContainerBits) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - sample container size mismatch");
        return false;
    }
    if (from.mBits != to.mBits) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - sample bit size mismatch");
        return false;
    }
    if (from.mPlanar || !to.mPlanar) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - NOT YET IMPLEMENTED");
        return false;
    }
    out.SetUsedDataSize(0);
    const int bytes = (from.mContainerBits + 7) / 8;
    const long long block = static_cast<long long>(from.mSamples) * bytes;
    const long long total = block * from.mChannels;
    if (bytes <= 0 || from.mChannels <= 0 || in.mDataSize < total) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - input buffer overflow");
        return false;
    }
    if (out.mAllocated < out.mDataOffset + total) {
        OMEK_WRAP_ERROR("OmekIo::ConvertAudio - output buffer overflow");
        return false;
    }
    const char* source = in.mpBuffer + in.mDataOffset;
    char* target = out.mpBuffer + out.mDataOffset;
    for (long long i = 0; i < from.mSamples; ++i)
        for (int j = 0; j < from.mChannels; ++j)
            std::memcpy(target + j * block + i * bytes, source + (i * from.mChannels + j) * bytes,
                        static_cast<std::size_t>(bytes));
    return out.SetUsedDataSize(static_cast<int>(total));
}
