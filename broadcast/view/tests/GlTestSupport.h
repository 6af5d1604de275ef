// Shared helpers of the viewer's OpenGL tests: the root of a GL sharing group
// (a hidden GL widget, as the stream manager makes it), video pools with a
// producer that publishes test frames, and reading a texture back.
#pragma once

#include "broadcast/lib/preview/RawBufferPool.h"

#include <QGLWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace viewgltest {

using VideoPool = QemCore::VideoBufferPool;
using VideoProducer = QemCore::DataPoolProducer<VideoPool>;
using VideoConsumer = QemCore::DataPoolConsumer<VideoPool>;

// The BGRA byte of a test frame at (x, y), channel c (0 blue .. 3 alpha),
// different for every frame number n.
inline std::uint8_t FrameByte(int n, int x, int y, int c)
{
    switch (c) {
    case 0:
        return static_cast<std::uint8_t>(x * 7 + n);
    case 1:
        return static_cast<std::uint8_t>(y * 3 + n * 5);
    case 2:
        return static_cast<std::uint8_t>((x ^ y) + n * 11);
    default:
        return 255;
    }
}

inline std::vector<std::uint8_t> MakeFrame(int n, int width, int height)
{
    std::vector<std::uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                frame[(static_cast<size_t>(y) * width + x) * 4 + c] = FrameByte(n, x, y, c);
    return frame;
}

// A channel's video pool as the decoder allocates it, with its producer.
struct VideoSource {
    VideoSource() : pool(std::make_shared<VideoPool>()), producer(pool)
    {
        EXPECT_EQ(pool->Allocate(3, 640 * 480 * 4), 3);
    }
    // A registered consumer sharing the pool, as a channel hands it out.
    VideoConsumer Consumer() const { return VideoConsumer(pool.get(), pool, true); }
    // Publishes frame n of width x height (the pool grows for a larger one);
    // false when no entry is free.
    bool Publish(int n, int width, int height)
    {
        const std::int64_t bytes = static_cast<std::int64_t>(width) * height * 4;
        if (bytes > pool->EntrySize())
            pool->Allocate(3, static_cast<std::uint32_t>(bytes));
        QemCore::RawBuffer* buffer = nullptr;
        QemCore::DataPoolVideoProperties* properties = nullptr;
        if (!producer.SelectNext(&buffer, &properties))
            return false;
        const std::vector<std::uint8_t> frame = MakeFrame(n, width, height);
        std::memcpy(buffer->data, frame.data(), frame.size());
        *properties = QemCore::DataPoolVideoProperties{width, height, 6};
        return producer.Commit(3);
    }

    std::shared_ptr<VideoPool> pool;
    VideoProducer producer;
};

// The whole level 0 of a texture as BGRA, read in the context current on
// the calling thread.
inline std::vector<std::uint8_t> ReadTexture(std::uint32_t name, int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Counts the pixels of the frame's rectangle in a texture read back that
// differ from frame n.
inline int FrameMismatches(const std::vector<std::uint8_t>& texture, int textureWidth, int n, int width, int height)
{
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                if (texture[(static_cast<size_t>(y) * textureWidth + x) * 4 + c] != FrameByte(n, x, y, c)) {
                    ++mismatches;
                    break;
                }
    return mismatches;
}

}  // namespace viewgltest
