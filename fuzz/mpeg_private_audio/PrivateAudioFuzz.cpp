// The private stream 2 audio decoder on a stream file from outside: packet
// headers, stuffing, time stamps and payload lengths, the length search from
// the end and the seeking reads. Whatever the bytes, it never reads or
// writes outside its buffers and never delivers more than asked for.
#include "omek/codec/PrivateAudioStreamDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    std::string pattern = (std::filesystem::temp_directory_path(error) / "qem_fuzz_private_audio_XXXXXX").string();
    if (error)
        pattern = "/tmp/qem_fuzz_private_audio_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return std::string();
    close(fd);
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed, so that the exit handler that removes the file can
    // still read its name.
    static const std::string& path = *new std::string(TempFile());
    static const int removed = path.empty() ? 0 : std::atexit([] { std::remove(path.c_str()); });
    (void)removed;
    if (path.empty())
        return 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    PrivateAudioStreamDecoder decoder;
    if (!decoder.OpenFile(path))
        return 0;
    const int channels = decoder.GetChannelCount();
    Check(channels >= 0 && channels <= 32);
    if (channels == 0)
        return 0;
    // One guard value behind the samples asked for.
    std::vector<std::int32_t> out(static_cast<std::size_t>(channels) * 500 + 1, 0x5A5A5A5A);
    decoder.GetSamples(500, out.data());
    Check(out.back() == 0x5A5A5A5A);
    decoder.GetSamples(decoder.GetTotalSamples() / 2, 500, out.data());
    Check(out.back() == 0x5A5A5A5A);
    decoder.GetSamples(300, out.data());
    Check(out.back() == 0x5A5A5A5A);
    return 0;
}
