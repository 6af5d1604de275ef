// Ph16 colour processing: defaults, log modes, gain tables, limits, white
// balance, saturation, tone curve texts, the refusals (including the lift of
// -1 and the 32-point tone curve) and the chain applied to a ramp.

#include "omek/pixel/VriPh16Processing.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QemCore::VriPh16Processing;

const std::string kSource = "vrel/qemcore/VriPh16Processing: ";

std::unique_ptr<ProcessingParameters> Process(const InputParameters& in, int mode = 1)
{
    auto out = std::make_unique<ProcessingParameters>();
    EXPECT_TRUE(GetProcessingParameters(*out, in, mode));
    return out;
}

void SetText(char (&field)[256], const char* text)
{
    std::snprintf(field, sizeof field, "%s", text);
}

TEST(Ph16Processing, DefaultsGiveTheIdentity)
{
    const InputParameters in;
    ASSERT_TRUE(in.IsValid());
    const auto out = Process(in);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(out->matrix[i], i % 4 == 0 ? 1 : 0, 1e-12) << i;
    for (double g : out->gains)
        EXPECT_EQ(g, 1.0);
    for (int i = 0; i < 65536; ++i)
        ASSERT_TRUE(out->toneTableRed[i] == i && out->toneTableGreen[i] == i && out->toneTableBlue[i] == i) << i;
    const std::uint16_t* gain[3] = {out->gainTableRed, out->gainTableGreen, out->gainTableBlue};
    for (const std::uint16_t* t : gain) {
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[64], 1024);
        EXPECT_EQ(t[1019], 65024);
        EXPECT_EQ(t[1020], 65535);
        EXPECT_EQ(t[1023], 65535);
    }
    EXPECT_EQ(out->lumaChromaMatrix[0], 0.2126);
    EXPECT_EQ(out->lumaChromaMatrix[4], -0.4542);
    EXPECT_EQ(out->lumaChromaMatrix[8], 0.5);

    // Flare 0 counts as 1.
    InputParameters flare;
    flare.flare = 0;
    flare.gamma = 1.8;
    InputParameters one = flare;
    one.flare = 1;
    const auto a = Process(flare), b = Process(one);
    EXPECT_EQ(0, std::memcmp(a->toneTableGreen, b->toneTableGreen, sizeof a->toneTableGreen));
}

TEST(Ph16Processing, LogModes)
{
    InputParameters in;
    in.logMode2 = 1;
    auto out = Process(in);
    EXPECT_EQ(0, std::memcmp(out->toneTableRed, out->toneTableGreen, sizeof out->toneTableRed));
    EXPECT_EQ(0, std::memcmp(out->toneTableRed, out->toneTableBlue, sizeof out->toneTableRed));
    EXPECT_EQ(out->toneTableRed[0], 0);
    EXPECT_EQ(out->toneTableRed[64], 2048);
    for (int i = 64543; i < 65536; ++i)
        ASSERT_EQ(out->toneTableRed[i], 65535) << i;
    in.logMode1 = 1; // takes precedence
    out = Process(in);
    EXPECT_EQ(out->toneTableBlue[65535], 65319);
    EXPECT_TRUE(std::is_sorted(out->toneTableBlue, out->toneTableBlue + 65536));
}

TEST(Ph16Processing, OutputLimits)
{
    InputParameters in;
    in.lowLimit = 2;
    in.highLimit = 1000;
    for (int logMode : {0, 1}) {
        in.logMode1 = logMode;
        const auto out = Process(in);
        for (const std::uint16_t* t : {out->toneTableRed, out->toneTableGreen, out->toneTableBlue}) {
            EXPECT_EQ(*std::min_element(t, t + 65536), 128);
            EXPECT_EQ(*std::max_element(t, t + 65536), logMode ? 64000 : 64000);
        }
    }
}

TEST(Ph16Processing, WhiteBalanceMatrixAndSaturation)
{
    // Camera matrix diag(2, 1, 0.5): the white balance takes the channels to
    // equal weight (W = identity) and the gains are (4, 2, 1).
    InputParameters in;
    const double camera[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5};
    std::memcpy(in.cameraMatrix, camera, sizeof camera);
    auto out = Process(in);
    EXPECT_NEAR(out->gains[0], 4, 1e-12);
    EXPECT_NEAR(out->gains[1], 2, 1e-12);
    EXPECT_NEAR(out->gains[2], 1, 1e-12);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(out->matrix[i], i % 4 == 0 ? 1 : 0, 1e-12) << i;
    EXPECT_EQ(out->gainTableRed[64], 4 * 0 + 1024 + 0); // base 0 at entry 64 stays 1024 under any gain

    // A general camera matrix: every row of the product M2 x W sums to 1
    // when M2 is the identity and no saturation or gain changes it.
    const double general[9] = {1.6, -0.4, -0.1, -0.3, 1.5, -0.2, 0.05, -0.5, 1.4};
    std::memcpy(in.cameraMatrix, general, sizeof general);
    const double colour[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(in.colourMatrix, colour, sizeof colour);
    out = Process(in);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(out->matrix[3 * r] + out->matrix[3 * r + 1] + out->matrix[3 * r + 2], 1, 1e-9) << r;

    // White balance mode 0: the saturation matrix times the channel gains,
    // gains 1.
    in.saturation = 0.5;
    in.gainRed = 2;
    out = Process(in, 0);
    const double w[3] = {0.3086, 0.6094, 0.082};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out->matrix[3 * r + c], (r == 0 ? 2 : 1) * ((r == c ? 0.5 : 0) + 0.5 * w[c]), 1e-12);
    for (double g : out->gains)
        EXPECT_EQ(g, 1.0);

    // Saturation 0: every row is the weight vector.
    InputParameters grey;
    grey.saturation = 0;
    out = Process(grey);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out->matrix[3 * r + c], w[c], 1e-12);
}

TEST(Ph16Processing, MatrixTexts)
{
    double m[9];
    ParseMatrixText("Cam 1 2 3 4 5 6 7 8 9", m);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[8], 9);
    const char* identity[] = {"1 2 3 0 0 0 7 8 9", "1 2 3 4 5 6 7 8", "1 2 3 4 nan 6 7 8 9", "1 2 3 4 inf 6 7 8 9", ""};
    for (const char* text : identity) {
        ParseMatrixText(text, m);
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(m[i], i % 4 == 0 ? 1 : 0) << text;
    }
    // Through the processing: a colour matrix with a zero row is the
    // identity; elements are rounded to six decimals.
    InputParameters in;
    const double colour[9] = {0.12345678, 0, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(in.colourMatrix, colour, sizeof colour);
    auto out = Process(in);
    EXPECT_NEAR(out->matrix[0], 1, 1e-12);
    const double rounded[9] = {0.12345678, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(in.colourMatrix, rounded, sizeof rounded);
    out = Process(in);
    EXPECT_NEAR(out->matrix[0], 0.123457, 1e-12);
}

TEST(Ph16Processing, ToneCurveTexts)
{
    struct Case {
        const char* text;
        std::vector<double> points; // x, y, x, y, ...
    } cases[] = {
        {"", {0, 0, 1, 1}},
        {"Std", {0, 0, 1, 1}},
        {"Std 0.0000 0.0000 0.5000 0.7000", {0, 0, 0.5, 0.7, 1, 1}},
        {"Std 0.2000 0.1000 0.9000 0.9500", {0, 0, 0.2, 0.1, 0.9, 0.95, 1, 1}},
        {"Std 0.0000 0.0000 0.5000 0.4000 0.5000 0.6000 1.0000 1.0000", {0, 0, 0.5, 0.4, 1, 1}},
        {"Std 0.3 0.2 0.6", {0, 0, 0.3, 0.2, 1, 1}}, // a trailing x is dropped
    };
    for (const Case& c : cases) {
        double x[32], y[32];
        const int n = ParseToneCurve(c.text, x, y);
        ASSERT_EQ(size_t(2 * n), c.points.size()) << c.text;
        for (int i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(x[i], c.points[2 * i]) << c.text;
            EXPECT_DOUBLE_EQ(y[i], c.points[2 * i + 1]) << c.text;
        }
    }
    // A curve through (0.5, 0.7) lifts the middle of the green table.
    InputParameters in;
    SetText(in.toneCurve, "Std 0.0000 0.0000 0.5000 0.7000");
    const auto out = Process(in);
    EXPECT_NEAR(out->toneTableGreen[32768], 0.7 * 65536, 2);
    EXPECT_EQ(out->toneTableGreen[0], 0);
    EXPECT_TRUE(std::is_sorted(out->toneTableGreen, out->toneTableGreen + 65536));
    // Three points at one x survive thinning as two; the tables stay defined.
    SetText(in.toneCurve, "Std 0 0 0.5 0.4 0.5 0.5 0.5 0.6 1 1");
    const auto runs = Process(in);
    EXPECT_EQ(runs->toneTableGreen[0], 0);
    EXPECT_GE(runs->toneTableGreen[65535], 65500);
    EXPECT_TRUE(std::is_sorted(runs->toneTableGreen, runs->toneTableGreen + 65536));
}

TEST(Ph16Processing, RefusedInputsLeaveTheOutput)
{
    auto out = std::make_unique<ProcessingParameters>();
    out->gains[0] = 42;
    QemLog::Capture capture;
    InputParameters in;
    EXPECT_FALSE(GetProcessingParameters(*out, in, -1));
    EXPECT_TRUE(capture.Has(kSource + "GetProcessingParameters - whiteBalanceMode < 0"));
    struct Field {
        double InputParameters::*field;
        double value;
    } invalid[] = {
        {&InputParameters::gamma, 0},     {&InputParameters::temperature, 0},   {&InputParameters::tint, 101},
        {&InputParameters::flare, -0.1},  {&InputParameters::blackOffset, 1.5}, {&InputParameters::hueAngle, -181},
        {&InputParameters::lift1, -1.01}, {&InputParameters::masterGain, 0},
    };
    for (const Field& f : invalid) {
        InputParameters bad;
        bad.*(f.field) = f.value;
        EXPECT_FALSE(bad.IsValid());
        EXPECT_FALSE(GetProcessingParameters(*out, bad, 1));
    }
    EXPECT_TRUE(capture.Has(kSource + "GetProcessingParameters - !input.IsValid()"));

    // A lift of -1 would divide by zero: refused in gamma mode.
    capture.Clear();
    InputParameters lift;
    lift.lift2 = -1;
    EXPECT_TRUE(lift.IsValid());
    EXPECT_FALSE(GetProcessingParameters(*out, lift, 1));
    EXPECT_TRUE(capture.Has(kSource + "GetProcessingParameters - lift == -1"));
    lift.lift2 = 1;
    EXPECT_TRUE(GetProcessingParameters(*out, lift, 1));
    out->gains[0] = 42;

    // 31 points read and the end point appended: more than the spline holds.
    std::string text = "S";
    for (int i = 1; i <= 31; ++i) {
        const std::string v = i < 10 ? ".0" + std::to_string(i) : "." + std::to_string(i);
        text += " " + v + " " + v;
    }
    InputParameters many;
    SetText(many.toneCurve, text.c_str());
    double x[32], y[32];
    EXPECT_EQ(ParseToneCurve(many.toneCurve, x, y), 32);
    capture.Clear();
    EXPECT_FALSE(GetProcessingParameters(*out, many, 1));
    EXPECT_TRUE(capture.Has(kSource + "GetProcessingParameters - tone curve of more than 31 points"));
    EXPECT_EQ(out->gains[0], 42);
    many.logMode2 = 1; // the log modes do not use the curve
    EXPECT_TRUE(GetProcessingParameters(*out, many, 1));
}

TEST(Ph16Processing, ChainOnARamp)
{
    // A camera setting with gamma, flare, black and lifts: a ramp through the
    // matrix and the tone tables stays ordered, black maps to the low limit
    // and the top of the ramp reaches the high limit.
    InputParameters in;
    in.gamma = 2.2;
    in.gammaRedOffset = 0.1;
    in.gammaBlueOffset = -0.1;
    in.flare = 2;
    in.cameraBlack = 0.02;
    in.lift0 = 0.05;
    in.lift1 = -0.5;
    in.lowLimit = 4;
    in.highLimit = 1020;
    SetText(in.toneCurve, "Std 0.0000 0.0000 0.2500 0.3000 0.7500 0.8000");
    const auto out = Process(in);
    const std::uint16_t* tables[3] = {out->toneTableRed, out->toneTableGreen, out->toneTableBlue};
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t* t = tables[c];
        EXPECT_TRUE(std::is_sorted(t, t + 65536)) << c;
        EXPECT_GE(t[0], 256) << c;
        EXPECT_EQ(t[65535], 65280) << c;
    }
    // The camera black and the flare lift black above the low limit; gamma
    // lifts the lower middle; the red table (lift 0.05, gamma + 0.1) lies
    // above the green one; the blue lift of -0.5 keeps the lower half of the
    // blue curve at the low limit.
    EXPECT_GT(out->toneTableGreen[0], 256);
    EXPECT_GT(out->toneTableGreen[16384], 16384);
    for (int i = 0; i < 65536; ++i)
        ASSERT_GE(out->toneTableRed[i], out->toneTableGreen[i]) << i;
    EXPECT_EQ(out->toneTableBlue[4096], 256);
    EXPECT_GT(out->toneTableBlue[32768], 256);
    for (int i = 0; i <= 65535; i += 257) {
        double rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = out->matrix[3 * c] * i + out->matrix[3 * c + 1] * i + out->matrix[3 * c + 2] * i;
        for (int c = 0; c < 3; ++c) {
            const int v = int(std::min(std::max(rgb[c], 0.0), 65535.0));
            EXPECT_EQ(v, i); // a grey ramp passes the identity matrix
        }
    }
}

} // namespace
