/*
 * A state machine turns a byte stream into message bodies. The caller repeats one cycle: ask
 * data() and size() for the target, write there, then call advance(), which moves on from header
 * to head to body as each fills. One fill counter serves all three buffers. After Complete,
 * takeBody() must be called before the next frame can be read; the refused and failed states have
 * no way out.
 */
#include "cms/P2P/FrameReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cms {
namespace P2P {

FrameReader::FrameReader(HeadCheck headCheck) : mHeadCheck(std::move(headCheck)) {}

char* FrameReader::data()
{
    switch (mState) {
    case State::Header: return reinterpret_cast<char*>(mHeader) + mFilled;
    case State::Head: return mHead + mFilled;
    case State::Body: return mBody.data() + mFilled;
    default: return nullptr;
    }
}

std::size_t FrameReader::size() const
{
    switch (mState) {
    case State::Header: return sizeof mHeader - mFilled;
    case State::Head: return mHeadSize - mFilled;
    case State::Body: return mBody.size() - mFilled;
    default: return 0;
    }
}

bool FrameReader::grow()
{
    // A 100,000-byte body with its 32 head bytes in hand grows to 65,568; once that is full, the
    // remaining 34,432 are less than a doubling and complete it.
    const std::size_t rest = mLength - mFilled;
    const std::size_t step = std::min(rest, std::max(kFirstStep, mFilled));
    try {
        // Resizing keeps the arrived bytes but can move the buffer, so data() must be asked again
        // after each advance().
        mBody.resize(mFilled + step);
    } catch (const std::bad_alloc&) {
        mState = State::NoMemory;
        return false;
    }
    return true;
}

FrameReader::State FrameReader::advance(std::size_t n)
{
    // In the final states size() is 0, so further calls change nothing.
    if (n > size())
        n = size();
    mFilled += n;
    switch (mState) {
    case State::Header:
        if (mFilled < sizeof mHeader)
            break;
        mLength = static_cast<std::uint32_t>(mHeader[0]) | static_cast<std::uint32_t>(mHeader[1]) << 8 |
                  static_cast<std::uint32_t>(mHeader[2]) << 16 | static_cast<std::uint32_t>(mHeader[3]) << 24;
        mFilled = 0;
        mHeadChecked = false;
        if (mLength >= kLengthLimit) {
            mState = State::Refused;
            break;
        }
        mHeadSize = std::min<std::size_t>(mLength, kHeadSize);
        // An empty frame skips Head, where size() would be 0 and no read could move it on.
        mState = mLength == 0 ? State::Complete : State::Head;
        break;
    case State::Head:
        if (mFilled < mHeadSize)
            break;
        if (mHeadCheck && mHeadSize == kHeadSize) {
            if (!mHeadCheck(mHead, mHeadSize)) {
                mState = State::NotKeyed;
                break;
            }
            mHeadChecked = true;
        }
        mBody.clear();
        if (!grow())
            break;
        // From here the head counts as the body's first bytes, so mFilled carries on from it
        // instead of restarting at 0.
        std::memcpy(mBody.data(), mHead, mHeadSize);
        mFilled = mHeadSize;
        if (mFilled == mLength) {
            mBody.resize(mFilled);
            mState = State::Complete;
        } else {
            mState = State::Body;
            if (mFilled == mBody.size())
                grow();
        }
        break;
    case State::Body:
        if (mFilled < mBody.size())
            break;
        if (mFilled == mLength)
            mState = State::Complete;
        else
            grow();
        break;
    default:
        break;
    }
    return mState;
}

std::vector<char> FrameReader::takeBody()
{
    std::vector<char> body;
    if (mState != State::Complete)
        return body;
    // Swapping hands the memory over without a copy and leaves mBody empty; length() and
    // headChecked() keep this frame's values until the next header is complete.
    body.swap(mBody);
    mState = State::Header;
    mFilled = 0;
    return body;
}

}  // namespace P2P
}  // namespace cms
