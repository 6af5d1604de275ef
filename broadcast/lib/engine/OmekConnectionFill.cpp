// bc::OmekConnection: filling an engine slot with a clip list. A slot is
// selected, closed, opened (playout) or created (recording), then gets one
// clip load line per file: a line without "++" begins a new entry, one with
// "++" adds a further file (another destination, another audio channel) to
// the entry loaded last. The video of every clip is loaded first, then its
// audio with the channel routing as "volume" effects and the peak-meter
// mixer that follows it.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace bc {

namespace {

// The tile position names of the clip options.
QString TileName(int position)
{
    // Each name goes into the "tile=" option that LoadClipDestination appends. A position outside
    // the enum gives a null string; TileOff is filtered out there, so "off" is not sent from that
    // place.
    switch (position) {
    case OmekConnection::TileOff: return QStringLiteral("off");
    case OmekConnection::TileTopLeft: return QStringLiteral("topleft");
    case OmekConnection::TileTopRight: return QStringLiteral("topright");
    case OmekConnection::TileBottomLeft: return QStringLiteral("bottomleft");
    case OmekConnection::TileBottomRight: return QStringLiteral("bottomright");
    default: return QString();
    }
}

QString Gain(double decibel)
{
    // Six significant digits without trailing zeros: -6.0 becomes "-6" and 0.0 becomes "0".
    // QString::number ignores the user's locale, so the decimal sign stays a dot.
    return QString::number(decibel, 'g', 6);
}

// The active output mask of a clip, bits 0 to 15; none counts as all.
std::uint32_t ActiveMask(const ClipParameter& clip)
{
    const std::uint32_t mask = clip.mAudioRouting.GetActiveOutputMask() & 0xFFFFu;
    // The result is therefore never zero, which the search for the lowest active channel in
    // LoadAudioMultichannel relies on to stop below 16.
    return mask ? mask : 0xFFFFu;
}

// Output channel id -> mixer channel: in record mode the active channels
// are numbered from 0 in ascending order; every other channel, and every
// channel in playout, maps to itself.
std::map<int, int> ChannelMap(std::uint32_t mask, bool record)
{
    // Example for recording with mask 0x0A (channels 1 and 3 active): 1 maps to 0 and 3 maps to 1,
    // while inactive channel 2 stays 2. In playout the same mask leaves 1 and 3 as they are.
    std::map<int, int> map;
    int next = 0;
    for (int id = 0; id < 16; ++id)
        map[id] = record && (mask & (1u << id)) ? next++ : id;
    return map;
}

// The out point, or the usable length when unset (0 when not positive).
std::int64_t OutPointOf(const ClipParameter& clip)
{
    // Zero is a valid out point; a negative value is what marks it as unset.
    if (clip.mVideoOutpoint >= 0)
        return clip.mVideoOutpoint;
    return std::max<std::int64_t>(clip.GetLength(true), 0);
}

// Ids outside the 0 to 15 that ChannelMap fills in come back unchanged instead of failing.
int Mapped(const std::map<int, int>& map, int id)
{
    const auto it = map.find(id);
    return it == map.end() ? id : it->second;
}

}  // namespace

// Sets the engine's options, prepares the slot and loads the whole list, video before audio. It
// gives up at the first failed slot or load step and does not roll back, so after false the slot
// may be empty or partly filled.
bool OmekConnection::FillSlot(int slot, const std::vector<ClipParameter>& clips, const ChannelSettings& settings,
                              bool effectList, const SyncEffectList& effects)
{
    if (!IsConnected())
        return false;
    const double channelRate = settings.GetFrameRate();
    // A missing or negative channel rate falls back to 30 frames per second, so the chunking
    // option and the video load both get a usable rate.
    const double frameRate = channelRate > 0 ? channelRate : 30.0;
    if (mSetup.mRecordMode || mSetup.mTransformMode) {
        // A refused chunking option is logged and the fill goes on.
        if (!mpOmekClient->Option(mSetup.mClipChunking.GetOptionString(frameRate).c_str()))
            OMEKCONNECTION_LOG(QemCore::LogWarning, "!SendVideo() Option( clip chunking settings ) failed!",
                               "bc::OmekConnection::FillSlot");
    }
    // Whatever still runs in these modes is stopped before the slot is closed below. Plain playout
    // is not stopped here.
    if (mSetup.mRecordMode || mSetup.mTranscodeMode || mSetup.mSlaveMode || mSetup.mTransformMode)
        Stop();
    if (mSetup.mTransformMode)
        SendOption(QStringLiteral("renderreset"), 1);
    SendOption(QStringLiteral("dropframetc"), settings.mTimecodeMode);
    SendOption(QStringLiteral("tloffset"), settings.mTimecodeOffset);
    // A negative slot means "stay where we are": neither mSetup.mSlot nor the engine's selection
    // changes.
    if (slot >= 0) {
        mSetup.mSlot = slot;
        if (!mpOmekClient->SelectSlot(slot, 0))
            return false;
    }
    // Transform mode does not count as recording: its slot is opened like a playout slot, and the
    // file to be rendered is added to each source clip as a further file.
    const bool record = mSetup.mRecordMode || mSetup.mTranscodeMode;
    // The order matters: if closing fails, neither Create() nor Open() is tried.
    if (!mpOmekClient->Close() || !(record ? mpOmekClient->Create() : mpOmekClient->Open()))
        return false;
    // An empty list is reported as a failure, but by this point the slot has already been closed
    // and opened or created anew, so its former content is gone.
    if (clips.empty())
        return false;
    const ClipParameter& first = clips.front();
    // Turns a file name into an upper-case suffix: "take.one.mxf" gives ".MXF", and a name without
    // a dot gives a lone ".".
    const auto upperSuffix = [](const QString& name) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return QStringLiteral(".") + (dot < 0 ? QString() : name.mid(dot + 1).toUpper());
    };
    // With several record paths one unique name stands for the whole group. It has to be made
    // before the loads below, because each load with destination -1 fetches it through
    // GetUniqueName(). The first clip alone decides the suffix and whether a name is made.
    if (mSetup.mRecordMode && first.mRecordPaths.size() > 1)
        MakeUniqueName(upperSuffix(first.GetVideoName(0)));
    else if (mSetup.mTransformMode && first.GetTranscodeTarget() && first.GetTranscodeTarget()->mRecordPaths.size() > 1)
        MakeUniqueName(upperSuffix(first.GetVideoName(0)));
    if (!LoadClipListVideo(clips, frameRate, record, effectList, effects, settings.mTimecodeMode))
        return false;
    // An unset sample rate counts as 48000. Passing true for audioAlways makes clips without an
    // active output get their audio line too.
    const double sampleRate = settings.mAudioSampleRate > 0 ? settings.mAudioSampleRate : 48000.0;
    return LoadClipListAudio(clips, sampleRate, record, true, effectList);
}

// A refused effect does not stop the ones after it; the return value tells whether all of them
// were accepted. Effects with empty parameters are skipped and do not count as failures.
bool OmekConnection::SendSyncEffectList(const SyncEffectList& effects)
{
    bool result = true;
    for (const auto& effect : effects) {
        if (effect.second.isEmpty())
            continue;
        if (!Effect(effect.first, effect.second)) {
            const QString text = QStringLiteral("!Effect( \"%1\" )").arg(effect.first);
            OMEKCONNECTION_LOG(QemCore::LogWarning, text.toUtf8().constData(),
                               "bc::OmekConnection::SendSyncEffectList");
            result = false;
        }
    }
    return result;
}

bool OmekConnection::LoadClipListVideo(const std::vector<ClipParameter>& clips, double frameRate, bool record,
                                       bool effectList, const SyncEffectList& effects, int dropFrame)
{
    // The frame rate is set before any clip line. LoadClipListAudio later sets its own rate for
    // the audio lines.
    if (!IsConnected() || !mpOmekClient->SetFramerate(frameRate))
        return false;
    bool result = true;
    bool first = true;
    for (const ClipParameter& original : clips) {
        // The helpers take the clip by non-const reference, so they work on a copy and the
        // caller's list stays as it was.
        ClipParameter clip = original;
        const std::shared_ptr<ClipParameter> target = clip.GetTranscodeTarget();
        if (record && clip.mRecordPaths.size() > 1) {
            // Several record paths: the line with destination -1 begins the entry under the unique
            // name, then each path is appended to it. With two paths that makes three video lines:
            // -1, 0 and 1.
            result = LoadClipDestination(-1, clip, record, effectList, effects, false);
            for (int i = 0; result && i < clip.GetRecordPathList().size(); ++i) {
                result = LoadClipDestination(i, clip, record, effectList, effects, true);
                // Starting with true makes the audio files append to this entry and skips their
                // volume effects. LoadClipListAudio sends the routing later with the -1 line.
                bool firstAudio = true;
                if (result)
                    result = LoadClipAudio(i, clip, record, effectList, firstAudio);
            }
        } else if (mSetup.mTransformMode && target && target->mRecordPaths.size() > 1) {
            result = LoadClipDestination(0, clip, record, effectList, effects, false);
            // Remembered because first is cleared right below. The target's real paths are added
            // for the first clip of the list and not repeated for later ones, and since first is
            // false by then, the frame total is sent with the -1 line alone.
            const bool wasFirst = first;
            if (result) {
                result = LoadTranscodeTarget(-1, clips, *target, record, effectList, dropFrame, first);
                first = false;
            }
            if (wasFirst)
                for (int i = 0; result && i < target->GetRecordPathList().size(); ++i)
                    result = LoadTranscodeTarget(i, clips, *target, record, effectList, dropFrame, first);
        } else {
            result = LoadClipDestination(0, clip, record, effectList, effects, false);
            if (result && mSetup.mTransformMode && target)
                LoadTranscodeTarget(0, clips, *target, record, effectList, dropFrame, first);
        }
        if (!result)
            break;
    }
    return result;
}

// Sends one video line. Destination -1 stands for the group under its unique name, any other value
// is an index into the record paths. Without append the line begins a new entry, which then gets
// its effects; an appended file adds no effects of its own.
bool OmekConnection::LoadClipDestination(int destination, ClipParameter& clip, bool record, bool effectList,
                                         const SyncEffectList& effects, bool append)
{
    if (!IsConnected())
        return false;
    QString multi;
    AppendMultiDestination(multi, clip, destination == -1);
    std::string options = multi.toStdString();
    // When effects are supplied by the caller, the clip's codec options are left out of the line.
    if (!effectList)
        AppendCodecOptionsForClip(options, clip);
    AppendVideoOptions(options, clip, record ? 1 : 0);
    if (mTilePosition != TileOff)
        options += ",kraken=1,tile=" + TileName(mTilePosition).toStdString();
    if (clip.mRecordPaths.size() >= 2 && destination != -1 && record)
        options += ",use_avatar=1,avatar_type=4";
    const bool chunked = mSetup.mClipChunking.mMode != 0;
    // The unique name is used as it is, while a real path is passed through MakeVdcpRecordName,
    // which may depend on the record mode and chunking.
    const QString name = destination == -1
                             ? GetUniqueName()
                             : MakeVdcpRecordName(clip.GetEngineVideoFileName(destination, record, chunked), clip,
                                                  record, chunked, -1);
    if (!mpOmekClient->SendClip(name.toUtf8().constData(), options.empty() ? nullptr : options.c_str(), append))
        return false;
    // These go out after the clip line because an effect applies to the clip loaded last. Their
    // results are ignored, except that a failing EEMode fails the load.
    if (!append) {
        if (effectList)
            SendSyncEffectList(effects);
        if (mSetup.mTransformMode)
            SendDeinterlace(clip, false);
        if (clip.mAlphaOnly)
            Effect(QStringLiteral("videoswapalpha"), QStringLiteral("enable=1"));
        SendPanZoom(clip);
        Effect(QStringLiteral("lastlayer"), QString());
        if (!EEMode(mSetup.mTranscodeMode))
            return false;
    }
    return true;
}

bool OmekConnection::LoadTranscodeTarget(int destination, const std::vector<ClipParameter>& clips,
                                         const ClipParameter& target, bool record, bool effectList, int dropFrame,
                                         bool& first)
{
    // A target without video is nothing to do, not an error, so the list goes on.
    if (!target.mVideoEnabled)
        return true;
    ClipParameter copy = target;
    QString multi;
    AppendMultiDestination(multi, copy, destination == -1);
    std::string options = multi.toStdString();
    if (!effectList)
        AppendCodecOptionsForClip(options, copy);
    AppendRenderOptions(options, copy, dropFrame);
    AppendThrottle(options, copy);
    const bool chunked = mSetup.mClipChunking.mMode != 0;
    const QString name =
        destination == -1 ? GetUniqueName() : copy.GetEngineVideoFileName(destination, true, chunked);
    if (copy.mRecordPaths.size() > 1 && destination != -1)
        options += ",use_avatar=1,avatar_type=4";
    // The total covers the whole list, not just the clip being loaded, since the target is
    // rendered from all of the clips.
    if (first) {
        std::int64_t total = 0;
        for (const ClipParameter& clip : clips) {
            const std::int64_t in = std::max<std::int64_t>(clip.mVideoInpoint, 0);
            const std::int64_t length = std::max<std::int64_t>(OutPointOf(clip) - in, 0);
            // Frames as rendered: in 100, out 300 at speed 2.0 gives 200 / 2 = 100 frames, at
            // speed 0.5 it gives 400. A speed of zero or below counts the plain length, and an out
            // point before the in point counts as 0.
            total += clip.mSpeed > 0 ? static_cast<std::int64_t>(std::llround(length / clip.mSpeed)) : length;
        }
        options += ",totalframes=" + std::to_string(total);
    }
    // Append is fixed to true: the target joins the source clip's entry, so that clip must have
    // been loaded just before.
    if (!mpOmekClient->SendClip(name.toUtf8().constData(), options.c_str(), true))
        return false;
    // Markers and volume belong to the entry as a whole, so they follow the group line or the
    // single file, not each further path.
    if (destination == -1 || copy.mRecordPaths.size() <= 1) {
        if (first)
            SendMarkerRanges(clips);
        if (!SendAssociatedAudioVolume(copy))
            return false;
    }
    (void)record;
    return true;
}

// Sends one marker per clip that has video and a target; the range and start come from the target,
// the content type from the source clip.
void OmekConnection::SendMarkerRanges(const std::vector<ClipParameter>& clips)
{
    if (!IsConnected() || !mSetup.mTransformMode)
        return;
    for (const ClipParameter& clip : clips) {
        const std::shared_ptr<ClipParameter> target = clip.GetTranscodeTarget();
        if (!clip.mVideoEnabled || !target)
            continue;
        // In 50 and out 250 give a count of 200. If no positive length comes out, the largest
        // signed 32-bit number is used, which leaves the range practically open-ended.
        std::int64_t count = OutPointOf(*target) - std::max<std::int64_t>(target->mVideoInpoint, 0);
        if (count < 1)
            count = 2147483647;
        // A start index set by the user, 0 included, takes precedence over the target's own first
        // frame.
        const std::int64_t start = target->mUserStartIndex >= 0 ? target->mUserStartIndex : target->mFrameStart;
        Effect(QStringLiteral("simplemarker"), QStringLiteral("start=%1,count=%2,type=%3")
                                                   .arg(start)
                                                   .arg(count)
                                                   .arg(ClipParameter::ContentTypeName(clip.mContentType)));
    }
}

// Borrows a slot to build the list, writes it to a file and goes back to the slot that was current
// before. The list is loaded at fixed rates of 30 frames and 48000 samples per second.
bool OmekConnection::WriteMetaClipFile(const std::vector<ClipParameter>& clips, const QString& fileName, int slot,
                                       int autoOpenFlags)
{
    if (!IsConnected())
        return false;
    const int remembered = mSetup.mSlot;
    bool result = LoadClipList(clips, 30.0, 48000.0, slot, autoOpenFlags);
    if (result)
        result = mpOmekClient->WriteOmekMetaClipFile(fileName.toUtf8().constData(), slot, true);
    // Runs after a failed load or write too, so that later commands do not land in the borrowed
    // slot. The outcome of the reselection does not affect the result.
    if (IsConnected() && remembered >= 0) {
        mSetup.mSlot = remembered;
        mpOmekClient->SelectSlot(remembered, 0);
    }
    return result;
}

bool OmekConnection::LoadClipListAudio(const std::vector<ClipParameter>& clips, double sampleRate, bool record,
                                       bool audioAlways, bool effectList)
{
    // From here on clip positions count in 48000ths of a second instead of video frames.
    if (!IsConnected() || !mpOmekClient->SetFramerate(48000))
        return false;
    // Scales for channels running at another sample rate: 44100 gives 0.91875 and 48000 gives 1. A
    // ratio of zero or below sends no option.
    const double ratio = sampleRate / 48000.0;
    if (ratio > 0) {
        const QString option = QStringLiteral("audiofudgefactor=%1").arg(ratio, 0, 'g', 6);
        if (!mpOmekClient->Option(option.toUtf8().constData()))
            return false;
    }
    for (const ClipParameter& original : clips) {
        ClipParameter clip = original;
        // Reset for each clip, so that each one begins an audio entry of its own.
        bool first = false;
        if (!audioAlways && clip.mAudioRouting.GetActiveOutputMask() == 0)
            continue;
        // When recording to several paths, this pass sends the group line. The lines for the
        // single paths already went out in LoadClipListVideo.
        const int destination = mSetup.mRecordMode && clip.mRecordPaths.size() > 1 ? -1 : 0;
        if (!LoadClipAudio(destination, clip, record, effectList, first))
            return false;
    }
    // Second pass for transform mode: the audio of the targets, sent as files to render. Targets
    // with several paths, without an active output or with their audio inside the video file are
    // passed over.
    if (mSetup.mTransformMode) {
        for (const ClipParameter& clip : clips) {
            const std::shared_ptr<ClipParameter> target = clip.GetTranscodeTarget();
            if (!target || target->mRecordPaths.size() > 1)
                continue;
            ClipParameter copy = *target;
            ApplyMpegAudioFrequency(&copy, true);
            if (copy.mAudioRouting.GetActiveOutputMask() == 0 || copy.mAudioWithVideo)
                continue;
            bool first = false;
            const bool perChannel = copy.HasActiveAudio() && copy.IsAudioPerChannelFiles();
            const bool loaded = perChannel ? LoadAudioPerChannel(0, copy, true, false, true, first)
                                           : LoadAudioMultichannel(0, copy, true, false, true, first);
            if (!loaded)
                return false;
        }
    }
    return true;
}

bool OmekConnection::LoadClipAudio(int destination, ClipParameter& clip, bool record, bool effectList, bool& first)
{
    if (!record) {
        // Example: an audio start of 0 with a link offset of -4800 gives -4800, so a lead-in of
        // 4800 is sent ahead of the file.
        const std::int64_t start = clip.mAudioStart + clip.mLinkOffset;
        if (start < 0) {
            // A silent lead-in for the part before the file starts.
            ClipParameter leadIn = clip;
            ApplyMpegAudioFrequency(&leadIn, false);
            // The lead-in goes through the multichannel loader whatever the layout of the clip's
            // files. Once it is sent, first is true, so the clip's own audio is appended to the
            // same entry rather than beginning a new one.
            leadIn.mAudioRouting.SetActiveOutputMask(0);
            leadIn.mAudioStart = 0;
            leadIn.mAudioCount = -start;
            leadIn.mLinkOffset = 0;
            if (!LoadAudioMultichannel(destination, leadIn, false, effectList, false, first))
                return false;
        }
    }
    // The frequency adjustment may change the clip, so it is made on a copy and does not reach the
    // caller's clip.
    ClipParameter copy = clip;
    ApplyMpegAudioFrequency(&copy, record);
    const bool perChannel = copy.HasActiveAudio() && copy.IsAudioPerChannelFiles();
    return perChannel ? LoadAudioPerChannel(destination, copy, record, effectList, false, first)
                      : LoadAudioMultichannel(destination, copy, record, effectList, false, first);
}

// Sends one mono file per active channel, all into one entry. While first is false, each file is
// followed at once by its volume effects, because these apply to the file loaded last. The flag
// changes after the loop, so every channel of the call is treated alike.
bool OmekConnection::LoadAudioPerChannel(int destination, ClipParameter& clip, bool record, bool effectList,
                                         bool render, bool& first)
{
    (void)effectList;
    if (!IsConnected())
        return false;
    const std::uint32_t mask = ActiveMask(clip);
    const auto group = clip.mAudioRouting.GetOutputChannels();
    const std::map<int, int> map = ChannelMap(mask, record);
    const bool chunked = mSetup.mClipChunking.mMode != 0;
    std::vector<std::string> mixer;
    int k = 0;
    for (int j = 0; j < 16; ++j) {
        if (!(mask & (1u << j)))
            continue;
        // Recorded files are numbered without gaps, played files by their channel: mask 0x0A gives
        // files 0 and 1 when recording, but 1 and 3 in playout.
        const int fileChannel = record ? k : j;
        QString name = destination == -1 ? GetUniqueName()
                                         : clip.GetEngineAudioFileName(destination, record, fileChannel, chunked);
        // On a case-sensitive file system the extension may be stored in the other case, so a
        // missing "A.MXF" is looked up as "A.mxf" and the reverse. If that does not exist either,
        // the original name is kept.
        if (!record && !render && clip.mAudioFormat == QLatin1String("P2VIVEV") &&
            !CheckExists(name, false, clip.mAudioFormat)) {
            QString other = name;
            if (name.endsWith(QLatin1String(".MXF")))
                other.replace(other.size() - 3, 3, QStringLiteral("mxf"));
            else if (name.endsWith(QLatin1String(".mxf")))
                other.replace(other.size() - 3, 3, QStringLiteral("MXF"));
            if (other != name && CheckExists(other, false, clip.mAudioFormat))
                name = other;
        }
        name = MakeVdcpRecordName(name, clip, record, chunked, fileChannel);
        QString options;
        AppendMultiDestination(options, clip, destination == -1);
        AppendAudioCodecOptions(options, &clip, record);
        AppendAudioOptions(options, clip, record ? 1 : 0, fileChannel);
        if (render)
            options += QStringLiteral(",render=1");
        if (clip.mRecordPaths.size() > 1 && destination != -1)
            options += QStringLiteral(",use_avatar=1,avatar_type=%1").arg(4);
        const QByteArray o = options.toUtf8();
        // k counts the files sent, not the channel number, so the first active channel begins the
        // entry even when it is channel 3.
        if (!mpOmekClient->SendClip(name.toUtf8().constData(), o.isEmpty() ? nullptr : o.constData(),
                                    first || k > 0))
            return false;
        if (!first) {
            bool routed = false;
            // Without a channel group the loop runs over an empty list, and the channel ends up in
            // the silent case below.
            for (const auto& output : group ? group->GetChannels() : QemAudio::SoundfieldGroup::Channels()) {
                for (const QemAudio::AudioRouting& entry : output->GetRoutings()) {
                    // A recorded file holds one output, which may mix several inputs; a played
                    // file holds one input, which may feed several outputs. Hence the match on the
                    // output id in one case and on the input id in the other.
                    const bool concerns = record ? output->GetId() == j : entry.inputId == j;
                    if (!concerns)
                        continue;
                    routed = true;
                    // The file's single channel is always 0. Input 2 routed to output 5 at -6 dB
                    // reads "chan2=0,vol=-6" when recording and "chan0=5,vol=-6" in playout.
                    const QString effect = QStringLiteral("chan%1=%2,vol=%3")
                                               .arg(record ? entry.inputId : 0)
                                               .arg(record ? 0 : output->GetId())
                                               .arg(Gain(entry.decibel));
                    if (!Effect(QStringLiteral("volume"), effect))
                        return false;
                    // The meter sees all channels together, so it needs the real input and the
                    // renumbered output: with channels 4 and 5 recorded, the same route becomes
                    // "chan2=1,vol=-6".
                    mixer.push_back(QStringLiteral("chan%1=%2,vol=%3")
                                        .arg(entry.inputId)
                                        .arg(Mapped(map, output->GetId()))
                                        .arg(Gain(entry.decibel))
                                        .toStdString());
                }
            }
            // A channel without a route is turned down to -145 dB explicitly instead of being left
            // without a volume effect.
            if (!routed) {
                const QString silent = QStringLiteral("chan0=%1,vol=-145.0").arg(record ? 0 : j);
                if (!Effect(QStringLiteral("volume"), silent))
                    return false;
                mixer.push_back(silent.toStdString());
            }
        }
        ++k;
    }
    SetPeakMeterMixer(record ? mixer : std::vector<std::string>());
    // Tells the caller that the entry exists, so further audio is appended to it.
    first = true;
    return true;
}

// The counterpart of LoadAudioPerChannel for one file holding all channels: a single clip line,
// then the complete routing as volume effects if that line began the entry.
bool OmekConnection::LoadAudioMultichannel(int destination, ClipParameter& clip, bool record, bool effectList,
                                           bool render, bool& first)
{
    (void)effectList;
    if (!IsConnected())
        return false;
    // For a clip with several paths the multichannel audio goes out with the group line (-1). A
    // call for a single path succeeds without sending anything and leaves first unchanged.
    if (clip.mRecordPaths.size() > 1 && destination != -1)
        return true;
    const std::uint32_t mask = ActiveMask(clip);
    const bool chunked = mSetup.mClipChunking.mMode != 0;
    const QString name = destination == -1
                             ? GetUniqueName()
                             : MakeVdcpRecordName(clip.GetEngineAudioFileName(destination, record, -1, chunked),
                                                  clip, record, chunked, -1);
    QString options;
    AppendMultiDestination(options, clip, destination == -1);
    AppendAudioCodecOptions(options, &clip, record);
    AppendAudioOptions(options, clip, record ? 1 : 0, -1);
    if (render)
        options += QStringLiteral(",render=1");
    if (clip.mRecordPaths.size() > 1 && destination != -1)
        options += QStringLiteral(",use_avatar=1,avatar_type=%1").arg(4);
    const QByteArray o = options.toUtf8();
    if (!mpOmekClient->SendClip(name.toUtf8().constData(), o.isEmpty() ? nullptr : o.constData(), first))
        return false;
    if (!first) {
        const std::map<int, int> map = ChannelMap(mask, record);
        const auto group = clip.mAudioRouting.GetOutputChannels();
        std::vector<std::string> mixer;
        bool routed = false;
        for (const auto& output : group ? group->GetChannels() : QemAudio::SoundfieldGroup::Channels()) {
            for (const QemAudio::AudioRouting& entry : output->GetRoutings()) {
                routed = true;
                // Here the file keeps all its channels, so playout and recording share one form:
                // real input, mapped output. Input 0 to output 3 at 0 dB with mask 0x0A reads
                // "chan0=1,vol=0" when recording and "chan0=3,vol=0" in playout.
                const QString text = QStringLiteral("chan%1=%2,vol=%3")
                                         .arg(entry.inputId)
                                         .arg(Mapped(map, output->GetId()))
                                         .arg(Gain(entry.decibel));
                if (!Effect(QStringLiteral("volume"), text))
                    return false;
                mixer.push_back(text.toStdString());
            }
        }
        // With no route at all, one effect at -145 dB is sent to the lowest active channel: mask
        // 0x0C gives "chan0=2,vol=-145.0".
        if (!routed) {
            int lowest = 0;
            while (lowest < 16 && !(mask & (1u << lowest)))
                ++lowest;
            const QString silent = QStringLiteral("chan0=%1,vol=-145.0").arg(lowest);
            if (!Effect(QStringLiteral("volume"), silent))
                return false;
            mixer.push_back(silent.toStdString());
        }
        // Playout passes an empty mixer, so a routing left from an earlier recording is not kept
        // for the meter.
        SetPeakMeterMixer(record ? mixer : std::vector<std::string>());
    }
    first = true;
    return true;
}

// Hands the mixer to the optional sink first, whether or not the engine accepts it; a refusal is
// logged and does not fail the load. The client is used without a check here, so callers must make
// sure of the connection first.
void OmekConnection::SetPeakMeterMixer(const std::vector<std::string>& mixer)
{
    if (mPeakMeterMixerSink)
        mPeakMeterMixerSink(mixer);
    if (!mpOmekClient->SetAudioMixerForPeakmeter(mixer))
        ::QemCore::Log(QemCore::LogWarning, 0, "peakmeter mixer", "!GetOmekClient()->SetAudioMixerForPeakmeter( rParams )",
                       __FILE__, __LINE__, "bc::OmekConnection::SetAudioMixerForPeakmeter", 0);
}

}  // namespace bc
