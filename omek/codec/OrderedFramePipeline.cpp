/*
 * Copies numbered frames into pooled buffers, queues them by frame number and passes the coded
 * results on in order. A frame goes from Put through one worker's queue to GetWork, which pairs it
 * with an output buffer, and then to Deliver, which returns that buffer to the pool after the
 * callback. Three counters starting at the same number steer this: one numbers the input, one
 * orders the output buffers, one marks the next delivery. EndWork reads the input counter without
 * its lock, so it belongs on the thread that calls Put, after the last frame.
 */
#include "omek/codec/OrderedFramePipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One allocation of count x size + 32 bytes holding count buffers of size
// bytes without gaps, the first at the first 16-byte boundary.
std::uint8_t* AllocatePool(int count, int size, std::deque<std::uint8_t*>& freeList)
{
    const auto stride = static_cast<std::size_t>(size);
    auto* pool = static_cast<std::uint8_t*>(std::malloc(stride * static_cast<std::size_t>(count) + 32));
    if (!pool)
        return nullptr;
    // The skip is 0 to 15 bytes, which the 32 spare bytes cover: an address with remainder 8 moves
    // on by 8, one with remainder 0 by (16 - 0) % 16 = 0. Later buffers share the alignment only
    // if size is a multiple of 16.
    std::uint8_t* first = pool + ((16 - reinterpret_cast<std::uintptr_t>(pool) % 16) % 16);
    for (int i = 0; i < count; ++i)
        freeList.push_back(first + stride * static_cast<std::size_t>(i));
    // The unshifted address goes back to the caller, because free accepts only what malloc
    // returned.
    return pool;
}

}  // namespace

OrderedFramePipeline::~OrderedFramePipeline()
{
    std::free(mInputPool);
    std::free(mOutputPool);
}

bool OrderedFramePipeline::Allocate(int workers, int inputSize, int outputSize, std::uint64_t first,
                                    bool& inputFailed)
{
    mNextInput = mOutputTurn = mNextDeliver = first;
    mInputSize = inputSize;
    mOutputSize = outputSize;
    mWork.assign(static_cast<std::size_t>(std::max(1, workers)), std::deque<Work>());
    inputFailed = false;
    mInputPool = AllocatePool(2 * workers, inputSize, mFreeInputs);
    if (!mInputPool) {
        inputFailed = true;
        return false;
    }
    mOutputPool = AllocatePool(3 * workers, outputSize, mFreeOutputs);
    return mOutputPool != nullptr;
}

bool OrderedFramePipeline::Failed()
{
    std::lock_guard<std::mutex> lock(mDeliveryLock);
    return mFailed;
}

bool OrderedFramePipeline::Put(const std::uint8_t* data, int bytes)
{
    if (Failed())
        return false;
    std::uint8_t* buffer = nullptr;
    std::uint64_t number = 0;
    {
        std::unique_lock<std::mutex> lock(mInputLock);
        mInputCondition.wait(lock, [this] { return !mFreeInputs.empty(); });
        buffer = mFreeInputs.front();
        mFreeInputs.pop_front();
        number = mNextInput++;
    }
    std::memcpy(buffer, data, static_cast<std::size_t>(std::min(bytes, mInputSize)));
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        mWork[static_cast<std::size_t>(number % mWork.size())].push_back(Work{number, buffer});
    }
    // The workers share one condition, so waking just one could pick a worker whose own queue is
    // still empty.
    mWorkCondition.notify_all();
    return true;
}

void OrderedFramePipeline::EndWork()
{
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        for (std::deque<Work>& queue : mWork)
            queue.push_back(Work{mNextInput, nullptr});
    }
    mWorkCondition.notify_all();
}

bool OrderedFramePipeline::GetWork(int worker, std::uint64_t& number, std::uint8_t*& input, std::uint8_t*& output)
{
    {
        std::deque<Work>& queue = mWork[static_cast<std::size_t>(worker)];
        std::unique_lock<std::mutex> lock(mWorkLock);
        mWorkCondition.wait(lock, [&queue] { return !queue.empty(); });
        const Work work = queue.front();
        if (!work.input)
            return false;  // the end marker stays
        queue.pop_front();
        number = work.number;
        input = work.input;
    }
    std::unique_lock<std::mutex> lock(mOutputLock);
    // The worker with frame 6 waits until frame 5 has its buffer, even if some are free. Otherwise
    // later frames could use up the pool and sit in the map behind a frame that cannot get one.
    mOutputCondition.wait(lock, [this, &number] { return mOutputTurn == number && !mFreeOutputs.empty(); });
    output = mFreeOutputs.front();
    mFreeOutputs.pop_front();
    ++mOutputTurn;
    lock.unlock();
    mOutputCondition.notify_all();
    return true;
}

void OrderedFramePipeline::ReturnInput(std::uint8_t* input)
{
    {
        std::lock_guard<std::mutex> lock(mInputLock);
        mFreeInputs.push_back(input);
    }
    mInputCondition.notify_one();
}

void OrderedFramePipeline::ReturnOutputBuffer(std::uint8_t* output)
{
    {
        std::lock_guard<std::mutex> lock(mOutputLock);
        mFreeOutputs.push_back(output);
    }
    mOutputCondition.notify_all();
}

void OrderedFramePipeline::Deliver(std::uint64_t number, std::uint8_t* output, bool failed)
{
    std::vector<std::uint8_t*> ready;  // null entries: frames that failed
    bool dropping = false;
    std::uint64_t next = 0;
    {
        std::lock_guard<std::mutex> lock(mDeliveryLock);
        if (output || failed) {
            mCompleted[number] = output;
            if (failed)
                mFailed = true;
            auto due = mCompleted.find(mNextDeliver);
            if (due == mCompleted.end())
                return;
            // Removing the due entry while mNextDeliver stays unchanged claims the delivery. With
            // 5 due and taken out here, a worker that completes 7 looks for 5, finds nothing and
            // leaves; the loop below then picks up 6 and 7 if they are there.
            ready.push_back(due->second);
            mCompleted.erase(due);
            next = mNextDeliver + 1;
        } else {
            next = mNextDeliver;
        }
    }
    bool passedFailure = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mDeliveryLock);
            for (auto it = mCompleted.find(next); it != mCompleted.end(); it = mCompleted.find(next)) {
                ready.push_back(it->second);
                mCompleted.erase(it);
                ++next;
            }
            // The failure is published only after the round that met it, and a later deliverer on
            // another thread starts out dropping because of it. mFailed is set earlier, when the
            // failed frame is entered, so Put can refuse while older frames still go out.
            if (passedFailure)
                mPassedFailure = true;
            dropping = mPassedFailure;
            if (ready.empty()) {
                // The empty search and the new number share one lock, so a frame entered
                // afterwards finds itself due and is delivered by its own worker.
                mNextDeliver = next;
                return;
            }
        }
        // Frames before a failed one are delivered; from the failed one on
        // nothing is, and the buffers go back so that no worker waits for one.
        for (std::uint8_t* buffer : ready) {
            if (!buffer) {
                dropping = passedFailure = true;
                continue;
            }
            if (!dropping && mDeliver)
                mDeliver(buffer);
            ReturnOutputBuffer(buffer);
        }
        ready.clear();
    }
}

bool OrderedFramePipeline::Finish()
{
    std::lock_guard<std::mutex> lock(mDeliveryLock);
    // What the workers could not deliver (nothing is left unless a frame is
    // missing) stays undelivered; the pools free the buffers.
    mCompleted.clear();
    return !mFailed;
}
