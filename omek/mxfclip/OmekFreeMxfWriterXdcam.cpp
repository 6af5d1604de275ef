/*
 * Writes XDCAM HD, IMX and DV clips as OP1a MXF files, with one writer class per family on a
 * common pattern. Each CreateHeader runs the base step, tests pixel type, sampling rate, raster
 * and frame rate, and gives video-only clips a silent sound layout. Each OpenFile configures a
 * file object, creates it, builds the essences and passes everything to KeepOpenedFile.
 * mHeaderChecked is set only once a known raster has been accepted; until then the checks repeat.
 * OpenFile relies on the sound layout left by CreateHeader and on mIsLegacy. The registry
 * functions offer each class under a name chosen by a setting.
 */
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceAux.h"
#include "omek/mxfclip/OmekMxfEssenceDv.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "qemcore/OmekOption.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using Op1aFlavour::IsSet;
using Op1aFlavour::Op1aError;
using Op1aFlavour::kMultipleWrappings;

namespace {

// DV has just these two lines, so they are written out in full; HD and IMX build theirs with
// CapText.
const char* const kDvCaps[] = {
    "cap pixel=133,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0x8,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=133,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0x8,audio20=0x0,audio24=0x0,audio32=0x0\n",
};

// Capability lines: "cap pixel=P,x=X,y=Y,fps=F[,fields=N],audio8=0x0,..."
std::string CapText(int pixel, int x, int y, const char* fps, int fields, const char* audio16, const char* audio24)
{
    char line[200];
    // Stays empty when fields is 0, so the line then has no fields entry. CapText(126, 1280, 720,
    // "50.0", 1, "0x0", "0x80") gives "fps=50.0,fields=1,audio8=0x0,audio16=0x0", while fields 0
    // gives "fps=50.0,audio8=0x0".
    char fieldText[16] = "";
    if (fields > 0)
        std::snprintf(fieldText, sizeof fieldText, ",fields=%d", fields);
    std::snprintf(line, sizeof line,
                  "cap pixel=%d,x=%d,y=%d,fps=%s%s,audio8=0x0,audio16=%s,audio20=0x0,audio24=%s,audio32=0x0\n", pixel,
                  x, y, fps, fieldText, audio16, audio24);
    return line;
}

// Common answer for the HD and IMX lists. The pointer refers to the string inside the vector, so
// the vector has to outlive the caller's use of it; both lists are static for that reason. Past
// the end the line is null and the result false.
bool AnswerLine(const std::vector<std::string>& lines, unsigned index, const char** line)
{
    if (line)
        *line = index < lines.size() ? lines[index].c_str() : nullptr;
    return index < lines.size();
}

// Yields 18 lines: five for pixel type 126, three for 136 and five each for 137 and 138. The order
// of the loops fixes the index a caller sees; index 3, for example, is 126 at 1280x720 and 50.0.
const std::vector<std::string>& XdcamHdCaps()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        // Pixel type 126 offers 24-bit sound only and the other three 16-bit only, in step with
        // the silent layouts CreateHeader chooses.
        for (const char* fps : {"25.0", "29.97", "23.976"})
            out.push_back(CapText(126, 1920, 1080, fps, 0, "0x0", "0x80"));
        for (const char* fps : {"50.0", "59.94"})
            out.push_back(CapText(126, 1280, 720, fps, 1, "0x0", "0x80"));
        for (const char* fps : {"25.0", "29.97", "23.976"})
            out.push_back(CapText(136, 1920, 1080, fps, 0, "0xa", "0x0"));
        for (int pixel : {137, 138}) {
            for (const char* fps : {"25.0", "29.97", "23.976"})
                out.push_back(CapText(pixel, 1920, 1080, fps, 0, "0xa", "0x0"));
            for (const char* fps : {"50.0", "59.94"})
                out.push_back(CapText(pixel, 1280, 720, fps, 1, "0xa", "0x0"));
        }
        return out;
    }();
    return lines;
}

const std::vector<std::string>& XdcamImxCaps()
{
    // Six lines, with all 576-line entries before the 486-line ones: index 0 is pixel type 122 at
    // 25.0 and index 3 the same type at 29.97.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int pixel : {122, 123, 124})
            out.push_back(CapText(pixel, 720, 576, "25.0", 0, "0xaa", "0xa"));
        for (int pixel : {122, 123, 124})
            out.push_back(CapText(pixel, 720, 486, "29.97", 0, "0xaa", "0xa"));
        return out;
    }();
    return lines;
}

// Takes the array by reference so that its length is deduced: for {126, 136, 137, 138} N is 4, and
// the count cannot drift from the list. Only the pointer is passed on, so the array must have
// static storage. Either output may be null.
template <std::size_t N>
bool AnswerList(const int (&values)[N], const int** list, int* count)
{
    if (list)
        *list = values;
    if (count)
        *count = static_cast<int>(N);
    return true;
}

constexpr int kAudioBits16And24[] = {16, 24};

// Exclusive at both ends: 29.97 lies in (29.9, 29.99), 30.0 does not.
bool InRange(double value, double low, double high)
{
    return value > low && value < high;
}

// The start timecode of the clip's timecode word; none when the word is -1.
void SetStartTimecode(QemMxf::MxfParameterSet& parameters, int timecode, double rate)
{
    if (timecode == -1)
        return;
    // The conversion writes to locals first, so a failed one leaves the file's start timecode and
    // drop-frame flag as they were.
    int start = 0;
    bool dropFrame = false;
    if (OmekIo::TcToFrame(&start, &dropFrame, timecode, rate)) {
        parameters.mStartTimecode = start;
        parameters.mDropFrame = dropFrame;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// XDCAM HD

OmekFreeMxfWriterXdcamhd::OmekFreeMxfWriterXdcamhd()
{
    mPlanarAudio = true;
    // The size in bytes of the blank metadata block that OpenFile gives to the file.
    mNrtMetadataSize = 4096;
    mSonyStyleKind = KindXdcamHd;
}

OmekFreeMxfWriterXdcamhd::~OmekFreeMxfWriterXdcamhd()
{
    // Ends a file the caller left open. The result can only be logged, since a destructor returns
    // nothing.
    if (!mEnded && !EndWriting())
        Op1aError("OmekFreeMxfWriterXdcamhd", "~OmekFreeMxfWriterXdcamhd", "EndWriting() failed");
}

bool OmekFreeMxfWriterXdcamhd::GetCapability(unsigned index, const char** line)
{
    return AnswerLine(XdcamHdCaps(), index, line);
}

// Here the setting switches back to the older key, whereas the IMX and DV writers need a setting
// to get the newer one. It is read on each call, while the registry module keeps what it read
// first.
const char* OmekFreeMxfWriterXdcamhd::GetTypeKey()
{
    return IsSet("LEGACYMXFWRITER") ? "XDCAMHDFREEMXF" : "XDCAMHDMXFTK";
}

bool OmekFreeMxfWriterXdcamhd::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {126, 136, 137, 138};
    return AnswerList(kPixels, list, count);
}

bool OmekFreeMxfWriterXdcamhd::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits16And24, list, count);
}

bool OmekFreeMxfWriterXdcamhd::CreateHeader()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamhd";
    // Once a clip has passed in full, later calls return at once and run neither the base step nor
    // the sound defaults again.
    if (mHeaderChecked)
        return true;
    if (!OmekFreeMxfWriter::CreateHeader()) {
        Op1aError(kClass, "CreateHeader", "CreateHeader() failed");
        return false;
    }
    if (!OmekIo::IsXdcamHdPixelType(mPixel)) {
        Op1aError(kClass, "CreateHeader", "Not XDCamHD pixel type");
        return false;
    }
    if (mAudio.mFrequency != 48000) {
        Op1aError(kClass, "CreateHeader", "XDCamHD supports only 48000 Hz");
        return false;
    }
    // Pixel type 126 is the one case with its own sound layout and its own list of frame rates
    // below.
    const bool is422 = mPixel == 126;
    // A video-only clip still gets sound tracks: 8 channels of 24 bits for type 126, 2 of 16 bits
    // for the others. The channel count set here is what makes OpenFile create a sound essence. It
    // happens before the raster test, so it also applies while the size is unknown.
    if (mEssenceType == Omek::EssenceTypeVideo) {
        mAudio.mChannels = is422 ? 8 : 2;
        mAudio.mBits = is422 ? 24 : 16;
        mWriteSilentAudio = true;
    }
    // A clip whose size is not known yet is checked again later.
    if (mX <= 2 || mY <= 2)
        return true;
    // Past the next test, a raster that is not wide can only be 1280x720, and the frame rate check
    // relies on that.
    const bool wide = (mX == 1920 || mX == 1440) && mY == 1080;
    if (!wide && !(mX == 1280 && mY == 720)) {
        Op1aError(kClass, "CreateHeader", "XDCamHD supports 1920x1080, 1440x1080 or 1280x720");
        return false;
    }
    const double f = mFrameRate;
    // Neither range takes in a whole rate, so 24.0 has to be tested by itself. That is done only
    // for the types other than 126; type 126 at exactly 24.0 is refused, at 23.976 accepted.
    const bool ntsc = InRange(f, 29.9, 29.99);
    const bool film = InRange(f, 23.9, 23.99);
    if (!wide) {
        if (f != 50.0 && !InRange(f, 59.9, 59.99)) {
            Op1aError(kClass, "CreateHeader", "XDCamHD 1280x720 supports only 50 and 59.94 fps");
            return false;
        }
    } else if (is422) {
        if (f != 25.0 && !ntsc && !film) {
            Op1aError(kClass, "CreateHeader", "Wrong framerate. Not 25 not 29.97 not 23.97!");
            return false;
        }
    } else if (f != 24.0 && f != 25.0 && !ntsc && !film) {
        Op1aError(kClass, "CreateHeader", "Wrong framerate. Must be 24, 25, 29.97 or 23.976!");
        return false;
    }
    // Reached only with a known and accepted raster; a refused clip or one of unknown size is
    // examined from the start on the next call.
    mHeaderChecked = true;
    return true;
}

bool OmekFreeMxfWriterXdcamhd::OpenFile()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamhd";
    // Name, file and essences are each held by a local owner, so any early return below releases
    // what has been made so far.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(kClass, "OpenFile", "GetName() failed");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(kClass, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aXdcamhd> file(new (std::nothrow) QemMxf::MxfFileOp1aXdcamhd());
    if (!file) {
        Op1aError(kClass, "OpenFile", "!mpMXFFile");
        return false;
    }
    const OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    // Room for the metadata document, filled in when the file is finalised.
    file->SetNrtMetadata(std::string(static_cast<std::size_t>(mNrtMetadataSize), ' '));
    // Both options start as false, and the first is written to the file even when it is not given,
    // which replaces the file object's own default.
    bool onTheFly = false;
    OmekOption("mxf_onthefly_creation", onTheFly, mOptions);
    bool repeatedIndex = false;
    OmekOption("mxf_repeated_index", repeatedIndex, mOptions);
    file->ParameterSet().mOnTheFlyCreation = onTheFly;
    // A growing or repeatedly indexed file is written in the newer form.
    if (onTheFly || repeatedIndex) {
        file->mRepeatedIndex = true;
        // Has to happen before mIsLegacy is read below: it decides the mode of the file, the
        // version number, the video essence class and two of its switches. On-the-fly creation
        // alone is enough to turn on the repeated index too.
        mIsLegacy = false;
    }
    file->ParameterSet().mUpdateBodyPartitions = settings.updateBodyPartitions;
    // Traces the setting as 1 or 0, so the log shows which way the file was written.
    GlobalOmekLog.Logf(OmekLogTrace, settings.updateBodyPartitions ? 1 : 0, "%s%s::OpenFile - update_body_partitions",
                      OMEK_FREEMXF_WRITER_OP1A_SOURCE, kClass);
    file->SetLegacyMode(mIsLegacy);
    if (!InitMxfFileVersionInfo(file.get())) {
        Op1aError(kClass, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    if (!file->Create(name.get())) {
        Op1aError(kClass, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    SetStartTimecode(parameters, mTimeCode, mFrameRate);
    parameters.mWriteSystemItem = true;
    // The data track depends on a global setting here and not on whether the clip has video.
    parameters.mAncEnabled = settings.xdcamHdEnableAnc;
    // The planned number of frames is given to the file now, before a frame has been written.
    parameters.mDuration = mFramesToBeWritten;

    // One number for video and sound, so that both essences describe themselves by the same
    // version: 2004 in the legacy form, 2009 otherwise.
    const int version = mIsLegacy ? 2004 : 2009;
    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, anc, tc;
    if (mHasVideo) {
        // The legacy class converts to EssenceTypeMpeg2ves, so the switches below are set in one
        // place for both forms.
        EssenceTypeMpeg2ves* mpeg = mIsLegacy ? new (std::nothrow) EssenceTypeMpeg2vesXDCamhdLegacy(this)
                                              : new (std::nothrow) EssenceTypeMpeg2ves(this);
        if (!mpeg) {
            Op1aError(kClass, "OpenFile", "!p_essence_type_video");
            return false;
        }
        // Ownership passes to the local owner at once; the raw pointer is kept because the setters
        // belong to the MPEG-2 type and not to MxfEssenceType.
        video.reset(mpeg);
        mpeg->SetMxfVersion(version);
        mpeg->SetWriteBPictureCount(true);
        mpeg->SetWriteMaxGOP(true);
        // The second argument, here and for the constant B frames, is true only in the newer form.
        mpeg->SetWriteIdenticalGOP(true, !mIsLegacy);
        mpeg->SetWriteClosedGOP(true);
        mpeg->SetWriteConstantBFrames(true, !mIsLegacy);
        mpeg->SetWriteSingleSequence(true);
        mpeg->SetWriteReversedByteOrder(true);
        mpeg->SetWritePaddingBits(true);
        mpeg->SetWriteColorRange(true);
        mpeg->SetWriteReferenceLevels(true);
        mpeg->SetWriteImageStartEndOffset(true);
        mpeg->SetWriteFieldDominance(true);
        mpeg->SetWriteSignalStandard(true);
        mpeg->SetWriteTransferCharacteristic(true);
        mpeg->SetWriteImageAlignmentOffset(true);
        mpeg->SetWriteStoredF2Offset(true);
    }
    if (parameters.mAncEnabled) {
        anc.reset(new (std::nothrow) EssenceTypeAux(this, false));
        if (!anc) {
            Op1aError(kClass, "OpenFile", "!p_essence_type_aux");
            return false;
        }
    }
    if (mAudio.mChannels > 0) {
        // Kept as a typed pointer until the version is set, which cannot be done through the
        // MxfEssenceType owner.
        auto* wave = new (std::nothrow) EssenceTypeWave(this, true, true, true);
        if (!wave) {
            Op1aError(kClass, "OpenFile", "!p_essence_type_sound");
            return false;
        }
        audio.reset(wave);
        wave->SetMxfVersion(version);
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    // Created for sound-only clips as well. If it fails, opening goes on with a null pointer and
    // only the system items are lost.
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        Op1aError(kClass, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    // All owners are moved away, so the locals are empty afterwards, and the result of
    // KeepOpenedFile decides whether the opening succeeded. Essences the clip lacks are passed as
    // null.
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), std::move(anc), std::move(tc));
}

// ---------------------------------------------------------------------------
// XDCAM IMX

OmekFreeMxfWriterXdcamimx::OmekFreeMxfWriterXdcamimx()
{
    // IMX is the one writer of the three with planar audio off; its sound goes through
    // EssenceTypeD10Audio instead of EssenceTypeWave.
    mPlanarAudio = false;
    mNrtMetadataSize = 4096;
    mSonyStyleKind = KindXdcamImx;
}

OmekFreeMxfWriterXdcamimx::~OmekFreeMxfWriterXdcamimx()
{
    // Same closing step as in the HD writer, with failure reported to the log alone.
    if (!mEnded && !EndWriting())
        Op1aError("OmekFreeMxfWriterXdcamimx", "~OmekFreeMxfWriterXdcamimx", "EndWriting() failed");
}

bool OmekFreeMxfWriterXdcamimx::GetCapability(unsigned index, const char** line)
{
    return AnswerLine(XdcamImxCaps(), index, line);
}

// The newer key is chosen only when the setting is on; without it the writer answers with the
// older one.
const char* OmekFreeMxfWriterXdcamimx::GetTypeKey()
{
    return IsSet("USENEWMXFWRITER") ? "XDCAMIMXMXFTK" : "XDCAMIMXFREEMXF";
}

bool OmekFreeMxfWriterXdcamimx::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {122, 123, 124};
    return AnswerList(kPixels, list, count);
}

bool OmekFreeMxfWriterXdcamimx::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits16And24, list, count);
}

bool OmekFreeMxfWriterXdcamimx::CreateHeader()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamimx";
    // Skips the base step and all checks after one complete pass.
    if (mHeaderChecked)
        return true;
    if (!OmekFreeMxfWriter::CreateHeader()) {
        Op1aError(kClass, "CreateHeader", "CreateHeader() failed");
        return false;
    }
    if (!OmekIo::IsImxPixelType(mPixel)) {
        Op1aError(kClass, "CreateHeader", "Not XDCamIMX pixel type");
        return false;
    }
    if (mAudio.mFrequency != 48000) {
        Op1aError(kClass, "CreateHeader", "XDCamIMX supports only 48000 Hz");
        return false;
    }
    // Silent sound for a video-only clip is 2 channels of 16 bits for each IMX pixel type, set
    // before the raster is looked at.
    if (mEssenceType == Omek::EssenceTypeVideo) {
        mAudio.mChannels = 2;
        mAudio.mBits = 16;
        mWriteSilentAudio = true;
    }
    // A size of 2 or less in either direction means not known yet. The clip passes for now, but
    // mHeaderChecked stays false, so the next call repeats the checks.
    if (mX <= 2 || mY <= 2)
        return true;
    if (mX != 720 || (mY != 576 && mY != 486)) {
        Op1aError(kClass, "CreateHeader", "XDCamIMX supports 720x576 and 720x486");
        return false;
    }
    // Raster and rate are tested independently: 720x486 at 25 passes as well as 720x576 at 25,
    // although the capability lines list 486 only with 29.97.
    if (mFrameRate != 25.0 && !InRange(mFrameRate, 29.9, 29.99)) {
        Op1aError(kClass, "CreateHeader", "XDCamIMX supports only 25 and 29.97 fps");
        return false;
    }
    mHeaderChecked = true;
    return true;
}

bool OmekFreeMxfWriterXdcamimx::OpenFile()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamimx";
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(kClass, "OpenFile", "GetName() failed");
        return false;
    }
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(kClass, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aXdcamimx> file(new (std::nothrow) QemMxf::MxfFileOp1aXdcamimx());
    if (!file) {
        Op1aError(kClass, "OpenFile", "!mpMXFFile");
        return false;
    }
    file->SetNrtMetadata(std::string(static_cast<std::size_t>(mNrtMetadataSize), ' '));
    // Set before Create, like the legacy mode and the frame rate; only the IMX and DV writers set
    // it.
    file->mNoBasePartition = true;
    // Passed on as it stands: unlike the HD writer, this one has no option that changes mIsLegacy
    // while opening.
    file->SetLegacyMode(mIsLegacy);
    if (!InitMxfFileVersionInfo(file.get())) {
        Op1aError(kClass, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    if (!file->Create(name.get())) {
        Op1aError(kClass, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    SetStartTimecode(parameters, mTimeCode, mFrameRate);
    parameters.mWriteSystemItem = true;
    parameters.mDuration = mFramesToBeWritten;

    // There is no data essence for IMX, hence the null pointer in the call at the end.
    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, tc;
    if (mHasVideo) {
        // The same choice by mIsLegacy as in the HD writer, but no version number or GOP switches
        // are set on the result.
        EssenceTypeMpeg2ves* mpeg = mIsLegacy ? new (std::nothrow) EssenceTypeMpeg2vesXDCamImxLegacy(this)
                                              : new (std::nothrow) EssenceTypeMpeg2ves(this);
        if (!mpeg) {
            Op1aError(kClass, "OpenFile", "!p_essence_type_video");
            return false;
        }
        video.reset(mpeg);
        mpeg->SetWriteSignalStandard(true);
        mpeg->SetWriteStoredF2Offset(true);
        mpeg->SetWriteTransferCharacteristic(true);
        mpeg->SetWriteImageStartEndOffset(true);
        mpeg->SetWriteImageAlignmentOffset(true);
        mpeg->SetWriteFieldDominance(true);
        mpeg->SetWriteReversedByteOrder(true);
        mpeg->SetWritePaddingBits(true);
        mpeg->SetWriteReferenceLevels(true);
        mpeg->SetWriteColorRange(true);
    }
    if (mAudio.mChannels > 0) {
        // Created only when there are channels, which CreateHeader guarantees for video-only clips
        // by setting 2.
        audio.reset(new (std::nothrow) EssenceTypeD10Audio(this));
        if (!audio) {
            Op1aError(kClass, "OpenFile", "!p_essence_type_sound");
            return false;
        }
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    // A failure here is logged and tolerated; the file then has no system items.
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        Op1aError(kClass, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, std::move(tc));
}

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
    // Runs only when the file has not been ended yet; a failure is logged and the destruction goes
    // on.
    if (!mEnded && !EndWriting())
        Op1aError("OmekFreeMxfWriterXdcamdv", "~OmekFreeMxfWriterXdcamdv", "EndWriting() failed");
}

bool OmekFreeMxfWriterXdcamdv::GetCapability(unsigned index, const char** line)
{
    // The count follows the table by itself, so a line added to kDvCaps needs no change here.
    const unsigned count = sizeof kDvCaps / sizeof kDvCaps[0];
    if (line)
        *line = index < count ? kDvCaps[index] : nullptr;
    return index < count;
}

const char* OmekFreeMxfWriterXdcamdv::GetTypeKey()
{
    // Follows the same setting as the IMX writer, so one switch moves both to the newer keys.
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
    // DV offers 16 bits alone, matching the depth CreateHeader sets for silent sound.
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
        Op1aError(kClass, "CreateHeader", "CreateHeader() failed");
        return false;
    }
    if (!OmekIo::IsDvPixelType(mPixel)) {
        Op1aError(kClass, "CreateHeader", "Not DV pixel type");
        return false;
    }
    if (mAudio.mFrequency != 48000) {
        Op1aError(kClass, "CreateHeader", "XDCamDV supports only 48000 Hz");
        return false;
    }
    // Four silent channels of 16 bits for a video-only clip, against two in the IMX writer.
    if (mEssenceType == Omek::EssenceTypeVideo) {
        mAudio.mChannels = 4;
        mAudio.mBits = 16;
        mWriteSilentAudio = true;
    }
    if (mX > 2 && mY > 2) {
        // 480 lines are accepted besides the 486 and 576 of the capability lines.
        if (mX != 720 || (mY != 480 && mY != 486 && mY != 576)) {
            Op1aError(kClass, "CreateHeader", "XDCamDV supports 720x576, 720x486 and 720x480");
            return false;
        }
        if (mFrameRate != 25.0 && !InRange(mFrameRate, 29.9, 29.99)) {
            Op1aError(kClass, "CreateHeader", "XDCamDV supports only 25 and 29.97 fps");
            return false;
        }
        // Inside the size test on purpose of the rule: a clip of unknown size returns true below
        // but stays unmarked, so raster and rate are still checked once they are known.
        mHeaderChecked = true;
    }
    return true;
}

bool OmekFreeMxfWriterXdcamdv::OpenFile()
{
    static const char* const kClass = "OmekFreeMxfWriterXdcamdv";
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(kClass, "OpenFile", "GetName() failed");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(kClass, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aXdcamdv> file(new (std::nothrow) QemMxf::MxfFileOp1aXdcamdv());
    if (!file) {
        Op1aError(kClass, "OpenFile", "!mpMXFFile");
        return false;
    }
    // Room for the metadata document, filled in when the file is finalised.
    file->SetNrtMetadata(std::string(static_cast<std::size_t>(mNrtMetadataSize), ' '));
    // Has to be in place before Create, together with the legacy mode and frame rate that follow.
    file->mNoBasePartition = true;
    file->SetLegacyMode(mIsLegacy);
    if (!InitMxfFileVersionInfo(file.get())) {
        Op1aError(kClass, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    if (!file->Create(name.get())) {
        Op1aError(kClass, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    SetStartTimecode(parameters, mTimeCode, mFrameRate);
    parameters.mWriteSystemItem = true;
    parameters.mDuration = mFramesToBeWritten;

    // As with IMX there is no data essence, so KeepOpenedFile gets null in its place.
    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, tc;
    if (mHasVideo) {
        // One class serves both forms; mIsLegacy affects only the mode of the file object here.
        auto* dv = new (std::nothrow) EssenceTypeDV(this);
        if (!dv) {
            Op1aError(kClass, "OpenFile", "new EssenceTypeDV() failed");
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
        // Sound takes the same essence class and arguments as in the HD writer, but no version is
        // set on it.
        audio.reset(new (std::nothrow) EssenceTypeWave(this, true, true, true));
        if (!audio) {
            Op1aError(kClass, "OpenFile", "!p_essence_type_sound");
            return false;
        }
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        Op1aError(kClass, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, std::move(tc));
}

// ---------------------------------------------------------------------------
// Registry

const OmekFormatModule& OmekFreeMxfWriterXdcamhdFormat()
{
    // The setting is read once, on the first call, and the name and key chosen then stay for the
    // rest of the program. A later change still shows in GetTypeKey but no longer here.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = IsSet("LEGACYMXFWRITER") ? "xdcamhdfreemxf" : "xdcamhdmxftk";
        m.typeKey = IsSet("LEGACYMXFWRITER") ? "XDCAMHDFREEMXF" : "XDCAMHDMXFTK";
        m.create = OmekCreate<OmekFreeMxfWriterXdcamhd>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterXdcamimxFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        // Name and key test the same setting, so they always belong to the same form; keep the
        // pair together when changing one.
        m.typeName = IsSet("USENEWMXFWRITER") ? "xdcamimxmxftk" : "xdcamimxfreemxf";
        m.typeKey = IsSet("USENEWMXFWRITER") ? "XDCAMIMXMXFTK" : "XDCAMIMXFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterXdcamimx>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterXdcamdvFormat()
{
    // Built on first use like the other two modules; callers get a reference to the one static
    // object, not a copy.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = IsSet("USENEWMXFWRITER") ? "xdcamdvmxftk" : "xdcamdvfreemxf";
        m.typeKey = IsSet("USENEWMXFWRITER") ? "XDCAMDVMXFTK" : "XDCAMDVFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterXdcamdv>;
        return m;
    }();
    return module;
}
