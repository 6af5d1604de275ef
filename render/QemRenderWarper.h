// The warper: one float RGBA frame onto another through an affine transform
// (a scale, a rotation about the picture centre and a shift), sampling the
// source bilinearly, in line bands. The light alternative to the scaler: no
// filter design, no borders, one pass.
#pragma once

#include "render/QemRenderRect.h"
#include "render/QemRenderWork.h"

#include <cstdint>

class QemRenderWarper : public QemRenderWorkByLines {
public:
    // x and y shift are fractions of the source width and height; the angle
    // is in degrees, positive clockwise on screen. A transform whose scale
    // product lies within +-0.01 (or is not a number) cannot be inverted: it
    // records QEMRENDER_PARAMETER_ERROR and the destination becomes black.
    QemRenderWarper(QemRenderContext* context, float* destination, std::int32_t destinationWidth,
                    std::int32_t destinationHeight, const float* source, std::int32_t sourceWidth,
                    std::int32_t sourceHeight, float xScale, float yScale, float xShift, float yShift,
                    float angle, const QemRenderRect* rect);
    ~QemRenderWarper() override;

    void RenderLines(int first, int last) override;

    // inverse = matrix^-1 for 3 x 3 matrices in row order; false (and the
    // first element of inverse 0) when the determinant lies strictly
    // between -0.01 and 0.01.
    static bool Invert(const double matrix[9], double inverse[9]);
    // result = left x right; result may share storage with left or right.
    static void Multiply(double result[9], const double right[9], const double left[9]);

    // Maps destination pixel positions to source positions.
    const double* InverseTransform() const { return mInverse; }
    bool Invertible() const { return mInvertible; }

private:
    float* mDestination;
    std::int32_t mDestinationWidth, mDestinationHeight;
    const float* mSource;
    std::int32_t mSourceWidth, mSourceHeight;
    std::int32_t mLeft, mRight, mTop, mBottom;
    double mInverse[9] = {};
    bool mInvertible = false;
};
