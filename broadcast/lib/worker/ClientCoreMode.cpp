// The mode word of the channel worker as it interprets it, its predicates
// and the state queries other threads make under the worker's mutex.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/Timecode.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

// 1 - (limit in GiB / volume size in GiB), limited to 0..1; a volume whose
// size is not known, or that has no size, leaves the whole volume usable.
double Threshold(int mode, double percent, double gib, std::int64_t used, std::int64_t free)
{
    if (mode == 0)
        return 1.0 - percent / 100.0;
    if (used < 0 || free < 0)
        return 1.0;
    const double size = static_cast<double>(used + free) / 1024.0 / 1024.0 / 1024.0;
    if (!(size > 0.0))
        return 1.0;
    const double ratio = std::min(1.0, std::max(0.0, gib / size));
    return std::isfinite(ratio) ? 1.0 - ratio : 1.0;
}

}  // namespace

Mode_t ClientCore::EffectiveMode(Mode_t mode)
{
    return ChannelContext::EffectiveMode(mode);
}

Mode_t ClientCore::GetMode() const
{
    QMutexLocker lock(&mCtx.mutex);
    return EffectiveMode(mCtx.settings.mMode);
}

bool ClientCore::IsSonyMode() const
{
    const Mode_t mode = GetMode();
    return (mode & ModeSony) && !(mode & ModeVdcp);
}

bool ClientCore::IsVdcpMode() const
{
    const Mode_t mode = GetMode();
    return (mode & ModeVdcp) && !(mode & ModeSony);
}

bool ClientCore::IsConnected() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.omek.IsConnected();
}

bool ClientCore::IsClipOpen() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.clipOpen;
}

bool ClientCore::IsRunning() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.running;
}

bool ClientCore::IsPaused() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.running && mCtx.speed == 0.0;
}

bool ClientCore::IsPlayingBackwards() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.running && mCtx.speed < 0.0;
}

bool ClientCore::IsTranscodeRunning() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.transcodeRunning;
}

bool ClientCore::IsEngineInitialised() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.omek.mEngineReady;
}

bool ClientCore::IsFlowEnabled() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.omek.mFlowMode && !mCtx.omek.mFlowDisabled;
}

bool ClientCore::IsMultiDeviceFlow() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.omek.mFlowMultiDevice;
}

bool ClientCore::IsFlowOrMultiDeviceFlow() const
{
    return IsFlowEnabled() || IsMultiDeviceFlow();
}

bool ClientCore::IsYuvPlayOut() const
{
    QMutexLocker lock(&mCtx.mutex);
    const int mode = mCtx.settings.mOutput.mMode;
    return IsPlayOutMode() && mode >= 0 && mode <= 2;
}

bool ClientCore::IsInputActive() const
{
    QMutexLocker lock(&mCtx.mutex);
    return IsIngestMode() || (IsPlayOutMode() && IsVtrControlMode() && !mCtx.running);
}

bool ClientCore::IsBetacardListPlayOut() const
{
    return IsBetacardMode() && IsPlayOutMode() && IsListMode() && !IsTranscodeMode();
}

bool ClientCore::IsHeadless() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mHeadless;
}

#define CLIENTCORE_COPY(Type, Name, member) \
    Type ClientCore::Name() const           \
    {                                       \
        QMutexLocker lock(&mCtx.mutex);         \
        return member;                      \
    }

CLIENTCORE_COPY(StorageCapacitySettings, GetStorageCapacitySettings, mCtx.settings.mStorageCapacity)
CLIENTCORE_COPY(NamePathOptionsSettings, GetNamePathOptionsSettings, mCtx.settings.mNamePathOptions)
CLIENTCORE_COPY(FileFormatOptionsSettings, GetFileFormatOptionsSettings, mCtx.settings.mFileFormatOptions)
CLIENTCORE_COPY(ProxySettings, GetProxySettings, mCtx.settings.mProxy)
CLIENTCORE_COPY(PlayoutSettings, GetPlayoutSettings, mCtx.settings.mPlayout)
CLIENTCORE_COPY(TransformSettings, GetTransformSettings, mCtx.settings.mTransform)
CLIENTCORE_COPY(GangSettings, GetGangSettings, mCtx.settings.mGang)
CLIENTCORE_COPY(QemCore::CodecConfigJPEG2000, GetCodecConfigJpeg2000, mCtx.settings.mCodecJpeg2000)
CLIENTCORE_COPY(CoreSettings, GetCoreSettings, mCtx.settings)
CLIENTCORE_COPY(Playlist, GetPlaylist, mCtx.playlist)
CLIENTCORE_COPY(QemCore::RasterList, GetRasterList, mCtx.rasterList)
CLIENTCORE_COPY(QString, GetVdcpInfo, mTransport.mVdcpInfo)

#undef CLIENTCORE_COPY

void ClientCore::GetDiskCapacity(std::int64_t& used, std::int64_t& free) const
{
    QMutexLocker lock(&mCtx.mutex);
    used = free = -1;
    if (!mPublisher.mCapacities.empty()) {
        used = mPublisher.mCapacities.front().first;
        free = mPublisher.mCapacities.front().second;
    }
}

void ClientCore::SetDiskCapacity(std::int64_t used, std::int64_t free)
{
    QMutexLocker lock(&mCtx.mutex);
    mPublisher.mCapacities.assign(1, {used, free});
}

const ClipParameter& ClientCore::GetCurrentClip() const
{
    return IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip;
}

const ChannelSettings& ClientCore::SideSettings(Mode_t mode, bool& found) const
{
    found = true;
    if (mode & ModeIngest)
        return mCtx.settings.mInput;
    if (mode & ModePlayOut)
        return mCtx.settings.mOutput;
    found = false;
    return mCtx.settings.mOutput;
}

double ClientCore::GetFrameRate(Mode_t mode) const
{
    QMutexLocker lock(&mCtx.mutex);
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found ? side.GetFrameRate() : 0.0;
}

bool ClientCore::IsDropFrame(Mode_t mode) const
{
    QMutexLocker lock(&mCtx.mutex);
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found && side.mTimecodeMode == 1;
}

int ClientCore::GetTimecodeSource(Mode_t mode) const
{
    QMutexLocker lock(&mCtx.mutex);
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found ? side.mTimecodeType : 0;
}

bool ClientCore::GetActiveDropFrame(Mode_t mode) const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.lastTcDropFrame || IsDropFrame(mode);
}

int ClientCore::GetFramesForSeconds(int seconds) const
{
    return static_cast<int>(GetFrameRate(GetMode()) * seconds);
}

int ClientCore::GetLastFrameOfDay() const
{
    QMutexLocker lock(&mCtx.mutex);
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * 1000.0);
    return static_cast<int>(QemCore::FramesPerDay(rate, GetActiveDropFrame(mode)) - 1);
}

int ClientCore::GetLastFrameOfDayBySettings() const
{
    QMutexLocker lock(&mCtx.mutex);
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * 1000.0);
    return static_cast<int>(QemCore::FramesPerDay(rate, IsDropFrame(mode)) - 1);
}

int ClientCore::GetStepField(int field) const
{
    QMutexLocker lock(&mCtx.mutex);
    const ChannelSettings& output = mCtx.settings.mOutput;
    if (IsFieldStepMode() && IsPlayOutMode() && output.GetFieldsPerFrame(output.GetRasterId()) == 2)
        return (field == 1 || field == 2) ? field : 1;
    return 0;
}

int ClientCore::GetOperation() const
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.running)
        return 1;
    if (IsIngestMode())
        return 6;
    if (IsTranscodeMode())
        return !mCtx.transcodeRunning ? 2 : (mCtx.transWrapping ? 9 : 8);
    if (IsPlayOutMode())
        return 2;
    return 0;
}

double ClientCore::GetCapacityThreshold() const
{
    QMutexLocker lock(&mCtx.mutex);
    std::int64_t used = 0, free = 0;
    GetDiskCapacity(used, free);
    const StorageCapacitySettings& s = mCtx.settings.mStorageCapacity;
    return Threshold(s.mStorageCapacityMode, s.mStorageCapacityPercent, s.mStorageCapacityGib, used, free);
}

double ClientCore::GetWarningThreshold() const
{
    QMutexLocker lock(&mCtx.mutex);
    std::int64_t used = 0, free = 0;
    GetDiskCapacity(used, free);
    const StorageCapacitySettings& s = mCtx.settings.mStorageCapacity;
    return Threshold(s.mWarningLevelMode, s.mWarningLevelPercent, s.mWarningLevelGib, used, free);
}

void ClientCore::OnModeChanged(Mode_t oldMode)
{
    const QString text = QStringLiteral("Mode changed: 0x%1 -> 0x%2")
                             .arg(oldMode, 8, 16, QLatin1Char('0'))
                             .arg(GetMode(), 8, 16, QLatin1Char('0'));
    CLIENTCORE_LOG(QemCore::LogImportant, 0, text.toUtf8().constData(), "bc::ClientCore::OnModeChanged");
    emit SigModeChanged();
}

}  // namespace bc
