// A GXF file from outside, written to a scratch file and opened as a clip
// through the format registry, read while the disk refuses some of the
// file's transfer units: the packet walk steps over the refused bytes, so
// the reads that do so are the ones fuzzed. Stored and decoded pictures,
// ancillary data and sound are read at the start, the middle and the end of
// the clip and past it; every read ends with a result and whatever it
// delivers lies inside the caller's buffer.
//
// Input: one byte of settings (bits 0-1 the random-access method, bit 2 an
// inclusive mark-out, bit 3 a pad, bits 4-6 the number of refused units n),
// n big-endian 16-bit unit numbers (units of qemos::kTransferUnit bytes of
// the file written), then the file. Opening reads the first 4 MiB of a file
// at once, and a refusal there fails the open; with the pad, a media packet
// of 4 MiB of a track no map names goes in front of the file's first media
// packet, so that the media packets lie behind the bytes opening reads and
// their reads meet the refused units.
#include "omek/gxf/OmekGxf.h"
#include "omek/io/OmekFormatRegistry.h"
#include "platform/os/UnbufferedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Scratch files go to $TMPDIR when it is set (CTest's corpus replays point
// it at a memory-backed folder, so that rewriting the file for every input
// does not wait for the disk), to /tmp otherwise.
std::string ScratchFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

const std::string& TempPath()
{
    // Never destroyed, so that the exit handler that removes the file can
    // still read its name.
    static const std::string& path = *new std::string([] {
        std::string name = ScratchFolder() + "/fuzz_gxf_file_read_XXXXXX.gxf";
        const int fd = mkstemps(name.data(), 4);
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(TempPath().c_str()); });
        return name;
    }());
    return path;
}

// The refused units of the scratch file, told by its inode.
constexpr int kMaxRefused = 7;
std::atomic<std::uint64_t> gInode{0};
std::atomic<int> gRefusedCount{0};
std::int64_t gRefused[kMaxRefused];

int Refuse(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t*)
{
    struct stat st;
    if (write || fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_ino) != gInode.load())
        return 0;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    for (int i = 0; i < gRefusedCount.load(); ++i)
        if (gRefused[i] < end && gRefused[i] + qemos::kTransferUnit > offset)
            return EIO;
    return 0;
}

// Holds the hook for the life of one input.
struct Faults {
    Faults() { qemos::SetTransferFaultHook(&Refuse); }
    ~Faults()
    {
        qemos::SetTransferFaultHook(nullptr);
        gRefusedCount = 0;
        OmekGxf::ResetSettings();
    }
};

void ReadPicture(OmekIo& clip, std::vector<char>& buffer, std::int64_t frame, bool stored)
{
    clip.mVideo.mBypassCodec = stored;
    if (!clip.OpenFrame(static_cast<int>(frame)))
        return;
    int ho = 0, hs = 0, dof = 0, ds = 0;
    if (clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds))
        Check(dof >= 0 && ds >= 0 && static_cast<std::size_t>(dof) + static_cast<std::size_t>(ds) <= buffer.size());
    int filled = -1;
    if (clip.GetQemExtensionHeader(buffer.data(), 65536, &filled))
        Check(filled >= 0 && filled <= 65536);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = OmekFormatRegistry::Register(OmekGxfFormat());
    (void)registered;
    if (size < 1 || size > (8u << 20))
        return 0;
    const int settings = data[0];
    const int refused = (settings >> 4) & 7;
    const std::size_t head = 1 + 2 * static_cast<std::size_t>(refused);
    if (size < head)
        return 0;
    FILE* file = std::fopen(TempPath().c_str(), "wb");
    if (!file)
        return 0;
    const std::uint8_t* bytes = data + head;
    const std::size_t length = size - head;
    std::size_t split = length;
    if (settings & 8) {
        // The first media packet, walked by the packet headers (leader,
        // type, big-endian length, trailer E1 E2).
        for (std::size_t p = 0; p + 16 <= length;) {
            const std::size_t packet = static_cast<std::size_t>(bytes[p + 6]) << 24 | bytes[p + 7] << 16 |
                                       bytes[p + 8] << 8 | bytes[p + 9];
            if (bytes[p] || bytes[p + 1] || bytes[p + 2] || bytes[p + 3] || bytes[p + 4] != 1 || bytes[p + 14] != 0xE1 ||
                bytes[p + 15] != 0xE2 || packet < 16)
                break;
            if (bytes[p + 5] == 0xBF) {
                split = p;
                break;
            }
            p += packet;
        }
    }
    std::fwrite(bytes, 1, split, file);
    if (split < length) {
        static const std::vector<std::uint8_t> pad = [] {
            const std::uint32_t n = 4u << 20;
            std::vector<std::uint8_t> b(n, 0);
            const std::uint8_t header[] = {0, 0, 0, 0, 1, 0xBF, std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                                           std::uint8_t(n >> 8), std::uint8_t(n), 0, 0, 0, 0, 0xE1, 0xE2,
                                           9, 63};  // media type 9, track 63
            std::copy(header, header + sizeof header, b.begin());
            return b;
        }();
        std::fwrite(pad.data(), 1, pad.size(), file);
        std::fwrite(bytes + split, 1, length - split, file);
    }
    std::fclose(file);
    struct stat st;
    if (::stat(TempPath().c_str(), &st) != 0)
        return 0;
    gInode = static_cast<std::uint64_t>(st.st_ino);
    for (int i = 0; i < refused; ++i)
        gRefused[i] = static_cast<std::int64_t>(data[1 + 2 * i] << 8 | data[2 + 2 * i]) * qemos::kTransferUnit;
    gRefusedCount = refused;
    Faults faults;
    if (settings & 4)
        OmekGxf::ConfigLine("markout_is_exclusive=0");
    const std::string options = "gxf_flt_algo=" + std::to_string(std::min(settings & 3, 2));

    std::unique_ptr<OmekIo> clip(OmekIo::New("gxf"));
    if (!clip || !clip->OpenSequence(TempPath().c_str(), 0, -1, options.c_str(), false))
        return 0;
    const std::int64_t total = clip->mVideo.mTotalFrames;
    if (clip->HasVideo() && clip->mDataSize > 0 && clip->mDataSize <= (16 << 20)) {
        std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize) + (1 << 20));
        for (std::int64_t frame : {std::int64_t(0), std::int64_t(1), total / 2, total - 1, total})
            ReadPicture(*clip, buffer, frame, true);
        for (std::int64_t frame : {total - 1, std::int64_t(0)})
            ReadPicture(*clip, buffer, frame, false);
    }
    std::unique_ptr<OmekIo> sound(OmekIo::New("gxf"));
    const std::string audio = options + ",audio=1";
    if (sound && sound->OpenSequence(TempPath().c_str(), 0, -1, audio.c_str(), false) &&
        sound->mAudio.mChannels > 0 && sound->mAudio.mChannels <= 32) {
        const int channels = sound->mAudio.mChannels;
        std::vector<char> buffer(static_cast<std::size_t>(channels) * 4 * 4000);
        const std::int64_t samples = sound->mAudio.mTotalFrames;
        for (std::int64_t first : {std::int64_t(0), samples / 2, samples - 1000}) {
            int offset = -1, filled = -1;
            if (sound->LoadAudioFrames(first, 4000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled))
                Check(offset >= 0 && filled >= 0 &&
                      static_cast<std::size_t>(offset) + static_cast<std::size_t>(filled) <= buffer.size());
        }
    }
    return 0;
}
