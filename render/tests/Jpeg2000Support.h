// Helpers of the JPEG 2000 tests: moving pictures with detail, a render
// context that records its messages, the outside OpenJPEG tools, and the
// PSNR of two sample planes.
#pragma once

#include "render/qemrender.h"
#include "render/qemrender_jpeg2000.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace j2ktest {

// Interleaved 16-bit samples (spp per pixel) holding 12-bit content
// shifted left by 4: gradients, a checker edge pattern and noise.
std::vector<std::uint16_t> Picture(int width, int height, int spp, unsigned seed = 1);

// A context with the given workers whose "error" callback records texts.
class Context {
public:
    explicit Context(int threads = 0);
    ~Context();
    QemRenderContext* Get() const { return mContext; }
    std::vector<std::string> Messages() const;
    bool Logged(const std::string& text) const;

private:
    static int OnError(void* user, const char* text);
    QemRenderContext* mContext;
    mutable std::mutex mLock;
    std::vector<std::string> mMessages;
};

// Runs a program with arguments (no shell); returns its exit status and
// puts its standard output and error into *output.
int RunTool(const std::vector<std::string>& args, std::string* output);

// PSNR of two planes of values up to peak.
double Psnr(const std::vector<double>& a, const std::vector<double>& b, double peak);

// A validated parameter block of the plain kind the tests start from.
qemrender_jpeg2000_codestream_param Param(int width, int height, int interlaced = 0, int subsampling = 0,
                                          int profile = -1);

// Encodes through the entry points on the context; the codestream bytes
// (both fields with the gap) and the four outputs.
struct Encoded {
    int status = 0;
    int out[4] = {};
    std::vector<std::uint8_t> bytes;
};
Encoded Encode(QemRenderContext* context, const std::vector<std::uint16_t>& picture, int width, int height,
               const qemrender_jpeg2000_codestream_param& param, int gap = 0);

// Decodes a codestream file with opj_decompress into planes of samples.
bool OpjDecode(const std::string& folder, const std::vector<std::uint8_t>& codestream,
               std::vector<std::vector<int>>* planes, int* width, int* height);

}  // namespace j2ktest
