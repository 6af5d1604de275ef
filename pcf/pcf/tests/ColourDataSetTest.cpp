/*
 * Checks the default colour data set as a whole: which items it holds, how they are found by
 * identifier, and whether selected constants and all transfer curves are right. Most tests fetch
 * the shared set through Instance() and read from it without changing it. Others build sets of
 * their own, to see which identifiers a set accepts and which items can be added. Where a failure
 * is expected, a log capture is opened first and the text of the failed condition is compared,
 * which tells apart refusals that return the same result.
 */
#include "pcf/pcf/pcf_dataset_cec.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
namespace ID = DataItemsCEC;

// A fatal assertion cannot be used in a function that returns a value, so a failure here is
// recorded and the test goes on. That is why the callers assert on the returned pointer before
// they use it.
boost::shared_ptr<DataSetCEC const> Instance()
{
    const boost::shared_ptr<DataSetCEC const> set = DataSetCEC::GetInstance();
    EXPECT_TRUE(set && set->IsValid());
    return set;
}

// Lets a computed matrix be compared exactly with a constant of six decimals. Rounding gives a
// whole number, and dividing it by 1e6 yields the double nearest to the decimal, the same one the
// compiler makes of the literal.
double Round6(double v) { return std::round(v * 1e6) / 1e6; }

TEST(ColourDataSet, HoldsNinetyOneItemsOfFiveKinds)
{
    QemLog::Capture capture;
    const auto set = Instance();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetID(), ID::IDGeneralDataSetCECDefault);
    EXPECT_EQ(set->GetItems().size(), 91u);
    unsigned spaces = 0, functions = 0, representations = 0, ranges = 0, filters = 0;
    for (const auto& entry : set->GetItems()) {
        ASSERT_TRUE(entry.second);
        EXPECT_TRUE(entry.second->IsValid()) << entry.first.GetName();
        // The key of the map and the identifier inside the item have to agree, or an item would be
        // found under a name it does not carry.
        EXPECT_EQ(entry.first, entry.second->GetID());
        spaces += boost::dynamic_pointer_cast<DataItemColorSpace const>(entry.second) ? 1 : 0;
        functions += boost::dynamic_pointer_cast<DataItemTransferFunction const>(entry.second) ? 1 : 0;
        representations += boost::dynamic_pointer_cast<DataItemColorRepresentation const>(entry.second) ? 1 : 0;
        ranges += boost::dynamic_pointer_cast<DataItemEncodingRange const>(entry.second) ? 1 : 0;
        filters += boost::dynamic_pointer_cast<DataItemChromaSamplingFilter const>(entry.second) ? 1 : 0;
    }
    // The five counts add up to the size checked above: 16 + 55 + 6 + 7 + 7 = 91. An item of some
    // other kind would leave the sum short.
    EXPECT_EQ(spaces, 16u);
    EXPECT_EQ(functions, 55u);
    EXPECT_EQ(representations, 6u);
    EXPECT_EQ(ranges, 7u);
    EXPECT_EQ(filters, 7u);
    EXPECT_TRUE(capture.Entries().empty());
}

TEST(ColourDataSet, RegisteredIdentifiersWithoutItems)
{
    const auto set = Instance();
    ASSERT_TRUE(set);
    // These identifiers are declared but have no item in the set. Looking one up is an ordinary
    // miss: an empty result and a log entry, and the identifier itself counts as valid.
    const DataIDs::DataIDInteger* absent[] = {
        &ID::IDColorSpaceAdobeWideGamutRgb,
        &ID::IDTransferFunctionARRILogC_SUP2_Norm_ASA250,
        &ID::IDTransferFunctionARRILogC_SUP2_Lin_ASA250,
        &ID::IDTransferFunctionARRILogC_SUP3_Norm_ASA250,
        &ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA250,
        &ID::IDGeneralDataItemCECTest,
    };
    for (const DataIDs::DataIDInteger* id : absent) {
        QemLog::Capture capture;
        EXPECT_FALSE(set->GetItem(*id)) << id->GetName();
        EXPECT_TRUE(capture.Has("it == mItems.end()")) << id->GetName();
    }
    // Bypass is a valid identifier without an item; Any is not valid.
    QemLog::Capture capture;
    EXPECT_FALSE(set->GetItem(data_item_id_t::Bypass()));
    EXPECT_TRUE(capture.Has("it == mItems.end()"));
    capture.Clear();
    // An invalid identifier is turned away before the search, so its log entry differs from that
    // of a miss.
    EXPECT_FALSE(set->GetItem(data_item_id_t(std::uint64_t{2})));
    EXPECT_TRUE(capture.Has("!rID.IsValid()"));
    // Its neighbours are there.
    EXPECT_TRUE(set->GetItem(ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA200));
    EXPECT_TRUE(set->GetItem(ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA320));
    EXPECT_TRUE(set->GetItem(ID::IDChromaSamplingFiltertaps422_Default));
}

TEST(ColourDataSet, OwnIdentifiers)
{
    struct Case {
        const char* name;
        data_item_id_t id;
        const char* text;  // null: valid
    } cases[] = {
        {"render manager", ID::IDGeneralDataSetCECRenderManager, nullptr},
        {"test", ID::IDGeneralDataSetCECTest, nullptr},
        {"default", ID::IDGeneralDataSetCECDefault,
         "The ID for the default DataSetCEC is reserved, please choose a different ID. rID == "
         "DataItemsCEC::IDGeneralDataSetCECDefault"},
        {"0", data_item_id_t(std::uint64_t{0}), "!rID.IsValid()"},
        {"2", data_item_id_t(std::uint64_t{2}), "!rID.IsValid()"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // The constructor does the work under test: with an accepted identifier it fills the set
        // with the default items, so it has to run while the capture is open.
        const DataSetCEC set(c.id);
        EXPECT_EQ(set.IsValid(), c.text == nullptr) << c.name;
        // A refused set holds no items and reports identifier 0, not the one it was asked to take.
        // The case with identifier 2 shows the difference.
        if (c.text) {
            EXPECT_TRUE(set.GetItems().empty()) << c.name;
            EXPECT_EQ(set.GetID().GetID(), 0u) << c.name;
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        } else {
            EXPECT_EQ(set.GetItems().size(), 91u) << c.name;
            EXPECT_EQ(set.GetID(), c.id) << c.name;
            EXPECT_TRUE(capture.Entries().empty()) << c.name;
        }
    }
}

TEST(ColourDataSet, ColourSpaceMatrices)
{
    const auto set = Instance();
    ASSERT_TRUE(set);
    const auto xyz = set->GetItem<DataItemColorSpace>(ID::IDColorSpaceXYZ);
    const auto rec709 = set->GetItem<DataItemColorSpace>(ID::IDColorSpaceRec709);
    const auto rec2020 = set->GetItem<DataItemColorSpace>(ID::IDColorSpaceRec2020);
    const auto p3dci = set->GetItem<DataItemColorSpace>(ID::IDColorSpaceP3DCI);
    const auto canon = set->GetItem<DataItemColorSpace>(ID::IDColorSpaceCanonP3Plus);
    ASSERT_TRUE(xyz && rec709 && rec2020 && p3dci && canon);

    EXPECT_TRUE(xyz->mNPM.IsIdentity());
    EXPECT_TRUE(xyz->mInvertedNPM.IsIdentity());
    // Two separate items with the same primaries and white point in effect: their matrices have to
    // match to the last bit.
    EXPECT_EQ(p3dci->mNPM, canon->mNPM);
    EXPECT_EQ(p3dci->mInvertedNPM, canon->mInvertedNPM);

    // The second row holds the share of each primary in the luminance Y. For Rec. 709 the three
    // shares add up to 1: 0.212639 + 0.715169 + 0.072192.
    const Color::MatrixData& a = rec709->mNPM.GetMatrixData();
    EXPECT_EQ(Round6(a.m10), 0.212639);
    EXPECT_EQ(Round6(a.m11), 0.715169);
    EXPECT_EQ(Round6(a.m12), 0.072192);
    const Color::MatrixData& b = rec2020->mNPM.GetMatrixData();
    EXPECT_EQ(Round6(b.m10), 0.2627);
    EXPECT_EQ(Round6(b.m11), 0.677998);
    EXPECT_EQ(Round6(b.m12), 0.059302);
    EXPECT_TRUE((rec2020->mInvertedNPM * rec2020->mNPM).IsIdentity());
    // Primaries are stored as x, y pairs in the order red, green, blue, so index 2 is the x of
    // green.
    EXPECT_EQ(rec709->mPrimaries[2], 0.30);
    EXPECT_EQ(rec709->mWhitePoint[0], 0.3127);
}

TEST(ColourDataSet, RepresentationsFiltersAndTransferFunctions)
{
    const auto set = Instance();
    ASSERT_TRUE(set);

    const auto ydzdx = set->GetColorRepresentation(ID::IDColorRepresentationYDzDx_D65_500nits);
    ASSERT_TRUE(ydzdx);
    EXPECT_TRUE(ydzdx->IsValid());
    EXPECT_TRUE((ydzdx->mToRGB * ydzdx->mFromRGB).IsIdentity());
    EXPECT_EQ(ydzdx->mFromRGB.GetMatrixData().m12, 0.986566 / 2.0);
    const auto rgb = set->GetColorRepresentation(ID::IDColorRepresentationRGB);
    ASSERT_TRUE(rgb);
    EXPECT_TRUE(rgb->mToRGB.IsIdentity());
    const auto rep601 = set->GetColorRepresentation(ID::IDColorRepresentationYPbPr601);
    ASSERT_TRUE(rep601);
    // This literal is not the double nearest to 0.587 but one just above it. The exact comparison
    // pins the result with its rounding, so working out the weights in another order could fail
    // here.
    EXPECT_EQ(rep601->mFromRGB.GetMatrixData().m01, 0.5870000000000001);

    const auto nop = set->GetItem<DataItemChromaSamplingFilter>(ID::IDChromaSamplingFiltertaps422_NOP);
    ASSERT_TRUE(nop);
    // Taps are stored from the centre outwards and each side tap stands for both sides, so 1.0 and
    // 0.5 describe the filter 0.5, 1.0, 0.5.
    EXPECT_EQ(nop->mFiltertapsDecode.mNumTaps, 2);
    EXPECT_EQ(nop->mFiltertapsDecode.mTaps[0], 1.0);
    EXPECT_EQ(nop->mFiltertapsDecode.mTaps[1], 0.5);
    const auto driver = set->GetItem<DataItemChromaSamplingFilter>(ID::IDChromaSamplingFiltertaps422_Default);
    ASSERT_TRUE(driver);
    // The default filter is a second name for the driver's filter: the item found under it carries
    // the driver's identifier.
    EXPECT_EQ(driver->GetID(), ID::IDChromaSamplingFiltertaps422_Driver);
    const CEC::ChromaSamplingConversionFilterTaps& d = driver->mFiltertapsEncode;
    // The sum over the whole symmetric filter, with the centre tap counted once and each side tap
    // twice. A sum of 1 leaves a flat area of chroma unchanged.
    EXPECT_EQ(d.mTaps[0] + 2.0 * (d.mTaps[1] + d.mTaps[2] + d.mTaps[3] + d.mTaps[4]), 1.0);
    const auto omek = set->GetItem<DataItemChromaSamplingFilter>(ID::IDChromaSamplingFiltertaps422_OMEK);
    ASSERT_TRUE(omek);
    const CEC::ChromaSamplingConversionFilterTaps& o = omek->mFiltertapsEncode;
    // This filter falls short of 1 by 17 / 16384. The sum has an exact binary form, so it can be
    // compared without a tolerance.
    EXPECT_EQ(o.mTaps[0] + 2.0 * (o.mTaps[1] + o.mTaps[2] + o.mTaps[3] + o.mTaps[4]), 0.99896240234375);
    const auto lf = set->GetItem<DataItemChromaSamplingFilter>(ID::IDChromaSamplingFiltertaps422_lf);
    ASSERT_TRUE(lf);
    EXPECT_EQ(lf->mFiltertapsEncode.mNumTaps, 15);

    const auto smpte = set->GetItem<DataItemTransferFunction>(ID::IDTransferFunctionSMPTE);
    const auto xvycc = set->GetItem<DataItemTransferFunction>(ID::IDTransferFunctionXVYCC);
    ASSERT_TRUE(smpte && xvycc);
    // Two items under different identifiers have to hold the same curve. The first pass compares
    // the encoding parameters, the second the decoding ones.
    for (int direction = 0; direction < 2; ++direction) {
        const auto& p = direction ? smpte->GetTransferFunction(0)->GetTransferFunctionParametersDecode()
                                  : smpte->GetTransferFunction(0)->GetTransferFunctionParametersEncode();
        const auto& q = direction ? xvycc->GetTransferFunction(0)->GetTransferFunctionParametersDecode()
                                  : xvycc->GetTransferFunction(0)->GetTransferFunctionParametersEncode();
        EXPECT_EQ(p.mTransferFunctionMode, q.mTransferFunctionMode);
        EXPECT_EQ(p.mGamma, q.mGamma);
        EXPECT_EQ(p.mLinSlope, q.mLinSlope);
        EXPECT_EQ(p.mScale, q.mScale);
        EXPECT_EQ(p.mOffset, q.mOffset);
        EXPECT_EQ(p.mThreshold, q.mThreshold);
    }
    const auto dcdm = set->GetItem<DataItemTransferFunction>(ID::IDTransferFunctionDCDM);
    ASSERT_TRUE(dcdm);
    EXPECT_EQ(dcdm->GetTransferFunction(1)->GetTransferFunctionParametersDecode().mScale, 1.0910416666666667);
    const auto logc = set->GetItem<DataItemTransferFunction>(ID::IDTransferFunctionARRILogC_SUP3_Lin_ASA800);
    ASSERT_TRUE(logc);
    EXPECT_EQ(logc->GetTransferFunction(0)->GetTransferFunctionParametersEncode().mLogC[0], 0.010591);
}

TEST(ColourDataSet, TypedLookUpOfTheWrongKindIsEmpty)
{
    const auto set = Instance();
    ASSERT_TRUE(set);
    // The identifier is known but its item is of another type, so the typed look-up returns an
    // empty pointer. The untyped look-up at the end of the test finds the same identifier.
    EXPECT_FALSE(set->GetItem<DataItemEncodingRange>(ID::IDColorSpaceRec709));
    EXPECT_FALSE(set->GetItem<DataItemColorSpace>(ID::IDEncodingRangeFull));
    EXPECT_FALSE(set->GetColorRepresentation(ID::IDTransferFunctionPQ));
    EXPECT_TRUE(set->GetItem<DataItemEncodingRange>(ID::IDEncodingRangeFull));
    EXPECT_TRUE(set->GetItem(ID::IDColorSpaceRec709));
}

TEST(ColourDataSet, EveryTransferItemDecodesWhatItEncodes)
{
    const auto set = Instance();
    ASSERT_TRUE(set);
    unsigned count = 0;
    for (const auto& entry : set->GetItems()) {
        const auto item = boost::dynamic_pointer_cast<DataItemTransferFunction const>(entry.second);
        if (!item)
            continue;
        // Counted so that the test cannot pass by skipping everything; the total at the end has to
        // match the 55 transfer items of the inventory.
        ++count;
        for (std::int32_t component = 0; component < 4; ++component) {
            const auto function = item->GetTransferFunction(component);
            ASSERT_TRUE(function) << entry.first.GetName();
            // The parameters are converted into the form the render code takes, so the round trip
            // runs in single precision and includes the conversion.
            const auto encode =
                static_cast<DataTypes::TransferFunctionRenderParameters>(function->GetTransferFunctionParametersEncode());
            const auto decode =
                static_cast<DataTypes::TransferFunctionRenderParameters>(function->GetTransferFunctionParametersDecode());
            ASSERT_TRUE(encode.IsValid() && decode.IsValid()) << entry.first.GetName();
            // The samples run from 0 to 1 in steps of a thousandth. x = 0.018, the joint of
            // BT.709, is therefore one of them.
            for (int i = 0; i <= 1000; ++i) {
                const float x = static_cast<float>(i) / 1000.0f;
                const float back = CEC::TransferFunctionDecode(CEC::TransferFunctionEncode(x, encode), decode);
                // The two segments of a curve with a linear part need not
                // meet: at BT.709's joint 4.5 x 0.018 = 0.081 while the power
                // segment gives 0.0812, and the value encoded exactly at the
                // joint may decode through the linear segment.
                const bool atJoint = encode.mTransferFunctionMode == ColorFormats::TransferFunctionModeGammaLinearSegment &&
                                     std::fabs(x - encode.mThreshold) <= 1e-6f;
                // The tolerance grows with the value: 0.000202 at x = 1, but about 0.0000056 at x
                // = 0.018. At the joint that is too tight: 0.0812 decoded through the linear
                // segment gives 0.0812 / 4.5 = 0.01804, about 0.00004 off, hence the wider bound
                // of 0.00006 there.
                EXPECT_NEAR(back, x, atJoint ? 6e-5f : 2e-4f * x + 2e-6f)
                    << entry.first.GetName() << " component " << component << " at " << x;
            }
        }
    }
    EXPECT_EQ(count, 55u);
}

TEST(ColourDataSet, OneInstanceForEveryThread)
{
    // The vector has its full size before the first thread starts, so no element moves while the
    // threads write. Each thread writes its own element, which needs no lock, and the elements are
    // read after all threads have been joined.
    std::vector<const DataSetCEC*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = DataSetCEC::GetInstance().get(); });
    for (std::thread& t : threads)
        t.join();
    // Checked first, because eight null pointers would also be equal to each other.
    ASSERT_NE(seen[0], nullptr);
    for (const DataSetCEC* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(DataSetCEC::GetInstance().get(), seen[0]);
}

// An item whose validity the test sets.
class TestItem : public DataItem {
public:
    TestItem(const data_item_id_t& rID, bool valid) : DataItem(rID), mValid(valid) {}

protected:
    // Supplies the item's own part of the validity check. The identifier is checked apart from it:
    // the item with identifier 2 below answers true here and is still refused as invalid.
    bool IsValidInternal() const override { return mValid; }

private:
    bool mValid;
};

TEST(ColourDataSet, AddingItems)
{
    DataSet set(ID::IDGeneralDataSetCECTest);
    // Two different objects under one identifier, so that the pointer found at the end shows which
    // of them the set kept.
    const boost::shared_ptr<DataItem const> first(new TestItem(ID::IDGeneralDataItemCECTest, true));
    const boost::shared_ptr<DataItem const> second(new TestItem(ID::IDGeneralDataItemCECTest, true));
    struct Case {
        const char* name;
        boost::shared_ptr<DataItem const> item;
        const char* text;  // null: added
    } cases[] = {
        {"first", first, nullptr},
        {"same identifier", second, "!ret.second"},
        {"null", boost::shared_ptr<DataItem const>(), "!rpItem"},
        {"invalid", boost::shared_ptr<DataItem const>(new TestItem(ID::IDColorSpaceRec709, false)), "!rpItem->IsValid()"},
        {"identifier 2", boost::shared_ptr<DataItem const>(new TestItem(data_item_id_t(std::uint64_t{2}), true)),
         "!rpItem->IsValid()"},
    };
    // The rows share one set and depend on their order: the first has to be in the set before the
    // second can collide with it.
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(set.AddItem(c.item), c.text == nullptr) << c.name;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        }
    }
    // Four of the five additions failed and none of them left a trace in the set.
    EXPECT_EQ(set.GetItems().size(), 1u);
    // An item with a taken identifier does not replace the one already there.
    EXPECT_EQ(set.GetItem(ID::IDGeneralDataItemCECTest), first);
}

}  // namespace
