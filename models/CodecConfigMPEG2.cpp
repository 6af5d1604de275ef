#include "models/CodecConfigMPEG2.h"

#include <algorithm>
#include <map>

namespace QemCore {

namespace {

const char kComment[] = "CodecConfigMPEG2";
const char kCheck[] = "QemCore::CodecConfigMPEG2::fromXml";
const char kIdentity[] = "qem_preset_uuid";

CodecChoice Choice(int value, const char* text)
{
    return CodecChoice{value, TranslateChoice(text, kComment)};
}

// The three transport-stream presets, built once on first use.
struct PresetTables {
    CodecChoices names;
    std::map<int, QUuid> uuids;
    std::map<QUuid, CodecConfigMPEG2> presets;
};

const PresetTables& Presets()
{
    static const PresetTables tables = [] {
        PresetTables t;
        t.names = {Choice(0, "None"), Choice(1, "Long-GOP, 10+MBit/s MPEG2-TS"),
                   Choice(2, "Long-GOP, 25+MBit/s MPEG2-TS"), Choice(3, "I-Frame only, 50+MBit/s MPEG2-TS")};
        struct Row {
            int index;
            const char* uuid;
            int bitrate;
            int gopN;
            int gopM;
        };
        const Row rows[] = {{1, "{5a714323-02fa-4b3e-90aa-a2a16a115ecd}", 10000000, 15, 3},
                            {2, "{b84f8aaf-6803-4221-a477-22db4ec20405}", 25000000, 15, 3},
                            {3, "{4f2dfcd8-1bad-40b8-9565-e13d6097e689}", 50000000, 1, 1}};
        for (const Row& row : rows) {
            const QUuid uuid(QLatin1String(row.uuid));
            CodecConfigMPEG2 preset;
            preset.SetOption("mpegvc_type", QStringLiteral("50"));
            preset.SetOption("mpegac_type", QStringLiteral("2"));
            preset.SetOption("mpegvc_profile", QStringLiteral("1"));
            preset.SetOption("mpegvc_level", QStringLiteral("4"));
            preset.SetOption("mpegvc_chromaformat", QStringLiteral("1"));
            preset.SetOption("mpegvc_bitratemode", QStringLiteral("0"));
            preset.SetOption("mpegvc_averagebitrate", QString::number(row.bitrate));
            preset.SetOption("mpegvc_maxbitrate", QString::number(row.bitrate));
            preset.SetOption("mpegvc_gopn", QString::number(row.gopN));
            preset.SetOption("mpegvc_gopm", QString::number(row.gopM));
            preset.SetOption("mpegac_bitratetype", QStringLiteral("14"));
            preset.SetOption("frequency", QString::number(44100.0, 'g', 6));
            preset.SetPresetUuid(uuid);
            t.uuids[row.index] = uuid;
            t.presets.emplace(uuid, preset);
        }
        return t;
    }();
    return tables;
}

}  // namespace

CodecConfigMPEG2::CodecConfigMPEG2()
{
    AssignOrReset(nullptr);
}

void CodecConfigMPEG2::AssignOrReset(const CodecConfig* source)
{
    if (const auto* same = dynamic_cast<const CodecConfigMPEG2*>(source)) {
        *this = *same;
        return;
    }
    Clear();
    SetInt(kVideoType, 2);
    SetInt(kAudioType, 2);
    SetInt(kProfile, 1);
    SetInt(kLevel, 4);
    SetInt(kChromaFormat, 1);
    SetInt(kBitrateMode, 0);
    SetInt(kAverageBitrate, 15000000);
    SetInt(kMaxBitrate, 18000000);
    SetInt(kMinBitrate, 4000000);
    SetInt(kGopN, 15);
    SetInt(kGopM, 3);
    SetInt(kClosedGopInterval, 0);
    SetInt(kDcPrecision, 1);
    SetInt(kMotionSearch, 17);
    SetInt(kAudioBitrate, 14);
    SetPresetUuid(QUuid());
}

void CodecConfigMPEG2::SetPresetUuid(const QUuid& uuid)
{
    SetAdditional(kIdentity, uuid.toString());
}

QUuid CodecConfigMPEG2::GetPresetUuid() const
{
    return QUuid(GetAdditional(kIdentity));
}

CodecChoices CodecConfigMPEG2::GetPresetNames()
{
    return Presets().names;
}

int CodecConfigMPEG2::GetPresetIndex() const
{
    const PresetTables& tables = Presets();
    const QUuid identity = GetPresetUuid();
    const auto preset = tables.presets.find(identity);
    if (preset == tables.presets.end() || !(preset->second == *this))
        return 0;
    for (const auto& [index, uuid] : tables.uuids) {
        if (uuid == identity)
            return index;
    }
    return 0;
}

void CodecConfigMPEG2::SetPresetIndex(int index)
{
    if (!GetPresetUuid().isNull())
        AssignOrReset(nullptr);
    const PresetTables& tables = Presets();
    const auto uuid = tables.uuids.find(index);
    if (uuid == tables.uuids.end())
        return;
    const auto preset = tables.presets.find(uuid->second);
    if (preset != tables.presets.end())
        *this = preset->second;
}

QString CodecConfigMPEG2::GetGopStructureText() const
{
    const int n = GetGopN();
    const int m = GetGopM();
    if (n == 1)
        return QStringLiteral("I I I I I I I I I I I I I I I I ...");
    QString text = QStringLiteral("I");
    int r = n;
    while (r > 1) {
        for (int b = 0; b < m - 1; ++b) {
            text += b == 0 ? QStringLiteral(" B") : QStringLiteral("B");
            if (--r == 1)
                return text + QStringLiteral(" I");
        }
        text += QStringLiteral(" P");
        if (--r == 1)
            return text + QStringLiteral(" I");
    }
    return text;
}

CodecRange CodecConfigMPEG2::GetBitrateRange() const
{
    const int level = GetLevel();
    int maximum = 0;
    switch (GetProfile()) {
    case 1:
        maximum = level == 4 ? 100000000 : level == 6 ? 80000000 : 20000000;
        break;
    case 4:
        maximum = level == 4 ? 80000000 : level == 6 ? 60000000 : level == 8 ? 15000000 : 4000000;
        break;
    case 5:
        maximum = 15000000;
        break;
    default:
        maximum = level == 4 ? 300000000 : 50000000;
        break;
    }
    return {192000, maximum};
}

CodecRange CodecConfigMPEG2::GetPFrameCountRange() const
{
    return {GetGopN() == 1 ? 0 : 1, 8};
}

CodecRange CodecConfigMPEG2::GetClosedGopIntervalRange() const
{
    return {GetClosedGopInterval() == 0 ? 0 : 1, 10};
}

CodecChoices CodecConfigMPEG2::GetProfileChoices()
{
    return {Choice(1, "High Profile"), Choice(4, "Main Profile"), Choice(5, "Simple Profile"),
            Choice(7, "4:2:2 Profile")};
}

CodecChoices CodecConfigMPEG2::GetLevelChoices() const
{
    switch (GetProfile()) {
    case 1:
        return {Choice(4, "High Level"), Choice(6, "High Level 1440"), Choice(8, "Main Level")};
    case 4:
        return {Choice(4, "High Level"), Choice(6, "High Level 1440"), Choice(8, "Main Level"),
                Choice(10, "Low Profile")};
    case 5:
        return {Choice(8, "Main Level")};
    case 7:
        return {Choice(4, "High Level"), Choice(8, "Main Level")};
    default:
        return {Choice(15, "UNSPECIFIED")};
    }
}

CodecChoices CodecConfigMPEG2::GetChromaFormatChoices() const
{
    switch (GetProfile()) {
    case 1:
        return {Choice(2, "4:2:2"), Choice(1, "4:2:0")};
    case 4:
    case 5:
        return {Choice(1, "4:2:0")};
    default:
        return {Choice(2, "4:2:2")};
    }
}

CodecChoices CodecConfigMPEG2::GetBitrateModeChoices()
{
    return {Choice(1, "Constant bitrate"), Choice(0, "Variable bitrate (1 Pass)")};
}

CodecChoices CodecConfigMPEG2::GetGopTypeChoices()
{
    return {Choice(0, "Closed GOPs"), Choice(1, "Open GOPs")};
}

CodecChoices CodecConfigMPEG2::GetDcPrecisionChoices() const
{
    CodecChoices choices{Choice(0, "8 Bit"), Choice(1, "9 Bit"), Choice(2, "10 Bit")};
    if (GetProfile() == 1)
        choices.append(Choice(3, "11 Bit"));
    return choices;
}

CodecChoices CodecConfigMPEG2::GetMotionSearchChoices()
{
    return {Choice(0, "No motion search (very fast)"), Choice(11, "Low quality (fast)"),
            Choice(17, "Medium quality (slow)"), Choice(23, "High quality (very slow)")};
}

CodecChoices CodecConfigMPEG2::GetAudioBitrateChoices()
{
    return {Choice(4, "64 Kbit/s"),   Choice(6, "96 Kbit/s"),   Choice(7, "112 Kbit/s"), Choice(8, "128 Kbit/s"),
            Choice(9, "160 Kbit/s"),  Choice(10, "192 Kbit/s"), Choice(11, "224 Kbit/s"), Choice(12, "256 Kbit/s"),
            Choice(13, "320 Kbit/s"), Choice(14, "384 Kbit/s")};
}

void CodecConfigMPEG2::SetProfile(int profile)
{
    SetInt(kProfile, ValidateChoice(GetProfileChoices(), profile));
}

void CodecConfigMPEG2::SetLevel(int level)
{
    SetInt(kLevel, ValidateChoice(GetLevelChoices(), level));
}

void CodecConfigMPEG2::SetChromaFormat(int format)
{
    SetInt(kChromaFormat, ValidateChoice(GetChromaFormatChoices(), format));
}

void CodecConfigMPEG2::SetBitrateMode(int mode)
{
    SetInt(kBitrateMode, ValidateChoice(GetBitrateModeChoices(), mode));
}

void CodecConfigMPEG2::SetBitrates(int a, int b, int c)
{
    const CodecRange range = GetBitrateRange();
    const int lower = std::min(a, b);
    const int upper = std::max(a, b);
    SetInt(kMinBitrate, ClampToRange(lower, range));
    SetInt(kMaxBitrate, ClampToRange(upper, range));
    const int average = GetBitrateMode() == 1 ? c : ClampToRange(c, {lower, upper});
    SetInt(kAverageBitrate, ClampToRange(average, range));
}

void CodecConfigMPEG2::SetGopN(int n)
{
    SetInt(kGopN, ClampToRange(n, GetGopNRange()));
}

void CodecConfigMPEG2::SetGopM(int m)
{
    SetInt(kGopM, ClampToRange(m, GetGopMRange()));
}

void CodecConfigMPEG2::SetClosedGopInterval(int interval)
{
    SetInt(kClosedGopInterval, ClampToRange(interval, {0, 10}));
}

void CodecConfigMPEG2::SetDcPrecision(int precision)
{
    SetInt(kDcPrecision, ValidateChoice(GetDcPrecisionChoices(), precision));
}

void CodecConfigMPEG2::SetMotionSearch(int precision)
{
    SetInt(kMotionSearch, ValidateChoice(GetMotionSearchChoices(), precision));
}

void CodecConfigMPEG2::SetAudioBitrate(int index)
{
    SetInt(kAudioBitrate, ValidateChoice(GetAudioBitrateChoices(), index));
}

void CodecConfigMPEG2::CheckReadValues()
{
    // The profile first: the level, chroma and DC precision lists follow it,
    // and the bit-rate range follows profile and level.
    CheckInt(kCheck, kVideoType, 2);
    CheckInt(kCheck, kAudioType, 2);
    CheckChoice(kCheck, kProfile, GetProfileChoices(), 1);
    CheckChoice(kCheck, kLevel, GetLevelChoices(), 4);
    CheckChoice(kCheck, kChromaFormat, GetChromaFormatChoices(), 1);
    CheckChoice(kCheck, kBitrateMode, GetBitrateModeChoices(), 0);
    CheckRange(kCheck, kAverageBitrate, GetBitrateRange(), 15000000);
    CheckRange(kCheck, kMaxBitrate, GetBitrateRange(), 18000000);
    CheckRange(kCheck, kMinBitrate, GetBitrateRange(), 4000000);
    CheckRange(kCheck, kGopN, GetGopNRange(), 15);
    CheckRange(kCheck, kGopM, GetGopMRange(), 3);
    CheckRange(kCheck, kClosedGopInterval, {0, 10}, 0);
    CheckChoice(kCheck, kDcPrecision, GetDcPrecisionChoices(), 1);
    CheckChoice(kCheck, kMotionSearch, GetMotionSearchChoices(), 17);
    CheckChoice(kCheck, kAudioBitrate, GetAudioBitrateChoices(), 14);
    CheckReal(kCheck, kFrequency, QString());
}

}  // namespace QemCore
