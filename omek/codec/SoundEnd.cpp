/*
 * Builds the failed result of a sound read: one log line naming the first unreadable sample, a
 * fixed message on the clip, and false.
 */
#include "omek/codec/SoundEnd.h"

#include "omek/io/omek_io.h"
#include "platform/qemlog/OmekLog.h"

bool FailReadBehindRefusedSoundEnd(OmekIo& clip, const char* source, std::int64_t count)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s - the sound from sample %lld on lies on a place the disk refused",
                       source, static_cast<long long>(count));
    clip.SetErrorMessage("the sound's end cannot be read", 2);
    return false;
}
