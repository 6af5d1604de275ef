// The audio level record that the viewer's audio threads publish for the
// display, and the pool it travels in.
//
// QemCore::AudioPeaks (qemcore/AudioPeaks.h): the record itself.
//
// QemCore::AudioPeaksPool: a pool of the frame buffer pool protocol whose
// payloads are such records. Every entry starts as a new record and stays
// allocated; producers publish data only (the properties are never read).
#pragma once

#include "broadcast/lib/preview/DataPool.h"
#include "broadcast/lib/preview/RawBufferPool.h"
#include "qemcore/AudioPeaks.h"

namespace QemCore {

// The payload constructor of pools whose payloads need no building: the
// payload keeps the value it was made with, and construction always succeeds.
template <class Payload>
struct nil_constructor {
    bool Construct(Payload&) { return true; }
    void Destroy(Payload&) {}
};

using AudioPeaksPool = DataPool<DataPoolAudioProperties, AudioPeaks, nil_constructor<AudioPeaks>>;

}  // namespace QemCore

