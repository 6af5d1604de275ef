#include "models/CodecConfigH264.h"

#include <algorithm>
#include <iterator>

namespace QemCore {

using namespace FFMediaKey;

namespace {

const char kComment[] = "CodecConfigH264";
const char kCheck[] = "QemCore::CodecConfigH264::fromXml";

CodecChoice Choice(int value, const char* text)
{
    return CodecChoice{value, TranslateChoice(text, kComment)};
}

}  // namespace

CodecConfigH264::CodecConfigH264()
{
    AssignOrReset(nullptr);
}

void CodecConfigH264::AssignOrReset(const CodecConfig* source)
{
    if (const auto* same = dynamic_cast<const CodecConfigH264*>(source)) {
        *this = *same;
        return;
    }
    StoreFFMediaDefaults(*this);
}

void StoreFFMediaDefaults(CodecConfig& config)
{
    const std::pair<const char*, int> defaults[] = {
        {kFormat.key, 0},      {kVideoCodec.key, 0},     {kStreamChannels.key, 2},    {kProfile.key, 3},
        {kRateControl.key, 0}, {kSpeedPreset.key, 2},    {kVideoBitrate.key, 12500},  {kVideoMaxBitrate.key, 25000},
        {kAudioCodec.key, 0},  {kAudioBitrate.key, 128}, {kChroma.key, 0},            {kLevel.key, 11},
        {kGopSize.key, 30}};
    config.Clear();
    for (const auto& [key, value] : defaults)
        config.SetOption(key, QString::number(value));
}

CodecChoices CodecConfigH264::GetProfileChoices()
{
    return {Choice(0, "Baseline"), Choice(1, "Main"), Choice(3, "High"), Choice(4, "High10"), Choice(6, "High422")};
}

CodecChoices CodecConfigH264::GetLevelChoices()
{
    return {Choice(8, "3.0"), Choice(9, "3.1"), Choice(10, "3.2"), Choice(11, "4.0")};
}

CodecChoices CodecConfigH264::GetChromaChoices() const
{
    if (GetProfile() == 6)
        return {Choice(1, "4:2:2"), Choice(0, "4:2:0")};
    return {Choice(0, "4:2:0")};
}

CodecChoices CodecConfigH264::GetRateControlChoices()
{
    return {Choice(0, "Average bitrate"), Choice(1, "CRF18"), Choice(2, "CRF19"),
            Choice(3, "CRF20"),           Choice(4, "CRF21"), Choice(5, "CRF22"),
            Choice(6, "CRF23"),           Choice(7, "CRF24"), Choice(8, "CRF25")};
}

CodecChoices CodecConfigH264::GetSpeedPresetChoices() const
{
    CodecChoices choices{Choice(0, "Fast"), Choice(1, "Medium")};
    const int profile = GetProfile();
    if (profile != 4 && profile != 6)
        choices.append(Choice(2, "Slow"));
    return choices;
}

CodecChoices CodecConfigH264::GetAudioCodecChoices()
{
    return {Choice(0, "AAC")};
}

CodecChoices CodecConfigH264::GetAudioBitrateChoices()
{
    return {Choice(64, "64 Kbit/s"),   Choice(96, "96 Kbit/s"),   Choice(112, "112 Kbit/s"), Choice(128, "128 Kbit/s"),
            Choice(160, "160 Kbit/s"), Choice(192, "192 Kbit/s"), Choice(224, "224 Kbit/s"), Choice(256, "256 Kbit/s"),
            Choice(320, "320 Kbit/s"), Choice(384, "384 Kbit/s")};
}

CodecRange CodecConfigH264::GetVideoBitrateRange() const
{
    return {1000, GetMaxVideoBitrate(GetLevel(), GetProfile())};
}

int CodecConfigH264::GetMaxVideoBitrate(int levelIndex, int profile)
{
    // MaxBR of ITU-T H.264 Table A-1 in units of 1000 bit/s, levels 1, 1b,
    // 1.1, 1.2, 1.3, 2, 2.1, 2.2, 3, 3.1, 3.2, 4, 4.1, 4.2, 5 and 5.1.
    static const int kMaxBr[] = {64,    128,   192,   384,   768,   2000,   4000,  4000,
                                 10000, 14000, 20000, 20000, 50000, 50000, 135000, 240000};
    constexpr int kLast = static_cast<int>(std::size(kMaxBr)) - 1;
    const int maxBr = kMaxBr[levelIndex >= 0 && levelIndex < kLast ? levelIndex : kLast];
    switch (profile) {
    case 0:
    case 1:
        return maxBr;
    case 3:
        return maxBr * 5 / 4;
    case 4:
        return maxBr * 3;
    default:
        return maxBr * 4;
    }
}

void CodecConfigH264::SetProfile(int profile)
{
    if ((profile == 4 || profile == 6) && GetSpeedPreset() >= 2)
        SetSpeedPreset(1);
    SetInt(kProfile, ValidateChoice(GetProfileChoices(), profile));
}

void CodecConfigH264::SetVideoBitrate(int kbits)
{
    const int rate = ClampToRange(kbits, GetVideoBitrateRange());
    SetInt(kVideoBitrate, std::min(rate, GetVideoMaxBitrate()));
}

void CodecConfigH264::SetVideoMaxBitrate(int kbits)
{
    const int rate = ClampToRange(kbits, GetVideoBitrateRange());
    if (rate < GetVideoBitrate())
        SetInt(kVideoBitrate, rate);
    SetInt(kVideoMaxBitrate, rate);
}

void CodecConfigH264::CheckReadValues()
{
    // Profile and level first: the chroma and speed lists and the bit-rate
    // range follow them.
    CheckRange(kCheck, kFormat, {0, 1}, 0);
    CheckInt(kCheck, kVideoCodec, 0);
    CheckInt(kCheck, kStreamChannels, 2);
    CheckChoice(kCheck, kProfile, GetProfileChoices(), 3);
    CheckChoice(kCheck, kLevel, GetLevelChoices(), 11);
    CheckChoice(kCheck, kChroma, GetChromaChoices(), 0);
    CheckChoice(kCheck, kRateControl, GetRateControlChoices(), 0);
    CheckChoice(kCheck, kSpeedPreset, GetSpeedPresetChoices(), 2);
    CheckRange(kCheck, kVideoBitrate, GetVideoBitrateRange(), 12500);
    CheckRange(kCheck, kVideoMaxBitrate, GetVideoBitrateRange(), 25000);
    CheckChoice(kCheck, kAudioCodec, GetAudioCodecChoices(), 0);
    CheckChoice(kCheck, kAudioBitrate, GetAudioBitrateChoices(), 128);
    CheckRange(kCheck, kGopSize, GetGopSizeRange(), 30);
}

}  // namespace QemCore
