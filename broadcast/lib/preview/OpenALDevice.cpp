/*
 * Opens the default sound device, keeps one OpenAL context on it, and stops or restarts its mixer.
 * InitOpenAl must succeed before there is a context to play through; until then the locked
 * operations find null handles and do no device work. The public operations build a Locked, which
 * takes the process-wide mutex and makes this object's context current, and then run the matching
 * Locked-suffixed method. Since that mutex is not recursive, code already holding it must call
 * PauseLocked or ResumeLocked, not Pause or Resume.
 */
#include "broadcast/lib/preview/OpenALDevice.h"

#include "broadcast/lib/values/LocalSettings.h"
#include "platform/qemlog/OmekLog.h"

#include <cctype>
#include <cstring>

namespace bc {

namespace {

// The source name of the device in the media library's form of a failure.
const char kDeviceSource[] = "vrel/broadcast/lib/openal_device";

// What the viewer does without a sound device, said once a process.
void SayWithoutSound()
{
    static std::once_flag said;
    std::call_once(said, [] {
        GlobalOmekLog.Log(OmekLogInfo, 0,
                          "OpenALDevice::InitOpenAl() - no sound device: the channels are shown without sound");
    });
}

}  // namespace

std::mutex& OpenALLock()
{
    // Built at the first call, which C++ makes thread-safe, so the lock is ready even for a caller
    // that runs during static initialisation.
    static std::mutex lock;
    return lock;
}

bool CheckAlError(const char* text)
{
    // Reading the error also clears it, so a failure logged here may stem from any call since the
    // last read, not just the latest.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return true;
    GlobalOmekLog.Log(OmekLogError, error, text ? text : "OPEN_AL_ERROR");
    return false;
}

bool IsNullDriverName(const char* name)
{
    static const char kNull[] = "NULL DRIVER";
    if (!name)
        return false;
    // "Null Driver" matches to the end of both strings. "Null" stops at i = 4, where kNull still
    // holds a space, so the final test rejects it, as it does a longer name.
    size_t i = 0;
    for (; name[i] && kNull[i]; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != kNull[i])
            return false;
    }
    return name[i] == '\0' && kNull[i] == '\0';
}

// ---------------------------------------------------------------------------

OpenALDevice::Locked::Locked(OpenALDevice& device) : mGuard(OpenALLock())
{
    // mGuard is initialised before this body runs, so the context switch already happens under the
    // lock.
    device.GetContext();
}

OpenALDevice::OpenALDevice() = default;

OpenALDevice::~OpenALDevice()
{
    std::lock_guard<std::mutex> guard(OpenALLock());
    // The mixer stops before anything it reads goes (a derived device has
    // stopped it already, before its sources went).
    if (mpPause && mpResume)
        PauseLocked();
    if (mpContext) {
        // A current context must be released before it is destroyed. This also releases another
        // device's context, which that device makes current again at its next Locked.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(mpContext);
        mpContext = nullptr;
    }
    // The context goes first because alcCloseDevice refuses a device that still has one.
    if (mpDevice) {
        const ALCboolean closed = alcCloseDevice(mpDevice);
        // The handle is no longer valid after a successful close, so the error is read without a
        // device.
        const ALCenum error = alcGetError(nullptr);
        if (!closed || error != ALC_NO_ERROR)
            GlobalOmekLog.Log(OmekLogError, error, "OpenALDevice::~OpenALDevice() - alcCloseDevice() failed");
        mpDevice = nullptr;
    }
}

void OpenALDevice::GetContext()
{
    if (mpContext && alcGetCurrentContext() != mpContext && !alcMakeContextCurrent(mpContext))
        GlobalOmekLog.Log(OmekLogError, 0, "OpenALDevice::GetContext() - alcMakeContextCurrent failed");
}

bool OpenALDevice::InitOpenAl()
{
    if (!LocalSettings::Instance().GetClientConfig().mAudioStreaming) {
        GlobalOmekLog.Log(OmekLogInfo, 62, "OpenALDevice::InitOpenAl() - audio streaming disabled");
        return false;
    }
    Locked locked(*this);
    // A device left open by a call whose context creation failed is used again here.
    if (!mpDevice) {
        const ALCchar* devices = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
        const ALCchar* defaultName = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
        if (!defaultName || !*defaultName || IsNullDriverName(defaultName)) {
            // A machine without sound: the viewer shows its channels all the
            // same.
            GlobalOmekLog.Logf(OmekLogInfo, __LINE__, "%s: %s - %s", kDeviceSource, "bc::OpenALDevice::InitOpenAl",
                               "OpenALDevice::InitOpenAl() - It is no default sound device available");
            // The list holds names that each end in a zero byte, with an empty name closing it:
            // for "A\0B\0\0" the steps of strlen + 1 visit A and B, then stop.
            for (const ALCchar* name = devices; name && *name; name += std::strlen(name) + 1)
                GlobalOmekLog.Logf(OmekLogInfo, 0, "OpenALDevice::InitOpenAl() - found sound device: %s", name);
            SayWithoutSound();
            return false;
        }
        GlobalOmekLog.Logf(OmekLogInfo, 0, "OpenALDevice::InitOpenAl() - device name: %s", defaultName);
        alcGetError(nullptr);
        mpDevice = alcOpenDevice(defaultName);
        if (!mpDevice) {
            // No sound card behind the default device (or none free): as
            // without a device.
            GlobalOmekLog.Log(OmekLogInfo, alcGetError(nullptr), "OpenALDevice::InitOpenAl() - alcOpenDevice failed");
            SayWithoutSound();
            return false;
        }
    }
    if (mpContext) {
        GlobalOmekLog.Log(OmekLogError, 0, "penALDevice::InitOpenAl() already has a context");
        return true;
    }
    // Key and value pairs ended by a zero: ALC_SYNC is 0 (off), and the last 0 is the terminator.
    const ALCint attributes[] = {ALC_SYNC, 0, 0};
    mpContext = alcCreateContext(mpDevice, attributes);
    if (!mpContext) {
        GlobalOmekLog.Log(OmekLogError, alcGetError(mpDevice), "OpenALDevice::InitOpenAl() - alcCreateContext failed");
        return false;
    }
    alcMakeContextCurrent(mpContext);
    if (alcIsExtensionPresent(mpDevice, "ALC_SOFT_pause_device")) {
        mpPause = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(mpDevice, "alcDevicePauseSOFT"));
        mpResume = reinterpret_cast<void (*)(ALCdevice*)>(alcGetProcAddress(mpDevice, "alcDeviceResumeSOFT"));
    }
    return CheckAlError("OpenALDevice::InitOpenAl() - alcMakeContextCurrent failed");
}

bool OpenALDevice::Pause()
{
    Locked locked(*this);
    return PauseLocked();
}

bool OpenALDevice::Resume()
{
    Locked locked(*this);
    return ResumeLocked();
}

bool OpenALDevice::PauseLocked()
{
    // Without a device mPaused is still false, so this one return gives false for no device and
    // true for one already asleep.
    if (!mpDevice || mPaused)
        return mPaused;
    if (!mpPause || !mpResume) {
        static std::once_flag said;
        std::call_once(said, [] {
            GlobalOmekLog.Log(OmekLogInfo, 0,
                              "OpenALDevice::Pause() - the sound device cannot pause: it mixes on while nothing is "
                              "heard");
        });
        return false;
    }
    // Drops any older error, so that the one read after the call belongs to the pause.
    alcGetError(mpDevice);
    mpPause(mpDevice);
    const ALCenum error = alcGetError(mpDevice);
    if (error != ALC_NO_ERROR) {
        GlobalOmekLog.Log(OmekLogError, error, "OpenALDevice::Pause() - alcDevicePauseSOFT failed");
        return false;
    }
    mPaused = true;
    GlobalOmekLog.Log(OmekLogDebug, 0, "OpenALDevice::Pause() - the sound device sleeps");
    return true;
}

bool OpenALDevice::ResumeLocked()
{
    if (!mpDevice)
        return false;
    // Past this test mpResume cannot be null: mPaused is set only after PauseLocked found both
    // entry points.
    if (!mPaused)
        return true;
    alcGetError(mpDevice);
    mpResume(mpDevice);
    const ALCenum error = alcGetError(mpDevice);
    if (error != ALC_NO_ERROR) {
        GlobalOmekLog.Log(OmekLogError, error, "OpenALDevice::Resume() - alcDeviceResumeSOFT failed");
        return false;
    }
    // Cleared only on success, so after a failed resume the next call tries again.
    mPaused = false;
    GlobalOmekLog.Log(OmekLogDebug, 0, "OpenALDevice::Resume() - the sound device wakes");
    return true;
}

}  // namespace bc
