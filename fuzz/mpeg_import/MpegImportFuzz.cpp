// The SDK layer's import library on a file from outside: the demultiplexing
// of packs and PES packets, the split into pictures and their index, frame
// seeking and stepping, and the audio reads. Whatever the bytes, every call
// returns, every picture fits the output record it was given and no read
// delivers more samples than asked for.
#include "platform/sdk/mpegsdk/mpeg_import.h"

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
    std::string pattern = (std::filesystem::temp_directory_path(error) / "qem_fuzz_mpeg_import_XXXXXX").string();
    if (error)
        pattern = "/tmp/qem_fuzz_mpeg_import_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return std::string();
    close(fd);
    return pattern;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void Video(const std::u16string& name)
{
    mpegin_tt* in = mpegInNew(nullptr, nullptr);
    Check(in != nullptr);
    in->video_decode = 1;
    if (mpegInOpen(in, name.c_str()) == 0 && in->video_avail && in->width > 0 && in->height > 0 &&
        in->width <= 1024 && in->height <= 1024) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(in->width) * in->height * 2 + 64, 0xA5);
        frame_tt out{};
        out.width = in->width;
        out.height = in->height;
        out.four_cc = MPEG_FOURCC_UYVY;
        out.stride = in->width * 2;
        out.plane = picture.data();
        in->output = &out;
        const std::int64_t n = in->num_frames;
        mpegInSeekFrame(in, 0);
        mpegInNextFrame(in);
        mpegInSeekFrame(in, n / 2);
        mpegInSeekFrame(in, n - 1);
        mpegInNextFrame(in);
        Check(mpegInKeyFrame(in, n) == -1);
        for (std::size_t i = picture.size() - 64; i < picture.size(); ++i)
            Check(picture[i] == 0xA5);  // nothing behind the picture
        // As a file still being written, and the last coded picture as stored.
        in->growing = 1;
        mpegInSeekFrame(in, n - 1);
        mpegInNextFrame(in);
        std::vector<std::uint8_t> coded(1 << 20);
        int length = 0;
        std::int64_t display = -1;
        if (mpegInGetCodedPicture(in, n - 1, coded.data(), static_cast<int>(coded.size()), &length, &display) == 0)
            Check(length > 0 && length <= static_cast<int>(coded.size()) && display >= 0 && display < n);
    }
    mpegInFree(in);
}

void Audio(const std::u16string& name)
{
    mpegin_tt* in = mpegInNew(nullptr, nullptr);
    Check(in != nullptr);
    in->video_decode = 0;
    if (mpegInOpen(in, name.c_str()) == 0 && in->bytes_per_sample_frame > 0 && in->bytes_per_sample_frame <= 256) {
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(in->bytes_per_sample_frame) * 3000);
        Check(mpegInGetNextSample(in, samples.data(), 3000) <= 3000);
        if (mpegInSeekSample64(in, 0, in->total_samples / 2) >= 0)
            Check(mpegInGetNextSample(in, samples.data(), 1000) <= 1000);
    }
    mpegInFree(in);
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
    const std::u16string name = Wide(path);
    Video(name);
    Audio(name);
    return 0;
}
