// QuickTime Animation codec: greedy run-length coding against the previous
// frame, and its decoder.
#include "omek/codec/QemQtRle.h"

#include "platform/qemlog/OmekLog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

// Codes pictures of 24 or 32 bits per pixel as skips, repeats and literal runs, and turns such
// frames back into pictures. Both classes need one successful Init and then keep a reference
// picture between calls. The encoder measures for each pixel how far a skip, repeat or literal run
// could reach, walks the line greedily over these lengths, and takes the input as its new
// reference once the frame is written. The decoder writes the changes straight into its reference,
// so frames must be decoded in the order they were encoded, starting at a key frame. The byte
// readers and writers hold a position in a buffer and refuse to move past its end.
#define OMEK_QTRLE_SOURCE "vrel/omek/qem_qtrle: "
#define RLE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QTRLE_SOURCE text)

namespace qtrle {

namespace {

// Skip bytes carry n + 1 for n pixels, so 254 is the longest skip; repeat
// codes reach -128 and literal codes 127.
constexpr std::int32_t MaxSkip = 254;
// A repeat of one pixel would need the code -1, which ends a line, so repeats start at 2.
constexpr std::int32_t MaxRepeat = 128;
constexpr std::int32_t MaxCopy = 127;

inline bool SamePixel(const std::uint8_t* a, const std::uint8_t* b, std::int32_t bytesPerPixel)
{
    // At 32 bits the fourth byte counts too, so a change in that byte alone makes two pixels
    // differ. Copying into integers avoids unaligned reads.
    if (bytesPerPixel == 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

// ---------------------------------------------------------------------------
// ByteGetter / BytePutter

bool ByteGetter::GetBytes(std::int32_t numberBytes, std::int32_t* value)
{
    if (numberBytes < 1 || numberBytes > 4) {
        RLE_ERROR("qtrle::ByteGetter::GetBytes - numberBytes < 1 || numberBytes > 4");
        return false;
    }
    // The sum is formed in 64 bits so that a position near the 32-bit limit cannot wrap round and
    // pass the check. A refused read leaves the position where it was.
    if (!mpBuffer || std::int64_t(mBytePos) + numberBytes > mNumberBytes) {
        RLE_ERROR("qtrle::ByteGetter::GetBytes - !mpBuffer || mBytePos + numberBytes > mNumberBytes");
        return false;
    }
    // Bytes are joined with the most significant first: 01 02 gives 0x0102 = 258. One to three
    // bytes never give a negative number, but four can, once the top bit is set.
    std::uint32_t v = 0;
    for (std::int32_t i = 0; i < numberBytes; ++i)
        v = (v << 8) | mpBuffer[mBytePos + i];
    mBytePos += numberBytes;
    // A null value pointer is allowed; the bytes are then just passed over.
    if (value)
        *value = std::int32_t(v);
    return true;
}

bool ByteGetter::SkipBytes(std::int32_t numberBytes)
{
    if (!mpBuffer || numberBytes < 0 || std::int64_t(mBytePos) + numberBytes > mNumberBytes) {
        RLE_ERROR("qtrle::ByteGetter::SkipBytes - !mpBuffer || numberBytes < 0 || mBytePos + numberBytes > "
                  "mNumberBytes");
        return false;
    }
    mBytePos += numberBytes;
    return true;
}

// Tests for room from the current position without moving it, so that callers can then copy
// through the buffer pointer and advance the position themselves.
bool ByteGetter::CheckBytes(std::int32_t numberBytes) const
{
    if (!mpBuffer || numberBytes < 0 || std::int64_t(mBytePos) + numberBytes > mNumberBytes) {
        RLE_ERROR("qtrle::ByteGetter::CheckBytes - !mpBuffer || numberBytes < 0 || mBytePos + numberBytes > "
                  "mNumberBytes");
        return false;
    }
    return true;
}

bool BytePutter::PutBytes(std::int32_t numberBytes, std::uint32_t value)
{
    if (!mpBuffer || numberBytes < 1 || numberBytes > 4 || std::int64_t(mBytePos) + numberBytes > mNumberBytes) {
        RLE_ERROR("qtrle::BytePutter::PutBytes - !mpBuffer || numberBytes < 1 || numberBytes > 4 || mBytePos + "
                  "numberBytes > mNumberBytes");
        return false;
    }
    // Filling from the last byte backwards stores the most significant byte first: two bytes of
    // 0x0008 become 00 08. Bits of the value above the requested bytes are dropped.
    for (std::int32_t i = numberBytes - 1; i >= 0; --i) {
        mpBuffer[mBytePos + i] = std::uint8_t(value);
        value >>= 8;
    }
    mBytePos += numberBytes;
    return true;
}

bool BytePutter::PutChar(std::uint8_t value)
{
    if (!mpBuffer || mBytePos + 1 > mNumberBytes) {
        RLE_ERROR("qtrle::BytePutter::PutChar - !mpBuffer mBytePos + 1 > mNumberBytes");
        return false;
    }
    mpBuffer[mBytePos++] = value;
    return true;
}

// Moves on without touching the bytes passed over. The encoder uses this to reserve room for the
// frame header, which it fills in last.
bool BytePutter::SkipBytes(std::int32_t numberBytes)
{
    if (!mpBuffer || numberBytes < 0 || std::int64_t(mBytePos) + numberBytes > mNumberBytes) {
        RLE_ERROR("qtrle::BytePutter::SkipBytes - !mpBuffer || numberBytes < 0 || mBytePos + numberBytes > "
                  "mNumberBytes");
        return false;
    }
    mBytePos += numberBytes;
    return true;
}

// ---------------------------------------------------------------------------
// Encoder

bool Encoder::Init(std::int32_t bitsPerPixel, std::int32_t width, std::int32_t height, std::int32_t linePitch)
{
    // The flag is set at the very end of Init, so a call that failed can be repeated, while one
    // that succeeded cannot.
    if (mIsInit) {
        RLE_ERROR("qtrle::Encoder::Init - Init() called twice");
        return false;
    }
    if (!(bitsPerPixel > 0 && width > 0 && height > 0)) {
        RLE_ERROR("qtrle::Encoder::Init - !( bitsPerPixel > 0 && width > 0 && height > 0 )");
        return false;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        RLE_ERROR("qtrle::Encoder::Init - Unsupported bitsPerPixel");
        return false;
    }
    // A pitch shorter than a line would make every line overlap the next
    // and the last one run past the frame.
    if (std::int64_t(linePitch) < std::int64_t(width) * (bitsPerPixel / 8)) {
        RLE_ERROR("qtrle::Encoder::Init - linePitch < width * bytes per pixel");
        return false;
    }
    // Positions and buffer sizes are 32-bit, so the whole picture, padding included, has to fit in
    // that range.
    if (std::int64_t(height) * linePitch > INT_MAX) {
        RLE_ERROR("qtrle::Encoder::Init - mHeight * mLinePitch > INT_MAX");
        return false;
    }
    mBitsPerPixel = bitsPerPixel;
    mBytesPerPixel = bitsPerPixel / 8;
    mWidth = width;
    mHeight = height;
    mLinePitch = linePitch;
    mTempRef = 0;
    if (!mReferenceBuffer.Request(mHeight * mLinePitch)) {
        RLE_ERROR("qtrle::Encoder::Init - !mReferenceBuffer.Request( mHeight * mLinePitch )");
        return false;
    }
    // The decoder fills its reference with the same value, so both sides start from the same
    // picture.
    std::memset(mReferenceBuffer.data, 128, std::size_t(mHeight) * mLinePitch);
    mReference.Set(reinterpret_cast<const std::uint8_t*>(mReferenceBuffer.data), mHeight * mLinePitch);
    mIsInit = true;
    return true;
}

bool Encoder::Encode(const std::uint8_t* pInput, std::int32_t inputSize, std::uint8_t* pOutput,
                     std::int32_t outputSize, std::int32_t& filled, std::int32_t& temporalReference,
                     bool forceKeyFrame)
{
    const std::int64_t start = OmekLog::Counter();
    filled = 0;
    if (!mIsInit) {
        RLE_ERROR("qtrle::Encoder::Encode - !mIsInit");
        return false;
    }
    if (!(pInput && inputSize > 0 && pOutput && outputSize > 0 &&
          std::int64_t(mLinePitch) * mHeight <= inputSize)) {
        RLE_ERROR("qtrle::Encoder::Encode - !( pInput && inputSize > 0 && pOutput && outputSize > 0 && mLinePitch "
                  "* mHeight <= inputSize )");
        return false;
    }
    mInput.Set(pInput, inputSize);
    mOutput.Set(pOutput, outputSize);
    // The input and output readers start afresh with each frame, but the reference reader stays
    // bound to its buffer and has to be rewound.
    mReference.mBytePos = 0;
    // Frame number 0 within an interval is a key frame, coded without looking at the reference. A
    // forced key frame also restarts the count, but only after it has been coded successfully.
    if (forceKeyFrame) {
        if (!EncodeBytes(true, filled)) {
            RLE_ERROR("qtrle::Encoder::Encode - !EncodeBytes( true, filled )");
            return false;
        }
        mTempRef = 0;
    } else if (!EncodeBytes(mTempRef == 0, filled)) {
        RLE_ERROR("qtrle::Encoder::Encode - !EncodeBytes( mTempRef == 0, filled )");
        return false;
    }
    // The coding is lossless, so the input itself equals what the decoder will hold. A failed
    // frame returns before this point and leaves the reference and the count as they were, so the
    // next frame is still coded against the last one delivered.
    std::memcpy(mReferenceBuffer.data, pInput, std::size_t(mHeight) * mLinePitch);
    temporalReference = mTempRef;
    // With an interval of 3 the reported references run 0, 1, 2, 0. With an interval of 1 or less
    // the count returns to 0 each time and every frame is a key frame.
    if (++mTempRef >= mKeyFrameInterval)
        mTempRef = 0;
    char text[160];
    std::snprintf(text, sizeof text, "qtrle::Encoder::Encode() %d Bytes, Temporal Reference = %d, Ratio %6.3f",
                  filled, temporalReference, double(mHeight) * mLinePitch / double(filled));
    GlobalOmekLog.Stamp(OmekLogTrace, filled, text, start);
    return true;
}

bool Encoder::EncodeBytes(bool isIntra, std::int32_t& filled)
{
    filled = 0;
    // The header takes 4 + 5 x 2 = 14 bytes. Its size and line fields are known only after coding,
    // so the space is left open here.
    if (!mOutput.SkipBytes(14)) {
        RLE_ERROR("qtrle::Encoder::EncodeBytes - SkipBytes() failed");
        return false;
    }
    // A key frame keeps both counts at 0 and so codes all lines.
    std::int32_t top = 0, bottom = 0;
    if (!isIntra) {
        if (!GetSkipLines(top, bottom)) {
            RLE_ERROR("qtrle::Encoder::EncodeBytes - GetSkipLines() failed");
            return false;
        }
        if (!(top >= 0 && bottom >= 0 && top + bottom <= mHeight)) {
            RLE_ERROR("qtrle::Encoder::EncodeBytes - !(top_lines_to_skip >= 0 && bottom_lines_to_skip >= 0 && "
                      "top_lines_to_skip + bottom_lines_to_skip <= mHeight)");
            return false;
        }
    }
    // A picture equal to the reference becomes the header and a single 0 byte, 15 bytes in all.
    // The header then holds the picture height as start line and a count of 0, which the decoder
    // accepts without entering its line loop.
    if (top == mHeight) {
        if (!mOutput.PutChar(0)) {
            RLE_ERROR("qtrle::Encoder::EncodeBytes - PutChar() failed");
            return false;
        }
    } else {
        // These arrays bound the width: for a picture wider than MaxWidth the size checks in the
        // cost methods make the frame fail.
        std::uint8_t skip[MaxWidth];
        std::uint8_t repeat[MaxWidth];
        std::uint8_t copy[MaxWidth];
        const std::int32_t bpp = mBytesPerPixel;
        for (std::int32_t y = top; y < mHeight - bottom; ++y) {
            mInput.mBytePos = 0;
            mReference.mBytePos = 0;
            if (!mInput.SkipBytes(y * mLinePitch) || !mReference.SkipBytes(y * mLinePitch)) {
                RLE_ERROR("qtrle::Encoder::EncodeBytes - SkipBytes() failed");
                return false;
            }
            // The zeros in the skip array matter for key frames: GetLineCosts does not fill it
            // then, and a 0 means that no pixel may be skipped.
            std::memset(skip, 0, sizeof skip);
            std::memset(repeat, 0, sizeof repeat);
            std::memset(copy, 0, sizeof copy);
            if (!GetLineCosts(skip, sizeof skip, repeat, sizeof repeat, copy, sizeof copy, y, isIntra)) {
                RLE_ERROR("qtrle::Encoder::EncodeBytes - !GetLineCosts( skip_cost, sizeof(skip_cost), repeat_cost, "
                          "sizeof(repeat_cost), copy_cost, sizeof(copy_cost), y, isIntra )");
                return false;
            }
            // A line opens with its skip plus one, so the byte is at least 1. A 0 here would tell
            // the decoder that the frame ends. Should more than 254 pixels be unchanged, the loop
            // below continues with further skips.
            std::int32_t x = skip[0];
            if (!mOutput.PutChar(std::uint8_t(x + 1))) {
                RLE_ERROR("qtrle::Encoder::EncodeBytes - PutChar() failed");
                return false;
            }
            if (!mInput.SkipBytes(x * bpp)) {
                RLE_ERROR("qtrle::Encoder::EncodeBytes - SkipBytes() failed");
                return false;
            }
            while (x < mWidth) {
                // A skip costs two bytes, a repeat one byte plus a pixel, so a skip wins unless
                // the repeat reaches at least two pixels further. With a skip of 3, a repeat of 4
                // still loses and a repeat of 5 is taken.
                if (skip[x] > 0 && skip[x] >= repeat[x] - 1) {
                    const std::int32_t s = skip[x];
                    x += s;
                    // A skip that reaches the end of the line is not written, because the end code
                    // already leaves the remaining pixels unchanged.
                    if (x < mWidth && (!mOutput.PutChar(0) || !mOutput.PutChar(std::uint8_t(s + 1)))) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - PutChar() failed");
                        return false;
                    }
                    if (!mInput.SkipBytes(s * bpp)) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - SkipBytes() failed");
                        return false;
                    }
                } else if (repeat[x] >= 2) {
                    // The negated length is stored as a signed byte, followed by the pixel once:
                    // five equal pixels give 0xFB and one pixel. The output moves by one pixel,
                    // the input by the whole run.
                    const std::int32_t r = repeat[x];
                    if (!mOutput.PutChar(std::uint8_t(-r)) || !mInput.CheckBytes(r * bpp)) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - PutChar() failed");
                        return false;
                    }
                    if (!mOutput.CheckRoom(bpp)) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - PutBytes() failed");
                        return false;
                    }
                    std::memcpy(mOutput.Current(), mInput.Current(), std::size_t(bpp));
                    mOutput.mBytePos += bpp;
                    mInput.mBytePos += r * bpp;
                    x += r;
                } else {
                    // Here the skip length is 0 and the repeat length is 1, which is just the case
                    // in which the copy length is at least 1. The check below also keeps the loop
                    // from standing still at the same x.
                    const std::int32_t c = copy[x];
                    if (c < 1) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - GetBytes() failed");
                        return false;
                    }
                    if (!mOutput.PutChar(std::uint8_t(c))) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - PutChar() failed");
                        return false;
                    }
                    if (!mInput.CheckBytes(c * bpp)) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - GetBytes() failed");
                        return false;
                    }
                    if (!mOutput.CheckRoom(c * bpp)) {
                        RLE_ERROR("qtrle::Encoder::EncodeBytes - PutBytes() failed");
                        return false;
                    }
                    std::memcpy(mOutput.Current(), mInput.Current(), std::size_t(c) * bpp);
                    mOutput.mBytePos += c * bpp;
                    mInput.mBytePos += c * bpp;
                    x += c;
                }
            }
            // Read as a signed byte this is -1, the end of the line. It is needed even after a
            // line whose pixels have all been written, since the decoder keeps reading codes until
            // it meets it.
            if (!mOutput.PutChar(0xFF)) {
                RLE_ERROR("qtrle::Encoder::EncodeBytes - PutChar() failed");
                return false;
            }
        }
    }
    // The position goes back to the start to fill in the header: total size, the flag 0x0008
    // announcing a line range, first line, 0, number of lines, 0. With 1080 lines, 100 unchanged
    // at the top and 80 at the bottom, the range is 100 and 900. Afterwards the position is set to
    // the end of the data again.
    const std::int32_t n = mOutput.mBytePos;
    mOutput.mBytePos = 0;
    if (!mOutput.PutBytes(4, std::uint32_t(n)) || !mOutput.PutBytes(2, 0x0008) ||
        !mOutput.PutBytes(2, std::uint32_t(top)) || !mOutput.PutBytes(2, 0) ||
        !mOutput.PutBytes(2, std::uint32_t(mHeight - bottom - top)) || !mOutput.PutBytes(2, 0)) {
        RLE_ERROR("qtrle::Encoder::EncodeBytes - PutBytes() failed");
        return false;
    }
    mOutput.mBytePos = n;
    filled = n;
    return true;
}

bool Encoder::GetSkipLines(std::int32_t& top, std::int32_t& bottom)
{
    top = bottom = 0;
    const std::int32_t total = mHeight * mLinePitch;
    // CheckBytes measures from the current position, so both readers are put at the start for the
    // test and restored before its result is looked at.
    const std::int32_t savedInput = mInput.mBytePos;
    const std::int32_t savedReference = mReference.mBytePos;
    mInput.mBytePos = 0;
    mReference.mBytePos = 0;
    const bool room = mInput.CheckBytes(total) && mReference.CheckBytes(total);
    mInput.mBytePos = savedInput;
    mReference.mBytePos = savedReference;
    if (!room) {
        RLE_ERROR("qtrle::Encoder::GetSkipLines - CheckBytes() failed");
        return false;
    }
    const std::uint8_t* p_ref = mReference.mpBuffer;
    const std::uint8_t* p_input = mInput.mpBuffer;
    if (!p_ref) {
        RLE_ERROR("qtrle::Encoder::GetSkipLines - !p_ref");
        return false;
    }
    if (!p_input) {
        RLE_ERROR("qtrle::Encoder::GetSkipLines - !p_input");
        return false;
    }
    // Only the pixels of a line are compared. Padding up to the pitch may differ without making a
    // line count as changed.
    const std::size_t lineBytes = std::size_t(mWidth) * mBytesPerPixel;
    while (top < mHeight &&
           std::memcmp(p_input + std::size_t(top) * mLinePitch, p_ref + std::size_t(top) * mLinePitch, lineBytes) ==
               0)
        ++top;
    while (bottom < mHeight - top) {
        const std::size_t at = std::size_t(mHeight - 1 - bottom) * mLinePitch;
        if (std::memcmp(p_input + at, p_ref + at, lineBytes) != 0)
            break;
        ++bottom;
    }
    return true;
}

bool Encoder::GetLineSkipCosts(std::uint8_t* pCost, std::int32_t allocated, std::int32_t line)
{
    if (!(pCost && allocated >= mWidth)) {
        RLE_ERROR("qtrle::Encoder::GetLineSkipCosts - !(pCost && allocated >= mWidth)");
        return false;
    }
    // The line is addressed from the start of the buffers, so the readers' positions, which the
    // caller has already set up, are neither used nor moved.
    const std::int64_t at = std::int64_t(line) * mLinePitch;
    const std::int64_t end = at + std::int64_t(mWidth) * mBytesPerPixel;
    if (line < 0 || !mInput.mpBuffer || !mReference.mpBuffer || end > mInput.mNumberBytes ||
        end > mReference.mNumberBytes) {
        RLE_ERROR("qtrle::Encoder::GetLineSkipCosts - SkipBytes() failed");
        return false;
    }
    const std::uint8_t* in = mInput.mpBuffer + at;
    const std::uint8_t* ref = mReference.mpBuffer + at;
    const std::int32_t bpp = mBytesPerPixel;
    // Going from right to left, each entry is the number of unchanged pixels that start there:
    // same, same, changed, same gives 2, 1, 0, 1. The running count itself is not capped, so a run
    // of 300 gives 254 at its start and 46 at the pixel where that skip ends.
    std::int32_t run = 0;
    for (std::int32_t x = mWidth - 1; x >= 0; --x) {
        run = SamePixel(in + x * bpp, ref + x * bpp, bpp) ? run + 1 : 0;
        pCost[x] = std::uint8_t(std::min(run, MaxSkip));
    }
    return true;
}

bool Encoder::GetLineRepeatCosts(std::uint8_t* pCost, std::int32_t allocated, std::int32_t line)
{
    if (!(pCost && allocated >= mWidth)) {
        RLE_ERROR("qtrle::Encoder::GetLineRepeatCosts - !(pCost && allocated >= mWidth)");
        return false;
    }
    const std::int64_t at = std::int64_t(line) * mLinePitch;
    if (line < 0 || !mInput.mpBuffer || at + std::int64_t(mWidth) * mBytesPerPixel > mInput.mNumberBytes) {
        RLE_ERROR("qtrle::Encoder::GetLineRepeatCosts - SkipBytes() failed");
        return false;
    }
    const std::uint8_t* in = mInput.mpBuffer + at;
    const std::int32_t bpp = mBytesPerPixel;
    // Each entry counts the equal pixels from there on, itself included: A A A B gives 3, 2, 1, 1.
    // The last pixel has no right neighbour and is always 1. A run of 200 reads 128 at its start
    // and 72 where that repeat ends.
    std::int32_t run = 1;
    pCost[mWidth - 1] = 1;
    for (std::int32_t x = mWidth - 2; x >= 0; --x) {
        run = SamePixel(in + x * bpp, in + (x + 1) * bpp, bpp) ? run + 1 : 1;
        pCost[x] = std::uint8_t(std::min(run, MaxRepeat));
    }
    return true;
}

bool Encoder::GetLineCopyCosts(std::uint8_t* pCopyCosts, std::int32_t copyCostSize, const std::uint8_t* pSkipCosts,
                               std::int32_t skipCostSize, const std::uint8_t* pRepeatCosts,
                               std::int32_t repeatCostSize)
{
    if (!(pCopyCosts && copyCostSize >= mWidth)) {
        RLE_ERROR("qtrle::Encoder::GetLineCopyCosts - !(pCost && allocated >= mWidth)");
        return false;
    }
    if (!(pSkipCosts && skipCostSize >= mWidth)) {
        RLE_ERROR("qtrle::Encoder::GetLineCopyCosts - !(pSkipCosts && skipCostSize >= mWidth)");
        return false;
    }
    if (!(pRepeatCosts && repeatCostSize >= mWidth)) {
        RLE_ERROR("qtrle::Encoder::GetLineCopyCosts - !(pRepeatCosts && repeatCostSize >= mWidth)");
        return false;
    }
    // A literal run stops before the first pixel that can be skipped or that starts a repeat. In a
    // key frame A A B C D D has the repeats 2, 1, 1, 1, 2, 1 and so the copies 0, 3, 2, 1, 0, 1.
    // The encoder then takes a repeat of 2, a copy of 2 at B and a repeat of 2.
    std::int32_t run = 0;
    for (std::int32_t x = mWidth - 1; x >= 0; --x) {
        run = (pSkipCosts[x] == 0 && pRepeatCosts[x] == 1) ? run + 1 : 0;
        pCopyCosts[x] = std::uint8_t(std::min(run, MaxCopy));
    }
    return true;
}

bool Encoder::GetLineCosts(std::uint8_t* pSkipCosts, std::int32_t skipCostSize, std::uint8_t* pRepeatCosts,
                           std::int32_t repeatCostSize, std::uint8_t* pCopyCosts, std::int32_t copyCostSize,
                           std::int32_t line, bool isIntra)
{
    // The skip array is left alone for a key frame, so the caller must pass it zeroed. The copy
    // lengths have to come last because they are derived from the other two arrays.
    if (!isIntra && !GetLineSkipCosts(pSkipCosts, skipCostSize, line)) {
        RLE_ERROR("qtrle::Encoder::GetLineCosts - !GetLineSkipCosts( pSkipCosts, skipCostSize, line )");
        return false;
    }
    if (!GetLineRepeatCosts(pRepeatCosts, repeatCostSize, line)) {
        RLE_ERROR("qtrle::Encoder::GetLineCosts - !GetLineRepeatCosts( pRepeatCosts, repeatCostSize, line )");
        return false;
    }
    if (!GetLineCopyCosts(pCopyCosts, copyCostSize, pSkipCosts, skipCostSize, pRepeatCosts, repeatCostSize)) {
        RLE_ERROR("qtrle::Encoder::GetLineCosts - !GetLineCopyCosts( pCopyCosts, copyCostSize, pSkipCosts, "
                  "skipCostSize, pRepeatCosts, repeatCostSize )");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Decoder

bool Decoder::Init(std::int32_t bitsPerPixel, std::int32_t width, std::int32_t height)
{
    // An unsupported depth is logged as a trace entry carrying the depth, not as an error like the
    // other refusals here.
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        GlobalOmekLog.Log(OmekLogTrace, bitsPerPixel, "qtrle::Decoder::Init - unsupported pixel depth");
        return false;
    }
    if (mIsInit) {
        RLE_ERROR("qtrle::Decoder::Init - Init() called twice");
        return false;
    }
    if (!(bitsPerPixel > 0 && width > 0 && height > 0)) {
        RLE_ERROR("qtrle::Decoder::Init - !( bitsPerPixel > 0 && width > 0 && height > 0 )");
        return false;
    }
    // Lines are packed without padding, whatever pitch the encoder worked with, because the coded
    // data holds pixels only.
    const std::int64_t pitch = std::int64_t(width) * (bitsPerPixel / 8);
    if (pitch * height > INT_MAX) {
        RLE_ERROR("qtrle::Decoder::Init - mHeight * mRefLinePitch > INT_MAX");
        return false;
    }
    mBitsPerPixel = bitsPerPixel;
    mBytesPerPixel = bitsPerPixel / 8;
    mWidth = width;
    mHeight = height;
    mRefLinePitch = std::int32_t(pitch);
    mOutLinePitch = mRefLinePitch;
    if (!mReferenceBuffer.Request(mHeight * mRefLinePitch)) {
        RLE_ERROR("qtrle::Decoder::Init - !mReferenceBuffer.Request( mHeight * mRefLinePitch");
        return false;
    }
    std::memset(mReferenceBuffer.data, 128, std::size_t(mHeight) * mRefLinePitch);
    mReference.Set(reinterpret_cast<std::uint8_t*>(mReferenceBuffer.data), mHeight * mRefLinePitch);
    mIsInit = true;
    return true;
}

// Decodes into the reference and then copies out the whole picture, even if the frame changed just
// a few lines. The output stays untouched when decoding fails.
bool Decoder::Decode(const std::uint8_t* pInput, std::int32_t inputSize, std::uint8_t* pOutput,
                     std::int32_t outputSize, std::int32_t& written)
{
    written = 0;
    if (!mIsInit) {
        RLE_ERROR("qtrle::Decoder::Decode - !mIsInit");
        return false;
    }
    if (!(pInput && inputSize > 0 && pOutput && outputSize > 0 &&
          std::int64_t(mHeight) * mOutLinePitch <= outputSize)) {
        RLE_ERROR("qtrle::Decoder::Decode - !(pInput && inputSize > 0 && pOutput && outputSize > 0 && mHeight * "
                  "mOutLinePitch <= outputSize )");
        return false;
    }
    if (!Decode(pInput, inputSize))
        return false;
    const std::int32_t bytes = PictureBytes();
    std::memcpy(pOutput, mReferenceBuffer.data, std::size_t(bytes));
    written = bytes;
    return true;
}

bool Decoder::Decode(const std::uint8_t* pInput, std::int32_t inputSize)
{
    const std::int64_t start = OmekLog::Counter();
    if (!mIsInit) {
        RLE_ERROR("qtrle::Decoder::Decode - !mIsInit");
        return false;
    }
    if (!(pInput && inputSize > 0)) {
        RLE_ERROR("qtrle::Decoder::Decode - !(pInput && inputSize > 0)");
        return false;
    }
    mInput.Set(pInput, inputSize);
    std::int32_t chunkSize = 0, header = 0;
    if (!mInput.GetBytes(4, &chunkSize) || !mInput.GetBytes(2, &header)) {
        RLE_ERROR("qtrle::Decoder::Decode - GetBytes() failed");
        return false;
    }
    // Without the flag below, the data covers the picture from its first line to its last.
    std::int32_t startLine = 0, lineCount = mHeight;
    if (header & 0x0008) {
        if (!mInput.GetBytes(2, &startLine)) {
            RLE_ERROR("qtrle::Decoder::Decode - GetBytes() failed");
            return false;
        }
        if (!mInput.SkipBytes(2)) {
            RLE_ERROR("qtrle::Decoder::Decode - SkipBytes() failed");
            return false;
        }
        if (!mInput.GetBytes(2, &lineCount)) {
            RLE_ERROR("qtrle::Decoder::Decode - GetBytes() failed");
            return false;
        }
        if (!mInput.SkipBytes(2)) {
            RLE_ERROR("qtrle::Decoder::Decode - SkipBytes() failed");
            return false;
        }
    }
    if (!DecodeBytesRgb(startLine, lineCount)) {
        RLE_ERROR("qtrle::Decoder::Decode - !DecodeBytesRgb( start, height )");
        return false;
    }
    GlobalOmekLog.Stamp(OmekLogTrace, 0, "qtrle::Decoder::Decode()", start);
    return true;
}

// The codes are read straight from the coded bytes: every read is checked
// against the end of the frame and every write against the end of the line
// before it happens, as the bounded reader would.
bool Decoder::DecodeBytesRgb(std::int32_t startLine, std::int32_t lineCount)
{
    // A start line equal to the height is allowed; the encoder writes it for an unchanged picture,
    // and the loop then does not run.
    if (startLine > mHeight) {
        RLE_ERROR("qtrle::Decoder::DecodeBytesRgb - startLine > mHeight");
        return false;
    }
    const std::int32_t bpp = mBytesPerPixel;
    // A line count that reaches past the picture is cut to the picture height instead of being
    // refused.
    const std::int32_t endLine = std::int32_t(std::min<std::int64_t>(mHeight, std::int64_t(startLine) + lineCount));
    const std::uint8_t* const base = mInput.mpBuffer;
    const std::uint8_t* in = base + mInput.mBytePos;
    const std::uint8_t* const end = base + mInput.mNumberBytes;
    // Stores how far reading got before it logs, and returns false so that callers can pass the
    // result straight on. Lines and runs already written stay in the reference.
    auto fail = [&](const char* text) {
        mInput.mBytePos = std::int32_t(in - base);
        GlobalOmekLog.Log(OmekLogError, __LINE__, text);
        return false;
    };
    for (std::int32_t line = startLine; line < endLine; ++line) {
        std::uint8_t* const row = mReference.mpBuffer + std::size_t(line) * mRefLinePitch;
        if (in >= end)
            return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - SkipBytes() failed");
        std::int32_t n = *in++;
        // A 0 in place of the opening skip ends the frame early; the remaining lines keep the
        // previous picture.
        if (n == 0) {
            mInput.mBytePos = std::int32_t(in - base);
            return true;
        }
        std::int32_t x = n - 1;
        // A position equal to the width is valid: it is what a wholly unchanged line of up to 254
        // pixels gives, with the end code next.
        if (x > mWidth)
            return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - x_pos > mWidth");
        for (;;) {
            if (in >= end)
                return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - SkipBytes() failed");
            // The byte is read as signed, which sorts the codes: -1 ends the line, 0 announces a
            // skip, -2 to -128 a repeat and 1 to 127 a literal run.
            const std::int32_t code = std::int8_t(*in++);
            if (code == -1)
                break;
            if (code == 0) {
                if (in >= end)
                    return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - SkipBytes() failed");
                n = *in++;
                // A skip byte of 0 ends this line only, unlike a 0 at the start of a line.
                if (n == 0)
                    break;
                if (x + n - 1 > mWidth)
                    return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - x_pos > mWidth");
                x += n - 1;
            } else if (code < -1) {
                const std::int32_t count = -code;
                if (x + count > mWidth)
                    return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - x_pos > mWidth");
                // However long the repeat is, the data needs to hold just one pixel for it.
                if (end - in < bpp) {
                    GlobalOmekLog.Log(OmekLogError, __LINE__,
                                      OMEK_QTRLE_SOURCE "qtrle::ByteGetter::CheckBytes - !mpBuffer || numberBytes < 0 "
                                                        "|| mBytePos + numberBytes > mNumberBytes");
                    return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - SkipBytes() failed");
                }
                std::uint8_t* out = row + std::size_t(x) * bpp;
                if (bpp == 4) {
                    std::uint32_t pixel;
                    std::memcpy(&pixel, in, 4);
                    for (std::int32_t i = 0; i < count; ++i, out += 4)
                        std::memcpy(out, &pixel, 4);
                } else {
                    const std::uint8_t a = in[0], b = in[1], c = in[2];
                    for (std::int32_t i = 0; i < count; ++i, out += 3) {
                        out[0] = a;
                        out[1] = b;
                        out[2] = c;
                    }
                }
                in += bpp;
                x += count;
            } else {
                if (x + code > mWidth)
                    return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - x_pos > mWidth");
                // At most 127 x 4 = 508 bytes, so the product cannot overflow.
                const std::int32_t bytes = code * bpp;
                if (end - in < bytes) {
                    GlobalOmekLog.Log(OmekLogError, __LINE__,
                                      OMEK_QTRLE_SOURCE "qtrle::ByteGetter::CheckBytes - !mpBuffer || numberBytes < 0 "
                                                        "|| mBytePos + numberBytes > mNumberBytes");
                    return fail(OMEK_QTRLE_SOURCE "qtrle::Decoder::DecodeBytesRgb - SkipBytes() failed");
                }
                std::memcpy(row + std::size_t(x) * bpp, in, std::size_t(bytes));
                in += bytes;
                x += code;
            }
        }
    }
    // Bytes left over after the last line are not an error; the position simply stays in front of
    // them.
    mInput.mBytePos = std::int32_t(in - base);
    return true;
}

}  // namespace qtrle
