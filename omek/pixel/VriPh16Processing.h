// Colour processing of Ph16-generation high-speed cameras: the colour
// settings a camera stores with its raw frames (channel gains, gamma, flare,
// black levels, saturation, a tone curve and two 3 x 3 camera matrices) turn
// into the tables that make a demosaiced linear 16-bit RGB image viewable:
// one colour matrix, three tone tables of 65536 entries (indexed by the
// 16-bit component), three white-balance gains, three 1024-entry gain tables
// and the BT.709 luma/colour-difference matrix.
//
// The functions keep no state apart from a base gain table built once per
// process (thread-safe); any thread may call them.
#pragma once

#include <cstdint>

namespace QemCore {
namespace VriPh16Processing {

// The settings as the camera stores them; a plain record copied whole into
// clip metadata (fields in this order, natural alignment).
struct InputParameters {
    // The camera defaults: temperature 5600, gains, gamma, flare, master gain,
    // reserved gains, saturation and reserved level 1, matrices all 0,
    // applyMatrices 1, highLimit 1024, everything else 0 or empty.
    InputParameters();
    // True when every field with a range lies in it: temperature, the gains,
    // gamma and masterGain above 0; tint -100..100; flare, saturation and
    // reservedLevel 0 or more; blackOffset, cameraBlack and the lifts -1..1;
    // hueAngle -180..180.
    bool IsValid() const;

    double temperature;
    double tint;
    double reservedGain1;
    double reservedGain2;
    double gainRed;
    double gainGreen;
    double gainBlue;
    double gamma;
    double gammaRedOffset;
    double gammaBlueOffset;
    double flare; // 0 counts as 1
    double masterGain;
    double blackOffset;
    double cameraBlack;
    double hueAngle;
    double saturation;
    double reservedLevel;
    double cameraMatrix[9]; // row major; source of the white balance
    double colourMatrix[9]; // row major
    char matrixLabel[256];
    unsigned char applyMatrices; // 0: the camera matrices are not applied
    int logMode1;                // non-zero: log mode 1
    int logMode2;                // non-zero (logMode1 0): log mode 2
    double lift0;                // red table
    double lift1;                // blue table
    double lift2;                // green table
    char toneCurve[256];         // "label x y x y ..."
    double reservedScale;
    int lowLimit; // output limits in 10-bit units
    int highLimit;
};

struct ProcessingParameters {
    // Every field zero.
    ProcessingParameters();

    std::uint16_t gainTableRed[1024];
    std::uint16_t gainTableGreen[1024];
    std::uint16_t gainTableBlue[1024];
    double gains[3];  // white-balance gains red, green, blue
    double matrix[9]; // colour matrix of the linear image, row major
    std::uint16_t toneTableRed[65536];
    std::uint16_t toneTableGreen[65536];
    std::uint16_t toneTableBlue[65536];
    double lumaChromaMatrix[9]; // BT.709 Y, Cr, Cb rows
};

// Computes the tables of input into output. whiteBalanceMode 0: no white
// balance; any positive value applies it. False, logged and output untouched,
// for an invalid input record, a negative whiteBalanceMode, and in gamma mode
// a lift of -1 (its table would divide by zero) or a tone curve of more than
// 31 points.
bool GetProcessingParameters(ProcessingParameters& output, const InputParameters& input, int whiteBalanceMode);

// A matrix text: an optional label, then up to nine numbers row by row. The
// identity unless exactly nine finite numbers were read and every row has an
// absolute sum of at least 1e-10.
void ParseMatrixText(const char* text, double matrix[9]);

// The points of a tone curve text, at most 32 (31 read and the end point):
// an optional label, pairs x y; (0, 0) first unless the first x is 0, (1, 1)
// appended when fewer than two points are held or the last x is below
// 0.999999; points closer than 1e-7 in x to their predecessor are thinned.
// Returns the number of points.
int ParseToneCurve(const char* text, double x[32], double y[32]);

} // namespace VriPh16Processing
} // namespace QemCore
