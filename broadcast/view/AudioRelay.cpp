/*
 * Keeps the list that pairs each audio pool with a level pool of its own. AddInput builds the pair
 * and connects the list's wake-up to it, and GetConsumer finds it again by the audio pool's
 * address. Both work under the list lock.
 */
#include "broadcast/view/AudioRelay.h"

#include <new>

namespace bc {

bool AudioRelayInputs::AddInput(const AudioConsumer& consumer)
{
    if (!consumer.GetPool())
        return false;
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (const auto& pipe : mInputs) {
        if (pipe->input.GetPool() == consumer.GetPool())
            return true;
    }
    try {
        auto levels = std::make_shared<LevelPool>();
        auto pipe = std::make_shared<Pipe>(levels, consumer);
        if (levels->Allocate(mPeakEntries) <= 0)
            return false;
        // Connected before the input enters the list, so a consumer obtained through GetConsumer
        // cannot register unnoticed.
        levels->AddListener(mWakeup, QemCore::DataPoolListener::ConsumersChanged);
        if (mWakeOnAudio)
            consumer.GetPool()->AddListener(mWakeup, QemCore::DataPoolListener::Published);
        mInputs.push_back(std::move(pipe));
        // Lets a sleeping thread look at the list again, now with the new input.
        mWakeup->Signal();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

AudioRelayInputs::LevelConsumer AudioRelayInputs::GetConsumer(const AudioPool* pool, bool registered)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (const auto& pipe : mInputs) {
        if (pool && pipe->input.GetPool() == pool) {
            const std::shared_ptr<LevelPool>& levels = pipe->output.GetOwner();
            // Passes the owning pointer along, so the consumer shares ownership of the level pool.
            return LevelConsumer(levels.get(), levels, registered);
        }
    }
    return LevelConsumer();
}

int AudioRelayInputs::GetInputCount() const
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return static_cast<int>(mInputs.size());
}

}  // namespace bc
