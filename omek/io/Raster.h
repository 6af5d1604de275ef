// QemCore::Raster and QemCore::RasterList: the video rasters of a media
// engine (size, rate, scan and the engine's flags) as the engine client reads
// them from the engine's raster list. The capability questions of the format
// records answer with raster ordinals: a raster's 0-based position in
// ascending index order.
#pragma once

#include <map>
#include <string>

namespace QemCore {

class Raster {
public:
    Raster() = default;
    Raster(std::string name, std::string group, std::string description, int index, int width, int height,
           double paspect, double fps, double sps, int fmode, int fdominance, int type, bool processing,
           bool yuvonly_display, bool yuvonly_record, bool overlay, bool allowed, bool dvi, bool dvirec,
           bool duallink);
    Raster(const Raster&) = default;
    Raster& operator=(const Raster&) = default;
    virtual ~Raster() = default;

    // Fields per frame for capability matching: fmode 1 or 3 gives 1, 2
    // gives 2, every other value 0 (unknown).
    int FieldsValue() const;

    std::string name;
    std::string group;
    std::string description;
    int index = 0;  // the engine's raster number, key of the raster list
    int width = 0;
    int height = 0;
    double paspect = 0;  // pixel aspect ratio
    double fps = 0;
    double sps = 0;      // samples per second
    int fmode = 0;       // field mode
    int fdominance = 0;  // field dominance
    int type = 0;
    bool processing = false;
    bool yuvonly_display = false;
    bool yuvonly_record = false;
    bool overlay = false;
    bool allowed = false;
    bool dvi = false;
    bool dvirec = false;
    bool duallink = false;
};

class RasterList {
public:
    RasterList() = default;
    RasterList(const RasterList&) = default;
    RasterList& operator=(const RasterList&) = default;
    virtual ~RasterList() = default;

    // Inserts a copy; false (the first one kept) when the index is present.
    bool Add(const Raster& raster);

    std::map<int, Raster> rasters;  // by index, ascending
};

}  // namespace QemCore
