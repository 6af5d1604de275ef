// mcmpeg::Decoder: decodes an MPEG-2 video elementary stream through the
// MPEG codec SDK layer into 8-bit UYVY (or BGRA for pixel type 17) pictures.
// It can stop after each completed picture (stop_after_picture_) and fetch a
// picture only on request (lazy retrieval); the GOP handler builds on both.
// Used by one thread.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_video_dec.h"

#include <cstdint>

namespace mcmpeg {

class Decoder {
public:
    Decoder() = default;
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Open(int pixel, int width, int height);
    void Close();
    // Restarts the stream when open: the decoder state is reset, the codec
    // and its threads are kept (the switches set after Open stay).
    bool Reopen();
    bool IsOpen() const { return opened_; }

    // pIn null with bytes 0 means end of stream.
    bool DecodeImage(std::uint8_t* pOut, int allocated, int* written, const std::uint8_t* pIn, int bytes);
    bool LazyGetImage(std::uint8_t* pOut, int allocated, int* written);
    // The temporal reference of the last completed picture (0x7FFFFFFF before any).
    int GetTemporalReference() const;

    // Bytes per pixel of an output FourCC: "BGR3" 3, "BGRA" 4, "UYVY" 2; 0 otherwise.
    static int compute_line_factor(std::uint32_t fourcc);

    // Switches that callers set after Open.
    bool fetch_pic_params_ = false;
    bool stop_after_picture_ = false;
    bool is_lazy_get_frame_enabled_ = false;
    // Lines left out at the top of every picture delivered: a picture comes
    // out as its lines top_lines_ to height - 1 (0 to height - 1 - top_lines_
    // of the output).
    int top_lines_ = 0;
    // Input bytes not consumed when DecodeImage returned after a picture.
    int remaining_bytes_ = 0;
    bool picture_pending_ = false;

private:
    // Bytes of a delivered picture (0 when top_lines_ leaves no line).
    std::int64_t DeliveredBytes() const;
    bool GetPicture(std::uint8_t* pOut, const char* failure);
    bool CopyPictureParams();

    int pixel_ = 0;
    std::uint32_t fourcc_ = MPEG_FOURCC_UYVY;
    bufstream_tt* decoder_ = nullptr;
    int width_ = -1;
    int height_ = -1;
    bool opened_ = false;
    PIC_Params* pic_params_ = nullptr;
};

}  // namespace mcmpeg
