// The body of the colour-format kernel template; included only by the
// translation units that instantiate it.
//
// Per call: the alpha guard, then line by line the mapping of
// RenderLineMapping; the pixels of the passing run go through the stages of
// the instance in pipeline order (decode matrix, decode step, colour-space
// matrix, encode step, encode matrix), every other pixel of the area receives
// the default pixel. The pixel loop holds no test of a flag or a mode.
#pragma once

#include "pcf/pcf/PixelVector.h"
#include "pcf/pcf/RenderLineMapping.h"
#include "pcf/pcf/TransferFunctionStages.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec_cfc_kernel.h"

namespace ProcessingCoreFramework {
namespace CEC {
namespace CfcKernel {

inline void FillDefault(DataTypes::PixelFloat* pLine, std::int64_t first, std::int64_t last, PixelVector value)
{
    for (std::int64_t x = first; x <= last; ++x)
        StorePixel(pLine + x, value);
}

// Copies the run four pixels per pass, then the rest one by one; source and
// destination may be the same line.
inline void CopyRun(const DataTypes::PixelFloat* pSrc, DataTypes::PixelFloat* pDst, std::int64_t first,
                    std::int64_t last)
{
    std::int64_t x = first;
    for (; x + 3 <= last; x += 4) {
        const PixelVector a = LoadPixel(pSrc + x);
        const PixelVector b = LoadPixel(pSrc + x + 1);
        const PixelVector c = LoadPixel(pSrc + x + 2);
        const PixelVector d = LoadPixel(pSrc + x + 3);
        StorePixel(pDst + x, a);
        StorePixel(pDst + x + 1, b);
        StorePixel(pDst + x + 2, c);
        StorePixel(pDst + x + 3, d);
    }
    for (; x <= last; ++x)
        StorePixel(pDst + x, LoadPixel(pSrc + x));
}

template <int kMode, bool kDecode>
inline PixelVector TransferStage(PixelVector v, const DataTypes::TransferFunctionRenderParametersContainer& rSet)
{
    DataTypes::PixelFloat pixel;
    StorePixel(&pixel, v);
    if constexpr (kDecode)
        ApplyDecodeStage<kMode>(pixel, rSet);
    else
        ApplyEncodeStage<kMode>(pixel, rSet);
    return LoadPixel(&pixel);
}

}  // namespace CfcKernel
}  // namespace CEC
}  // namespace ProcessingCoreFramework

template <bool kMatrixDecode, int kDecodeMode, bool kMatrixColorSpace, int kEncodeMode, bool kMatrixEncode>
bool pcfalgorithms_cpu_cec_cfc_kernel(const ProcessingCoreFramework::DataTypes::PixelFloat* pSrc,
                                      std::uint64_t srcPitch, ProcessingCoreFramework::DataTypes::PixelFloat* pDst,
                                      std::uint64_t dstPitch, ProcessingCoreFramework::DataTypes::Area area,
                                      ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters params)
{
    using namespace ProcessingCoreFramework;
    using namespace ProcessingCoreFramework::CEC;
    using namespace ProcessingCoreFramework::CEC::CfcKernel;

    static_assert(kDecodeMode >= 1 && kDecodeMode <= 7 && kEncodeMode >= 1 && kEncodeMode <= 7,
                  "transfer modes are 1 to 7");
    constexpr bool kDecodeStep = kDecodeMode != ColorFormats::TransferFunctionModeLinear;
    constexpr bool kEncodeStep = kEncodeMode != ColorFormats::TransferFunctionModeLinear;
    constexpr bool kAnyStep = kMatrixDecode || kDecodeStep || kMatrixColorSpace || kEncodeStep || kMatrixEncode;

    // Alpha guard: the stages never touch alpha, so its curves must be linear.
    if (params.mTransferFunctionsDecode.mParameters[3].mTransferFunctionMode !=
            ColorFormats::TransferFunctionModeLinear ||
        params.mTransferFunctionsEncode.mParameters[3].mTransferFunctionMode !=
            ColorFormats::TransferFunctionModeLinear)
        return false;

    const MatrixFloatStep matrixDecode(params.mMatrixDecode);
    const MatrixFloatStep matrixColorSpace(params.mMatrixColorSpace);
    const MatrixFloatStep matrixEncode(params.mMatrixEncode);
    const DataTypes::ImageFormatConversionRenderParameters& head = params.mImageFormatConversionParameters;
    const PixelVector defaultPixel = LoadPixel(head.mDefaultPixel);
    const RenderLineMapping mapping(head, area);

    for (std::int64_t y = mapping.FirstLine(); y <= mapping.LastLine(); ++y) {
        const RenderLineMapping::Line line = mapping.Map(y);
        DataTypes::PixelFloat* const pDstLine = RenderRow(pDst, line.dstRow, dstPitch);
        if (line.first > line.last) {
            FillDefault(pDstLine, mapping.FirstColumn(), mapping.LastColumn(), defaultPixel);
            continue;
        }
        FillDefault(pDstLine, mapping.FirstColumn(), line.first - 1, defaultPixel);
        const DataTypes::PixelFloat* const pSrcLine = RenderRow(pSrc, line.srcRow, srcPitch);
        if constexpr (!kAnyStep) {
            CopyRun(pSrcLine, pDstLine, line.first, line.last);
        } else {
            std::int64_t x = line.first;
            if constexpr (!kDecodeStep && !kEncodeStep) {
                // Matrices only: four pixels at a time, transposed so that
                // each vector holds one component of the four.
                for (; x + 3 <= line.last; x += 4) {
                    PixelQuad q = LoadQuad(pSrcLine + x);
                    if constexpr (kMatrixDecode)
                        q = matrixDecode.Apply4(q);
                    if constexpr (kMatrixColorSpace)
                        q = matrixColorSpace.Apply4(q);
                    if constexpr (kMatrixEncode)
                        q = matrixEncode.Apply4(q);
                    StoreQuad(pDstLine + x, q);
                }
            }
            for (; x <= line.last; ++x) {
                PixelVector v = LoadPixel(pSrcLine + x);
                if constexpr (kMatrixDecode)
                    v = matrixDecode.Apply(v);
                if constexpr (kDecodeStep)
                    v = TransferStage<kDecodeMode, true>(v, params.mTransferFunctionsDecode);
                if constexpr (kMatrixColorSpace)
                    v = matrixColorSpace.Apply(v);
                if constexpr (kEncodeStep)
                    v = TransferStage<kEncodeMode, false>(v, params.mTransferFunctionsEncode);
                if constexpr (kMatrixEncode)
                    v = matrixEncode.Apply(v);
                StorePixel(pDstLine + x, v);
            }
        }
        FillDefault(pDstLine, line.last + 1, mapping.LastColumn(), defaultPixel);
    }
    return true;
}

// Instantiates the 56 bodies of one effective decode mode.
#define PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, e)                                                              \
    template bool pcfalgorithms_cpu_cec_cfc_kernel<m1, d, m2, e, m3>(                                             \
        const ProcessingCoreFramework::DataTypes::PixelFloat*, std::uint64_t,                                     \
        ProcessingCoreFramework::DataTypes::PixelFloat*, std::uint64_t, ProcessingCoreFramework::DataTypes::Area, \
        ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters);
#define PCF_CFC_INSTANTIATE_MATRICES(m1, d, m2, m3) \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 1)    \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 2)    \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 3)    \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 4)    \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 5)    \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 6)    \
    PCF_CFC_INSTANTIATE_ENCODE(m1, d, m2, m3, 7)
#define PCF_CFC_INSTANTIATE_DECODE_MODE(d)                  \
    PCF_CFC_INSTANTIATE_MATRICES(false, d, false, false)    \
    PCF_CFC_INSTANTIATE_MATRICES(false, d, false, true)     \
    PCF_CFC_INSTANTIATE_MATRICES(false, d, true, false)     \
    PCF_CFC_INSTANTIATE_MATRICES(false, d, true, true)      \
    PCF_CFC_INSTANTIATE_MATRICES(true, d, false, false)     \
    PCF_CFC_INSTANTIATE_MATRICES(true, d, false, true)      \
    PCF_CFC_INSTANTIATE_MATRICES(true, d, true, false)      \
    PCF_CFC_INSTANTIATE_MATRICES(true, d, true, true)
