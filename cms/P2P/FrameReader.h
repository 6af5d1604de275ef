// Reads TCP frames of the peer network out of a byte stream: 4 bytes of
// body length (little-endian), then the body. A length of 67,108,864 bytes
// (64 MiB) or more is refused, so that a peer cannot make us allocate what
// it likes. The reader owns the buffer the next bytes go to; the caller
// fills it (a socket read, or any split of a stream) and says how many
// bytes arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cms {
namespace P2P {

class FrameReader {
public:
    // The largest accepted body is one byte less.
    static constexpr std::uint32_t kLengthLimit = 0x4000000;

    enum class State {
        Header,   // waiting for (the rest of) the length
        Body,     // waiting for (the rest of) the body
        Complete,  // a whole frame is there: takeBody
        Refused,  // the length is at or above the limit
        NoMemory,  // the body could not be allocated
    };

    State state() const { return mState; }
    // Where the next bytes of the current step go, and how many it still
    // needs (0 unless Header or Body).
    char* data();
    std::size_t size() const;
    // n (at most size()) bytes were written to data().
    State advance(std::size_t n);
    // The announced body length, once the header is complete.
    std::uint32_t length() const { return mLength; }
    // The body of a complete frame; the reader starts over with the next
    // header.
    std::vector<char> takeBody();

private:
    State mState = State::Header;
    unsigned char mHeader[4] = {};
    std::size_t mFilled = 0;
    std::uint32_t mLength = 0;
    std::vector<char> mBody;
};

}  // namespace P2P
}  // namespace cms
