/*
 * Checks the identifiers registered in DataItemsCEC: their numbers, their names, the order in
 * which they were numbered and their use during static initialisation. A table pairs the address
 * of each registered object with its expected name, and one test walks it in list order, comparing
 * the object, the lookup by number and the previous entry's number. The remaining tests cover what
 * the table leaves out: the default tap set, which is a copy and takes no number of its own, two
 * objects initialised from identifiers elsewhere in the program, and the reserved values. The
 * table has to keep the registration order, because the walk expects the numbers to rise from row
 * to row.
 */
#include "pcf/pcf/DataItemsCEC.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace colourtest {
// The namespace-scope objects are only declared here. C++ gives no fixed initialisation order
// between translation units for ordinary dynamic initialisers, so their contents show whether the
// identifiers could already be read at that stage. This one is expected to equal the driver tap
// set.
extern const ProcessingCoreFramework::DataIDs::DataIDInteger gEarlyDefault;
// The second sample is an ordinary registered identifier instead of a copied one, so both ways of
// defining an identifier are covered.
extern const ProcessingCoreFramework::DataIDs::DataIDInteger gEarlyRec709;
}  // namespace colourtest

namespace {

using namespace ProcessingCoreFramework;
using DataIDs::DataIDInteger;

// One row of the table. It refers to the identifier instead of copying it, so the checks run on
// the registered object itself.
struct NamedId {
    // Never null in the table and followed only in the test body, so building the table reads no
    // identifier's value.
    const DataIDInteger* id;
    // The expected name, which is the member's name without its leading ID. It also labels the
    // failure messages, so a failing row can be found without counting.
    const char* name;
};

// The 100 registered identifiers in the order of their lists.
const NamedId kRegistered[] = {
        {&DataItemsCEC::IDGeneralDataSetCECDefault, "GeneralDataSetCECDefault"},
        {&DataItemsCEC::IDGeneralDataSetCECRenderManager, "GeneralDataSetCECRenderManager"},
        {&DataItemsCEC::IDGeneralDataSetCECTest, "GeneralDataSetCECTest"},
        {&DataItemsCEC::IDGeneralDataItemCECTest, "GeneralDataItemCECTest"},
        {&DataItemsCEC::IDColorSpaceXYZ, "ColorSpaceXYZ"},
        {&DataItemsCEC::IDColorSpaceNTSC1953, "ColorSpaceNTSC1953"},
        {&DataItemsCEC::IDColorSpaceEBU, "ColorSpaceEBU"},
        {&DataItemsCEC::IDColorSpaceSMPTEC, "ColorSpaceSMPTEC"},
        {&DataItemsCEC::IDColorSpaceRec601, "ColorSpaceRec601"},
        {&DataItemsCEC::IDColorSpaceRec709, "ColorSpaceRec709"},
        {&DataItemsCEC::IDColorSpaceRec2020, "ColorSpaceRec2020"},
        {&DataItemsCEC::IDColorSpaceP3DCI, "ColorSpaceP3DCI"},
        {&DataItemsCEC::IDColorSpaceP3_D60, "ColorSpaceP3_D60"},
        {&DataItemsCEC::IDColorSpaceP3_D65, "ColorSpaceP3_D65"},
        {&DataItemsCEC::IDColorSpaceAlexa, "ColorSpaceAlexa"},
        {&DataItemsCEC::IDColorSpaceACES, "ColorSpaceACES"},
        {&DataItemsCEC::IDColorSpaceCanonP3Plus, "ColorSpaceCanonP3Plus"},
        {&DataItemsCEC::IDColorSpaceCanonCinemaGamut, "ColorSpaceCanonCinemaGamut"},
        {&DataItemsCEC::IDColorSpaceAdobeRgb1998, "ColorSpaceAdobeRgb1998"},
        {&DataItemsCEC::IDColorSpaceAdobeWideGamutRgb, "ColorSpaceAdobeWideGamutRgb"},
        {&DataItemsCEC::IDColorSpaceRomm, "ColorSpaceRomm"},
        {&DataItemsCEC::IDTransferFunctionLinear, "TransferFunctionLinear"},
        {&DataItemsCEC::IDTransferFunctionSMPTE, "TransferFunctionSMPTE"},
        {&DataItemsCEC::IDTransferFunctionSMPTE_12Bit, "TransferFunctionSMPTE_12Bit"},
        {&DataItemsCEC::IDTransferFunctionSMPTE240M, "TransferFunctionSMPTE240M"},
        {&DataItemsCEC::IDTransferFunctionSRGB, "TransferFunctionSRGB"},
        {&DataItemsCEC::IDTransferFunctionRomm, "TransferFunctionRomm"},
        {&DataItemsCEC::IDTransferFunctionXVYCC, "TransferFunctionXVYCC"},
        {&DataItemsCEC::IDTransferFunctionPQ, "TransferFunctionPQ"},
        {&DataItemsCEC::IDTransferFunctionDCDM, "TransferFunctionDCDM"},
        {&DataItemsCEC::IDTransferFunctionPlainGammaForAdobeRgb1998, "TransferFunctionPlainGammaForAdobeRgb1998"},
        {&DataItemsCEC::IDTransferFunctionPlainGamma2point2, "TransferFunctionPlainGamma2point2"},
        {&DataItemsCEC::IDTransferFunctionPlainGamma2point35, "TransferFunctionPlainGamma2point35"},
        {&DataItemsCEC::IDTransferFunctionPlainGamma2point4, "TransferFunctionPlainGamma2point4"},
        {&DataItemsCEC::IDTransferFunctionPlainGamma2point5, "TransferFunctionPlainGamma2point5"},
        {&DataItemsCEC::IDTransferFunctionPlainGamma2point6, "TransferFunctionPlainGamma2point6"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA160, "TransferFunctionARRILogC_SUP2_Norm_ASA160"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA200, "TransferFunctionARRILogC_SUP2_Norm_ASA200"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA250, "TransferFunctionARRILogC_SUP2_Norm_ASA250"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA320, "TransferFunctionARRILogC_SUP2_Norm_ASA320"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA400, "TransferFunctionARRILogC_SUP2_Norm_ASA400"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA500, "TransferFunctionARRILogC_SUP2_Norm_ASA500"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA640, "TransferFunctionARRILogC_SUP2_Norm_ASA640"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA800, "TransferFunctionARRILogC_SUP2_Norm_ASA800"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA1000, "TransferFunctionARRILogC_SUP2_Norm_ASA1000"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA1280, "TransferFunctionARRILogC_SUP2_Norm_ASA1280"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Norm_ASA1600, "TransferFunctionARRILogC_SUP2_Norm_ASA1600"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA160, "TransferFunctionARRILogC_SUP2_Lin_ASA160"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA200, "TransferFunctionARRILogC_SUP2_Lin_ASA200"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA250, "TransferFunctionARRILogC_SUP2_Lin_ASA250"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA320, "TransferFunctionARRILogC_SUP2_Lin_ASA320"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA400, "TransferFunctionARRILogC_SUP2_Lin_ASA400"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA500, "TransferFunctionARRILogC_SUP2_Lin_ASA500"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA640, "TransferFunctionARRILogC_SUP2_Lin_ASA640"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA800, "TransferFunctionARRILogC_SUP2_Lin_ASA800"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA1000, "TransferFunctionARRILogC_SUP2_Lin_ASA1000"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA1280, "TransferFunctionARRILogC_SUP2_Lin_ASA1280"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP2_Lin_ASA1600, "TransferFunctionARRILogC_SUP2_Lin_ASA1600"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA160, "TransferFunctionARRILogC_SUP3_Norm_ASA160"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA200, "TransferFunctionARRILogC_SUP3_Norm_ASA200"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA250, "TransferFunctionARRILogC_SUP3_Norm_ASA250"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA320, "TransferFunctionARRILogC_SUP3_Norm_ASA320"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA400, "TransferFunctionARRILogC_SUP3_Norm_ASA400"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA500, "TransferFunctionARRILogC_SUP3_Norm_ASA500"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA640, "TransferFunctionARRILogC_SUP3_Norm_ASA640"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA800, "TransferFunctionARRILogC_SUP3_Norm_ASA800"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA1000, "TransferFunctionARRILogC_SUP3_Norm_ASA1000"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA1280, "TransferFunctionARRILogC_SUP3_Norm_ASA1280"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Norm_ASA1600, "TransferFunctionARRILogC_SUP3_Norm_ASA1600"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA160, "TransferFunctionARRILogC_SUP3_Lin_ASA160"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA200, "TransferFunctionARRILogC_SUP3_Lin_ASA200"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA250, "TransferFunctionARRILogC_SUP3_Lin_ASA250"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA320, "TransferFunctionARRILogC_SUP3_Lin_ASA320"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA400, "TransferFunctionARRILogC_SUP3_Lin_ASA400"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA500, "TransferFunctionARRILogC_SUP3_Lin_ASA500"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA640, "TransferFunctionARRILogC_SUP3_Lin_ASA640"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA800, "TransferFunctionARRILogC_SUP3_Lin_ASA800"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA1000, "TransferFunctionARRILogC_SUP3_Lin_ASA1000"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA1280, "TransferFunctionARRILogC_SUP3_Lin_ASA1280"},
        {&DataItemsCEC::IDTransferFunctionARRILogC_SUP3_Lin_ASA1600, "TransferFunctionARRILogC_SUP3_Lin_ASA1600"},
        {&DataItemsCEC::IDColorRepresentationRGB, "ColorRepresentationRGB"},
        {&DataItemsCEC::IDColorRepresentationYPbPr601, "ColorRepresentationYPbPr601"},
        {&DataItemsCEC::IDColorRepresentationYPbPr709, "ColorRepresentationYPbPr709"},
        {&DataItemsCEC::IDColorRepresentationYPbPr2020, "ColorRepresentationYPbPr2020"},
        {&DataItemsCEC::IDColorRepresentationYPbPr240M, "ColorRepresentationYPbPr240M"},
        {&DataItemsCEC::IDColorRepresentationYDzDx_D65_500nits, "ColorRepresentationYDzDx_D65_500nits"},
        {&DataItemsCEC::IDEncodingRangeFull, "EncodingRangeFull"},
        {&DataItemsCEC::IDEncodingRangeFullNormalizedFloat, "EncodingRangeFullNormalizedFloat"},
        {&DataItemsCEC::IDEncodingRangeFullNormalizedFloatQemrender, "EncodingRangeFullNormalizedFloatQemrender"},
        {&DataItemsCEC::IDEncodingRangeFullSDIHDR, "EncodingRangeFullSDIHDR"},
        {&DataItemsCEC::IDEncodingRangeHeadAlphaHead, "EncodingRangeHeadAlphaHead"},
        {&DataItemsCEC::IDEncodingRangeHeadAlphaFull, "EncodingRangeHeadAlphaFull"},
        {&DataItemsCEC::IDEncodingRangeHeadAlphaFullNormalizedFloat, "EncodingRangeHeadAlphaFullNormalizedFloat"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_None, "ChromaSamplingFiltertaps422_None"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_NOP, "ChromaSamplingFiltertaps422_NOP"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_Driver, "ChromaSamplingFiltertaps422_Driver"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_OMEK, "ChromaSamplingFiltertaps422_OMEK"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_Wendrak, "ChromaSamplingFiltertaps422_Wendrak"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_8mult, "ChromaSamplingFiltertaps422_8mult"},
        {&DataItemsCEC::IDChromaSamplingFiltertaps422_lf, "ChromaSamplingFiltertaps422_lf"},};

// Rising numbers prove more than distinct ones: they show that numbering followed the list. Gaps
// would pass, so 20, 21, 25 is accepted, while 20, 22, 21 fails at the third row. A new identifier
// has to be added at its place in the table, and both counts of 100 in this test raised with it.
TEST(ColourIdentifiers, HundredDistinctNumbersFromTwentyRisingInListOrder)
{
    // Stops the test when the table and the expected count differ, since the size check of the set
    // at the end relies on the same number.
    ASSERT_EQ(std::size(kRegistered), 100u);
    std::set<std::uint64_t> numbers;
    // Zero lies below the smallest permitted number, so the first row passes the order check and
    // is limited only by the check against 20.
    std::uint64_t previous = 0;
    for (const NamedId& entry : kRegistered) {
        // Read once per row, so the range, order and lookup checks all judge the same number.
        const std::uint64_t number = entry.id->GetID();
        // Numbers below 20 must not be given to a registered identifier. The values 0 and 2,
        // tested further down as not valid, lie in that range.
        EXPECT_GE(number, 20u) << entry.name;
        // The comparison is strict, so a repeated number fails here as well. EXPECT lets the loop
        // go on, and one misplaced row does not hide the rows after it.
        EXPECT_GT(number, previous) << entry.name << " is out of list order";
        EXPECT_EQ(entry.id->GetName(), entry.name);
        // The lookup gets the bare number and no object, so it proves that the number alone leads
        // back to the name. Together with the check before it, this ties object, number and name
        // to one another.
        EXPECT_EQ(DataIDs::LookupName(number), entry.name);
        EXPECT_TRUE(entry.id->IsValid());
        numbers.insert(number);
        // Moves on even after a failed row, so the next row is compared with its direct neighbour
        // and not with the last good one.
        previous = number;
    }
    // A set drops repeats: a single number used twice would leave 99 entries. Unlike the
    // comparison of neighbours, this also finds two equal numbers that lie far apart in the list.
    EXPECT_EQ(numbers.size(), 100u);
}

// Spells out two names as literals, independent of the table, so a mistake made in the same way in
// both columns of the table would not pass unnoticed.
TEST(ColourIdentifiers, RegisteredNamesLoseThePrefix)
{
    EXPECT_EQ(DataItemsCEC::IDColorSpaceRec709.GetName(), "ColorSpaceRec709");
    // A long name with several capitalised parts shows that only the leading ID is dropped and the
    // rest is kept as it is.
    EXPECT_EQ(DataItemsCEC::IDEncodingRangeFullNormalizedFloatQemrender.GetName(),
              "EncodingRangeFullNormalizedFloatQemrender");
}

// The default is equal to the driver set in number and name, yet is an object of its own. The last
// check counts the tap sets: None, NOP, Driver, OMEK, Wendrak, 8mult and lf are seven neighbours,
// so lf must be exactly 6 above None. A number used up between them by the default would make the
// distance 7.
TEST(ColourIdentifiers, DefaultTapSetIsACopyOfTheDriverSet)
{
    // References, not copies: the address comparison below would otherwise compare two local
    // variables and always succeed.
    const DataIDInteger& defaults = DataItemsCEC::IDChromaSamplingFiltertaps422_Default;
    const DataIDInteger& driver = DataItemsCEC::IDChromaSamplingFiltertaps422_Driver;
    EXPECT_EQ(defaults, driver);
    EXPECT_EQ(defaults.GetID(), driver.GetID());
    // The name travels with the copy, so the default reports the driver's name and not one ending
    // in Default. Code that prints or looks up names cannot tell the two apart.
    EXPECT_EQ(defaults.GetName(), "ChromaSamplingFiltertaps422_Driver");
    EXPECT_NE(&defaults, &driver) << "a copy, not the same object";
    // The copy took no counter value: the next registered identifier follows
    // the last tap set directly.
    EXPECT_EQ(DataItemsCEC::IDChromaSamplingFiltertaps422_lf.GetID(),
              DataItemsCEC::IDChromaSamplingFiltertaps422_None.GetID() + 6);
}

// Guards the rule that an identifier can be read before main starts, from an initialiser in
// another translation unit. Turning the identifiers into objects with an unordered dynamic
// initialiser could break this depending on link order.
TEST(ColourIdentifiers, UsableFromStaticInitialisersOfOtherTranslationUnits)
{
    EXPECT_EQ(colourtest::gEarlyDefault, DataItemsCEC::IDChromaSamplingFiltertaps422_Driver);
    // The name is checked apart from the number, because an object read too early could carry one
    // without the other.
    EXPECT_EQ(colourtest::gEarlyDefault.GetName(), "ChromaSamplingFiltertaps422_Driver");
    EXPECT_EQ(colourtest::gEarlyRec709, DataItemsCEC::IDColorSpaceRec709);
    // The same pair of checks for an identifier that owns its number, so a failure on one side
    // only points to the copy or to the registered objects.
    EXPECT_EQ(colourtest::gEarlyRec709.GetName(), "ColorSpaceRec709");
}

// Two different questions are tested: whether a value is a real identifier, and whether it matches
// another one.
TEST(ColourIdentifiers, ReservedValuesAreNotValidIdentifiers)
{
    EXPECT_FALSE(DataIDInteger(std::uint64_t{0}).IsValid());
    EXPECT_FALSE(DataIDInteger(std::uint64_t{2}).IsValid());
    // Bypass is recognised by its own query, so callers need not compare it with a number.
    EXPECT_TRUE(DataIDInteger::MakeBypass().IsBypass());
    // A bypass argument matches an identifier it is not equal to, here XYZ.
    EXPECT_TRUE(DataItemsCEC::IDColorSpaceXYZ.IsEqualOrBypass(DataIDInteger::MakeBypass()));
    // The counterpart: two different registered identifiers do not match, which shows that the
    // result above came from the bypass and not from a comparison that accepts everything.
    EXPECT_FALSE(DataItemsCEC::IDColorSpaceXYZ.IsEqualOrBypass(DataItemsCEC::IDColorSpaceRec709));
}

}  // namespace
