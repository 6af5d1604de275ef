// OmekErrorList: why each reader refused a file during automatic opening.
// Header probes record their readers with stage 0, opening attempts with
// stage 1. An entry keeps only static texts, so it stays valid after its
// clip is deleted. One caller at a time; no lock.
#pragma once

#include "omek/io/omek_io.h"

#include <list>

class OmekErrorList {
public:
    struct Entry {
        OmekErrorBits errorBits;  // copy of the clip's error record
        const char* message;      // the clip's error text, "" when none
        const char* typeKey;      // the clip's type key, "" when none
        int stage;                // 0 header probe, 1 opening attempt
    };

    // Appends an entry for clip (emptying the list first when a clear is
    // pending); false for a null clip or when the entry cannot be made.
    bool AddError(OmekIo* clip, int stage);
    // Empties the list and clears the pending flag; true.
    bool Clear();

    std::list<Entry> mEntries;
    bool mClearPending = false;  // the next AddError empties the list first
};
