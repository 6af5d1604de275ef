// The physical limit of a row converter, measured in the same program as
// the converter: the same bytes read and written with nothing computed.
// Every row reads inBytes of its input row and writes outBytes of its output
// row through memcpy with ordinary stores (as a converter's rows do; rows are
// far below the size where the C library turns to non-temporal stores).
// Where the output row is the longer one, its remainder is written from the
// part just copied (in cache, so memory sees the input read once and the
// output written once); where the input row is the longer one, its
// remainder is read into a small scratch row that stays in cache.
//
// Callers keep the buffers warm and prefaulted: filled before the first
// timed run, and each kernel run once untimed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qembench {

class CopyLimit {
public:
    CopyLimit(std::size_t inBytes, std::size_t outBytes)
        : mIn(inBytes), mOut(outBytes), mScratch(inBytes > outBytes ? inBytes - outBytes : 1)
    {
    }

    void Run(char* out, std::size_t outPitch, const char* in, std::size_t inPitch, int rows)
    {
        for (int y = 0; y < rows; ++y, out += outPitch, in += inPitch) {
            const std::size_t first = std::min(mIn, mOut);
            std::memcpy(out, in, first);
            for (std::size_t at = first; at < mOut; at += first)
                std::memcpy(out + at, out, std::min(first, mOut - at));
            if (mIn > mOut)
                std::memcpy(mScratch.data(), in + first, mIn - first);
        }
        asm volatile("" : : "r"(mScratch.data()) : "memory");
    }

private:
    std::size_t mIn, mOut;
    std::vector<char> mScratch;
};

}  // namespace qembench
