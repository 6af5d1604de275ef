// ParallelDnxhdEnc: DNxHD frames encoded on several threads, each with its
// own OmekDnxhd, and handed to the caller's callback in frame order.
//
// A frame that fails to encode ends the encode: it and every frame behind it
// are dropped (their buffers go back to the pools so no thread waits for
// them), PutFrame refuses further frames and Finish reports the failure.
#pragma once

#include "omek/codec/OrderedFramePipeline.h"

#include <cstdint>
#include <memory>
#include <thread>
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
    OrderedFramePipeline& Pipeline() { return *mPipeline; }

    std::vector<OmekDnxhd*> mWorkers;
    std::vector<std::thread> mThreads;
    std::unique_ptr<OrderedFramePipeline> mPipeline;
    int mInputFrameSize = 0;
    int mCompressedFrameSize = 0;
    bool mFinished = false;
    bool mRunning = false;
};
