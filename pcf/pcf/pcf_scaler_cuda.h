// The GPU form of one scaler pass: the launcher that queues the kernel on a
// CUDA stream, one thread per output pixel in blocks of 32 x 8, and the
// kernel itself, which runs the per-pixel body that the CPU pass runs too.
#pragma once

#include "pcf/pcf/pcf_scaler_processing_step.h"
#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <cstdint>

namespace ProcessingCoreFramework {
namespace Scaler {

// The kernel's arguments in the order they are pushed; the area and the
// record travel by value.
struct ScalerKernelArguments {
    const ScalerPixel* pSource;
    std::uint64_t sourcePitch;
    ScalerPixel* pDest;
    std::uint64_t destPitch;
    const float* pFilter;
    std::uint64_t filterPitch;
    DataTypes::Area area;
    ProcessingParametersScalerQEMSW params;
};

// Pitches in pixels (source, destination) and floats (table). Returns the
// runtime's last error after the launch: cudaSuccess when the kernel is
// queued on the stream.
cudaError_t qemcuda_scaler_processing_step(const ScalerPixel* pSource, std::uint64_t sourcePitch, ScalerPixel* pDest,
                                           std::uint64_t destPitch, const float* pFilter, std::uint64_t filterPitch,
                                           DataTypes::Area area, ProcessingParametersScalerQEMSW params,
                                           cudaStream_t stream);

// The kernel as the runtime runs it: thread (i, j) of the grid handles
// output (area.xStart + i, area.yStart + j) when that lies inside the area.
void qemcuda_kernel_scaler_processing_step(const void* pArguments, const QemCudaThreadIndex& rIndex);

}  // namespace Scaler
}  // namespace ProcessingCoreFramework
