// Cubic spline interpolation through n points (x strictly rising): the
// second derivatives once (SplineInit), then values at any x (Spline).
#pragma once

class OmekSpline {
public:
    // y2 receives the second derivatives. Without a start or end slope the
    // spline is natural at that end. With n <= 2 the result is a straight
    // line (y2 zero).
    static bool SplineInit(const double* x, const double* y, double* y2, int n, bool startSlopeGiven,
                           double startSlope, bool endSlopeGiven, double endSlope);
    // The value at v; points outside the range use the first or last
    // interval. Without y2 the interpolation is linear; y2Upper, when given,
    // supplies the second derivative of each interval's upper node.
    static bool Spline(const double* x, const double* y, const double* y2, const double* y2Upper, int n, double v,
                       double* out);
};
