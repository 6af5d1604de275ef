// Which pictures of an MPEG-1/2 elementary video stream can be decoded
// whole, packet by packet (one picture a packet, in coding order), when
// packets may be missing: a picture predicted from a reference that was
// lost, or from one that was itself broken, would be decoded into a picture
// the source never had. So after a lost reference the decoder is given
// nothing until the next I-picture; the B-pictures that follow that
// I-picture in coding order but come before it on screen (an open GOP's
// leading pictures) are left out too, since they predict from the lost
// side; a B-picture lost is no loss to any other picture.
//
// A loss is seen from what the caller says (a packet dropped whose picture
// type was not B) and from the stream itself: the temporal references (a
// B-picture must lie on screen between the two references before it, a
// P-picture of a stream without B-pictures follows the reference before it),
// and the GOP headers' time codes (a GOP must end where the next one begins:
// otherwise its last reference was lost, and the next GOP's leading
// pictures with it). Temporal references count modulo 1024 (10 bits): a GOP
// longer than that wraps them, and every comparison takes the wrap into
// account.
//
// The order takes one picture at a time: a packet's video part that holds
// more than one picture is cut into them first (SplitMpegPictures).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace bc {

// What the picture header (and the sequence and GOP headers before it) of
// one packet's video part say.
struct MpegPictureInfo {
    char type = '?';              // 'I', 'P', 'B', 'D'; '?' without a picture header
    int temporalReference = 0;    // the picture's place on screen within its GOP
    bool sequenceHeader = false;  // a sequence header precedes the picture
    int framesPerSecond = 0;      // of the sequence header (rounded up); 0 without one
    int milliFramesPerSecond = 0;  // the same, exactly (29970 for 30000/1001)
    bool gopHeader = false;
    bool closedGop = false;       // the GOP's leading pictures predict only from its I-picture
    bool brokenLink = false;      // the GOP's leading pictures cannot be decoded
    // The GOP header's time code as hours, minutes, seconds and pictures.
    int gopHours = 0, gopMinutes = 0, gopSeconds = 0, gopPictures = 0;
};

// Reads the headers of one picture's video part; false when it holds no
// picture header.
bool ReadMpegPicture(const char* video, std::int64_t size, MpegPictureInfo& info);

// Cuts a video part into its pictures: (offset, length) of each, in order,
// into parts (cleared first; its memory is kept, so that a caller that
// keeps the vector allocates nothing per packet). A picture's part begins
// at the first of its headers (sequence, GOP or picture header) after the
// slices of the picture before; what precedes the first picture goes with
// it. A part without a picture header (no picture at all) is the whole.
void SplitMpegPictures(const char* video, std::int64_t size, std::vector<std::pair<std::int64_t, std::int64_t>>& parts);

// Whether the video part holds at least one picture and every picture in it
// is a B-picture (no other picture builds on it).
bool OnlyBPictures(const char* video, std::int64_t size);

class MpegPictureOrder {
public:
    // A stream starts (or a decoder starts again): nothing is decoded before
    // an I-picture.
    void Reset();
    // A packet before the next one was lost, and it may have been a
    // reference.
    void NoteLoss() { mLossPending = true; }
    // Whether the next picture in coding order can be decoded whole; it is
    // taken as given to the decoder when true, left out when false.
    bool Accept(const MpegPictureInfo& picture);
    // The references are broken: pictures are left out until an I-picture.
    bool IsWaitingForKeyFrame() const { return mBroken; }
    // An I-picture came since the reset: what is left out from here on
    // follows a loss.
    bool HasStarted() const { return mStarted; }

private:
    bool mBroken = true;
    bool mStarted = false;
    bool mLossPending = false;
    bool mSeenB = false;
    // No B-picture so far, and the last two references followed each other.
    bool mOnlyReferences = false;
    // The last two references given to the decoder (temporal references;
    // -1: before the current GOP) and whether each was decoded whole.
    int mLastTr = -1;
    int mPreviousTr = -1;
    bool mPreviousWhole = false;
    // The current GOP: the display number of its first picture (-1: no time
    // code) and the frame rate its time code counts in.
    std::int64_t mGopStart = -1;
    int mFramesPerSecond = 25;
    // A GOP's end agreed with the next GOP's time code.
    bool mTimeCodesAgree = false;
};

}  // namespace bc
