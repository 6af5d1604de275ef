// Shared helpers of the image-operation tests: render contexts with a given
// number of workers, float RGBA images with detail, pixel access.
#pragma once

#include "render/QemRenderContext.h"
#include "render/QemRenderWork.h"
#include "render/qemrender.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace rendertest {

// A render context with started workers (0: works render on the caller).
class Context {
public:
    explicit Context(int threads)
    {
        QemRenderConfig config{threads, 0.0f, 0, nullptr};
        mContext = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    }
    ~Context() { qemrender_close(mContext); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    operator QemRenderContext*() const { return mContext; }

private:
    QemRenderContext* mContext;
};

// A context with a thread count whose workers are never started: works
// built on it keep their jobs queued until the test takes them.
class ManualContext {
public:
    explicit ManualContext(int threads) : mContext(new QemRenderContext(threads)) {}
    ~ManualContext() { qemrender_close(mContext); }
    ManualContext(const ManualContext&) = delete;
    ManualContext& operator=(const ManualContext&) = delete;
    operator QemRenderContext*() const { return mContext; }

    // Runs every job of the active works on this thread, one after the
    // other, as a worker does; calls seen(job) before each runs.
    template <class Seen>
    void RunAll(Seen seen)
    {
        bool found = false;
        while (QemRenderJob* job = mContext->FindJob(found, 1)) {
            seen(job);
            auto* work = static_cast<QemRenderWorkCPU*>(job->Work());
            job->Run();
            bool signal = false;
            work->JobDone(job, &signal);
            if (signal)
                mContext->SignalFinished(work);
        }
    }

private:
    QemRenderContext* mContext;
};

using Image = std::vector<float>;

// Smooth gradients with fine detail and noise, values in [low, high].
inline Image Picture(int width, int height, unsigned seed, float low = 0.0f, float high = 1.0f)
{
    Image image(static_cast<std::size_t>(width) * height * 4);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = &image[(static_cast<std::size_t>(y) * width + x) * 4];
            const float base[4] = {
                static_cast<float>(x) / width, static_cast<float>(y) / height,
                0.5f + 0.5f * std::sin(0.37f * x + 0.11f * y), 1.0f - static_cast<float>(x + y) / (width + height)};
            for (int k = 0; k < 4; ++k) {
                const float v = 0.8f * base[k] + 0.2f * noise(random);
                p[k] = low + (high - low) * v;
            }
        }
    }
    return image;
}

inline const float* At(const Image& image, int width, int x, int y)
{
    return &image[(static_cast<std::size_t>(y) * width + x) * 4];
}

inline float* At(Image& image, int width, int x, int y)
{
    return &image[(static_cast<std::size_t>(y) * width + x) * 4];
}

inline bool SamePixel(const float* a, const float* b)
{
    return std::memcmp(a, b, 4 * sizeof(float)) == 0;
}

inline bool IsBlack(const float* p)
{
    return p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && p[3] == 0.0f;
}

inline bool SameBytes(const Image& a, const Image& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace rendertest
