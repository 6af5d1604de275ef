/*
 * Opens a recording made of a header file, a frame table named "ft" and an MPEG stream named
 * "std", and delivers UYVY pictures or 32-bit audio samples from it. AnalyzeHeader parses the
 * header and table, then starts either the video decoder or the audio decoder; GetFrame and
 * LoadAudioFrames need that to have succeeded. The video decoder turns a frame number into a byte
 * position through the frame table, seeks there with FFmpeg and decodes until the wanted picture
 * comes out. Each packet carries its display number through the codec, and mCurrent holds the
 * number of the last picture received.
 */
#include "omek/codec/OmekMediastream.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekCodecLog.h"
#include "platform/os/BufferedFile.h"
#include "qemcore/vastrelon/FileOperations.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

// The source prefix and the text are joined as adjacent string literals, so the text must be a
// literal, not a variable. __LINE__ gives the line where the macro is used.
#define MEDIASTREAM_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MEDIASTREAM_SOURCE text)

namespace {

// The decoder's messages: trace lines without a source.
void DecoderMessage(const char* text)
{
    GlobalOmekLog.Log(OmekLogTrace, 0, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// MpegVideoStreamDecoder

MpegVideoStreamDecoder::MpegVideoStreamDecoder(int gopLength, double frameRate, std::int64_t frameCount,
                                               const std::vector<mediastream::FrameRecord>* frames,
                                               std::int64_t streamSize)
    : mGopLength(std::max(gopLength, 12)), mFrameRate(frameRate), mFrameCount(frameCount), mFrames(frames),
      mStreamSize(streamSize)
{
    // The frame table is kept as a pointer, not copied, so its owner must keep it alive and
    // unchanged for as long as this decoder exists. The GOP length is raised to at least 12
    // because it bounds the key frame search and decides when GetFrame seeks.
    initFfmpegOnce();
}

// Also cleans up after a Start that gave up halfway: the FFmpeg free functions used here accept
// null, and the codec context is tested first. The input is closed last, as mStream points into
// it.
MpegVideoStreamDecoder::~MpegVideoStreamDecoder()
{
    av_frame_free(&mPicture);
    av_packet_free(&mPacket);
    sws_freeContext(mScaler);
    if (mCodecContext) {
        closeCodecLocked(mCodecContext);
        avcodec_free_context(&mCodecContext);
    }
    avformat_close_input(&mFormatContext);
}

// Opens the stream and decodes until one picture has come out, since field order and interlacing
// are known from a decoded picture. After a failure the members already allocated stay in place
// for the destructor, so a failed decoder is to be thrown away, not started again.
bool MpegVideoStreamDecoder::Start(const std::string& path)
{
    // Held for the whole start-up. The mutex is recursive, so a helper that takes it again on this
    // thread does not deadlock.
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    if (!mFrames || mFrames->empty()) {
        DecoderMessage("!mpFrameIndexTable");
        return false;
    }
    mPicture = av_frame_alloc();
    mPacket = av_packet_alloc();
    if (!mPicture || !mPacket) {
        DecoderMessage("av_frame_alloc() failed!");
        return false;
    }
    if (qemffio::OpenInput(&mFormatContext, path.c_str(), nullptr, nullptr, mInput) < 0) {
        mFormatContext = nullptr;
        DecoderMessage("avformat_open_input() failed!");
        return false;
    }
    if (!mFormatContext) {
        DecoderMessage("!mpFmtCxt");
        return false;
    }
    // Asks the demuxer to fill in missing presentation times. The seeks here do not depend on
    // them, as they go by byte position.
    mFormatContext->flags |= AVFMT_FLAG_GENPTS;
    if (avformat_find_stream_info(mFormatContext, nullptr) < 0) {
        DecoderMessage("avformat_find_stream_info() failed!");
        return false;
    }
    mIndex = av_find_best_stream(mFormatContext, AVMEDIA_TYPE_VIDEO, -1, -1, &mpCodec, 0);
    if (mIndex < 0) {
        DecoderMessage("Found no video stream!");
        return false;
    }
    mStream = mFormatContext->streams[mIndex];
    if (!mStream || !mStream->codecpar) {
        DecoderMessage("!mpFmtCxt->streams[mIndex] || !mpFmtCxt->streams[mIndex]->codec");
        return false;
    }
    // The stream search may return a stream without naming a decoder, so the codec id is looked up
    // once more before giving up.
    if (!mpCodec)
        mpCodec = avcodec_find_decoder(mStream->codecpar->codec_id);
    if (!mpCodec) {
        DecoderMessage("!mpCodec -- found no right video decoder!");
        return false;
    }
    mCodecContext = avcodec_alloc_context3(mpCodec);
    if (!mCodecContext || avcodec_parameters_to_context(mCodecContext, mStream->codecpar) < 0) {
        DecoderMessage("!mpFmtCxt->streams[mIndex] || !mpFmtCxt->streams[mIndex]->codec");
        return false;
    }
    mCodecContext->pkt_timebase = mStream->time_base;
    mWidth = mCodecContext->width;
    mHeight = mCodecContext->height;
    // hardware_concurrency() may return 0 when the count is unknown, which gives one thread here.
    // One processor is left free and 16 threads are the ceiling: 2 processors give 1 thread, 8
    // give 7 and 32 give 16.
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    mCodecContext->thread_count = std::min(processors > 2 ? processors - 1 : 1, 16);
    if (avcodec_open2(mCodecContext, mpCodec, nullptr) < 0) {
        DecoderMessage("Cannot open video decoder: avcodec_open2() failed!");
        return false;
    }
    if (mWidth <= 0 || mHeight <= 0) {
        DecoderMessage("Cannot open video decoder: no picture size");
        return false;
    }
    // A null mScaler later tells Deliver that the decoded picture already is UYVY and can be
    // copied as it stands. The size is the same on both sides, so the scaler converts the pixel
    // format without resizing.
    if (mCodecContext->pix_fmt != AV_PIX_FMT_UYVY422) {
        mScaler = sws_getContext(mWidth, mHeight, mCodecContext->pix_fmt, mWidth, mHeight, AV_PIX_FMT_UYVY422,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!mScaler) {
            DecoderMessage("sws_getContext() failed!");
            return false;
        }
    }
    if (mCodecContext->sample_aspect_ratio.num > 0 && mCodecContext->sample_aspect_ratio.den > 0) {
        mAspectX = mCodecContext->sample_aspect_ratio.num;
        mAspectY = mCodecContext->sample_aspect_ratio.den;
    }
    // The average rate comes first, then the stream's base rate; if neither is usable, the rate
    // given to the constructor stays.
    AVRational rate = mStream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = mStream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        mFrameRate = static_cast<double>(rate.num) / rate.den;
    if (mFrameRate > 0) {
        // Snaps a measured rate to a whole number or to its 1000/1001 form. For 29.97, n is 30 and
        // the ratio about 1.001, so the result is 30000/1001; for 25.0 the ratio is 1 and the
        // result 25.
        const int n = static_cast<int>(mFrameRate + 0.5);
        const double ratio = n / mFrameRate;
        mFrameRate = ratio >= 1.0005 && ratio <= 1.0015 ? n * 1000.0 / 1001 : n;
    }
    mPictureCounter = 0;
    mGopStart = 0;
    // Size of a picture without padding between rows, for example 720 x 576 x 2 = 829440 bytes.
    // Deliver writes nothing into a smaller buffer.
    mPictureSize = av_image_get_buffer_size(AV_PIX_FMT_UYVY422, mWidth, mHeight, 1);

    // One packet rarely yields a picture at once: the codec holds pictures back for reordering and
    // for its threads. Packets are therefore fed until the first one appears.
    bool picture = false;
    while (!picture && ReadVideoPacket()) {
        int type = 0, reference = 0;
        bool gop = false;
        if (!ParsePacket(type, reference, gop))
            continue;
        if (!Decode(mPacket, mGopStart + reference, picture)) {
            DecoderMessage("Error by avcodec_decode_video2() in Start()!");
            return false;
        }
        ++mPictureCounter;
    }
    // The file ended before a picture came out, as happens with a very short recording. Sending
    // null drains what the codec still holds.
    if (!picture && !Decode(nullptr, 0, picture)) {
        DecoderMessage("Error by avcodec_decode_video2() in Start()!");
        return false;
    }
    if (!picture) {
        DecoderMessage("No frame could be decoded from the file!");
        return false;
    }
    mInterlaced = mPicture->interlaced_frame != 0;
    mTopFieldFirst = mPicture->top_field_first != 0;
    return true;
}

// Skips the packets of other streams. False stands for the end of the file as well as for a read
// error, and the callers treat both as the end of the data. The packet stays valid until the next
// call, which releases it first.
bool MpegVideoStreamDecoder::ReadVideoPacket()
{
    for (;;) {
        av_packet_unref(mPacket);
        if (av_read_frame(mFormatContext, mPacket) < 0)
            return false;
        if (mPacket->stream_index == mIndex)
            return true;
    }
}

// Returns false for a packet in which no picture header is found; the callers skip such a packet
// without counting it.
bool MpegVideoStreamDecoder::ParsePacket(int& pictureType, int& temporalReference, bool& gopHeader)
{
    bool sequence = false;
    GopTimeCode gop{};
    gopHeader = false;
    if (!Mpeg2ParseFrameInfo(mPacket->size, mPacket->data, &pictureType, &temporalReference, &sequence, &gopHeader,
                             &gop))
        return false;
    // Temporal references start again at 0 in each GOP, so the pictures counted so far give the
    // display number of the GOP's first picture. With 15 pictures counted, a picture with
    // reference 2 becomes frame 17. This must run before the caller counts the current packet.
    if (gopHeader)
        mGopStart = mPictureCounter;
    return true;
}

// False means a real decoding error. When the codec needs more input or is fully drained the
// result is true, with picture left as it was, so callers must look at both values.
bool MpegVideoStreamDecoder::TakePicture(bool& picture)
{
    const int r = avcodec_receive_frame(mCodecContext, mPicture);
    if (r == 0) {
        picture = true;
        // The number stamped on the packet comes back with its own picture, even though pictures
        // leave the codec in display order and packets enter in coded order. Counting the outputs
        // would not survive skipped B pictures.
        mCurrent = mPicture->reordered_opaque;
        return true;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

// Sends one packet, stamped with its display number, and takes at most one picture. Further
// finished pictures stay in the codec, where DecodeNext looks before it reads on. A null packet
// starts draining.
bool MpegVideoStreamDecoder::Decode(AVPacket* packet, std::int64_t number, bool& picture)
{
    picture = false;
    if (packet) {
        mCodecContext->reordered_opaque = number;
        ++mDecodedPackets;
    } else {
        // From here on the codec accepts no new packets until SeekTo flushes it; DecodeNext and
        // GetFrame check this flag for that reason.
        mDrained = true;
    }
    int r = avcodec_send_packet(mCodecContext, packet);
    if (r == AVERROR(EAGAIN)) {
        // a picture is waiting: take it, then the packet goes in
        if (!TakePicture(picture))
            return false;
        const std::int64_t current = mCurrent;
        r = avcodec_send_packet(mCodecContext, packet);
        if (r < 0 && r != AVERROR_EOF)
            return false;
        mCurrent = current;
        return true;
    }
    if (r < 0 && r != AVERROR_EOF)
        return !packet;  // a drained decoder has nothing more
    return TakePicture(picture);
}

// Moves input and codec to the byte position that the table holds for a frame. The frame must be a
// valid table index; both callers keep it between 0 and mFrameCount - 1. mCurrent keeps its old
// value until a new picture is received.
bool MpegVideoStreamDecoder::SeekTo(std::int64_t frame)
{
    const std::int64_t position = (*mFrames)[static_cast<std::size_t>(frame)].position;
    if (position < 0 || position >= mStreamSize) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_MEDIASTREAM_SOURCE "MpegVideoStreamDecoder::SeekTo - frame %lld at byte %lld outside "
                                                   "the stream file",
                           static_cast<long long>(frame), static_cast<long long>(position));
        return false;
    }
    // Buffered input and half-parsed packets belong to the old place and have to go before the
    // byte seek, or they would mix with data from the new one.
    if (mFormatContext->pb)
        avio_flush(mFormatContext->pb);
    avformat_flush(mFormatContext);
    // The window runs from the exact position to 32 bytes behind it and never before it, so that
    // reading does not begin inside the preceding picture.
    if (avformat_seek_file(mFormatContext, -1, position, position, position + 32, AVSEEK_FLAG_BYTE) < 0) {
        DecoderMessage("avformat_seek_file() failed!");
        return false;
    }
    // Drops pictures still held from the old place, which would otherwise come out first, and ends
    // a drain so that packets are accepted again.
    avcodec_flush_buffers(mCodecContext);
    mDrained = false;
    return true;
}

// Seeks to a key frame near n and decodes until one picture is out, whose number is then in
// mCurrent. That picture need not be n: GetFrame decodes on from there. With decodeB false, B
// pictures are counted but not decoded.
bool MpegVideoStreamDecoder::SeekKeyFrame(std::int64_t n, std::int64_t& key, bool decodeB)
{
    if (mFrameCount <= 0 || !mCodecContext)
        return false;
    // Callers may ask beyond the last frame, as GetFrame does with n + 2, so the number is brought
    // into the table first.
    n = std::clamp<std::int64_t>(n, 0, mFrameCount - 1);
    std::int64_t k = -1;
    // The nearest key frame at or before n is preferred, since decoding can only run forwards from
    // it.
    for (std::int64_t i = n; i >= 0 && k < 0; --i)
        if ((*mFrames)[static_cast<std::size_t>(i)].IsKey())
            k = i;
    // Reached when no key frame lies at or before n, as at the start of a recording that begins
    // inside a GOP. The search ahead stops after two GOP lengths.
    for (std::int64_t i = n; k < 0 && i < n + 2 * mGopLength && i < mFrameCount; ++i)
        if ((*mFrames)[static_cast<std::size_t>(i)].IsKey())
            k = i;
    if (k < 0) {
        DecoderMessage("Found no key frame!");
        return false;
    }
    key = k;
    if (!SeekTo(k))
        return false;
    mPictureCounter = k;
    bool started = false, picture = false;
    while (!picture && ReadVideoPacket()) {
        bool sequence = false, gopHeader = false;
        GopTimeCode gop{};
        int type = 0, reference = 0;
        if (!Mpeg2ParseFrameInfo(mPacket->size, mPacket->data, &type, &reference, &sequence, &gopHeader, &gop))
            continue;
        if (type == 1 && !started) {
            mPictureCounter = k - reference;
            started = true;
        }
        if (gopHeader)
            mGopStart = mPictureCounter;
        if (!started)
            continue;
        // In MPEG-2 no other picture refers to a B picture (type 3), so leaving it out does not
        // harm later ones. It is still counted, otherwise the start of the next GOP would come out
        // too low.
        if (decodeB || type != 3) {
            if (!Decode(mPacket, mGopStart + reference, picture)) {
                DecoderMessage("Error by avcodec_decode_video2() in SeekKeyFrame()!");
                return false;
            }
        }
        ++mPictureCounter;
    }
    if (!picture && !Decode(nullptr, 0, picture)) {
        DecoderMessage("Error by avcodec_decode_video2() in SeekKeyFrame()!");
        return false;
    }
    return started && picture;
}

// Advances to the next picture the codec yields and updates mCurrent. With decodeB false the
// number can jump by several frames, since skipped B pictures never come out.
bool MpegVideoStreamDecoder::DecodeNext(bool decodeB)
{
    bool picture = false;
    // After a drain only a seek gets the codec going again.
    if (mDrained)
        return false;
    // An earlier call may have left a finished picture in the codec. It is taken before more input
    // is read, so that the display order holds.
    if (!TakePicture(picture))
        return false;
    while (!picture && ReadVideoPacket()) {
        int type = 0, reference = 0;
        bool gop = false;
        if (!ParsePacket(type, reference, gop))
            continue;
        if (decodeB || type != 3) {
            if (!Decode(mPacket, mGopStart + reference, picture)) {
                DecoderMessage("Error by avcodec_decode_video2() in DecodeNext()!");
                return false;
            }
        }
        ++mPictureCounter;
    }
    if (!picture && !Decode(nullptr, 0, picture)) {
        DecoderMessage("Error by avcodec_decode_video2() in DecodeNext()!");
        return false;
    }
    return picture;
}

bool MpegVideoStreamDecoder::Deliver(int size, std::uint8_t* buffer)
{
    // A missing or too small buffer is left untouched and still counts as success. A caller that
    // needs the pixels must check the size beforehand, as OmekMediastream::GetFrame does with
    // mDataSize.
    if (!buffer || size < mPictureSize)
        return true;
    if (mScaler) {
        // UYVY is one packed plane with two bytes per pixel, so a row of 720 pixels takes 1440
        // bytes and the other three planes stay empty.
        std::uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
        int strides[4] = {mWidth * 2, 0, 0, 0};
        return sws_scale(mScaler, mPicture->data, mPicture->linesize, 0, mHeight, planes, strides) > 0;
    }
    // Copied row by row because the codec may pad its rows: linesize can be larger than the width
    // times 2, while the output rows follow each other directly.
    for (int y = 0; y < mHeight; ++y)
        std::memcpy(buffer + static_cast<std::size_t>(y) * mWidth * 2,
                    mPicture->data[0] + static_cast<std::size_t>(y) * mPicture->linesize[0],
                    static_cast<std::size_t>(mWidth) * 2);
    return true;
}

// In exact mode the result is frame n or a failure. Otherwise a picture near n is good enough, and
// one already within the tolerance is delivered again without decoding.
bool MpegVideoStreamDecoder::GetFrame(std::int64_t n, int size, std::uint8_t* buffer, bool exact, int tolerance)
{
    std::int64_t key = 0;
    if (exact) {
        // Decoding on is used for targets up to one GOP ahead, anything else seeks. With a GOP
        // length of 15 and mCurrent at 100, frame 110 is reached by decoding, while 99 and 116
        // cause a seek.
        if (n < mCurrent || n > mCurrent + mGopLength || mCurrent < 0 || (mDrained && n != mCurrent)) {
            if (!SeekKeyFrame(n, key, true))
                return false;
        }
        while (mCurrent < n)
            if (!DecodeNext(true))
                return false;
        // The decoder can step over n when that picture never came out. This is reported as a
        // failure instead of showing a neighbour.
        if (mCurrent != n)
            return false;
    } else if (std::llabs(n - mCurrent) > tolerance) {
        // Seeking for n + 2 lets a key frame just behind n be chosen. With keys at 0 and 15 and n
        // = 14, the search starts at 16 and finds 15, one frame off, instead of decoding all the
        // way from 0.
        if (n + 2 < mCurrent || n > mCurrent + mGopLength || mDrained) {
            if (!SeekKeyFrame(n + 2, key, false))
                return false;
        }
        // Stops as soon as the picture is close enough or has reached n. As B pictures are
        // skipped, it may also land a little behind n.
        while (std::llabs(n - mCurrent) > tolerance && mCurrent < n)
            if (!DecodeNext(false))
                return false;
    }
    return Deliver(size, buffer);
}

// Shows the key frame nearest to n and decodes just that one picture, which keeps the cost per
// call low in fast shuttling.
bool MpegVideoStreamDecoder::GetIntraFrame(std::int64_t n, int size, std::uint8_t* buffer)
{
    if (mFrameCount <= 0 || !mCodecContext)
        return false;
    // The search starts no earlier than half a GOP into the recording: with a length of 15, frame
    // 3 searches from 7. The distances further down are still measured from n itself.
    const std::int64_t s = std::min<std::int64_t>(std::max<std::int64_t>(n, mGopLength / 2), mFrameCount - 1);
    std::int64_t back = -1, forward = -1;
    for (std::int64_t i = s; i >= 0 && back < 0; --i)
        if ((*mFrames)[static_cast<std::size_t>(i)].IsKey())
            back = i;
    for (std::int64_t i = s; i < mFrameCount && forward < 0; ++i)
        if ((*mFrames)[static_cast<std::size_t>(i)].IsKey())
            forward = i;
    if (back < 0 && forward < 0) {
        DecoderMessage("GetIntraFrame(): Found no key frame!");
        return false;
    }
    if (back < 0)
        back = forward;
    if (forward < 0)
        forward = back;
    // The nearer key frame wins and a tie goes forwards. With keys at 24 and 36, frame 29 takes
    // 24, while 30 is six away from both and takes 36.
    const std::int64_t k = std::llabs(n - back) < std::llabs(forward - n) ? back : forward;
    if (k != mCurrent) {
        if (!SeekTo(k))
            return false;
        bool picture = false;
        while (ReadVideoPacket()) {
            bool sequence = false, gopHeader = false;
            GopTimeCode gop{};
            int type = 0, reference = 0;
            if (!Mpeg2ParseFrameInfo(mPacket->size, mPacket->data, &type, &reference, &sequence, &gopHeader, &gop))
                continue;
            if (gopHeader)
                mGopStart = k - reference;
            if (type != 1)
                continue;
            if (!Decode(mPacket, k, picture)) {
                DecoderMessage("avcodec_decode_video2() failed by decoding intra-only frames!");
                return false;
            }
            if (!picture && (!Decode(nullptr, 0, picture) || !picture)) {
                DecoderMessage("No output by decoding intra-only frames!");
                return false;
            }
            mPictureCounter = mCurrent;
            break;
        }
        if (!picture || mCurrent != k) {
            DecoderMessage("Found no I-frame by intra-only decoding!");
            return false;
        }
    }
    return Deliver(size, buffer);
}

// ---------------------------------------------------------------------------
// OmekMediastream

OmekMediastream::OmekMediastream()
{
    mIsContainer = true;
    mIsVirtual = true;
    // Both kinds start out set. AnalyzeHeader opens the audio whenever mHasAudio is set, so a
    // video clip needs that flag cleared before opening.
    mHasVideo = true;
    mHasAudio = true;
    // Opening reads the recording's files itself: the base hands the header
    // analysis no bytes.
    mExpectedHeaderSize = 0;
    mAudioTrackCount = 0;
}

OmekMediastream::~OmekMediastream() = default;

// Before opening there is no description: the caller gets the type key if it insists on a text,
// otherwise null. The text returned after opening belongs to this object and must not be freed.
const char* OmekMediastream::GetFormatDescription(bool wanted)
{
    if (mFormatDescription.empty())
        return wanted ? GetTypeKey() : nullptr;
    return mFormatDescription.c_str();
}

bool OmekMediastream::GetVideoSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        MEDIASTREAM_ERROR("OmekMediastream::GetVideoSubformat - Invalid arguments!");
        return false;
    }
    const std::string text = mVideoSubformat.empty() ? "MPEG2 Video (mp2v)" : mVideoSubformat;
    // Cuts the text to fit and keeps one byte for the terminating zero: with 6 bytes allocated,
    // the default text becomes "MPEG2".
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(allocated) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return true;
}

bool OmekMediastream::GetAudioSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        MEDIASTREAM_ERROR("OmekMediastream::GetAudioSubformat - Invalid arguments!");
        return false;
    }
    const std::string text = mAudioSubformat.empty() ? "PS2 PCM Audio (pcm)" : mAudioSubformat;
    // Same rule as for the video text: with 8 bytes allocated, the default becomes "PS2 PCM" and
    // its zero.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(allocated) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return true;
}

// Reports success with zero bytes, so a caller that asks for a header gets an empty one, not an
// error.
bool OmekMediastream::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekMediastream::CreateHeader()
{
    MEDIASTREAM_ERROR("OmekMediastream::CreateHeader - writing not supported");
    return false;
}

// Fills mHeader from the start of the file, reading no more than kHeaderReadLimit bytes. A shorter
// file is no error in itself; whether its bytes suffice is up to the parser.
bool OmekMediastream::ReadHeader(const std::string& path)
{
    // Through the media I/O layer; a failed read fails the header.
    qemos::BufferedFile in;
    if (in.Open(path, qemos::BufferedFile::ReadOnly) != 0) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Unable to open mediastream header file");
        return false;
    }
    std::vector<std::uint8_t> bytes(mediastream::kHeaderReadLimit);
    std::size_t got = 0;
    if (in.ReadAt(0, bytes.data(), bytes.size(), &got) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MEDIASTREAM_SOURCE "%s (%s)",
                           "OmekMediastream::ReadHeader - Unable to read mediastream header file", in.Failure().c_str());
        return false;
    }
    // Cut to what was really read, so that the parser does not take the zeros behind it for header
    // data.
    bytes.resize(got);
    return mediastream::ParseHeader(bytes.data(), bytes.size(), mHeader);
}

// Reads the whole table into memory and parses it into mTable, whose frame list the video decoder
// later uses through a pointer. It must therefore not run again while that decoder exists.
bool OmekMediastream::ReadFrameTable(const std::string& path)
{
    qemos::BufferedFile in;
    std::int64_t size = 0;
    if (in.Open(path, qemos::BufferedFile::ReadOnly) != 0 || in.Size(&size) != 0) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Unable to open frame table file");
        return false;
    }
    if (size <= 0) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Invalid frame table file length");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    // The size comes from the file, so a huge one can exhaust memory. The exception is turned into
    // a logged failure here.
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Could not allocate memory for reading frame table file");
        return false;
    }
    std::size_t got = 0;
    if (in.ReadAt(0, bytes.data(), bytes.size(), &got) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MEDIASTREAM_SOURCE "%s (%s)",
                           "OmekMediastream::ReadFrameTable - Unable to read frame table file", in.Failure().c_str());
        return false;
    }
    bytes.resize(got);
    return mediastream::ParseFrameTable(bytes.data(), bytes.size(), mTable);
}

// The frame counts from the start of the clip; the clip start and the recording's start timecode
// are added. At 25 frames per second, frame 10 of a clip starting at 100 in a recording that
// starts at 01:00:00:00 (90000) gives 90110, or 01:00:04:10.
void OmekMediastream::RefreshTimecode(std::int64_t frame)
{
    if (!mHasVideo || mFrameRate <= 0)
        return;
    const std::int64_t n = frame + static_cast<std::int64_t>(mClipStart) + mStartTcFrame;
    // FrameToTc takes an int. A number outside its range, or a failed conversion (-1), leaves the
    // previous timecode standing.
    if (n < 0 || n > INT32_MAX)
        return;
    const int tc = FrameToTc(static_cast<int>(n), mFrameRate, mStartDrop);
    if (tc != -1)
        mTimeCode = tc;
}

// Works in two ways. Given header bytes, it merely checks for the header key and opens nothing;
// given null, it opens the recording's files and starts a decoder.
bool OmekMediastream::AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*)
{
    if (header) {
        if (filled >= 16 && mediastream::HasHeaderKey(reinterpret_cast<const std::uint8_t*>(header),
                                                       static_cast<std::size_t>(filled))) {
            GlobalOmekLog.Log(OmekLogTrace, 0, "OmekMediastream: valid header found");
            return true;
        }
        GlobalOmekLog.Log(OmekLogError, 0, "No valid mediastream header");
        return false;
    }
    if (mIsRecordable) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - mIsRecordable");
        return false;
    }
    // Already open: a repeated call updates the timecode and keeps the decoder and the table it
    // points to.
    if ((mHasVideo && mpVideoDecoder) || (mHasAudio && mpAudioDecoder)) {
        RefreshTimecode(mOpenFrameId > 0 ? mOpenFrameId : 0);
        return true;
    }
    // The name is handed over as an array that this function must free, hence the array form of
    // unique_ptr.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - !p_name");
        return false;
    }
    mLittleEndian = false;
    std::string path(name.get());
    // With a single kind of separator one search finds the folder: "a\b\c" becomes "a/b/c" and the
    // folder "a/b/". A bare file name gives an empty folder, and the other two files are then
    // opened relative to the working directory.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (!ReadHeader(path)) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - Reading header failed");
        return false;
    }
    if (!ReadFrameTable(folder + "ft")) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - Reading frame table failed");
        return false;
    }
    const std::string streamPath = folder + "std";
    const bool transport = mHeader.streamType == 32;

    if (mHasAudio)
        return OpenAudio(streamPath, transport);

    const bool pal = mHeader.videoStandard == 1;
    const std::int64_t streamSize = vastrelon::FileOperations::GetFileSize64(streamPath);
    // The decoder gets the address of mTable.frames, so the table has to be read before this
    // point. The frame rate passed here is a fallback that Start replaces when the stream states
    // its own.
    std::unique_ptr<MpegVideoStreamDecoder> decoder(new (std::nothrow) MpegVideoStreamDecoder(
        pal ? 12 : 15, pal ? 25.0 : 30000.0 / 1001, mTable.howManyFrames, &mTable.frames, streamSize));
    if (!decoder) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - Failed to create the video decoder: new "
                          "MpegVideoStreamDecoder() returned null!");
        return false;
    }
    if (streamSize <= 0 || !decoder->Start(streamPath)) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - Failed to start video decoder: !mpVideoDecoder->Start()");
        return false;
    }
    // Stored once Start has succeeded. After a failure the member stays null, so a later call does
    // not mistake the recording for an open one.
    mpVideoDecoder = std::move(decoder);
    mX = mpVideoDecoder->Width();
    mY = mpVideoDecoder->Height();
    mAspectX = mpVideoDecoder->AspectX();
    mAspectY = mpVideoDecoder->AspectY();
    mFrameRate = mpVideoDecoder->FrameRate();
    mAudioTrackCount = 1;
    mPixel = OmekTypeYuv8;
    mFormatDescription = transport ? "MPEG TS (mts)" : "MPEG PS (mpg)";
    mVideoSubformat = mediastream::VideoSubformatOf(mHeader.videoCoding);
    mLinePitch = GetLinePitch(mPixel, mX);
    std::int64_t frames = mTable.howManyFrames;
    mFrameOffset = 0;
    // A copy range limits the clip to part of the table. With copyStart 100 and copyEnd 350 there
    // are 250 frames, and frame 0 of the recording is table entry 100.
    if (mTable.hasCopy) {
        frames = static_cast<std::int64_t>(mTable.copyEnd) - mTable.copyStart;
        mFrameOffset = mTable.copyStart;
    }
    mVideo.mTotalFrames = frames;
    mFields = mpVideoDecoder->Interlaced() ? OmekFieldsInterlaced : OmekFieldsProgressive;
    mFieldDominance = mpVideoDecoder->TopFieldFirst() ? 1 : 2;
    // A clip count of -1 stands for everything from the clip start to the end: 250 frames with a
    // clip start of 50 give 200.
    if (mClipCount == -1)
        mClipCount = static_cast<double>(frames) - mClipStart;
    mCurrentAbsoluteFrame = static_cast<std::int64_t>(mClipStart) + mFrameOffset;
    mDataOffset = 0;
    mDataSize = mY * mLinePitch;
    // The start timecode as a BCD word, then as a frame number.
    auto bcd = [](int v) { return ((v / 10) % 10) << 4 | v % 10; };
    int word = bcd(mHeader.tcHours) << 24 | bcd(mHeader.tcMinutes) << 16 | bcd(mHeader.tcSeconds) << 8 |
               bcd(mHeader.tcFrames);
    // The drop-frame flag is part of the word, so it must be set before TcToFrame reads the word
    // and hands the flag back.
    SetDropFrameTc(&word, mTable.dropFrame == 1);
    int startFrame = 0;
    bool drop = false;
    if (TcToFrame(&startFrame, &drop, word, mFrameRate)) {
        mStartTcFrame = startFrame;
        mStartDrop = drop;
    }
    // Comes last because it needs the frame rate and the start timecode set above.
    RefreshTimecode(0);
    mProperties.SetProperty("VideoSubformat", mVideoSubformat);
    return true;
}

// The audio clip: the private stream 2 audio of the stream file.
bool OmekMediastream::OpenAudio(const std::string& streamPath, bool transport)
{
    std::unique_ptr<PrivateAudioStreamDecoder> decoder(new (std::nothrow) PrivateAudioStreamDecoder);
    if (!decoder) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - !mpAudioDecoder");
        return false;
    }
    // As with the video decoder, the object is kept in a local until it has opened the file, so a
    // failure leaves mpAudioDecoder null.
    if (!decoder->OpenFile(streamPath)) {
        MEDIASTREAM_ERROR("OmekMediastream::AnalyzeHeader - mpAudioDecoder->OpenFile(mpeg_path) failed!");
        return false;
    }
    mpAudioDecoder = std::move(decoder);
    mAudio.mFrequency = mpAudioDecoder->GetSampleRate();
    mAudio.mBits = mpAudioDecoder->GetBitDepth();
    mAudioTrackCount = mpAudioDecoder->GetStreamCount();
    mAudio.mChannels = mpAudioDecoder->GetChannelCount();
    mAudio.mTotalFrames = mpAudioDecoder->GetTotalSamples();
    mDataOffset = 0;
    mFormatDescription = transport ? "MPEG TS(mts)" : "MPEG PS(mpg)";
    switch (mpAudioDecoder->GetAudioKind()) {
    case PrivateAudioStreamDecoder::KindNone: mAudioSubformat = "Private Stream Audio"; break;
    case PrivateAudioStreamDecoder::KindPcm: mAudioSubformat = "PCM Raw Audio"; break;
    case PrivateAudioStreamDecoder::KindPassThrough: mAudioSubformat = "Pass-Thru Audio (AC3/Dolby-E)"; break;
    case PrivateAudioStreamDecoder::KindBoth: mAudioSubformat = "PCM + Pass-Thru Audio"; break;
    default: mAudioSubformat = "Not Available"; break;
    }
    // As for video, -1 means up to the end, but here the count is in samples.
    if (mClipCount == -1)
        mClipCount = static_cast<double>(mAudio.mTotalFrames) - mClipStart;
    // With both at zero, a first read at sample 0 counts as a continuation and needs no seek.
    mPrevAudioStart = 0;
    mPrevAudioCount = 0;
    mProperties.SetProperty("AudioSubformat", mAudioSubformat);
    return true;
}

// Delivers the picture of mOpenFrameId into the caller's buffer. The play hints decide between the
// exact frame, a near one and the nearest key frame; the choice is kept in mGetFrameAccurate,
// which LoadAudioFrames also reads.
bool OmekMediastream::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                               int* dataSize)
{
    if (!buffer || allocated <= 0 || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - Invalid parameters");
        return false;
    }
    if (mIsRecordable) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - mIsRecordable");
        return false;
    }
    if (!mHasVideo) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - !mHasVideo");
        return false;
    }
    // The range check is made against the recording's own frames, before the copy offset is added.
    const std::int64_t relative = static_cast<std::int64_t>(mOpenFrameId) + static_cast<std::int64_t>(mClipStart);
    if (mOpenFrameId < 0 || relative < 0 || relative >= mVideo.mTotalFrames) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        return false;
    }
    if (!mpVideoDecoder) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - !mpVideoDecoder");
        return false;
    }
    // The padding depends on the buffer's address, so it can differ from call to call. The caller
    // must find the picture through dataOffset, not at the start of the buffer.
    const int padding =
        static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    if (static_cast<std::int64_t>(padding) + mDataSize > allocated) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - Buffer overflow: rDataOffset + mDataSize > allocated");
        return false;
    }
    // From here on the number is an index into the frame table. Open frame 5 with a clip start of
    // 50 and a copy start of 100 gives 55, then 155.
    mCurrentAbsoluteFrame = relative + mFrameOffset;
    // While scrubbing: fast shuttling shows key frames only, other continuous
    // play takes a frame near the one asked for.
    mGetFrameAccurate = 1;
    bool intraOnly = false;
    int tolerance = 0;
    if (mPlayHints.valid) {
        const double speed = std::abs(mPlayHints.speed);
        // Key frames alone are shown from speed 10 forwards but already from speed 4 backwards,
        // where each step back would otherwise cost a seek and fresh decoding.
        const double limit = mPlayHints.forward ? 10.0 : 4.0;
        if (mPlayHints.normalPlay && speed >= limit) {
            intraOnly = true;
            mGetFrameAccurate = 0;
        } else if (mPlayHints.normalPlay && (!mPlayHints.stepping || speed >= 2.0)) {
            // Stepping below double speed does not come here and stays exact. Playing forwards at
            // speed 3 does, and accepts a frame within the tolerance.
            mGetFrameAccurate = 0;
        }
        // Backwards the tolerance grows with the speed, but never falls below 2: speed 3.7 gives
        // 3. In exact mode and for key frames it has no effect.
        tolerance = mPlayHints.forward ? 2 : std::max(2, static_cast<int>(speed));
    }
    auto* picture = reinterpret_cast<std::uint8_t*>(buffer + padding);
    const bool fetched = intraOnly ? mpVideoDecoder->GetIntraFrame(mCurrentAbsoluteFrame, allocated - padding, picture)
                                   : mpVideoDecoder->GetFrame(mCurrentAbsoluteFrame, allocated - padding, picture,
                                                              mGetFrameAccurate == 1, tolerance);
    if (!fetched) {
        MEDIASTREAM_ERROR("OmekMediastream::GetFrame - Failed to get video frame: !mpVideoDecoder->GetFrame() or "
                          "!mpVideoDecoder->GetIntraFrame()");
        return false;
    }
    RefreshTimecode(mOpenFrameId);
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = padding;
    *dataSize = mDataSize;
    return true;
}

// Fills the buffer with interleaved 32-bit samples for the range asked for, which may reach beyond
// either end of the recording. The output is laid out as leading zeros, decoded samples and
// trailing zeros, together the full length requested.
bool OmekMediastream::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated,
                                      int* offset, int* filled)
{
    // Cleared before the checks, so that a refused call does not leave old values with the caller.
    if (filled)
        *filled = 0;
    if (offset)
        *offset = 0;
    if (!pBuffer || allocated <= 0 || !offset || !filled || samples < 0) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - Invalid parameters");
        return false;
    }
    if (!mpAudioDecoder) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - !mpAudioDecoder");
        return false;
    }
    if (mIsRecordable) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - mIsRecordable");
        return false;
    }
    if (!mHasAudio) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - !mHasAudio");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    const int padding =
        static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    // Four bytes for each channel, whatever mBits says, because the decoder delivers 32-bit
    // integers. With 8 channels, 1920 samples need 61440 bytes.
    const std::int64_t frame = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    const std::int64_t expected = frame * samples;
    if (padding + expected > allocated) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - (rDataOffset + expected_size) > size");
        return false;
    }
    *offset = padding;
    char* out = pBuffer + padding;

    // Silence while scrubbing where the sound may be skipped, fast or backwards.
    if (mGetFrameAccurate == 2 ||
        (mPlayHints.valid && (mPlayHints.muteAudio || std::abs(mPlayHints.speed) >= 2.0 ||
                              (mPlayHints.normalPlay && !mPlayHints.forward)))) {
        std::memset(out, 0, static_cast<std::size_t>(expected));
        // The value 2 silences a single read and is used up here. The previous read position is
        // left alone, as the decoder has not moved.
        mGetFrameAccurate = 0;
        *filled = static_cast<int>(expected);
        return true;
    }

    // Zeros for the samples before the recording's first and behind its last.
    const std::int64_t total = std::max<std::int64_t>(mAudio.mTotalFrames, 0);
    std::int64_t first = firstSample + static_cast<std::int64_t>(mClipStart);
    std::int64_t remaining = samples;
    std::int64_t front = 0, back = 0;
    if (first < 0) {
        // A read of 1000 samples from -100 gets 100 zeros in front and 900 samples from position
        // 0. A read that lies wholly before the start is all zeros.
        front = std::min<std::int64_t>(-first, remaining);
        remaining -= front;
        first += front;
    }
    if (first + remaining > total) {
        // With 5000 samples in total, a read of 900 from 4800 decodes 200 and adds 700 zeros.
        // Taking the larger of first and total covers a read that starts beyond the end: from 6000
        // all 900 are zeros and nothing is left to decode.
        back = std::min<std::int64_t>(first + remaining - std::max(first, total), remaining);
        remaining -= back;
    }
    if (!FillZero(out, static_cast<int>(front * frame)) ||
        !FillZero(out + (front + remaining) * frame, static_cast<int>(back * frame))) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - FillZero() failed");
        return false;
    }

    // A read that starts where the last one ended (or up to two samples
    // later) goes on from the decoder's position; any other seeks.
    const std::uint64_t gap = static_cast<std::uint64_t>(first - (mPrevAudioStart + mPrevAudioCount));
    mPrevAudioStart = first;
    mPrevAudioCount = remaining;
    // The range lies wholly outside the recording or is empty, so the decoder is not called.
    if (remaining <= 0) {
        *filled = static_cast<int>((front + back) * frame);
        return true;
    }
    auto* samplesOut = reinterpret_cast<std::int32_t*>(out + front * frame);
    if (gap <= 2) {
        if (!mpAudioDecoder->GetSamples(static_cast<int>(remaining), samplesOut)) {
            MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - mpAudioDecoder->GetSamples(sample_number, ...) "
                              "failed");
            return false;
        }
    } else if (!mpAudioDecoder->GetSamples(first, static_cast<int>(remaining), samplesOut)) {
        MEDIASTREAM_ERROR("OmekMediastream::LoadAudioFrames - mpAudioDecoder->GetSamples(seek_sample, ...) failed");
        return false;
    }
    *filled = static_cast<int>(expected);
    return true;
}

const OmekFormatModule& OmekMediastreamFormat()
{
    // Built on the first call and shared by later ones. C++ makes this initialisation thread-safe,
    // and the returned reference stays valid until the program ends.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "MEDIASTREAM";
        m.typeKey = "MEDIASTREAM";
        m.create = OmekCreate<OmekMediastream>;
        m.probeRank = 16;
        // Applies the same test as AnalyzeHeader does to header bytes: at least 16 of them, with
        // the header key present. The size is checked first, so a shorter block is never searched.
        m.probe = [](const char* bytes, int size) {
            return size >= 16 &&
                   mediastream::HasHeaderKey(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size));
        };
        return m;
    }();
    return module;
}
