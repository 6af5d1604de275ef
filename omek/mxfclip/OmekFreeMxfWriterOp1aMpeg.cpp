/*
 * Implements two OP1a writer flavours with MPEG-2 pictures, one for D10 and one for 4:2:2 intra at
 * 1920x1080. Each answers capability, pixel type and audio size queries from constant tables, then
 * checks the clip parameters in CreateHeader. The D10 flavour also builds its own file object and
 * essence types in OpenFile and hands them to KeepOpenedFile, while the other adds no OpenFile
 * here. Both CreateHeader methods share the mHeaderChecked flag with the base and may run more
 * than once, because the raster can still be unknown on an early call. The functions at the end
 * give the registry a descriptor that creates each writer.
 */
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "qemcore/OmekOption.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using Op1aFlavour::kMultipleWrappings;
using Op1aFlavour::Op1aError;

namespace {

constexpr int kAudioBits16And24[] = {16, 24};
// GetCapability and SupportedPixelTypes both read this list, so a type added here shows up in both
// answers.
constexpr int kImxPixels[] = {122, 123, 124};
constexpr int kMpeg2Pixels[] = {204};
// CreateHeader compares mPixel with this constant, while SupportedPixelTypes answers from
// kMpeg2Pixels. The two must hold the same number, or a type that is announced would be refused.
constexpr int kPixelMpeg422Intra100 = 204;

// Hands out a pointer to the table itself, so the table must have static storage. N is deduced
// from the array, which keeps the count right when entries are added. Either output pointer may be
// null when the caller wants only the other value.
template <std::size_t N>
bool AnswerList(const int (&values)[N], const int** list, int* count)
{
    if (list)
        *list = values;
    if (count)
        *count = static_cast<int>(N);
    return true;
}

// The rate and the audio masks come in as ready text and are copied unchanged; the 8, 20 and 32
// bit masks are fixed at 0x0. The line ends with a newline, and snprintf would cut it at 199
// characters.
std::string CapText(int pixel, int x, int y, const char* fps, const char* audio16, const char* audio24)
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "cap pixel=%d,x=%d,y=%d,fps=%s,audio8=0x0,audio16=%s,audio20=0x0,audio24=%s,audio32=0x0\n", pixel,
                  x, y, fps, audio16, audio24);
    return line;
}

// Callers can count index up from 0 until the answer is false; *line is then null. The pointer
// given out belongs to the string in the vector, so the vector must outlive its use, which is why
// callers pass a static one.
bool CapLine(const std::vector<std::string>& lines, unsigned index, const char** line)
{
    if (index >= lines.size()) {
        if (line)
            *line = nullptr;
        return false;
    }
    if (line)
        *line = lines[index].c_str();
    return true;
}

// Both bounds are excluded: with 29.9 and 30.0, a rate of 29.97 passes and exactly 30.0 does not.
bool InRange(double value, double low, double high)
{
    return value > low && value < high;
}

} // namespace

// ---------------------------------------------------------------------------
// IMX

OmekFreeMxfWriterOp1aImx::OmekFreeMxfWriterOp1aImx()
{
    // The base constructors have already run, so these assignments replace whatever they set.
    // OpenFile passes mIsLegacy on to the file.
    mIsLegacy = false;
    mPlanarAudio = false;
}

OmekFreeMxfWriterOp1aImx::~OmekFreeMxfWriterOp1aImx()
{
    // Has to run in this destructor body: once it returns, virtual calls on the object resolve to
    // the base class and no longer reach the overrides of this flavour.
    EndWritingBeforeDestruction("OmekFreeMxfWriterOp1aImx::~OmekFreeMxfWriterOp1aImx");
}

bool OmekFreeMxfWriterOp1aImx::GetCapability(unsigned index, const char** line)
{
    // Built once, on the first call, and kept until the program ends, so the pointers handed out
    // stay valid. Indexes 0 to 2 are the 576-line entries at 25.0 and 3 to 5 the 486-line entries
    // at 29.97.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int pixel : kImxPixels)
            out.push_back(CapText(pixel, 720, 576, "25.0", "0xaa", "0xaa"));
        for (int pixel : kImxPixels)
            out.push_back(CapText(pixel, 720, 486, "29.97", "0xaa", "0xaa"));
        return out;
    }();
    return CapLine(lines, index, line);
}

const char* OmekFreeMxfWriterOp1aImx::GetTypeKey()
{
    return "OP1AIMXFREEMXF";
}

bool OmekFreeMxfWriterOp1aImx::SupportedPixelTypes(const int** list, int* count)
{
    return AnswerList(kImxPixels, list, count);
}

bool OmekFreeMxfWriterOp1aImx::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits16And24, list, count);
}

// Until width and height are both above 2 the raster checks are skipped and mHeaderChecked stays
// false, so a later call with the real size runs them. The audio checks run on each call that gets
// past the flag. A clip with 0 channels is refused here.
bool OmekFreeMxfWriterOp1aImx::CreateHeader()
{
    const char* cls = ClassName();
    if (mHeaderChecked)
        return true;
    if (!CreateHeaderBase())
        return false;
    if (mX > 2 && mY > 2) {
        FieldsFromOptionOrInterlaced();
        if (mFields != OmekFieldsInterlaced) {
            Op1aError(cls, "CreateHeader", "mFields != OmekFieldsInterlaced");
            return false;
        }
        if ((mY != 576 && mY != 486) || mX != 720) {
            Op1aError(cls, "CreateHeader", "(mY != 576 && mY != 486) || mX != 720");
            return false;
        }
        if (mFrameRate != 25.0 && !InRange(mFrameRate, 29.9, 30.0)) {
            Op1aError(cls, "CreateHeader", "mFrameRate != 25.0 && !( mFrameRate > 29.9 && mFrameRate < 30.0 )");
            return false;
        }
        mHeaderChecked = true;
    }
    const int c = mAudio.mChannels;
    // The tests are chained, so just the first fault found is logged.
    const char* fault = nullptr;
    if (c != 2 && c != 4 && c != 6 && c != 8)
        fault = "unsupported mAudio.mChannels (must be 2, 4, 6, 8))";
    else if (mAudio.mFrequency != 48000)
        fault = "IMX supports only 48000 Hz";
    else if (mAudio.mBits != 16 && mAudio.mBits != 24)
        fault = "unsupported mAudio.mBits";
    if (fault) {
        Op1aError(cls, "CreateHeader", fault);
        // The raster part may have set the flag already. Clearing it makes the next call check
        // again instead of returning true for audio that was refused.
        mHeaderChecked = false;
        return false;
    }
    return true;
}

bool OmekFreeMxfWriterOp1aImx::OpenFile()
{
    const char* cls = ClassName();
    // The unique_ptr takes over the array from GetName and frees it on every return path.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(cls, "OpenFile", "GetName() failed");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(cls, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    const OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    // The file stays in this local owner until KeepOpenedFile at the end, so each early return
    // below destroys it.
    std::unique_ptr<QemMxf::MxfFileOp1a> file(new (std::nothrow) QemMxf::MxfFileOp1a());
    if (!file) {
        Op1aError(cls, "OpenFile", "!mpMXFFile");
        return false;
    }
    if (!InitMxfFileVersionInfo(file.get())) {
        Op1aError(cls, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    file->SetLegacyMode(mIsLegacy);
    file->SetPartitionDuration(0.0);
    file->mNoBasePartition = true;
    if (!settings.ignoreTcGap) {
        file->SetTcGapTracking(true);
        file->SetMaxTcGaps(settings.maxTcGap);
    }
    if (!file->Create(name.get())) {
        Op1aError(cls, "OpenFile", "mpMxfFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    // A value of -1 means that no start timecode was given. The parameters keep their own defaults
    // then, and also when TcToFrame cannot convert the value.
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }
    parameters.mAncEnabled = false;
    parameters.mWriteSystemItem = true;
    parameters.mDuration = mFramesToBeWritten;

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, tc;
    if (mHasVideo) {
        auto* mpeg = new (std::nothrow) EssenceTypeMpeg2ves(this);
        if (!mpeg) {
            Op1aError(cls, "OpenFile", "new EssenceTypeMpeg2ves() failed");
            return false;
        }
        // Owned from here on, before the setters run; mpeg remains a plain pointer used for the
        // calls below.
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
        mPlanarAudio = false;
        file->SetKagSize(512);
    }
    if (mAudio.mChannels > 0) {
        auto* d10 = new (std::nothrow) EssenceTypeD10Audio(this);
        if (!d10) {
            Op1aError(cls, "OpenFile", "!p_essence_type_sound");
            return false;
        }
        audio.reset(d10);
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    // Failing to create this object is logged but does not stop the opening: KeepOpenedFile then
    // gets an empty pointer for it.
    if (!tc)
        Op1aError(cls, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, std::move(tc));
}

// ---------------------------------------------------------------------------
// MPEG-2 422 Intra

OmekFreeMxfWriterMpeg2::OmekFreeMxfWriterMpeg2()
{
    mIsLegacy = false;
    mPlanarAudio = true;
}

OmekFreeMxfWriterMpeg2::~OmekFreeMxfWriterMpeg2()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterMpeg2::~OmekFreeMxfWriterMpeg2");
}

bool OmekFreeMxfWriterMpeg2::GetCapability(unsigned index, const char** line)
{
    // A single entry, so index 0 succeeds and index 1 already ends the list.
    static const std::vector<std::string> lines = {
        CapText(kPixelMpeg422Intra100, 1920, 1080, "25.0", "0xaaaa", "0xaaaa")};
    return CapLine(lines, index, line);
}

const char* OmekFreeMxfWriterMpeg2::GetTypeKey()
{
    return "OP1AMPEG2FREEMXF";
}

bool OmekFreeMxfWriterMpeg2::SupportedPixelTypes(const int** list, int* count)
{
    return AnswerList(kMpeg2Pixels, list, count);
}

bool OmekFreeMxfWriterMpeg2::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits16And24, list, count);
}

// Differs from the D10 check in its order: the default audio is filled in once the raster has
// passed, and the audio tests that follow then see those values.
bool OmekFreeMxfWriterMpeg2::CreateHeader()
{
    const char* cls = ClassName();
    if (mHeaderChecked)
        return true;
    if (!CreateHeaderBase())
        return false;
    if (mX > 2 && mY > 2) {
        if (mPixel != kPixelMpeg422Intra100) {
            Op1aError(cls, "CreateHeader", "mPixel != OmekTypeMpeg422_Intra100");
            return false;
        }
        if (mX != 1920 || mY != 1080) {
            Op1aError(cls, "CreateHeader", "mX != 1920 || mY != 1080");
            return false;
        }
        DefaultAudio(2, 16);
        mHeaderChecked = true;
    }
    // Zero channels are skipped rather than refused. A negative count does enter and fails the
    // range test: -2 is caught by the < 0 comparison before the modulo is reached, while 3 gets as
    // far as the stereo test.
    if (mAudio.mChannels != 0) {
        const char* fault = nullptr;
        if (mAudio.mBits != 16 && mAudio.mBits != 24)
            fault = "mAudio.mBits != 16 && mAudio.mBits != 24";
        else if (mAudio.mChannels > 16 || mAudio.mChannels < 0)
            fault = "mAudio.mChannels > 16 || mAudio.mChannels < 0";
        else if (mAudio.mChannels % 2 != 0)
            fault = "Must be stereo audio";
        else if (mAudio.mFrequency != 48000)
            fault = "mAudio.mFrequency != 48000";
        if (fault) {
            Op1aError(cls, "CreateHeader", fault);
            mHeaderChecked = false;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Registry

const OmekFormatModule& OmekFreeMxfWriterOp1aImxFormat()
{
    // Filled on the first call and kept for the life of the program, so the returned reference
    // does not dangle. typeKey repeats the text of GetTypeKey, so change both together.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1aimxfreemxf";
        m.typeKey = "OP1AIMXFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterOp1aImx>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterMpeg2Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1ampeg2freemxf";
        m.typeKey = "OP1AMPEG2FREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterMpeg2>;
        return m;
    }();
    return module;
}
