// Scaler placement, size and filter-shape validation and filter design.
// Most cases build the scaler on a context whose workers never start, so
// that only the placement runs.
#include "render/QemRenderScaler.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

using rendertest::Image;
using rendertest::ManualContext;

constexpr double kPi = 3.141592653589793;

// Version 1 is enough where name, taps and phases matter. Tests that depend on pixelAspect pass 2,
// and those that depend on flags pass 3.
QemRenderScalerFilter Record(const char* name, int taps = 4, int phases = 64, int version = 1)
{
    QemRenderScalerFilter f{};
    f.version = version;
    std::strncpy(f.name, name, sizeof(f.name) - 1);
    f.taps = taps;
    f.phases = phases;
    f.pixelAspect = 1.0;
    f.flags = 3;
    return f;
}

// A scaler over images of the given sizes, placed but never run.
struct Placed {
    // The sizes go unchecked into the buffers, so they must be positive; whether the scaler
    // accepts them shows in Result and Ready, not as a failed construction.
    Placed(int sw, int sh, int dw, int dh, float angle = 0.0f, const QemRenderScalerFilter* filter = nullptr,
           float xScale = 1.0f, float yScale = 1.0f)
        : context(2),
          source(static_cast<std::size_t>(sw) * sh * 4, 0.5f),
          destination(static_cast<std::size_t>(dw) * dh * 4, 0.0f),
          scaler(new QemRenderScaler(context, destination.data(), dw, dh, source.data(), sw, sh, xScale, yScale, 0.0f,
                                     0.0f, angle, 0.0f, filter, nullptr))
    {
    }
    // The member order matters. Members are built from the top down, so context and images exist
    // when the scaler takes their pointers, and they are destroyed from the bottom up, so the
    // scaler goes while those are still alive.
    ManualContext context;
    Image source, destination;
    std::unique_ptr<QemRenderScaler> scaler;
};

TEST(ScalerPlacement, AnglesGiveQuarterTurnsAndResidual)
{
    // An angle is split into a half turn, expressed by inverting both mirrors, a quarter turn of
    // -1, 0 or 1 and a rest. 170 is 180 - 10: mirrored, rest -10. -135 is -90 - 45. 45 itself
    // stays a rest and makes no quarter turn. 3420 is nine full turns and 180.
    struct Case {
        float angle;
        int quarter;
        double residualDegrees;
        bool mirrored;  // a half turn inverts both mirror flags
    } cases[] = {
        {0, 0, 0, false},    {180, 0, 0, true},  {-180, 0, 0, true}, {90, 1, 0, false},
        {100, 1, 10, false}, {-135, -1, -45, false}, {45, 0, 45, false}, {170, 0, -10, true},
        {3420, 0, 0, true},  {3600, 0, 0, false}, {-3420, 0, 0, false}, {-90, -1, 0, false},
    };
    for (const Case& c : cases) {
        Placed p(64, 64, 64, 64, c.angle);
        const QemRenderScaler& s = *p.scaler;
        EXPECT_EQ(s.Result(), 0) << c.angle;
        EXPECT_EQ(s.QuarterTurns(), c.quarter) << c.angle;
        // The table gives degrees, while the scaler reports the rest in radians.
        EXPECT_NEAR(s.ResidualAngle(), c.residualDegrees / 180.0 * kPi, 1e-12) << c.angle;
        EXPECT_EQ(s.MirrorX(), c.mirrored) << c.angle;
        EXPECT_EQ(s.MirrorY(), c.mirrored) << c.angle;
    }
    EXPECT_EQ(QemRenderScaler::NormalizeAngle(3420.0), 180.0);
    EXPECT_EQ(QemRenderScaler::NormalizeAngle(3600.0), 0.0);
    EXPECT_EQ(QemRenderScaler::NormalizeAngle(-180.0), 180.0);
    // -3419 plus ten full turns is 181, which is past 180 and so comes back as -179.
    EXPECT_EQ(QemRenderScaler::NormalizeAngle(-3419.0), 181.0 - 360.0);
}

TEST(ScalerPlacement, QuarterTurnOfFullHdWorksOnASquare)
{
    Placed turned(1920, 1080, 1280, 720, 90.0f);
    EXPECT_EQ(turned.scaler->Result(), 0);
    // With a quarter turn the working area is a square on the longer side, so that the picture
    // fits both before and after turning. The 1080 rows are centred in 1920: (1920 - 1080) / 2 =
    // 420 above and below.
    EXPECT_EQ(turned.scaler->WorkingWidth(), 1920);
    EXPECT_EQ(turned.scaler->WorkingHeight(), 1920);
    EXPECT_EQ(turned.scaler->VerticalPad(), 420);
    EXPECT_EQ(turned.scaler->HorizontalPad(), 0);

    Placed straight(1920, 1080, 1280, 720, 0.0f);
    EXPECT_EQ(straight.scaler->WorkingWidth(), 1920);
    EXPECT_EQ(straight.scaler->WorkingHeight(), 1080);
    EXPECT_EQ(straight.scaler->VerticalPad(), 0);
    // The pixel aspect and the scales swap with the turn.
    QemRenderScalerFilter aspect = Record("", 4, 64, 2);
    aspect.pixelAspect = 2.0;
    // After the turn the horizontal scale is yScale / aspect = 0.25 / 2 = 0.125 and the vertical
    // one is xScale * aspect = 0.5 * 2 = 1.
    Placed wide(256, 128, 256, 256, 90.0f, &aspect, 0.5f, 0.25f);
    EXPECT_DOUBLE_EQ(wide.scaler->HorizontalScale(), 0.125);
    EXPECT_DOUBLE_EQ(wide.scaler->VerticalScale(), 1.0);
}

TEST(ScalerPlacement, TapsAndPhasesOutOfShapeFallBackToFourAndSixtyFour)
{
    struct Case {
        // Taps and phases are replaced together: 8 taps with 33 phases end as 4 and 64, although 8
        // alone would do. A replaced shape leaves code 3 behind but does not stop the placement,
        // so Result and Ready have to be checked separately.
        int taps, phases;
        int expectTaps, expectPhases, expectResult;
        const char* message;
    } cases[] = {
        {6, 64, 4, 64, 3, "QemRenderScaler::InitFilter: Taps not multiple of 4 or Phases not even"},
        {8, 33, 4, 64, 3, "QemRenderScaler::InitFilter: Taps not multiple of 4 or Phases not even"},
        {0, 0, 4, 64, 0, nullptr},  // 0 in the record means the default
        {-4, 64, 4, 64, 3, "QemRenderScaler::InitFilter: Taps or Phases out of range"},
        {8, -2, 4, 64, 3, "QemRenderScaler::InitFilter: Taps or Phases out of range"},
        {8, 32, 8, 32, 0, nullptr},
        // Taps beyond the source side would fill the borders from outside it.
        {72, 32, 4, 64, 3, "QemRenderScaler::InitFilter: Taps larger than the source"},
    };
    for (const Case& c : cases) {
        // Set up before the scaler, because the messages are logged during its construction.
        QemLog::Capture capture;
        const QemRenderScalerFilter f = Record("Lanczos3", c.taps, c.phases);
        Placed p(64, 64, 128, 128, 0.0f, &f);
        EXPECT_EQ(p.scaler->Taps(), c.expectTaps) << c.taps << "/" << c.phases;
        EXPECT_EQ(p.scaler->Phases(), c.expectPhases) << c.taps << "/" << c.phases;
        EXPECT_EQ(p.scaler->Result(), c.expectResult) << c.taps << "/" << c.phases;
        // The placement goes on with the replaced shape.
        EXPECT_TRUE(p.scaler->Ready()) << c.taps << "/" << c.phases;
        if (c.message) {
            EXPECT_TRUE(capture.Has(std::string(c.message) + "\n")) << c.message;
        }
    }
}

TEST(ScalerPlacement, SizesAndAspectAreValidated)
{
    // A side of 31 is too small and one of 10001 too large. The aspect has open limits: 999
    // passes, while 1000 and 0.001 are refused. Unlike a bad filter shape, these errors leave no
    // placement, so ready is false along with code 3.
    struct Case {
        int sw, sh, dw, dh;
        double aspect;
        int result;
        bool ready;
        const char* message;
    } cases[] = {
        // 48 passes the size check but is below the 64 phases.
        {48, 48, 48, 48, 1.0, 3, false, "QemRenderScaler::SelectAndPlace(): Invalid parameters."},
        {31, 64, 64, 64, 1.0, 3, false, "QemRenderScaler::Init: Src image to small"},
        {64, 64, 64, 20, 1.0, 3, false, "QemRenderScaler::Init: Dst image to small"},
        {10001, 64, 64, 64, 1.0, 3, false, "QemRenderScaler::Init: Src image too large"},
        {64, 64, 64, 10001, 1.0, 3, false, "QemRenderScaler::Init: Dst image too large"},
        {64, 64, 64, 64, 999.0, 0, true, nullptr},
        {64, 64, 64, 64, 1000.0, 3, false, "QemRenderScaler::SelectAndPlace(): Invalid parameters."},
        {64, 64, 64, 64, 0.001, 3, false, "QemRenderScaler::SelectAndPlace(): Invalid parameters."},
        {64, 64, 64, 64, std::nan(""), 3, false, "QemRenderScaler::SelectAndPlace(): Invalid parameters."},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        rendertest::Context context(0);
        // Version 2, so that the scaler takes the aspect from the record.
        QemRenderScalerFilter f = Record("", 4, 64, 2);
        f.pixelAspect = c.aspect;
        // Refused sizes are never read: a small buffer stands for them.
        Image source(64 * 64 * 4, 0.5f), destination(64 * 64 * 4, 7.0f);
        QemRenderScaler scaler(context, destination.data(), c.dw, c.dh, source.data(), c.sw, c.sh, 1, 1, 0, 0, 0,
                               0, &f, nullptr);
        EXPECT_EQ(scaler.Result(), c.result) << c.sw << "x" << c.sh << " " << c.aspect;
        EXPECT_EQ(scaler.Ready(), c.ready) << c.sw << "x" << c.sh << " " << c.aspect;
        if (c.message) {
            EXPECT_TRUE(capture.Has(std::string(c.message) + "\n")) << c.message;
        }
        // For refused sizes this returns the recorded code. The one accepted case runs in full,
        // which the buffers allow because its sizes are 64x64.
        EXPECT_EQ(scaler.Execute(), c.result);
    }
    // A side that is not a number, a shift or an angle that is not a number
    // never reaches a table.
    ManualContext context(2);
    Image source(64 * 64 * 4, 0.5f), destination(64 * 64 * 4, 7.0f);
    // Sizes and scales are the ones that pass elsewhere, so the angle alone can cause the refusal.
    QemRenderScaler nanAngle(context, destination.data(), 64, 64, source.data(), 64, 64, 1, 1, 0, 0,
                             std::nanf(""), 0, nullptr, nullptr);
    EXPECT_EQ(nanAngle.Result(), 3);
    EXPECT_FALSE(nanAngle.Ready());
}

TEST(ScalerPlacement, DefaultsAndFilterNames)
{
    Placed defaults(64, 64, 64, 64);
    EXPECT_EQ(defaults.scaler->FilterType(), 0);
    EXPECT_EQ(defaults.scaler->WindowType(), 2);  // Hamming-windowed sinc
    EXPECT_EQ(defaults.scaler->Taps(), 4);
    EXPECT_EQ(defaults.scaler->Phases(), 64);
    EXPECT_EQ(defaults.scaler->Flags(), 3);
    EXPECT_EQ(defaults.scaler->Result(), 0);

    // Each name maps to a filter type and a window. The first eight share type 0, the sinc, and
    // differ in the window; for the others the window stays 0.
    const std::map<std::string, std::pair<int, int>> names = {
        {"Box", {0, 0}},       {"Hann", {0, 1}},      {"Hamming", {0, 2}},   {"Blackman", {0, 3}},
        {"KaiserLo", {0, 4}},  {"KaiserHi", {0, 5}},  {"Lanczos2", {0, 6}},  {"Lanczos3", {0, 7}},
        {"Sharpness", {1, 0}}, {"Bicubic", {2, 0}},   {"Nearest", {3, 0}},   {"Gaussian", {4, 0}},
        {"Gaussian2", {5, 0}}, {"Mitchell", {6, 0}},  {"Cubic", {7, 0}},     {"Quadratic", {8, 0}},
        {"Linear", {9, 0}},
    };
    for (const auto& [name, types] : names) {
        const QemRenderScalerFilter f = Record(name.c_str());
        Placed p(64, 64, 64, 64, 0.0f, &f);
        EXPECT_EQ(p.scaler->FilterType(), types.first) << name;
        EXPECT_EQ(p.scaler->WindowType(), types.second) << name;
        EXPECT_EQ(p.scaler->Result(), 0) << name;
    }

    // Names compare whole, with case; an unknown one keeps the default.
    for (const char* name : {"linear", "Linear ", "Lanczos", "Gaussian22"}) {
        // "Lanczos" is the start of a known name and "Gaussian22" extends one, so matching by
        // prefix in either direction would show here. Unlike "Box", an unknown name leaves window
        // 2 in place.
        QemLog::Capture capture;
        const QemRenderScalerFilter f = Record(name);
        Placed p(64, 64, 64, 64, 0.0f, &f);
        EXPECT_EQ(p.scaler->Result(), 3) << name;
        EXPECT_EQ(p.scaler->FilterType(), 0) << name;
        EXPECT_EQ(p.scaler->WindowType(), 2) << name;
        EXPECT_TRUE(capture.Has("QemRenderScaler(): unknown filtertype.\n")) << name;
    }
    // A name that fills all 16 bytes without a terminator is unknown too.
    QemRenderScalerFilter full = Record("");
    // Overwrites the terminator as well, so the comparison has to stop at the end of the array.
    std::memset(full.name, 'A', sizeof(full.name));
    Placed unterminated(64, 64, 64, 64, 0.0f, &full);
    EXPECT_EQ(unterminated.scaler->Result(), 3);

    // "Sharpness" adds the anti-ringing bit to the flags of a version-3
    // record; versions below 3 keep the default flags.
    QemRenderScalerFilter sharp = Record("Sharpness", 8, 64, 3);
    sharp.flags = 4;
    Placed withFlags(64, 64, 64, 64, 0.0f, &sharp);
    // 4 from the record plus 8 for the anti-ringing bit.
    EXPECT_EQ(withFlags.scaler->Flags(), 12);
    sharp.version = 2;
    Placed withoutFlags(64, 64, 64, 64, 0.0f, &sharp);
    // The record's 4 is ignored: the default 3 plus 8.
    EXPECT_EQ(withoutFlags.scaler->Flags(), 11);
}

TEST(ScalerFilter, NearestLinearAndBicubicWeights)
{
    // Phase 32 of 64 is phi = 0.5: nearest takes the right-hand pixel (tap
    // T/2); phase 16 is phi = 0.25.
    const double nearest[4] = {0, 0, 1, 0};
    const double linear[4] = {0, 0.75, 0.25, 0};
    for (int j = 0; j < 4; ++j) {
        // Taps 1 and 2 are the pixels left and right of the sample position. Linear at phi = 0.25
        // gives them 1 - 0.25 and 0.25.
        EXPECT_EQ(QemRenderScaler::FilterWeight(4, j, 64, 32, 1.0, 0.0, 3, 0), nearest[j]) << j;
        EXPECT_EQ(QemRenderScaler::FilterWeight(4, j, 64, 16, 1.0, 0.0, 9, 0), linear[j]) << j;
        // 31 / 64 is just below one half, so nearest still takes the left pixel, tap 1.
        EXPECT_EQ(QemRenderScaler::FilterWeight(4, j, 64, 31, 1.0, 0.0, 3, 0), j == 1 ? 1.0 : 0.0) << j;
    }
    // Bicubic on 4 taps uses taps 0-3, on 8 taps taps 2-5; at phi = 0 it
    // is the pixel itself.
    for (int taps : {4, 8}) {
        // First of the four taps in the middle: 0 with 4 taps, 2 with 8. At phase 0 the whole
        // weight falls on tap c + 1, which is 1 or 3, the same T/2 - 1 as for the other filters.
        const int c = (taps - 4) / 2;
        for (int j = 0; j < taps; ++j) {
            const double w = QemRenderScaler::FilterWeight(taps, j, 64, 16, 1.0, 0.0, 2, 0);
            if (j >= c && j <= c + 3)
                EXPECT_NE(w, 0.0) << taps << " taps, tap " << j;
            else
                EXPECT_EQ(w, 0.0) << taps << " taps, tap " << j;
            EXPECT_EQ(QemRenderScaler::FilterWeight(taps, j, 64, 0, 1.0, 0.0, 2, 0), j == c + 1 ? 1.0 : 0.0);
        }
    }
}

TEST(ScalerFilter, SincCutOffFollowsScaleAndParameter)
{
    // At the sample position (tap T/2 - 1, phase 0) the unwindowed sinc is g.
    struct Case {
        // The expected values follow min(scale, 1) * (1 + parameter), kept between 0.001 and 1.75.
        // Scale 0.5 with parameter 0.5 gives 0.5 * 1.5 = 0.75; parameter 1 would give 2 and is cut
        // to 1.75; parameter -1 would give 0 and is raised to 0.001.
        double scale, parameter, g;
    } cases[] = {
        {0.5, 0.0, 0.5}, {2.0, 0.0, 1.0}, {1.0, 1.0, 1.75}, {1.0, -1.0, 0.001}, {0.5, 0.5, 0.75}, {1.0, 0.5, 1.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(QemRenderScaler::FilterWeight(4, 1, 64, 0, c.scale, c.parameter, 0, 0), c.g)
            << c.scale << " " << c.parameter;
    // Types 2 to 9 keep their shape at every scale.
    for (int type = 2; type <= 9; ++type)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(QemRenderScaler::FilterWeight(8, j, 64, 20, 0.25, 0.3, type, 0),
                      QemRenderScaler::FilterWeight(8, j, 64, 20, 1.0, 0.0, type, 0))
                << type << " " << j;
}

TEST(ScalerFilter, EveryPhaseSumsToOneOrIsZero)
{
    const char* names[] = {"Blackman", "Box",      "Hann",     "Hamming",  "Nearest",  "Bicubic",
                           "Sharpness", "KaiserLo", "KaiserHi", "Lanczos2", "Lanczos3", "Gaussian",
                           "Gaussian2", "Mitchell", "Quadratic", "Cubic",   "Linear"};
    for (const char* name : names) {
        for (int taps : {4, 8}) {
            for (float scale : {0.5f, 1.0f, 2.0f}) {
                const QemRenderScalerFilter f = Record(name, taps, 64);
                Placed p(64, 64, 128, 128, 0.0f, &f, scale, scale);
                ASSERT_EQ(p.scaler->Result(), 0) << name;
                // A table holds one run of taps weights per phase, so tap j of phase i is at i *
                // taps + j.
                for (const float* table : {p.scaler->HorizontalCoefficients(), p.scaler->VerticalCoefficients()}) {
                    ASSERT_NE(table, nullptr);
                    for (int i = 0; i < 64; ++i) {
                        double sum = 0.0;
                        // A phase whose weights are all zero cannot be scaled to a sum of one, so
                        // it is accepted as it is.
                        bool zero = true;
                        for (int j = 0; j < taps; ++j) {
                            sum += table[i * taps + j];
                            zero = zero && table[i * taps + j] == 0.0f;
                        }
                        if (!zero) {
                            EXPECT_NEAR(sum, 1.0, 1e-6) << name << " " << taps << " taps, scale " << scale
                                                        << ", phase " << i;
                        }
                    }
                }
            }
        }
    }
}

// Counts the blocks the "malloc" callback hands out and gets back.
struct BlockCounter {
    // A plain int, so the two callbacks must not run at the same time on different threads.
    int outstanding = 0;
    // The user pointer is the counter registered with the callback. The block goes out three ways,
    // as memory, as handle and as return value, and a failed allocation is not counted.
    static void* Malloc(void* user, void** memory, void** handle, int64_t size, const char*, const char*)
    {
        void* block = std::malloc(static_cast<std::size_t>(size));
        if (block)
            ++static_cast<BlockCounter*>(user)->outstanding;
        *memory = block;
        *handle = block;
        return block;
    }
    static void Free(void* user, void* memory, void*)
    {
        --static_cast<BlockCounter*>(user)->outstanding;
        std::free(memory);
    }
};

TEST(ScalerPlacement, SecondPlacementReplacesTheTables)
{
    // Declared before the context, which keeps a pointer to it, so that it is destroyed after the
    // context.
    BlockCounter counter;
    rendertest::Context context(0);
    // The cast hides the signature from the compiler, so Malloc and Free must match what the
    // context calls. Both are installed before the scaler exists, so its blocks are counted on the
    // way out and on the way back.
    qemrender_set_callback(context, "malloc", reinterpret_cast<qemrender_function>(&BlockCounter::Malloc), &counter);
    qemrender_set_callback(context, "free", reinterpret_cast<qemrender_function>(&BlockCounter::Free), &counter);
    Image source = rendertest::Picture(1280, 720, 1), destination(1280 * 720 * 4);
    {
        // Rotating: the position tables pass 1 MiB and come from the callback.
        QemRenderScaler scaler(context, destination.data(), 1280, 720, source.data(), 1280, 720, 1, 1, 0, 0, 30.0f, 0,
                               nullptr, nullptr);
        // The jobs have to be finished here, because SelectAndPlace refuses to work while any are
        // queued.
        ASSERT_EQ(scaler.Execute(), 0);
        const int afterFirst = counter.outstanding;
        // Without at least one block from the callback the equal counts below would prove nothing.
        EXPECT_GT(afterFirst, 0);
        EXPECT_TRUE(scaler.SelectAndPlace(1, 1, 0, 0, 30, false, false, 0, 0, 2, 4, 64, 1.0, 3, nullptr));
        EXPECT_EQ(counter.outstanding, afterFirst);
        // Placed a second time with the same values: tables that were added instead of replaced
        // would raise the count again.
        EXPECT_TRUE(scaler.SelectAndPlace(1, 1, 0, 0, 30, false, false, 0, 0, 2, 4, 64, 1.0, 3, nullptr));
        EXPECT_EQ(counter.outstanding, afterFirst);
    }
    // The scaler is gone but the context still lives, so the blocks must have come back from the
    // scaler's own destruction.
    EXPECT_EQ(counter.outstanding, 0);
}

TEST(ScalerPlacement, NoPlacementOrScalingWhileJobsAreQueued)
{
    QemLog::Capture capture;
    // The workers of this context never start, so the constructor's jobs stay queued for the whole
    // test.
    Placed queued(64, 64, 64, 64);
    ASSERT_TRUE(queued.scaler->IsQueued());
    EXPECT_FALSE(queued.scaler->SelectAndPlace(1, 1, 0, 0, 30, false, false, 0, 0, 2, 4, 64, 1.0, 3, nullptr));
    EXPECT_FALSE(queued.scaler->DoScale(queued.source.data(), queued.destination.data()));
    // The refusal has a code of its own, 4, apart from the 3 of invalid parameters.
    EXPECT_EQ(queued.scaler->Result(), 4);
    EXPECT_TRUE(queued.scaler->Ready());  // the first placement stands
    // Still 0 although 30 degrees were asked for: the call is refused before it changes the
    // placement that the queued jobs rely on.
    EXPECT_EQ(queued.scaler->ResidualAngle(), 0.0);
    EXPECT_TRUE(capture.Has("QemRenderScaler: jobs of an earlier scaling are still queued\n"));
}

}  // namespace
