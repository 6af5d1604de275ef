/*
 * Looks up the coded frame size in a table, by pixel type for the row and by rate family and
 * height for the column.
 */
#include "omek/codec/AvcIntraFrameSize.h"

namespace avcintra {

int GetCompressedFrameSize(int pixelType, int height, double rate)
{
    // The open ranges admit 23.976, 29.97 and 59.94; exactly 24, 30 or 60 gives 0.
    bool sixty = false;
    if ((rate > 23.9 && rate < 24.0) || (rate > 29.9 && rate < 30.0) || (rate > 59.9 && rate < 60.0))
        sixty = true;
    else if (rate != 25.0 && rate != 50.0)
        return 0;
    const bool full = height >= 1080;
    // Per pixel type: 60 Hz below 1080, 60 Hz 1080, 50 Hz below 1080, 50 Hz 1080.
    static const int kSizes[3][4] = {
        {116224, 232448, 140288, 280576},
        {236032, 472064, 284160, 568320},
        {476160, 952320, 571904, 1143808},
    };
    int row = -1;
    switch (pixelType) {
    case 142: row = 0; break;
    case 143: row = 1; break;
    case 168: row = 2; break;
    default: return 0;
    }
    // Type 142 at 1080 lines and 25.0 takes row 0, column 2 + 1 = 3: 280576.
    return kSizes[row][(sixty ? 0 : 2) + (full ? 1 : 0)];
}

}  // namespace avcintra
