// The range rules of a clip: start indexes, lengths and positions, the
// normalisation of its ranges and their conversion with the channel's frame
// and sample rates, the audio channel mask and routing, linking audio to
// video, scale factors, the media kind, format descriptions and names.
#include "broadcast/lib/values/ClipParameter.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipMath.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/values/ScalingSettings.h"
#include "omek/io/Raster.h"
#include "omek/io/omek_io.h"
#include "qemcore/FileNameRules.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace bc {

namespace {

using clipmath::Nearest;
using clipmath::Trunc;
using clipmath::Wrap32;

// Looks at bits 0 to 15 and ignores anything above them, so 0x1000F counts as 4.
int CountBits16(std::uint32_t mask)
{
    int n = 0;
    for (int bit = 0; bit < 16; ++bit)
        n += (mask >> bit) & 1U;
    return n;
}

// Two of the format names decide on their own; FREEMXF depends on its MXF type as well, and only
// types 1 and 4 qualify.
bool IsOpAtomFormat(const QString& format, std::int32_t mxfType)
{
    return format == QLatin1String("P2VIVEV") || format == QLatin1String("OPENCUBEMXFTK") ||
           (format == QLatin1String("FREEMXF") && (mxfType == 1 || mxfType == 4));
}

QString FormatBase(const QString& format, const QString& formatEx, std::int32_t mxfType)
{
    // The extended text wins over the plain format. FREEMXF is replaced by the name of its MXF
    // type, and this also applies when the extended text itself says FREEMXF.
    QString base = formatEx.isEmpty() ? format : formatEx;
    if (base == QLatin1String("FREEMXF"))
        base = ClipParameter::GetMxfTypeName(mxfType);
    // The trailing space lets the caller append a codec name directly. An empty base stays empty,
    // so an unknown format does not turn into a lone space.
    if (!base.isEmpty())
        base += QLatin1Char(' ');
    return base;
}

}  // namespace

// ---- Indexes and lengths

std::int64_t ClipParameter::GetStartIndex(bool applyUserRange) const
{
    // Zero is a valid user start; only a negative value means that none is set and the file's own
    // first frame counts.
    if (applyUserRange && mUserStartIndex >= 0)
        return mUserStartIndex;
    return mFrameStart;
}

std::int32_t ClipParameter::GetStopIndex(bool applyUserRange) const
{
    // Without the user range this returns the raw member, which may be -1 for "not set". It is not
    // the end of the file; GetStopFrame(false) gives that.
    if (!applyUserRange)
        return mUserStopIndex;
    return Wrap32(GetStopFrame(true));
}

std::int64_t ClipParameter::GetStopFrame(bool applyUserRange) const
{
    // Unlike the start index, a user stop of 0 counts as not set. The stop is exclusive: frame
    // start 100 with 50 frames gives 150, one past the last frame 149.
    if (applyUserRange && mUserStopIndex > 0)
        return mUserStopIndex;
    return mFrameCount > 0 ? clipmath::Add(mFrameStart, mFrameCount) : mFrameStart;
}

std::int64_t ClipParameter::GetLength(bool applyUserRange) const
{
    if (!applyUserRange)
        return mFrameCount;
    // A user stop before the start gives a negative length here, which GetDuration turns into 0.
    // This branch wraps to 32 bits, while the plain frame count above is returned in full.
    return Wrap32(clipmath::Sub(GetStopFrame(true), GetStartIndex(true)));
}

std::int64_t ClipParameter::GetDuration() const
{
    return std::max<std::int64_t>(GetLength(true), 0);
}

std::int32_t ClipParameter::GetVideoOutpoint(bool resolve) const
{
    // A negative outpoint means "up to the end". With resolve it becomes the duration, otherwise
    // the caller sees the negative marker itself.
    if (!resolve || mVideoOutpoint >= 0)
        return mVideoOutpoint;
    return Wrap32(GetDuration());
}

std::int32_t ClipParameter::GetVideoInOutLength(bool resolve) const
{
    // With a duration of 250, inpoint 50 and no outpoint, the resolved length is 200. Unresolved,
    // the same clip gives -1, because one of the points is missing.
    if (resolve) {
        const std::int32_t out = GetVideoOutpoint(true);
        return mVideoInpoint < 0 ? out : Wrap32(std::int64_t(out) - mVideoInpoint);
    }
    if (mVideoInpoint < 0 || mVideoOutpoint < 0)
        return -1;
    // Both points are known to be non-negative here, so the difference cannot overflow 32 bits.
    return mVideoOutpoint - mVideoInpoint;
}

std::int64_t ClipParameter::ClampToDuration(std::int64_t value) const
{
    if (value < 0)
        return 0;
    // The duration itself is allowed, so a position may stand one past the last frame.
    return std::min(value, GetDuration());
}

std::int64_t ClipParameter::GetPlayPosition() const
{
    // mFrame counts in the numbering of the file, so the start is taken off first. With start 100,
    // frame 150, speed 2 and a long enough clip, the offset 50 becomes play position 25. A speed
    // of zero or below leaves the offset unscaled.
    const std::int64_t p = ClampToDuration(clipmath::Sub(mFrame, GetStartIndex(true)));
    if (mSpeed > 0)
        return Wrap32(Nearest(double(p) / mSpeed));
    return p;
}

std::int32_t ClipParameter::FramesToPlayFrames(std::int32_t frames) const
{
    return mSpeed > 0 ? Wrap32(Nearest(frames / mSpeed)) : frames;
}

std::int32_t ClipParameter::PlayFramesToFrames(std::int32_t frames) const
{
    // The inverse of FramesToPlayFrames up to rounding: at speed 2, 25 play frames are 50 clip
    // frames. Both return their input when the speed is not positive.
    return mSpeed > 0 ? Wrap32(Nearest(mSpeed * frames)) : frames;
}

double NormalizeFrameRate(double rate)
{
    // A 1000/1001 rate as a clip writes it (6 significant digits) stays that
    // rate: above 500 frames a second it lies nearer the integer below, and
    // reading it back would otherwise give another rate.
    const double n = std::floor(rate * 1.001 + 0.5);
    // For 29.97, n is 30 and 30000/1001 lies about 0.00003 away, inside the tolerance of about
    // 0.00015, so the exact fraction is returned. For 25 the gap to 25000/1001 is about 0.025, and
    // the rate falls through to the integer test.
    if (n > 0 && std::abs(rate - n * 1000.0 / 1001.0) <= std::abs(rate) * 5e-6)
        return n * 1000.0 / 1001.0;
    const double r = std::floor(rate + 0.5);
    if (rate == r)
        return r;
    // Catches coarser spellings: 23.98 * 1.001 + 0.05 is about 24.05, whose floor equals the
    // rounded 24, so the result is 24000/1001. For 29.9 the floor is 29 and not 30, so it becomes
    // a plain 30.
    if (std::floor(rate * 1.001 + 0.05) == r)
        return r * 1000.0 / 1001.0;
    return r;
}

double GetFieldRateRatio(const QemCore::Raster& raster, double rate, std::int32_t fields)
{
    if (raster.fmode != 1 || fields != 2)
        return 1.0;
    // Both rates are normalised before dividing, so 29.97 against 30000/1001 gives exactly 1. A
    // rate of 50 against a raster fps of 25 gives 2. Rates that normalise to nothing usable give
    // the neutral 1.
    const double n = NormalizeFrameRate(rate);
    const double m = NormalizeFrameRate(raster.fps);
    return n >= 1 && m > 0 ? n / m : 1.0;
}

// ---- Ranges

void ClipParameter::NormalizeVideoRange()
{
    // The duration is taken once, since the in and out points do not affect it. The two lambdas
    // read the members at each call, so the calls after the limiting steps see the corrected
    // values.
    const std::int64_t d = GetDuration();
    auto in = [this] { return std::int64_t(std::max(mVideoInpoint, 0)); };
    auto out = [this, d] { return mVideoOutpoint >= 0 ? std::int64_t(mVideoOutpoint) : d; };
    if (in() > d)
        mVideoInpoint = 0;
    if (out() > d)
        mVideoOutpoint = Wrap32(d);
    const std::int64_t i = in();
    const std::int64_t o = out();
    // With 100 frames, 80 to 20 is turned round into 20 to 80, and 40 to 40 widens to 0 to 100.
    // Points that are unset and need no correction stay negative and keep following the duration.
    if (i > o) {
        mVideoInpoint = Wrap32(o);
        mVideoOutpoint = Wrap32(i);
    } else if (i == o && d > 0) {
        mVideoInpoint = 0;
        mVideoOutpoint = Wrap32(d);
    }
}

void ClipParameter::ApplyVtrRangeToVideo()
{
    std::int32_t a = std::max(mVtrInpoint, 0);
    std::int32_t b = std::max(mVtrOutpoint, 0);
    if (b < a)
        std::swap(a, b);
    mVtrInpoint = a;
    mVtrOutpoint = b;
    std::int64_t length = std::int64_t(mVtrOutpoint) - mVtrInpoint;
    // Tests the old video inpoint, so it has to run before that is set to 0 below. An empty tape
    // range then selects the whole clip, unless the video inpoint was already 0, in which case the
    // range stays empty.
    if (length == 0 && mVideoInpoint != 0)
        length = GetDuration();
    mVideoInpoint = 0;
    // Tape points 500 and 300 are stored as 300 and 500, and the video range becomes 0 to 200.
    mVideoOutpoint = Wrap32(length);
}

void ClipParameter::ApplyVideoRangeToFile(const ChannelSettings& channel)
{
    // Start, in, out and length are all worked out before anything is written, because
    // GetStartIndex and GetDuration depend on the frame start, frame count and user indexes that
    // change below. Start 1000 with range 50 to 150 becomes frame start 1050 and 100 frames.
    const std::int64_t start = GetStartIndex(true);
    const std::int32_t in = std::max(mVideoInpoint, 0);
    const std::int64_t out = mVideoOutpoint >= 0 ? mVideoOutpoint : GetDuration();
    const std::int32_t length = Wrap32(out - in);
    SetFrameStart(clipmath::Add(start, in));
    mFrameCount = length;
    // The cut is now part of the frame start and count; user indexes left in place would override
    // both.
    mUserStartIndex = -1;
    mUserStopIndex = -1;
    const double fps = channel.GetFrameRate();
    const double rate = channel.mAudioSampleRate;
    if (fps > 0 && rate > 0) {
        mAudioStart = Nearest(in / fps * rate);
        // At 25 frames and 48000 samples a second, inpoint 50 gives audio start 96000, and 100
        // frames give 192000 samples. A link offset of -100000 puts the sum at -4000, and those
        // 4000 samples before the audio begins are taken off the count, leaving 188000.
        const std::int64_t sum = clipmath::Add(mAudioStart, mLinkOffset);
        const double negative = sum < 0 ? -double(sum) : 0.0;
        mAudioCount = Trunc(length / fps * rate + 0.5 - negative);
    }
}

void ClipParameter::LimitAudioToVideo(const ChannelSettings& channel)
{
    const double fps = channel.GetFrameRate();
    const double rate = channel.mAudioSampleRate;
    if (fps <= 0 || rate <= 0)
        return;
    // 250 frames at 25 frames and 48000 samples a second allow 480000 samples. A negative count is
    // replaced by this limit, while 0 stays 0.
    const std::int64_t n = Nearest(double(GetLength(true)) / fps * rate);
    if (mAudioCount < 0 || mAudioCount > n)
        mAudioCount = n;
}

void ClipParameter::AdjustLengths(double frameRate, double sampleRate)
{
    if (frameRate <= 0 || sampleRate <= 0)
        return;
    // Fills in whichever side is missing. Without an audio count, the video range supplies it: 100
    // frames at 25 and 48000 give 192000 samples. With audio as the only active part, the frame
    // count follows from the samples instead.
    if (mAudioCount <= 0) {
        const std::int64_t out = mVideoOutpoint >= 0 ? mVideoOutpoint : GetDuration();
        mAudioStart = 0;
        mAudioCount = Nearest(double(out - std::max(mVideoInpoint, 0)) / frameRate * sampleRate);
    } else if (!mVideoEnabled && HasActiveAudio()) {
        SetFrameStart(0);
        mFrameCount = Nearest(double(mAudioCount) / sampleRate * frameRate);
    }
}

bool ClipParameter::IsAudioVideoLengthConsistent(double frameRate, double sampleRate) const
{
    // Where there is nothing to compare, or no rates to compare with, the lengths count as
    // consistent.
    if (!mVideoEnabled || !HasActiveAudio() || frameRate <= 0 || sampleRate <= 0 || mAudioCount <= 0)
        return true;
    // The expected frame count is wrapped like GetLength(true) wraps its own result, so both sides
    // follow the same 32-bit rule.
    return GetLength(true) == Wrap32(Nearest(frameRate * double(mAudioCount) / sampleRate));
}

void ClipParameter::ComputeTranscodeAudioCount()
{
    if (!mTranscodeTarget)
        return;
    ClipParameter& target = *mTranscodeTarget;
    // Missing values fall back to 48000 samples, 25 frames a second and a length of one frame, so
    // none of the divisions meets a zero.
    const double b = mAudioFrequency > 0 ? mAudioFrequency : 48000.0;
    const double c = target.mAudioFrequency > 0 ? target.mAudioFrequency : 48000.0;
    const double d = target.mFrameRate > 0 ? target.mFrameRate : 25.0;
    const double e = target.GetLength(true) > 0 ? double(target.GetLength(true)) : 1.0;
    // The target's length leads. 100 target frames at 25 and 48000 give 192000 samples; a 96000
    // source at speed 1 then needs 384000. The absolute speed scales the source count, and speed 0
    // counts as 1. The target clip is changed as well as this one.
    const std::int64_t o = Nearest(c / d * e);
    target.mAudioCount = o;
    const double r = mSpeed != 0 ? std::fabs(mSpeed) : 1.0;
    mAudioCount = Trunc(r * (b / c * double(o)));
    mAudioCountFromTranscode = true;
}

// ---- Audio channels

void ClipParameter::SetAudioChannelMask(std::int32_t mask)
{
    mAudioChannelMask = mask;
    // The routing gets as many inputs as the low 16 bits have channels set, so mask 5 (channels 0
    // and 2) gives 2 inputs. The outputs are not touched here.
    mAudioRouting.SetInputSize(CountBits16(static_cast<std::uint32_t>(mask)));
}

void ClipParameter::SetAudioChannelCount(std::int32_t count)
{
    // The limit of 16 keeps the shift below within the width of the type. A count of 2 gives mask
    // 3, 16 gives 0xFFFF, and zero or a negative count gives an empty mask.
    const int n = std::min(count, 16);
    SetAudioChannelMask(n <= 0 ? 0 : static_cast<std::int32_t>((1U << n) - 1U));
}

void ClipParameter::SetAudioChannels(std::uint32_t mask)
{
    // Here the input size follows the highest channel and not the number of channels: mask 5 gives
    // 3 inputs, where SetAudioChannelMask would give 2. The mask selects the active outputs, and
    // mAudioChannelMask stays as it was.
    int highest = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (mask & (1U << bit))
            highest = bit + 1;
    mAudioRouting.SetInputSize(highest);
    mAudioRouting.SetActiveOutputMask(mask);
}

void ClipParameter::SetActiveAudioOutputs(std::uint32_t mask)
{
    mAudioRouting.SetActiveOutputMask(mask);
}

std::int32_t ClipParameter::GetActiveAudioChannelCount() const
{
    return CountBits16(mAudioRouting.GetActiveOutputMask());
}

// ---- Kind, description, name

std::int32_t ClipParameter::GetMediaKind() const
{
    const QString video = GetVideoName(0);
    const QString audio = GetAudioName(0);
    // A side that has a name but is switched off counts as absent.
    if (video.isEmpty() || !mVideoEnabled)
        return !audio.isEmpty() && HasActiveAudio() ? AudioOnly : NoMedia;
    if (audio.isEmpty() || !HasActiveAudio())
        return mFrameCount == 1 ? Still : Video;
    // One file for both sides is a container only while the audio is not shifted; the same name
    // with a link offset counts as linked.
    return audio == video && mLinkOffset == 0 ? Container : Linked;
}

std::int32_t ClipParameter::GetFlowMediaKind() const
{
    // Stills and linked clips are handled as plain video here; audio-only and container clips keep
    // their kind.
    switch (GetMediaKind()) {
    case Video:
    case Still:
    case Linked:
        return Video;
    case AudioOnly:
        return AudioOnly;
    case Container:
        return Container;
    default:
        return NoMedia;
    }
}

bool ClipParameter::IsVideoOpAtom() const
{
    return mVideoEnabled && IsOpAtomFormat(mVideoFormat, GetVideoMxfType());
}

bool ClipParameter::IsAudioOpAtom() const
{
    return HasActiveAudio() && IsOpAtomFormat(mAudioFormat, GetAudioMxfType());
}

bool ClipParameter::IsAudioPerChannelFiles() const
{
    return HasActiveAudio() && (IsAudioOpAtom() || mMonoChannel);
}

QString ClipParameter::GetVideoFormatDescription() const
{
    // Milli-frames per second; rates beyond any raster name no bit rate.
    const double milli = mFrameRate * 1000.0;
    // Converting a double outside the range of int is undefined, so the bounds come first. A NaN
    // fails both comparisons and also ends up as 0.
    const int rate = milli > 0 && milli < 2147483647.0 ? static_cast<int>(milli) : 0;
    return FormatBase(mVideoFormat, mVideoFormatEx, GetVideoMxfType()) +
           QString::fromStdString(OmekIo::GetDnxhdName(mPixelType, rate));
}

QString ClipParameter::GetAudioFormatDescription() const
{
    return FormatBase(mAudioFormat, mAudioFormatEx, GetAudioMxfType());
}

QString ClipParameter::GetFormatDescription() const
{
    switch (GetMediaKind()) {
    case AudioOnly:
        return GetAudioFormatDescription();
    case Linked: {
        QString text = GetVideoFormatDescription();
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        return text + GetAudioFormatDescription();
    }
    // A container is described by its video format alone; only linked clips get a second line for
    // the audio.
    default:
        return GetVideoFormatDescription();
    }
}

QString ClipBaseName(const QString& fileName)
{
    QString name = fileName;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last slash, so a dot in a folder name does not cut the path.
    if (dot >= 0 && dot > name.lastIndexOf(QLatin1Char('/')) && name.size() - dot - 1 < name.size())
        name.truncate(dot);
    static const QRegularExpression framePattern(QStringLiteral("[\\s\\.\\-_]*%\\d*d$"));
    // Removes a trailing frame number pattern with the separators before it: "shot_%04d.dpx" loses
    // its extension and then becomes "shot". A name with nothing left, such as ".mov", gets the
    // translated placeholder.
    name.remove(framePattern);
    if (name.isEmpty())
        return QCoreApplication::translate("bc::ClipParameter", "unnamed");
    return name;
}

void ClipParameter::UpdateClipNameFromFiles()
{
    QString name;
    if (!GetVideoName(0).isEmpty())
        name = QemCore::GetFileName(GetVideoName(0));
    else if (!GetAudioName(0).isEmpty())
        name = QemCore::GetFileName(GetAudioName(0));
    // The video name takes precedence over the audio name. With neither, the empty text goes
    // through ClipBaseName and yields "unnamed".
    mClipName = ClipBaseName(name);
}

double ClipParameter::GetAspectRatio() const
{
    // A size below 1 gives an aspect of 0, while an unset pixel aspect counts as square. 720 x 576
    // with pixels of 16:15 gives 1.25 * 1.0667, about 1.333.
    const double picture = mSizeX < 1 || mSizeY < 1 ? 0.0 : double(mSizeX) / double(mSizeY);
    const double pixel = mAspectX > 0 && mAspectY > 0 ? double(mAspectX) / double(mAspectY) : 1.0;
    return picture * pixel;
}

// ---- Settings into the clip

void ClipParameter::ApplyRecordSettings(const RecordSettings& settings)
{
    int format = settings.GetFileFormatId();
    int pixelType = settings.GetFileFormatIndex();
    if (settings.GetFileFormatFlag(format)) {
        // Broadcast formats keep the format in their type and the pixel
        // type in their codec.
        format = settings.GetFileFormatIndex();
        pixelType = settings.mVideoCodec;
    }
    // The settings carry no sub-type text ("MXF OP Atom", "MXF OP1a"): the
    // clip keeps its own while its format stays, so a prepared destination
    // still names the wrapping that the transwrap choice looks for.
    const QString videoFormat = settings.GetFormatTypeName(format);
    if (videoFormat != mVideoFormat)
        mVideoFormatEx.clear();
    mVideoFormat = videoFormat;
    mVideoFormatIndex = format;
    mPixelType = pixelType;
    mFullRange = settings.mRange == 0 ? 1 : 0;
    // Has to be compared before the next assignment, since afterwards the old format is gone.
    if (settings.mAudioFormat != mAudioFormat)
        mAudioFormatEx.clear();
    mAudioFormat = settings.mAudioFormat;
    mAudioFormatIndex = settings.GetAudioFormatIndex();
    static const std::int32_t kBits[] = {8, 16, 20, 24, 32};
    // The setting is an index into the table: 0 gives 8 bits and 4 gives 32. An index outside the
    // table gives 0.
    mAudioBits = settings.mAudioBits >= 0 && settings.mAudioBits < 5 ? kBits[settings.mAudioBits] : 0;
    mAudioFrequency = settings.mAudioSampling;
    mMonoChannel = settings.mAudioMonoChannel;
    mVideoQualityLevel = QStringLiteral("0");
}

void ClipParameter::ComputeScaleToChannel(const ScalingSettings& scaling, const ChannelSettings& channel)
{
    mForceScaling = false;
    // The clip's own size and aspect are the source here and the channel's raster is the
    // destination. ComputeScaleToRecordRaster takes the channel as its source instead.
    const int raster = channel.GetRasterId();
    scaling.GetScaleFactors(mScaleX, mScaleY, mSizeX, mSizeY, GetAspectRatio(), channel.GetRasterWidth(raster),
                            channel.GetRasterHeight(raster), channel.mAspect);
}

void ClipParameter::ComputeScaleToRecordRaster(const ChannelSettings& channel, const RecordSettings& record)
{
    const QemCore::Raster destination = record.GetRaster();
    double aspect = record.mAspect;
    // Without a set aspect, the raster's dimensions and pixel aspect supply it: 1920 x 1080 with
    // square pixels gives about 1.778. A raster without height falls back to 16:9.
    if (aspect <= 0)
        aspect = destination.height > 0 ? double(destination.width) / destination.height * destination.paspect
                                        : 16.0 / 9.0;
    double x = 1.0;
    double y = 1.0;
    record.mScaling.GetScaleFactors(x, y, channel.GetWidth(), channel.GetHeight(), channel.mAspect,
                                    destination.width, destination.height, aspect);
    mScaleX = x;
    mScaleY = y;
    // The clip takes over the destination's size, so its former picture size is lost after this
    // call.
    mSizeX = destination.width;
    mSizeY = destination.height;
}

// ---- Linking audio

ClipParameter LinkAudioClip(const ClipParameter& video, const ClipParameter& audio, double frameRate,
                            double sampleRate)
{
    // Everything not overwritten below, including the video range and the frame numbering, comes
    // from the video clip.
    ClipParameter result(video);
    result.mAudioNames = audio.GetAudioNameList();
    result.mAudioAutoEnable = audio.mAudioAutoEnable;
    result.mAudioStart = audio.mAudioStart;
    result.mAudioCount = audio.mAudioCount;
    if (frameRate > 0 && sampleRate > 0) {
        // Lines the two inpoints up: audio in 50 and video in 25 at 25 frames and 48000 samples a
        // second give an offset of 48000 samples. Unset inpoints count as 0. Without valid rates
        // the video clip's own offset stays.
        const double delta = double(std::max(audio.mVideoInpoint, 0)) - double(std::max(video.mVideoInpoint, 0));
        result.mLinkOffset = Trunc(sampleRate * delta / frameRate);
    }
    result.mAudioBits = audio.mAudioBits;
    result.mAudioFrequency = audio.mAudioFrequency;
    result.mAudioFormat = audio.mAudioFormat;
    result.mAudioFormatEx = audio.mAudioFormatEx;
    result.mAudioFormatIndex = audio.mAudioFormatIndex;
    result.mAudioRouting = audio.mAudioRouting;
    // Must follow the copy of the routing, because it sets that routing's input size; the other
    // way round the copy would overwrite it.
    result.SetAudioChannelMask(audio.mAudioChannelMask);
    result.UpdateClipNameFromFiles();
    // Runs last because it needs the audio count, the enabled state and the video range in their
    // final form.
    result.AdjustLengths(frameRate, sampleRate);
    return result;
}

void UnlinkAudioClip(const ClipParameter& clip, double frameRate, double sampleRate, ClipParameter& video,
                     ClipParameter& audio)
{
    // clip is read again further down for the audio half, so it must not be the same object as
    // video, whose audio names are about to be cleared.
    video = clip;
    video.mAudioNames.clear();
    video.mAudioRouting.SetActiveOutputMask(0);
    video.mAudioChannelMask = 0;
    video.UpdateClipNameFromFiles();
    video.mLinkOffset = 0;
    video.AdjustLengths(frameRate, sampleRate);

    audio = clip;
    audio.SetVideoNames(QStringList());
    // Must come before AdjustLengths, which derives the frame count from the samples only when
    // video is disabled.
    audio.mVideoEnabled = false;
    audio.mVideoPresent = false;
    audio.UpdateClipNameFromFiles();
    // Reverses the offset of LinkAudioClip: video in 25 and offset 48000 at 25 and 48000 give
    // audio in 50. A result before the start of the audio becomes -1, which stands for no inpoint.
    std::int64_t in = std::max(clip.mVideoInpoint, 0);
    if (frameRate > 0 && sampleRate > 0)
        in += Wrap32(Trunc(double(clip.mLinkOffset) / sampleRate * frameRate));
    audio.mVideoInpoint = in < 0 ? -1 : static_cast<std::int32_t>(in);
    audio.mVideoOutpoint = -1;
    audio.mLinkOffset = 0;
    audio.AdjustLengths(frameRate, sampleRate);
    // Needs the frame count that AdjustLengths may just have changed; an inpoint beyond the new
    // duration goes back to 0.
    audio.NormalizeVideoRange();
}

}  // namespace bc
