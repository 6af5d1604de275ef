// The proxy of a recording: a small file beside each main file, written by
// the engine's proxy slot from the same input, with a burned-in timecode and
// scaled to the proxy height.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/OmekOption.h"

#include <QMutexLocker>

namespace bc {

namespace {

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

ClipParameter ClientCore::BuildProxyClip(const QStringList& names) const
{
    QMutexLocker lock(&mCtx.mutex);
    const ClipParameter& record = mCtx.recordClip;
    const ProxySettings& proxy = mCtx.settings.mProxy;
    const int format = proxy.mFileFormat >= 0 && proxy.mFileFormat <= 6 ? proxy.mFileFormat : 0;
    const ProxyFormat& table = kProxyFormats[format];
    const QString type = GetProxyFileType(proxy.mFileFormat);
    ClipParameter clip;
    clip.SetVideoNames(names);
    clip.SetFrameStart(0);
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

    if (format == ProxySettings::M2v) {
        clip.mAudioRouting.SetActiveOutputMask(0);
    } else {
        const int pair = proxy.mAudioRouting;
        if (pair >= 1 && pair <= 8) {
            QemCore::AudioRoutingConfig routing(record.mAudioRouting.GetInputSize(),
                                                record.mAudioRouting.GetOutputSize());
            routing.SetActiveOutputMask(0x3);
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

SyncEffectList ClientCore::BuildProxyEffects() const
{
    QMutexLocker lock(&mCtx.mutex);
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
    effects.push_back(qMakePair(QStringLiteral("burninstr"),
                                QStringLiteral("text=\"") + QString::fromStdString(escaped) + QLatin1Char('"')));
    const double yscale = proxy.mVideoSizeY / 480.0;
    if (yscale != 1.0)
        effects.push_back(qMakePair(QStringLiteral("imageresize"), QStringLiteral("yscale=%1").arg(yscale)));

    return effects;
}

bool ClientCore::SetupRecordProxy()
{
    QMutexLocker lock(&mCtx.mutex);
    ClipParameter& record = mCtx.recordClip;
    record.mProxyPaths.clear();
    const ProxySettings proxy = mCtx.settings.mProxy;
    if (!proxy.mEnabled || mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
        mCtx.omek.SetProxySlot(-1);
        return true;
    }
    const QString type = GetProxyFileType(proxy.mFileFormat);
    const NamePathOptionsData tokens = MakeNameTokens(record);
    const bool vdcpSlave = IsSlaveMode() && IsVdcpMode();
    QStringList names;
    for (int i = 0; i < record.mVideoNames.size(); ++i)
        names.append(record.GetProxyFilePath(i, proxy, tokens, vdcpSlave));

    const ClipParameter clip = BuildProxyClip(names);
    const SyncEffectList effects = BuildProxyEffects();
    const std::string avid = AvidOptionsOf(record);
    QString existing;
    for (const QString& name : names)
        if (mCtx.omek.CheckExists(name, false, type, avid))
            existing = name;
    if (!existing.isEmpty()) {
        mCtx.omek.SetProxySlot(-1);
        Message(2, tr("Proxy failed"),
                tr("Cannot create proxy for record.\nFile ") + QLatin1Char('"') + existing + QLatin1Char('"') +
                    tr(" already exists."));
        return true;
    }
    if (!mCtx.omek.FillSlot(mCtx.engineSlots.proxy, std::vector<ClipParameter>{clip}, mCtx.settings.mInput, true, effects)) {
        mCtx.omek.SetProxySlot(-1);
        return false;
    }
    if (!mCtx.omek.SetProxySlot(mCtx.engineSlots.proxy))
        return false;
    record.mProxyPaths = names;
    return true;
}

}  // namespace bc
