// QemCore::ImportAudioSamples: stored PCM samples of 8, 16, 20, 24 or 32
// bits in either byte order to the media library's audio form, signed 32-bit
// samples with the stored sample left-aligned at bit 31 (the bits below are
// zero). 8-bit bytes are taken as their bit pattern (0x80 becomes the most
// negative sample). 20-bit samples occupy 4 bytes in a container of more
// than 24 bits, else 3. Any thread may call it.
#pragma once

namespace QemCore {

// Converts count samples (channels interleaved); both cursors are left
// behind the last sample read and written. Bits other than 8, 16, 20, 24
// or 32 log "unsupported bitsIn" and write nothing.
bool ImportAudioSamples(int*& out, const unsigned char*& in, int count, int containerBits, int bits, bool littleEndian);

// Bytes one stored sample of bits occupies (0 for unsupported bits).
int StoredAudioSampleBytes(int containerBits, int bits);

}  // namespace QemCore

namespace QemCore {

// Converts count packed little-endian samples of bits bits (bits / 8 bytes
// each) into channel of count consecutive sample frames of channels
// interleaved 32-bit samples at out; the other channels stay as they are.
// outSize and inSize are the bytes available behind out and in. Every
// refusal is logged.
bool ImportAudioFrames(int* out, int outSize, int channel, int channels, const void* in, int inSize, int bits,
                       int count);

}  // namespace QemCore
