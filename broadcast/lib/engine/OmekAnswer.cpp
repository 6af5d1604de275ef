#include "broadcast/lib/engine/OmekAnswer.h"

#include <cstring>
#include <limits>

namespace bc {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool ParseAnswerValue(const char* answer, std::size_t size, const char* key, std::int32_t& value)
{
    if (!answer || !key)
        return false;
    const std::size_t end = ::strnlen(answer, size);
    const std::size_t keyLength = std::strlen(key);
    if (keyLength > end || std::memcmp(answer, key, keyLength) != 0)
        return false;
    std::size_t i = keyLength;
    while (i < end && IsSpace(answer[i]))
        ++i;
    bool negative = false;
    if (i < end && (answer[i] == '-' || answer[i] == '+')) {
        negative = answer[i] == '-';
        ++i;
    }
    if (i >= end || answer[i] < '0' || answer[i] > '9')
        return false;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t number = 0;
    for (; i < end && answer[i] >= '0' && answer[i] <= '9'; ++i) {
        number = number * 10 + (answer[i] - '0');
        if (number > limit)
            return false;
    }
    value = static_cast<std::int32_t>(negative ? -number : number);
    return true;
}

}  // namespace bc
