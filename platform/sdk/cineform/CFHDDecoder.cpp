// The CineForm decoder library layer over libavcodec's CineForm HD decoder
// and libswscale.
#include "platform/sdk/cineform/CFHDDecoder.h"

#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <new>

// Decodes CineForm samples with libavcodec, converts the pictures with libswscale or by copying,
// and packs the two 10-bit outputs by hand. A decoder handle owns a codec context for its whole
// life and a scaler that is built on demand. Preparing it with a sample fixes the output format
// and size, and each later decode call relies on these, so it must come first. Questions about a
// sample are answered by decoding it in a separate, short-lived context, which leaves the handle's
// codec state alone. No lock is held, so calls on one handle must not overlap.
struct CFHD_DecoderObject {
    AVCodecContext* context = nullptr;
    SwsContext* scaler = nullptr;
    // Stays unknown until a preparation succeeds, which is how CFHD_DecodeSample recognises a
    // handle that was never prepared.
    CFHD_PixelFormat format = CFHD_PIXEL_FORMAT_UNKNOWN;
    // Size of the output picture after the half or quarter reduction, not of the coded one.
    int width = 0;
    int height = 0;
};

struct CFHD_MetadataObject {
    // Set by CFHD_InitSampleMetadata; CFHD_FindMetadata refuses the handle while it is false.
    bool initialised = false;
};

namespace {

void LogAv(const char* text, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    GlobalOmekLog.Logf(OmekLogTrace, code, "CFHDDecoder: %s failed: %s", text, reason);
}

// Returns an opened context that the caller must free, or null.
AVCodecContext* OpenContext()
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_CFHD);
    if (!codec) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "CFHDDecoder: no CineForm HD decoder in libavcodec");
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    // One sample must give its frame at once. Frame threading would hold output back until more
    // packets arrived, and the single receive in DecodeFrame would then fail.
    context->thread_count = 1;
    const int rc = avcodec_open2(context, codec, nullptr);
    if (rc < 0) {
        LogAv("avcodec_open2", rc);
        // This also sets the pointer to null, so the return below reports the failure.
        avcodec_free_context(&context);
    }
    return context;
}

// Decodes one sample into a new frame, or null (logged).
AVFrame* DecodeFrame(AVCodecContext* context, const void* sample, int size)
{
    if (!sample || size <= 0)
        return nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // av_new_packet allocates the zeroed padding that libavcodec needs behind its input. Copying
    // the sample into it means the caller's buffer needs no spare bytes at its end.
    if (!packet || !frame || av_new_packet(packet, size) < 0) {
        // Both free calls accept null, so it does not matter which allocation failed.
        av_packet_free(&packet);
        av_frame_free(&frame);
        return nullptr;
    }
    std::memcpy(packet->data, sample, static_cast<size_t>(size));
    int rc = avcodec_send_packet(context, packet);
    av_packet_free(&packet);
    if (rc >= 0)
        rc = avcodec_receive_frame(context, frame);
    // Reached when the send fails and also when the receive does, including the "try again" code
    // given if the packet produced no frame.
    if (rc < 0) {
        LogAv("decoding a sample", rc);
        av_frame_free(&frame);
        // Drops whatever the failed sample left in the decoder, so the next sample on this context
        // starts afresh.
        avcodec_flush_buffers(context);
        return nullptr;
    }
    return frame;
}

// Maps the decoder's native pixel format to the encoded colour model. The -1 for any other format
// makes CFHD_ParseSampleHeader answer with a bad-format error.
int EncodedFormatOf(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV422P10: return CFHD_ENCODED_FORMAT_YUV_422;
    case AV_PIX_FMT_GBRP12: return CFHD_ENCODED_FORMAT_RGB_444;
    case AV_PIX_FMT_GBRAP12: return CFHD_ENCODED_FORMAT_RGBA_4444;
    case AV_PIX_FMT_BAYER_RGGB16: return CFHD_ENCODED_FORMAT_BAYER;
    default: return -1;
    }
}

// The picture libswscale makes for an output format: the output itself,
// or for the packed 10-bit outputs the planar 10-bit picture they are
// packed from.
AVPixelFormat AvFormatOf(CFHD_PixelFormat format)
{
    if (format == CFHD_PIXEL_FORMAT_2VUY)
        return AV_PIX_FMT_UYVY422;
    if (format == CFHD_PIXEL_FORMAT_BGRA)
        return AV_PIX_FMT_BGRA;
    if (format == CFHD_PIXEL_FORMAT_BYR2)
        return AV_PIX_FMT_BAYER_RGGB16LE;
    if (format == CFHD_PIXEL_FORMAT_V210)
        return AV_PIX_FMT_YUV422P10LE;
    if (format == CFHD_PIXEL_FORMAT_R210)
        return AV_PIX_FMT_GBRP10LE;
    return AV_PIX_FMT_NONE;
}

// Bytes one output line needs. A V210 line needs the words of its own
// samples; lines are often laid out 128 bytes apart for every 48 pixels,
// and any pitch from the words up serves.
int OutputPitch(CFHD_PixelFormat format, int width)
{
    if (format == CFHD_PIXEL_FORMAT_V210)
        return 4 * ((2 * width + 2) / 3);
    if (format == CFHD_PIXEL_FORMAT_R210)
        return width * 4;
    return av_image_get_linesize(AvFormatOf(format), width, 0);
}

// V210 lines from planar 10-bit 4:2:2: every 6 pixels in four little-endian
// words of three samples (bits 0-9, 10-19, 20-29) in the order Cb0 Y0 Cr0,
// Y1 Cb1 Y2, Cr1 Y3 Cb2, Y4 Cr2 Y5; samples past the width, and the rest of
// the line up to its 128-byte multiple where the pitch holds it, are 0.
void PackV210(const AVFrame* in, int width, int height, std::uint8_t* out, int pitch)
{
    // Limits the zero fill to what the pitch holds. At width 1280 with a pitch of 3456, the 854
    // words fill 3416 bytes and the last 40 stay zero; with a pitch of 3416 there is no tail to
    // clear.
    const int lineBytes = std::min(pitch, (width + 47) / 48 * 128);
    for (int y = 0; y < height; ++y) {
        const auto* luma = reinterpret_cast<const std::uint16_t*>(in->data[0] + y * in->linesize[0]);
        const auto* cb = reinterpret_cast<const std::uint16_t*>(in->data[1] + y * in->linesize[1]);
        const auto* cr = reinterpret_cast<const std::uint16_t*>(in->data[2] + y * in->linesize[2]);
        std::uint8_t* line = out + static_cast<std::size_t>(y) * pitch;
        std::memset(line, 0, static_cast<std::size_t>(lineBytes));
        const int samples = width * 2;
        auto sample = [&](int i) -> std::uint32_t {
            if (i >= samples)
                return 0;
            // Cb Y Cr Y per pixel pair.
            const int pair = i / 4, k = i % 4;
            // The planar lines are indexed from the position in the packed order: sample 7 has
            // pair 1 and k 3, so it is luma[3]. The mask keeps stray high bits from spilling into
            // the neighbouring samples of the word.
            return (k == 0 ? cb[pair] : k == 2 ? cr[pair] : luma[2 * pair + k / 2]) & 0x3ff;
        };
        // Runs once per started group of three samples, so the last word may be partly filled,
        // with sample() giving zeros for the rest. The count equals the words in OutputPitch,
        // which keeps the writes inside an accepted pitch.
        for (int w = 0; 3 * w < samples; ++w) {
            // Cb 512, Y 64 and Cr 512 give 0x20010200, which is stored low byte first as 00 02 01
            // 20 whatever the host's byte order.
            const std::uint32_t word = sample(3 * w) | sample(3 * w + 1) << 10 | sample(3 * w + 2) << 20;
            for (int b = 0; b < 4; ++b)
                line[4 * w + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
    }
}

// R210 lines from planar 10-bit RGB: one big-endian word a pixel, R in bits
// 20-29, G in 10-19, B in 0-9, bits 30-31 zero.
void PackR210(const AVFrame* in, int width, int height, std::uint8_t* out, int pitch)
{
    for (int y = 0; y < height; ++y) {
        // The planes of libavutil's GBR formats come in the order G, B, R, so red is plane 2.
        const auto* g = reinterpret_cast<const std::uint16_t*>(in->data[0] + y * in->linesize[0]);
        const auto* b = reinterpret_cast<const std::uint16_t*>(in->data[1] + y * in->linesize[1]);
        const auto* r = reinterpret_cast<const std::uint16_t*>(in->data[2] + y * in->linesize[2]);
        std::uint8_t* line = out + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            // Full red with no green or blue gives 0x3FF00000, stored high byte first as 3F F0 00
            // 00. Bytes between the last pixel and the pitch are left untouched.
            const std::uint32_t word = std::uint32_t(r[x] & 0x3ff) << 20 | std::uint32_t(g[x] & 0x3ff) << 10 |
                                       std::uint32_t(b[x] & 0x3ff);
            line[4 * x] = static_cast<std::uint8_t>(word >> 24);
            line[4 * x + 1] = static_cast<std::uint8_t>(word >> 16);
            line[4 * x + 2] = static_cast<std::uint8_t>(word >> 8);
            line[4 * x + 3] = static_cast<std::uint8_t>(word);
        }
    }
}

// The division drops remainders: a height of 1080 becomes 540 or 270, and 1082 at quarter size is
// also 270. A very small picture can reach 0, which CFHD_PrepareToDecode rejects.
int ScaledSize(int size, int resolution)
{
    return resolution == CFHD_DECODED_RESOLUTION_HALF      ? size / 2
           : resolution == CFHD_DECODED_RESOLUTION_QUARTER ? size / 4
                                                           : size;
}

}  // namespace

extern "C" {

// The handle is set to null before anything can fail, so after an error the caller holds null and
// has nothing to close.
CFHD_Error CFHD_OpenDecoder(CFHD_DecoderRef* decoder, void*)
{
    if (!decoder)
        return CFHD_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* object = new (std::nothrow) CFHD_DecoderObject;
    if (!object)
        return CFHD_ERROR_OUTOFMEMORY;
    object->context = OpenContext();
    if (!object->context) {
        delete object;
        return CFHD_ERROR_INTERNAL;
    }
    *decoder = object;
    return CFHD_ERROR_OKAY;
}

// Frees the context and the scaler before the object that holds their pointers. The scaler may
// still be null, which sws_freeContext accepts.
CFHD_Error CFHD_CloseDecoder(CFHD_DecoderRef decoder)
{
    if (!decoder)
        return CFHD_ERROR_INVALID_ARGUMENT;
    avcodec_free_context(&decoder->context);
    sws_freeContext(decoder->scaler);
    delete decoder;
    return CFHD_ERROR_OKAY;
}

// Decodes the complete sample in a temporary context to learn its properties, so a call costs a
// full decode plus opening a codec. The header is written only on success.
CFHD_Error CFHD_ParseSampleHeader(const void* sample, int size, CFHD_SampleHeader* header)
{
    if (!sample || size <= 0 || !header)
        return CFHD_ERROR_INVALID_ARGUMENT;
    AVCodecContext* context = OpenContext();
    if (!context)
        return CFHD_ERROR_INTERNAL;
    AVFrame* frame = DecodeFrame(context, sample, size);
    // Stands if no frame comes out; the branches below replace it once there is one.
    CFHD_Error error = CFHD_ERROR_BADSAMPLE;
    if (frame) {
        const int encoded = EncodedFormatOf(frame->format);
        if (encoded >= 0) {
            header->encodedFormat = encoded;
            header->fieldType = !frame->interlaced_frame     ? CFHD_FIELD_TYPE_PROGRESSIVE
                                : frame->top_field_first ? CFHD_FIELD_TYPE_UPPER_FIELD_FIRST
                                                         : CFHD_FIELD_TYPE_LOWER_FIELD_FIRST;
            header->width = frame->width;
            header->height = frame->height;
            error = CFHD_ERROR_OKAY;
        } else {
            GlobalOmekLog.Logf(OmekLogTrace, frame->format, "CFHDDecoder: unexpected decoded pixel format %d",
                               frame->format);
            error = CFHD_ERROR_BADFORMAT;
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return error;
}

// Lists the formats in order of preference, cut to the caller's capacity. A 4:2:2 sample with
// capacity 2 gives 2VUY and BGRA and a count of 2, with no sign that more exist.
CFHD_Error CFHD_GetOutputFormats(CFHD_DecoderRef decoder, const void* sample, int size, CFHD_PixelFormat* list,
                                 int capacity, int* count)
{
    if (!decoder || !list || capacity <= 0 || !count)
        return CFHD_ERROR_INVALID_ARGUMENT;
    *count = 0;
    CFHD_SampleHeader header{};
    const CFHD_Error error = CFHD_ParseSampleHeader(sample, size, &header);
    if (error != CFHD_ERROR_OKAY)
        return error;
    // The 8-bit forms first, then the 10-bit ones, each family in the order
    // of the encoded colour model.
    CFHD_PixelFormat formats[4] = {};
    int n = 0;
    switch (header.encodedFormat) {
    case CFHD_ENCODED_FORMAT_YUV_422:
        formats[n++] = CFHD_PIXEL_FORMAT_2VUY;
        formats[n++] = CFHD_PIXEL_FORMAT_BGRA;
        formats[n++] = CFHD_PIXEL_FORMAT_V210;
        formats[n++] = CFHD_PIXEL_FORMAT_R210;
        break;
    // Bayer data is only passed through, so it has no other output, matching the pairing test in
    // CFHD_PrepareToDecode.
    case CFHD_ENCODED_FORMAT_BAYER: formats[n++] = CFHD_PIXEL_FORMAT_BYR2; break;
    // Takes the RGB and RGBA models; a format outside the known ones has already failed in the
    // header parse.
    default:
        formats[n++] = CFHD_PIXEL_FORMAT_BGRA;
        formats[n++] = CFHD_PIXEL_FORMAT_2VUY;
        formats[n++] = CFHD_PIXEL_FORMAT_R210;
        formats[n++] = CFHD_PIXEL_FORMAT_V210;
        break;
    }
    for (int i = 0; i < n && i < capacity; ++i)
        list[i] = formats[i];
    *count = n < capacity ? n : capacity;
    return CFHD_ERROR_OKAY;
}

// Checks everything before touching the handle, so a failed call leaves the earlier preparation in
// force. The sample is decoded here just for its size and colour model, and CFHD_DecodeSample has
// to decode it again.
CFHD_Error CFHD_PrepareToDecode(CFHD_DecoderRef decoder, int outputWidth, int outputHeight,
                                CFHD_PixelFormat format, int resolution, int flags, const void* sample, int size,
                                int* actualWidth, int* actualHeight, CFHD_PixelFormat* actualFormat)
{
    if (!decoder || !actualWidth || !actualHeight || !actualFormat)
        return CFHD_ERROR_INVALID_ARGUMENT;
    // A free choice of output size is not offered: the size comes from the sample and the
    // resolution alone, and the caller asks for that by passing zeros.
    if (outputWidth != 0 || outputHeight != 0 || flags != 0)
        return CFHD_ERROR_BADSCALING;
    if (resolution < CFHD_DECODED_RESOLUTION_FULL || resolution > CFHD_DECODED_RESOLUTION_QUARTER)
        return CFHD_ERROR_BADSCALING;
    CFHD_SampleHeader header{};
    const CFHD_Error error = CFHD_ParseSampleHeader(sample, size, &header);
    if (error != CFHD_ERROR_OKAY)
        return error;
    // The two comparisons must agree: BYR2 goes with Bayer samples and nothing else does. A Bayer
    // sample asked for as BGRA fails here, and so does a 4:2:2 sample asked for as BYR2.
    if (AvFormatOf(format) == AV_PIX_FMT_NONE ||
        ((format == CFHD_PIXEL_FORMAT_BYR2) != (header.encodedFormat == CFHD_ENCODED_FORMAT_BAYER)))
        return CFHD_ERROR_BADFORMAT;
    // The Bayer path copies lines without a scaler, so it cannot reduce the picture.
    if (format == CFHD_PIXEL_FORMAT_BYR2 && resolution != CFHD_DECODED_RESOLUTION_FULL)
        return CFHD_ERROR_BADSCALING;
    const int width = ScaledSize(header.width, resolution);
    const int height = ScaledSize(header.height, resolution);
    if (width <= 0 || height <= 0)
        return CFHD_ERROR_BADSCALING;
    // The old scaler was built for the previous output. It is cleared here and the next decode
    // creates one to suit.
    sws_freeContext(decoder->scaler);
    decoder->scaler = nullptr;
    decoder->format = format;
    decoder->width = width;
    decoder->height = height;
    *actualWidth = width;
    *actualHeight = height;
    *actualFormat = format;
    return CFHD_ERROR_OKAY;
}

// Writes a picture of the prepared size. The output's length is not passed in, so the caller must
// provide the prepared height in lines, each pitch bytes apart. Half and quarter sizes still
// decode the full picture and shrink it afterwards.
CFHD_Error CFHD_DecodeSample(CFHD_DecoderRef decoder, const void* sample, int size, void* output, int pitch)
{
    if (!decoder || !sample || size <= 0 || !output || pitch <= 0)
        return CFHD_ERROR_INVALID_ARGUMENT;
    const AVPixelFormat target = AvFormatOf(decoder->format);
    if (target == AV_PIX_FMT_NONE)
        return CFHD_ERROR_UNEXPECTED;
    // Tested before decoding, because the copying and packing loops write full lines without
    // checking the pitch again.
    if (pitch < OutputPitch(decoder->format, decoder->width))
        return CFHD_ERROR_INVALID_ARGUMENT;
    AVFrame* frame = DecodeFrame(decoder->context, sample, size);
    if (!frame)
        return CFHD_ERROR_BADSAMPLE;
    CFHD_Error error = CFHD_ERROR_OKAY;
    auto* out = static_cast<std::uint8_t*>(output);
    if (target == AV_PIX_FMT_BAYER_RGGB16LE) {
        // With no scaler to absorb a change, a Bayer frame must match the prepared size exactly.
        if (frame->format != AV_PIX_FMT_BAYER_RGGB16LE || frame->width != decoder->width ||
            frame->height != decoder->height) {
            error = CFHD_ERROR_BADFORMAT;
        } else {
            // Copies line by line because the two pitches can differ. Each sample takes two bytes,
            // so 1920 samples copy 3840 bytes and the rest of the output line is left as it was.
            for (int y = 0; y < decoder->height; ++y)
                std::memcpy(out + static_cast<size_t>(y) * pitch, frame->data[0] + y * frame->linesize[0],
                            static_cast<size_t>(decoder->width) * 2);
        }
    } else {
        // Reuses the scaler while the frame's size and format stay the same and replaces it when
        // they change, so a later sample of another size is still scaled to the prepared output.
        // The old pointer may be freed by this call, so the result must be stored back even when
        // it is null.
        decoder->scaler = sws_getCachedContext(decoder->scaler, frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format), decoder->width,
                                               decoder->height, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
        const bool packed = decoder->format == CFHD_PIXEL_FORMAT_V210 || decoder->format == CFHD_PIXEL_FORMAT_R210;
        // V210 and R210 are scaled into this temporary planar picture first and packed from it
        // afterwards.
        AVFrame* planar = packed ? av_frame_alloc() : nullptr;
        if (planar) {
            planar->format = target;
            planar->width = decoder->width;
            planar->height = decoder->height;
            // On failure the free sets planar to null, which the out-of-memory test below depends
            // on.
            if (av_frame_get_buffer(planar, 0) < 0)
                av_frame_free(&planar);
        }
        if (!decoder->scaler) {
            GlobalOmekLog.Log(OmekLogTrace, 0, "CFHDDecoder: no converter to the output format");
            error = CFHD_ERROR_BADFORMAT;
        } else if (packed && !planar) {
            error = CFHD_ERROR_OUTOFMEMORY;
        } else {
            // Only the first plane is set, because the formats taking this route without packing,
            // 2VUY and BGRA, keep all components in one plane.
            std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
            int pitches[4] = {pitch, 0, 0, 0};
            const int rows =
                packed ? sws_scale(decoder->scaler, frame->data, frame->linesize, 0, frame->height, planar->data,
                                   planar->linesize)
                       : scaleWithinPicture(decoder->scaler, frame->data, frame->linesize, frame->height, planes,
                                            pitches, target, decoder->width, decoder->height);
            // Packing waits for a full set of rows; otherwise it would read planar lines that were
            // never written.
            if (rows != decoder->height)
                error = CFHD_ERROR_INTERNAL;
            else if (decoder->format == CFHD_PIXEL_FORMAT_V210)
                PackV210(planar, decoder->width, decoder->height, out, pitch);
            else if (decoder->format == CFHD_PIXEL_FORMAT_R210)
                PackR210(planar, decoder->width, decoder->height, out, pitch);
        }
        av_frame_free(&planar);
    }
    av_frame_free(&frame);
    return error;
}

// The metadata object is not tied to a decoder, and the caller must release it with
// CFHD_CloseMetadata.
CFHD_Error CFHD_OpenMetadata(CFHD_MetadataRef* metadata)
{
    if (!metadata)
        return CFHD_ERROR_INVALID_ARGUMENT;
    *metadata = new (std::nothrow) CFHD_MetadataObject;
    return *metadata ? CFHD_ERROR_OKAY : CFHD_ERROR_OUTOFMEMORY;
}

// Checks the sample arguments but reads nothing from the sample; it only marks the handle as ready
// for searching.
CFHD_Error CFHD_InitSampleMetadata(CFHD_MetadataRef metadata, int, const void* sample, int size)
{
    if (!metadata || !sample || size <= 0)
        return CFHD_ERROR_INVALID_ARGUMENT;
    metadata->initialised = true;
    return CFHD_ERROR_OKAY;
}

// Every valid search ends at once with the end-of-metadata code and an empty result, whichever tag
// is asked for, so callers must treat a tag as possibly absent.
CFHD_Error CFHD_FindMetadata(CFHD_MetadataRef metadata, CFHD_MetadataTag, CFHD_MetadataType* type, void** data,
                             int* size)
{
    if (!metadata || !metadata->initialised || !type || !data || !size)
        return CFHD_ERROR_INVALID_ARGUMENT;
    // libavcodec reports none of a sample's metadata tags.
    *data = nullptr;
    *size = 0;
    return CFHD_ERROR_METADATA_END;
}

// Never succeeds: valid arguments give the unexpected-error code and a log line, and the decoder
// stays unchanged.
CFHD_Error CFHD_SetActiveMetadata(CFHD_DecoderRef decoder, CFHD_MetadataRef metadata, CFHD_MetadataTag, CFHD_MetadataType,
                                  void* data, int size)
{
    if (!decoder || !metadata || !data || size <= 0)
        return CFHD_ERROR_INVALID_ARGUMENT;
    GlobalOmekLog.Log(OmekLogTrace, 0, "CFHDDecoder: libavcodec cannot select the active channels of a sample");
    return CFHD_ERROR_UNEXPECTED;
}

CFHD_Error CFHD_CloseMetadata(CFHD_MetadataRef metadata)
{
    if (!metadata)
        return CFHD_ERROR_INVALID_ARGUMENT;
    delete metadata;
    return CFHD_ERROR_OKAY;
}

}  // extern "C"
