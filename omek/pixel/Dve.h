// Mirrors of the internal 16-bit RGBA image in place, moving pairs of
// pixels as 16-byte units: FlipSse mirrors every row left to right, FlopSse
// turns the image upside down, FlipFlopSse does both (a half turn).
//
// Each returns false and leaves the image when it is null, width, height or
// pitch is below 1, width is odd, pitch is not exactly width x 8 or size is
// below height x pitch. The caller logs the failure.
#pragma once

namespace QemCore {
namespace Dve {

bool FlipSse(char* image, int size, int width, int height, int pitch);
bool FlopSse(char* image, int size, int width, int height, int pitch);
bool FlipFlopSse(char* image, int size, int width, int height, int pitch);

}  // namespace Dve
}  // namespace QemCore
