// OpenAL Soft for tests on machines without a sound card. OpenAL Soft reads
// its configuration once per process, at the first OpenAL call, so a test
// program chooses its back-end in main, before any test runs:
//
// - UseWaveBackend: the wave-file writer, 48,000 Hz 16-bit stereo, into a
//   file of a folder of this process (several test processes run at once).
//   The writer plays in real time, like a sound card, and completes the file
//   when the device closes.
// - UseNoBackend: no back-end, so no device opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

// Writes the configuration and points OpenAL Soft at it; the path of the
// wave file the device will write. Empty when the configuration cannot be
// written (the test then fails on the device).
std::string UseWaveBackend();
void UseNoBackend();
// The wave file of UseWaveBackend (empty before).
std::string WaveBackendFile();

// A PCM wave file as OpenAL Soft's writer makes it.
struct WaveFile {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::int16_t> samples;  // interleaved
};
// Reads a 16-bit PCM wave file; false when it is not one.
bool ReadWave(const std::string& path, WaveFile& wave);

// The power of one frequency in a channel of interleaved samples: Goertzel
// over Hann-tapered windows of 20 ms, averaged over the windows (a steady
// tone of amplitude a gives about a * a / 4).
double TonePower(const WaveFile& wave, int channel, double frequency);
// The largest magnitude of a channel.
int PeakOf(const WaveFile& wave, int channel);

}  // namespace qemtest
