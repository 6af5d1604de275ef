// OrderedFramePipeline: the buffers, queues and in-order delivery of an
// encoder that codes independent frames on several worker threads (DNxHD,
// AVC-Intra). The owner starts the workers; each loops over GetWork, codes
// the frame, returns the input buffer and hands the coded frame to Deliver.
// Frame n always goes to worker n % workers, so that what each worker's
// coder sees (and so its state, e.g. a rate control that learns from the
// frames before) depends only on the input, never on the timing.
//
// Two pools, each one allocation whose buffers follow each other from its
// first 16-byte boundary: 2 x workers
// input buffers (Put blocks while all are queued or being coded) and
// 3 x workers output buffers, handed out in frame order (the output turn),
// so the frame due next can always get one. Coded frames wait in a map until
// every frame before them is delivered; the worker that completes the frame
// due next delivers it and every following one that is ready, with no lock
// held, one call at a time. Four locks, never two held at once.
//
// A frame that fails to code ends the encode: the frames before it are
// delivered, it and every frame behind it are dropped (their buffers go back, so no worker waits for one), Put
// refuses further frames and Failed() is set.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class OrderedFramePipeline {
public:
    // Receives each coded frame (output buffer size bytes) in frame order.
    using DeliverFunction = std::function<void(const std::uint8_t* data)>;

    OrderedFramePipeline() = default;
    ~OrderedFramePipeline();
    OrderedFramePipeline(const OrderedFramePipeline&) = delete;
    OrderedFramePipeline& operator=(const OrderedFramePipeline&) = delete;

    // Frames are numbered from first; false (nothing allocated) when a pool
    // cannot be allocated: inputFailed tells which one.
    bool Allocate(int workers, int inputSize, int outputSize, std::uint64_t first, bool& inputFailed);
    void SetDeliver(DeliverFunction deliver) { mDeliver = std::move(deliver); }
    int InputSize() const { return mInputSize; }
    int OutputSize() const { return mOutputSize; }

    // Producer side. Copies min(bytes, input size) bytes into a free input
    // buffer (waiting for one) and queues it; false once a frame failed.
    bool Put(const std::uint8_t* data, int bytes);
    // Queues the end marker: every worker's GetWork then returns false.
    void EndWork();
    // After the workers ended: clears what was not delivered; true when no
    // frame failed.
    bool Finish();
    bool Failed();

    // Worker side (worker in [0, workers)). Its next frame with its input and
    // output buffers; false at the end marker.
    bool GetWork(int worker, std::uint64_t& number, std::uint8_t*& input, std::uint8_t*& output);
    void ReturnInput(std::uint8_t* input);
    void ReturnOutputBuffer(std::uint8_t* output);
    // Enters a coded frame (output null and failed: a frame that failed) and
    // delivers the frames now due; (0, null, false) only delivers, which a
    // worker does when it ends.
    void Deliver(std::uint64_t number, std::uint8_t* output, bool failed);

private:
    struct Work {
        std::uint64_t number;
        std::uint8_t* input;
    };

    DeliverFunction mDeliver;
    int mInputSize = 0;
    int mOutputSize = 0;
    std::uint8_t* mInputPool = nullptr;
    std::uint8_t* mOutputPool = nullptr;

    std::mutex mInputLock;
    std::condition_variable mInputCondition;
    std::deque<std::uint8_t*> mFreeInputs;
    std::uint64_t mNextInput = 0;

    std::mutex mWorkLock;
    std::condition_variable mWorkCondition;
    std::vector<std::deque<Work>> mWork;  // one queue per worker

    std::mutex mOutputLock;
    std::condition_variable mOutputCondition;
    std::deque<std::uint8_t*> mFreeOutputs;
    std::uint64_t mOutputTurn = 0;

    std::mutex mDeliveryLock;
    std::map<std::uint64_t, std::uint8_t*> mCompleted;  // null: the frame failed
    std::uint64_t mNextDeliver = 0;
    bool mFailed = false;         // a frame failed; guarded by the delivery lock
    bool mPassedFailure = false;  // delivery reached the failed frame; the same lock
};
