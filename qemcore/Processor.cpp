#include "qemcore/Processor.h"

#include <thread>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace QemCore {

unsigned ProcessorFeaturesFromCpuid(std::uint32_t ecx, std::uint32_t edx)
{
    unsigned bits = 0;
    if (edx & (1u << 23))
        bits |= ProcessorMmx;
    if (edx & (1u << 25))
        bits |= ProcessorSse;
    if (edx & (1u << 26))
        bits |= ProcessorSse2;
    if (ecx & (1u << 0))
        bits |= ProcessorSse3;
    if (ecx & (1u << 19))
        bits |= ProcessorSse41;
    if (ecx & (1u << 20))
        bits |= ProcessorSse42;
    return bits;
}

unsigned ProcessorFeatures()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return 0;
    return ProcessorFeaturesFromCpuid(ecx, edx);
#else
    return 0;
#endif
}

int ProcessorCount()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

const bool SseAvailable = (ProcessorFeatures() & ProcessorSse) != 0;
const bool Sse2Available = (ProcessorFeatures() & ProcessorSse2) != 0;

}  // namespace QemCore
