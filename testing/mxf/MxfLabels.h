// Checks of the labels an MXF file names itself by.
#pragma once

#include <string>
#include <vector>

namespace qemtest {

// An OP1a (atom false) or OP-Atom pattern in every partition pack and in
// every Preface (under its static local tag 3B09, with the header pack's
// essence containers under 3B0A, both listed in the primer with their
// registered labels, as SMPTE ST 377-1 defines the Preface), no empty
// Platform item, the same labels read through our MXF reader, and ffprobe and mediainfo taking
// the file for its pattern (mediainfo's format profile contains profile
// unless profile is empty). Reports through gtest's non-fatal failures.
void ExpectMxfLabels(const std::string& path, bool atom, const char* profile);

// The primer packs of an MXF file, read after SMPTE ST 377-1's KLV, primer
// and local set layouts: every local tag of every set of header metadata is
// listed in the primer in force, no tag twice, each with an item label
// (06 0E 2B 34 01 ...), and a static tag that ST 377-1 assigns with the label
// it assigns (the version byte aside). Sets whose key's 15th byte is in
// skippedSets are not checked. Reports through gtest's non-fatal failures.
void ExpectPrimerNamesEveryTag(const std::string& path, const std::vector<int>& skippedSets = {});

}  // namespace qemtest
