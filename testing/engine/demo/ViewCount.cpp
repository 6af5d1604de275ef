// view_count: how many of its pictures `view` shows, counted on the X screen
// as a person would see them. In a private network namespace (loopback
// only) it starts test engines of `--channels` channels of one server,
// streaming the moving test picture at `--rate` pictures a second (MPEG-2,
// `--size`), and their WS-Discovery announcer, then `view` with a settings
// folder of its own (a preset in "auto" mode, `--per-row` tiles a row, no
// clip name over the pictures). Once every visible tile moves, it reads the
// screen for `--seconds`: each tile's sweeping bar gives the index of the
// picture it shows (50 a loop), read about every millisecond from the
// virtual display's own frame buffer (Xvfb's -fbdir file), so that every
// paint is seen; a picture whose index a tile never showed is lost (of the
// indexes that reach the screen at all: the loop's seam may hold pictures
// that cannot be decoded).
//
//   view_count --view <path of view> --fb <Xvfb frame buffer file>
//              [--channels 8] [--rate 25] [--seconds 59] [--size 720x576]
//              [--per-row 4] [--view-cpus 0,1] [--count-cpu 14]
//
// The engines and view run on --view-cpus; the reading thread runs on
// --count-cpu (outside them, so that it takes nothing from what it
// measures). It prints per tile the pictures the engine sent, those shown
// and those lost, then the share shown over all visible tiles, the screen's
// changes a second, the busy share of each of the view CPUs (/proc/stat,
// whatever ran there), and how often the reading came more than 8 ms after
// the one before (a paint could then be missed: what a reading later than
// 0.8 of a picture interval finds passed over is counted apart, and left
// out of the share). A measurement, not a test: scripts/count-view runs it
// under a virtual display of 1920 x 1080.

#include "platform/os/Process.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/demo/DemoViewer.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEngineBasePort = 4710;
constexpr int kLoop = 50;  // pictures of the moving picture's loop: the bar's positions
// Readings a place of the bar needs while the loop is learnt to be a picture's.
constexpr int kMinReads = 3;

std::string ChannelName(int number)
{
    return "Count-" + std::to_string(number);
}

// The screen as Xvfb keeps it in its frame buffer file (XWD: a header of
// big-endian 32-bit fields, the colour map, then the pixels, 32 bits each in
// the machine's order).
class Screen {
public:
    bool Open(const std::string& path, std::string& error)
    {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        struct stat info {};
        fstat(fd, &info);
        mSize = static_cast<size_t>(info.st_size);
        mBase = static_cast<const std::uint8_t*>(mmap(nullptr, mSize, PROT_READ, MAP_SHARED, fd, 0));
        close(fd);
        if (mBase == MAP_FAILED || mSize < 100) {
            error = path + ": cannot be mapped";
            mBase = nullptr;
            return false;
        }
        auto field = [&](int k) {
            const std::uint8_t* p = mBase + 4 * k;
            return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                   static_cast<std::uint32_t>(p[2]) << 8 | p[3];
        };
        const std::uint32_t header = field(0), bits = field(11), colours = field(19);
        mWidth = static_cast<int>(field(4));
        mHeight = static_cast<int>(field(5));
        mStride = static_cast<int>(field(12));
        mPixels = mBase + header + 12 * colours;
        if (bits != 32 || mPixels + static_cast<size_t>(mStride) * mHeight > mBase + mSize) {
            error = path + ": not a 32-bit screen";
            return false;
        }
        return true;
    }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    // Red, green and blue of a pixel.
    void Rgb(int x, int y, int& r, int& g, int& b) const
    {
        const std::uint8_t* p = mPixels + static_cast<size_t>(y) * mStride + 4 * static_cast<size_t>(x);
        b = p[0];
        g = p[1];
        r = p[2];
    }

private:
    const std::uint8_t* mBase = nullptr;
    const std::uint8_t* mPixels = nullptr;
    size_t mSize = 0;
    int mWidth = 0, mHeight = 0, mStride = 0;
};

struct Rect {
    int x, y, w, h;
};

// The pictures on the screen: the red square of the moving picture's ident
// block is its top left eighth (of width and height).
std::vector<Rect> Pictures(const Screen& screen)
{
    const auto red = [&](int x, int y) {
        int r, g, b;
        screen.Rgb(x, y, r, g, b);
        return qemtest::DemoIsPatternRed(r, g, b);
    };
    std::vector<Rect> found;
    for (const qemtest::DemoBox& box : qemtest::DemoFilledRegions(screen.Width(), screen.Height(), red, 8, 6))
        if (box.y + 8 * box.height <= screen.Height() && box.x + 8 * box.width <= screen.Width())
            found.push_back({box.x, box.y, 8 * box.width, 8 * box.height});
    std::sort(found.begin(), found.end(), [](const Rect& a, const Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return found;
}

// Where a tile's bar begins (pixels from the picture's left) along the
// middle row of the bottom eighth; -1 when no bar is seen.
int BarStart(const Screen& screen, const Rect& picture)
{
    const int y = picture.y + picture.h * 15 / 16;
    for (int x = 0; x < picture.w; ++x) {
        int r, g, b;
        screen.Rgb(picture.x + x, y, r, g, b);
        if (g > 150 && r > 150 && b > 150)
            return x;
    }
    return -1;
}

struct Tile {
    Rect picture;
    // Where the bar begins in each picture of the loop that reaches the
    // screen, left to right: a picture's place in it is its index.
    std::vector<int> starts;
    int last = -1;
    long shown = 0;    // distinct pictures seen
    long skipped = 0;  // pictures passed over between two seen
    long unsure = 0;   // those passed over while the reading came late
    // The place of the bar that begins at x; -1 for none.
    int Index(int x) const
    {
        if (x < 0 || starts.empty())
            return -1;
        const auto at = std::lower_bound(starts.begin(), starts.end(), x);
        const int right = static_cast<int>(at - starts.begin());
        if (right == static_cast<int>(starts.size()))
            return right - 1;
        if (right == 0 || starts[right] - x <= x - starts[right - 1])
            return right;
        return right - 1;
    }
};

std::vector<int> CpuList(const std::string& text)
{
    std::vector<int> cpus;
    std::istringstream list(text);
    std::string cpu;
    while (std::getline(list, cpu, ','))
        if (!cpu.empty())
            cpus.push_back(std::atoi(cpu.c_str()));
    return cpus;
}

void Pin(pid_t pid, const std::vector<int>& cpus)
{
    if (cpus.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

// Busy and all jiffies of a CPU since boot.
void CpuTimes(int cpu, long long& busy, long long& all)
{
    std::ifstream stat("/proc/stat");
    std::string line;
    const std::string name = "cpu" + std::to_string(cpu) + " ";
    busy = all = 0;
    while (std::getline(stat, line)) {
        if (line.rfind(name, 0) != 0)
            continue;
        std::istringstream fields(line.substr(name.size()));
        long long value = 0;
        for (int k = 0; fields >> value; ++k) {
            all += value;
            if (k != 3 && k != 4)  // idle, iowait
                busy += value;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    const std::string viewProgram = qemtest::DemoArgument(argc, argv, "--view");
    const std::string fb = qemtest::DemoArgument(argc, argv, "--fb");
    const int count = std::clamp(std::atoi(qemtest::DemoArgument(argc, argv, "--channels", "8").c_str()), 1, 32);
    const double rate = std::atof(qemtest::DemoArgument(argc, argv, "--rate", "25").c_str());
    const double seconds = std::max(2.0, std::atof(qemtest::DemoArgument(argc, argv, "--seconds", "59").c_str()));
    const int perRow = std::clamp(std::atoi(qemtest::DemoArgument(argc, argv, "--per-row", "4").c_str()), 2, 5);
    const std::vector<int> viewCpus = CpuList(qemtest::DemoArgument(argc, argv, "--view-cpus"));
    const std::vector<int> countCpu = CpuList(qemtest::DemoArgument(argc, argv, "--count-cpu"));
    int width = 720, height = 576;
    std::sscanf(qemtest::DemoArgument(argc, argv, "--size", "720x576").c_str(), "%dx%d", &width, &height);
    if (viewProgram.empty() || fb.empty() || !(rate > 0.0)) {
        std::cerr << "usage: view_count --view <path of view> --fb <Xvfb frame buffer file> [--channels 8] "
                     "[--rate 25] [--seconds 59] [--size 720x576] [--per-row 4] [--view-cpus 0,1] "
                     "[--count-cpu 14]\n";
        return 2;
    }
    if (!qemtest::InPrivateNetwork()) {
        std::cerr << "view_count: no private network namespace: " << qemtest::PrivateNetworkProblem() << "\n";
        return 1;
    }
    Screen screen;
    std::string error;
    if (!screen.Open(fb, error)) {
        std::cerr << "view_count: " << error << "\n";
        return 1;
    }
    // The engines run where view runs.
    Pin(0, viewCpus);
    bc::ViewPreset preset;
    preset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
    preset.mMaxAutoChannels = count;
    preset.mClipName = false;
    preset.SetItemsPerRow(perRow);
    std::string folder;
    if (!qemtest::DemoSettingsFolder("qem-view-count", preset, folder, error)) {
        std::cerr << "view_count: " << error << "\n";
        return 1;
    }
    qemtest::PatternOptions options;
    options.moving = true;
    const std::vector<std::string> packets = qemtest::PatternPreviewPackets(width, height, kLoop, options);
    std::vector<std::unique_ptr<qemtest::TestEngine>> engines;
    std::vector<qemtest::WsddService> services;
    for (int i = 0; i < count; ++i) {
        auto engine = qemtest::DemoEngine(static_cast<std::uint16_t>(kEngineBasePort + i + 1),
                                          qemtest::DemoInUseState(ChannelName(i + 1), "count", "/media/count"),
                                          packets);
        if (!engine) {
            std::cerr << "view_count: the engine of channel " << i + 1 << " cannot listen\n";
            return 1;
        }
        engine->SetStreamRate(rate);
        engines.push_back(std::move(engine));
        services.push_back(qemtest::DemoChannelService(i + 1, ChannelName(i + 1)));
    }
    qemtest::WsddAnnouncer announcer;
    if (!announcer.Start(&error)) {
        std::cerr << "view_count: the WS-Discovery announcer cannot start: " << error << "\n";
        return 1;
    }
    for (const auto& service : services)
        announcer.AddService(service);
    int pid = 0;
    if (const int failed = qemos::SpawnProcess({viewProgram}, pid)) {
        std::cerr << "view_count: " << viewProgram << " cannot be started: " << std::strerror(failed) << "\n";
        return 1;
    }
    Pin(pid, viewCpus);
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        qemos::WaitProcess(pid);
        ended = true;
    });
    int result = 1;
    // Every visible tile shows moving pictures (at most 60 s); the first
    // seconds let the display measure its channels.
    std::vector<Tile> tiles;
    const Clock::time_point start = Clock::now();
    Clock::time_point nextHello = start;
    while (!ended && Clock::now() - start < std::chrono::seconds(60)) {
        if (Clock::now() >= nextHello) {
            for (const auto& service : services)
                announcer.SendHello(service);
            nextHello = Clock::now() + std::chrono::seconds(2);
        }
        const std::vector<Rect> pictures = Pictures(screen);
        if (static_cast<int>(pictures.size()) >= std::min(count, perRow)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (Pictures(screen).size() == pictures.size() &&
                std::all_of(pictures.begin(), pictures.end(), [&](const Rect& p) { return BarStart(screen, p) >= 0; }) &&
                (static_cast<int>(pictures.size()) == count || Clock::now() - start > std::chrono::seconds(25))) {
                for (const Rect& p : pictures) {
                    tiles.emplace_back();
                    tiles.back().picture = p;
                }
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (tiles.empty()) {
        std::cout << "view_count: no tile with moving pictures on the screen" << std::endl;
    } else {
        // The pictures that reach the screen at all, by where their bar
        // begins: what the tiles show over three loops, from the second loop
        // of every stream on (the loop's seam may hold pictures that cannot
        // be decoded, as B-pictures that refer across it, while the stream's
        // start shows them). Places a pixel apart are one picture's. A place
        // read fewer than kMinReads times is no picture's: a picture stays
        // on the screen for many readings a loop, while a read that met the
        // frame buffer half written gives a place between two pictures' once,
        // which would count as a picture lost in every loop after.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::vector<std::vector<int>> seen(tiles.size(), std::vector<int>(1920, 0));
        const Clock::time_point settle = Clock::now();
        while (Clock::now() - settle < std::chrono::milliseconds(static_cast<long>(3000.0 * kLoop / rate))) {
            for (size_t k = 0; k < tiles.size(); ++k)
                if (const int x = BarStart(screen, tiles[k].picture); x >= 0 && x < 1920)
                    ++seen[k][static_cast<size_t>(x)];
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        size_t deliveredCount = kLoop;
        for (size_t k = 0; k < tiles.size(); ++k) {
            const auto at = [&](int x) { return x >= 0 && seen[k][static_cast<size_t>(x)] >= kMinReads; };
            for (int x = 0; x < 1920; ++x)
                if (at(x) && !at(x - 1))
                    tiles[k].starts.push_back(x);
            deliveredCount = std::min(deliveredCount, tiles[k].starts.size());
        }
        std::vector<std::uint64_t> sent0;
        for (const auto& engine : engines)
            sent0.push_back(engine->PacketsSent());
        std::vector<long long> busy0(viewCpus.size()), all0(viewCpus.size());
        for (size_t k = 0; k < viewCpus.size(); ++k)
            CpuTimes(viewCpus[k], busy0[k], all0[k]);
        long changes = 0, lateReads = 0;
        // A reading later than most of a picture interval after the one
        // before may have missed a picture: what it finds passed over is
        // unsure and counted apart.
        const double unsureMs = 0.8 * 1000.0 / rate;
        double longestGap = 0.0;
        std::thread reader([&] {
            Pin(0, countCpu);
            // Ahead of the other work on its CPU, where the system lets it.
            sched_param priority{};
            priority.sched_priority = 5;
            if (const int failed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority))
                std::fprintf(stderr, "view_count: the reading runs without priority: %s\n", std::strerror(failed));
            const Clock::time_point from = Clock::now();
            const Clock::time_point until = from + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
            Clock::time_point previous = from;
            for (Tile& tile : tiles)
                tile.last = tile.Index(BarStart(screen, tile.picture));
            while (Clock::now() < until && !ended) {
                bool changed = false;
                const bool late =
                    std::chrono::duration<double, std::milli>(Clock::now() - previous).count() > unsureMs;
                for (Tile& tile : tiles) {
                    const int index = tile.Index(BarStart(screen, tile.picture));
                    if (index < 0 || index == tile.last)
                        continue;
                    const int loop = static_cast<int>(tile.starts.size());
                    const int step = tile.last < 0 ? 1 : (index - tile.last + loop) % loop;
                    if (step > loop / 2)
                        continue;  // a torn read of an older picture
                    ++tile.shown;
                    (late ? tile.unsure : tile.skipped) += step - 1;
                    tile.last = index;
                    changed = true;
                }
                changes += changed ? 1 : 0;
                const Clock::time_point now = Clock::now();
                const double gap = std::chrono::duration<double, std::milli>(now - previous).count();
                longestGap = std::max(longestGap, gap);
                lateReads += gap > 8.0 ? 1 : 0;
                previous = now;
                std::this_thread::sleep_for(std::chrono::microseconds(800));
            }
        });
        reader.join();
        long sentAll = 0, shownAll = 0, skippedAll = 0, unsureAll = 0;
        // Tiles are in address order as the engines (one a row of the
        // screen, left to right); the engines' counts give what was sent.
        for (size_t k = 0; k < tiles.size(); ++k) {
            const long sent = k < engines.size() ? static_cast<long>((engines[k]->PacketsSent() - sent0[k]) *
                                                                     tiles[k].starts.size() / kLoop)
                                                 : 0;
            sentAll += sent;
            shownAll += tiles[k].shown;
            skippedAll += tiles[k].skipped;
            unsureAll += tiles[k].unsure;
            std::printf("tile %2zu: %zu pictures a loop, sent %ld, shown %ld, passed over on the screen %ld (and %ld "
                        "while the reading came late)\n",
                        k + 1, tiles[k].starts.size(), sent, tiles[k].shown, tiles[k].skipped, tiles[k].unsure);
        }
        std::printf("%d x %.2f, %zu tiles visible, %.0f s, %zu of the loop's %d pictures decodable: shown %.3f %% of "
                    "the decodable pictures sent (%.3f %% by the bar's steps); %.1f screen changes a second\n",
                    count, rate, tiles.size(), seconds, deliveredCount, kLoop,
                    sentAll > 0 ? 100.0 * shownAll / sentAll : 0.0,
                    shownAll + skippedAll > 0 ? 100.0 * shownAll / (shownAll + skippedAll) : 0.0, changes / seconds);
        std::printf("CPUs:");
        for (size_t k = 0; k < viewCpus.size(); ++k) {
            long long busy = 0, all = 0;
            CpuTimes(viewCpus[k], busy, all);
            std::printf(" cpu%d %.0f %%", viewCpus[k], all > all0[k] ? 100.0 * (busy - busy0[k]) / (all - all0[k]) : 0.0);
        }
        std::printf("; reads more than 8 ms apart: %ld (longest gap %.1f ms), pictures passed over then (left "
                    "out above) %ld\n",
                    lateReads, longestGap, unsureAll);
        result = 0;
    }
    qemtest::EndViewer(pid, ended, std::chrono::seconds(5));
    waiter.join();
    announcer.Stop();
    engines.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
