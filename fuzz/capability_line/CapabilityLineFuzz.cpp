// Capability lines of an engine format list: every line of the input goes
// to one capability object, which then answers the three questions against
// a fixed raster list. Ordinals must be ascending and name existing rasters.
#include "omek/io/FileFormatCapability.h"
#include "omek/io/Raster.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

QemCore::RasterList Rasters()
{
    QemCore::RasterList list;
    const double rates[] = {24000.0 / 1001.0, 25, 30000.0 / 1001.0, 50, 60};
    int index = 0;
    for (const double fps : rates) {
        list.Add(QemCore::Raster("hd", "", "", index++, 1920, 1080, 1, fps, 48000, 1, 0, 0, false, false, false,
                                 false, true, false, false, false));
        list.Add(QemCore::Raster("sd", "", "", index++, 720, 486, 1, fps, 48000, 2, 0, 0, false, false, false,
                                 false, true, false, false, false));
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QemCore::RasterList rasters = Rasters();
    std::unique_ptr<Omek::FileFormatCapabilityGeneric> cap(Omek::FileFormatCapabilityGeneric::New("fuzz"));
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string options;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (line.compare(0, 4, "opt ") == 0)
            options = line.substr(4);  // options for the questions below
        else
            cap->AddLine(line.c_str());
        begin = end + 1;
    }

    AudioCapabilityQuery audio;
    audio.mFormatIndex = static_cast<int>(size % 6);
    audio.mChannels = static_cast<int>(size % 18) - 1;
    const char* opts = options.empty() ? nullptr : options.c_str();
    std::vector<std::int32_t> ordinals;
    Check(cap->GetCapabilities(ordinals, rasters, static_cast<int>(size % 5), &audio, opts));
    for (std::size_t i = 0; i < ordinals.size(); ++i) {
        Check(ordinals[i] >= 0 && ordinals[i] < static_cast<std::int32_t>(rasters.rasters.size()));
        Check(i == 0 || ordinals[i - 1] < ordinals[i]);
    }
    // A match has its rates; no match leaves the flags reset.
    FormatCapabilityFlags flags;
    if (cap->MatchCapabilities(flags, 3, &rasters.rasters.begin()->second, opts)) {
        Check(!flags.mSampleRates.empty());
    } else {
        for (std::uint16_t mask : flags.mChannelMasks)
            Check(mask == 0);
    }
    std::vector<std::int32_t> pixels;
    cap->ListCapabilities(pixels, &rasters.rasters.rbegin()->second, &audio, opts);
    cap->GetTags();
    const std::int32_t tag = cap->GetDefaultTapeNameTag();
    Check(tag >= 0);
    return 0;
}
