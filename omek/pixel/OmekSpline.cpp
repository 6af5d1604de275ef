/*
 * Fits a cubic curve through given points in two stages. SplineInit solves the tridiagonal system
 * for the second derivatives by one forward sweep and one back substitution, and Spline bisects
 * for the interval around v and blends its two nodes. The caller keeps the arrays between the
 * calls and passes the same x, y and n to both, since no state is held here. Spline doesn't check
 * that x rises, it relies on SplineInit having done so.
 */
#include "omek/pixel/OmekSpline.h"

#include "omek/pixel/OmekPixelLog.h"

#include <memory>
#include <new>

// The prefix is joined by literal concatenation, so text must be a string literal.
#define SPLINE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_SPLINE_SOURCE text)

bool OmekSpline::SplineInit(const double* x, const double* y, double* y2, int n, bool startSlopeGiven,
                            double startSlope, bool endSlopeGiven, double endSlope)
{
    if (!x || !y) {
        SPLINE_ERROR("OmekSpline::SplineInit - invalid parameter(s)");
        return false;
    }
    if (n <= 2 || !y2) {
        if (y2 && n > 0) {
            y2[0] = 0;
            if (n == 2)
                y2[1] = 0;
            return true;
        }
        SPLINE_ERROR("OmekSpline::SplineInit - invalid parameter(s)");
        return false;
    }
    // The negated comparison also rejects NaN, which x[i] <= x[i - 1] would let through.
    for (int i = 1; i < n; ++i) {
        if (!(x[i] > x[i - 1])) {
            SPLINE_ERROR("OmekSpline::SplineInit - unsupported parameter(s)");
            return false;
        }
    }
    std::unique_ptr<double[]> u(new (std::nothrow) double[n]);
    if (!u) {
        SPLINE_ERROR("OmekSpline::SplineInit - new double[ n ] failed");
        return false;
    }

    if (startSlopeGiven) {
        y2[0] = -0.5;
        u[0] = (3 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - startSlope);
    } else {
        y2[0] = u[0] = 0;
    }
    // Until the back substitution, y2 holds the elimination factors and u the reduced right-hand
    // sides.
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2;
        if (p == 0) {
            SPLINE_ERROR("OmekSpline::SplineInit - unhandled exception");
            return false;
        }
        y2[i] = (sig - 1) / p;
        u[i] = (6 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    if (endSlopeGiven) {
        const double d = x[n - 1] - x[n - 2];
        y2[n - 1] = ((6 / d) * (endSlope - (y[n - 1] - y[n - 2]) / d) - u[n - 2]) / (y2[n - 2] + 2);
    } else {
        y2[n - 1] = 0;
    }
    // Runs downwards because each y2[k] needs the finished y2[k + 1].
    for (int k = n - 2; k >= 0; --k)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    return true;
}

bool OmekSpline::Spline(const double* x, const double* y, const double* y2, const double* y2Upper, int n, double v,
                        double* out)
{
    if (n == 1 && y && out) {
        *out = y[0];
        return true;
    }
    if (!x || !y || !out || n < 1) {
        SPLINE_ERROR("OmekSpline::Spline - invalid parameter(s)");
        return false;
    }
    int lo = 0;
    int hi = n - 1;
    // Keeps lo below hi; with n = 5 and v between x[1] and x[2], (0, 4) becomes (0, 2), then (1,
    // 2).
    while (hi - lo > 1) {
        const int k = (hi + lo) / 2;
        if (x[k] > v)
            hi = k;
        else
            lo = k;
    }
    const double h = x[hi] - x[lo];
    if (h == 0) {
        SPLINE_ERROR("OmekSpline::Spline - unsupported parameter(s)");
        return false;
    }
    const double a = (x[hi] - v) / h;
    const double b = (v - x[lo]) / h;
    double result = a * y[lo] + b * y[hi];
    // Both cubic factors vanish at the nodes, so the curve still meets the points.
    if (y2) {
        const double upper = y2Upper ? y2Upper[hi] : y2[hi];
        result += ((a * a * a - a) * y2[lo] + (b * b * b - b) * upper) * (h * h) / 6;
    }
    *out = result;
    return true;
}
