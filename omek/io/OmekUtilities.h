// Small utilities shared by the format modules: owned text copies,
// restore-on-exit guards, the PNG signature test and the timecode text
// converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "omek/pixel/OmekTimecodeText.h"  // TimecodeTextToBcd

namespace Omek {

// Frees the slot's old text (delete[]) and stores a new[] copy of text, or
// null for a null text. False when the copy cannot be allocated (the slot is
// then null).
bool StringDupe(char*& slot, const char* text);

}  // namespace Omek

// Guards that lend a variable for one call: they keep its value and write it
// back once, by restoreSavedInt / restoreSavedBool or at the latest when the
// guard goes out of scope.
struct OmekSavedInt {
    explicit OmekSavedInt(int* variable) : mpVariable(variable), mSaved(variable ? *variable : 0) {}
    ~OmekSavedInt();
    OmekSavedInt(const OmekSavedInt&) = delete;
    OmekSavedInt& operator=(const OmekSavedInt&) = delete;

    int* mpVariable;
    int mSaved;
    bool mDone = false;
};
struct OmekSavedBool {
    explicit OmekSavedBool(bool* variable) : mpVariable(variable), mSaved(variable && *variable) {}
    ~OmekSavedBool();
    OmekSavedBool(const OmekSavedBool&) = delete;
    OmekSavedBool& operator=(const OmekSavedBool&) = delete;

    bool* mpVariable;
    bool mSaved;
    bool mDone = false;
};
void restoreSavedInt(OmekSavedInt& guard);
void restoreSavedBool(OmekSavedBool& guard);

// The bytes begin with the 8-byte PNG signature.
bool IsPngSignature(const void* bytes, std::size_t size);
