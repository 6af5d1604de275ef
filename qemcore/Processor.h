// Processor queries: the SIMD features that choose between vectorised and
// plain code paths, and the number of logical processors that sizes worker
// pools.
#pragma once

#include <cstdint>

namespace QemCore {

// Bits of ProcessorFeatures.
enum ProcessorFeature : unsigned {
    ProcessorMmx = 1u << 0,
    ProcessorSse = 1u << 1,
    ProcessorSse2 = 1u << 2,
    ProcessorSse3 = 1u << 5,
    ProcessorSse41 = 1u << 7,
    ProcessorSse42 = 1u << 8,
};

// The feature bits of the processor's identification leaf 1 (CPUID with
// EAX = 1); 0 on processors without that instruction.
unsigned ProcessorFeatures();

// The feature bits for the ECX and EDX words of leaf 1: MMX (EDX 23), SSE
// (EDX 25), SSE2 (EDX 26), SSE3 (ECX 0), SSE4.1 (ECX 19), SSE4.2 (ECX 20).
unsigned ProcessorFeaturesFromCpuid(std::uint32_t ecx, std::uint32_t edx);

// The number of logical processors the operating system reports, at least 1.
int ProcessorCount();

// Set once during static initialisation from ProcessorFeatures; converters
// read these instead of asking again. (Code that runs during static
// initialisation itself may still see false and take the plain path.)
extern const bool SseAvailable;
extern const bool Sse2Available;

}  // namespace QemCore
