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

// Of a pair, the second bit wins; the first is set when the second is clear.
Mode_t ResolvePair(Mode_t mode, Mode_t first, Mode_t second)
{
    return (mode & second) ? (mode & ~first) : (mode | first);
}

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
    if (mode & ModeIngest)
        mode &= ~(ModePlayOut | ModeTranscode);
    else
        mode |= ModePlayOut;
    mode = ResolvePair(mode, ModeMaster, ModeSlave);
    mode = ResolvePair(mode, ModeOstrelControl, ModeVtrControl);
    mode = ResolvePair(mode, ModeManual, ModeAutoEdit);
    mode = ResolvePair(mode, ModeInsert, ModeAssemble);
    mode = ResolvePair(mode, ModeClip, ModeList);
    return mode;
}

Mode_t ClientCore::GetMode() const
{
    QMutexLocker lock(&mMutex);
    return EffectiveMode(mCoreSettings.mMode);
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
    QMutexLocker lock(&mMutex);
    return mOmek.IsConnected();
}

bool ClientCore::IsClipOpen() const
{
    QMutexLocker lock(&mMutex);
    return mClipOpen;
}

bool ClientCore::IsRunning() const
{
    QMutexLocker lock(&mMutex);
    return mRunning;
}

bool ClientCore::IsPaused() const
{
    QMutexLocker lock(&mMutex);
    return mRunning && mSpeed == 0.0;
}

bool ClientCore::IsPlayingBackwards() const
{
    QMutexLocker lock(&mMutex);
    return mRunning && mSpeed < 0.0;
}

bool ClientCore::IsTranscodeRunning() const
{
    QMutexLocker lock(&mMutex);
    return mTranscodeRunning;
}

bool ClientCore::IsEngineInitialised() const
{
    QMutexLocker lock(&mMutex);
    return mOmek.mEngineReady;
}

bool ClientCore::IsFlowEnabled() const
{
    QMutexLocker lock(&mMutex);
    return mOmek.mFlowMode && !mOmek.mFlowDisabled;
}

bool ClientCore::IsMultiDeviceFlow() const
{
    QMutexLocker lock(&mMutex);
    return mOmek.mFlowMultiDevice;
}

bool ClientCore::IsFlowOrMultiDeviceFlow() const
{
    return IsFlowEnabled() || IsMultiDeviceFlow();
}

bool ClientCore::IsYuvPlayOut() const
{
    QMutexLocker lock(&mMutex);
    const int mode = mCoreSettings.mOutput.mMode;
    return IsPlayOutMode() && mode >= 0 && mode <= 2;
}

bool ClientCore::IsInputActive() const
{
    QMutexLocker lock(&mMutex);
    return IsIngestMode() || (IsPlayOutMode() && IsVtrControlMode() && !mRunning);
}

bool ClientCore::IsBetacardListPlayOut() const
{
    return IsBetacardMode() && IsPlayOutMode() && IsListMode() && !IsTranscodeMode();
}

bool ClientCore::IsHeadless() const
{
    QMutexLocker lock(&mMutex);
    return mHeadless;
}

#define CLIENTCORE_COPY(Type, Name, member) \
    Type ClientCore::Name() const           \
    {                                       \
        QMutexLocker lock(&mMutex);         \
        return member;                      \
    }

CLIENTCORE_COPY(StorageCapacitySettings, GetStorageCapacitySettings, mCoreSettings.mStorageCapacity)
CLIENTCORE_COPY(NamePathOptionsSettings, GetNamePathOptionsSettings, mCoreSettings.mNamePathOptions)
CLIENTCORE_COPY(FileFormatOptionsSettings, GetFileFormatOptionsSettings, mCoreSettings.mFileFormatOptions)
CLIENTCORE_COPY(ProxySettings, GetProxySettings, mCoreSettings.mProxy)
CLIENTCORE_COPY(PlayoutSettings, GetPlayoutSettings, mCoreSettings.mPlayout)
CLIENTCORE_COPY(TransformSettings, GetTransformSettings, mCoreSettings.mTransform)
CLIENTCORE_COPY(GangSettings, GetGangSettings, mCoreSettings.mGang)
CLIENTCORE_COPY(QemCore::CodecConfigJPEG2000, GetCodecConfigJpeg2000, mCoreSettings.mCodecJpeg2000)
CLIENTCORE_COPY(CoreSettings, GetCoreSettings, mCoreSettings)
CLIENTCORE_COPY(Playlist, GetPlaylist, mPlaylist)
CLIENTCORE_COPY(QemCore::RasterList, GetRasterList, mRasterList)
CLIENTCORE_COPY(QString, GetVdcpInfo, mVdcpInfo)

#undef CLIENTCORE_COPY

void ClientCore::GetDiskCapacity(std::int64_t& used, std::int64_t& free) const
{
    QMutexLocker lock(&mMutex);
    used = free = -1;
    if (!mCapacities.empty()) {
        used = mCapacities.front().first;
        free = mCapacities.front().second;
    }
}

void ClientCore::SetDiskCapacity(std::int64_t used, std::int64_t free)
{
    QMutexLocker lock(&mMutex);
    mCapacities.assign(1, {used, free});
}

const ClipParameter& ClientCore::GetCurrentClip() const
{
    return IsPlayOutMode() ? mPlayoutClip : mRecordClip;
}

const ChannelSettings& ClientCore::SideSettings(Mode_t mode, bool& found) const
{
    found = true;
    if (mode & ModeIngest)
        return mCoreSettings.mInput;
    if (mode & ModePlayOut)
        return mCoreSettings.mOutput;
    found = false;
    return mCoreSettings.mOutput;
}

double ClientCore::GetFrameRate(Mode_t mode) const
{
    QMutexLocker lock(&mMutex);
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found ? side.GetFrameRate() : 0.0;
}

bool ClientCore::IsDropFrame(Mode_t mode) const
{
    QMutexLocker lock(&mMutex);
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found && side.mTimecodeMode == 1;
}

int ClientCore::GetTimecodeSource(Mode_t mode) const
{
    QMutexLocker lock(&mMutex);
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found ? side.mTimecodeType : 0;
}

bool ClientCore::GetActiveDropFrame(Mode_t mode) const
{
    QMutexLocker lock(&mMutex);
    return mLastTcDropFrame || IsDropFrame(mode);
}

int ClientCore::GetFramesForSeconds(int seconds) const
{
    return static_cast<int>(GetFrameRate(GetMode()) * seconds);
}

int ClientCore::GetLastFrameOfDay() const
{
    QMutexLocker lock(&mMutex);
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * 1000.0);
    return static_cast<int>(QemCore::FramesPerDay(rate, GetActiveDropFrame(mode)) - 1);
}

int ClientCore::GetLastFrameOfDayBySettings() const
{
    QMutexLocker lock(&mMutex);
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * 1000.0);
    return static_cast<int>(QemCore::FramesPerDay(rate, IsDropFrame(mode)) - 1);
}

int ClientCore::GetStepField(int field) const
{
    QMutexLocker lock(&mMutex);
    const ChannelSettings& output = mCoreSettings.mOutput;
    if (IsFieldStepMode() && IsPlayOutMode() && output.GetFieldsPerFrame(output.GetRasterId()) == 2)
        return (field == 1 || field == 2) ? field : 1;
    return 0;
}

int ClientCore::GetOperation() const
{
    QMutexLocker lock(&mMutex);
    if (!mRunning)
        return 1;
    if (IsIngestMode())
        return 6;
    if (IsTranscodeMode())
        return !mTranscodeRunning ? 2 : (mTransWrapping ? 9 : 8);
    if (IsPlayOutMode())
        return 2;
    return 0;
}

double ClientCore::GetCapacityThreshold() const
{
    QMutexLocker lock(&mMutex);
    std::int64_t used = 0, free = 0;
    GetDiskCapacity(used, free);
    const StorageCapacitySettings& s = mCoreSettings.mStorageCapacity;
    return Threshold(s.mStorageCapacityMode, s.mStorageCapacityPercent, s.mStorageCapacityGib, used, free);
}

double ClientCore::GetWarningThreshold() const
{
    QMutexLocker lock(&mMutex);
    std::int64_t used = 0, free = 0;
    GetDiskCapacity(used, free);
    const StorageCapacitySettings& s = mCoreSettings.mStorageCapacity;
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
