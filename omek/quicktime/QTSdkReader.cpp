// The reader over the QuickTime SDK layer: opening, the track set-up, the
// output table, audio, timecode, captions and video decoding.
#include "omek/quicktime/QTSdkReader.h"

#include "omek/codec/QemCineForm.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTables.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTNativeWriter.h"
#include "platform/os/BufferedFile.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace QemQuickTime {
namespace Sdk {

namespace {

// Mask 64 lines carry the source and line; the others the value 'mInt'.
#define SR_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QT_SOURCE text)
#define SR_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, std::int64_t(value), text)

constexpr OSType kVideo = FourCC("vide");
constexpr OSType kSound = FourCC("soun");
constexpr OSType kTimeCode = FourCC("tmcd");
constexpr OSType kCaption = FourCC("clcp");
constexpr OSType kCineForm = FourCC("CFHD");
// The most samples fed after a sample in decode order for its picture to
// come out (a decoder holds at most 16 pictures for reordering).
constexpr std::int64_t kMk3FeedAhead = 32;

std::uint32_t Be32(const std::uint8_t* p) { return ReadBe32(p); }

std::uint32_t Bcd(int value) { return std::uint32_t(((value / 10) % 10) << 4 | (value % 10)); }

// Whether a file begins as a movie of atoms does (an AVI or another file
// the run-time layer reads does not).
bool StartsWithAnAtom(const char* path)
{
    qemos::BufferedFile f;
    std::uint8_t head[8] = {};
    if (f.Open(path, qemos::BufferedFile::ReadOnly) != 0 || f.ReadExactly(head, sizeof head) != 0)
        return false;
    const std::uint32_t type = Be32(head + 4);
    for (const std::uint32_t atom : {FourCC("ftyp"), FourCC("moov"), FourCC("mdat"), FourCC("wide"), FourCC("free"),
                                     FourCC("skip"), FourCC("pnot"), FourCC("uuid")})
        if (type == atom)
            return true;
    return false;
}

// Releases what a record owns (sessions, handles).
void ReleaseRecord(QTReader::OutputStream& o)
{
    if (o.mImageDescription) {
        DisposeHandle(o.mImageDescription);
        o.mImageDescription = nullptr;
    }
    if (o.mSession) {
        ICMDecompressionSessionRelease(o.mSession);
        o.mSession = nullptr;
    }
    if (o.mExtraction) {
        MovieAudioExtractionEnd(o.mExtraction);
        o.mExtraction = nullptr;
    }
}

}  // namespace

QemCore::Stash2<QTReader>& ReaderPool()
{
    static QemCore::Stash2<QTReader> pool(10, "QemCore::Stash2<class QemQuickTime::Sdk::QTReader>",
                                          [] { return std::unique_ptr<QTReader>(new QTReader); });
    return pool;
}

// ---------------------------------------------------------------------------
// QTReader: opening and closing

QTReader::QTReader() = default;

QTReader::~QTReader() { Close(); }

OSErr QTReader::QT7CreateMovieFromMovieFile(const char* path)
{
    // The run-time layer builds its index from the sample tables as they
    // stand, so a table that claims more samples than its track has would
    // cost memory and time out of all proportion to the file: the tables
    // are read here first, and such a movie is refused. A file the parser
    // cannot read is left to the run-time layer to judge.
    if (StartsWithAnAtom(path)) {
        Native::FileData tables;
        Native::Parser parser;
        parser.SetFileData(&tables);
        parser.mSkipChunkOffsets = true;
        parser.Parse(path);
        mIsFragmented = tables.mIsFragmentedMovie;
        std::string reason;
        if (!tables.SampleTablesHold(&reason)) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_QT_SOURCE "QTReader::QT7CreateMovieFromMovieFile - %s refused: %s", path,
                               reason.c_str());
            return qtBadMovieErr;
        }
    }
    std::string name(path);
    std::replace(name.begin(), name.end(), '/', '\\');
    const OSType kind = name.find('\\') != std::string::npos ? FourCC("cfwp") : FourCC("cfpp");
    bool yes = true;
    QTNewMoviePropertyElement properties[4];
    properties[0] = {FourCC("dloc"), kind, 4, name.c_str(), 0};
    properties[1] = {FourCC("mins"), FourCC("aurn"), 1, &yes, 0};
    properties[2] = {FourCC("mprp"), FourCC("actv"), 1, &yes, 0};
    properties[3] = {FourCC("mprp"), FourCC("intn"), 1, &yes, 0};
    const OSErr rc = NewMovieFromProperties(4, properties, &mMovie);
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::QT7CreateMovieFromMovieFile(): ERROR - NewMovieFromProperties() failed! See 'mInt' "
                     "for return code.");
    return rc;
}

OSErr QTReader::QT7EndReading()
{
    for (auto& o : mOutputs)
        ReleaseRecord(o);
    OSErr rc = noErr;
    if (mMovie) {
        rc = DisposeMovie(mMovie);
        mMovie = nullptr;
    }
    return rc;
}

OSErr QTReader::Close()
{
    OSErr rc = QT7EndReading();
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::~QTReader - QTReader::QT7EndReading failed.");
    mpCineFormDecoder.reset();
    mOutputs.clear();
    mInitialized = false;
    mPath.clear();
    return rc;
}

namespace {

// A track of more than one media edit is read through all of them: each
// edit shows its media from its media time for its duration, and the
// timeline frames follow one another. The first edit maps as a single edit
// does (a display-ordered media keeps its own numbering); the later ones
// lie as far from it as their media times say.
void SetUpEditRuns(QTReader::OutputStream& item, const QTTrackRecord* record, TimeScale movieScale)
{
    item.mEditRuns.clear();
    if (!record || movieScale <= 0 || item.mTimeScale <= 0)
        return;
    int media = 0;
    for (const auto& e : record->edit.entries)
        media += e.mediaTime != -1;
    if (media < 2)
        return;
    std::int64_t firstOfFirst = -1;
    std::int64_t frame = 0;
    for (const auto& e : record->edit.entries) {
        if (e.mediaTime == -1)
            continue;  // an empty edit shows no frame of the media
        if (e.rate != 0x10000) {
            SR_TRACE(e.rate, "QTReader::Init - edit_rate != fixed1: the edits are not applied");
            item.mEditRuns.clear();
            return;
        }
        const TimeValue64 span = TimeValue64(double(e.duration) * item.mTimeScale / movieScale + 0.5);
        std::int64_t first = 0, last = 0;
        if (span <= 0 || MediaDisplayTimeToSampleNum(item.mMedia, e.mediaTime, &first, nullptr, nullptr) != noErr ||
            MediaDisplayTimeToSampleNum(item.mMedia, e.mediaTime + span - 1, &last, nullptr, nullptr) != noErr ||
            first < 1 || last < first) {
            SR_TRACE(e.mediaTime, "QTReader::Init - an edit outside the media: the edits are not applied");
            item.mEditRuns.clear();
            return;
        }
        if (firstOfFirst < 0)
            firstOfFirst = MediaHasDisplayOffsets(item.mMedia) ? first - 1 : 0;
        QTReader::OutputStream::EditRun run;
        run.firstFrame = frame;
        run.count = last - first + 1;
        run.firstSample = first - firstOfFirst;
        item.mEditRuns.push_back(run);
        frame += run.count;
    }
}

}  // namespace

std::int64_t QTReader::OutputStream::SampleOfFrame(std::int64_t first) const
{
    for (const EditRun& run : mEditRuns)
        if (first - 1 >= run.firstFrame && first - 1 < run.firstFrame + run.count)
            return run.firstSample + (first - 1 - run.firstFrame);
    return 0;
}

OSErr QTReader::Init(const char* path, const char*)
{
    if (!path || !*path)
        return paramErr;
    OSErr rc = QT7CreateMovieFromMovieFile(path);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::Init(): ERROR - QT7GetFileMovieStructure() failed! See 'mInt' for return code.");
        return rc;
    }
    mPath = path;
    // A fragmented movie's sound is its stored samples one after another,
    // as ffmpeg decodes it: its writer puts the start delay that an edit
    // would give into the first sound sample's duration or a jump after the
    // movie atom's samples, times at which nothing is stored (counted, they
    // failed to read at the clip's end).
    if (mIsFragmented)
        QtLayer::CloseSoundGaps(mMovie);
    FixMovieDuration(mMovie);
    if (mIsFragmented) {
        // The header of a fragmented movie lasts as long as the samples
        // before its first fragment (none, when its tables are empty): the
        // movie lasts as long as the longest track its fragments make.
        TimeValue64 longest = 0;
        for (const auto& t : mMovie->tracks)
            if (t && t->timeScale > 0 && t->displayEnd > t->displayStart)
                longest = std::max<TimeValue64>(longest, ((t->displayEnd - t->displayStart) * mMovie->timeScale +
                                                          t->timeScale - 1) / t->timeScale);
        if (longest > mMovie->duration) {
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               "QTReader::Init - fragmented movie: its duration %lld is taken as its longest "
                               "track's, %lld",
                               static_cast<long long>(mMovie->duration), static_cast<long long>(longest));
            mMovie->duration = longest;
        }
    }
    const std::int32_t tracks = GetMovieTrackCount(mMovie);
    if (tracks <= 0)
        return qtNoDescriptionErr;

    // The main video track: the longest video media, the first on a tie.
    std::int32_t mainVideo = 0;
    TimeValue64 longest = -1;
    for (std::int32_t i = 1; i <= tracks; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(mMovie, i));
        OSType type = 0;
        if (!media || GetMediaHandlerDescription(media, &type) != noErr || type != kVideo)
            continue;
        const TimeValue64 d = GetMediaDuration(media);
        if (d > longest) {
            longest = d;
            mainVideo = i;
        }
    }
    const TimeScale movieScale = GetMovieTimeScale(mMovie);
    const double movieDuration = movieScale > 0 ? double(GetMovieDuration(mMovie)) / movieScale : 0.0;
    bool haveSound = false, haveTimeCode = false, haveCaption = false;
    rc = noErr;
    for (std::int32_t i = 1; i <= tracks && rc == noErr; ++i) {
        Track track = GetMovieIndTrack(mMovie, i);
        Media media = track ? GetTrackMedia(track) : nullptr;
        OSType type = 0;
        if (!media || GetMediaHandlerDescription(media, &type) != noErr)
            continue;
        const bool wanted = (type == kCaption && !haveCaption) || (type == kSound && !haveSound) ||
                            (type == kTimeCode && !haveTimeCode) || (type == kVideo && i == mainVideo);
        if (!wanted)
            continue;
        const std::int64_t count = GetMediaSampleCount(media);
        const TimeScale scale = GetMediaTimeScale(media);
        TimeValue64 display = GetMediaDisplayDuration(media);
        if (count <= 0) {
            SR_TRACE(i, "QTReader::Init - media_sample_count <= 0");
            continue;
        }
        if (scale <= 0) {
            SR_TRACE(i, "QTReader::Init - media_timescale <= 0");
            continue;
        }
        if (display <= 0) {
            SR_TRACE(i, "QTReader::Init - media_display_duration <= 0");
            continue;
        }
        mOutputs.emplace_back();
        OutputStream& item = mOutputs.back();
        item.mId = i;
        item.mMovieDuration = movieDuration;
        item.mMediaType = type;
        item.mTrack = track;
        item.mMedia = media;
        item.mTimeScale = scale;
        item.mSampleCount = count;
        // The media time shown at track time 0.
        const QTTrackRecord* record = track;
        item.mTrackStart = record->edit.present && record->edit.mediaTime > 0 ? record->edit.mediaTime : 0;
        item.mStartTime = record->edit.present && movieScale > 0 ? double(record->edit.emptyDuration) / movieScale : 0;
        if (item.mTrackStart > 0 && type == kVideo) {
            std::int64_t s = 0;
            if (MediaDisplayTimeToSampleNum(media, item.mTrackStart, &s, nullptr, nullptr) != noErr || s == 0) {
                SR_TRACE(i, "QTReader::Init - MediaDisplayTimeToSampleNum() failed");
            } else if (!MediaHasDisplayOffsets(media)) {
                item.mMediaStartOffset = std::max<std::int64_t>(s - 1, 0);
            }
            SR_TRACE(item.mMediaStartOffset, "QTReader::Init - item.mMediaStartOffset");
        }
        if (type == kVideo)
            SetUpEditRuns(item, record, movieScale);
        if (type == kCaption) {
            haveCaption = true;
            if (GetMediaSampleDescriptionCount(media) < 1) {
                SR_ERROR("QTReader::Init - No valid SampleDescription found for closed caption track");
                rc = qtNoDescriptionErr;
                break;
            }
            Handle h = NewHandleClear(16);
            if (!h) {
                SR_ERROR("QTReader::Init - Failed to allocate SampleDescriptionHandle");
                rc = qtAllocErr;
                break;
            }
            rc = GetMediaSampleDescription(media, 1, h);
            if (rc != noErr)
                SR_TRACE(rc, "QTReader::Init - GetMediaSampleDescription() failed");
            else
                std::memcpy(item.mClosedCaptionDescription, h->data(), std::min<std::size_t>(16, h->size()));
            DisposeHandle(h);
        } else if (type == kSound) {
            haveSound = true;
            item.mSourceDuration = double(display);
            rc = QT7CreateNewAudioExtractionSession(item);
            if (rc != noErr)
                GlobalOmekLog.Logf(OmekLogTrace, rc,
                                   "QTReader::Init(): ERROR - QT7CreateNewAudioExtractionSession() failed for track "
                                   "#%d! Return code: %d.",
                                   i, int(rc));
        } else if (type == kTimeCode) {
            haveTimeCode = true;
            if (GetMediaSampleDescriptionCount(media) < 1) {
                SR_ERROR("QTReader::Init - No valid TimeCodeDescription found for time code track");
                rc = qtNoDescriptionErr;
                break;
            }
            Handle h = NewHandleClear(38);
            if (!h) {
                SR_ERROR("QTReader::Init - Failed to allocate TimeCodeDescriptionHandle");
                rc = qtAllocErr;
                break;
            }
            rc = GetMediaSampleDescription(media, 1, h);
            if (rc != noErr) {
                SR_TRACE(rc, "QTReader::Init - GetMediaSampleDescription() failed");
            } else if (h->size() < 34) {
                SR_TRACE(std::int64_t(h->size()), "QTReader::Init - GetMediaSampleDescription() failed");
                rc = qtBadDescriptionErr;
            } else {
                // The whole description is checked before its fields are used.
                std::memcpy(item.mTimeCodeDescription, h->data(), std::min<std::size_t>(38, h->size()));
                const std::uint8_t* d = h->data();
                item.mTcFlags = Be32(d + 20);
                item.mTcTimeScale = std::int32_t(Be32(d + 24));
                item.mTcFrameDuration = std::int32_t(Be32(d + 28));
                item.mTcFrames = d[32];
                if (h->size() > 38) {
                    // Taken longer than the field, so that the field's cut
                    // falls at a character boundary of the whole name.
                    char name[64] = {};
                    if (TCGetSourceName(media, name, sizeof name) != noErr)
                        SR_TRACE(0, "QTReader::Init - TCGetCurrentTimeCode() failed");
                    QemCore::CopyUtf8Field(item.mReelName, sizeof item.mReelName, name);
                }
            }
            DisposeHandle(h);
        } else if (type == kVideo) {
            rc = SetUpVideo(item, i);
        }
    }
    if (rc == noErr)
        mInitialized = true;
    return rc;
}

OSErr QTReader::SetUpVideo(OutputStream& item, std::int32_t index)
{
    Media media = item.mMedia;
    const std::int32_t count = GetMediaSampleDescriptionCount(media);
    if (count < 1) {
        SR_TRACE(index, "QTReader::Init(): ERROR - No valid SampleDescription found for video track! See 'mInt' for "
                        "track index. Returning failure.");
        return qtNoDescriptionErr;
    }
    OSErr rc = noErr;
    bool accepted = false;
    TimeValue64 display = GetMediaDisplayDuration(media);
    for (std::int32_t k = 1; k <= count && !accepted; ++k) {
        SR_TRACE(k, "QTReader::Init(): Examining sample description for video track. See 'mInt' for index.");
        if (item.mImageDescription) {
            SR_TRACE(k, "QTReader::Init(): Cleaning up previous sample description for video track. See 'mInt' for "
                        "index.");
            DisposeHandle(item.mImageDescription);
            item.mImageDescription = nullptr;
        }
        Handle h = NewHandle(0);
        rc = h ? GetMediaSampleDescription(media, k, h) : qtAllocErr;
        if (rc != noErr || !h || h->size() < 86) {
            SR_TRACE(rc, "QTReader::Init(): ERROR - GetMediaSampleDescription() failed! See 'mInt' for return code.");
            DisposeHandle(h);
            if (rc == noErr)
                rc = qtBadDescriptionErr;
            continue;
        }
        item.mImageDescription = h;
        const std::uint8_t* d = h->data();
        item.mCodec = Be32(d + 4);
        item.mVendor = Be32(d + 20);
        item.mWidth = std::int16_t(ReadBe16(d + 32));
        item.mHeight = std::int16_t(ReadBe16(d + 34));
        item.mDepth = std::int16_t(ReadBe16(d + 82));
        if (item.mDepth > 32) {
            if (item.mDepth == 34 || item.mDepth == 36 || item.mDepth == 40)
                item.mDepth -= 32;
            else
                SR_TRACE(item.mDepth, "QTReader::Init(): ERROR - Unsupported bits per pixel encountered! See 'mInt' "
                                      "for value. Skipping sample description.");
        }
        // A first frame longer than the second shortens the display duration.
        TimeValue64 first = -1, d1 = 0, next = -1, d2 = 0;
        if (GetMediaNextInterestingDisplayTime(media, nextTimeMediaSample | nextTimeEdgeOK, 0, 1.0, &first, &d1) !=
            noErr) {
            SR_TRACE(0, "QTReader::Init - GetMediaNextInterestingDisplayTime() failed");
        } else if (first != -1 && d1 > 0) {
            if (GetMediaNextInterestingDisplayTime(media, nextTimeMediaSample, first + d1, 1.0, &next, &d2) !=
                noErr) {
                SR_TRACE(0, "QTReader::Init - GetMediaNextInterestingDisplayTime(2) failed");
            } else if (next != -1 && d2 > 0) {
                const TimeValue64 offset = d1 - d2;
                if (offset != 0)
                    SR_TRACE(offset, "QTReader::Init - media offset detected");
                if (offset < 0)
                    SR_TRACE(offset, "QTReader::Init - media_duration_offset < 0");
                else
                    display -= offset;
            }
        }
        item.mFrameRate = display > 0 ? double(item.mSampleCount) * item.mTimeScale / double(display) : 0.0;
        item.mFieldCount = 1;
        item.mFieldDetail = 0;
        item.mDecodeAccuracy = 1023;
        rc = ProcessImageDescriptionExtensions(h, item);
        if (rc != noErr) {
            SR_TRACE(rc, "QTReader::Init(): ERROR - ProcessImageDescriptionExtensions() failed! See 'mInt' for "
                         "return code.");
            continue;
        }
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           "QTReader::Init(): About to add video track to output stream list. Width: %d, height: %d, "
                           "media time scale: %d, duration: %d, sample count: %d.",
                           item.mWidth, item.mHeight, int(item.mTimeScale), int(display), int(item.mSampleCount));
        accepted = true;
        if (k < count)
            SR_TRACE(index, "QTReader::Init(): Ignoring superfluous sample descriptions for video track. See 'mInt' "
                            "for track index.");
    }
    if (!accepted) {
        SR_TRACE(index, "QTReader::Init(): Failed to determine sample description for video track! Skipping track.");
        return rc;
    }
    const std::int64_t bytes = std::int64_t(item.mWidth) * item.mHeight * 4;
    if (bytes <= 0 || bytes > 0x7FFFF000 || !item.mSampleData.Request(int(bytes))) {
        SR_TRACE(bytes, "QTReader::Init(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for requested byte "
                        "count. Returning failure.");
        return qtAllocErr;
    }
    if (item.mCodec == kCineForm) {
        if (!InitCineForm(item)) {
            SR_ERROR("QTReader::Init - InitCineForm() failed");
            return paramErr;
        }
        return noErr;
    }
    item.mOmekPixelType = QuickTime::GetCodecPixelType(item.mCodec, item.mVendor);
    if (item.mOmekPixelType == 0) {
        SR_ERROR("QTReader::Init - item.mOmekPixelType == OmekTypeUnknown");
        return paramErr;
    }
    if (QuickTime::IsUncompressedFormat(item.mCodec))
        return noErr;
    rc = QT7CreateDecompressionSession(item);
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::Init - QT7CreateDecompressionSession() failed");
    return rc;
}

std::int32_t FixMovieDuration(Movie movie)
{
    if (!movie) {
        SR_ERROR("QemQuickTime::Sdk::FixMovieDuration - !movie");
        return 2;
    }
    const std::int32_t tracks = GetMovieTrackCount(movie);
    if (tracks == 0) {
        SR_TRACE(GetMovieDuration(movie), "QemQuickTime::Sdk::FixMovieDuration - movie duration");
        SR_TRACE(GetMovieDuration(movie), "QemQuickTime::Sdk::FixMovieDuration - movie duration fixed");
        return 0;
    }
    // Every track must be sound with one edit of rate 1 that shows less than
    // its media, and the movie as long as that edit.
    const TimeScale movieScale = GetMovieTimeScale(movie);
    for (std::int32_t i = 1; i <= tracks; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = track ? GetTrackMedia(track) : nullptr;
        if (!media)
            return 1;
        OSType type = 0;
        if (GetMediaHandlerDescription(media, &type) != noErr) {
            SR_TRACE(0, "QemQuickTime::Sdk::FixMovieDuration - GetMediaHandlerDescription() failed");
            return 14;
        }
        if (type != kSound) {
            SR_TRACE(0, "QemQuickTime::Sdk::FixMovieDuration - type != SoundMediaType");
            return 14;
        }
        const QtLayer::EditInfo& e = track->edit;
        if (!e.present || e.editCount < 1) {
            SR_TRACE(0, "QemQuickTime::Sdk::FixMovieDuration - GetTrackNextInterestingTime() failed");
            return 1;
        }
        if (e.mediaTime == -1) {
            SR_TRACE(0, "QemQuickTime::Sdk::FixMovieDuration - edit_media_time == -1");
            return 1;
        }
        if (e.rate != 0x10000) {
            SR_TRACE(e.rate, "QemQuickTime::Sdk::FixMovieDuration - edit_rate != fixed1");
            return 1;
        }
        if (e.editCount > 1 || e.emptyDuration > 0) {
            SR_TRACE(0, "QemQuickTime::Sdk::FixMovieDuration - edit_track_start != -1");
            return 1;
        }
        const TimeScale mediaScale = GetMediaTimeScale(media);
        const TimeValue64 mediaDuration = GetMediaDuration(media);
        const TimeValue64 trackDuration = GetTrackDuration(track);
        const TimeValue64 inMedia = movieScale > 0 ? (trackDuration * mediaScale + movieScale - 1) / movieScale : 0;
        if (inMedia == mediaDuration) {
            SR_TRACE(inMedia, "QemQuickTime::Sdk::FixMovieDuration - test_movie_duration == test_media_duration");
            return 1;
        }
        const TimeValue64 mediaInMovie = mediaScale > 0 ? mediaDuration * movieScale / mediaScale : 0;
        if (GetMovieDuration(movie) != mediaInMovie && GetMovieDuration(movie) != trackDuration) {
            SR_TRACE(GetMovieDuration(movie),
                     "QemQuickTime::Sdk::FixMovieDuration - test_movie_duration != test_media_duration");
            return 1;
        }
    }
    SR_TRACE(GetMovieDuration(movie), "QemQuickTime::Sdk::FixMovieDuration - movie duration");
    TimeValue64 duration = 0;
    for (std::int32_t i = 1; i <= tracks; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(track);
        // The track shows the rest of its media from time 0 at the media's
        // scale. Its edit's media time stays where it starts: the samples
        // before it prime the decoder (the 1024 of AAC), and shown they
        // would put every sample that late.
        if (SetMovieTimeScale(movie, GetMediaTimeScale(media)) != noErr) {
            SR_TRACE(0, "QemQuickTime::Sdk::FixMovieDuration - SetMovieTimeScale() failed");
            return 1;
        }
        QtLayer::EditInfo& e = track->edit;
        const TimeValue64 start =
            e.mediaTime > 0 && e.mediaTime < GetMediaDuration(media) ? e.mediaTime : TimeValue64(0);
        const TimeValue64 shown = GetMediaDuration(media) - start;
        e.present = start > 0;
        e.editCount = 1;
        e.mediaTime = start;
        e.firstDuration = e.trackDuration = shown;
        e.entries.assign(1, QtLayer::EditInfo::Entry{shown, start, 0x10000});
        duration = std::max(duration, shown);
    }
    movie->duration = duration;
    SR_TRACE(GetMovieDuration(movie), "QemQuickTime::Sdk::FixMovieDuration - movie duration fixed");
    return 0;
}

// ---------------------------------------------------------------------------
// Sound

OSErr QTReader::QT7CreateNewAudioExtractionSession(OutputStream& o)
{
    GlobalOmekLog.Logf(OmekLogTrace, o.mId,
                       "QTReader::QT7CreateNewAudioExtractionSession(): Creating fresh session for output #%d.", o.mId);
    OSErr rc = SetMovieActive(mMovie, true);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - SetMovieActive() failed! See 'mInt' "
                     "for return code.");
        return rc;
    }
    // Only this sound track is extracted.
    for (std::int32_t i = 1; i <= GetMovieTrackCount(mMovie); ++i) {
        Track t = GetMovieIndTrack(mMovie, i);
        OSType type = 0;
        if (t && GetMediaHandlerDescription(GetTrackMedia(t), &type) == noErr && type == kSound)
            SetTrackEnabled(t, t == o.mTrack);
    }
    rc = SetTrackEnabled(o.mTrack, true);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - SetTrackEnabled() failed! See'mInt' "
                     "for return code.");
        return rc;
    }
    if (o.mExtraction) {
        rc = MovieAudioExtractionEnd(o.mExtraction);
        o.mExtraction = nullptr;
        if (rc != noErr) {
            SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - MovieAudioExtractionEnd() failed! "
                         "See 'mInt' for return code.");
            return rc;
        }
    }
    rc = MovieAudioExtractionBegin(mMovie, 0, &o.mExtraction);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - MovieAudioExtractionBegin() failed! "
                     "See 'mInt' for return code.");
        return rc;
    }
    rc = MovieAudioExtractionSetDiscrete(o.mExtraction, true);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - MovieAudioExtractionSetProperty('disc') "
                     "failed! See 'mInt' for return code.");
        return rc;
    }
    AudioStreamBasicDescription format;
    rc = MovieAudioExtractionGetFormat(o.mExtraction, &format);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - MovieAudioExtractionGetProperty('asbd') "
                     "failed! See 'mInt' for return code.");
        return rc;
    }
    if (o.mDescriptionFormat == 0) {
        const std::int32_t count = GetMediaSampleDescriptionCount(o.mMedia);
        if (count < 1) {
            SR_TRACE(count, "QTReader::QT7CreateNewAudioExtractionSession - GetMediaSampleDescriptionCount() failed");
            return qtNoDescriptionCountErr;
        }
        Handle h = NewHandle(0);
        if (!h) {
            SR_TRACE(qtAllocErr, "QTReader::QT7CreateNewAudioExtractionSession - !pp_sd");
            return qtAllocErr;
        }
        rc = qtBadDescriptionErr;
        for (std::int32_t k = 1; k <= count; ++k) {
            rc = GetMediaSampleDescription(o.mMedia, k, h);
            if (rc == noErr)
                break;
            SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession - GetMediaSampleDescription() failed");
        }
        if (rc == noErr && h->size() < 36) {
            SR_TRACE(qtBadDescriptionErr, "QTReader::QT7CreateNewAudioExtractionSession - !*pp_sd");
            rc = qtBadDescriptionErr;
        }
        if (rc == noErr) {
            const std::uint8_t* d = h->data();
            const int version = ReadBe16(d + 16);
            o.mDescriptionVersion = version;
            o.mDescriptionFormat = Be32(d + 4);
            o.mDescriptionVendor = Be32(d + 20);
            if (version == 0) {
                o.mDescriptionBits = ReadBe16(d + 26);
                const std::uint32_t f = o.mDescriptionFormat;
                if ((f == FourCC("in24") || f == FourCC("ni24")) && o.mDescriptionBits != 24) {
                    o.mDescriptionBits = 24;
                    SR_ERROR("QTReader::QT7CreateNewAudioExtractionSession - audio sample size patched to 24 for "
                             "24-bit integer audio using sound description version 0");
                } else if ((f == FourCC("in32") || f == FourCC("ni32")) && o.mDescriptionBits != 32) {
                    o.mDescriptionBits = 32;
                    SR_ERROR("QTReader::QT7CreateNewAudioExtractionSession - audio sample size patched to 32 for "
                             "32-bit integer audio using sound description version 0");
                }
            } else if (version == 1 && h->size() >= 52) {
                o.mDescriptionBits = std::int32_t(Be32(d + 40)) * 8;
            } else if (version == 2 && h->size() >= 72) {
                o.mDescriptionBits = std::int32_t(Be32(d + 60));
                o.mDescriptionFormatFlags = Be32(d + 64);
            } else {
                SR_TRACE(version, "QTReader::QT7CreateNewAudioExtractionSession - invalid version");
                rc = qtBadDescriptionErr;
            }
        }
        DisposeHandle(h);
        if (rc != noErr) {
            o.mDescriptionFormat = 0;
            return rc;
        }
    }
    AudioStreamBasicDescription& x = o.mExtractionFormat;
    x = AudioStreamBasicDescription();
    x.mSampleRate = format.mSampleRate;
    x.mFormatID = FourCC("lpcm");
    x.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    x.mChannelsPerFrame = format.mChannelsPerFrame;
    if (QuickTime::IsUncompressedFormat(o.mDescriptionFormat) && o.mDescriptionBits > 0)
        x.mBitsPerChannel = std::uint32_t(o.mDescriptionBits);
    else if (o.mDescriptionFormat == FourCC("mp4a"))
        x.mBitsPerChannel = 16;
    else
        x.mBitsPerChannel = 32;
    x.mFramesPerPacket = 1;
    x.mBytesPerFrame = x.mBytesPerPacket = x.mChannelsPerFrame * x.mBitsPerChannel / 8;
    o.mSourceFormat = o.mDescriptionFormat;
    o.mSourceChannels = std::int32_t(x.mChannelsPerFrame);
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       "QTReader::QT7CreateNewAudioExtractionSession(): Dumping session configuration. Bits per "
                       "sample: %d, channels per sample frame: %d, sample rate: %f.",
                       int(x.mBitsPerChannel), int(x.mChannelsPerFrame), x.mSampleRate);
    rc = MovieAudioExtractionSetFormat(o.mExtraction, x);
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::QT7CreateNewAudioExtractionSession(): ERROR - MovieAudioExtractionSetProperty('asbd') "
                     "failed! See 'mInt' for return code.");
    return rc;
}

OSErr QTReader::QT7ReadSamples(std::int64_t start, std::int32_t count, OutputStream& o, bool* end)
{
    const TimeScale movieScale = GetMovieTimeScale(mMovie);
    const std::int64_t limit =
        movieScale > 0 ? std::int64_t(double(GetMovieDuration(mMovie)) / movieScale * o.mTimeScale + 0.5) : 0;
    if (start < 0 || start > limit) {
        GlobalOmekLog.Logf(OmekLogTrace, paramErr,
                           "QTReader::QT7ReadSamples(): ERROR - 'start' exceeds Movie duration. start: %d, max: "
                           "%lld. Returning failure.",
                           int(start), static_cast<long long>(limit));
        return paramErr;
    }
    OSErr rc = noErr;
    if (o.mReadCount >= o.mRenewalThreshold || !o.mExtraction) {
        rc = QT7CreateNewAudioExtractionSession(o);
        if (rc != noErr) {
            SR_TRACE(rc, "QTReader::QT7ReadSamples(): ERROR - QT7CreateNewAudioExtractionSession() failed! See 'mInt' "
                         "for return code.");
            return rc;
        }
        o.mReadCount = 0;
        o.mFramesRead = 0;
    }
    if (start != o.mLastReadStart)
        ++o.mReadCount;
    o.mLastReadStart = start;
    rc = MovieAudioExtractionSetTime(o.mExtraction, start, o.mTimeScale);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadSamples(): ERROR - MovieAudioExtractionSetProperty('time') failed! See 'mInt' "
                     "for return code.");
        return rc;
    }
    std::uint32_t frames = std::uint32_t(count), flags = 0;
    rc = MovieAudioExtractionFillBuffer(o.mExtraction, &frames, o.mBuffer, std::uint32_t(o.mBufferSize), &flags);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadSamples(): ERROR - MovieAudioExtractionFillBuffer() failed! See 'mInt' for "
                     "return code.");
        return rc;
    }
    o.mFramesRead += frames;
    o.mBytesFilled = std::int32_t(frames * o.mExtractionFormat.mBytesPerFrame);
    if (flags & kQTMovieAudioExtractionComplete) {
        SR_TRACE(o.mId, "QTReader::QT7ReadSamples(): Finished reading for track. See 'mInt' for track number.");
        if (end)
            *end = true;
    }
    return noErr;
}

// ---------------------------------------------------------------------------
// Timecode and captions

OSErr QTReader::QT3ReadTimeCode(OutputStream& o, std::int64_t n)
{
    if (o.mTcFrames == 0) {
        SR_TRACE(0, "QTReader::QT3ReadTimeCode - rOutput.mTimeCodeDescription.timeCodeDef.numFrames <= 0");
        return paramErr;
    }
    TimeValue64 time = -1, duration = 0;
    OSErr rc = SampleNumToMediaDecodeTime(o.mMedia, n, &time, &duration);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT3ReadTimeCode - SampleNumToMediaDecodeTime() failed");
        if (rc == qtBadTimeErr) {
            // A track with one long sample: the sample's time is computed.
            const std::int32_t ts = o.mTcTimeScale;
            const double f = ts >= 100 && ts % 1000 != 0 ? 1.001 : 1.0;
            duration = TimeValue64(std::llround(ts * f)) / o.mTcFrames;
            time = duration * (n - 1);
        } else {
            time = -1;
        }
    }
    if (time < 0 || time + duration > GetMediaDuration(o.mMedia)) {
        SR_TRACE(time, "QTReader::QT3ReadTimeCode - sample_time < 0 || sample_time + sample_duration > media_duration");
        return paramErr;
    }
    rc = TCGetTimeCodeAtTime(o.mMedia, time + o.mTrackStart, &o.mTimeCode);
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::QT3ReadTimeCode - TCGetTimeCodeAtTime() failed");
    return rc;
}

OSErr QTReader::QT7ReadMediaSample(OutputStream& o, std::int64_t n, std::uint8_t* out, std::int32_t allocated,
                                   std::int32_t* bytes)
{
    *bytes = 0;
    if (!out || allocated <= 0 || n < 1) {
        SR_ERROR("QTReader::QT7ReadMediaSample - !pOut || allocated <= 0 || sample < 1");
        return paramErr;
    }
    TimeValue64 time = 0;
    OSErr rc = SampleNumToMediaDecodeTime(o.mMedia, n, &time, nullptr);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadMediaSample - SampleNumToMediaDecodeTime() failed");
        return rc;
    }
    std::int32_t size = 0;
    rc = GetMediaSample2(o.mMedia, nullptr, 0, &size, time, nullptr, nullptr);
    if (rc != noErr && rc != qtNoSizeErr) {
        SR_TRACE(rc, "QTReader::QT7ReadMediaSample - GetMediaSample2(0) failed");
        return rc;
    }
    if (size > allocated) {
        SR_ERROR("QTReader::QT7ReadMediaSample - current_sample_bytes > allocated");
        return noErr;
    }
    std::int32_t got = 0;
    rc = GetMediaSample2(o.mMedia, out, allocated, &got, time, nullptr, nullptr);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadMediaSample - GetMediaSample2() failed");
        return rc;
    }
    if (got != size) {
        SR_TRACE(got, "QTReader::QT7ReadMediaSample - bytes_returned != current_sample_bytes");
        return noErr;
    }
    *bytes = got;
    return noErr;
}

// ---------------------------------------------------------------------------
// Video

OSErr QTReader::QT7CreateDecompressionSession(OutputStream& o)
{
    if (!o.mImageDescription)
        return paramErr;
    if (o.mMediaType != kVideo)
        return noErr;
    o.mSessionOptions = ICMDecompressionOptions();
    const std::pair<OSType, std::int32_t> properties[2] = {{FourCC("acur"), o.mDecodeAccuracy}, {FourCC("imdc"), -1}};
    for (int k = 0; k < 2; ++k) {
        const char* form = k == 0 ? "(int)" : "(Component)";
        OSErr rc = ICMDecompressionSessionOptionsSetProperty(&o.mSessionOptions, FourCC("icdo"), properties[k].first,
                                                             properties[k].second);
        if (rc != noErr) {
            GlobalOmekLog.Logf(OmekLogTrace, rc,
                               "QTReader::QT7SetAndTestProperty%s: ERROR - ICMDecompressionSessionOptionsSetProperty() "
                               "failed! See 'mInt' for return code.",
                               form);
            return rc;
        }
        std::int32_t back = 0;
        rc = ICMDecompressionSessionOptionsGetProperty(&o.mSessionOptions, FourCC("icdo"), properties[k].first, &back);
        if (rc != noErr) {
            GlobalOmekLog.Logf(OmekLogTrace, rc,
                               "QTReader::QT7SetAndTestProperty%s: ERROR - ICMDecompressionSessionOptionsGetProperty() "
                               "failed! See 'mInt' for return code.",
                               form);
            return rc;
        }
        if (k == 0 ? back != properties[k].second : back == 0)
            return paramErr;
    }
    const OSType pixelFormat =
        OmekPixelTypeToMediaSubType(o.mOmekPixelType, o.mWidth, o.mHeight, o.mFrameRate, o.mFieldCount == 1 ? 1 : 2);
    if (pixelFormat == 0) {
        SR_TRACE(0, "QTReader::QT7CreateDecompressionSession - QemQuickTime::OmekPixelTypeToMediaSubType() failed");
        return paramErr;
    }
    const OSErr rc = ICMDecompressionSessionCreate(o.mImageDescription, &o.mSessionOptions, pixelFormat, o.mWidth,
                                                   o.mHeight, &QTReader::QT7SessionCallback, this, &o.mSession);
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::QT7CreateDecompressionSession(): ERROR - ICMDecompressionSessionCreate() failed! See "
                     "'mInt' for return code.");
    return rc;
}

OSErr QTReader::AlignedCopy(const std::uint8_t* source, OutputStream& o)
{
    if (!source || !o.mFrameBuffer) {
        o.mFrameBytes = o.mRowBytes = 0;
        return paramErr;
    }
    const int tight = OmekIo::GetLinePitch(o.mOmekPixelType, o.mWidth);
    // Rows are copied only when the caller's buffer takes them all and the
    // source rows are at least as long.
    if (tight <= 0 || o.mRowBytes < tight || std::int64_t(tight) * o.mHeight > o.mFrameCapacity) {
        o.mFrameBytes = 0;
        SR_ERROR("QTReader::AlignedCopy - the frame does not fit the caller's buffer");
        return paramErr;
    }
    for (std::int32_t y = 0; y < o.mHeight; ++y)
        std::memcpy(o.mFrameBuffer + std::int64_t(y) * tight, source + std::int64_t(y) * o.mRowBytes,
                    std::size_t(tight));
    o.mRowBytes = tight;
    o.mFrameBytes = tight * o.mHeight;
    return noErr;
}

void QTReader::QT7SessionCallback(void* reference, OSErr result, std::uint32_t flags, CVPixelBufferRef buffer,
                                  void* source)
{
    auto* self = static_cast<QTReader*>(reference);
    auto* o = static_cast<OutputStream*>(source);
    if (!self || !o)
        return;
    if (result == noErr && (flags & kICMDecompressionTracking_EmittingFrame) && buffer) {
        result = CVPixelBufferLockBaseAddress(buffer);
        if (result == noErr) {
            o->mFrameBytes = buffer->dataSize;
            o->mRowBytes = buffer->bytesPerRow;
            if (buffer->baseAddress == o->mFrameBuffer) {
                // delivered into the caller's buffer already
            } else if (o->mFrameCapacity < buffer->dataSize) {
                result = self->AlignedCopy(buffer->baseAddress, *o);
            } else {
                std::memcpy(o->mFrameBuffer, buffer->baseAddress, std::size_t(buffer->dataSize));
            }
            CVPixelBufferUnlockBaseAddress(buffer);
            if (result == noErr)
                o->mFrameEmitted = true;
        }
    }
    o->mCallbackStatus = result;
}

OSErr QTReader::QT7FindNearestKeyframe(OutputStream& o, TimeValue64 t, std::int64_t* sample)
{
    *sample = -1;
    TimeValue64 key = -1, partial = -1, duration = 0;
    OSErr rc = GetMediaNextInterestingDecodeTime(o.mMedia, nextTimeSyncSample | nextTimeEdgeOK, t, -1.0, &key,
                                                 &duration);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7FindNearestKeyframe - GetMediaNextInterestingDecodeTime() failed for keyframe");
        return rc;
    }
    if (key > t)
        key = 0;
    // The second partial sync sample at or before t.
    TimeValue64 from = t, previous = -1;
    for (int round = 0; round < 2; ++round) {
        TimeValue64 p = -1, d = 0;
        rc = GetMediaNextInterestingDecodeTime(o.mMedia, nextTimePartialSyncSample | nextTimeEdgeOK, from, -1.0, &p,
                                               &d);
        if (rc != noErr) {
            SR_TRACE(rc, "QTReader::QT7FindNearestKeyframe - GetMediaNextInterestingDecodeTime() failed for partial "
                         "keyframe");
            return rc;
        }
        if (p == -1 || p > t || (round == 1 && p == previous)) {
            partial = -1;
            break;
        }
        previous = p;
        partial = p;
        from = p - std::max<TimeValue64>(d, 1);
        if (round == 0)
            partial = -1;  // only the second find counts
    }
    if (key == -1 && partial == -1) {
        SR_TRACE(0, "QTReader::QT7FindNearestKeyframe - keyframe_decode_time == -1 && partial_keyframe_decode_time "
                    "== -1");
        return paramErr;
    }
    rc = MediaDecodeTimeToSampleNum(o.mMedia, std::max(key, partial), sample, nullptr, nullptr);
    if (rc != noErr)
        SR_TRACE(rc, "QTReader::QT7FindNearestKeyframe - MediaDecodeTimeToSampleNum() failed for keyframe");
    return rc;
}

OSErr QTReader::ReadSampleData(OutputStream& o, TimeValue64 decodeTime, std::int32_t* bytes, std::uint32_t* flags,
                               const char* what)
{
    std::int32_t size = 0;
    OSErr rc = GetMediaSample2(o.mMedia, nullptr, 0, &size, decodeTime, nullptr, flags);
    if (rc != noErr && rc != qtNoSizeErr) {
        GlobalOmekLog.Logf(OmekLogTrace, rc, "%s - GetMediaSample2(0) failed", what);
        return rc;
    }
    if (size <= 0 || !o.mSampleData.Request(size)) {
        GlobalOmekLog.Logf(OmekLogTrace, size, "%s - QemCore::Blob::Request() failed", what);
        return qtAllocErr;
    }
    std::int32_t got = 0;
    rc = GetMediaSample2(o.mMedia, reinterpret_cast<std::uint8_t*>(o.mSampleData.data), o.mSampleData.allocated, &got,
                         decodeTime, nullptr, flags);
    if (rc != noErr) {
        GlobalOmekLog.Logf(OmekLogTrace, rc, "%s - GetMediaSample2() failed", what);
        return rc;
    }
    if (got != size) {
        GlobalOmekLog.Logf(OmekLogTrace, got, "%s - bytes_returned != current_sample_bytes", what);
        return paramErr;
    }
    *bytes = got;
    return noErr;
}

OSErr QTReader::QT7ReadFrame(std::int64_t n, OutputStream& o)
{
    TimeValue64 dn = 0;
    OSErr rc = SampleNumToMediaDecodeTime(o.mMedia, n, &dn, nullptr);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadFrame - SampleNumToMediaDecodeTime() failed");
        return rc;
    }
    const TimeValue64 origin = GetMediaDisplayStartTime(o.mMedia);
    if (origin != 0)
        SR_TRACE(origin, "QTReader::QT7ReadFrame - media_display_start_time");
    const bool random = o.mLastRequested == 0 || n != o.mLastRequested + 1;
    std::int64_t key = -1;
    if (random) {
        o.mLastDecoded = 0;
        if (o.mSession)
            ICMDecompressionSessionFlush(o.mSession);
        rc = QT7FindNearestKeyframe(o, dn, &key);
        if (rc != noErr) {
            SR_TRACE(rc, "QTReader::QT7ReadFrame - QT7FindNearestKeyframe failed.");
            return rc;
        }
        if (key == -1) {
            SR_ERROR("QTReader::QT7ReadFrame - keyframe_sample_number == -1");
            return paramErr;
        }
    }
    const TimeValue64 targetTime = origin + dn;
    std::int64_t target = 0;
    rc = MediaDisplayTimeToSampleNum(o.mMedia, targetTime, &target, nullptr, nullptr);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadFrame - MediaDisplayTimeToSampleNum() failed for target sample");
        return rc;
    }
    std::int64_t s = 0;
    bool passed = false;
    if (random) {
        s = key;
        if (key > target) {
            SR_TRACE(key, "random_access && target_sample < current_sample");
            TimeValue64 dx = 0;
            rc = SampleNumToMediaDecodeTime(o.mMedia, target, &dx, nullptr);
            if (rc == noErr)
                rc = QT7FindNearestKeyframe(o, dx, &key);
            if (rc != noErr)
                return rc;
            if (key > target || key == -1) {
                SR_ERROR("QTReader::QT7ReadFrame - keyframe_sample_number > target_sample");
                return qtBadTimeErr;
            }
            s = key;
        }
        // A key frame shown after the target cannot give it: the target is
        // one of the pictures stored after the key frame and predicted from
        // the frames before it (an open group that the sync table does not
        // tell). The start goes back to the key frame before.
        for (TimeValue64 shown = 0, dk = 0; s > 1;) {
            std::int64_t earlier = -1;
            if (SampleNumToMediaDisplayTime(o.mMedia, s, &shown, nullptr) != noErr || shown <= targetTime ||
                SampleNumToMediaDecodeTime(o.mMedia, s, &dk, nullptr) != noErr || dk <= 0 ||
                QT7FindNearestKeyframe(o, dk - 1, &earlier) != noErr || earlier < 1 || earlier >= s)
                break;
            s = earlier;
        }
    } else {
        s = std::min(o.mLastDecoded + 1, n);
        if (s > target) {
            s = target;
            passed = true;
        }
    }
    const bool cineForm = o.mCodec == kCineForm && mpCineFormDecoder;
    std::int64_t highest = o.mLastDecoded;
    o.mCallbackStatus = noErr;
    OSErr loop = noErr;
    auto decode = [&](std::int64_t k, std::uint32_t frameFlags) -> OSErr {
        // A sample the session decoded since the last start point is not
        // read again.
        if (!cineForm && !random && k <= o.mLastDecoded)
            return noErr;
        TimeValue64 dk = 0, pk = 0;
        OSErr e = SampleNumToMediaDecodeTime(o.mMedia, k, &dk, nullptr);
        if (e != noErr) {
            SR_TRACE(e, "QTReader::QT7ReadFrame - SampleNumToMediaDecodeTime() failed");
            return e;
        }
        e = SampleNumToMediaDisplayTime(o.mMedia, k, &pk, nullptr);
        if (e != noErr) {
            SR_TRACE(e, "QTReader::QT7ReadFrame - SampleNumToMediaDisplayTime() failed");
            return e;
        }
        std::int32_t bytes = 0;
        std::uint32_t sampleFlags = 0;
        e = ReadSampleData(o, dk, &bytes, &sampleFlags, "QTReader::QT7ReadFrame");
        if (e != noErr)
            return e;
        if (random && k < n && (sampleFlags & mediaSampleDroppable))
            return noErr;
        if (cineForm) {
            if (o.mCineFormChannels != 0)
                mpCineFormDecoder->mChannelsActive = o.mCineFormChannels;
            const int pitch = OmekIo::GetLinePitch(o.mDecoder.mPixelType, o.mWidth);
            if (pitch <= 0 || std::int64_t(pitch) * o.mHeight > o.mFrameCapacity) {
                SR_ERROR("QTReader::QT7ReadFrameMk4 - the frame does not fit the caller's buffer");
                return paramErr;
            }
            int tc = -1;
            if (!mpCineFormDecoder->DecodeImage(o.mSampleData.data, bytes,
                                                reinterpret_cast<std::uint16_t*>(o.mFrameBuffer), pitch, &tc)) {
                SR_ERROR("QTReader::QT7ReadFrameMk4 - QemCineForm::Decoder::DecodeImage() failed");
                return qtCodecFailedErr;
            }
            o.mCineFormTimeCode = tc;
            o.mCineFormTimeCodeSample = k;
            o.mRowBytes = pitch;
        } else {
            ICMFrameTime ft;
            ft.value = pk;
            ft.scale = o.mTimeScale;
            ft.frameNumber = k;
            ft.flags = frameFlags;
            e = ICMDecompressionSessionDecodeFrame(o.mSession, reinterpret_cast<std::uint8_t*>(o.mSampleData.data),
                                                   bytes, &ft, &o);
            if (e != noErr) {
                SR_TRACE(e, "QTReader::QT7ReadFrame - ICMDecompressionSessionDecodeFrame() failed");
                return e;
            }
            if (o.mCallbackStatus != noErr) {
                SR_TRACE(o.mCallbackStatus, "QTReader::QT7ReadFrame - QT7SessionCallback() failed");
                return o.mCallbackStatus;
            }
        }
        highest = std::max(highest, k);
        return noErr;
    };
    for (std::int64_t k = passed ? target : s; k <= target && loop == noErr; ++k)
        loop = decode(k, k == target ? (passed ? 6u : 4u) : 32u);
    if (loop != noErr) {
        // The next read starts again from a sync point.
        o.mLastRequested = 0;
        return loop;
    }
    o.mFrameEmitted = false;
    if (cineForm) {
        o.mFrameBytes = o.mRowBytes * o.mHeight;
        o.mFrameEmitted = true;
    } else {
        auto emit = [&] {
            const OSErr e = ICMDecompressionSessionSetNonScheduledDisplayTime(o.mSession, targetTime, o.mTimeScale);
            if (e != noErr)
                SR_TRACE(e, "QTReader::QT7ReadFrame - ICMDecompressonSessionSetNonScheduledDisplayTime() failed");
        };
        emit();
        // A frame the decoder still holds for reordering comes out once the
        // samples after it have been given; at the end of the media the
        // decoder gives up what it holds.
        const std::int64_t count = std::int64_t(o.mMedia->samples.size());
        for (std::int64_t k = std::max(highest, target) + 1; !o.mFrameEmitted && loop == noErr; ++k) {
            if (k > count) {
                // Every sample is decoded: the frames the decoder held stay
                // with the session for the reads that follow in sequence.
                ICMDecompressionSessionDrain(o.mSession);
                emit();
                highest = count;
                break;
            }
            loop = decode(k, 32u);
            if (loop == noErr)
                emit();
        }
        if (loop != noErr) {
            o.mLastRequested = 0;
            return loop;
        }
        if (o.mCallbackStatus != noErr) {
            o.mLastRequested = 0;
            return o.mCallbackStatus;
        }
    }
    if (!o.mFrameEmitted) {
        SR_ERROR("QTReader::QT7ReadFrameMk4 - !rOutput.mFrameEmitted");
        o.mLastRequested = 0;
        return qtBadTimeErr;
    }
    o.mLastRequested = n;
    o.mLastDecoded = std::max(o.mLastDecoded, highest);
    return noErr;
}

OSErr QTReader::QT7ReadFrameMk3(std::int64_t n, OutputStream& o)
{
    if (!mInitialized)
        return qtNotOpenErr;
    TimeValue64 dn = 0;
    OSErr rc = SampleNumToMediaDecodeTime(o.mMedia, n, &dn, nullptr);
    if (rc != noErr)
        return rc;
    std::int64_t start = n;
    if (o.mLastRequested == 0 || n != o.mLastRequested + 1) {
        TimeValue64 key = -1;
        rc = GetMediaNextInterestingDecodeTime(o.mMedia, nextTimeSyncSample | nextTimeEdgeOK, dn, -1.0, &key, nullptr);
        if (rc != noErr)
            return rc;
        if (key == -1)
            return paramErr;
        rc = MediaDecodeTimeToSampleNum(o.mMedia, key, &start, nullptr, nullptr);
        if (rc != noErr)
            return rc;
        ICMDecompressionSessionFlush(o.mSession);
        o.mLastDecoded = 0;
    }
    o.mFrameEmitted = false;
    o.mCallbackStatus = noErr;
    // Samples a sequential read fed already (to bring the last frame out)
    // are not fed again: the decoder holds what they gave.
    auto feed = [&](std::int64_t k, std::uint32_t frameFlags) -> OSErr {
        if (k <= o.mLastDecoded)
            return noErr;
        TimeValue64 dk = 0;
        OSErr e = SampleNumToMediaDecodeTime(o.mMedia, k, &dk, nullptr);
        std::int32_t bytes = 0;
        std::uint32_t flags = 0;
        if (e == noErr)
            e = ReadSampleData(o, dk, &bytes, &flags, "QTReader::QT7ReadFrameMk3()");
        if (e != noErr)
            return e;
        ICMFrameTime ft;
        ft.value = dk;
        ft.scale = o.mTimeScale;
        ft.frameNumber = k;
        ft.flags = frameFlags;
        e = ICMDecompressionSessionDecodeFrame(o.mSession, reinterpret_cast<std::uint8_t*>(o.mSampleData.data), bytes,
                                               &ft, &o);
        if (e == noErr)
            e = o.mCallbackStatus;
        o.mLastDecoded = std::max(o.mLastDecoded, k);
        return e;
    };
    for (std::int64_t k = start; k <= n && rc == noErr; ++k)
        rc = feed(k, k == n ? 16u : 32u);
    // A decoder that holds a picture until the next one comes (MPEG-2
    // without low delay) or for reordering gives sample n's picture later:
    // the samples after it are fed, not shown, until the picture of n's
    // time comes out; after the last sample the decoder gives up what it
    // holds. Only the picture of n's time is emitted.
    const std::int64_t count = std::int64_t(o.mMedia->samples.size());
    for (std::int64_t k = n; rc == noErr && !o.mFrameEmitted && k <= n + kMk3FeedAhead; ++k) {
        if (k > count) {
            rc = ICMDecompressionSessionDrain(o.mSession);
            o.mLastDecoded = count;
        } else if (k > n) {
            rc = feed(k, 32u);
        }
        if (rc == noErr)
            rc = ICMDecompressionSessionSetNonScheduledDisplayTime(o.mSession, dn, o.mTimeScale);
        if (rc == noErr)
            rc = o.mCallbackStatus;
        if (k > count)
            break;
    }
    o.mLastRequested = n;
    if (rc == noErr && !o.mFrameEmitted) {
        SR_ERROR("QTReader::QT7ReadFrameMk3 - !rOutput.mFrameEmitted");
        o.mLastRequested = 0;
        return qtBadTimeErr;
    }
    return rc;
}

OSErr QTReader::QT7ReadUncompressedFrameMk2(std::int64_t n, OutputStream& o)
{
    TimeValue64 dn = 0;
    OSErr rc = SampleNumToMediaDecodeTime(o.mMedia, n, &dn, nullptr);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadUncompressedFrameMk2(): ERROR - SampleNumToMediaDecodeTime() failed! See "
                     "'mInt' for return code.");
        return rc;
    }
    std::int32_t size = 0;
    rc = GetMediaSample2(o.mMedia, nullptr, 0, &size, dn, nullptr, nullptr);
    if (rc != noErr && rc != qtNoSizeErr) {
        SR_TRACE(rc, "QTReader::QT7ReadUncompressedFrameMk2(): ERROR - GetMediaSample2() failed! See 'mInt' for "
                     "return code.");
        return rc;
    }
    std::memset(o.mFrameBuffer, 0, std::size_t(o.mFrameCapacity));
    const std::int64_t tight = std::int64_t(OmekIo::GetLinePitch(o.mOmekPixelType, o.mWidth)) * o.mHeight;
    const bool padded = o.mHeight > 0 && size >= tight && (size - tight) % o.mHeight == 0;
    std::int32_t got = 0;
    if (o.mFrameCapacity < size) {
        if (!o.mSampleData.Request(size)) {
            SR_TRACE(size, "QTReader::QT7ReadUncompressedFrameMk2(): ERROR - QemCore::Blob::Request() failed! See "
                           "'mInt' for requested byte count. Returning failure.");
            return qtAllocErr;
        }
        rc = GetMediaSample2(o.mMedia, reinterpret_cast<std::uint8_t*>(o.mSampleData.data), o.mSampleData.allocated,
                             &got, dn, nullptr, nullptr);
        if (rc == noErr && got == size) {
            if (padded) {
                o.mRowBytes = size / o.mHeight;
                rc = AlignedCopy(reinterpret_cast<std::uint8_t*>(o.mSampleData.data), o);
                if (rc != noErr)
                    SR_TRACE(rc, "QTReader::QT7ReadUncompressedFrameMk2(): ERROR - AlignedCopy() failed! See 'mInt' "
                                 "for return code.");
            } else {
                std::memcpy(o.mFrameBuffer, o.mSampleData.data, std::size_t(o.mFrameCapacity));
                o.mFrameBytes = o.mFrameCapacity;
                o.mRowBytes = o.mHeight > 0 ? size / o.mHeight : 0;
            }
        }
    } else {
        rc = GetMediaSample2(o.mMedia, o.mFrameBuffer, o.mFrameCapacity, &got, dn, nullptr, nullptr);
        if (rc == noErr && got == size) {
            o.mFrameBytes = got;
            if (padded) {
                o.mRowBytes = size / o.mHeight;
            } else {
                o.mRowBytes = 0;
                SR_TRACE(0, "QTReader::QT7ReadUncompressedFrameMk2(): Unexpected location reached!");
            }
        }
    }
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::QT7ReadUncompressedFrameMk2(): ERROR - GetMediaSample2(2) failed! See 'mInt' for "
                     "return code.");
    } else if (got != size) {
        GlobalOmekLog.Logf(OmekLogTrace, paramErr,
                           "QTReader::QT7ReadUncompressedFrameMk2(): GetMediaSample2() returned. Bytes: %d, Expected: "
                           "%d, Samples: %d.",
                           int(got), int(size), 1);
        rc = paramErr;
    }
    o.mCallbackStatus = rc;
    return rc;
}

// ---------------------------------------------------------------------------
// Image description extensions

OSErr QTReader::EnsureImageDescriptionExtensionStructure(const std::uint8_t* d, std::int64_t size)
{
    if (!d) {
        SR_TRACE(paramErr, "QTReader::EnsureImageDescriptionExtensionStructure(): ERROR - Invalid parameter(s). "
                           "Returning failure.");
        return paramErr;
    }
    if (size < 94) {
        SR_TRACE(size, "QTReader::EnsureImageDescriptionExtensionStructure(): ERROR - Corrupt "
                       "ImageDescriptionExtension(s) detected! id_size - offset < 8. Returning failure.");
        return paramErr;
    }
    std::int64_t offset = 86;
    while (offset < size - 4) {
        const std::uint32_t n = Be32(d + offset);
        if (n == 0) {
            SR_ERROR("QTReader::EnsureImageDescriptionExtensionStructure - !extension_size");
            return paramErr;
        }
        offset += n;
    }
    if (offset == size - 4) {
        const std::uint32_t terminator = Be32(d + offset);
        if (terminator == 0)
            return noErr;
        SR_TRACE(terminator, "QTReader::EnsureImageDescriptionExtensionStructure(): ERROR - Corrupt "
                             "ImageDescriptionExtension(s) detected! Corrupt terminator. See 'mInt' for value. "
                             "Returning failure.");
    } else if (offset == size) {
        SR_TRACE(size, "QTReader::EnsureImageDescriptionExtensionStructure(): ERROR - Corrupt "
                       "ImageDescriptionExtension(s) detected! Missing terminator.  Returning failure.");
    } else {
        SR_TRACE(offset, "QTReader::EnsureImageDescriptionExtensionStructure(): ERROR - Corrupt "
                         "ImageDescriptionExtension(s) detected! Extension size exceeds ImageDescription size.  "
                         "Returning failure.");
    }
    return paramErr;
}

OSErr QTReader::ProcessImageDescriptionExtensions(Handle description, OutputStream& o)
{
    if (!description) {
        SR_TRACE(paramErr, "QTReader::ProcessImageDescriptionExtensions(): ERROR - Invalid parameter(s). Returning "
                           "failure.");
        return paramErr;
    }
    const std::uint8_t* d = description->data();
    std::uint32_t stated = 0;
    if (description->size() >= 4)
        std::memcpy(&stated, d, 4);
    // The stated size never reaches past the handle.
    const std::int64_t size = std::min<std::int64_t>(stated, std::int64_t(description->size()));
    if (size <= 86) {
        SR_TRACE(size, "QTReader::ProcessImageDescriptionExtensions(): Passed image description does not contain any "
                       "extensions! See 'mInt' for size. Ignoring call.");
        return noErr;
    }
    const OSErr rc = EnsureImageDescriptionExtensionStructure(d, size);
    if (rc != noErr) {
        SR_TRACE(rc, "QTReader::ProcessImageDescriptionExtensions() failed! See 'mInt' for return code. Ignoring "
                     "call.");
        return noErr;
    }
    for (std::int64_t at = 86; at < size - 4;) {
        const std::uint32_t n = Be32(d + at);
        const std::uint32_t type = Be32(d + at + 4);
        const std::uint8_t* x = d + at + 8;
        const std::int64_t bytes = std::int64_t(n) - 8;
        auto tooShort = [&](std::int64_t need, const char* text) {
            if (bytes >= need)
                return false;
            GlobalOmekLog.Log(OmekLogTrace, bytes, text);
            return true;
        };
        if (type == FourCC("Rnge")) {
            if (!tooShort(4, "QTReader::ProcessImageDescriptionExtensions - !pp_extension || !*pp_extension")) {
                o.mRange = std::int32_t(Be32(x));
                o.mRangePresent = true;
                SR_TRACE(o.mRange, "QTReader::ProcessImageDescriptionExtensions(): Processed 'Rnge' extension");
            }
        } else if (type == FourCC("colr")) {
            if (!tooShort(10, "QTReader::ProcessImageDescriptionExtensions(): ERROR - !pp_extension || "
                              "!*pp_extension")) {
                o.mColorType = Be32(x);
                o.mPrimaries = std::int16_t(ReadBe16(x + 4));
                o.mTransfer = std::int16_t(ReadBe16(x + 6));
                o.mMatrix = std::int16_t(ReadBe16(x + 8));
            }
        } else if (type == FourCC("fiel")) {
            if (!tooShort(2, "QTReader::ProcessImageDescriptionExtensions(): ERROR - GetImageDescriptionExtension('fiel') "
                             "failed! See 'mInt' for return code.")) {
                o.mFieldCount = x[0];
                o.mFieldDetail = x[1];
                SR_TRACE(x[0], "QTReader::ProcessImageDescriptionExtensions(): Processed 'fiel' extension. See 'mInt' "
                               "for value.");
            }
        } else if (type == FourCC("pasp")) {
            if (!tooShort(8, "QTReader::ProcessImageDescriptionExtensions(): ERROR - GetImageDescriptionExtension('pasp') "
                             "failed! See 'mInt' for return code.")) {
                o.mHSpacing = std::int32_t(Be32(x));
                o.mVSpacing = std::int32_t(Be32(x + 4));
                SR_TRACE(o.mHSpacing, "QTReader::ProcessImageDescriptionExtensions - hSpacing");
                SR_TRACE(o.mVSpacing, "QTReader::ProcessImageDescriptionExtensions - vSpacing");
            }
        } else {
            char text[8] = {};
            const bool named = OmekIo::FourCC2String(int(type), text, false);
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               "QTReader::ProcessImageDescriptionExtensions(): Unhandled ImageDescriptionExtension "
                               "type ignored: '%s'. Count: %d.",
                               named ? text : "unknown", 1);
        }
        at += n;
    }
    return noErr;
}

// ---------------------------------------------------------------------------
// CineForm

bool QTReader::InitCineForm(OutputStream& o)
{
    if (mpCineFormDecoder) {
        SR_ERROR("QTReader::InitCineForm - mpCineFormDecoder");
        return false;
    }
    mpCineFormDecoder.reset(new (std::nothrow) QemCineForm::Decoder);
    if (!mpCineFormDecoder) {
        SR_ERROR("QTReader::InitCineForm - !mpCineFormDecoder");
        return false;
    }
    if (!mpCineFormDecoder->Open()) {
        SR_ERROR("QTReader::InitCineForm - QemCineForm::Decoder::Open() failed");
        return false;
    }
    std::int32_t bytes = 0;
    if (ReadSampleData(o, o.mMedia->samples.empty() ? 0 : o.mMedia->samples.front().dts, &bytes, nullptr,
                       "QTReader::InitCineForm") != noErr)
        return false;
    if (!mpCineFormDecoder->Init(o.mSampleData.data, bytes)) {
        SR_ERROR("QTReader::InitCineForm - QemCineForm::Decoder::Init() failed");
        return false;
    }
    QemCineForm::Metadata meta;
    if (!mpCineFormDecoder->CopyMetadata(&meta)) {
        SR_ERROR("QTReader::InitCineForm - QemCineForm::Decoder::GetMetadata() failed");
        return false;
    }
    std::memcpy(o.mCineFormMetadata, &meta, std::min(sizeof meta, sizeof o.mCineFormMetadata));
    int pixel = 0, scan = 0, order = 0, x = 0, y = 0;
    if (!mpCineFormDecoder->GetDecodingParameters(&pixel, &scan, &order, &x, &y)) {
        SR_ERROR("QTReader::InitCineForm - QemCineForm::Decoder::GetDecodingParameters() failed");
        return false;
    }
    o.mDecoder.mPixelType = pixel;
    o.mDecoder.mValue1 = scan;
    o.mDecoder.mValue2 = order;
    o.mDecoder.mX = x;
    o.mDecoder.mY = y;
    if (x <= 0 || y <= 0) {
        SR_ERROR("QTReader::InitCineForm - rOutput.mDecoder.mX <= 0 || rOutput.mDecoder.mY <= 0");
        return false;
    }
    int resolution = 1;
    if (x != o.mWidth || y != o.mHeight) {
        const bool sameRatio = o.mWidth > 0 && o.mHeight > 0 && x % o.mWidth == 0 && y % o.mHeight == 0 &&
                               x / o.mWidth == y / o.mHeight;
        const int r = sameRatio ? x / o.mWidth : 0;
        if (sameRatio && !OmekIo::IsBayer(pixel) && (r == 2 || r == 4)) {
            resolution = r == 2 ? 2 : 3;
        } else {
            o.mWidth = x;
            o.mHeight = y;
            SR_TRACE(x, "QTReader::InitCineForm - new rOutput.mWidth");
            SR_TRACE(y, "QTReader::InitCineForm - new rOutput.mHeight");
        }
    }
    o.mDecoder.mResolution = resolution;
    o.mOmekPixelType = pixel;
    if (!mpCineFormDecoder->PrepareDecoding(o.mSampleData.data, bytes, resolution, 0, 0, 0)) {
        SR_ERROR("QTReader::InitCineForm - QemCineForm::Decoder::PrepareDecoding() failed");
        return false;
    }
    return true;
}

bool QTReader::GetCineFormTimeCode(std::int32_t* timeCode, OutputStream& o, std::int64_t n)
{
    *timeCode = -1;
    if (n <= 0) {
        SR_ERROR("QTReader::GetCineFormTimeCode - sample <= 0");
        return false;
    }
    if (!mpCineFormDecoder) {
        SR_ERROR("QTReader::GetCineFormTimeCode - !mpCineFormDecoder");
        return false;
    }
    if (o.mCineFormTimeCodeSample == n && o.mCineFormTimeCode != -1) {
        *timeCode = o.mCineFormTimeCode;
        return true;
    }
    TimeValue64 time = 0;
    if (SampleNumToMediaDecodeTime(o.mMedia, n, &time, nullptr) != noErr) {
        SR_TRACE(n, "QTReader::GetCineFormTimeCode - SampleNumToMediaDecodeTime() failed");
        return false;
    }
    std::int32_t bytes = 0;
    if (ReadSampleData(o, time, &bytes, nullptr, "QTReader::GetCineFormTimeCode") != noErr)
        return false;
    int tc = -1;
    if (!mpCineFormDecoder->GetTimeCode(o.mSampleData.data, bytes, &tc)) {
        SR_TRACE(n, "QTReader::GetCineFormTimeCode - QemCineForm::GetTimeCode() failed");
        return false;
    }
    o.mCineFormTimeCode = tc;
    o.mCineFormTimeCodeSample = n;
    *timeCode = tc;
    return true;
}

// ---------------------------------------------------------------------------
// Sdk::Reader

Reader::Reader() : QemCore::Stash2<QTReader>::Token2(ReaderPool()) {}

Reader::~Reader()
{
    if (Relock()) {
        if (QTReader* r = GetStuff())
            r->Close();
    }
    Release();
}

bool Reader::UpdateStashToken(bool relocked)
{
    if (relocked)
        return true;
    QTReader* r = GetStuff();
    if (!r) {
        SR_ERROR("QemQuickTime::Sdk::Reader::UpdateStashToken - !p_reader");
        return false;
    }
    if (r->Close() != noErr) {
        SR_TRACE(0, "Sdk::Reader::UpdateStashToken - QTReader::Close() failed");
        return false;
    }
    const OSErr rc = r->Init(mpFileTemplate.c_str(), mSecond.c_str());
    if (rc != noErr) {
        SR_TRACE(rc, "Reader::UpdateStashToken - QTReader::Init() failed");
        return false;
    }
    return true;
}

ReturnCode Reader::Init(const char* path, const char* second)
{
    if (!path) {
        SR_ERROR("Sdk::Reader::Init - !mpFileTemplate");
        return ReturnCodeInvalidParameter;
    }
    try {
        mpFileTemplate = path;
        mSecond = second ? second : "";
    } catch (...) {
        SR_TRACE(0, "Sdk::Reader::Init - new char[ n ] failed");
        return ReturnCodeOutOfMemory;
    }
    Locker locker(*this);
    QTReader* r = locker.Get();
    if (!r) {
        SR_ERROR("QemQuickTime::Sdk::Reader::Init - Token2::Locker::Locker() failed");
        return ReturnCodeOutOfMemory;
    }
    std::list<QTReader::OutputStream>* list = r->GetOutputStreamListPointer();
    if (!list) {
        SR_TRACE(0, "Sdk::Reader::Init - QTReader::GetOutputStreamListPointer() failed");
        return ReturnCodeNoDecoder;
    }
    std::int32_t last = 0;
    for (QTReader::OutputStream& it : *list) {
        if (it.mId > mConstMaxOutputCount) {
            SR_TRACE(it.mId, "Sdk::Reader::Init - no more room");
            break;
        }
        Output& out = mOutputs[it.mId];
        out = Output();
        out.mId = it.mId;
        out.mStartTime = it.mStartTime;
        Native::SampleDescription& d = out.mStsd;
        if (it.mMediaType == kCaption) {
            out.mType = MajorTypeClosedCaption;
            d.mSubType = Be32(it.mClosedCaptionDescription + 4);
            d.mValid = true;
            out.mSampleCount = GetMediaSampleCount(it.mMedia);
            out.mRate = it.mTimeScale;
        } else if (it.mMediaType == kSound) {
            out.mType = MajorTypeSound;
            out.mFlag = 1;
            out.mRate = it.mExtractionFormat.mSampleRate;
            out.mSampleCount = std::int64_t(it.mSourceDuration);
            d.mSubType = it.mSourceFormat;
            d.mVendor = it.mDescriptionVendor;
            d.mValid = true;
            d.mAudio.mBits = std::int32_t(it.mExtractionFormat.mBitsPerChannel);
            d.mAudio.mChannels = std::int32_t(it.mExtractionFormat.mChannelsPerFrame);
            d.mAudio.mSampleRate = std::int32_t(it.mExtractionFormat.mSampleRate);
            d.mAudio.mVersion = it.mDescriptionVersion;
            d.mAudio.mFormatFlags = it.mDescriptionFormatFlags;
            out.mIsNativeSex = true;
        } else if (it.mMediaType == kTimeCode) {
            out.mType = MajorTypeTimeCode;
            d.mSubType = FourCC("tmcd");
            d.mValid = true;
            d.mTimeCode.mFlags = it.mTcFlags;
            d.mTimeCode.mTimeScale = it.mTcTimeScale;
            d.mTimeCode.mFrameDuration = it.mTcFrameDuration;
            d.mTimeCode.mNumberOfFrames = it.mTcFrames;
            out.mSampleCount = GetMediaSampleCount(it.mMedia);
            out.mRate = it.mTcFrameDuration > 0 ? double(it.mTcTimeScale) / it.mTcFrameDuration : 0.0;
            if (it.mReelName[0]) {
                std::snprintf(d.mName.mText, sizeof d.mName.mText, "%s", it.mReelName);
                d.mName.mValid = true;
            }
        } else if (it.mMediaType == kVideo) {
            if (!it.mImageDescription || it.mImageDescription->empty()) {
                SR_ERROR("Sdk::Reader::Init - !it->mImageDescription || !(*it->mImageDescription)");
                return ReturnCodeNoDecoder;
            }
            out.mType = MajorTypeVideo;
            double rate = it.mFrameRate;
            if (!MatchFrameRate(&rate, it.mFrameRate)) {
                SR_ERROR("QemQuickTime::Sdk::Reader::Init - invalid video frame rate detected - trying fallback");
                Native::FileData data;
                Native::Parser parser;
                parser.SetFileData(&data);
                if (parser.Parse(mpFileTemplate.c_str()) != ReturnCodeOk) {
                    SR_TRACE(0, "Sdk::Reader::Init - Native::Parser::Parse() failed");
                } else {
                    double fallback = 0;
                    if (data.DetermineMediaRate(&fallback, it.mId) != ReturnCodeOk)
                        SR_TRACE(0, "Sdk::Reader::Init - Native::FileData::DetermineMediaRate() failed");
                    else
                        rate = fallback;
                }
            }
            out.mRate = rate;
            out.mSampleCount = it.mSampleCount;
            if (!it.mEditRuns.empty())
                out.mSampleCount = it.mEditRuns.back().firstFrame + it.mEditRuns.back().count;
            std::memcpy(out.mCineFormMetadata, it.mCineFormMetadata, sizeof out.mCineFormMetadata);
            d.mSubType = it.mCodec;
            d.mVendor = it.mVendor;
            d.mValid = true;
            d.mWidth = std::int16_t(it.mWidth);
            d.mHeight = std::int16_t(it.mHeight);
            d.mDepth = std::int16_t(it.mDepth);
            d.mFiel.mValid = true;
            d.mFiel.mFields = std::uint8_t(it.mFieldCount);
            if (it.mFieldDetail == 9 || it.mFieldDetail == 14)
                d.mFiel.mDetail = it.mFieldDetail;
            else if (it.mFieldDetail != 0)
                SR_TRACE(it.mFieldDetail, "Sdk::Reader::Init - unhandled field details ignored.");
            d.mRnge.mValid = true;
            d.mRnge.mValue = it.mRangePresent ? it.mRange : -1;
            if (it.mHSpacing != 0 && it.mVSpacing != 0) {
                d.mPasp.mValid = true;
                d.mPasp.mHSpacing = it.mHSpacing;
                d.mPasp.mVSpacing = it.mVSpacing;
            }
            if (it.mMatrix != 0) {
                d.mColr.mValid = true;
                d.mColr.mMatrix = it.mMatrix;
                d.mColr.mPrimaries = it.mPrimaries;
                d.mColr.mTransferFunction = it.mTransfer;
            }
            if (it.mCodec == kCineForm) {
                out.mDecoded.mWidth = it.mWidth;
                out.mDecoded.mHeight = it.mHeight;
                out.mDecoded.mPixelType = it.mDecoder.mPixelType;
            }
            out.mAggregate.mWidth = std::int16_t(it.mDecoder.mX);
            out.mAggregate.mHeight = std::int16_t(it.mDecoder.mY);
        } else {
            continue;
        }
        last = it.mId;
    }
    // No output claims more samples than the movie lasts.
    for (QTReader::OutputStream& it : *list) {
        if (it.mId > mConstMaxOutputCount)
            break;
        Output& out = mOutputs[it.mId];
        const std::int64_t limit = std::int64_t(it.mMovieDuration * out.mRate + 0.01);
        if (out.mType != 0 && out.mSampleCount > limit && limit > 0) {
            SR_TRACE(out.mSampleCount, "Reader::Init - mOutputs[ id ].mSamples");
            SR_TRACE(limit, "Reader::Init - movie_duration_in_media_samples");
            out.mSampleCount = limit;
        }
    }
    mOutputCount = last;
    mInitialized = true;
    return ReturnCodeOk;
}

ReturnCode Reader::GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::int32_t id, std::int64_t first, std::int32_t samples)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!mInitialized) {
        SR_TRACE(ReturnCodeWrongState, "Sdk::Reader::GetSamples - !mInitialized");
        return ReturnCodeWrongState;
    }
    if (!buffer || !filled || !dataOffset || allocated < 1 || id < 1 || id > mConstMaxOutputCount || first < 1 ||
        samples < 1) {
        SR_TRACE(ReturnCodeInvalidParameter, "Sdk::Reader::GetSamples - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    Locker locker(*this);
    QTReader* r = locker.Get();
    if (!r) {
        SR_ERROR("QemQuickTime::Sdk::Reader::GetSamples - Token2::Locker::Locker() failed");
        return ReturnCodeOutOfMemory;
    }
    std::list<QTReader::OutputStream>* list = r->GetOutputStreamListPointer();
    if (!list) {
        SR_TRACE(0, "Sdk::Reader::GetSamples - QTReader::GetOutputStreamListPointer() failed");
        return ReturnCodeNoDecoder;
    }
    auto it = std::find_if(list->begin(), list->end(), [id](const QTReader::OutputStream& o) { return o.mId == id; });
    if (it == list->end()) {
        SR_TRACE(id, "Sdk::Reader::GetSamples - it == p_list->end()");
        return ReturnCodeInvalidParameter;
    }
    QTReader::OutputStream& o = *it;
    if (o.mMediaType == kVideo) {
        o.mFrameBuffer = buffer;
        o.mFrameCapacity = allocated;
        o.mFrameBytes = o.mRowBytes = 0;
        if (o.mCodec == kCineForm) {
            const std::int32_t eye = mOutputs[id].mEye;
            o.mCineFormChannels = eye == 0 ? 1 : eye == 1 ? 2 : 0;
        }
        const std::int64_t n = o.mEditRuns.empty() ? first + o.mMediaStartOffset : o.SampleOfFrame(first);
        if (n < 1) {
            SR_TRACE(first, "Sdk::Reader::GetSamples - the frame lies outside every edit of the track");
            return ReturnCodeNotFound;
        }
        if (o.mSession)
            ICMDecompressionSessionSetDestination(o.mSession, buffer, allocated);
        OSErr rc;
        // Frames in decode order are the frames of a media without display
        // offsets only: one whose samples are reordered is read in display
        // order whatever its row says.
        if (o.mCodec == kCineForm || QuickTime::GetCodecSdkReadMode(o.mCodec, o.mVendor) ||
            (!QuickTime::IsUncompressedFormat(o.mCodec) && MediaHasDisplayOffsets(o.mMedia)))
            rc = r->QT7ReadFrame(n, o);
        else if (QuickTime::IsUncompressedFormat(o.mCodec))
            rc = r->QT7ReadUncompressedFrameMk2(n, o);
        else
            rc = r->QT7ReadFrameMk3(n, o);
        if (o.mSession)
            ICMDecompressionSessionSetDestination(o.mSession, nullptr, 0);  // the caller's buffer is its own again
        if (rc != noErr || o.mCallbackStatus != noErr) {
            SR_TRACE(rc != noErr ? rc : o.mCallbackStatus, "Sdk::Reader::GetSamples - QTReader::QT7ReadFrame() failed");
            return ReturnCodeFailure;
        }
        *filled = o.mFrameBytes;
        mOutputs[id].mDecoded.mLinePitch = o.mRowBytes;
        return ReturnCodeOk;
    }
    if (o.mMediaType == kSound) {
        o.mBuffer = buffer;
        o.mBufferSize = allocated;
        o.mBytesFilled = 0;
        bool end = false;
        const OSErr rc = r->QT7ReadSamples(first - 1, samples, o, &end);
        if (rc != noErr) {
            SR_TRACE(rc, "Sdk::Reader::GetSamples - QTReader::QT7ReadSamples() failed");
            return ReturnCodeFailure;
        }
        // The bytes the extraction delivered, at its own sample size.
        *filled = o.mBytesFilled;
        return ReturnCodeOk;
    }
    if (o.mMediaType == kTimeCode) {
        if (allocated < 4) {
            SR_TRACE(allocated, "Sdk::Reader::GetSamples - allocated < 4");
            return ReturnCodeInvalidParameter;
        }
        const OSErr rc = r->QT3ReadTimeCode(o, first);
        if (rc != noErr) {
            SR_TRACE(rc, "Sdk::Reader::GetSamples - QTReader::QT3ReadTimeCode() failed");
            return ReturnCodeFailure;
        }
        const TimeCodeRecord& t = o.mTimeCode;
        const std::uint32_t bcd = Bcd(t.hours) << 24 | Bcd(t.minutes) << 16 | Bcd(t.seconds) << 8 | Bcd(t.frames);
        std::memcpy(buffer, &bcd, 4);
        *filled = 4;
        return ReturnCodeOk;
    }
    if (o.mMediaType == kCaption) {
        std::uint8_t sample[1024] = {};
        std::int32_t bytes = 0;
        const OSErr rc = r->QT7ReadMediaSample(o, first, sample, std::int32_t(sizeof sample), &bytes);
        if (rc != noErr) {
            SR_TRACE(rc, "Sdk::Reader::GetSamples - QTReader::QT7ReadMediaSample() failed");
            return ReturnCodeFailure;
        }
        if (bytes <= 0)
            return ReturnCodeOk;
        const ReturnCode parsed = ParseClosedCaptionMediaSample(buffer, dataOffset, filled, allocated, sample, bytes, id);
        if (parsed != ReturnCodeOk)
            SR_TRACE(parsed, "Reader::GetSamples - ParseClosedCaptionMediaSample() failed");
        return parsed;
    }
    SR_TRACE(id, "Sdk::Reader::GetSamples - unsupported media type");
    return ReturnCodeInvalidParameter;
}

ReturnCode Reader::GetCodeStreamTimeCode(std::uint32_t* timeCode, std::int32_t id, std::int64_t sample, std::int32_t)
{
    if (timeCode)
        *timeCode = 0xFFFFFFFFu;
    if (!mInitialized) {
        SR_TRACE(ReturnCodeWrongState, "Sdk::Reader::GetCodeStreamTimeCode - !mInitialized");
        return ReturnCodeWrongState;
    }
    if (id < 1 || id > mConstMaxOutputCount || !timeCode) {
        SR_ERROR("Sdk::Reader::GetCodeStreamTimeCode - id < 1 || id > mConstMaxOutputCount");
        return ReturnCodeInvalidParameter;
    }
    if (sample <= 0) {
        SR_TRACE(sample, "Sdk::Reader::GetCodeStreamTimeCode - sample <= 0");
        return ReturnCodeInvalidParameter;
    }
    if (mTimeCodeCache[id].mSample == sample && mTimeCodeCache[id].mValue != -1) {
        *timeCode = std::uint32_t(mTimeCodeCache[id].mValue);
        return ReturnCodeOk;
    }
    if (mOutputs[id].mStsd.mSubType != kCineForm)
        return ReturnCodeNotImplemented;
    Locker locker(*this);
    QTReader* r = locker.Get();
    if (!r) {
        SR_ERROR("QemQuickTime::Sdk::Reader::GetCodeStreamTimeCode - Token2::Locker::Locker() failed");
        return ReturnCodeOutOfMemory;
    }
    std::list<QTReader::OutputStream>* list = r->GetOutputStreamListPointer();
    auto it = list ? std::find_if(list->begin(), list->end(),
                                  [id](const QTReader::OutputStream& o) { return o.mId == id; })
                   : std::list<QTReader::OutputStream>::iterator();
    if (!list || it == list->end()) {
        SR_TRACE(id, "Sdk::Reader::GetCodeStreamTimeCode - it == p_list->end()");
        return ReturnCodeInvalidParameter;
    }
    std::int32_t tc = -1;
    const bool ok = r->GetCineFormTimeCode(&tc, *it, sample + it->mMediaStartOffset);
    mTimeCodeCache[id].mSample = it->mCineFormTimeCodeSample;
    mTimeCodeCache[id].mValue = it->mCineFormTimeCode;
    if (!ok) {
        SR_ERROR("Sdk::Reader::GetCodeStreamTimeCode - QTReader::GetCineFormTiemcode() failed");
        return ReturnCodeFailure;
    }
    if (tc == -1)
        return ReturnCodeNotImplemented;  // the sample carries no timecode
    *timeCode = std::uint32_t(tc);
    return ReturnCodeOk;
}

int Reader::GetPixelType(const Native::SampleDescription& description)
{
    switch (description.mSubType) {
    case FourCC("apcn"): return 147;
    case FourCC("apch"): return 148;
    case FourCC("apcs"): return 149;
    case FourCC("apco"): return 150;
    case FourCC("ap4h"): return 151;
    default: return QuickTime::GetCodecPixelType(description.mSubType, description.mVendor);
    }
}

}  // namespace Sdk
}  // namespace QemQuickTime
