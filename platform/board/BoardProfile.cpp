#include "platform/board/BoardProfile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qemboard {

namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool ParseInt64(const std::string& text, std::int64_t& value)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    bool negative = false;
    std::size_t at = 0;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        at = 1;
    }
    int base = 10;
    if (t.size() > at + 1 && t[at] == '0' && (t[at + 1] == 'x' || t[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= t.size())
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(t.c_str() + at, &end, base);
    if (errno != 0 || *end != '\0' || t[at] == '-' || t[at] == '+' || t[at] == ' ')
        return false;
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// A 32-bit word: any value from INT32_MIN to UINT32_MAX, kept as its bits.
bool ParseWord(const std::string& text, std::int32_t& value)
{
    std::int64_t v = 0;
    if (!ParseInt64(text, v) || v < INT32_MIN || v > static_cast<std::int64_t>(UINT32_MAX))
        return false;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool ParseRange(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    return ParseInt64(text, value) && value >= low && value <= high;
}

bool ParseList(const std::string& text, std::vector<std::string>& items)
{
    items.clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        items.push_back(Trim(item));
    return !items.empty();
}

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\t')
            digits += c;
    }
    if (digits.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = digits[i + k];
            int d = 0;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * 16 + d;
        }
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Text with the escapes \n \r \t \\ and \xHH; false for any other
// escape or a cut one.
bool ParseEscapedText(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            std::vector<std::uint8_t> byte;
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])) ||
                !ParseHexBytes(text.substr(i + 1, 2), byte))
                return false;
            out += static_cast<char>(byte[0]);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// "00:1f.3" or "0000:00:1f.3": bus, device and function in hexadecimal.
bool ParsePciAddress(const std::string& text, int& bus, int& device, int& function)
{
    std::string t = text;
    if (t.size() == 12 && t.compare(0, 5, "0000:") == 0)
        t = t.substr(5);
    if (t.size() != 7 || t[2] != ':' || t[5] != '.')
        return false;
    std::vector<std::uint8_t> b, d;
    for (std::size_t i : {0, 1, 3, 4}) {
        if (!std::isxdigit(static_cast<unsigned char>(t[i])))
            return false;
    }
    if (!ParseHexBytes(t.substr(0, 2), b) || !ParseHexBytes(t.substr(3, 2), d) || t[6] < '0' || t[6] > '7')
        return false;
    bus = b[0];
    device = d[0];
    function = t[6] - '0';
    return device < 32;
}

// "jack.3.option.68" and the like: splits at the dots.
std::vector<std::string> SplitDots(const std::string& key)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

bool ParseCode(const std::string& text, std::uint32_t& code)
{
    std::int32_t v = 0;
    if (!ParseWord(text, v))
        return false;
    code = static_cast<std::uint32_t>(v);
    return true;
}

class Parser {
public:
    explicit Parser(BoardProfile& profile) : mProfile(profile) {}

    bool Line(const std::string& raw, std::string& why)
    {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return true;
        if (line[0] == '[')
            return Section(line, why);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            why = "expected \"key = value\"";
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key.empty() || value.empty()) {
            why = "key or value missing";
            return false;
        }
        if (mRaster)
            return RasterKey(key, value, why);
        if (mDevice)
            return DeviceKey(key, value, why);
        if (mPci)
            return PciKey(key, value, why);
        if (mPciSysfs)
            return PciSysfsKey(key, value, why);
        why = "key outside a section";
        return false;
    }

    bool Finish(std::string& why)
    {
        for (const PciFunctionProfile& f : mProfile.pci) {
            if (f.config.empty() == f.file.empty()) {
                why = "pci function " + PciName(f) + ": give either config or file";
                return false;
            }
        }
        for (const DeviceProfile& device : mProfile.devices) {
            for (const auto& [m, path] : device.monitorFiles) {
                if (device.monitors.count(m)) {
                    why = "device " + device.name + ": monitor " + std::to_string(m) + " has bytes and a file";
                    return false;
                }
            }
            const std::uint64_t end = device.usableEnd ? device.usableEnd : device.memory;
            if (device.usableStart >= end || end > device.memory) {
                why = "device " + device.name + ": usable area outside its memory";
                return false;
            }
            for (int code : device.rasters) {
                if (!mProfile.rasters.count(code)) {
                    why = "device " + device.name + " names raster " + std::to_string(code) + " without a section";
                    return false;
                }
            }
        }
        return true;
    }

private:
    static std::string PciName(const PciFunctionProfile& f)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%02x:%02x.%d", f.bus, f.device, f.function);
        return name;
    }

    bool Section(const std::string& line, std::string& why)
    {
        mRaster = nullptr;
        mDevice = nullptr;
        mPci = nullptr;
        mPciSysfs = false;
        if (line.back() != ']') {
            why = "section header without ']'";
            return false;
        }
        const std::string inner = Trim(line.substr(1, line.size() - 2));
        const std::size_t blank = inner.find_first_of(" \t");
        const std::string kind = inner.substr(0, blank);
        const std::string name = blank == std::string::npos ? std::string() : Trim(inner.substr(blank));
        if (kind == "raster") {
            std::int64_t code = 0;
            if (!ParseRange(name, 0, 8191, code)) {
                why = "raster code must be 0 to 8191";
                return false;
            }
            if (mProfile.rasters.count(static_cast<int>(code))) {
                why = "raster " + name + " given twice";
                return false;
            }
            mRaster = &mProfile.rasters[static_cast<int>(code)];
            mRaster->code = static_cast<int>(code);
            return true;
        }
        if (kind == "device") {
            if (name.empty() || name.find_first_of("\\/ \t") != std::string::npos) {
                why = "device name missing or holding a separator";
                return false;
            }
            for (const DeviceProfile& d : mProfile.devices) {
                if (d.name == name) {
                    why = "device " + name + " given twice";
                    return false;
                }
            }
            mProfile.devices.emplace_back();
            mDevice = &mProfile.devices.back();
            mDevice->name = name;
            return true;
        }
        if (kind == "pci") {
            PciFunctionProfile f;
            if (!ParsePciAddress(name, f.bus, f.device, f.function)) {
                why = "pci section must name BB:DD.F (hexadecimal bus, device 00-1f, function 0-7)";
                return false;
            }
            for (const PciFunctionProfile& other : mProfile.pci) {
                if (other.bus == f.bus && other.device == f.device && other.function == f.function) {
                    why = "pci function " + PciName(f) + " given twice";
                    return false;
                }
            }
            mProfile.pci.push_back(f);
            mPci = &mProfile.pci.back();
            return true;
        }
        if (kind == "pcisysfs" && name.empty()) {
            mPciSysfs = true;
            return true;
        }
        why = "unknown section \"" + kind + "\"";
        return false;
    }

    bool PciKey(const std::string& key, const std::string& value, std::string& why)
    {
        if (key == "config") {
            std::vector<std::uint8_t> bytes;
            if (!ParseHexBytes(value, bytes) || mPci->config.size() + bytes.size() > kPciConfigBytes) {
                why = "config must be hexadecimal bytes, at most 4096 in all";
                return false;
            }
            mPci->config.insert(mPci->config.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (key == "file") {
            mPci->file = value;
            return true;
        }
        why = "unknown pci key \"" + key + "\"";
        return false;
    }

    bool PciSysfsKey(const std::string& key, const std::string& value, std::string& why)
    {
        if (key == "path") {
            mProfile.pciSysfs = value;
            return true;
        }
        why = "unknown pcisysfs key \"" + key + "\"";
        return false;
    }

    bool RasterKey(const std::string& key, const std::string& value, std::string& why)
    {
        std::int64_t v = 0;
        if (key == "size") {
            const std::size_t x = value.find_first_of("xX");
            std::int64_t w = 0, h = 0;
            if (x == std::string::npos || !ParseRange(value.substr(0, x), 1, 65535, w) ||
                !ParseRange(value.substr(x + 1), 1, 65535, h)) {
                why = "size must be WIDTHxHEIGHT";
                return false;
            }
            mRaster->width = static_cast<int>(w);
            mRaster->height = static_cast<int>(h);
            return true;
        }
        int* field = nullptr;
        std::int64_t low = 0, high = 1;
        if (key == "fps") {
            field = &mRaster->fps;
            low = 1;
            high = 1000;
        } else if (key == "interlace") {
            field = &mRaster->interlace;
            low = 1;
            high = 2;
        } else if (key == "segmented") {
            field = &mRaster->segmented;
        } else if (key == "dropframe") {
            field = &mRaster->dropframe;
        } else if (key == "interlaceid") {
            field = &mRaster->interlaceId;
            high = 0x7fffffff;
        } else {
            why = "unknown raster key \"" + key + "\"";
            return false;
        }
        if (!ParseRange(value, low, high, v)) {
            why = key + " must be " + std::to_string(low) + " to " + std::to_string(high);
            return false;
        }
        *field = static_cast<int>(v);
        return true;
    }

    bool Flag(const std::string& key, const std::string& value, bool& flag, std::string& why)
    {
        std::int64_t v = 0;
        if (!ParseRange(value, 0, 1, v)) {
            why = key + " must be 0 or 1";
            return false;
        }
        flag = v != 0;
        return true;
    }

    bool DeviceKey(const std::string& key, const std::string& value, std::string& why)
    {
        DeviceProfile& d = *mDevice;
        std::int64_t v = 0;
        const std::vector<std::string> parts = SplitDots(key);
        if (parts.size() > 1)
            return DottedKey(parts, value, why);
        if (key == "boardtype" || key == "devicetype" || key == "requestversion" || key == "serial") {
            std::int32_t w = 0;
            if (!ParseWord(value, w)) {
                why = key + " must be a 32-bit number";
                return false;
            }
            std::int32_t* field = key == "boardtype"    ? &d.boardType
                                  : key == "devicetype" ? &d.deviceType
                                  : key == "serial"     ? &d.serial
                                                        : &d.requestVersion;
            *field = w;
            return true;
        }
        if (key == "driverversion") {
            std::int32_t w = 0;
            if (!ParseWord(value, w)) {
                why = "driverversion must be a 32-bit number";
                return false;
            }
            d.driverVersion = static_cast<std::uint32_t>(w);
            return true;
        }
        if (key == "channels") {
            if (!ParseRange(value, 1, 16, v)) {
                why = "channels must be 1 to 16";
                return false;
            }
            d.channels = static_cast<int>(v);
            return true;
        }
        if (key == "dmaalternate")
            return Flag(key, value, d.dmaAlternate, why);
        if (key == "vtr")
            return Flag(key, value, d.vtr, why);
        if (key == "render")
            return Flag(key, value, d.render, why);
        if (key == "clockset")
            return Flag(key, value, d.clockSet, why);
        if (key == "memory") {
            // At least the header area and one page; the request records
            // carry sizes and offsets in 32 bits. Untouched pages cost
            // nothing.
            if (!ParseRange(value, 0x10000, 0xFFFFF000LL, v) || v % 4096 != 0) {
                why = "memory must be a multiple of 4096 from 0x10000 to 0xFFFFF000";
                return false;
            }
            d.memory = static_cast<std::uint64_t>(v);
            return true;
        }
        if (key == "usable") {
            std::vector<std::string> items;
            std::int64_t start = 0, end = 0;
            if (!ParseList(value, items) || items.size() != 2 || !ParseRange(items[0], 4096, 0xFFFFF000LL, start) ||
                !ParseRange(items[1], 0, 0xFFFFF000LL, end) || start % 4096 != 0 || end % 4096 != 0) {
                why = "usable must be two multiples of 4096: start (at least 4096), end (0 for the end)";
                return false;
            }
            d.usableStart = static_cast<std::uint64_t>(start);
            d.usableEnd = static_cast<std::uint64_t>(end);
            return true;
        }
        if (key == "windows") {
            if (!ParseRange(value, 0, 8, v)) {
                why = "windows must be 0 to 8";
                return false;
            }
            d.windows = static_cast<int>(v);
            return true;
        }
        if (key == "windowsize") {
            if (!ParseRange(value, 4096, 0x10000000, v) || v % 4096 != 0) {
                why = "windowsize must be a multiple of 4096 up to 256 MiB";
                return false;
            }
            d.windowSize = static_cast<std::uint32_t>(v);
            return true;
        }
        if (key == "queuedepth") {
            if (!ParseRange(value, 1, 1024, v)) {
                why = "queuedepth must be 1 to 1024";
                return false;
            }
            d.queueDepth = static_cast<int>(v);
            return true;
        }
        if (key == "rasters") {
            std::vector<std::string> items;
            ParseList(value, items);
            d.rasters.clear();
            for (const std::string& item : items) {
                if (!ParseRange(item, 0, 8191, v)) {
                    why = "rasters must be raster codes 0 to 8191";
                    return false;
                }
                d.rasters.push_back(static_cast<int>(v));
            }
            return true;
        }
        if (key == "videomode") {
            std::int32_t w = 0;
            if (!ParseWord(value, w)) {
                why = "videomode must be a 32-bit number";
                return false;
            }
            d.hasVideoMode = true;
            d.videoMode = static_cast<std::uint32_t>(w);
            return true;
        }
        if (key == "clock") {
            if (value != "realtime" && value != "manual") {
                why = "clock must be realtime or manual";
                return false;
            }
            d.realtimeClock = value == "realtime";
            return true;
        }
        if (key == "input") {
            if (value != "pattern" && value != "loopback") {
                why = "input must be pattern or loopback";
                return false;
            }
            d.inputLoopback = value == "loopback";
            return true;
        }
        if (key == "debugtext" || key == "statustext") {
            std::string text;
            if (!ParseEscapedText(value, text)) {
                why = key + " holds an unknown or cut escape (\\n \\r \\t \\\\ \\xHH)";
                return false;
            }
            if (key == "debugtext") {
                d.debugText += text;
            } else {
                d.hasStatusText = true;
                d.statusText += text;
            }
            return true;
        }
        if (key == "publickey") {
            if (!ParseHexBytes(value, d.publicKey) || d.publicKey.empty() || d.publicKey.size() > 512) {
                why = "publickey must be 1 to 512 bytes in hexadecimal";
                return false;
            }
            d.hasPublicKey = true;
            return true;
        }
        why = "unknown device key \"" + key + "\"";
        return false;
    }

    bool DottedKey(const std::vector<std::string>& parts, const std::string& value, std::string& why)
    {
        DeviceProfile& d = *mDevice;
        std::uint32_t code = 0;
        std::int32_t word = 0;
        if (parts[0] == "rendercap" && parts.size() == 2) {
            if (!ParseCode(parts[1], code) || code % 4 != 0 || code + 4 > 308 || !ParseWord(value, word)) {
                why = "expected rendercap.OFFSET (a multiple of 4 below 308) = 32-bit number";
                return false;
            }
            d.renderCaps[code] = word;
            return true;
        }
        if ((parts[0] == "query" || parts[0] == "option") && parts.size() == 2) {
            if (!ParseCode(parts[1], code) || !ParseWord(value, word)) {
                why = "expected " + parts[0] + ".CODE = 32-bit number";
                return false;
            }
            (parts[0] == "query" ? d.queries : d.options)[code] = word;
            return true;
        }
        if (parts[0] == "jack") {
            std::int64_t index = 0;
            if (!ParseRange(parts[1], 0, 63, index)) {
                why = "jack index must be 0 to 63";
                return false;
            }
            if (d.jacks.size() <= static_cast<std::size_t>(index))
                d.jacks.resize(static_cast<std::size_t>(index) + 1);
            JackProfile& jack = d.jacks[static_cast<std::size_t>(index)];
            if (parts.size() == 2) {
                if (value.size() > 31) {
                    why = "jack name longer than 31 characters";
                    return false;
                }
                jack.name = value;
                return true;
            }
            if (parts.size() == 4 && (parts[2] == "option" || parts[2] == "query")) {
                if (!ParseCode(parts[3], code) || !ParseWord(value, word)) {
                    why = "expected jack.INDEX." + parts[2] + ".CODE = 32-bit number";
                    return false;
                }
                (parts[2] == "query" ? jack.queries : jack.options)[code] = word;
                return true;
            }
        }
        if (parts[0] == "monitor" && (parts.size() == 2 || (parts.size() == 3 && parts[2] == "file"))) {
            std::int64_t index = 0;
            if (!ParseRange(parts[1], 0, kMonitors - 1, index)) {
                why = "monitor index must be 0 to " + std::to_string(kMonitors - 1);
                return false;
            }
            const int m = static_cast<int>(index);
            if (parts.size() == 3) {
                d.monitorFiles[m] = value;
                return true;
            }
            std::vector<std::uint8_t> bytes;
            std::vector<std::uint8_t>& edid = d.monitors[m];
            if (!ParseHexBytes(value, bytes) || edid.size() + bytes.size() > kMonitorBytes) {
                why = "monitor bytes must be hexadecimal, at most 256 in all";
                return false;
            }
            edid.insert(edid.end(), bytes.begin(), bytes.end());
            return true;
        }
        why = "unknown device key \"" + parts[0] + "...\"";
        return false;
    }

    BoardProfile& mProfile;
    RasterProfile* mRaster = nullptr;
    DeviceProfile* mDevice = nullptr;
    PciFunctionProfile* mPci = nullptr;
    bool mPciSysfs = false;
};

}  // namespace

bool ParseBoardProfile(const std::string& text, BoardProfile& profile, std::string& error)
{
    profile = BoardProfile();
    Parser parser(profile);
    std::stringstream stream(text);
    std::string line;
    int number = 0;
    std::string why;
    while (std::getline(stream, line)) {
        ++number;
        if (!parser.Line(line, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            profile = BoardProfile();
            return false;
        }
    }
    if (!parser.Finish(why)) {
        error = why;
        profile = BoardProfile();
        return false;
    }
    // Jacks named by their options only get a name of their own.
    for (DeviceProfile& d : profile.devices) {
        for (std::size_t i = 0; i < d.jacks.size(); ++i) {
            if (d.jacks[i].name.empty())
                d.jacks[i].name = "jack" + std::to_string(i);
        }
    }
    return true;
}

}  // namespace qemboard
