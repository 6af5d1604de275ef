// The Log90 tables of CineForm raw material against their formulas, and
// their first use from several threads at once.
#include "omek/codec/QemCineFormLut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using QemCineForm::Lut;

TEST(CineFormLut, TablesFollowTheirFormulas)
{
    const std::uint16_t* toLog = Lut::LinToLog90();
    const std::uint16_t* toLin = Lut::Log90ToLin();
    ASSERT_NE(toLog, nullptr);
    ASSERT_NE(toLin, nullptr);
    EXPECT_EQ(toLog[0], 0);
    EXPECT_EQ(toLog[256], 4345);
    EXPECT_EQ(toLog[32768], 55601);
    EXPECT_EQ(toLog[65535], 65535);  // clipped
    EXPECT_EQ(toLin[0], 0);
    EXPECT_EQ(toLin[32768], 6249);
    EXPECT_EQ(toLin[65535], 65530);  // scale 65535, not 65536
    int mismatches = 0;
    for (int i = 0; i < 65536; ++i) {
        const long double log90 = std::log1p(89.0L * i / 65536.0L) / std::log(90.0L) * 65536.0L;
        const long double lin = (std::pow(90.0L, i / 65536.0L) - 1.0L) / 89.0L * 65535.0L;
        const long double clipped = log90 > 65535.0L ? 65535.0L : log90;
        // Truncation toward zero; a value within a hair of an integer may
        // land on either side in double arithmetic.
        if (std::abs(static_cast<long double>(toLog[i]) - std::floor(clipped)) > (clipped - std::floor(clipped) < 1e-6L ? 1 : 0))
            ++mismatches;
        if (std::abs(static_cast<long double>(toLin[i]) - std::floor(lin)) > (lin - std::floor(lin) < 1e-6L ? 1 : 0))
            ++mismatches;
        if (i > 0) {
            EXPECT_GE(toLog[i], toLog[i - 1]);
            EXPECT_GE(toLin[i], toLin[i - 1]);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Each table undoes the other within the steps of the curve.
    for (int v : {0, 1000, 20000, 40000, 65000})
        EXPECT_NEAR(toLin[toLog[v]], v, 1 + v / 300) << v;
}

TEST(CineFormLut, FirstUseFromManyThreadsBuildsOnce)
{
    std::vector<const std::uint16_t*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&seen, t] { seen[t] = t % 2 ? Lut::Log90ToLin() : Lut::LinToLog90(); });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t) {
        ASSERT_NE(seen[t], nullptr);
        EXPECT_EQ(seen[t], t % 2 ? Lut::Log90ToLin() : Lut::LinToLog90());
    }
}

}  // namespace
