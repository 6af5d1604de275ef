// OmekTimelinePosition: the playback position of a timeline of clips, in
// timeline frames, with the timeline's frame rate, a pending-mode number
// and a valid flag.
#pragma once

struct OmekTimelinePosition {
    double fps = 0;       // frame rate of the timeline
    double position = 0;  // position in timeline frames
    int mode = 0;         // pending-mode number of the playback code
    bool valid = false;   // position holds a value
};
