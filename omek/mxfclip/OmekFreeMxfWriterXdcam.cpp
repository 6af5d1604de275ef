#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceDv.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

void XdcamError(const char* className, const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_OP1A_SOURCE, className, method,
                      condition);
}

bool IsSet(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

// MXF-GC generic essence, multiple mappings: the label of files with a
// system item beside their essence.
const mxflib::UInt8 kMultipleWrappings[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03,
                                              0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00};

const char* const kDvCaps[] = {
    "cap pixel=133,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0x8,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=133,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0x8,audio20=0x0,audio24=0x0,audio32=0x0\n",
};

bool InRange(double value, double low, double high)
{
    return value > low && value < high;
}

// The start timecode of the clip's timecode word; none when the word is -1.
void SetStartTimecode(QemMxf::MxfParameterSet& parameters, int timecode, double rate)
{
    if (timecode == -1)
        return;
    int start = 0;
    bool dropFrame = false;
    if (OmekIo::TcToFrame(&start, &dropFrame, timecode, rate)) {
        parameters.mStartTimecode = start;
        parameters.mDropFrame = dropFrame;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// XDCAM DV

OmekFreeMxfWriterXdcamdv::OmekFreeMxfWriterXdcamdv()
{
    mPlanarAudio = true;
    mNrtMetadataSize = 4096;
    mSonyStyleKind = KindXdcamDv;
}

OmekFreeMxfWriterXdcamdv::~OmekFreeMxfWriterXdcamdv()
{
    if (!mEnded && !EndWriting())
        XdcamError("OmekFreeMxfWriterXdcamdv", "~OmekFreeMxfWriterXdcamdv", "EndWriting() failed");
}

bool OmekFreeMxfWriterXdcamdv::GetCapability(unsigned index, const char** line)
{
    const unsigned count = sizeof kDvCaps / sizeof kDvCaps[0];
    if (line)
        *line = index < count ? kDvCaps[index] : nullptr;
    return index < count;
}

const char* OmekFreeMxfWriterXdcamdv::GetTypeKey()
{
    return IsSet("USENEWMXFWRITER") ? "XDCAMDVMXFTK" : "XDCAMDVFREEMXF";
}

bool OmekFreeMxfWriterXdcamdv::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {133};
    if (list)
        *list = kPixels;
    if (count)
        *count = 1;
    return true;
}

bool OmekFreeMxfWriterXdcamdv::SupportedAudioBits(const int** list, int* count)
{
    static const int kBits[] = {16};
    if (list)
        *list = kBits;
    if (count)
        *count = 1;
    return true;
}

bool OmekFreeMxfWriterXdcamdv::CreateHeader()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamdv";
    if (mHeaderChecked)
        return true;
    if (!OmekFreeMxfWriter::CreateHeader()) {
        XdcamError(kClass, "CreateHeader", "CreateHeader() failed");
        return false;
    }
    if (!OmekIo::IsDvPixelType(mPixel)) {
        XdcamError(kClass, "CreateHeader", "Not DV pixel type");
        return false;
    }
    if (mAudio.mFrequency != 48000) {
        XdcamError(kClass, "CreateHeader", "XDCamDV supports only 48000 Hz");
        return false;
    }
    if (mEssenceType == Omek::EssenceTypeVideo) {
        mAudio.mChannels = 4;
        mAudio.mBits = 16;
        mWriteSilentAudio = true;
    }
    if (mX > 2 && mY > 2) {
        if (mX != 720 || (mY != 480 && mY != 486 && mY != 576)) {
            XdcamError(kClass, "CreateHeader", "XDCamDV supports 720x576, 720x486 and 720x480");
            return false;
        }
        if (mFrameRate != 25.0 && !InRange(mFrameRate, 29.9, 29.99)) {
            XdcamError(kClass, "CreateHeader", "XDCamDV supports only 25 and 29.97 fps");
            return false;
        }
        mHeaderChecked = true;
    }
    return true;
}

bool OmekFreeMxfWriterXdcamdv::OpenFile()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamdv";
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        XdcamError(kClass, "OpenFile", "GetName() failed");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        XdcamError(kClass, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aXdcamdv> file(new (std::nothrow) QemMxf::MxfFileOp1aXdcamdv());
    if (!file) {
        XdcamError(kClass, "OpenFile", "!mpMXFFile");
        return false;
    }
    // Room for the metadata document, filled in when the file is finalised.
    file->SetNrtMetadata(std::string(static_cast<std::size_t>(mNrtMetadataSize), ' '));
    file->mNoBasePartition = true;
    file->SetLegacyMode(mIsLegacy);
    if (!InitMxfFileVersionInfo(file.get())) {
        XdcamError(kClass, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    if (!file->Create(name.get())) {
        XdcamError(kClass, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    SetStartTimecode(parameters, mTimeCode, mFrameRate);
    parameters.mWriteSystemItem = true;
    parameters.mDuration = mFramesToBeWritten;

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, tc;
    if (mHasVideo) {
        auto* dv = new (std::nothrow) EssenceTypeDV(this);
        if (!dv) {
            XdcamError(kClass, "OpenFile", "new EssenceTypeDV() failed");
            return false;
        }
        video.reset(dv);
        dv->SetWriteSignalStandard(true);
        dv->SetWriteStoredF2Offset(true);
        dv->SetWriteTransferCharacteristic(true);
        dv->SetWriteImageStartEndOffset(true);
        dv->SetWriteImageAlignmentOffset(true);
        dv->SetWriteFieldDominance(true);
        dv->SetWriteReversedByteOrder(true);
        dv->SetWritePaddingBits(true);
        dv->SetWriteReferenceLevels(true);
        dv->SetWriteColorRange(true);
        dv->SetWriteColorSiting(true);
        dv->SetWriteSampledOffsets(true);
        dv->SetWriteDisplayOffsets(true);
        dv->SetWriteDisplayF2Offset(true);
    }
    if (mAudio.mChannels > 0) {
        audio.reset(new (std::nothrow) EssenceTypeWave(this, true, true, true));
        if (!audio) {
            XdcamError(kClass, "OpenFile", "!p_essence_type_sound");
            return false;
        }
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        XdcamError(kClass, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    mHasTimecodeEssence = tc != nullptr;
    file->SetEssenceTypes(video.release(), audio.release(), nullptr, tc.release());
    if (!file->PrepareInputStreamManager())
        return false;
    mpMXFFile = std::move(file);
    mIsOpen = true;
    return true;
}

// ---------------------------------------------------------------------------
// Registry

const OmekFormatModule& OmekFreeMxfWriterXdcamdvFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = IsSet("USENEWMXFWRITER") ? "xdcamdvmxftk" : "xdcamdvfreemxf";
        m.typeKey = IsSet("USENEWMXFWRITER") ? "XDCAMDVMXFTK" : "XDCAMDVFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterXdcamdv>;
        return m;
    }();
    return module;
}
