// RED1 files as the R3D decoder kit layer reads them: header, index tables
// or the walk over the atoms, and the compressed frames it cuts out of the
// "REDV" atoms, the frames' timecodes and the samples of the "REDA" audio
// atoms. Each input is written to a scratch file and loaded; what a
// loaded clip hands out must fit the caller's buffer.
#include "platform/sdk/r3d/R3DSDK.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}
#define Check(condition) ((condition) ? (void)0 : Fail(__LINE__))

// The path lives on to the end of the process (never destroyed), so that
// the exit handler that removes the file can still read it.
const std::string& ScratchFile()
{
    static const std::string& path = *new std::string([] {
        const char* tmp = std::getenv("TMPDIR");
        // Memory-backed when there is such a folder: every prefix of a seed
        // is written and read again.
        const char* folder = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string p = std::string(folder) + "/r3d_kit_red1_XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(ScratchFile().c_str()); });
        return p;
    }());
    return path;
}

// A decoder that fills the picture, so that the scaling runs.
bool Fill(char* out, int outSize, const char*, int, int, int)
{
    for (int i = 0; i < outSize; ++i)
        out[i] = static_cast<char>(i);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20))
        return 0;
    const std::string& path = ScratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    R3DSDK::SetFrameDecoder(&Fill);
    R3DSDK::Clip clip;
    if (clip.LoadFrom(path.c_str()) != R3DSDK::LSClipLoaded)
        return 0;
    Check(clip.VideoFrameCount() > 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (std::size_t i = 0; i < clip.VideoFrameCount() && i < 8; ++i) {
        std::size_t room = buffer.size();
        if (clip.GetVideoFrame(0, i, buffer.data(), &room) == R3DSDK::DSDecodeOK)
            Check(room <= buffer.size());
    }
    for (std::size_t i = 0; i < clip.VideoFrameCount() && i < 8; ++i)
        for (const char* text : { clip.Timecode(i), clip.AbsoluteTimecode(i), clip.EdgeTimecode(i) })
            Check(!text || std::strlen(text) < 32);
    // Audio: a block from the start, one that runs past the end and one
    // after it; what comes out fits the buffer.
    const std::uint64_t samples = clip.AudioSampleCount();
    const unsigned channels = static_cast<unsigned>(__builtin_popcount(clip.MetadataItemAsInt("channel_mask")));
    if (samples > 0) {
        Check(channels > 0);
        for (const std::uint64_t first : { std::uint64_t{0}, samples > 3 ? samples - 3 : 0, samples }) {
            std::size_t count = 64;
            if (clip.DecodeAudio(first, &count, buffer.data(), buffer.size()) == R3DSDK::DSDecodeOK)
                Check(count <= 64 && first + count <= samples && count * 4 * channels <= buffer.size());
            else
                Check(count == 0);
        }
    }
    if (clip.Width() <= 256 && clip.Height() <= 256) {
        std::vector<unsigned char> rgb(clip.Width() / 2 * clip.Height() / 2 * 6 + 6);
        R3DSDK::VideoDecodeJob job;
        job.Mode = R3DSDK::DECODE_HALF_RES_GOOD;
        job.OutputBuffer = rgb.data();
        job.OutputBufferSize = rgb.size();
        job.BytesPerRow = clip.Width() / 2 * 6;
        clip.DecodeVideoFrame(0, 0, job);
    }
    return 0;
}
