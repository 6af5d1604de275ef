// Primary colour correction of float RGBA frames: contrast, hue,
// saturation, offsets, lift, gamma, gain and the black, grey and white
// colour wheels. Everything but gamma and the grey wheel folds into one
// affine matrix; gamma and the grey wheel shape one tone curve per channel.
// The host work applies matrix and curves to every pixel; the board form is
// a 14-float colour matrix with four integer curves.
#pragma once

#include "render/QemRenderWork.h"

#include <stdint.h>

extern "C" {

// The grading controls. Callers own the record; the library only reads it.
typedef struct QemRenderPrimaryCCParams {
    // Colour standard of the frame's data (0 full-range RGB, 1 head-range
    // RGB, 6 to 9 YCbCr): divides the gain limit, and the board form puts its
    // conversion to full-range RGB in front of the correction.
    int32_t colorstandard;
    int32_t luma601;      // non-zero: BT.601 luma weights and wheel angles, else BT.709
    int32_t rangecurves;  // non-zero: each curve spans its channel's output range
    int32_t curvetype;    // 1 toe power, 3 offset power, others plain power
    double reserved[2];   // belong to the record's owners
    double contrast;      // added to 1
    double hue;           // degrees
    double saturation;    // added to 1
    double global_red, global_green, global_blue;
    double lift_red, lift_green, lift_blue;
    double lift_luma;
    double gamma_red, gamma_green, gamma_blue;  // neutral 1
    double gain_red, gain_green, gain_blue;     // added to 1
    double gain_luma;                           // added to 1
    double black_strength, black_angle;         // angles in degrees
    double grey_strength, grey_angle;
    double white_strength, white_angle;
} QemRenderPrimaryCCParams;

// The board form of a primary correction. Writes the 14-float colour
// matrix (3 x 3 row by row, alpha gain 1, three offsets, alpha offset 1)
// and four curves of `entries` values in 0..65535 (R, G, B, A one after the
// other). customCurves holds customCount curves applied in front of the
// tone curves, curve k with 4 x customLengths[k] 16-bit fractions (R, G, B,
// A parts); inputMatrix (14 floats), when given, goes in front of the
// correction in place of the conversion from the colour standard. Returns
// the matrix's third offset; 0 with nothing written (and a logged reason)
// without parameters, output matrix or curve memory, or for entries below 1.
float qemrender_primarycc_lut(const QemRenderPrimaryCCParams* params, const float* inputMatrix,
                              const uint16_t* const* customCurves, const int32_t* customLengths,
                              int32_t customCount, float* outputMatrix, uint32_t* curves, int32_t entries);

}  // extern "C"

// An affine colour transform in double precision: out_i = sum_j m[i][j]
// in_j + m[3][i] for i < 3; column 3 of rows 0 to 2 is 0, m[3][3] is 1.
struct QemRenderCCMatrix {
    double m[4][4];
};

class QemRenderPrimaryCC : public QemRenderWorkByLines {
public:
    enum { kCurveEntries = 1024 };

    // Destination and source are float RGBA images of width x height and may
    // be one image. Missing images or parameters record
    // QEMRENDER_PARAMETER_ERROR and nothing is written.
    QemRenderPrimaryCC(QemRenderContext* context, float* destination, const float* source, std::int32_t width,
                       std::int32_t height, const QemRenderPrimaryCCParams* params);
    ~QemRenderPrimaryCC() override;
    void RenderLines(int first, int last) override;

    // The correction matrix of the controls.
    static QemRenderCCMatrix BuildMatrix(const QemRenderPrimaryCCParams& params);
    // The four tone curves of n entries each (R, G, B, A), as floats in 0..1
    // or as integers in 0..65535.
    static void BuildCurves(const QemRenderPrimaryCCParams& params, const QemRenderCCMatrix& matrix, int n,
                            float* curves);
    static void BuildCurves(const QemRenderPrimaryCCParams& params, const QemRenderCCMatrix& matrix, int n,
                            std::uint32_t* curves);
    // The curve of the offset-power type at x for the exponent 1 / q.
    static double OffsetPowerCurve(double x, double q);
    // Applies a custom curve (4 x len fractions of 65536) in front of the
    // four integer curves of n entries. Does nothing for n above 4096 or a
    // missing array.
    static void ComposeCustomCurve(std::uint32_t* curves, int n, const std::uint16_t* values, int len);
    // Puts the conversion of the colour standard to full-range RGB in front
    // of the matrix.
    static void ConvertFromStandard(QemRenderCCMatrix& matrix, int standard);
    // See qemrender_primarycc_lut.
    static float BuildBoardLut(const QemRenderPrimaryCCParams& params, const float* inputMatrix,
                               const std::uint16_t* const* customCurves, const std::int32_t* customLengths,
                               std::int32_t customCount, float* outputMatrix, std::uint32_t* curves, int n);

    // One value through a float curve of 1024 entries: linear inside, each
    // end segment extended outside 0..1.
    static double CurveLookup(const float* curve, double v);

    const QemRenderCCMatrix& Matrix() const { return mMatrix; }
    const float* Curves() const { return mCurves; }

private:
    float* mDestination;
    const float* mSource;
    std::int32_t mWidth, mHeight;
    bool mWrite = true;
    QemRenderCCMatrix mMatrix{};
    float mCurves[4 * kCurveEntries] = {};
};
