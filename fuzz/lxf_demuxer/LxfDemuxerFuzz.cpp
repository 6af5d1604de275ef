// LXF files from outside: the bytes are a whole file (the demuxer's smallest
// file size is lowered for the target) that the video and the audio demuxer
// open, seek in and read packets from, and the audio decoder reads
// samples from. Nothing may read outside the file or its buffers; a payload
// handed out lies inside the file.
#include "omek/container/LxfDecoder.h"
#include "omek/container/LxfDemuxer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}
#define Check(condition) ((condition) ? (void)0 : Fail(__LINE__))

std::string FilePath()
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_lxf_" + std::to_string(getpid()) + ".lxf";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20))
        return 0;
    static const std::string path = FilePath();
    // Inputs are taken as they are: the demuxer opens files of any size here,
    // so no input is padded to the half megabyte a recording has at least.
    static const bool small = (lxfcodec::LxfDemuxer::SetMinimumFileSize(1), true);
    (void)small;
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.empty())
        return 0;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }
    const std::int64_t fileSize = static_cast<std::int64_t>(bytes.size());

    lxfcodec::LxfDemuxer video;
    if (video.Open(path, true, 4, false, true) == lxfcodec::LXF_OK) {
        Check(video.Frames() > 0 && video.Frames() <= fileSize);
        Check(video.CurrentFrames() >= 0 && video.CurrentFrames() <= video.Frames());
        for (std::int64_t frame : {std::int64_t(0), std::int64_t(3), video.Frames() / 2, video.Frames() - 1, video.Frames() + 5}) {
            int n = 0;
            const std::uint8_t* payload = nullptr;
            std::int64_t first = -1;
            if (video.SeekVideoFrame(frame, &n, &payload, &first) == lxfcodec::LXF_OK) {
                Check(n >= 0 && n <= fileSize && payload);
                Check(first >= 0 && first < video.Frames());
                volatile std::uint8_t touch = n > 0 ? payload[n - 1] : 0;
                (void)touch;
            }
            if (video.NextVideoPacket(&n, &payload) == lxfcodec::LXF_OK)
                Check(n >= 0 && n <= fileSize && payload);
        }
    }
    lxfcodec::LxfAudioDecoder audio;
    if (audio.Open(path, true, 3, false, false) == lxfcodec::LXF_OK) {
        int codec = 0, channels = 0, rate = 0, bits = 0, perFrame = 0, frameBytes = 0;
        std::int64_t total = 0, current = 0;
        audio.GetAudioInfo(&codec, &total, &current, &channels, &rate, &bits, &perFrame, &frameBytes);
        Check(channels >= 1 && channels <= 32 && frameBytes == 4 * channels);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(frameBytes) * 3000);
        for (std::int64_t at : {std::int64_t(0), total / 3, total - 100, std::int64_t(7)}) {
            int delivered = 0;
            audio.GetSamples(at, 3000, &delivered, out.data());
            Check(delivered >= 0 && delivered <= static_cast<int>(out.size()));
        }
    }
    std::remove(path.c_str());
    return 0;
}
