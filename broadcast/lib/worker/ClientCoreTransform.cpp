// The transform of the channel worker: the playout clip or the playlist is
// written into new files described by the transform clip, by one of three
// engine paths:
// - transcode: the source plays through the transform slot into a record;
// - transwrap: the engine rewraps the compressed essence without decoding
//   (a job polled by the worker); when it cannot start, the worker
//   transcodes instead;
// - frame replace: a transwrap job in modify mode overwrites frames of an
//   existing destination file in place (no fall-back).
//
// This file holds the job lists, the per-job preparation, the choice and
// start of the path, the poll of a running job and the end of a transform.
// A job works on its own copies of the destination clip and settings, never
// on objects that clips of other threads share.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/io/omek_io.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace bc {

namespace {

std::int64_t RoundFrames(double frames)
{
    return static_cast<std::int64_t>(frames + 0.5);
}

// Video out point, or the length when unset, minus the in point.
std::int64_t TransformSourceLength(const ClipParameter& clip)
{
    const std::int64_t out = clip.mVideoOutpoint >= 0 ? clip.mVideoOutpoint : std::max<std::int64_t>(clip.GetLength(true), 0);
    return out - std::max(clip.mVideoInpoint, 0);
}

bool IsAudioFileFormat(const QString& format)
{
    return format == QLatin1String("WAVE") || format == QLatin1String("AIFF") || format == QLatin1String("RF64");
}

// The format a description names: the extended format key, else the
// format (without the codec names a full description adds).
QString VideoDescription(const ClipParameter& clip)
{
    return clip.mVideoFormatEx.isEmpty() ? clip.mVideoFormat : clip.mVideoFormatEx;
}

QString AudioDescription(const ClipParameter& clip)
{
    return clip.mAudioFormatEx.isEmpty() ? clip.mAudioFormat : clip.mAudioFormatEx;
}

// Whether the compressed essence of source can be rewrapped into
// destination without decoding.
bool TransWrapRule(const ClipParameter& source, const ClipParameter& destination, bool ignoreAudio, bool chunking)
{
    if (chunking)
        return false;
    if (NormalizeFrameRate(source.mFrameRate) != NormalizeFrameRate(destination.mFrameRate))
        return false;
    const bool dvLines = source.mSizeY == 480 && destination.mSizeY == 486;
    const bool xdcam720 = source.mPixelType == 138 && destination.mPixelType == 166 && source.mSizeY == 720 &&
                          destination.mSizeY == 720;
    if (source.mPixelType != destination.mPixelType && !xdcam720)
        return false;
    if (source.mFields != destination.mFields || source.mSizeX != destination.mSizeX)
        return false;
    if (source.mSizeY != destination.mSizeY && !dvLines)
        return false;
    if (source.HasActiveAudio() && !ignoreAudio) {
        if (!source.mAudioWithVideo || !destination.mAudioWithVideo)
            return false;
        if (source.GetActiveAudioChannelCount() != destination.GetActiveAudioChannelCount() ||
            source.mAudioBits != destination.mAudioBits || source.mAudioFrequency != destination.mAudioFrequency)
            return false;
    }
    // The engine rewraps compressed essence it can join without decoding.
    return OmekIo::IsCompressedPixelType(destination.mPixelType) ||
           OmekIo::IsJoinablePixelType(destination.mPixelType);
}

}  // namespace

// ---- Job lists

void ClientCore::BuildPlaylistTransformJobs(std::vector<ClipParameter>& jobs, const Playlist& playlist,
                                            const ClipParameter& targetTemplate)
{
    QMutexLocker lock(&mMutex);
    jobs.clear();
    const RecordSettings& record = mCoreSettings.mTranscode;
    const QemCore::Raster raster = record.GetRaster();
    ChannelSettings target = mCoreSettings.mOutput;
    target.SetRasterList(mRasterList);
    target.SetRaster(QString::fromStdString(raster.name));

    const std::int64_t regionStart = std::max(playlist.mInPoint, 0);
    const std::int64_t regionEnd = playlist.mOutPoint >= 0 ? playlist.mOutPoint : playlist.GetDuration();
    const bool keepAlpha = IsPlayOutMode() && mCoreSettings.mOutput.mMode >= 0 && mCoreSettings.mOutput.mMode <= 2;
    std::int64_t p = 0;
    std::int64_t accumulated = 0;
    std::int64_t audio = 0;
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter* item = playlist.GetItem(i);
        if (!item)
            continue;
        const std::int64_t e = playlist.GetPosition(i, static_cast<std::int32_t>(TransformSourceLength(*item)));
        if (e <= regionStart) {
            p = e;
            continue;
        }
        if (p >= regionEnd)
            break;
        ClipParameter job = *item;
        std::int64_t length = e - p;
        if (p < regionStart) {
            job.mVideoInpoint = std::max(job.mVideoInpoint, 0) +
                                job.PlayFramesToFrames(static_cast<std::int32_t>(regionStart - p));
            length = e - regionStart;
        }
        if (e > regionEnd) {
            const std::int32_t out = job.mVideoOutpoint >= 0 ? job.mVideoOutpoint
                                                             : static_cast<std::int32_t>(std::max<std::int64_t>(job.GetLength(true), 0));
            job.mVideoOutpoint = out - job.PlayFramesToFrames(static_cast<std::int32_t>(e - regionEnd));
            length -= e - regionEnd;
        }
        job.ApplyVideoRangeToFile(target);
        record.mScaling.GetScaleFactors(job.mScaleX, job.mScaleY, item->mSizeX, item->mSizeY, item->GetAspectRatio(),
                                        raster.width, raster.height, record.GetAspect());
        if (!keepAlpha)
            job.mAlphaOnly = false;
        double ratio = GetFieldRateRatio(raster, item->mFrameRate, item->mFields > 1 ? 2 : 1);
        if (!(ratio > 0))
            ratio = 1.0;
        job.mEngineId = i + 1;

        auto destination = std::make_shared<ClipParameter>(targetTemplate);
        const bool separateAudio = destination->HasActiveAudio() && !destination->mAudioWithVideo;
        destination->SetFrameStart(accumulated);
        destination->mFrameCount = RoundFrames(static_cast<double>(length) / ratio);
        destination->mTcSource = target.mTimecodeType;
        destination->mFields = raster.fmode == 2 ? 2 : 1;
        destination->mTcOffset =
            destination->mTcSource == 1 ? static_cast<std::int32_t>(accumulated) + destination->mTcOffset : 0;
        if (separateAudio) {
            // Only the first job writes the audio file, for the whole list.
            if (jobs.empty()) {
                destination->mAudioStart = 0;
                destination->LimitAudioToVideo(target);
            } else {
                destination->SetActiveAudioOutputs(0);
            }
        }
        job.mTranscodeTarget = destination;
        job.ComputeTranscodeAudioCount();
        audio += destination->mAudioCount;
        accumulated += destination->mFrameCount;
        jobs.push_back(std::move(job));
        p = e;
    }
    mTranscodeClip.mFrameCount = accumulated;
    mTranscodeClip.mAudioCount = audio;
    if (!jobs.empty() && jobs.front().mTranscodeTarget)
        jobs.front().mTranscodeTarget->mAudioCount = audio;
}

void ClientCore::BuildClipTransformJob(std::vector<ClipParameter>& jobs, ClipParameter& source, int index)
{
    QMutexLocker lock(&mMutex);
    jobs.clear();
    if (!source.mTranscodeTarget)
        source.mTranscodeTarget = std::make_shared<ClipParameter>(mTranscodeClip);
    if (!source.mTranscodeSettings)
        source.mTranscodeSettings = std::make_shared<RecordSettings>(CompletedTransformSettings());
    const RecordSettings& record = *source.mTranscodeSettings;
    const QemCore::Raster raster = record.GetRaster();
    ChannelSettings target = mCoreSettings.mOutput;
    target.SetRasterList(mRasterList);
    target.SetRaster(QString::fromStdString(raster.name));

    ClipParameter job = source;
    job.ApplyVideoRangeToFile(target);
    record.mScaling.GetScaleFactors(job.mScaleX, job.mScaleY, source.mSizeX, source.mSizeY, source.GetAspectRatio(),
                                    raster.width, raster.height, record.GetAspect());
    double ratio = GetFieldRateRatio(raster, source.mFrameRate, source.mFields > 1 ? 2 : 1);
    if (!(ratio > 0))
        ratio = 1.0;
    // The job's destination is its own copy: the source's may be shared.
    job.mTranscodeTarget = std::make_shared<ClipParameter>(*source.mTranscodeTarget);
    ClipParameter& destination = *job.mTranscodeTarget;
    destination.mFrameCount = RoundFrames(static_cast<double>(std::max<std::int64_t>(TransformSourceLength(source), 0)) / ratio);
    job.ComputeTranscodeAudioCount();
    mTranscodeClip = destination;
    job.mEngineId = index + 1;
    jobs.push_back(std::move(job));
}

RecordSettings ClientCore::CompletedTransformSettings() const
{
    QMutexLocker lock(&mMutex);
    RecordSettings settings = mCoreSettings.mTranscode;
    settings.SetRasterList(mRasterList);
    settings.mFileFormats = mFileFormats;
    settings.SetRaster(mCoreSettings.mTranscode.GetRaster());
    return settings;
}

// ---- One job

bool ClientCore::PrepareTranscodeJob(ClipParameter& source)
{
    QMutexLocker lock(&mMutex);
    // The job keeps its own destination and settings: copies, so that a
    // clip held elsewhere never sees this job's changes.
    auto destination = std::make_shared<ClipParameter>(source.mTranscodeTarget ? *source.mTranscodeTarget
                                                                               : mTranscodeClip);
    auto settings = std::make_shared<RecordSettings>(source.mTranscodeSettings ? *source.mTranscodeSettings
                                                                               : mCoreSettings.mTranscode);
    ClipParameter& d = *destination;
    RecordSettings& s = *settings;
    s.SetRasterList(mRasterList);
    s.mFileFormats = mFileFormats;
    if (s.GetRasterId() < 0)
        s.SetRaster(mCoreSettings.mTranscode.GetRaster());
    d.mVideoPresent = source.mVideoPresent;
    d.SetAudioChannelMask(0xffff);
    FitAudioChannels(d, s, source.mAudioRouting.GetActiveOutputMask());
    source.mAudioRouting.SetActiveOutputMask(d.mAudioRouting.GetActiveOutputMask());
    d.mVideoEnabled = source.mVideoEnabled;
    if (d.mVideoAutoEnable)
        d.mFileNameCounter = -1;
    ChannelSettings channel = mCoreSettings.mOutput;
    channel.SetRasterList(mRasterList);
    channel.SetRaster(QString::fromStdString(s.GetRaster().name));
    if (!PrepareRecordClip(d, channel, s, !mApplyingSettings))
        return false;
    std::int64_t frames = 0;
    if (source.mVideoOutpoint >= 0)
        frames = source.mVideoOutpoint;
    else if (source.GetLength(true) > 0)
        frames = source.GetLength(true);
    if (source.mVideoInpoint >= 0)
        frames -= source.mVideoInpoint;
    d.mFrameCount = frames;
    d.mSizeX = s.GetRaster().width;
    d.mSizeY = s.GetRaster().height;
    d.mAspectX = static_cast<std::int32_t>(s.GetPixelAspectX());
    d.mAspectY = static_cast<std::int32_t>(s.GetPixelAspectY());
    source.mTranscodeTarget = destination;
    source.mTranscodeSettings = settings;
    return true;
}

void ClientCore::OnStartTranscode()
{
    QMutexLocker lock(&mMutex);
    mSpeed = 1.0;
    mStorageCheckElapsed = mStorageCheckPeriod;
    mStopPosition = -1;
    mStorageWarnLevel = 0;
    mRunning = false;
    if (SetupTransform(true)) {
        if (mTransWrapping)
            mSpeed = 0.0;
        mRunning = mOmek.Speed(mSpeed, false);
    }
    if (mRunning) {
        mTranscodeRunning = true;
        mSleep(1000);
        emit SigState();
    } else {
        FinishTransform();
        ResetPlayState();
        Reopen();
    }
}

// ---- Choosing and starting

bool ClientCore::SetupTransform(bool start)
{
    QMutexLocker lock(&mMutex);
    if (!IsTranscodeMode()) {
        Message(2, tr("Transform mode"), tr("Internal error."));
        return false;
    }
    const bool list = IsListMode();
    const bool batch = IsBatchMode();
    QString name = mTranscodeClip.mRecordFileName;
    if (name.isEmpty() && mCoreSettings.mTransform.mForceEnteringClipName && !list && !batch)
        return false;
    // The translated "unnamed" is the base name of nothing.
    const QString unnamed = ClipBaseName(QString());
    if (name.isEmpty() || name == QLatin1String("NewClip") || name == unnamed) {
        QString file = mPlayoutClip.GetVideoName(0);
        if (file.isEmpty())
            file = mPlayoutClip.GetAudioName(0);
        mTranscodeClip.mRecordFileName = ClipBaseName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1));
    }
    if (!mClipOpen)
        return false;

    if (list && batch) {
        for (int i = 0; i < mPlaylist.GetCount(); ++i) {
            ClipParameter* item = mPlaylist.GetItem(i);
            if (item && !PrepareTranscodeJob(*item))
                return false;
        }
    } else if (list) {
        const QString audioFormat = mTranscodeClip.mAudioFormat;
        if (start && mTranscodePass == 0 && IsAudioFileFormat(audioFormat) &&
            TransWrapPossibleForList(mPlaylist, mTranscodeClip, true)) {
            bool hdv = true;
            for (int i = 0; i < mPlaylist.GetCount(); ++i) {
                const ClipParameter* item = mPlaylist.GetItem(i);
                if (!item || item->mPixelType != 186 || !item->HasActiveAudio())
                    hdv = false;
            }
            if (hdv) {
                ClipParameter listClip = mPlaylist.ToClipParameter();
                if (!PrepareListTransformJob(listClip))
                    return false;
                ApplyTransformListClip(listClip);
                mSavedPlayoutClip = mPlayoutClip;
                mSavedTranscodeClip = mTranscodeClip;
                mSavedPlaylist = mPlaylist;
                mTranscodePass = 1;
                MuteTransformAudio(true);
            }
        }
        if (start && mFrameReplaceMode && !mFrameReplaceChosen && mTranscodeClip.mVideoNames.size() == 1)
            mFrameReplaceChosen = TransWrapPossibleForList(mPlaylist, mTranscodeClip, true) &&
                                  FrameReplacePossible(mPlaylist, mTranscodeClip);
        const QString p2 = QStringLiteral("P2VIVEV");
        const QString opAtom = QStringLiteral("MXF OP Atom");
        if (start && !mTransWrapChosen && !mFrameReplaceMode && mTranscodeClip.mVideoFormat == p2 &&
            mTranscodeClip.mAudioFormat == p2 && VideoDescription(mTranscodeClip) == opAtom &&
            AudioDescription(mTranscodeClip) == opAtom &&
            TransWrapPossibleForList(mPlaylist, mTranscodeClip, true)) {
            bool avcIntra = true;
            for (int i = 0; i < mPlaylist.GetCount(); ++i) {
                const ClipParameter* item = mPlaylist.GetItem(i);
                if (!item || item->mPixelType != 143)
                    avcIntra = false;
            }
            mTransWrapChosen = avcIntra;
        }
        const QString op1a = QStringLiteral("OP1AMPEG2VIVEV");
        static const int kXdcam[] = {126, 136, 137, 138, 166, 167};
        if (start && mCoreSettings.mTransform.mAllowDynamicGopLength && !mTransWrapChosen && !mFrameReplaceMode &&
            mTranscodeClip.mVideoFormat == op1a && mTranscodeClip.mAudioFormat == op1a &&
            VideoDescription(mTranscodeClip) == QLatin1String("MXF OP1a") &&
            AudioDescription(mTranscodeClip) == QLatin1String("MXF OP1a") &&
            std::find(std::begin(kXdcam), std::end(kXdcam), mTranscodeClip.mPixelType) != std::end(kXdcam))
            mTransWrapChosen = TransWrapPossibleForList(mPlaylist, mTranscodeClip, true);
        if (!mFrameReplaceMode) {
            ClipParameter listClip = mPlaylist.ToClipParameter();
            if (!PrepareListTransformJob(listClip))
                return false;
            ApplyTransformListClip(listClip);
        }
    } else {
        if (start && mTranscodePass == 0 && mPlayoutClip.mPixelType == 186 && mPlayoutClip.HasActiveAudio() &&
            IsAudioFileFormat(mTranscodeClip.mAudioFormat) &&
            TransWrapPossibleForClip(mPlayoutClip, mTranscodeClip, true)) {
            if (!PrepareListTransformJob(mPlayoutClip))
                return false;
            ApplyTransformListClip(mPlayoutClip);
            mSavedPlayoutClip = mPlayoutClip;
            mSavedTranscodeClip = mTranscodeClip;
            mTranscodePass = 1;
            MuteTransformAudio(false);
        }
        mPlayoutClip.mTranscodeTarget.reset();
        mPlayoutClip.mTranscodeSettings.reset();
        if (!PrepareListTransformJob(mPlayoutClip))
            return false;
        mCoreSettings.mTranscode = *mPlayoutClip.mTranscodeSettings;
    }
    mRecording = false;
    if (!start)
        return true;
    if (mFrameReplaceMode)
        return mFrameReplaceChosen && ActivateFrameReplace();
    if (mTranscodePass == 1 || mTransWrapChosen || TransWrapPossibleForClip(mPlayoutClip, mTranscodeClip, false)) {
        if (ActivateTransWrapping())
            return true;
    }
    return ActivateTranscode(0);
}

bool ClientCore::PrepareListTransformJob(ClipParameter& listClip)
{
    listClip.mTranscodeTarget = std::make_shared<ClipParameter>(mTranscodeClip);
    listClip.mTranscodeSettings = std::make_shared<RecordSettings>(CompletedTransformSettings());
    return PrepareTranscodeJob(listClip);
}

void ClientCore::ApplyTransformListClip(const ClipParameter& listClip)
{
    if (listClip.mTranscodeTarget)
        mTranscodeClip = *listClip.mTranscodeTarget;
    if (listClip.mTranscodeSettings)
        mCoreSettings.mTranscode = *listClip.mTranscodeSettings;
}

void ClientCore::MuteTransformAudio(bool list)
{
    mTranscodeClip.SetActiveAudioOutputs(0);
    mPlayoutClip.SetActiveAudioOutputs(0);
    if (!list)
        return;
    for (int i = 0; i < mPlaylist.GetCount(); ++i)
        if (ClipParameter* item = mPlaylist.GetItem(i))
            item->SetActiveAudioOutputs(0);
}

bool ClientCore::ActivateTranscode(int index)
{
    QMutexLocker lock(&mMutex);
    std::vector<ClipParameter> jobs;
    if (!IsListMode()) {
        BuildClipTransformJob(jobs, mPlayoutClip, -1);
    } else if (IsBatchMode()) {
        if (ClipParameter* item = mPlaylist.GetItem(index)) {
            if (!PrepareTranscodeJob(*item))
                return false;
            BuildClipTransformJob(jobs, *item, index);
        }
    } else {
        BuildPlaylistTransformJobs(jobs, mPlaylist, mTranscodeClip);
    }
    ChannelSettings settings = mCoreSettings.mOutput;
    settings.SetRasterList(mRasterList);
    settings.SetRaster(QString::fromStdString(mCoreSettings.mTranscode.GetRaster().name));
    if (mCoreSettings.mTranscode.mAudioFormat == QLatin1String("MPEG")) {
        const int frequency = mCoreSettings.mCodecMpeg2.GetOption("frequency").toInt();
        if (frequency > 0)
            settings.mAudioSampleRate = frequency;
    }
    mOmek.mTransformMode = true;
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, output_settings.GetRasterId() )",
                   "bc::ClientCore::ActivateTranscode");
    mOmek.SetRaster(mJackOut, settings.GetRasterId());
    SetupEngineChannel(true);
    if (!mOmek.FillSlot(mSlotTransform, jobs, settings, false, SyncEffectList())) {
        mOmek.mTransformMode = false;
        Message(2, tr("Transform failed"), tr("Cannot create transforming clip.\nPlease check settings."));
        return false;
    }
    mOmek.mTransformMode = false;
    if (!mOmek.RunSlot(mSlotTransform, 1.0, 0, 0, false, -1, OmekTcType(6))) {
        Message(2, tr("Transform failed"), tr("Cannot start transforming.\nPlease check settings."));
        return false;
    }
    ApplyJP2KSettings();
    mFlatFrame = 0;
    mRecording = true;
    mTransWrapping = false;
    mTransformTime.start();
    return true;
}

void ClientCore::TransformInput(const ClipParameter& clip, bool rangeApplied, std::string& name,
                                std::string& options) const
{
    name = clip.GetEngineVideoFileName(0, false, false).toStdString();
    options = clip.BuildVideoOptions(false, mCoreSettings.mFileFormatOptions, true, rangeApplied, true).toStdString();
}

QString ClientCore::TransformDestinationOptions(bool withoutMetadata) const
{
    ClipParameter destination = mTranscodeClip;
    if (withoutMetadata)
        destination.mDescriptiveMetadata.clear();
    QString options = destination.BuildVideoOptions(true, mCoreSettings.mFileFormatOptions, false, true, true);
    if (destination.mTcSource == 1)
        options += QStringLiteral(",dropframetc=%1").arg(mCoreSettings.mOutput.mTimecodeMode);
    return options;
}

QStringList ClientCore::TransformDestinationNames() const
{
    QStringList names;
    for (int i = 0; i < mTranscodeClip.mVideoNames.size(); ++i)
        names << mTranscodeClip.GetEngineVideoFileName(i, true, false);
    return names;
}

int ClientCore::TransformStart() const
{
    return IsListMode() ? std::max(mPlaylist.mInPoint, 0) : std::max(mPlayoutClip.mVideoInpoint, 0);
}

bool ClientCore::ActivateTransWrapping()
{
    QMutexLocker lock(&mMutex);
    int fps = 0;
    long long bps = 0;
    GetTransWrappingThrottle(mTranscodeClip.mPixelType, fps, bps);
    const bool list = IsListMode() && !IsBatchMode() && (mTranscodePass == 1 || mTransWrapChosen);
    std::vector<std::string> inputs;
    std::vector<std::string> inputOptions;
    QString destinationOptions;
    std::int64_t audio = mPlayoutClip.mAudioCount;
    std::vector<ClipParameter> jobs;
    if (list) {
        BuildPlaylistTransformJobs(jobs, mPlaylist, mTranscodeClip);
        if (mTranscodePass != 1) {
            audio = 0;
            for (const ClipParameter& job : jobs)
                audio += job.mAudioCount;
        }
        for (const ClipParameter& job : jobs) {
            std::string name, options;
            TransformInput(job, true, name, options);
            inputs.push_back(name);
            inputOptions.push_back(options);
        }
        destinationOptions = TransformDestinationOptions(false);
    } else {
        std::string name, options;
        TransformInput(mPlayoutClip, false, name, options);
        inputs.push_back(name);
        inputOptions.push_back(options);
        destinationOptions = TransformDestinationOptions(!IsListMode() || IsBatchMode());
    }
    QString destinationName;
    QString options;
    BuildTranswrappingValues(destinationName, options, TransformDestinationNames(), destinationOptions);
    mTranscodeClip.mAudioCount = audio;
    if (!jobs.empty() && jobs.front().mTranscodeTarget)
        jobs.front().mTranscodeTarget->mAudioCount = audio;
    int tag = mTransformTag;
    bool started;
    if (list)
        started = mOmek.StartTransWrapping(tag, inputs, inputOptions, destinationName, options, fps, bps);
    else
        started = mOmek.StartTransWrapping(tag, QString::fromStdString(inputs.front()),
                                           QString::fromStdString(inputOptions.front()), destinationName, options,
                                           fps, bps);
    if (!started) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "TransWrapping failed, falling back to transcode!",
                       "bc::ClientCore::ActivateTransWrapping");
        return false;
    }
    mTransformTag = tag;
    StartTransformPolling(TransformStart());
    return true;
}

bool ClientCore::ActivateFrameReplace()
{
    QMutexLocker lock(&mMutex);
    if (!mFrameReplaceMode || !IsListMode() || IsBatchMode() || mTranscodeClip.mVideoNames.size() != 1)
        return false;
    int fps = 0;
    long long bps = 0;
    GetTransWrappingThrottle(mTranscodeClip.mPixelType, fps, bps);
    std::vector<ClipParameter> jobs;
    BuildPlaylistTransformJobs(jobs, mPlaylist, mTranscodeClip);
    std::vector<std::string> inputs;
    std::vector<std::string> inputOptions;
    std::int64_t audio = 0;
    for (const ClipParameter& job : jobs) {
        // The input form with the play range of the item.
        std::string name, options;
        TransformInput(job, false, name, options);
        inputs.push_back(name);
        inputOptions.push_back(options);
        audio += job.mAudioCount;
    }
    mTranscodeClip.mAudioCount = audio;
    if (!jobs.empty() && jobs.front().mTranscodeTarget)
        jobs.front().mTranscodeTarget->mAudioCount = audio;
    int tag = mTransformTag;
    const bool started = mOmek.StartTransWrapModify(tag, inputs, inputOptions,
                                                    mTranscodeClip.GetEngineVideoFileName(0, true, false),
                                                    TransformDestinationOptions(false), BuildFrameReplaceSegments(),
                                                    fps, bps);
    if (!started) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "Frame replace failed!", "bc::ClientCore::ActivateFrameReplace");
        return false;
    }
    mTransformTag = tag;
    StartTransformPolling(std::max(mPlaylist.mInPoint, 0));
    return true;
}

void ClientCore::StartTransformPolling(int position)
{
    mOmek.mAudioScrub = false;
    mTransformStartDrops = GetEngineDropCounter();
    MovePreview(position, 0);
    mFrameId = position;
    mPosition = position;
    mTransWrapping = true;
    mRecording = true;
    mTransformTime.start();
}

void ClientCore::StopTransWrapping()
{
    QMutexLocker lock(&mMutex);
    if (!mOmek.IsConnected() || !mTransWrapping)
        return;
    mOmek.StopTransWrapping();
    mTransWrapping = false;
    mRecording = false;
    mTranscodeRunning = false;
    mTransformTag = 0;
    // The frames the job counted are no drops of the channel.
    mDropOffset += GetEngineDropCounter() - mTransformStartDrops;
    mOmek.mAudioScrub = mCoreSettings.mPlayout.mAudioScrubbing;
}

// ---- The running job

void ClientCore::PollTransformProgress()
{
    if (!mTransWrapping)
        return;
    long long frame = 0;
    long long bytes = 0;
    bool running = false;
    int tag = -1;
    std::vector<std::int64_t> drops;
    std::vector<double> fullness;
    if (!mOmek.GetTransWrappingStatus(frame, bytes, running, tag, drops, fullness)) {
        mRecording = false;
        mTransWrapping = false;
        mTransformTag = 0;
        if (mFrameReplaceChosen) {
            mFrameReplaceChosen = false;
            mFrameReplaceMode = false;
            emit SigTranscodeFinished(QStringLiteral("Frame replace failed!"));
        } else {
            ActivateTranscode(0);
        }
        return;
    }
    if (tag != mTransformTag)
        return;
    const int position = static_cast<int>(frame) + TransformStart();
    mFrameId = position;
    mPosition = position;
    UpdateTimecode();
    static std::atomic<unsigned> previewTicks{0};
    if (previewTicks.fetch_add(1) % 10 == 0)
        MovePreview(position, 0);
    if (running)
        return;
    int end;
    if (IsListMode())
        end = (mPlaylist.mOutPoint >= 0 ? mPlaylist.mOutPoint : mPlaylist.GetDuration()) - 1;
    else
        end = static_cast<int>(mPlayoutClip.GetDuration()) - 1;
    MovePreview(end, 0);
    mFrameId = end;
    mPosition = end;
    UpdateTimecode();
    emit SigBusy();
    OnPlayEnded();
    emit SigIdle();
}

void ClientCore::FinishTransform()
{
    QMutexLocker lock(&mMutex);
    if (!mOmek.IsConnected() || !IsTranscodeMode())
        return;
    StopTransWrapping();
    mOmek.CloseSlot(mSlotTransform);
    if (mTranscodePass == 2) {
        if (IsListMode())
            mPlaylist = mSavedPlaylist;
        mTranscodeClip = mSavedTranscodeClip;
        mPlayoutClip = mSavedPlayoutClip;
        mTranscodePass = 0;
    }
    mTransWrapChosen = false;
    if (!mFrameReplaceChosen) {
        ClipParameter clip = CurrentTransformClip();
        mOmek.ClipQuery(clip, clip.HasActiveAudio(), false);
        WriteTransformMetaClip(clip);
    }
    mFrameReplaceChosen = false;
    mFrameReplaceMode = false;
    mTranscodeRunning = false;
    SetupEngineChannel(true);
}

void ClientCore::OnOpenTranscode(const ClipParameter& clip, const RecordSettings& settings)
{
    QMutexLocker lock(&mMutex);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "OnOpenTranscode()", "bc::ClientCore::OnOpenTranscode");
    bool changed = false;
    ChangeTranscodeSettings(settings, changed, true);
    ClipParameter* item = IsListMode() && IsBatchMode() ? mPlaylist.GetCurrentItem() : nullptr;
    if (IsListMode() && IsBatchMode()) {
        if (item)
            item->mTranscodeTarget = std::make_shared<ClipParameter>(clip);
    } else {
        mTranscodeClip = clip;
    }
    ApplyRecordSettingsToOutput(settings);
    Reopen();
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "OnOpenTranscode() - done", "bc::ClientCore::OnOpenTranscode");
}

// ---- Rules

bool ClientCore::TransWrapPossibleForClip(const ClipParameter& source, const ClipParameter& destination,
                                          bool ignoreAudio) const
{
    QMutexLocker lock(&mMutex);
    if (IsListMode() || IsBatchMode())
        return false;
    return TransWrapRule(source, destination, ignoreAudio, mCoreSettings.mIngest.mClipChunking.mMode != 0);
}

bool ClientCore::TransWrapPossibleForList(const Playlist& list, const ClipParameter& destination,
                                          bool ignoreAudio) const
{
    QMutexLocker lock(&mMutex);
    if (IsBatchMode())
        return false;
    const bool chunking = mCoreSettings.mIngest.mClipChunking.mMode != 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const ClipParameter* item = list.GetItem(i);
        if (item && !TransWrapRule(*item, destination, ignoreAudio, chunking))
            return false;
    }
    return true;
}

bool ClientCore::FrameReplacePossible(const Playlist& list, const ClipParameter& destination) const
{
    const auto formatOk = [](const QString& format) {
        return format == QLatin1String("P2VIVEV") || format == QLatin1String("MetaClip");
    };
    const auto descriptionOk = [](const QString& d) {
        return d == QLatin1String("MXF OP Atom") || d == QLatin1String("P2VIVEV") || d == QLatin1String("MetaClip");
    };
    if (!formatOk(destination.mVideoFormat) || !formatOk(destination.mAudioFormat) ||
        !descriptionOk(VideoDescription(destination)) || !descriptionOk(AudioDescription(destination)))
        return false;
    std::int64_t position = 0;
    bool fromDestination = false;
    const QString file = destination.GetVideoName(0);
    for (int i = 0; i < list.GetCount(); ++i) {
        const ClipParameter* item = list.GetItem(i);
        if (!item)
            continue;
        if (item->GetVideoName(0) == file) {
            if (std::max(item->mVideoInpoint, 0) != position)
                return false;
            fromDestination = true;
        } else if (item->mReplaceType == 0) {
            return false;
        }
        position += TransformSourceLength(*item);
    }
    return fromDestination && position == destination.GetDuration();
}

int ClientCore::GetEngineDropCounter() const
{
    QMutexLocker lock(&mMutex);
    if (!IsIngestMode())
        return mDropFigures.displayVideo;
    int drops = mDropFigures.recordVideo;
    for (int d : mDropFigures.multiDestination)
        drops += d;
    return drops;
}

bool ClientCore::IsTransformPolling() const
{
    QMutexLocker lock(&mMutex);
    return mTransWrapping;
}

int ClientCore::GetTranscodePass() const
{
    QMutexLocker lock(&mMutex);
    return mTranscodePass;
}

void ClientCore::WriteTransformMetaClip(ClipParameter& clip)
{
    QMutexLocker lock(&mMutex);
    if (mCoreSettings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
        AddChunkMetadataJobs(mChunk);
        mChunk = mLastChunk = -1;
        return;
    }
    // The metadata handler addresses the server's content-system peer by id,
    // as the record end does.
    const QString peerId = GetServerPeerId();
    const NamePathOptionsData tokens = MakeNameTokens(clip);
    if (clip.mRecordPaths.size() < 2) {
        const QString meta = clip.GetRecordFilePath(0, tokens, false);
        if (!mOmek.WriteMetaClipFile(std::vector<ClipParameter>{clip}, meta, mSlotMetaClip, 8))
            CLIENTCORE_LOG(QemCore::LogError, 0, "The meta clip of the transform could not be written",
                           "bc::ClientCore::WriteTransformMetaClip");
        AddMetadataJob(clip.GetEngineVideoFileName(0, false, false), clip, peerId);
        AddMetadataJob(meta, clip, peerId);
        return;
    }
    for (int i = 0; i < clip.mRecordPaths.size(); ++i)
        WriteDestinationMetaClip(i, peerId, clip, clip.GetRecordFilePath(i, tokens, false));
}

}  // namespace bc
