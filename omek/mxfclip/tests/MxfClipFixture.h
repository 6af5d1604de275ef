// Building blocks of the MXF clip tests: ffmpeg runs, the checksums of the
// packets ffmpeg reads from a file, and a clip opened through the format
// registry.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mxfclip {

// Writes `frames` pictures of a writer's own frame size (a grey-ish pattern
// that serves 8-bit 4:2:2 and V210 alike) with sound of `channels` channels
// (none when 0) into a clip whose sequence was created, then ends it.
inline void RecordPattern(OmekIo& w, int frames, int channels)
{
    ASSERT_GT(w.mDataSize, 0);
    std::vector<char> frame(static_cast<std::size_t>(w.mDataSize));
    const int samples = static_cast<int>(48000 / w.mFrameRate + 0.5);
    std::vector<int> audio(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels > 0 ? channels : 1));
    for (int k = 0; k < frames; ++k) {
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<char>(i % 2 ? 60 + (i / 2 + static_cast<std::size_t>(k) * 9) % 140 : 128);
        w.mTimeCode = 0x10000000 + k;
        ASSERT_TRUE(w.PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size()))) << k;
        if (channels > 0) {
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<int>((i * 977 + static_cast<std::size_t>(k)) % 65536) << 16;
            ASSERT_TRUE(w.SaveAudioFrames(0, samples, channels, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
    }
    ASSERT_TRUE(w.EndWriting());
}

inline std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline unsigned Adler32(const std::uint8_t* data, std::size_t size)
{
    unsigned a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Checksums of the packets of stream 0 that ffmpeg reads from a file.
inline std::vector<unsigned> FfmpegVideoPackets(const std::string& path)
{
    std::vector<unsigned> out;
    std::istringstream lines(
        Shell("ffmpeg -v error -i '" + path + "' -map 0:v:0 -c copy -f framehash -hash adler32 - 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        int stream;
        long long dts, pts, duration;
        long size;
        char hash[16] = {};
        if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %ld, %15[0-9a-f]", &stream, &dts, &pts, &duration, &size,
                        hash) == 6)
            out.push_back(static_cast<unsigned>(std::strtoul(hash, nullptr, 16)));
    }
    return out;
}

// Registers the module for the life of a test.
class FreeMxfClipTest : public ::testing::Test {
protected:
    FreeMxfClipTest() { OmekFormatRegistry::Register(OmekFreeMxfFormat()); }
    ~FreeMxfClipTest() override { OmekFormatRegistry::Unregister(OmekFreeMxfFormat()); }

    static std::unique_ptr<OmekFreeMxf> Open(const std::string& path, const std::string& options = "count=-1")
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
        if (!clip || !clip->OpenSequence(path.c_str(), options.c_str(), false))
            return nullptr;
        return std::unique_ptr<OmekFreeMxf>(dynamic_cast<OmekFreeMxf*>(clip.release()));
    }

    // Frame k of the clip into buffer; the data span, empty on failure.
    static std::vector<std::uint8_t> Frame(OmekIo& clip, int k, int allocated = 0)
    {
        if (!clip.OpenFrame(k))
            return {};
        std::vector<char> buffer(static_cast<std::size_t>(allocated > 0 ? allocated : clip.mDataSize + 8192));
        int ho = 0, hs = 0, dof = 0, ds = 0;
        if (!clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds) || ds <= 0)
            return {};
        return std::vector<std::uint8_t>(buffer.begin() + dof, buffer.begin() + dof + ds);
    }
};

}  // namespace mxfclip
