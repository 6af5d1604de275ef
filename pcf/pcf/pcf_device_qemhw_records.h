// Board parameter sets for the board's render engine: scaler, mixer (wipe)
// and matrix records in the board's own layout, and LUTs uploaded into the
// board's persistent LUT cache. Each copies the render handle it works on,
// checks its input, logs every failure and answers IsValid (or an
// ErrorStatus) instead of throwing.
#pragma once

#include "pcf/pcf/Lut.h"
#include "pcf/pcf/MatrixFloat.h"
#include "pcf/pcf/pcf_device_qemhw_wrapper.h"

#include <cstddef>
#include <cstdint>

namespace ProcessingCoreFramework {

namespace Scaler {
struct ProcessingParametersScalerQEMHW;
}
namespace Mixer {
struct ProcessingParametersMixerQEMHW;
}

// The records the driver's push calls take, little-endian.
namespace QEMHWBoardRecords {

// A LUT descriptor (size argument 40).
struct sv_render_lut {
    std::uint64_t data = 0;   // host address of the LUT data
    std::uint32_t size = 0;   // LUT bytes
    std::uint32_t target = 0; // board processing stage (bit 31 set by the extended push)
    std::uint32_t flags = 0;  // bit 1 persistent cache, bit 0 two sections
    std::uint32_t cacheid = 0;  // written by the driver
    std::uint8_t reserved[16] = {};
};
static_assert(sizeof(sv_render_lut) == 40, "LUT descriptor layout");
static_assert(offsetof(sv_render_lut, cacheid) == 20, "LUT descriptor layout");

// A colour matrix (size argument 152).
struct sv_render_matrix {
    double coefficients[9] = {};  // row by row
    double alpha_scale = 0.0;
    double reserved[4] = {};
    double offsets[3] = {};
    double alpha_offset = 0.0;
    std::uint32_t target = 0;     // board processing stage
    std::uint32_t padding = 0;
};
static_assert(sizeof(sv_render_matrix) == 152, "matrix record layout");
static_assert(offsetof(sv_render_matrix, alpha_scale) == 72, "matrix record layout");
static_assert(offsetof(sv_render_matrix, offsets) == 112, "matrix record layout");
static_assert(offsetof(sv_render_matrix, alpha_offset) == 136, "matrix record layout");
static_assert(offsetof(sv_render_matrix, target) == 144, "matrix record layout");

// The scaler (size argument 24), 16.16 fixed point.
struct sv_render_scaler {
    std::int32_t scale_x = 0;
    std::int32_t scale_y = 0;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::int32_t aperture = 0;
    std::int32_t flags = 0;
};
static_assert(sizeof(sv_render_scaler) == 24, "scaler record layout");
static_assert(offsetof(sv_render_scaler, aperture) == 16, "the aperture is the fifth word");

// The crop window (size argument 16), 16.16 fixed point.
struct sv_render_crop {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
};
static_assert(sizeof(sv_render_crop) == 16, "crop record layout");

// The wipe (size argument 16).
struct sv_render_wipe {
    std::int32_t code = 0;
    std::int32_t factor_a = 0;  // 16.16
    std::int32_t reserved = 0;
    std::int32_t factor_b = 0;  // 16.16
};
static_assert(sizeof(sv_render_wipe) == 16, "wipe record layout");

}  // namespace QEMHWBoardRecords

class QEMHWScaler {
public:
    QEMHWScaler(const QEMHWRenderHandle& rRenderHandle, const Scaler::ProcessingParametersScalerQEMHW& rScalerParams);
    bool IsValid() const { return mbValid; }
    const QEMHWBoardRecords::sv_render_scaler& GetScalerRecord() const { return mScaler; }
    std::int32_t GetScalerMode() const { return mScalerMode; }
    const QEMHWBoardRecords::sv_render_crop& GetCropRecord() const { return mCrop; }
    std::int32_t GetCropMode() const { return mCropMode; }

private:
    QEMHWRenderHandle mRenderHandle;
    QEMHWBoardRecords::sv_render_scaler mScaler;
    std::int32_t mScalerMode = 0;
    QEMHWBoardRecords::sv_render_crop mCrop;
    std::int32_t mCropMode = 0;
    bool mbValid = false;
};

class QEMHWMixer {
public:
    QEMHWMixer(const QEMHWRenderHandle& rRenderHandle, const Mixer::ProcessingParametersMixerQEMHW& rMixerParams);
    bool IsValid() const { return mbValid; }
    const QEMHWBoardRecords::sv_render_wipe& GetWipeRecord() const { return mWipe; }
    std::int32_t GetMode() const { return mMode; }

private:
    QEMHWRenderHandle mRenderHandle;
    QEMHWBoardRecords::sv_render_wipe mWipe;
    std::int32_t mMode = 0;
    bool mbValid = false;
};

class QEMHWMatrix {
public:
    QEMHWMatrix(const QEMHWRenderHandle& rRenderHandle, const DataTypes::MatrixFloat& rMatrix);
    bool IsValid() const { return mbValid; }
    const QEMHWBoardRecords::sv_render_matrix& GetMatrixRecord() const { return mMatrix; }
    std::int32_t GetMatrixType() const { return mMatrixType; }

private:
    QEMHWRenderHandle mRenderHandle;
    QEMHWBoardRecords::sv_render_matrix mMatrix;
    std::int32_t mMatrixType = 0;
    bool mbValid = false;
};

// A LUT in the board's persistent LUT cache: uploaded through a context of
// its own at construction, its cache slot released at destruction. Other
// contexts push it by its cache id without copying the data again.
class QEMHWCachedLut {
public:
    virtual ~QEMHWCachedLut();
    QEMHWCachedLut(const QEMHWCachedLut&) = delete;
    QEMHWCachedLut& operator=(const QEMHWCachedLut&) = delete;

    bool IsValid() const { return mStatus == StatusSuccess; }
    // 1 uploaded, 5 the cache was full, 6 any other failure.
    ErrorStatus GetErrorStatus() const { return mStatus; }
    const QEMHWBoardRecords::sv_render_lut& GetLutDescriptor() const { return mDescriptor; }
    std::int32_t GetCacheMode() const { return mCacheMode; }

protected:
    QEMHWCachedLut(const QEMHWRenderHandle& rRenderHandle, bool threeD);
    // Checks the LUT and uploads it: paramsValid is the render form's
    // validity, sections its section count.
    void Upload(bool paramsValid, const Color::LutMemory& rLutData, std::size_t sections);

private:
    QEMHWRenderHandle mRenderHandle;
    QEMHWRenderContext mRenderContext;
    bool mbThreeD;
    QEMHWBoardRecords::sv_render_lut mDescriptor;
    std::int32_t mCacheMode = 0;
    ErrorStatus mStatus = StatusErrorBufferCreation;
};

class QEMHW1DLut final : public QEMHWCachedLut {
public:
    // The board's 1D LUT size.
    static constexpr std::uint32_t kLutSize = 65552;
    QEMHW1DLut(const QEMHWRenderHandle& rRenderHandle, const Color::Lut1dRenderParametersQemHw& rParameters);

private:
    Color::Lut1dRenderParametersQemHw mQemHw1DLutParameters;
};

class QEMHW3DLut final : public QEMHWCachedLut {
public:
    // The board's 3D LUT size.
    static constexpr std::uint32_t kLutSize = 29478;
    QEMHW3DLut(const QEMHWRenderHandle& rRenderHandle, const Color::Lut3dRenderParametersQemHw& rParameters);

private:
    Color::Lut3dRenderParametersQemHw mQemHw3DLutParameters;
};

}  // namespace ProcessingCoreFramework
