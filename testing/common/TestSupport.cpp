#include "testing/common/TestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <sys/socket.h>
#include <sys/un.h>
#include <sched.h>
#include <unistd.h>

namespace qemtest {

std::set<int> ThreadIds()
{
    std::set<int> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ids.insert(std::atoi(e->d_name));
        ::closedir(d);
    }
    return ids;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qemtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

std::string TempDir::File(const std::string& name) const
{
    return mPath + "/" + name;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout, std::chrono::milliseconds poll)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

const std::string& UsePrivateUserAppData()
{
    // Kept to the end of the program: the clean-up runs at exit.
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qemfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        setenv("QEM_USER_APPDATA", pattern.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

double MachineLoad()
{
    double load = 0.0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0.0;
        std::fclose(file);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    if (count <= 0)
        count = 1;
    const double perProcessor = load / count;
    return perProcessor < 1.0 ? 1.0 : perProcessor > 4.0 ? 4.0 : perProcessor;
}

double TimeStretch()
{
    return kSanitizerSlowdown * MachineLoad();
}

int LiveThreadCount()
{
    // The kernel's flag of a task that has begun to exit (PF_EXITING).
    constexpr unsigned long kExiting = 0x4;
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        // A task may go between the listing and the read: then it is not
        // counted.
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            continue;
        char buffer[512];
        const std::size_t size = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        const std::string stat(buffer, size);
        // "tid (name) state ppid pgrp session tty tpgid flags ...": the name
        // may hold spaces and brackets, so the fields are counted from the
        // last ')'.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        unsigned long flags = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2)
            continue;
        if ((flags & kExiting) == 0 && state != 'Z' && state != 'X')
            ++count;
    }
    closedir(dir);
    return count;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : mName(std::move(name))
{
    if (const char* old = std::getenv(mName.c_str()))
        mOld = old;
    if (value)
        setenv(mName.c_str(), value->c_str(), 1);
    else
        unsetenv(mName.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (mOld)
        setenv(mName.c_str(), mOld->c_str(), 1);
    else
        unsetenv(mName.c_str());
}

int ListenLocalPipe(const std::string& path, int backlog)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    const int server = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (server < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, backlog) != 0) {
        close(server);
        return -1;
    }
    return server;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double Argb16PsnrAgainstGbrp10(const std::string& ours, const std::string& gbrp, std::size_t pixels)
{
    if (pixels == 0 || ours.size() < pixels * 8 || gbrp.size() < pixels * 6)
        return 0;
    auto word = [](const char* p) { return unsigned(std::uint8_t(p[0])) | unsigned(std::uint8_t(p[1])) << 8; };
    double sum = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const char* p = ours.data() + 8 * i;
        if (word(p) != 0xFFFF)
            return 0;
        // The planes are G, B, R.
        const unsigned theirs[3] = {word(gbrp.data() + 2 * (2 * pixels + i)), word(gbrp.data() + 2 * i),
                                    word(gbrp.data() + 2 * (pixels + i))};
        for (int c = 0; c < 3; ++c) {
            const double d = double(word(p + 2 * (c + 1)) >> 6) - double(theirs[c]);
            sum += d * d;
        }
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(1023.0 * 1023.0 * 3.0 * double(pixels) / sum);
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool WriteFile(const std::string& path, const std::string& content)
{
    // A rewrite always gets a later time stamp. File times advance by the
    // kernel's clock tick, so two writes in a row can share one, and readers
    // that know a file again by its size and time (QSettings) would go on
    // with the old content, as no edit minutes apart ever lets them.
    std::error_code error;
    const auto before = std::filesystem::last_write_time(path, error);
    const bool existed = !error;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            return false;
    }
    if (existed && std::filesystem::last_write_time(path, error) <= before && !error)
        std::filesystem::last_write_time(path, before + std::chrono::seconds(1), error);
    return true;
}

}  // namespace qemtest
