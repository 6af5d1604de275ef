// Capability lines of a file format, as the media engine lists them after
// each format line of its format list:
//   "cap all=1\n"                           the format accepts everything
//   "cap pixel=3,x=1920,y=1080,fps=23.976,audio16=0x3F,...\n"
//   "ext_meta tags=[TagP2Creator,...],default_tape_name=TagP2Creator\n"
// Omek::FileFormatCapabilityGeneric collects the lines of one format record
// and answers the recording settings' three questions: which rasters a
// format records for a pixel type and audio layout (GetCapabilities), which
// audio layouts it offers (MatchCapabilities) and which pixel types
// (ListCapabilities).
//
// The object is filled while the engine client reads its format list (under
// that client's lock) and only read afterwards; it does not lock.
#pragma once

#include "qemcore/AudioCapability.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class OmekFileFormat;

namespace QemCore {
class Raster;
class RasterList;
}  // namespace QemCore

namespace Omek {

// Metadata item number that stands for "no tape-name item".
constexpr std::int32_t NoTapeNameTag = 167;

class FileFormatCapabilityI {
public:
    virtual ~FileFormatCapabilityI() = default;
    virtual bool ParseCapLine(const char* text) = 0;
    virtual bool ParseExtMeta(const char* text) = 0;
    virtual bool GetCapabilities(std::vector<std::int32_t>& ordinals, const QemCore::RasterList& rasters, int pixel,
                                 const AudioCapabilityQuery* audio, const char* options) = 0;
    virtual bool MatchCapabilities(FormatCapabilityFlags& flags, int pixel, const QemCore::Raster* raster,
                                   const char* options) = 0;
    virtual bool ListCapabilities(std::vector<std::int32_t>& pixels, const QemCore::Raster* raster,
                                  const AudioCapabilityQuery* audio, const char* options) = 0;
    virtual bool ReservedQuery(int selector, void* out) = 0;
    virtual std::vector<std::int32_t> GetTags() { return {}; }
    virtual std::int32_t GetDefaultTapeNameTag() { return NoTapeNameTag; }
};

// One "cap" line. Negative sizes and rates, pixel 0 and fields 0 mean any.
struct CapabilityEntry {
    int pixel = 0;
    int x = -1;
    int y = -1;
    double fps = -1.0;
    int fields = 0;
    FormatCapabilityFlags audio;
};

// What a question constrains, built from its arguments.
struct CapabilityQuery {
    CapabilityQuery(int pixelArgument, const QemCore::Raster* raster, const AudioCapabilityQuery* audioQuery,
                    const char* options);

    bool videoGiven = false;
    int x = -1;
    int y = -1;
    double fps = -1.0;
    int fields = 0;
    bool audioGiven = false;
    AudioCapabilityQuery audio;
    bool pixelGiven = false;
    int pixel = 0;
};

class FileFormatCapabilityGeneric : public FileFormatCapabilityI {
public:
    // A new empty object; null for a null name.
    static FileFormatCapabilityGeneric* New(const char* formatName);

    // Routes one line of the format list: "cap " and "ext_meta " lines to
    // their parsers, any other line to ParseCapLine whole.
    bool AddLine(const char* line);

    bool ParseCapLine(const char* text) override;
    // True when the text names the default tape-name item; tags are taken
    // either way.
    bool ParseExtMeta(const char* text) override;
    bool GetCapabilities(std::vector<std::int32_t>& ordinals, const QemCore::RasterList& rasters, int pixel,
                         const AudioCapabilityQuery* audio, const char* options) override;
    // The merged audio layouts of the entries that take the pixel type and
    // raster; false (flags reset) when no entry takes them.
    bool MatchCapabilities(FormatCapabilityFlags& flags, int pixel, const QemCore::Raster* raster,
                           const char* options) override;
    bool ListCapabilities(std::vector<std::int32_t>& pixels, const QemCore::Raster* raster,
                          const AudioCapabilityQuery* audio, const char* options) override;
    bool ReservedQuery(int selector, void* out) override;
    std::vector<std::int32_t> GetTags() override { return mTags; }
    std::int32_t GetDefaultTapeNameTag() override { return mDefaultTapeNameTag; }

    OmekFileFormat* mpFormat = nullptr;  // the record that owns this object; not owned
    bool mAll = false;
    std::list<std::unique_ptr<CapabilityEntry>> mEntries;
    std::vector<std::int32_t> mTags;
    std::int32_t mDefaultTapeNameTag = NoTapeNameTag;
};

}  // namespace Omek
