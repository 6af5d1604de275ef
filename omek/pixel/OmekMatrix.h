// The affine colour transform of the camera-raw and post-processing paths:
// a 3 x 3 matrix m (row k gives output component k) and an offset vector,
// v -> m v + offset. MatrixMultiply chains two transforms;
// QemCore::Csc::ApplyMatrix runs one over an internal 16-bit RGBA image.
#pragma once

class Matrix {
public:
    // The identity, offset 0.
    Matrix();
    // The nine elements row by row, then the three offsets.
    Matrix(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21, double m22,
           double o0, double o1, double o2);
    virtual ~Matrix();
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other);

    double m[3][3];
    double offset[3];
};

// The transform that applies first and then second:
// m = second.m x first.m, offset = second.m x first.offset + second.offset.
Matrix MatrixMultiply(const Matrix& first, const Matrix& second);

namespace QemCore {
namespace Csc {

// In place over width x height pixels of the internal image (8 bytes a
// pixel, rows packed): each pixel's R, G, B become m c + maximum x offset,
// each limited to 0..maximum and truncated; alpha stays. False, logged and
// nothing changed, for a null image, a width or height below 1, a maximum
// outside 1..65535 or a size below width x height x 8.
bool ApplyMatrix(char* rgba16, int size, int width, int height, int maximum, const Matrix& matrix);

}  // namespace Csc
}  // namespace QemCore
