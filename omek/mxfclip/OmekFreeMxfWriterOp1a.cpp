/*
 * Writes video, audio and timecode into MXF OP1a files, with one writer class per clip flavour and
 * a registry entry for several of them. A flavour answers queries about its type key, pixel types,
 * audio depths and capability lines from fixed tables. CreateHeader() lets the base writer resolve
 * the clip parameters and then refuses values the flavour can't store. OpenFile() depends on those
 * resolved values: it configures an MXF file object, creates the file on disk, builds the essence
 * types that draw on the writer, and hands them all over together. Writing has to be ended before
 * the flavour is destroyed, because the essence types refer back to the writer.
 */
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceAux.h"
#include "omek/mxfclip/OmekMxfEssenceAvc.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "omek/mxfclip/OmekMxfEssenceXavc.h"
#include "qemcore/OmekOption.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace Op1aFlavour {

// Logs the failed test as text; the caller still has to return false itself. The condition is
// printed through %s, so percent signs in it are harmless, but none of the three strings may be
// null.
void Op1aError(const char* className, const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_OP1A_SOURCE, className, method,
                      condition);
}

// Looks just at whether the variable exists. A variable set to an empty value counts as set, and
// so does one set to "0".
bool IsSet(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

// Passed unchanged to mxflib::UL to make the system item label. The OpenFile() methods share this
// one table, so a change here alters the label in the files of all flavours that write system
// items.
const mxflib::UInt8 kMultipleWrappings[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03,
                                              0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00};

}  // namespace Op1aFlavour

using Op1aFlavour::IsSet;
using Op1aFlavour::kMultipleWrappings;
using Op1aFlavour::Op1aError;

namespace {

// These arrays have static storage because AnswerList() hands out their address, not a copy.
constexpr int kAudioBits16And24[] = {16, 24};
constexpr int kPixelMpeg422Intra100 = 204;
constexpr int kAudioBits16[] = {16};

// Answers a list query with a fixed array.
template <std::size_t N>
bool AnswerList(const int (&values)[N], const int** list, int* count)
{
    // Either output may be null, so a caller can ask for the count alone.
    if (list)
        *list = values;
    if (count)
        *count = static_cast<int>(N);
    return true;
}

// Capability lines: "cap pixel=P,x=X,y=Y,fps=F[,fields=N],audio8=0x0,..."
struct Cap {
    int pixel;
    int x;
    int y;
    const char* fps;
    int fields;  // 0: not given
};

// Turns table rows into text lines, giving all rows of one table the same 16-bit and 24-bit audio
// masks. The row {122, 720, 576, "25.0", 0} with "0xaaaa" twice becomes "cap
// pixel=122,x=720,y=576,fps=25.0,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0"
// and a line feed.
std::vector<std::string> CapLines(const std::vector<Cap>& caps, const char* audio16, const char* audio24)
{
    std::vector<std::string> lines;
    for (const Cap& c : caps) {
        // The rows in use give lines of less than 120 characters. snprintf would cut a longer line
        // at 199 characters and lose its line feed, so check this size before adding keys.
        char line[200];
        // Starts as an empty string, so a row with fields 0 prints no fields entry at all instead
        // of "fields=0".
        char fields[32] = "";
        if (c.fields > 0)
            std::snprintf(fields, sizeof fields, ",fields=%d", c.fields);
        std::snprintf(line, sizeof line,
                      "cap pixel=%d,x=%d,y=%d,fps=%s%s,audio8=0x0,audio16=%s,audio20=0x0,audio24=%s,audio32=0x0\n",
                      c.pixel, c.x, c.y, c.fps, fields, audio16, audio24);
        lines.emplace_back(line);
    }
    return lines;
}

// Lets a caller list the lines by counting up from 0 until the answer is false. At the end the
// pointer is set to null, so a stale line can't be mistaken for a new one. The text belongs to the
// vector, which has to stay alive and unchanged; the tables below are function statics for that
// reason.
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

const std::vector<std::string>& GenericCaps()
{
    // Built on the first call and kept until the program ends, which keeps the c_str() pointers
    // given out by CapLine() valid. The language makes this first initialisation safe when several
    // threads call at once.
    static const std::vector<std::string> lines = CapLines(
        {{122, 720, 576, "25.0", 0},
         {122, 720, 486, "29.97", 0},
         {143, 1920, 1080, "25.0", 2},
         {143, 1920, 1080, "29.97", 2},
         {143, 1920, 1080, "50.0", 1},
         {143, 1920, 1080, "59.94", 1},
         {143, 1280, 720, "50.0", 1},
         {143, 1280, 720, "59.94", 1}},
        "0xaaaa", "0xaaaa");
    return lines;
}

const std::vector<std::string>& AvcIntraCaps()
{
    // The lambda is called at once, so the loops run a single time, for the first caller. Each of
    // the three pixel types yields five 1920x1080 lines and five 1280x720 lines, 30 in total:
    // indexes 0 to 29 are answered and 30 ends the list.
    static const std::vector<std::string> lines = [] {
        std::vector<Cap> caps;
        for (int pixel : {142, 143, 168}) {
            caps.push_back({pixel, 1920, 1080, "23.976", 1});
            // For 1920x1080 at 25.0 and 29.97 the field count is left open, as CreateHeader()
            // takes both progressive and interlaced at these rates.
            caps.push_back({pixel, 1920, 1080, "25.0", 0});
            caps.push_back({pixel, 1920, 1080, "29.97", 0});
            caps.push_back({pixel, 1920, 1080, "50.0", 1});
            caps.push_back({pixel, 1920, 1080, "59.94", 1});
            for (const char* fps : {"23.976", "25.0", "29.97", "50.0", "59.94"})
                caps.push_back({pixel, 1280, 720, fps, 1});
        }
        return CapLines(caps, "0xaaaa", "0xaaaa");
    }();
    return lines;
}

const std::vector<std::string>& AvcProxyCaps()
{
    // The 24-bit mask is 0x0, in step with SupportedAudioBits() and CreateHeader() of the proxy,
    // which accept 16 bits alone. Change the three together.
    static const std::vector<std::string> lines =
        CapLines({{190, 640, 360, "25.0", 0}, {190, 640, 360, "29.97", 0}}, "0xaaaa", "0x0");
    return lines;
}

const std::vector<std::string>& Hdf1Caps()
{
    // The 16-bit mask is 0x0 here and in the two tables below, matching CheckHdfHeader(), which
    // refuses audio that isn't 24-bit.
    static const std::vector<std::string> lines = CapLines({{126, 1920, 1080, "25.0", 2}}, "0x0", "0x8080");
    return lines;
}

const std::vector<std::string>& Hdf2Caps()
{
    static const std::vector<std::string> lines = CapLines({{192, 1920, 1080, "25.0", 2}}, "0x0", "0x8080");
    return lines;
}

const std::vector<std::string>& Hdf3Caps()
{
    static const std::vector<std::string> lines = CapLines({{192, 1280, 720, "50.0", 1}}, "0x0", "0x8080");
    return lines;
}

constexpr int kAudioBits24[] = {24};

// Both bounds are excluded. It serves rates such as 30000/1001 = 29.97002..., which have no exact
// double and may reach the writer rounded in different ways.
bool InRange(double value, double low, double high)
{
    return value > low && value < high;
}

} // namespace

// ---------------------------------------------------------------------------
// Generic

OmekFreeMxfWriterOp1aGeneric::OmekFreeMxfWriterOp1aGeneric() : mPixelTypes{122, 143} {}

// mEnded keeps a file that is already finished from being ended a second time. A destructor can't
// report failure to its caller, so a failed end shows up in the log alone.
OmekFreeMxfWriterOp1aGeneric::~OmekFreeMxfWriterOp1aGeneric()
{
    // The essence types read the clip while the file is finished: end here,
    // while the flavour is whole.
    if (!mEnded && !EndWriting())
        Op1aError(ClassName(), "~" "OmekFreeMxfWriterOp1aGeneric", "EndWriting() failed");
}

// Returns false and a null line once the index is past the last entry.
bool OmekFreeMxfWriterOp1aGeneric::GetCapability(unsigned index, const char** line)
{
    return CapLine(GenericCaps(), index, line);
}

const char* OmekFreeMxfWriterOp1aGeneric::GetTypeKey()
{
    return "OP1AGENERICFREEMXF";
}

// The list is a member of the writer, so the pointer is good only as long as this writer lives.
bool OmekFreeMxfWriterOp1aGeneric::SupportedPixelTypes(const int** list, int* count)
{
    return AnswerList(mPixelTypes, list, count);
}

bool OmekFreeMxfWriterOp1aGeneric::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits16And24, list, count);
}

// The qualified call runs the base version directly. A plain CreateHeader() would dispatch to the
// flavour's override, which calls this method, and would recurse without end.
bool OmekFreeMxfWriterOp1aGeneric::CreateHeaderBase()
{
    if (!OmekFreeMxfWriter::CreateHeader()) {
        Op1aError(ClassName(), "CreateHeader", "CreateHeader() failed");
        return false;
    }
    return true;
}

// Settles the field mode for clips that didn't state one; a mode already known is left alone. The
// option value 1 means progressive and 2 or more means interlaced, while a missing, zero or
// negative value falls back to interlaced with a trace line. The AVC-Intra flavour doesn't use
// this fallback and refuses an unknown mode.
void OmekFreeMxfWriterOp1aGeneric::FieldsFromOptionOrInterlaced()
{
    if (mFields != OmekFieldsUnknown)
        return;
    int fields = 0;
    if (OmekOption("fields", fields, mOptions) && fields > 0) {
        mFields = fields == 1 ? OmekFieldsProgressive : OmekFieldsInterlaced;
    } else {
        mFields = OmekFieldsInterlaced;
        GlobalOmekLog.Logf(OmekLogTrace, 0, "%s%s::CreateHeader - fields unknown, interlaced assumed",
                          OMEK_FREEMXF_WRITER_OP1A_SOURCE, ClassName());
    }
}

// Gives a clip that has only video a silent audio track of the stated layout. Clips of another
// essence type keep their audio settings. The sample rate is not touched, so a check of mFrequency
// that follows still judges the value resolved earlier.
void OmekFreeMxfWriterOp1aGeneric::DefaultAudio(int channels, int bits)
{
    if (mEssenceType != Omek::EssenceTypeVideo)
        return;
    mAudio.mChannels = channels;
    mAudio.mBits = bits;
    mWriteSilentAudio = true;
}

// The base resolves the clip parameters from the options first (pixel
// type, rate, audio); the flavour's checks then judge the resolved values.
bool OmekFreeMxfWriterOp1aGeneric::CreateHeader()
{
    if (!CreateHeaderBase())
        return false;
    // IMX is limited to 720x576 and 720x486, with 2, 4, 6 or 8 audio channels of 16 or 24 bits.
    // Zero channels are refused as well, so an IMX clip without audio doesn't pass.
    if (OmekIo::IsImxPixelType(mPixel)) {
        FieldsFromOptionOrInterlaced();
        if ((mY != 576 && mY != 486) || mX != 720) {
            Op1aError(ClassName(), "CreateHeader", "(mY != 576 && mY != 486) || mX != 720");
            return false;
        }
        const int c = mAudio.mChannels;
        if (c != 2 && c != 4 && c != 6 && c != 8) {
            Op1aError(ClassName(), "CreateHeader", "unsupported mAudio.mChannels (must be 2, 4, 6, 8))");
            return false;
        }
        if (mAudio.mBits != 16 && mAudio.mBits != 24) {
            Op1aError(ClassName(), "CreateHeader", "unsupported mAudio.mBits");
            return false;
        }
        return true;
    }
    if (OmekIo::IsAvcIntraPixelType(mPixel)) {
        if ((mY != 1080 && mY != 720) || (mX != 1920 && mX != 1280)) {
            Op1aError(ClassName(), "CreateHeader", "(mY != 1080 && mY != 720) || (mX != 1920 && mX != 1280)");
            return false;
        }
        return true;
    }
    Op1aError(ClassName(), "CreateHeader", "Unsupported pixel type");
    return false;
}

// Builds the file in a local unique_ptr and gives it to the writer only in the last step. Every
// earlier return therefore destroys the file object and the essence types made so far.
bool OmekFreeMxfWriterOp1aGeneric::OpenFile()
{
    const char* cls = ClassName();
    // GetName() returns an array that the caller has to free; the unique_ptr does so on each
    // return path.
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
    // Refused before the output file exists.
    const bool mpeg2Intra = mPixel == kPixelMpeg422Intra100;
    if (!OmekIo::IsAvcIntraPixelType(mPixel) && !mpeg2Intra) {
        Op1aError(cls, "OpenFile", "Pixel type not supported yet");
        return false;
    }
    const OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    // With std::nothrow a failed allocation gives null rather than an exception, which is why each
    // new in the OpenFile() methods is followed by a null test.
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
    file->SetKagSize(512);
    file->mNoBasePartition = mIsLegacy || mpeg2Intra;
    // The result of OmekOption() is ignored, so the preset false serves as the default.
    bool onTheFly = false;
    OmekOption("mxf_onthefly_creation", onTheFly, mOptions);
    file->ParameterSet().mOnTheFlyCreation = onTheFly;
    file->ParameterSet().mUpdateBodyPartitions = settings.updateBodyPartitions;
    GlobalOmekLog.Logf(OmekLogTrace, settings.updateBodyPartitions ? 1 : 0,
                      "%s%s::OpenFile - update_body_partitions", OMEK_FREEMXF_WRITER_OP1A_SOURCE, cls);
    // Gap tracking needs more than these two setters: further down, gap also forces a timecode
    // essence when no system item is written.
    const bool gap = !settings.ignoreTcGap;
    if (gap) {
        file->SetTcGapTracking(true);
        file->SetMaxTcGaps(settings.maxTcGap);
    }
    // From here on there may be an output file on disk, so the refusals that need no file belong
    // above this call.
    if (!file->Create(name.get())) {
        Op1aError(cls, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    // A timecode of -1 means that the clip has none. Then, and also when TcToFrame() can't convert
    // the value, the parameter set keeps the start it already has and opening goes on.
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }
    parameters.mWriteSystemItem = settings.discontinuousTc;
    parameters.mDuration = mFramesToBeWritten;
    parameters.mAncEnabled = !mpeg2Intra && settings.op1aAvcIntraEnableAnc;
    // The || binds tighter than the ?:, so the duration is 0.0 if either the CBR setting or MPEG-2
    // intra applies, and 10.0 only for AVC-Intra with CBR off.
    file->SetPartitionDuration(settings.op1aAvcIntraEnableCbr || mpeg2Intra ? 0.0 : 10.0);

    // A pointer left null means that the file doesn't carry that kind of essence.
    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, anc, tc;
    if (mHasVideo && mpeg2Intra) {
        // The raw pointer is kept beside the owning one because the setters below belong to the
        // concrete class, while video is typed as the base class.
        auto* mpeg = new (std::nothrow) EssenceTypeMpeg2ves(this);
        if (!mpeg) {
            Op1aError(cls, "OpenFile", "!p_essence_type_video");
            return false;
        }
        video.reset(mpeg);
        mpeg->SetIntraOnlyCodingLabel(true);
        if (!mIsLegacy)
            mpeg->SetWriteFieldDominance(true);
        mpeg->SetUnknownDuration(true);
    } else if (mHasVideo) {
        const bool cbr = settings.op1aAvcIntraEnableCbr;
        // Both branches meet in a pointer to EssenceTypeAvcintra, so the setters below work for
        // the legacy class too. Legacy files differ in a second point: they get no field
        // dominance.
        EssenceTypeAvcintra* avc = mIsLegacy ? new (std::nothrow) EssenceTypeAvcintraGenericOp1aLegacy(this, cbr)
                                             : new (std::nothrow) EssenceTypeAvcintra(this, cbr);
        if (!avc) {
            Op1aError(cls, "OpenFile", "!p_essence_type_video");
            return false;
        }
        video.reset(avc);
        // The edit unit size is declared constant only under the CBR setting, the same flag that
        // was passed to the constructor above.
        if (cbr)
            avc->SetConstantEditUnitSize(true);
        avc->SetWriteSampledOffsets(true);
        if (!mIsLegacy)
            avc->SetWriteFieldDominance(true);
        avc->SetUnknownDuration(true);
    }
    if (parameters.mAncEnabled) {
        auto* aux = new (std::nothrow) EssenceTypeAux(this, settings.op1aAvcIntraEnableCbr);
        if (!aux) {
            Op1aError(cls, "OpenFile", "!essence_source_aux");
            return false;
        }
        anc.reset(aux);
        aux->SetUnknownDuration(true);
        aux->SetAncAutoPreserveMode(settings.ancClosedCaptionsOnly);
    }
    if (mAudio.mChannels > 0) {
        // MPEG-2 intra passes the same constructor arguments as the Hdf flavours, but sets channel
        // status mode 0 where they set 1.
        auto* wave = mpeg2Intra ? new (std::nothrow) EssenceTypeWave(this, true, true, true)
                                : new (std::nothrow) EssenceTypeWave(this, false, false, true);
        if (!wave) {
            Op1aError(cls, "OpenFile", "new EssenceTypeWave failed");
            return false;
        }
        audio.reset(wave);
        if (mpeg2Intra)
            wave->SetAes3ChannelStatusMode(0);
        wave->SetUnknownDuration(true);
        wave->SetWriteSoundEssenceCompression(true);
    }
    if (parameters.mWriteSystemItem)
        parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    // The timecode essence feeds two independent features, so one of them is enough to need it. If
    // it can't be allocated, the error is logged and the file is opened without it, unlike video,
    // audio and ancillary data, where the same failure ends the call.
    if (parameters.mWriteSystemItem || gap) {
        tc.reset(new (std::nothrow) EssenceTypeTc(this));
        if (!tc)
            Op1aError(cls, "OpenFile", "new EssenceTypeTc() failed.");
    }
    // After the moves the local pointers are null and KeepOpenedFile() holds the objects. Its
    // result decides whether the open succeeded.
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), std::move(anc), std::move(tc));
}

// ---------------------------------------------------------------------------
// AVC-Intra

OmekFreeMxfWriterOp1aAVCIntra::OmekFreeMxfWriterOp1aAVCIntra()
{
    mPlanarAudio = false;
    // The CBR setting is read here, at construction, and again in OpenFile(). It must not change
    // in between if the header mode and the file layout are to agree.
    mAvcWithHeaderMode = GlobalOmekFreeMxfWriterSettings().op1aAvcIntraEnableCbr;
}

// Ends writing in the flavour's own destructor: once the base destructor runs, virtual calls no
// longer reach the flavour's overrides. The other flavours below do the same.
OmekFreeMxfWriterOp1aAVCIntra::~OmekFreeMxfWriterOp1aAVCIntra()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterOp1aAVCIntra::~OmekFreeMxfWriterOp1aAVCIntra");
}

bool OmekFreeMxfWriterOp1aAVCIntra::GetCapability(unsigned index, const char** line)
{
    return CapLine(AvcIntraCaps(), index, line);
}

// Reads the environment on each call, whereas the registry entry picks its key once. Set the
// variable before the first use so that both give the same key.
const char* OmekFreeMxfWriterOp1aAVCIntra::GetTypeKey()
{
    return IsSet("USENEWMXFWRITER") ? "OP1AAVCINTRAMXFTK" : "OP1AAVCINTRAFREEMXF";
}

bool OmekFreeMxfWriterOp1aAVCIntra::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {142, 143, 168};
    return AnswerList(kPixels, list, count);
}

bool OmekFreeMxfWriterOp1aAVCIntra::SupportedAudioBits(const int** list, int* count)
{
    return OmekFreeMxfWriterOp1aGeneric::SupportedAudioBits(list, count);
}

bool OmekFreeMxfWriterOp1aAVCIntra::CreateHeader()
{
    const char* cls = ClassName();
    // A header that has passed is not resolved or tested again, so later calls cost nothing and
    // leave the parameters as they are.
    if (mHeaderChecked)
        return true;
    if (!CreateHeaderBase())
        return false;
    // A side of 2 or less counts as a size not yet known. The picture checks are then skipped and
    // mHeaderChecked stays clear, so a later call with the real size runs them.
    if (mX > 2 && mY > 2) {
        if (mFields == OmekFieldsUnknown) {
            int fields = 0;
            if (OmekOption("fields", fields, mOptions) && fields > 0)
                mFields = fields == 1 ? OmekFieldsProgressive : OmekFieldsInterlaced;
        }
        // No default here: a clip whose field mode is given neither by its parameters nor by the
        // option is refused.
        if (mFields == OmekFieldsUnknown) {
            Op1aError(cls, "CreateHeader", "mFields == OmekFieldsUnknown");
            return false;
        }
        const bool wide = (mX == 1920 || mX == 1440) && mY == 1080;
        if (!wide && !(mX == 1280 && mY == 720)) {
            Op1aError(cls, "CreateHeader", "Resolution must be 1920x1080, 1440x1080 or 1280x720");
            return false;
        }
        const double f = mFrameRate;
        const bool film = InRange(f, 23.9, 23.99);
        // 25.0 and 50.0 are exact in a double and can be compared directly; the fractional rates
        // need ranges. A rate of 29.97 passes, while 24.0, 30.0 and 60.0 are refused.
        if (!film && f != 25.0 && !InRange(f, 29.9, 29.99) && f != 50.0 && !InRange(f, 59.9, 59.99)) {
            Op1aError(cls, "CreateHeader", "Wrong framerate. Not 23.98 | 25 | 29.97 | 50 | 59.94!");
            return false;
        }
        // At 1080 lines only the film rate demands progressive; the other rates may be interlaced.
        // The 720-line format is progressive at every rate.
        if (wide && film && mFields != OmekFieldsProgressive) {
            Op1aError(cls, "CreateHeader", "23.98 but not progressive!");
            return false;
        }
        if (!wide && mFields != OmekFieldsProgressive) {
            Op1aError(cls, "CreateHeader", "1280x720 but not progressive!");
            return false;
        }
        mHeaderChecked = true;
    }
    if (mAudio.mChannels >= 1) {
        if (mAudio.mFrequency != 48000) {
            Op1aError(cls, "CreateHeader", "mAudio.mFrequency != 48000");
            return false;
        }
        if (mAudio.mBits != 24 && mAudio.mBits != 16) {
            Op1aError(cls, "CreateHeader", "mAudio.mBits != 24 && mAudio.mBits != 16");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// AVC proxy

OmekFreeMxfWriterOp1aAvcProxy::~OmekFreeMxfWriterOp1aAvcProxy()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterOp1aAvcProxy::~OmekFreeMxfWriterOp1aAvcProxy");
}

bool OmekFreeMxfWriterOp1aAvcProxy::GetCapability(unsigned index, const char** line)
{
    return CapLine(AvcProxyCaps(), index, line);
}

const char* OmekFreeMxfWriterOp1aAvcProxy::GetTypeKey()
{
    return "OP1AAVCPROXYFREEMXF";
}

bool OmekFreeMxfWriterOp1aAvcProxy::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {190};
    return AnswerList(kPixels, list, count);
}

bool OmekFreeMxfWriterOp1aAvcProxy::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits16, list, count);
}

// Accepts one H.264 type, even widths from 176 to 960 and even heights from 112 to 544: 640x360
// passes, 641x360 doesn't. The audio rules, including the AAC bit rate, apply only if there are
// channels, so a clip without audio may carry any bit rate value.
bool OmekFreeMxfWriterOp1aAvcProxy::CreateHeader()
{
    const char* cls = ClassName();
    if (!CreateHeaderBase())
        return false;
    if (mPixel != OmekTypeH264VESConstrainedBaseline) {
        Op1aError(cls, "CreateHeader", "mPixel != OmekTypeH264VESConstrainedBaseline");
        return false;
    }
    if (mX > 960 || mX < 176 || mX % 2 > 0) {
        Op1aError(cls, "CreateHeader", "mX > 960 || mX < 176 || mX % 2 > 0");
        return false;
    }
    if (mY > 544 || mY < 112 || mY % 2 > 0) {
        Op1aError(cls, "CreateHeader", "mY > 544 || mY < 112 || mY % 2 > 0");
        return false;
    }
    if (mAudio.mChannels > 0) {
        if (mAudio.mBits != 16) {
            Op1aError(cls, "CreateHeader", "mAudio.mBits != 16");
            return false;
        }
        if (mAudio.mChannels > 16) {
            Op1aError(cls, "CreateHeader", "mAudio.mChannels > 16 || mAudio.mChannels <= 0");
            return false;
        }
        // Channels are taken in pairs: after the limit above, the even counts from 2 to 16 remain.
        if (mAudio.mChannels % 2) {
            Op1aError(cls, "CreateHeader", "Must be stereo audio");
            return false;
        }
        if (mAacBitrate != 64 && mAacBitrate != 96 && mAacBitrate != 128) {
            Op1aError(cls, "CreateHeader", "AAC encoding bit rate must be 64, 96 or 128");
            return false;
        }
        if (mAudio.mFrequency != 48000) {
            Op1aError(cls, "CreateHeader", "mAudio.mFrequency != 48000");
            return false;
        }
    }
    return true;
}

// Runs the same steps as the generic OpenFile(), but with its own file class, H.264 and AAC
// essences, and ancillary data and system items always requested. It does its own handover at the
// end instead of calling KeepOpenedFile().
bool OmekFreeMxfWriterOp1aAvcProxy::OpenFile()
{
    const char* cls = ClassName();
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(cls, "OpenFile", "GetName() failed");
        return false;
    }
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(cls, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOP1aAvcProxy> file(new (std::nothrow) QemMxf::MxfFileOP1aAvcProxy());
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
    if (!file->Create(name.get())) {
        Op1aError(cls, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }
    parameters.mAncEnabled = true;
    parameters.mWriteSystemItem = true;

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, anc, tc;
    if (mHasVideo) {
        video.reset(new (std::nothrow) EssenceTypeH264Video(this));
        if (!video) {
            Op1aError(cls, "OpenFile", "new EssenceTypeH264Video() failed");
            return false;
        }
    }
    // Ancillary data is optional. If the allocation fails, the flag set above is taken back, so
    // the file doesn't announce data that has no source.
    anc.reset(new (std::nothrow) EssenceTypeAux(this, false));
    if (!anc) {
        Op1aError(cls, "OpenFile", "new EssenceTypeAux() failed. No ANC data will be written.");
        parameters.mAncEnabled = false;
    }
    if (mAudio.mChannels > 0) {
        audio.reset(new (std::nothrow) EssenceTypeAAC(this, mAacBitrate));
        if (!audio) {
            Op1aError(cls, "OpenFile", "new EssenceTypeAAC() failed");
            return false;
        }
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        Op1aError(cls, "OpenFile", "new OmekMxfEssenceType() failed. No system items will be written.");
    // Has to be read before the next statement, since release() leaves tc null.
    mHasTimecodeEssence = tc != nullptr;
    // release() gives up ownership, so from this call on the file object is responsible for the
    // four essence types. Null stands for a kind that isn't present.
    file->SetEssenceTypes(video.release(), audio.release(), anc.release(), tc.release());
    if (!file->PrepareInputStreamManager()) {
        Op1aError(cls, "OpenFile", "mpMXFFile->PrepareInputStreamManager() failed");
        return false;
    }
    // The writer takes the file and reports itself open only after the stream manager is ready; a
    // failure above leaves both members untouched.
    mpMXFFile = std::move(file);
    mIsOpen = true;
    return true;
}

// ---------------------------------------------------------------------------
// Hdf1

OmekFreeMxfWriterOp1aHdf1::OmekFreeMxfWriterOp1aHdf1()
{
    mIsLegacy = false;
    mPlanarAudio = true;
}

OmekFreeMxfWriterOp1aHdf1::~OmekFreeMxfWriterOp1aHdf1()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterOp1aHdf1::~OmekFreeMxfWriterOp1aHdf1");
}

bool OmekFreeMxfWriterOp1aHdf1::GetCapability(unsigned index, const char** line)
{
    return CapLine(Hdf1Caps(), index, line);
}

const char* OmekFreeMxfWriterOp1aHdf1::GetTypeKey()
{
    return "OP1AHDF1FREEMXF";
}

bool OmekFreeMxfWriterOp1aHdf1::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {126};
    return AnswerList(kPixels, list, count);
}

bool OmekFreeMxfWriterOp1aHdf1::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits24, list, count);
}

// The arguments demand 1920x1080 interlaced at exactly 25.0, and give clips with only video 8
// silent channels.
bool OmekFreeMxfWriterOp1aHdf1::CreateHeader()
{
    return CheckHdfHeader(1920, 1080, 25.0, 8, false);
}

bool OmekFreeMxfWriterOp1aHdf1::OpenFile()
{
    const char* cls = ClassName();
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(cls, "OpenFile", "GetName() failed");
        return false;
    }
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(cls, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aHdf1> file(new (std::nothrow) QemMxf::MxfFileOp1aHdf1());
    if (!file) {
        Op1aError(cls, "OpenFile", "!mpMXFFile");
        return false;
    }
    const OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    file->SetLegacyMode(mIsLegacy);
    // Hdf1 aligns to a KLV grid of 512 bytes and sets both a partition size and a duration of 9.6.
    // Hdf2 and Hdf3 share the size but use a grid of 1, which adds no alignment padding, and a
    // duration of 0.0.
    file->SetKagSize(512);
    file->SetPartitionSize(3145728);
    file->SetPartitionDuration(9.6);
    if (!settings.ignoreTcGap) {
        file->SetTcGapTracking(true);
        file->SetMaxTcGaps(settings.maxTcGap);
    }
    if (!InitMxfFileVersionInfo(file.get())) {
        Op1aError(cls, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    if (!file->Create(name.get())) {
        Op1aError(cls, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }
    bool onTheFly = false;
    OmekOption("mxf_onthefly_creation", onTheFly, mOptions);
    parameters.mOnTheFlyCreation = onTheFly;
    parameters.mWriteSystemItem = true;
    parameters.mDuration = mFramesToBeWritten;

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, tc;
    if (mHasVideo) {
        // As in the generic writer, the concrete pointer is used for the setters after video has
        // taken ownership.
        auto* mpeg = new (std::nothrow) EssenceTypeMpeg2ves(this);
        if (!mpeg) {
            Op1aError(cls, "OpenFile", "new EssenceTypeMpeg2ves() failed");
            return false;
        }
        video.reset(mpeg);
        mpeg->SetWriteClosedGOP(true);
        mpeg->SetWriteSingleSequence(true);
        mpeg->SetUnknownDuration(true);
        mpeg->SetWriteFieldDominance(true);
        mpeg->SetWriteSignalStandard(true);
        mpeg->SetWriteStoredF2Offset(true);
        mpeg->SetWriteSampledOffsets(true);
        mpeg->SetWriteDisplayOffsets(true);
        mpeg->SetWriteDisplayF2Offset(true);
        mpeg->SetWriteTransferCharacteristic(true);
        mpeg->SetWriteImageStartEndOffset(true);
        mpeg->SetWriteColorSiting(true);
        mpeg->SetWriteColorRange(true);
        mpeg->SetWritePaddingBits(true);
        mpeg->SetWriteReferenceLevels(true);
        mpeg->SetWriteBPictureCount(true);
        mpeg->SetWriteMaxGOP(true);
        mpeg->SetWriteIdenticalGOP(true, true);
        mpeg->SetWriteConstantBFrames(true, true);
        mpeg->SetAfd(8);
    }
    if (mAudio.mChannels > 0) {
        auto* wave = new (std::nothrow) EssenceTypeWave(this, true, true, true);
        if (!wave) {
            Op1aError(cls, "OpenFile", "new EssenceTypeWave failed");
            return false;
        }
        audio.reset(wave);
        wave->SetAes3ChannelStatusMode(1);
        wave->SetUnknownDuration(true);
        wave->SetWriteSoundEssenceCompression(true);
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        Op1aError(cls, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    // The nullptr is the place of the ancillary essence, which the Hdf flavours don't write.
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, std::move(tc));
}

// ---------------------------------------------------------------------------
// Hdf2, Hdf3

OmekFreeMxfWriterOp1aHdf2::OmekFreeMxfWriterOp1aHdf2()
{
    mIsLegacy = false;
    mPlanarAudio = true;
}

OmekFreeMxfWriterOp1aHdf2::~OmekFreeMxfWriterOp1aHdf2()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterOp1aHdf2::~OmekFreeMxfWriterOp1aHdf2");
}
// Hdf3 builds on Hdf2, so the Hdf2 destructor runs after this one. Ending here lets the file
// finish while the Hdf3 part still exists.
OmekFreeMxfWriterOp1aHdf3::~OmekFreeMxfWriterOp1aHdf3()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterOp1aHdf3::~OmekFreeMxfWriterOp1aHdf3");
}

bool OmekFreeMxfWriterOp1aHdf2::GetCapability(unsigned index, const char** line)
{
    return CapLine(Hdf2Caps(), index, line);
}

bool OmekFreeMxfWriterOp1aHdf3::GetCapability(unsigned index, const char** line)
{
    return CapLine(Hdf3Caps(), index, line);
}

const char* OmekFreeMxfWriterOp1aHdf2::GetTypeKey()
{
    return "OP1AHDF2FREEMXF";
}

const char* OmekFreeMxfWriterOp1aHdf3::GetTypeKey()
{
    return "OP1AHDF3FREEMXF";
}

bool OmekFreeMxfWriterOp1aHdf2::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {192};
    return AnswerList(kPixels, list, count);
}

bool OmekFreeMxfWriterOp1aHdf2::SupportedAudioBits(const int** list, int* count)
{
    return AnswerList(kAudioBits24, list, count);
}

// Common header check of the three Hdf flavours, which differ only in the arguments. The size and
// rate messages are picked by the progressive flag and contain fixed numbers, so a flavour with
// another size or rate needs new texts as well.
bool OmekFreeMxfWriterOp1aGeneric::CheckHdfHeader(int width, int height, double rate, int defaultChannels,
                                                  bool progressive)
{
    const char* cls = ClassName();
    if (mHeaderChecked)
        return true;
    if (!CreateHeaderBase())
        return false;
    if (mX > 2 && mY > 2) {
        const int want = progressive ? OmekFieldsProgressive : OmekFieldsInterlaced;
        // An unknown mode takes the option if it is positive, otherwise the mode this flavour
        // wants. Only a mode that was stated can therefore fail the next test: with the option at
        // 1, Hdf2 is refused and Hdf3 passes.
        if (mFields == OmekFieldsUnknown) {
            int fields = 0;
            if (OmekOption("fields", fields, mOptions) && fields > 0)
                mFields = fields == 1 ? OmekFieldsProgressive : OmekFieldsInterlaced;
            else
                mFields = want;
        }
        if (mFields != want) {
            Op1aError(cls, "CreateHeader",
                      progressive ? "mFields != OmekFieldsProgressive" : "mFields != OmekFieldsInterlaced");
            return false;
        }
        if (mY != height || mX != width) {
            Op1aError(cls, "CreateHeader", progressive ? "mY != 720 || mX != 1280" : "mY != 1080 || mX != 1920");
            return false;
        }
        if (mFrameRate != rate) {
            Op1aError(cls, "CreateHeader", progressive ? "mFrameRate != 50.0" : "mFrameRate != 25.0");
            return false;
        }
        // Must come before the audio checks, so that they judge the defaults and not the empty
        // audio settings of a clip with only video.
        DefaultAudio(defaultChannels, 24);
        mHeaderChecked = true;
    }
    if (mAudio.mChannels > 16) {
        Op1aError(cls, "CreateHeader", "mAudio.mChannels > 16");
        // The flag was set as soon as the picture passed. Each audio failure clears it again,
        // otherwise the next call would return true at the top without looking at the audio.
        mHeaderChecked = false;
        return false;
    }
    if (mAudio.mFrequency != 48000) {
        Op1aError(cls, "CreateHeader", "mAudio.mFrequency != 48000");
        mHeaderChecked = false;
        return false;
    }
    if (mAudio.mBits != 24) {
        Op1aError(cls, "CreateHeader", "mAudio.mBits != 24");
        mHeaderChecked = false;
        return false;
    }
    return true;
}

bool OmekFreeMxfWriterOp1aHdf2::CreateHeader()
{
    return CheckHdfHeader(1920, 1080, 25.0, 8, false);
}

// Differs from the other two by asking for 1280x720 progressive at exactly 50.0, with 2 silent
// channels as the default.
bool OmekFreeMxfWriterOp1aHdf3::CreateHeader()
{
    return CheckHdfHeader(1280, 720, 50.0, 2, true);
}

// The derived file class is all that separates the two OpenFile() versions. A failed allocation is
// passed on as null and reported inside OpenHdfFile().
bool OmekFreeMxfWriterOp1aHdf2::OpenFile()
{
    return OpenHdfFile(new (std::nothrow) QemMxf::MxfFileOp1aHdf2());
}

bool OmekFreeMxfWriterOp1aHdf3::OpenFile()
{
    return OpenHdfFile(new (std::nothrow) QemMxf::MxfFileOp1aHdf3());
}

bool OmekFreeMxfWriterOp1aHdf2::OpenHdfFile(QemMxf::MxfFileOp1a* created)
{
    const char* cls = ClassName();
    // Takes ownership before anything can fail, so the early returns for the name and the
    // dictionary free the object. The null test may come later because nothing uses the pointer
    // until then.
    std::unique_ptr<QemMxf::MxfFileOp1a> file(created);
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Op1aError(cls, "OpenFile", "GetName() failed");
        return false;
    }
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Op1aError(cls, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    if (!file) {
        Op1aError(cls, "OpenFile", "!mpMXFFile");
        return false;
    }
    const OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    file->SetLegacyMode(mIsLegacy);
    file->SetKagSize(1);
    file->SetPartitionDuration(0.0);
    file->SetPartitionSize(3145728);
    const bool gap = !settings.ignoreTcGap;
    if (gap) {
        file->SetTcGapTracking(true);
        file->SetMaxTcGaps(settings.maxTcGap);
    }
    if (!InitMxfFileVersionInfo(file.get())) {
        Op1aError(cls, "OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    if (!file->Create(name.get())) {
        Op1aError(cls, "OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }
    bool onTheFly = false;
    OmekOption("mxf_onthefly_creation", onTheFly, mOptions);
    parameters.mOnTheFlyCreation = onTheFly;
    parameters.mWriteSystemItem = true;
    parameters.mDuration = mFramesToBeWritten;
    // Body partitions are always updated here, while the generic writer follows the setting of the
    // same name.
    parameters.mUpdateBodyPartitions = true;

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio, tc;
    if (mHasVideo) {
        auto* xavc = new (std::nothrow) EssenceTypeXAVC(this);
        if (!xavc) {
            Op1aError(cls, "OpenFile", "new EssenceTypeXAVC() failed");
            return false;
        }
        video.reset(xavc);
        xavc->SetUnknownDuration(true);
        xavc->SetWriteFieldDominance(true);
        xavc->SetWriteSignalStandard(true);
        xavc->SetWriteStoredF2Offset(true);
        xavc->SetWriteSampledOffsets(true);
        xavc->SetWriteDisplayOffsets(true);
        xavc->SetWriteDisplayF2Offset(true);
        xavc->SetWriteTransferCharacteristic(true);
        xavc->SetWriteImageStartEndOffset(true);
        xavc->SetWriteColorSiting(true);
        xavc->SetWriteColorRange(true);
        xavc->SetWritePaddingBits(true);
        xavc->SetWriteReferenceLevels(true);
        xavc->SetAfd(8);
    }
    if (mAudio.mChannels > 0) {
        auto* wave = new (std::nothrow) EssenceTypeWave(this, true, true, true);
        if (!wave) {
            Op1aError(cls, "OpenFile", "new EssenceTypeWave failed");
            return false;
        }
        audio.reset(wave);
        wave->SetAes3ChannelStatusMode(1);
        wave->SetUnknownDuration(true);
        wave->SetWriteSoundEssenceCompression(true);
    }
    parameters.mSystemItemLabel.reset(new (std::nothrow) mxflib::UL(kMultipleWrappings));
    tc.reset(new (std::nothrow) EssenceTypeTc(this));
    if (!tc)
        Op1aError(cls, "OpenFile", "new EssenceTypeTc() failed. No system items will be written.");
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, std::move(tc));
}

// ---------------------------------------------------------------------------
// Registry

const OmekFormatModule& OmekFreeMxfWriterOp1aAVCIntraFormat()
{
    // The entry is built on the first call and lives until the program ends, so callers may keep
    // the reference. The environment variable is read at that moment and has no effect on the
    // entry afterwards.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = IsSet("USENEWMXFWRITER") ? "op1aavcintramxftk" : "op1aavcintrafreemxf";
        m.typeKey = IsSet("USENEWMXFWRITER") ? "OP1AAVCINTRAMXFTK" : "OP1AAVCINTRAFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterOp1aAVCIntra>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterOp1aAvcProxyFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1aavcproxyfreemxf";
        // The same literal is returned by GetTypeKey() of the class, and nothing ties the two
        // together, so change both at once. This holds for the entries below too.
        m.typeKey = "OP1AAVCPROXYFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterOp1aAvcProxy>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterOp1aHdf1Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1ahdf1freemxf";
        m.typeKey = "OP1AHDF1FREEMXF";
        // Stores the creation function without calling it, so registering a flavour doesn't
        // construct a writer.
        m.create = OmekCreate<OmekFreeMxfWriterOp1aHdf1>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterOp1aHdf2Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1ahdf2freemxf";
        m.typeKey = "OP1AHDF2FREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterOp1aHdf2>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterOp1aHdf3Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1ahdf3freemxf";
        m.typeKey = "OP1AHDF3FREEMXF";
        // This is the line that ties the entry to its class; an entry copied for a new flavour
        // compiles even if it still creates the old one.
        m.create = OmekCreate<OmekFreeMxfWriterOp1aHdf3>;
        return m;
    }();
    return module;
}
