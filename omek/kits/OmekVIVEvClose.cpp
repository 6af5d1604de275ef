// VIVEvImp closing metadata: the identification of the writing application
// and the package names of Avid OP-Atom files.
#include "omek/kits/OmekVIVEvImp.h"

#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEv.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/ProductVersion.h"

#include <cstdio>
#include <cstring>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

// The text argument must be a string literal, since it is joined to OMEK_MXFTKIMP_SOURCE at
// compile time. __LINE__ expands where the macro is used, so the log carries the line of the
// failing check.
#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXFTKIMP_SOURCE text)
#define IMP_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MXFTKIMP_SOURCE text)

// Value types handed to NewValueInterface through WriteProperty. Sizes that go with them are in
// bytes, not characters.
constexpr int kUtf16String = 15;
constexpr int kVersionRecord = 16;

// RP 210 identifiers of the identification's application properties.
const unsigned char kSupplierName[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                         0x05, 0x20, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00};
const unsigned char kApplicationName[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                            0x05, 0x20, 0x07, 0x01, 0x03, 0x01, 0x00, 0x00};
const unsigned char kVersionString[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                          0x05, 0x20, 0x07, 0x01, 0x05, 0x01, 0x00, 0x00};
const unsigned char kApplicationVersion[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                               0x05, 0x20, 0x07, 0x01, 0x04, 0x00, 0x00, 0x00};

// Gives one UTF-16 unit per input byte, so callers can work out byte sizes as size() * 2:
// "Moravent" has 8 bytes and becomes 8 units, or 16 bytes. Empty text skips the kit call and stays
// empty.
std::u16string Widen(const std::string& text)
{
    std::u16string out(text.size(), u'\0');
    if (!text.empty())
        mxftk::mxfunc28(&out[0], text.data(), static_cast<int>(text.size()));
    return out;
}

// Builds a value, wraps it in a property under the given identifier and sets that on the
// identification. The chain stops at the first step that fails, and every such failure ends in the
// same log message and a false result. The size is in bytes.
bool WriteProperty(mxftk::I_identification* identification, const unsigned char id[16], int type, int size,
                   const void* data)
{
    mxftk::I_value* value = nullptr;
    mxftk::I_property* property = nullptr;
    bool ok = mxftk::NewValueInterface(&value, type, size, data) && value &&
              mxftk::NewPropertyInterface(&property, id, value) && property && identification->set_property(property);
    // Both handles start null, so after a partial failure only what was created is freed. The
    // property goes first because it was built from the value.
    if (property)
        mxftk::FreePropertyInterface(&property);
    if (value)
        mxftk::FreeValueInterface(&value);
    if (!ok) {
        IMP_ERROR("VIVEvImp::OverwriteIdentification - set_property() failed");
        OmekVIVEv::LogVivEvErrors();
    }
    return ok;
}

}  // namespace

// Replaces the supplier and product names, and for some file types the version, in the file's
// single identification. Properties are written one after another without rollback: when a later
// one fails, the earlier ones stay changed and the result is false.
bool VIVEvImp::OverwriteIdentification()
{
    // The first adapter file that is set wins, in this order. The casts give the branches a common
    // type; with no file set the result is null and the next check fails.
    mxftk::I_mxf_file* file = mpXDCamImxFile    ? static_cast<mxftk::I_mxf_file*>(mpXDCamImxFile)
                              : mpXDCamHdFile    ? static_cast<mxftk::I_mxf_file*>(mpXDCamHdFile)
                              : mpAvidOpAtomFile ? static_cast<mxftk::I_mxf_file*>(mpAvidOpAtomFile)
                              : mpXDCamDvFile    ? static_cast<mxftk::I_mxf_file*>(mpXDCamDvFile)
                              : mpOP1aFile       ? static_cast<mxftk::I_mxf_file*>(mpOP1aFile)
                                                 : nullptr;
    mxftk::I_identification_list* list = nullptr;
    // Exactly one identification is accepted, so there is no doubt which one to overwrite. The
    // list may be set even when this check fails, hence the release before returning.
    if (!file || !file->get_identifications(&list) || !list || list->size() != 1) {
        IMP_ERROR("VIVEvImp::OverwriteIdentification - !p_metadata_list || p_metadata_list->size() != 1");
        if (list)
            list->release();
        return false;
    }
    mxftk::I_identification** entry = list->at(0);
    if (!entry || !*entry) {
        IMP_ERROR("VIVEvImp::OverwriteIdentification - !p_p_metadata || !*p_p_metadata");
        OmekVIVEv::LogVivEvErrors();
        list->release();
        return false;
    }
    mxftk::I_identification* identification = *entry;
    std::string product = GlobalVIVEvSettings().model;
    if (product.empty())
        product = "Moravent";
    // Holds the 29 character limit of the model setting here as well: a 30 byte name loses its
    // last byte.
    if (product.size() >= 30)
        product.resize(29);
    const std::u16string supplier = Widen(CompanyName());
    const std::u16string name = Widen(product);
    // These sizes leave out a terminator, unlike those passed to set_material_name further down.
    bool ok = WriteProperty(identification, kSupplierName, kUtf16String, static_cast<int>(supplier.size() * 2),
                            supplier.data()) &&
              WriteProperty(identification, kApplicationName, kUtf16String, static_cast<int>(name.size() * 2),
                            name.data());
    const unsigned type = mrClip.mFileType;
    QemCore::ProductVersion version;
    // IMX, XDCAM HD, XDCAM DV and XDCAM EX files get the names only. For the others, a product
    // SetFromProduct can't resolve also leaves the version properties untouched, and the result
    // stays true.
    if (ok && type != OmekVIVEv::TypeXdcamImx && type != OmekVIVEv::TypeXdcamHd && type != OmekVIVEv::TypeXdcamDv &&
        type != OmekVIVEv::TypeOp1aXdcamEx && version.SetFromProduct(product)) {
        char text[1024];
        if (!version.mSuffix.empty())
            std::snprintf(text, sizeof text, "%d.%d.%d.%d.%s", version.mMajor, version.mMinor, version.mPatch,
                          version.mBuild, version.mSuffix.c_str());
        else
            std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.mMajor, version.mMinor, version.mPatch,
                          version.mBuild);
        const std::u16string versionText = Widen(text);
        // Release word of the version record: 1 without a suffix, 2 for alpha, 4 for beta, 0 for
        // any other suffix.
        const std::uint16_t release = version.mSuffix.empty()        ? 1
                                      : version.mSuffix == "alpha" ? 2
                                      : version.mSuffix == "beta"  ? 4
                                                                   : 0;
        const std::uint16_t record[5] = {static_cast<std::uint16_t>(version.mMajor),
                                         static_cast<std::uint16_t>(version.mMinor),
                                         static_cast<std::uint16_t>(version.mPatch),
                                         static_cast<std::uint16_t>(version.mBuild), release};
        ok = WriteProperty(identification, kVersionString, kUtf16String, static_cast<int>(versionText.size() * 2),
                           versionText.data()) &&
             WriteProperty(identification, kApplicationVersion, kVersionRecord, sizeof record, record);
    }
    // The identification was reached through this list, so the list is held until the last
    // property is written.
    list->release();
    return ok;
}

// Gives the clip's reel name to the only low-level source package of an Avid OP-Atom file. A
// missing file, a failed query and a package count other than one share one error message.
bool VIVEvImp::OverwriteLowLevelSourcePackageName()
{
    mxftk::I_package_list* list = nullptr;
    if (!mpAvidOpAtomFile || !mpAvidOpAtomFile->get_low_level_source_packages(&list) || !list || list->size() != 1) {
        IMP_ERROR("VIVEvImp::OverwriteLowLevelSourcePackageName() - !p_generic_list || p_generic_list->size() != 1");
        OmekVIVEv::LogVivEvErrors();
        if (list)
            list->release();
        return false;
    }
    mxftk::I_package** package = list->at(0);
    if (!package || !*package) {
        IMP_ERROR("VIVEvImp::OverwriteLowLevelSourcePackageName(): !p_p_generic_material || !*p_p_generic_material");
        OmekVIVEv::LogVivEvErrors();
        list->release();
        return false;
    }
    const std::u16string reel = Widen(mrClip.GetReelName());
    // The byte count includes the terminator: reel "A001" is passed as (4 + 1) * 2 = 10 bytes. An
    // empty reel name is still written, as a terminator alone.
    const bool ok = (*package)->set_material_name(reel.c_str(), static_cast<int>((reel.size() + 1) * 2));
    if (!ok) {
        IMP_ERROR("VIVEvImp::OverwriteLowLevelSourcePackageName(): set_material_name() failed");
        OmekVIVEv::LogVivEvErrors();
    }
    list->release();
    return ok;
}

// Names the only material package after the file itself, without folder and extension.
bool VIVEvImp::OverwriteMaterialPackageName()
{
    if (!mpAvidOpAtomFile) {
        IMP_ERROR("VIVEvImp::OverwriteMaterialPackageName - !mpAvidOpAtomFile");
        return false;
    }
    mxftk::I_package_list* list = nullptr;
    if (!mpAvidOpAtomFile->get_material_packages(&list) || !list || list->size() != 1) {
        IMP_ERROR("VIVEvImp::OverwriteMaterialPackageName() - !p_generic_list || p_generic_list->size() != 1.");
        OmekVIVEv::LogVivEvErrors();
        if (list)
            list->release();
        return false;
    }
    mxftk::I_package** package = list->at(0);
    if (!package || !*package) {
        IMP_ERROR("VIVEvImp::OverwriteMaterialPackageName() - !p_p_generic_material || !*p_p_generic_material");
        OmekVIVEv::LogVivEvErrors();
        list->release();
        return false;
    }
    // Works on a copy, so mFileName keeps its own separators.
    std::string name = mFileName;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name doesn't count. Only the last
    // extension goes: "media/A001.V1.mxf" becomes "A001.V1".
    const std::size_t dot = name.rfind('.');
    bool ok = true;
    // A name without an extension counts as success: the package keeps the name it has and only a
    // trace line is logged.
    if (dot == std::string::npos) {
        IMP_TRACE("VIVEvImp::OverwriteMaterialPackageName() - dot < 0 ", __LINE__);
    } else {
        // The name is UTF-8: widened per byte it keeps ASCII names exact.
        const std::u16string wide = Widen(name.substr(0, dot));
        ok = (*package)->set_material_name(wide.c_str(), static_cast<int>((wide.size() + 1) * 2));
        if (!ok) {
            IMP_ERROR("VIVEvImp::OverwriteMaterialPackageName() - set_material_name() failed");
            OmekVIVEv::LogVivEvErrors();
        }
    }
    list->release();
    return ok;
}
