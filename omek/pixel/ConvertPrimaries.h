// Conversion of the primaries and transfer curve of an internal 16-bit RGBA
// image between two colour descriptions (colour space, range, transfer
// curve and gamma of each side). out may equal in (in place).
#pragma once

bool ConvertPrimaries(char* out, int* written, int allocated, const char* in, int inSize, int width, int height,
                      int sourceColorSpace, int sourceRange, int sourceTransfer, double sourceGamma,
                      int targetColorSpace, int targetRange, int targetTransfer, double targetGamma, int flag);
