// MPGX files from outside: the file header, the first record tag, the
// global information block with its record list and the record headers of
// every record the index names, read through the decoder core; the first
// record's picture goes through the MPEG-2 decoder. Nothing may read outside
// the file or the buffers; an index entry that is handed out was shifted by
// the same amount as the first record.
#include "omek/codec/AvStreamCodec.h"
#include "omek/container/MpgxDecoder.h"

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
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz_mpgx_" + std::to_string(getpid()) + ".mpgx";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20))
        return 0;
    static const std::string path = FilePath();
    initFfmpegOnce();  // FFmpeg's messages go to the library log
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    {
        mpgxdec::MpgxDecoder decoder(path);
        if (decoder.LastError() == mpgxdec::MPGX_OK) {
            Check(decoder.RecordCount() >= 1);
            Check(decoder.RecordOffset(0) >= 0 && decoder.RecordOffset(0) < static_cast<std::int64_t>(size));
            Check(decoder.Width() > 0 && decoder.Height() > 0);
            std::vector<std::int16_t> audio(4 * 4096);
            const std::int64_t records = decoder.RecordCount();
            for (std::int64_t r : {std::int64_t(0), std::int64_t(1), records / 2, records - 1}) {
                int frames = 0, bytes = 0;
                if (decoder.GetAudioFrame(r, &frames, &bytes, audio.data(), 4096))
                    Check(frames >= 0 && frames <= 4096 && bytes == frames * 8);
                std::uint32_t videoSize = 0, a1 = 0, a2 = 0;
                std::int64_t videoOffset = 0, o1 = 0, o2 = 0;
                decoder.GetPayloadParameters(r, &videoSize, &videoOffset, &o1, &a1, &o2, &a2);
                decoder.GetVideoPayload(r);
            }
            if (decoder.Width() <= 1920 && decoder.Height() <= 1088) {
                std::vector<std::uint8_t> picture(static_cast<std::size_t>(decoder.Width()) * decoder.Height() * 2);
                frame_tt frame{};
                frame.width = decoder.Width();
                frame.height = decoder.Height();
                frame.four_cc = MPEG_FOURCC_UYVY;
                frame.stride = 2 * decoder.Width();
                frame.plane = picture.data();
                int flags = 0;
                decoder.GetVideoFrame(0, &flags, &frame);
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
