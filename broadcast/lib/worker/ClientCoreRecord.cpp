// Recording on an ingest channel: the record clip is prepared (destinations,
// formats, unique names, file names and properties), loaded into the record
// slot, started, and ended. The end waits until the engine has written the
// last frame, writes the meta clip, registers the metadata jobs of the
// written files and hands the clip on to playout or the playlist. Under
// remote control the end is noticed from the engine, and a slave follows
// the engine's record preset.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/mos/MOSText.h"
#include "broadcast/lib/worker/MetadataJobs.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "omek/io/OmekFileFormat.h"
#include "qemcore/MetadataTags.h"
#include "qemcore/Timecode.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace bc {

namespace {

const char* const kRecordDestination = "Destination";
const char* const kRecordOutputSettings = "Output settings";
const char* const kCheckDestination = ".\nPlease check 'Destination' settings.";
// The VTR edit flags: prepared, armed, cued, started.
constexpr int kVtrEditStarted = 3;

QString DestinationQuoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

bool IsAvidDestination(const QString& path)
{
    static const QRegularExpression kDrive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    return kDrive.match(path).hasMatch() || cms::IsInterplayPath(path);
}

// The first extension a format record lists; empty for none or any name.
QString FormatFirstExtension(const OmekFileFormat* format)
{
    if (!format || !format->extensions || !format->extensions[0])
        return QString();
    const QString extension = QString::fromUtf8(format->extensions[0]);
    return extension == QLatin1String("*") ? QString() : extension;
}

// The integer display aspect pair of a raster and its aspect ratio.
void AspectPair(double aspect, int width, int height, std::int32_t& x, std::int32_t& y)
{
    if (aspect >= 1.33 && aspect < 1.34) {
        x = height * 4;
        y = width * 3;
    } else if (aspect >= 1.77 && aspect <= 1.78) {
        x = height * 16;
        y = width * 9;
    } else {
        x = static_cast<std::int32_t>(aspect * height);
        y = width;
    }
}

double ChannelAspect(const ChannelSettings& channel)
{
    if (channel.mAspect > 0)
        return channel.mAspect;
    const int height = channel.GetHeight();
    if (height <= 0)
        return 16.0 / 9.0;
    return static_cast<double>(channel.GetWidth()) / height * channel.GetPixelAspectNumerator() /
           std::max(1, channel.GetPixelAspectDenominator());
}

// The external metadata of a file format type: the configured fields for
// Avid files, none for the others.
ExtMetadataSelection SelectionFor(const ExtMetadataSettings& settings, const QString& type)
{
    ExtMetadataSelection selection;
    const auto entry = settings.mFormats.constFind(type);
    if (!type.contains(QLatin1String("AMTMXF")) || entry == settings.mFormats.constEnd())
        return selection;
    selection.mEnabled = entry->mEnabled;
    for (const ExtMetadataItem& item : entry->mItems)
        selection.mItems.append({item.mTag, item.mVisible, item.mValue});
    return selection;
}

}  // namespace

// ---- Play-after-write coupling -------------------------------------------------------
// The channel's coupling record decides: a master whose slave is ready
// refuses formats that cannot be played while written, and starts and stops
// its slave.

bool ClientCore::IsPlayAfterWriteMaster() const
{
    return GetPlayAfterWrite().IsMaster();
}

bool ClientCore::IsPlayAfterWriteFormatAllowed(const RecordSettings& record) const
{
    return PlayAfterWrite::IsFormatAllowed(record);
}

int ClientCore::GetPlayAfterWriteStartDelay(const RecordSettings& record) const
{
    return PlayAfterWrite::GetStartDelay(record);
}

void ClientCore::StartPlayAfterWriteSlave()
{
    // Copies taken under the mutex; the slave is asked without it.
    QMutexLocker lock(&mCtx.mutex);
    const PlayAfterWrite record = mRecorder.mPlayAfterWrite;
    const ClipParameter clip = mCtx.recordClip;
    const ChannelSettings output = mCtx.settings.mOutput;
    const RecordSettings settings = mCtx.settings.mRecord;
    lock.unlock();
    record.StartSlave(clip, output, settings);
}

void ClientCore::StopPlayAfterWriteSlave()
{
    GetPlayAfterWrite().StopSlave();
}

// ---- Metadata jobs ---------------------------------------------------------------------

MetadataHandler& ClientCore::GetMetadataHandler()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mRecorder.mMetadataHandler) {
        mRecorder.mMetadataHandler = std::make_shared<MetadataHandler>();
        connect(mRecorder.mMetadataHandler.get(), &MetadataHandler::SigMessage, this, &ClientCore::SigMessage);
    }
    return *mRecorder.mMetadataHandler;
}

void ClientCore::AddMetadataJob(const QString& path, const ClipParameter& clip, const QString& peerId)
{
    GetMetadataHandler().AddJob(path, clip, peerId);
}

QString ClientCore::GetServerPeerId()
{
    return GetMetadataHandler().PeerIdOf(QString::fromStdString(mCtx.server.mHostAddress));
}

// ---- Preparation -------------------------------------------------------------------------

bool ClientCore::CopyExtMetadataToClip(ClipParameter& clip) const
{
    if (!clip.mVideoFormat.contains(QLatin1String("AMTMXF")))
        return true;
    const auto entry = mCtx.settings.mExtMetadata.mFormats.constFind(clip.mVideoFormat);
    if (entry == mCtx.settings.mExtMetadata.mFormats.constEnd())
        return false;
    for (const ExtMetadataItem& item : entry->mItems) {
        const std::string name = QemCore::NameOf(QemCore::MetadataTagNames(), item.mTag);
        if (item.mVisible && !name.empty() && !item.mValue.isEmpty())
            clip.mDescriptiveMetadata.insert(QString::fromStdString(name), item.mValue);
    }
    return true;
}

bool ClientCore::PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                                   bool showMessages)
{
    QMutexLocker lock(&mCtx.mutex);
    const auto refuse = [&](int type, const char* caption, const QString& text) {
        if (showMessages)
            Message(type, tr(caption), text);
        return false;
    };
    if (!IsConnected())
        return false;
    if (IsPlayAfterWriteMaster() && !IsPlayAfterWriteFormatAllowed(record))
        return refuse(3, kRecordOutputSettings,
                      tr("Play after write is not possible with these settings!\n"
                         "Please change 'File format', 'File type'.' or 'Codec"));
    mPublisher.mStorageCheckElapsed = mPublisher.mStorageCheckPeriod;
    mPublisher.mStorageWarnLevel = 0;

    clip.ApplyRecordSettings(record);
    if (IsTranscodeMode())
        clip.mVideoQualityLevel = TransformSettings::VideoQualityLevel(mCtx.settings.mTransform.mVideoQuality);

    QStringList paths = clip.mRecordPaths.isEmpty() ? QStringList(QString()) : clip.mRecordPaths;
    for (const QString& path : paths)
        if (path.isEmpty())
            return refuse(2, kRecordDestination, tr("No path defined.\nPlease check 'Destination' settings."));

    OmekFileFormat* video = nullptr;
    OmekFileFormat* audio = nullptr;
    if (!mCtx.omek.GetFileFormatAtIndex(clip.mVideoFormatIndex, &video) || !video || !(video->record || video->write))
        return refuse(2, kRecordOutputSettings, tr("Invalid video file format.\nPlease check 'Output settings'."));
    if (!mCtx.omek.GetFileFormatAtIndex(clip.mAudioFormatIndex, &audio) || !audio || !(audio->record || audio->write))
        return refuse(2, kRecordOutputSettings, tr("Invalid audio file format.\nPlease check 'Output settings'."));
    const int* pixels = nullptr;
    int pixelCount = 0;
    OmekFileFormat::SupportedPixelTypes(video, &pixels, &pixelCount);
    if (pixelCount <= 0)
        return refuse(2, kRecordOutputSettings, tr("Invalid file format.\nPlease check 'Output settings'."));
    if (clip.mPixelType < 0)
        return refuse(2, kRecordOutputSettings, tr("Invalid file type.\nPlease check 'Output settings'."));

    for (QString& path : paths)
        path = normalizePathText(path, true);
    // The engine's file names stand between double quotation marks: a folder
    // that holds one cannot be written, so the setting is named at once.
    for (const QString& path : paths)
        if (path.contains(QLatin1Char('"')))
            return refuse(3, kRecordDestination,
                          tr("The folder %1 holds a double quotation mark, which file names on the server cannot "
                             "hold.\nPlease check 'Destination' settings.")
                              .arg(path));
    clip.mRecordPaths = paths;
    const std::string avid = AvidOptionsOf(clip);

    for (const QString& path : paths) {
        bool writable = true;
        if (mCtx.omek.CheckExists(path, true, clip.mVideoFormat, avid, &writable)) {
            if (!writable)
                return refuse(3, kRecordDestination, tr("Cannot write to folder ") + DestinationQuoted(path) + tr(kCheckDestination));
        } else if (!mCtx.omek.CreateFolder(path, clip.mVideoFormat, avid)) {
            return refuse(3, kRecordDestination, tr("Cannot create folder ") + DestinationQuoted(path) + tr(kCheckDestination));
        }
    }

    clip.SanitizeRecordFileName();
    if (clip.mRecordFileName.isEmpty()) {
        if (IsIngestMode() && IsMasterMode() && IsClipMode() && mCtx.settings.mIngest.mForceEnteringClipName)
            return false;
        if (IsTranscodeMode() && !IsBatchMode() && !IsListMode() && mCtx.settings.mTransform.mForceEnteringClipName)
            return false;
        clip.mRecordFileName = QStringLiteral("NewClip");
    }

    const bool broadcast = record.GetFileFormatFlag(record.GetFileFormatId());
    const bool chunked = mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off && broadcast;

    const bool avidFormat = clip.mVideoFormat.contains(QLatin1String("AMTMXF"));
    for (const QString& path : paths) {
        if (avidFormat && !IsAvidDestination(path))
            return refuse(3, kRecordDestination,
                          tr("The path: ") + DestinationQuoted(path) +
                              tr(" is not allowed for Avid workflow.\nPlease check 'Destination' setting."));
        if (!avidFormat && IsAvidDestination(path)) {
            refuse(3, kRecordDestination,
                   tr("The file format is not allowed for Avid workflow.\nPlease check 'FileFormat' setting."));
            if (cms::IsInterplayPath(path))
                return false;
        }
    }

    const bool hasAudio = clip.mAudioRouting.GetActiveOutputMask() != 0;
    if (mTransformer.mTranscodePass == 0) {
        const bool forced = IsTranscodeMode() && mCtx.settings.mTransform.mForceName;
        for (const QString& path : paths) {
            if (forced)
                break;
            bool settled = false;
            for (int attempt = 0; attempt < 2 && !settled; ++attempt) {
                if (attempt == 1)
                    clip.mRecordFileName += QLatin1Char('#');
                const NamePathOptionsData tokens = MakeNameTokens(clip);
                int count = 0;
                if (clip.mFileNameCounter < 0) {
                    if (!mCtx.omek.CountFilesWithPrefix(path + tokens.BuildName(clip.mRecordFileName), clip.mVideoFormat,
                                                    count, avid)) {
                        settled = true;
                        break;
                    }
                    clip.mFileNameCounter = 1;
                }
                if (!mCtx.omek.CountFilesWithPrefix(path + clip.GetNumberedNameBase(tokens), clip.mVideoFormat, count,
                                                avid) ||
                    count < clip.mFileNameCounter) {
                    settled = true;
                } else if (count >= 999) {
                    clip.mFileNameCounter = -1;
                } else {
                    clip.mFileNameCounter = count + 1;
                    settled = true;
                }
            }
            if (!settled && (clip.mVideoEnabled || hasAudio))
                return refuse(2, kRecordDestination, tr("Cannot write to folder ") + DestinationQuoted(path) + tr(kCheckDestination));
        }

        const NamePathOptionsData tokens = MakeNameTokens(clip);
        const QString name = clip.GetRecordFileName(tokens, chunked);
        const bool sequence = video->video && !video->container && !video->aiv;
        const QString videoExtension = FormatFirstExtension(video);
        const QString audioExtension = FormatFirstExtension(audio);
        QStringList videoNames, audioNames;
        for (const QString& path : paths) {
            const QString sub = broadcast ? QString() : name + QLatin1Char('/');
            if (clip.mVideoEnabled) {
                QString v = name;
                if (sequence) {
                    if (!v.isEmpty() && v.back().isDigit())
                        v += QLatin1Char('_');
                    v += QStringLiteral("%07d");
                }
                if (!videoExtension.isEmpty())
                    v += QLatin1Char('.') + videoExtension;
                videoNames.append(path + sub + v);
            }
            if (hasAudio) {
                QString a = name;
                if (!audioExtension.isEmpty())
                    a += QLatin1Char('.') + audioExtension;
                if (a.isEmpty())
                    a = QStringLiteral("NewClip");
                audioNames.append(path + sub + a);
            }
        }
        clip.SetVideoNames(videoNames);
        clip.mAudioNames = audioNames;
    }

    if (IsSlaveMode())
        clip.mVideoInpoint = clip.mVideoOutpoint = -1;
    clip.SetFrameStart(0);
    clip.mFrameCount = INT_MAX;
    clip.mFrameCount = clip.GetLength(false);
    const int raster = channel.GetRasterId();
    const int height = channel.GetRasterHeight(raster);
    clip.mFields = channel.GetFieldsPerFrame(raster) == 2 ? 2 : 1;
    clip.mTopField = ((height >= 480 && height <= 490) || height == 1035 || height == 1036) ? 1 : 0;
    clip.mAlphaOnly = false;
    clip.mTcOffset = channel.mTimecodeType == 1 ? record.mTimecodeOffset : 0;
    clip.mTcSource = channel.mTimecodeType;
    clip.mFrameRate = NormalizeFrameRate(channel.GetFrameRate());
    if (record.mRasterName == channel.mRaster)
        AspectPair(ChannelAspect(channel), channel.GetWidth(), height, clip.mAspectX, clip.mAspectY);
    else
        AspectPair(record.GetAspect(), record.GetRaster().width, record.GetRaster().height, clip.mAspectX,
                   clip.mAspectY);
    clip.mAudioWithVideo = audio ? audio->aiv : video->aiv;
    clip.mAudioCount = -1;
    clip.mReel = channel.GetTapeNameFor(clip.mRecordFileName);

    if (!CopyExtMetadataToClip(clip) && showMessages)
        Message(2, tr(kRecordDestination), tr("Failed to copy ext meta settings to descriptive metadata"));

    if (!clip.mVideoEnabled) {
        clip.mVideoFormat = QStringLiteral("black");
        clip.mPixelType = 0;
        clip.mAudioWithVideo = false;
    }
    if (hasAudio) {
        if (audio == video && clip.mVideoEnabled) {
            clip.mAudioNames = clip.mVideoNames;
            clip.mAudioFormat = clip.mVideoFormat;
        } else {
            clip.mAudioFormat = QString::fromUtf8(OmekFileFormat::GetTypeName(audio));
        }
    }
    if (!clip.mVideoEnabled && !hasAudio)
        return false;
    clip.mVideoAutoEnable = false;
    clip.mAudioAutoEnable = false;
    return true;
}

// ---- Activation and start ----------------------------------------------------------------

bool ClientCore::ActivateRecord(int startTimecode, OmekTcType tcType)
{
    QMutexLocker lock(&mCtx.mutex);
    const QString caption = tr("Record mode");
    if (!IsIngestMode()) {
        Message(2, caption, tr("Internal error."));
        return false;
    }
    ClipParameter& clip = mCtx.recordClip;
    if (clip.mRecordPaths.size() >= 2 && clip.mRecordPaths.at(1) == clip.mRecordPaths.at(0)) {
        Message(2, caption, tr("Record not possible:\nYou have to select different destinations!"));
        return false;
    }
    if (!mCtx.clipOpen && !clip.mVideoEnabled && clip.mAudioRouting.GetActiveOutputMask() == 0 &&
        !(clip.mVideoAutoEnable && clip.mAudioAutoEnable))
        clip.mVideoAutoEnable = clip.mAudioAutoEnable = true;
    clip.mVideoPresent = IsInputSignalMatching();
    // Every input channel of the board can be recorded.
    clip.SetAudioChannelMask(0xFFFF);
    const RecordSettings& record = mCtx.settings.mRecord;
    const std::int32_t forced = mCtx.settings.mIngest.GetAudioChannelMask();
    if (mCtx.settings.mIngest.mAudioInputChannelHandling != 0)
        clip.mAudioRouting.SetActiveOutputMask(static_cast<std::uint32_t>(forced));
    else
        FitAudioChannels(clip, record, clip.mAudioRouting.GetActiveOutputMask());
    int format = record.GetFileFormatId();
    if (record.GetFileFormatFlag(format))
        format = record.GetFileFormatIndex();
    clip.SetExtMetadata(SelectionFor(mCtx.settings.mExtMetadata, record.GetFormatTypeName(format)));

    if (!clip.mVideoPresent) {
        clip.mVideoEnabled = false;
        clip.SetAudioChannelMask(0);
        clip.mAudioRouting.SetActiveOutputMask(0);
        if (!mSetup.mApplyingSettings)
            Message(2, tr("Record failed"), tr("No valid input signal.\nPlease check 'Input settings'."));
        return false;
    }
    if (clip.mVideoAutoEnable) {
        clip.mVideoEnabled = true;
        clip.mFileNameCounter = -1;
    }
    if (clip.mAudioAutoEnable && clip.mAudioRouting.GetActiveOutputMask() == 0)
        clip.mAudioRouting.SetActiveOutputMask(
            record.AdjustAudioChannelMask(static_cast<std::uint32_t>(clip.mAudioChannelMask)));
    if (!clip.mVideoEnabled && clip.mAudioRouting.GetActiveOutputMask() == 0)
        return false;

    const ChannelSettings input = mCtx.settings.mInput;
    if (!PrepareRecordClip(clip, input, record, !mSetup.mApplyingSettings))
        return false;
    clip.ComputeScaleToRecordRaster(input, record);
    clip.mForceScaling = record.mRasterName != input.mRaster;
    ApplyClipChunking(0);
    if (!SetupRecordProxy())
        Message(2, tr("Proxy failed"), tr("Cannot create proxy for record.\nPlease check 'Proxy settings'."));

    // A batch ingest whose tape edit has started records from the tape's in
    // point.
    int timecode = startTimecode;
    if (mVtr.mAutoEditFlags[kVtrEditStarted]) {
        const Mode_t mode = GetMode();
        timecode = static_cast<int>(QemCore::FramesToBcdTimecode(mVtr.mVtrIn, GetFrameRate(mode), GetActiveDropFrame(mode)));
    }
    const bool loaded = mCtx.omek.FillSlot(mCtx.engineSlots.record, std::vector<ClipParameter>{clip}, input, false, SyncEffectList()) &&
                        mCtx.omek.RunSlot(mCtx.engineSlots.record, 0.0, -1, 0, false, timecode, tcType);
    if (!loaded) {
        Message(2, tr("Record failed"), tr("Cannot create clip.\nPlease check 'Output settings'."));
        return false;
    }
    clip.mVtrOffline = true;
    SetVtrInOut(clip.mVtrInpoint, clip.mVtrOutpoint);
    mCtx.clipOpen = true;
    return true;
}

void ClientCore::OnStartRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.mTapeInsertedPending = false;
    if (!(mCtx.running && mCtx.speed == 0.0)) {
        const NamePathOptionsData tokens = MakeNameTokens(mCtx.recordClip);
        const bool chunked = mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off;
        const std::string avid = AvidOptionsOf(mCtx.recordClip);
        bool exists = false;
        for (int i = 0; i < mCtx.recordClip.mVideoNames.size() && !exists; ++i)
            exists = mCtx.omek.CheckExists(mCtx.recordClip.GetVideoName(i), false, mCtx.recordClip.mVideoFormat, avid) ||
                     mCtx.omek.CheckExists(mCtx.recordClip.GetRecordFilePath(i, tokens, chunked), false,
                                       QStringLiteral("ZOLT"), avid);
        if (exists)
            Reopen();
    }
    mTransport.mStopPosition = -1;
    mRecorder.mRecordedFrames = -1;
    std::int64_t used = -1, free = -1;
    if (!CheckVolumeSize(used, free, mCtx.recordClip.GetRecordPath(0), &mCtx.recordClip))
        used = free = -1;
    SetDiskCapacity(used, free);
    if (mPublisher.mStorageWarnLevel < 2) {
        EnsureProxyFolders();
        mCtx.running = mCtx.omek.Speed(1.0, false);
        mCtx.speed = 1.0;
        const int delay = GetPlayAfterWriteStartDelay(mCtx.settings.mRecord);
        if (IsPlayAfterWriteMaster() && delay >= 0)
            QTimer::singleShot(delay, this, [this] { StartPlayAfterWriteSlave(); });
    }
    if (mCtx.running) {
        emit SigState();
        return;
    }
    OnAbortRecord();
    emit SigRecordFinished(mCtx.recordClip);
    if (mVtr.mTapeInsertedPending) {
        mVtr.mTapeInsertedPending = false;
        emit SigVtrTapeInserted();
    }
}

// ---- End ---------------------------------------------------------------------------------

void ClientCore::OnAbortRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    const bool wasOpen = mCtx.clipOpen;
    mRecorder.mSlaveRecPreset = -1;
    std::fill(std::begin(mVtr.mAutoEditFlags), std::end(mVtr.mAutoEditFlags), false);
    const bool ingest = IsIngestMode();
    if (wasOpen && ingest) {
        mCtx.omek.Speed(0.0, false);
        // The engine writes on after the stop: wait (at most 2 s) until two
        // readings of the recorded frames agree.
        int frames = mCtx.omek.GetRecordedFrames();
        if (frames != -1) {
            for (int i = 0; i < 10; ++i) {
                if (mCtx.sleep)
                    mCtx.sleep(200);
                const int next = mCtx.omek.GetRecordedFrames();
                if (next == frames)
                    break;
                frames = next;
            }
        }
        mRecorder.mRecordedFrames = frames;
        if (frames > 0) {
            mCtx.recordClip.mVtrOffline = false;
            const NamePathOptionsData tokens = MakeNameTokens(mCtx.recordClip);
            if (mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
                AddChunkMetadataJobs(mPoll.mChunk);
                mPoll.mChunk = mPoll.mLastChunk = -1;
            } else {
                const QString peerId = GetServerPeerId();
                if (mCtx.recordClip.mRecordPaths.size() < 2) {
                    const QString meta = mCtx.recordClip.GetRecordFilePath(0, tokens, false);
                    mCtx.omek.WriteMetaClipFile(meta, mCtx.engineSlots.record);
                    AddMetadataJob(mCtx.recordClip.GetEngineVideoFileName(0, true, false), mCtx.recordClip, peerId);
                    AddMetadataJob(meta, mCtx.recordClip, peerId);
                } else {
                    if (mCtx.clipOpen)
                        CloseClip();
                    for (int i = 0; i < mCtx.recordClip.mRecordPaths.size(); ++i)
                        WriteDestinationMetaClip(i, peerId, mCtx.recordClip,
                                                 mCtx.recordClip.GetRecordFilePath(i, tokens, false));
                }
            }
            if (mCtx.clipOpen)
                CloseClip();
            if (IsAutoEditMode() && IsListMode()) {
                ClipParameter recorded = mCtx.recordClip;
                recorded.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
                recorded.mAudioAutoEnable = recorded.mVideoAutoEnable = true;
                UpdateClipFiles(recorded, false, 0);
                const int index = std::max(0, std::min(mCtx.playlist.GetCurrentIndex(), mCtx.playlist.GetCount() - 1));
                // The item of a batch ingest that was due is now recorded:
                // the recording takes its place. Otherwise the recording
                // joins the list.
                const ClipParameter* item = mCtx.playlist.GetItem(index);
                if (item && item->mVtrOffline)
                    mCtx.playlist.UpdateItem(recorded, index, false);
                else
                    mCtx.playlist.InsertItem(recorded, index, false);
                emit SigPlaylistChanged();
                emit SigClipChanged();
                if (GetVideoDrops() != 0)
                    mRecorder.mDropFrames.push_back(index);
            } else {
                TakeRecordedClipForPlayout();
                if (mCtx.recordClip.mRecordDrops != 0)
                    emit SigDropsDuringRecordOccured(mCtx.recordClip);
                emit SigRecordFinished(mCtx.recordClip);
                if (mVtr.mTapeInsertedPending) {
                    mVtr.mTapeInsertedPending = false;
                    emit SigVtrTapeInserted();
                }
            }
        }
    }
    if (mCtx.clipOpen)
        CloseClip();
    if (ingest && IsAutoEditMode())
        mCtx.omek.RS422Stop();
    if (wasOpen && ingest)
        Reopen();
    if (IsPlayAfterWriteMaster())
        StopPlayAfterWriteSlave();
}

bool ClientCore::TakeRecordedClipForPlayout()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsIngestMode())
        return false;
    if (mCtx.recordClip.mVideoFormat.contains(QLatin1String("AMTMXF")) ||
        mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off)
        return false;
    if (IsListMode())
        mCtx.settings.mMode = EffectiveMode((mCtx.settings.mMode & ~Mode_t(ModeList)) | ModeClip);
    mCtx.playlist.SetCurrentIndex(-1);
    mCtx.playoutClip = mCtx.recordClip;
    mCtx.playoutClip.mVideoAutoEnable = mCtx.playoutClip.mVideoEnabled;
    mCtx.playoutClip.mAudioAutoEnable = mCtx.playoutClip.mAudioRouting.GetActiveOutputMask() != 0;
    mCtx.settings.mPlayoutOutput = mCtx.settings.mOutput;
    const QString name = mCtx.recordClip.GetRecordFilePath(0, MakeNameTokens(mCtx.recordClip), false);
    mCtx.playoutClip.SetVideoNames(QStringList(mCtx.playoutClip.mVideoEnabled ? name : QString()));
    mCtx.playoutClip.mAudioNames = QStringList(mCtx.playoutClip.mAudioAutoEnable ? name : QString());
    mCtx.playoutClip.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
    emit SigPlayoutClipChanged();
    mCtx.transcodeClip.mRecordFileName = ClipBaseName(cms::GetFileName(name));
    emit SigTranscodeClipChanged();
    return true;
}

void ClientCore::WriteDestinationMetaClip(int index, const QString& peerId, const ClipParameter& clip,
                                          const QString& metaClipPath)
{
    QMutexLocker lock(&mCtx.mutex);
    ClipParameter destination = clip;
    destination.mRecordPaths = QStringList(clip.GetRecordPath(index));
    destination.SetVideoNames(QStringList(clip.GetVideoName(index)));
    destination.mAudioNames = QStringList(clip.GetAudioName(index));
    ClipParameter engine = destination;
    engine.SetVideoNames(QStringList(destination.GetEngineVideoFileName(0, true, false)));
    engine.mAudioNames = QStringList(destination.GetEngineAudioFileName(0, true, -1, false));
    UpdateClipFiles(engine, false, 0);
    mCtx.omek.WriteMetaClipFile(std::vector<ClipParameter>{destination}, metaClipPath, mCtx.engineSlots.metaClip, 0);
    AddMetadataJob(destination.GetEngineVideoFileName(0, true, false), destination, peerId);
    AddMetadataJob(metaClipPath, destination, peerId);
}

void ClientCore::AddChunkMetadataJobs(int chunk)
{
    QMutexLocker lock(&mCtx.mutex);
    if (chunk < 1)
        return;
    const ClipParameter clip = IsTranscodeMode() ? GetMetadataClip(true) : mCtx.recordClip;
    // A clip without descriptive metadata has nothing to write: the content
    // system is not asked for the peer.
    if (clip.mDescriptiveMetadata.isEmpty())
        return;
    QString meta = clip.GetRecordFilePath(0, MakeNameTokens(clip), true);
    QString file = clip.GetEngineVideoFileName(0, true, false);
    const QString number = QStringLiteral("%1").arg(chunk, 4, 10, QLatin1Char('0'));
    meta.replace(QStringLiteral("%04v"), number);
    file.replace(QStringLiteral("%%04v"), number);
    const QString peerId = GetServerPeerId();
    AddMetadataJob(file, clip, peerId);
    AddMetadataJob(meta, clip, peerId);
}

// ---- Remote record end and slave record state ----------------------------------------

void ClientCore::CheckRecordEnd()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsIngestMode())
        return;
    if (IsMasterMode()) {
        if (!mCtx.running)
            return;
        if ((mPoll.mStalled == 1 || mPoll.mFrameId == -1) && mCtx.omek.IsEngineFinished()) {
            emit SigBusy();
            OnAbortRecord();
            if (IsAutoEditMode() && IsListMode())
                OnAutoEdit();
            emit SigIdle();
            return;
        }
        if (IsAutoEditMode() && !IsVtrReady()) {
            emit SigBusy();
            OnAbortRecord();
            emit SigIdle();
        }
        return;
    }
    if (!IsSlaveMode() || !mCtx.clipOpen || IsVdcpMode())
        return;
    int preset = -1;
    const bool ok = mCtx.omek.GetSlaveRecPreset(preset);
    if (ok && preset == 0 && mRecorder.mSlaveRecPreset > 0) {
        if (mPoll.mFrameId == mPoll.mLastFrameId) {
            emit SigBusy();
            if (mCtx.sleep)
                mCtx.sleep(1000);
            OnAbortRecord();
            emit SigIdle();
        } else {
            preset = mRecorder.mSlaveRecPreset;
        }
    }
    if (preset == mRecorder.mSlaveRecPreset)
        return;
    mRecorder.mSlaveRecPreset = preset;
    if (preset > 0) {
        mCtx.running = true;
        mCtx.speed = 1.0;
        emit SigState();
    } else {
        mCtx.speed = 0.0;
        mCtx.running = false;
        mCtx.recording = false;
        emit SigState();
    }
}

}  // namespace bc
