// Every settings record of a channel read from a document, from its root and
// from the child named as the core settings name it: whatever the document
// holds, the values stay in their ranges, and what a record writes reads
// back to a record that writes the same text. The record settings also run
// their cascade over a small engine format and raster list.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/values/ScalingSettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "broadcast/lib/values/VtrSettings.h"
#include "omek/io/FileFormatCapability.h"
#include "omek/io/OmekFileFormat.h"

#include <QByteArray>
#include <QDomDocument>
#include <QSet>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace {

QString Written(const std::function<void(QDomElement&)>& write)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("r"));
    document.appendChild(root);
    write(root);
    QString text;
    QTextStream stream(&text);
    root.save(stream, -1);
    return text;
}

// Reads element with read, writes the record, reads that back and writes
// again: both texts must be the same.
template <typename Record, typename ReadFunction>
Record CheckStable(const QDomElement& element, ReadFunction read)
{
    Record record = read(element);
    const QString first = Written([&](QDomElement& e) { record.ToXml(e); });
    QDomDocument again;
    if (!again.setContent(first))
        __builtin_trap();
    const Record back = read(again.documentElement());
    const QString second = Written([&](QDomElement& e) { back.ToXml(e); });
    if (first != second)
        __builtin_trap();
    return record;
}

template <typename Record>
Record ReadWithDefaults(const QDomElement& element)
{
    Record record;
    record.FromXml(element, Record());
    return record;
}

template <typename Record>
Record ReadOwnDefaults(const QDomElement& element)
{
    Record record;
    record.FromXml(element);
    return record;
}

bc::RecordSettings ReadRecord(const QDomElement& element)
{
    bc::RecordSettings record(1);
    record.FromXml(element, QString(), bc::RecordSettings(1));
    return record;
}

std::shared_ptr<OmekFileFormat> Format(const char* name, bool broadcast, bool aiv, bool video, int pixel,
                                       const char* cap)
{
    char* ownName = new char[std::strlen(name) + 1];
    std::strcpy(ownName, name);
    int* pixels = video ? new int[1]{pixel} : nullptr;
    Omek::FileFormatCapabilityGeneric* capability = Omek::FileFormatCapabilityGeneric::New(ownName);
    capability->AddLine(cap);
    return std::make_shared<OmekFileFormat>(ownName, nullptr, nullptr, nullptr, nullptr, nullptr, pixels,
                                            video ? 1 : 0, true, true, video, true, false, aiv, true, true, true,
                                            false, false, false, broadcast, capability);
}

const OmekFileFormatStorage& Formats()
{
    static const OmekFileFormatStorage formats{
        Format("OP1ADNXHDMXFTK", true, true, true, 102, "cap pixel=102,x=1920,y=1080,fps=25,audio24=0xFF"),
        Format("DPX", false, false, true, 2, "cap pixel=2,x=1920,y=1080"),
        Format("WAVE", false, false, false, 0, "cap audio16=0xFFFF"),
        Format("RF64", false, false, false, 0, "cap audio24=0xFFFF"),
    };
    return formats;
}

QemCore::RasterList Rasters()
{
    QemCore::RasterList list;
    list.Add(QemCore::Raster("SMPTE274/25I", "", "", 4, 1920, 1080, 1.0, 25.0, 48000.0, 2, 1, 0, false, false, false,
                             false, true, false, false, false));
    list.Add(QemCore::Raster("PAL", "", "", 1, 720, 576, 16.0 / 15.0, 25.0, 48000.0, 2, 2, 0, false, false, false,
                             false, true, false, false, false));
    list.Add(QemCore::Raster("SMPTE274/50P", "", "", 7, 1920, 1080, 1.0, 50.0, 48000.0, 1, 0, 0, false, false, false,
                             false, true, false, false, false));
    return list;
}

void ReadAll(const QDomElement& element)
{
    const bc::ChannelSettings channel = CheckStable<bc::ChannelSettings>(element, ReadWithDefaults<bc::ChannelSettings>);
    if (channel.mTapeNames.size() > bc::ChannelSettings::kMaxTapeNames ||
        QSet<QString>(channel.mTapeNames.begin(), channel.mTapeNames.end()).size() != channel.mTapeNames.size())
        __builtin_trap();
    bc::ChannelSettings withRasters;
    withRasters.SetRasterList(Rasters());
    withRasters.FromXml(element, withRasters);
    if (!withRasters.GetAllowedModes().contains(withRasters.mMode) && withRasters.mMode != 0)
        __builtin_trap();

    CheckStable<bc::RecordSettings>(element, ReadRecord);
    bc::RecordSettings record(1);
    record.mFileFormats = Formats();
    record.FromXml(element, QString(), record);
    record.SetRasterList(Rasters());
    const int id = record.GetFileFormatId();
    if (id < -1 || id >= static_cast<int>(Formats().size()))
        __builtin_trap();
    record.AdjustAudioChannelMask(0x7);

    CheckStable<bc::ScalingSettings>(element, ReadOwnDefaults<bc::ScalingSettings>);
    const auto options =
        CheckStable<bc::FileFormatOptionsSettings>(element, ReadWithDefaults<bc::FileFormatOptionsSettings>);
    if (options.mInterpretations.size() != 3)
        __builtin_trap();
    CheckStable<bc::NamePathOptionsSettings>(element, ReadWithDefaults<bc::NamePathOptionsSettings>);
    CheckStable<bc::StorageCapacitySettings>(element, ReadWithDefaults<bc::StorageCapacitySettings>);
    const bc::VtrSettings vtr = CheckStable<bc::VtrSettings>(element, ReadWithDefaults<bc::VtrSettings>);
    if (vtr.mDeviceIndex < -1 || vtr.mDeviceIndex >= vtr.mDevices.size())
        __builtin_trap();
    const auto chunking = CheckStable<bc::ClipChunkingSettings>(element, ReadOwnDefaults<bc::ClipChunkingSettings>);
    chunking.GetOptionString(29.97);
    chunking.GetOptionString(1e300);
    CheckStable<bc::PlayoutSettings>(element, ReadWithDefaults<bc::PlayoutSettings>);
    CheckStable<bc::TransformSettings>(element, ReadWithDefaults<bc::TransformSettings>);
    const auto proxy = CheckStable<bc::ProxySettings>(element, ReadWithDefaults<bc::ProxySettings>);
    if (proxy.mVideoSizeX <= 0 || proxy.mVideoSizeY <= 0)
        __builtin_trap();
    CheckStable<bc::MOSSettings>(element, ReadWithDefaults<bc::MOSSettings>);
    CheckStable<bc::VDCPSettings>(element, ReadWithDefaults<bc::VDCPSettings>);
    CheckStable<bc::GangSettings>(element, ReadWithDefaults<bc::GangSettings>);
    CheckStable<bc::StillSettings>(element, ReadWithDefaults<bc::StillSettings>);
    CheckStable<bc::InOutSettings>(element, ReadWithDefaults<bc::InOutSettings>);
    const auto zoom = CheckStable<bc::ZoomSettings>(element, ReadWithDefaults<bc::ZoomSettings>);
    if (!(zoom.mScaleFilterAperture >= -1.0 && zoom.mScaleFilterAperture <= 1.0))
        __builtin_trap();
    const auto monitoring =
        CheckStable<bc::AudioMonitoringSettings>(element, ReadWithDefaults<bc::AudioMonitoringSettings>);
    for (const double level : monitoring.mDecibelOut)
        if (!(level >= monitoring.mLevelRange[0] && level <= monitoring.mLevelRange[1]))
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement root = document.documentElement();
    ReadAll(root);
    // The element names of the core settings set.
    static const char* const kNames[] = {"input", "output", "record", "transcode", "vtr", "proxy", "mos", "vdcp",
                                         "gang", "still", "zoom", "audiomonitoring", "clipchunking"};
    for (const char* name : kNames) {
        const QDomElement child = root.firstChildElement(QLatin1String(name));
        if (!child.isNull())
            ReadAll(child);
    }
    return 0;
}
