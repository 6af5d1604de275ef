// view_soak: the viewer for minutes, as a monitoring wall lives: `view` with
// 32 channels of test engines (moving MPEG-2 pictures of 720 x 576, running
// timecode, a tone each) found through a WS-Discovery announcer, in a
// private network namespace (loopback only), while channels come and go:
// engines stopped and started again (the channel reconnects), streams
// dropped, stalled and sent garbage (the decoder reopens them), channels
// set free and in use again (the decoder stops and starts), services saying
// Bye and Hello (the channel is removed and added anew). Every few seconds
// the viewer's resident memory, threads and open files are sampled.
//
//   view_soak --view <path of view> [--channels 32] [--minutes 6]
//             [--view-cpus 2,3] [--size 720x576]
//
// At the end it prints the samples after the first minute (the mean of the
// first three from 60 s on) and at the end (the mean of the last three) and
// their difference, and exits 0 when the
// memory and threads at the end are within 5 % of those after the first
// minute and the open files within 5 % or 3, else 1. A run is not a test:
// scripts/soak-view starts it under a virtual display.

#include "platform/os/Process.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/demo/DemoViewer.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEngineBasePort = 4710;
constexpr int kPictures = 50;

std::string ChannelName(int number)
{
    return "Soak-" + std::to_string(number);
}

std::vector<std::string> InUseState(int number)
{
    return qemtest::DemoInUseState(ChannelName(number), "soak", "/media/soak/moving");
}

struct Sample {
    double seconds = 0.0;
    double residentMiB = 0.0;
    int threads = 0;
    int files = 0;
};

bool SampleOf(int pid, double seconds, Sample& sample)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return false;
    sample = Sample();
    sample.seconds = seconds;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            sample.residentMiB = std::atof(line.c_str() + 6) / 1024.0;
        else if (line.rfind("Threads:", 0) == 0)
            sample.threads = std::atoi(line.c_str() + 8);
    }
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent* entry = readdir(dir))
            sample.files += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return true;
}

// One channel's engine, made again when it is restarted (on its port).
struct Channel {
    int number = 0;
    std::unique_ptr<qemtest::TestEngine> engine;
    // What is to be undone at `due` (0: nothing).
    int pending = 0;
    Clock::time_point due;
};

enum Action { None = 0, EngineDown, StreamDrop, StreamStall, StreamGarbage, StateFree, ServiceBye, ActionCount };

const char* ActionName(int action)
{
    static const char* names[] = {"", "engine restarts", "stream drops", "stream stalls", "garbage", "free/in use",
                                  "bye/hello"};
    return names[action];
}

}  // namespace

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    const std::string viewProgram = qemtest::DemoArgument(argc, argv, "--view");
    const int count = std::clamp(std::atoi(qemtest::DemoArgument(argc, argv, "--channels", "32").c_str()), 1, 32);
    const double minutes = std::max(1.5, std::atof(qemtest::DemoArgument(argc, argv, "--minutes", "6").c_str()));
    const std::string cpus = qemtest::DemoArgument(argc, argv, "--view-cpus");
    int width = 720, height = 576;
    std::sscanf(qemtest::DemoArgument(argc, argv, "--size", "720x576").c_str(), "%dx%d", &width, &height);
    if (viewProgram.empty()) {
        std::cerr << "usage: view_soak --view <path of view> [--channels 32] [--minutes 6] [--view-cpus 2,3] "
                     "[--size 720x576]\n";
        return 2;
    }
    if (!qemtest::InPrivateNetwork()) {
        std::cerr << "view_soak: no private network namespace: " << qemtest::PrivateNetworkProblem() << "\n";
        return 1;
    }
    bc::ViewPreset preset;
    preset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
    preset.mMaxAutoChannels = count;
    preset.SetItemsPerRow(5);
    std::string folder, error;
    if (!qemtest::DemoSettingsFolder("qem-view-soak", preset, folder, error)) {
        std::cerr << "view_soak: " << error << "\n";
        return 1;
    }

    std::cout << "view_soak: making the pictures ..." << std::endl;
    qemtest::PatternOptions options;
    options.moving = true;
    const std::vector<std::string> packets = qemtest::PatternPreviewPackets(width, height, kPictures, options);
    std::vector<Channel> channels(static_cast<size_t>(count));
    auto startEngine = [&](Channel& channel) {
        channel.engine = qemtest::DemoEngine(static_cast<std::uint16_t>(kEngineBasePort + channel.number),
                                             InUseState(channel.number), packets);
        return channel.engine != nullptr;
    };
    std::vector<qemtest::WsddService> services;
    for (int i = 0; i < count; ++i) {
        channels[static_cast<size_t>(i)].number = i + 1;
        if (!startEngine(channels[static_cast<size_t>(i)])) {
            std::cerr << "view_soak: the engine of channel " << i + 1 << " cannot listen\n";
            return 1;
        }
        services.push_back(qemtest::DemoChannelService(i + 1, ChannelName(i + 1)));
    }
    qemtest::WsddAnnouncer announcer;
    if (!announcer.Start(&error)) {
        std::cerr << "view_soak: the WS-Discovery announcer cannot start: " << error << "\n";
        return 1;
    }
    for (const auto& service : services)
        announcer.AddService(service);

    int pid = 0;
    if (const int failed = qemos::SpawnProcess({viewProgram}, pid)) {
        std::cerr << "view_soak: " << viewProgram << " cannot be started: " << std::strerror(failed) << "\n";
        return 1;
    }
    if (!cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::istringstream list(cpus);
        std::string cpu;
        while (std::getline(list, cpu, ','))
            CPU_SET(std::atoi(cpu.c_str()), &set);
        // The view's threads start later: the set is inherited by them.
        sched_setaffinity(pid, sizeof set, &set);
    }
    std::cout << "view_soak: view runs (process " << pid << ") with " << count << " channels on 127.0.0.1:"
              << kEngineBasePort + 1 << ".." << kEngineBasePort + count << " for " << minutes << " minutes"
              << std::endl;
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        qemos::WaitProcess(pid);
        ended = true;
    });

    std::mt19937 random(20261219);
    int actions[ActionCount] = {};
    std::vector<Sample> samples;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(static_cast<long>(minutes * 60000));
    // The first minute lets every channel come up before anything goes.
    const Clock::time_point churnFrom = start + std::chrono::seconds(20);
    Clock::time_point nextHello = start, nextAction = churnFrom, nextSample = start;
    while (!ended && Clock::now() < end) {
        const Clock::time_point now = Clock::now();
        if (now >= nextHello) {
            for (size_t i = 0; i < services.size(); ++i)
                if (channels[i].pending != ServiceBye)
                    announcer.SendHello(services[i]);
            nextHello = now + std::chrono::seconds(5);
        }
        // What is due is undone: the channel comes back.
        for (Channel& channel : channels) {
            if (channel.pending == None || now < channel.due)
                continue;
            switch (channel.pending) {
            case EngineDown:
                startEngine(channel);
                break;
            case StreamDrop:
            case StreamStall:
            case StreamGarbage:
                channel.engine->SetStreamFault(qemtest::TestEngine::StreamFault::None);
                break;
            case StateFree:
                channel.engine->SetChannelState(InUseState(channel.number));
                break;
            case ServiceBye:
                announcer.SendHello(services[static_cast<size_t>(channel.number - 1)]);
                break;
            }
            channel.pending = None;
        }
        // A channel at a time comes and goes, about every second.
        if (now >= nextAction) {
            Channel& channel = channels[random() % channels.size()];
            if (channel.pending == None) {
                const int action = 1 + static_cast<int>(random() % (ActionCount - 1));
                std::chrono::milliseconds hold(2000);
                switch (action) {
                case EngineDown:
                    channel.engine.reset();  // every connection ends
                    hold = std::chrono::milliseconds(1500);
                    break;
                case StreamDrop:
                    channel.engine->SetStreamFault(qemtest::TestEngine::StreamFault::Drop);
                    break;
                case StreamStall:
                    channel.engine->SetStreamFault(qemtest::TestEngine::StreamFault::Stall);
                    hold = std::chrono::milliseconds(3000);
                    break;
                case StreamGarbage:
                    channel.engine->SetStreamFault(qemtest::TestEngine::StreamFault::Garbage);
                    hold = std::chrono::milliseconds(1000);
                    break;
                case StateFree:
                    channel.engine->SetChannelState(
                        {"state=Free", "sichannelname=\"" + ChannelName(channel.number) + "\""});
                    break;
                case ServiceBye:
                    announcer.SendBye(services[static_cast<size_t>(channel.number - 1)]);
                    hold = std::chrono::milliseconds(3000);
                    break;
                }
                channel.pending = action;
                channel.due = now + hold;
                ++actions[action];
            }
            nextAction = now + std::chrono::milliseconds(800 + random() % 400);
        }
        if (now >= nextSample) {
            Sample sample;
            const double seconds = std::chrono::duration<double>(now - start).count();
            if (SampleOf(pid, seconds, sample)) {
                samples.push_back(sample);
                std::printf("t=%5.0f s  resident %7.1f MiB  threads %4d  files %4d\n", sample.seconds,
                            sample.residentMiB, sample.threads, sample.files);
                std::fflush(stdout);
            }
            nextSample = now + std::chrono::seconds(10);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool crashed = ended.load();
    qemtest::EndViewer(pid, ended, std::chrono::seconds(10));
    waiter.join();
    announcer.Stop();
    channels.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::printf("churn:");
    for (int action = 1; action < ActionCount; ++action)
        std::printf(" %s %d%s", ActionName(action), actions[action], action + 1 < ActionCount ? "," : "\n");
    if (crashed) {
        std::printf("view ended before the soak did\n");
        return 1;
    }
    // After the first minute: the first three samples from 60 s on; at the
    // end: the last three.
    struct Mean {
        double residentMiB = 0.0, threads = 0.0, files = 0.0;
    };
    auto mean = [&](size_t from, size_t to) {
        Mean m;
        for (size_t i = from; i < to; ++i) {
            m.residentMiB += samples[i].residentMiB / static_cast<double>(to - from);
            m.threads += samples[i].threads / static_cast<double>(to - from);
            m.files += samples[i].files / static_cast<double>(to - from);
        }
        return m;
    };
    const size_t at = static_cast<size_t>(
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.seconds >= 60.0; }) -
        samples.begin());
    if (at + 3 > samples.size() || samples.size() < at + 6) {
        std::printf("too few samples\n");
        return 1;
    }
    const Mean first = mean(at, at + 3), last = mean(samples.size() - 3, samples.size());
    auto change = [](double a, double b) { return a > 0 ? (b - a) / a * 100.0 : 0.0; };
    std::printf("after the first minute (mean of 3 samples from %.0f s): resident %.1f MiB, threads %.1f, files "
                "%.1f\n",
                samples[at].seconds, first.residentMiB, first.threads, first.files);
    std::printf("at the end (mean of the last 3 samples): resident %.1f MiB (%+.1f %%), threads %.1f (%+.1f %%), "
                "files %.1f (%+.1f %%)\n",
                last.residentMiB, change(first.residentMiB, last.residentMiB), last.threads,
                change(first.threads, last.threads), last.files, change(first.files, last.files));
    const bool flat = std::fabs(change(first.residentMiB, last.residentMiB)) <= 5.0 &&
                      std::fabs(change(first.threads, last.threads)) <= 5.0 &&
                      (std::fabs(change(first.files, last.files)) <= 5.0 || std::fabs(last.files - first.files) <= 3.0);
    std::printf("%s\n", flat ? "flat" : "NOT flat");
    return flat ? 0 : 1;
}
