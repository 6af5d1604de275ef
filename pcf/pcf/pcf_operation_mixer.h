// The mixer: two float RGBA images of one geometry cross-faded, or keyed by a
// third image that carries one 16-bit alpha sample per pixel. On the host the
// CPU algorithm renders it; for the board the settings become the board's
// transition record (mode code, 16.16 level and softness, source count).
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/pcf_algorithm_basic.h"
#include "pcf/pcf/pcf_operation_basic.h"
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

namespace Mixer {

enum MixerMode : std::int32_t {
    MixerModeUnknown = 0,
    MixerModeFirst = 1,
    MixerModeKey1 = 5,
    MixerModeKey2 = 6,
    MixerModeLast = 20,
};

inline bool IsKeyedMode(std::int32_t mode) { return mode == MixerModeKey1 || mode == MixerModeKey2; }

// The flat record the CPU kernels read.
struct ProcessingParametersMixer {
    void Clear() { *this = ProcessingParametersMixer(); }
    bool IsValid() const;

    std::uint64_t mXSize = 0;
    std::uint64_t mYSize = 0;
    DataTypes::Area mDestArea;
    DataTypes::Area mSourceArea1;
    DataTypes::Area mSourceArea2;
    DataTypes::PixelFloat mDefaultPixel;
    std::int32_t mMixerMode = MixerModeUnknown;
    float mMixLevel = 0.0f;
    float mKeySoftness = 0.0f;
    std::uint32_t mNumberOfSources = 0;
};

// The board's transition record: code, level and softness in 16.16 fixed
// point, source count.
struct ProcessingParametersMixerQEMHW {
    // Builds the record from the mode, the two levels and the number of
    // sources the mode needs; an unknown mode gives code 0 and count 0.
    ProcessingParametersMixerQEMHW(std::int32_t mixerMode, double mixLevel, double keySoftness,
                                   std::uint32_t numberOfSources);
    // Source count 2 or 3, level 0 to 65536, softness and code not
    // negative.
    bool IsValid() const;

    std::int32_t mTransitionCode = 0;
    std::int32_t mLevel = 0;
    std::int32_t mSoftness = 0;
    std::uint32_t mNumberOfSources = 0;
};

// Value x 65536, rounded half away from zero, truncated toward zero.
std::int32_t ToFixed16(double value);

// Runs the kernel of the record's mode over the area. Pitches are in
// elements: 16-byte pixels for the float images, 2-byte samples for alpha.
bool RenderMixer(const DataTypes::PixelFloat* pSrc1, std::uint64_t pitchSrc1, const DataTypes::PixelFloat* pSrc2,
                 std::uint64_t pitchSrc2, const std::uint16_t* pAlpha, std::uint64_t pitchAlpha,
                 DataTypes::PixelFloat* pDst, std::uint64_t pitchDst, const DataTypes::Area& rArea,
                 const ProcessingParametersMixer& rParams);

class RenderAlgorithmCPUMixer final : public RenderAlgorithmCPU {
public:
    RenderAlgorithmCPUMixer(const RenderResourceCPU& rRenderResource, const BufferData* pSourceBuffer1,
                            const BufferData* pSourceBuffer2, const BufferData* pSourceBufferAlpha,
                            const BufferData* pDestBuffer, const ProcessingParametersMixer& rParams);
    ~RenderAlgorithmCPUMixer() override;

    bool IsValid() const { return GetErrorStatus() == StatusSuccess; }
    bool Render(const DataTypes::Area& rProcessingArea) const override;

private:
    ErrorStatus Setup();
    bool CheckImageBuffer(const std::unique_ptr<BufferData>& rpBuffer, const char* name) const;

    std::unique_ptr<BufferData> mpSourceBuffer1;
    std::unique_ptr<BufferData> mpSourceBuffer2;
    std::unique_ptr<BufferData> mpSourceBufferAlpha;
    std::unique_ptr<BufferData> mpDestBuffer;
    ProcessingParametersMixer mParams;
};

}  // namespace Mixer

class OperationParametersMixer final : public OperationParameters {
public:
    OperationParametersMixer(std::int32_t mixerMode, double mixLevel, double keySoftness);
    OperationParametersMixer(const OperationParametersMixer&) = default;
    OperationParametersMixer& operator=(const OperationParametersMixer&) = default;

    // A mode of 1 to 20, a level of 0 to 1, a softness not below 0.
    bool IsValid() const override;
    std::unique_ptr<OperationParameters> Clone() const override;
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rRenderResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sourceContexts,
                                                           std::shared_ptr<BufferContext> destContext,
                                                           const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                           const ImageParameters& rWorkingFormat) const override;
    bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                            const std::optional<ImageParameters>& rSinkParameters,
                            const ImageParameters& rWorkingFormat,
                            std::vector<ImageParameters>& rSrcParametersResultList,
                            ImageParameters& rSinkParametersResult) const override;
    // Three for the keyed modes 5 and 6, else two.
    std::uint32_t GetNumberOfRequiredSources() const override;
    // The CPU and the board.
    bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const override;
    bool IsEqual(const OperationParameters& rOther) const override;

    // 16-bit integer, one component, Y'PbPr 709 full range; the rest Bypass.
    static ColorEncoding CreateAlphaChannelColorEncoding();

    std::int32_t GetMixerMode() const { return mMixerMode; }
    double GetMixLevel() const { return mMixLevel; }
    double GetKeySoftness() const { return mKeySoftness; }

private:
    std::int32_t mMixerMode;
    double mMixLevel;
    double mKeySoftness;
};

class RenderOperationMixer final : public RenderOperation {
public:
    RenderOperationMixer(const RenderResource& rRenderResource,
                         const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                         const std::shared_ptr<BufferContext>& rDestContext,
                         const OperationParametersMixer& rParameters);
    ~RenderOperationMixer() override;

    ErrorStatus SetupMixerParameters(Mixer::ProcessingParametersMixer& rParams) const;

protected:
    bool IsValidInternal() const override;
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;

private:
    std::vector<std::shared_ptr<BufferImage>> GetBufferImagesSrc() const;

    OperationParametersMixer mOperationParameters;
    std::vector<std::shared_ptr<BufferImage>> mBufferImagesSrc;
    std::shared_ptr<BufferImage> mpBufferImageDst;
};

}  // namespace ProcessingCoreFramework
