// The VTR area of a channel worker: the in and out points and the timecode
// texts the RS-422 commands take, the status bytes and position of the deck
// as the poll reads them, the preroll and the record of a VTR edit.
#include "broadcast/lib/worker/ChannelVtr.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/Timecode.h"

#include <QMutexLocker>

#include <algorithm>

namespace bc {

namespace {

constexpr int kRateCodeScale = 1000;

}  // namespace

void ChannelVtr::Reset()
{
    mVtrPosition = mLastVtrPosition = -1;
    mVtrPositionFlags = -1;
    mVtrIn = mVtrOut = -1;
    // The cued flag of a VTR edit (flag 1) and a pending tape insertion
    // outlive a reconnect.
    mAutoEditFlags[0] = mAutoEditFlags[2] = mAutoEditFlags[3] = false;
}

bool ChannelVtr::SetInOut(int in, int out)
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.IsMasterMode() && mCtx.IsPlayOutMode()) {
        const int length = mCtx.PlayoutLength();
        const int recalc = mCtx.settings.mInOut.mRecalcPoint;
        if (length > 0) {
            if (in < 0 && out >= 0 && recalc == 0)
                in = out - length;
            else if (out < in && out < 0 && recalc == 1)
                out = in + length;
        }
    }
    if (in >= out && out >= 0 && mVtrIn >= 0 && mVtrIn < mVtrOut) {
        // The other point follows so that the old length stays.
        if (in == mVtrIn)
            in = mVtrIn + out - mVtrOut;
        else
            out = mVtrOut + in - mVtrIn;
        out = std::min(out, mCtx.GetLastFrameOfDay());
        if (in < 0)
            in = 0;
    }
    bool ok = true;
    if (mCtx.omek.RS422Inpoint(FramesToTimecode(in < 0 ? 0 : in).toLatin1().constData()))
        mVtrIn = in;
    else
        ok = false;
    if (mCtx.omek.RS422Outpoint(FramesToTimecode(out < 0 ? 0 : out).toLatin1().constData()))
        mVtrOut = out;
    else
        ok = false;
    if (mCtx.IsIngestMode()) {
        mCtx.recordClip.mVtrInpoint = mVtrIn;
        mCtx.recordClip.mVtrOutpoint = mVtrOut;
    }
    return ok;
}

int ChannelVtr::GetInOutLength() const
{
    QMutexLocker lock(&mCtx.mutex);
    return (mVtrIn < 0 || mVtrOut < 0) ? -1 : mVtrOut - mVtrIn;
}

int ChannelVtr::GetIn() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrIn;
}

int ChannelVtr::GetOut() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrOut;
}

bool ChannelVtr::IsWithinFrames(int a, int b, int tolerance)
{
    const long long d = static_cast<long long>(b) - a;
    return d >= -tolerance && d <= tolerance;
}

int ChannelVtr::Rs422Channels() const
{
    QMutexLocker lock(&mCtx.mutex);
    bool video = false;
    bool timecode = false;
    std::uint32_t audio = 0;
    if (mCtx.IsListMode()) {
        for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
            const ClipParameter* item = mCtx.playlist.GetItem(i);
            video = video || item->mVideoEnabled;
            timecode = timecode || item->mTimecodeEnabled;
            audio |= item->mAudioRouting.GetActiveOutputMask();
        }
    } else {
        video = mCtx.playoutClip.mVideoEnabled;
        timecode = mCtx.playoutClip.mTimecodeEnabled;
        audio = mCtx.playoutClip.mAudioRouting.GetActiveOutputMask();
    }
    audio &= 0xFFFF;
    int word = 0;
    if (video)
        word |= 0x1;
    if (timecode)
        word |= 0x8;
    word |= static_cast<int>((audio & 0xFF) << 8);
    word |= static_cast<int>(((audio >> 8) & 0xFF) << 20);
    if (mCtx.IsAssembleMode())
        word |= 0x10000;
    return word;
}

QString ChannelVtr::FramesToTimecode(std::int64_t frames) const
{
    const Mode_t mode = mCtx.GetMode();
    const auto rate = static_cast<std::int32_t>(mCtx.GetFrameRate(mode) * kRateCodeScale);
    QString text = QemCore::FramesToTimecodeString(frames, rate, mCtx.GetActiveDropFrame(mode));
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    text.remove(QLatin1Char('*'));
    return text;
}

std::int64_t ChannelVtr::TimecodeToFrames(const QString& text) const
{
    const Mode_t mode = mCtx.GetMode();
    const auto rate = static_cast<std::int32_t>(mCtx.GetFrameRate(mode) * kRateCodeScale);
    return QemCore::TimecodeStringToFrames(text, rate, mCtx.GetActiveDropFrame(mode));
}

void ChannelVtr::UpdateStatus(const std::vector<int>& bytes)
{
    QMutexLocker lock(&mCtx.mutex);
    std::vector<int> next(16, 0);
    for (size_t i = 0; i < bytes.size() && i < next.size(); ++i)
        next[i] = bytes[i];
    const int before = mVtrStatus[0] == -1 ? next[0] : mVtrStatus[0];
    const int after = next[0];
    if (next != mVtrStatus) {
        mVtrStatus = next;
        emit SigVtrStatus();
    }
    const bool wasOut = (before & 0x20) != 0;
    const bool isOut = (after & 0x20) != 0;
    if (!wasOut && isOut) {
        emit SigVtrTapeRemoved();
    } else if (wasOut && !isOut) {
        // A tape inserted while recording is reported when the recording ends.
        if (mCtx.IsIngestMode() && mCtx.running)
            mTapeInsertedPending = true;
        else
            emit SigVtrTapeInserted();
    }
}

void ChannelVtr::SetPosition(std::int64_t position)
{
    QMutexLocker lock(&mCtx.mutex);
    mLastVtrPosition = mVtrPosition;
    mVtrPosition = position;
}

bool ChannelVtr::IsStatusEmpty() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrStatus[0] <= 0 && mVtrStatus[1] <= 0 && mVtrStatus[2] <= 0;
}

bool ChannelVtr::IsReady() const
{
    QMutexLocker lock(&mCtx.mutex);
    return !IsStatusEmpty() && (mVtrStatus[0] & 0x1) == 0;
}

bool ChannelVtr::IsPlay() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrStatus[1] > 0 && (mVtrStatus[1] & 0x1);
}

bool ChannelVtr::IsRecord() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrStatus[1] > 0 && (mVtrStatus[1] & 0x2);
}

bool ChannelVtr::IsStandby() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrStatus[1] > 0 && (mVtrStatus[1] & 0x80);
}

bool ChannelVtr::IsTapeInsertedPending() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mTapeInsertedPending;
}

int ChannelVtr::PrerollPoint(int seconds) const
{
    QMutexLocker lock(&mCtx.mutex);
    const int point = mVtrIn - mCtx.GetFramesForSeconds(seconds);
    return point > 0 ? point : 0;
}

bool ChannelVtr::GotoPreroll()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsReady())
        return false;
    mCtx.omek.RS422Stop();
    // The deck rolls towards its cue point: armed, not yet cued. The poll
    // starts the recording once the deck stands at the cue point.
    mAutoEditFlags[2] = true;
    mAutoEditFlags[1] = false;
    const int frames = static_cast<int>(mCtx.GetFrameRate(mCtx.GetMode()) * mCtx.settings.mVtr.GetCurrentDevice().mPreroll);
    const int target = mVtrIn > frames ? mVtrIn - frames : 0;
    return mCtx.omek.RS422Goto(FramesToTimecode(target).toLatin1().constData());
}

void ChannelVtr::UpdatePosition(const QString& timecode)
{
    QMutexLocker lock(&mCtx.mutex);
    QString text = timecode;
    std::uint32_t bcd = 0;
    const bool isTimecode = QemCore::ParseBcdTimecode(text, bcd);
    if (isTimecode) {
        QString normalised;
        bool dropFrame = false;
        if (QemCore::BcdTimecodeToString(bcd, normalised, dropFrame)) {
            text = normalised;
            mCtx.lastTcDropFrame = dropFrame;
        }
    }
    mLastVtrPosition = mVtrPosition;
    const std::int64_t position = IsReady() ? TimecodeToFrames(text) : -1;
    const int flags = isTimecode && (bcd & 0x80008000u) ? 2 : 0;
    if (position != mVtrPosition || flags != mVtrPositionFlags) {
        mVtrPosition = position;
        mVtrPositionFlags = flags;
        emit SigVtrPosition(static_cast<int>(position & 0xFFFFFFFF), flags);
    }
}

std::int64_t ChannelVtr::GetPosition() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtrPosition;
}

bool ChannelVtr::RecordFromPosition()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.omek.RS422Stop();
    const int in = static_cast<int>(mVtrPosition & 0xFFFFFFFF);
    const int length = mVtrOut - mVtrIn;
    const int lastFrame = mCtx.GetLastFrameOfDay();
    int out = in + length;
    if (length <= 0 || out > lastFrame)
        out = lastFrame;
    // Recording is started only when the VTR took both points: a refused
    // point would otherwise record over the tape from wherever the VTR
    // stands up to the end of the day.
    const bool inAccepted = mCtx.omek.RS422Inpoint(FramesToTimecode(in).toLatin1().constData());
    const bool outAccepted = mCtx.omek.RS422Outpoint(FramesToTimecode(out).toLatin1().constData());
    if (!inAccepted || !outAccepted) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "VTR refused the record in or out point; not recording",
                       "bc::ClientCore::OnVtrRecord");
        return false;
    }
    mCtx.omek.RS422SetChannels(Rs422Channels());
    mCtx.omek.RS422Record();
    return true;
}

}  // namespace bc
