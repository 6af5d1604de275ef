// The named colour-encoding identifiers of the processing framework: 100
// registered identifiers (4 general, 17 colour spaces, 59 transfer functions,
// 6 colour representations, 7 encoding ranges, 7 chroma-sampling filter tap
// sets) and IDChromaSamplingFiltertaps422_Default, a copy of
// IDChromaSamplingFiltertaps422_Driver that registers nothing.
//
// All are built together, in the order of this list, before the first
// static object of any translation unit that includes this header is
// initialised, so they take consecutive numbers of the identifier counter in
// list order whatever order translation units initialise in, and may be used
// from other static initialisers. Numbers exist only at run time: compare
// identifiers with each other, never with literal numbers.
#pragma once

#include "qemcore/colour/DataIDs.h"

namespace ProcessingCoreFramework {
namespace DataItemsCEC {

// General
extern const DataIDs::DataIDInteger& IDGeneralDataSetCECDefault;
// The list order fixes the numbers. If IDGeneralDataSetCECDefault gets k, this entry gets k + 1
// and the first colour space k + 4. Adding, removing or moving an entry shifts the number of every
// entry after it, so a number stored by one build can name a different identifier in the next.
extern const DataIDs::DataIDInteger& IDGeneralDataSetCECRenderManager;
extern const DataIDs::DataIDInteger& IDGeneralDataSetCECTest;
extern const DataIDs::DataIDInteger& IDGeneralDataItemCECTest;

// Colour spaces
extern const DataIDs::DataIDInteger& IDColorSpaceXYZ;
// These names are references, so a declaration here creates no object; the object behind it is
// built by Initializer. A translation unit that repeats such a declaration by hand instead of
// including this header has no Initializer of its own, and its static initialisers may read the
// identifier before it is built.
extern const DataIDs::DataIDInteger& IDColorSpaceNTSC1953;
extern const DataIDs::DataIDInteger& IDColorSpaceEBU;
extern const DataIDs::DataIDInteger& IDColorSpaceSMPTEC;
extern const DataIDs::DataIDInteger& IDColorSpaceRec601;
extern const DataIDs::DataIDInteger& IDColorSpaceRec709;
extern const DataIDs::DataIDInteger& IDColorSpaceRec2020;
extern const DataIDs::DataIDInteger& IDColorSpaceP3DCI;
extern const DataIDs::DataIDInteger& IDColorSpaceP3_D60;
extern const DataIDs::DataIDInteger& IDColorSpaceP3_D65;
extern const DataIDs::DataIDInteger& IDColorSpaceAlexa;
extern const DataIDs::DataIDInteger& IDColorSpaceACES;
extern const DataIDs::DataIDInteger& IDColorSpaceCanonP3Plus;
extern const DataIDs::DataIDInteger& IDColorSpaceCanonCinemaGamut;
extern const DataIDs::DataIDInteger& IDColorSpaceAdobeRgb1998;
extern const DataIDs::DataIDInteger& IDColorSpaceAdobeWideGamutRgb;
extern const DataIDs::DataIDInteger& IDColorSpaceRomm;

// Transfer functions
extern const DataIDs::DataIDInteger& IDTransferFunctionLinear;
// The 17 colour spaces follow the 4 general entries, so this group starts at k + 21, where k is
// the number of the first identifier, and this entry is k + 22. Fifteen single entries come first,
// then the ARRILogC block from k + 36 on.
extern const DataIDs::DataIDInteger& IDTransferFunctionSMPTE;
extern const DataIDs::DataIDInteger& IDTransferFunctionSMPTE_12Bit;
extern const DataIDs::DataIDInteger& IDTransferFunctionSMPTE240M;
extern const DataIDs::DataIDInteger& IDTransferFunctionSRGB;
extern const DataIDs::DataIDInteger& IDTransferFunctionRomm;
extern const DataIDs::DataIDInteger& IDTransferFunctionXVYCC;
extern const DataIDs::DataIDInteger& IDTransferFunctionPQ;
extern const DataIDs::DataIDInteger& IDTransferFunctionDCDM;
extern const DataIDs::DataIDInteger& IDTransferFunctionPlainGammaForAdobeRgb1998;
extern const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point2;
extern const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point35;
extern const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point4;
extern const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point5;
extern const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point6;
// The 44 ARRILogC entries form a regular grid: SUP2 before SUP3, Norm before Lin within each, and
// the same eleven ASA values from 160 to 1600 in rising order within each of those. A value added
// to one run has to be added at the same place in the other three to keep the grid regular.
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA160;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA200;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA250;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA320;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA400;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA500;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA640;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA800;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA1000;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA1280;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA1600;
// Second run of the grid. An entry here lies 11 places after the Norm entry of the same ASA value:
// SUP2_Norm_ASA800 is k + 43 and SUP2_Lin_ASA800 is k + 54.
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA160;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA200;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA250;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA320;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA400;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA500;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA640;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA800;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA1000;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA1280;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA1600;
// Third run, 22 places after the SUP2 entry with the same Norm or Lin and ASA value. The two SUP
// variants are separate identifiers, so a comparison with one does not match the other.
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA160;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA200;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA250;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA320;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA400;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA500;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA640;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA800;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA1000;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA1280;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA1600;
// Last run of the grid, k + 69 to k + 79. It ends the transfer functions, so the colour
// representations begin at k + 80.
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA160;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA200;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA250;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA320;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA400;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA500;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA640;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA800;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA1000;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA1280;
extern const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA1600;

// Colour representations
extern const DataIDs::DataIDInteger& IDColorRepresentationRGB;
// The YPbPr entries are identifiers in their own right, apart from the colour space and transfer
// function entries with similar endings: this one never equals IDColorSpaceRec601, because each
// registered entry takes its own number.
extern const DataIDs::DataIDInteger& IDColorRepresentationYPbPr601;
extern const DataIDs::DataIDInteger& IDColorRepresentationYPbPr709;
extern const DataIDs::DataIDInteger& IDColorRepresentationYPbPr2020;
extern const DataIDs::DataIDInteger& IDColorRepresentationYPbPr240M;
extern const DataIDs::DataIDInteger& IDColorRepresentationYDzDx_D65_500nits;

// Encoding ranges
extern const DataIDs::DataIDInteger& IDEncodingRangeFull;
// Encoding ranges occupy k + 86 to k + 92. The entries whose names begin alike are still distinct,
// so code that accepts several of them has to compare with each one.
extern const DataIDs::DataIDInteger& IDEncodingRangeFullNormalizedFloat;
extern const DataIDs::DataIDInteger& IDEncodingRangeFullNormalizedFloatQemrender;
extern const DataIDs::DataIDInteger& IDEncodingRangeFullSDIHDR;
extern const DataIDs::DataIDInteger& IDEncodingRangeHeadAlphaHead;
extern const DataIDs::DataIDInteger& IDEncodingRangeHeadAlphaFull;
extern const DataIDs::DataIDInteger& IDEncodingRangeHeadAlphaFullNormalizedFloat;

// Chroma-sampling filter tap sets for 4:2:2
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_None;
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_NOP;
// IDChromaSamplingFiltertaps422_Default is copied from this entry, so this one has to be built
// before the copy is made. As the copy registers nothing, the 100 numbers end at k + 99 with
// IDChromaSamplingFiltertaps422_lf.
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_Driver;
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_OMEK;
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_Wendrak;
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_8mult;
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_lf;

// The tap set of a chroma-sampling conversion that cannot be left out.
extern const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_Default;

// Builds the identifiers on its first construction and destroys them on its
// last destruction; every including translation unit holds one.
class Initializer {
public:
    // Runs once in each including translation unit, but just the first run builds anything. With
    // two such units, the first to initialise creates the identifiers and the second finds them in
    // place.
    Initializer();
    // Static objects are destroyed in the reverse order of their construction. One defined below
    // the include is therefore destroyed before its unit's Initializer, and its destructor can
    // still use the identifiers.
    ~Initializer();
    // Constructions and destructions have to balance. A compiler-made copy would skip the
    // constructor above yet still run the destructor, which could destroy the identifiers while
    // another unit uses them.
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;
};

// The internal linkage is essential: each including unit gets its own object, initialised ahead of
// the statics defined after it in that unit. A single shared object would leave units that
// initialise earlier without identifiers. For the same reason the include belongs above any static
// object that uses them.
static const Initializer sDataItemsCECInitializer;

}  // namespace DataItemsCEC
}  // namespace ProcessingCoreFramework
