// The shared context of a channel worker's areas: its construction and the
// mode word as the areas read it.
#include "broadcast/lib/worker/ChannelContext.h"

#include "qemcore/Timecode.h"

#include <mutex>

namespace bc {

namespace {

// Guards the one name source that all contexts share; both the setter and GetChannelName take it.
std::mutex gChannelNameLock;
// The reference leads to the shared function itself, so use it only while holding
// gChannelNameLock.
std::function<QString(const QString&)>& ChannelNameSource()
{
    static std::function<QString(const QString&)> source;
    return source;
}

// Of a pair, the second bit wins; the first is set when the second is clear.
Mode_t ResolvePair(Mode_t mode, Mode_t first, Mode_t second)
{
    return (mode & second) ? (mode & ~first) : (mode | first);
}

}  // namespace

// Without ownerNotices the context makes its own ChannelNotices. Members are initialised in
// declaration order, so mOwnNotices has to be declared before notices, which may be bound to the
// object it holds. The sleep function captures this and so belongs to this one object.
ChannelContext::ChannelContext(const cms::OmekServerServiceStatus& serverStatus, ChannelNotices* ownerNotices)
    : mOwnNotices(ownerNotices ? nullptr : std::make_unique<ChannelNotices>()),
      notices(ownerNotices ? *ownerNotices : *mOwnNotices),
      sleep([this](int ms) { omek.WaitUnlessEnded(ms); }),
      omek(nullptr),
      server(serverStatus),
      playlist(Playlist::DefaultReserve, QString())
{
}

void ChannelContext::ResetConnectionState()
{
    speed = 0.0;
    clipOpen = running = recording = transcodeRunning = transWrapping = false;
    position = -1;
    settings.mGenericTcOffset = -1;
    playlist = Playlist(Playlist::DefaultReserve, QString());
}

// Turns a raw mode word into one without contradictions. Ingest removes PlayOut and Transcode;
// without Ingest, PlayOut is set and Transcode may stay beside it. A word of 0 becomes PlayOut,
// Master, OstrelControl, Manual, Insert and Clip.
Mode_t ChannelContext::EffectiveMode(Mode_t mode)
{
    using namespace ChannelMode;
    if (mode & Ingest)
        mode &= ~(PlayOut | Transcode);
    else
        mode |= PlayOut;
    mode = ResolvePair(mode, Master, Slave);
    mode = ResolvePair(mode, OstrelControl, VtrControl);
    mode = ResolvePair(mode, Manual, AutoEdit);
    mode = ResolvePair(mode, Insert, Assemble);
    mode = ResolvePair(mode, Clip, List);
    return mode;
}

Mode_t ChannelContext::GetMode() const
{
    return EffectiveMode(settings.mMode);
}

// EffectiveMode does not resolve Sony against Vdcp, so with both bits set this and IsVdcpMode are
// both false.
bool ChannelContext::IsSonyMode() const
{
    const Mode_t mode = GetMode();
    return (mode & ChannelMode::Sony) && !(mode & ChannelMode::Vdcp);
}

bool ChannelContext::IsVdcpMode() const
{
    const Mode_t mode = GetMode();
    return (mode & ChannelMode::Vdcp) && !(mode & ChannelMode::Sony);
}

// Transcode has to be ruled out explicitly because a transcode word carries PlayOut too.
bool ChannelContext::IsBetacardListPlayOut() const
{
    return IsBetacardMode() && IsPlayOutMode() && IsListMode() && !IsTranscodeMode();
}

double ChannelContext::DisplayAspect() const
{
    if (IsIngestMode()) {
        const ChannelSettings& input = settings.mInput;
        // The input's own aspect holds only while recording keeps the input's raster; otherwise
        // the record settings decide.
        return input.GetRasterId() == settings.mRecord.GetRasterId() ? input.mAspect : settings.mRecord.GetAspect();
    }
    if (IsTranscodeMode())
        return settings.mTranscode.GetAspect();
    return settings.mOutput.mAspect;
}

bool ChannelContext::IsInputActive() const
{
    return IsIngestMode() || (IsPlayOutMode() && IsVtrControlMode() && !running);
}

bool ChannelContext::IsConnected() const
{
    return omek.IsConnected();
}

bool ChannelContext::IsFlowEnabled() const
{
    return omek.GetSetup().mFlowMode && !omek.GetSetup().mFlowDisabled;
}

bool ChannelContext::IsMultiDeviceFlow() const
{
    return omek.GetSetup().mFlowMultiDevice;
}

const ClipParameter& ChannelContext::GetCurrentClip() const
{
    return IsPlayOutMode() ? playoutClip : recordClip;
}

// Tests the word as passed, without EffectiveMode, and Ingest wins if both bits are set. With
// neither, found is false and the returned output settings only give the reference something to
// bind to, so callers must check found first.
const ChannelSettings& ChannelContext::SideSettings(Mode_t mode, bool& found) const
{
    found = true;
    if (mode & ChannelMode::Ingest)
        return settings.mInput;
    if (mode & ChannelMode::PlayOut)
        return settings.mOutput;
    found = false;
    return settings.mOutput;
}

double ChannelContext::GetFrameRate(Mode_t mode) const
{
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found ? side.GetFrameRate() : 0.0;
}

bool ChannelContext::IsDropFrame(Mode_t mode) const
{
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found && side.mTimecodeMode == 1;
}

int ChannelContext::GetTimecodeSource(Mode_t mode) const
{
    bool found = false;
    const ChannelSettings& side = SideSettings(mode, found);
    return found ? side.mTimecodeType : 0;
}

// A drop-frame lastTcDropFrame wins over the settings, even for a mode with no side.
bool ChannelContext::GetActiveDropFrame(Mode_t mode) const
{
    return lastTcDropFrame || IsDropFrame(mode);
}

int ChannelContext::GetFramesForSeconds(int seconds) const
{
    // The cast cuts off the fraction: 10 seconds at a rate of 29.97 give 299 frames.
    return static_cast<int>(GetFrameRate(GetMode()) * seconds);
}

int ChannelContext::GetLastFrameOfDay() const
{
    const Mode_t mode = GetMode();
    // The rate is passed in thousandths, 25.0 as 25000. GetMode always carries Ingest or PlayOut,
    // so a side is found here.
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * 1000.0);
    return static_cast<int>(QemCore::FramesPerDay(rate, GetActiveDropFrame(mode)) - 1);
}

// Unlike GetLastFrameOfDay, leaves lastTcDropFrame out, so the result depends on the settings
// alone.
int ChannelContext::GetLastFrameOfDayBySettings() const
{
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * 1000.0);
    return static_cast<int>(QemCore::FramesPerDay(rate, IsDropFrame(mode)) - 1);
}

// A negative point means unset: the out point falls back to the clip's length, or 0 if that is
// negative too, and the in point to 0. The out point is exclusive: in 100 and out 150 give 50;
// with out unset and a length of 500, 400.
int ChannelContext::ClipDuration(const ClipParameter& clip)
{
    std::int64_t out = clip.mVideoOutpoint;
    if (out < 0) {
        out = clip.GetLength(true);
        if (out < 0)
            out = 0;
    }
    const std::int64_t in = clip.mVideoInpoint < 0 ? 0 : clip.mVideoInpoint;
    return static_cast<int>(out - in);
}

int ChannelContext::PlayoutLength() const
{
    return IsListMode() ? playlist.GetRegionDuration() : ClipDuration(playoutClip);
}

// Returns a copy, so changes to it do not reach the playlist item or transcodeClip. A current item
// without a transcode target falls back to transcodeClip.
ClipParameter ChannelContext::GetMetadataClip(bool currentItem) const
{
    if (currentItem && IsListMode() && IsBatchMode()) {
        const ClipParameter* item = playlist.GetCurrentItem();
        if (item && item->GetTranscodeTarget())
            return *item->GetTranscodeTarget();
    }
    return transcodeClip;
}

int ChannelContext::GetTranscodeLength() const
{
    if (!IsTranscodeMode())
        return -1;
    // While wrapping, the length is that of the playout source, not of the transcode clip.
    if (transWrapping)
        return IsListMode() ? playlist.GetRegionDuration() : ClipDuration(playoutClip);
    return ClipDuration(transcodeClip);
}

int ChannelContext::GetOperation() const
{
    if (!running)
        return 1;
    if (IsIngestMode())
        return 6;
    // Must come before the playout test, since a transcode word also carries PlayOut and would
    // otherwise report 2 in every phase.
    if (IsTranscodeMode())
        return !transcodeRunning ? 2 : (transWrapping ? 9 : 8);
    if (IsPlayOutMode())
        return 2;
    return 0;
}

bool ChannelContext::CheckVolumeSize(std::int64_t& used, std::int64_t& free, const QString& path,
                                     const ClipParameter* clip)
{
    QString format;
    std::string access;
    if (clip) {
        format = clip->mVideoFormat;
        if (clip->mAvidAccessInfo)
            WriteAvidAccessOptions(*clip->mAvidAccessInfo, access);
    }
    // Both figures start at -1 and are copied out even when the call fails, so callers should go
    // by the return value.
    Omek::Huge usedBytes = -1;
    Omek::Huge freeBytes = -1;
    const bool ok = omek.CheckVolumeSize(usedBytes, freeBytes, path, format, access);
    used = usedBytes;
    free = freeBytes;
    return ok;
}

void ChannelContext::SetChannelNameSource(std::function<QString(const QString& address)> source)
{
    std::lock_guard<std::mutex> guard(gChannelNameLock);
    ChannelNameSource() = std::move(source);
}

QString ChannelContext::GetChannelName() const
{
    const QString address = QStringLiteral("tcp:") + QString::fromStdString(server.mHostAddress) + QLatin1Char(':') +
                            QString::number(server.mPort);
    // The source is copied under the lock and called after its release, so a slow source blocks
    // nobody and one that calls SetChannelNameSource cannot deadlock on the mutex. With no source
    // set the name is empty.
    std::function<QString(const QString&)> source;
    {
        std::lock_guard<std::mutex> guard(gChannelNameLock);
        source = ChannelNameSource();
    }
    return source ? source(address) : QString();
}

// False means the connection has ended, before or during the wait, and tells a waiting loop to
// stop. With an empty sleep function it returns without waiting.
bool ChannelContext::Sleep(int ms)
{
    if (omek.IsEnded())
        return false;
    if (sleep)
        sleep(ms);
    return !omek.IsEnded();
}

}  // namespace bc
