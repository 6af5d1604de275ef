// Pieces that every JPEG 2000 work of the library shares: the kit's message
// handlers, the in-memory compressed-data target and source, the creation
// of a codestream from a parameter block, and the base of the works.
#pragma once

#include "platform/sdk/kakadu/kdu_codestream.h"
#include "platform/sdk/kakadu/kdu_messages.h"
#include "render/QemRenderWork.h"
#include "render/qemrender_jpeg2000.h"

#include <cstdint>

// Both drop the text. The error handler ends a message by releasing its
// lock and throwing kdu_error_exception; the warning handler only releases.
class KakaduErrorMessage : public kdu_thread_safe_message {
public:
    void put_text(const char*) override {}
    void flush(bool end_of_message = false) override;
};

class KakaduWarningMessage : public kdu_thread_safe_message {
public:
    void put_text(const char*) override {}
    void flush(bool end_of_message = false) override;
};

// Installs the two handlers, each behind a formatter of line length 79, as
// the kit's error and warning outputs.
void QemRenderJpegInstallKakaduHandlers();

// Writes into a caller's buffer of fixed capacity.
class kdu_memory_target : public kdu_compressed_target {
public:
    kdu_memory_target(std::uint8_t* start, std::int64_t capacity) : mStart(start), mCapacity(capacity) {}
    bool close() override { return mStart != nullptr; }
    bool write(const kdu_byte* buffer, int num_bytes) override;
    bool start_rewrite(kdu_long backtrack) override;
    bool end_rewrite() override;
    std::int64_t Position() const { return mPosition; }
    std::uint8_t* Start() const { return mStart; }

private:
    std::uint8_t* mStart;
    std::int64_t mCapacity;
    std::int64_t mPosition = 0;
    std::int64_t mRewriteEnd = -1;
};

// Reads from a caller's buffer.
class kdu_memory_source : public kdu_compressed_source {
public:
    kdu_memory_source(const std::uint8_t* start, std::int64_t size) : mStart(start), mSize(size) {}
    bool close() override { return true; }
    int get_capabilities() override { return KDU_SOURCE_CAP_SEQUENTIAL | KDU_SOURCE_CAP_SEEKABLE; }
    int read(kdu_byte* buffer, int num_bytes) override;
    bool seek(kdu_long offset) override;
    kdu_long get_pos() override { return mStart ? mPosition : -1; }

private:
    const std::uint8_t* mStart;
    std::int64_t mSize;
    std::int64_t mPosition = 0;
};

// Creates a kit codestream for output from a parameter block and sets its
// coding attributes; owns the per-layer byte and slope arrays.
class KakaduCodestreamParamSetter {
public:
    KakaduCodestreamParamSetter(kdu_codestream* codestream, kdu_compressed_target* target,
                                const qemrender_jpeg2000_codestream_param* param);
    ~KakaduCodestreamParamSetter();
    KakaduCodestreamParamSetter(const KakaduCodestreamParamSetter&) = delete;
    KakaduCodestreamParamSetter& operator=(const KakaduCodestreamParamSetter&) = delete;

    // COD, QCD, POC and ORG attributes.
    bool SetCodestreamParam(const qemrender_jpeg2000_codestream_param* param);
    // Band weights and resolution length limits.
    bool SetCodestreamRateControl(const qemrender_jpeg2000_codestream_param* param);
    // Per-layer byte targets and slope thresholds.
    bool SetCodestreamRateLayers(const qemrender_jpeg2000_codestream_param* param);

    bool Ready() const { return mReady; }
    int Layers() const { return mLayers; }
    const kdu_long* LayerBytes() const { return mLayerBytes; }
    const kdu_uint16* LayerSlopes() const { return mLayerSlopes; }
    kdu_uint16 Slope() const { return mSlope; }
    kdu_long TargetBytes() const { return mTargetBytes; }
    const char* Comment() const { return mComment; }

private:
    kdu_codestream* mCodestream;
    bool mReady = false;
    kdu_long mTargetBytes = 0;
    kdu_uint16 mSlope = 0;
    int mLayers = 0;
    kdu_long* mLayerBytes = nullptr;
    kdu_uint16* mLayerSlopes = nullptr;
    const char* mComment = nullptr;
};

// The base of the JPEG 2000 works: one slice, a result of 1 (success) or 0
// and four size outputs that the ready functions hand back.
class QemRenderJpegWork : public QemRenderWorkSlice {
public:
    explicit QemRenderJpegWork(QemRenderContext* context) : QemRenderWorkSlice(context, 1) {}
    int JpegResult() const { return mJpegResult; }
    // total, first, second, gap; or the decoded size in out[0].
    virtual void Outputs(int out[4]) const = 0;

protected:
    // Cuts the work into its job; call at the end of each constructor.
    void Start() { Split(); }
    int mJpegResult = 0;
};
