// The data-format half of the conversion analyser: the byte pattern of a
// stored format, derived by simulating the packing of one pattern bit by
// bit, the export record around it, and the import record as its inverse.
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"

#include <algorithm>

namespace ProcessingCoreFramework {
namespace CEC {

using DataFormats::AlignmentLeft;
using DataFormats::AlignmentNone;
using DataFormats::AlignmentRight;
using DataFormats::BitTypeQem;

// Turns a stored data format into the list of shifts that packs working floats into it, and
// inverts that list for reading. The export analysis checks both formats, sizes the line and the
// cell, then has the byte pattern built either by the bit-by-bit simulation, which places one
// component piece per call and asks for its shift here, or by the fixed Qem layout. The import
// analysis runs the export analysis with source and working format exchanged and converts the
// result. Both analyses, the pattern builders and the converter reset their output first and fill
// it only after the last check, so a failed call leaves a default record.
bool Analyzer::CalcShiftValue(bool isFirstShift, int remainingBitsOfByte, std::uint32_t componentSize,
                              int remainingBitsOfComponent, std::uint8_t& shift_value)
{
    // Cleared before the checks, so a refused call hands back 0 and not the caller's earlier
    // value.
    shift_value = 0;
    // A count of 0 is refused as well: the caller has to move on to a fresh byte before asking for
    // a shift. This range also keeps the left shift below between 0 and 7.
    if (!(remainingBitsOfByte > 0 && remainingBitsOfByte <= 8)) {
        PCF_FAILED("!(remainingBitsOfByte > 0 && remainingBitsOfByte <= 8)");
        return false;
    }
    if (!(remainingBitsOfComponent > 0 && static_cast<std::uint32_t>(remainingBitsOfComponent) <= componentSize &&
          componentSize <= 32)) {
        PCF_FAILED("!(remainingBitsOfComponent > 0 && remainingBitsOfComponent <= componentSize && componentSize <= "
                   "32)");
        return false;
    }
    if (!(componentSize >= 8 && componentSize <= 32)) {
        PCF_FAILED("!(componentSize >= 8 && componentSize <= 32)");
        return false;
    }
    if (isFirstShift) {
        // The component's low bits go into the byte's free high bits.
        if (static_cast<std::uint32_t>(remainingBitsOfComponent) != componentSize) {
            PCF_FAILED("For left-shifts remainingBitsOfComponent should be equal to componentSize because a left-shift "
                       "is always the first bit-shift (the remaining bits are expected to NOT have been reduced in an "
                       "earlier bit-shift).");
            return false;
        }
        // The bits already used in the byte are its low ones, so the component starts just above
        // them. With 6 bits still free the shift is 8 - 6 = 2, and an untouched byte gives 0.
        shift_value = static_cast<std::uint8_t>(8 - remainingBitsOfByte);
        return true;
    }
    // The bits placed already are shifted out.
    if (static_cast<std::uint32_t>(remainingBitsOfComponent) >= componentSize) {
        PCF_FAILED("For right-shifts remainingBitsOfComponent should be smaller than componentSize because a "
                   "right-shift is never the first bit-shift (the remaining bits are expected to have been reduced in "
                   "an earlier bit-shift).");
        return false;
    }
    // The difference is the number of low bits that earlier pieces have stored. A 10-bit component
    // with 4 bits left has 6 stored, so shifting right by 6 brings bit 6 down to bit 0 of the new
    // byte.
    shift_value = static_cast<std::uint8_t>(componentSize - static_cast<std::uint32_t>(remainingBitsOfComponent));
    return true;
}

// Places one piece of a component, then calls itself for the rest until the component is used up.
// The reference arguments are the running position in the pattern and carry over from one
// component to the next, so the caller must pass the same variables through the whole pattern and
// reset only the remaining bits of the component. A failure can leave them and the record partly
// advanced, which is why the caller works on a local record.
bool Analyzer::SimulateComponentExport(bool isFirstShift, std::uint8_t numBytesInBytePattern,
                                       std::uint32_t componentSize, std::uint8_t currentComponent,
                                       std::uint8_t& rComponentInByte, std::uint8_t& rCurrentByte,
                                       std::size_t& rNumShiftsOverall, int& rRemainingBitsOfCurrentComponent,
                                       int& rRemainingBitsOfCurrentByte, BytePatternParametersExport& rExportParams)
{
    // 1. Move on to the next byte, or to the next entry of this one.
    if (rRemainingBitsOfCurrentByte <= 0) {
        // Zero or less means that the previous piece used up the byte. Its entries are finished,
        // so the entry index starts again at 0 and the byte counts as eight free bits.
        ++rCurrentByte;
        rRemainingBitsOfCurrentByte = DataFormats::BitFormat::mByteSize;
        rComponentInByte = 0;
    } else if (rCurrentByte != 0) {
        // The byte still has free bits behind an earlier component, so the new component becomes
        // the next entry of the same byte. In byte 0 this is not needed: a component has at least
        // 8 bits and fills whatever that byte has free, so the next piece starts in a later byte.
        ++rComponentInByte;
    } else if (rComponentInByte != 0) {
        PCF_FAILED("rComponentInByte != 0 (current implementation is restricted: the first byte can only hold one "
                   "component)");
        return false;
    }
    // 2. Piece order.
    if (isFirstShift && (rRemainingBitsOfCurrentComponent != static_cast<int>(componentSize))) {
        PCF_FAILED("isFirstShift && (rRemainingBitsOfCurrentComponent != componentSize)");
        return false;
    }
    if ((!isFirstShift) && (rRemainingBitsOfCurrentComponent == static_cast<int>(componentSize))) {
        PCF_FAILED("(!isFirstShift) && (rRemainingBitsOfCurrentComponent == componentSize)");
        return false;
    }
    // 3. Limits.
    if (numBytesInBytePattern > DataFormatConversionExportLimitMaxBytesInBytePattern) {
        PCF_FAILED("numBytesInBytePattern > DataFormatConversionExportLimitMaxBytesInBytePattern");
        return false;
    }
    if (componentSize < 8u || componentSize > 32u) {
        PCF_FAILED("componentSize < 8u || componentSize > 32u");
        return false;
    }
    // The component must fit into the pattern as a whole, counted from the start without padding.
    // For 10 bits in 4 bytes, component 2 needs 3 * 10 = 30 of 32 bits and passes, while component
    // 3 would need 40 and is refused.
    if (currentComponent >= DataFormatConversionImportLimitMaxComponentsInBytePattern ||
        (currentComponent + 1u) * componentSize > numBytesInBytePattern * 8u) {
        PCF_FAILED("currentComponent >= DataFormatConversionImportLimitMaxComponentsInBytePattern || "
                   "(currentComponent+1) * componentSize > numBytesInBytePattern * DataFormats::BitFormat::mByteSize");
        return false;
    }
    if (rComponentInByte >= DataFormatConversionExportLimitMaxComponentsInByteNormal) {
        PCF_FAILED("rComponentInByte >= DataFormatConversionExportLimitMaxComponentsInByteNormal");
        return false;
    }
    // Step 1 has already advanced the byte, so this is where a component that runs past the end of
    // the pattern is caught. It has to stay ahead of the calls below, which use the byte as an
    // index into the record.
    if (rCurrentByte >= DataFormatConversionExportLimitMaxBytesInBytePattern || rCurrentByte >= numBytesInBytePattern) {
        PCF_FAILED("rCurrentByte >= DataFormatConversionExportLimitMaxBytesInBytePattern || rCurrentByte >= "
                   "numBytesInBytePattern");
        return false;
    }
    if (rNumShiftsOverall > DataFormatConversionLimitMaxShiftsInBytePattern) {
        PCF_FAILED("rNumShiftsOverall > DataFormatConversionLimitMaxShiftsInBytePattern");
        return false;
    }
    if (rRemainingBitsOfCurrentComponent <= 0 ||
        rRemainingBitsOfCurrentComponent > static_cast<int>(componentSize)) {
        PCF_FAILED("rRemainingBitsOfCurrentComponent <= 0 || rRemainingBitsOfCurrentComponent > componentSize");
        return false;
    }
    if (rRemainingBitsOfCurrentByte <= 0 || rRemainingBitsOfCurrentByte > 8) {
        PCF_FAILED("rRemainingBitsOfCurrentByte <= 0 || rRemainingBitsOfCurrentByte > 8");
        return false;
    }
    // 4. The piece.
    if (!rExportParams.IncrementNumComponentsInByte(rCurrentByte)) {
        PCF_FAILED("!rExportParams.IncrementNumComponentsInByte(rCurrentByte)");
        return false;
    }
    // The direction follows from the order of the pieces alone: the first piece is marked as a
    // left shift and the later ones as right shifts. That holds even for a shift of 0, so an 8-bit
    // component in an empty byte is stored as left by 0.
    if (!rExportParams.SetIsShiftLeft(rCurrentByte, rComponentInByte, isFirstShift)) {
        PCF_FAILED("!rExportParams.SetIsShiftLeft(rCurrentByte, rComponentInByte, isFirstShift)");
        return false;
    }
    std::uint8_t shift_value = 0;
    if (!CalcShiftValue(isFirstShift, rRemainingBitsOfCurrentByte, componentSize, rRemainingBitsOfCurrentComponent,
                        shift_value)) {
        PCF_FAILED("!CalcShiftValue(isFirstShift, rRemainingBitsOfCurrentByte, componentSize, "
                   "rRemainingBitsOfCurrentComponent, shift_value)");
        return false;
    }
    if (!rExportParams.SetShiftValue(rCurrentByte, rComponentInByte, shift_value)) {
        PCF_FAILED("!rExportParams.SetShiftValue(rCurrentByte, rComponentInByte, shift_value)");
        return false;
    }
    // This index ties the entry to its component. The conversion to import searches the entries by
    // it to collect the pieces of one component again.
    if (!rExportParams.SetSortedComponentIndex(rCurrentByte, rComponentInByte, currentComponent)) {
        PCF_FAILED("!rExportParams.SetSortedComponentIndex(rCurrentByte, rComponentInByte, currentComponent)");
        return false;
    }
    // 5.
    if (++rNumShiftsOverall > DataFormatConversionLimitMaxShiftsInBytePattern) {
        PCF_FAILED("++rNumShiftsOverall > DataFormatConversionLimitMaxShiftsInBytePattern");
        return false;
    }
    // 6. A component that did not fit fills the byte and keeps its excess; one
    // that fitted leaves the byte's free bits.
    rRemainingBitsOfCurrentComponent -= rRemainingBitsOfCurrentByte;
    // This relies on the subtraction having been done just before. With 10 bits left and 6 free,
    // the component keeps 4 and the byte becomes -4, which step 1 of the next call reads as used
    // up. With 4 bits left and 8 free, the component becomes -4 and the byte has 4 free bits for
    // the next component.
    rRemainingBitsOfCurrentByte = -rRemainingBitsOfCurrentComponent;
    // 7.
    if (rRemainingBitsOfCurrentComponent > 0)
        return SimulateComponentExport(false, numBytesInBytePattern, componentSize, currentComponent,
                                       rComponentInByte, rCurrentByte, rNumShiftsOverall,
                                       rRemainingBitsOfCurrentComponent, rRemainingBitsOfCurrentByte, rExportParams);
    // Reached once the component has 0 or fewer bits left. The recursion is short: the first piece
    // takes at least one bit and the following ones up to eight each, so 32 bits need at most five
    // pieces.
    return true;
}

// Packs the components in ascending order from the low bits of byte 0 upwards and records each
// shift. For three 10-bit components in 4 bytes with the 2 padding bits on the left-aligned side,
// the entries are byte 0: component 0 left 2; byte 1: component 0 right 6, component 1 left 4;
// byte 2: component 1 right 4, component 2 left 6; byte 3: component 2 right 2. That makes six
// shifts.
bool Analyzer::SimulateBytePatternRight2Left(const DataFormat& rDataFormatOut, BytePatternParametersExport& rExportParams)
{
    rExportParams = BytePatternParametersExport();
    if (!rDataFormatOut.IsValid()) {
        PCF_FAILED("!rDataFormatOut.IsValid()");
        return false;
    }
    const DataFormats::BitFormat& bits = rDataFormatOut.GetBitFormat();
    const int num_bytes_in_bytepattern = static_cast<int>(bits.GetNumBytesInBytePattern());
    const int num_components_in_bytepattern = static_cast<int>(bits.GetNumComponentsInBytePattern());
    const int num_padding_bits = static_cast<int>(bits.GetNumPaddingBits());
    const std::uint32_t bit_depth = static_cast<std::uint32_t>(bits.GetBitDepth());
    int remaining_bits_of_current_component = bits.GetBitDepth();
    int remaining_bits_of_current_byte = DataFormats::BitFormat::mByteSize;
    // At this point the variable still holds the bit depth. The lower bound matters for the
    // simulation: with fewer than 8 bits a component could leave room in byte 0, and that byte can
    // take one component only.
    if (remaining_bits_of_current_component < 8 || remaining_bits_of_current_component > 32) {
        PCF_FAILED("remaining_bits_of_current_component < 8 || remaining_bits_of_current_component > 32");
        return false;
    }
    if (num_bytes_in_bytepattern <= 0) {
        PCF_FAILED("num_bytes_in_bytepattern <= 0");
        return false;
    }
    if (num_components_in_bytepattern <= 0) {
        PCF_FAILED("num_components_in_bytepattern <= 0");
        return false;
    }
    // Alignment and padding must agree, because the loop takes the padding from byte 0 for left
    // alignment and the end check expects it in the last byte for right alignment. An aligned
    // format without padding, or padding without an alignment, is refused in these three checks.
    if (bits.GetAlignment() == AlignmentLeft && num_padding_bits <= 0) {
        PCF_FAILED("rDataFormatOut.GetBitFormat().GetAlignment() == AlignmentLeft  && num_padding_bits <= 0");
        return false;
    }
    if (bits.GetAlignment() == AlignmentRight && num_padding_bits <= 0) {
        PCF_FAILED("rDataFormatOut.GetBitFormat().GetAlignment() == AlignmentRight && num_padding_bits <= 0");
        return false;
    }
    if (bits.GetAlignment() == AlignmentNone && num_padding_bits != 0) {
        PCF_FAILED("rDataFormatOut.GetBitFormat().GetAlignment() == AlignmentNone  && num_padding_bits != 0");
        return false;
    }

    // The simulation fills this local record, so a pattern that breaks off halfway does not reach
    // the caller.
    BytePatternParametersExport tmp_export_params(static_cast<std::uint32_t>(num_bytes_in_bytepattern));
    std::uint8_t current_byte = 0;
    std::uint8_t component_in_byte = 0;
    std::size_t num_shifts_overall = 0;
    for (int current_component = 0; current_component < num_components_in_bytepattern; ++current_component) {
        // Each component starts with its full depth, whereas the free bits of the byte, the byte
        // index and the shift count carry on from the previous component. The padding below is
        // taken off once: with 2 padding bits byte 0 offers 6, the first component fills them and
        // moves on, and current_byte is no longer 0 for the next one.
        remaining_bits_of_current_component = static_cast<int>(bit_depth);
        // Left alignment keeps the padding in the low bits of byte 0.
        if (current_byte == 0 && bits.GetAlignment() == AlignmentLeft)
            remaining_bits_of_current_byte -= num_padding_bits;
        // Holds the text of the first check that fails, so that the three checks share one exit,
        // which logs the text and then the loop it occurred in.
        const char* failure = nullptr;
        if (!SimulateComponentExport(true, static_cast<std::uint8_t>(num_bytes_in_bytepattern), bit_depth,
                                     static_cast<std::uint8_t>(current_component), component_in_byte, current_byte,
                                     num_shifts_overall, remaining_bits_of_current_component,
                                     remaining_bits_of_current_byte, tmp_export_params))
            failure = "error_occurred = !SimulateComponentExport(true, num_bytes_in_bytepattern, "
                      "rDataFormatOut.GetBitFormat().GetBitDepth(), current_component, component_in_byte, "
                      "current_byte, num_shifts_overall, remaining_bits_of_current_component, "
                      "remaining_bits_of_current_byte, tmp_export_params)";
        else if (remaining_bits_of_current_component > 0)
            failure = "remaining_bits_of_current_component > 0";
        else if (component_in_byte >= DataFormatConversionExportLimitMaxComponentsInByteNormal)
            failure = "component_in_byte < 0 || component_in_byte >= "
                      "DataFormatConversionExportLimitMaxComponentsInByteNormal";
        if (failure) {
            PCF_FAILED(failure);
            PCF_FAILED("Error occurred: for(int current_component = 0; !error_occurred && current_component < "
                       "num_components_in_bytepattern; ++current_component)");
            return false;
        }
    }
    // The last component ends on a byte boundary with the byte full, or
    // inside the byte with exactly the padding left free.
    const bool ends_well = remaining_bits_of_current_component == 0
                               ? remaining_bits_of_current_byte == 0
                               : (remaining_bits_of_current_component < 0 &&
                                  remaining_bits_of_current_byte == num_padding_bits);
    // The remaining bits are those after the last component. In the left-aligned 10-bit example
    // its last piece puts 8 bits into byte 3, so both counts end at 0. With right alignment the
    // last piece puts 6 bits into byte 3, the component ends at -2 and the byte has 2 bits free,
    // which must equal the padding. Any other end means that depth, component count, padding and
    // pattern size do not belong together.
    if (!ends_well) {
        PCF_FAILED("Invalid combination of remaining bits.");
        return false;
    }
    if (num_shifts_overall <= 0 || num_shifts_overall > DataFormatConversionLimitMaxShiftsInBytePattern) {
        PCF_FAILED("num_shifts_overall <= 0 || num_shifts_overall > DataFormatConversionLimitMaxShiftsInBytePattern");
        return false;
    }
    if (!tmp_export_params.IsValid(true)) {
        PCF_FAILED("!tmp_export_params.IsValid(true)");
        return false;
    }
    rExportParams = tmp_export_params;
    return true;
}

// Writes the layout down directly instead of simulating it, because the low bits of the three
// components are gathered in byte 3 and do not follow the upper bits in a running sequence. The
// result has six entries: one each in bytes 0 to 2 and three in byte 3.
bool Analyzer::SimulateBytePatternQem(const DataFormat& rDataFormatOut, BytePatternParametersExport& rExportParams)
{
    rExportParams = BytePatternParametersExport();
    if (!rDataFormatOut.IsValid()) {
        PCF_FAILED("!rDataFormatOut.IsValid()");
        return false;
    }
    if (rDataFormatOut.GetBitFormat().GetBitType() != BitTypeQem) {
        PCF_FAILED("rDataFormatOut.GetBitFormat().GetBitType() != BitTypeQem");
        return false;
    }
    // The entries below address bytes 0 to 3 by fixed index, so the pattern must have exactly four
    // bytes.
    if (rDataFormatOut.GetBitFormat().GetNumBytesInBytePattern() != 4u) {
        PCF_FAILED("num_bytes_in_bytepattern != 4");
        return false;
    }
    // Bytes 0 to 2: the upper eight bits of components 0 to 2; byte 3: their
    // two low bits at bits 0-1, 2-3 and 4-5.
    BytePatternParametersExport tmp(4);
    for (std::uint8_t b = 0; b < 3; ++b) {
        const std::uint8_t c = 0;
        if (!tmp.SetNumComponentsInByte(b, 1u)) {
            PCF_FAILED("!tmp.SetNumComponentsInByte(b, 1u)");
            return false;
        }
        if (!tmp.SetSortedComponentIndex(b, c, b)) {
            PCF_FAILED("!tmp.SetSortedComponentIndex(b, c, b)");
            return false;
        }
        // Drops the two low bits that go to byte 3. A component value of 0x2A7 gives 0x2A7 >> 2 =
        // 0xA9 here, and its low bits, 3, are left for the last byte.
        if (!tmp.SetShiftValue(b, c, 2u)) {
            PCF_FAILED("!tmp.SetShiftValue(b, c, 2u)");
            return false;
        }
        if (!tmp.SetIsShiftLeft(b, c, false)) {
            PCF_FAILED("!tmp.SetIsShiftLeft(b, c, false)");
            return false;
        }
    }
    const std::uint8_t b = 3;
    if (!tmp.SetNumComponentsInByte(b, 3u)) {
        PCF_FAILED("!tmp.SetNumComponentsInByte(b, 3u)");
        return false;
    }
    for (std::uint8_t c = 0; c < 3; ++c) {
        if (!tmp.SetSortedComponentIndex(b, c, c)) {
            PCF_FAILED("!tmp.SetSortedComponentIndex(b, c, c)");
            return false;
        }
        // Component c lands at bit 2 * c, so the shifts are 0, 2 and 4. The low bits 3 of
        // component 1 become 3 << 2 = 0x0C in the byte.
        if (!tmp.SetShiftValue(b, c, static_cast<std::uint8_t>(2u * c))) {
            PCF_FAILED("!tmp.SetShiftValue(b, c, 2u * c)");
            return false;
        }
        if (!tmp.SetIsShiftLeft(b, c, true)) {
            PCF_FAILED("!tmp.SetIsShiftLeft(b, c, true)");
            return false;
        }
        // Three components share this byte, so each may contribute its two low bits only. Without
        // the mask the higher bits of component 0 would run into the fields of components 1 and 2.
        // The mask is given in component bits, before the shift, and the import conversion reads
        // it the same way.
        if (!tmp.SetMask(b, c, 3u)) {
            PCF_FAILED("!tmp.SetMask(b, c, 3u)");
            return false;
        }
    }
    if (!tmp.IsValid(false)) {
        PCF_FAILED("!tmp.IsValid(false)");
        return false;
    }
    rExportParams = tmp;
    return true;
}

// ---------------------------------------------------------------------------
bool Analyzer::AnalyzeDataFormatConversionExport(const DataFormat& rDataFormatWrk, std::uint64_t xSizeWrk,
                                                 const DataFormat& rDataFormatDst, std::uint64_t xSizeDst,
                                                 DataFormatConversionParametersExport& dfc_params,
                                                 std::uint64_t numBytesInUnrollPattern)
{
    // The caller's record is reset before the first check; from here on the work is done in a
    // local one.
    dfc_params = DataFormatConversionParametersExport();
    if (!rDataFormatWrk.IsValid()) {
        PCF_FAILED("!rDataFormatWrk.IsValid()");
        return false;
    }
    // The conversion is described from one working format only, so any other valid format is
    // refused here too.
    if (rDataFormatWrk != DataFormat::CreateDataFormatWorkingFloat()) {
        PCF_FAILED("rDataFormatWrk != DataFormat::CreateDataFormatWorkingFloat()");
        return false;
    }
    if (xSizeWrk <= 0) {
        PCF_FAILED("xSizeWrk <= 0");
        return false;
    }
    if (!rDataFormatDst.IsValid()) {
        PCF_FAILED("!rDataFormatDst.IsValid()");
        return false;
    }
    if (xSizeDst <= 0) {
        PCF_FAILED("xSizeDst <= 0");
        return false;
    }
    // A line is converted pixel for pixel without scaling, so both widths have to be the same.
    if (xSizeWrk != xSizeDst) {
        PCF_FAILED("xSizeWrk != xSizeDst");
        return false;
    }
    if (numBytesInUnrollPattern <= 0) {
        PCF_FAILED("numBytesInUnrollPattern <= 0");
        return false;
    }

    const DataFormats::BitFormat& bits = rDataFormatDst.GetBitFormat();
    const DataFormats::ComponentFormat& components_dst = rDataFormatDst.GetComponentFormat();
    const DataFormats::ComponentFormat& components_wrk = rDataFormatWrk.GetComponentFormat();
    DataFormatConversionParametersExport tmp;
    DataTypes::DataFormatConversionGeneralParametersExport& g = tmp.mGeneralParameters;

    // 1. An order without a table is refused by the final IsValid.
    tmp.mComponentIndexing.SetIndexes(components_dst.GetComponentOrder());
    // 2.
    if (bits.GetNumeralSystem() == DataFormats::NumeralINT) {
        g.mDataFormatType = DataFormatCastTypeINT;
        // The largest integer of the depth, for example (1 << 10) - 1 = 1023 for 10 bits. The
        // shift is done in 64 bits because a depth of 32 would not be a valid shift for a 32-bit
        // value.
        g.mIntegerMax = static_cast<float>((std::uint64_t{1} << bits.GetBitDepth()) - 1u);
    } else if (bits.GetNumeralSystem() == DataFormats::NumeralFLOAT && bits.GetBitDepth() == 32) {
        g.mDataFormatType = DataFormatCastTypeFLOAT;
    } else {
        // Any other pairing, such as a float of 16 bits, is marked as unknown and not refused at
        // this step.
        g.mDataFormatType = DataFormatCastTypeUnknown;
    }
    // 3.
    if (!(g.mNumComponentsInLineWrk = xSizeWrk * components_wrk.GetNumComponentsInPixel())) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mNumComponentsInLineWrk = xSizeWrk * "
                   "rDataFormatWrk.GetComponentFormat().GetNumComponentsInPixel())");
        return false;
    }
    // 4.
    std::uint64_t num_components_in_line_dst = 0;
    if (!(num_components_in_line_dst = xSizeDst * components_dst.GetNumComponentsInPixel())) {
        PCF_FAILED("!(num_components_in_line_dst = xSizeDst * rDataFormatDst.GetComponentFormat().GetNumComponentsInPixel())");
        return false;
    }
    std::uint64_t num_byte_patterns_in_line = 0;
    if (!PCFUtilsMath::div_ceili(num_components_in_line_dst, bits.GetNumComponentsInBytePattern(),
                                 num_byte_patterns_in_line)) {
        PCF_FAILED("!PCFUtilsMath::div_ceili(num_components_in_line_dst, "
                   "static_cast<size_t>(rDataFormatDst.GetBitFormat().GetNumComponentsInBytePattern()), "
                   "num_byte_patterns_in_line)");
        return false;
    }
    // 5.
    std::uint32_t num_pixels_in_cell = 0;
    // Both sides have to be described over the same number of pixels, so the larger cell sets the
    // size. If the destination cell spans two pixels and the working cell one, with two and four
    // components per pixel, the cells below hold 4 and 8 components.
    if (!(num_pixels_in_cell = std::max(components_dst.GetNumPixelsInCell(), components_wrk.GetNumPixelsInCell()))) {
        PCF_FAILED("!(num_pixels_in_cell = max(rDataFormatDst.GetComponentFormat().GetNumPixelsInCell(), "
                   "rDataFormatWrk.GetComponentFormat().GetNumPixelsInCell()))");
        return false;
    }
    // 6.
    if (!(g.mNumComponentsInCellWrk =
              static_cast<std::uint8_t>(components_wrk.GetNumComponentsInPixel() * num_pixels_in_cell))) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mNumComponentsInCellWrk = "
                   "rDataFormatWrk.GetComponentFormat().GetNumComponentsInPixel() * num_pixels_in_cell)");
        return false;
    }
    if (!(g.mNumComponentsInCellDst =
              static_cast<std::uint8_t>(components_dst.GetNumComponentsInPixel() * num_pixels_in_cell))) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mNumComponentsInCellDst = "
                   "rDataFormatDst.GetComponentFormat().GetNumComponentsInPixel() * num_pixels_in_cell)");
        return false;
    }
    // 7.
    if (!(g.mNumBytesInBytePattern = static_cast<std::uint8_t>(bits.GetNumBytesInBytePattern()))) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mNumBytesInBytePattern = "
                   "rDataFormatDst.GetBitFormat().GetNumBytesInBytePattern())");
        return false;
    }
    if (!(g.mNumComponentsInBytePattern = static_cast<std::uint8_t>(bits.GetNumComponentsInBytePattern()))) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mNumComponentsInBytePattern = "
                   "rDataFormatDst.GetBitFormat().GetNumComponentsInBytePattern())");
        return false;
    }
    if (!(g.mWordSize = static_cast<std::uint8_t>(bits.GetWordSize()))) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mWordSize = rDataFormatDst.GetBitFormat().GetWordSize())");
        return false;
    }
    // The line length comes from the format itself and is the smallest pitch for this width, so
    // the record describes the bytes of the line and no extra pitch of a buffer. Step 10 divides
    // this value, so it has to be set before.
    if (!(g.mNumBytesInLineDst = rDataFormatDst.GetMinLinepitch(xSizeDst))) {
        PCF_FAILED("!(dfc_params.mGeneralParameters.mNumBytesInLineDst = rDataFormatDst.GetMinLinepitch(xSizeDst))");
        return false;
    }
    // 8.
    switch (bits.GetBitType()) {
    case DataFormats::BitTypeNormal:
    case DataFormats::BitTypeReversed:
        if (!SimulateBytePatternRight2Left(rDataFormatDst, tmp.mBytePatternParameters)) {
            PCF_FAILED("!SimulateBytePatternRight2Left(rDataFormatDst, dfc_params.mBytePatternParameters)");
            return false;
        }
        // The simulation knows no reversed order. A reversed format is packed like a normal one,
        // and afterwards the component indexes are exchanged while the shifts stay as they were
        // derived. The component count used here was set in step 7.
        if (bits.GetBitType() == DataFormats::BitTypeReversed &&
            !tmp.mBytePatternParameters.SwapSortedComponentIndexes(g.mNumComponentsInBytePattern)) {
            PCF_FAILED("!dfc_params.mBytePatternParameters.SwapSortedComponentIndexes()");
            return false;
        }
        break;
    case BitTypeQem:
        if (!SimulateBytePatternQem(rDataFormatDst, tmp.mBytePatternParameters)) {
            PCF_FAILED("!SimulateBytePatternQem(rDataFormatDst, dfc_params.mBytePatternParameters)");
            return false;
        }
        break;
    default:
        PCF_FAILED("switch(rDataFormatDst.GetBitFormat().GetBitType())");
        return false;
    }
    // 9.
    switch (bits.GetEndianness()) {
    case DataFormats::EndiannessLittle:
        g.mIsWordByteSwap = false;
        g.mIsPatternByteSwap = false;
        break;
    // Big endian sets exactly one of the two swaps, chosen by the bit type: the normal type swaps
    // within words, the reversed type across the whole pattern. The Qem type has no big-endian
    // form here and ends in the inner default.
    case DataFormats::EndiannessBig:
        switch (bits.GetBitType()) {
        case DataFormats::BitTypeNormal:
            g.mIsWordByteSwap = true;
            break;
        case DataFormats::BitTypeReversed:
            g.mIsPatternByteSwap = true;
            break;
        default:
            PCF_FAILED("switch(rDataFormatDst.GetBitFormat().GetBitType())");
            return false;
        }
        break;
    default:
        PCF_FAILED("switch(rDataFormatDst.GetBitFormat().GetEndianness())");
        return false;
    }
    // 10.
    g.mNumBytesInUnrollPattern = numBytesInUnrollPattern;
    if (!PCFUtilsMath::div_ceili(g.mNumBytesInLineDst, g.mNumBytesInUnrollPattern, g.mNumUnrollPatternsInLine)) {
        PCF_FAILED("!PCFUtilsMath::div_ceili(dfc_params.mGeneralParameters.mNumBytesInLineDst, "
                   "dfc_params.mGeneralParameters.mNumBytesInUnrollPattern, "
                   "dfc_params.mGeneralParameters.mNumUnrollPatternsInLine)");
        return false;
    }
    // The count of unroll patterns must not be zero, since it stands for the work of a whole line.
    if (g.mNumUnrollPatternsInLine <= 0) {
        PCF_FAILED("dfc_params.mGeneralParameters.mNumUnrollPatternsInLine <= 0");
        return false;
    }
    // 11. The YUVA order 10 shares the component indexing of RGBA.
    DataFormat working_yuva = DataFormat::CreateDataFormatWorkingFloat();
    working_yuva.mComponentFormat = DataFormats::ComponentFormat(DataFormats::OrderYUVA4444B);
    // Two destinations set the flag: the working format itself, and the working format with its
    // component order replaced by the YUVA one. Only the component format of the copy was changed,
    // so its bit format is still that of the working format.
    tmp.mIsBypassable = rDataFormatDst == DataFormat::CreateDataFormatWorkingFloat() || rDataFormatDst == working_yuva;
    // 12.
    if (!tmp.IsValid(true)) {
        PCF_FAILED("!dfc_params.IsValid(true)");
        return false;
    }
    dfc_params = tmp;
    return true;
}

// Inverts an export record. The export lists for each byte the components in it; the import needs
// for each component the bytes that hold it, so the entries are regrouped and each shift changes
// its direction. Depth and component order are passed separately and must belong to the format the
// export record was made for, because the masks and the indexing are built from them.
bool Analyzer::ConvertDataFormatConversionParametersExport2Import(
    const DataFormatConversionParametersExport& rParamsExport, DataFormatConversionParametersImport& rParamsImport,
    std::uint64_t numComponentsInUnrollPattern, std::uint8_t bitDepth, std::int32_t componentOrder)
{
    rParamsImport = DataFormatConversionParametersImport();
    if (!rParamsExport.IsValid(true)) {
        PCF_FAILED("!rParamsExport.IsValid(true)");
        return false;
    }
    if (numComponentsInUnrollPattern <= 0) {
        PCF_FAILED("numComponentsInUnrollPattern <= 0");
        return false;
    }
    if (bitDepth < 8 || bitDepth > 32) {
        PCF_FAILED("bitDepth < 8 || bitDepth > 32");
        return false;
    }
    if (componentOrder == DataFormats::OrderUnknown) {
        PCF_FAILED("componentOrder == DataFormats::OrderUnknown");
        return false;
    }

    const DataTypes::DataFormatConversionGeneralParametersExport& e = rParamsExport.mGeneralParameters;
    const BytePatternParametersExport& pattern_export = rParamsExport.mBytePatternParameters;
    DataFormatConversionParametersImport tmp_params;
    DataTypes::DataFormatConversionGeneralParametersImport& g = tmp_params.mGeneralParameters;
    // 1.
    tmp_params.mComponentIndexing.SetIndexes(componentOrder);
    // 2.
    g.mNumComponentsInBytePattern = e.mNumComponentsInBytePattern;
    g.mDataFormatType = e.mDataFormatType;
    // The stored format was the destination of the export and is the source of the import, so the
    // Dst values move into the Src fields, while the Wrk values keep their side.
    g.mNumBytesInLineSrc = e.mNumBytesInLineDst;
    g.mNumComponentsInLineWrk = e.mNumComponentsInLineWrk;
    g.mNumComponentsInCellSrc = e.mNumComponentsInCellDst;
    g.mNumComponentsInCellWrk = e.mNumComponentsInCellWrk;
    g.mNumBytesInBytePattern = e.mNumBytesInBytePattern;
    g.mWordSize = e.mWordSize;
    g.mIsWordByteSwap = e.mIsWordByteSwap;
    g.mIsPatternByteSwap = e.mIsPatternByteSwap;
    // The pattern is created for the number of components, not of bytes, because it is indexed by
    // component first. The loop below fills it through a reference.
    tmp_params.mBytePatternParameters = BytePatternParametersImport(e.mNumComponentsInBytePattern);
    g.mNumComponentsInUnrollPattern = numComponentsInUnrollPattern;
    // The count is worked out anew and not copied: the export unrolls over bytes of the stored
    // line, the import over components of the working line.
    if (!PCFUtilsMath::div_ceili(g.mNumComponentsInLineWrk, g.mNumComponentsInUnrollPattern,
                                 g.mNumUnrollPatternsInLine)) {
        PCF_FAILED("!PCFUtilsMath::div_ceili(tmp_params.mGeneralParameters.mNumComponentsInLineWrk, "
                   "tmp_params.mNumComponentsInUnrollPattern, tmp_params.mNumUnrollPatternsInLine)");
        return false;
    }

    // 3. Component k gathers, byte by byte, the bits the export put there.
    const std::uint32_t depth_mask = bitDepth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bitDepth) - 1u;
    // Counts the entries taken over for all components together; the limit on shifts applies to
    // the whole pattern and is checked after the loop.
    std::size_t tmp_shift_values_overall = 0;
    BytePatternParametersImport& pattern = tmp_params.mBytePatternParameters;
    // Walks through all entries once per component. In a right-aligned 10-bit pattern component 1
    // lies in byte 1, shifted left by 2, and in byte 2, shifted right by 6. It gets two pieces:
    // byte 1 with a right shift of 2 and byte 2 with a left shift of 6. Bytes are visited in
    // ascending order, so piece 0 comes from the lowest byte.
    for (std::uint8_t component = 0; component < e.mNumComponentsInBytePattern; ++component) {
        bool found_component = false;
        const char* failure = nullptr;
        std::uint8_t byte_in_component = 0;
        for (std::uint8_t b = 0; b < pattern_export.mNumBytesInBytePattern && !failure; ++b) {
            for (std::uint8_t c = 0; c < pattern_export.GetNumComponentsInByte(b) && !failure; ++c) {
                if (pattern_export.GetSortedComponentIndex(b, c) != component)
                    continue;
                ++tmp_shift_values_overall;
                const std::uint8_t shift = pattern_export.GetShiftValue(b, c);
                const bool is_left = pattern_export.GetIsShiftLeft(b, c);
                // The mask is cut to the bits the component really has. Without this a wide mask
                // would, after a right shift, also cover bits of the byte that belong to a
                // neighbouring component or to padding.
                const std::uint32_t bits = pattern_export.GetMask(b, c) & depth_mask;
                // Moves the mask from component bits to byte bits by the same shift the export
                // applied. Where the pattern mask covers all ten bits, left by 2 gives 0xFFC,
                // stored as 0xFC, and right by 6 gives 0x0F. For component 1 in the last Qem byte,
                // 3 << 2 gives 0x0C.
                const std::uint32_t tmp_mask = is_left ? bits << shift : bits >> shift;
                if (!pattern.IncrementNumBytesInComponent(component))
                    failure = "!tmp_params.mBytePatternParameters.IncrementNumBytesInComponent(component)";
                else if (!pattern.SetByteIndex(component, byte_in_component, b))
                    failure = "!tmp_params.mBytePatternParameters.SetByteIndex(component, byte_in_component, b)";
                else if (!pattern.SetShiftValue(component, byte_in_component, shift))
                    failure = "!tmp_params.mBytePatternParameters.SetShiftValue(component, byte_in_component, "
                              "rParamsExport.mBytePatternParameters.GetShiftValue(b, c))";
                else if (!pattern.SetIsShiftLeft(component, byte_in_component, !is_left))
                    failure = "!tmp_params.mBytePatternParameters.SetIsShiftLeft(component, byte_in_component, "
                              "!rParamsExport.mBytePatternParameters.GetIsShiftLeft(b, c))";
                else if (!pattern.SetMask(component, byte_in_component, static_cast<std::uint8_t>(0xFFu & tmp_mask)))
                    failure = "!tmp_params.mBytePatternParameters.SetMask(component, byte_in_component, "
                              "static_cast<unsigned char>(0xFFu & tmp_mask))";
                if (failure) {
                    PCF_FAILED(failure);
                } else {
                    // The piece index advances only after all fields of the piece are stored, so
                    // the pieces of a component are numbered without gaps even though the entries
                    // of other components are skipped.
                    ++byte_in_component;
                    found_component = true;
                }
            }
        }
        // 4.
        if (!found_component) {
            // Each component of the pattern must occur in at least one byte; otherwise the import
            // would have nothing to build it from.
            PCF_FAILED("!found_component");
            return false;
        }
        if (failure) {
            PCF_FAILED("error_occurred");
            return false;
        }
    }
    if (tmp_shift_values_overall > DataFormatConversionLimitMaxShiftsInBytePattern) {
        PCF_FAILED("tmp_shift_values_overall > DataFormatConversionLimitMaxShiftsInBytePattern");
        return false;
    }
    // 5.
    tmp_params.mIsBypassable = rParamsExport.mIsBypassable;
    if (!tmp_params.IsValid(true)) {
        PCF_FAILED("!tmp_params.IsValid(true)");
        return false;
    }
    rParamsImport = tmp_params;
    return true;
}

// Describes reading as the inverse of writing, so that there is a single derivation of the byte
// layout and both directions agree on it. The checks here cover the import's own arguments; those
// on the layout are left to the export analysis.
bool Analyzer::AnalyzeDataFormatConversionImport(const DataFormat& rDataFormatSrc, std::uint64_t xSizeSrc,
                                                 const DataFormat& rDataFormatWrk, std::uint64_t xSizeWrk,
                                                 DataFormatConversionParametersImport& rParams,
                                                 std::uint64_t numComponentsInUnrollPattern)
{
    rParams = DataFormatConversionParametersImport();
    if (!rDataFormatSrc.IsValid()) {
        PCF_FAILED("!rDataFormatSrc.IsValid()");
        return false;
    }
    if (!xSizeSrc) {
        PCF_FAILED("!xSizeSrc");
        return false;
    }
    if (!(rDataFormatWrk.IsValid() && rDataFormatWrk == DataFormat::CreateDataFormatWorkingFloat())) {
        PCF_FAILED("!(rDataFormatWrk.IsValid() && rDataFormatWrk == DataFormat::CreateDataFormatWorkingFloat())");
        return false;
    }
    if (!xSizeWrk) {
        PCF_FAILED("!xSizeWrk");
        return false;
    }
    if (xSizeSrc != xSizeWrk) {
        PCF_FAILED("xSizeSrc != xSizeWrk");
        return false;
    }
    if (numComponentsInUnrollPattern <= 0) {
        PCF_FAILED("numComponentsInUnrollPattern <= 0");
        return false;
    }
    DataFormatConversionParametersExport dfc_params_export;
    // The formats and widths are handed over exchanged: the source plays the destination that the
    // working format would be written to. The 4 is the unroll size in bytes for this intermediate
    // record; the conversion does not take it over but uses numComponentsInUnrollPattern instead.
    if (!AnalyzeDataFormatConversionExport(rDataFormatWrk, xSizeWrk, rDataFormatSrc, xSizeSrc, dfc_params_export, 4)) {
        PCF_FAILED("!AnalyzeDataFormatConversionExport(rDataFormatWrk, xSizeWrk, rDataFormatSrc, xSizeSrc, "
                   "dfc_params_export)");
        return false;
    }
    DataFormatConversionParametersImport tmp;
    // Depth and order are taken from the source format, the same one the export record was just
    // derived from, as the conversion requires.
    if (!ConvertDataFormatConversionParametersExport2Import(
            dfc_params_export, tmp, numComponentsInUnrollPattern,
            static_cast<std::uint8_t>(rDataFormatSrc.GetBitFormat().GetBitDepth()),
            rDataFormatSrc.GetComponentFormat().GetComponentOrder())) {
        PCF_FAILED("!ConvertDataFormatConversionParametersExport2Import(dfc_params_export, rParams, "
                   "numComponentsInUnrollPattern, static_cast<unsigned char>(rDataFormatSrc.GetBitFormat().GetBitDepth()), "
                   "rDataFormatSrc.GetComponentFormat().GetComponentOrder())");
        return false;
    }
    if (!tmp.IsValid(true)) {
        PCF_FAILED("!rParams.IsValid(true)");
        return false;
    }
    rParams = tmp;
    return true;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
