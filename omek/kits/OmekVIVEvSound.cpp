// VIVEvImp sound: the clip's sound as Broadcast Wave streams (a WAVE header
// in front of the first bytes of each stream), the JPEG 2000 sound cache of
// separate-field files, and the silent tracks XDCAM and P2 files carry when
// the clip has no sound.
#include "omek/kits/OmekVIVEvImp.h"

#include "omek/container/OmekWave.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEv.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/sdk/vivev/mxf_tk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXFTKIMP_SOURCE text)
#define IMP_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MXFTKIMP_SOURCE text)

constexpr int kWaveHeaderSize = 4096;

// File types whose sound tracks are there whether sound comes or not:
// silence goes with each picture of a clip without sound, so that the
// packages reach the file as the pictures come (an OP1a MPEG-2 file of an
// XDCAM HD picture has its four tracks).
bool SilentFileType(unsigned type)
{
    return type == OmekVIVEv::TypeXdcamImx || type == OmekVIVEv::TypeXdcamHd || type == OmekVIVEv::TypeP2 ||
           type == OmekVIVEv::TypeXdcamDv || type == OmekVIVEv::TypeOp1aXdcamEx || type == OmekVIVEv::TypeOp1aMpeg2;
}

// 1: one channel per adapter, 2: one stream per channel, 3: interleaved.
int SoundLayout(unsigned type)
{
    switch (type) {
    case OmekVIVEv::TypeAvidOpAtom:
    case OmekVIVEv::TypeP2:
        return 1;
    case OmekVIVEv::TypeXdcamHd:
    case OmekVIVEv::TypeXdcamDv:
    case OmekVIVEv::TypeOp1aDvcpro:
    case OmekVIVEv::TypeOp1aXdcamEx:
    case OmekVIVEv::TypeOp1aMpeg2:
        return 2;
    default:
        return 3;
    }
}

}  // namespace

bool VIVEvImp::MakeWaveHeader(int channels, int bits, double frequency, std::vector<char>& out)
{
    OmekRf64 clip;
    char options[64];
    std::snprintf(options, sizeof options, "count=%d,bits=%d", 10000, bits);
    if (!clip.CreateSequence("dummy", options) || !clip.CreateCF(channels, frequency)) {
        IMP_ERROR("VIVEvImp::MakeWaveHeader - clip.CreateCF() failed");
        return false;
    }
    out.assign(kWaveHeaderSize, 0);
    int filled = 0;
    if (!clip.ExportHeader(out.data(), kWaveHeaderSize, &filled) || filled != kWaveHeaderSize) {
        IMP_ERROR("VIVEvImp::MakeWaveHeader - clip.ExportHeader failed");
        return false;
    }
    return true;
}

bool VIVEvImp::NeedsSilence() const
{
    // The essence type says it when set; else the clip's video and audio
    // flags do.
    const int essence = mrClip.GetEssenceType();
    const bool videoOnly = essence != Omek::EssenceTypeUnknown
                               ? (essence & Omek::EssenceTypeVideo) && !(essence & Omek::EssenceTypeAudio)
                               : mrClip.HasVideo() && !mrClip.CarriesSound();
    return videoOnly && SilentFileType(mrClip.mFileType);
}

bool VIVEvImp::Jp2kCacheInUse() const
{
    return mrClip.mFileType == OmekVIVEv::TypeOp1aJp2k && mrClip.mFields == 2 && mAudioCache.mSamples > 0;
}

int VIVEvImp::WriteSound(int stream, const void* data, int size)
{
    if (mrClip.mFileType == OmekVIVEv::TypeP2)
        return TryToWriteP2(data, size);
    return TryToWrite(stream, data, size);
}

// Every stream the sound of a call goes to must be a sound stream of the
// file: sound never lands in the picture or the ANC track.
bool VIVEvImp::SoundStreamsFor(int layout, int channels) const
{
    if (!mpStreamTask)
        return false;
    const int first = layout == 1 ? 0 : 1;
    const int last = layout == 2 ? channels : first;
    for (int stream = first; stream <= last; ++stream) {
        int code = 0, value = 0;
        bool flag = false;
        if (stream >= mpStreamTask->mStreamCount || !mpStreamTask->get_stream_info(stream, &code, &flag, &value) ||
            code != opencube::mxf_tk_2_7::essence_bwf) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MXFTKIMP_SOURCE "VIVEvImp::SaveAudioFrames - the file has no sound stream %d for "
                                                    "the clip's sound (%d streams, %d channels): nothing written",
                               stream, mpStreamTask->mStreamCount, channels);
            return false;
        }
    }
    return true;
}

bool VIVEvImp::SaveAudioFrames(std::int64_t, int samples, int channels, const void* buffer, int size)
{
    const unsigned type = mrClip.mFileType;
    const bool jp2kFields = type == OmekVIVEv::TypeOp1aJp2k && mrClip.mFields == 2;
    if (samples < 1 || channels < 1) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - samples <= 0 || channels <= 0");
        return false;
    }
    const bool drain = jp2kFields && !buffer && size == 0;
    if (!drain && (!buffer || size <= 0)) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - !pBuffer || allocated <= 0");
        return false;
    }
    if (mrClip.mSoundWriteOffset < 0) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - mrClip.mAudio.mSaveFrame < 0");
        return false;
    }
    if (mrClip.mAudio.mChannels <= 0) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - mrClip.mAudio.mChannels <= 0");
        return false;
    }
    if (mrClip.mAudio.mBits <= 0) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - mrClip.mAudio.mBits <= 0");
        return false;
    }
    const int bps = (mrClip.mAudio.mBits + 7) / 8;
    if (buffer && static_cast<long long>(size) < static_cast<long long>(samples) * bps * channels) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - 4 * channels * samples > allocated");
        return false;
    }
    if (!mIsDirty && !Create(false)) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - CreateAudio() failed!");
        return false;
    }

    const int layout = SoundLayout(type);
    if (!SoundStreamsFor(layout, channels))
        return false;
    std::vector<char> header;
    long long expected = 0, written = 0;
    if (layout != 3) {
        const int n = layout == 1 ? 1 : channels;
        const int length = samples * bps;
        const char* bytes = static_cast<const char*>(buffer);
        if (mSoundHeaderPending && !MakeWaveHeader(1, mrClip.mAudio.mBits, mrClip.mAudio.mFrequency, header)) {
            IMP_ERROR("VIVEvImp::SaveAudioFrames - clip.ExportHeader failed");
            return false;
        }
        std::vector<char> block;
        for (int i = 0; i < n; ++i) {
            const char* channel = bytes + static_cast<std::ptrdiff_t>(i) * length;
            const int stream = layout == 1 ? 0 : i + 1;
            int put = 0;
            if (mSoundHeaderPending) {
                block.assign(header.begin(), header.end());
                block.insert(block.end(), channel, channel + length);
                expected += static_cast<long long>(block.size());
                put = WriteSound(stream, block.data(), static_cast<int>(block.size()));
            } else {
                expected += length;
                put = WriteSound(stream, channel, length);
            }
            if (put == 0)
                return false;
            written += put;
        }
        if (written != expected) {
            IMP_ERROR("VIVEvImp::SaveAudioFrames - nb_written != size_to_write!");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        mSoundHeaderPending = false;
        mSamplesWritten += samples;
        return true;
    }

    // Interleaved, stream 1.
    const int frameBytes = bps * channels;
    int toWrite = samples;
    const char* data = static_cast<const char*>(buffer);
    if (jp2kFields) {
        AudioCache& cache = mAudioCache;
        const int incoming = drain ? 0 : samples * frameBytes;
        const int cachedBefore = cache.mSamples;
        if (!drain) {
            if (cache.mCache.size() < static_cast<std::size_t>(3) * static_cast<std::size_t>(size))
                cache.mCache.resize(static_cast<std::size_t>(3) * static_cast<std::size_t>(size));
            if (cache.mCache.size() < static_cast<std::size_t>(incoming) + static_cast<std::size_t>(cache.mValidSize)) {
                IMP_ERROR("VIVEvImp::SaveAudioFrames -  mAudioCache.mCache.GetSize() < allocated + "
                          "mAudioCache.mValidSize");
                return false;
            }
            std::memcpy(cache.mCache.data() + cache.mValidSize, buffer, static_cast<std::size_t>(incoming));
            cache.mValidSize += incoming;
            cache.mSamples += samples;
        }
        if (!mJp2kVideoIsWritten) {
            IMP_TRACE("VIVEvImp::SaveAudioFrames - !mJp2kVideoIsWritten", __LINE__);
            return true;
        }
        const double rate = mrClip.mFrameRate;
        const int slot = static_cast<int>(mSoundWrites % 5);
        if (rate > 29.9 && rate < 30)
            toWrite = (slot == 0 || slot == 1 || slot == 3) ? 1602 : 1601;
        else if (rate > 59.9 && rate < 60)
            toWrite = slot == 4 ? 800 : 801;
        else
            toWrite = (drain || cachedBefore == 0) ? cache.mSamples : cachedBefore;
        if (cache.mSamples < toWrite) {
            IMP_ERROR("VIVEvImp::SaveAudioFrames - VIVEvImp::SaveAudioFrames - samples_to_write > mAudioCache.mSamples");
            toWrite = cache.mSamples;
        }
        if (toWrite <= 0)
            return true;
        data = cache.mCache.data();
    }
    const int bytes = toWrite * frameBytes;
    int put = 0;
    if (mSoundHeaderPending) {
        if (!MakeWaveHeader(mrClip.mAudio.mChannels, mrClip.mAudio.mBits, mrClip.mAudio.mFrequency, header)) {
            IMP_ERROR("VIVEvImp::SaveAudioFrames - clip.ExportHeader failed");
            return false;
        }
        header.insert(header.end(), data, data + bytes);
        expected = static_cast<long long>(header.size());
        put = TryToWrite(1, header.data(), static_cast<int>(header.size()));
    } else {
        expected = bytes;
        put = TryToWrite(1, data, bytes);
    }
    if (put == 0)
        return false;
    ++mSoundWrites;
    if (put != expected) {
        IMP_ERROR("VIVEvImp::SaveAudioFrames - nb_written != size_to_write!");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    mSoundHeaderPending = false;
    if (jp2kFields) {
        AudioCache& cache = mAudioCache;
        std::memmove(cache.mCache.data(), cache.mCache.data() + bytes, static_cast<std::size_t>(cache.mValidSize - bytes));
        cache.mValidSize -= bytes;
        cache.mSamples -= toWrite;
    }
    mSamplesWritten += toWrite;
    return true;
}

// ---------------------------------------------------------------------------
// Silence

VIVEvImp::Mute::Mute(VIVEvImp& owner)
    : mOwner(owner), mFrameRate(owner.mrClip.mFrameRate), mFileType(owner.mrClip.mFileType)
{
    const OmekVIVEv& clip = owner.mrClip;
    mBits = clip.mFileType == OmekVIVEv::TypeXdcamHd && clip.mPixel == 126 ? 24 : 16;
    mChannels = clip.mFileType == OmekVIVEv::TypeXdcamImx ? 2 : 1;
}

bool VIVEvImp::Mute::InitMute()
{
    const std::size_t request = static_cast<std::size_t>(mBits / 8 * mChannels * 4004 + 16384);
    mMute.assign(request, 0);
    mHeaderSize = 0;
    if (!SilentFileType(mFileType))
        return true;
    std::vector<char> header;
    if (!MakeWaveHeader(mChannels, mBits, 48000, header)) {
        IMP_ERROR("VIVEvImp::Mute::InitMut() - clip.ExportHeader() failed");
        return false;
    }
    if (request - header.size() < static_cast<std::size_t>(mBits / 8 * mChannels * 2000)) {
        IMP_ERROR("VIVEvImp::Mute::InitMut() - buffer too small");
        return false;
    }
    std::memcpy(mMute.data(), header.data(), header.size());
    mHeaderSize = static_cast<int>(header.size());
    return true;
}

int VIVEvImp::Mute::GetWriteSize(std::int64_t index, int* samples) const
{
    int count = 0;
    if (samples)
        *samples = 0;
    if (!SilentFileType(mFileType)) {
        IMP_ERROR("VIVEvImp::Mute::GetWriteSize: ERROR - unsupported mxf file type");
        return 0;
    }
    const double rate = mFrameRate;
    if (rate > 23.9 && rate < 24)
        count = 2002;
    else if (rate > 29.9 && rate < 30)
        count = index % 5 == 4 ? 1600 : 1602;
    else if (rate == 25)
        count = 1920;
    else if (rate == 24)
        count = 2000;
    else if (rate > 59.9 && rate < 60)
        count = index % 5 == 4 ? 800 : 801;
    else if (rate == 50)
        count = 960;
    else
        IMP_ERROR("VIVEvImp::Mute::GetWriteSize: ERROR - unsupported frame rate ( not 29.97, not 25)");
    if (samples)
        *samples = count;
    return mBits / 8 * mChannels * count + (index == 0 ? mHeaderSize : 0);
}

bool VIVEvImp::WriteDumbAudio()
{
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    const unsigned type = mrClip.mFileType;
    if (type == OmekVIVEv::TypeP2 && mrClip.Imps().size() != 3) {
        IMP_ERROR("VIVEvImp::WriteDumbAudio(): - mrClip.mNumberVIVEvImpArrayObjects != 3");
        return false;
    }
    if (!mpDumbAudio) {
        mpDumbAudio.reset(new (std::nothrow) Mute(*this));
        if (!mpDumbAudio) {
            IMP_ERROR("VIVEvImp::WriteDumbAudio(): - new Mute() failed!");
            return false;
        }
        if (!mpDumbAudio->InitMute()) {
            mpDumbAudio.reset();
            IMP_ERROR("VIVEvImp::mpDumbAudio->WriteDumbAudio(): - InitMute() failed!");
            return false;
        }
    }
    const std::int64_t index = mSilentFrames++;
    int samples = 0;
    const int size = mpDumbAudio->GetWriteSize(index, &samples);
    if (size == 0) {
        IMP_ERROR("VIVEvImp::mpDumbAudio->WriteDumbAudio(): - size_to_write == 0");
        return false;
    }
    const char* data = mpDumbAudio->Data() + (index == 0 ? 0 : mpDumbAudio->HeaderSize());
    auto toStreams = [&](int count) {
        long long written = 0;
        for (int stream = 1; stream <= count; ++stream) {
            const int put = TryToWrite(stream, data, size);
            if (put == 0)
                break;
            written += put;
        }
        if (written != static_cast<long long>(count) * size) {
            IMP_ERROR("VIVEvImp::WriteDumbAudio - nb_written != size_to_write!");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        return true;
    };
    switch (type) {
    case OmekVIVEv::TypeXdcamImx:
        if (TryToWrite(1, data, size) != size) {
            IMP_ERROR("VIVEvImp::WriteDumbAudio - VIVEvImp::WriteDumbAudio - TryToWriteP() failed");
            return false;
        }
        return true;
    case OmekVIVEv::TypeXdcamHd:
    case OmekVIVEv::TypeOp1aXdcamEx:
    case OmekVIVEv::TypeOp1aMpeg2:
        return toStreams(XdcamHdTrackCount());
    case OmekVIVEv::TypeXdcamDv:
        return toStreams(4);
    case OmekVIVEv::TypeP2: {
        bool ok = true;
        for (std::size_t i = 1; i < 3; ++i) {
            VIVEvImp* audio = mrClip.Imps()[i].get();
            if (!audio || audio->TryToWriteP2(data, size) != size) {
                ok = false;
                continue;
            }
            audio->mSamplesWritten += samples;
        }
        if (!ok) {
            IMP_ERROR("VIVEvImp::WriteDumbAudio - TryToWriteP2() failed");
            OmekVIVEv::LogVivEvErrors();
        }
        return ok;
    }
    default:
        IMP_ERROR("VIVEvImp::WriteDumbAudio - Unsupported mxf file type!");
        return false;
    }
}
