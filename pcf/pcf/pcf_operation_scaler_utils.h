// Design of the scaler's polyphase filter tables: one line of `taps` float
// weights per fractional position i / phases (i = 0 .. phases), each line
// normalised to sum 1. The CPU and GPU scaler passes read the table; the
// board's scaler designs its own.
#pragma once

#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"

#include <cstdint>

namespace ProcessingCoreFramework {
namespace Scaler {

enum eScalerStep : std::int32_t { ScalerStepUnknown = 0, ScalerStep1 = 1, ScalerStep2 = 2 };

enum eScalerFitMode : std::int32_t {
    ScalerFitModeUnknown = 0,
    ScalerFitModeAspect = 1,
    ScalerFitModePixel = 2,
    ScalerFitModeFitInside = 3,
    ScalerFitModeFitOutside = 4,
    ScalerFitModeStretch = 5,
};

enum eFilterBoundary : std::int32_t {
    FilterBoundaryUnknown = 0,
    FilterBoundaryDefaultPixel = 1,
    FilterBoundaryMirror = 2,
};

enum eFilterLimit : std::int32_t { FilterLimitUnknown = 0, FilterLimitNone = 1, FilterLimitNeighbours = 2 };

enum eFilterMode : std::int32_t {
    FilterModeUnknown = 0,
    FilterModeHorizontal = 1,
    FilterModeVertical = 2,
    FilterModeBoth = 3,
};

struct Vector2f {
    float x = 0.0f;
    float y = 0.0f;
};

// Row-major 2 x 2.
struct Matrix2f {
    float m[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    static Matrix2f Identity()
    {
        Matrix2f r;
        r.m[0][0] = r.m[1][1] = 1.0f;
        return r;
    }
    bool IsZero() const { return m[0][0] == 0.0f && m[0][1] == 0.0f && m[1][0] == 0.0f && m[1][1] == 0.0f; }
};

enum eFilterFunction : std::int32_t {
    FilterFunctionUnknown = 0,
    FilterFunctionSinc = 1,
    FilterFunctionNearest = 2,
    FilterFunctionLinear = 3,
    FilterFunctionCubic = 4,
};

enum eFilterWindow : std::int32_t {
    FilterWindowUnknown = 0,
    FilterWindowRectangular = 1,
    FilterWindowHann = 2,
    FilterWindowHamming = 3,
    FilterWindowBlackman = 4,
    FilterWindowKaiserLow = 5,
    FilterWindowKaiserHigh = 6,
    FilterWindowLanczos2 = 7,
    FilterWindowLanczos3 = 8,
};

constexpr std::uint64_t FilterMaxTaps = 32;
constexpr std::uint64_t FilterMinPhases = 64;
constexpr std::uint64_t FilterMaxPhases = 256;

class ParameterCreationUtilsScaler {
public:
    // Fills lines 0 .. phases of the table (line pitch in bytes). With flip,
    // line i holds line phases - i of the plain table in reverse tap order.
    // False (logged) for a bad table or bad settings, and when a line sums
    // to 0; the table is then unusable.
    static bool CreateFilterCoefficients(float* pFilterLut, std::uint64_t linePitch, std::uint64_t lines, bool flip,
                                         std::uint64_t taps, std::uint64_t phases, double filterBandwidth,
                                         double filterScale, std::int32_t filterFunction, std::int32_t filterWindow);

    // The unnormalised weight of a tap at the fractional position
    // phase / phases; tap taps / 2 - 1 weighs the left neighbour.
    static bool CalculateFilterCoefficient(std::uint64_t tap, std::uint64_t taps, std::uint64_t phase,
                                           std::uint64_t phases, double filterBandwidth, double filterScale,
                                           std::int32_t filterFunction, std::int32_t filterWindow, double& rValue);

    // Taps even within 2..32, phases a power of two within 64..256, scale
    // above 0, bandwidth within -1..1, a known function, a window with the
    // sinc; the first failure is logged.
    static bool CheckFilterSettings(std::uint64_t taps, std::uint64_t phases, double filterBandwidth,
                                    double filterScale, std::int32_t filterFunction, std::int32_t filterWindow);

    // size - 1 and its reciprocal; 0 (logged) for a size of at most 1.
    static double CalculateCoordinateDenormalizeValue(std::uint64_t size);
    static double CalculateCoordinateNormalizeValue(std::uint64_t size);
    // The normalized centre of an area at least 2 x 2, else (0, 0).
    static Vector2f CalculateCenterVector(const DataTypes::Area& rArea, double normalizeX, double normalizeY);
    static Vector2f CalculatePanVector(double panX, double panY, double normalizeX, double normalizeY);
    // The shear of the residual rotation (after whole quarter turns) for a
    // pass; a zero matrix for a bad step or factor.
    static Matrix2f CalculateInvertedRotationMatrix(std::int32_t step, double rotationAngle, double normalizeX,
                                                    double normalizeY);
    // The whole quarter turns of the rotation.
    static Matrix2f CalculateInvertedRotation90Matrix(double rotationAngle, double normalizeX, double normalizeY);
    static Vector2f CalculateScaleVector(std::int32_t scalerFitMode, double srcPixelAspectRatio,
                                         double destPixelAspectRatio, std::uint64_t sourceSizeX,
                                         std::uint64_t sourceSizeY, std::uint64_t destSizeX, std::uint64_t destSizeY,
                                         double scaleX, double scaleY);
    // The angle in [0, 360), its quarter-turn count (0..3) and the residual
    // angle in degrees.
    static void SplitRotation(double rotationAngle, double& rNormalized, std::int32_t& rQuarterTurns,
                              double& rResidual);
};

// The geometry of one CPU or GPU pass. Each pass writes its output
// transposed: sample (x, y) of the pass goes to output line x, column y.
struct ProcessingParametersScalerQEMSW {
    ProcessingParametersScalerQEMSW();
    ProcessingParametersScalerQEMSW(std::int32_t step, std::uint64_t sourceSizeX, std::uint64_t sourceSizeY,
                                    const DataTypes::Area& rSourceActiveArea, std::uint64_t destSizeX,
                                    std::uint64_t destSizeY, const DataTypes::Area& rDestActiveArea,
                                    double srcPixelAspectRatio, double destPixelAspectRatio,
                                    const DataTypes::PixelFloat& rDefaultPixel, std::int32_t fieldMode, double scaleX,
                                    double scaleY, double panX, double panY, bool flipHorizontal, bool flipVertical,
                                    double rotationAngle, std::uint64_t filterTaps, std::uint64_t filterPhases,
                                    std::int32_t scalerFitMode, std::int32_t filterBoundaryMode,
                                    std::int32_t filterLimitingMode, bool useActiveArea);
    bool IsValid() const;

    std::int32_t mStep = ScalerStepUnknown;
    std::int32_t mInputSizeX = 0;
    std::int32_t mInputSizeY = 0;
    DataTypes::Area mInputArea;
    std::int32_t mOutputSizeX = 0;
    std::int32_t mOutputSizeY = 0;
    DataTypes::Area mOutputArea;
    float mNormalizeX = 0.0f;
    float mDenormalizeX = 0.0f;
    float mNormalizeY = 0.0f;
    float mDenormalizeY = 0.0f;
    Vector2f mCenterInput;
    Vector2f mCenterOutput;
    float mDefaultPixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector2f mScale{1.0f, 1.0f};
    Vector2f mPan;
    Matrix2f mInvertedRotation = Matrix2f::Identity();
    Matrix2f mInvertedRotation90 = Matrix2f::Identity();
    std::int8_t mTaps = 0;
    std::int8_t mTapOffset = 0;
    float mPhases = 0.0f;
    std::int8_t mbFilterAlongX = 0;
    std::int8_t mbFilterAlongY = 0;
    std::int8_t mbSeparateFields = 0;
    std::int8_t mbFilterFlip = 0;
    std::int32_t mFilterBoundaryMode = FilterBoundaryUnknown;
    std::int32_t mFilterLimitingMode = FilterLimitUnknown;
};

// The board scaler's settings in 16.16 fixed point.
struct ProcessingParametersScalerQEMHW {
    ProcessingParametersScalerQEMHW() = default;
    ProcessingParametersScalerQEMHW(std::uint64_t sourceSizeX, std::uint64_t sourceSizeY,
                                    const DataTypes::Area& rSourceActiveArea, std::uint64_t destSizeX,
                                    std::uint64_t destSizeY, const DataTypes::Area& rDestActiveArea,
                                    double srcPixelAspectRatio, double destPixelAspectRatio,
                                    const DataTypes::PixelFloat& rDefaultPixel, double scaleX, double scaleY,
                                    double panX, double panY, bool flipHorizontal, bool flipVertical,
                                    double rotationAngle, std::uint64_t filterTaps, std::uint64_t filterPhases,
                                    double aperture, std::int32_t filterFunction, std::int32_t filterWindow,
                                    std::int32_t scalerFitMode, std::int32_t filterBoundaryMode,
                                    std::int32_t filterLimitingMode, std::int32_t filterMode, bool useActiveArea);
    bool IsValid() const;

    std::uint64_t mSourceSizeX = 0;
    std::uint64_t mSourceSizeY = 0;
    DataTypes::Area mSourceActiveArea;
    std::uint64_t mDestSizeX = 0;
    std::uint64_t mDestSizeY = 0;
    DataTypes::Area mDestActiveArea;
    float mDefaultPixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t mFixedScaleX = 0;
    std::int32_t mFixedScaleY = 0;
    std::int32_t mFixedOffsetX = 0;
    std::int32_t mFixedOffsetY = 0;
    std::uint32_t mControlWord = 0;
    std::int32_t mFixedAperture = 0;
    std::int32_t mOutputWindowSizeX = 0;
    std::int32_t mOutputWindowSizeY = 0;
    std::int32_t mOutputWindowCenterX = 0;
    std::int32_t mOutputWindowCenterY = 0;
};

// Value x 65536, rounded half away from zero (truncation toward zero after
// adding or subtracting 0.5).
std::int32_t ToFixed16(float value);
std::int32_t ToFixed16Double(double value);

}  // namespace Scaler
}  // namespace ProcessingCoreFramework
