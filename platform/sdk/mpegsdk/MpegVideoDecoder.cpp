// The MPEG-1/2 video decoder of the SDK layer over libavcodec: a bufstream
// that splits the written bytes into pictures and decodes them.
#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/ffscale/SliceBands.h"
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_video_dec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <thread>
#include <vector>

namespace {

using mpegsdk::Report;

struct Decoder {
    bufstream_tt record{};
    mpeg_get_rc_t getRc = nullptr;
    // settings
    int skip = 0;
    int threads = 1;
    int concealment = 0;
    bool framedInput = false;
    // codec
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> below;  // a picture whose top lines are left out, before the cut
    // splitter: bytes of the picture being collected
    std::vector<std::uint8_t> pending;
    std::size_t scanPos = 0;
    bool seenPicture = false;
    bool seenSlice = false;
    int lastSliceRow = 0;
    int pictureStructure = 3;
    std::size_t lastPictureCode = static_cast<std::size_t>(-1);
    bool picturesEnded = false;  // an empty picture header was met
    bool draining = false;       // the end of stream has been given to the codec
    std::int64_t nextIndex = 0;
    std::map<std::int64_t, PIC_Params> facts;  // by packet number
    // output
    std::deque<AVFrame*> ready;
    AVFrame* current = nullptr;
    PIC_Params currentParams{};
    bool pictureNew = false;
    bool error = false;
    bool sequenceSeen = false;
    bool headerParsed = false;  // before INIT_FRAMES_PARSER: a sequence header came with the last bytes
    SEQ_Params sequence{};
};

Decoder* Of(bufstream_tt* bs)
{
    return bs ? static_cast<Decoder*>(bs->state) : nullptr;
}

void ClearOutput(Decoder* d)
{
    for (AVFrame* f : d->ready)
        av_frame_free(&f);
    d->ready.clear();
    av_frame_free(&d->current);
    d->pictureNew = false;
    d->facts.clear();
}

void CloseCodec(Decoder* d)
{
    ClearOutput(d);
    avcodec_free_context(&d->context);
    av_packet_free(&d->packet);
    sws_freeContext(d->scaler);
    d->scaler = nullptr;
}

void ResetSplitter(Decoder* d)
{
    d->pending.clear();
    d->scanPos = 0;
    d->seenPicture = d->seenSlice = false;
    d->lastSliceRow = 0;
    d->lastPictureCode = static_cast<std::size_t>(-1);
    d->picturesEnded = false;
}

// The error concealment flags of the settings, as the codec takes them.
int ConcealmentFlags(const Decoder* d)
{
    return ((d->concealment & 1) ? FF_EC_GUESS_MVS : 0) | ((d->concealment & 2) ? FF_EC_DEBLOCK : 0) |
           ((d->concealment & 4) ? FF_EC_FAVOR_INTER : 0);
}

// Slice threads wait for one another at every picture: once the picture
// size is known each gets at least eight rows of macroblocks (four threads
// for 608 lines, eight for 1080), so small pictures do not spend more on
// that wait than on decoding. Before the size is known the codec opens on
// this thread alone: the first picture opens it again with the threads
// its size calls for, so that a clip opened does not start and end a
// thread per processor that its pictures never use.
int SliceThreads(const Decoder* d)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int rows = d->sequenceSeen ? (d->sequence.vertical_size + 15) / 16 : 0;
    return std::max(1, std::min({d->threads, cores, rows > 0 ? rows / 8 : 1}));
}

// A new codec context with the settings (the packet and the splitter stay).
bool OpenContext(Decoder* d)
{
    avcodec_free_context(&d->context);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    d->context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!d->context)
        return false;
    d->context->thread_type = FF_THREAD_SLICE;
    d->context->thread_count = SliceThreads(d);
    d->context->error_concealment = ConcealmentFlags(d);
    d->context->skip_frame = d->skip == 2 ? AVDISCARD_NONKEY : (d->skip == 1 ? AVDISCARD_BIDIR : AVDISCARD_DEFAULT);
    return avcodec_open2(d->context, codec, nullptr) >= 0;
}

// A restart of an open codec: the parser, the pictures held and the codec's
// references are dropped, the codec and its slice threads stay. A stream
// whose pictures call for another number of threads reopens the codec at
// its first picture (DecodePicture).
void RestartCodec(Decoder* d)
{
    ClearOutput(d);
    ResetSplitter(d);
    avcodec_flush_buffers(d->context);
    d->draining = false;
    d->error = false;
    d->nextIndex = 0;
}

bool OpenCodec(Decoder* d)
{
    if (d->context && d->packet && d->context->error_concealment == ConcealmentFlags(d)) {
        RestartCodec(d);
        return true;
    }
    CloseCodec(d);
    ResetSplitter(d);
    d->draining = false;
    d->error = false;
    d->nextIndex = 0;
    d->packet = av_packet_alloc();
    if (!d->packet || !avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO)) {
        Report(d->getRc, "INIT_FRAMES_PARSER: no MPEG-2 video decoder");
        CloseCodec(d);
        return false;
    }
    if (!OpenContext(d)) {
        Report(d->getRc, "INIT_FRAMES_PARSER: the MPEG-2 video decoder did not open");
        CloseCodec(d);
        return false;
    }
    return true;
}

void ReadSequenceHeader(Decoder* d, const std::uint8_t* p, std::size_t left)
{
    if (left < 12)
        return;
    SEQ_Params& s = d->sequence;
    std::memset(&s, 0, sizeof s);
    s.horizontal_size = (p[4] << 4) | (p[5] >> 4);
    s.vertical_size = ((p[5] & 0x0F) << 8) | p[6];
    s.aspect_ratio_information = p[7] >> 4;
    s.frame_rate_code = p[7] & 0x0F;
    s.bit_rate_value = (p[8] << 10) | (p[9] << 2) | (p[10] >> 6);
    s.vbv_buffer_size = ((p[10] & 0x1F) << 5) | (p[11] >> 3);
    s.chroma_format = 1;
    s.progressive_sequence = 1;
    d->sequenceSeen = true;
}

void ReadSequenceExtension(Decoder* d, const std::uint8_t* p, std::size_t left)
{
    if (left < 10 || (p[4] >> 4) != 1)
        return;
    SEQ_Params& s = d->sequence;
    s.mpeg2 = 1;
    s.profile_and_level = ((p[4] & 0x0F) << 4) | (p[5] >> 4);
    s.progressive_sequence = (p[5] >> 3) & 1;
    s.chroma_format = (p[5] >> 1) & 3;
    s.horizontal_size |= ((p[5] & 1) << 13) | ((p[6] >> 7) << 12);
    s.vertical_size |= ((p[6] >> 5) & 3) << 12;
    s.low_delay = (p[9] >> 7) & 1;
}

// Moves the decoded pictures of the codec into the ready queue.
void Receive(Decoder* d)
{
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f)
            return;
        if (avcodec_receive_frame(d->context, f) < 0) {
            av_frame_free(&f);
            return;
        }
        d->ready.push_back(f);
    }
}

// Decodes the picture of size bytes at bytes (the front of pending, or of
// the bytes a call brought when nothing was pending) and starts the scan
// of the next one.
void DecodeBytes(Decoder* d, const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0)
        return;
    const mpegsdk::PictureFacts facts = mpegsdk::ScanPicture(bytes, size);
    PIC_Params params{};
    if (facts.picture && facts.firstSlice < size) {
        params.temporal_reference = facts.temporalReference;
        params.picture_coding_type = facts.pictureType;
        params.picture_structure = facts.pictureStructure;
        params.top_field_first = facts.topFieldFirst;
        params.repeat_first_field = facts.repeatFirstField;
        params.progressive_frame = facts.progressiveFrame;
        // The first picture: the sequence header seen since the codec was
        // opened may call for another number of slice threads.
        if (d->context && d->nextIndex == 0 && d->context->thread_count != SliceThreads(d) && !OpenContext(d)) {
            // Without a codec the decoder takes bytes as before the start.
            Report(d->getRc, "the MPEG-2 video decoder did not open again");
            avcodec_free_context(&d->context);
            d->error = true;
        }
    }
    if (facts.picture && facts.firstSlice < size && d->context) {
        const std::int64_t index = d->nextIndex++;
        d->facts[index] = params;
        if (d->draining) {
            avcodec_flush_buffers(d->context);
            d->draining = false;
        }
        if (av_new_packet(d->packet, static_cast<int>(size)) == 0) {
            std::memcpy(d->packet->data, bytes, size);
            d->packet->pts = d->packet->dts = index;
            int sent = avcodec_send_packet(d->context, d->packet);
            if (sent == AVERROR(EAGAIN)) {
                Receive(d);
                sent = avcodec_send_packet(d->context, d->packet);
            }
            if (sent < 0 && sent != AVERROR(EAGAIN))
                d->error = true;
            av_packet_unref(d->packet);
        }
        Receive(d);
    }
    d->seenPicture = d->seenSlice = false;
    d->lastSliceRow = 0;
    d->lastPictureCode = static_cast<std::size_t>(-1);
    d->scanPos = 0;
}

// Decodes the collected picture of size bytes, the front of pending.
void DecodePicture(Decoder* d, std::size_t size)
{
    if (size == 0)
        return;
    DecodeBytes(d, d->pending.data(), size);
    d->pending.erase(d->pending.begin(), d->pending.begin() + static_cast<std::ptrdiff_t>(size));
}

// Scans the size bytes at b (pending, or the bytes of a call when nothing
// is pending) from scanPos for the end of the collected picture; true with
// its size when one ended.
bool FindPictureEnd(Decoder* d, const std::uint8_t* b, std::size_t size, std::size_t* end)
{
    std::size_t i = d->scanPos;
    for (;;) {
        const std::size_t next = mpegsdk::NextStartCode(b, size, i);
        if (next >= size)
            break;
        i = next;
        const std::uint8_t code = b[i + 3];
        if (d->seenPicture && d->lastPictureCode + 4 == i) {
            // An empty picture header: it closes the picture before it and
            // marks the end of the pictures.
            d->picturesEnded = true;
            d->scanPos = i;
            *end = d->lastPictureCode;
            return true;
        }
        if (d->seenSlice && (code == 0x00 || code == 0xB3 || code == 0xB8)) {
            d->scanPos = i;
            *end = i;
            return true;
        }
        if (d->seenSlice && code == 0xB7) {
            d->scanPos = i + 4;
            *end = i + 4;
            return true;
        }
        if (code == 0x00) {
            d->seenPicture = true;
            d->pictureStructure = 3;
            d->lastPictureCode = i;
        } else if (code >= 0x01 && code <= 0xAF && d->seenPicture) {
            d->seenSlice = true;
            d->lastSliceRow = std::max<int>(d->lastSliceRow, code);
        } else if (code == 0xB3) {
            ReadSequenceHeader(d, b + i, size - i);
        } else if (code == 0xB5) {
            if (d->seenPicture && i + 6 < size && (b[i + 4] >> 4) == 8)
                d->pictureStructure = b[i + 6] & 3;  // picture coding extension
            else
                ReadSequenceExtension(d, b + i, size - i);
        }
        i += 4;
    }
    // Every start code whose code byte is here has been seen: the next
    // scan starts at the first position that may hold one still to come.
    d->scanPos = std::max(i, size >= 3 ? size - 3 : 0);
    return false;
}

// Makes the next ready picture the current one.
bool PopPicture(Decoder* d)
{
    if (d->ready.empty())
        return false;
    av_frame_free(&d->current);
    d->current = d->ready.front();
    d->ready.pop_front();
    auto found = d->facts.find(d->current->pts);
    if (found != d->facts.end()) {
        d->currentParams = found->second;
        // Anchors leave after later B pictures: forget only this picture and
        // those far behind it (skipped or lost ones).
        const std::int64_t index = found->first;
        d->facts.erase(found);
        d->facts.erase(d->facts.begin(), d->facts.lower_bound(index - 64));
    } else {
        std::memset(&d->currentParams, 0, sizeof d->currentParams);
        d->currentParams.temporal_reference = 0x7FFFFFFF;
    }
    d->currentParams.width = d->current->width;
    d->currentParams.height = d->current->height;
    d->pictureNew = true;
    return true;
}

// True when the collected picture holds a slice of its bottom macroblock row.
bool BottomRowReached(const Decoder* d)
{
    const int height = d->sequence.vertical_size;
    const int rows = d->pictureStructure == 3 ? (height + 15) / 16 : (height + 31) / 32;
    return rows > 0 && d->lastSliceRow >= rows;
}

// Before the codec is started: reads the sequence header (and its
// extension) among the bytes.
std::uint32_t ParseHeaders(Decoder* d, const std::uint8_t* data, std::uint32_t count)
{
    d->headerParsed = false;
    if (!data)
        return 0;
    for (std::uint32_t i = 0; i + 3 < count; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (data[i + 3] == 0xB3) {
            ReadSequenceHeader(d, data + i, count - i);
            d->headerParsed = d->sequenceSeen;
        } else if (data[i + 3] == 0xB5 && d->headerParsed) {
            ReadSequenceExtension(d, data + i, count - i);
        } else if (d->headerParsed && data[i + 3] != 0xB2 && data[i + 3] != 0xB8) {
            break;  // the sequence header's extensions end here
        }
    }
    return count;
}

// The scan of a picture starts again from its first byte.
void ForgetScan(Decoder* d)
{
    d->scanPos = 0;
    d->seenPicture = d->seenSlice = false;
    d->lastSliceRow = 0;
    d->lastPictureCode = static_cast<std::size_t>(-1);
}

// Framed input: the bytes so far end a picture whose slices reached its
// bottom row.
bool FramedPictureComplete(const Decoder* d)
{
    return d->framedInput && d->seenSlice && d->sequenceSeen && BottomRowReached(d);
}

// A call's bytes while nothing is pending: scanned and decoded where they
// lie (a caller that hands over whole coded frames has its frames decoded
// without first being copied into pending); only the bytes of a picture
// still open are kept.
std::uint32_t ScanInPlace(Decoder* d, const std::uint8_t* data, std::uint32_t count)
{
    std::size_t taken = 0, end = 0;
    while (!d->picturesEnded && FindPictureEnd(d, data + taken, count - taken, &end)) {
        DecodeBytes(d, data + taken, end);
        taken += end;
        if (PopPicture(d)) {
            // Hand back what this call brought behind the picture's end.
            ForgetScan(d);
            return static_cast<std::uint32_t>(taken);
        }
    }
    if (d->picturesEnded)
        return count;
    if (FramedPictureComplete(d)) {
        DecodeBytes(d, data + taken, count - taken);
        PopPicture(d);
        return count;
    }
    d->pending.assign(data + taken, data + count);
    return count;
}

std::uint32_t CopyBytes(bufstream_tt* bs, std::uint8_t* data, std::uint32_t count)
{
    Decoder* d = Of(bs);
    if (d && !d->context)
        return ParseHeaders(d, data, count);
    if (!d)
        return 0;
    d->headerParsed = false;
    d->pictureNew = false;
    d->error = false;
    if (PopPicture(d))
        return 0;
    if (count == 0) {
        // End of stream: the last picture (unless an empty picture header
        // ended the pictures) and the pictures the codec still holds.
        if (!d->picturesEnded && d->seenSlice)
            DecodePicture(d, d->pending.size());
        ResetSplitter(d);
        if (!d->draining) {
            avcodec_send_packet(d->context, nullptr);
            d->draining = true;
        }
        Receive(d);
        PopPicture(d);
        return 0;
    }
    if (!data)
        return 0;
    if (d->picturesEnded)
        return count;
    if (d->pending.empty())
        return ScanInPlace(d, data, count);
    // pending = bytes of earlier calls (oldBytes of them, at the front) and
    // then this call's bytes, of which taken have been decoded already.
    std::size_t oldBytes = d->pending.size();
    std::size_t taken = 0;
    d->pending.insert(d->pending.end(), data, data + count);
    std::size_t end = 0;
    while (!d->picturesEnded && FindPictureEnd(d, d->pending.data(), d->pending.size(), &end)) {
        DecodePicture(d, end);
        if (end <= oldBytes) {
            oldBytes -= end;
        } else {
            taken += end - oldBytes;
            oldBytes = 0;
        }
        if (PopPicture(d)) {
            // Hand back what this call brought behind the picture's end.
            d->pending.resize(oldBytes);
            ForgetScan(d);
            return static_cast<std::uint32_t>(taken);
        }
    }
    if (d->picturesEnded) {
        d->pending.clear();
    } else if (FramedPictureComplete(d)) {
        DecodePicture(d, d->pending.size());
        PopPicture(d);
    }
    return count;
}

// Up to this many bytes of UYVY (standard definition) a picture is packed
// on this thread: the slice threads cost more to wake than they take off
// the packing (720 x 576 on four processors: 45 us here against 58 us in
// bands; 1920 x 1080: 270 us against 175 us).
constexpr std::int64_t kPackOnThisThreadBytes = 1 << 20;

// Packs lines top to top + height of the picture into UYVY lines: a large
// picture in bands of rows on the codec's slice threads (idle once a
// picture has come out), a small one or one without those threads on this
// thread.
void PlanesToUyvy(AVCodecContext* codec, const AVFrame* f, std::uint8_t* out, int stride, int width, int top,
                  int height)
{
    const bool full = f->format == AV_PIX_FMT_YUV422P || f->format == AV_PIX_FMT_YUVJ422P;
    const bool small = static_cast<std::int64_t>(width) * 2 * height <= kPackOnThisThreadBytes;
    RunInRowBands(small ? nullptr : codec, height, [=](int first, int end) {
        for (int line = first; line < end; ++line) {
            const int y = top + line;
            int row = y;
            if (!full)
                row = f->interlaced_frame ? (((y >> 2) << 1) | (y & 1)) : (y >> 1);
            const std::uint8_t* luma = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
            const std::uint8_t* cb = f->data[1] + static_cast<std::ptrdiff_t>(row) * f->linesize[1];
            const std::uint8_t* cr = f->data[2] + static_cast<std::ptrdiff_t>(row) * f->linesize[2];
            mpegsdk::PackUyvyRow(luma, cb, cr, out + static_cast<std::ptrdiff_t>(line) * stride, width);
        }
    });
}

int BytesPerPixel(std::uint32_t fourcc)
{
    return fourcc == MPEG_FOURCC_BGRA ? 4 : fourcc == MPEG_FOURCC_BGR3 ? 3 : 2;
}

// The current picture scaled (or converted) into target by libswscale.
int ScalePicture(Decoder* d, const frame_tt* target)
{
    const AVFrame* f = d->current;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (target->four_cc == MPEG_FOURCC_UYVY)
        format = AV_PIX_FMT_UYVY422;
    else if (target->four_cc == MPEG_FOURCC_BGRA)
        format = AV_PIX_FMT_BGRA;
    else if (target->four_cc == MPEG_FOURCC_BGR3)
        format = AV_PIX_FMT_BGR24;
    if (format == AV_PIX_FMT_NONE) {
        Report(d->getRc, "GET_PIC: FourCC 0x%08x is not delivered", target->four_cc);
        return -1;
    }
    d->scaler = sws_getCachedContext(d->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                     target->width, target->height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!d->scaler)
        return -1;
    if (format != AV_PIX_FMT_UYVY422) {
        const int* coefficients = sws_getCoefficients(f->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(d->scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    std::uint8_t* planes[4] = {target->plane, nullptr, nullptr, nullptr};
    int pitches[4] = {target->stride, 0, 0, 0};
    const int rows = scaleWithinPicture(d->scaler, f->data, f->linesize, f->height, planes, pitches, format,
                                        target->width, target->height);
    return rows == target->height ? 0 : -1;
}

// A picture whose first top lines are left out, scaled or converted: the
// whole of it, those lines included, into the decoder's own buffer, and the
// lines below them copied out.
int ScalePictureBelow(Decoder* d, const frame_tt* target, int top)
{
    const std::size_t line = static_cast<std::size_t>(target->width) * BytesPerPixel(target->four_cc);
    if (target->stride < 0 || static_cast<std::size_t>(target->stride) < line)
        return -1;
    frame_tt whole = *target;
    whole.height = target->height + top;
    const std::size_t bytes = static_cast<std::size_t>(target->stride) * static_cast<std::size_t>(whole.height);
    if (d->below.size() < bytes)
        d->below.resize(bytes);
    whole.plane = d->below.data();
    if (ScalePicture(d, &whole) != 0)
        return -1;
    for (int y = 0; y < target->height; ++y)
        std::memcpy(target->plane + static_cast<std::ptrdiff_t>(y) * target->stride,
                    whole.plane + static_cast<std::ptrdiff_t>(top + y) * target->stride, line);
    return 0;
}

// The current picture into target, its first top lines left out: lines top
// to top + target->height of the picture as delivered at target's width
// and target->height + top lines.
int GetPicture(Decoder* d, const frame_tt* target, int top)
{
    const AVFrame* f = d->current;
    if (!f || !target->plane || target->width <= 0 || target->height <= 0 || top < 0 ||
        top > std::numeric_limits<int>::max() - target->height)
        return -1;
    const bool planar = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUV422P;
    if (target->four_cc == MPEG_FOURCC_UYVY && planar && target->width == f->width &&
        target->height + top == f->height && target->stride >= 2 * f->width) {
        PlanesToUyvy(d->context, f, target->plane, target->stride, f->width, top, target->height);
        return 0;
    }
    return top > 0 ? ScalePictureBelow(d, target, top) : ScalePicture(d, target);
}

int AuxInfo(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* info, std::uint32_t size)
{
    Decoder* d = Of(bs);
    if (!d)
        return -1;
    switch (id) {
    case MPEG_DEC_SET_PICTURE_SKIP:
        d->skip = static_cast<int>(offset);
        if (d->context)
            d->context->skip_frame =
                d->skip == 2 ? AVDISCARD_NONKEY : (d->skip == 1 ? AVDISCARD_BIDIR : AVDISCARD_DEFAULT);
        return 0;
    case MPEG_DEC_SET_THREADS:
        d->threads = std::max(1, static_cast<int>(offset));
        return 0;
    case MPEG_DEC_SET_CONCEALMENT:
        d->concealment = static_cast<int>(offset);
        return 0;
    case MPEG_DEC_SET_PICTURE_END:
        d->framedInput = offset != 0;
        return 0;
    case INIT_FRAMES_PARSER:
        d->headerParsed = false;
        return OpenCodec(d) ? 0 : -1;
    case MPEG_DEC_GET_STATE: {
        int state = 0;
        if (d->pictureNew)
            state |= MPEG_DEC_PICTURE | MPEG_DEC_FULL_FRAME | MPEG_DEC_DECODED;
        if (d->headerParsed)
            state |= MPEG_DEC_PICTURE | MPEG_DEC_SEQ_HEADER;
        if (d->error)
            state |= MPEG_DEC_ERROR;
        if (d->sequenceSeen)
            state |= MPEG_DEC_SEQUENCE;
        if (d->draining && d->ready.empty() && !d->pictureNew)
            state |= MPEG_DEC_END;
        return state;
    }
    case MPEG_DEC_GET_SEQ_PARAMS:
        if (!info || size < sizeof(SEQ_Params) || !d->sequenceSeen)
            return -1;
        std::memcpy(info, &d->sequence, sizeof(SEQ_Params));
        return 0;
    case MPEG_DEC_GET_SEQ_PARAMSP:
        if (!info || size < sizeof(SEQ_Params*) || !d->sequenceSeen)
            return -1;
        *static_cast<SEQ_Params**>(info) = &d->sequence;
        return 0;
    case GET_PIC_PARAMSP:
        if (!info || size < sizeof(PIC_Params*) || !d->current)
            return -1;
        *static_cast<PIC_Params**>(info) = &d->currentParams;
        return 0;
    case GET_PIC:
        if (!info || size < sizeof(frame_tt) || offset > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return -1;
        return GetPicture(d, static_cast<frame_tt*>(info), static_cast<int>(offset));
    default:
        return 0;
    }
}

std::uint32_t Usable(bufstream_tt* bs)
{
    return Of(bs) ? 0x7FFFFFFFu : 0;
}

std::uint32_t Chunk(bufstream_tt*)
{
    return 4u << 20;
}

void Done(bufstream_tt* bs, int)
{
    if (Decoder* d = Of(bs)) {
        CloseCodec(d);
        ResetSplitter(d);
    }
}

void Free(bufstream_tt* bs)
{
    if (Decoder* d = Of(bs)) {
        CloseCodec(d);
        delete d;
    }
}

}  // namespace

extern "C" {

bufstream_tt* open_MPEGin_Video_stream_ex(mpeg_get_rc_t getRc)
{
    auto* d = new (std::nothrow) Decoder;
    if (!d) {
        Report(getRc, "open_MPEGin_Video_stream: out of memory");
        return nullptr;
    }
    d->getRc = getRc;
    bufstream_tt& r = d->record;
    r.usable_bytes = Usable;
    r.copybytes = CopyBytes;
    r.chunksize = Chunk;
    r.auxinfo = AuxInfo;
    r.done = Done;
    r.free = Free;
    r.flags = 0;
    r.state = d;
    return &r;
}

bufstream_tt* open_MPEGin_Video_stream(void)
{
    return open_MPEGin_Video_stream_ex(nullptr);
}

}  // extern "C"
