#include "broadcast/lib/preview/MpegPictureOrder.h"

namespace bc {

namespace {

// The frame rates of the sequence header's frame_rate_code, rounded up.
int FramesPerSecond(int code)
{
    static const int rates[] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
    return code >= 1 && code <= 8 ? rates[code] : 0;
}

// The frame rate codes of ISO/IEC 13818-2, table 6-4, in milli-frames.
int MilliFramesPerSecond(int code)
{
    static const int rates[] = {0, 23976, 24000, 25000, 29970, 30000, 50000, 59940, 60000};
    return code >= 1 && code <= 8 ? rates[code] : 0;
}

// A GOP that the time codes say ends later than this many pictures after
// it began is no evidence of anything (a time code that jumped).
const std::int64_t kLongestGop = 4096;

// Temporal references are 10 bits: they count pictures modulo 1024.
const int kTrModulo = 1024;

// How many places on screen picture b comes after picture a, modulo the
// temporal references' wrap (0 .. 1023).
int TrAfter(int a, int b)
{
    return (b - a) & (kTrModulo - 1);
}

// Whether b comes after a on screen: less than half the wrap after it.
bool TrLater(int a, int b)
{
    const int d = TrAfter(a, b);
    return d > 0 && d < kTrModulo / 2;
}

// The start code at i (00 00 01 xx): its code, or -1.
int StartCodeAt(const std::uint8_t* b, std::int64_t i, std::int64_t size)
{
    if (i + 3 >= size || b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
        return -1;
    return b[i + 3];
}

bool IsSliceCode(int code)
{
    return code >= 0x01 && code <= 0xAF;
}

}  // namespace

bool ReadMpegPicture(const char* video, std::int64_t size, MpegPictureInfo& info)
{
    info = MpegPictureInfo();
    const auto* b = reinterpret_cast<const std::uint8_t*>(video);
    // Start codes 00 00 01 xx, each followed by the header it opens.
    for (std::int64_t i = 0; video && i + 7 < size; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
            continue;
        const std::uint8_t code = b[i + 3];
        const std::uint8_t* h = b + i + 4;
        if (code == 0xB3) {
            info.sequenceHeader = true;
            info.framesPerSecond = FramesPerSecond(h[3] & 0x0F);
            info.milliFramesPerSecond = MilliFramesPerSecond(h[3] & 0x0F);
        } else if (code == 0xB8) {
            const std::uint32_t v = static_cast<std::uint32_t>(h[0]) << 24 | static_cast<std::uint32_t>(h[1]) << 16 |
                                    static_cast<std::uint32_t>(h[2]) << 8 | h[3];
            info.gopHeader = true;
            // A drop-frame time code does not count pictures evenly: no time
            // code is taken then.
            const bool dropFrame = (v >> 31) != 0;
            info.gopHours = dropFrame ? -1 : static_cast<int>((v >> 26) & 31);
            info.gopMinutes = static_cast<int>((v >> 20) & 63);
            info.gopSeconds = static_cast<int>((v >> 13) & 63);
            info.gopPictures = static_cast<int>((v >> 7) & 63);
            info.closedGop = ((v >> 6) & 1) != 0;
            info.brokenLink = ((v >> 5) & 1) != 0;
        } else if (code == 0x00) {
            info.temporalReference = h[0] << 2 | h[1] >> 6;
            switch ((h[1] >> 3) & 7) {
            case 1:
                info.type = 'I';
                break;
            case 2:
                info.type = 'P';
                break;
            case 3:
                info.type = 'B';
                break;
            case 4:
                info.type = 'D';
                break;
            default:
                return false;
            }
            return true;
        }
        i += 3;
    }
    return false;
}

void SplitMpegPictures(const char* video, std::int64_t size, std::vector<std::pair<std::int64_t, std::int64_t>>& parts)
{
    parts.clear();
    const auto* b = reinterpret_cast<const std::uint8_t*>(video);
    if (!video || size <= 0)
        return;
    std::int64_t begin = 0;
    bool pictureSeen = false;  // in the part since begin
    bool slicesSeen = false;   // of that picture
    for (std::int64_t i = 0; i + 3 < size; ++i) {
        const int code = StartCodeAt(b, i, size);
        if (code < 0)
            continue;
        const bool header = code == 0xB3 || code == 0xB8 || code == 0x00;
        if (header && pictureSeen && slicesSeen) {
            // The next picture's headers begin: the part before is whole.
            parts.emplace_back(begin, i - begin);
            begin = i;
            pictureSeen = false;
            slicesSeen = false;
        }
        if (code == 0x00)
            pictureSeen = true;
        else if (IsSliceCode(code) && pictureSeen)
            slicesSeen = true;
        i += 3;
    }
    parts.emplace_back(begin, size - begin);
}

bool OnlyBPictures(const char* video, std::int64_t size)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(video);
    bool any = false;
    for (std::int64_t i = 0; video && i + 5 < size; ++i) {
        if (StartCodeAt(b, i, size) != 0x00)
            continue;
        if (((b[i + 5] >> 3) & 7) != 3)
            return false;
        any = true;
        i += 3;
    }
    return any;
}

void MpegPictureOrder::Reset()
{
    *this = MpegPictureOrder();
}

bool MpegPictureOrder::Accept(const MpegPictureInfo& picture)
{
    if (picture.framesPerSecond > 0)
        mFramesPerSecond = picture.framesPerSecond;
    if (mLossPending) {
        mLossPending = false;
        mBroken = true;
    }
    const int tr = picture.temporalReference;
    switch (picture.type) {
    case 'I':
    case 'D': {
        // Decodable on its own: the references are whole again from here.
        const bool resumed = mBroken;
        mBroken = false;
        mStarted = true;
        if (!picture.gopHeader) {
            mPreviousTr = mLastTr;
            mPreviousWhole = !resumed;
            mLastTr = tr;
            return true;
        }
        // A new GOP. The one before ended where this one begins, with its
        // last reference (its last picture on screen): a GOP that ended
        // sooner lost its end on the way, which the leading pictures here
        // predict from. The time codes are taken as evidence only once a
        // GOP's end agreed with them.
        bool tailLost = false;
        std::int64_t start = -1;
        if (picture.gopHours >= 0)
            start = ((static_cast<std::int64_t>(picture.gopHours) * 60 + picture.gopMinutes) * 60 +
                     picture.gopSeconds) *
                        mFramesPerSecond +
                    picture.gopPictures;
        if (start >= 0 && mGopStart >= 0 && mLastTr >= 0 && !resumed) {
            // The GOP's last picture on screen is its last reference: its
            // temporal reference + 1 is the GOP's length, modulo the wrap.
            const std::int64_t span = start - mGopStart;
            const int end = TrAfter(-1, mLastTr);
            if (span > 0 && span <= kLongestGop && end == static_cast<int>(span % kTrModulo))
                mTimeCodesAgree = true;
            else if (span > 0 && span <= kTrModulo && end < span)
                tailLost = mTimeCodesAgree;
            else
                mTimeCodesAgree = false;  // a time code that jumped, or a GOP too long to tell
        }
        mGopStart = start;
        mPreviousTr = -1;  // the leading pictures' past reference is in the GOP before
        mPreviousWhole = picture.closedGop || (!resumed && !tailLost && !picture.brokenLink);
        mLastTr = tr;
        return true;
    }
    case 'P':
        if (mBroken)
            return false;
        // A reference on screen before the last one, or, in a stream
        // known to have no B-pictures (its references followed one another
        // so far), not the next picture: a reference between them is
        // missing.
        if (!TrLater(mLastTr, tr) || (mOnlyReferences && TrAfter(mLastTr, tr) != 1)) {
            mBroken = true;
            return false;
        }
        mOnlyReferences = !mSeenB && mLastTr >= 0 && TrAfter(mLastTr, tr) == 1;
        mPreviousTr = mLastTr;
        mPreviousWhole = true;
        mLastTr = tr;
        return true;
    case 'B':
        mSeenB = true;
        mOnlyReferences = false;
        if (mBroken)
            return false;
        // A B-picture lies on screen between the two references before it
        // in coding order (before the last one, for a GOP's leading
        // pictures); one that does not lost one of them.
        if (mPreviousTr >= 0 ? !(TrAfter(mPreviousTr, tr) > 0 && TrAfter(mPreviousTr, tr) < TrAfter(mPreviousTr, mLastTr))
                             : !TrLater(tr, mLastTr)) {
            mBroken = true;
            return false;
        }
        return mPreviousWhole;
    default:
        // No picture header: nothing for the decoder to build on.
        return !mBroken;
    }
}

}  // namespace bc
