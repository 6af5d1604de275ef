/*
 * Moves each frame's extension header between the caller's buffer and one data element of an MXF
 * file. CreateHeader only settles the pixel type; the first PutFrame runs OpenFile, which builds
 * the writer and its ANC essence type, and each PutFrame then passes on one edit unit. EndWriting
 * signals the end, stops the write thread and finalizes the file, and the destructor calls it for
 * a clip not yet ended. Reading leaves the header to the base class and asks FreeMxfImp for the
 * open frame. The configuration lines fill two static settings that OpenFile applies to the files
 * it creates.
 */
#include "omek/mxfclip/OmekAuxMxf.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceAux.h"
#include "qemcore/OmekOption.h"
#include "qemcore/ProductVersion.h"

#include <cstring>
#include <new>

bool OmekAuxMxf::mAncAutoPreserveModeEnable = false;
std::string OmekAuxMxf::mModel;

namespace {

void AuxError(const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%sOmekAuxMxf::%s - %s", OMEK_AUXMXF_SOURCE, method, condition);
}

// The element of a frame written without data: an empty extension header
// (its magic word and a zero word, little-endian).
const unsigned char kEmptyHeader[8] = {0x0D, 0xF0, 0xED, 0xFE, 0x00, 0x00, 0x00, 0x00};

constexpr std::size_t kModelLength = 29;

} // namespace

OmekAuxMxf::OmekAuxMxf() = default;

OmekAuxMxf::~OmekAuxMxf()
{
    // A file written and not ended is finished here; a failure can only be
    // logged.
    if (mFileOpened && mpMXFFile && !mWritingEnded && !EndWriting())
        AuxError("~OmekAuxMxf", "EndWriting() failed");
    // The writer goes while this clip is still whole: its essence type was constructed with a
    // pointer to the clip.
    mpMXFFile.reset();
}

// Can be called again: the ending itself runs once, and later calls give the remembered failure or
// pass on to the base class. A clip whose file was never opened goes straight to the base class.
bool OmekAuxMxf::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mFileOpened && mpMXFFile && !mWritingEnded) {
        // Set before the work is done, so that neither a later call nor the destructor tries a
        // failed ending a second time.
        mWritingEnded = true;
        mpMXFFile->SetEndOfWriting();
        bool ok = true;
        if (mpMXFFile->IsWriteThreadRunning() && !mpMXFFile->StopWriteThread()) {
            AuxError("EndWriting", "mpMXFFile->StopWriteThread() failed");
            ok = false;
        }
        if (!mpMXFFile->FinalizeMxflibObjects()) {
            AuxError("EndWriting", "mpMXFFile->FinalizeMxflibObjects() failed");
            ok = false;
        }
        if (!ok)
            mEndFailed = true;
    }
    if (mEndFailed)
        return false;
    return OmekFreeMxf::EndWriting();
}

bool OmekAuxMxf::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    if (!OmekFreeMxf::AnalyzeHeader(header, fileOffset, filled, cache)) {
        AuxError("AnalyzeHeader", "!BaseClass::AnalyzeHeader( pBuffer, fileOffset, filled, pCache )");
        return false;
    }
    return true;
}

bool OmekAuxMxf::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                          int* dataSize)
{
    // A side file holds no picture: a frame's data is its extension header,
    // read from the frame's data element.
    FreeMxfImp* imp = Imp();
    if (mIsRecordable || !imp || !buffer || allocated <= 0 || !headerOffset || !headerSize || !dataOffset ||
        !dataSize || mOpenFrameId < 0) {
        AuxError("GetFrame",
                 "!BaseClass::GetFrame( pBuffer, size, rHeaderOffset, rHeaderFilled, rDataOffset, rDataFilled )");
        return false;
    }
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    int filled = 0;
    if (!imp->GetQemExtensionHeader(this, buffer, allocated, &filled)) {
        AuxError("GetFrame",
                 "!BaseClass::GetFrame( pBuffer, size, rHeaderOffset, rHeaderFilled, rDataOffset, rDataFilled )");
        return false;
    }
    *dataSize = filled;
    // The header outputs stay 0; only the data size is set, and this class's GetQemExtensionHeader
    // takes its count from there.
    return true;
}

// The arguments are checked before OpenFile runs, so a refused first call creates no file.
bool OmekAuxMxf::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable) {
        AuxError("PutFrame", "!mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    if (!buffer) {
        AuxError("PutFrame", "!pBuffer");
        return false;
    }
    if (allocated < 0) {
        AuxError("PutFrame", "allocated < 0");
        return false;
    }
    if (filled < 0) {
        AuxError("PutFrame", "filled < 0");
        return false;
    }
    // The sum is formed in a wider type: an offset of 2147483647 plus 1 would overflow an int and
    // could slip under allocated.
    if (offset < 0 || static_cast<long long>(offset) + filled > allocated) {
        AuxError("PutFrame", "offset + filled > allocated");
        return false;
    }
    if (!mFileOpened && !OpenFile()) {
        AuxError("PutFrame", "OpenFile() failed");
        return false;
    }
    QemMxf::EditUnitData unit;
    // A frame without data still takes an edit unit, with the 8 bytes of kEmptyHeader, so the
    // units keep step with the frames.
    if (filled == 0) {
        unit.mpBuffer = kEmptyHeader;
        unit.mFilledSize = sizeof kEmptyHeader;
    } else {
        unit.mpBuffer = reinterpret_cast<const mxflib::UInt8*>(buffer + offset);
        unit.mFilledSize = filled;
    }
    unit.mItemCount = 1;
    if (mpMXFFile->Write(unit, QemMxf::EditUnitAnc) < 0) {
        AuxError("PutFrame", "mpMXFFile->Write() failed!");
        return false;
    }
    return true;
}

// The pointer is only stored, and OpenFile asks it for the start timecode, so it has to be set
// before the first PutFrame and be valid then.
bool OmekAuxMxf::SetParent(OmekIo* parent)
{
    mpParent = parent;
    return true;
}

// An element of 0 bytes counts as a failure here, although GetFrame itself accepts it. The filled
// pointer may be null.
bool OmekAuxMxf::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    if (!out)
        return false;
    int headerOffset = 0, headerFilled = 0, dataOffset = 0, got = 0;
    if (GetFrame(out, allocated, &headerOffset, &headerFilled, &dataOffset, &got) && got > 0) {
        if (filled)
            *filled = got;
        return true;
    }
    AuxError("GetQemExtensionHeader",
             "!( GetFrame( pData, allocated, r_headeroffset, r_headerfilled, r_dataoffset, rFilled ) && rFilled > 0 )");
    if (filled)
        *filled = 0;
    return false;
}

bool OmekAuxMxf::CreateHeader()
{
    if (!mIsRecordable) {
        AuxError("CreateHeader", "!mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    // The picture clip's options name its pixel type; the side file's data
    // elements follow that picture's line numbering.
    if (mPixel == 0)
        OmekOption("pixel", mPixel, mOptions);
    return true;
}

// mFileOpened is set only near the end, once the steps that can fail are done, so after a failure
// the next PutFrame comes here again.
bool OmekAuxMxf::OpenFile()
{
    // A failed attempt leaves its half-built file behind; the next attempt
    // starts from nothing rather than on top of it.
    mpMXFFile.reset();
    mHasAssetId = false;
    if (!QemMxf::LoadFreeMxfDictionary()) {
        AuxError("OpenFile", "!LoadFreeMxfDictionary()");
        return false;
    }
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        AuxError("OpenFile", "GetName() failed");
        return false;
    }
    mpMXFFile.reset(new (std::nothrow) QemMxf::MxfFileOp1aAs02());
    if (!mpMXFFile) {
        AuxError("OpenFile", "!mpMXFFile");
        return false;
    }
    const std::string product = mModel.empty() ? std::string("Moravent") : mModel;
    mpMXFFile->SetProductName(product);
    QemCore::ProductVersion version;
    if (version.SetFromProduct(product))
        mpMXFFile->SetVersionInfo(version);
    if (!mpMXFFile->Create(name.get())) {
        AuxError("OpenFile", "mpMxfFile->OpenNew() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = mpMXFFile->ParameterSet();
    parameters.mStartTimecode = 0;
    parameters.mDropFrame = false;
    int timeCode = -1, userBits = 0;
    // Without a parent or a valid timecode the file starts at 0 without drop frame. The conversion
    // uses this clip's own frame rate: 01:00:00:00 at 25 gives a start of 90000.
    if (mpParent && mpParent->GetTimeCode(&timeCode, &userBits) && timeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, timeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }
    mpMXFFile->SetFrameRate(mFrameRate);
    auto* aux = new (std::nothrow) EssenceTypeAux(this, false);
    if (!aux) {
        AuxError("OpenFile", "!essence_type_aux");
        return false;
    }
    // Read once per file: a settings change reaches only files opened after it.
    aux->SetAncAutoPreserveMode(mAncAutoPreserveModeEnable);
    parameters.mAncEnabled = true;
    mpMXFFile->SetEssenceTypes(nullptr, nullptr, aux, nullptr);
    if (!mpMXFFile->PrepareInputStreamManager()) {
        AuxError("OpenFile", "mpMXFFile->PrepareInputStreamManager() failed");
        return false;
    }
    unsigned char assetId[16];
    // A missing or malformed auxid does not fail the opening; no asset id is set on the file then,
    // and mHasAssetId stays false.
    if (GetAssetIdFromClipOption(assetId, "auxid")) {
        std::memcpy(mAssetId, assetId, sizeof mAssetId);
        mHasAssetId = true;
        mpMXFFile->SetAssetId(mAssetId);
    }
    mFileOpened = true;
    mIsOpen = true;
    return true;
}

// The output is written only on success: the digits go to a local array first. An absent option
// returns false without a log entry here, while a count other than 16 bytes is logged.
bool OmekAuxMxf::GetAssetIdFromClipOption(unsigned char (&out)[16], const char* key)
{
    unsigned char bytes[16] = {};
    const int count = key ? OmekOptionHexDigits(key, bytes, 16, mOptions) : -1;
    if (count < 0)
        return false;
    if (count != 16) {
        AuxError("GetAssetIdFromClipOption", "bytes != 16");
        return false;
    }
    std::memcpy(out, bytes, 16);
    return true;
}

bool OmekAuxMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AUXMXF-FILEFORMAT]", &OmekAuxMxf::ConfigLine,
                                  OMEK_AUXMXF_SOURCE "OmekAuxMxf::ConfigSection - !pLine");
}

// Tries the settings in turn and returns at the first that fits, so a line sets one of them; empty
// and unknown lines go to OmekConfigRefuseLine.
bool OmekAuxMxf::ConfigLine(const char* line)
{
    if (!line || !*line)
        return OmekConfigRefuseLine(nullptr, OMEK_AUXMXF_SOURCE "OmekAuxMxf::ConfigLine");
    int value = 0;
    if (OmekOption("ancautopreservemode", value, line)) {
        mAncAutoPreserveModeEnable = value != 0;
        GlobalOmekLog.Logf(OmekLogTrace, mAncAutoPreserveModeEnable ? 1 : 0,
                           "OmekAuxMxf::mAncAutoPreserveModeEnable %d", mAncAutoPreserveModeEnable ? 1 : 0);
        return true;
    }
    char model[kModelLength + 1] = {};
    if (OmekOption("model", model, static_cast<int>(sizeof model), line)) {
        mModel = model;
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_AUXMXF_SOURCE "OmekAuxMxf::ConfigLine");
}

const OmekFormatModule& OmekAuxMxfFormat()
{
    // Built on the first call and shared by all later ones; C++ makes this initialization
    // thread-safe.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "auxmxf";
        m.typeKey = "AUXMXF";
        m.create = OmekCreate<OmekAuxMxf>;
        m.configSection = &OmekAuxMxf::ConfigSection;
        // Restores the initial values; a setting added to ConfigLine needs its reset here too, or
        // its value would outlive a reset.
        m.resetSettings = [] {
            OmekAuxMxf::mAncAutoPreserveModeEnable = false;
            OmekAuxMxf::mModel.clear();
        };
        return m;
    }();
    return module;
}
