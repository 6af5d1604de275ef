#include "omek/io/OmekUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace Omek {

bool StringDupe(char*& slot, const char* text)
{
    delete[] slot;
    slot = nullptr;
    if (!text)
        return true;
    const std::size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy)
        return false;
    std::memcpy(copy, text, length + 1);
    slot = copy;
    return true;
}

}  // namespace Omek

void restoreSavedInt(OmekSavedInt& guard)
{
    if (guard.mDone)
        return;
    if (guard.mpVariable)
        *guard.mpVariable = guard.mSaved;
    guard.mDone = true;
}

void restoreSavedBool(OmekSavedBool& guard)
{
    if (guard.mDone)
        return;
    if (guard.mpVariable)
        *guard.mpVariable = guard.mSaved;
    guard.mDone = true;
}

OmekSavedInt::~OmekSavedInt()
{
    restoreSavedInt(*this);
}

OmekSavedBool::~OmekSavedBool()
{
    restoreSavedBool(*this);
}

bool IsPngSignature(const void* bytes, std::size_t size)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes && size >= sizeof signature && std::memcmp(bytes, signature, sizeof signature) == 0;
}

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
