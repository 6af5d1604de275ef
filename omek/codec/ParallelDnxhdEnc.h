// ParallelDnxhdEnc: DNxHD frames encoded on several threads, each with its
// own OmekDnxhd, and handed to the caller's callback in frame order.
//
// A frame that fails to encode ends the encode: it and every frame behind it
// are dropped (their buffers go back to the pools so no thread waits for
// them), PutFrame refuses further frames and Finish reports the failure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class OmekDnxhd;

class DNxHDEncCallbackIf {
public:
    virtual ~DNxHDEncCallbackIf() = default;
    // One coded frame; size is the compressed frame size of the pixel type.
    virtual void OnCodedFrame(int size, const std::uint8_t* data) = 0;
};

class ParallelDnxhdEnc {
public:
    ParallelDnxhdEnc();
    ~ParallelDnxhdEnc();
    ParallelDnxhdEnc(const ParallelDnxhdEnc&) = delete;
    ParallelDnxhdEnc& operator=(const ParallelDnxhdEnc&) = delete;

    bool Init(int x, int y, int inputFrameSize, int workers, int pixelType, DNxHDEncCallbackIf* callback);
    // Queues one uncompressed frame (at most the input frame size is copied);
    // blocks while every input buffer is in use. False when the encoder is not
    // running or an earlier frame failed.
    bool PutFrame(const std::uint8_t* data, int bytes);
    // Encodes what is queued, delivers it and stops the threads; false when a
    // frame failed to encode.
    bool Finish();

    int CompressedFrameSize() const { return mCompressedFrameSize; }

private:
    friend class OmekDnxhd;
    struct Work {
        std::uint64_t number;
        std::uint8_t* input;
    };
    // Worker side: the next frame and its buffers; false at the end marker.
    bool GetWork(std::uint64_t& number, std::uint8_t*& input, std::uint8_t*& output);
    void ReturnInput(std::uint8_t* input);
    void ReturnOutputBuffer(std::uint8_t* output);
    // Enters a coded frame (output null: a frame that failed) and delivers
    // the frames now due; (0, null, false) only delivers.
    void Deliver(std::uint64_t number, std::uint8_t* output, bool failed);

    std::vector<OmekDnxhd*> mWorkers;
    std::vector<std::thread> mThreads;
    DNxHDEncCallbackIf* mCallback = nullptr;
    int mInputFrameSize = 0;
    int mCompressedFrameSize = 0;
    bool mFinished = false;
    bool mRunning = false;

    std::uint8_t* mInputPool = nullptr;
    std::uint8_t* mOutputPool = nullptr;

    std::mutex mInputLock;
    std::condition_variable mInputCondition;
    std::deque<std::uint8_t*> mFreeInputs;
    std::uint64_t mNextInput = 0;

    std::mutex mWorkLock;
    std::condition_variable mWorkCondition;
    std::deque<Work> mWork;

    std::mutex mOutputLock;
    std::condition_variable mOutputCondition;
    std::deque<std::uint8_t*> mFreeOutputs;
    std::uint64_t mOutputTurn = 0;

    std::mutex mDeliveryLock;
    std::map<std::uint64_t, std::uint8_t*> mCompleted;  // null: the frame failed
    std::uint64_t mNextDeliver = 0;
    bool mFailed = false;  // guarded by the delivery lock
};
