#include "models/CodecConfigFFMedia.h"

#include <iterator>

namespace QemCore {

using namespace FFMediaKey;

namespace {

const char kComment[] = "CodecConfigFFMedia";
const char kCheck[] = "QemCore::CodecConfigFFMedia::fromXml";
const char* const kPresetNames[] = {"custom", "proxy", "bluray", "dailiesweb", "dailiessd", "dailies720p"};
constexpr Slot kUserPreset{Slot::Additional, "userpreset"};
constexpr int kMpeg4 = 50;
constexpr int kH264Stream = 51;

CodecChoice Choice(int value, const char* text)
{
    return CodecChoice{value, TranslateChoice(text, kComment)};
}

}  // namespace

CodecConfigFFMedia::CodecConfigFFMedia()
{
    AssignOrReset(nullptr);
}

void CodecConfigFFMedia::AssignOrReset(const CodecConfig* source)
{
    if (const auto* same = dynamic_cast<const CodecConfigFFMedia*>(source)) {
        *this = *same;
        return;
    }
    StoreFFMediaDefaults(*this);
}

QString CodecConfigFFMedia::GetUserPresetName(int type)
{
    if (type >= Custom && type <= Dailies720p)
        return QLatin1String(kPresetNames[type - Custom]);
    return QStringLiteral("unknown");
}

int CodecConfigFFMedia::GetUserPresetType(const QString& name)
{
    for (int type = Custom; type <= Dailies720p; ++type) {
        if (name == QLatin1String(kPresetNames[type - Custom]))
            return type;
    }
    return 0;
}

int CodecConfigFFMedia::GetFormatTypeCode(const QByteArray& text)
{
    if (text == "h264stream")
        return kH264Stream;
    if (text == "mpeg4")
        return kMpeg4;
    return 63;
}

int CodecConfigFFMedia::GetFormatType() const
{
    return GetFormatTypeCode(GetAdditional("formattype").toUtf8());
}

bool CodecConfigFFMedia::HasVideo() const
{
    return GetAdditional("video") == QLatin1String("true");
}

bool CodecConfigFFMedia::HasAudio() const
{
    return GetAdditional("audio") == QLatin1String("true");
}

int CodecConfigFFMedia::GetUserPreset() const
{
    return GetUserPresetType(Get(kUserPreset));
}

CodecChoices CodecConfigFFMedia::GetVideoCodecChoices()
{
    return {Choice(0, "MPEG-4/Part 10(H.264/AVC)")};
}

CodecChoices CodecConfigFFMedia::GetUserPresetChoices() const
{
    CodecChoices choices{Choice(Proxy, "Proxy")};
    const int format = GetFormatType();
    if (format == kMpeg4)
        choices << Choice(DailiesWeb, "Dailies Web") << Choice(DailiesSD, "Dailies SD")
                << Choice(Dailies720p, "Dailies 720p");
    else if (format == kH264Stream)
        choices << Choice(Bluray, "Blu-ray");
    choices << Choice(Custom, "Customized");
    return choices;
}

CodecChoices CodecConfigFFMedia::GetContainerChoices() const
{
    switch (GetFormatType()) {
    case kMpeg4:
        return {Choice(0, "MPEG-4")};
    case kH264Stream:
        return {Choice(1, "MPEG-2 transport stream")};
    default:
        return {};
    }
}

CodecChoices CodecConfigFFMedia::GetFFMediaProfileChoices()
{
    return {Choice(0, "Baseline profile"), Choice(1, "Main profile"), Choice(3, "High profile"),
            Choice(4, "High 10 profile"), Choice(6, "High 4:2:2 profile")};
}

CodecChoices CodecConfigFFMedia::GetFFMediaAudioCodecChoices()
{
    return {Choice(0, "MPEG-4 AAC"), Choice(1, "AC-3")};
}

CodecChoices CodecConfigFFMedia::GetFFMediaAudioBitrateChoices()
{
    return {Choice(64, "64"),   Choice(96, "96"),   Choice(112, "112"), Choice(128, "128"), Choice(160, "160"),
            Choice(192, "192"), Choice(224, "224"), Choice(256, "256"), Choice(320, "320"), Choice(384, "384")};
}

CodecRange CodecConfigFFMedia::GetFFMediaVideoBitrateRange() const
{
    const int profile = GetProfile();
    if (profile >= 0 && profile <= 2)
        return {0, 50000000};
    if (profile == 3)
        return {0, 62500000};
    // High 10, High 4:2:2 and any other profile: the H.264 configuration's
    // range (kbit/s) for the stored level, so that no rate is clamped to 0.
    return {1000 * 1000, CodecConfigH264::GetMaxVideoBitrate(GetInt(kLevel), profile) * 1000};
}

CodecRange CodecConfigFFMedia::KbitRange() const
{
    const CodecRange range = GetFFMediaVideoBitrateRange();
    return {range.first / 1000, range.second / 1000};
}

int CodecConfigFFMedia::GetVideoBitrate() const
{
    return Get(kVideoBitrate).isNull() ? KbitRange().first : GetInt(kVideoBitrate);
}

int CodecConfigFFMedia::GetVideoMaxBitrate() const
{
    return Get(kVideoMaxBitrate).isNull() ? KbitRange().first : GetInt(kVideoMaxBitrate);
}

int CodecConfigFFMedia::GetGopSize() const
{
    return Get(kGopSize).isNull() ? GetFFMediaGopSizeRange().first : GetInt(kGopSize);
}

void CodecConfigFFMedia::SetVideoBitrates(int average, int maximum)
{
    const CodecRange range = KbitRange();
    const int lowered = average < range.first ? range.first : average > maximum ? maximum : average;
    SetInt(kVideoMaxBitrate, ClampToRange(maximum, range));
    SetInt(kVideoBitrate, ClampToRange(lowered, range));
}

void CodecConfigFFMedia::ApplyUserPreset(int type)
{
    const int preset = ValidateChoice(GetUserPresetChoices(), type);
    Set(kUserPreset, GetUserPresetName(preset));
    const bool video = HasVideo();
    const bool audio = HasAudio();
    const int format = GetFormatType() == kMpeg4 ? 0 : 1;

    switch (preset) {
    case Custom:
        if (video) {
            SetFormat(format);
            SetVideoCodec(0);
            SetSpeedPreset(5);
            SetRateControlMode(0);
        }
        if (audio)
            SetFormat(format);
        break;
    case Proxy:
        if (video) {
            SetFormat(format);
            SetVideoCodec(0);
            SetProfile(1);
            SetRateControlMode(0);
            SetSpeedPreset(5);
            SetVideoBitrates(1900, 1900);
            RemoveOption(kVideoMaxBitrate.key);
            RemoveOption(kGopSize.key);
        }
        if (audio) {
            SetFormat(format);
            SetAudioCodec(0);
            SetAudioBitrate(128);
        }
        break;
    case Bluray:
        if (video) {
            SetFormat(1);
            SetVideoCodec(0);
            SetProfile(3);
            SetRateControlMode(3);
            SetSpeedPreset(6);
            SetVideoPreset(10);
            RemoveOption(kVideoBitrate.key);
            RemoveOption(kVideoMaxBitrate.key);
            RemoveOption(kGopSize.key);
        }
        if (audio) {
            SetFormat(1);
            SetAudioCodec(1);
            SetAudioBitrate(256);
        }
        break;
    case DailiesWeb:
    case DailiesSD:
    case Dailies720p: {
        static const std::pair<int, int> kRates[] = {{300, 330}, {1000, 1100}, {3500, 3850}};
        const auto& [average, maximum] = kRates[preset - DailiesWeb];
        if (video) {
            SetFormat(0);
            SetVideoCodec(0);
            SetProfile(3);
            SetRateControlMode(0);
            SetSpeedPreset(5);
            SetVideoBitrates(average, maximum);
            SetGopSize(120);
        }
        if (audio) {
            SetFormat(0);
            SetAudioCodec(0);
            SetAudioBitrate(128);
        }
        break;
    }
    default:
        break;
    }
}

void CodecConfigFFMedia::CheckReadValues()
{
    // The stored format follows the owner's format type, which may be set
    // after reading: only its possible values are checked here.
    CheckRange(kCheck, kFormat, {-1, 1}, 0);
    CheckChoice(kCheck, kVideoCodec, GetVideoCodecChoices(), 0);
    CheckInt(kCheck, kStreamChannels, 2);
    CheckChoice(kCheck, kProfile, GetFFMediaProfileChoices(), 3);
    CheckInt(kCheck, kLevel, 11);
    CheckInt(kCheck, kChroma, 0);
    CheckInt(kCheck, kRateControl, 0);
    CheckInt(kCheck, kSpeedPreset, 2);
    CheckInt(kCheck, kVideoPreset, 0);
    CheckRange(kCheck, kVideoBitrate, KbitRange(), 12500);
    CheckRange(kCheck, kVideoMaxBitrate, KbitRange(), 25000);
    CheckChoice(kCheck, kAudioCodec, GetFFMediaAudioCodecChoices(), 0);
    CheckChoice(kCheck, kAudioBitrate, GetFFMediaAudioBitrateChoices(), 128);
    CheckRange(kCheck, kGopSize, GetFFMediaGopSizeRange(), 30);
}

}  // namespace QemCore
