/*
 * Finds the byte size of one compressed video frame. The AVC-Intra and DV functions first sort the
 * frame rate into a 59.94 Hz or a 50 Hz family and then pick a constant; the VC-3 lookup needs
 * only the ID, and the constant-bit-rate function calculates its result. No state is shared
 * between calls.
 */
#include "qemcore/FrameSizes.h"

#include <climits>

namespace {

enum class RateFamily { None, Hz5994, Hz50 };

RateFamily FamilyOf(double fps)
{
    // The open intervals take rounded and exact rates alike, such as 23.976 and 24000/1001, while
    // exactly 24, 30 or 60 ends up as None.
    if ((fps > 23.9 && fps < 24) || (fps > 29.9 && fps < 30) || (fps > 59.9 && fps < 60))
        return RateFamily::Hz5994;
    if (fps == 25 || fps == 50)
        return RateFamily::Hz50;
    return RateFamily::None;
}

}  // namespace

std::int32_t AvcIntraFrameSize(std::int32_t avcIntraClass, std::int32_t height, double framesPerSecond)
{
    // Rows: class 50, 100, 200; columns: 59.94 Hz 720, 1080, 50 Hz 720, 1080.
    static const std::int32_t sizes[3][4] = {
        {116224, 232448, 140288, 280576},
        {236032, 472064, 284160, 568320},
        {476160, 952320, 571904, 1143808},
    };
    int row = 0;
    switch (avcIntraClass) {
    case 50: row = 0; break;
    case 100: row = 1; break;
    case 200: row = 2; break;
    default: return 0;
    }
    const RateFamily family = FamilyOf(framesPerSecond);
    if (family == RateFamily::None)
        return 0;
    // Class 100 with 1080 lines at 25 fps: row 1, column 2 + 1 = 3, so 568320 bytes.
    const int column = (family == RateFamily::Hz50 ? 2 : 0) + (height < 1080 ? 0 : 1);
    return sizes[row][column];
}

std::int32_t DvFrameSize(std::int32_t megabitsPerSecond, std::int32_t width, std::int32_t height,
                         double framesPerSecond)
{
    const RateFamily family = FamilyOf(framesPerSecond);
    if (family == RateFamily::None)
        return 0;
    const bool hz50 = family == RateFamily::Hz50;
    // Must come before the switch, which sees only the bit rate: 1280x720 at 50 fps then gives
    // 288000, not 576000.
    if (megabitsPerSecond == 100 && width == 1280 && height == 720)
        megabitsPerSecond = 50;
    switch (megabitsPerSecond) {
    case 25: return hz50 ? 144000 : 120000;
    case 50: return hz50 ? 288000 : 240000;
    case 100: return hz50 ? 576000 : 480000;
    default: return 0;
    }
}

std::int32_t FixedFrameSizeForSubformat(std::int32_t compressionId)
{
    switch (compressionId) {
    case 1235:
    case 1238:
    case 1241:
    case 1243: return 917504;
    case 1237:
    case 1242:
    case 1244: return 606208;
    case 1250:
    case 1251: return 458752;
    case 1252: return 303104;
    case 1253: return 188416;
    case 1256: return 1835008;
    default: return 0;
    }
}

std::int32_t CbrFrameSize(double megabitsPerSecond, double framesPerSecond)
{
    // The negated comparisons also turn away NaN, which "<= 0" would let through.
    if (!(megabitsPerSecond > 0) || !(framesPerSecond > 0))
        return 0;
    // 50 Mbit/s at 25 fps gives 250000 bytes; the cast below drops any fraction.
    const double bytes = megabitsPerSecond * 1000000 / framesPerSecond * 0.125;
    // A size beyond the 32-bit range is no real format either.
    return bytes < static_cast<double>(INT_MAX) ? static_cast<std::int32_t>(bytes) : 0;
}
