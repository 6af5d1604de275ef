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

// The interleaving converter, the inverse of ExportAudioFramesPlanar: for
// each of frames sample frames, convertChannels stored samples from input
// channel inOffset on (of inChannels, samples of bits in containerBits, 0:
// bits rounded up to bytes; 20 bits take 3 bytes in a container of 24 bits
// or less, else 4) go to output channels outOffset on of an interleaved
// 32-bit left-aligned output of outChannels channels. Sizes are in bytes
// and are checked before anything is written. Every refusal is logged.
bool ImportAudioFrames(int* out, int outSize, int outOffset, int outChannels, const unsigned char* in, int inSize,
                       int inOffset, int inChannels, int containerBits, int bits, bool littleEndian, int frames,
                       int convertChannels);

}  // namespace QemCore
