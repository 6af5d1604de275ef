// OmekPvfs: a store of the partitioned video store (a store file, or a
// partition of a raw disk set named ":RAW:...", omek/image/qemfile.h) as a
// read-only video clip (type "pvfs", type key "PVFS"). The clip has no file
// of its own in the base class's sense: the store is opened by the header
// analysis and every frame's video is read from it.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

struct QemFileStore;

class OmekPvfs : public OmekIo {
public:
    OmekPvfs();
    ~OmekPvfs() override;

    const char* GetTypeKey() override { return "PVFS"; }
    // Opens the store named by the clip's name and takes over its header.
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    // The video of the current frame (mOpenFrameId + mClipStart).
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    // Stores are read only.
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // The pixel type of a store's bits and colour mode; OmekTypeUnknown when
    // the pair has none (unknown reports why: 1 bits, 2 colour mode).
    static int PixelTypeOf(std::uint32_t bits, std::uint32_t colourMode, std::uint32_t packing, int* unknown);

    QemFileStore* mRaw = nullptr;  // the open store
    bool mAnalyzed = false;
    std::int64_t mFrameCount = 0;

private:
    // Records bits as the clip's first error (later errors leave it).
    void Fail(std::uint32_t bits);
};

// The module's descriptor (row "pvfs").
const OmekFormatModule& OmekPvfsFormat();
