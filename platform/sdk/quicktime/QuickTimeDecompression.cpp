// Decompression sessions, pixel buffers and movie audio extraction of the
// QuickTime run-time layer, over libavcodec, libswscale and libswresample.
#include "platform/sdk/quicktime/QuickTimeMovies.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"

#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#define QTL_SOURCE "platform/sdk/quicktime: "

namespace {

OSErr Fail(OSErr error, const char* text)
{
    GlobalOmekLog.Log(OmekLogError, error, text);
    return error;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

AVPixelFormat PixelFormatOf(OSType f)
{
    switch (f) {
    case 0x32767579: return AV_PIX_FMT_UYVY422;  // '2vuy'
    case 0x79757673: return AV_PIX_FMT_YUYV422;  // 'yuvs'
    case 0x42475241: return AV_PIX_FMT_BGRA;     // 'BGRA'
    case 0x52474241: return AV_PIX_FMT_RGBA;     // 'RGBA'
    case 32: return AV_PIX_FMT_ARGB;
    case 24: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_NONE;
    }
}

AVCodecID CodecOfFourCC(OSType f)
{
    const unsigned int tag = (f >> 24) | ((f >> 8) & 0xFF00) | ((f << 8) & 0xFF0000) | (f << 24);
    const AVCodecTag* tables[] = {avformat_get_mov_video_tags(), nullptr};
    return av_codec_get_id(tables, tag);
}

}  // namespace

bool QTIsPixelFormatSupported(OSType pixelFormat) { return PixelFormatOf(pixelFormat) != AV_PIX_FMT_NONE; }

OSErr CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer)
{
    return buffer ? noErr : Fail(paramErr, QTL_SOURCE "CVPixelBufferLockBaseAddress - no buffer");
}
OSErr CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer)
{
    return buffer ? noErr : Fail(paramErr, QTL_SOURCE "CVPixelBufferUnlockBaseAddress - no buffer");
}

OSErr ICMDecompressionSessionOptionsSetProperty(ICMDecompressionOptions* options, OSType propClass, OSType id,
                                               std::int32_t value)
{
    if (!options || propClass != 0x6963646F /* icdo */)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionOptionsSetProperty - invalid parameter");
    if (id == 0x61637572 /* acur */)
        options->accuracy = value;
    else if (id == 0x696D6463 /* imdc */)
        options->decompressor = value;
    else
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionOptionsSetProperty - unknown property");
    return noErr;
}

OSErr ICMDecompressionSessionOptionsGetProperty(ICMDecompressionOptions* options, OSType propClass, OSType id,
                                               std::int32_t* value)
{
    if (!options || !value || propClass != 0x6963646F)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionOptionsGetProperty - invalid parameter");
    if (id == 0x61637572)
        *value = options->accuracy;
    else if (id == 0x696D6463)
        *value = options->decompressor;
    else
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionOptionsGetProperty - unknown property");
    return noErr;
}

// ---------------------------------------------------------------------------
// Decompression sessions

struct QTDecompressionSession {
    AVCodecContext* context = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVPixelFormat output = AV_PIX_FMT_NONE;
    OSType pixelFormat = 0;
    std::int32_t width = 0, height = 0;
    ICMDecompressionTrackingCallback callback = nullptr;
    void* reference = nullptr;
    struct Held {
        AVFrame* frame;
        void* source;
    };
    std::map<TimeValue64, Held> frames;  // decoded, not yet emitted, by display time
    std::int64_t lastFrameNumber = 0;
    void* lastSource = nullptr;  // the source reference of the last frame given
    std::uint8_t* destination = nullptr;
    std::int32_t destinationCapacity = 0;
    std::vector<std::uint8_t> pixels;
    QTPixelBuffer buffer;

    ~QTDecompressionSession()
    {
        Clear();
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        avcodec_free_context(&context);
    }
    void Clear()
    {
        for (auto& f : frames)
            av_frame_free(&f.second.frame);
        frames.clear();
    }
    void Keep(void* source)
    {
        AVFrame* copy = av_frame_clone(frame);
        if (!copy)
            return;
        const TimeValue64 pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        auto it = frames.find(pts);
        if (it != frames.end()) {
            av_frame_free(&it->second.frame);
            frames.erase(it);
        }
        frames.emplace(pts, Held{copy, source});
        while (frames.size() > 64) {
            av_frame_free(&frames.begin()->second.frame);
            frames.erase(frames.begin());
        }
    }
    OSErr Receive(void* source)
    {
        for (;;) {
            const int rc = avcodec_receive_frame(context, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return noErr;
            if (rc < 0)
                return Fail(qtCodecFailedErr, QTL_SOURCE "ICMDecompressionSessionDecodeFrame - avcodec_receive_frame() failed");
            Keep(source);
            av_frame_unref(frame);
        }
    }
    OSErr Emit(const AVFrame* f, void* source)
    {
        scaler = sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), width, height, output,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler)
            return Fail(qtCodecFailedErr, QTL_SOURCE "decompression session - no pixel format conversion");
        const int pitch = av_image_get_linesize(output, width, 0);
        const std::size_t size = std::size_t(pitch) * std::size_t(height);
        std::uint8_t* target = destination;
        if (!target || destinationCapacity < 0 || std::size_t(destinationCapacity) < size) {
            if (pixels.size() < size)
                pixels.resize(size);
            target = pixels.data();
        }
        std::uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
        int pitches[4] = {pitch, 0, 0, 0};
        if (scaleWithinPicture(scaler, f->data, f->linesize, f->height, planes, pitches, output, width, height) < 0)
            return Fail(qtAllocErr, QTL_SOURCE "decompression session - out of memory");
        buffer.baseAddress = target;
        buffer.bytesPerRow = pitch;
        buffer.dataSize = std::int32_t(size);
        buffer.width = width;
        buffer.height = height;
        buffer.pixelFormat = pixelFormat;
        if (callback)
            callback(reference, noErr, kICMDecompressionTracking_EmittingFrame, &buffer, source);
        return noErr;
    }
};

OSErr ICMDecompressionSessionCreate(Handle imageDescription, const ICMDecompressionOptions*, OSType pixelFormat,
                                    std::int32_t width, std::int32_t height, ICMDecompressionTrackingCallback callback,
                                    void* reference, ICMDecompressionSessionRef* session)
{
    QtLayer::QuietFfmpeg();
    if (!session)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionCreate - no session out parameter");
    *session = nullptr;
    if (!imageDescription || imageDescription->size() < 86 || width <= 0 || height <= 0)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionCreate - invalid image description");
    const AVPixelFormat output = PixelFormatOf(pixelFormat);
    if (output == AV_PIX_FMT_NONE)
        return Fail(qtCodecErr, QTL_SOURCE "ICMDecompressionSessionCreate - pixel format not delivered");
    const std::uint8_t* d = imageDescription->data();
    const std::size_t size = imageDescription->size();
    const AVCodecID id = CodecOfFourCC(Be32(d + 4));
    const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
    if (!codec)
        return Fail(qtCodecErr, QTL_SOURCE "ICMDecompressionSessionCreate - no decompressor for the codec");
    std::unique_ptr<QTDecompressionSession> s(new (std::nothrow) QTDecompressionSession);
    if (!s)
        return Fail(qtAllocErr, QTL_SOURCE "ICMDecompressionSessionCreate - out of memory");
    s->context = avcodec_alloc_context3(codec);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->context || !s->packet || !s->frame)
        return Fail(qtAllocErr, QTL_SOURCE "ICMDecompressionSessionCreate - out of memory");
    s->context->width = (d[32] << 8) | d[33];
    s->context->height = (d[34] << 8) | d[35];
    s->context->codec_tag = (d[4]) | (d[5] << 8) | (d[6] << 16) | (unsigned(d[7]) << 24);
    s->context->thread_count = 1;
    // The codec's configuration travels as an extension of the description.
    for (std::size_t at = 86; at + 8 <= size;) {
        const std::uint32_t n = Be32(d + at);
        if (n < 8 || n > size - at)
            break;
        if (std::memcmp(d + at + 4, "avcC", 4) == 0 || std::memcmp(d + at + 4, "hvcC", 4) == 0 ||
            std::memcmp(d + at + 4, "glbl", 4) == 0) {
            s->context->extradata = static_cast<std::uint8_t*>(av_mallocz(n - 8 + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!s->context->extradata)
                return Fail(qtAllocErr, QTL_SOURCE "ICMDecompressionSessionCreate - out of memory");
            std::memcpy(s->context->extradata, d + at + 8, n - 8);
            s->context->extradata_size = int(n - 8);
            break;
        }
        at += n;
    }
    if (avcodec_open2(s->context, codec, nullptr) < 0)
        return Fail(qtCodecErr, QTL_SOURCE "ICMDecompressionSessionCreate - avcodec_open2() failed");
    s->output = output;
    s->pixelFormat = pixelFormat;
    s->width = width;
    s->height = height;
    s->callback = callback;
    s->reference = reference;
    *session = s.release();
    return noErr;
}

void ICMDecompressionSessionRelease(ICMDecompressionSessionRef session) { delete session; }

OSErr ICMDecompressionSessionDecodeFrame(ICMDecompressionSessionRef s, const std::uint8_t* data, std::int32_t bytes,
                                         const ICMFrameTime* frameTime, void* source)
{
    if (!s || !data || bytes <= 0 || !frameTime)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionDecodeFrame - invalid parameter");
    // A frame decoded already since the last flush is not given again.
    if (s->lastFrameNumber <= 0 || frameTime->frameNumber <= 0 || frameTime->frameNumber > s->lastFrameNumber) {
        if (av_new_packet(s->packet, bytes) < 0)
            return Fail(qtAllocErr, QTL_SOURCE "ICMDecompressionSessionDecodeFrame - out of memory");
        s->lastSource = source;
        std::memcpy(s->packet->data, data, std::size_t(bytes));
        s->packet->pts = frameTime->value;
        s->packet->dts = AV_NOPTS_VALUE;
        int rc = avcodec_send_packet(s->context, s->packet);
        if (rc == AVERROR(EAGAIN)) {
            const OSErr e = s->Receive(source);
            if (e != noErr) {
                av_packet_unref(s->packet);
                return e;
            }
            rc = avcodec_send_packet(s->context, s->packet);
        }
        av_packet_unref(s->packet);
        if (rc < 0 && rc != AVERROR_INVALIDDATA)
            return Fail(qtCodecFailedErr, QTL_SOURCE "ICMDecompressionSessionDecodeFrame - avcodec_send_packet() failed");
        const OSErr e = s->Receive(source);
        if (e != noErr)
            return e;
        if (frameTime->frameNumber > 0)
            s->lastFrameNumber = frameTime->frameNumber;
    }
    if (!(frameTime->flags & kICMFrameTime_Immediately))
        return noErr;
    // Emitted at once is the picture of the time asked, once the decoder has
    // given it back: a decoder that holds a picture until the next one comes
    // (or for reordering) gives back another frame's first, which stays held
    // for its own time.
    auto it = s->frames.find(frameTime->value);
    if (it == s->frames.end())
        return noErr;
    const OSErr emitted = s->Emit(it->second.frame, it->second.source);
    av_frame_free(&it->second.frame);
    s->frames.erase(it);
    return emitted;
}

OSErr ICMDecompressionSessionSetNonScheduledDisplayTime(ICMDecompressionSessionRef s, TimeValue64 time, TimeScale)
{
    if (!s)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionSetNonScheduledDisplayTime - no session");
    auto it = s->frames.find(time);
    if (it == s->frames.end())
        return noErr;  // not decoded (yet): nothing is emitted
    const OSErr rc = s->Emit(it->second.frame, it->second.source);
    // Frames shown before this one are not asked for any more.
    for (auto k = s->frames.begin(); k != s->frames.end() && k->first <= time;) {
        av_frame_free(&k->second.frame);
        k = s->frames.erase(k);
    }
    return rc;
}

OSErr ICMDecompressionSessionSetDestination(ICMDecompressionSessionRef s, std::uint8_t* buffer, std::int32_t capacity)
{
    if (!s)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionSetDestination - no session");
    s->destination = buffer;
    s->destinationCapacity = buffer ? capacity : 0;
    return noErr;
}

OSErr ICMDecompressionSessionFlush(ICMDecompressionSessionRef s)
{
    if (!s)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionFlush - no session");
    avcodec_flush_buffers(s->context);
    s->Clear();
    s->lastFrameNumber = 0;
    return noErr;
}

OSErr ICMDecompressionSessionDrain(ICMDecompressionSessionRef s)
{
    if (!s)
        return Fail(paramErr, QTL_SOURCE "ICMDecompressionSessionDrain - no session");
    avcodec_send_packet(s->context, nullptr);
    const OSErr rc = s->Receive(s->lastSource);
    avcodec_flush_buffers(s->context);
    s->lastFrameNumber = 0;
    return rc;
}

// ---------------------------------------------------------------------------
// Movie audio extraction

struct QTAudioExtraction {
    // Decoding starts, with a decoder opened afresh, only at the first
    // packet of a segment of kSegmentPackets packets, primed by the
    // kPrimingPackets packets before it (overlapped transforms carry state
    // from one packet to the next), whose samples are dropped; a read in
    // order opens the decoder afresh at each segment too. A decoder carries
    // state past a flush that no restart can put back (AAC's noise
    // substitution draws from a generator that runs on from packet to
    // packet), so every sample comes out of the same decoding however the
    // clip was read before: in order, after a jump, after a fresh open.
    static constexpr std::size_t kSegmentPackets = 128;  // 2.7 s of AAC at 48 kHz
    static constexpr std::size_t kPrimingPackets = 2;

    Movie movie = nullptr;
    QTTrackRecord* track = nullptr;
    const AVCodec* codec = nullptr;
    const AVCodecParameters* parameters = nullptr;
    AVCodecContext* context = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AudioStreamBasicDescription format;
    std::int32_t channels = 0;
    TimeValue64 position = 0;   // media time of the next frame to deliver
    TimeValue64 fifoStart = 0;  // media time of the first frame in the fifo
    std::vector<std::uint8_t> fifo;
    std::size_t nextPacket = 0;
    std::size_t segmentEnd = 0;  // the first packet of the next segment
    TimeValue64 primedUntil = 0;  // samples before this media time are priming, dropped
    bool started = false;
    std::vector<std::uint8_t> packetData;

    ~QTAudioExtraction()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&context);
    }
    std::uint32_t BytesPerFrame() const { return format.mBytesPerFrame; }
    TimeValue64 FifoFrames() const { return BytesPerFrame() ? TimeValue64(fifo.size() / BytesPerFrame()) : 0; }

    // A decoder in the state a fresh open leaves it in.
    OSErr OpenDecoder()
    {
        avcodec_free_context(&context);
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, parameters) < 0)
            return Fail(qtAllocErr, QTL_SOURCE "MovieAudioExtraction - out of memory");
        if (avcodec_open2(context, codec, nullptr) < 0)
            return Fail(qtCodecErr, QTL_SOURCE "MovieAudioExtraction - avcodec_open2() failed");
        return noErr;
    }

    // Decoding of the segment that begins at packet g: a fresh decoder fed
    // from the priming packets before it on.
    OSErr StartSegment(std::size_t g)
    {
        const OSErr rc = OpenDecoder();
        if (rc != noErr)
            return rc;
        const auto& s = track->samples;
        nextPacket = g > kPrimingPackets ? g - kPrimingPackets : 0;
        segmentEnd = g + kSegmentPackets;
        primedUntil = g < s.size() ? s[g].dts : 0;
        return noErr;
    }

    OSErr Append(const AVFrame* f)
    {
        // The fifo starts where the decoder's first frame after a restart does.
        if (fifo.empty() && f->pts != AV_NOPTS_VALUE)
            fifoStart = f->pts;
        const int bits = int(format.mBitsPerChannel);
        const AVSampleFormat work = bits == 16 ? AV_SAMPLE_FMT_S16 : bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S32;
        if (!resampler) {
            if (swr_alloc_set_opts2(&resampler, const_cast<AVChannelLayout*>(&f->ch_layout), work, f->sample_rate,
                                    const_cast<AVChannelLayout*>(&f->ch_layout),
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0)
                return Fail(qtCodecFailedErr, QTL_SOURCE "MovieAudioExtractionFillBuffer - swr_init() failed");
        }
        const int workBytes = av_get_bytes_per_sample(work);
        std::vector<std::uint8_t> converted(std::size_t(f->nb_samples) * std::size_t(channels) * std::size_t(workBytes));
        std::uint8_t* out[1] = {converted.data()};
        const int got = swr_convert(resampler, out, f->nb_samples, const_cast<const std::uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got < 0)
            return Fail(qtCodecFailedErr, QTL_SOURCE "MovieAudioExtractionFillBuffer - swr_convert() failed");
        const std::size_t samples = std::size_t(got) * std::size_t(channels);
        if (bits == 24) {
            for (std::size_t k = 0; k < samples; ++k) {
                const std::uint8_t* s = converted.data() + k * 4;
                fifo.insert(fifo.end(), s + 1, s + 4);  // the upper three bytes, little-endian
            }
        } else {
            fifo.insert(fifo.end(), converted.begin(), converted.begin() + std::ptrdiff_t(samples * std::size_t(workBytes)));
        }
        return noErr;
    }

    // Decodes the next packet into the fifo; false at the end of the media.
    bool DecodeNext(OSErr* error)
    {
        *error = noErr;
        auto& s = track->samples;
        while (nextPacket < s.size()) {
            if (nextPacket == segmentEnd) {
                // In order into the next segment: its samples start where
                // the fifo ends (a decoder that gave a packet fewer or more
                // samples than it lasts is cut or filled with silence).
                const TimeValue64 end = s[nextPacket].dts;
                if (!fifo.empty() && end >= fifoStart)
                    fifo.resize(std::size_t(end - fifoStart) * BytesPerFrame(), 0);
                *error = StartSegment(nextPacket);
                if (*error != noErr)
                    return false;
                if (fifo.empty())
                    fifoStart = end;
            }
            const std::size_t index = nextPacket++;
            const QTSampleEntry& e = s[index];
            packetData.resize(std::size_t(e.size) + AV_INPUT_BUFFER_PADDING_SIZE);
            std::int32_t got = 0;
            const OSErr rc = GetMediaSample2(track, packetData.data(), e.size, &got, e.dts, nullptr, nullptr);
            if (rc != noErr) {
                *error = rc;
                return false;
            }
            av_packet_unref(packet);
            if (av_new_packet(packet, got) < 0) {
                *error = Fail(qtAllocErr, QTL_SOURCE "MovieAudioExtractionFillBuffer - out of memory");
                return false;
            }
            std::memcpy(packet->data, packetData.data(), std::size_t(got));
            packet->pts = packet->dts = e.dts;
            if (avcodec_send_packet(context, packet) < 0)
                continue;  // a damaged packet is skipped
            const bool priming = e.dts < primedUntil;
            while (avcodec_receive_frame(context, frame) == 0) {
                // A frame of the priming packets (by its time, else by the
                // packet it came with) is dropped.
                const bool drop = frame->pts != AV_NOPTS_VALUE ? frame->pts < primedUntil : priming;
                if (!drop)
                    *error = Append(frame);
                av_frame_unref(frame);
                if (*error != noErr)
                    return false;
            }
            return true;
        }
        return false;
    }

    OSErr Restart()
    {
        auto& s = track->samples;
        std::size_t k = 0;
        while (k + 1 < s.size() && s[k + 1].dts <= position)
            ++k;
        fifo.clear();
        const OSErr rc = StartSegment(k - k % kSegmentPackets);
        fifoStart = s.empty() ? 0 : primedUntil;
        started = rc == noErr;
        return rc;
    }
};

OSErr MovieAudioExtractionBegin(Movie movie, std::uint32_t, MovieAudioExtractionRef* session)
{
    if (!movie || !session)
        return Fail(paramErr, QTL_SOURCE "MovieAudioExtractionBegin - invalid parameter");
    *session = nullptr;
    QTTrackRecord* track = nullptr;
    for (auto& t : movie->tracks)
        if (t->type == 0x736F756E && t->enabled) {
            track = t.get();
            break;
        }
    if (!track)
        return Fail(qtNoTrackErr, QTL_SOURCE "MovieAudioExtractionBegin - no enabled sound track");
    const AVStream* st = movie->format->streams[track->streamIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return Fail(qtCodecErr, QTL_SOURCE "MovieAudioExtractionBegin - no decoder for the sound");
    std::unique_ptr<QTAudioExtraction> s(new (std::nothrow) QTAudioExtraction);
    if (!s)
        return Fail(qtAllocErr, QTL_SOURCE "MovieAudioExtractionBegin - out of memory");
    s->movie = movie;
    s->track = track;
    s->codec = codec;
    s->parameters = st->codecpar;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame)
        return Fail(qtAllocErr, QTL_SOURCE "MovieAudioExtractionBegin - out of memory");
    if (s->OpenDecoder() != noErr)
        return Fail(qtCodecErr, QTL_SOURCE "MovieAudioExtractionBegin - the decoder did not open");
    s->channels = st->codecpar->ch_layout.nb_channels;
    AudioStreamBasicDescription& f = s->format;
    f.mSampleRate = st->codecpar->sample_rate;
    f.mFormatID = 0x6C70636D;  // 'lpcm'
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mChannelsPerFrame = std::uint32_t(s->channels);
    f.mBitsPerChannel = 32;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * f.mChannelsPerFrame;
    if (s->channels <= 0 || f.mSampleRate <= 0)
        return Fail(qtBadDescriptionErr, QTL_SOURCE "MovieAudioExtractionBegin - sound without channels or rate");
    *session = s.release();
    return noErr;
}

OSErr MovieAudioExtractionEnd(MovieAudioExtractionRef session)
{
    if (!session)
        return Fail(paramErr, QTL_SOURCE "MovieAudioExtractionEnd - no session");
    delete session;
    return noErr;
}

OSErr MovieAudioExtractionGetFormat(MovieAudioExtractionRef session, AudioStreamBasicDescription* format)
{
    if (!session || !format)
        return Fail(paramErr, QTL_SOURCE "MovieAudioExtractionGetFormat - invalid parameter");
    *format = session->format;
    return noErr;
}

OSErr MovieAudioExtractionSetFormat(MovieAudioExtractionRef s, const AudioStreamBasicDescription& f)
{
    if (!s)
        return Fail(paramErr, QTL_SOURCE "MovieAudioExtractionSetFormat - no session");
    const std::uint32_t bits = f.mBitsPerChannel;
    if ((f.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian)) ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) || f.mChannelsPerFrame != std::uint32_t(s->channels) ||
        f.mBytesPerFrame != f.mChannelsPerFrame * bits / 8 || f.mSampleRate != s->format.mSampleRate)
        return Fail(qtBadDescriptionErr, QTL_SOURCE "MovieAudioExtractionSetFormat - format not delivered");
    s->format = f;
    swr_free(&s->resampler);
    s->started = false;
    return noErr;
}

OSErr MovieAudioExtractionSetDiscrete(MovieAudioExtractionRef s, bool)
{
    return s ? noErr : Fail(paramErr, QTL_SOURCE "MovieAudioExtractionSetDiscrete - no session");
}

OSErr MovieAudioExtractionSetTime(MovieAudioExtractionRef s, TimeValue64 value, TimeScale scale)
{
    if (!s || scale <= 0 || value < 0)
        return Fail(paramErr, QTL_SOURCE "MovieAudioExtractionSetTime - invalid parameter");
    const TimeScale media = s->track->timeScale;
    // Movie time 0 shows the media time the track's first edit starts at.
    const TimeValue64 start = s->track->edit.present && s->track->edit.mediaTime > 0 ? s->track->edit.mediaTime : 0;
    s->position = av_rescale(value, media, scale) + start;
    return noErr;
}

OSErr MovieAudioExtractionFillBuffer(MovieAudioExtractionRef s, std::uint32_t* frames, std::uint8_t* buffer,
                                     std::uint32_t capacity, std::uint32_t* flags)
{
    if (flags)
        *flags = 0;
    if (!s || !frames || !buffer)
        return Fail(paramErr, QTL_SOURCE "MovieAudioExtractionFillBuffer - invalid parameter");
    const std::uint32_t perFrame = s->BytesPerFrame();
    const std::uint32_t wanted = std::min<std::uint32_t>(*frames, perFrame ? capacity / perFrame : 0);
    *frames = 0;
    if (!s->started || s->position < s->fifoStart || s->position > s->fifoStart + s->FifoFrames()) {
        const OSErr rc = s->Restart();
        if (rc != noErr)
            return rc;
    }
    OSErr error = noErr;
    bool more = true;
    while (s->fifoStart + s->FifoFrames() < s->position + TimeValue64(wanted) && more)
        more = s->DecodeNext(&error);
    if (error != noErr)
        return error;
    // Frames before the position are dropped from the fifo.
    const TimeValue64 skip = std::min(s->position - s->fifoStart, s->FifoFrames());
    s->fifo.erase(s->fifo.begin(), s->fifo.begin() + std::ptrdiff_t(skip * perFrame));
    s->fifoStart += skip;
    const TimeValue64 have = std::min<TimeValue64>(s->FifoFrames(), wanted);
    std::memcpy(buffer, s->fifo.data(), std::size_t(have) * perFrame);
    *frames = std::uint32_t(have);
    s->position += have;
    if (have < TimeValue64(wanted) && !more && flags)
        *flags |= kQTMovieAudioExtractionComplete;
    return noErr;
}
