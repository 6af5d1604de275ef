/*
 * Decides at run time whether the vector kernels may be used, from a processor test and a
 * process-wide switch, and supplies empty kernels for other processors so that callers still link.
 */
#include "render/QemRenderColorKernels.h"

#include <atomic>

namespace qemrender {
namespace {

std::atomic<bool> gVectorKernels{true};

bool HasAvx2()
{
#if defined(__x86_64__)
    // The processor is asked once, on the first call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

}  // namespace

bool ColorVectorKernels()
{
    // Relaxed order is enough because the flag guards no other data.
    return HasAvx2() && gVectorKernels.load(std::memory_order_relaxed);
}

void ColorSetVectorKernels(bool vector)
{
    gVectorKernels.store(vector);
}

#if !defined(__x86_64__)
// Without AVX2 the works never call the vector kernels.
void Lut3dPixelsAvx2(const Lut3dKernel&, const float*, const std::uint16_t*, float*, int) {}
void DebayerLineWindowsAvx2(const float*, const float*, std::int64_t, std::int64_t, float, const float*, float*,
                            float*)
{
}
void DebayerSmoothAvx2(const float*, float*, std::int64_t, std::int64_t, const float*, std::int64_t) {}
void SixVectorPixelsAvx2(const SixVectorKernel&, const float*, float*, int) {}
void PrimaryPixelsAvx2(const PrimaryKernel&, const float*, float*, int) {}
#endif

}  // namespace qemrender
