// The data-copy loop and the data-format import and export loops.
//
// The import and export run each line in three parts: the components (or
// bytes) before the first whole period of the stored layout and those after
// the last one go through the element functions, which follow the byte
// pattern tables one position at a time; the whole periods in between run a
// program compiled once per call from the same tables (the positions of one
// period relative to its start, with the pattern and word swaps resolved),
// converting four components per pass as one vector where the values allow
// it. Both paths compute every value with the same integer and
// single-precision operations, so they give the same bytes.
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <algorithm>
#include <cstring>

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

using DataTypes::DataCopyRenderParameters;
using DataTypes::DataFormatConversionRenderParametersExport;
using DataTypes::DataFormatConversionRenderParametersImport;
using DataTypes::ImageFormatConversionRenderParameters;

// Four lanes of 32 bits each. These types carry a 16-byte alignment, so the loops below move lanes
// to and from image lines and code buffers with memcpy, which asks nothing of the address.
typedef float FloatVector __attribute__((vector_size(16)));
typedef std::int32_t IntVector __attribute__((vector_size(16)));
typedef std::uint32_t UIntVector __attribute__((vector_size(16)));

// The low 32 bits of an area bound as a signed coordinate.
inline std::int64_t Coordinate(std::uint64_t bound) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bound)); }

// The area's lines and positions, read once.
struct LoopArea {
    // Bounds are inclusive. xStart is raised to 0 because the loops turn it into an unsigned
    // index; xEnd stays as given, so a bound of 0xFFFFFFFF reads as -1 and leaves an empty range
    // that the callers catch with xEnd < xStart. The y bounds are not raised; an inverted pair
    // simply runs no line.
    explicit LoopArea(const DataTypes::Area& rArea)
        : xStart(std::max<std::int64_t>(Coordinate(rArea.xStart), 0)),
          xEnd(Coordinate(rArea.xEnd)),
          yStart(Coordinate(rArea.yStart)),
          yEnd(Coordinate(rArea.yEnd))
    {
    }
    std::int64_t xStart;
    std::int64_t xEnd;
    std::int64_t yStart;
    std::int64_t yEnd;
};

// The line mapping of the record head for area line y.
struct LineMapping {
    // Both rows are memory rows, after any bottom-up flip. srcRow can fall outside the image when
    // hasData is false, so test hasData before forming a source pointer from it.
    std::int64_t dstRow;
    std::int64_t srcRow;
    bool hasData;
};

// Area line y reads source line s = y - mLineOffset. With mYsize 1080, an offset of 10 and a
// bottom-up source, y = 10 gives s = 0 and srcRow = 1079, while a top-down destination keeps
// dstRow = 10.
inline LineMapping MapLine(const ImageFormatConversionRenderParameters& h, std::int64_t y)
{
    LineMapping m;
    m.dstRow = h.mIsBottomUpDst != 0 ? std::int64_t{h.mYsize} - 1 - y : y;
    const std::int64_t s = y - h.mLineOffset;
    // The source window is tested with s and the destination window with y, both before the flip
    // and both inclusive. A line failing either test gets default values from the caller.
    m.hasData = s >= h.mActiveAreaSrc.yStart && s <= h.mActiveAreaSrc.yEnd && y >= h.mActiveAreaDst.yStart &&
                y <= h.mActiveAreaDst.yEnd;
    m.srcRow = h.mIsBottomUpSrc != 0 ? std::int64_t{h.mYsize} - 1 - s : s;
    return m;
}

// The pitch counts elements of T, not bytes: floats for a working image, bytes for a stored one.
// The product is formed in 64 bits, and a negative pitch steps backwards.
template <typename T>
inline T* Row(T* pImage, std::int64_t row, std::int32_t pitch)
{
    return pImage + row * static_cast<std::int64_t>(pitch);
}

inline std::uint32_t ShiftPiece(std::uint32_t value, std::uint32_t shift, bool isLeft)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such a shift is defined here
    // as giving 0. The compiled programs mirror this by leaving the mask of such an entry at 0.
    if (shift >= 32u)
        return 0u;
    return isLeft ? value << shift : value >> shift;
}

inline std::uint32_t FloatBits(float v)
{
    std::uint32_t bits;
    // memcpy reads the bit pattern without breaking the aliasing rules, and changes no bit, NaN
    // payloads included.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline float BitsFloat(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The export's integer code: value + 0.5 limited to max (a NaN takes max),
// then to 0, truncated.
inline std::uint32_t ToCode(float value, float max)
{
    // With max 1023, 511.6 becomes 512.1 and gives 512, 2000 gives 1023, and -3 becomes -2.5 and
    // gives 0. ExportCodes repeats these steps on vectors, so the two must change together.
    float s = value + 0.5f;
    // The operand order decides the NaN case: a comparison with NaN is false, so the right-hand
    // side, max, is chosen. Writing it as max < s ? max : s would let the NaN through.
    s = s < max ? s : max;
    s = s > 0.0f ? s : 0.0f;
    // Converting a float of 2^32 or more to 32 bits is undefined. The limit can be that large:
    // 4294967295 has no exact float and rounds up to 4294967296.
    return s < 4294967296.0f ? static_cast<std::uint32_t>(s) : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Import

struct ImportLayout {
    // Working components covered by one x step of the area; ImportLoop multiplies the x bounds by
    // it.
    std::uint64_t unroll;
    std::uint64_t compsInLine;
    std::uint64_t cellWrk;
    // Stored components per cell. It may differ from cellWrk, for example when three stored
    // components feed a four-component working cell.
    std::uint64_t cellSrc;
    std::uint64_t compsInPattern;
    std::uint64_t bytesInPattern;
    // Used for the word swap alone; MakeImportLayout accepts 0 when no swap is asked for.
    std::uint64_t wordSize;
    // Bytes at or past this position are not read and count as 0.
    std::uint64_t bytesInLine;
    bool isWordSwap;
    bool isPatternSwap;
};

// Returns false when a later division or table index would go out of range; the entry function
// then reports failure before a byte is written. Two zeros are let through here and handled later:
// unroll by ImportLoop, cellSrc by CompileImport.
bool MakeImportLayout(const DataFormatConversionRenderParametersImport& r, ImportLayout& rLayout)
{
    const DataTypes::DataFormatConversionGeneralParametersImport& g = r.mGeneralParameters;
    rLayout.unroll = g.mNumComponentsInUnrollPattern;
    rLayout.compsInLine = g.mNumComponentsInLineWrk;
    rLayout.cellWrk = g.mNumComponentsInCellWrk;
    rLayout.cellSrc = g.mNumComponentsInCellSrc;
    rLayout.compsInPattern = g.mNumComponentsInBytePattern;
    rLayout.bytesInPattern = g.mNumBytesInBytePattern;
    rLayout.wordSize = g.mWordSize;
    rLayout.bytesInLine = g.mNumBytesInLineSrc;
    rLayout.isWordSwap = g.mIsWordByteSwap;
    rLayout.isPatternSwap = g.mIsPatternByteSwap;
    return rLayout.cellWrk >= 1 && rLayout.cellWrk <= 8 && rLayout.compsInPattern >= 1 &&
           rLayout.compsInPattern <= DataFormatConversionImportLimitMaxComponentsInBytePattern &&
           rLayout.bytesInPattern >= 1 && rLayout.bytesInPattern <= DataFormatConversionExportLimitMaxBytesInBytePattern &&
           (!rLayout.isWordSwap || rLayout.wordSize >= 1);
}

// Position of byte b of pattern `pattern` within the line, -1 before it.
inline std::int64_t ImportBytePosition(const ImportLayout& L, std::uint64_t pattern, std::uint8_t b)
{
    // The pattern swap mirrors the byte inside its pattern: in a pattern of 4 bytes, byte 1 moves
    // to 2. An index beyond the pattern gives a negative offset, which can fall before the line in
    // the first pattern.
    const std::int64_t offset =
        L.isPatternSwap ? static_cast<std::int64_t>(L.bytesInPattern) - 1 - b : static_cast<std::int64_t>(b);
    const std::int64_t p = static_cast<std::int64_t>(pattern * L.bytesInPattern) + offset;
    if (p < 0)
        return -1;
    if (!L.isWordSwap)
        return p;
    const std::int64_t w = static_cast<std::int64_t>(L.wordSize);
    // The word swap comes second and mirrors inside words counted from the start of the line: with
    // 4-byte words, position 5 becomes 4 + (3 - 1) = 6. A period can therefore repeat only if it
    // spans whole words.
    return (p / w) * w + (w - 1 - p % w);
}

// Working component idx of a line with data.
template <bool kFloat>
float ImportElement(const DataFormatConversionRenderParametersImport& r, const ImportLayout& L,
                    const std::uint8_t* pLine, std::uint64_t idx)
{
    // With 4 working and 3 stored components per cell, idx 9 is component 1 of cell 2. If its
    // index is also 1, it reads stored component t = 2 x 3 + 1 = 7, which in patterns of 3 is
    // component 1 of pattern 2.
    const std::uint64_t cw = idx % L.cellWrk;
    const std::int32_t o = r.mComponentIndexes[cw];
    // A negative index marks a working component with no stored counterpart. The default cell's
    // value is returned as it is, without integer conversion.
    if (o < 0)
        return r.mGeneralParameters.mDefaultCell[cw];
    const std::uint64_t t = (idx / L.cellWrk) * L.cellSrc + static_cast<std::uint64_t>(o);
    const std::uint64_t c = t % L.compsInPattern;
    const std::uint64_t pattern = t / L.compsInPattern;
    const DataTypes::BytePatternDataImport& d = r.mBytePatternData;
    const unsigned entries =
        std::min<unsigned>(d.mNumBytesInComponent[c], DataFormatConversionImportLimitMaxBytesInComponent);
    std::uint32_t v = 0;
    for (unsigned j = 0; j < entries; ++j) {
        const std::int64_t p = ImportBytePosition(L, pattern, d.mByteIndex[c][j]);
        // A position outside the line contributes 0 instead of touching memory. This is why
        // components near the line end can be left to this function.
        const std::uint32_t byte =
            p >= 0 && static_cast<std::uint64_t>(p) < L.bytesInLine ? pLine[static_cast<std::uint64_t>(p)] : 0u;
        // The pieces are joined by OR. Byte 0x34 with mask 0xFF and no shift, and byte 0x12 with
        // mask 0x03 shifted left by 8, give 0x34 | 0x200 = 0x234, or 564.
        v |= ShiftPiece(byte & d.mMask[c][j], d.mShiftValue[c][j], d.mIsShiftLeft[c][j]);
    }
    // Float data takes the assembled bits as they are. Integer data is converted as an unsigned
    // value and rounds once it needs more than 24 significant bits.
    return kFloat ? BitsFloat(v) : static_cast<float>(v);
}

// One period of the stored layout compiled into positions relative to the
// period's first byte. Component j of the period is
//   OR over its entries n of ((byte[offset] AND mask) << shl) >> shr
// or a constant. Entries past a component's count have mask 0.
constexpr std::uint64_t kMaxPeriod = 128;

// Built once per ImportLoop call and shared by its lines. CompileImport can return halfway, so the
// other fields mean something only while usable is true.
struct ImportProgram {
    bool usable = false;
    std::uint64_t compsPerPeriod = 0;
    std::uint64_t bytesPerPeriod = 0;
    std::uint64_t lastByte = 0;  // the largest offset read
    // Selects the RunImportPeriods instance, which reads this many entries for every component,
    // also for those that need fewer.
    unsigned entries = 1;        // the largest entry count
    bool isVectorExact = true;   // every value fits a signed 32-bit integer
    std::uint16_t offset[kMaxPeriod][DataFormatConversionImportLimitMaxBytesInComponent] = {};
    std::uint8_t mask[kMaxPeriod][DataFormatConversionImportLimitMaxBytesInComponent] = {};
    // An entry has at most one of its two shifts non-zero, so applying both in sequence performs
    // the wanted shift without testing its direction.
    std::uint8_t shl[kMaxPeriod][DataFormatConversionImportLimitMaxBytesInComponent] = {};
    std::uint8_t shr[kMaxPeriod][DataFormatConversionImportLimitMaxBytesInComponent] = {};
    bool isConstant[kMaxPeriod] = {};
    float constant[kMaxPeriod] = {};
};

// Resolves the tables for the first period, using the same index arithmetic as ImportElement; a
// change in one must be made in the other. Returning early leaves usable false, and the lines then
// go through ImportElement alone.
void CompileImport(const DataFormatConversionRenderParametersImport& r, const ImportLayout& L, ImportProgram& rProgram)
{
    rProgram.usable = false;
    // Whole cells whose stored components fill whole patterns, whose bytes
    // fill whole words.
    std::uint64_t cells = 0;
    // Takes the smallest count of cells that fits. With 3 stored components per cell and patterns
    // of 4 components in 5 bytes, k = 4 gives 3 patterns and 15 bytes. With 4-byte word swaps 15
    // does not divide, and the search goes on to k = 16 with 60 bytes.
    for (std::uint64_t k = 1; k <= 24 && !cells; ++k) {
        if ((k * L.cellSrc) % L.compsInPattern != 0)
            continue;
        const std::uint64_t bytes = (k * L.cellSrc / L.compsInPattern) * L.bytesInPattern;
        if (L.isWordSwap && bytes % L.wordSize != 0)
            continue;
        cells = k;
    }
    // A cellSrc of 0 passes the search at k = 1 but would give a period of 0 bytes, by which
    // ImportLoop divides.
    if (!cells || L.cellSrc == 0)
        return;
    rProgram.compsPerPeriod = cells * L.cellWrk;
    rProgram.bytesPerPeriod = (cells * L.cellSrc / L.compsInPattern) * L.bytesInPattern;
    // The tables hold 128 components, while 24 cells of 8 would need 192.
    if (rProgram.compsPerPeriod > kMaxPeriod)
        return;
    const DataTypes::BytePatternDataImport& d = r.mBytePatternData;
    rProgram.lastByte = 0;
    rProgram.entries = 1;
    rProgram.isVectorExact = true;
    for (std::uint64_t j = 0; j < rProgram.compsPerPeriod; ++j) {
        const std::uint64_t cw = j % L.cellWrk;
        const std::int32_t o = r.mComponentIndexes[cw];
        // The mask row of a constant component keeps its initial zeros, so assembling it yields 0,
        // and the run functions put the constant in its place.
        if (o < 0) {
            rProgram.isConstant[j] = true;
            rProgram.constant[j] = r.mGeneralParameters.mDefaultCell[cw];
            continue;
        }
        rProgram.isConstant[j] = false;
        const std::uint64_t t = (j / L.cellWrk) * L.cellSrc + static_cast<std::uint64_t>(o);
        const std::uint64_t c = t % L.compsInPattern;
        const std::uint64_t pattern = t / L.compsInPattern;
        const unsigned entries =
            std::min<unsigned>(d.mNumBytesInComponent[c], DataFormatConversionImportLimitMaxBytesInComponent);
        rProgram.entries = std::max(rProgram.entries, entries);
        std::uint32_t largest = 0;
        // Fills the full table width, since the run reads up to the largest entry count of the
        // period. An unused entry reads the period's first byte with mask 0 and adds nothing.
        for (unsigned n = 0; n < DataFormatConversionImportLimitMaxBytesInComponent; ++n) {
            rProgram.offset[j][n] = 0;
            rProgram.mask[j][n] = 0;
            rProgram.shl[j][n] = 0;
            rProgram.shr[j][n] = 0;
            if (n >= entries)
                continue;
            const std::int64_t p = ImportBytePosition(L, pattern, d.mByteIndex[c][n]);
            // A byte before the line in the first pattern lies inside it in later ones, so one
            // relative offset cannot describe both. Offsets above 0xFFFF do not fit the table.
            // Either case gives up the whole program.
            if (p < 0 || p > 0xFFFF)
                return;
            rProgram.offset[j][n] = static_cast<std::uint16_t>(p);
            rProgram.lastByte = std::max<std::uint64_t>(rProgram.lastByte, static_cast<std::uint64_t>(p));
            const std::uint32_t shift = d.mShiftValue[c][n];
            if (shift >= 32u)
                continue;  // the piece is 0
            rProgram.mask[j][n] = d.mMask[c][n];
            (d.mIsShiftLeft[c][n] ? rProgram.shl : rProgram.shr)[j][n] = static_cast<std::uint8_t>(shift);
            // The OR of all shifted masks is the largest value this component can take.
            largest |= ShiftPiece(d.mMask[c][n], shift, d.mIsShiftLeft[c][n]);
        }
        // The vector conversion treats lanes as signed: 0x80000000 would come out as -2147483648
        // instead of 2147483648. One such component sends integer data through the scalar loop.
        if (largest > 0x7FFFFFFFu)
            rProgram.isVectorExact = false;
    }
    rProgram.usable = true;
}

// Reads without a bounds check. The caller must pass only periods for which pBase plus lastByte
// still lies in the line.
template <unsigned kEntries>
inline std::uint32_t AssembleImport(const ImportProgram& p, const std::uint8_t* pBase, std::uint64_t j)
{
    std::uint32_t v = 0;
    for (unsigned n = 0; n < kEntries; ++n)
        v |= ((static_cast<std::uint32_t>(pBase[p.offset[j][n]]) & p.mask[j][n]) << p.shl[j][n]) >> p.shr[j][n];
    return v;
}

// Periods kFirst .. kLast - 1 of a line.
template <bool kFloat, unsigned kEntries>
void RunImportPeriods(const ImportProgram& p, const std::uint8_t* pLine, float* pOut, std::uint64_t kFirst,
                      std::uint64_t kLast)
{
    // Groups of four must not cross the period's end, hence the multiple of 4. Float data has its
    // bits copied rather than converted, so the signed limit does not matter there.
    const bool vector = p.compsPerPeriod % 4 == 0 && (kFloat || p.isVectorExact);
    for (std::uint64_t k = kFirst; k < kLast; ++k) {
        // Periods are counted from the start of the line, not from the area, so k gives both the
        // source byte and the first working component.
        const std::uint8_t* pBase = pLine + k * p.bytesPerPeriod;
        float* pDst = pOut + k * p.compsPerPeriod;
        if (vector) {
            for (std::uint64_t j = 0; j < p.compsPerPeriod; j += 4) {
                const UIntVector v = {AssembleImport<kEntries>(p, pBase, j), AssembleImport<kEntries>(p, pBase, j + 1),
                                      AssembleImport<kEntries>(p, pBase, j + 2),
                                      AssembleImport<kEntries>(p, pBase, j + 3)};
                FloatVector f;
                if (kFloat)
                    std::memcpy(&f, &v, sizeof f);
                else
                    f = __builtin_convertvector(reinterpret_cast<const IntVector&>(v), FloatVector);
                // Lanes of constant components are stored as 0 here and overwritten just below, so
                // the constants must come after this store.
                std::memcpy(pDst + j, &f, sizeof f);
                for (unsigned q = 0; q < 4; ++q) {
                    if (p.isConstant[j + q])
                        pDst[j + q] = p.constant[j + q];
                }
            }
        } else {
            for (std::uint64_t j = 0; j < p.compsPerPeriod; ++j) {
                const std::uint32_t v = AssembleImport<kEntries>(p, pBase, j);
                pDst[j] = p.isConstant[j] ? p.constant[j] : (kFloat ? BitsFloat(v) : static_cast<float>(v));
            }
        }
    }
}

template <bool kFloat>
void RunImportPeriodsOf(const ImportProgram& p, const std::uint8_t* pLine, float* pOut, std::uint64_t kFirst,
                        std::uint64_t kLast)
{
    // Turns the run-time count into a template argument so that the inner loop has a fixed length.
    // The count is at least 1; whatever exceeds 3 uses the four-entry instance.
    switch (p.entries) {
    case 1: RunImportPeriods<kFloat, 1>(p, pLine, pOut, kFirst, kLast); break;
    case 2: RunImportPeriods<kFloat, 2>(p, pLine, pOut, kFirst, kLast); break;
    case 3: RunImportPeriods<kFloat, 3>(p, pLine, pOut, kFirst, kLast); break;
    default: RunImportPeriods<kFloat, 4>(p, pLine, pOut, kFirst, kLast); break;
    }
}

template <bool kFloat>
void ImportLoop(const std::uint8_t* pSrc, std::int32_t srcPitch, float* pWrk, std::int32_t wrkPitch,
                const LoopArea& area, const DataFormatConversionRenderParametersImport& r, const ImportLayout& L)
{
    // Past this test xEnd >= xStart >= 0 holds, so the casts to unsigned below cannot wrap a
    // negative bound.
    if (L.unroll == 0 || area.xEnd < area.xStart)
        return;
    // With 4 components per step, columns 2 to 4 become indices 8 up to but not including 20, cut
    // at compsInLine.
    const std::uint64_t idxBegin = L.unroll * static_cast<std::uint64_t>(area.xStart);
    const std::uint64_t idxEnd = std::min(L.unroll * (static_cast<std::uint64_t>(area.xEnd) + 1u), L.compsInLine);
    if (idxBegin >= idxEnd)
        return;
    ImportProgram program;
    CompileImport(r, L, program);
    const ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
    for (std::int64_t y = area.yStart; y <= area.yEnd; ++y) {
        const LineMapping m = MapLine(h, y);
        float* const pOut = Row(pWrk, m.dstRow, wrkPitch);
        if (!m.hasData) {
            // A line without data takes the default pixel, not the default cell, repeating every
            // four components: in a cell of 8, component 5 takes mDefaultPixel[1].
            for (std::uint64_t idx = idxBegin; idx < idxEnd; ++idx)
                pOut[idx] = h.mDefaultPixel[(idx % L.cellWrk) % 4u];
            continue;
        }
        const std::uint8_t* const pLine = Row(pSrc, m.srcRow, srcPitch);
        std::uint64_t kFirst = 0;
        std::uint64_t kLast = 0;
        if (program.usable) {
            // The first period is rounded up and the last down, so only whole ones remain. For
            // indices 10 to 99 and periods of 16, kFirst is 1 and kLast is 6: the run covers 16 to
            // 95, the element function 10 to 15 and 96 to 99.
            kFirst = (idxBegin + program.compsPerPeriod - 1) / program.compsPerPeriod;
            kLast = idxEnd / program.compsPerPeriod;
            // Periods whose every byte lies in the line.
            const std::uint64_t kBytes = L.bytesInLine > program.lastByte
                                             ? (L.bytesInLine - program.lastByte - 1) / program.bytesPerPeriod + 1
                                             : 0;
            // With 100 bytes in the line, periods of 15 and lastByte 14, kBytes is 85 / 15 + 1 =
            // 6: period 5 ends at byte 89, period 6 would reach byte 104. Components cut off here
            // go to ImportElement, which reads missing bytes as 0.
            kLast = std::min(kLast, kBytes);
        }
        // Also taken when the program is unusable, as both bounds are then 0. Without this branch
        // the leading loop below could run past idxEnd, because kFirst is rounded up.
        if (kFirst >= kLast) {
            for (std::uint64_t idx = idxBegin; idx < idxEnd; ++idx)
                pOut[idx] = ImportElement<kFloat>(r, L, pLine, idx);
            continue;
        }
        for (std::uint64_t idx = idxBegin; idx < kFirst * program.compsPerPeriod; ++idx)
            pOut[idx] = ImportElement<kFloat>(r, L, pLine, idx);
        RunImportPeriodsOf<kFloat>(program, pLine, pOut, kFirst, kLast);
        for (std::uint64_t idx = kLast * program.compsPerPeriod; idx < idxEnd; ++idx)
            pOut[idx] = ImportElement<kFloat>(r, L, pLine, idx);
    }
}

// ---------------------------------------------------------------------------
// Export

struct ExportLayout {
    // Stored bytes covered by one x step of the area. The export walks output bytes, where the
    // import walks working components.
    std::uint64_t unroll;
    std::uint64_t compsInLine;
    std::uint64_t cellWrk;
    std::uint64_t cellDst;
    std::uint64_t compsInPattern;
    std::uint64_t bytesInPattern;
    std::uint64_t wordSize;
    std::uint64_t bytesInLine;
    bool isWordSwap;
    bool isPatternSwap;
    // Upper limit of the integer codes; float export ignores it.
    float integerMax;
};

// Keeps the divisors and the indices into the pattern and component tables in range. A
// compsInPattern of 0 is accepted: CompileExport then builds no program and ExportElement handles
// the bytes.
bool MakeExportLayout(const DataFormatConversionRenderParametersExport& r, ExportLayout& rLayout)
{
    const DataTypes::DataFormatConversionGeneralParametersExport& g = r.mGeneralParameters;
    rLayout.unroll = g.mNumBytesInUnrollPattern;
    rLayout.compsInLine = g.mNumComponentsInLineWrk;
    rLayout.cellWrk = g.mNumComponentsInCellWrk;
    rLayout.cellDst = g.mNumComponentsInCellDst;
    rLayout.compsInPattern = g.mNumComponentsInBytePattern;
    rLayout.bytesInPattern = g.mNumBytesInBytePattern;
    rLayout.wordSize = g.mWordSize;
    rLayout.bytesInLine = g.mNumBytesInLineDst;
    rLayout.isWordSwap = g.mIsWordByteSwap;
    rLayout.isPatternSwap = g.mIsPatternByteSwap;
    rLayout.integerMax = g.mIntegerMax;
    return rLayout.cellDst >= 1 && rLayout.cellDst <= 8 && rLayout.compsInPattern <= 3 && rLayout.bytesInPattern >= 1 &&
           rLayout.bytesInPattern <= DataFormatConversionExportLimitMaxBytesInBytePattern &&
           (!rLayout.isWordSwap || rLayout.wordSize >= 1);
}

template <bool kFloat>
inline std::uint32_t ExportCode(float value, const ExportLayout& L)
{
    return kFloat ? FloatBits(value) : ToCode(value, L.integerMax);
}

// Byte pos of a line; pLine is null on a line without data.
template <bool kFloat>
std::uint8_t ExportElement(const DataFormatConversionRenderParametersExport& r, const ExportLayout& L,
                           const float* pLine, std::uint64_t pos)
{
    // Works back from the output byte, so the word swap is undone before the pattern swap. Each
    // swap is its own inverse. With 4-byte words and patterns of 3, pos 5 gives h = 6, which is
    // byte 0 of pattern 2, or byte 2 of it with the pattern swap.
    const std::uint64_t h =
        L.isWordSwap ? (pos / L.wordSize) * L.wordSize + (L.wordSize - 1 - pos % L.wordSize) : pos;
    const std::uint64_t b =
        L.isPatternSwap ? L.bytesInPattern - 1 - (h % L.bytesInPattern) : h % L.bytesInPattern;
    const std::uint64_t first = (h / L.bytesInPattern) * L.compsInPattern;
    const DataTypes::BytePatternDataExport& d = r.mBytePatternData;
    const unsigned entries =
        std::min<unsigned>(d.mNumComponentsInByte[b], DataFormatConversionExportLimitMaxComponentsInByte);
    std::uint32_t byte = 0;
    for (unsigned l = 0; l < entries; ++l) {
        const std::uint64_t w = first + d.mSortedComponentIndex[b][l];
        std::int32_t a = r.mComponentIndexes[w % L.cellDst];
        // A negative index falls back to the cell's component 0; export has no default cell as the
        // import does.
        if (a < 0)
            a = 0;
        // Stored component w maps to a working component through its cell. With 3 stored and 4
        // working components, w = 7 is entry 1 of cell 2; if that entry holds 1, x = 4 x 2 + 1 =
        // 9.
        const std::uint64_t x = L.cellWrk * (w / L.cellDst) + static_cast<std::uint64_t>(a);
        // Components past the working line are replaced by the default pixel just as on a line
        // without data, and the value still passes through ExportCode.
        const float value = pLine && x < L.compsInLine
                                ? pLine[x]
                                : r.mImageFormatConversionParameters.mDefaultPixel[static_cast<std::uint32_t>(a) % 4u];
        byte |= ShiftPiece(ExportCode<kFloat>(value, L) & d.mMask[b][l], d.mShiftValue[b][l], d.mIsShiftLeft[b][l]);
    }
    return static_cast<std::uint8_t>(byte & 0xFFu);
}

// One period of the stored layout: byte j of the period is
//   OR over its entries n of ((code[comp] AND mask) << shl) >> shr
// with comp relative to the period's first working component.
struct ExportProgram {
    bool usable = false;
    std::uint64_t bytesPerPeriod = 0;
    std::uint64_t compsPerPeriod = 0;
    // Sets how many codes RunExportPeriods converts per period. An index beyond its cell can push
    // it past compsPerPeriod - 1.
    std::uint64_t lastComp = 0;  // the largest component read
    unsigned entries = 1;
    std::uint16_t comp[kMaxPeriod][DataFormatConversionExportLimitMaxComponentsInByte] = {};
    std::uint32_t mask[kMaxPeriod][DataFormatConversionExportLimitMaxComponentsInByte] = {};
    std::uint8_t shl[kMaxPeriod][DataFormatConversionExportLimitMaxComponentsInByte] = {};
    std::uint8_t shr[kMaxPeriod][DataFormatConversionExportLimitMaxComponentsInByte] = {};
    // The period's bytes on a line without data.
    std::uint8_t defaultBytes[kMaxPeriod] = {};
};

// The counterpart of CompileImport, with periods made of whole patterns that fill whole cells and
// words. Its index arithmetic repeats that of ExportElement and must stay equal to it.
template <bool kFloat>
void CompileExport(const DataFormatConversionRenderParametersExport& r, const ExportLayout& L,
                   ExportProgram& rProgram)
{
    rProgram.usable = false;
    if (L.compsInPattern == 0)
        return;
    std::uint64_t patterns = 0;
    // With patterns of 3 components in 4 bytes and 4 stored components per cell, k = 4 is the
    // first fit: 12 components in 3 cells and 16 bytes.
    for (std::uint64_t k = 1; k <= 24 && !patterns; ++k) {
        if ((k * L.compsInPattern) % L.cellDst != 0)
            continue;
        if (L.isWordSwap && (k * L.bytesInPattern) % L.wordSize != 0)
            continue;
        patterns = k;
    }
    if (!patterns)
        return;
    rProgram.bytesPerPeriod = patterns * L.bytesInPattern;
    rProgram.compsPerPeriod = L.cellWrk * (patterns * L.compsInPattern / L.cellDst);
    // The byte tables hold 128 positions, and ExportLoop divides by compsPerPeriod, which is 0
    // when cellWrk is 0.
    if (rProgram.bytesPerPeriod > kMaxPeriod || rProgram.compsPerPeriod == 0)
        return;
    // With a null line the value depends on the component's place in its cell, not on the cell's
    // number, so one period of bytes serves the whole line.
    for (std::uint64_t j = 0; j < rProgram.bytesPerPeriod; ++j)
        rProgram.defaultBytes[j] = ExportElement<kFloat>(r, L, nullptr, j);
    const DataTypes::BytePatternDataExport& d = r.mBytePatternData;
    rProgram.lastComp = 0;
    rProgram.entries = 1;
    for (std::uint64_t j = 0; j < rProgram.bytesPerPeriod; ++j) {
        const std::uint64_t h =
            L.isWordSwap ? (j / L.wordSize) * L.wordSize + (L.wordSize - 1 - j % L.wordSize) : j;
        const std::uint64_t b =
            L.isPatternSwap ? L.bytesInPattern - 1 - (h % L.bytesInPattern) : h % L.bytesInPattern;
        const std::uint64_t first = (h / L.bytesInPattern) * L.compsInPattern;
        const unsigned entries =
            std::min<unsigned>(d.mNumComponentsInByte[b], DataFormatConversionExportLimitMaxComponentsInByte);
        rProgram.entries = std::max(rProgram.entries, entries);
        for (unsigned n = 0; n < DataFormatConversionExportLimitMaxComponentsInByte; ++n) {
            rProgram.comp[j][n] = 0;
            rProgram.mask[j][n] = 0;
            rProgram.shl[j][n] = 0;
            rProgram.shr[j][n] = 0;
            if (n >= entries)
                continue;
            const std::uint64_t w = first + d.mSortedComponentIndex[b][n];
            std::int32_t a = r.mComponentIndexes[w % L.cellDst];
            if (a < 0)
                a = 0;
            const std::uint64_t x = L.cellWrk * (w / L.cellDst) + static_cast<std::uint64_t>(a);
            // RunExportPeriods holds the codes in a buffer of kMaxPeriod values indexed by x, so a
            // larger index gives up the program.
            if (x >= kMaxPeriod)
                return;
            rProgram.comp[j][n] = static_cast<std::uint16_t>(x);
            rProgram.lastComp = std::max(rProgram.lastComp, x);
            const std::uint32_t shift = d.mShiftValue[b][n];
            if (shift >= 32u)
                continue;  // the piece is 0
            rProgram.mask[j][n] = d.mMask[b][n];
            (d.mIsShiftLeft[b][n] ? rProgram.shl : rProgram.shr)[j][n] = static_cast<std::uint8_t>(shift);
        }
    }
    rProgram.usable = true;
}

// Codes of count working components, four per pass as one vector where the
// limit keeps every code within the signed 32-bit conversion.
template <bool kFloat>
void ExportCodes(const float* pIn, std::uint64_t count, const ExportLayout& L, std::uint32_t* pCodes)
{
    std::uint64_t i = 0;
    if (kFloat) {
        // Float codes are the bits of the values, so the whole block is copied without conversion.
        std::memcpy(pCodes, pIn, count * sizeof(float));
        return;
    }
    // 2147483520 is the largest float below 2^31, so a limited value converts to a signed lane
    // without overflow. A negative or NaN limit fails the test, and all values then go through
    // ToCode.
    if (L.integerMax >= 0.0f && L.integerMax <= 2147483520.0f) {
        const FloatVector half = {0.5f, 0.5f, 0.5f, 0.5f};
        const FloatVector max = {L.integerMax, L.integerMax, L.integerMax, L.integerMax};
        const FloatVector zero = {0.0f, 0.0f, 0.0f, 0.0f};
        for (; i + 4 <= count; i += 4) {
            FloatVector s;
            std::memcpy(&s, pIn + i, sizeof s);
            s = s + half;
            // Lane by lane the same choices as in ToCode, in the same operand order, so a NaN lane
            // takes max here too.
            s = s < max ? s : max;
            s = s > zero ? s : zero;
            const IntVector n = __builtin_convertvector(s, IntVector);
            std::memcpy(pCodes + i, &n, sizeof n);
        }
    }
    // Handles the last one to three values, or all of them when the vector loop was not entered.
    for (; i < count; ++i)
        pCodes[i] = ToCode(pIn[i], L.integerMax);
}

template <unsigned kEntries>
inline std::uint8_t AssembleExport(const ExportProgram& p, const std::uint32_t* pCodes, std::uint64_t j)
{
    std::uint32_t byte = 0;
    for (unsigned n = 0; n < kEntries; ++n)
        byte |= ((pCodes[p.comp[j][n]] & p.mask[j][n]) << p.shl[j][n]) >> p.shr[j][n];
    // The narrowing keeps the low 8 bits, as the mask with 0xFF does in ExportElement.
    return static_cast<std::uint8_t>(byte);
}

template <bool kFloat, unsigned kEntries>
void RunExportPeriods(const ExportProgram& p, const ExportLayout& L, const float* pLine, std::uint8_t* pOut,
                      std::uint64_t kFirst, std::uint64_t kLast)
{
    std::uint32_t codes[kMaxPeriod];
    // Converts each component once per period, though several bytes may take bits from the same
    // code. The reads reach lastComp, which the caller has checked against the line.
    const std::uint64_t count = p.lastComp + 1;
    for (std::uint64_t k = kFirst; k < kLast; ++k) {
        ExportCodes<kFloat>(pLine + k * p.compsPerPeriod, count, L, codes);
        std::uint8_t* pDst = pOut + k * p.bytesPerPeriod;
        for (std::uint64_t j = 0; j < p.bytesPerPeriod; ++j)
            pDst[j] = AssembleExport<kEntries>(p, codes, j);
    }
}

template <bool kFloat>
void ExportLoop(const float* pWrk, std::int32_t wrkPitch, std::uint8_t* pDst, std::int32_t dstPitch,
                const LoopArea& area, const DataFormatConversionRenderParametersExport& r, const ExportLayout& L)
{
    if (L.unroll == 0 || area.xEnd < area.xStart)
        return;
    // With 16 bytes per step, columns 1 to 2 become bytes 16 to 47, cut at bytesInLine.
    const std::uint64_t posBegin = L.unroll * static_cast<std::uint64_t>(area.xStart);
    const std::uint64_t posEnd = std::min(L.unroll * (static_cast<std::uint64_t>(area.xEnd) + 1u), L.bytesInLine);
    if (posBegin >= posEnd)
        return;
    ExportProgram program;
    CompileExport<kFloat>(r, L, program);
    const ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
    for (std::int64_t y = area.yStart; y <= area.yEnd; ++y) {
        const LineMapping m = MapLine(h, y);
        std::uint8_t* const pOut = Row(pDst, m.dstRow, dstPitch);
        // A null pointer stands for a line without data; ExportElement tests for it before
        // reading.
        const float* const pLine = m.hasData ? Row(pWrk, m.srcRow, wrkPitch) : nullptr;
        if (!program.usable) {
            for (std::uint64_t pos = posBegin; pos < posEnd; ++pos)
                pOut[pos] = ExportElement<kFloat>(r, L, pLine, pos);
            continue;
        }
        if (!pLine) {
            // Positions count from the start of the line, so the remainder gives the right byte
            // even when the area begins inside a period.
            for (std::uint64_t pos = posBegin; pos < posEnd; ++pos)
                pOut[pos] = program.defaultBytes[pos % program.bytesPerPeriod];
            continue;
        }
        std::uint64_t kFirst = (posBegin + program.bytesPerPeriod - 1) / program.bytesPerPeriod;
        std::uint64_t kLast = posEnd / program.bytesPerPeriod;
        // Periods whose every component lies in the line.
        const std::uint64_t kComps = L.compsInLine > program.lastComp
                                         ? (L.compsInLine - program.lastComp - 1) / program.compsPerPeriod + 1
                                         : 0;
        // Periods that would read past the working line are left to ExportElement, which puts the
        // default pixel in for the missing components.
        kLast = std::min(kLast, kComps);
        // The area may hold no whole period. kFirst is rounded up, so the leading loop below would
        // otherwise write past posEnd.
        if (kFirst >= kLast) {
            for (std::uint64_t pos = posBegin; pos < posEnd; ++pos)
                pOut[pos] = ExportElement<kFloat>(r, L, pLine, pos);
            continue;
        }
        for (std::uint64_t pos = posBegin; pos < kFirst * program.bytesPerPeriod; ++pos)
            pOut[pos] = ExportElement<kFloat>(r, L, pLine, pos);
        switch (program.entries) {
        case 1: RunExportPeriods<kFloat, 1>(program, L, pLine, pOut, kFirst, kLast); break;
        case 2: RunExportPeriods<kFloat, 2>(program, L, pLine, pOut, kFirst, kLast); break;
        default: RunExportPeriods<kFloat, 3>(program, L, pLine, pOut, kFirst, kLast); break;
        }
        for (std::uint64_t pos = kLast * program.bytesPerPeriod; pos < posEnd; ++pos)
            pOut[pos] = ExportElement<kFloat>(r, L, pLine, pos);
    }
}

// ---------------------------------------------------------------------------
// Data copy

// Bytes first..last of a line: byte x takes pattern[x mod size]. The first
// run ends at a multiple of size; then whole patterns are doubled from what
// is written already.
void FillPattern(std::uint8_t* pLine, std::int64_t first, std::int64_t last, const std::uint8_t* pPattern,
                 std::int64_t size)
{
    // With size 3, first 4 and last 12, bytes 4 and 5 are written singly, 6 to 8 from the pattern,
    // 9 to 11 copied from 6 to 8, and 12 copied from 6. The function needs first >= 0 and size >=
    // 1, which its caller ensures.
    std::int64_t x = first;
    const std::int64_t runEnd = std::min(last + 1, (first / size + 1) * size);
    for (; x < runEnd; ++x)
        pLine[x] = pPattern[x % size];
    if (x > last)
        return;
    const std::int64_t start = x;  // a multiple of size
    std::int64_t filled = std::min(size, last + 1 - start);
    std::memcpy(pLine + start, pPattern, static_cast<std::size_t>(filled));
    while (start + filled <= last) {
        // The chunk is no longer than what is already filled, so source and target do not overlap
        // and memcpy is allowed. Until the final, possibly shorter, chunk the filled length stays
        // a multiple of size, which keeps the pattern in step.
        const std::int64_t chunk = std::min(filled, last + 1 - (start + filled));
        std::memcpy(pLine + start + filled, pLine + start, static_cast<std::size_t>(chunk));
        filled += chunk;
    }
}

}  // namespace
}  // namespace CEC
}  // namespace ProcessingCoreFramework

void pcfalgorithms_cpu_cec_data_copy(const std::uint8_t* pSrc, std::int32_t srcPitch, std::uint8_t* pDst,
                                     std::int32_t dstPitch, const ProcessingCoreFramework::DataTypes::Area& rArea,
                                     const ProcessingCoreFramework::DataTypes::DataCopyRenderParameters& rParams)
{
    using namespace ProcessingCoreFramework::CEC;
    const LoopArea area(rArea);
    // The loop reads its own copy of the record, so bytes written through pDst cannot alter the
    // parameters midway.
    const ProcessingCoreFramework::DataTypes::DataCopyRenderParameters params = rParams;
    if (area.xEnd < area.xStart)
        return;
    // Limits the unsigned 64-bit count before it becomes signed. An oversized count turns into the
    // array size plus 1, which the test in the loop rejects; lines without data then stay
    // unwritten, as they do for a count of 0.
    const std::int64_t patternSize = static_cast<std::int64_t>(
        std::min<std::uint64_t>(params.mNumBytesInPixelPattern, sizeof params.mDefaultPixelPattern + 1));
    const std::size_t count = static_cast<std::size_t>(area.xEnd - area.xStart + 1);
    for (std::int64_t y = area.yStart; y <= area.yEnd; ++y) {
        const LineMapping m = MapLine(params.mImageFormatConversionParameters, y);
        std::uint8_t* const pOut = Row(pDst, m.dstRow, dstPitch);
        // Here x counts bytes, and the copied bytes keep their x position. memmove permits the
        // source and destination ranges to overlap within the line.
        if (m.hasData)
            std::memmove(pOut + area.xStart, Row(pSrc, m.srcRow, srcPitch) + area.xStart, count);
        else if (patternSize >= 1 && patternSize <= static_cast<std::int64_t>(sizeof params.mDefaultPixelPattern))
            FillPattern(pOut, area.xStart, area.xEnd, params.mDefaultPixelPattern, patternSize);
    }
}

bool pcfalgorithms_cpu_cec_data_format_conversion_import(
    const std::uint8_t* pSrc, std::int32_t srcPitch, float* pWrk, std::int32_t wrkPitch,
    const ProcessingCoreFramework::DataTypes::Area& rArea,
    const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersImport& rParams)
{
    using namespace ProcessingCoreFramework::CEC;
    const LoopArea area(rArea);
    const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersImport params = rParams;
    ImportLayout layout;
    if (!MakeImportLayout(params, layout))
        return false;
    // The type decides how the assembled bits are read: as an unsigned number or as a float. Any
    // other type returns false with the working image untouched, while an empty area still counts
    // as success.
    switch (params.mGeneralParameters.mDataFormatType) {
    case DataFormatCastTypeINT:
        ImportLoop<false>(pSrc, srcPitch, pWrk, wrkPitch, area, params, layout);
        return true;
    case DataFormatCastTypeFLOAT:
        ImportLoop<true>(pSrc, srcPitch, pWrk, wrkPitch, area, params, layout);
        return true;
    default:
        return false;
    }
}

bool pcfalgorithms_cpu_cec_data_format_conversion_export(
    const float* pWrk, std::int32_t wrkPitch, std::uint8_t* pDst, std::int32_t dstPitch,
    const ProcessingCoreFramework::DataTypes::Area& rArea,
    const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersExport& rParams)
{
    using namespace ProcessingCoreFramework::CEC;
    const LoopArea area(rArea);
    const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersExport params = rParams;
    ExportLayout layout;
    // Layout and type are both checked before the loop starts, so a false result means that no
    // output byte was written.
    if (!MakeExportLayout(params, layout))
        return false;
    // The type fixes the template argument for the whole call, so compiling the program, the
    // element function and the period run all form codes the same way.
    switch (params.mGeneralParameters.mDataFormatType) {
    case DataFormatCastTypeINT:
        ExportLoop<false>(pWrk, wrkPitch, pDst, dstPitch, area, params, layout);
        return true;
    case DataFormatCastTypeFLOAT:
        ExportLoop<true>(pWrk, wrkPitch, pDst, dstPitch, area, params, layout);
        return true;
    default:
        return false;
    }
}
