// bc::OmekConnection: the per-clip option texts and image effects of a slot
// fill: codec, video, audio, render and throttle options, the unique name
// of multi-destination recordings, the pan-and-zoom, deinterlace and
// associated-audio effects, and the record file names a VDCP controller
// names.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "qemcore/Microseconds.h"

#include <QDate>
#include <QFileInfo>

namespace bc {

namespace {

// Joins part to out with one ',' when both are not empty.
void Join(std::string& out, const std::string& part)
{
    // Skipping an empty part keeps stray commas out of the list: "a=1" joined with "" stays "a=1",
    // and "" joined with "b=2" gives "b=2" with no comma in front.
    if (part.empty())
        return;
    if (!out.empty())
        out += ',';
    out += part;
}

void Join(QString& out, const QString& part)
{
    if (part.isEmpty())
        return;
    if (!out.isEmpty())
        out += QLatin1Char(',');
    out += part;
}

// The clip whose audio formats count: the clip itself, or, when useClip is
// clear, its transcode target when the clip takes its audio count from it.
const ClipParameter* AudioClip(const ClipParameter* clip, bool useClip)
{
    if (!clip)
        return nullptr;
    if (useClip)
        return clip;
    // With useClip clear, a clip that doesn't take its audio count from the target yields null,
    // and so does one whose target is missing. Callers have to test the result.
    if (!clip->mAudioCountFromTranscode)
        return nullptr;
    // Borrowed pointer: the caller gets no share in the target, so it may be used only while
    // something else keeps the target alive.
    return clip->GetTranscodeTarget().get();
}

}  // namespace

// Joins the ISO date, the microsecond count and suffix with no separator; a suffix that needs one
// has to bring it. The result stays in mUniqueName until the next call, so destinations that read
// it through GetUniqueName in between share one name.
void OmekConnection::MakeUniqueName(const QString& suffix)
{
    mUniqueName = QDate::currentDate().toString(Qt::ISODate) + QString::number(QemCore::GetMicroseconds()) + suffix;
}

void OmekConnection::AppendVideoOptions(std::string& out, const ClipParameter& clip, int purpose)
{
    Join(out, clip.BuildVideoOptions(purpose != 0, mSetup.mFileFormatOptions, false, false, false).toStdString());
}

void OmekConnection::AppendAudioOptions(QString& out, const ClipParameter& clip, int flag, int channel)
{
    Join(out, clip.BuildAudioOptions(flag != 0, channel));
}

// The format names are matched exactly, including case. For any other format text stays empty and
// Join leaves out untouched, so an unknown format is not an error.
void OmekConnection::AppendCodecOptions(std::string& out, const QString& format)
{
    QByteArray text;
    if (format == QLatin1String("MPEG"))
        text = mSetup.mCodecMpeg2.GetOptionString();
    else if (format == QLatin1String("ffmediamp4") || format == QLatin1String("ffmediamts"))
        text = mSetup.mCodecH264.GetOptionString();
    else if (format == QLatin1String("MOV"))
        text = mSetup.mCodecMov.GetOptionString();
    else if (format == QLatin1String("OP1AAS11FREEMXF"))
        text = mSetup.mCodecAs11.GetOptionString();
    Join(out, text.toStdString());
}

void OmekConnection::GetTranscodingThrottle(int pixelType, int& fps, long long& reserved)
{
    reserved = 0;
    if (pixelType == 142) {
        fps = 75;
        return;
    }
    // Every pixel type but 142 lands here and logs a warning on each call, though the caller still
    // gets a usable rate.
    fps = 60;
    const QString text = QStringLiteral("GetTranscodingThrottle() called with pixel type %1, fps set to default (%2)!")
                             .arg(pixelType)
                             .arg(60);
    OMEKCONNECTION_LOG(QemCore::LogWarning, text.toUtf8().constData(), "bc::OmekConnection::GetTranscodingThrottle");
}

void OmekConnection::AppendRenderOptions(std::string& out, const ClipParameter& clip, int dropFrame)
{
    AppendVideoOptions(out, clip, 1);
    QString text = QStringLiteral("render=1");
    QString level;
    // The quality level goes in only when EscapeOptionValue accepts it; otherwise the option is
    // left out and the rest of the text is still sent.
    if (EscapeOptionValue(clip.GetVideoQualityLevel(), level, "video quality level"))
        text += QStringLiteral(",videoquality_level=") + level;
    if (clip.mTcSource == 1)
        text += QStringLiteral(",dropframetc=%1").arg(dropFrame);
    Join(out, text.toStdString());
}

void OmekConnection::AppendThrottle(std::string& out, const ClipParameter& clip)
{
    int fps = 0;
    long long reserved = 0;
    GetTranscodingThrottle(clip.mPixelType, fps, reserved);
    // The value is the reciprocal of the rate, written with six significant digits: 75 gives
    // 0.0133333 and 60 gives 0.0166667. A clip without video ignores the rate and gets 1/600,
    // written 0.00166667. The fps test guards the division.
    const double value = clip.mVideoEnabled ? (fps > 0 ? 1.0 / fps : 0.0) : 1.0 / 600.0;
    Join(out, (QStringLiteral("throttle=") + QString::number(value, 'g', 6)).toStdString());
}

void OmekConnection::AppendCodecOptionsForClip(std::string& out, const ClipParameter& clip)
{
    AppendCodecOptions(out, clip.GetMediaKind() == 2 ? clip.GetAudioFormat() : clip.mVideoFormat);
}

void OmekConnection::AppendAudioCodecOptions(QString& out, const ClipParameter* clip, bool useClip)
{
    const ClipParameter* source = AudioClip(clip, useClip);
    if (!source)
        return;
    std::string text;
    AppendCodecOptions(text, source->GetAudioFormat());
    if (text.empty())
        return;
    // Unlike Join, this puts the comma after the text and none before it, so out must be empty or
    // already end with a comma. More options can then be appended directly.
    out += QString::fromUtf8(text.c_str()) + QLatin1Char(',');
}

void OmekConnection::AppendMultiDestination(QString& out, const ClipParameter& clip, bool enable)
{
    if (enable && clip.mRecordPaths.size() > 1)
        Join(out, QStringLiteral("multi_destination=1"));
}

// Changes the chosen clip in place, so it has to run before anything that reads mAudioFrequency
// from that clip. The choice follows AudioClip, but on a clip that can be written.
void OmekConnection::ApplyMpegAudioFrequency(ClipParameter* clip, bool useClip)
{
    ClipParameter* target = clip;
    if (clip && !useClip)
        target = clip->mAudioCountFromTranscode ? clip->GetTranscodeTarget().get() : nullptr;
    if (!target)
        return;
    const QString format = target->GetMediaKind() == 2 ? target->mAudioFormat : target->mVideoFormat;
    if (format != QLatin1String("MPEG"))
        return;
    const QString frequency = mSetup.mCodecMpeg2.GetOption("frequency");
    bool ok = false;
    const double value = frequency.toDouble(&ok);
    // A frequency that is empty, not a number, zero or negative leaves the clip's own value
    // standing.
    if (!frequency.isEmpty() && ok && value > 0)
        target->mAudioFrequency = value;
}

bool OmekConnection::SendAssociatedAudioVolume(const ClipParameter& clip)
{
    if (!clip.mAudioWithVideo)
        return true;
    const std::uint32_t mask = clip.GetAudioRouting().GetActiveOutputMask();
    if (mask == 0)
        return true;
    QString options;
    int index = 0;
    // Active outputs are renumbered without gaps, in ascending order. Mask 5 (bits 0 and 2) gives
    // "chan0=0,chan2=1,count=-1,vol=0".
    for (int j = 0; j < 16; ++j)
        if (mask & (1u << j))
            options += QStringLiteral("chan%1=%2,").arg(j).arg(index++);
    options += QStringLiteral("count=-1,vol=0");
    return Effect(QStringLiteral("volume"), options);
}

bool OmekConnection::SendDeinterlace(const ClipParameter& clip, bool done)
{
    const std::shared_ptr<ClipParameter> target = clip.GetTranscodeTarget();
    // Sent only when the clip has more than one field, its target has fewer than two and the
    // caller has not done it already. Nothing to do counts as success.
    if (!target || clip.mFields <= 1 || target->mFields >= 2 || done)
        return true;
    return Effect(QStringLiteral("imagedeinterlace"), QStringLiteral("quality=1,operation=0")) &&
           Effect(QStringLiteral("eop"), QString());
}

bool OmekConnection::SendPanZoom(const ClipParameter& clip)
{
    // Works on a copy, so the override below holds for this clip only and the shared set-up keeps
    // its own filter.
    ZoomSettings zoom = mSetup.mZoomSettings;
    const ClipParameter* counted = nullptr;
    // Record mode wins over transform mode: the pixel type tested is that of the clip itself when
    // recording, and of the transcode target when transforming.
    if (mSetup.mRecordMode)
        counted = &clip;
    else if (mSetup.mTransformMode && clip.GetTranscodeTarget())
        counted = clip.GetTranscodeTarget().get();
    if (counted && counted->mPixelType == 186) {
        zoom.mScaleFilterAperture = 0.2;
        zoom.mScaleFilterMode = ZoomSettings::kAdaptivePlus;
    }
    ScaleFilter filter;
    filter.type = zoom.mScaleFilterMode;
    filter.sharpness = zoom.mScaleFilterAperture;
    const QString text = clip.BuildScaleOptions(filter);
    if (text.isEmpty())
        return true;
    // The closing "eop" goes out only if the engine accepted the effect before it.
    return Effect(QStringLiteral("imagepanzoom"), text) && Effect(QStringLiteral("eop"), QString());
}

QString OmekConnection::MakeVdcpRecordName(const QString& name, const ClipParameter& clip, bool vdcpRecord,
                                           bool keepPattern, int channel)
{
    // Placeholder names, and every name outside a VDCP recording in slave mode, pass through
    // unchanged.
    if (!vdcpRecord || !mSetup.mVdcpMode || !mSetup.mSlaveMode || name == QLatin1String("*+*+CaptureDummyClip+*+*") ||
        name == QLatin1String("pitch.black") || name == QLatin1String("audio.mute"))
        return name;
    if (keepPattern) {
        QString kept = name;
        return kept.replace(QStringLiteral("%%V"), QStringLiteral("%V"));
    }
    QString root = mSetup.mVdcpSettings.mOutputPath;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString suffix = QFileInfo(name).suffix();
    // Only the suffix of name, and whether it looks like a sequence, survive. With output path
    // "/rec", "a.mov" becomes "/rec/%V.mov" if it is no sequence candidate; a candidate ending in
    // ".dpx" becomes "/rec/%V/%V_%07d.dpx".
    const QString pattern = cms::IsSequenceCandidate(name, QSet<QString>())
                                ? root + QStringLiteral("%V/%V_%07d.") + suffix
                                : root + QStringLiteral("%V.") + suffix;
    // A negative channel asks for the video file name; zero and above name the audio file of that
    // channel.
    if (channel < 0)
        return clip.BuildVideoFileName(pattern, vdcpRecord);
    return clip.BuildAudioFileName(pattern, pattern, vdcpRecord, channel);
}

}  // namespace bc
