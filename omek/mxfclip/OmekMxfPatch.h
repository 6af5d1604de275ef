// Patches the header partition of a finished MXF file in place: the final
// track duration and the identification texts of the footer metadata go
// into the header metadata, which is rewritten over the bytes it had.
#pragma once

#include "platform/mxflib/MXFFile.h"

#include <cstdint>

// True when the header was rewritten. A header that would no longer fit is
// not written; a write that fails midway is undone with the bytes read
// before it, so the file stays as it was.
bool PatchMxfFile(const char* fileName);
// The same on an open file (read and write, positioned at 0).
bool PatchMxfFileHelper(const std::shared_ptr<mxflib::MXFFile>& file);
