// OmekVbi: the VBI line handler of 720 x 486 MPEG-2 material (pixel type
// 170). NTSC pictures coded with 480 lines lose the two vertical-interval
// lines that carry line-21 captions; 486-line raw frames keep them on top.
// On decoding the lines come out of each picture's user data and the decoded
// 480-line picture is widened to 486 lines with them on top; on encoding
// they are taken from each raw frame and inserted as user data into the
// picture of that frame. Each line also runs through the line-21 slicer, so
// that callers can read its two caption bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class OmekVbi {
public:
    using Callback = std::function<bool(const std::uint8_t* data, int count)>;

    enum InsertionStandard { None = 1, SMPTE_RDD14_UNCOMPRESSED_VBI = 2 };

    static constexpr int m486Yuv420Width = 720;
    static constexpr int m486Yuv420LinePitch = 1440;
    // User data of one line: start code, identifier, 5 bytes, the samples.
    static constexpr int kUserDataLineSize = m486Yuv420Width + 13;
    // Pictures whose lines were read but not yet consumed are kept up to
    // this number; older ones are dropped.
    static constexpr std::size_t kMaxPendingFrames = 64;

    struct VbiLine {
        std::uint8_t mCaption[2] = {0x80, 0x80};
        bool mFound = false;
        bool mHasClosedCaption = false;
        std::uint8_t mSamples[m486Yuv420Width] = {};

        bool SetLine(const std::uint8_t* line, int allocated);
        bool Check608();
    };
    struct VbiLines {
        VbiLine mVbiLines[2];
    };

    // A handler for 720 x 486 material of pixel type 170 with insertion
    // standard None or SMPTE_RDD14_UNCOMPRESSED_VBI; null after logging the
    // reason otherwise.
    static OmekVbi* New(int pixel, int width, int height, bool change486FieldOrder, int insertionStandard);
    virtual ~OmekVbi() = default;

    // Reads the VBI lines of one coded picture's user data under frameKey.
    bool ExtractVbiLinesFromMpegUserdata(const std::uint8_t* frame, int bytes, std::int64_t frameIndex);
    // Reads lines 1 and 2 of a raw 486-line frame for the next picture.
    bool ExtractVbiLinesFromRaw(const std::uint8_t* picture, int bytes, int linePitch);
    // Passes an encoded picture on to redirect, with the VBI lines of its
    // raw frame inserted as user data when there are any.
    bool InsertionCallback(const std::uint8_t* data, int count, const Callback& redirect);
    // Widens a 480-line picture (*filled bytes) to 486 lines with the VBI
    // lines of frameKey on top.
    bool InsertVbiIntoRaw(std::uint8_t* picture, int allocated, int linePitch, std::int64_t frameIndex, int* filled);
    bool InsertTopLineVbiIntoRaw(std::uint8_t* picture, int allocated, int linePitch, std::int64_t frameIndex);
    bool InsertVbiIntoMpeg2(std::uint8_t* out, int outAllocated, int* filled, const std::uint8_t* in, int inAllocated);
    static bool ConvertToUserData(std::uint8_t* out, int allocated, int* filled, const VbiLines& lines, int standard);

    bool HasUserdata(std::int64_t frameIndex);
    bool GetClosedCaption(std::uint8_t* out, std::int64_t frameIndex);
    std::size_t PendingFrames();

protected:
    OmekVbi(bool change486FieldOrder, int insertionStandard)
        : mChange486FieldOrder(change486FieldOrder), mInsertionStandard(insertionStandard)
    {}

private:
    void Store(std::int64_t key, const VbiLines& lines);
    std::int64_t PictureKey(const std::uint8_t* in, int size);

    std::recursive_mutex mLock;
    std::map<std::int64_t, VbiLines> mFrames;
    bool mChange486FieldOrder = false;
    int mInsertionStandard = None;
    std::int64_t mRawCounter = 0;
    std::int64_t mMpegCounter = 0;
    std::int64_t mGopBase = 0;
};
