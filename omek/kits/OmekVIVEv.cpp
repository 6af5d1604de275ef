/*
 * Holds what the kit-written MXF clip types have in common: capability lists, settings, starting
 * and stopping the kit, and the checks made before a clip is written. Nearly every decision
 * switches on the file type given to the constructor. CreateHeader leads the way to writing: it
 * settles the picture options, then the sound options, which depend on the pixel type, and finally
 * checks raster and frame rate. Settings are process-wide and are copied to the other MXF writers
 * after each accepted line; the kit's user count and start flag are guarded by one lock. Reading
 * is refused throughout.
 */
#include "omek/kits/OmekVIVEv.h"

#include "omek/codec/OmekDnxhd.h"
#include "omek/io/OmekSound.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "platform/os/KnownFolders.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "qemcore/FrameSizes.h"
#include "qemcore/MetadataTags.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "qemcore/OmekOption.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace mxftk = opencube::mxf_tk_2_7;

#define VIVEV_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VIVEV_SOURCE text)
// The value takes the place of the source line in the log entry, so a trace about a pixel type
// shows that type as its number. The text must be a string literal, because it is joined to
// OMEK_VIVEV_SOURCE at compile time.
#define VIVEV_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_VIVEV_SOURCE text)

namespace {

bool IsSet(const char* variable)
{
    // Presence alone counts: a variable set to 0 is still set.
    return std::getenv(variable) != nullptr;
}

// ---------------------------------------------------------------------------
// Capability tables

struct Raster {
    int x, y;
    // Kept as text so that the capability line shows exactly these digits, without rounding or
    // locale effects of number formatting.
    const char* fps;
    int fields;  // 0: no fields key
};

const Raster kSd625 = {720, 576, "25.0", 0};
const Raster kSd525 = {720, 486, "29.97", 0};

std::string CapLine(int pixel, const Raster& r, unsigned audio16, unsigned audio24)
{
    // The longest line these tables produce is a little over 110 characters, so 200 leaves room;
    // snprintf would cut a longer one instead of overrunning. The audio masks agree with
    // CreateHeaderAudio when bit n is read as n + 1 channels: 0xaa gives 2, 4, 6 and 8 for IMX,
    // and 0x8a gives 2, 4 and 8 for P2.
    char text[200];
    char fields[16] = "";
    if (r.fields)
        std::snprintf(fields, sizeof fields, ",fields=%d", r.fields);
    std::snprintf(text, sizeof text,
                  "cap pixel=%d,x=%d,y=%d,fps=%s%s,audio8=0x0,audio16=0x%x,audio20=0x0,audio24=0x%x,audio32=0x0\n",
                  pixel, r.x, r.y, r.fps, fields, audio16, audio24);
    return text;
}

using Lines = std::vector<std::string>;

void Add(Lines& lines, int pixel, std::initializer_list<Raster> rasters, unsigned audio16, unsigned audio24)
{
    // Lines are appended in the order of the rasters. That order is visible outside, since
    // GetCapability addresses lines by index.
    for (const Raster& r : rasters)
        lines.push_back(CapLine(pixel, r, audio16, audio24));
}

// The ten DV / DVCPRO lines (133, 129, 128 in SD; 127 in HD).
void AddDvLines(Lines& lines, unsigned audio16, unsigned audio24)
{
    // Three pixel types with two SD rasters make six lines, and the four HD rasters of 127
    // complete the ten.
    for (int pixel : {133, 129, 128})
        Add(lines, pixel, {{720, 576, "25.0", 2}, {720, 486, "29.97", 2}}, audio16, audio24);
    Add(lines, 127, {{1920, 1080, "25.0", 2}, {1920, 1080, "29.97", 2}, {1280, 720, "50.0", 1}, {1280, 720, "59.94", 1}},
        audio16, audio24);
}

// The first ten DNxHD lines.
void AddDnxhdLines(Lines& lines, unsigned audio16, unsigned audio24)
{
    // The rasters repeat the rule CheckSettings enforces for OP-Atom clips: 96 to 98, 102 to 104
    // and 106 are 1920x1080, 99 to 101 are 1280x720. A change here needs the same change there.
    for (int pixel : {96, 97, 98, 106})
        Add(lines, pixel, {{1920, 1080, "-1.0", 1}}, audio16, audio24);
    for (int pixel : {99, 100, 101})
        Add(lines, pixel, {{1280, 720, "-1.0", 1}}, audio16, audio24);
    for (int pixel : {102, 103, 104})
        Add(lines, pixel, {{1920, 1080, "-1.0", 2}}, audio16, audio24);
}

// Shared by the P2 and OP1a AVC-Intra tables. The array behind an initializer_list declared at
// namespace scope lives as long as the list, so it can be passed by value at any time.
const std::initializer_list<Raster> kHd720Five = {
    {1280, 720, "23.976", 1}, {1280, 720, "25.0", 1}, {1280, 720, "29.97", 1}, {1280, 720, "50.0", 1},
    {1280, 720, "59.94", 1}};

Lines BuildCapabilities(unsigned fileType)
{
    Lines lines;
    // A type without a case yields an empty list, which GetCapability reports as having no line at
    // index 0.
    switch (fileType) {
    case OmekVIVEv::TypeXdcamImx:
        // Two separate loops put the 625-line entries of the three pixel types before the 525-line
        // ones; a single loop over both rasters would interleave them.
        for (int pixel : {122, 123, 124})
            Add(lines, pixel, {kSd625}, 0xaa, 0xa);
        for (int pixel : {122, 123, 124})
            Add(lines, pixel, {kSd525}, 0xaa, 0xa);
        break;
    case OmekVIVEv::TypeXdcamHd: {
        const std::initializer_list<Raster> five = {{1920, 1080, "25.0", 0}, {1920, 1080, "29.97", 0},
                                                    {1920, 1080, "23.976", 0}, {1280, 720, "50.0", 1},
                                                    {1280, 720, "59.94", 1}};
        // Pixel type 126 is offered with 24-bit sound and the others with 16-bit, matching the
        // defaults CreateHeaderAudio takes for this file type.
        Add(lines, 126, five, 0x0, 0x80);
        Add(lines, 136, {{1920, 1080, "25.0", 0}, {1920, 1080, "29.97", 0}, {1920, 1080, "23.976", 0}}, 0xa, 0x0);
        Add(lines, 137, five, 0xa, 0x0);
        Add(lines, 138, five, 0xa, 0x0);
        break;
    }
    case OmekVIVEv::TypeAvidOpAtom:
        AddDnxhdLines(lines, 0xffff, 0xffff);
        AddDvLines(lines, 0xffff, 0xffff);
        break;
    case OmekVIVEv::TypeP2:
        AddDvLines(lines, 0x8a, 0x0);
        for (int pixel : {142, 143, 168}) {
            Add(lines, pixel,
                {{1920, 1080, "23.976", 1}, {1920, 1080, "25.0", 1}, {1920, 1080, "29.97", 1},
                 {1920, 1080, "25.0", 2}, {1920, 1080, "29.97", 2}},
                0x8a, 0x0);
            Add(lines, pixel, kHd720Five, 0x8a, 0x0);
        }
        // The last P2 entry is no raster line. A caller walking the list has to tell the two kinds
        // apart by the first word, "cap" or "ext_meta".
        lines.push_back("ext_meta tags=[TagP2UserClipName,TagP2Creator,TagP2LastUpdatePerson,TagP2Shooter,"
                        "TagP2PlaceName,TagP2ProgramName,TagP2SceneNumber,TagP2TakeNumber,TagP2Reporter,"
                        "TagP2Purpose,TagP2Object],default_tape_name=TagP2ProgramName\n");
        break;
    case OmekVIVEv::TypeXdcamDv:
        Add(lines, 133, {{720, 576, "25.0", 2}, {720, 486, "29.97", 2}}, 0x8, 0x0);
        break;
    case OmekVIVEv::TypeOp1aDnxhd:
        AddDnxhdLines(lines, 0xaaaa, 0xaaaa);
        break;
    case OmekVIVEv::TypeOp1aDvcpro:
        AddDvLines(lines, 0xaaaa, 0xaaaa);
        break;
    case OmekVIVEv::TypeOp1aAvcIntra:
        for (int pixel : {142, 143, 168}) {
            Add(lines, pixel,
                {{1920, 1080, "23.976", 1}, {1920, 1080, "25.0", 1}, {1920, 1080, "29.97", 1},
                 {1920, 1080, "25.0", 2}, {1920, 1080, "29.97", 2}, {1920, 1080, "50.0", 1},
                 {1920, 1080, "59.94", 1}},
                0xaaaa, 0xaaaa);
            Add(lines, pixel, kHd720Five, 0xaaaa, 0xaaaa);
        }
        break;
    case OmekVIVEv::TypeOp1aXdcamEx:
        // Each raster is listed twice, once with 24-bit and once with 16-bit sound, instead of one
        // line carrying both masks.
        Add(lines, 166, {{1920, 1080, "25.0", 0}}, 0x0, 0xa);
        Add(lines, 166, {{1920, 1080, "25.0", 0}}, 0xa, 0x0);
        Add(lines, 166, {{1280, 720, "50.0", 1}}, 0x0, 0xa);
        Add(lines, 166, {{1280, 720, "50.0", 1}}, 0xa, 0x0);
        break;
    case OmekVIVEv::TypeOp1aJp2k:
        // Five pixel types with fifteen rasters each give 75 lines. Sound is 24-bit alone, as
        // SupportedAudioBits and CreateHeaderAudio also demand for this type.
        for (int pixel : {44, 59, 45, 164, 165})
            Add(lines, pixel,
                {kSd625, kSd525, {1280, 720, "23.976", 0}, {1280, 720, "24.0", 0}, {1280, 720, "25.0", 0},
                 {1280, 720, "29.97", 0}, {1280, 720, "30.0", 0}, {1280, 720, "50.0", 0}, {1280, 720, "59.94", 0},
                 {1280, 720, "60.0", 0}, {1920, 1080, "23.976", 0}, {1920, 1080, "24.0", 0},
                 {1920, 1080, "25.0", 0}, {1920, 1080, "29.97", 0}, {1920, 1080, "30.0", 0}},
                0x0, 0xff);
        break;
    case OmekVIVEv::TypeOp1aMpeg2:
        Add(lines, 126,
            {{1920, 1080, "25.0", 0}, {1920, 1080, "29.97", 0}, {1920, 1080, "23.976", 1}, {1280, 720, "50.0", 1},
             {1280, 720, "59.94", 1}},
            0xaaaa, 0xaaaa);
        break;
    default:
        break;
    }
    return lines;
}

const Lines& Capabilities(unsigned fileType)
{
    // Built for every type on the first call, with the thread-safe initialisation of a local
    // static, and not changed afterwards. The text pointers GetCapability hands out therefore stay
    // valid while the program runs.
    static const std::vector<Lines> tables = [] {
        // Thirteen slots let the file type serve directly as the index; slot 0 stays empty.
        std::vector<Lines> all(13);
        for (unsigned type = 1; type <= 12; ++type)
            all[type] = BuildCapabilities(type);
        return all;
    }();
    static const Lines none;
    return fileType < tables.size() ? tables[fileType] : none;
}

// ---------------------------------------------------------------------------
// Kit start and end

std::mutex gKitLock;
// Read and written with gKitLock held. The count covers every InitVIVEv call, including one whose
// start failed, so such a call has to be balanced by CloseVIVEv as well.
int gKitUsers = 0;
bool gKitInitialized = false;

mxftk::I_mxf_error_handler* ErrorHandler()
{
    mxftk::I_mxf_error_handler* handler = nullptr;
    if (!mxftk::GetMxfErrorHandlerInterface(&handler))
        return nullptr;
    return handler;
}

// InitVIVEv with the lock held.
bool InitLocked()
{
    ++gKitUsers;
    // Later users share the running kit. After a failed start the flag is still false, so the next
    // user tries again.
    if (gKitInitialized)
        return true;
    // The kit writes header metadata with the MXF library's dictionary.
    if (!QemMxf::LoadFreeMxfDictionary())
        VIVEV_ERROR("OmekVIVEv::InitVIVEv - QemMxf::LoadFreeMxfDictionary() failed");
    const std::string folder = qemos::ProgramFolder();
    const bool started = mxftk::InitMXF_TK2(folder.c_str());
    mxftk::I_mxf_error_handler* handler = nullptr;
    if (mxftk::GetMxfErrorHandlerInterface(&handler) && handler) {
        // The kit counts as started only when both the start succeeded and its error handler can
        // be had, because later failures could not be reported without the handler.
        if (started) {
            gKitInitialized = true;
            return true;
        }
        VIVEV_ERROR("OmekVIVEv::InitVIVEv - OmekVIVEv::InitVIVEv - InitMXF_TK2() failed!");
        // The errors are logged before the reset, which empties the list; otherwise the next
        // failure would report these again.
        OmekVIVEv::LogVivEvErrors();
        handler->Reset();
        return false;
    }
    VIVEV_ERROR("OmekVIVEv::InitVIVEv - GetMxfErrorHandlerInterface() failed!");
    // Without the error handler a kit that did start is closed again: the flag stays false, and
    // the next user would otherwise start it a second time.
    if (started && !mxftk::CloseMXF_TK())
        VIVEV_ERROR("OmekVIVEv::InitVIVEv - CloseMXF_TK() failed");
    return false;
}

}  // namespace

VIVEvSettings& GlobalVIVEvSettings()
{
    // Created on first use, so it is ready for callers that run during static initialisation. No
    // lock guards the values.
    static VIVEvSettings settings;
    return settings;
}

// ---------------------------------------------------------------------------
// Construction

OmekVIVEv::OmekVIVEv(unsigned fileType) : mFileType(fileType)
{
    mIsContainer = true;
    // Sound goes to the kit as Broadcast Wave data: little-endian.
    mLittleEndian = true;
    mHasVideo = true;
    mHasAudio = true;
    // -1 marks a raster not yet known; CreateHeader leaves out CheckSettings while a side is below
    // 3.
    mX = -1;
    mY = -1;
    mAudioTrackCount = 0;
}

// By now the parts of a derived class are destroyed, and a call from here does not reach a derived
// override. A derived class that needs its own ending must run it in its own destructor or before.
OmekVIVEv::~OmekVIVEv()
{
    // A clip written and not ended is ended here: its failure is logged
    // once, with its cause, by the end of writing.
    if (!mImps.empty())
        EndWriting();
}

bool OmekVIVEv::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (!FinishWriting()) {
        VIVEV_ERROR("OmekVIVEv::EndWriting - FinishWriting() failed");
        // The failure is remembered: a repeated call still answers false, even when there is
        // nothing left to finish, and the base class's ending is not run.
        mEndFailed = true;
    }
    if (mEndFailed)
        return false;
    return OmekIo::EndWriting();
}

std::string OmekVIVEv::P2CardRoot() const
{
    std::string path = mP2VideoPath;
    // Backslashes become slashes so that one search covers both spellings, and the returned path
    // uses slashes as well. "D:\card\CONTENTS\VIDEO\a.mxf" gives "D:/card/"; the search is
    // case-sensitive.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const std::size_t contents = path.find("/CONTENTS/");
    if (contents != std::string::npos)
        return path.substr(0, contents + 1);
    // A path outside a card structure falls back to the folder the video file lies in.
    return ParentFolderOfPath(path);
}

std::string OmekVIVEv::FileType2String(int fileType)
{
    return FileTypeName(fileType);
}

const char* OmekVIVEv::FileTypeName(int fileType)
{
    // By file type 1 to 12; type 9 (OP1a XDCAM EX) has no name of its own.
    static const char* const names[] = {"opencubemxftk",   "xdcamimxmxftk",     "xdcamhdmxftk",  "p2vivev",
                                        "xdcamdvmxftk",    "op1adnxhdmxftk",    "op1advcpromxftk", "op1aas02vivev",
                                        nullptr,           "op1aavcintramxftk", "op1ajp2kmxftk", "op1ampeg2vivev"};
    if (fileType >= 1 && fileType <= 12 && names[fileType - 1])
        return names[fileType - 1];
    // Numbers outside 1 to 12 and the nameless type 9 end here. The answer is an empty text and
    // not null, because FileType2String builds a std::string from it, which must not be given
    // null.
    VIVEV_TRACE("OmekVIVEv::FileType2String - unknown mxf type.", fileType);
    return "";
}

bool OmekVIVEv::IsPlanarAudio() const
{
    switch (mFileType) {
    case TypeAvidOpAtom: case TypeXdcamHd: case TypeP2: case TypeXdcamDv:
    case TypeOp1aDvcpro: case TypeOp1aXdcamEx: case TypeOp1aMpeg2:
        return true;
    default:
        return false;
    }
}

bool OmekVIVEv::CarriesSound() const
{
    // Also covers -1, the value of a channel count that was not set.
    if (mAudio.mChannels <= 0)
        return false;
    // A known essence type decides alone. The flags are consulted when it is unknown, since the
    // constructor sets mHasAudio before anything is known about the clip.
    if (mEssenceType != Omek::EssenceTypeUnknown)
        return (mEssenceType & Omek::EssenceTypeAudio) != 0;
    return mHasAudio || mChannelsGiven;
}

// ---------------------------------------------------------------------------
// Settings

bool OmekVIVEv::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[VIVEV-FILEFORMAT]", &OmekVIVEv::ConfigLine,
                                  OMEK_VIVEV_SOURCE "OmekVIVEv::ConfigSection - !pLine");
}

namespace {

// The MXF writers below this module take the toolkit keys they share with
// it from here (they cannot read this module's section themselves).
void ShareWithMxfWriters()
{
    // Copies the complete shared set each time, so it must run after every change to these
    // settings. ConfigLine and ResetSettings do so; a value changed directly through
    // GlobalVIVEvSettings reaches the writers with the next of those calls.
    const VIVEvSettings& s = GlobalVIVEvSettings();
    OmekFreeMxfWriterSettings& w = GlobalOmekFreeMxfWriterSettings();
    w.xdcamhdHeadAndTailWrappingEnabled = s.xdcamHdHeadAndTailWrappingEnabled;
    w.transcodingBypassScaler = s.transcodingBypassScaler;
    w.ignoreTcGap = s.ignoreTcGap;
    w.maxTcGap = s.maxTcGap;
    w.discontinuousTc = s.discontinuousTc;
    w.op1aAvcIntraEnableAnc = s.op1aAvcIntraEnableAnc;
    w.xdcamHdEnableAnc = s.xdcamHdEnableAnc;
}

}  // namespace

bool OmekVIVEv::ConfigLine(const char* line)
{
    const bool ok = ParseConfigLine(line);
    if (ok)
        ShareWithMxfWriters();
    return ok;
}

bool OmekVIVEv::ParseConfigLine(const char* line)
{
    if (!line) {
        VIVEV_ERROR("OmekVIVEv::ConfigLine - !pLine");
        return false;
    }
    VIVEvSettings& s = GlobalVIVEvSettings();
    if (std::strncmp(line, "model=", 6) == 0) {
        // Room for 29 characters and the terminator. When the value cannot be read the line still
        // counts as handled and the model keeps its former value.
        char model[30] = {};
        if (OmekOption("model", model, sizeof model, line))
            s.model = model;
        return true;
    }
    struct Flag {
        const char* key;
        bool* value;
    };
    // Each entry points into the global settings, so OmekOption writes the value in place. A new
    // on/off key needs one row here, and a line in ShareWithMxfWriters if the other writers use
    // it.
    const Flag flags[] = {
        {"ignoretcgap", &s.ignoreTcGap},
        {"read", &s.read},
        {"discontinuous_tc", &s.discontinuousTc},
        {"op1a_dnxhd_enable_anc", &s.op1aDnxhdEnableAnc},
        {"op1a_dvcpro_enable_anc", &s.op1aDvcproEnableAnc},
        {"op1a_avcintra_enable_anc", &s.op1aAvcIntraEnableAnc},
        {"xdcamhd_enable_anc", &s.xdcamHdEnableAnc},
        {"op1a_mpeg2_enable_anc", &s.op1aMpeg2EnableAnc},
        {"op1a_xdcamex_enable_anc", &s.op1aXdcamExEnableAnc},
        {"op1ajp2k_enable_anc", &s.op1aJp2kEnableAnc},
        {"op1a_avcintra_enable_xt_compatibility", &s.op1aAvcIntraEnableXtCompatibility},
    };
    for (const Flag& flag : flags) {
        // The equals sign must follow the key directly, so "read" does not claim a line such as
        // "read_x=1". Indexing there stays inside the text: after a full match that character is
        // at worst the terminator.
        if (std::strncmp(line, flag.key, std::strlen(flag.key)) == 0 && line[std::strlen(flag.key)] == '=') {
            OmekOption(flag.key, *flag.value, line);
            return true;
        }
    }
    if (std::strncmp(line, "max_tc_gap=", 11) == 0) {
        int gap = 0;
        // Clamped to 0 to 1000: 5000 becomes 1000 and -3 becomes 0.
        if (OmekOption("max_tc_gap", gap, line))
            s.maxTcGap = std::min(1000, std::max(0, gap));
        return true;
    }
    const Flag tail[] = {
        {"xdcamhd_head_and_tail_wrapping_enabled", &s.xdcamHdHeadAndTailWrappingEnabled},
        {"transcoding_bypass_scaler", &s.transcodingBypassScaler},
    };
    for (const Flag& flag : tail) {
        if (std::strncmp(line, flag.key, std::strlen(flag.key)) == 0 && line[std::strlen(flag.key)] == '=') {
            OmekOption(flag.key, *flag.value, line);
            return true;
        }
    }
    // An unknown key makes ConfigLine answer false, and nothing is passed on to the other writers.
    VIVEV_ERROR("OmekVIVEv::ConfigLine - unsupported configuration");
    return false;
}

void OmekVIVEv::ResetSettings()
{
    // The defaults have to be shared too, or the other MXF writers would go on with the values of
    // the earlier configuration.
    GlobalVIVEvSettings() = VIVEvSettings();
    ShareWithMxfWriters();
}

// ---------------------------------------------------------------------------
// Kit start and end

bool OmekVIVEv::InitVIVEv()
{
    std::lock_guard<std::mutex> guard(gKitLock);
    return InitLocked();
}

bool OmekVIVEv::CloseVIVEv()
{
    std::lock_guard<std::mutex> guard(gKitLock);
    --gKitUsers;
    mxftk::I_mxf_error_handler* handler = ErrorHandler();
    // The last user does not normally close the kit: it stays loaded for the next clip. It is
    // closed and started afresh only when no user is left and errors have piled up, so that a
    // later clip begins with a clean kit.
    if (gKitInitialized && gKitUsers <= 0 && handler && handler->HasErrors()) {
        LogVivEvErrors();
        handler->Reset();
        VIVEV_TRACE("Reset VIVEv.", __LINE__);
        // When closing fails the flag stays true, because the kit is still regarded as running.
        if (!mxftk::CloseMXF_TK()) {
            VIVEV_ERROR("OmekVIVEv::CloseVIVEv - CloseMXF_TK() failed");
            return false;
        }
        // Must be cleared before InitLocked, which returns at once while it is true. InitLocked is
        // used instead of InitVIVEv because the lock is already held and a std::mutex cannot be
        // locked twice by one thread. A failed restart does not change the answer; the next
        // InitVIVEv tries again.
        gKitInitialized = false;
        InitLocked();
        --gKitUsers;  // the new start counts no user
    }
    return true;
}

int OmekVIVEv::VIVEvUserCount()
{
    std::lock_guard<std::mutex> guard(gKitLock);
    return gKitUsers;
}

bool OmekVIVEv::VIVEvInitialized()
{
    std::lock_guard<std::mutex> guard(gKitLock);
    return gKitInitialized;
}

void OmekVIVEv::LogVivEvErrors()
{
    // Takes no lock itself: InitLocked and CloseVIVEv call it with gKitLock held, and locking here
    // would block them.
    mxftk::I_mxf_error_handler* handler = ErrorHandler();
    if (!handler || !handler->HasErrors())
        return;
    mxftk::I_mxf_error_list* list = handler->GetErrorList();
    if (!list)
        return;
    // Starts from the first entry, whatever position an earlier walk through the list left behind.
    list->Restart();
    int code = 0;
    const char16_t* text = nullptr;
    while (list->Next(&code, &text)) {
        if (!text)
            continue;
        int length = 0;
        // Stops at 511 so that the zeroed 512-byte buffer keeps a terminator behind the converted
        // text.
        while (length < 511 && text[length])
            ++length;
        char narrow[512] = {};
        mxftk::mxfunc29(narrow, text, length);
        char line[600];
        std::snprintf(line, sizeof line, OMEK_VIVEV_SOURCE "VIVEv Error %d : %s.", code, narrow);
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, line);
    }
    // Released after the loop, since the texts read in it come from the list.
    list->Release();
}

// ---------------------------------------------------------------------------
// OmekIo answers

bool OmekVIVEv::GetCapability(unsigned index, const char** line)
{
    const Lines& lines = Capabilities(mFileType);
    // A caller can walk the lines from 0 until false comes back. Past the end the pointer is set
    // to null, so no earlier line is left in it.
    if (!line || static_cast<int>(index) < 0 || index >= lines.size()) {
        if (line)
            *line = nullptr;
        return false;
    }
    *line = lines[index].c_str();
    return true;
}

const char* OmekVIVEv::GetTypeKey()
{
    // Read once, at the first call: changing the variables later has no effect on the keys. The
    // descriptors at the end of the code choose their names by the same two variables and must
    // agree with this switch.
    static const bool useNew = IsSet("USENEWMXFWRITER");
    static const bool legacy = IsSet("LEGACYMXFWRITER");
    switch (mFileType) {
    case TypeAvidOpAtom: return "OPENCUBEMXFTK";
    case TypeXdcamImx: return useNew ? "FORCEXDCAMIMXMXFTK" : "XDCAMIMXMXFTK";
    // The sense is reversed against the others: here the "FORCE" key is the normal one, and
    // LEGACYMXFWRITER brings back the plain key.
    case TypeXdcamHd: return legacy ? "XDCAMHDMXFTK" : "FORCEXDCAMHDMXFTK";
    case TypeP2: return "P2VIVEV";
    case TypeXdcamDv: return useNew ? "FORCEXDCAMDVMXFTK" : "XDCAMDVMXFTK";
    case TypeOp1aDnxhd: return "OP1ADNXHDMXFTK";
    case TypeOp1aDvcpro: return "OP1ADVCPROMXFTK";
    case TypeOp1aAvcIntra: return useNew ? "FORCEOP1AAVCINTRAMXFTK" : "OP1AAVCINTRAMXFTK";
    case TypeOp1aXdcamEx: return "OP1AXDCAMEXMXFTK";
    case TypeOp1aJp2k: return "OP1AJP2KMXFTK";
    case TypeOp1aMpeg2: return "OP1AMPEG2VIVEV";
    default: return "";
    }
}

bool OmekVIVEv::SupportedPixelTypes(const int** list, int* count)
{
    // The DNxHD list is filled once (thread-safe static initialisation).
    static const std::vector<int> dnxhd = {96, 97, 98, 99, 100, 101, 102, 103, 104, 106, 133, 129, 128, 127};
    static const std::vector<int> imx = {122, 123, 124};
    static const std::vector<int> xdcamHd = {126, 136, 137, 138};
    static const std::vector<int> p2 = {133, 129, 128, 127, 142, 143, 168};
    static const std::vector<int> dv = {133};
    static const std::vector<int> op1aDnxhd = {96, 97, 98, 99, 100, 101, 102, 103, 104, 106};
    static const std::vector<int> dvcpro = {133, 129, 128, 127};
    static const std::vector<int> avcIntra = {142, 143, 168};
    static const std::vector<int> xdcamEx = {166};
    static const std::vector<int> jp2k = {59, 45, 164, 165, 47};
    static const std::vector<int> mpeg2 = {126};
    const std::vector<int>* chosen = nullptr;
    switch (mFileType) {
    case TypeAvidOpAtom: chosen = &dnxhd; break;
    case TypeXdcamImx: chosen = &imx; break;
    case TypeXdcamHd: chosen = &xdcamHd; break;
    case TypeP2: chosen = &p2; break;
    case TypeXdcamDv: chosen = &dv; break;
    case TypeOp1aDnxhd: chosen = &op1aDnxhd; break;
    case TypeOp1aDvcpro: chosen = &dvcpro; break;
    case TypeOp1aAvcIntra: chosen = &avcIntra; break;
    case TypeOp1aXdcamEx: chosen = &xdcamEx; break;
    case TypeOp1aJp2k: chosen = &jp2k; break;
    case TypeOp1aMpeg2: chosen = &mpeg2; break;
    default: break;
    }
    // Either output may be left out. The list points to static storage that the caller must not
    // free; an unknown file type gives null, 0 and false.
    if (list)
        *list = chosen ? chosen->data() : nullptr;
    if (count)
        *count = chosen ? static_cast<int>(chosen->size()) : 0;
    return chosen != nullptr;
}

bool OmekVIVEv::SupportedAudioBits(const int** list, int* count)
{
    static const int both[] = {16, 24};
    static const int bits16[] = {16};
    static const int bits24[] = {24};
    // Types without a case of their own take both depths. File type 0 alone has none and makes the
    // answer false.
    const int* chosen = both;
    int n = 2;
    switch (mFileType) {
    case 0: chosen = nullptr; n = 0; break;
    case TypeP2: case TypeXdcamDv: chosen = bits16; n = 1; break;
    case TypeOp1aJp2k: chosen = bits24; n = 1; break;
    default: break;
    }
    if (list)
        *list = chosen;
    if (count)
        *count = n;
    return chosen != nullptr;
}

int OmekVIVEv::FrameDiskSize()
{
    if (!mIsValid)
        return 0;
    if (!mHasVideo)
        return OmekIo::FrameDiskSize();
    // Sound values still at -1, or a frame rate not yet known, make an estimate impossible, so the
    // size from the line pitch is returned.
    if (mFrameRate <= 0 || mAudio.mFrequency < 0 || mAudio.mBits < 0 || mAudio.mChannels < 0)
        return mDataSize;
    int video = 0;
    switch (mPixel) {
    case 96: case 97: case 98: case 99: case 100: case 101: case 102: case 103: case 104: case 106: case 185:
        video = FixedFrameSizeForSubformat(dnxhdCompressionIdForPixelType(mPixel));
        break;
    case 122: case 126: video = CbrFrameSize(50, mFrameRate); break;
    case 123: video = CbrFrameSize(40, mFrameRate); break;
    case 124: video = CbrFrameSize(30, mFrameRate); break;
    case 125: case 137: case 167: video = CbrFrameSize(25, mFrameRate); break;
    case 136: video = CbrFrameSize(18, mFrameRate); break;
    case 138: case 166: video = CbrFrameSize(35, mFrameRate); break;
    case 127: video = DvFrameSize(100, mX, mY, mFrameRate); break;
    case 128: video = DvFrameSize(50, mX, mY, mFrameRate); break;
    case 129: case 133: video = DvFrameSize(25, mX, mY, mFrameRate); break;
    case 142: video = AvcIntraFrameSize(50, mY, mFrameRate); break;
    case 143: video = AvcIntraFrameSize(100, mY, mFrameRate); break;
    case 168: video = AvcIntraFrameSize(200, mY, mFrameRate); break;
    default:
        // The video size stays 0 here, which makes the sound share 0 as well, and the result falls
        // back to mDataSize.
        VIVEV_TRACE("OmekVIVEv::FrameDiskSize - pixel type not inplemented yet.", mPixel);
        break;
    }
    // Bytes of sound in one frame: 48000 Hz at 25 fps with 16 bits and 2 channels is 1920 * 16 * 2
    // / 8 = 7680.
    const int audio = video > 0 ? static_cast<int>(mAudio.mFrequency / mFrameRate * mAudio.mBits *
                                                   mAudio.mChannels * 0.125)
                                : 0;
    const double margin = (mFileType == TypeP2 && (mPixel == 133 || mPixel == 129)) ? 0.4 : 0.3;
    // Dividing by 1 - margin makes the margin a share of the result and not of the payload. A
    // payload of 257680 bytes with margin 0.3 gives 368114, with 0.4 it gives 429466.
    const int result = static_cast<int>((video + audio) / (1 - margin));
    return result > 0 ? result : mDataSize;
}

bool OmekVIVEv::GetVideoSubformat(char* out, int allocated)
{
    const char* name = GetPixelName(mPixel);
    // The name is copied whole or not at all: its length must be below the buffer size to leave a
    // byte for the terminator.
    if (out && allocated > 0 && name && static_cast<int>(std::strlen(name)) < allocated) {
        std::memcpy(out, name, std::strlen(name) + 1);
        return true;
    }
    VIVEV_ERROR("OmekVIVEv::GetVideoSubformat - !(pOut && len > 0)");
    return false;
}

OmekSoundProps* OmekVIVEv::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out) {
        VIVEV_ERROR("OmekVIVEv::GetSoundProps - !pProps");
        return nullptr;
    }
    out->Clear();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = mAudio.mBits;
    out->mSamples = samples;
    // Without a container size the bits are rounded up to whole bytes: 20 gives 24, and 16 stays
    // 16.
    out->mContainerBits = mAudio.mContainerBits > 0 ? mAudio.mContainerBits : (mAudio.mBits + 7) / 8 * 8;
    out->mPlanar = IsPlanarAudio();
    return out;
}

void OmekVIVEv::SetExtensionHeader(const void* data, int size)
{
    // The bytes are copied, so the caller may release its data afterwards. Null or a size of 0 or
    // less removes a header set earlier.
    if (data && size > 0)
        mExtensionHeader.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    else
        mExtensionHeader.clear();
}

bool OmekVIVEv::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    // The "read" setting is merely shown in the trace; the answer is false whichever way it is
    // set.
    VIVEV_TRACE("OmekVIVEv::AnalyzeHeader( ):  Read support disabled!", GlobalVIVEvSettings().read ? 1 : 0);
    return false;
}

bool OmekVIVEv::ExportHeader(char*, int, int*)
{
    VIVEV_ERROR("OmekVIVEv::ExportHeader - the kit writes the file and its header: none to export");
    return false;
}

// ---------------------------------------------------------------------------
// Header parameters and raster rules

namespace {

bool Near(double rate, double low, double high)
{
    // Both bounds are excluded. A range is used because the same rate arrives either rounded, as
    // 29.97, or exact, as 30000/1001 = 29.97003, and an equality test would miss one of them.
    return rate > low && rate < high;
}
bool Is2997(double rate) { return Near(rate, 29.9, 29.99); }
bool Is2398(double rate) { return Near(rate, 23.9, 23.99); }
bool Is5994(double rate) { return Near(rate, 59.9, 59.99); }

bool IsDnxhdOrDv(int pixel)
{
    return (pixel >= 96 && pixel <= 106) || (pixel >= 127 && pixel <= 129) || pixel == 133;
}
bool IsDvOrAvcIntra(int pixel)
{
    return (pixel >= 127 && pixel <= 129) || pixel == 133 || pixel == 142 || pixel == 143 || pixel == 168;
}
bool IsJp2k(int pixel)
{
    return pixel == 44 || pixel == 45 || pixel == 47 || pixel == 59 || pixel == 164 || pixel == 165 || pixel == 205;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits of text into bytes (other characters are skipped);
// the number of bytes filled.
int HexToBytes(const std::string& text, unsigned char* bytes, int capacity)
{
    // high holds the first digit of a pair, or -1 between pairs. "0A-1f" gives 10 and 31 and the
    // answer 2; a single digit left at the end is dropped.
    int filled = 0, high = -1;
    for (char c : text) {
        const int v = HexValue(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            if (filled < capacity)
                bytes[filled] = static_cast<unsigned char>(high * 16 + v);
            // Counting goes on past the capacity while writing stops, so a text that is too long
            // cannot overrun the buffer.
            ++filled;
            high = -1;
        }
    }
    return filled;
}

}  // namespace

bool OmekVIVEv::Fail(int line, const char* condition, const char* message)
{
    // Returns false so that callers can report and leave in one statement. Without a message the
    // failure goes to the log alone and the clip's error message is left unchanged.
    std::string text = OMEK_VIVEV_SOURCE;
    text += condition;
    GlobalOmekLog.Log(OmekLogError, line, text.c_str());
    if (message)
        SetErrorMessage(message, 2);
    return false;
}

// Macros, because __LINE__ has to be the line of the failing check; inside Fail it would name the
// same line for every failure. The ## drops the comma when no message is given.
#define HEADER_FAIL(condition, ...) Fail(__LINE__, "OmekVIVEv::CreateHeader - " condition, ##__VA_ARGS__)
#define CHECK_FAIL(condition, ...) Fail(__LINE__, "OmekVIVEv::CheckSettings - " condition, ##__VA_ARGS__)

bool OmekVIVEv::CreateHeader()
{
    if (!mIsRecordable)
        return HEADER_FAIL("!mIsRecordable", "clip object not opened for writing");
    // A clip known to hold no video is refused, except for Avid OP-Atom, where sound lies in files
    // of its own.
    if (mEssenceType != Omek::EssenceTypeUnknown && !(mEssenceType & Omek::EssenceTypeVideo) &&
        mFileType != TypeAvidOpAtom)
        return HEADER_FAIL("Clip does not contain video, not supported.");
    EvaluateAudioOption(mOptions);
    if (mHasVideo) {
        std::int64_t count = 0;
        // 2147483647, the largest 32-bit int, is treated like a missing count: the frame count is
        // then 0.
        if (!OmekOption("count", count, mOptions) || count == 2147483647)
            count = 0;
        mFrameCount = count;
        // Must precede the sound part, which takes its channel and bit defaults from mPixel for
        // the XDCAM HD types.
        if (!CreateHeaderVideo())
            return false;
    }
    // The sound options are settled once; a repeated call keeps them and evaluates the picture
    // part alone.
    if (!mAudioEvaluated && !CreateHeaderAudio())
        return false;
    mDataOffset = 0;
    mAudioEvaluated = true;
    // Without a raster there is nothing to check yet, and the header counts as created.
    if (mX < 3 || mY < 3)
        return true;
    if (!CheckSettings())
        return HEADER_FAIL("CheckSettings() failed.");
    return true;
}

bool OmekVIVEv::CreateHeaderVideo()
{
    const char* options = mOptions;
    // A missing option gives 0, which none of the file types accepts, so the range checks below
    // refuse it without a test of their own.
    auto pixel = [&] {
        int value = 0;
        if (!OmekOption("pixel", value, options))
            value = 0;
        mPixel = value;
    };
    // Keeps a frame rate that is already set and consults the option otherwise. fpsOption below
    // differs: it replaces the rate on every call, with 25 when the option is missing.
    auto fpsIfUnset = [&](double fallback) {
        if (mFrameRate > 0)
            return;
        double fps = 0;
        if (!OmekOption("fps", fps, options)) {
            VIVEV_TRACE("OmekVIVEv::CreateHeader - OmekOption(\"fps\") failed, default taken.", __LINE__);
            fps = fallback;
        }
        mFrameRate = fps;
    };
    auto fpsOption = [&] {
        double fps = 25;
        if (!OmekOption("fps", fps, options))
            fps = 25;
        mFrameRate = fps;
    };
    auto fields = [&] {
        int value = 1;
        if (!OmekOption("fields", value, options)) {
            VIVEV_TRACE("OmekVIVEv::CreateHeader - OmekOption(\"fields\") failed, default 1 taken.", __LINE__);
            value = 1;
        }
        mFields = value;
    };
    switch (mFileType) {
    case TypeAvidOpAtom:
    case TypeOp1aDnxhd:
        pixel();
        if (!IsDnxhdOrDv(mPixel))
            return HEADER_FAIL("unsupported mPixel", "unsupported pixel type (notDNxHD)");
        fpsIfUnset(25);
        fields();
        break;
    case TypeXdcamImx:
        pixel();
        if (mPixel < 122 || mPixel > 124)
            return HEADER_FAIL("unsupported mPixel (Not OmekTypeXDCamIMX50)",
                               "unsupported pixel type (Not OmekTypeXDCamIMX50/40/30)");
        fpsOption();
        break;
    case TypeXdcamHd:
    case TypeOp1aMpeg2:
        pixel();
        if (mPixel != 126 && (mPixel < 136 || mPixel > 138))
            return HEADER_FAIL("unsupported mPixel (Not OmekTypeXDCamHD422/HD420_18/25/35)",
                               "unsupported pixel type (Not OmekTypeXDCamHD422/HD420_18/25/35)");
        fpsOption();
        break;
    case TypeOp1aXdcamEx:
        pixel();
        if (mPixel != 166 && mPixel != 167)
            return HEADER_FAIL("unsupported mPixel (Not OmekTypeXDCamEX35/OmekTypeXDCamEX25.)",
                               "unsupported pixel type (Not OmekTypeXDCamEX35/OmekTypeXDCamEX25)");
        fpsOption();
        break;
    case TypeP2:
    case TypeXdcamDv:
    case TypeOp1aDvcpro:
    case TypeOp1aAvcIntra:
        if (mFileType == TypeP2) {
            char uuid[65] = {};
            if (!OmekOption("uuid", uuid, sizeof uuid, options)) {
                // The uuid is optional for P2, so a missing one is traced and the header goes on.
                VIVEV_TRACE("OmekVIVEv::CreateHeader(): OmekOption(\"uuid\") failed!", __LINE__);
            } else if (mP2Uuid.empty()) {
                unsigned char bytes[16] = {};
                // Separators are skipped, so 32 digits with or without dashes give the 16 bytes
                // needed; fewer are refused. The members are set after this test, and the first
                // accepted uuid is kept for later calls.
                if (HexToBytes(uuid, bytes, 16) < 16)
                    return HEADER_FAIL("Could not get uuid from string.", "Could not get uuid from string.");
                mP2Uuid = uuid;
                std::memcpy(mP2UuidBytes, bytes, sizeof bytes);
            }
        }
        pixel();
        if (!IsDvOrAvcIntra(mPixel))
            return HEADER_FAIL("unsupported mPixel (Not OmekTypeDVCPro25/50/100, OmekTypeAVC_Intra)",
                               "unsupported pixel type (Not OmekTypeDVCPro25/50/100, OmekTypeAVC_Intra)");
        fpsOption();
        fields();
        break;
    case TypeOp1aJp2k:
        pixel();
        if (!IsJp2k(mPixel))
            return HEADER_FAIL("unsupported mPixel", "unsupported pixel type (not Jp2k)");
        fpsIfUnset(30000.0 / 1001.0);
        fields();
        break;
    default:
        return HEADER_FAIL("unsupported file type");
    }
    mDataOffset = 0;
    // Comes after the switch because the pitch depends on the pixel type just read.
    const int pitch = GetLinePitch(mPixel, mX);
    if (pitch <= 0)
        return HEADER_FAIL("OmekIo::GetLinePitch() failed");
    mLinePitch = pitch;
    mDataSize = pitch * mY;
    return true;
}

bool OmekVIVEv::CreateHeaderAudio()
{
    const char* options = mOptions;
    // The reel name of the Avid packages, read for audio clips too.
    if (mFileType == TypeAvidOpAtom || mFileType == TypeOp1aDnxhd) {
        char reel[65] = {};
        if (OmekOption("vreel", reel, sizeof reel, options)) {
            mReelName = reel;
        } else {
            VIVEV_TRACE("OmekVIVEv::CreateHeader - OmekOption(\"vreel\") failed, \"undefined\" taken.", __LINE__);
            mReelName = "undefined";
        }
    }
    auto countCheck = [&] {
        // -1 passes as "not set"; 0 and the other negative numbers are refused.
        if (mClipCount <= 0 && mClipCount != -1)
            return HEADER_FAIL("mClipCount <= 0 && mClipCount != -1");
        return true;
    };
    auto channelDefault = [&](int fallback) {
        // A count set beforehand wins over the option, and the option over the fallback.
        // mChannelsGiven notes whether one of the first two applied, which CarriesSound uses to
        // tell a requested count from a default.
        mChannelsGiven = mAudio.mChannels != -1 || OmekOption("channels", mAudio.mChannels, options);
        if (!mChannelsGiven)
            mAudio.mChannels = fallback;
    };
    auto bitsDefault = [&](int fallback) {
        if (mAudio.mBits == -1 && !OmekOption("bits", mAudio.mBits, options))
            mAudio.mBits = fallback;
    };
    auto frequency = [&] {
        // The option is looked for under two names before 48000 Hz is taken. The time reference is
        // settled here as well, with 0 as its default.
        if (mAudio.mFrequency == -1 && !OmekOption("frequency", mAudio.mFrequency, options) &&
            !OmekOption("freq", mAudio.mFrequency, options))
            mAudio.mFrequency = 48000;
        if (mTimeReference == -1 && !OmekOption("timereference", mTimeReference, options))
            mTimeReference = 0;
        if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000)
            return HEADER_FAIL("unsupported mAudio.mFrequency");
        return true;
    };
    auto channelRange = [&] {
        if (mAudio.mChannels < 0 || mAudio.mChannels > 32)
            return HEADER_FAIL("unsupported mAudio.mChannels");
        return true;
    };
    auto fpsIfUnset = [&](double fallback) {
        if (mFrameRate > 0)
            return;
        double fps = 0;
        if (!OmekOption("fps", fps, options)) {
            VIVEV_TRACE("OmekVIVEv::CreateHeader - OmekOption(\"fps\") failed, default taken.", __LINE__);
            fps = fallback;
        }
        mFrameRate = fps;
    };

    switch (mFileType) {
    case TypeXdcamImx:
        if (!countCheck())
            return false;
        channelDefault(8);
        if (mAudio.mChannels != 2 && mAudio.mChannels != 4 && mAudio.mChannels != 6 && mAudio.mChannels != 8)
            return HEADER_FAIL("unsupported mAudio.mChannels (must be 2, 4, 6, 8))");
        bitsDefault(16);
        // Since the channel default is 8, asking for 24 bits without also giving 2 or 4 channels
        // is refused here.
        if (mAudio.mBits == 24 && mAudio.mChannels > 4)
            return HEADER_FAIL("XDCamIMX: Only up to 4 channels are allowed for 24bit audio.",
                               "Only up to 4 channels are allowed for 24bit audio.");
        if (mAudio.mBits != 16 && mAudio.mBits != 24)
            return HEADER_FAIL("unsupported mAudio.mBits");
        return frequency();
    case TypeXdcamHd:
    case TypeOp1aMpeg2:
        if (!countCheck())
            return false;
        // The defaults follow the pixel type: 126 takes 8 channels of 24 bits, the others 2
        // channels of 16 bits. OP1a MPEG-2 starts without sound unless channels are given.
        channelDefault(mFileType == TypeOp1aMpeg2 ? 0 : (mPixel == 126 ? 8 : 2));
        bitsDefault(mPixel == 126 ? 24 : 16);
        return frequency();
    case TypeOp1aXdcamEx:
        if (!countCheck())
            return false;
        channelDefault(2);
        bitsDefault(16);
        return channelRange() && frequency();
    case TypeP2:
    case TypeXdcamDv:
    case TypeOp1aDvcpro:
    case TypeOp1aAvcIntra: {
        if (!countCheck())
            return false;
        channelDefault(mFileType == TypeP2 ? 2 : mFileType == TypeXdcamDv ? 4 : 0);
        if (!channelRange())
            return false;
        const int channels = mAudio.mChannels;
        if (mFileType == TypeP2 && channels != 2 && channels != 4 && channels != 8)
            return HEADER_FAIL("unsupported mAudio.mChannels (must be 2, 4 or 8))",
                               "Usupported audio channels (must be 2, 4 or 8)");
        if (mFileType == TypeXdcamDv && channels != 4)
            return HEADER_FAIL("unsupported mAudio.mChannels (must be 4))", "Usupported audio channels (must be 4)");
        // An odd count is refused as well as one above 16; 0 is allowed and means a clip without
        // sound.
        if ((mFileType == TypeOp1aDvcpro || mFileType == TypeOp1aAvcIntra) && (channels % 2 != 0 || channels > 16))
            return HEADER_FAIL("unsupported mAudio.mChannels (must be 0-16)",
                               "Usupported audio channels (must be 0-16))");
        bitsDefault(16);
        if (!frequency())
            return false;
        // P2 and XDCAM DV take 16 bits alone, the two OP1a types 16 or 24.
        const bool allow24 = mFileType == TypeOp1aDvcpro || mFileType == TypeOp1aAvcIntra;
        if (mAudio.mBits != 16 && !(allow24 && mAudio.mBits == 24))
            return HEADER_FAIL("unsupported mAudio.mBits", "Unsupported audio bits (must be 16)");
        return true;
    }
    case TypeAvidOpAtom:
    case TypeOp1aDnxhd:
    case TypeOp1aJp2k: {
        const bool jp2k = mFileType == TypeOp1aJp2k;
        // Needed for clips without pictures, where CreateHeaderVideo has not run. A rate set there
        // is above 0 and stays.
        fpsIfUnset(jp2k ? 30000.0 / 1001.0 : 25);
        if (!countCheck())
            return false;
        channelDefault(0);
        bitsDefault(jp2k ? 24 : 16);
        if (!frequency() || !channelRange())
            return false;
        if (jp2k ? mAudio.mBits != 24 : (mAudio.mBits != 16 && mAudio.mBits != 24))
            return HEADER_FAIL("unsupported mAudio.mBits");
        // The OP-Atom clip holds one writer per channel, sixteen at most:
        // more channels are refused here, before any writer exists.
        if (mFileType == TypeAvidOpAtom && mAudio.mChannels > 16)
            return HEADER_FAIL("mAudio.mChannels > 16", "Unsupported audio channels (must be 0-16)");
        return true;
    }
    default:
        return HEADER_FAIL("unsupported file type");
    }
}

bool OmekVIVEv::CheckSettings()
{
    const double rate = mFrameRate;
    const int pixel = mPixel;
    // SD rule shared by Avid OP-Atom, P2 and XDCAM DV. The rate 25 must match exactly, 29.97
    // within a range; line count and rate are tested separately, so one is not derived from the
    // other.
    auto dvSd = [&]() {
        if (mX != 720 || (mY != 480 && mY != 486 && mY != 576))
            return CHECK_FAIL("Input Raster does not match PixelType", "Input Raster does not match PixelType");
        if (rate != 25 && !Is2997(rate))
            return CHECK_FAIL("Wrong framerate. Not 25 not 29.97!", "Wrong framerate. Not 25 not 29.97!");
        return true;
    };
    switch (mFileType) {
    case TypeAvidOpAtom:
        // Skipped for a sound clip, whose raster does not have to fit a picture format.
        if (mHasVideo) {
            const bool hd1080 = (pixel >= 96 && pixel <= 98) || (pixel >= 102 && pixel <= 104) || pixel == 106;
            const bool hd720 = pixel >= 99 && pixel <= 101;
            if ((hd1080 && (mX != 1920 || mY != 1080)) || (hd720 && (mX != 1280 || mY != 720)))
                return CHECK_FAIL("Input Raster does not match format DNxHD", "Input Raster does not match format DNxHD");
        }
        if (pixel == 133 || pixel == 129 || pixel == 128)
            return dvSd();
        if (pixel == 127) {
            if ((mX == 1920 && mY != 1080) || (mX == 1280 && mY != 720))
                return CHECK_FAIL("Input resolution does not match PixelType",
                                  "Input resolution does not match PixelType");
            if (rate != 25 && !Is2997(rate) && rate != 50 && !Is5994(rate))
                return CHECK_FAIL("Wrong framerate. Not 25, 29.97, 50, 59.94!",
                                  "Wrong framerate. Not 25, 29.97, 50, 59.94!");
        }
        return true;
    case TypeXdcamImx:
        if (!Near(rate, 24.9, 25.1) && !Is2997(rate))
            return CHECK_FAIL("Wrong framerate for XDCamIMX. Not 25 not 29.97!",
                              "Wrong frameratefor XDCamIMX. Not 25 not 29.97!");
        if (mX != 720 || (mY != 576 && mY != 486))
            return CHECK_FAIL("Input Raster does not match format XDCamIMX",
                              "Input Raster does not match format XDCamIMX");
        return true;
    case TypeXdcamHd:
        // The raster is tested first, so the branch for the rates can conclude 1280x720 when the
        // width is neither 1920 nor 1440.
        if (!((mX == 1920 && mY == 1080) || (mX == 1440 && mY == 1080) || (mX == 1280 && mY == 720)))
            return CHECK_FAIL("Input Raster does not match format XDCamHD", "Input Raster does not match.");
        if (mX == 1920 || mX == 1440) {
            if (pixel == 126 && rate != 25 && !Is2997(rate) && !Is2398(rate))
                return CHECK_FAIL("Wrong framerate. Not 25 not 29.97 not 23.97!",
                                  "Wrong framerate. Not 25 not 29.97 not 23.97!");
            if (pixel >= 136 && pixel <= 138 && rate != 24 && rate != 25 && !Is2997(rate) && !Is2398(rate))
                return CHECK_FAIL("Wrong framerate. Must be 24, 25, 29.97 or 23.976!",
                                  "Wrong framerate. Must be 24, 25, 29.97 or 23.976");
        } else if (rate != 25 && rate != 50 && !Is2997(rate) && !Is5994(rate)) {
            return CHECK_FAIL("Wrong framerate. Not 25 not 29.97 not 50 not 59.94!",
                              "Wrong framerate. Not 25 not 29.97 not 50 not 59.94!");
        }
        return true;
    case TypeP2:
    case TypeXdcamDv:
        if (pixel == 127) {
            const bool r1080 = mX == 1920 && mY == 1080, r720 = mX == 1280 && mY == 720;
            if (!r1080 && !r720)
                return CHECK_FAIL("Input Raster does not match PixelType", "Input Raster does not match PixelType");
            // For 127 the raster fixes the rates: 1280x720 takes 50 or 59.94, and 1920x1080 takes
            // 25 or 29.97.
            if (r720 && rate != 50 && !Is5994(rate))
                return CHECK_FAIL("Wrong framerate. Not 50 not 59.94!", "Wrong framerate. Not 50 not 59.94!");
            if (r1080 && rate != 25 && !Is2997(rate))
                return CHECK_FAIL("Wrong framerate. Not 25 not 29.97!", "Wrong framerate. Not 25 not 29.97!");
        } else if (pixel == 128 || pixel == 129 || pixel == 133) {
            return dvSd();
        } else if (pixel == 142 || pixel == 143 || pixel == 168) {
            if (!((mX == 1920 && mY == 1080) || (mX == 1440 && mY == 1080) || (mX == 1280 && mY == 720)))
                return CHECK_FAIL("Input Raster does not match PixelType", "Input Raster does not match PixelType");
            if (!Is2398(rate) && rate != 25 && !Is2997(rate) && rate != 50 && !Is5994(rate))
                return CHECK_FAIL("Wrong framerate. Not 23.98 | 25 | 29.97 | 50 | 59.94!",
                                  "Wrong framerate. Not 23.98 | 25 | 29.97 | 50 | 59.94!");
            // One field per frame means progressive. It is demanded at 23.976 for the 1080 rasters
            // and at every rate for 1280x720, so 1920x1080 at 25 may have 2 fields.
            if ((mX == 1920 || mX == 1440) && Is2398(rate) && mFields != 1)
                return CHECK_FAIL("23.98 but not progressive!", "OmekVIVEv::CheckSettings. 23.98 but not progressive!");
            if (mX == 1280 && mFields != 1)
                return CHECK_FAIL("1280x720 but not progressive!",
                                  "OmekVIVEv::CheckSettings. 1280x720 but not progressive!");
        }
        return true;
    // The OP1a types pass without a raster or rate check here.
    default:
        return true;
    }
}

bool OmekVIVEv::GetFrame(OmekImage*, int, bool)
{
    // Each path ends in failure; the tests merely choose the reason reported, first a clip open
    // for writing, then one without pictures.
    if (mIsRecordable) {
        VIVEV_ERROR("OmekVIVEv::GetFrame - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasVideo) {
        VIVEV_ERROR("OmekVIVEv::GetFrame - !mHasVideo");
        SetErrorMessage("clip object not opened for video", 2);
        return false;
    }
    VIVEV_ERROR("OmekVIVEv::GetFrame - Read support disabled");
    return false;
}

bool OmekVIVEv::LoadAudioFrames(std::int64_t, int, char* pBuffer, int, int*, int*)
{
    if (mIsRecordable) {
        VIVEV_ERROR("OmekVIVEv::LoadAudioFrames - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasAudio) {
        VIVEV_ERROR("OmekVIVEv::LoadAudioFrames - !mHasAudio");
        SetErrorMessage("clip object not opened for audio", 2);
        return false;
    }
    if (!pBuffer) {
        VIVEV_ERROR("OmekVIVEv::LoadAudioFrames - !pBuffer");
        return false;
    }
    VIVEV_ERROR("OmekVIVEv::LoadAudioFrames - Read support disabled");
    return false;
}

bool OmekVIVEv::CreateAS02VIVEvImpArray()
{
    VIVEV_ERROR("OmekVIVEv::CreateAS02VIVEvImpArray - not implemented");
    return false;
}

// The DNxHD (Avid OP-Atom) and P2 variants: the sound files beside the
// video file, at most 16, up to the first one missing; bits, frequency and
// length come from the first.
bool OmekVIVEv::DiscoverAudioFiles()
{
    const bool p2 = mFileType == TypeP2;
    if (!p2 && mFileType != TypeAvidOpAtom)
        return false;
    const std::string video = p2 ? mP2VideoPath : std::string(mpFileTemplate ? mpFileTemplate : "");
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i) {
        // Started anew from the video name in each round, because the name functions change the
        // text in place and would otherwise build on the previous sound file's name.
        std::string name = video;
        const bool found = p2 ? CreateP2AudioFileName(name, i) && vastrelon::FileOperations::FileExists(name)
                              : CreateAvidOpAtomAudioFileName(name, i, true);
        // The first gap ends the search: with files 0, 1 and 3 present, two are taken.
        if (!found)
            break;
        files.push_back(name);
    }
    if (files.empty()) {
        VIVEV_ERROR("OmekVIVEv::DiscoverAudioFiles - no audio file found");
        return false;
    }
    const char* options = p2 ? "audio=1,type=P2VIVEV" : "audio=1,type=OPENCUBEMXFTK";
    // One sound file is opened as a clip of its own to learn the format. The members below are set
    // after it has opened, so a failure leaves this clip unchanged; the unique_ptr closes it on
    // every way out.
    std::unique_ptr<OmekIo> first(OmekIo::NewEx(files.front().c_str(), options));
    if (!first || !first->OpenSequence(files.front().c_str(), options, false)) {
        VIVEV_ERROR("OmekVIVEv::DiscoverAudioFiles - the first audio file cannot be opened");
        return false;
    }
    mHasAudio = true;
    mAudioTrackCount = static_cast<int>(files.size());
    // Each sound file carries one channel, so the number of files is also the channel count.
    mAudio.mChannels = static_cast<int>(files.size());
    mAudio.mBits = first->mAudio.mBits;
    mAudio.mFrequency = first->mAudio.mFrequency;
    mAudio.mTotalFrames = first->mAudio.mTotalFrames;
    return true;
}

std::string OmekVIVEv::GetMetadataTagName(std::int32_t tag)
{
    return QemCore::MetadataTagName(tag);
}

// ---------------------------------------------------------------------------
// Descriptors

namespace {

template <class T>
OmekFormatModule RowModule(const char* typeName, const char* typeKey)
{
    // Members not set here keep the defaults of OmekFormatModule. The class given as T decides
    // which clip type the row creates.
    OmekFormatModule m;
    m.typeName = typeName;
    m.typeKey = typeKey;
    m.create = OmekCreate<T>;
    return m;
}

}  // namespace

const OmekFormatModule& OmekVIVEvFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m = RowModule<OmekVIVEvDNxHD>("opencubemxftk", "OPENCUBEMXFTK");
        // The settings are common to all the types, so this row alone carries the section and
        // reset functions; the rows made by the macro below leave them out, and the section is
        // claimed once.
        m.configSection = &OmekVIVEv::ConfigSection;
        m.resetSettings = &OmekVIVEv::ResetSettings;
        // Null means the clip is not of this family, an empty text that it is but no type was
        // detected. The lambda captures nothing, so it can serve as a plain function pointer.
        m.detectedType = [](OmekIo* clip, bool audio) -> const char* {
            auto* vivev = dynamic_cast<OmekVIVEv*>(clip);
            if (!vivev)
                return nullptr;
            const int type = audio ? vivev->GetDetectedAudioFileType() : vivev->GetDetectedVideoFileType();
            return type ? OmekVIVEv::FileTypeName(type) : "";
        };
        return m;
    }();
    return module;
}

// The rows whose names follow USENEWMXFWRITER and LEGACYMXFWRITER take the
// name the registry gave them as the program started.
#define VIVEV_DESCRIPTOR(Function, Class, Name, Key)                              \
    const OmekFormatModule& Function()                                           \
    {                                                                            \
        static const OmekFormatModule module = RowModule<Class>((Name), (Key)); \
        return module;                                                           \
    }
// The name and key of a row must follow the same variable as GetTypeKey, or a clip would report a
// key its row does not have. They are fixed when the descriptor is first asked for. XDCAM HD
// follows LEGACYMXFWRITER, the other switched rows USENEWMXFWRITER.
VIVEV_DESCRIPTOR(OmekVIVEvXDCamIMXFormat, OmekVIVEvXDCamIMX,
                 IsSet("USENEWMXFWRITER") ? "forcexdcamimxmxftk" : "xdcamimxmxftk",
                 IsSet("USENEWMXFWRITER") ? "FORCEXDCAMIMXMXFTK" : "XDCAMIMXMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvXDCamHDFormat, OmekVIVEvXDCamHD,
                 IsSet("LEGACYMXFWRITER") ? "xdcamhdmxftk" : "forcexdcamhdmxftk",
                 IsSet("LEGACYMXFWRITER") ? "XDCAMHDMXFTK" : "FORCEXDCAMHDMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvP2Format, OmekVIVEvP2, "p2vivev", "P2VIVEV")
VIVEV_DESCRIPTOR(OmekVIVEvXDCamDVFormat, OmekVIVEvXDCamDV,
                 IsSet("USENEWMXFWRITER") ? "forcexdcamdvmxftk" : "xdcamdvmxftk",
                 IsSet("USENEWMXFWRITER") ? "FORCEXDCAMDVMXFTK" : "XDCAMDVMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvOP1aDNxHDFormat, OmekVIVEvOP1aDNxHD, "op1adnxhdmxftk", "OP1ADNXHDMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvOP1aDVCProFormat, OmekVIVEvOP1aDVCPro, "op1advcpromxftk", "OP1ADVCPROMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvOP1aXDCamEXFormat, OmekVIVEvOP1aXDCamEX, "op1axdcamexmxftk", "OP1AXDCAMEXMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvOP1aAVCIntraFormat, OmekVIVEvOP1aAVCIntra,
                 IsSet("USENEWMXFWRITER") ? "forceop1aavcintramxftk" : "op1aavcintramxftk",
                 IsSet("USENEWMXFWRITER") ? "FORCEOP1AAVCINTRAMXFTK" : "OP1AAVCINTRAMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvOP1aJp2kFormat, OmekVIVEvOP1aJp2k, "op1ajp2kmxftk", "OP1AJP2KMXFTK")
VIVEV_DESCRIPTOR(OmekVIVEvOP1aMPEG2Format, OmekVIVEvOP1aMPEG2, "op1ampeg2vivev", "OP1AMPEG2VIVEV")
#undef VIVEV_DESCRIPTOR
