/*
 * Makes synthetic pictures, runs them through the encoder's entry points and lets an outside
 * decoder read the result, so that a test can measure the loss. A parameter block goes by value
 * into Encode, whose bytes OpjDecode writes to the caller's folder before it starts opj_decompress
 * through RunTool and parses the planes left there. Context owns the render context the encoder
 * works on and gathers its error texts under a mutex, so they can be read while another thread
 * reports.
 */
#include "render/tests/Jpeg2000Support.h"

#include "testing/common/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace j2ktest {

std::vector<std::uint16_t> Picture(int width, int height, int spp, unsigned seed)
{
    std::vector<std::uint16_t> p(static_cast<std::size_t>(width) * height * spp);
    // The generator is seeded per call, so equal arguments give an equal picture.
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < spp; ++c) {
                // The seed shifts the sine's phase, so successive seeds look like motion, and c +
                // 1 gives each component its own frequency.
                double v = 2048 + 1400 * std::sin(x * 0.013 * (c + 1) + seed) * std::cos(y * 0.021 + c);
                v += (((x + seed) / 24 + y / 24) % 2) * 350.0;
                v += static_cast<double>(rng() % 48);
                // The sum lies between 648 and 3448 + 350 + 47 = 3845, so these limits act only if
                // the amplitudes are raised.
                v = std::max(0.0, std::min(4095.0, v));
                p[(static_cast<std::size_t>(y) * width + x) * spp + c] = static_cast<std::uint16_t>(static_cast<int>(v) << 4);
            }
    return p;
}

// The callback keeps a pointer to this object, so the object must stay where it was built; the
// mutex member already rules out copying. Errors raised inside qemrender_init come too early to be
// recorded.
Context::Context(int threads)
{
    QemRenderConfig config{threads, 0.0f, 0, nullptr};
    mContext = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    qemrender_set_callback(mContext, "error", reinterpret_cast<qemrender_function>(&Context::OnError), this);
}

Context::~Context()
{
    // Runs before the members are destroyed, so a message sent while closing still finds the lock
    // and the vector.
    qemrender_close(mContext);
}

int Context::OnError(void* user, const char* text)
{
    auto* self = static_cast<Context*>(user);
    std::lock_guard<std::mutex> lock(self->mLock);
    self->mMessages.emplace_back(text);
    return 0;
}

std::vector<std::string> Context::Messages() const
{
    std::lock_guard<std::mutex> lock(mLock);
    // Returns a copy made under the lock, which lets Logged search it without holding the mutex.
    return mMessages;
}

bool Context::Logged(const std::string& text) const
{
    for (const std::string& m : Messages())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

// Returns -1 if the temporary file cannot be made, the program does not start or a signal ends it.
// The args must hold at least the program's name.
int RunTool(const std::vector<std::string>& args, std::string* output)
{
    char path[] = "/tmp/qem-j2k-tool-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one descriptor and so one file offset; their texts follow each other
    // instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    // Reading by name starts at the file's beginning, and has to come before the unlink.
    if (output)
        *output = qemtest::ReadFile(path);
    unlink(path);
    return status;
}

// Compares the common length only. No samples give 0 and equal planes give 200, which avoids a
// division by zero; a mean square error of 1 at peak 4095 gives about 72.2 dB.
double Psnr(const std::vector<double>& a, const std::vector<double>& b, double peak)
{
    double sum = 0.0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    if (n == 0)
        return 0.0;
    if (sum == 0.0)
        return 200.0;
    return 10.0 * std::log10(peak * peak / (sum / static_cast<double>(n)));
}

qemrender_jpeg2000_codestream_param Param(int width, int height, int interlaced, int subsampling, int profile)
{
    qemrender_jpeg2000_codestream_param p;
    qemrender_jpeg2000_codestream_param_init(&p, profile);
    qemrender_jpeg2000_codestream_param_set_xsize(&p, width);
    qemrender_jpeg2000_codestream_param_set_ysize(&p, height);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&p, 12);
    qemrender_jpeg2000_codestream_param_set_interlaced(&p, interlaced);
    qemrender_jpeg2000_codestream_param_set_subsampling(&p, subsampling);
    qemrender_jpeg2000_codestream_param_set_framerate(&p, 24000);
    return p;
}

Encoded Encode(QemRenderContext* context, const std::vector<std::uint16_t>& picture, int width, int height,
               const qemrender_jpeg2000_codestream_param& param, int gap)
{
    Encoded e;
    qemrender_jpeg2000_encode_record record;
    // Clears the record's fields that are not set below.
    std::memset(&record, 0, sizeof record);
    record.param = param;
    record.field_gap = gap;
    std::vector<std::uint8_t> destination(static_cast<std::size_t>(width) * height * 8 + 65536);
    qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_encode(
        context, destination.data(), static_cast<int>(destination.size()), picture.data(),
        static_cast<int>(picture.size() * 2), width, height, &record, nullptr);
    if (!work)
        return e;
    qemrender_jpeg2000_kakadu_encode_ready(context, work, e.out, &e.status);
    // Only status 1 trims the buffer to the length in out[0]; with another status the bytes keep
    // the full buffer size.
    if (e.status == 1)
        destination.resize(static_cast<std::size_t>(e.out[0]));
    e.bytes = destination;
    return e;
}

bool OpjDecode(const std::string& folder, const std::vector<std::uint8_t>& codestream,
               std::vector<std::vector<int>>* planes, int* width, int* height)
{
    const std::string in = folder + "/in.j2k";
    const std::string out = folder + "/out.pgx";
    qemtest::WriteFile(in, std::string(codestream.begin(), codestream.end()));
    std::string text;
    if (RunTool({"opj_decompress", "-i", in, "-o", out}, &text) != 0)
        return false;
    planes->clear();
    for (int c = 0;; ++c) {
        const std::string name = folder + "/out_" + std::to_string(c) + ".pgx";
        const std::string data = qemtest::ReadFile(name);
        if (data.empty())
            break;
        // "PG ML + 12 W H\n" then big-endian 16-bit samples (ML) or LM.
        char endian[3] = {}, sign = '+';
        int depth = 0, w = 0, h = 0, consumed = 0;
        // The %n is not counted in sscanf's result, so five conversions mean a complete header.
        // One newline follows it, hence the + 1 below.
        if (std::sscanf(data.c_str(), "PG %2s %c%d %d %d%n", endian, &sign, &depth, &w, &h, &consumed) != 5)
            return false;
        const std::size_t start = static_cast<std::size_t>(consumed) + 1;
        const int bytes = depth > 8 ? 2 : 1;
        if (data.size() < start + static_cast<std::size_t>(w) * h * bytes)
            return false;
        std::vector<int> plane(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start + i * bytes);
            plane[i] = bytes == 1 ? p[0] : (std::strcmp(endian, "ML") == 0 ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
        }
        // The caller gets the first component's size; the other planes may be smaller with
        // subsampling.
        if (c == 0) {
            *width = w;
            *height = h;
        }
        planes->push_back(plane);
        // A later decode in the same folder would otherwise take this plane for its own if it had
        // fewer components.
        std::remove(name.c_str());
    }
    return !planes->empty();
}

}  // namespace j2ktest
