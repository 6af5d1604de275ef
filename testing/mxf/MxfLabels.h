// Checks of the labels an MXF file names itself by.
#pragma once

#include <string>

namespace qemtest {

// An OP1a (atom false) or OP-Atom pattern in every partition pack and in
// every Preface (under its static local tag 3B09, with the header pack's
// essence containers under 3B0A, both listed in the primer with their
// registered labels, as SMPTE ST 377-1 defines the Preface), no empty
// Platform item, the same labels read through our MXF reader, and ffprobe and mediainfo taking
// the file for its pattern (mediainfo's format profile contains profile
// unless profile is empty). Reports through gtest's non-fatal failures.
void ExpectMxfLabels(const std::string& path, bool atom, const char* profile);

}  // namespace qemtest
