// The checks a reading container clip (LXF, MPGX) makes before it reads
// audio: a positive count, a buffer and both outputs, an open decoder, a clip
// opened for reading with audio, a valid sample layout, and room for the
// sample frames behind the sector padding of the buffer. Each refusal is
// logged as "<where> - <condition>" under source and sets the clip's error
// text where the clip reports one. While scrubbing lets audio be skipped the
// request is answered with silence and nothing counted.
#pragma once

#include "omek/io/omek_io.h"

#include <cstdint>

struct OmekAudioRequest {
    enum Outcome { Refused, Silenced, Read };
    Outcome outcome = Refused;
    int padding = 0;             // offset of the samples in the buffer
    std::int64_t expected = 0;   // bytes of the sample frames asked for
};

// overflowText and overflowMessage are the module's own texts for a buffer
// that is too small.
OmekAudioRequest OmekCheckAudioRequest(OmekIo& clip, bool hasDecoder, const char* source, const char* where,
                                       int samples, char* pBuffer, int allocated, int* offset, int* filled,
                                       const char* overflowText, const char* overflowMessage);
