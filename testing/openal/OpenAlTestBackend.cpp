#include "testing/openal/OpenAlTestBackend.h"

#include "testing/common/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace qemtest {

namespace {

// The folder of the process's configuration and wave file, removed when the
// process ends (after every device has closed).
std::unique_ptr<TempDir>& Folder()
{
    static std::unique_ptr<TempDir> folder;
    return folder;
}

std::string& WavePath()
{
    static std::string path;
    return path;
}

std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

std::string UseWaveBackend()
{
    Folder() = std::make_unique<TempDir>();
    const std::string wave = Folder()->File("played.wav");
    const std::string config = Folder()->File("alsoft.conf");
    const std::string text = "[general]\n"
                             "drivers = wave\n"
                             "frequency = 48000\n"
                             "channels = stereo\n"
                             "sample-type = int16\n"
                             "hrtf = false\n"
                             "[wave]\n"
                             "file = " + wave + "\n";
    if (!WriteFile(config, text))
        return std::string();
    setenv("ALSOFT_CONF", config.c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
    // OpenAL Soft's own messages stay out of the test output.
    setenv("ALSOFT_LOGLEVEL", "0", 1);
    WavePath() = wave;
    return wave;
}

void UseNoBackend()
{
    setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
    setenv("ALSOFT_CONF", "/dev/null", 1);
    setenv("ALSOFT_LOGLEVEL", "0", 1);
}

std::string WaveBackendFile()
{
    return WavePath();
}

bool ReadWave(const std::string& path, WaveFile& wave)
{
    const std::string data = ReadFile(path);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    wave = WaveFile();
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= data.size()) {
        const std::uint32_t size = Le32(bytes + at + 4);
        const unsigned char* body = bytes + at + 8;
        const size_t available = data.size() - at - 8;
        if (std::memcmp(bytes + at, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            wave.channels = Le16(body + 2);
            wave.rate = static_cast<int>(Le32(body + 4));
            wave.bits = Le16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(bytes + at, "data", 4) == 0) {
            if (!haveFormat || wave.bits != 16)
                return false;
            // A file whose header was not completed counts up to its end.
            const size_t length = std::min<size_t>(size, available) / 2;
            // A device paused for all the time it was open (nothing heard)
            // leaves a data chunk without samples.
            wave.samples.resize(length);
            if (length > 0)
                std::memcpy(wave.samples.data(), body, length * 2);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

double TonePower(const WaveFile& wave, int channel, double frequency)
{
    if (wave.channels <= 0 || wave.rate <= 0 || channel < 0 || channel >= wave.channels)
        return 0.0;
    // One Goertzel sum per window of 20 ms, their powers averaged: a gap in
    // the sound (a block that came late) or a tone that restarts its phase
    // costs only the windows it touches, where a single sum over the whole
    // file lets the parts of the tone cancel each other. A Hann taper keeps
    // a strong tone out of the other frequencies' windows.
    const size_t window = static_cast<size_t>(std::max(2, wave.rate / 50));
    const size_t stride = static_cast<size_t>(wave.channels);
    const size_t frames = wave.samples.size() / stride;
    std::vector<double> taper(window);
    double gain = 0.0;
    for (size_t i = 0; i < window; ++i) {
        taper[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(window - 1));
        gain += taper[i];
    }
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / wave.rate);
    double sum = 0.0;
    size_t windows = 0;
    for (size_t first = 0; first + window <= frames; first += window) {
        double s1 = 0.0;
        double s2 = 0.0;
        for (size_t i = 0; i < window; ++i) {
            const double sample = wave.samples[(first + i) * stride + static_cast<size_t>(channel)] / 32768.0;
            const double s = taper[i] * sample + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        sum += (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (gain * gain);
        ++windows;
    }
    return windows == 0 ? 0.0 : sum / static_cast<double>(windows);
}

int PeakOf(const WaveFile& wave, int channel)
{
    int peak = 0;
    for (size_t i = static_cast<size_t>(channel); i < wave.samples.size(); i += static_cast<size_t>(wave.channels))
        peak = std::max(peak, std::abs(static_cast<int>(wave.samples[i])));
    return peak;
}

}  // namespace qemtest
