/*
 * Builds one process-wide set of named identifiers and publishes each one through a
 * namespace-level reference. The first Initializer constructs the whole set inside gStorage,
 * further ones just raise a count, and the destructor that brings the count back to zero destroys
 * the set. During construction each named member draws the next number from the counter in DataIDs
 * and registers its name, so the order of the list decides the numbers. The references refer to
 * fixed places in gStorage, but an ID may be read through them only while at least one Initializer
 * is alive.
 */
#include "qemcore/colour/DataItemsCEC.h"

#include <new>
#include <string>

namespace ProcessingCoreFramework {
namespace DataItemsCEC {
namespace {

// The identifiers in list order: members are constructed in declaration
// order, so the counter numbers them in that order.
struct Identifiers {
// The argument serves as both member name and text, so the two cannot drift apart. IDColorSpaceXYZ
// passes "DataItemsCEC::IDColorSpaceXYZ" to the naming constructor, which cuts out
// "DataItemsCEC::ID" and registers "ColorSpaceXYZ".
#define QEM_DATA_ID(name) const DataIDs::DataIDInteger name{std::string("DataItemsCEC::" #name)}
    // General
    QEM_DATA_ID(IDGeneralDataSetCECDefault);
    // The counter starts at 20. If no other named ID was created earlier, the member above gets
    // 20, this one 21, and the list runs on without gaps to 119. The numbers given in the comments
    // below assume that start; an ID named elsewhere beforehand would shift them all by one.
    QEM_DATA_ID(IDGeneralDataSetCECRenderManager);
    QEM_DATA_ID(IDGeneralDataSetCECTest);
    QEM_DATA_ID(IDGeneralDataItemCECTest);
    // Colour spaces
    QEM_DATA_ID(IDColorSpaceXYZ);
    // Colour spaces take 24 (XYZ) to 40 (Romm). Inserting or removing a line renumbers everything
    // after it: one more space at the end of this group would move IDTransferFunctionLinear from
    // 41 to 42. Code must therefore compare against the identifiers, not against literal numbers,
    // and a number kept outside the program could mean another ID after such a change.
    QEM_DATA_ID(IDColorSpaceNTSC1953);
    QEM_DATA_ID(IDColorSpaceEBU);
    QEM_DATA_ID(IDColorSpaceSMPTEC);
    QEM_DATA_ID(IDColorSpaceRec601);
    QEM_DATA_ID(IDColorSpaceRec709);
    QEM_DATA_ID(IDColorSpaceRec2020);
    QEM_DATA_ID(IDColorSpaceP3DCI);
    QEM_DATA_ID(IDColorSpaceP3_D60);
    QEM_DATA_ID(IDColorSpaceP3_D65);
    QEM_DATA_ID(IDColorSpaceAlexa);
    QEM_DATA_ID(IDColorSpaceACES);
    QEM_DATA_ID(IDColorSpaceCanonP3Plus);
    QEM_DATA_ID(IDColorSpaceCanonCinemaGamut);
    QEM_DATA_ID(IDColorSpaceAdobeRgb1998);
    QEM_DATA_ID(IDColorSpaceAdobeWideGamutRgb);
    QEM_DATA_ID(IDColorSpaceRomm);
    // Transfer functions
    QEM_DATA_ID(IDTransferFunctionLinear);
    // The transfer functions begin at 41 with Linear; the ones before the LogC blocks end at 55
    // with PlainGamma2point6. Since operator< compares numbers, containers ordered by it place all
    // colour spaces before all transfer functions.
    QEM_DATA_ID(IDTransferFunctionSMPTE);
    QEM_DATA_ID(IDTransferFunctionSMPTE_12Bit);
    QEM_DATA_ID(IDTransferFunctionSMPTE240M);
    QEM_DATA_ID(IDTransferFunctionSRGB);
    QEM_DATA_ID(IDTransferFunctionRomm);
    QEM_DATA_ID(IDTransferFunctionXVYCC);
    QEM_DATA_ID(IDTransferFunctionPQ);
    QEM_DATA_ID(IDTransferFunctionDCDM);
    QEM_DATA_ID(IDTransferFunctionPlainGammaForAdobeRgb1998);
    QEM_DATA_ID(IDTransferFunctionPlainGamma2point2);
    QEM_DATA_ID(IDTransferFunctionPlainGamma2point35);
    QEM_DATA_ID(IDTransferFunctionPlainGamma2point4);
    QEM_DATA_ID(IDTransferFunctionPlainGamma2point5);
    QEM_DATA_ID(IDTransferFunctionPlainGamma2point6);
    // Four blocks of eleven entries follow, each with the same sequence of ASA values from 160 to
    // 1600. They start at 56 (SUP2 Norm), 67 (SUP2 Lin), 78 (SUP3 Norm) and 89 (SUP3 Lin). SUP3
    // Norm ASA800, for example, is seven places after its block's first entry and gets 78 + 7 =
    // 85.
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA160);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA200);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA250);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA320);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA400);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA500);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA640);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA800);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA1000);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA1280);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Norm_ASA1600);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA160);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA200);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA250);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA320);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA400);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA500);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA640);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA800);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA1000);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA1280);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP2_Lin_ASA1600);
    // The SUP3 blocks repeat the SUP2 order, so each entry lies 22 above its SUP2 counterpart:
    // Norm ASA160 is 56 there and 78 here. This holds only as long as all four blocks keep the
    // same entries in the same order.
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA160);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA200);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA250);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA320);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA400);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA500);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA640);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA800);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA1000);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA1280);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Norm_ASA1600);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA160);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA200);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA250);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA320);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA400);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA500);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA640);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA800);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA1000);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA1280);
    QEM_DATA_ID(IDTransferFunctionARRILogC_SUP3_Lin_ASA1600);
    // Colour representations
    QEM_DATA_ID(IDColorRepresentationRGB);
    // Representations take 100 (RGB) to 105. A ColorFormat needs one of them or another real ID in
    // its representation field, because IsValid refuses Bypass there.
    QEM_DATA_ID(IDColorRepresentationYPbPr601);
    QEM_DATA_ID(IDColorRepresentationYPbPr709);
    QEM_DATA_ID(IDColorRepresentationYPbPr2020);
    QEM_DATA_ID(IDColorRepresentationYPbPr240M);
    QEM_DATA_ID(IDColorRepresentationYDzDx_D65_500nits);
    // Encoding ranges
    QEM_DATA_ID(IDEncodingRangeFull);
    // Ranges take 106 to 112. Variants with similar names are still unrelated IDs: Full is 106 and
    // FullNormalizedFloat is 107, so formats that differ only in this field fail every comparison
    // in ColorFormat.
    QEM_DATA_ID(IDEncodingRangeFullNormalizedFloat);
    QEM_DATA_ID(IDEncodingRangeFullNormalizedFloatQemrender);
    QEM_DATA_ID(IDEncodingRangeFullSDIHDR);
    QEM_DATA_ID(IDEncodingRangeHeadAlphaHead);
    QEM_DATA_ID(IDEncodingRangeHeadAlphaFull);
    QEM_DATA_ID(IDEncodingRangeHeadAlphaFullNormalizedFloat);
    // Chroma-sampling filter tap sets for 4:2:2
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_None);
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_NOP);
    // Number 115. This member has to stay ahead of IDChromaSamplingFiltertaps422_Default, which is
    // copied from it; members are initialised in declaration order, so a Default placed earlier
    // would copy an ID that is not constructed yet.
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_Driver);
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_OMEK);
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_Wendrak);
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_8mult);
    QEM_DATA_ID(IDChromaSamplingFiltertaps422_lf);
#undef QEM_DATA_ID
    // A copy: the same number and name, no counter value, nothing registered.
    const DataIDs::DataIDInteger IDChromaSamplingFiltertaps422_Default{IDChromaSamplingFiltertaps422_Driver};
};

// Storage that needs no constructor of its own, so that the references below
// are bound before any dynamic initialisation runs.
union Storage {
    // Being constexpr and activating just the char member, this constructor lets gStorage be
    // initialised statically. No dynamic initialiser of gStorage can then run later and overwrite
    // a set that an Initializer has already built.
    constexpr Storage() : unused() {}
    // Has to be written out: Identifiers has a non-trivial destructor through the strings in its
    // members, so the union's implicit destructor would be deleted. The empty body leaves ids
    // alone; ending its lifetime is the task of ~Initializer.
    ~Storage() {}
    char unused;
    Identifiers ids;
};

Storage gStorage;
// Counts the living Initializer objects. It is a plain int without a lock, so Initializers must
// not be created or destroyed by several threads at the same time.
int gInitializerCount = 0;  // zero before any dynamic initialisation

}  // namespace

// Meant to be instantiated as a static object by code that reads the IDs during its own static
// initialisation. Within one source file, objects are initialised in order of definition, so an
// Initializer defined above such code guarantees that the set exists by then.
Initializer::Initializer()
{
    // The old value is tested: the first object sees 0 and builds the set, the second sees 1 and
    // builds nothing. Without this test, each Initializer would construct over live strings and
    // draw new numbers. Placement new uses the memory of gStorage, which is why the addresses
    // behind the references stay the same.
    if (gInitializerCount++ == 0)
        new (&gStorage.ids) Identifiers();
}

// Static objects are destroyed in reverse order of construction, so code whose Initializer was
// constructed before its own objects can still read the IDs in their destructors.
Initializer::~Initializer()
{
    // The new value is tested, so with three Initializers the calls see 2, 1 and 0, and the last
    // one destroys the set. Explicit destruction is needed because placement new has no matching
    // delete. The registered names and the counter are not reset: a set built again after this
    // would get new numbers, continuing from 120 instead of 20.
    if (--gInitializerCount == 0)
        gStorage.ids.~Identifiers();
}

// From here on, each reference is bound to the member of the same name. Binding needs just the
// address, which is fixed because gStorage has static storage duration; no ID is copied. A new
// identifier needs a member in Identifiers and a reference here.
const DataIDs::DataIDInteger& IDGeneralDataSetCECDefault = gStorage.ids.IDGeneralDataSetCECDefault;
const DataIDs::DataIDInteger& IDGeneralDataSetCECRenderManager = gStorage.ids.IDGeneralDataSetCECRenderManager;
const DataIDs::DataIDInteger& IDGeneralDataSetCECTest = gStorage.ids.IDGeneralDataSetCECTest;
const DataIDs::DataIDInteger& IDGeneralDataItemCECTest = gStorage.ids.IDGeneralDataItemCECTest;
// Since IDs compare by number, DataIDInteger(24) equals this one under the numbering above, and
// its constructor finds the name "ColorSpaceXYZ" once the set is built.
const DataIDs::DataIDInteger& IDColorSpaceXYZ = gStorage.ids.IDColorSpaceXYZ;
const DataIDs::DataIDInteger& IDColorSpaceNTSC1953 = gStorage.ids.IDColorSpaceNTSC1953;
const DataIDs::DataIDInteger& IDColorSpaceEBU = gStorage.ids.IDColorSpaceEBU;
const DataIDs::DataIDInteger& IDColorSpaceSMPTEC = gStorage.ids.IDColorSpaceSMPTEC;
const DataIDs::DataIDInteger& IDColorSpaceRec601 = gStorage.ids.IDColorSpaceRec601;
const DataIDs::DataIDInteger& IDColorSpaceRec709 = gStorage.ids.IDColorSpaceRec709;
const DataIDs::DataIDInteger& IDColorSpaceRec2020 = gStorage.ids.IDColorSpaceRec2020;
const DataIDs::DataIDInteger& IDColorSpaceP3DCI = gStorage.ids.IDColorSpaceP3DCI;
const DataIDs::DataIDInteger& IDColorSpaceP3_D60 = gStorage.ids.IDColorSpaceP3_D60;
const DataIDs::DataIDInteger& IDColorSpaceP3_D65 = gStorage.ids.IDColorSpaceP3_D65;
const DataIDs::DataIDInteger& IDColorSpaceAlexa = gStorage.ids.IDColorSpaceAlexa;
const DataIDs::DataIDInteger& IDColorSpaceACES = gStorage.ids.IDColorSpaceACES;
const DataIDs::DataIDInteger& IDColorSpaceCanonP3Plus = gStorage.ids.IDColorSpaceCanonP3Plus;
const DataIDs::DataIDInteger& IDColorSpaceCanonCinemaGamut = gStorage.ids.IDColorSpaceCanonCinemaGamut;
const DataIDs::DataIDInteger& IDColorSpaceAdobeRgb1998 = gStorage.ids.IDColorSpaceAdobeRgb1998;
const DataIDs::DataIDInteger& IDColorSpaceAdobeWideGamutRgb = gStorage.ids.IDColorSpaceAdobeWideGamutRgb;
const DataIDs::DataIDInteger& IDColorSpaceRomm = gStorage.ids.IDColorSpaceRomm;
// The curve of the working format. Like the other references it refers to an ordinary ID, so it
// equals neither Bypass nor Any.
const DataIDs::DataIDInteger& IDTransferFunctionLinear = gStorage.ids.IDTransferFunctionLinear;
const DataIDs::DataIDInteger& IDTransferFunctionSMPTE = gStorage.ids.IDTransferFunctionSMPTE;
const DataIDs::DataIDInteger& IDTransferFunctionSMPTE_12Bit = gStorage.ids.IDTransferFunctionSMPTE_12Bit;
const DataIDs::DataIDInteger& IDTransferFunctionSMPTE240M = gStorage.ids.IDTransferFunctionSMPTE240M;
const DataIDs::DataIDInteger& IDTransferFunctionSRGB = gStorage.ids.IDTransferFunctionSRGB;
const DataIDs::DataIDInteger& IDTransferFunctionRomm = gStorage.ids.IDTransferFunctionRomm;
const DataIDs::DataIDInteger& IDTransferFunctionXVYCC = gStorage.ids.IDTransferFunctionXVYCC;
const DataIDs::DataIDInteger& IDTransferFunctionPQ = gStorage.ids.IDTransferFunctionPQ;
const DataIDs::DataIDInteger& IDTransferFunctionDCDM = gStorage.ids.IDTransferFunctionDCDM;
const DataIDs::DataIDInteger& IDTransferFunctionPlainGammaForAdobeRgb1998 = gStorage.ids.IDTransferFunctionPlainGammaForAdobeRgb1998;
const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point2 = gStorage.ids.IDTransferFunctionPlainGamma2point2;
const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point35 = gStorage.ids.IDTransferFunctionPlainGamma2point35;
const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point4 = gStorage.ids.IDTransferFunctionPlainGamma2point4;
const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point5 = gStorage.ids.IDTransferFunctionPlainGamma2point5;
const DataIDs::DataIDInteger& IDTransferFunctionPlainGamma2point6 = gStorage.ids.IDTransferFunctionPlainGamma2point6;
// All members have the same type, so a reference bound to the wrong one compiles silently. Were
// SUP2 Norm ASA800 bound to the Lin member, it would deliver 74 instead of 63 and carry the other
// name, so both sides of each line must be kept identical.
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA160 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA160;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA200 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA200;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA250 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA250;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA320 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA320;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA400 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA400;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA500 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA500;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA640 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA640;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA800 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA800;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA1000 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA1000;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA1280 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA1280;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Norm_ASA1600 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Norm_ASA1600;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA160 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA160;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA200 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA200;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA250 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA250;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA320 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA320;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA400 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA400;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA500 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA500;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA640 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA640;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA800 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA800;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA1000 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA1000;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA1280 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA1280;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP2_Lin_ASA1600 = gStorage.ids.IDTransferFunctionARRILogC_SUP2_Lin_ASA1600;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA160 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA160;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA200 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA200;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA250 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA250;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA320 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA320;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA400 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA400;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA500 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA500;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA640 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA640;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA800 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA800;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA1000 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA1000;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA1280 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA1280;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Norm_ASA1600 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Norm_ASA1600;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA160 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA160;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA200 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA200;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA250 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA250;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA320 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA320;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA400 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA400;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA500 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA500;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA640 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA640;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA800 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA800;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA1000 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA1000;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA1280 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA1280;
const DataIDs::DataIDInteger& IDTransferFunctionARRILogC_SUP3_Lin_ASA1600 = gStorage.ids.IDTransferFunctionARRILogC_SUP3_Lin_ASA1600;
// Used by three of the four ColorFormat factories; CreateColorFormatYPbPr709 takes
// IDColorRepresentationYPbPr709 instead.
const DataIDs::DataIDInteger& IDColorRepresentationRGB = gStorage.ids.IDColorRepresentationRGB;
const DataIDs::DataIDInteger& IDColorRepresentationYPbPr601 = gStorage.ids.IDColorRepresentationYPbPr601;
const DataIDs::DataIDInteger& IDColorRepresentationYPbPr709 = gStorage.ids.IDColorRepresentationYPbPr709;
const DataIDs::DataIDInteger& IDColorRepresentationYPbPr2020 = gStorage.ids.IDColorRepresentationYPbPr2020;
const DataIDs::DataIDInteger& IDColorRepresentationYPbPr240M = gStorage.ids.IDColorRepresentationYPbPr240M;
const DataIDs::DataIDInteger& IDColorRepresentationYDzDx_D65_500nits = gStorage.ids.IDColorRepresentationYDzDx_D65_500nits;
// The range that all four ColorFormat factories set.
const DataIDs::DataIDInteger& IDEncodingRangeFull = gStorage.ids.IDEncodingRangeFull;
const DataIDs::DataIDInteger& IDEncodingRangeFullNormalizedFloat = gStorage.ids.IDEncodingRangeFullNormalizedFloat;
const DataIDs::DataIDInteger& IDEncodingRangeFullNormalizedFloatQemrender = gStorage.ids.IDEncodingRangeFullNormalizedFloatQemrender;
const DataIDs::DataIDInteger& IDEncodingRangeFullSDIHDR = gStorage.ids.IDEncodingRangeFullSDIHDR;
const DataIDs::DataIDInteger& IDEncodingRangeHeadAlphaHead = gStorage.ids.IDEncodingRangeHeadAlphaHead;
const DataIDs::DataIDInteger& IDEncodingRangeHeadAlphaFull = gStorage.ids.IDEncodingRangeHeadAlphaFull;
const DataIDs::DataIDInteger& IDEncodingRangeHeadAlphaFullNormalizedFloat = gStorage.ids.IDEncodingRangeHeadAlphaFullNormalizedFloat;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_None = gStorage.ids.IDChromaSamplingFiltertaps422_None;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_NOP = gStorage.ids.IDChromaSamplingFiltertaps422_NOP;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_Driver = gStorage.ids.IDChromaSamplingFiltertaps422_Driver;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_OMEK = gStorage.ids.IDChromaSamplingFiltertaps422_OMEK;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_Wendrak = gStorage.ids.IDChromaSamplingFiltertaps422_Wendrak;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_8mult = gStorage.ids.IDChromaSamplingFiltertaps422_8mult;
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_lf = gStorage.ids.IDChromaSamplingFiltertaps422_lf;
// A separate object with the number and name of the Driver entry: comparing the two gives true,
// and GetName returns "ChromaSamplingFiltertaps422_Driver". As a key ordered by number it
// therefore falls together with Driver, so one container cannot hold separate entries for both.
// Choosing another default means changing the member it is copied from, not this line.
const DataIDs::DataIDInteger& IDChromaSamplingFiltertaps422_Default = gStorage.ids.IDChromaSamplingFiltertaps422_Default;

}  // namespace DataItemsCEC
}  // namespace ProcessingCoreFramework
