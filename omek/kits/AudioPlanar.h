// QemCore::ExportAudioFramesPlanar: the media library's interleaved 32-bit
// left-aligned samples split into one buffer per channel of 16- or 24-bit
// samples, the inverse of QemCore::ImportAudioFrames. Stateless; any thread
// may call it.
#pragma once

namespace QemCore {

// Converts sampleCount frames: input channel firstIn + k of each frame goes
// to output buffer firstOut + k (k below convertChannels), written from the
// buffer's start. An output channel whose pointer is null is skipped. Each
// written buffer must hold sampleCount samples of bitsOut / 8 bytes (its
// size in outSizes). littleEndian 1 writes the low byte first, any other
// value the high byte first. Every refusal is logged and writes nothing.
bool ExportAudioFramesPlanar(unsigned char* const* outBuffers, const int* outSizes, int firstOut, int outChannels,
                             int containerBitsOut, int bitsOut, int littleEndian, const int* in, int inSize,
                             int firstIn, int inChannels, int sampleCount, int convertChannels);

}  // namespace QemCore
