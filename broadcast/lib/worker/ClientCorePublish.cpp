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

std::pair<std::int64_t, std::int64_t> ClientCore::PublishedStorage(std::int64_t used, std::int64_t free,
                                                                    double threshold)
{
    // Figures the last check could not read, or a threshold that is no
    // number, say nothing about the disk: published as unknown.
    if (used < 0 || free < 0 || !std::isfinite(threshold))
        return {-1, -1};
    const std::int64_t total = used + free;
    const double rest = static_cast<double>(free) - static_cast<double>(total) * threshold;
    if (!std::isfinite(rest))
        return {total, -1};
    return {total, rest < 0 ? 0 : std::llround(rest)};
}

std::string ClientCore::BuildChannelStateClientValues(bool& ok) const
{
    QMutexLocker lock(&mMutex);
    PublishedClip chosen;
    ClipParameter transcodeSource;
    const bool connected = mOmek.IsConnected();
    const bool ostrel = IsOstrelControlMode();
    const bool playout = IsPlayOutMode();
    if (connected) {
        if (ostrel && !playout) {
            chosen.clip = &mRecordClip;
            if (IsAutoEditMode()) {
                chosen.clipIn = 0;
                chosen.clipOut = static_cast<std::int64_t>(mVtrOut) - mVtrIn;
            } else {
                chosen.clipIn = NonNegative(mRecordClip.mVideoInpoint);
                const std::int64_t out = OutOrLength(mRecordClip);
                chosen.clipOut = out > 0 ? out : 0;
            }
        } else if (ostrel && IsListMode() && mTranscodeRunning) {
            transcodeSource = GetMetadataClip(true);
            chosen.clip = &transcodeSource;
            chosen.clipIn = 0;
            if (mTransWrapping) {
                const ClipParameter* current = mPlaylist.GetCurrentItem();
                const ClipParameter& c = current ? *current : transcodeSource;
                chosen.clipOut = OutOrLength(c) - NonNegative(c.mVideoInpoint);
            } else {
                chosen.clipOut = GetTranscodeLength();
            }
        } else if (ostrel && IsListMode()) {
            chosen.osIn = NonNegative(mPlaylist.mInPoint);
            chosen.osOut = mPlaylist.mOutPoint >= 0 ? mPlaylist.mOutPoint : mPlaylist.GetDuration();
            if (const ClipParameter* current = mPlaylist.GetCurrentItem()) {
                chosen.clip = current;
                chosen.clipIn = NonNegative(current->mVideoInpoint);
                chosen.clipOut = OutOrLength(*current);
            }
            if (IsLoopMode() || IsMosControlMode()) {
                std::int32_t start = -1, end = -1;
                const bool found = IsLoopMode() ? mPlaylist.GetItemRangeAt(mPosition, start, end)
                                                : mPlaylist.GetBlockRangeAt(mPosition, start, end);
                if ((IsFlowEnabled() || !mRunning) && found) {
                    chosen.osIn = start;
                    chosen.osOut = end;
                }
            }
        } else if (ostrel && mTranscodeRunning) {
            transcodeSource = GetMetadataClip(true);
            chosen.clip = &transcodeSource;
            chosen.clipIn = 0;
            chosen.clipOut = mTransWrapping ? transcodeSource.GetDuration() : GetTranscodeLength();
        } else if (ostrel) {
            const ClipParameter& current = GetCurrentClip();
            chosen.clip = &current;
            chosen.clipIn = NonNegative(current.mVideoInpoint);
            chosen.clipOut = OutOrLength(current);
        } else if (IsIngestMode() || (playout && IsAutoEditMode())) {
            chosen.clip = playout ? &mPlayoutClip : &mRecordClip;
            chosen.clipIn = mVtrIn;
            chosen.clipOut = mVtrOut;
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
    if (IsIngestMode() && mRunning && tcType == 1)
        tcType = 2;
    else if (tcType == 2)
        tcType = 9;

    const int opMode = IsIngestMode() ? 2 : (IsTranscodeMode() ? 3 : 1);
    int protocol = mProtocol;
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
    status.refSync = mSyncLocked;
    status.serverLocalTime = QDateTime::currentDateTime();
    if (IsIngestMode() || IsTranscodeMode()) {
        const double threshold = GetCapacityThreshold();
        for (const auto& entry : mCapacities)
            status.storage.push_back(PublishedStorage(entry.first, entry.second, threshold));
    }

    using QemCore::ChannelState;
    std::string out;
    ok = ChannelState::AddOpMode(out, QemCore::NameOf(ChannelState::OpModeKeyNames(), opMode), false) &&
         ChannelState::AddProtocolType(out, QemCore::NameOf(QemCore::ChannelStateProtocol::TypeKeyNames(), protocol),
                                       true) &&
         ChannelState::AddProtocolVersion(out, mProtocolText.toStdString(), true) &&
         ChannelState::AddClipName(out, name, true) && ChannelState::AddClipFormat(out, format, true) &&
         ChannelState::AddClipFormatDisplay(out, formatDisplay, true) &&
         ChannelState::AddClipPixelType(out, pixelType, true) && ChannelState::AddClipIn(out, chosen.clipIn, true) &&
         ChannelState::AddClipOut(out, chosen.clipOut, true) &&
         ChannelState::AddTcType(out, QemCore::NameOf(QemCore::OmekTcTypeKeyNames(), tcType), true) &&
         ChannelState::AddOutputIn(out, chosen.osIn, true) && ChannelState::AddOutputOut(out, chosen.osOut, true) &&
         ChannelState::AddDrops(out, mDrops) && QemCore::ChannelStateStatus::ToOmekOption(out, status, true);
    if (ok && !IsMultiDeviceFlow() && !IsSlaveMode())
        ok = ChannelState::AddOperation(out, QemCore::NameOf(ChannelState::OperationKeyNames(), GetOperation()), true);
    if (ok && (protocol == 1 || protocol == 2))
        ok = ChannelState::AddUserName(out, mUserName.toStdString(), true) &&
             ChannelState::AddUserPeerName(out, mUserPeerName.toStdString(), true) &&
             ChannelState::AddUserIp(out, mUserIp.toStdString(), true);
    return out;
}

bool ClientCore::PublishChannelState()
{
    QMutexLocker lock(&mMutex);
    bool ok = false;
    const std::string text = BuildChannelStateClientValues(ok);
    if (!ok) {
        // No partial status: the next tick tries again.
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "A channel status value could not be written; nothing sent",
                       "bc::ClientCore::PublishChannelState");
        return false;
    }
    return mOmek.SendChannelStateClientValues(text);
}

std::map<std::string, long long> ClientCore::BuildMultiDestDrops() const
{
    QMutexLocker lock(&mMutex);
    std::map<std::string, long long> drops;
    const int count = static_cast<int>(mDropFigures.multiDestination.size());
    for (int i = 0; i < count; ++i)
        drops[mRecordClip.GetRecordPath(i).toStdString()] = GetMultiDestVideoDrops(i);
    return drops;
}

void ClientCore::UpdateDropReports()
{
    QMutexLocker lock(&mMutex);
    if (mClipOpen && (mRunning || IsSlaveMode()) && !mTransWrapping) {
        const int video = GetVideoDrops() - mDropOffset;
        if (video != mLastVideoDrops) {
            mLastVideoDrops = video;
            mDrops.videoDrops = IsIngestMode() ? mDropFigures.recordVideo - mDropOffset : video;
            emit SigFramesDropped(video);
        }
    }
    // A count the report did not carry (-1) counts as no drops, so a report
    // without drop figures raises no signal.
    const int anc = std::max(0, mTlParams.recordAfd0) + std::max(0, mTlParams.recordAfd1);
    if (anc != mLastAncDrops) {
        mLastAncDrops = anc;
        mDrops.ancDrops = anc;
        emit SigAncDropped(anc);
    }
    const std::int64_t audio = std::max<std::int64_t>(0, GetAudioDrops());
    if (audio != mLastAudioDrops) {
        mLastAudioDrops = audio;
        mDrops.audioDrops = audio;
        emit SigAudioDropped(static_cast<long long>(audio));
    }
    std::map<std::string, long long> multi = BuildMultiDestDrops();
    if (multi != mLastMultiDestDrops) {
        mLastMultiDestDrops = multi;
        mDrops.multiDestVideoDrops.assign(mDropFigures.multiDestination.begin(), mDropFigures.multiDestination.end());
        emit SigMultiDestDropped(multi);
    }
}

QemCore::Drops ClientCore::GetPublishedDrops() const
{
    QMutexLocker lock(&mMutex);
    return mDrops;
}

void ClientCore::UpdateDiskCapacity(int index)
{
    QMutexLocker lock(&mMutex);
    if (index < 0)
        return;
    const size_t i = static_cast<size_t>(index);
    if (mCapacities.size() <= i)
        mCapacities.resize(i + 1, {-1, -1});
    std::pair<std::int64_t, std::int64_t> entry(-1, -1);
    if (IsIngestMode() || IsTranscodeMode()) {
        const ClipParameter clip = IsIngestMode() ? mRecordClip : GetMetadataClip(true);
        std::int64_t used = -1, free = -1;
        if (CheckVolumeSize(used, free, clip.GetRecordPath(index), &clip))
            entry = {used, free};
    }
    mCapacities[i] = entry;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ClientCore::GetDiskCapacity() const
{
    QMutexLocker lock(&mMutex);
    return mCapacities;
}

VtrSettings ClientCore::GetVtrSettings() const
{
    QMutexLocker lock(&mMutex);
    return mCoreSettings.mVtr;
}

void ClientCore::ResetTlParameters()
{
    QMutexLocker lock(&mMutex);
    mTlParams.Reset(false);
}

PlayAfterWrite ClientCore::GetPlayAfterWrite() const
{
    QMutexLocker lock(&mMutex);
    return mPlayAfterWrite;
}

void ClientCore::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    QMutexLocker lock(&mMutex);
    mPlayAfterWrite = record;
}

}  // namespace bc
