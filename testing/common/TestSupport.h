// Shared helpers of the tests: temporary folders, waiting on a condition with
// a deadline (never a fixed sleep), environment overrides and small file
// utilities.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qemtest {

// Whether this program runs under ThreadSanitizer, which runs code five to
// fifteen times slower: tests that measure in real time (pictures shown a
// second, a stream seen within seconds) keep their checks of what happens
// and leave out or stretch their checks of how fast.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// How many times slower than a plain build this program runs its own code:
// four under ThreadSanitizer, two under AddressSanitizer, else one (the
// factors CTest's time-outs are stretched by).
#if defined(__SANITIZE_THREAD__)
constexpr double kSanitizerSlowdown = 4.0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerSlowdown = 2.0;
#else
constexpr double kSanitizerSlowdown = 1.0;
#endif

// How busy the processors this process may run on are: the one-minute load
// average over their count, between 1 (quiet) and 4; 1 when it cannot be
// read. Read anew at each call.
double MachineLoad();

// The factor a test's time bound is stretched by: kSanitizerSlowdown times
// MachineLoad(). For a deadline that bounds a wait for something to happen,
// and for a check of how soon it happens that a quiet machine meets with
// room; what the test checks of the outcome stays as it is.
double TimeStretch();
template <class Rep, class Period>
std::chrono::milliseconds Stretched(std::chrono::duration<Rep, Period> bound)
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(
        std::chrono::duration<double, std::milli>(bound).count() * TimeStretch()));
}

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return mPath; }
    // Path() + "/" + name
    std::string File(const std::string& name) const;

private:
    std::string mPath;
};

// Polls pred until it is true or the timeout passes; returns its last value.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds poll = std::chrono::milliseconds(2));

// The ids of this process's threads (/proc/self/task): a test compares them
// before and after to see that code started or ended none.
std::set<int> ThreadIds();

// Threads that keep processors busy while the object lives, so that what a
// test runs beside them runs on a loaded machine.
class SpinningThreads {
public:
    explicit SpinningThreads(int count = 3)
    {
        for (int i = 0; i < count; ++i)
            mThreads.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!mStop.load())
                    spin = spin + 1;
            });
    }
    ~SpinningThreads()
    {
        mStop = true;
        for (std::thread& thread : mThreads)
            thread.join();
    }
    SpinningThreads(const SpinningThreads&) = delete;
    SpinningThreads& operator=(const SpinningThreads&) = delete;

private:
    std::atomic<bool> mStop{false};
    std::vector<std::thread> mThreads;
};

// Sets (or with nullopt, unsets) an environment variable for the object's
// lifetime and restores the previous value afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

// A local pipe server (Unix-domain seqpacket socket at path) that listens
// with the given backlog and never accepts; -1 on failure. The caller closes
// the descriptor.
int ListenLocalPipe(const std::string& path, int backlog);

// Points QEM_USER_APPDATA at a fresh private folder, once per process, and
// removes the folder with everything in it at exit; returns the folder.
// Programs that run without a test fixture (fuzz targets) keep their files
// out of the user's own settings so. Aborts when no folder can be made.
const std::string& UsePrivateUserAppData();

// Threads of this process that are running, as /proc/self/task lists them.
// Threads already on their way out are not counted: a joined thread may
// still be listed for a moment, since the kernel wakes the joiner before the
// thread's task is gone.
int LiveThreadCount();

std::string ReadFile(const std::string& path);
// Runs a command line through the shell (the tests' outside tools: ffprobe,
// mediainfo, ...) and returns what it wrote to standard output; empty when
// the command could not be started.
std::string CommandOutput(const std::string& command);
// Writes the whole file; a rewrite of an existing file gets a later time stamp.
bool WriteFile(const std::string& path, const std::string& content);

// The PSNR (10-bit scale, R, G and B) of pixels of 16-bit little-endian
// A R G B words (the DNx444 layout, the sample in the top ten bits) against
// ffmpeg's planar "gbrp10le" picture of the same size; 99 when equal, 0
// when a size is short or a pixel is not opaque.
double Argb16PsnrAgainstGbrp10(const std::string& ours, const std::string& gbrp, std::size_t pixels);

}  // namespace qemtest
