/*
 * Builds, copies and chains affine colour transforms and runs one over 16-bit pixels in place.
 * Offsets stay fractions of full scale until ApplyMatrix multiplies them by maximum, so one Matrix
 * serves different sample ranges. A product from MatrixMultiply is not clamped between its two
 * steps, whereas two ApplyMatrix passes clamp and truncate after each, so their results can
 * differ.
 */
#include "omek/pixel/OmekMatrix.h"

#include "omek/pixel/OmekPixelLog.h"

#include <cstdint>
#include <cstring>

Matrix::Matrix() : Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0) {}

Matrix::Matrix(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
               double m22, double o0, double o1, double o2)
    : m{ { m00, m01, m02 }, { m10, m11, m12 }, { m20, m21, m22 } }, offset{ o0, o1, o2 }
{
}

Matrix::~Matrix() = default;

Matrix::Matrix(const Matrix& other)
{
    std::memcpy(m, other.m, sizeof m);
    std::memcpy(offset, other.offset, sizeof offset);
}

Matrix& Matrix::operator=(const Matrix& other)
{
    if (this != &other) {
        std::memcpy(m, other.m, sizeof m);
        std::memcpy(offset, other.offset, sizeof offset);
    }
    return *this;
}

Matrix MatrixMultiply(const Matrix& first, const Matrix& second)
{
    Matrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = second.m[i][0] * first.m[0][j] + second.m[i][1] * first.m[1][j] +
                        second.m[i][2] * first.m[2][j];
        // The first offset passes through the second matrix too: a first offset of 0.1, doubled
        // and then shifted by 0.3, gives 0.5.
        r.offset[i] = second.m[i][0] * first.offset[0] + second.m[i][1] * first.offset[1] +
                      second.m[i][2] * first.offset[2] + second.offset[i];
    }
    return r;
}

namespace QemCore {
namespace Csc {

bool ApplyMatrix(char* rgba16, int size, int width, int height, int maximum, const Matrix& matrix)
{
    if (!rgba16 || width < 1 || height < 1 || maximum < 1 || maximum > 65535 ||
        size < static_cast<std::int64_t>(width) * height * 8) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CSC_SOURCE "QemCore::Csc::ApplyMatrix - invalid parameters");
        return false;
    }
    const double top = maximum;
    const double o[3] = { top * matrix.offset[0], top * matrix.offset[1], top * matrix.offset[2] };
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        std::uint16_t p[4];
        std::memcpy(p, rgba16 + i * 8, 8);
        // All three inputs are copied out first, because the loop overwrites p while later rows
        // still need the old values.
        const double c[3] = { double(p[0]), double(p[1]), double(p[2]) };
        for (int k = 0; k < 3; ++k) {
            const double v = matrix.m[k][0] * c[0] + matrix.m[k][1] * c[1] + matrix.m[k][2] * c[2] + o[k];
            // With the identity, maximum 1023 and offset 0.5, a sample of 100 gives 611.5 and is
            // stored as 611.
            p[k] = v <= 0 ? 0 : v >= top ? static_cast<std::uint16_t>(maximum) : static_cast<std::uint16_t>(v);
        }
        // Six bytes cover R, G and B only, which leaves alpha untouched.
        std::memcpy(rgba16 + i * 8, p, 6);
    }
    return true;
}

}  // namespace Csc
}  // namespace QemCore
