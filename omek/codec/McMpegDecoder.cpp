#include "omek/codec/McMpegDecoder.h"

#include "omek/codec/McSdkCommon.h"
#include "omek/codec/OmekCodecLog.h"

#include <cstdlib>
#include <cstring>

#define DECODER_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::Decoder - " text)

namespace mcmpeg {

namespace {

// Fed after the real data at the end of a stream: a picture start code that
// closes the last picture, then a minimal 1920 x 1080 sequence with the start
// of one picture.
const std::uint8_t kFlushSequence[60] = {
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x38, 0x33, 0xC3, 0x50, 0x32,
    0xA8, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x42, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB8,
    0x00, 0x08, 0x00, 0xC0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x09, 0x42, 0x60, 0x00, 0x00, 0x01,
    0xB5, 0x8F, 0xFF, 0xF7, 0x5C, 0x00, 0x00, 0x00, 0x01, 0x01, 0x0B, 0xFC, 0x3E, 0xD1, 0xA3};

const std::uint32_t kPictureComplete = MPEG_DEC_PICTURE | MPEG_DEC_FULL_FRAME;

}  // namespace

Decoder::~Decoder()
{
    Close();
}

int Decoder::compute_line_factor(std::uint32_t fourcc)
{
    switch (fourcc) {
    case MPEG_FOURCC_BGR3: return 3;
    case MPEG_FOURCC_BGRA: return 4;
    case MPEG_FOURCC_UYVY: return 2;
    default:
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MCMPEG_SOURCE "mcmpeg::Decoder called compute_line_factor with unrecognized color space!!!");
        return 0;
    }
}

bool Decoder::Open(int pixel, int width, int height)
{
    Close();
    pixel_ = pixel;
    fourcc_ = pixel == 17 ? MPEG_FOURCC_BGRA : MPEG_FOURCC_UYVY;
    if (width == 0 || height == 0) {
        DECODER_LOG("Open(): 0 == width || 0 == height");
        return false;
    }
    width_ = width;
    height_ = height;
    pic_params_ = static_cast<PIC_Params*>(std::calloc(1, sizeof(PIC_Params)));
    if (!pic_params_) {
        DECODER_LOG("Open(): ::malloc( sizeof( PIC_Params ) ) failed!");
        return false;
    }
    pic_params_->temporal_reference = 0x7FFFFFFF;
    decoder_ = open_MPEGin_Video_stream_ex(&McSdkGetResource);
    if (!decoder_) {
        DECODER_LOG("Open(): open_MPEGin_Video_stream() failed!");
        Close();
        return false;
    }
    decoder_->auxinfo(decoder_, 1, MPEG_DEC_SET_PICTURE_END, nullptr, 0);
    decoder_->auxinfo(decoder_, 4, MPEG_DEC_SET_CONCEALMENT, nullptr, 0);
    decoder_->auxinfo(decoder_, 16, MPEG_DEC_SET_THREADS, nullptr, 0);
    decoder_->auxinfo(decoder_, 0, MPEG_DEC_SET_PICTURE_SKIP, nullptr, 0);
    if (decoder_->auxinfo(decoder_, 0, INIT_FRAMES_PARSER, nullptr, 0) != 0) {
        DECODER_LOG("Open(): decoder_ - auxinfo(INIT_FRAMES_PARSER) failed!");
        Close();
        return false;
    }
    opened_ = true;
    return true;
}

void Decoder::Close()
{
    if (decoder_) {
        if (opened_)
            decoder_->auxinfo(decoder_, 0, INIT_FRAMES_PARSER, nullptr, 0);
        decoder_->done(decoder_, 1);
        decoder_->free(decoder_);
        decoder_ = nullptr;
    }
    std::free(pic_params_);
    pic_params_ = nullptr;
    opened_ = false;
    fetch_pic_params_ = stop_after_picture_ = is_lazy_get_frame_enabled_ = false;
    top_lines_ = 0;
    picture_pending_ = false;
    remaining_bytes_ = 0;
    width_ = height_ = -1;
}

bool Decoder::Reopen()
{
    if (!opened_ || !decoder_)
        return false;
    // The stream restarts on the same decoder: its codec and slice threads
    // are kept (the SDK layer opens its codec again only when the stream's
    // pictures ask for other settings); the parser, the pictures it holds
    // and the facts of the last picture are dropped.
    picture_pending_ = false;
    remaining_bytes_ = 0;
    std::memset(pic_params_, 0, sizeof(PIC_Params));
    pic_params_->temporal_reference = 0x7FFFFFFF;
    if (decoder_->auxinfo(decoder_, 0, INIT_FRAMES_PARSER, nullptr, 0) != 0) {
        DECODER_LOG("Reopen(): decoder_ - auxinfo(INIT_FRAMES_PARSER) failed!");
        Close();
        return false;
    }
    return true;
}

int Decoder::GetTemporalReference() const
{
    return pic_params_ ? pic_params_->temporal_reference : 0x7FFFFFFF;
}

bool Decoder::CopyPictureParams()
{
    PIC_Params* params = nullptr;
    if (decoder_->auxinfo(decoder_, 0, GET_PIC_PARAMSP, &params, sizeof params) != 0 || !params) {
        DECODER_LOG("DecodeImage(): auxinfo( decoder_, 0, GET_PIC_PARAMSP, &pic_info, sizeof(pic_info) ) failed!");
        return false;
    }
    std::memcpy(pic_params_, params, sizeof(PIC_Params));
    return true;
}

std::int64_t Decoder::DeliveredBytes() const
{
    if (top_lines_ < 0 || top_lines_ >= height_)
        return 0;
    return static_cast<std::int64_t>(compute_line_factor(fourcc_)) * width_ * (height_ - top_lines_);
}

bool Decoder::GetPicture(std::uint8_t* pOut, const char* failure)
{
    if (DeliveredBytes() <= 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::Decoder - %s (top_lines_ %d of %d)",
                           failure, top_lines_, height_);
        return false;
    }
    frame_tt frame{};
    frame.width = width_;
    frame.height = height_ - top_lines_;
    frame.four_cc = fourcc_;
    frame.stride = compute_line_factor(fourcc_) * width_;
    frame.plane = pOut;
    if (decoder_->auxinfo(decoder_, static_cast<std::uint32_t>(top_lines_), GET_PIC, &frame, sizeof frame) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::Decoder - %s", failure);
        return false;
    }
    return true;
}

bool Decoder::DecodeImage(std::uint8_t* pOut, int allocated, int* written, const std::uint8_t* pIn, int bytes)
{
    if (written)
        *written = 0;
    remaining_bytes_ = 0;
    picture_pending_ = false;
    if (!is_lazy_get_frame_enabled_ && (!pOut || allocated <= 0)) {
        DECODER_LOG("DecodeImage(): !is_lazy_get_frame_enabled_ && (!pOut || 0 >= allocated)");
        return false;
    }
    if ((pIn && bytes <= 0) || (!pIn && bytes != 0)) {
        DECODER_LOG("DecodeImage(): (pIn && 0 >= bytes) || (!pIn && 0 != bytes)");
        return false;
    }
    if (!is_lazy_get_frame_enabled_ && DeliveredBytes() > allocated) {
        DECODER_LOG("DecodeImage(): !is_lazy_get_frame_enabled_ && height_ * width_ * line_factor > allocated");
        return false;
    }
    if (!opened_ || !decoder_) {
        DECODER_LOG("DecodeImage(): !IsOpen()");
        return false;
    }
    SEQ_Params sequence{};
    decoder_->auxinfo(decoder_, 0, MPEG_DEC_GET_SEQ_PARAMS, &sequence, sizeof sequence);
    const int pictureBytes = static_cast<int>(DeliveredBytes());
    int consumed = 0;
    int state = 0;
    bool once = true;
    while (consumed < bytes || (bytes == 0 && once)) {
        once = false;
        const std::uint32_t left = static_cast<std::uint32_t>(bytes - consumed);
        consumed += static_cast<int>(
            decoder_->copybytes(decoder_, const_cast<std::uint8_t*>(pIn ? pIn + consumed : nullptr), left));
        state = decoder_->auxinfo(decoder_, 0, MPEG_DEC_GET_STATE, nullptr, 0);
        if ((state & kPictureComplete) == kPictureComplete) {
            if (fetch_pic_params_ && !CopyPictureParams())
                return false;
            if (is_lazy_get_frame_enabled_) {
                picture_pending_ = true;
            } else {
                if (!GetPicture(pOut, "DecodeImage(): auxinfo( decoder_, 0, GET_PIC, &decoded, sizeof(frame_tt) ) failed!"))
                    return false;
                if (written)
                    *written = pictureBytes;
            }
            if (stop_after_picture_) {
                remaining_bytes_ = bytes - consumed;
                return true;
            }
            if (consumed < bytes)
                continue;
            return true;
        }
        if (state & MPEG_DEC_ERROR)
            return false;
        if (bytes != 0)
            continue;
        // End of stream: close the last picture and let it out.
        decoder_->copybytes(decoder_, const_cast<std::uint8_t*>(kFlushSequence), sizeof kFlushSequence);
        decoder_->copybytes(decoder_, nullptr, 0);
        state = decoder_->auxinfo(decoder_, 0, MPEG_DEC_GET_STATE, nullptr, 0);
        if ((state & kPictureComplete) != kPictureComplete) {
            DECODER_LOG("DecodeImage(): no frame decodeed during flushing! ERROR!");
            return false;
        }
        if (fetch_pic_params_ && !CopyPictureParams())
            return false;
        picture_pending_ = true;
        if (is_lazy_get_frame_enabled_)
            return true;
        is_lazy_get_frame_enabled_ = true;
        const bool got = LazyGetImage(pOut, allocated, written);
        is_lazy_get_frame_enabled_ = false;
        return got;
    }
    return !(state & MPEG_DEC_ERROR);
}

bool Decoder::LazyGetImage(std::uint8_t* pOut, int allocated, int* written)
{
    if (written)
        *written = 0;
    if (!is_lazy_get_frame_enabled_) {
        DECODER_LOG("LazyGetImage(): is_lazy_get_frame_enabled_ is false!");
        return false;
    }
    if (!picture_pending_) {
        DECODER_LOG("LazyGetImage(): no frame was decoded!");
        return false;
    }
    if (!pOut || allocated <= 0) {
        DECODER_LOG("DecodeImage(): !pOut || 0 >= allocated");
        return false;
    }
    if (DeliveredBytes() > allocated) {
        DECODER_LOG("DecodeImage(): height_ * width_ * line_factor > allocated");
        return false;
    }
    if (!opened_ || !decoder_) {
        DECODER_LOG("DecodeImage(): !IsOpen()");
        return false;
    }
    if (!GetPicture(pOut, "DecodeImage(): auxinfo( decoder_, 0, GET_PIC, &decoded, sizeof(frame_tt) ) failed!"))
        return false;
    if (written)
        *written = static_cast<int>(DeliveredBytes());
    return true;
}

}  // namespace mcmpeg
