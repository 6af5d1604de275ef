// RED1 files from outside: the file header, the index atom at the end with
// its frame tables, the walk over every atom when there is none, and frame
// reads through the index. Each input is written to a scratch file and
// opened as a clip; whatever is accepted must stay within the file and the
// caller's buffer.
#include "omek/image/OmekRed.h"
#include "omek/io/OmekFormatRegistry.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void Fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}
#define Check(condition) ((condition) ? (void)0 : Fail(__LINE__))

const std::string& ScratchFile()
{
    // Never destroyed, so that the exit handler that removes the file can
    // still read its name.
    static const std::string& path = *new std::string([] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/red1_atoms_XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd >= 0)
            close(fd);
        OmekFormatRegistry::Register(OmekRedFormat());
        std::atexit([] { std::remove(ScratchFile().c_str()); });
        return p;
    }());
    return path;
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

    std::unique_ptr<OmekIo> clip(OmekIo::New("qemred"));
    if (!clip || !clip->OpenSequence(path.c_str(), "count=-1", false))
        return 0;
    const auto& red = *static_cast<OmekRed*>(clip.get());
    Check(clip->mVideo.mTotalFrames >= 0);
    if (clip->mVideo.mTotalFrames > 0) {
        Check(red.VideoIndex() != nullptr);
        Check(clip->mVideo.mTotalFrames <= red.VideoIndexDimension());
    }
    QemCore::Blob buffer(1 << 16);
    const std::int64_t frames = clip->mVideo.mTotalFrames < 16 ? clip->mVideo.mTotalFrames : 16;
    for (int i = 0; i < frames; ++i) {
        int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
        if (!clip->OpenFrame(i))
            break;
        if (clip->GetFrame(buffer.data + 1, buffer.allocated - 1, &headerOffset, &headerSize, &dataOffset,
                           &dataSize)) {
            Check(dataSize > 0 && dataOffset >= 0);
            Check(static_cast<std::int64_t>(dataOffset) + dataSize <= buffer.allocated - 1);
        }
    }
    return 0;
}
