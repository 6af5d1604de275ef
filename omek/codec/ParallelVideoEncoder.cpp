/*
 * Spreads pictures over worker threads, one encoder each, and gives the coded frames to a callback
 * in input order. EncodeFrame numbers and copies a picture and queues it; VideoEncoder::Run takes
 * it with GetInput, encodes it, fetches an output buffer and calls Deliver, which enters the
 * result in the reorder map for DeliverDue. Every number given out has to reach Deliver, with or
 * without data, because a gap would hold back the frames behind it. Init comes first; Finish
 * queues the end markers, joins the threads and compares delivered frames with accepted ones.
 */
#include "omek/codec/ParallelVideoEncoder.h"

#include "omek/codec/OmekCodecLog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace avstreamcodec {

namespace {

void LogError(int line, const char* text)
{
    // The text goes through "%s", so a percent sign in a message is not read as a format.
    GlobalOmekLog.Logf(OmekLogError, line, OMEK_FFAVSTREAM_SOURCE "%s", text);
}

}  // namespace

ParallelVideoEncoder::ParallelVideoEncoder() = default;

ParallelVideoEncoder::~ParallelVideoEncoder()
{
    // The threads use the encoders through plain pointers, so they have to end before the encoders
    // are closed and destroyed. This also covers an Init that failed after starting some threads:
    // they wait in GetInput until Finish queues their end markers.
    if (!mFinished)
        Finish();
    for (auto& worker : mWorkers)
        if (worker.joinable())
            worker.join();
    for (auto& encoder : mEncoders)
        if (encoder)
            encoder->Close();
    mEncoders.clear();
}

bool ParallelVideoEncoder::Init(int inputFrameSize, std::uint8_t workers, std::uint8_t threadsPerWorker,
                                const VideoEncoderParams* params, ParallelEncoderCallbackIf* callback,
                                bool sliceThreading)
{
    // mWorkers can hold threads although mInitialised is false, namely when an earlier Init failed
    // while starting them. Resetting the queues under those threads would break their waits.
    if (mInitialised || !mWorkers.empty()) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - the encoder was initialised before!");
        return false;
    }
    if (workers < 1 || inputFrameSize < 1 || !params) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - workers < 1 || inputFrameSize < 1 || !params");
        return false;
    }
    mFinished = false;
    mNextInput = 0;
    mNextOutput = 0;
    mInputFrameSize = inputFrameSize;
    mInputQueues.assign(workers, std::deque<Input>());
    mWorkerStopped.assign(workers, false);

    // Every encoder is set up before the first thread starts, so a failure here leaves nothing
    // running. Encoders already in mEncoders are closed by the destructor; the one that fails is
    // not in the list yet and is closed on the spot.
    for (int i = 0; i < workers; ++i) {
        std::unique_ptr<VideoEncoder> encoder =
            mFactory ? mFactory(threadsPerWorker, sliceThreading)
                     : std::unique_ptr<VideoEncoder>(new (std::nothrow) VideoEncoder(threadsPerWorker, sliceThreading));
        if (!encoder) {
            LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - Failed to create VideoEncoder! Null "
                               "pointer returned!");
            return false;
        }
        if (!encoder->Init(*params)) {
            LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - Failed to init VideoEncoder! "
                               "p_enc->Init(...) failed!");
            encoder->Close();
            return false;
        }
        mEncoders.push_back(std::move(encoder));
    }

    const size_t inputs = 2u * workers;
    mInputBlock.reset(new (std::nothrow) std::uint8_t[inputs * static_cast<size_t>(inputFrameSize)]);
    if (!mInputBlock) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - Failed to allocate input buffer!");
        return false;
    }
    for (size_t i = 0; i < inputs; ++i)
        mFreeInputs.push_back(mInputBlock.get() + i * static_cast<size_t>(inputFrameSize));

    const VideoEncoder& first = *mEncoders.front();
    mOutputSize = first.IsXavc() ? first.GetFrameSizeLimit() : inputFrameSize;
    // With 4 workers, an input frame of 1000 bytes and a limit of 400, this gives 12 buffers of
    // 400 bytes. When the coded size is not below the input size, as always without XAVC, it gives
    // 8.
    mOutputCount = (mOutputSize < inputFrameSize ? 3 : 2) * workers;
    GlobalOmekLog.Log(OmekLogTrace, mOutputCount, "ParallelVideoEncoder::Init() - allocated output buffer number");
    mOutputBlock.reset(
        new (std::nothrow) std::uint8_t[static_cast<size_t>(mOutputCount) * static_cast<size_t>(mOutputSize)]);
    if (!mOutputBlock) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - Failed to allocate output buffer!");
        return false;
    }
    for (int i = 0; i < mOutputCount; ++i)
        mFreeOutputs.push_back(mOutputBlock.get() + static_cast<size_t>(i) * static_cast<size_t>(mOutputSize));

    // Set before the threads start, since a worker may deliver at once. A null callback is
    // allowed: the frames are then counted as delivered without being handed on.
    mpCallback = callback;
    for (int i = 0; i < workers; ++i) {
        try {
            // Counted live before it runs, so that an early failure of the
            // worker cannot count down below the workers still running.
            ++mLiveWorkers;
            mWorkers.emplace_back(&VideoEncoder::Run, mEncoders[static_cast<size_t>(i)].get(), this, i,
                                  inputFrameSize, mOutputSize);
        } catch (const std::system_error&) {
            --mLiveWorkers;
            LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::Init - Failed to create encoding thread!");
            // Threads started before this one keep waiting for input, and mInitialised stays
            // false, so EncodeFrame refuses pictures until Finish or the destructor ends them.
            return false;
        }
    }
    mInitialised = true;
    return true;
}

bool ParallelVideoEncoder::EncodeFrame(int size, const std::uint8_t* picture)
{
    if (!mInitialised || mLiveWorkers.load() == 0) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::EncodeFrame - no live encoding worker!");
        return false;
    }
    if (mFailed.load()) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::EncodeFrame - the encode has failed!");
        return false;
    }
    if (size <= 0 || !picture) {
        LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::EncodeFrame - size <= 0 || !picture");
        return false;
    }
    std::uint8_t* buffer = nullptr;
    int number = 0;
    {
        std::unique_lock<std::mutex> lock(mFreeInputsLock);
        // The wait also ends on failure or when the last worker leaves, as buffers might never
        // come back then. The test after it refuses the picture even if a buffer is free.
        mFreeInputsCondition.wait(
            lock, [this] { return !mFreeInputs.empty() || mLiveWorkers.load() == 0 || mFailed.load(); });
        if (mFreeInputs.empty() || mLiveWorkers.load() == 0 || mFailed.load()) {
            lock.unlock();
            LogError(__LINE__, "avstreamcodec::ParallelVideoEncoder::EncodeFrame - the encode ended while waiting "
                               "for an input buffer!");
            return false;
        }
        buffer = mFreeInputs.front();
        mFreeInputs.pop_front();
        // The number is taken only once a buffer is certain, so a refused call leaves no gap in
        // the order. From here on the frame has to be delivered or passed over.
        number = mNextInput++;
    }
    std::memcpy(buffer, picture, static_cast<size_t>(std::min(size, mInputFrameSize)));
    // Frame n goes to worker n % workers, whatever the timing.
    const size_t slot = static_cast<size_t>(number) % mInputQueues.size();
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mInputQueueLock);
        // WorkerDone sets this flag and empties the queue under the same lock. A picture is
        // therefore either queued in time to be found and dropped there, or turned away here; it
        // cannot end up in a queue that nobody reads.
        if (!mWorkerStopped[slot]) {
            mInputQueues[slot].push_back(Input{number, buffer});
            queued = true;
        }
    }
    if (!queued) {
        // Its worker has stopped: the frame is passed over, never written.
        ReturnInput(buffer);
        {
            std::lock_guard<std::mutex> lock(mFreeInputsLock);
            mFailed = true;
        }
        GlobalOmekLog.Logf(OmekLogError, number,
                           OMEK_FFAVSTREAM_SOURCE "avstreamcodec::ParallelVideoEncoder::EncodeFrame - frame %d not "
                                                  "encoded: its encoding worker has stopped!",
                           number);
        Deliver(number, 1, nullptr);
        return false;
    }
    mInputQueueCondition.notify_all();
    // False can also mean that this picture was queued but the encode failed meanwhile, so it does
    // not tell the caller that the picture was left out.
    return mLiveWorkers.load() > 0 && !mFailed.load();
}

bool ParallelVideoEncoder::Finish()
{
    if (mFinished)
        return !mFailed.load() && mDelivered == mNextInput;
    // The marker goes behind the pictures already queued, so each worker encodes those first. With
    // no live worker there is nobody to read it.
    if (mLiveWorkers.load() > 0) {
        {
            std::lock_guard<std::mutex> lock(mInputQueueLock);
            for (std::deque<Input>& queue : mInputQueues)
                queue.push_back(Input{mNextInput, nullptr});
        }
        mInputQueueCondition.notify_all();
    }
    for (auto& worker : mWorkers)
        if (worker.joinable())
            worker.join();
    // Everything that became due after the workers stopped.
    DeliverDue();
    mFinished = true;
    {
        std::lock_guard<std::mutex> lock(mDeliveryLock);
        if (!mReorder.empty())
            GlobalOmekLog.Log(OmekLogError, static_cast<std::int64_t>(mReorder.size()),
                              OMEK_FFAVSTREAM_SOURCE "avstreamcodec::ParallelVideoEncoder::Finish - coded frames "
                                                     "after a missing frame were not delivered!");
    }
    // Numbers start at 0, so mNextInput is also the count of accepted pictures. If 10 were
    // accepted and the data of one could not be copied, mDelivered is 9 and the result is false
    // even though mFailed was never set.
    const bool complete = !mFailed.load() && mDelivered == mNextInput;
    if (!complete)
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FFAVSTREAM_SOURCE "avstreamcodec::ParallelVideoEncoder::Finish - %d of %d frames "
                                                  "delivered!",
                           mDelivered, mNextInput);
    return complete;
}

ParallelVideoEncoder::Input ParallelVideoEncoder::GetInput(int worker)
{
    std::deque<Input>& queue = mInputQueues[static_cast<size_t>(worker)];
    std::unique_lock<std::mutex> lock(mInputQueueLock);
    // The condition is shared by all workers, so each one checks its own queue again after every
    // wake-up. The reference stays valid because the list of queues is not resized while threads
    // run.
    mInputQueueCondition.wait(lock, [&queue] { return !queue.empty(); });
    const Input input = queue.front();
    if (input.buffer)
        queue.pop_front();
    return input;
}

void ParallelVideoEncoder::ReturnInput(std::uint8_t* buffer)
{
    {
        std::lock_guard<std::mutex> lock(mFreeInputsLock);
        mFreeInputs.push_back(buffer);
    }
    mFreeInputsCondition.notify_one();
}

std::uint8_t* ParallelVideoEncoder::GetOutputBuffer(int n)
{
    std::unique_lock<std::mutex> lock(mFreeOutputsLock);
    // If frame 7 is due and one buffer is free, the worker with frame 9 waits while the worker
    // with frame 7 may take it. Without this, frames 8 and later could hold every buffer in the
    // reorder map while frame 7 waits for one, and delivery would stop for good.
    mFreeOutputsCondition.wait(lock, [this, n] {
        return !(mFreeOutputs.empty() || (mFreeOutputs.size() == 1 && mNextOutput.load() < n));
    });
    std::uint8_t* buffer = mFreeOutputs.front();
    if (buffer)
        mFreeOutputs.pop_front();
    return buffer;
}

void ParallelVideoEncoder::ReturnOutputBuffer(std::uint8_t* buffer)
{
    {
        std::lock_guard<std::mutex> lock(mFreeOutputsLock);
        mFreeOutputs.push_back(buffer);
    }
    // The waiters have different conditions: a single wake-up could reach a worker that may not
    // take the reserved buffer, while the one that may sleeps on.
    mFreeOutputsCondition.notify_all();
}

void ParallelVideoEncoder::AdvanceNextOutput(int next)
{
    {
        // Under the waiters' lock, so that a worker that is about to wait for
        // the reserved buffer sees the new number or is woken by it.
        std::lock_guard<std::mutex> lock(mFreeOutputsLock);
        mNextOutput = next;
    }
    // A higher number can release a waiter without any buffer coming back, as its frame may just
    // have become the one the last buffer is kept for.
    mFreeOutputsCondition.notify_all();
}

void ParallelVideoEncoder::Deliver(int n, int size, std::uint8_t* buffer)
{
    if (size > 0 && !buffer)
        GlobalOmekLog.Logf(OmekLogError, n,
                           OMEK_FFAVSTREAM_SOURCE "avstreamcodec::ParallelVideoEncoder::Deliver - frame %d has no "
                                                  "coded data: it is passed over and not written!",
                           n);
    if (size > 0) {
        bool stale = false;
        {
            std::lock_guard<std::mutex> lock(mDeliveryLock);
            // A frame below mNextOutput has had its turn, and an entry already in the map must not
            // be overwritten, or its buffer would be lost to the pool. The rejected buffer goes
            // back for the same reason.
            if (n < mNextOutput.load() || mReorder.count(n) != 0)
                stale = true;
            else
                mReorder[n] = Coded{size, buffer};
        }
        if (stale) {
            GlobalOmekLog.Log(OmekLogError, n,
                              OMEK_FFAVSTREAM_SOURCE "avstreamcodec::ParallelVideoEncoder::Deliver - frame delivered "
                                                     "twice or after its turn!");
            if (buffer)
                ReturnOutputBuffer(buffer);
            return;
        }
    }
    DeliverDue();
}

void ParallelVideoEncoder::DeliverDue()
{
    std::unique_lock<std::mutex> lock(mDeliveryLock);
    if (mDelivering)
        return;  // the delivering thread takes the new entries on its next round
    mDelivering = true;
    for (;;) {
        std::vector<Coded> due;
        int next = mNextOutput.load();
        // After the erase the iterator stands on the next higher key, and comparing it with next
        // finds a gap. With 4 due and 4, 5 and 7 in the map, the round takes 4 and 5 and stops
        // with next at 6; 7 stays until 6 is entered.
        for (auto it = mReorder.find(next); it != mReorder.end() && it->first == next; it = mReorder.erase(it)) {
            due.push_back(it->second);
            ++next;
        }
        // The map is checked and mDelivering cleared under one lock, so an entry made by another
        // thread is either seen here or delivered by that thread itself.
        if (due.empty()) {
            mDelivering = false;
            return;
        }
        // The callback runs without the lock, so other workers can enter frames during a slow one.
        // mDelivering keeps them from delivering, which preserves the order and leaves mDelivered
        // to one thread at a time.
        lock.unlock();
        for (const Coded& coded : due) {
            // A passed-over frame has no buffer: it moves the order on but is neither handed out
            // nor counted, which is how Finish notices it.
            if (coded.size > 0 && coded.buffer) {
                if (mpCallback)
                    mpCallback->OnCodedFrame(coded.size, coded.buffer);
                ++mDelivered;
            }
            if (coded.buffer)
                ReturnOutputBuffer(coded.buffer);
        }
        // This has to come before the next round, which reads mNextOutput again to find where to
        // go on.
        AdvanceNextOutput(next);
        lock.lock();
    }
}

void ParallelVideoEncoder::FrameFailed(int n)
{
    {
        // The flag changes under the lock that EncodeFrame waits with, so a producer about to
        // sleep cannot miss both the change and the wake-up.
        std::lock_guard<std::mutex> lock(mFreeInputsLock);
        mFailed = true;
    }
    mFreeInputsCondition.notify_all();
    Deliver(n, 1, nullptr);
}

void ParallelVideoEncoder::WorkerDone(int worker, bool failed)
{
    // Pictures still queued for this worker will never be encoded: they are
    // passed over, so that delivery moves on and no other worker waits for
    // them.
    std::vector<Input> dropped;
    {
        std::lock_guard<std::mutex> lock(mInputQueueLock);
        mWorkerStopped[static_cast<size_t>(worker)] = true;
        // A worker that ended normally has only the end marker left here, which is skipped.
        // Pictures remain when it left early, and any such picture marks the whole encode as
        // failed.
        for (const Input& input : mInputQueues[static_cast<size_t>(worker)])
            if (input.buffer)
                dropped.push_back(input);
        mInputQueues[static_cast<size_t>(worker)].clear();
    }
    {
        std::lock_guard<std::mutex> lock(mFreeInputsLock);
        if (failed || !dropped.empty())
            mFailed = true;
        --mLiveWorkers;
    }
    mFreeInputsCondition.notify_all();
    // Done after both locks are released, because ReturnInput and Deliver take locks of their own
    // and Deliver may run the callback.
    for (const Input& input : dropped) {
        GlobalOmekLog.Logf(OmekLogError, input.number,
                           OMEK_FFAVSTREAM_SOURCE "avstreamcodec::ParallelVideoEncoder - frame %d dropped: its "
                                                  "encoding worker has stopped!",
                           input.number);
        ReturnInput(input.buffer);
        Deliver(input.number, 1, nullptr);
    }
}

void VideoEncoder::Run(VideoEncoder* encoder, ParallelVideoEncoder* scheduler, int worker, int inputFrameSize,
                       int outputBufferSize)
{
    // The encoder sees time stamps 0, 1, 2, ... of its own; frames given to
    // it that have not come out yet, by their stamp: a worker that leaves
    // passes over those it could not deliver, so that the frames after them
    // are never held back.
    std::map<std::int64_t, int> outstanding;
    std::int64_t nextStamp = 0;
    // Maps a coded frame back to its number in the whole stream and delivers it. With 4 workers,
    // worker 1 gets frames 1, 5 and 9 under stamps 0, 1 and 2, so stamp 2 leads to frame 9.
    auto handleCoded = [&] {
        const std::int64_t stamp = encoder->GetCodedTimeStamp();
        const auto found = outstanding.find(stamp);
        if (found == outstanding.end()) {
            GlobalOmekLog.Log(OmekLogError, stamp,
                              OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::Run - Error by parallel encoder: "
                                                     "coded frame with an unknown time stamp dropped!");
            encoder->ReleaseCodedFrame();
            return;
        }
        const int n = found->second;
        // Removed before the outcome is known, because every path below delivers the frame or
        // passes it over; left in the map, it would be passed over a second time when the worker
        // leaves.
        outstanding.erase(found);
        std::uint8_t* buffer = scheduler->GetOutputBuffer(n);
        if (!buffer) {
            encoder->ReleaseCodedFrame();
            scheduler->Deliver(n, 1, nullptr);
            LogError(__LINE__, "avstreamcodec::VideoEncoder::Run - Error by parallel encoder: "
                               "pScheduler->GetOutputBuffer() returned null buffer!");
            return;
        }
        int size = 0, pad = 0, type = 0;
        if (encoder->GetCodedFrame(outputBufferSize, buffer, &size, &pad, &type)) {
            scheduler->Deliver(n, size, buffer);
        } else {
            // A failed copy costs only this frame: the buffer returns to the pool, the number is
            // passed over and the worker carries on.
            scheduler->ReturnOutputBuffer(buffer);
            LogError(__LINE__,
                     "avstreamcodec::VideoEncoder::Run - Error by parallel encoder: GetCodedFrame(...) failed!");
            GlobalOmekLog.Logf(OmekLogError, n,
                               OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::Run - frame %d: %s", n,
                               encoder->GetErrorString());
            scheduler->Deliver(n, 1, nullptr);
        }
    };

    bool failed = false;
    for (;;) {
        const ParallelVideoEncoder::Input input = scheduler->GetInput(worker);
        if (!input.buffer)
            break;
        const std::int64_t stamp = nextStamp++;
        // Entered before the call, since the encoder may give this very picture out at once and
        // handleCoded then looks up its stamp.
        outstanding[stamp] = input.number;
        bool got = false;
        const bool encoded = encoder->EncodeFrame(inputFrameSize, input.buffer, stamp, &got);
        // The producer may overwrite the buffer from here on, so the encoder must not read the
        // picture after EncodeFrame has returned.
        scheduler->ReturnInput(input.buffer);
        if (!encoded) {
            LogError(__LINE__,
                     "avstreamcodec::VideoEncoder::Run - Error by parallel encoder: EncodeFrame(...) failed!");
            GlobalOmekLog.Logf(OmekLogError, input.number,
                               OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::Run - frame %d not encoded: %s",
                               input.number, encoder->GetErrorString());
            // Passed over at once: the frames after it must not wait for it
            // while this worker drains its encoder.
            outstanding.erase(stamp);
            scheduler->FrameFailed(input.number);
            failed = true;
            break;
        }
        if (got)
            handleCoded();
    }
    // Fetches what the encoder still holds. It runs after a failed picture too, so that earlier
    // pictures that can still be coded are delivered.
    while (encoder->EncodeDelayed())
        handleCoded();
    // EncodeDelayed returns false both when the encoder is empty and on an error; only the error
    // code tells them apart.
    if (encoder->GetLastError() != ERR_NO_DATA) {
        LogError(__LINE__, "avstreamcodec::VideoEncoder::Run - Error by parallel encoder: EncodeDelayed() failed!");
        failed = true;
    }
    // Pictures the encoder took but never gave out are passed over here, and each of them marks
    // the encode as failed.
    for (const auto& left : outstanding)
        scheduler->FrameFailed(left.second);
    scheduler->Deliver(0, 0, nullptr);
    scheduler->WorkerDone(worker, failed);
}

}  // namespace avstreamcodec
