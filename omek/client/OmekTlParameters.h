// The timeline parameters of an engine channel: what one "gettl" request
// returns while a slot plays or records (flow position, drop counters, the
// timecodes read from the inputs, VTR status, audio peak levels, VDCP
// state), and the request's form.
#pragma once

#include "qemcore/BasicTimeCode.h"
#include "qemcore/OmekOption.h"

#include <cstdint>
#include <vector>

// Selects the form of the "gettl" request.
struct OmekTlRequest {
    std::int32_t variant = 0;  // 1: "moravent=1", any other value: "ostrel=1"
    bool audioRecordPeakMeterBeforeMixer = false;
    bool audioRecordPeakMeterAfterMixer = false;
};

// One group of audio peak levels: count levels in dB (at most 16).
struct OmekTlPeakLevels {
    enum { Capacity = 16 };
    std::int32_t count = 0;
    double levels[Capacity];
};

class OmekTlParameters {
public:
    // The ten timecodes, in their order in the record.
    enum Timecode {
        Dltc,
        Dvitc,
        Ltc,
        Vitc,
        Film,
        AudioFilm,
        Production,
        AudioProduction,
        TimeOfDay,
        Gst,
        TimecodeCount
    };
    enum { VtrInfoBits = 16, VdcpClipIds = 256, VtrTextSize = 16 };

    OmekTlParameters() { Reset(false); }
    virtual ~OmekTlParameters() = default;

    // Every member to its reset value; with keep set the VTR info bits and
    // the VDCP clip ids stay as they are.
    void Reset(bool keep);

    std::int32_t flatFrame;
    std::int32_t field;
    std::int64_t clipId;
    std::int32_t frameId;
    std::int32_t stalled;
    std::int32_t depth;
    std::int32_t chunk;
    std::int64_t timecodeFrame;
    std::int32_t displayVideoDrops;
    std::int32_t recordVideoDrops;
    std::int64_t displayAudioDrops;
    std::int64_t recordAudioDrops;
    std::int32_t fnf;
    bool ooo;
    std::int32_t recordAfd0;
    std::int32_t recordAfd1;
    std::vector<std::int64_t> multiDestinationDrops;
    std::vector<double> multiDestinationFullness;
    QemCore::BasicTimeCode timecodes[TimecodeCount];
    char vtrTimecode[VtrTextSize];
    char vtrUserBits[VtrTextSize];
    std::uint32_t vtrInfoBits[VtrInfoBits] = {};
    OmekTlPeakLevels audioPeakLevels;
    OmekTlPeakLevels audioPeakLevelsBeforeMixer;
    OmekTlPeakLevels audioPeakLevelsAfterMixer;
    std::uint32_t vdcpClipIds[VdcpClipIds] = {};
    std::int32_t loopCount;
    std::int32_t vdcpSpeed;
    OmekFlowUid flowUid;
    double flowPosition;
    std::int32_t vitcLine;
};
