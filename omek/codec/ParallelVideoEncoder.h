// avstreamcodec::ParallelVideoEncoder: encodes a stream of independent
// pictures (intra-only coding such as XAVC Intra) on several worker threads,
// each with its own VideoEncoder, and hands the coded frames to the caller
// strictly in input order through a ParallelEncoderCallbackIf.
//
// One producer thread calls EncodeFrame per picture (a copy goes into one of
// 2 x workers input buffers; the call blocks while all are in use) and Finish
// after the last one. Frame n always goes to worker n % workers, and each
// worker's encoder sees its pictures with time stamps 0, 1, 2, ... of its
// own: an encoder's rate control then depends only on the input (never on
// which worker happened to be free), so the same input gives the same coded
// bytes at the same worker count, and it never sees gaps in its time stamps
// (which libx264's rate control takes for long frames and starves rows of
// the picture over). Workers put the coded frames into a reorder map;
// whichever worker completes the frame that is due next delivers it and
// every following frame that is ready, with no lock held, one delivering
// thread at a time. The last free output buffer is reserved for the frame
// that is due next, so delivery always proceeds.
//
// Each worker's encoder must give its coded frames out in the order it took
// the pictures (intra-only coding, no B-frames), as the reservation relies
// on the frame due next being the next one its worker gives out.
//
// Failures never stall the pipeline: a frame whose coded data cannot be
// copied (no buffer, too large, above an XAVC limit) and a picture that its
// worker fails to encode are passed over in delivery order with a log line
// that names the frame, so later frames still arrive; a worker whose encoder
// failed stops, and so does the whole encode: EncodeFrame then returns false
// and Finish reports the failure. The pictures queued for a worker that
// stopped are passed over and dropped with a log line.
#pragma once

#include "omek/codec/VideoEncoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace avstreamcodec {

class ParallelEncoderCallbackIf {
public:
    virtual ~ParallelEncoderCallbackIf() = default;
    // Called once per coded frame, in frame order, on a worker thread (or the
    // thread of Finish); data is valid only during the call.
    virtual void OnCodedFrame(int size, const std::uint8_t* data) = 0;
};

class ParallelVideoEncoder {
public:
    // Creates the encoder of one worker (the tests give their own).
    using EncoderFactory = std::function<std::unique_ptr<VideoEncoder>(int threads, bool sliceThreading)>;

    ParallelVideoEncoder();
    ~ParallelVideoEncoder();
    ParallelVideoEncoder(const ParallelVideoEncoder&) = delete;
    ParallelVideoEncoder& operator=(const ParallelVideoEncoder&) = delete;

    // Replaces the VideoEncoder of every worker; before Init.
    void SetEncoderFactory(EncoderFactory factory) { mFactory = std::move(factory); }

    bool Init(int inputFrameSize, std::uint8_t workers, std::uint8_t threadsPerWorker, const VideoEncoderParams* params,
              ParallelEncoderCallbackIf* callback, bool sliceThreading);
    // Queues a copy of one picture (at most the input frame size); blocks
    // while all input buffers are in use. False when no worker is live or
    // the encode has failed.
    bool EncodeFrame(int size, const std::uint8_t* picture);
    // Queues the end marker, waits for all workers and delivers what is left.
    // True when every picture given to EncodeFrame was delivered.
    bool Finish();

    int GetOutputBufferCount() const { return mOutputCount; }
    int GetOutputBufferSize() const { return mOutputSize; }

    // Worker side.
    struct Input {
        int number;
        std::uint8_t* buffer;  // null: the end marker
    };
    // Waits for worker's next picture; the end marker stays in the queue.
    Input GetInput(int worker);
    void ReturnInput(std::uint8_t* buffer);
    // Waits for a coded-frame buffer for frame n (the last free buffer is
    // reserved for the frame that is due next); null when the encode ends.
    std::uint8_t* GetOutputBuffer(int n);
    void ReturnOutputBuffer(std::uint8_t* buffer);
    // Enters frame n into the reorder map (a size of 1 with no buffer passes
    // the frame over; size 0 enters nothing) and delivers whatever is due.
    void Deliver(int n, int size, std::uint8_t* buffer);
    // A worker's encoder failed on frame n: the frame is passed over, the
    // encode is marked failed.
    void FrameFailed(int n);
    // A worker leaves its loop (failed: its encoder failed); the pictures
    // still queued for it are passed over.
    void WorkerDone(int worker, bool failed);

private:
    void DeliverDue();
    void AdvanceNextOutput(int next);

    EncoderFactory mFactory;
    bool mFinished = false;
    bool mInitialised = false;
    int mNextInput = 0;
    std::atomic<int> mNextOutput{0};
    ParallelEncoderCallbackIf* mpCallback = nullptr;
    std::atomic<int> mLiveWorkers{0};
    std::atomic<bool> mFailed{false};
    int mInputFrameSize = 0;
    int mOutputSize = 0;
    int mOutputCount = 0;
    std::unique_ptr<std::uint8_t[]> mInputBlock;
    std::unique_ptr<std::uint8_t[]> mOutputBlock;

    std::mutex mFreeInputsLock;
    std::condition_variable mFreeInputsCondition;
    std::deque<std::uint8_t*> mFreeInputs;

    // One queue per worker: frame n waits in queue n % workers.
    std::mutex mInputQueueLock;
    std::condition_variable mInputQueueCondition;
    std::vector<std::deque<Input>> mInputQueues;
    std::vector<bool> mWorkerStopped;  // under the input-queue lock

    std::mutex mFreeOutputsLock;
    std::condition_variable mFreeOutputsCondition;
    std::deque<std::uint8_t*> mFreeOutputs;

    struct Coded {
        int size;
        std::uint8_t* buffer;
    };
    std::mutex mDeliveryLock;
    std::map<int, Coded> mReorder;
    bool mDelivering = false;
    int mDelivered = 0;  // frames handed to the callback

    std::vector<std::thread> mWorkers;
    std::vector<std::unique_ptr<VideoEncoder>> mEncoders;
};

}  // namespace avstreamcodec
