// Board memory of the simulated board: region descriptors and mappings,
// memory windows, the VDCP memory, DMA, and the queues with their buffers,
// play-out per vertical sync and vsync answers.
#include "platform/board/SimBoardCodec.h"
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace qemboard {
namespace sim {

namespace {

// Unit of board memory allocation. Allocate and Release must round with the same unit, or the free
// list would lose or gain bytes.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint32_t kVdcpSize = 4096;
constexpr std::size_t kPlayedHistory = 256;

// Rounds up to a multiple of unit, which must not be 0: 5000 with unit 4096 gives 8192, 4096 stays
// 4096 and 0 stays 0.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// A frame count as a BCD timecode hh:mm:ss:ff (hours wrap at 24).
std::uint32_t Timecode(std::uint64_t frames, int fps)
{
    // A rate of 0 or less counts as 25. At 25, frame 90061 is 3602 seconds and 11 frames, so
    // 01:00:02:11, returned as 0x01000211.
    const std::uint64_t rate = fps > 0 ? static_cast<std::uint64_t>(fps) : 25;
    const std::uint32_t ff = static_cast<std::uint32_t>(frames % rate);
    const std::uint64_t seconds = frames / rate;
    const std::uint32_t ss = static_cast<std::uint32_t>(seconds % 60);
    const std::uint32_t mm = static_cast<std::uint32_t>(seconds / 60 % 60);
    const std::uint32_t hh = static_cast<std::uint32_t>(seconds / 3600 % 24);
    // Puts the tens in the high four bits and the units in the low four: 59 becomes 0x59. It holds
    // for values up to 99, so the frame part needs a rate of at most 100.
    auto bcd = [](std::uint32_t v) { return (v / 10) << 4 | (v % 10); };
    return bcd(hh) << 24 | bcd(mm) << 16 | bcd(ss) << 8 | bcd(ff);
}

// The header block that the board writes for a captured buffer; as many
// whole items as the area holds, always with the terminating word.
void WriteCaptureHeader(std::uint8_t* area, std::uint64_t size, std::uint64_t msc, int fps)
{
    // The smallest block is the opening word and the terminator; an area of fewer than 8 bytes is
    // left untouched.
    const std::uint64_t words = size / 4;
    if (words < 2)
        return;
    const std::uint32_t tc = Timecode(msc, fps);
    const std::uint32_t user = static_cast<std::uint32_t>(msc);
    const std::uint32_t items[][2] = {{0x0443544cu, tc}, {0x0455544cu, user}, {0x04435456u, tc},
                                      {0x04555456u, user}, {0x04445456u, tc}, {0x04565456u, user}};
    std::uint32_t n = 0;
    Put32(area, 4 * n++, 0xfeedf00du);
    for (const auto& item : items) {
        // Room is kept for the two words of an item and the terminator after it. An area of 20
        // bytes has 5 words: the first item fits (1 + 3), the second does not (3 + 3), and the
        // terminator goes into word 3. All six items take 14 words, 56 bytes.
        if (n + 3 > words)
            break;
        Put32(area, 4 * n++, item[0]);
        Put32(area, 4 * n++, item[1]);
    }
    Put32(area, 4 * n, 0);
}

// 8-bit formats of the board's video mode word that the board composes:
// Cb Y Cr Y 4:2:2 (colour field 0) and premultiplied B G R A (colour field
// 0xc0000, the burn-in pictures).
constexpr std::uint32_t kColourField = 0x1f0000;
constexpr std::uint32_t kStorageField = 0x3b000000;
constexpr std::uint32_t kColourYuv422 = 0x000000;
// Buffer flag of a video entry that copies its picture into an overlay.
constexpr std::uint32_t kOverlayCopy = 0x80;
constexpr std::uint32_t kColourBgra = 0x0c0000;

// The mode value 0 is itself a valid layout, 8-bit 4:2:2, so a format that was never given can be
// told apart only by its present flag. Positive sizes and pitch let the callers cast them to
// unsigned.
bool Is8Bit(const EntryImageFormat& f, std::uint32_t colour)
{
    return f.present && (f.mode & kStorageField) == 0 && (f.mode & kColourField) == colour && f.width > 0 &&
           f.height > 0 && f.pitch > 0;
}

// Lays a premultiplied BGRA picture over a 4:2:2 picture of any size (the
// overlay is stretched over the picture by nearest sample), in Rec. 709
// video range: out = overlay + picture x (1 - alpha).
void LayOver(std::uint8_t* picture, const EntryImageFormat& pf, const std::uint8_t* overlay,
             const EntryImageFormat& of)
{
    // The weights add up to 10000 and the result is scaled to 219 steps, so white gives 219 and
    // the offset of 16 is added later. The largest product, 10000 * 255 * 219, still fits a 32-bit
    // int.
    auto y709 = [](int r, int g, int b) { return (2126 * r + 7152 * g + 722 * b) * 219 / (10000 * 255); };
    auto cb709 = [](int r, int g, int b) { return (-1146 * r - 3854 * g + 5000 * b) * 224 / (10000 * 255); };
    auto cr709 = [](int r, int g, int b) { return (5000 * r - 4542 * g - 458 * b) * 224 / (10000 * 255); };
    // The overlay's colour already carries its alpha, so only the picture is weighted. White at
    // alpha 128 (B, G and R all 128) over luma 16 gives 8 + 109 from the overlay and 7 from the
    // picture, 124 in all.
    auto mix = [](int over, int under, int alpha) {
        return static_cast<std::uint8_t>(std::clamp(over + under * (255 - alpha) / 255, 0, 255));
    };
    for (std::int32_t y = 0; y < pf.height; ++y) {
        std::uint8_t* line = picture + static_cast<std::size_t>(y) * static_cast<std::size_t>(pf.pitch);
        const std::int32_t oy = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * of.height / pf.height);
        const std::uint8_t* oline = overlay + static_cast<std::size_t>(oy) * static_cast<std::size_t>(of.pitch);
        // Two pixels share one Cb and one Cr, so the loop goes by pairs. In a picture of odd width
        // the last column would stay as it is.
        for (std::int32_t x = 0; x + 1 < pf.width; x += 2) {
            const std::uint8_t* p[2];
            for (int k = 0; k < 2; ++k) {
                const std::int64_t ox = static_cast<std::int64_t>(x + k) * of.width / pf.width;
                p[k] = oline + 4 * ox;
            }
            // A pair with no alpha and no colour would leave the picture's samples unchanged, so
            // it is passed over. Alpha 0 with some colour is not skipped: it adds light to the
            // picture.
            if (p[0][3] == 0 && p[1][3] == 0 && (p[0][0] | p[0][1] | p[0][2] | p[1][0] | p[1][1] | p[1][2]) == 0)
                continue;
            std::uint8_t* px = line + 2 * static_cast<std::size_t>(x);
            const int r = (p[0][2] + p[1][2]) / 2, g = (p[0][1] + p[1][1]) / 2, b = (p[0][0] + p[1][0]) / 2;
            const int a = (p[0][3] + p[1][3]) / 2;
            // The chroma centre 128 is weighted by alpha like the premultiplied colour; the full
            // 128 under a part-transparent pixel would tint the picture. The pair's chroma uses
            // the mean colour and alpha, while each luma below uses its own pixel.
            px[0] = mix(128 * a / 255 + cb709(r, g, b), px[0], a);
            px[2] = mix(128 * a / 255 + cr709(r, g, b), px[2], a);
            for (int k = 0; k < 2; ++k)
                px[1 + 2 * k] = mix(16 * p[k][3] / 255 + y709(p[k][2], p[k][1], p[k][0]), px[1 + 2 * k], p[k][3]);
        }
    }
}

// One line per video buffer for the watcher named by QEM_BOARD_PLAYOUT;
// false when that file cannot be opened.
bool AppendPlayout(const Device& d, int queue, std::uint64_t msc, const std::vector<std::uint8_t>& picture)
{
    const char* file = std::getenv(kPlayoutVariable);
    // No watcher named counts as success, so that the caller logs only a file that cannot be
    // opened.
    if (!file || !*file)
        return true;
    FILE* out = std::fopen(file, "a");
    if (!out)
        return false;
    std::fprintf(out, "%s %d %llu ", d.profile.name.c_str(), queue, static_cast<unsigned long long>(msc));
    for (std::uint8_t b : picture)
        std::fprintf(out, "%02x", b);
    std::fprintf(out, "\n");
    std::fclose(out);
    return true;
}

// The captured picture for the watcher named by QEM_BOARD_CAPTURE: written
// beside the file and renamed over it, so that a reader sees one whole
// picture; false when it cannot be written.
bool WriteCapture(const std::uint8_t* picture, std::uint64_t size)
{
    const char* file = std::getenv(kCaptureVariable);
    if (!file || !*file)
        return true;
    const std::string part = std::string(file) + ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(picture, 1, static_cast<std::size_t>(size), out) == size;
    // fclose stands first so that the stream is closed after a short write too, and so that
    // buffered bytes that fail to reach the file are noticed before the rename. After a failure
    // the part file is removed and the earlier picture stays.
    if (std::fclose(out) != 0 || !written || std::rename(part.c_str(), file) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

Device::~Device()
{
    // The memory comes from mmap in EnsureMemory, so it goes back through munmap with the mapped
    // size. It is null when no request ever needed it.
    if (memory)
        ::munmap(memory, memorySize);
}

bool Board::EnsureMemory(Device& d)
{
    // The memory is mapped at the first request that needs it. Later calls must stop here: going
    // on would map a second area and rebuild the free list over buffers that are in use.
    if (d.memory)
        return true;
    // An anonymous mapping starts as zeros and takes real pages only where it is touched;
    // MAP_NORESERVE asks for no swap space up front, so a large board memory costs little until
    // used.
    void* p = ::mmap(nullptr, d.profile.memory, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (p == MAP_FAILED) {
        BoardLog(QemCore::LogError, d.profile.name + ": board memory of " + std::to_string(d.profile.memory) +
                                        " bytes cannot be mapped");
        return false;
    }
    d.memory = static_cast<std::uint8_t*>(p);
    d.memorySize = d.profile.memory;
    // A usableEnd of 0 means the end of the memory, and one beyond the memory is cut to it. Only
    // the range from usableStart to this end is given out as buffers; an empty range leaves no
    // free block.
    const std::uint64_t end = d.profile.usableEnd ? std::min<std::uint64_t>(d.profile.usableEnd, d.memorySize)
                                                  : d.memorySize;
    d.freeBlocks.clear();
    if (end > d.profile.usableStart)
        d.freeBlocks[d.profile.usableStart] = end - d.profile.usableStart;
    return true;
}

bool Board::InBoardMemory(const Device& d, std::uint64_t offset, std::uint64_t bytes) const
{
    // Written as a subtraction so that a large offset plus a large count cannot wrap. With 0x1000
    // bytes of memory, 0xf00 + 0x200 fails because only 0x100 remain; zero bytes at offset 0x1000
    // pass.
    return offset <= d.memorySize && bytes <= d.memorySize - offset;
}

bool Board::Allocate(Device& d, std::uint64_t size, std::uint64_t& offset)
{
    const std::uint64_t want = RoundUp(size, kPage);
    // First fit from the lowest offset. A free block of 0x10000 at 0x100000 asked for 5000 bytes
    // gives offset 0x100000 and leaves 0xe000 at 0x102000. On false the list and offset are
    // unchanged.
    for (auto it = d.freeBlocks.begin(); it != d.freeBlocks.end(); ++it) {
        if (it->second < want)
            continue;
        offset = it->first;
        // The remainder is worked out before the erase, which ends the life of the iterator.
        const std::uint64_t rest = it->second - want;
        d.freeBlocks.erase(it);
        if (rest)
            d.freeBlocks[offset + want] = rest;
        return true;
    }
    return false;
}

void Board::Release(Device& d, const Allocation& a)
{
    std::uint64_t start = a.offset;
    // The allocation keeps the size asked for, so it is rounded here as Allocate did; otherwise
    // the tail of its last page would never return to the list.
    std::uint64_t size = RoundUp(a.size, kPage);
    auto next = d.freeBlocks.lower_bound(start);
    // Joins the freed range with the free block right after it and then with the one right before
    // it, so that neighbouring blocks never stay split. With 0x1000 free at 0 and at 0x3000,
    // freeing 0x2000 at 0x1000 leaves one block of 0x4000 at 0.
    if (next != d.freeBlocks.end() && start + size == next->first) {
        size += next->second;
        next = d.freeBlocks.erase(next);
    }
    if (next != d.freeBlocks.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            size += prev->second;
            d.freeBlocks.erase(prev);
        }
    }
    d.freeBlocks[start] = size;
}

Outcome Board::Mapping(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    const std::string& name = d.profile.name;
    // Request 156 only asks for the number of memory windows and uses none of the subcodes below.
    if (Get32(r, 8) == 156) {
        Put32(r, 16, static_cast<std::uint32_t>(d.profile.windows));
        return Outcome::Completed;
    }
    // A refusal is still a completed request: the reason goes into the result word at offset 12
    // and into the log.
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, name + ": memory request refused (" + std::to_string(result) + "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    const std::uint32_t subcode = Get32(r, 28);
    switch (subcode) {
    case 0:  // descriptor of regions 1 and 2: a small register area
        Put32(r, 32, 0);
        Put32(r, 36, 0x1000);
        Put32(r, 40, 1);
        return Outcome::Completed;
    case 10: {
        const std::uint64_t end = d.profile.usableEnd ? d.profile.usableEnd : d.profile.memory;
        Put32(r, 32, static_cast<std::uint32_t>(d.profile.usableStart));
        Put32(r, 36, static_cast<std::uint32_t>(end));
        Put32(r, 40, 3);
        return Outcome::Completed;
    }
    case 6:
        if (!EnsureMemory(d))
            return fail(87, "board memory not available");
        // The answer is a plain pointer into this process. The handle counts its mappings, and
        // subcode 5 accepts an unmap only while that count is above 0 and the address and size
        // match those given here. The memory itself stays mapped.
        Put64(r, 16, reinterpret_cast<std::uintptr_t>(d.memory));
        Put32(r, 24, static_cast<std::uint32_t>(d.memorySize));
        ++h.region3Mappings;
        return Outcome::Completed;
    case 5:
        if (h.region3Mappings <= 0 || Get64(r, 16) != reinterpret_cast<std::uintptr_t>(d.memory) ||
            Get32(r, 24) != static_cast<std::uint32_t>(d.memorySize))
            return fail(kParameter, "unmap of a region that this handle did not map");
        --h.region3Mappings;
        return Outcome::Completed;
    case 16: {
        const std::int32_t index = GetI32(r, 44);
        if (index < 0 || index >= d.profile.windows)
            return fail(kParameter, "window " + std::to_string(index) + " does not exist");
        // One handle may map a window once, but the bytes belong to the device: several handles
        // that map the same window share them, and they outlast an unmap.
        if (h.windowsMapped.count(index))
            return fail(kAlreadyOpened, "window " + std::to_string(index) + " mapped twice");
        if (d.windows.size() < static_cast<std::size_t>(d.profile.windows))
            d.windows.resize(static_cast<std::size_t>(d.profile.windows));
        auto& window = d.windows[static_cast<std::size_t>(index)];
        // Created at the first mapping; the empty parentheses set the bytes to 0. Growing the
        // vector moves only the owning pointers, so addresses already handed out stay valid.
        if (!window)
            window.reset(new std::uint8_t[d.profile.windowSize]());
        Put64(r, 16, reinterpret_cast<std::uintptr_t>(window.get()));
        Put32(r, 24, d.profile.windowSize);
        h.windowsMapped.insert(index);
        return Outcome::Completed;
    }
    case 17: {
        const std::int32_t index = GetI32(r, 44);
        // erase returns 0 for a window this handle has not mapped, which also covers numbers
        // outside the range.
        if (!h.windowsMapped.erase(index))
            return fail(kParameter, "unmap of window " + std::to_string(index) + " that is not mapped");
        return Outcome::Completed;
    }
    case 14:
        if (h.vdcpMapped)
            return fail(kAlreadyOpened, "VDCP memory mapped twice");
        if (!d.vdcpMemory)
            d.vdcpMemory.reset(new std::uint8_t[kVdcpSize]());
        Put64(r, 16, reinterpret_cast<std::uintptr_t>(d.vdcpMemory.get()));
        Put32(r, 24, kVdcpSize);
        h.vdcpMapped = true;
        return Outcome::Completed;
    case 15:
        // The address and size must be those that subcode 14 gave. Only the handle's mark is
        // cleared, so a later mapping finds the same memory and contents.
        if (!h.vdcpMapped || Get64(r, 16) != reinterpret_cast<std::uintptr_t>(d.vdcpMemory.get()) ||
            Get32(r, 24) != kVdcpSize)
            return fail(kParameter, "unmap of VDCP memory that is not mapped");
        h.vdcpMapped = false;
        return Outcome::Completed;
    default:
        return fail(kParameter, "unknown subcode " + std::to_string(subcode));
    }
}

Outcome Board::Dma(Handle& h, std::uint8_t* r, CopyJob& copy)
{
    Device& d = *h.device;
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": DMA refused (" + std::to_string(result) + "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    const std::uint64_t host = Get64(r, 16);
    const std::uint32_t bytes = Get32(r, 24);
    const std::uint32_t direction = Get32(r, 28);
    const std::uint32_t selector = Get32(r, 64);
    // The selector's low 16 bits become bits 32 to 47 of the board offset: selector 1 with low
    // word 0x2000 is 0x100002000. The selector's upper half is ignored.
    const std::uint64_t board = Get32(r, 36) | (static_cast<std::uint64_t>(selector & 0xffff) << 32);
    if (direction > 1)
        return fail(kParameter, "direction " + std::to_string(direction));
    if (bytes % kDmaUnit != 0)
        return fail(kBufferNotAligned, "byte count " + std::to_string(bytes) + " is not a multiple of 256");
    // An empty transfer succeeds before the host address is looked at, so it may come with address
    // 0.
    if (bytes == 0)
        return Outcome::Completed;
    if (host == 0)
        return fail(107, "no host address");
    if (!EnsureMemory(d))
        return fail(87, "board memory not available");
    if (!InBoardMemory(d, board, bytes))
        return fail(kParameter, "board range " + std::to_string(board) + "+" + std::to_string(bytes) +
                                    " outside board memory of " + std::to_string(d.memorySize) + " bytes");
    auto* hostPtr = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(host));
    copy.bytes = bytes;
    // Direction 1 reads from the board to the host, 0 writes to the board. No byte moves here: the
    // Copy outcome hands the addresses and the count to the caller.
    if (direction == 1) {
        copy.to = hostPtr;
        copy.from = d.memory + board;
    } else {
        copy.to = d.memory + board;
        copy.from = hostPtr;
    }
    return Outcome::Copy;
}

Outcome Board::QueueControl(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    const std::uint32_t subcode = Get32(r, 16);
    const std::int32_t number = GetI32(r, 20);
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": queue " + std::to_string(number) + " request " +
                                          std::to_string(subcode) + " refused (" + std::to_string(result) +
                                          "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    if (number < 0 || number > 3)
        return fail(kParameter, "no such queue");
    // Queues are kept per channel and number, while ownership is per handle. A second handle on
    // the same channel gets kFifoOpened when it opens the queue and kFifoClosed for any other
    // subcode.
    const std::pair<int, int> key{h.channel, number};
    auto it = d.queues.find(key);
    if (subcode == 0) {
        if (it != d.queues.end())
            return fail(kFifoOpened, "already open");
        if (!EnsureMemory(d))
            return fail(87, "board memory not available");
        Queue q;
        q.number = number;
        q.owner = h.id;
        q.flags = Get32(r, 28);
        // Starting from the current count makes the first buffer due at the next vertical sync.
        q.lastDueMsc = d.msc;
        d.queues.emplace(key, std::move(q));
        return Outcome::Completed;
    }
    if (it == d.queues.end() || it->second.owner != h.id)
        return fail(kFifoClosed, "not open on this handle");
    Queue& q = it->second;
    switch (subcode) {
    case 1:
        // The buffers' board memory must go back before the queue is erased, since its map is the
        // record of them. Entries still queued or finished vanish with the queue and are no longer
        // reported.
        for (const auto& [handle, a] : q.buffers)
            Release(d, a);
        d.queues.erase(it);
        return Outcome::Completed;
    case 2:
        // Entries move to the finished list oldest first, marked as cancelled, so QueueReady still
        // reports each of them.
        while (!q.queued.empty()) {
            QueueEntry e = std::move(q.queued.front());
            q.queued.pop_front();
            e.result = kCanceled;
            q.finished.push_back(std::move(e));
        }
        // Without this the next buffer would wait behind the cancelled ones: at count 100 with
        // entries due up to 108, it would be due at 109 instead of 101.
        q.lastDueMsc = d.msc;
        return Outcome::Completed;
    case 3: {
        if (!(q.flags & 1))
            return fail(kDisabled, "queue opened without buffer allocation");
        const std::uint32_t kind = Get32(r, 24);
        const std::int32_t size = GetI32(r, 28);
        if ((kind != 3 && kind != 12 && kind != 48) || size <= 0)
            return fail(kParameter, "buffer kind " + std::to_string(kind) + " of " + std::to_string(size) + " bytes");
        std::uint64_t offset = 0;
        if (!Allocate(d, static_cast<std::uint64_t>(size), offset)) {
            // No board memory now: the caller retries later; not logged.
            Put32(r, 12, kMalloc);
            return Outcome::Completed;
        }
        // Handles count up across all queues of the device, and 0 is left out when the counter
        // wraps.
        const std::uint32_t handle = d.nextBufferHandle++;
        if (d.nextBufferHandle == 0)
            d.nextBufferHandle = 1;
        q.buffers[handle] = Allocation{offset, static_cast<std::uint64_t>(size)};
        // The caller gets both views of the buffer: the pointer in this process, split over
        // offsets 32 and 44, and the board offset at 36. The handle at 40 is what subcode 4 takes
        // to free it.
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(d.memory) + offset;
        Put32(r, 32, static_cast<std::uint32_t>(address));
        Put32(r, 44, static_cast<std::uint32_t>(address >> 32));
        Put32(r, 36, static_cast<std::uint32_t>(offset));
        Put32(r, 40, handle);
        return Outcome::Completed;
    }
    case 4: {
        if (!(q.flags & 1))
            return fail(kDisabled, "queue opened without buffer allocation");
        const std::uint32_t handle = Get32(r, 24);
        const auto b = q.buffers.find(handle);
        // A handle is looked up only in this queue, so one already freed or belonging to another
        // queue ends here and is counted.
        if (b == q.buffers.end()) {
            ++mDoubleFrees;
            return fail(kParameter, "free of buffer " + std::to_string(handle) + " that is not allocated");
        }
        Release(d, b->second);
        q.buffers.erase(b);
        return Outcome::Completed;
    }
    case 6: {
        const std::uint32_t id = Get32(r, 24);
        for (auto e = q.queued.begin(); e != q.queued.end(); ++e) {
            if (e->id == id) {
                // The entry is moved out before the erase, which destroys its place in the list.
                // Due counts stay as they were: with entries at 101, 102 and 103, cancelling 102
                // still plays the last one at 103.
                QueueEntry done = std::move(*e);
                q.queued.erase(e);
                done.result = kCanceled;
                q.finished.push_back(std::move(done));
                return Outcome::Completed;
            }
        }
        return fail(kParameter, "cancel of entry " + std::to_string(id) + " that is not queued");
    }
    default:
        return fail(kParameter, "unknown subcode");
    }
}

Outcome Board::QueueBuffer(Handle& h, std::uint32_t code, std::uint8_t* r)
{
    Device& d = *h.device;
    const std::int32_t number = GetI32(r, 16);
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": buffer for queue " + std::to_string(number) +
                                          " refused (" + std::to_string(result) + "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    const bool video = code == 87;
    // Code 87 serves the video queues 0 and 1, the other code the audio queues 2 and 3.
    if (video ? (number != 0 && number != 1) : (number != 2 && number != 3))
        return fail(kParameter, video ? "not a video queue" : "not an audio queue");
    const auto it = d.queues.find({h.channel, number});
    if (it == d.queues.end() || it->second.owner != h.id)
        return fail(kFifoClosed, "not open on this handle");
    Queue& q = it->second;
    // Only entries waiting to play count against the depth; finished ones that nobody has fetched
    // do not.
    if (static_cast<int>(q.queued.size()) >= d.profile.queueDepth)
        return fail(kFifoPutBuffer, "queue full");
    QueueEntry e;
    if (video) {
        const std::int32_t images = GetI32(r, 28);
        if (images < 1 || images > 4)
            return fail(kParameter, "image count " + std::to_string(images));
        const std::uint64_t base = Get32(r, 52) | (static_cast<std::uint64_t>(Get32(r, 56)) << 32);
        for (int i = 0; i < images; ++i) {
            // Image records are 136 bytes long and start at 188, so the four lie at 188, 324, 460
            // and 596. Offsets in them are relative to the 64-bit base.
            const std::uint32_t at = 188 + 136 * static_cast<std::uint32_t>(i);
            const std::uint64_t offset = base + Get32(r, at);
            std::uint64_t size = Get32(r, at + 4);
            EntryImageFormat f;
            if (Get32(r, at + 8) & 8) {
                f.present = true;
                f.width = GetI32(r, at + 16);
                f.height = GetI32(r, at + 20);
                f.mode = Get32(r, at + 24);
                f.pitch = GetI32(r, at + 40);
            }
            // A picture that lives in board memory only comes without a
            // byte count: its format gives the lines the board touches.
            if (size == 0 && f.pitch > 0 && f.height > 0)
                size = static_cast<std::uint64_t>(f.pitch) * static_cast<std::uint64_t>(f.height);
            if (!InBoardMemory(d, offset, size))
                return fail(kParameter, "image " + std::to_string(i) + " outside board memory");
            // Ranges and formats grow together, one of each per image, even when the format is
            // absent. ComposeEntry relies on the equal counts.
            e.ranges.push_back(Allocation{offset, size});
            e.formats.push_back(f);
        }
        // The render destination: offset, mode, width, height, size, pitch
        // (a destination in board memory only comes without a byte count).
        std::uint64_t renderSize = Get32(r, 140);
        if (renderSize == 0 && GetI32(r, 144) > 0 && GetI32(r, 136) > 0)
            renderSize = static_cast<std::uint64_t>(GetI32(r, 144)) * static_cast<std::uint64_t>(GetI32(r, 136));
        // A render size of 0 in the entry means no destination, and then the first image is what
        // plays.
        if (renderSize) {
            const std::uint64_t offset = base + Get32(r, 124);
            if (!InBoardMemory(d, offset, renderSize))
                return fail(kParameter, "render destination outside board memory");
            e.render = Allocation{offset, renderSize};
            e.renderFormat = EntryImageFormat{true, Get32(r, 128), GetI32(r, 132), GetI32(r, 136), GetI32(r, 144)};
        }
        e.bufferNumber = Get32(r, 64);
        e.overlay = (Get32(r, 60) & kOverlayCopy) != 0;
        // The header area: caller words 1 and 2 (board offset and size).
        const std::uint64_t headerOffset = Get32(r, 40);
        // This offset counts from the start of board memory, not from the image base. Offset 0 or
        // size 0 means that no header is wanted.
        const std::uint64_t headerSize = Get32(r, 44);
        if (headerOffset && headerSize) {
            if (!InBoardMemory(d, headerOffset, headerSize))
                return fail(kParameter, "header area outside board memory");
            e.header = Allocation{headerOffset, headerSize};
        }
    } else {
        // The 64-bit offset is preferred; when it is 0 the 32-bit word at 40 is used instead.
        std::uint64_t offset = Get32(r, 80) | (static_cast<std::uint64_t>(Get32(r, 84)) << 32);
        if (offset == 0)
            offset = Get32(r, 40);
        const std::uint64_t size = Get32(r, 72);
        if (!InBoardMemory(d, offset, size))
            return fail(kParameter, "audio outside board memory");
        e.ranges.push_back(Allocation{offset, size});
        e.bufferNumber = Get32(r, 44);
    }
    e.id = d.nextEntryId++;
    if (d.nextEntryId == 0)
        d.nextEntryId = 1;
    // Each buffer takes the sync after the last one promised, or the next sync if the queue has
    // run dry. At count 100, a last due of 103 gives 104 and a last due of 90 gives 101.
    e.dueMsc = std::max(q.lastDueMsc, d.msc) + 1;
    q.lastDueMsc = e.dueMsc;
    const std::uint64_t period = 1000000u / static_cast<std::uint64_t>(RealtimeFps(d));
    // The expected time is the current one plus whole frame periods in microseconds: at 25 frames
    // per second, four syncs ahead is 160000 later. RealtimeFps must not return 0 here.
    const std::uint64_t ust = d.ust + (e.dueMsc - d.msc) * period;
    Put32(r, 20, static_cast<std::uint32_t>(e.dueMsc));
    Put32(r, 24, e.id);
    if (video) {
        Put32(r, 76, static_cast<std::uint32_t>(e.dueMsc >> 32));
        Put32(r, 32, static_cast<std::uint32_t>(ust));
        Put32(r, 36, static_cast<std::uint32_t>(ust >> 32));
    } else {
        // Audio answers carry the time high word first, video answers low word first.
        Put32(r, 88, static_cast<std::uint32_t>(e.dueMsc >> 32));
        Put32(r, 32, static_cast<std::uint32_t>(ust >> 32));
        Put32(r, 36, static_cast<std::uint32_t>(ust));
    }
    q.queued.push_back(std::move(e));
    return Outcome::Completed;
}

Outcome Board::QueueReady(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    const std::int32_t number = GetI32(r, 16);
    const auto it = d.queues.find({h.channel, number});
    if (number < 0 || number > 3 || it == d.queues.end() || it->second.owner != h.id) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": ready of queue " + std::to_string(number) +
                                          " that is not open on this handle");
        Put32(r, 12, kFifoClosed);
        return Outcome::Completed;
    }
    Queue& q = it->second;
    // An empty finished list is a normal answer for a polling caller, so it is not logged.
    if (q.finished.empty()) {
        Put32(r, 12, kNotReady);
        return Outcome::Completed;
    }
    const QueueEntry e = std::move(q.finished.front());
    q.finished.pop_front();
    Put32(r, 40, 0);
    Put32(r, 44, e.bufferNumber);
    Put32(r, 24, static_cast<std::uint32_t>(e.ust >> 32));
    Put32(r, 28, static_cast<std::uint32_t>(e.ust));
    Put32(r, 60, static_cast<std::uint32_t>(e.msc >> 32));
    Put32(r, 20, static_cast<std::uint32_t>(e.msc));
    Put32(r, 32, e.id);
    Put32(r, 36, e.replyWord);
    Put32(r, 48, static_cast<std::uint32_t>(e.result));
    Put32(r, 52, 0);
    Put32(r, 56, 0);
    // The entry's result also becomes the result of the request, so fetching a cancelled entry
    // answers kCanceled although the fetch itself worked. The entry has left the list by then and
    // cannot be fetched again.
    Put32(r, 12, static_cast<std::uint32_t>(e.result));
    return Outcome::Completed;
}

Outcome Board::QueueVsync(Handle& h, std::uint8_t* r, PendingKind& kind)
{
    Device& d = *h.device;
    const std::int32_t number = GetI32(r, 16);
    const auto it = d.queues.find({h.channel, number});
    if (number < 0 || number > 3 || it == d.queues.end() || it->second.owner != h.id) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": vsync wait on queue " + std::to_string(number) +
                                          " that is not open on this handle");
        Put32(r, 12, kFifoClosed);
        return Outcome::Completed;
    }
    // The request stays open, and kind records what it waits for. A queue that is not open on the
    // handle is refused at once instead of being left to wait.
    kind = PendingKind::QueueVsync;
    return Outcome::Pending;
}

void Board::FillQueueVsyncReply(Device& d, Queue* q, std::uint8_t* r)
{
    Put32(r, 24, static_cast<std::uint32_t>(d.ust >> 32));
    Put32(r, 28, static_cast<std::uint32_t>(d.ust));
    Put32(r, 20, static_cast<std::uint32_t>(d.msc));
    Put32(r, 192, static_cast<std::uint32_t>(d.msc >> 32));
    std::uint32_t images = 0;
    // q may be null; the queue's number and counts are then answered as 0, while the times and the
    // depth are still filled in. Images are counted over all waiting entries: one of 1 image and
    // one of 3 give 4.
    if (q) {
        for (const QueueEntry& e : q->queued)
            images += static_cast<std::uint32_t>(e.ranges.size());
    }
    Put32(r, 32, q ? static_cast<std::uint32_t>(q->number) : 0);
    Put32(r, 36, static_cast<std::uint32_t>(d.profile.queueDepth));
    Put32(r, 176, q ? static_cast<std::uint32_t>(q->queued.size()) : 0);
    Put32(r, 180, q ? static_cast<std::uint32_t>(q->finished.size()) : 0);
    Put32(r, 184, images);
    Put32(r, 188, 0);
}

void Board::FillVsyncReply(Device& d, std::uint8_t* r)
{
    Put32(r, 16, static_cast<std::uint32_t>(d.msc));
    Put32(r, 56, static_cast<std::uint32_t>(d.msc >> 32));
    // The time goes low word first here, the reverse of the queue reply.
    Put32(r, 60, static_cast<std::uint32_t>(d.ust));
    Put32(r, 64, static_cast<std::uint32_t>(d.ust >> 32));
    Put32(r, 68, 0);
    Put32(r, 72, static_cast<std::uint32_t>(RealtimeFps(d)));
}

namespace {

// The picture at from (format pf, fromBytes bytes) into the overlay at to
// (format rf, toBytes bytes) in the overlay's layout: samples unpacked from
// the picture's storage, scaled to the overlay's bits and packed in its
// storage, the picture cut to the overlay's size. Both must be layouts of
// the board of one sampling; false (why set, nothing written) otherwise.
bool CopyConverted(const std::uint8_t* from, const EntryImageFormat& pf, std::uint64_t fromBytes, std::uint8_t* to,
                   const EntryImageFormat& rf, std::uint64_t toBytes, std::string& why)
{
    if (!pf.present || !rf.present || pf.width <= 0 || pf.height <= 0 || rf.width <= 0 || rf.height <= 0) {
        why = "no format for the picture or the overlay";
        return false;
    }
    PictureArea source;
    // PictureArea holds a writable pointer for both directions; the const is cast away only to
    // hand the picture to ReadPicture.
    source.data = const_cast<std::uint8_t*>(from);
    source.bytes = fromBytes;
    source.width = static_cast<std::uint32_t>(pf.width);
    source.height = static_cast<std::uint32_t>(pf.height);
    // A negative pitch becomes 0, which selects the layout's own line length.
    source.pitch = static_cast<std::uint32_t>(std::max(pf.pitch, 0));
    source.mode = pf.mode;
    Picture picture;
    if (!ReadPicture(source, picture, why))
        return false;
    // Cut to the overlay: whole chroma pairs of a 4:2:2 picture.
    const std::uint32_t width = std::min(source.width, static_cast<std::uint32_t>(rf.width)) & ~1u;
    const std::uint32_t height = std::min(source.height, static_cast<std::uint32_t>(rf.height));
    for (PictureComponent& c : picture) {
        // Chroma of a 4:2:2 picture has half the columns: a cut to 1920 keeps 1920 luma and 960
        // chroma samples per line. The even width makes the division exact.
        const std::uint32_t cw = c.dx > 1 ? width / c.dx : width;
        std::vector<std::int32_t> cut(static_cast<std::size_t>(cw) * height);
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(c.samples.begin() + static_cast<std::ptrdiff_t>(y) * c.width, cw,
                        cut.begin() + static_cast<std::ptrdiff_t>(y) * cw);
        // The component's width must change after the copy, because the rows were found with the
        // old one.
        c.samples = std::move(cut);
        c.width = cw;
        c.height = height;
    }
    PictureArea overlay;
    overlay.data = to;
    overlay.bytes = toBytes;
    overlay.width = static_cast<std::uint32_t>(rf.width);
    overlay.height = static_cast<std::uint32_t>(rf.height);
    overlay.pitch = static_cast<std::uint32_t>(std::max(rf.pitch, 0));
    overlay.mode = rf.mode;
    return WritePictures({picture}, overlay, why);
}

}  // namespace

// What the board does to an output entry before it plays it: a burn-in
// picture given as the second image is laid over the first (the burn-in
// wipe of boards that take it); the result goes to the entry's render
// destination, line by line, or, without one, is what the entry plays. The
// first image itself changes only when it is what plays.
void Board::ComposeEntry(Device& d, const QueueEntry& e)
{
    // Audio entries carry ranges without formats, so they end here, as does an entry without
    // images.
    if (e.ranges.empty() || e.formats.size() != e.ranges.size())
        return;
    const EntryImageFormat& pf = e.formats[0];
    std::uint8_t* picture = d.memory + e.ranges[0].offset;
    const std::uint64_t pictureBytes = static_cast<std::uint64_t>(std::max(pf.pitch, 0)) *
                                       static_cast<std::uint64_t>(std::max(pf.height, 0));
    // Composing needs whole Cb Y Cr Y pairs, lines that fit in the pitch and a picture that fits
    // in its range. A picture that fails this can still be converted or copied below, but takes no
    // burn-in.
    const bool pictureFits = Is8Bit(pf, kColourYuv422) && pf.width % 2 == 0 && pictureBytes <= e.ranges[0].size &&
                             static_cast<std::uint64_t>(pf.width) * 2 <= static_cast<std::uint64_t>(pf.pitch);
    const std::uint8_t* shown = picture;
    std::vector<std::uint8_t> composed;
    if (e.ranges.size() >= 2 && Is8Bit(e.formats[1], kColourBgra)) {
        const EntryImageFormat& of = e.formats[1];
        const bool overlayFits = static_cast<std::uint64_t>(of.pitch) * static_cast<std::uint64_t>(of.height) <=
                                     e.ranges[1].size &&
                                 static_cast<std::uint64_t>(of.width) * 4 <= static_cast<std::uint64_t>(of.pitch);
        if (pictureFits && overlayFits) {
            // Mixing happens in a copy, so that the first image keeps its bytes when the result
            // goes to a render destination. Without a destination the copy is written back over
            // it.
            composed.assign(picture, picture + pictureBytes);
            LayOver(composed.data(), pf, d.memory + e.ranges[1].offset, of);
            shown = composed.data();
            if (e.render.size == 0)
                std::memcpy(picture, composed.data(), composed.size());
        } else {
            BoardLog(QemCore::LogWarning, d.profile.name + ": buffer " + std::to_string(e.bufferNumber) +
                                              ": burn-in over a picture of a layout the board does not compose");
        }
    }
    if (e.render.size == 0)
        return;
    std::uint8_t* to = d.memory + e.render.offset;
    const EntryImageFormat& rf = e.renderFormat;
    // An overlay takes the picture in its own layout, converted.
    if (e.overlay && (pf.mode & (kStorageField | kColourField)) != (rf.mode & (kStorageField | kColourField))) {
        std::string why;
        const std::uint64_t bytes = shown == picture ? e.ranges[0].size : composed.size();
        if (!CopyConverted(shown, pf, bytes, to, rf, e.render.size, why))
            BoardLog(QemCore::LogWarning,
                     d.profile.name + ": buffer " + std::to_string(e.bufferNumber) + ": no overlay copy: " + why);
        return;
    }
    if (pictureFits && rf.pitch > 0 && rf.height > 0) {
        // Each line moves the shorter of the two pitches, so lines stay in step when the pitches
        // differ and the copy does not run into the next line.
        const std::size_t bytes =
            std::min<std::size_t>(static_cast<std::size_t>(pf.pitch), static_cast<std::size_t>(rf.pitch));
        const std::int32_t lines = std::min(pf.height, rf.height);
        for (std::int32_t y = 0; y < lines; ++y) {
            const std::uint64_t at = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(rf.pitch);
            // The bytes really written are tested, not the full pitch. With pitches 3840 and 4096
            // and 1080 lines, the last line ends at 4423424, so a destination a little short of
            // 1080 full pitches still gets it.
            if (at + bytes > e.render.size)
                break;
            std::memcpy(to + at, shown + static_cast<std::size_t>(y) * static_cast<std::size_t>(pf.pitch), bytes);
        }
    } else {
        std::memcpy(to, picture, std::min(e.ranges[0].size, e.render.size));
    }
}

void Board::PlayQueue(Device& d, int channel, Queue& q)
{
    (void)channel;
    // At most one entry plays per call, and the front one has the earliest due count. An entry
    // that is late still plays, and it reports the actual count and time instead of the promised
    // ones.
    if (q.queued.empty() || q.queued.front().dueMsc > d.msc)
        return;
    QueueEntry e = std::move(q.queued.front());
    q.queued.pop_front();
    e.msc = d.msc;
    e.ust = d.ust;
    e.result = kOk;
    const bool output = q.number == 0 || q.number == 2;
    // Halving the number pairs each output with its input: queues 0 and 1 share the video slot, 2
    // and 3 the audio slot.
    auto& last = d.lastOutput[static_cast<std::size_t>(q.number / 2)];
    if (output) {
        // Composing comes before the copies below, so that a burn-in written into the first image
        // is part of the kept picture, the loopback data and the play-out record.
        ComposeEntry(d, e);
        if (d.keepPictures && !e.ranges.empty()) {
            const Allocation& a = e.ranges.front();
            d.lastPictures[static_cast<std::size_t>(q.number / 2)].assign(d.memory + a.offset,
                                                                           d.memory + a.offset + a.size);
        }
        if (d.profile.inputLoopback) {
            // Loopback joins all ranges of the output entry into one run of bytes, which the
            // matching input queue then spreads over its own ranges.
            last.clear();
            for (const Allocation& a : e.ranges)
                last.insert(last.end(), d.memory + a.offset, d.memory + a.offset + a.size);
        }
    } else {
        std::size_t from = 0;
        for (const Allocation& a : e.ranges) {
            std::uint8_t* to = d.memory + a.offset;
            // i runs on from the loopback part into the ramp. With 10 bytes left over and a range
            // of 16 at count 250, bytes 0 to 9 are copied and byte 10 becomes 260 modulo 256,
            // which is 4.
            std::size_t i = 0;
            if (d.profile.inputLoopback && from < last.size()) {
                i = std::min<std::size_t>(a.size, last.size() - from);
                std::memcpy(to, last.data() + from, i);
                from += i;
            }
            // A ramp that moves by one step per vertical sync.
            for (; i < a.size; ++i)
                to[i] = static_cast<std::uint8_t>(i + d.msc);
        }
    }
    PlayedBuffer played{q.number, e.bufferNumber, e.msc, {}, {}};
    if (!e.ranges.empty()) {
        const Allocation& a = e.ranges.front();
        // Only the first 16 bytes identify the picture in the history and the play-out file. They
        // are taken after composing or capturing, so they show the final contents.
        played.picture.assign(d.memory + a.offset, d.memory + a.offset + std::min<std::uint64_t>(a.size, 16));
    }
    // AppendPlayout fails only when the variable is set, so the message can build a string from
    // getenv without meeting a null pointer.
    if (q.number < 2 && !AppendPlayout(d, q.number, e.msc, played.picture))
        BoardLog(QemCore::LogWarning, std::string("play-out file ") + std::getenv(kPlayoutVariable) +
                                          " cannot be opened");
    if (q.number == 1 && !e.ranges.empty() && !WriteCapture(d.memory + e.ranges.front().offset, e.ranges.front().size))
        BoardLog(QemCore::LogWarning,
                 std::string("capture file ") + std::getenv(kCaptureVariable) + " cannot be written");
    if (e.header.size) {
        std::uint8_t* area = d.memory + e.header.offset;
        // The board writes this area for captures only; for an output entry the bytes found there
        // are just recorded.
        if (!output)
            WriteCaptureHeader(area, e.header.size, e.msc, RealtimeFps(d));
        played.header.assign(area, area + std::min<std::uint64_t>(e.header.size, 4096));
    }
    d.played.push_back(std::move(played));
    // The history is bounded by dropping the oldest buffer once more than 256 are held.
    if (d.played.size() > kPlayedHistory)
        d.played.pop_front();
    // Handing the entry over comes last because the move empties it; from here QueueReady can
    // report it.
    q.finished.push_back(std::move(e));
}

}  // namespace sim
}  // namespace qemboard
