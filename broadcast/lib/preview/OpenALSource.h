// The OpenAL sources of the viewer's audio output: each streams 16-bit mono
// PCM at 48,000 Hz through a ring of four OpenAL buffers, unqueues the
// buffers it has played and is made anew when it has run dry.
//
// bc::OpenALSourceControler is a device (bc::OpenALDevice) with a fixed set
// of sources, the listener and the synchronous start of all its sources.
// bc::OpenALSourceRef names one source of a controller; the audio output
// thread works on its sources through such references.
//
// The source operations take no lock: the controller's and the reference's
// operations call them with the OpenAL lock held.
#pragma once

#include "broadcast/lib/preview/OpenALDevice.h"

#include <vector>

namespace bc {

// A value type, kept in the controller's vector; copying copies the OpenAL
// names too.
class OpenALSource {
public:
    enum : int { RING_BUFFER_SIZE = 4, SAMPLE_RATE = 48000 };

    // Makes the source (position (0, 1, -1), pitch 1, gain 1) and its four
    // buffers; false, logged, when the source cannot be made.
    bool Init();
    void InitBuffer();
    void SetPosition(double x, double y, double z);
    void SetDirection(double x, double y, double z);
    void SetPitch(double pitch);
    void SetGain(double gain);
    // Deletes the source and its buffers.
    void DestroyBuffer();
    // Stops the source and takes every buffer off it: it is new again
    // (AL_INITIAL, nothing queued, the ring from its first buffer).
    void Rewind();

    // Queues bytes of 16-bit mono samples in the next buffer of the ring;
    // false, logged, when four buffers are queued already.
    bool Fill(const void* data, int bytes);
    // Unqueues the played buffers; with stopAll also waits (ten quick polls)
    // for the rest to play, stops the source and forgets what is queued.
    void UnlinkBuffers(bool stopAll);
    // True when the source can take another buffer; a source that has run
    // dry is made anew (same buffers and parameters) and needs data.
    bool NeedsFill();

    // The queued buffer indices, oldest first.
    int FilledCount() const { return mFilledCount; }
    int FilledAt(int i) const { return mRingBufferFilled[(mFilledHead + i) % RING_BUFFER_SIZE]; }

    ALuint mSource = 0;
    ALuint mRingBuffer[RING_BUFFER_SIZE] = {};
    int mRingBufferNext = 0;
    double mPosition[3] = {0.0, 0.0, 0.0};
    double mDirection[3] = {0.0, 0.0, 0.0};
    double mPitch = 1.0;
    double mGain = 1.0;
    ALint mLastState = 0;

private:
    void PushFilled(int index);
    void PopFilled();
    void ClearFilled() { mFilledHead = mFilledCount = 0; }
    // Applies the stored position, direction, pitch and gain to the source.
    void Apply();

    // mRingBufferFilled as a fixed ring: a pass allocates nothing.
    int mRingBufferFilled[RING_BUFFER_SIZE] = {};
    int mFilledHead = 0;
    int mFilledCount = 0;
};

class OpenALSourceControler;

// One source of a controller (or none). Each operation takes the OpenAL
// lock; without a source they do nothing and NeedsFill answers false.
class OpenALSourceRef {
public:
    OpenALSourceRef() = default;
    OpenALSourceRef(OpenALSourceControler* controler, int index) : mpControler(controler), mIndex(index) {}

    bool IsValid() const;
    void SetPosition(double x, double y, double z);
    void SetDirection(double x, double y, double z);
    bool Fill(const void* data, int bytes);
    bool NeedsFill();

    // The source itself (null without one), for reading; not locked.
    const OpenALSource* Get() const;

private:
    OpenALSource* Source() const;

    OpenALSourceControler* mpControler = nullptr;
    int mIndex = -1;
};

class OpenALSourceControler : public OpenALDevice {
public:
    explicit OpenALSourceControler(int count);
    // Locked: stops the mixer, stops and empties the sources and deletes
    // them and their buffers (so that the mixer never reads a buffer being
    // deleted); then the device closes.
    ~OpenALSourceControler() override;

    // Locked: the listener at (1, 1, 1), facing (1, 1, 0) with up (1, 2, 1).
    void InitListener();
    // Locked: makes the sources; true when every one was made.
    bool InitSources();
    // A reference to source index; one without a source outside 0..count-1.
    OpenALSourceRef GetSource(int index);
    // Locked: starts every source at the same instant.
    bool Play();
    // Locked: true when every source plays.
    bool AllPlaying();
    // Locked: NeedsFill on every source; true when none needs data.
    bool AllFilled();
    // Locked: nothing is heard: the device's mixer stops (Pause) and the
    // sources are rewound, so that what they held is not played on waking.
    // True when the mixer stopped.
    bool Sleep();
    // Locked: the mixer runs again (Resume); the sources are filled and
    // started anew.
    bool Wake();

    int GetCount() const { return mCount; }

private:
    friend class OpenALSourceRef;

    const int mCount;
    std::vector<ALuint> mNames;
    std::vector<OpenALSource> mSources;
};

}  // namespace bc
