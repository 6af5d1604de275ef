#include "omek/container/OmekAudioRequest.h"

#include "platform/qemlog/OmekLog.h"

#include <cstring>

namespace {

void Refuse(OmekIo& clip, const char* source, const char* where, const char* condition, const char* message)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s - %s", source, where, condition);
    if (message)
        clip.SetErrorMessage(message, 2);
}

}  // namespace

OmekAudioRequest OmekCheckAudioRequest(OmekIo& clip, bool hasDecoder, const char* source, const char* where,
                                       int samples, char* pBuffer, int allocated, int* offset, int* filled,
                                       const char* overflowText, const char* overflowMessage)
{
    OmekAudioRequest request;
    if (filled)
        *filled = 0;
    if (offset)
        *offset = 0;
    if (samples <= 0) {
        Refuse(clip, source, where, "The number of samples to be loaded <= 0!", nullptr);
        return request;
    }
    if (!pBuffer || allocated <= 0 || !offset || !filled) {
        Refuse(clip, source, where, "Invalid parameters", "Invalid parameters");
        return request;
    }
    if (!hasDecoder) {
        Refuse(clip, source, where, "!mpAudioDec", "internal program error");
        return request;
    }
    if (clip.mIsRecordable) {
        Refuse(clip, source, where, "mIsRecordable", "Clip object not opened for reading");
        return request;
    }
    if (!clip.mHasAudio) {
        Refuse(clip, source, where, "!mHasAudio", "Clip object not opened for audio");
        return request;
    }
    if (clip.mAudio.mChannels <= 0 || clip.mAudio.mBits <= 0) {
        Refuse(clip, source, where, "mAudio.mChannels <= 0 || mAudio.mBits <= 0", nullptr);
        return request;
    }
    request.padding =
        static_cast<int>(OmekIo::SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    request.expected = static_cast<std::int64_t>(clip.mAudio.mChannels) * 4 * samples;
    if (request.padding + request.expected > allocated) {
        Refuse(clip, source, where, overflowText, overflowMessage);
        return request;
    }
    *offset = request.padding;
    if (clip.mPlayHints.valid && clip.mPlayHints.muteAudio) {
        Refuse(clip, source, where, "mScrubbing.mAudioMayBeSkipped", nullptr);
        std::memset(pBuffer, 0, static_cast<std::size_t>(request.padding + request.expected));
        request.outcome = OmekAudioRequest::Silenced;
        return request;
    }
    request.outcome = OmekAudioRequest::Read;
    return request;
}
