/*
 * Launches one scaler pass on a CUDA stream and holds the kernel that each thread runs. The
 * launcher covers the area with whole blocks and pushes its arguments at the offsets of
 * ScalerKernelArguments; the kernel copies that record back, turns its block and thread index into
 * an output position and skips positions outside the area.
 */
#include "pcf/pcf/pcf_scaler_cuda.h"

#include <cstddef>
#include <cstring>

namespace ProcessingCoreFramework {
namespace Scaler {

namespace {

// The launcher sizes its blocks with these and the kernel computes positions from them, so both
// must use the same values or pixels would be skipped or repeated.
constexpr unsigned int kBlockX = 32;
constexpr unsigned int kBlockY = 8;

template <typename T>
void PushArgument(const T& rValue, std::size_t offset)
{
    cudaSetupArgument(&rValue, sizeof(T), offset);
}

}  // namespace

void qemcuda_kernel_scaler_processing_step(const void* pArguments, const QemCudaThreadIndex& rIndex)
{
    ScalerKernelArguments a;
    std::memcpy(static_cast<void*>(&a), pArguments, sizeof(a));
    // Widened to 64 bits before the multiplication, so the product cannot wrap in 32 bits.
    const std::uint64_t i = static_cast<std::uint64_t>(rIndex.blockIdx.x) * kBlockX + rIndex.threadIdx.x;
    const std::uint64_t j = static_cast<std::uint64_t>(rIndex.blockIdx.y) * kBlockY + rIndex.threadIdx.y;
    const std::uint64_t x = a.area.xStart + i;
    const std::uint64_t y = a.area.yStart + j;
    // The end coordinates are inclusive. The grid is rounded up to whole blocks, so surplus
    // threads arrive here and must not write.
    if (x < a.area.xStart || x > a.area.xEnd || y < a.area.yStart || y > a.area.yEnd)
        return;
    scaler_processing_pixel(a.pSource, a.sourcePitch, a.pDest, a.destPitch, a.pFilter, a.filterPitch, x, y,
                            a.params);
}

cudaError_t qemcuda_scaler_processing_step(const ScalerPixel* pSource, std::uint64_t sourcePitch, ScalerPixel* pDest,
                                           std::uint64_t destPitch, const float* pFilter, std::uint64_t filterPitch,
                                           DataTypes::Area area, ProcessingParametersScalerQEMSW params,
                                           cudaStream_t stream)
{
    const std::uint64_t width = area.GetSizeX();
    const std::uint64_t height = area.GetSizeY();
    const dim3 block(kBlockX, kBlockY, 1);
    // Rounds up so that a partial block still gets launched: a width of 100 gives 131 / 32 = 4
    // blocks, or 128 threads, of which the kernel drops the last 28.
    const dim3 grid(static_cast<unsigned int>((width + kBlockX - 1) / kBlockX),
                    static_cast<unsigned int>((height + kBlockY - 1) / kBlockY), 1);
    // An error left on this thread by an earlier call, which reported it
    // itself, must not pass for a failure of this launch.
    cudaGetLastError();
    if (cudaConfigureCall(grid, block, 0, stream) == cudaSuccess) {
        PushArgument(pSource, offsetof(ScalerKernelArguments, pSource));
        PushArgument(sourcePitch, offsetof(ScalerKernelArguments, sourcePitch));
        PushArgument(pDest, offsetof(ScalerKernelArguments, pDest));
        PushArgument(destPitch, offsetof(ScalerKernelArguments, destPitch));
        PushArgument(pFilter, offsetof(ScalerKernelArguments, pFilter));
        PushArgument(filterPitch, offsetof(ScalerKernelArguments, filterPitch));
        PushArgument(area, offsetof(ScalerKernelArguments, area));
        PushArgument(params, offsetof(ScalerKernelArguments, params));
        cudaLaunch(reinterpret_cast<const void*>(&qemcuda_kernel_scaler_processing_step));
    }
    // The results of the pushes and the launch are not tested one by one; an error from them, or
    // from the configuration, is picked up here.
    return cudaGetLastError();
}

}  // namespace Scaler
}  // namespace ProcessingCoreFramework
