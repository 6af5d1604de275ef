// The DIF frame layer's audio: 12-bit non-linear samples (IEC 61834-2) put
// into the audio DIF blocks of a DV frame ffmpeg wrote, read back against
// ffmpeg's own demultiplexing of the same frame.
#include "platform/sdk/dv/dv_dif.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Sample(const std::string& raw, std::size_t index)
{
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * index]) |
                                     (static_cast<std::uint8_t>(raw[2 * index + 1]) << 8));
}

TEST(DvDif, TwelveBitAudioExpandsLikeFfmpeg)
{
    qemtest::TempDir dir;
    const std::string source = dir.File("frame.dv"), twelve = dir.File("twelve.dv");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25:d=1 -f lavfi -i "
                           "sine=frequency=1000:sample_rate=48000:duration=1 -target pal-dv -ac 2 -t 0.04 '" +
                           source + "'")
                              .c_str()),
              0);
    std::string frame = qemtest::ReadFile(source);
    ASSERT_EQ(frame.size(), 144000u);
    // Every audio block of the 12 DIF sequences: the source pack says 32 kHz,
    // 12-bit non-linear, 1264 samples (the fewest at 25 Hz); the data bytes
    // carry codes over the whole range, among them the error code 0x800.
    std::uint32_t state = 12345;
    for (int s = 0; s < 12; ++s)
        for (int j = 0; j < 9; ++j) {
            auto* block = reinterpret_cast<std::uint8_t*>(&frame[static_cast<std::size_t>(s) * 150 * 80 +
                                                                   static_cast<std::size_t>(6 + 16 * j) * 80]);
            ASSERT_EQ(block[0] >> 5, 3);
            if (block[3] == 0x50) {
                block[4] = static_cast<std::uint8_t>((block[4] & 0xC0) | 0);
                block[7] = static_cast<std::uint8_t>((block[7] & 0xC0) | (2 << 3) | 1);
            }
            for (int d = 8; d < 80; ++d) {
                state = state * 1103515245u + 12345u;
                block[d] = static_cast<std::uint8_t>(state >> 16);
            }
            if (s == 3 && j == 4) {  // an error sample on the left
                block[8] = 0x80;
                block[10] &= 0x0F;
            }
        }
    qemtest::WriteFile(twelve, frame);
    const std::string left = dir.File("pair1.s16"), right = dir.File("pair2.s16");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f dv -i '" + twelve + "' -map 0:a:0 -f s16le '" + left +
                           "' -map 0:a:1 -f s16le '" + right + "'")
                              .c_str()),
              0);
    const std::string first = qemtest::ReadFile(left), second = qemtest::ReadFile(right);
    ASSERT_EQ(first.size(), 1264u * 4);
    ASSERT_EQ(second.size(), 1264u * 4);

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    dv_audio_info_ex audio{};
    ASSERT_EQ(dv_getaudioinfo(bytes, static_cast<int>(frame.size()), &audio), DV_OK);
    EXPECT_EQ(audio.channels, 4);
    EXPECT_EQ(audio.sample_rate, 32000);
    EXPECT_EQ(audio.bits, 16);
    EXPECT_EQ(audio.samples, 1264);
    std::vector<std::int16_t> pcm(1264 * 4 + 16, 0x5A5A);
    int samples = 0;
    ASSERT_EQ(dv_demuxaudio(bytes, static_cast<int>(frame.size()), reinterpret_cast<std::uint8_t*>(pcm.data()),
                            1264 * 4 * 2, &samples, &audio, 0),
              DV_OK);
    ASSERT_EQ(samples, 1264);
    int differing = 0, zeros = 0;
    for (std::size_t n = 0; n < 1264; ++n)
        for (int c = 0; c < 4; ++c) {
            const std::string& pair = c < 2 ? first : second;
            const int want = Sample(pair, 2 * n + static_cast<std::size_t>(c % 2));
            differing += pcm[4 * n + static_cast<std::size_t>(c)] != want;
            zeros += want == 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GE(zeros, 1);
    for (std::size_t i = 1264 * 4; i < pcm.size(); ++i)
        ASSERT_EQ(pcm[i], 0x5A5A);

    // The same sound under the audio type of the 50 or 100 Mbit/s systems
    // (four or eight channels a DIF channel) describes no layout: refused.
    for (const int stype : {2, 3}) {
        std::string other = frame;
        for (int s = 0; s < 12; ++s)
            for (int j = 0; j < 9; ++j) {
                auto* block = reinterpret_cast<std::uint8_t*>(&other[static_cast<std::size_t>(s) * 150 * 80 +
                                                                       static_cast<std::size_t>(6 + 16 * j) * 80]);
                if (block[3] == 0x50)
                    block[6] = static_cast<std::uint8_t>((block[6] & 0xE0) | stype);
            }
        dv_audio_info_ex refused{};
        EXPECT_EQ(dv_getaudioinfo(reinterpret_cast<const std::uint8_t*>(other.data()), static_cast<int>(other.size()),
                                  &refused),
                  DV_ERR_AUDIO_FORMAT)
            << "audio type " << stype << ": " << refused.channels << " channels";
    }
}

}  // namespace
