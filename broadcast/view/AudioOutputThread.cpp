// The audio output thread as far as it exists: its inputs and level pools.
// Mixing and the OpenAL output come with the audio output.
#include "broadcast/view/AudioOutputThread.h"

#include "broadcast/view/ViewStreamLog.h"

namespace bc {

AudioOutputThread::AudioOutputThread(int peakEntries) : mInputs(peakEntries) {}

AudioOutputThread::~AudioOutputThread() = default;

bool AudioOutputThread::Start()
{
    VIEW_STREAM_LOG(QemCore::LogWarning, "AudioOutputThread", "bc::AudioOutputThread::Start",
                    "AudioOutputThread::Start() not implemented yet: no audio output");
    return false;
}

void AudioOutputThread::Stop() {}

bool AudioOutputThread::AddInput(const AudioConsumer& consumer)
{
    return mInputs.AddInput(consumer);
}

AudioOutputThread::LevelConsumer AudioOutputThread::GetConsumer(const AudioPool* pool)
{
    return mInputs.GetConsumer(pool, false);
}

}  // namespace bc
