// The AVC-Intra parallel encoder when one frame fails to code: the library's
// frame call is wrapped so the test decides which frame fails. The encode
// ends there with its reason logged, every frame before it is delivered
// once and in order, and nothing hangs.
#include "omek/codec/AvcIntraCodec.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/avcintra/AVCIntraCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::atomic<std::uint32_t> gFailingFrame{0xFFFFFFFFu};
}

extern "C" int __real_AVCIntraEncodeAFrame(AVCIntraEncoderHandle, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                                           int, int);
extern "C" int __wrap_AVCIntraEncodeAFrame(AVCIntraEncoderHandle handle, const std::uint8_t* input,
                                           std::uint8_t* output, std::uint32_t frame, int inputFormat, int fullWidth)
{
    if (frame == gFailingFrame.load())
        return 1;
    return __real_AVCIntraEncodeAFrame(handle, input, output, frame, inputFormat, fullWidth);
}

namespace {

struct Collector : avcintra::AVCIntraEncCallbackIf {
    std::mutex lock;
    int calls = 0;
    void OnCodedFrame(int, const std::uint8_t*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++calls;
    }
};

TEST(AvcIntraEncoderFailure, AFailedFrameEndsTheEncode)
{
    QemLog::Capture capture;
    gFailingFrame = 5;
    Collector collector;
    avcintra::AVCIntraEncoderIf* encoder = avcintra::AVCIntraEncoderIf::Open();
    // Class 50 720p50 at the coded width, 3 threads: 6 input buffers, far
    // fewer than the frames offered.
    ASSERT_TRUE(encoder->Init(18, 0, 0, 3, &collector, false));
    std::vector<std::uint8_t> picture(static_cast<size_t>(encoder->GetInputFrameSize()), 0x40);
    int accepted = 0;
    for (int n = 0; n < 40; ++n)
        accepted += encoder->PutFrame(static_cast<int>(picture.size()), picture.data()) ? 1 : 0;
    EXPECT_GE(accepted, 6);
    EXPECT_LT(accepted, 40);
    encoder->Close();
    // The block and frames 0 to 4.
    EXPECT_EQ(collector.calls, 6);
    bool runLogged = false, closeLogged = false;
    for (const std::string& t : capture.OmekTexts()) {
        runLogged |= t.find("avcintra::AVCIntraEncoder::Run - AVCIntraEncodeAFrame() Error: failed to encode the "
                            "frame!") != std::string::npos;
        closeLogged |= t.find("avcintra::EncoderScheduler::Close - a frame failed") != std::string::npos;
    }
    EXPECT_TRUE(runLogged);
    EXPECT_TRUE(closeLogged);
    gFailingFrame = 0xFFFFFFFFu;
}

}  // namespace
