// The publishing area of a channel worker: the client values of the
// engine's channel status, written on every tick (operation mode, remote
// protocol, the clip and range on the channel, the drop counters, storage
// and reference state, the current operation and the controlling user), the
// drop reports of the tick and the storage figures with their thresholds.
#include "broadcast/lib/worker/ChannelPublisher.h"

#include "broadcast/lib/worker/ChannelVtr.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/ChannelState.h"
#include "qemcore/NameTable.h"
#include "qemcore/VersionToString.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

// Gathers the state of one channel from the shared ChannelContext and sends it out by three
// routes: a text of client values for the engine, signals and messages through the context's
// notices, and whole snapshots for readers on other threads. TakeDrops stores the figures of a
// timeline report, and UpdateDropReports compares them with what was last reported, so it has to
// run after TakeDrops for the same report. PollStorage and UpdateDiskCapacity fill one pair of
// used and free bytes for each destination, and the thresholds and the status text are worked out
// from those pairs. Throughout, -1 stands for a point or figure that is not known.
struct PublishedClip {
    const ClipParameter* clip = nullptr;
    std::int64_t clipIn = -1;
    std::int64_t clipOut = -1;
    std::int64_t osIn = -1;
    std::int64_t osOut = -1;
};

// Unset points are negative; where a range needs a real start they count as frame 0.
std::int64_t NonNegative(std::int64_t value)
{
    return value < 0 ? 0 : value;
}

// The clip's video out point, its length when the out point is unset.
std::int64_t OutOrLength(const ClipParameter& clip)
{
    return clip.mVideoOutpoint >= 0 ? clip.mVideoOutpoint : clip.GetLength(false);
}

// 1 - (limit in GiB / volume size in GiB), limited to 0..1; a volume whose
// size is not known, or that has no size, leaves the whole volume usable.
double Threshold(int mode, double percent, double gib, std::int64_t used, std::int64_t free)
{
    // The percentage is the share of the volume that may be filled, the result the share that must
    // stay free: 90 percent gives 0.1.
    if (mode == 0)
        return 1.0 - percent / 100.0;
    if (used < 0 || free < 0)
        return 1.0;
    const double size = static_cast<double>(used + free) / 1024.0 / 1024.0 / 1024.0;
    // Used and free can both be zero, and the division below needs a size above zero.
    if (!(size > 0.0))
        return 1.0;
    const double ratio = std::min(1.0, std::max(0.0, gib / size));
    return std::isfinite(ratio) ? 1.0 - ratio : 1.0;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> ChannelPublisher::PublishedStorage(std::int64_t used, std::int64_t free,
                                                                    double threshold)
{
    // Figures the last check could not read, or a threshold that is no
    // number, say nothing about the disk: published as unknown.
    if (used < 0 || free < 0 || !std::isfinite(threshold))
        return {-1, -1};
    // The first published number is the whole volume, not the used part. With 600 used, 400 free
    // and a threshold of 0.1 the total is 1000, 100 of it is held back, and the pair is (1000,
    // 300).
    const std::int64_t total = used + free;
    const double rest = static_cast<double>(free) - static_cast<double>(total) * threshold;
    if (!std::isfinite(rest))
        return {total, -1};
    // Once the reserve is being eaten into, the rest turns negative and is published as 0: 50 free
    // with a reserve of 100 gives 0, not -50.
    return {total, rest < 0 ? 0 : std::llround(rest)};
}

void ChannelPublisher::ResetDrops()
{
    mCtx.omek.ClearDropCounter();
    // The offset has to go together with the figures. Kept from before, it would be subtracted
    // from counts that start at zero again, and UpdateDropReports would report a negative number.
    mLastVideoDrops = mLastAncDrops = mDropOffset = 0;
    mDropFigures = DropFigures();
    emit mCtx.notices.SigResetDrops();
    emit mCtx.notices.SigFramesDropped(0);
    emit mCtx.notices.SigAncDropped(0);
}

void ChannelPublisher::SetDropFigures(const DropFigures& figures)
{
    mDropFigures = figures;
}

// In ingest mode the record's own drops and those of every destination are added up: 2 on the
// record with 1 and 3 on two destinations give 6. Other modes use the display side alone.
int ChannelPublisher::GetVideoDrops() const
{
    if (!mCtx.IsIngestMode())
        return mDropFigures.displayVideo;
    int drops = mDropFigures.recordVideo;
    for (int destination : mDropFigures.multiDestination)
        drops += destination;
    return drops;
}

std::int64_t ChannelPublisher::GetAudioDrops() const
{
    return mCtx.IsIngestMode() ? mDropFigures.recordAudio : mDropFigures.displayAudio;
}

int ChannelPublisher::GetMultiDestVideoDrops(int index) const
{
    // A frame lost on the record side is missing at each destination too, so the shared count is
    // added to the destination's own: 2 on the record and 3 on the destination give 5.
    if (index >= 0 && index < static_cast<int>(mDropFigures.multiDestination.size()))
        return mDropFigures.multiDestination[static_cast<size_t>(index)] + mDropFigures.recordVideo;
    CLIENTCORE_LOG(QemCore::LogWarning, index, "Invalid multi destination index", "bc::ChannelPublisher::GetMultiDestVideoDrops");
    return -1;
}

void ChannelPublisher::TakeDrops(const OmekTlParameters& tl)
{
    // Starting from an empty record keeps the destination list as long as that of the report;
    // appending to mDropFigures directly would make it grow with each call.
    DropFigures figures;
    figures.displayVideo = tl.displayVideoDrops;
    figures.displayAudio = tl.displayAudioDrops;
    figures.recordVideo = tl.recordVideoDrops;
    figures.recordAudio = tl.recordAudioDrops;
    for (std::int64_t drops : tl.multiDestinationDrops)
        figures.multiDestination.push_back(static_cast<int>(drops));
    mDropFigures = figures;
}

double ChannelPublisher::GetCapacityThreshold() const
{
    std::int64_t used = 0, free = 0;
    // A limit in GiB is turned into a fraction with the size of the first storage entry, and
    // callers apply that fraction to the other destinations as well. A limit in percent does not
    // depend on the figures.
    GetDiskCapacity(used, free);
    const StorageCapacitySettings& s = mCtx.settings.mStorageCapacity;
    return Threshold(s.mStorageCapacityMode, s.mStorageCapacityPercent, s.mStorageCapacityGib, used, free);
}

double ChannelPublisher::GetWarningThreshold() const
{
    std::int64_t used = 0, free = 0;
    GetDiskCapacity(used, free);
    const StorageCapacitySettings& s = mCtx.settings.mStorageCapacity;
    return Threshold(s.mWarningLevelMode, s.mWarningLevelPercent, s.mWarningLevelGib, used, free);
}

std::string ChannelPublisher::BuildChannelStateClientValues(const ChannelVtr& vtr, bool& ok) const
{
    PublishedClip chosen;
    // Declared out here because chosen.clip may point at it until the clip's values are read
    // further down. Inside a branch it would be destroyed first and leave the pointer dangling.
    ClipParameter transcodeSource;
    const bool connected = mCtx.omek.IsConnected();
    const bool ostrel = mCtx.IsOstrelControlMode();
    const bool playout = mCtx.IsPlayOutMode();
    if (connected) {
        // The order of the branches carries meaning. This one takes ostrel control outside
        // playout, so the ostrel branches after it are reached in playout mode only, and
        // transcoding is tested before plain list playback.
        if (ostrel && !playout) {
            chosen.clip = &mCtx.recordClip;
            if (mCtx.IsAutoEditMode()) {
                chosen.clipIn = 0;
                // The range is given relative to its start: VTR points 100 and 350 become 0 and
                // 250. The cast widens the out point before the subtraction.
                chosen.clipOut = static_cast<std::int64_t>(vtr.GetOut()) - vtr.GetIn();
            } else {
                chosen.clipIn = NonNegative(mCtx.recordClip.mVideoInpoint);
                const std::int64_t out = OutOrLength(mCtx.recordClip);
                chosen.clipOut = out > 0 ? out : 0;
            }
        } else if (ostrel && mCtx.IsListMode() && mCtx.transcodeRunning) {
            transcodeSource = mCtx.GetMetadataClip(true);
            chosen.clip = &transcodeSource;
            chosen.clipIn = 0;
            if (mCtx.transWrapping) {
                // While wrapping, the length is that of the current playlist item, or of the
                // metadata clip when the playlist has no current item. As the in point is
                // published as 0, the out point is a length: in 50 and out 200 give 150.
                const ClipParameter* current = mCtx.playlist.GetCurrentItem();
                const ClipParameter& c = current ? *current : transcodeSource;
                chosen.clipOut = OutOrLength(c) - NonNegative(c.mVideoInpoint);
            } else {
                chosen.clipOut = mCtx.GetTranscodeLength();
            }
        } else if (ostrel && mCtx.IsListMode()) {
            // Two ranges are published here: the range of the whole playlist as the output range,
            // and that of the current item as the clip range. An unset playlist out point becomes
            // the playlist's duration.
            chosen.osIn = NonNegative(mCtx.playlist.mInPoint);
            chosen.osOut = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
            if (const ClipParameter* current = mCtx.playlist.GetCurrentItem()) {
                chosen.clip = current;
                chosen.clipIn = NonNegative(current->mVideoInpoint);
                chosen.clipOut = OutOrLength(*current);
            }
            if (mCtx.IsLoopMode() || mCtx.IsMosControlMode()) {
                std::int32_t start = -1, end = -1;
                const bool found = mCtx.IsLoopMode() ? mCtx.playlist.GetItemRangeAt(mCtx.position, start, end)
                                                : mCtx.playlist.GetBlockRangeAt(mCtx.position, start, end);
                // The output range narrows to the item (loop mode) or the block (MOS) at the
                // current position. During a run without flow, or when nothing is found there, the
                // range of the whole playlist set above stays. Loop mode wins if both modes are
                // on.
                if ((mCtx.IsFlowEnabled() || !mCtx.running) && found) {
                    chosen.osIn = start;
                    chosen.osOut = end;
                }
            }
        } else if (ostrel && mCtx.transcodeRunning) {
            transcodeSource = mCtx.GetMetadataClip(true);
            chosen.clip = &transcodeSource;
            chosen.clipIn = 0;
            chosen.clipOut = mCtx.transWrapping ? transcodeSource.GetDuration() : mCtx.GetTranscodeLength();
        } else if (ostrel) {
            const ClipParameter& current = mCtx.GetCurrentClip();
            chosen.clip = &current;
            chosen.clipIn = NonNegative(current.mVideoInpoint);
            chosen.clipOut = OutOrLength(current);
        } else if (mCtx.IsIngestMode() || (playout && mCtx.IsAutoEditMode())) {
            // Without ostrel control the range comes from the VTR's points instead of the clip's
            // own in and out points.
            chosen.clip = playout ? &mCtx.playoutClip : &mCtx.recordClip;
            chosen.clipIn = vtr.GetIn();
            chosen.clipOut = vtr.GetOut();
        }
    }

    std::string name, format, formatDisplay;
    std::int32_t pixelType = 0;
    std::int32_t tcType = 1;
    if (chosen.clip) {
        const ClipParameter& clip = *chosen.clip;
        // A clip without a usable video name, such as an audio recording, is published under its
        // first audio name.
        if (!clip.mVideoNames.isEmpty() && !clip.mVideoNames.front().isEmpty())
            name = clip.mVideoNames.front().toStdString();
        else if (!clip.mAudioNames.isEmpty())
            name = clip.mAudioNames.front().toStdString();
        format = clip.mVideoFormat.toStdString();
        formatDisplay = clip.mVideoFormatEx.toStdString();
        pixelType = clip.mPixelType;
        tcType = clip.mTcSource;
    } else {
        // Only the clip range is marked as unknown. An output range taken from the playlist stays,
        // even if the playlist has no current item.
        chosen.clipIn = chosen.clipOut = -1;
    }
    // The else matters: a running ingest turns 1 into 2, and a second independent test would turn
    // that fresh 2 into 9. Only a 2 that was there from the start becomes 9.
    if (mCtx.IsIngestMode() && mCtx.running && tcType == 1)
        tcType = 2;
    else if (tcType == 2)
        tcType = 9;

    const int opMode = mCtx.IsIngestMode() ? 2 : (mCtx.IsTranscodeMode() ? 3 : 1);
    int protocol = mProtocol;
    // 0 means that no remote protocol was set, so one is derived from the control mode. The first
    // match wins, and a value given through SetRemoteProtocol takes precedence over all of them.
    if (protocol == 0) {
        if (mCtx.IsSonyMode() && !mCtx.IsMasterMode())
            protocol = 4;
        else if (mCtx.IsVdcpMode())
            protocol = 5;
        else if (mCtx.IsMosControlMode())
            protocol = 1;
        else
            protocol = 6;
    }

    QemCore::ChannelStateStatus status;
    status.refSync = mSyncLocked;
    status.serverLocalTime = QDateTime::currentDateTime();
    if (mCtx.IsIngestMode() || mCtx.IsTranscodeMode()) {
        // One threshold, computed from the first entry, serves all destinations. In playout the
        // list of storage pairs stays empty.
        const double threshold = GetCapacityThreshold();
        for (const auto& entry : mCapacities)
            status.storage.push_back(ChannelPublisher::PublishedStorage(entry.first, entry.second, threshold));
    }

    using QemCore::ChannelState;
    std::string out;
    // The chain stops at the first value that cannot be written, which leaves out holding a
    // partial text. Callers must therefore look at ok before they use the result, as
    // PublishChannelState does.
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
    if (ok && !mCtx.IsMultiDeviceFlow() && !mCtx.IsSlaveMode())
        ok = ChannelState::AddOperation(out, QemCore::NameOf(ChannelState::OperationKeyNames(), mCtx.GetOperation()), true);
    // The user values go out for protocols 1 and 2 only. Protocol 1 may also have been derived
    // above from the MOS control mode.
    if (ok && (protocol == 1 || protocol == 2))
        ok = ChannelState::AddUserName(out, mUserName.toStdString(), true) &&
             ChannelState::AddUserPeerName(out, mUserPeerName.toStdString(), true) &&
             ChannelState::AddUserIp(out, mUserIp.toStdString(), true);
    return out;
}

bool ChannelPublisher::PublishChannelState(const ChannelVtr& vtr)
{
    bool ok = false;
    const std::string text = BuildChannelStateClientValues(vtr, ok);
    if (!ok) {
        // No partial status: the next tick tries again.
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "A channel status value could not be written; nothing sent",
                       "bc::ChannelPublisher::PublishChannelState");
        return false;
    }
    return mCtx.omek.SendChannelStateClientValues(text);
}

std::map<std::string, long long> ChannelPublisher::BuildMultiDestDrops() const
{
    // The record path is the key, so destinations that share a path share one entry, and the one
    // with the highest index is kept. The values include the drops of the record itself.
    std::map<std::string, long long> drops;
    const int count = static_cast<int>(mDropFigures.multiDestination.size());
    for (int i = 0; i < count; ++i)
        drops[mCtx.recordClip.GetRecordPath(i).toStdString()] = GetMultiDestVideoDrops(i);
    return drops;
}

void ChannelPublisher::UpdateDropReports(const OmekTlParameters& tl)
{
    // Video drops are followed only while a clip is open and the channel runs or is a slave. While
    // wrapping, the last reported count stands.
    if (mCtx.clipOpen && (mCtx.running || mCtx.IsSlaveMode()) && !mCtx.transWrapping) {
        // The offset removes drops counted before the current job: 12 counted with an offset of 10
        // are reported as 2.
        const int video = GetVideoDrops() - mDropOffset;
        if (video != mLastVideoDrops) {
            mLastVideoDrops = video;
            // Signal and status differ during ingest. With 3 drops on the record and 1 and 2 on
            // the destinations, the signal carries 6 and the status 3, because the destinations
            // have their own list there.
            mDrops.videoDrops = mCtx.IsIngestMode() ? mDropFigures.recordVideo - mDropOffset : video;
            emit mCtx.notices.SigFramesDropped(video);
        }
    }
    // A count the report did not carry (-1) counts as no drops, so a report
    // without drop figures raises no signal.
    const int anc = std::max(0, tl.recordAfd0) + std::max(0, tl.recordAfd1);
    if (anc != mLastAncDrops) {
        mLastAncDrops = anc;
        mDrops.ancDrops = anc;
        emit mCtx.notices.SigAncDropped(anc);
    }
    const std::int64_t audio = std::max<std::int64_t>(0, GetAudioDrops());
    if (audio != mLastAudioDrops) {
        mLastAudioDrops = audio;
        mDrops.audioDrops = audio;
        emit mCtx.notices.SigAudioDropped(static_cast<long long>(audio));
    }
    std::map<std::string, long long> multi = BuildMultiDestDrops();
    if (multi != mLastMultiDestDrops) {
        mLastMultiDestDrops = multi;
        // The comparison and the signal use sums that include the record's drops, while the status
        // list takes each destination's own count.
        mDrops.multiDestVideoDrops.assign(mDropFigures.multiDestination.begin(), mDropFigures.multiDestination.end());
        emit mCtx.notices.SigMultiDestDropped(multi);
    }
}

QemCore::Drops ChannelPublisher::GetPublishedDrops() const
{
    return mDrops;
}

void ChannelPublisher::UpdateDiskCapacity(int index)
{
    if (index < 0)
        return;
    const size_t i = static_cast<size_t>(index);
    // Entries skipped over by a higher index are filled in as unknown, so they are not mistaken
    // for volumes without space.
    if (mCapacities.size() <= i)
        mCapacities.resize(i + 1, {-1, -1});
    std::pair<std::int64_t, std::int64_t> entry(-1, -1);
    if (mCtx.IsIngestMode() || mCtx.IsTranscodeMode()) {
        const ClipParameter clip = mCtx.IsIngestMode() ? mCtx.recordClip : mCtx.GetMetadataClip(true);
        std::int64_t used = -1, free = -1;
        if (mCtx.CheckVolumeSize(used, free, clip.GetRecordPath(index), &clip))
            entry = {used, free};
    }
    mCapacities[i] = entry;
}

void ChannelPublisher::GetDiskCapacity(std::int64_t& used, std::int64_t& free) const
{
    used = free = -1;
    if (!mCapacities.empty()) {
        used = mCapacities.front().first;
        free = mCapacities.front().second;
    }
}

void ChannelPublisher::SetDiskCapacity(std::int64_t used, std::int64_t free)
{
    // This replaces the whole list: entries of further destinations are dropped.
    mCapacities.assign(1, {used, free});
}

std::vector<std::pair<std::int64_t, std::int64_t>> ChannelPublisher::GetDiskCapacity() const
{
    return mCapacities;
}

void ChannelPublisher::PublishSnapshot(ChannelSnapshot fromAreas)
{
    auto snapshot = std::make_shared<ChannelSnapshot>(std::move(fromAreas));
    {
        snapshot->connected = mCtx.IsConnected();
        snapshot->mode = mCtx.GetMode();
        snapshot->running = mCtx.running;
        snapshot->transcodeRunning = mCtx.transcodeRunning;
        snapshot->speed = mCtx.speed;
        // This is the status from the last ReadEngineState, which has to run beforehand if the
        // snapshot is to carry a fresh one.
        snapshot->engineState = mEngineState;
        snapshot->settings = mCtx.settings;
        snapshot->playlist = mCtx.playlist;
        snapshot->playoutClip = mCtx.playoutClip;
        snapshot->recordClip = mCtx.recordClip;
        snapshot->transcodeClip = mCtx.transcodeClip;
        snapshot->engineVersion = QemCore::VersionToString(snapshot->connected ? mCtx.omek.GetServerVersion() : 0);
    }
    // Handed over only when it is completely filled in. Readers on other threads may hold it from
    // here on, so it must not be changed afterwards.
    mPublished->Set(std::move(snapshot));
}

void ChannelPublisher::ReadEngineState()
{
    mEngineState = mCtx.omek.GetChannelState();
}

void ChannelPublisher::Reset()
{
    mSyncLocked = true;
    mStorageCheckElapsed = 0;
    mStorageWarnLevel = 0;
    // Both lists start with the same unknown pair, so the next poll finds no difference and sends
    // no SigDiskCapacity before there are real figures.
    mCapacities.assign(1, {-1, -1});
    mLastCapacities.assign(1, {-1, -1});
    mDropFigures = DropFigures();
    mProtocol = 0;
    mProtocolText.clear();
    mEngineState = QemCore::ChannelState();
}

bool ChannelPublisher::PollStorage(int interval)
{
    using Pair = std::pair<std::int64_t, std::int64_t>;
    bool full = false;
    const bool writing = mCtx.IsIngestMode() || mCtx.IsTranscodeMode();
    // When the channel stops writing, the current figures become unknown but the last ones stay,
    // so the comparison at the end reports the change once.
    if (!writing) {
        mStorageCheckElapsed = 0;
        mStorageWarnLevel = 0;
        mCapacities.assign(1, Pair(-1, -1));
    } else if (mStorageCheckElapsed < mStorageCheckPeriod) {
        // Polls add up until the period is reached. With a period of 5000 and an interval of 100,
        // fifty polls only count and the next one checks.
        mStorageCheckElapsed += interval;
    } else {
        mStorageCheckElapsed = 0;
        // The level keeps several destinations from repeating a warning within one check. As it
        // starts at 0 each time, a shortage that lasts is told again at the next check.
        mStorageWarnLevel = 0;
        const ClipParameter& clip = mCtx.IsIngestMode() ? mCtx.recordClip : mCtx.transcodeClip;
        const size_t destinations = static_cast<size_t>(clip.mVideoNames.size());
        if (mCapacities.size() < destinations)
            mCapacities.resize(destinations, Pair(-1, -1));
        // The loop below indexes both lists by destination, so the last figures must be at least
        // as long as the current ones.
        if (mLastCapacities.size() < mCapacities.size())
            mLastCapacities.resize(mCapacities.size(), Pair(-1, -1));
        const QString caption = (mCtx.IsIngestMode() ? tr("Record") : tr("Transform")) + tr(" - Disk Space");
        for (size_t d = 0; d < destinations; ++d) {
            mLastCapacities[d] = mCapacities[d];
            Omek::Huge used = 0, free = 0;
            if (!mCtx.omek.CheckVolumeSize(used, free, clip.GetRecordPath(static_cast<int>(d)), clip.mVideoFormat)) {
                // Figures that cannot be read say nothing about the disk: the
                // failure is reported and the check comes again in a second,
                // a running recording goes on.
                mCapacities[d] = Pair(-1, -1);
                const QString text = QStringLiteral("Storage figures of destination %1 could not be read").arg(d);
                CLIENTCORE_LOG(QemCore::LogWarning, static_cast<int>(d), text.toUtf8().constData(),
                               "bc::ClientCore::PollStorage");
                mStorageCheckElapsed = std::max(0, mStorageCheckPeriod - 1000);
                continue;
            }
            // Stored before the thresholds are asked for, because a limit in GiB is computed from
            // the first entry of this list.
            mCapacities[d] = Pair(used, free);
            if (!mCtx.clipOpen)
                continue;
            const double total = static_cast<double>(used) + static_cast<double>(free);
            const double fraction = total > 0 ? static_cast<double>(free) / total : 0.0;
            // With a limit of 90 percent the threshold is 0.1. Free space of 80 out of 1000 is
            // 0.08, so the volume counts as full; 150 out of 1000 passes.
            if (GetCapacityThreshold() > fraction) {
                if (mStorageWarnLevel < 2) {
                    mStorageWarnLevel = 2;
                    mCtx.notices.Message(
                        3, caption,
                        tr("The storage has reached its capacity. Capturing or transforming is not possible "
                           "anymore."));
                }
                // Set apart from the message, so a running job is stopped even if the warning was
                // already told for another destination.
                if (mCtx.running)
                    full = true;
            } else if (GetWarningThreshold() > fraction && mStorageWarnLevel == 0) {
                mStorageWarnLevel = 1;
                mCtx.notices.Message(
                    2, caption,
                    tr("The storage has nearly reached its capacity. Depending on the storage size and "
                       "fragmentation dropped frames may occur."));
            }
        }
    }
    if (mLastCapacities.empty() || mCapacities.empty())
        return full;
    // Only the first destination is compared and signalled. Taking over its figures here keeps
    // later polls from sending the same signal again.
    if (mLastCapacities.front() != mCapacities.front()) {
        mLastCapacities.front() = mCapacities.front();
        emit mCtx.notices.SigDiskCapacity(mCapacities.front().first, mCapacities.front().second);
    }
    return full;
}

void ChannelPublisher::ScheduleStorageCheck()
{
    mStorageWarnLevel = 0;
    mStorageCheckElapsed = mStorageCheckPeriod;
}

int ChannelPublisher::GetStorageWarnLevel() const
{
    return mStorageWarnLevel;
}

void ChannelPublisher::SetStorageWarnLevel(int level)
{
    mStorageWarnLevel = level;
}

void ChannelPublisher::SetDiskCapacities(std::vector<std::pair<std::int64_t, std::int64_t>> entries)
{
    // An empty list is accepted: GetDiskCapacity then gives -1 for both figures, and PollStorage
    // returns before it asks for a first entry.
    mCapacities = std::move(entries);
}

bool ChannelPublisher::SetSyncLocked(bool locked)
{
    if (locked == mSyncLocked)
        return false;
    mSyncLocked = locked;
    return true;
}

bool ChannelPublisher::IsSyncLocked() const
{
    return mSyncLocked;
}

void ChannelPublisher::SetRemoteProtocol(int protocol, const QString& text)
{
    // Passing 0 hands the choice back to the status text, which then derives the protocol from the
    // control mode.
    mProtocol = protocol;
    mProtocolText = text;
}

int ChannelPublisher::GetRemoteProtocol() const
{
    return mProtocol;
}

void ChannelPublisher::SetControllingUser(const QString& name, const QString& ip, const QString& peerName)
{
    mUserName = name;
    mUserIp = ip;
    mUserPeerName = peerName;
}

void ChannelPublisher::AddDropOffset(int drops)
{
    // Offsets add up over several calls until ResetDrops clears them.
    mDropOffset += drops;
}

DropFigures ChannelPublisher::GetDropFigures() const
{
    return mDropFigures;
}

}  // namespace bc
