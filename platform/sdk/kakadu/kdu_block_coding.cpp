// The block coder: the MQ arithmetic coder and the three coding passes
// (significance propagation, magnitude refinement, cleanup with run
// lengths) over stripes of four rows.
#include "platform/sdk/kakadu/kdu_block_coding.h"

#include "platform/sdk/kakadu/kdu_messages.h"

#include <algorithm>
#include <cstdlib>

namespace {

// One row of the adaptive probability table. qe is the share of the interval given to the less
// probable symbol, nmps and nlps are the rows to move to after a renormalising symbol, and swap
// means that a less probable symbol also flips which value counts as more probable.
struct MqState {
    std::uint16_t qe;
    std::uint8_t nmps, nlps, swap;
};

const MqState kStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0ac1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1c01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1c01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0ac1, 31, 28, 0}, {0x09c1, 32, 29, 0}, {0x08a1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02a1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Contexts 0 to 8 come from ZeroContext, 9 to 13 from SignContext, and 14 to 16 serve refinement;
// with the run and uniform contexts that makes 19.
enum { kCtxRun = 17, kCtxUniform = 18, kContexts = 19 };

struct Context {
    std::uint8_t state = 0;
    std::uint8_t mps = 0;
};

void ResetContexts(Context* cx)
{
    // Both sides must start from these states, or the decoder would drift from the first symbols
    // on. Row 46 of kStates leads back to itself, so the uniform context does not adapt.
    for (int i = 0; i < kContexts; ++i)
        cx[i] = Context();
    cx[0].state = 4;
    cx[kCtxRun].state = 3;
    cx[kCtxUniform].state = 46;
}

// Codes decisions into bytes with an interval mA and a code register mC; mCt counts the shifts
// left until the next byte leaves mC. The last byte written can still take a carry, so ByteOut
// looks back at it, and the placeholder in front gives it a byte to look at from the start.
class MqEncoder {
public:
    MqEncoder() { mOut.push_back(0); }
    void Encode(Context& cx, int d)
    {
        const MqState& s = kStates[cx.state];
        mA -= s.qe;
        if (d == cx.mps) {
            if ((mA & 0x8000) == 0) {
                // The less probable symbol owns the lower qe of the interval unless the rest is
                // smaller; then the two change places, so that the likelier one keeps the larger
                // part. From mA = 0x8000 in state 0, 0x8000 - 0x5601 = 0x29ff is below 0x5601, so
                // the more probable symbol takes 0x5601 and mC stays put.
                if (mA < s.qe)
                    mA = s.qe;
                else
                    mC += s.qe;
                cx.state = s.nmps;
                Renorm();
            } else {
                mC += s.qe;
            }
        } else {
            if (mA < s.qe)
                mC += s.qe;
            else
                mA = s.qe;
            if (s.swap)
                cx.mps = static_cast<std::uint8_t>(1 - cx.mps);
            cx.state = s.nlps;
            Renorm();
        }
    }
    void Flush()
    {
        // Fills the low 16 bits of mC with 1s and steps back by 0x8000 if that leaves the
        // interval. As mA is at least 0x8000 between symbols, the result still lies inside it.
        const std::uint32_t temp = mC + mA;
        mC |= 0xffff;
        if (mC >= temp)
            mC -= 0x8000;
        mC <<= mCt;
        ByteOut();
        mC <<= mCt;
        ByteOut();
        // A final 0xff need not be kept, because MqDecoder reads 0xff for positions past the end.
        if (mOut.size() > 1 && mOut.back() == 0xff)
            mOut.pop_back();
    }
    // The coded bytes without the leading placeholder.
    std::vector<std::uint8_t> Bytes() const { return std::vector<std::uint8_t>(mOut.begin() + 1, mOut.end()); }
    // Bytes emitted so far, the last of which may still take a carry.
    std::size_t Pending() const { return mOut.size() - 1; }

private:
    void Renorm()
    {
        do {
            mA <<= 1;
            mC <<= 1;
            if (--mCt == 0)
                ByteOut();
        } while ((mA & 0x8000) == 0);
    }
    void ByteOut()
    {
        std::uint8_t& b = mOut.back();
        // After a 0xff byte just 7 new bits go out, placed so that the top bit of the new byte can
        // take a carry. A 0xff already written is therefore not incremented.
        if (b == 0xff) {
            mOut.push_back(static_cast<std::uint8_t>(mC >> 20));
            mC &= 0xfffff;
            mCt = 7;
        } else if (mC < 0x8000000) {
            mOut.push_back(static_cast<std::uint8_t>(mC >> 19));
            mC &= 0x7ffff;
            mCt = 8;
        } else {
            // The carry goes into the previous byte. If that makes it 0xff, the carry bit is
            // masked off and the 7-bit form follows; otherwise the cast to 8 bits drops it. b must
            // not be used after push_back, which may move the buffer.
            ++b;
            if (b == 0xff) {
                mC &= 0x7ffffff;
                mOut.push_back(static_cast<std::uint8_t>(mC >> 20));
                mC &= 0xfffff;
                mCt = 7;
            } else {
                mOut.push_back(static_cast<std::uint8_t>(mC >> 19));
                mC &= 0x7ffff;
                mCt = 8;
            }
        }
    }
    std::uint32_t mA = 0x8000;
    std::uint32_t mC = 0;
    int mCt = 12;
    std::vector<std::uint8_t> mOut;  // [0] stands for the byte before the data
};

// The mirror of MqEncoder, which must be asked for the same contexts in the same order to stay in
// step. It keeps a pointer to the data, not a copy, so the buffer has to outlive it.
class MqDecoder {
public:
    MqDecoder(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size)
    {
        mB = Byte(0);
        mC = static_cast<std::uint32_t>(mB) << 16;
        ByteIn();
        mC <<= 7;
        mCt -= 7;
        mA = 0x8000;
    }
    int Decode(Context& cx)
    {
        const MqState& s = kStates[cx.state];
        int d;
        mA -= s.qe;
        if ((mC >> 16) < s.qe) {
            // The code lies in the lower qe of the interval. If the rest is smaller than qe, the
            // encoder had exchanged the two parts, so this is the more probable symbol after all.
            if (mA < s.qe) {
                mA = s.qe;
                d = cx.mps;
                cx.state = s.nmps;
            } else {
                mA = s.qe;
                d = 1 - cx.mps;
                if (s.swap)
                    cx.mps = static_cast<std::uint8_t>(1 - cx.mps);
                cx.state = s.nlps;
            }
            Renorm();
        } else {
            mC -= static_cast<std::uint32_t>(s.qe) << 16;
            if ((mA & 0x8000) == 0) {
                if (mA < s.qe) {
                    d = 1 - cx.mps;
                    if (s.swap)
                        cx.mps = static_cast<std::uint8_t>(1 - cx.mps);
                    cx.state = s.nlps;
                } else {
                    d = cx.mps;
                    cx.state = s.nmps;
                }
                Renorm();
            } else {
                d = cx.mps;
            }
        }
        return d;
    }

private:
    int Byte(std::size_t i) const { return i < mSize ? mData[i] : 0xff; }
    void ByteIn()
    {
        if (mB == 0xff) {
            const int next = Byte(mPos + 1);
            // A byte above 0x8f after 0xff is taken as a marker or the end: mPos stays where it is
            // and 1 bits are fed from then on. An empty or shortened segment thus decodes without
            // reading outside mData.
            if (next > 0x8f) {
                mC += 0xff00;
                mCt = 8;
            } else {
                ++mPos;
                mB = next;
                mC += static_cast<std::uint32_t>(mB) << 9;
                mCt = 7;
            }
        } else {
            ++mPos;
            mB = Byte(mPos);
            mC += static_cast<std::uint32_t>(mB) << 8;
            mCt = 8;
        }
    }
    void Renorm()
    {
        do {
            if (mCt == 0)
                ByteIn();
            mA <<= 1;
            mC <<= 1;
            --mCt;
        } while ((mA & 0x8000) == 0);
    }
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
    int mB = 0;
    std::uint32_t mA = 0;
    std::uint32_t mC = 0;
    int mCt = 0;
};

// Per-sample state with a border of one sample on every side.
enum : std::uint8_t { kSig = 1, kNeg = 2, kVisited = 4, kRefined = 8 };

class Flags {
public:
    Flags(int w, int h) : mW(w), mH(h), mStride(w + 2), mFlags(static_cast<std::size_t>((w + 2) * (h + 2)), 0) {}
    std::uint8_t& At(int x, int y) { return mFlags[static_cast<std::size_t>((y + 1) * mStride + x + 1)]; }
    std::uint8_t Get(int x, int y) const { return mFlags[static_cast<std::size_t>((y + 1) * mStride + x + 1)]; }
    void Counts(int x, int y, int& h, int& v, int& d) const
    {
        // These sums rely on kSig being 1, so that a masked flag counts as one neighbour. At the
        // block edges the border supplies flags that stay 0.
        h = (Get(x - 1, y) & kSig) + (Get(x + 1, y) & kSig);
        v = (Get(x, y - 1) & kSig) + (Get(x, y + 1) & kSig);
        d = (Get(x - 1, y - 1) & kSig) + (Get(x + 1, y - 1) & kSig) + (Get(x - 1, y + 1) & kSig) +
            (Get(x + 1, y + 1) & kSig);
    }
    bool AnyNeighbour(int x, int y) const
    {
        int h, v, d;
        Counts(x, y, h, v, d);
        return h + v + d > 0;
    }
    int SignContext(int x, int y, int& xorBit) const
    {
        // The sign counts only once its sample is significant. The encoder sets kNeg on all
        // negative samples before the first pass, and using it early would pick a context that the
        // decoder cannot reproduce.
        auto contribution = [&](int xx, int yy) {
            const std::uint8_t f = Get(xx, yy);
            return (f & kSig) ? ((f & kNeg) ? -1 : 1) : 0;
        };
        const int hc = std::max(-1, std::min(1, contribution(x - 1, y) + contribution(x + 1, y)));
        const int vc = std::max(-1, std::min(1, contribution(x, y - 1) + contribution(x, y + 1)));
        // Opposite neighbourhoods share a context and differ in xorBit. One positive left
        // neighbour gives hc = 1, vc = 0, hence context 12 and xorBit 0; a negative one gives hc =
        // -1, hence context 12 and xorBit 1.
        static const int kCtx[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}};  // [hc+1][vc+1] mirrored below
        static const int kXor[3][3] = {{1, 1, 1}, {1, 0, 0}, {0, 0, 0}};
        xorBit = kXor[hc + 1][vc + 1];
        return kCtx[hc + 1][vc + 1];
    }
    void ClearVisited()
    {
        for (std::uint8_t& f : mFlags)
            f = static_cast<std::uint8_t>(f & ~kVisited);
    }
    int W() const { return mW; }
    int H() const { return mH; }

private:
    int mW, mH, mStride;
    std::vector<std::uint8_t> mFlags;
};

int ZeroContext(int h, int v, int d, int band)
{
    // Band 1 uses the rules of the final branches with horizontal and vertical exchanged: a single
    // horizontal neighbour gives context 5 in band 0 but 3 in band 1. Band 3 goes by the diagonal
    // count first.
    if (band == 1)
        std::swap(h, v);
    if (band == 3) {
        const int hv = h + v;
        if (d >= 3)
            return 8;
        if (d == 2)
            return hv >= 1 ? 7 : 6;
        if (d == 1)
            return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    }
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2)
        return 4;
    if (v == 1)
        return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
}

// One of the three passes over the stripes at bit-plane p. Coder is the
// encoder or the decoder side, whose Bit(context, value) codes or returns
// a decision.
template <typename Coder>
void RunPass(int type, int p, Flags& f, std::uint32_t* mag, Coder& coder, int band)
{
    const int w = f.W(), h = f.H();
    const std::uint32_t bit = 1u << p;
    for (int y0 = 0; y0 < h; y0 += 4) {
        const int rows = std::min(4, h - y0);
        for (int x = 0; x < w; ++x) {
            int start = 0;
            // A full column of four samples with nothing significant in or next to it is coded as
            // one decision. The columns of a shorter last stripe go straight to the sample loop
            // below.
            if (type == 2 && rows == 4) {
                bool run = true;
                for (int k = 0; k < 4 && run; ++k) {
                    const std::uint8_t fl = f.Get(x, y0 + k);
                    run = !(fl & (kSig | kVisited)) && !f.AnyNeighbour(x, y0 + k);
                }
                if (run) {
                    int first = 4;
                    for (int k = 0; k < 4; ++k)
                        if (coder.Known() && (mag[(y0 + k) * w + x] & bit)) {
                            first = k;
                            break;
                        }
                    const int any = coder.Bit(kCtxRun, first < 4 ? 1 : 0);
                    if (!any)
                        continue;
                    int r = coder.Known() ? first : 0;
                    // The row goes out as two bits, high bit first, so row 2 is coded as 1, 0.
                    // Both sides rebuild r from the returned bits, which lets the code after this
                    // serve encoder and decoder alike.
                    const int hi = coder.Bit(kCtxUniform, (r >> 1) & 1);
                    const int lo = coder.Bit(kCtxUniform, r & 1);
                    r = (hi << 1) | lo;
                    const int y = y0 + r;
                    mag[y * w + x] |= bit;
                    int xorBit;
                    const int ctx = f.SignContext(x, y, xorBit);
                    // The sign is coded XORed with its prediction, and the second XOR undoes that,
                    // so negative holds the real sign on both sides.
                    const int negative = coder.Bit(ctx, (coder.Known() ? ((f.At(x, y) & kNeg) ? 1 : 0) : 0) ^ xorBit) ^ xorBit;
                    coder.Significant(x, y, negative, p);
                    f.At(x, y) = static_cast<std::uint8_t>((f.At(x, y) & ~kNeg) | kSig | (negative ? kNeg : 0));
                    // The rows above r are known to be 0 in this plane and r itself is done, so
                    // the sample loop resumes just below it.
                    start = r + 1;
                }
            }
            for (int k = start; k < rows; ++k) {
                const int y = y0 + k;
                std::uint8_t& fl = f.At(x, y);
                if (type == 0) {
                    if ((fl & kSig) || !f.AnyNeighbour(x, y))
                        continue;
                    int hh, vv, dd;
                    f.Counts(x, y, hh, vv, dd);
                    // Set even when the decision is 0, so that the cleanup pass of this plane does
                    // not code the sample a second time.
                    fl |= kVisited;
                    if (coder.Bit(ZeroContext(hh, vv, dd, band), (mag[y * w + x] & bit) ? 1 : 0)) {
                        mag[y * w + x] |= bit;
                        int xorBit;
                        const int ctx = f.SignContext(x, y, xorBit);
                        const int negative = coder.Bit(ctx, (coder.Known() ? ((fl & kNeg) ? 1 : 0) : 0) ^ xorBit) ^ xorBit;
                        coder.Significant(x, y, negative, p);
                        fl = static_cast<std::uint8_t>((fl & ~kNeg) | kSig | (negative ? kNeg : 0));
                    }
                } else if (type == 1) {
                    // A visited sample became significant in this same plane, so this bit of it
                    // has already been coded.
                    if (!(fl & kSig) || (fl & kVisited))
                        continue;
                    // Context 16 holds from the second refinement of a sample on; the first one
                    // uses 15 or 14, depending on whether a neighbour is significant.
                    int ctx = 16;
                    if (!(fl & kRefined))
                        ctx = f.AnyNeighbour(x, y) ? 15 : 14;
                    const int b = coder.Bit(ctx, (mag[y * w + x] & bit) ? 1 : 0);
                    if (b)
                        mag[y * w + x] |= bit;
                    coder.Refined(x, y, p);
                    fl |= kRefined;
                } else {
                    if ((fl & kSig) || (fl & kVisited))
                        continue;
                    int hh, vv, dd;
                    f.Counts(x, y, hh, vv, dd);
                    if (coder.Bit(ZeroContext(hh, vv, dd, band), (mag[y * w + x] & bit) ? 1 : 0)) {
                        mag[y * w + x] |= bit;
                        int xorBit;
                        const int ctx = f.SignContext(x, y, xorBit);
                        const int negative = coder.Bit(ctx, (coder.Known() ? ((fl & kNeg) ? 1 : 0) : 0) ^ xorBit) ^ xorBit;
                        coder.Significant(x, y, negative, p);
                        fl = static_cast<std::uint8_t>((fl & ~kNeg) | kSig | (negative ? kNeg : 0));
                    }
                }
            }
        }
    }
}

// The decoder side: decisions come from the arithmetic decoder.
struct DecodeSide {
    MqDecoder mq;
    Context cx[kContexts];
    DecodeSide(const std::uint8_t* d, std::size_t n) : mq(d, n) { ResetContexts(cx); }
    bool Known() const { return false; }
    int Bit(int ctx, int) { return mq.Decode(cx[ctx]); }
    void Significant(int, int, int, int) {}
    void Refined(int, int, int) {}
};

// The encoder side: decisions come from the samples, and the squared-error
// reduction of each pass is summed.
struct EncodeSide {
    MqEncoder mq;
    Context cx[kContexts];
    const std::uint32_t* full;  // the magnitudes to code
    int w;
    double distortion = 0.0;
    EncodeSide() { ResetContexts(cx); }
    bool Known() const { return true; }
    int Bit(int ctx, int value)
    {
        mq.Encode(cx[ctx], value);
        return value;
    }
    static double Error(double m, double rec) { return (m - rec) * (m - rec); }
    void Significant(int x, int y, int, int p)
    {
        // Assumes a decoder that places the value in the middle of its interval. For m = 5 at p =
        // 2, rec = 4 + 2 = 6, so the error falls from 25 to 1 and 24 is added.
        const double m = full[y * w + x];
        const std::uint32_t above = full[y * w + x] >> p << p;
        const double rec = above + 0.5 * (1u << p);
        distortion += m * m - Error(m, rec);
    }
    void Refined(int x, int y, int p)
    {
        // The gain from halving the interval. For m = 5 at p = 1 the estimate moves from 6 to 5
        // and the gain is 1; at p = 0 it moves from 5 to 5.5 and the gain is -0.25, so the sum of
        // a pass can be negative.
        const double m = full[y * w + x];
        const std::uint32_t before = full[y * w + x] >> (p + 1) << (p + 1);
        const std::uint32_t after = full[y * w + x] >> p << p;
        distortion += Error(m, before + 0.5 * (2u << p)) - Error(m, after + 0.5 * (1u << p));
    }
};

}  // namespace

void kdu_block_decoder::decode(kdu_block* b)
{
    const int w = b->size.x, h = b->size.y;
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || w * h > 4096)
        kdu_raise_error("Code-block size out of range for the block coder.");
    if (b->modes != 0)
        kdu_raise_error("The block coder handles code-block style 0 only.");
    const int planes = b->K_max_prime - b->missing_msbs;
    // The top plane has a cleanup pass alone and the planes below have three passes, hence 3 *
    // planes - 2: with 4 planes, up to 10 passes.
    if (b->num_passes > 0 && (planes <= 0 || planes > 31 || b->num_passes > 3 * planes - 2))
        kdu_raise_error("Code-block with more coding passes than bit-planes.");
    std::vector<std::uint32_t> mag(static_cast<std::size_t>(w * h), 0);
    Flags f(w, h);
    if (b->num_passes > 0) {
        std::size_t bytes = 0;
        for (int i = 0; i < b->num_passes && i < static_cast<int>(b->pass_lengths.size()); ++i)
            bytes += static_cast<std::size_t>(b->pass_lengths[static_cast<std::size_t>(i)]);
        bytes = std::min(bytes, b->byte_buffer.size());
        DecodeSide side(b->byte_buffer.data(), bytes);
        // Coding starts with the cleanup pass of the top plane, then runs types 0, 1 and 2 on the
        // planes below. The visited marks belong to one plane, so they are cleared after its
        // cleanup pass. encode steps through the passes in the same way.
        int p = planes - 1, type = 2;
        for (int pass = 0; pass < b->num_passes; ++pass) {
            RunPass(type, p, f, mag.data(), side, b->band_type);
            if (type == 2) {
                f.ClearVisited();
                --p;
                type = 0;
            } else {
                ++type;
            }
        }
    }
    b->sample_buffer.assign(static_cast<std::size_t>(w * h), 0);
    for (int i = 0; i < w * h; ++i) {
        const std::int32_t v = static_cast<std::int32_t>(mag[static_cast<std::size_t>(i)]);
        b->sample_buffer[static_cast<std::size_t>(i)] = (f.Get(i % w, i / w) & kNeg) ? -v : v;
    }
}

void kdu_block_encoder::encode(kdu_block* b)
{
    const int w = b->size.x, h = b->size.y;
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || w * h > 4096 ||
        b->sample_buffer.size() < static_cast<std::size_t>(w * h))
        kdu_raise_error("Code-block size out of range for the block coder.");
    if (b->modes != 0)
        kdu_raise_error("The block coder handles code-block style 0 only.");
    const int planes = b->K_max_prime - b->missing_msbs;
    std::vector<std::uint32_t> full(static_cast<std::size_t>(w * h));
    std::uint32_t largest = 0;
    Flags f(w, h);
    for (int i = 0; i < w * h; ++i) {
        const std::int32_t v = b->sample_buffer[static_cast<std::size_t>(i)];
        full[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::abs(v));
        largest = std::max(largest, full[static_cast<std::size_t>(i)]);
        if (v < 0)
            f.At(i % w, i / w) |= kNeg;
    }
    // With 3 planes a largest magnitude of 7 is accepted and 8 is refused, since 8 >> 3 is 1. The
    // passes start at plane planes - 1, so a higher bit would otherwise be dropped without notice.
    if (planes > 31 || (planes <= 0 && largest > 0) || (planes > 0 && planes < 32 && (largest >> planes) != 0))
        kdu_raise_error("Code-block samples exceed the bit-planes of their subband.");
    const int allPasses = planes > 0 ? 3 * planes - 2 : 0;
    const int passes = (b->num_passes > 0 && b->num_passes < allPasses) ? b->num_passes : allPasses;
    b->pass_lengths.clear();
    b->pass_slopes.clear();
    b->pass_distortions.clear();
    b->byte_buffer.clear();
    // Reset only after the caller's cap has been read above. A block of zeros then returns with no
    // passes and no bytes.
    b->num_passes = 0;
    if (largest == 0 || passes == 0)
        return;
    EncodeSide side;
    side.full = full.data();
    side.w = w;
    std::vector<std::size_t> rates;
    int p = planes - 1, type = 2;
    for (int pass = 0; pass < passes; ++pass) {
        side.distortion = 0.0;
        // The coder reads the bit of plane p from the full magnitudes.
        RunPass(type, p, f, full.data(), side, b->band_type);
        b->pass_distortions.push_back(side.distortion);
        // Estimates how many bytes a decoder needs to finish this pass: those written so far plus
        // an allowance for what is still in the coder's registers. With 10 bytes pending it gives
        // 12, with none 3.
        rates.push_back(side.mq.Pending() >= 1 ? side.mq.Pending() - 1 + 3 : 3);
        if (type == 2) {
            f.ClearVisited();
            --p;
            type = 0;
        } else {
            ++type;
        }
    }
    side.mq.Flush();
    b->byte_buffer = side.mq.Bytes();
    const std::size_t total = b->byte_buffer.size();
    std::size_t previous = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // Turns the estimates into lengths that do not go negative and add up to the whole buffer.
        // Rates of 5 and 9 with a total of 12 over three passes give the lengths 5, 4 and 3.
        std::size_t rate = pass == passes - 1 ? total : std::min(rates[static_cast<std::size_t>(pass)], total);
        if (rate < previous)
            rate = previous;
        // Takes one byte more where a pass would end on 0xff, so that the truncated segment does
        // not end on that byte. rate is below total here, so it stays within the buffer.
        if (pass < passes - 1 && rate > 0 && rate < total && b->byte_buffer[rate - 1] == 0xff)
            ++rate;
        b->pass_lengths.push_back(static_cast<int>(rate - previous));
        b->pass_slopes.push_back(0);
        previous = rate;
    }
    b->num_passes = passes;
}
