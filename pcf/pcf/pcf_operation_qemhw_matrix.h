// The board's component order for colour matrices: G, B, R, that is
// (x1, x2, x0) of the host's R, G, B order, on its input and its output.
#pragma once

#include "pcf/pcf/Matrix.h"

namespace ProcessingCoreFramework {

// The matrix for the board's order: Pout M Pin when reorderBoth, Pout M
// when only reorderOutput, else M Pin, with Pin (x0, x1, x2) = (x2, x0, x1)
// and Pout (y0, y1, y2) = (y1, y2, y0). With scaleOffsets the three colour
// offsets and the alpha offset are multiplied by 2^-16.
Color::Matrix ConvertMatrixQemHw(const Color::Matrix& rMatrix, bool reorderBoth, bool reorderOutput, bool scaleOffsets);

} // namespace ProcessingCoreFramework
