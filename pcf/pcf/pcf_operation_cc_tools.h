// The CPU side of the colour corrections: the flat render records that the
// kernels read, the two kernels (matrix, per-component curves and an
// optional diagonal for the primary grade and the custom curves; trilinear
// 3D LUT for the 3D LUT grade) and the CPU algorithm template that checks
// its buffers once and hands areas of them to a kernel.
//
// Pixels are DataTypes::PixelFloat in the working format; pitches given to
// the kernels are in pixels. Pixel (x, y) of the destination is computed
// from pixel (x, y) of the source. Inside the destination active area a
// pixel is corrected: read from the source inside the source active area,
// else the default pixel; outside it the default pixel is written as is.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/LutRenderParameters.h"
#include "pcf/pcf/MatrixFloat.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/TransferFunctionRenderParameters.h"
#include "pcf/pcf/pcf_algorithm_basic.h"

#include <cstdint>
#include <memory>

namespace ProcessingCoreFramework {
namespace DataTypes {

// An inclusive area in signed 32-bit values, as the kernels loop over it.
// All -1 by default (not valid).
struct AreaInt32 {
    AreaInt32() = default;
    AreaInt32(std::int32_t xs, std::int32_t xe, std::int32_t ys, std::int32_t ye)
        : xStart(xs), xEnd(xe), yStart(ys), yEnd(ye)
    {
    }
    // The low 32 bits of each value.
    explicit AreaInt32(const Area& rArea)
        : xStart(static_cast<std::int32_t>(rArea.xStart)), xEnd(static_cast<std::int32_t>(rArea.xEnd)),
          yStart(static_cast<std::int32_t>(rArea.yStart)), yEnd(static_cast<std::int32_t>(rArea.yEnd))
    {
    }
    bool IsValid() const
    {
        return xStart >= 0 && yStart >= 0 && xStart <= xEnd && xEnd < 65536 && yStart <= yEnd && yEnd < 65536;
    }
    bool Contains(std::int32_t x, std::int32_t y) const
    {
        return xStart <= x && x <= xEnd && yStart <= y && y <= yEnd;
    }

    std::int32_t xStart = -1;
    std::int32_t xEnd = -1;
    std::int32_t yStart = -1;
    std::int32_t yEnd = -1;
};

// The primary grade and the custom curves: matrix, curves, then, when
// mApplyMatCurvesPost is set, the diagonal and offsets of mMatCurvesPost.
struct CCPrimaryRenderParametersQemSw {
    // Both areas valid, valid curves, curves 0 to 2 of one mode that is
    // plain gamma or 1D LUT, curve 3 linear or 1D LUT. Nothing is logged.
    bool IsValid() const;

    PixelFloat mDefaultPixelDst;
    AreaInt32 mActiveAreaSrc;
    AreaInt32 mActiveAreaDst;
    MatrixFloat mMatColor;
    MatrixFloat mMatCurvesPost;
    TransferFunctionRenderParametersContainer mCurves;
    bool mApplyMatCurvesPost = true;
};

// The 3D LUT grade: pre curves, trilinear 3D LUT, post curves (the CPU
// renders only linear curves).
struct CCLut3dRenderParametersQemSw {
    // Both areas valid, both curve sets valid, a LUT table of 3 to 513 nodes
    // per axis with an index scale above 0. Nothing is logged.
    bool IsValid() const;

    PixelFloat mDefaultPixelDst;
    AreaInt32 mActiveAreaSrc;
    AreaInt32 mActiveAreaDst;
    TransferFunctionRenderParametersContainer mCurvesPre;
    TransferFunctionRenderParametersContainer mCurvesPost;
    Lut3dRenderParametersQemSw mLut3d;
};

}  // namespace DataTypes

// False, before any pixel is written, when the curve modes are not one of
// the six supported combinations (R, G, B plain gamma with linear alpha; R,
// G, B 1D LUT with linear or LUT alpha; each with or without the post
// diagonal).
bool pcfalgorithms_cpu_cc_render(const DataTypes::PixelFloat* pSrc, std::int32_t srcPitch, DataTypes::PixelFloat* pDst,
                                 std::int32_t dstPitch, const DataTypes::AreaInt32& rArea,
                                 const DataTypes::CCPrimaryRenderParametersQemSw& rParams);
// False, before any pixel is written, unless both curve sets are linear.
bool pcfalgorithms_cpu_cc_lut3d(const DataTypes::PixelFloat* pSrc, std::int32_t srcPitch, DataTypes::PixelFloat* pDst,
                                std::int32_t dstPitch, const DataTypes::AreaInt32& rArea,
                                const DataTypes::CCLut3dRenderParametersQemSw& rParams);

namespace ColorCorrection {

// The CPU algorithm of a colour-correction kind: clones of both buffers and
// a copy of the kind's software parameters. The constructor checks
// everything once and records the outcome as the error status; a kind's
// Render converts the parameters into its render record per call.
template <typename ParametersQemSw>
class RenderAlgorithmCPUCC : public RenderAlgorithmCPU {
public:
    RenderAlgorithmCPUCC(const DataTypes::Area& rImageArea, const RenderResourceCPU& rRenderResource,
                         const BufferData& rBufferDataSrc, const BufferData& rBufferDataDst,
                         const ParametersQemSw& rParams)
        : RenderAlgorithmCPU(rImageArea, rRenderResource), mpBufferDataSrc(rBufferDataSrc.Clone()),
          mpBufferDataDst(rBufferDataDst.Clone()), mParams(rParams)
    {
        SetErrorStatus(Check(rImageArea) ? StatusSuccess : StatusError);
    }
    ~RenderAlgorithmCPUCC() override = default;

    bool IsValid() const { return GetErrorStatus() == StatusSuccess; }
    const ParametersQemSw& GetParams() const { return mParams; }

protected:
    // The checks of Render before the kernel runs (status, area, record).
    template <typename RenderRecord>
    bool CheckRender(const DataTypes::Area& rProcessingArea, const RenderRecord& rRecord) const
    {
        if (!IsValid()) {
            PCF_FAILED("!this->IsValid()");
            return false;
        }
        if (!rProcessingArea.IsValid()) {
            PCF_FAILED("!rProcessingArea.IsValid()");
            return false;
        }
        if (!rProcessingArea.IsInside(GetTotalProcessingArea())) {
            PCF_FAILED("!rProcessingArea.IsInside(mTotalProcessingArea)");
            return false;
        }
        if (!rRecord.IsValid()) {
            PCF_FAILED("!render_params.IsValid()");
            return false;
        }
        return true;
    }
    const DataTypes::PixelFloat* Src() const
    {
        return static_cast<const DataTypes::PixelFloat*>(mpBufferDataSrc->GetDataAddress());
    }
    DataTypes::PixelFloat* Dst() const { return static_cast<DataTypes::PixelFloat*>(mpBufferDataDst->GetDataAddress()); }
    std::int32_t SrcPitch() const
    {
        return static_cast<std::int32_t>(mpBufferDataSrc->GetBufferLinePitch() / sizeof(DataTypes::PixelFloat));
    }
    std::int32_t DstPitch() const
    {
        return static_cast<std::int32_t>(mpBufferDataDst->GetBufferLinePitch() / sizeof(DataTypes::PixelFloat));
    }

    std::unique_ptr<BufferData> mpBufferDataSrc;
    std::unique_ptr<BufferData> mpBufferDataDst;
    ParametersQemSw mParams;

private:
    bool Check(const DataTypes::Area& rImageArea) const;
};

// The buffer and parameter checks shared by the three instances; the first
// failure is logged with the buffer's name.
bool CheckCCBuffers(const BufferData* pSrc, const BufferData* pDst, const DataTypes::Area& rImageArea,
                    const DataTypes::Area& rTotalArea, const RenderResource& rResource, bool isUnknownStatus);

template <typename ParametersQemSw>
bool RenderAlgorithmCPUCC<ParametersQemSw>::Check(const DataTypes::Area& rImageArea) const
{
    if (!CheckCCBuffers(mpBufferDataSrc.get(), mpBufferDataDst.get(), rImageArea, GetTotalProcessingArea(),
                        GetRenderResource(), GetErrorStatus() == StatusUnknown))
        return false;
    if (!mParams.IsValid()) {
        PCF_FAILED("!mParams.IsValid()");
        return false;
    }
    return true;
}

}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework
