// The physical limit of a render import or export, cut into bands on a
// render context as the work itself is: every row reads the input row's
// bytes and writes the output row's bytes with nothing computed
// (CopyLimit), so a stored frame's row and a float RGBA row each cost what
// they weigh.
#pragma once

#include "bench/common/CopyLimit.h"
#include "render/QemRenderWork.h"

#include <cstddef>

namespace qembench {

class RenderLimitWork : public QemRenderWorkByLines {
public:
    RenderLimitWork(QemRenderContext* context, void* dst, std::size_t dstRowBytes, const void* src,
                    std::size_t srcRowBytes, int height)
        : QemRenderWorkByLines(context), mDst(static_cast<char*>(dst)), mSrc(static_cast<const char*>(src)),
          mDstRowBytes(dstRowBytes), mSrcRowBytes(srcRowBytes)
    {
        Split(height);
    }

    void RenderLines(int first, int end) override
    {
        // One limit per band: its scratch row is the band's own.
        CopyLimit limit(mSrcRowBytes, mDstRowBytes);
        limit.Run(mDst + std::size_t(first) * mDstRowBytes, mDstRowBytes, mSrc + std::size_t(first) * mSrcRowBytes,
                  mSrcRowBytes, end - first);
    }

private:
    char* mDst;
    const char* mSrc;
    std::size_t mDstRowBytes, mSrcRowBytes;
};

}  // namespace qembench
