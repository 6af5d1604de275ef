// The colour-encoding data set and its data items.
//
// Each item is one named, immutable entry: a colour space (primaries, white
// point and the matrices to and from CIE XYZ), a colour representation (its
// matrices to and from R'G'B'), an encoding range (the component ranges and
// the matrices that remove or add range offset and scale), a transfer
// function, or a 4:2:2 chroma-sampling filter. Items validate themselves in
// their constructors and are shared read-only.
//
// DataSetCEC is the catalogue of all of them, under their DataItemsCEC
// identifiers: 16 colour spaces, 55 transfer functions, 6 representations,
// 7 encoding ranges and 7 chroma filters. One process-wide instance is built
// on the first GetInstance, from any thread; the render manager builds one
// of its own. Nothing changes a data set or an item after construction, so
// both are read from any thread without locks.
#pragma once

#include "pcf/pcf/ChromaSamplingConversionFilterTaps.h"
#include "pcf/pcf/ComponentRanges.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/DataSet.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/TransferFunction.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace ProcessingCoreFramework {

class DataItemColorSpace : public DataItem {
public:
    // primaries: xR, yR, xG, yG, xB, yB; white point: x, y (CIE 1931).
    DataItemColorSpace(const data_item_id_t& rID, const double (&primaries)[6], const double (&whitePoint)[2]);

    double mPrimaries[6];
    double mWhitePoint[2];
    // Linear RGB of this space to CIE XYZ, and back.
    Color::Matrix mNPM;
    Color::Matrix mInvertedNPM;
    bool mIsValid = false;

protected:
    bool IsValidInternal() const override { return mIsValid; }
};

class DataItemColorRepresentation : public DataItem {
public:
    // RGB: identity both ways; only for DataItemsCEC::IDColorRepresentationRGB.
    explicit DataItemColorRepresentation(const data_item_id_t& rID);
    // Given matrices; valid when they are inverse to each other.
    DataItemColorRepresentation(const data_item_id_t& rID, const Color::Matrix& rFromRGB,
                                const Color::Matrix& rToRGB);
    // From the luma weights; mToRGB is the inverse.
    DataItemColorRepresentation(const data_item_id_t& rID,
                                const CEC::ColorRepresentationCoefficients& rCoefficients);

    // The representation's components (for example Y', Pb, Pr) to R'G'B'.
    Color::Matrix mToRGB;
    Color::Matrix mFromRGB;
    bool mIsValid = false;

protected:
    bool IsValidInternal() const override { return mIsValid; }
};

class DataItemEncodingRange : public DataItem {
public:
    DataItemEncodingRange(const data_item_id_t& rID, const CEC::ComponentRangesSet& rComponentRanges);

    // The set's item for the half and bit format.
    bool GetComponentRanges(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth,
                            CEC::ComponentRangesItem& rRanges) const;
    // Stored codes to 0..1 per component: c' = (c - min) / (max - min). False
    // (logged, rMatrix identity) when the set has no such item or the item
    // has a component whose minimum equals its maximum.
    bool GetDecodeMatrix(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth, Color::Matrix& rMatrix) const;
    // 0..1 to stored codes: c' = min + c (max - min). Refused like
    // GetDecodeMatrix.
    bool GetEncodeMatrix(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth, Color::Matrix& rMatrix) const;
    // The source's decode matrix followed by the destination's encode
    // matrix. False (logged, rMatrix identity) when either range is missing,
    // invalid or refuses its matrix.
    static bool GetConversionMatrix(boost::shared_ptr<DataItemEncodingRange const> pEncodingRangeSrc,
                                    boost::shared_ptr<DataItemEncodingRange const> pEncodingRangeDst, bool isRGB,
                                    std::int32_t numeralSystemSrc, std::int32_t bitDepthSrc,
                                    std::int32_t numeralSystemDst, std::int32_t bitDepthDst, Color::Matrix& rMatrix);

    CEC::ComponentRangesSet mComponentRanges;

protected:
    bool IsValidInternal() const override { return true; }
};

class DataItemTransferFunction : public DataItem {
public:
    // The function serves components 0 to 2, a linear one alpha.
    DataItemTransferFunction(const data_item_id_t& rID, boost::shared_ptr<CEC::TransferFunction const> pTransferFunction);

    // The function of component index 0..3 (3 is alpha); empty beyond.
    boost::shared_ptr<CEC::TransferFunction const> GetTransferFunction(std::int32_t index) const;

    boost::shared_ptr<CEC::TransferFunction const> mTransferFunctions[4];
    std::int32_t mTransferFunctionIndices[4] = {0, 0, 0, 0};
    bool mIsValid = false;

protected:
    bool IsValidInternal() const override { return mIsValid; }
};

class DataItemChromaSamplingFilter : public DataItem {
public:
    // The decode taps are derived from the encode taps.
    DataItemChromaSamplingFilter(const data_item_id_t& rID,
                                 const CEC::ChromaSamplingConversionFilterTaps& rFiltertapsEncode);

    CEC::ChromaSamplingConversionFilterTaps mFiltertapsEncode;
    CEC::ChromaSamplingConversionFilterTaps mFiltertapsDecode;

protected:
    // Evaluates both tap sets each time; the first failure is logged.
    bool IsValidInternal() const override;
};

class DataSetCEC : public DataSet {
public:
    // The default data set, DataItemsCEC::IDGeneralDataSetCECDefault.
    DataSetCEC();
    // A data set of its own identifier, which must be valid and not that of
    // the default data set; otherwise the set is empty and invalid.
    explicit DataSetCEC(const data_item_id_t& rID);

    // The data set was built whole under a valid identifier.
    bool IsValid() const { return mIsValid && mID.IsValid() && !mItems.empty(); }

    // The typed look-up of a representation, for the colour correction.
    boost::shared_ptr<DataItemColorRepresentation const> GetColorRepresentation(const data_item_id_t& rID) const
    {
        return GetItem<DataItemColorRepresentation>(rID);
    }

    // rpDefaultDataSetCEC = a new default data set; empty (logged) when it
    // cannot be allocated.
    static void Init(boost::shared_ptr<DataSetCEC const>& rpDefaultDataSetCEC);
    // The process-wide default data set, built by the first call under a
    // once flag; empty only when it could not be allocated.
    static boost::shared_ptr<DataSetCEC const> GetInstance();

private:
    bool Setup();
    bool AddTransferFunctionLogC(const data_item_id_t& rID, std::int32_t fw, std::int32_t mode, std::int32_t asa);

    bool mIsValid = false;
};

}  // namespace ProcessingCoreFramework
