// The colour-format half of the conversion analyser: the seven stages of a
// colour-format conversion and their optimisation.
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

// A null pointer and an invalid data set count as the same refusal; the null test has to come
// first because the second operand dereferences the pointer.
bool IsDataSetValid(const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC)
{
    return rpDataSetCEC && rpDataSetCEC->IsValid();
}

// Only depth and numeral system are compared, so two formats that differ in some other property of
// their bit format still count as the same here. Both the range shortcut and the range
// cancellation of the optimisation rest on this test.
bool IsSameBitFormat(const DataFormats::BitFormat& a, const DataFormats::BitFormat& b)
{
    return a.GetBitDepth() == b.GetBitDepth() && a.GetNumeralSystem() == b.GetNumeralSystem();
}

// The checks both the chain and its optimisation start with.
bool CheckEncodings(const ColorEncoding& rColorEncodingSrc, const ColorEncoding& rColorEncodingDst,
                    const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC)
{
    // Validity is tested before compatibility, so the compatibility tests work on encodings
    // already known to be valid. The first condition that fails is logged and ends the checks;
    // later ones are not reported.
    if (!rColorEncodingSrc.IsValid()) {
        PCF_FAILED("!rColorEncodingSrc.IsValid()");
        return false;
    }
    if (!rColorEncodingDst.IsValid()) {
        PCF_FAILED("!rColorEncodingDst.IsValid()");
        return false;
    }
    if (!rColorEncodingSrc.GetColorFormat().IsCompatible(Analyzer::GetSupportedColorFormatSrc())) {
        PCF_FAILED("!rColorEncodingSrc.GetColorFormat().IsCompatible(GetSupportedColorFormatSrc())");
        return false;
    }
    if (!rColorEncodingDst.GetColorFormat().IsCompatible(Analyzer::GetSupportedColorFormatDst())) {
        PCF_FAILED("!rColorEncodingDst.GetColorFormat().IsCompatible(GetSupportedColorFormatDst())");
        return false;
    }
    if (!IsDataSetValid(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    return true;
}

}  // namespace

ColorFormat Analyzer::GetSupportedColorFormatSrc()
{
    // CheckEncodings measures both encodings against this format, so widening or narrowing it
    // changes what the chain and its optimisation accept, on the source side and, through the
    // function below, on the destination side.
    const data_item_id_t any(std::uint64_t{2});
    return ColorFormat(any, any, any, any, data_item_id_t::Bypass(), data_item_id_t::Bypass());
}

ColorFormat Analyzer::GetSupportedColorFormatDst() { return GetSupportedColorFormatSrc(); }

// ---------------------------------------------------------------------------
bool Analyzer::AnalyzeEncodingRangeConversion(const data_item_id_t& rEncodingRangeIDSrc,
                                              const data_item_id_t& rEncodingRangeIDDst,
                                              const DataFormats::BitFormat& rBitFormatSrc,
                                              const DataFormats::BitFormat& rBitFormatDst, bool isRGB,
                                              const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                              Color::Matrix& rResult)
{
    // Resetting first makes the early returns below correct: the refusals leave a neutral matrix
    // behind, and the shortcut for equal ranges returns true with this identity as its real
    // answer.
    rResult = Color::Matrix();
    if (!(rEncodingRangeIDSrc.IsValid() && rEncodingRangeIDDst.IsValid())) {
        PCF_FAILED("!(rEncodingRangeIDSrc.IsValid() && rEncodingRangeIDDst.IsValid())");
        return false;
    }
    // Bypass is tested before equality, so Bypass to Bypass is a failure here and not an identity.
    // Colour spaces and transfer functions treat Bypass the other way and let it through.
    if (rEncodingRangeIDSrc == data_item_id_t::Bypass()) {
        PCF_FAILED("rEncodingRangeIDSrc == data_item_id_t::Bypass()");
        return false;
    }
    if (rEncodingRangeIDDst == data_item_id_t::Bypass()) {
        PCF_FAILED("rEncodingRangeIDDst == data_item_id_t::Bypass()");
        return false;
    }
    if (!(rBitFormatSrc.IsValid() && rBitFormatDst.IsValid())) {
        PCF_FAILED("!(rBitFormatSrc.IsValid() && rBitFormatDst.IsValid())");
        return false;
    }
    if (!IsDataSetValid(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    // Equal range IDs alone are not enough, because the stored codes also depend on the bit
    // format: the same range at 8 bits and at 10 bits puts its maximum at different code values,
    // so that pair goes on to the matrix below.
    if (rEncodingRangeIDSrc == rEncodingRangeIDDst && IsSameBitFormat(rBitFormatSrc, rBitFormatDst))
        return true;
    const boost::shared_ptr<DataItemEncodingRange const> p_src =
        rpDataSetCEC->GetItem<DataItemEncodingRange>(rEncodingRangeIDSrc);
    const boost::shared_ptr<DataItemEncodingRange const> p_dst =
        rpDataSetCEC->GetItem<DataItemEncodingRange>(rEncodingRangeIDDst);
    // The range items describe the codes, while the numeral system and depth of each side say how
    // those codes are stored. isRGB is passed on because luma and chroma components can have other
    // limits than RGB components.
    if (!DataItemEncodingRange::GetConversionMatrix(p_src, p_dst, isRGB, rBitFormatSrc.GetNumeralSystem(),
                                                    rBitFormatSrc.GetBitDepth(), rBitFormatDst.GetNumeralSystem(),
                                                    rBitFormatDst.GetBitDepth(), rResult)) {
        PCF_FAILED("!DataItemEncodingRange::GetConversionMatrix(...)");
        // The call writes straight into rResult, so the matrix is set back to identity in case it
        // was partly filled before the failure.
        rResult = Color::Matrix();
        return false;
    }
    return true;
}

// Works with RGB as the hub: a single call covers one hop, to RGB or from RGB. A conversion
// between two different non-RGB representations therefore takes two calls, which is how
// AnalyzeColorFormatConversions uses it in stages 2 and 6.
bool Analyzer::AnalyzeColorRepresentationConversion(const data_item_id_t& rColorRepresentationIDSrc,
                                                    const data_item_id_t& rColorRepresentationIDDst,
                                                    const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                    Color::Matrix& rResult)
{
    rResult = Color::Matrix();
    if (!(rColorRepresentationIDSrc.IsValid() && rColorRepresentationIDDst.IsValid())) {
        PCF_FAILED("!(rColorRepresentationIDSrc.IsValid() && rColorRepresentationIDDst.IsValid())");
        return false;
    }
    if (rColorRepresentationIDSrc == data_item_id_t::Bypass()) {
        PCF_FAILED("rColorRepresentationIDSrc == data_item_id_t::Bypass()");
        return false;
    }
    if (rColorRepresentationIDDst == data_item_id_t::Bypass()) {
        PCF_FAILED("rColorRepresentationIDDst == data_item_id_t::Bypass()");
        return false;
    }
    if (!IsDataSetValid(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    // This has to stand before the RGB test below: a non-RGB representation converted to itself is
    // a valid identity, yet it would be refused there because neither side is RGB.
    if (rColorRepresentationIDSrc == rColorRepresentationIDDst)
        return true;
    // Equal IDs have already returned, so from here on at most one side is RGB, and this flag
    // alone settles the direction.
    const bool is_src_rgb = rColorRepresentationIDSrc == DataItemsCEC::IDColorRepresentationRGB;
    if (!is_src_rgb && rColorRepresentationIDDst != DataItemsCEC::IDColorRepresentationRGB) {
        PCF_FAILED("Cannot convert from non-RGB Color Representation to non-RGB Color Representation directly.");
        return false;
    }
    // Both items are looked up although only one of them supplies the matrix, so a data set
    // without the RGB item also refuses the conversion.
    const boost::shared_ptr<DataItemColorRepresentation const> p_color_representation_src =
        rpDataSetCEC->GetItem<DataItemColorRepresentation>(rColorRepresentationIDSrc);
    if (!p_color_representation_src) {
        PCF_FAILED("!p_color_representation_src");
        return false;
    }
    const boost::shared_ptr<DataItemColorRepresentation const> p_color_representation_dst =
        rpDataSetCEC->GetItem<DataItemColorRepresentation>(rColorRepresentationIDDst);
    if (!p_color_representation_dst) {
        PCF_FAILED("!p_color_representation_dst");
        return false;
    }
    rResult = is_src_rgb ? p_color_representation_dst->mFromRGB : p_color_representation_src->mToRGB;
    return true;
}

// Unlike representations and transfer functions, two arbitrary spaces convert in one call, since
// XYZ serves as the common middle inside the matrix product. The matrix is only meaningful on
// linear RGB values, which is why the chain calls for it between the decode and encode curves.
bool Analyzer::AnalyzeColorSpaceConversion(const data_item_id_t& rColorSpaceIDSrc,
                                           const data_item_id_t& rColorSpaceIDDst,
                                           const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                           Color::Matrix& rResult)
{
    rResult = Color::Matrix();
    if (!(rColorSpaceIDSrc.IsValid() && rColorSpaceIDDst.IsValid())) {
        PCF_FAILED("!(rColorSpaceIDSrc.IsValid() && rColorSpaceIDDst.IsValid())");
        return false;
    }
    if (!IsDataSetValid(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    // Bypass on either side means that no space change is wanted, so the identity set above
    // stands. The optimisation later sees that identity and may cancel the curves around it.
    if (rColorSpaceIDSrc.IsBypass() || rColorSpaceIDDst.IsBypass() || rColorSpaceIDSrc == rColorSpaceIDDst)
        return true;
    const boost::shared_ptr<DataItemColorSpace const> p_color_space_src =
        rpDataSetCEC->GetItem<DataItemColorSpace>(rColorSpaceIDSrc);
    if (!p_color_space_src) {
        PCF_FAILED("!p_color_space_src");
        return false;
    }
    const boost::shared_ptr<DataItemColorSpace const> p_color_space_dst =
        rpDataSetCEC->GetItem<DataItemColorSpace>(rColorSpaceIDDst);
    if (!p_color_space_dst) {
        PCF_FAILED("!p_color_space_dst");
        return false;
    }
    // Source RGB to XYZ, then XYZ to destination RGB.
    rResult = p_color_space_dst->mInvertedNPM * p_color_space_src->mNPM;
    return true;
}

// Picks four curve records from the one non-linear data item and packs them into a container. A
// linear container means "no curve here" to the optimisation, so a true result with a linear
// container is reserved for equal or bypassed IDs.
bool Analyzer::AnalyzeTransferFunctionConversion(const data_item_id_t& rTransferFunctionIDSrc,
                                                 const data_item_id_t& rTransferFunctionIDDst,
                                                 const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                 TransferFunctionParametersContainer& rResult)
{
    rResult = TransferFunctionParametersContainer();
    if (!(rTransferFunctionIDSrc.IsValid() && rTransferFunctionIDDst.IsValid())) {
        PCF_FAILED("!(rTransferFunctionIDSrc.IsValid() && rTransferFunctionIDDst.IsValid())");
        return false;
    }
    if (!IsDataSetValid(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    // Equality is tested before the linear rule, so a non-linear curve converted to itself
    // succeeds with a linear container instead of being refused below.
    if (rTransferFunctionIDSrc.IsBypass() || rTransferFunctionIDDst.IsBypass() ||
        rTransferFunctionIDSrc == rTransferFunctionIDDst)
        return true;
    const bool is_src_linear = rTransferFunctionIDSrc == DataItemsCEC::IDTransferFunctionLinear;
    // The chain passes the linear working curve on one side in both of its calls, so this refusal
    // concerns callers that use the function directly with two different non-linear curves.
    if (!is_src_linear && rTransferFunctionIDDst != DataItemsCEC::IDTransferFunctionLinear) {
        PCF_FAILED("Cannot convert from non-linear to non-linear directly.");
        return false;
    }
    // The non-linear side decides the direction.
    const bool is_encode = is_src_linear;
    // Only the non-linear item is fetched; the linear side contributes nothing but the direction.
    // From linear to PQ the destination item is read, from PQ to linear the source item.
    const boost::shared_ptr<DataItemTransferFunction const> p_transfer_function =
        rpDataSetCEC->GetItem<DataItemTransferFunction>(is_encode ? rTransferFunctionIDDst : rTransferFunctionIDSrc);
    if (!p_transfer_function) {
        PCF_FAILED("!p_transfer_function");
        return false;
    }
    // One text per index, so that the log tells which of the four curves was absent.
    static const char* const kMissing[4] = {"!p_transfer_function_0", "!p_transfer_function_1",
                                            "!p_transfer_function_2", "!p_transfer_function_3"};
    // The records are gathered in a local array and rResult is assigned at the very end, so a
    // curve missing at index 2, for example, does not leave the first two in the result.
    TransferFunctionParameters records[4];
    for (std::int32_t i = 0; i < 4; ++i) {
        const boost::shared_ptr<TransferFunction const> p_function = p_transfer_function->GetTransferFunction(i);
        if (!p_function) {
            PCF_FAILED(kMissing[i]);
            return false;
        }
        // Encode and decode parameters come from the same curve object; taking the wrong set would
        // apply the curve in the wrong direction without any check here noticing.
        records[i] = is_encode ? p_function->GetTransferFunctionParametersEncode()
                               : p_function->GetTransferFunctionParametersDecode();
    }
    const TransferFunctionParametersContainer container(records[0], records[1], records[2], records[3]);
    // Reaching this point means that the two IDs differ, so a linear container would be a
    // contradiction. Accepting it would also mislead the optimisation, which takes linear to mean
    // that the transfer function ID did not change and would then not arrive at the destination's
    // ID.
    if (container.IsLinear()) {
        PCF_FAILED("This should not happen. Two different data items are defined for 'linear'/bypassable. There "
                   "should only be one data item for 'linear'/bypassable.");
        return false;
    }
    rResult = container;
    return true;
}

// ---------------------------------------------------------------------------
bool Analyzer::AnalyzeColorFormatConversions(const ColorEncoding& rColorEncodingSrc,
                                             const ColorEncoding& rColorEncodingDst,
                                             const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                             ColorFormatConversionParameters& rResult, bool isOptimizeOnlyForQemHw)
{
    // Stages fill this record one after another, and it is not cleared again when a later stage
    // fails.
    rResult = ColorFormatConversionParameters();
    if (!CheckEncodings(rColorEncodingSrc, rColorEncodingDst, rpDataSetCEC))
        return false;

    const ColorEncoding working = ColorEncoding::CreateColorEncodingWorkingFloatRGBA();
    const ColorFormat& wrk = working.GetColorFormat();
    const DataFormats::BitFormat& wrk_bits = working.GetDataFormat().GetBitFormat();
    const ColorFormat& src = rColorEncodingSrc.GetColorFormat();
    const ColorFormat& dst = rColorEncodingDst.GetColorFormat();
    const DataFormats::BitFormat& src_bits = rColorEncodingSrc.GetDataFormat().GetBitFormat();
    const DataFormats::BitFormat& dst_bits = rColorEncodingDst.GetDataFormat().GetBitFormat();

    // A Bypass curve on one side takes the other side's curve.
    const data_item_id_t tf_decode =
        src.GetTransferFunctionID().IsBypass() ? dst.GetTransferFunctionID() : src.GetTransferFunctionID();
    // With a Bypass source and a PQ destination both variables become PQ: values are decoded to
    // linear, pass the colour-space matrix and are encoded again. If the space does not change,
    // the optimisation drops the pair. With Bypass on both sides both stay Bypass and both
    // containers come out linear.
    const data_item_id_t tf_encode =
        dst.GetTransferFunctionID().IsBypass() ? src.GetTransferFunctionID() : dst.GetTransferFunctionID();

    // A running record of the format the values have after each stage. It starts as the source,
    // and a stage overwrites its one ID when it succeeds; the comparison after stage 7 then proves
    // that the stages really end at the destination.
    ColorFormat virtual_color_format = src;
    ColorFormat color_format_dst_new = dst;
    // Stage 5 leaves tf_encode in the running record, so the expected format must carry it too.
    // Comparing with a destination whose curve is Bypass would otherwise fail for a source that
    // names a curve.
    color_format_dst_new.mTransferFunctionID = tf_encode;

    // 1: range, source to working
    const bool is_rgb_src = src.GetColorRepresentationID().IsEqualOrBypass(DataItemsCEC::IDColorRepresentationRGB);
    // The single = in the second operand is intended: it records the ID just reached and tests it
    // for validity in one go, and short-circuiting skips it when the analysis failed. The flag
    // describes the source representation because range decoding comes before the change to RGB,
    // when the values are still in the source's components.
    if (!AnalyzeEncodingRangeConversion(src.GetEncodingRangeID(), wrk.GetEncodingRangeID(), src_bits, wrk_bits,
                                        is_rgb_src, rpDataSetCEC, rResult.mMatrixEncodingRangeDecode) ||
        !(virtual_color_format.mEncodingRangeID = wrk.GetEncodingRangeID()).IsValid()) {
        PCF_FAILED("!AnalyzeEncodingRangeConversion: src -> wrk");
        return false;
    }
    // 2: representation, source to working
    if (!AnalyzeColorRepresentationConversion(src.GetColorRepresentationID(), wrk.GetColorRepresentationID(),
                                              rpDataSetCEC, rResult.mMatrixColorRepresentationDecode) ||
        !(virtual_color_format.mColorRepresentationID = wrk.GetColorRepresentationID()).IsValid()) {
        PCF_FAILED("!AnalyzeColorRepresentationConversion: src -> wrk");
        return false;
    }
    // 3: transfer function, source to working
    if (!AnalyzeTransferFunctionConversion(tf_decode, wrk.GetTransferFunctionID(), rpDataSetCEC,
                                           rResult.mTransferFunctionsDecode) ||
        !(virtual_color_format.mTransferFunctionID = wrk.GetTransferFunctionID()).IsValid()) {
        PCF_FAILED("!AnalyzeTransferFunctionConversion: src -> wrk");
        return false;
    }
    // 4: colour space, source to destination
    if (!AnalyzeColorSpaceConversion(src.GetColorSpaceID(), dst.GetColorSpaceID(), rpDataSetCEC,
                                     rResult.mMatrixColorSpace) ||
        !(virtual_color_format.mColorSpaceID = dst.GetColorSpaceID()).IsValid()) {
        PCF_FAILED("!AnalyzeColorSpaceConversion: src -> dst");
        return false;
    }
    // 5: transfer function, working to destination
    if (!AnalyzeTransferFunctionConversion(wrk.GetTransferFunctionID(), tf_encode, rpDataSetCEC,
                                           rResult.mTransferFunctionsEncode) ||
        !(virtual_color_format.mTransferFunctionID = tf_encode).IsValid()) {
        PCF_FAILED("!AnalyzeTransferFunctionConversion: wrk -> dst");
        return false;
    }
    // 6: representation, working to destination
    if (!AnalyzeColorRepresentationConversion(wrk.GetColorRepresentationID(), dst.GetColorRepresentationID(),
                                              rpDataSetCEC, rResult.mMatrixColorRepresentationEncode) ||
        !(virtual_color_format.mColorRepresentationID = dst.GetColorRepresentationID()).IsValid()) {
        PCF_FAILED("!AnalyzeColorRepresentationConversion: wrk -> dst");
        return false;
    }
    // 7: range, working to destination
    const bool is_rgb_dst = dst.GetColorRepresentationID().IsEqualOrBypass(DataItemsCEC::IDColorRepresentationRGB);
    // Mirror image of stage 1: the range is encoded after the representation, so the values are
    // already in the destination's components and its RGB flag applies.
    if (!AnalyzeEncodingRangeConversion(wrk.GetEncodingRangeID(), dst.GetEncodingRangeID(), wrk_bits, dst_bits,
                                        is_rgb_dst, rpDataSetCEC, rResult.mMatrixEncodingRangeEncode) ||
        !(virtual_color_format.mEncodingRangeID = dst.GetEncodingRangeID()).IsValid()) {
        PCF_FAILED("!AnalyzeEncodingRangeConversion: wrk -> dst");
        return false;
    }

    // The stages replace four IDs. Whatever else the format holds still comes from the source, so
    // this comparison also demands that source and destination agree on it.
    if (virtual_color_format != color_format_dst_new) {
        PCF_FAILED("virtual_color_format != color_format_dst_new");
        return false;
    }
    if (!rResult.IsValid(true)) {
        PCF_FAILED("!rResult.IsValid(true)");
        return false;
    }
    // The optimisation edits rResult in place, so when it refuses, the record may hold a mixture
    // of original and already merged stages.
    if (!OptimizeColorFormatConversions(rColorEncodingSrc, rColorEncodingDst, rpDataSetCEC, rResult,
                                        isOptimizeOnlyForQemHw)) {
        PCF_FAILED("!OptimizeColorFormatConversions(rColorEncodingSrc, rColorEncodingDst, rpDataSetCEC, rResult, "
                   "isOptimizeOnlyForQemHw)");
        return false;
    }
    return true;
}

// The order of the four steps matters. Cancelling comes first, while each stage still has its own
// matrix; the walk of step 3 reads from those separate matrices which IDs change; folding comes
// last, because a merged matrix no longer shows which stages went into it.
bool Analyzer::OptimizeColorFormatConversions(const ColorEncoding& rColorEncodingSrc,
                                              const ColorEncoding& rColorEncodingDst,
                                              const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                              ColorFormatConversionParameters& rResult, bool isOptimizeOnlyForQemHw)
{
    // The checks are repeated because this function is public and can be called with a record that
    // did not come from AnalyzeColorFormatConversions.
    if (!CheckEncodings(rColorEncodingSrc, rColorEncodingDst, rpDataSetCEC))
        return false;
    if (!rResult.IsValid(true)) {
        PCF_FAILED("!rResult.IsValid(true)");
        return false;
    }
    const ColorFormat& src = rColorEncodingSrc.GetColorFormat();
    const ColorFormat& dst = rColorEncodingDst.GetColorFormat();
    // Read once, before step 4 may write other matrices into the colour-space matrix. It is true
    // for equal spaces and for a Bypass side. When it is false the curves must stay, since the
    // matrix between them needs linear values.
    const bool is_color_space_identity = rResult.mMatrixColorSpace.IsIdentity();

    // 1. Decoding and re-encoding with the same curve cancel.
    if (is_color_space_identity && src.GetTransferFunctionID().IsEqualOrBypass(dst.GetTransferFunctionID())) {
        // For PQ to PQ in one colour space both containers become linear and the values simply
        // stay PQ-encoded. For PQ to PQ between two different spaces this branch is not taken and
        // both curves remain.
        rResult.mTransferFunctionsDecode = TransferFunctionParametersContainer();
        rResult.mTransferFunctionsEncode = TransferFunctionParametersContainer();
    }
    if (!isOptimizeOnlyForQemHw) {
        // Evaluated after step 1 on purpose, so that a curve pair just dropped counts as linear.
        // If a curve remains it has to act on RGB components, and the representation matrices on
        // its side cannot be cancelled.
        const bool are_curves_linear =
            rResult.mTransferFunctionsDecode.IsLinear() && rResult.mTransferFunctionsEncode.IsLinear();
        // 2a. The representation pair cancels.
        if (is_color_space_identity && are_curves_linear &&
            src.GetColorRepresentationID() == dst.GetColorRepresentationID()) {
            // The decode matrix leads to RGB and the encode matrix leads back to the same
            // representation. Setting both to an exact identity avoids the rounding residue that
            // multiplying them in step 4 could leave, and lets the identity tests of 2b succeed.
            rResult.mMatrixColorRepresentationDecode = Color::Matrix();
            rResult.mMatrixColorRepresentationEncode = Color::Matrix();
        }
        // 2b. The range pair cancels.
        if (is_color_space_identity && are_curves_linear && rResult.mMatrixColorRepresentationDecode.IsIdentity() &&
            rResult.mMatrixColorRepresentationEncode.IsIdentity() &&
            src.GetEncodingRangeID() == dst.GetEncodingRangeID() &&
            IsSameBitFormat(rColorEncodingSrc.GetDataFormat().GetBitFormat(),
                            rColorEncodingDst.GetDataFormat().GetBitFormat())) {
            // Depends on 2a having run: the range pair meets directly only when no representation
            // matrix stands between the two. The same range at 8 bits in and 10 bits out keeps
            // both matrices, because the codes still have to be rescaled. When this branch is
            // taken, the whole colour chain is neutral.
            rResult.mMatrixEncodingRangeDecode = Color::Matrix();
            rResult.mMatrixEncodingRangeEncode = Color::Matrix();
        }
    }

    // 3. What is left must still lead from the source to the destination.
    const ColorFormat wrk = ColorFormat::CreateColorFormatWorkingRGBA();
    // The same bookkeeping as in AnalyzeColorFormatConversions, except that a stage now changes
    // its ID only if it still does something. If step 1 or 2 dropped a stage that was needed, the
    // ID stays at the source's value and the test at the end catches it.
    ColorFormat virtual_color_format = src;
    if (!rResult.mMatrixEncodingRangeDecode.IsIdentity())
        virtual_color_format.mEncodingRangeID = wrk.GetEncodingRangeID();
    if (!rResult.mMatrixColorRepresentationDecode.IsIdentity())
        virtual_color_format.mColorRepresentationID = wrk.GetColorRepresentationID();
    if (!rResult.mTransferFunctionsDecode.IsLinear())
        virtual_color_format.mTransferFunctionID = wrk.GetTransferFunctionID();
    if (!rResult.mMatrixColorSpace.IsIdentity())
        virtual_color_format.mColorSpaceID = dst.GetColorSpaceID();
    // The encode stages must be walked after the decode stages, since both write the same fields.
    // With a PQ source and an HLG destination this field goes from PQ to linear and then to HLG;
    // in reverse order it would end at linear.
    if (!rResult.mTransferFunctionsEncode.IsLinear())
        virtual_color_format.mTransferFunctionID = dst.GetTransferFunctionID();
    if (!rResult.mMatrixColorRepresentationEncode.IsIdentity())
        virtual_color_format.mColorRepresentationID = dst.GetColorRepresentationID();
    if (!rResult.mMatrixEncodingRangeEncode.IsIdentity())
        virtual_color_format.mEncodingRangeID = dst.GetEncodingRangeID();
    // Plain equality would be too strict here: a source with a Bypass colour space yields an
    // identity matrix, so the walk keeps Bypass where the destination names a space.
    if (!virtual_color_format.IsEqualOrBypass(dst)) {
        PCF_FAILED("!virtual_color_format.IsEqualOrBypass(rColorEncodingDst.GetColorFormat())");
        return false;
    }

    // 4. On the host, fold the matrices beside a linear container into the
    // colour-space matrix.
    if (!isOptimizeOnlyForQemHw) {
        // A matrix can be merged only with neighbours that no curve separates from it. The decode
        // matrices touch the colour-space matrix only if the decode curves are linear, the encode
        // matrices only if the encode curves are.
        const bool is_decode_linear = rResult.mTransferFunctionsDecode.IsLinear();
        const bool is_encode_linear = rResult.mTransferFunctionsEncode.IsLinear();
        // Products act from right to left: range decoding is applied first, then the change to
        // RGB.
        const Color::Matrix decode = rResult.mMatrixColorRepresentationDecode * rResult.mMatrixEncodingRangeDecode;
        // On the way out the representation comes first and the range last, hence the swapped
        // order of the factors.
        const Color::Matrix encode = rResult.mMatrixEncodingRangeEncode * rResult.mMatrixColorRepresentationEncode;
        // With linear decode curves and a PQ destination, the range, representation and
        // colour-space matrices ahead of the curve become one, and the two encode matrices stay
        // behind it. With both sides linear all five become a single matrix. With a curve on each
        // side nothing is folded.
        if (is_decode_linear && is_encode_linear)
            rResult.mMatrixColorSpace = encode * rResult.mMatrixColorSpace * decode;
        else if (is_decode_linear)
            rResult.mMatrixColorSpace = rResult.mMatrixColorSpace * decode;
        else if (is_encode_linear)
            rResult.mMatrixColorSpace = encode * rResult.mMatrixColorSpace;
        // Matrices that were folded must go back to identity, or they would be applied a second
        // time. Two independent tests are used instead of the chain above because both sides need
        // clearing when both are linear.
        if (is_decode_linear) {
            rResult.mMatrixEncodingRangeDecode = Color::Matrix();
            rResult.mMatrixColorRepresentationDecode = Color::Matrix();
        }
        if (is_encode_linear) {
            rResult.mMatrixEncodingRangeEncode = Color::Matrix();
            rResult.mMatrixColorRepresentationEncode = Color::Matrix();
        }
    }
    // Checked again because the cancelling and folding above have rewritten the record since the
    // check at the start.
    if (!rResult.IsValid(true)) {
        PCF_FAILED("!rResult.IsValid(true)");
        return false;
    }
    return true;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
