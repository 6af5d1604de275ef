// The client values of the engine's channel status, written on every tick:
// operation mode, remote protocol, the clip and range on the channel, the
// drop counters, storage and reference state, the current operation and the
// controlling user. Beside them the drop reports of the tick and the
// channel's play-after-write record.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/ChannelState.h"
#include "qemcore/NameTable.h"

#include <QDateTime>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

struct PublishedClip {
    const ClipParameter* clip = nullptr;
    std::int64_t clipIn = -1;
    std::int64_t clipOut = -1;
    std::int64_t osIn = -1;
    std::int64_t osOut = -1;
};

std::int64_t NonNegative(std::int64_t value)
{
    return value < 0 ? 0 : value;
}

// The clip's video out point, its length when the out point is unset.
std::int64_t OutOrLength(const ClipParameter& clip)
{
    return clip.mVideoOutpoint >= 0 ? clip.mVideoOutpoint : clip.GetLength(false);
}

}  // namespace

std::string ClientCore::BuildChannelStateClientValues(bool& ok) const
{
    QMutexLocker lock(&mCtx.mutex);
    PublishedClip chosen;
    ClipParameter transcodeSource;
    const bool connected = mCtx.omek.IsConnected();
    const bool ostrel = IsOstrelControlMode();
    const bool playout = IsPlayOutMode();
    if (connected) {
        if (ostrel && !playout) {
            chosen.clip = &mCtx.recordClip;
            if (IsAutoEditMode()) {
                chosen.clipIn = 0;
                chosen.clipOut = static_cast<std::int64_t>(mVtr.mVtrOut) - mVtr.mVtrIn;
            } else {
                chosen.clipIn = NonNegative(mCtx.recordClip.mVideoInpoint);
                const std::int64_t out = OutOrLength(mCtx.recordClip);
                chosen.clipOut = out > 0 ? out : 0;
            }
        } else if (ostrel && IsListMode() && mCtx.transcodeRunning) {
            transcodeSource = GetMetadataClip(true);
            chosen.clip = &transcodeSource;
            chosen.clipIn = 0;
            if (mCtx.transWrapping) {
                const ClipParameter* current = mCtx.playlist.GetCurrentItem();
                const ClipParameter& c = current ? *current : transcodeSource;
                chosen.clipOut = OutOrLength(c) - NonNegative(c.mVideoInpoint);
            } else {
                chosen.clipOut = GetTranscodeLength();
            }
        } else if (ostrel && IsListMode()) {
            chosen.osIn = NonNegative(mCtx.playlist.mInPoint);
            chosen.osOut = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
            if (const ClipParameter* current = mCtx.playlist.GetCurrentItem()) {
                chosen.clip = current;
                chosen.clipIn = NonNegative(current->mVideoInpoint);
                chosen.clipOut = OutOrLength(*current);
            }
            if (IsLoopMode() || IsMosControlMode()) {
                std::int32_t start = -1, end = -1;
                const bool found = IsLoopMode() ? mCtx.playlist.GetItemRangeAt(mCtx.position, start, end)
                                                : mCtx.playlist.GetBlockRangeAt(mCtx.position, start, end);
                if ((IsFlowEnabled() || !mCtx.running) && found) {
                    chosen.osIn = start;
                    chosen.osOut = end;
                }
            }
        } else if (ostrel && mCtx.transcodeRunning) {
            transcodeSource = GetMetadataClip(true);
            chosen.clip = &transcodeSource;
            chosen.clipIn = 0;
            chosen.clipOut = mCtx.transWrapping ? transcodeSource.GetDuration() : GetTranscodeLength();
        } else if (ostrel) {
            const ClipParameter& current = GetCurrentClip();
            chosen.clip = &current;
            chosen.clipIn = NonNegative(current.mVideoInpoint);
            chosen.clipOut = OutOrLength(current);
        } else if (IsIngestMode() || (playout && IsAutoEditMode())) {
            chosen.clip = playout ? &mCtx.playoutClip : &mCtx.recordClip;
            chosen.clipIn = mVtr.mVtrIn;
            chosen.clipOut = mVtr.mVtrOut;
        }
    }

    std::string name, format, formatDisplay;
    std::int32_t pixelType = 0;
    std::int32_t tcType = 1;
    if (chosen.clip) {
        const ClipParameter& clip = *chosen.clip;
        if (!clip.mVideoNames.isEmpty() && !clip.mVideoNames.front().isEmpty())
            name = clip.mVideoNames.front().toStdString();
        else if (!clip.mAudioNames.isEmpty())
            name = clip.mAudioNames.front().toStdString();
        format = clip.mVideoFormat.toStdString();
        formatDisplay = clip.mVideoFormatEx.toStdString();
        pixelType = clip.mPixelType;
        tcType = clip.mTcSource;
    } else {
        chosen.clipIn = chosen.clipOut = -1;
    }
    if (IsIngestMode() && mCtx.running && tcType == 1)
        tcType = 2;
    else if (tcType == 2)
        tcType = 9;

    const int opMode = IsIngestMode() ? 2 : (IsTranscodeMode() ? 3 : 1);
    int protocol = mPublisher.mProtocol;
    if (protocol == 0) {
        if (IsSonyMode() && !IsMasterMode())
            protocol = 4;
        else if (IsVdcpMode())
            protocol = 5;
        else if (IsMosControlMode())
            protocol = 1;
        else
            protocol = 6;
    }

    QemCore::ChannelStateStatus status;
    status.refSync = mPoll.mSyncLocked;
    status.serverLocalTime = QDateTime::currentDateTime();
    if (IsIngestMode() || IsTranscodeMode()) {
        const double threshold = GetCapacityThreshold();
        for (const auto& entry : mPublisher.mCapacities)
            status.storage.push_back(ChannelPublisher::PublishedStorage(entry.first, entry.second, threshold));
    }

    using QemCore::ChannelState;
    std::string out;
    ok = ChannelState::AddOpMode(out, QemCore::NameOf(ChannelState::OpModeKeyNames(), opMode), false) &&
         ChannelState::AddProtocolType(out, QemCore::NameOf(QemCore::ChannelStateProtocol::TypeKeyNames(), protocol),
                                       true) &&
         ChannelState::AddProtocolVersion(out, mPublisher.mProtocolText.toStdString(), true) &&
         ChannelState::AddClipName(out, name, true) && ChannelState::AddClipFormat(out, format, true) &&
         ChannelState::AddClipFormatDisplay(out, formatDisplay, true) &&
         ChannelState::AddClipPixelType(out, pixelType, true) && ChannelState::AddClipIn(out, chosen.clipIn, true) &&
         ChannelState::AddClipOut(out, chosen.clipOut, true) &&
         ChannelState::AddTcType(out, QemCore::NameOf(QemCore::OmekTcTypeKeyNames(), tcType), true) &&
         ChannelState::AddOutputIn(out, chosen.osIn, true) && ChannelState::AddOutputOut(out, chosen.osOut, true) &&
         ChannelState::AddDrops(out, mPublisher.mDrops) && QemCore::ChannelStateStatus::ToOmekOption(out, status, true);
    if (ok && !IsMultiDeviceFlow() && !IsSlaveMode())
        ok = ChannelState::AddOperation(out, QemCore::NameOf(ChannelState::OperationKeyNames(), GetOperation()), true);
    if (ok && (protocol == 1 || protocol == 2))
        ok = ChannelState::AddUserName(out, mPublisher.mUserName.toStdString(), true) &&
             ChannelState::AddUserPeerName(out, mPublisher.mUserPeerName.toStdString(), true) &&
             ChannelState::AddUserIp(out, mPublisher.mUserIp.toStdString(), true);
    return out;
}

bool ClientCore::PublishChannelState()
{
    QMutexLocker lock(&mCtx.mutex);
    bool ok = false;
    const std::string text = BuildChannelStateClientValues(ok);
    if (!ok) {
        // No partial status: the next tick tries again.
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "A channel status value could not be written; nothing sent",
                       "bc::ClientCore::PublishChannelState");
        return false;
    }
    return mCtx.omek.SendChannelStateClientValues(text);
}

std::map<std::string, long long> ClientCore::BuildMultiDestDrops() const
{
    QMutexLocker lock(&mCtx.mutex);
    std::map<std::string, long long> drops;
    const int count = static_cast<int>(mPublisher.mDropFigures.multiDestination.size());
    for (int i = 0; i < count; ++i)
        drops[mCtx.recordClip.GetRecordPath(i).toStdString()] = GetMultiDestVideoDrops(i);
    return drops;
}

void ClientCore::UpdateDropReports()
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.clipOpen && (mCtx.running || IsSlaveMode()) && !mCtx.transWrapping) {
        const int video = GetVideoDrops() - mPublisher.mDropOffset;
        if (video != mPublisher.mLastVideoDrops) {
            mPublisher.mLastVideoDrops = video;
            mPublisher.mDrops.videoDrops = IsIngestMode() ? mPublisher.mDropFigures.recordVideo - mPublisher.mDropOffset : video;
            emit SigFramesDropped(video);
        }
    }
    // A count the report did not carry (-1) counts as no drops, so a report
    // without drop figures raises no signal.
    const int anc = std::max(0, mPoll.mTlParams.recordAfd0) + std::max(0, mPoll.mTlParams.recordAfd1);
    if (anc != mPublisher.mLastAncDrops) {
        mPublisher.mLastAncDrops = anc;
        mPublisher.mDrops.ancDrops = anc;
        emit SigAncDropped(anc);
    }
    const std::int64_t audio = std::max<std::int64_t>(0, GetAudioDrops());
    if (audio != mPublisher.mLastAudioDrops) {
        mPublisher.mLastAudioDrops = audio;
        mPublisher.mDrops.audioDrops = audio;
        emit SigAudioDropped(static_cast<long long>(audio));
    }
    std::map<std::string, long long> multi = BuildMultiDestDrops();
    if (multi != mPublisher.mLastMultiDestDrops) {
        mPublisher.mLastMultiDestDrops = multi;
        mPublisher.mDrops.multiDestVideoDrops.assign(mPublisher.mDropFigures.multiDestination.begin(), mPublisher.mDropFigures.multiDestination.end());
        emit SigMultiDestDropped(multi);
    }
}

QemCore::Drops ClientCore::GetPublishedDrops() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mPublisher.mDrops;
}

void ClientCore::UpdateDiskCapacity(int index)
{
    QMutexLocker lock(&mCtx.mutex);
    if (index < 0)
        return;
    const size_t i = static_cast<size_t>(index);
    if (mPublisher.mCapacities.size() <= i)
        mPublisher.mCapacities.resize(i + 1, {-1, -1});
    std::pair<std::int64_t, std::int64_t> entry(-1, -1);
    if (IsIngestMode() || IsTranscodeMode()) {
        const ClipParameter clip = IsIngestMode() ? mCtx.recordClip : GetMetadataClip(true);
        std::int64_t used = -1, free = -1;
        if (CheckVolumeSize(used, free, clip.GetRecordPath(index), &clip))
            entry = {used, free};
    }
    mPublisher.mCapacities[i] = entry;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ClientCore::GetDiskCapacity() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mPublisher.mCapacities;
}

VtrSettings ClientCore::GetVtrSettings() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.settings.mVtr;
}

void ClientCore::ResetTlParameters()
{
    QMutexLocker lock(&mCtx.mutex);
    mPoll.mTlParams.Reset(false);
}

PlayAfterWrite ClientCore::GetPlayAfterWrite() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mRecorder.mPlayAfterWrite;
}

void ClientCore::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    QMutexLocker lock(&mCtx.mutex);
    mRecorder.mPlayAfterWrite = record;
}

}  // namespace bc
