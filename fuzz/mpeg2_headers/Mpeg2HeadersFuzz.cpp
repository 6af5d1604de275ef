// The MPEG-2 video header parsers on one coded frame from outside: the
// header scanner (frame facts, GOP time code rewrite, user data), the GOP
// handler's frame and GOP parsers and the picture length. Nothing may read
// outside the frame; the time code rewrite changes at most the four bytes
// behind a GOP start code and the facts read back agree with it.
#include "omek/codec/McGopHandler.h"
#include "omek/codec/Mpeg2VideoScanner.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}
#define Check(condition) ((condition) ? (void)0 : Fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    const int n = static_cast<int>(size);
    std::vector<std::uint8_t> frame(data, data + size);  // exact size: reads beyond it are caught

    int type = -1, reference = -1;
    bool sequence = false, gop = false;
    GopTimeCode tc{};
    const bool found = Mpeg2ParseFrameInfo(n, frame.data(), &type, &reference, &sequence, &gop, &tc);
    if (found) {
        Check(type >= 0 && type < 8);
        Check(reference >= 0 && reference < 1024);
    }

    std::vector<std::uint8_t> copy = frame;
    Mpeg2SetGopTimeCode(n, copy.data(), 23, 59, 59, 29, true);
    int changed = 0;
    for (std::size_t i = 0; i < size; ++i)
        changed += copy[i] != frame[i];
    Check(changed <= 4);
    // With one GOP header before the picture, the facts read back show the new time code.
    int gopHeaders = 0;
    {
        Mpeg2VideoScanner scan(n, frame.data());
        for (std::uint32_t code = scan.NextStartCode(); code != 0 && code != Mpeg2PictureStartCode &&
                                                        !(code >= Mpeg2SliceFirst && code <= Mpeg2SliceLast);
             code = scan.NextStartCode()) {
            if (code == Mpeg2GopStartCode) {
                ++gopHeaders;
                std::uint32_t word = 0;
                scan.ReadBytes(4, &word);  // the time code, as the frame scan reads it
            }
        }
    }
    GopTimeCode after{};
    bool s2 = false, g2 = false;
    if (found && gop && gopHeaders == 1 && Mpeg2ParseFrameInfo(n, copy.data(), &type, &reference, &s2, &g2, &after) &&
        g2) {
        Check(after.hours == 23 && after.minutes == 59 && after.seconds == 59 && after.pictures == 29);
        Check(after.dropFrame == 1 && after.closedGop == tc.closedGop);
    }

    OmekMpegUserData record;
    std::memset(&record, 0xAA, sizeof record);
    Check(Mpeg2VideoScanner::CollectUserData(n, frame.data(), &record));
    Check(record.captionLength >= 0 && record.captionLength <= 256);
    Check(record.afdLength >= 0 && record.afdLength <= 8);
    Check(record.barLength >= 0 && record.barLength <= 16);

    Omek::Mpeg::FrameInfo info;
    if (Omek::Mpeg::GOPHandler::ParseFrame(7, frame.data(), n, &info)) {
        Check(info.picture_offset >= 0 && info.picture_offset + 6 <= n);
        Check(info.gop_offset < n && info.sequence_offset < n);
    }
    bool closed = false, broken = false;
    Omek::Mpeg::GOPHandler::ParseGOP(0, frame.data(), n, &closed, &broken);
    const int length = GetPictureDataLength(frame.data(), n);
    Check(length >= 0 && length <= n);
    return 0;
}
