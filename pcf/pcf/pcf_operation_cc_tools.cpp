/*
 * Runs a colour matrix with per-channel curves, or a 3D LUT, over float pixels on the CPU, and
 * holds the buffer checks for such renders. Each of the two render functions copies its record,
 * accepts or refuses the job by its curve modes, and hands a pixel functor to one shared area
 * loop. A refused job returns false before a pixel is written. The loop does no bounds checks of
 * its own, so the area it gets must lie inside both buffers. CheckCCBuffers tests pitch, line
 * count and alignment for a total area, and the rendered area must stay within that.
 */
#include "pcf/pcf/pcf_operation_cc_tools.h"

#include <cmath>

namespace ProcessingCoreFramework {
namespace DataTypes {

bool CCPrimaryRenderParametersQemSw::IsValid() const
{
    if (!mActiveAreaSrc.IsValid() || !mActiveAreaDst.IsValid() || !mCurves.IsValid())
        return false;
    // Red, green and blue must share one mode, because the kernel is chosen once for all three
    // channels.
    const std::int32_t m0 = mCurves.mParameters[0].mTransferFunctionMode;
    if (m0 != mCurves.mParameters[1].mTransferFunctionMode || m0 != mCurves.mParameters[2].mTransferFunctionMode)
        return false;
    if (m0 != ColorFormats::TransferFunctionModePlainGamma && m0 != ColorFormats::TransferFunctionModeLut1d)
        return false;
    // Alpha has its own rule: it is either left alone (linear) or sent through a LUT, and a plain
    // gamma is refused.
    const std::int32_t m3 = mCurves.mParameters[3].mTransferFunctionMode;
    return m3 == ColorFormats::TransferFunctionModeLinear || m3 == ColorFormats::TransferFunctionModeLut1d;
}

bool CCLut3dRenderParametersQemSw::IsValid() const
{
    if (!mActiveAreaSrc.IsValid() || !mActiveAreaDst.IsValid() || !mCurvesPre.IsValid() || !mCurvesPost.IsValid())
        return false;
    const Lut3dRenderParametersQemSw& l = mLut3d;
    // The limits fit a cubic grid of RGB float triples with 3 to 513 nodes per axis: a line step
    // of 3 x 3 = 9 up to 3 x 513 = 1539 floats, and a plane step of 3 x 3 x 3 = 27 up to 3 x 513 x
    // 513 = 789507. The finiteness test is needed because an infinite maximum index would pass the
    // comparison with 2.
    return l.mpLut != nullptr && std::isfinite(l.mMaxIndex) && l.mMaxIndex >= 2.0f && l.mLineStep >= 9u &&
           l.mLineStep <= 1539u && l.mPlaneStep >= 27u && l.mPlaneStep <= 789507u && l.mScale > 0.0f;
}

}  // namespace DataTypes

namespace {

using DataTypes::PixelFloat;

// LutRgb leaves alpha as the matrix step gave it, while LutRgba also sends alpha through the
// fourth curve.
enum class Curves { Gamma, LutRgb, LutRgba };

// The area loop shared by both kernels: the pixel function runs on every
// pixel inside the destination active area.
template <typename PixelFunction, typename Record>
void RunAreaLoop(const PixelFloat* pSrc, std::int32_t srcPitch, PixelFloat* pDst, std::int32_t dstPitch,
                 const DataTypes::AreaInt32& rArea, const Record& rParams, PixelFunction function)
{
    // Both ends of the area are inclusive, so equal start and end values still render one line or
    // column.
    for (std::int32_t y = rArea.yStart; y <= rArea.yEnd; ++y) {
        // The pitch counts pixels, not bytes, since it offsets a PixelFloat pointer. Coordinates
        // are absolute from the buffer origin, not relative to the area. Widening y first keeps
        // the product from overflowing 32 bits.
        const PixelFloat* src_line = pSrc + static_cast<std::ptrdiff_t>(y) * srcPitch;
        PixelFloat* dst_line = pDst + static_cast<std::ptrdiff_t>(y) * dstPitch;
        for (std::int32_t x = rArea.xStart; x <= rArea.xEnd; ++x) {
            // Outside the destination active area the default pixel is written ungraded. Inside it
            // but outside the source active area, the default pixel takes the place of the source
            // and does go through the pixel function.
            PixelFloat p = rParams.mDefaultPixelDst;
            if (rParams.mActiveAreaDst.Contains(x, y)) {
                if (rParams.mActiveAreaSrc.Contains(x, y))
                    p = src_line[x];
                p = function(p);
            }
            // The source pixel has been copied into p by now, so rendering in place works when
            // both pointers and both pitches are the same.
            dst_line[x] = p;
        }
    }
}

template <Curves curves, bool applyPost>
struct PrimaryPixel {
    // Held by reference, so the record must outlive the functor. The local copy in
    // pcfalgorithms_cpu_cc_render does.
    const DataTypes::CCPrimaryRenderParametersQemSw& r;
    PixelFloat operator()(const PixelFloat& in) const
    {
        PixelFloat p;
        CEC::ApplyMatrixFloat(&p, &in, &r.mMatColor);
        for (unsigned c = 0; c < 3; ++c) {
            const DataTypes::TransferFunctionRenderParameters& t = r.mCurves.mParameters[c];
            // The power is taken of the magnitude and the sign put back, because a negative base
            // with a fractional exponent would give NaN. With a gamma of 0.5, -0.25 becomes -0.5.
            if (curves == Curves::Gamma)
                p[c] = std::copysign(std::pow(std::fabs(p[c]), t.mGamma), p[c]);
            else
                p[c] = CEC::TransferFunctionLutEvaluate(p[c], t);
        }
        if (curves == Curves::LutRgba)
            p[3] = CEC::TransferFunctionLutEvaluate(p[3], r.mCurves.mParameters[3]);
        if (applyPost) {
            // Only the diagonal and the offsets are read, so any cross-channel terms in this
            // matrix would be ignored. Alpha is not touched.
            const DataTypes::MatrixFloat& m = r.mMatCurvesPost;
            p[0] = m.m00 * p[0] + m.off0;
            p[1] = m.m11 * p[1] + m.off1;
            p[2] = m.m22 * p[2] + m.off2;
        }
        return p;
    }
};

template <Curves curves, bool applyPost>
void RunPrimary(const PixelFloat* pSrc, std::int32_t srcPitch, PixelFloat* pDst, std::int32_t dstPitch,
                const DataTypes::AreaInt32& rArea, const DataTypes::CCPrimaryRenderParametersQemSw& rParams)
{
    RunAreaLoop(pSrc, srcPitch, pDst, dstPitch, rArea, rParams, PrimaryPixel<curves, applyPost>{rParams});
}

struct Lut3dPixel {
    const DataTypes::Lut3dRenderParametersQemSw& l;

    // Turns a channel value into a fractional node position within 0..mMaxIndex. With scale 32,
    // offset 0 and maximum 32, an input of 1.5 gives 48 and is clamped to 32, while -0.1 gives
    // -3.2 and is clamped to 0.
    float Index(float c) const
    {
        float i = l.mScale * c + l.mOffset;
        // The negated comparison also catches NaN, which lands on the last node. A plain "i > max"
        // would let NaN through to the integer casts, where the result is undefined.
        if (!(l.mMaxIndex > i))
            i = l.mMaxIndex;
        if (!(i > 0.0f))
            i = 0.0f;
        return i;
    }

    PixelFloat operator()(const PixelFloat& in) const
    {
        const float ir = Index(in[0]), ig = Index(in[1]), ib = Index(in[2]);
        const float r0 = std::floor(ir), g0 = std::floor(ig), b0 = std::floor(ib);
        const float fr = ir - r0, fg = ig - g0, fb = ib - b0;
        // Offsets are in floats, three per node along red. Using ceil rather than floor plus one
        // keeps the last node in bounds: at position 32 of 32 both corners are node 32 and the
        // fraction is 0.
        const std::size_t ar[2] = {static_cast<std::size_t>(r0) * 3u, static_cast<std::size_t>(std::ceil(ir)) * 3u};
        const std::size_t ag[2] = {static_cast<std::size_t>(g0) * l.mLineStep,
                                   static_cast<std::size_t>(std::ceil(ig)) * l.mLineStep};
        const std::size_t ab[2] = {static_cast<std::size_t>(b0) * l.mPlaneStep,
                                   static_cast<std::size_t>(std::ceil(ib)) * l.mPlaneStep};
        PixelFloat out;
        // Trilinear interpolation over the eight surrounding nodes: four blends along red, two
        // along green, then one along blue. A red position of 4.25 takes node 4 plus a quarter of
        // the step to node 5.
        for (unsigned c = 0; c < 3; ++c) {
            float alongG[2];
            for (unsigned b = 0; b < 2; ++b) {
                float alongR[2];
                for (unsigned g = 0; g < 2; ++g) {
                    const float a = l.mpLut[ab[b] + ag[g] + ar[0] + c];
                    const float e = l.mpLut[ab[b] + ag[g] + ar[1] + c];
                    alongR[g] = a + (e - a) * fr;
                }
                alongG[b] = alongR[0] + (alongR[1] - alongR[0]) * fg;
            }
            out[c] = alongG[0] + (alongG[1] - alongG[0]) * fb;
        }
        out[3] = in[3];
        return out;
    }
};

bool AllLinear(const DataTypes::TransferFunctionRenderParametersContainer& rCurves)
{
    for (const DataTypes::TransferFunctionRenderParameters& t : rCurves.mParameters)
        if (t.mTransferFunctionMode != ColorFormats::TransferFunctionModeLinear)
            return false;
    return true;
}

}  // namespace

bool pcfalgorithms_cpu_cc_render(const PixelFloat* pSrc, std::int32_t srcPitch, PixelFloat* pDst,
                                 std::int32_t dstPitch, const DataTypes::AreaInt32& rArea,
                                 const DataTypes::CCPrimaryRenderParametersQemSw& rParams)
{
    // The kernels refer to this copy, not to the caller's record, for the whole loop.
    const DataTypes::CCPrimaryRenderParametersQemSw params = rParams;
    const std::int32_t mR = params.mCurves.mParameters[0].mTransferFunctionMode;
    const std::int32_t mG = params.mCurves.mParameters[1].mTransferFunctionMode;
    const std::int32_t mB = params.mCurves.mParameters[2].mTransferFunctionMode;
    const std::int32_t mA = params.mCurves.mParameters[3].mTransferFunctionMode;
    if (mR != mG || mR != mB)
        return false;
    const bool post = params.mApplyMatCurvesPost;
    // The conditional picks one of two instantiations with the same signature, so the post matrix
    // choice is made once here and not per pixel.
    if (mR == ColorFormats::TransferFunctionModePlainGamma && mA == ColorFormats::TransferFunctionModeLinear) {
        (post ? RunPrimary<Curves::Gamma, true> : RunPrimary<Curves::Gamma, false>)(pSrc, srcPitch, pDst, dstPitch,
                                                                                   rArea, params);
        return true;
    }
    if (mR == ColorFormats::TransferFunctionModeLut1d && mA == ColorFormats::TransferFunctionModeLinear) {
        (post ? RunPrimary<Curves::LutRgb, true> : RunPrimary<Curves::LutRgb, false>)(pSrc, srcPitch, pDst, dstPitch,
                                                                                     rArea, params);
        return true;
    }
    if (mR == ColorFormats::TransferFunctionModeLut1d && mA == ColorFormats::TransferFunctionModeLut1d) {
        (post ? RunPrimary<Curves::LutRgba, true> : RunPrimary<Curves::LutRgba, false>)(pSrc, srcPitch, pDst,
                                                                                       dstPitch, rArea, params);
        return true;
    }
    // Mode pairs without a kernel end here, for example plain gamma colour with a LUT for alpha.
    return false;
}

bool pcfalgorithms_cpu_cc_lut3d(const PixelFloat* pSrc, std::int32_t srcPitch, PixelFloat* pDst,
                                std::int32_t dstPitch, const DataTypes::AreaInt32& rArea,
                                const DataTypes::CCLut3dRenderParametersQemSw& rParams)
{
    const DataTypes::CCLut3dRenderParametersQemSw params = rParams;
    // Lut3dPixel applies no curves, so a record that carries a non-linear one is refused rather
    // than rendered without it.
    if (!AllLinear(params.mCurvesPre) || !AllLinear(params.mCurvesPost))
        return false;
    RunAreaLoop(pSrc, srcPitch, pDst, dstPitch, rArea, params, Lut3dPixel{params.mLut3d});
    return true;
}

namespace ColorCorrection {

namespace {

// A buffer without a device handle counts as a mismatch.
bool SameDevice(const BufferData& rBuffer, const RenderResource& rResource)
{
    const DeviceHandle* p_handle = rBuffer.GetDeviceHandle();
    return p_handle && p_handle->GetDeviceType() == rResource.GetDeviceHandle().GetDeviceType() &&
           p_handle->IsEqual(rResource.GetDeviceHandle());
}

}  // namespace

// Stops at the first failing check, logs it and returns false. The order matters: each pointer is
// tested for null before its buffer is queried. Buffer sizes are measured against rTotalArea,
// while rImageArea is only checked for validity.
bool CheckCCBuffers(const BufferData* pSrc, const BufferData* pDst, const DataTypes::Area& rImageArea,
                    const DataTypes::Area& rTotalArea, const RenderResource& rResource, bool isUnknownStatus)
{
    if (!isUnknownStatus) {
        PCF_FAILED("GetErrorStatus() != ErrorStatus::StatusUnknown");
        return false;
    }
    if (!rImageArea.IsValid()) {
        PCF_FAILED("!rImageArea.IsValid()");
        return false;
    }
    if (!rTotalArea.IsValid()) {
        PCF_FAILED("!mTotalImageRegion.IsValid()");
        return false;
    }
    if (!rResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid()");
        return false;
    }
    if (!pSrc) {
        PCF_FAILED("!mpBufferDataSrc.get()");
        return false;
    }
    if (!pSrc->IsValid()) {
        PCF_FAILED("!mpBufferDataSrc->IsValid()");
        return false;
    }
    if (!SameDevice(*pSrc, rResource)) {
        PCF_FAILED("*(mpBufferDataSrc->GetDeviceHandle()) != mRenderResource.GetDeviceHandle()");
        return false;
    }
    if (!pDst) {
        PCF_FAILED("!mpBufferDataDst.get()");
        return false;
    }
    if (!pDst->IsValid()) {
        PCF_FAILED("!mpBufferDataDst->IsValid()");
        return false;
    }
    if (!SameDevice(*pDst, rResource)) {
        PCF_FAILED("*(mpBufferDataDst->GetDeviceHandle()) != mRenderResource.GetDeviceHandle()");
        return false;
    }
    // The 64-bit type makes the pitch products below 64-bit too.
    const std::uint64_t pixel = sizeof(DataTypes::PixelFloat);
    if (reinterpret_cast<std::uintptr_t>(pSrc->GetDataAddress()) % pixel != 0) {
        PCF_FAILED("reinterpret_cast<size_t>(mpBufferDataSrc->GetBufferPointer()) % sizeof(DataTypes::PixelFloat) != 0");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pDst->GetDataAddress()) % pixel != 0) {
        PCF_FAILED("reinterpret_cast<size_t>(mpBufferDataDst->GetBufferPointer()) % sizeof(DataTypes::PixelFloat) != 0");
        return false;
    }
    // xEnd is inclusive, hence the added one: an xEnd of 1919 needs room for 1920 pixels in each
    // line.
    if (pSrc->GetBufferLinePitch() < (rTotalArea.xEnd + 1u) * pixel) {
        PCF_FAILED("mpBufferDataSrc->GetBufferLinePitch() < (mTotalProcessingArea.xEnd + 1u) * sizeof(DataTypes::PixelFloat)");
        return false;
    }
    if (pDst->GetBufferLinePitch() < (rTotalArea.xEnd + 1u) * pixel) {
        PCF_FAILED("mpBufferDataDst->GetBufferLinePitch() < (mTotalProcessingArea.xEnd + 1u) * sizeof(DataTypes::PixelFloat)");
        return false;
    }
    // The kernels step lines in whole pixels, so a byte pitch with a remainder could not be
    // expressed and lines would drift.
    if (pSrc->GetBufferLinePitch() % pixel != 0) {
        PCF_FAILED("mpBufferDataSrc->GetBufferLinePitch() % sizeof(DataTypes::PixelFloat) != 0");
        return false;
    }
    if (pDst->GetBufferLinePitch() % pixel != 0) {
        PCF_FAILED("mpBufferDataDst->GetBufferLinePitch() % sizeof(DataTypes::PixelFloat) != 0");
        return false;
    }
    // The last line is inclusive as well: a yEnd of 1079 needs 1080 lines.
    if (pSrc->GetBufferLines() < rTotalArea.yEnd + 1u) {
        PCF_FAILED("mpBufferDataSrc->GetBufferLines() < mTotalProcessingArea.yEnd + 1u");
        return false;
    }
    if (pDst->GetBufferLines() < rTotalArea.yEnd + 1u) {
        PCF_FAILED("mpBufferDataDst->GetBufferLines() < mTotalProcessingArea.yEnd + 1u");
        return false;
    }
    return true;
}

}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework
