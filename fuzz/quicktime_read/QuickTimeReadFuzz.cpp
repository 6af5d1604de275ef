// The native movie reader over an outside file: opened for video and audio,
// then every output is read at the start, the middle, the end and past the
// end of its timeline, one sample and several at once, and by physical
// sample; audio is also read in bulk (all audio tracks at once) where the
// reader allows it. Tables may lie about everything; a read may fail but its data
// must lie inside the caller's buffer.
#include "omek/quicktime/QTNativeReader.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace QemQuickTime;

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

const std::string& TempPath()
{
    // Never destroyed, so that the exit handler that removes the file can
    // still read its name.
    static const std::string& path = *new std::string([] {
        std::string name = ScratchFolder() + "/fuzz_quicktime_read_XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(TempPath().c_str()); });
        return name;
    }());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (4u << 20))
        return 0;
    FILE* file = std::fopen(TempPath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Native::Reader reader;
    reader.mPurpose = 30;
    if (reader.Init(TempPath().c_str(), "") != 0)
        return 0;
    static QemCore::Blob buffer;
    const std::int32_t allocated = 1 << 20;
    if (!buffer.Request(allocated))
        return 0;
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::int32_t count = 0;
    reader.GetOutputCount(&count);
    for (std::int32_t id = 1; id <= count; ++id) {
        Reader::Output out;
        if (reader.GetOutput(&out, id) != 0 || out.mType == 0)
            continue;
        const std::int64_t n = out.mSampleCount;
        const std::int64_t starts[] = {1, 2, n / 2 + 1, n, n + 1};
        for (std::int64_t start : starts) {
            for (std::int32_t samples : {1, 3, 17}) {
                std::int32_t filled = -1, offset = -1;
                if (reader.GetSamples(b, &filled, &offset, allocated, id, start, samples) == 0)
                    Check(filled >= 0 && offset >= 0 && std::int64_t(offset) + filled <= allocated);
                if (reader.GetSamplesInternal(b, &filled, &offset, allocated, id, start, samples) == 0)
                    Check(filled >= 0 && offset >= 0 && std::int64_t(offset) + filled <= allocated);
            }
        }
        std::int32_t filled = -1, offset = -1;
        if (reader.GetSamples(b, &filled, &offset, 4096, id, 1, 5) == 0)
            Check(std::int64_t(offset) + filled <= 4096);
    }
    for (std::int64_t start : {std::int64_t(1), std::int64_t(1000), std::int64_t(48001)}) {
        for (std::int32_t samples : {1, 1920, 40000}) {
            if (reader.IsBulkReadingAvailable(MajorTypeSound, start, samples) != 0)
                continue;
            std::int32_t filled = -1, offset = -1;
            if (reader.GetBulkSamples(b, &filled, &offset, allocated, MajorTypeSound, start, samples) == 0)
                Check(filled >= 0 && offset == 0 && filled <= allocated);
        }
    }
    return 0;
}
