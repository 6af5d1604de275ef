/*
 * Delivers pictures by frame number and PCM samples by sample position, fed by packets from an LXF
 * demuxer that each decoder owns. A request that follows the last one continues with the next
 * packet, while any other seeks first. The video side pushes packets into the codec until the
 * wanted picture comes out; the audio side unpacks them into a ring of interleaved 32-bit samples
 * and copies from there. Open has to succeed before anything is read, and each read moves the
 * position that the next one is compared with.
 */
#include "omek/container/LxfDecoder.h"

#include "omek/codec/AvDecoder.h"
#include "omek/container/OmekContainerLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// The text is joined to its neighbours as string literals, so it must itself be a literal and not
// a variable.
#define LXF_DEC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_LXF_SOURCE "lxfcodec::" text)

namespace lxfcodec {

LxfDecoder::~LxfDecoder() = default;

// The old demuxer is destroyed before the new one is made, so reopening never holds two at once.
// Running out of memory gives false instead of an exception.
bool LxfDecoder::NewDemuxer()
{
    mpDemuxer.reset();
    mpDemuxer.reset(new (std::nothrow) LxfDemuxer);
    return mpDemuxer != nullptr;
}

// ---------------------------------------------------------------- video

LxfVideoDecoder::LxfVideoDecoder() = default;
LxfVideoDecoder::~LxfVideoDecoder() = default;

// Picture size and field order come from actually decoding the first picture. Afterwards the
// demuxer and codec are taken back to the start, so the probe leaves no trace in later reads.
int LxfVideoDecoder::Open(const std::string& path, int outputFormat, int threads, int probeCount, bool metadataOnly,
                          bool scanCurrentLength)
{
    if (outputFormat != 0 && outputFormat != 1) {
        LXF_DEC_ERROR("LxfVideoDecoder::Open - output format not 0 (UYVY) or 1 (RGB)");
        return LXF_PIXEL_FORMAT;
    }
    mOutputFormat = outputFormat;
    if (!NewDemuxer()) {
        LXF_DEC_ERROR("LxfVideoDecoder::Open - new LxfDemuxer() failed");
        return LXF_CREATE_DEMUXER;
    }
    int rc = mpDemuxer->Open(path, true, probeCount, metadataOnly, scanCurrentLength);
    if (rc != LXF_OK)
        return rc;
    mpDemuxer->GetVideoInfo(mInfo);
    int kind = 0;
    switch (mInfo.codec) {
    case 1:
    case 2:
    case 3:
    case 9:
        kind = avstreamcodec::VIDEO_CODEC_MPEG2;
        break;
    case 10:
    case 11:
    case 12:
    case 13:
        kind = avstreamcodec::VIDEO_CODEC_H264;
        break;
    // Kept apart from the default case so that callers can tell a file without video from one with
    // a codec that isn't handled.
    case LXF_CODEC_NONE:
        LXF_DEC_ERROR("LxfVideoDecoder::Open - no video");
        return LXF_NO_MEDIA;
    default:
        LXF_DEC_ERROR("LxfVideoDecoder::Open - unsupported video codec");
        return LXF_VIDEO_CODEC;
    }
    mpVideoDecoder.reset(new (std::nothrow) avstreamcodec::VideoDecoder(std::max(1, threads), 0, 1));
    if (!mpVideoDecoder ||
        !mpVideoDecoder->Start(kind, outputFormat == 0 ? avstreamcodec::VIDEO_PIXEL_UYVY : avstreamcodec::VIDEO_PIXEL_RGB24,
                               false, 0, 0)) {
        LXF_DEC_ERROR("LxfVideoDecoder::Open - opening the video decoder failed");
        // With the pointer cleared, a later DecodeFrame reports that the decoder is not open
        // instead of using one that never started.
        mpVideoDecoder.reset();
        return LXF_OPEN_DECODER;
    }
    // The number of the last packet fed; -1 means none, so the next is packet 0.
    mFedPacket = -1;
    int flags = 0;
    // Without a buffer the output size passed on is 0, which matters because mBufferSizePerFrame
    // is known only after this call.
    if (!DecodeFrame(false, 0, nullptr, &flags)) {
        LXF_DEC_ERROR("LxfVideoDecoder::Open - decoding the first picture failed");
        return LXF_START_DECODER;
    }
    if (!mpVideoDecoder->GetParameters(&mWidth, &mHeight, &mBufferSizePerFrame) || mWidth < 1 || mHeight < 1 ||
        mBufferSizePerFrame < 1) {
        LXF_DEC_ERROR("LxfVideoDecoder::Open - the decoder reports no picture size");
        return LXF_PARAMETERS;
    }
    // Demuxer, packet count and codec have to go back together. If the codec kept the probe's
    // data, the first picture delivered might not be frame 0.
    mpDemuxer->Seek(0);
    mFedPacket = -1;
    mpVideoDecoder->Flush();
    mInterlaced = (flags & 1) != 0;
    mTopFieldFirst = (flags & 2) != 0;
    mFrameRate = mInfo.rateDenominator > 0 ? static_cast<double>(mInfo.rateNumerator) / mInfo.rateDenominator : 25.0;
    // Makes a first request for frame 0 count as the next one (-1 + 1), so it needs no seek.
    mLastDecodedFrame = -1;
    return LXF_OK;
}

// Width and height are those the decoder reported. Drop-frame follows from the video standard
// alone, and the frame rate is 25 when the file gives no denominator.
void LxfVideoDecoder::GetVideoInfo(int* codec, int* width, int* height, double* frameRate, std::int64_t* totalFrames,
                                   std::int64_t* currentFrames, bool* interlaced, bool* topFieldFirst, bool* dropFrame,
                                   std::uint32_t* startTimecode) const
{
    *codec = mInfo.codec;
    *width = mWidth;
    *height = mHeight;
    *frameRate = mFrameRate;
    *totalFrames = mInfo.frames;
    *currentFrames = mInfo.currentFrames;
    *interlaced = mInterlaced;
    *topFieldFirst = mTopFieldFirst;
    *dropFrame = mInfo.videoStandard == 1;
    *startTimecode = mInfo.startTimecode;
}

int LxfVideoDecoder::ReadNext(int* size, const std::uint8_t** data)
{
    // Past the last frame the first packets of the file follow, which
    // pushes the last pictures out of the codec.
    if (mFedPacket + 1 >= mInfo.frames) {
        mpDemuxer->Seek(0);
        mFedPacket = -1;
    }
    const int rc = mpDemuxer->NextVideoPacket(size, data);
    // Counted only on success, so a failed read leaves the position as it was.
    if (rc == LXF_OK) {
        ++mFedPacket;
        ++mPacketsFed;
    }
    return rc;
}

// Without randomAccess the frame argument is ignored and the codec's next picture is returned, so
// the caller must know that it is the one wanted. With randomAccess it seeks and counts pictures
// up to the frame.
bool LxfVideoDecoder::DecodeFrame(bool randomAccess, std::int64_t frame, std::uint8_t* buffer, int* pictureFlags)
{
    if (!mpDemuxer || !mpVideoDecoder) {
        LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - not open");
        return false;
    }
    const int outputSize = buffer ? mBufferSizePerFrame : 0;
    int size = 0;
    const std::uint8_t* data = nullptr;
    if (!randomAccess) {
        // A codec may take several packets before it gives a picture, so having no picture yet
        // means feeding more and is no error.
        for (;;) {
            if (ReadNext(&size, &data) != LXF_OK) {
                LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - reading the next video packet failed");
                return false;
            }
            const int rc = mpVideoDecoder->DecodeFrameExt(size, data, outputSize, buffer, pictureFlags);
            if (rc == avstreamcodec::VideoDecoder::RESULT_OK)
                return true;
            if (rc != avstreamcodec::VideoDecoder::RESULT_NO_PICTURE) {
                LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - decoding a video packet failed");
                return false;
            }
        }
    }
    std::int64_t first = 0;
    if (mpDemuxer->SeekVideoFrame(frame, &size, &data, &first) != LXF_OK) {
        LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - LxfDemuxer::SeekVideoFrame failed");
        return false;
    }
    // The seek has already delivered the packet numbered first, so it counts as fed and is decoded
    // before ReadNext is called.
    mFedPacket = first;
    ++mPacketsFed;
    // Pictures still held from the old position would be counted as frames after the seek and
    // shift the result.
    mpVideoDecoder->Flush();
    // The number of the last picture out. For frame 10 with first at 6 it starts at 5; pictures 6
    // to 9 are decoded without a buffer and 10 is written to the caller's.
    std::int64_t n = first - 1;
    while (n < frame) {
        // Only the wanted picture is converted into the buffer.
        const bool wanted = n + 1 == frame;
        const int rc = mpVideoDecoder->DecodeFrameExt(size, data, wanted ? outputSize : 0, wanted ? buffer : nullptr,
                                                      pictureFlags);
        if (rc == avstreamcodec::VideoDecoder::RESULT_OK) {
            if (++n == frame)
                return true;
        } else if (rc != avstreamcodec::VideoDecoder::RESULT_NO_PICTURE) {
            LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - decoding a video packet failed");
            return false;
        }
        if (ReadNext(&size, &data) != LXF_OK) {
            LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - reading the next video packet failed");
            return false;
        }
    }
    // Reached only when the seek landed on a packet after the wanted frame, so that the loop never
    // ran.
    LXF_DEC_ERROR("LxfVideoDecoder::DecodeFrame - the frame was passed without a picture");
    return false;
}

bool LxfVideoDecoder::GetFrame(std::int64_t frame, int size, std::uint8_t* buffer)
{
    if (size < mBufferSizePerFrame || !buffer) {
        LXF_DEC_ERROR("LxfVideoDecoder::GetFrame - size < mBufferSizePerFrame || !pBuffer");
        return false;
    }
    // Out-of-range requests get the nearest frame: of 100 frames, 150 gives 99 and -3 gives 0. The
    // inner max keeps the upper bound from falling below 0 when the file has no frames.
    frame = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, mInfo.frames - 1));
    int flags = 0;
    bool ok = false;
    if (frame == mLastDecodedFrame + 1)
        ok = DecodeFrame(false, frame, buffer, &flags);
    // Serves both as the normal path for a jump and as a second try when continuing in sequence
    // failed.
    if (!ok)
        ok = DecodeFrame(true, frame, buffer, &flags);
    if (ok)
        mLastDecodedFrame = frame;
    return ok;
}

// ---------------------------------------------------------------- audio

LxfAudioDecoder::LxfAudioDecoder() = default;
LxfAudioDecoder::~LxfAudioDecoder() = default;

int LxfAudioDecoder::Open(const std::string& path, bool output32, int probeCount, bool metadataOnly,
                          bool scanCurrentLength)
{
    mOutput32 = output32;
    if (!NewDemuxer()) {
        LXF_DEC_ERROR("LxfAudioDecoder::Open - new LxfDemuxer() failed");
        return LXF_CREATE_DEMUXER;
    }
    const int rc = mpDemuxer->Open(path, false, probeCount, metadataOnly, scanCurrentLength);
    if (rc != LXF_OK)
        return rc;
    mAudioCodec = mpDemuxer->AudioCodec();
    if (mAudioCodec != 0) {
        LXF_DEC_ERROR("LxfAudioDecoder::Open - audio codec not PCM");
        return LXF_AUDIO_CODEC;
    }
    mSampleBits = mpDemuxer->SampleBits();
    // WriteRing unpacks samples of 2, 3 or 4 whole bytes and would take 20-bit ones for 4 bytes.
    if (mSampleBits == 20) {
        LXF_DEC_ERROR("LxfAudioDecoder::Open - 20-bit samples");
        return LXF_SAMPLE_FORMAT;
    }
    mChannels = mpDemuxer->Channels();
    mSampleRate = mpDemuxer->SampleRate();
    int num = mpDemuxer->RateNumerator(), den = mpDemuxer->RateDenominator();
    // Without a usable rate in the file, standard 2 means 25 frames per second and any other
    // 30000/1001.
    if (num < 1 || den < 1) {
        num = mpDemuxer->VideoStandard() == 2 ? 25 : 30000;
        den = mpDemuxer->VideoStandard() == 2 ? 1 : 1001;
    }
    const double frameRate = static_cast<double>(num) / den;
    // Rounded to the nearest sample: at 48000 Hz and 30000/1001, 100 frames are 160160 samples and
    // a single frame is 1602.
    mTotalSamples = static_cast<std::int64_t>(std::floor(mSampleRate * static_cast<double>(mpDemuxer->Frames()) /
                                                             frameRate + 0.5));
    mCurrentSamples = static_cast<std::int64_t>(
        std::floor(mSampleRate * static_cast<double>(mpDemuxer->CurrentFrames()) / frameRate + 0.5));
    // Two more than the rounded-down count, as a margin for frames of uneven length: 1601 + 2 =
    // 1603 in that case. GetAudioInfo takes the 2 off again.
    mMaxSamplesPerVideoFrame = static_cast<int>(mSampleRate / frameRate) + 2;
    mBytesPerSampleFrame = 4 * mChannels;
    // Eight seconds per channel, 384000 at 48000 Hz; the lower limit takes over for rates of 1500
    // Hz and less.
    mCapacity = std::max(8 * mSampleRate, 12002);
    try {
        mRing.assign(static_cast<std::size_t>(mChannels) * mCapacity + 1024, 0);
    } catch (const std::exception&) {
        LXF_DEC_ERROR("LxfAudioDecoder::Open - allocating the sample ring failed");
        return LXF_NO_MEMORY;
    }
    mRead = mWrite = 0;
    mFill = 0;
    // No position matches -1, so the first ring read seeks.
    mExpected = -1;
    // A clip shorter than the ring is loaded whole, with sample 0 at index 0. A failed packet ends
    // the loading but does not make Open fail.
    if (mTotalSamples > 0 && mTotalSamples < mCapacity) {
        while (mFill < mTotalSamples && FillRing(false, 0)) {
        }
    }
    return LXF_OK;
}

void LxfAudioDecoder::GetAudioInfo(int* codec, std::int64_t* totalSamples, std::int64_t* currentSamples,
                                   int* channels, int* sampleRate, int* sampleBits, int* samplesPerVideoFrame,
                                   int* bytesPerSampleFrame) const
{
    *codec = mAudioCodec;
    *totalSamples = mTotalSamples;
    *currentSamples = mCurrentSamples;
    *channels = mChannels;
    *sampleRate = mSampleRate;
    *sampleBits = mSampleBits;
    *samplesPerVideoFrame = mMaxSamplesPerVideoFrame - 2;
    *bytesPerSampleFrame = mBytesPerSampleFrame;
}

// Turns a packet's separate channel tracks into interleaved samples, leaving out the first skip
// samples of each. It stores all of the rest or, when they don't fit, nothing.
bool LxfAudioDecoder::WriteRing(const std::uint8_t* data, int size, int skip, int samplesPerChannel)
{
    const int bytesPerSample = mSampleBits == 16 ? 2 : (mSampleBits == 24 ? 3 : 4);
    const std::int64_t track = mpDemuxer->TrackSize();
    // Every track must lie inside the payload and hold the samples read.
    if (static_cast<std::int64_t>(mChannels) * track > size) {
        LXF_DEC_ERROR("LxfAudioDecoder::WriteRing - audio packet smaller than its tracks");
        return false;
    }
    // Limited by what a track really holds: 3840 bytes of 16-bit samples are 1920, even if the
    // packet claims more.
    const int inTrack = static_cast<int>(std::min<std::int64_t>(samplesPerChannel, track / bytesPerSample));
    const int count = inTrack - std::clamp(skip, 0, inTrack);
    // Nothing left after the skip is a success, and the caller goes on to the next packet.
    if (count <= 0)
        return true;
    if (mFill + count > mCapacity) {
        LXF_DEC_ERROR("LxfAudioDecoder::WriteRing - audio packet larger than the free ring space");
        return false;
    }
    const std::uint8_t* base = data + static_cast<std::int64_t>(skip) * bytesPerSample;
    int w = mWrite;
    for (int i = 0; i < count; ++i) {
        std::int32_t* out = mRing.data() + static_cast<std::size_t>(w) * mChannels;
        for (int c = 0; c < mChannels; ++c) {
            const std::uint8_t* p = base + static_cast<std::int64_t>(c) * track + static_cast<std::int64_t>(i) * bytesPerSample;
            // Samples are little-endian and are moved to the top of the 32 bits, so every width
            // has the same full scale: bytes 34 12 become 0x12340000 and 56 34 12 become
            // 0x12345600. Unsigned arithmetic keeps the shifts into the top bit defined.
            std::uint32_t v;
            if (bytesPerSample == 2)
                v = (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8) << 16;
            else if (bytesPerSample == 3)
                v = (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                     static_cast<std::uint32_t>(p[2]) << 16)
                    << 8;
            else
                v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
            out[c] = static_cast<std::int32_t>(v);
        }
        if (++w == mCapacity)
            w = 0;
    }
    mWrite = w;
    mFill += count;
    return true;
}

// Adds one packet to the ring. A random fill empties the ring first, since what it holds does not
// join up with the new position.
bool LxfAudioDecoder::FillRing(bool random, std::int64_t position)
{
    int size = 0, samplesPerChannel = 0;
    const std::uint8_t* data = nullptr;
    if (random) {
        mFill = 0;
        mRead = mWrite = 0;
        std::int64_t first = 0;
        if (mpDemuxer->SeekAudioSample(position, &size, &data, &first, &samplesPerChannel) != LXF_OK) {
            LXF_DEC_ERROR("LxfAudioDecoder::FillRing - LxfDemuxer::SeekAudioSample failed");
            return false;
        }
        // For position 5000 in a packet that starts at 3840, the first 1160 samples are left out,
        // so the ring begins exactly at the position asked for.
        const std::int64_t skip = std::clamp<std::int64_t>(position - first, 0, samplesPerChannel);
        return WriteRing(data, size, static_cast<int>(skip), samplesPerChannel);
    }
    if (mpDemuxer->NextAudioPacket(&size, &data, &samplesPerChannel) != LXF_OK) {
        LXF_DEC_ERROR("LxfAudioDecoder::FillRing - LxfDemuxer::NextAudioPacket failed");
        return false;
    }
    return WriteRing(data, size, 0, samplesPerChannel);
}

// Copies up to count samples and removes them from the ring. Fewer is still a success, with the
// number in bytes; only an empty ring fails.
bool LxfAudioDecoder::ReadRing(std::int64_t position, int count, int* bytes, std::uint8_t* out)
{
    *bytes = 0;
    const bool random = position != mExpected;
    // Set ahead for the next read. Any failed fill puts it back to -1, which ends the filling
    // below and makes the next read seek.
    mExpected = position + count;
    // A read elsewhere starts from the packet that holds its first sample,
    // whatever the ring holds.
    if (random && !FillRing(true, position))
        mExpected = -1;
    while (mExpected >= 0 && mFill < count) {
        if (!FillRing(false, 0)) {
            mExpected = -1;
            break;
        }
    }
    if (mFill == 0) {
        LXF_DEC_ERROR("LxfAudioDecoder::ReadRing - no samples");
        return false;
    }
    const int n = std::min(mFill, count);
    // The samples may run over the end of the ring. With 384000 places, mRead at 383000 and 1920
    // wanted, 1000 come from the end and 920 from the start.
    const int first = std::min(n, mCapacity - mRead);
    std::memcpy(out, mRing.data() + static_cast<std::size_t>(mRead) * mChannels,
                static_cast<std::size_t>(first) * mBytesPerSampleFrame);
    if (n > first)
        std::memcpy(out + static_cast<std::size_t>(first) * mBytesPerSampleFrame, mRing.data(),
                    static_cast<std::size_t>(n - first) * mBytesPerSampleFrame);
    mRead = (mRead + n) % mCapacity;
    mFill -= n;
    *bytes = n * mBytesPerSampleFrame;
    return true;
}

// Delivers the part of the range that lies inside the clip, in as many ring reads as it takes. A
// range wholly outside is a success with 0 bytes.
bool LxfAudioDecoder::GetSamples(std::int64_t position, int count, int* bytes, std::uint8_t* buffer)
{
    *bytes = 0;
    if (count <= 0)
        return true;
    if (!buffer || !mOutput32 || mChannels < 1) {
        LXF_DEC_ERROR("LxfAudioDecoder::GetSamples - !pBuffer || !mOutput32");
        return false;
    }
    // Samples before the start are left out, not filled with silence: position -100 with count 480
    // puts samples 0 to 379 at the start of the buffer.
    const std::int64_t first = std::max<std::int64_t>(position, 0);
    const std::int64_t last = std::min<std::int64_t>(position + count - 1, mTotalSamples - 1);
    if (last < first)
        return true;
    const std::int64_t n = last - first + 1;
    if (Preloaded()) {
        // Copied by absolute position, without taking anything from the ring, so the same samples
        // can be read again in any order.
        std::memcpy(buffer, mRing.data() + static_cast<std::size_t>(first) * mChannels,
                    static_cast<std::size_t>(n) * mBytesPerSampleFrame);
        *bytes = static_cast<int>(n * mBytesPerSampleFrame);
        return true;
    }
    // Chunks the ring can take with room for the packet that completes them.
    const int chunk = std::max(1, mCapacity - 8 * mMaxSamplesPerVideoFrame);
    std::int64_t at = first, remaining = n;
    std::uint8_t* out = buffer;
    int delivered = 0;
    while (remaining > 0) {
        const int want = static_cast<int>(std::min<std::int64_t>(remaining, chunk));
        int got = 0;
        // A failure part-way ends the loop but keeps what was already copied, and the call fails
        // only if that is nothing.
        if (!ReadRing(at, want, &got, out) || got <= 0)
            break;
        const int frames = got / mBytesPerSampleFrame;
        at += frames;
        remaining -= frames;
        out += got;
        delivered += got;
    }
    *bytes = delivered;
    if (delivered == 0)
        LXF_DEC_ERROR("LxfAudioDecoder::GetSamples - no samples delivered");
    return delivered > 0;
}

}  // namespace lxfcodec
