// FreeMxfImp: AAC sound of H.264 proxy files. Every sound track (a stereo
// pair) has a decoder of its own; a thread walks the file edit unit by edit
// unit from the first wanted sample and feeds each track's access units to
// its decoder, whose sample ring is the only hand-over to the loads. The
// thread holds the reader's lock only for each edit unit's lookup and read,
// so frame reads of the same file interleave with it, and decodes outside
// the lock, so a full ring never stalls a frame read.
#include "omek/codec/AvDecoder.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using namespace mxflib;

#define INIT_ERROR(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::AacInitSequenceDecoders - " text)
#define WALK_ERROR(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::AacDecoding - " text)
#define AAC_LOAD_ERROR(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::LoadAudioFrames - " text)

namespace {

// Hands the access units of one sound element to each: ADTS frames one by
// one (an edit unit may hold several), anything else as a whole. The
// result of the first each that fails, else 0.
template <typename Each>
int ForEachAccessUnit(const std::uint8_t* data, int size, Each each)
{
    int at = 0;
    while (at < size) {
        const std::uint8_t* p = data + at;
        const int left = size - at;
        int length = left;
        if (left >= 7 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) {
            const int frame = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
            if (frame >= 7 && frame <= left)
                length = frame;
        }
        const int result = each(p, length);
        if (result != 0)
            return result;
        at += length;
    }
    return 0;
}

}  // namespace

bool FreeMxfImp::AacInitSequenceDecoders(int count)
{
    if (!mpTable || !mpMxfReader || !mpClip) {
        INIT_ERROR("!mScratch2.GetBuffer() || !mpTable || !mpMxfReader");
        return false;
    }
    const int n = std::min(count, static_cast<int>(QEMMXF_MAX_AUDIO_TRACKS));
    if (n < 1) {
        INIT_ERROR("!mScratch2.GetBuffer() || !mpTable || !mpMxfReader");
        return false;
    }
    bool primed[QEMMXF_MAX_AUDIO_TRACKS] = {};
    for (int i = 0; i < n; ++i) {
        if (mpAacSequenceDecoders[i])
            continue;
        mpAacSequenceDecoders[i].reset(new (std::nothrow) avstreamcodec::AudioDecoder(8));
        if (!mpAacSequenceDecoders[i]) {
            INIT_ERROR("new avstreamcodec::AudioDecoder() failed");
            return false;
        }
        if (!mpAacSequenceDecoders[i]->Start(avstreamcodec::AUDIO_CODEC_AAC, avstreamcodec::SAMPLE_S32, 0, 0)) {
            INIT_ERROR("mpAacSequenceDecoders[i]->Start() failed");
            mpAacSequenceDecoders[i].reset();
            return false;
        }
    }
    ++mAacDecoderSets;
    std::vector<std::unique_ptr<QemCore::Blob>> blobs;
    for (int i = 0; i < n; ++i)
        blobs.emplace_back(new QemCore::Blob());
    std::vector<QemCore::Blob*> pointers;
    for (auto& b : blobs)
        pointers.push_back(b.get());
    std::vector<char*> data(static_cast<std::size_t>(n));
    std::vector<int> sizes(static_cast<std::size_t>(n));
    QemCore::Blob span;
    const std::int64_t units = mpClip->mVideo.mTotalFrames > 0 ? mpClip->mVideo.mTotalFrames : mpMxfReader->mDuration;
    int done = 0;
    for (std::int64_t u = 0; u < units && done < n; ++u) {
        {
            std::lock_guard<std::recursive_mutex> guard(mReadLock);
            if (ReadSoundElements(*mpClip, static_cast<int>(u), span, pointers.data(), data.data(), sizes.data(), n) <
                0) {
                INIT_ERROR("mpThisGCReader->ReadFromFile() failed!");
                return false;
            }
        }
        for (int i = 0; i < n; ++i) {
            if (primed[i] || sizes[static_cast<std::size_t>(i)] <= 0)
                continue;
            avstreamcodec::AudioDecoder& decoder = *mpAacSequenceDecoders[i];
            const int result =
                ForEachAccessUnit(reinterpret_cast<const std::uint8_t*>(data[static_cast<std::size_t>(i)]),
                                  sizes[static_cast<std::size_t>(i)],
                                  [&](const std::uint8_t* p, int size) { return decoder.DecodeSampleFrame(size, p, true); });
            if (result != 0) {
                INIT_ERROR("mpAacSequenceDecoder->DecodeSampleFrame() failed");
                GlobalOmekLog.Logf(OmekLogTrace, result, "FreeMxfImp::AacInitSequenceDecoders - %s",
                                   decoder.GetErrorString());
                return false;
            }
            decoder.Flush();
            primed[i] = true;
            ++done;
        }
    }
    if (done < n)
        INIT_ERROR("not every sound track holds an access unit");
    return done == n;
}

void FreeMxfImp::AacDecodingThread(std::int64_t startSample)
{
    mAacThreadRunning = true;
    AacDecoding(startSample);
    // Whatever ended the walk, nobody may wait on a decoder for samples
    // that will not come.
    for (int i = 0; i < mAudioTrackCount && i < static_cast<int>(QEMMXF_MAX_AUDIO_TRACKS); ++i)
        if (mpAacSequenceDecoders[i])
            mpAacSequenceDecoders[i]->Quit();
    mAacThreadRunning = false;
}

void FreeMxfImp::AacDecoding(std::int64_t startSample)
{
    if (!mpAacSequenceDecoders[0] || !mpTable || !mpMxfReader || !mpClip) {
        WALK_ERROR("!mpAacSequenceDecoder || !mScratch2.GetBuffer() || !mpTable || !mpMxfReader");
        return;
    }
    const int tracks = std::min(mAudioTrackCount, static_cast<int>(QEMMXF_MAX_AUDIO_TRACKS));
    double frameRate = 0, sampleRate = 0;
    int channels = 0;
    std::int64_t units = 0;
    {
        // The clip's counts change under the lock while a growing file grows.
        std::lock_guard<std::recursive_mutex> guard(mReadLock);
        frameRate = mpClip->mFrameRate;
        sampleRate = mpClip->mAudio.mFrequency > 0 ? mpClip->mAudio.mFrequency : 48000.0;
        channels = mpClip->mAudio.mChannels;
        units = mpClip->mVideo.mTotalFrames > 0 ? mpClip->mVideo.mTotalFrames : mpMxfReader->mDuration;
    }
    std::vector<std::unique_ptr<QemCore::Blob>> blobs;
    std::vector<QemCore::Blob*> pointers;
    for (int i = 0; i < tracks; ++i) {
        blobs.emplace_back(new QemCore::Blob());
        pointers.push_back(blobs.back().get());
    }
    std::vector<char*> data(static_cast<std::size_t>(tracks));
    std::vector<int> sizes(static_cast<std::size_t>(tracks));
    QemCore::Blob span;
    // The edit unit that holds the start sample, at the file's sampling rate.
    std::int64_t u = static_cast<std::int64_t>(static_cast<double>(startSample) * frameRate / sampleRate + 0.5);
    for (; u < units; ++u) {
        if (mAacThreadStop)
            return;
        {
            std::lock_guard<std::recursive_mutex> guard(mReadLock);
            IndexPos pos;
            // A miss extends the index here, without the clip's own
            // bookkeeping, which belongs to the caller's thread.
            if (!mpTable->Lookup(u, pos) &&
                (!mpMxfReader->UpdateIndexTable(u, true, GetCBREditUnitSize(*mpClip)) || !mpTable->Lookup(u, pos))) {
                WALK_ERROR("mpTable->Lookup() failed");
                return;
            }
            if (ReadSoundElements(*mpClip, static_cast<int>(u), span, pointers.data(), data.data(), sizes.data(),
                                  tracks) < 0) {
                WALK_ERROR("mpThisGCReader->ReadFromFile() failed!");
                return;
            }
        }
        int decodedChannels = 0;
        for (int j = 0; j < tracks && decodedChannels < channels; ++j) {
            if (sizes[static_cast<std::size_t>(j)] <= 0 || !mpAacSequenceDecoders[j])
                continue;
            avstreamcodec::AudioDecoder& decoder = *mpAacSequenceDecoders[j];
            const int result =
                ForEachAccessUnit(reinterpret_cast<const std::uint8_t*>(data[static_cast<std::size_t>(j)]),
                                  sizes[static_cast<std::size_t>(j)],
                                  [&](const std::uint8_t* p, int size) { return decoder.DecodeSampleFrame(size, p, true); });
            if (result != 0) {
                // A stop wakes a decoder waiting for room by quitting it:
                // that is no decoding failure.
                if (mAacThreadStop)
                    return;
                WALK_ERROR("mpAacSequenceDecoder->DecodeSampleFrame() failed");
                GlobalOmekLog.Logf(OmekLogTrace, result, "FreeMxfImp::AacDecoding - %s", decoder.GetErrorString());
                return;
            }
            decodedChannels += decoder.GetChannels();
        }
    }
    for (auto& decoder : mpAacSequenceDecoders)
        if (decoder)
            decoder->DecodeSampleFrame(0, nullptr, false);
    GlobalOmekLog.Log(OmekLogTrace, 0, "FreeMxfImp::AacDecoding(): reach the file end");
}

void FreeMxfImp::StopAacDecoderThread()
{
    if (!mAacThread)
        return;
    // Also before the thread has marked itself running: it checks the flag
    // before every edit unit.
    mAacThreadStop = true;
    // A decoder waiting for room in its ring is woken by quitting it; the
    // decoders of a stopped thread are not used again.
    for (auto& decoder : mpAacSequenceDecoders)
        if (decoder)
            decoder->Quit();
    if (mAacThread->joinable())
        mAacThread->join();
    mAacThread.reset();
}

bool FreeMxfImp::LoadAacAudio(int* filled, OmekIo& rClip, std::int64_t p, int samples, char* buffer, int allocated)
{
    *filled = 0;
    const int channels = rClip.mAudio.mChannels;
    const int tracks = std::min(mAudioTrackCount, static_cast<int>(QEMMXF_MAX_AUDIO_TRACKS));
    if (tracks < 1 || channels < tracks) {
        AAC_LOAD_ERROR("mAudioTrackCount <= 0");
        return false;
    }
    const int perTrack = channels / tracks;
    const bool continuous = p == mLastAudioSample + 1;
    // Decoders of a stopped or finished thread have quit: a restart takes a
    // fresh, primed set.
    const bool restart = !mpAacSequenceDecoders[0] || !continuous;
    if (restart) {
        StopAacDecoderThread();
        if (mpAacSequenceDecoders[0] && !continuous)
            for (auto& decoder : mpAacSequenceDecoders)
                decoder.reset();
        if (!AacInitSequenceDecoders(tracks)) {
            AAC_LOAD_ERROR("AacInitSequenceDecoder() failed");
            for (auto& decoder : mpAacSequenceDecoders)
                decoder.reset();
            return false;
        }
        mAacThreadStop = false;
        try {
            mAacThread.reset(new std::thread(&FreeMxfImp::AacDecodingThread, this, p));
        } catch (...) {
            mAacThread.reset();
            AAC_LOAD_ERROR("new boost::thread( FreeMxfImp::AacDecodingThread ) failed");
            for (auto& decoder : mpAacSequenceDecoders)
                decoder.reset();
            return false;
        }
        ++mAacThreadStarts;
    }
    // Samples are taken in chunks, track after track: the thread decodes
    // every track of an edit unit before the next, so no track's ring fills
    // while another is waited on.
    const int chunk = std::min(samples, 16384);
    int widest = 1;
    for (int t = 0; t < tracks; ++t)
        if (mpAacSequenceDecoders[t])
            widest = std::max(widest, mpAacSequenceDecoders[t]->GetChannels());
    QemCore::Blob scratch;
    const std::int64_t request = static_cast<std::int64_t>(std::max(chunk, 1024)) * widest * 4;
    if (request > (1 << 30) || !scratch.Request(static_cast<int>(request))) {
        AAC_LOAD_ERROR("scratch.Request( request1 ) failed");
        return false;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(samples) * channels * 4);
    std::vector<bool> ended(static_cast<std::size_t>(tracks), false);
    for (int delivered = 0; delivered < samples;) {
        const int want = std::min(chunk, samples - delivered);
        int done = 0;
        for (int t = 0; t < tracks && done < channels; ++t, done += perTrack) {
            if (ended[static_cast<std::size_t>(t)])
                continue;
            avstreamcodec::AudioDecoder* decoder = mpAacSequenceDecoders[t].get();
            int taken = 0;
            const int result = decoder ? decoder->GetSamples(want, scratch.allocated,
                                                             reinterpret_cast<std::uint8_t*>(scratch.data), &taken,
                                                             true, 0, 0)
                                       : avstreamcodec::AudioDecoder::RESULT_ERROR;
            if (result != avstreamcodec::AudioDecoder::RESULT_OK) {
                AAC_LOAD_ERROR("mpAacSequenceDecoders[i]->GetSamples() failed");
                // The walk has failed: the next load starts a new one
                // rather than waiting on these decoders again.
                StopAacDecoderThread();
                for (auto& d : mpAacSequenceDecoders)
                    d.reset();
                return false;
            }
            // Fewer samples than asked: the stream has ended, the rest of
            // the track stays silent.
            if (taken < want)
                ended[static_cast<std::size_t>(t)] = true;
            const int c = decoder->GetChannels();
            const int copy = std::min(c, perTrack);
            const auto* in = reinterpret_cast<const std::int32_t*>(scratch.data);
            auto* out = reinterpret_cast<std::int32_t*>(buffer) + static_cast<std::size_t>(delivered) * channels + done;
            for (int f = 0; f < taken; ++f)
                std::memcpy(out + static_cast<std::size_t>(f) * channels, in + static_cast<std::size_t>(f) * c,
                            static_cast<std::size_t>(copy) * 4);
        }
        delivered += want;
    }
    (void)allocated;
    *filled = samples * channels * 4;
    return true;
}
