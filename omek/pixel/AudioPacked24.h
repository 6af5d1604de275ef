// The 24-bit little-endian sample form of WAVE and the media library's
// 32-bit audio form, both ways, over many samples at once: Pack24 stores
// the top three bytes of each 32-bit sample, least significant first;
// Unpack24 makes each stored sample a 32-bit one left-aligned at bit 31
// (the low byte zero). The dispatching forms take AVX2 where the
// processor has it, else SSE2; every form gives the bytes of its plain
// loop (a test goes through lengths and alignments of all of them). Any
// thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QemCore {

// count samples from in to out (3 x count bytes).
void Pack24(std::uint8_t* out, const std::int32_t* in, std::size_t count);
// The same bytes as Pack24, streamed to memory past the processor's caches
// (AVX2): for output that the processor does not read again soon, as the
// buffers of a writer that go to the disk by direct I/O (the cached form
// reads each line it fills first and leaves it dirty in the cache, where
// the transfer to the disk must fetch it).
void Pack24Streamed(std::uint8_t* out, const std::int32_t* in, std::size_t count);
// count stored samples from in (3 x count bytes) to out.
void Unpack24(std::int32_t* out, const std::uint8_t* in, std::size_t count);

// The forms one by one (the AVX2 ones only on a processor that has it).
void Pack24Plain(std::uint8_t* out, const std::int32_t* in, std::size_t count);
void Pack24Sse2(std::uint8_t* out, const std::int32_t* in, std::size_t count);
void Pack24Avx2(std::uint8_t* out, const std::int32_t* in, std::size_t count);
void Pack24StreamAvx2(std::uint8_t* out, const std::int32_t* in, std::size_t count);
void Unpack24Plain(std::int32_t* out, const std::uint8_t* in, std::size_t count);
void Unpack24Sse2(std::int32_t* out, const std::uint8_t* in, std::size_t count);
void Unpack24Avx2(std::int32_t* out, const std::uint8_t* in, std::size_t count);
// Whether the processor runs the AVX2 forms.
bool CpuHasAvx2ForAudio();

}  // namespace QemCore
