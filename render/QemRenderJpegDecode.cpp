// Decoding through the kit's region decompressor, field by field, and the
// raw camera strip container.
#include "render/QemRenderJpegDecode.h"

#include "platform/sdk/kakadu/kdu_coding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// A null context leaves mOk false from the start, and Decode then refuses every call.
KakaduDecoder::KakaduDecoder(QemRenderContext* context, bool interlaced, bool bayer, int discardLevels)
    : mContext(context), mOk(context != nullptr), mInterlaced(interlaced), mBayer(bayer), mDiscardLevels(discardLevels)
{
}

// Failure is sticky: once a codestream fails, mOk stays false and later calls return at once. The
// decoder can be reused for further codestreams as long as each one succeeds, which is how the two
// fields of a frame are decoded.
bool KakaduDecoder::Decode(std::uint8_t* destination, std::int64_t capacity, const std::uint8_t* codestream,
                           std::int64_t size)
{
    if (!mOk)
        return false;
    // No exception leaves this function, so callers see a plain false whether the codestream was
    // refused or the kit threw.
    try {
        mOk = DecodeCodestream(destination, capacity, codestream, size);
    } catch (...) {
        qemrender_message(mContext, "KakaduDecoder::Decode - Outch! - chaught an exception from Kakadu\n");
        mOk = false;
    }
    return mOk;
}

// Checks the component layout, works out the output geometry, checks it against capacity and only
// then writes samples. The geometry members are set before the capacity check, so Width and Height
// tell the declared size even when the buffer was too small.
bool KakaduDecoder::DecodeCodestream(std::uint8_t* destination, std::int64_t capacity, const std::uint8_t* bytes,
                                     std::int64_t size)
{
    kdu_memory_source source(bytes, size);
    kdu_codestream codestream;
    // Destroys the codestream on every way out, exceptions included. Locals go in reverse order,
    // so the decompressor and the mapping, declared later, are gone before this runs, and the
    // source, declared earlier, still exists.
    struct Release {
        kdu_codestream& c;
        ~Release() { c.destroy(); }
    } release{codestream};
    codestream.create(&source);

    const int components = codestream.get_num_components();
    if (!(components == 3 || (mBayer && components == 4))) {
        qemrender_message(mContext, "KakaduDecoder::Decode - Only three and four components are supported yet\n");
        return false;
    }
    kdu_dims dims[4];
    for (int c = 0; c < components; ++c)
        codestream.get_dims(c, dims[c]);
    bool is422 = false;
    // Either all three components have the same size, or components 1 and 2 have half the width of
    // component 0, rounded up, at full height: 1920 columns pair with 960. Any other combination
    // is refused.
    if (dims[1].size.x == dims[0].size.x && dims[2].size.x == dims[0].size.x && dims[1].size.y == dims[0].size.y &&
        dims[2].size.y == dims[0].size.y) {
        is422 = false;
    } else if (dims[1].size.x == (dims[0].size.x + 1) / 2 && dims[2].size.x == dims[1].size.x &&
               dims[1].size.y == dims[0].size.y && dims[2].size.y == dims[0].size.y) {
        is422 = true;
    } else {
        qemrender_message(mContext, "KakaduDecoder::Decode - colorcomponents have different sizes!\n");
        return false;
    }
    if (components == 4 && (dims[3].size.x != dims[0].size.x || dims[3].size.y != dims[0].size.y)) {
        qemrender_message(mContext, "KakaduDecoder::Decode - colorcomponents have different sizes!\n");
        return false;
    }
    // The request is clamped to what the codestream can give: asking for 5 levels where the
    // smallest count is 3 discards 3, and a negative request discards none.
    const int discard = std::max(0, std::min(mDiscardLevels, codestream.get_min_dwt_levels()));
    codestream.apply_input_restrictions(0, components, discard, 0);
    // The mosaic path places four full-size components into 2x2 cells, so it takes no fields, no
    // halved components and no reduced resolution. A three-component codestream that passed the
    // first check is refused here.
    if (mBayer && (mInterlaced || is422 || discard != 0 || components != 4)) {
        qemrender_message(mContext, "KakaduDecoder::Decode - inconsistent param_bayer\n");
        return false;
    }
    kdu_channel_mapping mapping;
    mapping.configure(codestream);
    // The passes below give the mosaic four channel offsets, so the fourth component needs a
    // channel of its own when configure set up only three.
    if (components == 4 && mapping.num_channels == 3)
        mapping.add_channel(3, codestream.get_bit_depth(3), codestream.get_signed(3));

    kdu_region_decompressor decompressor;
    const kdu_dims region = decompressor.get_rendered_image_dims(codestream, &mapping, -1, discard);
    mWidth = region.size.x;
    mHeight = region.size.y;
    // Samples are 16 bits wide. A mosaic pixel is a 2x2 cell of four samples, so 8 bytes; halved
    // chroma averages two samples per pixel, so 4; three full components take 6. In the mosaic
    // case a line is therefore two mosaic rows.
    mBytesPerPixel = mBayer ? 8 : is422 ? 4 : 6;
    mLineBytes = static_cast<std::int64_t>(mBytesPerPixel) * mWidth;
    // A field writes every second line of the frame, so its lines start two line lengths apart and
    // the other field fills the gaps.
    mLinePitch = mInterlaced ? 2 * mLineBytes : mLineBytes;
    // The last line ends a line's bytes after its start: a field that
    // starts on the second line of a frame fits a buffer of the frame's size.
    // Compared by division, since a codestream may declare a size whose
    // bytes do not fit 64 bits.
    const bool fits = mHeight <= 0 || mLinePitch == 0
                          ? capacity >= 0
                          : mLineBytes <= capacity && mHeight - 1 <= (capacity - mLineBytes) / mLinePitch;
    // For example, the second field of a 1920x1080 frame at 4 bytes per pixel has 540 lines of
    // 7680 bytes, a pitch of 15360 and 8286720 bytes left after its offset. (8286720 - 7680) /
    // 15360 is 539, exactly the lines after the first, so it fits.
    if (!fits || !destination) {
        qemrender_message(mContext, "KakaduDecoder::Decode - lineoffset*height > destsize\n");
        return false;
    }
    mTotalBytes = static_cast<std::int64_t>(mHeight) * mLinePitch;
    auto* out = reinterpret_cast<kdu_uint16*>(destination);
    // Counted in 16-bit samples, not bytes: a pitch of 15360 bytes is a gap of 7680.
    const int rowGap = static_cast<int>(mLinePitch / 2);
    // One run of the decompressor: the component it renders, or -1 for all channels together, the
    // sample at which each channel starts, and the samples from one pixel to the next.
    struct Pass {
        int single;
        int offsets[4];
        int gap;
    };
    std::vector<Pass> passes;
    // Three passes, because one process call takes a single pixel gap and the components differ in
    // theirs: component 0 lands on samples 1, 3, 5, component 1 on 0, 4, 8 and component 2 on 2,
    // 6, 10.
    if (is422) {
        passes.push_back({0, {1}, 2});
        passes.push_back({1, {0}, 4});
        passes.push_back({2, {2}, 4});
    } else if (mBayer) {
        // Component 0 at even rows and columns, 2 at even rows and odd
        // columns, 1 at odd rows and even columns, 3 at odd rows and columns.
        const int mosaicRow = 2 * mWidth;
        // With mWidth 4 a mosaic row has 8 samples and the offsets are 0, 8, 1 and 9, the four
        // corners of the first cell; the gap of 2 moves on to the next cell.
        passes.push_back({-1, {0, mosaicRow, 1, mosaicRow + 1}, 2});
    } else {
        passes.push_back({-1, {0, 1, 2}, 3});
    }
    for (const Pass& pass : passes) {
        // A single component is rendered at its own size, so a halved one has a region of half the
        // width.
        kdu_dims passRegion = pass.single >= 0
                                  ? decompressor.get_rendered_image_dims(codestream, &mapping, pass.single, discard)
                                  : region;
        decompressor.start(codestream, &mapping, pass.single, discard, 0, passRegion, nullptr);
        kdu_dims incomplete = passRegion, fresh;
        // The loop ends when the region is complete or when process gives up; finish below tells
        // the two apart. Passing passRegion.pos as the buffer origin puts the region's first pixel
        // at the start of out, even when the image does not begin at coordinate 0.
        while (!incomplete.is_empty())
            if (!decompressor.process(out, pass.offsets, pass.gap, passRegion.pos, rowGap, 100000, 0, incomplete, fresh,
                                      16))
                break;
        // A region that did not finish is a failed decode.
        if (!decompressor.finish()) {
            qemrender_message(mContext, "KakaduDecoder::Decode - !decompressor.finish()\n");
            return false;
        }
    }
    return true;
}

// --- frames of one or two codestreams

QemRenderJpegKakaduDecode::QemRenderJpegKakaduDecode(QemRenderContext* context, void* destination, int capacity,
                                                     const void* source, int sourceSize,
                                                     const qemrender_jpeg2000_decode_record* record)
    : QemRenderJpegWork(context),
      mpDest(static_cast<std::uint8_t*>(destination)),
      mDestsize(capacity),
      mpSource(static_cast<const std::uint8_t*>(source)),
      mSourcesize(sourceSize)
{
    // A null record acts as all zeros, which selects a single field with no levels discarded.
    if (record)
        mRecord = *record;
    else
        std::memset(&mRecord, 0, sizeof mRecord);
    // RenderSlice compares mode with strcmp, which would read past the array if the caller had
    // filled it to the last byte.
    mRecord.mode[sizeof(mRecord.mode) - 1] = '\0';
    Start();
}

// Writes slot 0 only and clamps the 64-bit size to the largest int.
void QemRenderJpegKakaduDecode::Outputs(int out[4]) const
{
    out[0] = static_cast<int>(std::min<std::int64_t>(mDecodedSize, 0x7fffffff));
}

void QemRenderJpegKakaduDecode::RenderSlice(int, int)
{
    QemRenderJpegInstallKakaduHandlers();
    mJpegResult = 0;
    // Reset first, so each early return below reports failure and a size of 0.
    mDecodedSize = 0;
    if (!mpDest || mDestsize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduDecode::RenderSlice - !mpDest || mDestsize <= 0\n");
        return;
    }
    if (!mpSource || mSourcesize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduDecode::RenderSlice - !mpSource || mSourcesize <= 0\n");
        return;
    }
    const bool i12 = std::strcmp(mRecord.mode, "i12") == 0;
    const bool i21 = std::strcmp(mRecord.mode, "i21") == 0;
    const int fields = (i12 || i21) ? 2 : 1;
    struct Piece {
        std::int64_t offset, size;
    } stored[2] = {{0, mSourcesize}, {0, 0}};
    // The sum is taken in 64 bits, so three large ints cannot wrap around and pass. Fields of 1000
    // and 900 bytes with a gap of 24 need 1924 bytes; extra bytes after the second field are
    // accepted.
    if (fields == 2) {
        const std::int64_t first = mRecord.field0_size, gap = mRecord.field_gap, second = mRecord.field1_size;
        if (first <= 0 || gap < 0 || second <= 0 || first + gap + second > mSourcesize) {
            qemrender_message(mContext,
                              "QemRenderJpegKakaduDecode::RenderSlice - fields of %d + %d + %d bytes do not fit the "
                              "source of %d bytes\n",
                              mRecord.field0_size, mRecord.field_gap, mRecord.field1_size, mSourcesize);
            return;
        }
        stored[0] = {0, first};
        stored[1] = {first + gap, second};
    }
    KakaduDecoder decoder(mContext, fields == 2, false, mRecord.discard_levels);
    bool ok = true;
    std::int64_t lineBytes = 0;
    std::int64_t lines = 0;
    for (int field = 0; field < fields && ok; ++field) {
        // Field 0 goes to the first line of the frame. In mode i21 it is read from the second
        // stored piece, in i12 from the first.
        const Piece piece = fields == 1 ? stored[0] : stored[i21 ? 1 - field : field];
        const std::uint8_t* bytes = mpSource + piece.offset;
        // An IMF codestream is read as an unrestricted one: its Rsiz is
        // cleared in a copy, never in the caller's buffer.
        std::vector<std::uint8_t> patched;
        // The size test guards the reads of bytes 6 and 7, which hold Rsiz after the two markers
        // and the segment length. The copy lives until the end of this pass, past the Decode call
        // that reads it.
        if (piece.size >= 8 && bytes[6] >= 4 && bytes[6] <= 9) {
            patched.assign(bytes, bytes + piece.size);
            patched[6] = patched[7] = 0;
            bytes = patched.data();
        }
        // The second field starts one line down, and the decoder's doubled pitch then interleaves
        // it with the first. The line length is known only once the first field has been decoded.
        const std::int64_t offset = field == 0 ? 0 : lineBytes;
        ok = decoder.Decode(mpDest + offset, mDestsize - offset, bytes, piece.size);
        if (ok) {
            lineBytes = decoder.LineBytes();
            lines += decoder.Height();
        }
    }
    // Counts only the fields that succeeded: two fields of 540 lines at 7680 bytes give 8294400.
    // If the second one fails, the size covers the first and the result is 0.
    mDecodedSize = lineBytes * lines;
    mJpegResult = ok ? 1 : 0;
}

// --- raw camera frames

QemRenderJpegKakaduDecodeRed::QemRenderJpegKakaduDecodeRed(QemRenderContext* context, void* destination, int capacity,
                                                           const void* source, int sourceSize,
                                                           const qemrender_jpeg2000_red_decode_record* record)
    : QemRenderJpegWork(context),
      mpDest(static_cast<std::uint8_t*>(destination)),
      mDestsize(capacity),
      mpSource(static_cast<const std::uint8_t*>(source)),
      mSourcesize(sourceSize)
{
    // A null record acts as all zeros, so neither green_restore nor square is applied.
    if (record)
        mRecord = *record;
    else
        std::memset(&mRecord, 0, sizeof mRecord);
    Start();
}

void QemRenderJpegKakaduDecodeRed::Outputs(int out[4]) const
{
    out[0] = static_cast<int>(std::min<std::int64_t>(mDecodedSize, 0x7fffffff));
}

// Rewrites the samples whose row and column add up to an odd number, which in the decoder's mosaic
// are components 1 and 2. Each is stored as half its difference from the mean of its four
// neighbours, centred on 32768. With a mean of 1000, a stored 33000 becomes 2 * 33000 + 1000 -
// 65536 = 1464, and a stored 32768 becomes the mean itself.
void QemRenderJpegGreenRestore(std::uint16_t* m, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Neighbours mirror at the borders; a frame of one row or column
    // mirrors onto itself.
    auto mirror = [](int i, int n) {
        // Reflecting about the border sample keeps odd and even apart: -1 becomes 1, and 6 in a
        // row of 6 becomes 4. The neighbour is thus still of the other kind of sample, except in a
        // frame one sample across.
        if (i < 0)
            i = n > 1 ? 1 : 0;
        else if (i >= n)
            i = n > 1 ? n - 2 : 0;
        return i;
    };
    std::vector<std::uint16_t> source(m, m + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    auto at = [&](int row, int col) {
        return static_cast<int>(source[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(col)]);
    };
    for (int i = 0; i < height; ++i) {
        for (int j = (i & 1) ? 0 : 1; j < width; j += 2) {
            const int a = (at(mirror(i - 1, height), j) + at(mirror(i + 1, height), j) + at(i, mirror(j - 1, width)) +
                           at(i, mirror(j + 1, width))) /
                          4;
            const int v = 2 * at(i, j) + a - 65536;
            m[static_cast<std::size_t>(i) * static_cast<std::size_t>(width) + static_cast<std::size_t>(j)] =
                v > 65535 ? 65535 : static_cast<std::uint16_t>(v & 0xffff);
        }
    }
}

// Maps a sample s to s * s / 65536, rounded down: 32768 becomes 16384 and 65535 becomes 65534. The
// unsigned 32-bit copy is needed because 65535 squared fits it but would overflow a signed int.
void QemRenderJpegSquare(std::uint16_t* m, std::int64_t samples)
{
    for (std::int64_t i = 0; i < samples; ++i) {
        const std::uint32_t s = m[i];
        m[i] = static_cast<std::uint16_t>((s * s) >> 16);
    }
}

void QemRenderJpegKakaduDecodeRed::RenderSlice(int, int)
{
    QemRenderJpegInstallKakaduHandlers();
    mJpegResult = 0;
    mDecodedSize = 0;
    if (!mpDest || mDestsize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduDecodeRed::RenderSlice - !mpDest || mDestsize <= 0\n");
        return;
    }
    if (!mpSource || mSourcesize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduDecodeRed::RenderSlice - !mpSource || mSourcesize <= 0\n");
        return;
    }
    static const std::uint8_t kSocSiz[4] = {0xff, 0x4f, 0xff, 0x51};
    // A refused codestream may declare any size up to 2^31 - 1 samples a
    // side: its mosaic's dimensions and bytes are counted in 64 bits and
    // the bytes saturate, since Outputs clamps them anyway.
    std::int64_t width = 0, height = 0;
    bool ok = false;
    // A source that begins with the start and size markers of a codestream is one whole mosaic;
    // anything else is read as a strip container.
    if (mSourcesize >= 4 && std::memcmp(mpSource, kSocSiz, 4) == 0) {
        KakaduDecoder decoder(mContext, false, true, 0);
        ok = decoder.Decode(mpDest, mDestsize, mpSource, mSourcesize);
        // The decoder counts 2x2 cells, so the mosaic has twice as many samples each way.
        width = 2 * static_cast<std::int64_t>(decoder.Width());
        height = 2 * static_cast<std::int64_t>(decoder.Height());
    } else {
        int stripsWidth = 0, stripsHeight = 0;
        ok = DecodeStrips(stripsWidth, stripsHeight);
        width = stripsWidth;
        height = stripsHeight;
    }
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // The test divides, so the product is only computed when it cannot overflow. It is set before
    // ok is checked, so a refused frame can still report the size it declared; 4096x2160 gives
    // 17694720 bytes.
    mDecodedSize = width > 0 && height > most / 2 / width ? most : 2 * width * height;
    if (!ok)
        return;
    // A decoded mosaic fits the destination, whose size is an int.
    auto* mosaic = reinterpret_cast<std::uint16_t*>(mpDest);
    // Must run before squaring, since the stored differences are relative to neighbours that have
    // not been squared yet.
    if (mRecord.green_restore)
        QemRenderJpegGreenRestore(mosaic, static_cast<int>(width), static_cast<int>(height));
    if (mRecord.square)
        QemRenderJpegSquare(mosaic, width * height);
    mJpegResult = 1;
}

// The strip container: a header, up to three strip descriptors and the
// strips' codestreams. Every count, size and margin is checked against the
// source and the destination before a byte is copied; container errors
// fail without a message.
bool QemRenderJpegKakaduDecodeRed::DecodeStrips(int& width, int& height)
{
    const std::uint8_t* s = mpSource;
    if (mSourcesize < 6)
        return false;
    const int n = s[0];
    // Header numbers are big-endian: the strip count in byte 0, then width and height from byte 2
    // on.
    width = (s[2] << 8) | s[3];
    height = (s[4] << 8) | s[5];
    // The last 4 bytes make room for the marker comparison below. Three strips need at least 6 +
    // 30 + 4 = 40 bytes.
    if (n < 1 || n > 3 || mSourcesize < 6 + 10 * n + 4)
        return false;
    struct Strip {
        int x;
        std::int64_t offset, size;
        int t, b, l, r;
    };
    std::vector<Strip> strips;
    // The codestreams follow the descriptors back to back in descriptor order, so each offset is
    // fixed here, before the strips are sorted.
    std::int64_t offset = 6 + 10 * n;
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* d = s + 6 + 10 * k;
        Strip strip;
        strip.x = (d[0] << 8) | d[1];
        // The top byte is shifted in 64 bits, so a size of 2^31 or more stays positive and fails
        // the bounds check.
        strip.size = (std::int64_t{d[2]} << 24) | (d[3] << 16) | (d[4] << 8) | d[5];
        strip.t = d[6];
        strip.b = d[7];
        strip.l = d[8];
        strip.r = d[9];
        strip.offset = offset;
        offset += strip.size;
        if (strip.size <= 0 || offset > mSourcesize)
            return false;
        strips.push_back(strip);
    }
    static const std::uint8_t kSocSiz[4] = {0xff, 0x4f, 0xff, 0x51};
    if (std::memcmp(s + 6 + 10 * n, kSocSiz, 4) != 0)
        return false;
    // Multiplied in 64 bits, since two 16-bit sides can ask for more bytes than an int holds.
    if (width <= 0 || height <= 0 || 2 * static_cast<std::int64_t>(width) * height > mDestsize)
        return false;
    // Strips are copied from left to right, and each one's width depends on its right-hand
    // neighbour.
    std::stable_sort(strips.begin(), strips.end(), [](const Strip& a, const Strip& b) { return a.x < b.x; });
    std::vector<int> decodedWidth(strips.size());
    std::int64_t largest = 0;
    for (std::size_t k = 0; k < strips.size(); ++k) {
        const Strip& st = strips[k];
        const int next = k + 1 < strips.size() ? strips[k + 1].x + strips[k + 1].l : strips[0].x + strips[0].l + width;
        // Without its margins a strip spans from its own x + l to that of the next, and the last
        // one wraps to the first plus the frame width, so the copied widths add up to width. With
        // width 4000, strips at x 0 (l 0, r 16) and x 1984 (l 16, r 0) both decode to 2016 columns
        // and copy 2000.
        decodedWidth[k] = st.r - st.x + next;
        const int decodedHeight = height + st.t + st.b;
        // A strip copies at least one column and never more than the frame.
        if (decodedWidth[k] <= st.l + st.r || decodedWidth[k] - st.l - st.r > width)
            return false;
        largest = std::max(largest, static_cast<std::int64_t>(decodedWidth[k]) * decodedHeight);
    }
    // One buffer, sized for the largest strip, serves all of them in turn. Decode is given its
    // size, so a codestream larger than its descriptor implies is refused there.
    std::vector<std::uint16_t> scratch(static_cast<std::size_t>(largest));
    auto* out = reinterpret_cast<std::uint16_t*>(mpDest);
    int column = 0;
    for (std::size_t k = 0; k < strips.size(); ++k) {
        const Strip& st = strips[k];
        KakaduDecoder decoder(mContext, false, true, 0);
        if (!decoder.Decode(reinterpret_cast<std::uint8_t*>(scratch.data()),
                            static_cast<std::int64_t>(scratch.size()) * 2, s + st.offset, st.size))
            return false;
        const int mosaicWidth = 2 * decoder.Width();
        const int mosaicHeight = 2 * decoder.Height();
        const int copy = decodedWidth[k] - st.r - st.l;
        // The codestream's real size may differ from the one derived from the descriptors, so the
        // copy is checked against what was decoded before any row is read.
        if (st.t + height > mosaicHeight || st.l + copy > mosaicWidth || column + copy > width)
            return false;
        // Skips st.t rows and st.l columns of the strip. Source rows are mosaicWidth samples
        // apart, the stride Decode wrote with, and not decodedWidth[k].
        for (int row = 0; row < height; ++row)
            std::memcpy(out + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + column,
                        scratch.data() + static_cast<std::size_t>(row + st.t) * static_cast<std::size_t>(mosaicWidth) + st.l,
                        static_cast<std::size_t>(copy) * 2);
        column += copy;
    }
    return true;
}
