// qtrle: the QuickTime Animation ('rle ') video format at 24 and 32 bits per
// pixel. Pixels are opaque groups of 3 (R G B) or 4 (A R G B) bytes in
// stream order; frame buffers hold them in the same order.
//
// A coded frame: chunk size (4 bytes), header 0x0008, starting line, 0, line
// count, 0 (2 bytes each), then per coded line a skip byte n (the first
// n - 1 pixels keep the previous frame; 0 ends the frame's data) and codes:
// 0 + skip byte (skip n - 1 more pixels; 0 ends the line), -1 end of line,
// -2..-128 one pixel repeated, 1..127 that many literal pixels. All values
// are big-endian.
//
// The encoder codes every frame against the previous one, except key
// frames (the first, and every mKeyFrameInterval-th after). The decoder
// rebuilds frames on its reference frame, so it must see the frames from a
// key frame on. One object per track, used by one thread at a time.
#pragma once

#include "qemcore/Blob.h"

#include <cstdint>

namespace qtrle {

// Bounded big-endian reader over a caller's buffer.
class ByteGetter {
public:
    void Set(const std::uint8_t* buffer, std::int32_t bytes)
    {
        mpBuffer = buffer;
        mNumberBytes = bytes;
        mBytePos = 0;
    }
    bool GetBytes(std::int32_t numberBytes, std::int32_t* value);
    bool SkipBytes(std::int32_t numberBytes);
    bool CheckBytes(std::int32_t numberBytes) const;
    const std::uint8_t* Current() const { return mpBuffer ? mpBuffer + mBytePos : nullptr; }

    const std::uint8_t* mpBuffer = nullptr;
    std::int32_t mNumberBytes = 0;
    std::int32_t mBytePos = 0;
};

// Bounded big-endian writer over a caller's buffer.
class BytePutter {
public:
    void Set(std::uint8_t* buffer, std::int32_t bytes)
    {
        mpBuffer = buffer;
        mNumberBytes = bytes;
        mBytePos = 0;
    }
    bool PutBytes(std::int32_t numberBytes, std::uint32_t value);
    bool PutChar(std::uint8_t value);
    bool SkipBytes(std::int32_t numberBytes);
    std::uint8_t* Current() const { return mpBuffer ? mpBuffer + mBytePos : nullptr; }
    // Whether numberBytes more bytes fit (not logged: the caller logs).
    bool CheckRoom(std::int32_t numberBytes) const
    {
        return mpBuffer && numberBytes >= 0 && std::int64_t(mBytePos) + numberBytes <= mNumberBytes;
    }

    std::uint8_t* mpBuffer = nullptr;
    std::int32_t mNumberBytes = 0;
    std::int32_t mBytePos = 0;
};

class Encoder {
public:
    // The widest line the per-line cost arrays hold.
    static constexpr std::int32_t MaxWidth = 2048;

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // bitsPerPixel 24 or 32; linePitch at least width x bytes per pixel.
    bool Init(std::int32_t bitsPerPixel, std::int32_t width, std::int32_t height, std::int32_t linePitch);
    // Codes one frame of linePitch x height bytes; temporalReference 0 marks
    // a key frame.
    bool Encode(const std::uint8_t* pInput, std::int32_t inputSize, std::uint8_t* pOutput, std::int32_t outputSize,
                std::int32_t& filled, std::int32_t& temporalReference, bool forceKeyFrame);
    bool EncodeBytes(bool isIntra, std::int32_t& filled);
    bool GetSkipLines(std::int32_t& top, std::int32_t& bottom);
    bool GetLineSkipCosts(std::uint8_t* pCost, std::int32_t allocated, std::int32_t line);
    bool GetLineRepeatCosts(std::uint8_t* pCost, std::int32_t allocated, std::int32_t line);
    bool GetLineCopyCosts(std::uint8_t* pCopyCosts, std::int32_t copyCostSize, const std::uint8_t* pSkipCosts,
                          std::int32_t skipCostSize, const std::uint8_t* pRepeatCosts, std::int32_t repeatCostSize);
    bool GetLineCosts(std::uint8_t* pSkipCosts, std::int32_t skipCostSize, std::uint8_t* pRepeatCosts,
                      std::int32_t repeatCostSize, std::uint8_t* pCopyCosts, std::int32_t copyCostSize,
                      std::int32_t line, bool isIntra);

    std::int32_t mBitsPerPixel = 0;
    std::int32_t mBytesPerPixel = 0;
    bool mIsInit = false;
    ByteGetter mReference;
    ByteGetter mInput;
    BytePutter mOutput;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mLinePitch = 0;
    std::int32_t mTempRef = 0;
    std::int32_t mKeyFrameInterval = 25;
    QemCore::Blob mReferenceBuffer;
};

class Decoder {
public:
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Init(std::int32_t bitsPerPixel, std::int32_t width, std::int32_t height);
    // Decodes one coded frame into width x bytes per pixel x height bytes.
    bool Decode(const std::uint8_t* pInput, std::int32_t inputSize, std::uint8_t* pOutput, std::int32_t outputSize,
                std::int32_t& written);
    // Decodes one coded frame onto the reference picture and copies nothing
    // out: Picture() holds the frame until the next call (only the lines and
    // runs the frame codes are written).
    bool Decode(const std::uint8_t* pInput, std::int32_t inputSize);
    const std::uint8_t* Picture() const { return reinterpret_cast<const std::uint8_t*>(mReferenceBuffer.data); }
    std::int32_t PictureBytes() const { return mHeight * mRefLinePitch; }
    bool DecodeBytesRgb(std::int32_t startLine, std::int32_t lineCount);

    std::int32_t mBitsPerPixel = 0;
    std::int32_t mBytesPerPixel = 0;
    bool mIsInit = false;
    ByteGetter mInput;
    BytePutter mReference;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mOutLinePitch = 0;
    std::int32_t mRefLinePitch = 0;
    QemCore::Blob mReferenceBuffer;
};

}  // namespace qtrle
