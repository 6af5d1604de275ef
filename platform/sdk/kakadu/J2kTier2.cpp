// Tier-2 of the block level: the geometry of a one-tile codestream down to
// precincts and code-blocks, the packet order of every progression (with
// progression-order changes), tag trees, and reading and writing packets.
#include "platform/sdk/kakadu/J2kCodestream.h"

#include "platform/sdk/kakadu/kdu_messages.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kdu_kit {
namespace {

// Caps the code-blocks of the whole tile and, separately, the precincts of one resolution, so that
// damaged header fields raise an error before the large arrays are allocated.
const std::int64_t kMaxBlocks = std::int64_t{1} << 18;
const std::int64_t kMaxPackets = std::int64_t{1} << 22;
// Caps the canvas positions that one position-based progression volume may visit. Time is the
// concern here, since most positions may start no precinct at all.
const std::int64_t kMaxPositions = std::int64_t{1} << 22;

// Being noreturn, it relies on kdu_raise_error leaving by an exception or ending the program.
// Callers use it in the middle of an expression path without a fallback value after it.
[[noreturn]] void Malformed(const char* what)
{
    kdu_raise_error(std::string("Malformed JPEG 2000 packet data: ") + what);
}

// Rounds up for either sign, given b > 0. Integer division truncates toward zero, which is already
// upward for a negative a: 5 / 4 gives 2 and -5 / 4 gives -1. Negative values do arise, from the
// half-sample offsets of the bands in BuildTile.
std::int64_t CeilDivS(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// Rounds down for either sign, given b > 0: -5 / 4 becomes -((5 + 3) / 4) = -2, where plain
// division would give -1.
std::int64_t FloorDivS(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Yields 0 for 0 as well as for 1, and 2 for 5. The packet code uses it for the extra length bits
// that a segment of several passes gets.
int FloorLog2(int v)
{
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The number of bits needed to write v: 0 for 0, 3 for 5, 7 for 90.
int BitsFor(int v)
{
    int n = 0;
    while (v > 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

// --- bit I/O of packet headers, with the bit stuffing after 0xff

class BitWriter {
public:
    // Bits go straight into the caller's vector as bytes fill up, so the caller must append
    // nothing else to it until Flush has run.
    explicit BitWriter(std::vector<std::uint8_t>& out) : mOut(out) {}
    void Put(int bit)
    {
        // A full byte is held back until the next bit arrives. At least one written bit is
        // therefore always pending after a Put, and Flush has a byte to emit.
        if (mCount == 0)
            ByteOut();
        --mCount;
        mBuffer |= static_cast<unsigned>(bit & 1) << mCount;
    }
    void PutBits(int value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Put((value >> i) & 1);
    }
    // Emits the pending byte, padded with zero bits. If that byte was 0xff, ByteOut leaves mCount
    // at 7 and a zero byte must follow, so that a header never ends in 0xff. BitReader::Align
    // skips the same extra byte.
    void Flush()
    {
        ByteOut();
        if (mCount == 7)
            ByteOut();
    }

private:
    void ByteOut()
    {
        // The low byte of mBuffer is the one being filled, and the shift moves it to the high
        // byte. After 0xff only 7 bits are free in the next byte, which keeps its top bit 0, so
        // header bytes can't look like a marker of 0xff90 or above.
        mBuffer = (mBuffer << 8) & 0xffff;
        mCount = mBuffer == 0xff00 ? 7 : 8;
        mOut.push_back(static_cast<std::uint8_t>(mBuffer >> 8));
    }
    std::vector<std::uint8_t>& mOut;
    unsigned mBuffer = 0;
    int mCount = 8;
};

// The mirror of BitWriter. It starts with no bits loaded, so the first Get fetches the first byte.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    int Get()
    {
        if (mCount == 0)
            ByteIn();
        --mCount;
        return static_cast<int>((mBuffer >> mCount) & 1);
    }
    int GetBits(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | Get();
        return v;
    }
    // Ends the header: the rest of the current byte is padding. If the last byte read was 0xff,
    // the stuffed byte after it still belongs to the header and is consumed too.
    void Align()
    {
        if ((mBuffer & 0xff) == 0xff)
            ByteIn();
        mCount = 0;
    }
    // Counts whole bytes loaded, so it is the header's length only after Align.
    std::size_t Consumed() const { return mPos; }

private:
    void ByteIn()
    {
        mBuffer = (mBuffer << 8) & 0xffff;
        // After 0xff just the low 7 bits of the new byte are delivered, since the top one is the
        // stuffed bit.
        mCount = mBuffer == 0xff00 ? 7 : 8;
        // Running out of bytes inside a header is an error. Only a stream that ends between
        // packets is accepted as truncated, in ReadPackets.
        if (mPos >= mSize)
            Malformed("packet header beyond the tile data");
        mBuffer |= mData[mPos++];
    }
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
    unsigned mBuffer = 0;
    int mCount = 0;
};

// --- tag trees

class TagTree {
public:
    // Level 0 holds the leaves, and each further level halves both sides, rounding up, until one
    // root is left. A 5x3 tree has levels 5x3, 3x2, 2x1 and 1x1 at offsets 0, 15, 21 and 23, 24
    // nodes in all. Levels store offsets, not pointers, because mNodes reallocates while it grows.
    TagTree(int w, int h)
    {
        int lw = w, lh = h;
        for (;;) {
            mLevels.push_back({lw, lh, static_cast<int>(mNodes.size())});
            mNodes.resize(mNodes.size() + static_cast<std::size_t>(lw) * static_cast<std::size_t>(lh));
            if (lw <= 1 && lh <= 1)
                break;
            lw = (lw + 1) / 2;
            lh = (lh + 1) / 2;
        }
    }
    // Every ancestor takes the minimum of the leaves below it. All leaves must be set before the
    // first Encode: a later, smaller leaf would lower a node whose value or lower bound has
    // already been sent.
    void SetLeaf(int x, int y, int value)
    {
        for (const Level& l : mLevels) {
            Node& n = mNodes[static_cast<std::size_t>(l.offset + y * l.w + x)];
            n.value = std::min(n.value, value);
            x >>= 1;
            y >>= 1;
        }
    }
    // Tells the decoder whether the leaf's value is below the threshold, sending only what earlier
    // calls have not. Each 0 raises a node's lower bound by one and a 1 fixes its value. A lone
    // node of value 2 with threshold 3 gives 0, 0, 1, and a repeated call gives nothing.
    void Encode(BitWriter& bits, int x, int y, int threshold)
    {
        // Forty entries are ample: BuildTile limits a band to 2^18 blocks, so a precinct side has
        // at most 2^18 and its tree at most 19 levels.
        int path[40];
        const int depth = Path(x, y, path);
        int low = 0;
        for (int i = depth - 1; i >= 0; --i) {
            Node& n = mNodes[static_cast<std::size_t>(path[i])];
            // A node is never smaller than its parent, so the bound reached in the parent carries
            // down and those steps cost no bits.
            if (low > n.low)
                n.low = low;
            else
                low = n.low;
            while (low < threshold) {
                if (low >= n.value) {
                    // The closing 1 is sent once per node. Without the mark, every further leaf
                    // under this node would repeat it and the decoder would lose its place.
                    if (!n.known) {
                        bits.Put(1);
                        n.known = true;
                    }
                    break;
                }
                bits.Put(0);
                ++low;
            }
            n.low = low;
        }
    }
    // True when the leaf's value is below the threshold.
    bool Decode(BitReader& bits, int x, int y, int threshold)
    {
        int path[40];
        const int depth = Path(x, y, path);
        int low = 0;
        Node* n = nullptr;
        for (int i = depth - 1; i >= 0; --i) {
            n = &mNodes[static_cast<std::size_t>(path[i])];
            if (low > n->low)
                n->low = low;
            else
                low = n->low;
            // Until a 1 bit arrives the value stays at its huge initial number, so the loop stops
            // at the threshold and the final comparison is false. Once the value is known, no more
            // bits are read for this node. Bits match Encode only if leaves are visited in the
            // same order with compatible thresholds.
            while (low < threshold && low < n->value) {
                if (bits.Get())
                    n->value = low;
                else
                    ++low;
            }
            n->low = low;
        }
        // The path is walked from root to leaf, so n is the leaf here.
        return n->value < threshold;
    }
    int Value(int x, int y) const { return mNodes[static_cast<std::size_t>(y * mLevels[0].w + x)].value; }

private:
    struct Node {
        // Means "not known yet" when decoding, and is the neutral start for the minimum in SetLeaf
        // when encoding.
        int value = std::numeric_limits<int>::max();
        // The lower bound that coder and decoder have agreed on so far. It persists between calls,
        // which is what lets later layers continue where earlier ones stopped.
        int low = 0;
        bool known = false;
    };
    struct Level {
        int w, h, offset;
    };
    // Fills the path leaf first and root last, which is why Encode and Decode run through it
    // backwards.
    int Path(int x, int y, int* path) const
    {
        int depth = 0;
        for (const Level& l : mLevels) {
            path[depth++] = l.offset + y * l.w + x;
            x >>= 1;
            y >>= 1;
        }
        return depth;
    }
    std::vector<Level> mLevels;
    std::vector<Node> mNodes;
};

// The code-blocks of one band inside one precinct.
struct PrecinctBand {
    int bx0 = 0, by0 = 0, bw = 0, bh = 0;  // block indices relative to the band's first block
};

// Intersects the precinct's cell on the absolute block grid with the blocks the band really has.
// With ppx 8, xcb 6 and r 1, a precinct is 2 blocks wide in the band, so precinct column 3 covers
// blocks 6 and 7. If the band starts at block 5, bx0 is 1 and bw is 2.
PrecinctBand BlocksOfPrecinct(const Resolution& res, const Band& band, int r, int prec)
{
    PrecinctBand pb;
    // Guards the division and modulo by npx below.
    if (res.npx <= 0)
        return pb;
    const int pxa = res.px0 + prec % res.npx;
    const int pya = res.py0 + prec / res.npx;
    // Above resolution 0 a band has half the sampling of its resolution, so the precinct's
    // exponent is one less there.
    const int bppx = r == 0 ? res.ppx : res.ppx - 1;
    const int bppy = r == 0 ? res.ppy : res.ppy - 1;
    // The shift can't be negative, as BuildTile has already limited xcb and ycb to this same
    // exponent.
    const std::int64_t sx = std::int64_t{1} << (bppx - res.xcb);
    const std::int64_t sy = std::int64_t{1} << (bppy - res.ycb);
    const std::int64_t x0 = std::max<std::int64_t>(pxa * sx, band.cbx0);
    const std::int64_t x1 = std::min<std::int64_t>((pxa + 1) * sx, std::int64_t{band.cbx0} + band.nbx);
    const std::int64_t y0 = std::max<std::int64_t>(pya * sy, band.cby0);
    const std::int64_t y1 = std::min<std::int64_t>((pya + 1) * sy, std::int64_t{band.cby0} + band.nby);
    // A precinct may have no blocks in one band yet some in another. It then keeps its zero size,
    // and callers skip the band without reading or writing a bit.
    if (x1 > x0 && y1 > y0) {
        pb.bx0 = static_cast<int>(x0 - band.cbx0);
        pb.by0 = static_cast<int>(y0 - band.cby0);
        pb.bw = static_cast<int>(x1 - x0);
        pb.bh = static_cast<int>(y1 - y0);
    }
    return pb;
}

// The product fits an int because BuildTile rejects a resolution with more than kMaxBlocks
// precincts.
int PrecinctCount(const Resolution& res)
{
    return res.npx * res.npy;
}

struct BlockState {
    // The base width of the length fields. It starts at 3, only grows, and carries over from one
    // layer to the next, so reader and writer must raise it at the same points.
    int lblock = 3;
    // A block's first inclusion is coded in the tag tree, and each later one as a single bit.
    bool included = false;
};

// Per precinct and band: the two tag trees, created on first use.
struct PrecinctTrees {
    std::unique_ptr<TagTree> inclusion;
    std::unique_ptr<TagTree> zero;
};

// What the packet headers remember from one packet to the next. It has to live through the whole
// packet sequence and start fresh for each run over a tile, as trees and length widths build up
// layer by layer.
struct CodingState {
    // Indexed [component][resolution][precinct * 4 + band].
    std::vector<std::vector<std::vector<PrecinctTrees>>> trees;
    // Indexed [component][resolution][band][block].
    std::vector<std::vector<std::vector<std::vector<BlockState>>>> blocks;

    explicit CodingState(const Tile& tile)
    {
        trees.resize(tile.comps.size());
        blocks.resize(tile.comps.size());
        for (std::size_t c = 0; c < tile.comps.size(); ++c) {
            const TileComponent& tc = tile.comps[c];
            trees[c].resize(tc.res.size());
            blocks[c].resize(tc.res.size());
            for (std::size_t r = 0; r < tc.res.size(); ++r) {
                // Four slots per precinct make the index simple. A resolution has at most three
                // bands, so the last slot stays empty.
                trees[c][r].resize(static_cast<std::size_t>(PrecinctCount(tc.res[r])) * 4);
                for (const Band& b : tc.res[r].bands)
                    blocks[c][r].emplace_back(b.blocks.size());
            }
        }
    }
};

// The key leaves out the layer on purpose: all layers of a precinct share one pair of trees. The
// caller must have skipped empty bands, since a tree of size 0 has no nodes to walk.
PrecinctTrees& TreesOf(CodingState& state, const Packet& p, int bandIndex, const PrecinctBand& pb)
{
    PrecinctTrees& t = state.trees[static_cast<std::size_t>(p.comp)][static_cast<std::size_t>(p.res)]
                                  [static_cast<std::size_t>(p.prec) * 4 + static_cast<std::size_t>(bandIndex)];
    if (!t.inclusion) {
        t.inclusion.reset(new TagTree(pb.bw, pb.bh));
        t.zero.reset(new TagTree(pb.bw, pb.bh));
    }
    return t;
}

// A prefix code in which an all-ones field means "go on to the next range": 1 is 0, 2 is 10, 3 to
// 5 are 11 plus two bits, 6 to 36 are 1111 plus five bits. So 7 is written 1111 00001. The ranges
// must match GetPassCount exactly.
void PutPassCount(BitWriter& bits, int n)
{
    if (n == 1) {
        bits.Put(0);
    } else if (n == 2) {
        bits.PutBits(2, 2);
    } else if (n <= 5) {
        bits.PutBits(3, 2);
        bits.PutBits(n - 3, 2);
    } else if (n <= 36) {
        bits.PutBits(15, 4);
        bits.PutBits(n - 6, 5);
    } else {
        // The last range adds seven bits and ends at 37 + 127 = 164. WritePackets checks that
        // limit before it calls.
        bits.PutBits(15, 4);
        bits.PutBits(31, 5);
        bits.PutBits(n - 37, 7);
    }
}

// Undoes PutPassCount: a field of all ones (3 in two bits, 31 in five) is the escape to the next
// range, not a count. No result is below 1 or above 164.
int GetPassCount(BitReader& bits)
{
    if (!bits.Get())
        return 1;
    if (!bits.Get())
        return 2;
    int n = bits.GetBits(2);
    if (n != 3)
        return 3 + n;
    n = bits.GetBits(5);
    if (n != 31)
        return 6 + n;
    return 37 + bits.GetBits(7);
}

// With this mode bit each coding pass ends its own codeword segment, so the header carries one
// length per pass. Without it, one length covers all passes of the contribution.
bool TermAll(int modes)
{
    return (modes & 0x04) != 0;
}

// Bypass would end segments at other places, while the length code here knows only one segment per
// pass or one for all. Both packet functions call this before they touch any packet.
void CheckModes(int modes)
{
    if (modes & 0x01)
        kdu_raise_error("Code-blocks with the arithmetic-coder bypass are not handled at the block level.");
}

// The lengths of the codeword segments of passes [first, first + count).
std::vector<int> SegmentLengths(const kdu_block& block, int first, int count, int modes)
{
    std::vector<int> lengths;
    if (TermAll(modes)) {
        for (int i = 0; i < count; ++i)
            lengths.push_back(block.pass_lengths[static_cast<std::size_t>(first + i)]);
    } else {
        // Summing also suits blocks filled by ReadPackets, which puts the whole length on a
        // contribution's last pass and leaves 0 on the others.
        int sum = 0;
        for (int i = 0; i < count; ++i)
            sum += block.pass_lengths[static_cast<std::size_t>(first + i)];
        lengths.push_back(sum);
    }
    return lengths;
}

}  // namespace

// Derives everything from the header, going from tile to component, resolution, band and block,
// and leaves each block with its region and coding parameters. ReadPackets and WritePackets index
// into this layout, so it has to be run before them with the same header.
void BuildTile(const Header& h, Tile& tile)
{
    if (h.tiles_across != 1 || h.tiles_down != 1)
        kdu_raise_error("The block level handles codestreams of one tile only.");
    // The tile is the part of its grid cell that lies inside the image. The sums use 64 bits
    // because origin plus tile size may exceed an int.
    const std::int64_t tx0 = std::max<std::int64_t>(h.tx0, h.x0);
    const std::int64_t ty0 = std::max<std::int64_t>(h.ty0, h.y0);
    const std::int64_t tx1 = std::min<std::int64_t>(std::int64_t{h.tx0} + h.tw, h.x1);
    const std::int64_t ty1 = std::min<std::int64_t>(std::int64_t{h.ty0} + h.th, h.y1);
    std::int64_t totalBlocks = 0;
    // Replaces all earlier components. Bands are appended further down, so leftovers from a former
    // call would otherwise be counted twice.
    tile.comps.assign(h.comps.size(), TileComponent());
    for (std::size_t c = 0; c < h.comps.size(); ++c) {
        const ComponentSiz& siz = h.comps[c];
        const ComponentCoding& cod = h.coding[c];
        TileComponent& tc = tile.comps[c];
        // Component coordinates are canvas coordinates divided by the subsampling, rounded up at
        // both ends: canvas columns 0 to 641 with dx 2 become 0 to 321.
        tc.x0 = static_cast<int>(CeilDivS(tx0, siz.dx));
        tc.y0 = static_cast<int>(CeilDivS(ty0, siz.dy));
        tc.x1 = static_cast<int>(CeilDivS(tx1, siz.dx));
        tc.y1 = static_cast<int>(CeilDivS(ty1, siz.dy));
        const int L = cod.levels;
        if (L > 31)
            kdu_raise_error("Too many decomposition levels for the block level.");
        tc.res.resize(static_cast<std::size_t>(L) + 1);
        for (int r = 0; r <= L; ++r) {
            Resolution& res = tc.res[static_cast<std::size_t>(r)];
            // Resolution 0 is the smallest and L the full size, so r lies n halvings below full
            // size. A width of 641 with L = 5 gives ceil(641 / 32) = 21 at r = 0.
            const int n = L - r;
            res.x0 = static_cast<int>(CeilDivS(tc.x0, std::int64_t{1} << n));
            res.y0 = static_cast<int>(CeilDivS(tc.y0, std::int64_t{1} << n));
            res.x1 = static_cast<int>(CeilDivS(tc.x1, std::int64_t{1} << n));
            res.y1 = static_cast<int>(CeilDivS(tc.y1, std::int64_t{1} << n));
            res.ppx = cod.ppx[static_cast<std::size_t>(r)];
            res.ppy = cod.ppy[static_cast<std::size_t>(r)];
            // Precincts lie on a grid anchored at coordinate 0, not at the tile's corner, so the
            // first one may be cut by the tile edge.
            res.px0 = static_cast<int>(FloorDivS(res.x0, std::int64_t{1} << res.ppx));
            res.py0 = static_cast<int>(FloorDivS(res.y0, std::int64_t{1} << res.ppy));
            // An empty area must be left out explicitly. With x0 = x1 = 5 and precincts of 4,
            // floor gives 1 and ceil gives 2, which would count a precinct that isn't there.
            if (res.x1 > res.x0 && res.y1 > res.y0) {
                res.npx = static_cast<int>(CeilDivS(res.x1, std::int64_t{1} << res.ppx) - res.px0);
                res.npy = static_cast<int>(CeilDivS(res.y1, std::int64_t{1} << res.ppy) - res.py0);
            }
            if (static_cast<std::int64_t>(res.npx) * res.npy > kMaxBlocks)
                kdu_raise_error("Too many precincts for the block level.");
            // A code-block may not be larger than the precinct's share of a band, which above
            // resolution 0 is half the precinct. With xcb 6 and ppx 5 it becomes 4 there, and 5 at
            // resolution 0. A ppx of 0 above resolution 0 gives -1, which the next test rejects.
            res.xcb = std::min(cod.xcb, r > 0 ? res.ppx - 1 : res.ppx);
            res.ycb = std::min(cod.ycb, r > 0 ? res.ppy - 1 : res.ppy);
            if (res.xcb < 0 || res.ycb < 0)
                kdu_raise_error("Precinct too small for its code-blocks.");
            // Resolution 0 holds just the low-pass band, type 0. Each higher one adds types 1, 2
            // and 3.
            const int firstType = r == 0 ? 0 : 1;
            const int lastType = r == 0 ? 0 : 3;
            for (int type = firstType; type <= lastType; ++type) {
                Band band;
                band.type = type;
                // The number of decompositions behind the band. Resolutions 0 and 1 both have L,
                // and the highest resolution has 1.
                const int nb = r == 0 ? L : L - r + 1;
                // Types 1 and 3 are high-pass horizontally, types 2 and 3 vertically. These
                // samples sit half a step further along, hence the offset.
                const std::int64_t xob = (type == 1 || type == 3) ? 1 : 0;
                const std::int64_t yob = (type == 2 || type == 3) ? 1 : 0;
                // Without any decomposition nb is 0, and the shift by nb - 1 would be undefined.
                const std::int64_t half = nb > 0 ? (std::int64_t{1} << (nb - 1)) : 0;
                // For a component from 0 to 641 and nb 1, the horizontal high-pass band ends at
                // ceil(640 / 2) = 320 and the low-pass part at ceil(641 / 2) = 321, together 641.
                // At the start the numerator is -1, which CeilDivS rounds up to 0.
                band.x0 = static_cast<int>(CeilDivS(tc.x0 - half * xob, std::int64_t{1} << nb));
                band.y0 = static_cast<int>(CeilDivS(tc.y0 - half * yob, std::int64_t{1} << nb));
                band.x1 = static_cast<int>(CeilDivS(tc.x1 - half * xob, std::int64_t{1} << nb));
                band.y1 = static_cast<int>(CeilDivS(tc.y1 - half * yob, std::int64_t{1} << nb));
                band.cbx0 = static_cast<int>(FloorDivS(band.x0, std::int64_t{1} << res.xcb));
                band.cby0 = static_cast<int>(FloorDivS(band.y0, std::int64_t{1} << res.ycb));
                if (band.x1 > band.x0 && band.y1 > band.y0) {
                    band.nbx = static_cast<int>(CeilDivS(band.x1, std::int64_t{1} << res.xcb) - band.cbx0);
                    band.nby = static_cast<int>(CeilDivS(band.y1, std::int64_t{1} << res.ycb) - band.cby0);
                }
                // Counted over the whole tile and tested before this band's blocks are allocated.
                totalBlocks += static_cast<std::int64_t>(band.nbx) * band.nby;
                if (totalBlocks > kMaxBlocks)
                    kdu_raise_error("Too many code-blocks for the block level.");
                // Quantisation of the band.
                const int index = r == 0 ? 0 : 1 + 3 * (r - 1) + (type - 1);
                int step = 0;
                // Style 1 gives a step for the lowest band only. The others take its mantissa, the
                // low 11 bits, and an exponent lowered for each decomposition fewer: with L = 5
                // and exponent 10, a band with nb 1 gets 10 - 5 + 1 = 6.
                if (cod.quant_style == 1) {
                    const int e0 = cod.steps[0] >> 11;
                    const int e = e0 - L + nb;
                    if (e < 0)
                        Malformed("derived step exponent below 0");
                    step = (e << 11) | (cod.steps[0] & 0x7ff);
                } else {
                    // Steps are stored for resolution 0 first and then three per resolution. Type
                    // 3 at r = 2 has index 1 + 3 + 2 = 6 and so needs seven entries.
                    if (index >= static_cast<int>(cod.steps.size()))
                        Malformed("fewer quantisation steps than subbands");
                    step = cod.steps[static_cast<std::size_t>(index)];
                }
                band.step = step;
                // The exponent sits above the 11 mantissa bits. Guard bits 2 and exponent 10 give
                // 11 magnitude bit-planes.
                band.K_max = cod.guard_bits + (step >> 11) - 1;
                band.blocks.resize(static_cast<std::size_t>(band.nbx) * static_cast<std::size_t>(band.nby));
                for (int by = 0; by < band.nby; ++by) {
                    for (int bx = 0; bx < band.nbx; ++bx) {
                        kdu_block& b = band.blocks[static_cast<std::size_t>(by * band.nbx + bx)];
                        // Blocks lie on a grid anchored at 0 and are then clipped to the band, so
                        // those at the edges can be smaller. With xcb 6, block 5 starts at 320,
                        // and in a band that ends at 340 it is 20 wide.
                        const int gx0 = (band.cbx0 + bx) << res.xcb;
                        const int gy0 = (band.cby0 + by) << res.ycb;
                        const int bx0 = std::max(gx0, band.x0);
                        const int by0 = std::max(gy0, band.y0);
                        const int bx1 = std::min(gx0 + (1 << res.xcb), band.x1);
                        const int by1 = std::min(gy0 + (1 << res.ycb), band.y1);
                        b.region.pos = kdu_coords(bx0, by0);
                        b.region.size = kdu_coords(bx1 - bx0, by1 - by0);
                        b.size = b.region.size;
                        // A region-of-interest shift moves samples up by that many bit-planes, so
                        // the block must be able to hold them on top of the band's own.
                        b.K_max_prime = band.K_max + cod.roi_shift;
                        b.modes = cod.modes;
                        b.band_type = type;
                    }
                }
                // The order of appending, types 1, 2, 3, is also the order in which packet headers
                // and bodies run through the bands.
                res.bands.push_back(std::move(band));
            }
        }
    }
}

// Lists each packet at most once, in codestream order. Reader and writer both follow this list, so
// nothing in the stream needs to say which packet comes next. The tile must have been laid out by
// BuildTile from the same header.
std::vector<Packet> PacketOrder(const Header& h, const Tile& tile)
{
    const int comps = static_cast<int>(tile.comps.size());
    int maxRes = 0;
    std::int64_t total = 0;
    for (const TileComponent& tc : tile.comps) {
        maxRes = std::max(maxRes, static_cast<int>(tc.res.size()));
        // The total also bounds the visited marks allocated below, one for each packet.
        for (const Resolution& r : tc.res)
            total += static_cast<std::int64_t>(PrecinctCount(r)) * h.layers;
    }
    if (total > kMaxPackets)
        kdu_raise_error("Too many packets for the block level.");
    std::vector<Progression> volumes = h.pocs;
    // Without progression-order changes, one volume that covers everything stands in, so that the
    // loop below has a single form.
    if (volumes.empty())
        volumes.push_back({0, 0, h.layers, maxRes, comps, h.order});

    // Visited marks: [comp][res] -> precinct * layers + layer.
    std::vector<std::vector<std::vector<bool>>> done(static_cast<std::size_t>(comps));
    for (int c = 0; c < comps; ++c) {
        const TileComponent& tc = tile.comps[static_cast<std::size_t>(c)];
        done[static_cast<std::size_t>(c)].resize(tc.res.size());
        for (std::size_t r = 0; r < tc.res.size(); ++r)
            done[static_cast<std::size_t>(c)][r].assign(
                static_cast<std::size_t>(PrecinctCount(tc.res[r])) * static_cast<std::size_t>(h.layers), false);
    }
    std::vector<Packet> order;
    // Drops packets out of range or already listed. Volumes have no first layer of their own and
    // rely on these marks: if one volume ends at layer 2 and the next covers the same precincts up
    // to 5, the second adds only layers 2 to 4.
    auto emit = [&](int l, int r, int c, int p) {
        if (c < 0 || c >= comps || l < 0 || l >= h.layers)
            return;
        const TileComponent& tc = tile.comps[static_cast<std::size_t>(c)];
        if (r < 0 || r >= static_cast<int>(tc.res.size()) || p < 0 || p >= PrecinctCount(tc.res[static_cast<std::size_t>(r)]))
            return;
        auto mark = done[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]
                        [static_cast<std::size_t>(p) * static_cast<std::size_t>(h.layers) + static_cast<std::size_t>(l)];
        if (mark)
            return;
        done[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]
            [static_cast<std::size_t>(p) * static_cast<std::size_t>(h.layers) + static_cast<std::size_t>(l)] = true;
        order.push_back({l, r, c, p});
    };

    // Must be the same area as in BuildTile, as precinctAt compares positions with its top and
    // left edge.
    const std::int64_t tx0 = std::max<std::int64_t>(h.tx0, h.x0);
    const std::int64_t ty0 = std::max<std::int64_t>(h.ty0, h.y0);
    const std::int64_t tx1 = std::min<std::int64_t>(std::int64_t{h.tx0} + h.tw, h.x1);
    const std::int64_t ty1 = std::min<std::int64_t>(std::int64_t{h.ty0} + h.th, h.y1);

    // The precinct of (c, r) that starts at canvas position (x, y), or -1.
    auto precinctAt = [&](int c, int r, std::int64_t x, std::int64_t y) -> int {
        // Components may have different numbers of levels, so a resolution that exists in one can
        // be absent here.
        const TileComponent& tc = tile.comps[static_cast<std::size_t>(c)];
        if (r >= static_cast<int>(tc.res.size()))
            return -1;
        const Resolution& res = tc.res[static_cast<std::size_t>(r)];
        if (res.npx == 0 || res.npy == 0)
            return -1;
        // The halvings between this resolution and full size. Together with the precinct exponent
        // and the subsampling they give the precinct's size on the canvas.
        const int levelno = static_cast<int>(tc.res.size()) - 1 - r;
        const std::int64_t dx = h.comps[static_cast<std::size_t>(c)].dx;
        const std::int64_t dy = h.comps[static_cast<std::size_t>(c)].dy;
        const int rpx = res.ppx + levelno;
        const int rpy = res.ppy + levelno;
        if (rpx > 60 || rpy > 60)
            return -1;
        const std::int64_t trx0 = res.x0, try0 = res.y0;
        // A precinct starts on a multiple of its canvas size, or at the tile edge if that edge
        // cuts it. With ppx 7, one halving and dx 1 the size is 256. A tile that starts at 100 has
        // its first precinct at x = 100 and the second at 256. The horizontal test below works the
        // same way.
        if (!((y % (dy << rpy) == 0) || (y == ty0 && ((try0 << levelno) % (std::int64_t{1} << rpy)))))
            return -1;
        if (!((x % (dx << rpx) == 0) || (x == tx0 && ((trx0 << levelno) % (std::int64_t{1} << rpx)))))
            return -1;
        // Goes from the canvas to the resolution and on to the precinct grid, relative to the
        // first precinct. In the example above, x = 256 becomes 128 at the resolution, and 128 /
        // 128 - 50 / 128 gives column 1.
        const std::int64_t prci =
            FloorDivS(CeilDivS(x, dx << levelno), std::int64_t{1} << res.ppx) - FloorDivS(trx0, std::int64_t{1} << res.ppx);
        const std::int64_t prcj =
            FloorDivS(CeilDivS(y, dy << levelno), std::int64_t{1} << res.ppy) - FloorDivS(try0, std::int64_t{1} << res.ppy);
        if (prci < 0 || prcj < 0 || prci >= res.npx || prcj >= res.npy)
            return -1;
        return static_cast<int>(prci + prcj * res.npx);
    };
    // Finds the smallest precinct size on the canvas, separately across and down, over the
    // selected components and resolutions. Both stay 0 if nothing is selected, and positions then
    // visits nothing.
    auto steps = [&](int c0, int c1, int r0, int r1, std::int64_t& sx, std::int64_t& sy) {
        sx = sy = 0;
        for (int c = c0; c < c1 && c < comps; ++c) {
            const TileComponent& tc = tile.comps[static_cast<std::size_t>(c)];
            const int levels = static_cast<int>(tc.res.size()) - 1;
            for (int r = r0; r < r1 && r <= levels; ++r) {
                const Resolution& res = tc.res[static_cast<std::size_t>(r)];
                const int ex = res.ppx + levels - r, ey = res.ppy + levels - r;
                // Large exponents are cut to a step of 2^40, which keeps the shift from
                // overflowing.
                const std::int64_t dx = ex > 40 ? (std::int64_t{1} << 40) : (std::int64_t{h.comps[static_cast<std::size_t>(c)].dx} << ex);
                const std::int64_t dy = ey > 40 ? (std::int64_t{1} << 40) : (std::int64_t{h.comps[static_cast<std::size_t>(c)].dy} << ey);
                sx = sx == 0 ? dx : std::min(sx, dx);
                sy = sy == 0 ? dy : std::min(sy, dy);
            }
        }
        // A 4096x4096 tile with steps of 256 counts 17 * 17 = 289 positions. With steps of 1 it
        // would exceed the limit and be refused before the walk starts.
        if (sx > 0 && sy > 0 && ((tx1 - tx0) / sx + 1) * ((ty1 - ty0) / sy + 1) > kMaxPositions)
            kdu_raise_error("Too many precinct positions for the block level.");
    };
    // Goes row by row from the tile's corner, and after the first stop lands on multiples of the
    // step: from 100 with step 256 it visits 100, 256, 512.
    auto positions = [&](std::int64_t sx, std::int64_t sy, auto&& body) {
        if (sx <= 0 || sy <= 0)
            return;
        for (std::int64_t y = ty0; y < ty1; y += sy - (y % sy))
            for (std::int64_t x = tx0; x < tx1; x += sx - (x % sx))
                body(x, y);
    };

    // Volumes run in the order given and share the visited marks, so an earlier volume decides
    // where a packet goes.
    for (const Progression& v : volumes) {
        // The ends may lie beyond what the tile has, so they are clamped before they serve as loop
        // limits and indices.
        const int le = std::min(v.le, h.layers);
        const int re = std::min(v.re, maxRes);
        const int ce = std::min(v.ce, comps);
        switch (v.order) {
        case 0:  // LRCP
            for (int l = 0; l < le; ++l)
                for (int r = v.rs; r < re; ++r)
                    for (int c = v.cs; c < ce; ++c)
                        if (r < static_cast<int>(tile.comps[static_cast<std::size_t>(c)].res.size()))
                            for (int p = 0; p < PrecinctCount(tile.comps[static_cast<std::size_t>(c)].res[static_cast<std::size_t>(r)]); ++p)
                                emit(l, r, c, p);
            break;
        case 1:  // RLCP
            for (int r = v.rs; r < re; ++r)
                for (int l = 0; l < le; ++l)
                    for (int c = v.cs; c < ce; ++c)
                        if (r < static_cast<int>(tile.comps[static_cast<std::size_t>(c)].res.size()))
                            for (int p = 0; p < PrecinctCount(tile.comps[static_cast<std::size_t>(c)].res[static_cast<std::size_t>(r)]); ++p)
                                emit(l, r, c, p);
            break;
        // The step is taken over all resolutions of the volume, so a coarse resolution meets many
        // positions where none of its precincts starts. precinctAt returns -1 for those.
        case 2: {  // RPCL
            std::int64_t sx, sy;
            steps(v.cs, ce, v.rs, re, sx, sy);
            for (int r = v.rs; r < re; ++r)
                positions(sx, sy, [&](std::int64_t x, std::int64_t y) {
                    for (int c = v.cs; c < ce; ++c) {
                        const int p = precinctAt(c, r, x, y);
                        if (p >= 0)
                            for (int l = 0; l < le; ++l)
                                emit(l, r, c, p);
                    }
                });
            break;
        }
        // The position is the outermost loop here, so a single walk serves all components and
        // resolutions of the volume.
        case 3: {  // PCRL
            std::int64_t sx, sy;
            steps(v.cs, ce, v.rs, re, sx, sy);
            positions(sx, sy, [&](std::int64_t x, std::int64_t y) {
                for (int c = v.cs; c < ce; ++c)
                    for (int r = v.rs; r < re; ++r) {
                        const int p = precinctAt(c, r, x, y);
                        if (p >= 0)
                            for (int l = 0; l < le; ++l)
                                emit(l, r, c, p);
                    }
            });
            break;
        }
        // Each component is walked alone, with steps from its own subsampling and precincts. Any
        // order value other than 0 to 3 also ends up here.
        default: {  // CPRL
            for (int c = v.cs; c < ce; ++c) {
                std::int64_t sx, sy;
                steps(c, c + 1, v.rs, re, sx, sy);
                positions(sx, sy, [&](std::int64_t x, std::int64_t y) {
                    for (int r = v.rs; r < re; ++r) {
                        const int p = precinctAt(c, r, x, y);
                        if (p >= 0)
                            for (int l = 0; l < le; ++l)
                                emit(l, r, c, p);
                    }
                });
            }
            break;
        }
        }
    }
    return order;
}

// Follows PacketOrder through the data, reads each header in full, and then hands the body bytes
// to the blocks. Passes and bytes are appended, so the tile should come fresh from BuildTile. A
// stream that ends between packets returns normally with what was read, while one that ends inside
// a packet raises an error.
void ReadPackets(const Header& h, Tile& tile, const std::uint8_t* data, std::size_t size)
{
    for (const ComponentCoding& c : h.coding)
        CheckModes(c.modes);
    const std::vector<Packet> order = PacketOrder(h, tile);
    CodingState state(tile);
    std::size_t pos = 0;
    // All headers of a packet come before its first body byte, so the lengths are queued here. The
    // block pointers stay valid because no band's block array is resized meanwhile.
    struct Contribution {
        kdu_block* block;
        int newPasses;
        std::vector<int> lengths;
    };
    std::vector<Contribution> contributions;
    for (const Packet& p : order) {
        if (pos >= size)
            return;  // the rest of the packets is missing: a truncated codestream
        // The marker is optional before each packet, so its absence is no error. It can't be
        // confused with a header: after a header byte 0xff, the stuffed 0 bit keeps the next byte
        // below 0x80.
        if (h.sop && size - pos >= 6 && data[pos] == 0xff && data[pos + 1] == 0x91)
            pos += 6;
        TileComponent& tc = tile.comps[static_cast<std::size_t>(p.comp)];
        Resolution& res = tc.res[static_cast<std::size_t>(p.res)];
        const int modes = h.coding[static_cast<std::size_t>(p.comp)].modes;
        BitReader bits(data + pos, size - pos);
        contributions.clear();
        // A 0 as first bit means an empty packet. Nothing is queued, and Align then takes up the
        // rest of the byte.
        if (bits.Get()) {
            for (std::size_t bi = 0; bi < res.bands.size(); ++bi) {
                Band& band = res.bands[bi];
                const PrecinctBand pb = BlocksOfPrecinct(res, band, p.res, p.prec);
                if (pb.bw == 0 || pb.bh == 0)
                    continue;
                PrecinctTrees& trees = TreesOf(state, p, static_cast<int>(bi), pb);
                auto& blockStates = state.blocks[static_cast<std::size_t>(p.comp)][static_cast<std::size_t>(p.res)][bi];
                for (int y = 0; y < pb.bh; ++y) {
                    for (int x = 0; x < pb.bw; ++x) {
                        const std::size_t index =
                            static_cast<std::size_t>((pb.by0 + y) * band.nbx + pb.bx0 + x);
                        kdu_block& block = band.blocks[index];
                        BlockState& bs = blockStates[index];
                        bool included;
                        // Saved now because bs.included changes before the last use of it.
                        const bool first = !bs.included;
                        // The leaf holds the first layer in which the block appears. For a value
                        // of 2, thresholds 1 and 2 answer no, and layer 2 with threshold 3 answers
                        // yes.
                        if (first)
                            included = trees.inclusion->Decode(bits, x, y, p.layer + 1);
                        else
                            included = bits.Get() != 0;
                        if (!included)
                            continue;
                        if (first) {
                            // Raises the threshold until the value lies below it: a value of 3
                            // fails for 1, 2 and 3 and succeeds for 4, which gives 3 missing
                            // bit-planes. The limit ends the loop on a long run of 0 bits, so 73
                            // is the largest value accepted.
                            int i = 1;
                            while (!trees.zero->Decode(bits, x, y, i)) {
                                if (++i > 74)
                                    Malformed("missing bit-planes out of range");
                            }
                            block.missing_msbs = i - 1;
                            bs.included = true;
                        }
                        const int passes = GetPassCount(bits);
                        // The limit holds for the sum over all layers, so the passes from earlier
                        // packets count too.
                        if (block.num_passes + passes > 164)
                            Malformed("more than 164 coding passes in a code-block");
                        // Each 1 widens the length fields by one bit, for this and all later
                        // packets of the block. A 0 ends the run.
                        while (bits.Get()) {
                            if (++bs.lblock > 32)
                                Malformed("code-block length indicator out of range");
                        }
                        Contribution contribution{&block, passes, {}};
                        if (TermAll(modes)) {
                            for (int k = 0; k < passes; ++k)
                                contribution.lengths.push_back(bits.GetBits(bs.lblock));
                        } else {
                            // More passes earn more bits: with lblock 3 and 5 passes the field has
                            // 3 + 2 = 5 bits. The limit of 30 keeps the length within a positive
                            // int.
                            const int nbits = bs.lblock + FloorLog2(passes);
                            if (nbits > 30)
                                Malformed("code-block length too large");
                            contribution.lengths.push_back(bits.GetBits(nbits));
                        }
                        contributions.push_back(std::move(contribution));
                    }
                }
            }
        }
        // Has to come before Consumed, since a stuffed byte after a final 0xff still counts as
        // header.
        bits.Align();
        pos += bits.Consumed();
        if (h.eph) {
            if (size - pos < 2 || data[pos] != 0xff || data[pos + 1] != 0x92)
                Malformed("EPH marker missing");
            pos += 2;
        }
        // Bodies lie in the same order as the block entries in the header, hence the queue is run
        // front to back.
        for (Contribution& c : contributions) {
            kdu_block& block = *c.block;
            std::size_t bytes = 0;
            for (int length : c.lengths)
                bytes += static_cast<std::size_t>(length);
            // Tested before the copy, so a wrong length can't read past the data.
            if (bytes > size - pos)
                Malformed("code-block bytes beyond the tile data");
            block.byte_buffer.insert(block.byte_buffer.end(), data + pos, data + pos + bytes);
            pos += bytes;
            const int first = block.num_passes;
            block.num_passes += c.newPasses;
            // New entries start at 0. Without a length for each pass, just the last one of the
            // contribution is filled: 4 passes in 90 bytes are stored as 0, 0, 0, 90, and sums
            // over the passes still come out right.
            block.pass_lengths.resize(static_cast<std::size_t>(block.num_passes), 0);
            block.pass_slopes.resize(static_cast<std::size_t>(block.num_passes), 0);
            if (TermAll(modes)) {
                for (int k = 0; k < c.newPasses; ++k)
                    block.pass_lengths[static_cast<std::size_t>(first + k)] = c.lengths[static_cast<std::size_t>(k)];
            } else {
                block.pass_lengths[static_cast<std::size_t>(block.num_passes - 1)] = c.lengths[0];
            }
        }
    }
}

// The parts, joined in order, are the whole packet sequence. When splitting by component, a new
// part starts whenever the component changes, so a progression that alternates components gives
// several parts for each.
std::vector<std::vector<std::uint8_t>> WritePackets(const Header& h, const Tile& tile, bool splitByComponent)
{
    for (const ComponentCoding& c : h.coding)
        CheckModes(c.modes);
    const std::vector<Packet> order = PacketOrder(h, tile);
    CodingState state(tile);
    std::vector<std::vector<std::uint8_t>> parts;
    int lastComp = -1;
    int sopIndex = 0;
    for (const Packet& p : order) {
        // A block's passes all go into its layer 0 packet.
        if (p.layer != 0)
            continue;  // one quality layer
        if (parts.empty() || (splitByComponent && p.comp != lastComp))
            parts.emplace_back();
        lastComp = p.comp;
        std::vector<std::uint8_t>& out = parts.back();
        if (h.sop) {
            // Marker, segment length 4 and a 16-bit packet number, which wraps to 0 after 65535.
            const std::uint8_t sop[6] = {0xff, 0x91, 0, 4, static_cast<std::uint8_t>(sopIndex >> 8),
                                         static_cast<std::uint8_t>(sopIndex)};
            out.insert(out.end(), sop, sop + 6);
        }
        sopIndex = (sopIndex + 1) & 0xffff;
        const TileComponent& tc = tile.comps[static_cast<std::size_t>(p.comp)];
        const Resolution& res = tc.res[static_cast<std::size_t>(p.res)];
        const int modes = h.coding[static_cast<std::size_t>(p.comp)].modes;

        // Looks for a block with passes in any band of the precinct. If there is none, the packet
        // shrinks to a single 0 bit, padded to one byte.
        bool any = false;
        for (const Band& band : res.bands) {
            const PrecinctBand pb = BlocksOfPrecinct(res, band, p.res, p.prec);
            for (int y = 0; y < pb.bh && !any; ++y)
                for (int x = 0; x < pb.bw && !any; ++x)
                    any = band.blocks[static_cast<std::size_t>((pb.by0 + y) * band.nbx + pb.bx0 + x)].num_passes > 0;
        }
        BitWriter bits(out);
        std::vector<const kdu_block*> bodies;
        bits.Put(any ? 1 : 0);
        if (any) {
            for (std::size_t bi = 0; bi < res.bands.size(); ++bi) {
                const Band& band = res.bands[bi];
                const PrecinctBand pb = BlocksOfPrecinct(res, band, p.res, p.prec);
                if (pb.bw == 0 || pb.bh == 0)
                    continue;
                PrecinctTrees& trees = TreesOf(state, p, static_cast<int>(bi), pb);
                // Fills both trees for the whole precinct before anything is encoded, as the upper
                // nodes need the minimum over all leaves. With one layer, 0 stands for included
                // and 1 for not. A block without passes never has its zero leaf coded, yet its
                // K_max still enters the minima above it.
                for (int y = 0; y < pb.bh; ++y)
                    for (int x = 0; x < pb.bw; ++x) {
                        const kdu_block& b = band.blocks[static_cast<std::size_t>((pb.by0 + y) * band.nbx + pb.bx0 + x)];
                        trees.inclusion->SetLeaf(x, y, b.num_passes > 0 ? 0 : 1);
                        trees.zero->SetLeaf(x, y, b.num_passes > 0 ? b.missing_msbs : band.K_max);
                    }
                auto& blockStates = state.blocks[static_cast<std::size_t>(p.comp)][static_cast<std::size_t>(p.res)][bi];
                for (int y = 0; y < pb.bh; ++y) {
                    for (int x = 0; x < pb.bw; ++x) {
                        const std::size_t index = static_cast<std::size_t>((pb.by0 + y) * band.nbx + pb.bx0 + x);
                        const kdu_block& b = band.blocks[index];
                        BlockState& bs = blockStates[index];
                        // Runs for skipped blocks too, since the reader needs the answer for each
                        // one.
                        trees.inclusion->Encode(bits, x, y, 1);
                        if (b.num_passes <= 0)
                            continue;
                        if (b.num_passes > 164 || static_cast<int>(b.pass_lengths.size()) < b.num_passes)
                            kdu_raise_error("Code-block with an invalid pass count.");
                        // The unlimited threshold sends the value completely. The reader's rising
                        // thresholds consume the same bits in the same order, because a child's
                        // bound waits at the threshold until its parent is settled.
                        trees.zero->Encode(bits, x, y, std::numeric_limits<int>::max());
                        PutPassCount(bits, b.num_passes);
                        const std::vector<int> lengths = SegmentLengths(b, 0, b.num_passes, modes);
                        const int passesPerSegment = TermAll(modes) ? 1 : b.num_passes;
                        // One increment has to fit the longest segment, so the maximum is taken
                        // before any length is written. For 90 bytes in 4 passes, 7 bits are
                        // needed and 2 come from the pass count, so lblock must rise from 3 to 5:
                        // the bits 1, 1, 0, then 90 in 7 bits.
                        int increment = 0;
                        std::size_t bytes = 0;
                        for (int length : lengths) {
                            const int need = BitsFor(length) - FloorLog2(passesPerSegment);
                            increment = std::max(increment, need - bs.lblock);
                            bytes += static_cast<std::size_t>(length);
                        }
                        // Checked here so that the copy of the body further down can't run past
                        // the buffer.
                        if (bytes > b.byte_buffer.size())
                            kdu_raise_error("Code-block holds fewer bytes than its passes.");
                        for (int i = 0; i < increment; ++i)
                            bits.Put(1);
                        bits.Put(0);
                        bs.lblock += increment;
                        for (int length : lengths)
                            bits.PutBits(length, bs.lblock + FloorLog2(passesPerSegment));
                        bs.included = true;
                        bodies.push_back(&b);
                    }
                }
            }
        }
        // The header has to be complete in the output before the end marker or any body byte is
        // appended to the same vector.
        bits.Flush();
        if (h.eph) {
            out.push_back(0xff);
            out.push_back(0x92);
        }
        // Copies just the bytes that the pass lengths account for, the same sum the header
        // announced. Further bytes in the buffer are left out.
        for (const kdu_block* b : bodies) {
            std::size_t bytes = 0;
            for (int i = 0; i < b->num_passes; ++i)
                bytes += static_cast<std::size_t>(b->pass_lengths[static_cast<std::size_t>(i)]);
            out.insert(out.end(), b->byte_buffer.begin(), b->byte_buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
        }
    }
    return parts;
}

}  // namespace kdu_kit
