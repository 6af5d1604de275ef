// ProcessingCoreFramework::CEC::Analyzer: plans a colour-encoding conversion
// from a source ColorEncoding to a destination ColorEncoding.
//
// Colour formats: every conversion passes through the working colour format
// (CIE XYZ, linear, RGB, full range at 32-bit float). The source is brought
// to the working range, representation and transfer function, the colour
// space goes straight from source to destination, and the working transfer
// function, representation and range are turned into the destination's: the
// seven stages of a ColorFormatConversionParameters record, which the
// optimisation then merges (for the host) or only thins (for the board).
//
// Data formats: the export of stored bytes from working floats is derived by
// simulating the packing of one byte pattern bit by bit; the import is the
// inverted export of the source format.
//
// Every operation is static, reads only its arguments (and the immutable
// data set), and writes only its result argument. A refusal is logged once
// with the failed condition and answered with false; a per-aspect result is
// then neutral (identity matrix, linear curves, default record or empty
// pattern).
#pragma once

#include "pcf/pcf/CecParameters.h"
#include "pcf/pcf/ColorFormat.h"
#include "pcf/pcf/ConversionStepParameters.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/ImageParameters.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/TransferFunction.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ProcessingCoreFramework {
namespace CEC {

class Analyzer {
public:
    // --- The analyser object ----------------------------------------------

    // Three default image parameters, no device, no data set, not valid.
    Analyzer();
    // Plans the conversion from rImageParametersSrc to rImageParametersDst
    // for the device of rDeviceHandle (CPU or GPU: the host chain; board: the
    // board's matrices and LUTs). Never fails visibly: IsValid tells.
    Analyzer(const ImageParameters& rImageParametersSrc, const ImageParameters& rImageParametersDst,
             const DeviceHandle& rDeviceHandle, const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC);
    Analyzer(const Analyzer& other);
    Analyzer& operator=(const Analyzer& other);
    ~Analyzer();

    bool IsValid() const;
    bool IsValidIOBuffers(std::uint64_t linepitchSrc, std::uint64_t linesSrc, std::uint64_t linepitchDst,
                          std::uint64_t linesDst) const;
    bool IsValidWorkingBuffer(std::uint64_t linepitchWrk, std::uint64_t linesWrk) const;
    const CecParametersQemSw& GetResultQemSw() const { return mCecParametersQemSw; }
    const CecParametersQemHw& GetResultQemHw() const { return mCecParametersQemHw; }
    ErrorStatus GetErrorStatus() const { return mErrorStatus; }
    const ImageParameters& GetImageParametersWrk() const { return mImageParametersWrk; }

    // The board's matrices and LUTs for a conversion between two integer
    // encodings; the LUT allocation's StatusErrorBufferAllocation passes
    // unlogged.
    static ErrorStatus AnalyzeQemHw(const ColorEncoding& rColorEncodingSrc, const ColorEncoding& rColorEncodingDst,
                                    const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                    CecParametersQemHw& rResult);
    // A chroma step between a stored component format and the working one.
    static bool AnalyzeChromaSamplingConversion(const DataFormats::ComponentFormat& rComponentFormatSrc,
                                                const DataFormats::ComponentFormat& rComponentFormatDst,
                                                const data_item_id_t& rEncodingRangeID, std::int32_t numeralSystem,
                                                std::int32_t bitDepth,
                                                const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                bool isEncode, ChromaSamplingConversionParameters& rResult);
    // The working buffers of the steps in flags.
    static bool AnalyzeNeededBuffers(std::uint32_t flags, bool is_inplace_cfc_allowed, NeededBuffers& rNeededBuffers);
    // The (source, destination) buffer of each step.
    static bool AnalyzeBufferAssigment(std::uint32_t flags, bool is_inplace_cfc_allowed,
                                       const NeededBuffers& rNeededBuffers, BufferAssignments& rBufferAssignments);
    // The step that carries the image-format change: 4 (colour) for an
    // active-area change, else the first needed step (2 import .. 6 export),
    // 1 (copy) when none is needed.
    static std::uint32_t GetImageFormatConversionPosition(std::uint32_t flags, bool isActiveAreaConversion);
    // 2^(16 - bitDepth) for 8, 10, 12 and 16 bits.
    static bool GetBitShiftFactorFromBitdepth(std::int32_t bitDepth, double& rFactor);

    // --- Colour formats --------------------------------------------------

    // The seven stages from source to destination, then
    // OptimizeColorFormatConversions. rResult starts as a default record and
    // keeps the stages computed so far when a stage fails; callers treat it
    // as unusable then. isOptimizeOnlyForQemHw: the plan is for the board,
    // whose decode matrices, curves and encode matrices stay apart.
    static bool AnalyzeColorFormatConversions(const ColorEncoding& rColorEncodingSrc,
                                              const ColorEncoding& rColorEncodingDst,
                                              const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                              ColorFormatConversionParameters& rResult, bool isOptimizeOnlyForQemHw);
    // Drops the transfer pair that cancels; for the host also the
    // representation and range pairs that cancel, and folds the matrices
    // next to a linear container into the colour-space matrix.
    static bool OptimizeColorFormatConversions(const ColorEncoding& rColorEncodingSrc,
                                               const ColorEncoding& rColorEncodingDst,
                                               const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                               ColorFormatConversionParameters& rResult, bool isOptimizeOnlyForQemHw);

    // Stored codes of one range and bit format to those of another; identity
    // for equal ranges at the same depth and numeral system. Bypass is
    // refused on either side.
    static bool AnalyzeEncodingRangeConversion(const data_item_id_t& rEncodingRangeIDSrc,
                                               const data_item_id_t& rEncodingRangeIDDst,
                                               const DataFormats::BitFormat& rBitFormatSrc,
                                               const DataFormats::BitFormat& rBitFormatDst, bool isRGB,
                                               const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                               Color::Matrix& rResult);
    // To RGB (the source item's mToRGB) or from RGB (the destination item's
    // mFromRGB); one side must be RGB unless both are equal.
    static bool AnalyzeColorRepresentationConversion(const data_item_id_t& rColorRepresentationIDSrc,
                                                     const data_item_id_t& rColorRepresentationIDDst,
                                                     const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                     Color::Matrix& rResult);
    // Destination inverted NPM x source NPM; identity for equal spaces or a
    // Bypass side.
    static bool AnalyzeColorSpaceConversion(const data_item_id_t& rColorSpaceIDSrc,
                                            const data_item_id_t& rColorSpaceIDDst,
                                            const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                            Color::Matrix& rResult);
    // Decode curves of a non-linear source, or encode curves of a non-linear
    // destination; one side must be linear unless both are equal or either
    // is Bypass (then linear).
    static bool AnalyzeTransferFunctionConversion(const data_item_id_t& rTransferFunctionIDSrc,
                                                  const data_item_id_t& rTransferFunctionIDDst,
                                                  const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                  TransferFunctionParametersContainer& rResult);

    // {any, any, any, any, Bypass, Bypass}: a conversion applies neither a
    // 3D LUT nor a gamut control.
    static ColorFormat GetSupportedColorFormatSrc();
    static ColorFormat GetSupportedColorFormatDst();

    // --- Data formats ----------------------------------------------------

    // Working floats (rDataFormatWrk must be the working float format) to
    // the stored destination format, both xSize pixels wide.
    static bool AnalyzeDataFormatConversionExport(const DataFormat& rDataFormatWrk, std::uint64_t xSizeWrk,
                                                  const DataFormat& rDataFormatDst, std::uint64_t xSizeDst,
                                                  DataFormatConversionParametersExport& dfc_params,
                                                  std::uint64_t numBytesInUnrollPattern = 4);
    // Stored source bytes to working floats: the export that would produce
    // the source format, inverted.
    static bool AnalyzeDataFormatConversionImport(const DataFormat& rDataFormatSrc, std::uint64_t xSizeSrc,
                                                  const DataFormat& rDataFormatWrk, std::uint64_t xSizeWrk,
                                                  DataFormatConversionParametersImport& rParams,
                                                  std::uint64_t numComponentsInUnrollPattern = 4);

    // The ordinary packing of bit types 1 and 2: the first component takes
    // the low bits of byte 0 and the pattern fills upwards.
    static bool SimulateBytePatternRight2Left(const DataFormat& rDataFormatOut,
                                              BytePatternParametersExport& rExportParams);
    // The board's fixed 10-bit pattern (BitTypeQem).
    static bool SimulateBytePatternQem(const DataFormat& rDataFormatOut, BytePatternParametersExport& rExportParams);
    // Places one piece of component currentComponent and recurses for the
    // rest; the five r-arguments are the simulation state, updated in place.
    static bool SimulateComponentExport(bool isFirstShift, std::uint8_t numBytesInBytePattern,
                                        std::uint32_t componentSize, std::uint8_t currentComponent,
                                        std::uint8_t& rComponentInByte, std::uint8_t& rCurrentByte,
                                        std::size_t& rNumShiftsOverall, int& rRemainingBitsOfCurrentComponent,
                                        int& rRemainingBitsOfCurrentByte, BytePatternParametersExport& rExportParams);
    // A first piece shifts left by 8 - remainingBitsOfByte, a later one
    // right by componentSize - remainingBitsOfComponent.
    static bool CalcShiftValue(bool isFirstShift, int remainingBitsOfByte, std::uint32_t componentSize,
                               int remainingBitsOfComponent, std::uint8_t& shift_value);
    static bool ConvertDataFormatConversionParametersExport2Import(
        const DataFormatConversionParametersExport& rParamsExport, DataFormatConversionParametersImport& rParamsImport,
        std::uint64_t numComponentsInUnrollPattern, std::uint8_t bitDepth, std::int32_t componentOrder);

private:
    bool Analyze();
    bool AnalyzeQemSw();
    bool AnalyzeRenderSteps();
    bool AnalyzeImageFormatConversions();
    bool SetImageFormats(std::uint32_t imageFormatConversionPosition, const ImageFormat& rSrc, const ImageFormat& rDst);
    void SetDefaultPixels();
    bool SetDefaultCells();
    bool SetDefaultPixelPattern();
    void SetRenderAreas();

    ImageParameters mImageParametersSrc;
    ImageParameters mImageParametersWrk;
    ImageParameters mImageParametersDst;
    std::unique_ptr<DeviceHandle> mpDeviceHandle;
    boost::shared_ptr<DataSetCEC const> mpDataSetCEC;
    bool mIsParametersValid = false;
    CecParametersQemSw mCecParametersQemSw;
    CecParametersQemHw mCecParametersQemHw;
    ErrorStatus mErrorStatus = ErrorStatus::StatusUnknown;
    bool mIsSuccessAnalyze = false;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework
