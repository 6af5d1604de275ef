// Reads TCP frames of the peer network out of a byte stream: 4 bytes of
// body length (little-endian), then the body. A length of 67,108,864 bytes
// (64 MiB) or more is refused.
//
// The announced length costs nothing: the first kHeadSize bytes of the body
// go to a buffer of the reader's own, and when a head check is given they
// must pass it (the envelope's head, deciphered with the installation's
// key) before any memory is taken for the body. The body then grows in
// steps as its bytes arrive: kFirstStep, then as much again as it holds, up
// to the announced length. So a sender without the key makes the reader hold
// at most 4 + kHeadSize bytes, and one with it at most about twice what it
// has sent.
//
// The reader owns the buffer the next bytes go to; the caller fills it (a
// socket read, or any split of a stream) and says how many bytes arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cms {
namespace P2P {

class FrameReader {
public:
    // The largest accepted body is one byte less.
    static constexpr std::uint32_t kLengthLimit = 0x4000000;
    // The body bytes read before the head check: four cipher blocks, which
    // hold the envelope's head "<cms version="0.3"><sender>".
    static constexpr std::size_t kHeadSize = 32;
    // The first step by which a body grows after its head.
    static constexpr std::size_t kFirstStep = 64 * 1024;

    // Whether the first kHeadSize bytes of a body may begin a message.
    // Bodies shorter than kHeadSize are not checked: they hold no message,
    // which the parser tells.
    using HeadCheck = std::function<bool(const char* head, std::size_t size)>;

    enum class State {
        Header,    // waiting for (the rest of) the length
        Head,      // waiting for (the rest of) the body's first bytes
        Body,      // waiting for (the rest of) the body
        Complete,  // a whole frame is there: takeBody
        Refused,   // the length is at or above the limit
        NotKeyed,  // the body's first bytes failed the head check
        NoMemory,  // the body could not grow
    };

    explicit FrameReader(HeadCheck headCheck = HeadCheck());

    State state() const { return mState; }
    // Where the next bytes of the current step go, and how many it still
    // needs (0 unless Header, Head or Body).
    char* data();
    std::size_t size() const;
    // n (at most size()) bytes were written to data().
    State advance(std::size_t n);
    // The announced body length, once the header is complete.
    std::uint32_t length() const { return mLength; }
    // The frame's head passed the check (false while it is not read, and
    // for frames too short to be checked or read without a check).
    bool headChecked() const { return mHeadChecked; }
    // The bytes the body holds now (the memory taken for it), and how many
    // of them have arrived.
    std::size_t bodyCapacity() const { return mBody.size(); }
    std::size_t bodyReceived() const { return mFilled; }
    // The body of a complete frame; the reader starts over with the next
    // header.
    std::vector<char> takeBody();

private:
    // The body's next step; false (NoMemory) when it cannot be had.
    bool grow();

    HeadCheck mHeadCheck;
    State mState = State::Header;
    unsigned char mHeader[4] = {};
    char mHead[kHeadSize] = {};
    std::size_t mHeadSize = 0;  // the head's bytes for this frame
    std::size_t mFilled = 0;    // of the header, the head or the body
    std::uint32_t mLength = 0;
    bool mHeadChecked = false;
    std::vector<char> mBody;
};

}  // namespace P2P
}  // namespace cms
