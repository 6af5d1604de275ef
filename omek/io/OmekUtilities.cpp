/*
 * Replaces owned text, restores borrowed variables and recognises PNG data. The guards'
 * destructors call the same restore functions that callers may use earlier; the done flag keeps a
 * later change to the variable from being overwritten.
 */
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
    // Cleared before the allocation, so a failure leaves null and not a freed pointer. The text
    // must not point into the old slot.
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
    // The size test comes first so that memcmp never reads past short input.
    return bytes && size >= sizeof signature && std::memcmp(bytes, signature, sizeof signature) == 0;
}
