// Small exact operations of the channel worker: the transwrap throttle, the
// proxy burn-in text, clip checks, drop figures and the reference-lock watch.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/AudioPeaks.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace bc {

void ClientCore::GetTransWrappingThrottle(int pixelType, int& fps, long long& bps)
{
    bps = 0;
    switch (pixelType) {
    case 44: case 45: case 47: case 59: case 164: case 165:
    case 96: case 97: case 98: case 102: case 103: case 104: case 105: case 106: case 121:
    case 127: case 142:
        fps = 60;
        return;
    case 99: case 100:
        fps = 80;
        return;
    case 101: case 122: case 123: case 124: case 189:
        fps = 120;
        return;
    case 128: case 188:
        fps = 180;
        return;
    case 129: case 133: case 187:
        fps = 240;
        return;
    case 143:
        fps = 71;
        return;
    case 168:
        fps = 30;
        return;
    case 186:
        fps = 200;
        return;
    default:
        break;
    }
    fps = 60;
    const QString text = QStringLiteral("GetTransWrappingThrottle() called with pixel type %1, fps set to default (%2)!")
                             .arg(pixelType)
                             .arg(60);
    CLIENTCORE_LOG(QemCore::LogWarning, 0, text.toUtf8().constData(), "bc::ClientCore::GetTransWrappingThrottle");
}

QString ClientCore::BuildBurnInText() const
{
    return mRecorder.BuildBurnInText();
}

bool ClientCore::CheckAvLength(const ClipParameter& clip)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!clip.mVideoEnabled || clip.mAudioRouting.GetActiveOutputMask() == 0)
        return true;
    const ChannelSettings& output = mCtx.settings.mOutput;
    const double sampleRate = output.mAudioSampleRate > 0.0 ? output.mAudioSampleRate : 48000.0;
    if (clip.IsAudioVideoLengthConsistent(output.GetFrameRate(), sampleRate))
        return true;
    PlaylistError(QStringLiteral("Internal server error. Check A/V length match failed."));
    emit SigMessage(QemCore::MessageDialogHelper(
        0, "A/V length mismatch",
        "Please note that the length of the audio clip doesn't match the length of the video clip.", 1, 0, 0, 0, 1));
    return false;
}

int ClientCore::ClipDuration(const ClipParameter& clip) const
{
    return ChannelContext::ClipDuration(clip);
}

bool ClientCore::IsSpannedClipPlaylist(const Playlist& playlist, const ClipParameter& clip) const
{
    auto spannedFormat = [](const QString& format) {
        return format == QLatin1String("P2VIVEV") || format == QLatin1String("MetaClip");
    };
    auto spannedFormatEx = [&](const QString& format) {
        return format == QLatin1String("MXF OP Atom") || spannedFormat(format);
    };
    if (!spannedFormat(clip.mAudioFormat) || !spannedFormat(clip.mVideoFormat) ||
        !spannedFormatEx(clip.mAudioFormatEx) || !spannedFormatEx(clip.mVideoFormatEx))
        return false;
    std::int64_t total = 0;
    bool found = false;
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter* item = playlist.GetItem(i);
        if (item->GetVideoName(0) == clip.GetVideoName(0)) {
            found = true;
            if ((item->mVideoInpoint < 0 ? 0 : item->mVideoInpoint) != total)
                return false;
        } else if (item->mReplaceType == 0) {
            return false;
        }
        total += ClipDuration(*item);
    }
    return found && playlist.GetRegionDuration() == ClipDuration(clip);
}

bool ClientCore::QueryClip(ClipParameter& clip)
{
    QMutexLocker lock(&mCtx.mutex);
    bool result = true;
    if (clip.mVideoEnabled && !clip.GetVideoName(0).isEmpty()) {
        result = mCtx.omek.ClipQuery(clip, false, false);
        if (!result)
            return false;
    }
    if (clip.mAudioRouting.GetActiveOutputMask() != 0 && !clip.GetAudioName(0).isEmpty())
        return mCtx.omek.ClipQuery(clip, true, false);
    return result;
}

void ClientCore::UpdateAudioPeaks(int channels, const double* levels, unsigned count)
{
    QMutexLocker lock(&mCtx.mutex);
    QemCore::AudioPeaks record;
    record.channelCount = std::max(0, std::min(channels, int(QemCore::AudioPeaks::MaxChannels)));
    count = std::min(count, unsigned(QemCore::AudioPeaks::MaxChannels));
    if (mPoll.mPeakLevels.size() < QemCore::AudioPeaks::MaxChannels)
        mPoll.mPeakLevels.resize(QemCore::AudioPeaks::MaxChannels, 0.0);
    bool changed = false;
    for (unsigned i = 0; levels && i < count; ++i) {
        if (levels[i] != mPoll.mPeakLevels[i]) {
            mPoll.mPeakLevels[i] = levels[i];
            changed = true;
        }
        record.channelLevels[i] = levels[i];
    }
    if (changed)
        emit SigAudioPeaks(QVector<double>(record.channelLevels, record.channelLevels + record.channelCount));
}

void ClientCore::ResetDrops()
{
    mPublisher.ResetDrops();
}

void ClientCore::OnResetDrops()
{
    QMutexLocker lock(&mCtx.mutex);
    ResetDrops();
}

void ClientCore::SetDropFigures(const DropFigures& figures)
{
    mPublisher.SetDropFigures(figures);
}

int ClientCore::GetVideoDrops() const
{
    return mPublisher.GetVideoDrops();
}

std::int64_t ClientCore::GetAudioDrops() const
{
    return mPublisher.GetAudioDrops();
}

int ClientCore::GetMultiDestVideoDrops(int index) const
{
    return mPublisher.GetMultiDestVideoDrops(index);
}

void ClientCore::PollSyncLock()
{
    QMutexLocker lock(&mCtx.mutex);
    // One tick counter for every channel of the program, its divisor fixed
    // by the first channel that polls: the lock is asked every 500 ms of
    // ticks, whichever channel's tick it is.
    static std::atomic<unsigned> ticks{0};
    static const unsigned divisor =
        static_cast<unsigned>(mPoll.mTimerInterval > 0 && 500 / mPoll.mTimerInterval > 0 ? 500 / mPoll.mTimerInterval : 1);
    const bool look = ticks.fetch_add(1, std::memory_order_relaxed) % divisor == 0;
    if (!look)
        return;
    const bool locked = mCtx.omek.GetVideoSyncLocked();
    if (locked != mPublisher.mSyncLocked) {
        mPublisher.mSyncLocked = locked;
        emit SigSyncLocked();
    }
}

bool ClientCore::WaitForSyncLock(int ms)
{
    QMutexLocker lock(&mCtx.mutex);
    while (ms > 0) {
        mCtx.sleep(250);
        if (mCtx.omek.GetVideoSyncLocked())
            break;
        ms -= 250;
    }
    return ms > 0;
}

}  // namespace bc

namespace bc {

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

EnforceAudioInputHelper::EnforceAudioInputHelper(OmekConnection* omek, int jack, int input,
                                                 const std::function<void(int)>& sleep)
    : mStart(SteadyNow())
{
    if (omek && omek->SetAudioInput(jack, input)) {
        mStart = SteadyNow();
        mIsValid = true;
        if (sleep)
            sleep(350);
        else
            QThread::msleep(350);
        omek->Restart(-1);
        return;
    }
    CLIENTCORE_LOG(QemCore::LogError, 0, "EnforceAudioInputHelper() failed. Audio may be corrupted.",
                   "bc::EnforceAudioInputHelper::EnforceAudioInputHelper");
}

bool EnforceAudioInputHelper::DumpWaitTime() const
{
    if (!mIsValid) {
        CLIENTCORE_LOG(QemCore::LogError, 0, "EnforceAudioInputHelper:DumpWaitTime() !mIsValid.",
                       "bc::EnforceAudioInputHelper::DumpWaitTime");
        return false;
    }
    const auto ms = static_cast<long long>((SteadyNow() - mStart) / 1000000);
    const QString text =
        QStringLiteral("EnforceAudioInputReset() time needed for async effect and omek restart processing. %1 ms").arg(ms);
    CLIENTCORE_LOG(QemCore::LogInfo, 0, text.toUtf8().constData(), "bc::EnforceAudioInputHelper::DumpWaitTime");
    return true;
}

}  // namespace bc
