#include "omek/io/FileFormatCapability.h"

#include "omek/io/OmekFileFormat.h"
#include "omek/io/Raster.h"
#include "qemcore/MetadataTags.h"
#include "qemcore/OmekOption.h"

#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>

namespace Omek {

namespace {

constexpr int MaxTapeNameLength = 30;
constexpr std::int32_t FirstMetadataItem = 1;
constexpr std::int32_t LastMetadataItem = 166;
constexpr double RateTolerance = 1e-7;

bool HasKey(const char* key, const char* options)
{
    const char* value = nullptr;
    return options && OmekGetOptionValue(key, value, options);
}

bool HasAnyChannelCount(int channels)
{
    return channels >= 1 && channels <= 16;
}

bool IsWhole(double value)
{
    return std::floor(value) == value;
}

// An entry's rate accepts a raster's: equal within the tolerance, or two
// rates that are both fractional with the same ceiling (23.976 and
// 24000/1001).
bool RateAccepts(double entryFps, double rasterFps)
{
    if (entryFps < 0)
        return true;
    if (std::fabs(entryFps - rasterFps) < RateTolerance)
        return true;
    return !IsWhole(entryFps) && !IsWhole(rasterFps) && std::ceil(entryFps) == std::ceil(rasterFps);
}

// The video conflict test shared by MatchCapabilities and ListCapabilities.
bool VideoConflicts(const CapabilityEntry& entry, const CapabilityQuery& query)
{
    if (!query.videoGiven)
        return false;
    if (entry.x > 0 && query.x > 0 && entry.x != query.x)
        return true;
    if (entry.y > 0 && query.y > 0 && entry.y != query.y)
        return true;
    if (entry.fps > 0 && query.fps > 0 && std::fabs(entry.fps - query.fps) > RateTolerance)
        return true;
    return entry.fields != 0 && query.fields != 0 && entry.fields != query.fields;
}

}  // namespace

CapabilityQuery::CapabilityQuery(int pixelArgument, const QemCore::Raster* raster,
                                 const AudioCapabilityQuery* audioQuery, const char* options)
{
    if (HasKey("x", options) || HasKey("y", options) || HasKey("fps", options) || HasKey("fields", options)) {
        // Explicit video options replace the raster entirely.
        OmekOption("x", x, options);
        OmekOption("y", y, options);
        OmekOption("fps", fps, options);
        OmekOption("fields", fields, options);
    } else if (raster) {
        x = raster->width;
        y = raster->height;
        fps = raster->fps;
        fields = raster->FieldsValue();
    }
    videoGiven = x > 0 || y > 0 || fps > 0 || fields != 0;

    pixel = pixelArgument;
    if (HasKey("pixel", options))
        OmekOption("pixel", pixel, options);
    pixelGiven = pixel != 0;

    if (audioQuery)
        audio = *audioQuery;
    audioGiven = audio.mFormatIndex < QemCore::AnyAudioSampleFormat || HasAnyChannelCount(audio.mChannels);
}

FileFormatCapabilityGeneric* FileFormatCapabilityGeneric::New(const char* formatName)
{
    if (!formatName)
        return nullptr;
    return new (std::nothrow) FileFormatCapabilityGeneric;
}

bool FileFormatCapabilityGeneric::AddLine(const char* line)
{
    if (!line || !*line)
        return false;
    if (std::strncmp(line, "cap ", 4) == 0)
        return ParseCapLine(line + 4);
    if (std::strncmp(line, "ext_meta ", 9) == 0)
        return ParseExtMeta(line + 9);
    return ParseCapLine(line);
}

bool FileFormatCapabilityGeneric::ParseCapLine(const char* text)
{
    if (!text || !*text)
        return false;
    if (HasKey("all", text)) {
        int all = 0;
        OmekOption("all", all, text);
        mAll = all != 0;
        return true;
    }

    std::unique_ptr<CapabilityEntry> entry(new (std::nothrow) CapabilityEntry);
    if (!entry)
        return false;
    OmekOption("pixel", entry->pixel, text);
    OmekOption("x", entry->x, text);
    OmekOption("y", entry->y, text);
    OmekOption("fields", entry->fields, text);
    OmekOption("fps", entry->fps, text);

    static const char* const maskKeys[QemCore::AudioSampleFormatCount] = {"audio8", "audio16", "audio20",
                                                                           "audio24", "audio32"};
    FormatCapabilityFlags::Masks masks{};
    for (int i = 0; i < QemCore::AudioSampleFormatCount; ++i) {
        std::uint32_t mask = 0;
        if (OmekOptionHex(maskKeys[i], mask, text))
            masks[i] = static_cast<std::uint16_t>(mask & 0xFFFF);
    }
    std::vector<double> rates;
    std::vector<double> read;
    if (OmekOption("audio_frequency", read, text))
        rates = read;
    entry->audio = FormatCapabilityFlags(masks, rates, 0);

    try {
        mEntries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FileFormatCapabilityGeneric::ParseExtMeta(const char* text)
{
    std::vector<std::string> names;
    if (text && OmekOption("tags", names, text)) {
        for (const std::string& name : names) {
            const std::int32_t item = QemCore::MetadataItemOfTagName(name, 0);
            if (item >= FirstMetadataItem && item <= LastMetadataItem)
                mTags.push_back(item);
        }
    }

    const char* value = nullptr;
    if (!text || !OmekGetOptionValue("default_tape_name", value, text))
        return false;
    std::string name;
    if (*value == '"') {
        const char* end = std::strchr(value + 1, '"');
        name = end ? std::string(value + 1, end) : std::string(value + 1);
    } else {
        // The line's own line feed is not part of the name.
        name = std::string(value, std::strcspn(value, ",\r\n"));
    }
    if (name.size() > MaxTapeNameLength)
        name.resize(MaxTapeNameLength);
    mDefaultTapeNameTag = QemCore::MetadataItemOfTagName(name, NoTapeNameTag);
    return true;
}

bool FileFormatCapabilityGeneric::GetCapabilities(std::vector<std::int32_t>& ordinals,
                                                  const QemCore::RasterList& rasters, int pixel,
                                                  const AudioCapabilityQuery* audio, const char* options)
{
    ordinals.clear();
    if (rasters.rasters.empty())
        return true;
    const CapabilityQuery query(pixel, nullptr, audio, options);
    if (mAll) {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(rasters.rasters.size()); ++i)
            ordinals.push_back(i);
        return true;
    }

    const int index = query.audio.mFormatIndex;
    const int channels = query.audio.mChannels;
    std::set<std::int32_t> found;
    for (const auto& entry : mEntries) {
        if (entry->x <= 0 && entry->y <= 0 && entry->fps <= 0 && entry->fields == 0)
            continue;  // no raster constraint: never names a raster
        const bool pixelOk = !query.pixelGiven || entry->pixel == 0 || entry->pixel == query.pixel;
        const bool audioOk =
            !query.audioGiven ||
            (index != QemCore::AnyAudioSampleFormat && HasAnyChannelCount(channels) &&
             entry->audio.Has(index, channels)) ||
            (index < QemCore::AnyAudioSampleFormat && entry->audio.Any(index)) || entry->audio.HasChannels(channels);
        if (!pixelOk || !audioOk)
            continue;
        std::int32_t ordinal = 0;
        for (const auto& item : rasters.rasters) {
            const QemCore::Raster& raster = item.second;
            if ((entry->x < 0 || entry->x == raster.width) && (entry->y < 0 || entry->y == raster.height) &&
                RateAccepts(entry->fps, raster.fps) &&
                (entry->fields == 0 || entry->fields == raster.FieldsValue()))
                found.insert(ordinal);
            ++ordinal;
        }
    }
    ordinals.assign(found.begin(), found.end());
    return true;
}

bool FileFormatCapabilityGeneric::MatchCapabilities(FormatCapabilityFlags& flags, int pixel,
                                                    const QemCore::Raster* raster, const char* options)
{
    flags.Reset();
    const CapabilityQuery query(pixel, raster, nullptr, options);
    if (mAll) {
        FormatCapabilityFlags::Masks masks;
        masks.fill(0xFFFF);
        flags = FormatCapabilityFlags(masks, {48000.0}, 0);
        return true;
    }
    // False when no entry takes the pixel type and raster: empty flags
    // would read as "no audio layout at all" to a caller that trusts true.
    bool matched = false;
    for (const auto& entry : mEntries) {
        if (query.pixelGiven && entry->pixel != 0 && entry->pixel != query.pixel)
            continue;
        if (VideoConflicts(*entry, query))
            continue;
        flags.Merge(entry->audio);
        matched = true;
    }
    return matched;
}

bool FileFormatCapabilityGeneric::ListCapabilities(std::vector<std::int32_t>& pixels, const QemCore::Raster* raster,
                                                   const AudioCapabilityQuery* audio, const char* options)
{
    pixels.clear();
    const CapabilityQuery query(0, raster, audio, options);
    if (!mAll && (query.videoGiven || query.audioGiven)) {
        const int index = query.audio.mFormatIndex;
        const int channels = query.audio.mChannels;
        std::set<std::int32_t> found;
        for (const auto& entry : mEntries) {
            if (entry->pixel == 0 || VideoConflicts(*entry, query))
                continue;
            if (query.audioGiven) {
                bool audioOk;
                if (index == QemCore::AnyAudioSampleFormat || !HasAnyChannelCount(channels))
                    audioOk = index > 4 ? entry->audio.HasChannels(channels) : entry->audio.Any(index);
                else
                    audioOk = entry->audio.Has(index, channels);
                if (!audioOk)
                    continue;
            }
            found.insert(entry->pixel);
        }
        pixels.assign(found.begin(), found.end());
        return true;
    }

    // Nothing to filter by: the record's own pixel type list.
    const int* list = nullptr;
    int count = 0;
    if (!mpFormat || !OmekFileFormat::SupportedPixelTypes(mpFormat, &list, &count) || count <= 0 || !list)
        return false;
    pixels.assign(list, list + count);
    return true;
}

bool FileFormatCapabilityGeneric::ReservedQuery(int, void*)
{
    return false;
}

}  // namespace Omek
