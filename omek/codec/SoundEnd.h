// The sound of a clip whose end lies on a place the disk refused (the MPEG
// module's, the FFmpeg container clip's): what lies behind its count is not
// known to be silence, so a read that reaches behind the count fails
// rather than hand out zeros there.
#pragma once

#include <cstdint>

class OmekIo;

// Says it in the log for source (the module's log prefix, with the
// operation) and in the clip's error message; false, the read's result.
bool FailReadBehindRefusedSoundEnd(OmekIo& clip, const char* source, std::int64_t count);
