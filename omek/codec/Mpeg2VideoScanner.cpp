#include "omek/codec/Mpeg2VideoScanner.h"

#include "platform/mxflib/Mpeg2Picture.h"

#include <cstring>

namespace {

bool IsSlice(std::uint32_t code)
{
    return code >= Mpeg2SliceFirst && code <= Mpeg2SliceLast;
}

}  // namespace

Mpeg2VideoScanner::Mpeg2VideoScanner(int size, const std::uint8_t* data) : mSize(data ? size : 0), mData(data) {}

bool Mpeg2VideoScanner::ReadBytes(int count, std::uint32_t* value)
{
    if (count > 4 || count < 0 || mPos + count >= mSize)
        return false;
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 8) | mData[mPos++];
    *value = v;
    return true;
}

bool Mpeg2VideoScanner::ReadBits(int count, int* value)
{
    if (count < 0 || count > 32)
        return false;
    std::uint32_t result = 0;
    int rest = count;
    if (mBitCount < rest) {
        // Take what the cache holds, then refill it.
        if (mBitCount > 0)
            result = mBitCache >> (32 - mBitCount);
        rest -= mBitCount;
        const int bytes = (rest + 7) / 8;
        std::uint32_t fill = 0;
        if (!ReadBytes(bytes, &fill))
            return false;
        mBitCache = bytes == 4 ? fill : fill << (32 - 8 * bytes);
        mBitCount = 8 * bytes;
    }
    if (rest > 0) {
        result = (rest == 32 ? 0 : result << rest) | (mBitCache >> (32 - rest));
        mBitCache = rest == 32 ? 0 : mBitCache << rest;
        mBitCount -= rest;
    }
    *value = static_cast<int>(result);
    return true;
}

std::uint32_t Mpeg2VideoScanner::NextStartCode()
{
    mBitCount = 0;
    mBitCache = 0;
    if (!mData || mPos + 4 >= mSize)
        return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | mData[mPos++];
    if ((v >> 8) == 1)
        return v;
    while (mPos + 1 < mSize) {
        v = (v << 8) | mData[mPos++];
        if ((v >> 8) == 1)
            return v;
    }
    return 0;
}

bool Mpeg2VideoScanner::ParseGopHeader(GopTimeCode* gop)
{
    if (mPos + 4 >= mSize)
        return false;
    int drop = 0, hours = 0, minutes = 0, marker = 0, seconds = 0, pictures = 0, closed = 0;
    if (!ReadBits(1, &drop) || !ReadBits(5, &hours) || !ReadBits(6, &minutes) || !ReadBits(1, &marker) ||
        !ReadBits(6, &seconds) || !ReadBits(6, &pictures) || !ReadBits(1, &closed))
        return false;
    if (gop) {
        gop->dropFrame = drop;
        gop->hours = hours;
        gop->minutes = minutes;
        gop->seconds = seconds;
        gop->pictures = pictures;
        gop->closedGop = closed;
    }
    return true;
}

bool Mpeg2VideoScanner::ParsePictureHeader(int* temporalReference, int* pictureType)
{
    // The header behind the start code just scanned; the buffer's last byte
    // is never read, as everywhere in the scanner.
    mxflib::Mpeg2Picture picture;
    if (mPos < 4 || mPos + 2 >= mSize ||
        !mxflib::ReadMpeg2Picture(mData + mPos - 4, static_cast<std::size_t>(mSize - 1 - (mPos - 4)), &picture))
        return false;
    mPos += 2;
    if (temporalReference)
        *temporalReference = picture.temporalReference;
    if (pictureType)
        *pictureType = picture.codingType;
    return true;
}

bool Mpeg2VideoScanner::CollectUserData(int size, const std::uint8_t* data, OmekMpegUserData* record)
{
    if (!data)
        return false;
    if (record)
        std::memset(record, 0, 13);
    Mpeg2VideoScanner scanner(size, data);
    bool afterPicture = false;
    std::uint32_t code = scanner.NextStartCode();
    while (code != 0 && !IsSlice(code) && code != Mpeg2SequenceEndCode) {
        const int start = scanner.Position();  // behind the value byte
        const std::uint32_t next = scanner.NextStartCode();
        if (code == Mpeg2PictureStartCode) {
            afterPicture = true;
        } else if (code == Mpeg2UserDataStartCode && afterPicture && record) {
            const int end = next != 0 ? scanner.Position() - 4 : size;
            const int length = end - start;
            if (length >= 1)
                OmekAncTools::CollectMpegUserData(length, data + start, record);
        }
        code = next;
    }
    return true;
}

bool Mpeg2ParseFrameInfo(int size, const std::uint8_t* data, int* pictureType, int* temporalReference,
                         bool* hasSequenceHeader, bool* hasGopHeader, GopTimeCode* gop)
{
    if (hasSequenceHeader)
        *hasSequenceHeader = false;
    if (hasGopHeader)
        *hasGopHeader = false;
    if (!data)
        return false;
    Mpeg2VideoScanner scanner(size, data);
    for (;;) {
        const std::uint32_t code = scanner.NextStartCode();
        if (code == 0 || IsSlice(code) || code == Mpeg2SequenceEndCode)
            return false;
        if (code == Mpeg2SequenceHeaderCode) {
            if (hasSequenceHeader)
                *hasSequenceHeader = true;
        } else if (code == Mpeg2GopStartCode) {
            if (!scanner.ParseGopHeader(gop))
                return false;
            if (hasGopHeader)
                *hasGopHeader = true;
        } else if (code == Mpeg2PictureStartCode) {
            return scanner.ParsePictureHeader(temporalReference, pictureType);
        }
    }
}

void Mpeg2SetGopTimeCode(int size, std::uint8_t* data, int hours, int minutes, int seconds, int frames,
                         bool dropFrame)
{
    if (!data)
        return;
    Mpeg2VideoScanner scanner(size, data);
    for (;;) {
        const std::uint32_t code = scanner.NextStartCode();
        if (code == 0 || IsSlice(code) || code == Mpeg2SequenceEndCode)
            return;
        if (code != Mpeg2GopStartCode)
            continue;
        const int pos = scanner.Position();
        if (pos + 4 >= size)
            return;
        std::uint8_t* p = data + pos;
        const std::uint32_t old = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                  (std::uint32_t(p[2]) << 8) | p[3];
        const std::uint32_t word = (dropFrame ? 0x80000000u : 0u) | ((std::uint32_t(hours) & 0x1F) << 26) |
                                   ((std::uint32_t(minutes) & 0x3F) << 20) | (old & 0x00080000u) |
                                   ((std::uint32_t(seconds) & 0x3F) << 13) | ((std::uint32_t(frames) & 0x3F) << 7) |
                                   (old & 0x7Fu);
        p[0] = static_cast<std::uint8_t>(word >> 24);
        p[1] = static_cast<std::uint8_t>(word >> 16);
        p[2] = static_cast<std::uint8_t>(word >> 8);
        p[3] = static_cast<std::uint8_t>(word);
        return;
    }
}
