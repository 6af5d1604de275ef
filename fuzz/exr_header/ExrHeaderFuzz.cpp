// OpenEXR header analysis and frame reading: OpenEXR opens files by name,
// so the input becomes a frame file of its own (one per process). Errors of
// OpenEXR end the operation with a failure, never a crash; an accepted file
// gives a sane raster and its frame reads into a buffer of its size.
#include "omek/image/OmekExr.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const std::string& FrameFile()
{
    static const std::string name = ScratchFolder() + "/fuzz_exr_header_" + std::to_string(getpid()) + ".exr";
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    FILE* file = std::fopen(FrameFile().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    OmekExr clip;
    if (clip.OpenSequence(FrameFile().c_str(), "", false)) {
        Check(clip.mX > 0 && clip.mY > 0 && clip.mPixel == 145 && clip.mDataSize == 16 * clip.mX * clip.mY);
        if (static_cast<long long>(clip.mX) * clip.mY <= (1 << 16)) {
            std::vector<char> buffer(static_cast<std::size_t>(clip.mDataSize));
            int ho = 0, hs = 0, d = 0, n = 0;
            clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &d, &n);
        }
    }
    std::remove(FrameFile().c_str());
    return 0;
}
