/*
 * Turns a channel client's settings into the rate, drop-frame flag and offset of a timecode
 * converter. Change signals from the client lead to RasterChanged, which ignores their payload,
 * queries the client afresh and passes the result to SetParameters. The flags given at
 * construction select both the signals and the settings used.
 */
#include "broadcast/lib/client/ClientInterfaceTimecodeConverter.h"

namespace bc {

namespace {

constexpr std::int32_t kInternalTimecode = 1;
constexpr std::int32_t kDropFrameMode = 1;

}  // namespace

ClientTiming::~ClientTiming() = default;

ChannelSettings ClientTiming::GetChannelSettings(int flags) const
{
    return (flags & (OutputSide | TranscodeSide)) ? GetOutputSettings() : GetInputSettings();
}

double ClientTiming::GetTimecodeRate(int flags) const
{
    return (flags & VtrVariant) ? GetCoreFrameRate(flags) : GetChannelSettings(flags).GetFrameRate();
}

bool ClientTiming::IsTimecodeDropFrame(int flags) const
{
    return (flags & VtrVariant) ? GetCoreDropFrame(flags) : GetChannelSettings(flags).mTimecodeMode == kDropFrameMode;
}

ClientInterfaceTimecodeConverter::ClientInterfaceTimecodeConverter(ClientTiming* client, int flags, QObject* parent)
    : BaseTimecodeConverter(parent), mClient(client), mFlags(flags)
{
    // A null client is accepted: nothing is connected and RasterChanged returns at once.
    if (mClient) {
        if (mFlags & ClientTiming::OutputSide) {
            connect(mClient, &ClientTiming::SigOutputSettingsChanged, this,
                    &ClientInterfaceTimecodeConverter::RasterChanged);
            connect(mClient, &ClientTiming::SigTranscodeClipChanged, this,
                    &ClientInterfaceTimecodeConverter::RasterChanged);
        } else {
            connect(mClient, &ClientTiming::SigInputSettingsChanged, this,
                    &ClientInterfaceTimecodeConverter::RasterChanged);
        }
    }
    RasterChanged();
}

ClientInterfaceTimecodeConverter::~ClientInterfaceTimecodeConverter() = default;

void ClientInterfaceTimecodeConverter::RasterChanged()
{
    // Without a worker the previous parameters and offset stay in force.
    if (!mClient || !mClient->HasCore())
        return;
    // During transcode play-out the transcode raster's fps also overrides the worker's rate for
    // PlayoutVtr, since 0x201 contains the OutputSide bit.
    const double rate = (mFlags & ClientTiming::OutputSide) && mClient->IsTranscodePlayOut()
                            ? mClient->GetTranscodeSettings().GetRaster().fps
                            : mClient->GetTimecodeRate(mFlags);
    const bool dropFrame = mClient->IsTimecodeDropFrame(mFlags);
    const ChannelSettings settings = mClient->GetChannelSettings(mFlags);
    // PlayoutVtr never takes the settings' offset, so its mOffset stays at the initial 0. With
    // type 1 and offset 90, IngestVtr (0x202) gets 90, PlayoutVtr 0.
    if (settings.mTimecodeType != kInternalTimecode)
        mOffset = 0;
    else if (mFlags != PlayoutVtr)
        mOffset = settings.mTimecodeOffset;
    SetParameters(rate, dropFrame, mOffset);
}

QString ClientInterfaceTimecodeConverter::GetMarker(bool wanted) const
{
    if (!mClient || !mClient->HasCore())
        return QString();
    return wanted && mClient->GetPositionField() == 2 ? QStringLiteral("*") : QString();
}

QString ClientInterfaceTimecodeConverter::Suffix(int context) const
{
    return GetMarker(context != 0);
}

}  // namespace bc
