/*
 * Decodes and encodes JPEG 2000 frames in memory with the Kakadu library and plugs both directions
 * into the still codecs. Decoding unwraps an optional JP2 file, then expands the planes to 16-bit
 * four-channel pixels, going through a packed YUV buffer when the chroma planes are half as wide.
 * Encoding converts colours where source and target differ, optionally packs to YUV, and pushes
 * the rows stripe by stripe into a codestream written straight to the caller's buffer. Encodings
 * run one at a time, since they share a thread environment behind a mutex; decodings take no lock.
 * Library errors arrive as exceptions from the message sinks, which must be installed before a
 * codestream is created.
 */
#include "omek/image/OmekJp2k.h"

#include "omek/image/OmekImageLog.h"
#include "omek/image/OmekRedcode.h"
#include "omek/io/OmekStillCodecs.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/ConvertPrimaries.h"
#include "omek/pixel/Csc.h"
#include "platform/sdk/kakadu/kdu_coding.h"
#include "platform/sdk/kakadu/kdu_messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#define OMEK_JP2_SOURCE "vrel/omek/omek_jp2_Kakadu: "
#define JP2_ERROR(text) OMEK_IMAGE_ERROR(OMEK_JP2_SOURCE, text)

namespace {

// --- compressed data over memory

class kdu_memory_source : public kdu_compressed_source {
public:
    // The bytes are borrowed, not copied, so they must outlive the codestream that reads from this
    // source.
    kdu_memory_source(const unsigned char* start, long long length) : mStart(start), mLength(length) {}
    int get_capabilities() override { return KDU_SOURCE_CAP_SEQUENTIAL | KDU_SOURCE_CAP_SEEKABLE; }
    int read(kdu_byte* buffer, int num_bytes) override
    {
        if (!mStart || num_bytes <= 0)
            return 0;
        // A request past the end is shortened: with 100 bytes and the position at 90, asking for
        // 64 returns 10, and the next read returns 0.
        const long long n = std::min<long long>(num_bytes, mLength - mPosition);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, mStart + mPosition, static_cast<std::size_t>(n));
        mPosition += n;
        return static_cast<int>(n);
    }
    bool seek(kdu_long offset) override
    {
        // An offset equal to the length is accepted; the following read then returns 0.
        if (!mStart || offset < 0 || offset > mLength)
            return false;
        mPosition = offset;
        return true;
    }
    kdu_long get_pos() override { return mStart ? mPosition : -1; }

private:
    const unsigned char* mStart;
    long long mLength;
    long long mPosition = 0;
};

// Writes into a fixed buffer owned by the caller and never grows it. A rewrite steps back over
// bytes already written, overwrites some of them and then returns to the old end.
class kdu_memory_target : public kdu_compressed_target {
public:
    kdu_memory_target(unsigned char* start, long long capacity) : mStart(start), mCapacity(capacity) {}
    bool write(const kdu_byte* buffer, int num_bytes) override
    {
        if (!mStart || num_bytes < 0)
            return false;
        const long long end = mPosition + num_bytes;
        // A write that does not fit is refused whole, with nothing copied. While a rewrite is open
        // it also may not run past the old end, because that would shift the data that follows.
        if (end > mCapacity || (mRewriteEnd >= 0 && end > mRewriteEnd))
            return false;
        if (num_bytes > 0)
            std::memcpy(mStart + mPosition, buffer, static_cast<std::size_t>(num_bytes));
        mPosition = end;
        return true;
    }
    bool start_rewrite(kdu_long backtrack) override
    {
        if (!mStart || mRewriteEnd >= 0 || backtrack < 0 || backtrack > mPosition)
            return false;
        // The old end is kept both as the return point and as the sign that a rewrite is open, so
        // rewrites cannot nest. At position 500 a backtrack of 100 continues at 400 and allows
        // writes up to 500.
        mRewriteEnd = mPosition;
        mPosition -= backtrack;
        return true;
    }
    bool end_rewrite() override
    {
        if (mRewriteEnd < 0)
            return false;
        // Output resumes at the old end even if the rewrite covered only part of the stepped-back
        // bytes.
        mPosition = mRewriteEnd;
        mRewriteEnd = -1;
        return true;
    }
    int get_capabilities() { return 256; }

private:
    unsigned char* mStart;
    long long mCapacity;
    long long mPosition = 0;
    // -1 while no rewrite is open.
    long long mRewriteEnd = -1;
};

// --- the kit's message sinks

class OmekErrorMessage : public kdu_thread_safe_message {
public:
    explicit OmekErrorMessage(bool throwing) : mThrowing(throwing) {}
    void put_text(const char* text) override
    {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_JP2_SOURCE "A Fatal Error occured in Kakadu: %s",
                           text ? text : "");
    }
    void flush(bool end_of_message) override
    {
        if (!end_of_message)
            return;
        // The release has to come before the throw, since nothing after the throw would run.
        release();
        // Unwinds out of the library into the handlers at the end of OmekJp2kImport and
        // OmekJp2kExport, which turn it into a false result. The warning sink is built without
        // throwing, so a warning is logged and work goes on.
        if (mThrowing)
            throw kdu_error_exception;
    }

private:
    bool mThrowing;
};

// The sinks and formatters are static because the library keeps pointers to them after this call.
// Repeated calls register the same objects again.
void InstallMessageSinks()
{
    static OmekErrorMessage errorSink(true);
    static OmekErrorMessage warningSink(false);
    static kdu_message_formatter errorFormatter(&errorSink, 79);
    static kdu_message_formatter warningFormatter(&warningSink, 79);
    kdu_customize_errors(&errorFormatter);
    kdu_customize_warnings(&warningFormatter);
}

// --- the shared worker pool of encodings

class OmekKakaduThreadEnv {
public:
    static OmekKakaduThreadEnv& Instance()
    {
        static OmekKakaduThreadEnv env;
        return env;
    }
    // An encoding holds this lock for as long as it uses the environment, not just while fetching
    // it.
    std::mutex& Lock() { return mLock; }
    // Under Lock().
    kdu_thread_env* setup_thread_env()
    {
        // The flag is set before the attempt, so a failed allocation is logged once and not
        // retried; later calls return null. The environment is created on the first encoding, so a
        // process that only decodes never pays for it.
        if (!mSetUp) {
            mSetUp = true;
            mEnv.reset(new (std::nothrow) kdu_thread_env(mWorkers + 1));
            if (!mEnv)
                JP2_ERROR("OmekKakaduThreadEnv::setup_thread_env - unable to create a new worker thread");
        }
        return mEnv.get();
    }

private:
    OmekKakaduThreadEnv()
    {
        const unsigned processors = std::thread::hardware_concurrency();
        // One processor is left out of the count: 8 processors give 7 workers, and the environment
        // is built with 8. hardware_concurrency may return 0 when the number is unknown, which
        // gives 0 workers instead of wrapping below zero.
        mWorkers = processors > 1 ? static_cast<int>(processors) - 1 : 0;
    }
    std::mutex mLock;
    std::unique_ptr<kdu_thread_env> mEnv;
    int mWorkers = 0;
    bool mSetUp = false;
};

unsigned Be16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
unsigned long long Be32(const unsigned char* p)
{
    // Each byte is widened before the shift, so a top byte of 0x80 or more cannot reach a sign
    // bit.
    return static_cast<unsigned long long>(p[0]) << 24 | static_cast<unsigned long long>(p[1]) << 16 |
           static_cast<unsigned long long>(p[2]) << 8 | p[3];
}

long long CeilDiv(long long a, long long b) { return (a + b - 1) / b; }

// The DCI size checks of a digital cinema codestream: they only log.
void CheckDciSizes(const unsigned char* cs, long long size)
{
    if (size > 1302083)
        JP2_ERROR("OmekIo::ExportJp2k - filesize is too big - DCI specifikation not met");
    long long components[3] = {0, 0, 0};
    bool tlm = false;
    long long entry = 0;
    // Skips the two-byte start marker. After it the main header is a chain of segments, each a
    // two-byte marker followed by a length that counts its own two bytes but not the marker.
    long long pos = 2;
    while (pos + 4 <= size) {
        if (cs[pos] != 0xFF)
            break;
        const unsigned marker = cs[pos + 1];
        // Start of tile-part, start of data or end of codestream: the main header is over, and
        // tile-part lengths (TLM segments) can no longer follow.
        if (marker == 0x90 || marker == 0x93 || marker == 0xD9)
            break;
        const long long length = Be16(cs + pos + 2);
        if (length < 2 || pos + 2 + length > size)
            break;
        if (marker == 0x55 && length >= 4) {
            tlm = true;
            // After the marker and length come one index byte and this size byte. For 0x50 an
            // entry has 1 byte of tile index and 4 bytes of length, so the step is 5.
            const unsigned stlm = cs[pos + 5];
            const int indexBytes = (stlm >> 4) & 3;
            const int lengthBytes = (stlm & 0x40) ? 4 : 2;
            const int step = indexBytes + lengthBytes;
            // Only entries lying wholly inside the segment are read.
            for (long long at = pos + 6; at + step <= pos + 2 + length; at += step) {
                const unsigned char* p = cs + at + indexBytes;
                const long long value = lengthBytes == 4 ? static_cast<long long>(Be32(p)) : Be16(p);
                // Tile-parts are dealt to the components in turn: of six, entries 0 and 3 count
                // for the first component, 1 and 4 for the second, 2 and 5 for the third. The
                // counter runs on across several TLM segments.
                components[entry % 3] += value;
                ++entry;
            }
        }
        pos += 2 + length;
    }
    if (!tlm) {
        JP2_ERROR("OmekIo::ExportJp2k - no TLM marker generated - cant check the component size");
        return;
    }
    for (long long c : components)
        if (c > 1041666) {
            JP2_ERROR("OmekIo::ExportJp2k - componentsize is too big - DCI specifikation not met");
            break;
        }
}

// A frame handed out as a whole JP2 file (signature box, file type and
// header boxes, the code stream in its contiguous code-stream box), as
// ffmpeg's JPEG 2000 encoders put frames into MXF unless told to write bare
// code streams: the code stream inside it. False when data is no JP2 file;
// a JP2 file without a whole code-stream box gives an empty code stream.
bool Jp2Codestream(const unsigned char* data, long long size, const unsigned char** codestream, long long* length)
{
    static const unsigned char kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // On this path the output pointers stay untouched; past it they are set to an empty stream
    // before the search starts.
    if (size < 12 || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    *codestream = nullptr;
    *length = 0;
    const auto be32 = [data](long long at) {
        return (std::uint64_t(data[at]) << 24) | (std::uint64_t(data[at + 1]) << 16) |
               (std::uint64_t(data[at + 2]) << 8) | std::uint64_t(data[at + 3]);
    };
    for (long long at = 0; at + 8 <= size;) {
        std::uint64_t box = be32(at);
        const std::uint64_t type = be32(at + 4);
        long long header = 8;
        // A 32-bit length of 1 means the real length is a 64-bit value after the type, which makes
        // the header 16 bytes long.
        if (box == 1) {
            if (at + 16 > size)
                break;
            box = (be32(at + 8) << 32) | be32(at + 12);
            header = 16;
        } else if (box == 0) {
            box = static_cast<std::uint64_t>(size - at);  // runs to the end
        }
        // This check also guarantees progress: an accepted box is at least 8 bytes long, so the
        // walk moves forward and cannot loop on the same box or step beyond the data.
        if (box < static_cast<std::uint64_t>(header) || box > static_cast<std::uint64_t>(size - at))
            break;  // shorter than its header, or beyond the bytes given
        if (type == 0x6A703263) {  // 'jp2c'
            *codestream = data + at + header;
            *length = static_cast<long long>(box) - header;
            break;
        }
        at += static_cast<long long>(box);
    }
    return true;
}

}  // namespace


// --- encoding set-up

int OmekJp2kSlopeThreshold(double quality)
{
    if (quality < 0)
        return 0;
    if (quality >= 1)
        return 65535;
    // Falls in a straight line as quality rises: 0 gives 65535, 0.5 gives 56360, and just under 1
    // gives 47185. OmekJp2kPlanFor calls this only for qualities from 0 to below 1.
    return static_cast<int>((1.0 - 0.28 * quality) * 65535.0);
}

OmekJp2kPlan OmekJp2kPlanFor(int width, int height, int bitDepth, bool xyz, bool yuv, const OmekJp2kSettings& settings)
{
    OmekJp2kPlan plan;
    const int levels = settings.waveletLevels;
    // The two cinema profiles need lossy 12-bit XYZ and a picture that fills the width or the
    // height of its container. 2048x858 and 1998x1080 with 5 levels get profile 4 and 3996x2160
    // with 6 gets 5, while 1998x800 fills neither side and keeps the plan's default.
    if (!yuv && !settings.lossless && bitDepth == 12 && xyz) {
        if (((width == 2048 && height <= 1080) || (width < 2048 && height == 1080)) && levels <= 5)
            plan.profile = 4;
        else if (((width == 4096 && height <= 2160) || (width < 4096 && height == 2160)) && levels >= 1 &&
                 levels <= 6)
            plan.profile = 5;
    }
    // Depends on the picture size alone, not on the profile: 2048x1080 gives 3 and 2048x1556 gives
    // 6. OmekJp2kSetCoding derives its guard bits and progression order from this number.
    plan.tileParts = (width > 2048 || height > 1080) ? 6 : 3;
    if (!settings.lossless && settings.codestreamQuality >= 0 && settings.codestreamQuality < 1)
        plan.slopeThreshold = OmekJp2kSlopeThreshold(settings.codestreamQuality);
    return plan;
}

// Must run after the codestream has been created and before the compressor starts, because the
// compressor works from these parameters.
void OmekJp2kSetCoding(kdu_params& p, const OmekJp2kPlan& plan, const OmekJp2kSettings& settings, bool yuv)
{
    const int levels = settings.waveletLevels;
    // The component transform expects RGB-like planes of equal size. YUV input is already
    // separated and its chroma planes are half as wide, so it is forced off there.
    p.set("Cycc", 0, 0, yuv ? false : settings.mcTransform);
    p.set("Clayers", 0, 0, 1);
    p.set("Clevels", 0, 0, levels);
    p.set("Corder", 0, 0, 4);
    // Lossless coding needs the reversible wavelet kernel; 0 selects the irreversible one.
    p.set("Ckernels", 0, 0, settings.lossless ? 1 : 0);
    p.set("Cblk", 0, 0, 32);
    p.set("Cblk", 0, 1, 32);
    p.set("Cuse_precincts", 0, 0, true);
    // Entries run from the highest resolution down, so with 5 levels entries 0 to 4 use 256x256
    // precincts and entry 5, the lowest resolution, uses 128x128.
    for (int r = 0; r <= levels; ++r) {
        const int side = r < levels ? 256 : 128;
        p.set("Cprecincts", r, 0, side);
        p.set("Cprecincts", r, 1, side);
    }
    if (!settings.lossless) {
        char text[64];
        std::snprintf(text, sizeof text, "Creslengths=%d", settings.codestreamSize);
        p.parse_string(text);
        // Each component gets the overall limit followed by its own. Sizes of 1000000 and 400000
        // produce "Creslengths:C0=1000000,400000" for the first one.
        for (int c = 0; c < 3; ++c) {
            std::snprintf(text, sizeof text, "Creslengths:C%d=%d,%d", c, settings.codestreamSize,
                          settings.componentSize);
            p.parse_string(text);
        }
        // One step per subband: three for each level plus the final low-pass band. 5 levels need
        // 16 and 6 need 19; with more levels the explicit steps are left out.
        const int steps = 3 * levels + 1;
        if (steps <= 19)
            for (int i = 0; i < steps; ++i)
                p.set("Qabs_steps", i, 0, settings.absSteps[i]);
        p.set("Qguard", 0, 0, plan.tileParts == 6 ? 2 : 1);
    }
    if (plan.tileParts == 6) {
        // Splits the stream into two progressions, each over all three components; the end values
        // are exclusive. With 5 levels the first covers resolutions 0 to 4 and the second only
        // resolution 5, so a half-size picture is complete before the full-size detail begins.
        const int records[2][6] = {{0, 0, 1, levels, 3, 4}, {levels, 0, 1, levels + 1, 3, 4}};
        for (int r = 0; r < 2; ++r)
            for (int f = 0; f < 6; ++f)
                p.set("Porder", r, f, records[r][f]);
    }
    p.set("ORGtparts", 0, 0, 4);
    // CheckDciSizes depends on the TLM segment asked for here; without one it cannot measure the
    // components.
    p.set("ORGgen_tlm", 0, 0, plan.tileParts);
}

// --- decoding

bool OmekJp2kImport(char* out, int outSize, const char* in, int inSize, int* width, int* height, bool bottomUp,
                    int discardLevels, int matrix, int range)
{
    if (!in || inSize <= 0) {
        JP2_ERROR("OmekIo::ImportJp2k - !filled");
        return false;
    }
    if (!out || !width || !height || discardLevels < 0) {
        JP2_ERROR("OmekIo::ImportJp2k - invalid parameters");
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* inner = nullptr;
    long long innerSize = 0;
    // A bare codestream returns false here and is used as it stands.
    if (Jp2Codestream(data, inSize, &inner, &innerSize)) {
        if (innerSize <= 0) {
            JP2_ERROR("OmekIo::ImportJp2k - a JP2 frame without a whole code stream box");
            return false;
        }
        data = inner;
        inSize = static_cast<int>(innerSize);
    }
    // IMF profiles decode as unrestricted codestreams; the caller's bytes may
    // be a shared cached blob, so the profile is cleared in a copy.
    std::vector<unsigned char> patched;
    // The first four bytes are the start and size markers, bytes 4 and 5 the segment length, and
    // bytes 6 and 7 the profile field. Both profile bytes are cleared, which is why at least 8
    // bytes are required.
    if (inSize >= 8 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51 && data[6] >= 4 &&
        data[6] <= 9) {
        patched.assign(data, data + inSize);
        patched[6] = patched[7] = 0;
        data = patched.data();
    }
    InstallMessageSinks();
    kdu_codestream codestream;
    try {
        kdu_memory_source source(data, inSize);
        codestream.create(&source);
        // Destroys the codestream on every way out, exceptions included. It is declared after the
        // source, so it runs first and the codestream never outlives the bytes it reads.
        struct Release {
            kdu_codestream& c;
            ~Release()
            {
                if (c.exists())
                    c.destroy();
            }
        } release{codestream};
        const int components = codestream.get_num_components();
        if (components != 3 && components != 4) {
            JP2_ERROR("OmekIo::ImportJp2k - Only three and four components are supported yet");
            return false;
        }
        kdu_dims dims[4];
        for (int c = 0; c < components; ++c)
            codestream.get_dims(c, dims[c]);
        auto same = [](const kdu_dims& a, const kdu_dims& b) {
            return a.size.x == b.size.x && a.size.y == b.size.y && a.pos.x == b.pos.x && a.pos.y == b.pos.y;
        };
        bool yuv = false;
        if (same(dims[1], dims[0]) && same(dims[2], dims[0])) {
            // Half-width chroma, rounded up: luma 1920 goes with 960, and 1921 with 961. Heights
            // must match, so planes that are also halved vertically are refused.
            yuv = false;
        } else if (dims[1].size.x == (dims[0].size.x + 1) / 2 && dims[2].size.x == dims[1].size.x &&
                   dims[1].size.y == dims[0].size.y && dims[2].size.y == dims[0].size.y &&
                   dims[1].pos.y == dims[0].pos.y && dims[2].pos.y == dims[0].pos.y &&
                   dims[1].pos.x == dims[2].pos.x) {
            GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                              OMEK_JP2_SOURCE "OmekIo::ImportJp2k - colorcomponents have different sizes - assuming "
                                              "YUV422");
            yuv = true;
        } else {
            JP2_ERROR("OmekIo::ImportJp2k - colorcomponents have different sizes!!");
            return false;
        }
        if (components == 4 && (dims[3].size.x != dims[0].size.x || dims[3].size.y != dims[0].size.y)) {
            JP2_ERROR("OmekIo::ImportJp2k - colorcomponents have different sizes!!");
            return false;
        }
        // Each discarded level halves both sides, so 4096x2160 with one level dropped is rendered
        // as 2048x1080. The same count has to be passed to every later size query and decode.
        codestream.apply_input_restrictions(0, components, discardLevels, 0);
        kdu_channel_mapping mapping;
        mapping.configure(codestream);
        // The configured mapping may list only the three colour channels; the fourth component is
        // then added by hand so that it lands in the alpha sample.
        if (components == 4 && mapping.num_channels == 3)
            mapping.add_channel(3, codestream.get_bit_depth(3), codestream.get_signed(3));
        kdu_region_decompressor decompressor;
        const kdu_dims region = decompressor.get_rendered_image_dims(codestream, &mapping, -1, discardLevels);
        // Width and height work in two ways: with levels discarded they receive the reduced size,
        // otherwise they state the expected size and a mismatch fails.
        if (discardLevels > 0) {
            *width = region.size.x;
            *height = region.size.y;
        } else if (region.size.x != *width || region.size.y != *height) {
            JP2_ERROR("OmekIo::ImportJp2k - invalid image size");
            return false;
        }
        const int w = *width, h = *height;
        // Four 16-bit samples per pixel, computed in 64 bits so that large pictures do not
        // overflow: 4096x2160 needs 70778880 bytes.
        const long long needed = static_cast<long long>(w) * h * 8;
        if (w <= 0 || h <= 0 || outSize < needed) {
            JP2_ERROR("OmekIo::ImportJp2k - invalid parameters");
            return false;
        }
        // Decodes all channels at once when single is negative, else one component with its own
        // region, since a chroma plane is narrower than luma. gap and rowGap count samples, not
        // bytes.
        auto decode = [&](kdu_uint16* buffer, int single, const int* offsets, int gap, int rowGap) {
            const kdu_dims r =
                single >= 0 ? decompressor.get_rendered_image_dims(codestream, &mapping, single, discardLevels)
                            : region;
            decompressor.start(codestream, &mapping, single, discardLevels, 0, r, nullptr);
            kdu_dims incomplete = r, fresh;
            while (!incomplete.is_empty())
                if (!decompressor.process(buffer, offsets, gap, r.pos, rowGap, 100000, 0, incomplete, fresh, 16))
                    break;
            // finish() is called first so that it runs even after an early stop; a partly decoded
            // region still counts as failure.
            return decompressor.finish() && incomplete.is_empty();
        };
        auto* samples = reinterpret_cast<kdu_uint16*>(out);
        if (!yuv) {
            const int offsets[4] = {0, 1, 2, 3};
            if (!decode(samples, -1, offsets, 4, 4 * w)) {
                JP2_ERROR("OmekIo::ImportJp2k - decoding the codestream failed");
                return false;
            }
            // A three-component file leaves the fourth sample unwritten, so it is made opaque
            // here.
            if (components == 3)
                for (long long i = 0, n = static_cast<long long>(w) * h; i < n; ++i)
                    samples[i * 4 + 3] = 0xFFFF;
            return true;
        }
        // outSize was checked against 8 bytes per pixel, so this always covers the 6 bytes per
        // pixel of the packed layout.
        std::unique_ptr<kdu_uint16[]> temp(new (std::nothrow) kdu_uint16[static_cast<std::size_t>(outSize) / 2]);
        if (!temp) {
            JP2_ERROR("OmekIo::ImportJp2k - No temp file output memory allocated");
            return false;
        }
        // Cb Y'0 A0 Cr Y'1 A1: three samples per pixel.
        const int rowGap = 3 * w;
        // Luma repeats every 3 samples and each chroma plane every 6, once per pixel pair. At
        // width 1920 both fill the same row of 5760 samples: 1920 times 3 and 960 times 6.
        const int luma[1] = {1}, cb[1] = {0}, cr[1] = {3};
        if (!decode(temp.get(), 0, luma, 3, rowGap) || !decode(temp.get(), 1, cb, 6, rowGap) ||
            !decode(temp.get(), 2, cr, 6, rowGap)) {
            JP2_ERROR("OmekIo::ImportJp2k - decoding the codestream failed");
            return false;
        }
        for (long long i = 0, n = static_cast<long long>(w) * h; i < n; ++i)
            temp[static_cast<std::size_t>(i * 3 + 2)] = 0xFFFF;
        if (!OmekIo::ImportYuva16Le(out, outSize, reinterpret_cast<const char*>(temp.get()),
                                    static_cast<int>(static_cast<long long>(w) * h * 6), w * 6, w, h, bottomUp,
                                    matrix, range)) {
            JP2_ERROR("OmekIo::ImportJp2k - OmekIo::ImportYuva16Le() failed");
            return false;
        }
        return true;
    } catch (int) {
        JP2_ERROR("OmekIo::ImportJp2k - Outch! - chaught an exception from Kakadu\n");
    } catch (...) {
        JP2_ERROR("OmekIo::ImportJp2k - Outch! - chaught an exception from Kakadu\n");
    }
    return false;
}

// --- encoding

bool OmekJp2kExport(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                    int height, int bitDepth, const OmekColorDescription& source, const OmekColorDescription& target,
                    const OmekJp2kSettings& settings, int matrix, int range, bool yuv)
{
    // Cleared first, so every failure below reports zero bytes.
    if (written)
        *written = 0;
    if (static_cast<long long>(outSize) < static_cast<long long>(pitch) * height) {
        JP2_ERROR("OmekIo::ExportJp2k - allocated < pitch * height");
        return false;
    }
    if (bitDepth != 8 && bitDepth != 10 && bitDepth != 12) {
        JP2_ERROR("OmekIo::ExportJp2k - wrong bitdepth");
        return false;
    }
    const long long imageBytes = static_cast<long long>(width) * height * 8;
    // The input is 16-bit with four channels, 8 bytes per pixel. YUV needs an even width because
    // each chroma sample serves two pixels. As inSize is an int, passing this check also means
    // that imageBytes fits the int casts below.
    if (!out || !in || width <= 0 || height <= 0 || inSize < imageBytes || (yuv && (width & 1))) {
        JP2_ERROR("OmekIo::ExportJp2k - invalid parameters");
        return false;
    }
    if (settings.waveletLevels < 0 || settings.waveletLevels > 32) {
        JP2_ERROR("OmekIo::ExportJp2k - Jp2k Parameter are not set");
        return false;
    }
    // Follows the picture through the optional stages. The buffers it may point into are declared
    // at function level because the compressor reads them until the last stripe.
    const char* image = in;
    std::unique_ptr<char[]> converted;
    if (source.colorSpace != target.colorSpace || source.range != target.range ||
        source.transfer != target.transfer || source.gamma != target.gamma) {
        converted.reset(new (std::nothrow) char[static_cast<std::size_t>(imageBytes)]);
        if (!converted) {
            JP2_ERROR("OmekIo::ExportJp2k - No temp file output memory allocated");
            return false;
        }
        int count = 0;
        if (!ConvertPrimaries(converted.get(), &count, static_cast<int>(imageBytes), image, static_cast<int>(imageBytes),
                              width, height, target.colorSpace, target.range, target.transfer, target.gamma,
                              source.colorSpace, source.range, source.transfer, source.gamma, true)) {
            JP2_ERROR("OmekIo::ExportJp2k - ConvertPrimaries() failed");
            return false;
        }
        image = converted.get();
    }
    std::unique_ptr<char[]> yuvBuffer;
    if (yuv) {
        // Packed 4:2:2 has two 16-bit samples per pixel, hence 4 bytes.
        const long long bytes = static_cast<long long>(width) * height * 4;
        yuvBuffer.reset(new (std::nothrow) char[static_cast<std::size_t>(bytes)]);
        if (!yuvBuffer) {
            JP2_ERROR("OmekIo::ExportJp2k - No temp file output memory allocated");
            return false;
        }
        int count = 0;
        if (!QemCore::Csc::ExportYuvFilter(yuvBuffer.get(), &count, static_cast<int>(bytes), width * 4, image,
                                           static_cast<int>(imageBytes), width, height, false, matrix, range, false,
                                           true, false)) {
            JP2_ERROR("OmekIo::ExportJp2k - QemCore::Csc::ExportYuvFilter() failed");
            return false;
        }
        image = yuvBuffer.get();
    }

    OmekKakaduThreadEnv& pool = OmekKakaduThreadEnv::Instance();
    // Held until the function returns, since the whole compression uses the shared environment.
    // The colour conversions above stay outside it and can run in parallel.
    std::lock_guard<std::mutex> lock(pool.Lock());
    kdu_thread_env* env = pool.setup_thread_env();
    InstallMessageSinks();
    const OmekJp2kPlan plan =
        OmekJp2kPlanFor(width, height, bitDepth, target.colorSpace == 1931, yuv, settings);
    kdu_codestream codestream;
    try {
        siz_params siz;
        siz.set("Sprofile", 0, 0, plan.profile);
        siz.set("Scomponents", 0, 0, 3);
        for (int c = 0; c < 3; ++c) {
            const bool chroma = yuv && c > 0;
            siz.set("Ssigned", c, 0, false);
            siz.set("Sprecision", c, 0, bitDepth);
            // Index 0 is vertical and index 1 horizontal, in Ssampling as well. Chroma is halved
            // only horizontally.
            siz.set("Sdims", c, 0, height);
            siz.set("Sdims", c, 1, chroma ? width / 2 : width);
            siz.set("Ssampling", c, 0, 1);
            siz.set("Ssampling", c, 1, chroma ? 2 : 1);
        }
        // Declared before the guard below, so the codestream is destroyed while its target still
        // exists.
        kdu_memory_target memory(reinterpret_cast<unsigned char*>(out), outSize);
        codestream.create(&siz, &memory);
        struct Release {
            kdu_codestream& c;
            ~Release()
            {
                if (c.exists())
                    c.destroy();
            }
        } release{codestream};
        OmekJp2kSetCoding(*codestream.access_siz(), plan, settings, yuv);
        if (plan.slopeThreshold >= 0)
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__,
                               OMEK_JP2_SOURCE "OmekIo::ExportJp2k - minimum slope threshold %d", plan.slopeThreshold);
        // Zero means no size limit: lossless coding must not be truncated, and a size of zero or
        // less is treated the same way.
        const kdu_long budget = settings.lossless ? 0 : std::max(0, settings.codestreamSize);
        kdu_stripe_compressor compressor;
        compressor.start(codestream, budget > 0 ? 1 : 0, budget > 0 ? &budget : nullptr, nullptr, 0, false, true,
                         false, 0.01, 3, false, env);
        const int samplesPerPixel = yuv ? 2 : 4;
        // In four-channel pixels the planes start at samples 0, 1 and 2, and alpha is skipped.
        // Packed YUV is Cb Y Cr Y, so luma starts at 1 and repeats every 2 samples, while Cb at 0
        // and Cr at 2 repeat every 4.
        const int offsets[3] = {yuv ? 1 : 0, yuv ? 0 : 1, 2};
        const int gaps[3] = {yuv ? 2 : 4, 4, 4};
        const int rowGap = width * samplesPerPixel;
        const int rowGaps[3] = {rowGap, rowGap, rowGap};
        // Describes the samples in memory, which are 16-bit whatever bit depth the codestream
        // stores; the library scales them down.
        const int precisions[3] = {16, 16, 16};
        const bool isSigned[3] = {false, false, false};
        const auto* rows = reinterpret_cast<const kdu_uint16*>(image);
        int done = 0;
        int heights[3];
        bool ok = true;
        while (compressor.get_recommended_stripe_heights(8, 1024, heights, nullptr)) {
            const int stripe = heights[0];
            // No plane is subsampled vertically, so all three must advance by the same number of
            // rows, and never past the picture, or the single row pointer would read wrong data.
            if (stripe <= 0 || done + stripe > height || heights[1] != stripe || heights[2] != stripe) {
                ok = false;
                break;
            }
            compressor.push_stripe(rows, heights, offsets, gaps, rowGaps, precisions, isSigned);
            rows += static_cast<std::ptrdiff_t>(stripe) * rowGap;
            done += stripe;
        }
        if (!ok || !compressor.finish()) {
            JP2_ERROR("OmekIo::ExportJp2k - JP2000 compression failed");
            return false;
        }
        // The total is read only after finish(), when the codestream has been written out.
        const long long total = codestream.get_total_bytes();
        if (written)
            *written = static_cast<int>(total);
        if (plan.profile == 4 || plan.profile == 5)
            CheckDciSizes(reinterpret_cast<const unsigned char*>(out), total);
        return true;
    } catch (int) {
        JP2_ERROR("OmekIo::ExportJp2k - Outch! - chaught an exception\n");
    } catch (...) {
        JP2_ERROR("OmekIo::ExportJp2k - Outch! - chaught an exception\n");
    }
    return false;
}

void OmekJp2kInstallCodec()
{
    OmekStillCodecs& hooks = OmekStillCodecHooks();
    // Without discarded levels the import only compares the size, so copies are passed and the
    // caller's values stay as they were.
    hooks.importJp2k = [](char* out, int outSize, const char* in, int inSize, int, int width, int height,
                          bool bottomUp, int matrix, int range) {
        int w = width, h = height;
        if (!OmekJp2kImport(out, outSize, in, inSize, &w, &h, bottomUp, 0, matrix, range))
            return false;
        return true;
    };
    // The caller's pointers go straight through, because with levels discarded they receive the
    // reduced size.
    hooks.importJp2kReduced = [](char* out, int outSize, const char* in, int inSize, int* width, int* height,
                                 bool bottomUp, int levels, int matrix, int range) {
        return OmekJp2kImport(out, outSize, in, inSize, width, height, bottomUp, levels, matrix, range);
    };
    hooks.exportJp2k = [](char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool, int bitDepth, const OmekColorDescription& source,
                          const OmekColorDescription& target, const OmekJp2kSettings& settings, int matrix, int range,
                          bool yuv) {
        return OmekJp2kExport(out, written, outSize, pitch, in, inSize, width, height, bitDepth, source, target,
                              settings, matrix, range, yuv);
    };
}

// The static initialiser installs the JPEG 2000 and Redcode hooks exactly once, on the first call,
// even with several threads. The returned module is a default one: the call matters for its side
// effect.
const OmekFormatModule& OmekJp2kCodecModule()
{
    static const OmekFormatModule module = [] {
        OmekJp2kInstallCodec();
        OmekRedcodeInstallCodec();
        return OmekFormatModule();
    }();
    return module;
}
