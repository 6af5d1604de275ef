// Deinterlacing: the polyphase banks and their field interpolation, motion
// detection, and the work in its three modes.
#include "render/QemRenderDeinterlace.h"

#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using rendertest::At;
using rendertest::Image;

// Three even heights share one eight-phase geometry, while 1081 lines need 2162 phases. Between
// the two parities of 1080 lines only the start offset, the start and the order of the cycle
// differ.
TEST(DeinterlaceFilter, BanksOfEvenAndOddHeights)
{
    struct Case {
        int height;
        int parity;
        // Step over phase count is the advance in field lines for one output line: 4 / 8 = 0.5 at
        // 1080 lines, 1080 / 2162 = 540 / 1081 at 1081 lines. The tap counts equal 3 * phases - 1,
        // hence 23 and 6485.
        int phases, step, taps, startOffset;
        float start;
        std::vector<int> cycle;  // empty: only its length is checked
        // Phase count divided by its greatest common divisor with the step: 8 / 4 = 2 and 2162 / 2
        // = 1081.
        std::size_t cycleLength;
    } cases[] = {
        {1080, 0, 8, 4, 23, 4, -1.375f, {0, 4}, 2},
        {1080, 1, 8, 4, 23, 0, -1.875f, {4, 0}, 2},
        {576, 0, 8, 4, 23, 4, -1.375f, {0, 4}, 2},
        {486, 1, 8, 4, 23, 0, -1.875f, {4, 0}, 2},
        {1081, 0, 2162, 1080, 6485, 1080, -1.5f, {}, 1081},
    };
    for (const Case& c : cases) {
        QemRenderDeinterlaceFilter filter(8, c.height, 3, 1.0f);
        ASSERT_TRUE(filter.IsValid()) << c.height;
        const QemRenderPolyphaseBank& bank = filter.Bank(c.parity);
        EXPECT_EQ(bank.phaseCount, c.phases) << c.height;
        EXPECT_EQ(bank.halfPhases, c.phases / 2) << c.height;
        EXPECT_EQ(bank.step, c.step) << c.height;
        EXPECT_EQ(bank.tapCount, c.taps) << c.height;
        EXPECT_EQ(bank.startOffset, c.startOffset) << c.height << " parity " << c.parity;
        // PhaseOrder fills this through its pointer and returns the phases of successive output
        // lines, which repeat after the length of the cycle.
        float start = 0.0f;
        const std::vector<std::int32_t> cycle = QemRenderDeinterlaceFilter::PhaseOrder(bank, &start);
        EXPECT_NEAR(start, c.start, 1e-3f) << c.height << " parity " << c.parity;
        EXPECT_EQ(cycle.size(), c.cycleLength) << c.height;
        if (!c.cycle.empty()) {
            EXPECT_EQ(std::vector<int>(cycle.begin(), cycle.end()), c.cycle) << c.height;
        }
        // Index 4 stands for half a field line only in a bank of eight phases; among 2162 it is
        // another fraction.
        if (c.phases == 8) {
            // Phase 0 keeps the line, phase 4 averages the two neighbours.
            ASSERT_EQ(bank.phases[0].size(), 3u);
            EXPECT_NEAR(bank.phases[0][0], 0.0f, 1e-6f);
            EXPECT_NEAR(bank.phases[0][1], 1.0f, 1e-6f);
            EXPECT_NEAR(bank.phases[0][2], 0.0f, 1e-6f);
            // Phases of one bank differ in tap count, three for phase 0 and two here, so code that
            // applies them must take the length from the phase itself.
            ASSERT_EQ(bank.phases[4].size(), 2u);
            EXPECT_FLOAT_EQ(bank.phases[4][0], 0.5f);
            EXPECT_FLOAT_EQ(bank.phases[4][1], 0.5f);
        }
        // Every phase is normalised.
        for (const std::vector<float>& phase : bank.phases) {
            // Weights that did not sum to 1 would brighten or darken interpolated lines against
            // copied ones.
            float sum = 0.0f;
            for (float t : phase)
                sum += t;
            EXPECT_NEAR(sum, 1.0f, 1e-4f);
        }
    }
    // Too few lines for a field: no filter.
    EXPECT_FALSE(QemRenderDeinterlaceFilter(8, 1, 3, 1.0f).IsValid());
    // The height is valid here, so the width of 0 alone makes the filter invalid.
    EXPECT_FALSE(QemRenderDeinterlaceFilter(0, 1080, 3, 1.0f).IsValid());
}

TEST(DeinterlaceFilter, MissingLinesFromTheKeptField)
{
    const int width = 4, height = 1080;
    QemRenderDeinterlaceFilter filter(width, height, 3, 1.0f);
    ASSERT_TRUE(filter.IsValid());
    const Image source = rendertest::Picture(width, height, 7);
    // Weights hold one float per pixel, whereas images hold four.
    Image ones(static_cast<std::size_t>(width) * height, 1.0f);
    Image zeros(static_cast<std::size_t>(width) * height, 0.0f);

    // Parity 0, motion 1: line 1 is the mean of lines 0 and 2; line 0 copied.
    Image out(source.size(), -1.0f);
    ASSERT_TRUE(filter.Apply(source.data(), out.data(), ones.data(), 0, 0, height));
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(At(out, width, x, 1)[k], 0.5f * (At(source, width, x, 0)[k] + At(source, width, x, 2)[k]),
                        1e-5f);
        // Interpolated lines get an alpha of exactly 1, while kept lines carry all four source
        // components over.
        EXPECT_EQ(At(out, width, x, 1)[3], 1.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(At(out, width, x, 0)[k], At(source, width, x, 0)[k]);
    }
    // Motion 0: the weave keeps the source's own line.
    ASSERT_TRUE(filter.Apply(source.data(), out.data(), zeros.data(), 0, 0, height));
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(At(out, width, 2, 1)[k], At(source, width, 2, 1)[k]);
    // Parity 1 without weights: line 0 is line 1 with itself, line 2 the
    // mean of lines 1 and 3; the bottom line of parity 1 stays.
    ASSERT_TRUE(filter.Apply(source.data(), out.data(), nullptr, 1, 0, height));
    // Null weights interpolate in full, as weights of 1 do.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(At(out, width, 3, 0)[k], At(source, width, 3, 1)[k], 1e-5f);
        EXPECT_NEAR(At(out, width, 3, 2)[k], 0.5f * (At(source, width, 3, 1)[k] + At(source, width, 3, 3)[k]),
                    1e-5f);
    }
    // Missing images: false, nothing written.
    Image untouched(source.size(), -2.0f);
    // The pointers must be checked before the first write, since the output is valid in this call
    // and has to keep its -2.
    EXPECT_FALSE(filter.Apply(nullptr, untouched.data(), nullptr, 0, 0, height));
    EXPECT_FALSE(filter.Apply(source.data(), nullptr, nullptr, 0, 0, height));
    EXPECT_EQ(untouched[0], -2.0f);
}

// Recomputes the missing lines with PhaseOrder and InterpolateField and expects Apply to give the
// same, so a change to how one of them counts positions or phases must be made in all.
TEST(DeinterlaceFilter, OddHeightsStayInsideTheFrame)
{
    // 9 lines: parity 0 keeps five lines, parity 1 four; no tap may read
    // past line 8 (the frame is exactly 9 lines long).
    const int width = 3, height = 9;
    QemRenderDeinterlaceFilter filter(width, height, 3, 1.0f);
    ASSERT_TRUE(filter.IsValid());
    const Image source = rendertest::Picture(width, height, 11);
    for (int parity = 0; parity < 2; ++parity) {
        Image out(source.size(), -1.0f);
        ASSERT_TRUE(filter.Apply(source.data(), out.data(), nullptr, parity, 0, height));
        float start = 0.0f;
        const QemRenderPolyphaseBank& bank = filter.Bank(parity);
        const std::vector<std::int32_t> cycle = QemRenderDeinterlaceFilter::PhaseOrder(bank, &start);
        for (int y = 0; y < height; ++y) {
            if ((y & 1) == parity)
                continue;
            // The cast comes before the division, which in integers would give 0 whenever the step
            // is below the phase count.
            const float x = static_cast<float>(bank.step) / bank.phaseCount * y + start;
            // The phase depends on the line modulo the cycle length, so lines y and y +
            // cycle.size() share their taps.
            const std::vector<float>& taps = bank.phases[cycle[y % cycle.size()]];
            for (int c = 0; c < width; ++c) {
                float rgb[3];
                filter.InterpolateField(source.data(), taps, c, x, parity, rgb);
                // Apply limits its results to 0..1, so the direct result is limited in the same
                // way before the comparison.
                for (int k = 0; k < 3; ++k)
                    EXPECT_FLOAT_EQ(At(out, width, c, y)[k], std::min(1.0f, std::max(0.0f, rgb[k])))
                        << "parity " << parity << " line " << y;
            }
        }
    }
}

TEST(DeinterlaceFilter, ResultsLimitedAndAlphaOne)
{
    const int width = 2, height = 8;
    QemRenderDeinterlaceFilter filter(width, height, 3, 1.0f);
    Image source(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = At(source, width, x, y);
            p[0] = 3.0f;
            p[1] = -2.0f;
            // Only odd lines hold a NaN. Parity 0 rebuilds them from the even lines, which give
            // 0.5, so the NaN enters through the blend with the line's own pixel.
            p[2] = y % 2 ? std::nanf("") : 0.5f;
            // Differs from 1, so that an alpha copied from the source would show.
            p[3] = 0.25f;
        }
    Image weights(static_cast<std::size_t>(width) * height, 0.5f);
    Image out(source.size(), -1.0f);
    ASSERT_TRUE(filter.Apply(source.data(), out.data(), weights.data(), 0, 0, height));
    for (int y = 1; y < height; y += 2)
        for (int x = 0; x < width; ++x) {
            const float* p = At(out, width, x, y);
            EXPECT_EQ(p[0], 1.0f);
            EXPECT_EQ(p[1], 0.0f);
            // A limit written as std::min(1.0f, std::max(0.0f, v)) would give 0 here: comparisons
            // with NaN are false, and std::max then returns its first argument.
            EXPECT_EQ(p[2], 1.0f);  // not a number after the blend
            EXPECT_EQ(p[3], 1.0f);
        }
}

TEST(DeinterlaceMotion, WeightsFromEvenLineDifferences)
{
    const int width = 5, height = 12;
    Image a(static_cast<std::size_t>(width) * height * 4, 0.0f);
    // Identical frames: motion only at the top three lines and the last.
    {
        QemRenderMotionMap map(width, height);
        ASSERT_TRUE(map.Detect(a.data(), a.data(), 0.009f, 0.02f, 0, height));
        for (int y = 0; y < height; ++y) {
            // These lines report motion even for identical frames, so they are interpolated rather
            // than woven.
            const bool edge = y <= 2 || y == height - 1;
            for (int x = 0; x < width; ++x) {
                // The outermost columns reach only three quarters of the weight that the inner
                // ones get.
                const float expect = !edge ? 0.0f : (x == 0 || x == width - 1 ? 0.75f : 1.0f);
                EXPECT_FLOAT_EQ(map.Values()[y * width + x], expect) << y << "," << x;
            }
        }
    }
    // A difference in one component of every pixel of even line 4 (and the
    // lines 3 to 5 that compare it): 0.009 weighs 0, 0.0145 half, 0.02 full.
    const struct {
        float difference;
        // The weight rises linearly between the two thresholds, (0.0145 - 0.009) / (0.02 - 0.009)
        // = 0.5, and is held at 0 below them and at 1 above.
        float weight;
    } cases[] = {{0.009f, 0.0f}, {0.0145f, 0.5f}, {0.02f, 1.0f}, {0.5f, 1.0f}, {0.001f, 0.0f}};
    for (const auto& c : cases) {
        Image b = a;
        // One changed component is enough for the full weight; it is not averaged with the
        // unchanged ones.
        for (int x = 0; x < width; ++x)
            At(b, width, x, 4)[1] = c.difference;
        QemRenderMotionMap map(width, height);
        ASSERT_TRUE(map.Detect(a.data(), b.data(), 0.009f, 0.02f, 3, 6));
        // Column 2 is an inner one, so the lower weight of the outer columns plays no part.
        for (int y = 3; y < 6; ++y)
            EXPECT_NEAR(map.Values()[y * width + 2], c.weight, 1e-5f) << c.difference << " line " << y;
        EXPECT_EQ(map.Values()[6 * width + 2], 0.0f);  // outside the band: untouched
    }
}

// The frames of one stream; frame n is a distinct picture.
struct Stream {
    Stream(int width, int height, int count) : width(width), height(height)
    {
        for (int i = 0; i < count; ++i)
            frames.push_back(rendertest::Picture(width, height, 100 + i));
        // These point into the object's own frames. A copied Stream would still refer to the
        // original's pixels, so pass it by reference.
        for (Image& f : frames)
            pointers.push_back(f.data());
    }
    int width, height;
    std::vector<Image> frames;
    std::vector<float*> pointers;
};

// Runs one work from start to end. SetFields comes before Execute and returns true when the work
// was not issued. Execute is called either way, so a caller has to look at notIssued as well as
// result. The fill of -1 remains where nothing was rendered.
Image Deinterlace(QemRenderContext* render, QemRenderDeinterlaceContext* context, Stream& stream, int count, int index,
          int flags, int* result, bool* notIssued)
{
    Image out(stream.frames[0].size(), -1.0f);
    QemRenderDeinterlace work(render, context);
    *notIssued = work.SetFields(out.data(), stream.pointers.data(), count, index, flags);
    *result = work.Execute();
    return out;
}

TEST(DeinterlaceWork, LineDoublingByParity)
{
    rendertest::Context render(0);
    for (int height : {8, 9}) {
        Stream stream(6, height, 1);
        QemRenderDeinterlaceContext context(render, 0, 0, 6, height);
        const struct {
            int flags;
            // Flag values 2 and 4 each switch the parity, and together they cancel out: 2 and 4
            // give 1, 6 gives 0 again.
            int parity;
        } cases[] = {{0, 0}, {2, 1}, {4, 1}, {6, 0}};
        for (const auto& c : cases) {
            int result = -1;
            bool notIssued = true;
            const Image out = Deinterlace(render, &context, stream, 1, 0, c.flags, &result, &notIssued);
            EXPECT_FALSE(notIssued);
            EXPECT_EQ(result, 0);
            for (int y = 0; y < height; ++y) {
                int from = (y & ~1) + c.parity;
                if (from >= height)
                    from -= 2;  // the last line of an odd frame with parity 1
                EXPECT_TRUE(rendertest::SamePixel(At(out, 6, 3, y), At(stream.frames[0], 6, 3, from)))
                    << "height " << height << " flags " << c.flags << " line " << y;
            }
        }
    }
}

TEST(DeinterlaceWork, MotionAdaptiveWaitsForTheNextFrame)
{
    const int width = 16, height = 20;
    Stream stream(width, height, 4);
    rendertest::Context render(0);
    QemRenderDeinterlaceContext adaptive(render, 0, 1, width, height);
    QemRenderDeinterlaceContext filtered(render, 0, 2, width, height);
    int result = -1;
    bool notIssued = false;
    // Count 3, index 2: no next frame, the work waits (nothing recorded).
    {
        Image out(stream.frames[0].size(), -1.0f);
        QemRenderDeinterlace work(render, &adaptive);
        // The next frame would be index 3, which a count of 3 does not contain. The same work can
        // be given its fields again once the count has grown.
        EXPECT_TRUE(work.SetFields(out.data(), stream.pointers.data(), 3, 2, 0));
        // Waiting is not an error, so the result stays 0.
        EXPECT_EQ(work.Result(), 0);
        // Count 4: it starts.
        EXPECT_FALSE(work.SetFields(out.data(), stream.pointers.data(), 4, 2, 0));
        EXPECT_EQ(work.Execute(), 0);
        EXPECT_NE(out[0], -1.0f);
    }
    // Without motion detection mode 1 is mode 2.
    const Image last = Deinterlace(render, &adaptive, stream, 3, 2, 1, &result, &notIssued);
    // Flag 1 switches motion detection off, so the count and index that had to wait above are now
    // issued at once.
    EXPECT_FALSE(notIssued);
    EXPECT_EQ(result, 0);
    const Image interpolated = Deinterlace(render, &filtered, stream, 3, 2, 0, &result, &notIssued);
    EXPECT_TRUE(rendertest::SameBytes(last, interpolated));
}

TEST(DeinterlaceWork, RefusedSettingsAndFieldTables)
{
    const int width = 8, height = 8;
    Stream stream(width, height, 2);
    // The same valid frame 65 times, so that the count alone is the reason for the refusal.
    std::vector<float*> many(65, stream.pointers[0]);
    rendertest::Context render(0);
    QemRenderDeinterlaceContext plain(render, 0, 0, width, height);
    QemRenderDeinterlaceContext option1(render, 1, 0, width, height);
    QemRenderDeinterlaceContext option2(render, 2, 0, width, height);
    QemRenderDeinterlaceContext badMode(render, 0, 3, width, height);
    // A height of 1 gives no valid filter. Mode 2 reports that as a memory error, not as a
    // parameter error.
    QemRenderDeinterlaceContext tooShort(render, 0, 2, width, 1);
    const struct {
        QemRenderDeinterlaceContext* context;
        float* const* frames;
        // Valid indices run from 0 to count - 1; the table tries both sides of that range, -1 and
        // 2 for a count of 2.
        int count, index;
        int result;
    } cases[] = {
        {&option1, stream.pointers.data(), 1, 0, QEMRENDER_NOT_IMPLEMENTED},
        {&option2, stream.pointers.data(), 1, 0, QEMRENDER_PARAMETER_ERROR},
        {&badMode, stream.pointers.data(), 1, 0, QEMRENDER_PARAMETER_ERROR},
        {&plain, many.data(), 65, 0, QEMRENDER_PARAMETER_ERROR},
        {&plain, stream.pointers.data(), 2, 2, QEMRENDER_PARAMETER_ERROR},
        {&plain, stream.pointers.data(), 2, -1, QEMRENDER_PARAMETER_ERROR},
        {&plain, nullptr, 1, 0, QEMRENDER_PARAMETER_ERROR},
        {&tooShort, stream.pointers.data(), 1, 0, QEMRENDER_MALLOC_ERROR},
    };
    for (const auto& c : cases) {
        Image out(stream.frames[0].size(), -1.0f);
        QemRenderDeinterlace work(render, c.context);
        // A refusal returns true just as waiting does; only the code from Execute tells the two
        // apart.
        EXPECT_TRUE(work.SetFields(out.data(), c.frames, c.count, c.index, 0));
        EXPECT_EQ(work.Execute(), c.result) << c.count << " " << c.index;
        EXPECT_EQ(out[0], -1.0f);  // never rendered
    }
}

TEST(DeinterlaceWork, BandsOnWorkersMatchOneThread)
{
    const int width = 64, height = 96;
    Stream stream(width, height, 3);
    rendertest::Context single(0);
    rendertest::Context workers(4);
    for (int mode = 0; mode < 3; ++mode) {
        // Each context is built for one render context, so the two runs cannot share one.
        QemRenderDeinterlaceContext one(single, 0, mode, width, height);
        QemRenderDeinterlaceContext many(workers, 0, mode, width, height);
        int result = -1;
        bool notIssued = true;
        // Index 1 of 3 has a frame on either side, so mode 1 really detects motion here instead of
        // waiting.
        const Image a = Deinterlace(single, &one, stream, 3, 1, 2, &result, &notIssued);
        EXPECT_EQ(result, 0);
        const Image b = Deinterlace(workers, &many, stream, 3, 1, 2, &result, &notIssued);
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(notIssued);
        // Compared byte for byte, without a tolerance: where the frame is cut into bands must not
        // change a pixel, in the motion map as little as in the output.
        EXPECT_TRUE(rendertest::SameBytes(a, b)) << "mode " << mode;
    }
}

}  // namespace
