// The 24-bit packing and unpacking of WAVE sound: the SSE2 and AVX2 forms
// (and the packing streamed past the caches, whose stores are aligned to
// 32 bytes) give their plain loops' bytes at every length around their
// vector steps and at every alignment, and the plain loops give the stored
// form of 24-bit little-endian PCM; unpacking what was packed gives the
// samples back with their low byte cleared.
#include "omek/pixel/AudioPacked24.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using PackForm = void (*)(std::uint8_t*, const std::int32_t*, std::size_t);
using UnpackForm = void (*)(std::int32_t*, const std::uint8_t*, std::size_t);

std::vector<std::int32_t> Samples(std::size_t count, std::uint32_t seed)
{
    std::vector<std::int32_t> out(count);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::int32_t& v : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::int32_t>(x);
    }
    return out;
}

}  // namespace

TEST(AudioPacked24, PlainLoopsAreTheStoredForm)
{
    const std::int32_t in[3] = {0x12345678, -1, static_cast<std::int32_t>(0x800000FFu)};
    std::uint8_t packed[9] = {};
    QemCore::Pack24Plain(packed, in, 3);
    const std::uint8_t expected[9] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80};
    EXPECT_EQ(std::memcmp(packed, expected, 9), 0);
    std::int32_t back[3] = {};
    QemCore::Unpack24Plain(back, packed, 3);
    EXPECT_EQ(back[0], 0x12345600);
    EXPECT_EQ(back[1], static_cast<std::int32_t>(0xFFFFFF00u));
    EXPECT_EQ(back[2], static_cast<std::int32_t>(0x80000000u));
}

TEST(AudioPacked24, VectorFormsGiveThePlainBytes)
{
    std::vector<std::pair<const char*, PackForm>> packs = {{"sse2", &QemCore::Pack24Sse2},
                                                           {"dispatch", &QemCore::Pack24},
                                                           {"streamed", &QemCore::Pack24Streamed}};
    std::vector<std::pair<const char*, UnpackForm>> unpacks = {{"sse2", &QemCore::Unpack24Sse2},
                                                               {"dispatch", &QemCore::Unpack24}};
    if (QemCore::CpuHasAvx2ForAudio()) {
        packs.emplace_back("avx2", &QemCore::Pack24Avx2);
        packs.emplace_back("streamed avx2", &QemCore::Pack24StreamAvx2);
        unpacks.emplace_back("avx2", &QemCore::Unpack24Avx2);
    }
    std::vector<std::size_t> lengths;
    // Up to 31 samples before the streamed form's first aligned store, then
    // steps of 32.
    for (std::size_t n = 0; n <= 140; ++n)
        lengths.push_back(n);
    lengths.push_back(48000 * 2 + 5);
    for (std::size_t count : lengths) {
        for (std::size_t shift = 0; shift < 32; ++shift) {
            const std::vector<std::int32_t> source = Samples(count + 1, static_cast<std::uint32_t>(count * 4 + shift));
            // Guard bytes behind the output catch a step that passes its end.
            std::vector<std::uint8_t> expected(3 * count + shift + 32, 0xA5);
            QemCore::Pack24Plain(expected.data() + shift, source.data(), count);
            for (const auto& form : packs) {
                std::vector<std::uint8_t> out(expected.size(), 0xA5);
                form.second(out.data() + shift, source.data(), count);
                ASSERT_EQ(out, expected) << form.first << " packing " << count << " samples at +" << shift;
            }
            // Unpacking from a block of exactly the stored bytes (a read past
            // it shows under the address sanitizer), at an odd place.
            std::vector<std::uint8_t> stored(shift + 3 * count);
            if (!stored.empty())
                std::memcpy(stored.data(), expected.data(), stored.size());
            std::vector<std::int32_t> plain(count + 8, 0x5A5A5A5A);
            QemCore::Unpack24Plain(plain.data(), stored.data() + shift, count);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(plain[i], static_cast<std::int32_t>(static_cast<std::uint32_t>(source[i]) & 0xFFFFFF00u));
            for (const auto& form : unpacks) {
                std::vector<std::int32_t> out(count + 8, 0x5A5A5A5A);
                form.second(out.data(), stored.data() + shift, count);
                ASSERT_EQ(out, plain) << form.first << " unpacking " << count << " samples at +" << shift;
            }
        }
    }
}
