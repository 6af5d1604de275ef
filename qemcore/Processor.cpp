#include "qemcore/Processor.h"

#include "platform/os/SystemInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace QemCore {

unsigned ProcessorFeaturesFromCpuid(std::uint32_t ecx, std::uint32_t edx)
{
    struct Bit {
        bool inEdx;
        unsigned bit;
        unsigned feature;
    };
    static const Bit bits[] = {
        {true, 23, ProcessorMmx},    {true, 25, ProcessorSse},      {true, 26, ProcessorSse2},
        {false, 0, ProcessorSse3},   {false, 19, ProcessorSse41},   {false, 20, ProcessorSse42},
    };
    unsigned features = 0;
    for (const Bit& b : bits) {
        if (((b.inEdx ? edx : ecx) >> b.bit) & 1u)
            features |= b.feature;
    }
    return features;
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
    const long count = qemos::OnlineProcessorCount();
    return count > 1 ? static_cast<int>(count) : 1;
}

const bool SseAvailable = (ProcessorFeatures() & ProcessorSse) != 0;
const bool Sse2Available = (ProcessorFeatures() & ProcessorSse2) != 0;

}  // namespace QemCore
