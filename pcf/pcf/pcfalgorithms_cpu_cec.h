// The CPU kernels of the colour-encoding conversion, called once per
// processing area by the conversion's render algorithms. Both read a source
// working image and write a destination working image of
// DataTypes::PixelFloat (pixel (line, column) at line x pitch + column, pitches
// in pixels, both images 16-byte aligned) and apply the line mapping of the
// record's ImageFormatConversionRenderParameters: for destination line y of
// the area the source line is s = y - mLineOffset; a pixel passes when its
// column lies in both active areas' columns, s in the source area's lines and
// y in the destination area's lines (tested before any flip); a passing pixel
// reads source memory line s (mYsize - 1 - s when mIsBottomUpSrc) and every
// pixel of the area is written, to memory line y (mYsize - 1 - y when
// mIsBottomUpDst), with its result or, when it fails, the default pixel bit
// for bit. Area bounds are inclusive and read as signed 32-bit values.
//
// The caller guarantees what the kernels do not check: the area lies in the
// destination image, the active areas in their images, every row reached lies
// in its buffer, and a LUT record that a stage evaluates points to a table of
// ceil(max index) + 1 nodes. The kernels keep no state, take no lock and
// allocate nothing: calls that write disjoint destination pixels may run at
// once.
#pragma once

#include "pcf/pcf/ConversionStepRenderParameters.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"

#include <cstdint>

// The colour-format conversion: every passing pixel goes through the five
// stages that the record's bypass flags leave in (decode matrix, decode
// transfer, colour-space matrix, encode transfer, encode matrix), each
// transfer stage with the mode of its colour components. False, with nothing
// written and nothing logged, when the colour components of the decode set
// or of the encode set do not share one mode in 1 to 7 (tested for both
// sets, also for a stage left out), or when either set's alpha mode is not 1
// (linear). Works in place when source and destination are one image with
// no flips and no line offset.
bool pcfalgorithms_cpu_cec_color_format_conversion(
    const ProcessingCoreFramework::DataTypes::PixelFloat* pSrc, std::uint64_t srcPitch,
    ProcessingCoreFramework::DataTypes::PixelFloat* pDst, std::uint64_t dstPitch,
    const ProcessingCoreFramework::DataTypes::Area& rArea,
    const ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters& rParams);

// The chroma-sampling conversion between 4:4:4 and 4:2:2: components 0 and 3
// of a passing pixel are copied, components 1 and 2 filtered horizontally
// with the record's symmetric half-band taps around mOffset:
//   acc = (c(x) - o) t0, then for k = 1 .. N - 1 in order
//   acc = (acc + (c(x - (2k - 1)) - o) tk) + (c(x + 2k - 1) - o) tk,
//   result acc + o,
// every product and sum rounded on its own. A neighbour outside the source
// active area's columns takes the default pixel's component. N is mNumTaps,
// at most 15 whatever the record holds (0 counts as 1). Source and
// destination are separate images.
void pcfalgorithms_cpu_cec_chroma_sampling_conversion(
    const ProcessingCoreFramework::DataTypes::PixelFloat* pSrc, std::uint64_t srcPitch,
    ProcessingCoreFramework::DataTypes::PixelFloat* pDst, std::uint64_t dstPitch,
    const ProcessingCoreFramework::DataTypes::Area& rArea,
    const ProcessingCoreFramework::DataTypes::ChromaSamplingConversionRenderParameters& rParams);
