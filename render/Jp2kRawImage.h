// The in-memory image of the raw code-block streams that the boards'
// hardware JPEG 2000 coders deliver: geometry of one field down to
// code-blocks, the code-blocks with their passes, data chunks and feasible
// truncation points, and the parsers of the two raw stream formats.
#pragma once

#include "render/qemrender_jpeg2000.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct QemRenderContext;

// A feasible truncation point.
struct Jp2kPassRecord {
    int pass;        // 1-based count of passes kept
    int cumulative;  // bytes through this pass
    int added;       // bytes since the previous point
    std::uint16_t slope;
};

struct Jp2kRawPass {
    std::uint16_t length;
    float distortion;
};

struct Jp2kRawChunk {
    const std::uint8_t* data;
    std::uint16_t length;
};

struct Jp2kRawCodeBlock {
    int component = 0;
    int resolution = 0;
    int subband = 0;  // 0 LL, 1 HL, 2 LH, 3 HH
    int level = 0;
    int column = 0;
    int row = 0;
    int x = 0, y = 0;  // canvas position
    int extent = 0;
    int missing_msbs = 0;
    int passes = 0;
    int total_length = 0;
    Jp2kRawPass* pass = nullptr;  // passes entries, pooled
    Jp2kRawChunk chunk[64];
    int chunk_count = 0;
    Jp2kPassRecord* records = nullptr;  // pooled
    int record_count = 0;
    int truncation = -1;  // index into records, -1 keeps nothing
};

// Pooled storage from the render context's allocation callbacks (the heap
// without a context): chunks of a fixed count of records.
template <typename T>
class Jp2kPool {
public:
    Jp2kPool(QemRenderContext* context, int chunk, const char* tag) : mContext(context), mChunk(chunk), mTag(tag) {}
    ~Jp2kPool();
    Jp2kPool(const Jp2kPool&) = delete;
    Jp2kPool& operator=(const Jp2kPool&) = delete;
    // count contiguous zeroed records; null when count exceeds a chunk or
    // memory runs out.
    T* Alloc(int count);
    void Clear();

private:
    struct Block {
        void* memory;
        void* handle;
    };
    QemRenderContext* mContext;
    int mChunk;
    const char* mTag;
    std::vector<Block> mBlocks;
    int mUsed = 0;
};

class Jp2kRawImage {
public:
    enum State { Empty = 0, Initialised = 1, Parsed = 2 };
    static const int kMaxBlocksPerComponent = 12416;

    struct Subband {
        int width = 0, height = 0;
        int across = 0, down = 0, count = 0;
        int per_precinct_across = 0, per_precinct_down = 0;
        int first = 0;  // index of its first block in the component's table
    };
    struct Resolution {
        int width = 0, height = 0;
        int precinct_width = 0, precinct_height = 0;
        int precincts_across = 0, precincts_down = 0;
        Subband band[4];  // band 0 only at resolution 0, bands 1-3 above
    };
    struct Component {
        int blocks = 0;
        int cblk_width = 0, cblk_height = 0;
        Resolution res[7];
        std::vector<Jp2kRawCodeBlock*> table;
        int low_slope = 65535, high_slope = 0;
        std::int64_t estimate = 0;
    };

    explicit Jp2kRawImage(QemRenderContext* context);

    bool Init(const qemrender_jpeg2000_codestream_param* param);

    // The block at (component, resolution, subband, row, column), created
    // when create is set; null when the position lies outside the band or
    // memory runs out.
    Jp2kRawCodeBlock* Block(int component, int resolution, int subband, int row, int column, bool create);
    Jp2kRawPass* AllocPasses(int count) { return mPasses.Alloc(count); }
    Jp2kPassRecord* AllocRecords(int count) { return mRecords.Alloc(count); }
    // Recomputes the slope range and the estimates of every component.
    void Summarise();

    State state = Empty;
    int width = 0, height = 0;  // of one field
    int components = 0;
    int levels = 0;
    bool subsampled = false;
    Component comp[3];
    std::int64_t estimate = 0;

private:
    Jp2kPool<Jp2kRawCodeBlock> mBlocks;
    Jp2kPool<Jp2kRawPass> mPasses;
    Jp2kPool<Jp2kPassRecord> mRecords;
};

// The parsers: Parse returns the estimated size in bytes, 0 on failure.
class Jp2kRawEncoder {
public:
    virtual ~Jp2kRawEncoder() = default;
    virtual std::int64_t Parse(Jp2kRawImage* image, int field, const void* const* streams, const int* sizes) = 0;
    bool Ready() const { return mReady; }
    // Why the last parse failed.
    const std::string& Reason() const { return mReason; }

protected:
    bool mReady = false;
    std::string mReason;
};

// The coder class of the modes "RAW2K" (1), "RAW4K" (2) and "RAW422" (4).
class Jp2kRawEncoderADV : public Jp2kRawEncoder {
public:
    explicit Jp2kRawEncoderADV(int mode);
    std::int64_t Parse(Jp2kRawImage* image, int field, const void* const* streams, const int* sizes) override;

private:
    bool ParseStreams(Jp2kRawImage* image, int component, int channel, const std::uint8_t* control, int controlSize,
                      const std::uint8_t* code, int codeSize, int share);
    int mMode;
};

// The coder class of the modes "INTOP" and "INTOP422": KLV packet streams.
class Jp2kRawEncoderIPX : public Jp2kRawEncoder {
public:
    Jp2kRawEncoderIPX() { mReady = true; }
    std::int64_t Parse(Jp2kRawImage* image, int field, const void* const* streams, const int* sizes) override;
};

// The 16-bit slope of a distortion reduction over a length.
std::uint16_t Jp2kSlopeOf(double distortion, double length);
// Feasible points of a block's passes on their convex hull.
void Jp2kConvexHull(Jp2kRawImage* image, Jp2kRawCodeBlock* block);
