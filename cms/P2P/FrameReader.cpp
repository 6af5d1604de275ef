#include "cms/P2P/FrameReader.h"

#include <new>

namespace cms {
namespace P2P {

char* FrameReader::data()
{
    if (mState == State::Header)
        return reinterpret_cast<char*>(mHeader) + mFilled;
    if (mState == State::Body)
        return mBody.data() + mFilled;
    return nullptr;
}

std::size_t FrameReader::size() const
{
    if (mState == State::Header)
        return sizeof mHeader - mFilled;
    if (mState == State::Body)
        return mBody.size() - mFilled;
    return 0;
}

FrameReader::State FrameReader::advance(std::size_t n)
{
    if (n > size())
        n = size();
    mFilled += n;
    if (mState == State::Header && mFilled == sizeof mHeader) {
        mLength = static_cast<std::uint32_t>(mHeader[0]) | static_cast<std::uint32_t>(mHeader[1]) << 8 |
                  static_cast<std::uint32_t>(mHeader[2]) << 16 | static_cast<std::uint32_t>(mHeader[3]) << 24;
        mFilled = 0;
        if (mLength >= kLengthLimit) {
            mState = State::Refused;
            return mState;
        }
        try {
            mBody.assign(mLength, 0);
        } catch (const std::bad_alloc&) {
            mState = State::NoMemory;
            return mState;
        }
        mState = mLength == 0 ? State::Complete : State::Body;
    } else if (mState == State::Body && mFilled == mBody.size()) {
        mState = State::Complete;
    }
    return mState;
}

std::vector<char> FrameReader::takeBody()
{
    std::vector<char> body;
    if (mState != State::Complete)
        return body;
    body.swap(mBody);
    mState = State::Header;
    mFilled = 0;
    return body;
}

}  // namespace P2P
}  // namespace cms
