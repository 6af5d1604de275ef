// The size of one coded AVC-Intra frame by pixel type (142 class 50, 143
// class 100, 168 class 200), raster height and frame rate; 0 when not
// covered. A stored frame may carry a 512-byte parameter-set header in
// front, which this size does not count.
#pragma once

namespace avcintra {

int GetCompressedFrameSize(int pixelType, int height, double frameRate);

}  // namespace avcintra
