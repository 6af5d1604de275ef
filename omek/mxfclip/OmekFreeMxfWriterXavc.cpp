/*
 * Writes XAVC Intra clips as MXF: it lists the formats on offer, rejects clips no descriptor fits,
 * builds the file object with its essences, and refuses frames past a limit. CreateHeader checks
 * the clip; OpenFile creates the file and stores it in mpMXFFile only once its last step has
 * succeeded. PutFrame settles mMaxFrames on its first call, and SaveAudioFrames relies on that
 * value. mIsLegacy links the steps: CreateHeader clears it, OpenFile sets it for pixel types 191
 * and 192 and picks the essence class by it. The Sony-style base class does the writing itself.
 */
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceAux.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "omek/mxfclip/OmekMxfEssenceXavc.h"
#include "qemcore/OmekOption.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define OMEK_FREEMXF_WRITER_XAVC_SOURCE "vrel/omek/omek_freemxf_writer_xavc: "

using Op1aFlavour::kMultipleWrappings;

namespace {

// Only logs; a caller that wants to stop still has to return false itself.
void XavcError(const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%sOmekFreeMxfWriterXAVC::%s - %s", OMEK_FREEMXF_WRITER_XAVC_SOURCE, method,
                      condition);
}

// The rate is passed as text so that it appears exactly as listed. CapText(192, 1280, 720, "50.0",
// true) starts "cap pixel=192,x=1280,y=720,fps=50.0,fields=1,audio8=0x0"; with fields false the
// ",fields=1" part is left out altogether.
std::string CapText(int pixel, int x, int y, const char* fps, bool fields)
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "cap pixel=%d,x=%d,y=%d,fps=%s%s,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xFFFF,audio32=0x0\n",
                  pixel, x, y, fps, fields ? ",fields=1" : "");
    return line;
}

// Built once, on the first call, and then kept for the life of the program, because GetCapability
// hands out pointers into these strings. There are 45 lines; the order of the pushes is the index
// a caller sees, so index 5 is 1280x720 at 50.0 for pixel type 192.
const std::vector<std::string>& XavcCaps()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        auto hd = [&out](int pixel) {
            out.push_back(CapText(pixel, 1920, 1080, "23.976", true));
            out.push_back(CapText(pixel, 1920, 1080, "25.0", false));
            out.push_back(CapText(pixel, 1920, 1080, "29.97", false));
            out.push_back(CapText(pixel, 1920, 1080, "50.0", true));
            out.push_back(CapText(pixel, 1920, 1080, "59.94", true));
        };
        // The 2048 and 4096 wide rasters share k2k, which has 24.0 in addition to the rates of the
        // 3840 wide raster.
        const char* const k2k[] = {"23.976", "24.0", "25.0", "29.97", "50.0", "59.94"};
        const char* const uhd[] = {"23.976", "25.0", "29.97", "50.0", "59.94"};
        hd(191);
        out.push_back(CapText(192, 1280, 720, "50.0", true));
        out.push_back(CapText(192, 1280, 720, "59.94", true));
        hd(192);
        hd(193);
        for (const char* fps : k2k)
            out.push_back(CapText(194, 2048, 1080, fps, true));
        for (int pixel : {195, 196}) {
            for (const char* fps : uhd)
                out.push_back(CapText(pixel, 3840, 2160, fps, true));
            for (const char* fps : k2k)
                out.push_back(CapText(pixel, 4096, 2160, fps, true));
        }
        return out;
    }();
    return lines;
}

// Both bounds are excluded: 23.976 lies in (23.9, 24.0), but 24.0 does not, so callers test the
// whole rates separately.
bool InRange(double value, double low, double high)
{
    return value > low && value < high;
}

} // namespace

OmekFreeMxfWriterXAVC::OmekFreeMxfWriterXAVC()
{
    mNrtMetadataSize = 4096;
    mSonyStyleKind = KindXavc;
    mPlanarAudio = true;
    mIsLegacy = false;
}

// Finishes a file the caller did not end. A destructor has no result to return, so a failure can
// only be logged.
OmekFreeMxfWriterXAVC::~OmekFreeMxfWriterXAVC()
{
    if (!mEnded && !EndWriting())
        XavcError("~OmekFreeMxfWriterXAVC", "EndWriting() failed");
}

bool OmekFreeMxfWriterXAVC::GetCapability(unsigned index, const char** line)
{
    const std::vector<std::string>& lines = XavcCaps();
    // Past the last entry the caller gets a null line as well as false, so it can count the index
    // up from 0 until the call fails. A null line pointer just asks whether the index exists.
    if (line)
        *line = index < lines.size() ? lines[index].c_str() : nullptr;
    return index < lines.size();
}

bool OmekFreeMxfWriterXAVC::SupportedPixelTypes(const int** list, int* count)
{
    // Static, since the caller receives a pointer to the array and not a copy. The count below is
    // written by hand and must follow any change to the list.
    static const int kPixels[] = {191, 192, 194, 195, 196};
    if (list)
        *list = kPixels;
    if (count)
        *count = 5;
    return true;
}

bool OmekFreeMxfWriterXAVC::SupportedAudioBits(const int** list, int* count)
{
    static const int kBits[] = {24};
    if (list)
        *list = kBits;
    if (count)
        *count = 1;
    return true;
}

// Fractional rates count as the next whole rate: 29.97 gives 30 * 21600 = 648000. The upper bounds
// are exclusive, so exactly 30.0 or 60.0 matches no case and yields 0, which PutFrame and
// SaveAudioFrames treat as no limit.
int OmekFreeMxfWriterXAVC::MaxFramesOfRate(double f)
{
    // Six hours of frames at the nominal rate.
    if (InRange(f, 23.9, 24.0) || f == 24.0)
        return 518400;
    if (f == 25.0)
        return 540000;
    if (InRange(f, 29.9, 30.0))
        return 648000;
    if (f == 50.0)
        return 1080000;
    if (InRange(f, 59.9, 60.0))
        return 1296000;
    return 0;
}

bool OmekFreeMxfWriterXAVC::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    // The first call decides the limit and goes straight on to the base class. An unknown rate is
    // logged once, because 0 matches neither branch on later calls, and the frames are still
    // written.
    if (mMaxFrames < 0) {
        mMaxFrames = MaxFramesOfRate(mFrameRate);
        if (mMaxFrames == 0)
            XavcError("PutFrame", "Unknown frame rate.");
    } else if (mMaxFrames > 0 && mVideoFramesWritten >= mMaxFrames) {
        // At 50 fps this is reached once mVideoFramesWritten stands at 1080000; the frame is
        // refused before the base class sees it.
        XavcError("PutFrame", "Maximum number of frames for XAVC file format exceeded.");
        return false;
    }
    return OmekFreeMxfWriterSonyStyle::PutFrame(buffer, allocated, offset, filled);
}

bool OmekFreeMxfWriterXAVC::SaveAudioFrames(std::int64_t position, int samples, int channels, int layout,
                                            const int* buffer, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    // Sound is limited by the count of video frames, not by its own position. Until PutFrame has
    // run, mMaxFrames is -1 and this test lets all sound through.
    if (mMaxFrames > 0 && mVideoFramesWritten >= mMaxFrames) {
        XavcError("SaveAudioFrames", "Maximum number of frames for XAVC file format exceeded.");
        return false;
    }
    return OmekFreeMxfWriterSonyStyle::SaveAudioFrames(position, samples, channels, layout, buffer, size);
}

bool OmekFreeMxfWriterXAVC::CreateHeader()
{
    if (!OmekFreeMxfWriterSonyStyle::CreateHeader()) {
        XavcError("CreateHeader", "CreateHeader() failed");
        return false;
    }
    // Starts each header from the newer form; OpenFile raises the flag again where the pixel type
    // calls for it.
    mIsLegacy = false;
    if (HasVideo()) {
        // Only an XAVC class with a coded frame size and an AVC level for
        // its raster and rate can be described; anything else would be
        // written with a level the descriptor cannot hold.
        EssenceTypeXAVC probe(this);
        if (!OmekIo::IsXAVCPixelType(mPixel) || probe.GetCodedFrameSize() <= 0 || probe.GetLevel() < 0) {
            GlobalOmekLog.Logf(OmekLogError, mPixel,
                               OMEK_FREEMXF_WRITER_XAVC_SOURCE "OmekFreeMxfWriterXAVC::CreateHeader - pixel type %d "
                                                               "at %dx%d is no XAVC class this writer writes",
                               mPixel, mX, mY);
            return false;
        }
    }
    return true;
}

bool OmekFreeMxfWriterXAVC::OpenFile()
{
    // The name is held as an owned array and released on every way out of the function, as are the
    // file and essence objects until they are handed over.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        XavcError("OpenFile", "GetName() failed");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        XavcError("OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aXavc> file(new (std::nothrow) QemMxf::MxfFileOp1aXavc());
    if (!file) {
        XavcError("OpenFile", "!mpMXFFile");
        return false;
    }
    if (!InitMxfFileVersionInfo(file.get())) {
        XavcError("OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    // The settings from here to Create are made on the file object before it is created under its
    // name; keep that order when adding one.
    const double f = mFrameRate;
    file->SetFrameRate(f);
    // The HD classes are written in the older essence form, with the
    // document as a header object.
    if (mPixel == 191 || mPixel == 192) {
        // Has to be set before SetLegacyMode below, and it also selects EssenceTypeXavcLegacy
        // further down.
        mIsLegacy = true;
        file->mNrtAsHeaderObject = true;
    }
    file->SetLegacyMode(mIsLegacy);
    // Starts from the file object's own default, so that a missing option leaves it as it is.
    bool onTheFly = file->ParameterSet().mOnTheFlyCreation;
    if (OmekOption("mxf_onthefly_creation", onTheFly, mOptions))
        file->ParameterSet().mOnTheFlyCreation = onTheFly;
    file->SetPartitionSize(8192);
    // Progressive high rates go on in groups of edit units.
    if (mFields == OmekFieldsProgressive) {
        // 50 and 59.94 go in groups of 2, 23.976 and 24 in groups of 4. Other rates, such as 25,
        // keep the file object's own grouping, as does material that is not progressive.
        if (f == 50.0 || InRange(f, 59.9, 60.0))
            file->SetEditUnitsPerWrite(2);
        else if (f == 24.0 || InRange(f, 23.9, 24.0))
            file->SetEditUnitsPerWrite(4);
    }
    if (!file->Create(name.get())) {
        XavcError("OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    // Set as for a clip with video; the branch without video turns both off again.
    parameters.mAncEnabled = true;
    parameters.mWriteSystemItem = true;
    parameters.mStartTimecode = 0;
    parameters.mDropFrame = false;
    // A timecode word of -1 means none. In that case, or when the conversion fails, the file
    // starts at frame 0 without drop frame.
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, f)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, anc, tc;
    if (mHasVideo) {
        // The cast gives both arms of the conditional a common type, the base class pointer.
        EssenceTypeXavcBase* xavc = mIsLegacy ? static_cast<EssenceTypeXavcBase*>(new (std::nothrow)
                                                                                      EssenceTypeXavcLegacy(this))
                                              : new (std::nothrow) EssenceTypeXAVC(this);
        if (!xavc) {
            XavcError("OpenFile", "new EssenceTypeXAVC() failed");
            return false;
        }
        video.reset(xavc);
        anc.reset(new (std::nothrow) EssenceTypeAux(this, true));
        if (!anc) {
            XavcError("OpenFile", "!p_essence_type_aux");
            return false;
        }
        parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
        // Unlike the other essences this one may fail: the file is then written without system
        // items.
        tc.reset(new (std::nothrow) EssenceTypeTc(this));
        if (!tc)
            XavcError("OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
        // These switches are set through the typed pointer, as the owner above knows the object
        // only as MxfEssenceType.
        xavc->SetWriteSignalStandard(true);
        xavc->SetWriteSampledOffsets(true);
        xavc->SetWriteDisplayOffsets(true);
        xavc->SetWriteStoredF2Offset(true);
        xavc->SetWriteDisplayF2Offset(true);
        xavc->SetWriteImageStartEndOffset(true);
        xavc->SetWriteImageAlignmentOffset(true);
        xavc->SetWriteColorSiting(true);
        xavc->SetWriteReversedByteOrder(true);
        xavc->SetWritePaddingBits(true);
        xavc->SetWriteFieldDominance(true);
        xavc->SetWriteReferenceLevels(true);
        xavc->SetWriteColorRange(true);
        xavc->SetWriteTransferCharacteristic(true);
    } else {
        parameters.mAncEnabled = false;
        parameters.mWriteSystemItem = false;
    }
    if (mAudio.mChannels > 0) {
        audio.reset(new (std::nothrow) EssenceTypeWave(this, true, true, true));
        if (!audio) {
            XavcError("OpenFile", "!p_essence_type_sound");
            return false;
        }
    }
    // Must come before the release calls on the next line, which leave tc null.
    mHasTimecodeEssence = tc != nullptr;
    // The local owners give up the essences here; a null pointer stands for an essence the clip
    // does not have.
    file->SetEssenceTypes(video.release(), audio.release(), anc.release(), tc.release());
    file->SetNrtMetadata(std::string(static_cast<std::size_t>(mNrtMetadataSize), ' '));
    if (!file->PrepareInputStreamManager()) {
        XavcError("OpenFile", "mpMXFFile->PrepareInputStreamManager() failed");
        return false;
    }
    // The last failing step is behind us, so the member never holds a half-prepared file from this
    // function.
    mpMXFFile = std::move(file);
    mIsOpen = true;
    return true;
}

const OmekFormatModule& OmekFreeMxfWriterXavcFormat()
{
    // Built on first use, and the returned reference stays valid afterwards. The key is the same
    // text GetTypeKey returns.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "xavcfreemxf";
        m.typeKey = "XAVCFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterXAVC>;
        return m;
    }();
    return module;
}
