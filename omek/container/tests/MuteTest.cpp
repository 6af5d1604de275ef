// The silent source: reads of any length, the zero option, counts of 0 and
// the frame counting of a write.

#include "omek/container/OmekMute.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The log member is constructed before the constructor body and destroyed after the destructor
// body, so it covers registration and unregistration alike. OmekIo::New("mute") in the tests
// depends on that registration.
class MuteTest : public ::testing::Test {
protected:
    MuteTest() { OmekFormatRegistry::Register(OmekMuteFormat()); }
    ~MuteTest() override { OmekFormatRegistry::Unregister(OmekMuteFormat()); }
    QemLog::Capture log;
};

}  // namespace

TEST_F(MuteTest, OpensFromTheOptionsAndCountZeroOnlyWhenAllowed)
{
    // The fields after opens are compared only for rows that open, so the zeros in the refused row
    // mean nothing. A count of -1 comes back as 2147483647, the largest 32-bit int, and options
    // left out give 2 channels, 32 bits and 48000.
    struct Case {
        const char* options;
        double count;
        bool opens;
        double clipCount;
        int channels, bits;
        double frequency;
    };
    for (const Case& c : { Case{ "channels=6,bits=24,frequency=96000", -1, true, 2147483647, 6, 24, 96000 },
                           Case{ "freq=44100", 10, true, 10, 2, 32, 44100 },
                           Case{ "bits=7", -1, true, 2147483647, 2, 7, 48000 },
                           Case{ "", 0, false, 0, 0, 0, 0 },
                           Case{ "allowzeromute=1", 0, true, 0, 2, 32, 48000 } }) {
        SCOPED_TRACE(c.options);
        std::unique_ptr<OmekIo> clip(OmekIo::New("mute"));
        ASSERT_NE(clip, nullptr);
        const bool opened = clip->OpenSequenceEx("silence", 0, c.count, c.options, false);
        ASSERT_EQ(opened, c.opens);
        if (!opened) {
            // A refused open has to leave bit 0 of mErrorBits set.
            EXPECT_EQ(clip->mErrorBits.bits & 0x1, 0x1u);
            continue;
        }
        EXPECT_EQ(clip->mClipCount, c.clipCount);
        EXPECT_EQ(clip->GetAudioChannels(), c.channels);
        EXPECT_EQ(clip->GetAudioBits(), c.bits);
        EXPECT_EQ(clip->GetAudioFrequency(), c.frequency);
    }
}

TEST_F(MuteTest, ReadsZerosOnlyWithTheZeroOption)
{
    for (bool zero : { false, true }) {
        std::unique_ptr<OmekIo> clip(OmekIo::New("mute"));
        ASSERT_TRUE(clip->OpenSequenceEx("silence", 0, -1, zero ? "zero=1" : "", false));
        void* memory = std::aligned_alloc(4096, 16384);
        char* buffer = static_cast<char*>(memory);
        // The 0x5A fill lets the checks tell bytes the clip zeroed from bytes it left alone.
        std::memset(buffer, 0x5A, 16384);
        int offset = -1, filled = -1;
        ASSERT_TRUE(clip->LoadAudioFrames(123456, 1000, buffer, 16384, &offset, &filled));
        EXPECT_EQ(offset, 0);
        // 1000 frames of 2 channels at 4 bytes a sample make 8000 bytes, reported as filled even
        // when the buffer is left as it was.
        EXPECT_EQ(filled, 8000);
        EXPECT_EQ(std::vector<char>(buffer, buffer + 8000), std::vector<char>(8000, zero ? 0 : 0x5A));
        EXPECT_EQ(buffer[8000], 0x5A);
        // A buffer one byte off the boundary starts the data on the next one.
        EXPECT_TRUE(clip->LoadAudioFrames(0, 10, buffer + 1, 16383, &offset, &filled));
        EXPECT_EQ(offset, 4095);
        // 3000 frames need 24000 bytes, but 16383 less the 4095 skipped for alignment leaves
        // 12288.
        EXPECT_FALSE(clip->LoadAudioFrames(0, 3000, buffer + 1, 16383, &offset, &filled));
        EXPECT_TRUE(log.HasPart("buffer too small!"));
        std::free(memory);
    }
}

TEST_F(MuteTest, WritingCountsFramesAndTheFlushSetsTheCount)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("mute"));
    ASSERT_TRUE(clip->CreateSequence("sink", "count=-1,channels=2,bits=24"));
    // 960 samples are 480 frames of 2 channels, 3840 bytes at 4 bytes each, although the clip is
    // created with 24 bits.
    std::vector<int> samples(960, 7);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(clip->SaveAudioFrames(0, 480, 2, 0, samples.data(), 3840));
    // Too few bytes for 480 frames, then a frame count of 0: both are refused and add nothing, so
    // the flush arrives at 3 * 480 = 1440.
    EXPECT_FALSE(clip->SaveAudioFrames(0, 480, 2, 0, samples.data(), 100));
    EXPECT_FALSE(clip->SaveAudioFrames(0, 0, 2, 0, samples.data(), 3840));
    ASSERT_TRUE(clip->SaveAudioFramesFlush());
    EXPECT_EQ(clip->mClipCount, 1440);
    // The writer checks what the reader takes as it is.
    std::unique_ptr<OmekIo> bad(OmekIo::New("mute"));
    EXPECT_FALSE(bad->CreateSequence("sink", "count=-1,bits=7"));
    EXPECT_TRUE(log.HasPart("unsupported mAudio.mBits"));
}
