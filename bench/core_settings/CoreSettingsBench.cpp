// The core settings set and the preset document: a copy and a comparison of
// a channel's whole settings set holding an engine list of 100 rasters and
// 80 file formats, against a copy and a comparison of the same number of
// bytes (memcpy, memcmp); and loading a preset file against parsing the same
// file into a plain DOM document (the least a reader of it must do).
#include "broadcast/lib/values/ClientSettings.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "omek/io/OmekFileFormat.h"

#include "bench/common/RatioReporter.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::shared_ptr<OmekFileFormat> Format(const std::string& name)
{
    char* own = new char[name.size() + 1];
    std::memcpy(own, name.c_str(), name.size() + 1);
    return std::make_shared<OmekFileFormat>(own, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, true, true,
                                            true, true, false, false, true, true, true, false, false, false, true,
                                            nullptr);
}

// A channel's settings with the engine's 100 rasters in every channel and
// record settings and its 80 formats in the record and transcode settings.
const bc::CoreSettings& Engine()
{
    static const bc::CoreSettings settings = [] {
        QemCore::RasterList rasters;
        for (int i = 0; i < 100; ++i)
            rasters.Add(QemCore::Raster("R" + std::to_string(i), "", "", i, 1920, 1080, 1.0, 25.0, 48000.0, 1, 0, 0,
                                        false, false, false, false, true, false, false, false));
        OmekFileFormatStorage formats;
        for (int i = 0; i < 80; ++i)
            formats.push_back(Format("FORMAT" + std::to_string(i)));
        bc::CoreSettings s;
        for (bc::ChannelSettings* channel : {&s.mInput, &s.mOutput, &s.mPlayoutOutput})
            channel->SetRasterList(rasters);
        for (bc::RecordSettings* record : {&s.mRecord, &s.mTranscode}) {
            record->mFileFormats = formats;
            record->SetRasterList(rasters);
        }
        return s;
    }();
    return settings;
}

// The bytes a deep copy of Engine() moves: the set itself, five raster
// lists and two format lists.
std::size_t EngineBytes()
{
    return sizeof(bc::CoreSettings) + 5 * 100 * (sizeof(QemCore::Raster) + 4 * sizeof(void*)) +
           2 * 80 * sizeof(std::shared_ptr<OmekFileFormat>);
}

void CoreSettingsCopyOurs(benchmark::State& state)
{
    const bc::CoreSettings& source = Engine();
    for (auto _ : state) {
        bc::CoreSettings copy = source;
        benchmark::DoNotOptimize(copy == source);
    }
}

void CoreSettingsCopyLimit(benchmark::State& state)
{
    std::vector<char> source(EngineBytes(), 'x');
    std::vector<char> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(std::memcmp(copy.data(), source.data(), source.size()));
        benchmark::ClobberMemory();
    }
}

// A preset file with ten presets in each of its eight lists.
const QString& PresetFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        bc::ClientSettings settings;
        settings.mCore = Engine();
        for (int i = 0; i < 10; ++i) {
            const QString name = QStringLiteral("preset %1").arg(i);
            settings.mIngestPresets.mPresets.insert(name, bc::ChannelRecordSettings(bc::RecordSettings::Record));
            settings.mTransformPresets.mPresets.insert(name,
                                                       bc::ChannelRecordSettings(bc::RecordSettings::Transcode));
            settings.mPlayoutPresets.mPresets.insert(name, bc::ChannelSettings());
            bc::DestinationSettings destination;
            destination.mPaths = QStringList{"/media/a", "/media/b"};
            settings.mIngestDestinationPresets.mPresets.insert(name, destination);
            settings.mTransformDestinationPresets.mPresets.insert(name, destination);
            settings.mIngestAudioRoutingPresets.mPresets.insert(name, QemCore::AudioRoutingConfig(16, 16));
            settings.mPlayoutAudioRoutingPresets.mPresets.insert(name, QemCore::AudioRoutingConfig(8, 16));
            settings.mTransformAudioRoutingPresets.mPresets.insert(name, QemCore::AudioRoutingConfig(2, 16));
        }
        const QString file = dir.filePath(QStringLiteral("bench.vprst"));
        if (!bc::ClientSettingsFile().Save(file, settings))
            std::abort();
        return file;
    }();
    return path;
}

void PresetLoadOurs(benchmark::State& state)
{
    const QString& path = PresetFile();
    for (auto _ : state) {
        bc::ClientSettings settings;
        benchmark::DoNotOptimize(bc::ClientSettingsFile().Load(path, settings));
    }
}

void PresetLoadPeer(benchmark::State& state)
{
    const QString& path = PresetFile();
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(&file));
    }
}

BENCHMARK(CoreSettingsCopyOurs);
BENCHMARK(CoreSettingsCopyLimit);
BENCHMARK(PresetLoadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(PresetLoadPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
