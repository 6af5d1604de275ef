// The MPEG-1/2 video header scanner: from one compressed access unit in
// memory it tells whether the unit carries a sequence header and a GOP
// header, the GOP time code, and the picture's temporal reference and coding
// type; it rewrites the GOP time code in place and collects the picture's
// user data. Stateless: one scanner object per call, on the caller's buffer.
// The last byte of a buffer is never taken as the value byte of a start code.
#pragma once

#include "omek/codec/OmekAncTools.h"

#include <cstdint>

struct GopTimeCode {
    std::int32_t dropFrame;   // 1 bit
    std::int32_t hours;       // 5 bits
    std::int32_t minutes;     // 6 bits
    std::int32_t seconds;     // 6 bits
    std::int32_t pictures;    // 6 bits
    std::int32_t closedGop;   // 1 bit
};

// Start code values returned by the scan.
enum Mpeg2StartCode : std::uint32_t {
    Mpeg2PictureStartCode = 0x100,
    Mpeg2SliceFirst = 0x101,
    Mpeg2SliceLast = 0x1AF,
    Mpeg2UserDataStartCode = 0x1B2,
    Mpeg2SequenceHeaderCode = 0x1B3,
    Mpeg2SequenceEndCode = 0x1B7,
    Mpeg2GopStartCode = 0x1B8,
};

class Mpeg2VideoScanner {
public:
    Mpeg2VideoScanner(int size, const std::uint8_t* data);

    // The record's first 13 bytes are cleared, then every user-data block
    // after the first picture start code (up to the first slice, the sequence
    // end or the end of the buffer) goes to OmekAncTools::CollectMpegUserData.
    // False only for a null buffer.
    static bool CollectUserData(int size, const std::uint8_t* data, OmekMpegUserData* record);

    bool ReadBytes(int count, std::uint32_t* value);
    bool ReadBits(int count, int* value);
    // The next start code value (0x000001xx), or 0 at the end of the buffer.
    std::uint32_t NextStartCode();
    bool ParseGopHeader(GopTimeCode* gop);
    bool ParsePictureHeader(int* temporalReference, int* pictureType);

    int Position() const { return mPos; }

private:
    std::int32_t mBitCount = 0;
    std::uint32_t mBitCache = 0;
    std::int32_t mPos = 0;
    std::int32_t mSize;
    const std::uint8_t* mData;
};

// True when a picture header was found and read; the flags tell which
// headers came before it.
bool Mpeg2ParseFrameInfo(int size, const std::uint8_t* data, int* pictureType, int* temporalReference,
                         bool* hasSequenceHeader, bool* hasGopHeader, GopTimeCode* gop);

// Rewrites the time code of the first GOP header before the first slice in
// place; the marker bit and the closed-GOP and broken-link bits stay. Each
// value is cut to its field width so that it cannot spill into its
// neighbours.
void Mpeg2SetGopTimeCode(int size, std::uint8_t* data, int hours, int minutes, int seconds, int frames,
                         bool dropFrame);
