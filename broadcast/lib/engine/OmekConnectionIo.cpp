// bc::OmekConnection: video and audio I/O of the channel's jacks (raster,
// I/O mode, main output, I/O speed, sync output and genlock with their
// delays, audio input) and the per-channel switches (EE channels, drop
// gate, random-access hints, stereoscopic eye).
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"

namespace bc {

bool OmekConnection::SetRaster(int jack, int raster)
{
    if (!IsConnected() || raster < 0)
        return false;
    OMEKCONNECTION_LOG(QemCore::LogImportant, "SetRaster( int const jack, int const raster )",
                       "bc::OmekConnection::SetRaster");
    return AsyncEffect(QStringLiteral("jacksetraster"), QStringLiteral("jack=%1,index=%2").arg(jack).arg(raster));
}

int OmekConnection::GetRaster(int jack)
{
    if (!IsConnected())
        return -1;
    OMEKCONNECTION_LOG(QemCore::LogImportant, "GetRaster( int const jack )", "bc::OmekConnection::GetRaster");
    return QueryInt("GetRaster", QStringLiteral("jacksetraster,jack=%1").arg(jack), "index");
}

bool OmekConnection::GetDetectedInputRaster(int& raster)
{
    raster = -1;
    bool answered = false;
    int value = -1;
    if (QueryValue("GetDetectedInputRaster", QStringLiteral("videorasterpresent"), "index", value, &answered))
        raster = value;
    return answered;
}

bool OmekConnection::SetIoMode(int jack, int colorspace, int sampling, int precision)
{
    return AsyncEffect(QStringLiteral("jacksetiomode"), QStringLiteral("jack=%1,colorspace=%2,sampling=%3,precision=%4")
                                                            .arg(jack)
                                                            .arg(colorspace)
                                                            .arg(sampling)
                                                            .arg(precision));
}

bool OmekConnection::GetIoMode(int jack, int& colorspace, int& sampling, int& precision)
{
    if (!IsConnected())
        return false;
    std::int32_t c = colorspace, s = sampling, p = precision;
    const bool result = mpOmekClient->GetVideoIoMode(jack, c, s, p);
    colorspace = c;
    sampling = s;
    precision = p;
    return result;
}

bool OmekConnection::SetMainoutput(int output)
{
    return AsyncEffect(QStringLiteral("videomainoutput"), QStringLiteral("output=%1").arg(output));
}

int OmekConnection::GetMainoutput(int jack)
{
    return QueryInt("GetMainoutput", QStringLiteral("videomainoutput,jack=%1").arg(jack), "output");
}

bool OmekConnection::SetIoSpeed(int speed)
{
    return AsyncEffect(QStringLiteral("videoiospeed"), QStringLiteral("iospeed=%1").arg(speed));
}

int OmekConnection::GetIoSpeed(int jack)
{
    return QueryInt("GetIoSpeed", QStringLiteral("videoiospeed,jack=%1").arg(jack), "iospeed");
}

bool OmekConnection::SetSyncout(int genlock)
{
    return AsyncEffect(QStringLiteral("videosyncout"), QStringLiteral("genlock=%1").arg(genlock));
}

int OmekConnection::GetSyncout(int jack)
{
    return QueryInt("GetSyncout", QStringLiteral("videosyncout,jack=%1").arg(jack), "genlock");
}

bool OmekConnection::SetSyncoutDelay(int jack, int hdelay, int vdelay)
{
    return AsyncEffect(QStringLiteral("videosyncoutdelay"),
                       QStringLiteral("jack=%1,hdelay=%2,vdelay=%3").arg(jack).arg(hdelay).arg(vdelay));
}

bool OmekConnection::GetSyncoutDelay(int jack, int& hdelay, int& vdelay)
{
    hdelay = vdelay = 0;
    if (!IsConnected())
        return false;
    std::int32_t h = 0, v = 0;
    if (!mpOmekClient->GetSyncoutDelay(jack, h, v))
        return false;
    hdelay = h;
    vdelay = v;
    return true;
}

bool OmekConnection::SetVideoSync(int jack, int mode)
{
    return AsyncEffect(QStringLiteral("videosync"), QStringLiteral("jack=%1,mode=%2").arg(jack).arg(mode));
}

int OmekConnection::GetVideoSync(int jack)
{
    return QueryInt("GetVideoSync", QStringLiteral("videosync,jack=%1").arg(jack), "mode");
}

bool OmekConnection::SetVideoSyncDelay(int jack, int hdelay, int vdelay)
{
    return AsyncEffect(QStringLiteral("videogenlockdelay"),
                       QStringLiteral("jack=%1,hdelay=%2,vdelay=%3").arg(jack).arg(hdelay).arg(vdelay));
}

bool OmekConnection::GetVideoSyncDelay(int jack, int& hdelay, int& vdelay)
{
    hdelay = vdelay = 0;
    if (!IsConnected())
        return false;
    std::int32_t h = 0, v = 0;
    if (!mpOmekClient->GetGenlockDelay(jack, h, v))
        return false;
    hdelay = h;
    vdelay = v;
    return true;
}

bool OmekConnection::SetAudioInput(int jack, int input)
{
    return AsyncEffect(QStringLiteral("audioinput"), QStringLiteral("jack=%1,input=%2").arg(jack).arg(input));
}

int OmekConnection::GetAudioInput(int jack)
{
    return QueryInt("GetAudioInput", QStringLiteral("audioinput,jack=%1").arg(jack), "input");
}

bool OmekConnection::GetAudioPresent(int& aes, int& aiv)
{
    aes = aiv = 0;
    if (!IsConnected())
        return false;
    const bool aesRead = QueryValue("GetAudioPresent", QStringLiteral("audioaespresent"), "channels", aes);
    if (!aesRead)
        aes = 0;
    const bool aivRead = QueryValue("GetAudioPresent", QStringLiteral("audioaivpresent"), "channels", aiv);
    if (!aivRead)
        aiv = 0;
    return aesRead && aivRead;
}

bool OmekConnection::EEMode(bool on)
{
    return Effect(QStringLiteral("eechannels"), on ? QStringLiteral("channels=-1") : QStringLiteral("channels=0"));
}

bool OmekConnection::SetDropGate(bool on)
{
    return IsConnected() && mpOmekClient->SetDropGate(on);
}

bool OmekConnection::UpdateRandomAccessOptions(const Omek::Scrubbing& hints)
{
    if (!IsConnected())
        return false;
    const auto flag = [](bool value) { return value ? 1 : 0; };
    const QString line = QStringLiteral("scrubbing_is_forward=%1,scrubbing_abs_speed=%2,"
                                        "scrubbing_is_frame_accurate=%3,scrubbing_is_continuous_play=%4,"
                                        "scrubbing_audio_may_be_skipped=%5,scrubbing_anc_may_be_skipped=%6,"
                                        "scrubbing_settings_are_valid=%7")
                             .arg(flag(hints.isForward))
                             .arg(hints.absSpeed, 0, 'g', 6)
                             .arg(flag(hints.isFrameAccurate))
                             .arg(flag(hints.isContinuousPlay))
                             .arg(flag(hints.audioMayBeSkipped))
                             .arg(flag(hints.ancMayBeSkipped))
                             .arg(flag(hints.settingsAreValid));
    return mpOmekClient->Option(line.toUtf8().constData());
}

bool OmekConnection::SetEyeMode(S3DMode mode)
{
    if (!IsConnected())
        return false;
    return mpOmekClient->Option(mode == S3DRight ? "coreeyemode=1" : "coreeyemode=0");
}

}  // namespace bc
