// Playout, slot, option, effect, clip and flow commands of the engine
// client. All but AddClip and InsertClip read no reply values: true when the
// request was written and the prompt came without "@ERROR@".
#include "omek/client/OmekClient.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#define CLIENT_PATH "vrel/omek/omek_client: "

namespace {

// Flow command numbers of "#COMMAND=flow cmd=...".
enum FlowCommand {
    FlowEraseEntry = 3,
    FlowInsert = 4,
    FlowReplaceElement = 5,
    FlowDeleteElement = 6,
    FlowModify = 7,
    FlowGlobalPoints = 8,
    FlowAddClip = 9,
};

const int kShakeLimit = 4096 - 128;  // what ShakeHands accepts of command and options

}  // namespace

// --- Transport and slots ------------------------------------------------------

bool OmekClient::Play()
{
    return SendCommand("#COMMAND=play", 14);  // the terminating NUL travels with it
}

bool OmekClient::Goto(double frame, int field)
{
    return Command("Goto", "#COMMAND=goto frame=%.6f,field=%d", frame, field);
}

bool OmekClient::SetSpeed(double speed)
{
    return Command("SetSpeed", "#COMMAND=speed %.25g", speed);
}

bool OmekClient::SetFramerate(double rate)
{
    return Command("SetFramerate", "#COMMAND=framerate %.25g", rate);
}

bool OmekClient::Open()
{
    return SendCommand("#COMMAND=open", 14);
}

bool OmekClient::Create()
{
    return SendCommand("#COMMAND=create", 16);
}

bool OmekClient::Record()
{
    return SendCommand("#COMMAND=record", 16);
}

bool OmekClient::Close()
{
    return SendCommand("#COMMAND=close", 14);
}

bool OmekClient::SelectSlot(int slot, int autoOpenFlags)
{
    if (autoOpenFlags != 0)
        return Command("SelectSlot", "#COMMAND=slot %d,autoopenflags=%d", slot, autoOpenFlags);
    return Command("SelectSlot", "#COMMAND=slot %d", slot);
}

bool OmekClient::Activate(int slot, std::int32_t vtrTimecode, int startTimecodeSource)
{
    if (vtrTimecode == -1)
        return Command("Activate", "#COMMAND=activate %d", slot);
    return Command("Activate", "#COMMAND=activate %d,vtrtc=%08X,starttcsource=%d", slot,
                   static_cast<std::uint32_t>(vtrTimecode), startTimecodeSource);
}

bool OmekClient::SetLoop(bool loop)
{
    return loop ? SendCommand("#COMMAND=loop 1", 15) : SendCommand("#COMMAND=loop 0", 15);
}

bool OmekClient::Stop(int clearFlow)
{
    return Command("Stop", "#COMMAND=stop clearflow=%d", clearFlow);
}

// --- Options --------------------------------------------------------------------

bool OmekClient::Option(const char* options)
{
    char line[16384];
    static const char kHead[] = "#COMMAND=option ";
    const size_t head = sizeof kHead - 1;
    std::memcpy(line, kHead, head);
    if (!options)
        return SendCommand(line, static_cast<int>(head));
    const size_t length = std::strlen(options);
    if (head + length > sizeof line - 1) {
        // A cut option list would lose entries or end inside a value, and
        // the engine would still answer success: the request is refused.
        LogCondition(__LINE__, "Option", "n + m >= sizeof(line)");
        return false;
    }
    std::memcpy(line + head, options, length);
    return SendCommand(line, static_cast<int>(head + length));
}

bool OmekClient::SetAztOptions(int x, int y, int aspectX, int aspectY, int mode)
{
    return Command("SetAztOptions", "#COMMAND=option aztx=%d,azty=%d,aztaspectx=%d,aztaspecty=%d,aztmode=%d", x, y,
                   aspectX, aspectY, mode);
}

bool OmekClient::SetLastPrimaryVideoClipCount(double count)
{
    return Command("SetLastPrimaryVideoClipCount", "#COMMAND=option lastprimaryvideoclipcount=%f", count);
}

bool OmekClient::SetDropGate(bool on)
{
    return Command("SetDropGate", "#COMMAND=option dropgate=%d", on ? 1 : 0);
}

bool OmekClient::SetAudioMixerForPeakmeter(const std::vector<std::string>& mixer)
{
    std::string options = "audiomixerforpeakmeter=";
    if (mixer.empty()) {
        options += "[]";
    } else {
        std::string list;
        if (!OmekCreateOptionValueTri(list, mixer)) {
            LogCondition(__LINE__, "SetAudioMixerForPeakmeter", "OmekCreateOptionValueTri() failed");
            return false;
        }
        options += list;
    }
    return Option(options.c_str());
}

// --- Effects and composite requests ----------------------------------------------

bool OmekClient::AsyncEffect(const char* name, const char* options)
{
    if (!name || !*name) {
        LogCondition(__LINE__, "AsyncEffect", "!pName || !*pName");
        return false;
    }
    // The effect name stands before the first comma: one holding a comma
    // or '=' would pass the rest of it as options.
    if (!PlainText("AsyncEffect", "effect name", name))
        return false;
    const size_t nameLength = std::strlen(name);
    if (options && *options) {
        if (nameLength + std::strlen(options) > 3968) {
            LogCondition(__LINE__, "AsyncEffect", "pName | pOption string too long");
            return false;
        }
        return Command("AsyncEffect", "#COMMAND=effect %s,%s", name, options);
    }
    if (nameLength > 3968) {
        LogCondition(__LINE__, "AsyncEffect", "pName string too long");
        return false;
    }
    return Command("AsyncEffect", "#COMMAND=effect %s", name);
}

bool OmekClient::Effect(const char* name, const char* options)
{
    return SendComposite("**", name, options);
}

bool OmekClient::SendClip(const char* name, const char* options, bool prefixed)
{
    return SendComposite(prefixed ? "++" : nullptr, name, options);
}

// --- Flow -------------------------------------------------------------------------

bool OmekClient::AddClip(OmekFlowUid& euid, int slot, const char* name, const char* options,
                         Omek::EssenceType essence)
{
    if (!name) {
        LogCondition(__LINE__, "AddClip", "!pName");
        return false;
    }
    char line[4096];
    int k1 = std::snprintf(line, sizeof line, "cmd=%d,essence=%d,slot=%d,name=\"", FlowAddClip,
                           static_cast<int>(essence), slot);
    if (k1 < 0 || k1 >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, "AddClip", "sprintf() failed");
        return false;
    }
    const size_t nameLength = std::strlen(name);
    if (static_cast<size_t>(k1) + nameLength >= static_cast<size_t>(kShakeLimit)) {
        LogCondition(__LINE__, "AddClip", "k1 + n_name >= sizeof(line) - 128");
        return false;
    }
    if (!QemCore::ToTrigraph(line + k1, sizeof line - static_cast<size_t>(k1), name, nameLength)) {
        LogCondition(__LINE__, "AddClip", "QemCore::ToTrigraph() failed");
        return false;
    }
    size_t n = std::strlen(line);
    // The closing quote, and with options ",options=\"" and the escaped
    // options, must leave ShakeHands its margin.
    if (n + 1 >= static_cast<size_t>(kShakeLimit)) {
        LogCondition(__LINE__, "AddClip", "k1 + n_name >= sizeof(line) - 128");
        return false;
    }
    line[n++] = '"';
    line[n] = '\0';
    if (options && *options) {
        const size_t optionLength = std::strlen(options);
        if (n + optionLength >= static_cast<size_t>(kShakeLimit)) {
            LogCondition(__LINE__, "AddClip", "k2 + n_option >= sizeof(line) - 128");
            return false;
        }
        static const char kOptions[] = ",options=\"";
        std::memcpy(line + n, kOptions, sizeof kOptions);
        n += sizeof kOptions - 1;
        if (!QemCore::ToTrigraph(line + n, sizeof line - n, options, optionLength)) {
            LogCondition(__LINE__, "AddClip", "QemCore::ToTrigraph() failed");
            return false;
        }
        n = std::strlen(line);
        if (n + 2 > static_cast<size_t>(kShakeLimit)) {
            LogCondition(__LINE__, "AddClip", "k4 + 2 > sizeof(line)");
            return false;
        }
        line[n++] = '"';
        line[n] = '\0';
    }
    std::string reply;
    if (!ShakeHands(reply, "flow", line))
        return false;
    if (!OmekOption("euid", euid, reply.c_str())) {
        LogCondition(__LINE__, "AddClip", "OmekOption(euid) failed");
        return false;
    }
    return true;
}

bool OmekClient::InsertClip(OmekFlowUid& newFuid, OmekFlowUid fuid, OmekFlowUid euid, const char* options,
                            Omek::EssenceType essence)
{
    if (!options)
        options = "";
    if (std::strlen(options) > static_cast<size_t>(kShakeLimit - 1)) {
        LogCondition(__LINE__, "InsertClip", "n_option >= sizeof(line) - 128");
        return false;
    }
    char line[4096];
    const int n = std::snprintf(line, sizeof line, "cmd=%d,fuid=%" PRId64 ",euid=%" PRId64 ",essence=%d,%s",
                                FlowInsert, static_cast<std::int64_t>(fuid), static_cast<std::int64_t>(euid),
                                static_cast<int>(essence), options);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, "InsertClip", "sprintf() failed");
        return false;
    }
    std::string reply;
    if (!ShakeHands(reply, "flow", line))
        return false;
    if (!OmekOption("fuid", newFuid, reply.c_str())) {
        LogCondition(__LINE__, "InsertClip", "OmekOption(fuid) failed");
        return false;
    }
    return true;
}

bool OmekClient::FlowErase(OmekFlowUid euid, Omek::EssenceType essence)
{
    return Command("FlowErase", "#COMMAND=flow cmd=%d,euid=%" PRId64 ",essence=%d", FlowEraseEntry,
                   static_cast<std::int64_t>(euid), static_cast<int>(essence));
}

bool OmekClient::FlowReplace(OmekFlowUid fuid, OmekFlowUid euid, const char* options, Omek::EssenceType essence)
{
    return Command("FlowReplace", "#COMMAND=flow cmd=%d,fuid=%" PRId64 ",euid=%" PRId64 ",essence=%d,%s",
                   FlowReplaceElement, static_cast<std::int64_t>(fuid), static_cast<std::int64_t>(euid),
                   static_cast<int>(essence), options ? options : "");
}

bool OmekClient::FlowDelete(OmekFlowUid fuid, Omek::EssenceType essence)
{
    return Command("FlowDelete", "#COMMAND=flow cmd=%d,fuid=%" PRId64 ",essence=%d", FlowDeleteElement,
                   static_cast<std::int64_t>(fuid), static_cast<int>(essence));
}

bool OmekClient::FlowSpeed(OmekFlowUid fuid, double speed)
{
    return Command("FlowSpeed", "#COMMAND=flow cmd=%d,fuid=%" PRId64 ",speed=%.6f", FlowModify,
                   static_cast<std::int64_t>(fuid), speed);
}

bool OmekClient::FlowInOut(OmekFlowUid fuid, std::int64_t in, std::int64_t out)
{
    return Command("FlowInOut", "#COMMAND=flow cmd=%d,fuid=%" PRId64 ",in=%" PRId64 ",out=%" PRId64, FlowModify,
                   static_cast<std::int64_t>(fuid), in, out);
}

bool OmekClient::GotoFlow(OmekFlowUid fuid, double frame, int field)
{
    return Command("GotoFlow", "#COMMAND=flow cmd=%d,fuid=%" PRId64 ",frame=%.6f,field=%d", FlowModify,
                   static_cast<std::int64_t>(fuid), frame, field);
}

bool OmekClient::FlowGlobalInOut(OmekFlowUid fuidIn, double in, OmekFlowUid fuidOut, double out)
{
    return Command("FlowGlobalInOut", "#COMMAND=flow cmd=%d,fuidin=%" PRId64 ",in=%.6f,fuidout=%" PRId64 ",out=%.6f",
                   FlowGlobalPoints, static_cast<std::int64_t>(fuidIn), in, static_cast<std::int64_t>(fuidOut), out);
}

// --- VDCP clip list and meta clip files -----------------------------------------

bool OmekClient::VdcpClipCommand(const char* command, const char* name, const char* options)
{
    if (!command || !*command) {
        LogCondition(__LINE__, "VdcpClipCommand", "!pCommand || !*pCommand");
        return false;
    }
    if (!name || !*name) {
        LogCondition(__LINE__, "VdcpClipCommand", "!pName || !*pName");
        return false;
    }
    if (!PlainText("VdcpClipCommand", "command word", command))
        return false;
    char line[4096];
    const int k1 = std::snprintf(line, sizeof line, "#COMMAND=vdcp %s=\"", command);
    if (k1 < 0 || k1 >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, "VdcpClipCommand", "sprintf() failed");
        return false;
    }
    if (!QemCore::ToTrigraph(line + k1, sizeof line - static_cast<size_t>(k1), name, std::strlen(name))) {
        LogCondition(__LINE__, "VdcpClipCommand", "QemCore::ToTrigraph() failed");
        return false;
    }
    size_t n = std::strlen(line);
    if (n + 2 > sizeof line) {
        LogCondition(__LINE__, "VdcpClipCommand", "k2 + 2 > sizeof(line)");
        return false;
    }
    line[n++] = '"';
    line[n] = '\0';
    if (options) {
        const size_t optionLength = std::strlen(options);
        if (n + 1 + optionLength + 1 > sizeof line) {
            LogCondition(__LINE__, "VdcpClipCommand", "k3 + 1 > sizeof(line)");
            return false;
        }
        line[n++] = ',';
        std::memcpy(line + n, options, optionLength + 1);
        n += optionLength;
    }
    return SendCommand(line, static_cast<int>(n));
}

bool OmekClient::AddVdcpClip(const char* name, const char* options)
{
    return VdcpClipCommand("add", name, options);
}

bool OmekClient::RemoveVdcpClip(const char* name)
{
    return VdcpClipCommand("remove", name, nullptr);
}

bool OmekClient::WriteOmekMetaClipFile(const char* name, int slot, bool overwrite)
{
    if (!name) {
        LogCondition(__LINE__, "WriteOmekMetaClipFile", "!pName");
        return false;
    }
    char line[4096];
    const int head =
        std::snprintf(line, sizeof line, "#COMMAND=writeomc slot=%d,overwrite=%d,name=\"", slot, overwrite ? 1 : 0);
    if (head < 0 || static_cast<size_t>(head) + std::strlen(name) + 2 > sizeof line) {
        LogCondition(__LINE__, "WriteOmekMetaClipFile", "pName string too long");
        return false;
    }
    if (!QemCore::ToTrigraph(line + head, sizeof line - static_cast<size_t>(head), name, std::strlen(name))) {
        LogCondition(__LINE__, "WriteOmekMetaClipFile", "QemCore::ToTrigraph() failed");
        return false;
    }
    size_t n = std::strlen(line);
    if (n + 2 > sizeof line) {
        LogCondition(__LINE__, "WriteOmekMetaClipFile", "QemCore::ToTrigraph() failed");
        return false;
    }
    line[n++] = '"';
    line[n] = '\0';
    return SendCommand(line, static_cast<int>(n));
}
