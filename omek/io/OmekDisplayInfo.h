// OmekDisplayInfo: what a chain head's DisplayPending hands out for one
// field of one layered clip: which clip to read, where inside it both fields
// lie, which frame of its file that is, and how large a frame buffer must be.
#pragma once

#include "omek/io/OmekTimelinePosition.h"

class OmekIo;

struct OmekDisplayInfo {
    // Descriptions per field: the clip under the position and up to eight
    // clips layered on it.
    static constexpr int MaxLayers = 9;

    OmekIo* head = nullptr;     // chain head
    OmekIo* clip = nullptr;     // clip to read for this layer
    double speed = 0;           // play speed of the head
    double positionF1 = 0;      // first field inside the clip, in clip frames
    double positionF2 = 0;      // second field: half a timeline frame later
    int clipFrame = 0;          // frame number inside the clip's file
    int bufferSize = 0;         // frame-buffer size sufficient for this clip
    int layer = 0;              // index in the secondary chain, 0 primary
    int layers = 0;             // layers described
    int headId = 0;             // identifiers of head and clip for the caller
    int headTrack = 0;
    int clipId = 0;
    int clipTrack = 0;
    int reservedA = -1;         // the caller's bookkeeping
    int reservedB = -1;
    int reservedC = 0;
    int reservedD = 0;
    int reservedE = 0;
    OmekTimelinePosition position;  // the head's position at this field
};
