/*
 * Fills the board's scaler, wipe and matrix records from host parameters and uploads LUTs into the
 * board's cache. The record classes only copy values in their constructors; a mode or type field
 * that stays 0 on bad input then decides validity. The LUT classes go further: a derived
 * constructor stores its parameters, then calls the shared upload, which pushes the data, issues
 * it and sets a status. That status later decides whether the base destructor frees the cache
 * slot.
 */
#include "pcf/pcf/pcf_device_qemhw_records.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler_utils.h"

#include <string>

// The text passed in must end with an open "(", because the macro appends the error text and the
// closing ")". The do/while form makes it one statement, so it can follow an unbraced if.
#define PCF_FAILED_SV(text, code)                                                       \
    do {                                                                                \
        const std::string failed_line = std::string(text) + QEMHWErrorText(code) + ")"; \
        PCF_FAILED(failed_line.c_str());                                                \
    } while (0)

namespace ProcessingCoreFramework {

namespace {
// Passed to the push calls as the descriptor size; it must stay equal to sizeof(sv_render_lut),
// which the header asserts to be 40.
constexpr int kLutDescriptorBytes = 40;
constexpr std::uint32_t kFlagPersistentCache = 2;
constexpr std::uint32_t kFlagTwoSections = 1;
}  // namespace

// ---------------------------------------------------------------------------
QEMHWScaler::QEMHWScaler(const QEMHWRenderHandle& rRenderHandle,
                         const Scaler::ProcessingParametersScalerQEMHW& rScalerParams)
    : mRenderHandle(rRenderHandle)
{
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
    } else if (!rScalerParams.IsValid()) {
        PCF_FAILED("!rScalerParams.IsValid( )");
    } else {
        // Set only once both checks have passed. On bad input the mode stays 0 and the records
        // keep their zero defaults, which the test at the end reads as invalid.
        mScalerMode = 3;
        // The values arrive in 16.16 fixed point and are copied unconverted, so a scale of 1.0 is
        // 65536.
        mScaler.scale_x = rScalerParams.mFixedScaleX;
        mScaler.scale_y = rScalerParams.mFixedScaleY;
        mScaler.offset_x = rScalerParams.mFixedOffsetX;
        mScaler.offset_y = rScalerParams.mFixedOffsetY;
        // The parameters hold the flag word first; the board takes the
        // aperture first.
        mScaler.aperture = rScalerParams.mFixedAperture;
        // The cast keeps the bit pattern: a control word of 0x80000000 is stored as -2147483648.
        mScaler.flags = static_cast<std::int32_t>(rScalerParams.mControlWord);
        mCrop.width = rScalerParams.mOutputWindowSizeX;
        mCrop.height = rScalerParams.mOutputWindowSizeY;
        // The window centre goes into the offset fields as it is; half the window size is not
        // subtracted here.
        mCrop.offset_x = rScalerParams.mOutputWindowCenterX;
        mCrop.offset_y = rScalerParams.mOutputWindowCenterY;
        mCropMode = 1;
    }
    mbValid = mScalerMode == 3 && mCropMode == 1;
}

// ---------------------------------------------------------------------------
QEMHWMixer::QEMHWMixer(const QEMHWRenderHandle& rRenderHandle, const Mixer::ProcessingParametersMixerQEMHW& rMixerParams)
    : mRenderHandle(rRenderHandle)
{
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
    } else if (!rMixerParams.IsValid()) {
        PCF_FAILED("!rMixerParams.IsValid( )");
    } else {
        mMode = 1;
        // The two factors are not adjacent: the level is the second word, the softness the fourth,
        // with the reserved word between them.
        mWipe.code = rMixerParams.mTransitionCode;
        mWipe.factor_a = rMixerParams.mLevel;
        mWipe.reserved = 0;
        mWipe.factor_b = rMixerParams.mSoftness;
    }
    mbValid = mMode == 1;
}

// ---------------------------------------------------------------------------
QEMHWMatrix::QEMHWMatrix(const QEMHWRenderHandle& rRenderHandle, const DataTypes::MatrixFloat& rMatrix)
    : mRenderHandle(rRenderHandle)
{
    // Only the handle is checked; the matrix values are taken as they come.
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
    } else {
        mMatrixType = 4;
        // Flattened row by row, so index 3 * row + column finds an element: m12 lands at 5.
        // Widening from float to double loses nothing.
        const float coefficients[9] = {rMatrix.m00, rMatrix.m01, rMatrix.m02, rMatrix.m10, rMatrix.m11,
                                       rMatrix.m12, rMatrix.m20, rMatrix.m21, rMatrix.m22};
        for (int i = 0; i < 9; ++i)
            mMatrix.coefficients[i] = coefficients[i];
        mMatrix.alpha_scale = rMatrix.alpha_scale;
        mMatrix.offsets[0] = rMatrix.off0;
        mMatrix.offsets[1] = rMatrix.off1;
        mMatrix.offsets[2] = rMatrix.off2;
        mMatrix.alpha_offset = rMatrix.alpha_offset;
        mMatrix.target = 0;
    }
    mbValid = mMatrixType == 2 || mMatrixType == 4;
}

// ---------------------------------------------------------------------------
QEMHWCachedLut::QEMHWCachedLut(const QEMHWRenderHandle& rRenderHandle, bool threeD)
    : mRenderHandle(rRenderHandle), mRenderContext(rRenderHandle), mbThreeD(threeD)
{
}

// Must be called from the derived constructor's body, when the derived class's own parameter copy
// exists, because the descriptor takes the address of that LUT data. Each early return leaves
// mStatus at its initial StatusErrorBufferCreation, so the object reads as invalid.
void QEMHWCachedLut::Upload(bool paramsValid, const Color::LutMemory& rLutData, std::size_t sections)
{
    const std::uint32_t total_lutsize = mbThreeD ? QEMHW3DLut::kLutSize : QEMHW1DLut::kLutSize;
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
        return;
    }
    if (!mRenderContext.IsValid()) {
        PCF_FAILED("!mRenderContext.IsValid( )");
        return;
    }
    if (!paramsValid) {
        PCF_FAILED(mbThreeD ? "!mQemHw3DLutParameters.IsValid( )" : "!mQemHw1DLutParameters.IsValid( )");
        return;
    }
    // A larger buffer passes, but only the first total_lutsize bytes are described to the driver.
    // For a 1D LUT 65552 bytes are enough and 65551 are refused.
    if (rLutData.GetBufferSize() < total_lutsize) {
        PCF_FAILED(mbThreeD ? "mQemHw3DLutParameters.GetLutData().GetBufferSize( ) < total_lutsize"
                            : "mQemHw1DLutParameters.GetLutData().GetBufferSize( ) < total_lutsize");
        return;
    }
    const void* p_input_lut = rLutData.GetBufferPointer();
    if (!p_input_lut) {
        PCF_FAILED("!p_input_lut");
        return;
    }
    mCacheMode = 1;
    mDescriptor = QEMHWBoardRecords::sv_render_lut();
    mDescriptor.data = reinterpret_cast<std::uintptr_t>(p_input_lut);
    mDescriptor.size = total_lutsize;
    mDescriptor.target = 0;
    // A 1D LUT with two sections gets 2 | 1 = 3; any other section count, and a 3D LUT whatever
    // its count, gets 2.
    mDescriptor.flags = kFlagPersistentCache | (!mbThreeD && sections == 2u ? kFlagTwoSections : 0u);
    mDescriptor.cacheid = 0;

    sv_handle* p_sv_handle = mRenderHandle.GetSvHandle();
    sv_render_handle* p_sv_render_handle = mRenderHandle.GetSvRenderHandle();
    // The member itself is passed, not a temporary, because the driver writes the cache id into it
    // and the destructor needs that id.
    int result = mbThreeD ? sv_render_push_3dlut(p_sv_handle, p_sv_render_handle, mRenderContext.GetSvContextHandle(),
                                                 mCacheMode, kLutDescriptorBytes, &mDescriptor)
                          : sv_render_push_1dlut(p_sv_handle, p_sv_render_handle, mRenderContext.GetSvContextHandle(),
                                                 mCacheMode, kLutDescriptorBytes, &mDescriptor);
    if (result != SV_OK) {
        PCF_FAILED(mbThreeD ? "sv_render_push_3dlut() call failed" : "sv_render_push_1dlut() call failed");
    } else {
        result = sv_render_issue_parameter(p_sv_handle, p_sv_render_handle, mRenderContext.GetSvContextHandle());
        if (result != SV_OK) {
            // The slot was taken by the push: give it back at once, the
            // destructor frees only an uploaded LUT.
            sv_render_free_cache(p_sv_handle, p_sv_render_handle, 0, mDescriptor.cacheid);
            PCF_FAILED("sv_render_issue_parameter() call failed");
        }
    }
    // Here result holds the code of whichever call failed last, push or issue. A full cache gets
    // its own status, so that a caller can tell it from other failures.
    if (result == SV_OK) {
        mStatus = StatusSuccess;
    } else if (result == SV_ERROR_MALLOC) {
        mStatus = StatusErrorBufferAllocation;
    } else {
        PCF_FAILED_SV(mbThreeD ? "sv_render_push_3dlut() failed (" : "sv_render_push_1dlut() failed (", result);
        mStatus = StatusErrorBufferCreation;
    }
}

QEMHWCachedLut::~QEMHWCachedLut()
{
    // A failed upload holds no slot any more, so freeing here would release an id that this object
    // does not own.
    if (mStatus != StatusSuccess)
        return;
    sv_handle* p_sv_handle = mRenderHandle.GetSvHandle();
    sv_render_handle* p_sv_render_handle = mRenderHandle.GetSvRenderHandle();
    if (!p_sv_handle || !p_sv_render_handle) {
        PCF_FAILED("!p_sv_handle || !p_sv_render_handle");
        return;
    }
    // The derived class's parameters are already destroyed at this point. Only the cache id is
    // used, never the descriptor's data address.
    const int result = sv_render_free_cache(p_sv_handle, p_sv_render_handle, 0, mDescriptor.cacheid);
    if (result != SV_OK)
        PCF_FAILED_SV("sv_render_free_cache() failed (", result);
}

QEMHW1DLut::QEMHW1DLut(const QEMHWRenderHandle& rRenderHandle, const Color::Lut1dRenderParametersQemHw& rParameters)
    : QEMHWCachedLut(rRenderHandle, false), mQemHw1DLutParameters(rParameters)
{
    Upload(mQemHw1DLutParameters.IsValid(), mQemHw1DLutParameters.mLutData,
           mQemHw1DLutParameters.mParams.mSections.size());
}

QEMHW3DLut::QEMHW3DLut(const QEMHWRenderHandle& rRenderHandle, const Color::Lut3dRenderParametersQemHw& rParameters)
    : QEMHWCachedLut(rRenderHandle, true), mQemHw3DLutParameters(rParameters)
{
    // The section count is passed for the common signature only; the upload ignores it for a 3D
    // LUT.
    Upload(mQemHw3DLutParameters.IsValid(), mQemHw3DLutParameters.mLutData,
           mQemHw3DLutParameters.mParams.mSections.size());
}

}  // namespace ProcessingCoreFramework
