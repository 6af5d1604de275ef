/*
 * Carries two lines of luma samples per 720x486 picture between raw pictures and MPEG-2 user data.
 * For encoding, ExtractVbiLinesFromRaw stores the lines by raw picture number, and
 * InsertionCallback puts them in front of the first slice of the matching coded picture. For
 * decoding, ExtractVbiLinesFromMpegUserdata stores them by frame index, and InsertVbiIntoRaw
 * paints them above the 480 decoded lines. Both ways share mFrames, where the painting or
 * inserting step removes the entry it uses. The mutex is recursive because methods that hold it
 * call others that lock it again.
 */
#include "omek/codec/OmekVbi.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/io/OmekType.h"
#include "omek/pixel/QemRenderIconScaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define OMEK_VBI_SOURCE "vrel/omek/omek_vbi: "
#define VBI_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VBI_SOURCE text)

namespace {

// The 6 lines between the two heights are what InsertVbiIntoRaw has to fill.
constexpr int kFrameLines = 486;
constexpr int kPictureLines = 480;
// ConvertToUserData writes the same four bytes behind the start code. User data that begins
// otherwise is skipped on extraction, so the two places must stay equal.
constexpr std::uint8_t kVbiIdentifier[4] = {0x73, 0x52, 0x21, 0x06};

// Reads three bytes, and callers then read the code in the fourth, so they must make sure that p +
// 3 is inside the data.
bool StartCode(const std::uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

bool SliceCode(std::uint8_t c)
{
    // The codes for pictures (0x00), user data (0xB2) and GOP headers (0xB8) lie outside this
    // range, so the first match marks the end of a picture's headers.
    return c >= 0x01 && c <= 0xAF;
}

void Black(std::uint8_t* line, int bytes)
{
    // Chroma comes first in each pair of bytes, then luma: 0x80 is neutral colour and 0x10 is
    // video black. An odd last byte would stay untouched.
    for (int i = 0; i + 1 < bytes; i += 2) {
        line[i] = 0x80;
        line[i + 1] = 0x10;
    }
}

}  // namespace

// ---------------------------------------------------------------- one line

bool OmekVbi::VbiLine::SetLine(const std::uint8_t* line, int allocated)
{
    if (!(line && allocated >= m486Yuv420Width)) {
        VBI_ERROR("OmekVbi::VbiLine::SetLine - !(pLine && allocated >= m486Yuv420Width)");
        return false;
    }
    // Samples are kept within 1 to 254, so 0 becomes 1 and 255 becomes 254. As no sample is zero,
    // a line copied into user data cannot form the start code 00 00 01.
    for (int i = 0; i < m486Yuv420Width; ++i)
        mSamples[i] = static_cast<std::uint8_t>(std::clamp<int>(line[i], 1, 254));
    // A line without a valid caption is logged but still accepted, and its samples are kept. False
    // is returned only for a bad buffer; whether captions were found is told by mFound and
    // mHasClosedCaption.
    if (!Check608())
        VBI_ERROR("OmekVbi::VbiLine::SetLine - Check608() failed");
    else if (!mHasClosedCaption)
        VBI_ERROR("OmekVbi::VbiLine::SetLine - !mHasClosedCaption");
    return true;
}

bool OmekVbi::VbiLine::Check608()
{
    mFound = false;
    mHasClosedCaption = false;
    // The line is treated as an image of 720 by 1 pixels with four floats each, which is the form
    // the caption decoder is given.
    std::vector<float> scratch(static_cast<std::size_t>(m486Yuv420Width) * 4);
    if (qemrender_directcall_importrgba(mSamples, scratch.data(), m486Yuv420Width, 1, 0, 1, m486Yuv420Width, 31, 2) !=
        1) {
        VBI_ERROR("OmekVbi::VbiLine::Check608 - qemrender_directcall_importrgba() failed");
        return false;
    }
    std::uint8_t out[4] = {0x80, 0x80, 0x80, 0x80};
    int count = 0;
    // No caption on the line is a normal result, so this returns true with both flags false. False
    // is left for a failed import.
    if (qemrender_cc608_decode(nullptr, scratch.data(), m486Yuv420Width, 1, out, &count) != 0)
        return true;
    mFound = true;
    // The caption has two bytes per line, so the decoder's count is limited before it is used as
    // an index bound.
    count = std::clamp(count, 0, 2);
    mHasClosedCaption = true;
    for (int i = 0; i < 2; ++i) {
        // Bytes the decoder did not deliver become 0x80, the caption null with its parity bit. A
        // count of 1 gives the decoded byte followed by 0x80.
        mCaption[i] = i < count ? out[i] : 0x80;
        // Caption bytes have odd parity. 0x80 has one bit set and passes; 0x41 has two and clears
        // mHasClosedCaption. mFound stays true, so the line is still carried on.
        if (i < count && __builtin_popcount(out[i]) % 2 == 0)
            mHasClosedCaption = false;
    }
    return true;
}

// ---------------------------------------------------------------- handler

OmekVbi* OmekVbi::New(int pixel, int width, int height, bool change486FieldOrder, int insertionStandard)
{
    // Encoders and GOP handlers ask for every raster they open: a raster
    // without VBI lines is a trace, not an error.
    if (!(width == m486Yuv420Width && height == kFrameLines)) {
        GlobalOmekLog.Log(OmekLogTrace, height, OMEK_VBI_SOURCE "OmekVbi::New - !(x == m486Yuv420Width && y == 486)");
        return nullptr;
    }
    if (pixel != OmekTypeGxfMpeg2_12) {
        GlobalOmekLog.Log(OmekLogTrace, pixel, OMEK_VBI_SOURCE "OmekVbi::New - pixelType != OmekTypeGxfMpeg2_12");
        return nullptr;
    }
    // None is a valid choice: lines are then still matched to their pictures and removed, but not
    // written into the stream.
    if (insertionStandard != None && insertionStandard != SMPTE_RDD14_UNCOMPRESSED_VBI) {
        VBI_ERROR("OmekVbi::New - insertionStandard != OmekVbi::None && insertionStandard != "
                  "OmekVbi::SMPTE_RDD14_UNCOMPRESSED_VBI");
        return nullptr;
    }
    // The caller owns the handler. A null result from the raster and type tests above means only
    // that this material has no VBI lines to handle.
    return new OmekVbi(change486FieldOrder, insertionStandard);
}

void OmekVbi::Store(std::int64_t key, const VbiLines& lines)
{
    // Locks again when ExtractVbiLinesFromRaw calls it with the mutex held. A second set of lines
    // for the same key replaces the first.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mFrames[key] = lines;
    // Lines nobody consumes (a decoder that never widens, an encoder that
    // drops pictures) must not pile up.
    while (mFrames.size() > kMaxPendingFrames) {
        GlobalOmekLog.Log(OmekLogTrace, mFrames.begin()->first,
                          OMEK_VBI_SOURCE "OmekVbi::Store - unconsumed VBI lines dropped");
        mFrames.erase(mFrames.begin());
    }
}

std::size_t OmekVbi::PendingFrames()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mFrames.size();
}

bool OmekVbi::HasUserdata(std::int64_t frameIndex)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto it = mFrames.find(frameIndex);
    // One line with a decoded caption is enough. The entry is only looked at and stays for the
    // method that uses it.
    return it != mFrames.end() && (it->second.mVbiLines[0].mFound || it->second.mVbiLines[1].mFound);
}

bool OmekVbi::GetClosedCaption(std::uint8_t* out, std::int64_t frameIndex)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto it = mFrames.find(frameIndex);
    if (!out || it == mFrames.end())
        return false;
    // Needs room for four bytes, two from each line. Ask before InsertVbiIntoRaw or
    // InsertTopLineVbiIntoRaw is called for this frame, because they remove the entry.
    std::memcpy(out, it->second.mVbiLines[0].mCaption, 2);
    std::memcpy(out + 2, it->second.mVbiLines[1].mCaption, 2);
    return true;
}

bool OmekVbi::ExtractVbiLinesFromMpegUserdata(const std::uint8_t* frame, int bytes, std::int64_t frameIndex)
{
    if (!frame || bytes <= 0) {
        VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - !pBuffer || allocated <= 0");
        return false;
    }
    // Looks for the picture header first, so user data that belongs to the sequence or GOP headers
    // before it is not taken for the picture's own.
    int pos = 0;
    while (true) {
        if (pos + 3 >= bytes) {
            VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - rd_ptr + 3 > allocated");
            return false;
        }
        if (StartCode(frame + pos) && frame[pos + 3] == 0x00)
            break;
        ++pos;
    }
    VbiLines lines;
    pos += 4;
    while (true) {
        if (pos + 3 >= bytes) {
            VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - rd_ptr + 3 > allocated");
            return false;
        }
        if (!StartCode(frame + pos)) {
            ++pos;
            continue;
        }
        const std::uint8_t code = frame[pos + 3];
        // The first slice ends the headers. An entry is stored even if no VBI line was found, and
        // data that ends before a slice stores nothing.
        if (SliceCode(code)) {
            Store(frameIndex, lines);
            return true;
        }
        if (code != 0xB2) {
            // Steps over the 00 00 01 just seen; the search then goes on behind it.
            pos += 3;
            continue;
        }
        const int begin = pos + 4;  // the bytes after the start code
        int end = begin;
        // User data has no length field, so it runs until the next start code. If none follows,
        // the data was cut off and the call fails.
        while (end + 2 < bytes && !StartCode(frame + end))
            ++end;
        if (end + 2 >= bytes) {
            VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - rd_ptr + 2 > allocated");
            return false;
        }
        const int size = end - begin;
        // The identifier test below compares four bytes, so shorter user data cannot be tested.
        if (size < 4) {
            VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - size < 4");
            return false;
        }
        const std::uint8_t* u = frame + begin;
        if (std::memcmp(u, kVbiIdentifier, 4) == 0) {
            bool usable = true;
            // The size is counted without the 4-byte start code: 733 - 4 = 729, and 728 when the
            // last sample is missing. Longer data is used too, with the copy limited to 720
            // samples; anything shorter than 728 is passed over.
            if (size == kUserDataLineSize - 4) {
                // 729 bytes: identifier, 5 bytes, 720 samples
            } else if (size == kUserDataLineSize - 5) {
                VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - Only 719 pixels in userdata");
            } else {
                VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - There shall be 720 pixels in userdata");
                usable = size >= kUserDataLineSize - 5;
            }
            if (usable) {
                if (u[6] != 0 || u[7] != 21) {
                    VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - Unsupported VBI line");
                } else if (u[8] == 5 || u[8] == 6) {
                    // A short line's missing last sample reads as black.
                    std::uint8_t samples[m486Yuv420Width] = {};
                    // The samples start at byte 9, behind the identifier and 5 more bytes. For a
                    // size of 728 this copies 719 of them.
                    std::memcpy(samples, u + 9, static_cast<std::size_t>(std::min(size - 9, m486Yuv420Width)));
                    // Byte 8 tells the two lines apart: 5 goes to index 0 and 6 to index 1, the
                    // reverse of the 5 + i in ConvertToUserData.
                    lines.mVbiLines[u[8] - 5].SetLine(samples, m486Yuv420Width);
                } else {
                    VBI_ERROR("OmekVbi::ExtractVbiLinesFromMpegUserdata - Unsupported VBI line");
                }
            }
        }
        // Continues at the start code that ended the user data, so that code is examined in its
        // turn.
        pos = end;
    }
}

bool OmekVbi::InsertVbiIntoRaw(std::uint8_t* picture, int allocated, int linePitch, std::int64_t frameIndex,
                               int* filled)
{
    // On entry the picture is 480 packed lines, while the buffer must already have room for 486,
    // since the work is done in place.
    if (!(picture && linePitch >= m486Yuv420LinePitch && allocated >= kFrameLines * linePitch && frameIndex >= 0 &&
          filled && *filled == kPictureLines * linePitch)) {
        VBI_ERROR("OmekVbi::InsertVbiIntoRaw - !(pBuffer && linePitch >= m486Yuv420LinePitch && allocated >= 486 * "
                  "linePitch && frame >= 0 && filled == 480 * linePitch)");
        return false;
    }
    const int k = mChange486FieldOrder ? 1 : 0;
    const std::size_t pitch = static_cast<std::size_t>(linePitch);
    // Source and target overlap, hence memmove. It must come first, because the next step
    // overwrites the top lines.
    std::memmove(picture + (2 + k) * pitch, picture, kPictureLines * pitch);
    if (!InsertTopLineVbiIntoRaw(picture, allocated, linePitch, frameIndex))
        return false;
    for (int line = 482 + k; line < kFrameLines; ++line)
        Black(picture + line * pitch, linePitch);
    *filled += 6 * linePitch;
    return true;
}

bool OmekVbi::InsertTopLineVbiIntoRaw(std::uint8_t* picture, int allocated, int linePitch, std::int64_t frameIndex)
{
    if (!(picture && linePitch >= m486Yuv420LinePitch && allocated >= kFrameLines * linePitch && frameIndex >= 0)) {
        VBI_ERROR("OmekVbi::InsertTopLineVbiIntoRaw - !(pBuffer && linePitch >= m486Yuv420LinePitch && allocated >= "
                  "486 * linePitch && frame >= 0)");
        return false;
    }
    const std::size_t pitch = static_cast<std::size_t>(linePitch);
    std::uint8_t* top = picture;
    if (mChange486FieldOrder) {
        Black(picture, linePitch);
        top += pitch;
    }
    VbiLines lines;
    {
        // Takes the entry out and removes it, so a second call for the same frame paints black.
        // Only the lookup needs the lock; the picture is written from the local copy.
        std::lock_guard<std::recursive_mutex> lock(mLock);
        const auto it = mFrames.find(frameIndex);
        if (it != mFrames.end()) {
            lines = it->second;
            mFrames.erase(it);
        }
    }
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* line = top + i * pitch;
        // Blackened first, so a frame without stored lines still gets defined contents, and the
        // chroma under the samples is neutral.
        Black(line, linePitch);
        if (!lines.mVbiLines[i].mFound)
            continue;
        // Sample s goes to byte 2 * s + 1, the luma byte of its pixel; sample 719 lands in byte
        // 1439.
        for (int s = 0; s < m486Yuv420Width; ++s)
            line[2 * s + 1] = lines.mVbiLines[i].mSamples[s];
    }
    return true;
}

bool OmekVbi::ExtractVbiLinesFromRaw(const std::uint8_t* picture, int bytes, int linePitch)
{
    if (!(picture && linePitch >= m486Yuv420LinePitch && bytes >= 3 * linePitch)) {
        VBI_ERROR("OmekVbi::ExtractVbiLinesFromRaw - !(pBuffer && linePitch >= m486Yuv420LinePitch && allocated >= 3 "
                  "* linePitch)");
        return false;
    }
    VbiLines lines;
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t* line = picture + static_cast<std::size_t>(1 + i) * static_cast<std::size_t>(linePitch);
        std::uint8_t samples[m486Yuv420Width];
        for (int s = 0; s < m486Yuv420Width; ++s)
            samples[s] = line[2 * s + 1];
        if (!lines.mVbiLines[i].SetLine(samples, m486Yuv420Width))
            VBI_ERROR("OmekVbi::ExtractVbiLinesFromRaw - SetLine() failed");
    }
    // The counter and the entry change under one lock. The number moves on even when no caption
    // was found, which keeps it in step with the pictures. Call this once for each raw picture, in
    // display order.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    Store(mRawCounter++, lines);
    return true;
}

bool OmekVbi::ConvertToUserData(std::uint8_t* out, int allocated, int* filled, const VbiLines& lines, int standard)
{
    if (filled)
        *filled = 0;
    if (standard != SMPTE_RDD14_UNCOMPRESSED_VBI) {
        VBI_ERROR("OmekVbi::ConvertToUserData - standard != SMPTE_RDD14_UNCOMPRESSED_VBI");
        return false;
    }
    // Each line takes 13 header bytes and 720 samples, so both need 2 * 733 = 1466 bytes.
    if (!(out && allocated >= 2 * kUserDataLineSize)) {
        VBI_ERROR("OmekVbi::ConvertToUserData - !( pBuffer && allocated >= 2 * (720 + 13) )");
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* u = out + i * kUserDataLineSize;
        // Start code, identifier, two more bytes, the line number 0x0015 (21), and last 5 or 6 for
        // the line's index. Extraction counts from behind the start code, so byte 12 here is its
        // byte 8.
        const std::uint8_t head[13] = {0, 0, 1, 0xB2, 0x73, 0x52, 0x21, 0x06, 0x85, 0x53, 0x00, 0x15,
                                       static_cast<std::uint8_t>(5 + i)};
        std::memcpy(u, head, sizeof head);
        std::memcpy(u + 13, lines.mVbiLines[i].mSamples, m486Yuv420Width);
    }
    if (filled)
        *filled = 2 * kUserDataLineSize;
    return true;
}

// The display position of a coded picture: pictures passed before its GOP
// header plus its temporal reference, so that the lines of the n-th raw frame
// reach the n-th picture in display order whatever the coding order. Without
// a picture header the pictures are counted.
std::int64_t OmekVbi::PictureKey(const std::uint8_t* in, int size)
{
    for (int i = 0; i + 5 < size; ++i) {
        if (!StartCode(in + i))
            continue;
        const std::uint8_t code = in[i + 3];
        if (code == 0xB8) {
            // The counter has not yet been raised for this picture, so the base is the number of
            // pictures before the GOP. The base is kept for later pictures that have no GOP header
            // of their own.
            mGopBase = mMpegCounter;
        } else if (code == 0x00) {
            const int reference = in[i + 4] << 2 | in[i + 5] >> 6;
            return mGopBase + reference;
        } else if (SliceCode(code)) {
            break;
        }
    }
    return mMpegCounter;
}

bool OmekVbi::InsertVbiIntoMpeg2(std::uint8_t* out, int outAllocated, int* filled, const std::uint8_t* in,
                                 int inAllocated)
{
    if (!filled || !out || !in) {
        VBI_ERROR("OmekVbi::InsertVbiIntoMpeg2 - !pOut || !pFilled || !pIn");
        return false;
    }
    *filled = 0;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The key must be taken before the counter moves on. Each call counts as one picture, so pass
    // every coded picture exactly once and in coded order.
    const std::int64_t key = PictureKey(in, inAllocated);
    ++mMpegCounter;
    const auto it = mFrames.find(key);
    // True with filled still 0 means that nothing was inserted and the caller should use its own
    // data.
    if (it == mFrames.end())
        return true;
    const VbiLines lines = it->second;
    // Removed before the insertion standard is looked at, so entries do not pile up when nothing
    // is inserted.
    mFrames.erase(it);
    // Material set up without insertion keeps its pictures as they are.
    if (mInsertionStandard == None)
        return true;
    std::uint8_t userData[2048];
    int userDataFilled = 0;
    if (!ConvertToUserData(userData, sizeof userData, &userDataFilled, lines, mInsertionStandard)) {
        VBI_ERROR("OmekVbi::InsertVbiIntoMpeg2 - ConvertToUserData() failed");
        return false;
    }
    if (!lines.mVbiLines[0].mFound && !lines.mVbiLines[1].mFound)
        return true;
    int wr = 0;
    // Finds the first slice, because user data belongs behind the picture's headers and before its
    // slices. A picture without a slice fails and out is not written.
    while (true) {
        if (wr + 3 >= inAllocated || wr > outAllocated) {
            VBI_ERROR("OmekVbi::InsertVbiIntoMpeg2 - wr_ptr + 3 >= inAllocated || wr_ptr > outAllocated");
            return false;
        }
        if (StartCode(in + wr) && SliceCode(in[wr + 3]))
            break;
        ++wr;
    }
    if (wr > outAllocated) {
        VBI_ERROR("OmekVbi::InsertVbiIntoMpeg2 - wr_ptr > outAllocated");
        return false;
    }
    if (wr + userDataFilled > outAllocated) {
        VBI_ERROR("OmekVbi::InsertVbiIntoMpeg2 - wr_ptr + user_data_filled > outAllocated");
        return false;
    }
    // The whole picture grows by 1466 bytes, so 50000 bytes become 51466. This is checked before
    // the first copy.
    if (inAllocated + userDataFilled > outAllocated) {
        VBI_ERROR("OmekVbi::InsertVbiIntoMpeg2 - wr_ptr + filled > outAllocated");
        return false;
    }
    // Headers, user data, then the slices from wr on. The input must not overlap out, as these are
    // plain copies.
    std::memcpy(out, in, static_cast<std::size_t>(wr));
    std::memcpy(out + wr, userData, static_cast<std::size_t>(userDataFilled));
    std::memcpy(out + wr + userDataFilled, in + wr, static_cast<std::size_t>(inAllocated - wr));
    *filled = inAllocated + userDataFilled;
    return true;
}

bool OmekVbi::InsertionCallback(const std::uint8_t* data, int count, const Callback& redirect)
{
    if (!(data && count > 0 && redirect)) {
        VBI_ERROR("OmekVbi::InsertionCallback - !(pBuffer && filled > 0 && redirect)");
        return false;
    }
    // Held during redirect too, so the receiver must not wait for another thread that needs this
    // handler.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::uint8_t> scratch;
    try {
        // The extra 4096 bytes are more than the 1466 that an insertion adds.
        scratch.resize(static_cast<std::size_t>(count) + 4096);
    } catch (const std::bad_alloc&) {
        VBI_ERROR("OmekVbi::InsertionCallback - scratch.Request() failed");
        return redirect(data, count);
    }
    int filled = 0;
    const bool ok = InsertVbiIntoMpeg2(scratch.data(), static_cast<int>(scratch.size()), &filled, data, count);
    if (ok && filled > 0)
        return redirect(scratch.data(), filled);
    if (!ok)
        VBI_ERROR("OmekVbi::InsertionCallback - InsertVbiIntoMpeg2() failed");
    // If nothing was inserted or the insertion failed, the picture is passed on unchanged, so it
    // is not lost for want of its VBI lines.
    return redirect(data, count);
}
