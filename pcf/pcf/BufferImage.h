// ProcessingCoreFramework::BufferImage: buffer data with the image
// parameters of the image in it; BufferContext: what a render-tree node
// holds to reach its buffer image (BufferContextSimple holds exactly one).
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/ImageParameters.h"

#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

class BufferImage {
public:
    // Keeps a clone of the data.
    BufferImage(const BufferData& rBuffer, const ImageParameters& rImageParameters);

    // Data present and valid, valid parameters, a line pitch of at least the
    // minimum, as many lines as the image and depth 1.
    bool IsValid() const;
    const BufferData* GetMemoryBuffer() const { return mpBuffer.get(); }
    const ImageParameters& GetImageParameters() const { return mImageParameters; }

    // Objects that other parts of the framework attach to the image.
    std::vector<std::shared_ptr<void>> mAttachments;

private:
    std::unique_ptr<BufferData> mpBuffer;
    ImageParameters mImageParameters;
};

class BufferContext {
public:
    virtual ~BufferContext() = default;
    // The image at a relative position (0: the current one); empty when
    // there is none.
    virtual std::shared_ptr<BufferImage> GetBufferImage(std::int32_t relativePosition) const = 0;
    virtual bool IsValid() const = 0;
};

class BufferContextSimple final : public BufferContext {
public:
    explicit BufferContextSimple(const std::shared_ptr<BufferImage>& rpImage) : mpImage(rpImage) {}
    // Position 0 only; another position is logged and gives an empty pointer.
    std::shared_ptr<BufferImage> GetBufferImage(std::int32_t relativePosition) const override;
    bool IsValid() const override;

private:
    std::shared_ptr<BufferImage> mpImage;
};

}  // namespace ProcessingCoreFramework
