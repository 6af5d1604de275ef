#include "broadcast/lib/preview/MpegPictureOrder.h"

namespace bc {

namespace {

// The frame rates of the sequence header's frame_rate_code, rounded up.
int FramesPerSecond(int code)
{
    static const int rates[] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
    return code >= 1 && code <= 8 ? rates[code] : 0;
}

// A GOP that the time codes say ends later than this many pictures after
// it began is no evidence of anything (a time code that jumped).
const std::int64_t kLongestGop = 1000;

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
            const std::int64_t span = start - mGopStart;
            if (span > 0 && span <= kLongestGop && mLastTr + 1 == span)
                mTimeCodesAgree = true;
            else if (span > 0 && span <= kLongestGop && mLastTr + 1 < span)
                tailLost = mTimeCodesAgree;
            else
                mTimeCodesAgree = false;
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
        if (tr <= mLastTr || (mOnlyReferences && tr != mLastTr + 1)) {
            mBroken = true;
            return false;
        }
        mOnlyReferences = !mSeenB && mLastTr >= 0 && tr == mLastTr + 1;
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
        // in coding order; one that does not lost one of them.
        if (tr >= mLastTr || (mPreviousTr >= 0 && tr <= mPreviousTr)) {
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
