// The two results of a colour-encoding conversion analysis.
//
// CecParametersQemSw: the host chain of at most six steps (data copy, data
// import, chroma decode, colour-format conversion, chroma encode, data
// export), each with its record, its processing area and the buffers it reads
// and writes, plus the working buffers the chain needs. Buffer identifiers:
// 1 source image, 2 WrkDecode, 3 Wrk, 4 Wrk2, 5 WrkEncode, 6 destination
// image, 0 none (step not run).
//
// CecParametersQemHw: the matrices and 1D LUTs of the board's own colour
// conversion.
#pragma once

#include "pcf/pcf/ConversionStepParameters.h"
#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/Lut.h"
#include "pcf/pcf/Matrix.h"

#include <array>
#include <cstdint>
#include <utility>

namespace ProcessingCoreFramework {
namespace CEC {

enum ConversionBuffer : std::uint32_t {
    BufferNone = 0,
    BufferSrc = 1,
    BufferWrkDecode = 2,
    BufferWrk = 3,
    BufferWrk2 = 4,
    BufferWrkEncode = 5,
    BufferDst = 6,
};

// Bits of CecParametersQemSw::GetFlags.
enum ConversionStepFlag : std::uint32_t {
    StepFlagExport = 1u,
    StepFlagChromaEncode = 2u,
    StepFlagColor = 4u,
    StepFlagChromaDecode = 8u,
    StepFlagImport = 16u,
};

struct NeededBuffers {
    bool mBufWrkDecode = false;
    bool mBufWrk = false;
    bool mBufWrk2 = false;
    bool mBufWrkEncode = false;
};

// (source buffer, destination buffer) of each step, in chain order: copy,
// import, chroma decode, colour, chroma encode, export.
using BufferAssignments = std::array<std::pair<std::uint32_t, std::uint32_t>, 6>;

enum ConversionStepIndex : unsigned {
    StepDataCopy = 0,
    StepImport = 1,
    StepChromaDecode = 2,
    StepColor = 3,
    StepChromaEncode = 4,
    StepExport = 5,
};

class CecParametersQemSw {
public:
    // Bit 4 import, 3 chroma decode, 2 colour, 1 chroma encode, 0 export:
    // set for each step that is needed. The copy step runs exactly when the
    // flags are 0.
    std::uint32_t GetFlags() const;

    DataTypes::Area mAreaDataCopy;
    DataTypes::Area mAreaDataFormatConversionImport;
    DataTypes::Area mAreaChromaSamplingConversionDecode;
    DataTypes::Area mAreaColorFormatConversion;
    DataTypes::Area mAreaChromaSamplingConversionEncode;
    DataTypes::Area mAreaDataFormatConversionExport;
    DataCopyParameters mDataCopyParameters;
    DataFormatConversionParametersImport mDataFormatConversionParametersImport;
    ChromaSamplingConversionParameters mChromaSamplingConversionParametersDecode;
    ColorFormatConversionParameters mColorFormatConversionParameters;
    ChromaSamplingConversionParameters mChromaSamplingConversionParametersEncode;
    DataFormatConversionParametersExport mDataFormatConversionParametersExport;
    NeededBuffers mNeededBuffers;
    BufferAssignments mBufferAssignments{};
};

class CecParametersQemHw {
public:
    // Decode LUT of one section, encode LUT of one or two sections, both
    // usable by the board; the first failing test is logged.
    bool IsValid() const;

    Color::Matrix mMatDecode;
    Color::Lut1d mLutDecode;
    Color::Matrix mMatColorSpace;
    Color::Lut1d mLutEncode;
    Color::Matrix mMatEncode;
    // The source, resp. destination, representation is RGB (or Bypass).
    bool mIsRGBSrc = false;
    bool mIsRGBDst = false;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework
