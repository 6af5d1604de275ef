// avcintra: AVC-Intra frames coded on several threads and handed out in
// frame order, single-frame decoding, and the library's table of formats.
//
// Format index (0..35) -> the codec library's format code (see
// platform/sdk/avcintra): five per class and raster, 23.98p, 25p, 29.97p,
// 50i and 59.94i (720 lines: 50p and 59.94p) in that order, class 100 1080,
// class 100 720, class 50 1080, class 50 720, class 200 1080, class 200
// 720; then 1080p50 and 1080p59.94 of classes 50, 100 and 200.
//
// Input format index 0: 10-bit 4:2:2 as v210; 1: 4:2:2 with 16 bits a
// sample. Decoder output format index 0: v210; 1: 16 bits a sample; 2:
// 8-bit 4:2:2.
#pragma once

#include <cstdint>

namespace avcintra {

// The library's format code of a format index; 0 when out of range.
int FormatCode(int formatIndex);
// Bytes of one uncompressed frame by format code and input format code (2
// v210, 1 16-bit); class-50 codes take the coded width unless fullWidth.
// 0 for any other code.
int UncompressedFrameSize(int formatCode, int inputFormatCode, bool fullWidth);

class AVCIntraEncCallbackIf {
public:
    virtual ~AVCIntraEncCallbackIf() = default;
    // First the 512-byte parameter-set block, then every coded frame (the
    // compressed frame size) in frame order; on a worker thread, one call
    // at a time, data valid during the call only.
    virtual void OnCodedFrame(int size, const std::uint8_t* data) = 0;
};

class AVCIntraEncoderIf {
public:
    // A new encoder (an EncoderScheduler); null when it cannot be made.
    static AVCIntraEncoderIf* Open();

    // The pointer argument has no effect.
    virtual bool Init(int formatIndex, int inputFormatIndex, std::uint32_t firstFrame, int threads,
                      AVCIntraEncCallbackIf* callback, void* pointer, bool fullWidth) = 0;
    virtual bool Init(int formatIndex, int inputFormatIndex, std::uint32_t firstFrame, int threads,
                      AVCIntraEncCallbackIf* callback, bool fullWidth) = 0;
    // Queues one frame (at most the input frame size is copied); blocks
    // while every input buffer is in use. False once a frame failed to code
    // (the encode then ends: nothing behind it is delivered) or before Init.
    virtual bool PutFrame(int bytes, const std::uint8_t* data) = 0;
    virtual int GetInputFrameSize() = 0;
    // Codes and delivers what is queued, stops the threads, frees
    // everything and deletes the object.
    virtual void Close() = 0;

protected:
    virtual ~AVCIntraEncoderIf() = default;
};

// The 512-byte parameter-set block of a format, without coding a frame.
bool GetParameterSet(int formatIndex, std::uint8_t* buffer, int bufferSize);

class AVCIntraDecoderIf {
public:
    // A new decoder; null when it cannot be made.
    static AVCIntraDecoderIf* Open();

    // data: the first coded frame (at least 576 bytes), which must start
    // with its parameter-set block; filter: the horizontal filter of class
    // 50 streams (ignored for the others).
    virtual bool Init(int threads, int outputFormatIndex, int bytes, const std::uint8_t* data, bool filter) = 0;
    // output must hold the output buffer size.
    virtual bool DecodeFrame(const std::uint8_t* input, std::uint8_t* output) = 0;
    // Closes the library decoder and deletes the object.
    virtual void Close() = 0;
    virtual int GetFormat() = 0;
    virtual void GetPictureInfo(int& width, int& height, int& lineWidth) = 0;
    virtual void GetSizes(int& codedFrameSize, int& outputBufferSize) = 0;

protected:
    virtual ~AVCIntraDecoderIf() = default;
};

}  // namespace avcintra
