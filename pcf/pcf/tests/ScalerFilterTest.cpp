// Polyphase filter tables of the scaler: reference lines of every function
// and of the windows, flipping, and the refusals of bad tables.
#include "pcf/pcf/pcf_operation_scaler_utils.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ProcessingCoreFramework::Scaler;

// Filter table with the floats prefilled to 99.0, a value outside the weights expected here, so a
// float that was not written shows up.
struct Table {
    // A zero pitch or line count means "take the default": a row of taps floats and phases + 1
    // rows, so Table(4, 64) holds 65 x 4 = 260 floats. The initializer of values reads stride,
    // which works because stride is declared before values.
    Table(std::uint64_t tapsIn, std::uint64_t phasesIn, std::uint64_t pitchFloats = 0, std::uint64_t lines = 0)
        : taps(tapsIn), phases(phasesIn), stride(pitchFloats ? pitchFloats : tapsIn),
          values((lines ? lines : phasesIn + 1) * stride, 99.0f), lineCount(lines ? lines : phasesIn + 1)
    {
    }
    bool Create(bool flip, double scale, std::int32_t function, std::int32_t window, double bandwidth = 0.0)
    {
        // The pitch is handed over in bytes, four to a float, while stride counts floats.
        return ParameterCreationUtilsScaler::CreateFilterCoefficients(values.data(), stride * 4, lineCount, flip, taps,
                                                                      phases, bandwidth, scale, function, window);
    }
    // Copies the taps of row i and drops the padding of a wider row; i must be below lineCount.
    std::vector<float> Line(std::uint64_t i) const
    {
        return std::vector<float>(values.begin() + i * stride, values.begin() + i * stride + taps);
    }
    std::uint64_t taps, phases, stride;
    std::vector<float> values;
    std::uint64_t lineCount;
};

TEST(ScalerFilter, ReferenceLines)
{
    struct Case {
        const char* name;
        std::uint64_t taps;
        bool flip;
        double scale;
        std::int32_t function, window;
        std::uint64_t line;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {"hamming 0", 4, false, 1.0, FilterFunctionSinc, FilterWindowHamming, 0, {0, 1, 0, 0}},
        {"hamming 32", 4, false, 1.0, FilterFunctionSinc, FilterWindowHamming, 32,
         {-0.164310f, 0.664310f, 0.664310f, -0.164310f}},
        {"hamming 16", 4, false, 1.0, FilterFunctionSinc, FilterWindowHamming, 16,
         {-0.151597f, 0.944343f, 0.292967f, -0.085714f}},
        {"hamming 16 flipped", 4, true, 1.0, FilterFunctionSinc, FilterWindowHamming, 16,
         {-0.151597f, 0.944343f, 0.292967f, -0.085714f}},
        {"cubic 16", 4, false, 1.0, FilterFunctionCubic, FilterWindowUnknown, 16,
         {-0.070312f, 0.867188f, 0.226562f, -0.023438f}},
        {"nearest 32", 4, false, 1.0, FilterFunctionNearest, FilterWindowUnknown, 32, {0, 0, 1, 0}},
        {"nearest 32 flipped", 4, true, 1.0, FilterFunctionNearest, FilterWindowUnknown, 32, {0, 1, 0, 0}},
        {"hann half", 8, false, 0.5, FilterFunctionSinc, FilterWindowHann, 32,
         {-0.040468f, -0.073743f, 0.144705f, 0.469506f, 0.469506f, 0.144705f, -0.073743f, -0.040468f}},
        {"lanczos3", 6, false, 1.0, FilterFunctionSinc, FilterWindowLanczos3, 32,
         {0.024457f, -0.135870f, 0.611413f, 0.611413f, -0.135870f, 0.024457f}},
        {"kaiser low", 8, false, 1.0, FilterFunctionSinc, FilterWindowKaiserLow, 32,
         {-0.088935f, 0.130438f, -0.224131f, 0.682628f, 0.682628f, -0.224131f, 0.130438f, -0.088935f}},
        {"kaiser high", 8, false, 1.0, FilterFunctionSinc, FilterWindowKaiserHigh, 32,
         {-0.040591f, 0.086279f, -0.187851f, 0.642162f, 0.642162f, -0.187851f, 0.086279f, -0.040591f}},
    };
    for (const Case& c : cases) {
        Table table(c.taps, 64);
        // A refused table would still hold 99.0, so the test stops here instead of reporting each
        // tap.
        ASSERT_TRUE(table.Create(c.flip, c.scale, c.function, c.window)) << c.name;
        const std::vector<float> line = table.Line(c.line);
        // The expected values carry six decimals, hence the tolerance of 1.5e-6.
        for (std::size_t j = 0; j < c.expected.size(); ++j)
            EXPECT_NEAR(line[j], c.expected[j], 1.5e-6) << c.name << " tap " << j;
    }
}

TEST(ScalerFilter, RefusesBadTables)
{
    QemLog::Capture capture;
    struct Case {
        Table table;
        std::int32_t function;
        double bandwidth;
        const char* text;  // null: accepted
    };
    // The checks after the loop reach into this list by position (0 and 2), so new rows belong at
    // the end.
    std::vector<Case> cases;
    cases.push_back({Table(4, 64, 0, 65), FilterFunctionLinear, 0.0, nullptr});
    // 64 phases need 65 lines, as the line for phase 64 counts too; 64 lines are one short.
    cases.push_back({Table(4, 64, 0, 64), FilterFunctionLinear, 0.0, "Invalid filter lut line count"});
    cases.push_back({Table(4, 64, 5), FilterFunctionLinear, 0.0, nullptr});
    cases.push_back({Table(4, 64, 3), FilterFunctionLinear, 0.0, "Invalid filter lut column count"});
    // Three taps fail for being odd, 34 for being beyond the maximum of 32.
    cases.push_back({Table(3, 64), FilterFunctionLinear, 0.0, "Invalid number of filterTaps"});
    cases.push_back({Table(34, 64), FilterFunctionLinear, 0.0, "Invalid number of filterTaps"});
    // 96 is no power of two, and 512 is one but too large.
    cases.push_back({Table(4, 96), FilterFunctionLinear, 0.0, "Invalid number of filterPhases"});
    cases.push_back({Table(4, 512), FilterFunctionLinear, 0.0, "Invalid number of filterPhases"});
    cases.push_back({Table(4, 64), 5, 0.0, "Invalid Create Coefficients"});
    // A bandwidth of -1.0 does not meet the range condition of the next row, so the refusal is
    // reported with a different text.
    cases.push_back({Table(4, 64), FilterFunctionSinc, -1.0, "Invalid Create Coefficients"});
    cases.push_back({Table(4, 64), FilterFunctionLinear, 1.5,
                     "( filterBandwidth > 1.0 ) || ( filterBandwidth < -1.0 )"});
    cases.push_back({Table(4, 64), FilterFunctionUnknown, 0.0, "filterFunction == Scaler::FilterFunctionUnknown"});
    for (Case& c : cases) {
        // Cleared for each row, so that a text logged by an earlier row cannot satisfy this one.
        capture.Clear();
        // The Hann window goes to all rows: the sinc needs a window, and the linear rows are
        // accepted with one.
        const bool ok = c.table.Create(false, 1.0, c.function, FilterWindowHann, c.bandwidth);
        EXPECT_EQ(ok, c.text == nullptr) << (c.text ? c.text : "accepted");
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.text;
        }
    }
    // The padding float of a wider line is left untouched.
    EXPECT_EQ(cases[2].table.values[4], 99.0f);
    // Row 16, tap 1 of the table with a pitch of five floats: the phase is 16/64 = 0.25, so the
    // linear weight is 1 - 0.25 = 0.75. A pitch mistaken for four floats would put another value
    // here.
    EXPECT_FLOAT_EQ(cases[2].table.values[5 * 16 + 1], 0.75f);

    // Two bytes off a float boundary. The 65 lines of 16 bytes would now end two bytes past the
    // vector, so the refusal has to come before the first write.
    float* misaligned = reinterpret_cast<float*>(reinterpret_cast<char*>(cases[0].table.values.data()) + 2);
    EXPECT_FALSE(ParameterCreationUtilsScaler::CreateFilterCoefficients(misaligned, 16, 65, false, 4, 64, 0.0, 1.0,
                                                                        FilterFunctionLinear, FilterWindowUnknown));
    EXPECT_TRUE(capture.Has("pFilterLut is misaligned"));
    double value = 0.0;
    EXPECT_FALSE(ParameterCreationUtilsScaler::CalculateFilterCoefficient(1, 4, 0, 64, 0.0, 1.0, FilterFunctionSinc,
                                                                          FilterWindowUnknown, value));
    EXPECT_TRUE(capture.Has(
        "( filterFunction == Scaler::FilterFunctionSinc ) && ( filterWindow == Scaler::FilterWindowUnknown )"));
    // With 64 phases the last line of a table is 64, so phase 65 lies outside it.
    EXPECT_FALSE(ParameterCreationUtilsScaler::CalculateFilterCoefficient(1, 4, 65, 64, 0.0, 1.0, FilterFunctionLinear,
                                                                          FilterWindowUnknown, value));
    EXPECT_TRUE(capture.Has("phase >= filterPhases"));
    EXPECT_FALSE(ParameterCreationUtilsScaler::CalculateFilterCoefficient(1, 4, 0, 64, 0.0, 0.0, FilterFunctionLinear,
                                                                          FilterWindowUnknown, value));
    EXPECT_TRUE(capture.Has("filterScale <= 0.0"));
}

}  // namespace
