#include "omek/pixel/OmekTimecodeText.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::uint32_t BcdByte(unsigned value)
{
    return ((value / 10) << 4) | (value % 10);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::uint32_t TimecodeTextToBcd(const char* text)
{
    if (!text)
        return 0;
    const std::string part(text, std::min<std::size_t>(std::strcspn(text, ","), 15));

    if (part.find_first_of(":.;+") != std::string::npos) {
        // Groups from the end: frames, seconds, minutes, hours.
        std::uint32_t word = 0;
        long pos = static_cast<long>(part.size()) - 1;
        for (int group = 0; group < 4 && pos >= 0; ++group) {
            unsigned value = 0;
            if (IsDigit(part[pos])) {
                value = part[pos] - '0';
                --pos;
                if (pos >= 0 && IsDigit(part[pos])) {
                    value += 10 * (part[pos] - '0');
                    --pos;
                }
                --pos;  // the separator in front of the group
            } else {
                --pos;  // a character that is not a digit is a group of 0
            }
            word |= BcdByte(value) << (8 * group);
        }
        return word;
    }

    // A plain number: its last eight decimal digits.
    unsigned long long value = 0;
    const char* p = part.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    for (; IsDigit(*p); ++p)
        value = (value * 10 + static_cast<unsigned>(*p - '0')) % 100000000ULL;
    std::uint32_t word = 0;
    for (int digit = 0; digit < 8; ++digit, value /= 10)
        word |= static_cast<std::uint32_t>(value % 10) << (4 * digit);
    return word;
}
