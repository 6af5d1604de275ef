// OmekVbi: the VBI line handler of 720 x 486 MPEG-2 material (pixel type 170):
// it carries the two VBI lines above the 480 coded lines through the MPEG-2
// user data. Its line rules belong to the ancillary-data tools, which are not
// part of the program yet: New logs why and gives no handler, so encoders and
// GOP handlers work without VBI lines.
#pragma once

#include <cstdint>
#include <functional>

class OmekVbi {
public:
    using Callback = std::function<bool(const std::uint8_t* data, int count)>;

    // A handler for 720 x 486 material of pixel type 170 with insertion
    // standard 1 (none) or 2 (uncompressed VBI after SMPTE RDD 14); null after
    // logging the reason otherwise, and for now in every case.
    static OmekVbi* New(int pixel, int width, int height, bool change486FieldOrder, int insertionStandard);
    virtual ~OmekVbi() = default;

    bool ExtractVbiLinesFromMpegUserdata(const std::uint8_t* frame, int bytes, std::int64_t frameIndex);
    bool ExtractVbiLinesFromRaw(const std::uint8_t* picture, int bytes, int linePitch);
    bool InsertionCallback(const std::uint8_t* data, int count, const Callback& redirect);
    bool InsertVbiIntoRaw(std::uint8_t* picture, int allocated, int linePitch, std::int64_t frameIndex, int* filled);

protected:
    OmekVbi() = default;
};
