// The timeline parameters of the engine client: "gettl" fills an
// OmekTlParameters record from reply lines that each begin with the word of
// their group; "settl" sets the timeline's in and out points.
#include "omek/client/OmekClient.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#define CLIENT_PATH "vrel/omek/omek_client: "

namespace {

bool StartsWith(const char* text, const char* word)
{
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

void ResetLevels(OmekTlPeakLevels& group)
{
    group.count = 0;
    std::fill(group.levels, group.levels + OmekTlPeakLevels::Capacity, -1000.0);
}

void CopyLevels(OmekTlPeakLevels& to, const OmekTlPeakLevels& from)
{
    to.count = std::min<std::int32_t>(from.count, OmekTlPeakLevels::Capacity);
    std::copy(from.levels, from.levels + to.count, to.levels);
}

}  // namespace

void OmekTlParameters::Reset(bool keep)
{
    flatFrame = field = -1;
    clipId = -1;
    frameId = stalled = depth = chunk = -1;
    timecodeFrame = -1;
    displayVideoDrops = recordVideoDrops = -1;
    displayAudioDrops = recordAudioDrops = -1;
    fnf = -1;
    ooo = false;
    recordAfd0 = recordAfd1 = -1;
    multiDestinationDrops.clear();
    multiDestinationFullness.clear();
    for (QemCore::BasicTimeCode& timecode : timecodes)
        timecode.Reset();
    vtrTimecode[0] = '\0';
    vtrUserBits[0] = '\0';
    ResetLevels(audioPeakLevels);
    ResetLevels(audioPeakLevelsBeforeMixer);
    ResetLevels(audioPeakLevelsAfterMixer);
    if (!keep) {
        std::fill(vtrInfoBits, vtrInfoBits + VtrInfoBits, 0u);
        std::fill(vdcpClipIds, vdcpClipIds + VdcpClipIds, 0u);
    }
    loopCount = 0;
    vdcpSpeed = 0;
    flowUid = OmekFlowUid(-1);
    flowPosition = -1.0;
    vitcLine = -1;
}

bool OmekClient::ProcessTimeCode(QemCore::BasicTimeCode& timecode, const char* text, int length)
{
    if (!text || length <= 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, CLIENT_PATH "OmekClient::ProcessTimeCode - invalid parameter(s)");
        return false;
    }
    const std::string options(text, strnlen(text, static_cast<size_t>(length)));
    bool found = false;
    std::int64_t value;
    if (OmekOption("timecode", value, options.c_str())) {
        timecode.mTimecode = static_cast<std::int32_t>(value);
        timecode.mTimecodeValid = true;
        found = true;
    }
    if (OmekOption("userdata", value, options.c_str())) {
        timecode.mUserBits = static_cast<std::int32_t>(value);
        timecode.mUserBitsValid = true;
        found = true;
    }
    int valid;
    if (OmekOption("valid", valid, options.c_str()) && valid == 0) {
        timecode.Reset();
        return true;
    }
    return found;
}

bool OmekClient::GetTlParameters(OmekTlParameters& parameters, const OmekTlRequest& request)
{
    parameters.Reset(true);
    char line[4097];
    const int n = std::snprintf(line, sizeof line, "%s,audiorecordpeakmeterbeforemixer=%d,audiorecordpeakmeteraftermixer=%d",
                                request.variant == 1 ? "#COMMAND=gettl moravent=1" : "#COMMAND=gettl ostrel=1",
                                request.audioRecordPeakMeterBeforeMixer ? 1 : 0,
                                request.audioRecordPeakMeterAfterMixer ? 1 : 0);
    bool error = false;
    int known = 0;

    struct Word {
        const char* word;
        OmekTlParameters::Timecode timecode;
    };
    static const Word kFirst[] = {{"currentdltc", OmekTlParameters::Dltc},
                                  {"currentdvitc", OmekTlParameters::Dvitc},
                                  {"currentltc", OmekTlParameters::Ltc}};
    static const Word kSecond[] = {{"currentvitc", OmekTlParameters::Vitc},
                                   {"currentfilmtc", OmekTlParameters::Film},
                                   {"currentafilmtc", OmekTlParameters::AudioFilm},
                                   {"currentprodtc", OmekTlParameters::Production},
                                   {"currentaprodtc", OmekTlParameters::AudioProduction}};

    const auto count = [&](bool found) {
        if (found)
            ++known;
    };
    const auto timecodeLine = [&](const char* text, const Word* words, size_t wordCount) {
        for (size_t i = 0; i < wordCount; ++i) {
            if (StartsWith(text, words[i].word)) {
                const size_t length = std::strlen(words[i].word);
                count(ProcessTimeCode(parameters.timecodes[words[i].timecode], text + length,
                                      static_cast<int>(std::strlen(text) - length)));
                return true;
            }
        }
        return false;
    };
    const auto peakLine = [&](const char* text) {
        struct Group {
            const char* key;
            OmekTlPeakLevels* levels;
        };
        const Group groups[] = {{"audiopeaklevels", &parameters.audioPeakLevels},
                                {"audiopeaklevelsbeforemixer", &parameters.audioPeakLevelsBeforeMixer},
                                {"audiopeaklevelsaftermixer", &parameters.audioPeakLevelsAfterMixer}};
        for (const Group& group : groups) {
            const char* value;
            if (!OmekGetOptionValue(group.key, value, text))
                continue;
            int stored = 0;
            int needed = 0;
            const bool read =
                OmekOption(group.key, stored, group.levels->levels, OmekTlPeakLevels::Capacity, needed, text);
            group.levels->count = stored;
            count(read);
            return true;
        }
        return false;
    };

    const auto handle = [&](const char* text) {
        if (StartsWith(text, "position ")) {
            const char* rest = text + 9;
            count(OmekOption("flatframe", parameters.flatFrame, rest));
            count(OmekOption("field", parameters.field, rest));
            count(OmekOption("frameid", parameters.frameId, rest));
            count(OmekOption("stalled", parameters.stalled, rest));
            count(OmekOption("depth", parameters.depth, rest));
            count(OmekOption("chunk", parameters.chunk, rest));
            count(OmekOption("clipid", parameters.clipId, rest));
            count(OmekOption("timecodeframe", parameters.timecodeFrame, rest));
            count(OmekOption("fuid", parameters.flowUid, rest));
            count(OmekOption("fpos", parameters.flowPosition, rest));
            std::uint32_t word;
            if (OmekOptionHex("tod", word, rest) && word != 0xFFFFFFFFu) {
                parameters.timecodes[OmekTlParameters::TimeOfDay].mTimecode = static_cast<std::int32_t>(word);
                parameters.timecodes[OmekTlParameters::TimeOfDay].mTimecodeValid = true;
            }
            if (OmekOptionHex("gst", word, rest) && word != 0xFFFFFFFFu) {
                parameters.timecodes[OmekTlParameters::Gst].mTimecode = static_cast<std::int32_t>(word);
                parameters.timecodes[OmekTlParameters::Gst].mTimecodeValid = true;
            }
            return;
        }
        if (StartsWith(text, "dropinfo ")) {
            const char* rest = text + 9;
            count(OmekOption("displayvideo", parameters.displayVideoDrops, rest));
            count(OmekOption("recordvideo", parameters.recordVideoDrops, rest));
            count(OmekOption("fnf", parameters.fnf, rest));
            count(OmekOption("recordafd0", parameters.recordAfd0, rest));
            count(OmekOption("recordafd1", parameters.recordAfd1, rest));
            count(OmekOption("displayaudio", parameters.displayAudioDrops, rest));
            count(OmekOption("recordaudio", parameters.recordAudioDrops, rest));
            count(OmekOption("ooo", parameters.ooo, rest));
            count(OmekOption("multi_destination_drops", parameters.multiDestinationDrops, rest));
            count(OmekOption("multi_destination_fullness", parameters.multiDestinationFullness, rest));
            return;
        }
        if (timecodeLine(text, kFirst, sizeof kFirst / sizeof kFirst[0]))
            return;
        // Tested before "currentvitc", whose word it begins with.
        if (StartsWith(text, "currentvitcline")) {
            count(OmekOption("line", parameters.vitcLine, text + 15));
            return;
        }
        if (timecodeLine(text, kSecond, sizeof kSecond / sizeof kSecond[0]))
            return;
        if (StartsWith(text, "timeofday")) {
            const char* rest = text + 9;
            if (*rest == ' ')
                ++rest;
            count(ProcessTimeCode(parameters.timecodes[OmekTlParameters::TimeOfDay], rest,
                                  static_cast<int>(std::strlen(rest))));
            return;
        }
        if (StartsWith(text, "vtrstatus ")) {
            const char* rest = text + 10;
            bool read = OmekOption("timecode", parameters.vtrTimecode, OmekTlParameters::VtrTextSize, rest);
            read = OmekOption("userdata", parameters.vtrUserBits, OmekTlParameters::VtrTextSize, rest) || read;
            int bits = 0;
            read = OmekOption("infobits", bits, parameters.vtrInfoBits, OmekTlParameters::VtrInfoBits, text) || read;
            count(read);
            return;
        }
        if (peakLine(text))
            return;
        if (StartsWith(text, "vdcpinfo ")) {
            const char* rest = text + 9;
            int ids = 0;
            bool read = OmekOption("clipid", ids, parameters.vdcpClipIds, OmekTlParameters::VdcpClipIds, text);
            read = OmekOption("loopcount", parameters.loopCount, rest) || read;
            read = OmekOption("speed", parameters.vdcpSpeed, rest) || read;
            count(read);
            return;
        }
        LogCondition(__LINE__, "GetTlParametersForOstrel", "got unknown reply from server");
        GlobalOmekLog.Log(OmekLogTrace, static_cast<int>(std::strlen(text)), text);
    };

    const auto parse = [&](char* chunk, int, bool) {
        char* save = nullptr;
        for (char* piece = strtok_r(chunk, "\n", &save); piece; piece = strtok_r(nullptr, "\n", &save)) {
            size_t length = std::strlen(piece);
            while (length > 0 && piece[length - 1] == '\r')
                piece[--length] = '\0';
            if (length > 0)
                handle(piece);
        }
        return Chunk::Continue;
    };
    const bool done = Exchange("GetTlParameters", line, n, line, sizeof line, parse, error, "Write() failed",
                               "GetResponse() failed", "GetTlParametersForOstrel");

    // The plain peak levels stand for the meter the request asked for.
    OmekTlPeakLevels& plain = parameters.audioPeakLevels;
    const OmekTlPeakLevels& before = parameters.audioPeakLevelsBeforeMixer;
    const OmekTlPeakLevels& after = parameters.audioPeakLevelsAfterMixer;
    const bool askedBefore = request.audioRecordPeakMeterBeforeMixer;
    const bool askedAfter = request.audioRecordPeakMeterAfterMixer;
    if (plain.count <= 0) {
        if (before.count > 0 && (askedBefore || !askedAfter))
            CopyLevels(plain, before);
        else if (after.count > 0 && (askedAfter || !askedBefore))
            CopyLevels(plain, after);
    }
    if (plain.count > 0 && askedBefore && parameters.audioPeakLevelsBeforeMixer.count <= 0)
        CopyLevels(parameters.audioPeakLevelsBeforeMixer, plain);

    return done && known > 0 && !error;
}

bool OmekClient::SetTlInOut(std::int32_t in, std::int32_t out)
{
    if (in < 0 && out < 0) {
        LogCondition(__LINE__, "SetTlInOut", "inpoint < 0 && outpoint < 0");
        return true;
    }
    return Command("SetTlInOut", "#COMMAND=settl inpoint=%d,outpoint=%d", in, out);
}
