/*
 * Codes AVC-Intra pictures on several threads, decodes single frames, and translates between
 * public format indices and the codec library's codes. EncoderScheduler::Init opens one coder per
 * thread, sends the parameter set to the callback and starts the threads; PutFrame then feeds the
 * shared OrderedFramePipeline, from which each AVCIntraEncoder::Run loop takes a picture and to
 * which it delivers the result under its frame number. Close must come last, since it joins the
 * threads before freeing what they use. The decoder has no threads in this code: its Init reads
 * the format from the first coded frame, and DecodeFrame reuses that handle.
 */
#include "omek/codec/AvcIntraCodec.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OrderedFramePipeline.h"
#include "platform/sdk/avcintra/AVCIntraCodec.h"

#include <memory>
#include <new>
#include <thread>
#include <vector>

// Text must be a string literal, because it is joined to the source prefix by literal
// concatenation. The macro ends without a semicolon, so that it can stand in an unbraced if/else.
#define AVCI_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_AVCINTRA_SOURCE text)

namespace {

// The position is the public format index, so the order must not change. kStreamTypes below holds
// the reverse mapping for the decoder and has to agree: index 14 gives code 1 here, and type 1
// gives index 14 there.
const int kFormatCodes[36] = {263, 36, 35, 34, 33, 260, 261, 262, 41, 40, 259, 4,   3,   2,   1,   256, 257, 258,
                              9,   8,  277, 68, 67, 66, 65, 272, 273, 274, 73, 72, 266, 267, 270, 271, 278, 279};
const int kParameterSetBytes = 512;

}  // namespace

int avcintra::FormatCode(int formatIndex)
{
    return formatIndex >= 0 && formatIndex < 36 ? kFormatCodes[formatIndex] : 0;
}

// The sizes are line bytes times lines. A v210 line takes ((w + 47) / 48) * 128 bytes and a 16-bit
// line w * 4: at 1440x1080 that is 30 * 128 * 1080 = 4147200 and 1440 * 4 * 1080 = 6220800.
int avcintra::UncompressedFrameSize(int code, int inputFormatCode, bool fullWidth)
{
    if (inputFormatCode != 1 && inputFormatCode != 2)
        return 0;
    const bool v210 = inputFormatCode == 2;
    switch (code) {
    case 1: case 2: case 3: case 4: case 259: case 266: case 267:  // class 50, 1080 lines
        if (!fullWidth)
            return v210 ? 4147200 : 6220800;
        return v210 ? 5529600 : 8294400;
    // The coded width is 960 here: 20 * 128 * 720 = 1843200 for v210. At the full 1280 the v210
    // line is padded to 27 blocks, 27 * 128 * 720 = 2488320.
    case 8: case 9: case 256: case 257: case 258:  // class 50, 720 lines
        if (!fullWidth)
            return v210 ? 1843200 : 2764800;
        return v210 ? 2488320 : 3686400;
    // From here on fullWidth has no influence, as these codes are always sized at 1920 or 1280
    // pixels.
    case 33: case 34: case 35: case 36: case 65: case 66: case 67: case 68:
    case 263: case 270: case 271: case 277: case 278: case 279:
        return v210 ? 5529600 : 8294400;
    case 40: case 41: case 72: case 73: case 260: case 261: case 262: case 272: case 273: case 274:
        return v210 ? 2488320 : 3686400;
    default:
        return 0;
    }
}

namespace avcintra {

// One coder and its thread's loop.
class AVCIntraEncoder {
public:
    // A constructor cannot return a failure, so a coder that did not open keeps its null handle
    // and zero size. Valid has to be asked before the object is used.
    AVCIntraEncoder(int code, int inputFormatCode, bool fullWidth)
        : mInputFormatCode(inputFormatCode), mFullWidth(fullWidth)
    {
        mHandle = AVCIntraOpenEncoder(code);
        if (mHandle)
            AVCIntraGetStreamSize(mHandle, &mCompressedFrameSize);
        mUncompressedFrameSize = UncompressedFrameSize(code, inputFormatCode, fullWidth);
    }
    ~AVCIntraEncoder()
    {
        if (mHandle)
            AVCIntraCloseEncoder(mHandle);
    }
    bool Valid() const { return mHandle && mCompressedFrameSize > 0 && mUncompressedFrameSize > 0; }
    AVCIntraEncoderHandle Handle() const { return mHandle; }
    int CompressedFrameSize() const { return mCompressedFrameSize; }
    int UncompressedSize() const { return mUncompressedFrameSize; }
    // The loop of encoding thread `worker`.
    void Run(OrderedFramePipeline& pipeline, int worker);

private:
    AVCIntraEncoderHandle mHandle = nullptr;
    // The library's code (2 or 1), not the caller's input format index.
    int mInputFormatCode;
    bool mFullWidth;
    int mCompressedFrameSize = 0;
    int mUncompressedFrameSize = 0;
};

// Created on the heap by Open and ended only by Close, as the destructor is private. A set
// mPipeline marks an Init that got as far as its threads; mThreads tells whether they are running.
class EncoderScheduler : public AVCIntraEncoderIf {
public:
    bool Init(int formatIndex, int inputFormatIndex, std::uint32_t firstFrame, int threads,
              AVCIntraEncCallbackIf* callback, void*, bool fullWidth) override
    {
        return Init(formatIndex, inputFormatIndex, firstFrame, threads, callback, fullWidth);
    }
    bool Init(int formatIndex, int inputFormatIndex, std::uint32_t firstFrame, int threads,
              AVCIntraEncCallbackIf* callback, bool fullWidth) override;
    bool PutFrame(int bytes, const std::uint8_t* data) override;
    int GetInputFrameSize() override { return mInputFrameSize; }
    void Close() override;

private:
    ~EncoderScheduler() override = default;
    void Stop();

    AVCIntraEncCallbackIf* mCallback = nullptr;
    // Coder i belongs to thread i and to worker number i of the pipeline. The threads hold raw
    // pointers to the coders, so this vector must not change while they run.
    std::vector<std::unique_ptr<AVCIntraEncoder>> mWorkers;
    std::vector<std::thread> mThreads;
    std::unique_ptr<OrderedFramePipeline> mPipeline;
    int mInputFrameSize = 0;
    int mCompressedFrameSize = 0;
};

// Runs until GetWork returns false. Each frame number taken is delivered exactly once, either with
// its coded data or as a failure.
void AVCIntraEncoder::Run(OrderedFramePipeline& pipeline, int worker)
{
    std::uint64_t number = 0;
    std::uint8_t* input = nullptr;
    std::uint8_t* output = nullptr;
    while (pipeline.GetWork(worker, number, input, output)) {
        const int rc = AVCIntraEncodeAFrame(mHandle, input, output, static_cast<std::uint32_t>(number),
                                            mInputFormatCode, mFullWidth ? 1 : 0);
        // The input goes back before delivery, so that a PutFrame waiting for a free buffer need
        // not wait for the output as well.
        pipeline.ReturnInput(input);
        if (rc == 0) {
            pipeline.Deliver(number, output, false);
            continue;
        }
        // On success the buffer leaves with Deliver; on failure Deliver gets a null pointer, so
        // the buffer has to be given back separately.
        pipeline.ReturnOutputBuffer(output);
        AVCI_ERROR("avcintra::AVCIntraEncoder::Run - AVCIntraEncodeAFrame() Error: failed to encode the frame!");
        GlobalOmekLog.Logf(OmekLogError, static_cast<std::int64_t>(number),
                           OMEK_AVCINTRA_SOURCE "avcintra::AVCIntraEncoder::Run - frame %llu not encoded; it and the "
                                                "frames behind it are not written",
                           static_cast<unsigned long long>(number));
        pipeline.Deliver(number, nullptr, true);
    }
    pipeline.Deliver(0, nullptr, false);
}

bool EncoderScheduler::Init(int formatIndex, int inputFormatIndex, std::uint32_t firstFrame, int threads,
                            AVCIntraEncCallbackIf* callback, bool fullWidth)
{
    if (!callback) {
        AVCI_ERROR("avcintra::EncoderScheduler::Init - Callback function pointer is null!");
        return false;
    }
    const int code = FormatCode(formatIndex);
    // Input index 0 becomes code 2 and index 1 becomes code 1; any other index becomes 0 and is
    // refused below.
    const int inputCode = inputFormatIndex == 0 ? 2 : inputFormatIndex == 1 ? 1 : 0;
    // At least one thread is required because coder 0 supplies the sizes and the parameter set
    // further down.
    if (!code || !inputCode || threads < 1 || mPipeline) {
        AVCI_ERROR("avcintra::EncoderScheduler::Init - unknown format, input format or thread count, or Init "
                   "called twice");
        return false;
    }
    mCallback = callback;
    // Opening a coder codes a picture (its parameter set and frame size come
    // from it): the coders open at once, each on a thread of its own, so
    // that the first frame is not held for as many pictures as there are
    // workers. A thread that cannot be started leaves its coder to this one.
    mWorkers.resize(static_cast<std::size_t>(threads));
    // Each call writes only its own slot, and the vector already has its final size, so the
    // openers need no lock.
    auto make = [this, code, inputCode, fullWidth](std::size_t i) {
        mWorkers[i].reset(new (std::nothrow) AVCIntraEncoder(code, inputCode, fullWidth));
    };
    std::vector<std::thread> openers;
    for (std::size_t i = 1; i < mWorkers.size(); ++i) {
        try {
            openers.emplace_back(make, i);
        } catch (...) {
            make(i);
        }
    }
    // The calling thread opens coder 0 itself: with four workers, three opener threads are
    // started.
    make(0);
    // The slots may be read only after every opener has finished.
    for (std::thread& t : openers)
        t.join();
    for (const std::unique_ptr<AVCIntraEncoder>& worker : mWorkers) {
        if (!worker || !worker->Valid()) {
            AVCI_ERROR("avcintra::EncoderScheduler::Init - Failed to create AVCIntraEncoder!");
            // Closes the coders that did open. mPipeline is still null, so PutFrame keeps refusing
            // and Init may be tried again.
            mWorkers.clear();
            return false;
        }
    }
    // All coders were opened with the same arguments, so the first one's sizes hold for all.
    mInputFrameSize = mWorkers[0]->UncompressedSize();
    mCompressedFrameSize = mWorkers[0]->CompressedFrameSize();
    std::unique_ptr<OrderedFramePipeline> pipeline(new OrderedFramePipeline);
    bool inputFailed = false;
    if (!pipeline->Allocate(threads, mInputFrameSize, mCompressedFrameSize, firstFrame, inputFailed)) {
        if (inputFailed)
            AVCI_ERROR("avcintra::EncoderScheduler::Init - Failed to allocate input buffer!");
        else
            AVCI_ERROR("avcintra::EncoderScheduler::Init - Failed to allocate output buffer!");
        return false;
    }
    const int size = mCompressedFrameSize;
    // The callback is kept as a raw pointer and must therefore live until Close has returned.
    pipeline->SetDeliver([callback, size](const std::uint8_t* data) { callback->OnCodedFrame(size, data); });
    std::uint8_t block[kParameterSetBytes];
    AVCIntraGetParameterSet(mWorkers[0]->Handle(), block);
    // Sent directly from the thread that called Init, before any worker exists, so no coded frame
    // can arrive ahead of it.
    callback->OnCodedFrame(kParameterSetBytes, block);
    mPipeline = std::move(pipeline);
    for (std::size_t i = 0; i < mWorkers.size(); ++i) {
        // Plain pointers are enough for the thread, because Stop joins it before Close frees the
        // coder and the pipeline.
        AVCIntraEncoder* w = mWorkers[i].get();
        OrderedFramePipeline* p = mPipeline.get();
        const int index = static_cast<int>(i);
        try {
            mThreads.emplace_back([w, p, index] { w->Run(*p, index); });
        } catch (...) {
            AVCI_ERROR("avcintra::EncoderScheduler::Init - Failed to create encoding thread!");
            // Threads already started must be joined, since destroying a joinable std::thread
            // terminates the process. Afterwards mThreads is empty, which makes PutFrame refuse,
            // while mPipeline stays set and blocks a second Init.
            Stop();
            return false;
        }
    }
    return true;
}

bool EncoderScheduler::PutFrame(int bytes, const std::uint8_t* data)
{
    if (!mPipeline || mThreads.empty() || !data || bytes <= 0) {
        AVCI_ERROR("avcintra::EncoderScheduler::PutFrame - not initialised or no frame");
        return false;
    }
    // A refusal here concerns a frame queued earlier, not the one passed in.
    if (!mPipeline->Put(data, bytes)) {
        AVCI_ERROR("avcintra::EncoderScheduler::PutFrame - an earlier frame failed to encode; the encode ended");
        return false;
    }
    return true;
}

// Shared by Close and by an Init that could not start all its threads. Finish is asked after the
// joins, when no worker can report a failure any more.
void EncoderScheduler::Stop()
{
    if (!mPipeline)
        return;
    if (!mThreads.empty()) {
        mPipeline->EndWork();
        for (std::thread& t : mThreads)
            t.join();
        mThreads.clear();
    }
    if (!mPipeline->Finish())
        AVCI_ERROR("avcintra::EncoderScheduler::Close - a frame failed to encode; the frames behind it were "
                   "dropped");
}

// The order matters: the threads end first, then the pipeline and the coders they were using go,
// then the object itself. The caller's pointer is invalid afterwards.
void EncoderScheduler::Close()
{
    Stop();
    mPipeline.reset();
    mWorkers.clear();
    delete this;
}

}  // namespace avcintra

avcintra::AVCIntraEncoderIf* avcintra::AVCIntraEncoderIf::Open()
{
    initFfmpegOnce();
    return new (std::nothrow) EncoderScheduler;
}

// Opens a coder of its own and closes it again, so no encoder object is needed, but each call
// costs a full opening. A buffer under 512 bytes is refused before that.
bool avcintra::GetParameterSet(int formatIndex, std::uint8_t* buffer, int bufferSize)
{
    if (bufferSize < kParameterSetBytes || !buffer)
        return false;
    initFfmpegOnce();
    AVCIntraEncoderHandle handle = AVCIntraOpenEncoder(FormatCode(formatIndex));
    if (!handle)
        return false;
    AVCIntraGetParameterSet(handle, buffer);
    AVCIntraCloseEncoder(handle);
    return true;
}

// --- decoder ---------------------------------------------------------------

namespace avcintra {
namespace {

struct StreamType {
    int type;
    int formatIndex;
    bool filter;  // the caller's horizontal filter flag applies
};

// Stream types without a row, such as 256 or 263, make the decoder's Init fail although the
// encoder's table has them.
const StreamType kStreamTypes[] = {
    {1, 14, true},   {2, 13, true},   {3, 12, true},   {4, 11, true},   {8, 19, true},   {9, 18, true},
    {33, 4, false},  {34, 3, false},  {35, 2, false},  {36, 1, false},  {40, 9, false},  {41, 8, false},
    {65, 24, false}, {66, 23, false}, {67, 22, false}, {68, 21, false}, {72, 29, false}, {73, 28, false},
    {266, 30, true}, {267, 31, true}, {270, 32, false}, {271, 33, false}, {278, 34, false}, {279, 35, false},
};

class AVCIntraDecoder : public AVCIntraDecoderIf {
public:
    bool Init(int threads, int outputFormatIndex, int bytes, const std::uint8_t* data, bool filter) override
    {
        // A set handle means Init already got that far; it stays until Close, even when a later
        // step fails, so Init cannot be repeated then.
        if (bytes < 576 || !data || mHandle)
            return false;
        int type = 0;
        if (AVCIntraGetStype(data, &type) != 0)
            return false;
        const StreamType* row = nullptr;
        for (const StreamType& t : kStreamTypes)
            if (t.type == type)
                row = &t;
        if (!row)
            return false;
        mFormatIndex = row->formatIndex;
        const bool useFilter = row->filter && filter;
        mHandle = AVCIntraOpenDecoder(type, threads);
        if (!mHandle)
            return false;
        // Unlike in the encoder, any index other than 0 and 1 is accepted and selects the 8-bit
        // output.
        mOutputCode = outputFormatIndex == 0 ? 2 : outputFormatIndex == 1 ? 1 : 0;
        mBitDepth = mOutputCode == 0 ? 8 : 10;
        AVCIntraSetHorizontalFilter(mHandle, useFilter ? 1 : 0);
        AVCIntraGetPictureWidth(mHandle, &mWidth);
        AVCIntraGetPictureHeight(mHandle, &mHeight);
        // Line width in pixels: v210 lines are padded to blocks of 48, so 1280 becomes 27 * 48 =
        // 1296, while 1920 is already 40 * 48.
        mLineWidth = mOutputCode == 2 && mWidth == 1280 ? 1296 : mWidth;
        if (AVCIntraSetPictureSize(mHandle, mWidth, mHeight) != 0)
            return false;
        AVCIntraGetCodedFrameSize(mHandle, &mCodedFrameSize);
        mOutputBufferSize = AVCIntraGetOutputBufferSize(mHandle, mOutputCode, mBitDepth);
        return true;
    }
    bool DecodeFrame(const std::uint8_t* input, std::uint8_t* output) override
    {
        // Only a result of 1 counts as a failure. Before Init the null handle gives false.
        return mHandle && AVCIntraDecodeAFrame(mHandle, input, output, mOutputCode, mBitDepth) != 1;
    }
    void Close() override { delete this; }
    int GetFormat() override { return mFormatIndex; }
    void GetPictureInfo(int& width, int& height, int& lineWidth) override
    {
        width = mWidth;
        height = mHeight;
        lineWidth = mLineWidth;
    }
    void GetSizes(int& codedFrameSize, int& outputBufferSize) override
    {
        codedFrameSize = mCodedFrameSize;
        outputBufferSize = mOutputBufferSize;
    }

private:
    ~AVCIntraDecoder() override
    {
        if (mHandle)
            AVCIntraCloseDecoder(mHandle);
    }

    AVCIntraDecoderHandle mHandle = nullptr;
    int mFormatIndex = 1;
    int mOutputCode = 2;
    int mBitDepth = 10;
    int mWidth = 0, mHeight = 0, mLineWidth = 0;
    int mCodedFrameSize = 0, mOutputBufferSize = 0;
};

}  // namespace
}  // namespace avcintra

// Until Init has succeeded in opening the stream, the picture and buffer sizes read as zero.
avcintra::AVCIntraDecoderIf* avcintra::AVCIntraDecoderIf::Open()
{
    initFfmpegOnce();
    return new (std::nothrow) AVCIntraDecoder;
}
