// bc::OpenALDevice: the default sound device of the machine and one OpenAL
// context on it, as the viewer's audio output uses them.
//
// The device can sleep: Pause stops its mixer (ALC_SOFT_pause_device: the
// mixer thread ends, so nothing wakes while nothing is played) and Resume
// starts it again; where the device cannot pause, both do nothing.
//
// One process-wide lock serialises every OpenAL call of the program. A
// locked operation holds it for its whole run and, when its device has a
// context that is not the current one, makes that context current first.
// The lock is plain (not recursive): locked operations never call one
// another.
//
// Every log line goes to the media library's log with the error mask 64.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>

namespace bc {

// The lock of every OpenAL call of the program.
std::mutex& OpenALLock();

// Reads alGetError; when it reports an error, logs text (or
// "OPEN_AL_ERROR" without one) with the error code. True when there was no
// error.
bool CheckAlError(const char* text);

// True for the name of the system's dummy output device, "Null Driver" in
// any letter case: it plays nothing, so it never counts as a sound device.
bool IsNullDriverName(const char* name);

class OpenALDevice {
public:
    OpenALDevice();
    // Locked: makes no context current and destroys the context, then
    // closes the device.
    virtual ~OpenALDevice();
    OpenALDevice(const OpenALDevice&) = delete;
    OpenALDevice& operator=(const OpenALDevice&) = delete;

    // Opens the default sound device and makes a context on it current.
    // False, with the reason logged, when audio streaming is switched off in
    // the local settings, when there is no default device (or only the null
    // driver), or when the device or its context cannot be made. A second
    // call keeps the device and context it has.
    bool InitOpenAl();

    bool HasDevice() const { return mpDevice != nullptr; }
    bool HasContext() const { return mpContext != nullptr; }

    // Locked: the mixer stops (its thread ends) until Resume; true when it
    // was stopped or is paused already. False, said once at the level Info,
    // where the device cannot pause: it then keeps mixing.
    bool Pause();
    // Locked: the mixer runs again; true when it runs.
    bool Resume();
    bool IsPaused() const { return mPaused; }

protected:
    // Under the lock: Pause's and Resume's work.
    bool PauseLocked();
    bool ResumeLocked();

    // The held OpenAL lock with this device's context current.
    class Locked {
    public:
        explicit Locked(OpenALDevice& device);
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        std::lock_guard<std::mutex> mGuard;
    };

    // Under the lock: makes the context current when it is not.
    void GetContext();

private:
    ALCdevice* mpDevice = nullptr;
    ALCcontext* mpContext = nullptr;
    bool mPaused = false;
    // The device's pause and resume entry points (null: it cannot pause).
    void (*mpPause)(ALCdevice*) = nullptr;
    void (*mpResume)(ALCdevice*) = nullptr;
};

}  // namespace bc
