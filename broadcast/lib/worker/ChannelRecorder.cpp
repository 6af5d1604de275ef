// The recording area of a channel worker: the record clip prepared step by
// step (formats, destination folders, the file name, Avid destinations,
// unique numbered names, the channel's timing and raster, the essence), the
// name tokens of a clip, a meta clip path not yet taken, the chunking
// settings of the next recording, the proxy clip with its effects and slot,
// the channel's external metadata copied into a clip, and the handler of
// the metadata jobs of the written files.
#include "broadcast/lib/worker/ChannelRecorder.h"

#include "broadcast/lib/mos/MOSText.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/worker/MetadataJobs.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "omek/io/OmekFileFormat.h"
#include "qemcore/MetadataTags.h"
#include "qemcore/OmekOption.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <climits>

namespace bc {

namespace {

// Turns the record settings into a clip the engine can write, and sets up the proxy that is
// recorded beside it. PrepareClip runs the steps in a fixed order: formats, folders, base name,
// Avid rules, unique file names, channel timing and finally the essence, with each step relying on
// what the earlier ones left in the clip. Refusals pass through Refuse, which can tell the user
// why, while a few steps return false without a message. SetupRecordProxy works from the finished
// record clip, since it takes its names, range and audio routing from there. Existing files and
// folders are looked up through the engine, with the clip's Avid access options passed along.
const char* const kRecordDestination = "Destination";
const char* const kRecordOutputSettings = "Output settings";
const char* const kCheckDestination = ".\nPlease check 'Destination' settings.";

// The worker's texts, in the worker's translation context.
QString RecorderTr(const char* text)
{
    // Translations are looked up under the context named here. Qt returns the source text if it
    // finds no entry, so a changed context or wording shows up as an untranslated message.
    return QCoreApplication::translate("bc::ClientCore", text);
}

QString DestinationQuoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

bool IsAvidDestination(const QString& path)
{
    // A drive letter needs its slash: D:/media matches, a bare D: or a network path does not and
    // has to be an Interplay path to be accepted.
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
    // The pair works as a pixel aspect. For 1920 by 1080 at 16:9 it is 1080 * 16 = 17280 and 1920
    // * 9 = 17280, so pixels are square; 720 by 576 at 4:3 gives 2304 to 2160. The ranges let
    // rounded ratios such as 1.33 or 1.78 still use the exact integers.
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
    // An aspect set by hand wins. Otherwise it follows from raster and pixel aspect: 720 by 576
    // with 16/15 gives 1.333. A raster without height gives 16:9, and a denominator below 1 is
    // taken as 1, so there is no division by zero.
    if (channel.mAspect > 0)
        return channel.mAspect;
    const int height = channel.GetHeight();
    if (height <= 0)
        return 16.0 / 9.0;
    return static_cast<double>(channel.GetWidth()) / height * channel.GetPixelAspectNumerator() /
           std::max(1, channel.GetPixelAspectDenominator());
}

// The token name of a token index of the naming options.
QString TokenName(int index)
{
    return QString::fromStdString(QemCore::NameOf(NamePathOptionsSettings::TokenNames(), index));
}

// One row of the table below. The proxy file format number is used directly as the row index, so
// rows must keep their places, and a new format needs the upper bound in BuildProxyClip raised as
// well.
struct ProxyFormat {
    const char* videoOptions;
    const char* audioOptions;
    int pixelType;
};

// By proxy file format number 0 .. 6.
const ProxyFormat kProxyFormats[] = {
    {"mpegvc_type=0,mpegac_type=2", "mpegac_type=2", 3},
    {"mpegvc_type=2,mpegac_type=2", "mpegac_type=2", 3},
    {"mpegac_bitratetype=14,mpegac_type=2,mpegvc_averagebitrate=7000000,mpegvc_bitratemode=1,"
     "mpegvc_chromaformat=1,mpegvc_closedgopinterval=1,mpegvc_dcprecision=1,mpegvc_gopm=3,mpegvc_gopn=12,"
     "mpegvc_level=8,mpegvc_maxbitrate=15000000,mpegvc_minbitrate=4000000,mpegvc_msprecision=17,mpegvc_profile=4,"
     "mpegvc_type=2",
     "", 3},
    {"ffmedia_vcodec=0,ffmedia_format=0,ffmedia_profile=0,ffmedia_rcmode=8,ffmedia_spreset=2,ffmedia_vbitrate=1500",
     "ffmedia_acodec=0,ffmedia_format=0,ffmedia_abitrate=128", 3},
    {"ffmedia_preset=mp4-proxy-f1", "ffmedia_preset=mp4-proxy-f1", 3},
    {"ffmedia_vcodec=0,ffmedia_format=1,ffmedia_profile=0,ffmedia_rcmode=8,ffmedia_spreset=2,ffmedia_vbitrate=1500",
     "ffmedia_acodec=1,ffmedia_format=1,ffmedia_abitrate=128", 3},
    {"", "", 190},
};

}  // namespace

ChannelRecorder::ChannelRecorder(ChannelContext& context) : mCtx(context)
{
}

ChannelRecorder::~ChannelRecorder() = default;

bool ChannelRecorder::Refuse(bool showMessages, int type, const char* caption, const QString& text)
{
    // The result is false whether or not the message is shown, so checks can return this call
    // directly. With showMessages off the check still refuses, just silently.
    if (showMessages)
        mCtx.notices.Message(type, RecorderTr(caption), text);
    return false;
}

// ---- Play after write

PlayAfterWrite ChannelRecorder::GetPlayAfterWrite() const
{
    return mPlayAfterWrite;
}

void ChannelRecorder::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    mPlayAfterWrite = record;
}

bool ChannelRecorder::CheckPlayAfterWriteFormat(const RecordSettings& record, bool showMessages)
{
    // Only the master side of play after write restricts the format; any other channel passes.
    if (GetPlayAfterWrite().IsMaster() && !PlayAfterWrite::IsFormatAllowed(record))
        return Refuse(showMessages, 3, kRecordOutputSettings,
                      RecorderTr("Play after write is not possible with these settings!\n"
                                 "Please change 'File format', 'File type'.' or 'Codec"));
    return true;
}

// ---- Metadata jobs

MetadataHandler& ChannelRecorder::GetMetadataHandler()
{
    // Created on first use and then kept, so the signal is connected once. Connecting on every
    // call would deliver each message several times.
    if (!mMetadataHandler) {
        mMetadataHandler = std::make_shared<MetadataHandler>();
        // Queued into the worker's thread when the handler speaks from another.
        connect(mMetadataHandler.get(), &MetadataHandler::SigMessage, &mCtx.notices, &ChannelNotices::SigMessage);
    }
    return *mMetadataHandler;
}

// ---- Names

NamePathOptionsData ChannelRecorder::MakeNameTokens(const ClipParameter& clip) const
{
    // Works on a copy, so the channel's own naming settings stay untouched.
    NamePathOptionsData tokens(mCtx.settings.mNamePathOptions);
    // Date and time are read for each token on its own, as the user's
    // clock shows them.
    const QString values[] = {
        QStringLiteral("%1x%2").arg(clip.mSizeX).arg(clip.mSizeY),
        clip.mVideoFormatEx,
        clip.mVideoFormat,
        QString::number(clip.mFrameRate, 'f', 3),
        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
        QDate::currentDate().toString(QStringLiteral("yyMMdd")),
        QDate::currentDate().toString(QStringLiteral("ddMMyyyy")),
        QString::fromStdString(mCtx.server.mHostAddress),
        mCtx.GetChannelName(),
        QTime::currentTime().toString(QStringLiteral("hhmm")),
        QTime::currentTime().toString(QStringLiteral("hhmmss")),
    };
    // The position in the array is the token index: entry 0, for example 1920x1080, goes under the
    // name of token 0. A value inserted in the middle would move all later ones to the wrong
    // token.
    for (int i = 0; i < static_cast<int>(sizeof values / sizeof values[0]); ++i)
        tokens.mTokens.insert(TokenName(i), values[i]);
    return tokens;
}

std::string ChannelRecorder::AvidOptionsOf(const ClipParameter& clip)
{
    std::string options;
    // A clip without Avid access data gives an empty option text.
    if (clip.mAvidAccessInfo)
        WriteAvidAccessOptions(*clip.mAvidAccessInfo, options);
    return options;
}

bool ChannelRecorder::CopyExtMetadataToClip(ClipParameter& clip) const
{
    // Formats other than AMTMXF need no such data and count as a success. False means that the
    // settings hold no entry for this format, which PrepareClip tells the user without stopping.
    if (!clip.mVideoFormat.contains(QLatin1String("AMTMXF")))
        return true;
    const auto entry = mCtx.settings.mExtMetadata.mFormats.constFind(clip.mVideoFormat);
    if (entry == mCtx.settings.mExtMetadata.mFormats.constEnd())
        return false;
    for (const ExtMetadataItem& item : entry->mItems) {
        const std::string name = QemCore::NameOf(QemCore::MetadataTagNames(), item.mTag);
        // Items that are hidden, have no value or carry a tag without a name are left out.
        if (item.mVisible && !name.empty() && !item.mValue.isEmpty())
            clip.mDescriptiveMetadata.insert(QString::fromStdString(name), item.mValue);
    }
    return true;
}

bool ChannelRecorder::MakeMetaClipPath(const QString& folder, const QString& name, QString& path)
{
    // The tokens come from an empty clip, so those for raster, format and frame rate do not
    // describe a real recording here.
    const NamePathOptionsData tokens = MakeNameTokens(ClipParameter());
    const QString base = RemoveFileNameSpecialChars(name.isEmpty() ? QStringLiteral("NewClip") : name);
    const QString tokenised = tokens.BuildName(base);
    path = folder + tokenised + QStringLiteral(".zolt");

    const ClipParameter reference = FolderReferenceClip();
    const std::string avid = AvidOptionsOf(reference);
    // The plain name is preferred; a number is added only if that name is taken.
    if (!mCtx.omek.CheckExists(path, false, reference.mVideoFormat, avid))
        return true;
    int count = 0;
    // If counting fails the count is 0 and the number becomes 1. Four files found with the prefix
    // give number 5.
    if (!mCtx.omek.CountFilesWithPrefix(folder + MakeNumberedNameBase(base, tokens), reference.mVideoFormat, count, avid))
        count = 0;
    path = folder + BuildRecordFileName(base, count + 1, tokens, false) + QStringLiteral(".zolt");
    // The numbered name is tried once. On false the path is filled in but already taken, so the
    // caller must not use it.
    return !mCtx.omek.CheckExists(path, false, reference.mVideoFormat, avid);
}

void ChannelRecorder::ApplyClipChunking(int playlistIndex)
{
    ClipParameter clip = mCtx.IsTranscodeMode() ? mCtx.GetMetadataClip(true) : mCtx.recordClip;
    // In a batch over a playlist each item may have its own target, and the meta clip path has to
    // follow that target rather than the common metadata clip.
    if (mCtx.IsTranscodeMode() && mCtx.IsBatchMode() && mCtx.IsListMode()) {
        const ClipParameter* item = mCtx.playlist.GetItem(playlistIndex);
        if (item && item->mTranscodeTarget)
            clip = *item->mTranscodeTarget;
    }
    // The path is put into a copy that goes to the engine setup; the stored ingest settings keep
    // theirs.
    ClipChunkingSettings chunking = mCtx.settings.mIngest.mClipChunking;
    chunking.mMetaClipPath =
        clip.GetRecordFilePath(0, MakeNameTokens(clip), chunking.mMode != ClipChunkingSettings::Off);
    mCtx.SetEngineSetup(&EngineSetup::mClipChunking, chunking);
}

// ---- Preparation of the record clip

bool ChannelRecorder::PrepareClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                                  int transcodePass, bool showMessages)
{
    // The record settings go in first, because the checks below read paths, formats and pixel type
    // from the clip. When a later step refuses, the clip keeps the changes made so far, so it must
    // not be recorded after a false.
    clip.ApplyRecordSettings(record);
    if (mCtx.IsTranscodeMode())
        clip.mVideoQualityLevel = TransformSettings::VideoQualityLevel(mCtx.settings.mTransform.mVideoQuality);

    // An empty list becomes a list with one empty path, so the loop below refuses it like any
    // other missing path.
    QStringList paths = clip.mRecordPaths.isEmpty() ? QStringList(QString()) : clip.mRecordPaths;
    for (const QString& path : paths)
        if (path.isEmpty())
            return Refuse(showMessages, 2, kRecordDestination,
                          RecorderTr("No path defined.\nPlease check 'Destination' settings."));

    RecordFormats formats;
    // The order keeps side effects back: folders are created only after both formats have passed.
    // PrepareRecordFolders also rewrites paths, and the steps after it work with the rewritten
    // ones.
    if (!CheckRecordFormats(clip, formats, showMessages) || !PrepareRecordFolders(clip, paths, showMessages) ||
        !ApplyRecordFileName(clip))
        return false;

    const bool broadcast = record.GetFileFormatFlag(record.GetFileFormatId());
    // Chunking takes effect only for file formats that carry the flag, even if it is switched on
    // in the settings.
    const bool chunked = mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off && broadcast;
    if (!CheckAvidDestinations(clip, paths, showMessages))
        return false;

    const bool hasAudio = clip.mAudioRouting.GetActiveOutputMask() != 0;
    const bool forced = mCtx.IsTranscodeMode() && mCtx.settings.mTransform.mForceName;
    // Names are made in pass 0. Later passes keep those the clip already has; counting again would
    // find the files of the first pass and move on to a new number.
    if (transcodePass == 0 && !MakeRecordNames(clip, paths, formats, broadcast, chunked, forced, showMessages))
        return false;

    // Runs after the naming because the reel is derived from the record file name, to which the
    // naming may have added a character.
    ApplyChannelTiming(clip, channel, record);
    if (!CopyExtMetadataToClip(clip) && showMessages)
        mCtx.notices.Message(2, RecorderTr(kRecordDestination),
                             RecorderTr("Failed to copy ext meta settings to descriptive metadata"));
    return FinishRecordEssence(clip, formats, hasAudio);
}

bool ChannelRecorder::CheckRecordFormats(const ClipParameter& clip, RecordFormats& formats, bool showMessages)
{
    OmekFileFormat*& video = formats.video;
    OmekFileFormat*& audio = formats.audio;
    // This check has to come first: MakeRecordNames and FinishRecordEssence use the video format
    // without testing it for null. A format is accepted if it can either record or write.
    if (!mCtx.omek.GetFileFormatAtIndex(clip.mVideoFormatIndex, &video) || !video || !(video->record || video->write))
        return Refuse(showMessages, 2, kRecordOutputSettings,
                      RecorderTr("Invalid video file format.\nPlease check 'Output settings'."));
    if (!mCtx.omek.GetFileFormatAtIndex(clip.mAudioFormatIndex, &audio) || !audio || !(audio->record || audio->write))
        return Refuse(showMessages, 2, kRecordOutputSettings,
                      RecorderTr("Invalid audio file format.\nPlease check 'Output settings'."));
    const int* pixels = nullptr;
    int pixelCount = 0;
    OmekFileFormat::SupportedPixelTypes(video, &pixels, &pixelCount);
    if (pixelCount <= 0)
        return Refuse(showMessages, 2, kRecordOutputSettings,
                      RecorderTr("Invalid file format.\nPlease check 'Output settings'."));
    if (clip.mPixelType < 0)
        return Refuse(showMessages, 2, kRecordOutputSettings,
                      RecorderTr("Invalid file type.\nPlease check 'Output settings'."));
    return true;
}

bool ChannelRecorder::PrepareRecordFolders(ClipParameter& clip, QStringList& paths, bool showMessages)
{
    // The caller's list is changed in place. File names are later joined to these paths with no
    // separator in between, so the raw setting must not be used there.
    for (QString& path : paths)
        path = normalizePathText(path, true);
    // The engine's file names stand between double quotation marks: a folder
    // that holds one cannot be written, so the setting is named at once.
    for (const QString& path : paths)
        if (path.contains(QLatin1Char('"')))
            return Refuse(showMessages, 3, kRecordDestination,
                          RecorderTr("The folder %1 holds a double quotation mark, which file names on the server "
                                     "cannot hold.\nPlease check 'Destination' settings.")
                              .arg(path));
    clip.mRecordPaths = paths;
    const std::string avid = AvidOptionsOf(clip);

    // Destinations are handled one after another. If a later one is refused, folders already
    // created for the earlier ones stay.
    for (const QString& path : paths) {
        // Starts as true, so a folder is refused only if the engine reports it as not writable.
        bool writable = true;
        if (mCtx.omek.CheckExists(path, true, clip.mVideoFormat, avid, &writable)) {
            if (!writable)
                return Refuse(showMessages, 3, kRecordDestination,
                              RecorderTr("Cannot write to folder ") + DestinationQuoted(path) +
                                  RecorderTr(kCheckDestination));
        } else if (!mCtx.omek.CreateFolder(path, clip.mVideoFormat, avid)) {
            return Refuse(showMessages, 3, kRecordDestination,
                          RecorderTr("Cannot create folder ") + DestinationQuoted(path) + RecorderTr(kCheckDestination));
        }
    }
    return true;
}

bool ChannelRecorder::ApplyRecordFileName(ClipParameter& clip) const
{
    // Sanitising comes before the test, so a name that ends up empty is handled like one that was
    // never entered.
    clip.SanitizeRecordFileName();
    if (!clip.mRecordFileName.isEmpty())
        return true;
    // Where the settings demand a name, an empty one ends the preparation without a message. In
    // the other cases, such as batch or list transcoding, the clip is called NewClip.
    if (mCtx.IsIngestMode() && mCtx.IsMasterMode() && mCtx.IsClipMode() && mCtx.settings.mIngest.mForceEnteringClipName)
        return false;
    if (mCtx.IsTranscodeMode() && !mCtx.IsBatchMode() && !mCtx.IsListMode() &&
        mCtx.settings.mTransform.mForceEnteringClipName)
        return false;
    clip.mRecordFileName = QStringLiteral("NewClip");
    return true;
}

bool ChannelRecorder::CheckAvidDestinations(const ClipParameter& clip, const QStringList& paths, bool showMessages)
{
    const bool avidFormat = clip.mVideoFormat.contains(QLatin1String("AMTMXF"));
    for (const QString& path : paths) {
        // The rule works both ways: an Avid format needs an Avid destination, and an Avid
        // destination needs an Avid format.
        if (avidFormat && !IsAvidDestination(path))
            return Refuse(showMessages, 3, kRecordDestination,
                          RecorderTr("The path: ") + DestinationQuoted(path) +
                              RecorderTr(" is not allowed for Avid workflow.\nPlease check 'Destination' setting."));
        if (!avidFormat && IsAvidDestination(path)) {
            Refuse(showMessages, 3, kRecordDestination,
                   RecorderTr("The file format is not allowed for Avid workflow.\nPlease check 'FileFormat' setting."));
            // With another format, a path on a drive letter gets the message and goes on, while an
            // Interplay path ends the preparation.
            if (cms::IsInterplayPath(path))
                return false;
        }
    }
    return true;
}

bool ChannelRecorder::MakeRecordNames(ClipParameter& clip, const QStringList& paths, const RecordFormats& formats,
                                      bool broadcast, bool chunked, bool forced, bool showMessages)
{
    const bool hasAudio = clip.mAudioRouting.GetActiveOutputMask() != 0;
    const std::string avid = AvidOptionsOf(clip);
    for (const QString& path : paths) {
        // A forced name is taken as it is: existing files are not counted and the number is not
        // changed.
        if (forced)
            break;
        bool settled = false;
        // Each destination gets two tries. The second is reached when 999 or more numbered files
        // exist under the name; it adds a # and starts numbering afresh.
        for (int attempt = 0; attempt < 2 && !settled; ++attempt) {
            if (attempt == 1)
                clip.mRecordFileName += QLatin1Char('#');
            const NamePathOptionsData tokens = MakeNameTokens(clip);
            int count = 0;
            // A negative counter means that no number is in use yet. When the count call for the
            // plain name returns false the name stays without a number, otherwise numbering starts
            // at 1.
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
                // The counter is shared by all destinations and only goes up here. If the first
                // settles on 3 and the second already holds 7 files, it becomes 8, and as the
                // names are built after this loop both destinations get 8.
                clip.mFileNameCounter = count + 1;
                settled = true;
            }
        }
        // A name that could not be settled matters only if the clip has video or audio to write.
        if (!settled && (clip.mVideoEnabled || hasAudio))
            return Refuse(showMessages, 2, kRecordDestination,
                          RecorderTr("Cannot write to folder ") + DestinationQuoted(path) +
                              RecorderTr(kCheckDestination));
    }

    // Read again because the loop may have changed the name and the counter.
    const NamePathOptionsData tokens = MakeNameTokens(clip);
    const QString name = clip.GetRecordFileName(tokens, chunked);
    const OmekFileFormat* video = formats.video;
    const bool sequence = video->video && !video->container && !video->aiv;
    const QString videoExtension = FormatFirstExtension(video);
    const QString audioExtension = FormatFirstExtension(formats.audio);
    QStringList videoNames, audioNames;
    for (const QString& path : paths) {
        // Formats without the flag get a folder of their own named after the clip: D:/rec/ and
        // Shot give D:/rec/Shot/Shot.mov, with the flag D:/rec/Shot.mov.
        const QString sub = broadcast ? QString() : name + QLatin1Char('/');
        if (clip.mVideoEnabled) {
            QString v = name;
            if (sequence) {
                // The underscore keeps the frame number apart from a name that ends in a digit:
                // Shot12 becomes Shot12_%07d, whereas Shot120000001 could not be told apart again.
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
    // Each list follows the order of the destinations, which is what lets other code address a
    // destination by its index. Essence that is switched off leaves its list empty.
    clip.SetVideoNames(videoNames);
    clip.mAudioNames = audioNames;
    return true;
}

void ChannelRecorder::ApplyChannelTiming(ClipParameter& clip, const ChannelSettings& channel,
                                         const RecordSettings& record) const
{
    // A slave starts without in and out points. This has to happen before the length is taken
    // below.
    if (mCtx.IsSlaveMode())
        clip.mVideoInpoint = clip.mVideoOutpoint = -1;
    clip.SetFrameStart(0);
    // The open-ended count replaces whatever an earlier use left behind before the length is asked
    // for, and the result then becomes the real count.
    clip.mFrameCount = INT_MAX;
    clip.mFrameCount = clip.GetLength(false);
    const int raster = channel.GetRasterId();
    const int height = channel.GetRasterHeight(raster);
    clip.mFields = channel.GetFieldsPerFrame(raster) == 2 ? 2 : 1;
    // Only the heights 480 to 490, 1035 and 1036 give 1: a height of 486 does, while 576 and 1080
    // give 0.
    clip.mTopField = ((height >= 480 && height <= 490) || height == 1035 || height == 1036) ? 1 : 0;
    clip.mAlphaOnly = false;
    // The offset from the record settings applies to timecode type 1 only; with the other types
    // the clip gets 0.
    clip.mTcOffset = channel.mTimecodeType == 1 ? record.mTimecodeOffset : 0;
    clip.mTcSource = channel.mTimecodeType;
    clip.mFrameRate = NormalizeFrameRate(channel.GetFrameRate());
    // If the recording keeps the channel's raster, the channel's aspect and size count. Otherwise
    // the picture has another size, and both must come from the record settings so that the pair
    // fits it.
    if (record.mRasterName == channel.mRaster)
        AspectPair(ChannelAspect(channel), channel.GetWidth(), height, clip.mAspectX, clip.mAspectY);
    else
        AspectPair(record.GetAspect(), record.GetRaster().width, record.GetRaster().height, clip.mAspectX,
                   clip.mAspectY);
    clip.mReel = channel.GetTapeNameFor(clip.mRecordFileName);
}

bool ChannelRecorder::FinishRecordEssence(ClipParameter& clip, const RecordFormats& formats, bool hasAudio) const
{
    const OmekFileFormat* video = formats.video;
    const OmekFileFormat* audio = formats.audio;
    clip.mAudioWithVideo = audio ? audio->aiv : video->aiv;
    clip.mAudioCount = -1;
    // A clip without video still needs a video format, so it becomes black. This must stand before
    // the audio part, which looks at whether video is enabled.
    if (!clip.mVideoEnabled) {
        clip.mVideoFormat = QStringLiteral("black");
        clip.mPixelType = 0;
        clip.mAudioWithVideo = false;
    }
    if (hasAudio) {
        // The same format record on both sides means that audio goes into the video file, so it
        // takes over names and format. Otherwise the audio names made by MakeRecordNames stay and
        // only the format is filled in.
        if (audio == video && clip.mVideoEnabled) {
            clip.mAudioNames = clip.mVideoNames;
            clip.mAudioFormat = clip.mVideoFormat;
        } else {
            clip.mAudioFormat = QString::fromUtf8(OmekFileFormat::GetTypeName(audio));
        }
    }
    // With neither video nor audio there is nothing to record; this refusal carries no message.
    if (!clip.mVideoEnabled && !hasAudio)
        return false;
    clip.mVideoAutoEnable = false;
    clip.mAudioAutoEnable = false;
    return true;
}

// ---- Proxy

QString ChannelRecorder::BuildBurnInText() const
{
    const ProxySettings& proxy = mCtx.settings.mProxy;
    if (!proxy.mBurnInEnabled)
        return QString();
    QString text = proxy.mBurnInSize == 1 ? QStringLiteral("%(f;1)") : QStringLiteral("%(f;0)");
    text += QStringLiteral("%(a;1)");
    // The placeholders are filled in order: position 1 gives %(r;0;390;640;80), every other
    // position %(r;0;10;640;80).
    text += QStringLiteral("%(r;0;%1;%2;%3)").arg(proxy.mBurnInPosition == 1 ? 390 : 10).arg(640).arg(80);
    // The timecode key follows the timecode source the recording takes.
    switch (mCtx.settings.mInput.mTimecodeType) {
    case 3: text += QStringLiteral("%[ltctc]"); break;
    case 4: text += QStringLiteral("%[vitctc]"); break;
    case 6: text += QStringLiteral("%[vtrtc]"); break;
    case 7: text += QStringLiteral("%[dvitctc]"); break;
    case 9: text += QStringLiteral("%[dltctc]"); break;
    case 19: text += QStringLiteral("%[redtimeofday]"); break;
    default: text += QStringLiteral("%[tltimecode]"); break;
    }
    return text;
}

ClipParameter ChannelRecorder::BuildProxyClip(const QStringList& names) const
{
    const ClipParameter& record = mCtx.recordClip;
    const ProxySettings& proxy = mCtx.settings.mProxy;
    // The number indexes the table directly, so a value outside 0 to 6 uses row 0 rather than
    // reading past the end.
    const int format = proxy.mFileFormat >= 0 && proxy.mFileFormat <= 6 ? proxy.mFileFormat : 0;
    const ProxyFormat& table = kProxyFormats[format];
    const QString type = GetProxyFileType(proxy.mFileFormat);
    ClipParameter clip;
    clip.SetVideoNames(names);
    clip.SetFrameStart(0);
    // The proxy covers the recorded range: in 100 and out 350 give 250 frames. An unset out point
    // is replaced by the record's length, which is held at 0 or above.
    std::int64_t count = record.mVideoOutpoint >= 0 ? record.mVideoOutpoint
                                                    : std::max<std::int64_t>(0, record.GetLength(false));
    if (record.mVideoInpoint >= 0)
        count -= record.mVideoInpoint;
    clip.mFrameCount = count;
    clip.mVideoFormat = type;
    clip.mPixelType = table.pixelType;
    clip.mFrameRate = NormalizeFrameRate(record.mFrameRate);
    clip.mTcOffset = record.mTcOffset;
    clip.mTcSource = record.mTcSource;
    clip.mFullRange = record.mFullRange;
    clip.mFields = 1;
    // The pixel aspect is given in thousandths against the fixed 1000 below: an aspect of 1.5 at
    // 720 by 480 gives 1000 to 1000. A width of 0 skips the division and leaves the clip's default
    // value.
    if (proxy.mVideoSizeX > 0)
        clip.mAspectX = static_cast<std::int32_t>(mCtx.settings.mInput.mAspect * proxy.mVideoSizeY /
                                                  proxy.mVideoSizeX * 1000);
    clip.mAspectY = 1000;
    clip.mAudioWithVideo = true;
    clip.mVideoOptions = QString::fromLatin1(table.videoOptions);
    clip.mAudioOptions = QString::fromLatin1(table.audioOptions);
    if (format == ProxySettings::Afn100) {
        clip.mSizeX = proxy.mVideoSizeX;
        clip.mSizeY = proxy.mVideoSizeY;
    }

    // This format is written without audio, so no output is active and the audio fields keep their
    // defaults.
    if (format == ProxySettings::M2v) {
        clip.mAudioRouting.SetActiveOutputMask(0);
    } else {
        const int pair = proxy.mAudioRouting;
        if (pair >= 1 && pair <= 8) {
            QemCore::AudioRoutingConfig routing(record.mAudioRouting.GetInputSize(),
                                                record.mAudioRouting.GetOutputSize());
            routing.SetActiveOutputMask(0x3);
            // A pair number from 1 to 8 selects two neighbouring inputs for outputs 0 and 1: pair
            // 2 takes inputs 2 and 3. Any other number keeps the routing of the record.
            routing.AddRouting(2 * pair - 2, 0, 0.0);
            routing.AddRouting(2 * pair - 1, 1, 0.0);
            clip.mAudioRouting = routing;
        } else {
            clip.mAudioRouting = record.mAudioRouting;
        }
        clip.mAudioNames = names;
        clip.mAudioCount = -1;
        clip.mAudioFormat = type;
        clip.mAudioFrequency = 48000;
        clip.mAudioBits = 16;
    }

    return clip;
}

SyncEffectList ChannelRecorder::BuildProxyEffects() const
{
    const ProxySettings& proxy = mCtx.settings.mProxy;
    SyncEffectList effects;
    // The burn-in text goes out escaped for option strings. When escaping
    // fails the proxy has no burn-in: the raw text could end the option
    // value and add options of its own.
    std::string escaped;
    const std::string text = BuildBurnInText().toStdString();
    if (!OmekOptionEscapeToString(escaped, text)) {
        CLIENTCORE_LOG(2, 0, "!QemCore::ToTrigraph()", "bc::ClientCore::SetupRecordProxy");
        escaped.clear();
    }
    // The effect is added in each case; with the burn-in switched off, its text is empty.
    effects.push_back(qMakePair(QStringLiteral("burninstr"),
                                QStringLiteral("text=\"") + QString::fromStdString(escaped) + QLatin1Char('"')));
    // Heights are measured against 480 lines: 360 gives a scale of 0.75, while 480 gives exactly 1
    // and needs no resize.
    const double yscale = proxy.mVideoSizeY / 480.0;
    if (yscale != 1.0)
        effects.push_back(qMakePair(QStringLiteral("imageresize"), QStringLiteral("yscale=%1").arg(yscale)));

    return effects;
}

bool ChannelRecorder::SetupRecordProxy()
{
    ClipParameter& record = mCtx.recordClip;
    // Cleared first and filled only at the very end, so paths in the record clip mean that the
    // engine accepted the proxy slot.
    record.mProxyPaths.clear();
    const ProxySettings& proxy = mCtx.settings.mProxy;
    // No proxy is made while clip chunking is on. Returning true lets the recording go ahead
    // without one; setting the slot to -1 keeps an earlier proxy slot from being used again.
    if (!proxy.mEnabled || mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
        mCtx.omek.SetProxySlot(-1);
        return true;
    }
    const QString type = GetProxyFileType(proxy.mFileFormat);
    const NamePathOptionsData tokens = MakeNameTokens(record);
    const bool vdcpSlave = mCtx.IsSlaveMode() && mCtx.IsVdcpMode();
    QStringList names;
    for (int i = 0; i < record.mVideoNames.size(); ++i)
        names.append(record.GetProxyFilePath(i, proxy, tokens, vdcpSlave));
    const ClipParameter clip = BuildProxyClip(names);
    const SyncEffectList effects = BuildProxyEffects();

    const std::string avid = AvidOptionsOf(record);
    QString existing;
    // One existing file is enough to give up the proxy for all destinations. If there are several,
    // the message names the last one found.
    for (const QString& name : names)
        if (mCtx.omek.CheckExists(name, false, type, avid))
            existing = name;
    if (!existing.isEmpty()) {
        mCtx.omek.SetProxySlot(-1);
        mCtx.notices.Message(2, RecorderTr("Proxy failed"),
                             RecorderTr("Cannot create proxy for record.\nFile ") + QLatin1Char('"') + existing +
                                 QLatin1Char('"') + RecorderTr(" already exists."));
        return true;
    }
    const int slot = mCtx.engineSlots.proxy;
    // The slot is filled before it is made the proxy slot, so the engine is not pointed at old
    // content. Unlike an existing file, a failure here returns false.
    if (!mCtx.omek.FillSlot(slot, std::vector<ClipParameter>{clip}, mCtx.settings.mInput, true, effects)) {
        mCtx.omek.SetProxySlot(-1);
        return false;
    }
    if (!mCtx.omek.SetProxySlot(slot))
        return false;
    record.mProxyPaths = names;
    return true;
}

}  // namespace bc
