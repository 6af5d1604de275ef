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

// Converts frames sample frames of inChannels stored samples each into
// channels outOffset .. outOffset + inChannels - 1 of an interleaved 32-bit
// output of outChannels channels (room bytes). Refuses, logged: a null
// output, room < 0 or outOffset outside the output's channels ("illegal
// output parameter(s)"); a null input, inChannels or bits below 1 ("illegal
// input parameter(s)"); frames < 1 ("illegal conversion parameter(s)"); too
// few output channels behind outOffset ("mismatching conversion
// parameter(s)"); room below frames x outChannels x 4 ("output buffer
// overflow"); input shorter than the frames ("input buffer overflow").
bool ImportAudioFrames(int* out, int room, int outOffset, int outChannels, const unsigned char* in, int inBytes,
                       int inChannels, int bits, bool littleEndian, int frames);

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
