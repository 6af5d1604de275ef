// QemCore::BasicTimeCode: one timecode as the media engine reports it: the
// packed value and the user bits exactly as sent, each with its own valid
// flag. The reset state is value -1, user bits -1, both flags false.
#pragma once

#include <cstdint>

namespace QemCore {

class BasicTimeCode {
public:
    BasicTimeCode() = default;
    BasicTimeCode(const BasicTimeCode&) = default;
    BasicTimeCode& operator=(const BasicTimeCode&) = default;
    virtual ~BasicTimeCode() = default;

    void Reset()
    {
        mTimecode = -1;
        mUserBits = -1;
        mTimecodeValid = false;
        mUserBitsValid = false;
    }

    std::int32_t mTimecode = -1;
    std::int32_t mUserBits = -1;
    bool mTimecodeValid = false;
    bool mUserBitsValid = false;
};

}  // namespace QemCore
