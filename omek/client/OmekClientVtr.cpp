// VTR control, VTR emulation, raw RS-422 and JPEG 2000 commands of the
// engine client. The control commands are engine effects
// ("#COMMAND=effect <name>,<options>") without reply values.
#include "omek/client/OmekClient.h"

#include "omek/io/OmekJpcSteps.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <cstdio>
#include <cstring>
#include <string>

#define CLIENT_PATH "vrel/omek/omek_client: "

namespace {

// Copies a scanned text of at most 11 characters into a 12-byte buffer.
void CopyVtrText(char* out, const char* text)
{
    if (!out)
        return;
    std::strncpy(out, text, 11);
    out[11] = '\0';
}

}  // namespace

bool OmekClient::EffectValue(const char* method, const char* effect, const char* key, const char* value)
{
    if (!value) {
        LogCondition(__LINE__, method, "invalid parameter");
        return false;
    }
    // The value is the caller's text: a separator in it would add options.
    if (!PlainText(method, key, value))
        return false;
    char line[1024];
    const int n = std::snprintf(line, sizeof line, "#COMMAND=effect %s,%s=%s", effect, key, value);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, method, "request does not fit the line buffer");
        return false;
    }
    return SendCommand(line, n);
}

// --- VTR control -------------------------------------------------------------------

bool OmekClient::RS422Play() { return Command("RS422Play", "#COMMAND=effect vtrplay"); }
bool OmekClient::RS422Record() { return Command("RS422Record", "#COMMAND=effect vtrrecord"); }
bool OmekClient::RS422Stop() { return Command("RS422Stop", "#COMMAND=effect vtrstop"); }
bool OmekClient::RS422Backward() { return Command("RS422Backward", "#COMMAND=effect vtrrewind"); }
bool OmekClient::RS422Forward() { return Command("RS422Forward", "#COMMAND=effect vtrforward"); }
bool OmekClient::RS422Eject() { return Command("RS422Eject", "#COMMAND=effect vtreject"); }
bool OmekClient::RS422Autoedit() { return Command("RS422Autoedit", "#COMMAND=effect vtrautoedit"); }
bool OmekClient::RS422AutoeditOnOff() { return Command("RS422AutoeditOnOff", "#COMMAND=effect vtreditonoff"); }

bool OmekClient::RS422StandbyOn(bool on)
{
    return on ? Command("RS422StandbyOn", "#COMMAND=effect vtrstandbyon")
              : Command("RS422StandbyOn", "#COMMAND=effect vtrstandbyoff");
}

bool OmekClient::RS422Jog(double speed) { return Command("RS422Jog", "#COMMAND=effect vtrjog,speed=%g", speed); }

bool OmekClient::RS422Shuttle(double speed)
{
    return Command("RS422Shuttle", "#COMMAND=effect vtrshuttle,speed=%g", speed);
}

bool OmekClient::RS422Step(double frames) { return Command("RS422Step", "#COMMAND=effect vtrstep,frames=%g", frames); }

bool OmekClient::RS422StepMoveto(double frames)
{
    return Command("RS422StepMoveto", "#COMMAND=effect vtrstepmoveto,frames=%g", frames);
}

bool OmekClient::RS422StepGoto(double frames)
{
    return Command("RS422StepGoto", "#COMMAND=effect vtrstepgoto,frames=%g", frames);
}

bool OmekClient::RS422Goto(const char* timecode) { return EffectValue("RS422Goto", "vtrgoto", "timecode", timecode); }

bool OmekClient::RS422Moveto(const char* timecode)
{
    return EffectValue("RS422Moveto", "vtrmoveto", "timecode", timecode);
}

bool OmekClient::RS422Inpoint(const char* timecode)
{
    return EffectValue("RS422Inpoint", "vtrinpoint", "inpoint", timecode);
}

bool OmekClient::RS422Outpoint(const char* timecode)
{
    return EffectValue("RS422Outpoint", "vtroutpoint", "outpoint", timecode);
}

bool OmekClient::RS422Editfields(int start, int end)
{
    return Command("RS422Editfields", "#COMMAND=effect vtreditfields,editfield_start=%d,editfield_end=%d", start, end);
}

bool OmekClient::RS422SetChannels(int preset)
{
    return Command("RS422SetChannels", "#COMMAND=effect vtrpreset,preset=%d", preset);
}

bool OmekClient::RS422SetEditlag(int editLag)
{
    return Command("RS422SetEditlag", "#COMMAND=effect vtreditlag,editlag=%d", editLag);
}

bool OmekClient::RS422SetPreroll(const char* preroll)
{
    return EffectValue("RS422SetPreroll", "vtrpreroll", "preroll", preroll);
}

// --- VTR emulation --------------------------------------------------------------------

bool OmekClient::SetVtrEmulationFramerate(int frameRate, int dropFrame, int frameTimecode)
{
    return Command("SetVtrEmulationFramerate",
                   "#COMMAND=effect vtremulationframerate,framerate=%d,dropframe=%d,frametc=%d", frameRate, dropFrame,
                   frameTimecode);
}

bool OmekClient::SetVtrEmulationLocal(int local)
{
    return Command("SetVtrEmulationLocal", "#COMMAND=effect vtremulationlocal,local=%d", local);
}

bool OmekClient::SetVtrEmulationMinFrame(int minFrame)
{
    return Command("SetVtrEmulationMinFrame", "#COMMAND=effect vtremulationminframe,minframe=%d", minFrame);
}

bool OmekClient::SetVtrEmulationMaxFrame(int maxFrame)
{
    return Command("SetVtrEmulationMaxFrame", "#COMMAND=effect vtremulationmaxframe,maxframe=%d", maxFrame);
}

bool OmekClient::SetVtrEmulationDeviceType(int preset)
{
    return Command("SetVtrEmulationDeviceType", "#COMMAND=effect vtremulationdevicetype,preset=%d", preset);
}

bool OmekClient::SetTimedOperation(int timed)
{
    return Command("SetTimedOperation", "#COMMAND=effect timedoperation,timed=%d", timed);
}

// --- VTR queries ---------------------------------------------------------------------

bool OmekClient::RS422GetTimecode(char* timecode, char* userBits)
{
    char line[4097];
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool) {
        char text[12];
        if (std::sscanf(chunk, "timecode %11s", text) == 1) {
            CopyVtrText(timecode, text);
            matched = true;
        } else if (std::sscanf(chunk, "userdata %11s", text) == 1) {
            CopyVtrText(userBits, text);
            matched = true;
        }
        return Chunk::Continue;
    };
    return Exchange("RS422GetTimecode", "#COMMAND=query vtrtimecode", 26, line, sizeof line, parse, error) &&
           matched && !error;
}

bool OmekClient::RS422GetStatus(std::int32_t* status, int capacity, char* timecode, char* userBits)
{
    if (!status || capacity < 3)
        return false;
    char line[4097];
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool) {
        char text[12];
        if (std::sscanf(chunk, "timecode %11s", text) == 1) {
            CopyVtrText(timecode, text);
            return Chunk::Continue;
        }
        if (std::sscanf(chunk, "userdata %11s", text) == 1) {
            CopyVtrText(userBits, text);
            return Chunk::Continue;
        }
        const char* bracket = std::strchr(chunk, '[');
        if (!bracket)
            return Chunk::Continue;
        int v[16];
        const int n = std::sscanf(bracket,
                                  "[ %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d ]", &v[0], &v[1],
                                  &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                                  &v[13], &v[14], &v[15]);
        if (n == 16) {
            const int copy = capacity < 16 ? capacity : 16;
            for (int i = 0; i < copy; ++i)
                status[i] = v[i];
            matched = true;
        }
        return Chunk::Continue;
    };
    return Exchange("RS422GetStatus", "#COMMAND=query vtrstatus", 24, line, sizeof line, parse, error) && matched &&
           !error;
}

bool OmekClient::VtrRaw(unsigned char* reply, int& count, int capacity, const unsigned char* command, int length)
{
    count = 0;
    if (!reply || capacity < 1 || !command || length < 1) {
        LogCondition(__LINE__, "VtrRaw", "invalid parameter(s)");
        return false;
    }
    std::string options = "command=[";
    for (int i = 0; i < length; ++i) {
        if (options.size() + 5 > 4096) {
            LogCondition(__LINE__, "VtrRaw", "command buffer overflow");
            return false;
        }
        char item[8];
        std::snprintf(item, sizeof item, "%d%c", command[i], i + 1 < length ? ',' : ']');
        options += item;
    }
    // The effect and the reply query are one cycle under the lock: no other
    // thread's command can come between them and take the reply.
    Cycle cycle(*this, "VtrRaw");
    if (!AsyncEffect("vtrrawcmd", options.c_str())) {
        LogCondition(__LINE__, "VtrRaw", "AsyncEffect() failed");
        return cycle.Finish(false);
    }
    char line[4097];
    bool error = false;
    bool success = false;
    const auto parse = [&](char* chunk, int, bool) {
        const char* bracket = std::strchr(chunk, '[');
        if (!bracket)
            return Chunk::Continue;
        for (const char* cursor = bracket + 1; *cursor;) {
            int value;
            if (std::sscanf(cursor, "%d", &value) != 1) {
                LogCondition(__LINE__, "VtrRaw", "sscanf() failed");
                success = false;
                break;
            }
            if (value < 0 || value > 255) {
                LogCondition(__LINE__, "VtrRaw", "invalid return value");
                success = false;
                break;
            }
            if (count >= capacity) {
                LogCondition(__LINE__, "VtrRaw", "output buffer overflow");
                success = false;
                break;
            }
            reply[count++] = static_cast<unsigned char>(value);
            success = true;
            const char* comma = std::strchr(cursor, ',');
            if (!comma)
                break;
            cursor = comma + 1;
        }
        return Chunk::Continue;
    };
    const bool done =
        Exchange("VtrRaw", "#COMMAND=query vtrrawreply", 26, line, sizeof line, parse, error) && success && !error;
    return cycle.Finish(done);
}

bool OmekClient::GetRs422InterfaceBoardVersion(std::int32_t& version)
{
    version = -1;
    std::string reply;
    if (!ShakeHands(reply, "getoption", "rib")) {
        LogCondition(__LINE__, "GetRs422InterfaceBoardVersion", "GetOption() failed");
        return false;
    }
    int value = 0;
    if (!OmekOption("rib", value, reply.c_str())) {
        LogCondition(__LINE__, "GetRs422InterfaceBoardVersion", "OmekOption() failed");
        return false;
    }
    version = value;
    return true;
}

// --- JPEG 2000 ------------------------------------------------------------------------

bool OmekClient::SetJp2kInit(int profile) { return Command("SetJp2kInit", "#COMMAND=effect jp2kinit,profile=%d", profile); }
bool OmekClient::SetJp2kEnd(int flags) { return Command("SetJp2kEnd", "#COMMAND=effect jp2kend,flags=%d", flags); }

bool OmekClient::SetJp2kRenderFlags(int flags)
{
    return Command("SetJp2kRenderFlags", "#COMMAND=effect jp2kencode,flags=%d", flags);
}

bool OmekClient::SetJp2kRenderSpeed(double speed)
{
    return Command("SetJp2kRenderSpeed", "#COMMAND=effect jp2kraster,renderspeed=%f", speed);
}

bool OmekClient::SetJp2kInterlaced(int fieldOrder)
{
    return Command("SetJp2kInterlaced", "#COMMAND=effect jp2kinterlaced,fieldorder=%d", fieldOrder);
}

bool OmekClient::SetJp2kSubsampling(int subsampling)
{
    return Command("SetJp2kSubsampling", "#COMMAND=effect jp2ksubsampling,subsampling=%d", subsampling);
}

bool OmekClient::SetJp2kImagesize(int width, int height)
{
    return Command("SetJp2kImagesize", "#COMMAND=effect jp2kimagesize,xsize=%d,ysize=%d", width, height);
}

bool OmekClient::SetJp2kImagetiles(int across, int down)
{
    return Command("SetJp2kImagetiles", "#COMMAND=effect jp2kimagetiles,xtiles=%d,ytiles=%d", across, down);
}

bool OmekClient::SetJp2kFramerate(int rate)
{
    return Command("SetJp2kFramerate", "#COMMAND=effect jp2kframerate,framerate=%d", rate);
}

bool OmekClient::SetJp2kProfile(int profile)
{
    return Command("SetJp2kProfile", "#COMMAND=effect jp2kprofile,profile=%d", profile);
}

bool OmekClient::SetJp2kOrg(int flags) { return Command("SetJp2kOrg", "#COMMAND=effect jp2korg,flags=%d", flags); }

bool OmekClient::SetJp2kWavelet(int kernel)
{
    return Command("SetJp2kWavelet", "#COMMAND=effect jp2kwavelet,kernel=%d", kernel);
}

bool OmekClient::SetJp2kLevels(int levels)
{
    return Command("SetJp2kLevels", "#COMMAND=effect jp2klevels,levels=%d", levels);
}

bool OmekClient::SetJp2kBitdepth(int depth)
{
    return Command("SetJp2kBitdepth", "#COMMAND=effect jp2kbitdepth,bitdepth=%d", depth);
}

bool OmekClient::SetJp2kMCTransform(bool on)
{
    return Command("SetJp2kMCTransform", "#COMMAND=effect jp2kmctransform,transform=%d", on ? 1 : 0);
}

bool OmekClient::SetJp2kFilmgrainfilter(bool on)
{
    return Command("SetJp2kFilmgrainfilter", "#COMMAND=effect jp2kfilmgrainfilter,filmgrainfilter=%d", on ? 1 : 0);
}

int OmekClient::Jp2kEncodeColorspaceCode(unsigned selector)
{
    switch (selector) {
    case 1: return 321;
    case 3: return 385;
    case 7: return 4353;
    default: return 305;
    }
}

int OmekClient::Jp2kDecodeColorspaceCode(unsigned selector)
{
    switch (selector) {
    case 1: return 321;
    case 3: return 385;
    case 7: return 4353;
    case 709: return 305;
    default: return 0;
    }
}

bool OmekClient::SetJp2kEncodeColorspace(unsigned selector)
{
    return Command("SetJp2kEncodeColorspace", "#COMMAND=effect jp2kencodecolorspace,encodecolorspace=%d",
                   Jp2kEncodeColorspaceCode(selector));
}

bool OmekClient::SetJp2kDecodeColorspace(unsigned selector)
{
    return Command("SetJp2kDecodeColorspace", "#COMMAND=effect jp2kdecodecolorspace,decodecolorspace=%d",
                   Jp2kDecodeColorspaceCode(selector));
}

bool OmekClient::Jp2kSetPrecincts(bool usePrecincts, const std::uint32_t* values, int count)
{
    if (usePrecincts && (!values || count <= 0)) {
        LogCondition(__LINE__, "Jp2kSetPrecincts", "invalid parameter");
        return false;
    }
    char line[1024];
    int n = std::snprintf(line, sizeof line, "#COMMAND=effect jp2kprecincts,useprec=%d", usePrecincts ? 1 : 0);
    if (usePrecincts) {
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ",prec=[");
        for (int i = 0; i < count; ++i) {
            if (n + 11 > 1023) {
                LogCondition(__LINE__, "Jp2kSetPrecincts", "command buffer overflow");
                return false;
            }
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%u%c", static_cast<unsigned>(values[i]),
                               i + 1 < count ? ',' : ']');
        }
    }
    return SendCommand(line, n);
}

bool OmekClient::SetJp2kRatecontrol(bool lossless, int codestreamSize, const int* componentSizes)
{
    if (!componentSizes) {
        LogCondition(__LINE__, "SetJp2kRatecontrol", "invalid parameter");
        return false;
    }
    return Command("SetJp2kRatecontrol",
                   "#COMMAND=effect jp2kratecontrol,lossless=%d,codestreamsize=%d,componentsize=[%d,%d,%d]",
                   lossless ? 1 : 0, codestreamSize, componentSizes[0], componentSizes[1], componentSizes[2]);
}

bool OmekClient::Jp2kSetQsteps(int component, const double* steps, int count)
{
    // An empty list would end the request in its opening bracket.
    if (!steps || count <= 0) {
        LogCondition(__LINE__, "Jp2kSetQsteps", "invalid parameter");
        return false;
    }
    char line[1024];
    int n = std::snprintf(line, sizeof line, "#COMMAND=effect jp2kqsteps,comp=%d,qsteps=[", component);
    for (int i = 0; i < count; ++i) {
        if (n + 6 > 1023) {
            LogCondition(__LINE__, "Jp2kSetQsteps", "command buffer overflow");
            return false;
        }
        std::int32_t converted = 0;
        OmekJpcConvertQuantizationStepsize(steps[i], converted);  // a step it cannot take is sent as 0
        const int written =
            std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%d%c", converted, i + 1 < count ? ',' : ']');
        if (written < 0 || n + written >= static_cast<int>(sizeof line)) {
            LogCondition(__LINE__, "Jp2kSetQsteps", "command buffer overflow");
            return false;
        }
        n += written;
    }
    return SendCommand(line, n);
}

bool OmekClient::GetJp2kStatus(std::int32_t& status)
{
    status = -1;
    char answer[128];
    if (!Query("jp2kstatus", answer, sizeof answer))
        return false;
    return std::sscanf(answer, "status %d", &status) == 1;
}
