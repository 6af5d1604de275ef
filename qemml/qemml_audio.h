// Output audio into the board layout: interleaved signed 32-bit words with
// the sample left-justified (full scale 2^31), from any ML audio format and
// with the board's channel count. Integer formats are pure shifts; float
// formats are multiplied by 2^31 and truncated toward zero, and a float
// sample outside [-1.0, 1.0) is clamped to the 32-bit range.
//
// Channels: equal counts convert one run of channels x frames samples;
// fewer source channels fill the rest of each destination frame with zero
// words; more source channels drop the surplus of each frame. Channel k of
// the destination always carries channel k of the source.
//
// frames is the number of sample frames in the source. The members allocate
// nothing and share no state; the caller provides the destination (frames x
// destination channels words).
#pragma once

#include <cstdint>

struct qemml_path;

void qemml_audio_convert(qemml_path* path, int format, const void* source, void* destination, int sourcechannels,
                         int destinationchannels, int frames);

void qemml_audio_convert_s8(const void* source, void* destination, int sourcechannels, int destinationchannels,
                            int frames);
void qemml_audio_convert_u8(const void* source, void* destination, int sourcechannels, int destinationchannels,
                            int frames);
void qemml_audio_convert_s16(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames);
void qemml_audio_convert_u16(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames);
void qemml_audio_convert_s24in32r(const void* source, void* destination, int sourcechannels,
                                  int destinationchannels, int frames);
void qemml_audio_convert_copy32(const void* source, void* destination, int sourcechannels, int destinationchannels,
                                int frames);
void qemml_audio_convert_r32(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames);
void qemml_audio_convert_r64(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames);

// Bytes of one sample of an ML audio format (0 for an unknown format).
int qemml_audio_samplesize(int format);
