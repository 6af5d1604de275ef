#include "broadcast/lib/preview/OpenALDevice.h"

#include "broadcast/lib/values/LocalSettings.h"
#include "platform/qemlog/OmekLog.h"

#include <cctype>
#include <cstring>

namespace bc {

namespace {

// The source name of the device in the media library's form of a failure.
const char kDeviceSource[] = "vrel/broadcast/lib/openal_device";

}  // namespace

std::mutex& OpenALLock()
{
    static std::mutex lock;
    return lock;
}

bool CheckAlError(const char* text)
{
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
    device.GetContext();
}

OpenALDevice::OpenALDevice() = default;

OpenALDevice::~OpenALDevice()
{
    std::lock_guard<std::mutex> guard(OpenALLock());
    if (mpContext) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(mpContext);
        mpContext = nullptr;
    }
    if (mpDevice) {
        const ALCboolean closed = alcCloseDevice(mpDevice);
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
    if (!mpDevice) {
        const ALCchar* devices = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
        const ALCchar* defaultName = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
        if (!defaultName || !*defaultName || IsNullDriverName(defaultName)) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s: %s - %s", kDeviceSource, "bc::OpenALDevice::InitOpenAl",
                               "OpenALDevice::InitOpenAl() - It is no default sound device available");
            for (const ALCchar* name = devices; name && *name; name += std::strlen(name) + 1)
                GlobalOmekLog.Logf(OmekLogInfo, 0, "OpenALDevice::InitOpenAl() - found sound device: %s", name);
            return false;
        }
        GlobalOmekLog.Logf(OmekLogInfo, 0, "OpenALDevice::InitOpenAl() - device name: %s", defaultName);
        alcGetError(nullptr);
        mpDevice = alcOpenDevice(defaultName);
        if (!mpDevice) {
            GlobalOmekLog.Log(OmekLogError, alcGetError(nullptr), "OpenALDevice::InitOpenAl() - alcOpenDevice failed");
            return false;
        }
    }
    if (mpContext) {
        GlobalOmekLog.Log(OmekLogError, 0, "penALDevice::InitOpenAl() already has a context");
        return true;
    }
    const ALCint attributes[] = {ALC_SYNC, 0, 0};
    mpContext = alcCreateContext(mpDevice, attributes);
    if (!mpContext) {
        GlobalOmekLog.Log(OmekLogError, alcGetError(mpDevice), "OpenALDevice::InitOpenAl() - alcCreateContext failed");
        return false;
    }
    alcMakeContextCurrent(mpContext);
    return CheckAlError("OpenALDevice::InitOpenAl() - alcMakeContextCurrent failed");
}

}  // namespace bc
