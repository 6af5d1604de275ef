// Small exact operations of the channel worker: clip checks, audio peaks
// and the drop figures of a timeline report.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/AudioPeaks.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace bc {

// A clip with its video disabled, or with no audio output routed, has nothing to compare and
// passes. On a mismatch the method reports twice, through PlaylistError and as a message for the
// user, before it returns false.
bool ClientCore::CheckAvLength(const ClipParameter& clip)
{
    if (!clip.mVideoEnabled || clip.mAudioRouting.GetActiveOutputMask() == 0)
        return true;
    const ChannelSettings& output = mCtx.settings.mOutput;
    // A rate of zero or below counts as unset and is replaced by 48000, so the comparison gets a
    // positive sample rate.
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

// True when the playlist is just the parts of one spanned clip, in order and without gaps. Each
// entry with the clip's first video name must start where the entries before it end: with
// durations 100, 50 and 25 the in points have to be 0, 100 and 150, and the playlist's region
// duration has to equal the duration of clip.
bool ClientCore::IsSpannedClipPlaylist(const Playlist& playlist, const ClipParameter& clip) const
{
    auto spannedFormat = [](const QString& format) {
        return format == QLatin1String("P2VIVEV") || format == QLatin1String("MetaClip");
    };
    // MXF OP Atom is accepted in the two Ex fields alone; the plain audio and video formats still
    // have to be P2VIVEV or MetaClip.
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
            // A negative in point counts as 0, so a first entry with -1 still matches the running
            // total of 0.
            if ((item->mVideoInpoint < 0 ? 0 : item->mVideoInpoint) != total)
                return false;
        } else if (item->mReplaceType == 0) {
            return false;
        }
        // An entry of another name that got past the mReplaceType test counts here too: after a
        // matching entry of 100 and such an entry of 20, the next matching one has to start at
        // 120.
        total += ClipDuration(*item);
    }
    // An empty playlist, or one without a matching entry, leaves found false and is no spanned
    // clip.
    return found && playlist.GetRegionDuration() == ClipDuration(clip);
}

// Asks the engine about the video first, then about the audio; a failed video query ends the
// method before the audio is asked. A side that is disabled, unrouted or unnamed is skipped, and a
// clip with neither side to ask about gives true.
bool ClientCore::QueryClip(ClipParameter& clip)
{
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

// Sends the peaks on only when the poll area reports a change in at least one level. With levels
// null the loop does not run and no signal goes out.
void ClientCore::UpdateAudioPeaks(int channels, const double* levels, unsigned count)
{
    QemCore::AudioPeaks record;
    // Both counts are clamped to MaxChannels before they are used with channelLevels; a negative
    // channel count, say -2, becomes 0.
    record.channelCount = std::max(0, std::min(channels, int(QemCore::AudioPeaks::MaxChannels)));
    count = std::min(count, unsigned(QemCore::AudioPeaks::MaxChannels));
    bool changed = false;
    for (unsigned i = 0; levels && i < count; ++i) {
        // No early exit after the first change: the poll area has to be given each level, and the
        // record needs them all for the signal.
        if (mPoll.UpdatePeakLevel(i, levels[i]))
            changed = true;
        record.channelLevels[i] = levels[i];
    }
    // The vector's length follows channels, not count: with channels 2 and count 8, two values go
    // out, even when the change was on a later channel. The vector holds its own copy, so it does
    // not depend on the local record.
    if (changed)
        emit SigAudioPeaks(QVector<double>(record.channelLevels, record.channelLevels + record.channelCount));
}

void ClientCore::OnResetDrops()
{
    CheckOnChannelThread(mCtx);
    mPublisher.ResetDrops();
}

void ClientCore::SetDropFigures(const DropFigures& figures)
{
    mPublisher.SetDropFigures(figures);
}

}  // namespace bc

namespace bc {

namespace {

// Nanoseconds of the steady clock, which does not jump when the system time is set; only
// differences between two readings mean anything.
std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Sets the audio input, waits 350 ms and then restarts the engine, all before the constructor
// returns. With omek null, or when the engine refuses the input, it neither waits nor restarts: it
// logs an error and does not set mIsValid.
EnforceAudioInputHelper::EnforceAudioInputHelper(OmekConnection* omek, int jack, int input,
                                                 const std::function<void(int)>& sleep)
    : mStart(SteadyNow())
{
    if (omek && omek->SetAudioInput(jack, input)) {
        // Taken again once the input is set, so that the time logged later leaves out the
        // SetAudioInput call itself.
        mStart = SteadyNow();
        mIsValid = true;
        // A caller can pass its own way of waiting; without one the thread is blocked for the
        // whole time.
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

// Logs the time since the input was set, which includes the constructor's wait and its Restart
// call. After a failed constructor there is no such time: it logs an error and returns false.
bool EnforceAudioInputHelper::DumpWaitTime() const
{
    if (!mIsValid) {
        CLIENTCORE_LOG(QemCore::LogError, 0, "EnforceAudioInputHelper:DumpWaitTime() !mIsValid.",
                       "bc::EnforceAudioInputHelper::DumpWaitTime");
        return false;
    }
    // The integer division drops the fraction: 351900000 ns is logged as 351 ms.
    const auto ms = static_cast<long long>((SteadyNow() - mStart) / 1000000);
    const QString text =
        QStringLiteral("EnforceAudioInputReset() time needed for async effect and omek restart processing. %1 ms").arg(ms);
    CLIENTCORE_LOG(QemCore::LogInfo, 0, text.toUtf8().constData(), "bc::EnforceAudioInputHelper::DumpWaitTime");
    return true;
}

}  // namespace bc
