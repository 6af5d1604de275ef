// Requests of the simulated board that carry settings and small data:
// options and queries, jacks, the security device, VTR control and
// emulation, overlay and zoom, raster status, clocks, serial exchanges and
// the debug channels.
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace qemboard {
namespace sim {

namespace {

// Colour fields (bits 16 to 20) and storage fields (mask 0x3b000000) that a
// board video mode may hold.
bool KnownColour(std::uint32_t colour)
{
    return colour <= 0x07 || (colour >= 0x0b && colour <= 0x1d);
}

bool KnownStorage(std::uint32_t storage)
{
    switch (storage) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x08: case 0x09: case 0x0a: case 0x0b:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x28: case 0x29: case 0x2a: case 0x2b:
    case 0x30: case 0x31: case 0x32: case 0x33:
        return true;
    default:
        return false;
    }
}

// A zero-terminated text of at most room bytes (terminator included).
std::string Text(const std::uint8_t* at, std::size_t room)
{
    const auto* begin = reinterpret_cast<const char*>(at);
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, room));
    return std::string(begin, end ? end : begin + room);
}

void PutText(std::uint8_t* at, std::size_t room, const std::string& text)
{
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(at, text.data(), n);
    std::memset(at + n, 0, room - n);
}

std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

std::int32_t Board::ResolveRasterIndex(const Device& d, std::int32_t mode) const
{
    const std::uint32_t word = static_cast<std::uint32_t>(mode);
    if (!(word & 0x8000))
        return mode;
    const std::size_t index = word & 0x1fff;
    if (index >= d.profile.rasters.size())
        return mode;
    return static_cast<std::int32_t>((word & ~0x9fffu) | static_cast<std::uint32_t>(d.profile.rasters[index]));
}

bool Board::VideoModeAvailable(const Device& d, std::uint32_t mode) const
{
    if (mode & 0x8000)
        return false;  // an index into a path's raster table, never a board mode
    const int raster = static_cast<int>(mode & 0x1fff);
    if (std::find(d.profile.rasters.begin(), d.profile.rasters.end(), raster) == d.profile.rasters.end())
        return false;
    return KnownColour((mode >> 16) & 0x1f) && KnownStorage((mode & 0x3b000000u) >> 24);
}

namespace {

// The profile key that gives a query's or option's answer, as a profile
// writes it: "query.82", "option.0x10008", "jack.1.query.36".
std::string ProfileKey(const std::string& prefix, std::uint32_t code)
{
    char number[16];
    std::snprintf(number, sizeof number, code < 0x10000 ? "%u" : "0x%x", code);
    return prefix + number;
}

}  // namespace

Jack* Board::FindJack(Handle& h, std::uint32_t index)
{
    if (index >= h.device->jacks.size())
        return nullptr;
    return &h.device->jacks[index];
}

bool Board::JackQuery(Handle& h, Jack& jack, std::uint32_t code, std::int32_t param, std::int32_t& answer)
{
    (void)param;
    const auto given = jack.queries.find(code);
    if (given != jack.queries.end()) {
        answer = given->second;
        return true;
    }
    const auto mode = jack.options.find(68);
    const RasterProfile* raster = mode == jack.options.end() ? nullptr
                                                             : RasterOf(static_cast<std::uint32_t>(mode->second));
    if (raster) {
        switch (code) {
        case 154: answer = raster->width; return true;
        case 155: answer = raster->height; return true;
        case 156: answer = raster->fps; return true;
        case 157: answer = raster->interlace; return true;
        case 158: answer = raster->segmented; return true;
        case 159: answer = raster->dropframe; return true;
        case 64: answer = raster->interlaceId; return true;
        default: break;
        }
    }
    const auto device = h.device->profile.queries.find(code);
    if (device != h.device->profile.queries.end()) {
        answer = device->second;
        return true;
    }
    return false;
}

Outcome Board::Options(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": " + why + " (" + std::to_string(result) + ")");
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    if (Get32(r, 8) == 41) {
        const std::uint32_t command = Get32(r, 16);
        if (command < 40 || command > 42)
            return fail(kParameter, "pulldown command " + std::to_string(command));
        d.pulldown[command - 40] = GetI32(r, 20);
        return Outcome::Completed;
    }
    const std::uint32_t subcode = Get32(r, 16);
    const std::uint32_t code = Get32(r, 20);
    std::int32_t value = GetI32(r, 24);
    switch (subcode) {
    case 0: {
        const auto it = d.options.find(code);
        if (it == d.options.end()) {
            BoardLog(QemCore::LogError, d.profile.name + ": option " + std::to_string(code) +
                                            " unknown: the profile sets no " + ProfileKey("option.", code));
            Put32(r, 12, static_cast<std::uint32_t>(kParameter));
            return Outcome::Completed;
        }
        Put32(r, 24, static_cast<std::uint32_t>(it->second));
        return Outcome::Completed;
    }
    case 1:
        if (code == 68) {
            value = ResolveRasterIndex(d, value);
            if (!VideoModeAvailable(d, static_cast<std::uint32_t>(value)))
                return fail(kVideoMode, "video mode " + std::to_string(value) + " not available");
            if (!d.jacks.empty())
                d.jacks[0].options[68] = value;
        }
        d.options[code] = value;
        return Outcome::Completed;
    case 4:
        Put32(r, 24, static_cast<std::uint32_t>(d.vtrSlave[code]));
        return Outcome::Completed;
    case 5:
        d.vtrSlave[code] = value;
        return Outcome::Completed;
    case 6:
        if (!d.profile.vtr)
            return fail(kVtrOffline, "no VTR connected");
        Put32(r, 24, static_cast<std::uint32_t>(d.vtrMaster[code]));
        Put32(r, 28, 0);
        return Outcome::Completed;
    case 7:
        if (!d.profile.vtr)
            return fail(kVtrOffline, "no VTR connected");
        d.vtrMaster[code] = value;
        return Outcome::Completed;
    default:
        return fail(kParameter, "parameter subcode " + std::to_string(subcode));
    }
}

Outcome Board::Query(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    const std::uint32_t code = Get32(r, 16);
    const std::int32_t param = GetI32(r, 20);
    std::int32_t answer = 0;
    switch (code) {
    case 2:
        answer = static_cast<std::int32_t>(d.profile.driverVersion);
        break;
    case 13:
        answer = d.profile.boardType;
        break;
    case 126:
        answer = d.profile.serial;
        break;
    case 54:
        answer = std::find(d.profile.rasters.begin(), d.profile.rasters.end(), param) != d.profile.rasters.end();
        break;
    default: {
        const auto it = d.profile.queries.find(code);
        if (it == d.profile.queries.end()) {
            BoardLog(QemCore::LogError, d.profile.name + ": query " + std::to_string(code) +
                                            " unknown: the profile sets no " + ProfileKey("query.", code));
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        answer = it->second;
    }
    }
    Put32(r, 24, static_cast<std::uint32_t>(answer));
    return Outcome::Completed;
}

Outcome Board::JackRequest(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogInfo, d.profile.name + ": jack request refused (" + std::to_string(result) + "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    const std::uint32_t operation = Get32(r, 16);
    const std::uint32_t index = Get32(r, 20);
    const std::uint32_t code = Get32(r, 24);
    if (operation == 1) {
        const std::string name = Text(r + 52, 32);
        for (std::size_t i = 0; i < d.jacks.size(); ++i) {
            if (d.jacks[i].name == name) {
                Put32(r, 48, static_cast<std::uint32_t>(i));
                return Outcome::Completed;
            }
        }
        BoardLog(QemCore::LogError, d.profile.name + ": no jack named \"" + name + "\": the profile sets no jack.N = " +
                                        name);
        Put32(r, 12, static_cast<std::uint32_t>(kJackInvalid));
        return Outcome::Completed;
    }
    Jack* jack = FindJack(h, index);
    if (!jack)
        return fail(kJackInvalid, "no jack " + std::to_string(index));
    switch (operation) {
    case 0:
        PutText(r + 52, 32, jack->name);
        return Outcome::Completed;
    case 2: {
        std::int32_t value = GetI32(r, 48);
        if (code == 68) {
            value = ResolveRasterIndex(d, value);
            if (!VideoModeAvailable(d, static_cast<std::uint32_t>(value)))
                return fail(kVideoMode, "video mode " + std::to_string(value) + " not available");
            if (index == 0)
                d.options[68] = value;
        }
        jack->options[code] = value;
        return Outcome::Completed;
    }
    case 3: {
        const auto it = jack->options.find(code);
        if (it == jack->options.end()) {
            BoardLog(QemCore::LogError, d.profile.name + ": jack option " + std::to_string(code) +
                                            " unknown: the profile sets no " +
                                            ProfileKey("jack." + std::to_string(index) + ".option.", code));
            Put32(r, 12, static_cast<std::uint32_t>(kParameter));
            return Outcome::Completed;
        }
        Put32(r, 48, static_cast<std::uint32_t>(it->second));
        return Outcome::Completed;
    }
    case 4: {
        std::int32_t answer = 0;
        if (!JackQuery(h, *jack, code, GetI32(r, 28), answer)) {
            BoardLog(QemCore::LogError, d.profile.name + ": jack query " + std::to_string(code) +
                                            " unknown: the profile sets no " +
                                            ProfileKey("jack." + std::to_string(index) + ".query.", code));
            Put32(r, 12, static_cast<std::uint32_t>(kParameter));
            return Outcome::Completed;
        }
        Put32(r, 48, static_cast<std::uint32_t>(answer));
        return Outcome::Completed;
    }
    default:
        return fail(kParameter, "operation " + std::to_string(operation));
    }
}

Outcome Board::Security(Handle& h, std::uint32_t code, std::uint8_t* r)
{
    Device& d = *h.device;
    switch (code) {
    case 122: {
        const std::int32_t length = GetI32(r, 24);
        if (length < 0 || length > 256) {
            BoardLog(QemCore::LogWarning, d.profile.name + ": key of " + std::to_string(length) + " bytes refused");
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        d.keyIndex = GetI32(r, 16);
        d.keyFlags = GetI32(r, 20);
        d.key.assign(r + 28, r + 28 + length);
        return Outcome::Completed;
    }
    case 124: {
        if (d.key.empty()) {
            Put32(r, 12, kNoData);
            return Outcome::Completed;
        }
        // Information about the key, never the key: its length, flags and a
        // fingerprint.
        Put32(r, 16, static_cast<std::uint32_t>(d.keyIndex));
        std::memset(r + 20, 0, 138);
        Put32(r, 20, static_cast<std::uint32_t>(d.key.size()));
        Put32(r, 24, static_cast<std::uint32_t>(d.keyFlags));
        Put64(r, 28, Fnv1a64(d.key));
        return Outcome::Completed;
    }
    case 130:
        for (std::uint32_t i = 0; i < 128; i += 8) {
            // xorshift64*: random enough for a simulated generator.
            d.randomState ^= d.randomState >> 12;
            d.randomState ^= d.randomState << 25;
            d.randomState ^= d.randomState >> 27;
            Put64(r, 48 + i, d.randomState * 0x2545f4914f6cdd1dull);
        }
        return Outcome::Completed;
    case 129: {
        std::vector<std::uint8_t> key = d.profile.publicKey;
        if (!d.profile.hasPublicKey) {
            key.resize(256);
            for (std::size_t i = 0; i < key.size(); ++i)
                key[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        }
        std::memset(r + 48, 0, 512);
        std::memcpy(r + 48, key.data(), key.size());
        return Outcome::Completed;
    }
    default:
        Put32(r, 12, kNotImplemented);
        return Outcome::Completed;
    }
}

Outcome Board::Control(Handle& h, std::uint32_t code, std::uint8_t* r)
{
    Device& d = *h.device;
    auto fail = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": request " + std::to_string(code) + " refused (" +
                                          std::to_string(result) + "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    const Jack* jack0 = d.jacks.empty() ? nullptr : &d.jacks[0];
    const auto modeIt = jack0 ? jack0->options.find(68) : d.options.find(68);
    const bool hasMode = jack0 ? modeIt != jack0->options.end() : modeIt != d.options.end();
    const std::uint32_t mode = hasMode ? static_cast<std::uint32_t>(modeIt->second) : 0;
    const RasterProfile* raster = hasMode ? RasterOf(mode) : nullptr;
    switch (code) {
    case 24:
        if (!d.profile.vtr)
            return fail(kVtrOffline, "no VTR connected");
        Put32(r, 16, 1);
        Put32(r, 20, 0);
        for (std::uint32_t i = 0; i < 16; ++i)
            r[36 + i] = static_cast<std::uint8_t>(i);
        Put32(r, 52, static_cast<std::uint32_t>(d.msc >> 32));
        Put32(r, 24, static_cast<std::uint32_t>(d.msc));
        Put32(r, 32, static_cast<std::uint32_t>(d.ust >> 32));
        Put32(r, 28, static_cast<std::uint32_t>(d.ust));
        return Outcome::Completed;
    case 28: {
        const std::int32_t mode28 = GetI32(r, 16);
        if (mode28 != 0 && mode28 != 2 && mode28 != 3)
            return fail(kParameter, "slave mode " + std::to_string(mode28));
        d.slaveMode = mode28;
        return Outcome::Completed;
    }
    case 64: {
        const auto& rasters = d.profile.rasters;
        std::int32_t index = GetI32(r, 16);
        if (index == -1) {
            const auto it = std::find(rasters.begin(), rasters.end(), static_cast<int>(mode & 0x1fff));
            index = it == rasters.end() ? -1 : static_cast<std::int32_t>(it - rasters.begin());
        }
        if (index < 0 || index >= static_cast<std::int32_t>(rasters.size()))
            return fail(kParameter, "raster index " + std::to_string(GetI32(r, 16)));
        const auto& rp = mProfile.rasters.at(rasters[static_cast<std::size_t>(index)]);
        Put32(r, 20, static_cast<std::uint32_t>(rasters.size()));
        std::memset(r + 56, 0, 332);
        Put32(r, 56, static_cast<std::uint32_t>(rp.width));
        Put32(r, 60, static_cast<std::uint32_t>(rp.height));
        Put32(r, 64, static_cast<std::uint32_t>(rp.fps));
        Put32(r, 68, static_cast<std::uint32_t>(rp.interlace));
        Put32(r, 56 + 256, static_cast<std::uint32_t>(rp.code));
        return Outcome::Completed;
    }
    case 93: {
        if (Get32(r, 16) != 3)
            return fail(kParameter, "display list subcode " + std::to_string(Get32(r, 16)));
        const std::int32_t most = std::clamp(GetI32(r, 28), 0, 64);
        const std::size_t n = std::min<std::size_t>(d.displayList.size(), static_cast<std::size_t>(most));
        Put32(r, 28, static_cast<std::uint32_t>(n));
        Put32(r, 32, 1);
        Put32(r, 36, 2);
        std::memset(r + 56, 0, 16);
        Put32(r, 72, static_cast<std::uint32_t>(d.msc >> 32));
        Put32(r, 20, static_cast<std::uint32_t>(d.msc));
        Put32(r, 40, static_cast<std::uint32_t>(d.ust >> 32));
        Put32(r, 44, static_cast<std::uint32_t>(d.ust));
        for (std::size_t i = 0; i < n; ++i) {
            for (std::uint32_t k = 0; k < 8; ++k)
                Put32(r, 80 + static_cast<std::uint32_t>(i) * 32 + k * 4,
                      static_cast<std::uint32_t>(d.displayList[i][k]));
        }
        return Outcome::Completed;
    }
    case 94:
        for (std::uint32_t i = 0; i < 5; ++i)
            d.zoom[i] = GetI32(r, 16 + 4 * i);
        return Outcome::Completed;
    case 98:
        d.overlayText = Text(r + 56, 256);
        return Outcome::Completed;
    case 105: {
        const int w = raster ? raster->width : 720;
        const int ht = raster ? raster->height : 576;
        const std::uint32_t words[8] = {1,
                                        0x40000000u,
                                        static_cast<std::uint32_t>(w * ht * 2),
                                        static_cast<std::uint32_t>(w),
                                        static_cast<std::uint32_t>(ht),
                                        static_cast<std::uint32_t>(w),
                                        static_cast<std::uint32_t>(ht),
                                        static_cast<std::uint32_t>(w * 2)};
        for (std::uint32_t i = 0; i < 8; ++i)
            Put32(r, 16 + 4 * i, words[i]);
        return Outcome::Completed;
    }
    case 128: {
        timeval tv{};
        ::gettimeofday(&tv, nullptr);
        std::tm t{};
        ::gmtime_r(&tv.tv_sec, &t);
        const std::uint32_t words[8] = {static_cast<std::uint32_t>(t.tm_year + 1900),
                                        static_cast<std::uint32_t>(t.tm_mon + 1),
                                        static_cast<std::uint32_t>(t.tm_mday),
                                        static_cast<std::uint32_t>(t.tm_wday),
                                        static_cast<std::uint32_t>(t.tm_hour),
                                        static_cast<std::uint32_t>(t.tm_min),
                                        static_cast<std::uint32_t>(t.tm_sec),
                                        static_cast<std::uint32_t>(tv.tv_usec / 1000)};
        for (std::uint32_t i = 0; i < 8; ++i)
            Put32(r, 48 + 4 * i, words[i]);
        if (!d.profile.clockSet)
            Put32(r, 12, static_cast<std::uint32_t>(kWrongTime));
        return Outcome::Completed;
    }
    case 136: {
        if (Get32(r, 16) != 1)
            return fail(kParameter, "VDCP information subcode " + std::to_string(Get32(r, 16)));
        Put32(r, 296, static_cast<std::uint32_t>(d.msc >> 32));
        Put32(r, 20, static_cast<std::uint32_t>(d.msc));
        Put32(r, 24, static_cast<std::uint32_t>(d.ust >> 32));
        Put32(r, 28, static_cast<std::uint32_t>(d.ust));
        const std::string clip = "SIMCLIP";
        r[32] = static_cast<std::uint8_t>(clip.size());
        std::memcpy(r + 33, clip.data(), clip.size());
        Put32(r, 288, static_cast<std::uint32_t>(d.slaveMode));
        Put32(r, 292, 1);
        return Outcome::Completed;
    }
    case 149: {
        const std::uint32_t bytes = Get32(r, 20);
        if (bytes > 1024)
            return fail(kParameter, "caption of " + std::to_string(bytes) + " bytes");
        d.caption.assign(r + 80, r + 80 + bytes);
        return Outcome::Completed;
    }
    default:
        return fail(kNotImplemented, "no handler");
    }
}

void Board::FillSyncBlock(Device& d, std::uint8_t* r)
{
    std::vector<std::uint8_t> data = d.syncData;
    if (data.empty()) {
        data.assign(248, 0);
        Put64(data.data(), 0, d.msc);
        Put64(data.data(), 8, d.ust);
    }
    const std::size_t n = std::min<std::size_t>(data.size(), 1024);
    std::memcpy(r + 32, data.data(), n);
    Put32(r, 28, static_cast<std::uint32_t>(n));
    ++d.syncMasterBlocks;
}

Outcome Board::Serial(Handle& h, std::uint8_t* r, PendingKind& kind)
{
    Device& d = *h.device;
    auto fail = [&](const std::string& why) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": serial request refused: " + why);
        Put32(r, 12, kParameter);
        return Outcome::Completed;
    };
    const std::uint32_t subcode = Get32(r, 20);
    switch (subcode) {
    case 4: {
        const std::int32_t port = GetI32(r, 24);
        if (port < 0 || port > 3 || GetI32(r, 28) <= 0)
            return fail("port " + std::to_string(port) + " at " + std::to_string(GetI32(r, 28)) + " baud");
        return Outcome::Completed;
    }
    case 5: {
        const std::uint32_t length = Get32(r, 28);
        if (length > 1024)
            return fail("command of " + std::to_string(length) + " bytes");
        // The emulated machine acknowledges every command.
        Put32(r, 28, 2);
        r[32] = 0x10;
        r[33] = 0x01;
        return Outcome::Completed;
    }
    case 7:
        // One block per vertical sync, on either clock: on the manual clock
        // the block waits for the next SimBoard::Tick, so that a master's
        // sync thread waits as it does on a board.
        kind = PendingKind::SyncBlock;
        return Outcome::Pending;
    case 8: {
        const std::uint32_t length = Get32(r, 28);
        if (length > 1024)
            return fail("slave data of " + std::to_string(length) + " bytes");
        d.syncData.assign(r + 32, r + 32 + length);
        d.syncLastSlaveBlock = d.syncData;
        Put32(r, 32, static_cast<std::uint32_t>(++d.syncSlaveBlocks));
        return Outcome::Completed;
    }
    default:
        return fail("subcode " + std::to_string(subcode));
    }
}

Outcome Board::TimeRequest(Handle& h, std::uint32_t code, std::uint8_t* r, PendingKind& kind)
{
    Device& d = *h.device;
    if (code == 16) {
        const std::uint32_t subcode = Get32(r, 20);
        if (subcode != 6 && subcode != 5 && subcode != 7 && subcode != 0) {
            BoardLog(QemCore::LogWarning, d.profile.name + ": vsync wait of kind " + std::to_string(subcode));
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        kind = PendingKind::Vsync;
        return Outcome::Pending;
    }
    const std::uint32_t selector = Get32(r, 16);
    std::uint64_t first = 0, second = 0;
    switch (selector) {
    case 0: second = NowUs(); break;
    case 1: case 2: first = d.msc; break;
    case 3: case 4: second = d.ust; break;
    default:
        BoardLog(QemCore::LogWarning, d.profile.name + ": time counter " + std::to_string(selector) + " unknown");
        Put32(r, 12, kParameter);
        return Outcome::Completed;
    }
    Put32(r, 32, static_cast<std::uint32_t>(first >> 32));
    Put32(r, 20, static_cast<std::uint32_t>(first));
    Put32(r, 24, static_cast<std::uint32_t>(second >> 32));
    Put32(r, 28, static_cast<std::uint32_t>(second));
    return Outcome::Completed;
}

Outcome Board::Debug(Handle& h, std::uint32_t code, std::uint8_t* r)
{
    Device& d = *h.device;
    if (code == 39) {
        const std::string text = Text(r + 24, 512);
        d.debugLog.push_back(text);
        if (d.debugLog.size() > 1000)
            d.debugLog.erase(d.debugLog.begin());
        d.dumpPending += text + "\n";
        if (d.dumpPending.size() > kPendingDebugLimit)
            d.dumpPending.erase(0, d.dumpPending.size() - kPendingDebugLimit);
        return Outcome::Completed;
    }
    // The dump hands out what the driver logged since the last dump, once.
    const std::uint32_t want = std::min<std::uint32_t>(Get32(r, 16), 512);
    const std::size_t n = std::min<std::size_t>(want, d.dumpPending.size());
    std::memcpy(r + 24, d.dumpPending.data(), n);
    d.dumpPending.erase(0, n);
    Put32(r, 16, static_cast<std::uint32_t>(n));
    return Outcome::Completed;
}

}  // namespace sim
}  // namespace qemboard
