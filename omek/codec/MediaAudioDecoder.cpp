/*
 * Opens the sound streams of a media file through FFmpeg and delivers them as one interleaved S16
 * or S32 signal addressed by sample number. Construct merges the streams that share the best
 * stream's rate and time base, counts the samples and gives each stream a ring of converted
 * samples. Packets are decoded into these rings by SeekToSample, FillTo or a read-ahead thread,
 * and CopyOut weaves the rings together for GetSamples. The thread and the readers share packet,
 * frame, decoders and rings without a lock, so JoinReadAhead must come before a reader touches
 * them.
 */
#include "omek/codec/MediaAudioDecoder.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/FormatConverters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mediacodecs {

namespace {

// (int64)(seconds x rate + 0.5), held inside the 64-bit range: a duration
// read from a file may be anything.
std::int64_t SamplesOfSeconds(double seconds, int rate)
{
    // 2.5 seconds at 48000 Hz give 120000.5, cut to 120000 samples.
    const double v = seconds * rate + 0.5;
    // Written as a negated comparison so that a duration that is no number also ends here as 0; "v
    // <= 0" would let it through to the cast.
    if (!(v > 0))
        return 0;
    if (v >= 9.2e18)
        return static_cast<std::int64_t>(9.2e18);
    return static_cast<std::int64_t>(v);
}

}  // namespace


using namespace avstreamcodec;

namespace {

const char* const kSource = OMEK_FFMEDIA_DECODER_SOURCE;

// The formats ConvertFrame has a branch for. The two lists must stay equal: a format accepted here
// without a converter would open and then play as silence.
bool AcceptedSampleFormat(int f)
{
    switch (f) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_U8P:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLTP:
        return true;
    default:
        return false;
    }
}

// count sample frames of frame, from sample first on, converted into out as
// interleaved S16 (out32 false) or S32; false for a format without
// converter.
bool ConvertFrame(const AVFrame* frame, int channels, int first, int count, bool out32, std::uint8_t* out)
{
    // Planar formats keep one plane per channel, so their converters get the plane pointers and
    // the first sample. Packed formats have a single plane, and the start is worked out here.
    const auto* const* planes = reinterpret_cast<const void* const*>(frame->extended_data);
    const std::uint8_t* in = frame->extended_data[0];
    const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels);
    // Counted in single values, then scaled by the value's size: sample 100 of a stereo S16 frame
    // is value 200, byte 400.
    const std::size_t at = static_cast<std::size_t>(first) * static_cast<std::size_t>(channels);
    auto* o16 = reinterpret_cast<std::int16_t*>(out);
    auto* o32 = reinterpret_cast<std::int32_t*>(out);
    switch (frame->format) {
    case AV_SAMPLE_FMT_S16:
        if (out32)
            ConvertS16ToS32(count, channels, in + at * 2, o32);
        else
            std::memcpy(out, in + at * 2, n * 2);
        return true;
    case AV_SAMPLE_FMT_S32:
        if (out32)
            std::memcpy(out, in + at * 4, n * 4);
        else
            ConvertS32ToS16(count, channels, in + at * 4, o16);
        return true;
    case AV_SAMPLE_FMT_U8:
        out32 ? ConvertU8ToS32(count, channels, in + at, o32) : ConvertU8ToS16(count, channels, in + at, o16);
        return true;
    case AV_SAMPLE_FMT_FLT:
        out32 ? ConvertFltToS32(count, channels, in + at * 4, o32)
              : ConvertFltToS16(count, channels, in + at * 4, o16);
        return true;
    case AV_SAMPLE_FMT_U8P:
        out32 ? ConvertU8pToS32(count, channels, first, planes, o32)
              : ConvertU8pToS16(count, channels, first, planes, o16);
        return true;
    case AV_SAMPLE_FMT_S16P:
        out32 ? ConvertS16pToS32(count, channels, first, planes, o32)
              : ConvertS16pToS16(count, channels, first, planes, o16);
        return true;
    case AV_SAMPLE_FMT_S32P:
        out32 ? ConvertS32pToS32(count, channels, first, planes, o32)
              : ConvertS32pToS16(count, channels, first, planes, o16);
        return true;
    case AV_SAMPLE_FMT_FLTP:
        out32 ? ConvertFltpToS32(count, channels, first, planes, o32)
              : ConvertFltpToS16(count, channels, first, planes, o16);
        return true;
    default:
        return false;
    }
}

}  // namespace

AudioDecoder::AudioStreamState::~AudioStreamState()
{
    av_free(mRingBase);
    // Only OpenStream sets mOwnsContext. The best stream's state borrows the context that the base
    // class holds, and freeing it here would leave the base with a dead pointer.
    if (mOwnsContext && mCodecContext) {
        closeCodecLocked(mCodecContext);
        std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
        avcodec_free_context(&mCodecContext);
    }
}

AudioDecoder::AudioDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int sampleFormat)
    : MediaDecoder(fileName, fileSize, threadCount, MEDIA_AUDIO, 0)
{
    // A constructor cannot return a result, so mErrorCode carries it. Construct relies on the
    // codec, context and stream the base has found and must not run after the base failed.
    if (mErrorCode != DEC_OK)
        return;
    Construct(sampleFormat);
}

AudioDecoder::~AudioDecoder()
{
    // The read-ahead loop runs on only while mPlayMode is PLAY_FORWARD, so this cuts it short. The
    // join has to come before the frame and the streams are released, because the thread decodes
    // into both.
    mPlayMode = 0;
    JoinReadAhead();
    av_frame_free(&mpFrame);
    mStreams.clear();
}

// ---------------------------------------------------------------------------
// Construction

bool AudioDecoder::Construct(int sampleFormat)
{
    mCodecContext->thread_count = std::min(mCodecContext->thread_count, 4);
    if (sampleFormat == 0) {
        mOutputSampleFormat = AV_SAMPLE_FMT_S16;
    } else if (sampleFormat == 1) {
        mOutputSampleFormat = AV_SAMPLE_FMT_S32;
    } else {
        mErrorCode = DEC_SAMPLE_FORMAT;
        return false;
    }
    // The output format is asked of the decoder when it lists it, else the first format it lists.
    // An AAC decoder that offers only planar float is asked for that, and ConvertFrame makes the
    // output samples on the way into the ring.
    AVSampleFormat requested = static_cast<AVSampleFormat>(mOutputSampleFormat);
    if (mCodec->sample_fmts) {
        bool listed = false;
        for (const AVSampleFormat* f = mCodec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            listed = listed || *f == requested;
        if (!listed)
            requested = mCodec->sample_fmts[0];
    }
    mCodecContext->request_sample_fmt = requested;
    // A file may give a channel count without saying which speakers they are; the default layout
    // for that count is filled in before the decoder opens.
    if (mCodecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && mCodecContext->ch_layout.nb_channels > 0)
        av_channel_layout_default(&mCodecContext->ch_layout, mCodecContext->ch_layout.nb_channels);
    {
        std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
        if (avcodec_open2(mCodecContext, mCodec, nullptr) < 0) {
            mErrorCode = DEC_AUDIO_DECODER_OPEN;
            return false;
        }
    }
    mpFrame = av_frame_alloc();
    if (!mpFrame) {
        mErrorCode = DEC_NO_MEMORY;
        return false;
    }

    // The best stream's state; the other streams of the same rate and time
    // base join it (file order decides their places below).
    auto best = std::make_unique<AudioStreamState>();
    // The best stream's state points at the codec, stream and context of the base, so
    // mCodecContext and this state's context are one object. RenewDecoders has to keep the two
    // pointers equal.
    best->mCodec = mCodec;
    best->mStream = mStream;
    best->mCodecContext = mCodecContext;
    best->mCodecDelay = mCodecContext->delay > 0 ? mCodecContext->delay : 0;
    mBestCodecDelay = best->mCodecDelay;
    mStreams[mStreamIndex] = std::move(best);
    for (int index : mAudioStreamIndices) {
        if (index == mStreamIndex)
            continue;
        auto state = std::make_unique<AudioStreamState>();
        // A further stream that does not open is left out without failing the file; its state is
        // destroyed here and frees a context made halfway.
        if (!OpenStream(index, *state))
            continue;
        // One ring capacity, one mRateTicks and one time base serve all merged streams. A stream
        // with another rate or time base would get wrong sample numbers, so it is not merged.
        if (state->mCodecContext->sample_rate != mCodecContext->sample_rate ||
            av_cmp_q(state->mStream->time_base, mStream->time_base) != 0)
            continue;
        mStreams[index] = std::move(state);
    }

    std::int64_t packets = 0;
    // Gives the first time stamps and the samples per frame, which the steps below divide by and
    // measure from.
    if (!ScanFirstPackets(packets)) {
        mErrorCode = DEC_NO_AUDIO_DECODED;
        return false;
    }
    // Tested after the scan because a decoder may settle its sample format only with its first
    // decoded frame; what it was asked for is no promise.
    if (!AcceptedSampleFormat(mCodecContext->sample_fmt)) {
        mErrorCode = DEC_SAMPLE_FORMAT;
        return false;
    }
    mDecoderSampleFormat = mCodecContext->sample_fmt;
    AlignToFirstPicture();

    switch (mCodec->id) {
    case AV_CODEC_ID_AAC: mCodecName = "MPEG4 AAC (mp4a)"; break;
    case AV_CODEC_ID_AC3: mCodecName = "Dolby Digital AC3 (ac3)"; break;
    case AV_CODEC_ID_MP2: mCodecName = "MPEG2 Audio (mp2a)"; break;
    default:
        mCodecName = std::string(mCodec->long_name ? mCodec->long_name : "") + " (" + mCodec->name + ")";
        break;
    }

    // Until here mBytesPerUnit is the file position behind the last scanned packet. Divided by the
    // samples scanned it becomes bytes per sample: 8192 bytes over 2 packets of 1024 samples give
    // 4 + 1 = 5. The added 1 keeps it from being 0.
    if (packets > 0 && mSamplesPerFrame > 0)
        mBytesPerUnit = mBytesPerUnit / (packets * mSamplesPerFrame) + 1;
    // For now the best stream's channels alone, as the checks and the ring size need a value; the
    // loop over the streams below starts again from 0 and sums them.
    mChannels = mCodecContext->ch_layout.nb_channels;
    mBitsPerSample = mCodecContext->bits_per_raw_sample > 0     ? mCodecContext->bits_per_raw_sample
                     : mCodecContext->bits_per_coded_sample > 0 ? mCodecContext->bits_per_coded_sample
                                                                : 16;
    mBytesPerSampleFrame = SampleBytes() * mChannels;
    // A codec with a constant frame size overrides the size of the first decoded frame, and
    // CountSamplesFromIndex may then take the last frame's length from it.
    if (mCodecContext->frame_size > 0) {
        mSamplesPerFrame = mCodecContext->frame_size;
        mFixedFrameSize = true;
    }
    mSampleRate = mCodecContext->sample_rate;
    // The least amount decoded ahead, about a 24th of a second: 2016 samples at 48000 Hz.
    // SeekToSample takes eight times this as its run-up.
    mReadAheadMin = mSampleRate / 24 + 16;
    // Codecs with a fixed sample size, such as PCM, have an exact rate: 16 bits x 2 channels x
    // 48000 Hz are 1536 kbit/s. For the others FFmpeg's own figure is taken.
    const int codecBits = av_get_bits_per_sample(mCodec->id);
    const std::int64_t bitRate = codecBits > 0 ? static_cast<std::int64_t>(codecBits) * mChannels * mSampleRate
                                               : mCodecContext->bit_rate;
    mAudioBitRateKbps = static_cast<int>(bitRate / 1000);
    // A first estimate from the container's duration. CountSamplesFromEnd uses it to choose where
    // to start looking for the end.
    mSampleCount = SamplesOfSeconds(mDuration, mSampleRate);
    mTimeBaseNum = mStream->time_base.num;
    mTimeBaseDen = mStream->time_base.den > 0 ? mStream->time_base.den : 1;
    // In 64 bits: the product of the time base numerator and the rate does
    // not fit 32 bits for every stream.
    mRateTicks = static_cast<std::int64_t>(mTimeBaseNum) * mSampleRate;
    // From here on these values are divisors or sizes; a zero among them would mean a division by
    // zero or an empty ring.
    if (mSampleRate <= 0 || mSamplesPerFrame <= 0 || mRateTicks <= 0 || mTimeBaseDen <= 0 ||
        mBytesPerSampleFrame <= 0 || mChannels <= 0) {
        mErrorCode = DEC_AUDIO_PARAMETERS;
        return false;
    }

    // Kept aside because CountSamplesFromIndex overwrites mSampleCount even when its result is not
    // positive and it reports failure.
    const std::int64_t estimate = mSampleCount;
    if (!CountSamplesFromIndex() && !CountSamplesFromEnd()) {
        if (estimate <= 0)
            return false;
        mSampleCount = estimate;
    }
    // Clears the code that a failed count left behind when the estimate took its place.
    mErrorCode = DEC_OK;
    mBytesPerUnit = mSampleCount > 0 ? mFileSize / mSampleCount + 1 : 1;
    mDuration = static_cast<double>(mSampleCount) / mSampleRate;
    // Sound that outlasts the pictures by less than 0.2 seconds is cut to their length: 10.1
    // seconds of sound with 10.0 seconds of video at 48000 Hz become 480000 samples. A larger
    // difference is kept as real sound.
    if (mVideoDuration > 0 && mDuration > mVideoDuration && mDuration - mVideoDuration < 0.2) {
        mDuration = mVideoDuration;
        mSampleCount = SamplesOfSeconds(mVideoDuration, mSampleRate);
    }

    // Whole decoder frames that cover at least six seconds, or 12002 samples at very low rates. At
    // 48000 Hz with frames of 1024: 288000 / 1024 = 281, plus 1, times 1024 = 288768 samples.
    const std::int64_t capacity =
        static_cast<std::int64_t>(mSamplesPerFrame) *
        (std::max<std::int64_t>(static_cast<std::int64_t>(mSampleRate) * 6, 12002) / mSamplesPerFrame + 1);
    // Ring sizes and byte counts are partly held in int. This bound is checked with the best
    // stream's sample frame.
    if (capacity * mBytesPerSampleFrame > INT32_MAX / 2) {
        mErrorCode = DEC_AUDIO_PARAMETERS;
        return false;
    }
    mRingCapacity = static_cast<int>(capacity);
    // A clip that fits into the ring is decoded once and then served from memory without another
    // seek; GetSamples and StartReadAhead both act on this flag.
    mAllFramesCached = mSampleCount <= mRingCapacity;

    int channels = 0;
    std::int64_t bit = 1;
    mChannels = 0;
    mAudioBitRateKbps = 0;
    mBytesPerSampleFrame = 0;
    // The list of stream indices, not the map, sets the order of the channels. A stereo stream
    // followed by a mono one gets offsets 0 and 2 and bits 1 and 2; the output has 3 channels and
    // mAllStreamsMask is 3.
    for (int index : mAudioStreamIndices) {
        auto it = mStreams.find(index);
        if (it == mStreams.end())
            continue;
        AudioStreamState& state = *it->second;
        state.mStreamChannels = state.mCodecContext->ch_layout.nb_channels;
        state.mStreamBytesPerFrame = SampleBytes() * state.mStreamChannels;
        if (state.mStreamChannels <= 0)
            continue;
        if (!AllocateRing(state)) {
            mErrorCode = DEC_NO_MEMORY;
            return false;
        }
        if (index == mStreamIndex) {
            state.mStreamBitRateKbps = static_cast<int>(bitRate / 1000);
        } else {
            const std::int64_t own = codecBits > 0 ? static_cast<std::int64_t>(codecBits) * mSampleRate *
                                                         state.mStreamChannels
                                                   : state.mCodecContext->bit_rate;
            state.mStreamBitRateKbps = static_cast<int>(own / 1000);
        }
        state.mChannelOffset = channels;
        state.mStreamBit = bit;
        channels += state.mStreamChannels;
        bit <<= 1;
        mChannels += state.mStreamChannels;
        mAudioBitRateKbps += state.mStreamBitRateKbps;
        mBytesPerSampleFrame += state.mStreamBytesPerFrame;
        mAllStreamsMask |= state.mStreamBit;
    }
    // Streams skipped for having no channels got neither ring nor bit. They are dropped so that
    // the loops over mStreams meet only streams with a ring, and so that AllStreamsHave and FillTo
    // do not wait for one that can never fill.
    for (auto it = mStreams.begin(); it != mStreams.end();) {
        if (it->second->mStreamBit == 0)
            it = mStreams.erase(it);
        else
            ++it;
    }
    mAudioStreamCount = static_cast<int>(mStreams.size());

    // The rings are primed from sample 0. The mode is set before the thread starts, since the
    // thread stops when it does not find PLAY_FORWARD. A failed seek does not fail the opening:
    // the cache is given up and later reads seek for themselves.
    if (SeekToSample(0)) {
        mPlayMode = PLAY_FORWARD;
        StartReadAhead(mAllFramesCached ? mSampleCount : mReadAheadMin);
    } else {
        mAllFramesCached = false;
        EmptyRings();
    }
    mErrorCode = DEC_OK;
    return true;
}

bool AudioDecoder::OpenStream(int index, AudioStreamState& state)
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    state.mStream = mFormatContext->streams[index];
    // Provisional: ScanFirstPackets replaces it with the first packet's time and then with the
    // first decoded frame's.
    state.mFirstTs = state.mStream->start_time == AV_NOPTS_VALUE ? 0 : state.mStream->start_time;
    state.mCodec = AudioDecoderOf(state.mStream->codecpar->codec_id, nullptr);
    if (!state.mCodec)
        return false;
    state.mCodecContext = avcodec_alloc_context3(state.mCodec);
    if (!state.mCodecContext)
        return false;
    // Set as soon as the context exists, so that the state's destructor frees it on each failure
    // return below.
    state.mOwnsContext = true;
    if (avcodec_parameters_to_context(state.mCodecContext, state.mStream->codecpar) < 0)
        return false;
    state.mCodecContext->pkt_timebase = state.mStream->time_base;
    state.mCodecContext->thread_count = std::min(mThreadCount, 4);
    state.mCodecContext->request_sample_fmt = mCodecContext->sample_fmt;
    if (state.mCodecContext->ch_layout.nb_channels > 0 &&
        state.mCodecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&state.mCodecContext->ch_layout, state.mCodecContext->ch_layout.nb_channels);
    if (avcodec_open2(state.mCodecContext, state.mCodec, nullptr) < 0)
        return false;
    state.mCodecDelay = state.mCodecContext->delay > 0 ? state.mCodecContext->delay : 0;
    return true;
}

// Feeds packets until each merged stream has given one frame. Only the best stream decides the
// result: if another stream stays silent, the scan runs on to the end of the input and still
// succeeds. Along the way it counts the best stream's packets, which Construct needs for its
// bytes-per-sample estimate.
bool AudioDecoder::ScanFirstPackets(std::int64_t& packets)
{
    std::map<int, bool> decoded;  // merged stream -> its first frame came out
    std::map<int, bool> seen;
    bool bestDecoded = false;
    for (const auto& s : mStreams)
        decoded[s.first] = false;
    auto done = [&] {
        for (const auto& d : decoded)
            if (!d.second)
                return false;
        return bestDecoded;
    };
    while (!done() && ReadPacket()) {
        const int index = mpPacket->stream_index;
        const std::int64_t ts = PacketTime(mpPacket);
        const bool listed = std::find(mAudioStreamIndices.begin(), mAudioStreamIndices.end(), index) !=
                            mAudioStreamIndices.end();
        if (listed && !seen[index]) {
            seen[index] = true;
            mBytesPerUnit = mpPacket->pos + mpPacket->size;
            auto it = mStreams.find(index);
            if (it != mStreams.end() && ts != AV_NOPTS_VALUE)
                it->second->mFirstTs = ts;
        }
        if (index == mStreamIndex) {
            // The first packet's own time may lie before the first decoded sample when the stream
            // begins with priming; SeekToPriming compares the two.
            if (++packets == 1)
                mFirstPacketTs = ts;
            mBytesPerUnit = mpPacket->pos + mpPacket->size;
        }
        auto it = mStreams.find(index);
        if (it == mStreams.end() || decoded[index])
            continue;
        AudioStreamState& state = *it->second;
        avcodec_send_packet(state.mCodecContext, mpPacket);
        // Frames after the first are taken out and dropped, so that nothing stays waiting in the
        // decoder.
        while (avcodec_receive_frame(state.mCodecContext, mpFrame) == 0) {
            if (decoded[index])
                continue;
            decoded[index] = true;
            // Sample 0 of a stream is its first decoded sample: the frame's
            // time stamp already leaves out the priming samples that the
            // container tells FFmpeg to skip.
            const std::int64_t frameTs = mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : ts;
            if (frameTs != AV_NOPTS_VALUE)
                state.mFirstTs = frameTs;
            if (index == mStreamIndex) {
                bestDecoded = true;
                mSamplesPerFrame = mpFrame->nb_samples;
                mStartTs = state.mFirstTs;
            }
        }
    }
    // The scanned packets will be read again from the start; without the flush the decoders would
    // carry state from them into that second pass.
    for (auto& s : mStreams)
        avcodec_flush_buffers(s.second->mCodecContext);
    return bestDecoded;
}

// Read and write position are equal both in an empty and in a full ring, so mAvailable alone tells
// the two apart and must be changed together with them.
bool AudioDecoder::AllocateRing(AudioStreamState& state)
{
    const std::size_t bytes =
        static_cast<std::size_t>(mRingCapacity) * static_cast<std::size_t>(state.mStreamBytesPerFrame) + 1024;
    state.mRingBase = static_cast<std::uint8_t*>(av_mallocz(bytes));
    state.mReadPos = state.mWritePos = state.mRingBase;
    state.mAvailable = 0;
    return state.mRingBase != nullptr;
}

// ---------------------------------------------------------------------------
// Numbers, packets, frames and rings

std::int64_t AudioDecoder::SampleOf(std::int64_t timestamp, std::int64_t first) const
{
    // mRateTicks / mTimeBaseDen is the number of samples in one tick. At a time base of 1/90000
    // and 48000 Hz, 3600 ticks are 3600 x 48000 / 90000 = 1920 samples.
    return TimestampToNumber(timestamp, first, mRateTicks, mTimeBaseDen);
}

// Measured from mStartTs, the best stream's time of sample 0, while SampleOf takes the first time
// of whichever stream it is asked about.
std::int64_t AudioDecoder::TimestampOfSample(std::int64_t sample) const
{
    return NumberToTimestamp(sample, mStartTs, mRateTicks, mTimeBaseDen);
}

AudioDecoder::AudioStreamState* AudioDecoder::StateOfPacket()
{
    // Null for a packet of a stream that is not merged, such as video; the decoding loops skip
    // those.
    auto it = mStreams.find(mpPacket->stream_index);
    return it == mStreams.end() ? nullptr : it->second.get();
}

void AudioDecoder::Send(AudioStreamState& state, bool drain)
{
    // A null packet tells FFmpeg to give out the frames it still holds back. It is sent once, and
    // mDraining remembers that the decoder now takes no further input.
    if (drain) {
        if (!state.mDraining)
            avcodec_send_packet(state.mCodecContext, nullptr);
        state.mDraining = true;
        return;
    }
    // Kept for frames that come out without a time stamp of their own; FrameSample and the
    // counting at the end fall back on it.
    mPacketTs = PacketTime(mpPacket);
    // After draining, a decoder accepts packets again only once it has been flushed.
    if (state.mDraining) {
        avcodec_flush_buffers(state.mCodecContext);
        state.mDraining = false;
    }
    avcodec_send_packet(state.mCodecContext, mpPacket);
}

std::int64_t AudioDecoder::FrameSample(const AudioStreamState& state) const
{
    const std::int64_t ts = mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : mPacketTs;
    // A frame without any known time is taken as sample 0, the start of the stream.
    return ts == AV_NOPTS_VALUE ? 0 : SampleOf(ts, state.mFirstTs);
}

void AudioDecoder::AlignToFirstPicture()
{
    // Program and transport streams: sound sample 0 is the sound at the
    // first picture's time. QuickTime and MP4 movies likewise when their
    // pictures start a picture or more away from the sound (an empty edit
    // in front of the pictures, as "ffmpeg -itsoffset" writes); a smaller
    // gap (an encoder's delay rounded into the video track's edit) leaves
    // the sound where it starts, as it was recorded.
    const std::string demuxer = mFormatContext->iformat->name;
    const bool movie = demuxer == "mov,mp4,m4a,3gp,3g2,mj2";
    if (demuxer != "mpeg" && demuxer != "mpegts" && !movie)
        return;
    for (unsigned i = 0; i < mFormatContext->nb_streams; ++i) {
        const AVStream* video = mFormatContext->streams[i];
        // Cover art is stored as a video stream too, but its time says nothing about when the
        // pictures start.
        if (video->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || video->start_time == AV_NOPTS_VALUE ||
            (video->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // The merged streams share the best stream's time base.
        const std::int64_t picture = av_rescale_q(video->start_time, video->time_base, mStream->time_base);
        if (movie) {
            AVRational rate = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0 ? video->avg_frame_rate
                                                                                             : video->r_frame_rate;
            // A movie that states no usable picture rate is judged by a period of 1/25 second.
            if (rate.num <= 0 || rate.den <= 0)
                rate = AVRational{25, 1};
            const std::int64_t period = av_rescale_q(1, av_inv_q(rate), mStream->time_base);
            // At 25 pictures per second and a time base of 1/48000 the period is 1920 ticks: a gap
            // of 1919 leaves the sound alone, one of 1920 moves sample 0.
            if (std::llabs(picture - mStartTs) < period)
                return;
        }
        // The common start and the first time of each merged stream move together. Sound before
        // the picture then gets negative sample numbers, which SeekToSample cuts away, and sound
        // that starts later is preceded by silence there.
        mStartTs = picture;
        for (auto& s : mStreams)
            s.second->mFirstTs = mStartTs;
        return;
    }
}

// Reads like ReadPacket, but when the input failed on a refused place it tries to go on behind it.
// Each stream is then marked, and its next packet shows whether anything of that stream was lost.
// False means the end, or a refusal that could not be passed.
bool AudioDecoder::ReadPacketResuming()
{
    for (;;) {
        if (ReadPacket()) {
            AudioStreamState* state = StateOfPacket();
            if (!state)
                return true;
            const std::int64_t ts = PacketTime(mpPacket);
            if (state->mCheckNext) {
                state->mCheckNext = false;
                // A packet at 4096 lasting 1024 ticks makes 5120 the expected time. 5121 still
                // counts as unbroken, for rounding; 7168 is a gap. Without a time on either side a
                // gap is assumed.
                if (state->mNextTs == kNoTimestamp || ts == AV_NOPTS_VALUE || std::llabs(ts - state->mNextTs) > 1) {
                    // Packets of the stream lay on the refused place: its
                    // decoder starts afresh, and what it first gives lacks
                    // the frames before.
                    avcodec_flush_buffers(state->mCodecContext);
                    state->mDraining = false;
                    // SeekToSample drops this many frames, and mResumed lets it tell samples lost
                    // on the disk from a mere pause in the stream.
                    state->mDiscard = 2;
                    state->mResumed = true;
                }
            }
            state->mNextTs = ts != AV_NOPTS_VALUE && mpPacket->duration > 0 ? ts + mpPacket->duration : kNoTimestamp;
            return true;
        }
        if (!mInputFailed || !ResumeBehindRefusal())
            return false;
        for (auto& s : mStreams)
            s.second->mCheckNext = true;
    }
}

// Forgets the samples but keeps the memory. Decoders and input position stay as they are, so a
// seek has to follow before the rings stand for a known sample again.
void AudioDecoder::EmptyRings()
{
    for (auto& s : mStreams) {
        AudioStreamState& state = *s.second;
        state.mAvailable = 0;
        state.mReadPos = state.mWritePos = state.mRingBase;
    }
}

// Converts count samples of mpFrame, from sample skip on, to the end of the stream's ring. A frame
// that cannot be converted is replaced by silence of equal length, so that the stream stays in
// step with the others and with its sample numbers.
void AudioDecoder::AppendFrame(AudioStreamState& state, int count, int skip)
{
    if (count <= 0 || !state.mRingBase)
        return;
    // Unread samples are not overwritten: what exceeds the free room is dropped from the frame's
    // end and logged.
    const int room = mRingCapacity - state.mAvailable;
    if (count > room) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%smediacodecs::AudioDecoder::AppendFrame - ring full: %d samples dropped",
                           kSource, count - room);
        count = room;
        if (count <= 0)
            return;
    }
    const int channels = mpFrame->ch_layout.nb_channels;
    if (channels != state.mStreamChannels) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FFMEDIA_DECODER_SOURCE
                          "mediacodecs::AudioDecoder::AppendFrame - channel count changed: silence instead");
        AppendSilence(state, count);
        return;
    }
    const bool out32 = mOutputSampleFormat == AV_SAMPLE_FMT_S32;
    const int frameBytes = state.mStreamBytesPerFrame;
    std::uint8_t* end = state.mRingBase + static_cast<std::size_t>(mRingCapacity) * frameBytes;
    // A frame that meets the ring's end is split. With a capacity of 288768 and the write position
    // at sample 288000, a frame of 1024 puts 768 samples there and 256 at the base, where the next
    // write continues.
    const int first = std::min<int>(count, static_cast<int>((end - state.mWritePos) / frameBytes));
    bool ok = ConvertFrame(mpFrame, channels, skip, first, out32, state.mWritePos);
    if (ok && count > first)
        ok = ConvertFrame(mpFrame, channels, skip + first, count - first, out32, state.mRingBase);
    if (!ok) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FFMEDIA_DECODER_SOURCE
                          "mediacodecs::AudioDecoder::AppendFrame - unsupported sample format: silence instead");
        AppendSilence(state, count);
        return;
    }
    state.mWritePos = count > first ? state.mRingBase + static_cast<std::size_t>(count - first) * frameBytes
                                    : state.mWritePos + static_cast<std::size_t>(first) * frameBytes;
    // The write position never rests on the end; otherwise the next call would find no room in
    // front of it and compute a first part of 0.
    if (state.mWritePos == end)
        state.mWritePos = state.mRingBase;
    state.mAvailable += count;
}

void AudioDecoder::AppendSilence(AudioStreamState& state, int count)
{
    // Can be zero or negative for such a request; the loop is then skipped and the sum below adds
    // 0.
    count = std::min(count, mRingCapacity - state.mAvailable);
    const int frameBytes = state.mStreamBytesPerFrame;
    std::uint8_t* end = state.mRingBase + static_cast<std::size_t>(mRingCapacity) * frameBytes;
    // At most two rounds when the request crosses the ring's end, as count has been limited to the
    // free room.
    for (int left = count; left > 0;) {
        const int part = std::min<int>(left, static_cast<int>((end - state.mWritePos) / frameBytes));
        std::memset(state.mWritePos, 0, static_cast<std::size_t>(part) * frameBytes);
        state.mWritePos += static_cast<std::size_t>(part) * frameBytes;
        if (state.mWritePos == end)
            state.mWritePos = state.mRingBase;
        left -= part;
    }
    state.mAvailable += std::max(count, 0);
}

// Weaves count samples of each ring into the output, each stream at its own channel offset within
// the sample frame. offset counts from the read position, and consume moves that position on. The
// two are not meant together: consuming takes only the copied samples off mAvailable, so offset
// has to be 0 then.
void AudioDecoder::CopyOut(int count, std::uint8_t* destination, bool consume, std::int64_t offset)
{
    const int sampleBytes = SampleBytes();
    const std::size_t stepBytes = static_cast<std::size_t>(mChannels) * sampleBytes;
    for (auto& s : mStreams) {
        AudioStreamState& state = *s.second;
        const int frameBytes = state.mStreamBytesPerFrame;
        std::uint8_t* end = state.mRingBase + static_cast<std::size_t>(mRingCapacity) * frameBytes;
        // What the ring does not hold is delivered as silence.
        const std::int64_t held = std::max<std::int64_t>(std::min<std::int64_t>(state.mAvailable - offset, count), 0);
        const std::size_t ringBytes = static_cast<std::size_t>(mRingCapacity) * frameBytes;
        std::size_t at = static_cast<std::size_t>(state.mReadPos - state.mRingBase) +
                         static_cast<std::size_t>(offset % mRingCapacity) * frameBytes;
        // One subtraction is enough, since both the read position and the reduced offset are
        // smaller than the ring.
        if (at >= ringBytes)
            at -= ringBytes;
        const std::uint8_t* source = state.mRingBase + at;
        // A stream that provides all output channels lies in the ring just as the output wants it
        // and is copied in blocks; otherwise the samples are placed one by one, a full output
        // frame apart.
        const bool whole = state.mStreamChannels == mChannels;
        for (std::int64_t i = 0; i < count;) {
            const std::int64_t part =
                i < held ? std::min<std::int64_t>(held - i, (end - source) / frameBytes) : count - i;
            // With 3 channels of S16 a sample frame is 6 bytes, and a mono stream at channel
            // offset 2 writes to bytes 4 and 5 of each.
            std::uint8_t* out = destination + static_cast<std::size_t>(i) * stepBytes +
                                static_cast<std::size_t>(state.mChannelOffset) * sampleBytes;
            if (i >= held) {
                for (std::int64_t k = 0; k < part; ++k)
                    std::memset(out + static_cast<std::size_t>(k) * stepBytes, 0, static_cast<std::size_t>(frameBytes));
            } else if (whole) {
                std::memcpy(out, source, static_cast<std::size_t>(part) * frameBytes);
            } else {
                for (std::int64_t k = 0; k < part; ++k)
                    std::memcpy(out + static_cast<std::size_t>(k) * stepBytes,
                                source + static_cast<std::size_t>(k) * frameBytes, static_cast<std::size_t>(frameBytes));
            }
            if (i < held) {
                source += static_cast<std::size_t>(part) * frameBytes;
                if (source == end)
                    source = state.mRingBase;
            }
            i += part;
        }
        if (consume) {
            // source stands just behind the last sample copied and has already been wrapped, so it
            // serves as the new read position as it is.
            state.mReadPos = const_cast<std::uint8_t*>(source);
            state.mAvailable -= static_cast<int>(held);
        }
    }
}

bool AudioDecoder::AllStreamsHave(int count) const
{
    for (const auto& s : mStreams)
        if (s.second->mAvailable < count)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Counting, seeking and filling

bool AudioDecoder::CountSamplesFromIndex()
{
    // The quick count, without decoding. It is trusted only when time stamps are continuous and
    // the index has exactly one entry for each frame of the stream; a partial index would end too
    // early.
    const int entries = avformat_index_get_entries_count(mStream);
    if (!mTimestampsContinuous || entries <= 0 || mStream->nb_frames != entries)
        return false;
    const AVIndexEntry* last = avformat_index_get_entry(mStream, entries - 1);
    const int blockAlign = mStream->codecpar->block_align;
    // The length of the last entry: a codec frame when that size is constant, else its bytes
    // divided by the size of one sample frame, as for uncompressed sound.
    const int samples = mFixedFrameSize ? mSamplesPerFrame : blockAlign > 0 && last ? last->size / blockAlign : 0;
    if (!last || samples <= 0 || last->timestamp < mStartTs)
        return false;
    // With 100 frames of 1024, a start at 0 and one tick per sample, the last entry is at 101376;
    // adding 1024 gives 102400, less the decoder's delay.
    mSampleCount = SampleOf(last->timestamp, mStartTs) + samples - (mBestCodecDelay > 0 ? mBestCodecDelay : 0);
    return mSampleCount > 0;
}

// Counts by decoding the tail of the file. It steps back from the estimated end until a packet
// gives a frame, then decodes to the real end and takes the last frame's position plus its length.
// The input is left at the end and the rings stay untouched, so a seek has to follow.
bool AudioDecoder::CountSamplesFromEnd()
{
    AudioStreamState& best = *mStreams[mStreamIndex];
    std::int64_t highest = kNoTimestamp;
    int lastSamples = 0;
    auto decodeBest = [&](bool drain) {
        bool any = false;
        if (drain)
            Send(best, true);
        else
            Send(best, false);
        while (avcodec_receive_frame(mCodecContext, mpFrame) == 0) {
            const std::int64_t ts = mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : mPacketTs;
            // Keeps the latest time together with that frame's length; on equal times the frame
            // that came out later wins.
            if (ts != AV_NOPTS_VALUE && (highest == kNoTimestamp || ts >= highest)) {
                highest = ts;
                lastSamples = mpFrame->nb_samples;
            }
            any = true;
        }
        return any;
    };

    avcodec_flush_buffers(mCodecContext);
    best.mDraining = false;
    if (mTimestampsContinuous) {
        const AVRational micro = {1, 1000000};
        // Starts one frame before the estimated end, where a last frame should still be found if
        // the estimate is right.
        const std::int64_t target = std::max<std::int64_t>(mSampleCount - mSamplesPerFrame, 0);
        const std::int64_t lower = av_rescale_q(mSeekMinTs, mStream->time_base, micro);
        const std::int64_t limit = av_rescale_q(mStartTs, mStream->time_base, micro);
        std::int64_t t = av_rescale_q(TimestampOfSample(target), mStream->time_base, micro);
        // One frame's duration in microseconds, and at least 1 so that the search moves: 90000 x
        // 1152 / 48000 = 2160 ticks, which are 24000 microseconds.
        const std::int64_t step = std::max<std::int64_t>(
            av_rescale_q(static_cast<std::int64_t>(mTimeBaseDen) * mSamplesPerFrame / mRateTicks, mStream->time_base,
                         micro),
            1);
        for (;;) {
            bool found = false;
            FlushInput();  // a refusal met by the pass before is no end
            // Stream index -1 makes FFmpeg read the times in microseconds. The upper bound is t
            // itself, so the seek cannot land behind the place asked for.
            if (avformat_seek_file(mFormatContext, -1, std::min(lower, t), t, t, 0) >= 0) {
                avcodec_flush_buffers(mCodecContext);
                best.mDraining = false;
                while (!found && ReadPacketResuming())
                    if (mpPacket->stream_index == mStreamIndex)
                        found = decodeBest(false);
            }
            if (found)
                break;
            // The start of the sound has been tried and gave no frame, so stepping further back is
            // pointless.
            if (t <= limit) {
                mErrorCode = DEC_NO_AUDIO_DECODED;
                return false;
            }
            t = std::max(t - step, limit);
        }
    } else {
        // Without usable time stamps the search goes by bytes, which needs an average number of
        // bytes per sample.
        mBytesPerUnit = mSampleCount > 0 ? mFileSize / mSampleCount + 1 : std::max<std::int64_t>(mBytesPerUnit, 1);
        const std::int64_t step = RoundUpToBlock(static_cast<std::int64_t>(mSamplesPerFrame) * mBytesPerUnit);
        // The last multiple of step that leaves at least one step to the end. With a step of 65536
        // and a file of 1000000 bytes that is 14 x 65536 = 917504; a file shorter than two steps
        // is read from its start.
        std::int64_t position = mFileSize >= 2 * step ? ((mFileSize - step) / step) * step : 0;
        for (;;) {
            bool found = false;
            FlushInput();
            if (SeekBytes(position, position, std::max(mFileSize - 1, position), false) >= 0) {
                avcodec_flush_buffers(mCodecContext);
                best.mDraining = false;
                while (!found && ReadPacketResuming())
                    if (mpPacket->stream_index == mStreamIndex)
                        found = decodeBest(false);
            }
            if (found)
                break;
            if (position == 0) {
                mErrorCode = DEC_NO_AUDIO_DECODED;
                return false;
            }
            position = std::max<std::int64_t>(position - step, 0);
        }
    }
    if (highest != kNoTimestamp)
        highest = std::max(highest, mSeekMinTs);
    // To the end of the file, behind every refused place: the count is the
    // stream's, not that of the bytes read.
    while (ReadPacketResuming())
        if (mpPacket->stream_index == mStreamIndex)
            decodeBest(false);
    mSoundEndRefused = mInputFailed;
    if (mSoundEndRefused)
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "%smediacodecs::AudioDecoder::CountSamplesFromEnd - the end of the stream lies on a place "
                           "the disk refused: the samples are counted to the last one read",
                           kSource);
    // Frames the decoder was still holding belong to the count, so it is drained before the flush
    // throws them away.
    decodeBest(true);
    avcodec_flush_buffers(mCodecContext);
    best.mDraining = false;
    if (highest == kNoTimestamp || highest < mStartTs) {
        mErrorCode = DEC_AUDIO_PARAMETERS;
        return false;
    }
    // The number of the last frame's first sample plus its length, less the samples by which the
    // decoder lags.
    mSampleCount = SampleOf(highest, mStartTs) + lastSamples - (mBestCodecDelay > 0 ? mBestCodecDelay : 0);
    return true;
}

// Gives each stream a newly opened decoder with the settings of the old one. The new context is
// opened first and the old one freed after, so a failure leaves that stream with a decoder it can
// go on using.
bool AudioDecoder::RenewDecoders()
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    for (auto& s : mStreams) {
        AudioStreamState& state = *s.second;
        AVCodecContext* fresh = avcodec_alloc_context3(state.mCodec);
        bool opened = fresh && avcodec_parameters_to_context(fresh, state.mStream->codecpar) >= 0;
        if (opened) {
            fresh->pkt_timebase = state.mStream->time_base;
            fresh->thread_count = state.mCodecContext->thread_count;
            fresh->request_sample_fmt = state.mCodecContext->request_sample_fmt;
            if (fresh->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && fresh->ch_layout.nb_channels > 0)
                av_channel_layout_default(&fresh->ch_layout, fresh->ch_layout.nb_channels);
            opened = avcodec_open2(fresh, state.mCodec, nullptr) >= 0;
        }
        if (!opened) {
            avcodec_free_context(&fresh);
            GlobalOmekLog.Logf(OmekLogError, __LINE__, "%smediacodecs::AudioDecoder::RenewDecoders - the decoder of "
                                                       "stream %d did not open again",
                               kSource, s.first);
            return false;
        }
        avcodec_free_context(&state.mCodecContext);
        // The best stream's old context was also the base's mCodecContext and has just been freed;
        // the base's pointer has to follow at once.
        if (!state.mOwnsContext)
            mCodecContext = fresh;  // the best stream's, kept by the base
        state.mCodecContext = fresh;
        state.mDraining = false;
    }
    return true;
}

bool AudioDecoder::SeekToPriming()
{
    // A first packet that holds priming (its time lies before the first
    // sample's) is sought by its own time: every stream is positioned there
    // and the container skips the priming again, as at the opening (a seek
    // to time 0 would start behind it, without what the first sample's
    // decoding needs).
    return mTimestampsContinuous && mFirstPacketTs != kNoTimestamp && mFirstPacketTs < mStartTs &&
           avformat_seek_file(mFormatContext, mStreamIndex, INT64_MIN, mFirstPacketTs, mFirstPacketTs, 0) >= 0;
}

// Brings the rings to the state where the first sample of each is sample a. The input is placed
// some way before a, the decoders run up to it, and the frame that contains a is cut at its start.
// On false the rings may hold parts, so callers empty them or give up the read.
bool AudioDecoder::SeekToSample(std::int64_t a)
{
    mEndOfFile = false;
    EmptyRings();
    // The run-up before the wanted sample, 16128 samples at 48000 Hz. It gives the decoders
    // something to settle on and is also the longest gap that gets filled with silence.
    const std::int64_t w = static_cast<std::int64_t>(mReadAheadMin) * 8;
    const AVRational micro = {1, 1000000};
    if (a < w) {
        FlushInput();
        // The stream is decoded from its first packet as the opening
        // decodes it.
        if (!RenewDecoders())
            return false;
        if (SeekToPriming()) {
            // positioned on the first packet
        } else if (mTimestampsContinuous) {
            const std::int64_t lower = av_rescale_q(mSeekMinTs, mStream->time_base, micro);
            const std::int64_t upper = std::max(av_rescale_q(mStartTs, mStream->time_base, micro), lower);
            // Time 0 is wanted, but moved into the range from the lowest seekable time to the
            // start of the sound when it lies outside.
            avformat_seek_file(mFormatContext, -1, lower, std::clamp<std::int64_t>(0, lower, upper), upper,
                               AVSEEK_FLAG_BACKWARD);
        } else {
            SeekBytes(0, 0, 0, true);
        }
    } else if (mTimestampsContinuous) {
        FlushInput();
        const std::int64_t lower = av_rescale_q(mSeekMinTs, mStream->time_base, micro);
        const std::int64_t t = av_rescale_q(TimestampOfSample(a - w), mStream->time_base, micro);
        const std::int64_t max = av_rescale_q(TimestampOfSample(a), mStream->time_base, micro);
        // Aims at the run-up's start and accepts a landing place up to the sample itself; anything
        // later would miss it.
        if (avformat_seek_file(mFormatContext, -1, std::min(lower, t), t, std::max(max, t), 0) < 0)
            return false;
    } else {
        const std::int64_t step = RoundUpToBlock(w * mBytesPerUnit);
        std::int64_t position = 0;
        if (mSampleCount > 0) {
            // The position is guessed from the share of samples before it. File size times sample
            // number can exceed 64 bits, hence the wide product.
            const std::int64_t estimate =
                static_cast<std::int64_t>(static_cast<__int128>(mFileSize) * (a - w) / mSampleCount);
            if (estimate >= 2 * step)
                position = estimate / step * step;
        }
        std::int64_t upper = mFileSize - 1;
        // Tries a position by reading on until each stream has shown a packet early enough. If one
        // shows up too late first, the position moves back one step and the trial starts over;
        // failing at position 0 ends the search.
        for (;;) {
            std::int64_t pending = mAllStreamsMask;
            FlushInput();
            if (SeekBytes(position, position, std::max(upper, position), false) >= 0) {
                while (pending != 0 && ReadPacket()) {
                    AudioStreamState* state = StateOfPacket();
                    const std::int64_t ts = PacketTime(mpPacket);
                    if (!state || ts == AV_NOPTS_VALUE)
                        continue;
                    // Two frames of the stream before the sample: a decoder
                    // started afresh gives the frames it decodes whole from
                    // the second on.
                    if (SampleOf(ts, state->mFirstTs) > a - 2 * static_cast<std::int64_t>(mSamplesPerFrame))
                        break;
                    pending &= ~state->mStreamBit;
                }
            }
            if (pending == 0)
                break;
            if (position == 0)
                return false;
            // The next trial may not land behind the place that has just proved too late.
            upper = position;
            position = std::max<std::int64_t>(position - step, 0);
        }
        FlushInput();
        // The trial used up the packets from the good position, so the input returns there before
        // decoding begins.
        SeekBytes(position, position, std::max(upper, position), false);
    }

    // The input has jumped: decoder state, expected packet times and the marks of an earlier
    // refusal belong to the old place.
    for (auto& s : mStreams) {
        AudioStreamState& state = *s.second;
        avcodec_flush_buffers(state.mCodecContext);
        state.mDraining = false;
        state.mNextTs = kNoTimestamp;
        state.mCheckNext = false;
        state.mDiscard = 0;
        state.mResumed = false;
    }
    std::int64_t pending = mAllStreamsMask;
    // Until a stream holds samples the decoding goes on behind a refused
    // place; from then on the samples are contiguous or the read fails.
    bool holding = false;
    while (holding ? ReadPacket() : ReadPacketResuming()) {
        AudioStreamState* state = StateOfPacket();
        if (!state)
            continue;
        Send(*state, false);
        while (avcodec_receive_frame(state->mCodecContext, mpFrame) == 0) {
            // The first frames of a decoder restarted behind a gap were decoded without their
            // predecessors and are not used.
            if (state->mDiscard > 0) {
                --state->mDiscard;
                continue;
            }
            const int f = mpFrame->nb_samples;
            // Once the stream's start is placed, further frames simply follow on; their time
            // stamps are no longer looked at.
            if (state->mAvailable > 0) {
                AppendFrame(*state, f, 0);
                continue;
            }
            const std::int64_t s = FrameSample(*state);
            // A decoder with a delay gives sample a that much later, so the target moves by the
            // delay.
            const std::int64_t d = a + (state->mCodecDelay >= 1 ? state->mCodecDelay : 0);
            if (s <= d) {
                // For a target of 48000 and a frame of 1024 starting at 47104, 896 samples are
                // skipped and 128 kept. A frame ending at or before the target is dropped whole.
                if (s + f > d)
                    AppendFrame(*state, static_cast<int>(s + f - d), static_cast<int>(d - s));
            } else {
                if (state->mResumed) {
                    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                                       "%smediacodecs::AudioDecoder::SeekToSample - the samples from %lld to %lld lie "
                                       "on a place the disk refused",
                                       kSource, static_cast<long long>(a), static_cast<long long>(s - 1 - (d - a)));
                    mInputFailed = true;  // a refusal, not the end: kept until the next seek
                    return false;
                }
                // A stream may start later than the sample asked for. Up to the run-up's length
                // this is bridged with silence so the rings stay aligned; more is treated as a
                // failed seek.
                if (s - d > w)
                    return false;
                AppendSilence(*state, static_cast<int>(s - d));
                AppendFrame(*state, f, 0);
            }
        }
        if (state->mAvailable > 0) {
            pending &= ~state->mStreamBit;
            holding = true;
        }
        if (pending == 0)
            return true;
    }
    mEndOfFile = true;
    if (mInputFailed)
        return false;  // not the end: a read the disk refused
    // The input ended before each stream had samples. Those without any get silence as long as the
    // first stream that has some, so that one short stream does not cost the others their last
    // samples; with no samples at all the seek fails.
    int held = -1;
    for (const auto& s : mStreams)
        if (s.second->mAvailable > 0) {
            held = s.second->mAvailable;
            break;
        }
    if (held < 0)
        return false;
    for (auto& s : mStreams)
        if (s.second->mAvailable == 0)
            AppendSilence(*s.second, held);
    return true;
}

// Decodes until each stream holds count samples and returns what the poorest one has, which is
// less than count only at the end of the input. count has to leave room in the ring, as streams
// that are already full enough keep receiving frames while others catch up.
int AudioDecoder::FillTo(int count)
{
    std::int64_t pending = 0;
    for (const auto& s : mStreams)
        if (s.second->mAvailable < count)
            pending |= s.second->mStreamBit;
    while (pending != 0) {
        if (!ReadPacket()) {
            mEndOfFile = true;
            for (auto& s : mStreams) {
                AudioStreamState& state = *s.second;
                if (!(pending & state.mStreamBit))
                    continue;
                // At the end, the streams still short of samples are drained for the frames their
                // decoders hold back.
                Send(state, true);
                while (avcodec_receive_frame(state.mCodecContext, mpFrame) == 0)
                    AppendFrame(state, mpFrame->nb_samples, 0);
            }
            break;
        }
        AudioStreamState* state = StateOfPacket();
        if (!state)
            continue;
        Send(*state, false);
        while (avcodec_receive_frame(state->mCodecContext, mpFrame) == 0)
            AppendFrame(*state, mpFrame->nb_samples, 0);
        if (state->mAvailable >= count)
            pending &= ~state->mStreamBit;
    }
    int smallest = INT_MAX;
    for (const auto& s : mStreams)
        smallest = std::min(smallest, s.second->mAvailable);
    return smallest == INT_MAX ? 0 : smallest;
}

// Decodes ahead until each stream has received amount further samples, the input ends or the mode
// changes. It counts what it adds, not what the rings held before. It works on the same packet,
// frame and rings as the readers and relies on being joined before they go on.
void AudioDecoder::ReadAheadThread(int mode, std::int64_t amount)
{
    if (mode != PLAY_FORWARD)
        return;
    std::map<int, std::int64_t> counters;
    std::int64_t pending = mAllStreamsMask;
    while (pending != 0 && mPlayMode == PLAY_FORWARD) {
        if (!ReadPacket()) {
            mEndOfFile = true;
            break;
        }
        AudioStreamState* state = StateOfPacket();
        if (!state)
            continue;
        Send(*state, false);
        while (avcodec_receive_frame(state->mCodecContext, mpFrame) == 0) {
            AppendFrame(*state, mpFrame->nb_samples, 0);
            counters[mpPacket->stream_index] += mpFrame->nb_samples;
        }
        if (counters[mpPacket->stream_index] >= amount)
            pending &= ~state->mStreamBit;
    }
}

void AudioDecoder::StartReadAhead(std::int64_t amount)
{
    // Two threads would share one input and one frame, so an earlier one is finished first.
    JoinReadAhead();
    mThreadActive = true;
    mThread.reset(new std::thread(&AudioDecoder::ReadAheadThread, this, PLAY_FORWARD, amount));
}

// Waits for the thread to finish its amount; it does not tell it to stop. Calling it without a
// thread does nothing.
void AudioDecoder::JoinReadAhead()
{
    if (mThread) {
        if (mThread->joinable())
            mThread->join();
        mThread.reset();
    }
    mThreadActive = false;
}

// ---------------------------------------------------------------------------
// Reading

bool AudioDecoder::ReadChunk(int chunkIndex, std::int64_t first, int n, int mode, int& bytesWritten,
                             std::uint8_t* out)
{
    bytesWritten = 0;
    JoinReadAhead();
    int available;
    // Forward play and later chunks continue with what the rings hold, and first matters only when
    // that falls short. The caller must therefore ask for consecutive samples in this mode; with
    // another mode the first chunk seeks.
    if ((mPlayMode != PLAY_REVERSE && mode == PLAY_FORWARD) || chunkIndex > 0) {
        available = FillTo(n);
        if (available < n) {
            // Too few samples, at the end or after the rings were emptied: position on the wanted
            // sample anew and fill once more. What is still missing then lies behind the end.
            if (!SeekToSample(first)) {
                EmptyRings();
                return false;
            }
            available = FillTo(n);
        }
    } else {
        if (!SeekToSample(first)) {
            EmptyRings();
            return false;
        }
        available = FillTo(n);
    }
    if (available < n && mInputFailed) {
        // The samples behind a read the disk refused (logged where it was
        // met): none of them is handed out, nor silence in their place.
        EmptyRings();  // the next read seeks (the refusal stays until then)
        return false;
    }
    // Set before the read-ahead starts, because its loop tests the mode.
    mPlayMode = mode;
    const int k = std::min(n, available);
    bytesWritten = mChannels * k * SampleBytes();
    CopyOut(k, out, true, 0);
    // More is decoded in the background once a stream has less than a second left, at least as
    // much as was just read, so that a next request of equal size finds its samples ready.
    if (mode == PLAY_FORWARD && !mEndOfFile && !AllStreamsHave(mSampleRate))
        StartReadAhead(std::max(mReadAheadMin, n));
    return true;
}

// Delivers up to count samples from firstSample on. A request for nothing or behind the end
// succeeds with 0 bytes, and one that crosses the end is shortened, so bytesWritten and not count
// says how much of destination is valid.
bool AudioDecoder::GetSamples(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                              std::uint8_t* destination, int outputFormat)
{
    bytesWritten = 0;
    if (count <= 0)
        return true;
    // The width was fixed at construction and the rings hold that format; no conversion to the
    // other width takes place here.
    if (!destination || mStreams.empty() || outputFormat != mOutputSampleFormat) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FFMEDIA_DECODER_SOURCE
                          "mediacodecs::AudioDecoder::GetSamples - !destination || no stream || wrong sample width");
        return false;
    }
    // A negative start is moved to 0 without shortening the request: -100 with a count of 200
    // gives samples 0 to 199.
    const std::int64_t first = std::max<std::int64_t>(firstSample, 0);
    const std::int64_t last = std::min<std::int64_t>(first + count - 1, mSampleCount - 1);
    if (last < first)
        return true;
    const std::int64_t n = last - first + 1;
    // The byte count must fit the int that reports it.
    const std::int64_t bytes = static_cast<std::int64_t>(mChannels) * n * SampleBytes();
    if (bytes > INT32_MAX) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FFMEDIA_DECODER_SOURCE
                          "mediacodecs::AudioDecoder::GetSamples - request too large");
        return false;
    }
    bytesWritten = static_cast<int>(bytes);

    if (mAllFramesCached) {
        // The whole clip is being decoded by the thread; the join waits until it is in the rings.
        JoinReadAhead();
        // The decoding of the whole clip stopped at a read the disk refused:
        // the samples are read as those of a longer clip are (the first
        // read seeks).
        if (mInputFailed) {
            mAllFramesCached = false;
            EmptyRings();
        }
    }
    if (mAllFramesCached) {
        // The cached rings are never consumed, so their read position stays on sample 0 and the
        // sample number is itself the offset.
        CopyOut(static_cast<int>(n), destination, false, first);
        return true;
    }
    // Backward play of a longer clip is delivered as silence of the full length, without decoding.
    if (mode == PLAY_REVERSE) {
        std::memset(destination, 0, static_cast<std::size_t>(bytes));
        return true;
    }
    // The largest chunk stays one second below the ring's capacity, which leaves room for frames
    // that overshoot: 288768 - 48000 = 240768 samples.
    const int m = mRingCapacity - mSampleRate;
    bytesWritten = 0;
    std::int64_t done = 0;
    for (int chunk = 0; done < n; ++chunk) {
        const int part = static_cast<int>(std::min<std::int64_t>(n - done, m));
        int written = 0;
        if (!ReadChunk(chunk, first + done, part, mode, written,
                       destination + static_cast<std::size_t>(done) * mChannels * SampleBytes())) {
            // After a refused read the request fails as a whole, even when earlier chunks were
            // good. Any other failure keeps what those chunks delivered.
            if (mInputFailed) {
                bytesWritten = 0;
                return false;  // logged where the refusal was met
            }
            break;
        }
        bytesWritten += written;
        if (written <= 0)
            break;
        done += written / (mChannels * SampleBytes());
        // A short chunk means the end was reached; asking for the next one would only seek in
        // vain.
        if (written < part * mChannels * SampleBytes())
            break;
    }
    if (bytesWritten > 0)
        return true;
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::AudioDecoder::GetSamples - nothing read at sample %lld",
                       static_cast<long long>(first));
    return false;
}

bool AudioDecoder::GetSamples16(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                                std::int16_t* destination)
{
    // Works only on a decoder created with sampleFormat 0; on a 32-bit one GetSamples refuses the
    // format.
    return GetSamples(firstSample, count, mode, bytesWritten, reinterpret_cast<std::uint8_t*>(destination),
                      AV_SAMPLE_FMT_S16);
}

bool AudioDecoder::GetSamples32(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                                std::int32_t* destination)
{
    // The counterpart for a decoder created with sampleFormat 1.
    return GetSamples(firstSample, count, mode, bytesWritten, reinterpret_cast<std::uint8_t*>(destination),
                      AV_SAMPLE_FMT_S32);
}

void AudioDecoder::GetInfo(std::string& containerName, std::string& codecName, double& durationSeconds,
                           int& bitRateKbps, int& audioStreamCount, std::int64_t& sampleCount, int& channels,
                           int& sampleRate, int& bytesPerSampleFrame, int& is32Bit, int& bitsPerSample)
{
    // Channels, bit rate and bytes per sample frame are sums over the merged streams, while codec
    // name and bits per sample come from the best stream alone.
    containerName = mContainerName;
    codecName = mCodecName;
    durationSeconds = mDuration;
    bitRateKbps = mAudioBitRateKbps;
    audioStreamCount = mAudioStreamCount;
    sampleCount = mSampleCount;
    channels = mChannels;
    sampleRate = mSampleRate;
    bytesPerSampleFrame = mBytesPerSampleFrame;
    is32Bit = mOutputSampleFormat == AV_SAMPLE_FMT_S32 ? 1 : 0;
    bitsPerSample = mBitsPerSample;
}

// Reports what the container states, not the counted length that GetInfo gives. The arguments stay
// unchanged when no file or stream is open.
void AudioDecoder::GetStreamTiming(double& durationSeconds, std::int64_t& sampleCount)
{
    if (!mFormatContext || !mStream)
        return;
    // An unknown duration is negative in FFmpeg, so it also leads to the container's duration,
    // which is in microseconds.
    if (mStream->duration > 0)
        durationSeconds = static_cast<double>(mStream->duration) * av_q2d(mStream->time_base);
    else
        durationSeconds = mFormatContext->duration / 1000000.0;
    sampleCount = SamplesOfSeconds(durationSeconds, mSampleRate);
}

// ---------------------------------------------------------------------------
// Factory

AudioDecoderIf* CreateAudioDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int* errorCode,
                                   int sampleFormat)
{
    initFfmpegOnce();
    threadCount = std::clamp(threadCount, 1, 4);
    // The constructor does the whole opening, so an object exists even after a failure, and its
    // error code has to be asked for.
    auto* decoder = new (std::nothrow) AudioDecoder(fileName, fileSize, threadCount, sampleFormat);
    if (!decoder) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::CreateAudioDecoder - !new AudioDecoder");
        return nullptr;
    }
    const int code = decoder->ErrorCode();
    if (errorCode)
        *errorCode = code;
    if (code != DEC_OK) {
        GlobalOmekLog.Logf(OmekLogError, code, OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::CreateAudioDecoder - %s [%s]",
                           GetErrorString(code), fileName ? fileName : "");
    }
    // DEC_VIDEO_ONLY is logged as an error but still returns the object. The caller then owns a
    // decoder and has to look at errorCode, not just at the pointer.
    if (code != DEC_OK && code != DEC_VIDEO_ONLY) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

}  // namespace mediacodecs
