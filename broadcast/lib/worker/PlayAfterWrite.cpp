// Play after write: the start-delay table of the record formats, and the
// master's commands to its slave channel through the slave's channel client.
#include "broadcast/lib/worker/PlayAfterWrite.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "platform/qemlog/QemLog.h"

#include <initializer_list>
#include <mutex>

namespace bc {

namespace {

// Lets a second channel play a file while the first still records it. GetStartDelay gives the
// delay for a record format, or -1. The commands to the slave work only on a master: each looks up
// the partner afresh through the registered lookup, logs and returns if there is none, and then
// calls it. The lookup is shared by all instances and guarded by a lock, and it must be set before
// a partner can be found.
void PawLog(int level, const char* module, const char* text, const char* function)
{
    QemCore::Log(level, 0, module, text, __FILE__, __LINE__, function, 0);
}

bool IsOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

bool IsOneOf(int value, std::initializer_list<int> values)
{
    for (int v : values)
        if (value == v)
            return true;
    return false;
}

// Guards gLookup, which may be set on one thread and read on another.
std::mutex gLookupLock;
PlayAfterWrite::PartnerLookup gLookup;

std::shared_ptr<PlayAfterWritePartner> FindPartner(const QemCore::ServerInfo& partner)
{
    PlayAfterWrite::PartnerLookup lookup;
    {
        std::lock_guard<std::mutex> guard(gLookupLock);
        // The function is copied under the lock and called outside it, so a slow lookup does not
        // block others, and one that sets a new lookup does not deadlock. With none set the result
        // is null.
        lookup = gLookup;
    }
    return lookup ? lookup(partner) : nullptr;
}

}  // namespace

PlayAfterWritePartner::~PlayAfterWritePartner() = default;

void PlayAfterWrite::SetPartnerLookup(PartnerLookup lookup)
{
    std::lock_guard<std::mutex> guard(gLookupLock);
    gLookup = std::move(lookup);
}

// The format's flag decides which field holds the pixel type: the codec when it is set, the video
// type otherwise.
int PlayAfterWrite::GetPixelType(const RecordSettings& settings)
{
    return settings.GetFileFormatFlag(settings.GetFileFormatId()) ? settings.mVideoCodec : settings.mVideoType;
}

// Formats are compared exactly, including case, and an unknown one gives -1. For some the pixel
// type decides as well: OPENCUBEMXFTK gives 15000 with pixel type 96, but -1 with 99.
int PlayAfterWrite::GetStartDelay(const RecordSettings& settings)
{
    const QString& format = settings.mVideoFormat;
    const int pixel = GetPixelType(settings);
    if (format == QLatin1String("AMTMXF"))
        return -1;
    if (IsOneOf(format, {"BMP", "CINEON", "DPX"}))
        return 10000;
    if (IsOneOf(format, {"DV", "GXF", "MOV", "ffmediamp4", "ffmediamts", "ffmediaavi", "MPEG"}))
        return -1;
    if (format == QLatin1String("OPENCUBEMXFTK"))
        return IsOneOf(pixel, {96, 97, 98, 100, 101, 102, 103, 104, 106}) ? 15000 : -1;
    if (format == QLatin1String("P2VIVEV"))
        return IsOneOf(pixel, {127, 142, 143}) ? 20000 : -1;
    if (format == QLatin1String("OP1AAVCINTRAMXFTK"))
        return IsOneOf(pixel, {142, 143}) ? 15000 : -1;
    if (IsOneOf(format, {"OP1ADNXHDMXFTK", "OP1ADVCPROMXFTK"}))
        return 15000;
    if (format == QLatin1String("OP1AJP2KMXFTK"))
        return -1;
    if (IsOneOf(format,
                {"OP1AMPEG2VIVEV", "XDCAMHDMXFTK", "OP1AXDCAMEXMXFTK", "XDCAMDVMXFTK", "XDCAMIMXMXFTK"}))
        return 15000;
    if (format == QLatin1String("TGA"))
        return 10000;
    // Here the list works the other way round: the pixel types named give -1, all others 10000.
    if (format == QLatin1String("TIFF"))
        return IsOneOf(pixel, {6, 7}) ? -1 : 10000;
    if (IsOneOf(format, {"YUV8", "YUV10", "YUV16"}))
        return 10000;
    return -1;
}

bool PlayAfterWrite::CheckConnection() const
{
    const std::shared_ptr<PlayAfterWritePartner> client = FindPartner(mPartner);
    if (!client) {
        PawLog(2, "PlayAfterWrite", "CheckConnection() Cannont find client!", "bc::PlayAfterWrite::CheckConnection");
        return false;
    }
    // For any role but master it is enough that the partner exists; its mode is not asked.
    if (mRole != Master)
        return true;
    // The slave must be in play-after-write mode; a partner without worker
    // reports no mode at all.
    return (client->GetMode() & ClientCore::ModePaW) != 0;
}

// Starts from a copy of the output settings and takes raster, scaling, aspect and range from the
// recording, so that the slave's output matches the file it plays. The lock flag is cleared in the
// copy only.
ChannelSettings PlayAfterWrite::SlaveOutputSettings(const ChannelSettings& output, const RecordSettings& record)
{
    ChannelSettings settings = output;
    settings.mLock = false;
    settings.SetRaster(QString::fromStdString(record.GetRaster().name));
    settings.mScaling = record.mScaling;
    settings.mAspect = record.GetAspect();
    settings.mRange = record.mRange;
    settings.mTimecodeType = 2;  // generic
    return settings;
}

ClipParameter PlayAfterWrite::SlaveClip(const ClipParameter& clip)
{
    ClipParameter c = clip;
    // The slave gets a single file, the engine's name for the first destination, even if the clip
    // is recorded to several.
    c.mVideoNames = QStringList{clip.GetEngineVideoFileName(0, false, false)};
    const std::int32_t n = clip.GetActiveAudioChannelCount();
    // The routing is rebuilt as the default for the active channels, so 8 active channels give 8
    // inputs and 8 outputs; the clip's own routing is not taken over.
    QemCore::AudioRoutingConfig routing(n, n);
    routing.SetDefault();
    c.mAudioRouting = routing;
    return c;
}

void PlayAfterWrite::StartSlave(const ClipParameter& clip, const ChannelSettings& output,
                                const RecordSettings& record) const
{
    if (!IsMaster()) {
        PawLog(2, "StartSlave", "!IsMaster()", "bc::PlayAfterWrite::StartSlave");
        return;
    }
    const std::shared_ptr<PlayAfterWritePartner> slave = FindPartner(mPartner);
    if (!slave) {
        PawLog(2, "StartSlave", "Cannot find client!", "bc::PlayAfterWrite::StartSlave");
        return;
    }
    PawLog(3, "StartSlave", "Open and play", "bc::PlayAfterWrite::StartSlave");
    // The order matters: the output is set to the recording's format before the clip is opened,
    // and the clip is open before play is asked for.
    slave->ChangeOutputSettings(SlaveOutputSettings(output, record));
    slave->Open(SlaveClip(clip));
    slave->Play();
}

void PlayAfterWrite::StopSlave() const
{
    if (!IsMaster()) {
        PawLog(2, "StopSlave", "!IsMaster()", "bc::PlayAfterWrite::StopSlave");
        return;
    }
    const std::shared_ptr<PlayAfterWritePartner> slave = FindPartner(mPartner);
    if (!slave) {
        PawLog(2, "StopSlave", "Cannot find client!", "bc::PlayAfterWrite::StopSlave");
        return;
    }
    PawLog(3, "StopSlave", "Stop and new", "bc::PlayAfterWrite::StopSlave");
    // Playback is stopped first, and only then is the slave given a new project in place of the
    // clip.
    slave->Stop();
    slave->ProjectNew(false);
}

void PlayAfterWrite::DisconnectSlave() const
{
    if (!IsMaster()) {
        PawLog(2, "DisconnectSlave", "!IsMaster()", "bc::PlayAfterWrite::DisconnectSlave");
        return;
    }
    const std::shared_ptr<PlayAfterWritePartner> slave = FindPartner(mPartner);
    if (!slave) {
        PawLog(2, "DisconnectSlave", "Cannot find client!", "bc::PlayAfterWrite::DisconnectSlave");
        return;
    }
    PawLog(3, "DisconnectSlave", "Disconnect", "bc::PlayAfterWrite::DisconnectSlave");
    // Only the connection is ended here; stopping the playback is StopSlave's part.
    slave->Disconnect();
}

}  // namespace bc
