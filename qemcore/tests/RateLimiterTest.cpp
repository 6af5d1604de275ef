#include "qemcore/Processor.h"
#include "qemcore/TransferRateLimiter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A clock that only moves when the limiter sleeps or the test says so.
class FakeClock : public QemCore::RateLimiterClock {
public:
    std::int64_t NowMicroseconds() override { return now; }
    void SleepMilliseconds(std::int64_t ms) override
    {
        sleeps.push_back(ms);
        now += ms * 1000;
    }
    std::int64_t now = 5'000'000;  // an arbitrary start
    std::vector<std::int64_t> sleeps;
};

TEST(TransferRateLimiter, ZeroOrNegativeRateNeverSleeps)
{
    for (int rate : {0, -1, -1000000}) {
        FakeClock clock;
        QemCore::TransferRateLimiter limiter(rate, clock);
        EXPECT_TRUE(limiter.Add(1LL << 40));
        EXPECT_TRUE(limiter.Add(4096));
        EXPECT_TRUE(clock.sleeps.empty()) << rate;
        EXPECT_EQ(limiter.Total(), (1LL << 40) + 4096);
    }
}

TEST(TransferRateLimiter, SleepsTheDifferenceRightAfterTheStart)
{
    FakeClock clock;
    QemCore::TransferRateLimiter limiter(1000000, clock);
    EXPECT_TRUE(limiter.Add(4000000));
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], 4000);  // (4e9 + 500) / 1e6

    // Time that has already passed counts: 1 s of work for 1.5 s worth of bytes.
    FakeClock later;
    QemCore::TransferRateLimiter second(1000000, later);
    later.now += 1'000'000;
    second.Add(1500000);
    ASSERT_EQ(later.sleeps.size(), 1u);
    EXPECT_EQ(later.sleeps[0], 500);

    // The same limiter under its other name.
    FakeClock other;
    QemCore::RateLimiter account(1000000, other);
    EXPECT_TRUE(account.Account(4000000));
    EXPECT_EQ(other.sleeps, std::vector<std::int64_t>{4000});

    // Behind the rate: no sleep.
    FakeClock slow;
    QemCore::TransferRateLimiter third(1000000, slow);
    slow.now += 3'000'000;
    third.Add(2000000);
    EXPECT_TRUE(slow.sleeps.empty());
}

TEST(TransferRateLimiter, HoldsItsRateOverManyBlocks)
{
    // Blocks of odd sizes written at a device speed well above the limit:
    // the limiter must bring the average rate down to the limit.
    struct Case {
        int rate;
        int block;
        std::int64_t writeMicros;  // time the "device" takes per block
    };
    for (const Case& c : {Case{1000000, 65536, 1000}, Case{50 * 1024 * 1024, 4 * 1024 * 1024, 2000},
                          Case{333333, 4097, 0}, Case{100000000, 1 << 20, 9000}}) {
        FakeClock clock;
        const std::int64_t start = clock.now;
        QemCore::TransferRateLimiter limiter(c.rate, clock);
        std::int64_t total = 0;
        for (int i = 0; i < 500; ++i) {
            clock.now += c.writeMicros;
            total += c.block;
            limiter.Add(c.block);
        }
        const double seconds = (clock.now - start) / 1e6;
        const double achieved = total / seconds;
        const double device = c.writeMicros ? c.block / (c.writeMicros / 1e6) : 1e30;
        const double expected = device < c.rate ? device : c.rate;
        EXPECT_NEAR(achieved / expected, 1.0, 0.02) << c.rate << " " << c.block;
    }
}

TEST(Processor, FeatureBitsFollowTheIdentificationWords)
{
    struct Case {
        std::uint32_t ecx, edx;
        unsigned bits;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 1u << 23, QemCore::ProcessorMmx},
        {0, (1u << 23) | (1u << 25), QemCore::ProcessorMmx | QemCore::ProcessorSse},
        // no SSE2: bit 2 stays clear
        {(1u << 0) | (1u << 19), 1u << 25, QemCore::ProcessorSse | QemCore::ProcessorSse3 | QemCore::ProcessorSse41},
        {1u << 20, 1u << 26, QemCore::ProcessorSse2 | QemCore::ProcessorSse42},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1A7u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QemCore::ProcessorFeaturesFromCpuid(c.ecx, c.edx), c.bits) << std::hex << c.ecx << " " << c.edx;
}

TEST(Processor, QueriesAgreeWithTheStartUpFlags)
{
    const unsigned features = QemCore::ProcessorFeatures();
    EXPECT_EQ(features & ~0x1A7u, 0u);
    EXPECT_EQ(QemCore::SseAvailable, (features & QemCore::ProcessorSse) != 0);
    EXPECT_EQ(QemCore::Sse2Available, (features & QemCore::ProcessorSse2) != 0);
#if defined(__x86_64__)
    EXPECT_TRUE(QemCore::Sse2Available);  // every x86-64 processor has SSE2
#endif
    EXPECT_GE(QemCore::ProcessorCount(), 1);
}

}  // namespace
