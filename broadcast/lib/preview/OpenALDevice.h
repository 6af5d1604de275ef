// bc::OpenALDevice: the default sound device of the machine and one OpenAL
// context on it, as the viewer's audio output uses them.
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

protected:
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
};

}  // namespace bc
