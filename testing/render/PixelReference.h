// A plain model of stored image lines and of their import into float RGBA,
// written apart from the converters to check them value by value:
// - the value stream of every storage family, read and written bit by bit
//   from the packing rules (no word tricks, no unrolling);
// - the position of every value of every component layout;
// - the derived pitch, from the table of formulas per family and layout;
// - a reference import that converts one pixel at a time with the same
//   single-precision order of operations the converters promise, and the
//   three floating-point chroma callbacks on a copy of the line.
#pragma once

#include <cstdint>
#include <vector>

namespace qemrendertest {

// Largest stored integer of a family (255, 1023, 4095, 65535); 0 for the
// float families and codes that name no family.
std::uint32_t MaxValue(int family);

// Value k of a stored line. Bytes at or past limit read as 0. Float families
// give the 32-bit pattern.
std::uint32_t ReadValue(int family, const std::uint8_t* line, std::int64_t limit, std::int64_t k);
// Stores value k (its low bits) into a line, leaving every other bit as it is.
void WriteValue(int family, std::uint8_t* line, std::int64_t k, std::uint32_t value);

// One past the last byte of the packing unit that holds value k.
std::int64_t UnitEnd(int family, std::int64_t k);

// The float a stored value imports as: value x the float nearest 1/N
// (given by its bit pattern), or the float pattern itself.
float ImportScale(int family, std::uint32_t value);

// The pitch derived for a pitch argument of 0.
std::int64_t ReferencePitch(int family, int layout, std::int64_t width, std::uint32_t flags);
// Bytes the values of one line occupy (the pitch before rounding).
std::int64_t ReferenceLineBytes(int family, int layout, std::int64_t width);

// Bytes a caller must provide for an image whose lines the converters may
// read: every line up to max(bare length, pitch) bytes from its start.
std::int64_t ImageBytes(int family, int layout, std::int64_t width, std::int64_t height, std::int64_t pitch,
                        std::uint32_t flags);

// What qemrender_import_dispatch is to do, pixel by pixel: 1 when it
// converts, 0 when it must refuse (nothing written).
int ReferenceImport(const std::uint8_t* src, float* dst, int width, int height, int first, int last, int pitch,
                    int code, std::uint32_t flags, const float* matrix);

// The floating-point chroma callbacks, in place on a line of count pixels.
void ReferenceHold(float* line, int count, const float* matrix);
void ReferenceReplicate(float* line, int count);
void ReferenceInterpolate(float* line, int count, const float* matrix);

// The colour rows of a matrix applied to (c0, c1, c2), in the promised order.
void ReferenceColour(const float* m, float c0, float c1, float c2, float* out);

// Every storage family and every import layout, by code.
extern const std::vector<int> kAllFamilies;
extern const std::vector<int> kImportLayouts;  // 1 to 13 and 17 to 20

}  // namespace qemrendertest
