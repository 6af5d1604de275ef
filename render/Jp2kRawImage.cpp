// The raw image of one field and the two raw stream parsers. Every row,
// column, level and code-byte end taken from a stream is checked against
// the image and the stream before it is used.
#include "render/Jp2kRawImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

template <typename T>
Jp2kPool<T>::~Jp2kPool()
{
    Clear();
}

// Takes count consecutive records from the newest block and opens another block when they do not
// fit, leaving the old rest unused: with mChunk 1000 and mUsed 998, a request for 5 starts a new
// block. Records do not move, so the pointers hold until Clear. The result is null for a count
// below 1 or above mChunk, or when memory runs out.
template <typename T>
T* Jp2kPool<T>::Alloc(int count)
{
    if (count <= 0 || count > mChunk)
        return nullptr;
    if (mBlocks.empty() || mUsed + count > mChunk) {
        Block b{nullptr, nullptr};
        const std::int64_t bytes = static_cast<std::int64_t>(mChunk) * static_cast<std::int64_t>(sizeof(T));
        if (mContext)
            qemrender_alloc(mContext, &b.memory, &b.handle, bytes, "", mTag);
        else
            b.memory = ::operator new(static_cast<std::size_t>(bytes), std::nothrow);
        if (!b.memory)
            return nullptr;
        mBlocks.push_back(b);
        mUsed = 0;
    }
    T* records = static_cast<T*>(mBlocks.back().memory) + mUsed;
    mUsed += count;
    // The memory arrives uninitialised, so the records are constructed in place; the parsers test
    // passes, pass and chunk_count of a block they have just obtained.
    for (int i = 0; i < count; ++i)
        new (records + i) T();
    return records;
}

// Releases the blocks without running record destructors, and with them goes whatever Alloc handed
// out. The test of mContext must match the one in Alloc, so that memory returns to the allocator
// it came from.
template <typename T>
void Jp2kPool<T>::Clear()
{
    for (const Block& b : mBlocks) {
        if (mContext)
            qemrender_free(mContext, b.memory, b.handle);
        else
            ::operator delete(b.memory);
    }
    mBlocks.clear();
    mUsed = 0;
}

// The member functions are defined in this source file, so a further record type used elsewhere
// needs its own line here to link.
template class Jp2kPool<Jp2kRawCodeBlock>;
template class Jp2kPool<Jp2kRawPass>;
template class Jp2kPool<Jp2kPassRecord>;

namespace {

// Rounds up for a non-negative a and a positive b: 1080 by 64 is 1143 / 64 = 17.
int CeilDiv(std::int64_t a, std::int64_t b)
{
    return static_cast<int>((a + b - 1) / b);
}

// Exponent of the largest power of two not above v, held to 0..15: 100 gives 6, and 32768, the
// default precinct size, gives 15.
int Log2Floor(int v)
{
    int n = 0;
    while ((2 << n) <= v && n < 15)
        ++n;
    return n;
}

std::uint32_t BigWord(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Copies the bytes because the stream pointer need not be aligned. The IPX parser reads words in
// host order through this, while the ADV parser uses BigWord.
std::uint32_t HostWord(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

Jp2kRawImage::Jp2kRawImage(QemRenderContext* context)
    : mBlocks(context, 1000, "Jp2kRawImage"), mPasses(context, 10000, "Jp2kRawImage"),
      mRecords(context, 10000, "Jp2kRawImage")
{
}

// Empties the image and lays out the geometry of one field: per component the resolutions, per
// resolution its subbands, per subband a run of slots in the component's table. A false result
// leaves the state Empty, which both parsers refuse. A successful Parse moves the state on to
// Parsed, so Init has to run again before the next field.
bool Jp2kRawImage::Init(const qemrender_jpeg2000_codestream_param* p)
{
    state = Empty;
    mBlocks.Clear();
    mPasses.Clear();
    mRecords.Clear();
    estimate = 0;
    // The tables point into the pools just cleared, so they are dropped here, even if the
    // parameters are then rejected.
    for (Component& c : comp)
        c = Component();
    if (!p || !p->valid || p->error || p->levels < 0 || p->levels > 6 || p->components < 1 || p->components >= 4 ||
        p->width <= 0 || p->height <= 0 || p->cblk_width < 4 || p->cblk_height < 4)
        return false;
    width = p->width;
    // A field has half the lines of an interlaced frame: 1080 become 540.
    height = p->interlaced ? p->height / 2 : p->height;
    if (height <= 0)
        return false;
    components = p->components;
    levels = p->levels;
    subsampled = p->subsampling != 0;
    const int L = levels;
    for (int c = 0; c < components; ++c) {
        Component& k = comp[c];
        // Subsampling halves the width of components 1 and 2 but not their height.
        const int s = (subsampled && c > 0) ? 2 : 1;
        k.cblk_width = p->cblk_width;
        k.cblk_height = p->cblk_height;
        int first = 0;
        for (int r = 0; r <= L; ++r) {
            Resolution& res = k.res[r];
            // Resolution L is the full size and each step down halves it, rounding up. With 5
            // levels, resolution 0 has scale 32, so 1920 by 1080 becomes 60 by 34.
            const std::int64_t scale = std::int64_t{1} << (L - r);
            res.width = CeilDiv(width, scale * s);
            res.height = CeilDiv(height, scale);
            res.precinct_width = p->useprecincts && r < p->precinct_count ? p->precinct_width[r] : 32768;
            res.precinct_height = p->useprecincts && r < p->precinct_count ? p->precinct_height[r] : 32768;
            if (res.precinct_width <= 0 || res.precinct_height <= 0)
                return false;
            res.precincts_across = CeilDiv(res.width, res.precinct_width);
            res.precincts_down = CeilDiv(res.height, res.precinct_height);
            // Code-blocks never reach across the precinct's share of a band.
            const int ppx = Log2Floor(res.precinct_width), ppy = Log2Floor(res.precinct_height);
            // Above resolution 0 a band covers half the precinct in each direction, hence the
            // exponent less one. With a precinct width of 64 and a nominal block width of 64, the
            // block width becomes min(64, 32) = 32.
            const int cbw = std::min(1 << Log2Floor(k.cblk_width), 1 << std::max(0, r > 0 ? ppx - 1 : ppx));
            const int cbh = std::min(1 << Log2Floor(k.cblk_height), 1 << std::max(0, r > 0 ? ppy - 1 : ppy));
            // Bands 1 to 3 lie one halving below their resolution: at full size the scale is 1 and
            // t is 2, so a width of 1920 gives bands 960 wide. Band 0 exists at resolution 0 alone
            // and has that resolution's size.
            const std::int64_t t = r == 0 ? scale : scale * 2;
            for (int b = r == 0 ? 0 : 1; b <= (r == 0 ? 0 : 3); ++b) {
                Subband& band = res.band[b];
                band.width = CeilDiv(width, t * s);
                band.height = CeilDiv(height, t);
                band.across = CeilDiv(band.width, cbw);
                band.down = CeilDiv(band.height, cbh);
                band.count = band.across * band.down;
                band.per_precinct_across = std::max(1, (r > 0 ? res.precinct_width / 2 : res.precinct_width) / cbw);
                band.per_precinct_down = std::max(1, (r > 0 ? res.precinct_height / 2 : res.precinct_height) / cbh);
                // The running sum gives each band its own slot range, in the order of resolution
                // and band; Block computes its index from it.
                band.first = first;
                first += band.count;
                if (first > kMaxBlocksPerComponent)
                    return false;
            }
        }
        k.blocks = first;
        // One empty slot per possible code-block; Block fills a slot when a parser first asks for
        // that position.
        k.table.assign(static_cast<std::size_t>(first), nullptr);
    }
    // Set last, so that the early returns above leave the image Empty.
    state = Initialised;
    return true;
}

// Finds the slot of a code-block and, with create, fills an empty one. Inside a band the slots run
// row by row: with 15 blocks across, row 2 and column 3 is slot first + 33. The result is null for
// a position outside the image, for band 0 above resolution 0 or another band at 0, for an absent
// block without create, and when the pool has no memory.
Jp2kRawCodeBlock* Jp2kRawImage::Block(int component, int resolution, int subband, int row, int column, bool create)
{
    if (component < 0 || component >= components || resolution < 0 || resolution > levels || subband < 0 ||
        subband > 3 || (resolution == 0) != (subband == 0) || row < 0 || column < 0)
        return nullptr;
    Component& k = comp[component];
    const Subband& band = k.res[resolution].band[subband];
    if (row >= band.down || column >= band.across)
        return nullptr;
    // A reference, so that the new pointer lands in the table itself.
    Jp2kRawCodeBlock*& slot = k.table[static_cast<std::size_t>(band.first + row * band.across + column)];
    if (!slot && create) {
        slot = mBlocks.Alloc(1);
        if (slot) {
            slot->component = component;
            slot->resolution = resolution;
            slot->subband = subband;
            slot->row = row;
            slot->column = column;
        }
    }
    return slot;
}

// Totals the bytes and finds the slope range of each component, so total_length and the records of
// the blocks must be final before it runs.
void Jp2kRawImage::Summarise()
{
    estimate = 4096;
    for (int c = 0; c < components; ++c) {
        Component& k = comp[c];
        // The limits start crossed, so the first record sets both. If they are still crossed after
        // the loop, there was no record and both become 0.
        k.low_slope = 65535;
        k.high_slope = 0;
        std::int64_t blocks = 0, bytes = 0;
        for (Jp2kRawCodeBlock* b : k.table) {
            if (!b)
                continue;
            ++blocks;
            bytes += b->total_length;
            for (int i = 0; i < b->record_count; ++i) {
                k.low_slope = std::min<int>(k.low_slope, b->records[i].slope);
                k.high_slope = std::max<int>(k.high_slope, b->records[i].slope);
            }
        }
        if (k.low_slope > k.high_slope)
            k.low_slope = k.high_slope = 0;
        // For 100 blocks with 50000 bytes this is 200 + 48 + 50000 = 50248. The block term stops
        // growing at 2236 blocks.
        k.estimate = 2 * std::min<std::int64_t>(blocks, 2236) + 48 + bytes;
        estimate += k.estimate;
    }
}

// Puts distortion per byte on a logarithmic 16-bit scale: a ratio of 1 gives 49152, and each
// doubling adds 256, so 4 gives 49664. A length of zero counts as the largest ratio and ends at
// 65535. The result is at least 2, because Jp2kConvexHull uses 0 to mark a pass as dropped.
std::uint16_t Jp2kSlopeOf(double distortion, double length)
{
    const double ratio = length > 0.0 ? std::min(distortion / length, 18446744073709551616.0) : 18446744073709551616.0;
    // Written as a negation so that a NaN ratio also ends here, before the logarithm.
    if (!(ratio > 0.0))
        return 2;
    const double s = 256.0 * std::log2(ratio) + 49152.0;
    if (s < 2.0)
        return 2;
    if (s > 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(s);
}

// Chooses the passes after which the block may be cut, so that the gain per byte falls from one
// cut to the next. It needs the length and distortion of all passes, and it replaces the block's
// records. Running out of record memory throws, which the IPX parser turns into a reason text.
void Jp2kConvexHull(Jp2kRawImage* image, Jp2kRawCodeBlock* b)
{
    const int n = b->passes;
    // Entry k + 1 is the total after pass k, and entry 0 is the empty block.
    std::vector<double> cumD(static_cast<std::size_t>(n) + 1, 0.0), cumL(static_cast<std::size_t>(n) + 1, 0.0);
    for (int k = 0; k < n; ++k) {
        cumD[static_cast<std::size_t>(k) + 1] = cumD[static_cast<std::size_t>(k)] + b->pass[k].distortion;
        cumL[static_cast<std::size_t>(k) + 1] = cumL[static_cast<std::size_t>(k)] + b->pass[k].length;
    }
    std::vector<std::uint16_t> slope(static_cast<std::size_t>(n), 0);
    std::vector<double> lambda(static_cast<std::size_t>(n), 0.0);
    // Nearest earlier pass still kept, or -1 for the start of the block; j + 1 then indexes the
    // totals correctly in both cases.
    auto previous = [&](int k) {
        int j = k - 1;
        while (j >= 0 && slope[static_cast<std::size_t>(j)] == 0)
            --j;
        return j;
    };
    for (int k = 0; k < n; ++k) {
        int j = previous(k);
        for (;;) {
            const double dD = cumD[static_cast<std::size_t>(k) + 1] - cumD[static_cast<std::size_t>(j + 1)];
            const double dL = cumL[static_cast<std::size_t>(k) + 1] - cumL[static_cast<std::size_t>(j + 1)];
            // No gain over the last kept cut, so the pass is no cut itself.
            if (dD <= 0.0) {
                slope[static_cast<std::size_t>(k)] = 0;
                break;
            }
            // An earlier cut stays only if its ratio is strictly higher; otherwise it is dropped
            // and the pass is measured from the one before. Take three passes of 100 bytes with
            // distortions 100, 300 and 50. The second has ratio 3 against 1, so the first goes and
            // the second becomes 400 / 200 = 2. The third has 0.5 and both stay.
            if (j >= 0 && (dL == 0.0 || !(lambda[static_cast<std::size_t>(j)] > dD / dL))) {
                slope[static_cast<std::size_t>(j)] = 0;
                j = previous(j);
                continue;
            }
            lambda[static_cast<std::size_t>(k)] = dL > 0.0 ? dD / dL : 18446744073709551616.0;
            const std::uint16_t s = Jp2kSlopeOf(dD, dL);
            slope[static_cast<std::size_t>(k)] = s;
            // Two falling ratios can round to the same 16-bit slope; the earlier cut then goes, so
            // that equal slopes do not stand side by side.
            if (j >= 0 && s >= slope[static_cast<std::size_t>(j)])
                slope[static_cast<std::size_t>(j)] = 0;
            break;
        }
    }
    int count = 0;
    for (int k = 0; k < n; ++k)
        count += slope[static_cast<std::size_t>(k)] != 0;
    b->record_count = 0;
    b->records = nullptr;
    // Index of the last record in use; -1 means that the block has no cut.
    b->truncation = -1;
    if (count == 0)
        return;
    b->records = image->AllocRecords(count);
    if (!b->records)
        throw std::bad_alloc();
    int last = 0;
    for (int k = 0; k < n; ++k) {
        if (!slope[static_cast<std::size_t>(k)])
            continue;
        const int cumulative = static_cast<int>(cumL[static_cast<std::size_t>(k) + 1]);
        // Holds the number of passes kept, the bytes up to the cut, the bytes since the previous
        // cut, and the slope. In the example above the records are 2 passes with 200 and 200
        // bytes, then 3 passes with 300 and 100.
        b->records[b->record_count++] = {k + 1, cumulative, cumulative - last, slope[static_cast<std::size_t>(k)]};
        last = cumulative;
    }
    b->truncation = b->record_count - 1;
}

// --- ADV

Jp2kRawEncoderADV::Jp2kRawEncoderADV(int mode) : mMode(mode)
{
    // Another mode leaves the parser unready, and Parse then fails at its first check.
    mReady = mode == 1 || mode == 2 || mode == 4;
}

// Finds the control and code-byte stream of each component for the mode at hand and has
// ParseStreams fill the image. It returns the image's estimate, or 0 with the cause in mReason.
// The state becomes Parsed after all components have succeeded, so a failure leaves it
// Initialised, possibly with some blocks already filled.
std::int64_t Jp2kRawEncoderADV::Parse(Jp2kRawImage* image, int field, const void* const* streams, const int* sizes)
{
    mReason.clear();
    if (!mReady || !image || image->state != Jp2kRawImage::Initialised || !streams || !sizes) {
        mReason = "raw image not initialised";
        return 0;
    }
    if (image->components < 1 || image->components > 3 || field < 0 || field > 1 || (mMode == 2 && field != 0)) {
        mReason = "component count or field";
        return 0;
    }
    auto stream = [&](int index, const std::uint8_t*& data, int& size) {
        data = static_cast<const std::uint8_t*>(streams[index]);
        size = sizes[index];
        return data != nullptr && size > 0;
    };
    const int L = image->levels;
    for (int c = 0; c < image->components; ++c) {
        if (mMode == 2) {
            for (int channel = 0; channel < 4; ++channel) {
                const std::uint8_t *control, *code;
                int controlSize, codeSize;
                // Control streams come first and code streams start 12 entries later: component 1,
                // channel 2 uses 6 and 18.
                if (!stream(4 * c + channel, control, controlSize) || !stream(4 * (3 + c) + channel, code, codeSize)) {
                    mReason = "missing stream";
                    return 0;
                }
                const Jp2kRawImage::Component& k = image->comp[c];
                int share = 0;
                if (L < 1) {
                    mReason = "no decomposition levels";
                    return 0;
                }
                // Channels 1 to 3 each carry one band of the top resolution and channel 0 the
                // rest. For 1920 by 1080 with blocks of 64, each such band is 960 by 540, or 15 by
                // 9 = 135 blocks, so channel 0 expects 405 fewer than the total.
                if (channel == 0) {
                    share = k.blocks;
                    for (int b = 1; b <= 3; ++b)
                        share -= k.res[L].band[b].count;
                } else {
                    share = k.res[L].band[channel].count;
                }
                if (!ParseStreams(image, c, channel, control, controlSize, code, codeSize, share))
                    return 0;
            }
        } else {
            const std::uint8_t *control, *code;
            int controlSize, codeSize;
            bool present;
            // In mode 1, field 1 and component 2 use streams 8 and 11. In mode 4, components 1 and
            // 2 share one pair, which is read once for each of them while ParseStreams passes over
            // the other's blocks.
            if (mMode == 1)
                present = stream(6 * field + c, control, controlSize) && stream(6 * field + 3 + c, code, codeSize);
            else
                present = stream(4 * field + (c == 0 ? 0 : 1), control, controlSize) &&
                          stream(4 * field + (c == 0 ? 2 : 3), code, codeSize);
            if (!present) {
                mReason = "missing stream";
                return 0;
            }
            if (!ParseStreams(image, c, 0, control, controlSize, code, codeSize, image->comp[c].blocks))
                return 0;
        }
    }
    image->Summarise();
    image->state = Jp2kRawImage::Parsed;
    return image->estimate;
}

// Walks two streams in step: cp counts control words, codeOffset the bytes of code. A block is a
// header word followed by one word per pass, and its bytes lie in the code stream padded to four.
// Headers do not give row and column, so the position follows from the order of the blocks. The
// walk ends after share blocks of this component.
bool Jp2kRawEncoderADV::ParseStreams(Jp2kRawImage* image, int component, int channel, const std::uint8_t* control,
                                     int controlSize, const std::uint8_t* code, int codeSize, int share)
{
    const int controlWords = controlSize / 4;
    if (codeSize < 8 || controlWords < 1) {
        mReason = "stream too short";
        return false;
    }
    const std::uint32_t a = BigWord(code), b = BigWord(code + 4);
    // The second word tells the two header forms apart. In the longer one the control stream also
    // starts with a word of its own, kept in c for the trailer test at the end.
    const bool twoWords = b == 0xfffffff0u || b == 0xfffffff1u;
    std::int64_t codeOffset;
    int cp = 0;
    std::uint32_t c = 0;
    if (twoWords) {
        if ((a & 0xffff) != 0xffff) {
            mReason = "code-byte stream header";
            return false;
        }
        codeOffset = 8;
        c = BigWord(control);
        cp = 1;
    } else {
        if (a != 0xfffffff0u && a != 0xfffffff1u) {
            mReason = "code-byte stream header";
            return false;
        }
        codeOffset = 4;
    }
    const int L = image->levels;
    std::unordered_map<int, int> counters;
    int parsed = 0;
    while (parsed < share) {
        if (cp >= controlWords) {
            mReason = "control stream ended before its code-blocks";
            return false;
        }
        const std::uint32_t h = BigWord(control + 4 * cp++);
        const int passes = static_cast<int>(h & 0x3f);
        // Bit 31 marks a header, and the pass count stands in it twice. Ten passes, for instance,
        // need 0x94000000 in the upper bits and 10 in the lower six. A mismatch means that the
        // walk is not at a header.
        if (!(h & 0x80000000u) || static_cast<int>((h >> 25) & 0x3f) != passes) {
            mReason = "code-block header";
            return false;
        }
        const int group = static_cast<int>((h >> 21) & 3);
        int band = static_cast<int>(((h >> 17) & 1) + 2 * ((h >> 16) & 1));
        const int m = static_cast<int>((h >> 12) & 7);
        const int headerComponent = static_cast<int>((h >> 10) & 3);
        const int missing = static_cast<int>((h >> 6) & 0xf);
        if (m >= 6) {
            mReason = "level out of range";
            return false;
        }
        // Tested before the pass words are read, including the last word that the skip below looks
        // at.
        if (cp + passes > controlWords) {
            mReason = "pass records beyond the control stream";
            return false;
        }
        if (mMode == 4 && component != 0 && headerComponent != component) {
            // The other chroma component's block: its passes and bytes.
            const std::uint32_t lastWord = passes > 0 ? BigWord(control + 4 * (cp + passes - 1)) : 0;
            cp += passes;
            // The last pass word holds the block's total length; without this step the following
            // blocks would take their bytes from the wrong place. A length of 13 advances by 16.
            codeOffset += ((lastWord & 0x7fff) + 3) & ~3u;
            continue;
        }
        int level = m;
        // In mode 2 the finest level has channels of its own, so levels in channel 0 count from
        // the next one down, and in the other channels the channel number is the band.
        if (mMode == 2) {
            if (channel == 0) {
                level = m + 1;
            } else {
                level = 0;
                band = channel;
            }
        }
        // Level 0 is the finest. With L = 5, level 0 and band 1 give resolution 5, while level 4
        // and band 0 give resolution 0.
        const int resolution = L - level - (band == 0 ? 1 : 0);
        if (resolution < 0 || resolution > L || (resolution == 0) != (band == 0)) {
            mReason = "level or subband outside the image";
            return false;
        }
        const Jp2kRawImage::Subband& geometry = image->comp[component].res[resolution].band[band];
        int row, column;
        const bool grouped = mMode == 2 && channel > 0;
        // Band and group are both below 4, so each combination has its own counter; n is the
        // number of its blocks seen before.
        const int key = (resolution * 4 + band) * 4 + (grouped ? group : 0);
        const int n = counters[key]++;
        if (grouped) {
            // A group holds every third column, starting at its own number. With 15 across, group
            // 1 has (15 - 1 + 2) / 3 = 5 columns: 1, 4, 7, 10 and 13. Its block n = 7 lies in row
            // 1, column 1 + 3 * 2 = 7. The test below comes before the division by columns.
            const int columns = (geometry.across - group + 2) / 3;
            if (group >= geometry.across || columns <= 0) {
                mReason = "position group outside the subband";
                return false;
            }
            row = n / columns;
            column = group + 3 * (n % columns);
        } else {
            if (geometry.across <= 0) {
                mReason = "empty subband";
                return false;
            }
            row = n / geometry.across;
            column = n % geometry.across;
        }
        // Equality is allowed, as a block without passes takes no bytes and may come at the very
        // end.
        if (codeOffset > codeSize) {
            mReason = "code bytes start beyond the code-byte stream";
            return false;
        }
        Jp2kRawCodeBlock* block = image->Block(component, resolution, band, row, column, true);
        // A block that already has passes or data was filled before, so this position came up
        // twice.
        if (!block || block->passes > 0 || block->chunk_count > 0) {
            mReason = "code-block position outside the subband, or twice";
            return false;
        }
        block->level = level;
        block->extent = grouped ? 64 : 64 << level;
        block->x = column * block->extent;
        block->y = row * block->extent;
        block->missing_msbs = missing;
        block->passes = passes;
        // An empty block still counts towards share, but keeps no records and takes no code bytes.
        if (passes == 0) {
            ++parsed;
            continue;
        }
        block->pass = image->AllocPasses(passes);
        // Enough for any header, whose six-bit count allows at most 63 passes. The number of
        // records is known only after the loop, so they are gathered here first.
        Jp2kPassRecord records[64];
        int recordCount = 0;
        if (!block->pass) {
            mReason = "out of memory";
            return false;
        }
        int previousCumulative = 0, lastPoint = 0;
        double previousSlope = 65535.0;
        bool lastFeasible = false;
        for (int k = 0; k < passes; ++k) {
            const std::uint32_t w = BigWord(control + 4 * cp++);
            if (w & 0x80000000u) {
                mReason = "pass record with bit 31";
                return false;
            }
            const int cumulative = static_cast<int>(w & 0x7fff);
            const bool feasible = (w & 0x8000) != 0;
            const bool forced = (w & 0x40000000u) != 0;
            // A signed 14-bit slope in steps of 1/128: 6400 stands for 50, and 0x3fff becomes -1
            // by the subtraction below.
            int raw = static_cast<int>((w >> 16) & 0x3fff);
            if (raw & 0x2000)
                raw -= 0x4000;
            // A fall would make the difference stored below negative, and it would wrap in 16
            // bits.
            if (cumulative < previousCumulative) {
                mReason = "pass lengths decrease";
                return false;
            }
            block->pass[k].length = static_cast<std::uint16_t>(cumulative - previousCumulative);
            // The slopes come with this stream, so no distortion is needed and Jp2kConvexHull is
            // not run.
            block->pass[k].distortion = 0.0f;
            previousCumulative = cumulative;
            lastFeasible = feasible;
            // A feasible pass becomes a cut if it adds bytes since the last one; a forced pass
            // becomes a cut in any case, with slope 0 if it adds none.
            if ((feasible && cumulative > lastPoint) || forced) {
                double slope = cumulative > lastPoint ? raw / 128.0 : 0.0;
                // Slopes may not rise from cut to cut. A feasible point that does gets 0, and
                // positive slopes after it then count as rises too; a forced point that does ends
                // the parse.
                if (slope > previousSlope) {
                    if (!feasible) {
                        mReason = "slope rises on a forced point";
                        return false;
                    }
                    slope = 0.0;
                }
                previousSlope = slope;
                records[recordCount++] = {k + 1, cumulative, cumulative - lastPoint,
                                          static_cast<std::uint16_t>(std::max(0, static_cast<int>(slope)))};
                lastPoint = cumulative;
            }
        }
        // The full length of the block must itself be a permitted cut.
        if (!lastFeasible) {
            mReason = "last pass is not a feasible point";
            return false;
        }
        block->total_length = previousCumulative;
        if (codeOffset + block->total_length > codeSize) {
            mReason = "code bytes beyond the code-byte stream";
            return false;
        }
        // Points into the caller's stream without copying, so the stream must outlive the use of
        // the image.
        block->chunk[0] = {code + codeOffset, static_cast<std::uint16_t>(block->total_length)};
        block->chunk_count = 1;
        codeOffset += (block->total_length + 3) & ~3;
        if (recordCount > 0) {
            block->records = image->AllocRecords(recordCount);
            if (!block->records) {
                mReason = "out of memory";
                return false;
            }
            std::copy(records, records + recordCount, block->records);
        }
        block->record_count = recordCount;
        // Becomes -1 when no pass made a record.
        block->truncation = recordCount - 1;
        ++parsed;
    }
    if (twoWords) {
        // The longer form ends as it began: the last whole word of the code stream repeats its
        // first, and the last control word repeats c.
        if (BigWord(code + ((codeSize / 4) - 1) * 4) != a || BigWord(control + (controlWords - 1) * 4) != c) {
            mReason = "stream trailer";
            return false;
        }
    }
    return true;
}

// --- IPX

namespace {

struct KlvPacket {
    std::uint32_t key;
    std::uint32_t length;  // words
    const std::uint8_t* value;
};

// Steps through the packets of a stream without copying their values. It cannot go back, so each
// pass over the stream in Parse starts a reader of its own.
class KlvReader {
public:
    KlvReader(const std::uint8_t* data, std::int64_t size) : mData(data), mSize(size) {}
    bool Next(KlvPacket& p)
    {
        // Fewer than eight bytes left hold no packet header and count as the regular end.
        if (mPos + 8 > mSize)
            return false;
        p.key = HostWord(mData + mPos);
        p.length = HostWord(mData + mPos + 4);
        // Compared with the bytes left in 64 bits, so that a huge length cannot wrap past the
        // test.
        if (static_cast<std::int64_t>(p.length) * 4 > mSize - mPos - 8)
            throw std::out_of_range("Invalid KLV Steam: packet beyond the end of the stream.");
        p.value = mData + mPos + 8;
        mPos += 8 + static_cast<std::int64_t>(p.length) * 4;
        return true;
    }

private:
    const std::uint8_t* mData;
    std::int64_t mSize;
    std::int64_t mPos = 0;
};

bool IsInfo(std::uint32_t key)
{
    // Unsigned wrap makes one comparison do for a range: keys 0xffff0000 to 0xffff07ff become 0 to
    // 2047, and others stay above.
    return key + 0x10000u < 2048u;
}

bool IsControl(std::uint32_t key)
{
    // Accepts 0xf0000000 to 0xf07fffff in the same way, which leaves out the keys of IsEnd.
    return key + 0x10000000u <= 0x7fffffu;
}

bool IsEnd(std::uint32_t key)
{
    // The mask leaves out bits 21 and 22, which hold the channel.
    return (key & 0xff9f0000u) == 0xf09e0000u;
}

const int kPassLengthPosition[12] = {1, 0, 9, 3, 2, 11, 5, 4, 13, 7, 6, 15};
const int kDistortionWord[3] = {16, 0, 24};

}  // namespace

// Reads the stream of one field three times: the info packets give the layout and the number of
// end marks, the control packets create the blocks with their pass lengths and distortions, and
// the data packets attach the bytes. The order matters, since the size of a block's last data
// packet follows from its pass lengths. Errors inside are thrown and end as mReason with a result
// of 0.
std::int64_t Jp2kRawEncoderIPX::Parse(Jp2kRawImage* image, int field, const void* const* streams, const int* sizes)
{
    mReason.clear();
    if (!mReady || !image || image->state != Jp2kRawImage::Initialised || !streams || !sizes || field < 0 ||
        field > 1) {
        mReason = "raw image not initialised";
        return 0;
    }
    const auto* data = static_cast<const std::uint8_t*>(streams[field]);
    const int size = sizes[field];
    if (!data || size <= 0) {
        mReason = "missing stream";
        return 0;
    }
    try {
        const int L = image->levels;
        int channel = -1, levels = -1;
        std::int64_t announced = -1;
        int base = 32;
        KlvPacket p;
        {
            KlvReader r(data, size);
            while (r.Next(p)) {
                if (!IsInfo(p.key))
                    continue;
                if (p.length > 8)
                    throw std::invalid_argument("Invalid KLV Steam: Image info packet to large.");
                const int ch = static_cast<int>((p.key >> 8) & 3);
                // The first info packet decides which channel is read; packets of other channels
                // are passed over from then on.
                if (channel < 0)
                    channel = ch;
                if (ch != channel)
                    continue;
                if ((p.key & 0xff) == 1 && p.length >= 2) {
                    levels = static_cast<int>(HostWord(p.value));
                    const std::uint32_t v = HostWord(p.value + 4) >> 2;
                    if (v > 10)
                        throw std::out_of_range("Invalid KLV Steam: code-block size out of range.");
                    // A word of 7 gives v = 1 and a base of 64. The limit on v keeps the shift at
                    // 15 or less.
                    base = 1 << (v + 5);
                }
                if (p.key & 0x400) {
                    if (p.length < 1)
                        throw std::invalid_argument("Invalid KLV Steam: last image info packet without a count.");
                    announced = HostWord(p.value + 4 * (p.length - 1));
                    break;
                }
            }
        }
        if (channel < 0 || announced < 0)
            throw std::invalid_argument("Invalid KLV Steam: no image info packets.");
        // Init laid out the tables for L levels, so another depth would put the blocks in wrong
        // slots.
        if (levels != L)
            throw std::invalid_argument("Invalid KLV Steam: decomposition levels differ from the parameters.");

        // Shared by the control and the data pass. The data pass does not create, so bytes for a
        // block without a control packet end the parse.
        auto locate = [&](int component, int c, int subband, int row, int column, bool create) {
            const int resolution = L - c - (subband == 0 ? 1 : 0);
            Jp2kRawCodeBlock* b = image->Block(component, resolution, subband, row, column, create);
            if (!b)
                throw std::out_of_range("Invalid KLV Steam: code-block outside the image.");
            b->level = c;
            // With base 64, level 2 gives 4 * 64 * 2 = 512.
            b->extent = (1 << c) * base * 2;
            b->x = column * b->extent;
            b->y = row * b->extent;
            return b;
        };
        {
            KlvReader r(data, size);
            while (r.Next(p)) {
                if (IsEnd(p.key)) {
                    if (p.length != 64)
                        throw std::invalid_argument(
                            "Invalid KLV Steam: Code-block control packet size differs from expected size of 256 byte");
                    if (static_cast<int>((p.key >> 21) & 3) == channel)
                        break;
                    continue;
                }
                if (!IsControl(p.key))
                    continue;
                if (p.length != 64)
                    throw std::invalid_argument(
                        "Invalid KLV Steam: Code-block control packet size differs from expected size of 256 byte");
                if (static_cast<int>((p.key >> 21) & 3) != channel)
                    continue;
                const int packet = static_cast<int>(p.key & 3);
                Jp2kRawCodeBlock* b =
                    locate(static_cast<int>((p.key >> 19) & 3), static_cast<int>((p.key >> 16) & 7),
                           static_cast<int>((p.key >> 14) & 3), static_cast<int>((p.key >> 2) & 0x3f),
                           static_cast<int>((p.key >> 8) & 0x3f), true);
                if (packet == 0) {
                    if (b->pass)
                        throw std::invalid_argument("Invalid KLV Steam: code-block announced twice.");
                    const std::uint32_t w = HostWord(p.value + 4 * 12);
                    b->missing_msbs = static_cast<int>(w & 0x1f);
                    const int planes = static_cast<int>((w >> 5) & 0x7ff);
                    // Ten planes give 28 passes. The limit of 94 is reached at 32 planes: four
                    // packets of 24 slots, less the two unused slots at the start.
                    b->passes = planes > 0 ? 3 * planes - 2 : 0;
                    if (b->passes > 94)
                        throw std::out_of_range("Invalid KLV Steam: more coding passes than control slots.");
                    if (b->passes > 0) {
                        b->pass = image->AllocPasses(b->passes);
                        if (!b->pass)
                            throw std::bad_alloc();
                    }
                } else if (!b->pass && b->passes == 0) {
                    // Packet 0 brings the pass count; a later packet of a block that has no passes
                    // holds nothing to store.
                    continue;
                }
                for (int slot = 24 * packet; slot < 24 * packet + 24; ++slot) {
                    // Pass 0 sits in slot 2. With 28 passes, packet 0 brings passes 0 to 21 and
                    // packet 1 the remaining 22 to 27.
                    const int pass = slot - 2;
                    if (pass < 0 || pass >= b->passes)
                        continue;
                    // A packet is two halves of 128 bytes with 12 slots each. Slot 29 is t = 5 in
                    // the first half of packet 1: its length is at byte 32 + 2 * 11 = 54 and its
                    // distortion in word 24 + 1 = 25.
                    const std::uint8_t* half = p.value + 128 * ((slot % 24) / 12);
                    const int t = slot % 12;
                    std::uint16_t length;
                    std::memcpy(&length, half + 32 + 2 * kPassLengthPosition[t], 2);
                    const std::uint32_t w = HostWord(half + 4 * (kDistortionWord[t % 3] + t / 3));
                    // The exponent stands one bit higher than in an IEEE float, so it moves down
                    // while the fraction stays and the sign is clear: 0x7f000000 becomes
                    // 0x3f800000, which is 1.0.
                    const std::uint32_t bits = ((w >> 1) & 0x7f800000u) | (w & 0x7fffffu);
                    float value;
                    std::memcpy(&value, &bits, 4);
                    b->pass[pass].length = length;
                    b->pass[pass].distortion = value / 1000000.0f;
                }
            }
        }
        {
            KlvReader r(data, size);
            std::int64_t marks = 0;
            // The end is found by counting packets with the last mark, not by an end packet.
            while (marks < announced) {
                if (!r.Next(p))
                    throw std::out_of_range("Invalid KLV Steam: stream ended before the last code-block data.");
                // These keys begin with 0xf and would otherwise pass as data of channel 3.
                if (IsInfo(p.key) || IsControl(p.key) || IsEnd(p.key))
                    continue;
                if (p.length == 32766)
                    continue;
                if (p.length != 32) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "Invalid KLV Steam: Codeblock data packet size 0x%08x differs from expected size of "
                                  "%d or 0x%08x byte\n",
                                  p.length, 32, 32766);
                    throw std::invalid_argument(text);
                }
                if (static_cast<int>(p.key >> 30) != channel)
                    continue;
                const int index = static_cast<int>(p.key & 0x3ff);
                const bool last = (p.key & 0x400) != 0;
                Jp2kRawCodeBlock* b =
                    locate(static_cast<int>((p.key >> 28) & 3), static_cast<int>((p.key >> 25) & 7),
                           static_cast<int>((p.key >> 23) & 3), static_cast<int>((p.key >> 11) & 0x3f),
                           static_cast<int>((p.key >> 17) & 0x3f), false);
                int total = 0;
                for (int k = 0; k < b->passes; ++k)
                    total += b->pass[k].length;
                if (total > 0 && index < 64) {
                    // A total of 300 bytes makes chunks 0 to 2 with 128, 128 and 44 bytes. Packets
                    // past the last chunk are not attached, though their mark still counts.
                    const int lastChunk = (total - 1) / 128;
                    if (index < lastChunk)
                        b->chunk[index] = {p.value, 128};
                    else if (index == lastChunk)
                        b->chunk[index] = {p.value, static_cast<std::uint16_t>(total - 128 * lastChunk)};
                    // Packets may come in another order, so this is the highest index plus one and
                    // can hide gaps; the loop after this pass looks for them.
                    if (index <= lastChunk)
                        b->chunk_count = std::max(b->chunk_count, index + 1);
                }
                if (last)
                    ++marks;
            }
        }
        // Runs after the whole stream is read, because the hull needs all passes and the bytes
        // must be complete.
        for (int c = 0; c < image->components; ++c) {
            for (Jp2kRawCodeBlock* b : image->comp[c].table) {
                if (!b)
                    continue;
                int total = 0;
                for (int k = 0; k < b->passes; ++k)
                    total += b->pass[k].length;
                // Every byte of the block must have arrived.
                const int needed = total > 0 ? (total - 1) / 128 + 1 : 0;
                // 64 chunks of 128 bytes limit a block to 8192 bytes.
                if (needed > 64 || b->chunk_count < needed)
                    throw std::out_of_range("Invalid KLV Steam: code-block data incomplete.");
                for (int i = 0; i < needed; ++i)
                    if (!b->chunk[i].data)
                        throw std::out_of_range("Invalid KLV Steam: code-block data incomplete.");
                b->total_length = total;
                Jp2kConvexHull(image, b);
            }
        }
    } catch (const std::exception& e) {
        mReason = e.what();
        return 0;
    }
    image->Summarise();
    image->state = Jp2kRawImage::Parsed;
    return image->estimate;
}
