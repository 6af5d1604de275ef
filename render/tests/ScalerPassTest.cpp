// The scaler's two paths, their job chains and kernels: the SSE path that
// the constructor takes and the plain path that DoScale takes afterwards.
#include "render/QemRenderScaler.h"

#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using rendertest::At;
using rendertest::Image;
using rendertest::IsBlack;

// The defaults place a 64x64 picture one to one with the Linear filter, so a test sets just the
// fields it examines. The mirrors, taps, flags and aspect travel in the filter record, so they
// have no effect while filter is null.
struct Scaling {
    int sw = 64, sh = 64, dw = 64, dh = 64;
    float xScale = 1, yScale = 1, xShift = 0, yShift = 0, angle = 0, parameter = 0;
    const char* filter = "Linear";  // null: no filter record
    int taps = 4;
    int flags = 3;
    bool mirrorX = false, mirrorY = false;
    double aspect = 1.0;
    // Borrowed, not owned: the rectangle must outlive each run that uses this Scaling. Null means
    // no rectangle.
    const QemRenderRect* rect = nullptr;
};

QemRenderScalerFilter Record(const Scaling& s)
{
    QemRenderScalerFilter f{};
    // Version 3, because the flags of an older record are ignored in favour of the default flags.
    f.version = 3;
    std::strncpy(f.name, s.filter ? s.filter : "", sizeof(f.name) - 1);
    f.mirrorX = s.mirrorX;
    f.mirrorY = s.mirrorY;
    f.taps = s.taps;
    // A side shorter than the phase count is refused, so 32 phases, half the default, allow images
    // down to 32 pixels, which the random placements use.
    f.phases = 32;
    f.pixelAspect = s.aspect;
    f.flags = s.flags;
    return f;
}

// Passes f on only when a filter is named; otherwise the scaler gets null and takes its default
// filter. The images go in as raw pointers, so both must keep their storage while jobs can run.
std::unique_ptr<QemRenderScaler> Build(QemRenderContext* context, const Scaling& s, Image& destination,
                                       const Image& source, const QemRenderScalerFilter* f)
{
    return std::make_unique<QemRenderScaler>(context, destination.data(), s.dw, s.dh, source.data(), s.sw, s.sh,
                                             s.xScale, s.yScale, s.xShift, s.yShift, s.angle, s.parameter,
                                             s.filter ? f : nullptr, s.rect);
}

// The SSE path's output (the constructor's jobs).
Image Sse(const Scaling& s, const Image& source, int threads = 0, int* result = nullptr, float fill = -1.0f)
{
    // Declared first and so destroyed last: the scaler built below goes before the record, the
    // image and the context it was given.
    rendertest::Context context(threads);
    // With the default fill of -1 a pixel that no job writes cannot pass for black.
    Image destination(static_cast<std::size_t>(s.dw) * s.dh * 4, fill);
    const QemRenderScalerFilter f = Record(s);
    auto scaler = Build(context, s, destination, source, &f);
    const int code = scaler->Execute();
    if (result)
        *result = code;
    else
        EXPECT_EQ(code, 0);
    return destination;
}

// The plain path's output: DoScale on the collected scaler.
Image Plain(const Scaling& s, const Image& source, int threads = 0)
{
    rendertest::Context context(threads);
    // Takes the output of the constructor's own jobs, so what ends up in destination can come from
    // DoScale alone.
    Image scratch(static_cast<std::size_t>(s.dw) * s.dh * 4);
    Image destination(scratch.size(), -1.0f);
    const QemRenderScalerFilter f = Record(s);
    auto scaler = Build(context, s, scratch, source, &f);
    // The constructor's jobs must have finished first, because DoScale returns false while a
    // scaling is still queued. DoScale leaves jobs behind in turn, so a second Execute has to run
    // before the destination is read.
    EXPECT_EQ(scaler->Execute(), 0);
    EXPECT_TRUE(scaler->DoScale(source.data(), destination.data()));
    EXPECT_EQ(scaler->Execute(), 0);
    return destination;
}

TEST(ScalerPass, ScaleOneCopiesExactlyOnBothPaths)
{
    struct Case {
        const char* filter;
        float low;  // the sinc's far taps weigh ~1e-17: exact above black
    } cases[] = {{nullptr, 0.1f}, {"Linear", 0.0f}, {"Nearest", 0.0f}, {"Bicubic", 0.0f}, {"Lanczos3", 0.1f}};
    // Linear, Nearest and Bicubic weigh exactly 0 or 1 at phase 0, so their pictures may contain
    // black. The default filter is a windowed sinc like Lanczos3 and needs the same floor of 0.1.
    for (const Case& c : cases) {
        Scaling s;
        s.sw = s.dw = 96;
        s.filter = c.filter;
        const Image source = rendertest::Picture(96, 64, 5, c.low, 1.0f);
        EXPECT_TRUE(rendertest::SameBytes(Sse(s, source), source)) << (c.filter ? c.filter : "default");
        EXPECT_TRUE(rendertest::SameBytes(Plain(s, source), source)) << (c.filter ? c.filter : "default");
    }
}

TEST(ScalerPass, QuarterTurnOnASquare)
{
    Scaling s;
    // The turn reads source(y, 63 - x), so the top left output pixel comes from the bottom left of
    // the source, (0, 63). Turning by -90 reads source(63 - y, x) instead: output (10, 3) comes
    // from (60, 10).
    s.angle = 90.0f;
    const Image source = rendertest::Picture(64, 64, 6);
    for (const Image& out : {Sse(s, source), Plain(s, source)}) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_TRUE(rendertest::SamePixel(At(out, 64, x, y), At(source, 64, y, 63 - x))) << x << "," << y;
    }
    s.angle = -90.0f;
    const Image back = Sse(s, source);
    EXPECT_TRUE(rendertest::SamePixel(At(back, 64, 0, 0), At(source, 64, 63, 0)));
    EXPECT_TRUE(rendertest::SamePixel(At(back, 64, 10, 3), At(source, 64, 60, 10)));
}

TEST(ScalerPass, HalfScaleIsCentredWithBlackAround)
{
    Scaling s;
    s.filter = nullptr;
    s.xScale = s.yScale = 0.5f;
    const Image source(64 * 64 * 4, 1.0f);
    for (const Image& out : {Sse(s, source), Plain(s, source)}) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Half of 64 is 32 pixels, centred with (64 - 32) / 2 = 16 on either side. Pixels
                // on the rim may blend with the black around them, so they need only be non-black;
                // full brightness is checked in the middle, where the filter meets white alone.
                const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
                EXPECT_EQ(IsBlack(At(out, 64, x, y)), !inside) << x << "," << y;
            }
        }
        EXPECT_NEAR(At(out, 64, 32, 32)[0], 1.0f, 1e-6f);
    }
}

TEST(ScalerPass, RectangleLeavesTheRestBlack)
{
    const Image source = rendertest::Picture(64, 64, 7, 0.1f, 1.0f);
    Scaling s;
    s.filter = "Lanczos3";
    s.xScale = s.yScale = 0.8f;
    s.angle = 12.0f;
    // Rendered while s.rect is still null, as references: a rectangle must cut the picture out
    // without moving or resampling it.
    const Image sseWhole = Sse(s, source);
    const Image plainWhole = Plain(s, source);
    // Left, top, right and bottom, the last two excluded: pixels 10 to 19 are drawn on both axes.
    const QemRenderRect rect{10, 10, 20, 20};
    s.rect = &rect;
    const Image sse = Sse(s, source);
    const Image plain = Plain(s, source);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            if (inside) {
                EXPECT_TRUE(rendertest::SamePixel(At(sse, 64, x, y), At(sseWhole, 64, x, y))) << x << "," << y;
                EXPECT_TRUE(rendertest::SamePixel(At(plain, 64, x, y), At(plainWhole, 64, x, y))) << x << "," << y;
            } else {
                EXPECT_TRUE(IsBlack(At(sse, 64, x, y))) << x << "," << y;
                EXPECT_TRUE(IsBlack(At(plain, 64, x, y))) << x << "," << y;
            }
        }
    }
}

TEST(ScalerPass, PlainPathClampsTheSsePathKeeps)
{
    Image source = rendertest::Picture(64, 64, 8);
    // The placement is one to one and Linear at phase 0 gives the pixel itself the whole weight,
    // so both extreme values arrive unblended at the same coordinates and any change to them is
    // the path's own limit.
    At(source, 64, 5, 5)[0] = -12.0f;
    At(source, 64, 6, 5)[1] = 70000.0f;
    const Scaling s;
    const Image sse = Sse(s, source);
    const Image plain = Plain(s, source);
    EXPECT_EQ(At(sse, 64, 5, 5)[0], -12.0f);
    EXPECT_EQ(At(sse, 64, 6, 5)[1], 70000.0f);
    EXPECT_EQ(At(plain, 64, 5, 5)[0], 0.0f);
    EXPECT_EQ(At(plain, 64, 6, 5)[1], 65535.0f);
}

TEST(ScalerPass, FailedPlacementLeavesTheDestinationUntouched)
{
    const Image source(48 * 48 * 4, 0.5f);
    for (int threads : {0, 4}) {
        rendertest::Context context(threads);
        Image destination(48 * 48 * 4, 7.0f);
        // Without a record the scaler uses 64 phases. A side of 48 passes the size check but is
        // shorter than that, so the placement fails with code 3.
        QemRenderScaler scaler(context, destination.data(), 48, 48, source.data(), 48, 48, 1, 1, 0, 0, 0, 0, nullptr,
                               nullptr);
        EXPECT_EQ(scaler.Result(), 3);
        EXPECT_EQ(scaler.Execute(), 3);
        EXPECT_EQ(destination, Image(48 * 48 * 4, 7.0f)) << threads << " threads";

        // The plain path places with its defaults (16 taps, 32 phases),
        // clears the destination and its jobs stop at the recorded code.
        EXPECT_TRUE(scaler.DoScale(source.data(), destination.data()));
        // 48 is enough for 32 phases, so this placement stands. It does not wipe the code recorded
        // earlier, which is why Execute still returns 3.
        EXPECT_TRUE(scaler.Ready());
        EXPECT_EQ(scaler.Taps(), 16);
        EXPECT_EQ(scaler.Execute(), 3);
        EXPECT_EQ(destination, Image(48 * 48 * 4, 0.0f)) << threads << " threads";
    }
}

TEST(ScalerPass, WorkingAndIntermediateSizesOfFullHdTo720p)
{
    rendertest::Context context(0);
    const Image source = rendertest::Picture(1920, 1080, 9);
    Image destination(1280 * 720 * 4);
    QemRenderScaler scaler(context, destination.data(), 1280, 720, source.data(), 1920, 1080, 1280.0f / 1920, 720.0f / 1080,
                           0, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(scaler.Execute(), 0);
    // The working image is taps - 1 = 3 pixels larger than the source on each axis: 1920 + 3 and
    // 1080 + 3. The SSE path scales the width first and stores the result on its side, so the 1083
    // rows become the width and the 1280 output columns the height.
    EXPECT_EQ(scaler.WorkingImage().width, 1923);
    EXPECT_EQ(scaler.WorkingImage().height, 1083);
    EXPECT_EQ(scaler.IntermediateImage().width, 1083);  // transposed
    EXPECT_EQ(scaler.IntermediateImage().height, 1280);
    ASSERT_TRUE(scaler.DoScale(source.data(), destination.data()));
    ASSERT_EQ(scaler.Execute(), 0);
    // The working size is unchanged because DoScale keeps a placement that is ready, here with 4
    // taps, and uses its own 16 where none stands. Its intermediate image is not transposed.
    EXPECT_EQ(scaler.WorkingImage().width, 1923);
    EXPECT_EQ(scaler.WorkingImage().height, 1083);
    EXPECT_EQ(scaler.IntermediateImage().width, 1280);
    EXPECT_EQ(scaler.IntermediateImage().height, 1083);
}

TEST(ScalerPass, HorizontalBandsOfFourThreads)
{
    rendertest::ManualContext context(4);
    const Image source = rendertest::Picture(1920, 1080, 10);
    Image destination(1280 * 720 * 4);
    QemRenderScaler scaler(context, destination.data(), 1280, 720, source.data(), 1920, 1080, 1280.0f / 1920,
                           720.0f / 1080, 0, 0, 0, 0, nullptr, nullptr);
    scaler.Queue(0);
    std::vector<std::pair<int, int>> rows, columns, sourceRows;
    // The casts sort the jobs by type and pass over other kinds. The callback appends to plain
    // vectors, so it must not run on two threads at once.
    context.RunAll([&](QemRenderJob* job) {
        if (auto* y = dynamic_cast<QemRenderJobScalerY*>(job))
            rows.emplace_back(y->First(), y->Last());
        if (auto* x = dynamic_cast<QemRenderJobScalerX*>(job))
            columns.emplace_back(x->First(), x->Last());
        if (auto* p = dynamic_cast<QemRenderJobScalerPrepareSSE*>(job))
            sourceRows.emplace_back(p->First(), p->Last());
    });
    EXPECT_EQ(scaler.Execute(), 0);
    // Band k of 4 starts at k * size / 4, rounded down: for 1083 rows that is 270.75, 541.5 and
    // 812.25, giving 270, 541 and 812. Ends are excluded and equal the next start, so no row is
    // skipped or done twice. The Y jobs divide the working rows, the X jobs the output columns.
    const std::vector<std::pair<int, int>> expectRows = {{0, 270}, {270, 541}, {541, 812}, {812, 1083}};
    const std::vector<std::pair<int, int>> expectColumns = {{0, 320}, {320, 640}, {640, 960}, {960, 1280}};
    const std::vector<std::pair<int, int>> expectSource = {{0, 270}, {270, 540}, {540, 810}, {810, 1080}};
    EXPECT_EQ(rows, expectRows);
    EXPECT_EQ(columns, expectColumns);
    EXPECT_EQ(sourceRows, expectSource);
}

TEST(ScalerPass, MirrorOrderOfThePaths)
{
    const Image source = rendertest::Picture(64, 64, 11);
    Scaling s;
    s.mirrorX = true;
    // Without turn and shift both paths give the same picture.
    const Image sse = Sse(s, source);
    EXPECT_TRUE(rendertest::SameBytes(sse, Plain(s, source)));
    EXPECT_TRUE(rendertest::SamePixel(At(sse, 64, 0, 9), At(source, 64, 63, 9)));
    // With a quarter turn the SSE path mirrors the source before turning,
    // the plain path mirrors the turned output.
    s.angle = 90.0f;
    // The turn alone reads source(y, 63 - x). Mirroring the source first replaces column y by 63 -
    // y. Mirroring the output afterwards replaces x by 63 - x, and 63 - (63 - x) is x again, which
    // leaves source(y, x).
    const Image sseTurned = Sse(s, source);
    const Image plainTurned = Plain(s, source);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_TRUE(rendertest::SamePixel(At(sseTurned, 64, x, y), At(source, 64, 63 - y, 63 - x)));
            ASSERT_TRUE(rendertest::SamePixel(At(plainTurned, 64, x, y), At(source, 64, y, x)));
        }
    }
}

TEST(ScalerPass, MirrorBorderFlag)
{
    const Image source(64 * 64 * 4, 1.0f);
    Scaling s;
    s.filter = "Hamming";
    s.xScale = s.yScale = 0.5f;
    // The half-size picture covers 16 to 47, so these two read the middle of its first row and
    // first column, where the filter reaches past the source edge.
    const auto top = [](const Image& out) { return At(out, 64, 32, 16)[0]; };
    const auto left = [](const Image& out) { return At(out, 64, 16, 32)[0]; };
    // Black borders pull the outer pixels of a shrunk picture down.
    for (const Image& out : {Sse(s, source), Plain(s, source)}) {
        EXPECT_LT(top(out), 0.99f);
        EXPECT_LT(left(out), 0.99f);
    }
    // The former 3 plus the bit of value 4, which asks for mirrored borders.
    s.flags = 7;
    // Mirrored borders keep a flat picture flat; the SSE path mirrors only
    // the rows, its border columns stay black.
    const Image sse = Sse(s, source);
    const Image plain = Plain(s, source);
    EXPECT_NEAR(top(sse), 1.0f, 1e-6f);
    EXPECT_LT(left(sse), 0.99f);
    EXPECT_NEAR(top(plain), 1.0f, 1e-6f);
    EXPECT_NEAR(left(plain), 1.0f, 1e-6f);
    // A turned picture: its mirrored rows come from the placed picture,
    // which they never overwrite.
    s.sw = 64;
    s.sh = 40;
    s.dh = 64;
    // Turned, the 64x40 picture is 40 wide and 64 high, centred with (64 - 40) / 2 = 12 columns
    // left over on each side. Columns 12 to 51 show source rows 39 down to 0.
    s.angle = 90.0f;
    s.xScale = s.yScale = 1.0f;
    s.filter = "Linear";
    const Image tall = rendertest::Picture(64, 40, 12);
    const Image turned = Sse(s, tall);
    for (int y = 0; y < 64; ++y)
        for (int x = 12; x < 52; ++x)
            ASSERT_TRUE(rendertest::SamePixel(At(turned, 64, x, y), At(tall, 64, y, 51 - x))) << x << "," << y;
}

TEST(ScalerPass, SharpnessDoesNotOvershootAStep)
{
    Image source(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k)
                At(source, 64, x, y)[k] = x < 30 ? 0.0f : 1.0f;
    Scaling s;
    s.dw = s.dh = 96;
    s.xScale = s.yScale = 1.5f;
    s.taps = 8;
    s.filter = "Lanczos3";
    float high = 0.0f;
    for (float v : Sse(s, source))
        high = std::max(high, v);
    // Makes sure this step provokes ringing at this scale and tap count; otherwise the Sharpness
    // check below could pass without proving anything.
    EXPECT_GT(high, 1.0f);  // the sinc rings
    s.filter = "Sharpness";
    for (const Image& out : {Sse(s, source), Plain(s, source)})
        for (float v : out)
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST(ScalerPass, ResidualRotationKeepsTheCentreAndBlackensTheCorners)
{
    const Image source(64 * 64 * 4, 1.0f);
    Scaling s;
    // No quarter turn is split off, so all 30 degrees remain as rotation. A corner pixel lies 31.5
    // from the centre on both axes; turned back, one axis becomes about 31.5 * (0.866 + 0.5) = 43,
    // beyond the picture's half side of 32.
    s.angle = 30.0f;
    s.filter = "Hamming";
    for (const Image& out : {Sse(s, source), Plain(s, source)}) {
        EXPECT_NEAR(At(out, 64, 32, 32)[0], 1.0f, 1e-5f);
        EXPECT_TRUE(IsBlack(At(out, 64, 0, 0)));
        EXPECT_TRUE(IsBlack(At(out, 64, 63, 63)));
    }
}

// Every configuration gives the same bytes on 0, 1 and 8 threads, and the
// vector kernels give the same bytes as their scalar twins.
TEST(ScalerPass, ThreadsAndVectorKernelsGiveTheSameBytes)
{
    // Two of the cases keep a pointer to this, also in their copies in the list, so it must live
    // until the last case has run.
    const QemRenderRect rect{13, 7, 101, 88};
    std::vector<Scaling> cases;
    Scaling down;
    down.sw = 200, down.sh = 150, down.dw = 130, down.dh = 97;
    down.xScale = down.yScale = 0.65f;
    down.filter = nullptr;
    cases.push_back(down);
    Scaling rotated = down;
    rotated.angle = 30.0f, rotated.xShift = 0.05f, rotated.yShift = -0.02f, rotated.filter = "Lanczos3";
    rotated.taps = 8;
    cases.push_back(rotated);
    Scaling quarter = down;
    // -100 splits into a quarter turn of -90 and a rest of -10, so turn, rotation, mirror and
    // pixel aspect meet in one case.
    quarter.angle = -100.0f, quarter.mirrorX = true, quarter.aspect = 1.2, quarter.filter = "Bicubic";
    cases.push_back(quarter);
    Scaling sharp = down;
    sharp.dw = 260, sharp.dh = 190, sharp.xScale = 1.3f, sharp.yScale = 1.25f, sharp.filter = "Sharpness";
    sharp.taps = 8, sharp.flags = 7, sharp.parameter = 0.4f;
    cases.push_back(sharp);
    Scaling bordered = down;
    // Naming a filter is what makes the flags and the mirror count: down has none and would send
    // no record.
    bordered.flags = 7, bordered.rect = &rect, bordered.mirrorY = true, bordered.filter = "KaiserHi";
    cases.push_back(bordered);
    Scaling turned = bordered;
    turned.angle = 7.0f;
    cases.push_back(turned);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Scaling& s = cases[i];
        const Image source = rendertest::Picture(s.sw, s.sh, 20 + static_cast<unsigned>(i), -0.2f, 1.2f);
        const Image reference = Sse(s, source, 0);
        EXPECT_TRUE(rendertest::SameBytes(Sse(s, source, 1), reference)) << "case " << i;
        EXPECT_TRUE(rendertest::SameBytes(Sse(s, source, 8), reference)) << "case " << i;
        // The switch is global, not per scaler, so it must be on again before the next case.
        // EXPECT does not leave the test, so the restoring call is reached after a mismatch too.
        QemRenderScalerSetVectorKernels(false);
        EXPECT_TRUE(rendertest::SameBytes(Sse(s, source, 0), reference)) << "case " << i << ", scalar twin";
        QemRenderScalerSetVectorKernels(true);
        const Image plain = Plain(s, source, 0);
        EXPECT_TRUE(rendertest::SameBytes(Plain(s, source, 8), plain)) << "case " << i;
    }
}

// Random placements over small images: both paths run to the end (under
// the address sanitizer every read and write stays inside its image), and
// the vector kernels keep giving their scalar twins' bytes.
TEST(ScalerPass, RandomPlacementsStayInsideTheirImages)
{
    std::mt19937 random(77);
    const char* names[] = {"Box", "Hamming", "Lanczos3", "Sharpness", "Bicubic", "Nearest", "Gaussian", "Linear"};
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto real = [&](double low, double high) {
        return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random));
    };
    for (int round = 0; round < 150; ++round) {
        Scaling s;
        s.sw = pick(32, 90), s.sh = pick(32, 90), s.dw = pick(32, 90), s.dh = pick(32, 90);
        s.xScale = real(0.2, 3.0), s.yScale = real(0.2, 3.0);
        s.xShift = real(-0.6, 0.6), s.yShift = real(-0.6, 0.6);
        // One round in four takes an exact multiple of 90, which a random real would practically
        // never hit; the others reach past a full turn both ways.
        s.angle = pick(0, 3) == 0 ? static_cast<float>(90 * pick(-4, 4)) : real(-400.0, 400.0);
        s.parameter = real(-1.0, 1.0);
        s.filter = names[pick(0, 7)];
        // 4, 8, 12 or 16: multiples of four, and below the smallest source side of 32, as the
        // shape check demands.
        s.taps = 4 * pick(1, 4);
        s.flags = pick(0, 15);
        s.mirrorX = pick(0, 1) != 0, s.mirrorY = pick(0, 1) != 0;
        s.aspect = real(0.5, 2.0);
        // It may reach outside the destination or be empty, for example left 40 with right 20; the
        // scaling must still end with code 0.
        const QemRenderRect rect{pick(-10, 40), pick(-10, 40), pick(20, 100), pick(20, 100)};
        s.rect = pick(0, 1) ? &rect : nullptr;
        const Image source = rendertest::Picture(s.sw, s.sh, 100 + round, -0.5f, 1.5f);
        int result = -1;
        const Image vector = Sse(s, source, round % 3, &result);
        ASSERT_EQ(result, 0) << "round " << round;
        // The kernels are switched back on before the ASSERT that compares the bytes, because a
        // failing ASSERT leaves the test and would keep them off for later tests.
        QemRenderScalerSetVectorKernels(false);
        const Image scalar = Sse(s, source, 0, &result);
        QemRenderScalerSetVectorKernels(true);
        ASSERT_TRUE(rendertest::SameBytes(vector, scalar)) << "round " << round;
        const Image plain = Plain(s, source, round % 2);
        for (float v : plain)
            ASSERT_TRUE(!(v < 0.0f) && !(v > 65535.0f)) << "round " << round;
    }
}

}  // namespace
