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

// The data-copy and data-format loops, line by line with the same line
// mapping: for area line y the destination memory line is y (mYsize - 1 - y
// when mIsBottomUpDst); the line has data when s = y - mLineOffset lies in
// the source active area's lines and y in the destination's (the x bounds
// are not consulted), and then reads source memory line s (mYsize - 1 - s
// when mIsBottomUpSrc). Pitches are signed 32-bit, in bytes for stored data
// and in floats for working data; line addresses are formed in 64 bits. The
// loops allocate nothing, keep no state and touch only the positions of the
// area: calls on disjoint areas may run at once. The caller guarantees that
// every line reached lies in its buffer and that a stored line holds the
// record's bytes per line; negative area bounds count from 0.

// Copies bytes xStart..xEnd of each line with data; a line without data gets
// the default pixel pattern aligned to the line (byte x takes pattern byte
// x mod mNumBytesInPixelPattern; a pattern size of 0 or above 36 writes
// nothing there).
void pcfalgorithms_cpu_cec_data_copy(const std::uint8_t* pSrc, std::int32_t srcPitch, std::uint8_t* pDst,
                                     std::int32_t dstPitch, const ProcessingCoreFramework::DataTypes::Area& rArea,
                                     const ProcessingCoreFramework::DataTypes::DataCopyRenderParameters& rParams);

// Stored bytes to working floats, the area's x counting unroll patterns of
// mNumComponentsInUnrollPattern working components: working component idx
// of a line takes mDefaultPixel[cw mod 4] (cw = idx mod cells) on a line
// without data, mDefaultCell[cw] where the indexing has no stored component,
// else the OR of its byte-pattern entries read from the stored line (a
// position outside the line reads 0; a shift of 32 or more gives 0) as an
// integer code (INT) or as float bits (FLOAT). Components at or past
// mNumComponentsInLineWrk are not written. False, with nothing written, when
// the type is neither INT nor FLOAT or a count the loop divides by or
// indexes with is outside its table (0, cells above 8, components in a
// pattern above 3, bytes in a pattern above 4, a word size of 0 with a word
// swap).
bool pcfalgorithms_cpu_cec_data_format_conversion_import(
    const std::uint8_t* pSrc, std::int32_t srcPitch, float* pWrk, std::int32_t wrkPitch,
    const ProcessingCoreFramework::DataTypes::Area& rArea,
    const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersImport& rParams);

// Working floats to stored bytes, the area's x counting unroll patterns of
// mNumBytesInUnrollPattern bytes: each byte of the line before
// mNumBytesInLineDst is the OR of its entries, each taking its working
// component (mDefaultPixel's component where the line has no data or the
// component lies past the line) as an integer code (INT: value + 0.5 limited
// to mIntegerMax, then to 0, truncated; a NaN gives mIntegerMax) or as float
// bits (FLOAT). Refused like the import.
bool pcfalgorithms_cpu_cec_data_format_conversion_export(
    const float* pWrk, std::int32_t wrkPitch, std::uint8_t* pDst, std::int32_t dstPitch,
    const ProcessingCoreFramework::DataTypes::Area& rArea,
    const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersExport& rParams);
