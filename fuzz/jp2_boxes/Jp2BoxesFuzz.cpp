// The JPEG 2000 header readers: the JP2 box walk and the codestream marker
// walk, on the bytes alone and on the bytes as the whole of an open file
// (where a code stream cut short is refused). Whatever the bytes, they
// end, refuse or accept with a raster inside the bytes' claims, and never
// read past the bytes given.
#include "omek/codec/OmekJpc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::string TempFile()
{
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "qem_fuzz_jp2_boxes_XXXXXX").string();
    if (error)
        pattern = "/tmp/qem_fuzz_jp2_boxes_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return std::string();
    close(fd);
    return pattern;
}

// The bytes as the whole of an open file, as a still is read: the readers
// then also walk the code stream's tile-parts to refuse one cut short.
template <class Clip>
bool AnalyzeAsFile(const std::string& path, const char* header, int filled)
{
    Clip clip;
    clip.mIsValid = true;  // as the opening of a sequence leaves it
    if (path.empty() || !clip.Open(path.c_str(), 0))
        return false;
    const bool accepted = clip.AnalyzeHeader(header, 0, filled, nullptr);
    if (accepted)
        Check(clip.mX > 0 && clip.mY > 0);
    clip.Close();
    return accepted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, so that a read past the end is seen by the
    // address checker.
    std::vector<char> bytes(data, data + size);
    const char* header = bytes.empty() ? nullptr : bytes.data();
    const int filled = static_cast<int>(size);
    {
        OmekJp2 clip;
        if (clip.AnalyzeHeader(header, 0, filled, nullptr)) {
            Check(clip.mX > 0 && clip.mY > 0);
            Check(clip.mDataOffset >= 16 && clip.mDataOffset <= filled);
        }
    }
    {
        OmekJpc clip;
        if (clip.AnalyzeHeader(header, 0, filled, nullptr))
            Check(clip.mX > 0 && clip.mY > 0);
    }
    // Never destroyed, so that the exit handler that removes the file can
    // still read its name.
    static const std::string& path = *new std::string(TempFile());
    static const int removed = path.empty() ? 0 : std::atexit([] { std::remove(path.c_str()); });
    (void)removed;
    if (!path.empty() && header) {
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(header, 1, size, file);
            std::fclose(file);
            AnalyzeAsFile<OmekJp2>(path, header, filled);
            AnalyzeAsFile<OmekJpc>(path, header, filled);
        }
    }
    if (size >= 16) {
        const std::uint8_t* content = nullptr;
        std::uint32_t type = 0;
        std::uint64_t length = 0;
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (OmekJp2::ReadBoxHeader(begin, begin + size, &content, &type, &length))
            Check(content >= begin + 8 && content <= begin + size);
    }
    return 0;
}
