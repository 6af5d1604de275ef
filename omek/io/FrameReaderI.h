// Omek::FrameReaderI: what a container reader offers the codec helpers that
// read coded frames on their own (the GOP handlers): the coded bytes of any
// frame in stored order, and the number of frames.
#pragma once

#include <cstdint>

namespace Omek {

class FrameReaderI {
public:
    virtual ~FrameReaderI() = default;
    // Copies frame's coded bytes into buffer; their count, 0 on failure (also
    // when the buffer is too small).
    virtual int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) = 0;
    virtual std::int64_t GetFrameCount() = 0;
};

}  // namespace Omek
