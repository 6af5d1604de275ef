/*
 * Corrects float RGBA pixels by splitting a colour into a dominant primary amount, a dominant
 * secondary amount and a neutral remainder, then adding the changes tuned for them. The
 * constructor folds the record into linear coefficients in mModel, with Direction supplying the
 * hue part. RenderLines passes a row to the vector kernel, to Correct or to both; Correct uses
 * ApplyGroup for the primary and secondary and works out the white term itself. Both read mModel
 * without changing it, so ranges of rows are independent.
 */
#include "render/QemRenderSixVector.h"

#include "render/QemRenderContext.h"

#include <cstddef>

#include <cmath>

namespace {

// BT.709 luma weights in 16-bit fixed point.
const double kLuma[3] = {13932.0 / 65536.0, 46872.0 / 65536.0, 4732.0 / 65536.0};

// Per colour group: the channel triple of the hue direction, and the own
// channels.
const int kTriple[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
const bool kOwn[6][3] = {{true, false, false}, {false, true, false}, {false, false, true},
                         {false, true, true},  {true, false, true},  {true, true, false}};

// Luma of the group's pure colour.
double PureLuma(int group)
{
    // The weights sum to 1, so a secondary's luma is 1 minus that of the primary it lacks: cyan
    // gives 1 - 0.2126 = 0.7874.
    return group < 3 ? kLuma[group] : 1.0 - kLuma[group - 3];
}

double Max0(double v)
{
    return v > 0.0 ? v : 0.0;
}

double Max(double a, double b)
{
    return a < b ? b : a;
}

double Min(double a, double b)
{
    return b < a ? b : a;
}

bool Active(const QemRenderSixVectorGroup& g)
{
    return g.gain != 0.0 || g.lift != 0.0 || g.hue != 0.0 || g.sat != 0.0 || g.lumahigh != 0.0 ||
           g.lumalow != 0.0 || g.contrast != 0.0 || g.brightness != 0.0;
}

double FadeLow(double threshold)
{
    // A threshold of 0 has no range below it; the 0.0 avoids the division by zero.
    return threshold == 0.0 ? 0.0 : 1.0 / threshold;
}

double FadeHigh(double threshold)
{
    // A threshold of 0 gives 1.0, so the fade spans the whole range: an amount of 0.75 is then
    // scaled by 0.25.
    return threshold == 1.0 ? 0.0 : 1.0 / (1.0 - threshold);
}

}  // namespace

void QemRenderSixVectorCC::Direction(int group, double hue, double direction[3])
{
    const double a = PureLuma(group);
    // The secondaries' pure colour sits at 180 degrees of their triple.
    double theta = group < 3 ? hue : hue - 180.0;
    // trunc rounds towards zero, so the negative branch adds one more turn: -180 becomes 180 and
    // -400 becomes 320. Exactly -360 becomes 360, which the last sextant below maps to the same
    // colour as 0.
    if (theta < 0.0)
        theta = theta + 360.0 - 360.0 * std::trunc(theta / 360.0);
    else if (theta >= 360.0)
        theta = theta - 360.0 * std::trunc(theta / 360.0);
    const double h = theta / 60.0;
    double alpha[3];
    if (theta <= 60.0) {
        alpha[0] = 1.0, alpha[1] = 0.0, alpha[2] = h;
    } else if (theta <= 120.0) {
        alpha[0] = 2.0 - h, alpha[1] = 0.0, alpha[2] = 1.0;
    } else if (theta <= 180.0) {
        alpha[0] = 0.0, alpha[1] = h - 2.0, alpha[2] = 1.0;
    } else if (theta <= 240.0) {
        alpha[0] = 0.0, alpha[1] = 1.0, alpha[2] = 4.0 - h;
    } else if (theta <= 300.0) {
        alpha[0] = h - 4.0, alpha[1] = 1.0, alpha[2] = 0.0;
    } else {
        alpha[0] = 1.0, alpha[1] = 6.0 - h, alpha[2] = 0.0;
    }
    const int* c = kTriple[group];
    // Scaling by a / weight keeps the luma of the pure colour, so a component can exceed 1: red
    // turned by 120 degrees becomes pure blue at 0.2126 / 0.0722, about 2.94.
    const double weight = kLuma[c[0]] * alpha[0] + kLuma[c[1]] * alpha[1] + kLuma[c[2]] * alpha[2];
    for (int i = 0; i < 3; ++i)
        direction[c[i]] = a * alpha[i] / weight;
}

QemRenderSixVectorCC::QemRenderSixVectorCC(QemRenderContext* context, float* destination, const float* source,
                                           std::int32_t width, std::int32_t height,
                                           const QemRenderSixVectorParams* params)
    : QemRenderWorkByLines(context), mDestination(destination), mSource(source), mWidth(width), mHeight(height)
{
    // On failure mParams stays zeroed, so the model below is still built, with inactive groups and
    // without touching params.
    if (!destination || !source || !params) {
        mWrite = false;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderSixVectorCC: no source, destination or record\n");
    } else {
        mParams = *params;
    }
    for (int c = 0; c < 3; ++c)
        mModel.luma[c] = kLuma[c];
    for (int k = 0; k < 6; ++k) {
        const QemRenderSixVectorGroup& p = mParams.group[k];
        Group& g = mModel.group[k];
        g.active = Active(p);
        const double a = PureLuma(k);
        const double s = p.sat;
        const double ds = s + 1.0;
        double d[3];
        Direction(k, p.hue, d);
        for (int c = 0; c < 3; ++c) {
            g.own[c] = kOwn[k][c];
            // At hue 0 the direction is the pure colour and the saturation part is s * (pure - a),
            // which leaves luma unchanged: red with s = 1 gets about +0.787 on R and -0.213 on G
            // and B, per unit of amount.
            if (g.own[c])
                g.coefficient[c] = (d[c] - 1.0) * ds + (s - a * s) + (p.gain - p.lift + p.contrast) * ds;
            else
                g.coefficient[c] = ds * d[c] - a * s;
        }
        // Together with the amount's factor this makes ds * (gain * amount + lift * (1 - amount) +
        // contrast * (amount - 0.5)).
        g.k0 = (p.lift - p.contrast / 2.0) * ds;
        // ls and lc rearrange lumahigh * y + lumalow * (1 - y) + brightness into y * ls + lc.
        g.ls = p.lumahigh - p.lumalow;
        g.lc = p.brightness + p.lumalow;
        g.fl = FadeLow(p.thresholdlow);
        g.fh = FadeHigh(p.thresholdhigh);
        g.low = p.thresholdlow;
        g.high = p.thresholdhigh;
    }
    const QemRenderSixVectorGroup& w = mParams.group[QemRenderSixVectorWhite];
    mModel.whiteActive = Active(w);
    mModel.whiteAmount = w.gain - w.lift + w.contrast;
    mModel.whiteConstant = w.lift - w.contrast / 2.0;
    mModel.white.ls = w.lumahigh - w.lumalow;
    mModel.white.lc = w.brightness + w.lumalow;
    mModel.white.fl = FadeLow(w.thresholdlow);
    mModel.white.fh = FadeHigh(w.thresholdhigh);
    mModel.white.low = w.thresholdlow;
    mModel.white.high = w.thresholdhigh;
    // Comes last, when everything RenderLines reads has been set.
    Split(height);
}

QemRenderSixVectorCC::~QemRenderSixVectorCC()
{
    // Must happen in this destructor: once it ends, mModel is gone and a virtual call no longer
    // reaches this RenderLines.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

double QemRenderSixVectorCC::ApplyGroup(const Group& g, double amount, double y, double change[3])
{
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = amount * g.coefficient[i] + (g.own[i] ? g.k0 : 0.0);
    double luma = y * g.ls + g.lc;
    double fade = 1.0;
    bool faded = false;
    // The factor is 1 at both thresholds, so there is no step: with low 0.2 an amount of 0.1 gives
    // 0.5, and with high 0.8 an amount of 0.9 does too.
    if (amount < g.low) {
        fade = amount * g.fl;
        faded = true;
    } else if (amount > g.high) {
        fade = (1.0 - amount) * g.fh;
        faded = true;
    }
    if (faded) {
        for (double& v : c)
            v *= fade;
        luma *= fade;
    }
    // An own channel never falls below the next channel.
    for (int i = 0; i < 3; ++i) {
        // Tested after the fade, on the change that is really added.
        if (g.own[i] && c[i] < -amount)
            c[i] = -amount;
        change[i] = c[i];
    }
    return luma;
}

void QemRenderSixVectorCC::Correct(const float* in, float* out) const
{
    const double r = in[0], g = in[1], b = in[2];
    const double y = kLuma[0] * r + kLuma[1] * g + kLuma[2] * b;

    // The dominant primary, then the dominant secondary.
    int primary = 0;
    // This is the largest channel minus the middle one; (0.9, 0.6, 0.2) gives red 0.3. A tie for
    // the largest leaves t at 0 and no primary is corrected.
    double t = Max0(r - Max(g, b));
    if (t == 0.0) {
        primary = 1;
        t = Max0(g - Max(r, b));
        if (t == 0.0) {
            primary = 2;
            t = Max0(b - Max(r, g));
        }
    }
    int secondary = 3;
    // This is the middle channel minus the smallest; the same pixel gives yellow 0.4.
    double s = Max0(Min(g, b) - r);
    if (s == 0.0) {
        secondary = 4;
        s = Max0(Min(r, b) - g);
        if (s == 0.0) {
            secondary = 5;
            s = Max0(Min(r, g) - b);
        }
    }

    double pc[3] = {}, sc[3] = {};
    double lp = 0.0, ls = 0.0, j = 0.0;
    if (t != 0.0 && mModel.group[primary].active)
        lp = ApplyGroup(mModel.group[primary], t, y, pc);
    if (s != 0.0 && mModel.group[secondary].active)
        ls = ApplyGroup(mModel.group[secondary], s, y, sc);
    // t + s is the largest channel minus the smallest, so n is 1 for a grey and 0.3 for that
    // pixel.
    const double n = 1.0 - (t + s);
    if (n > 0.0 && mModel.whiteActive) {
        j = n * mModel.whiteAmount + mModel.whiteConstant + y * mModel.white.ls + mModel.white.lc;
        if (n < mModel.white.low)
            j *= n * mModel.white.fl;
        else if (n > mModel.white.high)
            j *= (1.0 - n) * mModel.white.fh;
    }
    // The luma terms and j go equally to all three channels; the sums are not clamped to 0..1.
    const double in3[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(in3[i] + pc[i] + sc[i] + lp + ls + j);
    out[3] = in[3];
}

void QemRenderSixVectorCC::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    // Widened before multiplying, so offsets in large frames do not overflow 32 bits.
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * 4;
    // Groups of 4 pixels through the vector kernel, the rest here.
    const int vectorEnd = qemrender::ColorVectorKernels() ? mWidth / 4 * 4 : 0;
    for (int y = first; y < last; ++y) {
        const float* in = mSource + y * stride;
        float* out = mDestination + y * stride;
        if (vectorEnd > 0)
            qemrender::SixVectorPixelsAvx2(mModel, in, out, vectorEnd);
        in += static_cast<std::ptrdiff_t>(vectorEnd) * 4;
        // Skips the pixels the kernel has done: a width of 10 leaves pixels 8 and 9 to Correct.
        out += static_cast<std::ptrdiff_t>(vectorEnd) * 4;
        for (int x = vectorEnd; x < mWidth; ++x, in += 4, out += 4)
            Correct(in, out);
    }
}
