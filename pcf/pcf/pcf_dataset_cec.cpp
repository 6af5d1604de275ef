/*
 * Builds the set of colour encoding items, namely colour spaces, transfer functions, colour
 * representations, encoding ranges and chroma filters, that are looked up by identifier. Each item
 * works out its derived data, such as inverse matrices or decode taps, while it is constructed.
 * DataSetCEC::Setup walks constant tables, creates one item per row and adds it to the set.
 * GetInstance builds the default set once and shares it; other sets get the same items under an
 * identifier of their own. Errors are logged and returned or left in a validity flag, not thrown.
 */
#include "pcf/pcf/pcf_dataset_cec.h"

#include "pcf/pcf/PcfLog.h"

#include <mutex>
#include <new>
#include <utility>

namespace ProcessingCoreFramework {
namespace {

// A new object of class T, or an empty pointer when it cannot be made.
template <typename T, typename Result, typename... Args>
boost::shared_ptr<Result const> MakeShared(Args&&... args)
{
    T* p = nullptr;
    // The nothrow form covers only the allocation; a constructor may still throw, and that too
    // ends as an empty pointer.
    try {
        p = new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (...) {
        return boost::shared_ptr<Result const>();
    }
    if (!p)
        return boost::shared_ptr<Result const>();
    try {
        // Deletes p when the count cannot be allocated.
        return boost::shared_ptr<Result const>(p);
    } catch (...) {
        return boost::shared_ptr<Result const>();
    }
}

// The pointer is given out as the base type, but the shared pointer is built from a T pointer and
// so deletes the object as a T.
template <typename T, typename... Args>
boost::shared_ptr<DataItem const> NewItem(Args&&... args)
{
    return MakeShared<T, DataItem>(std::forward<Args>(args)...);
}

// Forwards to whichever constructor fits: no arguments, a flag with one parameter set, or an
// encode and a decode set.
template <typename... Args>
boost::shared_ptr<CEC::TransferFunction const> NewTransferFunction(Args&&... args)
{
    return MakeShared<CEC::TransferFunction, CEC::TransferFunction>(std::forward<Args>(args)...);
}

// Indexed directly by the transfer function index, so the order of the entries must follow the
// index values.
const char* const kTransferFunctionTexts[4] = {
    "!(GetTransferFunction(ColorFormats::TransferFunctionIndex0) && "
    "GetTransferFunction(ColorFormats::TransferFunctionIndex0)->IsValid())",
    "!(GetTransferFunction(ColorFormats::TransferFunctionIndex1) && "
    "GetTransferFunction(ColorFormats::TransferFunctionIndex1)->IsValid())",
    "!(GetTransferFunction(ColorFormats::TransferFunctionIndex2) && "
    "GetTransferFunction(ColorFormats::TransferFunctionIndex2)->IsValid())",
    "!(GetTransferFunction(ColorFormats::TransferFunctionIndex3) && "
    "GetTransferFunction(ColorFormats::TransferFunctionIndex3)->IsValid())",
};

// False (logged with the text) when a component of rRanges has no extent:
// its scale 1 / (max - min) would not be finite.
bool HasExtent(const CEC::ComponentRangesItem& rRanges, const char* text)
{
    // All four components are tested, alpha included, since the decode matrix divides by the
    // extent of each. Only exact equality is refused.
    for (unsigned c = 0; c < 4; ++c) {
        if (rRanges.GetMax(c) == rRanges.GetMin(c)) {
            PCF_FAILED(text);
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
DataItemColorSpace::DataItemColorSpace(const data_item_id_t& rID, const double (&primaries)[6],
                                       const double (&whitePoint)[2])
    : DataItem(rID),
      mPrimaries{primaries[0], primaries[1], primaries[2], primaries[3], primaries[4], primaries[5]},
      mWhitePoint{whitePoint[0], whitePoint[1]}
{
    // Derives the matrix from the primaries and the white point, then its inverse. mIsValid is set
    // as the last step, so a colour space that fails in either stage does not mark itself valid.
    if (!mNPM.SetPrimaries(mPrimaries[0], mPrimaries[1], mPrimaries[2], mPrimaries[3], mPrimaries[4], mPrimaries[5],
                           mWhitePoint[0], mWhitePoint[1])) {
        PCF_FAILED("!mNPM.SetPrimaries(mPrimaries, mWhitePoint)");
        return;
    }
    if (!Color::Matrix::Invert(mNPM, mInvertedNPM)) {
        PCF_FAILED("!Color::Matrix::Invert(mNPM, mInvertedNPM)");
        return;
    }
    mIsValid = true;
}

// ---------------------------------------------------------------------------
DataItemColorRepresentation::DataItemColorRepresentation(const data_item_id_t& rID) : DataItem(rID)
{
    // This form takes no matrices and leaves both at their default, which fits RGB alone, so any
    // other identifier is refused.
    if (rID != DataItemsCEC::IDColorRepresentationRGB) {
        PCF_FAILED("Only one ID is allowed for RGB: rID != DataItemsCEC::IDColorRepresentationRGB");
        return;
    }
    mIsValid = true;
}

DataItemColorRepresentation::DataItemColorRepresentation(const data_item_id_t& rID, const Color::Matrix& rFromRGB,
                                                         const Color::Matrix& rToRGB)
    : DataItem(rID), mToRGB(rToRGB), mFromRGB(rFromRGB)
{
    // The reverse of the rule above: a representation with matrices may not take the RGB
    // identifier, so that this identifier cannot stand for a real conversion.
    if (rID == DataItemsCEC::IDColorRepresentationRGB) {
        PCF_FAILED("This ID is reserved for RGB Color Representations: rID == DataItemsCEC::IDColorRepresentationRGB");
        return;
    }
    // Both directions come from the caller, so their product is compared with the identity within
    // the tolerance of IsSimilar. A pair that does not undo itself would shift colours on every
    // round trip.
    if (!Color::Matrix().IsSimilar(mToRGB * mFromRGB)) {
        PCF_FAILED("These matrices aren't the inverse of each other: !Color::Matrix().IsSimilar(mToRGB * mFromRGB)");
        return;
    }
    mIsValid = true;
}

DataItemColorRepresentation::DataItemColorRepresentation(const data_item_id_t& rID,
                                                         const CEC::ColorRepresentationCoefficients& rCoefficients)
    : DataItem(rID), mFromRGB(rCoefficients.GetMatrixFromRGB())
{
    if (rID == DataItemsCEC::IDColorRepresentationRGB) {
        PCF_FAILED("This ID is reserved for RGB Color Representations: rID == DataItemsCEC::IDColorRepresentationRGB");
        return;
    }
    // Only the direction from RGB follows from the coefficients; the way back is its numeric
    // inverse, so the two cannot disagree as given pairs might.
    if (!Color::Matrix::Invert(mFromRGB, mToRGB)) {
        PCF_FAILED("!Color::Matrix::Invert(mFromRGB, mToRGB)");
        return;
    }
    mIsValid = true;
}

// ---------------------------------------------------------------------------
DataItemEncodingRange::DataItemEncodingRange(const data_item_id_t& rID,
                                             const CEC::ComponentRangesSet& rComponentRanges)
    : DataItem(rID), mComponentRanges(rComponentRanges)
{
}

// The result depends on the representation as well as on the number format, because RGB and
// non-RGB components may have different ranges.
bool DataItemEncodingRange::GetComponentRanges(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth,
                                               CEC::ComponentRangesItem& rRanges) const
{
    return mComponentRanges.GetComponentRangesItem(isRGB, numeralSystem, bitDepth, rRanges);
}

// Maps stored values to the normalised range: the minimum becomes 0 and the maximum 1. For a
// component running from 64 to 940 the value 502 gives (502 - 64) / 876 = 0.5.
bool DataItemEncodingRange::GetDecodeMatrix(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth,
                                            Color::Matrix& rMatrix) const
{
    // Reset first, so that a caller who ignores a failure is left with a default matrix and no
    // stale one.
    rMatrix = Color::Matrix();
    CEC::ComponentRangesItem ranges_src;
    if (!GetComponentRanges(isRGB, numeralSystem, bitDepth, ranges_src)) {
        PCF_FAILED("!GetComponentRanges(isRGB, numeralSystem, bitDepth, ranges_src)");
        return false;
    }
    if (!HasExtent(ranges_src, "The encoding range has no values for this format: "
                               "ranges_src.GetMax(c) == ranges_src.GetMin(c)"))
        return false;
    // The constructor takes the nine factors of the colour components row by row, then their three
    // offsets, then the factor and the offset of alpha.
    const Color::Matrix removeOffset(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, -ranges_src.GetMin(0),
                                     -ranges_src.GetMin(1), -ranges_src.GetMin(2), 1.0, -ranges_src.GetMin(3));
    const Color::Matrix removeScale(1.0 / (ranges_src.GetMax(0) - ranges_src.GetMin(0)), 0.0, 0.0, 0.0,
                                    1.0 / (ranges_src.GetMax(1) - ranges_src.GetMin(1)), 0.0, 0.0, 0.0,
                                    1.0 / (ranges_src.GetMax(2) - ranges_src.GetMin(2)), 0.0, 0.0, 0.0,
                                    1.0 / (ranges_src.GetMax(3) - ranges_src.GetMin(3)), 0.0);
    // The right factor acts first, so the minimum is subtracted before scaling. In the other order
    // the offset would have to be scaled as well.
    rMatrix = removeScale * removeOffset;
    return true;
}

// The inverse of GetDecodeMatrix: a normalised value is scaled by the extent and the minimum is
// added. With 64 to 940 the value 0.5 gives 0.5 * 876 + 64 = 502.
bool DataItemEncodingRange::GetEncodeMatrix(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth,
                                            Color::Matrix& rMatrix) const
{
    rMatrix = Color::Matrix();
    CEC::ComponentRangesItem ranges_dst;
    if (!GetComponentRanges(isRGB, numeralSystem, bitDepth, ranges_dst)) {
        PCF_FAILED("!GetComponentRanges(isRGB, numeralSystem, bitDepth, ranges_dst)");
        return false;
    }
    if (!HasExtent(ranges_dst, "The encoding range has no values for this format: "
                               "ranges_dst.GetMax(c) == ranges_dst.GetMin(c)"))
        return false;
    // One matrix is enough here, because a matrix with offsets scales before it adds.
    rMatrix = Color::Matrix(ranges_dst.GetMax(0) - ranges_dst.GetMin(0), 0.0, 0.0, 0.0,
                            ranges_dst.GetMax(1) - ranges_dst.GetMin(1), 0.0, 0.0, 0.0,
                            ranges_dst.GetMax(2) - ranges_dst.GetMin(2), ranges_dst.GetMin(0), ranges_dst.GetMin(1),
                            ranges_dst.GetMin(2), ranges_dst.GetMax(3) - ranges_dst.GetMin(3), ranges_dst.GetMin(3));
    return true;
}

// Joins the two directions through the normalised range. Going from 64..940 to 0..255, the value
// 502 becomes 0.5 and then 127.5. isRGB applies to both sides, so this changes only range and
// number format and not the colour representation.
bool DataItemEncodingRange::GetConversionMatrix(boost::shared_ptr<DataItemEncodingRange const> pEncodingRangeSrc,
                                                boost::shared_ptr<DataItemEncodingRange const> pEncodingRangeDst,
                                                bool isRGB, std::int32_t numeralSystemSrc, std::int32_t bitDepthSrc,
                                                std::int32_t numeralSystemDst, std::int32_t bitDepthDst,
                                                Color::Matrix& rMatrix)
{
    rMatrix = Color::Matrix();
    // The pointers are tested before use, and a null one is reported like an invalid item.
    if (!(pEncodingRangeSrc && pEncodingRangeSrc->IsValid())) {
        PCF_FAILED("!(pEncodingRangeSrc && pEncodingRangeSrc->IsValid())");
        return false;
    }
    if (!(pEncodingRangeDst && pEncodingRangeDst->IsValid())) {
        PCF_FAILED("!(pEncodingRangeDst && pEncodingRangeDst->IsValid())");
        return false;
    }
    Color::Matrix mat_remove_offset_and_scale_src;
    if (!pEncodingRangeSrc->GetDecodeMatrix(isRGB, numeralSystemSrc, bitDepthSrc, mat_remove_offset_and_scale_src)) {
        PCF_FAILED("!pEncodingRangeSrc->GetDecodeMatrix(isRGB, numeralSystemSrc, bitDepthSrc, "
                   "mat_remove_offset_and_scale_src)");
        return false;
    }
    Color::Matrix mat_add_offset_and_scale_dst;
    if (!pEncodingRangeDst->GetEncodeMatrix(isRGB, numeralSystemDst, bitDepthDst, mat_add_offset_and_scale_dst)) {
        PCF_FAILED("!pEncodingRangeDst->GetEncodeMatrix(isRGB, numeralSystemDst, bitDepthDst, "
                   "mat_add_offset_and_scale_dst)");
        return false;
    }
    // Decoding stands on the right and so is applied first; swapping the factors would encode
    // values that are not normalised yet.
    rMatrix = mat_add_offset_and_scale_dst * mat_remove_offset_and_scale_src;
    return true;
}

// ---------------------------------------------------------------------------
DataItemTransferFunction::DataItemTransferFunction(const data_item_id_t& rID,
                                                   boost::shared_ptr<CEC::TransferFunction const> pTransferFunction)
    : DataItem(rID)
{
    // Slot 0 holds the given curve for the three colour components and slot 3 a default one for
    // alpha. Slots 1 and 2 are not filled here, and no index points to them.
    mTransferFunctions[0] = std::move(pTransferFunction);
    mTransferFunctions[3] = NewTransferFunction();
    // Maps a component to its slot: components 0, 1 and 2 share slot 0, and component 3 uses slot
    // 3.
    mTransferFunctionIndices[0] = 0;
    mTransferFunctionIndices[1] = 0;
    mTransferFunctionIndices[2] = 0;
    mTransferFunctionIndices[3] = 3;
    // Goes through GetTransferFunction, so the index mapping is checked along with the curves. A
    // null function passed in is caught at index 0, and the constructor returns before marking the
    // item valid.
    for (std::int32_t index = ColorFormats::TransferFunctionIndex0; index <= ColorFormats::TransferFunctionIndex3;
         ++index) {
        const boost::shared_ptr<CEC::TransferFunction const> function = GetTransferFunction(index);
        if (!(function && function->IsValid())) {
            PCF_FAILED(kTransferFunctionTexts[index]);
            return;
        }
    }
    // Compares slots and not curves; two equal curves in different slots would be refused.
    if (mTransferFunctionIndices[0] != mTransferFunctionIndices[1] ||
        mTransferFunctionIndices[0] != mTransferFunctionIndices[2]) {
        PCF_FAILED("Currently, only one transfer function for the color components (0, 1, 2) are allowed.");
        return;
    }
    // Cannot be null here, as the loop above has already tested index 3. Both directions must be
    // linear, so alpha passes through unchanged.
    const boost::shared_ptr<CEC::TransferFunction const> alpha = GetTransferFunction(ColorFormats::TransferFunctionIndex3);
    if (alpha->GetTransferFunctionParametersEncode().GetTransferFunctionMode() !=
            ColorFormats::TransferFunctionModeLinear ||
        alpha->GetTransferFunctionParametersDecode().GetTransferFunctionMode() !=
            ColorFormats::TransferFunctionModeLinear) {
        PCF_FAILED("Currently, only a linear transfer function is allowed for alpha.");
        return;
    }
    mIsValid = true;
}

// Resolves the component to its slot, so indices 0 to 2 return the same object. An index outside 0
// to 3 is logged and gives an empty pointer, which callers must test for.
boost::shared_ptr<CEC::TransferFunction const> DataItemTransferFunction::GetTransferFunction(std::int32_t index) const
{
    if (index < ColorFormats::TransferFunctionIndex0 || index > ColorFormats::TransferFunctionIndex3) {
        PCF_FAILED("switch(index)");
        return boost::shared_ptr<CEC::TransferFunction const>();
    }
    const std::int32_t slot = mTransferFunctionIndices[index];
    if (slot < 0 || slot > 3) {
        PCF_FAILED("mTransferFunctionIndices[index] < 0 || mTransferFunctionIndices[index] > 3");
        return boost::shared_ptr<CEC::TransferFunction const>();
    }
    return mTransferFunctions[slot];
}

// ---------------------------------------------------------------------------
DataItemChromaSamplingFilter::DataItemChromaSamplingFilter(
    const data_item_id_t& rID, const CEC::ChromaSamplingConversionFilterTaps& rFiltertapsEncode)
    : DataItem(rID), mFiltertapsEncode(rFiltertapsEncode)
{
    // The decode taps are derived once from the encode taps. A failure is only logged here;
    // whether the item is usable is judged in IsValidInternal.
    if (!mFiltertapsEncode.GetDecodeFiltertaps(mFiltertapsDecode))
        PCF_FAILED("!mFiltertapsEncode.GetDecodeFiltertaps(mFiltertapsDecode)");
}

bool DataItemChromaSamplingFilter::IsValidInternal() const
{
    if (!mFiltertapsEncode.IsValid()) {
        PCF_FAILED("!mFiltertapsEncode.IsValid()");
        return false;
    }
    if (!mFiltertapsDecode.IsValid()) {
        PCF_FAILED("!mFiltertapsDecode.IsValid()");
        return false;
    }
    // The direction flags are checked as well as the taps, so an item built from decode taps is
    // refused even when the taps themselves are valid.
    if (!mFiltertapsEncode.mIsEncode) {
        PCF_FAILED("!mFiltertapsEncode.mIsEncode");
        return false;
    }
    if (mFiltertapsDecode.mIsEncode) {
        PCF_FAILED("mFiltertapsDecode.mIsEncode");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
DataSetCEC::DataSetCEC() : DataSet(DataItemsCEC::IDGeneralDataSetCECDefault)
{
    // The default set carries the reserved identifier, which the other constructor refuses, so no
    // other set can pose as the default.
    if (!Setup()) {
        PCF_FAILED("!Setup()");
        return;
    }
    mIsValid = true;
}

// Makes a set with the same items under the caller's identifier. Both identifier checks come
// before mID is set and Setup runs, so a refused identifier leaves no items behind.
DataSetCEC::DataSetCEC(const data_item_id_t& rID)
{
    if (!rID.IsValid()) {
        PCF_FAILED("!rID.IsValid()");
        return;
    }
    if (rID == DataItemsCEC::IDGeneralDataSetCECDefault) {
        PCF_FAILED("The ID for the default DataSetCEC is reserved, please choose a different ID. rID == "
                   "DataItemsCEC::IDGeneralDataSetCECDefault");
        return;
    }
    mID = rID;
    if (!Setup()) {
        PCF_FAILED("!Setup()");
        return;
    }
    mIsValid = true;
}

void DataSetCEC::Init(boost::shared_ptr<DataSetCEC const>& rpDefaultDataSetCEC)
{
    rpDefaultDataSetCEC = MakeShared<DataSetCEC, DataSetCEC>();
    // Only a missing object is logged here. A set whose Setup failed is still a non-null pointer,
    // so users of GetInstance should check its validity and not just the pointer.
    if (!rpDefaultDataSetCEC)
        PCF_FAILED("!(rpDefaultDataSetCEC = boost::shared_ptr<DataSetCEC const>(new (std::nothrow) DataSetCEC()))");
}

boost::shared_ptr<DataSetCEC const> DataSetCEC::GetInstance()
{
    static boost::shared_ptr<DataSetCEC const> spDefaultDataSetCEC;
    static std::once_flag sOnce;
    try {
        // Concurrent first callers wait until one of them has run Init. Init does not pass on a
        // failed construction as an exception, so the attempt counts as done: a failure is not
        // retried, and later calls return the same empty pointer.
        std::call_once(sOnce, [] { Init(spDefaultDataSetCEC); });
    } catch (...) {
        PCF_FAILED("std::call_once(sOnce, Init)");
        return boost::shared_ptr<DataSetCEC const>();
    }
    return spDefaultDataSetCEC;
}

bool DataSetCEC::AddTransferFunctionLogC(const data_item_id_t& rID, std::int32_t fw, std::int32_t mode,
                                         std::int32_t asa)
{
    // The flag true says that the parameters describe the encode direction; decoding is derived
    // from them.
    return AddItem(NewItem<DataItemTransferFunction>(
        rID, NewTransferFunction(true, CEC::TransferFunctionParameters::CreateLogC(fw, mode, asa))));
}

// Fills the set group by group. Within a group the first item that is refused ends the loop, but
// the following groups are still tried; the outcome is judged at the end. Items added before a
// failure are not taken out again.
bool DataSetCEC::Setup()
{
    using CEC::TransferFunctionParameters;
    namespace ID = DataItemsCEC;

    // Colour spaces: CIE 1931 x, y of red, green and blue, then of white.
    struct ColorSpaceRow {
        // The rows point to the identifiers and do not copy them; they are followed only inside
        // this call.
        const data_item_id_t* id;
        double primaries[6];
        double whitePoint[2];
    };
    // The numbers need not lie between 0 and 1: three rows have a blue y below 0 and one a green y
    // of 1.14, so a range check on them would refuse valid spaces. In the XYZ row red has y = 0,
    // which rules out dividing by the y of a primary. That row yields the identity, since its
    // primaries are the axes themselves and its white has three equal parts. The P3 rows differ
    // only in their white point.
    const ColorSpaceRow colorSpaces[] = {
        {&ID::IDColorSpaceXYZ, {1, 0, 0, 1, 0, 0}, {1.0 / 3.0, 1.0 / 3.0}},
        {&ID::IDColorSpaceNTSC1953, {0.67, 0.33, 0.21, 0.71, 0.14, 0.08}, {0.31006, 0.31616}},
        {&ID::IDColorSpaceEBU, {0.64, 0.33, 0.29, 0.60, 0.15, 0.06}, {0.313, 0.329}},
        {&ID::IDColorSpaceSMPTEC, {0.63, 0.34, 0.31, 0.595, 0.155, 0.07}, {0.3127, 0.329}},
        {&ID::IDColorSpaceRec601, {0.64, 0.33, 0.29, 0.60, 0.15, 0.06}, {0.3127, 0.329}},
        {&ID::IDColorSpaceRec709, {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, {0.3127, 0.329}},
        {&ID::IDColorSpaceRec2020, {0.708, 0.292, 0.17, 0.797, 0.131, 0.046}, {0.3127, 0.329}},
        {&ID::IDColorSpaceP3DCI, {0.68, 0.32, 0.265, 0.69, 0.15, 0.06}, {0.314, 0.351}},
        {&ID::IDColorSpaceP3_D60, {0.68, 0.32, 0.265, 0.69, 0.15, 0.06}, {0.32168, 0.33767}},
        {&ID::IDColorSpaceP3_D65, {0.68, 0.32, 0.265, 0.69, 0.15, 0.06}, {0.3127, 0.329}},
        {&ID::IDColorSpaceAlexa, {0.684, 0.313, 0.221, 0.848, 0.0861, -0.102}, {0.3127, 0.329}},
        {&ID::IDColorSpaceACES, {0.7347, 0.2653, 0, 1, 0.0001, -0.077}, {0.32168, 0.33767}},
        {&ID::IDColorSpaceCanonP3Plus, {0.68, 0.32, 0.265, 0.69, 0.15, 0.06}, {0.314, 0.351}},
        {&ID::IDColorSpaceCanonCinemaGamut, {0.74, 0.27, 0.17, 1.14, 0.08, -0.1}, {0.3127, 0.329}},
        {&ID::IDColorSpaceAdobeRgb1998, {0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, {0.3127, 0.329}},
        {&ID::IDColorSpaceRomm, {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, {0.3457, 0.3585}},
    };
    bool is_valid_colorspaces = true;
    for (const ColorSpaceRow& row : colorSpaces) {
        // An item that could not be created arrives as an empty pointer, so AddItem also sees
        // failed allocations.
        if (!AddItem(NewItem<DataItemColorSpace>(*row.id, row.primaries, row.whitePoint))) {
            is_valid_colorspaces = false;
            break;
        }
    }

    // Transfer functions: the named curves, then the ARRI LogC curves. A
    // curve is given as encode or decode parameters, from which the other
    // direction is derived, or as both.
    enum class Given { Linear, Encode, Decode, Both };
    struct TransferFunctionRow {
        const data_item_id_t* id;
        // Selects the constructor used below and with it which of the two parameter sets are read.
        Given given;
        TransferFunctionParameters first;   // encode for Encode and Both, decode for Decode
        TransferFunctionParameters second;  // decode for Both
    };
    // Fills the parameter fields that a row's kind does not read.
    const TransferFunctionParameters none;
    // The arguments are exponent, slope, factor, offset and threshold. Below 0.018 the curve is
    // 4.5 * L, above it 1.099 * L^0.45 - 0.099. At the threshold both give about 0.081, so the
    // pieces meet, and L = 1 gives 1.
    const TransferFunctionParameters rec709Encode =
        TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018);
    // Where both directions are listed, the decode threshold is the encode threshold carried
    // through the linear piece: for sRGB 0.0031308 * 12.92 is about 0.04045. For SMPTE 240M the
    // product is 0.0912 while 0.0913 is listed, so the listed number counts. The gamma rows give
    // the decode exponent, for example 563 / 256 = 2.19921875. SMPTE and xvYCC share one parameter
    // set and so describe the same curve under two identifiers.
    const TransferFunctionRow transferFunctions[] = {
        {&ID::IDTransferFunctionLinear, Given::Linear, none, none},
        {&ID::IDTransferFunctionSMPTE, Given::Encode, rec709Encode, none},
        {&ID::IDTransferFunctionSMPTE_12Bit, Given::Encode,
         TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.0993, -0.0993, 0.0181), none},
        {&ID::IDTransferFunctionSMPTE240M, Given::Both,
         TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4, 1.1115, -0.1115, 0.0228),
         TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 0.25, 1.0 / 1.1115, 0.1115, 0.0913)},
        {&ID::IDTransferFunctionSRGB, Given::Both,
         TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 2.4, 12.92, 1.055, -0.055, 0.0031308),
         TransferFunctionParameters::CreateGammaLinearSegment(2.4, 1.0 / 12.92, 1.0 / 1.055, 0.055, 0.04045)},
        {&ID::IDTransferFunctionRomm, Given::Encode,
         TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 1.8, 16, 1, 0, 0.001953), none},
        {&ID::IDTransferFunctionXVYCC, Given::Encode, rec709Encode, none},
        {&ID::IDTransferFunctionPQ, Given::Encode, TransferFunctionParameters::CreatePQ(), none},
        {&ID::IDTransferFunctionDCDM, Given::Decode, TransferFunctionParameters::CreateScaledGamma(2.6, 52.37 / 48),
         none},
        {&ID::IDTransferFunctionPlainGammaForAdobeRgb1998, Given::Decode,
         TransferFunctionParameters::CreatePlainGamma(563.0 / 256), none},
        {&ID::IDTransferFunctionPlainGamma2point2, Given::Decode, TransferFunctionParameters::CreatePlainGamma(2.2),
         none},
        {&ID::IDTransferFunctionPlainGamma2point35, Given::Decode, TransferFunctionParameters::CreatePlainGamma(2.35),
         none},
        {&ID::IDTransferFunctionPlainGamma2point4, Given::Decode, TransferFunctionParameters::CreatePlainGamma(2.4),
         none},
        {&ID::IDTransferFunctionPlainGamma2point5, Given::Decode, TransferFunctionParameters::CreatePlainGamma(2.5),
         none},
        {&ID::IDTransferFunctionPlainGamma2point6, Given::Decode, TransferFunctionParameters::CreatePlainGamma(2.6),
         none},
    };
    // Every branch returns the same pointer type, which a lambda without a declared return type
    // requires. A linear row leaves the switch and takes the default function.
    const auto createTransferFunction = [](const TransferFunctionRow& row) {
        switch (row.given) {
        case Given::Encode: return NewTransferFunction(true, row.first);
        case Given::Decode: return NewTransferFunction(false, row.first);
        // The order matters: encode first, then decode. Both have the same type, so swapped
        // arguments would still build.
        case Given::Both: return NewTransferFunction(row.first, row.second);
        case Given::Linear: break;
        }
        return NewTransferFunction();
    };
    // SUP 2 is firmware 1, SUP 3 firmware 2; Norm is mode 1, Lin mode 2. The
    // ASA 250 curves have identifiers but no items.
    struct LogCRow {
        const data_item_id_t* id;
        std::int32_t fw;
        std::int32_t mode;
        std::int32_t asa;
    };
    // Two firmware numbers, two modes and ten ASA values make 40 rows. Nothing compares an
    // identifier with the numbers beside it, so a new row must be matched by hand: SUP3, Lin and
    // ASA800 go with 2, 2, 800.
    const LogCRow logCs[] = {
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA160, 1, 1, 160},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA200, 1, 1, 200},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA320, 1, 1, 320},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA400, 1, 1, 400},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA500, 1, 1, 500},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA640, 1, 1, 640},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA800, 1, 1, 800},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA1000, 1, 1, 1000},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA1280, 1, 1, 1280},
        {&ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA1600, 1, 1, 1600},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA160, 1, 2, 160},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA200, 1, 2, 200},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA320, 1, 2, 320},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA400, 1, 2, 400},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA500, 1, 2, 500},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA640, 1, 2, 640},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA800, 1, 2, 800},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA1000, 1, 2, 1000},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA1280, 1, 2, 1280},
        {&ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA1600, 1, 2, 1600},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA160, 2, 1, 160},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA200, 2, 1, 200},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA320, 2, 1, 320},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA400, 2, 1, 400},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA500, 2, 1, 500},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA640, 2, 1, 640},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA800, 2, 1, 800},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA1000, 2, 1, 1000},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA1280, 2, 1, 1280},
        {&ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA1600, 2, 1, 1600},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA160, 2, 2, 160},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA200, 2, 2, 200},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA320, 2, 2, 320},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA400, 2, 2, 400},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA500, 2, 2, 500},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA640, 2, 2, 640},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA800, 2, 2, 800},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA1000, 2, 2, 1000},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA1280, 2, 2, 1280},
        {&ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA1600, 2, 2, 1600},
    };
    bool is_valid_transferfunctions = true;
    for (const TransferFunctionRow& row : transferFunctions) {
        if (!AddItem(NewItem<DataItemTransferFunction>(*row.id, createTransferFunction(row)))) {
            is_valid_transferfunctions = false;
            break;
        }
    }
    // The LogC curves share the flag of the named curves and are skipped once one of those has
    // failed.
    if (is_valid_transferfunctions) {
        for (const LogCRow& row : logCs) {
            if (!AddTransferFunctionLogC(*row.id, row.fw, row.mode, row.asa)) {
                is_valid_transferfunctions = false;
                break;
            }
        }
    }

    // Colour representations. Kg = 1 - Kr - Kb.
    const auto coefficients = [](double kr, double kb) {
        CEC::ColorRepresentationCoefficients c;
        c.mKr = kr;
        c.mKb = kb;
        // The three weights add up to 1, so equal red, green and blue keep their value as luma.
        // With 0.2126 and 0.0722 green gets 0.7152.
        c.mKg = 1.0 - kr - kb;
        return c;
    };
    // Y'DzDx on X'Y'Z' (component order X, Y, Z).
    const double c1 = 0.986566;
    const double c2 = 0.991902;
    // Reads as Dz = (c1 * Z - Y) / 2 and Dx = (X - c2 * Y) / 2. For Y = 1, X = 0.991902 and Z = 1
    // / 0.986566, about 1.0136, both differences are 0, which makes this colour the neutral one.
    // The last five numbers mean no offsets and an unchanged alpha.
    const Color::Matrix yDzDxFromRGB(0.0, 1.0, 0.0,  // Y
                                     0.0, -0.5, c1 / 2.0,  // Dz
                                     0.5, -c2 / 2.0, 0.0,  // Dx
                                     0.0, 0.0, 0.0, 1.0, 0.0);
    // Solves the equations above for X, Y and Z: X = c2 * Y + 2 * Dx and Z = (Y + 2 * Dz) / c1.
    // The columns stand for Y, Dz and Dx. Both matrices must use the same c1 and c2, or the item's
    // constructor refuses the pair.
    const Color::Matrix yDzDxToRGB(c2, 0.0, 2.0,  // X
                                   1.0, 0.0, 0.0,  // Y
                                   1.0 / c1, 2.0 / c1, 0.0,  // Z
                                   0.0, 0.0, 0.0, 1.0, 0.0);
    enum class Form { RGB, Coefficients, Matrices };
    // kr and kb are read only for the Coefficients form; the other rows carry zeros there.
    struct ColorRepresentationRow {
        const data_item_id_t* id;
        Form form;
        double kr;
        double kb;
    };
    const ColorRepresentationRow colorRepresentations[] = {
        {&ID::IDColorRepresentationRGB, Form::RGB, 0.0, 0.0},
        {&ID::IDColorRepresentationYPbPr601, Form::Coefficients, 0.299, 0.114},
        {&ID::IDColorRepresentationYPbPr709, Form::Coefficients, 0.2126, 0.0722},
        {&ID::IDColorRepresentationYPbPr2020, Form::Coefficients, 0.2627, 0.0593},
        {&ID::IDColorRepresentationYPbPr240M, Form::Coefficients, 0.212, 0.087},
        {&ID::IDColorRepresentationYDzDx_D65_500nits, Form::Matrices, 0.0, 0.0},
    };
    bool is_valid_colorrepresentations = true;
    for (const ColorRepresentationRow& row : colorRepresentations) {
        boost::shared_ptr<DataItem const> item;
        // Each form leads to a different constructor. The RGB form works only with the RGB
        // identifier, and the other two refuse it, so identifier and form must be chosen together.
        switch (row.form) {
        case Form::RGB:
            item = NewItem<DataItemColorRepresentation>(*row.id);
            break;
        case Form::Coefficients:
            item = NewItem<DataItemColorRepresentation>(*row.id, coefficients(row.kr, row.kb));
            break;
        case Form::Matrices:
            item = NewItem<DataItemColorRepresentation>(*row.id, yDzDxFromRGB, yDzDxToRGB);
            break;
        }
        if (!AddItem(item)) {
            is_valid_colorrepresentations = false;
            break;
        }
    }

    // Encoding ranges.
    struct EncodingRangeRow {
        const data_item_id_t* id;
        // A pointer to a factory, so a row's range set is made when the loop reaches it and not
        // when the table is built.
        CEC::ComponentRangesSet (*create)();
    };
    const EncodingRangeRow encodingRanges[] = {
        {&ID::IDEncodingRangeFull, &CEC::ComponentRangesSet::CreateFull},
        {&ID::IDEncodingRangeFullNormalizedFloat, &CEC::ComponentRangesSet::CreateFullNormalizedFloat},
        {&ID::IDEncodingRangeFullNormalizedFloatQemrender, &CEC::ComponentRangesSet::CreateFullNormalizedFloatQemrender},
        {&ID::IDEncodingRangeFullSDIHDR, &CEC::ComponentRangesSet::CreateFullSDIHDR},
        {&ID::IDEncodingRangeHeadAlphaHead, &CEC::ComponentRangesSet::CreateHeadAlphaHead},
        {&ID::IDEncodingRangeHeadAlphaFull, &CEC::ComponentRangesSet::CreateHeadAlphaFull},
        {&ID::IDEncodingRangeHeadAlphaFullNormalizedFloat, &CEC::ComponentRangesSet::CreateHeadAlphaFullNormalizedFloat},
    };
    bool is_valid_encodingranges = true;
    for (const EncodingRangeRow& row : encodingRanges) {
        // The item copies the range set into a member, so the temporary returned by the factory
        // may go away.
        if (!AddItem(NewItem<DataItemEncodingRange>(*row.id, row.create()))) {
            is_valid_encodingranges = false;
            break;
        }
    }

    // 4:2:2 chroma filters: the encode taps of half-band symmetrical filters,
    // centre tap first.
    static const double tapsNone[] = {1.0};
    static const double tapsNOP[] = {0.5, 0.25};
    // The filters are symmetrical, so each tap after the first counts twice. Here 0.5 + 2 *
    // (0.31103515625 - 0.083984375 + 0.033203125 - 0.01025390625) = 1, which leaves an even chroma
    // area unchanged.
    static const double tapsDriver[] = {0.5, 0.31103515625, -0.083984375, 0.033203125, -0.01025390625};
    static const double tapsOMEK[] = {0.5, 0.31109619140625, -0.0841064453125, 0.03326416015625, -0.010772705078125};
    // The centre tap is not exactly 0.5 here, but the sum with the doubled side taps still comes
    // to 1 within rounding, so the centre must not be rounded on its own.
    static const double tapsWendrak[] = {0.4991875438,  0.315075940472, -0.097982579641, 0.050958652667,
                                         -0.029033130644, 0.0162617429,  -0.008313069246, 0.003438671593};
    static const double taps8mult[] = {0.5000063546496816,    0.30976559928503644,  -0.08304858630369917,
                                       0.03223473617691655,   -0.01198000565120492, 0.003899364242154729,
                                       -0.001073853886416131, 0.000245989405594608, -4.6420593222841e-05};
    static const double tapsLf[] = {0.500846862, 0.3179626,  -0.10360334, 0.05935097,  -0.0394993,
                                    0.0279503,   -0.02018738, 0.0148182,   -0.01071167, 0.0076084,
                                    -0.0053558,  0.0034885,  -0.00226593, 0.0013771,   -0.0008755};
    struct ChromaFilterRow {
        const data_item_id_t* id;
        // Must equal the length of the array behind taps. The pointer carries no length, so too
        // large a number would read past the end and too small a one would cut the filter short.
        std::uint32_t numTaps;
        // The arrays are static, so the pointer stays valid after Setup has returned.
        const double* taps;
    };
    const ChromaFilterRow chromaFilters[] = {
        {&ID::IDChromaSamplingFiltertaps422_None, 1, tapsNone},
        {&ID::IDChromaSamplingFiltertaps422_NOP, 2, tapsNOP},
        {&ID::IDChromaSamplingFiltertaps422_Driver, 5, tapsDriver},
        {&ID::IDChromaSamplingFiltertaps422_OMEK, 5, tapsOMEK},
        {&ID::IDChromaSamplingFiltertaps422_Wendrak, 8, tapsWendrak},
        {&ID::IDChromaSamplingFiltertaps422_8mult, 9, taps8mult},
        {&ID::IDChromaSamplingFiltertaps422_lf, 15, tapsLf},
    };
    bool is_valid_chromasamplings = true;
    for (const ChromaFilterRow& row : chromaFilters) {
        // Only encode taps are listed; the item derives the decode taps itself.
        if (!AddItem(NewItem<DataItemChromaSamplingFilter>(
                *row.id, CEC::ChromaSamplingConversionFilterTaps(row.numTaps, row.taps)))) {
            is_valid_chromasamplings = false;
            break;
        }
    }

    // Only the first failed group is named here. Any failure makes Setup return false, and the
    // constructors then leave out the step that marks the set valid.
    if (!is_valid_colorspaces) {
        PCF_FAILED("!is_valid_colorspaces");
        return false;
    }
    if (!is_valid_transferfunctions) {
        PCF_FAILED("!is_valid_transferfunctions");
        return false;
    }
    if (!is_valid_colorrepresentations) {
        PCF_FAILED("!is_valid_colorrepresentations");
        return false;
    }
    if (!is_valid_encodingranges) {
        PCF_FAILED("!is_valid_encodingranges");
        return false;
    }
    if (!is_valid_chromasamplings) {
        PCF_FAILED("!is_valid_chromasamplings");
        return false;
    }
    return true;
}

}  // namespace ProcessingCoreFramework
