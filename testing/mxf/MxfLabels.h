// Checks of the labels an MXF file names itself by.
#pragma once

#include <string>

namespace qemtest {

// An OP1a (atom false) or OP-Atom pattern in every partition pack and in the
// Preface, the same essence containers in each, no empty Platform item, the
// same labels read through our MXF reader, and ffprobe and mediainfo taking
// the file for its pattern (mediainfo's format profile contains profile
// unless profile is empty). Reports through gtest's non-fatal failures.
void ExpectMxfLabels(const std::string& path, bool atom, const char* profile);

}  // namespace qemtest
