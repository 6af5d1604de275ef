#include "platform/os/HardwareRegistry.h"

#include "platform/os/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <map>

namespace qemos {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitKey(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(Lower(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(Lower(part));
    return parts;
}

// "prefix N" with a decimal N; -1 when the part is not of that form.
int Numbered(const std::string& part, const std::string& prefix)
{
    if (part.size() <= prefix.size() || part.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const std::string digits = part.substr(prefix.size());
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::atoi(digits.c_str());
}

bool Prefix(const std::vector<std::string>& parts, std::initializer_list<const char*> prefix)
{
    if (parts.size() < prefix.size())
        return false;
    std::size_t i = 0;
    for (const char* p : prefix) {
        if (parts[i++] != p)
            return false;
    }
    return true;
}

// The processors of /proc/cpuinfo: the fields of each "processor : N" block.
std::map<int, std::map<std::string, std::string>> Processors(const std::string& path)
{
    std::map<int, std::map<std::string, std::string>> processors;
    std::ifstream in(path);
    std::string line;
    std::map<std::string, std::string>* current = nullptr;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            if (Trim(line).empty())
                current = nullptr;
            continue;
        }
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (key == "processor") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            current = end != value.c_str() && *end == '\0' && n >= 0 ? &processors[static_cast<int>(n)] : nullptr;
            continue;
        }
        if (current)
            current->emplace(key, value);
    }
    return processors;
}

struct ScsiAddress {
    int host = 0, channel = 0, target = 0, lun = 0;
};

// The SCSI devices "H:C:T:L" of the folder.
std::vector<ScsiAddress> ScsiDevices(const std::string& folder)
{
    std::vector<ScsiAddress> devices;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return devices;
    while (const dirent* entry = ::readdir(dir)) {
        ScsiAddress a;
        char tail = 0;
        if (std::sscanf(entry->d_name, "%d:%d:%d:%d%c", &a.host, &a.channel, &a.target, &a.lun, &tail) == 4)
            devices.push_back(a);
    }
    ::closedir(dir);
    return devices;
}

}  // namespace

struct HardwareRegistry::Key {
    enum Kind { System, Processor, MemoryManagement, ScsiPort, ScsiBus, ScsiTarget, ScsiUnit } kind = System;
    int processor = 0;
    ScsiAddress scsi;
};

HardwareRegistry::HardwareRegistry(std::string root) : mRoot(std::move(root))
{
    if (mRoot == "/")
        mRoot.clear();
    else if (!mRoot.empty() && mRoot.back() == '/')
        mRoot.pop_back();
}

std::vector<int> HardwareRegistry::ScsiHosts() const
{
    std::vector<int> hosts;
    DIR* dir = ::opendir((mRoot + "/sys/class/scsi_host").c_str());
    if (!dir)
        return hosts;
    while (const dirent* entry = ::readdir(dir)) {
        const int host = Numbered(entry->d_name, "host");
        if (host >= 0)
            hosts.push_back(host);
    }
    ::closedir(dir);
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

bool HardwareRegistry::Resolve(const std::string& path, Key& key) const
{
    const std::vector<std::string> parts = SplitKey(path);
    if (parts.size() == 3 && Prefix(parts, {"hardware", "description", "system"})) {
        key.kind = Key::System;
        return true;
    }
    if (parts.size() == 5 && Prefix(parts, {"hardware", "description", "system", "centralprocessor"})) {
        const std::string& n = parts[4];
        if (n.empty() || n.size() > 6 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        key.kind = Key::Processor;
        key.processor = std::atoi(n.c_str());
        return Processors(mRoot + "/proc/cpuinfo").count(key.processor) != 0;
    }
    if (parts.size() == 5 &&
        Prefix(parts, {"system", "currentcontrolset", "control", "session manager", "memory management"})) {
        key.kind = Key::MemoryManagement;
        return true;
    }
    if (parts.size() < 4 || parts.size() > 7 || !Prefix(parts, {"hardware", "devicemap", "scsi"}))
        return false;
    const int port = Numbered(parts[3], "scsi port ");
    const std::vector<int> hosts = ScsiHosts();
    if (port < 0 || port >= static_cast<int>(hosts.size()))
        return false;
    key.kind = Key::ScsiPort;
    key.scsi.host = hosts[static_cast<std::size_t>(port)];
    if (parts.size() == 4)
        return true;
    key.scsi.channel = Numbered(parts[4], "scsi bus ");
    if (key.scsi.channel < 0)
        return false;
    const std::vector<ScsiAddress> devices = ScsiDevices(mRoot + "/sys/bus/scsi/devices");
    const auto exists = [&](bool target, bool lun) {
        return std::any_of(devices.begin(), devices.end(), [&](const ScsiAddress& a) {
            return a.host == key.scsi.host && a.channel == key.scsi.channel &&
                   (!target || a.target == key.scsi.target) && (!lun || a.lun == key.scsi.lun);
        });
    };
    key.kind = Key::ScsiBus;
    if (parts.size() == 5)
        return key.scsi.channel == 0 || exists(false, false);
    key.scsi.target = Numbered(parts[5], "target id ");
    if (key.scsi.target < 0)
        return false;
    key.kind = Key::ScsiTarget;
    if (parts.size() == 6)
        return exists(true, false);
    key.scsi.lun = Numbered(parts[6], "logical unit id ");
    key.kind = Key::ScsiUnit;
    return key.scsi.lun >= 0 && exists(true, true);
}

int HardwareRegistry::ReadAttribute(const std::string& path, std::string& text) const
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == EPERM ? EACCES : errno;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ENOENT;  // not an attribute file
    }
    // Attributes are small; 64 KiB bounds a fixture gone wrong.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            text.clear();
            return error == EPERM ? EACCES : error;
        }
        if (n == 0 || text.size() > 65536)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return 0;
}

int HardwareRegistry::OpenKey(const std::string& key) const
{
    Key k;
    return Resolve(key, k) ? 0 : ENOENT;
}

int HardwareRegistry::ProcessorValue(int processor, const std::string& value, std::string& text) const
{
    const auto processors = Processors(mRoot + "/proc/cpuinfo");
    const auto it = processors.find(processor);
    if (it == processors.end())
        return ENOENT;
    const auto& fields = it->second;
    const auto field = [&](const char* name, std::string& out) {
        const auto f = fields.find(name);
        if (f == fields.end())
            return false;
        out = f->second;
        return true;
    };
    if (value == "processornamestring")
        return field("model name", text) ? 0 : ENOENT;
    if (value == "vendoridentifier")
        return field("vendor_id", text) ? 0 : ENOENT;
    if (value == "identifier") {
        std::string family, model, stepping, vendor;
        if (!field("cpu family", family) || !field("model", model) || !field("stepping", stepping))
            return ENOENT;
        field("vendor_id", vendor);
        std::string system, release, machine;
        KernelIdentity(system, release, machine);
        const bool wide = machine == "x86_64";
        std::string name = machine;
        if (vendor == "GenuineIntel")
            name = wide ? "Intel64" : "x86";
        else if (vendor == "AuthenticAMD")
            name = wide ? "AMD64" : "x86";
        text = name + " Family " + family + " Model " + model + " Stepping " + stepping;
        return 0;
    }
    if (value == "~mhz") {
        std::string kHz;
        if (ReadAttribute(mRoot + "/sys/devices/system/cpu/cpu" + std::to_string(processor) +
                              "/cpufreq/cpuinfo_max_freq",
                          kHz) == 0 &&
            std::strtoull(kHz.c_str(), nullptr, 10) > 0) {
            text = std::to_string(std::strtoull(kHz.c_str(), nullptr, 10) / 1000);
            return 0;
        }
        std::string mhz;
        if (!field("cpu MHz", mhz))
            return ENOENT;
        text = std::to_string(static_cast<unsigned long long>(std::llround(std::strtod(mhz.c_str(), nullptr))));
        return 0;
    }
    return ENOENT;
}

int HardwareRegistry::QueryText(const std::string& keyPath, const std::string& valueName, std::string& text) const
{
    text.clear();
    Key key;
    if (!Resolve(keyPath, key))
        return ENOENT;
    const std::string value = Lower(valueName);
    switch (key.kind) {
    case Key::System: {
        if (value == "systembiosdate") {
            std::string date;
            const int error = ReadAttribute(mRoot + "/sys/class/dmi/id/bios_date", date);
            text = Trim(date);
            return error;
        }
        if (value == "systembiosversion") {
            std::vector<std::string> texts;
            const int error = QueryTexts(keyPath, valueName, texts);
            if (error == 0 && !texts.empty())
                text = texts.front();
            return error;
        }
        if (value == "identifier" || value == "videobiosdate" || value == "videobiosversion")
            return ENOSYS;
        return ENOENT;
    }
    case Key::Processor:
        return ProcessorValue(key.processor, value, text);
    case Key::MemoryManagement:
        return ENOSYS;
    case Key::ScsiPort:
        if (value == "driver") {
            std::string name;
            const int error =
                ReadAttribute(mRoot + "/sys/class/scsi_host/host" + std::to_string(key.scsi.host) + "/proc_name", name);
            text = Trim(name);
            return error;
        }
        return ENOENT;
    case Key::ScsiUnit: {
        const std::string folder = mRoot + "/sys/bus/scsi/devices/" + std::to_string(key.scsi.host) + ":" +
                                   std::to_string(key.scsi.channel) + ":" + std::to_string(key.scsi.target) + ":" +
                                   std::to_string(key.scsi.lun);
        if (value == "identifier") {
            // As the inquiry data holds them: vendor (8), product (16) and
            // revision (4) with their padding blanks.
            std::string vendor, model, revision;
            int error = ReadAttribute(folder + "/vendor", vendor);
            if (error == 0)
                error = ReadAttribute(folder + "/model", model);
            if (error == 0)
                error = ReadAttribute(folder + "/rev", revision);
            if (error != 0)
                return error;
            text = vendor + model + revision;
            return 0;
        }
        if (value == "serialnumber") {
            std::string page;
            const int error = ReadAttribute(folder + "/vpd_pg80", page);
            if (error != 0)
                return error;
            // Unit serial number page: code 0x80 in byte 1, length in bytes
            // 2 and 3, the serial number after them.
            if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
                return ENOENT;
            const std::size_t length =
                static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8 | static_cast<unsigned char>(page[3]);
            text = Trim(page.substr(4, length));
            return text.empty() ? ENOENT : 0;
        }
        return ENOENT;
    }
    default:
        return ENOENT;
    }
}

int HardwareRegistry::QueryTexts(const std::string& keyPath, const std::string& valueName,
                                 std::vector<std::string>& texts) const
{
    texts.clear();
    Key key;
    if (!Resolve(keyPath, key))
        return ENOENT;
    if (key.kind != Key::System || Lower(valueName) != "systembiosversion") {
        std::string text;
        const int error = QueryText(keyPath, valueName, text);
        if (error == 0)
            texts.push_back(text);
        return error;
    }
    int refused = 0;
    for (const char* name : {"bios_vendor", "bios_version", "bios_release"}) {
        std::string text;
        const int error = ReadAttribute(mRoot + "/sys/class/dmi/id/" + name, text);
        if (error == 0 && !Trim(text).empty())
            texts.push_back(Trim(text));
        else if (error != 0 && error != ENOENT)
            refused = error;
    }
    if (!texts.empty())
        return 0;
    return refused ? refused : ENOENT;
}

int HardwareRegistry::QueryNumber(const std::string& keyPath, const std::string& valueName,
                                  std::uint32_t& number) const
{
    number = 0;
    std::string text;
    const int error = QueryText(keyPath, valueName, text);
    if (error != 0)
        return error;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value > 0xffffffffull)
        return EINVAL;  // not a number: the value has another type
    number = static_cast<std::uint32_t>(value);
    return 0;
}

}  // namespace qemos
