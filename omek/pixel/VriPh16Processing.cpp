// Ph16 colour processing: white balance from the camera matrix, the colour
// matrix with saturation and channel gains, the gain tables and the tone
// tables of the gamma and log modes. Curves are evaluated at 1025 knots per
// channel and the 65536 entries filled by linear interpolation.

#include "omek/pixel/VriPh16Processing.h"

#include "omek/pixel/OmekPixelLog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace QemCore {
namespace VriPh16Processing {
namespace {

const char* const kSource = "vrel/qemcore/VriPh16Processing: ";

using Matrix3 = double[9];

void Identity(double m[9])
{
    for (int i = 0; i < 9; ++i)
        m[i] = i % 4 == 0 ? 1 : 0;
}

// Computes out = a * b for row-major matrices.
void Multiply(const double a[9], const double b[9], double out[9])
{
    // The product is collected here first because callers pass the same array as input and output.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

// Gauss-Jordan inversion with full pivoting; false for a singular matrix.
bool Invert(const double in[9], double out[9])
{
    double a[3][3];
    for (int i = 0; i < 9; ++i)
        a[i / 3][i % 3] = in[i];
    // rowOf and colOf record the row exchange of each step so that it can be undone on the columns
    // at the end.
    int rowOf[3], colOf[3], used[3] = {0, 0, 0};
    for (int step = 0; step < 3; ++step) {
        double best = 0;
        int pr = -1, pc = -1;
        for (int r = 0; r < 3; ++r)
            if (!used[r])
                for (int c = 0; c < 3; ++c)
                    if (!used[c] && std::fabs(a[r][c]) > best) {
                        best = std::fabs(a[r][c]);
                        pr = r;
                        pc = c;
                    }
        // Comparisons with NaN are false, so a matrix whose remaining entries are all NaN or zero
        // finds no pivot and ends here, as does an infinite pivot.
        if (pr < 0 || !(best > 0) || !std::isfinite(best))
            return false;
        // The pivot row is moved to row pc below, so one mark covers both the used row and the
        // used column.
        ++used[pc];
        if (pr != pc)
            for (int c = 0; c < 3; ++c)
                std::swap(a[pr][c], a[pc][c]);
        rowOf[step] = pr;
        colOf[step] = pc;
        const double inverse = 1.0 / a[pc][pc];
        // The inverse is built in place: the pivot column is no longer needed, so it is
        // overwritten with the matching column of the inverse, starting from 1 here and from 0 in
        // the other rows.
        a[pc][pc] = 1.0;
        for (int c = 0; c < 3; ++c)
            a[pc][c] *= inverse;
        for (int r = 0; r < 3; ++r)
            if (r != pc) {
                const double f = a[r][pc];
                a[r][pc] = 0;
                for (int c = 0; c < 3; ++c)
                    a[r][c] -= a[pc][c] * f;
            }
    }
    // Row exchanges of the input become column exchanges of the inverse and must be undone in
    // reverse order.
    for (int step = 2; step >= 0; --step)
        if (rowOf[step] != colOf[step])
            for (int r = 0; r < 3; ++r)
                std::swap(a[r][rowOf[step]], a[r][colOf[step]]);
    for (int i = 0; i < 9; ++i)
        out[i] = a[i / 3][i % 3];
    return true;
}

// White balance W (rows summing to 1) and the per-channel divisors D of the
// camera matrix M1.
void WhiteBalanceFromMatrix(const double m1[9], double w[9], double d[3])
{
    double inverse[9];
    double r[3] = {1, 1, 1};
    if (Invert(m1, inverse)) {
        double u[3];
        for (int i = 0; i < 3; ++i)
            u[i] = inverse[3 * i] + inverse[3 * i + 1] + inverse[3 * i + 2];
        double m = u[0] > 0 ? u[0] : 0;
        if (u[1] > m)
            m = u[1];
        if (u[2] > m)
            m = u[2];
        if (m > 0)
            for (int i = 0; i < 3; ++i)
                r[i] = u[i] / m;
    } else {
        // A singular camera matrix: no white balance from it.
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%sWhiteBalanceFromMatrix - the camera matrix is singular", kSource);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            w[3 * i + j] = m1[3 * i + j] * r[j];
    // With u taken from the inverse, all three rows have the same sum, so the first one can
    // normalise the whole matrix. When r stayed at 1, only the first row is sure to sum to 1.
    const double s = w[0] + w[1] + w[2];
    if (s != 0)
        for (int i = 0; i < 9; ++i)
            w[i] /= s;
    for (int i = 0; i < 3; ++i)
        d[i] = r[i] != 0 ? 1.0 / r[i] : 0;
}

// The weights add up to 1, so each row does too and neutral colours stay unchanged. For s = 1 the
// result is the identity; for s = 0 all three rows equal the weights and the output is grey.
void SaturationMatrix(double s, double out[9])
{
    static const double w[3] = {0.3086, 0.6094, 0.082};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = (r == c ? s : 0) + (1 - s) * w[c];
}

// The base gain table of 1025 entries, built once.
const int* BaseGainTable()
{
    static const struct Table {
        int entry[1025];
        Table()
        {
            // Tabulates the inverse of a rising curve: n runs over the 4096 inputs, k is the table
            // position its output falls on, and i is the next entry to fill. Positions that the
            // curve jumps over take the value of the n that passed them. At n = 64, b and f are 0,
            // h is 4096 and k is 64, so entry 64 is 16 * 64 - 1024 = 0; entries below it are
            // negative.
            int i = 0;
            for (int n = 0; n < 4096; ++n) {
                const double b = (n / 4096.0 - 1.0 / 64) / 0.984375;
                const double f = b < 0.018 ? 4.5 * b : 1.099 * std::pow(b, 0.45) - 0.099;
                double h = std::trunc(65536.0 * 65536.0 * f / 70336 + 4096);
                h = std::min(std::max(h, 4.0), 65216.0);
                const int k = static_cast<int>(h) * 1024 / 65536;
                if (k >= i) {
                    for (; i <= k && i <= 1024; ++i)
                        entry[i] = 16 * n - 1024;
                    i = k + 1;
                }
            }
            // Positions above the highest output of the curve get the top value.
            for (; i <= 1024; ++i)
                entry[i] = 65535;
        }
    } table;
    return table.entry;
}

void BuildGainTables(const double g[3], ProcessingParameters& out)
{
    const int* base = BaseGainTable();
    std::uint16_t* tables[3] = {out.gainTableRed, out.gainTableGreen, out.gainTableBlue};
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 1020; ++j) {
            // The gain acts around the zero point of the base table, and 1024 is added afterwards.
            // Entry 64, which is 0, therefore maps to 1024 for any finite gain, while entry 0
            // (-1024) maps to 0 for gain 1. The limits also catch NaN and negative results before
            // the cast, which would be undefined for them.
            const double t = std::trunc(base[j] * g[c] + 1024);
            tables[c][j] = static_cast<std::uint16_t>(!(t >= 0) ? 0 : t > 65024 ? 65024 : t);
        }
        // The last four entries are fixed at the maximum, whatever the gain.
        for (int j = 1020; j < 1024; ++j)
            tables[c][j] = 65535;
    }
}

// A natural cubic spline through n points (x increasing).
struct Spline {
    int n = 0;
    double x[32], y[32], d[32];

    // Fills d with the second derivatives at the points: a forward sweep eliminates the lower
    // diagonal of the tridiagonal system, and the backward sweep substitutes. Both end values are
    // 0, which makes the spline natural. Needs n of at least 2 and strictly increasing x, since
    // the differences of x are divisors.
    void SetUp()
    {
        double u[32];
        d[0] = u[0] = 0;
        for (int i = 1; i < n - 1; ++i) {
            const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
            const double p = sig * d[i - 1] + 2;
            d[i] = (sig - 1) / p;
            u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
            u[i] = (6 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
        }
        d[n - 1] = 0;
        for (int k = n - 2; k >= 0; --k)
            d[k] = d[k] * d[k + 1] + u[k];
    }

    // Negative arguments are mirrored through the origin. Beyond the last point the cubic of the
    // last interval is continued, not clamped. For the two points (0, 0) and (1, 1), d is 0 and
    // the result is v itself.
    double Value(double v) const
    {
        if (v < 0)
            return -Value(-v);
        int lo = 0, hi = n - 1;
        while (hi - lo > 1) {
            const int k = (hi + lo) / 2;
            if (x[k] > v)
                hi = k;
            else
                lo = k;
        }
        const double h = x[hi] - x[lo];
        if (h == 0)
            return 0;
        const double a = (x[hi] - v) / h, b = (v - x[lo]) / h;
        return a * y[lo] + b * y[hi] + ((a * a * a - a) * d[lo] + (b * b * b - b) * d[hi]) * h * h / 6;
    }
};

// A table entry: trunc(v) limited to lo..hi; not-a-number gives lo. The
// curves reach whole numbers only up to the last bits of a double (the
// straight default curve computes (f + e) - f), so v is truncated after
// adding 1e-7: an entry that is exactly i stays i.
inline std::uint16_t Entry(double v, int lo, int hi)
{
    v = std::trunc(v + 1e-7);
    if (!(v >= lo))
        return static_cast<std::uint16_t>(lo);
    if (v > hi)
        return static_cast<std::uint16_t>(hi);
    return static_cast<std::uint16_t>(v);
}

// Fills a 65536-entry table from 1025 knots: entry i interpolates knots
// i / 64 and i / 64 + 1, then goes through finish.
template <class Finish> void FillTable(const double knot[1025], std::uint16_t* table, Finish finish)
{
    for (int i = 0; i < 65536; ++i) {
        // Entry 100 lies between knots 1 and 2 with w = 36 / 64 = 0.5625. Entry 65535 still reads
        // knot 1024, hence 1025 knots for 1024 intervals.
        const int k = i / 64;
        const double w = (i - 64 * k) / 64.0;
        table[i] = finish((1 - w) * knot[k] + w * knot[k + 1]);
    }
}

} // namespace

InputParameters::InputParameters()
{
    // Clearing the whole object relies on it being plain data. Matrices left at zero are later
    // read as the identity, because ParseMatrixText rejects rows of zeros.
    std::memset(this, 0, sizeof *this);
    temperature = 5600;
    reservedGain1 = reservedGain2 = 1;
    gainRed = gainGreen = gainBlue = 1;
    gamma = 1;
    flare = 1;
    masterGain = 1;
    saturation = 1;
    reservedLevel = 1;
    applyMatrices = 1;
    reservedScale = 1;
    highLimit = 1024;
}

bool InputParameters::IsValid() const
{
    // Written so that NaN fails every test. The matrices, the gamma offsets and the two limits are
    // not checked here.
    auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    return temperature > 0 && in(tint, -100, 100) && reservedGain1 > 0 && reservedGain2 > 0 && gainRed > 0 &&
           gainGreen > 0 && gainBlue > 0 && gamma > 0 && flare >= 0 && masterGain > 0 && in(blackOffset, -1, 1) &&
           in(cameraBlack, -1, 1) && in(hueAngle, -180, 180) && saturation >= 0 && reservedLevel >= 0 &&
           in(lift0, -1, 1) && in(lift1, -1, 1) && in(lift2, -1, 1);
}

ProcessingParameters::ProcessingParameters()
{
    std::memset(this, 0, sizeof *this);
}

// Copies the nine values to matrix only after all checks, so null text, missing numbers, a
// non-finite value or a row of practically zeros leaves the identity.
void ParseMatrixText(const char* text, double matrix[9])
{
    Identity(matrix);
    if (!text)
        return;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // Skips one leading word, such as a name before the numbers. A minus sign is not alphanumeric,
    // so a negative first number is kept.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        while (std::isalnum(static_cast<unsigned char>(*p)))
            ++p;
    double values[9];
    int count = 0;
    while (count < 9) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
            break;
        values[count++] = v;
        p = end;
    }
    if (count != 9)
        return;
    for (int r = 0; r < 3; ++r) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(values[3 * r + c]))
                return;
            sum += std::fabs(values[3 * r + c]);
        }
        if (!(sum >= 1e-10))
            return;
    }
    std::memcpy(matrix, values, sizeof values);
}

// Reads x y pairs and completes them to a curve over 0..1. The text "0.5 0.6" gives three points:
// (0, 0), (0.5, 0.6) and (1, 1). Returns the number of points.
int ParseToneCurve(const char* text, double x[32], double y[32])
{
    int n = 0;
    const char* p = text ? text : "";
    if (!*p) {
        x[0] = y[0] = 0;
        x[1] = y[1] = 1;
        return 2;
    }
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        while (std::isalnum(static_cast<unsigned char>(*p)))
            ++p;
    bool first = true;
    // Stops at 31 points so that the closing point below still fits into the 32 entries.
    while (n < 31) {
        char* end = nullptr;
        const double a = std::strtod(p, &end);
        if (end == p)
            break;
        if (first) {
            first = false;
            // A curve that does not start at x = 0 gets the origin as its first point.
            if (!(std::fabs(a) < 1e-7)) {
                x[n] = y[n] = 0;
                ++n;
                if (n >= 31)
                    break;
            }
        }
        const char* next = end;
        const double b = std::strtod(next, &end);
        if (end == next)
            break; // a trailing x without y
        x[n] = a;
        y[n] = b;
        ++n;
        p = end;
    }
    if (first) { // nothing readable: the straight line
        x[0] = y[0] = 0;
        n = 1;
    }
    // Testing n < 2 first keeps x[n - 1] from being read when n is 0.
    if (n < 2 || x[n - 1] < 0.999999) {
        x[n] = y[n] = 1;
        ++n;
    }
    for (int i = 1; i <= n - 2; ++i)
        if (std::fabs(x[i] - x[i - 1]) < 1e-7) {
            for (int k = i; k + 1 < n; ++k) {
                x[k] = x[k + 1];
                y[k] = y[k + 1];
            }
            --n;
        }
    return n;
}

// Output is written only at the very end, so it stays untouched whenever false is returned. The
// steps build on each other: the parsed matrices give W and D, W goes into the colour matrix, D
// into the gain tables, and the gamma tables need D and the finished matrix for their black
// points.
bool GetProcessingParameters(ProcessingParameters& output, const InputParameters& input, int whiteBalanceMode)
{
    if (!input.IsValid() || whiteBalanceMode < 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sGetProcessingParameters - %s", kSource,
                           whiteBalanceMode < 0 ? "whiteBalanceMode < 0" : "!input.IsValid()");
        return false;
    }
    // The working copy: flare 0 counts as 1, matrices rounded to six decimals.
    InputParameters in = input;
    if (in.flare == 0)
        in.flare = 1;
    double m1[9], m2[9];
    // The trip through text does the rounding and applies the checks of ParseMatrixText: a row
    // with entries of 0.0000001 prints as zeros and turns the whole matrix into the identity.
    for (auto pair : {std::make_pair(in.cameraMatrix, m1), std::make_pair(in.colourMatrix, m2)}) {
        char text[512];
        const double* m = pair.first;
        std::snprintf(text, sizeof text, "%f %f %f %f %f %f %f %f %f", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                      m[8]);
        ParseMatrixText(text, pair.second);
    }
    // The first log mode wins when both are set. Tone curve, lifts, gammas and channel gains
    // matter only in mode 0.
    const int mode = in.logMode1 ? 1 : in.logMode2 ? 2 : 0;

    Spline tone;
    if (mode == 0) {
        const double lifts[3] = {in.lift0, in.lift2, in.lift1};
        // IsValid admits -1, but the tables divide by 1 + lift.
        for (double lift : lifts)
            if (lift == -1) {
                GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sGetProcessingParameters - lift == -1", kSource);
                return false;
            }
        char curve[257];
        std::memcpy(curve, in.toneCurve, 256);
        // The 256 copied bytes need not contain a terminator.
        curve[256] = 0;
        tone.n = ParseToneCurve(curve, tone.x, tone.y);
        if (tone.n > 31) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sGetProcessingParameters - tone curve of more than 31 points",
                               kSource);
            return false;
        }
        // Runs of equal x that thinning keeps would divide by zero in the
        // spline: keep the first point of each run (and the last point).
        int kept = 1;
        for (int i = 1; i < tone.n; ++i) {
            if (std::fabs(tone.x[i] - tone.x[kept - 1]) < 1e-7) {
                // The end of the curve replaces the point kept for its run, unless that is the
                // very first point.
                if (i == tone.n - 1 && kept > 1) {
                    tone.x[kept - 1] = tone.x[i];
                    tone.y[kept - 1] = tone.y[i];
                }
                continue;
            }
            tone.x[kept] = tone.x[i];
            tone.y[kept] = tone.y[i];
            ++kept;
        }
        tone.n = kept;
        // The text "0" ends up here: the parser returns the single point (1, 1), which is replaced
        // by the straight line.
        if (tone.n < 2) {
            tone.n = 2;
            tone.x[0] = tone.y[0] = 0;
            tone.x[1] = tone.y[1] = 1;
        }
        tone.SetUp();
    }

    std::unique_ptr<ProcessingParameters> out(new (std::nothrow) ProcessingParameters);
    if (!out) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sGetProcessingParameters - out of memory", kSource);
        return false;
    }

    // Limits are in steps of 64 table units. Clamping before the multiplication keeps it from
    // overflowing; highLimit 1024 gives 65536 and is then cut to 65535.
    const int lo = std::min(std::max(64 * std::min(std::max(in.lowLimit, -2048), 2048), 0), 65535);
    const int hi = std::min(std::max(64 * std::min(std::max(in.highLimit, -2048), 2048), 0), 65535);

    // White balance and colour matrix.
    double w[9], d[3];
    WhiteBalanceFromMatrix(m1, w, d);
    double a[9];
    Multiply(m2, w, a);
    // Drops white balance and colour matrix only; saturation and channel gains are still applied
    // to the identity below.
    if (in.applyMatrices == 0 || whiteBalanceMode == 0)
        Identity(a);
    double s[9];
    SaturationMatrix(in.saturation, s);
    // Each later factor is multiplied from the left, so a colour passes W, the colour matrix,
    // saturation and finally the channel gains.
    Multiply(s, a, a);
    if (mode == 0) {
        const double channel[9] = {in.gainRed * in.masterGain, 0, 0, 0, in.gainGreen * in.masterGain, 0, 0, 0,
                                   in.gainBlue * in.masterGain};
        Multiply(channel, a, a);
    }
    std::memcpy(out->matrix, a, sizeof a);

    // Depends on whiteBalanceMode alone: with applyMatrices 0 the gain tables still use D.
    const double g[3] = {whiteBalanceMode ? d[0] : 1, whiteBalanceMode ? d[1] : 1, whiteBalanceMode ? d[2] : 1};
    std::memcpy(out->gains, g, sizeof g);
    BuildGainTables(g, *out);

    std::uint16_t* tables[3] = {out->toneTableRed, out->toneTableGreen, out->toneTableBlue};
    double knot[1025];
    if (mode == 0) {
        // Gamma mode: black points through the white balance and matrix,
        // flare-gamma curve per channel, tone spline, lift.
        double q[3];
        const double v[3] = {-in.cameraBlack * d[0], -in.cameraBlack * d[1], -in.cameraBlack * d[2]};
        // Sends the camera black level through the same gains and matrix as the pixels, giving
        // each channel its own black point.
        for (int i = 0; i < 3; ++i)
            q[i] = a[3 * i] * v[0] + a[3 * i + 1] * v[1] + a[3 * i + 2] * v[2];
        const double gammas[3] = {in.gamma + in.gammaRedOffset, in.gamma, in.gamma + in.gammaBlueOffset};
        // The order lift0, lift2, lift1 matches the red, green, blue order of the tables.
        const double lifts[3] = {in.lift0, in.lift2, in.lift1};
        const double f = 0.02 * in.flare;
        for (int c = 0; c < 3; ++c) {
            const double black = q[c] - in.blackOffset;
            const double h = 1.19 * gammas[c];
            const double slope = (1 / h) * std::pow(f, (1 - h) / h) / (std::pow(f + 1, 1 / h) - std::pow(f, 1 / h));
            const double p = 1 / ((gammas[c] - 1) * 1.19 + 1);
            for (int k = 0; k <= 1024; ++k) {
                const double x = 64.0 * k / 65536;
                // Rescales the input so that the black point maps to 0 and 1 stays 1: with black
                // 0.1, x = 0.5 becomes 0.4 / 0.9, about 0.444.
                const double e = (x - black) / (1 - black);
                const double curve =
                    e <= 0 ? e * slope : (std::pow(f + e, p) - std::pow(f, p)) / (std::pow(f + 1, p) - std::pow(f, p));
                knot[k] = tone.Value(curve);
            }
            const double lift = lifts[c];
            // Lift raises black and leaves 1 in place: with lift 0.25, l = 0 becomes 0.2 and entry
            // 13107, while l = 1 gives 65536 and is cut to hi.
            FillTable(knot, tables[c], [&](double l) { return Entry(65536 * (l + lift) / (1 + lift), lo, hi); });
        }
    } else {
        const double ca = mode == 1 ? 16 : 32, cb = mode == 1 ? 0.182 : 0.159;
        // At t the slope of the logarithm, cb / t, equals ca, so the line and the log part join
        // without a step or a kink. In mode 1, t is 0.182 / 16 = 0.011375.
        const double t = cb / ca;
        for (int k = 0; k <= 1024; ++k) {
            const double x = 64.0 * k / 65536;
            // Knot 0 takes the linear branch, so the logarithm never sees 0. The factor 30 cancels
            // out, leaving cb * log(x / t).
            knot[k] = x <= t ? ca * x : ca * t + cb * std::log(30 * x) - cb * std::log(30 * t);
        }
        for (int c = 0; c < 3; ++c)
            FillTable(knot, tables[c], [&](double l) { return Entry(65536 * l, lo, hi); });
    }

    // The same for all inputs. The first row sums to 1 and the other two to 0, so grey has no
    // chroma; the red difference comes before the blue one.
    static const double kLumaChroma[9] = {0.2126, 0.7152, 0.0722, 0.5, -0.4542, -0.0458, -0.1146, -0.3854, 0.5};
    std::memcpy(out->lumaChromaMatrix, kLumaChroma, sizeof kLumaChroma);
    std::memcpy(&output, out.get(), sizeof output);
    return true;
}

} // namespace VriPh16Processing
} // namespace QemCore
