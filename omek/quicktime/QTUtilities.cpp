/*
 * Answers two questions by linear search through constant tables, without changing any shared
 * state: whether a code counts as uncompressed, and which exact standard rate an approximate one
 * stands for.
 */
#include "omek/quicktime/QTUtilities.h"

namespace QemQuickTime {

bool IsUncompressed(std::uint32_t fourcc)
{
    static const std::uint32_t codes[] = {
        24, 32, FourCC("2vuy"), FourCC("2Vuy"), FourCC("yuvs"), FourCC("YUY2"), FourCC("v210"), FourCC("v216"),
        FourCC("r210"), FourCC("R10k"), FourCC("R10g"), FourCC("BGRA"), FourCC("RGBA"), FourCC("WRLE"),
        FourCC("raw "), FourCC("twos"), FourCC("sowt"), FourCC("in24"), FourCC("in32"), FourCC("ni24"),
        FourCC("ni32"), FourCC("lpcm"), FourCC("tmcd"), FourCC("c608"), FourCC("c708"),
    };
    for (std::uint32_t code : codes)
        if (code == fourcc)
            return true;
    return false;
}

bool MatchFrameRate(double* rate, double value, int)
{
    struct Band {
        double low, high, rate;
    };
    // The bands leave gaps, so at most one matches: 23.976 becomes 24000/1001, 24.0 stays 24.0,
    // and 23.985 lies between 23.98 and 23.99 and matches none.
    static const Band bands[] = {
        {23.96, 23.98, 24000.0 / 1001.0}, {23.99, 24.01, 24.0}, {24.99, 25.01, 25.0},
        {29.96, 29.98, 30000.0 / 1001.0}, {29.99, 30.01, 30.0}, {49.99, 50.01, 50.0},
        {59.93, 59.95, 60000.0 / 1001.0}, {59.99, 60.01, 60.0},
    };
    *rate = value;
    for (const Band& band : bands) {
        if (value >= band.low && value <= band.high) {
            *rate = band.rate;
            return true;
        }
    }
    return false;
}

}  // namespace QemQuickTime
