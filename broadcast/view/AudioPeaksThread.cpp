// The audio peaks thread as far as it exists: its inputs and level pools.
// The measuring passes come with the audio output.
#include "broadcast/view/AudioPeaksThread.h"

#include "broadcast/view/ViewStreamLog.h"

namespace bc {

AudioPeaksThread::AudioPeaksThread(int peakEntries) : mInputs(peakEntries) {}

AudioPeaksThread::~AudioPeaksThread() = default;

bool AudioPeaksThread::Start()
{
    VIEW_STREAM_LOG(QemCore::LogWarning, "AudioPeaksThread", "bc::AudioPeaksThread::Start",
                    "AudioPeaksThread::Start() not implemented yet: audio levels are not measured");
    return false;
}

void AudioPeaksThread::Stop() {}

bool AudioPeaksThread::AddInput(const AudioConsumer& consumer)
{
    return mInputs.AddInput(consumer);
}

AudioPeaksThread::LevelConsumer AudioPeaksThread::GetConsumer(const AudioPool* pool)
{
    return mInputs.GetConsumer(pool, true);
}

}  // namespace bc
