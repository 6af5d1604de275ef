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
// start of the path, the poll of a running job, the end of a transform and
// the two passes of an audio extraction. A job works on its own copies of
// the destination clip and settings, never on objects that clips of other
// threads share.
#include "broadcast/lib/worker/ChannelTransformer.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelPublisher.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"
#include "omek/io/omek_io.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace bc {

namespace {

// The worker's texts keep the translation context they always had (and its
// log lines, here and in the area's other sources, the operation names).
QString TransformTr(const char* text)
{
    return QCoreApplication::translate("bc::ClientCore", text);
}

// Rounds half up by adding 0.5 and cutting off the fraction: 99.5 gives 100 and 99.4 gives 99. The
// cast cuts toward zero, so this is true rounding for counts of zero and above.
std::int64_t RoundFrames(double frames)
{
    return static_cast<std::int64_t>(frames + 0.5);
}

// Video out point, or the length when unset, minus the in point.
std::int64_t TransformSourceLength(const ClipParameter& clip)
{
    // An out point of 0 counts as set; a negative one means unset, and the length stands in for
    // it. The out point is exclusive: in 25 and out 100 give 75 frames, in 25 with no out point on
    // a clip of 200 frames gives 175. Nothing clamps the result, so an in point behind the out
    // point gives a negative length.
    const std::int64_t out = clip.mVideoOutpoint >= 0 ? clip.mVideoOutpoint : std::max<std::int64_t>(clip.GetLength(true), 0);
    return out - std::max(clip.mVideoInpoint, 0);
}

// The match is exact and case-sensitive. SetupTransform uses it to decide whether the audio goes
// to a file of its own, which can split the transform into two passes.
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
    // Chunking rules out a rewrap whatever the clips look like. Both callers pass whether the
    // chunking mode of the ingest settings is nonzero.
    if (chunking)
        return false;
    if (NormalizeFrameRate(source.mFrameRate) != NormalizeFrameRate(destination.mFrameRate))
        return false;
    // The two mismatches that are let through, each in one direction: 480 source lines into 486
    // destination lines, and pixel type 138 into 166 when both sides have 720 lines. A source of
    // 486 lines into 480 is refused.
    const bool dvLines = source.mSizeY == 480 && destination.mSizeY == 486;
    const bool xdcam720 = source.mPixelType == 138 && destination.mPixelType == 166 && source.mSizeY == 720 &&
                          destination.mSizeY == 720;
    if (source.mPixelType != destination.mPixelType && !xdcam720)
        return false;
    if (source.mFields != destination.mFields || source.mSizeX != destination.mSizeX)
        return false;
    if (source.mSizeY != destination.mSizeY && !dvLines)
        return false;
    // Audio counts when the source has active channels and the caller does not ask to ignore it.
    // Then both sides must carry it inside the video file with the same channel count, bits and
    // frequency. SetupTransform passes ignoreAudio where it asks about the video essence alone.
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

// The context, poll and publisher are held by reference and must outlive this object. mSteps is no
// argument here, yet the methods below call through it without a null check, so it has to be set
// before a transform is prepared or polled.
ChannelTransformer::ChannelTransformer(ChannelContext& context, ChannelPoll& poll, ChannelPublisher& publisher)
    : mCtx(context), mPoll(poll), mPublisher(publisher)
{
}

void ChannelTransformer::MovePreview(int frame)
{
    mSteps->MovePreview(frame, 0);
}

void ChannelTransformer::UpdateTimecode()
{
    mSteps->UpdateTimecode();
}

void ChannelTransformer::SetupEngineChannel(bool outputSide)
{
    mSteps->SetupEngineChannel(outputSide);
}

// ---- Job lists

void ChannelTransformer::BuildPlaylistTransformJobs(std::vector<ClipParameter>& jobs, const Playlist& playlist,
                                            const ClipParameter& targetTemplate)
{
    // The list is walked along its own time line: p is where the current item begins and e where
    // it ends. Each item that overlaps the region from in to out point becomes one job, trimmed to
    // the overlap, while accumulated and audio add up what the jobs write. The caller's vector is
    // emptied first.
    jobs.clear();
    const RecordSettings& record = mCtx.settings.mTranscode;
    const QemCore::Raster raster = record.GetRaster();
    ChannelSettings target = mCtx.settings.mOutput;
    target.SetRasterList(mCtx.rasterList);
    target.SetRaster(QString::fromStdString(raster.name));

    // A negative in point means the start of the list and a negative out point means its whole
    // duration. The end is exclusive: an item that begins at regionEnd is left out.
    const std::int64_t regionStart = std::max(playlist.mInPoint, 0);
    const std::int64_t regionEnd = playlist.mOutPoint >= 0 ? playlist.mOutPoint : playlist.GetDuration();
    // The jobs keep the alpha-only flag of their items in play-out mode with an output mode from 0
    // to 2; otherwise it is cleared on the job's copy further down.
    const bool keepAlpha = mCtx.IsPlayOutMode() && mCtx.settings.mOutput.mMode >= 0 && mCtx.settings.mOutput.mMode <= 2;
    std::int64_t p = 0;
    std::int64_t accumulated = 0;
    std::int64_t audio = 0;
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter* item = playlist.GetItem(i);
        if (!item)
            continue;
        const std::int64_t e = playlist.GetPosition(i, static_cast<std::int32_t>(TransformSourceLength(*item)));
        // An item that ends at or before the region gives no job, but p must still move to its
        // end, since the next item starts there.
        if (e <= regionStart) {
            p = e;
            continue;
        }
        if (p >= regionEnd)
            break;
        ClipParameter job = *item;
        std::int64_t length = e - p;
        // An item from 100 to 200 in a region from 150 to 180 runs through both trims: here the in
        // point moves on by 50 play frames and the length becomes 50; below, the out point moves
        // back by 20 and the length becomes 30. PlayFramesToFrames turns the play frames into
        // frames of the clip itself.
        if (p < regionStart) {
            job.mVideoInpoint = std::max(job.mVideoInpoint, 0) +
                                job.PlayFramesToFrames(static_cast<std::int32_t>(regionStart - p));
            length = e - regionStart;
        }
        if (e > regionEnd) {
            // An unset out point is first replaced by the clip's length, because moving it back
            // needs a real frame number to start from.
            const std::int32_t out = job.mVideoOutpoint >= 0 ? job.mVideoOutpoint
                                                             : static_cast<std::int32_t>(std::max<std::int64_t>(job.GetLength(true), 0));
            job.mVideoOutpoint = out - job.PlayFramesToFrames(static_cast<std::int32_t>(e - regionEnd));
            length -= e - regionEnd;
        }
        // Comes after both trims, so that the range it works from is the part of the item inside
        // the region.
        job.ApplyVideoRangeToFile(target);
        record.mScaling.GetScaleFactors(job.mScaleX, job.mScaleY, item->mSizeX, item->mSizeY, item->GetAspectRatio(),
                                        raster.width, raster.height, record.GetAspect());
        if (!keepAlpha)
            job.mAlphaOnly = false;
        // The ratio divides play frames into destination frames: a length of 100 at a ratio of 2
        // becomes 50. The test is written as a negation so that it catches NaN as well as zero and
        // negative values; all of them fall back to 1.0.
        double ratio = GetFieldRateRatio(raster, item->mFrameRate, item->mFields > 1 ? 2 : 1);
        if (!(ratio > 0))
            ratio = 1.0;
        // The id is the list position plus one, not the number of the job, so items that were
        // skipped leave gaps.
        job.mEngineId = i + 1;

        // Each job changes a destination of its own, made from the template; the template stays as
        // it was for the next item.
        auto destination = std::make_shared<ClipParameter>(targetTemplate);
        const bool separateAudio = destination->HasActiveAudio() && !destination->mAudioWithVideo;
        // The jobs write one continuous stretch: with 100, 50 and 75 destination frames they start
        // at 0, 100 and 150.
        destination->SetFrameStart(accumulated);
        destination->mFrameCount = RoundFrames(static_cast<double>(length) / ratio);
        destination->mTcSource = target.mTimecodeType;
        destination->mFields = raster.fmode == 2 ? 2 : 1;
        // With timecode source 1 the template's offset moves on by the frames already written: an
        // offset of 1000 becomes 1100 for a job that starts after 100 frames. With other sources
        // the offset is 0.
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
        // The destination must be attached to the job before this call: the count is read back
        // from it on the next line.
        job.ComputeTranscodeAudioCount();
        audio += destination->mAudioCount;
        accumulated += destination->mFrameCount;
        jobs.push_back(std::move(job));
        p = e;
    }
    // The context's clip gets the totals of all jobs, or zeros when no item lies in the region.
    // The first job's destination then carries the audio total of the whole list in place of its
    // own share.
    mCtx.transcodeClip.mFrameCount = accumulated;
    mCtx.transcodeClip.mAudioCount = audio;
    if (!jobs.empty() && jobs.front().mTranscodeTarget)
        jobs.front().mTranscodeTarget->mAudioCount = audio;
}

void ChannelTransformer::BuildClipTransformJob(std::vector<ClipParameter>& jobs, ClipParameter& source, int index)
{
    jobs.clear();
    // A missing destination or settings object is stored on the source itself, so later calls find
    // it there and no longer look at the context. A caller that wants the context's current values
    // has to replace both first, as PrepareListTransformJob does.
    if (!source.mTranscodeTarget)
        source.mTranscodeTarget = std::make_shared<ClipParameter>(mCtx.transcodeClip);
    if (!source.mTranscodeSettings)
        source.mTranscodeSettings = std::make_shared<RecordSettings>(CompletedTransformSettings());
    const RecordSettings& record = *source.mTranscodeSettings;
    const QemCore::Raster raster = record.GetRaster();
    ChannelSettings target = mCtx.settings.mOutput;
    target.SetRasterList(mCtx.rasterList);
    target.SetRaster(QString::fromStdString(raster.name));

    // The range is applied to the copy. The source keeps its in and out points, and the frame
    // count below is taken from them.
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
    // A source range of 300 frames at a ratio of 2 gives 150 destination frames; a range that ends
    // before it begins counts as 0.
    destination.mFrameCount = RoundFrames(static_cast<double>(std::max<std::int64_t>(TransformSourceLength(source), 0)) / ratio);
    job.ComputeTranscodeAudioCount();
    // Copied once the frame and audio counts are final, so the context's clip describes the file
    // about to be written. In a batch it therefore changes with each item that is started.
    mCtx.transcodeClip = destination;
    // ActivateTranscode passes -1 for a single clip, which gives id 0; batch items get their
    // position plus one.
    job.mEngineId = index + 1;
    jobs.push_back(std::move(job));
}

RecordSettings ChannelTransformer::CompletedTransformSettings() const
{
    // Works on a copy, so the context's settings stay as they are until ApplyTransformListClip or
    // SetupTransform writes a prepared version back. The raster is set again after the copy has
    // received the context's raster list.
    RecordSettings settings = mCtx.settings.mTranscode;
    settings.SetRasterList(mCtx.rasterList);
    settings.mFileFormats = mCtx.fileFormats;
    settings.SetRaster(mCtx.settings.mTranscode.GetRaster());
    return settings;
}

// ---- One job

bool ChannelTransformer::PrepareTranscodeJob(ClipParameter& source)
{
    // The job keeps its own destination and settings: copies, so that a
    // clip held elsewhere never sees this job's changes.
    auto destination = std::make_shared<ClipParameter>(source.mTranscodeTarget ? *source.mTranscodeTarget
                                                                               : mCtx.transcodeClip);
    auto settings = std::make_shared<RecordSettings>(source.mTranscodeSettings ? *source.mTranscodeSettings
                                                                               : mCtx.settings.mTranscode);
    ClipParameter& d = *destination;
    RecordSettings& s = *settings;
    s.SetRasterList(mCtx.rasterList);
    s.mFileFormats = mCtx.fileFormats;
    // A negative id means that the settings name no raster. This must be settled before the
    // channel settings and the destination's size are derived from the raster below.
    if (s.GetRasterId() < 0)
        s.SetRaster(mCtx.settings.mTranscode.GetRaster());
    d.mVideoPresent = source.mVideoPresent;
    // All 16 channel bits are opened first, so that FitAudioChannels narrows from the full set and
    // not from what an earlier job left on the clip.
    d.SetAudioChannelMask(0xffff);
    mSteps->FitAudioChannels(d, s, source.mAudioRouting.GetActiveOutputMask());
    // The fitted mask goes back to the source, so both ends agree on the active outputs. This
    // happens before the step that can fail, so a failed preparation still leaves the source's
    // routing changed.
    source.mAudioRouting.SetActiveOutputMask(d.mAudioRouting.GetActiveOutputMask());
    d.mVideoEnabled = source.mVideoEnabled;
    if (d.mVideoAutoEnable)
        d.mFileNameCounter = -1;
    ChannelSettings channel = mCtx.settings.mOutput;
    channel.SetRasterList(mCtx.rasterList);
    channel.SetRaster(QString::fromStdString(s.GetRaster().name));
    if (!mSteps->PrepareTransformClip(d, channel, s))
        return false;
    // Counts frames of the source, without the field rate ratio: in 25 and out 125 give 100. When
    // the job is transcoded as a clip, BuildClipTransformJob replaces the count by the converted
    // one.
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
    // The copies are attached at the very end: after a failure the source still holds the
    // destination and settings it came with.
    source.mTranscodeTarget = destination;
    source.mTranscodeSettings = settings;
    return true;
}

// ---- Choosing and starting

bool ChannelTransformer::SetupTransform(bool start)
{
    if (!mCtx.IsTranscodeMode()) {
        mCtx.notices.Message(2, TransformTr("Transform mode"), TransformTr("Internal error."));
        return false;
    }
    const bool list = mCtx.IsListMode();
    const bool batch = mCtx.IsBatchMode();
    QString name = mCtx.transcodeClip.mRecordFileName;
    // A single clip without a name is refused without a message when the settings demand that one
    // is entered. Lists and batches go on and get a derived name.
    if (name.isEmpty() && mCtx.settings.mTransform.mForceEnteringClipName && !list && !batch)
        return false;
    // The translated "unnamed" is the base name of nothing.
    const QString unnamed = ClipBaseName(QString());
    // An empty name, the default name and the translated "unnamed" all count as no name. The new
    // one comes from the first video file, or else the first audio file: /media/a/shot.mov is cut
    // to shot.mov before ClipBaseName sees it. Without a slash lastIndexOf gives -1, so the cut
    // starts at 0 and keeps the whole text.
    if (name.isEmpty() || name == QLatin1String("NewClip") || name == unnamed) {
        QString file = mCtx.playoutClip.GetVideoName(0);
        if (file.isEmpty())
            file = mCtx.playoutClip.GetAudioName(0);
        mCtx.transcodeClip.mRecordFileName = ClipBaseName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1));
    }
    if (!mCtx.clipOpen)
        return false;

    // Each batch item gets a destination and settings of its own. The first item that fails ends
    // the setup, and the ones before it stay prepared. ActivateTranscode prepares an item once
    // more when it starts it.
    if (list && batch) {
        for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
            ClipParameter* item = mCtx.playlist.GetItem(i);
            if (item && !PrepareTranscodeJob(*item))
                return false;
        }
    } else if (list) {
        const QString audioFormat = mCtx.transcodeClip.mAudioFormat;
        // Looks for an extraction in two passes: first the video is rewrapped with its audio
        // muted, then the audio is written with the video switched off. The test for pass 0 keeps
        // the second pass, which comes through here again, from being split once more.
        if (start && mTranscodePass == 0 && IsAudioFileFormat(audioFormat) &&
            TransWrapPossibleForList(mCtx.playlist, mCtx.transcodeClip, true)) {
            bool hdv = true;
            for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
                const ClipParameter* item = mCtx.playlist.GetItem(i);
                if (!item || item->mPixelType != 186 || !item->HasActiveAudio())
                    hdv = false;
            }
            if (hdv) {
                ClipParameter listClip = mCtx.playlist.ToClipParameter();
                if (!PrepareListTransformJob(listClip))
                    return false;
                ApplyTransformListClip(listClip);
                // The order matters: the clips are saved after the prepared destination has been
                // applied and before the audio is muted. Saved later, they would come back muted
                // and the second pass would have no audio to write.
                SaveFirstPass(true);
                MuteTransformAudio(true);
            }
        }
        // Frame replace needs a destination with exactly one video file and must pass both rules.
        // A choice already made is not tested again.
        if (start && mFrameReplaceMode && !mFrameReplaceChosen && mCtx.transcodeClip.mVideoNames.size() == 1)
            mFrameReplaceChosen = TransWrapPossibleForList(mCtx.playlist, mCtx.transcodeClip, true) &&
                                  FrameReplacePossible(mCtx.playlist, mCtx.transcodeClip);
        const QString p2 = QStringLiteral("P2VIVEV");
        const QString opAtom = QStringLiteral("MXF OP Atom");
        // TransWrapPossibleForClip refuses every list, so outside the first pass a list is
        // rewrapped only when mTransWrapChosen is set here or in the next test. This one asks for
        // matching format keys and descriptions, and for pixel type 143 in each item.
        if (start && !mTransWrapChosen && !mFrameReplaceMode && mCtx.transcodeClip.mVideoFormat == p2 &&
            mCtx.transcodeClip.mAudioFormat == p2 && VideoDescription(mCtx.transcodeClip) == opAtom &&
            AudioDescription(mCtx.transcodeClip) == opAtom &&
            TransWrapPossibleForList(mCtx.playlist, mCtx.transcodeClip, true)) {
            bool avcIntra = true;
            for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
                const ClipParameter* item = mCtx.playlist.GetItem(i);
                if (!item || item->mPixelType != 143)
                    avcIntra = false;
            }
            mTransWrapChosen = avcIntra;
        }
        const QString op1a = QStringLiteral("OP1AMPEG2VIVEV");
        static const int kXdcam[] = {126, 136, 137, 138, 166, 167};
        // The second way for a list to be rewrapped. It depends on a setting, and here the pixel
        // type of the destination is looked up in the table; the items are compared with the
        // destination by the rewrap rule.
        if (start && mCtx.settings.mTransform.mAllowDynamicGopLength && !mTransWrapChosen && !mFrameReplaceMode &&
            mCtx.transcodeClip.mVideoFormat == op1a && mCtx.transcodeClip.mAudioFormat == op1a &&
            VideoDescription(mCtx.transcodeClip) == QLatin1String("MXF OP1a") &&
            AudioDescription(mCtx.transcodeClip) == QLatin1String("MXF OP1a") &&
            std::find(std::begin(kXdcam), std::end(kXdcam), mCtx.transcodeClip.mPixelType) != std::end(kXdcam))
            mTransWrapChosen = TransWrapPossibleForList(mCtx.playlist, mCtx.transcodeClip, true);
        // In frame replace mode the context's clip describes a file that already exists, so no
        // newly prepared destination may take its place.
        if (!mFrameReplaceMode) {
            ClipParameter listClip = mCtx.playlist.ToClipParameter();
            if (!PrepareListTransformJob(listClip))
                return false;
            ApplyTransformListClip(listClip);
        }
    } else {
        // The same split into two passes for a single clip. The playout clip is prepared in place,
        // and as with the list it is saved before it is muted.
        if (start && mTranscodePass == 0 && mCtx.playoutClip.mPixelType == 186 && mCtx.playoutClip.HasActiveAudio() &&
            IsAudioFileFormat(mCtx.transcodeClip.mAudioFormat) &&
            TransWrapPossibleForClip(mCtx.playoutClip, mCtx.transcodeClip, true)) {
            if (!PrepareListTransformJob(mCtx.playoutClip))
                return false;
            ApplyTransformListClip(mCtx.playoutClip);
            SaveFirstPass(false);
            MuteTransformAudio(false);
        }
        mCtx.playoutClip.mTranscodeTarget.reset();
        mCtx.playoutClip.mTranscodeSettings.reset();
        if (!PrepareListTransformJob(mCtx.playoutClip))
            return false;
        mCtx.settings.mTranscode = *mCtx.playoutClip.mTranscodeSettings;
    }
    mCtx.recording = false;
    // Without start the call ends here: names, destinations and settings are prepared, but the
    // engine has not been asked to run anything.
    if (!start)
        return true;
    // Returns in either case, so a frame replace that is not possible or does not start never
    // reaches the transcode below, which would write the existing destination anew.
    if (mFrameReplaceMode)
        return mFrameReplaceChosen && ActivateFrameReplace();
    // The first pass and a chosen list skip the rule for single clips, having been tested above.
    // If the rewrap does not start, control falls through to the transcode.
    if (mTranscodePass == 1 || mTransWrapChosen || TransWrapPossibleForClip(mCtx.playoutClip, mCtx.transcodeClip, false)) {
        if (ActivateTransWrapping())
            return true;
    }
    return ActivateTranscode(0);
}

bool ChannelTransformer::StartTransform()
{
    mCtx.speed = 1.0;
    mCtx.running = false;
    if (SetupTransform(true)) {
        // A rewrap runs as a job inside the engine, so the channel stands still while PollProgress
        // follows the job. A transcode plays the source and needs speed 1.0.
        if (mCtx.transWrapping)
            mCtx.speed = 0.0;
        mCtx.running = mCtx.omek.Speed(mCtx.speed, false);
    }
    if (mCtx.running)
        mCtx.transcodeRunning = true;
    return mCtx.running;
}

bool ChannelTransformer::PrepareListTransformJob(ClipParameter& listClip)
{
    // Replaces whatever destination and settings the clip carried. PrepareTranscodeJob prefers
    // those found on the clip, so this is what makes it work from the context's current values.
    listClip.mTranscodeTarget = std::make_shared<ClipParameter>(mCtx.transcodeClip);
    listClip.mTranscodeSettings = std::make_shared<RecordSettings>(CompletedTransformSettings());
    return PrepareTranscodeJob(listClip);
}

void ChannelTransformer::ApplyTransformListClip(const ClipParameter& listClip)
{
    if (listClip.mTranscodeTarget)
        mCtx.transcodeClip = *listClip.mTranscodeTarget;
    if (listClip.mTranscodeSettings)
        mCtx.settings.mTranscode = *listClip.mTranscodeSettings;
}

// Mutes the live clips for the first pass. The outputs come back when RestoreSavedClips puts the
// saved clips in place, so SaveFirstPass has to run before this.
void ChannelTransformer::MuteTransformAudio(bool list)
{
    mCtx.transcodeClip.SetActiveAudioOutputs(0);
    mCtx.playoutClip.SetActiveAudioOutputs(0);
    if (!list)
        return;
    for (int i = 0; i < mCtx.playlist.GetCount(); ++i)
        if (ClipParameter* item = mCtx.playlist.GetItem(i))
            item->SetActiveAudioOutputs(0);
}

// The index is used for a batch list alone, where it picks the item to transform. A plain list
// becomes one run of several jobs, a single clip one job.
bool ChannelTransformer::ActivateTranscode(int index)
{
    std::vector<ClipParameter> jobs;
    if (!mCtx.IsListMode()) {
        BuildClipTransformJob(jobs, mCtx.playoutClip, -1);
    } else if (mCtx.IsBatchMode()) {
        if (ClipParameter* item = mCtx.playlist.GetItem(index)) {
            if (!PrepareTranscodeJob(*item))
                return false;
            BuildClipTransformJob(jobs, *item, index);
        }
    } else {
        BuildPlaylistTransformJobs(jobs, mCtx.playlist, mCtx.transcodeClip);
    }
    ChannelSettings settings = mCtx.settings.mOutput;
    settings.SetRasterList(mCtx.rasterList);
    settings.SetRaster(QString::fromStdString(mCtx.settings.mTranscode.GetRaster().name));
    if (mCtx.settings.mTranscode.mAudioFormat == QLatin1String("MPEG")) {
        // The codec's own frequency option overrides the output's sample rate. A value that is not
        // a number converts to 0 and leaves the rate alone.
        const int frequency = mCtx.settings.mCodecMpeg2.GetOption("frequency").toInt();
        if (frequency > 0)
            settings.mAudioSampleRate = frequency;
    }
    // Transform mode is on while the raster, the channel and the slot are set up, and is switched
    // off on the failing and the succeeding way out. A return added in between has to switch it
    // off too.
    mCtx.SetEngineSetup(&EngineSetup::mTransformMode, true);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, output_settings.GetRasterId() )",
                   "bc::ClientCore::ActivateTranscode");
    mCtx.omek.SetRaster(mCtx.engineSlots.jackOut, settings.GetRasterId());
    SetupEngineChannel(true);
    if (!mCtx.omek.FillSlot(mCtx.engineSlots.transform, jobs, settings, false, SyncEffectList())) {
        mCtx.SetEngineSetup(&EngineSetup::mTransformMode, false);
        mCtx.notices.Message(2, TransformTr("Transform failed"),
                             TransformTr("Cannot create transforming clip.\nPlease check settings."));
        return false;
    }
    mCtx.SetEngineSetup(&EngineSetup::mTransformMode, false);
    if (!mCtx.omek.RunSlot(mCtx.engineSlots.transform, 1.0, 0, 0, false, -1, OmekTcType(6))) {
        mCtx.notices.Message(2, TransformTr("Transform failed"),
                             TransformTr("Cannot start transforming.\nPlease check settings."));
        return false;
    }
    ApplyJP2KSettings();
    mPoll.SetFlatFrame(0);
    // With transWrapping false PollProgress answers Idle, so a transcode is not followed through
    // the engine's job status.
    mCtx.recording = true;
    mCtx.transWrapping = false;
    mTransformTime.start();
    return true;
}

// Both lists grow in step: options[i] belongs to names[i], so an entry must not be added to one of
// them alone.
void ChannelTransformer::AddTransformInput(const ClipParameter& clip, bool rangeApplied,
                                           std::vector<std::string>& names, std::vector<std::string>& options) const
{
    names.push_back(clip.GetEngineVideoFileName(0, false, false).toStdString());
    options.push_back(
        clip.BuildVideoOptions(false, mCtx.settings.mFileFormatOptions, true, rangeApplied, true).toStdString());
}

QString ChannelTransformer::TransformDestinationOptions(bool withoutMetadata) const
{
    // A copy, so that dropping the metadata for the option text leaves the context's clip
    // complete.
    ClipParameter destination = mCtx.transcodeClip;
    if (withoutMetadata)
        destination.mDescriptiveMetadata.clear();
    QString options = destination.BuildVideoOptions(true, mCtx.settings.mFileFormatOptions, false, true, true);
    if (destination.mTcSource == 1)
        options += QStringLiteral(",dropframetc=%1").arg(mCtx.settings.mOutput.mTimecodeMode);
    return options;
}

QStringList ChannelTransformer::TransformDestinationNames() const
{
    QStringList names;
    for (int i = 0; i < mCtx.transcodeClip.mVideoNames.size(); ++i)
        names << mCtx.transcodeClip.GetEngineVideoFileName(i, true, false);
    return names;
}

// The source position that matches frame 0 of the engine's job; an unset in point counts as 0.
// PollProgress adds it to each frame number the job reports.
int ChannelTransformer::TransformStart() const
{
    return mCtx.IsListMode() ? std::max(mCtx.playlist.mInPoint, 0) : std::max(mCtx.playoutClip.mVideoInpoint, 0);
}

bool ChannelTransformer::ActivateTransWrapping()
{
    int fps = 0;
    long long bps = 0;
    GetTransWrappingThrottle(mCtx.transcodeClip.mPixelType, fps, bps);
    // A list goes in as several inputs in the first pass or when its rewrap was chosen. In all
    // other cases the playout clip is the single input.
    const bool list = mCtx.IsListMode() && !mCtx.IsBatchMode() && (mTranscodePass == 1 || mTransWrapChosen);
    std::vector<std::string> inputs;
    std::vector<std::string> inputOptions;
    QString destinationOptions;
    // The playout clip's count stands for a single clip and for the first pass; a chosen list
    // replaces it by the sum over its jobs.
    std::int64_t audio = mCtx.playoutClip.mAudioCount;
    std::vector<ClipParameter> jobs;
    if (list) {
        BuildPlaylistTransformJobs(jobs, mCtx.playlist, mCtx.transcodeClip);
        if (mTranscodePass != 1) {
            audio = 0;
            for (const ClipParameter& job : jobs)
                audio += job.mAudioCount;
        }
        for (const ClipParameter& job : jobs)
            AddTransformInput(job, true, inputs, inputOptions);
        destinationOptions = TransformDestinationOptions(false);
    } else {
        AddTransformInput(mCtx.playoutClip, false, inputs, inputOptions);
        // Descriptive metadata is left out of the options for a single clip and for a batch.
        destinationOptions = TransformDestinationOptions(!mCtx.IsListMode() || mCtx.IsBatchMode());
    }
    QString destinationName;
    QString options;
    BuildTranswrappingValues(destinationName, options, TransformDestinationNames(), destinationOptions);
    // Overwrites the total that BuildPlaylistTransformJobs stored. In the first pass the two can
    // differ, because the jobs are built from muted clips.
    mCtx.transcodeClip.mAudioCount = audio;
    if (!jobs.empty() && jobs.front().mTranscodeTarget)
        jobs.front().mTranscodeTarget->mAudioCount = audio;
    // The tag passes through a local and reaches mTransformTag after a successful start, so a
    // refused start leaves the stored one alone. PollProgress uses it to tell this job's status
    // from another's.
    int tag = mTransformTag;
    bool started;
    if (list)
        started = mCtx.omek.StartTransWrapping(tag, inputs, inputOptions, destinationName, options, fps, bps);
    else
        started = mCtx.omek.StartTransWrapping(tag, QString::fromStdString(inputs.front()),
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

bool ChannelTransformer::ActivateFrameReplace()
{
    // Repeats the conditions instead of relying on the caller, because the call below names just
    // the first video file of the destination.
    if (!mFrameReplaceMode || !mCtx.IsListMode() || mCtx.IsBatchMode() || mCtx.transcodeClip.mVideoNames.size() != 1)
        return false;
    int fps = 0;
    long long bps = 0;
    GetTransWrappingThrottle(mCtx.transcodeClip.mPixelType, fps, bps);
    std::vector<ClipParameter> jobs;
    BuildPlaylistTransformJobs(jobs, mCtx.playlist, mCtx.transcodeClip);
    std::vector<std::string> inputs;
    std::vector<std::string> inputOptions;
    std::int64_t audio = 0;
    for (const ClipParameter& job : jobs) {
        // The input form with the play range of the item.
        AddTransformInput(job, false, inputs, inputOptions);
        audio += job.mAudioCount;
    }
    mCtx.transcodeClip.mAudioCount = audio;
    if (!jobs.empty() && jobs.front().mTranscodeTarget)
        jobs.front().mTranscodeTarget->mAudioCount = audio;
    int tag = mTransformTag;
    const bool started = mCtx.omek.StartTransWrapModify(tag, inputs, inputOptions,
                                                    mCtx.transcodeClip.GetEngineVideoFileName(0, true, false),
                                                    TransformDestinationOptions(false), BuildFrameReplaceSegments(),
                                                    fps, bps);
    // Unlike a failed rewrap, this result goes straight back through SetupTransform, and the
    // transform does not start.
    if (!started) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "Frame replace failed!", "bc::ClientCore::ActivateFrameReplace");
        return false;
    }
    mTransformTag = tag;
    StartTransformPolling(std::max(mCtx.playlist.mInPoint, 0));
    return true;
}

void ChannelTransformer::StartTransformPolling(int position)
{
    // Audio scrubbing is off while the job runs; StopTransWrapping restores it from the playout
    // settings.
    mCtx.SetEngineSetup(&EngineSetup::mAudioScrub, false);
    // Taken as the job begins, so that its own share can be told apart later: a counter of 12 here
    // and 40 at the stop gives the publisher an offset of 28.
    mTransformStartDrops = GetEngineDropCounter();
    MovePreview(position);
    mPoll.SetFrameId(position);
    mCtx.position = position;
    mCtx.transWrapping = true;
    mCtx.recording = true;
    mTransformTime.start();
}

void ChannelTransformer::StopTransWrapping()
{
    // FinishTransform calls this after a transcode as well. No rewrap is running then, and the
    // return keeps the drop offset and the scrub setting untouched.
    if (!mCtx.omek.IsConnected() || !mCtx.transWrapping)
        return;
    mCtx.omek.WithClient([](OmekClient& c) { return c.StopTransWrapping(); });
    mCtx.transWrapping = false;
    mCtx.recording = false;
    mCtx.transcodeRunning = false;
    mTransformTag = 0;
    // The frames the job counted are no drops of the channel.
    mPublisher.AddDropOffset(GetEngineDropCounter() - mTransformStartDrops);
    mCtx.SetEngineSetup(&EngineSetup::mAudioScrub, mCtx.settings.mPlayout.mAudioScrubbing);
}

// ---- The running job

ChannelTransformer::Progress ChannelTransformer::PollProgress()
{
    if (!mCtx.transWrapping)
        return Progress::Idle;
    long long frame = 0;
    long long bytes = 0;
    bool running = false;
    int tag = -1;
    std::vector<std::int64_t> drops;
    std::vector<double> fullness;
    // A failed status query counts as the loss of the job. A frame replace is given up and
    // reported through the signal; anything else starts over as a transcode. Running is returned
    // in both cases, so the caller does not take the loss for a finished job.
    if (!mCtx.omek.GetTransWrappingStatus(frame, bytes, running, tag, drops, fullness)) {
        mCtx.recording = false;
        mCtx.transWrapping = false;
        mTransformTag = 0;
        if (mFrameReplaceChosen) {
            mFrameReplaceChosen = false;
            mFrameReplaceMode = false;
            emit mCtx.notices.SigTranscodeFinished(QStringLiteral("Frame replace failed!"));
        } else {
            ActivateTranscode(0);
        }
        return Progress::Running;
    }
    // A status that carries another tag belongs to a different job and must not move this
    // channel's position.
    if (tag != mTransformTag)
        return Progress::Running;
    // With an in point of 250, frame 30 of the job shows as position 280.
    const int position = static_cast<int>(frame) + TransformStart();
    mPoll.SetFrameId(position);
    mCtx.position = position;
    UpdateTimecode();
    // The preview follows on one poll in ten, while the position and timecode follow on each. The
    // counter is shared by all transformers of the process, which may live on different worker
    // threads, and is therefore atomic.
    static std::atomic<unsigned> previewTicks{0};
    if (previewTicks.fetch_add(1) % 10 == 0)
        MovePreview(position);
    if (running)
        return Progress::Running;
    int end;
    // The out point is exclusive, so a list with out point 500 comes to rest on 499, whatever
    // frame the last status named.
    if (mCtx.IsListMode())
        end = (mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration()) - 1;
    else
        end = static_cast<int>(mCtx.playoutClip.GetDuration()) - 1;
    MovePreview(end);
    mPoll.SetFrameId(end);
    mCtx.position = end;
    UpdateTimecode();
    // transWrapping is still set here. It is FinishTransform, through StopTransWrapping, that
    // clears it; until then further polls go on asking the engine.
    return Progress::Ended;
}

void ChannelTransformer::FinishTransform()
{
    if (!mCtx.omek.IsConnected() || !mCtx.IsTranscodeMode())
        return;
    StopTransWrapping();
    mCtx.omek.CloseSlot(mCtx.engineSlots.transform);
    // The saved clips return before CurrentTransformClip is asked for the result below. After pass
    // 1 nothing is restored here and the pass stays 1, since BeginSecondPass still has to follow.
    if (mTranscodePass == 2) {
        RestoreSavedClips();
        mTranscodePass = 0;
    }
    mTransWrapChosen = false;
    // A newly written file is queried and described by a meta clip; a frame replace changed an
    // existing file and skips this. The flag is tested here and must not be cleared earlier.
    if (!mFrameReplaceChosen) {
        ClipParameter clip = CurrentTransformClip();
        mCtx.omek.ClipQuery(clip, clip.HasActiveAudio(), false);
        mSteps->WriteTransformMetaClip(clip);
    }
    mFrameReplaceChosen = false;
    mFrameReplaceMode = false;
    mCtx.transcodeRunning = false;
    SetupEngineChannel(true);
}

// ---- Rules

bool ChannelTransformer::TransWrapPossibleForClip(const ClipParameter& source, const ClipParameter& destination,
                                          bool ignoreAudio) const
{
    // Answers for single clips alone: lists have their own rule below, and batches are not
    // rewrapped.
    if (mCtx.IsListMode() || mCtx.IsBatchMode())
        return false;
    return TransWrapRule(source, destination, ignoreAudio, mCtx.settings.mIngest.mClipChunking.mMode != 0);
}

bool ChannelTransformer::TransWrapPossibleForList(const Playlist& list, const ClipParameter& destination,
                                          bool ignoreAudio) const
{
    if (mCtx.IsBatchMode())
        return false;
    const bool chunking = mCtx.settings.mIngest.mClipChunking.mMode != 0;
    // One item that breaks the rule refuses the whole list, because all items go into the same
    // destination.
    for (int i = 0; i < list.GetCount(); ++i) {
        const ClipParameter* item = list.GetItem(i);
        if (item && !TransWrapRule(*item, destination, ignoreAudio, chunking))
            return false;
    }
    return true;
}

bool ChannelTransformer::FrameReplacePossible(const Playlist& list, const ClipParameter& destination) const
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
    // The list must rebuild the destination frame by frame. Take a file of 1000 frames: its frames
    // 0 to 400, a replacement of 100, then its frames 500 to 1000 pass, with items at 0, 400 and
    // 500. A replacement of 90 would put the last item at 490 while its in point is 500, and the
    // list is refused.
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
            // Material from another file is accepted only when the item is marked with a nonzero
            // replace type.
            return false;
        }
        position += TransformSourceLength(*item);
    }
    // At least one item must come from the destination itself, and the lengths must add up to
    // exactly its duration, so that the file neither grows nor shrinks.
    return fromDestination && position == destination.GetDuration();
}

int ChannelTransformer::GetEngineDropCounter() const
{
    const DropFigures figures = mPublisher.GetDropFigures();
    // Outside ingest the display's drops count; in ingest it is the recorder's drops plus those of
    // each further destination. StartTransformPolling and StopTransWrapping take the difference of
    // two readings, so the mode should be the same at both.
    if (!mCtx.IsIngestMode())
        return figures.displayVideo;
    int drops = figures.recordVideo;
    for (int d : figures.multiDestination)
        drops += d;
    return drops;
}

// True for a rewrap and for a frame replace, which both run as polled jobs, but not for a
// transcode.
bool ChannelTransformer::IsTransformPolling() const
{
    return mCtx.transWrapping;
}

int ChannelTransformer::GetTranscodePass() const
{
    return mTranscodePass;
}

// ---- Two passes, modes and the opened destination

void ChannelTransformer::SetTransformTarget(const ClipParameter& clip)
{
    // In a batch list the clip becomes the destination of the current item, and without a current
    // item it is dropped. In all other modes it replaces the context's clip.
    ClipParameter* item = mCtx.IsListMode() && mCtx.IsBatchMode() ? mCtx.playlist.GetCurrentItem() : nullptr;
    if (mCtx.IsListMode() && mCtx.IsBatchMode()) {
        if (item)
            item->mTranscodeTarget = std::make_shared<ClipParameter>(clip);
    } else {
        mCtx.transcodeClip = clip;
    }
}

void ChannelTransformer::SaveFirstPass(bool withPlaylist)
{
    mSavedPlayoutClip = mCtx.playoutClip;
    mSavedTranscodeClip = mCtx.transcodeClip;
    if (withPlaylist)
        mSavedPlaylist = mCtx.playlist;
    // The pass goes from 0 to 1 here, to 2 in BeginSecondPass and back to 0 in FinishTransform or
    // AbandonPasses.
    mTranscodePass = 1;
}

void ChannelTransformer::RestoreSavedClips()
{
    // The saved copies must come from an earlier SaveFirstPass, with the playlist included if the
    // channel is in list mode now. They are kept after restoring, because they are needed twice:
    // when the second pass begins and when it has finished.
    if (mCtx.IsListMode())
        mCtx.playlist = mSavedPlaylist;
    mCtx.transcodeClip = mSavedTranscodeClip;
    mCtx.playoutClip = mSavedPlayoutClip;
}

void ChannelTransformer::BeginSecondPass()
{
    // Restoring comes first: it brings the muted audio outputs back, and it would undo the video
    // switches if it ran after them.
    RestoreSavedClips();
    if (mCtx.IsListMode()) {
        for (int i = 0; i < mCtx.playlist.GetCount(); ++i)
            mCtx.playlist.GetItem(i)->mVideoEnabled = false;
    }
    mCtx.transcodeClip.mVideoEnabled = false;
    mCtx.playoutClip.mVideoEnabled = false;
    mTranscodePass = 2;
}

void ChannelTransformer::AbandonPasses()
{
    RestoreSavedClips();
    mTranscodePass = 0;
}

void ChannelTransformer::SetFrameReplaceMode(bool on)
{
    // Without a connection the call changes nothing, whether the mode is to be turned on or off.
    // FinishTransform clears the mode, so it has to be set again for each replacement.
    if (mCtx.omek.IsConnected())
        mFrameReplaceMode = on;
}

bool ChannelTransformer::IsFrameReplaceMode() const
{
    return mFrameReplaceMode;
}

bool ChannelTransformer::IsTransWrapChosen() const
{
    return mTransWrapChosen;
}

bool ChannelTransformer::IsFrameReplaceChosen() const
{
    return mFrameReplaceChosen;
}

int ChannelTransformer::GetTransformTag() const
{
    return mTransformTag;
}

bool ChannelTransformer::ChangeS3DMode(OmekConnection::S3DMode mode)
{
    // An unchanged mode returns false and spares the engine a restart. The new mode is handed over
    // before the restart.
    if (mode == mS3DMode)
        return false;
    mS3DMode = mode;
    mCtx.omek.SetEyeMode(mode);
    mCtx.omek.Restart(-1);
    return true;
}

bool ChannelTransformer::ChangeTilePosition(OmekConnection::eTilePosition position)
{
    // Works like ChangeS3DMode: the result tells whether the position changed, and only a change
    // restarts the engine.
    if (position == mTilePosition)
        return false;
    mTilePosition = position;
    mCtx.omek.SetTilePosition(position);
    mCtx.omek.Restart(-1);
    return true;
}

}  // namespace bc
