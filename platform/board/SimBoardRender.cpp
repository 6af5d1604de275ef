// The render coprocessor of a simulated board: render opens, board memory
// for command blocks, LUTs and render buffers, the capability record, the
// context parameters and the issue of a command list, which the board
// checks word by word (marker, item headers, end word, area) and carries
// out as far as it moves pictures: the image pushed in is copied to the
// image rendered out.
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <algorithm>

namespace qemboard {
namespace sim {

namespace {

constexpr std::uint32_t kMarker = 0xFEEDF00Du;
constexpr std::uint32_t kCapabilityRecord = 308;

// The record of a board with every render feature: matrix, LUT and debayer
// limits of a large board.
void DefaultCapabilities(std::uint8_t* r)
{
    const std::pair<std::uint32_t, std::uint32_t> words[] = {
        {16, 1}, {24, 1}, {28, 0}, {152, 4}, {156, 2}, {160, 4}, {164, 1}, {168, 1}, {172, 1}, {176, 1},
        {180, 1}, {184, 4096}, {188, 0}, {192, 4096}, {200, 1}, {204, 1}, {208, 1}, {212, 1}, {216, 1},
        {220, 1}, {224, 1}, {228, 1}, {232, 1},
    };
    for (const auto& w : words)
        Put32(r, w.first, w.second);
}

bool Letter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

Outcome Board::Render(Handle& h, std::uint32_t code, std::uint8_t* r, PendingKind& kind, bool fresh)
{
    Device& d = *h.device;
    const std::string& name = d.profile.name;
    switch (code) {
    case 116:
        if (!EnsureMemory(d)) {
            Put32(r, 12, kMalloc);
            return Outcome::Completed;
        }
        // The first page of render memory holds the coprocessor's own
        // state while a render handle is open: no buffer starts at 0.
        if (d.renderOpens == 0 && !Allocate(d, 4096, d.renderReserved)) {
            Put32(r, 12, kMalloc);
            return Outcome::Completed;
        }
        ++d.renderOpens;
        ++h.renderOpens;
        return Outcome::Completed;
    case 117:
        if (h.renderOpens == 0) {
            BoardLog(QemCore::LogWarning, name + ": render close without an open");
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        --d.renderOpens;
        --h.renderOpens;
        if (d.renderOpens == 0)
            Release(d, Allocation{d.renderReserved, 4096});
        return Outcome::Completed;
    case 133: {
        std::memset(r + 16, 0, kCapabilityRecord - 16);
        DefaultCapabilities(r);
        for (const auto& [offset, value] : d.profile.renderCaps)
            Put32(r, offset, static_cast<std::uint32_t>(value));
        return Outcome::Completed;
    }
    case 120: {
        if (h.renderOpens == 0 || !EnsureMemory(d)) {
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        const std::uint32_t kind3 = Get32(r, 16);
        std::uint32_t size = Get32(r, 28);
        Allocation a;
        if (kind3 == 3) {
            // A buffer at a board address the caller names: nothing is
            // allocated, the size is granted as asked.
            a.offset = (static_cast<std::uint64_t>(Get32(r, 56)) << 32) | Get32(r, 24);
            a.size = size;
        } else {
            // Images without a size take width x height x 8 bytes.
            if (size == 0)
                size = Get32(r, 32) * Get32(r, 36) * 8;
            if (size == 0)
                size = 4096;
            std::uint64_t offset = 0;
            if (!Allocate(d, size, offset)) {
                BoardLog(QemCore::LogWarning, name + ": render memory of " + std::to_string(size) + " bytes refused");
                Put32(r, 12, kMalloc);
                return Outcome::Completed;
            }
            a.offset = offset - d.profile.usableStart;
            a.size = (size + 4095) / 4096 * 4096;
        }
        const std::uint32_t handle = d.nextRenderHandle++;
        if (kind3 != 3)
            d.renderMemory[handle] = a;
        Put32(r, 20, handle);
        Put32(r, 24, static_cast<std::uint32_t>(a.offset));
        Put32(r, 56, static_cast<std::uint32_t>(a.offset >> 32));
        Put32(r, 28, static_cast<std::uint32_t>(a.size));
        return Outcome::Completed;
    }
    case 121: {
        const auto it = d.renderMemory.find(Get32(r, 20));
        if (it == d.renderMemory.end()) {
            // A buffer at the caller's board address owns no memory.
            if (Get32(r, 16) == 3)
                return Outcome::Completed;
            ++mDoubleFrees;
            BoardLog(QemCore::LogWarning, name + ": render memory handle " + std::to_string(Get32(r, 20)) +
                                              " is not allocated");
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        Allocation absolute = it->second;
        absolute.offset += d.profile.usableStart;
        Release(d, absolute);
        d.renderMemory.erase(it);
        return Outcome::Completed;
    }
    case 137:
        d.renderParams[Get32(r, 16)] = GetI32(r, 20);
        return Outcome::Completed;
    case 138: {
        const auto it = d.renderParams.find(Get32(r, 16));
        Put32(r, 20, it == d.renderParams.end() ? 0u : static_cast<std::uint32_t>(it->second));
        return Outcome::Completed;
    }
    case 155:
        Put32(r, 16, 256);
        return Outcome::Completed;
    case 123:
        // The encoder parameters are taken as they come.
        return Outcome::Completed;
    case 118:
        if (fresh) {
            // The coprocessor runs the list a moment later.
            kind = PendingKind::Delayed;
            Put32(r, 12, static_cast<std::uint32_t>(kActive));
            return Outcome::Pending;
        }
        Put32(r, 12, static_cast<std::uint32_t>(RenderIssue(d, r)));
        return Outcome::Completed;
    default:
        Put32(r, 12, kNotImplemented);
        return Outcome::Completed;
    }
}

std::int32_t Board::RenderIssue(Device& d, const std::uint8_t* r)
{
    const std::string& name = d.profile.name;
    const std::uint64_t base = d.profile.usableStart;
    const std::uint64_t list = base + ((static_cast<std::uint64_t>(Get32(r, 56)) << 32) | Get32(r, 20));
    const std::uint32_t area = Get32(r, 24);
    const std::uint64_t reply = base + ((static_cast<std::uint64_t>(Get32(r, 60)) << 32) | Get32(r, 40));
    const std::uint32_t replySize = Get32(r, 44);
    auto refuse = [&](const std::string& why) {
        BoardLog(QemCore::LogWarning, name + ": render list refused: " + why);
        return kParameter;
    };
    if (area < 8 || area % 4 != 0 || !InBoardMemory(d, list, area) || replySize < 8 ||
        !InBoardMemory(d, reply, replySize))
        return refuse("command or reply area outside board memory");
    const std::uint8_t* words = d.memory + list;
    const std::uint32_t capacity = area / 4;
    if (Get32(words, 0) != kMarker)
        return refuse("no marker");
    std::uint64_t pui = 0, puiBytes = 0, poi = 0;
    bool havePui = false, havePoi = false;
    std::uint32_t at = 1;
    for (;;) {
        if (at >= capacity)
            return refuse("no end word inside the command area");
        const std::uint32_t header = Get32(words, 4 * at);
        if (header == 0)
            break;
        const std::uint8_t* letters = words + 4 * at;
        if (!Letter(letters[0]) || !Letter(letters[1]) || !Letter(letters[2]))
            return refuse("item header " + std::to_string(header) + " at word " + std::to_string(at));
        const std::uint32_t payload = (letters[3] + 3u) / 4u;
        if (at + 1 + payload >= capacity)
            return refuse("item past the command area");
        const std::uint8_t* p = letters + 4;
        const std::string tag(reinterpret_cast<const char*>(letters), 3);
        if (tag == "PUI" && letters[3] >= 32) {
            pui = letters[3] == 32 ? base + ((static_cast<std::uint64_t>(Get32(p, 28)) << 32) | Get32(p, 0)) : 0;
            havePui = letters[3] == 32;
        } else if (tag == "POI" && letters[3] == 32) {
            poi = base + ((static_cast<std::uint64_t>(Get32(p, 28)) << 32) | Get32(p, 0));
            havePoi = true;
        }
        at += 1 + payload;
    }
    // The picture in goes out unchanged: as many bytes as both buffers hold.
    if (havePui && havePoi) {
        for (const auto& [handle, a] : d.renderMemory) {
            const std::uint64_t start = base + a.offset;
            if (pui >= start && pui < start + a.size)
                puiBytes = start + a.size - pui;
        }
        std::uint64_t poiBytes = 0;
        for (const auto& [handle, a] : d.renderMemory) {
            const std::uint64_t start = base + a.offset;
            if (poi >= start && poi < start + a.size)
                poiBytes = start + a.size - poi;
        }
        const std::uint64_t bytes = std::min(puiBytes, poiBytes);
        if (bytes > 0)
            std::memmove(d.memory + poi, d.memory + pui, bytes);
    }
    std::uint8_t* out = d.memory + reply;
    Put32(out, 0, kMarker);
    Put32(out, 4, 0);
    ++d.renderIssues;
    return kOk;
}

}  // namespace sim
}  // namespace qemboard
