// bc::OmekConnection: running a filled slot and steering it (position,
// speed, slave transport), the timeline from a clip, the modifying
// transwrap job, the channel state, the file format list and the clip
// query that fills a clip descriptor from the engine's scan of its file.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "omek/client/OmekClient.h"
#include "qemcore/MCString.h"

#include <cmath>

namespace bc {

namespace {

std::int64_t PlayingFrames(std::int64_t frames, double speed)
{
    return speed > 0 ? static_cast<std::int64_t>(std::llround(frames / speed)) : frames;
}

// The value of key in an option text, or the fallback when it is absent.
template <typename T>
T OptionOr(const char* key, const std::string& reply, T fallback)
{
    T value = fallback;
    if (!OmekOption(key, value, reply.c_str()))
        return fallback;
    return value;
}

QString TextOr(const char* key, const std::string& reply)
{
    std::string value;
    if (!OmekOptionTri(key, value, reply.c_str()))
        return QString();
    return QString::fromStdString(value);
}

QString MxfTypeOption(std::int32_t type)
{
    return type >= 1 ? QStringLiteral("mxftype=%1").arg(type) : QString();
}

}  // namespace

bool OmekConnection::RunSlot(int slot, double speed, long frame, int field, bool loop, int timecode,
                             OmekTcType tcSource)
{
    if (!IsConnected())
        return false;
    if (slot >= 0) {
        mSetup.mSlot = slot;
        mpOmekClient->SelectSlot(slot, 0);
    }
    if (!mSetup.mSlaveMode) {
        Goto(frame, field);
        Speed(speed, loop);
    }
    if (!IsConnected())
        return false;
    if (slot >= 0) {
        mActiveSlot = slot;
        if (!mpOmekClient->Activate(slot, timecode, static_cast<int>(tcSource)))
            return false;
    }
    if (!Start())
        return false;
    if (mSetup.mSlaveMode) {
        SlaveGoto(static_cast<int>(frame));
        SlaveSpeed(speed, loop);
        mpOmekClient->SetTimedOperation(1);
    }
    return true;
}

bool OmekConnection::Goto(long frame, int field)
{
    if (!IsConnected())
        return false;
    if (mSetup.mSlaveMode)
        return SlaveGoto(static_cast<int>(frame));
    if (frame < 0)
        return false;
    SendAudioScrub();
    return mpOmekClient->Goto(static_cast<double>(frame), field);
}

bool OmekConnection::Speed(double speed, bool loop)
{
    if (!IsConnected())
        return false;
    if (mSetup.mSlaveMode)
        return SlaveSpeed(speed, loop);
    if (!mSetup.mRecordMode && !mSetup.mTranscodeMode)
        mpOmekClient->SetLoop(loop);
    return mpOmekClient->SetSpeed(speed);
}

bool OmekConnection::SlaveSpeed(double speed, bool loop)
{
    if (speed > 0 || (speed < 0 && !mSetup.mRecordMode)) {
        if (mSetup.mRecordMode)
            return SlaveRecord();
        return SlavePlay(!mSetup.mFlowMultiDevice, speed, loop);
    }
    // Speed 0, or a negative speed while recording: stop the emulated VTR.
    if (!IsConnected() || !mSetup.mSlaveMode || !WaitForEngineRunning())
        return false;
    return VtrRawCommand(0x200);
}

void OmekConnection::SetTimelineFromClip(const ClipParameter& clip, const ChannelSettings& settings)
{
    const std::int64_t in = std::max<std::int64_t>(clip.mVideoInpoint, 0);
    std::int64_t out = clip.mVideoOutpoint >= 0 ? clip.mVideoOutpoint : std::max<std::int64_t>(clip.GetLength(true), 0);
    SetVtrRange(PlayingFrames(in, clip.mSpeed), PlayingFrames(out, clip.mSpeed), settings.GetFrameRate(),
                settings.mTimecodeMode == 1);
}

bool OmekConnection::StartTransWrapModify(int& tag, const std::vector<std::string>& inputs,
                                          const std::vector<std::string>& inputOptions, const QString& output,
                                          const QString& outputOptions, const std::vector<std::string>& modifyList,
                                          int fps, long long bps)
{
    if (!IsConnected())
        return false;
    std::string modify;
    for (const std::string& entry : modifyList) {
        std::string escaped;
        if (!OmekCreateOptionValueTri(escaped, entry)) {
            OMEKCONNECTION_LOG(QemCore::LogError, "StartTransWrapModify() - OmekCreateOptionValueTri() failed",
                               "bc::OmekConnection::StartTransWrapModify");
            return false;
        }
        if (!modify.empty())
            modify += ',';
        modify += escaped;
    }
    QStringList kept;
    for (const QString& part : outputOptions.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.startsWith(QLatin1String("essence=")) && !part.startsWith(QLatin1String("type=")))
            kept << part;
    const std::string options =
        "type=modify," + kept.join(QLatin1Char(',')).toStdString() + ",modify_list=[" + modify + "]";
    std::int32_t t = tag;
    const bool result = mpOmekClient->StartTransWrapping(t, inputs, inputOptions, output.toStdString(), options, fps,
                                                         bps);
    tag = t;
    return result;
}

QemCore::ChannelState OmekConnection::GetChannelState()
{
    QemCore::ChannelState state;
    if (!mpOmekClient) {
        OMEKCONNECTION_LOG(QemCore::LogWarning, "GetChannelState() called with !GetOmekClient()!",
                           "bc::OmekConnection::GetChannelState");
        return state;
    }
    // Guarded as every other call: a client whose reply timed out has
    // closed its transport, and a request through it would open a new
    // connection (waiting the whole receive time-out on a dead link) that
    // was never identified to the engine.
    if (!IsConnected())
        return state;
    state.Parse(mpOmekClient->GetChannelState().c_str());
    return state;
}

bool OmekConnection::GetFileFormatListCopy(std::vector<std::shared_ptr<OmekFileFormat>>& storage)
{
    if (!IsConnected())
        return false;
    const bool result = mpOmekClient->GetFileFormatList(false);
    storage = mpOmekClient->GetFileFormatEntries();
    return result;
}

bool OmekConnection::ClipQuery(ClipParameter& clip, bool audio, bool bypass)
{
    std::string reply;
    if (audio) {
        QString options = QStringLiteral("audio=1,associated_audioclip_kludge=1,singlefile=1");
        if (bypass)
            options += QStringLiteral(",bypass=1");
        if (!ScanClip(clip.GetAudioName(0), options, clip.mAudioFormat, reply))
            return false;
        clip.mAudioStart = OptionOr<std::int64_t>("start", reply, 0);
        clip.mAudioCount = OptionOr<std::int64_t>("count", reply, 0);
        clip.mAudioFrequency = OptionOr<double>("frequency", reply, 0.0);
        const int channels = std::max(0, std::min(OptionOr<int>("channels", reply, 0), 16));
        const std::uint32_t mask = channels >= 16 ? 0xFFFFu : (1u << channels) - 1u;
        clip.mAudioChannelMask = static_cast<std::int32_t>(mask);
        if (channels > 0)
            clip.mAudioRouting.SetInputSize(channels);
        clip.mAudioFormat = TextOr("type", reply);
        clip.mAudioFormatEx = TextOr("filetype", reply);
        clip.mAudioBits = OptionOr<int>("bits", reply, 0);
        clip.mAudioOptions = MxfTypeOption(OptionOr<int>("mxftype", reply, -1));
        return true;
    }

    const QString name = clip.GetVideoName(0);
    QStringList options;
    if (!cms::HasFramePattern(name))
        options << QStringLiteral("singlefile=1");
    if (bypass)
        options << QStringLiteral("bypass=1");
    options << QStringLiteral("segmentation=1");
    if (!ScanClip(name, options.join(QLatin1Char(',')), clip.mVideoFormat, reply)) {
        OMEKCONNECTION_OMEK_ERROR("bc::OmekConnection::ClipQuery - OmekConnection::ScanClip() failed");
        return false;
    }
    clip.SetFrameStart(OptionOr<std::int64_t>("start", reply, 0));
    clip.mFrameCount = OptionOr<std::int64_t>("count", reply, 0);
    clip.mFrameRate = NormalizeFrameRate(OptionOr<double>("framerate", reply, 0.0));
    clip.mVideoFormat = TextOr("type", reply);
    clip.mVideoFormatEx = TextOr("filetype", reply);
    clip.mColorMode = TextOr("mode", reply);
    clip.mSizeX = OptionOr<int>("x", reply, 0);
    clip.mSizeY = OptionOr<int>("y", reply, 0);
    clip.mAspectX = OptionOr<int>("aspectx", reply, 0);
    clip.mAspectY = OptionOr<int>("aspecty", reply, 0);
    clip.mPixelType = OptionOr<int>("pixel", reply, 0);
    clip.mFields = OptionOr<int>("fields", reply, 0);
    clip.mTopField = OptionOr<int>("topfield", reply, 0);
    clip.mFullRange = OptionOr<int>("fullrange", reply, -1);
    clip.mLimit = OptionOr<std::int64_t>("limit", reply, 0);
    clip.mVideoOptions = MxfTypeOption(OptionOr<int>("mxftype", reply, -1));
    clip.mReel = TextOr("reel", reply);
    clip.mSegments.clear();
    char** texts = nullptr;
    if (OmekOption("segmentation", texts, reply.c_str()) && texts) {
        for (char** entry = texts; *entry; ++entry) {
            QemCore::MarkerRange range;
            if (range.FromString(MCString(*entry)))
                clip.mSegments.append(range);
            delete[] *entry;
        }
        delete[] texts;
    }
    clip.mVideoPresent = true;
    if (clip.mFrameCount == 1) {
        // A still image: its names name the one file, not a pattern.
        const std::int64_t number = clip.mUserStartIndex >= 0 ? clip.mUserStartIndex : clip.mFrameStart;
        QStringList names = clip.GetVideoNameList();
        for (QString& entry : names)
            cms::ApplyFrameNumber(entry, number);
        clip.SetVideoNames(names);
        clip.mFrameStart = 0;
        const std::int32_t floor = clip.mUserStartIndex >= 0 ? clip.mUserStartIndex : 0;
        if (clip.mFrame < floor)
            clip.mFrame = floor;
    }
    return true;
}

}  // namespace bc
